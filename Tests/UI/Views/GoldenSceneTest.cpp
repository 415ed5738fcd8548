// A window of views painted tile by tile equals, pixel for pixel, the reference images computed
// from the drawing rules by Tests/Data/Raster/view_scene.py (checked in beside it; the script is
// re-run to show the checked-in images are its output): colour fills, a translucent view, a
// cross-fade, both gradient modes, a spotlight, a disabled view and the debug overlay, at pixel
// scales 1 and 2. Four render threads paint the same scene during a cross-fade and a gradient
// animation and give the same pixels as one thread.
#include "UI/Support/PaintTestSupport.h"
#include "UI/Support/ViewTestSupport.h"

#include "Platform/CHeadlessDisplay.h"
#include "Platform/CMainRunLoop.h"
#include "Platform/PngFile.h"
#include "Support/TempFolder.h"
#include "UI/Controls/CColorFill.h"
#include "UI/Controls/CSpotlightBase.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace goldenscenetest {

using namespace kel;

namespace {

const std::string kDataDir = std::string(HALMIRA_TEST_DATA) + "/Raster";

std::string at(const char* type, const char* name, int x, int y, int w, int h,
               const std::string& extra = "") {
    return painttest::overlayView(type, name, x, y, w, h, extra);
}

// The scene of view_scene.py. With realWindow the window is the window renderer itself, under the
// root view with its timers, and paints through its own pipeline.
class CScene {
public:
    explicit CScene(double scale, const char* morph = "0.5", bool realWindow = false) {
        painttest::registerTestViews();
        const std::string windowXml =
            realWindow ? "<ui:window-renderer name=\"window\"><ui:update-timer name=\"render-timer\"/>"
                         "<ui:interval-timer name=\"update-actual-pos-timer\" interval=\"0.3\"/>"
                         "</ui:window-renderer>"
                       : "";
        editor.buildOk(
            "<editor><ui:ui-event-bridge name=\"ui\"><ui:window-shared-data name=\"window-shared-data\"/>"
            "<ui:dynamic-palette name=\"palette\"/>" +
            std::string(realWindow ? "" : "<test:probe-window name=\"main-window\"/>") +
            "<ui:color-fill name=\"root\" is-root-view=\"true\"" +
            std::string(realWindow ? "" : " window=\"ui.main-window\"") + " width=\"300\" height=\"200\">" +
            windowXml + at("ui:color-fill", "fill", 10, 10, 80, 60) +
            at("ui:color-fill", "half", 60, 40, 100, 70, "opacity=\"0.5\"") +
            at("test:look-view", "fade", 170, 20, 110, 60, std::string("test-morph=\"") + morph + "\"") +
            at("ui:gradient-base", "rgb", 10, 100, 90, 80,
               "is-rgb-mode=\"true\" color-top=\"1056816\" color-center=\"15786192\" "
               "color-bottom=\"4214880\"") +
            at("ui:gradient-base", "mult", 110, 100, 90, 80,
               "mult-top=\"0.6\" mult-center=\"1.5\" mult-bottom=\"0.8\" draw-opacity=\"0.7\"") +
            at("ui:spotlight-base", "spot", 150, 90, 140, 100,
               "brightness=\"0.8\" center-x=\"50%\" center-y=\"50%\" offset-x=\"10\" offset-y=\"-5\" "
               "radius=\"60\" "
               "is-decorative=\"true\" is-click-through=\"true\"") +
            at("ui:color-fill", "disabled", 210, 120, 70, 40, "is-disabled=\"true\"") +
            at("ui:color-fill", "debug", 120, 150, 60, 30, "debug-area=\"true\"") +
            "</ui:color-fill></ui:ui-event-bridge></editor>");
        root = editor.find<CColorFill>("ui.root");
        root->fillColor.buildLinearRamp(40, 60, 80);
        editor.find<CColorFill>("ui.root.fill")->fillColor.buildLinearRamp(200, 50, 50);
        editor.find<CColorFill>("ui.root.half")->fillColor.buildLinearRamp(20, 200, 90);
        editor.find<CColorFill>("ui.root.disabled")->fillColor.buildLinearRamp(255, 0, 255);
        editor.find<CColorFill>("ui.root.debug")->fillColor.buildLinearRamp(230, 230, 40);
        white.buildLinearRamp(255, 255, 255);
        editor.find<CSpotlightBase>("ui.root.spot")->color = &white;
        if (scale != 1.0) {
            double* record = root->area()->scaleRecord();
            record[0] = scale, record[1] = 1 / scale, record[2] = scale, record[3] = 1 / scale;
            root->area()->setScaleVariables(scale, scale);
            // As the window does on a scale change: the root's size in pixels.
            root->area()->setFixedWidth(300 * scale);
            root->area()->setFixedHeight(200 * scale);
        }
        painter = std::make_unique<painttest::CPainter>(root);
        if (realWindow) {
            window = editor.find<CWindowRenderer>("ui.root.window");
            EXPECT_NE(window, nullptr);
            if (!window) return;
            window->setBackingFactor(scale);
            display().setBackingScale(scale);
            EXPECT_EQ(test::takeMessage(root->updateLayout()), "");
            EXPECT_EQ(test::takeMessage(
                          window->createContentSurface(display(), nullptr, platform::CWindowKind::kMain)),
                      "");
        }
    }
    ~CScene() { display().setBackingScale(1.0); }
    static platform::CHeadlessDisplay& display() {
        static platform::CHeadlessDisplay headless;
        return headless;
    }
    // One paint of the whole window through the window's own pipeline; the surface's pixels.
    std::vector<uint8_t> windowRgb() {
        CAttrMap parameters;
        parameters.findOrInsert(CString("width"))->value.setDouble(300);
        parameters.findOrInsert(CString("height"))->value.setDouble(200);
        EXPECT_EQ(test::takeMessage(window->runEvent(CString("paint"), parameters)), "");
        const std::vector<uint8_t>& px = display().framebuffer(*window->contentSurface());
        width = window->contentSurface()->pixelWidth();
        height = window->contentSurface()->pixelHeight();
        std::vector<uint8_t> out;
        for (size_t i = 0; i < px.size(); i += 4)
            out.insert(out.end(), px.begin() + long(i), px.begin() + long(i) + 3);
        return out;
    }
    std::vector<uint8_t> rgb(int threads) {
        painter->paint(threads, true);
        CLinearBitmap image;
        painter->composite(image);
        std::vector<uint8_t> out;
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x)
                for (int k = 0; k < 3; ++k) out.push_back(image.pixelAt(x, y)[k]);
        width = image.width;
        height = image.height;
        return out;
    }

    viewtest::CEditor editor;
    CColorFill* root = nullptr;
    CColor white;
    std::unique_ptr<painttest::CPainter> painter;
    CWindowRenderer* window = nullptr;
    int width = 0, height = 0;
};

std::vector<uint8_t> readReference(const std::string& path, int& width, int& height) {
    std::vector<uint8_t> px;
    std::string error;
    int32_t w = 0, h = 0;
    EXPECT_TRUE(platform::readPngFile(path, px, w, h, &error)) << error;
    width = w, height = h;
    std::vector<uint8_t> out;
    for (size_t i = 0; i < px.size(); i += 4)
        out.insert(out.end(), px.begin() + long(i), px.begin() + long(i) + 3);
    return out;
}

void expectScene(int scale, bool realWindow = false) {
    CMainRunLoop loop;
    loop.bindToCurrentThread();
    CScene scene(scale, "0.5", realWindow);
    const std::vector<uint8_t> drawn = realWindow ? scene.windowRgb() : scene.rgb(1);
    int w = 0, h = 0;
    const std::vector<uint8_t> reference =
        readReference(kDataDir + "/view-scene-" + std::to_string(scale) + ".png", w, h);
    ASSERT_EQ(scene.width, w);
    ASSERT_EQ(scene.height, h);
    ASSERT_EQ(drawn.size(), reference.size());
    int differing = 0;
    for (size_t i = 0; i < drawn.size(); ++i)
        if (drawn[i] != reference[i] && differing++ < 5)
            ADD_FAILURE() << "pixel " << (i / 3) % w << "," << (i / 3) / w << " channel " << i % 3 << ": "
                          << int(drawn[i]) << " vs " << int(reference[i]);
    EXPECT_EQ(differing, 0);
}

} // namespace

TEST(GoldenScene, ScaleOneEqualsTheReference) {
    expectScene(1);
}

TEST(GoldenScene, ScaleTwoEqualsTheReference) {
    expectScene(2);
}

// The same scene painted by the window itself (its paint event, tiles, caches and blit) on a
// headless surface.
TEST(GoldenScene, WindowPaintEqualsTheReference) {
    for (int scale : {1, 2}) {
        SCOPED_TRACE(scale);
        expectScene(scale, true);
    }
}

// The script is run with /usr/bin/python3 (the system's, which has numpy).
TEST(GoldenScene, ReferencesAreTheScriptsOutput) {
    test::CTempFolder dir("viewscene");
    ASSERT_FALSE(dir.path().empty());
    const std::string command = "/usr/bin/python3 '" + kDataDir + "/view_scene.py' '" + dir.path() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    for (const char* name : {"view-scene-1.png", "view-scene-2.png"}) {
        int w1, h1, w2, h2;
        EXPECT_EQ(readReference(dir.file(name), w1, h1), readReference(kDataDir + "/" + name, w2, h2))
            << name;
    }
}

// Four render threads, each tile on one of them, views reaching over several tiles, while the
// cross-fade moves and every colour table's gradient animates: the same pixels as one thread.
TEST(GoldenScene, FourRenderThreadsPaintWhatOneThreadPaints) {
    CScene many(2.0, "0.1");
    CScene one(2.0, "0.1");
    for (CScene* s : {&many, &one}) {
        s->editor.shared()->setTimeStamp(1.0);
        ASSERT_EQ(s->editor.set(s->root, "is-gradient-animated", "true"), "");
    }
    for (int frame = 0; frame < 6; ++frame) {
        const std::string w = std::to_string(0.1 + 0.15 * frame);
        for (CScene* s : {&many, &one}) {
            ASSERT_EQ(s->editor.set(s->editor.view("ui.root.fade"), "test-morph", w.c_str()), "");
            s->editor.shared()->setTimeStamp(1.0 + 0.1 * frame);
            ASSERT_EQ(s->editor.window()->sendEventNoArgs(CString("render"), false), nullptr);
        }
        EXPECT_EQ(many.rgb(4), one.rgb(1)) << "frame " << frame;
    }
    EXPECT_GT(many.editor.view("ui.root.fill")->colorTable()->gradientPosition(), 0.0);
}

} // namespace goldenscenetest
