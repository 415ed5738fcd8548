// halmira-tool ui: the layout of a ten-view definition printed headless, compared with rectangles
// worked out by hand at scales 1 and 2 and at another window size; the lint on a definition with
// mistakes the editor only logs, and on a clean one.
#include "Support/ToolProcess.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace layouttooltest {

namespace {

const std::string kData = std::string(HALMIRA_TEST_DATA) + "/ui/";

struct Rect {
    double x, y, w, h;
};

// The CLIP-AREA line of each view, by full name.
std::map<std::string, std::string> clipAreas(const std::string& out) {
    std::map<std::string, std::string> areas;
    std::istringstream lines(out);
    std::string line, view;
    while (std::getline(lines, line)) {
        const size_t at = line.find("> // ");
        if (line.rfind("<", 0) == 0 && at != std::string::npos) view = line.substr(at + 5);
        const std::string tag = "    * CLIP-AREA: ";
        if (line.rfind(tag, 0) == 0) areas[view] = line.substr(tag.size());
    }
    return areas;
}

std::string format(const Rect& r, double scale) {
    char text[128];
    std::snprintf(text, sizeof text, "%.1f %.1f %.1f %.1f", r.x * scale, r.y * scale, r.w * scale,
                  r.h * scale);
    return text;
}

// The window 400 x 300: header and footer across (40 and 20 high), the side column 100 wide in
// the 240 between them with two rows of 30, and the main area right of it: a row of 50 on top, a
// column of 60 on the right below that row, and the filler in what is left (240 x 190).
const std::map<std::string, Rect> kExpected = {
    {"ui.root", {0, 0, 400, 300}},           {"ui.root.header", {0, 0, 400, 40}},
    {"ui.root.footer", {0, 280, 400, 20}},   {"ui.root.side", {0, 40, 100, 240}},
    {"ui.root.side.s1", {0, 40, 100, 30}},   {"ui.root.side.s2", {0, 70, 100, 30}},
    {"ui.root.main", {100, 40, 300, 240}},   {"ui.root.main.m1", {100, 40, 300, 50}},
    {"ui.root.main.m2", {340, 90, 60, 190}}, {"ui.root.main.m3", {100, 90, 240, 190}},
};

TEST(LayoutTool, TenViewsAtScalesOneAndTwo) {
    for (const char* scale : {"1", "2"}) {
        const kel::test::CToolResult r = kel::test::runProgram(
            HALMIRA_TOOL_PATH, {"ui", "layout", kData + "layout-10.xml", "--scale", scale});
        ASSERT_EQ(r.status, 0) << r.err;
        const std::map<std::string, std::string> areas = clipAreas(r.out);
        ASSERT_EQ(areas.size(), kExpected.size()) << r.out;
        for (const auto& [view, rect] : kExpected) {
            ASSERT_TRUE(areas.count(view)) << view;
            EXPECT_EQ(areas.at(view), format(rect, std::stod(scale))) << view << " at scale " << scale;
        }
    }
    // The visual scale multiplies as the pixel scale does.
    const kel::test::CToolResult r = kel::test::runProgram(
        HALMIRA_TOOL_PATH, {"ui", "layout", kData + "layout-10.xml", "--ui-scale", "2"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(clipAreas(r.out)["ui.root.main.m2"], format(kExpected.at("ui.root.main.m2"), 2));
}

TEST(LayoutTool, AnotherWindowSize) {
    // 200 x 100: header 200 x 40, footer at 80, side 100 x 40 between them, main the other 100.
    const kel::test::CToolResult r = kel::test::runProgram(
        HALMIRA_TOOL_PATH, {"ui", "layout", kData + "layout-10.xml", "--size", "200x100"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::map<std::string, std::string> areas = clipAreas(r.out);
    EXPECT_EQ(areas["ui.root"], format({0, 0, 200, 100}, 1));
    EXPECT_EQ(areas["ui.root.footer"], format({0, 80, 200, 20}, 1));
    EXPECT_EQ(areas["ui.root.side"], format({0, 40, 100, 40}, 1));
    EXPECT_EQ(areas["ui.root.main"], format({100, 40, 100, 40}, 1));
}

TEST(LayoutTool, BadArgumentsAndBrokenDefinitions) {
    EXPECT_EQ(
        kel::test::runProgram(HALMIRA_TOOL_PATH, {"ui", "layout", kData + "layout-10.xml", "--size", "wide"})
            .status,
        2);
    EXPECT_EQ(kel::test::runProgram(HALMIRA_TOOL_PATH, {"ui", "frobnicate", "x.xml"}).status, 2);
    const kel::test::CToolResult missing =
        kel::test::runProgram(HALMIRA_TOOL_PATH, {"ui", "layout", kData + "no-such-file.xml"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("no-such-file.xml"), std::string::npos) << missing.err;
}

TEST(LayoutTool, LintNamesTheFileAndTheViews) {
    const std::string file = kData + "lint-typos.xml";
    const kel::test::CToolResult r = kel::test::runProgram(HALMIRA_TOOL_PATH, {"ui", "lint", file});
    EXPECT_EQ(r.status, 1);
    const std::vector<std::string> expected = {
        file + ": view 'ui.root.border': Invalid border syntax: 'L4 TX' (2)",
        file + ": view 'ui.root.above': Z-index target not found: ^.missing",
        file + ": view 'ui.root.size': width '1OO' is not a number",
    };
    for (const std::string& line : expected) EXPECT_NE(r.err.find(line + "\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("ui.root.fine"), std::string::npos) << r.err;

    const kel::test::CToolResult clean =
        kel::test::runProgram(HALMIRA_TOOL_PATH, {"ui", "lint", kData + "layout-10.xml"});
    EXPECT_EQ(clean.status, 0) << clean.err;
    EXPECT_EQ(clean.err, "");
}

} // namespace

} // namespace layouttooltest
