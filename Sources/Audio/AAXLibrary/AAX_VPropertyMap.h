// The wrapper of one host property map of the plug-in description: reads and writes 32-bit
// properties by number. Built, used and destroyed on the host's main thread while the description
// is given.
#pragma once

#include "Audio/AAXLibrary/AAX_CHostRef.h"

#include <memory>
#include <vector>

namespace kel {

class AAX_IPropertyMap {
public:
    virtual ~AAX_IPropertyMap() = default;
    // False when the map has no such property (or no host interface). [main thread]
    virtual bool ReadProperty(uint32_t property, int32_t* value) const = 0;
    // [main thread]
    virtual AAX_Result WriteProperty(uint32_t property, int32_t value) = 0;
    // The version-1 host interface, null when the host gave none. [main thread]
    virtual AAX_IACFPropertyMap* HostInterface() const = 0;
};

class AAX_VPropertyMap : public AAX_IPropertyMap {
public:
    // Makes a host map through the factory behind host (null: a map without host interface).
    // Raises AAX_CHostException when the factory answers success without an object. [main thread]
    explicit AAX_VPropertyMap(IACFUnknown* host);
    // Releases version 2, then version 1. [main thread]
    ~AAX_VPropertyMap() override;

    bool ReadProperty(uint32_t property, int32_t* value) const override;
    AAX_Result WriteProperty(uint32_t property, int32_t value) override;
    AAX_IACFPropertyMap* HostInterface() const override { return m_v1.get(); }

private:
    AAX_CHostRef<AAX_IACFPropertyMap> m_v1;
    AAX_CHostRef<AAX_IACFPropertyMap_V2> m_v2;
};

// The "create" of a descriptor or collection: a new map made through the factory behind host and
// kept in owned, or null when the host gave no map (a null host, no factory, or a factory that
// refuses maps), so that callers can tell a map the host will never see from a real one.
// [main thread]
AAX_IPropertyMap* createOwnedPropertyMap(IACFUnknown* host,
                                         std::vector<std::unique_ptr<AAX_VPropertyMap>>& owned);

} // namespace kel
