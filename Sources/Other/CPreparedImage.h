// An image layer prepared for one blit: the layer, the colour ramp and the final opacity as an
// integer alpha, worked out once so that drawing only walks runs. The window's shared data takes
// records from its pool and sets them up before a paint's render stage; render workers then only
// read them (CLinearBitmap::drawPreparedImage).
#pragma once

#include <cstdint>

namespace kel {

class CColor;
class CImageLayer;

struct CPreparedImage {
    // Fills the record for drawing an encoded layer with a colour (whose ramp colours one- and
    // two-byte layers; may be null for four-byte ones) at an opacity, multiplied by the colour's
    // opacity unless ignoreColorOpacity. Below 0.005, or for an empty layer, alpha is 0 and the
    // record draws nothing. Opacities above 1 are not clamped. [any thread, not audio]
    void setup(const CImageLayer* layer, const CColor* color, bool ignoreColorOpacity, double opacity);

    int32_t width = 0;
    int32_t height = 0;
    int32_t offsetX = 0;
    int32_t offsetY = 0;
    const uint8_t* ramp = nullptr; // 256 entries of red, green, blue, 255
    const CImageLayer* layer = nullptr;
    int32_t format = 0;
    int32_t alpha = 0; // 0..32768; 0 draws nothing
    double pendingOpacity = 0;
    const CColor* pendingColor = nullptr;
    bool pendingIgnoreColorOpacity = false;
    bool translucent = false; // alpha < 32640
    CPreparedImage* next = nullptr;
};

} // namespace kel
