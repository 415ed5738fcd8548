// The host-visible base of a parameters object: the host's effect-parameters interface (all three
// versions through one table) joined to the reference-counted base. The host's unknown operations
// reach the controlling unknown; the object answers the three effect-parameters identifiers with
// its host interface. Any host thread may take and drop references.
#pragma once

#include "Audio/AAXLibrary/CACFUnknown.h"

namespace kel {

class AAX_IEffectParameters : public AAX_IACFEffectParameters_V3, public CACFUnknown {
public:
    // [any thread]
    AAX_IEffectParameters() = default;
    // Aggregated inside controlling (null: not aggregated). [any thread]
    explicit AAX_IEffectParameters(IACFUnknown* controlling) : CACFUnknown(controlling) {}

    // [any thread]
    int32_t QueryInterface(const AcfUID& iid, void** out) override {
        return delegatedQueryInterface(iid, out);
    }
    // [any thread]
    uint32_t AddRef() override { return delegatedAddRef(); }
    // [any thread]
    uint32_t Release() override { return delegatedRelease(); }

    // The three effect-parameters identifiers give the host interface; the unknown identifier the
    // private unknown. [any thread]
    int32_t PrivateQueryInterface(const AcfUID& iid, void** out) override;

    // The host's view of this object. [any thread]
    AAX_IACFEffectParameters_V3* hostInterface() { return this; }
};

} // namespace kel
