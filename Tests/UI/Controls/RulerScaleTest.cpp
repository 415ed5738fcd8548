// The ruler scale engine: golden tick and label lists from an independent Python reference
// (Tests/Data/Ruler/ruler_reference.py), the edge cases of a build as a table, the value-to-position
// law, and the bounds that make every build end whatever the range, steps and line count.
#include "UI/Controls/CRulerArea.h"

#include "Core/Base/CNumberFormat.h"
#include "Core/Base/CStringArray.h"
#include "Support/DecimalCommaLocale.h"
#include "UI/Binding/CValueList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace kel::rulerscaletest {

namespace {

std::vector<CRulerStepping> rulerSteps(std::initializer_list<std::array<double, 3>> entries) {
    std::vector<CRulerStepping> out;
    for (const auto& e : entries) {
        CRulerStepping s;
        for (int k = 0; k < 3; ++k) s.step[k] = e[size_t(k)];
        out.push_back(s);
    }
    return out;
}

const std::vector<CRulerStepping> kProductStepping = rulerSteps({{0.5, 1, 3}, {1, 3, 6}, {3, 6, 12}});

CRulerScale dbRuler(double height, double windowScale) {
    CRulerScale s;
    s.startPosition = 0.0;
    s.endPosition = height - 1.0;
    s.minimum = -12.0;
    s.maximum = 12.0;
    s.labelSize = 5.0;
    s.steppingThreshold = 1.6 * s.labelSize;
    s.windowScale = windowScale;
    s.labelFormat = CString("%.0f");
    s.steppings = kProductStepping;
    return s;
}

CRulerScale frequencyRuler(double windowScale) {
    CRulerScale s;
    s.startPosition = 799.0;
    s.endPosition = 0.0;
    s.minimum = 20.0;
    s.maximum = 20000.0;
    s.isLog = true;
    s.labelSize = 24.0;
    s.steppingThreshold = 1.6 * s.labelSize;
    s.windowScale = windowScale;
    s.labelFormat = CString("%.0f");
    s.steppings = kProductStepping;
    return s;
}

struct RulerGoldenCase {
    std::vector<std::string> ticks;  // "level minor position"
    std::vector<std::string> labels; // "position text"
    std::vector<double> values;
};

std::map<std::string, RulerGoldenCase> readRulerGolden() {
    std::map<std::string, RulerGoldenCase> cases;
    std::ifstream in(std::string(HALMIRA_TEST_DATA) + "/Ruler/ruler_golden.txt");
    std::string line;
    RulerGoldenCase* current = nullptr;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string kind;
        words >> kind;
        if (kind == "case") {
            std::string name;
            words >> name;
            current = &cases[name];
        } else if (current && kind == "tick") {
            int level = 0, minor = 0;
            double p = 0;
            words >> level >> minor >> p;
            current->ticks.push_back(std::to_string(level) + " " + std::to_string(minor) + " " +
                                     std::to_string(std::round(p * 1e9) / 1e9));
        } else if (current && kind == "label") {
            double p = 0;
            std::string text;
            words >> p;
            std::getline(words >> std::ws, text);
            current->labels.push_back(std::to_string(std::round(p * 1e9) / 1e9) + " " + text);
        } else if (current && kind == "value") {
            double v = 0;
            words >> v;
            current->values.push_back(v);
        }
    }
    return cases;
}

RulerGoldenCase builtRuler(const CRulerScale& s) {
    RulerGoldenCase out;
    for (int level = 0; level < CRulerScale::kLevelCount; ++level)
        for (const CRulerTick& t : s.ticks[level])
            out.ticks.push_back(std::to_string(level) + " " + std::to_string(int(t.isMinor)) + " " +
                                std::to_string(std::round(t.position * 1e9) / 1e9));
    for (const CRulerLabel& l : s.labels)
        out.labels.push_back(std::to_string(std::round(l.position * 1e9) / 1e9) + " " + l.text.narrowData());
    for (int32_t i = 0; i < s.labelValues.count(); ++i) out.values.push_back(s.labelValues[i]);
    return out;
}

std::vector<std::string> labelTexts(const CRulerScale& s) {
    std::vector<std::string> out;
    for (const CRulerLabel& l : s.labels) out.push_back(l.text.narrowData());
    return out;
}

size_t tickCount(const CRulerScale& s) {
    size_t n = 0;
    for (const auto& level : s.ticks) n += size_t(level.count());
    return n;
}

} // namespace

// The product's dB and frequency rulers at three window scales, against the reference's lists.
TEST(RulerScale, BuildsTheReferenceTicksAndLabels) {
    const auto golden = readRulerGolden();
    ASSERT_EQ(golden.size(), 14u) << "Tests/Data/Ruler/ruler_golden.txt missing or incomplete";
    {
        // The output meter's level scale, where zero lies more than half a label size below the maximum.
        SCOPED_TRACE("meter-104-1");
        CRulerScale meter;
        meter.startPosition = 0.0;
        meter.endPosition = 103.0;
        meter.minimum = -60.0;
        meter.maximum = 6.0;
        meter.labelSize = 14.0;
        meter.steppingThreshold = 1.6 * 14.0;
        meter.labelFormat = CString("%.0f");
        meter.isHideOverlapping = true;
        meter.steppings = kProductStepping;
        meter.steppings.push_back(rulerSteps({{6, 12, 24}})[0]);
        CRulerArea::buildTicks(meter, true);
        const RulerGoldenCase built = builtRuler(meter);
        const RulerGoldenCase& want = golden.at("meter-104-1");
        EXPECT_EQ(built.ticks, want.ticks);
        EXPECT_EQ(built.labels, want.labels);
        EXPECT_EQ(built.values, want.values);
    }
    {
        SCOPED_TRACE("db-hide-200-1");
        CRulerScale hide = dbRuler(200, 1.0);
        hide.isHideOverlapping = true;
        hide.labelSize = 9.0;
        hide.steppingThreshold = 1.6 * 9.0;
        CRulerArea::buildTicks(hide, true);
        const RulerGoldenCase built = builtRuler(hide);
        const RulerGoldenCase& want = golden.at("db-hide-200-1");
        EXPECT_EQ(built.ticks, want.ticks);
        EXPECT_EQ(built.labels, want.labels);
        EXPECT_EQ(built.values, want.values);
        EXPECT_LT(hide.ticks[1].count(), 22); // some medium ticks gave way to major ones
    }
    for (double scale : {1.0, 1.5, 2.0}) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "-%g", scale);
        std::vector<std::pair<std::string, CRulerScale>> rulers;
        for (int height : {200, 100, 40})
            rulers.push_back({"db-" + std::to_string(height) + suffix, dbRuler(height, scale)});
        rulers.push_back({std::string("freq-800") + suffix, frequencyRuler(scale)});
        for (auto& [name, ruler] : rulers) {
            SCOPED_TRACE(name);
            CRulerArea::buildTicks(ruler, name.rfind("db", 0) == 0);
            const RulerGoldenCase built = builtRuler(ruler);
            const RulerGoldenCase& want = golden.at(name);
            EXPECT_EQ(built.ticks, want.ticks);
            EXPECT_EQ(built.labels, want.labels);
            EXPECT_EQ(built.values, want.values);
        }
    }
}

// What the golden lists mean, stated directly for the tall and short dB rulers and the frequency
// ruler, so that a wrong reference cannot hide a wrong engine.
TEST(RulerScale, ProductRulersShowTheExpectedSteps) {
    CRulerScale tall = dbRuler(200, 1.0);
    CRulerArea::buildTicks(tall, true);
    const auto texts = labelTexts(tall);
    ASSERT_GE(texts.size(), 3u);
    EXPECT_EQ(texts[0], "12");
    EXPECT_EQ(texts[1], "-12");
    EXPECT_EQ(texts[2], "0");
    EXPECT_EQ(tall.ticks[2].count(), 6); // ±3, ±6, ±9
    // Without "is-hide-overlapping-labels" each pass marks every multiple of its step itself:
    // 11 ... -11 but 0, and 11.5 ... -11.5 but 0.
    EXPECT_EQ(tall.ticks[1].count(), 22);
    EXPECT_EQ(tall.ticks[0].count(), 46);
    for (const CRulerTick& t : tall.ticks[0]) EXPECT_EQ(t.isMinor, 1);
    for (int level = 1; level < 4; ++level)
        for (const CRulerTick& t : tall.ticks[level]) EXPECT_EQ(t.isMinor, 0);
    // Minor ticks never get a label: every label value is a whole number.
    for (int32_t i = 0; i < tall.labelValues.count(); ++i)
        EXPECT_EQ(tall.labelValues[i], std::round(tall.labelValues[i]));

    CRulerScale shorter = dbRuler(100, 1.0);
    CRulerArea::buildTicks(shorter, true);
    EXPECT_EQ(shorter.ticks[2].count(), 2); // ±6: the second entry
    CRulerScale shortest = dbRuler(40, 1.0);
    CRulerArea::buildTicks(shortest, true);
    EXPECT_EQ(shortest.ticks[2].count(), 0); // major 12 falls on the ends: the third entry
    EXPECT_EQ(shortest.ticks[1].count(), 2); // ±6

    CRulerScale frequency = frequencyRuler(1.0);
    CRulerArea::buildTicks(frequency, false);
    const auto freqTexts = labelTexts(frequency);
    ASSERT_GE(freqTexts.size(), 2u);
    EXPECT_EQ(freqTexts[0], "20k");
    EXPECT_EQ(freqTexts[1], "20");
    for (size_t i = 2; i < freqTexts.size(); ++i) {
        EXPECT_NE(freqTexts[i], "20");
        EXPECT_NE(freqTexts[i], "20k");
    }
    EXPECT_NE(std::find(freqTexts.begin(), freqTexts.end(), "1k"), freqTexts.end());
    for (int level : {0, 2, 3}) EXPECT_EQ(frequency.ticks[level].count(), 0);
    EXPECT_STREQ(CRulerArea::formatNumber(true, CString("%.0f"), nullptr, 1000.0, 20, 20000).narrowData(),
                 "1k");
    EXPECT_STREQ(CRulerArea::formatNumber(true, CString("%.0f"), nullptr, 999.0, 20, 20000).narrowData(),
                 "999");
    EXPECT_STREQ(CRulerArea::formatNumber(true, CString("%.0f"), nullptr, 999.9, 20, 20000).narrowData(),
                 "1000");
}

// Edge cases of a build, one row each.
TEST(RulerScale, EdgeCases) {
    struct Row {
        const char* name;
        double minimum, maximum, start, end;
        bool isLog;
        std::vector<CRulerStepping> steppings;
        size_t ticks;
        std::vector<std::string> labels;
    };
    const std::vector<Row> rows = {
        {"both ends zero", 0, 0, 0, 199, false, kProductStepping, 0, {}},
        {"zero span", -12, 12, 50, 50, false, kProductStepping, 0, {"12"}},
        {"no stepping", -12, 12, 0, 199, false, {}, 3, {"12", "-12", "0"}},
        {"minimum zero", 0, 10, 0, 199, false, {}, 3, {"10", "0"}},
        {"log minimum zero", 0, 100, 0, 199, true, kProductStepping, 2, {"100", "0"}},
        {"log minimum negative", -10, 100, 0, 199, true, kProductStepping, 2, {"100", "-10"}},
        {"step of zero", -12, 12, 0, 199, false, rulerSteps({{0, 0, 0}}), 3, {"12", "-12", "0"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CRulerScale s;
        s.minimum = row.minimum;
        s.maximum = row.maximum;
        s.startPosition = row.start;
        s.endPosition = row.end;
        s.isLog = row.isLog;
        s.labelSize = 5;
        s.labelFormat = CString("%.0f");
        s.steppings = row.steppings;
        CRulerArea::buildTicks(s, true);
        EXPECT_EQ(tickCount(s), row.ticks);
        EXPECT_EQ(labelTexts(s), row.labels);
    }
    CRulerScale zeroSpan;
    zeroSpan.minimum = -12;
    zeroSpan.maximum = 12;
    zeroSpan.startPosition = zeroSpan.endPosition = 50;
    zeroSpan.labelFormat = CString("%.0f");
    CRulerArea::buildTicks(zeroSpan, true);
    ASSERT_EQ(zeroSpan.labels.size(), 1u);
    EXPECT_EQ(zeroSpan.labels[0].position, 50.0);
    EXPECT_EQ(zeroSpan.labelValues.count(), 0);
}

// The zero mark's label is left out when zero lies within half a label size of an end (labels of
// 12 pixels, so 6; 3 at half the window scale, 12 at double): the end label stays, the zero tick
// too. Zero lies at span x max / (max - min) from the maximum.
TEST(RulerScale, TheZeroLabelKeepsClearOfTheEndLabels) {
    struct Row {
        const char* name;
        double minimum, maximum, span, windowScale;
        bool hasZeroLabel;
    };
    const Row rows[] = {
        // Zero keeps its label when it lies more than half a label size (6 here) from both ends.
        {"9.4 below the maximum", -60, 6, 103, 1.0, true}, // 103 x 6 / 66: the output meter's scale
        {"5 below the maximum", -60, 6, 55, 1.0, false},   // 55 x 6 / 66
        {"9.4 above the minimum", -6, 60, 103, 1.0, true}, // 103 x 6 / 66
        {"just half a label size", -6, 6, 12, 1.0, false}, // exactly 6 from each end is near
        {"9.4 at half scale", -60, 6, 103, 0.5, true},     // half a label is 3 pixels there
        {"9.4 at double scale", -60, 6, 103, 2.0, false},  // and 12 here
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CRulerScale s;
        s.minimum = row.minimum;
        s.maximum = row.maximum;
        s.startPosition = 0.0;
        s.endPosition = row.span;
        s.labelSize = 12.0;
        s.windowScale = row.windowScale;
        s.labelFormat = CString("%.0f");
        CRulerArea::buildTicks(s, true);
        char top[16], bottom[16];
        std::snprintf(top, sizeof top, "%.0f", row.maximum);
        std::snprintf(bottom, sizeof bottom, "%.0f", row.minimum);
        std::vector<std::string> expected = {top, bottom};
        if (row.hasZeroLabel) expected.push_back("0");
        EXPECT_EQ(labelTexts(s), expected);
        ASSERT_EQ(s.ticks[3].count(), 3) << "the zero tick stays";
        EXPECT_DOUBLE_EQ(s.ticks[3][2].position, row.span * row.maximum / (row.maximum - row.minimum));
    }
}

// An inverted range builds the same ticks, mirrored, with the maximum still at the start.
TEST(RulerScale, MaximumBelowMinimum) {
    CRulerScale normal = dbRuler(200, 1.0);
    CRulerScale inverted = dbRuler(200, 1.0);
    inverted.minimum = 12.0;
    inverted.maximum = -12.0;
    CRulerArea::buildTicks(normal, true);
    CRulerArea::buildTicks(inverted, true);
    ASSERT_FALSE(inverted.labels.empty());
    EXPECT_EQ(inverted.labels[0].position, 0.0);
    EXPECT_STREQ(inverted.labels[0].text.narrowData(), "-12");
    for (int level = 0; level < CRulerScale::kLevelCount; ++level) {
        ASSERT_EQ(inverted.ticks[level].count(), normal.ticks[level].count()) << level;
        std::multiset<double> a, b;
        for (const CRulerTick& t : normal.ticks[level]) a.insert(std::round((199.0 - t.position) * 1e6));
        for (const CRulerTick& t : inverted.ticks[level]) b.insert(std::round(t.position * 1e6));
        EXPECT_EQ(a, b) << level;
    }
}

// "%.0f" merges labels that print alike, keeping the one nearest the printed number and dropping
// one that reads like an end label; "%.1f" leaves them apart.
TEST(RulerScale, MergesLabelsOnlyForWholeNumberFormats) {
    for (const char* format : {"%.0f", "%.1f"}) {
        SCOPED_TRACE(format);
        CRulerScale s = dbRuler(2000, 1.0);
        s.labelSize = 1.0;
        s.steppingThreshold = 1.6;
        s.labelFormat = CString(format);
        s.steppings = rulerSteps({{0.1, 0.2, 0.4}});
        CRulerArea::buildTicks(s, true);
        std::map<std::string, int> seen;
        for (const CRulerLabel& l : s.labels) ++seen[l.text.narrowData()];
        const bool isWhole = std::string(format) == "%.0f";
        bool hasDuplicates = false;
        for (const auto& [text, count] : seen) hasDuplicates |= count > 1;
        EXPECT_EQ(hasDuplicates, !isWhole);
        if (!isWhole) continue;
        // Each merged label sits where its printed number lies on the scale.
        for (size_t i = 3; i < s.labels.size(); ++i) {
            const double x = std::atof(s.labels[i].text.narrowData());
            EXPECT_NEAR(s.labels[i].position, CRulerArea::valueToPos(s, false, true, x), 1e-9)
                << s.labels[i].text.narrowData();
        }
        EXPECT_EQ(seen["12"], 1);
        EXPECT_EQ(seen["-12"], 1);
        EXPECT_EQ(seen["11"], 1);
    }
}

TEST(RulerScale, FormatsNumbers) {
    struct Row {
        bool isLog;
        const char* format;
        double value;
        const char* text;
    };
    const Row rows[] = {
        {false, "%.0f", -0.2, "0"},   {false, "%.1f", -0.2, "-0.2"},
        {false, "%.0f", -0.6, "-1"},  {true, "%.0f", 20000, "20k"},
        {true, "%.1f", 1500, "1.5k"}, {false, "%.0f", 1500, "1500"},
        {false, "%g dB", 3, "3 dB"},  {false, "", 3, ""},
        {false, "%s", 0.5, "0.5"},    {false, "%d", 2, "2"},
        {false, "%f %f", 0.5, "0.5"}, {false, "%n", 1, "1"},
    };
    for (const Row& row : rows)
        EXPECT_STREQ(
            CRulerArea::formatNumber(row.isLog, CString(row.format), nullptr, row.value, 0, 1).narrowData(),
            row.text)
            << row.format << " " << row.value;
    // Printing is cut at 63 characters.
    EXPECT_EQ(CRulerArea::formatNumber(false, CString("%.70f"), nullptr, 1.0, 0, 1).length(), 63);
}

TEST(RulerScale, LabelsFromAValueList) {
    CValueList list;
    CStringArray items;
    for (const char* t : {"L", "C", "R"}) items.addCStr(t);
    ASSERT_EQ(list.setValues(items), nullptr);
    EXPECT_STREQ(CRulerArea::formatNumber(false, CString(), &list, 0.5, 0, 1).narrowData(), "C");
    EXPECT_STREQ(CRulerArea::formatNumber(false, CString(), &list, 7, 0, 1).narrowData(), "R");
    EXPECT_STREQ(CRulerArea::formatNumber(false, CString(), &list, -7, 0, 1).narrowData(), "L");

    CRulerScale titled;
    titled.startPosition = 0;
    titled.endPosition = 100;
    titled.isTitleLabels = true;
    titled.titles = &list;
    CRulerArea::buildTicks(titled, true);
    EXPECT_EQ(labelTexts(titled), (std::vector<std::string>{"L", "C", "R"}));
    EXPECT_EQ(tickCount(titled), 0u);

    CValueList one;
    CStringArray single;
    single.addCStr("Mono");
    ASSERT_EQ(one.setValues(single), nullptr);
    titled.titles = &one;
    CRulerArea::buildTicks(titled, true);
    ASSERT_EQ(titled.labels.size(), 1u);
    EXPECT_EQ(titled.labels[0].position, 50.0);
    EXPECT_STREQ(titled.labels[0].text.narrowData(), "Mono");
}

TEST(RulerScale, LineCountMode) {
    struct Row {
        double visibleLow, visibleHigh;
        size_t labels;
        int level0;
    };
    // Lines of a 200-pixel ruler at 199, 149.25, 99.5, 49.75, 0; midpoints at 174.125 ... 24.875.
    const Row rows[] = {
        {0, 199, 5, 0},   // all five visible
        {0, 100, 5, 2},   // three visible, their two visible midpoints fit
        {0, 150, 4, 0},   // four visible, three midpoints would make seven: none added
        {500, 900, 0, 0}, // the window lies outside the scale: no pass adds anything, and it ends
    };
    for (const Row& row : rows) {
        CRulerScale s;
        s.minimum = 0;
        s.maximum = 1;
        s.startPosition = 0;
        s.endPosition = 199;
        s.lineCount = 5;
        s.visibleLow = row.visibleLow;
        s.visibleHigh = row.visibleHigh;
        CRulerArea::buildTicks(s, true);
        EXPECT_EQ(s.labels.size(), row.labels) << row.visibleHigh;
        EXPECT_EQ(s.ticks[0].count(), row.level0) << row.visibleHigh;
        EXPECT_EQ(size_t(s.ticks[1].count() + s.ticks[0].count()), row.labels);
        EXPECT_EQ(s.labelValues.count(), 0);
    }
}

TEST(RulerScale, ValueToPosition) {
    CRulerScale s = dbRuler(200, 1.0);
    // Vertical: maximum at the top (0), minimum at h - 1.
    EXPECT_EQ(CRulerArea::valueToPos(s, false, true, 12), 0.0);
    EXPECT_EQ(CRulerArea::valueToPos(s, false, true, -12), 199.0);
    EXPECT_EQ(CRulerArea::valueToPos(s, true, true, 12), 199.0);
    // Horizontal: maximum at w - 1, minimum at 0.
    CRulerScale h = frequencyRuler(1.0);
    CRulerArea::buildTicks(h, false);
    EXPECT_NEAR(CRulerArea::valueToPos(h, false, true, 20000), 799.0, 1e-9);
    EXPECT_NEAR(CRulerArea::valueToPos(h, false, true, 20), 0.0, 1e-9);
    EXPECT_NEAR(CRulerArea::valueToPos(h, false, true, 632.45553203367592), 399.5, 1e-9);

    // Round trips, inverted from first principles: f = 1 - (p - start) / span, v = min + f^(1/power) × range.
    for (bool inverted : {false, true})
        for (double power : {1.0, 2.0})
            for (bool waveform : {false, true})
                for (double v : {-12.0, -7.25, 0.0, 3.5, 12.0}) {
                    CRulerScale r = dbRuler(200, 1.0);
                    r.power = power;
                    r.isWaveform = waveform;
                    const double span = (r.endPosition - r.startPosition) * (waveform ? 0.5 : 1.0);
                    const double p = CRulerArea::valueToPos(r, inverted, true, v);
                    double f = 1.0 - (p - r.startPosition) / span;
                    if (inverted) f = 1.0 - f;
                    const double back = r.minimum + std::pow(f, 1.0 / power) * (r.maximum - r.minimum);
                    EXPECT_NEAR(back, v, 1e-9) << inverted << power << waveform;
                    // The relative position is measured from the lower end.
                    EXPECT_NEAR(CRulerArea::valueToPos(r, inverted, false, v), p - r.startPosition, 1e-9);
                }

    // The power curve applies only beyond the relative tolerance around 1.
    CRulerScale p = dbRuler(200, 1.0);
    p.power = 1.0 + 1e-16;
    EXPECT_EQ(CRulerArea::valueFraction(p, 0.0, true), 0.5);
    EXPECT_EQ(CRulerArea::valueFraction(p, -20.0, true), -1.0 / 3.0);
    p.power = 1.0 + 1e-14;
    EXPECT_NE(CRulerArea::valueFraction(p, 0.0, true), 0.5);
    EXPECT_EQ(CRulerArea::valueFraction(p, -20.0, true), 0.0); // a negative fraction becomes 0
    p.power = 2.0;
    EXPECT_EQ(CRulerArea::valueFraction(p, 0.0, true), 0.25);
    EXPECT_EQ(CRulerArea::valueFraction(p, 0.0, false), 0.5);
}

// Steps that never reach the minimum, or reach it only after millions of candidates, and ranges
// that are not numbers: every build ends with at most the bounded number of candidates per pass.
TEST(RulerScale, EveryBuildEnds) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Row {
        const char* name;
        double minimum, maximum, step;
    };
    const Row rows[] = {
        {"step 0", -12, 12, 0},
        {"step -1", -12, 12, -1},
        {"step NaN", -12, 12, nan},
        {"step 1e-12", -12, 12, 1e-12},
        {"step inf", -12, 12, inf},
        {"huge values", 1e20, 2e20, 1e12},
        {"NaN range", nan, 12, 1},
        {"infinite range", -inf, inf, 1},
        {"inverted tiny step", 12, -12, 1e-12},
        {"step below the values' precision", 1e20, 1.0000000000000002e20, 100},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        for (bool isLog : {false, true}) {
            CRulerScale s = dbRuler(200, 1.0);
            s.minimum = row.minimum;
            s.maximum = row.maximum;
            s.isLog = isLog;
            s.steppings = rulerSteps({{row.step, row.step, row.step}});
            CRulerArea::buildTicks(s, true);
            EXPECT_LE(s.passCandidates, CRulerScale::kMaxPassCandidates);
            EXPECT_LE(tickCount(s), 3u * size_t(CRulerScale::kMaxPassCandidates) + 4u);
        }
    }
    // A step of one pixel or more still runs; below one pixel the pass makes nothing.
    CRulerScale fine = dbRuler(2401, 1.0); // 100 pixels per dB
    fine.steppings = rulerSteps({{0.01, 0.01, 0.01}});
    CRulerArea::buildTicks(fine, true);
    EXPECT_GT(fine.ticks[2].count(), 0);
    fine.steppings = rulerSteps({{0.001, 0.001, 0.001}});
    CRulerArea::buildTicks(fine, true);
    EXPECT_EQ(fine.ticks[2].count(), 0);

    // A huge line count with the window outside the scale, inside it, and over a scale so long
    // that every halving pass still finds room (the fuzzer's find).
    const double windows[][3] = {{199, 0, 199}, {199, 1e6, 1e6 + 199}, {1e12, 0, 1e12}};
    for (const auto& w : windows) {
        CRulerScale s;
        s.startPosition = 0;
        s.endPosition = w[0];
        s.lineCount = 2000000000;
        s.visibleLow = w[1];
        s.visibleHigh = w[2];
        CRulerArea::buildTicks(s, true);
        EXPECT_LE(s.passCandidates, CRulerScale::kMaxPassCandidates);
        EXPECT_LE(s.labels.size(), size_t(CRulerScale::kMaxPassCandidates));
    }
}

// A relative step is a fraction of the range of each build, so zooming changes the steps with it
// and rebuilding at the same range gives the same ticks.
TEST(RulerScale, RelativeStepsFollowTheRange) {
    CRulerScale s = dbRuler(200, 1.0);
    s.steppings = rulerSteps({{0.125, 0.125, 0.25}});
    for (int k = 0; k < 3; ++k) s.steppings[0].isRelative[k] = true;
    CRulerArea::buildTicks(s, true);
    EXPECT_EQ(s.steppings[0].absStep[CRulerStepping::kMajor], 6.0);
    const int32_t majors = s.ticks[2].count();
    EXPECT_EQ(majors, 2); // ±6
    CRulerArea::buildTicks(s, true);
    EXPECT_EQ(s.ticks[2].count(), majors);
    s.minimum = -24;
    s.maximum = 24;
    CRulerArea::buildTicks(s, true);
    EXPECT_EQ(s.steppings[0].absStep[CRulerStepping::kMajor], 12.0);
    EXPECT_EQ(s.ticks[2].count(), 2); // ±12
    // On an inverted range the relative step is a fraction of its size as well.
    s.minimum = 24;
    s.maximum = -24;
    CRulerArea::buildTicks(s, true);
    EXPECT_EQ(s.ticks[2].count(), 2);
}

// Labels read "0.5" with a decimal mark "," in force for the process.
TEST(RulerScale, LabelsIgnoreTheHostLocale) {
    test::CDecimalCommaLocale comma;
    if (!comma.active()) GTEST_SKIP() << "no decimal-comma locale could be made here";
    std::string text;
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 0.5);
    EXPECT_STREQ(probe, "0,5");
    CRulerScale s = dbRuler(200, 1.0);
    s.minimum = -1;
    s.maximum = 1;
    s.labelFormat = CString("%.1f");
    s.steppings = rulerSteps({{0.25, 0.25, 0.5}});
    CRulerArea::buildTicks(s, true);
    for (const CRulerLabel& l : s.labels) text += std::string(l.text.narrowData()) + " ";
    EXPECT_NE(text.find("0.5 "), std::string::npos) << text;
    EXPECT_EQ(text.find(','), std::string::npos) << text;
}

TEST(RulerScale, ParsesSteppingTexts) {
    struct Row {
        const char* text;
        bool ok;
        std::vector<std::array<double, 3>> steps;
    };
    const Row rows[] = {
        {"0.5/1/3 1/3/6 3/6/12", true, {{0.5, 1, 3}, {1, 3, 6}, {3, 6, 12}}},
        {"1/3", true, {{1, 1, 3}}},
        {"", true, {}},
        {"   1/2/3    2/4/8  ", true, {{1, 2, 3}, {2, 4, 8}}},
        {"1/2/3/4", false, {}},
        {"5", false, {}},
        {"1/2/3 7", false, {}},
        {"x/1/-3", true, {{0, 1, -3}}},
        {"1//3", true, {{1, 1, 3}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        std::vector<CRulerStepping> list = rulerSteps({{9, 9, 9}});
        EXPECT_EQ(CRulerArea::parseStepping(CString(row.text), list), row.ok);
        ASSERT_EQ(list.size(), row.steps.size());
        for (size_t i = 0; i < list.size(); ++i)
            for (int k = 0; k < 3; ++k) {
                EXPECT_EQ(list[i].step[k], row.steps[i][size_t(k)]);
                EXPECT_FALSE(list[i].isRelative[k]);
            }
    }
    std::vector<CRulerStepping> relative;
    ASSERT_TRUE(CRulerArea::parseStepping(CString("5%/10%/25"), relative));
    ASSERT_EQ(relative.size(), 1u);
    EXPECT_EQ(relative[0].step[0], 0.05);
    EXPECT_TRUE(relative[0].isRelative[0]);
    EXPECT_TRUE(relative[0].isRelative[1]);
    EXPECT_FALSE(relative[0].isRelative[2]);
    // A stepping text of "-3", as a UI parameter's text may give, builds end marks only and ends.
    CRulerScale s = dbRuler(200, 1.0);
    ASSERT_TRUE(CRulerArea::parseStepping(CString("-3/-3"), s.steppings));
    CRulerArea::buildTicks(s, true);
    EXPECT_EQ(tickCount(s), 3u);
    EXPECT_LE(s.passCandidates, CRulerScale::kMaxPassCandidates);
}

} // namespace kel::rulerscaletest
