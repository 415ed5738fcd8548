// Simple sliders at the values 0, 0.5, 1, 0.25 and 0.75, drawn by the slider view in a window
// painted by its own pipeline at scales 1 and 2, against the slider scene of
// Tests/Data/Raster/slider_scene.py: the pit's three pieces, the shadow and the thumb placed by the
// slider's drawing rules and composed from the "csurface" set's raw layers (written here by
// `halmira-tool imageset show --raw` from the generated set) with the resampler and blit
// references. Exact at scale 2 (the layers' own), within +-1 inside the sliders at scale 1. The
// last slider is 600 units long: the pit's middle piece (1,024 units wide) reaches both of its ends
// only when centred on its own stretch of the pit.
#include "Platform/CHeadlessDisplay.h"
#include "Platform/CMainRunLoop.h"
#include "Support/TempFolder.h"
#include "Support/ToolProcess.h"
#include "UI/Colors/CDynamicPalette.h"
#include "UI/Controls/CColorFill.h"
#include "UI/Controls/CSimpleSlider.h"
#include "UI/Support/GoldenImageSupport.h"
#include "UI/Support/ViewTestSupport.h"
#include "UI/Views/CViewArea.h"
#include "UI/Views/CWindowRenderer.h"

#include "Other/CColor.h"
#include "Other/ResourceTypes.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace goldenslidertest {

using namespace kel;

namespace {

const std::string kSliderSceneDir = std::string(HALMIRA_TEST_DATA) + "/Raster";
const std::string kSliderSetDir = std::string(HALMIRA_GFX_BUILD_DIR) + "/Imagesets";

// Unscaled units, large enough for every entry of kSliderScene: the longest slider ends at 4 + 600
// = 604, and the last row, with a thumb 16 high, ends at 52 + 16 = 68. The reference picture has
// to come out the same size, or the test's size checks fail.
constexpr int kSliderSceneWidth = 612, kSliderSceneHeight = 84;

// Each entry is used twice: sliderSceneXml declares a dynamic colour under the name, and
// paintSliderScene looks the same name up to give it the RGB ramp.
struct SliderSceneColour {
    const char* name;
    int rgb[3];
};
// The same colours as slider_scene.py's COLOURS, by the names the slider's looks select.
const SliderSceneColour kSliderSceneColours[] = {
    {"CSSliderBarPit", {30, 36, 48}}, {"Shadow", {0, 0, 0}}, {"CSSliderBar", {200, 210, 230}}};

// Position and width in unscaled units. There is no height, because the sliders are laid out with
// a compact height that paintSliderScene checks.
struct SliderSceneEntry {
    int x, y, w;
    double value;
};
// The same list as slider_scene.py's SLIDERS.
const SliderSceneEntry kSliderScene[] = {
    {4, 4, 120, 0.0}, {132, 4, 120, 0.5}, {260, 4, 120, 1.0}, {4, 28, 200, 0.25}, {4, 52, 600, 0.75}};

// Builds the editor document from the two tables. Sliders are named s0, s1 and so on in table
// order, and paintSliderScene finds them again by that index.
std::string sliderSceneXml() {
    // The tone written here is only a starting value: paintSliderScene replaces each colour's ramp
    // before it paints.
    std::string palette;
    for (const SliderSceneColour& c : kSliderSceneColours)
        palette +=
            std::string("<ui:dynamic-color name=\"") + c.name +
            "\" palette=\"ui.palette\" brightness=\"0\" tone=\"808080\" contrast=\"0.5\" opacity=\"1\" "
            "gradient-size=\"1\"/>";
    std::string sliders;
    int i = 0;
    // std::to_string writes a double with six decimals, so 0.25 becomes 0.250000 and these values
    // survive exactly. A table value that needs more decimals would reach the slider rounded and
    // could differ from the reference.
    for (const SliderSceneEntry& s : kSliderScene)
        sliders += "<ui:simple-slider name=\"s" + std::to_string(i++) +
                   "\" placement=\"overlay\" alignment-h=\"left\" alignment-v=\"top\" width=\"" +
                   std::to_string(s.w) + "\" height=\"compact\" outer-border=\"L" + std::to_string(s.x) +
                   " T" + std::to_string(s.y) +
                   "\" image-set=\"^.csurface\" image-set-range=\"HSlider\">"
                   "<ui:ui-param name=\"ui-param\" is-simple-attr=\"true\" simple-min-value=\"0\" "
                   "simple-max-value=\"1\" shared-attribute-value=\"" +
                   std::to_string(s.value) +
                   "\"/><ui:ui-param-controller name=\"ui-param-controller\" ui-param=\"^ui-param\" "
                   "is-vertical=\"false\" sensitivity=\"1.0\" is-click-through=\"true\" width=\"compact\" "
                   "height=\"compact\"/></ui:simple-slider>";
    return "<editor><ui:ui-event-bridge name=\"ui\"><ui:window-shared-data name=\"window-shared-data\"/>"
           "<ui:plugin-control name=\"plugin-control\"/><ui:dynamic-palette name=\"palette\">" +
           palette + "</ui:dynamic-palette><ui:color-fill name=\"root\" is-root-view=\"true\" width=\"" +
           std::to_string(kSliderSceneWidth) + "\" height=\"" + std::to_string(kSliderSceneHeight) +
           "\"><ui:window-renderer name=\"window\"><ui:update-timer name=\"render-timer\"/>"
           "<ui:interval-timer name=\"update-actual-pos-timer\" interval=\"0.3\"/></ui:window-renderer>"
           "<imageset name=\"csurface\" file=\"" +
           kSliderSetDir + "/csurface.is\"/>" + sliders + "</ui:color-fill></ui:ui-event-bridge></editor>";
}

// The painted window and one rectangle per slider in table order, held by value so that both
// outlive the editor they were read from.
struct SliderScenePainted {
    goldentest::RgbImage image;
    std::vector<CRasterRect> views;
};

// Builds the scene, sets its colours, lays it out at the given scale and paints it once. It uses
// EXPECT checks with early returns because the ASSERT macros of GoogleTest work only in functions
// that return void.
SliderScenePainted paintSliderScene(double scale) {
    viewtest::registerTypes();
    // The registry outlives this call, so the creators are added only if no earlier scene in the
    // same process has done so.
    if (!CObjectTypeRegistry::findCreator(CString("imageset")))
        CError::destroy(CObjectTypeRegistry::registerCreatorTable(resourceCreatorTable()));
    // Declared before the editor, so it is destroyed after it and the views never outlive the loop
    // they were built under.
    CMainRunLoop loop;
    loop.bindToCurrentThread();
    // Shared by the calls for both scales, which is why the backing scale is put back at the end.
    static platform::CHeadlessDisplay display;
    SliderScenePainted out;
    viewtest::CEditor editor;
    editor.buildOk(sliderSceneXml());
    auto* root = editor.find<CColorFill>("ui.root");
    auto* window = editor.find<CWindowRenderer>("ui.root.window");
    EXPECT_NE(window, nullptr);
    if (!root || !window || !editor.palette()) return out;
    root->fillColor.buildLinearRamp(40, 60, 80);
    for (const SliderSceneColour& c : kSliderSceneColours) {
        CColor* colour = editor.palette()->getColor(CString(c.name), 0.0);
        EXPECT_NE(colour, nullptr) << c.name;
        if (colour) colour->buildLinearRamp(c.rgb[0], c.rgb[1], c.rgb[2]);
    }
    // Must come before the rectangles are read: they depend on the scale, as the thumb height of
    // 16 becoming 32 at scale 2 shows.
    goldentest::prepareSceneWindow(root, window, display, scale, kSliderSceneWidth, kSliderSceneHeight);
    for (int i = 0; i < int(std::size(kSliderScene)); ++i) {
        const std::string name = "ui.root.s" + std::to_string(i);
        auto* slider = editor.find<CSimpleSlider>(name.c_str());
        EXPECT_NE(slider, nullptr) << name;
        if (!slider) return out;
        // The compact height is the thumb's.
        EXPECT_DOUBLE_EQ(slider->area()->totalRect().height, 16 * scale) << name;
        const int32_t* e = slider->drawRects()[0]->effective;
        out.views.push_back(CRasterRect{e[0], e[1], e[2], e[3]});
    }
    // The paint size stays in unscaled units at both scales; the pixel size is taken from the
    // content surface below.
    CAttrMap parameters;
    parameters.findOrInsert(CString("width"))->value.setDouble(kSliderSceneWidth);
    parameters.findOrInsert(CString("height"))->value.setDouble(kSliderSceneHeight);
    EXPECT_EQ(test::takeMessage(window->runEvent(CString("paint"), parameters)), "");
    // Copies the pixels out while the window and its surface still exist; both go away with the
    // editor on return.
    out.image =
        goldentest::rgbOf(display.framebuffer(*window->contentSurface()),
                          window->contentSurface()->pixelWidth(), window->contentSurface()->pixelHeight());
    display.setBackingScale(1.0);
    return out;
}

} // namespace

// The steps depend on each other: the tool writes the raw layers, its printed output is saved
// beside them, and the script then turns both into one reference picture per scale. The script
// gets the same folder as input and output.
TEST(GoldenSlider, SlidersAtTheirValuesEqualTheReference) {
    test::CTempFolder dir("sliderscene");
    ASSERT_FALSE(dir.path().empty());
    const test::CToolResult r =
        test::runProgram(HALMIRA_TOOL_PATH, {"imageset", "show", kSliderSetDir + "/csurface.is", "--raw",
                                             dir.file("csurface.bin")});
    ASSERT_EQ(r.status, 0) << r.err;
    // The tool's standard output describes the ranges of the set, and the script reads it from
    // this file next to the raw layers.
    std::FILE* ranges = std::fopen(dir.file("csurface.ranges").c_str(), "wb");
    ASSERT_NE(ranges, nullptr);
    std::fwrite(r.out.data(), 1, r.out.size(), ranges);
    std::fclose(ranges);
    const std::string command = "/usr/bin/python3 '" + kSliderSceneDir + "/slider_scene.py' '" + dir.path() +
                                "' '" + dir.path() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    for (double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        const SliderScenePainted painted = paintSliderScene(scale);
        const std::string name = "slider-scene-" + goldentest::scaleName(scale) + ".png";
        const goldentest::RgbImage reference = goldentest::readRgbPng(dir.file(name));
        // Sizes are asserted first, so a scene that returned early or was painted at the wrong
        // scale stops here, before any pixels are compared.
        ASSERT_EQ(painted.image.width, reference.width);
        ASSERT_EQ(painted.image.rgb.size(), reference.rgb.size());
        EXPECT_EQ(
            goldentest::compareWithReference(painted.image, reference, painted.views, scale != 2.0, name), 0);
        // Ink is counted in the reference, so a match cannot come from two pictures that both lack
        // a slider: all five rectangles must show something.
        EXPECT_EQ(goldentest::viewsWithInk(reference, painted.views), int(painted.views.size()));
    }
}

} // namespace goldenslidertest
