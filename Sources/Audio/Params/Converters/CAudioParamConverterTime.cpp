/*
 * Converts times between the stored unit and a shown unit, where stored = shown * scale. Parsing
 * multiplies by the scale and showing divides by it. Positions follow one of three curves chosen
 * by the flags from init: logarithmic, linear or quadratic. The scale is a divisor in the text and
 * display methods, so init must have succeeded before they are used.
 */
#include "Audio/Params/Converters/CAudioParamConverterTime.h"

#include "Audio/Params/CAudioParamInfo.h"

#include <cmath>

#define KEL_SOURCE "Audio/Converters/CAudioParamConverterTime.cpp"

namespace kel {

namespace {

constexpr const char* kInvalidScale =
    "@kelstr_CAudioParamConverterTime_init_InvalidScale Invalid scale %1 specified.";

} // namespace

CError* CAudioParamConverterTime::init() {
    KEL_TRY_IN(CAudioParamConverter::init(), getFullName());
    m_isLog = getAttrBool("is-log");
    bool ok = false;
    double scale = parseNumber(getAttrString("scale"), &ok);
    if (!ok) scale = 0.0;
    m_isExact = getAttrBool("is-exact");
    // Kept as a number because valueToText adds it to its count of decimals.
    m_isPrecise = getAttrBool("is-precise") ? 1 : 0;
    // A missing or unreadable scale became 0 above and fails here with zero and negative ones;
    // written as a negation, the test also catches NaN.
    if (!(scale > 0.0))
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), getFullName(), kInvalidScale,
                          fixText(scale, 4));
    m_scale = scale;
    return nullptr;
}

double CAudioParamConverterTime::textToValue(const CAudioParamInfo& info, int32_t component,
                                             const CString& text, bool* ok) const {
    double n = 0.0;
    // The range is in the stored unit, so the scaling comes before the limit.
    return readNumber(text, ok, n) ? limit(info, component, n * m_scale) : info.minValues[component];
}

double CAudioParamConverterTime::parseText(const CAudioParamInfo&, int32_t, const CString& text,
                                           bool* ok) const {
    double n = 0.0;
    return readNumber(text, ok, n) ? n * m_scale : 0.0;
}

CString CAudioParamConverterTime::valueToText(const CAudioParamInfo&, int32_t, const CAudioParamData*,
                                              int32_t mode, double value) const {
    const double c = value / m_scale;
    // The rounded magnitude picks the precision, so negative times are formatted like positive
    // ones.
    const int64_t n = roundToInt64(std::fabs(c));
    const int32_t p = m_isPrecise;
    if (mode == kModeShort) {
        // Magnitudes below 0.05 would print as "0.0", so they go to the whole-number format.
        if (roundHalfAway(std::fabs(c) * 10) == 0) return intText(c);
        if (n <= 9) return fixText(c, 1);
        if (n >= 1000) {
            const double y = c / 1000.0;
            // Long times are shown in thousands, marked with "*": 1500 gives "1.5*" and 12000
            // gives "12*".
            return CString::concat(n < 10000 ? fixText(y, 1) : intText(y), "*");
        }
        return intText(c);
    }
    // Decimals shrink as the number grows: without the precise flag 5 shows as "5.00", 50 as
    // "50.0" and 500 as "500". The precise flag adds one decimal to these, and the exact flag
    // keeps the finest step at any size.
    if (m_isExact || n <= 9) return fixText(c, p + 2);
    if (n >= 100) return p == 0 ? intText(c) : fixText(c, p);
    return fixText(c, p + 1);
}

double CAudioParamConverterTime::normalizedToValue(const CAudioParamInfo& info, int32_t component,
                                                   double x) const {
    const auto [lo, hi] = rangeOf(info, component);
    // The logarithmic flag wins over the exact one, and it needs a range above 0.
    // valueToNormalized tests the flags in the same order, which keeps the two inverse.
    if (m_isLog) return lo * std::pow(hi / lo, x);
    if (m_isExact) return lo + x * (hi - lo);
    // The square gives short times more of the travel: in a range of 0 to 100, x = 0.5 gives 25.
    return lo + (hi - lo) * x * x;
}

double CAudioParamConverterTime::valueToNormalized(const CAudioParamInfo& info, int32_t component,
                                                   double value) const {
    const auto [lo, hi] = rangeOf(info, component);
    if (m_isLog) return std::log(value / lo) / std::log(hi / lo);
    if (m_isExact) return (value - lo) / (hi - lo);
    // Undoes the square: 25 in a range of 0 to 100 gives 0.5. The absolute value keeps a value
    // slightly below the minimum from producing NaN.
    return std::sqrt(std::fabs((value - lo) / (hi - lo)));
}

double CAudioParamConverterTime::normalizedToDisplay(const CAudioParamInfo& info, int32_t component,
                                                     double x) const {
    return normalizedToValue(info, component, x) / m_scale;
}

double CAudioParamConverterTime::displayToNormalized(const CAudioParamInfo& info, int32_t component,
                                                     double display) const {
    // Back to the stored unit first, then limited, so that the curve gets a value within the
    // range.
    return valueToNormalized(info, component, limit(info, component, display * m_scale));
}

} // namespace kel
