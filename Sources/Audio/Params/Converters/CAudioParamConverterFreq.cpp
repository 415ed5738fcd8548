#include "Audio/Params/Converters/CAudioParamConverterFreq.h"

#include "Audio/Params/CAudioParamInfo.h"

namespace kel {

namespace {

// Whether the text ends in the kilohertz suffix.
bool hasKiloSuffix(const CString& text) {
    if (text.isEmpty()) return false;
    const char32_t last = text.charAt(text.length() - 1);
    return last == U'k' || last == U'K';
}

} // namespace

double CAudioParamConverterFreq::textToValue(const CAudioParamInfo& info, int32_t component,
                                             const CString& text, bool* ok) const {
    double value = 0.0;
    if (info.findSwitchValue(text, value)) {
        setOk(ok, true);
        return limit(info, component, value);
    }
    const double lo = info.minValues[component];
    bool parsed = false;
    if (hasKiloSuffix(text)) {
        const double n = parseNumber(CString::substring(text, 0, text.length() - 1), &parsed);
        value = (parsed ? n : lo) * 1000.0;
    } else {
        const double n = parseNumber(text, &parsed);
        value = parsed ? n : lo;
    }
    setOk(ok, parsed);
    return limit(info, component, value);
}

double CAudioParamConverterFreq::parseText(const CAudioParamInfo& info, int32_t component,
                                           const CString& text, bool* ok) const {
    double value = 0.0;
    if (info.findSwitchValue(text, value)) {
        setOk(ok, true);
        return limit(info, component, value);
    }
    bool parsed = false;
    if (hasKiloSuffix(text)) {
        const double n = parseNumber(CString::substring(text, 0, text.length() - 1), &parsed);
        value = parsed ? n * 1000.0 : 0.0;
    } else {
        const double n = parseNumber(text, &parsed);
        value = parsed ? n : 0.0;
    }
    setOk(ok, parsed);
    return value;
}

CString CAudioParamConverterFreq::valueToText(const CAudioParamInfo& info, int32_t, const CAudioParamData*,
                                              int32_t mode, double value) const {
    CString name;
    if (info.findSwitchName(name, value)) return name;
    return formatFrequency(mode, value);
}

CString CAudioParamConverterFreq::formatFrequency(int32_t mode, double f) {
    if (mode == kModePrecise) return fixText(f, 2);
    const double t = roundHalfAway(10.0 * f);
    if (mode == kModeShort) {
        if (t <= 99) return fixText(f, 1);
        if (t <= 9999) return intText(f);
        if (t <= 99999) return CString::concat(fixText(f / 1000.0, 1), "k");
        return CString::concat(intText(f / 1000.0), "k");
    }
    if (t <= 999) return fixText(f, 1);
    if (roundHalfAway(f) <= 999) return intText(f);
    if (roundHalfAway(f / 10.0) <= 999) return CString::concat(fixText(f / 1000.0, 2), "k");
    return CString::concat(fixText(f / 1000.0, 1), "k");
}

} // namespace kel
