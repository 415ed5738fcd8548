/*
 * Gives a tree node its base behaviour: staged initialisation, release, typed attribute stores,
 * checked lookups and events posted through a bridge. A child made by createChild passes through
 * addTemplateChild and then initCreatedChild, which runs init, createChilds and initChilds in that
 * order. Creation attributes stored by init only queue their change handlers; createChilds runs
 * that queue before the template's children are built. The typed setters write into m_attrs and
 * hand the record to afterTypedStore, which serves the change handler first and the linked objects
 * second. Failures travel up as CError chains carrying a location and the object's full name, and
 * null means success or a store that was ignored.
 */
#include "Core/Objects/CObject.h"

#include "Core/Objects/CEventRegistry.h"
#include "Core/Objects/CObjectEventBridge.h"
#include "Core/Objects/CObjectTemplateRecord.h"
#include "Core/Objects/CObjectTypeRegistry.h"

namespace kel {

namespace {
// The placeholders follow the order of the arguments after the message in the chainError calls:
// here %1 is the path as given, %2 its resolved full name and %3 the searching object.
const char* const kMsgFindError =
    "@kelstr_CObject_findObjectChecked_FindError Unable to find object '%1' ('%2') at %3.";
const char* const kMsgCastError =
    "@kelstr_CObject_findObjectChecked_CastError Incompatible type of object '%1' ('%2') at %3.";
const char* const kMsgNoTemplate =
    "@kelstr_CObject_createChild_NoTemplate Run-time template '%1' does not exist.";
const char* const kMsgInvalidObjectClass = "@kelstr_CObject_createChild_InvalidObjectClass Object of invalid "
                                           "class created (child tag '%1', child name '%2').";
const char* const kMsgAttrEmpty =
    "@kelstr_CObject_findObjectByAttr_AttrEmpty Object name attribute '%1' cannot be empty at %2.";
const char* const kMsgByAttrFindError =
    "@kelstr_CObject_findObjectByAttr_FindError Name attribute '%1' refers "
    "to a non-existent object '%2' ('%3') at %4.";
const char* const kMsgByAttrCastError =
    "@kelstr_CObject_findObjectByAttr_CastError Name attribute '%1' refers "
    "to object '%2' ('%3') of incompatible type at %4.";
} // namespace

// While this is null, initChilds makes each object that reaches it read-only, so the moment
// setSharedRoot is called decides which objects stay writable.
CObject* CObject::s_sharedRoot = nullptr;

// A new object is its own root until it is attached, and it uses CObject's handler tables, so the
// pointers to them are valid from the start.
CObject::CObject()
    : m_attrHandlers(&CObjectTypeRegistry::objectRecord().attrHandlers),
      m_eventHandlers(&CObjectTypeRegistry::objectRecord().eventHandlers), m_root(this) {}

CObject::~CObject() {
    // Every object of a tree points to the same registry, so only the object that is its own root
    // and has no parent may delete it; a delete from any other node would leave the rest with a
    // dangling pointer.
    if (!m_parent && m_eventRegistry && m_root == this) poolDelete(m_eventRegistry);
    poolDelete(m_templateRecord);
}

// ================================================================================================
// Initialisation steps

CError* CObject::init() {
    // The template comes first so that a creation attribute of the same name replaces the
    // template's value.
    if (m_sourceTemplate) {
        if (CError* error = applySourceTemplate(true))
            return chainError(error, KEL_LOC("Core/CObject", 99), getFullName());
    }
    if (m_creationAttrs) {
        // Passing false leaves the handlers queued, so they run in createChilds, when all
        // attributes of the list are already stored.
        if (CError* error = setAttrs(*m_creationAttrs, false))
            return chainError(error, KEL_LOC("Core/CObject", 104), getFullName());
    }
    m_initState = 1;
    return nullptr;
}

CError* CObject::createChilds() {
    if (CError* error = runDeferredAttrHandlers())
        return chainError(error, KEL_LOC("Core/CObject", 116), getFullName());
    // The state changes before the template's children are built, so an object whose template
    // fails here stays at 2, while a failing deferred handler leaves it at the earlier state.
    m_initState = 2;
    if (m_sourceTemplate) {
        if (CError* error = applySourceTemplate(false))
            return chainError(error, KEL_LOC("Core/CObject", 129), getFullName());
    }
    return nullptr;
}

CError* CObject::initChilds() {
    // From here on the typed setters of a read-only object return null without storing, so every
    // attribute must be set before this step.
    m_readOnly = s_sharedRoot == nullptr;
    m_initState = 3;
    return nullptr;
}

CError* CObject::onChildAdded(CObject* child) {
    (void)child;
    return nullptr;
}

CError* CObject::release() {
    // Stop every listening this object registered; the registry cancels its waiting calls.
    for (auto* target = m_listenMap.first(); target; target = target->next()) {
        // The listen map is this object's own list of what it registered, and it is cleared even
        // without a registry. Only the inner map is emptied, which keeps the outer walk valid and
        // leaves nothing to remove if release runs again.
        if (m_eventRegistry) {
            for (auto* event = target->value.first(); event; event = event->next())
                m_eventRegistry->removeListener(this, target->key, event->key);
        }
        target->value.clear();
    }
    // Dissolve the attribute links in both directions.
    for (auto* scheme = m_linksOut.first(); scheme; scheme = scheme->next())
        scheme->key->m_linksIn.remove(this);
    // The other objects hold this one as a map key, so both directions must be undone before it is
    // freed. The loops erase from the other objects' maps, and the own maps are cleared only after
    // the walks.
    for (auto* linked = m_linksIn.first(); linked; linked = linked->next())
        linked->key->m_linksOut.remove(this);
    m_linksOut.clear();
    m_linksIn.clear();
    return nullptr;
}

void CObject::detachFromParent() {
    if (m_parent) m_parent->removeChild(this);
}

// The request carries a name instead of a pointer, because the object may be gone by the time the
// event is delivered; a lookup that finds nothing counts as success.
CError* CObject::onReleaseChildBridged(CAttrMap& parameters) {
    CAttrValue& sender = parameters.findOrInsertCStr("sender")->value;
    const CString* name = sender.readText();
    if (CObject* object = findObject(name ? *name : CString::emptyString)) object->destroy();
    return nullptr;
}

// ================================================================================================
// Type registry

void CObject::registerTypeEvents(CObjectTypeRecord& record) {
    // The lambda calls a virtual method, so a derived class changes the behaviour by overriding
    // onReleaseChildBridged without registering the event again.
    record.setEventParamHandler("release-child-bridged", [](CObject* object, CAttrMap& parameters) {
        return handlerResult(object->onReleaseChildBridged(parameters), KEL_LOC("Core/CObject", 1368));
    });
}

CError* CObject::registerCreator(const CString& typeName, CObjectCreateFn create, CObjectTypeRecord* record) {
    return CObjectTypeRegistry::registerCreator(typeName, create, record);
}

// ================================================================================================
// Typed access

CString CObject::getShortName() const {
    // Scans backwards for the last dot: for "main.knob" it stops at index 4 and returns the text
    // from index 5, "knob". A name without a dot, or an empty one, is returned whole.
    const CString& full = getFullName();
    for (int32_t i = full.length() - 1; i >= 0; --i)
        if (full.charAt(i) == U'.') return CString::substring(full, i + 1);
    return full;
}

// The value is already stored when this runs, and an error does not take it back. A failing
// handler stops the change from reaching the linked objects. With runNow false the handler is only
// queued, yet the links are still served at once.
CError* CObject::afterTypedStore(const CString& name, CAttrValue& value, bool runNow) {
    if (CError* error = runAttrHandler(name, value, runNow))
        return chainError(error, KEL_LOC("Core/CObject", 1775), getFullName());
    if (CError* error = propagateLinkedAttr(name, value))
        return chainError(error, KEL_LOC("Core/CObject", 1776), getFullName());
    return nullptr;
}

CError* CObject::setAttrInt(const CString& name, int32_t value, bool runNow) {
    // An ignored store returns null just like a successful one, so a caller that must know has to
    // test isReadOnly first.
    if (m_readOnly || name.isEmpty()) return nullptr;
    CAttrValue& record = m_attrs.findOrInsert(name)->value;
    record.setInt(value);
    if (CError* error = afterTypedStore(name, record, runNow))
        return chainError(error, KEL_LOC("Core/CObject", 1192), getFullName());
    return nullptr;
}

CError* CObject::setAttrDouble(const CString& name, double value, bool runNow) {
    if (m_readOnly || name.isEmpty()) return nullptr;
    CAttrValue& record = m_attrs.findOrInsert(name)->value;
    record.setDouble(value);
    if (CError* error = afterTypedStore(name, record, runNow))
        return chainError(error, KEL_LOC("Core/CObject", 1175), getFullName());
    return nullptr;
}

CError* CObject::setAttrPointer(const CString& name, void* value, bool runNow) {
    if (m_readOnly || name.isEmpty()) return nullptr;
    CAttrValue& record = m_attrs.findOrInsert(name)->value;
    record.setPointer(value);
    if (CError* error = afterTypedStore(name, record, runNow))
        return chainError(error, KEL_LOC("Core/CObject", 1221), getFullName());
    return nullptr;
}

// ================================================================================================
// Checked lookup, typed creation, attribute-named lookup

CError* CObject::findCheckedError(CheckedError kind, const CString& path) {
    // Only builds the error for findObjectChecked; the null first argument means that no earlier
    // error is being wrapped.
    const CString& self = getFullName();
    if (kind == kFindError)
        return chainError(nullptr, KEL_LOC("Core/CObject", 659), self, CString(kMsgFindError), path,
                          resolveFullName(path), self);
    return chainError(nullptr, KEL_LOC("Core/CObject", 668), self, CString(kMsgCastError), path,
                      resolveFullName(path), self);
}

CError* CObject::addTemplateChild(CObject*& child, const CString& tag, const CString& name,
                                  bool checkTemplate) {
    child = nullptr;
    // Without this test an unknown template is not an error: addChild falls back to creating an
    // object whose type name is the tag.
    if (checkTemplate && !hasTemplate(tag))
        return chainError(nullptr, KEL_LOC("Core/CObject", 478), getFullName(), CString(kMsgNoTemplate), tag);
    if (CError* error = addChild(child, tag, name, true)) {
        child = nullptr;
        return chainError(error, KEL_LOC("Core/CObject", 482), getFullName());
    }
    return nullptr;
}

// The child was attached by addTemplateChild but has not run its initialisation steps; destroying
// it here keeps an object of the wrong class out of the tree.
CError* CObject::invalidChildClass(CObject* child, const CString& tag, const CString& name) {
    if (child) child->destroy();
    return chainError(nullptr, KEL_LOC("Core/CObject", 495), getFullName(), CString(kMsgInvalidObjectClass),
                      tag, name);
}

CError* CObject::initCreatedChild(CObject* child, const CAttrMap* creationAttributes) {
    // The list is the caller's: the child may use it during its init only.
    child->m_creationAttrs = creationAttributes;
    CError* error = child->init();
    // Cleared before the error is examined, so that a failed init does not leave the child
    // pointing to the caller's list either.
    child->m_creationAttrs = nullptr;
    if (error) return chainError(error, KEL_LOC("Core/CObject", 505), getFullName());
    // The first failing step ends the sequence and the child stays attached, so the caller of
    // createChild decides whether to destroy it.
    if ((error = child->createChilds()))
        return chainError(error, KEL_LOC("Core/CObject", 506), getFullName());
    if ((error = child->initChilds())) return chainError(error, KEL_LOC("Core/CObject", 507), getFullName());
    return nullptr;
}

// Does the part of findObjectByAttr that needs no type. The flag missing separates two results
// that both have a null found: a path that leads nowhere, where the caller's pointer is left
// alone, and an empty attribute, where it is set to null.
CError* CObject::findObjectByAttrUntyped(CObject*& found, const CString& attrName, bool required,
                                         bool& missing) {
    found = nullptr;
    missing = false;
    const CString& path = getAttrString(attrName);
    const CString& self = getFullName();
    if (path.isEmpty()) {
        if (!required) return nullptr;
        return chainError(nullptr, KEL_LOC("Core/CObject", 729), self, CString(kMsgAttrEmpty), attrName,
                          self);
    }
    found = findObject(path);
    if (!found) {
        missing = true;
        return chainError(nullptr, KEL_LOC("Core/CObject", 742), self, CString(kMsgByAttrFindError), attrName,
                          path, resolveFullName(path), self);
    }
    return nullptr;
}

CError* CObject::findByAttrCastError(const CString& attrName) {
    const CString path(getAttrString(attrName));
    const CString& self = getFullName();
    return chainError(nullptr, KEL_LOC("Core/CObject", 752), self, CString(kMsgByAttrCastError), attrName,
                      path, resolveFullName(path), self);
}

// ================================================================================================
// Events used by the tree

const CObject* CObject::findEventBridge(std::thread::id* thread, CObjectEventBridge** bridge) const {
    // The walk starts at this object, so its own bridge wins over an ancestor's. When no owner is
    // found the outputs are not written, and callers must initialise them.
    for (const CObject* o = this; o; o = o->m_parent) {
        if (o->m_ownsEventBridge) {
            if (thread) *thread = o->m_eventBridgeThread;
            if (bridge) *bridge = o->m_eventBridge;
            return o;
        }
    }
    return nullptr;
}

void CObject::postBridgedEvent(const CString& sender, const CString& procedure, CAttrMap& arguments) {
    CObjectEventBridge* bridge = nullptr;
    if (!findEventBridge(nullptr, &bridge) || !bridge) return;
    // These four entries overwrite any of the same name in the caller's map, and they remain there
    // after the call.
    arguments.findOrInsertCStr("sender")->value.setText(sender);
    arguments.findOrInsertCStr("listener")->value.setText(getFullName());
    // Ids are handed out by a counter that goes up, so two objects that bear the same full name
    // one after the other in a tree still differ here. The value is -1 while no registry has been
    // set.
    arguments.findOrInsertCStr("listener-id")->value.setInt(m_listenerId);
    arguments.findOrInsertCStr("listener-proc")->value.setText(procedure);
    if (CError* error = bridge->postEvent(arguments)) reportApplicationError(error);
}

} // namespace kel
