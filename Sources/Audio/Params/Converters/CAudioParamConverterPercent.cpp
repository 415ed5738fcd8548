/*
 * Keeps fractions as values and uses percent for text and display, with a factor of 100 between
 * them. Switch names are handled before any scaling, in both directions. The position methods add
 * the factor around the mapping inherited from the base.
 */
#include "Audio/Params/Converters/CAudioParamConverterPercent.h"

#include "Audio/Params/CAudioParamInfo.h"

namespace kel {

double CAudioParamConverterPercent::textToValue(const CAudioParamInfo& info, int32_t component,
                                                const CString& text, bool* ok) const {
    double n = 0.0;
    // A switch value is returned as it is, neither multiplied by 0.01 nor limited, so it may lie
    // outside the range.
    if (readSwitchName(info, component, text, ok, n)) return n;
    return readNumber(text, ok, n) ? limit(info, component, n * 0.01) : info.minValues[component];
}

double CAudioParamConverterPercent::parseText(const CAudioParamInfo& info, int32_t component,
                                              const CString& text, bool* ok) const {
    double n = 0.0;
    if (readSwitchName(info, component, text, ok, n)) return n;
    return readNumber(text, ok, n) ? n * 0.01 : 0.0;
}

CString CAudioParamConverterPercent::valueToText(const CAudioParamInfo& info, int32_t, const CAudioParamData*,
                                                 int32_t mode, double value) const {
    CString name;
    // The lookup takes the stored fraction, so it must come before the scaling to percent.
    if (info.findSwitchName(name, value)) return name;
    const double p = 100.0 * value;
    return mode == kModeShort ? intText(p) : fixText(p, 1);
}

double CAudioParamConverterPercent::normalizedToDisplay(const CAudioParamInfo& info, int32_t component,
                                                        double x) const {
    return 100.0 * normalizedToValue(info, component, x);
}

double CAudioParamConverterPercent::displayToNormalized(const CAudioParamInfo& info, int32_t component,
                                                        double display) const {
    // The range is in fractions, so the percentage is scaled before it is limited: with a maximum
    // of 1.0, 150 becomes 1.5 and then 1.0.
    return valueToNormalized(info, component, limit(info, component, display * 0.01));
}

} // namespace kel
