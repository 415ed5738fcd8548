// The layout pass when owners fail or never settle: errors with their location lines, the rest
// of a failed batch caught up by the next pass, compact-size requests, and a bounded number of
// cycles for sizes that keep changing.
#include "UI/Support/LayoutTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace layoutfailuretest {

using namespace kel;
using namespace layouttest;
using kel::test::CLogCapture;

namespace {

bool isAreaLocation(const std::string& line) {
    return line.rfind("UI/CViewArea( ", 0) == 0;
}

// Each node's last report equals what its variables say now.
void expectReportsCurrent(const std::vector<CNode*>& nodes) {
    for (CNode* n : nodes) {
        EXPECT_EQ(n->lastTotal.x, n->x()) << n->getName().narrowData();
        EXPECT_EQ(n->lastTotal.y, n->y()) << n->getName().narrowData();
        EXPECT_EQ(n->lastTotal.width, n->width()) << n->getName().narrowData();
    }
}

TEST(LayoutFailure, HandlerErrorStopsThePassAndTheRestIsCaughtUp) {
    CTree tree(400, 300);
    std::vector<CNode*> n;
    for (int i = 0; i < 4; ++i) n.push_back(tree.node(tree.root, CViewArea::kLeft, 50, 50));
    tree.layout();
    // Every child moves; the second one's handler fails once.
    int failures = 1;
    n[1]->onUpdate = [&]() -> CError* {
        return failures-- > 0 ? testError("@kelstr_Test_fail Refused.") : nullptr;
    };
    tree.root->area->setScaleVariables(2, 1);
    CError* error = tree.root->area->update();
    const std::vector<std::string> lines = test::takeLines(error);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "Refused.");
    EXPECT_EQ(lines[1], "Test/Handler( 1 )");
    // updateArea, the area-update step, update().
    for (size_t i = 2; i < lines.size(); ++i) EXPECT_TRUE(isAreaLocation(lines[i])) << lines[i];

    // The areas the failed batch did not reach are queued again: the next pass brings every
    // rectangle up to date.
    tree.layout();
    expectReportsCurrent(n);
    EXPECT_EQ(n[3]->lastTotal.x, 300);
}

TEST(LayoutFailure, ErrorInALaterCycleCarriesALineForEachCycle) {
    // a's handler queues an update of b (a new unclip level), which starts a second cycle in
    // which b's handler fails: one more location line than a failure in the first cycle.
    CTree tree(400, 300);
    CNode* a = tree.node(tree.root, CViewArea::kLeft, 50, 50);
    CNode* b = tree.node(tree.root, CViewArea::kLeft, 50, 50);
    tree.layout();
    bool queued = false;
    a->onUpdate = [&]() -> CError* {
        if (!queued) b->area->setUnclipLevel(0);
        queued = true;
        return nullptr;
    };
    b->onUpdate = [&]() -> CError* { return queued ? testError("@kelstr_Test_fail Late.") : nullptr; };
    a->area->setUnclipLevel(0);
    const std::vector<std::string> lines = test::takeLines(tree.root->area->update());
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], "Late.");
    for (size_t i = 2; i < lines.size(); ++i) EXPECT_TRUE(isAreaLocation(lines[i])) << lines[i];
}

TEST(LayoutFailure, CompactSizeRequestsAndTheirErrors) {
    // Owners measure their content in the compact step; the new sizes are laid out in the next
    // cycle of the same pass.
    CTree tree(400, 300);
    CNode* text = tree.node(tree.root, CViewArea::kLeft);
    text->area->setWidthCompact();
    text->area->setHeightCompact();
    CNode* other = tree.node(tree.root, CViewArea::kLeft);
    other->onCompact = [&]() -> CError* { return testError("@kelstr_Test_measure Cannot measure."); };
    text->onCompact = [&]() -> CError* {
        text->area->setCompactWidth(120);
        text->area->setCompactHeight(30);
        return nullptr;
    };
    CPlacementSolver& s = tree.root->area->solver();
    s.addCompactSizeRequest(text->area);
    tree.layout();
    EXPECT_EQ(text->compactRequests, 1);
    expectRect(text->lastTotal, 0, 135, 120, 30);

    // Two requests; the last one queued is measured first and fails: the other stays queued.
    s.addCompactSizeRequest(text->area);
    s.addCompactSizeRequest(other->area);
    const std::vector<std::string> lines = test::takeLines(tree.root->area->update());
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "Cannot measure.");
    EXPECT_EQ(text->compactRequests, 1);
    other->onCompact = nullptr;
    tree.layout();
    EXPECT_EQ(text->compactRequests, 2);
}

TEST(LayoutFailure, SizesThatNeverSettleStopAfter64Cycles) {
    // Two views whose measured sizes depend on each other and never agree: each measurement
    // asks the other to measure again.
    CTree tree(400, 300);
    CNode* a = tree.node(tree.root, CViewArea::kLeft);
    CNode* b = tree.node(tree.root, CViewArea::kLeft);
    a->area->setWidthCompact();
    b->area->setWidthCompact();
    tree.root->setName(CString("ui.window"));
    CPlacementSolver& s = tree.root->area->solver();
    a->onCompact = [&]() -> CError* {
        a->area->setCompactWidth(b->width() + 1);
        s.addCompactSizeRequest(b->area);
        return nullptr;
    };
    b->onCompact = [&]() -> CError* {
        b->area->setCompactWidth(a->width() + 1);
        s.addCompactSizeRequest(a->area);
        return nullptr;
    };
    s.addCompactSizeRequest(a->area);
    CLogCapture log;
    EXPECT_EQ(tree.root->area->update(), nullptr);
    EXPECT_EQ(log.lines(),
              std::vector<std::string>{"Layout of \"ui.window\" stopped after 64 cycles; what is "
                                       "still queued waits for the next pass"});
    EXPECT_EQ(a->compactRequests + b->compactRequests, 64);
    EXPECT_TRUE(s.hasQueued(CPlacementSolver::kCompactQueue));
    // The next pass carries on from there.
    EXPECT_EQ(tree.root->area->update(), nullptr);
    EXPECT_EQ(a->compactRequests + b->compactRequests, 128);
    EXPECT_EQ(log.lines().size(), 2u);
}

TEST(LayoutFailure, AreaDestroyedByAHandlerLeavesTheBatch) {
    // A handler destroys a sibling still waiting in the same batch: the pass goes on without it.
    CTree tree(400, 300);
    CNode* a = tree.node(tree.root, CViewArea::kLeft, 50, 50);
    CNode* b = tree.node(tree.root, CViewArea::kLeft, 50, 50);
    CNode* c = tree.node(tree.root, CViewArea::kLeft, 50, 50);
    bool destroyed = false;
    a->onUpdate = [&]() -> CError* {
        if (!destroyed) {
            destroyed = true;
            tree.destroy(b);
        }
        return nullptr;
    };
    tree.layout();
    EXPECT_TRUE(destroyed);
    tree.layout();
    expectReportsCurrent({a, c});
    EXPECT_EQ(c->x(), 50);
}

} // namespace

} // namespace layoutfailuretest
