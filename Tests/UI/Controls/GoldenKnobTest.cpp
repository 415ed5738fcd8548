// Knobs of both product kinds ("knob4", style 4, 74 x 74; "knob3", style 2, 88 x 88) at the values
// 0, 0.5 and 1 and hovered with the glow at 0.4, drawn by the knob view in a window painted by its
// own pipeline at scales 1 and 2, against the knob scene of Tests/Data/Raster/knob_scene.py: the
// same frames chosen from the frame rules and composed from the sets' raw layers (written here by
// `halmira-tool imageset show --raw` from the generated sets) with the resampler and blit
// references. Exact at scale 2 (the layers' own), within +-1 inside the knobs at scale 1. A second
// scene has the zero mark: a large knob bound through the parameter channel to a parameter of
// -24 .. +12 at 0, its mark at 45 degrees.
// GCC 12 at -O3 sees a false overflow in the byte writer's vector insert when the fixtures are
// inlined into this suite's functions.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#include "Audio/HeadlessEditorSupport.h"
#pragma GCC diagnostic pop

#include "Platform/CHeadlessDisplay.h"
#include "Platform/CMainRunLoop.h"
#include "Platform/CRunLoopClock.h"
#include "Support/TempFolder.h"
#include "Support/ToolProcess.h"
#include "UI/Binding/CUIParam.h"
#include "UI/Colors/CDynamicPalette.h"
#include "UI/Controls/CCaption.h"
#include "UI/Controls/CColorFill.h"
#include "UI/Controls/CKnob.h"
#include "UI/Controls/CKnobLabels.h"
#include "UI/Editor/UITypes.h"
#include "UI/Support/GoldenImageSupport.h"
#include "UI/Support/ViewTestSupport.h"
#include "UI/Views/CViewArea.h"
#include "UI/Views/CWindowRenderer.h"
#include "UI/Views/CWindowSharedData.h"

#include "Other/CColor.h"
#include "Other/ResourceTypes.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace goldenknobtest {

using namespace kel;

namespace {

// The scripts come from the test data folder and the image sets from the build output. The same
// .is files feed both sides of a comparison: the tool dumps them for the script, and the editor
// definitions load them by path.
const std::string kKnobSceneDir = std::string(HALMIRA_TEST_DATA) + "/Raster";
const std::string kKnobSetDir = std::string(HALMIRA_GFX_BUILD_DIR) + "/Imagesets";

// The size leaves a margin of 4 units around two rows of knobs. The lower row ends at 280 + 88 =
// 368, plus 4 gives 372; its bottom is at 82 + 88 = 170, plus 4 gives 174. A knob moved or added
// in the list below may need these raised too.
constexpr int kKnobSceneWidth = 372, kKnobSceneHeight = 174;

// The same colours as knob_scene.py's SLOTS, by the names the knob's colour slots resolve to: the
// view's colour, its "Indicator" (a name relative to the view's colour), the swatch's colour and
// two absolute names.
struct KnobSceneColour {
    // Used twice with the same spelling: as the name of a dynamic colour in the definitions, and
    // to look that colour up in the built palette so its ramp can be replaced.
    const char* name;
    int rgb[3];
};
const KnobSceneColour kKnobSceneColours[] = {
    {"Body", {150, 160, 176}},           {"BodyIndicator", {250, 180, 60}},  {"Pointer", {90, 200, 255}},
    {"RulerLabelText", {220, 220, 220}}, {"KnobHoverGlow", {255, 255, 255}}, {"Panel", {30, 34, 40}}};

// One knob of the scene. Its position in the list gives its name (entry 3 is "k3") and its index
// in the vectors of knobs and view rectangles, so the order ties these together.
struct KnobSceneEntry {
    const char* set;
    // Positions and sizes are in scene units, before the scale is applied. The size also selects
    // the knob's geometry: 88 gets the large dial's centre and radii, another value gets the small
    // dial's.
    int x, y, size;
    // A glow above 0 marks the knob as hovered. The number itself is the level expected after the
    // fixed wait in the paint function, not a level that is set, so changing it here without
    // changing that wait fails the glow check.
    double value, glow;
};
// The same list as knob_scene.py's KNOBS.
const KnobSceneEntry kKnobScene[] = {
    {"knob4", 4, 4, 74, 0.0, 0.0},    {"knob4", 82, 4, 74, 0.5, 0.0},   {"knob4", 160, 4, 74, 1.0, 0.0},
    {"knob4", 238, 4, 74, 0.5, 0.4},  {"knob3", 4, 82, 88, 0.0, 0.0},   {"knob3", 96, 82, 88, 0.5, 0.0},
    {"knob3", 188, 82, 88, 1.0, 0.0}, {"knob3", 280, 82, 88, 0.5, 0.4},
};

// Builds the whole editor as text: first the palette entries, then one knob per list entry, then
// the frame that holds them. The knobs have no parameter bridge here; each gets its value from a
// simple 0 to 1 attribute, so the scene needs no plugin side.
std::string knobSceneXml() {
    std::string palette;
    for (const KnobSceneColour& c : kKnobSceneColours)
        palette +=
            std::string("<ui:dynamic-color name=\"") + c.name +
            "\" palette=\"ui.palette\" brightness=\"0\" tone=\"808080\" contrast=\"0.5\" opacity=\"1\" "
            "gradient-size=\"1\"/>";
    std::string knobs;
    int i = 0;
    for (const KnobSceneEntry& k : kKnobScene) {
        // The two kinds differ in centre and radii. For the small one, 0.4527027027027027 x 74
        // puts the centre 33.5 units below the top; for the large one, 0.4 x 88 gives 35.2. Both
        // lie above the middle of the view.
        const bool large = k.size == 88;
        // std::to_string writes six decimals, so 0.5 becomes "0.500000" and reads back exactly. A
        // value such as 1/3 would become "0.333333" and miss the 1e-12 check on the shown value.
        knobs +=
            "<ui:knob name=\"k" + std::to_string(i++) +
            "\" placement=\"overlay\" alignment-h=\"left\" alignment-v=\"top\" width=\"" +
            std::to_string(k.size) + "\" height=\"" + std::to_string(k.size) + "\" outer-border=\"L" +
            std::to_string(k.x) + " T" + std::to_string(k.y) + "\" image-set=\"^." + k.set +
            "\" color=\"Body\" color-swatch=\"ui.swatch\" color-index=\"0\" center-x=\"0.5\" center-y=\"" +
            (large ? "0.4" : "0.4527027027027027") + "\" inner-radius=\"" + (large ? "0.20" : "0.27") +
            "\" outer-radius=\"" + (large ? "0.38" : "0.44") +
            "\" zone-start=\"0.89\" zone-end=\"0.60\" is-knob-labels=\"false\" "
            "is-use-knob-pointer-color=\"false\" element=\"0\">"
            "<ui:ui-param name=\"ui-param\" is-simple-attr=\"true\" simple-min-value=\"0\" "
            "simple-max-value=\"1\" shared-attribute-value=\"" +
            std::to_string(k.value) +
            "\"/><ui:ui-param-controller name=\"ui-param-controller\" ui-param=\"^ui-param\" "
            "is-click-through=\"true\" width=\"compact\" height=\"compact\"/></ui:knob>";
    }
    // The image sets are children of the root, beside the knobs, which refer to them as "^.knob3"
    // and "^.knob4". The swatch holds one colour at index 0, the index the knobs ask for.
    return "<editor><ui:ui-event-bridge name=\"ui\"><ui:window-shared-data name=\"window-shared-data\"/>"
           "<ui:plugin-control name=\"plugin-control\"/><ui:color-swatch name=\"swatch\"><core:object "
           "name=\"c\" is-color=\"true\" index=\"0\" color=\"Pointer\"/></ui:color-swatch>"
           "<ui:dynamic-palette name=\"palette\">" +
           palette +
           "</ui:dynamic-palette>"
           "<ui:color-fill name=\"root\" is-root-view=\"true\" width=\"" +
           std::to_string(kKnobSceneWidth) + "\" height=\"" + std::to_string(kKnobSceneHeight) +
           "\"><ui:window-renderer name=\"window\"><ui:update-timer name=\"render-timer\"/>"
           "<ui:interval-timer name=\"update-actual-pos-timer\" interval=\"0.3\"/></ui:window-renderer>"
           "<imageset name=\"knob3\" file=\"" +
           kKnobSetDir + "/knob3.is\"/><imageset name=\"knob4\" file=\"" + kKnobSetDir + "/knob4.is\"/>" +
           knobs + "</ui:color-fill></ui:ui-event-bridge></editor>";
}

// The painted pixels and the knobs' pixel rectangles, in the order of the scene list. When the
// setup fails the struct comes back incomplete, which is why the test compares sizes before it
// compares pixels.
struct KnobScenePainted {
    goldentest::RgbImage image;
    std::vector<CRasterRect> views;
};

// Builds the editor, sets the colours, lays the window out, hovers the marked knobs, moves the
// clock and only then paints. It returns a value, so the fatal ASSERT macros can't be used in it;
// failed lookups are recorded with EXPECT and followed by an early return.
KnobScenePainted paintKnobScene(double scale) {
    // This runs once per scale in one process while the type registry is shared, so the image-set
    // table is added only when its creator can't be found yet.
    viewtest::registerTypes();
    if (!CObjectTypeRegistry::findCreator(CString("imageset")))
        CError::destroy(CObjectTypeRegistry::registerCreatorTable(resourceCreatorTable()));
    // The window's clock is the loop's: a virtual one holds the glow where the scene wants it
    // while the paint runs.
    CVirtualClock clock(50.0);
    // Declared after the clock and before the editor. Locals are destroyed in reverse order, so
    // the editor goes first, then the loop, and the clock last, even on an early return that skips
    // the final setClock(nullptr).
    CMainRunLoop loop;
    loop.bindToCurrentThread();
    loop.setClock(&clock);
    // Static, so the same display serves both scales. That is why its backing scale is put back to
    // 1 once the pixels are read.
    static platform::CHeadlessDisplay display;
    KnobScenePainted out;
    viewtest::CEditor editor;
    editor.buildOk(knobSceneXml());
    auto* root = editor.find<CColorFill>("ui.root");
    auto* window = editor.find<CWindowRenderer>("ui.root.window");
    auto* shared = editor.find<CWindowSharedData>("ui.window-shared-data");
    EXPECT_NE(window, nullptr);
    EXPECT_NE(shared, nullptr);
    if (!root || !window || !shared || !editor.palette()) return out;
    // The background is compared exactly at both scales, so this colour has to agree with the one
    // the reference is drawn on.
    root->fillColor.buildLinearRamp(40, 60, 80);
    // The definitions only make the names resolve; the ramps written here are what gets painted.
    // This happens before the window is prepared and drawn, so no layer is made from the colours
    // the palette built itself.
    for (const KnobSceneColour& c : kKnobSceneColours) {
        CColor* colour = editor.palette()->getColor(CString(c.name), 0.0);
        EXPECT_NE(colour, nullptr) << c.name;
        if (colour) colour->buildLinearRamp(c.rgb[0], c.rgb[1], c.rgb[2]);
    }
    // Comes before the hover because the knobs' centres and rectangles are read in pixels below,
    // and these depend on the layout at this scale.
    goldentest::prepareSceneWindow(root, window, display, scale, kKnobSceneWidth, kKnobSceneHeight);
    // The hovered knobs are entered together and rendered 0.06 s later: 0.4 of the 0.15 s fade.
    shared->updateTime();
    // Keeps the knobs for the second pass, which has to run after the clock has moved.
    std::vector<CKnob*> knobs;
    // The clock stands at 50.0 during this whole pass, so the two hovered knobs start their fade
    // at the same moment whatever their place in the list.
    for (int i = 0; i < int(std::size(kKnobScene)); ++i) {
        auto* knob = editor.find<CKnob>(("ui.root.k" + std::to_string(i)).c_str());
        EXPECT_NE(knob, nullptr) << i;
        if (!knob) return out;
        knobs.push_back(knob);
        EXPECT_NEAR(knob->shownValue(), kKnobScene[i].value, 1e-12) << i;
        // The pointer goes to the centre of the dial, not of the view, which are different heights
        // (35.2 against 44 units on a large knob). Knobs with glow 0 get no event and stay
        // unhovered.
        if (kKnobScene[i].glow > 0) {
            CAttrMap at;
            at.findOrInsertCStr("x")->value.setDouble(knob->centerXPixels());
            at.findOrInsertCStr("y")->value.setDouble(knob->centerYPixels());
            EXPECT_EQ(test::takeMessage(knob->runEvent(CString("mouse-move"), at)), "");
        }
        // The rectangle marks where the comparison may allow a difference of 1 at scale 1; pixels
        // outside the collected rectangles must match exactly.
        const int32_t* e = knob->drawRects()[0]->effective;
        out.views.push_back(CRasterRect{e[0], e[1], e[2], e[3]});
    }
    // Moving the clock is not enough: the shared time is updated again before the knobs render, so
    // that they see 50.06 and not the 50.0 at which they were entered.
    clock.advanceTo(50.06);
    shared->updateTime();
    // The glow level is checked as a number before the paint, so an error in the timing shows up
    // here and not just as differing pixels.
    for (int i = 0; i < int(std::size(kKnobScene)); ++i) {
        if (!(kKnobScene[i].glow > 0)) continue;
        EXPECT_EQ(test::takeMessage(knobs[size_t(i)]->onWindowRender()), "");
        EXPECT_NEAR(knobs[size_t(i)]->glowLevel(), kKnobScene[i].glow, 1e-9) << i;
    }
    // The paint event takes the size in scene units, the same at both scales. The surface has its
    // own pixel size, which is what the image is read with: 372 x 174 at scale 1 and 744 x 348 at
    // scale 2.
    CAttrMap parameters;
    parameters.findOrInsert(CString("width"))->value.setDouble(kKnobSceneWidth);
    parameters.findOrInsert(CString("height"))->value.setDouble(kKnobSceneHeight);
    EXPECT_EQ(test::takeMessage(window->runEvent(CString("paint"), parameters)), "");
    // The pixels are copied out while the editor still exists, because the surface belongs to its
    // window.
    out.image =
        goldentest::rgbOf(display.framebuffer(*window->contentSurface()),
                          window->contentSurface()->pixelWidth(), window->contentSurface()->pixelHeight());
    display.setBackingScale(1.0);
    loop.setClock(nullptr);
    return out;
}

} // namespace

// The reference is made during the test and not checked in: the sets are dumped to a temporary
// folder, the script composes its images from the dumps into the same folder, and the window
// painted at each scale is compared with them.
TEST(GoldenKnobs, BothKindsAtTheirValuesAndGlowEqualTheReference) {
    test::CTempFolder dir("knobscene");
    ASSERT_FALSE(dir.path().empty());
    for (const char* set : {"knob3", "knob4"}) {
        // The tool gives two results: the raw layers go to the .bin file named in its arguments,
        // and what it prints is saved below as a .ranges file of the same base name. The script is
        // handed the folder with both.
        const test::CToolResult r =
            test::runProgram(HALMIRA_TOOL_PATH, {"imageset", "show", kKnobSetDir + "/" + set + ".is", "--raw",
                                                 dir.file(std::string(set) + ".bin")});
        ASSERT_EQ(r.status, 0) << r.err;
        std::FILE* ranges = std::fopen(dir.file(std::string(set) + ".ranges").c_str(), "wb");
        ASSERT_NE(ranges, nullptr);
        std::fwrite(r.out.data(), 1, r.out.size(), ranges);
        std::fclose(ranges);
    }
    // The folder is passed twice, as input and as output. The quotes keep a path with spaces
    // together as one argument.
    const std::string command =
        "/usr/bin/python3 '" + kKnobSceneDir + "/knob_scene.py' '" + dir.path() + "' '" + dir.path() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    for (double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        const KnobScenePainted painted = paintKnobScene(scale);
        const std::string name = "knob-scene-" + goldentest::scaleName(scale) + ".png";
        const goldentest::RgbImage reference = goldentest::readRgbPng(dir.file(name));
        // Equal widths together with equal byte counts also mean equal heights, so the height
        // needs no check of its own.
        ASSERT_EQ(painted.image.width, reference.width);
        ASSERT_EQ(painted.image.rgb.size(), reference.rgb.size());
        // The flag is true at scale 1, where the layers are resampled and a difference of 1 is
        // allowed inside the knobs. At scale 2 it is false and each pixel must be equal.
        EXPECT_EQ(
            goldentest::compareWithReference(painted.image, reference, painted.views, scale != 2.0, name), 0);
        // Every knob drew something of its own.
        EXPECT_EQ(goldentest::viewsWithInk(reference, painted.views), int(painted.views.size()));
    }
}

// ================================================================================================
// The zero mark: a knob bound through a bridge, whose display range puts 0 at two thirds.

namespace {

// One template of the product's editor definitions, as text ("" when it is missing).
std::string knobProductTemplate(const std::string& name) {
    // Cuts the template out by plain text search, so the opening tag must have exactly this form
    // with no further attribute, and the cut ends at the first closing tag after it. An unreadable
    // file gives empty text and so "" as well.
    std::ifstream file(HALMIRA_UI_DEFINITION);
    std::stringstream text;
    text << file.rdbuf();
    const std::string all = text.str();
    const size_t start = all.find("<template name=\"" + name + "\">");
    const size_t end = all.find("</template>", start);
    if (start == std::string::npos || end == std::string::npos) return "";
    // 11 is the length of "</template>", so the closing tag is included. With the start at 100 and
    // the closing tag at 300, the cut takes 211 characters, 100 to 310.
    return all.substr(start, end + 11 - start);
}

// The labels scene: the product's knob-label templates with the product's font and label set (as
// "shared::font.micro" and "shared::is.knoblabels"), and an editor of 118 x 118 units holding a
// 74 x 74 knob of the small kind at (22, 22) bound to the -24 .. +12 parameter, with labels.
std::string knobLabelsDefinitions(const std::string& palette) {
    // The knob has a margin of 22 units on each side (22 + 74 + 22 = 118), which leaves room for
    // labels that reach beyond its own rectangle. The palette text is passed in so that both test
    // editors define the same colours.
    return "<core:object name=\"font\"><font name=\"micro\"><core:object name=\"regular\" "
           "is-font-style=\"true\" file=\"" +
           std::string(HALMIRA_GFX_BUILD_DIR) +
           "/Fonts/micro.fnt\"/></font></core:object><core:object name=\"is\"><imageset "
           "name=\"knoblabels\" file=\"" +
           kKnobSetDir + "/knoblabels.is\"/></core:object>" + knobProductTemplate("ui:knob-labels") +
           knobProductTemplate("ui:knob-label") + knobProductTemplate("ui:ui-param") +
           "<template name=\"test-knob-labels-editor\"><ui:ui-event-bridge>"
           "<ui:window-shared-data name=\"window-shared-data\"/><ui:plugin-control name=\"plugin-control\"/>"
           "<other:param-interface-client-connector-uni name=\"interface-client-connector\" "
           "base-connector=\"plugin.interface-base-connector\"/>"
           "<test:param-interface-client name=\"interface-client\" "
           "client-connector=\"^interface-client-connector\"/>"
           "<ui:param-bridge name=\"b-zero\" interface-client=\"ui.interface-client\" "
           "param=\"plugin.modMain.zero\"/>"
           "<ui:color-swatch name=\"swatch\"><core:object name=\"c\" is-color=\"true\" index=\"0\" "
           "color=\"Pointer\"/></ui:color-swatch><ui:dynamic-palette name=\"palette\">" +
           palette +
           "</ui:dynamic-palette><ui:color-fill name=\"root\" is-root-view=\"true\" width=\"118\" "
           "height=\"118\">"
           "<ui:window-renderer name=\"window\"><ui:update-timer name=\"render-timer\"/>"
           "<ui:interval-timer name=\"update-actual-pos-timer\" interval=\"0.3\"/></ui:window-renderer>"
           "<imageset name=\"knob4\" file=\"" +
           kKnobSetDir +
           "/knob4.is\"/><ui:knob name=\"k\" placement=\"overlay\" alignment-h=\"left\" alignment-v=\"top\" "
           "width=\"74\" height=\"74\" outer-border=\"L22 T22\" image-set=\"^.knob4\" color=\"Body\" "
           "color-swatch=\"ui.swatch\" color-index=\"0\" center-x=\"0.5\" center-y=\"0.4527027027027027\" "
           "inner-radius=\"0.27\" outer-radius=\"0.44\" zone-start=\"0.89\" zone-end=\"0.60\" "
           "is-knob-labels=\"true\" is-use-knob-pointer-color=\"false\" element=\"0\" bridge=\"ui.b-zero\" "
           "knob-labels-tag=\"ui:knob-labels\" knob-label-count=\"7\">"
           "<ui:ui-param name=\"ui-param\" bridge=\"ui.b-zero\"/><ui:ui-param-controller "
           "name=\"ui-param-controller\" ui-param=\"^ui-param\" interface-client=\"ui.interface-client\" "
           "is-click-through=\"true\" width=\"compact\" height=\"compact\"/></ui:knob>"
           "</ui:color-fill></ui:ui-event-bridge></template>";
}

// The channel world's parameters with one of -24 .. +12, and an editor holding the knob.
class KnobZeroWorld : public chantest::HeadlessWorld {
public:
    // The types are registered before the base class sets up its world, and the parameter is
    // looked up after it, once it exists. A fatal failure in the base SetUp only returns from that
    // function, so it has to be tested here before going on.
    void SetUp() override {
        if (!CObjectTypeRegistry::findCreator(CString("ui:param-bridge"))) CError::destroy(registerUITypes());
        if (!CObjectTypeRegistry::findCreator(CString("imageset")))
            CError::destroy(CObjectTypeRegistry::registerCreatorTable(resourceCreatorTable()));
        chantest::HeadlessWorld::SetUp();
        if (HasFatalFailure()) return;
        const std::vector<std::pair<CString, CString>> remaps{{CString("plugin"), CString("audio")}};
        param("zero")->bindInfoFromDefs(remaps, nullptr, CAudioParamChangeContext());
    }
    // Extends the base definitions by text insertion: the parameter goes in front of the "eq"
    // object, which makes it reachable as plugin.modMain.zero, and the two editors go at the end.
    // If the anchor text disappears from the base definitions, find returns npos and insert throws
    // std::out_of_range.
    std::string definitions() const override {
        std::string defs = chantest::headlessDefinitions();
        const std::string anchor = "<core:object name=\"eq\">";
        defs.insert(
            defs.find(anchor),
            "<audio:param name=\"zero\" element-size=\"1\" is-storable=\"true\" "
            "converter=\"shared::audio.cvt.real\" min-values=\"-24\" max-values=\"12\" def-values=\"0\"/>");
        std::string palette;
        for (const KnobSceneColour& c : kKnobSceneColours)
            palette += std::string("<ui:dynamic-color name=\"") + c.name +
                       "\" palette=\"ui.palette\" brightness=\"0\" tone=\"808080\" contrast=\"0.5\" "
                       "opacity=\"1\" gradient-size=\"1\"/>";
        // A window of 96 x 96 units holds one large knob with a margin of 4 (4 + 88 + 4). Its
        // value comes through the bridge, unlike the knobs of the first scene, and its labels are
        // switched off.
        const std::string editor =
            "<template name=\"test-knob-zero-editor\"><ui:ui-event-bridge>"
            "<ui:window-shared-data name=\"window-shared-data\"/><ui:plugin-control name=\"plugin-control\"/>"
            "<other:param-interface-client-connector-uni name=\"interface-client-connector\" "
            "base-connector=\"plugin.interface-base-connector\"/>"
            "<test:param-interface-client name=\"interface-client\" "
            "client-connector=\"^interface-client-connector\"/>"
            "<ui:param-bridge name=\"b-zero\" interface-client=\"ui.interface-client\" "
            "param=\"plugin.modMain.zero\"/>"
            "<ui:color-swatch name=\"swatch\"><core:object name=\"c\" is-color=\"true\" index=\"0\" "
            "color=\"Pointer\"/></ui:color-swatch><ui:dynamic-palette name=\"palette\">" +
            palette +
            "</ui:dynamic-palette><ui:color-fill name=\"root\" is-root-view=\"true\" width=\"96\" "
            "height=\"96\">"
            "<ui:window-renderer name=\"window\"><ui:update-timer name=\"render-timer\"/>"
            "<ui:interval-timer name=\"update-actual-pos-timer\" interval=\"0.3\"/></ui:window-renderer>"
            "<imageset name=\"knob3\" file=\"" +
            kKnobSetDir +
            "/knob3.is\"/><ui:knob name=\"k\" placement=\"overlay\" alignment-h=\"left\" alignment-v=\"top\" "
            "width=\"88\" height=\"88\" outer-border=\"L4 T4\" image-set=\"^.knob3\" color=\"Body\" "
            "color-swatch=\"ui.swatch\" color-index=\"0\" center-x=\"0.5\" center-y=\"0.4\" "
            "inner-radius=\"0.20\" outer-radius=\"0.38\" zone-start=\"0.89\" zone-end=\"0.60\" "
            "is-knob-labels=\"false\" is-use-knob-pointer-color=\"false\" element=\"0\">"
            "<ui:ui-param name=\"ui-param\" bridge=\"ui.b-zero\"/><ui:ui-param-controller "
            "name=\"ui-param-controller\" ui-param=\"^ui-param\" interface-client=\"ui.interface-client\" "
            "is-click-through=\"true\" width=\"compact\" height=\"compact\"/></ui:knob>"
            "</ui:color-fill></ui:ui-event-bridge></template>";
        // The closing tag is searched for again for the second insertion because the first one has
        // moved it. The labels' definitions therefore land after this editor and still inside the
        // document.
        defs.insert(defs.rfind("</definitions>"), editor);
        defs.insert(defs.rfind("</definitions>"), knobLabelsDefinitions(palette));
        return defs;
    }
};

} // namespace

// Uses one loop for both scales but opens and closes an editor for each. Nothing is hovered and no
// fade runs, so no virtual clock is needed.
TEST_F(KnobZeroWorld, TheZeroMarkOfAnAsymmetricRangeEqualsTheReference) {
    test::CTempFolder dir("knobzero");
    ASSERT_FALSE(dir.path().empty());
    for (const char* set : {"knob3", "knob4"}) {
        const test::CToolResult r =
            test::runProgram(HALMIRA_TOOL_PATH, {"imageset", "show", kKnobSetDir + "/" + set + ".is", "--raw",
                                                 dir.file(std::string(set) + ".bin")});
        ASSERT_EQ(r.status, 0) << r.err;
        std::FILE* ranges = std::fopen(dir.file(std::string(set) + ".ranges").c_str(), "wb");
        ASSERT_NE(ranges, nullptr);
        std::fwrite(r.out.data(), 1, r.out.size(), ranges);
        std::fclose(ranges);
    }
    // The --zero mode writes the knob-zero-scene images that are read back below, one for each
    // scale.
    const std::string command = "/usr/bin/python3 '" + kKnobSceneDir + "/knob_scene.py' --zero '" +
                                dir.path() + "' '" + dir.path() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;

    CMainRunLoop loop;
    loop.bindToCurrentThread();
    static platform::CHeadlessDisplay display;
    for (double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        chantest::HeadlessEditor& editor = openHeadless("test-knob-zero-editor");
        ASSERT_EQ(editor.buildError, "");
        // The parameter's range arrives with this poll. The shown value and the zero mark checked
        // below both depend on it.
        editor.poll();
        auto* root = dynamic_cast<CColorFill*>(editor.ui->findChild(CString("root")));
        auto* window = root ? dynamic_cast<CWindowRenderer*>(root->findChild(CString("window"))) : nullptr;
        auto* knob = root ? dynamic_cast<CKnob*>(root->findChild(CString("k"))) : nullptr;
        auto* palette = dynamic_cast<CDynamicPalette*>(editor.ui->findChild(CString("palette")));
        ASSERT_TRUE(root && window && knob && palette);
        root->fillColor.buildLinearRamp(40, 60, 80);
        for (const KnobSceneColour& c : kKnobSceneColours)
            if (CColor* colour = palette->getColor(CString(c.name), 0.0))
                colour->buildLinearRamp(c.rgb[0], c.rgb[1], c.rgb[2]);
        goldentest::prepareSceneWindow(root, window, display, scale, 96, 96);
        // The value 0 lies 24 above the minimum in a range 36 wide, so it is shown at 24 / 36 =
        // 0.667, away from the middle where a symmetric range would put it.
        EXPECT_NEAR(knob->shownValue(), 24.0 / 36.0, 1e-12);
        CAttrMap parameters;
        parameters.findOrInsert(CString("width"))->value.setDouble(96);
        parameters.findOrInsert(CString("height"))->value.setDouble(96);
        EXPECT_EQ(test::takeMessage(window->runEvent(CString("paint"), parameters)), "");
        const goldentest::RgbImage painted = goldentest::rgbOf(display.framebuffer(*window->contentSurface()),
                                                               window->contentSurface()->pixelWidth(),
                                                               window->contentSurface()->pixelHeight());
        // The mark is there although the parameter's range arrived after the first layout (the
        // editor's first poll): "HairlineZero" is frame 8 of the set.
        bool marked = false;
        // Looks for the mark in the knob's list of layers as well as in the pixels, so a mark that
        // is left out is reported as such.
        for (const CKnobLayerPlan& layer : knob->layerPlan()) marked |= layer.frame == 8;
        EXPECT_TRUE(marked);
        const int32_t* e = knob->drawRects()[0]->effective;
        const std::vector<CRasterRect> views{CRasterRect{e[0], e[1], e[2], e[3]}};
        const std::string name = "knob-zero-scene-" + goldentest::scaleName(scale) + ".png";
        const goldentest::RgbImage reference = goldentest::readRgbPng(dir.file(name));
        ASSERT_EQ(painted.rgb.size(), reference.rgb.size());
        EXPECT_EQ(goldentest::compareWithReference(painted, reference, views, scale != 2.0, name), 0);
        // Both steps end the pass for one scale: the shared display goes back to scale 1 and the
        // editor is closed before the next one is opened.
        display.setBackingScale(1.0);
        closeHeadless(editor);
    }
}

// The value labels of a hovered small knob: the product's label templates, font and label set, the
// seven texts of the -24 .. +12 parameter on their arc over the dark disc, faded fully in, over the
// knob at the parameter's 0 (v = 2/3). Exact at scale 2, within +-1 inside the knob and the labels
// at scale 1.
TEST_F(KnobZeroWorld, TheValueLabelsOfAHoveredKnobEqualTheReference) {
    // Follows the same path as the zero mark test, with two additions: the label set and the font
    // are dumped for the script too, and the labels have to be faded in by hand before the paint.
    test::CTempFolder dir("knoblabels");
    ASSERT_FALSE(dir.path().empty());
    for (const char* set : {"knob3", "knob4", "knoblabels"}) {
        const test::CToolResult r =
            test::runProgram(HALMIRA_TOOL_PATH, {"imageset", "show", kKnobSetDir + "/" + set + ".is", "--raw",
                                                 dir.file(std::string(set) + ".bin")});
        ASSERT_EQ(r.status, 0) << r.err;
        std::FILE* ranges = std::fopen(dir.file(std::string(set) + ".ranges").c_str(), "wb");
        ASSERT_NE(ranges, nullptr);
        std::fwrite(r.out.data(), 1, r.out.size(), ranges);
        std::fclose(ranges);
    }
    // The font is dumped in the same two parts as the image sets: raw data to micro.bin, and the
    // printed text to micro.glyphs.
    const test::CToolResult font = test::runProgram(
        HALMIRA_TOOL_PATH, {"font", "show", std::string(HALMIRA_GFX_BUILD_DIR) + "/Fonts/micro.fnt", "--raw",
                            dir.file("micro.bin")});
    ASSERT_EQ(font.status, 0) << font.err;
    {
        std::FILE* glyphs = std::fopen(dir.file("micro.glyphs").c_str(), "wb");
        ASSERT_NE(glyphs, nullptr);
        std::fwrite(font.out.data(), 1, font.out.size(), glyphs);
        std::fclose(glyphs);
    }
    const std::string command = "/usr/bin/python3 '" + kKnobSceneDir + "/knob_scene.py' --labels '" +
                                dir.path() + "' '" + dir.path() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;

    // One clock serves both scales and is not set back between them: the first pass runs from 50.0
    // to 50.2, the second from 50.2 to 50.4. The wait below is therefore added to the current time
    // and not given as a fixed moment.
    CVirtualClock clock(50.0);
    CMainRunLoop loop;
    loop.bindToCurrentThread();
    loop.setClock(&clock);
    static platform::CHeadlessDisplay display;
    for (double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        chantest::HeadlessEditor& editor = openHeadless("test-knob-labels-editor");
        ASSERT_EQ(editor.buildError, "");
        editor.poll();
        auto* root = dynamic_cast<CColorFill*>(editor.ui->findChild(CString("root")));
        auto* window = root ? dynamic_cast<CWindowRenderer*>(root->findChild(CString("window"))) : nullptr;
        auto* knob = root ? dynamic_cast<CKnob*>(root->findChild(CString("k"))) : nullptr;
        auto* palette = dynamic_cast<CDynamicPalette*>(editor.ui->findChild(CString("palette")));
        auto* shared = dynamic_cast<CWindowSharedData*>(editor.ui->findChild(CString("window-shared-data")));
        ASSERT_TRUE(root && window && knob && palette && shared);
        root->fillColor.buildLinearRamp(40, 60, 80);
        for (const KnobSceneColour& c : kKnobSceneColours)
            if (CColor* colour = palette->getColor(CString(c.name), 0.0))
                colour->buildLinearRamp(c.rgb[0], c.rgb[1], c.rgb[2]);
        goldentest::prepareSceneWindow(root, window, display, scale, 118, 118);
        EXPECT_NEAR(knob->shownValue(), 24.0 / 36.0, 1e-12);
        // Entered at the centre; the labels' "show" state fades them in over 0.15 s.
        shared->updateTime();
        CAttrMap at;
        at.findOrInsertCStr("x")->value.setDouble(knob->centerXPixels());
        at.findOrInsertCStr("y")->value.setDouble(knob->centerYPixels());
        EXPECT_EQ(test::takeMessage(knob->runEvent(CString("mouse-move"), at)), "");
        // Asked for after the pointer has entered the knob, since the labels belong to its hovered
        // state. The check is fatal because the pointer is used from here on.
        CKnobLabels* labels = knob->knobLabels();
        ASSERT_NE(labels, nullptr);
        // 0.2 s is longer than the 0.15 s fade, so the opacity has reached its end value of 1 and
        // doesn't depend on an exact point within the fade.
        clock.advanceTo(clock.now() + 0.2);
        shared->updateTime();
        // The timer and render handlers are called directly, after the shared time is updated, so
        // the fade moves on at a known time. The opacity is checked once both have run.
        EXPECT_EQ(test::takeMessage(labels->onTimer()), "");
        EXPECT_EQ(test::takeMessage(knob->onWindowRender()), "");
        EXPECT_NEAR(labels->getAttrDouble("opacity"), 1.0, 1e-12);
        // The seven texts are the converter's short ones (one decimal below 10, whole numbers
        // above) at the seven even steps of the range.
        ASSERT_EQ(labels->labelCount(), 7);
        // The steps are 36 / 6 = 6 apart, starting at -24. It is the size without the sign that
        // decides the form: -6 is written "-6.0" while -12 has no decimal.
        const char* const expected[] = {"-24", "-18", "-12", "-6.0", "0.0", "6.0", "12"};
        for (int32_t i = 0; i < 7; ++i)
            EXPECT_EQ(test::text(labels->label(i)->getAttrString("title")), expected[i]);
        // The labels and their texts came after the layout made by prepareSceneWindow, so the tree
        // is laid out again before the paint and before the labels' rectangle is read.
        EXPECT_EQ(test::takeMessage(root->updateLayout()), "");
        CAttrMap parameters;
        parameters.findOrInsert(CString("width"))->value.setDouble(118);
        parameters.findOrInsert(CString("height"))->value.setDouble(118);
        EXPECT_EQ(test::takeMessage(window->runEvent(CString("paint"), parameters)), "");
        const goldentest::RgbImage painted = goldentest::rgbOf(display.framebuffer(*window->contentSurface()),
                                                               window->contentSurface()->pixelWidth(),
                                                               window->contentSurface()->pixelHeight());
        const int32_t* e = knob->drawRects()[0]->effective;
        const int32_t* l = labels->drawRects()[0]->effective;
        // The labels get a rectangle of their own because they reach beyond the knob. With the
        // knob's alone, their resampled pixels outside it would have to match exactly at scale 1.
        const std::vector<CRasterRect> views{CRasterRect{e[0], e[1], e[2], e[3]},
                                             CRasterRect{l[0], l[1], l[2], l[3]}};
        const std::string name = "knob-labels-scene-" + goldentest::scaleName(scale) + ".png";
        const goldentest::RgbImage reference = goldentest::readRgbPng(dir.file(name));
        ASSERT_EQ(painted.rgb.size(), reference.rgb.size());
        EXPECT_EQ(goldentest::compareWithReference(painted, reference, views, scale != 2.0, name), 0);
        display.setBackingScale(1.0);
        closeHeadless(editor);
    }
    // Takes the clock out of the loop after the last editor is closed and before both go out of
    // scope.
    loop.setClock(nullptr);
}

} // namespace goldenknobtest
