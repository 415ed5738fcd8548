// The reference-counted base of every object the plug-in hands to the host (the parameters and
// GUI objects of each instance): interface lookup by identifier, counting, optional aggregation
// inside a controlling object, and the module-wide count of live objects that answers the host's
// unload question. Counts change atomically, so references may be taken and dropped on any host
// thread.
#pragma once

#include "Platform/AAXHostInterfaces.h"

#include <atomic>
#include <cstdint>

namespace kel {

// The module's count of live host-visible objects. [any thread]
int32_t IncrementModuleObjectCount();
// [any thread]
int32_t DecrementModuleObjectCount();
// A plain read: 0 means the library may be unloaded. [any thread]
int32_t ModuleObjectCount();

class CACFUnknown {
public:
    // Not aggregated: the public operations reach this object's own private unknown. [any thread]
    CACFUnknown();
    // Aggregated: the public operations delegate to the controlling unknown (null: not
    // aggregated). [any thread]
    explicit CACFUnknown(IACFUnknown* controlling);
    // Lowers the module object count. [any thread]
    virtual ~CACFUnknown();

    CACFUnknown(const CACFUnknown&) = delete;
    CACFUnknown& operator=(const CACFUnknown&) = delete;

    // A hook after construction; nothing in the system calls it. [any thread]
    virtual int32_t PostConstruct() { return kACF_Success; }
    // Called when the last reference goes, before destruction. [any thread]
    virtual void PreDestroy() {}
    // Deletes the object; nothing on a null object. [any thread]
    virtual void DestroySelf();
    // The object's own lookup: only the unknown interface here. [any thread]
    virtual int32_t PrivateQueryInterface(const AcfUID& iid, void** out);
    // [any thread]
    virtual uint32_t PrivateAddRef();
    // The release that reaches 0 runs PreDestroy and destroys the object. [any thread]
    virtual uint32_t PrivateRelease();

    // Where the public unknown operations go. [any thread]
    IACFUnknown* controllingUnknown() const { return m_controlling; }
    // The object's own unknown (distinct from any host interface of the object). [any thread]
    IACFUnknown* privateUnknown() { return &m_private; }
    // [any thread]
    uint32_t referenceCount() const { return m_refCount.load(std::memory_order_relaxed); }

protected:
    // The three public operations of a host interface, forwarded to the controlling unknown.
    int32_t delegatedQueryInterface(const AcfUID& iid, void** out) {
        return m_controlling->QueryInterface(iid, out);
    }
    uint32_t delegatedAddRef() { return m_controlling->AddRef(); }
    uint32_t delegatedRelease() { return m_controlling->Release(); }

private:
    // Forwards the unknown operations to the owner's private operations.
    class PrivateUnknown final : public IACFUnknown {
    public:
        explicit PrivateUnknown(CACFUnknown* owner) : m_owner(owner) {}
        int32_t QueryInterface(const AcfUID& iid, void** out) override {
            return m_owner->PrivateQueryInterface(iid, out);
        }
        uint32_t AddRef() override { return m_owner->PrivateAddRef(); }
        uint32_t Release() override { return m_owner->PrivateRelease(); }

    private:
        CACFUnknown* m_owner;
    };

    std::atomic<uint32_t> m_refCount{0};
    IACFUnknown* m_controlling;
    PrivateUnknown m_private;
};

// The destroy step callable on a null object, as the host model allows. [any thread]
inline void destroyACFObject(CACFUnknown* object) {
    if (object) object->DestroySelf();
}

} // namespace kel
