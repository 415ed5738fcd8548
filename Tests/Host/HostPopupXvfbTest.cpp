// The title bar's Tools list on a real X server (an Xvfb the test starts), clicked as a user clicks
// through XTest: a click on the Presets button while the list is open closes it and opens the
// preset list in its place, and a click on the status line closes that one, as the headless runs
// do.
#include "EditorXvfbRun.h"
#include "Platform/XvfbServer.h"
#include "Support/TempFolder.h"
#include "Support/ToolProcess.h"

#include <gtest/gtest.h>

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

TEST(HostPopupXvfb, AClickOutsideTheToolsListClosesItAndGoesOnToWhatItHit) {
    kel::test::CXvfbServer server;
    ASSERT_FALSE(server.name().empty()) << "Xvfb did not start (is the xvfb package installed?)";
    ASSERT_NO_FATAL_FAILURE(expectXTest(server));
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
    Window top = 0;
    int topX = -1, topY = -1;
    ASSERT_NO_FATAL_FAILURE(run.waitUntilOpen(790, 630, &top, &topX, &topY));

    Display* user = XOpenDisplay(server.name().c_str());
    ASSERT_NE(user, nullptr);
    // A list the editor closes between the query of the root's children and the read of their
    // attributes.
    const CGoneWindowsPassedOver goneWindows;
    const auto list = [&run](int w, int h) { return findRootChild(run.x(), w, h, false); };
    // A click in the middle of a view's rectangle.
    const auto clickIn = [&](const double rect[4]) {
        click(user, topX + int(rect[0] + rect[2] / 2), topY + int(rect[1] + rect[3] / 2));
    };

    clickIn(tools);
    EXPECT_TRUE(run.waitFor([&] { return list(kToolsW, kToolsH) != 0; })) << "the list opened\n" << run.err();
    clickIn(presets);
    EXPECT_TRUE(run.waitFor([&] { return list(kToolsW, kToolsH) == 0 && list(kPresetsW, kPresetsH) != 0; }))
        << "the click on the Presets button closed the list and opened the preset list\n"
        << run.err();
    clickIn(status);
    EXPECT_TRUE(run.waitFor([&] { return list(kPresetsW, kPresetsH) == 0; }))
        << "the click on the status line closed the preset list\n"
        << run.err();
    XCloseDisplay(user);
    run.closeAndExpectStatusZero(top);
}

#else

TEST(HostPopupXvfb, SkippedWithoutX11) {
    GTEST_SKIP() << "built without X11 or XTest";
}

#endif

} // namespace

} // namespace hostpopupxvfbtest
