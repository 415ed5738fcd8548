// A dB ruler left of a view and a frequency ruler below it, painted by the window's own pipeline
// at scales 1 and 2, against Tests/Data/Raster/ruler_scene.py: the tick lines the independent
// scale-engine reference places, drawn by the ruler's line rule in the full level (entry 255) of
// the colour's ramp. Exact at both scales (lines are whole pixels; nothing is resampled). A second
// scene adds the rulers' captions, in the product's font, and the hovered dB ruler's end-readout
// plates from the product's ruler set.
#include "Platform/CHeadlessDisplay.h"
#include "Platform/CMainRunLoop.h"
#include "Support/TempFolder.h"
#include "Support/ToolProcess.h"
#include "UI/Controls/CColorFill.h"
#include "UI/Controls/CRuler.h"
#include "UI/Controls/CRulerArea.h"
#include "UI/Support/GoldenImageSupport.h"
#include "UI/Support/ViewTestSupport.h"
#include "UI/Views/CWindowRenderer.h"

#include "Other/CColor.h"
#include "Other/ResourceTypes.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace goldenrulertest {

namespace {

using namespace kel;

const std::string kRulerSceneDir = std::string(HALMIRA_TEST_DATA) + "/Raster";

const std::string kRulerSetDir = std::string(HALMIRA_GFX_BUILD_DIR) + "/Imagesets";

// The scene of ruler_scene.py. With labels, each ruler shows its captions in a window-overlay label
// area (as the product's ruler templates do), in the font and the ruler set of the product, and the
// dB ruler has the two end-readout frames of its template.
std::string rulerSceneXml(bool labels = false) {
    const std::string common = "hairline-lengths=\"4 5 6 8\" ruler-stepping=\"0.5/1/3 1/3/6 3/6/12\" "
                               "is-show-hairlines=\"true\" color=\"Tick\" ruled-view=\"^.graph\"";
    const std::string area = "<ui:ruler-area name=\"label-area\" placement=\"window-overlay\" width=\"1\" "
                             "height=\"1\" text-color=\"/Label\" is-click-through=\"true\" "
                             "is-decorative=\"true\"/>";
    const std::string frame = "placement=\"overlay\" width=\"30\" height=\"14\" opacity=\"0.0\" "
                              "image-set=\"ui.ruler\" image-set-range=\"LabelBG\" color=\"Plate\"/>";
    const std::string dbLabels =
        labels ? " label-format=\"%.0f\" font-name=\"ui.micro\" is-show-labels=\"true\" "
                 "label-shift=\"10\" label-text-align=\"right\" label-area-path=\".label-area\" "
                 "readout-max=\".readout-max\" readout-min=\".readout-min\">" +
                     area + "<ui:picture name=\"readout-max\" " + frame +
                     "<ui:picture name=\"readout-min\" " + frame + "</ui:ruler>"
               : "/>";
    const std::string freqLabels =
        labels ? " label-format=\"%.0f\" font-name=\"ui.micro\" is-show-labels=\"true\" "
                 "label-shift=\"5\" label-area-path=\".label-area\">" +
                     area + "</ui:ruler>"
               : "/>";
    const std::string resources =
        labels ? "<font name=\"micro\"><core:object name=\"regular\" is-font-style=\"true\" file=\"" +
                     std::string(HALMIRA_GFX_BUILD_DIR) +
                     "/Fonts/micro.fnt\"/></font><imageset name=\"ruler\" file=\"" + kRulerSetDir +
                     "/ruler.is\"/>"
               : "";
    std::string palette;
    for (const char* name : {"Tick", "Label", "Plate"})
        palette += std::string("<ui:dynamic-color name=\"") + name +
                   "\" palette=\"ui.palette\" brightness=\"0\" tone=\"c8b45a\" contrast=\"0.5\" "
                   "opacity=\"1\" gradient-size=\"1\"/>";
    return "<editor><ui:ui-event-bridge name=\"ui\"><ui:window-shared-data name=\"window-shared-data\"/>" +
           resources + "<ui:dynamic-palette name=\"palette\">" + palette +
           "</ui:dynamic-palette><ui:color-fill name=\"root\" is-root-view=\"true\" width=\"300\" "
           "height=\"260\"><ui:window-renderer name=\"window\"><ui:update-timer name=\"render-timer\"/>"
           "<ui:interval-timer name=\"update-actual-pos-timer\" interval=\"0.3\"/></ui:window-renderer>"
           "<ui:min-max name=\"db-range\" min=\"-12\" max=\"12\"/>"
           "<ui:min-max name=\"freq-range\" min=\"20\" max=\"20000\" is-log=\"true\"/>"
           "<ui:ruler name=\"db\" placement=\"left\" width=\"40\" height=\"100%\" min-max=\"^.db-range\" "
           "ruler-size=\"40\" label-size=\"10\" " +
           common + dbLabels +
           "<ui:ruler name=\"freq\" placement=\"bottom\" width=\"100%\" height=\"30\" "
           "min-max=\"^.freq-range\" ruler-size=\"30\" label-size=\"24\" " +
           common + freqLabels +
           "<ui:view name=\"graph\" placement=\"overlay\" alignment-h=\"left\" alignment-v=\"top\" "
           "width=\"200\" height=\"200\" outer-border=\"L40 T30\"/></ui:color-fill></ui:ui-event-bridge>"
           "</editor>";
}

} // namespace

TEST(GoldenRulers, DbAndFrequencyTicksEqualTheReference) {
    test::CTempFolder dir("rulerscene");
    ASSERT_FALSE(dir.path().empty());
    const std::string command =
        "/usr/bin/python3 '" + kRulerSceneDir + "/ruler_scene.py' '" + dir.path() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    for (double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        viewtest::CEditor editor;
        editor.buildOk(rulerSceneXml());
        CMainRunLoop loop;
        loop.bindToCurrentThread();
        static platform::CHeadlessDisplay display;
        auto* root = editor.find<CColorFill>("ui.root");
        auto* window = editor.find<CWindowRenderer>("ui.root.window");
        auto* db = editor.find<CRuler>("ui.root.db");
        auto* freq = editor.find<CRuler>("ui.root.freq");
        ASSERT_TRUE(root && window && db && freq);
        root->fillColor.buildLinearRamp(40, 60, 80);
        CColor* tick = editor.palette()->getColor(CString("Tick"), 0.0);
        ASSERT_NE(tick, nullptr);
        tick->buildLinearRamp(200, 180, 90);
        goldentest::prepareSceneWindow(root, window, display, scale, 300, 260);
        CAttrMap parameters;
        parameters.findOrInsert(CString("width"))->value.setDouble(300);
        parameters.findOrInsert(CString("height"))->value.setDouble(260);
        ASSERT_EQ(test::takeMessage(window->runEvent(CString("paint"), parameters)), "");
        const goldentest::RgbImage painted = goldentest::rgbOf(display.framebuffer(*window->contentSurface()),
                                                               window->contentSurface()->pixelWidth(),
                                                               window->contentSurface()->pixelHeight());
        display.setBackingScale(1.0);
        const std::string name = "ruler-scene-" + goldentest::scaleName(scale) + ".png";
        const goldentest::RgbImage reference = goldentest::readRgbPng(dir.file(name));
        EXPECT_EQ(goldentest::compareWithReference(painted, reference, {}, false, name), 0);
        // Both rulers drew: ticks of every level on the dB side, end marks and decades below.
        EXPECT_EQ(db->tickLines().size(), 4u);
        EXPECT_FALSE(freq->tickLines().empty());
        EXPECT_GT(goldentest::inkedPixels(reference), 0);
    }
}

// The same rulers with their labels, the dB ruler hovered: right-aligned dB captions left of the
// view and centred frequency captions below it, in the product's font, and the dB ruler's end
// readout frames over its end labels. Drawn in z order: each ruler's tick lines, then its label
// area and its frames (children draw above their view), the frequency ruler after the dB ruler.
// Exact at scale 2 (the font and the set are drawn at 2); within +-1 in the label areas and frames
// at scale 1, where the glyphs and the plate are resampled.
TEST(GoldenRulers, CaptionsAndHoveredEndReadoutsEqualTheReference) {
    test::CTempFolder dir("rulerlabels");
    ASSERT_FALSE(dir.path().empty());
    const test::CToolResult set = test::runProgram(
        HALMIRA_TOOL_PATH, {"imageset", "show", kRulerSetDir + "/ruler.is", "--raw", dir.file("ruler.bin")});
    ASSERT_EQ(set.status, 0) << set.err;
    const test::CToolResult font = test::runProgram(
        HALMIRA_TOOL_PATH, {"font", "show", std::string(HALMIRA_GFX_BUILD_DIR) + "/Fonts/micro.fnt", "--raw",
                            dir.file("micro.bin")});
    ASSERT_EQ(font.status, 0) << font.err;
    for (const auto& [name, text] : {std::pair{std::string("ruler.ranges"), set.out},
                                     std::pair{std::string("micro.glyphs"), font.out}}) {
        std::FILE* file = std::fopen(dir.file(name).c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fwrite(text.data(), 1, text.size(), file);
        std::fclose(file);
    }
    const std::string command = "/usr/bin/python3 '" + kRulerSceneDir + "/ruler_scene.py' --labels '" +
                                dir.path() + "' '" + dir.path() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    if (!CObjectTypeRegistry::findCreator(CString("imageset")))
        CError::destroy(CObjectTypeRegistry::registerCreatorTable(resourceCreatorTable()));
    for (double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        viewtest::CEditor editor;
        editor.buildOk(rulerSceneXml(true));
        CMainRunLoop loop;
        loop.bindToCurrentThread();
        static platform::CHeadlessDisplay display;
        auto* root = editor.find<CColorFill>("ui.root");
        auto* window = editor.find<CWindowRenderer>("ui.root.window");
        auto* db = editor.find<CRuler>("ui.root.db");
        auto* freq = editor.find<CRuler>("ui.root.freq");
        auto* dbArea = editor.find<CRulerArea>("ui.root.db.label-area");
        auto* freqArea = editor.find<CRulerArea>("ui.root.freq.label-area");
        CView* readoutMax = editor.view("ui.root.db.readout-max");
        CView* readoutMin = editor.view("ui.root.db.readout-min");
        ASSERT_TRUE(root && window && db && freq && dbArea && freqArea && readoutMax && readoutMin);
        root->fillColor.buildLinearRamp(40, 60, 80);
        const struct {
            const char* name;
            int rgb[3];
        } colours[] = {{"Tick", {200, 180, 90}}, {"Label", {230, 220, 200}}, {"Plate", {30, 34, 40}}};
        for (const auto& c : colours) {
            CColor* colour = editor.palette()->getColor(CString(c.name), 0.0);
            ASSERT_NE(colour, nullptr) << c.name;
            colour->buildLinearRamp(c.rgb[0], c.rgb[1], c.rgb[2]);
        }
        goldentest::prepareSceneWindow(root, window, display, scale, 300, 260);
        ASSERT_EQ(test::takeMessage(db->onMouseEnter()), "");
        ASSERT_EQ(test::takeMessage(root->updateLayout()), "");
        EXPECT_EQ(readoutMax->opacity(), 1.0);
        EXPECT_EQ(readoutMin->opacity(), 1.0);
        ASSERT_GT(dbArea->captionCount(), 2);
        ASSERT_GT(freqArea->captionCount(), 2);
        CAttrMap parameters;
        parameters.findOrInsert(CString("width"))->value.setDouble(300);
        parameters.findOrInsert(CString("height"))->value.setDouble(260);
        ASSERT_EQ(test::takeMessage(window->runEvent(CString("paint"), parameters)), "");
        const goldentest::RgbImage painted = goldentest::rgbOf(display.framebuffer(*window->contentSurface()),
                                                               window->contentSurface()->pixelWidth(),
                                                               window->contentSurface()->pixelHeight());
        display.setBackingScale(1.0);
        std::vector<CRasterRect> views;
        for (CView* v :
             {static_cast<CView*>(dbArea), static_cast<CView*>(freqArea), readoutMax, readoutMin}) {
            const int32_t* e = v->drawRects()[0]->effective;
            views.push_back(CRasterRect{e[0], e[1], e[2], e[3]});
        }
        const std::string name = "ruler-labels-scene-" + goldentest::scaleName(scale) + ".png";
        const goldentest::RgbImage reference = goldentest::readRgbPng(dir.file(name));
        EXPECT_EQ(goldentest::compareWithReference(painted, reference, views, scale != 2.0, name), 0);
        EXPECT_EQ(goldentest::viewsWithInk(reference, views), 4);
    }
}

} // namespace goldenrulertest
