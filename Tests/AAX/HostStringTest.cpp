// The host string: editing, number formatting in the C locale, parsing, comparisons and the
// string interface the host calls.
#include "Audio/AAXLibrary/AAX_CString.h"
#include "Fakes/CFakeController.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <sstream>
#include <stdexcept>

namespace kel::test::hoststringtest {
namespace {

// Each test builds an AAX_CString, applies one group of operations and compares the text, length
// or return value with fixed expectations. The editing, formatting and parsing tests run tables of
// cases and make a new string for each, so no case sees the result of another. CFakeHostString
// takes the part of a string owned by the host wherever text crosses the AAX_IString interface.
// The tests do not depend on each other; the one piece of shared state is the global locale, which
// the formatting test changes and puts back.
TEST(HostStringTest, NullTextGivesTheEmptyString) {
    AAX_CString text(static_cast<const char*>(nullptr));
    EXPECT_TRUE(text.IsEmpty());
    EXPECT_EQ(text.Length(), 0u);
    EXPECT_STREQ(text.Get(), "");
    // The limit is 2^32 - 2, one below the largest 32-bit unsigned value, and it applies even to
    // an empty string.
    EXPECT_EQ(text.MaxLength(), 4294967294u);
}

TEST(HostStringTest, EraseInsertAndReplaceClipAtTheEnd) {
    struct Case {
        const char* name;
        std::function<void(AAX_CString&)> edit;
        const char* expected;
    };
    // Positions run from 0 to the length, 6 here, and 6 itself is legal: Erase(6, 1) removes
    // nothing and Insert(6, ...) appends. Counts are cut to what remains, so Erase(2, 100) takes
    // the four characters "cdef" and Replace(4, 10, "XY") replaces just "ef".
    const Case cases[] = {
        {"erase past the end", [](AAX_CString& s) { s.Erase(2, 100); }, "ab"},
        {"erase inside", [](AAX_CString& s) { s.Erase(2, 3); }, "abf"},
        {"erase at the end", [](AAX_CString& s) { s.Erase(6, 1); }, "abcdef"},
        {"insert at the start", [](AAX_CString& s) { s.Insert(0, "<"); }, "<abcdef"},
        {"insert at the end", [](AAX_CString& s) { s.Insert(6, AAX_CString(">")); }, "abcdef>"},
        {"replace clipped", [](AAX_CString& s) { s.Replace(4, 10, "XY"); }, "abcdXY"},
        {"replace by longer", [](AAX_CString& s) { s.Replace(1, 1, AAX_CString("123")); }, "a123cdef"},
        {"insert an integer", [](AAX_CString& s) { s.InsertInteger(3, -7); }, "abc-7def"},
        {"insert hexadecimal", [](AAX_CString& s) { s.InsertHexadecimal(0, 10, 2); }, "0x0aabcdef"},
        {"insert a real", [](AAX_CString& s) { s.InsertReal(6, 1.5, 1); }, "abcdef1.5"},
    };
    for (const Case& c : cases) {
        AAX_CString text("abcdef");
        c.edit(text);
        EXPECT_STREQ(text.Get(), c.expected) << c.name;
        // The length is compared as well because EXPECT_STREQ stops at the first zero byte and
        // would miss characters left behind it.
        EXPECT_EQ(text.Length(), std::strlen(c.expected)) << c.name;
    }
}

TEST(HostStringTest, PositionsBeyondTheEndRaiseAndLeaveTheStringAlone) {
    AAX_CString text("abc");
    AAX_CString target("keep");
    // Position 4 is the first illegal one for three characters, since a position equal to the
    // length is accepted.
    EXPECT_THROW(text.Erase(4, 1), std::out_of_range);
    EXPECT_THROW(text.Insert(4, "x"), std::out_of_range);
    EXPECT_THROW(text.InsertReal(4, 1.0, 1), std::out_of_range);
    EXPECT_THROW(text.Replace(4, 1, "x"), std::out_of_range);
    // The target is checked too: the position has to be refused before anything is written to it,
    // so "keep" survives.
    EXPECT_THROW(text.CopySubstring(4, 1, &target), std::out_of_range);
    EXPECT_STREQ(text.Get(), "abc");
    EXPECT_STREQ(target.Get(), "keep");
}

TEST(HostStringTest, CopySubstringSetsAHostString) {
    const AAX_CString text("Track 12");
    CFakeHostString target("old");
    // Of the 8 characters, 2 remain from position 6, so the count of 10 shrinks to 2. The result
    // replaces "old" rather than being added to it.
    text.CopySubstring(6, 10, &target);
    EXPECT_STREQ(target.Get(), "12");
    text.CopySubstring(0, 5, &target);
    EXPECT_STREQ(target.Get(), "Track");
}

TEST(HostStringTest, NumbersAreFormattedInTheClassicLocale) {
    // The second argument of AppendHexadecimal is a minimum number of digits: 255 with 4 is padded
    // to 00ff, while -1 with 2 still prints all eight digits of its 32-bit pattern. For AppendReal
    // it is the exact number of decimals, so -1 with 3 gives -1.000.
    struct Case {
        std::function<void(AAX_CString&)> append;
        const char* expected;
    };
    // Rounding of the exact double: 0.125 is a tie and goes to the even digit; 2.675 is stored
    // as 2.67499999999999982236431605997495353221893310546875 and rounds down.
    const Case cases[] = {
        {[](AAX_CString& s) { s.AppendReal(3.14159, 2); }, "3.14"},
        {[](AAX_CString& s) { s.AppendReal(2.5, 0); }, "2"},
        {[](AAX_CString& s) { s.AppendReal(3.5, 0); }, "4"},
        {[](AAX_CString& s) { s.AppendReal(-1, 3); }, "-1.000"},
        {[](AAX_CString& s) { s.AppendReal(0.125, 2); }, "0.12"},
        {[](AAX_CString& s) { s.AppendReal(2.675, 2); }, "2.67"},
        {[](AAX_CString& s) { s.AppendReal(1234567.0, 1); }, "1234567.0"},
        {[](AAX_CString& s) { s.AppendInteger(-42); }, "-42"},
        {[](AAX_CString& s) { s.AppendInteger(std::numeric_limits<int32_t>::min()); }, "-2147483648"},
        {[](AAX_CString& s) { s.AppendHexadecimal(255, 4); }, "0x00ff"},
        {[](AAX_CString& s) { s.AppendHexadecimal(255, 0); }, "0xff"},
        {[](AAX_CString& s) { s.AppendHexadecimal(-1, 2); }, "0xffffffff"},
        {[](AAX_CString& s) { s.AppendHexadecimal(0, 0); }, "0x0"},
        {[](AAX_CString& s) { s.AppendHexadecimal(16, 1); }, "0x10"},
    };
    // A user locale with a decimal comma must not leak into host texts.
    const std::locale previous = std::locale::global(std::locale::classic());
    for (const Case& c : cases) {
        // Starting from "=" shows that each call appends and keeps the text already there.
        AAX_CString text("=");
        c.append(text);
        EXPECT_EQ(text.Storage(), std::string("=") + c.expected);
    }
    // The global locale belongs to the whole process, so it must be put back or later tests would
    // run under a changed one.
    std::locale::global(previous);
}

TEST(HostStringTest, ParsingReadsTheLeadingNumberOrFails) {
    struct RealCase {
        const char* text;
        double value;
        bool ok;
    };
    // Leading blanks and tabs are skipped and text after the number is ignored, so "\t7.5dB" reads
    // as 7.5. Text that does not begin with a number fails, and so does empty text.
    const RealCase reals[] = {{" 12 apples", 12.0, true}, {"abc", 0.0, false},    {"", 0.0, false},
                              {"1.5e3", 1500.0, true},    {"-0.25", -0.25, true}, {"\t7.5dB", 7.5, true}};
    for (const RealCase& c : reals) {
        // No case expects -99, so a failed parse is seen to write 0 instead of leaving the
        // variable as it was.
        double value = -99.0;
        EXPECT_EQ(AAX_CString(c.text).ParseReal(&value), c.ok) << c.text;
        // Exact comparison works here because 12, 1500, -0.25 and 7.5 have exact binary forms.
        EXPECT_EQ(value, c.value) << c.text;
    }
    struct IntegerCase {
        const char* text;
        int32_t value;
        bool ok;
    };
    // Both ends of the 32-bit range parse, and one step beyond either end fails with 0; the value
    // is neither clamped nor wrapped.
    const IntegerCase integers[] = {{" 12 apples", 12, true},
                                    {"-2147483648", std::numeric_limits<int32_t>::min(), true},
                                    {"2147483647", std::numeric_limits<int32_t>::max(), true},
                                    {"2147483648", 0, false},
                                    {"-2147483649", 0, false},
                                    {"x1", 0, false},
                                    {"", 0, false}};
    for (const IntegerCase& c : integers) {
        int32_t value = -99;
        EXPECT_EQ(AAX_CString(c.text).ParseInteger(&value), c.ok) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
    }
}

TEST(HostStringTest, ComparisonsWithTextsStopAtTheFirstZeroByte) {
    // The length 4 must be given, because a std::string built from the literal alone would end at
    // the zero byte and hold just "ab".
    AAX_CString withZero(std::string("ab\0c", 4));
    EXPECT_EQ(withZero.Length(), 4u);
    EXPECT_TRUE(withZero == "ab");
    EXPECT_TRUE(withZero == AAX_CString("ab"));
    // Against a std::string the full lengths count, 4 against 2, so the same two texts that were
    // equal above now differ.
    EXPECT_FALSE(withZero == std::string("ab"));
    EXPECT_TRUE(withZero != std::string("ab"));
    EXPECT_TRUE(withZero == std::string("ab\0c", 4));
    EXPECT_TRUE(AAX_CString("abc") != "abd");
}

TEST(HostStringTest, OrderIsThatOfUnsignedBytes) {
    EXPECT_TRUE(AAX_CString("a") < AAX_CString("b"));
    EXPECT_TRUE(AAX_CString("ab") < AAX_CString("abc"));
    // 0xE9 sorts after every ASCII letter when bytes are unsigned.
    EXPECT_TRUE(AAX_CString("z") < AAX_CString("\xE9"));
    // As an unsigned byte 0xE9 is 233, above 'z' at 122; as a signed char it would be -23 and the
    // order would turn round.
    EXPECT_TRUE(AAX_CString("\xE9") > AAX_CString("z"));
    // The order is strict: equal strings are not less than each other, which sorting and ordered
    // containers rely on.
    EXPECT_FALSE(AAX_CString("b") < AAX_CString("b"));
}

TEST(HostStringTest, InterfaceAssignmentsCopyTheText) {
    CFakeHostString host("from host");
    AAX_CString copy(host);
    EXPECT_STREQ(copy.Get(), "from host");
    // Going through the base reference makes the assignments below use the operators of the
    // interface, not those of AAX_CString.
    AAX_IString& asInterface = copy;
    // The source is a temporary that dies at the end of this statement, so the text must have been
    // copied for the next check to hold.
    asInterface = static_cast<const AAX_IString&>(AAX_CString("other"));
    EXPECT_STREQ(copy.Get(), "other");
    asInterface = "text";
    EXPECT_STREQ(copy.Get(), "text");
    asInterface.Set("set");
    EXPECT_EQ(copy.Length(), 3u);
    // Assigning to itself through the interface keeps the text.
    asInterface = static_cast<const AAX_IString&>(copy);
    EXPECT_STREQ(copy.Get(), "set");
}

TEST(HostStringTest, StreamsWriteAllAndReadOneWord) {
    std::ostringstream out;
    out << AAX_CString("two words");
    EXPECT_EQ(out.str(), "two words");
    // Extraction skips the two leading blanks and stops at the next one, leaving "second" in the
    // stream.
    std::istringstream in("  first second");
    AAX_CString word;
    in >> word;
    EXPECT_STREQ(word.Get(), "first");
    AAX_CString built;
    // One += for each accepted kind of operand: host string, std::string and plain text.
    built += AAX_CString("a");
    built += std::string("b");
    built += "c";
    EXPECT_STREQ(built.Get(), "abc");
    EXPECT_EQ(built[1], 'b');
}

} // namespace
} // namespace kel::test::hoststringtest
