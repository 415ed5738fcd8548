// A condition on one or two parameter values that takes children and links of a container out of
// its graph while it holds (or, inverted, while it does not). Values are compared either within
// 0.1 of a given value or against a range of steps ("[0;1]", "(0.5;*]", "[1;4;1)"). Built with the
// definition tree on the main thread; the container evaluates it on the thread that runs blocks.
#pragma once

#include "Core/Base/CString.h"
#include "Core/Objects/CObject.h"

#include <cstdint>

namespace kel {

class CAudioProcessBypassStateDef : public CObject {
public:
    // A range of values counted in steps: n = round(x / step) lies between the bounds.
    struct CRange {
        bool valid = false;
        int32_t lower = 0;
        bool lowerUnbounded = false;
        bool lowerIncluded = false;
        int32_t upper = 0;
        bool upperUnbounded = false;
        bool upperIncluded = false;
        double step = 0.0;
    };

    // Values within this distance of "value" (or "and-value") meet the condition.
    static constexpr double kTolerance = 0.1;

    // [main thread]
    CAudioProcessBypassStateDef() = default;
    // [main thread]
    ~CAudioProcessBypassStateDef() override = default;

    // Reads "id", "param" (required), "range" or "value", "and-range" or "and-value", "and-param"
    // and "is-inverted". A range text that is not a range is refused. [main thread]
    CError* init() override;

    // Fills range from a text "[lo;hi]" or "[lo;hi;step]" ('(' and ')' exclude a bound, "*" leaves
    // it open, step 0.01 by default). False when the text is not a range: too short, wrong
    // brackets, not 2 or 3 pieces, a piece that is no number, a step that is not above 0, or an
    // upper bound below the lower one. [any thread]
    static bool parseRange(const CString& text, CRange& range);
    // Whether x lies in the range. [any thread]
    static bool inRange(double x, const CRange& range);

    // Whether the state is active for the values v of "param" and w of "and-param" (w is not read
    // without "and-param"); "is-inverted" included. [any thread]
    bool isActiveFor(double v, double w) const;

    int32_t id() const { return m_id; }                    // [any thread]
    const CString& param() const { return m_param; }       // [any thread]
    double value() const { return m_value; }               // [any thread]
    const CRange& range() const { return m_range; }        // [any thread]
    const CString& andParam() const { return m_andParam; } // [any thread]
    double andValue() const { return m_andValue; }         // [any thread]
    const CRange& andRange() const { return m_andRange; }  // [any thread]
    bool isInverted() const { return m_isInverted; }       // [any thread]

private:
    int32_t m_id = 0;
    CString m_param;
    double m_value = 0.0;
    CRange m_range;
    CString m_andParam;
    double m_andValue = 0.0;
    CRange m_andRange;
    bool m_isInverted = false;
};

} // namespace kel
