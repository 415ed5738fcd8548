// "audio:cvt-bw": a bandwidth in octaves on a quadratic scale (fine steps at narrow bandwidths),
// shown with two decimals ("2.50"), three in precise mode. Read-only after init; any thread
// converts.
#pragma once

#include "Audio/Params/Converters/CAudioParamConverter.h"

namespace kel {

class CAudioParamConverterBW : public CAudioParamConverter {
public:
    // [main thread]
    CAudioParamConverterBW() = default;
    ~CAudioParamConverterBW() override = default;

    // A number of octaves, limited; not a number: the minimum, *ok false. [any thread, not audio]
    double textToValue(const CAudioParamInfo& info, int32_t component, const CString& text,
                       bool* ok) const override;
    // A number of octaves, not limited; not a number: 0.001. [any thread, not audio]
    double parseText(const CAudioParamInfo& info, int32_t component, const CString& text,
                     bool* ok) const override;
    // Two decimals; precise mode three. [any thread, not audio]
    CString valueToText(const CAudioParamInfo& info, int32_t component, const CAudioParamData* items,
                        int32_t mode, double value) const override;
    // min + (max - min) * x^2. [any thread]
    double normalizedToValue(const CAudioParamInfo& info, int32_t component, double x) const override;
    // sqrt(|(value - min) / (max - min)|). [any thread]
    double valueToNormalized(const CAudioParamInfo& info, int32_t component, double value) const override;
};

} // namespace kel
