// "audio:cvt-ratio": a ratio r shown as "1:r" when r is at least 1 and as "1/r:1" below ("1:4.00",
// "4.00:1"), with positions spread evenly over the angle atan(r). Read-only after init; any thread
// converts.
#pragma once

#include "Audio/Params/Converters/CAudioParamConverter.h"

namespace kel {

class CAudioParamConverterRatio : public CAudioParamConverter {
public:
    // [main thread]
    CAudioParamConverterRatio() = default;
    ~CAudioParamConverterRatio() override = default;

    // Reads "decimals" (1 to 10; missing fails). [main thread]
    CError* init() override;

    // A ratio text, limited; anything else: the minimum, *ok false. [any thread, not audio]
    double textToValue(const CAudioParamInfo& info, int32_t component, const CString& text,
                       bool* ok) const override;
    // A ratio text, not limited; anything else: 0.5, *ok false. [any thread, not audio]
    double parseText(const CAudioParamInfo& info, int32_t component, const CString& text,
                     bool* ok) const override;
    // "1:" and r, or 1/r and ":1", with "decimals" decimals (one in short mode), one fewer from
    // about 10 on. [any thread, not audio]
    CString valueToText(const CAudioParamInfo& info, int32_t component, const CAudioParamData* items,
                        int32_t mode, double value) const override;
    // tan(atan min + x * (atan max - atan min)). [any thread]
    double normalizedToValue(const CAudioParamInfo& info, int32_t component, double x) const override;
    // (atan value - atan min) / (atan max - atan min). [any thread]
    double valueToNormalized(const CAudioParamInfo& info, int32_t component, double value) const override;

    // Reads "a:b" as b / a, and a lone "a" as 1 / a (pieces trimmed when there are two); a value
    // within 0.001 of 1 becomes 0.999 or 1.001, so that 1:1 keeps a side. False for any other
    // count of pieces, a piece that is not a number, and a zero on either side. [any thread, not audio]
    static bool readRatio(const CString& text, double& value);

    int32_t decimals() const { return m_decimals; } // [any thread]

private:
    int32_t m_decimals = 0;
};

} // namespace kel
