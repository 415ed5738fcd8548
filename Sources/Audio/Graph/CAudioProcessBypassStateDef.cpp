/*
 * Parses a condition on one or two parameter values and tests values against it. init() turns the
 * attribute texts into a plain value or a CRange for each side, and isActiveFor() later works from
 * those fields alone. parseRange() and inRange() divide by the same step and round with the same
 * function, so bounds and tested values meet as whole numbers.
 */
#include "Audio/Graph/CAudioProcessBypassStateDef.h"

#include "Audio/Params/Converters/CAudioParamConverter.h"
#include "Core/Base/CError.h"
#include "Core/Base/CStringArray.h"

#include <cmath>

#define KEL_SOURCE "Audio/CAudioProcessBypassStateDef"

namespace kel {

namespace {

// A real attribute: 0 when absent or not a number.
double realAttr(const CString& text) {
    bool ok = false;
    const double v = parseReal(text, &ok);
    return ok ? v : 0.0;
}

// One bound: "*" is open; otherwise a number counted in steps.
bool parseBound(const CString& piece, double step, int32_t& bound, bool& unbounded) {
    if (piece.equals("*")) {
        unbounded = true;
        // A placeholder: inRange() looks at the unbounded flag first and then does not read the
        // bound.
        bound = 0;
        return true;
    }
    bool ok = false;
    const double x = parseReal(piece, &ok);
    if (!ok) return false;
    unbounded = false;
    // At step 0.01 a bound of 0.5 is kept as 50.
    bound = CAudioParamConverter::roundToInt32(x / step);
    return true;
}

} // namespace

CError* CAudioProcessBypassStateDef::init() {
    KEL_TRY_IN(CObject::init(), getFullName());
    m_id = getAttrString("id").toInt(0);
    m_param = getAttrString("param");
    if (m_param.isEmpty())
        return chainError(
            nullptr, KEL_LOC(KEL_SOURCE, __LINE__), getFullName(),
            CString("@kelstr_CAudioProcessBypassStateDef_init_InvalidParam Invalid parameter name "
                    "specified."));
    const CString rangeText = getAttrString("range");
    m_range = CRange{};
    // A non-empty "range" takes precedence: "value" is then not read at all.
    if (rangeText.isEmpty()) {
        m_value = realAttr(getAttrString("value"));
    } else if (!parseRange(rangeText, m_range)) {
        return chainError(
            nullptr, KEL_LOC(KEL_SOURCE, __LINE__), getFullName(),
            CString("@kelstr_CAudioProcessBypassStateDef_init_InvalidRange Invalid 'range' attribute "
                    "value '%1' specified."),
            rangeText);
    }
    // Checked even when "and-param" is absent, so a malformed "and-range" makes init() fail either
    // way.
    const CString andRangeText = getAttrString("and-range");
    m_andRange = CRange{};
    if (andRangeText.isEmpty()) {
        m_andValue = realAttr(getAttrString("and-value"));
    } else if (!parseRange(andRangeText, m_andRange)) {
        return chainError(
            nullptr, KEL_LOC(KEL_SOURCE, __LINE__), getFullName(),
            CString("@kelstr_CAudioProcessBypassStateDef_init_InvalidAndRange Invalid 'and-range' "
                    "attribute value '%1' specified."),
            andRangeText);
    }
    m_andParam = getAttrString("and-param");
    m_isInverted = getAttrBool("is-inverted");
    return nullptr;
}

bool CAudioProcessBypassStateDef::parseRange(const CString& text, CRange& range) {
    const int32_t n = text.length();
    // Five characters is the shortest possible text, as in "[0;1]".
    if (n < 5) return false;
    const char32_t open = text.charAt(0);
    const char32_t close = text.charAt(n - 1);
    if ((open != U'[' && open != U'(') || (close != U']' && close != U')')) return false;
    CStringArray pieces;
    // Drops both brackets: "[1;4;1)" has length 7, so the five characters from index 1 leave
    // "1;4;1", which makes three pieces.
    CString::substring(text, 1, n - 2).split(U';', pieces, true, true);
    if (pieces.count() != 2 && pieces.count() != 3) return false;
    CRange r;
    r.lowerIncluded = open == U'[';
    r.upperIncluded = close == U']';
    r.step = 0.01;
    if (pieces.count() == 3) {
        bool ok = false;
        r.step = parseReal(CString::initTrimmed(pieces[2]), &ok);
        // A step that is not above zero would make every bound and comparison meaningless.
        if (!ok || !(r.step > 0.0)) return false;
    }
    const CString lower = CString::initTrimmed(pieces[0]);
    const CString upper = CString::initTrimmed(pieces[1]);
    // The step has to be settled before this point, because both bounds are divided by it.
    if (!parseBound(lower, r.step, r.lower, r.lowerUnbounded)) return false;
    if (!parseBound(upper, r.step, r.upper, r.upperUnbounded)) return false;
    // Equal bounds pass, so "(1;1)" is a valid range that holds for no value.
    if (!r.lowerUnbounded && !r.upperUnbounded && r.lower > r.upper) return false;
    r.valid = true;
    // Written only on success; after a false result the caller's range is unchanged.
    range = r;
    return true;
}

bool CAudioProcessBypassStateDef::inRange(double x, const CRange& range) {
    const double steps = x / range.step;
    // NaN has no step count. It comes from a NaN x, or from 0 / 0 with a default CRange, whose
    // step is 0.
    if (std::isnan(steps)) return false;
    const int32_t n = CAudioParamConverter::roundToInt32(steps);
    // For "(0.5;*]" the lower bound is 50: x = 0.504 rounds to 50 and fails, x = 0.506 rounds to
    // 51 and holds.
    const bool lowerHolds =
        range.lowerUnbounded || (range.lowerIncluded ? n >= range.lower : n > range.lower);
    const bool upperHolds =
        range.upperUnbounded || (range.upperIncluded ? n <= range.upper : n < range.upper);
    return lowerHolds && upperHolds;
}

bool CAudioProcessBypassStateDef::isActiveFor(double v, double w) const {
    bool holds;
    if (m_andParam.isEmpty())
        holds = m_range.valid ? inRange(v, m_range) : std::fabs(v - m_value) <= kTolerance;
    else if (m_range.valid && m_andRange.valid)
        holds = inRange(v, m_range) && inRange(w, m_andRange);
    else
        holds = std::fabs(v - m_value) <= kTolerance && std::fabs(w - m_andValue) <= kTolerance;
    // A NaN value fails either kind of test, so it leaves a normal state inactive and makes an
    // inverted one active.
    return m_isInverted ? !holds : holds;
}

} // namespace kel
