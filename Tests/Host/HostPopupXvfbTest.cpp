// The title bar's Tools list on a real X server (an Xvfb the test starts), clicked as a user clicks
// through XTest: a click on the Presets button while the list is open closes it and opens the
// preset list in its place, and a click on the status line closes that one, as the headless runs
// do. A click outside a list and a click on its button that reach the editor together (a quick
// hand, a busy editor) close it and open it again, as the same steps do headless. A band's
// filter-type list opens at the pointer, or above it near the screen's bottom, wherever the host
// has put its window.
#include "EditorXvfbRun.h"
#include "Platform/WindowManagerProcess.h"
#include "Platform/XvfbServer.h"
#include "Support/TempFolder.h"
#include "Support/ToolProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <set>
#include <string>
#include <thread>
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

// A click in the middle of a view's rectangle, the window's top-left corner at (topX, topY).
void clickIn(Display* user, int topX, int topY, const double rect[4]) {
    click(user, topX + int(rect[0] + rect[2] / 2), topY + int(rect[1] + rect[3] / 2));
}

// The open list of that size (an override-redirect window), or 0.
Window openList(Display* x, int w, int h) {
    return findRootChild(x, w, h, true);
}

// An Xvfb with XTest, a settings folder of the test's own, and the main window's layout from the
// headless run's view dump, which the clicks aim at.
class HostPopupXvfb : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(server.name().empty()) << "Xvfb did not start (is the xvfb package installed?)";
        ASSERT_NO_FATAL_FAILURE(expectXTest(server));
        env.set("XDG_CONFIG_HOME", dir.file("config"));
        const auto run = kel::test::runProgram(
            HALMIRA_HOST_PATH, {"editor", "--headless", "--scale", "1", "--frames", "20", "--dump"});
        ASSERT_EQ(run.status, 0) << run.err;
        layout = run.err;
    }

    kel::test::CXvfbServer server;
    kel::test::CTempFolder dir{"host-popup-x"};
    kel::test::CEnvironment env;
    std::string layout; // the headless run's view dump
};

TEST_F(HostPopupXvfb, AClickOutsideTheToolsListClosesItAndGoesOnToWhatItHit) {
    double tools[4], presets[4], status[4];
    ASSERT_TRUE(viewRect(layout, "ui.main-window.title-bar.tools", tools));
    ASSERT_TRUE(viewRect(layout, "ui.main-window.title-bar.presets", presets));
    ASSERT_TRUE(viewRect(layout, "ui.main-window.status-overlay.status-line", status));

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
}

// With the title bar's Presets list (then its Tools list) open, a click on the status line and a
// click on the list's button sent in one go: the first click closes the list, the second opens it
// again, a new window, as the same steps give headless, where the loop goes idle between two
// lines. The server hands both clicks to the editor at once, which reads them in one go.
TEST_F(HostPopupXvfb, AClickOnAListsButtonRightAfterAClickThatClosedTheListOpensItAgain) {
    const std::string statusLine = "ui.main-window.status-overlay.status-line";
    double status[4];
    ASSERT_TRUE(viewRect(layout, statusLine, status));
    struct CList {
        const char* button;
        int w, h;
        double rect[4];
    };
    CList lists[] = {{"ui.main-window.title-bar.presets", kPresetsW, kPresetsH, {}},
                     {"ui.main-window.title-bar.tools", kToolsW, kToolsH, {}}};
    for (CList& list : lists) {
        ASSERT_TRUE(viewRect(layout, list.button, list.rect)) << list.button;
        // The same steps headless: the list is open at the end, in a window of its own.
        const std::string script = dir.file("reopen.txt"), record = dir.file("reopen-record.txt");
        const std::string button = std::string("move-to ") + list.button + " 0.5 0.5\n";
        std::ofstream(script) << button << "press left\nrelease left\nwait 0.3\nmove-to " << statusLine
                              << " 0.5 0.5\npress left\nrelease left\n"
                              << button << "press left\nrelease left\nwait 0.3\nmark after\n";
        const auto headless =
            kel::test::runProgram(HALMIRA_HOST_PATH, {"editor", "--headless", "--scale", "1", "--frames", "5",
                                                      "--script", script, "--record", record});
        ASSERT_EQ(headless.status, 0) << headless.err;
        const std::string marks = readFile(record);
        EXPECT_EQ(countOf(marks, "\nwindow "), 2) << list.button << " headless:\n" << marks;
        EXPECT_EQ(countOf(marks, std::string(list.button) + ".popup-"), 1) << list.button << " headless:\n"
                                                                           << marks;
    }

    CEditorRun run(server, dir, {"--scale", "1"});
    Window top = 0;
    int topX = -1, topY = -1;
    ASSERT_NO_FATAL_FAILURE(run.waitUntilOpen(790, 630, &top, &topX, &topY));
    Display* user = XOpenDisplay(server.name().c_str());
    ASSERT_NE(user, nullptr);
    const CGoneWindowsPassedOver goneWindows;
    for (const CList& list : lists) {
        SCOPED_TRACE(list.button);
        clickIn(user, topX, topY, list.rect);
        Window first = 0;
        ASSERT_TRUE(pollUntil([&] { return (first = openList(run.x(), list.w, list.h)) != 0; }, 5000))
            << "the list opened\n"
            << run.err();
        clickIn(user, topX, topY, status);
        clickIn(user, topX, topY, list.rect);
        Window again = 0;
        EXPECT_TRUE(pollUntil(
            [&] {
                again = openList(run.x(), list.w, list.h);
                return again != 0 && again != first;
            },
            3000))
            << "the list did not open again after the click that closed it\n"
            << run.err();
        // The status line closes it for the next list.
        clickIn(user, topX, topY, status);
        EXPECT_TRUE(pollUntil([&] { return openList(run.x(), list.w, list.h) == 0; }, 5000)) << run.err();
    }
    XCloseDisplay(user);
    run.closeAndExpectStatusZero(top);
}

// A press on a list's own edge hits none of its views: it closes the list and ends there. With a
// quick hand the press and its release reach the editor together, the release addressed to the
// list's window, which is gone by the time the editor reads it. The editor then takes the next
// press of either button as before the list opened: after a right press on the band's list's edge
// (the list opens with its top-left pixel under the pointer, so a second right press on the band
// lands there) a left click on the Presets button opens the preset list, and after a left press
// on the preset list's edge a right click on the band opens the band's list.
TEST_F(HostPopupXvfb, APressOnAListsEdgeThatClosesItLeavesTheOtherButtonWorking) {
    double presets[4];
    ASSERT_TRUE(viewRect(layout, "ui.main-window.title-bar.presets", presets));
    // A place on the curve where a double click puts a band.
    const int bandX = 427, bandY = 143;

    CEditorRun run(server, dir, {"--scale", "1"});
    Window top = 0;
    int topX = -1, topY = -1;
    ASSERT_NO_FATAL_FAILURE(run.waitUntilOpen(790, 630, &top, &topX, &topY));
    Display* user = XOpenDisplay(server.name().c_str());
    ASSERT_NE(user, nullptr);
    const CGoneWindowsPassedOver goneWindows;
    const int px = topX + bandX, py = topY + bandY;
    // The double click that puts the band there; the editor reads the clicks after it in order.
    click(user, px, py);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    click(user, px, py);
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    const auto presetList = [&] { return openList(run.x(), kPresetsW, kPresetsH); };

    struct CCase {
        const char* name;
        bool bandListFirst; // the band's list closed by a right press, else the preset list by a left one
    };
    for (const CCase& c : {CCase{"the band's list by the right button", true},
                           CCase{"the preset list by the left button", false},
                           CCase{"the band's list by the right button again", true}}) {
        SCOPED_TRACE(c.name);
        if (c.bandListFirst)
            click(user, px, py, 3);
        else
            clickIn(user, topX, topY, presets);
        Window list = 0;
        ASSERT_TRUE(pollUntil([&] { return (list = openPopup(run.x())) != 0; }, 5000)) << "no list opened\n"
                                                                                       << run.err();
        const CScreenPlace place = screenPlace(run.x(), list);
        if (c.bandListFirst) {
            ASSERT_EQ(place.x, px);
            ASSERT_EQ(place.y, py);
        }
        click(user, place.x, place.y, c.bandListFirst ? 3 : 1);
        ASSERT_TRUE(pollUntil([&] { return openPopup(run.x()) == 0; }, 5000))
            << "the press on the list's edge did not close it\n"
            << run.err();
        // The other button.
        if (c.bandListFirst) {
            clickIn(user, topX, topY, presets);
            EXPECT_TRUE(pollUntil([&] { return presetList() != 0; }, 5000))
                << "the left click on the Presets button opened nothing\n"
                << run.err();
        } else {
            click(user, px, py, 3);
            EXPECT_TRUE(pollUntil([&] { return openPopup(run.x()) != 0 && presetList() == 0; }, 5000))
                << "the right click on the band opened nothing\n"
                << run.err();
        }
        // A click between the panels closes what opened.
        click(user, topX + 395, topY + 622);
        ASSERT_TRUE(pollUntil([&] { return openPopup(run.x()) == 0; }, 5000)) << run.err();
    }
    XCloseDisplay(user);
    run.closeAndExpectStatusZero(top);
}

// Another application on the same server: a plain window of a second client, away from the
// editor, that takes the X focus when it is clicked, as an application does (itself without a
// window manager, through the manager's click-to-focus under one).
class COtherApplication {
public:
    COtherApplication(const std::string& display, int x, int y) {
        m_x = XOpenDisplay(display.c_str());
        if (!m_x) return;
        m_window = XCreateSimpleWindow(m_x, DefaultRootWindow(m_x), x, y, 200, 150, 0, 0, 0xFFFFFF);
        XStoreName(m_x, m_window, "Other application");
        // Where it was left last time, as an application asks: a window manager puts it there too.
        XSizeHints* hints = XAllocSizeHints();
        if (hints) {
            hints->flags = USPosition | PPosition;
            hints->x = x;
            hints->y = y;
            XSetWMNormalHints(m_x, m_window, hints);
            XFree(hints);
        }
        XSelectInput(m_x, m_window, ButtonPressMask);
        XMapWindow(m_x, m_window);
        XSync(m_x, False);
    }
    ~COtherApplication() {
        if (m_x) XCloseDisplay(m_x);
    }
    bool ok() const { return m_x != nullptr; }
    // Its window's place on the screen once it is shown (a window manager places it first).
    bool shown(CScreenPlace& place) {
        return pollUntil(
            [&] {
                XWindowAttributes a{};
                if (!XGetWindowAttributes(m_x, m_window, &a) || a.map_state != IsViewable) return false;
                place = screenPlace(m_x, m_window);
                return true;
            },
            5000);
    }
    // The user's click on its window reached it; without a window manager it takes the focus
    // itself then. True once it holds the focus.
    bool clickedAndFocused(bool setsFocusItself) {
        return pollUntil(
            [&] {
                while (XPending(m_x)) {
                    XEvent ev;
                    XNextEvent(m_x, &ev);
                    if (ev.type == ButtonPress && setsFocusItself)
                        XSetInputFocus(m_x, m_window, RevertToParent, ev.xbutton.time);
                }
                XSync(m_x, False);
                Window focus = 0;
                int revert = 0;
                XGetInputFocus(m_x, &focus, &revert);
                return focus == m_window;
            },
            5000);
    }

private:
    Display* m_x = nullptr;
    Window m_window = 0;
};

// Whether the keyboard focus is on window or a window inside it.
bool focusWithin(Display* x, Window window) {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(x, &focus, &revert);
    for (int depth = 0; depth < 16 && focus != None && focus != PointerRoot; ++depth) {
        if (focus == window) return true;
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(x, focus, &root, &parent, &children, &count)) return false;
        if (children) XFree(children);
        if (parent == root) return false;
        focus = parent;
    }
    return false;
}

// An open list closes when the user clicks another application: the Presets list and the band's
// list, without a window manager (the other application takes the focus itself) and under one
// (its click-to-focus gives it the focus). The editor is used first, so that the focus is where a
// user's work leaves it, and stays usable after: the click after each list's close reaches the
// editor's buttons, not the list.
void checkListsCloseWhenAnotherApplicationIsClicked(const kel::test::CXvfbServer& server,
                                                    const kel::test::CTempFolder& dir,
                                                    const std::string& layout, bool windowManager) {
    double presets[4];
    ASSERT_TRUE(viewRect(layout, "ui.main-window.title-bar.presets", presets));
    const int bandX = 427, bandY = 143;

    COtherApplication other(server.name(), 1000, 800);
    ASSERT_TRUE(other.ok());
    CScreenPlace otherPlace;
    ASSERT_TRUE(other.shown(otherPlace));
    CEditorRun run(server, dir, {"--scale", "1"});
    Window top = 0;
    int topX = -1, topY = -1;
    ASSERT_NO_FATAL_FAILURE(run.waitUntilOpen(790, 630, &top, &topX, &topY));
    Display* user = XOpenDisplay(server.name().c_str());
    ASSERT_NE(user, nullptr);
    const CGoneWindowsPassedOver goneWindows;
    // A window manager's own popups are not the editor's.
    const std::set<Window> others = mappedPopups(run.x());
    const auto listOpen = [&] { return openPopup(run.x(), others); };
    const int px = topX + bandX, py = topY + bandY;
    click(user, px, py);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    click(user, px, py);
    std::this_thread::sleep_for(std::chrono::milliseconds(600));

    bool first = true;
    for (const bool band : {false, true, false}) {
        SCOPED_TRACE(band ? "the band's list" : "the Presets list");
        // The first list opens with the focus where the run left it (following the pointer
        // without a window manager); then the user comes back from the other application,
        // whose click took the focus, and the host takes it back as an application does on a
        // click (under a window manager, the manager gives it).
        if (!first && !windowManager) {
            XSetInputFocus(user, top, RevertToPointerRoot, CurrentTime);
            XSync(user, False);
        }
        first = false;
        if (band)
            click(user, px, py, 3);
        else
            clickIn(user, topX, topY, presets);
        Window list = 0;
        ASSERT_TRUE(pollUntil([&] { return (list = listOpen()) != 0; }, 5000)) << "no list opened\n"
                                                                               << run.err();
        moveAway(user);
        // Under a window manager the click on the editor gave the host's window the focus: the
        // user moves on once it has (a busy machine may take a while), as a user sees the window
        // take it before clicking elsewhere.
        if (windowManager) {
            EXPECT_TRUE(pollUntil([&] { return focusWithin(user, top); }, 5000))
                << "the host's window took no focus";
        }
        // The list stays while the editor keeps the focus.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ASSERT_EQ(listOpen(), list) << "the list closed by itself";
        click(user, otherPlace.x + otherPlace.w / 2, otherPlace.y + otherPlace.h / 2);
        ASSERT_TRUE(other.clickedAndFocused(!windowManager)) << "the other application did not get the focus";
        EXPECT_TRUE(pollUntil([&] { return listOpen() == 0; }, 3000))
            << "the list stayed open over the other application\n"
            << run.err();
        if (listOpen()) click(user, topX + 395, topY + 622);
        ASSERT_TRUE(pollUntil([&] { return listOpen() == 0; }, 3000));
    }
    // The editor's buttons still open their lists.
    clickIn(user, topX, topY, presets);
    EXPECT_TRUE(pollUntil([&] { return openList(run.x(), kPresetsW, kPresetsH) != 0; }, 5000)) << run.err();
    click(user, topX + 395, topY + 622);
    EXPECT_TRUE(pollUntil([&] { return listOpen() == 0; }, 5000)) << run.err();
    XCloseDisplay(user);
    run.closeAndExpectStatusZero(top);
}

TEST_F(HostPopupXvfb, AListClosesWhenAnotherApplicationIsClicked) {
    checkListsCloseWhenAnotherApplicationIsClicked(server, dir, layout, false);
}

TEST_F(HostPopupXvfb, AListClosesWhenAnotherApplicationIsClickedUnderAWindowManager) {
    kel::test::CWindowManagerProcess wm(server.name());
    ASSERT_TRUE(wm.running()) << "openbox did not start (is the openbox package installed?)";
    checkListsCloseWhenAnotherApplicationIsClicked(server, dir, layout, true);
}

// The band's filter-type list opened with a right click on band 1 as the host's window stands at
// several places on a 1920 x 1080 screen with no window manager, whose work area is the whole
// screen: the list opens at the pointer, or above the pointer where below it would come within
// 50 points of the screen's bottom, however far the editor itself reaches below the screen.
TEST(HostBandListXvfb, TheBandsListOpensAboveThePointerNearTheScreensBottom) {
    constexpr int kScreenW = 1920, kScreenH = 1080, kMargin = 50;
    // Band 1 of a new instance, in the main window's points at scale 1.
    constexpr int kBandX = 111, kBandY = 229;
    kel::test::CXvfbServer server("1920x1080x24");
    ASSERT_FALSE(server.name().empty()) << "Xvfb did not start (is the xvfb package installed?)";
    ASSERT_NO_FATAL_FAILURE(expectXTest(server));
    kel::test::CTempFolder dir("host-band-list-x");

    CEditorRun run(server, dir, {"--scale", "1"});
    Window top = 0;
    int topX = -1, topY = -1;
    ASSERT_NO_FATAL_FAILURE(run.waitUntilOpen(790, 630, &top, &topX, &topY));
    Display* user = XOpenDisplay(server.name().c_str());
    ASSERT_NE(user, nullptr);
    // The list may go between two requests that name it: that means "no list".
    const CGoneWindowsPassedOver goneWindows;

    struct CPlace {
        int x, y;
    };
    // Away from the edges, then lower and lower: the editor's bottom past the bottom limit, past
    // the screen's bottom, and with band 1 just above the screen's bottom.
    for (const CPlace window : {CPlace{100, 100}, CPlace{0, 450}, CPlace{600, 600}, CPlace{200, 800}}) {
        SCOPED_TRACE("the window at " + std::to_string(window.x) + "," + std::to_string(window.y));
        // A move closes the list the case before opened, on its position timer's next tick.
        XMoveWindow(user, top, window.x, window.y);
        XSync(user, False);
        ASSERT_TRUE(pollUntil(
            [&] {
                const CScreenPlace p = screenPlace(run.x(), top);
                return p.x == window.x && p.y == window.y && openPopup(run.x()) == 0;
            },
            5000))
            << "the window moved and no list is open\n"
            << run.err();
        const int px = window.x + kBandX, py = window.y + kBandY;
        ASSERT_LT(py, kScreenH) << "band 1 lies on the screen";
        click(user, px, py, 3);
        Window list = 0;
        ASSERT_TRUE(pollUntil([&] { return (list = openPopup(run.x())) != 0; }, 5000)) << "no list opened\n"
                                                                                       << run.err();
        moveAway(user);
        const CScreenPlace place = screenPlace(run.x(), list);
        ASSERT_GT(place.h, 0);
        // At the pointer; above it when below it would pass the bottom limit and above it keeps
        // the margin from the screen's top.
        const int bottomLimit = kScreenH - kMargin;
        const bool above = py + place.h > bottomLimit && py - place.h >= kMargin;
        EXPECT_EQ(place.x, px);
        EXPECT_EQ(place.y, above ? py - place.h : py);
        EXPECT_LE(place.x + place.w, kScreenW);
        // Every row of the list is on the screen.
        EXPECT_LE(place.y + place.h, kScreenH);
    }
    XMoveWindow(user, top, 100, 100);
    XSync(user, False);
    EXPECT_TRUE(pollUntil([&] { return openPopup(run.x()) == 0; }, 5000)) << run.err();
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
