// "audio:cvt-freq": a frequency in Hz on the logarithmic scale, shown without the unit and with a
// "k" for kilohertz ("1.23k"); typed as a number with an optional "k". A parameter's first switch
// name stands for its first switch value both ways. Read-only after init; any thread converts.
#pragma once

#include "Audio/Params/Converters/CAudioParamConverterLog.h"

namespace kel {

class CAudioParamConverterFreq : public CAudioParamConverterLog {
public:
    // [main thread]
    CAudioParamConverterFreq() = default;
    ~CAudioParamConverterFreq() override = default;

    // The switch name, or a number of Hz, or a number followed directly by 'k' or 'K' (kHz);
    // limited. Not a number: the minimum (times 1000 with the suffix), *ok false.
    // [any thread, not audio]
    double textToValue(const CAudioParamInfo& info, int32_t component, const CString& text,
                       bool* ok) const override;
    // The same without limiting (the switch value excepted); not a number: 0. [any thread, not audio]
    double parseText(const CAudioParamInfo& info, int32_t component, const CString& text,
                     bool* ok) const override;
    // The switch name near the first switch value, else formatFrequency. [any thread, not audio]
    CString valueToText(const CAudioParamInfo& info, int32_t component, const CAudioParamData* items,
                        int32_t mode, double value) const override;

    // The number format of frequencies, also used by readouts that have no converter at hand:
    // precise mode two decimals in Hz ("1234.50"); short mode "50", "5.0", "1.2k", "15k"; other
    // modes "5.0", "100", "1.23k", "15.0k". [any thread, not audio]
    static CString formatFrequency(int32_t mode, double f);
};

} // namespace kel
