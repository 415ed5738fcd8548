// Attaching, naming, finding and destroying the objects of a tree.
//
// Naming: a short name is a base name and an index; index 0 is written as the base name alone,
// index N as "base#N". A requested index that is taken becomes the largest taken plus 1, so three
// children attached as "knob" are knob, knob#1 and knob#2, and indices keep their gaps after
// removals. The full name is the parent's full name, ".", and the short name (the short name
// alone under a root), stored in the attribute "full-name".
#include "Core/Objects/CObject.h"

#include "Core/Base/KelLog.h"
#include "Core/Objects/CEventRegistry.h"
#include "Core/Objects/CObjectTemplateRecord.h"
#include "Core/Objects/CObjectTypeRegistry.h"

#include <cstdio>

namespace kel {

namespace {
const char* const kMsgReadOnly = "@kelstr_CObject_addChild_ReadOnly Error adding child to read-only object.";
const char* const kMsgCreateFailed =
    "@kelstr_CObject_addChild_CreateFailed Unable to create object of type '%1'.";

// Base name and index of a short name: the part before the first '#', and the part after it read
// as a whole number (0 when it is none). hasIndex tells whether a '#' was there, indexText what
// followed it.
void splitName(const CString& name, CString& base, int32_t& index, bool* hasHash = nullptr,
               bool* indexValid = nullptr, bool* indexEmpty = nullptr) {
    const int32_t hash = name.find("#");
    if (hash < 0) {
        base = name;
        index = 0;
        if (hasHash) *hasHash = false;
        return;
    }
    base = CString::substring(name, 0, hash);
    const CString part = CString::substring(name, hash + 1);
    bool ok = false;
    index = part.toInt(0, &ok);
    if (!ok) index = 0;
    if (hasHash) *hasHash = true;
    if (indexValid) *indexValid = ok;
    if (indexEmpty) *indexEmpty = part.isEmpty();
}

} // namespace

CObject* CObject::makeObject(const CString& tag, const CString& name, bool searchTemplates,
                             CObject*& sourceTemplate, CString& madeTag) {
    sourceTemplate = nullptr;
    // The type name is read where it lies (the tag, or the template's type): no working copy.
    const CString* typeNameAt = &tag;
    if (searchTemplates) {
        if (CObject* holder = findTemplate(tag); holder && holder->m_templateRecord) {
            sourceTemplate = holder;
            typeNameAt = &holder->m_templateRecord->templateType();
        }
    }
    const CString& typeName = *typeNameAt;
    CObject* object = nullptr;
    if (const CObjectTypeRegistry::CCreator* creator = CObjectTypeRegistry::findCreator(typeName)) {
        object = creator->create();
        if (object) {
            object->m_attrHandlers = &creator->record->attrHandlers;
            object->m_eventHandlers = &creator->record->eventHandlers;
            madeTag = typeName;
        } else {
            madeTag = tag;
        }
        return object;
    }
    madeTag = tag;
    object = new (std::nothrow) CObject();
    if (object && !typeName.equals("template") && !typeName.equals("content")) {
        // An unknown type name is no error: the object is a plain one, and the log says so.
        const CString n = narrowForLog(name);
        const CString t = narrowForLog(typeName);
        char line[1024];
        std::snprintf(line, sizeof line, "Creating CObject '%s' (tag '%s')", n.narrowData(), t.narrowData());
        const CString& parentName = getFullName();
        if (parentName.isEmpty()) {
            writeLog(line, true);
        } else {
            const CString p = narrowForLog(parentName);
            char withContext[1280];
            std::snprintf(withContext, sizeof withContext, "%s // %s", line, p.narrowData());
            writeLog(withContext, true);
        }
    }
    return object;
}

CError* CObject::addChild(CObject*& out, const CString& tag, const CString& name, bool searchTemplates) {
    if (m_readOnly)
        return chainError(nullptr, KEL_LOC("Core/CObject", 1058), getFullName(), CString(kMsgReadOnly));

    CObject* sourceTemplate = nullptr;
    CString madeTag;
    CObject* child = makeObject(tag, name, searchTemplates, sourceTemplate, madeTag);
    if (!child)
        return chainError(nullptr, KEL_LOC("Core/CObject", 1062), getFullName(), CString(kMsgCreateFailed),
                          tag);

    child->m_parent = this;
    child->m_eventRegistry = m_eventRegistry;
    child->m_listenerId = m_eventRegistry ? m_eventRegistry->takeListenerId() : -1;
    child->m_root = m_root;
    child->m_tag = static_cast<CString&&>(madeTag);
    child->m_sourceTemplate = sourceTemplate;
    child->m_creationAttrs = nullptr;
    out = child;

    // Most names carry no index: the name is then the base itself, used without a copy.
    CString splitBase;
    int32_t index = 0;
    const bool plain = name.find("#") < 0;
    if (!plain) splitName(name, splitBase, index);
    const CString& base = plain ? name : splitBase;
    CMap<int32_t, CObject*>& indices = m_childrenByName.findOrInsert(base)->value;
    if (indices.find(index)) {
        const int32_t largest = indices.last()->key;
        if (largest < INT32_MAX) {
            index = largest + 1;
        } else {
            // No index above the largest: take the lowest free one from 1 on.
            index = 1;
            while (indices.find(index)) ++index;
        }
    }
    indices.findOrInsert(index)->value = child;
    child->m_baseName = base;
    child->m_nameIndex = index;

    const CString& parentName = getFullName();
    CAttrValue& fullName = child->m_attrs.findOrInsertCStr("full-name")->value;
    if (parentName.isEmpty()) {
        CString shortName(base);
        if (index != 0) {
            shortName.append("#");
            shortName.append(CString::fromInt(index));
        }
        fullName.setText(shortName);
    } else {
        // A name below a parent holds a '.', so it is always a text: it is written in place,
        // without a working copy.
        CString& text = fullName.m_text;
        text.assign(parentName);
        text.append(".");
        text.append(base);
        if (index != 0) {
            text.append("#");
            text.append(CString::fromInt(index));
        }
        fullName.setType(CAttrValue::kText, CAttrValue::kTextValid);
    }

    m_children.add(child);

    if (CError* error = onChildAdded(child))
        return chainError(error, KEL_LOC("Core/CObject", 1199), getFullName());
    return nullptr;
}

void CObject::destroy() {
    release();
    // Each child's destruction removes it from this array, so walk a copy.
    const CArray<CObject*> children(m_children);
    for (int32_t i = children.count() - 1; i >= 0; --i) children[i]->destroy();
    detachFromParent();
    delete this;
}

void CObject::removeChild(CObject* child) {
    const int32_t at = m_children.indexOf(child);
    if (at < 0) return; // not (or no longer) a child: nothing of ours to unlink
    m_children.removeAt(at);
    if (auto* names = m_childrenByName.find(child->m_baseName)) {
        names->value.remove(child->m_nameIndex);
        if (names->value.isEmpty()) m_childrenByName.removeNode(names);
    }
    if (child->m_templateRecord) {
        if (auto* entry = m_templates.find(child->getShortName()); entry && entry->value == child)
            m_templates.removeNode(entry);
    }
}

CObject* CObject::findChild(const CString& name) const {
    if (name.find("#") < 0) {
        // The common case, a plain name: looked up as it is, without splitting.
        const auto* names = m_childrenByName.find(name);
        return names && !names->value.isEmpty() ? names->value.first()->value : nullptr;
    }
    CString base;
    int32_t index = 0;
    bool hasHash = false, indexValid = false, indexEmpty = false;
    splitName(name, base, index, &hasHash, &indexValid, &indexEmpty);
    const auto* names = m_childrenByName.find(base);
    if (!names || names->value.isEmpty()) return nullptr;
    if (!hasHash) return names->value.first()->value;
    if (indexEmpty) return names->value.last()->value;
    if (!indexValid) return nullptr;
    const auto* entry = names->value.find(index);
    return entry ? entry->value : nullptr;
}

bool CObject::isDescendantOf(const CString& fullName) const {
    if (fullName.isEmpty()) return true;
    const CString& own = getFullName();
    const int32_t n = fullName.length();
    if (own.length() <= n || own.charAt(n) != U'.') return false;
    for (int32_t i = 0; i < n; ++i)
        if (own.charAt(i) != fullName.charAt(i)) return false;
    return true;
}

bool CObject::isSelfOrDescendantOf(const CString& fullName) const {
    if (fullName.isEmpty() || getFullName().equals(fullName)) return true;
    return isDescendantOf(fullName);
}

void CObject::initAsRoot(CEventRegistry* registry) {
    m_parent = nullptr;
    m_root = this;
    m_creationAttrs = nullptr;
    m_sourceTemplate = nullptr;
    m_attrHandlers = &CObjectTypeRegistry::objectRecord().attrHandlers;
    m_eventHandlers = &CObjectTypeRegistry::objectRecord().eventHandlers;
    m_deferredHead = nullptr;
    m_eventRegistry = registry;
    m_listenerId = registry ? registry->takeListenerId() : -1;
}

void CObject::setEventRegistry(CEventRegistry* registry) {
    m_eventRegistry = registry;
    m_listenerId = registry ? registry->takeListenerId() : -1;
}

int32_t CObject::getEventRegistryId() const {
    return m_eventRegistry ? m_eventRegistry->id() : 0;
}

void CObject::releaseBridged() {
    if (!m_parent) return;
    CAttrMap arguments;
    m_parent->postBridgedEvent(getFullName(), CString("release-child-bridged"), arguments);
}

} // namespace kel
