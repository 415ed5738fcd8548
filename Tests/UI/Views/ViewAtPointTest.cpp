// The view under the pointer of a window: the pointer in screen points made window pixels, the
// root's outer border ring, a blocked window, click-through views.
#include "UI/Support/PaintTestSupport.h"
#include "UI/Support/WindowTestSupport.h"
#include "UI/Views/CWindowRenderer.h"

namespace viewatpointtest {

namespace {

using kel::CView;
using kel::CWindowRenderer;

class ViewAtPointTest : public wintest::WindowFixture {
protected:
    void build(double pixelScale) {
        editor.buildOk(
            "<editor><ui:ui-event-bridge name=\"ui\"><ui:window-shared-data name=\"window-shared-data\"/>"
            "<ui:dynamic-palette name=\"palette\"/>"
            "<ui:view name=\"root\" is-root-view=\"true\" width=\"400\" height=\"300\" window-x=\"40\" "
            "window-y=\"30\" outer-border=\"L4 T4 R4 B4\">"
            "<ui:window-renderer name=\"window\"><ui:update-timer name=\"render-timer\"/>"
            "<ui:interval-timer name=\"update-actual-pos-timer\" interval=\"0.3\"/></ui:window-renderer>"
            "<ui:view name=\"a\" placement=\"overlay\" alignment-h=\"left\" alignment-v=\"top\" "
            "width=\"100\" "
            "height=\"50\" outer-border=\"L100 T100\"/>"
            "<ui:view name=\"through\" placement=\"overlay\" alignment-h=\"left\" alignment-v=\"top\" "
            "width=\"100\" height=\"50\" outer-border=\"L250 T100\" is-click-through=\"true\"/>"
            "</ui:view>"
            "<ui:view name=\"pop\" is-root-view=\"true\" width=\"50\" height=\"40\" window-x=\"500\" "
            "window-y=\"400\"><ui:window-renderer name=\"window\"><ui:update-timer name=\"render-timer\"/>"
            "<ui:interval-timer name=\"update-actual-pos-timer\" interval=\"0.3\"/></ui:window-renderer>"
            "<ui:view name=\"item\" placement=\"overlay\" width=\"100%\" height=\"100%\"/></ui:view>"
            "</ui:ui-event-bridge></editor>");
        root = editor.view("ui.root");
        painttest::CPainter(editor.view("ui.pop")).paint();
        window = find<CWindowRenderer>("ui.root.window");
        if (pixelScale != 1.0) {
            double* record = root->area()->scaleRecord();
            record[0] = pixelScale, record[1] = 1 / pixelScale, record[2] = pixelScale,
            record[3] = 1 / pixelScale;
            root->area()->setScaleVariables(pixelScale, pixelScale);
        }
        painter = std::make_unique<painttest::CPainter>(root);
        painter->paint();
        // The windows' origins come from their content surfaces, placed where "x" and "y" say.
        popup = find<CWindowRenderer>("ui.pop.window");
        ASSERT_EQ(kel::test::takeMessage(window->createContentSurface(wintest::headlessDisplay(), nullptr,
                                                                      kel::platform::CWindowKind::kMain)),
                  "");
        ASSERT_EQ(kel::test::takeMessage(popup->createContentSurface(wintest::headlessDisplay(), nullptr,
                                                                     kel::platform::CWindowKind::kPopup)),
                  "");
    }
    CView* at(double x, double y, bool skip = false) {
        shared()->inputState().x = x;
        shared()->inputState().y = y;
        return shared()->findViewAtPoint(window, false, skip);
    }

    CView* root = nullptr;
    CWindowRenderer* window = nullptr;
    CWindowRenderer* popup = nullptr;
    std::unique_ptr<painttest::CPainter> painter;
};

TEST_F(ViewAtPointTest, PointerInScreenPointsFindsTheView) {
    build(1.0);
    CView* a = editor.view("ui.root.a");
    EXPECT_EQ(at(40 + 150, 30 + 120), a);
    EXPECT_EQ(at(40 + 20, 30 + 20), root);
    EXPECT_EQ(at(40 + 300, 30 + 120), editor.view("ui.root.through"));
    EXPECT_EQ(at(40 + 300, 30 + 120, true), root);
    // The outer border ring (4 pixels) and beyond the window: nothing.
    EXPECT_EQ(at(40 + 2, 30 + 20), nullptr);
    EXPECT_EQ(at(40 + 398, 30 + 20), nullptr);
    EXPECT_EQ(at(40 + 500, 30 + 20), nullptr);
    EXPECT_EQ(shared()->findViewAtPoint(nullptr, false, false), nullptr);
    // A blocked window gives nothing.
    ASSERT_EQ(editor.set(window, "is-blocked", "true"), "");
    EXPECT_EQ(at(40 + 150, 30 + 120), nullptr);
}

TEST_F(ViewAtPointTest, TheOpenPopupIsSearchedFirst) {
    build(1.0);
    shared()->setPopup(nullptr, popup);
    CView* item = editor.view("ui.pop.item");
    EXPECT_EQ(at(510, 410), item);
    EXPECT_EQ(shared()->findViewAtPoint(nullptr, false, false), item);
    ASSERT_EQ(editor.set(window, "is-blocked", "true"), "");
    EXPECT_EQ(at(510, 410), item);    // whatever the window given
    EXPECT_EQ(at(551, 410), nullptr); // right of the popup: the blocked window, nothing
    shared()->setPopup(nullptr, nullptr);
}

TEST_F(ViewAtPointTest, PixelScaleTwoMapsPointsToPixels) {
    build(2.0);
    CView* a = editor.view("ui.root.a");
    // a lies at 200..400 x 200..300 window pixels, 100..200 x 100..150 points from the origin.
    EXPECT_DOUBLE_EQ(a->area()->clipRect().x, 200);
    EXPECT_EQ(at(40 + 150, 30 + 120), a);
    EXPECT_EQ(at(40 + 90, 30 + 120), root);
}

// The window's place is read from the platform at each search: a window the user dragged
// elsewhere is followed before any event has told the window object.
TEST_F(ViewAtPointTest, AWindowMovedOnScreenIsFollowedAtOnce) {
    build(1.0);
    CView* a = editor.view("ui.root.a");
    window->contentSurface()->setFrame(kel::platform::CRectD{140, 130, 400, 300});
    EXPECT_DOUBLE_EQ(window->getAttrDouble("x"), 40); // nothing told the window object yet
    EXPECT_EQ(at(140 + 150, 130 + 120), a);
    EXPECT_EQ(at(40 + 90, 30 + 120), nullptr); // inside the old place, left of the new one
    EXPECT_EQ(at(140 + 20, 130 + 20), root);
}

// getMousePos: the pointer in window pixels from the window's actual origin, then relative to the
// view's clip (or total) rectangle with 0.01 pixel of tolerance.
TEST_F(ViewAtPointTest, MousePositionFollowsTheWindowOrigin) {
    build(2.0);
    CView* a = editor.view("ui.root.a"); // 200..400 x 200..300 window pixels
    window->contentSurface()->setFrame(kel::platform::CRectD{60, 50, 200, 150});
    shared()->inputState().x = 60 + 110.5;
    shared()->inputState().y = 50 + 120;
    double x = 0, y = 0;
    EXPECT_TRUE(a->getMousePos(x, y, false, false)); // over the window
    EXPECT_DOUBLE_EQ(x, 221);
    EXPECT_DOUBLE_EQ(y, 240);
    EXPECT_TRUE(a->getMousePos(x, y, true, true));
    EXPECT_DOUBLE_EQ(x, 21);
    EXPECT_DOUBLE_EQ(y, 40);
    shared()->inputState().x = 60 + 99.996; // 199.992 pixels: within the tolerance of the left edge
    EXPECT_TRUE(a->getMousePos(x, y, true, true));
    shared()->inputState().x = 60 + 99.99; // 199.98: outside
    EXPECT_FALSE(a->getMousePos(x, y, true, true));
    EXPECT_NEAR(x, -0.02, 1e-9);
    shared()->inputState().x = 50; // left of the window
    EXPECT_FALSE(a->getMousePos(x, y, false, false));
    EXPECT_DOUBLE_EQ(x, -20);
}

// A window of its own: the view's native window is its window's content surface, until the
// native side closes.
TEST_F(ViewAtPointTest, NativeWindowIsTheWindowsOwnSurface) {
    build(1.0);
    CView* a = editor.view("ui.root.a");
    ASSERT_NE(window->contentSurface(), nullptr);
    EXPECT_EQ(a->getNativeWindow(), window->contentSurface());
    EXPECT_EQ(editor.view("ui.pop.item")->getNativeWindow(), popup->contentSurface());
    EXPECT_EQ(a->getPointerScale(), 1.0);
    window->destroyNativeWindow(false);
    EXPECT_EQ(a->getNativeWindow(), nullptr);
    double x = 0, y = 0;
    EXPECT_FALSE(a->getMousePos(x, y, false, false));
    EXPECT_EQ(x, -1);
}

} // namespace

namespace {

TEST_F(ViewAtPointTest, RefreshHoverTakesTheHoverOnlyUnderThePointer) {
    build(1.0);
    CView* a = editor.view("ui.root.a");
    CView* through = editor.view("ui.root.through");
    shared()->inputState().x = 40 + 150;
    shared()->inputState().y = 30 + 120;
    ASSERT_EQ(through->refreshHover(), nullptr);
    EXPECT_EQ(shared()->hoverChain().count(), 0);
    ASSERT_EQ(a->refreshHover(), nullptr);
    ASSERT_GE(shared()->hoverChain().count(), 1);
    EXPECT_EQ(kel::test::text(shared()->hoverChain()[0]), "ui.root.a");
}

} // namespace

} // namespace viewatpointtest
