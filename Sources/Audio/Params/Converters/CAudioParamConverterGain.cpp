/*
 * Keeps gains as linear amplitude factors while text and display values are in decibels. Parsing
 * goes through exp(dB / kDecibelFactor) and showing through kDecibelFactor * ln(factor), so the
 * two undo each other. Positions are mapped by the logarithmic base, which works on the linear
 * factor, and the display methods wrap that mapping with the same conversion. init must run first,
 * since it reads the scale settings and the decimals.
 */
#include "Audio/Params/Converters/CAudioParamConverterGain.h"

#include "Audio/Params/CAudioParamInfo.h"

#include <cmath>

#define KEL_SOURCE "Audio/Converters/CAudioParamConverterGain.cpp"

namespace kel {

namespace {

constexpr const char* kAudioParamConverterGainInvalidDecimals =
    "@kelstr_CAudioParamConverterGain_init_InvalidDecimals Invalid 'decimals' attribute value %1 specified.";

} // namespace

CError* CAudioParamConverterGain::init() {
    KEL_TRY_IN(CAudioParamConverterLog::init(), getFullName());
    return readDecimals(0, kAudioParamConverterGainInvalidDecimals, KEL_LOC(KEL_SOURCE, __LINE__),
                        m_decimals);
}

double CAudioParamConverterGain::textToValue(const CAudioParamInfo& info, int32_t component,
                                             const CString& text, bool* ok) const {
    double n = 0.0;
    // The range is in linear factors, so the limit comes after the conversion: -6 dB becomes
    // exp(-6 / 8.6859), about 0.501, and that is what is limited.
    return readNumber(text, ok, n) ? limit(info, component, std::exp(n / kDecibelFactor))
                                   : info.minValues[component];
}

double CAudioParamConverterGain::parseText(const CAudioParamInfo&, int32_t, const CString& text,
                                           bool* ok) const {
    double n = 0.0;
    return readNumber(text, ok, n) ? std::exp(n / kDecibelFactor) : 1.0;
}

CString CAudioParamConverterGain::valueToText(const CAudioParamInfo&, int32_t, const CAudioParamData*,
                                              int32_t mode, double value) const {
    const double a = kDecibelFactor * std::log(value);
    if (mode == kModeShort) {
        const double magnitude = std::fabs(a);
        // Both bounds test the rounded magnitude: 9.96 rounds to 100 tenths and is shown as a
        // whole number, and 0.004 rounds to 0 hundredths, which avoids a "0.0" with a sign or a
        // useless decimal.
        if (roundHalfAway(magnitude * 10) < 100 && roundHalfAway(magnitude * 100) > 0) return fixText(a, 1);
        return intText(a);
    }
    if (mode == kModePrecise) return fixText(a, 2);
    return m_decimals == 0 ? intText(a) : fixText(a, m_decimals);
}

double CAudioParamConverterGain::normalizedToDisplay(const CAudioParamInfo& info, int32_t component,
                                                     double x) const {
    return kDecibelFactor * std::log(normalizedToValue(info, component, x));
}

double CAudioParamConverterGain::displayToNormalized(const CAudioParamInfo& info, int32_t component,
                                                     double display) const {
    // Limiting first keeps a level outside the range from giving a position outside 0 to 1.
    return valueToNormalized(info, component, limit(info, component, std::exp(display / kDecibelFactor)));
}

} // namespace kel
