// "core:shared-attribute": keeps one attribute of its own in step with a text item of an
// application-data store, so that a preference (an editor's scale, a colour choice) persists and
// is common to every open editor. Storing a value notifies every shared attribute watching the
// item; each posts "update" through its tree's event bridge and sets its attribute on the main
// thread. The tree's objects run on the main thread; the store may notify from any thread but
// the render thread.
#pragma once

#include "Core/Objects/CObject.h"
#include "Core/Threads/CUpdateListener.h"

namespace kel {

class CAppData;
class CSharedAttribute;

// The subscription of a shared attribute to its store item.
class CSharedAttributeListener : public COwnedUpdateListener<CSharedAttribute> {
public:
    // [main thread]
    explicit CSharedAttributeListener(CSharedAttribute* owner) : COwnedUpdateListener(owner) {}
    // Posts "update" for the owner through its event bridge; never touches the owner's attributes
    // on the publishing thread. [any thread, not audio]
    void onUpdate(const CUpdateRecord* record) override;
};

class CSharedAttribute : public CObject {
public:
    // [main thread]
    CSharedAttribute();
    ~CSharedAttribute() override;

    // Chooses the store ("storage-type"), the attribute ("attribute"), the item ("data-name", else
    // the short name) and the default ("def-value"), subscribes and applies the stored value.
    // [main thread]
    CError* init() override;
    // Ends the subscription, then releases the object. [main thread]
    CError* release() override;
    // Sets the own attribute to the item's text (the default while the item does not exist),
    // running its change handler at once. [main thread]
    virtual CError* applyStoredValue();
    // Stores text as the item; every shared attribute watching it follows through its
    // notification, this one included. Never fails (a store that cannot write drops the value).
    // [main thread]
    CError* storeValue(const CString& text);

    // CObject's handlers and the event "update". [main thread]
    static void registerTypeEvents(CObjectTypeRecord& record);

    // What init chose. [main thread]
    CAppData* store() const { return m_store; }
    const CString& attributeName() const { return m_attrName; }
    const CString& dataName() const { return m_dataName; }
    const CString& defaultValue() const { return m_defaultValue; }

private:
    CSharedAttributeListener m_listener;
    CAppData* m_store = nullptr; // not owned
    CString m_attrName;
    CString m_dataName;
    CString m_defaultValue;
};

} // namespace kel
