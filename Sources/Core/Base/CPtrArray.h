// An array of owned objects: each element is a pool block of its own, built in place, so elements
// never move when the array grows and a reference to one stays valid until it is removed. The
// array destroys its objects (through a virtual destructor where T has one), last first, when it
// is destroyed, cleared or shrunk. No locking: one thread at a time; usable on the audio thread.
#pragma once

#include "Core/Base/CArray.h"
#include "Core/Base/CMemoryPool.h"
#include "Core/Base/StorageFailure.h"

#include <cstdint>
#include <utility>

namespace kel {

template <class T>
class CPtrArray {
public:
    // Iterates the objects themselves (not the pointers). [audio thread]
    template <class E, class P>
    class CIterator {
    public:
        explicit CIterator(P* p) : m_p(p) {}
        E& operator*() const { return **m_p; }
        E* operator->() const { return *m_p; }
        CIterator& operator++() {
            ++m_p;
            return *this;
        }
        bool operator==(const CIterator& o) const { return m_p == o.m_p; }
        bool operator!=(const CIterator& o) const { return m_p != o.m_p; }

    private:
        P* m_p;
    };
    using iterator = CIterator<T, T* const>;
    using const_iterator = CIterator<const T, T* const>;

    // [audio thread]
    CPtrArray() noexcept = default;
    // Deep copy; the capacity is exactly the other's count (inline when it fits). [audio thread]
    CPtrArray(const CPtrArray& other) {
        if (other.count() > 0) {
            if (!m_items.setCapacity(other.count())) storageExhausted(size_t(other.count()) * sizeof(T*));
            for (const T& element : other) m_items.add(makeCopy(element));
        }
    }
    // Takes the other's elements; the other is left empty. [audio thread]
    CPtrArray(CPtrArray&& other) noexcept : m_items(std::move(other.m_items)) {}
    // [audio thread]
    ~CPtrArray() { destroyRange(0, m_items.count()); }

    // [audio thread]
    CPtrArray& operator=(const CPtrArray& other) {
        assign(other);
        return *this;
    }
    // [audio thread]
    CPtrArray& operator=(CPtrArray&& other) noexcept {
        if (this != &other) {
            destroyRange(0, m_items.count());
            m_items = std::move(other.m_items);
        }
        return *this;
    }

    int32_t count() const { return m_items.count(); }       // [audio thread]
    int32_t capacity() const { return m_items.capacity(); } // [audio thread]
    bool isEmpty() const { return m_items.count() == 0; }   // [audio thread]
    bool isInline() const { return m_items.isInline(); }    // [audio thread]

    // The object at index, 0 <= index < count. [audio thread]
    T& operator[](int32_t index) { return *m_items[index]; }
    const T& operator[](int32_t index) const { return *m_items[index]; }
    T* at(int32_t index) { return m_items[index]; }
    const T* at(int32_t index) const { return m_items[index]; }
    T& last() { return *m_items.last(); }
    const T& last() const { return *m_items.last(); }
    // The element pointers in order. [audio thread]
    T* const* data() const { return m_items.data(); }

    // [audio thread]
    iterator begin() { return iterator(m_items.begin()); }
    iterator end() { return iterator(m_items.end()); }
    const_iterator begin() const { return const_iterator(m_items.begin()); }
    const_iterator end() const { return const_iterator(m_items.end()); }

    // Storage for exactly n element pointers, never fewer than the count. [audio thread]
    bool setCapacity(int32_t n) { return m_items.setCapacity(n); }

    // Appends a new object copied from value (which may be an element of this array).
    // [audio thread]
    T& add(const T& value) {
        T* element = makeCopy(value);
        m_items.add(element);
        return *element;
    }
    // Appends a new object built from args (default-constructed without any). [audio thread]
    template <class... Args>
    T& addNew(Args&&... args) {
        T* element = poolNew<T>(std::forward<Args>(args)...);
        if (!element) storageExhausted(sizeof(T));
        m_items.add(element);
        return *element;
    }
    // Inserts a new object copied from value before index (clamped into 0..count). [audio thread]
    T& insertAt(int32_t index, const T& value) {
        T* element = makeCopy(value);
        m_items.insertAt(index, element);
        return *element;
    }

    // Grows by appending default-constructed objects, or shrinks by destroying the surplus from
    // the last one backwards. [audio thread]
    void setCount(int32_t n) {
        if (n < 0) n = 0;
        const int32_t current = m_items.count();
        if (n < current) {
            destroyRange(n, current - n);
            m_items.setCount(n);
        } else if (n > current) {
            if (m_items.capacity() < n) {
                const int32_t c = arrayGrownCapacity(m_items.capacity(), n);
                if (!m_items.setCapacity(c)) storageExhausted(size_t(c) * sizeof(T*));
            }
            for (int32_t i = current; i < n; ++i) addNew();
        }
    }
    // Destroys the object at index and moves the following pointers down. [audio thread]
    void removeAt(int32_t index) {
        if (index < 0 || index >= m_items.count()) return;
        poolDelete(m_items[index]);
        m_items.removeAt(index);
    }
    // Destroys every object, last first; the storage stays. [audio thread]
    void clear() {
        destroyRange(0, m_items.count());
        m_items.clear();
    }
    // Replaces the own objects by copies of the other's, growing the capacity as appends would.
    // Assigning an array to itself changes nothing. [audio thread]
    void assign(const CPtrArray& other) {
        if (this == &other) return;
        clear();
        if (m_items.capacity() < other.count()) {
            const int32_t c = arrayGrownCapacity(m_items.capacity(), other.count());
            if (!m_items.setCapacity(c)) storageExhausted(size_t(c) * sizeof(T*));
        }
        for (const T& element : other) m_items.add(makeCopy(element));
    }

    // Destroys count objects from first on, last first. The pointers stay in place: callers drop
    // them from the count right after. [audio thread]
    void destroyRange(int32_t first, int32_t count) {
        for (int32_t i = first + count - 1; i >= first; --i) poolDelete(m_items[i]);
    }

private:
    static T* makeCopy(const T& value) {
        T* element = poolNew<T>(value);
        if (!element) storageExhausted(sizeof(T));
        return element;
    }

    CArray<T*> m_items;
};

} // namespace kel
