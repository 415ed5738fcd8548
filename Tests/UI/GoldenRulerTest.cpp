// A dB ruler left of a view and a frequency ruler below it, painted by the window's own pipeline
// at scales 1 and 2, against Tests/Data/Raster/ruler_scene.py: the tick lines the independent
// scale-engine reference places, drawn by the ruler's line rule in the full level (entry 255) of
// the colour's ramp. Exact at both scales (lines are whole pixels; nothing is resampled).
#include "GoldenImageSupport.h"
#include "Platform/CHeadlessDisplay.h"
#include "Platform/CMainRunLoop.h"
#include "Support/TempFolder.h"
#include "UI/CWindowRenderer.h"
#include "UI/Controls/CColorFill.h"
#include "UI/Controls/CRuler.h"
#include "ViewTestSupport.h"

#include "Other/CColor.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace kel;

const std::string kRulerSceneDir = std::string(HALMIRA_TEST_DATA) + "/Raster";

// The name attributes form the dotted paths the test looks up, such as "ui.root.db", so a rename
// here must be repeated there. The root's 300 by 260 size is written out again in the window setup
// and the paint event, and all of them must agree.
std::string rulerSceneXml() {
    const std::string common = "hairline-lengths=\"4 5 6 8\" ruler-stepping=\"0.5/1/3 1/3/6 3/6/12\" "
                               "is-show-hairlines=\"true\" color=\"Tick\" ruled-view=\"^.graph\"";
    // The dB range is linear over 24 units, while the frequency range is logarithmic from 20 to
    // 20000, a ratio of 1000 or three decades, so the two rulers cover both kinds of scale.
    return "<editor><ui:ui-event-bridge name=\"ui\"><ui:window-shared-data name=\"window-shared-data\"/>"
           "<ui:dynamic-palette name=\"palette\"><ui:dynamic-color name=\"Tick\" palette=\"ui.palette\" "
           "brightness=\"0\" tone=\"c8b45a\" contrast=\"0.5\" opacity=\"1\" gradient-size=\"1\"/>"
           "</ui:dynamic-palette><ui:color-fill name=\"root\" is-root-view=\"true\" width=\"300\" "
           "height=\"260\"><ui:window-renderer name=\"window\"><ui:update-timer name=\"render-timer\"/>"
           "<ui:interval-timer name=\"update-actual-pos-timer\" interval=\"0.3\"/></ui:window-renderer>"
           "<ui:min-max name=\"db-range\" min=\"-12\" max=\"12\"/>"
           "<ui:min-max name=\"freq-range\" min=\"20\" max=\"20000\" is-log=\"true\"/>"
           "<ui:ruler name=\"db\" placement=\"left\" width=\"40\" height=\"100%\" min-max=\"^.db-range\" "
           "ruler-size=\"40\" label-size=\"10\" " +
           common +
           "/><ui:ruler name=\"freq\" placement=\"bottom\" width=\"100%\" height=\"30\" "
           "min-max=\"^.freq-range\" ruler-size=\"30\" label-size=\"24\" " +
           common +
           "/><ui:view name=\"graph\" placement=\"overlay\" alignment-h=\"left\" alignment-v=\"top\" "
           "width=\"200\" height=\"200\" outer-border=\"L40 T30\"/></ui:color-fill></ui:ui-event-bridge>"
           "</editor>";
}

} // namespace

TEST(GoldenRulers, DbAndFrequencyTicksEqualTheReference) {
    test::CTempFolder dir("rulerscene");
    ASSERT_FALSE(dir.path().empty());
    // The single quotes keep a path that contains spaces together as one shell argument.
    const std::string command =
        "/usr/bin/python3 '" + kRulerSceneDir + "/ruler_scene.py' '" + dir.path() + "'";
    // One run has to leave the references for both scales in the folder, because the loop below
    // only reads them. A nonzero status ends the test before any image is opened.
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    for (double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        viewtest::CEditor editor;
        editor.buildOk(rulerSceneXml());
        CMainRunLoop loop;
        loop.bindToCurrentThread();
        // Static, so it outlives the editor of each pass. A plain local declared here would be
        // destroyed before the editor, whose window still has its surface on this display.
        static platform::CHeadlessDisplay display;
        auto* root = editor.find<CColorFill>("ui.root");
        auto* window = editor.find<CWindowRenderer>("ui.root.window");
        auto* db = editor.find<CRuler>("ui.root.db");
        auto* freq = editor.find<CRuler>("ui.root.freq");
        ASSERT_TRUE(root && window && db && freq);
        root->fillColor.buildLinearRamp(40, 60, 80);
        CColor* tick = editor.palette()->getColor(CString("Tick"), 0.0);
        ASSERT_NE(tick, nullptr);
        // The same colour as the tone in the XML: c8, b4, 5a is 200, 180, 90. Setting the ramp
        // directly, before the paint, replaces the one derived from the palette attributes.
        tick->buildLinearRamp(200, 180, 90);
        goldentest::prepareSceneWindow(root, window, display, scale, 300, 260);
        // The paint size stays in unscaled units at both scales; the pixel size is taken from the
        // surface afterwards.
        CAttrMap parameters;
        parameters.findOrInsert(CString("width"))->value.setDouble(300);
        parameters.findOrInsert(CString("height"))->value.setDouble(260);
        ASSERT_EQ(test::takeMessage(window->runEvent(CString("paint"), parameters)), "");
        const goldentest::RgbImage painted = goldentest::rgbOf(display.framebuffer(*window->contentSurface()),
                                                               window->contentSurface()->pixelWidth(),
                                                               window->contentSurface()->pixelHeight());
        // The display is shared by the passes and keeps its scale, so it is put back to 1 once the
        // pixels have been read.
        display.setBackingScale(1.0);
        const std::string name = "ruler-scene-" + goldentest::scaleName(scale) + ".png";
        const goldentest::RgbImage reference = goldentest::readRgbPng(dir.file(name));
        EXPECT_EQ(goldentest::compareWithReference(painted, reference, {}, false, name), 0);
        // Both rulers drew: ticks of every level on the dB side, end marks and decades below.
        EXPECT_EQ(db->tickLines().size(), 4u);
        EXPECT_FALSE(freq->tickLines().empty());
        // Two blank images would compare as equal, so the reference itself must contain drawn
        // pixels.
        EXPECT_GT(goldentest::inkedPixels(reference), 0);
    }
}
