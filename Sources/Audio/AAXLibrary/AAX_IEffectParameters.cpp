#include "Audio/AAXLibrary/AAX_IEffectParameters.h"

namespace kel {

int32_t AAX_IEffectParameters::PrivateQueryInterface(const AcfUID& iid, void** out) {
    // One table serves all three versions, so one pointer answers each of them.
    if (iid == kIID_EffectParameters || iid == kIID_EffectParametersV2 || iid == kIID_EffectParametersV3) {
        AAX_IACFEffectParameters_V3* self = this;
        *out = self;
        self->AddRef();
        return kACF_Success;
    }
    return CACFUnknown::PrivateQueryInterface(iid, out);
}

} // namespace kel
