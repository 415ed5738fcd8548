// Colour ramps as the palette tests compare them: one built independently from its build values,
// and equality of two ramps byte for byte with their opacity.
#pragma once

#include "Other/CColor.h"

#include <cstring>

namespace colortest {

inline kel::CColor labRamp(int r, int g, int b, double gamma, double opacity, double offset) {
    kel::CColor c;
    c.buildLabRamp(r, g, b, gamma, opacity, offset);
    return c;
}

inline bool sameRamp(const kel::CColor* a, const kel::CColor& b) {
    return a && a->ramp && b.ramp && a->opacity == b.opacity &&
           std::memcmp(a->ramp, b.ramp, kel::CColor::kRampBytes) == 0;
}

} // namespace colortest
