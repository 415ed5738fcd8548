// What the host and the undo history see of the curve's band gestures that are not drags, made
// with the pointer on the product's main window as a user makes them: a wheel notch over a band
// edits its bandwidth (its dynamics with Ctrl) and touches no other host parameter of the band,
// and a double-click on a band's handle that switches it on or off is recorded once, when the
// button is released, as every other gesture on the curve is.
#include "ProductEditorHost.h"

#include "Audio/Channel/CParamInterfaceClient.h"
#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Platform/PlatformInput.h"
#include "UI/ControlSurface/CControlSurface.h"
#include "UI/Views/CViewArea.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace productbandgestureshosttest {

namespace {

using namespace kel;
using audiotest::takeMessage;

const char* const kSurface = "ui.main-window.display-panel.control-surface";

// One host parameter's automation calls, in the order the host got them.
struct HostParamCalls {
    int begins = 0, ends = 0, requests = 0;
    bool requestOutsideGesture = false; // a request while no gesture of its own was open
    bool endBeforeBegin = false;
};

class ProductBandGestures : public test::ProductEditorHost {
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

    // --- The pointer, in the main window's pixels --------------------------------------------

    CWindowRenderer* window() { return find<CWindowRenderer>("ui.main-window.window-renderer"); }
    // One event at window pixels (x, y); `ms` after the previous one, so that two presses 100 ms
    // apart make a double-click and presses a second apart do not.
    void pointer(platform::CPointerInput::Type type, double x, double y, double ms = 1000.0,
                 uint32_t modifiers = 0) {
        CWindowRenderer* w = window();
        ASSERT_NE(w, nullptr);
        const double scale = w->pixelScale() > 0 ? w->pixelScale() : 1.0;
        const CWindowRenderer::COrigin origin = w->getWindowOrigin();
        platform::CPointerInput in;
        in.type = type;
        in.button =
            type == platform::CPointerInput::kPress || type == platform::CPointerInput::kRelease ? 1 : 0;
        // The state is the one before the event: the button is held from the press to the release.
        in.state = (held ? uint32_t(platform::kStateButton1) : 0u) | modifiers;
        if (type == platform::CPointerInput::kPress) held = true;
        if (type == platform::CPointerInput::kRelease) held = false;
        in.rootX = (origin.x + x / scale) * display.backingScale();
        in.rootY = (origin.y + y / scale) * display.backingScale();
        in.timeMs = (time += ms);
        if (type == platform::CPointerInput::kScroll) in.scrollY = 1.0;
        display.injectPointer(*w->contentSurface(), in);
        run(0.02);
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
    // The first click of a double-click on a band's handle, and the second click's press; the
    // caller releases.
    void doubleClickPress(int32_t band) {
        const auto [x, y] = handle(band);
        pointer(platform::CPointerInput::kMotion, x, y);
        pointer(platform::CPointerInput::kPress, x, y);
        pointer(platform::CPointerInput::kRelease, x, y, 50.0);
        pointer(platform::CPointerInput::kPress, x, y, 50.0);
    }
    void release(int32_t band) {
        const auto [x, y] = handle(band);
        pointer(platform::CPointerInput::kRelease, x, y, 50.0);
        settle();
    }
    // One notch up with the pointer resting on the band's handle.
    void wheelNotch(int32_t band, uint32_t modifiers) {
        const auto [x, y] = handle(band);
        pointer(platform::CPointerInput::kMotion, x, y, 1000.0, modifiers);
        pointer(platform::CPointerInput::kScroll, x, y, 1000.0, modifiers);
        settle();
    }

    // --- The host's side ----------------------------------------------------------------------

    size_t automationLines() { return host.log().linesStartingWith("Automation.").size(); }
    // The gesture and request calls since line `from`, per host parameter identifier.
    std::map<std::string, HostParamCalls> callsFrom(size_t from) {
        std::map<std::string, HostParamCalls> out;
        std::map<std::string, int> depth;
        const std::vector<std::string> lines = host.log().linesStartingWith("Automation.");
        for (size_t i = from; i < lines.size(); ++i) {
            std::istringstream words(lines[i]);
            std::string call, id;
            words >> call >> id;
            HostParamCalls& c = out[id];
            if (call == "Automation.BeginGesture") {
                ++c.begins;
                ++depth[id];
            } else if (call == "Automation.EndGesture") {
                ++c.ends;
                if (--depth[id] < 0) c.endBeforeBegin = true;
            } else if (call == "Automation.RequestValueChange") {
                ++c.requests;
                if (depth[id] <= 0) c.requestOutsideGesture = true;
            } else if (call == "Automation.AttachControl" || call == "Automation.DetachControl" ||
                       call == "Automation.QueryGesture") {
                if (c.begins + c.ends + c.requests == 0) out.erase(id); // these touch no value
            }
        }
        return out;
    }

    double time = 0.0;
    bool held = false;
};

// The bands of the default curve are "Off" and never were on; a double-click on a band's handle
// switches it on, and with the pointer resting on the handle each wheel notch edits one value of
// the band: the host sees exactly that parameter, in one gesture around its requests, and the
// band's frequency, gain and filter type stay where they were. The first notch after the switch
// is the one that carried the frequency along.
TEST_F(ProductBandGestures, AWheelNotchOverABandTouchesOnlyTheValueItChanges) {
    const struct {
        const char* what;
        int32_t band; // from 0
        uint32_t modifiers;
        const char* edited; // the equaliser parameter the notch changes
        const char* hostId; // its host parameter for that band of group 1
        const char* other;  // the companion value the notch leaves alone
    } rows[] = {
        {"plain notch", 3, 0u, "eq-params.bw", "1BW4", "eq-params.dyn"},
        {"notch with Ctrl", 2, uint32_t(platform::kStateControl), "eq-params.dyn", "1Dyn3", "eq-params.bw"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_EQ(audio("eq-params.mode", row.band), 0.0);
        doubleClickPress(row.band);
        release(row.band);
        ASSERT_NE(audio("eq-params.mode", row.band), 0.0) << "the double-click switches the band on";
        for (int notch = 1; notch <= 2; ++notch) {
            SCOPED_TRACE(notch);
            const double freq = audio("eq-params.freq", row.band), gain = audio("eq-params.gain", row.band),
                         mode = audio("eq-params.mode", row.band), edited = audio(row.edited, row.band),
                         other = audio(row.other, row.band);
            const size_t from = automationLines();
            wheelNotch(row.band, row.modifiers);
            EXPECT_GT(audio(row.edited, row.band), edited) << "a notch up raises the value";
            EXPECT_EQ(audio(row.other, row.band), other);
            EXPECT_EQ(audio("eq-params.freq", row.band), freq);
            EXPECT_EQ(audio("eq-params.gain", row.band), gain);
            EXPECT_EQ(audio("eq-params.mode", row.band), mode);
            const std::map<std::string, HostParamCalls> seen = callsFrom(from);
            std::set<std::string> ids;
            for (const auto& [id, calls] : seen) ids.insert(id);
            EXPECT_EQ(ids, std::set<std::string>{row.hostId});
            for (const auto& [id, calls] : seen) {
                SCOPED_TRACE(id);
                EXPECT_EQ(calls.begins, 1);
                EXPECT_EQ(calls.ends, 1);
                EXPECT_GE(calls.requests, 1);
                EXPECT_FALSE(calls.requestOutsideGesture);
                EXPECT_FALSE(calls.endBeforeBegin);
            }
            for (const auto& [id, n] : host.openGestures) EXPECT_EQ(n, 0) << id;
        }
    }
}

// An Alt drag from a band's handle edits the band's bandwidth alone, as the wheel does: the host
// sees that parameter in one gesture, the band stays where it was, and the drag is one step.
TEST_F(ProductBandGestures, ABandwidthDragTouchesOnlyTheBandwidth) {
    const int32_t band = 3;
    doubleClickPress(band);
    release(band);
    ASSERT_NE(audio("eq-params.mode", band), 0.0) << "the double-click switches the band on";
    const double freq = audio("eq-params.freq", band), gain = audio("eq-params.gain", band),
                 bw = audio("eq-params.bw", band), dyn = audio("eq-params.dyn", band);
    const size_t steps = undoTitles(/*upToCurrent=*/true).size();
    const size_t from = automationLines();
    const auto [x, y] = handle(band);
    pointer(platform::CPointerInput::kPress, x, y);
    for (int i = 1; i <= 4; ++i)
        pointer(platform::CPointerInput::kMotion, x + 10.0 * i, y, 1000.0, platform::kStateAlt);
    pointer(platform::CPointerInput::kRelease, x + 40.0, y, 1000.0, platform::kStateAlt);
    settle();
    EXPECT_GT(audio("eq-params.bw", band), bw) << "a drag to the right widens the band";
    EXPECT_EQ(audio("eq-params.freq", band), freq);
    EXPECT_EQ(audio("eq-params.gain", band), gain);
    EXPECT_EQ(audio("eq-params.dyn", band), dyn);
    const std::map<std::string, HostParamCalls> seen = callsFrom(from);
    std::set<std::string> ids;
    for (const auto& [id, calls] : seen) ids.insert(id);
    EXPECT_EQ(ids, std::set<std::string>{"1BW4"});
    for (const auto& [id, calls] : seen) {
        SCOPED_TRACE(id);
        EXPECT_EQ(calls.begins, 1);
        EXPECT_EQ(calls.ends, 1);
        EXPECT_GE(calls.requests, 1);
        EXPECT_FALSE(calls.requestOutsideGesture);
    }
    for (const auto& [id, n] : host.openGestures) EXPECT_EQ(n, 0) << id;
    const std::vector<std::string> after = undoTitles(/*upToCurrent=*/true);
    ASSERT_EQ(after.size(), steps + 1);
    EXPECT_EQ(after.back(), "Filter bandwidth change (STEREO)");
}

// A double-click on a band's handle switches the band on (it was "Off"), off, and on again with
// the type it had. Each switch is in place as soon as the second press arrives, but its step is
// recorded only when the button comes up, the same way for every direction: one step, and one undo
// takes it back.
TEST_F(ProductBandGestures, ADoubleClickSwitchIsRecordedAtTheRelease) {
    const int32_t band = 3;
    const struct {
        const char* what;
        bool onBefore;
        // The step's title: the gesture's own when the switch changed two parameters (switching off
        // also remembers the type), the one parameter's name when it changed only the filter type.
        const char* title;
    } rows[] = {
        {"switch on", false, "Filter type change (STEREO)"},
        {"switch off", true, "Control point position change (STEREO)"},
        {"switch on again", false, "Filter type change (STEREO)"},
    };
    double typeWhenOn = 0.0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_EQ(audio("eq-params.mode", band) != 0.0, row.onBefore);
        const std::vector<std::string> before = undoTitles(/*upToCurrent=*/true);
        doubleClickPress(band);
        poll();
        run(0.05);
        EXPECT_EQ(audio("eq-params.mode", band) != 0.0, !row.onBefore) << "switched at the press";
        EXPECT_EQ(undoTitles(/*upToCurrent=*/true), before) << "nothing recorded while the button is down";
        EXPECT_EQ(host.openGestures["1Mode4"], 1) << "the host hears the switch as an edit in progress";
        release(band);
        const std::vector<std::string> after = undoTitles(/*upToCurrent=*/true);
        ASSERT_EQ(after.size(), before.size() + 1);
        EXPECT_EQ(after.back(), row.title);
        for (const auto& [id, n] : host.openGestures) EXPECT_EQ(n, 0) << id;
        if (row.onBefore) continue;
        // Switched on: the first time with the type that suits the band's frequency, then with
        // the type it had when it went off.
        if (typeWhenOn == 0.0) {
            typeWhenOn = audio("eq-params.mode", band);
            EXPECT_EQ(typeWhenOn, 1.0) << "2 kHz lies in the curve's Peaking range, 100 Hz to 7 kHz";
        }
        EXPECT_EQ(audio("eq-params.mode", band), typeWhenOn);
    }
    // One undo takes the last switch back: the band is off again.
    auto* client = find<CParamInterfaceClient>("ui.interface-client");
    ASSERT_NE(client, nullptr);
    client->setUndoHistoryPos(client->undoHistoryPosition() - 1);
    settle();
    EXPECT_EQ(audio("eq-params.mode", band), 0.0);
}

} // namespace

} // namespace productbandgestureshosttest
