// The linear scale rounded to whole numbers, for converters whose values are counts and indices
// (the enumeration converter): every position maps to the nearest whole value, rounded half away
// from zero. Read-only after init; any thread converts.
#pragma once

#include "Audio/Params/Converters/CAudioParamConverter.h"

namespace kel {

class CAudioParamConverterRound : public CAudioParamConverter {
public:
    // [main thread]
    CAudioParamConverterRound() = default;
    ~CAudioParamConverterRound() override = default;

    // round(min + x * (max - min)); positions are linear, as in the base. [any thread]
    double normalizedToValue(const CAudioParamInfo& info, int32_t component, double x) const override;
};

} // namespace kel
