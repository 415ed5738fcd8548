/*
 * Supplies what the converter kinds share: a linear mapping between a component's value and its
 * normalised position, limiting to the range, and rounding into integers and fixed-point text. The
 * display mappings go through the virtual value mappings, so a kind that replaces the curve gets
 * matching display conversions without further code. Label and discreteness are set in initChilds;
 * the conversions read the range from the caller's info and change nothing in the object.
 */
#include "Audio/Params/Converters/CAudioParamConverter.h"

#include "Audio/Params/CAudioParamInfo.h"

#include <cmath>
#include <limits>

#define KEL_SOURCE "Audio/Converters/CAudioParamConverter.cpp"

namespace kel {

namespace {

// 10^0 .. 10^19; the converters use at most 10 decimals.
constexpr double kPowersOfTen[20] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,
                                     1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19};

} // namespace

// The upper bound of 10 matches the clamp in fixText, so an accepted count is never lowered there.
CError* CAudioParamConverter::readDecimals(int32_t minimum, const char* message, CErrorLoc where,
                                           int32_t& out) {
    const int32_t decimals = getAttrInt("decimals");
    if (decimals < minimum || decimals > 10)
        return chainError(nullptr, where, getFullName(), message, getAttrString("decimals"));
    out = decimals;
    return nullptr;
}

CError* CAudioParamConverter::initChilds() {
    KEL_TRY_IN(CObject::initChilds(), getFullName());
    m_label = getAttrString("label");
    m_isDiscrete = getAttrBool("is-discrete");
    return nullptr;
}

double CAudioParamConverter::normalizedToValue(const CAudioParamInfo& info, int32_t component,
                                               double x) const {
    const auto [lo, hi] = rangeOf(info, component);
    return lo + x * (hi - lo);
}

double CAudioParamConverter::valueToNormalized(const CAudioParamInfo& info, int32_t component,
                                               double value) const {
    const auto [lo, hi] = rangeOf(info, component);
    return (value - lo) / (hi - lo);
}

double CAudioParamConverter::normalizedToDisplay(const CAudioParamInfo& info, int32_t component,
                                                 double x) const {
    return normalizedToValue(info, component, x);
}

double CAudioParamConverter::displayToNormalized(const CAudioParamInfo& info, int32_t component,
                                                 double display) const {
    // Limiting first keeps the linear result within 0 to 1 and replaces a NaN before it reaches
    // the division.
    return valueToNormalized(info, component, limit(info, component, display));
}

CAudioParamConverter::CRange CAudioParamConverter::rangeOf(const CAudioParamInfo& info, int32_t component) {
    return CRange{info.minValues[component], info.maxValues[component]};
}

bool CAudioParamConverter::readSwitchName(const CAudioParamInfo& info, int32_t component, const CString& text,
                                          bool* ok, double& value) {
    double switchValue = 0.0;
    if (!info.findSwitchValue(text, switchValue)) return false;
    setOk(ok, true);
    value = limit(info, component, switchValue);
    return true;
}

double CAudioParamConverter::limit(const CAudioParamInfo& info, int32_t component, double v) {
    const auto [lo, hi] = rangeOf(info, component);
    if (std::isnan(v)) {
        // A NaN compares false with both ends and would pass straight into the storage, the
        // host and the filters; the parameter's own default is the value it stands for.
        const CAudioParamStorage& defaults = info.defaultValues;
        // A component without a default, or with an infinite or NaN one, falls through to lo.
        if (component < defaults.defaultCount() && component < defaults.elementSize() &&
            std::isfinite(defaults.defaultValues()[component]))
            return defaults.defaultValues()[component];
        return lo;
    }
    // In an upside-down range hi is the lower bound: with lo 10 and hi -10, 15 gives 10 and -15
    // gives -10.
    if (lo > hi) {
        if (v < hi) return hi;
        if (v > lo) return lo;
        return v;
    }
    if (v < lo) return lo;
    if (v > hi) return hi;
    return v;
}

// The mirrored branch takes -2.5 to -floor(3.0) = -3, where floor(x + 0.5) would give -2. NaN
// stays NaN, which the integer versions test for before they cast.
double CAudioParamConverter::roundHalfAway(double x) {
    return x >= 0 ? std::floor(x + 0.5) : -std::floor(0.5 - x);
}

int64_t CAudioParamConverter::roundToInt64(double x) {
    const double r = roundHalfAway(x);
    if (std::isnan(r)) return 0;
    // 2^63 is exact as a double; anything at or beyond it saturates instead of overflowing.
    if (r >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
    // -2^63 itself fits the type, so only values below it saturate.
    if (r < -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
    return int64_t(r);
}

int32_t CAudioParamConverter::roundToInt32(double x) {
    const double r = roundHalfAway(x);
    if (std::isnan(r)) return 0;
    // Both int32 limits are exact as doubles and r is already whole, so strict comparisons are
    // enough to keep the cast in range.
    if (r > 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (r < -2147483648.0) return std::numeric_limits<int32_t>::min();
    return int32_t(r);
}

CString CAudioParamConverter::intText(double x) {
    return CString::fromInt64(roundToInt64(x));
}

CString CAudioParamConverter::fixText(double x, int32_t decimals) {
    if (decimals < 1) decimals = 1;
    if (decimals > 10) decimals = 10;
    // With 2 decimals, 1.5 is scaled to 150 and read back as 1.50. Very large products saturate in
    // roundToInt64.
    return CString::fromFixedPoint(roundToInt64(x * kPowersOfTen[decimals]), decimals);
}

double CAudioParamConverter::parseNumber(const CString& text, bool* ok) {
    return parseReal(text, ok);
}

} // namespace kel
