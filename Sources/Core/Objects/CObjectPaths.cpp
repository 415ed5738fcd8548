// Object paths and schemes.
//
// Paths: names joined by "."; a path beginning with "." or "^" is read from the current object,
// "shared::" from the shared tree's root, any other (with or without a leading "/") from the root
// of the current tree; "^" steps to the parent; "name#N" is the child of that base name with
// index N and "name#" the one with the largest index.
#include "Core/Objects/CObject.h"

#include "Core/Base/CStringArray.h"

namespace kel {

namespace {
const char* const kMsgReadOnlyScheme =
    "@kelstr_CObject_processSchemeAttribute_ReadOnlyScheme Attaching to read-only scheme '%1' is an error.";
const char* const kMsgCircularScheme =
    "@kelstr_CObject_processSchemeAttribute_CircularSchemeRef Circular scheme '%1' reference.";

constexpr int32_t kSharedPrefixLength = 8; // "shared::"

bool beginsWithShared(const CString& path) {
    static const char prefix[] = "shared::";
    if (path.length() < kSharedPrefixLength) return false;
    for (int32_t i = 0; i < kSharedPrefixLength; ++i)
        if (path.charAt(i) != char32_t(prefix[i])) return false;
    return true;
}

// The name an object designated by tail would have under an object whose full name is base.
CString joinName(const CString& base, const CString& tail) {
    if (base.isEmpty()) return tail;
    CString result(base);
    result.append(".");
    result.append(tail);
    return result;
}
} // namespace

CObject* CObject::findObject(const CString& path) const {
    const int32_t n = path.length();
    if (n == 0) return nullptr;
    const CObject* current = nullptr;
    int32_t i = 0;
    const char32_t first = path.charAt(0);
    if (first == U'.' || first == U'^') {
        current = this;
    } else if (beginsWithShared(path)) {
        current = s_sharedRoot;
        if (!current) return nullptr;
        i = kSharedPrefixLength;
    } else {
        current = m_root;
        if (first == U'/') i = 1;
    }

    int32_t segment = i;
    for (; i <= n; ++i) {
        const char32_t c = i < n ? path.charAt(i) : U'.';
        if (c == U'.') {
            if (i > segment) {
                current = current->findChild(CString::substring(path, segment, i - segment));
                if (!current) return nullptr;
            }
            segment = i + 1;
        } else if (c == U'^') {
            const CObject* parent = current->m_parent;
            if (i == n - 1 || !parent) return const_cast<CObject*>(parent);
            current = parent;
            segment = i + 1;
        }
    }
    return const_cast<CObject*>(current);
}

CString CObject::resolveFullName(const CString& path) const {
    const int32_t n = path.length();
    if (n == 0) return CString();
    const CObject* current = nullptr;
    int32_t i = 0;
    const char32_t first = path.charAt(0);
    if (first == U'.' || first == U'^') {
        current = this;
    } else if (beginsWithShared(path)) {
        current = s_sharedRoot;
        if (!current) return CString();
        i = kSharedPrefixLength;
    } else {
        current = m_root;
    }

    int32_t segment = i;
    for (; i < n; ++i) {
        const char32_t c = path.charAt(i);
        if (c == U'.') {
            if (i > segment) {
                const CObject* child = current->findChild(CString::substring(path, segment, i - segment));
                if (!child) return joinName(current->getFullName(), CString::substring(path, segment));
                current = child;
            } else if (i == n - 1) {
                return current->getFullName();
            }
            segment = i + 1;
        } else if (c == U'/') {
            current = m_root;
            segment = i + 1;
        } else if (c == U'^') {
            const CObject* parent = current->m_parent;
            if (!parent) return CString();
            if (i == n - 1) return parent->getFullName();
            current = parent;
            segment = i + 1;
        }
    }
    if (segment >= n) return CString();
    const CString last = CString::substring(path, segment);
    if (const CObject* child = current->findChild(last)) return child->getFullName();
    return joinName(current->getFullName(), last);
}

CString CObject::findObjectFullName(const CString& path) const {
    const CObject* object = findObject(path);
    return object ? CString(object->getFullName()) : CString();
}

CObject* CObject::findNearestChild(const CString& baseName) const {
    for (const CObject* o = this; o; o = o->m_parent) {
        const auto* names = o->m_childrenByName.find(baseName);
        if (names && !names->value.isEmpty()) return names->value.first()->value;
    }
    return nullptr;
}

CError* CObject::processSchemeAttribute(const CString& text, bool runNow) {
    CStringArray words;
    text.split(U' ', words, true, true);
    if (words.count() == 0) return nullptr;
    const CString& first = words[0];
    CObject* scheme = first.length() > 0 && first.charAt(0) == U'/' ? findObject(CString::substring(first, 1))
                                                                    : findNearestChild(first);
    if (!scheme) return nullptr;
    const CString& self = getFullName();
    if (scheme->m_readOnly)
        return chainError(nullptr, KEL_LOC("Core/CObject", 1520), self, CString(kMsgReadOnlyScheme), first);
    if (scheme == this)
        return chainError(nullptr, KEL_LOC("Core/CObject", 1526), self, CString(kMsgCircularScheme), first);

    // Both sides of the link are made before anything is copied, so that a failing copy still
    // leaves a link that release dissolves.
    CMap<CString, CString>& link = scheme->m_linksIn.findOrInsert(this)->value;
    m_linksOut.findOrInsert(scheme)->value = 0;
    if (words.count() == 1) {
        // Every attribute, under its own name; the object's own name is not the scheme's to give.
        for (CAttrMap::CNode* node = scheme->m_attrs.first(); node; node = node->next()) {
            if (node->key.equals("full-name")) continue;
            if (CError* error = storeAttrValue(node->key, node->value, runNow))
                return chainError(error, KEL_LOC("Core/CObject", 1544), getFullName());
        }
    } else {
        for (int32_t w = 1; w < words.count(); ++w) {
            CStringArray pair;
            words[w].split(U'=', pair, true, true);
            if (pair.count() == 0) continue;
            const bool renamed = words[w].find("=") >= 0;
            const CString& from = pair[0];
            const CString& to = pair.count() > 1 ? pair[1] : pair[0];
            link.findOrInsert(from)->value = to;
            if (from.equals("scheme")) continue;
            if (CAttrMap::CNode* node = scheme->m_attrs.find(from)) {
                if (CError* error = storeAttrValue(to, node->value, runNow))
                    return chainError(error, KEL_LOC("Core/CObject", renamed ? 1576 : 1581), getFullName());
            }
        }
    }
    return nullptr;
}

} // namespace kel
