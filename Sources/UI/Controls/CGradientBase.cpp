/*
 * Lays a vertical gradient with stops at the top, middle and bottom of the view's box over the
 * tile's pixels, either storing colours or scaling what is there. init reads the stops and
 * discards kept rows; prepareDraw works out one colour per visible window row for RGB mode. draw
 * takes a row from that store when it was made for the same box and holds the row, and otherwise
 * calls rowColor itself, so both routes give the same colour. Multiplier mode keeps nothing
 * between draws.
 */
#include "UI/Controls/CGradientBase.h"

#include "Core/Base/CError.h"
#include "Other/CColor.h"
#include "Other/CLinearBitmap.h"
#include "Other/RasterShade.h"

#include <algorithm>
#include <cmath>

namespace kel {

namespace {

void splitColor(int32_t value, uint8_t out[3]) {
    out[0] = uint8_t((value >> 16) & 0xFF);
    out[1] = uint8_t((value >> 8) & 0xFF);
    out[2] = uint8_t(value & 0xFF);
}

} // namespace

CError* CGradientBase::init() {
    if (CError* error = CView::init())
        return chainError(error, KEL_LOC("UI/Controls/CGradientBase", 11), getFullName());
    isRgbMode = getAttrBool("is-rgb-mode");
    multTop = getAttrDouble("mult-top");
    multCenter = getAttrDouble("mult-center");
    multBottom = getAttrDouble("mult-bottom");
    splitColor(getAttrInt("color-top"), colorTop);
    splitColor(getAttrInt("color-center"), colorCenter);
    splitColor(getAttrInt("color-bottom"), colorBottom);
    // Rows worked out for the colours before are not kept.
    m_rowColors.clear();
    // A height of 0 matches no box that draw accepts, so kept rows go unused until prepareDraw has
    // filled them.
    m_rowsBoxHeight = 0.0;
    return nullptr;
}

int64_t CGradientBase::multiplierFactor(double multiplier, double opacity) {
    // Opacity moves the multiplier towards 1: a multiplier of 1.5 at opacity 0.5 gives 0.25 x
    // 65536 + 65536 = 81920, a factor of 1.25.
    const double f = (multiplier - 1.0) * opacity * 65536.0 + 65536.0;
    // Written as a negated comparison so that a NaN also ends as 0; the upper limit below keeps
    // the cast within int64_t.
    if (!(f > 0.0)) return 0;
    return f < 4.0e12 ? int64_t(f) : int64_t(4.0e12);
}

uint32_t CGradientBase::rowColor(int32_t r, const CLayoutRect& box) const {
    // Callers must have checked that the height is above 0. For a box at 0 with height 100, row 25
    // gives g = 0.5, half top and half centre; row 75 gives g = 1.5, half centre and half bottom.
    const double y = (r - box.y) / box.height;
    const double g = 2.0 * y;
    uint32_t rgb = 0;
    for (int k = 0; k < 3; ++k) {
        const double v = y < 0.5 ? colorTop[k] * (1.0 - g) + colorCenter[k] * g
                                 : colorCenter[k] * (2.0 - g) + colorBottom[k] * (g - 1.0);
        // A box with a fractional top can begin inside a row, which makes y slightly negative
        // there; the clamp keeps such extrapolated channels within a byte.
        rgb = rgb << 8 | uint32_t(std::clamp(roundHalfAway(v), 0, 255));
    }
    return rgb;
}

bool CGradientBase::prepareDraw() {
    const CLayoutRect& box = appliedTotalRect();
    if (!isRgbMode || !(box.height > 0.0) || !area()) return true;
    // The rows the view can paint: its box within its clip, which lies on the window.
    const CLayoutRect& clip = area()->clipRect();
    // Partly covered rows count in full: a box from 10.5 to 30.5 inside the clip takes rows 10 to
    // 30, 21 in all.
    const double top = std::max(std::floor(box.y), std::floor(clip.y));
    const double bottom = std::min(std::ceil(box.y + box.height), std::ceil(clip.y + clip.height));
    // Rows of a window that large are worked out by the tiles themselves.
    if (!(bottom > top) || bottom - top > 65536.0 || std::fabs(top) > 1e9) {
        m_rowColors.clear();
        return true;
    }
    const int32_t first = int32_t(top), count = int32_t(bottom - top);
    // The same rows for the same box need no new work, because the colours change only in init,
    // which empties the store.
    if (first == m_firstRow && size_t(count) == m_rowColors.size() && box.y == m_rowsBoxY &&
        box.height == m_rowsBoxHeight)
        return true;
    m_rowColors.resize(size_t(count));
    for (int32_t i = 0; i < count; ++i) m_rowColors[size_t(i)] = rowColor(first + i, box);
    m_firstRow = first;
    m_rowsBoxY = box.y;
    m_rowsBoxHeight = box.height;
    return true;
}

void CGradientBase::draw(CSectorMap::CTile* tile) {
    const double a = effectiveDrawOpacity();
    if (a == 0.0 || !tile->target) return;
    CRasterRect clip = tile->paintRect;
    // Width and height are worked out before x and y are raised to 0, since they need the original
    // edges: x -5 with width 20 leaves 15 pixels from 0.
    clip.width = std::min(clip.x + clip.width, tile->target->width) - std::max(clip.x, 0);
    clip.height = std::min(clip.y + clip.height, tile->target->height) - std::max(clip.y, 0);
    clip.x = std::max(clip.x, 0);
    clip.y = std::max(clip.y, 0);
    const CLayoutRect& box = appliedTotalRect();
    if (clip.width <= 0 || clip.height <= 0 || !(box.height > 0.0)) return;
    const CShadeKernels& kernels = shadeKernels();
    const bool kept = box.y == m_rowsBoxY && box.height == m_rowsBoxHeight;
    for (int32_t r = clip.y; r < clip.y + clip.height; ++r) {
        if (isRgbMode) {
            // Tile row to window row to index in the store; 64 bits keep the sum from overflowing.
            const int64_t i = int64_t(r) + tile->windowRect.y - m_firstRow;
            const uint32_t rgb = kept && i >= 0 && i < int64_t(m_rowColors.size())
                                     ? m_rowColors[size_t(i)]
                                     : rowColor(r + tile->windowRect.y, box);
            // A stored row: (red, green, blue, 255).
            tile->target->drawHLine(clip.x, clip.x + clip.width - 1, r, int32_t(rgb >> 16),
                                    int32_t((rgb >> 8) & 0xFF), int32_t(rgb & 0xFF),
                                    CLinearBitmap::kStoreAlpha);
        } else {
            const double y = (r + tile->windowRect.y - box.y) / box.height;
            const double g = 2.0 * y;
            const double m = y < 0.5 ? multTop + g * (multCenter - multTop)
                                     : multCenter * (2.0 - g) + multBottom * (g - 1.0);
            const int64_t factor = multiplierFactor(m, a);
            // A factor of 65536 is exactly 1 and would change no pixel, so the row is skipped.
            if (factor != 65536) kernels.scaleRow(tile->target->pixelAt(clip.x, r), clip.width, factor);
        }
    }
}

} // namespace kel
