// The drawing level of the control surface: points, bands, segments, hover and hairlines are
// drawn here from the model's records. Until the drawing is built it only starts each drawing
// pass the way the model expects: the selection of the current channel group and bridge is made
// current and a band asked for by the band-selection parameter becomes the current band.
// Preparation on the main thread; drawing on the paint workers.
#pragma once

#include "UI/ControlSurface/CControlSurfaceBase.h"

namespace kel {

class CControlSurfaceVisual : public CControlSurfaceBase {
public:
    CControlSurfaceVisual() = default;
    ~CControlSurfaceVisual() override = default;

    // Switches the selection, applies a pending band, then the view's preparation. [main thread]
    bool prepareDraw() override;
    // Nothing of its own yet. [any thread]
    void draw(CSectorMap::CTile* tile) override;
};

} // namespace kel
