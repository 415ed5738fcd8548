// View areas without a layout pass: what each setter stores (constants, programs, values that
// follow the window scale), the defaults of a new area, the queueing rules, and the trace and dump
// texts of the update handler and the area.
#include "UI/Support/LayoutTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace viewareatest {

using namespace kel;
using namespace layouttest;
using kel::test::CLogCapture;
using Op = CPlacementSolver::EOpcode;

namespace {

// A fresh area keeps its own shown flag apart from its effective visibility. The second depends on
// the areas above it, so the child of a hidden node still counts as shown itself but is not
// effectively visible.
TEST(ViewArea, NewChildDefaults) {
    CTree tree(400, 300);
    CNode* hidden = tree.node(tree.root, CViewArea::kLeft);
    // Hidden before the child below is made, so the child has to pick up its parent's state on
    // creation and not through a later change.
    hidden->area->setShown(false);
    CNode* n = tree.node(tree.root, CViewArea::kPlacementNone);
    CNode* under = tree.node(hidden, CViewArea::kPlacementNone);
    CViewArea* a = n->area;
    EXPECT_EQ(a->placement(), 0);
    EXPECT_EQ(a->widthMode(), 0);
    EXPECT_EQ(a->heightMode(), 0);
    // A new area is not unlimited: its maximum is an ordinary fixed value of 999999, and its mode
    // says so. The tests of scaled values below depend on this, because the value takes part in
    // scaling like any other.
    EXPECT_EQ(a->value(CViewArea::kMaxWidth), 999999);
    EXPECT_EQ(a->value(CViewArea::kMaxHeight), 999999);
    EXPECT_EQ(a->maxWidthMode(), CViewArea::kModeFixed);
    EXPECT_EQ(a->value(CViewArea::kMinWidth), 0);
    EXPECT_TRUE(a->isAutoCompactWidth());
    EXPECT_TRUE(a->isAutoCompactHeight());
    EXPECT_TRUE(a->isEffectivelyVisible());
    EXPECT_FALSE(under->area->isEffectivelyVisible());
    EXPECT_TRUE(under->area->isOwnVisible());
    EXPECT_EQ(tree.root->area->placement(), CViewArea::kFull);
    // The lower bound for scroll ratios is small but not zero. A ratio set below the bound is
    // raised to it, as the RatioAtLeastMinimum case shows with a larger bound.
    EXPECT_EQ(a->minRatioX(), 0.0001);
}

// The program of a variable as (opcode, operand value) text, constants shown by value.
std::string programText(const CViewArea* a, int32_t variable) {
    // The solver holds the code and the constants, while the area only maps its own variable
    // number to a solver index. A variable that has a plain value and no program gives an empty
    // string.
    const CPlacementSolver& s = a->solver();
    const CPlacementCode& r = s.code(a->variableIndex(variable));
    std::string out;
    for (int32_t pc = 0; pc < r.size(); ++pc) {
        // Two opcodes carry an operand in the next slot, and their branches step over it with
        // ++pc. Without that step the operand would be read as an opcode on the next round.
        const int32_t op = r[pc];
        if (!out.empty()) out += ' ';
        if (op == Op::kPushConstant) {
            char buf[64];
            // The operand is an index into the solver's constants, so the text shows the value
            // found there. %g keeps six significant digits, enough for small values such as 5, but
            // 499999.5 would lose its fraction.
            std::snprintf(buf, sizeof buf, "k%g", s.constant(r[++pc]));
            out += buf;
        } else if (op == Op::kPushVariable) {
            const int32_t v = r[++pc];
            // Only the two scale variables get a name. Any other variable prints as v, so the text
            // cannot tell which one was pushed.
            out += v == a->totalScaleVariable() ? "total" : v == a->pixelScaleVariable() ? "pixel" : "v";
        } else {
            // Other opcodes print as their enum numbers, so expected texts such as "k5 total 10
            // 12" change when the enum is renumbered.
            out += std::to_string(op);
        }
    }
    return out;
}

TEST(ViewArea, ScaledConstantsFollowTheScale) {
    CTree tree(400, 300, 2.0, 1.0);
    CViewArea* a = tree.node(tree.root, CViewArea::kLeft)->area;
    // The outer border is given in pixels at the current scale. It is stored as 10 / 2 = 5 units
    // times the total scale, so it reads back as 10 now and as 5 x 3 = 15 once the scale is 3.
    a->setOuterBorderLeft(10);
    EXPECT_EQ(programText(a, CViewArea::kOuterLeft), "k5 total 10 12");
    EXPECT_EQ(a->value(CViewArea::kOuterLeft), 10);
    // The inner border takes units and not pixels: 10 units read 10 x 2 = 20 at scale 2 and 30 at
    // scale 3. The same argument therefore means different things to the two border setters.
    a->setInnerBorderLeft(10);
    EXPECT_EQ(a->value(CViewArea::kInnerLeft), 20);
    // The scale is set on the root area, yet the child's values change with no layout pass in
    // between, because they are programs over the scale variables.
    tree.root->area->setScaleVariables(3.0, 1.0);
    EXPECT_EQ(a->value(CViewArea::kOuterLeft), 15);
    EXPECT_EQ(a->value(CViewArea::kInnerLeft), 30);
    // Zero is the same at each scale, so the setter leaves no program behind. The earlier scaled
    // program has to go as well, or the border would still read 30.
    a->setInnerBorderLeft(0);
    EXPECT_EQ(programText(a, CViewArea::kInnerLeft), "");
    EXPECT_EQ(a->value(CViewArea::kInnerLeft), 0);
    // The maximum set at creation also follows (999999 pixels at scale 2, then scale 3).
    EXPECT_EQ(a->value(CViewArea::kMaxWidth), 1499999);
}

// The open maximum of a new area follows every later scale from the one it was made at, in
// areas made at different scales and in nested ones; a maximum set later (fixed, in percent, or
// zero) is the area's own and no scale change brings the open one back.
TEST(ViewArea, OpenMaximumFollowsTheScaleUntilAMaximumIsSet) {
    // Starting at scale 1 makes the first area's open maximum 999999 whole units. Areas made after
    // the change to scale 2 hold 499999.5 units, and this difference is what the expectations
    // below tell apart.
    CTree tree(400, 300, 1.0, 1.0);
    CNode* early = tree.node(tree.root, CViewArea::kLeft);
    tree.root->area->setScaleVariables(2.0, 1.0);
    CNode* late = tree.node(tree.root, CViewArea::kLeft);
    CNode* nested = tree.node(late, CViewArea::kLeft);
    CNode* fixed = tree.node(tree.root, CViewArea::kLeft);
    CNode* percent = tree.node(tree.root, CViewArea::kLeft);
    CNode* zero = tree.node(tree.root, CViewArea::kLeft);
    // Given at scale 2, so 100 pixels are kept as 50 units: 150 at scale 3 and 50 at scale 1.
    fixed->area->setMaxWidth(100);
    percent->area->setMaxHeightPercent(0.5);
    zero->area->setMaxWidth(0);
    EXPECT_EQ(early->area->value(CViewArea::kMaxWidth), 1999998); // 999999 units at scale 2
    EXPECT_EQ(late->area->value(CViewArea::kMaxWidth), 999999);

    tree.root->area->setScaleVariables(3.0, 1.0);
    EXPECT_EQ(early->area->value(CViewArea::kMaxWidth), 2999997);
    EXPECT_EQ(early->area->value(CViewArea::kMaxHeight), 2999997);
    EXPECT_EQ(late->area->value(CViewArea::kMaxWidth), 1499999); // 499999.5 units, rounded up
    EXPECT_EQ(nested->area->value(CViewArea::kMaxHeight), 1499999);
    EXPECT_EQ(fixed->area->value(CViewArea::kMaxWidth), 150);
    // Width and height maximums are independent. Setting one leaves the other open and still
    // following the scale.
    EXPECT_EQ(fixed->area->value(CViewArea::kMaxHeight), 1499999);
    // A percent maximum depends on the available size, which no layout pass has filled here. The
    // check therefore only rules out a return of the open maximum and names no exact value.
    EXPECT_NE(percent->area->value(CViewArea::kMaxHeight), 1499999);
    EXPECT_EQ(percent->area->value(CViewArea::kMaxWidth), 1499999);
    // A zero maximum counts as set, not as a missing one. It must not fall back to the open value
    // when the scale changes.
    EXPECT_EQ(zero->area->value(CViewArea::kMaxWidth), 0);

    tree.root->area->setScaleVariables(1.0, 1.0);
    EXPECT_EQ(late->area->value(CViewArea::kMaxWidth), 500000); // 499999.5 rounds away from zero
    EXPECT_EQ(fixed->area->value(CViewArea::kMaxWidth), 50);
    EXPECT_EQ(zero->area->value(CViewArea::kMaxWidth), 0);
}

// One size rule per entry: the area's state and scales, the calls that set it up, and the variable
// to read with its expected value.
struct SizeCase {
    std::string name;
    // Runs the case on the root area, for which the test fills in no available size. A case that
    // needs one there has to set it itself. The scrollable flag has no effect on such a case.
    bool onRoot;
    bool scrollable;
    double total, pixel;
    std::function<void(CViewArea* a, CViewArea* parent)> set; // runs with available 300 x 200
    int32_t variable;
    double expected;
};
// GoogleTest finds this through argument-dependent lookup, so it must stay in the namespace of
// SizeCase. Without it a failing case would be printed as raw bytes and not by its name.
void PrintTo(const SizeCase& c, std::ostream* os) {
    *os << c.name;
}

class ViewAreaSize : public ::testing::TestWithParam<SizeCase> {};

// Layout is never run: the inputs a pass would supply are written straight into the solver, then
// the case's setters run and one variable is read. The parent node exists for root cases too, so
// each case can be handed both areas.
TEST_P(ViewAreaSize, Value) {
    const SizeCase& c = GetParam();
    CTree tree(400, 300, c.total, c.pixel);
    CNode* parent = tree.node(tree.root, CViewArea::kLeft);
    CNode* n = c.onRoot ? tree.root : tree.node(parent, CViewArea::kLeft, -1, -1, c.scrollable);
    CPlacementSolver& s = n->area->solver();
    if (!c.onRoot) {
        // Must come before the case's own setup, since some cases replace the available width with
        // another number.
        s.setValue(n->area->variableIndex(CViewArea::kAvailableWidth), 300);
        s.setValue(n->area->variableIndex(CViewArea::kAvailableHeight), 200);
    }
    c.set(n->area, parent->area);
    // The comparison allows only a few units in the last place, so a case that expects an
    // unrounded value fails if the rule starts rounding.
    EXPECT_DOUBLE_EQ(n->area->value(c.variable), c.expected);
}

// Takes 10 off horizontal sizes in the cases, all of which use it at scale 1. Top and bottom
// borders stay zero.
void borders(CViewArea* a) {
    a->setOuterBorderLeft(4);
    a->setOuterBorderRight(6);
}
// Sets the number that balanced sizes divide by, without adding real children.
void placed(CViewArea* parent, double count) {
    parent->solver().setValue(parent->variableIndex(CViewArea::kPlacedChildCount), count);
}

// With no name generator the tests are numbered by position, so inserting a case shifts the
// numbers of those after it. The first two cases belong together: at pixel scale 2 a fixed 101
// becomes 102 on the root, the next multiple of 2, while a child keeps 101.
INSTANTIATE_TEST_SUITE_P(Cases, ViewAreaSize,
                         ::testing::Values(SizeCase{"FixedOnRootSnapsToPhysicalPixels", true, false, 2, 2,
                                                    [](CViewArea* a, CViewArea*) { a->setFixedWidth(101); },
                                                    CViewArea::kWidth, 102},
                                           SizeCase{"FixedOnChild", false, false, 2, 2,
                                                    [](CViewArea* a, CViewArea*) { a->setFixedWidth(101); },
                                                    CViewArea::kWidth, 101},
                                           SizeCase{"FixedClampedToMax", false, false, 1, 1,
                                                    [](CViewArea* a, CViewArea*) {
                                                        a->setMaxWidth(80);
                                                        a->setFixedWidth(101);
                                                    },
                                                    CViewArea::kWidth, 80},
                                           SizeCase{"FixedClampedToMinOnRoot", true, false, 2, 2,
                                                    [](CViewArea* a, CViewArea*) {
                                                        // The root's width is a multiple of the pixel scale
                                                        // even when the minimum decides it: 101 is raised to
                                                        // 151, and the result is 152.
                                                        a->setMinWidth(151);
                                                        a->setFixedWidth(101);
                                                    },
                                                    CViewArea::kWidth, 152},
                                           SizeCase{"PercentAboveOneIsOne", false, false, 1, 1,
                                                    [](CViewArea* a, CViewArea*) {
                                                        borders(a);
                                                        // A plain percent is limited to 1 before the borders
                                                        // come off: 300 x 1 - 10 = 290, where 1.5 would have
                                                        // given 440.
                                                        a->setWidthPercent(1.5);
                                                    },
                                                    CViewArea::kWidth, 290},
                                           SizeCase{
                                               "PercentHalfRounds", false, false, 1, 1,
                                               [](CViewArea* a, CViewArea*) { a->setHeightPercent(0.3333); },
                                               CViewArea::kHeight, 67},
                                           SizeCase{"CompactPercentMultipliesUnrounded", false, false, 1, 1,
                                                    [](CViewArea* a, CViewArea*) {
                                                        // An odd width makes the product end in a half, so
                                                        // rounding would show: 201 x 1.5 = 301.5. The factor
                                                        // above 1 also counts in full, unlike in the plain
                                                        // percent rule.
                                                        a->solver().setValue(
                                                            a->variableIndex(CViewArea::kAvailableWidth),
                                                            201);
                                                        a->setWidthCompactPercent(1.5);
                                                    },
                                                    CViewArea::kWidth, 301.5},
                                           SizeCase{"CompactPercentTakesParentCompactWhenLarger", false,
                                                    false, 1, 1,
                                                    [](CViewArea* a, CViewArea* p) {
                                                        // The base is the larger of the available width and
                                                        // the parent's compact width. 350 beats the 300
                                                        // available, so a factor of 1.0 gives 350.
                                                        p->setCompactWidth(350);
                                                        a->setWidthCompactPercent(1.0);
                                                    },
                                                    CViewArea::kWidth, 350},
                                           SizeCase{"CompactPercentOnRootCountsNoParent", true, false, 1, 1,
                                                    [](CViewArea* a, CViewArea*) {
                                                        // The root has no parent whose compact width could
                                                        // enter the comparison, so the available width alone
                                                        // is the base: 100 x 0.5 = 50.
                                                        a->solver().setValue(
                                                            a->variableIndex(CViewArea::kAvailableWidth),
                                                            100);
                                                        a->setWidthCompactPercent(0.5);
                                                    },
                                                    CViewArea::kWidth, 50},
                                           SizeCase{"BalancedOverThree", false, false, 1, 1,
                                                    [](CViewArea* a, CViewArea* p) {
                                                        // Each area gets an equal share first and pays its
                                                        // own borders out of it: 300 / 3 - 10 = 90. Taking
                                                        // the borders off before dividing would give about
                                                        // 96.7.
                                                        placed(p, 3);
                                                        borders(a);
                                                        a->setWidthBalanced();
                                                    },
                                                    CViewArea::kWidth, 90},
                                           SizeCase{"BalancedOverNone", false, false, 1, 1,
                                                    [](CViewArea* a, CViewArea* p) {
                                                        // A count of zero must not divide by zero. It acts
                                                        // like one child, which gives 300 - 10 = 290.
                                                        placed(p, 0);
                                                        borders(a);
                                                        a->setWidthBalanced();
                                                    },
                                                    CViewArea::kWidth, 290},
                                           SizeCase{
                                               "CompactWithScroller", false, true, 1, 1,
                                               [](CViewArea* a, CViewArea*) {
                                                   // A scrollable area adds room for its scroller to
                                                   // the compact content width: 100 + 12 = 112.
                                                   a->setScrollerWidth(12);
                                                   a->setCompactWidth(100);
                                                   a->setWidthCompact();
                                               },
                                               CViewArea::kWidth, 112},
                                           SizeCase{"CompactWithoutScroller", false, false, 1, 1,
                                                    [](CViewArea* a, CViewArea*) {
                                                        a->setScrollerWidth(12); // ignored: not scrollable
                                                        a->setCompactWidth(100);
                                                        // The compact width covers the content only, and the
                                                        // inner border is added on top: 100 + 3 = 103.
                                                        a->setInnerBorderLeft(3);
                                                        a->setWidthCompact();
                                                    },
                                                    CViewArea::kWidth, 103},
                                           SizeCase{"FullSimple", false, false, 1, 1,
                                                    [](CViewArea* a, CViewArea*) {
                                                        // These borders are horizontal, so they must leave
                                                        // the height at the full 200.
                                                        borders(a);
                                                        a->setHeightFullSimple();
                                                    },
                                                    CViewArea::kHeight, 200},
                                           SizeCase{"MinPercentNotRounded", false, false, 1, 1,
                                                    [](CViewArea* a, CViewArea*) {
                                                        // 300 x 0.3333 - 10 = 89.99 is kept as it is,
                                                        // whereas the percent height case above rounds 66.66
                                                        // to 67.
                                                        borders(a);
                                                        a->setMinWidthPercent(0.3333);
                                                    },
                                                    CViewArea::kMinWidth, 300 * 0.3333 - 10},
                                           SizeCase{"MinCompactWithScroller", false, true, 1, 1,
                                                    [](CViewArea* a, CViewArea*) {
                                                        // The scroller's height is added to the minimum in
                                                        // the same way as its width is to the compact width:
                                                        // 40 + 8 = 48.
                                                        a->setScrollerHeight(8);
                                                        a->setCompactHeight(40);
                                                        a->setMinHeightCompact();
                                                    },
                                                    CViewArea::kMinHeight, 48},
                                           SizeCase{"MinBalanced", false, false, 1, 1,
                                                    [](CViewArea* a, CViewArea* p) {
                                                        // The minimum shares the space out as the balanced
                                                        // width does, here with no borders: 300 / 4 = 75.
                                                        placed(p, 4);
                                                        a->setMinWidthBalanced();
                                                    },
                                                    CViewArea::kMinWidth, 75},
                                           SizeCase{"MaxPercentLimitsWidth", false, false, 1, 1,
                                                    [](CViewArea* a, CViewArea*) {
                                                        // The percent maximum is taken from the available
                                                        // width, 300 x 0.5 = 150, and cuts the fixed 200
                                                        // down to it.
                                                        a->setMaxWidthPercent(0.5);
                                                        a->setFixedWidth(200);
                                                    },
                                                    CViewArea::kWidth, 150},
                                           SizeCase{"CompactSizeNotNegative", false, false, 1, 1,
                                                    [](CViewArea* a, CViewArea*) { a->setCompactWidth(-5); },
                                                    CViewArea::kCompactWidth, 0},
                                           SizeCase{"RatioAtLeastMinimum", false, true, 1, 1,
                                                    [](CViewArea* a, CViewArea*) {
                                                        // The bound is raised first, so a ratio of 0 ends up
                                                        // at 0.25. A ratio that is never set reads 1, as the
                                                        // last case shows.
                                                        a->setMinRatioX(0.25);
                                                        a->setRatioX(0);
                                                    },
                                                    CViewArea::kRatioX, 0.25},
                                           SizeCase{"RatioStartsAtOne", false, true, 1, 1,
                                                    [](CViewArea*, CViewArea*) {}, CViewArea::kRatioY, 1}));

// No layout call comes before the checks, so the clip already has to match the size given to the
// tree when it was built.
TEST(ViewArea, FixedSizeOnRootSetsTheClipAtOnce) {
    CTree tree(640, 480);
    EXPECT_EQ(tree.root->area->clipRect().width, 640);
    EXPECT_EQ(tree.root->area->clipRect().height, 480);
}

TEST(ViewArea, ScrollerPlacementNeedsAScrollableParent) {
    CTree tree(400, 300);
    CNode* plain = tree.node(tree.root, CViewArea::kFull);
    CNode* scroll = tree.node(tree.root, CViewArea::kFull, -1, -1, true);
    // Capturing starts after the valid nodes are made, so the lines compared below come from the
    // two scroller nodes alone.
    CLogCapture log;
    CNode* bad = tree.node(plain, CViewArea::kScrollerV);
    EXPECT_EQ(log.lines(),
              std::vector<std::string>{"Invalid placement 11, parent view does not support scrolling"});
    // A rejected scroller placement falls back to inline, but the area still reports itself as a
    // scroller. Code that asks isScroller() therefore cannot conclude that the placement is a
    // scroller one.
    EXPECT_EQ(bad->area->placement(), CViewArea::kInline);
    EXPECT_TRUE(bad->area->isScroller());
    CNode* good = tree.node(scroll, CViewArea::kScrollerH);
    EXPECT_EQ(good->area->placement(), CViewArea::kScrollerH);
    // The accepted placement adds no line, so the count stays at the one message from before.
    EXPECT_EQ(log.lines().size(), 1u);
    // Full switches the automatic compact width off, the height stays automatic.
    EXPECT_FALSE(plain->area->isAutoCompactWidth());
    EXPECT_TRUE(plain->area->isAutoCompactHeight());
}

TEST(ViewArea, QueueingRules) {
    CTree tree(400, 300);
    CNode* parent = tree.node(tree.root, CViewArea::kFull);
    CNode* child = tree.node(parent, CViewArea::kLeft);
    // Building the tree queues areas of its own. This pass empties the queue so that the counts
    // below come from single setter calls.
    tree.layout();
    CPlacementSolver& s = tree.root->area->solver();
    auto dirty = [&] { return s.queue(CPlacementSolver::kDirtyQueue).count(); };
    ASSERT_EQ(dirty(), 0);
    // A setter given the value already stored queues nothing, which spares a pass with no effect.
    child->area->setAlignmentH(0); // already 0
    EXPECT_EQ(dirty(), 0);
    child->area->setAlignmentH(1);
    ASSERT_EQ(dirty(), 1);
    // Alignment decides where the parent puts the child, so the parent is queued and not the child
    // itself.
    EXPECT_EQ(s.queue(CPlacementSolver::kDirtyQueue)[0], parent->area);
    child->area->setAlignmentV(-1);
    // The parent is already waiting, and a second change does not queue it twice.
    EXPECT_EQ(dirty(), 1);
    tree.layout();

    parent->area->setShown(false);
    ASSERT_EQ(dirty(), 2); // the parent (its child's visibility changed) and the root
    tree.layout();
    // The child was already invisible through its parent. Only its own flag changes, and with
    // nothing visible affected no area is queued.
    child->area->setShown(false);
    EXPECT_FALSE(child->area->isOwnVisible());
    EXPECT_EQ(dirty(), 0);
    parent->area->setShown(true);
    // Showing the parent does not override the child's own flag. Both have to be set before the
    // child is effectively visible.
    EXPECT_FALSE(child->area->isEffectivelyVisible());
    child->area->setShown(true);
    EXPECT_TRUE(child->area->isEffectivelyVisible());

    tree.layout();
    child->area->setInlineVertical(true);
    ASSERT_EQ(dirty(), 1);
    // This setting governs how the area arranges its own children, so the area itself is queued,
    // in contrast to the alignment setters above.
    EXPECT_EQ(s.queue(CPlacementSolver::kDirtyQueue)[0], child->area);
    tree.root->area->setShown(false); // the root ignores it
    EXPECT_TRUE(tree.root->area->isEffectivelyVisible());
}

TEST(ViewArea, SpreadAndOpaqueRectFollowTheScale) {
    CTree tree(400, 300, 2.0);
    CViewArea* a = tree.node(tree.root, CViewArea::kFull)->area;
    // The spread is given in pixels at the current scale, like the outer border: 6 at scale 2 is 3
    // units, so it reads 9 at scale 3.
    a->setSpreadLeft(6);
    EXPECT_EQ(a->getSpreadLeft(), 6);
    tree.root->area->setScaleVariables(3.0, 1.0);
    EXPECT_EQ(a->getSpreadLeft(), 9);
    // The border widths are units, in the order left, top, right, bottom, and at scale 3 become 3,
    // 6, 9 and 12. The rectangle moves in to 10 + 3 and 20 + 6, and shrinks to 100 - 12 = 88 by 50
    // - 18 = 32.
    a->setOpaqueBorder(true, 1, 2, 3, 4);
    const CLayoutRect r = a->getOpaqueRect(CLayoutRect{10, 20, 100, 50});
    expectRect(r, 13, 26, 88, 32);
}

TEST(ViewAreaTrace, FormatRectRoundsHalvesAwayFromZero) {
    EXPECT_EQ(test::text(CViewAreaUpdateHandler::formatRect(CLayoutRect{10, 20.5, 300, 40})),
              "(10.00 20.50; 300.00 x 40.00)");
    // 0.125 is exact in binary and so a true half: it must become 0.13, where rounding halves to
    // even would give 0.12. The negative value mirrors it.
    EXPECT_EQ(test::text(CViewAreaUpdateHandler::formatRect(CLayoutRect{0.125, -0.125, 0.004, -0.005})),
              "(0.13 -0.13; 0.00 x -0.01)");
}

TEST(ViewAreaTrace, TraceLineOnlyWithDebug) {
    CViewAreaUpdateHandler h;
    h.setName(CString("ui.main.knob"));
    CLogCapture log;
    // A null result means no error. The call succeeds with debug off too, only without a trace
    // line.
    EXPECT_EQ(h.handleViewAreaUpdate(CLayoutRect{1, 2, 3, 4}, CLayoutRect{1, 2, 3, 4}), nullptr);
    EXPECT_TRUE(log.lines().empty());
    h.setDebug(true);
    // Total and clip are equal, so nothing is cut off and the line says "Clip=no". The next call
    // passes a clip that differs, and its rectangle is written out even though it is empty.
    EXPECT_EQ(h.handleViewAreaUpdate(CLayoutRect{1, 2, 3, 4}, CLayoutRect{1, 2, 3, 4}), nullptr);
    EXPECT_EQ(h.handleViewAreaUpdate(CLayoutRect{1, 2, 3, 4}, CLayoutRect{1, 2, 0, 0}), nullptr);
    EXPECT_EQ(log.lines(), (std::vector<std::string>{
                               "handleViewAreaUpdate \"ui.main.knob\" Total=(1.00 2.00; 3.00 x 4.00) Clip=no",
                               "handleViewAreaUpdate \"ui.main.knob\" Total=(1.00 2.00; 3.00 x 4.00) "
                               "Clip=(1.00 2.00; 0.00 x 0.00)"}));
}

TEST(ViewAreaTrace, DumpPlacement) {
    CTree tree(400, 300);
    CNode* n = tree.node(tree.root, CViewArea::kTop, 100, 30);
    // The four sides get different values so that a swapped pair would show. The dump lists them
    // as top, right, bottom, left.
    n->area->setInnerBorderTop(1);
    n->area->setInnerBorderRight(2);
    n->area->setInnerBorderBottom(3);
    n->area->setInnerBorderLeft(4);
    n->area->setOuterBorderTop(5);
    n->area->setOuterBorderRight(6);
    n->area->setOuterBorderBottom(7);
    n->area->setOuterBorderLeft(8);
    // Setting the compact height by hand switches its automatic mode off and leaves the width
    // automatic, hence "AUTO 1 0". The 12.25 appears in the dump as 12.0.
    n->area->setCompactHeight(12.25);
    // The clip and the slot in the dump are results of layout, so the pass has to run first.
    tree.layout();
    CLogCapture log;
    // The argument is put in front of each dumped line, which lets a caller indent nested areas.
    n->area->dumpPlacement(CString("  "));
    // Top child: slot is the root's content (0, 0, 400, 300), available the same; centred:
    // x = 8 + (400 - 114) / 2.
    EXPECT_EQ(log.lines(), (std::vector<std::string>{
                               "  * COMPACT-SIZE: 0.0 12.0 (AUTO 1 0)",
                               "  * CLIP-AREA: 151.0 5.0 100.0 30.0",
                               "  * INNER-BORDER: 1.0 2.0 3.0 4.0",
                               "  * OUTER-BORDER: 5.0 6.0 7.0 8.0",
                               "  * PLACEMENT: 0.0 0.0 400.0 300.0 | 400.0 300.0",
                           }));
}

} // namespace

} // namespace viewareatest
