// The range of the stored editor scale "ui-scale". A factor outside it (0 from a text that was
// no number, a negative, an infinite or a wild one) would give windows of no size and divisions
// by the scale: the selector refuses to store one, and every reader takes such a stored factor
// as 1.0.
#pragma once

#include <cmath>

namespace kel {

constexpr double kMinUIScaleSetting = 0.5;
constexpr double kMaxUIScaleSetting = 4.0;

// Whether factor may be stored and applied as the editor scale. [any thread]
inline bool isAcceptedUIScale(double factor) {
    return std::isfinite(factor) && factor >= kMinUIScaleSetting && factor <= kMaxUIScaleSetting;
}

} // namespace kel
