/*
 * Reads and writes properties on a map made by the host's factory, and gives descriptors a way to
 * create maps they own. Version 2 is queried from the version 1 object, so it is only asked for
 * once that exists.
 */
#include "Audio/AAXLibrary/AAX_VPropertyMap.h"

namespace kel {

AAX_VPropertyMap::AAX_VPropertyMap(IACFUnknown* host) {
    if (!host) return;
    AAX_CHostRef<AAX_IACFHostFactory> factory;
    if (!acquireHostFactory(host, factory)) return;
    m_v1.create(factory.get(), kCLSID_PropertyMap, kIID_PropertyMapV1);
    if (m_v1) m_v2.query(m_v1.get(), kIID_PropertyMapV2);
}

AAX_VPropertyMap::~AAX_VPropertyMap() {
    m_v2.reset();
    m_v1.reset();
}

bool AAX_VPropertyMap::ReadProperty(uint32_t property, int32_t* value) const {
    return m_v1 ? m_v1->ReadProperty(property, value) : false;
}

AAX_Result AAX_VPropertyMap::WriteProperty(uint32_t property, int32_t value) {
    return m_v1 ? m_v1->WriteProperty(property, value) : kAAX_MissingObject;
}

AAX_IPropertyMap* createOwnedPropertyMap(IACFUnknown* host,
                                         std::vector<std::unique_ptr<AAX_VPropertyMap>>& owned) {
    auto map = std::make_unique<AAX_VPropertyMap>(host);
    // Tested before the map enters owned, so a map without host interface is deleted on return and
    // owned stays unchanged.
    if (!map->HostInterface()) return nullptr;
    owned.push_back(std::move(map));
    return owned.back().get();
}

} // namespace kel
