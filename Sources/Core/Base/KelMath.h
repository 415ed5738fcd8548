// Small numeric helpers the whole framework shares: comparing doubles within their rounding,
// clamping, and rounding halves away from zero, as every value, coordinate and count here rounds.
#pragma once

#include <cmath>
#include <cstdint>

namespace kel {

// The rounding of one double operation, relative to the operands' size.
constexpr double kDoubleEpsilon = 2.2204461e-16;

// Two doubles differ by more than their rounding: a change worth acting on. [any thread]
inline bool doublesDiffer(double a, double b) {
    return std::fabs(a - b) > (std::fabs(a) + std::fabs(b)) * kDoubleEpsilon;
}

// x within [0, 1]; a value that is not a number passes through. [any thread]
inline double clamp01(double x) {
    return x < 0.0 ? 0.0 : (x > 1.0 ? 1.0 : x);
}

// The nearest whole number, halves away from zero, as a double; infinities and a value that is
// not a number pass through. [any thread]
inline double roundAway(double x) {
    return x < 0 ? -std::floor(-x + 0.5) : std::floor(x + 0.5);
}

// Rounds half away from zero, the rounding of every double-to-integer conversion of the
// drawing code. Values beyond the int32 range saturate and a value that is not a number gives 0,
// so an opacity or coordinate from a caller's mistake cannot make the conversion undefined.
// [any thread]
inline int32_t roundHalfAway(double x) {
    if (x >= 0) return x < 2147483647.0 ? static_cast<int32_t>(x + 0.5) : 2147483647;
    if (x < 0) return x > -2147483648.0 ? -static_cast<int32_t>(0.5 - x) : -2147483647 - 1;
    return 0;
}

// The same for int64 results, saturating at the int64 limits. [any thread]
inline int64_t roundHalfAway64(double x) {
    if (x >= 0) return x < 9223372036854775807.0 ? static_cast<int64_t>(std::floor(x + 0.5)) : INT64_MAX;
    if (x < 0) return x > -9223372036854775808.0 ? -static_cast<int64_t>(std::floor(0.5 - x)) : INT64_MIN;
    return 0;
}

} // namespace kel
