// halmira-tool eqcsv check end to end: the built tool runs on tables written here and prints the
// rows a load would apply and the refused rows with their reasons; a missing file ends with the
// framework's message and status 1, usage errors and the format without a reader with status 2.
#include "Support/ToolProcess.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace eqcsvtooltest {

namespace {

kel::test::CToolResult runEqCsvTool(const std::vector<std::string>& args) {
    std::vector<std::string> all = {"eqcsv"};
    all.insert(all.end(), args.begin(), args.end());
    return kel::test::runProgram(HALMIRA_TOOL_PATH, all);
}

class EqCsvToolTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/eqcsv-tool-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
    }
    void TearDown() override { std::system(("rm -rf '" + m_dir + "'").c_str()); }
    std::string put(const char* name, const std::string& text) const {
        const std::string path = m_dir + "/" + name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    std::string m_dir;
};

} // namespace

TEST_F(EqCsvToolTest, BandTablesListAcceptedAndRefusedRows) {
    const std::string path = put("bands.csv", "# mine\r\n50000;2;1\r\n100;x;1\r\n400;-3;0.5;20;Lo-shelf\r\n");
    const auto r = runEqCsvTool({"check", path});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "format: 2 (EQ curve bands)\n"
                     "accepted: 2\n"
                     "  row 4: 400.00 Hz, gain -3, bandwidth 0.5, dynamics 20, type \"Lo-shelf\"\n"
                     "  row 2: 50000.00 Hz, gain 2, bandwidth 1, dynamics default, type \"Peaking\"\n"
                     "refused: 2\n"
                     "  row 1: empty or comment line\n"
                     "  row 3: the gain is not a number\n");
}

TEST_F(EqCsvToolTest, BandTablesStopAtThe32Bands) {
    std::string text;
    for (int i = 1; i <= 34; ++i) text += std::to_string(i * 50) + ";0;1\r\n";
    const auto r = runEqCsvTool({"check", put("long.csv", text), "--format", "2"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("accepted: 32\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("refused: 2\n  row 33: beyond the 32 bands\n  row 34: beyond the 32 bands\n"),
              std::string::npos)
        << r.out;
}

TEST_F(EqCsvToolTest, PointTablesShowTheCompletedEnds) {
    const auto r = runEqCsvTool({"check", "--format", "1", put("points.csv", "19.95;5\r\n1000;3\r\n")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "format: 1 (EQ curve points)\n"
                     "accepted: 3\n"
                     "  row 1: 20.00 Hz, gain 5\n"
                     "  row 2: 1000.00 Hz, gain 3\n"
                     "  end: 20000.00 Hz, gain 0.0 (added)\n"
                     "refused: 0\n");
}

TEST_F(EqCsvToolTest, FailuresEndWithAStatus) {
    const auto missing = runEqCsvTool({"check", m_dir + "/missing.csv"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("missing.csv"), std::string::npos) << missing.err;

    const std::string path = put("a.csv", "1;2\r\n");
    struct UsageCase {
        std::vector<std::string> args;
        const char* message;
    };
    const UsageCase cases[] = {
        {{}, "the sub-command is check"},
        {{"show", path}, "the sub-command is check"},
        {{"check"}, "check needs a file"},
        {{"check", path, path}, "check takes one file"},
        {{"check", path, "--format"}, "--format needs a value"},
        {{"check", path, "--format", "3"}, "unknown format"},
    };
    for (const UsageCase& c : cases) {
        const auto r = runEqCsvTool(c.args);
        EXPECT_EQ(r.status, 2) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "") << c.message;
    }
}

// An EQ area table through the areas editor's reader: the header, a refused row with its reason
// (a height of -1), an area taken with its cells, and a row whose low and high frequencies are
// swapped. Heights are printed as the area holds them: the table counts from 0, the area from 1.
TEST_F(EqCsvToolTest, AreaTablesShowEachRowsFate) {
    const auto r = runEqCsvTool({"check", "--format", "area",
                                 put("areas.csv", "Enabled;Title;Color;FreqLow;FreqHigh;Height;VertPos\r\n"
                                                  "1;Kick;2;40;120;3;0\r\n"
                                                  "1;Bad;0;100;200;-1;0\r\n"
                                                  "0;Air;5;16000;10000;1;2\r\n")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("header: row 1\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("refused: row 3: "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("area 1: on \"Kick\" colour 2, 40.0 to 120.0 Hz, height 4, position 0\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("area 2: off \"Air\" colour 5, 10000.0 to 16000.0 Hz, height 2, position 2\n"),
              std::string::npos)
        << r.out;
}

} // namespace eqcsvtooltest
