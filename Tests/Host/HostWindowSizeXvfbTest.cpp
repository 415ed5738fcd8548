// halmira-host editor on a real X server (an Xvfb the test starts): the harness's top-level window
// is the host's view, and a host's view takes its size from the plug-in. Its size hints pin it to
// the editor's size (minimum = maximum), and when the desktop resizes it all the same (another
// client's request, which the server applies with no window manager running) it takes the
// editor's size back, so the editor is shown whole and unclipped at every moment after.
#include "EditorXvfbRun.h"
#include "Platform/XvfbServer.h"
#include "Support/TempFolder.h"

#include "Platform/PngFile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#if defined(HALMIRA_TEST_X11)
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#endif

namespace hostwindowsizexvfbtest {

namespace {

#if defined(HALMIRA_TEST_X11)

using namespace editorxvfbrun;

const std::string kDefinition = std::string(HALMIRA_TEST_DATA) + "/Editor/golden-editor.xml";
const std::string kReference = std::string(HALMIRA_TEST_DATA) + "/Raster/editor-scene-1.png";

struct CSize {
    int w = 0, h = 0;
    bool operator==(const CSize&) const = default;
};

CSize sizeOf(Display* x, Window window) {
    XWindowAttributes a;
    return XGetWindowAttributes(x, window, &a) ? CSize{a.width, a.height} : CSize{};
}

// The window's WM_NORMAL_HINTS as "min WxH max WxH", or what is missing.
std::string sizeHints(Display* x, Window window) {
    XSizeHints hints{};
    long supplied = 0;
    if (!XGetWMNormalHints(x, window, &hints, &supplied)) return "no size hints";
    if ((hints.flags & (PMinSize | PMaxSize)) != (PMinSize | PMaxSize)) return "no minimum and maximum";
    return "min " + std::to_string(hints.min_width) + "x" + std::to_string(hints.min_height) + " max " +
           std::to_string(hints.max_width) + "x" + std::to_string(hints.max_height);
}

// Resized from outside to each of the desktop's sizes, the window is back at the editor's size,
// pinned there by its hints, and shows the editor as it did before, unclipped.
TEST(HostWindowSizeXvfb, TheHarnessWindowKeepsTheEditorsSizeWhenTheDesktopResizesIt) {
    kel::test::CXvfbServer server;
    ASSERT_FALSE(server.name().empty()) << "Xvfb did not start (is the xvfb package installed?)";
    kel::test::CTempFolder dir("host-window-size-x");
    std::vector<uint8_t> reference;
    int32_t w = 0, h = 0;
    std::string error;
    ASSERT_TRUE(kel::platform::readPngFile(kReference, reference, w, h, &error)) << error;

    CEditorRun run(server, dir, {"--definition", kDefinition, "--scale", "1"});
    ASSERT_TRUE(run.started());
    const Window top = run.waitForTopWindow(w, h);
    ASSERT_NE(top, Window(0)) << run.out() << run.err();
    const std::string pinned = "min " + std::to_string(w) + "x" + std::to_string(h) + " max " +
                               std::to_string(w) + "x" + std::to_string(h);
    EXPECT_EQ(sizeHints(run.x(), top), pinned);
    ASSERT_TRUE(run.waitFor([&] { return differingChannels(run.x(), top, reference, w, h) == 0; }));

    for (const CSize outside : {CSize{700, 400}, CSize{1200, 700}}) {
        SCOPED_TRACE(std::to_string(outside.w) + "x" + std::to_string(outside.h));
        XResizeWindow(run.x(), top, unsigned(outside.w), unsigned(outside.h));
        // Applied by the server by now: what follows is the harness's answer.
        XSync(run.x(), False);
        EXPECT_TRUE(run.waitFor([&] {
            return sizeOf(run.x(), top) == (CSize{w, h});
        })) << "the window stayed "
            << sizeOf(run.x(), top).w << "x" << sizeOf(run.x(), top).h;
        EXPECT_EQ(sizeHints(run.x(), top), pinned);
        EXPECT_TRUE(run.waitFor([&] { return differingChannels(run.x(), top, reference, w, h) == 0; }));
    }
    run.closeAndExpectStatusZero(top);
}

// The hints follow the size the editor asks for: opened at another size, the window is pinned
// there, and a resize from outside comes back to it.
TEST(HostWindowSizeXvfb, TheHintsFollowTheSizeTheEditorAsksFor) {
    kel::test::CXvfbServer server;
    ASSERT_FALSE(server.name().empty()) << "Xvfb did not start (is the xvfb package installed?)";
    kel::test::CTempFolder dir("host-window-size-editor-x");

    CEditorRun run(server, dir, {"--definition", kDefinition, "--scale", "1", "--size", "420x260"});
    ASSERT_TRUE(run.started());
    const Window top = run.waitForTopWindow(420, 260);
    ASSERT_NE(top, Window(0)) << run.out() << run.err();
    EXPECT_EQ(sizeHints(run.x(), top), "min 420x260 max 420x260");
    XResizeWindow(run.x(), top, 700, 400);
    XSync(run.x(), False);
    EXPECT_TRUE(run.waitFor([&] { return sizeOf(run.x(), top) == (CSize{420, 260}); }));
    run.closeAndExpectStatusZero(top);
}

#else

TEST(HostWindowSizeXvfb, SkippedWithoutX11) {
    GTEST_SKIP() << "the build has no X11 libraries: the harness's window on a real X server is not checked";
}

#endif

} // namespace

} // namespace hostwindowsizexvfbtest
