// A view that fills its rectangle with a colour its owner builds (the colour picker shows the
// current hue in one). Type "ui:color-fill". The owner builds fillColor on the main thread and
// invalidates the view; drawing, on the tile's thread, only reads it.
#pragma once

#include "Other/CColor.h"
#include "UI/Views/CView.h"

namespace kel {

class CColorFill : public CView {
public:
    // Opacity 1, no ramp (fills white until built). [main thread]
    CColorFill() = default;
    ~CColorFill() override = default;

    // Draw rectangle 0 in ramp entry 255 of fillColor at the effective draw opacity (the
    // disabled colour when drawn disabled). [any thread]
    void draw(CSectorMap::CTile* tile) override;
    // The fill straight into the target at a view opacity, where that gives the same bytes as
    // the copy and blend (a fill colour without alpha of its own). [any thread]
    bool drawAtOpacity(CSectorMap::CTile* tile, double opacity) override;

    CColor fillColor; // built by the owner [main thread]
};

} // namespace kel
