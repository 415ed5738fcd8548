// What the host sees of an engineer's edits in the product's editor, with the pointer on the main
// window as a user moves it (pressed, moved and released on the headless display): a knob drag or
// a handle drag on one band touches that band's host parameters and no other, each inside one
// gesture; a group-wide reset touches exactly the elements it changes; switching between the A and
// B states leaves every host parameter at the value of the state shown; an "Off" band that is
// dragged comes on in the drag's one undo step; and the analyser, oversampling and wide-view edits
// carry their parameter's name in their undo titles.
#include "ProductEditorHost.h"

#include "Audio/Channel/CParamInterfaceClient.h"
#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Platform/PlatformInput.h"
#include "UI/ControlSurface/CControlSurface.h"
#include "UI/Views/CView.h"
#include "UI/Views/CViewArea.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace producthosteditstest {

namespace {

using namespace kel;
using audiotest::str;
using audiotest::takeMessage;

const char* const kSurface = "ui.main-window.display-panel.control-surface";
const char* const kKnobs = "ui.main-window.band-panel.eq-parametric.";

// How the host saw the automation calls: per identifier the gestures it saw opened (the nesting
// depth leaving 0), whether the depth ever went below 0 or stayed above it, and the identifiers
// whose values the editor asked for.
struct HostCalls {
    std::map<std::string, int> gestures;
    std::set<std::string> unbalanced;
    std::set<std::string> requested;
    std::set<std::string> touched; // every identifier named by a call
};

class ProductHostEdits : public test::ProductEditorHost {
protected:
    // A host that applies what the editor asks for at once, so that its parameters follow.
    void beforeInstance() override { host.setAnswer(CFakeController::Answer::kImmediately); }

    void settle() {
        poll();
        run(0.05);
        wrapper->runMainThreadTasks();
        poll();
        run(0.05);
    }

    // --- The pointer, in the main window's pixels ------------------------------------------------

    CWindowRenderer* window() { return find<CWindowRenderer>("ui.main-window.window-renderer"); }
    void pointer(platform::CPointerInput::Type type, double x, double y) {
        CWindowRenderer* w = window();
        const double scale = w->pixelScale() > 0 ? w->pixelScale() : 1.0;
        const CWindowRenderer::COrigin origin = w->getWindowOrigin();
        platform::CPointerInput in;
        in.type = type;
        in.button = type == platform::CPointerInput::kMotion ? 0 : 1;
        // The state is the one before the event: the button is held from the press to the release.
        in.state = held ? uint32_t(platform::kStateButton1) : 0u;
        if (type != platform::CPointerInput::kMotion) held = type == platform::CPointerInput::kPress;
        in.rootX = (origin.x + x / scale) * display.backingScale();
        in.rootY = (origin.y + y / scale) * display.backingScale();
        in.timeMs = (time += 1000.0); // never a double click
        display.injectPointer(*w->contentSurface(), in);
        run(0.02);
    }
    // A press at (x, y), moves by (dx, dy) in steps, and the release where it ends.
    void drag(double x, double y, double dx, double dy, int steps = 4) {
        pointer(platform::CPointerInput::kMotion, x, y);
        pointer(platform::CPointerInput::kPress, x, y);
        for (int i = 1; i <= steps; ++i)
            pointer(platform::CPointerInput::kMotion, x + dx * i / steps, y + dy * i / steps);
        pointer(platform::CPointerInput::kRelease, x + dx, y + dy);
        settle();
    }
    void click(double x, double y) { drag(x, y, 0.0, 0.0, 0); }
    // The centre of a view, in window pixels.
    std::pair<double, double> centre(const std::string& path) {
        auto* v = find<CView>(path);
        EXPECT_NE(v, nullptr) << path;
        if (!v) return {0.0, 0.0};
        const CLayoutRect r = v->area()->totalRect();
        return {r.x + r.width / 2, r.y + r.height / 2};
    }
    void clickView(const std::string& path) {
        const auto [x, y] = centre(path);
        click(x, y);
    }
    // Where band (from 0) of the curve stands, in window pixels.
    std::pair<double, double> handle(int32_t band) {
        auto* s = find<CControlSurface>(kSurface);
        EXPECT_NE(s, nullptr);
        if (!s || !s->getPointState({0, band})) return {0.0, 0.0};
        const CLayoutRect o = s->area()->totalRect();
        const auto& hits = s->hitMap();
        return {o.x + hits.plotOrigin[0] + s->getPointState({0, band})->x * hits.plotSize[0],
                o.y + hits.plotOrigin[1] + (1.0 - s->getPointState({0, band})->y) * hits.plotSize[1]};
    }
    void selectBand(int32_t band) {
        const auto [x, y] = handle(band);
        click(x, y);
        ASSERT_EQ(audio("eq-params.selected", 0), double(band + 1));
    }
    void dragKnob(const char* knob, double dy) {
        const auto [x, y] = centre(std::string(kKnobs) + knob + "-knob.knob-base");
        drag(x, y, 0.0, dy);
    }

    // --- The host's side ----------------------------------------------------------------------

    HostCalls callsFrom(size_t from) {
        HostCalls seen;
        std::map<std::string, int> depth;
        const std::vector<std::string> lines = host.log().linesStartingWith("Automation.");
        for (size_t i = from; i < lines.size(); ++i) {
            std::istringstream words(lines[i]);
            std::string call, id;
            words >> call >> id;
            if (call == "Automation.AttachControl" || call == "Automation.DetachControl" ||
                call == "Automation.QueryGesture")
                continue;
            seen.touched.insert(id);
            if (call == "Automation.BeginGesture" && depth[id]++ == 0) ++seen.gestures[id];
            if (call == "Automation.EndGesture" && --depth[id] < 0) seen.unbalanced.insert(id);
            if (call == "Automation.RequestValueChange") seen.requested.insert(id);
        }
        for (const auto& [id, d] : depth)
            if (d != 0) seen.unbalanced.insert(id);
        return seen;
    }
    size_t automationLines() { return host.log().linesStartingWith("Automation.").size(); }
    // Every host parameter's normalised value, by identifier.
    std::map<std::string, double> hostValues() {
        std::map<std::string, double> out;
        int32_t count = 0;
        params->countHostParams(&count);
        for (int32_t i = 0; i < count; ++i) {
            CFakeHostString id;
            if (params->hostParamIdAt(i, &id) != kAAX_Success) continue;
            double v = 0.0;
            params->hostParamCurrentValue(id.Get(), &v);
            out[id.Get()] = v;
        }
        return out;
    }

    // --- Undo -----------------------------------------------------------------------------------

    void undo() {
        auto* client = find<CParamInterfaceClient>("ui.interface-client");
        ASSERT_NE(client, nullptr);
        client->setUndoHistoryPos(client->undoHistoryPosition() - 1);
        settle();
    }

    double time = 0.0;
    bool held = false;
};

// The identifiers of a band's host parameters in group 1 (band from 1).
std::set<std::string> bandIds(int band, std::initializer_list<const char*> names) {
    std::set<std::string> out;
    for (const char* name : names) out.insert("1" + std::string(name) + std::to_string(band));
    return out;
}

// A knob drag or a handle drag on band 5 of five, with the bands before it never edited (the
// editor pads its write up to the band with their defaults): the host hears of the band's own
// parameters only, each inside one gesture that the whole drag holds open.
TEST_F(ProductHostEdits, AnEditOfOneBandTouchesThatBandsHostParametersInOneGestureEach) {
    const struct {
        const char* what;
        const char* knob; // null: the handle is dragged
        std::set<std::string> expected;
    } rows[] = {
        {"gain knob", "gain", bandIds(5, {"Gain"})},
        {"frequency knob", "freq", bandIds(5, {"Freq"})},
        {"handle", nullptr, bandIds(5, {"Mode", "Gain"})},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // Back to the default state, where no band is stored, as the editor's reset command does.
        auto* control = find<CObject>("ui.plugin-control");
        ASSERT_NE(control, nullptr);
        ASSERT_EQ(takeMessage(control->runEventNoArgs(CString("on-reset"))), "");
        settle();
        // Band 5 lies past the stored bands: the editor's write of it pads the bands between.
        ASSERT_LT(param("plugin.modMain.modHalmira.eq-params.gain")->values().elementCount(0), 4);
        selectBand(4);
        const size_t from = automationLines();
        if (row.knob)
            dragKnob(row.knob, -40.0);
        else {
            const auto [x, y] = handle(4);
            drag(x, y, 0.0, -40.0);
        }
        const HostCalls seen = callsFrom(from);
        // The handle's vertical drag may carry the frequency along unchanged or by a rounding.
        std::set<std::string> allowed = row.expected;
        if (!row.knob) allowed.insert("1Freq5");
        for (const std::string& id : seen.touched) EXPECT_TRUE(allowed.count(id)) << id << " was touched";
        for (const std::string& id : row.expected) {
            EXPECT_EQ(seen.gestures.count(id) ? seen.gestures.at(id) : 0, 1) << id;
            EXPECT_TRUE(seen.requested.count(id)) << id;
        }
        for (const auto& [id, n] : seen.gestures) EXPECT_EQ(n, 1) << id;
        EXPECT_TRUE(seen.unbalanced.empty());
        for (const auto& [id, n] : host.openGestures) EXPECT_EQ(n, 0) << id;
    }
}

// The "Equalizer" reset of the group tab after two bands were dragged: the host hears of the
// parameters of those two bands, each in one gesture of its own, and of no band left alone.
TEST_F(ProductHostEdits, AGroupResetTouchesExactlyTheElementsItChanges) {
    for (int32_t band : {1, 2}) {
        const auto [x, y] = handle(band);
        drag(x, y, 0.0, -30.0);
    }
    ASSERT_NE(audio("eq-params.mode", 1), 0.0);
    ASSERT_NE(audio("eq-params.mode", 2), 0.0);
    clickView("ui.main-window.tabs-panel.tabs.tab-group");
    const size_t from = automationLines();
    ASSERT_NE(find<CView>("ui.main-window.tabs-panel.group-panel.rows.equalizer.reset"), nullptr);
    clickView("ui.main-window.tabs-panel.group-panel.rows.equalizer.reset");
    EXPECT_EQ(audio("eq-params.mode", 1), 0.0);
    const HostCalls seen = callsFrom(from);
    const std::set<std::string> allowed = [] {
        std::set<std::string> out = bandIds(2, {"Mode", "Freq", "Gain"});
        out.merge(bandIds(3, {"Mode", "Freq", "Gain"}));
        return out;
    }();
    for (const std::string& id : seen.touched) EXPECT_TRUE(allowed.count(id)) << id << " was touched";
    for (const char* id : {"1Mode2", "1Mode3", "1Gain2", "1Gain3"})
        EXPECT_EQ(seen.gestures.count(id), 1u) << id;
    for (const auto& [id, n] : seen.gestures) EXPECT_EQ(n, 1) << id;
    EXPECT_TRUE(seen.unbalanced.empty());
}

// A edited, B edited on band 4 (switched on and raised), then A again: every host parameter is
// back at the value it had while A was shown first, and the switch to B had moved those of band 4.
TEST_F(ProductHostEdits, SwitchingBetweenAAndBLeavesTheHostAtTheShownStatesValues) {
    selectBand(1);
    dragKnob("gain", -40.0);
    const std::map<std::string, double> a = hostValues();
    ASSERT_NE(a.at("1Gain2"), 0.5);
    clickView("ui.main-window.title-bar.ab");
    const auto [x, y] = handle(3);
    drag(x, y, 0.0, 40.0);
    const std::map<std::string, double> b = hostValues();
    for (const char* id : {"1Mode4", "1Gain4"}) ASSERT_NE(b.at(id), a.at(id)) << id << " unchanged in B";
    clickView("ui.main-window.title-bar.ab");
    EXPECT_EQ(audio("eq-params.mode", 3), 0.0) << "the instance runs A";
    const std::map<std::string, double> back = hostValues();
    for (const auto& [id, v] : a) EXPECT_NEAR(back.at(id), v, 1e-6) << id;
    // And to B again: the host follows there too.
    clickView("ui.main-window.title-bar.ab");
    const std::map<std::string, double> again = hostValues();
    for (const auto& [id, v] : b) EXPECT_NEAR(again.at(id), v, 1e-6) << id;
}

// Dragging a band that is "Off" switches it on and moves it in one undo step; one undo takes both
// back.
TEST_F(ProductHostEdits, DraggingAnOffBandIsOneUndoStep) {
    ASSERT_EQ(audio("eq-params.mode", 2), 0.0);
    const double gain = audio("eq-params.gain", 2);
    const std::vector<std::string> before = undoTitles(/*upToCurrent=*/true);
    const auto [x, y] = handle(2);
    drag(x, y, 0.0, -40.0);
    EXPECT_NE(audio("eq-params.mode", 2), 0.0);
    EXPECT_GT(audio("eq-params.gain", 2), gain);
    const std::vector<std::string> after = undoTitles(/*upToCurrent=*/true);
    ASSERT_EQ(after.size(), before.size() + 1);
    EXPECT_EQ(after.back(), "Control point position change (STEREO)");
    undo();
    EXPECT_EQ(audio("eq-params.mode", 2), 0.0);
    EXPECT_EQ(audio("eq-params.gain", 2), gain);
}

// Each edit of the output, analyser and band panels, made with a click as a user makes it, is one
// undo step named after the parameter it changed.
TEST_F(ProductHostEdits, OutputAnalyserAndWideEditsNameTheirParameterInTheUndoTitle) {
    const struct {
        const char* tab; // clicked first, null for none
        const char* view;
        const char* title;
    } rows[] = {
        {"output", "ui.main-window.tabs-panel.output-panel.processing.oversampling.button2",
         "Oversampling change"},
        {"analyser", "ui.main-window.tabs-panel.analyser-panel.fill", "Spectrum fill change"},
        {"analyser", "ui.main-window.tabs-panel.analyser-panel.antialias", "Spectrum anti-alias change"},
        {"analyser", "ui.main-window.tabs-panel.analyser-panel.align0db", "Spectrum 0 dB alignment change"},
        {"analyser", "ui.main-window.tabs-panel.analyser-panel.secondary", "Second curve change"},
        {"analyser", "ui.main-window.tabs-panel.analyser-panel.static-fill", "Static spectrum fill change"},
        {nullptr, "ui.main-window.band-panel.wide", "Wide view change (STEREO)"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.view);
        if (row.tab) clickView(std::string("ui.main-window.tabs-panel.tabs.tab-") + row.tab);
        ASSERT_NE(find<CView>(row.view), nullptr);
        const size_t steps = undoTitles(/*upToCurrent=*/true).size();
        clickView(row.view);
        const std::vector<std::string> after = undoTitles(/*upToCurrent=*/true);
        ASSERT_EQ(after.size(), steps + 1);
        EXPECT_EQ(after.back(), row.title);
    }
}

} // namespace

} // namespace producthosteditstest
