// A decorative overlay that paints a vertical three-stop gradient ("is-rgb-mode") or, as the
// definitions use it, brightens and darkens what is already painted beneath by a vertical
// multiplier curve. Type "ui:gradient-base". The attributes are read once at init; drawing runs
// on the tile's thread and touches each pixel of the paint rectangle once.
#pragma once

#include "UI/Views/CView.h"

#include <cstdint>
#include <vector>

namespace kel {

class CGradientBase : public CView {
public:
    CGradientBase() = default;
    ~CGradientBase() override = default;

    // CView's init, then "is-rgb-mode", the three multipliers and the three colours (0xRRGGBB).
    // [main thread]
    CError* init() override;
    // RGB mode: the colours of the rows the view covers on the window, worked out here once
    // instead of by every tile it reaches; true. [main thread]
    bool prepareDraw() override;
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

private:
    // The RGB-mode colour (red << 16 | green << 8 | blue) of window row r for a box.
    uint32_t rowColor(int32_t r, const CLayoutRect& box) const;

    // Row colours from window row m_firstRow on, for the box top and height they were worked
    // out for (a draw with another box works its rows out itself). Written only by prepareDraw.
    std::vector<uint32_t> m_rowColors;
    int32_t m_firstRow = 0;
    double m_rowsBoxY = 0.0;
    double m_rowsBoxHeight = 0.0;
};

} // namespace kel
