// A decorative overlay that paints a vertical three-stop gradient ("is-rgb-mode") or, as the
// definitions use it, brightens and darkens what is already painted beneath by a vertical
// multiplier curve. Type "ui:gradient-base". The attributes are read once at init; drawing runs
// on the tile's thread and touches each pixel of the paint rectangle once.
#pragma once

#include "UI/CView.h"

#include <cstdint>

namespace kel {

class CGradientBase : public CView {
public:
    CGradientBase() = default;
    ~CGradientBase() override = default;

    // CView's init, then "is-rgb-mode", the three multipliers and the three colours (0xRRGGBB).
    // [main thread]
    CError* init() override;
    // Paints (RGB mode) or multiplies (multiplier mode) every row of the paint rectangle; nothing
    // at a draw opacity of 0 or for an area without height. [any thread]
    void draw(CSectorMap::CTile* tile) override;

    // The 16.16 factor of a multiplier at a draw opacity, limited to 0 and above (a factor below
    // 0 would turn bytes into wrapped values). [any thread]
    static int64_t multiplierFactor(double multiplier, double opacity);

    uint8_t colorTop[3] = {0, 0, 0};
    uint8_t colorCenter[3] = {0, 0, 0};
    uint8_t colorBottom[3] = {0, 0, 0};
    bool isRgbMode = false;
    double multTop = 0.0;
    double multCenter = 0.0;
    double multBottom = 0.0;
};

} // namespace kel
