// "audio:cvt-gain": a gain stored as a linear amplitude factor (1.0 = 0 dB), laid out on the
// logarithmic scale and shown and typed in decibels without the unit ("-3.5"). Display values are
// decibels too. Read-only after init; any thread converts.
#pragma once

#include "Audio/Params/Converters/CAudioParamConverterLog.h"

namespace kel {

class CAudioParamConverterGain : public CAudioParamConverterLog {
public:
    // 20 / ln 10: decibels per natural-log unit of amplitude.
    static constexpr double kDecibelFactor = 8.685889638065037;

    // [main thread]
    CAudioParamConverterGain() = default;
    ~CAudioParamConverterGain() override = default;

    // The log scale's settings, then "decimals" (0 to 10; missing: 0). [main thread]
    CError* init() override;

    // A number of decibels as the linear factor, limited; not a number: the minimum, *ok false.
    // [any thread, not audio]
    double textToValue(const CAudioParamInfo& info, int32_t component, const CString& text,
                       bool* ok) const override;
    // A number of decibels as the linear factor, not limited; not a number: 1.0 (0 dB).
    // [any thread, not audio]
    double parseText(const CAudioParamInfo& info, int32_t component, const CString& text,
                     bool* ok) const override;
    // The level in decibels: short mode one decimal between 0.005 and 9.95 dB (magnitude), else a
    // whole number; precise mode two decimals; other modes "decimals" decimals (none: a whole
    // number). [any thread, not audio]
    CString valueToText(const CAudioParamInfo& info, int32_t component, const CAudioParamData* items,
                        int32_t mode, double value) const override;
    // Decibels at a position. [any thread]
    double normalizedToDisplay(const CAudioParamInfo& info, int32_t component, double x) const override;
    // The position of a level in decibels, limited to the range first. [any thread]
    double displayToNormalized(const CAudioParamInfo& info, int32_t component, double display) const override;

    int32_t decimals() const { return m_decimals; } // [any thread]

private:
    int32_t m_decimals = 0;
};

} // namespace kel
