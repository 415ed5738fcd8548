// The wrapper of the host's effect descriptor: components, names, category, create procedures
// and property maps of one effect. It owns the component descriptors and maps made through it.
// Built, used and destroyed on the host's main thread while the description is given.
#pragma once

#include "Audio/AAXLibrary/AAX_VComponentDescriptor.h"

namespace kel {

class AAX_IEffectDescriptor {
public:
    virtual ~AAX_IEffectDescriptor() = default;
    // [main thread] for every operation; results are the host's, or kAAX_MissingObject without
    // a host interface.
    // A new component descriptor owned by this descriptor.
    virtual AAX_IComponentDescriptor* CreateComponentDescriptor() = 0;
    virtual AAX_Result RegisterComponent(AAX_IComponentDescriptor* component) = 0;
    virtual AAX_Result AddProductName(const char* name) = 0;
    virtual AAX_Result SetCategoryMask(uint32_t mask) = 0;
    // kind: kAAX_CreateProcParameters or kAAX_CreateProcGUI.
    virtual AAX_Result RegisterCreateProc(AAX_CreateProc proc, uint32_t kind) = 0;
    // A new map owned by this descriptor (never deleted by the caller), or null when the host gave none.
    virtual AAX_IPropertyMap* CreatePropertyMap() = 0;
    virtual AAX_Result AttachProperties(AAX_IPropertyMap* properties) = 0;
    virtual AAX_IACFEffectDescriptor* HostInterface() const = 0;
};

class AAX_VEffectDescriptor : public AAX_IEffectDescriptor {
public:
    // Keeps host (with a reference) and makes a host descriptor through its factory. Raises
    // AAX_CHostException when the factory answers success without an object. [main thread]
    explicit AAX_VEffectDescriptor(IACFUnknown* host);
    // Deletes the owned components, then the owned maps, then releases version 2, version 1 and
    // the host. [main thread]
    ~AAX_VEffectDescriptor() override;

    AAX_IComponentDescriptor* CreateComponentDescriptor() override;
    AAX_Result RegisterComponent(AAX_IComponentDescriptor* component) override;
    AAX_Result AddProductName(const char* name) override;
    AAX_Result SetCategoryMask(uint32_t mask) override;
    AAX_Result RegisterCreateProc(AAX_CreateProc proc, uint32_t kind) override;
    AAX_IPropertyMap* CreatePropertyMap() override;
    AAX_Result AttachProperties(AAX_IPropertyMap* properties) override;
    AAX_IACFEffectDescriptor* HostInterface() const override { return m_v1.get(); }

private:
    AAX_CHostRef<IACFUnknown> m_host;
    AAX_CHostRef<AAX_IACFEffectDescriptor> m_v1;
    AAX_CHostRef<AAX_IACFEffectDescriptor_V2> m_v2;
    std::vector<std::unique_ptr<AAX_VComponentDescriptor>> m_components;
    std::vector<std::unique_ptr<AAX_VPropertyMap>> m_maps;
};

} // namespace kel
