#include "Core/Objects/CAttrValue.h"

#include <cmath>
#include <cstdio>

namespace kel {

// One conversion per pair of stored type and requested form, chosen by indexing, so a read never
// branches on the type. Each writes the requested form and sets its valid bit, or returns false
// and leaves the value as it was.
struct CAttrValueConversions {
    using Fn = bool (*)(CAttrValue&);

    static bool done(CAttrValue& v, uint8_t bit) {
        v.m_flags |= bit;
        return true;
    }
    static bool fail(CAttrValue&) { return false; }
    // The own form of a value is always valid; asking for it converts nothing.
    static bool own(CAttrValue&) { return true; }

    // boolean
    static bool boolToDouble(CAttrValue& v) {
        v.m_double = v.m_bool ? 1.0 : 0.0;
        return done(v, CAttrValue::kDoubleValid);
    }
    static bool boolToInt(CAttrValue& v) {
        v.m_int = v.m_bool ? 1 : 0;
        return done(v, CAttrValue::kIntValid);
    }
    static bool boolToText(CAttrValue& v) {
        v.m_text.assignCStr(v.m_bool ? "true" : "false");
        return done(v, CAttrValue::kTextValid);
    }

    // double
    static bool doubleToBool(CAttrValue& v) {
        v.m_bool = (v.m_double >= 0.5 || v.m_double <= -0.5) ? 1 : 0;
        return done(v, CAttrValue::kBoolValid);
    }
    static bool doubleToInt(CAttrValue& v) {
        v.m_int = roundToInt32(v.m_double);
        return done(v, CAttrValue::kIntValid);
    }
    static bool doubleToText(CAttrValue& v) {
        formatDouble(v.m_double, v.m_text);
        return done(v, CAttrValue::kTextValid);
    }

    // integer
    static bool intToBool(CAttrValue& v) {
        v.m_bool = v.m_int != 0 ? 1 : 0;
        return done(v, CAttrValue::kBoolValid);
    }
    static bool intToDouble(CAttrValue& v) {
        v.m_double = double(v.m_int);
        return done(v, CAttrValue::kDoubleValid);
    }
    static bool intToText(CAttrValue& v) {
        v.m_text = CString::fromInt(v.m_int);
        return done(v, CAttrValue::kTextValid);
    }

    // text
    static bool textToBool(CAttrValue& v) {
        bool ok = false;
        const bool b = v.m_text.toBool(false, &ok);
        if (!ok) return false;
        v.m_bool = b ? 1 : 0;
        return done(v, CAttrValue::kBoolValid);
    }
    static bool textToDouble(CAttrValue& v) {
        bool ok = false;
        const double d = parseReal(v.m_text, &ok);
        if (!ok) return false;
        v.m_double = d;
        return done(v, CAttrValue::kDoubleValid);
    }
    static bool textToInt(CAttrValue& v) {
        bool ok = false;
        const int32_t i = v.m_text.toInt(0, &ok);
        if (!ok) return false;
        v.m_int = i;
        return done(v, CAttrValue::kIntValid);
    }

    // unset
    static bool unsetToBool(CAttrValue& v) {
        v.m_bool = 0;
        return done(v, CAttrValue::kBoolValid);
    }
    static bool unsetToDouble(CAttrValue& v) {
        v.m_double = 0.0;
        return done(v, CAttrValue::kDoubleValid);
    }
    static bool unsetToInt(CAttrValue& v) {
        v.m_int = 0;
        return done(v, CAttrValue::kIntValid);
    }
    static bool unsetToText(CAttrValue& v) {
        v.m_text.assignCStr("");
        return done(v, CAttrValue::kTextValid);
    }

    // Half away from zero, then clamped into the 32-bit range; NaN gives 0.
    static int32_t roundToInt32(double x) {
        if (std::isnan(x)) return 0;
        const double r = x >= 0.0 ? std::floor(x + 0.5) : -std::floor(0.5 - x);
        if (r >= 2147483647.0) return INT32_MAX;
        if (r <= -2147483648.0) return INT32_MIN;
        return int32_t(r);
    }

    // Four decimals: the value times 10,000 rounded half away from zero, as n / 10,000. Values
    // whose scaled form leaves the 64-bit range (and NaN or infinities) are written by the C
    // library with four decimals, which keeps the same shape.
    static void formatDouble(double x, CString& out) {
        const double scaled = x * 10000.0;
        const double r = scaled >= 0.0 ? std::floor(scaled + 0.5) : -std::floor(0.5 - scaled);
        if (r > -9.2e18 && r < 9.2e18) {
            out = CString::fromFixedPoint(int64_t(r), 4);
            return;
        }
        char buffer[400];
        std::snprintf(buffer, sizeof buffer, "%.4f", x);
        out.assignCStr(buffer);
    }

    static constexpr Fn table[6][4] = {
        // boolean         double         integer        text
        {own, boolToDouble, boolToInt, boolToText},            // boolean
        {doubleToBool, own, doubleToInt, doubleToText},        // double
        {intToBool, intToDouble, own, intToText},              // integer
        {textToBool, textToDouble, textToInt, own},            // text
        {fail, fail, fail, fail},                              // pointer
        {unsetToBool, unsetToDouble, unsetToInt, unsetToText}, // unset
    };
};

CAttrValue::CAttrValue(const CAttrValue& other)
    : m_double(other.m_double), m_pointer(other.m_pointer), m_int(other.m_int), m_bool(other.m_bool),
      m_type(other.m_type), m_flags(uint8_t(other.m_flags & kFormBits)) {
    if (other.m_flags & kTextValid) m_text.assign(other.m_text);
}

void CAttrValue::copyFrom(const CAttrValue& other) {
    if (this == &other) return;
    m_type = other.m_type;
    m_flags = uint8_t((m_flags & kAttrBits) | (other.m_flags & kFormBits));
    if (other.m_flags & kDoubleValid) m_double = other.m_double;
    if (other.m_flags & kPointerValid) m_pointer = other.m_pointer;
    if (other.m_flags & kIntValid) m_int = other.m_int;
    if (other.m_flags & kTextValid) m_text.assign(other.m_text);
    if (other.m_flags & kBoolValid) m_bool = other.m_bool;
}

namespace {
// Whether text is exactly the decimal form CString::fromInt writes for some 32-bit value (an
// optional '-', no leading zero, no "-0"), and that value. Every attribute stored from a text asks
// this, so it is read in place instead of formatting the number back and comparing.
bool isCanonicalInt(const CString& text, int32_t& out) {
    const int32_t n = text.length();
    if (n == 0 || n > 11) return false;
    const bool negative = text.charAt(0) == U'-';
    const int32_t start = negative ? 1 : 0;
    if (start == n) return false;
    if (text.charAt(start) == U'0' && (n - start > 1 || negative)) return false;
    int64_t value = 0;
    for (int32_t i = start; i < n; ++i) {
        const char32_t c = text.charAt(i);
        if (c < U'0' || c > U'9') return false;
        value = value * 10 + int64_t(c - U'0');
    }
    if (negative) value = -value;
    if (value < INT32_MIN || value > INT32_MAX) return false;
    out = int32_t(value);
    return true;
}
} // namespace

void CAttrValue::setText(const CString& text) {
    int32_t number = 0;
    if (isCanonicalInt(text, number)) {
        m_int = number;
        setType(kInt, kIntValid);
        return;
    }
    if (text.isEmpty()) {
        setType(kUnset, 0);
        return;
    }
    if (text.equals("true") || text.equals("false")) {
        m_bool = text.equals("true") ? 1 : 0;
        setType(kBool, kBoolValid);
        return;
    }
    m_text.assign(text);
    setType(kText, kTextValid);
}

void CAttrValue::setTextCStr(const char* text) {
    const CString narrow(text);
    setText(narrow);
}

bool CAttrValue::convert(Form form) {
    return CAttrValueConversions::table[m_type][form](*this);
}

} // namespace kel
