/*
 * Turns typed text into frequencies in Hz and frequencies back into text. Both parsers try the
 * parameter's switch name first and then read a number; textToValue also limits that number to the
 * range, parseText does not. Going to text, a switch name likewise wins over the number format.
 * The mapping between positions and values comes from the logarithmic base.
 */
#include "Audio/Params/Converters/CAudioParamConverterFreq.h"

#include "Audio/Params/CAudioParamInfo.h"

namespace kel {

namespace {

// Whether the text ends in the kilohertz suffix.
bool hasKiloSuffix(const CString& text) {
    // Without this check an empty text would be indexed at -1 below.
    if (text.isEmpty()) return false;
    const char32_t last = text.charAt(text.length() - 1);
    return last == U'k' || last == U'K';
}

// A number of Hz, or of kHz with the suffix, reported through ok; a text that is no number reads
// as fallback in the same unit.
double readHertz(const CString& text, bool* ok, double fallback) {
    const bool kilo = hasKiloSuffix(text);
    const CString number = kilo ? CString::substring(text, 0, text.length() - 1) : text;
    double n = 0.0;
    // The fallback is replaced before the suffix is applied, so it is scaled as well: with a
    // minimum of 20, "xk" gives 20000, which textToValue then limits.
    if (!CAudioParamConverter::readNumber(number, ok, n)) n = fallback;
    return kilo ? n * 1000.0 : n;
}

} // namespace

double CAudioParamConverterFreq::textToValue(const CAudioParamInfo& info, int32_t component,
                                             const CString& text, bool* ok) const {
    double value = 0.0;
    if (readSwitchName(info, component, text, ok, value)) return value;
    return limit(info, component, readHertz(text, ok, info.minValues[component]));
}

double CAudioParamConverterFreq::parseText(const CAudioParamInfo& info, int32_t component,
                                           const CString& text, bool* ok) const {
    double value = 0.0;
    if (readSwitchName(info, component, text, ok, value)) return value;
    return readHertz(text, ok, 0.0);
}

CString CAudioParamConverterFreq::valueToText(const CAudioParamInfo& info, int32_t, const CAudioParamData*,
                                              int32_t mode, double value) const {
    CString name;
    if (info.findSwitchName(name, value)) return name;
    return formatFrequency(mode, value);
}

CString CAudioParamConverterFreq::formatFrequency(int32_t mode, double f) {
    if (mode == kModePrecise) return fixText(f, 2);
    // Tenths of a Hz, already rounded, so the branch is picked by what would be printed: 9.96
    // gives 100 and leaves the one-decimal case instead of showing as "10.0".
    const double t = roundHalfAway(10.0 * f);
    if (mode == kModeShort) {
        if (t <= 99) return fixText(f, 1);
        if (t <= 9999) return intText(f);
        if (t <= 99999) return CString::concat(fixText(f / 1000.0, 1), "k");
        return CString::concat(intText(f / 1000.0), "k");
    }
    if (t <= 999) return fixText(f, 1);
    // These tests round to the precision of their own branch: 999.6 fails here and becomes
    // "1.00k", and 9996 fails the next one and becomes "10.0k" rather than "10.00k".
    if (roundHalfAway(f) <= 999) return intText(f);
    if (roundHalfAway(f / 10.0) <= 999) return CString::concat(fixText(f / 1000.0, 2), "k");
    return CString::concat(fixText(f / 1000.0, 1), "k");
}

} // namespace kel
