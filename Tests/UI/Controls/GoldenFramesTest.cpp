// Image-set frames drawn by views through the prepare stage, in a window painted by its own
// pipeline at scales 1, 1.5 and 2, against the frame scene of Tests/Data/Raster/editor_scene.py:
// the same frames with copies made by the double-precision resampler reference and drawn with
// the span rules, from the raw layers of the generated test set (Gfx/Imagesets/test.isd). The
// layers are checked in beside the reference images (frame-layers.bin), so the references stay
// reproducible; the test shows the generated set still holds exactly those layers, that the
// checked-in images are the script's output, and that the window equals them: pixel for pixel at
// scale 2 (the layers' own), within +-1 inside the views at 1 and 1.5 (float sums of the
// resampler) and exactly outside them.
#include "Platform/CHeadlessDisplay.h"
#include "Platform/CMainRunLoop.h"
#include "Platform/PngFile.h"
#include "Support/TempFolder.h"
#include "Support/ToolProcess.h"
#include "UI/Controls/CColorFill.h"
#include "UI/Support/GoldenImageSupport.h"
#include "UI/Support/ViewTestSupport.h"
#include "UI/Views/CViewArea.h"
#include "UI/Views/CWindowRenderer.h"
#include "UI/Views/CWindowSharedData.h"

#include "Other/CImage.h"
#include "Other/CImageLayer.h"
#include "Other/CImageSet.h"
#include "Other/CPreparedImage.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace goldenframestest {

using namespace kel;

namespace {

const std::string kDataDir = std::string(HALMIRA_TEST_DATA) + "/Raster";
const std::string kTestSet = std::string(HALMIRA_GFX_BUILD_DIR) + "/Imagesets/test.is";

// The scene of editor_scene.py's frame mode.
constexpr int kImages[] = {1, 2, 3, 4, 5, 6, 7, 9};
constexpr int kWidth = 200, kHeight = 52, kCell = 16;
constexpr struct {
    int y;
    const char* drawOpacity;
} kRows[] = {{4, "1"}, {30, "0.6"}};

int cellX(int i) {
    return 2 + 23 * i;
}

CImageSet& testSet() {
    static CImageSet set;
    static const bool loaded = [] {
        EXPECT_EQ(test::takeMessage(set.loadFromResource(CString(kTestSet.c_str()))), "") << kTestSet;
        return true;
    }();
    (void)loaded;
    return set;
}

const CColor& slotColor(int32_t slot) {
    static const std::vector<CColor> colors = [] {
        const int rgb[4][3] = {{240, 200, 40}, {60, 220, 120}, {90, 140, 255}, {250, 90, 200}};
        std::vector<CColor> out(4);
        for (int i = 0; i < 4; ++i) out[size_t(i)].buildLinearRamp(rgb[i][0], rgb[i][1], rgb[i][2]);
        return out;
    }();
    return colors[size_t(((slot % 4) + 4) % 4)];
}

// Draws image "frame" of the test set with the frame's top-left corner at its own: each layer in
// the colour of its slot, prepared through the window's prepare stage.
class CFrameView : public CView {
public:
    bool prepareDraw() override {
        m_records.clear();
        const CImage* image = testSet().image(int32_t(getAttrDouble("frame")));
        if (!image) return false;
        for (int32_t i = 0; i < image->layerCount(); ++i) {
            CPreparedImage* record = nullptr;
            const CImageLayer* layer = image->layer(i);
            prepareImageLayer(record, layer, &slotColor(layer->colorSlot), false, 0, 1.0);
            if (record) m_records.push_back(record);
        }
        return !m_records.empty();
    }
    void draw(CSectorMap::CTile* tile) override {
        const int32_t* e = drawRects()[1]->effective;
        for (CPreparedImage* record : m_records)
            tile->target->drawPreparedImage(*record, e[0] - tile->windowRect.x, e[1] - tile->windowRect.y,
                                            tile->paintRect);
    }

private:
    std::vector<CPreparedImage*> m_records;
};

void registerFrameView() {
    viewtest::registerTypes();
    static const CObjectCreatorEntry table[] = {
        {"test:frame-view", createObjectOf<CFrameView>, CView::registerTypeEvents},
        {"", nullptr, nullptr},
    };
    if (!CObjectTypeRegistry::findCreator(CString("test:frame-view")))
        CError::destroy(CObjectTypeRegistry::registerCreatorTable(table));
}

std::string sceneXml() {
    std::string views;
    for (const auto& row : kRows)
        for (int i = 0; i < int(std::size(kImages)); ++i)
            views += "<test:frame-view name=\"f" + std::to_string(row.y) + "-" + std::to_string(i) +
                     "\" placement=\"overlay\" alignment-h=\"left\" alignment-v=\"top\" width=\"" +
                     std::to_string(kCell) + "\" height=\"" + std::to_string(kCell) + "\" outer-border=\"L" +
                     std::to_string(cellX(i)) + " T" + std::to_string(row.y) + "\" frame=\"" +
                     std::to_string(kImages[i]) + "\" draw-opacity=\"" + row.drawOpacity + "\"/>";
    return "<editor><ui:ui-event-bridge name=\"ui\"><ui:window-shared-data name=\"window-shared-data\"/>"
           "<ui:dynamic-palette name=\"palette\"/>"
           "<ui:color-fill name=\"root\" is-root-view=\"true\" width=\"" +
           std::to_string(kWidth) + "\" height=\"" + std::to_string(kHeight) +
           "\"><ui:window-renderer name=\"window\"><ui:update-timer name=\"render-timer\"/>"
           "<ui:interval-timer name=\"update-actual-pos-timer\" interval=\"0.3\"/></ui:window-renderer>" +
           views + "</ui:color-fill></ui:ui-event-bridge></editor>";
}

using goldentest::readFileBytes;
using goldentest::readRgbPng;
using goldentest::RgbImage;
using goldentest::scaleName;

// The window painted once at a scale, through its own paint event on a headless surface; also
// the pixel rectangles of its views and the copies the stage made.
struct Painted {
    RgbImage image;
    std::vector<CRasterRect> views;
    int copies = 0;
};

Painted paintScene(double scale) {
    registerFrameView();
    CMainRunLoop loop;
    loop.bindToCurrentThread();
    static platform::CHeadlessDisplay display;
    Painted out;
    viewtest::CEditor editor;
    editor.buildOk(sceneXml());
    auto* root = editor.find<CColorFill>("ui.root");
    auto* window = editor.find<CWindowRenderer>("ui.root.window");
    EXPECT_NE(window, nullptr);
    if (!root || !window) return out;
    root->fillColor.buildLinearRamp(40, 60, 80);
    goldentest::prepareSceneWindow(root, window, display, scale, kWidth, kHeight);
    const int before = editor.shared()->prepareStats().copiesComputed;
    CAttrMap parameters;
    parameters.findOrInsert(CString("width"))->value.setDouble(kWidth);
    parameters.findOrInsert(CString("height"))->value.setDouble(kHeight);
    EXPECT_EQ(test::takeMessage(window->runEvent(CString("paint"), parameters)), "");
    out.copies = editor.shared()->prepareStats().copiesComputed - before;
    out.image =
        goldentest::rgbOf(display.framebuffer(*window->contentSurface()),
                          window->contentSurface()->pixelWidth(), window->contentSurface()->pixelHeight());
    for (const auto& row : kRows)
        for (int i = 0; i < int(std::size(kImages)); ++i) {
            const std::string name = "ui.root.f" + std::to_string(row.y) + "-" + std::to_string(i);
            const int32_t* e = editor.view(name.c_str())->drawRects()[0]->effective;
            out.views.push_back(CRasterRect{e[0], e[1], e[2], e[3]});
        }
    display.setBackingScale(1.0);
    return out;
}

} // namespace

// The checked-in layers are the generated set's: the references were made from what the editor
// draws.
TEST(GoldenFrames, CheckedInLayersAreTheGeneratedSets) {
    ASSERT_GT(testSet().imageCount(), 9);
    test::CTempFolder dir("framelayers");
    const std::string raw = dir.file("layers.bin");
    const test::CToolResult r =
        test::runProgram(HALMIRA_TOOL_PATH, {"imageset", "show", kTestSet, "--raw", raw});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<uint8_t> layers = readFileBytes(raw);
    EXPECT_TRUE(layers == readFileBytes(kDataDir + "/frame-layers.bin"))
        << "the test set changed: run Tests/Data/Raster/editor_scene.py --frames on its new layers";
}

// The script is run with /usr/bin/python3 (the system's, which has numpy).
TEST(GoldenFrames, ReferencesAreTheScriptsOutput) {
    test::CTempFolder dir("framescene");
    ASSERT_FALSE(dir.path().empty());
    const std::string command = "/usr/bin/python3 '" + kDataDir + "/editor_scene.py' --frames '" + kDataDir +
                                "/frame-layers.bin' '" + dir.path() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    for (double scale : {1.0, 1.5, 2.0}) {
        const std::string name = "frame-scene-" + scaleName(scale) + ".png";
        const RgbImage made = readRgbPng(dir.file(name)), kept = readRgbPng(kDataDir + "/" + name);
        EXPECT_EQ(made.width, kept.width) << name;
        EXPECT_TRUE(made.rgb == kept.rgb) << name;
    }
}

TEST(GoldenFrames, WindowEqualsTheReference) {
    for (double scale : {1.0, 1.5, 2.0}) {
        SCOPED_TRACE(scale);
        const Painted painted = paintScene(scale);
        const RgbImage reference = readRgbPng(kDataDir + "/frame-scene-" + scaleName(scale) + ".png");
        ASSERT_EQ(painted.image.width, reference.width);
        ASSERT_EQ(painted.image.height, reference.height);
        ASSERT_EQ(painted.image.rgb.size(), reference.rgb.size());
        // One copy per layer of the eight images at the scales that resample (two rows share
        // them); at the layers' own scale a re-encoded copy each.
        int layers = 0;
        for (int n : kImages) layers += testSet().image(n)->layerCount();
        EXPECT_EQ(painted.copies, layers);
        EXPECT_EQ(goldentest::compareWithReference(painted.image, reference, painted.views, scale != 2.0,
                                                   "frame-scene-" + scaleName(scale) + ".png"),
                  0);
        // The frames are really there: every view has pixels other than the background's.
        EXPECT_EQ(goldentest::viewsWithInk(reference, painted.views), int(painted.views.size()));
    }
}

} // namespace goldenframestest
