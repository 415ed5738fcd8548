/*
 * Describes one effect to the host through a descriptor made by the host's factory. Component
 * descriptors and maps are created here, filled by the caller and then handed back to
 * RegisterComponent or AttachProperties, which pass on their host interfaces.
 */
#include "Audio/AAXLibrary/AAX_VEffectDescriptor.h"

namespace kel {

AAX_VEffectDescriptor::AAX_VEffectDescriptor(IACFUnknown* host) {
    m_host.share(host);
    if (!host) return;
    AAX_CHostRef<AAX_IACFHostFactory> factory;
    if (!acquireHostFactory(host, factory)) return;
    m_v1.create(factory.get(), kCLSID_EffectDescriptor, kIID_EffectDescriptorV1);
    // Version 2 is asked of the object just made, not of the factory, so it belongs to the same
    // host descriptor.
    if (m_v1) m_v2.query(m_v1.get(), kIID_EffectDescriptorV2);
}

AAX_VEffectDescriptor::~AAX_VEffectDescriptor() {
    m_components.clear();
    m_maps.clear();
    m_v2.reset();
    m_v1.reset();
    m_host.reset();
}

// Unlike CreatePropertyMap, this returns a descriptor even when the host made none, so its
// HostInterface may be null. The pointer survives growth of the vector, whose elements are
// unique_ptr.
AAX_IComponentDescriptor* AAX_VEffectDescriptor::CreateComponentDescriptor() {
    m_components.push_back(std::make_unique<AAX_VComponentDescriptor>(m_host.get()));
    return m_components.back().get();
}

AAX_Result AAX_VEffectDescriptor::RegisterComponent(AAX_IComponentDescriptor* component) {
    if (!m_v1) return kAAX_MissingObject;
    return m_v1->RegisterComponent(component ? component->HostInterface() : nullptr);
}

AAX_Result AAX_VEffectDescriptor::AddProductName(const char* name) {
    return m_v1 ? m_v1->AddProductName(name) : kAAX_MissingObject;
}

AAX_Result AAX_VEffectDescriptor::SetCategoryMask(uint32_t mask) {
    return m_v1 ? m_v1->SetCategoryMask(mask) : kAAX_MissingObject;
}

AAX_Result AAX_VEffectDescriptor::RegisterCreateProc(AAX_CreateProc proc, uint32_t kind) {
    return m_v1 ? m_v1->RegisterCreateProc(proc, kind) : kAAX_MissingObject;
}

AAX_IPropertyMap* AAX_VEffectDescriptor::CreatePropertyMap() {
    return createOwnedPropertyMap(m_host.get(), m_maps);
}

AAX_Result AAX_VEffectDescriptor::AttachProperties(AAX_IPropertyMap* properties) {
    if (!m_v1) return kAAX_MissingObject;
    return m_v1->AttachProperties(properties ? properties->HostInterface() : nullptr);
}

} // namespace kel
