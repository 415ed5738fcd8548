/*
 * Maps positions to values evenly over the logarithm, as one curve or as two pieces that meet at
 * the value 1.0. init reads the power and the threshold, and the two mapping methods then only
 * read them. Both methods choose their branch from the threshold in the same way, so a change to
 * one formula needs the matching change in the other.
 */
#include "Audio/Params/Converters/CAudioParamConverterLog.h"

#include "Audio/Params/CAudioParamInfo.h"

#include <cmath>

#define KEL_SOURCE "Audio/Converters/CAudioParamConverterLog.cpp"

namespace kel {

namespace {

constexpr const char* kInvalidScalePower = "@kelstr_CAudioParamConverterLog_init_InvalidScalePower Invalid "
                                           "'scale-power' attribute value %1 specified.";
constexpr const char* kInvalidScaleThreshold = "@kelstr_CAudioParamConverterLog_init_InvalidScaleThreshold "
                                               "Invalid 'scale-threshold' attribute value %1 specified.";

// A power this close to 1 is 1: the power step is skipped, so the common case is exact.
bool isUnitPower(double p) {
    // The tolerance grows with the power; near 1 it is about 4.4e-16, so only rounding noise
    // counts as equal.
    return std::fabs(p - 1.0) <= (std::fabs(p) + 1.0) * 2.2204461e-16;
}

} // namespace

CError* CAudioParamConverterLog::init() {
    KEL_TRY_IN(CObject::init(), getFullName());

    const CString& powerText = getAttrString("scale-power");
    bool ok = false;
    double power = parseNumber(powerText, &ok);
    if (!ok) power = 1.0;
    // The power is used as an exponent and as the divisor in 1 / p, so zero and negative values
    // are refused before the member is set.
    if (power <= 0.0)
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), getFullName(), kInvalidScalePower,
                          powerText);
    m_scalePower = power;

    const CString& thresholdText = getAttrString("scale-threshold");
    double threshold = parseNumber(thresholdText, &ok);
    // Any threshold at or below 0 selects the single curve, so -1 stands for no split.
    if (!ok) threshold = -1.0;
    if (threshold > 1.0)
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), getFullName(), kInvalidScaleThreshold,
                          thresholdText);
    m_scaleThreshold = threshold;
    return nullptr;
}

double CAudioParamConverterLog::normalizedToValue(const CAudioParamInfo& info, int32_t component,
                                                  double x) const {
    const auto [lo, hi] = rangeOf(info, component);
    const double p = m_scalePower;
    const double t = m_scaleThreshold;
    if (t <= 0.0) {
        const double u = isUnitPower(p) ? x : std::pow(x, 1.0 / p);
        // Interpolates between ln(min) and ln(max): with 20 to 20000, power 1 and x = 0.5 this is
        // exp(ln(1000) * 0.5 + ln(20)), about 632.5.
        return std::exp(std::log(hi / lo) * u + std::log(lo));
    }
    if (x >= t) {
        // With the threshold at 1 the upper piece has no width: (x - t) / (1 - t) would be 0/0.
        if (t >= 1.0) return hi;
        // At x = t the exponent is 0 and the result 1. With t = 0.75 and max = 4, x = 0.875 gives
        // 4^0.5 = 2.
        return std::pow(hi, (x - t) / (1.0 - t));
    }
    const double u = isUnitPower(p) ? x / t : std::pow(x / t, 1.0 / p);
    // With min = 0.01 and t = 0.75, x = 0.375 gives u = 0.5 and 0.01 * 100^0.5 = 0.1. As x nears t
    // the result nears 1, where the upper piece takes over.
    return lo * std::pow(1.0 / lo, u);
}

double CAudioParamConverterLog::valueToNormalized(const CAudioParamInfo& info, int32_t component,
                                                  double value) const {
    const auto [lo, hi] = rangeOf(info, component);
    const double p = m_scalePower;
    const double t = m_scaleThreshold;
    if (t <= 0.0) {
        const double u = std::log(value / lo) / std::log(hi / lo);
        // The forward mapping raises to 1 / p, so raising to p undoes it.
        return isUnitPower(p) ? u : std::pow(u, p);
    }
    // The value 1.0 belongs to the upper piece, just as position t does in normalizedToValue.
    if (value >= 1.0) {
        if (t >= 1.0) return 1.0;
        return (1.0 - t) * std::log(value) / std::log(hi) + t;
    }
    const double u = std::log(value / lo) / std::log(1.0 / lo);
    // Undoes the lower piece: 0.1 with min = 0.01 gives u = 0.5, and 0.75 * 0.5 is position 0.375.
    return t * (isUnitPower(p) ? u : std::pow(u, p));
}

} // namespace kel
