// "halmira-tool ui ruler" end to end: the printed ticks and labels of the 200-pixel dB ruler equal
// the independent reference's lists (Tests/Data/Ruler/ruler_golden.txt), and bad arguments fail.
#include "Support/ToolProcess.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace rulertooltest {

namespace {

// "tick LEVEL MINOR POSITION" and "label POSITION TEXT" of one golden case, as tool lines.
std::vector<std::string> rulerToolGolden(const std::string& name) {
    // A file that can't be opened gives an empty list rather than an error here, and so does a
    // name that matches no case; the caller has to check for that. Lines count only while the
    // latest "case" line carries the wanted name.
    std::ifstream in(std::string(HALMIRA_TEST_DATA) + "/Ruler/ruler_golden.txt");
    std::vector<std::string> lines;
    std::string line;
    bool inCase = false;
    char buffer[128];
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string kind;
        words >> kind;
        if (kind == "case") {
            std::string n;
            words >> n;
            inCase = n == name;
        } else if (inCase && kind == "tick") {
            int level = 0, minor = 0;
            double p = 0;
            words >> level >> minor >> p;
            // Rewriting the number with six decimals gives both sides one spelling: "tick 1 0
            // 12.5" becomes "tick 1 12.500000 hairline".
            std::snprintf(buffer, sizeof buffer, "tick %d %.6f %s", level, p, minor ? "minor" : "hairline");
            lines.push_back(buffer);
        } else if (inCase && kind == "label") {
            double p = 0;
            std::string text;
            words >> p >> text;
            // The reference puts the position before the text, the tool after it, so the order is
            // swapped here.
            std::snprintf(buffer, sizeof buffer, "label \"%s\" %.6f", text.c_str(), p);
            lines.push_back(buffer);
        }
    }
    return lines;
}

TEST(RulerTool, PrintsTheReferenceRuler) {
    const kel::test::CToolResult r = kel::test::runProgram(
        HALMIRA_TOOL_PATH, {"ui", "ruler", "--min", "-12", "--max", "12", "--vertical", "--length", "200",
                            "--stepping", "0.5/1/3 1/3/6 3/6/12", "--format", "%.0f", "--label-size", "5"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> printed;
    std::istringstream out(r.out);
    std::string line;
    char buffer[128];
    while (std::getline(out, line)) {
        // Each width in the scans below is one less than its buffer, which leaves room for the
        // terminating zero.
        char kind[8] = {}, flag[16] = {}, text[32] = {}, value[40] = {};
        int level = 0;
        double p = 0;
        // A blank line makes sscanf return EOF, not 0, hence the test against 1.
        if (std::sscanf(line.c_str(), "%7s", kind) != 1) continue;
        if (std::string(kind) == "tick" &&
            std::sscanf(line.c_str(), "tick %d %lf %15s", &level, &p, flag) == 3) {
            std::snprintf(buffer, sizeof buffer, "tick %d %.6f %s", level, p, flag);
            printed.push_back(buffer);
        } else if (std::sscanf(line.c_str(), "label \"%31[^\"]\" %39s %lf", text, value, &p) == 3) {
            // The word between text and position is scanned only to reach the position; the
            // reference has no counterpart, so it is dropped.
            std::snprintf(buffer, sizeof buffer, "label \"%s\" %.6f", text, p);
            printed.push_back(buffer);
        }
    }
    const std::vector<std::string> want = rulerToolGolden("db-200-1");
    // Without this, a missing reference would match a tool that printed no ticks or labels.
    ASSERT_FALSE(want.empty());
    // Vector equality also checks count and order, so ticks and labels must come in the
    // reference's sequence.
    EXPECT_EQ(printed, want);
}

TEST(RulerTool, ArgumentErrors) {
    // In order: no minimum, four numbers in one stepping group, zero length, a minimum that is no
    // number, an option named "--what".
    const std::vector<std::vector<std::string>> cases = {
        {"ui", "ruler", "--max", "1"},
        {"ui", "ruler", "--min", "0", "--max", "1", "--stepping", "1/2/3/4"},
        {"ui", "ruler", "--min", "0", "--max", "1", "--length", "0"},
        {"ui", "ruler", "--min", "x", "--max", "1"},
        {"ui", "ruler", "--min", "0", "--max", "1", "--what"},
    };
    for (const auto& args : cases) {
        const kel::test::CToolResult r = kel::test::runProgram(HALMIRA_TOOL_PATH, args);
        EXPECT_EQ(r.status, 2) << args.back();
    }
}

} // namespace

} // namespace rulertooltest
