// The main window's band and output sections on a hosted product instance: the band strip, the
// filter type and the four band knobs follow the selected band of the current channel group
// (1-based, 0 for none), the knobs write that band's parameters, and the output section holds the
// oversampling and phase selectors, the output gain knob, the output meter and the level
// difference that corrects the gain.
#include "ProductEditorHost.h"

#include "Audio/Channel/CAudioInterfaceClient.h"
#include "Audio/Channel/CAudioVizData.h"
#include "Audio/Graph/CAudioProcess.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamUpdate.h"
#include "Core/Objects/CSharedAttribute.h"
#include "Other/CColor.h"
#include "Other/CPreparedImage.h"
#include "UI/Binding/CMinMax.h"
#include "UI/Binding/CParamBridge.h"
#include "UI/Binding/CParamGroupSelector.h"
#include "UI/Binding/CUIParam.h"
#include "UI/Binding/CValueList.h"
#include "UI/Colors/CDynamicPalette.h"
#include "UI/ControlSurface/CControlSurface.h"
#include "UI/ControlSurface/CControlSurfaceSelBand.h"
#include "UI/ControlSurface/CControlSurfaceSweep.h"
#include "UI/ControlSurface/CGraphLogLines.h"
#include "UI/Controls/CCaption.h"
#include "UI/Controls/CControlArray.h"
#include "UI/Controls/CKnob.h"
#include "UI/Controls/CReadOut.h"
#include "UI/Controls/CRuler.h"
#include "UI/Controls/CRulerArea.h"
#include "UI/Controls/CScrollerBar.h"
#include "UI/Controls/CSelectorGroup.h"
#include "UI/Controls/CSelectorGroupMinimal.h"
#include "UI/Controls/CSelectorSharedAttr.h"
#include "UI/Controls/CSimpleSlider.h"
#include "UI/Controls/CSpotlightBase.h"
#include "UI/Meters/CLevelMeter.h"
#include "UI/Meters/CLevelMeterListener.h"
#include "UI/Presets/CQuickPresetSelector.h"
#include "UI/Spectrum/CSpectrum.h"
#include "UI/Text/CCaptionText.h"
#include "UI/Views/CViewArea.h"
#include "UI/Views/CWindowSharedData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace productmainwindowtest {

namespace {

using namespace kel;
using audiotest::str;
using audiotest::takeMessage;

const char* const kBandKnobs[] = {"freq", "gain", "bw", "dyn"};

// Gains are stored as amplitudes.
double amp(double db) {
    return std::pow(10.0, db / 20.0);
}

class ProductMainWindow : public test::ProductEditorHost {
protected:
    // Writes elements of a parameter of a group as the host does; the editor hears it on its poll.
    void store(const char* name, std::vector<double> values, int32_t group = 0, bool whole = false) {
        CAudioParamUpdate update;
        update.group = group;
        update.elementCount = int32_t(values.size());
        update.elementSize = 1;
        update.replace = whole;
        // As the parameter is declared: the storage refuses an update of the other kind.
        update.isSingleGroup = param(name)->info()->isSingleGroup;
        update.isSingleElement = param(name)->info()->isSingleElement;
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
        return find<CKnob>("ui.main-window.band-panel.eq-parametric." + name + "-knob.knob-base");
    }
    static std::string fire(CObject* object, const char* event) {
        CAttrMap none;
        return takeMessage(object->runEvent(CString(event), none));
    }
    // A stored boolean setting as its readers take it (an empty text is false).
    bool setting(const char* name) {
        auto* shared = find<CSharedAttribute>(std::string("ui.global-data.") + name);
        EXPECT_NE(shared, nullptr) << name;
        return shared && shared->getAttrBool(name);
    }
    CReadOut* knobReadout(const std::string& name) {
        return find<CReadOut>("ui.main-window.band-panel.eq-parametric." + name + "-knob.knob-base.readout");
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
        // As the graph reads a band: a storage holds only the elements written so far.
        const auto band = [&](int32_t i) { return CAudioProcess::elementValue(p->values(), 0, i); };
        const double before0 = band(0), before1 = band(1), before2 = band(2);
        CUIValue v;
        v.v[0] = 0.75;
        knob->uiParam()->beginEdit();
        knob->uiParam()->setNormValue(knob->element(), 0, v);
        knob->uiParam()->endEdit();
        poll();
        run(0.05);
        EXPECT_NE(band(1), before1);
        EXPECT_NEAR(knob->uiParam()->getNormValue(1, 0).v[0], 0.75, 1e-9);
        EXPECT_EQ(band(0), before0);
        EXPECT_EQ(band(2), before2);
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
    // The strip's arrow buttons step it (their commands reach the strip, not the panel around it).
    auto* next = find<CView>("ui.main-window.band-panel.band-strip.next");
    ASSERT_NE(next, nullptr);
    ASSERT_EQ(takeMessage(next->runCommand(CString("mouse-release"), nullptr)), "");
    poll();
    run(0.05);
    EXPECT_EQ(param("plugin.modMain.modHalmira.eq-params.selected")->values().value(0, 0), 3.0);
    auto* prev = find<CView>("ui.main-window.band-panel.band-strip.prev");
    ASSERT_NE(prev, nullptr);
    ASSERT_EQ(takeMessage(prev->runCommand(CString("mouse-release"), nullptr)), "");
    poll();
    run(0.05);
    EXPECT_EQ(param("plugin.modMain.modHalmira.eq-params.selected")->values().value(0, 0), 2.0);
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
// knob on the group's output gain and the difference caption aimed at that knob; the output meter
// beside the tabs.
TEST_F(ProductMainWindow, TheOutputSectionHoldsItsControls) {
    const std::string panel = "ui.main-window.tabs-panel.output-panel";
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
    EXPECT_NE(find<CLevelMeter>(
                  "ui.main-window.meter-panel.meter.meter-body.meter-bars.main-container.level-meter"),
              nullptr);
    auto* command = find<CObject>(panel + ".io-diff.caption.adjust-gain");
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(str(command->getAttrString("run-event-target")), panel + ".out-gain-knob.knob-base");
    EXPECT_NE(find<CObject>(str(command->getAttrString("run-event-target"))), nullptr);
}

// The output meter captions its bars with the labels of the shown group's inputs, as the instance
// names them, each caption drawn under the meter within its width: "L" and "R" for a stereo
// instance, a renamed input by its new name, and after the right input's channel moved into group 2
// one bar "L" in group 1 and one bar "Rt" in group 2, which takes that channel's meter data.
TEST_F(ProductMainWindow, TheOutputMeterCaptionsItsBarsWithTheInputsLabels) {
    const std::string bars = "ui.main-window.meter-panel.meter.meter-body.meter-bars";
    auto* meter = find<CLevelMeter>(bars + ".main-container.level-meter");
    auto* labels = find<CRulerArea>(bars + ".ruler-channels.label-area");
    auto* groups = find<CParamGroupSelector>("ui.groupsel");
    ASSERT_TRUE(meter && labels && groups);
    // The texts drawn under the meter; each glyph under the bars and inside the meter's width and
    // the view that holds the meter and its scales (which clips them), centred texts checked
    // against the middle of their bar (bar k of n spans [k, k + 1) x width / n).
    auto* holder = find<CView>("ui.main-window.meter-panel.meter");
    ASSERT_NE(holder, nullptr);
    const auto captions = [&]() {
        run(0.2);
        EXPECT_TRUE(labels->prepareDraw());
        const CLayoutRect m = meter->area()->totalRect();
        const CLayoutRect h = holder->area()->totalRect();
        const int32_t n = meter->firstListener()->channelCount();
        std::vector<std::string> shown;
        for (int32_t i = 0; i < labels->captionCount(); ++i) {
            CCaptionText* caption = labels->caption(i);
            if (caption->text.isEmpty()) continue;
            const std::string text = str(caption->text);
            shown.push_back(text);
            double left = 1e9, right = -1e9, top = 1e9, bottom = -1e9;
            for (const auto& glyph : caption->glyphs()) {
                if (!glyph.image || glyph.image->width == 0) continue;
                left = std::min(left, double(glyph.x + glyph.image->offsetX));
                right = std::max(right, double(glyph.x + glyph.image->offsetX + glyph.image->width));
                top = std::min(top, double(glyph.y + glyph.image->offsetY));
                bottom = std::max(bottom, double(glyph.y + glyph.image->offsetY + glyph.image->height));
            }
            EXPECT_LT(left, right) << text << ": nothing drawn";
            EXPECT_GE(left, m.x) << text;
            EXPECT_LE(right, m.x + m.width) << text;
            EXPECT_GE(top, m.y + m.height) << text;
            EXPECT_LE(bottom, h.y + h.height) << text;
            const double k = double(shown.size() - 1);
            const double middle = m.x + (k + 0.5) * m.width / std::max(n, 1);
            EXPECT_NEAR(0.5 * (left + right), middle, 2.0) << text;
        }
        return shown;
    };
    using Texts = std::vector<std::string>;
    EXPECT_EQ(captions(), (Texts{"L", "R"}));

    param("plugin.modMain.io-params.in-channel-names")
        ->setText(0, 1, CString("Rt"), nullptr, nullptr, CAudioParamChangeContext());
    poll();
    EXPECT_EQ(captions(), (Texts{"L", "Rt"}));

    store("plugin.modMain.io-params.grouping", {0, 1, 1, 1, 2, 2, 3, 3});
    EXPECT_EQ(captions(), (Texts{"L"}));
    ASSERT_EQ(takeMessage(groups->setGroup(1)), "");
    poll();
    EXPECT_EQ(captions(), (Texts{"Rt"}));
    // Internal channel 2 (index 1) of group 2 at -6 dB lights the one bar.
    CAudioVizDataMeter block;
    block.channel = 1;
    block.group = 1;
    block.band = 0;
    block.level1 = block.level2 = 0.5;
    block.displayTime = -1.0;
    meter->firstListener()->onVizData(CString("plugin.modMain.modMeterOut"), &block);
    double db = 0.0;
    EXPECT_TRUE(meter->firstListener()->getChannelLevel(0, false, db));
    EXPECT_NEAR(db, 20.0 * std::log10(0.5), 1e-9);
}

// The settings window: a check box flips its stored setting, a slider shows its setting within
// its own range, and a reset button brings back the setting's default through the stored setting
// itself.
TEST_F(ProductMainWindow, TheSettingsWindowEditsAndResetsTheStoredSettings) {
    const std::string path = openWindow("open-global-settings");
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
    EXPECT_NE(find<CView>(bar + "window-title.program"), nullptr);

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
        if (auto* label = dynamic_cast<CView*>(child);
            label && !label->getAttrBool("is-hidden") && str(child->tag()) == "ui:caption")
            shown.push_back(str(label->getAttrString("title")));
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ(shown, (std::vector<std::string>{"1", "2", "3", "4", "5"}));
}

// The title bar's compact group selector lists the groups of the instance that hold an unmuted
// channel, follows the instance's grouping (eight groups fit as well as one: the title bar keeps
// its width), names the current group's channels in its hint, and a pick from its list makes that
// group the one the editor shows ("ui.groupsel", which the instance stores).
TEST_F(ProductMainWindow, TheCompactGroupSelectorHoldsEveryGroupAndSwitchesTheShownGroup) {
    const std::string path = "ui.main-window.title-bar.group-compact";
    auto* selector = find<CSelectorGroupMinimal>(path);
    auto* list = find<CValueList>(path + ".groups");
    auto* array = find<CControlArray>(path + ".value-selector");
    auto* shown = find<CParamGroupSelector>("ui.groupsel");
    ASSERT_NE(selector, nullptr);
    ASSERT_NE(list, nullptr);
    ASSERT_NE(array, nullptr);
    ASSERT_NE(shown, nullptr);
    const auto itemsOf = [](const CValueList* l) {
        std::vector<std::string> out;
        for (int32_t i = 0; i < l->items().count(); ++i) out.push_back(str(l->items()[i]));
        return out;
    };
    // An item is the instance's name of the group, ";" and the group number.
    const auto nameOf = [this](int32_t group) {
        return str(param("plugin.modMain.io-params.group-names")->getText(0, group));
    };
    const auto itemOf = [&](int32_t group) { return nameOf(group) + ";" + std::to_string(group + 1); };
    // The product's default grouping puts its eight channels pairwise into groups 1 to 4.
    EXPECT_EQ(itemsOf(list), (std::vector<std::string>{itemOf(0), itemOf(1), itemOf(2), itemOf(3)}));
    ASSERT_EQ(array->objectCount(), 1);
    EXPECT_EQ(str(array->object(0)->getAttrString("object-value-title")), nameOf(0));

    // Every channel a group of its own: eight groups, still one button, the bar within its width.
    store("plugin.modMain.io-params.grouping", {0, 1, 2, 3, 4, 5, 6, 7});
    EXPECT_EQ(list->items().count(), 8);
    EXPECT_EQ(array->objectCount(), 1);
    auto* bar = find<CView>("ui.main-window.title-bar");
    ASSERT_NE(bar, nullptr);
    const CLayoutRect b = bar->area()->totalRect();
    for (CObject* child : bar->children())
        if (auto* view = dynamic_cast<CView*>(child); view && view->area()) {
            const CLayoutRect r = view->area()->totalRect();
            EXPECT_LE(r.x + r.width, b.x + b.width + 0.5) << str(child->getFullName());
        }

    // A pick in the list (item 7: group 8) sets the shown group; the button shows its name.
    const auto pickItem = [&](int32_t index) {
        CAttrMap pick;
        pick.findOrInsertCStr("index")->value.setInt(index);
        pick.findOrInsertCStr("source")->value.setText(array->object(0)->getFullName());
        EXPECT_EQ(takeMessage(array->onPopupResult(pick)), "");
        poll();
        run(0.05);
    };
    pickItem(7);
    EXPECT_EQ(shown->getGroup(), 7);
    EXPECT_EQ(param("plugin.modMain.groupsel")->values().value(0, 0), 7.0);
    EXPECT_EQ(str(array->object(0)->getAttrString("object-value-title")), nameOf(7));
    // The hint names the channels of the shown group: none while no input reaches them.
    EXPECT_EQ(str(selector->getAttrString("hint")),
              "Channel group selector. Channels in the current group: N/A");
    // The host's inputs routed to the channels of groups 1 and 2.
    store("plugin.modMain.io-params.in-routing", {1, 2, 3, 4, 5, 6, 7, 8});
    pickItem(1);
    EXPECT_EQ(shown->getGroup(), 1);
    const std::string hint = str(selector->getAttrString("hint"));
    EXPECT_EQ(hint.rfind("Channel group selector. Channels in the current group: ", 0), 0u)
        << "[" << hint << "]";
    EXPECT_EQ(hint.find("N/A"), std::string::npos) << hint;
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

    // The readout's unit captions, which the sweep retitles while it runs and gives back after.
    auto* unitsX = find<CObject>("ui.main-window.display-overlay.cursor-readout.freq.units-x");
    auto* unitsY = find<CObject>("ui.main-window.display-overlay.cursor-readout.gain.units-y");
    ASSERT_NE(unitsX, nullptr);
    ASSERT_NE(unitsY, nullptr);
    const double x = surface->hitMap().plotOrigin[0] + 0.5 * surface->hitMap().plotSize[0];
    const double y = surface->hitMap().plotOrigin[1] + 0.5 * surface->hitMap().plotSize[1];
    ASSERT_EQ(takeMessage(sweep.begin(x, y)), "");
    poll();
    run(0.05);
    EXPECT_TRUE(sweep.isRunning());
    EXPECT_EQ(str(unitsX->getAttrString("title")), "Hz");
    EXPECT_EQ(str(unitsY->getAttrString("title")), "dB");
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
    EXPECT_EQ(str(unitsX->getAttrString("title")), "Hz");
    EXPECT_EQ(str(unitsY->getAttrString("title")), "dB");
    EXPECT_EQ(bands->values().value(0, 0), 2.0);
    EXPECT_EQ(bands->values().value(1, 0), 1.0);
    EXPECT_EQ(bands->values().value(2, 0), 3.0);
}

// The tools list of the title bar opens every tool window as the main window's commands do: a row
// opens its window on the main window and closes the list. Rows whose window the main window does
// not describe yet only close the list.
TEST_F(ProductMainWindow, TheToolsListOpensTheToolWindows) {
    auto* shared = find<CWindowSharedData>("ui.window-shared-data");
    auto* tools = find<CView>("ui.main-window.title-bar.tools");
    ASSERT_NE(tools, nullptr);
    const struct {
        const char* row;
        const char* positionId; // of the window it opens; empty: not checked
    } rows[] = {{"preset-manager", "preset-manager"},
                {"eq-presets", "eq-presets"},
                {"routing-presets", "routing-presets"},
                {"spectrum-presets", "spectrum-presets"},
                {"eqareas-presets", "eqareas-presets"},
                {"uicolor-presets", "uicolor-presets"},
                {"global-settings", "global-settings"},
                {"specstatic-editor", ""},
                {"eqareas-editor", ""},
                {"color-editor", ""},
                {"routing", ""},
                {"chanlabels", ""},
                {"groupnames", ""},
                {"spectrum-editor", ""},
                {"whatsnew", ""},
                {"about", ""}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.row);
        const std::string list =
            "ui.main-window.title-bar.tools.popup-" + std::to_string(shared->popupCounter() + 1);
        ASSERT_EQ(takeMessage(tools->runCommand(CString("mouse-press"), nullptr)), "");
        poll();
        run(0.1);
        ASSERT_NE(find<CView>(list), nullptr);
        auto* button = find<CView>(list + "." + row.row);
        ASSERT_NE(button, nullptr);
        auto* open = find<CObject>(list + "." + row.row + ".open");
        ASSERT_NE(open, nullptr);
        // A row opens its window as the main window's command of its name does, with that command's
        // window description; the colour editor, which has no command, with its own.
        EXPECT_EQ(str(open->getAttrString("run-event")), "popup-toggle");
        EXPECT_EQ(str(open->getAttrString("run-event-target")), "ui.main-window");
        const std::string described = str(open->getAttrString("run-event-params"));
        if (std::string(row.row) != "color-editor") {
            EXPECT_EQ(described, "ui.main-window.open-" + std::string(row.row) + ".window");
        }
        const bool defined = open->findObject(CString(described.c_str())) != nullptr;
        EXPECT_TRUE(defined || !*row.positionId);
        const int32_t before = shared->popupCounter();
        ASSERT_EQ(takeMessage(button->runCommand(CString("mouse-release"), nullptr)), "");
        poll();
        run(0.1);
        EXPECT_EQ(find<CView>(list), nullptr); // the list closed
        if (!defined) continue;
        auto* window = find<CView>("ui.main-window.popup-" + std::to_string(before + 1));
        ASSERT_NE(window, nullptr);
        if (*row.positionId) {
            EXPECT_EQ(str(window->getAttrString("window-position-id")), row.positionId);
        }
        ASSERT_EQ(takeMessage(window->runEventNoArgs(CString("close-window"))), "");
        run(0.1);
    }
}

// A disabled button writes its title in the disabled text colour, on its ground in the disabled
// colour: the undo button of a fresh instance, which has nothing to undo. (Letters in the
// disabled ground's own colour vanish where that colour is light.)
TEST_F(ProductMainWindow, ADisabledButtonWritesItsTitleInTheDisabledTextColour) {
    auto* undo = find<CView>("ui.main-window.title-bar.history.button-undo");
    auto* caption = find<CCaption>("ui.main-window.title-bar.history.button-undo.caption");
    auto* palette = find<CDynamicPalette>("ui.palette");
    ASSERT_TRUE(undo && caption && palette);
    run(0.1);
    ASSERT_TRUE(undo->isDisabled());
    const CArray<CCaptionGlyph>& glyphs = caption->captionText().glyphs();
    ASSERT_GT(glyphs.count(), 0);
    const CColor* text = palette->getColor(CString("DisabledText"), 0.0);
    const CColor* ground = palette->getColor(CString("Disabled"), 0.0);
    ASSERT_NE(text->entryOrWhite(255), ground->entryOrWhite(255));
    for (const CCaptionGlyph& glyph : glyphs) {
        ASSERT_NE(glyph.image, nullptr);
        ASSERT_NE(glyph.image->ramp, nullptr);
        uint32_t drawn = 0;
        std::memcpy(&drawn, glyph.image->ramp + 4 * 255, 4);
        EXPECT_EQ(drawn, text->entryOrWhite(255));
    }
}

// Every tool window the tools list opens has a close button in its top-right corner, inside the
// window, and the button closes it, the colour editor included.
TEST_F(ProductMainWindow, EveryToolWindowHasACloseButtonInItsTopRightCorner) {
    auto* shared = find<CWindowSharedData>("ui.window-shared-data");
    auto* tools = find<CView>("ui.main-window.title-bar.tools");
    ASSERT_NE(tools, nullptr);
    for (const char* row :
         {"preset-manager", "eq-presets", "routing-presets", "spectrum-presets", "eqareas-presets",
          "uicolor-presets", "global-settings", "specstatic-editor", "eqareas-editor", "color-editor",
          "routing", "chanlabels", "groupnames", "spectrum-editor", "whatsnew", "about"}) {
        SCOPED_TRACE(row);
        const std::string list =
            "ui.main-window.title-bar.tools.popup-" + std::to_string(shared->popupCounter() + 1);
        ASSERT_EQ(takeMessage(tools->runCommand(CString("mouse-press"), nullptr)), "");
        poll();
        run(0.1);
        auto* button = find<CView>(list + "." + row);
        ASSERT_NE(button, nullptr);
        const int32_t before = shared->popupCounter();
        ASSERT_EQ(takeMessage(button->runCommand(CString("mouse-release"), nullptr)), "");
        poll();
        run(0.1);
        const std::string path = "ui.main-window.popup-" + std::to_string(before + 1);
        auto* window = find<CView>(path);
        ASSERT_NE(window, nullptr);
        auto* close = find<CView>(path + ".close-button");
        ASSERT_NE(close, nullptr);
        const CLayoutRect w = window->area()->totalRect(), c = close->area()->totalRect();
        EXPECT_GT(c.width, 0);
        EXPECT_GE(c.x, w.x + w.width - 40); // at the right edge ...
        EXPECT_LE(c.x + c.width, w.x + w.width);
        EXPECT_GE(c.y, w.y);
        EXPECT_LE(c.y + c.height, w.y + 30); // ... on the title's line
        ASSERT_EQ(takeMessage(close->runCommand(CString("mouse-release"), nullptr)), "");
        poll();
        run(0.1);
        EXPECT_EQ(find<CView>(path), nullptr);
    }
}

// The group section's commands: "Copy from" with a group picked from its list copies that group's
// settings of its area into the shown group as one undo step; "Reset" brings them back to their
// defaults; the dynamics mode is picked from the mode presets.
TEST_F(ProductMainWindow, TheGroupCommandsCopyAndResetTheShownGroup) {
    const char* const gain = "plugin.modMain.modHalmira.eq-params.gain";
    const char* const count = "plugin.modMain.modHalmira.eq-params.band-count";
    // Group 1's values before any edit are the defaults.
    std::vector<double> defaults;
    for (int32_t e = 0; e < param(gain)->values().elementCount(0); ++e)
        defaults.push_back(param(gain)->values().value(0, e));
    const double outDefault = param("plugin.modMain.modOutGain.gain")->values().value(0, 0);
    store(count, {3}, 1);
    store(gain, {amp(4), amp(-5), amp(6)}, 1);
    store(gain, {1, 1, 1}, 0);
    const std::string page = "ui.main-window.tabs-panel.group-panel";
    auto* copy = find<CView>(page + ".rows.equalizer.copy");
    ASSERT_NE(copy, nullptr);
    auto* groups = find<CValueList>(page + ".groups");
    ASSERT_NE(groups, nullptr);
    ASSERT_GE(groups->items().count(), 2);
    // The list's second item names group 2.
    const std::string item = str(groups->items()[1]);
    EXPECT_EQ(item.substr(item.rfind(';')), ";2");
    CAttrMap picked;
    picked.findOrInsertCStr("index")->value.setInt(1);
    picked.findOrInsertCStr("text")->value.setText(groups->items()[1]);
    ASSERT_EQ(takeMessage(copy->runCommand(CString("popup-result"), &picked)), "");
    poll();
    run(0.05);
    CAudioParam* g = param(gain);
    EXPECT_EQ(param(count)->values().value(0, 0), 3.0);
    EXPECT_EQ(g->values().value(0, 0), amp(4));
    EXPECT_EQ(g->values().value(0, 1), amp(-5));
    EXPECT_EQ(g->values().value(0, 2), amp(6));
    auto* history = find<CValueList>("ui.main-window.title-bar.history.history-list");
    ASSERT_NE(history, nullptr);
    ASSERT_GT(history->items().count(), 0);
    // Titled with the groups' names as the instance's client gives them.
    auto* client = find<CAudioInterfaceClient>("ui.interface-client");
    ASSERT_NE(client, nullptr);
    const std::string title =
        "Group " + str(client->getGroupName(1)) + " to " + str(client->getGroupName(0)) + " copy (Equalizer)";
    bool found = false;
    for (int32_t i = 0; i < history->items().count(); ++i)
        found = found || str(history->items()[i]).find(title) != std::string::npos;
    std::string all;
    for (int32_t i = 0; i < history->items().count(); ++i) all += str(history->items()[i]) + " | ";
    EXPECT_TRUE(found) << title << " in " << all;

    // "Everything" resets the equaliser, the output gain and the dynamics mode of group 1 only.
    store("plugin.modMain.modOutGain.gain", {-3}, 0);
    auto* reset = find<CView>(page + ".rows.all.reset");
    ASSERT_NE(reset, nullptr);
    ASSERT_EQ(takeMessage(reset->runCommand(CString("mouse-release"), nullptr)), "");
    poll();
    run(0.05);
    EXPECT_EQ(param(count)->values().value(0, 0), 5.0);
    ASSERT_EQ(size_t(g->values().elementCount(0)), defaults.size());
    for (size_t e = 0; e < defaults.size(); ++e)
        EXPECT_EQ(g->values().value(0, int32_t(e)), defaults[e]) << e;
    EXPECT_EQ(param("plugin.modMain.modOutGain.gain")->values().value(0, 0), outDefault);
    EXPECT_EQ(g->values().value(1, 1), amp(-5));

    // The dynamics mode: a pick of the third preset.
    auto* dynmode = find<CControlArray>(page + ".dynmode");
    ASSERT_NE(dynmode, nullptr);
    ASSERT_EQ(dynmode->objectCount(), 1);
    auto* values = find<CValueList>(page + ".dynmode.values");
    ASSERT_NE(values, nullptr);
    ASSERT_GE(values->items().count(), 3);
    CAttrMap pick;
    pick.findOrInsertCStr("index")->value.setInt(2);
    pick.findOrInsertCStr("source")->value.setText(dynmode->object(0)->getFullName());
    ASSERT_EQ(takeMessage(dynmode->onPopupResult(pick)), "");
    poll();
    run(0.05);
    EXPECT_EQ(param("plugin.modMain.modHalmira.dynmode")->values().value(0, 0), 2.0);
    EXPECT_EQ(str(dynmode->object(0)->getAttrString("object-value-title")), str(values->items()[2]));
}

// "Copy from" a group that was never edited copies what that group reads as, the defaults: the
// shown group's edited gains, band count and output gain go back to them, in one undo entry.
TEST_F(ProductMainWindow, CopyingFromAnUneditedGroupCopiesItsDefaults) {
    const char* const gain = "plugin.modMain.modHalmira.eq-params.gain";
    const char* const count = "plugin.modMain.modHalmira.eq-params.band-count";
    const char* const out = "plugin.modMain.modOutGain.gain";
    // Group 1's values before any edit are the defaults.
    std::vector<double> defaults;
    for (int32_t e = 0; e < param(gain)->values().elementCount(0); ++e)
        defaults.push_back(param(gain)->values().value(0, e));
    ASSERT_FALSE(defaults.empty());
    const double countDefault = param(count)->values().value(0, 0);
    const double outDefault = param(out)->values().value(0, 0);
    store(count, {2}, 0);
    store(gain, {amp(7), amp(-7)}, 0, true);
    store(out, {-3}, 0);
    ASSERT_NE(param(out)->values().value(0, 0), outDefault);
    const std::string page = "ui.main-window.tabs-panel.group-panel";
    auto* groups = find<CValueList>(page + ".groups");
    ASSERT_NE(groups, nullptr);
    ASSERT_GE(groups->items().count(), 3);
    // Group 3 was never edited: the editor holds no values of it.
    auto* bridge = find<CParamBridge>("ui.eq-gain-bridge");
    ASSERT_NE(bridge, nullptr);
    ASSERT_EQ(bridge->getElementCount(2), 0);
    auto* history = find<CValueList>("ui.main-window.title-bar.history.history-list");
    ASSERT_NE(history, nullptr);
    const int32_t entries = history->items().count();
    CAttrMap picked;
    picked.findOrInsertCStr("index")->value.setInt(2);
    picked.findOrInsertCStr("text")->value.setText(groups->items()[2]);
    kel::test::CLogCapture log;
    ASSERT_EQ(takeMessage(find<CView>(page + ".rows.all.copy")->runCommand(CString("popup-result"), &picked)),
              "");
    poll();
    run(0.05);
    for (const std::string& line : log.lines()) EXPECT_EQ(line.find("Group copy"), std::string::npos) << line;
    EXPECT_EQ(param(count)->values().value(0, 0), countDefault);
    ASSERT_EQ(size_t(param(gain)->values().elementCount(0)), defaults.size());
    for (size_t e = 0; e < defaults.size(); ++e)
        EXPECT_EQ(param(gain)->values().value(0, int32_t(e)), defaults[e]) << e;
    EXPECT_EQ(param(out)->values().value(0, 0), outDefault);
    // The copy is one entry of the history.
    EXPECT_EQ(history->items().count(), entries + 1);
}

// The analyser's controls each drive their parameter (one for all groups): the sliders and the
// switches, the freeze button holds the live spectrum, and the mode selectors show the presets of
// their registries.
TEST_F(ProductMainWindow, TheAnalyserControlsDriveTheShownGroupsSpectrumSettings) {
    const std::string page = "ui.main-window.tabs-panel.analyser-panel.";
    const std::string spectrum = "plugin.modMain.modHalmira.spectrum-params.";
    // Sliders: a normalised position of 0.75 on each.
    const struct {
        const char* path;
        std::string param;
        double expected;
    } sliders[] = {{"slope", spectrum + "slope", -9 + 0.75 * 18},
                   {"smoothing", spectrum + "smoothing", 11},
                   {"offset", spectrum + "offset", 3}};
    for (const auto& row : sliders) {
        SCOPED_TRACE(row.path);
        auto* p = find<CUIParam>(page + row.path + ".ui-param");
        ASSERT_NE(p, nullptr);
        CUIValue v;
        v.v[0] = 0.75;
        p->beginEdit();
        p->setNormValue(0, 0, v);
        p->endEdit();
        poll();
        run(0.05);
        EXPECT_NEAR(param(row.param.c_str())->values().value(0, 0), row.expected, 1e-9);
        EXPECT_NE(find<CReadOut>(page + row.path + "-readout"), nullptr);
    }
    // Switches: a click turns the parameter on, a second off.
    const struct {
        const char* path;
        std::string param;
    } switches[] = {{"fill", spectrum + "fill"},
                    {"align0db", spectrum + "align0db"},
                    {"antialias", spectrum + "antialias"},
                    {"secondary", spectrum + "secenable"},
                    {"static-fill", "plugin.modMain.modHalmira.specstatic-params.mode"}};
    for (const auto& row : switches) {
        SCOPED_TRACE(row.path);
        auto* button = find<CView>(page + row.path);
        ASSERT_NE(button, nullptr);
        ASSERT_EQ(takeMessage(button->runCommand(CString("mouse-release"), nullptr)), "");
        poll();
        run(0.05);
        EXPECT_EQ(param(row.param.c_str())->values().value(0, 0), 1.0);
        ASSERT_EQ(takeMessage(button->runCommand(CString("mouse-release"), nullptr)), "");
        poll();
        run(0.05);
        EXPECT_EQ(param(row.param.c_str())->values().value(0, 0), 0.0);
    }
    // Freeze holds the live spectrum, a second click lets it go.
    auto* live = find<CSpectrum>("ui.main-window.display-panel.spectrum-container.spectrum");
    ASSERT_NE(live, nullptr);
    auto* freeze = find<CView>(page + "freeze");
    ASSERT_NE(freeze, nullptr);
    ASSERT_EQ(takeMessage(freeze->runCommand(CString("mouse-release"), nullptr)), "");
    EXPECT_TRUE(live->isFrozen());
    EXPECT_TRUE(freeze->getAttrBool("is-active"));
    ASSERT_EQ(takeMessage(freeze->runCommand(CString("mouse-release"), nullptr)), "");
    EXPECT_FALSE(live->isFrozen());
    EXPECT_FALSE(freeze->getAttrBool("is-active"));
    // The mode selectors.
    for (const std::string& path : {page + "modes.spectrum-mode", page + "modes.eqareas-mode"}) {
        SCOPED_TRACE(path);
        auto* selector = find<CQuickPresetSelector>(path);
        ASSERT_NE(selector, nullptr);
        const bool areas = path.find("eqareas") != std::string::npos;
        EXPECT_EQ(str(selector->getAttrString("param-registry")),
                  areas ? "plugin.param-registry-eqareas" : "plugin.param-registry-spectrum");
        EXPECT_NE(find<CUIParam>(path + ".ui-param-title"), nullptr);
    }
}

// The band section: the bandwidth is off while the selected band is a first-order pass, in both
// shapes of the band controls; "Invert" mirrors every band's gain of the shown group about 0 dB.
TEST_F(ProductMainWindow, FirstOrderPassesHaveNoBandwidthAndInvertMirrorsTheGains) {
    selectBand(3, 2);
    const char* const mode = "plugin.modMain.modHalmira.eq-params.mode";
    store(mode, {1, 17, 1});
    EXPECT_FALSE(bandKnob("bw")->isEnabled());
    EXPECT_TRUE(bandKnob("gain")->isEnabled());
    store(mode, {1, 18, 1});
    EXPECT_FALSE(bandKnob("bw")->isEnabled());
    store(mode, {1, 8, 17});
    EXPECT_TRUE(bandKnob("bw")->isEnabled());

    // Gains are stored as amplitudes; the gain axis is even in decibels about 0 dB, so the mirror
    // of +3 dB is -3 dB.
    const char* const gain = "plugin.modMain.modHalmira.eq-params.gain";
    store(gain, {amp(3), amp(-6), amp(1.5), amp(9)});
    auto* invert = find<CView>("ui.main-window.band-panel.invert");
    ASSERT_NE(invert, nullptr);
    ASSERT_EQ(takeMessage(invert->runCommand(CString("mouse-release"), nullptr)), "");
    poll();
    run(0.05);
    CAudioParam* g = param(gain);
    EXPECT_NEAR(g->values().value(0, 0), amp(-3), 1e-9);
    EXPECT_NEAR(g->values().value(0, 1), amp(6), 1e-9);
    EXPECT_NEAR(g->values().value(0, 2), amp(-1.5), 1e-9);
    EXPECT_NEAR(g->values().value(0, 3), amp(9), 1e-9); // not a band in use
    // The scale button drives the same controller.
    auto* scale = find<CView>("ui.main-window.band-panel.scale");
    ASSERT_NE(scale, nullptr);
    for (const char* command : {"start", "advance", "finish"}) {
        auto* c = find<CObject>(std::string("ui.main-window.band-panel.scale.") + command);
        ASSERT_NE(c, nullptr) << command;
        EXPECT_EQ(scale->findObject(c->getAttrString("run-event-target")),
                  find<CObject>("ui.main-window.band-panel.gain-scaler"))
            << command;
    }
}

// The wide view puts the band readouts in one row and gives the display the height of the lower
// panels (the meter stays, beside it); the readouts follow the selected band and the bandwidth
// rule holds there.
TEST_F(ProductMainWindow, TheWideViewGivesTheDisplayTheRoomOfTheLowerPanels) {
    auto* display = find<CView>("ui.main-window.display-panel");
    ASSERT_NE(display, nullptr);
    const double normal = display->area()->clipRect().height;
    auto* wide = find<CView>("ui.main-window.band-panel.wide");
    ASSERT_NE(wide, nullptr);
    ASSERT_EQ(takeMessage(wide->runCommand(CString("mouse-release"), nullptr)), "");
    poll();
    run(0.1);
    EXPECT_EQ(param("plugin.modMain.modHalmira.wide-view-mode")->values().value(0, 0), 1.0);
    EXPECT_EQ(find<CView>("ui.main-window.band-panel.eq-parametric.freq-knob"), nullptr);
    auto* readout = find<CReadOut>("ui.main-window.band-panel.eq-parametric.gain-readout");
    ASSERT_NE(readout, nullptr);
    EXPECT_NEAR(display->area()->clipRect().height - normal, 94.0, 0.5);
    EXPECT_TRUE(find<CView>("ui.main-window.tabs-panel")->getAttrBool("is-hidden"));
    EXPECT_FALSE(find<CView>("ui.main-window.meter-panel")->getAttrBool("is-hidden"));
    selectBand(3, 2);
    EXPECT_EQ(readout->element(), 1);
    store("plugin.modMain.modHalmira.eq-params.mode", {1, 17, 1});
    EXPECT_TRUE(find<CView>("ui.main-window.band-panel.eq-parametric.bw-readout")->isDisabled());

    ASSERT_EQ(takeMessage(wide->runCommand(CString("mouse-release"), nullptr)), "");
    poll();
    run(0.1);
    EXPECT_NE(bandKnob("freq"), nullptr);
    EXPECT_NEAR(display->area()->clipRect().height, normal, 0.5);
    EXPECT_FALSE(find<CView>("ui.main-window.tabs-panel")->getAttrBool("is-hidden"));
}

// The scroll bars zoom the display and are stored with the instance: the editor opens on the
// stored zoom, the frequency bar scrolls the whole display (curve, spectra, areas), the level bar
// the spectra; the pan button moves both.
TEST_F(ProductMainWindow, TheScrollBarsZoomTheDisplayFromTheInstancesState) {
    const std::string scroller = "plugin.modMain.modHalmira.scroller-params.";
    store((scroller + "freq-scale").c_str(), {0.5});
    store((scroller + "freq-offset").c_str(), {0.25});
    store((scroller + "spec-scale").c_str(), {0.25});
    store((scroller + "spec-offset").c_str(), {0.5});
    // The editor opens on the instance's zoom.
    editor->destroy();
    editor = nullptr;
    openEditor();
    run(0.1);
    auto* display = find<CView>("ui.main-window.display-panel");
    auto* spectra = find<CView>("ui.main-window.display-panel.spectrum-container");
    auto* surface = find<CView>("ui.main-window.display-panel.control-surface");
    ASSERT_NE(display, nullptr);
    ASSERT_NE(spectra, nullptr);
    ASSERT_NE(surface, nullptr);
    EXPECT_NEAR(display->getAttrDouble("ratio-x"), 0.5, 1e-9);
    EXPECT_NEAR(display->getAttrDouble("offset-x"), 0.25, 1e-9);
    EXPECT_NEAR(spectra->getAttrDouble("ratio-y"), 0.25, 1e-9);
    EXPECT_NEAR(spectra->getAttrDouble("offset-y"), 0.5, 1e-9);
    const CLayoutRect view = display->area()->clipRect();
    const CLayoutRect curve = surface->area()->totalRect();
    EXPECT_NEAR(curve.width, 2 * view.width, 1.0);
    EXPECT_NEAR(view.x - curve.x, 0.25 * curve.width, 1.0);
    // The bars keep the zoom in the instance's scroller parameters; the pan button drives both.
    auto* h = find<CScrollerBar>("ui.main-window.display-panel.scroller-h.bar");
    auto* v = find<CScrollerBar>("ui.main-window.level-scroller.bar");
    ASSERT_NE(h, nullptr);
    ASSERT_NE(v, nullptr);
    EXPECT_TRUE(h->isResizeable());
    EXPECT_TRUE(v->isResizeable());
    EXPECT_TRUE(v->isVertical());
    const struct {
        const char* path;
        const char* bridge;
    } stored[] = {
        {"ui.main-window.display-panel.scroller-h.bar.ui-param-offset", "ui.scroller-freq-offset-bridge"},
        {"ui.main-window.display-panel.scroller-h.bar.ui-param-ratio", "ui.scroller-freq-scale-bridge"},
        {"ui.main-window.level-scroller.bar.ui-param-offset", "ui.scroller-spec-offset-bridge"},
        {"ui.main-window.level-scroller.bar.ui-param-ratio", "ui.scroller-spec-scale-bridge"}};
    for (const auto& row : stored) {
        auto* p = find<CUIParam>(row.path);
        ASSERT_NE(p, nullptr) << row.path;
        EXPECT_EQ(str(p->getAttrString("bridge")), row.bridge);
        EXPECT_TRUE(p->isActive()) << row.path;
    }
    auto* pan = find<CObject>("ui.main-window.pan");
    ASSERT_NE(pan, nullptr);
    EXPECT_EQ(find<CObject>(str(pan->getAttrString("scroller-h"))), h);
    EXPECT_EQ(find<CObject>(str(pan->getAttrString("scroller-v"))), v);
}

// The level scale left of the display reads the analyser's range of the shown group, and so does
// the spectra's range; its ends are readouts on that range.
TEST_F(ProductMainWindow, TheLevelScaleShowsAndEditsTheAnalysersRange) {
    store("plugin.modMain.modHalmira.spectrum-params.range-low", {-90});
    store("plugin.modMain.modHalmira.spectrum-params.range-high", {-30});
    auto* range = find<CMinMax>("ui.min-max-spectrum");
    ASSERT_NE(range, nullptr);
    EXPECT_EQ(range->minValue, -90.0);
    EXPECT_EQ(range->maxValue, -30.0);
    const std::string ruler = "ui.main-window.level-scale.ruler";
    ASSERT_NE(find<CRuler>(ruler), nullptr);
    EXPECT_TRUE(find<CRuler>(ruler)->isVertical());
    const struct {
        const char* end;
        const char* bridge;
    } ends[] = {{"readout-max", "ui.spectrum-range-high-bridge"},
                {"readout-min", "ui.spectrum-range-low-bridge"}};
    for (const auto& e : ends) {
        auto* readout = find<CReadOut>(ruler + "." + e.end + ".title");
        ASSERT_NE(readout, nullptr) << e.end;
        EXPECT_EQ(str(readout->getAttrString("bridge")), e.bridge);
    }
}

// Each grid line is drawn once: the curve's grid takes the frequency scale's marks (and the gain
// lines every 3 dB), the spectrum's grid only the level scale's marks.
TEST_F(ProductMainWindow, TheGridDrawsEachLineOnce) {
    auto* curveGrid = find<CGraphLogLines>("ui.main-window.display-panel.grid-lines");
    auto* levelGrid =
        find<CGraphLogLines>("ui.main-window.display-panel.spectrum-container.grid-lines-level");
    ASSERT_NE(curveGrid, nullptr);
    ASSERT_NE(levelGrid, nullptr);
    ASSERT_TRUE(curveGrid->prepareDraw());
    ASSERT_TRUE(levelGrid->prepareDraw());
    EXPECT_EQ(levelGrid->verticalPositions().count(), 0);
    EXPECT_GT(levelGrid->horizontalPositions().count(), 3);
    // Vertical lines: one per mark of 1 .. 9 times a power of ten from 20 Hz to 20 kHz.
    std::vector<double> xs;
    for (int32_t i = 0; i < curveGrid->verticalPositions().count(); ++i)
        xs.push_back(std::round(curveGrid->verticalPositions()[i]));
    std::sort(xs.begin(), xs.end());
    EXPECT_EQ(std::adjacent_find(xs.begin(), xs.end()), xs.end());
    // 20 .. 90 (8), 100 .. 900 (9), 1k .. 9k (9), 10k and 20k.
    EXPECT_EQ(xs.size(), 28u);
    // Gain lines every 3 dB over -12 .. +12.
    EXPECT_EQ(curveGrid->horizontalPositions().count(), 9);
}

// The tabs show one page at a time; the meter's density switch flips the stored setting the
// meter reads; the status line shows the hint of the control under the mouse.
TEST_F(ProductMainWindow, TheTabsTheDensitySwitchAndTheStatusLine) {
    const std::string tabs = "ui.main-window.tabs-panel.";
    const char* const pages[] = {"output-panel", "group-panel", "analyser-panel"};
    const char* const buttons[] = {"tabs.tab-output", "tabs.tab-group", "tabs.tab-analyser"};
    for (int32_t t : {2, 1, 0}) {
        ASSERT_EQ(takeMessage(find<CView>(tabs + buttons[t])->runCommand(CString("mouse-release"), nullptr)),
                  "");
        run(0.05);
        for (int32_t p = 0; p < 3; ++p) {
            EXPECT_EQ(find<CView>(tabs + pages[p])->getAttrBool("is-hidden"), p != t) << t << " " << p;
            EXPECT_EQ(find<CView>(tabs + buttons[p])->getAttrBool("is-active"), p == t) << t << " " << p;
        }
    }

    auto* density = find<CView>("ui.main-window.meter-panel.density");
    ASSERT_NE(density, nullptr);
    ASSERT_FALSE(
        find<CSharedAttribute>("ui.local-data.is-meter-density-mode")->getAttrBool("is-meter-density-mode"));
    ASSERT_EQ(takeMessage(density->runCommand(CString("mouse-release"), nullptr)), "");
    run(0.05);
    EXPECT_TRUE(
        find<CSharedAttribute>("ui.local-data.is-meter-density-mode")->getAttrBool("is-meter-density-mode"));
    EXPECT_TRUE(
        find<CView>("ui.main-window.meter-panel.meter.meter-body.meter-bars.main-container.level-meter")
            ->getAttrBool("is-density-mode"));
    ASSERT_EQ(takeMessage(density->runCommand(CString("mouse-release"), nullptr)), "");
    run(0.05);

    auto* shared = find<CWindowSharedData>("ui.window-shared-data");
    auto* invert = find<CView>("ui.main-window.band-panel.invert");
    ASSERT_EQ(takeMessage(shared->setHintSource(invert, nullptr)), "");
    auto* line = find<CObject>("ui.main-window.status-overlay.status-line.text");
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(str(line->getAttrString("title")), "Mirror the gains of all bands about 0 dB.");
}

// A spectrum frozen from a button that is gone (a panel destroyed before the display, as when the
// editor closes) neither writes to the button nor fails when the group changes.
TEST_F(ProductMainWindow, AFreezeButtonThatIsGoneIsLeftAlone) {
    auto* live = find<CSpectrum>("ui.main-window.display-panel.spectrum-container.spectrum");
    ASSERT_NE(live, nullptr);
    auto* freeze = find<CView>("ui.main-window.tabs-panel.analyser-panel.freeze");
    ASSERT_NE(freeze, nullptr);
    ASSERT_EQ(takeMessage(freeze->runCommand(CString("mouse-release"), nullptr)), "");
    ASSERT_TRUE(live->isFrozen());
    EXPECT_EQ(live->freezeButton(), freeze);
    find<CView>("ui.main-window.tabs-panel")->destroy();
    EXPECT_EQ(live->freezeButton(), nullptr);
    ASSERT_EQ(takeMessage(live->onGroupChange()), "");
    EXPECT_FALSE(live->isFrozen());
}

// A click on a selector's button, as its view commands pass it on.
std::string clickButton(CSelector* selector, int32_t index, const char* event = "button-released") {
    CAttrMap parameters;
    parameters.findOrInsertCStr("index")->value.setInt(index);
    return takeMessage(selector->runEvent(CString(event), parameters));
}

// The oversampling row shows the factor the instance renders at, not the stored preference: a
// state loaded with another factor lights that factor's button, "automatic" lights none, and a
// click sets the instance's factor (and keeps the choice as the preference).
TEST_F(ProductMainWindow, TheOversamplingRowShowsTheInstancesFactor) {
    auto* row = find<CSelectorSharedAttr>("ui.main-window.tabs-panel.output-panel.processing.oversampling");
    ASSERT_NE(row, nullptr);
    ASSERT_EQ(row->buttonCount(), 4);
    // The instance starts at 1X whatever the stored preference says (4X at 44.1 kHz by default).
    EXPECT_EQ(param("plugin.modMain.oversampling")->values().value(0, 0), 1.0);
    EXPECT_EQ(row->activeIndex(), 0);
    const struct {
        double value;
        int32_t button;
    } rows[] = {{3.0, 2}, {4.0, 3}, {2.0, 1}, {0.0, -1}, {1.0, 0}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.value);
        store("plugin.modMain.oversampling", {r.value});
        EXPECT_EQ(row->activeIndex(), r.button);
    }
    // A change of the stored preference alone moves nothing.
    auto* level = find<CSharedAttribute>("ui.group-data.oversampling-level");
    ASSERT_NE(level, nullptr);
    ASSERT_EQ(takeMessage(level->storeValue(CString("2"))), "");
    poll();
    run(0.05);
    EXPECT_EQ(row->activeIndex(), 0);

    ASSERT_EQ(clickButton(row, 3), "");
    poll();
    run(0.05);
    EXPECT_EQ(param("plugin.modMain.oversampling")->values().value(0, 0), 4.0);
    EXPECT_EQ(row->activeIndex(), 3);
    EXPECT_EQ(str(level->getAttrString("oversampling-level")), "2"); // 8X: level 2
}

// The underlay group is picked in the analyser's tab, outside the plot: its selector follows
// "ui.groupsel-alt", which the underlay parameter moves (1 for the first group, 0 for none); the
// shown group stays as it is.
TEST_F(ProductMainWindow, TheAnalysersUnderlaySelectorFollowsTheUnderlayGroup) {
    const std::string row = "ui.main-window.tabs-panel.analyser-panel.underlay.";
    auto* selector = find<CObject>(row + "selector");
    ASSERT_NE(selector, nullptr);
    EXPECT_EQ(str(selector->getAttrString("group-selector")), "ui.groupsel-alt");
    EXPECT_EQ(find<CObject>("ui.main-window.display-overlay.group-rows"), nullptr) << "no group chips over the plot";
    auto* altGroup = find<CParamGroupSelector>("ui.groupsel-alt");
    ASSERT_NE(altGroup, nullptr);
    store("plugin.modMain.modHalmira.spec-underlay-group", {2.0});
    EXPECT_EQ(altGroup->getGroup(), 1);
    store("plugin.modMain.modHalmira.spec-underlay-group", {0.0});
    EXPECT_EQ(altGroup->getAttrInt("group-index"), -1);
    EXPECT_EQ(find<CParamGroupSelector>("ui.groupsel")->getGroup(), 0);
}

// The quick selectors of a new instance name its modes: the shipped spectrum mode its analyser
// starts with and the shipped "no areas" set, never an empty button.
TEST_F(ProductMainWindow, TheModeSelectorsNameTheModesOfANewInstance) {
    for (const std::string& page : {std::string("ui.main-window.tabs-panel.analyser-panel.modes.")}) {
        SCOPED_TRACE(page);
        auto* spectrum = find<CQuickPresetSelector>(page + "spectrum-mode");
        auto* areas = find<CQuickPresetSelector>(page + "eqareas-mode");
        ASSERT_NE(spectrum, nullptr);
        ASSERT_NE(areas, nullptr);
        EXPECT_EQ(str(spectrum->getAttrString("title")), "Normal");
        EXPECT_EQ(str(areas->getAttrString("title")), "None");
    }
}

// The band strip's number reads "none" while no band is selected, never a band 0.
TEST_F(ProductMainWindow, TheBandStripNamesNoBandWhenNoneIsSelected) {
    auto* number = find<CReadOut>("ui.main-window.band-panel.band-strip.number");
    ASSERT_NE(number, nullptr);
    const struct {
        int32_t selected;
        const char* text;
    } rows[] = {{0, "none"}, {2, "2"}, {0, "none"}, {5, "5"}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.selected);
        selectBand(5, r.selected);
        CString text;
        number->uiParam()->getValueText(0, text, 0);
        EXPECT_EQ(str(text), r.text);
    }
}

// The light falls on the display's ground only (its fill, tint, grain and gradient): every view
// drawn on the display (areas, spectra, grid, curve, rulers, texts) comes after it, so none of them
// is washed toward its colour.
TEST_F(ProductMainWindow, TheSpotlightLightsOnlyTheDisplaysGround) {
    auto* light = find<CSpotlightBase>("ui.main-window.display-panel.overlay-global-light");
    ASSERT_NE(light, nullptr);
    auto* panel = find<CView>("ui.main-window.display-panel");
    ASSERT_NE(panel, nullptr);
    bool seen = false;
    for (CObject* child : panel->children()) {
        if (child == light) {
            seen = true;
            continue;
        }
        auto* view = dynamic_cast<CView*>(child);
        if (!view) continue;
        const std::string name = str(view->getShortName());
        const bool ground = name == "display-fill" || name == "display-tint" || name == "texture" ||
                            name == "display-gradient";
        EXPECT_EQ(seen, !ground) << name;
    }
    EXPECT_TRUE(seen);
    // Nothing outside the display (the rulers, the title bar, the panels) lies under a light.
    auto* main = find<CView>("ui.main-window");
    for (CObject* child : main->children()) EXPECT_EQ(dynamic_cast<CSpotlightBase*>(child), nullptr);
}

// The wide view: the band's four values each with its title in one row inside the band section,
// which reaches to the meter; the output gain at the row's end; the meter beside the display over
// the whole height; nothing overlaps and no strip of the bottom stays empty.
TEST_F(ProductMainWindow, TheWideViewKeepsEveryValueTheOutputAndTheMeter) {
    selectBand(4, 3);
    store("plugin.modMain.modHalmira.wide-view-mode", {1.0});
    run(0.2);
    auto rectOf = [&](const std::string& path) {
        auto* v = find<CView>(path);
        EXPECT_NE(v, nullptr) << path;
        EXPECT_TRUE(v && v->area() && v->area()->isEffectivelyVisible()) << path << " is not shown";
        return v && v->area() ? v->area()->totalRect() : CLayoutRect{};
    };
    auto within = [](const CLayoutRect& a, const CLayoutRect& b) {
        return a.width > 0 && a.height > 0 && a.x >= b.x - 0.5 && a.y >= b.y - 0.5 &&
               a.x + a.width <= b.x + b.width + 0.5 && a.y + a.height <= b.y + b.height + 0.5;
    };
    auto overlap = [](const CLayoutRect& a, const CLayoutRect& b) {
        return a.x < b.x + b.width - 0.5 && b.x < a.x + a.width - 0.5 && a.y < b.y + b.height - 0.5 &&
               b.y < a.y + a.height - 0.5;
    };
    const std::string row = "ui.main-window.band-panel.eq-parametric.";
    const CLayoutRect band = rectOf("ui.main-window.band-panel");
    std::vector<std::pair<std::string, CLayoutRect>> items;
    for (const char* name : kBandKnobs)
        for (const char* part : {"-title", "-readout"})
            items.emplace_back(name + std::string(part), rectOf(row + name + part));
    items.emplace_back("output title", rectOf("ui.main-window.band-panel.output.title"));
    items.emplace_back("output", rectOf("ui.main-window.band-panel.output.readout"));
    for (size_t i = 0; i < items.size(); ++i) {
        EXPECT_TRUE(within(items[i].second, band)) << items[i].first << " leaves the band section";
        for (size_t j = i + 1; j < items.size(); ++j)
            EXPECT_FALSE(overlap(items[i].second, items[j].second)) << items[i].first << " / " << items[j].first;
    }
    // Every title reads as its value's title, and the values are the band's.
    EXPECT_EQ(str(find<CCaption>(row + "freq-title")->getAttrString("title")), "Frequency");
    EXPECT_EQ(find<CReadOut>(row + "dyn-readout")->getAttrInt("element"), 2);
    EXPECT_EQ(find<CReadOut>("ui.main-window.band-panel.output.readout")->getAttrString("bridge"),
              CString("ui.out-gain-bridge"));

    const CLayoutRect meter = rectOf("ui.main-window.meter-panel");
    const CLayoutRect display = rectOf("ui.main-window.display-panel");
    const CLayoutRect gain = rectOf("ui.main-window.gain-scale");
    EXPECT_FALSE(overlap(meter, display));
    EXPECT_FALSE(overlap(meter, gain));
    EXPECT_FALSE(overlap(meter, band));
    EXPECT_FALSE(overlap(display, band));
    // The meter runs from the display's top to the band section's bottom; the band section ends
    // where the meter begins (8 units apart), so no part of the bottom is left empty.
    EXPECT_NEAR(meter.y, display.y, 0.5);
    EXPECT_NEAR(meter.y + meter.height, band.y + band.height, 0.5);
    EXPECT_NEAR(meter.x - (band.x + band.width), 8.0, 0.5);
    EXPECT_TRUE(within(rectOf("ui.main-window.meter-panel.density"), meter));
    EXPECT_TRUE(within(rectOf("ui.main-window.meter-panel.meter"), meter));
    auto* tabs = find<CView>("ui.main-window.tabs-panel");
    ASSERT_NE(tabs, nullptr);
    EXPECT_FALSE(tabs->area()->isEffectivelyVisible());

    // Back to the normal view: the knobs and the group section again, the meter its own height.
    store("plugin.modMain.modHalmira.wide-view-mode", {0.0});
    run(0.2);
    EXPECT_TRUE(tabs->area()->isEffectivelyVisible());
    EXPECT_FALSE(find<CView>("ui.main-window.band-panel.output")->area()->isEffectivelyVisible());
    EXPECT_NEAR(rectOf("ui.main-window.meter-panel").height, 150.0, 0.5);
    EXPECT_TRUE(within(rectOf("ui.main-window.meter-panel.density"), rectOf("ui.main-window.meter-panel")));
}

// The program's name field in the title bar, which shows while the user's setting puts the
// preset selector there, holds a factory preset's whole name ("Vocal Presence", about 80 units in
// the base font) with room to spare, as the instance's name field in its place does, and the
// title bar's controls still all lie inside the window at its smallest width.
TEST_F(ProductMainWindow, TheTitleBarShowsAPresetsWholeName) {
    auto* name = find<CView>("ui.main-window.title-bar.window-title.instance-name.readout");
    ASSERT_NE(name, nullptr);
    EXPECT_GE(name->area()->totalRect().width, 110.0);
    auto* setting = find<CSharedAttribute>("ui.global-data.show-preset-selector");
    ASSERT_NE(setting, nullptr);
    ASSERT_EQ(takeMessage(setting->storeValue(CString("true"))), "");
    run(0.1);
    auto* readout = find<CView>("ui.main-window.title-bar.window-title.program.preset-name.readout");
    ASSERT_NE(readout, nullptr);
    ASSERT_TRUE(readout->area()->isEffectivelyVisible());
    EXPECT_FALSE(name->area()->isEffectivelyVisible());
    EXPECT_GE(readout->area()->totalRect().width, 110.0);
    auto* bar = find<CView>("ui.main-window.title-bar");
    auto* main = find<CView>("ui.main-window");
    ASSERT_NE(bar, nullptr);
    const double right = main->area()->totalRect().x + main->area()->totalRect().width;
    for (CObject* child : bar->children()) {
        auto* v = dynamic_cast<CView*>(child);
        if (!v || !v->area() || !v->area()->isEffectivelyVisible()) continue;
        const CLayoutRect r = v->area()->totalRect();
        EXPECT_LE(r.x + r.width, right - 8.0) << str(v->getFullName());
    }
}

// A master reset, as the editor's plug-in control runs it, brings the stored settings back to
// their defaults and keeps the instance's name, which the user gave in the title bar.
TEST_F(ProductMainWindow, AMasterResetKeepsTheInstanceName) {
    auto* title = find<CReadOut>("ui.main-window.title-bar.window-title.instance-name.readout");
    ASSERT_NE(title, nullptr);
    ASSERT_NE(title->uiParam(), nullptr);
    // What the name's edit box does on Return.
    title->uiParam()->beginEdit(false, -1, nullptr, false);
    title->uiParam()->setValueText(0, CString("Bus"), 0);
    title->uiParam()->endEdit(false);
    store("plugin.modMain.oversampling", {3.0});
    poll();
    run(0.1);
    ASSERT_EQ(str(param("plugin.modMain.instance-name")->getText(0, 0)), "Bus");
    ASSERT_EQ(param("plugin.modMain.oversampling")->values().value(0, 0), 3.0);

    ASSERT_EQ(takeMessage(find<CObject>("ui.plugin-control")->runEventNoArgs(CString("on-reset"))), "");
    poll();
    run(0.1);
    wrapper->runMainThreadTasks();
    poll();
    run(0.1);
    EXPECT_EQ(lastUndoTitle(), "Master reset");
    EXPECT_EQ(param("plugin.modMain.oversampling")->values().value(0, 0), 1.0) << "nothing was reset";
    EXPECT_EQ(str(param("plugin.modMain.instance-name")->getText(0, 0)), "Bus");
    EXPECT_EQ(str(title->getAttrString("title")), "Bus");
}

// An instance without a name of its own shows the name the host gives its track, as the names it
// publishes and gives taken spectra do; a name given in the title shows in its place, and cleared
// again it gives the place back.
TEST_F(ProductMainWindow, TheTitleShowsTheTracksNameWhileTheInstanceHasNone) {
    auto* title = find<CReadOut>("ui.main-window.title-bar.window-title.instance-name.readout");
    ASSERT_NE(title, nullptr);
    ASSERT_NE(title->uiParam(), nullptr);
    EXPECT_EQ(str(title->getAttrString("title")), "");
    param("plugin.modMain.host-track-name")
        ->setText(0, 0, CString("Lead"), nullptr, nullptr, CAudioParamChangeContext());
    poll();
    run(0.1);
    EXPECT_EQ(str(title->getAttrString("title")), "Lead");
    for (const char* name : {"Bus", ""}) {
        title->uiParam()->beginEdit(false, -1, nullptr, false);
        title->uiParam()->setValueText(0, CString(name), 0);
        title->uiParam()->endEdit(false);
        poll();
        run(0.1);
        EXPECT_EQ(str(param("plugin.modMain.instance-name")->getText(0, 0)), name);
        EXPECT_EQ(str(title->getAttrString("title")), *name ? name : "Lead");
    }
}

} // namespace

} // namespace productmainwindowtest
