// Inline rows and columns and automatic compact sizes, on area trees worked out by hand.
#include "UI/Support/LayoutTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace inlinecompacttest {

using namespace kel;
using namespace layouttest;

namespace {

TEST(InlineRows, CentredRowStartsHalfTheFreeLengthIn) {
    // 40 + 50 + 60 = 150 in 300: the row starts at 75; each x follows the previous one.
    CTree tree(300, 100);
    CNode* a = tree.node(tree.root, CViewArea::kInline, 40, 20);
    CNode* b = tree.node(tree.root, CViewArea::kInline, 50, 20);
    CNode* c = tree.node(tree.root, CViewArea::kInline, 60, 20);
    tree.layout();
    EXPECT_EQ(a->x(), 75);
    EXPECT_EQ(b->x(), 115);
    EXPECT_EQ(c->x(), 165);
    EXPECT_EQ(a->y(), 40); // the block of one row of 20 centred in 100
    ASSERT_EQ(tree.root->area->inlineRows().count(), 1);
}

TEST(InlineRows, RowsAlignedToTheBottom) {
    // Rows of 20 and 30 under "bottom" in 100: the block starts at 50, the second row at 70.
    CTree tree(300, 100);
    tree.root->area->setInlineAlignmentV(1);
    CNode* a = tree.node(tree.root, CViewArea::kInline, 40, 20);
    CNode* b = tree.node(tree.root, CViewArea::kInline, 40, 30);
    b->area->setNewInlineRow(true);
    tree.layout();
    EXPECT_EQ(a->y(), 50);
    EXPECT_EQ(b->y(), 70);
    EXPECT_EQ(a->x(), 130);
    EXPECT_EQ(b->x(), 130);
}

TEST(InlineRows, ChildCentredInItsRowRoundsHalfAway) {
    // Rows at the top; a row of thickness 25: a child of 10 sits round(7.5) = 8 below its top.
    CTree tree(300, 100);
    tree.root->area->setInlineAlignmentV(-1);
    tree.root->area->setInlineAlignmentH(-1);
    CNode* tall = tree.node(tree.root, CViewArea::kInline, 40, 25);
    CNode* small = tree.node(tree.root, CViewArea::kInline, 40, 10);
    CNode* top = tree.node(tree.root, CViewArea::kInline, 40, 10);
    top->area->setAlignmentV(-1);
    CNode* bottom = tree.node(tree.root, CViewArea::kInline, 40, 10);
    bottom->area->setAlignmentV(1);
    tree.layout();
    EXPECT_EQ(tall->y(), 0);
    EXPECT_EQ(small->y(), 8);
    EXPECT_EQ(top->y(), 0);
    EXPECT_EQ(bottom->y(), 15);
    EXPECT_EQ(small->x(), 40);
}

TEST(InlineRows, NewRowFlagsHiddenChildrenAndOtherPlacements) {
    // A hidden child with the new-row flag still starts a new row at the next visible inline
    // child; a non-inline child between inline ones does not break their row.
    CTree tree(300, 100);
    tree.root->area->setInlineAlignmentH(-1);
    tree.root->area->setInlineAlignmentV(-1);
    CNode* a = tree.node(tree.root, CViewArea::kInline, 30, 10);
    CNode* over = tree.node(tree.root, CViewArea::kOverlay, 5, 5);
    CNode* b = tree.node(tree.root, CViewArea::kInline, 30, 10);
    CNode* hidden = tree.node(tree.root, CViewArea::kInline, 30, 10);
    hidden->area->setNewInlineRow(true);
    hidden->area->setShown(false);
    CNode* c = tree.node(tree.root, CViewArea::kInline, 30, 10);
    tree.layout();
    (void)over;
    ASSERT_EQ(tree.root->area->inlineRows().count(), 2);
    EXPECT_EQ(a->x(), 0);
    EXPECT_EQ(b->x(), 30);
    EXPECT_EQ(c->x(), 0);
    EXPECT_EQ(c->y(), 10);
}

TEST(InlineRows, PercentRefersToTheSpaceEdgeChildrenLeftInEveryRow) {
    // A left child of 100 leaves 200; 50 % is 100 in the first and in the third row.
    CTree tree(300, 100);
    tree.root->area->setInlineAlignmentH(-1);
    tree.root->area->setInlineAlignmentV(-1);
    tree.node(tree.root, CViewArea::kLeft, 100, 100);
    CNode* r1 = tree.node(tree.root, CViewArea::kInline, -1, 10);
    r1->area->setWidthPercent(0.5);
    CNode* r2 = tree.node(tree.root, CViewArea::kInline, 20, 10);
    r2->area->setNewInlineRow(true);
    CNode* r3 = tree.node(tree.root, CViewArea::kInline, -1, 10);
    r3->area->setWidthPercent(0.5);
    r3->area->setNewInlineRow(true);
    tree.layout();
    expectRect(r1->lastTotal, 100, 0, 100, 10);
    expectRect(r3->lastTotal, 100, 20, 100, 10);
    const CArray<CViewArea::CInlineRow>& rows = tree.root->area->inlineRows();
    ASSERT_EQ(rows.count(), 3);
    EXPECT_EQ(tree.root->area->solver().value(rows[0].compactLength), 0); // percent only
    EXPECT_EQ(tree.root->area->solver().value(rows[0].length), 100);
}

TEST(InlineRows, VerticalColumns) {
    // Columns: 40 x 20 and 40 x 30 in the first (length 50, thickness 40), 50 x 10 in the
    // second. Each column is centred along y, the block of columns (90) across x in 300.
    CTree tree(300, 100);
    tree.root->area->setInlineVertical(true);
    CNode* a = tree.node(tree.root, CViewArea::kInline, 40, 20);
    CNode* b = tree.node(tree.root, CViewArea::kInline, 40, 30);
    CNode* c = tree.node(tree.root, CViewArea::kInline, 50, 10);
    c->area->setNewInlineRow(true);
    tree.layout();
    expectRect(a->lastTotal, 105, 25, 40, 20, "a");
    expectRect(b->lastTotal, 105, 45, 40, 30, "b");
    expectRect(c->lastTotal, 145, 45, 50, 10, "c");
    // Compact size: widths of the columns side by side, the longest column for the height.
    EXPECT_EQ(tree.root->area->value(CViewArea::kCompactWidth), 90);
    EXPECT_EQ(tree.root->area->value(CViewArea::kCompactHeight), 50);
}

TEST(InlineRows, ARowOfAThousandChildren) {
    // 1,000 children of 10 x 5 and one of 10 x 7 in the middle: length 10,010 centred in
    // 20,000 starts at 4,995; the thickness is a maximum over 1,001 items (7), the block starts
    // at round(93 / 2) = 47 and a child of 5 sits round(47 + 1) = 48.
    CTree tree(20000, 100);
    std::vector<CNode*> n;
    for (int i = 0; i < 1001; ++i)
        n.push_back(tree.node(tree.root, CViewArea::kInline, 10, i == 500 ? 7 : 5));
    tree.layout();
    for (int i = 0; i < 1001; ++i) {
        ASSERT_EQ(n[i]->x(), 4995 + 10 * i) << i;
        ASSERT_EQ(n[i]->y(), i == 500 ? 47 : 48) << i;
        ASSERT_EQ(n[i]->lastTotal.x, 4995 + 10 * i) << i;
    }
    EXPECT_EQ(tree.root->area->value(CViewArea::kCompactWidth), 10010);
    EXPECT_EQ(tree.root->area->value(CViewArea::kCompactHeight), 7);
}

TEST(InlineRows, ALongRowFollowsAResizeBeyondThePropagationLimit) {
    // The positions of a row follow each other, so a resize propagates through 1,001 levels:
    // the step at level 201 is refused and logged, and the row's parent is laid out again in
    // the same pass, which installs every position anew. 1,001 x 10 centred in 22,000 starts at
    // 5,995.
    CTree tree(20000, 100);
    std::vector<CNode*> n;
    for (int i = 0; i < 1001; ++i) n.push_back(tree.node(tree.root, CViewArea::kInline, 10, 5));
    tree.layout();
    test::CLogCapture log;
    tree.root->area->setFixedWidth(22000);
    tree.layout();
    for (int i = 0; i < 1001; ++i) {
        ASSERT_EQ(n[i]->x(), 5995 + 10 * i) << i;
        ASSERT_EQ(n[i]->lastTotal.x, 5995 + 10 * i) << i;
    }
    ASSERT_FALSE(log.lines().empty());
    EXPECT_EQ(log.lines()[0], "Too many recursions (level 201)");
}

TEST(InlineRows, ALongRowInsideAContainerPlacedLater) {
    // The container is laid out before the root places it 10 to the right (inner border of the
    // root): that move runs down the whole row and is refused at level 201; the next cycle lays
    // the container out again. Row length 10,010 centred in 19,990 (full-simple container).
    CTree tree(20000, 100);
    tree.root->area->setInnerBorderLeft(10);
    CNode* box = tree.node(tree.root, CViewArea::kFull);
    box->area->setWidthFullSimple();
    box->area->setHeightFullSimple();
    std::vector<CNode*> n;
    for (int i = 0; i < 1001; ++i) n.push_back(tree.node(box, CViewArea::kInline, 10, 5));
    test::CLogCapture log;
    tree.layout();
    EXPECT_EQ(box->x(), 10);
    for (int i = 0; i < 1001; ++i) ASSERT_EQ(n[i]->lastTotal.x, 10 + 4990 + 10 * i) << i;
}

struct CompactCase {
    std::string name;
    std::vector<std::pair<int32_t, double>> children; // placement, fixed width (< 0: 50 %)
    double compactWidth;
};
void PrintTo(const CompactCase& c, std::ostream* os) {
    *os << c.name;
}

class CompactWidth : public ::testing::TestWithParam<CompactCase> {};

TEST_P(CompactWidth, Value) {
    CTree tree(1000, 500);
    CNode* box = tree.node(tree.root, CViewArea::kLeft);
    for (const auto& [placement, width] : GetParam().children) {
        CNode* n = tree.node(box, placement, width >= 0 ? width : -1, 10);
        if (width < 0) n->area->setWidthPercent(0.5);
    }
    tree.layout();
    EXPECT_EQ(box->area->value(CViewArea::kCompactWidth), GetParam().compactWidth);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CompactWidth,
    ::testing::Values(
        CompactCase{"NoChildren", {}, 0},
        CompactCase{"LeftRightFullAddUp",
                    {{CViewArea::kLeft, 100}, {CViewArea::kRight, 50}, {CViewArea::kFull, 80}},
                    230},
        CompactCase{"TopAgainstTheSeries", {{CViewArea::kTop, 300}, {CViewArea::kLeft, 100}}, 300},
        CompactCase{
            "LastEdgeChildIsTheSeriesChild", {{CViewArea::kLeft, 100}, {CViewArea::kBottom, 200}}, 300},
        // The written rule underestimates a top child between left and right ones: 300, where
        // 400 would be needed to fit them all. Kept as specified.
        CompactCase{"TopBetweenLeftAndRightUnderestimated",
                    {{CViewArea::kLeft, 100}, {CViewArea::kTop, 300}, {CViewArea::kRight, 50}},
                    300},
        CompactCase{"PercentChildDoesNotCount", {{CViewArea::kLeft, 100}, {CViewArea::kLeft, -1}}, 100},
        CompactCase{"OverlayDoesNotCount", {{CViewArea::kLeft, 100}, {CViewArea::kOverlay, 500}}, 100}));

TEST(CompactSize, RowsTermAndFullSimpleChild) {
    // Rows with compact lengths 120 and 90: width term 120; height = 15 + 25.
    CTree tree(1000, 500);
    CNode* box = tree.node(tree.root, CViewArea::kLeft);
    tree.node(box, CViewArea::kInline, 70, 15);
    tree.node(box, CViewArea::kInline, 50, 10);
    CNode* second = tree.node(box, CViewArea::kInline, 90, 25);
    second->area->setNewInlineRow(true);
    tree.layout();
    EXPECT_EQ(box->area->value(CViewArea::kCompactWidth), 120);
    EXPECT_EQ(box->area->value(CViewArea::kCompactHeight), 40);

    // A full-simple child counts with its compact width plus its inner borders and outer ones.
    CNode* other = tree.node(tree.root, CViewArea::kLeft);
    CNode* fs = tree.node(other, CViewArea::kTop, -1, 10);
    fs->area->setCompactWidth(60);
    fs->area->setInnerBorderLeft(3);
    fs->area->setInnerBorderRight(4);
    fs->area->setOuterBorderLeft(5);
    fs->area->setWidthFullSimple();
    tree.layout();
    EXPECT_EQ(other->area->value(CViewArea::kCompactWidth), 72);
}

TEST(CompactSize, FollowsChildrenAndStopsWhenSetByHand) {
    CTree tree(1000, 500);
    CNode* box = tree.node(tree.root, CViewArea::kLeft);
    box->area->setWidthCompact();
    box->area->setHeightCompact();
    box->area->setInnerBorderLeft(5);
    CNode* a = tree.node(box, CViewArea::kLeft, 100, 40);
    tree.layout();
    EXPECT_EQ(box->width(), 105);
    EXPECT_EQ(box->height(), 40);
    a->area->setFixedWidth(150); // no new layout needed: the programs follow
    EXPECT_EQ(box->width(), 155);
    box->area->setCompactWidth(30);
    tree.layout();
    EXPECT_EQ(box->width(), 35);
    a->area->setFixedHeight(60);
    tree.layout();
    EXPECT_EQ(box->height(), 60); // the height stays automatic
}

} // namespace

} // namespace inlinecompacttest
