/*
 * Describes one processing component to the host: which field index carries each input, output or
 * private block, and which callbacks process it. The constructor makes the host descriptor through
 * the factory, and the bind and register calls go straight to it, giving kAAX_MissingObject when
 * there is none. Property maps are made from the host reference and owned here, so they must not
 * be used after the descriptor is destroyed.
 */
#include "Audio/AAXLibrary/AAX_VComponentDescriptor.h"

namespace kel {

AAX_VComponentDescriptor::AAX_VComponentDescriptor(IACFUnknown* host) {
    m_host.share(host);
    if (!host) return;
    AAX_CHostRef<AAX_IACFHostFactory> factory;
    if (!acquireHostFactory(host, factory)) return;
    m_v1.create(factory.get(), kCLSID_ComponentDescriptor, kIID_ComponentDescriptorV1);
    // The second version is asked of the first one's object, so it can exist only when m_v1 does.
    if (m_v1) m_v2.query(m_v1.get(), kIID_ComponentDescriptorV2);
}

AAX_VComponentDescriptor::~AAX_VComponentDescriptor() {
    // Maps are dropped before the interfaces, and the host reference they were made from goes
    // last.
    m_maps.clear();
    m_v2.reset();
    m_v1.reset();
    m_host.reset();
}

AAX_Result AAX_VComponentDescriptor::Reset() {
    return m_v1 ? m_v1->Reset() : kAAX_MissingObject;
}

AAX_Result AAX_VComponentDescriptor::BindAudioInputs(int32_t fieldIndex) {
    return m_v1 ? m_v1->BindAudioInputs(fieldIndex) : kAAX_MissingObject;
}

AAX_Result AAX_VComponentDescriptor::BindAudioOutputs(int32_t fieldIndex) {
    return m_v1 ? m_v1->BindAudioOutputs(fieldIndex) : kAAX_MissingObject;
}

AAX_Result AAX_VComponentDescriptor::BindBufferLength(int32_t fieldIndex) {
    return m_v1 ? m_v1->BindBufferLength(fieldIndex) : kAAX_MissingObject;
}

AAX_Result AAX_VComponentDescriptor::BindAuxiliaryField(int32_t fieldIndex) {
    return m_v1 ? m_v1->BindAuxiliaryField(fieldIndex) : kAAX_MissingObject;
}

AAX_Result AAX_VComponentDescriptor::BindSideChainInput(int32_t fieldIndex) {
    return m_v1 ? m_v1->BindSideChainInput(fieldIndex) : kAAX_MissingObject;
}

AAX_Result AAX_VComponentDescriptor::BindPrivateData(int32_t fieldIndex, int32_t size, int32_t options) {
    return m_v1 ? m_v1->BindPrivateData(fieldIndex, size, options) : kAAX_MissingObject;
}

AAX_IPropertyMap* AAX_VComponentDescriptor::CreatePropertyMap() {
    return createOwnedPropertyMap(m_host.get(), m_maps);
}

AAX_IPropertyMap* AAX_VComponentDescriptor::CopyPropertyMap(const AAX_IPropertyMap* source) {
    AAX_IPropertyMap* copy = CreatePropertyMap();
    // A null source gives a new empty map; null comes back only when no map could be made.
    if (!copy || !source) return copy;
    // Both ends are included; a property numbered outside this range is not carried over.
    for (uint32_t property = kFirstCopiedProperty; property <= kLastCopiedProperty; ++property) {
        int32_t value = 0;
        // A property the source does not hold is skipped, so the copy does not gain it with the
        // value 0.
        if (source->ReadProperty(property, &value)) copy->WriteProperty(property, value);
    }
    return copy;
}

AAX_Result AAX_VComponentDescriptor::RegisterProcessProc(AAX_RenderProc proc, AAX_IPropertyMap* properties,
                                                         void* initProc, void* backgroundProc,
                                                         void* otherProc) {
    if (!m_v1) return kAAX_MissingObject;
    // The properties are optional: null reaches the host as null, and the three callbacks are
    // passed on unchecked.
    return m_v1->RegisterProcessProc(proc, properties ? properties->HostInterface() : nullptr, initProc,
                                     backgroundProc, otherProc);
}

} // namespace kel
