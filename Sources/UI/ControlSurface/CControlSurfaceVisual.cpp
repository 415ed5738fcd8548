#include "UI/ControlSurface/CControlSurfaceVisual.h"

#include "Core/Base/CError.h"

namespace kel {

bool CControlSurfaceVisual::prepareDraw() {
    if (CError* error = switchSelection()) {
        CError::log(error);
        CError::destroy(error);
    }
    if (CControlSurfaceSelection* s = selection()) s->applyPendingBand();
    return CControlSurfaceBase::prepareDraw();
}

void CControlSurfaceVisual::draw(CSectorMap::CTile* tile) {
    CControlSurfaceBase::draw(tile);
}

} // namespace kel
