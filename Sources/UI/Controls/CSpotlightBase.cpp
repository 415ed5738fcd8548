/*
 * Paints a round light that fades with distance from its centre onto the tiles of a view. Layout
 * changes only mark the geometry as stale; prepareDraw then recomputes the centre, the radius and
 * the falloff table as needed, and gives the weights a new version. draw looks for weights kept in
 * the tile under that version and blends the colour through them, or computes the light row by row
 * when they cannot be used. prepareDraw therefore has to run before draw, which reads the table
 * and version without changing them.
 */
#include "UI/Controls/CSpotlightBase.h"

#include "Core/Base/CError.h"
#include "Other/CColor.h"
#include "Other/CLinearBitmap.h"
#include "Other/RasterShade.h"
#include "UI/Colors/CDynamicPalette.h"
#include "UI/Colors/CViewColorTable.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <new>

#define KEL_SOURCE "UI/Controls/CSpotlightBase"

namespace kel {

namespace {

bool sameRect(const CRasterRect& a, const CRasterRect& b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

// The versions of every light's weights; 0 is never one.
std::atomic<uint64_t> weightVersions{0};

// A geometry attribute: "N%" is N hundredths of the base, anything else a number of units
// times the window scale; a text that is no number counts 0.
double geometryValue(const CString& text, double base, double scale) {
    // With a base of 400, "50%" gives 200 whatever the scale; "50" at scale 2 gives 100.
    const int32_t n = text.length();
    if (n > 0 && text.charAt(n - 1) == U'%') {
        bool ok = false;
        const double p = parseReal(CString::substring(text, 0, n - 1), &ok);
        return (ok ? p : 0.0) * 0.01 * base;
    }
    bool ok = false;
    const double v = parseReal(text, &ok);
    return (ok ? v : 0.0) * scale;
}

} // namespace

CError* CSpotlightBase::init() {
    if (CError* error = CView::init()) return chainError(error, KEL_LOC(KEL_SOURCE, 11), getFullName());
    centerX = centerY = 0.5;
    isGeometryDirty = true;
    radius = 0.0;
    // An impossible strength, so that the first prepareDraw with a colour fills the falloff table.
    cachedStrength = -1.0;
    brightness = getAttrDouble("brightness");
    CViewColorTable* table = colorTable();
    CDynamicPalette* palette = table ? table->palette() : nullptr;
    // The root table's palette stands in when the view's own table has none. If neither has one,
    // the colour stays null and draw paints nothing.
    if (!palette && table && table->rootTable()) palette = table->rootTable()->palette();
    color = palette ? palette->getColor(getAttrString("color"), 0.0) : nullptr;
    useWindowSizeCenter = getAttrBool("use-window-size-center");
    return nullptr;
}

CError* CSpotlightBase::handleViewAreaUpdate(const CLayoutRect& total, const CLayoutRect& clip) {
    if (CError* error = CView::handleViewAreaUpdate(total, clip))
        return chainError(error, KEL_LOC(KEL_SOURCE, 134), getFullName());
    isGeometryDirty = true;
    return nullptr;
}

void CSpotlightBase::updateGeometry() {
    const double scale = area() ? area()->totalScale() : 1.0;
    const CLayoutRect& own = appliedTotalRect();
    // The centre can be measured against the whole window, but the radius below still follows the
    // view's own size.
    const CView* sizeView = useWindowSizeCenter && rootView() ? rootView() : this;
    const CLayoutRect& size = sizeView->appliedTotalRect();
    centerX = geometryValue(getAttrString("center-x"), size.width, scale);
    centerY = geometryValue(getAttrString("center-y"), size.height, scale);
    // A percentage here is taken of the view's position, so "-100%" cancels it. With a window 800
    // wide, a view at x 150 and a centre of "50%", centerX becomes 400 - 150 = 250, and draw adds
    // 150 back to reach the window's middle.
    centerX += geometryValue(getAttrString("offset-x"), own.x, scale);
    centerY += geometryValue(getAttrString("offset-y"), own.y, scale);
    radius = geometryValue(getAttrString("radius"), std::max(own.width, own.height), scale);
}

bool CSpotlightBase::prepareDraw() {
    if (isGeometryDirty) {
        isGeometryDirty = false;
        updateGeometry();
        // Version 0 marks the weights as outdated; the new number is drawn once below, even if the
        // strength changes as well.
        m_weightVersion = 0;
    }
    if (!color) return true;
    const double strength = color->opacity * 32768.0 * brightness;
    if (std::fabs(strength - cachedStrength) >
        (std::fabs(strength) + std::fabs(cachedStrength)) * 2.2204461e-16) {
        cachedStrength = strength;
        // strength x E(0.07 i), E a rational approximation of exp(-x) on 0..7.
        for (int32_t i = 0; i < 100; ++i) {
            const double x = 0.07 * i;
            // At i = 0 the quotient is 1, so the centre gets the full strength. The constant for
            // entry 100 is the same formula at x = 7.
            falloffTable[i] = strength * (11.768513091756 - x) /
                              (0.7445819484211781 * i + 11.768513091756 + x * x * (x * x + 5.82967906616499));
        }
        falloffTable[100] = strength * 0.0017196962734455372;
        m_weightVersion = 0;
    }
    if (m_weightVersion == 0) m_weightVersion = weightVersions.fetch_add(1) + 1;
    return true;
}

// Writes into the tile and not into the light. A null result means that the caller has to compute
// the rows itself.
const uint16_t* CSpotlightBase::tileWeights(CSectorMap::CTile* tile, CLightRow row, double cy) const {
    CSectorMap::CTile::CViewValues& kept = tile->viewValues;
    const CRasterRect& place = tile->windowRect;
    const CRasterRect& valid = tile->validRect;
    if (kept.owner == this && kept.version == m_weightVersion && sameRect(kept.windowRect, place) &&
        sameRect(kept.validRect, valid))
        return kept.usable ? kept.values.data() : nullptr;
    // Another light's weights, older ones, or a tile the grid moved or resized: worked out anew
    // for the whole valid tile, so that a later paint of any part of it finds them.
    kept.owner = this;
    // The key is stored before the work and usable stays false until the end, so a failure is
    // remembered and not tried again until the version or the tile's rectangles change.
    kept.version = m_weightVersion;
    kept.windowRect = place;
    kept.validRect = valid;
    kept.usable = false;
    // The weights are indexed from the tile's corner, so a valid part that starts elsewhere is not
    // kept.
    if (valid.x != 0 || valid.y != 0 || valid.width <= 0 || valid.height <= 0) return nullptr;
    try {
        kept.values.resize(size_t(valid.width) * size_t(valid.height));
    } catch (const std::bad_alloc&) {
        // Swapping with an empty vector gives the old memory back, which clear() would not have to
        // do.
        std::vector<uint16_t>().swap(kept.values);
        return nullptr;
    }
    const CShadeKernels& kernels = shadeKernels();
    for (int32_t r = 0; r < valid.height; ++r) {
        const double dy = r + tile->windowRect.y - cy;
        row.dy2 = dy * dy;
        uint16_t* out = kept.values.data() + size_t(r) * size_t(valid.width);
        if (!kernels.lightWeightRow(out, valid.width, tile->windowRect.x, row)) return nullptr;
    }
    kept.usable = true;
    return kept.values.data();
}

void CSpotlightBase::draw(CSectorMap::CTile* tile) {
    // No colour (no palette reachable) or no radius: no light, rather than a null colour or a
    // division by zero.
    if (!color || !(radius > 0.0) || !tile->target) return;
    CRasterRect clip = tile->paintRect;
    // Both sizes are computed before x and y are clamped, as they need the original edges. With x
    // = -4 and width 20 the right edge is 16, so 16 pixels remain; clamping x first would give 20.
    clip.width = std::min(clip.x + clip.width, tile->target->width) - std::max(clip.x, 0);
    clip.height = std::min(clip.y + clip.height, tile->target->height) - std::max(clip.y, 0);
    clip.x = std::max(clip.x, 0);
    clip.y = std::max(clip.y, 0);
    if (clip.width <= 0 || clip.height <= 0) return;
    // The last factor is 1 / 0.07, the table's step, so k times the squared distance counts in
    // table entries: at one radius 1.5 x 1.5 / 0.07 is about 32, and entry 100 is reached near
    // 1.76 radii.
    const double k = (1.5 / radius) * (1.5 / radius) * 14.285714285714285;
    const CLayoutRect& box = appliedTotalRect();
    const double cy = box.y + centerY;
    CLightRow row;
    row.table = falloffTable;
    row.centerX = box.x + centerX;
    row.k = k;
    row.light = color->entryOrWhite(255);
    const CShadeKernels& kernels = shadeKernels();
    const CRasterRect& valid = tile->validRect;
    // Kept weights cover just the valid part of the tile; a clip reaching beyond it takes the
    // direct path below.
    const bool inValid = clip.x + clip.width <= valid.width && clip.y + clip.height <= valid.height;
    if (const uint16_t* weights = inValid ? tileWeights(tile, row, cy) : nullptr) {
        for (int32_t r = clip.y; r < clip.y + clip.height; ++r)
            kernels.lightRowWeighted(tile->target->pixelAt(clip.x, r), clip.width,
                                     weights + size_t(r) * size_t(valid.width) + size_t(clip.x), row.light);
        return;
    }
    // The same light without kept weights: the vertical distance is fixed for a row, so its square
    // is computed once per row.
    for (int32_t r = clip.y; r < clip.y + clip.height; ++r) {
        const double dy = r + tile->windowRect.y - cy;
        row.dy2 = dy * dy;
        kernels.lightRow(tile->target->pixelAt(clip.x, r), clip.width, clip.x + tile->windowRect.x, row);
    }
}

} // namespace kel
