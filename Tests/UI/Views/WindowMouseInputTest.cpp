// Mouse input injected at the headless display's surfaces reaches the right view: capture across
// windows, press and release pairing with cancel, the right button and the key focus, popups
// closed by presses outside, blocked windows, disabled ancestors, view-relative coordinates, the
// auto-click countdown, the cursor's wrap-around and dropped files.
#include "UI/Support/WindowInputSupport.h"
#include "UI/Views/WindowInput.h"

namespace windowmouseinputtest {

namespace {

using namespace inputtest;
using Lines = std::vector<std::string>;
using Type = platform::CPointerInput::Type;

// Window "a" at (100, 80), 400 x 300, and window "b" at (700, 80), 200 x 200.
std::string twoWindows(const std::string& aViews, const std::string& bViews = "",
                       const std::string& aAttrs = "", const std::string& bAttrs = "") {
    return rootXml("a", 100, 80, 400, 300, aViews, aAttrs) + rootXml("b", 700, 80, 200, 200, bViews, bAttrs);
}

class WindowMouseInputTest : public InputFixture {};

TEST_F(WindowMouseInputTest, CaptureKeepsTheDragAcrossWindows) {
    open(twoWindows(at("cap", 20, 20, 100, 50, "is-intercepting=\"true\""), at("far", 10, 10, 100, 100)),
         {"a", "b"});
    press("a", pointIn("a.cap", 7, 9));
    ASSERT_EQ(heardLines(), (Lines{"mouse-press a.cap"}));
    EXPECT_EQ(kel::test::text(shared()->captureViewName()), "ui.a.cap");
    const std::vector<std::string> chain = hoverChain();

    // Over the other window: every move goes to the captured view, relative to it.
    heard().clear();
    const CPoint over = pointIn("b.far", 30, 40);
    move("b", over);
    ASSERT_EQ(heardLines(), (Lines{"mouse-move a.cap"}));
    // (700 + 10 + 30) - 100 - 20 = 620, (80 + 10 + 40) - 80 - 20 = 30
    EXPECT_DOUBLE_EQ(heard()[0].x, 620.0);
    EXPECT_DOUBLE_EQ(heard()[0].y, 30.0);
    EXPECT_EQ(heard()[0].button, 76); // the press in progress
    EXPECT_EQ(hoverChain(), chain);

    // The release goes to it too and ends the capture; the next move reaches the view below.
    heard().clear();
    release("b", over);
    EXPECT_EQ(heardLines(), (Lines{"mouse-release a.cap"}));
    EXPECT_EQ(kel::test::text(shared()->captureViewName()), "");
    heard().clear();
    move("b", pointIn("b.far", 31, 40));
    EXPECT_EQ(heardLines(), (Lines{"mouse-move b.far"}));
    EXPECT_EQ(hoverChain(), (Lines{"b.far", "b"}));
}

TEST_F(WindowMouseInputTest, AllowChildsSendsMovesOverAChildToTheChild) {
    open(twoWindows(at("box", 20, 20, 200, 100,
                       "is-intercepting=\"true\" is-intercepting-allow-childs=\"true\"",
                       at("child", 100, 10, 50, 50)) +
                    at("out", 300, 200, 50, 50)),
         {"a", "b"});
    press("a", pointIn("a.box"));
    heard().clear();
    move("a", pointIn("a.box.child", 3, 4));
    move("a", pointIn("a.box", 10, 80));
    move("a", pointIn("a.out"));
    EXPECT_EQ(heardLines(), (Lines{"mouse-move a.box.child", "mouse-move a.box", "mouse-move a.box"}));
    EXPECT_DOUBLE_EQ(heard()[0].x, 3.0);
    EXPECT_DOUBLE_EQ(heard()[0].y, 4.0);
}

TEST_F(WindowMouseInputTest, ReleaseAwayFromThePressedViewCancelsIt) {
    const std::string views =
        at("A", 20, 20, 200, 100, "", at("C", 100, 10, 50, 50)) + at("B", 20, 200, 50, 50);
    struct Case {
        const char* releaseOver;
        Lines heard;
    };
    const Case cases[] = {
        {"B", {"mouse-press a.A", "mouse-cancel a.A"}},
        // The cancel runs before the release is taken back to the pressed view.
        {"A.C", {"mouse-press a.A", "mouse-cancel a.A", "mouse-release a.A"}},
        {"A", {"mouse-press a.A", "mouse-release a.A"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.releaseOver);
        open(twoWindows(views), {"a", "b"});
        heard().clear();
        press("a", pointIn("a.A"));
        release("a", pointIn(std::string("a.") + c.releaseOver));
        EXPECT_EQ(heardLines(), c.heard);
        EXPECT_EQ(kel::test::text(shared()->pressedViewName()), "");
        TearDown();
        SetUp();
    }
}

TEST_F(WindowMouseInputTest, RightButtonAndTheKeyFocus) {
    open(twoWindows(at("f", 20, 20, 50, 50, "is-focusable=\"true\"") +
                        at("g", 100, 20, 50, 50, "is-focusable=\"true\"") +
                        at("t", 200, 20, 50, 50, "is-focusable=\"true\"", "", "test:text-view") +
                        at("n", 300, 20, 50, 50),
                    at("h", 10, 10, 50, 50, "is-focusable=\"true\""), "", "is-helper-window=\"true\""),
         {"a", "b"});
    press("a", pointIn("a.f"));
    release("a", pointIn("a.f"));
    ASSERT_EQ(focused(), "a.f");

    // A right press on another focusable view moves the focus there.
    heard().clear();
    press("a", pointIn("a.g"), 3);
    release("a", pointIn("a.g"), 3);
    EXPECT_EQ(heardLines(), (Lines{"blur a.f", "focus a.g", "mouse-press-r a.g", "mouse-release-r a.g"}));
    EXPECT_EQ(focused(), "a.g");

    // A right press on a text view leaves it where it is.
    heard().clear();
    press("a", pointIn("a.t"), 3);
    release("a", pointIn("a.t"), 3);
    EXPECT_EQ(heardLines(), (Lines{"mouse-press-r a.t", "mouse-release-r a.t"}));
    EXPECT_EQ(focused(), "a.g");

    // A press in a helper window never moves it.
    heard().clear();
    press("b", pointIn("b.h"));
    release("b", pointIn("b.h"));
    EXPECT_EQ(heardLines(), (Lines{"mouse-press b.h", "mouse-release b.h"}));
    EXPECT_EQ(focused(), "a.g");
    EXPECT_EQ(kel::CKeyFocusLock::holder(), window("a"));

    // A press on a view that takes no focus removes it: the old view hears "blur", and the focus
    // window becomes the pressed view's.
    heard().clear();
    press("a", pointIn("a.n"));
    EXPECT_EQ(heardLines(), (Lines{"blur a.g", "mouse-press a.n"}));
    EXPECT_EQ(focused(), "");
    EXPECT_EQ(kel::test::text(shared()->keyFocusWindowName()), "ui.a.window");
    EXPECT_EQ(kel::CKeyFocusLock::holder(), nullptr);
}

TEST_F(WindowMouseInputTest, PressesOutsideAnOpenPopupCloseItFirst) {
    open(twoWindows(at("opener", 20, 20, 50, 50) + at("other", 200, 20, 50, 50)) +
             rootXml("pop", 300, 400, 100, 100, at("item", 10, 10, 50, 50)),
         {"a", "pop"});
    auto openPopup = [&] { shared()->setPopup(view("a.opener"), window("pop")); };

    // Outside, on another view: "close-window" on the popup's root, then the press.
    openPopup();
    press("a", pointIn("a.other"));
    release("a", pointIn("a.other"));
    EXPECT_EQ(heardLines(), (Lines{"close-window pop", "mouse-press a.other", "mouse-release a.other"}));

    // On the opener itself: the same; its release while the popup is still open is ignored.
    heard().clear();
    press("a", pointIn("a.opener"));
    release("a", pointIn("a.opener"));
    EXPECT_EQ(heardLines(), (Lines{"close-window pop", "mouse-press a.opener"}));

    // Inside: the popup stays open.
    heard().clear();
    press("pop", pointIn("pop.item"));
    release("pop", pointIn("pop.item"));
    EXPECT_EQ(heardLines(), (Lines{"mouse-press pop.item", "mouse-release pop.item"}));

    // The drop-down gesture: press on the opener, release over the popup's item.
    heard().clear();
    press("a", pointIn("a.opener"));
    release("pop", pointIn("pop.item"));
    EXPECT_EQ(heardLines(), (Lines{"close-window pop", "mouse-press a.opener", "mouse-release pop.item"}));
    shared()->setPopup(nullptr, nullptr);
}

TEST_F(WindowMouseInputTest, APressWhileAnotherButtonIsHeldDoesNothing) {
    open(twoWindows(at("A", 20, 20, 50, 50) + at("B", 200, 20, 50, 50)), {"a"});
    press("a", pointIn("a.A"));
    press("a", pointIn("a.B"), 3);
    release("a", pointIn("a.B"), 3);
    release("a", pointIn("a.A"));
    EXPECT_EQ(heardLines(), (Lines{"mouse-press a.A", "mouse-release a.A"}));
    // The extra buttons pair the same way and have events of their own.
    heard().clear();
    press("a", pointIn("a.B"), 9);
    release("a", pointIn("a.B"), 9);
    EXPECT_EQ(heardLines(), (Lines{"mouse-xbutton-press a.B", "mouse-xbutton-release a.B"}));
}

TEST_F(WindowMouseInputTest, AWindowBehindAModalWindowTakesNoInput) {
    open(twoWindows(at("v", 20, 20, 50, 50, "is-focusable=\"true\""), at("m", 10, 10, 50, 50)), {"a", "b"});
    wheel("a", pointIn("a.v"), 1.0);
    window("a")->runWheelStep(true);
    ASSERT_EQ(heardLines(), (Lines{"mouse-wheel a.v", "mouse-wheel a.v"}));
    EXPECT_EQ(heard()[0].delta, 1);
    EXPECT_EQ(heard()[1].delta, -1);
    heard().clear();
    press("a", pointIn("a.v"));
    release("a", pointIn("a.v"));
    ASSERT_EQ(editor.set(view("b"), "is-modal-window", "true"), "");
    ASSERT_EQ(kel::test::takeMessage(shared()->updateBlockedWindows()), "");
    heard().clear();
    wheel("a", pointIn("a.v"), -1.0);
    move("a", pointIn("a.v", 8, 8));
    press("a", pointIn("a.v"));
    release("a", pointIn("a.v"));
    display->injectKey(surface("a"), platform::CKeyInput{'k', "k", 0});
    EXPECT_EQ(heardLines(), Lines{});
    // A wheel step made from the input state alone is refused the same way.
    window("a")->runWheelStep(true);
    EXPECT_EQ(heardLines(), Lines{});
    // The modal window itself still takes it.
    wheel("b", pointIn("b.m"), -1.0);
    ASSERT_EQ(heardLines(), (Lines{"mouse-wheel b.m"}));
    EXPECT_EQ(heard()[0].delta, -1);
}

TEST_F(WindowMouseInputTest, AViewBelowADisabledAncestorHearsNothingButIsHovered) {
    open(twoWindows(at("off", 20, 20, 200, 200, "is-disabled=\"true\"",
                       at("mid", 10, 10, 150, 150, "", at("deep", 10, 10, 100, 100)))),
         {"a"});
    move("a", pointIn("a.off.mid.deep"));
    press("a", pointIn("a.off.mid.deep"));
    release("a", pointIn("a.off.mid.deep"));
    wheel("a", pointIn("a.off.mid.deep"), 1.0);
    EXPECT_EQ(heardLines(), Lines{});
    EXPECT_EQ(hoverChain(), (Lines{"a.off.mid.deep", "a.off.mid", "a.off", "a"}));
}

TEST_F(WindowMouseInputTest, ViewsHearWindowPixelsFromTheirOwnCorner) {
    open(twoWindows(at("v", 20, 30, 100, 100)), {"a"});
    // Pixel scale 2: the view sits at window pixels (40, 60).
    window("a")->setBackingFactor(2.0);
    ASSERT_EQ(kel::test::takeMessage(window("a")->updateScale(false)), "");
    painters[0]->paint();
    ASSERT_DOUBLE_EQ(view("a.v")->area()->totalRect().x, 40.0);
    // Points (100 + 25, 80 + 40) are window pixels (50, 80): (10, 20) from the view's corner.
    move("a", CPoint{125.0, 120.0});
    ASSERT_EQ(heardLines(), (Lines{"mouse-move a.v"}));
    EXPECT_DOUBLE_EQ(heard()[0].x, 10.0);
    EXPECT_DOUBLE_EQ(heard()[0].y, 20.0);
    press("a", CPoint{125.5, 120.0});
    EXPECT_DOUBLE_EQ(heard().back().x, 11.0);
}

TEST_F(WindowMouseInputTest, AutoClickRepeatsOnARestingTextView) {
    // Timer ticks every 0.15 s: a 0.5 s timeout comes round every 4 ticks, 0.6 s.
    editor.buildOk(
        editorXml(rootXml("a", 100, 80, 400, 300,
                          at("t", 20, 20, 100, 100, "", "", "test:text-view") + at("p", 200, 20, 100, 100),
                          "auto-click-timeout=\"0.5\"",
                          "<ui:update-timer name=\"auto-click-timer\" interval=\"0.15\"/>"
                          "<test:tick-recorder name=\"rec\" targets=\"ui.a.window.auto-click-timer\"/>")));
    CWindowRenderer* w = window("a");
    ASSERT_EQ(
        kel::test::takeMessage(w->createContentSurface(*display, nullptr, platform::CWindowKind::kMain)), "");
    painters.push_back(std::make_unique<painttest::CPainter>(w->rootView()));
    painters.back()->paint();
    ASSERT_EQ(kel::test::takeMessage(w->updateActualPosition(false)), "");
    wintest::tickLog().onTick = [&](const std::string&) -> CError* {
        shared()->updateTime();
        return w->runEventNoArgs(CString("auto-click-timer"));
    };
    move("a", pointIn("a.t", 12, 7));
    heard().clear();
    run(2.0);
    std::vector<double> clicks;
    for (const CHeard& h : heard()) {
        ASSERT_EQ(h.event + " " + h.view, "auto-click a.t");
        EXPECT_DOUBLE_EQ(h.x, 12.0);
        clicks.push_back(h.x);
    }
    const std::vector<double>& ticks = wintest::tickLog().times;
    ASSERT_GE(ticks.size(), 12u);
    // The first tick only arms; then a click on every fourth tick.
    ASSERT_EQ(heard().size(), (ticks.size() - 1) / 4);
    EXPECT_NEAR(w->autoClickDeadline() - ticks[4 * heard().size()], 0.5, 1e-9);

    // Not over a text view: nothing, the countdown goes on.
    heard().clear();
    move("a", pointIn("a.p"));
    heard().clear();
    run(1.0);
    EXPECT_EQ(heardLines(), Lines{});
    // "reset-auto-click" restarts the countdown from now.
    ASSERT_EQ(kel::test::takeMessage(w->runEventNoArgs(CString("reset-auto-click"))), "");
    EXPECT_DOUBLE_EQ(w->autoClickDeadline(), shared()->getTimeStamp() + 0.5);
}

TEST_F(WindowMouseInputTest, LeavingTheWindowEndsTheHoverUnlessAViewHoldsTheCapture) {
    open(twoWindows(at("v", 20, 20, 50, 50) + at("cap", 200, 20, 50, 50, "is-intercepting=\"true\"")), {"a"});
    move("a", pointIn("a.v"));
    ASSERT_EQ(hoverChain(), (Lines{"a.v", "a"}));
    display->injectLeave(surface("a"));
    EXPECT_EQ(hoverChain(), Lines{});
    move("a", pointIn("a.cap"));
    press("a", pointIn("a.cap"));
    ASSERT_EQ(hoverChain(), (Lines{"a.cap", "a"}));
    display->injectLeave(surface("a"));
    EXPECT_EQ(hoverChain(), (Lines{"a.cap", "a"}));
}

TEST_F(WindowMouseInputTest, ADoubleClickRunsTheScreenshotHookFirst) {
    open(twoWindows(at("v", 20, 20, 50, 50, "is-screenshot-on-double-click=\"^.shot\"") +
                    at("shot", 200, 20, 5, 5) +
                    at("w", 100, 20, 50, 50, "is-screenshot-on-double-click=\"^.nothing\"")),
         {"a"});
    auto doubleClick = [&](const char* path) {
        for (int i = 0; i < 2; ++i) {
            platform::CPointerInput in;
            in.button = 1;
            in.rootX = pointIn(path).x;
            in.rootY = pointIn(path).y;
            in.timeMs = 5000.0 + 100.0 * i + (path[2] == 'w' ? 10000.0 : 0.0);
            in.type = platform::CPointerInput::kPress;
            display->injectPointer(surface("a"), in);
            in.type = platform::CPointerInput::kRelease;
            display->injectPointer(surface("a"), in);
        }
    };
    doubleClick("a.v");
    EXPECT_EQ(heardLines(), (Lines{"mouse-press a.v", "mouse-release a.v", "take-screenshot a.shot",
                                   "mouse-press a.v", "mouse-release a.v"}));
    // A path that names nothing does nothing.
    heard().clear();
    doubleClick("a.w");
    EXPECT_EQ(heardLines(),
              (Lines{"mouse-press a.w", "mouse-release a.w", "mouse-press a.w", "mouse-release a.w"}));
}

TEST(WrapAroundTest, NearAnEdgeThePointerJumpsTowardsTheOther) {
    const platform::CRectD area{0, 0, 1000, 800};
    struct Case {
        double x, y, toX, toY;
        bool moved;
    };
    const Case cases[] = {
        {950, 400, 90, 400, true},   // 950 - (1000 - 140)
        {30, 400, 890, 400, true},   // 30 + 860
        {500, 400, 500, 400, false}, // inside the margins
        {500, 750, 500, 90, true},   // 750 - (800 - 140)
        {500, 20, 500, 680, true},   // 20 + 660
        {931, 69, 71, 729, true},    // both at once
        {930, 70, 930, 70, false},   // exactly on the margins
    };
    for (const Case& c : cases) {
        const kel::windowinput::CWrapResult r = kel::windowinput::wrapAround(c.x, c.y, area);
        EXPECT_EQ(r.moved, c.moved) << c.x << "," << c.y;
        EXPECT_DOUBLE_EQ(r.x, c.toX) << c.x;
        EXPECT_DOUBLE_EQ(r.y, c.toY) << c.y;
    }
}

TEST_F(WindowMouseInputTest, WrapAroundWarpsThePointerOnItsScreen) {
    display->setScreens({platform::CScreen{{0, 0, 1000, 900}, {0, 25, 1000, 875}, 1.0}});
    open(twoWindows(at("v", 20, 20, 50, 50)), {"a"});
    struct Case {
        double x, y, toX;
    };
    for (const Case c : {Case{950, 400, 90}, Case{30, 400, 890}, Case{500, 400, 500}}) {
        display->warpPointer(c.x, c.y);
        shared()->inputState().x = shared()->inputState().lastX = c.x;
        shared()->inputState().y = shared()->inputState().lastY = c.y;
        ASSERT_EQ(kel::test::takeMessage(window("a")->runEventNoArgs(CString("wrap-around-mouse-cursor"))),
                  "");
        EXPECT_DOUBLE_EQ(display->pointer().rootX, c.toX) << c.x;
        EXPECT_DOUBLE_EQ(shared()->inputState().x, c.toX) << c.x;
        EXPECT_DOUBLE_EQ(shared()->inputState().lastX, c.toX) << c.x;
    }
}

TEST_F(WindowMouseInputTest, InTabletModeTheCursorIsNotWrapped) {
    display->setScreens({platform::CScreen{{0, 0, 1000, 900}, {0, 25, 1000, 875}, 1.0}});
    open("<ui:global-settings name=\"global-settings\"/>" + twoWindows(at("v", 20, 20, 50, 50)), {"a"});
    auto* settings = find<CObject>("ui.global-settings");
    ASSERT_NE(settings, nullptr);
    ASSERT_EQ(editor.set(settings, "tablet-mode", "1"), "");
    display->warpPointer(950, 400);
    shared()->inputState().x = 950;
    shared()->inputState().y = 400;
    ASSERT_EQ(kel::test::takeMessage(window("a")->runEventNoArgs(CString("wrap-around-mouse-cursor"))), "");
    EXPECT_DOUBLE_EQ(display->pointer().rootX, 950.0);
    EXPECT_DOUBLE_EQ(shared()->inputState().x, 950.0);
}

TEST_F(WindowMouseInputTest, AFailedDropIsLoggedAndShownInTheErrorPopup) {
    open(twoWindows(at("target", 20, 20, 200, 200, "is-drop-files-enabled=\"true\" fail-drop=\"true\"",
                       at("inner", 10, 10, 50, 50))),
         {"a"});
    kel::test::CLogCapture log;
    CAttrMap drop;
    const CPoint p = pointIn("a.target.inner");
    drop.findOrInsertCStr("x")->value.setDouble(p.x);
    drop.findOrInsertCStr("y")->value.setDouble(p.y);
    drop.findOrInsertCStr("0")->value.setTextCStr("/tmp/broken.cpf");
    drop.findOrInsertCStr("count")->value.setInt(1);
    EXPECT_EQ(kel::test::takeMessage(window("a")->runEvent(CString("drop-files"), drop)), "");
    // The user sees the message line in the error popup of the view that took the drop.
    EXPECT_EQ(heardLines(),
              (Lines{"drop-files a.target", "popup-toggle Unable to read the dropped preset. a.target"}));
    bool logged = false;
    for (const std::string& line : log.lines())
        logged |= line.find("Unable to read the dropped preset.") != std::string::npos;
    EXPECT_TRUE(logged);
}

} // namespace

} // namespace windowmouseinputtest
