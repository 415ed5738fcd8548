#include "UI/Controls/CGradientBase.h"

#include "Core/Base/CError.h"
#include "Other/CColor.h"
#include "Other/CLinearBitmap.h"
#include "Other/RasterShade.h"

#include <algorithm>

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
    return nullptr;
}

int64_t CGradientBase::multiplierFactor(double multiplier, double opacity) {
    const double f = (multiplier - 1.0) * opacity * 65536.0 + 65536.0;
    if (!(f > 0.0)) return 0;
    return f < 4.0e12 ? int64_t(f) : int64_t(4.0e12);
}

void CGradientBase::draw(CSectorMap::CTile* tile) {
    const double a = effectiveDrawOpacity();
    if (a == 0.0 || !tile->target) return;
    CRasterRect clip = tile->paintRect;
    clip.width = std::min(clip.x + clip.width, tile->target->width) - std::max(clip.x, 0);
    clip.height = std::min(clip.y + clip.height, tile->target->height) - std::max(clip.y, 0);
    clip.x = std::max(clip.x, 0);
    clip.y = std::max(clip.y, 0);
    const CLayoutRect& box = appliedTotalRect();
    if (clip.width <= 0 || clip.height <= 0 || !(box.height > 0.0)) return;
    const CShadeKernels& kernels = shadeKernels();
    for (int32_t r = clip.y; r < clip.y + clip.height; ++r) {
        const double y = (r + tile->windowRect.y - box.y) / box.height;
        const double g = 2.0 * y;
        if (isRgbMode) {
            uint8_t rgb[3];
            for (int k = 0; k < 3; ++k) {
                const double v = y < 0.5 ? colorTop[k] * (1.0 - g) + colorCenter[k] * g
                                         : colorCenter[k] * (2.0 - g) + colorBottom[k] * (g - 1.0);
                rgb[k] = uint8_t(std::clamp(roundHalfAway(v), 0, 255));
            }
            // A stored row: (red, green, blue, 255).
            tile->target->drawHLine(clip.x, clip.x + clip.width - 1, r, rgb[0], rgb[1], rgb[2],
                                    CLinearBitmap::kStoreAlpha);
        } else {
            const double m = y < 0.5 ? multTop + g * (multCenter - multTop)
                                     : multCenter * (2.0 - g) + multBottom * (g - 1.0);
            const int64_t factor = multiplierFactor(m, a);
            if (factor != 65536) kernels.scaleRow(tile->target->pixelAt(clip.x, r), clip.width, factor);
        }
    }
}

} // namespace kel
