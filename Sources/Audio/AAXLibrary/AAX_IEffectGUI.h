// The host-visible base of a GUI object: the host's effect-GUI interface joined to the
// reference-counted base, answering the effect-GUI identifier with its host interface. Any host
// thread may take and drop references.
#pragma once

#include "Audio/AAXLibrary/CACFUnknown.h"

namespace kel {

class AAX_IEffectGUI : public AAX_IACFEffectGUI, public CACFUnknown {
public:
    // [any thread]
    AAX_IEffectGUI() = default;
    // Aggregated inside controlling (null: not aggregated). [any thread]
    explicit AAX_IEffectGUI(IACFUnknown* controlling) : CACFUnknown(controlling) {}

    // [any thread]
    int32_t QueryInterface(const AcfUID& iid, void** out) override {
        return delegatedQueryInterface(iid, out);
    }
    // [any thread]
    uint32_t AddRef() override { return delegatedAddRef(); }
    // [any thread]
    uint32_t Release() override { return delegatedRelease(); }

    // [any thread]
    int32_t PrivateQueryInterface(const AcfUID& iid, void** out) override;

    // The host's view of this object. [any thread]
    AAX_IACFEffectGUI* hostInterface() { return this; }
};

} // namespace kel
