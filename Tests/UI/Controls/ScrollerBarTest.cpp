// The scroll bar on the product's editor: the product's scroller templates in a scrollable view of
// the main window, the bar's offset and ratio stored through the product's bridges of the
// plug-in's state. The model (setters, anchors, the minimum-size thumb, snapshots, the stored
// pair and its sanitising), then the interaction on the virtual clock with the window's pointer:
// paging, arrow scrolling, thumb and handle drags, the right button, the wheel and the pan mode.
#include "UI/Support/ReadOutSupport.h"

#include "UI/Binding/CUIParam.h"
#include "UI/Controls/CScrollerBar.h"
#include "UI/Controls/CScrollerPan.h"
#include "UI/Views/CViewArea.h"
#include "UI/Views/CWindowSharedData.h"

#include <cmath>
#include <limits>

namespace scrollerbartest {

namespace {

using namespace readouttest;

constexpr const char* kScrollerParams = "plugin.modMain.modHalmira.scroller-params.";

class ScrollerBarTest : public ProductEditorRig {
protected:
    // A scrollable view of 444 x 344 units at the top left of the main window: its horizontal
    // bar is 400 pixels long at scale 1 (the container's arrows take 22 at each end).
    void SetUp() override {
        ProductEditorRig::SetUp();
        if (HasFatalFailure()) return;
        graph = dynamic_cast<CView*>(add(root, "ui:view", "sb-graph",
                                         {{"placement", "overlay"},
                                          {"alignment-h", "left"},
                                          {"alignment-v", "top"},
                                          {"width", "444"},
                                          {"height", "344"},
                                          {"is-scrollable", "true"},
                                          {"min-ratio-x", "0.01"},
                                          {"min-ratio-y", "0.02"}}));
        ASSERT_NE(graph, nullptr);
        ASSERT_EQ(layout(), "");
    }

    // A bar of the product's template, with the stored parameters of the frequency (horizontal)
    // or level (vertical) axis unless told otherwise.
    CScrollerBar* makeBar(bool vertical, bool resizeable, bool snapshots = false, bool stored = true) {
        CObject* container =
            add(graph, vertical ? "ui:scroller-v" : "ui:scroller-h", vertical ? "scroller-v" : "scroller-h",
                {{"is-resizeable", resizeable ? "true" : "false"},
                 {"is-snapshots-enabled", snapshots ? "true" : "false"}});
        if (!container) return nullptr;
        auto* bar = dynamic_cast<CScrollerBar*>(container->findChild(CString("bar")));
        EXPECT_NE(bar, nullptr);
        if (!bar) return nullptr;
        if (stored) {
            const std::string axis = vertical ? "spec" : "freq";
            EXPECT_NE(add(bar, "ui:ui-param", "ui-param-offset",
                          {{"bridge", "ui.scroller-" + axis + "-offset-bridge"}}),
                      nullptr);
            EXPECT_NE(add(bar, "ui:ui-param", "ui-param-ratio",
                          {{"bridge", "ui.scroller-" + axis + "-scale-bridge"}}),
                      nullptr);
        }
        poll();
        // The window's layout pass: the view tells its bars.
        EXPECT_EQ(layout(), "");
        EXPECT_EQ(takeMessage(graph->runUpdateScroller()), "");
        EXPECT_EQ(layout(), "");
        return bar;
    }
    double viewOffset(bool vertical = false) {
        return graph->area()->value(vertical ? CViewArea::kOffsetY : CViewArea::kOffsetX);
    }
    double viewRatio(bool vertical = false) {
        return graph->area()->value(vertical ? CViewArea::kRatioY : CViewArea::kRatioX);
    }
    double stored(const char* name) {
        CAudioParam* p =
            wrapper->paramCollector()->getParam(CString((std::string(kScrollerParams) + name).c_str()));
        return p ? p->values().value(0, 0) : -99.0;
    }
    // A preset (or the host's state) replacing a stored value, as a whole-parameter update.
    void loadStored(const char* name, double value) {
        CAudioParam* p =
            wrapper->paramCollector()->getParam(CString((std::string(kScrollerParams) + name).c_str()));
        ASSERT_NE(p, nullptr);
        CAudioParamUpdate u;
        u.group = 0;
        u.firstElement = 0;
        u.elementCount = 1;
        u.replace = true;
        u.elementSize = 1;
        u.isSingleGroup = true;
        u.isSingleElement = true;
        u.values = &value;
        p->applyUpdate(u, nullptr, CAudioParamChangeContext());
        poll();
    }
    // Where the window's pixel (0, 0) is in the input state's global points (scale 1).
    double originX() {
        CWindowRenderer* w = root->getWindow();
        return w && w->hasNativeWindow() ? w->getWindowOrigin().x : 0.0;
    }
    double originY() {
        CWindowRenderer* w = root->getWindow();
        return w && w->hasNativeWindow() ? w->getWindowOrigin().y : 0.0;
    }
    CWindowSharedData* sbShared() {
        return dynamic_cast<CWindowSharedData*>(editor->findObject(CString("ui.window-shared-data")));
    }
    // The window pointer at a point of the bar (bar pixels; the window's scale is 1).
    void pointerAt(CScrollerBar* bar, double x, double y) {
        CInputState& input = sbShared()->inputState();
        input.x = input.lastX = originX() + bar->appliedTotalRect().x + x;
        input.y = input.lastY = originY() + bar->appliedTotalRect().y + y;
    }
    void movePointer(double dx, double dy) {
        CInputState& input = sbShared()->inputState();
        input.x += dx;
        input.y += dy;
    }
    std::string send(CObject* target, const char* event, std::map<std::string, double> args) {
        CAttrMap p = eventArgs(args);
        return takeMessage(target->runEvent(CString(event), p));
    }
    // A press at (x, y) in the bar, moves of the pointer by (dx, dy) each, the release.
    void dragBar(CScrollerBar* bar, double x, double y, const std::vector<std::pair<double, double>>& moves,
                 bool right = false, std::map<std::string, double> extra = {}) {
        pointerAt(bar, x, y);
        std::map<std::string, double> press = extra;
        press["x"] = x;
        press["y"] = y;
        press["button"] = right ? 82 : 76;
        ASSERT_EQ(send(bar, right ? "mouse-press-r" : "mouse-press", press), "");
        double px = x, py = y;
        for (const auto& [dx, dy] : moves) {
            movePointer(dx, dy);
            px += dx;
            py += dy;
            std::map<std::string, double> move = press;
            move["x"] = px;
            move["y"] = py;
            ASSERT_EQ(send(bar, "mouse-move", move), "");
        }
        ASSERT_EQ(send(bar, right ? "mouse-release-r" : "mouse-release", press), "");
    }
    std::string setView(bool vertical, double offset, double ratio) {
        std::string e =
            takeMessage(graph->setAttrDouble(CString(vertical ? "ratio-y" : "ratio-x"), ratio, true));
        if (!e.empty()) return e;
        e = takeMessage(graph->setAttrDouble(CString(vertical ? "offset-y" : "offset-x"), offset, true));
        if (!e.empty()) return e;
        return takeMessage(graph->runUpdateScroller());
    }

    CView* graph = nullptr;
};

// ================================================================================================
// Model

TEST_F(ScrollerBarTest, TheProductTemplateBuildsABarOnTheStoredRange) {
    CScrollerBar* bar = makeBar(false, false);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->barLength(), 400.0);
    EXPECT_NEAR(bar->minThumbFraction(), 0.1, 1e-15);
    EXPECT_EQ(bar->scrollStepSize(), 0.1);
    EXPECT_EQ(bar->ratio(), 1.0);
    EXPECT_EQ(bar->offset(), 0.0);
    EXPECT_EQ(bar->thumbPos(), 0.0);
    EXPECT_EQ(bar->thumbSize(), 1.0);
    EXPECT_TRUE(bar->isUIParamActive());
    EXPECT_FALSE(bar->parentView()->isStateActive(CString("shown")));
}

TEST_F(ScrollerBarTest, RatioOneFillsTheBarAndHidesAPlainBarsContainer) {
    CScrollerBar* bar = makeBar(false, false);
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(takeMessage(bar->setRatio(CScrollerBar::kAnchorStart, true, 0.5)), "");
    ASSERT_EQ(takeMessage(bar->setOffset(0.3, true, true)), "");
    EXPECT_TRUE(bar->parentView()->isStateActive(CString("shown")));
    ASSERT_EQ(takeMessage(bar->setRatio(CScrollerBar::kAnchorCenter, true, 1.0)), "");
    EXPECT_EQ(bar->ratio(), 1.0);
    EXPECT_EQ(bar->offset(), 0.0);
    EXPECT_EQ(bar->thumbPos(), 0.0);
    EXPECT_EQ(bar->thumbSize(), 1.0);
    EXPECT_EQ(viewOffset(), 0.0);
    EXPECT_EQ(viewRatio(), 1.0);
    EXPECT_FALSE(bar->parentView()->isStateActive(CString("shown")));
    // A resizeable bar's container is always shown.
    CScrollerBar* v = makeBar(true, true);
    ASSERT_NE(v, nullptr);
    EXPECT_TRUE(v->parentView()->isStateActive(CString("shown")));
}

TEST_F(ScrollerBarTest, TheSameValueAgainWritesNothing) {
    CScrollerBar* bar = makeBar(false, false);
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(takeMessage(bar->setRatio(CScrollerBar::kAnchorStart, true, 0.25)), "");
    ASSERT_EQ(takeMessage(bar->setOffset(0.3, true, true)), "");
    poll();
    EXPECT_DOUBLE_EQ(stored("freq-offset"), 0.3);
    EXPECT_DOUBLE_EQ(stored("freq-scale"), 0.25);
    // The view moved behind the bar's back: a write would show.
    ASSERT_EQ(takeMessage(graph->setAttrDouble(CString("offset-x"), 0.5, true)), "");
    ASSERT_EQ(takeMessage(graph->setAttrDouble(CString("ratio-x"), 0.5, true)), "");
    ASSERT_EQ(takeMessage(bar->setOffset(0.3 * (1.0 + 2e-16), true, true)), "");
    ASSERT_EQ(takeMessage(bar->setRatio(CScrollerBar::kAnchorCenter, true, 0.25)), "");
    poll();
    EXPECT_EQ(viewOffset(), 0.5);
    EXPECT_EQ(viewRatio(), 0.5);
    EXPECT_DOUBLE_EQ(stored("freq-offset"), 0.3);
}

TEST_F(ScrollerBarTest, RatioIsKeptBetweenTheViewsMinimumAndOne) {
    CScrollerBar* bar = makeBar(false, true);
    ASSERT_NE(bar, nullptr);
    struct Case {
        double asked, expected;
    } cases[] = {{0.001, 0.01}, {-3.0, 0.01}, {0.5, 0.5}, {1.7, 1.0}};
    for (const Case& c : cases) {
        ASSERT_EQ(takeMessage(bar->setRatio(CScrollerBar::kAnchorStart, true, c.asked)), "");
        EXPECT_EQ(bar->ratio(), c.expected) << c.asked;
        EXPECT_EQ(viewRatio(), c.expected) << c.asked;
    }
}

TEST_F(ScrollerBarTest, AMinimumSizeThumbMovesAtHalfSpeedUntilTheWindowWouldLeaveIt) {
    CScrollerBar* bar = makeBar(false, false);
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(takeMessage(bar->setRatio(CScrollerBar::kAnchorStart, true, 0.05)), "");
    EXPECT_EQ(bar->thumbSize(), 0.1);
    EXPECT_DOUBLE_EQ(bar->thumbSize() * bar->barLength(), 40.0);
    ASSERT_EQ(takeMessage(bar->setOffset(0.5, true, true)), "");
    // Window [0.5, 0.55]; thumb [p, p + 0.1] contains it.
    const double p0 = bar->thumbPos();
    ASSERT_LE(p0, 0.5);
    ASSERT_GE(p0 + 0.1, 0.55);
    ASSERT_EQ(takeMessage(bar->setOffset(0.52, true, true)), "");
    const double p1 = bar->thumbPos();
    if (0.52 + 0.05 <= p0 + 0.01 + 0.1)
        EXPECT_NEAR(p1 - p0, 0.01, 1e-12);
    else
        EXPECT_NEAR(p1, 0.52 + 0.05 - 0.1, 1e-12);
    // From a thumb that starts where the window starts, 0.02 forwards moves it by 0.01 only.
    ASSERT_EQ(takeMessage(bar->setOffset(0.0, true, true)), "");
    EXPECT_EQ(bar->thumbPos(), 0.0);
    ASSERT_EQ(takeMessage(bar->setOffset(0.02, true, true)), "");
    EXPECT_NEAR(bar->thumbPos(), 0.01, 1e-12);
    // Far forward: the window's end pushes the thumb.
    ASSERT_EQ(takeMessage(bar->setOffset(0.3, true, true)), "");
    EXPECT_NEAR(bar->thumbPos(), 0.3 + 0.05 - 0.1, 1e-12);
}

TEST_F(ScrollerBarTest, Anchors) {
    CScrollerBar* bar = makeBar(false, true);
    ASSERT_NE(bar, nullptr);
    // End anchor with a growth larger than the offset: offset 0, ratio grows by the old offset.
    ASSERT_EQ(takeMessage(bar->setRatio(CScrollerBar::kAnchorStart, true, 0.2)), "");
    ASSERT_EQ(takeMessage(bar->setOffset(0.05, true, true)), "");
    ASSERT_EQ(takeMessage(bar->setRatio(CScrollerBar::kAnchorEnd, true, 0.4)), "");
    EXPECT_EQ(bar->offset(), 0.0);
    EXPECT_NEAR(bar->ratio(), 0.25, 1e-15);
    EXPECT_NEAR(viewRatio(), 0.25, 1e-15);
    // End anchor shrinking: the window's end stays.
    ASSERT_EQ(takeMessage(bar->setOffset(0.5, true, true)), "");
    ASSERT_EQ(takeMessage(bar->setRatio(CScrollerBar::kAnchorEnd, true, 0.15)), "");
    EXPECT_NEAR(bar->offset() + bar->ratio(), 0.75, 1e-15);
    // Centre anchor near the end: offset 1 - new ratio.
    ASSERT_EQ(takeMessage(bar->setRatio(CScrollerBar::kAnchorStart, true, 0.25)), "");
    ASSERT_EQ(takeMessage(bar->setOffset(0.75, true, true)), "");
    ASSERT_EQ(takeMessage(bar->setRatio(CScrollerBar::kAnchorCenter, true, 0.5)), "");
    EXPECT_EQ(bar->offset(), 0.5);
    EXPECT_EQ(viewOffset(), 0.5);
    // Centre anchor in the middle: both ends move by half the change.
    ASSERT_EQ(takeMessage(bar->setOffset(0.2, true, true)), "");
    ASSERT_EQ(takeMessage(bar->setRatio(CScrollerBar::kAnchorCenter, true, 0.3)), "");
    EXPECT_NEAR(bar->offset(), 0.3, 1e-15);
    // Start anchor: the offset stays; the ratio stops at the content's end.
    ASSERT_EQ(takeMessage(bar->setRatio(CScrollerBar::kAnchorStart, true, 0.9)), "");
    EXPECT_NEAR(bar->offset(), 0.3, 1e-15);
    EXPECT_NEAR(bar->ratio(), 0.7, 1e-15);
}

TEST_F(ScrollerBarTest, SnapshotsSwitchedTwiceReturnToTheFirstView) {
    CScrollerBar* bar = makeBar(false, true, true);
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(setView(false, 0.2, 0.3), "");
    EXPECT_NEAR(bar->offset(), 0.2, 1e-15);
    ASSERT_EQ(takeMessage(bar->runEventNoArgs(CString("switch-snapshot"))), "");
    EXPECT_EQ(bar->snapshotIndex(), 1);
    EXPECT_EQ(viewOffset(), 0.0);
    EXPECT_EQ(viewRatio(), 1.0);
    EXPECT_EQ(bar->ratio(), 1.0);
    ASSERT_EQ(setView(false, 0.6, 0.1), "");
    ASSERT_EQ(takeMessage(bar->runEventNoArgs(CString("switch-snapshot"))), "");
    EXPECT_NEAR(viewOffset(), 0.2, 1e-15);
    EXPECT_NEAR(viewRatio(), 0.3, 1e-15);
    EXPECT_NEAR(bar->offset(), 0.2, 1e-15);
    poll();
    EXPECT_NEAR(stored("freq-offset"), 0.2, 1e-15);
    EXPECT_NEAR(stored("freq-scale"), 0.3, 1e-15);
    ASSERT_EQ(takeMessage(bar->runEventNoArgs(CString("switch-snapshot"))), "");
    EXPECT_NEAR(viewOffset(), 0.6, 1e-15);
    EXPECT_NEAR(viewRatio(), 0.1, 1e-15);
    // Without snapshots the event does nothing.
    CScrollerBar* v = makeBar(true, true, false);
    ASSERT_NE(v, nullptr);
    ASSERT_EQ(setView(true, 0.1, 0.5), "");
    ASSERT_EQ(takeMessage(v->runEventNoArgs(CString("switch-snapshot"))), "");
    EXPECT_EQ(v->snapshotIndex(), 0);
    EXPECT_NEAR(viewOffset(true), 0.1, 1e-15);
}

TEST_F(ScrollerBarTest, TheEchoOfItsOwnWriteDoesNotMoveTheViewAPresetDoes) {
    CScrollerBar* bar = makeBar(false, true);
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(takeMessage(bar->setRatio(CScrollerBar::kAnchorStart, true, 0.4)), "");
    ASSERT_EQ(takeMessage(bar->setOffset(0.1, true, true)), "");
    // The view moves on its own before the echo of the bar's writes arrives.
    ASSERT_EQ(takeMessage(graph->setAttrDouble(CString("offset-x"), 0.35, true)), "");
    poll();
    EXPECT_NEAR(stored("freq-offset"), 0.1, 1e-15);
    EXPECT_EQ(viewOffset(), 0.35);
    // A preset changing both parameters moves the view and the bar.
    loadStored("freq-scale", 0.2);
    loadStored("freq-offset", 0.7);
    EXPECT_NEAR(viewRatio(), 0.2, 1e-15);
    EXPECT_NEAR(viewOffset(), 0.7, 1e-15);
    EXPECT_NEAR(bar->ratio(), 0.2, 1e-15);
    EXPECT_NEAR(bar->offset(), 0.7, 1e-15);
}

TEST_F(ScrollerBarTest, ShownTogglesAtOnceInTheFirstSecondAndMorphsLater) {
    CScrollerBar* bar = makeBar(false, false);
    ASSERT_NE(bar, nullptr);
    CView* container = bar->parentView();
    EXPECT_EQ(container->getAttrDouble("height"), 0.0);
    ASSERT_EQ(takeMessage(bar->setRatio(CScrollerBar::kAnchorStart, true, 0.5)), "");
    EXPECT_TRUE(container->isStateActive(CString("shown")));
    EXPECT_EQ(container->getAttrDouble("height"), 22.0);
    ASSERT_EQ(layout(), "");
    EXPECT_EQ(container->area()->totalRect().height, 22.0);
    // Later the container slides: right after the change it still has its old height.
    clock.advance(1.5);
    sbShared()->updateTime(); // a frame of the window
    ASSERT_EQ(takeMessage(bar->setRatio(CScrollerBar::kAnchorStart, true, 1.0)), "");
    EXPECT_FALSE(container->isStateActive(CString("shown")));
    EXPECT_TRUE(container->stateInfo()->isAttrMorphRunning);
    EXPECT_EQ(container->getAttrDouble("height"), 22.0);
}

// A stored pair from a preset or the host's state, and a setter's argument, are sanitised before
// the view or the stored parameters see them.
TEST_F(ScrollerBarTest, ValuesThatAreNoNumbersOrOutOfRangeNeverReachTheViewOrTheState) {
    CScrollerBar* bar = makeBar(false, true);
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(takeMessage(bar->setRatio(CScrollerBar::kAnchorStart, true, 0.5)), "");
    ASSERT_EQ(takeMessage(bar->setOffset(0.25, true, true)), "");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (double v : {nan, inf, -inf}) {
        ASSERT_EQ(takeMessage(bar->setOffset(v, true, true)), "");
        ASSERT_EQ(takeMessage(bar->setRatio(CScrollerBar::kAnchorCenter, true, v)), "");
    }
    poll();
    EXPECT_EQ(bar->offset(), 0.25);
    EXPECT_EQ(bar->ratio(), 0.5);
    EXPECT_EQ(viewOffset(), 0.25);
    EXPECT_EQ(viewRatio(), 0.5);
    EXPECT_EQ(stored("freq-offset"), 0.25);
    EXPECT_EQ(stored("freq-scale"), 0.5);

    struct Case {
        const char* name;
        double value;
        double ratio, offset; // expected in the view and the bar afterwards
    } cases[] = {
        {"freq-scale", 0.0, 0.01, 0.25}, // at least the view's minimum ratio
        {"freq-scale", 2.0, 1.0, 0.0},   // at most 1; the offset follows into [0, 0]
        {"freq-scale", 0.5, 0.5, 0.25},  // the stored offset again
        {"freq-offset", -1.0, 0.5, 0.0}, // never below 0
        {"freq-offset", 0.9, 0.5, 0.5},  // never beyond 1 - ratio
        {"freq-offset", nan, 0.5, 0.5},  // no number: the view keeps its own
        {"freq-scale", nan, 0.5, 0.5},   //
    };
    for (const Case& c : cases) {
        loadStored(c.name, c.value);
        EXPECT_TRUE(std::isfinite(viewOffset())) << c.name << " " << c.value;
        EXPECT_NEAR(viewRatio(), c.ratio, 1e-15) << c.name << " " << c.value;
        EXPECT_NEAR(viewOffset(), c.offset, 1e-15) << c.name << " " << c.value;
        EXPECT_NEAR(bar->ratio(), c.ratio, 1e-15) << c.name << " " << c.value;
        EXPECT_NEAR(bar->offset(), c.offset, 1e-15) << c.name << " " << c.value;
    }
}

// ================================================================================================
// Interaction

TEST_F(ScrollerBarTest, ATrackPressPagesBackAtOnceThenEveryEighthSecondUntilTheWindowCoversThePointer) {
    CScrollerBar* bar = makeBar(false, false);
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(takeMessage(bar->setRatio(CScrollerBar::kAnchorStart, true, 0.2)), "");
    ASSERT_EQ(takeMessage(bar->setOffset(0.8, true, true)), "");
    ASSERT_EQ(layout(), "");
    // Press at 10% of the bar, before the thumb.
    pointerAt(bar, 40, 5);
    ASSERT_EQ(send(bar, "mouse-press", {{"x", 40}, {"y", 5}, {"button", 76}}), "");
    EXPECT_TRUE(bar->isPaging());
    EXPECT_NEAR(bar->offset(), 0.8 - 0.9 * 0.2, 1e-12);
    // Nothing more within the hold time of 0.2 s.
    run(0.15);
    EXPECT_NEAR(bar->offset(), 0.62, 1e-12);
    // Then one page of 0.9 windows every 1/8 s while the window has not reached the pointer.
    run(0.1);
    EXPECT_NEAR(bar->offset(), 0.44, 1e-12);
    run(0.125);
    EXPECT_NEAR(bar->offset(), 0.26, 1e-12);
    run(0.125);
    EXPECT_NEAR(bar->offset(), 0.08, 1e-12);
    // The window [0.08, 0.28] covers 0.1: paging halts.
    run(0.5);
    EXPECT_NEAR(bar->offset(), 0.08, 1e-12);
    ASSERT_EQ(send(bar, "mouse-release", {{"x", 40}, {"y", 5}}), "");
    EXPECT_FALSE(bar->isPaging());
}

TEST_F(ScrollerBarTest, AnArrowMovesATenthAtOnceThenFourWindowsPerSecond) {
    CScrollerBar* bar = makeBar(false, false);
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(takeMessage(bar->setRatio(CScrollerBar::kAnchorStart, true, 0.1)), "");
    CObject* next = bar->parent()->findChild(CString("button-next"));
    ASSERT_NE(next, nullptr);
    ASSERT_EQ(send(next, "mouse-press", {{"x", 5}, {"y", 5}}), "");
    EXPECT_NEAR(bar->offset(), 0.01, 1e-12);
    run(0.19);
    EXPECT_NEAR(bar->offset(), 0.01, 1e-12);
    // After the hold time, 0.1 of a window per tick at 40 ticks per second: 4 windows a second.
    run(0.51);
    const double after = bar->offset();
    run(0.5);
    EXPECT_NEAR(bar->offset() - after, 4 * 0.1 * 0.5, 0.011);
    ASSERT_EQ(send(next, "mouse-release", {{"x", 5}, {"y", 5}}), "");
    const double stopped = bar->offset();
    run(0.3);
    EXPECT_EQ(bar->offset(), stopped);
}

// A step size of 0 (or a value that is no number, which reads as 0) would make the first jump
// 0 / 0 and every paging step NaN, written into the view and the stored state.
TEST_F(ScrollerBarTest, AStepSizeOfZeroMeansNoPaging) {
    CScrollerBar* bar = makeBar(false, false);
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(takeMessage(bar->setRatio(CScrollerBar::kAnchorStart, true, 0.2)), "");
    ASSERT_EQ(takeMessage(bar->setOffset(0.5, true, true)), "");
    for (const char* step : {"0", "abc", "-0.1"}) {
        ASSERT_EQ(takeMessage(bar->setAttr(CString("scroll-step-size"), CString(step), true)), "") << step;
        pointerAt(bar, 10, 5);
        ASSERT_EQ(send(bar, "mouse-press", {{"x", 10}, {"y", 5}, {"button", 76}}), "") << step;
        EXPECT_FALSE(bar->isPaging()) << step;
        run(0.5);
        ASSERT_EQ(send(bar, "mouse-release", {{"x", 10}, {"y", 5}}), "");
        ASSERT_EQ(send(bar, "scroll-start", {{"delta", 1}}), "");
        EXPECT_FALSE(bar->isPaging()) << step;
        run(0.5);
        ASSERT_EQ(takeMessage(bar->runEventNoArgs(CString("scroll-stop"))), "");
        poll();
        EXPECT_EQ(bar->offset(), 0.5) << step;
        EXPECT_EQ(viewOffset(), 0.5) << step;
        EXPECT_EQ(stored("freq-offset"), 0.5) << step;
    }
}

TEST_F(ScrollerBarTest, AThumbDragOfAPlainBarStopsAtTheEndsAndHoldsTheHiddenPointer) {
    CScrollerBar* bar = makeBar(false, false);
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(takeMessage(bar->setRatio(CScrollerBar::kAnchorStart, true, 0.05)), "");
    ASSERT_EQ(takeMessage(bar->setOffset(0.5, true, true)), "");
    ASSERT_EQ(layout(), "");
    const CScrollerBar::CPartRect body = bar->partRect(CScrollerBar::kPartBody);
    const double x = body.x + body.width / 2;
    pointerAt(bar, x, 5);
    ASSERT_EQ(send(bar, "mouse-press", {{"x", x}, {"y", 5}, {"button", 76}}), "");
    EXPECT_EQ(bar->pressedPart(), CScrollerBar::kPartBody);
    // A minimum-size thumb hides the pointer; 40 pixels are 0.1 of the content.
    movePointer(40, 0);
    ASSERT_EQ(send(bar, "mouse-move", {{"x", x + 40}, {"y", 5}, {"button", 76}}), "");
    EXPECT_NEAR(bar->offset(), 0.6, 1e-12);
    EXPECT_TRUE(sbShared()->inputState().isCursorHidden);
    // Far beyond the end: stops at 1 - ratio, and the pointer is put back at the anchor.
    movePointer(900, 0);
    ASSERT_EQ(send(bar, "mouse-move", {{"x", x + 940}, {"y", 5}, {"button", 76}}), "");
    EXPECT_NEAR(bar->offset(), 0.95, 1e-12);
    EXPECT_NEAR(sbShared()->inputState().x, originX() + bar->appliedTotalRect().x + x, 1e-9);
    ASSERT_EQ(send(bar, "mouse-release", {{"x", x}, {"y", 5}}), "");
    EXPECT_FALSE(sbShared()->inputState().isCursorHidden);
    // The cursor is shown again at the centre of the thumb's body, where it now is.
    const CScrollerBar::CPartRect moved = bar->partRect(CScrollerBar::kPartBody);
    EXPECT_NEAR(sbShared()->inputState().x, originX() + bar->appliedTotalRect().x + moved.x + moved.width / 2,
                1e-9);
    EXPECT_EQ(bar->pressedPart(), CScrollerBar::kPartNone);
    // Backwards past the start stops at 0.
    dragBar(bar, moved.x + moved.width / 2, 5, {{-2000, 0}});
    EXPECT_EQ(bar->offset(), 0.0);
}

TEST_F(ScrollerBarTest, HandlesKeepTheOtherEndOfTheWindow) {
    CScrollerBar* bar = makeBar(false, true);
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(takeMessage(bar->setRatio(CScrollerBar::kAnchorStart, true, 0.5)), "");
    ASSERT_EQ(takeMessage(bar->setOffset(0.25, true, true)), "");
    // Start handle: 40 pixels left grows the window by 0.1 at its start; the end stays at 0.75.
    CScrollerBar::CPartRect start = bar->partRect(CScrollerBar::kPartStartHandle);
    ASSERT_GT(start.width, 0.0);
    dragBar(bar, start.x + start.width / 2, 5, {{-40, 0}});
    EXPECT_NEAR(bar->offset(), 0.15, 1e-12);
    EXPECT_NEAR(bar->offset() + bar->ratio(), 0.75, 1e-12);
    // Further left than the content: stops at offset 0 with the end still at 0.75.
    start = bar->partRect(CScrollerBar::kPartStartHandle);
    dragBar(bar, start.x + start.width / 2, 5, {{-200, 0}});
    EXPECT_EQ(bar->offset(), 0.0);
    EXPECT_NEAR(bar->ratio(), 0.75, 1e-12);
    // End handle: 40 pixels left shrinks the window at its end; the start stays.
    const CScrollerBar::CPartRect end = bar->partRect(CScrollerBar::kPartEndHandle);
    dragBar(bar, end.x + end.width / 2, 5, {{-40, 0}});
    EXPECT_EQ(bar->offset(), 0.0);
    EXPECT_NEAR(bar->ratio(), 0.65, 1e-12);
}

TEST_F(ScrollerBarTest, ARightDragZoomsAVerticalBarOppositeToAHorizontalOne) {
    CScrollerBar* h = makeBar(false, true);
    CScrollerBar* v = makeBar(true, true);
    ASSERT_NE(h, nullptr);
    ASSERT_NE(v, nullptr);
    for (CScrollerBar* bar : {h, v}) {
        ASSERT_EQ(takeMessage(bar->setRatio(CScrollerBar::kAnchorStart, true, 0.5)), "");
        ASSERT_EQ(takeMessage(bar->setOffset(0.25, true, true)), "");
    }
    const double lh = h->barLength(), lv = v->barLength();
    CScrollerBar::CPartRect b = h->partRect(CScrollerBar::kPartBody);
    dragBar(h, b.x + b.width / 2, 5, {{20, 0}}, true);
    EXPECT_NEAR(h->ratio(), 0.5 + 20 / lh, 1e-12);
    EXPECT_NEAR(h->offset(), 0.25 - 10 / lh, 1e-12);
    b = v->partRect(CScrollerBar::kPartBody);
    dragBar(v, 5, b.y + b.height / 2, {{0, 20}}, true);
    EXPECT_NEAR(v->ratio(), 0.5 - 20 / lv, 1e-12);
    EXPECT_NEAR(v->offset(), 0.25 + 10 / lv, 1e-12);
}

TEST_F(ScrollerBarTest, TheWheelZoomsAResizeableBarAndScrollsOthersByHalfAWindowAlongTheirOwnAxis) {
    CScrollerBar* zoom = makeBar(true, true);
    ASSERT_NE(zoom, nullptr);
    ASSERT_EQ(takeMessage(zoom->setRatio(CScrollerBar::kAnchorStart, true, 0.5)), "");
    ASSERT_EQ(send(zoom, "mouse-wheel", {{"x", 5}, {"y", 5}, {"delta", 1}}), "");
    EXPECT_NEAR(zoom->ratio(), 0.6, 1e-12);
    ASSERT_EQ(send(zoom, "mouse-wheel", {{"x", 5}, {"y", 5}, {"delta", -2}}), "");
    EXPECT_NEAR(zoom->ratio(), 0.4, 1e-12);

    // The horizontal bar of a view whose visible width is 0.25 of its content and whose visible
    // height is all of it: half a window is 0.125 of the content, whatever the heights say.
    CScrollerBar* bar = makeBar(false, false);
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(takeMessage(bar->setRatio(CScrollerBar::kAnchorStart, true, 0.25)), "");
    ASSERT_EQ(takeMessage(bar->setOffset(0.5, true, true)), "");
    ASSERT_EQ(layout(), "");
    const CLayoutRect& clip = graph->area()->clipRect();
    const CLayoutRect& total = graph->area()->totalRect();
    ASSERT_GT(total.width, 0.0);
    const double half = 0.5 * clip.width / total.width;
    ASSERT_NEAR(half, 0.125, 0.01);
    ASSERT_EQ(send(bar, "mouse-wheel", {{"x", 5}, {"y", 5}, {"delta", 1}}), "");
    EXPECT_NEAR(bar->offset(), 0.5 - half, 1e-12);
    ASSERT_EQ(send(bar, "mouse-wheel", {{"x", 5}, {"y", 5}, {"delta", -1}}), "");
    EXPECT_NEAR(bar->offset(), 0.5, 1e-12);
}

TEST_F(ScrollerBarTest, ADoubleClickWithSnapshotsSwitchesAndStartsNoDrag) {
    CScrollerBar* bar = makeBar(false, true, true);
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(setView(false, 0.2, 0.3), "");
    const CScrollerBar::CPartRect b = bar->partRect(CScrollerBar::kPartBody);
    pointerAt(bar, b.x + b.width / 2, 5);
    ASSERT_EQ(send(bar, "mouse-press",
                   {{"x", b.x + b.width / 2}, {"y", 5}, {"button", 76}, {"is-double-click", 1}}),
              "");
    EXPECT_EQ(bar->snapshotIndex(), 1);
    EXPECT_EQ(bar->pressedPart(), CScrollerBar::kPartNone);
    EXPECT_FALSE(bar->dragInfo().isActive);
    EXPECT_EQ(bar->ratio(), 1.0);
}

TEST_F(ScrollerBarTest, APanPressTakesTheThumbAnywhereAndBringsTheHiddenPointerBackEveryTenthMove) {
    CScrollerBar* bar = makeBar(false, false);
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(takeMessage(bar->setRatio(CScrollerBar::kAnchorStart, true, 0.5)), "");
    // Far from the thumb [0, 200): the track would page without "is-pan".
    pointerAt(bar, 350, 5);
    ASSERT_EQ(send(bar, "mouse-press", {{"x", 350}, {"y", 5}, {"button", 76}, {"is-pan", 1}}), "");
    EXPECT_EQ(bar->pressedPart(), CScrollerBar::kPartBody);
    EXPECT_EQ(bar->hoverPart(), CScrollerBar::kPartBody);
    EXPECT_FALSE(bar->isPaging());
    EXPECT_EQ(bar->offset(), 0.0);
    const double anchorX = sbShared()->inputState().x;
    for (int i = 1; i <= 10; ++i) {
        movePointer(4, 0);
        ASSERT_EQ(send(bar, "mouse-move", {{"x", 350}, {"y", 5}, {"button", 76}, {"is-pan", 1}}), "");
        if (i < 10) {
            EXPECT_NEAR(sbShared()->inputState().x, anchorX + 4 * i, 1e-9) << i;
        }
    }
    EXPECT_NEAR(sbShared()->inputState().x, anchorX, 1e-9);
    EXPECT_NEAR(bar->offset(), 40.0 / 400.0, 1e-12);
    EXPECT_TRUE(sbShared()->inputState().isCursorHidden);
    EXPECT_EQ(bar->hoverPart(), CScrollerBar::kPartBody);
    ASSERT_EQ(send(bar, "mouse-release", {{"x", 350}, {"y", 5}, {"is-pan", 1}}), "");
    EXPECT_EQ(bar->hoverPart(), CScrollerBar::kPartNone);
    EXPECT_FALSE(sbShared()->inputState().isCursorHidden);
}

// ================================================================================================
// Pan scroller

class ScrollerPanTest : public ScrollerBarTest {
protected:
    CScrollerPan* makePan(bool withH, bool withV) {
        std::map<std::string, std::string> attrs{
            {"placement", "overlay"}, {"alignment-h", "left"}, {"alignment-v", "top"},
            {"width", "22"},          {"height", "22"},        {"is-right-click-allowed", "true"}};
        if (withH) attrs["scroller-h"] = "ui.main-window.sb-graph.scroller-h.bar";
        if (withV) attrs["scroller-v"] = "ui.main-window.sb-graph.scroller-v.bar";
        auto* pan = dynamic_cast<CScrollerPan*>(add(root, "ui:scroller-pan", "pan", attrs));
        EXPECT_EQ(layout(), "");
        return pan;
    }
    // A gesture on the pan: press at its centre, pointer moves by (dx, dy) each, release.
    void panDrag(CScrollerPan* pan, const std::vector<std::pair<double, double>>& moves, bool right = false) {
        CInputState& input = sbShared()->inputState();
        input.x = input.lastX = originX() + pan->appliedTotalRect().x + 11;
        input.y = input.lastY = originY() + pan->appliedTotalRect().y + 11;
        std::map<std::string, double> args{{"x", 11}, {"y", 11}, {"button", right ? 82.0 : 76.0}};
        ASSERT_EQ(send(pan, right ? "mouse-press-r" : "mouse-press", args), "");
        for (const auto& [dx, dy] : moves) {
            movePointer(dx, dy);
            ASSERT_EQ(send(pan, "mouse-move", args), "");
        }
        ASSERT_EQ(send(pan, right ? "mouse-release-r" : "mouse-release", args), "");
    }
};

TEST_F(ScrollerPanTest, WithOneBarItDrivesThatBarAlone) {
    CScrollerBar* h = makeBar(false, false);
    CScrollerBar* v = makeBar(true, false);
    ASSERT_NE(h, nullptr);
    ASSERT_NE(v, nullptr);
    ASSERT_EQ(takeMessage(h->setRatio(CScrollerBar::kAnchorStart, true, 0.5)), "");
    ASSERT_EQ(takeMessage(v->setRatio(CScrollerBar::kAnchorStart, true, 0.5)), "");
    ASSERT_EQ(layout(), "");
    CScrollerPan* pan = makePan(true, false);
    ASSERT_NE(pan, nullptr);
    panDrag(pan, {{20, 15}, {20, 15}});
    EXPECT_NEAR(h->offset(), 40.0 / h->barLength(), 1e-12);
    EXPECT_EQ(v->offset(), 0.0);
}

TEST_F(ScrollerPanTest, ADragMovesBothAxesAndTheCursorComesBackToThePressPoint) {
    CScrollerBar* h = makeBar(false, false);
    CScrollerBar* v = makeBar(true, false);
    ASSERT_NE(h, nullptr);
    ASSERT_NE(v, nullptr);
    ASSERT_EQ(takeMessage(h->setRatio(CScrollerBar::kAnchorStart, true, 0.5)), "");
    ASSERT_EQ(takeMessage(v->setRatio(CScrollerBar::kAnchorStart, true, 0.5)), "");
    ASSERT_EQ(layout(), "");
    CScrollerPan* pan = makePan(true, true);
    ASSERT_NE(pan, nullptr);
    const double pressX = originX() + pan->appliedTotalRect().x + 11;
    const double pressY = originY() + pan->appliedTotalRect().y + 11;
    std::vector<std::pair<double, double>> moves(13, {7.0, 3.0});
    panDrag(pan, moves);
    // Each axis moves as a thumb drag of the same distance on that bar.
    EXPECT_NEAR(h->offset(), 91.0 / h->barLength(), 1e-12);
    EXPECT_NEAR(v->offset(), 39.0 / v->barLength(), 1e-12);
    EXPECT_NEAR(sbShared()->inputState().x, pressX, 1e-9);
    EXPECT_NEAR(sbShared()->inputState().y, pressY, 1e-9);
    EXPECT_FALSE(sbShared()->inputState().isCursorHidden);
    EXPECT_EQ(h->pressedPart(), CScrollerBar::kPartNone);
    EXPECT_EQ(v->pressedPart(), CScrollerBar::kPartNone);
}

TEST_F(ScrollerPanTest, ADoubleClickSwitchesBothSnapshotsAndMovesNothingElse) {
    CScrollerBar* h = makeBar(false, true, true);
    CScrollerBar* v = makeBar(true, true, true);
    ASSERT_NE(h, nullptr);
    ASSERT_NE(v, nullptr);
    ASSERT_EQ(setView(false, 0.2, 0.3), "");
    ASSERT_EQ(setView(true, 0.4, 0.5), "");
    CScrollerPan* pan = makePan(true, true);
    ASSERT_NE(pan, nullptr);
    ASSERT_EQ(send(pan, "mouse-press", {{"x", 11}, {"y", 11}, {"button", 76}, {"is-double-click", 1}}), "");
    EXPECT_EQ(h->snapshotIndex(), 1);
    EXPECT_EQ(v->snapshotIndex(), 1);
    EXPECT_EQ(h->pressedPart(), CScrollerBar::kPartNone);
    EXPECT_EQ(v->pressedPart(), CScrollerBar::kPartNone);
    EXPECT_EQ(viewRatio(false), 1.0);
    EXPECT_EQ(viewRatio(true), 1.0);
    ASSERT_EQ(send(pan, "mouse-release", {{"x", 11}, {"y", 11}}), "");
    ASSERT_EQ(send(pan, "mouse-press", {{"x", 11}, {"y", 11}, {"button", 76}, {"is-double-click", 1}}), "");
    ASSERT_EQ(send(pan, "mouse-release", {{"x", 11}, {"y", 11}}), "");
    EXPECT_NEAR(viewOffset(false), 0.2, 1e-15);
    EXPECT_NEAR(viewRatio(true), 0.5, 1e-15);
}

TEST_F(ScrollerPanTest, ARightDragZoomsResizeableBarsAndMovesOthers) {
    CScrollerBar* h = makeBar(false, true);
    CScrollerBar* v = makeBar(true, false);
    ASSERT_NE(h, nullptr);
    ASSERT_NE(v, nullptr);
    ASSERT_EQ(takeMessage(h->setRatio(CScrollerBar::kAnchorStart, true, 0.5)), "");
    ASSERT_EQ(takeMessage(h->setOffset(0.25, true, true)), "");
    ASSERT_EQ(takeMessage(v->setRatio(CScrollerBar::kAnchorStart, true, 0.5)), "");
    ASSERT_EQ(layout(), "");
    CScrollerPan* pan = makePan(true, true);
    ASSERT_NE(pan, nullptr);
    panDrag(pan, {{20, 20}}, true);
    // Resizeable horizontal bar: zoomed around its centre; plain vertical bar: moved.
    EXPECT_NEAR(h->ratio(), 0.5 + 20.0 / h->barLength(), 1e-12);
    EXPECT_NEAR(h->offset() + h->ratio() / 2, 0.5, 1e-12);
    EXPECT_EQ(v->ratio(), 0.5);
    EXPECT_NEAR(v->offset(), 20.0 / v->barLength(), 1e-12);
}

} // namespace

} // namespace scrollerbartest
