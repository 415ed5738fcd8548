// A decorative overlay that lights what is painted beneath with a soft radial light in a palette
// colour (the definitions' "overlay-global-light"). Type "ui:spotlight-base". Centre and radius
// are worked out on the main thread before the first paint after each area update, the falloff
// table whenever the light's strength changed; drawing, on the tile's thread, only reads them.
// The per-pixel weights depend on nothing else, so each tile keeps its weights between paints
// and a repaint only blends.
#pragma once

#include "Other/RasterShade.h"
#include "UI/Views/CView.h"

namespace kel {

class CColor;

class CSpotlightBase : public CView {
public:
    static constexpr int32_t kTableSize = 101;

    CSpotlightBase() = default;
    ~CSpotlightBase() override = default;

    // CView's init, then "brightness", "use-window-size-center" and the palette colour named by
    // "color" (null without a palette). [main thread]
    CError* init() override;
    // The base update, then the geometry is due again. [main thread]
    CError* handleViewAreaUpdate(const CLayoutRect& total, const CLayoutRect& clip) override;
    // Geometry when due, falloff table when the strength changed; true. [main thread]
    bool prepareDraw() override;
    // Centre and radius in window pixels from "center-x", "center-y", "offset-x", "offset-y" and
    // "radius" (a text ending in "%" is a share of its base, any other a number of units).
    // [main thread]
    void updateGeometry();
    // Moves every pixel of the paint rectangle towards the light colour by the falloff of its
    // distance from the centre. Nothing without a colour or with a radius of 0 or below.
    // [any thread]
    void draw(CSectorMap::CTile* tile) override;

    double falloffTable[kTableSize] = {};
    double brightness = 0.0;
    double centerX = 0.5;
    double centerY = 0.5;
    CColor* color = nullptr; // the palette's, rebuilt in place on palette edits
    bool isGeometryDirty = true;
    double radius = 0.0;
    bool useWindowSizeCenter = false;
    double cachedStrength = -1.0;

private:
    // The weights of the tile's pixels (rows of its valid width), kept in the tile while
    // geometry and strength stay the same; null when they cannot be kept. [any thread]
    const uint16_t* tileWeights(CSectorMap::CTile* tile, CLightRow row, double cy) const;

    // Changes whenever the weights would: a value of a counter shared by every light, so a
    // tile can never take one light's weights for another's. Set on the main thread.
    uint64_t m_weightVersion = 0;
};

} // namespace kel
