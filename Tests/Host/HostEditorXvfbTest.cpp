// halmira-host editor on a real X server (an Xvfb the test starts): the plug-in library's editor
// opens inside the harness's top-level window, the window read back with XGetImage equals the
// reference of the same definition and scale (which the headless run equals too), and closing the
// top-level window ends the command with status 0. The product's own editor does the same against
// its headless picture, and XTest clicks on it select a band on the curve and open the preset
// manager where the user left it; the pointer and keys type a new top into the spectrum level
// scale as the headless run does.
#include "EditorXvfbRun.h"
#include "Platform/XvfbServer.h"
#include "Support/KelTestSupport.h"
#include "Support/TempFolder.h"
#include "Support/ToolProcess.h"

#include "Platform/PngFile.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <poll.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#if defined(HALMIRA_TEST_X11)
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#if defined(HALMIRA_TEST_XTEST)
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#endif
#endif

namespace hosteditorxvfbtest {

namespace {

#if defined(HALMIRA_TEST_X11)

using namespace editorxvfbrun;

const std::string kRaster = std::string(HALMIRA_TEST_DATA) + "/Raster";
const std::string kDefinition = std::string(HALMIRA_TEST_DATA) + "/Editor/golden-editor.xml";

// The editor comes from the plug-in library through its GUI object and the harness's view: once
// its first paint is out (the first-render line; the paint's blit has reached the server by then)
// and the harness's window is mapped at the editor's size, the window is the reference.
TEST(HostEditorXvfb, OpensInTheHarnessWindowEqualsTheReferenceAndClosesWithStatusZero) {
    kel::test::CXvfbServer server;
    ASSERT_FALSE(server.name().empty()) << "Xvfb did not start (is the xvfb package installed?)";
    kel::test::CTempFolder dir("host-editor-x");
    std::vector<uint8_t> reference;
    int32_t w = 0, h = 0;
    std::string error;
    ASSERT_TRUE(kel::platform::readPngFile(kRaster + "/editor-scene-1.png", reference, w, h, &error))
        << error;

    CEditorRun run(server, dir, {"--definition", kDefinition, "--scale", "1"});
    ASSERT_TRUE(run.started());
    const Window top = run.waitForTopWindow(w, h);
    ASSERT_NE(top, Window(0)) << run.out() << "\n" << run.err();
    EXPECT_EQ(differingChannels(run.x(), top, reference, w, h), 0) << run.err();
    run.closeAndExpectStatusZero(top);
}

// The popup "menu" of the popup editor opens as an override-redirect window where the placement
// puts it: anchored at the button's bottom-left corner (100 + 40, 100 + 30 + 20) and centred under
// the button, (140 + 60 / 2 - 80 / 2, 150) = (130, 150); its pixels are its flat colour with the
// white item at (10, 10, 30 x 20).
TEST(HostEditorXvfb, PopupIsAnOverrideRedirectWindowAtItsPlace) {
    kel::test::CXvfbServer server;
    ASSERT_FALSE(server.name().empty()) << "Xvfb did not start (is the xvfb package installed?)";
    kel::test::CTempFolder dir("host-editor-popup-x");
    const std::string definition = std::string(HALMIRA_TEST_DATA) + "/Editor/popup-editor.xml";

    CEditorRun run(
        server, dir,
        {"--definition", definition, "--scale", "1", "--open-window", "ui.main-window.button:menu"});
    ASSERT_TRUE(run.started());
    Window top = 0, popup = 0;
    // Both windows mapped, and both painted once: the main window's and the popup's first-render
    // lines.
    const bool shown = run.waitFor([&] {
        top = findRootChild(run.x(), 300, 200, false);
        popup = findRootChild(run.x(), 80, 50, true);
        return top && popup && countOf(run.out(), "First render time: ") == 2;
    });
    ASSERT_TRUE(shown) << run.out() << "\n" << run.err();
    const CScreenPlace place = screenPlace(run.x(), popup);
    XImage* image = XGetImage(run.x(), popup, 0, 0, 80, 50, AllPlanes, ZPixmap);
    ASSERT_NE(image, nullptr);
    int differing = 0;
    for (int yy = 0; yy < 50; ++yy)
        for (int xx = 0; xx < 80; ++xx) {
            const bool white = xx >= 10 && xx < 40 && yy >= 10 && yy < 30;
            const unsigned long p = XGetPixel(image, xx, yy);
            const int rgb[3] = {int((p & image->red_mask) >> 16), int((p & image->green_mask) >> 8),
                                int(p & image->blue_mask)};
            const int want[3] = {white ? 255 : 128, white ? 255 : 64, white ? 255 : 32};
            for (int c = 0; c < 3; ++c) differing += rgb[c] != want[c];
        }
    XDestroyImage(image);
    EXPECT_EQ(differing, 0) << run.err();
    EXPECT_EQ(place.x, 130);
    EXPECT_EQ(place.y, 150);
    const CScreenPlace topPlace = screenPlace(run.x(), top);
    EXPECT_EQ(topPlace.x, 100);
    EXPECT_EQ(topPlace.y, 100);

    run.closeAndExpectStatusZero(top);
}

// The X server goes away while the editor is open: the harness's run loop hears of it and ends
// the command with "display connection lost" and status 1, instead of waiting for ever for a
// window that is gone (and instead of Xlib ending the process with its own message).
TEST(HostEditorXvfb, LostServerEndsTheRunWithStatusOne) {
    auto server = std::make_unique<kel::test::CXvfbServer>();
    ASSERT_FALSE(server->name().empty()) << "Xvfb did not start (is the xvfb package installed?)";
    kel::test::CTempFolder dir("host-editor-lost-x");

    CEditorRun run(*server, dir, {"--definition", kDefinition, "--scale", "1"});
    ASSERT_TRUE(run.started());
    // Open and painted: the harness's window is mapped, the first-render line is out.
    ASSERT_NE(run.waitForTopWindow(300, 200), Window(0)) << run.out() << "\n" << run.err();
    run.closeOwnConnection();
    server->stop();
    EXPECT_EQ(run.waitForExit(), 1) << run.err();
    const std::string err = run.err();
    EXPECT_EQ(countOf(err, "halmira-host: display connection lost"), 1) << err;
    EXPECT_EQ(countOf(err, "X connection to"), 0) << err;
}

// --- The product's own editor ------------------------------------------------------------------

// Lines our own editor must never write: a definition that failed softly at run time.
const char* const kErrorLines[] = {"Color not found",
                                   "Target object not found",
                                   "NULL pointer usage detected!",
                                   "Parent window position ID is empty",
                                   "Errors in caption",
                                   "Unknown event"};

void expectNoErrorLines(const std::string& log) {
    for (const char* line : kErrorLines) EXPECT_EQ(countOf(log, line), 0) << line << "\n" << log;
}

// halmira-host editor --headless --scale 1 --frames 20 ARGS... on the settings folder of dir, as
// the window runs use it.
kel::test::CToolResult headless(const kel::test::CTempFolder& dir, std::vector<std::string> args) {
    kel::test::CEnvironment env;
    env.set("XDG_CONFIG_HOME", dir.file("config"));
    args.insert(args.begin(), {"editor", "--headless", "--scale", "1", "--frames", "20"});
    return kel::test::runProgram(HALMIRA_HOST_PATH, args);
}

struct CPicture {
    std::vector<uint8_t> rgba;
    int32_t w = 0, h = 0;
};

CPicture readPicture(const std::string& path) {
    CPicture picture;
    std::string error;
    EXPECT_TRUE(kel::platform::readPngFile(path, picture.rgba, picture.w, picture.h, &error))
        << path << error;
    return picture;
}

// The full name of the view that holds a view command whose event parameters are those of
// params (the window a main-window command opens), or empty.
std::string holderOfCommandWithParams(const std::string& dump, const std::string& params) {
    const size_t at = dump.find("run-event-params=\"" + params + "\"");
    if (at == std::string::npos) return {};
    const std::string key = "full-name=\"";
    const size_t name = dump.rfind(key, at);
    if (name == std::string::npos) return {};
    const size_t begin = name + key.size();
    const std::string command = dump.substr(begin, dump.find('"', begin) - begin);
    return command.substr(0, command.find_last_of('.'));
}

// The product's editor in the harness's window shows, pixel for pixel, what the headless run of
// the same settings draws: nothing in it moves without the demo, and the pointer is away.
TEST(HostEditorXvfb, TheProductEditorsWindowEqualsItsHeadlessPicture) {
    kel::test::CXvfbServer server;
    ASSERT_FALSE(server.name().empty()) << "Xvfb did not start (is the xvfb package installed?)";
    kel::test::CTempFolder dir("host-product-x");
    const auto reference = headless(dir, {"--png", dir.file("headless.png")});
    ASSERT_EQ(reference.status, 0) << reference.err;
    const CPicture picture = readPicture(dir.file("headless.png"));
    // The product's main window, at its own size.
    ASSERT_EQ(picture.w, 790);
    ASSERT_EQ(picture.h, 630);

    CEditorRun run(server, dir, {"--scale", "1"});
    ASSERT_TRUE(run.started());
    const Window top = run.waitForTopWindow(picture.w, picture.h);
    ASSERT_NE(top, Window(0)) << run.out() << "\n" << run.err();
    int differing = -1;
    EXPECT_TRUE(run.waitForPicture(top, picture.rgba, picture.w, picture.h, &differing))
        << differing << " channels differ\n"
        << run.err();
    run.closeAndExpectStatusZero(top);
    expectNoErrorLines(reference.err + run.err());
}

#if defined(HALMIRA_TEST_XTEST)

// On the real window: a click on the curve's band 4 selects it, exactly as stepping the band
// strip to band 4 does in the headless run; a click on the title bar's button opens the preset
// manager at the place stored for it beside the main window; closing the main window ends the
// command with status 0.
TEST(HostEditorXvfb, ClicksSelectABandAndOpenThePresetManagerAtItsStoredPlace) {
    kel::test::CXvfbServer server;
    ASSERT_FALSE(server.name().empty()) << "Xvfb did not start (is the xvfb package installed?)";
    kel::test::CTempFolder dir("host-product-clicks-x");
    ASSERT_NO_FATAL_FAILURE(expectXTest(server));
    // Where the user left the preset manager: 60 and 40 units right of and below the main
    // window's top-left corner (a window opened from the main window stores its offset).
    ASSERT_TRUE(storeSettingText(dir, kProductSettings, "winpos-main-preset-manager", "60 40"));

    // The layout, from the headless run's view dump: the display, the strip's next button and
    // the button that opens the preset manager.
    const auto layout = headless(dir, {"--dump", "--png", dir.file("before.png")});
    ASSERT_EQ(layout.status, 0) << layout.err;
    double display[4], next[4], manager[4];
    ASSERT_TRUE(viewRect(layout.err, "ui.main-window.display-panel.control-surface", display));
    ASSERT_TRUE(viewRect(layout.err, "ui.main-window.band-panel.band-strip.next", next));
    const std::string managerButton =
        holderOfCommandWithParams(layout.err, "ui.main-window.open-preset-manager.window");
    ASSERT_TRUE(viewRect(layout.err, managerButton, manager)) << managerButton;

    // Band 4 of the default program: 2 kHz, 0 dB. The display spans 20 Hz to 20 kHz on a
    // logarithmic axis across its width and +12 dB to -12 dB down its height.
    const double bandX = display[0] + display[2] * std::log(2000.0 / 20.0) / std::log(20000.0 / 20.0);
    const double bandY = display[1] + display[3] * (12.0 - 0.0) / 24.0;

    // The click, made headless at the same place; and the same band selected through another
    // control, the strip's next button four times from no band (a pause between clicks so that
    // none is a double click). Both end with the pointer away from the window, leaving it from a
    // resting place between the panels: after a click the window counts the pointer as inside
    // again only once it moves there, so a jump straight out would leave the curve's readout up.
    const int kRest[2] = {395, 622};
    {
        std::ofstream script(dir.file("point.txt"));
        script << "move " << std::lround(bandX) << " " << std::lround(bandY)
               << "\npress left\nrelease left\n";
        script << "move " << kRest[0] << " " << kRest[1] << "\nmove -20 -20\nwait 0.5\npng point.png\n";
    }
    {
        std::ofstream script(dir.file("strip.txt"));
        script << "move " << next[0] + next[2] / 2 << " " << next[1] + next[3] / 2 << "\n";
        for (int i = 0; i < 4; ++i) script << "press left\nrelease left\nwait 0.5\n";
        script << "move " << kRest[0] << " " << kRest[1] << "\nmove -20 -20\nwait 0.5\npng strip.png\n";
    }
    for (const char* script : {"point.txt", "strip.txt"}) {
        const auto r = headless(dir, {"--script", dir.file(script)});
        ASSERT_EQ(r.status, 0) << script << "\n" << r.err;
        expectNoErrorLines(r.err);
    }
    const CPicture before = readPicture(dir.file("before.png"));
    const CPicture clicked = readPicture(dir.file("point.png"));
    const CPicture stepped = readPicture(dir.file("strip.png"));
    ASSERT_EQ(clicked.w, before.w);
    ASSERT_EQ(clicked.h, before.h);
    ASSERT_EQ(stepped.rgba.size(), clicked.rgba.size());
    ASSERT_NE(clicked.rgba, before.rgba) << "the click selected nothing";
    // The click selected band 4 as the strip does: the band's controls, its number and the rings
    // are the same; only the clicked point's own marker (within 8 pixels of it) differs, as a
    // point picked on the curve is drawn marked.
    int outside = 0;
    for (int32_t py = 0; py < clicked.h; ++py)
        for (int32_t px = 0; px < clicked.w; ++px) {
            if (std::abs(px - bandX) <= 8 && std::abs(py - bandY) <= 8) continue;
            for (size_t c = 0; c < 3; ++c) {
                const size_t i = size_t(py * clicked.w + px) * 4 + c;
                outside += clicked.rgba[i] != stepped.rgba[i];
            }
        }
    EXPECT_EQ(outside, 0) << "the click and the strip selected different bands";

    CEditorRun run(server, dir, {"--scale", "1"});
    Window top = 0;
    int topX = -1, topY = -1;
    ASSERT_NO_FATAL_FAILURE(
        run.waitUntilShown(before.rgba, before.w, before.h, "before the click", &top, &topX, &topY));
    int differing = -1;

    Display* user = XOpenDisplay(server.name().c_str());
    ASSERT_NE(user, nullptr);
    click(user, topX + int(std::lround(bandX)), topY + int(std::lround(bandY)));
    EXPECT_TRUE(run.waitForPicture(top, before.rgba, before.w, before.h, &differing, false))
        << "the click changed nothing\n"
        << run.err();
    pointerTo(user, topX + kRest[0], topY + kRest[1]);
    moveAway(user);
    EXPECT_TRUE(run.waitForPicture(top, clicked.rgba, clicked.w, clicked.h, &differing))
        << differing << " channels differ from band 4 clicked\n"
        << run.err();

    click(user, topX + int(manager[0] + manager[2] / 2), topY + int(manager[1] + manager[3] / 2));
    Window window = 0;
    EXPECT_TRUE(run.waitFor([&] { return (window = findRootChild(run.x(), 540, 390, false)) != 0; }))
        << run.err();
    moveAway(user);
    if (window) {
        const CScreenPlace place = screenPlace(run.x(), window);
        EXPECT_EQ(place.x, topX + 60);
        EXPECT_EQ(place.y, topY + 40);
    }
    XCloseDisplay(user);
    run.closeAndExpectStatusZero(top);
    expectNoErrorLines(layout.err + run.err());
}

// The spectrum level scale's top end on the real window, as a user reaches it: the pointer over the
// scale shows its end readouts, a click on the top one opens its edit box, and "-10" with Return
// sets the range's top. After each step the window shows, pixel for pixel, what the headless run
// of the same gesture draws (the box's caret blinks, so that picture comes round within a blink).
TEST(HostEditorXvfb, TheLevelScalesTopEndIsTypedIntoOnTheRealWindowAsHeadless) {
    kel::test::CXvfbServer server;
    ASSERT_FALSE(server.name().empty()) << "Xvfb did not start (is the xvfb package installed?)";
    kel::test::CTempFolder dir("host-level-scale-x");
    ASSERT_NO_FATAL_FAILURE(expectXTest(server));

    const auto layout = headless(dir, {"--dump", "--png", dir.file("before.png")});
    ASSERT_EQ(layout.status, 0) << layout.err;
    double ruler[4], top[4];
    ASSERT_TRUE(viewRect(layout.err, "ui.main-window.level-scale.ruler", ruler));
    ASSERT_TRUE(viewRect(layout.err, "ui.main-window.level-scale.ruler.readout-max.title", top));
    const int hoverX = int(ruler[0] + ruler[2] / 2), hoverY = int(ruler[1] + ruler[3] / 2);
    const int endX = int(top[0] + top[2] / 2), endY = int(top[1] + top[3] / 2);
    {
        std::ofstream script(dir.file("end.txt"));
        script << "move " << hoverX << " " << hoverY << "\nwait 0.5\npng hover.png\n"
               << "move " << endX << " " << endY << "\npress left\nrelease left\nwait 0.5\npng box.png\n"
               << "text -10\nkey Return\nwait 0.5\npng typed.png\n";
    }
    const auto scripted = headless(dir, {"--script", dir.file("end.txt")});
    ASSERT_EQ(scripted.status, 0) << scripted.err;
    const CPicture before = readPicture(dir.file("before.png"));
    const CPicture steps[] = {readPicture(dir.file("hover.png")), readPicture(dir.file("box.png")),
                              readPicture(dir.file("typed.png"))};
    for (const CPicture& step : steps) ASSERT_NE(step.rgba, before.rgba) << "a step showed nothing";

    CEditorRun run(server, dir, {"--scale", "1"});
    Window window = 0;
    int topX = -1, topY = -1;
    ASSERT_NO_FATAL_FAILURE(run.waitUntilShown(before.rgba, before.w, before.h, "before the pointer came",
                                               &window, &topX, &topY));
    int differing = -1;
    Display* user = XOpenDisplay(server.name().c_str());
    ASSERT_NE(user, nullptr);
    pointerTo(user, topX + hoverX, topY + hoverY);
    EXPECT_TRUE(run.waitForPicture(window, steps[0].rgba, steps[0].w, steps[0].h, &differing))
        << differing << " channels differ with the scale hovered\n"
        << run.err();
    click(user, topX + endX, topY + endY);
    EXPECT_TRUE(run.waitForPicture(window, steps[1].rgba, steps[1].w, steps[1].h, &differing))
        << differing << " channels differ with the top end's box open\n"
        << run.err();
    for (const KeySym key : {KeySym(XK_minus), KeySym(XK_1), KeySym(XK_0), KeySym(XK_Return)})
        ASSERT_NO_FATAL_FAILURE(typeKey(user, key));
    EXPECT_TRUE(run.waitForPicture(window, steps[2].rgba, steps[2].w, steps[2].h, &differing))
        << differing << " channels differ once -10 was typed\n"
        << run.err();
    moveAway(user);
    XCloseDisplay(user);
    run.closeAndExpectStatusZero(window);
    expectNoErrorLines(layout.err + scripted.err + run.err());
}

// A drag of the grip in the window's bottom-right corner, 210 units right and 70 down, as a user
// makes it on the real window: the editor asks its host for the new size, the harness's window
// takes it (and names it), and the window then shows, pixel for pixel, what the headless run draws
// at that size. The grip stays inside the window, at its new corner.
// The screen is large enough for the grown window wherever the harness placed it: a window read
// back must lie wholly on the screen.
TEST(HostEditorXvfb, AGripDragResizesTheHarnessWindowAndTheEditorTogether) {
    kel::test::CXvfbServer server("2048x1536x24");
    ASSERT_FALSE(server.name().empty()) << "Xvfb did not start (is the xvfb package installed?)";
    kel::test::CTempFolder dir("host-product-grip-x");
    ASSERT_NO_FATAL_FAILURE(expectXTest(server));

    const auto layout = headless(dir, {"--dump", "--png", dir.file("before.png")});
    ASSERT_EQ(layout.status, 0) << layout.err;
    double grip[4];
    ASSERT_TRUE(viewRect(layout.err, "ui.main-window.window-resize-area.window-resize-handle-ctl", grip));
    const auto resized = headless(dir, {"--size", "1000x700", "--dump", "--png", dir.file("resized.png")});
    ASSERT_EQ(resized.status, 0) << resized.err;
    const CPicture before = readPicture(dir.file("before.png"));
    const CPicture after = readPicture(dir.file("resized.png"));
    ASSERT_EQ(before.w, 790);
    ASSERT_EQ(before.h, 630);
    ASSERT_EQ(after.w, 1000);
    ASSERT_EQ(after.h, 700);
    // The grip sits in the bottom-right corner at both sizes.
    double gripAfter[4];
    ASSERT_TRUE(
        viewRect(resized.err, "ui.main-window.window-resize-area.window-resize-handle-ctl", gripAfter));
    EXPECT_EQ(gripAfter[0] + gripAfter[2] - (grip[0] + grip[2]), 210.0);
    EXPECT_EQ(gripAfter[1] + gripAfter[3] - (grip[1] + grip[3]), 70.0);

    CEditorRun run(server, dir, {"--scale", "1"});
    Window top = 0;
    int topX = -1, topY = -1;
    ASSERT_NO_FATAL_FAILURE(
        run.waitUntilShown(before.rgba, before.w, before.h, "before the drag", &top, &topX, &topY));
    int differing = -1;

    Display* user = XOpenDisplay(server.name().c_str());
    ASSERT_NE(user, nullptr);
    const int gx = topX + int(grip[0] + grip[2] / 2), gy = topY + int(grip[1] + grip[3] / 2);
    pointerTo(user, gx, gy);
    XTestFakeButtonEvent(user, 1, True, CurrentTime);
    XFlush(user);
    // In steps, as a hand moves: each lands in the window's next resize tick or a later one.
    for (int step = 1; step <= 7; ++step) {
        pointerTo(user, gx + 30 * step, gy + 10 * step);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    XTestFakeButtonEvent(user, 1, False, CurrentTime);
    XFlush(user);
    EXPECT_TRUE(run.waitFor([&] { return run.out().find("view size 1000x700\n") != std::string::npos; }))
        << run.out() << "\n"
        << run.err();
    moveAway(user);
    XCloseDisplay(user);
    // The harness's window itself has the new size: no child of it is clipped.
    Window window = 0;
    EXPECT_TRUE(run.waitFor([&] {
        return (window = findRootChild(run.x(), after.w, after.h, false)) == top;
    })) << run.out()
        << "\n"
        << run.err();
    EXPECT_TRUE(run.waitForPicture(top, after.rgba, after.w, after.h, &differing))
        << differing << " channels differ from the headless picture at 1000 x 700\n"
        << run.err();
    run.closeAndExpectStatusZero(top);
    expectNoErrorLines(layout.err + run.err());
}

#endif

#else

TEST(HostEditorXvfb, SkippedWithoutX11) {
    GTEST_SKIP() << "the build has no X11 libraries: the editor on a real X server is not checked";
}

#endif

} // namespace

} // namespace hosteditorxvfbtest
