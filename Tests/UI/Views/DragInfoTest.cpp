// Drag tracking driven in-process: deltas and the precision factor, hard and soft limits, axis
// locks, linked drags whose master ends first, and the cursor's hiding, holding and restoring.
#include "UI/Support/ViewTestSupport.h"

#include "UI/Views/CDragInfo.h"
#include "UI/Views/CGlobalSettings.h"

#include <cmath>
#include <memory>

namespace draginfotest {

using namespace viewtest;
using kel::CDragInfo;

namespace {

class DragInfo : public ::testing::Test {
protected:
    // settings: the attributes of "ui.global-settings", or nullptr for none.
    void build(const char* settings) {
        std::string before;
        if (settings) before = std::string("<ui:global-settings name=\"global-settings\" ") + settings + "/>";
        editor.buildOk(editorXml("<ui:view name=\"knob\" width=\"50\" height=\"50\"/>",
                                 "width=\"400\" height=\"300\"", before));
        knob = editor.view("ui.root.knob");
        ASSERT_NE(knob, nullptr);
        pointer(100.0, 100.0);
    }
    void pointer(double x, double y) {
        editor.shared()->inputState().x = x;
        editor.shared()->inputState().y = y;
    }
    double px() { return editor.shared()->inputState().x; }
    int32_t hides() { return editor.shared()->inputState().cursorHideCount; }

    CEditor editor;
    CView* knob = nullptr;
};

TEST_F(DragInfo, FinePrecisionFollowsTheSettings) {
    struct Case {
        const char* settings;
        double factor;
    };
    // 1 / (1.5 x (20/3)^v); without the settings object the default precision 0.5 applies.
    const Case cases[] = {
        {"shift-key-precision=\"0\"", 1.0 / 1.5},
        {"shift-key-precision=\"1\"", 0.1},
        {nullptr, 0.2581989},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings ? c.settings : "no settings");
        CEditor fresh;
        std::string before;
        if (c.settings)
            before = std::string("<ui:global-settings name=\"global-settings\" ") + c.settings + "/>";
        fresh.buildOk(editorXml("<ui:view name=\"knob\"/>", "width=\"400\" height=\"300\"", before));
        CView* view = fresh.view("ui.root.knob");
        ASSERT_NE(view, nullptr);
        fresh.shared()->inputState().x = 10.0;
        CDragInfo drag;
        ASSERT_EQ(drag.beginDrag(view, nullptr, false, false, false), nullptr);
        fresh.shared()->inputState().x = 40.0;
        drag.updateDrag(true, false);
        EXPECT_NEAR(drag.point(0).dx, 30.0 * c.factor, 1e-6);
        fresh.shared()->inputState().x = 50.0;
        drag.updateDrag(false, true); // pointer scale 1 here
        EXPECT_DOUBLE_EQ(drag.point(0).dx, 10.0);
        drag.endDrag();
    }
}

TEST_F(DragInfo, HardLimitsStopTheDeltaAndFollowThePointerOnReentry) {
    build("");
    CDragInfo drag;
    drag.beginDrag(knob, nullptr, false, false, false);
    drag.setAxisLimits(0.0, 100.0);
    drag.point(0).posX = drag.point(0).rawX = 95.0;
    struct Step {
        double move;
        double dx, pos;
    };
    const Step steps[] = {
        {+10, 5, 100}, // raw 105
        {+10, 0, 100}, // raw 115
        {-3, 0, 100},  // raw 112
        {-20, -8, 92}, // raw 92: back inside, the position is where the pointer is
        {-2, -2, 90},  // raw 90
        {-95, -90, 0}, // raw -5
        {+4, 0, 0},    // raw -1
        {+3, 2, 2},    // raw 2
    };
    double x = 100.0;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.move);
        x += s.move;
        pointer(x, 100.0);
        drag.updateDrag(false, false);
        EXPECT_DOUBLE_EQ(drag.point(0).dx, s.dx);
        EXPECT_DOUBLE_EQ(drag.point(0).posX, s.pos);
    }
}

TEST_F(DragInfo, SoftLimitsStopOnlyThePosition) {
    build("");
    CDragInfo drag;
    drag.beginDrag(knob, nullptr, false, false, false);
    EXPECT_EQ(drag.setLimitAtCurrentPos(), 0.0); // exactly 0: a minimum
    EXPECT_TRUE(drag.hasMinX);
    EXPECT_FALSE(drag.hasMaxX);
    pointer(90.0, 100.0);
    drag.updateDrag(false, false);
    EXPECT_DOUBLE_EQ(drag.point(0).dx, -10.0);
    EXPECT_DOUBLE_EQ(drag.point(0).posX, 0.0);
    EXPECT_DOUBLE_EQ(drag.point(0).rawX, -10.0);

    drag.point(0).posX = 5.0;
    EXPECT_EQ(drag.setLimitAtCurrentPos(), 5.0);
    EXPECT_TRUE(drag.hasMaxX);
    // The bounds 0..100 and a 10-wide rectangle at 20: it may move from -30 to 80.
    drag.setLimitsFromRect(0, 0, 100, 100, 20, 20, 10, 10);
    EXPECT_EQ(drag.minX, -30.0);
    EXPECT_EQ(drag.maxX, 80.0);
    EXPECT_EQ(drag.minY, -30.0);
    EXPECT_EQ(drag.maxY, 80.0);
}

TEST_F(DragInfo, ALockedAxisReportsNothingAndHoldsItsValues) {
    build("");
    CDragInfo drag;
    drag.beginDrag(knob, nullptr, false, false, false);
    drag.isLockX = true;
    drag.point(0).lockPosX = 7.0;
    drag.point(0).lockFreeX = 3.0;
    pointer(110.0, 104.0);
    drag.updateDrag(false, false);
    EXPECT_EQ(drag.point(0).dx, 0.0);
    EXPECT_EQ(drag.point(0).posX, 7.0);
    EXPECT_EQ(drag.point(0).freeX, 3.0);
    EXPECT_EQ(drag.point(0).rawX, 10.0);
    EXPECT_EQ(drag.point(0).dy, 4.0);
    EXPECT_EQ(drag.point(0).posY, 4.0);
}

TEST_F(DragInfo, ALinkedDragCopiesTheFirstDeltaAndLetsGoOfAnEndedMaster) {
    build("");
    auto master = std::make_unique<CDragInfo>();
    CDragInfo follower;
    master->beginDrag(knob, nullptr, false, false, false);
    follower.beginDrag(knob, master.get(), false, false, false);
    follower.addPoint().dx = 99.0;
    pointer(106.0, 102.0);
    master->updateDrag(false, false);
    follower.updateDrag(false, false);
    EXPECT_EQ(follower.point(0).dx, 6.0);
    EXPECT_EQ(follower.point(0).dy, 2.0);
    EXPECT_EQ(follower.point(1).dx, 99.0); // only the first point follows
    EXPECT_EQ(follower.point(0).posX, 6.0);

    master->endDrag();
    EXPECT_EQ(follower.linkedDrag, nullptr);
    master.reset(); // freed: the follower must not read it
    pointer(110.0, 102.0);
    follower.updateDrag(false, false);
    EXPECT_EQ(follower.point(0).dx, 4.0); // on its own from where the master's pointer was
}

// A master destroyed mid-drag (its destructor ends it) is no longer followed; the follower reads
// nothing of it afterwards (AddressSanitizer sees any such read).
TEST_F(DragInfo, AFollowerLetsGoOfAMasterDestroyedMidDrag) {
    build("");
    auto master = std::make_unique<CDragInfo>();
    CDragInfo follower;
    master->beginDrag(knob, nullptr, false, false, false);
    follower.beginDrag(knob, master.get(), false, false, false);
    pointer(103.0, 100.0);
    master->updateDrag(false, false);
    follower.updateDrag(false, false);
    EXPECT_EQ(follower.point(0).dx, 3.0);
    master.reset();
    EXPECT_EQ(editor.shared()->activeDrags().count(), 1);
    pointer(108.0, 100.0);
    follower.updateDrag(false, false);
    EXPECT_EQ(follower.point(0).dx, 5.0);
    EXPECT_EQ(follower.point(0).posX, 8.0);
    EXPECT_EQ(follower.linkedDrag, nullptr);
    follower.endDrag();
    EXPECT_EQ(editor.shared()->activeDrags().count(), 0);
}

TEST_F(DragInfo, AFollowerIgnoresAMasterThatIsNotRunning) {
    build("");
    CDragInfo master; // never begun: not among the active drags
    CDragInfo follower;
    follower.beginDrag(knob, &master, false, false, false);
    master.point(0).dx = 50.0;
    pointer(103.0, 100.0);
    follower.updateDrag(false, false);
    EXPECT_EQ(follower.point(0).dx, 3.0);
    EXPECT_EQ(follower.linkedDrag, nullptr);
}

TEST_F(DragInfo, CursorHidingAndRestoring) {
    build("");
    {
        // Hidden while dragging, shown once at the end where the pointer is.
        CDragInfo drag;
        drag.beginDrag(knob, nullptr, false, true, false);
        EXPECT_EQ(hides(), 0);
        pointer(130.0, 100.0);
        drag.updateDrag(false, false);
        drag.updateDrag(false, false);
        EXPECT_EQ(hides(), 1);
        drag.endDrag();
        EXPECT_EQ(hides(), 0);
        EXPECT_EQ(px(), 130.0);
        drag.endDrag(); // nothing the second time
        EXPECT_EQ(hides(), 0);
        EXPECT_EQ(editor.shared()->activeDrags().count(), 0);
    }
    {
        // Restore with hide and no step: hidden, moved to the anchor, shown.
        CDragInfo drag;
        pointer(20.0, 30.0);
        drag.beginDrag(knob, nullptr, false, true, true);
        pointer(200.0, 130.0);
        drag.endDrag();
        EXPECT_EQ(hides(), 0);
        EXPECT_FALSE(editor.shared()->inputState().isCursorHidden);
        EXPECT_EQ(px(), 20.0);
        EXPECT_EQ(editor.shared()->inputState().y, 30.0);
    }
    {
        // Holding at the anchor is no movement.
        CDragInfo drag;
        pointer(50.0, 50.0);
        drag.beginDrag(knob, nullptr, false, false, false);
        pointer(80.0, 50.0);
        drag.updateDrag(false, false);
        EXPECT_EQ(drag.point(0).dx, 30.0);
        EXPECT_EQ(drag.getCursorDistance(), 30.0);
        drag.holdCursorAtAnchor();
        EXPECT_EQ(px(), 50.0);
        drag.updateDrag(false, false);
        EXPECT_EQ(drag.point(0).dx, 0.0);
        drag.endDrag();
    }
}

TEST_F(DragInfo, TabletModeOnlyComputesDeltas) {
    build("tablet-mode=\"true\"");
    CDragInfo drag;
    drag.beginDrag(knob, nullptr, false, true, true);
    pointer(120.0, 100.0);
    drag.updateDrag(false, false);
    EXPECT_EQ(drag.point(0).dx, 20.0);
    EXPECT_EQ(hides(), 0);
    drag.holdCursorAtAnchor();
    drag.wrapCursor();
    drag.moveCursorToRectCenter(0, 0, 10, 10);
    EXPECT_EQ(px(), 120.0);
    drag.endDrag();
    EXPECT_EQ(px(), 120.0);
    EXPECT_EQ(hides(), 0);
}

TEST_F(DragInfo, ADestroyedDragLeavesTheActiveList) {
    build("");
    {
        CDragInfo drag;
        drag.beginDrag(knob, nullptr, false, true, false);
        drag.beginDrag(knob, nullptr, false, true, false); // a restart is listed once
        EXPECT_EQ(editor.shared()->activeDrags().count(), 1);
        pointer(130.0, 100.0);
        drag.updateDrag(false, false);
    }
    EXPECT_EQ(editor.shared()->activeDrags().count(), 0);
    EXPECT_EQ(hides(), 0);
}

} // namespace

} // namespace draginfotest
