// "audio:cvt-real": a plain real number on a linear scale, shown with a fixed number of decimals.
// Read-only after init; any thread converts.
#pragma once

#include "Audio/Params/Converters/CAudioParamConverter.h"

namespace kel {

class CAudioParamConverterReal : public CAudioParamConverter {
public:
    // [main thread]
    CAudioParamConverterReal() = default;
    ~CAudioParamConverterReal() override = default;

    // Reads "decimals" (0 to 10; missing: 0). [main thread]
    CError* init() override;

    // A number, limited; not a number: the minimum, *ok false. [any thread, not audio]
    double textToValue(const CAudioParamInfo& info, int32_t component, const CString& text,
                       bool* ok) const override;
    // A number, not limited; not a number: 0. [any thread, not audio]
    double parseText(const CAudioParamInfo& info, int32_t component, const CString& text,
                     bool* ok) const override;
    // Short mode: one decimal below 9.95 in magnitude, else a whole number; other modes
    // "decimals" decimals (none: a whole number). [any thread, not audio]
    CString valueToText(const CAudioParamInfo& info, int32_t component, const CAudioParamData* items,
                        int32_t mode, double value) const override;

    int32_t decimals() const { return m_decimals; } // [any thread]

private:
    int32_t m_decimals = 0;
};

} // namespace kel
