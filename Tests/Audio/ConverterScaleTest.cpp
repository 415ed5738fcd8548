// Value converters, the common part: attributes read at init, the linear, logarithmic and rounded
// scales, limiting to the range, the base display conversions and the real-number grammar that
// every numeric converter reads texts with. Expected values are worked from the formulas by hand.
#include "AudioTestSupport.h"

#include "Audio/Params/CAudioParamDef.h"
#include "Audio/Params/Converters/CAudioParamConverterGain.h"
#include "Audio/Params/Converters/CAudioParamConverterLog.h"
#include "Audio/Params/Converters/CAudioParamConverterReal.h"

#include <gtest/gtest.h>

#include <cmath>

namespace converterscaletest {

namespace {

using namespace audiotest;

// A log converter per setting; gain is the log kind whose init adds nothing to the scale.
std::string logTree(const std::string& attributes) {
    return "<definitions><core:object name=\"cvt\"><audio:cvt-gain name=\"log\" " + attributes +
           "/></core:object></definitions>";
}

TEST(ConverterBase, LabelAndDiscreteFlagFromAttributes) {
    AudioTree tree(R"(<definitions><core:object name="cvt">
        <audio:cvt-real name="bare"/>
        <audio:cvt-real name="set" label="dB" is-discrete="true"/>
    </core:object></definitions>)");
    ASSERT_TRUE(tree.error.empty()) << tree.error[0];
    const auto* bare = tree.find<CAudioParamConverter>("cvt.bare");
    const auto* set = tree.find<CAudioParamConverter>("cvt.set");
    ASSERT_TRUE(bare && set);
    EXPECT_EQ(str(bare->label()), "");
    EXPECT_FALSE(bare->isDiscrete());
    EXPECT_EQ(str(set->label()), "dB");
    EXPECT_TRUE(set->isDiscrete());
}

TEST(ConverterLog, InitReadsPowerAndThreshold) {
    struct Case {
        const char* attributes;
        const char* message; // "" for success
        double power;
        double threshold;
    };
    const Case cases[] = {
        {"", "", 1.0, -1.0},
        {"scale-power=\"2\" scale-threshold=\"0.5\"", "", 2.0, 0.5},
        {"scale-power=\"abc\"", "", 1.0, -1.0},
        {"scale-threshold=\"1\"", "", 1.0, 1.0},
        {"scale-power=\"0\"", "Invalid 'scale-power' attribute value 0 specified.", 0, 0},
        {"scale-power=\"-1\"", "Invalid 'scale-power' attribute value -1 specified.", 0, 0},
        {"scale-threshold=\"1.5\"", "Invalid 'scale-threshold' attribute value 1.5 specified.", 0, 0},
    };
    for (const Case& c : cases) {
        AudioTree tree(logTree(c.attributes));
        if (*c.message) {
            ASSERT_GE(tree.error.size(), 3u) << c.attributes;
            EXPECT_EQ(tree.error[0], c.message);
            // The scale's own location names the converter; the gain's init adds its own.
            EXPECT_EQ(tree.error[1].rfind("Audio/Converters/CAudioParamConverterLog.cpp(", 0), 0u)
                << tree.error[1];
            EXPECT_NE(tree.error[1].find("// cvt.log"), std::string::npos) << tree.error[1];
            EXPECT_EQ(tree.error[2].rfind("Audio/Converters/CAudioParamConverterGain.cpp(", 0), 0u)
                << tree.error[2];
            continue;
        }
        ASSERT_TRUE(tree.error.empty()) << c.attributes << ": " << tree.error[0];
        const auto* log = tree.find<CAudioParamConverterLog>("cvt.log");
        ASSERT_NE(log, nullptr);
        EXPECT_EQ(log->scalePower(), c.power) << c.attributes;
        EXPECT_EQ(log->scaleThreshold(), c.threshold) << c.attributes;
    }
}

struct ScaleCase {
    const char* attributes;
    double lo, hi;
    double x;     // normalised position
    double value; // the value at x
};

TEST(ConverterLog, ScaleBothWays) {
    const ScaleCase cases[] = {
        // p = 1, no threshold: the geometric mean sits in the middle, sqrt(20 * 20000).
        {"", 20, 20000, 0.5, 632.4555320336759},
        {"", 20, 20000, 0.0, 20},
        {"", 20, 20000, 1.0, 20000},
        // p = 2 over 1..100: u = 0.25^(1/2) = 0.5, so 100^0.5.
        {"scale-power=\"2\"", 1, 100, 0.25, 10},
        // Threshold 0.5 over 0.1..4: 1.0 at the threshold, max^u above, 0.1 * 10^u below.
        {"scale-threshold=\"0.5\"", 0.1, 4, 0.5, 1.0},
        {"scale-threshold=\"0.5\"", 0.1, 4, 0.0, 0.1},
        {"scale-threshold=\"0.5\"", 0.1, 4, 1.0, 4},
        {"scale-threshold=\"0.5\"", 0.1, 4, 0.75, 2},                   // 0.5 + 0.5 * ln 2 / ln 4
        {"scale-threshold=\"0.5\"", 0.1, 4, 0.25, 0.31622776601683794}, // 0.1 * 10^0.5
        // The power shapes the lower piece only: (0.125 / 0.5)^(1/2) = 0.5, 0.1 * 10^0.5.
        {"scale-threshold=\"0.5\" scale-power=\"2\"", 0.1, 4, 0.125, 0.31622776601683794},
        {"scale-threshold=\"0.5\" scale-power=\"2\"", 0.1, 4, 0.75, 2},
    };
    for (const ScaleCase& c : cases) {
        AudioTree tree(logTree(c.attributes));
        ASSERT_TRUE(tree.error.empty()) << tree.error[0];
        const auto* log = tree.find<CAudioParamConverterLog>("cvt.log");
        ASSERT_NE(log, nullptr);
        const auto info = rangeInfo(c.lo, c.hi);
        EXPECT_NEAR(log->normalizedToValue(*info, 0, c.x), c.value, 1e-12 * c.value)
            << c.attributes << " x=" << c.x;
        EXPECT_NEAR(log->valueToNormalized(*info, 0, c.value), c.x, 1e-12)
            << c.attributes << " v=" << c.value;
    }
}

TEST(ConverterLog, ThresholdOfOneGivesTheMaximumAtTheTop) {
    AudioTree tree(logTree("scale-threshold=\"1\""));
    ASSERT_TRUE(tree.error.empty());
    const auto* log = tree.find<CAudioParamConverterLog>("cvt.log");
    ASSERT_NE(log, nullptr);
    const auto info = rangeInfo(0.1, 4);
    // The upper piece is empty: position 1 is the maximum, not 0/0.
    EXPECT_EQ(log->normalizedToValue(*info, 0, 1.0), 4.0);
    // Below it the whole width runs from min to 1.0: 0.1 * 10^0.5 in the middle.
    EXPECT_NEAR(log->normalizedToValue(*info, 0, 0.5), 0.31622776601683794, 1e-15);
    EXPECT_NEAR(log->normalizedToValue(*info, 0, 0.999999), 0.99999769741, 1e-9);
    EXPECT_EQ(log->valueToNormalized(*info, 0, 1.0), 1.0);
    EXPECT_EQ(log->valueToNormalized(*info, 0, 4.0), 1.0);
    EXPECT_NEAR(log->valueToNormalized(*info, 0, 0.31622776601683794), 0.5, 1e-15);
}

TEST(ConverterScale, LinearAndRoundedScales) {
    AudioTree tree(R"(<definitions><core:object name="cvt">
        <audio:cvt-real name="real"/><audio:cvt-enum name="enum"/>
    </core:object></definitions>)");
    ASSERT_TRUE(tree.error.empty());
    const auto* real = tree.find<CAudioParamConverter>("cvt.real");
    const auto* rounded = tree.find<CAudioParamConverter>("cvt.enum");
    ASSERT_TRUE(real && rounded);
    const auto info = rangeInfo(0, 20);
    EXPECT_DOUBLE_EQ(real->normalizedToValue(*info, 0, 0.52), 10.4);
    EXPECT_DOUBLE_EQ(real->valueToNormalized(*info, 0, 10.4), 0.52);
    // Neither direction limits.
    EXPECT_DOUBLE_EQ(real->normalizedToValue(*info, 0, 1.5), 30);
    EXPECT_DOUBLE_EQ(real->valueToNormalized(*info, 0, -10), -0.5);
    // 10.4 rounds to 10, 10.5 away from zero to 11; positions stay linear.
    EXPECT_EQ(rounded->normalizedToValue(*info, 0, 0.52), 10);
    EXPECT_EQ(rounded->normalizedToValue(*info, 0, 0.525), 11);
    EXPECT_DOUBLE_EQ(rounded->valueToNormalized(*info, 0, 11), 0.55);
    const auto negative = rangeInfo(-20, 0);
    EXPECT_EQ(rounded->normalizedToValue(*negative, 0, 0.475), -11); // -10.5 away from zero
    // An upside-down range: the value at position 0 is the first bound.
    const auto down = rangeInfo(10, 0);
    EXPECT_DOUBLE_EQ(real->normalizedToValue(*down, 0, 0.25), 7.5);
}

TEST(ConverterScale, BaseDisplayLimitsToTheRangeFirst) {
    AudioTree tree(
        "<definitions><core:object name=\"cvt\"><audio:cvt-real name=\"real\"/></core:object></definitions>");
    const auto* real = tree.find<CAudioParamConverter>("cvt.real");
    ASSERT_NE(real, nullptr);
    const auto down = rangeInfo(10, 0);
    // 12 is limited to 10, which sits at position 0 of the range 10 .. 0.
    EXPECT_EQ(real->displayToNormalized(*down, 0, 12), 0.0);
    EXPECT_EQ(real->displayToNormalized(*down, 0, -3), 1.0);
    EXPECT_DOUBLE_EQ(real->normalizedToDisplay(*down, 0, 0.5), 5);
    const auto up = rangeInfo(0, 10);
    EXPECT_EQ(real->displayToNormalized(*up, 0, 12), 1.0);
    EXPECT_DOUBLE_EQ(real->displayToNormalized(*up, 0, 2.5), 0.25);
}

TEST(ConverterScale, LimitKeepsEveryValueInsideTheRange) {
    struct Case {
        double lo, hi, v, expected;
    };
    const Case cases[] = {
        {0, 10, -1, 0},        {0, 10, 11, 10},       {0, 10, 5, 5},         {10, 0, 12, 10},
        {10, 0, -3, 0},        {10, 0, 4, 4},         {0, 10, INFINITY, 10}, {0, 10, -INFINITY, 0},
        {10, 0, INFINITY, 10}, {10, 0, -INFINITY, 0},
    };
    for (const Case& c : cases) {
        const auto info = rangeInfo(c.lo, c.hi);
        EXPECT_EQ(CAudioParamConverter::limit(*info, 0, c.v), c.expected)
            << c.lo << ".." << c.hi << " " << c.v;
    }
}

TEST(ConverterScale, NaNNeverPassesALimit) {
    AudioTree tree(R"(<definitions><core:object name="cvt"><audio:cvt-real name="real"/></core:object>
        <audio:param name="p" element-size="1" converter="shared::cvt.real" min-values="0" max-values="10"
                     def-values="7"/></definitions>)");
    ASSERT_TRUE(tree.error.empty()) << tree.error[0];
    const auto* real = tree.find<CAudioParamConverter>("cvt.real");
    ASSERT_NE(real, nullptr);
    // With defaults: the parameter's default value; without: the minimum.
    const CObject* def = tree.root->findObject(CString("p"));
    ASSERT_NE(def, nullptr);
    const CAudioParamInfo& info = static_cast<const CAudioParamDef*>(def)->info();
    EXPECT_EQ(CAudioParamConverter::limit(info, 0, NAN), 7);
    EXPECT_DOUBLE_EQ(real->displayToNormalized(info, 0, NAN), 0.7);
    const auto bare = rangeInfo(2, 10);
    EXPECT_EQ(CAudioParamConverter::limit(*bare, 0, NAN), 2);
}

TEST(ConverterScale, RoundingAndNumberTexts) {
    EXPECT_EQ(CAudioParamConverter::roundHalfAway(2.5), 3);
    EXPECT_EQ(CAudioParamConverter::roundHalfAway(-2.5), -3);
    EXPECT_EQ(CAudioParamConverter::roundHalfAway(-2.4), -2);
    EXPECT_EQ(str(CAudioParamConverter::fixText(12.34, 2)), "12.34");
    EXPECT_EQ(str(CAudioParamConverter::fixText(-0.05, 2)), "-0.05");
    EXPECT_EQ(str(CAudioParamConverter::fixText(0, 1)), "0.0");
    EXPECT_EQ(str(CAudioParamConverter::fixText(1.25, 1)), "1.3");
    EXPECT_EQ(str(CAudioParamConverter::intText(-7.5)), "-8");
    // Values beyond the integers saturate instead of overflowing; NaN counts as 0.
    EXPECT_EQ(CAudioParamConverter::roundToInt64(1e300), INT64_MAX);
    EXPECT_EQ(CAudioParamConverter::roundToInt64(-1e300), INT64_MIN);
    EXPECT_EQ(CAudioParamConverter::roundToInt32(NAN), 0);
    EXPECT_EQ(CAudioParamConverter::roundToInt32(3e9), INT32_MAX);
}

// The grammar of real numbers, as every numeric converter reads them: through the real converter's
// textToValue over a wide range, in both character widths.
TEST(ConverterScale, RealNumberGrammar) {
    AudioTree tree(
        "<definitions><core:object name=\"cvt\"><audio:cvt-real name=\"real\"/></core:object></definitions>");
    const auto* real = tree.find<CAudioParamConverter>("cvt.real");
    ASSERT_NE(real, nullptr);
    const auto info = rangeInfo(-1e9, 1e9);
    struct Case {
        const char32_t* text;
        bool ok;
        double value;
    };
    const Case cases[] = {
        {U"3", true, 3},     {U"-3.5", true, -3.5}, {U"3,5", true, 3.5},  {U"+2e3", true, 2000},
        {U".5", true, 0.5},  {U"1E-2", true, 0.01}, {U"2e+2", true, 200}, {U"", false, 0},
        {U"-", false, 0},    {U"5.", false, 0},     {U"1e", false, 0},    {U" 3", false, 0},
        {U"3 ", false, 0},   {U"10k", false, 0},    {U"3 dB", false, 0},  {U"+", false, 0},
        {U".", false, 0},    {U"1.2.3", false, 0},  {U"e5", false, 0},    {U"1e5.5", false, 0},
        {U"0x10", false, 0},
    };
    for (const Case& c : cases) {
        const CString wide(c.text);
        const CString narrow = CString::initNarrowCopy(wide);
        for (const CString* text : {&narrow, &wide}) {
            bool ok = !c.ok; // every path writes the flag
            const double v = real->textToValue(*info, 0, *text, &ok);
            EXPECT_EQ(ok, c.ok) << str(*text) << (text->isWide() ? " (wide)" : "");
            EXPECT_DOUBLE_EQ(v, c.ok ? c.value : -1e9) << str(*text); // the fallback is the minimum
        }
    }
}

} // namespace

} // namespace converterscaletest
