// The layout pass on small area trees whose rectangles are worked out by hand in the comments:
// edge runs and flush rules, hidden, overlay, window-overlay, match and scroller children,
// clipping by ancestors with every unclip level, spread and scrolling, the order of reports.
#include "UI/Support/LayoutTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace layoutpasstest {

using namespace kel;
using namespace layouttest;
using kel::test::CLogCapture;

namespace {

TEST(LayoutPass, NothingQueuedSucceedsAtOnce) {
    CTree tree(400, 300);
    tree.layout();
    tree.journal.clear();
    tree.layout();
    EXPECT_TRUE(tree.journal.empty());
}

TEST(LayoutPass, LeftLeftFullStartsANewRunWhenTheModeChanges) {
    // Root 400 x 300. First child: left, 100 fixed; second: left, 50 % of what the first left
    // (its width mode differs, so a new run measures 400 - 100 = 300): 150 at x 100; the full
    // child gets the remaining slot (250, 0, 150, 300).
    CTree tree(400, 300);
    CNode* a = tree.node(tree.root, CViewArea::kLeft, 100, 300);
    CNode* b = tree.node(tree.root, CViewArea::kLeft, -1, 300);
    b->area->setWidthPercent(0.5);
    CNode* c = tree.node(tree.root, CViewArea::kFull, -1, 300);
    c->area->setWidthPercent(1);
    tree.layout();
    expectRect(a->lastTotal, 0, 0, 100, 300, "a");
    EXPECT_EQ(b->area->value(CViewArea::kAvailableWidth), 300);
    expectRect(b->lastTotal, 100, 0, 150, 300, "b");
    EXPECT_EQ(c->area->value(CViewArea::kSlotX), 250);
    EXPECT_EQ(c->area->value(CViewArea::kSlotWidth), 150);
    expectRect(c->lastTotal, 250, 0, 150, 300, "c");
}

TEST(LayoutPass, OneRunSharesItsAvailableSize) {
    // Three top children of 33 % and the same width mode all measure the 300 taken before the
    // first: 99 each, stacked at 0, 99, 198.
    CTree tree(400, 300);
    std::vector<CNode*> n;
    for (int i = 0; i < 3; ++i) {
        n.push_back(tree.node(tree.root, CViewArea::kTop, 400));
        n.back()->area->setHeightPercent(0.33);
    }
    tree.layout();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(n[i]->area->value(CViewArea::kAvailableHeight), 300) << i;
        expectRect(n[i]->lastTotal, 0, 99.0 * i, 400, 99, std::to_string(i));
    }
}

struct FlushCase {
    int32_t placement;
    int32_t alignH, alignV;
    double x, y;
};

TEST(LayoutPass, FlushRulesAndAlignment) {
    // A 100 x 50 child in a 400 x 300 root: left and right are flush whatever alignment-h says,
    // top and bottom flush vertically; otherwise the alignment (centre by default) decides.
    const FlushCase cases[] = {
        {CViewArea::kRight, -1, 0, 300, 125}, {CViewArea::kRight, 0, -1, 300, 0},
        {CViewArea::kLeft, 1, 1, 0, 250},     {CViewArea::kLeft, 0, 0, 0, 125},
        {CViewArea::kTop, -1, 1, 0, 0},       {CViewArea::kTop, 0, 1, 150, 0},
        {CViewArea::kTop, 1, 0, 300, 0},      {CViewArea::kBottom, 1, -1, 300, 250},
        {CViewArea::kBottom, -1, 0, 0, 250},  {CViewArea::kFull, 0, 0, 150, 125},
        {CViewArea::kFull, -1, 1, 0, 250},    {CViewArea::kFull, 1, -1, 300, 0},
    };
    for (const FlushCase& c : cases) {
        CTree tree(400, 300);
        CNode* n = tree.node(tree.root, c.placement, 100, 50);
        n->area->setAlignmentH(c.alignH);
        n->area->setAlignmentV(c.alignV);
        tree.layout();
        const std::string what =
            std::to_string(c.placement) + "/" + std::to_string(c.alignH) + "/" + std::to_string(c.alignV);
        expectRect(n->lastTotal, c.x, c.y, 100, 50, what);
    }
}

TEST(LayoutPass, OuterBordersAndRoundingOfRightChildren) {
    // Right child 101 wide with outer borders 2 and 3 in a 400 root: W = 106, flush right:
    // x = 0 + 2 + (400 - 106) = 296. A left child after it starts at the left edge.
    CTree tree(400, 300);
    CNode* r = tree.node(tree.root, CViewArea::kRight, 101, 300);
    r->area->setOuterBorderLeft(2);
    r->area->setOuterBorderRight(3);
    CNode* l = tree.node(tree.root, CViewArea::kLeft, 50, 300);
    l->area->setOuterBorderLeft(4);
    tree.layout();
    EXPECT_EQ(r->x(), 296);
    EXPECT_EQ(l->x(), 4);
    EXPECT_EQ(l->area->value(CViewArea::kSlotWidth), 294); // 400 - 106
}

TEST(LayoutPass, HiddenChildConsumesNothingAndIsReportedEmpty) {
    // a and c are left children of 25 % (same modes, one run): both measure the root's 400. The
    // hidden child between them (fixed width, another mode) neither consumes space nor breaks
    // the run; visible it starts a run of its own and c a third one over the 200 left (50 wide).
    CTree tree(400, 300);
    CNode* a = tree.node(tree.root, CViewArea::kLeft, -1, 300);
    a->area->setWidthPercent(0.25);
    CNode* hidden = tree.node(tree.root, CViewArea::kLeft, 100, 300);
    CNode* c = tree.node(tree.root, CViewArea::kLeft, -1, 300);
    c->area->setWidthPercent(0.25);
    hidden->area->setShown(false);
    tree.layout();
    EXPECT_EQ(hidden->reports, 1);
    expectRect(hidden->lastTotal, 0, 0, 0, 0);
    expectRect(hidden->lastClip, 0, 0, 0, 0);
    expectRect(a->lastTotal, 0, 0, 100, 300);
    expectRect(c->lastTotal, 100, 0, 100, 300);
    EXPECT_EQ(tree.root->area->value(CViewArea::kPlacedChildCount), 2);

    hidden->area->setShown(true);
    tree.layout();
    expectRect(hidden->lastTotal, 100, 0, 100, 300);
    expectRect(c->lastTotal, 200, 0, 50, 300);

    // Hidden again: reported with zero rectangles, no redraw queued; the stored total becomes
    // zero while the stored clip keeps its last value.
    tree.root->area->solver().detachQueue(CPlacementSolver::kRedrawQueue);
    hidden->area->setShown(false);
    tree.layout();
    expectRect(hidden->lastClip, 0, 0, 0, 0);
    expectRect(hidden->area->totalRect(), 0, 0, 0, 0);
    expectRect(hidden->area->clipRect(), 100, 0, 100, 300);
    EXPECT_EQ(tree.root->area->solver().queue(CPlacementSolver::kRedrawQueue).indexOf(hidden->area), -1);
}

TEST(LayoutPass, TwoFullChildrenOverlap) {
    CTree tree(400, 300);
    CNode* a = tree.node(tree.root, CViewArea::kFull, 200, 100);
    CNode* b = tree.node(tree.root, CViewArea::kFull, 200, 100);
    tree.layout();
    expectRect(a->lastTotal, 100, 100, 200, 100);
    expectRect(b->lastTotal, 100, 100, 200, 100);
}

TEST(LayoutPass, OverlayIgnoresInnerBordersAndEdgeChildren) {
    // Root with inner borders 10 and a left child of 100: an overlay child of 100 % covers the
    // whole root; its clip is not cut by the inner borders either.
    CTree tree(400, 300);
    tree.root->area->setInnerBorderLeft(10);
    tree.root->area->setInnerBorderTop(10);
    tree.root->area->setInnerBorderRight(10);
    tree.root->area->setInnerBorderBottom(10);
    CNode* left = tree.node(tree.root, CViewArea::kLeft, 100, 280);
    CNode* over = tree.node(tree.root, CViewArea::kOverlay);
    over->area->setWidthPercent(1);
    over->area->setHeightPercent(1);
    tree.layout();
    expectRect(left->lastTotal, 10, 10, 100, 280);
    expectRect(over->lastTotal, 0, 0, 400, 300);
    expectRect(over->lastClip, 0, 0, 400, 300);
}

TEST(LayoutPass, WindowOverlayTakesTheRoot) {
    CTree tree(400, 300);
    CNode* panel = tree.node(tree.root, CViewArea::kLeft, 150, 300);
    CNode* inner = tree.node(panel, CViewArea::kTop, 150, 40);
    CNode* wo = tree.node(inner, CViewArea::kWindowOverlay);
    wo->area->setWidthPercent(1);
    wo->area->setHeightPercent(1);
    tree.layout();
    expectRect(wo->lastTotal, 0, 0, 400, 300);
    expectRect(wo->lastClip, 0, 0, 400, 300); // only the window clips it
}

TEST(LayoutPass, MatchCopiesItsTarget) {
    CTree tree(400, 300);
    CNode* target = tree.node(tree.root, CViewArea::kRight, 120, 80);
    CNode* m = tree.node(tree.root, CViewArea::kMatch, 10, 10);
    m->area->setMatchArea(target->area);
    tree.layout();
    expectRect(target->lastTotal, 280, 110, 120, 80);
    expectRect(m->lastTotal, 280, 110, 120, 80);
    // The target moves: the matcher follows without another layout of its parent.
    target->area->setFixedWidth(100);
    tree.layout();
    expectRect(m->lastTotal, 300, 110, 100, 80);
}

TEST(LayoutPass, MatchWithoutTargetKeepsItsOwnSize) {
    CTree tree(400, 300);
    CTree otherWindow(100, 100);
    CNode* m = tree.node(tree.root, CViewArea::kMatch, 30, 20);
    m->area->setMatchArea(otherWindow.root->area); // another solver's variables: not taken
    EXPECT_EQ(m->area->matchArea(), nullptr);
    tree.layout();
    expectRect(m->lastTotal, 0, 0, 30, 20);
    EXPECT_EQ(m->area->value(CViewArea::kSlotWidth), 400);
}

TEST(LayoutPass, DestroyedMatchTargetActsAsMissing) {
    CTree tree(400, 300);
    CNode* holder = tree.node(tree.root, CViewArea::kTop, 400, 100);
    CNode* target = tree.node(holder, CViewArea::kLeft, 50, 60);
    CNode* m = tree.node(tree.root, CViewArea::kMatch);
    m->area->setMatchArea(target->area);
    tree.layout();
    expectRect(m->lastTotal, 0, 20, 50, 60);
    tree.destroy(target);
    EXPECT_EQ(m->area->matchArea(), nullptr);
    tree.layout(); // reads nothing of the freed area
    holder->area->setFixedHeight(200);
    tree.node(holder, CViewArea::kLeft, 70, 70); // the freed variables are reused
    tree.layout();
    expectRect(m->lastTotal, 0, 20, 50, 60);
}

TEST(LayoutPass, ScrollerChildren) {
    // Scrollable 300 x 200 child (at 50, 50 in 400 x 300) with scroller width 12 and height 8.
    CTree tree(400, 300);
    CNode* s = tree.node(tree.root, CViewArea::kFull, 300, 200, true);
    s->area->setScrollerWidth(12);
    s->area->setScrollerHeight(8);
    CNode* v = tree.node(s, CViewArea::kScrollerV, 12);
    v->area->setHeightPercent(1);
    CNode* h = tree.node(s, CViewArea::kScrollerH, -1, 8);
    h->area->setWidthPercent(1);
    CNode* p = tree.node(s, CViewArea::kScrollerP, 12, 8);
    tree.layout();
    EXPECT_EQ(v->x(), 50 + 288);
    EXPECT_EQ(v->area->value(CViewArea::kSlotHeight), 192);
    expectRect(v->lastTotal, 338, 50, 12, 192);
    expectRect(v->lastClip, 338, 50, 12, 192); // in the strip outside the viewport
    expectRect(h->lastTotal, 50, 50 + 192, 288, 8);
    expectRect(p->lastTotal, 338, 242, 12, 8);
}

struct UnclipCase {
    int32_t level;
    double x, y, w, h;
};

TEST(LayoutPass, ClippingByAncestors) {
    // Root 400 x 300; P 300 x 200 centred at (50, 50); C 100 x 100 centred in P at (150, 100);
    // G 500 x 500 centred on C at (-50, -100).
    const UnclipCase cases[] = {
        {0, 150, 100, 100, 100},   // clipped by C
        {1, 50, 50, 300, 200},     // C skipped, clipped by P
        {-2, 0, 0, 400, 300},      // the root's clip only
        {-1, -50, -100, 500, 500}, // no scrollable ancestor: nothing clips
    };
    for (const UnclipCase& c : cases) {
        CTree tree(400, 300);
        CNode* p = tree.node(tree.root, CViewArea::kFull, 300, 200);
        CNode* ch = tree.node(p, CViewArea::kFull, 100, 100);
        CNode* g = tree.node(ch, CViewArea::kFull, 500, 500);
        g->area->setUnclipLevel(c.level);
        tree.layout();
        expectRect(g->lastTotal, -50, -100, 500, 500, "total " + std::to_string(c.level));
        expectRect(g->lastClip, c.x, c.y, c.w, c.h, "clip " + std::to_string(c.level));
    }
}

TEST(LayoutPass, UnclipLevelReportsOnceEvenWithoutChange) {
    CTree tree(400, 300);
    CNode* n = tree.node(tree.root, CViewArea::kFull, 100, 100);
    tree.layout();
    const int reports = n->reports;
    n->area->setUnclipLevel(0);
    tree.layout();
    EXPECT_EQ(n->reports, reports + 1);
    tree.root->area->solver().addAreaUpdate(n->area);
    tree.layout();
    EXPECT_EQ(n->reports, reports + 1); // unchanged rectangles are not reported
}

TEST(LayoutPass, ClippingByScrollingAncestorsOnly) {
    // Scrollable S (200 x 200 at 100, 50) holds P (100 x 100 at 150, 100) holding G 300 x 300 at
    // (50, 0); with level -1 only S clips G: (100, 50, 200, 200).
    CTree tree(400, 300);
    CNode* s = tree.node(tree.root, CViewArea::kFull, 200, 200, true);
    CNode* p = tree.node(s, CViewArea::kFull, 100, 100);
    CNode* g = tree.node(p, CViewArea::kFull, 300, 300);
    g->area->setUnclipLevel(-1);
    tree.layout();
    expectRect(g->lastTotal, 50, 0, 300, 300);
    expectRect(g->lastClip, 100, 50, 200, 200);
}

TEST(LayoutPass, SpreadGrowsBothRectangles) {
    // Spread 2 units at total scale 1.5 is 3 pixels on each side.
    CTree tree(400, 300, 1.5);
    CNode* n = tree.node(tree.root, CViewArea::kFull, 100, 100);
    n->area->setSpreadLeft(3);
    n->area->setSpreadTop(3);
    n->area->setSpreadRight(3);
    n->area->setSpreadBottom(3);
    tree.layout();
    expectRect(n->lastTotal, 147, 97, 106, 106);
    expectRect(n->lastClip, 147, 97, 106, 106);
}

TEST(LayoutPass, ScrollableAreaRectangles) {
    // 300 wide, scroller 12, ratio 0.5, offset 0.25: viewport 288, content 576 starting
    // 0.25 * 576 = 144 left of the area (at x 50).
    CTree tree(400, 300);
    CNode* s = tree.node(tree.root, CViewArea::kFull, 300, 200, true);
    s->area->setScrollerWidth(12);
    s->area->setRatioX(0.5);
    s->area->setOffsetX(0.25);
    CNode* content = tree.node(s, CViewArea::kLeft, 100, 50);
    tree.layout();
    expectRect(s->lastClip, 50, 50, 288, 200);
    expectRect(s->lastTotal, 50 - 144, 50, 576, 200);
    // The content rectangle is the scrolled one: a left child starts at its left edge, centred
    // vertically; it lies left of the viewport and is clipped away at its own position.
    expectRect(content->lastTotal, -94, 125, 100, 50);
    expectRect(content->lastClip, -94, 125, 0, 0);
}

TEST(LayoutPass, ChildOutsideItsParentsClip) {
    // P is 100 x 100 at (150, 100); C with an outer left border of 500, aligned left: x = 650.
    CTree tree(400, 300);
    CNode* p = tree.node(tree.root, CViewArea::kFull, 100, 100);
    CNode* c = tree.node(p, CViewArea::kFull, 100, 100);
    c->area->setOuterBorderLeft(500);
    c->area->setAlignmentH(-1);
    tree.layout();
    expectRect(c->lastTotal, 650, 100, 100, 100);
    expectRect(c->lastClip, 650, 100, 0, 0);
}

TEST(LayoutPass, ParentsAreReportedBeforeTheirChildren) {
    CTree tree(400, 300);
    CNode* a = tree.node(tree.root, CViewArea::kLeft, 200, 300);
    CNode* b = tree.node(a, CViewArea::kTop, 200, 100);
    CNode* c = tree.node(b, CViewArea::kRight, 50, 50);
    tree.node(c, CViewArea::kFull, 10, 10);
    tree.node(tree.root, CViewArea::kFull, 100, 100);
    tree.layout();
    auto check = [&] {
        for (size_t i = 0; i < tree.journal.size(); ++i) {
            CNode* parent = tree.journal[i].node->parentNode();
            if (!parent) continue;
            for (size_t k = i + 1; k < tree.journal.size(); ++k)
                EXPECT_NE(tree.journal[k].node, parent) << "a parent reported after its child";
        }
    };
    check();
    EXPECT_GE(tree.journal.size(), 6u);
    tree.journal.clear();
    tree.root->area->setScaleVariables(2, 1); // everything moves
    tree.layout();
    check();
    EXPECT_GE(tree.journal.size(), 6u);
}

TEST(LayoutPass, ScaleChangeMovesEverythingWithoutSetters) {
    // Sizes given in pixels at scale 1 are units: at scale 2 everything doubles.
    CTree tree(400, 300);
    CNode* a = tree.node(tree.root, CViewArea::kLeft, 100, 50);
    a->area->setOuterBorderLeft(5);
    CNode* b = tree.node(tree.root, CViewArea::kFull, 40, 30);
    tree.layout();
    expectRect(a->lastTotal, 5, 125, 100, 50);
    tree.root->area->setScaleVariables(2, 1);
    tree.layout();
    expectRect(a->lastTotal, 10, 250, 200, 100);
    // b: slot from x 210 over 590 (root 800 wide now): 210 + (590 - 80) / 2 = 465.
    expectRect(b->lastTotal, 465, 270, 80, 60);
}

} // namespace

} // namespace layoutpasstest
