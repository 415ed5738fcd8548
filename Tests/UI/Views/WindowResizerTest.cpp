// The window resizer and its grip: sizes snapped to whole layout units, clamped to the window's
// limits, applied only when they change (one layout and one "update-window-bounds"), waiting for
// the timer's tick when they come from the grip, and a failed application that leaves the
// resizer usable.
#include "UI/Support/ViewTestSupport.h"

#include "Platform/CHeadlessDisplay.h"
#include "Platform/CMainRunLoop.h"
#include "UI/Controls/CWinResizeHandle.h"
#include "UI/Views/CViewArea.h"
#include "UI/Views/CWindowRenderer.h"
#include "UI/Views/CWindowResizer.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace windowresizertest {

namespace {

using kel::CAttrMap;
using kel::CError;
using kel::CObject;
using kel::CString;
using kel::CView;

// The handler registered below has no captures, so it counts through this function-local static.
// The count outlives a single test, which is why SetUp() and open() both reset it; callers assign
// and increment through the returned reference.
int& resizerBoundsRuns() {
    static int count = 0;
    return count;
}

// A probe window that counts "update-window-bounds" and fails it while "fail-bounds" is set.
class CBoundsCountingWindow : public viewtest::CProbeWindow {
public:
    // The window renderer's own events go in first, then this class adds its counting handler for
    // "update-window-bounds" on the same record.
    static void registerTypeEvents(kel::CObjectTypeRecord& record) {
        kel::CWindowRenderer::registerTypeEvents(record);
        record.setEventParamHandler("update-window-bounds", [](CObject* o, CAttrMap& p) -> CError* {
            auto* node = p.findCStr("is-winsize");
            int32_t flag = 0;
            // Only a run whose "is-winsize" reads as 1 goes on. With the attribute absent,
            // unreadable or different, the handler succeeds at once, uncounted and without looking
            // at "fail-bounds".
            if (!node || !node->value.readInt(flag) || flag != 1) return nullptr;
            // Counted before the failure is decided, so a run that ends in an error still adds
            // one.
            ++resizerBoundsRuns();
            if (o->getAttrBool("fail-bounds"))
                return kel::chainError(nullptr, KEL_LOC("Test/BoundsWindow", 1), o->getFullName(),
                                       CString("bounds failed"));
            return nullptr;
        });
    }
};

void registerResizerTypes() {
    // Called before every test, so a type that is already known is left alone. The table is static
    // because its entries must not depend on this call's stack frame.
    if (kel::CObjectTypeRegistry::findCreator(CString("test:bounds-counting-window"))) return;
    static const kel::CObjectCreatorEntry table[] = {
        {"test:bounds-counting-window", kel::createObjectOf<CBoundsCountingWindow>,
         CBoundsCountingWindow::registerTypeEvents},
        {"", nullptr, nullptr},
    };
    CError::destroy(kel::CObjectTypeRegistry::registerCreatorTable(table));
}

// SetUp() prepares only the type and the counter. Each test calls open() itself, since the scale
// has to be chosen before the resizer is used.
class WindowResizerTest : public ::testing::Test {
protected:
    void SetUp() override {
        registerResizerTypes();
        resizerBoundsRuns() = 0;
    }
    void open(double scale = 1.0) {
        editor = std::make_unique<viewtest::CEditor>();
        editor->buildOk(
            "<editor><ui:ui-event-bridge name=\"ui\"><ui:window-shared-data name=\"window-shared-data\"/>"
            "<ui:dynamic-palette name=\"palette\"/><test:bounds-counting-window name=\"main-window\"/>"
            "<ui:view name=\"root\" is-root-view=\"true\" window=\"ui.main-window\" width=\"800\" "
            "height=\"600\" "
            "min-window-width=\"790\" min-window-height=\"450\" max-window-width=\"9999\" "
            "max-window-height=\"9999\">"
            "<ui:win-resize-handle name=\"grip\" window-resizer=\"ui.resizer\" placement=\"overlay\" "
            "alignment-h=\"right\" alignment-v=\"bottom\" width=\"16\" height=\"16\"/></ui:view>"
            "<ui:window-resizer name=\"resizer\" root-view=\"ui.root\"/></ui:ui-event-bridge></editor>");
        root = editor->view("ui.root");
        resizer = editor->find<kel::CWindowResizer>("ui.resizer");
        ASSERT_NE(resizer, nullptr);
        // The record alternates a factor and its reciprocal for the two axes: a scale of 1.5 gives
        // 1.5, 0.667, 1.5, 0.667. Record and scale variables are both set before the layout runs,
        // so the layout already works with the new scale.
        if (scale != 1.0) {
            double* record = root->area()->scaleRecord();
            record[0] = scale, record[1] = 1 / scale, record[2] = scale, record[3] = 1 / scale;
            root->area()->setScaleVariables(scale, scale);
            ASSERT_EQ(kel::test::takeMessage(root->updateLayout()), "");
        }
        // Runs caused by building the document or by the scaled layout are dropped here, so a
        // test's expected count covers its own requests alone.
        resizerBoundsRuns() = 0;
    }
    double width() { return root->area()->totalRect().width; }
    double height() { return root->area()->totalRect().height; }
    // The first argument, true, applies the size within the call instead of leaving it for the
    // tick; the second asks for no write-back. An empty string means success, otherwise the
    // error's message comes back.
    std::string apply(double w, double h) {
        return kel::test::takeMessage(resizer->setWindowSize(true, false, w, h));
    }
    // Raises the timer's event by hand, so a test decides exactly when a waiting size is applied
    // and needs no running loop or clock.
    std::string tick() {
        CAttrMap none;
        return kel::test::takeMessage(resizer->runEvent(CString("update-timer"), none));
    }

    std::unique_ptr<viewtest::CEditor> editor;
    // Both pointers are looked up in the tree that the editor holds; open() sets them again
    // whenever it builds a new one.
    CView* root = nullptr;
    kel::CWindowResizer* resizer = nullptr;
};

} // namespace

TEST_F(WindowResizerTest, SizesAreClampedToTheWindowLimits) {
    open();
    struct Case {
        double w, h, expectW, expectH;
    };
    // The cases run in order on one window, each starting from the size the previous one left. 500
    // x 300 is raised to the minimum 790 x 450, 20000 x 30000 is cut to 9999 on both axes, and
    // 1200.4 x 800.6 rounds to 1200 x 801.
    const Case cases[] = {
        {1000, 700, 1000, 700},
        {500, 300, 790, 450},
        {20000, 30000, 9999, 9999},
        {1200.4, 800.6, 1200, 801},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(apply(c.w, c.h), "");
        EXPECT_EQ(width(), c.expectW) << c.w;
        EXPECT_EQ(height(), c.expectH) << c.h;
        // The busy flag must be down again after each applied size, clamped or not.
        EXPECT_FALSE(resizer->isBusy());
    }
}

TEST_F(WindowResizerTest, AnUnchangedSizeCausesNoLayout) {
    open();
    ASSERT_EQ(apply(1000, 700), "");
    EXPECT_EQ(resizerBoundsRuns(), 1);
    ASSERT_EQ(apply(1000.3, 699.8), ""); // snaps to the same size
    EXPECT_EQ(resizerBoundsRuns(), 1);
    ASSERT_EQ(apply(100, 100), ""); // clamped to 790 x 450: a change
    ASSERT_EQ(apply(50, 50), "");   // clamped to the same
    // Four requests give two runs: one for 1000 x 700 and one for 790 x 450. The comparison
    // therefore has to use the snapped and clamped size, not the requested one.
    EXPECT_EQ(resizerBoundsRuns(), 2);
}

TEST_F(WindowResizerTest, SizesSnapToWholeUnitsAtTheTotalScale) {
    open(1.5);
    ASSERT_EQ(kel::test::takeMessage(resizer->setWindowSize(false, false, 1000, 900)), "");
    // 1000 / 1.5 = 666.67 -> 667 units -> 1000.5 -> 1001 pixels.
    EXPECT_EQ(resizer->pendingWidth(), 1001);
    // 900 / 1.5 is exactly 600 units, so the height needs no rounding. The waiting width of 1001
    // is still below the scaled minimum of 1185, which shows that the limits are not yet enforced
    // on a waiting size.
    EXPECT_EQ(resizer->pendingHeight(), 900);
    EXPECT_TRUE(resizer->isPending());
    // Applied on the tick, then clamped to the minimum (790 x 1.5 = 1185 pixels).
    ASSERT_EQ(tick(), "");
    EXPECT_FALSE(resizer->isPending());
    EXPECT_EQ(width(), 1185);
    // The scaled minimum height is 450 x 1.5 = 675, so 900 passes unchanged while the width is
    // raised.
    EXPECT_EQ(height(), 900);
}

TEST_F(WindowResizerTest, AWaitingSizeIsAppliedOncePerTick) {
    open();
    // Both requests only wait. There is a single waiting size, so the second one overwrites 900 x
    // 700 and no layout ever sees it.
    ASSERT_EQ(kel::test::takeMessage(resizer->setWindowSize(false, true, 900, 700)), "");
    ASSERT_EQ(kel::test::takeMessage(resizer->setWindowSize(false, false, 950, 720)), "");
    EXPECT_FALSE(resizer->isWriteBack()); // the later request replaced the write-back too
    EXPECT_EQ(resizerBoundsRuns(), 0);
    ASSERT_EQ(tick(), "");
    EXPECT_EQ(width(), 950);
    EXPECT_EQ(resizerBoundsRuns(), 1);
    ASSERT_EQ(tick(), ""); // nothing waits
    EXPECT_EQ(resizerBoundsRuns(), 1);
}

TEST_F(WindowResizerTest, AFailedApplicationLeavesTheResizerUsable) {
    open();
    ASSERT_EQ(editor->set(editor->find<CObject>("ui.main-window"), "fail-bounds", "true"), "");
    // The handler's error has to travel back through setWindowSize() to the caller, and the busy
    // flag has to be cleared on that path too.
    EXPECT_NE(apply(1000, 700), "");
    EXPECT_FALSE(resizer->isBusy());
    ASSERT_EQ(editor->set(editor->find<CObject>("ui.main-window"), "fail-bounds", "false"), "");
    // The size differs from the failed 1000 x 700, so this counts as a change whether or not the
    // failed request left its size behind.
    ASSERT_EQ(apply(1100, 750), "");
    EXPECT_EQ(width(), 1100);
    EXPECT_EQ(height(), 750);
}

TEST_F(WindowResizerTest, TheGripDoesNothingWithoutAPress) {
    open();
    auto* grip = editor->find<kel::CWinResizeHandle>("ui.root.grip");
    ASSERT_NE(grip, nullptr);
    CAttrMap none;
    // With no drag started, neither a move nor a release may leave a request with the resizer or
    // switch dragging on.
    ASSERT_EQ(kel::test::takeMessage(grip->runEvent(CString("mouse-move"), none)), "");
    EXPECT_FALSE(resizer->isPending());
    ASSERT_EQ(kel::test::takeMessage(grip->runEvent(CString("mouse-release"), none)), "");
    EXPECT_FALSE(grip->isDragging());
    // A press starts the drag from the root view's size; a move asks for a size to write back.
    ASSERT_EQ(kel::test::takeMessage(grip->runEvent(CString("mouse-press"), none)), "");
    EXPECT_TRUE(grip->isDragging());
    ASSERT_EQ(kel::test::takeMessage(grip->runEvent(CString("mouse-move"), none)), "");
    EXPECT_TRUE(resizer->isPending());
    EXPECT_TRUE(resizer->isWriteBack());
    // Nothing moves the pointer between press and move, so the requested size equals the starting
    // 800 x 600. It waits all the same: no tick runs here, and an unchanged size is not filtered
    // out at this stage.
    EXPECT_EQ(resizer->pendingWidth(), 800);
    EXPECT_EQ(resizer->pendingHeight(), 600);
}

// A stored size larger than the screen (a project saved on a bigger monitor) stops at the work
// area of the window's screen, with one log line.
TEST(WindowResizerWorkArea, AnOversizedWindowStopsAtTheWorkArea) {
    registerResizerTypes();
    kel::CMainRunLoop loop;
    loop.bindToCurrentThread();
    kel::platform::CHeadlessDisplay display; // one 1440 x 900 screen, work area (0, 25, 1440, 875)
    viewtest::CEditor editor;
    editor.buildOk(
        "<editor><ui:ui-event-bridge name=\"ui\"><ui:window-shared-data name=\"window-shared-data\"/>"
        "<ui:dynamic-palette name=\"palette\"/>"
        "<ui:view name=\"root\" is-root-view=\"true\" width=\"800\" height=\"600\" "
        "min-window-width=\"790\" min-window-height=\"450\" max-window-width=\"9999\" "
        "max-window-height=\"9999\"><ui:window-renderer name=\"window\">"
        "<ui:update-timer name=\"render-timer\"/>"
        "<ui:interval-timer name=\"update-actual-pos-timer\" interval=\"0.3\"/></ui:window-renderer>"
        "</ui:view><ui:window-resizer name=\"resizer\" root-view=\"ui.root\"/>"
        "</ui:ui-event-bridge></editor>");
    CView* root = editor.view("ui.root");
    auto* window = editor.find<kel::CWindowRenderer>("ui.root.window");
    auto* resizer = editor.find<kel::CWindowResizer>("ui.resizer");
    ASSERT_TRUE(root && window && resizer);
    ASSERT_EQ(kel::test::takeMessage(root->updateLayout()), "");
    ASSERT_EQ(kel::test::takeMessage(
                  window->createContentSurface(display, nullptr, kel::platform::CWindowKind::kMain)),
              "");
    ASSERT_NE(window->contentSurface(), nullptr);
    // Read before the resize, because the room depends on where the corner is now. A corner at
    // (100, 125) would leave 1440 - 100 = 1340 by 900 - 125 = 775; a corner left of or above the
    // work area is measured from the work area's edge.
    const kel::platform::CRectD frame = window->contentSurface()->frame();
    // Room from the window's corner to the work area's far edges (points = pixels at scale 1).
    const double roomW = 1440 - std::max(frame.x, 0.0), roomH = 25 + 875 - std::max(frame.y, 25.0);
    // Capturing starts just before the request, so lines logged while the window was created are
    // not counted.
    kel::test::CLogCapture log;
    // 5000 lies below the window's own maximum of 9999, so only the work area can be what stops
    // it.
    ASSERT_EQ(kel::test::takeMessage(resizer->setWindowSize(true, false, 5000, 5000)), "");
    EXPECT_EQ(root->area()->totalRect().width, std::round(roomW));
    EXPECT_EQ(root->area()->totalRect().height, std::round(roomH));
    // Matches are summed, not just noted, so a second identical line would fail the test as well.
    int limited = 0;
    for (const std::string& line : log.lines())
        limited += line.find("limited to the work area") != std::string::npos;
    EXPECT_EQ(limited, 1);
    // The tree goes while display and loop still exist, and the editor's pointer is cleared
    // because its object is gone. The loop is cleared last, after the teardown that might still
    // use it.
    editor.root->destroy();
    editor.root = nullptr;
    loop.clear();
}

} // namespace windowresizertest
