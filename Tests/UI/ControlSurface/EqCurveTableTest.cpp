// Reading EQ curve tables: which rows a load applies, in which order, with which values, and why
// the others are refused. Tables are written as files here and read with the CSV reader, as a
// load does.
#include "Core/Base/CError.h"
#include "Other/CCSVTable.h"
#include "UI/ControlSurface/CEqCurveTable.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace eqcurvetabletest {

namespace {

using namespace kel;

std::string eqtNarrow(const CString& text) {
    std::string out;
    for (int32_t i = 0; i < text.length(); ++i) out.push_back(char(text.charAt(i)));
    return out;
}

CCSVTable eqtTable(const std::string& text) {
    const std::string path = "/tmp/eq-curve-table-" + std::to_string(getpid()) + ".csv";
    std::ofstream(path, std::ios::binary) << text;
    CCSVTable table;
    CError* error = table.load(CString(path.c_str()));
    EXPECT_EQ(error, nullptr);
    CError::destroy(error);
    std::remove(path.c_str());
    return table;
}

CEqCurveTable::CResult eqtRead(const std::string& text, int32_t format, int32_t maxRows = -1,
                               double defaultDynamics = 0.0) {
    CEqCurveTable::COptions options;
    options.maxRows = maxRows;
    options.defaultDynamics = defaultDynamics;
    CEqCurveTable::CResult result;
    CEqCurveTable::read(eqtTable(text), format, options, result);
    return result;
}

// Layout 1 rows as "frequency:gain text".
std::vector<std::string> eqtPoints(const CEqCurveTable::CResult& r) {
    std::vector<std::string> out;
    for (const CSVCurveRow& row : r.rows) {
        char f[64];
        std::snprintf(f, sizeof f, "%.6g:", row.frequency);
        out.push_back(f + eqtNarrow(row.gainText));
    }
    return out;
}

struct PointCase {
    const char* name;
    const char* table;
    std::vector<std::string> points;
};

class EqCurveTablePoints : public ::testing::TestWithParam<PointCase> {};

TEST_P(EqCurveTablePoints, GiveThePointsOfTheCurve) {
    const PointCase& c = GetParam();
    EXPECT_EQ(eqtPoints(eqtRead(c.table, CEqCurveTable::kFormatPoints)), c.points);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EqCurveTablePoints,
    ::testing::Values(
        // The ends are completed at 0 dB.
        PointCase{"OneRow", "1000;3\r\n", {"20:0.0", "1000:3", "20000:0.0"}},
        // Less than 0.1 Hz apart: one point, the later row's frequency and gain.
        PointCase{
            "NearRows", "500.05;7\r\n500;1\r\n1000;2\r\n", {"20:0.0", "500.05:7", "1000:2", "20000:0.0"}},
        PointCase{"NearRowsInFileOrder", "500;1\r\n500;4\r\n", {"20:0.0", "500:4", "20000:0.0"}},
        // A row just below 20 Hz is the low end, and its gain stays (no 0 dB row replaces it).
        PointCase{"LowEndKeepsTheUsersGain", "19.95;5\r\n", {"20:5", "20000:0.0"}},
        PointCase{"LowEndFromAbove", "20.05;-2\r\n", {"20:-2", "20000:0.0"}},
        // Less than 0.01 Hz above 20 kHz is the high end, loaded at 20 kHz.
        PointCase{"HighEndJustAbove", "20000.005;4\r\n", {"20:0.0", "20000:4"}},
        PointCase{"HighEndJustBelow", "19999.95;4\r\n", {"20:0.0", "20000:4"}},
        // Outside the range, or not a number: skipped.
        PointCase{"OutsideTheRange", "19.8;1\r\n20000.2;1\r\n-5;1\r\n", {"20:0.0", "20000:0.0"}},
        // Comments, empty lines and one-cell lines are skipped; ',' and ';' both separate.
        PointCase{"CommentsAndSeparators",
                  "# a curve\r\n\r\n300\r\n100, 2\r\n200;3 # note\r\n",
                  {"20:0.0", "100:2", "200:3", "20000:0.0"}},
        // A decimal comma survives only quoted.
        PointCase{"QuotedDecimalComma", "\"1000,5\";\"1,5\"\r\n", {"20:0.0", "1000.5:1,5", "20000:0.0"}},
        PointCase{"UnitsAreNotNumbers", "1000 Hz;3\r\n1k;2\r\n", {"20:0.0", "20000:0.0"}},
        // Sorted by frequency.
        PointCase{
            "Sorted", "8000;1\r\n50;2\r\n900;3\r\n", {"20:0.0", "50:2", "900:3", "8000:1", "20000:0.0"}}),
    [](const ::testing::TestParamInfo<PointCase>& info) { return std::string(info.param.name); });

TEST(EqCurveTable, BandRowsNeedGainAndBandwidthAndTakeDefaults) {
    const CEqCurveTable::CResult r = eqtRead("50000;2;1\r\n"
                                             "100;x;1\r\n"
                                             "200;1;y\r\n"
                                             "300;1\r\n"
                                             "400;-3;0.5;0.25;Lo-shelf\r\n"
                                             "500;1;2;zz\r\n"
                                             "19.99;1;1\r\n"
                                             "96000.5;1;1\r\n"
                                             "96000;1;1;;\r\n",
                                             CEqCurveTable::kFormatBands, -1, 0.75);
    ASSERT_EQ(r.rows.size(), 4u);
    EXPECT_EQ(r.rows[0].frequency, 400.0);
    EXPECT_EQ(r.rows[0].gain, -3.0);
    EXPECT_EQ(r.rows[0].bandwidth, 0.5);
    EXPECT_EQ(r.rows[0].dynamics, 0.25);
    EXPECT_EQ(eqtNarrow(r.rows[0].filterType), "Lo-shelf");
    // Four cells: a dynamics cell that is no number is 0.
    EXPECT_EQ(r.rows[1].frequency, 500.0);
    EXPECT_EQ(r.rows[1].dynamics, 0.0);
    EXPECT_EQ(eqtNarrow(r.rows[1].filterType), "Peaking");
    // Three cells: the parameter's default dynamics and "Peaking"; up to 96 kHz.
    EXPECT_EQ(r.rows[2].frequency, 50000.0);
    EXPECT_EQ(r.rows[2].gain, 2.0);
    EXPECT_EQ(r.rows[2].dynamics, 0.75);
    EXPECT_EQ(eqtNarrow(r.rows[2].filterType), "Peaking");
    // Five cells with an empty type: the cell as it is.
    EXPECT_EQ(r.rows[3].frequency, 96000.0);
    EXPECT_EQ(eqtNarrow(r.rows[3].filterType), "");
    // No end completion and no merging in this layout.
    EXPECT_FALSE(r.addedLowEnd);
    EXPECT_FALSE(r.addedHighEnd);

    std::vector<std::string> reasons;
    for (const CSVCurveRefusal& refusal : r.refused)
        reasons.push_back(std::to_string(refusal.row) + " " + eqtNarrow(refusal.reason));
    EXPECT_EQ(reasons,
              (std::vector<std::string>{"2 the gain is not a number", "3 the bandwidth is not a number",
                                        "4 fewer than three cells", "7 the frequency is below 20 Hz",
                                        "8 the frequency is above 96000 Hz"}));
}

TEST(EqCurveTable, ALongTableKeepsTheLowestFrequenciesUpToTheMaximum) {
    std::string text;
    for (int i = 40; i >= 1; --i) text += std::to_string(i * 100) + ";1;1\r\n";
    const CEqCurveTable::CResult r = eqtRead(text, CEqCurveTable::kFormatBands, 32);
    ASSERT_EQ(r.rows.size(), 32u);
    for (size_t i = 0; i < 32; ++i) EXPECT_EQ(r.rows[i].frequency, 100.0 * double(i + 1));
    EXPECT_EQ(r.droppedBeyondMaximum, 8);
    ASSERT_EQ(r.refused.size(), 8u);
    // 4,000 Hz down to 3,300 Hz stood in rows 1 to 8.
    for (size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(r.refused[i].row, int32_t(i + 1));
        EXPECT_EQ(eqtNarrow(r.refused[i].reason), "beyond the 32 bands");
    }
    // Exactly the maximum: nothing dropped.
    EXPECT_EQ(eqtRead(text, CEqCurveTable::kFormatBands, 40).droppedBeyondMaximum, 0);
}

TEST(EqCurveTable, RefusalsNameTheirRowAndReason) {
    const CEqCurveTable::CResult r = eqtRead("# header\r\n1000\r\nabc;1\r\n500;1\r\n500.02;2\r\n30000;1\r\n",
                                             CEqCurveTable::kFormatPoints);
    std::vector<std::string> reasons;
    for (const CSVCurveRefusal& refusal : r.refused)
        reasons.push_back(std::to_string(refusal.row) + " " + eqtNarrow(refusal.reason));
    EXPECT_EQ(reasons, (std::vector<std::string>{"1 empty or comment line", "2 only one cell",
                                                 "3 the frequency is not a number",
                                                 "4 replaced by row 5 less than 0.1 Hz away",
                                                 "6 the frequency is above 20000 Hz"}));
    EXPECT_TRUE(r.addedLowEnd);
    EXPECT_TRUE(r.addedHighEnd);
}

TEST(EqCurveTable, AnUnknownLayoutAcceptsNothing) {
    for (int32_t format : {0, 3, -1}) {
        const CEqCurveTable::CResult r = eqtRead("1000;3;1\r\n", format);
        EXPECT_TRUE(r.rows.empty()) << format;
    }
}

} // namespace

} // namespace eqcurvetabletest
