// Attributes: storing from text (with the expansion of references in braces) or as values,
// change handlers run at once or deferred until createChilds, and attribute links that make an
// attribute follow an attribute of another object.
#include "Core/Objects/CObject.h"

#include "Core/Base/CStringArray.h"
#include "Core/Base/KelLog.h"

#include <cstdio>
#include <cstring>

namespace kel {

namespace {
// Definitions nest a handful of references; a text whose replacements keep producing new
// references (an attribute that refers to itself) is cut off here.
constexpr int32_t kMaxExpansionReplacements = 1024;

bool beginsWith(const CString& text, char32_t c) {
    return text.length() > 0 && text.charAt(0) == c;
}

// Whether a text may hold a reference to expand. Most attribute texts hold none, and every
// stored attribute asks, so this is one byte scan rather than a pattern search.
bool mayHoldReference(const CString& text) {
    const int32_t n = text.length();
    if (n == 0) return false;
    if (!text.isWide()) return std::memchr(text.narrowData(), '{', size_t(n)) != nullptr;
    const char32_t* chars = text.wideData();
    for (int32_t i = 0; i < n; ++i)
        if (chars[i] == U'{') return true;
    return false;
}
} // namespace

// ================================================================================================
// Storing

CError* CObject::setAttr(const CString& name, const CString& text, bool runNow) {
    if (m_readOnly || name.isEmpty()) return nullptr;
    // Most texts hold no reference: they are stored as given, without the expansion's copy. The
    // expansion runs before the entry exists, as a reference may name the attribute itself.
    CAttrValue* record = nullptr;
    if (mayHoldReference(text)) {
        const CString expanded = expandAttrText(text, name);
        record = &m_attrs.findOrInsert(name)->value;
        record->setText(expanded);
    } else {
        record = &m_attrs.findOrInsert(name)->value;
        record->setText(text);
    }
    CAttrValue& value = *record;
    if (CError* error = runAttrHandler(name, value, runNow))
        return chainError(error, KEL_LOC("Core/CObject", 1434), getFullName());
    if (CError* error = propagateLinkedAttr(name, value))
        return chainError(error, KEL_LOC("Core/CObject", 1435), getFullName());
    return nullptr;
}

CError* CObject::storeAttrValue(const CString& name, const CAttrValue& value, bool runNow) {
    if (m_readOnly || name.isEmpty()) return nullptr;
    CAttrValue* record = nullptr;
    // Most texts hold no reference to expand: they are stored as given, without the working copy
    // the expansion makes.
    if (value.m_type == CAttrValue::kText && mayHoldReference(value.m_text)) {
        bool replaced = false;
        const CString expanded = expandAttrText(value.m_text, name, &replaced);
        record = &m_attrs.findOrInsert(name)->value;
        if (replaced)
            record->setText(expanded);
        else
            record->copyFrom(value);
    } else {
        record = &m_attrs.findOrInsert(name)->value;
        record->copyFrom(value);
    }
    if (CError* error = runAttrHandler(name, *record, runNow))
        return chainError(error, KEL_LOC("Core/CObject", 1331), getFullName());
    if (CError* error = propagateLinkedAttr(name, *record))
        return chainError(error, KEL_LOC("Core/CObject", 1332), getFullName());
    return nullptr;
}

CError* CObject::setAttrs(const CAttrMap& list, bool runHandlers) {
    if (m_readOnly) return nullptr;
    for (const CAttrMap::CNode* node = list.first(); node; node = node->next()) {
        if (CError* error = storeAttrValue(node->key, node->value, false))
            return chainError(error, KEL_LOC("Core/CObject", 550), getFullName());
    }
    if (runHandlers) {
        if (CError* error = runDeferredAttrHandlers())
            return chainError(error, KEL_LOC("Core/CObject", 555), getFullName());
    }
    return nullptr;
}

// ================================================================================================
// Change handlers

CError* CObject::runAttrHandler(const CString& name, CAttrValue& value, bool runNow) {
    if (!(value.m_flags & CAttrValue::kHandlerResolved)) {
        const auto* entry = m_attrHandlers->find(name);
        value.m_handler = entry ? entry->value.handler : nullptr;
        value.m_flags |= CAttrValue::kHandlerResolved;
    }
    if (!value.m_handler) return nullptr;
    if (runNow) {
        if (CError* error = value.m_handler(this, value))
            return chainError(error, KEL_LOC("Core/CObject", 1793), getFullName());
        return nullptr;
    }
    if (!(value.m_flags & CAttrValue::kQueued)) {
        value.m_flags |= CAttrValue::kQueued;
        value.m_nextQueued = m_deferredHead;
        m_deferredHead = &value;
    }
    return nullptr;
}

CError* CObject::runDeferredAttrHandlers() {
    if (m_readOnly) return nullptr;
    CAttrValue* value = m_deferredHead;
    m_deferredHead = nullptr;
    while (value) {
        CAttrValue* next = value->m_nextQueued;
        value->m_nextQueued = nullptr;
        value->m_flags &= uint8_t(~CAttrValue::kQueued);
        if (CError* error = value->m_handler(this, *value)) {
            // The rest of the taken queue is dropped; its values must be free to queue again.
            for (CAttrValue* dropped = next; dropped;) {
                CAttrValue* after = dropped->m_nextQueued;
                dropped->m_nextQueued = nullptr;
                dropped->m_flags &= uint8_t(~CAttrValue::kQueued);
                dropped = after;
            }
            return chainError(error, KEL_LOC("Core/CObject", 1041), getFullName());
        }
        value = next;
    }
    return nullptr;
}

// ================================================================================================
// Links

CError* CObject::propagateLinkedAttr(const CString& name, CAttrValue& value) {
    if (m_linksIn.isEmpty()) return nullptr;
    // A handler may unlink or destroy linked objects while the change travels: visit a snapshot
    // and skip whatever has left the map meanwhile.
    CArray<CObject*> linked;
    for (const auto* node = m_linksIn.first(); node; node = node->next()) linked.add(node->key);

    const bool wasPropagating = (value.m_flags & CAttrValue::kPropagating) != 0;
    value.m_flags |= CAttrValue::kPropagating;
    CError* result = nullptr;
    for (CObject* target : linked) {
        const auto* link = m_linksIn.find(target);
        if (!link) continue;
        const bool all = link->value.isEmpty();
        const CString* targetName = &name;
        if (all) {
            // An object's name is its own; following a whole scheme never renames it.
            if (name.equals("full-name")) continue;
        } else {
            const auto* mapped = link->value.find(name);
            if (!mapped) continue;
            targetName = &mapped->value;
        }
        // A chain of links that leads back to an attribute still passing its change on ends
        // here instead of storing back and forth forever.
        if (const auto* own = target->m_attrs.find(*targetName);
            own && (own->value.m_flags & CAttrValue::kPropagating))
            continue;
        if (CError* error = target->onLinkedAttrChange(this, *targetName, value)) {
            result = chainError(error, KEL_LOC("Core/CObject", all ? 1824 : 1834), getFullName());
            break;
        }
    }
    if (!wasPropagating) value.m_flags &= uint8_t(~CAttrValue::kPropagating);
    return result;
}

CError* CObject::onLinkedAttrChange(CObject* source, const CString& name, const CAttrValue& value) {
    (void)source;
    if (CError* error = storeAttrValue(name, value, true))
        return chainError(error, KEL_LOC("Core/CObject", 844), getFullName());
    return nullptr;
}

// ================================================================================================
// Expansion of references

CString CObject::expandAttrText(const CString& text, const CString& name, bool* replaced) {
    CString result(text);
    int32_t count = 0;
    for (;;) {
        const int32_t open = result.findLast("{");
        if (open < 0 || open == result.length() - 1) break;
        const int32_t close = result.find("}", open + 1);
        if (close < 0) break;
        if (count == kMaxExpansionReplacements) {
            const CString n = narrowForLog(name);
            const CString& self = getFullName();
            char line[1024];
            std::snprintf(line, sizeof line, "Expansion of attribute '%s' stopped after %d replacements",
                          n.narrowData(), int(count));
            if (self.isEmpty()) {
                writeLog(line, true);
            } else {
                const CString s = narrowForLog(self);
                char withContext[1280];
                std::snprintf(withContext, sizeof withContext, "%s // %s", line, s.narrowData());
                writeLog(withContext, true);
            }
            break;
        }

        const int32_t question = result.find("?", open + 1);
        CString key;
        CString defaultText;
        if (question >= 0 && question < close) {
            key = CString::substring(result, open + 1, question - open - 1);
            defaultText = CString::substring(result, question + 1, close - question - 1);
        } else {
            key = CString::substring(result, open + 1, close - open - 1);
        }

        CString value;
        if (key.isEmpty()) {
            value = resolveAttrRef(name, name, defaultText, false);
        } else if (beginsWith(key, U'@')) {
            const CString rest = CString::substring(key, 1);
            value = resolveAttrRef(rest.isEmpty() ? name : rest, name, defaultText, true);
        } else if (beginsWith(key, U'*')) {
            value = resolveLinkRef(CString::substring(key, 1), name);
        } else {
            value = resolveAttrRef(key, name, defaultText, false);
        }
        result.replaceAt(open, close - open + 1, value);
        ++count;
    }
    if (replaced) *replaced = count > 0;
    return result;
}

CString CObject::resolveAttrRef(const CString& key, const CString& name, const CString& defaultText,
                                bool own) {
    CObject* target = this;
    CString attrName;
    if (beginsWith(key, U'/')) {
        const CString rest = CString::substring(key, 1);
        const int32_t blank = rest.find(" ");
        if (blank >= 0) {
            target = findObject(CString::substring(rest, 0, blank));
            attrName = CString::substring(rest, blank + 1);
        } else {
            target = findObject(rest);
            attrName = name;
        }
        if (!target) return defaultText;
    } else {
        attrName = key;
    }
    for (CObject* o = target; o; o = own ? nullptr : o->m_parent) {
        if (CAttrMap::CNode* node = o->m_attrs.find(attrName)) {
            const CString* text = node->value.readText();
            return text ? *text : CString();
        }
    }
    return defaultText;
}

CString CObject::resolveLinkRef(const CString& key, const CString& name) {
    CStringArray words;
    key.split(U' ', words, true, true);
    if (words.count() < 2) return CString();
    const CString& schemeWord = words[0];
    const CString& attrName = words[1];
    CObject* scheme = beginsWith(schemeWord, U'/') ? findObject(CString::substring(schemeWord, 1))
                                                   : findNearestChild(schemeWord);
    if (!scheme || scheme->m_readOnly || scheme == this) return CString();

    scheme->m_linksIn.findOrInsert(this)->value.findOrInsert(attrName)->value = name;
    m_linksOut.findOrInsert(scheme)->value = 0;

    if (attrName.equals("scheme")) return CString();
    CAttrMap::CNode* node = scheme->m_attrs.find(attrName);
    const CString* text = node ? node->value.readText() : nullptr;
    return text ? *text : CString();
}

} // namespace kel
