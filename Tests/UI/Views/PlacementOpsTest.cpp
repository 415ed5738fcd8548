// The placement layer's operations on built views: redraw requests and their queue, the disabled
// state with its "mouse-exit" and subtree, hiding and showing, and the opacities multiplied down
// the tree.
#include "UI/Support/ViewTestSupport.h"

#include "UI/Views/CSectorMap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace placementopstest {

using namespace kel;
using namespace viewtest;
using kel::test::CLogCapture;

namespace {

// root 400 x 300; a: top, 100 high; b inside a (left, 50 wide), c inside b; d: dynamic.
const char* const kTree =
    "<test:probe-view name=\"a\" placement=\"top\" width=\"100%\" height=\"100\">"
    "  <test:probe-view name=\"b\" placement=\"left\" width=\"50\" height=\"100%\">"
    "    <test:probe-view name=\"c\" placement=\"top\" width=\"100%\" height=\"10\"/>"
    "  </test:probe-view>"
    "</test:probe-view>"
    "<test:probe-view name=\"d\" placement=\"top\" width=\"100%\" height=\"20\" is-dynamic=\"true\"/>"
    "<test:probe-view name=\"w\" placement=\"top\" width=\"100%\" height=\"20\" is-weak-hide=\"true\"/>";

class PlacementOps : public ::testing::Test {
protected:
    void SetUp() override {
        journal().clear();
        e.buildOk(editorXml(kTree));
        a = e.find<CProbeView>("ui.root.a");
        b = e.find<CProbeView>("ui.root.a.b");
        c = e.find<CProbeView>("ui.root.a.b.c");
        d = e.find<CProbeView>("ui.root.d");
        w = e.find<CProbeView>("ui.root.w");
        ASSERT_TRUE(a && b && c && d && w);
        drain();
    }
    CPlacementSolver& solver() { return e.view("ui.root")->area()->solver(); }
    // What the window's layout step would do: take the queue and consume the requests.
    std::vector<CViewArea*> drain() {
        CArray<CViewArea*> queued = solver().detachQueue(CPlacementSolver::kRedrawQueue);
        std::vector<CViewArea*> out(queued.begin(), queued.end());
        for (CViewArea* area : out) static_cast<CView*>(area->owner())->clearRedrawRequests();
        return out;
    }
    int queued(CView* v) {
        const CArray<CViewArea*>& q = solver().queue(CPlacementSolver::kRedrawQueue);
        return int(std::count(q.begin(), q.end(), v->area()));
    }

    CEditor e;
    CProbeView *a = nullptr, *b = nullptr, *c = nullptr, *d = nullptr, *w = nullptr;
};

TEST_F(PlacementOps, RedrawRequestsQueueOnceAndRectanglesOnlyWithoutAFullRedraw) {
    a->invalidate();
    a->invalidate();
    EXPECT_EQ(queued(a), 1);
    EXPECT_TRUE(a->isFullRedrawPending());
    a->invalidateRect(1, 1, 5, 5);
    EXPECT_TRUE(a->dirtyRects().isEmpty());
    drain();

    // Rectangles are moved by the area's position: b sits at (0, 0), c at (0, 0) in b, so use d,
    // which the layout put at y 100.
    d->invalidateRect(3, 4, 10, 2);
    d->invalidateRect(0, 0, 0, 5);
    d->invalidateRect(0, 0, 5, 0);
    d->invalidateRect(0, 0, 1e-6, 5);
    ASSERT_EQ(d->dirtyRects().count(), 1);
    EXPECT_EQ(d->dirtyRects()[0].x, 3);
    EXPECT_EQ(d->dirtyRects()[0].y, 104);
    EXPECT_EQ(d->dirtyRects()[0].width, 10);
    EXPECT_EQ(queued(d), 1);
    EXPECT_FALSE(d->isFullRedrawPending());
    // Three rectangles outgrow the two inline places.
    d->invalidateRect(0, 0, 1, 1);
    d->invalidateRect(0, 0, 2, 2);
    EXPECT_EQ(d->dirtyRects().count(), 3);
    EXPECT_EQ(queued(d), 1);
}

TEST_F(PlacementOps, HiddenAreaTakesRectanglesButNoFullRedraw) {
    ASSERT_EQ(e.set(a, "is-hidden", "true"), "");
    drain();
    a->invalidate();
    EXPECT_EQ(queued(a), 0);
    EXPECT_FALSE(a->isFullRedrawPending());
    // A child of a hidden view is not effectively visible either.
    c->invalidate();
    EXPECT_EQ(queued(c), 0);
    a->invalidateRect(2, 2, 4, 4);
    EXPECT_EQ(a->dirtyRects().count(), 1);
    EXPECT_EQ(queued(a), 1);
}

TEST_F(PlacementOps, AViewBeingPreparedIsNotQueuedAgain) {
    a->setPreparedPaint(-1);
    a->invalidate();
    a->invalidateRect(0, 0, 5, 5);
    EXPECT_EQ(queued(a), 0);
    EXPECT_EQ(a->preparedPaint(), -1);
    a->setPreparedPaint(3);
    a->invalidate();
    EXPECT_EQ(a->preparedPaint(), 0);
    EXPECT_EQ(queued(a), 1);
}

TEST_F(PlacementOps, DisablingRunsMouseExitOnceAndRedrawsTheSubtree) {
    ASSERT_EQ(a->setDisabled(true), nullptr);
    ASSERT_EQ(a->setDisabled(true), nullptr);
    EXPECT_EQ(a->mouseExits, 1);
    EXPECT_TRUE(a->isDisabled());
    // The children keep their own flag.
    EXPECT_FALSE(b->isDisabled());
    drain();
    journal().clear();
    ASSERT_EQ(a->setDisabled(false), nullptr);
    EXPECT_EQ(a->mouseExits, 2);
    for (CView* v : {static_cast<CView*>(a), static_cast<CView*>(b), static_cast<CView*>(c)})
        EXPECT_EQ(queued(v), 1) << name(v);
    EXPECT_EQ(queued(d), 0);
    const std::vector<std::string> expected = {"mouse-exit ui.root.a", "disabled-state ui.root.a",
                                               "disabled-state ui.root.a.b", "disabled-state ui.root.a.b.c"};
    EXPECT_EQ(journal(), expected);
    // The attribute takes the same road.
    EXPECT_EQ(e.set(b, "is-disabled", "true"), "");
    EXPECT_TRUE(b->isDisabled());
    EXPECT_EQ(b->mouseExits, 1);
}

TEST_F(PlacementOps, AFailingMouseExitStillFinishesEveryStep) {
    ASSERT_EQ(a->setAttr(CString("fail-mouse-exit"), CString("true"), false), nullptr);
    journal().clear();
    const std::vector<std::string> lines = test::takeLines(a->setDisabled(true));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "probe failed");
    EXPECT_TRUE(a->isDisabled());
    EXPECT_EQ(queued(a), 1);
    EXPECT_EQ(queued(c), 1);
    const std::vector<std::string> expected = {"mouse-exit ui.root.a", "disabled-state ui.root.a",
                                               "disabled-state ui.root.a.b", "disabled-state ui.root.a.b.c"};
    EXPECT_EQ(journal(), expected);
}

TEST_F(PlacementOps, HidingAndShowing) {
    CSectorMap* map = e.view("ui.root")->sectorMap();
    // 400 x 300 pixels: 2 x 3 tiles of 240 x 144.
    map->rebuild(400, 300, 1.0, e.view("ui.root"));
    map->dirtyTiles().clear();
    // A dynamic view is never cached in the tiles: hiding it marks only the two tiles it leaves
    // (it lay at y 100, 20 high, across the window).
    ASSERT_EQ(e.set(d, "is-hidden", "true"), "");
    EXPECT_EQ(map->dirtyTiles().count(), 2);
    EXPECT_FALSE(d->area()->isOwnVisible());
    // The hover refresh lays the window out at once: the hidden view reports empty rectangles.
    EXPECT_EQ(d->appliedClipRect().width, 0);
    // A static view marks the tiles under the root's total rectangle (the whole window).
    map->dirtyTiles().clear();
    ASSERT_EQ(e.set(a, "is-hidden", "true"), "");
    EXPECT_EQ(map->dirtyTiles().count(), 6);
    EXPECT_EQ(c->appliedClipRect().width, 0);
    // Hiding again changes nothing; showing lays out again.
    ASSERT_EQ(e.set(a, "is-hidden", "1"), "");
    ASSERT_EQ(e.set(a, "is-hidden", "false"), "");
    EXPECT_EQ(a->appliedClipRect().width, 400);
    // "is-weak-hide": no hover refresh, so no layout until the window's next step.
    const double before = w->appliedClipRect().width;
    ASSERT_GT(before, 0);
    ASSERT_EQ(e.set(w, "is-hidden", "true"), "");
    EXPECT_FALSE(w->area()->isOwnVisible());
    EXPECT_EQ(w->appliedClipRect().width, before);
    ASSERT_EQ(e.view("ui.root")->updateLayout(), nullptr);
    EXPECT_EQ(w->appliedClipRect().width, 0);
}

TEST_F(PlacementOps, OpacitiesMultiplyDownTheTree) {
    ASSERT_EQ(e.set(a, "opacity", "0.5"), "");
    EXPECT_EQ(c->effectiveOpacity(), 0.5);
    drain();
    b->setOpacity(0.5);
    EXPECT_EQ(b->effectiveOpacity(), 0.25);
    EXPECT_EQ(c->effectiveOpacity(), 0.25);
    EXPECT_EQ(queued(b), 1);
    drain();
    b->setOpacity(0.5);
    EXPECT_EQ(queued(b), 0);
    // Not clamped here, clamped by the attribute.
    b->setOpacity(2);
    EXPECT_EQ(b->opacity(), 2);
    EXPECT_EQ(c->effectiveOpacity(), 1.0);
    ASSERT_EQ(e.set(b, "opacity", "2"), "");
    EXPECT_EQ(b->opacity(), 1);
    // Draw opacity has its own product.
    b->setDrawOpacity(0.5);
    ASSERT_EQ(e.set(a, "draw-opacity", "0.5"), "");
    EXPECT_EQ(c->effectiveDrawOpacity(), 0.25);
    EXPECT_EQ(c->effectiveOpacity(), 0.5);
}

} // namespace

} // namespace placementopstest
