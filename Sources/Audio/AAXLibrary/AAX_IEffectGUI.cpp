/*
 * Hands out the GUI object's host interface with a reference the caller must release; other
 * identifiers go to CACFUnknown.
 */
#include "Audio/AAXLibrary/AAX_IEffectGUI.h"

namespace kel {

int32_t AAX_IEffectGUI::PrivateQueryInterface(const AcfUID& iid, void** out) {
    if (iid == kIID_EffectGUI) {
        AAX_IACFEffectGUI* self = this;
        *out = self;
        self->AddRef();
        return kACF_Success;
    }
    return CACFUnknown::PrivateQueryInterface(iid, out);
}

} // namespace kel
