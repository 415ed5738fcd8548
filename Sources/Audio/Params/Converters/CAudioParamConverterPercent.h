// "audio:cvt-percent": a fraction (1.0 = 100 %) on a linear scale, shown and typed in percent
// without the sign ("100.0"); display values are percent too. A parameter's first switch name
// stands for its first switch value both ways. Read-only after init; any thread converts.
#pragma once

#include "Audio/Params/Converters/CAudioParamConverter.h"

namespace kel {

class CAudioParamConverterPercent : public CAudioParamConverter {
public:
    // [main thread]
    CAudioParamConverterPercent() = default;
    ~CAudioParamConverterPercent() override = default;

    // The switch name, or a number of percent as the fraction, limited; not a number: the
    // minimum, *ok false. [any thread, not audio]
    double textToValue(const CAudioParamInfo& info, int32_t component, const CString& text,
                       bool* ok) const override;
    // The same, not limited (the switch value excepted); not a number: 0. [any thread, not audio]
    double parseText(const CAudioParamInfo& info, int32_t component, const CString& text,
                     bool* ok) const override;
    // The switch name, else percent: a whole number in short mode, one decimal otherwise.
    // [any thread, not audio]
    CString valueToText(const CAudioParamInfo& info, int32_t component, const CAudioParamData* items,
                        int32_t mode, double value) const override;
    // Percent at a position. [any thread]
    double normalizedToDisplay(const CAudioParamInfo& info, int32_t component, double x) const override;
    // The position of a percentage, limited to the range first. [any thread]
    double displayToNormalized(const CAudioParamInfo& info, int32_t component, double display) const override;
};

} // namespace kel
