// The title bar's Tools list on a real X server (an Xvfb the test starts), clicked as a user clicks
// through XTest: a click on the Presets button while the list is open closes it and opens the
// preset list in its place, and a click on the status line closes that one, as the headless runs
// do.
#include "EditorXvfbRun.h"
#include "Platform/XvfbServer.h"
#include "Support/TempFolder.h"
#include "Support/ToolProcess.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#if defined(HALMIRA_TEST_X11) && defined(HALMIRA_TEST_XTEST)
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#endif

namespace hostpopupxvfbtest {

namespace {

#if defined(HALMIRA_TEST_X11) && defined(HALMIRA_TEST_XTEST)

using namespace editorxvfbrun;

// The lists' sizes in points at scale 1, as the headless runs give them: the Tools list and the
// preset list of the title bar.
constexpr int kToolsW = 148, kToolsH = 332, kPresetsW = 76, kPresetsH = 46;

// The rectangle (x, y, width, height in window pixels at scale 1) the view dump gives the view of
// that full name; false when the dump has no such view.
bool viewRect(const std::string& dump, const std::string& fullName, double rect[4]) {
    const size_t at = dump.find("full-name=\"" + fullName + "\"");
    if (at == std::string::npos) return false;
    const size_t area = dump.rfind("* CLIP-AREA: ", at);
    return area != std::string::npos && std::sscanf(dump.c_str() + area, "* CLIP-AREA: %lf %lf %lf %lf",
                                                    &rect[0], &rect[1], &rect[2], &rect[3]) == 4;
}

// A click in the middle of a rectangle of the window whose top-left corner is at topX, topY.
void clickIn(Display* x, int topX, int topY, const double rect[4]) {
    XTestFakeMotionEvent(x, DefaultScreen(x), topX + int(rect[0] + rect[2] / 2),
                         topY + int(rect[1] + rect[3] / 2), CurrentTime);
    XTestFakeButtonEvent(x, 1, True, CurrentTime);
    XTestFakeButtonEvent(x, 1, False, CurrentTime);
    XFlush(x);
}

// A window the editor destroys between the query of the root's children and the read of its
// attributes is passed over, not an end of the test process.
int ignoreGoneWindow(Display*, XErrorEvent* error) {
    if (error->error_code != BadWindow && error->error_code != BadDrawable)
        ADD_FAILURE() << "X error " << int(error->error_code);
    return 0;
}

TEST(HostPopupXvfb, AClickOutsideTheToolsListClosesItAndGoesOnToWhatItHit) {
    kel::test::CXvfbServer server;
    ASSERT_FALSE(server.name().empty()) << "Xvfb did not start (is the xvfb package installed?)";
    kel::test::CTempFolder dir("host-popup-x");

    // The layout, from the headless run's view dump.
    kel::test::CEnvironment env;
    env.set("XDG_CONFIG_HOME", dir.file("config"));
    const auto layout = kel::test::runProgram(
        HALMIRA_HOST_PATH, {"editor", "--headless", "--scale", "1", "--frames", "20", "--dump"});
    ASSERT_EQ(layout.status, 0) << layout.err;
    double tools[4], presets[4], status[4];
    ASSERT_TRUE(viewRect(layout.err, "ui.main-window.title-bar.tools", tools));
    ASSERT_TRUE(viewRect(layout.err, "ui.main-window.title-bar.presets", presets));
    ASSERT_TRUE(viewRect(layout.err, "ui.main-window.status-overlay.status-line", status));

    CEditorRun run(server, dir, {"--scale", "1"});
    ASSERT_TRUE(run.started());
    const Window top = run.waitForTopWindow(790, 630);
    ASSERT_NE(top, Window(0)) << run.out() << "\n" << run.err();
    int topX = -1, topY = -1;
    Window child = 0;
    XTranslateCoordinates(run.x(), top, DefaultRootWindow(run.x()), 0, 0, &topX, &topY, &child);

    Display* user = XOpenDisplay(server.name().c_str());
    ASSERT_NE(user, nullptr);
    const XErrorHandler previous = XSetErrorHandler(ignoreGoneWindow);
    const auto list = [&run](int w, int h) { return findRootChild(run.x(), w, h, false); };

    clickIn(user, topX, topY, tools);
    EXPECT_TRUE(run.waitFor([&] { return list(kToolsW, kToolsH) != 0; })) << "the list opened\n" << run.err();
    clickIn(user, topX, topY, presets);
    EXPECT_TRUE(run.waitFor([&] { return list(kToolsW, kToolsH) == 0 && list(kPresetsW, kPresetsH) != 0; }))
        << "the click on the Presets button closed the list and opened the preset list\n"
        << run.err();
    clickIn(user, topX, topY, status);
    EXPECT_TRUE(run.waitFor([&] { return list(kPresetsW, kPresetsH) == 0; }))
        << "the click on the status line closed the preset list\n"
        << run.err();
    XCloseDisplay(user);
    run.closeAndExpectStatusZero(top);
    XSetErrorHandler(previous);
}

#else

TEST(HostPopupXvfb, SkippedWithoutX11) {
    GTEST_SKIP() << "built without X11 or XTest";
}

#endif

} // namespace

} // namespace hostpopupxvfbtest
