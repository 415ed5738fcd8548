/*
 * Mirrors one item of an application-data store in an attribute of the object itself. init picks
 * the store, settles the names, subscribes the listener and applies the value once. After that a
 * store notification reaches onUpdate, which only posts "update"; the handler set in
 * registerTypeEvents then calls applyStoredValue, which reads the item again. storeValue writes to
 * the store alone, so the object's own attribute changes by that same route.
 */
#include "Core/Objects/CSharedAttribute.h"

#include "Core/App/AppDataString.h"
#include "Core/App/CAppDataGlobal.h"
#include "Core/App/CAppDataGroup.h"
#include "Core/App/CAppDataLocal.h"
#include "Core/App/CApplication.h"
#include "Core/Objects/CObjectTypeRecord.h"

#define KEL_SOURCE "Core/CSharedAttribute"

namespace kel {

namespace {

constexpr const char* kSharedAttributeHeader = "Core/CSharedAttribute";

const char* const kMsgInvalidStorageType =
    "@kelstr_CSharedAttribute_init_InvalidStorageType Invalid storage type \"%1\" specified.";
const char* const kMsgNoAttribute =
    "@kelstr_CSharedAttribute_init_NoAttribute No attached attribute name specified.";

} // namespace

// The record is ignored: applyStoredValue reads the item when the event runs, so a late event
// applies the text stored by then.
void CSharedAttributeListener::onUpdate(const CUpdateRecord*) {
    CSharedAttribute* owner = getOwner();
    if (!owner) return;
    CAttrMap arguments;
    owner->postBridgedEvent(owner->getFullName(), CString("update"), arguments);
}

CSharedAttribute::CSharedAttribute() : m_listener(this) {}

CSharedAttribute::~CSharedAttribute() {
    // Detached first, so that no notification can reach a half-destroyed object.
    m_listener.clearNotifier();
}

void CSharedAttribute::registerTypeEvents(CObjectTypeRecord& record) {
    CObject::registerTypeEvents(record);
    record.setEventHandler("update", [](CObject* object) {
        return handlerResult(static_cast<CSharedAttribute*>(object)->applyStoredValue(),
                             KEL_LOC(kSharedAttributeHeader, 64));
    });
}

CError* CSharedAttribute::init() {
    if (CError* error = CObject::init()) return chainError(error, KEL_LOC(KEL_SOURCE, 20), getFullName());

    const CString& storageType = getAttrString("storage-type");
    CAppData* store = nullptr;
    if (storageType == "local")
        store = appDataLocal();
    else if (storageType == "group")
        store = appDataGroup();
    else if (storageType == "global")
        store = appDataGlobal();
    else
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, 41), getFullName(), CString(kMsgInvalidStorageType),
                          storageType);
    if (!store) {
        // The stores exist from start-up to unload; without them there is nothing to mirror.
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, 41), getFullName(), CString(kMsgInvalidStorageType),
                          storageType);
    }

    m_attrName = getAttrString("attribute");
    if (m_attrName.isEmpty())
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, 49), getFullName(), CString(kMsgNoAttribute));

    m_dataName = getAttrString("data-name");
    // Without "data-name", an object with the short name "zoom" uses the item "zoom".
    if (m_dataName.isEmpty()) m_dataName = getShortName();
    m_defaultValue = getAttrString("def-value");

    // Set only once the checks have passed: until then applyStoredValue does nothing and
    // storeValue drops its text, both without an error.
    m_store = store;
    // Subscribing before the first read leaves no gap: a change made in between is either read
    // below or posted as "update". The item name must be settled by now, since the subscription is
    // made with it.
    m_listener.setNotifier(m_store, &m_dataName);

    if (CError* error = applyStoredValue()) return chainError(error, KEL_LOC(KEL_SOURCE, 62), getFullName());
    return nullptr;
}

CError* CSharedAttribute::release() {
    m_listener.setNotifier(nullptr);
    return CObject::release();
}

CError* CSharedAttribute::applyStoredValue() {
    if (!m_store || m_attrName.isEmpty()) return nullptr;
    const CString text = readAppDataString(*m_store, m_dataName, m_defaultValue);
    if (CError* error = setAttr(m_attrName, text, true))
        return chainError(error, KEL_LOC(KEL_SOURCE, 72), getFullName());
    return nullptr;
}

CError* CSharedAttribute::storeValue(const CString& text) {
    if (m_store) writeAppDataString(*m_store, m_dataName, text, this);
    return nullptr;
}

} // namespace kel
