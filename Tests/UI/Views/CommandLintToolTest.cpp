// halmira-tool ui lint on command targets: every "set-attr-target" or "toggle-attr-target" that
// does not resolve from its view is reported with the file, the view and the path; targets that
// resolve, and commands without one, are not.
#include "Support/TempFolder.h"
#include "Support/ToolProcess.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace commandlinttooltest {

namespace {

const std::string kData = std::string(HALMIRA_TEST_DATA) + "/ui/";

TEST(CommandLintTool, ReportsAttributeTargetsThatDoNotResolve) {
    const std::string file = kData + "lint-command-targets.xml";
    const kel::test::CToolResult r = kel::test::runProgram(HALMIRA_TOOL_PATH, {"ui", "lint", file});
    EXPECT_EQ(r.status, 1);
    const std::vector<std::string> expected = {
        file + ": view 'ui.root.button': set-attr-target not found: ^.pannel (command ui.root.button.typo)\n",
        file + ": view 'ui.root.button': toggle-attr-target not found: ^.^.missing.view (command "
               "ui.root.button.flip)\n",
    };
    for (const std::string& line : expected) EXPECT_NE(r.err.find(line), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("good"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("self"), std::string::npos) << r.err;
    size_t lines = 0;
    for (char c : r.err) lines += c == '\n';
    EXPECT_EQ(lines, expected.size()) << r.err;
}

// The image sets live in the shared definitions, which the tool does not build: a view that shows
// one of them builds, without its pictures, and is no finding.
TEST(CommandLintTool, ViewsShowingSharedImageSetsBuild) {
    kel::test::CTempFolder dir{"lint-image-sets"};
    const std::string file = dir.file("image-sets.xml");
    std::ofstream(file) << "<definitions><ui:ui-event-bridge name=\"ui\">"
                           "<ui:window-shared-data name=\"window-shared-data\"/>"
                           "<ui:dynamic-palette name=\"palette\"/>"
                           "<ui:view name=\"root\" is-root-view=\"true\" width=\"100\" height=\"50\">"
                           "<ui:picture name=\"grip\" image-set=\"shared::is.winresize\" width=\"16\" "
                           "height=\"16\"/><ui:frame-base name=\"panel\" image-set=\"shared::is.framex1\" "
                           "has-borders=\"true\"/></ui:view></ui:ui-event-bridge></definitions>";
    kel::test::CToolResult r = kel::test::runProgram(HALMIRA_TOOL_PATH, {"ui", "lint", file});
    EXPECT_EQ(r.status, 0) << r.err;
    r = kel::test::runProgram(HALMIRA_TOOL_PATH, {"ui", "layout", file});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("ui.root.grip"), std::string::npos) << r.out;
}

} // namespace

} // namespace commandlinttooltest
