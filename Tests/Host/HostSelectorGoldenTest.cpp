// The selectors of the product's templates as halmira-host draws them in the product's editor: two
// rows of channel-group buttons (the second row, the first's opposite, with one button active and
// one temp-pushed by a right press held on the first), the frame-rate row and the window-scale
// button, and the scale's drop-down opened by a press on that button (written as FILE-popup-1),
// against the pictures that Tests/Data/Raster/selector_scene.py composes from the templates'
// layout rules, the raw layers of the product's sets and fonts and the palette's ramp rule: exact
// at scale 2, within +-1 at scale 1 where the layers are resampled. The editor is the product's
// definition with the selectors on a panel at the main window's corner (written by that script).
#include "Support/KelTestSupport.h"
#include "Support/PictureCompare.h"
#include "Support/TempFolder.h"
#include "Support/ToolProcess.h"

#include "Platform/PngFile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace hostselectorgoldentest {

namespace {

const std::string kSelectorRaster = std::string(HALMIRA_TEST_DATA) + "/Raster";
const std::string kSelectorProduct = HALMIRA_UI_DEFINITION;
// The panel the script places, in units.
constexpr int32_t kSelectorPanelWidth = 300, kSelectorPanelHeight = 100;

class SelectorGolden : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(dir.path().empty());
        env.set("XDG_CONFIG_HOME", dir.file("config"));
    }
    // The raw glyphs of a product font and its listing, for the script.
    void writeFont(const char* name) {
        const kel::test::CToolResult r = kel::test::runProgram(
            HALMIRA_TOOL_PATH,
            {"font", "show", std::string(HALMIRA_RESOURCE_DIR) + "/Gfx/Fonts/" + name + ".fnt", "--raw",
             dir.file(std::string(name) + ".bin")});
        ASSERT_EQ(r.status, 0) << r.err;
        std::ofstream(dir.file(std::string(name) + ".glyphs"), std::ios::binary) << r.out;
    }
    void python(const std::string& arguments) {
        const std::string command =
            "/usr/bin/python3 '" + kSelectorRaster + "/selector_scene.py' " + arguments + " >/dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    // Runs the editor at a scale with a script; the script's picture is NAME.png in the folder.
    kel::test::CToolResult editorWith(const char* scale, const std::string& name, const std::string& script) {
        std::ofstream(dir.file(name + ".script")) << script << "png " << name << ".png\n";
        return kel::test::runProgram(HALMIRA_HOST_PATH,
                                     {"editor", "--headless", "--scale", scale, "--definition",
                                      dir.file("selectors.xml"), "--script", dir.file(name + ".script")});
    }
    kel::test::CTempFolder dir{"selector-golden"};
    kel::test::CEnvironment env;
};

TEST_F(SelectorGolden, RowsAndTheScaleDropDownEqualTheReferenceAtBothScales) {
    writeFont("base");
    writeFont("micro");
    if (HasFatalFailure()) return;
    python("--definition '" + kSelectorProduct + "' '" + dir.file("selectors.xml") + "'");
    python("'" + kSelectorRaster + "/controls-layers' '" + dir.file("base.bin") + "' '" +
           dir.file("base.glyphs") + "' '" + dir.file("micro.bin") + "' '" + dir.file("micro.glyphs") +
           "' '" + dir.path() + "'");
    if (HasFatalFailure()) return;
    for (const char* scale : {"1", "2"}) {
        SCOPED_TRACE(scale);
        const int tolerance = std::string(scale) == "2" ? 0 : 1;
        // A right press held on the first row's third button (points from the window's corner).
        const std::string rowsName = std::string("rows-") + scale;
        const kel::test::CToolResult rows =
            editorWith(scale, rowsName, "move 125 21\npress right\nwait 0.1\n");
        ASSERT_EQ(rows.status, 0) << rows.err;
        const kel::test::CTestPicture drawnRows = kel::test::readTestPicture(dir.file(rowsName + ".png"));
        const kel::test::CTestPicture referenceRows =
            kel::test::readTestPicture(dir.file(std::string("selector-rows-") + scale + ".png"));
        EXPECT_EQ(referenceRows.width, kSelectorPanelWidth * std::atoi(scale));
        EXPECT_EQ(referenceRows.height, kSelectorPanelHeight * std::atoi(scale));
        EXPECT_EQ(kel::test::pictureDifferences(drawnRows, referenceRows, tolerance), 0);

        // A press on the scale button opens the list below it, as the first popup.
        const std::string listName = std::string("list-") + scale;
        const kel::test::CToolResult list =
            editorWith(scale, listName, "move 250 21\npress left\nwait 0.2\n");
        ASSERT_EQ(list.status, 0) << list.err;
        EXPECT_NE(list.out.find("popup 1: ui.main-window.selector-scene.scale-box.scale.button.popup-"),
                  std::string::npos)
            << list.out;
        EXPECT_NE(list.out.find(" at 320,132 "), std::string::npos) << list.out; // below the button
        const kel::test::CTestPicture drawnList =
            kel::test::readTestPicture(dir.file(listName + "-popup-1.png"));
        const kel::test::CTestPicture referenceList =
            kel::test::readTestPicture(dir.file(std::string("selector-popup-") + scale + ".png"));
        EXPECT_EQ(drawnList.width, referenceList.width);
        EXPECT_EQ(drawnList.height, referenceList.height);
        EXPECT_EQ(kel::test::pictureDifferences(drawnList, referenceList, tolerance), 0);
    }
}

} // namespace

} // namespace hostselectorgoldentest
