// Where the editor's windows stand on a real X server (an Xvfb the test starts), with no window
// manager and under one (openbox), the host's window (the harness's) at several places, driven
// through XTest as a user drives them: tool windows open from their buttons where the editor puts
// them, and reopen where the user left them (dragged by their title row, moved by the desktop,
// closed by their "x" or by the window manager), again and again; the resize grip and a change of
// the window scale leave the host's window where it stands. The host's window has a title bar, as
// a host's has; the tool windows draw their own.
#include "EditorXvfbRun.h"
#include "Platform/WindowManagerProcess.h"
#include "Platform/XvfbServer.h"
#include "Support/EditorRecord.h"
#include "Support/KelTestSupport.h"
#include "Support/TempFolder.h"
#include "Support/ToolProcess.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#if defined(HALMIRA_TEST_X11) && defined(HALMIRA_TEST_XTEST)
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#endif

namespace hostwindowplacexvfbtest {

namespace {

#if defined(HALMIRA_TEST_X11) && defined(HALMIRA_TEST_XTEST)

using namespace editorxvfbrun;

// The harness's window: where it opens, and its size at scale 1.
constexpr int kHostX = 100, kHostY = 100, kHostW = 790, kHostH = 630;
// The screen: room for the editor at 175 %.
constexpr const char* kScreen = "1920x1080x24";
constexpr int kScreenW = 1920, kScreenH = 1080;
// How long a window may take to appear, move or go.
constexpr int kWaitMs = 10000;

const std::string kMain = "ui.main-window";

// A tool window, opened as a user opens it: its button in the main window, or a row of the list
// that button opens. From the headless run: its place relative to the host's window when first
// opened, its size, its title row and its "x" (rectangles in its own pixels).
struct CTool {
    const char* id;
    const char* button;
    const char* listRow; // the row's view in the list the button opens, or null
    CScreenPlace opened;
    double title[4] = {}, close[4] = {};
};

// The centre of a rectangle (x, y, width, height) of a window whose top-left corner is at p.
int centreX(const CScreenPlace& p, const double r[4]) {
    return p.x + int(r[0] + r[2] / 2);
}
int centreY(const CScreenPlace& p, const double r[4]) {
    return p.y + int(r[1] + r[3] / 2);
}

// The values of a window's property of 32-bit items, at most `most` of them; none when it has
// no such property.
std::vector<long> longsOf(Display* x, Window w, const char* name, long most) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<long> values;
    if (XGetWindowProperty(x, w, XInternAtom(x, name, False), 0, most, False, AnyPropertyType, &type, &format,
                           &count, &after, &data) == Success &&
        data && format == 32) {
        const long* v = reinterpret_cast<const long*>(data);
        values.assign(v, v + count);
    }
    if (data) XFree(data);
    return values;
}

// The window's own decorations as it asks for them: -1 without _MOTIF_WM_HINTS or without
// decorations in them, else the decorations asked.
long motifDecorations(Display* x, Window w) {
    const std::vector<long> hints = longsOf(x, w, "_MOTIF_WM_HINTS", 5);
    return hints.size() >= 3 && (hints[0] & 2) ? hints[2] : -1;
}

// One side of the frame the window manager put around the window (_NET_FRAME_EXTENTS: 0 left,
// 1 right, 2 top, 3 bottom), -1 when it says none.
long frameExtent(Display* x, Window w, int side) {
    const std::vector<long> extents = longsOf(x, w, "_NET_FRAME_EXTENTS", 4);
    return extents.size() == 4 ? extents[size_t(side)] : -1;
}

// Every viewable window and its size on the screen, for a message that says what is there
// instead of the window looked for.
std::string viewableWindows(Display* x) {
    std::ostringstream out;
    findViewableWindow(x, [&](Window w, const XWindowAttributes& a) {
        out << "  window " << w << " at " << screenPlace(x, w) << (a.override_redirect ? " (popup)" : "")
            << "\n";
        return false;
    });
    return out.str();
}

// The editor on the test's server, no window manager or openbox, with a settings folder of its
// own.
struct CDesk {
    const char* name;
    bool windowManager;
};
constexpr CDesk kDesks[] = {{"no window manager", false}, {"openbox", true}};

class HostWindowPlaceXvfb : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(server.name().empty()) << "Xvfb did not start (is the xvfb package installed?)";
        ASSERT_NO_FATAL_FAILURE(expectXTest(server));
        // The headless run gives the layouts and where each tool window opens; its own settings.
        env.set("XDG_CONFIG_HOME", dir.file("layout-config"));
        std::string script = "dump\nmove-to " + kMain +
                             ".title-bar.tools 0.5 0.5\npress left\nrelease left\nwait 0.3\nwindow 1\ndump\n"
                             "window 0\nmove-to " +
                             kMain +
                             ".status-overlay.status-line 0.5 0.5\npress left\nrelease left\nwait 0.3\n";
        for (const CTool& tool : tools)
            script += std::string("open ") + tool.id + "\nwait 0.3\nmark " + tool.id +
                      "\nwindow 1\ndump\nmove-to .close-button 0.5 0.5\npress left\nrelease left\nwait "
                      "0.3\nwindow 0\n";
        script +=
            "open global-settings\nwait 0.3\nwindow 1\ndump\nmove-to .settings.ui-scale.value.button 0.5 "
            "0.5\npress left\nrelease left\nwait 0.3\nmark scale-list\nwindow 2\ndump\n";
        const std::string scriptPath = dir.file("layout.txt"), record = dir.file("layout-record.txt");
        std::ofstream(scriptPath) << script;
        const auto run =
            kel::test::runProgram(HALMIRA_HOST_PATH, {"editor", "--headless", "--scale", "1", "--frames", "5",
                                                      "--script", scriptPath, "--record", record});
        ASSERT_EQ(run.status, 0) << run.err;
        layout = run.err;
        auto marks = kel::test::readEditorRecord(record);
        for (CTool& tool : tools) {
            SCOPED_TRACE(tool.id);
            const kel::test::CEditorWindow* found = nullptr;
            for (const kel::test::CEditorWindow& w : marks[tool.id].windows)
                if (w.index == 1) found = &w;
            ASSERT_NE(found, nullptr);
            tool.opened = {int(found->x) - kHostX, int(found->y) - kHostY, int(found->width),
                           int(found->height)};
            const std::string root = found->name.substr(0, found->name.rfind(".window-renderer"));
            ASSERT_TRUE(viewRect(layout, root + ".title", tool.title));
            ASSERT_TRUE(viewRect(layout, root + ".close-button", tool.close));
            ASSERT_TRUE(viewRect(layout, tool.button, buttons[&tool - tools]));
            if (tool.listRow) {
                ASSERT_TRUE(viewRect(layout, tool.listRow, rows[&tool - tools]));
            }
        }
        ASSERT_TRUE(viewRect(layout, kMain + ".window-resize-area.window-resize-handle-ctl", grip));
        const kel::test::CEditorWindow* list = nullptr;
        for (const kel::test::CEditorWindow& w : marks["scale-list"].windows)
            if (w.index == 2) list = &w;
        ASSERT_NE(list, nullptr);
        const std::string settings = list->name.substr(0, list->name.find(".settings."));
        ASSERT_TRUE(viewRect(layout, settings + ".settings.ui-scale.value.button", scaleButton));
        scaleList = {0, 0, int(list->width), int(list->height)};
        ASSERT_TRUE(viewRect(layout, list->name.substr(0, list->name.rfind(".window-renderer")) + ".list",
                             scaleListView));
    }

    // The harness's window (the host's): framed or not, of its size.
    Window host(CEditorRun& run, int w = kHostW, int h = kHostH) { return findFramedWindow(run.x(), w, h); }

    // One run of the editor on a desk, with settings of its own; the editor goes before the
    // window manager, and both before the settings.
    struct CDeskRun {
        CDeskRun(const std::string& what, const CDesk& desk)
            : dir("host-window-place-" + what + (desk.windowManager ? "-wm" : "-bare")) {}
        kel::test::CTempFolder dir;
        std::unique_ptr<kel::test::CWindowManagerProcess> wm;
        std::optional<CEditorRun> run;
        Window top = 0; // the host's window
    };

    // Starts the desk's window manager, when it has one, and the editor at scale 1, and waits
    // until the host's window is shown and the editor in it has rendered. A fatal failure, naming
    // the windows on the screen, when one of them does not come.
    void startOnDesk(const CDesk& desk, CDeskRun& d) {
        if (desk.windowManager) {
            d.wm = std::make_unique<kel::test::CWindowManagerProcess>(server.name());
            ASSERT_TRUE(d.wm->running()) << "openbox did not start (is the openbox package installed?)";
        }
        CEditorRun& run = d.run.emplace(server, d.dir, std::vector<std::string>{"--scale", "1"});
        ASSERT_TRUE(run.started());
        ASSERT_TRUE(pollUntil([&] { return (d.top = host(run)) != 0; }, 60000))
            << viewableWindows(run.x()) << run.out() << run.err();
        ASSERT_TRUE(run.waitFor([&] { return countOf(run.out(), "First render time: ") >= 1; })) << run.err();
    }

    // Moves the host's window as its user (or another client) does, and waits until it stands at
    // (x, y): the window manager, when there is one, places it.
    void moveHost(CEditorRun& run, Window top, int x, int y) {
        XMoveWindow(run.x(), top, x, y);
        XSync(run.x(), False);
        const CScreenPlace was = screenPlace(run.x(), top);
        const CScreenPlace want{x, y, was.w, was.h};
        ASSERT_TRUE(pollUntil([&] { return screenPlace(run.x(), top) == want; }, kWaitMs))
            << "the host's window stands at " << screenPlace(run.x(), top) << ", not " << want;
    }

    // Opens the tool window from its button, the host's window at hostAt; the window in *window.
    void openTool(Display* user, CEditorRun& run, const CScreenPlace& hostAt, const CTool& tool,
                  Window* window) {
        const size_t i = size_t(&tool - tools);
        // A window manager's own popups are not the editor's.
        const std::set<Window> others = mappedPopups(run.x());
        click(user, centreX(hostAt, buttons[i]), centreY(hostAt, buttons[i]));
        if (tool.listRow) {
            Window list = 0;
            ASSERT_TRUE(pollUntil([&] { return (list = openPopup(run.x(), others)) != 0; }, kWaitMs))
                << "the list of " << tool.button << " opened\n"
                << run.err();
            const CScreenPlace listAt = screenPlace(run.x(), list);
            click(user, centreX(listAt, rows[i]), centreY(listAt, rows[i]));
        }
        ASSERT_TRUE(pollUntil(
            [&] { return (*window = findFramedWindow(run.x(), tool.opened.w, tool.opened.h)) != 0; },
            kWaitMs))
            << tool.id << " opened\n"
            << run.err();
        moveAway(user);
    }

    // Waits until the window stands at want; false, saying where it stands, when it does not.
    ::testing::AssertionResult standsAt(CEditorRun& run, Window window, const CScreenPlace& want) {
        if (pollUntil([&] { return screenPlace(run.x(), window) == want; }, kWaitMs))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "it stands at " << screenPlace(run.x(), window) << ", not at " << want;
    }

    // Waits until the editor's view fills the host's window at (width, height): the host sizes its
    // window when asked, the editor its own view with its next frame.
    ::testing::AssertionResult filledBy(CEditorRun& run, Window top, int width, int height) {
        const auto viewSize = [&] {
            Window root = 0, parent = 0, *children = nullptr;
            unsigned count = 0;
            std::pair<int, int> size{0, 0};
            if (!XQueryTree(run.x(), top, &root, &parent, &children, &count)) return size;
            XWindowAttributes a{};
            if (count == 1 && XGetWindowAttributes(run.x(), children[0], &a)) size = {a.width, a.height};
            if (children) XFree(children);
            return size;
        };
        const std::pair<int, int> want{width, height};
        if (pollUntil([&] { return viewSize() == want; }, kWaitMs)) return ::testing::AssertionSuccess();
        const std::pair<int, int> has = viewSize();
        return ::testing::AssertionFailure() << "the editor's view is " << has.first << "x" << has.second;
    }

    // Waits until the tool window is gone.
    ::testing::AssertionResult closed(CEditorRun& run, const CTool& tool) {
        if (pollUntil([&] { return findFramedWindow(run.x(), tool.opened.w, tool.opened.h) == 0; }, kWaitMs))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << tool.id << " is still open";
    }

    kel::test::CXvfbServer server{kScreen};
    kel::test::CTempFolder dir{"host-window-place-x"};
    kel::test::CEnvironment env;
    // A window (the editor's, the window manager's) may go between two requests of the test that
    // name it.
    const CGoneWindowsPassedOver goneWindows;
    std::string layout; // the headless run's view dumps
    CTool tools[3] = {{"global-settings", "ui.main-window.title-bar.settings", nullptr, {}},
                      {"preset-manager", "ui.main-window.title-bar.manage", nullptr, {}},
                      {"eqareas-editor",
                       "ui.main-window.title-bar.tools",
                       "ui.main-window.title-bar.tools.popup-1.eqareas-editor",
                       {}}};
    double buttons[3][4] = {}, rows[3][4] = {};
    double grip[4] = {};
    double scaleButton[4] = {}, scaleListView[4] = {};
    CScreenPlace scaleList;
};

// Each tool window opens where the editor puts it beside the host's window, wherever that stands;
// dragged by its title row, closed by its "x" and opened again, it is where it was left; moved by
// the desktop, closed by the window manager's close and opened again, likewise; and opened and
// closed again and again it stays there. The host's window asks for a title bar, the tool windows
// for none.
TEST_F(HostWindowPlaceXvfb, ToolWindowsOpenWhereTheEditorPutsThemAndReopenWhereTheyWereLeft) {
    CScreenPlace firstOpened[3];
    for (size_t i = 0; i < 3; ++i) firstOpened[i] = tools[i].opened;
    for (const CDesk& desk : kDesks) {
        SCOPED_TRACE(desk.name);
        // A settings folder of its own: nothing stored yet.
        for (size_t i = 0; i < 3; ++i) tools[i].opened = firstOpened[i];
        CDeskRun d("tools", desk);
        ASSERT_NO_FATAL_FAILURE(startOnDesk(desk, d));
        CEditorRun& run = *d.run;
        const Window top = d.top;
        EXPECT_TRUE(standsAt(run, top, {kHostX, kHostY, kHostW, kHostH})) << "the host's window opened";
        EXPECT_NE(motifDecorations(run.x(), top), 0) << "the host's window asks for no title bar";
        if (desk.windowManager) {
            EXPECT_GT(frameExtent(run.x(), top, 2), 0) << "the host's window has no title bar";
        }

        Display* user = XOpenDisplay(server.name().c_str());
        ASSERT_NE(user, nullptr);
        const CGoneWindowsPassedOver goneWindows;
        for (const CScreenPlace hostAt :
             {CScreenPlace{kHostX, kHostY, kHostW, kHostH}, CScreenPlace{340, 230, kHostW, kHostH}}) {
            SCOPED_TRACE("host's window at " + std::to_string(hostAt.x) + "," + std::to_string(hostAt.y));
            ASSERT_NO_FATAL_FAILURE(moveHost(run, top, hostAt.x, hostAt.y));
            // Settings and the preset manager, each from its own button, and EQ Areas from the
            // Tools list.
            for (CTool& tool : {std::ref(tools[0]), std::ref(tools[1]), std::ref(tools[2])}) {
                SCOPED_TRACE(tool.id);
                // Where it opens: beside the host's window as the editor puts it, or where it was
                // left last, which follows the host's window.
                CScreenPlace want{hostAt.x + tool.opened.x, hostAt.y + tool.opened.y, tool.opened.w,
                                  tool.opened.h};
                Window window = 0;
                ASSERT_NO_FATAL_FAILURE(openTool(user, run, hostAt, tool, &window));
                EXPECT_TRUE(standsAt(run, window, want)) << "opened from its button";
                EXPECT_EQ(motifDecorations(run.x(), window), 0) << "the tool window asks for a title bar";

                // Dragged by its title row, closed by its "x", opened again.
                drag(user, want.x + int(tool.title[0] + tool.title[2] * 0.9), centreY(want, tool.title), 120,
                     90, 3);
                want.x += 120;
                want.y += 90;
                EXPECT_TRUE(standsAt(run, window, want)) << "dragged by its title row";
                click(user, centreX(want, tool.close), centreY(want, tool.close));
                ASSERT_TRUE(closed(run, tool)) << "by its x";
                ASSERT_NO_FATAL_FAILURE(openTool(user, run, hostAt, tool, &window));
                EXPECT_TRUE(standsAt(run, window, want)) << "reopened after the drag";

                // Moved by the desktop, closed by the window manager's close, opened again.
                want.x -= 70;
                want.y += 40;
                XMoveWindow(run.x(), window, want.x, want.y);
                XSync(run.x(), False);
                EXPECT_TRUE(standsAt(run, window, want)) << "moved by the desktop";
                askToClose(run.x(), window);
                ASSERT_TRUE(closed(run, tool)) << "by the window manager's close";
                for (int again = 0; again < 3; ++again) {
                    SCOPED_TRACE("reopening " + std::to_string(again + 1));
                    ASSERT_NO_FATAL_FAILURE(openTool(user, run, hostAt, tool, &window));
                    EXPECT_TRUE(standsAt(run, window, want)) << "reopened where it was left";
                    if (again % 2)
                        askToClose(run.x(), window);
                    else
                        click(user, centreX(want, tool.close), centreY(want, tool.close));
                    ASSERT_TRUE(closed(run, tool));
                }
                // Left where it was left: the next place of the host's window starts there.
                tool.opened.x = want.x - hostAt.x;
                tool.opened.y = want.y - hostAt.y;
            }
        }
        XCloseDisplay(user);
        run.closeAndExpectStatusZero(top);
    }
}

// The grip dragged by +100, +75 and back grows and shrinks the host's window by as much where it
// stands, wherever that is.
TEST_F(HostWindowPlaceXvfb, TheResizeGripResizesTheHostsWindowWhereItStands) {
    for (const CDesk& desk : kDesks) {
        SCOPED_TRACE(desk.name);
        CDeskRun d("grip", desk);
        ASSERT_NO_FATAL_FAILURE(startOnDesk(desk, d));
        CEditorRun& run = *d.run;
        const Window top = d.top;
        Display* user = XOpenDisplay(server.name().c_str());
        ASSERT_NE(user, nullptr);
        struct CStep {
            int x, y, dx, dy;
        };
        int w = kHostW, h = kHostH;
        for (const CStep step : {CStep{kHostX, kHostY, 100, 75}, CStep{260, 170, -100, -75}}) {
            SCOPED_TRACE("host's window at " + std::to_string(step.x) + "," + std::to_string(step.y));
            ASSERT_NO_FATAL_FAILURE(moveHost(run, top, step.x, step.y));
            const CScreenPlace at = screenPlace(run.x(), top);
            drag(user, at.x + w - int(grip[2] / 2), at.y + h - int(grip[3] / 2), step.dx, step.dy, 5);
            w += step.dx;
            h += step.dy;
            EXPECT_TRUE(standsAt(run, top, {step.x, step.y, w, h})) << "after the grip's drag\n" << run.err();
            EXPECT_TRUE(filledBy(run, top, w, h));
            moveAway(user);
        }
        XCloseDisplay(user);
        run.closeAndExpectStatusZero(top);
    }
}

// "175%" picked as the window scale in the settings window: the host's window stays where it is at
// the size the scale gives it (within the work area below it), and the settings window, grown by
// as much, stays whole on the screen, at the same place as with no window manager.
TEST_F(HostWindowPlaceXvfb, AWindowScaleChangeKeepsTheHostsWindowInPlace) {
    const CTool& settings = tools[0];
    CScreenPlace bareSettings;
    for (const CDesk& desk : kDesks) {
        SCOPED_TRACE(desk.name);
        CDeskRun d("scale", desk);
        ASSERT_NO_FATAL_FAILURE(startOnDesk(desk, d));
        CEditorRun& run = *d.run;
        const Window top = d.top;
        ASSERT_TRUE(standsAt(run, top, {kHostX, kHostY, kHostW, kHostH}));
        Display* user = XOpenDisplay(server.name().c_str());
        ASSERT_NE(user, nullptr);
        const CGoneWindowsPassedOver goneWindows;
        Window window = 0;
        ASSERT_NO_FATAL_FAILURE(openTool(user, run, {kHostX, kHostY, kHostW, kHostH}, settings, &window));
        const CScreenPlace at = screenPlace(run.x(), window);
        click(user, centreX(at, scaleButton), centreY(at, scaleButton));
        Window list = 0;
        ASSERT_TRUE(pollUntil(
            [&] { return (list = findRootChild(run.x(), scaleList.w, scaleList.h, true)) != 0; }, kWaitMs))
            << "the scale list opened\n"
            << run.err();
        // "175%", the list's last of its seven rows.
        const CScreenPlace listAt = screenPlace(run.x(), list);
        click(user, listAt.x + int(scaleListView[0] + scaleListView[2] / 2),
              listAt.y + int(scaleListView[1] + scaleListView[3] * 6.5 / 7.0));
        moveAway(user);
        // 790 x 630 units at 1.75, the height held to whole units that fit, with the window
        // manager's frame below it, in the work area below the window's top.
        const long below = desk.windowManager ? frameExtent(run.x(), top, 3) : 0;
        ASSERT_GE(below, 0) << "the window manager gives no frame extents";
        const int w = int(std::lround(kHostW * 1.75)),
                  h = std::min(int(std::lround(kHostH * 1.75)),
                               int(std::lround(std::floor((kScreenH - kHostY - below) / 1.75) * 1.75)));
        EXPECT_TRUE(standsAt(run, top, {kHostX, kHostY, w, h}))
            << "the host's window after the scale change\n"
            << run.out() << run.err();
        // The settings window at its new size, whole on the screen.
        Window grown = 0;
        ASSERT_TRUE(pollUntil(
            [&] {
                grown = findViewableWindow(run.x(), [&](Window, const XWindowAttributes& a) {
                    return !a.override_redirect && a.width == int(std::lround(settings.opened.w * 1.75));
                });
                return grown != 0;
            },
            kWaitMs))
            << "the settings window grew\n"
            << run.err();
        CScreenPlace grownAt = screenPlace(run.x(), grown);
        // Settled: the same place twice over a short span of polling.
        pollUntil(
            [&] {
                const CScreenPlace now = screenPlace(run.x(), grown);
                const bool same = now == grownAt;
                grownAt = now;
                return same && now.x >= 0 && now.y >= 0 && now.x + now.w <= kScreenW &&
                       now.y + now.h <= kScreenH;
            },
            kWaitMs);
        EXPECT_GE(grownAt.x, 0) << grownAt;
        EXPECT_GE(grownAt.y, 0) << grownAt;
        EXPECT_LE(grownAt.x + grownAt.w, kScreenW) << grownAt;
        EXPECT_LE(grownAt.y + grownAt.h, kScreenH) << grownAt;
        if (!desk.windowManager)
            bareSettings = grownAt;
        else
            EXPECT_EQ(grownAt, bareSettings)
                << "the settings window stands elsewhere than with no window manager";
        XCloseDisplay(user);
        run.closeAndExpectStatusZero(top);
    }
}

#else

TEST(HostWindowPlaceXvfb, SkippedWithoutX11) {
    GTEST_SKIP() << "built without X11 or XTest";
}

#endif

} // namespace

} // namespace hostwindowplacexvfbtest
