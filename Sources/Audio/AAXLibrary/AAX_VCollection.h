// The wrapper of the host's description collection, the object the plug-in fills when the host
// asks it to describe itself: effects, vendor and package names, version. It owns the effect
// descriptors and maps made through it, so destroying it ends the whole description. Built, used
// and destroyed on the host's main thread within one registration call.
#pragma once

#include "Audio/AAXLibrary/AAX_VEffectDescriptor.h"

namespace kel {

class AAX_ICollection {
public:
    virtual ~AAX_ICollection() = default;
    // [main thread] for every operation; results are the host's, or kAAX_MissingObject without
    // a host interface.
    // A new effect descriptor owned by this collection.
    virtual AAX_IEffectDescriptor* CreateEffectDescriptor() = 0;
    // kAAX_MissingObject without calling the host when descriptor is null.
    virtual AAX_Result RegisterEffect(const char* effectId, AAX_IEffectDescriptor* descriptor) = 0;
    virtual AAX_Result SetVendorName(const char* name) = 0;
    virtual AAX_Result AddProductName(const char* name) = 0;
    virtual AAX_Result SetVersionNumber(uint32_t version) = 0;
    // A new map owned by this collection (never deleted by the caller), or null when the host gave none.
    virtual AAX_IPropertyMap* CreatePropertyMap() = 0;
    virtual AAX_Result AttachProperties(AAX_IPropertyMap* properties) = 0;
    // The interface handed back to the host after registration.
    virtual AAX_IACFCollection* HostInterface() const = 0;
};

class AAX_VCollection : public AAX_ICollection {
public:
    // Keeps host (with a reference) and makes the host collection through its factory. Raises
    // AAX_CHostException when the factory answers success without an object. [main thread]
    explicit AAX_VCollection(IACFUnknown* host);
    // Deletes the owned descriptors and maps, then releases version 1 and the host. [main thread]
    ~AAX_VCollection() override;

    AAX_IEffectDescriptor* CreateEffectDescriptor() override;
    AAX_Result RegisterEffect(const char* effectId, AAX_IEffectDescriptor* descriptor) override;
    AAX_Result SetVendorName(const char* name) override;
    AAX_Result AddProductName(const char* name) override;
    AAX_Result SetVersionNumber(uint32_t version) override;
    AAX_IPropertyMap* CreatePropertyMap() override;
    AAX_Result AttachProperties(AAX_IPropertyMap* properties) override;
    AAX_IACFCollection* HostInterface() const override { return m_v1.get(); }

private:
    AAX_CHostRef<IACFUnknown> m_host;
    AAX_CHostRef<AAX_IACFCollection> m_v1;
    std::vector<std::unique_ptr<AAX_VEffectDescriptor>> m_effects;
    std::vector<std::unique_ptr<AAX_VPropertyMap>> m_maps;
};

} // namespace kel
