// A value converter of the shared tree: turns one component of a parameter value into text,
// normalised positions and display values and back. One converter serves every parameter that
// names it, in every instance and editor, and is read-only after init, so any thread may call it.
// The range of a value always comes from the caller's info record and component index: min is the
// value at position 0 and max the value at position 1, and the range may be upside down.
//
// Display modes of the text operations: 0 normal, 1 short (compact readouts), 2 host (the host's
// parameter display), 3 precise; any other mode behaves as normal. The unit is never part of a
// text but the converter's label. Whole numbers are rounded half away from zero everywhere.
#pragma once

#include "Core/Base/CError.h"
#include "Core/Base/CString.h"
#include "Core/Objects/CObject.h"

#include <cstdint>

namespace kel {

class CAudioParamData;
class CAudioParamInfo;

class CAudioParamConverter : public CObject {
public:
    static constexpr int32_t kModeNormal = 0;
    static constexpr int32_t kModeShort = 1;
    static constexpr int32_t kModeHost = 2;
    static constexpr int32_t kModePrecise = 3;

    // Empty label, not discrete. [main thread]
    CAudioParamConverter() = default;
    ~CAudioParamConverter() override = default;

    // Runs the object model's step, then reads "label" and "is-discrete". [main thread]
    CError* initChilds() override;

    // --- The converter's operations, in the order every kind relies on -----------------------
    // info and component name a component that exists in the info's ranges.

    // The user's entry of a value: a value inside the component's range; on text that is not
    // understood the kind's fallback with *ok false, so that the caller keeps its old value.
    // ok may be null. [any thread, not audio]
    virtual double textToValue(const CAudioParamInfo& info, int32_t component, const CString& text,
                               bool* ok) const = 0;
    // A number of a parameter definition, not limited to any range; on text that is not
    // understood the kind's fallback with *ok false. ok may be null. [any thread, not audio]
    virtual double parseText(const CAudioParamInfo& info, int32_t component, const CString& text,
                             bool* ok) const = 0;
    // The text of a value in a display mode. items is the item table of the value's storage
    // (only the text converter reads it; may be null). [any thread, not audio]
    virtual CString valueToText(const CAudioParamInfo& info, int32_t component, const CAudioParamData* items,
                                int32_t mode, double value) const = 0;
    // The value at a normalised position; linear here. Neither argument nor result is limited.
    // [any thread]
    virtual double normalizedToValue(const CAudioParamInfo& info, int32_t component, double x) const;
    // The normalised position of a value; linear here, not limited. [any thread]
    virtual double valueToNormalized(const CAudioParamInfo& info, int32_t component, double value) const;
    // The display value at a normalised position; here the value itself. [any thread]
    virtual double normalizedToDisplay(const CAudioParamInfo& info, int32_t component, double x) const;
    // The normalised position of a display value, limited to the range first; here the display
    // value is the value. [any thread]
    virtual double displayToNormalized(const CAudioParamInfo& info, int32_t component, double display) const;

    const CString& label() const { return m_label; } // [any thread]
    bool isDiscrete() const { return m_isDiscrete; } // [any thread]

    // --- Helpers shared by every kind ----------------------------------------------------------

    // v limited to the component's range (either end may be the larger). A value that is not a
    // number never passes: it becomes the component's default (the info's first default element)
    // or, without defaults, the minimum; infinities end at the nearer end of the range.
    // [any thread]
    static double limit(const CAudioParamInfo& info, int32_t component, double v);
    // floor(x + 0.5) for x >= 0, -floor(0.5 - x) below. [any thread]
    static double roundHalfAway(double x);
    // round(x) as an integer, saturated at the ends of the type; NaN gives 0. [any thread]
    static int64_t roundToInt64(double x);
    static int32_t roundToInt32(double x);
    // The decimal text of round(x). [any thread, not audio]
    static CString intText(double x);
    // The text of round(x * 10^decimals) read with decimals fraction digits (1 to 10).
    // [any thread, not audio]
    static CString fixText(double x, int32_t decimals);
    // A real number written as the whole text ("3", "-3.5", "3,5", "+2e3", ".5", "1E-2"); 0 with
    // *ok false for anything else (blanks, units, "5.", "1e"). ok is not null. [any thread]
    static double parseNumber(const CString& text, bool* ok);
    // Sets *ok when the caller asks for it. [any thread]
    static void setOk(bool* ok, bool value) {
        if (ok) *ok = value;
    }

    // The first step of the text operations of every kind that reads a plain number: the whole
    // text read as a number into number, and through ok whether it was one. [any thread]
    static bool readNumber(const CString& text, bool* ok, double& number) {
        bool parsed = false;
        number = parseNumber(text, &parsed);
        setOk(ok, parsed);
        return parsed;
    }
    // The first step of the text operations of the kinds whose parameters name switch values: a
    // text that is the parameter's switch name gives its switch value limited to the component's
    // range, with *ok true; false, with ok untouched, for any other text. [any thread, not audio]
    static bool readSwitchName(const CAudioParamInfo& info, int32_t component, const CString& text, bool* ok,
                               double& value);

    // The component's range as the converters read it: lo at position 0, hi at position 1.
    struct CRange {
        double lo;
        double hi;
    };
    // [any thread]
    static CRange rangeOf(const CAudioParamInfo& info, int32_t component);

protected:
    // Reads the "decimals" attribute of the kinds that have one into out. A value outside
    // minimum..10 fails with message (its %1 the attribute's text), located at where and chained
    // with the full name; out is left as it was. [main thread]
    CError* readDecimals(int32_t minimum, const char* message, CErrorLoc where, int32_t& out);

    CString m_label;
    bool m_isDiscrete = false;
};

} // namespace kel
