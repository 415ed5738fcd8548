// The main window's band and output sections on a hosted product instance: the band strip, the
// filter type and the four band knobs follow the selected band of the current channel group
// (1-based, 0 for none), the knobs write that band's parameters, and the output section holds the
// oversampling and phase selectors, the output gain knob, the output meter and the level
// difference that corrects the gain.
#include "ProductEditorHost.h"

#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamUpdate.h"
#include "Core/Objects/CSharedAttribute.h"
#include "UI/CCaptionText.h"
#include "UI/CParamGroupSelector.h"
#include "UI/CUIParam.h"
#include "UI/CValueList.h"
#include "UI/CViewArea.h"
#include "UI/CWindowSharedData.h"
#include "UI/ControlSurface/CControlSurface.h"
#include "UI/ControlSurface/CControlSurfaceSelBand.h"
#include "UI/ControlSurface/CControlSurfaceSweep.h"
#include "UI/Controls/CKnob.h"
#include "UI/Controls/CLevelMeter.h"
#include "UI/Controls/CReadOut.h"
#include "UI/Controls/CRuler.h"
#include "UI/Controls/CRulerArea.h"
#include "UI/Controls/CSelectorGroup.h"
#include "UI/Controls/CSelectorSharedAttr.h"
#include "UI/Controls/CSimpleSlider.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace kel;
using audiotest::str;
using audiotest::takeMessage;

const char* const kBandKnobs[] = {"freq", "gain", "bw", "dyn"};

class ProductMainWindow : public test::ProductEditorHost {
protected:
    CAudioParam* param(const char* name) { return wrapper->paramCollector()->getParam(CString(name)); }
    // Writes elements of a parameter of a group as the host does; the editor hears it on its poll.
    void store(const char* name, std::vector<double> values, int32_t group = 0) {
        CAudioParamUpdate update;
        update.group = group;
        update.elementCount = int32_t(values.size());
        update.elementSize = 1;
        update.replace = false;
        // As the parameter is declared: the storage refuses an update of the other kind.
        update.isSingleGroup = param(name)->info()->isSingleGroup;
        update.values = values.data();
        param(name)->applyUpdate(update, nullptr, CAudioParamChangeContext());
        poll();
        run(0.05);
    }
    void selectBand(int32_t count, int32_t selected) {
        store("plugin.modMain.modHalmira.eq-params.band-count", {double(count)});
        store("plugin.modMain.modHalmira.eq-params.selected", {double(selected)});
    }
    CKnob* bandKnob(const std::string& name) {
        return find<CKnob>("ui.main-window.band-panel." + name + "-knob.knob-base");
    }
    static std::string fire(CObject* object, const char* event) {
        CAttrMap none;
        return takeMessage(object->runEvent(CString(event), none));
    }
    // Opens the settings window from the main window; its path, empty when none opened.
    std::string openSettings() {
        auto* shared = find<CWindowSharedData>("ui.window-shared-data");
        const int32_t n = shared->popupCounter() + 1;
        auto* main = find<CView>("ui.main-window");
        EXPECT_EQ(takeMessage(main->runCommand(CString("open-global-settings"), nullptr)), "");
        poll();
        run(0.1);
        const std::string path = "ui.main-window.popup-" + std::to_string(n);
        return find<CView>(path) ? path : std::string();
    }
    // A stored boolean setting as its readers take it (an empty text is false).
    bool setting(const char* name) {
        auto* shared = find<CSharedAttribute>(std::string("ui.global-data.") + name);
        EXPECT_NE(shared, nullptr) << name;
        return shared && shared->getAttrBool(name);
    }
    CReadOut* knobReadout(const std::string& name) {
        return find<CReadOut>("ui.main-window.band-panel." + name + "-knob.knob-base.readout");
    }
};

// Selecting band 3 of four moves every band control to element 2; selecting none moves them to
// no element, and the knobs show no band.
TEST_F(ProductMainWindow, TheBandControlsFollowTheSelectedBand) {
    selectBand(4, 3);
    for (const char* name : kBandKnobs) {
        SCOPED_TRACE(name);
        ASSERT_NE(bandKnob(name), nullptr);
        EXPECT_EQ(bandKnob(name)->element(), 2);
        ASSERT_NE(knobReadout(name), nullptr);
        EXPECT_EQ(knobReadout(name)->element(), 2);
        EXPECT_TRUE(bandKnob(name)->isEnabled());
    }
    auto* type = find<CReadOut>("ui.main-window.band-panel.filter-type");
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->element(), 2);

    selectBand(4, 0);
    for (const char* name : kBandKnobs) {
        SCOPED_TRACE(name);
        EXPECT_EQ(bandKnob(name)->element(), -1);
        EXPECT_FALSE(bandKnob(name)->isEnabled());
    }
    EXPECT_EQ(type->element(), -1);
}

// Each band knob edits its own parameter of the selected band and of no other.
TEST_F(ProductMainWindow, ABandKnobWritesTheSelectedBandsParameter) {
    const struct {
        const char* knob;
        const char* param;
    } rows[] = {{"freq", "plugin.modMain.modHalmira.eq-params.freq"},
                {"gain", "plugin.modMain.modHalmira.eq-params.gain"},
                {"bw", "plugin.modMain.modHalmira.eq-params.bw"},
                {"dyn", "plugin.modMain.modHalmira.eq-params.dyn"}};
    selectBand(3, 2);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.knob);
        CKnob* knob = bandKnob(row.knob);
        ASSERT_NE(knob, nullptr);
        CAudioParam* p = param(row.param);
        const double before0 = p->values().value(0, 0), before1 = p->values().value(0, 1),
                     before2 = p->values().value(0, 2);
        CUIValue v;
        v.v[0] = 0.75;
        knob->uiParam()->beginEdit();
        knob->uiParam()->setNormValue(knob->element(), 0, v);
        knob->uiParam()->endEdit();
        poll();
        run(0.05);
        EXPECT_NE(p->values().value(0, 1), before1);
        EXPECT_NEAR(knob->uiParam()->getNormValue(1, 0).v[0], 0.75, 1e-9);
        EXPECT_EQ(p->values().value(0, 0), before0);
        EXPECT_EQ(p->values().value(0, 2), before2);
    }
}

// The band strip steps the selection within the bands in use.
TEST_F(ProductMainWindow, TheBandStripStepsThroughTheBands) {
    selectBand(3, 3);
    auto* strip = find<CControlSurfaceSelBand>("ui.main-window.band-panel.band-strip");
    ASSERT_NE(strip, nullptr);
    ASSERT_EQ(takeMessage(strip->runEventNoArgs(CString("sel-prev"))), "");
    poll();
    run(0.05);
    EXPECT_EQ(param("plugin.modMain.modHalmira.eq-params.selected")->values().value(0, 0), 2.0);
    EXPECT_EQ(bandKnob("gain")->element(), 1);
}

// The strip's own buttons, as a click runs them: each steps the selection on the strip, and the
// band it reaches is the only one the curve holds selected (the bands passed on the way keep no
// ring and would not follow a drag of it).
TEST_F(ProductMainWindow, TheBandStripsButtonsSelectOnlyTheBandTheyReach) {
    selectBand(4, 1);
    auto* surface = find<CControlSurface>("ui.main-window.display-panel.control-surface");
    ASSERT_NE(surface, nullptr);
    ASSERT_NE(surface->selection(), nullptr);
    const struct {
        const char* button;
        double selected;
    } steps[] = {{"next", 2.0}, {"next", 3.0}, {"prev", 2.0}, {"prev", 1.0}, {"prev", 4.0}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.button);
        auto* button = find<CView>(std::string("ui.main-window.band-panel.band-strip.") + step.button);
        ASSERT_NE(button, nullptr);
        ASSERT_EQ(takeMessage(button->runCommand(CString("mouse-release"), nullptr)), "");
        poll();
        run(0.1);
        EXPECT_EQ(param("plugin.modMain.modHalmira.eq-params.selected")->values().value(0, 0), step.selected);
        for (int32_t band = 0; band < 4; ++band)
            EXPECT_EQ(surface->selection()->contains(CPointId{0, band}), band + 1 == int32_t(step.selected))
                << "band " << band + 1;
    }
}

// The output section: selectors on the group's oversampling and phase settings, the output gain
// knob on the group's output gain, the output meter, and the difference caption aimed at that knob.
TEST_F(ProductMainWindow, TheOutputSectionHoldsItsControls) {
    const std::string panel = "ui.main-window.output-panel";
    auto* oversampling = find<CSelectorSharedAttr>(panel + ".processing.oversampling");
    ASSERT_NE(oversampling, nullptr);
    EXPECT_EQ(str(oversampling->getAttrString("shared-attribute")), "ui.group-data.oversampling-level");
    auto* phase = find<CSelectorSharedAttr>(panel + ".processing.phase");
    ASSERT_NE(phase, nullptr);
    EXPECT_EQ(str(phase->getAttrString("shared-attribute")), "ui.local-data.lp-oversampling-enable");
    CKnob* gain = find<CKnob>(panel + ".out-gain-knob.knob-base");
    ASSERT_NE(gain, nullptr);
    EXPECT_EQ(str(gain->uiParam()->getAttrString("bridge")), "ui.out-gain-bridge");
    EXPECT_EQ(gain->element(), 0);
    EXPECT_TRUE(gain->isEnabled());
    EXPECT_NE(find<CLevelMeter>(panel + ".meter.meter-body.meter-bars.main-container.level-meter"), nullptr);
    auto* command = find<CObject>(panel + ".io-diff.caption.adjust-gain");
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(str(command->getAttrString("run-event-target")), panel + ".out-gain-knob.knob-base");
    EXPECT_NE(find<CObject>(str(command->getAttrString("run-event-target"))), nullptr);
}

// The settings window: a check box flips its stored setting, a slider shows its setting within
// its own range, and a reset button brings back the setting's default through the stored setting
// itself.
TEST_F(ProductMainWindow, TheSettingsWindowEditsAndResetsTheStoredSettings) {
    const std::string path = openSettings();
    ASSERT_FALSE(path.empty());
    const std::string rows = path + ".settings.";
    ASSERT_FALSE(setting("tablet-mode"));
    auto* box = find<CObject>(rows + "tablet-mode.value");
    ASSERT_NE(box, nullptr);
    ASSERT_EQ(fire(box, "shared-attr-toggle"), "");
    run(0.05);
    EXPECT_TRUE(setting("tablet-mode"));
    EXPECT_TRUE(box->getAttrBool("is-active"));

    // Drag precision 0.8 on a slider of 0.4 .. 1 stands at two thirds.
    auto* slider = find<CSimpleSlider>(rows + "drag-precision.value");
    ASSERT_NE(slider, nullptr);
    auto* sliderParam = find<CUIParam>(rows + "drag-precision.value.ui-param");
    ASSERT_NE(sliderParam, nullptr);
    EXPECT_NEAR(sliderParam->getNormValue(0, 0).v[0], (0.8 - 0.4) / 0.6, 1e-9);

    auto* reset = find<CView>(rows + "tablet-mode.reset");
    ASSERT_NE(reset, nullptr);
    ASSERT_EQ(takeMessage(reset->runCommand(CString("mouse-release"), nullptr)), "");
    run(0.05);
    EXPECT_FALSE(setting("tablet-mode"));
    EXPECT_FALSE(box->getAttrBool("is-active"));
}

// The title bar: the A/B button on the A/B-state parameter with its copy button, the undo history,
// and a settings button that opens the settings window.
TEST_F(ProductMainWindow, TheTitleBarHoldsABHistoryAndOpensTheSettings) {
    const std::string bar = "ui.main-window.title-bar.";
    auto* abState = find<CUIParam>(bar + "ab.ui-param-ab-state");
    ASSERT_NE(abState, nullptr);
    EXPECT_EQ(str(abState->getAttrString("bridge")), "ui.ab-state-bridge");
    EXPECT_TRUE(abState->isActive());
    EXPECT_NE(find<CView>(bar + "copy"), nullptr);
    EXPECT_NE(find<CView>(bar + "history.button-undo"), nullptr);
    EXPECT_NE(find<CView>(bar + "program"), nullptr);

    auto* shared = find<CWindowSharedData>("ui.window-shared-data");
    const int32_t n = shared->popupCounter() + 1;
    auto* settings = find<CView>(bar + "settings");
    ASSERT_NE(settings, nullptr);
    ASSERT_EQ(takeMessage(settings->runCommand(CString("mouse-release"), nullptr)), "");
    poll();
    run(0.1);
    auto* window = find<CView>("ui.main-window.popup-" + std::to_string(n));
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(str(window->getAttrString("window-position-id")), "global-settings");
}

// The display's scales: the gain scale right of the display and the frequency scale under it, both
// ruling the equaliser curve, their captions drawn outside the display (captions placed for the
// wrong side land on the title bar or over the curve).
TEST_F(ProductMainWindow, TheScalesLabelTheDisplayFromOutside) {
    auto* display = find<CView>("ui.main-window.display-panel");
    ASSERT_NE(display, nullptr);
    const CLayoutRect d = display->area()->totalRect();
    const struct {
        const char* path;
        bool vertical;
        std::vector<std::string> texts;
    } rows[] = {{"ui.main-window.gain-scale.ruler", true, {"-12", "0", "12"}},
                {"ui.main-window.freq-scale.ruler", false, {"100", "1k", "10k"}}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path);
        auto* ruler = find<CRuler>(row.path);
        ASSERT_NE(ruler, nullptr);
        EXPECT_EQ(ruler->isVertical(), row.vertical);
        auto* labels = dynamic_cast<CRulerArea*>(ruler->findObject(CString(".label-area")));
        ASSERT_NE(labels, nullptr);
        ASSERT_TRUE(labels->prepareDraw());
        std::vector<std::string> shown;
        int32_t glyphs = 0;
        for (int32_t i = 0; i < labels->captionCount(); ++i) {
            CCaptionText* caption = labels->caption(i);
            if (caption->text.isEmpty()) continue;
            shown.push_back(str(caption->text));
            for (const auto& glyph : caption->glyphs()) {
                if (!glyph.image || glyph.image->width == 0) continue;
                ++glyphs;
                const double left = glyph.x + glyph.image->offsetX, top = glyph.y + glyph.image->offsetY;
                if (row.vertical)
                    EXPECT_GE(left, d.x + d.width) << str(caption->text);
                else
                    EXPECT_GE(top, d.y + d.height) << str(caption->text);
            }
        }
        EXPECT_GT(glyphs, 6);
        for (const std::string& t : row.texts) EXPECT_EQ(std::count(shown.begin(), shown.end(), t), 1) << t;
    }
}

// The curve numbers its first five bands where they are drawn.
TEST_F(ProductMainWindow, TheCurveNumbersItsBands) {
    selectBand(5, 0);
    auto* surface = find<CView>("ui.main-window.display-panel.control-surface");
    ASSERT_NE(surface, nullptr);
    std::vector<std::string> shown;
    for (CObject* child : surface->children())
        if (auto* label = dynamic_cast<CView*>(child); label && !label->getAttrBool("is-hidden") &&
                                                       str(child->tag()) == "ui:caption")
            shown.push_back(str(label->getAttrString("title")));
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ(shown, (std::vector<std::string>{"1", "2", "3", "4", "5"}));
}

// The title bar's group row lists the groups of the instance that hold an unmuted channel, follows
// the instance's grouping, and a press on one of its buttons makes that group the one the editor
// shows ("ui.groupsel", which the instance stores).
TEST_F(ProductMainWindow, TheGroupRowShowsTheInstancesGroupsAndSwitchesTheShownGroup) {
    const std::string row = "ui.main-window.title-bar.group-row.selector";
    auto* selector = find<CSelectorGroup>(row);
    auto* list = find<CValueList>(row + ".groups");
    auto* shown = find<CParamGroupSelector>("ui.groupsel");
    ASSERT_NE(selector, nullptr);
    ASSERT_NE(list, nullptr);
    ASSERT_NE(shown, nullptr);
    const auto itemsOf = [](const CValueList* l) {
        std::vector<std::string> out;
        for (int32_t i = 0; i < l->items().count(); ++i) out.push_back(str(l->items()[i]));
        return out;
    };
    // An item is the instance's name of the group, ";" and the group number.
    const auto itemOf = [this](int32_t group) {
        return str(param("plugin.modMain.io-params.group-names")->getText(0, group)) + ";" +
               std::to_string(group + 1);
    };
    // The product's default grouping puts its eight channels pairwise into groups 1 to 4.
    EXPECT_EQ(itemsOf(list), (std::vector<std::string>{itemOf(0), itemOf(1), itemOf(2), itemOf(3)}));
    EXPECT_EQ(selector->buttonCount(), 4);
    EXPECT_EQ(selector->activeIndex(), 0);

    // Channels 1 and 2 in group 1, the other six in group 6.
    store("plugin.modMain.io-params.grouping", {0, 0, 5, 5, 5, 5, 5, 5});
    EXPECT_EQ(itemsOf(list), (std::vector<std::string>{itemOf(0), itemOf(5)}));
    ASSERT_EQ(selector->buttonCount(), 2);
    EXPECT_EQ(selector->groupOfButton(1), 5);

    ASSERT_EQ(takeMessage(selector->setActiveButton(1, true)), "");
    poll();
    run(0.05);
    EXPECT_EQ(shown->getGroup(), 5);
    EXPECT_EQ(param("plugin.modMain.groupsel")->values().value(0, 0), 5.0);
    EXPECT_EQ(selector->activeIndex(), 1);
}

// A sweep on the product's display puts one temporary band into every group that has a routed,
// unmuted channel (the surface's own list of such groups), and its release takes them away.
TEST_F(ProductMainWindow, ASweepAddsOneTemporaryBandPerGroupWithRoutedChannels) {
    auto* surface = find<CControlSurface>("ui.main-window.display-panel.control-surface");
    ASSERT_NE(surface, nullptr);
    auto* list = find<CValueList>("ui.main-window.display-panel.control-surface.temp-point-audio-groups");
    ASSERT_NE(list, nullptr);
    // Inputs 1 and 2 feed channels 1 and 3: groups 1 and 2 (0 and 1) carry audio, 3 and 4 not.
    store("plugin.modMain.io-params.in-routing", {1, 3, 0, 0, 0, 0, 0, 0});
    const char* const count = "plugin.modMain.modHalmira.eq-params.band-count";
    store(count, {2}, 0);
    store(count, {1}, 1);
    store(count, {3}, 2);
    CControlSurfaceSweep& sweep = surface->sweep();
    sweep.collectGroups();
    EXPECT_EQ(sweep.groups(), (std::vector<int32_t>{0, 1}));

    // The captions the sweep retitles while it runs.
    for (const char* name : {"label-units-x", "label-units-y"})
        if (surface->getAttrString(name).isEmpty()) {
            CObject* caption = nullptr;
            ASSERT_EQ(takeMessage(editor->findObject(CString("ui"))
                                      ->createChild(caption, CString("core:object"),
                                                    CString((std::string("sweep-") + name).c_str()), false,
                                                    nullptr)),
                      "");
            ASSERT_EQ(takeMessage(surface->setAttr(CString(name), caption->getFullName(), true)), "");
        }
    const double x = surface->plotOrigin[0] + 0.5 * surface->plotSize[0];
    const double y = surface->plotOrigin[1] + 0.5 * surface->plotSize[1];
    ASSERT_EQ(takeMessage(sweep.begin(x, y)), "");
    poll();
    run(0.05);
    EXPECT_TRUE(sweep.isRunning());
    CAudioParam* bands = param(count);
    EXPECT_EQ(bands->values().value(0, 0), 3.0);
    EXPECT_EQ(bands->values().value(1, 0), 2.0);
    EXPECT_EQ(bands->values().value(2, 0), 3.0);
    CAudioParam* mode = param("plugin.modMain.modHalmira.eq-params.mode");
    EXPECT_EQ(mode->values().value(0, 2), 16.0);
    EXPECT_EQ(mode->values().value(1, 1), 16.0);

    ASSERT_EQ(takeMessage(sweep.end()), "");
    poll();
    run(0.05);
    EXPECT_FALSE(sweep.isRunning());
    EXPECT_EQ(bands->values().value(0, 0), 2.0);
    EXPECT_EQ(bands->values().value(1, 0), 1.0);
    EXPECT_EQ(bands->values().value(2, 0), 3.0);
}

} // namespace
