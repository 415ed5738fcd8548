// Resizeable scroll bars of both axes, each with its thumb, caps and handles, set to the ratios 0.05
// (a minimum-size thumb centred on the visible window) and 0.5 (the thumb is the window), drawn by
// the bar view in a window painted by its own pipeline at scales 1 and 2, against the scroller
// scene of Tests/Data/Raster/scroller_scene.py: the same pieces placed by the bar's geometry rules
// and composed from the "scroller" set's raw layers (written here by `halmira-tool imageset show
// --raw` from the generated set) with the resampler and blit references. Exact at scale 2 (the
// layers' own), within +-1 inside the bars at scale 1. The pan button beside them shows its glyph
// centred in a rectangle larger than the glyph.
#include "Platform/CHeadlessDisplay.h"
#include "Platform/CMainRunLoop.h"
#include "Support/TempFolder.h"
#include "Support/ToolProcess.h"
#include "UI/Colors/CDynamicPalette.h"
#include "UI/Controls/CColorFill.h"
#include "UI/Controls/CScrollerBar.h"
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

namespace goldenscrollertest {

using namespace kel;

namespace {

const std::string kScrollerSceneDir = std::string(HALMIRA_TEST_DATA) + "/Raster";
const std::string kScrollerSetDir = std::string(HALMIRA_GFX_BUILD_DIR) + "/Imagesets";

constexpr int kScrollerSceneWidth = 372, kScrollerSceneHeight = 132;

struct ScrollerSceneBar {
    bool vertical;
    int x, y, w, h;
    double ratio;
};
// The same list as scroller_scene.py's BARS.
const ScrollerSceneBar kScrollerBars[] = {
    {false, 4, 4, 300, 22, 0.05},
    {false, 4, 34, 300, 22, 0.5},
    {true, 316, 4, 22, 120, 0.05},
    {true, 344, 4, 22, 120, 0.5},
};

std::string scrollerSceneXml() {
    std::string views;
    int i = 0;
    for (const ScrollerSceneBar& b : kScrollerBars) {
        const std::string n = std::to_string(i++);
        // The scrolled view draws nothing; the container names it as the product's does.
        views += "<ui:view name=\"g" + n +
                 "\" placement=\"overlay\" alignment-h=\"left\" alignment-v=\"top\" width=\"10\" "
                 "height=\"10\" is-scrollable=\"true\" min-ratio-x=\"0.01\" min-ratio-y=\"0.01\"/>"
                 "<ui:view name=\"c" +
                 n + "\" placement=\"overlay\" alignment-h=\"left\" alignment-v=\"top\" width=\"" +
                 std::to_string(b.w) + "\" height=\"" + std::to_string(b.h) + "\" outer-border=\"L" +
                 std::to_string(b.x) + " T" + std::to_string(b.y) + "\" scrolled-view=\"^.g" + n +
                 "\"><ui:scroller-bar name=\"bar\" placement=\"full\" width=\"100%\" height=\"100%\" "
                 "is-vertical=\"" +
                 (b.vertical ? "true" : "false") + "\" is-resizeable=\"true\" image-set=\"^.^.scroller\" " +
                 "image-set-range=\"" + (b.vertical ? "VBar" : "HBar") + "\" color=\"Bar\"/></ui:view>";
    }
    // The pan button as the product's corner button, on the first two bars.
    views += "<ui:scroller-pan name=\"pan\" placement=\"overlay\" alignment-h=\"left\" "
             "alignment-v=\"top\" width=\"26\" height=\"26\" outer-border=\"L4 T64\" is-picture=\"true\" "
             "pic-alignment-h=\"center\" pic-alignment-v=\"center\" image-set=\"^.scroller\" "
             "image-set-range=\"Pan\" color=\"Pan\" is-right-click-allowed=\"true\" "
             "scroller-h=\"ui.root.c0.bar\" scroller-v=\"ui.root.c2.bar\"/>";
    return "<editor><ui:ui-event-bridge name=\"ui\"><ui:window-shared-data name=\"window-shared-data\"/>"
           "<ui:plugin-control name=\"plugin-control\"/><ui:dynamic-palette name=\"palette\">"
           "<ui:dynamic-color name=\"Bar\" palette=\"ui.palette\" brightness=\"0\" tone=\"808080\" "
           "contrast=\"0.5\" opacity=\"1\" gradient-size=\"1\"/><ui:dynamic-color name=\"PanGlyph\" "
           "palette=\"ui.palette\" brightness=\"0\" tone=\"808080\" contrast=\"0.5\" opacity=\"1\" "
           "gradient-size=\"1\"/></ui:dynamic-palette>"
           "<ui:color-fill name=\"root\" is-root-view=\"true\" width=\"" +
           std::to_string(kScrollerSceneWidth) + "\" height=\"" + std::to_string(kScrollerSceneHeight) +
           "\"><ui:window-renderer name=\"window\"><ui:update-timer name=\"render-timer\"/>"
           "<ui:interval-timer name=\"update-actual-pos-timer\" interval=\"0.3\"/></ui:window-renderer>"
           "<imageset name=\"scroller\" file=\"" +
           kScrollerSetDir + "/scroller.is\"/>" + views + "</ui:color-fill></ui:ui-event-bridge></editor>";
}

struct ScrollerScenePainted {
    goldentest::RgbImage image;
    std::vector<CRasterRect> views;
};

ScrollerScenePainted paintScrollerScene(double scale) {
    viewtest::registerTypes();
    if (!CObjectTypeRegistry::findCreator(CString("imageset")))
        CError::destroy(CObjectTypeRegistry::registerCreatorTable(resourceCreatorTable()));
    CMainRunLoop loop;
    loop.bindToCurrentThread();
    static platform::CHeadlessDisplay display;
    ScrollerScenePainted out;
    viewtest::CEditor editor;
    editor.buildOk(scrollerSceneXml());
    auto* root = editor.find<CColorFill>("ui.root");
    auto* window = editor.find<CWindowRenderer>("ui.root.window");
    EXPECT_NE(window, nullptr);
    if (!root || !window || !editor.palette()) return out;
    root->fillColor.buildLinearRamp(40, 60, 80);
    CColor* colour = editor.palette()->getColor(CString("Bar"), 0.0);
    EXPECT_NE(colour, nullptr);
    if (colour) colour->buildLinearRamp(170, 180, 200);
    CColor* glyph = editor.palette()->getColor(CString("PanGlyph"), 0.0);
    EXPECT_NE(glyph, nullptr);
    if (glyph) glyph->buildLinearRamp(90, 200, 255);
    goldentest::prepareSceneWindow(root, window, display, scale, kScrollerSceneWidth, kScrollerSceneHeight);
    for (int i = 0; i < int(std::size(kScrollerBars)); ++i) {
        const std::string name = "ui.root.c" + std::to_string(i) + ".bar";
        auto* bar = editor.find<CScrollerBar>(name.c_str());
        EXPECT_NE(bar, nullptr) << name;
        if (!bar) return out;
        // From the whole content, keeping the window's centre.
        EXPECT_EQ(test::takeMessage(bar->setRatio(CScrollerBar::kAnchorCenter, true, kScrollerBars[i].ratio)),
                  "");
        EXPECT_NEAR(bar->offset(), (1 - kScrollerBars[i].ratio) / 2, 1e-12) << name;
        const int32_t* e = bar->drawRects()[0]->effective;
        out.views.push_back(CRasterRect{e[0], e[1], e[2], e[3]});
    }
    EXPECT_EQ(test::takeMessage(root->updateLayout()), "");
    if (CView* pan = editor.view("ui.root.pan")) {
        const int32_t* e = pan->drawRects()[0]->effective;
        out.views.push_back(CRasterRect{e[0], e[1], e[2], e[3]});
    } else {
        ADD_FAILURE() << "no pan button";
    }
    CAttrMap parameters;
    parameters.findOrInsert(CString("width"))->value.setDouble(kScrollerSceneWidth);
    parameters.findOrInsert(CString("height"))->value.setDouble(kScrollerSceneHeight);
    EXPECT_EQ(test::takeMessage(window->runEvent(CString("paint"), parameters)), "");
    out.image =
        goldentest::rgbOf(display.framebuffer(*window->contentSurface()),
                          window->contentSurface()->pixelWidth(), window->contentSurface()->pixelHeight());
    display.setBackingScale(1.0);
    return out;
}

} // namespace

TEST(GoldenScroller, BarsOfBothAxesAndThePanButtonEqualTheReference) {
    test::CTempFolder dir("scrollerscene");
    ASSERT_FALSE(dir.path().empty());
    const test::CToolResult r =
        test::runProgram(HALMIRA_TOOL_PATH, {"imageset", "show", kScrollerSetDir + "/scroller.is", "--raw",
                                             dir.file("scroller.bin")});
    ASSERT_EQ(r.status, 0) << r.err;
    std::FILE* ranges = std::fopen(dir.file("scroller.ranges").c_str(), "wb");
    ASSERT_NE(ranges, nullptr);
    std::fwrite(r.out.data(), 1, r.out.size(), ranges);
    std::fclose(ranges);
    const std::string command = "/usr/bin/python3 '" + kScrollerSceneDir + "/scroller_scene.py' '" +
                                dir.path() + "' '" + dir.path() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    for (double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        const ScrollerScenePainted painted = paintScrollerScene(scale);
        const std::string name = "scroller-scene-" + goldentest::scaleName(scale) + ".png";
        const goldentest::RgbImage reference = goldentest::readRgbPng(dir.file(name));
        ASSERT_EQ(painted.image.width, reference.width);
        ASSERT_EQ(painted.image.rgb.size(), reference.rgb.size());
        EXPECT_EQ(
            goldentest::compareWithReference(painted.image, reference, painted.views, scale != 2.0, name), 0);
        // Every bar and the pan button drew something of their own.
        EXPECT_EQ(goldentest::viewsWithInk(reference, painted.views), int(painted.views.size()));
    }
}

} // namespace goldenscrollertest
