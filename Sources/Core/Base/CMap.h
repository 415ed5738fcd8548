// The framework's ordered map: a red-black tree whose nodes are pool blocks holding the links, the
// colour, the key and the value. A node never moves once made, so users keep node pointers as
// iterators and read and write values in place until the entry is removed; iteration in key
// order needs no stack. Text keys are ordered by CString::compare (narrow and wide texts with the
// same characters are one key; a node keeps its key's first characters packed in a number, so
// most steps of a lookup compare numbers), numbers by value, pointers by address. No locking: the
// owner guards a map that several threads use; filling and emptying is safe on the audio thread.
#pragma once

#include "Core/Base/CMemoryPool.h"
#include "Core/Base/CString.h"
#include "Core/Base/StorageFailure.h"

#include <cstdint>
#include <functional>
#include <type_traits>
#include <utility>

namespace kel {

// The links and colour at the start of every node, shared by all instances of the tree code.
struct CMapNodeBase {
    static constexpr int32_t kBlack = 0;
    static constexpr int32_t kRed = 1;

    CMapNodeBase* left = nullptr;
    CMapNodeBase* right = nullptr;
    CMapNodeBase* parent = nullptr;
    int32_t color = kRed;
};

// The root and count of a map, and the tree operations that do not depend on key or value.
class CMapBase {
public:
    CMapNodeBase* root() const { return m_root; } // [audio thread]
    int32_t count() const { return m_count; }     // [audio thread]
    bool isEmpty() const { return m_count == 0; } // [audio thread]

    // Restores the red-black rules after node was linked red under parent. [audio thread]
    static void rebalanceAfterInsert(CMapBase& map, CMapNodeBase* node, CMapNodeBase* parent);
    // Unlinks node and rebalances. It does not free the node nor change the count; no other
    // node moves in memory. [audio thread]
    static void eraseNode(CMapBase& map, CMapNodeBase* node);

    // In-order neighbours and ends; null past either end. [audio thread]
    static CMapNodeBase* leftmost(CMapNodeBase* node);
    static CMapNodeBase* rightmost(CMapNodeBase* node);
    static CMapNodeBase* nextNode(const CMapNodeBase* node);
    static CMapNodeBase* previousNode(const CMapNodeBase* node);

protected:
    CMapNodeBase* m_root = nullptr;
    int32_t m_count = 0;
};

// Three-way order of map keys; specialise for a key type of your own. Q is the type a lookup
// passes (the key type, or a byte text for text keys). [audio thread]
template <class K>
struct CMapKeyOrder {
    template <class Q>
    static int32_t compare(const K& a, const Q& b) {
        if constexpr (std::is_pointer_v<K>) {
            std::less<const void*> less;
            const void* pa = a;
            const void* pb = b;
            return less(pa, pb) ? -1 : (less(pb, pa) ? 1 : 0);
        } else {
            return a < b ? -1 : (b < a ? 1 : 0);
        }
    }
};

// Text keys in CString::compare order. [audio thread]
template <>
struct CMapKeyOrder<CString> {
    static int32_t compare(const CString& a, const CString& b) { return CString::compare(a, b); }
    static int32_t compare(const CString& a, const char* b) { return CString::compare(a, b); }
};

// The first eight characters of a text key packed big-endian into one number, each clipped into
// 0..255, zeros past the end. Clipping never reverses an order, so when the numbers of two texts
// differ they sort as the texts do in CString::compare; only equal numbers leave the decision to
// the texts. Attribute and event names mostly differ in their first bytes: a lookup then walks
// the tree on number compares and compares texts once, at the entry it finds. [audio thread]
struct CMapTextPrefix {
    static uint64_t of(const CString& text) {
        const int32_t n = text.length() < 8 ? text.length() : 8;
        uint64_t packed = 0;
        if (!text.isWide()) {
            const unsigned char* p = reinterpret_cast<const unsigned char*>(text.narrowData());
            for (int32_t i = 0; i < n; ++i) packed |= uint64_t(p[i]) << (56 - 8 * i);
        } else {
            const char32_t* p = text.wideData();
            for (int32_t i = 0; i < n; ++i) packed |= uint64_t(clip(int32_t(p[i]))) << (56 - 8 * i);
        }
        return packed;
    }
    static uint64_t of(const char* text) {
        uint64_t packed = 0;
        if (!text) return packed;
        const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
        for (int32_t i = 0; i < 8 && p[i]; ++i) packed |= uint64_t(p[i]) << (56 - 8 * i);
        return packed;
    }

private:
    static uint32_t clip(int32_t code) { return code < 0 ? 0u : code > 255 ? 255u : uint32_t(code); }
};

// The packed prefix a node of a text-keyed map keeps beside its key; nothing for other keys.
template <bool TextKeys>
struct CMapNodePrefix {};
template <>
struct CMapNodePrefix<true> {
    uint64_t prefix = 0;
};

// K and V need a default value (V() is the value of a new entry: an empty text or map, zero for
// numbers and pointers, the type's own default for records) and, for copying a map, copies.
// With OwnsValues, V is a pointer to a pool object (poolNew) that the map deletes, through a
// virtual destructor where there is one, when the entry is removed or the map destroyed; such a
// map cannot be copied.
template <class K, class V, bool OwnsValues = false>
class CMap : public CMapBase {
    static_assert(!OwnsValues || std::is_pointer_v<V>, "an owning map holds pointers");
    static constexpr bool kTextKeys = std::is_same_v<K, CString>;

public:
    struct CNode : CMapNodeBase, CMapNodePrefix<kTextKeys> {
        // A node of key k and a default value, or a copy of another node's key and value, not
        // yet linked. [audio thread]
        template <class Q>
        explicit CNode(const Q& k) : key(k), value() {
            if constexpr (kTextKeys) this->prefix = CMapTextPrefix::of(key);
        }
        CNode(const CNode& other)
            : CMapNodeBase(), CMapNodePrefix<kTextKeys>(other), key(other.key), value(other.value) {}

        K key;
        V value;

        // The next entry in key order, or null. [audio thread]
        CNode* next() { return static_cast<CNode*>(nextNode(this)); }
        const CNode* next() const { return static_cast<const CNode*>(nextNode(this)); }
        CNode* previous() { return static_cast<CNode*>(previousNode(this)); }
        const CNode* previous() const { return static_cast<const CNode*>(previousNode(this)); }
    };

    // Walks the nodes in key order. [audio thread]
    template <class N>
    class CIterator {
    public:
        explicit CIterator(N* n) : m_node(n) {}
        N& operator*() const { return *m_node; }
        N* operator->() const { return m_node; }
        CIterator& operator++() {
            m_node = m_node->next();
            return *this;
        }
        bool operator==(const CIterator& o) const { return m_node == o.m_node; }
        bool operator!=(const CIterator& o) const { return m_node != o.m_node; }

    private:
        N* m_node;
    };
    using iterator = CIterator<CNode>;
    using const_iterator = CIterator<const CNode>;

    // [audio thread]
    CMap() noexcept = default;
    // A copy node by node (same shape and colours). [audio thread]
    CMap(const CMap& other) {
        static_assert(!OwnsValues, "a map that owns its values cannot be copied");
        m_root = cloneNodes(other.rootNode(), nullptr);
        m_count = other.m_count;
    }
    // [audio thread]
    CMap(CMap&& other) noexcept {
        m_root = other.m_root;
        m_count = other.m_count;
        other.m_root = nullptr;
        other.m_count = 0;
    }
    // [audio thread]
    ~CMap() { destroyNodes(rootNode()); }

    // [audio thread]
    CMap& operator=(const CMap& other) {
        static_assert(!OwnsValues, "a map that owns its values cannot be copied");
        if (this != &other) {
            CNode* copy = cloneNodes(other.rootNode(), nullptr);
            destroyNodes(rootNode());
            m_root = copy;
            m_count = other.m_count;
        }
        return *this;
    }
    // [audio thread]
    CMap& operator=(CMap&& other) noexcept {
        if (this != &other) {
            destroyNodes(rootNode());
            m_root = other.m_root;
            m_count = other.m_count;
            other.m_root = nullptr;
            other.m_count = 0;
        }
        return *this;
    }

    // The node of key, or null. [audio thread]
    template <class Q>
    CNode* find(const Q& key) {
        const uint64_t prefix = probePrefix(key);
        CMapNodeBase* n = m_root;
        while (n) {
            const int32_t c = compareAt(static_cast<CNode*>(n), key, prefix);
            if (c == 0) return static_cast<CNode*>(n);
            n = c > 0 ? n->left : n->right;
        }
        return nullptr;
    }
    template <class Q>
    const CNode* find(const Q& key) const {
        return const_cast<CMap*>(this)->find(key);
    }
    // For text keys: the node of a zero-terminated byte text, or null. [audio thread]
    CNode* findCStr(const char* key) { return find(key); }
    const CNode* findCStr(const char* key) const { return find(key); }

    // The node of key, inserted with the value V() when absent; an existing entry's value is left
    // alone. *inserted (may be null) tells which happened. [audio thread]
    template <class Q>
    CNode* findOrInsert(const Q& key, bool* inserted = nullptr) {
        const uint64_t prefix = probePrefix(key);
        CMapNodeBase* parent = nullptr;
        CMapNodeBase* n = m_root;
        int32_t c = 0;
        while (n) {
            c = compareAt(static_cast<CNode*>(n), key, prefix);
            if (c == 0) {
                if (inserted) *inserted = false;
                return static_cast<CNode*>(n);
            }
            parent = n;
            n = c > 0 ? n->left : n->right;
        }
        CNode* node = poolNew<CNode>(key);
        if (!node) storageExhausted(sizeof(CNode));
        ++m_count;
        if (inserted) *inserted = true;
        if (!parent) {
            node->color = CMapNodeBase::kBlack;
            m_root = node;
            return node;
        }
        node->parent = parent;
        if (c > 0)
            parent->left = node;
        else
            parent->right = node;
        rebalanceAfterInsert(*this, node, parent);
        return node;
    }
    // For text keys: builds and compares the key from a zero-terminated byte text. [audio thread]
    CNode* findOrInsertCStr(const char* key, bool* inserted = nullptr) { return findOrInsert(key, inserted); }

    // Removes an entry: unlinks it, destroys its key and value, frees the node. [audio thread]
    void removeNode(CNode* node) {
        eraseNode(*this, node);
        --m_count;
        destroyNode(node);
    }
    // Removes the entry of key; false when there is none. [audio thread]
    template <class Q>
    bool remove(const Q& key) {
        CNode* node = find(key);
        if (!node) return false;
        removeNode(node);
        return true;
    }
    // Removes every entry. [audio thread]
    void clear() {
        destroyNodes(rootNode());
        m_root = nullptr;
        m_count = 0;
    }

    // The entry with the smallest key, or null; then node->next() up to null. [audio thread]
    CNode* first() { return static_cast<CNode*>(leftmost(m_root)); }
    const CNode* first() const { return static_cast<const CNode*>(leftmost(m_root)); }
    CNode* last() { return static_cast<CNode*>(rightmost(m_root)); }
    const CNode* last() const { return static_cast<const CNode*>(rightmost(m_root)); }
    iterator begin() { return iterator(first()); }
    iterator end() { return iterator(nullptr); }
    const_iterator begin() const { return const_iterator(first()); }
    const_iterator end() const { return const_iterator(nullptr); }

    CNode* rootNode() const { return static_cast<CNode*>(m_root); } // [audio thread]

    // Frees a subtree in key order without recursion: a node with a left child is rotated right
    // until the smallest node is on top, which is freed and its right subtree taken next. A loop
    // rather than recursion also keeps the optimiser from inlining the recursion into every
    // destructor of a map. [audio thread]
    static void destroyNodes(CNode* node) {
        while (node) {
            if (CMapNodeBase* left = node->left) {
                node->left = left->right;
                left->right = node;
                node = static_cast<CNode*>(left);
            } else {
                CNode* right = static_cast<CNode*>(node->right);
                destroyNode(node);
                node = right;
            }
        }
    }
    // Copies a subtree: the node first (same colour, the given parent), then its left and right
    // subtrees. [audio thread]
    static CNode* cloneNodes(const CNode* node, CNode* parent) {
        if (!node) return nullptr;
        CNode* copy = poolNew<CNode>(*node);
        if (!copy) storageExhausted(sizeof(CNode));
        copy->color = node->color;
        copy->parent = parent;
        copy->left = cloneNodes(static_cast<const CNode*>(node->left), copy);
        copy->right = cloneNodes(static_cast<const CNode*>(node->right), copy);
        return copy;
    }

private:
    // The packed prefix of a lookup's key (text keys only), taken once per lookup.
    template <class Q>
    static uint64_t probePrefix(const Q& key) {
        if constexpr (kTextKeys)
            return CMapTextPrefix::of(key);
        else
            return 0;
    }
    // The order of a node's key against a lookup's key: by the packed prefixes where they
    // differ, by the keys themselves otherwise.
    template <class Q>
    static int32_t compareAt(const CNode* node, const Q& key, uint64_t prefix) {
        if constexpr (kTextKeys) {
            if (node->prefix != prefix) return node->prefix < prefix ? -1 : 1;
        }
        return CMapKeyOrder<K>::compare(node->key, key);
    }

    static void destroyNode(CNode* node) {
        if constexpr (OwnsValues) poolDelete(node->value);
        poolDelete(node);
    }
};

} // namespace kel
