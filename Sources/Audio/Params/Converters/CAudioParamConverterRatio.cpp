/*
 * Reads, shows and positions ratios such as "1:4" and "4:1", stored as the second side divided by
 * the first. Both parsers share readRatio and differ in the limit and in the value given on
 * failure. valueToText puts the 1 on the side that leaves the other number at 1 or more. Positions
 * are spread over the arctangent, which gives ratios far above 1 a finite share of the travel.
 */
#include "Audio/Params/Converters/CAudioParamConverterRatio.h"

#include "Audio/Params/CAudioParamInfo.h"
#include "Core/Base/CStringArray.h"

#include <cmath>

#define KEL_SOURCE "Audio/Converters/CAudioParamConverterRatio.cpp"

namespace kel {

namespace {

constexpr const char* kAudioParamConverterRatioInvalidDecimals =
    "@kelstr_CAudioParamConverterRatio_init_InvalidDecimals Invalid decimals %1 specified.";

// The number of one side of a ratio: d decimals below 9.95, one fewer from there on (a whole
// number when d is 1).
CString sideText(double v, int32_t d, bool large) {
    if (!large) return CAudioParamConverter::fixText(v, d);
    // With d = 2, 12.5 shows as "12.5"; with d = 1 no decimals would be left, so the whole-number
    // format takes over.
    return d == 1 ? CAudioParamConverter::intText(v) : CAudioParamConverter::fixText(v, d - 1);
}

} // namespace

CError* CAudioParamConverterRatio::init() {
    KEL_TRY_IN(CAudioParamConverter::init(), getFullName());
    // At least one decimal is required, which keeps d - 1 in sideText from going below 0.
    return readDecimals(1, kAudioParamConverterRatioInvalidDecimals, KEL_LOC(KEL_SOURCE, __LINE__),
                        m_decimals);
}

bool CAudioParamConverterRatio::readRatio(const CString& text, double& value) {
    CStringArray pieces;
    text.split(U':', pieces, true, true);
    double numerator = 1.0;
    double denominator = 0.0;
    bool ok = false;
    if (pieces.count() == 1) {
        // The numerator stays 1 here, so a lone "4" means "4:1" and gives 0.25.
        denominator = parseNumber(pieces[0], &ok);
        if (!ok) return false;
    } else if (pieces.count() == 2) {
        // The second piece is the numerator: "1:4" gives 4 / 1 = 4 and "4:1" gives 1 / 4 = 0.25.
        numerator = parseNumber(CString::initTrimmed(pieces[1]), &ok);
        if (!ok) return false;
        denominator = parseNumber(CString::initTrimmed(pieces[0]), &ok);
        if (!ok) return false;
    } else {
        return false;
    }
    // A zero on either side has no ratio text ("1:0" would show as an infinite "x:1").
    if (denominator == 0.0 || numerator == 0.0) return false;
    double v = numerator / denominator;
    // Exactly 1 goes down to 0.999, which valueToText shows with ":1" at the end, while 1.0005
    // goes up to 1.001 and is shown with "1:" in front.
    if (std::fabs(v - 1.0) < 0.001) v = v <= 1.0 ? 0.999 : 1.001;
    // The output is written only on success; the failing returns above leave it untouched.
    value = v;
    return true;
}

double CAudioParamConverterRatio::textToValue(const CAudioParamInfo& info, int32_t component,
                                              const CString& text, bool* ok) const {
    double value = 0.0;
    const bool parsed = readRatio(text, value);
    setOk(ok, parsed);
    return parsed ? limit(info, component, value) : info.minValues[component];
}

double CAudioParamConverterRatio::parseText(const CAudioParamInfo&, int32_t, const CString& text,
                                            bool* ok) const {
    double value = 0.0;
    const bool parsed = readRatio(text, value);
    setOk(ok, parsed);
    return parsed ? value : 0.5;
}

CString CAudioParamConverterRatio::valueToText(const CAudioParamInfo&, int32_t, const CAudioParamData*,
                                               int32_t mode, double value) const {
    const int32_t d = mode == kModeShort ? 1 : m_decimals;
    // The reciprocal in rounded thousandths decides the side: 4 gives 250 and "1:4.00" with two
    // decimals, 0.25 gives 4000 and "4.00:1". A value a hair below 1, such as 0.9996, still gives
    // 1000 and stays on the "1:" side.
    const double q = roundHalfAway(1000.0 / value);
    if (q <= 1000) {
        CString text("1:");
        text.append(sideText(value, d, roundHalfAway(10.0 * value) > 99));
        return text;
    }
    // q counts thousandths of the printed number, so a decimal is dropped once it reaches about
    // 10: 0.08 gives 12500 and "12.5:1" with two decimals.
    return CString::concat(sideText(1.0 / value, d, q > 9999), ":1");
}

double CAudioParamConverterRatio::normalizedToValue(const CAudioParamInfo& info, int32_t component,
                                                    double x) const {
    const double a = std::atan(info.minValues[component]);
    const double b = std::atan(info.maxValues[component]);
    // With a range of 0 to 1, x = 0.5 gives the tangent of half of 45 degrees, about 0.414.
    return std::tan(a + x * (b - a));
}

double CAudioParamConverterRatio::valueToNormalized(const CAudioParamInfo& info, int32_t component,
                                                    double value) const {
    const double a = std::atan(info.minValues[component]);
    const double b = std::atan(info.maxValues[component]);
    // The minimum and maximum must differ, or the divisor is 0.
    return (std::atan(value) - a) / (b - a);
}

} // namespace kel
