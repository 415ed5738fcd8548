// The equaliser curve in the middle of a gesture, as halmira-host draws it with a scripted pointer:
// a band dragged (switched on, hovered, current, the crosshair and the readout box following it)
// and a rubber band being drawn (its fill, its dashed edges, the bands inside it highlighted, the
// crosshair and the readout at the pointer; with Alt a zoom rectangle and its "Zoom in" label),
// each captured before the button is released, against
// the pictures Tests/Data/ControlSurface/surface_gesture_scene.py composes from the control-surface
// set's raw layers, the product's fonts and the palette's ramp rule: exact at scale 2, within +-1
// at scale 1 where the layers are resampled. The editor is the product's definition with a panel
// holding a control surface and its readout box at the main window's corner (written by that
// script); the instance keeps the product's default bands.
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

namespace hostcontrolsurfacegoldentest {

namespace {

const std::string kGestureSceneDir = std::string(HALMIRA_TEST_DATA) + "/ControlSurface";
const std::string kGestureProduct = HALMIRA_UI_DEFINITION;
// The panel the script places, in units.
constexpr int32_t kGesturePanelWidth = 400, kGesturePanelHeight = 200;

class ControlSurfaceGestureGolden : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(dir.path().empty());
        env.set("XDG_CONFIG_HOME", dir.file("config"));
    }
    // A tool's raw dump of a generated file and its listing, for the script.
    void dump(const char* kind, const std::string& file, const std::string& name, const char* listing) {
        const kel::test::CToolResult r =
            kel::test::runProgram(HALMIRA_TOOL_PATH, {kind, "show", file, "--raw", dir.file(name + ".bin")});
        ASSERT_EQ(r.status, 0) << r.err;
        std::ofstream(dir.file(name + listing), std::ios::binary) << r.out;
    }
    void python(const std::string& arguments) {
        const std::string command = "/usr/bin/python3 '" + kGestureSceneDir + "/surface_gesture_scene.py' " +
                                    arguments + " >/dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    // Runs the editor at a scale with a script; the script's picture is NAME.png in the folder.
    kel::test::CToolResult editorWith(const char* scale, const std::string& name, const std::string& script) {
        std::ofstream(dir.file(name + ".script")) << script << "png " << name << ".png\n";
        return kel::test::runProgram(HALMIRA_HOST_PATH,
                                     {"editor", "--headless", "--scale", scale, "--definition",
                                      dir.file("gesture.xml"), "--script", dir.file(name + ".script")});
    }
    kel::test::CTempFolder dir{"surface-gesture-golden"};
    kel::test::CEnvironment env;
};

TEST_F(ControlSurfaceGestureGolden, ADragAndARubberBandMidGestureEqualTheReferenceAtBothScales) {
    const std::string gfx = std::string(HALMIRA_RESOURCE_DIR) + "/Gfx/";
    dump("imageset", gfx + "Imagesets/csurface.is", "csurface", ".ranges");
    dump("font", gfx + "Fonts/base.fnt", "base", ".glyphs");
    dump("font", gfx + "Fonts/micro.fnt", "micro", ".glyphs");
    if (HasFatalFailure()) return;
    python("--definition '" + kGestureProduct + "' '" + dir.file("gesture.xml") + "'");
    python("'" + dir.path() + "' '" + dir.path() + "'");
    if (HasFatalFailure()) return;
    // Points from the window's corner: band 4 (2 kHz, two thirds of the way) pressed at its centre
    // and moved 40 right and 30 up; a rubber band from (60, 30) to (180, 150), and the same with
    // Alt held, a zoom rectangle with its label. No release: the picture is taken while the button
    // is down.
    const std::pair<const char*, const char*> gestures[] = {
        {"drag", "move 266.5 100\npress left\nmove 286.5 85\nmove 306.5 70\nwait 0.1\n"},
        {"rubber", "move 60 30\npress left\nmove 120 90\nmove 180 150\nwait 0.1\n"},
        {"zoom", "move 60 30\npress left alt\nmove 120 90 alt\nmove 180 150 alt\nwait 0.1\n"}};
    for (const char* scale : {"1", "2"}) {
        for (const auto& [kind, script] : gestures) {
            const std::string name = std::string(kind) + "-" + scale;
            SCOPED_TRACE(name);
            const kel::test::CToolResult run = editorWith(scale, name, script);
            ASSERT_EQ(run.status, 0) << run.err;
            const kel::test::CTestPicture drawn = kel::test::readTestPicture(dir.file(name + ".png"));
            const kel::test::CTestPicture reference =
                kel::test::readTestPicture(dir.file(std::string("surface-") + kind + "-" + scale + ".png"));
            EXPECT_EQ(reference.width, kGesturePanelWidth * std::atoi(scale));
            EXPECT_EQ(reference.height, kGesturePanelHeight * std::atoi(scale));
            EXPECT_EQ(kel::test::pictureDifferences(drawn, reference, std::string(scale) == "2" ? 0 : 1), 0);
        }
    }
}

} // namespace

} // namespace hostcontrolsurfacegoldentest
