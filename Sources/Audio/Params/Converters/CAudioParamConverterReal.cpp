/*
 * Reads and shows plain numbers without any unit conversion; positions use the mapping inherited
 * from the base. The number of decimals is read once in init and applies outside short mode, which
 * picks its own precision from the size of the value.
 */
#include "Audio/Params/Converters/CAudioParamConverterReal.h"

#include "Audio/Params/CAudioParamInfo.h"

#include <cmath>

#define KEL_SOURCE "Audio/Converters/CAudioParamConverterReal.cpp"

namespace kel {

namespace {

constexpr const char* kAudioParamConverterRealInvalidDecimals =
    "@kelstr_CAudioParamConverterReal_init_InvalidDecimals Invalid decimals %1 specified.";

} // namespace

CError* CAudioParamConverterReal::init() {
    KEL_TRY_IN(CAudioParamConverter::init(), getFullName());
    return readDecimals(0, kAudioParamConverterRealInvalidDecimals, KEL_LOC(KEL_SOURCE, __LINE__),
                        m_decimals);
}

double CAudioParamConverterReal::textToValue(const CAudioParamInfo& info, int32_t component,
                                             const CString& text, bool* ok) const {
    double n = 0.0;
    // The limit applies to a number that was read; a text that is no number gives the minimum
    // directly.
    return readNumber(text, ok, n) ? limit(info, component, n) : info.minValues[component];
}

double CAudioParamConverterReal::parseText(const CAudioParamInfo&, int32_t, const CString& text,
                                           bool* ok) const {
    double n = 0.0;
    return readNumber(text, ok, n) ? n : 0.0;
}

CString CAudioParamConverterReal::valueToText(const CAudioParamInfo&, int32_t, const CAudioParamData*,
                                              int32_t mode, double value) const {
    // The rounded magnitude decides, so the sign has no effect and the width stays short: 9.94
    // gives 99 tenths and "9.9", while -9.96 gives 100 and "-10" instead of "-10.0".
    if (mode == kModeShort)
        return roundHalfAway(std::fabs(value) * 10) < 100 ? fixText(value, 1) : intText(value);
    return m_decimals == 0 ? intText(value) : fixText(value, m_decimals);
}

} // namespace kel
