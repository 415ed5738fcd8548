/*
 * Checks a single attribute value apart from the expressions and links built on it. Assigning a
 * text infers the type, a read converts to the form asked for and keeps the result, and flag bits
 * tell which forms are valid at the moment. A new assignment drops the old forms but leaves the
 * bits that belong to the owning attribute, so the tests about those bits let a real object make
 * the value.
 */
#include "Core/Objects/CAttrValue.h"

#include "ObjectTestTree.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace attrvaluetest {

using namespace kel;
using objtest::str;

namespace {

// Most tests start from a text, because text assignment is the path that has to infer a type.
CAttrValue textValue(const char* text) {
    CAttrValue v;
    v.setTextCStr(text);
    return v;
}

} // namespace

TEST(AttrValue, NewValueIsUnsetWithNoForm) {
    CAttrValue v;
    EXPECT_EQ(v.type(), CAttrValue::kUnset);
    // All bits are zero: no valid form and no bookkeeping either.
    EXPECT_EQ(v.flags(), 0);
}

TEST(AttrValue, TextAssignmentInfersType) {
    struct Case {
        const char* text;
        CAttrValue::Type type;
        int32_t intValue; // for integers
        bool boolValue;   // for booleans
    };
    // A text becomes an integer only if that integer formats back to the very same text within the
    // 32-bit range. So "042" stays text, since 42 would lose the zero. Booleans must match "true"
    // or "false" exactly, in lower case.
    const Case cases[] = {
        {"42", CAttrValue::kInt, 42, false},
        {"-7", CAttrValue::kInt, -7, false},
        {"0", CAttrValue::kInt, 0, false},
        {"-2147483648", CAttrValue::kInt, INT32_MIN, false},
        {"042", CAttrValue::kText, 0, false},  // formats back as 42
        {"+5", CAttrValue::kText, 0, false},   // formats back as 5
        {"0x10", CAttrValue::kText, 0, false}, // formats back as 16
        {"-0", CAttrValue::kText, 0, false},   // formats back as 0
        {"1.5", CAttrValue::kText, 0, false},  // never a double
        {"2147483648", CAttrValue::kText, 0, false},
        {"true", CAttrValue::kBool, 0, true},
        {"false", CAttrValue::kBool, 0, false},
        {"True", CAttrValue::kText, 0, false},
        {"FALSE", CAttrValue::kText, 0, false},
        {"", CAttrValue::kUnset, 0, false},
        {"2147483647", CAttrValue::kInt, INT32_MAX, false},
        {"-2147483649", CAttrValue::kText, 0, false}, // below the range
        {"99999999999", CAttrValue::kText, 0, false}, // eleven digits
        {"-", CAttrValue::kText, 0, false},
        {"-05", CAttrValue::kText, 0, false},
        {"$1F", CAttrValue::kText, 0, false},
        {"#10", CAttrValue::kText, 0, false},
        {"12a", CAttrValue::kText, 0, false},
        {"1 ", CAttrValue::kText, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CAttrValue v = textValue(c.text);
        EXPECT_EQ(v.type(), c.type);
        // Masks out the bookkeeping bits, so the comparison covers only the forms. Exactly one
        // form may be valid after an assignment, before any conversion.
        const uint8_t formBits = v.flags() & CAttrValue::kFormBits;
        switch (c.type) {
        case CAttrValue::kInt: {
            EXPECT_EQ(formBits, CAttrValue::kIntValid);
            // No case expects -1, so a read that reports success without writing its result is
            // caught. The boolean below starts as the opposite of the expected value for the same
            // reason.
            int32_t i = -1;
            ASSERT_TRUE(v.readInt(i));
            EXPECT_EQ(i, c.intValue);
            break;
        }
        case CAttrValue::kBool: {
            EXPECT_EQ(formBits, CAttrValue::kBoolValid);
            bool b = !c.boolValue;
            ASSERT_TRUE(v.readBool(b));
            EXPECT_EQ(b, c.boolValue);
            break;
        }
        case CAttrValue::kText:
            EXPECT_EQ(formBits, CAttrValue::kTextValid);
            ASSERT_NE(v.readText(), nullptr);
            EXPECT_EQ(str(*v.readText()), c.text);
            break;
        default:
            // Reached by the empty text, which leaves the value as a new one is: unset and without
            // forms.
            EXPECT_EQ(formBits, 0);
        }
    }
}

TEST(AttrValue, WideTextInfersLikeNarrow) {
    CAttrValue v;
    v.setText(CString(U"true"));
    EXPECT_EQ(v.type(), CAttrValue::kBool);
    v.setText(CString(U"-12"));
    EXPECT_EQ(v.type(), CAttrValue::kInt);
    // The escape takes four digits, so this is one character beyond the narrow range followed by
    // "bc". The text has to stay wide after the assignment.
    v.setText(CString(U"\u0100bc"));
    EXPECT_EQ(v.type(), CAttrValue::kText);
    EXPECT_TRUE(v.readText()->isWide());
}

TEST(AttrValue, ConversionsFromText) {
    struct Case {
        const char* text;
        bool boolOk;
        bool b;
        bool intOk;
        int32_t i;
        bool doubleOk;
        double d;
    };
    // Booleans are derived from the real number: a magnitude of one half or more is true, so
    // "0.49" gives false and "-0.5" true. An integer read of a text accepts prefixed forms such as
    // "0x10" and "#ff" but no fraction or exponent, so "1.5e2" fails although its value is 150. A
    // comma works as the decimal sign.
    const Case cases[] = {
        {"0x10", false, false, true, 16, false, 0}, // no real number, so no boolean either
        {"0.7", true, true, false, 0, true, 0.7},   {"0.49", true, false, false, 0, true, 0.49},
        {"-0.5", true, true, false, 0, true, -0.5}, {"abc", false, false, false, 0, false, 0},
        {"#ff", false, false, true, 255, false, 0}, {"1.5e2", true, true, false, 0, true, 150.0},
        {"1,25", true, true, false, 0, true, 1.25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const bool boolOk = c.boolOk;
        CAttrValue v = textValue(c.text);
        bool b = false;
        EXPECT_EQ(v.readBool(b), boolOk);
        if (boolOk) {
            EXPECT_EQ(b, c.b);
        }
        // The starting value is compared only after a successful read; for failures the return
        // value alone is checked here.
        int32_t i = -99;
        EXPECT_EQ(v.readInt(i), c.intOk);
        if (c.intOk) {
            EXPECT_EQ(i, c.i);
        }
        double d = -99;
        EXPECT_EQ(v.readDouble(d), c.doubleOk);
        if (c.doubleOk) {
            EXPECT_DOUBLE_EQ(d, c.d);
        }
    }
}

TEST(AttrValue, FailedConversionCachesNothingAndIsRetried) {
    CAttrValue v = textValue("abc");
    int32_t i = 5;
    EXPECT_FALSE(v.readInt(i));
    // A failed read must leave the caller's variable alone, so callers can preset a default.
    EXPECT_EQ(i, 5);
    // Only the text form is valid. A form bit set by the failed read would make the next one
    // return a number that was never computed.
    EXPECT_EQ(v.flags() & CAttrValue::kFormBits, CAttrValue::kTextValid);
    bool b = true;
    EXPECT_FALSE(v.readBool(b));
    EXPECT_EQ(v.flags() & CAttrValue::kFormBits, CAttrValue::kTextValid);
    // The next read tries again (and still fails) rather than answering from a cache.
    EXPECT_FALSE(v.readInt(i));
}

TEST(AttrValue, SuccessfulConversionIsCached) {
    CAttrValue v = textValue("0x10");
    int32_t i = 0;
    ASSERT_TRUE(v.readInt(i));
    EXPECT_EQ(i, 16);
    // The integer form joins the text form instead of replacing it.
    EXPECT_EQ(v.flags() & CAttrValue::kFormBits, CAttrValue::kTextValid | CAttrValue::kIntValid);
    // The text form stays what was assigned.
    EXPECT_EQ(str(*v.readText()), "0x10");
}

TEST(AttrValue, DoubleToIntegerRoundsHalfAwayFromZero) {
    struct Case {
        double x;
        int32_t expected;
    };
    // Halves move away from zero on both sides, so 2.5 gives 3 and -2.5 gives -3. Infinities end
    // at the limits like other values that are too large, and a value that is not a number gives
    // 0. None of the cases makes the read fail.
    const Case cases[] = {
        {2.5, 3},
        {-2.5, -3},
        {2.49, 2},
        {-2.49, -2},
        {0.5, 1},
        {-0.5, -1},
        {0.0, 0},
        // Outside the 32-bit range the result is clamped.
        {3e9, INT32_MAX},
        {-3e9, INT32_MIN},
        {2147483647.4, INT32_MAX},
        {-2147483648.4, INT32_MIN},
        {std::numeric_limits<double>::infinity(), INT32_MAX},
        {-std::numeric_limits<double>::infinity(), INT32_MIN},
        {std::nan(""), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        CAttrValue v;
        v.setDouble(c.x);
        int32_t i = 12345;
        ASSERT_TRUE(v.readInt(i));
        EXPECT_EQ(i, c.expected);
    }
}

TEST(AttrValue, DoubleToBoolAndText) {
    struct Case {
        double x;
        bool b;
        const char* text;
    };
    // The boolean is true from a magnitude of one half, the same limit as for rounding: 0.49 is
    // false and -0.5 true. The text has four decimals after rounding, so 0.00005 becomes "0.0001".
    // A negative number that rounds to zero loses its sign: -0.00001 gives "0.0000".
    const Case cases[] = {
        {0.49, false, "0.4900"},
        {-0.5, true, "-0.5000"},
        {0.5, true, "0.5000"},
        {0.0, false, "0.0000"},
        {1.5, true, "1.5000"},
        {-0.05, false, "-0.0500"},
        {2.71828, true, "2.7183"},
        {0.00004, false, "0.0000"},
        {0.00005, false, "0.0001"},
        {-0.00001, false, "0.0000"},
        {123456.78905, true, "123456.7891"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        CAttrValue v;
        v.setDouble(c.x);
        // Starts as the opposite of the expected value, so a read that does not write is noticed.
        bool b = !c.b;
        ASSERT_TRUE(v.readBool(b));
        EXPECT_EQ(b, c.b);
        ASSERT_NE(v.readText(), nullptr);
        EXPECT_EQ(str(*v.readText()), c.text);
    }
}

TEST(AttrValue, HugeAndSpecialDoublesKeepTheFourDecimalShape) {
    CAttrValue v;
    // This number is beyond the range of a 64-bit integer, so all its digits must come out without
    // passing through one. The same object is used three times, and a text kept from the previous
    // assignment would show up at once.
    v.setDouble(1e20);
    EXPECT_EQ(str(*v.readText()), "100000000000000000000.0000");
    v.setDouble(-1e20);
    EXPECT_EQ(str(*v.readText()), "-100000000000000000000.0000");
    v.setDouble(std::numeric_limits<double>::infinity());
    // Infinity has no digits to round, so it is the one text here without four decimals.
    EXPECT_EQ(str(*v.readText()), "inf");
}

TEST(AttrValue, IntegerAndBooleanConversions) {
    CAttrValue v;
    v.setInt(-7);
    bool b = false;
    double d = 0;
    ASSERT_TRUE(v.readBool(b));
    EXPECT_TRUE(b);
    ASSERT_TRUE(v.readDouble(d));
    EXPECT_EQ(d, -7.0);
    EXPECT_EQ(str(*v.readText()), "-7");

    // The value still holds the forms read from -7. If the assignment did not drop them, the
    // boolean would stay true.
    v.setInt(0);
    ASSERT_TRUE(v.readBool(b));
    EXPECT_FALSE(b);

    struct Case {
        const char* text;
        int32_t i;
        double d;
    };
    for (const Case& c : {Case{"true", 1, 1.0}, Case{"false", 0, 0.0}}) {
        CAttrValue bv = textValue(c.text);
        int32_t i = -1;
        ASSERT_TRUE(bv.readInt(i));
        EXPECT_EQ(i, c.i);
        // A boolean read as a double gives 0.0 or 1.0.
        ASSERT_TRUE(bv.readDouble(d));
        EXPECT_EQ(d, c.d);
        EXPECT_EQ(str(*bv.readText()), c.text);
    }
}

TEST(AttrValue, UnsetReadsDefaultsAndCachesThem) {
    CAttrValue v;
    // The variables start with values other than the defaults, so each read has to write false, 0
    // or 0.0 to pass.
    bool b = true;
    int32_t i = 1;
    double d = 1;
    ASSERT_TRUE(v.readBool(b));
    ASSERT_TRUE(v.readInt(i));
    ASSERT_TRUE(v.readDouble(d));
    ASSERT_NE(v.readText(), nullptr);
    EXPECT_FALSE(b);
    EXPECT_EQ(i, 0);
    EXPECT_EQ(d, 0.0);
    EXPECT_TRUE(v.readText()->isEmpty());
    // Each of the four reads leaves its form valid, yet the type below is still unset: caching a
    // form does not give the value a type.
    EXPECT_EQ(v.flags() & CAttrValue::kFormBits, CAttrValue::kBoolValid | CAttrValue::kIntValid |
                                                     CAttrValue::kDoubleValid | CAttrValue::kTextValid);
    EXPECT_EQ(v.type(), CAttrValue::kUnset);
}

TEST(AttrValue, PointerConvertsToNothing) {
    int target = 0;
    CAttrValue v;
    v.setPointer(&target);
    bool b = true;
    int32_t i = 3;
    double d = 3;
    EXPECT_FALSE(v.readBool(b));
    EXPECT_FALSE(v.readInt(i));
    EXPECT_FALSE(v.readDouble(d));
    // Null, not an empty text: this is how callers tell a pointer from an unset value, whose text
    // is empty.
    EXPECT_EQ(v.readText(), nullptr);
    EXPECT_EQ(v.pointer(), &target);
    EXPECT_EQ(v.flags() & CAttrValue::kFormBits, CAttrValue::kPointerValid);
    v.setInt(1);
    // The pointer is a form like the others, so assigning an integer drops it and the accessor
    // returns null.
    EXPECT_EQ(v.pointer(), nullptr);
}

TEST(AttrValue, AssignmentReplacesFormsAndKeepsBookkeeping) {
    // Given a second form on purpose: the copy at the end must take over both the integer and the
    // cached double.
    CAttrValue v = textValue("12");
    double d = 0;
    ASSERT_TRUE(v.readDouble(d));

    // The bookkeeping bits are set by the object that owns the attribute.
    CObject o;
    ASSERT_EQ(o.setAttr(CString("x"), CString("1"), false), nullptr);
    CAttrValue& x = o.attributes().findCStr("x")->value;
    // Makes sure there are bookkeeping bits to lose; without any, the comparisons below would
    // prove nothing about them.
    EXPECT_TRUE(x.flags() & CAttrValue::kHandlerResolved);
    const uint8_t kept = x.flags() & CAttrValue::kAttrBits;
    x.setDouble(2.0);
    EXPECT_EQ(x.flags(), kept | CAttrValue::kDoubleValid);
    x.setText(CString("abc"));
    EXPECT_EQ(x.flags(), kept | CAttrValue::kTextValid);
    x.setPointer(nullptr);
    // A null pointer is still an assigned pointer, so its form bit is set.
    EXPECT_EQ(x.flags(), kept | CAttrValue::kPointerValid);
    x.copyFrom(v);
    // The copy brings the forms and type of its source, while the bits of the attribute it is
    // written to stay as they were.
    EXPECT_EQ(x.flags(), kept | CAttrValue::kIntValid | CAttrValue::kDoubleValid);
    EXPECT_EQ(x.type(), CAttrValue::kInt);
}

TEST(AttrValue, CopyConstructionStartsWithoutBookkeeping) {
    CObject o;
    ASSERT_EQ(o.setAttr(CString("x"), CString("7"), false), nullptr);
    CAttrValue& x = o.attributes().findCStr("x")->value;
    double d = 0;
    ASSERT_TRUE(x.readDouble(d));
    // The source must carry bookkeeping bits here, or a copy without them would prove nothing.
    ASSERT_NE(x.flags() & CAttrValue::kAttrBits, 0);

    CAttrValue copy(x);
    // Both forms are copied, the bits of the owner are not. Unlike copyFrom, construction has no
    // bits of its own to keep, so none are left.
    EXPECT_EQ(copy.flags(), CAttrValue::kIntValid | CAttrValue::kDoubleValid);
    int32_t i = 0;
    ASSERT_TRUE(copy.readInt(i));
    EXPECT_EQ(i, 7);

    // A cloned map copies every value the same way.
    CAttrMap clone(o.attributes());
    EXPECT_EQ(clone.findCStr("x")->value.flags() & CAttrValue::kAttrBits, 0);
}

TEST(AttrValue, NumberReadsAllocateNothing) {
    CAttrValue t = textValue("123");
    CAttrValue d;
    d.setDouble(2.5);
    // Taken after the assignments, so only the reads are counted. The counter belongs to this
    // thread, and work on other threads does not disturb it.
    const uint64_t before = CMemoryPool::threadAllocCount();
    int32_t i = 0;
    double x = 0;
    bool b = false;
    // The first round does the conversions and the later ones find the kept forms, so both paths
    // must do without the pool. That includes producing the texts "123" and "2.5000".
    for (int k = 0; k < 3; ++k) {
        ASSERT_TRUE(t.readDouble(x));
        ASSERT_TRUE(t.readText());
        ASSERT_TRUE(d.readInt(i));
        ASSERT_TRUE(d.readBool(b));
        ASSERT_TRUE(d.readText());
    }
    EXPECT_EQ(CMemoryPool::threadAllocCount(), before);
}

} // namespace attrvaluetest
