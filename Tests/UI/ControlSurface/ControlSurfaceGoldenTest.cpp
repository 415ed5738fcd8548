// The control surface's points drawn by the surface in a window painted by its own pipeline at
// scales 1 and 2, against Tests/Data/ControlSurface/surface_points_scene.py: five points in their
// swatch colours (one stored beyond the right edge, drawn there at half opacity), the selection
// line of a selected point and of the current point, placed by the drawing's layout rules and
// composed from the control-surface set's raw layers (written here by `halmira-tool imageset show
// --raw` from the generated set). Exact at scale 2 (the layers' own), within +-1 inside the
// surface at scale 1.
#include "Platform/CHeadlessDisplay.h"
#include "Platform/CMainRunLoop.h"
#include "Support/TempFolder.h"
#include "Support/ToolProcess.h"
#include "UI/Colors/CDynamicPalette.h"
#include "UI/ControlSurface/CControlSurface.h"
#include "UI/Controls/CColorFill.h"
#include "UI/Support/ControlSurfaceAccess.h"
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

namespace controlsurfacegoldentest {

using namespace kel;

using kel::test::fixtureModelState;

namespace {

const std::string kPointsSceneDir = std::string(HALMIRA_TEST_DATA) + "/ControlSurface";
// The image set comes from the build folder, not the test data, so it must have been generated
// before this test runs.
const std::string kPointsSetDir = std::string(HALMIRA_GFX_BUILD_DIR) + "/Imagesets";

// The size in unscaled units. It goes into the XML, the window setup and the paint event, and has
// to agree with the size the script draws, or the width check in the test fails.
constexpr int kPointsSceneWidth = 300, kPointsSceneHeight = 150;

struct PointsSceneColour {
    const char* name;
    int rgb[3];
};
// The same colours as surface_points_scene.py's COLOURS and SELECT_LINE.
const PointsSceneColour kPointsSceneColours[] = {{"GP0", {224, 164, 88}},  {"GP1", {111, 176, 127}},
                                                 {"GP2", {91, 155, 213}},  {"GP3", {198, 120, 221}},
                                                 {"GP4", {224, 108, 117}}, {"CSSelectLine", {127, 178, 229}}};

// The coordinates are kept as text because they are pasted into the XML unchanged; colour is an
// index into the swatch.
struct PointsScenePoint {
    const char* x;
    const char* y;
    int colour;
};
// The same list as surface_points_scene.py's POINTS; 1 is selected, 2 current.
const PointsScenePoint kPointsScene[] = {
    {"0.1", "0.3", 0}, {"0.3", "0.7", 1}, {"0.5", "0.45", 2}, {"0.72", "0.2", 3}, {"1.2", "0.6", 4}};

// Builds the editor from the tables above. Each palette colour starts with the same grey tone,
// which paintPointsScene replaces with the real ramp once the editor exists.
std::string pointsSceneXml() {
    std::string palette, swatch, points;
    for (const PointsSceneColour& c : kPointsSceneColours)
        palette +=
            std::string("<ui:dynamic-color name=\"") + c.name +
            "\" palette=\"ui.palette\" brightness=\"0\" tone=\"808080\" contrast=\"0.5\" opacity=\"1\" "
            "gradient-size=\"1\"/>";
    // Swatch index i leads to palette colour GPi, so a point with colour 3 is drawn in GP3. The
    // selection line colour is in the palette only.
    for (int i = 0; i < 5; ++i)
        swatch += "<core:object name=\"color\" is-color=\"true\" index=\"" + std::to_string(i) +
                  "\" color=\"GP" + std::to_string(i) + "\"/>";
    for (const PointsScenePoint& p : kPointsScene)
        points += std::string("<ui:cs-point x=\"") + p.x + "\" y=\"" + p.y + "\" color=\"" +
                  std::to_string(p.colour) + "\"/>";
    // The image set is declared inside the root, next to the surface, because the surface refers
    // to it through its parent as "^.csurface". The overlay placement at 100% lets the surface
    // cover the whole root.
    return "<editor><ui:ui-event-bridge name=\"ui\"><ui:window-shared-data name=\"window-shared-data\"/>"
           "<ui:plugin-control name=\"plugin-control\"/><ui:dynamic-palette name=\"palette\">" +
           palette + "</ui:dynamic-palette><ui:color-swatch name=\"swatch\">" + swatch +
           "</ui:color-swatch><ui:color-fill name=\"root\" is-root-view=\"true\" width=\"" +
           std::to_string(kPointsSceneWidth) + "\" height=\"" + std::to_string(kPointsSceneHeight) +
           "\"><ui:window-renderer name=\"window\"><ui:update-timer name=\"render-timer\"/>"
           "<ui:interval-timer name=\"update-actual-pos-timer\" interval=\"0.3\"/></ui:window-renderer>"
           "<imageset name=\"csurface\" file=\"" +
           kPointsSetDir +
           "/csurface.is\"/><ui:control-surface name=\"cs\" placement=\"overlay\" width=\"100%\" "
           "height=\"100%\" image-set=\"^.csurface\" color-swatch=\"ui.swatch\">"
           "<ui:control-surface-layer name=\"pts\" is-editable=\"true\">" +
           points +
           "</ui:control-surface-layer></ui:control-surface></ui:color-fill></ui:ui-event-bridge></editor>";
}

// Holds the painted pixels together with the surface's rectangle, which the comparison needs to
// know where a difference of 1 is allowed at scale 1.
struct PointsScenePainted {
    goldentest::RgbImage image;
    std::vector<CRasterRect> views;
};

// Builds a fresh editor for each scale, sets colours and selection, and paints through the
// window's own paint event. When a part is missing it returns an empty image, which the size check
// in the test then rejects.
PointsScenePainted paintPointsScene(double scale) {
    viewtest::registerTypes();
    // The type registry outlives this function, so the table is registered only if no earlier call
    // or test has done it.
    if (!CObjectTypeRegistry::findCreator(CString("imageset")))
        CError::destroy(CObjectTypeRegistry::registerCreatorTable(resourceCreatorTable()));
    // Declared before the editor, so it is destroyed after it and the editor never outlives its
    // loop.
    CMainRunLoop loop;
    loop.bindToCurrentThread();
    // One display serves both scales, which is why its backing scale has to be put back at the
    // end.
    static platform::CHeadlessDisplay display;
    PointsScenePainted out;
    viewtest::CEditor editor;
    editor.buildOk(pointsSceneXml());
    auto* root = editor.find<CColorFill>("ui.root");
    auto* window = editor.find<CWindowRenderer>("ui.root.window");
    auto* surface = editor.find<CControlSurface>("ui.root.cs");
    EXPECT_NE(window, nullptr);
    EXPECT_NE(surface, nullptr);
    // The checks above are EXPECTs and do not stop the function; this return keeps the lines below
    // from using a null pointer.
    if (!root || !window || !surface || !editor.palette()) return out;
    root->fillColor.buildLinearRamp(40, 60, 80);
    for (const PointsSceneColour& c : kPointsSceneColours) {
        CColor* colour = editor.palette()->getColor(CString(c.name), 0.0);
        EXPECT_NE(colour, nullptr) << c.name;
        if (colour) colour->buildLinearRamp(c.rgb[0], c.rgb[1], c.rgb[2]);
    }
    goldentest::prepareSceneWindow(root, window, display, scale, kPointsSceneWidth, kPointsSceneHeight);
    // A first pass makes the selection current; then one point selected and another current.
    (void)surface->prepareDraw();
    // The selection is reached only after prepareDraw has run, so the points cannot be selected
    // any earlier.
    EXPECT_NE(surface->selection(), nullptr);
    if (!surface->selection()) return out;
    surface->selection()->add(CPointId{0, 1}, false);
    surface->selection()->add(CPointId{0, 2}, false);
    fixtureModelState(surface).currentPoint = CPointId{0, 2};
    // The point stored at x 1.2 counts as well: lying beyond the right edge does not remove it
    // from the drawn points.
    EXPECT_EQ(surface->drawnPoints().size(), 5u);
    const int32_t* e = surface->drawRects()[0]->effective;
    out.views.push_back(CRasterRect{e[0], e[1], e[2], e[3]});
    // Width and height stay 300 by 150 at both scales; the scale was already given to the window
    // by prepareSceneWindow.
    CAttrMap parameters;
    parameters.findOrInsert(CString("width"))->value.setDouble(kPointsSceneWidth);
    parameters.findOrInsert(CString("height"))->value.setDouble(kPointsSceneHeight);
    EXPECT_EQ(test::takeMessage(window->runEvent(CString("paint"), parameters)), "");
    out.image =
        goldentest::rgbOf(display.framebuffer(*window->contentSurface()),
                          window->contentSurface()->pixelWidth(), window->contentSurface()->pixelHeight());
    display.setBackingScale(1.0);
    return out;
}

} // namespace

TEST(ControlSurfaceGolden, PointsAndSelectionLinesEqualTheReference) {
    test::CTempFolder dir("surfacepoints");
    ASSERT_FALSE(dir.path().empty());
    const test::CToolResult r =
        test::runProgram(HALMIRA_TOOL_PATH, {"imageset", "show", kPointsSetDir + "/csurface.is", "--raw",
                                             dir.file("csurface.bin")});
    ASSERT_EQ(r.status, 0) << r.err;
    // The tool's standard output is the listing that belongs to the raw layers. It is saved under
    // the same base name, in binary mode so that the bytes stay as they came.
    std::FILE* ranges = std::fopen(dir.file("csurface.ranges").c_str(), "wb");
    ASSERT_NE(ranges, nullptr);
    std::fwrite(r.out.data(), 1, r.out.size(), ranges);
    std::fclose(ranges);
    // The script gets the temporary folder twice, once to read the dumped layers from and once to
    // write its reference images to.
    const std::string command = "/usr/bin/python3 '" + kPointsSceneDir + "/surface_points_scene.py' '" +
                                dir.path() + "' '" + dir.path() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    for (double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        const PointsScenePainted painted = paintPointsScene(scale);
        const std::string name = "surface-points-" + goldentest::scaleName(scale) + ".png";
        const goldentest::RgbImage reference = goldentest::readRgbPng(dir.file(name));
        // The sizes are asserted before the pixels are compared, so a failed paint or another
        // scene size stops here.
        ASSERT_EQ(painted.image.width, reference.width);
        ASSERT_EQ(painted.image.rgb.size(), reference.rgb.size());
        // Guards against an empty reference, which an equally empty painting would match. The
        // bound grows with the area: 500 pixels at scale 1 and 2000 at scale 2.
        EXPECT_GT(goldentest::inkedPixels(reference), 5 * 100 * int(scale * scale));
        // The flag is true for scale 1 only, where the layers are resampled and a small difference
        // inside the surface is accepted; at scale 2 the images must be equal.
        EXPECT_EQ(
            goldentest::compareWithReference(painted.image, reference, painted.views, scale != 2.0, name), 0);
    }
}

} // namespace controlsurfacegoldentest
