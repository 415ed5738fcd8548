// The product's editor in the harness's window on a real X server (an Xvfb the test starts),
// driven with XTest as a user's keyboard and mouse drive it. The harness's top-level window stands
// for the host's window, with the editor's surface as its child. Keys the editor does not take
// (no field holds the keyboard) go on to the host's window, wherever the pointer is, and a field
// that lets the keyboard go hands the X focus back to it. Popups open where their placement puts
// them on the screen, wherever the host has put its window, near the screen's bottom and right
// edges too, and close on the next tick of their position timer when the window moves.
#include "EditorXvfbRun.h"
#include "Platform/XvfbServer.h"
#include "Support/EditorViewDump.h"
#include "Support/TempFolder.h"
#include "Support/ToolProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#if defined(HALMIRA_TEST_X11) && defined(HALMIRA_TEST_XTEST)
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#endif

namespace hostkeysandpopupsxvfbtest {

namespace {

#if defined(HALMIRA_TEST_X11) && defined(HALMIRA_TEST_XTEST)

using namespace editorxvfbrun;
using CRects = std::map<std::string, std::vector<double>>;

const std::string kMain = "ui.main-window";
// The product's main window, in points at scale 1.
constexpr int kWidth = 790, kHeight = 630;

// halmira-host editor --headless --scale 1 --frames 5 with a script, on the settings of dir: its
// view rectangles (the last dump of each view wins) and the popups it opened ("popup N: ..."
// lines), the host's view standing at (100, 100).
struct CHeadless {
    CRects rects;
    std::string out, err;
    int status = -1;
};

CHeadless headless(const kel::test::CTempFolder& dir, const std::string& name, const std::string& script) {
    const std::string path = dir.file(name + ".txt");
    std::ofstream(path) << script;
    kel::test::CEnvironment env;
    env.set("XDG_CONFIG_HOME", dir.file("config"));
    const auto r = kel::test::runProgram(HALMIRA_HOST_PATH,
                                         {"editor", "--headless", "--scale", "1", "--frames", "5", "--dump",
                                          "--script", path, "--png", dir.file(name + ".png")});
    return CHeadless{kel::test::viewRects(r.err), r.out, r.err, r.status};
}

// The middle of a view's rectangle, in window points.
struct CPoint {
    int x = 0, y = 0;
};

CPoint middle(const std::vector<double>& r) {
    return CPoint{int(std::lround(r[0] + r[2] / 2)), int(std::lround(r[1] + r[3] / 2))};
}

using CKeys = std::vector<std::string>;

// With the X focus on the host's window: a key typed with the pointer outside the editor reaches
// the host (as it always did); so do keys typed over the editor while no field holds the
// keyboard. A field of the editor takes the keyboard when clicked (the X focus moves to the
// editor's window) and keeps what is typed into it from the host; when it lets the keyboard go
// (Return, Escape, a click elsewhere in the editor) the X focus is back on the host's window, and
// the next keys reach the host again, over the editor and outside it.
TEST(HostKeysAndPopupsXvfb, KeysTheEditorDoesNotTakeReachTheHostsWindowAndTheFocusComesBack) {
    kel::test::CXvfbServer server;
    ASSERT_FALSE(server.name().empty()) << "Xvfb did not start (is the xvfb package installed?)";
    ASSERT_NO_FATAL_FAILURE(expectXTest(server));
    kel::test::CTempFolder dir("host-keys-x");
    const CHeadless layout = headless(dir, "layout", "");
    ASSERT_EQ(layout.status, 0) << layout.err;
    const std::string ruler = kMain + ".level-scale.ruler", end = ruler + ".readout-max.title";
    ASSERT_TRUE(layout.rects.count(ruler) && layout.rects.count(end));
    const CPoint hover = middle(layout.rects.at(ruler)), field = middle(layout.rects.at(end));
    // A place between the panels that takes no keyboard.
    const CPoint rest{395, 622};

    CEditorRun run(server, dir, {"--scale", "1"});
    Window top = 0;
    int topX = 0, topY = 0;
    ASSERT_NO_FATAL_FAILURE(run.waitUntilOpen(kWidth, kHeight, &top, &topX, &topY));

    Display* user = XOpenDisplay(server.name().c_str());
    ASSERT_NE(user, nullptr);
    CHostKeyWatcher host(server.name(), top);
    ASSERT_TRUE(host.ok());
    XSetInputFocus(user, top, RevertToPointerRoot, CurrentTime);
    XSync(user, False);

    moveAway(user);
    typeKey(user, XK_a);
    EXPECT_EQ(host.until("a"), (CKeys{"+a", "-a"})) << "outside the editor";

    pointerTo(user, topX + rest.x, topY + rest.y);
    typeKey(user, XK_space);
    typeKey(user, XK_b);
    EXPECT_EQ(host.until("b"), (CKeys{"+space", "-space", "+b", "-b"})) << "over the editor, no field held";

    // Each way a field lets the keyboard go.
    struct CLetGo {
        const char* name;
        KeySym key; // NoSymbol: a click elsewhere in the editor
    };
    const CLetGo cases[] = {{"Return", XK_Return}, {"Escape", XK_Escape}, {"a click elsewhere", NoSymbol}};
    for (const CLetGo& c : cases) {
        SCOPED_TRACE(c.name);
        // The scale's end readouts show while the pointer is over it (coming to it from inside the
        // editor); a click on the top one opens its field, which takes the keyboard and the X
        // focus.
        pointerTo(user, topX + rest.x, topY + rest.y);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        pointerTo(user, topX + hover.x, topY + hover.y);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        click(user, topX + field.x, topY + field.y);
        ASSERT_TRUE(pollUntil([&] { return focusOf(user) != top; }, 5000))
            << "the field did not take the X focus\n"
            << run.err();
        const Window editor = focusOf(user);
        Window parent = 0, rootRet = 0, *children = nullptr;
        unsigned count = 0;
        XQueryTree(user, editor, &rootRet, &parent, &children, &count);
        if (children) XFree(children);
        EXPECT_EQ(parent, top) << "the focus is on the editor's window inside the host's";
        for (const KeySym key : {KeySym(XK_minus), KeySym(XK_1), KeySym(XK_0)})
            ASSERT_NO_FATAL_FAILURE(typeKey(user, key));
        if (c.key != NoSymbol)
            ASSERT_NO_FATAL_FAILURE(typeKey(user, c.key));
        else
            click(user, topX + rest.x, topY + rest.y);
        EXPECT_TRUE(pollUntil([&] { return focusOf(user) == top; }, 5000))
            << "the X focus stayed on " << focusOf(user) << ", not back on the host's window " << top;
        // Nothing typed into the field (nor the key or click that ended it) reached the host.
        pointerTo(user, topX + rest.x, topY + rest.y);
        typeKey(user, XK_c);
        EXPECT_EQ(host.until("c"), (CKeys{"+c", "-c"})) << "over the editor";
        moveAway(user);
        typeKey(user, XK_d);
        EXPECT_EQ(host.until("d"), (CKeys{"+d", "-d"})) << "outside the editor";
    }
    XCloseDisplay(user);
    run.closeAndExpectStatusZero(top);
}

// --- Popups --------------------------------------------------------------------------------------

// The open popup closes within 2 s (its position timer ticks at the window's frame rate).
bool closes(const CEditorRun& run) {
    return pollUntil([&] { return openPopup(run.x()) == 0; }, 2000);
}

// The screen, large enough for the window's corners: 3000 x 2000 points, with no window manager
// (the work area is the whole screen).
constexpr int kScreenW = 3000, kScreenH = 2000;
// A popup keeps this far from the work area's bottom and top.
constexpr int kMargin = 50;

// Where a list opened below its button ("bottom" alignment: its top-left corner at the button's
// bottom-left) goes: above the button instead, its bottom on the button's top, when below it would
// come within the margin of the screen's bottom or when the button sits in the lower half of its
// window; unless above it would come within the margin of the screen's top.
int listTop(int windowY, const std::vector<double>& button, int h) {
    const int below = windowY + int(button[1] + button[3]);
    const int above = windowY + int(button[1]) - h;
    const bool lowerHalf = button[1] + button[3] / 2 > kHeight / 2.0;
    if ((below + h > kScreenH - kMargin || lowerHalf) && above >= kMargin) return above;
    return below;
}

// Where the band's list, opened at the pointer (py on the screen), goes: at the pointer; when it
// would come within the margin of the screen's bottom, above the pointer, unless above it would
// come within the margin of the screen's top.
int bandListTop(int py, int h) {
    if (py + h > kScreenH - kMargin && py - h >= kMargin) return py - h;
    return py;
}

// The host's window put at several places, near the screen's bottom and right edges too: each
// popup opens at the place its opener's position on the screen gives, the window's own place
// included (the same place relative to the window as the headless run's at (100, 100), away from
// the edges), stays open while the window stays put, and closes on its position timer's next tick
// once the window moves. The band's list opens at the pointer; the title bar's Presets and Tools
// lists below their buttons, or above them near the screen's bottom; the Analyser tab's Spectrum list above
// its button, which lies in the window's lower half.
TEST(HostKeysAndPopupsXvfb, PopupsOpenAtTheirPlacesWhereverTheWindowIsAndCloseWhenItMoves) {
    // A popup may go between two requests that name it: that means "no popup".
    const CGoneWindowsPassedOver goneWindows;
    kel::test::CXvfbServer server("3000x2000x24");
    ASSERT_FALSE(server.name().empty()) << "Xvfb did not start (is the xvfb package installed?)";
    ASSERT_NO_FATAL_FAILURE(expectXTest(server));
    kel::test::CTempFolder dir("host-popups-x");

    const std::string presets = kMain + ".title-bar.presets", tools = kMain + ".title-bar.tools",
                      tab = kMain + ".tabs-panel.tabs.tab-analyser",
                      spectrum = kMain + ".tabs-panel.analyser-panel.modes.spectrum-mode";
    // The layout once the Analyser tab shows (its modes are laid out then), and each list as the
    // headless run opens it with the host's view at (100, 100).
    const CHeadless layout =
        headless(dir, "layout", "move-to " + tab + " 0.5 0.5\npress left\nrelease left\nwait 0.3\ndump\n");
    ASSERT_EQ(layout.status, 0) << layout.err;
    for (const std::string& name : {presets, tools, tab, spectrum})
        ASSERT_TRUE(layout.rects.count(name)) << name;
    const CPoint band{427, 143}, lowBand{427, 400};
    struct CList {
        const char* name;
        std::string script;
    };
    const auto clickOn = [](const std::string& view) {
        return "move-to " + view + " 0.5 0.5\npress left\nrelease left\nwait 0.3\n";
    };
    // A double click on the curve puts a band there and selects it; a right click on it opens its
    // list.
    const auto addBand = [](const CPoint& at) {
        return "move " + std::to_string(at.x) + " " + std::to_string(at.y) +
               "\npress left\nrelease left\nwait 0.05\npress left\nrelease left\nwait 0.6\n";
    };
    const std::string rightClick = "press right\nwait 0.05\nrelease right\nwait 0.3\n";
    std::map<std::string, CScreenPlace> headlessPlace;
    for (const CList& list :
         {CList{"presets", clickOn(presets)}, CList{"tools", clickOn(tools)},
          CList{"spectrum", clickOn(tab) + clickOn(spectrum)}, CList{"band", addBand(band) + rightClick},
          CList{"low-band", addBand(lowBand) + rightClick}}) {
        const CHeadless run = headless(dir, list.name, list.script);
        ASSERT_EQ(run.status, 0) << list.name << "\n" << run.err;
        CScreenPlace p;
        char window[256] = {};
        const size_t at = run.out.find("popup 1: ");
        ASSERT_NE(at, std::string::npos) << list.name << " opened no popup headless\n" << run.out;
        ASSERT_EQ(std::sscanf(run.out.c_str() + at, "popup 1: %255s at %d,%d size %dx%d", window, &p.x, &p.y,
                              &p.w, &p.h),
                  5)
            << run.out;
        headlessPlace[list.name] = p;
    }

    CEditorRun run(server, dir, {"--scale", "1"});
    ASSERT_TRUE(run.started());
    const Window top = run.waitForTopWindow(kWidth, kHeight);
    ASSERT_NE(top, Window(0)) << run.out() << "\n" << run.err();
    Display* user = XOpenDisplay(server.name().c_str());
    ASSERT_NE(user, nullptr);

    struct CCase {
        int windowX, windowY;
        const char* list;
    };
    // Away from the edges, then at the right edge, the bottom edge (the window's bottom on the
    // screen's), lower still (the window partly below the screen) and at the bottom-right corner
    // with only its title bar on the screen.
    const CCase cases[] = {{100, 100, "band"},      {300, 40, "low-band"},    {100, 250, "spectrum"},
                           {300, 40, "presets"},    {2210, 700, "presets"},   {2210, 700, "band"},
                           {600, 1370, "spectrum"}, {600, 1370, "low-band"},  {600, 1450, "band"},
                           {2210, 1900, "presets"}, {2210, 1370, "spectrum"}, {100, 100, "presets"},
                           {100, 100, "tools"},     {2210, 700, "tools"},     {2210, 1900, "tools"}};
    bool analyserShown = false;
    std::set<std::string> bandsMade;
    int lastX = 100, lastY = 100;
    Window open = 0;
    const auto moveWindow = [&](int x, int y) {
        XMoveWindow(user, top, x, y);
        XSync(user, False);
        if (open) {
            EXPECT_TRUE(closes(run)) << "the popup stayed open when its window moved\n" << run.err();
        }
        open = 0;
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(std::string(c.list) + " with the window at " + std::to_string(c.windowX) + "," +
                     std::to_string(c.windowY));
        // The window moves: the popup open from the previous case closes on its timer's next tick.
        // A case at the same place moves the window away and back.
        if (c.windowX == lastX && c.windowY == lastY) moveWindow(c.windowX - 60, c.windowY + 30);
        moveWindow(c.windowX, c.windowY);
        lastX = c.windowX;
        lastY = c.windowY;
        const std::string name = c.list;
        // The pointer comes into the window first, to a place between the panels, as a hand
        // reaches for a button.
        pointerTo(user, c.windowX + 395, c.windowY + 622);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        int px = 0, py = 0; // where the pointer opens the band's list
        if (name == "presets" || name == "tools") {
            const CPoint m = middle(layout.rects.at(name == "presets" ? presets : tools));
            click(user, c.windowX + m.x, c.windowY + m.y);
        } else if (name == "spectrum") {
            if (!analyserShown) {
                const CPoint t = middle(layout.rects.at(tab));
                click(user, c.windowX + t.x, c.windowY + t.y);
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                analyserShown = true;
            }
            const CPoint m = middle(layout.rects.at(spectrum));
            click(user, c.windowX + m.x, c.windowY + m.y);
        } else {
            const CPoint at = name == "band" ? band : lowBand;
            if (!bandsMade.count(name)) {
                // A double click on the curve puts a band there, as headless.
                click(user, c.windowX + at.x, c.windowY + at.y);
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                click(user, c.windowX + at.x, c.windowY + at.y);
                std::this_thread::sleep_for(std::chrono::milliseconds(600));
                bandsMade.insert(name);
            }
            px = c.windowX + at.x;
            py = c.windowY + at.y;
            click(user, px, py, 3);
        }
        ASSERT_TRUE(pollUntil([&] { return (open = openPopup(run.x())) != 0; }, 5000)) << "no popup opened\n"
                                                                                       << run.err();
        moveAway(user);
        const CScreenPlace& reference = headlessPlace[name];
        const CScreenPlace place = screenPlace(run.x(), open);
        ASSERT_EQ(place.w, reference.w);
        ASSERT_EQ(place.h, reference.h);
        int wantX = 0, wantY = 0;
        if (name == "band" || name == "low-band") {
            wantX = px;
            wantY = bandListTop(py, place.h);
        } else {
            const std::vector<double>& button = layout.rects.at(name == "presets" ? presets
                                                                : name == "tools" ? tools
                                                                                  : spectrum);
            wantX = c.windowX + int(button[0]);
            wantY = listTop(c.windowY, button, place.h);
        }
        EXPECT_EQ(place.x, wantX);
        EXPECT_EQ(place.y, wantY);
        // Away from the edges the list stands where the headless run puts it, relative to the
        // window. The low band's list is the exception: on the headless screen, 900 points tall,
        // it has no room below the pointer and opens above it.
        if (c.windowX + kWidth < kScreenW && c.windowY + kHeight < kScreenH - kMargin && name != "low-band") {
            EXPECT_EQ(place.x - c.windowX, reference.x - 100);
            EXPECT_EQ(place.y - c.windowY, reference.y - 100);
        }
        // While the window stays put, the popup stays open.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(openPopup(run.x()), open) << "the popup closed while its window stayed put";
    }
    // The last one closes as the window moves too.
    moveWindow(200, 150);
    XCloseDisplay(user);
    run.closeAndExpectStatusZero(top);
}

#else

TEST(HostKeysAndPopupsXvfb, SkippedWithoutX11AndXTest) {
    GTEST_SKIP()
        << "the build has no X11 or XTest libraries: keys and popups on a real server are not checked";
}

#endif

} // namespace

} // namespace hostkeysandpopupsxvfbtest
