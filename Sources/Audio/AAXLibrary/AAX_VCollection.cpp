/*
 * Builds the host's collection object through the host's factory and forwards the description
 * calls to it. Descriptors and property maps are made from the kept host reference and stored in
 * vectors here, so the pointers handed out die with the collection. A descriptor takes effect in
 * the collection only once it is passed to RegisterEffect.
 */
#include "Audio/AAXLibrary/AAX_VCollection.h"

namespace kel {

AAX_VCollection::AAX_VCollection(IACFUnknown* host) {
    m_host.share(host);
    if (!host) return;
    AAX_CHostRef<AAX_IACFHostFactory> factory;
    if (!acquireHostFactory(host, factory)) return;
    m_v1.create(factory.get(), kCLSID_Collection, kIID_CollectionV1);
}

AAX_VCollection::~AAX_VCollection() {
    // The children go first, while the collection and host references are still held.
    m_effects.clear();
    m_maps.clear();
    m_v1.reset();
    m_host.reset();
}

AAX_IEffectDescriptor* AAX_VCollection::CreateEffectDescriptor() {
    // The vector holds pointers, so descriptors handed out earlier stay valid when it grows.
    m_effects.push_back(std::make_unique<AAX_VEffectDescriptor>(m_host.get()));
    return m_effects.back().get();
}

AAX_Result AAX_VCollection::RegisterEffect(const char* effectId, AAX_IEffectDescriptor* descriptor) {
    if (!m_v1 || !descriptor) return kAAX_MissingObject;
    return m_v1->RegisterEffect(effectId, descriptor->HostInterface());
}

AAX_Result AAX_VCollection::SetVendorName(const char* name) {
    return m_v1 ? m_v1->SetVendorName(name) : kAAX_MissingObject;
}

AAX_Result AAX_VCollection::AddProductName(const char* name) {
    return m_v1 ? m_v1->AddProductName(name) : kAAX_MissingObject;
}

AAX_Result AAX_VCollection::SetVersionNumber(uint32_t version) {
    return m_v1 ? m_v1->SetVersionNumber(version) : kAAX_MissingObject;
}

AAX_IPropertyMap* AAX_VCollection::CreatePropertyMap() {
    return createOwnedPropertyMap(m_host.get(), m_maps);
}

AAX_Result AAX_VCollection::AttachProperties(AAX_IPropertyMap* properties) {
    if (!m_v1) return kAAX_MissingObject;
    // A null map is passed on to the host as null, whereas RegisterEffect refuses a null
    // descriptor.
    return m_v1->AttachProperties(properties ? properties->HostInterface() : nullptr);
}

} // namespace kel
