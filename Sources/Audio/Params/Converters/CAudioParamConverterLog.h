// The logarithmic scale that the gain and frequency converters share: positions spread evenly over
// the logarithm of the value, shaped by a power, and optionally split at a threshold position that
// holds the value 1.0 (0 dB for a linear gain). Read-only after init; any thread converts.
// The range must lie above 0; values at or below 0 give NaN or infinities.
#pragma once

#include "Audio/Params/Converters/CAudioParamConverter.h"

namespace kel {

class CAudioParamConverterLog : public CAudioParamConverter {
public:
    // Power 1, no threshold. [main thread]
    CAudioParamConverterLog() = default;
    ~CAudioParamConverterLog() override = default;

    // Runs the object model's step, then reads "scale-power" (a real number above 0; missing or
    // not a number: 1.0) and "scale-threshold" (at most 1; missing or not a number: -1.0).
    // [main thread]
    CError* init() override;

    // Without threshold (t <= 0): min * (max / min)^(x^(1/p)). With one (0 < t <= 1): from min to
    // 1.0 below t (the power shapes this piece only), from 1.0 to max above; with t exactly 1 the
    // upper piece is the single position 1, which gives max. [any thread]
    double normalizedToValue(const CAudioParamInfo& info, int32_t component, double x) const override;
    // The inverse of normalizedToValue. [any thread]
    double valueToNormalized(const CAudioParamInfo& info, int32_t component, double value) const override;

    double scalePower() const { return m_scalePower; }         // [any thread]
    double scaleThreshold() const { return m_scaleThreshold; } // [any thread]

protected:
    double m_scalePower = 1.0;
    double m_scaleThreshold = -1.0;
};

} // namespace kel
