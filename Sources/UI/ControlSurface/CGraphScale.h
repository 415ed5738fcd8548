// The value-to-position rule the graph views share with the response graph: a range's value as a
// fraction of its axis, and a position rounded to a whole pixel as the views place their lines.
// Main thread, as the views that use them.
#pragma once

#include "UI/Binding/CMinMax.h"

#include <cmath>

namespace kel {

// Equal within the relative tolerance of a double. [any thread]
inline bool graphSameValue(double a, double b) {
    return std::fabs(a - b) <= std::fabs(a) * 2.2204461e-16 + 2.2204461e-16;
}

// The fraction of the axis at value v: logarithmic ln(v / min) / ln(max / min) (0 unless both
// ends are above 0), linear (v - min) / (max - min) (0 for equal ends); then, for a power other
// than 1, 0 below 0 and fraction^power above. A range without a power (0, or not finite) counts as
// linear, as the rulers read it, so an unset power does not put every line on the maximum. Never
// NaN or infinite. [any thread]
inline double graphFraction(const CMinMax& range, double v) {
    const double lo = range.minValue, hi = range.maxValue;
    double x = 0.0;
    if (range.isLog) {
        if (lo > 0.0 && hi > 0.0 && v > 0.0) x = std::log(v / lo) / std::log(hi / lo);
    } else if (!graphSameValue(hi, lo)) {
        x = (v - lo) / (hi - lo);
    }
    if (!std::isfinite(x)) return 0.0;
    const double p = range.scalePower;
    if (!(p > 0.0) || !std::isfinite(p) || graphSameValue(p, 1.0)) return x;
    return x < 0.0 ? 0.0 : std::pow(x, p);
}

// A position rounded to 1/128 of a pixel, then to a whole pixel, half away from zero in both steps,
// so that positions a rounding error beside a half pixel still land on one side. [any thread]
inline double graphWholePixel(double p) {
    return std::round(std::round(p * 128.0) / 128.0);
}

} // namespace kel
