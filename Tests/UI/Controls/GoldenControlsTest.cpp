// The product's frame sets, buttons in their four looks, a check box, a list button, an A/B button
// and pictures, drawn by the frame, button and picture views in a window painted by its own
// pipeline at scales 1, 1.5 and 2, against the controls scene of Tests/Data/Raster/editor_scene.py:
// the same views composed from the sets' raw layers (piece layout, tiling per paint tile, centre
// fill) with the resampler and blit references. The layers are checked in beside the reference
// images (controls-layers/), so the references stay reproducible; the test shows the generated
// sets still hold exactly those layers, that the checked-in images are the script's output, and
// that the window equals them: pixel for pixel at scale 2 (the layers' own), within +-1 inside the
// views at 1 and 1.5 (float sums of the resampler) and exactly outside them. At 1.5 the corners five
// units wide (ten pixels stored: an extent of 7 and a copy of 8, the right ones aligned right) have
// an uncovered last column.
//
// Regenerate the references after a change of the art:
//   for s in <sets below>; do halmira-tool imageset show build/Resources/Gfx/Imagesets/$s.is
//       --raw Tests/Data/Raster/controls-layers/$s.bin > Tests/Data/Raster/controls-layers/$s.ranges; done
//   /usr/bin/python3 Tests/Data/Raster/editor_scene.py --controls Tests/Data/Raster/controls-layers
//       Tests/Data/Raster
#include "Platform/CHeadlessDisplay.h"
#include "Platform/CMainRunLoop.h"
#include "Platform/PngFile.h"
#include "Support/TempFolder.h"
#include "Support/ToolProcess.h"
#include "UI/Colors/CDynamicPalette.h"
#include "UI/Controls/CColorFill.h"
#include "UI/Support/GoldenImageSupport.h"
#include "UI/Support/ViewTestSupport.h"
#include "UI/Views/CViewArea.h"
#include "UI/Views/CWindowRenderer.h"
#include "UI/Views/CWindowSharedData.h"

#include "Other/CColor.h"
#include "Other/CImage.h"
#include "Other/CImageLayer.h"
#include "Other/CImageSet.h"
#include "Other/ResourceTypes.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace goldencontrolstest {

using namespace kel;

namespace {

const std::string kControlsDataDir = std::string(HALMIRA_TEST_DATA) + "/Raster";
const std::string kControlsLayersDir = kControlsDataDir + "/controls-layers";
const std::string kControlsSetDir = std::string(HALMIRA_GFX_BUILD_DIR) + "/Imagesets";

constexpr int kControlsWidth = 400, kControlsHeight = 150;

const char* const kControlSets[] = {"button",  "buttonab", "checkbox",     "editbox",      "framedecor",
                                    "framex1", "framex2",  "groupcaption", "instancename", "popup",
                                    "popup2",  "shadow",   "shadowhard",   "statusbar"};

// The scene's colours as linear ramps: panels, buttons, the accent of lit controls, shadows.
constexpr int kControlColours[4][3] = {{120, 132, 152}, {150, 162, 184}, {96, 178, 238}, {60, 60, 72}};

struct ControlView {
    const char* type;  // the view's type
    const char* set;   // its image set
    const char* range; // its image-set range
    int x, y, w, h;    // units
    int colour;        // index into kControlColours
    const char* extra; // further attributes
};

// The same list as editor_scene.py's CONTROLS (frames with a centre fill, shadows without, pictures).
const char* const kFramed = "has-borders=\"true\" has-center=\"true\"";
const ControlView kControls[] = {
    {"ui:frame-base", "framex1", "", 4, 6, 40, 40, 0, kFramed},
    {"ui:frame-base", "framex2", "", 48, 6, 40, 40, 0, kFramed},
    {"ui:frame-base", "framedecor", "", 92, 6, 40, 40, 0, kFramed},
    {"ui:frame-base", "popup", "", 136, 6, 40, 40, 0, kFramed},
    {"ui:frame-base", "popup2", "", 180, 6, 40, 40, 0, kFramed},
    {"ui:frame-base", "editbox", "", 224, 6, 40, 22, 0, kFramed},
    {"ui:status-line-controller", "statusbar", "", 268, 6, 40, 14, 0, kFramed},
    {"ui:frame-base", "groupcaption", "", 312, 6, 40, 16, 0, kFramed},
    {"ui:frame-base", "instancename", "", 356, 6, 40, 20, 0, kFramed},
    {"ui:frame-base", "framex1", "", 224, 32, 8, 14, 0, kFramed}, // narrower than its two corners
    {"ui:shadow", "shadow", "", 4, 52, 64, 40, 3, "has-borders=\"true\""},
    {"ui:button-base", "button", "", 12, 60, 48, 24, 1, kFramed},
    {"ui:shadow", "shadowhard", "", 72, 52, 64, 40, 3, "has-borders=\"true\""},
    {"ui:button-base", "button", "Active", 80, 60, 48, 24, 2, kFramed},
    {"ui:button-base", "button", "Pushed", 140, 60, 48, 24, 1, kFramed},
    {"ui:button-base", "button", "B", 196, 60, 48, 24, 1, kFramed},
    {"ui:button-ab", "buttonab", "B", 252, 60, 36, 24, 1, kFramed},
    {"ui:button-base", "button", "", 296, 60, 70, 24, 1, kFramed}, // a list button and its arrow
    {"ui:picture", "button", "ArrowSm", 354, 70, 8, 6, 0, ""},
    {"ui:button-base", "checkbox", "", 12, 104, 10, 10, 1, "is-picture=\"true\" is-checkbox=\"true\""},
    {"ui:button-base", "checkbox", "Active", 28, 104, 10, 10, 2, "is-picture=\"true\" is-checkbox=\"true\""},
    {"ui:picture", "button", "IconRMB", 46, 102, 10, 14, 0, ""},
    {"ui:picture", "button", "Color", 62, 104, 12, 12, 2, ""},
    {"ui:frame-base", "framedecor", "", 84, 100, 305, 44, 0, kFramed},
};

std::string controlsXml() {
    std::string sets, views;
    for (const char* set : kControlSets)
        sets +=
            std::string("<imageset name=\"") + set + "\" file=\"" + kControlsSetDir + "/" + set + ".is\"/>";
    int i = 0;
    for (const ControlView& v : kControls)
        views += std::string("<") + v.type + " name=\"v" + std::to_string(i++) +
                 "\" placement=\"overlay\" alignment-h=\"left\" alignment-v=\"top\" width=\"" +
                 std::to_string(v.w) + "\" height=\"" + std::to_string(v.h) + "\" outer-border=\"L" +
                 std::to_string(v.x) + " T" + std::to_string(v.y) + "\" image-set=\"^." + v.set +
                 "\" image-set-range=\"" + v.range + "\" color=\"C" + std::to_string(v.colour) + "\" " +
                 v.extra + ">" +
                 // The A/B button's labels (empty views: they draw nothing).
                 (std::string(v.type) == "ui:button-ab"
                      ? "<ui:view name=\"labels\"><ui:view name=\"a\"/><ui:view name=\"b\"/></ui:view>"
                      : "") +
                 "</" + v.type + ">";
    std::string palette;
    for (int c = 0; c < 4; ++c)
        palette +=
            "<ui:dynamic-color name=\"C" + std::to_string(c) +
            "\" palette=\"ui.palette\" brightness=\"0\" tone=\"808080\" contrast=\"0.5\" opacity=\"1\" "
            "gradient-size=\"1\"/>";
    return "<editor><ui:ui-event-bridge name=\"ui\"><ui:window-shared-data name=\"window-shared-data\"/>"
           "<ui:plugin-control name=\"plugin-control\"/><ui:dynamic-palette name=\"palette\">" +
           palette +
           "</ui:dynamic-palette>"
           "<ui:color-fill name=\"root\" is-root-view=\"true\" width=\"" +
           std::to_string(kControlsWidth) + "\" height=\"" + std::to_string(kControlsHeight) +
           "\"><ui:window-renderer name=\"window\"><ui:update-timer name=\"render-timer\"/>"
           "<ui:interval-timer name=\"update-actual-pos-timer\" interval=\"0.3\"/></ui:window-renderer>" +
           sets + views + "</ui:color-fill></ui:ui-event-bridge></editor>";
}

struct ControlsPainted {
    goldentest::RgbImage image;
    std::vector<CRasterRect> views;
};

ControlsPainted paintControls(double scale) {
    viewtest::registerTypes();
    if (!CObjectTypeRegistry::findCreator(CString("imageset")))
        CError::destroy(CObjectTypeRegistry::registerCreatorTable(resourceCreatorTable()));
    CMainRunLoop loop;
    loop.bindToCurrentThread();
    static platform::CHeadlessDisplay display;
    ControlsPainted out;
    viewtest::CEditor editor;
    editor.buildOk(controlsXml());
    auto* root = editor.find<CColorFill>("ui.root");
    auto* window = editor.find<CWindowRenderer>("ui.root.window");
    EXPECT_NE(window, nullptr);
    if (!root || !window || !editor.palette()) return out;
    root->fillColor.buildLinearRamp(40, 60, 80);
    for (int c = 0; c < 4; ++c) {
        CColor* colour = editor.palette()->getColor(CString(("C" + std::to_string(c)).c_str()), 0.0);
        EXPECT_NE(colour, nullptr) << c;
        if (colour)
            colour->buildLinearRamp(kControlColours[c][0], kControlColours[c][1], kControlColours[c][2]);
    }
    goldentest::prepareSceneWindow(root, window, display, scale, kControlsWidth, kControlsHeight);
    CAttrMap parameters;
    parameters.findOrInsert(CString("width"))->value.setDouble(kControlsWidth);
    parameters.findOrInsert(CString("height"))->value.setDouble(kControlsHeight);
    EXPECT_EQ(test::takeMessage(window->runEvent(CString("paint"), parameters)), "");
    out.image =
        goldentest::rgbOf(display.framebuffer(*window->contentSurface()),
                          window->contentSurface()->pixelWidth(), window->contentSurface()->pixelHeight());
    for (int i = 0; i < int(std::size(kControls)); ++i) {
        const std::string name = "ui.root.v" + std::to_string(i);
        CView* view = editor.view(name.c_str());
        EXPECT_NE(view, nullptr) << name;
        if (!view) continue;
        const int32_t* e = view->drawRects()[0]->effective;
        out.views.push_back(CRasterRect{e[0], e[1], e[2], e[3]});
    }
    display.setBackingScale(1.0);
    return out;
}

} // namespace

// The checked-in layers and ranges are the generated sets': the references were made from what the
// editor draws.
TEST(GoldenControls, CheckedInLayersAreTheGeneratedSets) {
    test::CTempFolder dir("controlslayers");
    for (const char* set : kControlSets) {
        SCOPED_TRACE(set);
        const std::string raw = dir.file(std::string(set) + ".bin");
        const test::CToolResult r = test::runProgram(
            HALMIRA_TOOL_PATH, {"imageset", "show", kControlsSetDir + "/" + set + ".is", "--raw", raw});
        ASSERT_EQ(r.status, 0) << r.err;
        const std::vector<uint8_t> ranges(r.out.begin(), r.out.end());
        EXPECT_TRUE(goldentest::readFileBytes(raw) ==
                        goldentest::readFileBytes(kControlsLayersDir + "/" + set + ".bin") &&
                    ranges == goldentest::readFileBytes(kControlsLayersDir + "/" + set + ".ranges"))
            << "the set changed: regenerate the references (see the top of this file)";
    }
}

TEST(GoldenControls, ReferencesAreTheScriptsOutput) {
    test::CTempFolder dir("controlsscene");
    ASSERT_FALSE(dir.path().empty());
    const std::string command = "/usr/bin/python3 '" + kControlsDataDir + "/editor_scene.py' --controls '" +
                                kControlsLayersDir + "' '" + dir.path() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    for (double scale : {1.0, 1.5, 2.0}) {
        const std::string name = "controls-scene-" + goldentest::scaleName(scale) + ".png";
        const goldentest::RgbImage made = goldentest::readRgbPng(dir.file(name)),
                                   kept = goldentest::readRgbPng(kControlsDataDir + "/" + name);
        EXPECT_EQ(made.width, kept.width) << name;
        EXPECT_TRUE(made.rgb == kept.rgb) << name;
    }
}

TEST(GoldenControls, WindowEqualsTheReference) {
    // The scene reaches the full-pixel alignment case: at 1.5 the general frame's bottom-right corner
    // (aligned right and bottom) covers a fraction of its copy's last column and row.
    {
        CImageSet set;
        ASSERT_EQ(test::takeMessage(set.loadFromResource(CString((kControlsSetDir + "/framex1.is").c_str()))),
                  "");
        const CImage* corner = set.image(set.findRange(CString()) + 5);
        ASSERT_TRUE(corner && corner->layerCount() > 0);
        const CImageLayer* layer = corner->layer(0);
        EXPECT_EQ(layer->align, 10);
        const double w = layer->width * layer->invScale * 1.5, h = layer->height * layer->invScale * 1.5;
        EXPECT_NE(w, std::floor(w));
        EXPECT_NE(h, std::floor(h));
    }
    for (double scale : {1.0, 1.5, 2.0}) {
        SCOPED_TRACE(scale);
        const ControlsPainted painted = paintControls(scale);
        const goldentest::RgbImage reference = goldentest::readRgbPng(kControlsDataDir + "/controls-scene-" +
                                                                      goldentest::scaleName(scale) + ".png");
        ASSERT_EQ(painted.image.width, reference.width);
        ASSERT_EQ(painted.image.height, reference.height);
        ASSERT_EQ(painted.image.rgb.size(), reference.rgb.size());
        EXPECT_EQ(goldentest::compareWithReference(painted.image, reference, painted.views, scale != 2.0,
                                                   "controls-scene-" + goldentest::scaleName(scale) + ".png"),
                  0);
        // Every view drew something of its own.
        EXPECT_EQ(goldentest::viewsWithInk(reference, painted.views), int(painted.views.size()));
    }
}

} // namespace goldencontrolstest
