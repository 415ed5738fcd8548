// "audio:cvt-time": a time stored in seconds and shown and typed in units of "scale" seconds
// (milliseconds with 0.001), on a logarithmic, linear ("is-exact") or quadratic scale; display
// values are in units too. Read-only after init; any thread converts.
#pragma once

#include "Audio/Params/Converters/CAudioParamConverter.h"

namespace kel {

class CAudioParamConverterTime : public CAudioParamConverter {
public:
    // [main thread]
    CAudioParamConverterTime() = default;
    ~CAudioParamConverterTime() override = default;

    // Reads "is-log", "scale" (a real number above 0; missing fails), "is-exact" and "is-precise".
    // [main thread]
    CError* init() override;

    // A number of units as seconds, limited; not a number: the minimum, *ok false.
    // [any thread, not audio]
    double textToValue(const CAudioParamInfo& info, int32_t component, const CString& text,
                       bool* ok) const override;
    // A number of units as seconds, not limited; not a number: 0. [any thread, not audio]
    double parseText(const CAudioParamInfo& info, int32_t component, const CString& text,
                     bool* ok) const override;
    // The time in units: short mode "5.2", "52", "1.5*" (the '*' marks thousands of units);
    // other modes two decimals below 9.5 units (always with "is-exact"), one up to 99.5, whole
    // numbers above, each with one more decimal when "is-precise". [any thread, not audio]
    CString valueToText(const CAudioParamInfo& info, int32_t component, const CAudioParamData* items,
                        int32_t mode, double value) const override;
    // Logarithmic, linear or quadratic, as set. [any thread]
    double normalizedToValue(const CAudioParamInfo& info, int32_t component, double x) const override;
    // The inverse of normalizedToValue. [any thread]
    double valueToNormalized(const CAudioParamInfo& info, int32_t component, double value) const override;
    // Units at a position. [any thread]
    double normalizedToDisplay(const CAudioParamInfo& info, int32_t component, double x) const override;
    // The position of a number of units, limited to the range first. [any thread]
    double displayToNormalized(const CAudioParamInfo& info, int32_t component, double display) const override;

    double scale() const { return m_scale; } // [any thread]

private:
    bool m_isLog = false;
    double m_scale = 0.0;
    bool m_isExact = false;
    int32_t m_isPrecise = 0;
};

} // namespace kel
