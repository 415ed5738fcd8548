// Drags on the product's controls with the pointer injected at the main window's surface: a drag
// goes on when the pointer leaves the control it began on (the control holds the pointer from the
// press to the release), and every control of the product that drags is made to hold it.
#include "ProductEditorHost.h"

#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamUpdate.h"
#include "Platform/PlatformInput.h"
#include "UI/Binding/CUIParam.h"
#include "UI/ControlSurface/CControlSurface.h"
#include "UI/Controls/CColorPicker.h"
#include "UI/Controls/CKnob.h"
#include "UI/Controls/CReadOut.h"
#include "UI/Controls/CScrollerBar.h"
#include "UI/Controls/CScrollerPan.h"
#include "UI/Controls/CSimpleSlider.h"
#include "UI/Controls/CWinDrag.h"
#include "UI/Views/CViewArea.h"
#include "UI/Views/CWindowSharedData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace productdragtest {

namespace {

using namespace kel;
using audiotest::str;
using audiotest::takeMessage;

// Normalised change per window pixel of a relative drag with the default "drag-precision" 0.8:
// 0.05 x 0.02^0.8. A slider doubles it.
const double kDragFactor = 0.05 * std::pow(0.02, 0.8);

// A point on the screen, in points.
struct CPoint {
    double x, y;
};

std::vector<CPoint> repeat(int n, double dx, double dy) {
    return std::vector<CPoint>(size_t(n), CPoint{dx, dy});
}

class ProductDrag : public test::ProductEditorHost {
protected:
    CWindowRenderer* mainWindow() { return find<CWindowRenderer>("ui.main-window.window-renderer"); }
    double scale() {
        const double s = mainWindow()->pixelScale();
        return s > 0 ? s : 1.0;
    }
    // The screen point (points) at window pixels (px, py) of the main window.
    CPoint screenAt(double px, double py) {
        const CWindowRenderer::COrigin origin = mainWindow()->getWindowOrigin();
        return {origin.x + px / scale(), origin.y + py / scale()};
    }
    // The screen point at fractions (fx, fy) of a view's rectangle.
    CPoint screenIn(CView* v, double fx, double fy) {
        const auto& r = v->area()->totalRect();
        return screenAt(r.x + r.width * fx, r.y + r.height * fy);
    }
    void pointer(platform::CPointerInput::Type type, CPoint p, int button = 0) {
        platform::CPointerInput in;
        in.type = type;
        in.button = button;
        in.rootX = p.x * display.backingScale();
        in.rootY = p.y * display.backingScale();
        in.timeMs = (time += 1000.0); // never a double click
        display.injectPointer(*mainWindow()->contentSurface(), in);
        run(0.02);
    }
    // Presses the left button at `from`, moves by each step in turn and releases where it ends.
    void drag(CPoint from, const std::vector<CPoint>& steps) {
        pointer(platform::CPointerInput::kMotion, from);
        pointer(platform::CPointerInput::kPress, from, 1);
        CPoint at = from;
        for (const CPoint& step : steps) {
            at = {at.x + step.x, at.y + step.y};
            pointer(platform::CPointerInput::kMotion, at);
        }
        pointer(platform::CPointerInput::kRelease, at, 1);
        poll();
        run(0.05);
    }
    void showTab(const char* tab) {
        auto* button = find<CView>(std::string("ui.main-window.tabs-panel.tabs.") + tab);
        ASSERT_NE(button, nullptr);
        ASSERT_EQ(takeMessage(button->runCommand(CString("mouse-release"), nullptr)), "");
        run(0.1);
    }
    // Writes element 0 of group 0 of a parameter as the host does; the editor hears it on its poll.
    void store(const char* name, double value) {
        CAudioParam* p = param(name);
        ASSERT_NE(p, nullptr) << name;
        CAudioParamUpdate update;
        update.elementCount = 1;
        update.elementSize = 1;
        update.isSingleGroup = p->info()->isSingleGroup;
        update.isSingleElement = p->info()->isSingleElement;
        update.values = &value;
        p->applyUpdate(update, nullptr, CAudioParamChangeContext());
        poll();
        run(0.05);
    }
    double norm(CUIParam* p, int32_t element) { return p->getNormValue(element, 0).v[0]; }

    double time = 0.0;
};

// Ten upward moves of 10 points from a knob's centre end 65 points above the knob's top; each
// raises the value by 10 x the drag factor, wherever the hidden pointer has got to.
TEST_F(ProductDrag, AKnobDragGoesOnAfterThePointerLeavesTheKnob) {
    // Band 2 of three selected, for the band knobs to edit.
    store("plugin.modMain.modHalmira.eq-params.band-count", 3.0);
    store("plugin.modMain.modHalmira.eq-params.selected", 2.0);
    const char* const knobs[] = {"ui.main-window.tabs-panel.output-panel.out-gain-knob.knob-base",
                                 "ui.main-window.band-panel.eq-parametric.gain-knob.knob-base",
                                 "ui.main-window.band-panel.eq-parametric.freq-knob.knob-base"};
    for (const char* path : knobs) {
        SCOPED_TRACE(path);
        CKnob* knob = find<CKnob>(path);
        ASSERT_NE(knob, nullptr);
        ASSERT_TRUE(knob->uiParam() && knob->uiParam()->isActive());
        ASSERT_GE(knob->element(), 0);
        const double before = norm(knob->uiParam(), knob->element());
        ASSERT_LT(before + 100 * kDragFactor, 1.0);
        // The knob's centre: (0.5, "center-y") of its rectangle.
        const CPoint centre = screenIn(knob, 0.5, knob->getAttrDouble("center-y"));
        drag(centre, repeat(10, 0, -10));
        EXPECT_NEAR(norm(knob->uiParam(), knob->element()), before + 100 * kDragFactor, 1e-6);
        EXPECT_TRUE(find<CWindowSharedData>("ui.window-shared-data")->captureViewName().isEmpty());
    }
}

// A knob grabbed again right after a drag (the hidden pointer put back where the drag began, the
// second press 0.15 s after the first) starts a new drag instead of resetting what the first one
// set; two presses that did not move, as quickly, still reset it.
TEST_F(ProductDrag, AKnobGrabbedAgainRightAfterADragKeepsItsValue) {
    store("plugin.modMain.modHalmira.eq-params.band-count", 3.0);
    store("plugin.modMain.modHalmira.eq-params.selected", 2.0);
    CKnob* knob = find<CKnob>("ui.main-window.band-panel.eq-parametric.gain-knob.knob-base");
    ASSERT_NE(knob, nullptr);
    ASSERT_TRUE(knob->uiParam() && knob->uiParam()->isActive());
    const int32_t element = knob->element();
    const double initial = norm(knob->uiParam(), element);
    ASSERT_NEAR(initial, knob->uiParam()->getDefaultNormValue(element, 0), 1e-9);
    const CPoint centre = screenIn(knob, 0.5, knob->getAttrDouble("center-y"));
    auto at = [&](platform::CPointerInput::Type type, CPoint p, int button, double ms) {
        time += ms;
        platform::CPointerInput in;
        in.type = type;
        in.button = button;
        in.rootX = p.x * display.backingScale();
        in.rootY = p.y * display.backingScale();
        in.timeMs = time;
        display.injectPointer(*mainWindow()->contentSurface(), in);
        run(0.01);
    };
    at(platform::CPointerInput::kMotion, centre, 0, 1000);
    at(platform::CPointerInput::kPress, centre, 1, 20);
    for (int i = 1; i <= 3; ++i) at(platform::CPointerInput::kMotion, {centre.x, centre.y - 10 * i}, 0, 20);
    at(platform::CPointerInput::kRelease, {centre.x, centre.y - 30}, 1, 20);
    poll();
    const double dragged = norm(knob->uiParam(), element);
    ASSERT_GT(dragged, initial + 20 * kDragFactor) << "the drag raised the gain";

    // Pressed again where the drag began, where the knob put the hidden pointer back.
    at(platform::CPointerInput::kPress, centre, 1, 30);
    at(platform::CPointerInput::kRelease, centre, 1, 30);
    poll();
    run(0.05);
    EXPECT_NEAR(norm(knob->uiParam(), element), dragged, 1e-9) << "the re-grab reset the knob";

    // A real double click: the second press of two that stayed put.
    at(platform::CPointerInput::kPress, centre, 1, 100);
    at(platform::CPointerInput::kRelease, centre, 1, 30);
    poll();
    run(0.05);
    EXPECT_NEAR(norm(knob->uiParam(), element), initial, 1e-9) << "a double click resets";
}

// A slider's drag that first leaves the slider downwards goes on along it: 30 points to the right
// raise the value by 2 x 30 x the drag factor.
TEST_F(ProductDrag, ASliderDragGoesOnAfterThePointerLeavesTheSlider) {
    showTab("tab-analyser");
    auto* slider = find<CSimpleSlider>("ui.main-window.tabs-panel.analyser-panel.slope");
    ASSERT_NE(slider, nullptr);
    CUIParam* p = find<CUIParam>("ui.main-window.tabs-panel.analyser-panel.slope.ui-param");
    ASSERT_TRUE(p && p->isActive());
    const double before = norm(p, 0);
    ASSERT_LT(before + 60 * kDragFactor, 1.0);
    std::vector<CPoint> steps = repeat(3, 0, 10);
    for (const CPoint& step : repeat(10, 3, 0)) steps.push_back(step);
    drag(screenAt(slider->thumbPointX(), slider->thumbPointY()), steps);
    EXPECT_NEAR(norm(p, 0), before + 2 * 30 * kDragFactor, 1e-6);
}

// A view whose own commands run on "mouse-move" (a button dragged up and down, say).
bool runsOnMove(CView* view) {
    const CArray<CObject*>& children = view->children();
    for (int32_t i = 0; i < children.count(); ++i)
        if (children[i]->getAttrString("on-event").equals("mouse-move")) return true;
    return false;
}

// Every view of the product that drags holds the pointer while pressed: the kinds that drag, in
// the main window, in every tool window that opens from it and as the shared templates make them.
TEST_F(ProductDrag, EveryControlThatDragsHoldsThePointer) {
    std::vector<std::string> loose;
    int32_t seen = 0;
    auto check = [&](CObject* object, auto&& self) -> void {
        auto* view = dynamic_cast<CView*>(object);
        if (view) {
            auto* winDrag = dynamic_cast<CWinDrag*>(view);
            const bool drags =
                dynamic_cast<CKnob*>(view) || dynamic_cast<CSimpleSlider*>(view) ||
                dynamic_cast<CScrollerBar*>(view) || dynamic_cast<CScrollerPan*>(view) ||
                dynamic_cast<CColorPicker*>(view) || dynamic_cast<CControlSurface*>(view) ||
                (winDrag && view->getAttrBool("is-window-draggable")) || runsOnMove(view) ||
                (dynamic_cast<CReadOut*>(view) && view->getAttrBool("needs-ui-param-controller"));
            if (drags) {
                ++seen;
                if (!view->isIntercepting()) loose.push_back(str(view->getFullName()));
            }
        }
        const CArray<CObject*>& children = object->children();
        for (int32_t i = 0; i < children.count(); ++i) self(children[i], self);
    };
    // The tool windows, each as its button opens it.
    const char* const opens[] = {"open-global-settings", "open-routing",        "open-about",
                                 "open-spectrum-editor", "open-eqareas-editor", "open-specstatic-editor",
                                 "open-preset-manager",  "open-chanlabels"};
    auto* main = find<CView>("ui.main-window");
    ASSERT_NE(main, nullptr);
    for (const char* open : opens)
        EXPECT_EQ(takeMessage(main->runCommand(CString(open), nullptr)), "") << open;
    poll();
    run(0.2);
    // The templates of the controls that drag, made in the main window.
    const char* const templates[] = {"ui:knob-unit",  "ui:knob-unit-large", "ui:slider",
                                     "ui:scroller-v", "ui:scroller-h",      "ui:color-editor"};
    for (const char* tag : templates) {
        CObject* made = nullptr;
        EXPECT_EQ(takeMessage(main->createChild(made, CString(tag), CString(tag + 3), true, nullptr)), "")
            << tag;
    }
    check(editor, check);
    EXPECT_EQ(loose, std::vector<std::string>{});
    EXPECT_GE(seen, 20);
}

} // namespace

} // namespace productdragtest
