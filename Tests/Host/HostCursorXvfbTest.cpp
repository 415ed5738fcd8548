// The cursor through the product editor's drags on a real X server (an Xvfb the test starts),
// watched with XFixes as the server shows it: a drag of a band's point on the curve and of a knob
// hides it from the first step to the release, after which it is the ordinary cursor again; in
// tablet mode a knob drag leaves it shown.
#include "EditorXvfbRun.h"
#include "Platform/XvfbServer.h"
#include "Support/TempFolder.h"
#include "Support/ToolProcess.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#if defined(HALMIRA_TEST_X11) && defined(HALMIRA_TEST_XTEST) && defined(HALMIRA_TEST_XFIXES)
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xfixes.h>
#endif

namespace hostcursorxvfbtest {

namespace {

#if defined(HALMIRA_TEST_X11) && defined(HALMIRA_TEST_XTEST) && defined(HALMIRA_TEST_XFIXES)

using namespace editorxvfbrun;

// The cursor the server shows now: its size and how many of its pixels are not transparent.
struct CCursorLook {
    int w = 0, h = 0, opaque = 0;
    bool operator==(const CCursorLook&) const = default;
};

CCursorLook cursorLook(Display* x) {
    XSync(x, False);
    CCursorLook look;
    if (XFixesCursorImage* image = XFixesGetCursorImage(x)) {
        look.w = image->width;
        look.h = image->height;
        for (int i = 0; i < image->width * image->height; ++i) look.opaque += (image->pixels[i] >> 24) != 0;
        XFree(image);
    }
    return look;
}

// The window's pixels as RGBA, as differingChannels compares them.
std::vector<uint8_t> windowPixels(Display* x, Window window, int w, int h) {
    std::vector<uint8_t> rgba(size_t(w) * size_t(h) * 4, 0);
    XImage* image = XGetImage(x, window, 0, 0, unsigned(w), unsigned(h), AllPlanes, ZPixmap);
    if (!image) return rgba;
    for (int py = 0; py < h; ++py)
        for (int px = 0; px < w; ++px) {
            const unsigned long p = XGetPixel(image, px, py);
            uint8_t* out = &rgba[(size_t(py) * size_t(w) + size_t(px)) * 4];
            out[0] = uint8_t((p & image->red_mask) >> 16);
            out[1] = uint8_t((p & image->green_mask) >> 8);
            out[2] = uint8_t(p & image->blue_mask);
            out[3] = 255;
        }
    XDestroyImage(image);
    return rgba;
}

constexpr int kWidth = 790, kHeight = 630;
constexpr int kPollMs = 20000;

struct CDrag {
    const char* what;
    double x, y; // window pixels
};

// Presses at the drag's place and moves up in steps of 6 pixels; with hides, the cursor must be
// hidden from the first step on, otherwise the editor must have moved what was dragged (the window
// changed) while the cursor stays the ordinary one. After the release the cursor is the ordinary
// one again.
void dragAndWatch(CEditorRun& run, Display* user, Window top, int topX, int topY, const CDrag& drag,
                  bool hides, const CCursorLook& ordinary) {
    SCOPED_TRACE(drag.what);
    const std::vector<uint8_t> before = windowPixels(run.x(), top, kWidth, kHeight);
    const int x = topX + int(std::lround(drag.x)), y = topY + int(std::lround(drag.y));
    pointerTo(user, x, y);
    XTestFakeButtonEvent(user, 1, True, CurrentTime);
    XFlush(user);
    for (int step = 1; step <= 4; ++step) {
        pointerTo(user, x, y - 6 * step);
        if (hides) {
            EXPECT_TRUE(pollUntil([&] { return cursorLook(user).opaque == 0; }, kPollMs))
                << "step " << step << ": the cursor is shown\n"
                << run.err();
        }
    }
    if (!hides) {
        int differing = -1;
        EXPECT_TRUE(run.waitForPicture(top, before, kWidth, kHeight, &differing, false))
            << "the drag moved nothing\n"
            << run.err();
        EXPECT_EQ(cursorLook(user), ordinary) << "the cursor changed during the drag";
    }
    XTestFakeButtonEvent(user, 1, False, CurrentTime);
    XFlush(user);
    EXPECT_TRUE(pollUntil([&] { return cursorLook(user) == ordinary; }, kPollMs))
        << "the cursor did not come back after the release\n"
        << run.err();
}

TEST(HostCursorXvfb, ABandOrKnobDragHidesTheCursorUntilTheReleaseUnlessInTabletMode) {
    kel::test::CXvfbServer server;
    ASSERT_FALSE(server.name().empty()) << "Xvfb did not start (is the xvfb package installed?)";
    ASSERT_NO_FATAL_FAILURE(expectXTest(server));
    kel::test::CTempFolder dir("host-cursor-x");

    // The layout, from a headless run's view dump: the curve's display and the output gain knob.
    kel::test::CEnvironment env;
    env.set("XDG_CONFIG_HOME", dir.file("config"));
    const auto layout = kel::test::runProgram(
        HALMIRA_HOST_PATH, {"editor", "--headless", "--scale", "1", "--frames", "20", "--dump"});
    ASSERT_EQ(layout.status, 0) << layout.err;
    double display[4], knob[4];
    ASSERT_TRUE(viewRect(layout.err, "ui.main-window.display-panel.control-surface", display));
    ASSERT_TRUE(viewRect(layout.err, "ui.main-window.tabs-panel.output-panel.out-gain-knob", knob));
    // Band 4 of the default program: 2 kHz, 0 dB, on the display's logarithmic 20 Hz to 20 kHz
    // across and +12 dB to -12 dB down.
    const CDrag band{"band 4 on the curve",
                     display[0] + display[2] * std::log(2000.0 / 20.0) / std::log(20000.0 / 20.0),
                     display[1] + display[3] / 2};
    const CDrag gain{"the output gain knob", knob[0] + knob[2] / 2, knob[1] + knob[3] / 2};

    for (const bool tablet : {false, true}) {
        SCOPED_TRACE(tablet ? "tablet mode" : "mouse");
        if (tablet) {
            ASSERT_TRUE(storeSettingText(dir, kMakerSettings, "tablet-mode", "true"));
        }
        CEditorRun run(server, dir, {"--scale", "1"});
        Window top = 0;
        int topX = -1, topY = -1;
        ASSERT_NO_FATAL_FAILURE(run.waitUntilOpen(kWidth, kHeight, &top, &topX, &topY));
        Display* user = XOpenDisplay(server.name().c_str());
        ASSERT_NE(user, nullptr);
        // The ordinary cursor, over the window before any drag.
        pointerTo(user, topX + int(gain.x), topY + int(gain.y) + 60);
        const CCursorLook ordinary = cursorLook(user);
        ASSERT_GT(ordinary.opaque, 0);
        if (!tablet) {
            dragAndWatch(run, user, top, topX, topY, band, true, ordinary);
            dragAndWatch(run, user, top, topX, topY, gain, true, ordinary);
        } else {
            dragAndWatch(run, user, top, topX, topY, gain, false, ordinary);
        }
        moveAway(user);
        XCloseDisplay(user);
        run.closeAndExpectStatusZero(top);
    }
}

#else

TEST(HostCursorXvfb, SkippedWithoutX11XTestAndXFixes) {
    GTEST_SKIP() << "the build has no X11, XTest or XFixes libraries: the cursor on a real X server is "
                    "not checked";
}

#endif

} // namespace

} // namespace hostcursorxvfbtest
