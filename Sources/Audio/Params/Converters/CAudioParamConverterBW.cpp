/*
 * Converts bandwidths on a square curve: position to value squares the position, and the reverse
 * takes the root. Typed and defined numbers differ only in limiting and in their fallback.
 */
#include "Audio/Params/Converters/CAudioParamConverterBW.h"

#include "Audio/Params/CAudioParamInfo.h"

#include <cmath>

namespace kel {

double CAudioParamConverterBW::textToValue(const CAudioParamInfo& info, int32_t component,
                                           const CString& text, bool* ok) const {
    double n = 0.0;
    return readNumber(text, ok, n) ? limit(info, component, n) : info.minValues[component];
}

double CAudioParamConverterBW::parseText(const CAudioParamInfo&, int32_t, const CString& text,
                                         bool* ok) const {
    double n = 0.0;
    return readNumber(text, ok, n) ? n : 0.001;
}

CString CAudioParamConverterBW::valueToText(const CAudioParamInfo&, int32_t, const CAudioParamData*,
                                            int32_t mode, double value) const {
    return fixText(value, mode == kModePrecise ? 3 : 2);
}

double CAudioParamConverterBW::normalizedToValue(const CAudioParamInfo& info, int32_t component,
                                                 double x) const {
    const auto [lo, hi] = rangeOf(info, component);
    // With a range of 0.1 to 4.1, position 0.5 gives 0.1 + 4 * 0.25 = 1.1.
    return lo + (hi - lo) * x * x;
}

double CAudioParamConverterBW::valueToNormalized(const CAudioParamInfo& info, int32_t component,
                                                 double value) const {
    const auto [lo, hi] = rangeOf(info, component);
    // The absolute value keeps the root from turning into NaN when value lies just outside lo. It
    // also mirrors values beyond lo, so limit first where that matters, as displayToNormalized
    // does.
    return std::sqrt(std::fabs((value - lo) / (hi - lo)));
}

} // namespace kel
