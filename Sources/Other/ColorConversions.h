// Colour conversions of the controls: RGB to HSV, luminance normalisation and the colourising of
// band colours by a palette swatch (only the input's hue survives, turned by the swatch's hue;
// saturation, value and opacity come from the swatch). Colours are three doubles on 0..1.
// Main thread (the controls draw and prepare there).
#pragma once

#include "Other/CColor.h"

#include <cstdint>

namespace kel {

// The cached result of colorizeColor for one coloured item (a band); recomputed only when the
// input, the swatch, the swatch's version or the flag changed.
struct CColorizedColor {
    CColor color;                             // linear ramp of the result, with the result's opacity
    const CColor* swatch = nullptr;           // swatch of the last computation
    int32_t swatchVersion = -1;               // its version then; 0 without swatch
    bool normalize = false;                   // flag of the last computation
    double lastInput[3] = {-1.0, -1.0, -1.0}; // input of the last computation, before normalising
};

// Hue (0 red, 1/3 green, 2/3 blue), saturation and value. [any thread]
void rgbToHsv(const double rgb[3], double hsv[3]);
// Divides the colour by its luminance (0.299, 0.587, 0.114 weights in gamma 2.2) and clamps each
// channel to 0..1. Black (luminance 0) stays black. [any thread]
void normalizeLuminance(double rgb[3]);
// Updates the record for the input colour and swatch (may be null: the colour itself at opacity
// 1). [main thread]
void colorizeColor(CColorizedColor& record, const double input[3], const CColor* swatch, bool normalize);

} // namespace kel
