// The product's editor as a whole, on a hosted product instance: the objects the product places,
// found by their paths, are of their types with the values the product gives them; every bridge
// binds a parameter of the instance; and every control type the product's definitions name is
// made at least once when the user opens the editor's windows.
#include "ProductEditorHost.h"

#include "Core/App/CAppDataGlobal.h"
#include "Core/App/CAppDataLocal.h"
#include "UI/Binding/CParamBridge.h"
#include "UI/Controls/CKnob.h"
#include "UI/Controls/CProgressBar.h"
#include "UI/Dialogs/CURLOpener.h"
#include "UI/Views/CView.h"
#include "UI/Views/CWindowSharedData.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace productinventorytest {

namespace {

using namespace kel;
using audiotest::str;
using audiotest::takeMessage;

struct Item {
    std::string path;
    const char* tag;
    std::vector<std::pair<const char*, const char*>> values;
};

const char* const kBand = "ui.main-window.band-panel.eq-parametric.";
const char* const kOut = "ui.main-window.tabs-panel.output-panel.";

// One of the two kinds of knob: 74 units with value labels, or 88 units with a tinted pointer;
// both turn through the same zone.
struct KnobKind {
    const char* size;
    const char* centerY;
    const char* innerRadius;
    const char* outerRadius;
    const char* valueLabels;
    const char* pointerTint;
};
const KnobKind kKnob74 = {"74", "0.4527027027027027", "0.27", "0.44", "true", "false"};
const KnobKind kKnob88 = {"88", "0.4", "0.20", "0.38", "false", "true"};

Item knob(const std::string& path, const KnobKind& kind) {
    return {path,
            "ui:knob",
            {{"width", kind.size},
             {"height", kind.size},
             {"center-x", "0.5"},
             {"center-y", kind.centerY},
             {"inner-radius", kind.innerRadius},
             {"outer-radius", kind.outerRadius},
             {"zone-start", "0.89"},
             {"zone-end", "0.60"},
             {"is-knob-labels", kind.valueLabels},
             {"is-use-knob-pointer-color", kind.pointerTint}}};
}

// The editor's objects outside the windows, and the main window with its sections.
std::vector<Item> mainItems() {
    const std::string band(kBand), out(kOut);
    std::vector<Item> items = {
        {"ui.global-settings", "ui:global-settings", {}},
        {"ui.window-shared-data", "ui:window-shared-data", {}},
        {"ui.palette", "ui:dynamic-palette", {}},
        {"ui.style", "ui:style", {}},
        {"ui.interface-client", "audio:interface-client", {}},
        {"ui.viz-exchange", "ui:viz-exchange", {}},
        {"ui.plugin-control", "ui:plugin-control", {}},
        {"ui.groupsel", "ui:param-group-selector", {}},
        {"ui.groupsel-alt", "ui:param-group-selector", {}},
        {"ui.color-swatch-spectrum", "ui:color-swatch", {}},
        // The main window: its size, smallest and largest size in layout units.
        {"ui.main-window",
         "ui:gradient-base",
         {{"width", "790"},
          {"height", "630"},
          {"min-window-width", "790"},
          {"min-window-height", "450"},
          {"max-window-width", "9999"},
          {"max-window-height", "9999"}}},
        {"ui.main-window.window-renderer.window-resizer",
         "ui:window-resizer",
         {{"root-view", "^^"}, {"update-timer", ".update-timer"}}},
        {"ui.main-window.window-renderer.window-resizer.update-timer", "ui:interval-timer", {{"interval", "0.05"}}},
        {"ui.main-window.window-renderer.window-resizer.ui-param-winsize",
         "ui:ui-param",
         {{"element", "0"}, {"bridge", "ui.main-winsize-bridge"}}},
        {"ui.main-winsize-bridge", "ui:param-bridge", {{"param", "plugin.modMain.main-window-size"}}},
        {"ui.main-window.window-resize-area.window-resize-handle-ctl",
         "ui:win-resize-handle",
         {{"image-set", "shared::is.winresize"}}},
        // Title bar.
        {"ui.main-window.title-bar.window-title.program", "ui:instance-preset-selector", {}},
        {"ui.main-window.title-bar.ab", "ui:button-ab", {}},
        {"ui.main-window.title-bar.history", "ui:history", {}},
        {"ui.main-window.title-bar.group-compact", "ui:selector-group-minimal2", {}},
        // The EQ panel.
        {"ui.main-window.display-panel.eq-areas", "ui:eqareas", {}},
        {"ui.main-window.display-panel.spectrum-container", "ui:spectrum-container", {}},
        {"ui.main-window.display-panel.spectrum-container.grid-lines-level", "ui:graph-log-lines", {}},
        {"ui.main-window.display-panel.grid-lines", "ui:graph-log-lines", {{"min-max-freq", "ui.min-max-freq"}}},
        {"ui.main-window.display-panel.sample-rate-monitor", "ui:sample-rate-monitor", {}},
        {"ui.main-window.display-panel.filter-response", "ui:filter-response", {}},
        {"ui.main-window.display-panel.filter-response-alt-summary", "ui:filter-response", {}},
        {"ui.main-window.display-panel.sample-rate-marks", "ui:graph-sample-rate", {}},
        {"ui.main-window.display-panel.graph",
         "ui:graph",
         {{"min-max-freq", "ui.min-max-freq"}, {"min-max-gain", "ui.min-max-gain"}}},
        {"ui.main-window.display-panel.control-surface", "ui:control-surface", {}},
        {"ui.main-window.display-panel.control-surface.group-main", "ui:control-surface-layer", {}},
        // Rulers, scroll bars and the pan button.
        {"ui.main-window.freq-scale.ruler", "ui:ruler", {}},
        {"ui.main-window.gain-scale.ruler", "ui:ruler", {}},
        {"ui.main-window.level-scale.ruler", "ui:ruler", {}},
        // The frequency scroll bar in its view's scroller slot, 22 units while shown; the level's
        // stands beside the level scale, always shown, and scrolls the spectra.
        {"ui.main-window.display-panel.scroller-h", "ui:picture", {{"placement", "scroller-h"}, {"scrolled-view", "^"}}},
        {"ui.main-window.display-panel.scroller-h.state-shown", "ui:view-state", {{"height", "22"}, {"duration", "0.06"}}},
        {"ui.main-window.display-panel.scroller-h.bar",
         "ui:scroller-bar",
         {{"placement", "full"}, {"width", "100%"}, {"height", "100%"}}},
        {"ui.main-window.level-scroller",
         "ui:picture",
         {{"width", "22"}, {"scrolled-view", "^display-panel.spectrum-container"}}},
        {"ui.main-window.level-scroller.bar", "ui:scroller-bar", {{"placement", "full"}}},
        {"ui.main-window.pan", "ui:scroller-pan", {{"width", "22"}, {"height", "22"}}},
        // The band section.
        {"ui.main-window.band-panel.band-strip", "ui:control-surface-selband", {}},
        {"ui.main-window.band-panel.filter-type", "ui:readout", {}},
        knob(band + "freq-knob.knob-base", kKnob74),
        knob(band + "gain-knob.knob-base", kKnob74),
        knob(band + "bw-knob.knob-base", kKnob74),
        knob(band + "dyn-knob.knob-base", kKnob74),
        {"ui.main-window.band-panel.eq-parametric.bw-state", "ui:state-switch", {}},
        // The output section and its knob of the other kind.
        knob(out + "out-gain-knob.knob-base", kKnob88),
        {out + "processing.oversampling", "ui:selector-shared-attr", {}},
        {out + "processing.phase", "ui:selector-shared-attr", {}},
        // Channel groups and the analyser.
        {"ui.main-window.tabs-panel.group-panel.group-label", "ui:group-label", {}},
        {"ui.main-window.tabs-panel.analyser-panel.modes.spectrum-mode", "ui:quick-preset-selector", {}},
        {"ui.main-window.tabs-panel.analyser-panel.modes.eqareas-mode", "ui:quick-preset-selector", {}},
        {"ui.main-window.tabs-panel.analyser-panel.slope", "ui:simple-slider", {}},
        {"ui.main-window.tabs-panel.analyser-panel.smoothing", "ui:simple-slider", {}},
        {"ui.main-window.tabs-panel.analyser-panel.offset", "ui:simple-slider", {}},
        {"ui.main-window.tabs-panel.analyser-panel.underlay.selector",
         "ui:selector-group-minimal2",
         {{"group-selector", "ui.groupsel-alt"}}},
        // The meter and the status line.
        {"ui.main-window.meter-panel.meter.meter-body.meter-bars.main-container.level-meter", "ui:level-meter", {}},
        {"ui.main-window.status-overlay.status-line", "ui:status-line-controller", {}},
    };
    // Each knob is a container with the knob "knob-base" and the labels beside it.
    for (const char* knob : {"freq-knob", "gain-knob", "bw-knob", "dyn-knob"}) {
        const std::string base = band + knob;
        items.push_back({base + ".knob-base.ui-param", "ui:ui-param", {}});
        items.push_back({base + ".knob-base.ui-param-controller", "ui:ui-param-controller", {}});
        items.push_back({base + ".knob-base.multichange-display", "ui:multichange-display", {}});
        items.push_back({base + ".knob-base.readout", "ui:readout", {}});
        items.push_back({base + ".knob-base.state-hover", "ui:view-state", {{"state-name", "hover"}}});
        items.push_back({base + ".labels.label-min", "ui:caption", {}});
        items.push_back({base + ".labels.label-max", "ui:caption", {}});
        items.push_back({base + ".labels.values", "ui:value-list-manual", {}});
    }
    return items;
}

// The bridges the product's windows name: each binds an audio parameter of the instance.
const char* const kBridges[] = {
    "ui.main-winsize-bridge",          "ui.eq-band-sel-bridge",         "ui.eq-band-count-bridge",
    "ui.eq-mode-bridge",               "ui.eq-freq-bridge",             "ui.eq-gain-bridge",
    "ui.eq-bw-bridge",                 "ui.eq-dyn-bridge",              "ui.scroller-freq-offset-bridge",
    "ui.scroller-freq-scale-bridge",   "ui.scroller-spec-offset-bridge", "ui.scroller-spec-scale-bridge",
    "ui.spectrum-fill-bridge",         "ui.specstatic-fill-bridge",     "ui.in-routing-bridge",
    "ui.ms-pairs-bridge",              "ui.grouping-bridge",            "ui.in-channel-names-bridge",
    "ui.group-names-bridge",           "ui.out-routing-bridge",         "ui.specstatic-data-bridge",
    "ui.specstatic-enable-bridge",     "ui.specstatic-name-bridge",     "ui.specstatic-color-bridge",
    "ui.specstatic-shift-bridge",      "ui.out-gain-bridge",            "ui.oversampling-bridge",
    "ui.dynmode-bridge",               "ui.ab-state-bridge",            "ui.groupsel-bridge",
};

// The tool windows the main window opens, with the name each stores its place under.
const std::pair<const char*, const char*> kToolWindows[] = {
    {"open-global-settings", "global-settings"},   {"open-preset-manager", "preset-manager"},
    {"open-eq-presets", "eq-presets"},             {"open-routing-presets", "routing-presets"},
    {"open-eqareas-presets", "eqareas-presets"},   {"open-spectrum-presets", "spectrum-presets"},
    {"open-uicolor-presets", "uicolor-presets"},   {"open-routing", "routing"},
    {"open-chanlabels", "chanlabels"},             {"open-groupnames", "groupnames"},
    {"open-eqareas-editor", "eqareas-editor"},     {"open-specstatic-editor", "specstatic-editor"},
    {"open-spectrum-editor", "spectrum-editor"},   {"open-whatsnew", "whatsnew"},
    {"open-about", "plugin"},
};

// The control types of the product's definitions; each is made once its window is open.
const char* const kUsedTypes[] = {
    "ui:button-ab",        "ui:button-base",       "ui:button-ok",          "ui:caption",
    "ui:color-fill",       "ui:color-picker",      "ui:color-swatch",       "ui:control-array",
    "ui:control-surface",  "ui:control-surface-layer", "ui:control-surface-selband", "ui:dynlist-color-swatch",
    "ui:dynlist-presets",  "ui:dynlist-value-list", "ui:dynlist-whats-new",  "ui:eqareas",
    "ui:filter-response",  "ui:frame-base",        "ui:gradient-base",      "ui:graph",
    "ui:graph-log-lines",  "ui:graph-sample-rate", "ui:group-label",        "ui:history",
    "ui:instance-preset-selector", "ui:knob",      "ui:knob-labels",        "ui:last-check-date",
    "ui:level-meter",      "ui:level-meter-base",  "ui:min-max",            "ui:mouse-move-notifier",
    "ui:multichange-display", "ui:param-bridge",   "ui:param-group-controller", "ui:param-group-selector",
    "ui:picture",          "ui:plugin-control",    "ui:preset-manager",     "ui:progress-bar",
    "ui:quick-preset-selector", "ui:readout",      "ui:readout-alt",        "ui:ruler",
    "ui:ruler-area",       "ui:sample-rate-monitor", "ui:scroller-bar",     "ui:scroller-pan",
    "ui:selector-fps",     "ui:selector-group-minimal2", "ui:selector-scale", "ui:selector-shared-attr",
    "ui:simple-slider",    "ui:specstatic-editor", "ui:spectrum",           "ui:spectrum-container",
    "ui:spotlight-base",   "ui:status-line-controller", "ui:textview",      "ui:ui-param",
    "ui:ui-param-controller", "ui:ui-param-converter", "ui:value-list",     "ui:value-list-manual",
    "ui:viz-exchange",     "ui:win-error-message", "ui:win-resize-handle",  "ui:window-drag",
};

bool sameValue(const std::string& have, const std::string& want) {
    if (have == want) return true;
    char* endHave = nullptr;
    char* endWant = nullptr;
    const double a = std::strtod(have.c_str(), &endHave);
    const double b = std::strtod(want.c_str(), &endWant);
    return !have.empty() && !want.empty() && *endHave == 0 && *endWant == 0 && a == b;
}

class ProductInventory : public test::ProductEditorWithStores {
protected:
    // Every object below `object` with its type, into `seen`.
    void collect(CObject* object) {
        seen.insert(str(object->tag()));
        for (CObject* child : object->children()) collect(child);
    }

    std::set<std::string> seen;
};

// Each object by its path: its type and the values the product gives it.
TEST_F(ProductInventory, EveryObjectHasItsTypeAndValues) {
    for (const Item& item : mainItems()) {
        SCOPED_TRACE(item.path);
        CObject* object = find<CObject>(item.path);
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(str(object->tag()), item.tag);
        for (const auto& [attr, want] : item.values) {
            const std::string wanted(want);
            if (wanted == "true" || wanted == "false")
                EXPECT_EQ(object->getAttrBool(attr), wanted == "true") << attr;
            else
                EXPECT_PRED2(sameValue, str(object->getAttrString(attr)), wanted) << attr;
        }
    }
}

// The EQ panel's views in the order they are drawn: the areas and the spectra behind the grid,
// the responses, the marks, the graph and, on top, the surface that takes the pointer.
TEST_F(ProductInventory, TheEqPanelHoldsItsViewsInDrawingOrder) {
    auto* panel = find<CObject>("ui.main-window.display-panel");
    ASSERT_NE(panel, nullptr);
    std::vector<std::string> order;
    for (CObject* child : panel->children()) {
        const std::string name = str(child->getFullName());
        order.push_back(name.substr(name.rfind('.') + 1));
    }
    const char* const expected[] = {"eq-areas",        "spectrum-container",          "grid-lines",
                                    "sample-rate-monitor", "filter-response", "filter-response-alt-summary",
                                    "sample-rate-marks",   "graph",           "control-surface"};
    size_t at = 0;
    for (const char* name : expected) {
        size_t found = at;
        while (found < order.size() && order[found] != name) ++found;
        EXPECT_LT(found, order.size()) << name << " missing or out of order";
        if (found < order.size()) at = found + 1;
    }
}

// Every bridge of the editor binds a parameter of the instance, the named ones among them.
TEST_F(ProductInventory, EveryBridgeBindsAParameterOfTheInstance) {
    for (const char* name : kBridges) {
        auto* bridge = find<CParamBridge>(name);
        ASSERT_NE(bridge, nullptr) << name;
        EXPECT_TRUE(bridge->hasInfo()) << name << " binds no parameter";
    }
    auto* ui = find<CObject>("ui");
    ASSERT_NE(ui, nullptr);
    int32_t bridges = 0;
    for (CObject* child : ui->children())
        if (auto* bridge = dynamic_cast<CParamBridge*>(child)) {
            ++bridges;
            EXPECT_TRUE(bridge->hasInfo()) << str(bridge->getFullName()) << " binds no parameter ("
                                           << str(bridge->getAttrString("param")) << ")";
        }
    EXPECT_GT(bridges, 0);
}

// Each tool window opens with its place's name; with all of them opened in turn, a knob hovered,
// an error shown and a progress window open, every control type of the definitions was made.
TEST_F(ProductInventory, EveryControlTypeOfTheDefinitionsIsMade) {
    collect(editor);
    for (const auto& [event, id] : kToolWindows) {
        SCOPED_TRACE(event);
        const std::string path = openWindow(event);
        ASSERT_FALSE(path.empty());
        EXPECT_EQ(str(find<CObject>(path)->getAttrString("window-position-id")), id);
        collect(editor);
        ASSERT_EQ(takeMessage(find<CObject>(path)->runEventNoArgs(CString("close-window"))), "");
        run(0.1);
    }
    // The colour editor, from the tools list.
    auto* tools = find<CView>("ui.main-window.title-bar.tools");
    ASSERT_NE(tools, nullptr);
    const int32_t n = find<CWindowSharedData>("ui.window-shared-data")->popupCounter() + 1;
    ASSERT_EQ(takeMessage(tools->runCommand(CString("mouse-press"), nullptr)), "");
    run(0.1);
    auto* row = find<CView>("ui.main-window.title-bar.tools.popup-" + std::to_string(n) + ".color-editor");
    ASSERT_NE(row, nullptr);
    ASSERT_EQ(takeMessage(row->runCommand(CString("mouse-release"), nullptr)), "");
    poll();
    run(0.1);
    collect(editor);
    // A knob's value labels show while the pointer is over it, once a band is selected.
    auto* next = find<CView>("ui.main-window.band-panel.band-strip.next");
    ASSERT_NE(next, nullptr);
    ASSERT_EQ(takeMessage(next->runCommand(CString("mouse-release"), nullptr)), "");
    poll();
    run(0.1);
    auto* knob = find<CKnob>(std::string(kBand) + "gain-knob.knob-base");
    ASSERT_NE(knob, nullptr);
    CAttrMap over;
    over.findOrInsertCStr("x")->value.setDouble(knob->centerXPixels());
    over.findOrInsertCStr("y")->value.setDouble(knob->centerYPixels());
    ASSERT_EQ(takeMessage(knob->runEvent(CString("mouse-move"), over)), "");
    run(0.1);
    collect(editor);
    // An error, and a long task's progress.
    auto* panel = find<CView>("ui.main-window.band-panel");
    EXPECT_TRUE(panel->showErrorResult(
        chainError(nullptr, KEL_LOC("Test/ProductInventory", 1), CString(), CString("Disk full")), CString(), true));
    run(0.1);
    CProgressBar* bar = nullptr;
    ASSERT_EQ(takeMessage(CProgressBar::create(find<CView>("ui.main-window.display-panel"), bar,
                                               CString("Analysing"), true, true)),
              "");
    run(0.1);
    collect(editor);

    std::vector<std::string> missing;
    for (const char* type : kUsedTypes)
        if (!seen.count(type)) missing.push_back(type);
    EXPECT_EQ(missing, std::vector<std::string>{});
}

} // namespace

} // namespace productinventorytest
