// The frame a window gives its content surface: the size layout computed in points, at (0, 0)
// when embedded, nothing sent twice for one frame, a width the platform did not take asked again
// one point narrower, and an oversized window held to its screen's work area.
#include "Platform/CHeadlessDisplay.h"
#include "UI/Support/WindowTestSupport.h"
#include "UI/Views/CViewArea.h"
#include "UI/Views/CWindowRenderer.h"

namespace nativeframetest {

namespace {

using kel::CString;
using kel::CWindowRenderer;
using kel::platform::CRectD;

// A content surface that records every frame asked of it and clamps the width it takes, as a
// window manager may.
class CRecordingSurface : public kel::platform::CSurface {
public:
    explicit CRecordingSurface(kel::platform::CDisplay& display)
        : CSurface(display, kel::platform::CSurfaceDesc()) {}
    void show() override {}
    void hide() override {}
    void iconify() override {}
    bool setFrame(const CRectD& frame, std::string*) override {
        requests.push_back(frame);
        m_frame = frame;
        if (maxWidth > 0.0 && m_frame.width > maxWidth) m_frame.width = maxWidth;
        return true;
    }
    CRectD frame() const override { return m_frame; }
    bool blit(const uint8_t*, int32_t, int32_t, int32_t, const kel::platform::CPixelRect&, int32_t,
              int32_t) override {
        return true;
    }
    bool takeFocus() override { return false; }

    std::vector<CRectD> requests;
    double maxWidth = 0.0;

private:
    CRectD m_frame;
};

const char* const kTimers = "<ui:update-timer name=\"render-timer\" order-asc=\"1000\"/>"
                            "<ui:interval-timer name=\"update-actual-pos-timer\" interval=\"0.3\"/>";

class NativeFrameTest : public wintest::WindowFixture {
protected:
    void build(int width, int height, const char* position = "") {
        editor.buildOk("<editor><ui:ui-event-bridge name=\"ui\">"
                       "<ui:window-shared-data name=\"window-shared-data\"/>"
                       "<ui:dynamic-palette name=\"palette\"/>"
                       "<ui:view name=\"root\" is-root-view=\"true\" width=\"" +
                       std::to_string(width) + "\" height=\"" + std::to_string(height) + "\" " + position +
                       "><ui:window-renderer name=\"window\">" + kTimers +
                       "</ui:window-renderer></ui:view></ui:ui-event-bridge></editor>");
        window = find<CWindowRenderer>("ui.root.window");
        ASSERT_NE(window, nullptr);
        window->setContentSurface(&surface);
    }
    void TearDown() override {
        if (window) window->setContentSurface(nullptr);
        wintest::WindowFixture::TearDown();
    }
    std::vector<int32_t> applied() const {
        return std::vector<int32_t>(window->nativeFrame(), window->nativeFrame() + 4);
    }

    kel::platform::CHeadlessDisplay display; // one 1440 x 900 screen, work area (0, 25, 1440, 875)
    CRecordingSurface surface{display};
    CWindowRenderer* window = nullptr;
};

TEST_F(NativeFrameTest, EmbeddedWindowGetsItsRoundedPointSizeAtTheOrigin) {
    build(67, 51, "window-x=\"70\" window-y=\"80\"");
    // A content surface of the headless display inside a host view.
    kel::platform::CSurfaceDesc hostDesc;
    hostDesc.frame = CRectD{300, 200, 600, 400};
    std::unique_ptr<kel::platform::CSurface> hostSurface = display.createSurface(hostDesc, nullptr);
    hostSurface->setDontNeedDestroy();
    kel::platform::CHostView host;
    host.headless = hostSurface.get();
    window->setContentSurface(nullptr);
    ASSERT_EQ(kel::test::takeMessage(
                  window->createContentSurface(display, &host, kel::platform::CWindowKind::kMain)),
              "");
    window->setBackingFactor(2.0);
    ASSERT_EQ(editor.set(editor.root, "VisualScale", "1.5"), "");
    ASSERT_EQ(kel::test::takeMessage(window->runEventNoArgs(CString("update-pixel-size"))), "");
    // 67 x 51 units at a total scale of 3 are 201 x 153 pixels; at 2 pixels a point 100.5 x 76.5
    // points, rounded halves away from zero.
    EXPECT_EQ(applied(), (std::vector<int32_t>{0, 0, 101, 77}));
    EXPECT_EQ(window->contentSurface()->frame(), (CRectD{0, 0, 101, 77}));
    // The content lives in the host's view: no platform window of the editor's own.
    EXPECT_TRUE(window->hasNativeWindow());
    EXPECT_EQ(window->nativeWindow(), nullptr);
    EXPECT_EQ(editor.view("ui.root")->getNativeWindow(), nullptr);
    window->destroyNativeWindow(true);
}

// A host view may be asked to hold an editor larger than any surface can take: the frame is
// refused with the surface's reason as the window's error (nothing thrown, no pixels held), and
// a size that fits is taken again.
TEST_F(NativeFrameTest, EmbeddedFrameTheSurfaceCannotHoldIsTheWindowsError) {
    build(9000, 2);
    kel::platform::CSurfaceDesc hostDesc;
    hostDesc.frame = CRectD{0, 0, 600, 400};
    std::unique_ptr<kel::platform::CSurface> hostSurface = display.createSurface(hostDesc, nullptr);
    hostSurface->setDontNeedDestroy();
    kel::platform::CHostView host;
    host.headless = hostSurface.get();
    window->setContentSurface(nullptr);
    ASSERT_EQ(kel::test::takeMessage(
                  window->createContentSurface(display, &host, kel::platform::CWindowKind::kMain)),
              "");
    ASSERT_EQ(display.framebuffer(*window->contentSurface()).size(), size_t(9000 * 2 * 4));
    // 9000 x 2 units at a visual scale of 4: 36000 x 8 pixels, one side past what a display takes.
    ASSERT_EQ(editor.set(editor.root, "VisualScale", "4"), "");
    const std::string message = kel::test::takeMessage(window->runEventNoArgs(CString("update-pixel-size")));
    EXPECT_NE(message.find("cannot take its size"), std::string::npos) << message;
    EXPECT_NE(message.find("36000 x 8 pixels cannot be allocated"), std::string::npos) << message;
    EXPECT_TRUE(display.framebuffer(*window->contentSurface()).empty());

    ASSERT_EQ(editor.set(editor.root, "VisualScale", "1"), "");
    EXPECT_EQ(kel::test::takeMessage(window->runEventNoArgs(CString("update-pixel-size"))), "");
    EXPECT_EQ(window->contentSurface()->frame(), (CRectD{0, 0, 9000, 2}));
    EXPECT_EQ(display.framebuffer(*window->contentSurface()).size(), size_t(9000 * 2 * 4));
    window->destroyNativeWindow(true);
}

TEST_F(NativeFrameTest, PixelSizeEventWithNothingChangedSendsNothing) {
    build(400, 300);
    window->setHasNativeWindow(true); // the recording surface stands for the native side
    window->setBackingFactor(2.0);
    ASSERT_EQ(kel::test::takeMessage(window->runEventNoArgs(CString("update-pixel-size"))), "");
    const size_t sent = surface.requests.size();
    EXPECT_EQ(sent, 1u);
    ASSERT_EQ(kel::test::takeMessage(window->runEventNoArgs(CString("update-pixel-size"))), "");
    EXPECT_EQ(surface.requests.size(), sent);
    EXPECT_DOUBLE_EQ(window->pixelScale(), 2.0);
}

TEST_F(NativeFrameTest, OwnWindowAtItsPositionAndTheSameFrameSendsNothing) {
    build(400, 300, "window-x=\"70\" window-y=\"80\"");
    window->applyNativeFrame();
    EXPECT_EQ(applied(), (std::vector<int32_t>{70, 80, 400, 300}));
    ASSERT_EQ(surface.requests.size(), 1u);
    EXPECT_EQ(surface.requests[0], (CRectD{70, 80, 400, 300}));
    window->applyNativeFrame();
    EXPECT_EQ(surface.requests.size(), 1u);
}

TEST_F(NativeFrameTest, WidthNotTakenIsAskedAgainOnePointNarrower) {
    build(400, 300);
    surface.maxWidth = 350;
    window->applyNativeFrame();
    ASSERT_EQ(surface.requests.size(), 2u);
    EXPECT_EQ(surface.requests[0].width, 400);
    EXPECT_EQ(surface.requests[1].width, 399);
    EXPECT_EQ(surface.requests[1].height, 300);
}

// A size stored in a project (up to 9999 x 9999 units) would make a window far larger than any
// screen: the frame is held to the work area, with a log line, while the layout keeps its size.
TEST_F(NativeFrameTest, OversizedFrameIsHeldToTheWorkArea) {
    build(9999, 9999, "window-x=\"100\" window-y=\"100\"");
    window->setContentSurface(nullptr);
    ASSERT_EQ(kel::test::takeMessage(
                  window->createContentSurface(display, nullptr, kel::platform::CWindowKind::kMain)),
              "");
    kel::platform::CSurface* content = window->contentSurface();
    // Made at the held size already: the surface never holds a bitmap of the full 9999 x 9999.
    EXPECT_EQ(content->frame(), (CRectD{0, 25, 1440, 875}));
    EXPECT_EQ(content->pixelWidth(), 1440);
    kel::test::CLogCapture capture;
    window->applyNativeFrame();
    EXPECT_EQ(content->frame(), (CRectD{0, 25, 1440, 875}));
    EXPECT_EQ(editor.view("ui.root")->area()->totalRect().width, 9999);
    EXPECT_EQ(editor.view("ui.root")->area()->totalRect().height, 9999);
    bool logged = false;
    for (const std::string& line : capture.lines())
        logged = logged || line.find("clamped to the work area") != std::string::npos;
    EXPECT_TRUE(logged);
    // A frame that fits is left as it is.
    ASSERT_EQ(editor.set(editor.view("ui.root"), "width", "500"), "");
    ASSERT_EQ(editor.set(editor.view("ui.root"), "height", "400"), "");
    ASSERT_EQ(kel::test::takeMessage(editor.view("ui.root")->updateLayout()), "");
    window->applyNativeFrame();
    EXPECT_EQ(content->frame(), (CRectD{100, 100, 500, 400}));
    window->destroyNativeWindow(true);
}

} // namespace

} // namespace nativeframetest
