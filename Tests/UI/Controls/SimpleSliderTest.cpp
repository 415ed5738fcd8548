// The simple slider of the product's template on the product's editor: a simple attribute from 0
// to 1 with its default, edited by dragging the thumb through the slider's controller. The hit
// test (pit, outer fifth), the reset on a double click, the drag scale that does not depend on the
// slider's length, the cursor put back on the thumb, and the thumb's end position.
#include "UI/Support/ReadOutSupport.h"

#include "UI/Binding/CUIParam.h"
#include "UI/Controls/CSimpleSlider.h"
#include "UI/Controls/CUIParamController.h"
#include "UI/Views/CGlobalSettings.h"
#include "UI/Views/CViewArea.h"
#include "UI/Views/CWindowSharedData.h"

#include <cmath>

namespace simpleslidertest {

namespace {

using namespace readouttest;

class SimpleSliderTest : public ProductEditorRig {
protected:
    CSimpleSlider* slider(const char* name, int width, double def = 0.5) {
        CObject* made = add(root, "ui:slider", name,
                            {{"width", std::to_string(width)},
                             {"is-simple-attr", "true"},
                             {"simple-min-value", "0"},
                             {"simple-max-value", "1"},
                             {"simple-def-value", std::to_string(def)}});
        auto* s = dynamic_cast<CSimpleSlider*>(made);
        EXPECT_NE(s, nullptr);
        if (!s) return nullptr;
        EXPECT_EQ(takeMessage(s->setAttr(CString("placement"), CString("overlay"), true)), "");
        EXPECT_EQ(takeMessage(s->setAttr(CString("alignment-h"), CString("left"), true)), "");
        EXPECT_EQ(takeMessage(s->setAttr(CString("alignment-v"), CString("top"), true)), "");
        EXPECT_EQ(layout(), "");
        s->prepareForPaint();
        return s;
    }
    double ssOriginX() {
        CWindowRenderer* w = root->getWindow();
        return w && w->hasNativeWindow() ? w->getWindowOrigin().x : 0.0;
    }
    double ssOriginY() {
        CWindowRenderer* w = root->getWindow();
        return w && w->hasNativeWindow() ? w->getWindowOrigin().y : 0.0;
    }
    CWindowSharedData* ssShared() {
        return dynamic_cast<CWindowSharedData*>(editor->findObject(CString("ui.window-shared-data")));
    }
    void setValue(CSimpleSlider* s, double v) {
        CUIValue value;
        value.v[0] = v;
        s->uiParam()->setNormValue(0, -1, value);
        s->prepareForPaint();
    }
    // The thumb's centre in the slider's own pixels.
    double centerX(CSimpleSlider* s) { return s->thumbPointX() - s->area()->totalRect().x; }
    double centerY(CSimpleSlider* s) { return s->thumbPointY() - s->area()->totalRect().y; }
    std::string event(CSimpleSlider* s, const char* name, std::map<std::string, double> args) {
        CAttrMap p = eventArgs(args);
        return takeMessage(s->runEvent(CString(name), p));
    }
    // The window pointer over a point of the slider.
    void pointer(CSimpleSlider* s, double x, double y) {
        CInputState& input = ssShared()->inputState();
        input.x = input.lastX = ssOriginX() + s->area()->totalRect().x + x;
        input.y = input.lastY = ssOriginY() + s->area()->totalRect().y + y;
    }
    // A press at (x, y) of the slider, a move of the window pointer by dx, a release.
    void dragBy(CSimpleSlider* s, double x, double y, double dx) {
        pointer(s, x, y);
        ASSERT_EQ(event(s, "mouse-press", {{"x", x}, {"y", y}}), "");
        ssShared()->inputState().x += dx;
        ASSERT_EQ(event(s, "mouse-move", {{"x", x + dx}, {"y", y}}), "");
        ASSERT_EQ(event(s, "mouse-release", {{"x", x + dx}, {"y", y}}), "");
    }
};

TEST_F(SimpleSliderTest, TheTemplateBuildsAThumbHighSliderOnItsParameter) {
    CSimpleSlider* s = slider("s1", 200);
    ASSERT_NE(s, nullptr);
    ASSERT_NE(s->controller(), nullptr);
    ASSERT_NE(s->uiParam(), nullptr);
    // The product's thumb is 12 x 16 units.
    EXPECT_EQ(s->thumbWidth(), 12.0);
    EXPECT_EQ(s->thumbHeight(), 16.0);
    EXPECT_EQ(s->area()->totalRect().height, 16.0);
    EXPECT_EQ(s->travel(), 200.0 - 12.0);
}

TEST_F(SimpleSliderTest, ThumbPositionAtTheEnds) {
    CSimpleSlider* s = slider("s1", 200);
    ASSERT_NE(s, nullptr);
    struct Case {
        double value;
        double center;
    } cases[] = {{0.0, 6.0}, {0.5, 100.0}, {1.0, 194.0}};
    for (const Case& c : cases) {
        setValue(s, c.value);
        EXPECT_EQ(centerX(s), c.center) << c.value;
        EXPECT_EQ(centerY(s), 8.0) << c.value;
    }
}

TEST_F(SimpleSliderTest, PitAndOuterFifthStartNoDragADoubleClickResets) {
    CSimpleSlider* s = slider("s1", 200, 0.25);
    ASSERT_NE(s, nullptr);
    setValue(s, 0.5);
    const size_t steps = undoSteps();
    // The pit beside the thumb, and the outer fifth of the thumb (beyond 0.4 of 12 = 4.8).
    for (double x : {20.0, 150.0, centerX(s) + 5.0, centerX(s) - 5.0}) {
        pointer(s, x, 8);
        ASSERT_EQ(event(s, "mouse-press", {{"x", x}, {"y", 8}}), "");
        EXPECT_FALSE(s->controller()->isDragging()) << x;
        ASSERT_EQ(event(s, "mouse-release", {{"x", x}, {"y", 8}}), "");
        EXPECT_DOUBLE_EQ(s->value(), 0.5) << x;
    }
    EXPECT_EQ(undoSteps(), steps);
    // Inside 0.4 of the thumb's size a press starts a drag.
    pointer(s, centerX(s) + 4.5, 8);
    ASSERT_EQ(event(s, "mouse-press", {{"x", centerX(s) + 4.5}, {"y", 8}}), "");
    EXPECT_TRUE(s->controller()->isDragging());
    ASSERT_EQ(event(s, "mouse-release", {{"x", centerX(s) + 4.5}, {"y", 8}}), "");
    // A double click on the thumb resets to the default and starts no drag.
    ASSERT_EQ(event(s, "mouse-press", {{"x", centerX(s)}, {"y", 8}, {"is-double-click", 1}}), "");
    EXPECT_FALSE(s->controller()->isDragging());
    EXPECT_DOUBLE_EQ(s->uiParam()->getNormValue(0).v[0], 0.25);
}

TEST_F(SimpleSliderTest, TheSameMovementChangesTheValueAlikeOnAShortAndALongSlider) {
    CGlobalSettings* settings =
        dynamic_cast<CGlobalSettings*>(editor->findObject(CString("ui.global-settings")));
    ASSERT_NE(settings, nullptr);
    const double perPixel = 2.0 * settings->dragFactor;
    ASSERT_GT(perPixel, 0.0);
    for (int width : {80, 400}) {
        CSimpleSlider* s = slider(("s" + std::to_string(width)).c_str(), width);
        ASSERT_NE(s, nullptr);
        setValue(s, 0.5);
        dragBy(s, centerX(s), 8, 10);
        // The simple attribute keeps four decimals.
        EXPECT_NEAR(s->uiParam()->getNormValue(0).v[0], 0.5 + 10 * perPixel, 0.5e-4) << width;
    }
}

// At window scale 2 a point is two window pixels: a movement of 10 points (20 pixels) changes
// the value by 10 x 2 x the drag factor, as 10 points do at scale 1, on a short and a long slider.
TEST_F(SimpleSliderTest, AtScaleTwoTheValueChangesByTwiceTheDragFactorPerPoint) {
    CGlobalSettings* settings =
        dynamic_cast<CGlobalSettings*>(editor->findObject(CString("ui.global-settings")));
    ASSERT_NE(settings, nullptr);
    const double perPoint = 2.0 * settings->dragFactor;
    ASSERT_GT(perPoint, 0.0);
    double* record = root->area()->scaleRecord();
    record[0] = 2.0, record[1] = 0.5, record[2] = 2.0, record[3] = 0.5;
    root->area()->setScaleVariables(2.0, 2.0);
    ASSERT_EQ(layout(), "");
    for (int width : {80, 400}) {
        CSimpleSlider* s = slider(("s" + std::to_string(width)).c_str(), width);
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(s->area()->totalRect().width, 2.0 * width);
        setValue(s, 0.5);
        // The window pointer moves in points, the view's events in window pixels.
        const double x = centerX(s);
        pointer(s, x, 16);
        ASSERT_EQ(event(s, "mouse-press", {{"x", x}, {"y", 16}}), "");
        ASSERT_TRUE(s->controller()->isDragging());
        ssShared()->inputState().x += 10;
        ASSERT_EQ(event(s, "mouse-move", {{"x", x + 20}, {"y", 16}}), "");
        ASSERT_EQ(event(s, "mouse-release", {{"x", x + 20}, {"y", 16}}), "");
        EXPECT_NEAR(s->uiParam()->getNormValue(0).v[0], 0.5 + 10 * perPoint, 0.5e-4) << width;
    }
}

TEST_F(SimpleSliderTest, AfterAReleaseTheCursorStandsOnTheThumbAtTheGrabOffset) {
    CSimpleSlider* s = slider("s1", 300);
    ASSERT_NE(s, nullptr);
    setValue(s, 0.2);
    const double grab = centerX(s) + 3.0;
    dragBy(s, grab, 10, 25);
    s->prepareForPaint();
    const double x = ssOriginX() + s->area()->totalRect().x + centerX(s) + 3.0;
    const double y = ssOriginY() + s->area()->totalRect().y + centerY(s) + 2.0;
    EXPECT_NEAR(ssShared()->inputState().x, x, 1e-9);
    EXPECT_NEAR(ssShared()->inputState().y, y, 1e-9);
    EXPECT_TRUE(s->isHover());
}

} // namespace

} // namespace simpleslidertest
