// The checked "C"-locale printing of one double: which formats pass, what a bad one becomes, that
// a decimal-comma process locale does not leak into the text, and the cut at the buffer size.
#include "Core/Base/CNumberFormat.h"

#include "Support/DecimalCommaLocale.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>

namespace kel::numberformattest {
namespace {

struct NumberFormatCase {
    const char* format;
    bool accepted;
};

TEST(NumberFormat, AcceptsExactlyOneFloatingConversion) {
    const NumberFormatCase cases[] = {
        {"%g", true},   {"%.2f dB", true}, {"%+08.3e", true}, {"%lf", true},         {"100%% = %5.1f", true},
        {"%A", true},   {"%G%%", true},    {"", false},       {"plain text", false}, {"%%", false},
        {"%s", false},  {"%n", false},     {"%d", false},     {"%f %f", false},      {"%f%s", false},
        {"%*f", false}, {"%.*f", false},   {"%Lf", false},    {"%f %", false},       {"%", false},
        {"%5", false},  {"%hf", false},    {"%1$f", false},   {"x%fy%%z%n", false},
    };
    for (const NumberFormatCase& c : cases) EXPECT_EQ(isDoubleFormat(c.format), c.accepted) << c.format;
    EXPECT_FALSE(isDoubleFormat(nullptr));
}

TEST(NumberFormat, BadFormatBecomesG) {
    EXPECT_STREQ(checkDoubleFormat(CString("%.1f Hz"), CString("ctx")).narrowData(), "%.1f Hz");
    EXPECT_STREQ(checkDoubleFormat(CString("%s"), CString("ctx")).narrowData(), "%g");
    EXPECT_STREQ(checkDoubleFormat(CString("%f%f"), CString("ctx")).narrowData(), "%g");
    // Printing through an unchecked bad format falls back to "%g" too.
    EXPECT_STREQ(formatDoubleC(CString("%s"), 0.25).narrowData(), "0.25");
    EXPECT_STREQ(formatDoubleC(CString("%n"), 2.0).narrowData(), "2");
}

TEST(NumberFormat, CutAtBufferSize) {
    char out[6] = {'x', 'x', 'x', 'x', 'x', 'x'};
    EXPECT_EQ(formatDoubleC(out, 6, "%.6f", 3.25), 5);
    EXPECT_STREQ(out, "3.250");
    EXPECT_EQ(formatDoubleC(out, 1, "%g", 3.25), 0);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(formatDoubleC(out, 0, "%g", 3.25), 0);
    const CString longText = formatDoubleC(CString("%.200f"), 1.0);
    EXPECT_EQ(longText.length(), 127);
    EXPECT_STREQ(formatDoubleC(CString("%.3f"), -1.5, 4).narrowData(), "-1.");
}

// A process locale with a decimal comma; skipped when the machine has no locale sources.
TEST(NumberFormat, IgnoresDecimalCommaLocale) {
    test::CDecimalCommaLocale comma;
    if (!comma.active()) GTEST_SKIP() << "no decimal-comma locale could be made here";
    char probe[32];
    std::snprintf(probe, sizeof probe, "%.1f", 0.5);
    EXPECT_STREQ(probe, "0,5"); // the locale is really in force
    EXPECT_STREQ(formatDoubleC(CString("%.1f"), 0.5).narrowData(), "0.5");
    EXPECT_STREQ(formatDoubleC(CString("%g dB"), -12.25).narrowData(), "-12.25 dB");
}

} // namespace
} // namespace kel::numberformattest
