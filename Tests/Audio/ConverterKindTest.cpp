// The numeric value converters by kind (gain, frequency, bandwidth, percent, real, ratio, time):
// their texts in every display mode, their readings of typed text and of definition numbers,
// their scales and display values, and their init errors. The converters are built from
// definitions the way the product's "audio.paramcvt" holds them; expected texts are the documented
// examples and values worked out by hand from the formulas.
#include "AudioTestSupport.h"

#include "Audio/Params/Converters/CAudioParamConverterFreq.h"
#include "Audio/Params/Converters/CAudioParamConverterGain.h"

#include <gtest/gtest.h>

#include <cmath>

namespace converterkindtest {

namespace {

using namespace audiotest;

// The nested object names build the path "audio.paramcvt.<name>" that cvt() looks up. Variants of
// a kind differ in one attribute so that a test can pin its effect: gain0 and real0 leave out
// "decimals", and the time entries vary the scale and the is-log, is-exact and is-precise flags.
// Each entry must pass its own init, because SetUp fails on a tree that reports an error. That is
// why ratio states its decimals and each time entry a positive scale.
constexpr const char* kConverters = R"(<definitions><core:object name="audio"><core:object name="paramcvt">
    <audio:cvt-gain name="gain" scale-power="1.0" scale-threshold="-1.0" decimals="1" label="dB"/>
    <audio:cvt-gain name="gain0"/>
    <audio:cvt-freq name="freq" scale-power="1.0" scale-threshold="-1.0" label="Hz"/>
    <audio:cvt-bw name="bw" label="Oct"/>
    <audio:cvt-ratio name="ratio" decimals="2" label=""/>
    <audio:cvt-real name="real" decimals="2" label=""/>
    <audio:cvt-real name="real0"/>
    <audio:cvt-percent name="percent" label="%"/>
    <audio:cvt-time name="time" scale="0.001" label="ms" is-log="false" is-exact="false" is-precise="false"/>
    <audio:cvt-time name="time-sec" scale="1.0" label="s"/>
    <audio:cvt-time name="time-precise" scale="0.001" is-precise="true"/>
    <audio:cvt-time name="time-exact" scale="0.001" is-exact="true"/>
    <audio:cvt-time name="time-log" scale="0.001" is-log="true"/>
</core:object></core:object></definitions>)";

// 20 / ln 10.
constexpr double K = 8.685889638065037;

// Turns decibels into the amplitude factor in which gain values and ranges are held: fromDb(30) is
// about 31.62 and fromDb(-30) about 0.0316. It is the inverse of K * ln(x).
double fromDb(double db) {
    return std::pow(10.0, db / 20.0);
}

// GoogleTest makes a new fixture object for each test, so the definitions are parsed afresh each
// time and no converter state carries over from one test to the next.
class ConverterKind : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running on a tree with errors. The streamed
    // error[0] is evaluated only when the assertion fails, which is when the list has an entry.
    void SetUp() override { ASSERT_TRUE(tree.error.empty()) << tree.error[0]; }
    // Takes the short name from kConverters and adds the path in front. The table tests check the
    // result for null, so a misspelt name in a row is reported with that name.
    const CAudioParamConverter* cvt(const std::string& name) {
        return tree.find<CAudioParamConverter>(("audio.paramcvt." + name).c_str());
    }
    AudioTree tree{kConverters};
};

// One formatting check: the value is shown in the given mode by a converter whose parameter has
// the range lo..hi.
struct TextCase {
    const char* converter;
    // Range and value are in the parameter's own unit, not the displayed one: an amplitude factor
    // for gain, a fraction for percent, seconds for time. The value may lie outside the range,
    // since formatting does not limit it: 5 Hz in a 20..24000 range still reads "5.0".
    double lo, hi;
    double value;
    // 0 is the normal mode, 1 the short and 3 the precise one. Where the table has the same value
    // in modes 0 and 2, both give the same text.
    int32_t mode;
    const char* text;
};

// Most rows sit beside a rounding or band limit, so a small change in the formatting shows up
// here. Ties round away from zero: real0 turns 2.5 into "3" and -2.5 into "-3", where a plain
// printf would usually round to the even 2.
TEST_F(ConverterKind, ValueToText) {
    const double g0 = fromDb(-30), g1 = fromDb(30);
    // The number of decimals often depends on the rounded value. At 999.6 Hz normal mode has
    // already moved to "1.00k" while short mode still says "1000". Time loses decimals as it
    // grows, 5.20, 52.0, 250, and precise keeps one more. In short mode a time of 1.5 s is written
    // in seconds with a star, "1.5*". A ratio above or equal to 1 reads "1:n", one below 1 reads
    // "n:1", so 0.25 is "4.00:1".
    const TextCase cases[] = {
        // Gain with one decimal: 2.0 is 6.0206 dB.
        {"gain", g0, g1, 2.0, 0, "6.0"},
        {"gain", g0, g1, 2.0, 1, "6.0"},
        {"gain", g0, g1, 2.0, 2, "6.0"},
        {"gain", g0, g1, 2.0, 3, "6.02"},
        {"gain", g0, g1, 0.5, 0, "-6.0"},
        {"gain", g0, g1, 1.0, 0, "0.0"},
        {"gain", g0, g1, 1.0, 1, "0"},
        {"gain", g0, g1, fromDb(12), 0, "12.0"},
        {"gain", g0, g1, fromDb(12), 1, "12"},
        {"gain", g0, g1, fromDb(-3.5), 2, "-3.5"},
        {"gain", g0, g1, fromDb(-3.5), 3, "-3.50"},
        {"gain", g0, g1, fromDb(-3.5), 7, "-3.5"}, // unknown modes are normal
        // Short mode: one decimal only between 0.005 and 9.95 dB of magnitude.
        {"gain", g0, g1, fromDb(9.94), 1, "9.9"},
        {"gain", g0, g1, fromDb(-9.94), 1, "-9.9"},
        {"gain", g0, g1, fromDb(9.96), 1, "10"},
        {"gain", g0, g1, fromDb(0.004), 1, "0"},
        {"gain", g0, g1, fromDb(0.006), 1, "0.0"},
        // Without decimals, whole numbers; precise mode keeps two.
        {"gain0", g0, g1, 2.0, 0, "6"},
        {"gain0", g0, g1, 2.0, 2, "6"},
        {"gain0", g0, g1, fromDb(-6.6), 0, "-7"},
        {"gain0", g0, g1, 2.0, 3, "6.02"},
        // Frequency: normal, short and precise modes.
        {"freq", 20, 24000, 5, 0, "5.0"},
        {"freq", 20, 24000, 5, 1, "5.0"},
        {"freq", 20, 24000, 5, 3, "5.00"},
        {"freq", 20, 24000, 50, 0, "50.0"},
        {"freq", 20, 24000, 50, 1, "50"},
        {"freq", 20, 24000, 50, 3, "50.00"},
        {"freq", 20, 24000, 99.96, 0, "100"},
        {"freq", 20, 24000, 99.96, 1, "100"},
        {"freq", 20, 24000, 99.96, 3, "99.96"},
        {"freq", 20, 24000, 999.6, 0, "1.00k"},
        {"freq", 20, 24000, 999.6, 1, "1000"},
        {"freq", 20, 24000, 999.6, 3, "999.60"},
        {"freq", 20, 24000, 1234.5, 0, "1.23k"},
        {"freq", 20, 24000, 1234.5, 1, "1.2k"},
        {"freq", 20, 24000, 1234.5, 3, "1234.50"},
        {"freq", 20, 24000, 1234, 2, "1.23k"},
        {"freq", 20, 24000, 1234, 1, "1.2k"},
        {"freq", 20, 24000, 1234, 3, "1234.00"},
        {"freq", 20, 24000, 9994, 0, "9.99k"},
        {"freq", 20, 24000, 9994, 1, "10.0k"},
        {"freq", 20, 24000, 15000, 0, "15.0k"},
        {"freq", 20, 24000, 15000, 1, "15k"},
        {"freq", 20, 24000, 15000, 3, "15000.00"},
        {"freq", 20, 24000, 9.96, 1, "10"},      // round(99.6) = 100 leaves the one-decimal band
        {"freq", 20, 24000, 99.94, 0, "99.9"},   // round(999.4) = 999
        {"freq", 20, 24000, 99994, 0, "100.0k"}, // round(9999.4) > 999
        // Bandwidth: two decimals, three when precise.
        {"bw", 0.01, 7, 2.5, 0, "2.50"},
        {"bw", 0.01, 7, 2.5, 1, "2.50"},
        {"bw", 0.01, 7, 2.5, 3, "2.500"},
        {"bw", 0.01, 7, 0.3333, 0, "0.33"},
        // Percent of a fraction.
        {"percent", 0, 1, 1.0, 0, "100.0"},
        {"percent", 0, 1, 1.0, 1, "100"},
        {"percent", 0, 1, 1.0, 2, "100.0"},
        {"percent", 0, 1, 0.1234, 0, "12.3"},
        {"percent", 0, 1, 0.125, 1, "13"},
        // Real with two decimals; short mode one decimal below 9.95.
        {"real", -100, 100, 1.234, 0, "1.23"},
        {"real", -100, 100, 1.234, 3, "1.23"},
        {"real", -100, 100, 1.234, 1, "1.2"},
        {"real", -100, 100, -9.94, 1, "-9.9"},
        {"real", -100, 100, 9.96, 1, "10"},
        {"real", -100, 100, -12.5, 1, "-13"},
        {"real0", -100, 100, 2.5, 0, "3"},
        {"real0", -100, 100, -2.5, 0, "-3"},
        // Ratio with two decimals.
        {"ratio", 0.05, 20, 4, 0, "1:4.00"},
        {"ratio", 0.05, 20, 4, 1, "1:4.0"},
        {"ratio", 0.05, 20, 0.25, 0, "4.00:1"},
        {"ratio", 0.05, 20, 0.25, 1, "4.0:1"},
        {"ratio", 0.05, 20, 20, 0, "1:20.0"},
        {"ratio", 0.05, 20, 20, 1, "1:20"},
        {"ratio", 0.05, 20, 0.05, 0, "20.0:1"},
        {"ratio", 0.05, 20, 0.05, 1, "20:1"},
        {"ratio", 0.05, 20, 1.0, 0, "1:1.00"},         // q = 1000
        {"ratio", 0.05, 20, 0.999, 0, "1.00:1"},       // q = 1001, b = 1.001
        {"ratio", 0.05, 20, 9.94, 0, "1:9.94"},        // round(99.4) = 99
        {"ratio", 0.05, 20, 1.0 / 9.994, 0, "9.99:1"}, // q = 9994
        // Time in milliseconds.
        {"time", 0.0001, 40, 0.0052, 0, "5.20"},
        {"time", 0.0001, 40, 0.0052, 2, "5.20"},
        {"time", 0.0001, 40, 0.0052, 1, "5.2"},
        {"time-precise", 0.0001, 40, 0.0052, 0, "5.200"},
        {"time", 0.0001, 40, 0.052, 0, "52.0"},
        {"time", 0.0001, 40, 0.052, 1, "52"},
        {"time-precise", 0.0001, 40, 0.052, 0, "52.00"},
        {"time", 0.0001, 40, 0.25, 0, "250"},
        {"time-precise", 0.0001, 40, 0.25, 0, "250.0"},
        {"time-exact", 0.0001, 40, 0.25, 0, "250.00"},
        {"time", 0.0001, 40, 1.5, 0, "1500"},
        {"time", 0.0001, 40, 1.5, 1, "1.5*"},
        {"time", 0.0001, 40, 12.0, 1, "12*"},
        {"time", 0.0001, 40, 0.00004, 1, "0"},
        {"time", 0.0001, 40, 0.0004, 1, "0.4"},
        {"time-sec", 0.1, 40, 2.5, 0, "2.50"},
        {"time-sec", 0.1, 40, 12.5, 0, "12.5"},
    };
    for (const TextCase& c : cases) {
        const CAudioParamConverter* converter = cvt(c.converter);
        // Being fatal, this ends the whole test at the first unknown name, before the null pointer
        // is used. The text comparison below is not fatal, so one run lists all wrong texts.
        ASSERT_NE(converter, nullptr) << c.converter;
        const auto info = rangeInfo(c.lo, c.hi);
        EXPECT_EQ(str(converter->valueToText(*info, 0, nullptr, c.mode, c.value)), c.text)
            << c.converter << " " << c.value << " mode " << c.mode;
    }
}

// The formatter is callable without an object, a range or switch names. It takes the mode first
// and then the hertz, and must agree with the freq rows above: 1234.5 gives the same three texts.
// 440 has no decimal because round(4400) is above 999.
TEST_F(ConverterKind, FormatFrequencyNeedsNoConverter) {
    EXPECT_EQ(str(CAudioParamConverterFreq::formatFrequency(0, 1234.5)), "1.23k");
    EXPECT_EQ(str(CAudioParamConverterFreq::formatFrequency(1, 1234.5)), "1.2k");
    EXPECT_EQ(str(CAudioParamConverterFreq::formatFrequency(3, 1234.5)), "1234.50");
    EXPECT_EQ(str(CAudioParamConverterFreq::formatFrequency(2, 440)), "440");
}

// One reading check, shared by textToValue and parseText. The ParseText rows leave lo and hi at 0
// because that test passes one fixed range instead.
struct ReadCase {
    const char* converter;
    double lo, hi;
    const char* text;
    // The expected success flag. With false, value still matters: it is the fallback the converter
    // must return for text it cannot read.
    bool ok;
    double value;
};

// textToValue: the user's entry, limited; on text not understood the kind's fallback and ok 0.
TEST_F(ConverterKind, TextToValue) {
    // g0 serves twice in the gain rows, as the lower limit and as the fallback for unreadable text
    // such as "6 dB".
    const double g0 = fromDb(-30), g1 = fromDb(30);
    // A comma counts as a decimal point, so "-3,5" is -3.5 dB. Limiting comes after the
    // conversion: "30k" becomes 30000 and then 24000. A lone ratio number n means n:1, so "4"
    // gives 1 / 4 = 0.25. Ratios very close to 1 are moved to 0.001 beside it: "1:1.0005" gives
    // 1.001, while "1:0.9995" and an exact "1:1" give 0.999.
    const ReadCase cases[] = {
        {"gain", g0, g1, "-6", true, 0.5011872336272722},
        {"gain", g0, g1, "0", true, 1.0},
        {"gain", g0, g1, "-3,5", true, 0.6683439175686146},
        {"gain", g0, g1, "40", true, g1},
        {"gain", g0, g1, "6 dB", false, g0},
        {"gain", g0, g1, "", false, g0},
        {"freq", 20, 24000, "2k", true, 2000},
        {"freq", 20, 24000, "2K", true, 2000},
        {"freq", 20, 24000, "2.5k", true, 2500},
        {"freq", 20, 24000, "440", true, 440},
        {"freq", 20, 24000, "30000", true, 24000},
        {"freq", 20, 24000, "30k", true, 24000},
        {"freq", 20, 24000, "5", true, 20},
        {"freq", 20, 24000, "2 k", false, 20000}, // min * 1000, limited
        {"freq", 20, 24000, "k", false, 20000},
        {"freq", 20, 24000, "2kHz", false, 20},
        {"freq", 20, 24000, "", false, 20},
        {"bw", 0.01, 7, "2.5", true, 2.5},
        {"bw", 0.01, 7, "9", true, 7},
        {"bw", 0.01, 7, "wide", false, 0.01},
        {"percent", 0, 1, "50", true, 0.5},
        {"percent", 0, 1, "150", true, 1.0},
        {"percent", 0, 1, "50%", false, 0},
        {"real", -100, 100, "12.345", true, 12.345},
        {"real", -100, 100, "-1e3", true, -100},
        {"real", -100, 100, "x", false, -100},
        {"ratio", 0.05, 20, "1:4", true, 4},
        {"ratio", 0.05, 20, "4:1", true, 0.25},
        {"ratio", 0.05, 20, "4", true, 0.25},
        {"ratio", 0.05, 20, " 1 : 4 ", true, 4}, // the two pieces are trimmed
        {"ratio", 0.05, 20, "1:1", true, 0.999},
        {"ratio", 0.05, 20, "2:2", true, 0.999},
        {"ratio", 0.05, 20, "1:1.0005", true, 1.001},
        {"ratio", 0.05, 20, "1:0.9995", true, 0.999},
        {"ratio", 0.05, 20, "1:100", true, 20},
        {"ratio", 0.05, 20, "1:0", false, 0.05},
        {"ratio", 0.05, 20, "0:1", false, 0.05},
        {"ratio", 0.05, 20, "a:b", false, 0.05},
        {"ratio", 0.05, 20, "1:2:3", false, 0.05},
        {"ratio", 0.05, 20, "", false, 0.05},
        {"ratio", 0.05, 20, " 4", false, 0.05}, // a lone piece is not trimmed
        {"time", 0.0001, 40, "5", true, 0.005},
        {"time", 0.0001, 40, "50000", true, 40},
        {"time", 0.0001, 40, "5 ms", false, 0.0001},
        {"time-sec", 0.1, 40, "2.5", true, 2.5},
    };
    for (const ReadCase& c : cases) {
        const CAudioParamConverter* converter = cvt(c.converter);
        ASSERT_NE(converter, nullptr) << c.converter;
        const auto info = rangeInfo(c.lo, c.hi);
        // Starts as the opposite of the expected flag, so a converter that never writes it fails
        // the check.
        bool ok = !c.ok;
        const double v = converter->textToValue(*info, 0, CString(c.text), &ok);
        EXPECT_EQ(ok, c.ok) << c.converter << " '" << c.text << "'";
        // The tolerance is relative to the expected value. For an expected 0 it is 0 as well, so
        // those rows must match exactly.
        EXPECT_NEAR(v, c.value, 1e-12 * std::fabs(c.value)) << c.converter << " '" << c.text << "'";
        // The flag is optional.
        EXPECT_EQ(converter->textToValue(*info, 0, CString(c.text), nullptr), v);
    }
}

// parseText: numbers of the definitions, never limited, with a fixed fallback per kind.
TEST_F(ConverterKind, ParseText) {
    const auto info = rangeInfo(1, 2); // never consulted for the range
    // The results lie far outside 1..2, so any limiting would show: "40" must give a gain of 100
    // and not 2. The fallbacks do not follow the range minimum either; they are 1.0 for gain,
    // 0.001 for bandwidth, 0.5 for ratio and 0 for the other kinds here.
    const ReadCase cases[] = {
        {"gain", 0, 0, "40", true, 100.0},  {"gain", 0, 0, "-6", true, 0.5011872336272722},
        {"gain", 0, 0, "abc", false, 1.0},  {"freq", 0, 0, "96000", true, 96000},
        {"freq", 0, 0, "3k", true, 3000},   {"freq", 0, 0, "xk", false, 0},
        {"freq", 0, 0, "x", false, 0},      {"bw", 0, 0, "7", true, 7},
        {"bw", 0, 0, "", false, 0.001},     {"percent", 0, 0, "250", true, 2.5},
        {"percent", 0, 0, "%", false, 0},   {"real", 0, 0, "8192", true, 8192},
        {"real", 0, 0, "-", false, 0},      {"ratio", 0, 0, "1:40", true, 40},
        {"ratio", 0, 0, "1:", true, 0.999}, // empty pieces are dropped: "1" alone, 1 / 1
        {"ratio", 0, 0, "1:0", false, 0.5}, {"time", 0, 0, "40", true, 0.04},
        {"time", 0, 0, "forty", false, 0},
    };
    for (const ReadCase& c : cases) {
        const CAudioParamConverter* converter = cvt(c.converter);
        ASSERT_NE(converter, nullptr) << c.converter;
        // Preset to the wrong answer, as in TextToValue, so that the flag must really be written.
        bool ok = !c.ok;
        const double v = converter->parseText(*info, 0, CString(c.text), &ok);
        EXPECT_EQ(ok, c.ok) << c.converter << " '" << c.text << "'";
        EXPECT_NEAR(v, c.value, 1e-12 * std::fabs(c.value)) << c.converter << " '" << c.text << "'";
    }
}

// A switch gives a value a name that stands in for its number, in both directions: "Off" is read
// as 0, and 0 is shown as "Off". Percent and frequency must treat it alike, so the same checks run
// on both.
TEST_F(ConverterKind, SwitchNamesOfFrequencyAndPercent) {
    auto info = rangeInfo(0, 1);
    // switchValues and switchNames are parallel lists, so each value is added together with its
    // name to keep the indexes in step.
    info->switchValues.add(0);
    info->switchNames.addCStr("Off");
    info->switchValues.add(1);
    info->switchNames.addCStr("Full"); // only the first switch takes part
    for (const char* name : {"percent", "freq"}) {
        const CAudioParamConverter* converter = cvt(name);
        ASSERT_NE(converter, nullptr);
        // The flag is set to the opposite of the expected outcome before each call that checks it.
        bool ok = false;
        EXPECT_EQ(converter->textToValue(*info, 0, CString("Off"), &ok), 0) << name;
        EXPECT_TRUE(ok) << name;
        ok = false;
        EXPECT_EQ(converter->parseText(*info, 0, CString("Off"), &ok), 0) << name;
        EXPECT_TRUE(ok) << name;
        ok = true;
        converter->textToValue(*info, 0, CString("off"), &ok); // exact match only
        EXPECT_FALSE(ok) << name;
        ok = true;
        converter->textToValue(*info, 0, CString("Full"), &ok);
        EXPECT_FALSE(ok) << name;
        // The match has a small tolerance: 0.004 still counts as the switch value 0. The 0.006
        // checked after the loop is already outside it and is shown as "0.6" percent.
        EXPECT_EQ(str(converter->valueToText(*info, 0, nullptr, 0, 0.004)), "Off") << name;
        EXPECT_EQ(str(converter->valueToText(*info, 0, nullptr, 1, 0.0)), "Off") << name;
    }
    // 1.0 equals the second switch value, yet the number is shown and not "Full".
    EXPECT_EQ(str(cvt("percent")->valueToText(*info, 0, nullptr, 0, 1.0)), "100.0");
    EXPECT_EQ(str(cvt("percent")->valueToText(*info, 0, nullptr, 0, 0.006)), "0.6");
}

// Three measures of one setting are compared: the normalized position 0..1, the parameter value,
// and the display value in the user's unit. Most kinds are checked in both directions, so a scale
// and its inverse cannot drift apart unnoticed.
TEST_F(ConverterKind, ScalesAndDisplayValues) {
    // Gain: a log scale over -30..+30 dB puts 0 dB in the middle; display values are decibels.
    const auto gain = rangeInfo(fromDb(-30), fromDb(30));
    const CAudioParamConverter* g = cvt("gain");
    // The middle of a log scale is the geometric mean of its limits: sqrt(0.0316 * 31.6) = 1.
    EXPECT_NEAR(g->normalizedToValue(*gain, 0, 0.5), 1.0, 1e-15);
    // In decibels the log scale is linear: -30 + 0.75 * 60 = 15. The next line goes the other way,
    // (-15 + 30) / 60 = 0.25.
    EXPECT_NEAR(g->normalizedToDisplay(*gain, 0, 0.75), 15.0, 1e-12);
    EXPECT_NEAR(g->displayToNormalized(*gain, 0, -15.0), 0.25, 1e-12);
    EXPECT_NEAR(g->displayToNormalized(*gain, 0, 40.0), 1.0, 1e-12); // limited to +30 dB
    // Checks the test's own constant against fromDb and calls no converter.
    EXPECT_NEAR(K * std::log(fromDb(-6)), -6.0, 1e-12);

    // Frequency: the log scale, the value as display.
    const auto freq = rangeInfo(20, 20000);
    // sqrt(20 * 20000) = 632.4555.
    EXPECT_NEAR(cvt("freq")->normalizedToDisplay(*freq, 0, 0.5), 632.4555320336759, 1e-9);
    EXPECT_NEAR(cvt("freq")->displayToNormalized(*freq, 0, 632.4555320336759), 0.5, 1e-12);

    // Bandwidth: quadratic.
    const auto bw = rangeInfo(0.01, 7);
    // The position is squared before it is spread over the range: 0.01 + 6.99 * 0.25 = 1.7575.
    EXPECT_NEAR(cvt("bw")->normalizedToValue(*bw, 0, 0.5), 1.7575, 1e-15);
    EXPECT_NEAR(cvt("bw")->valueToNormalized(*bw, 0, 1.7575), 0.5, 1e-15);

    // Percent: linear over the fraction; display in percent.
    const auto percent = rangeInfo(0, 2);
    // A quarter of the range 0..2 is the fraction 0.5, shown as 50.
    EXPECT_DOUBLE_EQ(cvt("percent")->normalizedToDisplay(*percent, 0, 0.25), 50);
    EXPECT_DOUBLE_EQ(cvt("percent")->displayToNormalized(*percent, 0, 50), 0.25);
    // 500 percent is the fraction 5, above the maximum of 2, so the position stops at 1.
    EXPECT_DOUBLE_EQ(cvt("percent")->displayToNormalized(*percent, 0, 500), 1.0);

    // Ratio: even angles; over 0..1 the middle is tan(pi / 8).
    const auto ratio = rangeInfo(0, 1);
    // The position runs evenly over the angle whose tangent is the ratio. The limits 0 and 1 are
    // the angles 0 and pi / 4, which puts the middle at pi / 8.
    EXPECT_NEAR(cvt("ratio")->normalizedToValue(*ratio, 0, 0.5), 0.41421356237309503, 1e-15);
    EXPECT_NEAR(cvt("ratio")->valueToNormalized(*ratio, 0, 0.41421356237309503), 0.5, 1e-15);

    // Time: quadratic by default, linear when exact, logarithmic when asked; display in units.
    const auto time = rangeInfo(0, 0.04);
    // 0.04 * 0.5 * 0.5 = 0.01 seconds, which the scale of 0.001 shows as 10 two lines further
    // down.
    EXPECT_NEAR(cvt("time")->normalizedToValue(*time, 0, 0.5), 0.01, 1e-17);
    EXPECT_NEAR(cvt("time")->valueToNormalized(*time, 0, 0.01), 0.5, 1e-15);
    EXPECT_NEAR(cvt("time")->normalizedToDisplay(*time, 0, 0.5), 10, 1e-12);
    EXPECT_NEAR(cvt("time")->displayToNormalized(*time, 0, 10), 0.5, 1e-12);
    EXPECT_NEAR(cvt("time")->displayToNormalized(*time, 0, 100), 1.0, 1e-12);
    EXPECT_NEAR(cvt("time-exact")->normalizedToValue(*time, 0, 0.5), 0.02, 1e-17);
    // The log scale gets a range of its own because the logarithm of the lower limit 0 used above
    // does not exist. Its middle is sqrt(0.001 * 1) = 0.0316.
    const auto logTime = rangeInfo(0.001, 1);
    EXPECT_NEAR(cvt("time-log")->normalizedToValue(*logTime, 0, 0.5), 0.03162277660168379, 1e-15);
    EXPECT_NEAR(cvt("time-log")->valueToNormalized(*logTime, 0, 0.03162277660168379), 0.5, 1e-15);
}

// Uses no fixture, since each case builds a small tree around a single converter and looks at the
// errors that building it leaves behind.
TEST(ConverterKindInit, ErrorsAndDefaults) {
    struct Case {
        const char* element;
        const char* message; // "" for success
        // Ends at the opening bracket, so the line number that follows in the error text is left
        // open and may change.
        const char* source;  // of the first location line
    };
    // The rows fix the limits of "decimals": 10 is accepted and 11 refused, and ratio refuses 0
    // where gain may omit the attribute. The messages differ in what they print. Ratio repeats the
    // attribute's text, so a missing one leaves two spaces in a row. Time prints the number it
    // read with four decimals, so both a missing scale and "ms" appear as 0.0000.
    const Case cases[] = {
        {R"(<audio:cvt-gain name="c" decimals="10"/>)", "", ""},
        {R"(<audio:cvt-gain name="c" decimals="11"/>)", "Invalid 'decimals' attribute value 11 specified.",
         "Audio/Converters/CAudioParamConverterGain.cpp("},
        {R"(<audio:cvt-gain name="c" decimals="-1"/>)", "Invalid 'decimals' attribute value -1 specified.",
         "Audio/Converters/CAudioParamConverterGain.cpp("},
        {R"(<audio:cvt-freq name="c" scale-power="0"/>)",
         "Invalid 'scale-power' attribute value 0 specified.",
         "Audio/Converters/CAudioParamConverterLog.cpp("},
        {R"(<audio:cvt-real name="c" decimals="11"/>)", "Invalid decimals 11 specified.",
         "Audio/Converters/CAudioParamConverterReal.cpp("},
        {R"(<audio:cvt-real name="c" decimals="-2"/>)", "Invalid decimals -2 specified.",
         "Audio/Converters/CAudioParamConverterReal.cpp("},
        {R"(<audio:cvt-ratio name="c" decimals="1"/>)", "", ""},
        {R"(<audio:cvt-ratio name="c" decimals="0"/>)", "Invalid decimals 0 specified.",
         "Audio/Converters/CAudioParamConverterRatio.cpp("},
        {R"(<audio:cvt-ratio name="c"/>)", "Invalid decimals  specified.",
         "Audio/Converters/CAudioParamConverterRatio.cpp("},
        {R"(<audio:cvt-ratio name="c" decimals="11"/>)", "Invalid decimals 11 specified.",
         "Audio/Converters/CAudioParamConverterRatio.cpp("},
        {R"(<audio:cvt-time name="c" scale="0"/>)", "Invalid scale 0.0000 specified.",
         "Audio/Converters/CAudioParamConverterTime.cpp("},
        {R"(<audio:cvt-time name="c"/>)", "Invalid scale 0.0000 specified.",
         "Audio/Converters/CAudioParamConverterTime.cpp("},
        {R"(<audio:cvt-time name="c" scale="-0.5"/>)", "Invalid scale -0.5000 specified.",
         "Audio/Converters/CAudioParamConverterTime.cpp("},
        {R"(<audio:cvt-time name="c" scale="ms"/>)", "Invalid scale 0.0000 specified.",
         "Audio/Converters/CAudioParamConverterTime.cpp("},
    };
    for (const Case& c : cases) {
        // The wrapping object is named "k" and the converter "c", which gives the path "k.c" that
        // the location line must contain.
        AudioTree tree(std::string("<definitions><core:object name=\"k\">") + c.element +
                       "</core:object></definitions>");
        if (!*c.message) {
            EXPECT_TRUE(tree.error.empty()) << c.element << ": " << tree.error[0];
            // A successful tree has no error lines, so the indexing below must be skipped.
            continue;
        }
        // Fatal, because the lines below read error[0], the message, and error[1], its first
        // location.
        ASSERT_GE(tree.error.size(), 2u) << c.element;
        EXPECT_EQ(tree.error[0], c.message);
        // rfind with start position 0 can match only at the beginning, which makes this a "starts
        // with" test.
        EXPECT_EQ(tree.error[1].rfind(c.source, 0), 0u) << tree.error[1];
        EXPECT_NE(tree.error[1].find("// k.c"), std::string::npos) << tree.error[1];
    }
    // A missing "decimals" gives whole-number texts.
    AudioTree tree("<definitions><core:object name=\"k\"><audio:cvt-gain name=\"g\"/><audio:cvt-real "
                   "name=\"r\"/></core:object></definitions>");
    const auto info = rangeInfo(0.01, 100);
    // 0.5 is -6.02 dB and rounds to "-6". As a plain real number it is a tie and rounds away from
    // zero to "1".
    EXPECT_EQ(str(tree.find<CAudioParamConverter>("k.g")->valueToText(*info, 0, nullptr, 0, 0.5)), "-6");
    EXPECT_EQ(str(tree.find<CAudioParamConverter>("k.r")->valueToText(*info, 0, nullptr, 0, 0.5)), "1");
}

} // namespace

} // namespace converterkindtest
