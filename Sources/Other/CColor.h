// A drawing colour: a ramp of 256 shades of one colour (entry 255 the full colour, lower entries
// darker shades of the same hue) plus an opacity. Fills and lines pick an entry by brightness
// index, so a view draws a darker shade without a second colour. Built and read on the main
// thread (palette and colour edits); render workers only read `ramp` and `opacity`.
#pragma once

#include "Core/Base/KelMath.h"

#include <cstdint>

namespace kel {

class CError;
class CInputStream;
class COutputStream;

class CColor {
public:
    static constexpr int32_t kEntries = 256;
    static constexpr int32_t kRampBytes = 1024;
    // Opacity double followed by the red, green and blue planes.
    static constexpr int32_t kStoredBytes = 8 + 3 * 256;

    // Opacity 1, no ramp, version 0. [any thread, not audio]
    CColor() = default;
    // The copy gets its own ramp block holding the same entries. [any thread, not audio]
    CColor(const CColor& other);
    CColor& operator=(const CColor& other); // [any thread, not audio]
    // Returns the ramp block to the pool. [any thread, not audio]
    ~CColor();

    // Fills all 256 entries through CIE L*a*b*: only the lightness moves along the ramp, scaled
    // by (max(i, 8)/255)^((2 - 2*gamma)^2), so gamma 0.5 is linear in lightness and gamma 1
    // makes every entry the base colour. The lightness offset is added to the base lightness;
    // channels past full scale give 255. Sets `opacity`; `version` + 1. [main thread]
    void buildLabRamp(int32_t red, int32_t green, int32_t blue, double gamma, double opacity,
                      double lightnessOffset);
    // Entry i = i/255 of each channel, rounded; `opacity` = 1; `version` + 1. [main thread]
    void buildLinearRamp(int32_t red, int32_t green, int32_t blue);
    // The tint of a pointer drawn in the base colour (red, green, blue in 0..1): entry a is the
    // base scaled by a/255, its saturation raised by up to 65 % in the dark part and its value by
    // up to 35 % from entry 193 to 242, so the dark part is deeply coloured and the brightest part
    // lighter and whiter. `opacity` = 1; `version` + 1. [main thread]
    void buildTintRamp(double red, double green, double blue);

    // Reads the 776-byte stored form. A failed plane read leaves the ramp as it was but
    // `opacity` already replaced. [main thread]
    CError* read(CInputStream& stream);
    // Writes the stored form. A colour without a ramp writes 256 white entries: that is what it
    // draws, so reading it back draws the same. [main thread]
    CError* write(COutputStream& stream) const;

    // Entry i as bytes red, green, blue, 255 in memory order (the pixel order of the bitmaps);
    // white when there is no ramp or i is outside 0..255. [any thread]
    uint32_t entryOrWhite(int32_t index) const;

    // sRGB (0..255 per channel, D65) to L*, a*, b*. [any thread]
    static void rgbToLab(double r, double g, double b, double& L, double& A, double& B);
    // L*, a*, b* to sRGB on the 0..255 scale, not clamped. [any thread]
    static void labToRgb(double L, double A, double B, double& r, double& g, double& b);

    double opacity = 1.0;
    uint8_t* ramp = nullptr; // 1,024 bytes from the pool, owned; null until built or read
    int32_t version = 0;

private:
    uint8_t* ensureRamp();
};

// Red, green and blue (0..1) of a hue at full saturation and value; the hue is clamped to 0..1
// and hue 1 is red like hue 0. [any thread]
void hueToRGB(double hue, double& r, double& g, double& b);

} // namespace kel
