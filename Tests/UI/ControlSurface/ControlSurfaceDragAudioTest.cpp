// A scripted drag on the product's curve reaches the rendered audio: band 1, a 6 dB peak, dragged
// from 1 kHz to 2 kHz. At its centre a peaking filter's gain is its band gain whatever its width,
// so a 2 kHz tone comes out 6 dB louder than through the flat curve; before the drag, and after
// one undo, it does not. The host sees the drag as one gesture on each parameter it wrote, and the
// drag runs while a render thread renders (the sanitizer build's thread checker watches both).
#include "UI/Support/ControlSurfaceSupport.h"

#include "UI/Views/CViewArea.h"
#include "UI/Views/CWindowSharedData.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <map>
#include <numbers>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace cstest::controlsurfacedragaudiotest {
namespace {

class ControlSurfaceDragAudio : public ControlSurfaceRig {
protected:
    // The steady amplitude of a 2 kHz tone through the instance (the last quarter of a second).
    double toneGain() {
        const double rate = wrapper->getSampleRate();
        const int32_t frames = 480;
        std::vector<float> in(frames), left(frames), right(frames);
        float* inputs[2] = {in.data(), in.data()};
        float* outputs[2] = {left.data(), right.data()};
        int32_t count = frames;
        void* slot = wrapper;
        AAX_AlgorithmContext context{inputs, outputs, &count, nullptr, &slot, nullptr};
        AAX_AlgorithmContext* batch[] = {&context};
        const int32_t blocks = int32_t(rate / frames); // one second
        double sum = 0.0;
        int64_t measured = 0;
        for (int32_t b = 0; b < blocks; ++b) {
            for (int32_t i = 0; i < frames; ++i)
                in[size_t(i)] =
                    float(0.1 * std::sin(2.0 * std::numbers::pi * 2000.0 * double(phase++) / rate));
            CAudioWrapperAAX::renderCallback(batch, batch + 1);
            if (b >= blocks * 3 / 4)
                for (float v : left) {
                    sum += double(v) * double(v);
                    ++measured;
                }
        }
        wrapper->runMainThreadTasks();
        return std::sqrt(2.0 * sum / double(measured)) / 0.1;
    }
    // Band 2 (element 1) as a static 6 dB peak at 1 kHz among five peaking bands, none other near
    // 2 kHz; the gain of a 2 kHz tone through the flat curve.
    double setUpBands() {
        automate("band-count", 0, 5);
        for (int32_t b = 0; b < 5; ++b) automate("mode", b, 1);
        automate("gain", 3, 1.0);
        automate("freq", 3, 8000.0);
        automate("freq", 1, 1000.0);
        automate("dyn", 1, 0.0);
        const double flat = toneGain();
        automate("gain", 1, dB(6.0));
        return flat;
    }
    // The drag of band 2 by one octave to the right, pressed, moved in two steps and released as
    // the window delivers it; "" or the first failure.
    std::string dragOneOctave() {
        CControlSurface* s = product();
        CInputState& input = s->windowSharedData()->inputState();
        const CLayoutRect o = s->area()->totalRect();
        const double x0 = s->hitMap().plotOrigin[0] + s->getPointState({0, 1})->x * s->hitMap().plotSize[0];
        const double y0 =
            s->hitMap().plotOrigin[1] + (1.0 - s->getPointState({0, 1})->y) * s->hitMap().plotSize[1];
        // 1 kHz -> 2 kHz is log10(2) / 3 of the plot's width.
        const double dx = std::log10(2.0) / 3.0 * s->hitMap().plotSize[0];
        auto event = [&](CError* (CControlSurface::*handler)(CAttrMap&), double x, bool down) {
            input.x = input.lastX = o.x + x;
            input.y = input.lastY = o.y + y0;
            CAttrMap m;
            m.findOrInsertCStr("x")->value.setDouble(x);
            m.findOrInsertCStr("y")->value.setDouble(y0);
            m.findOrInsertCStr("button")->value.setInt('L');
            m.findOrInsertCStr("is-button-l")->value.setInt(down ? 1 : 0);
            return takeMessage((s->*handler)(m));
        };
        for (const std::string& step : {event(&CControlSurface::onMousePress, x0, true),
                                        event(&CControlSurface::onMouseMove, x0 + dx / 2, true),
                                        event(&CControlSurface::onMouseMove, x0 + dx, true),
                                        event(&CControlSurface::onMouseRelease, x0 + dx, false)})
            if (!step.empty()) return step;
        return "";
    }
    // How the host saw the automation from its log line `from` on: the identifiers whose values
    // the editor wrote (requests and reports), each write made outside a gesture on its own
    // identifier, the outer gestures per identifier (a write nests a touch and release of its own
    // inside), and the identifiers whose gestures did not close or closed more than they opened.
    struct HostAutomation {
        std::set<std::string> written;
        std::vector<std::string> outside;
        std::map<std::string, int> gestures;
        std::set<std::string> unbalanced;
    };
    HostAutomation automationFrom(size_t from) {
        HostAutomation seen;
        std::map<std::string, int> depth;
        const std::vector<std::string> lines = host.log().linesStartingWith("Automation.");
        for (size_t i = from; i < lines.size(); ++i) {
            std::istringstream words(lines[i]);
            std::string call, id;
            words >> call >> id;
            if (call == "Automation.BeginGesture" && depth[id]++ == 0) ++seen.gestures[id];
            if (call == "Automation.EndGesture" && --depth[id] < 0) seen.unbalanced.insert(id);
            if (call == "Automation.RequestValueChange" || call == "Automation.ReportValue") {
                seen.written.insert(id);
                if (depth[id] <= 0) seen.outside.push_back(lines[i]);
            }
        }
        for (const auto& [id, d] : depth)
            if (d != 0) seen.unbalanced.insert(id);
        return seen;
    }
    size_t automationLines() { return host.log().linesStartingWith("Automation.").size(); }
    int64_t phase = 0;
};

TEST_F(ControlSurfaceDragAudio, DraggingAPeakOntoATonesFrequencyRaisesItByTheBandGain) {
    const double flat = setUpBands();
    ASSERT_GT(flat, 0.5);
    ASSERT_EQ(layout(), "");
    const double before = toneGain() / flat;
    EXPECT_LT(20.0 * std::log10(before), 5.5) << "1 kHz is off the tone";

    const size_t from = automationLines();
    ASSERT_EQ(dragOneOctave(), "");
    poll();
    ASSERT_NEAR(audioValue("freq", 1), 2000.0, 1e-6);
    const double after = toneGain() / flat;
    EXPECT_NEAR(20.0 * std::log10(after), 6.0, 0.05);

    // The host saw one touch and release around every write of the drag, per parameter: the
    // band's frequency at least, and no parameter of another band.
    const HostAutomation seen = automationFrom(from);
    EXPECT_EQ(seen.written.count("1Freq2"), 1u);
    EXPECT_EQ(seen.outside, std::vector<std::string>{});
    EXPECT_EQ(seen.unbalanced, std::set<std::string>{});
    for (const std::string& id : seen.written) EXPECT_EQ(seen.gestures.count(id), 1u) << id;
    for (const auto& [id, count] : seen.gestures) {
        EXPECT_EQ(count, 1) << id << ": one gesture for the whole drag";
        EXPECT_EQ(id.substr(id.size() - 1), "2") << id << ": only band 2 was dragged";
    }

    CStringArray titles;
    int32_t position = 0;
    base->getHistory(titles, position);
    base->setHistoryPosition(position - 1, true);
    poll();
    EXPECT_NEAR(audioValue("freq", 1), 1000.0, 1e-6);
    EXPECT_NEAR(toneGain() / flat, before, 1e-3) << "one undo restores the sound";
}

// The drag while a render thread renders the tone block after block, as a host's audio thread
// does: the editor's writes reach the audio through the instance's queues, and the tone comes out
// with the band's gain once the drag is over.
TEST_F(ControlSurfaceDragAudio, ADragWhileTheRenderThreadRendersIsHeard) {
    const double flat = setUpBands();
    ASSERT_GT(flat, 0.5);
    ASSERT_EQ(layout(), "");
    std::atomic<bool> stop{false};
    std::atomic<int64_t> blocks{0};
    std::thread render([&] {
        const double rate = wrapper->getSampleRate();
        const int32_t frames = 256;
        std::vector<float> in(frames), left(frames), right(frames);
        float* inputs[2] = {in.data(), in.data()};
        float* outputs[2] = {left.data(), right.data()};
        int32_t count = frames;
        void* slot = wrapper;
        AAX_AlgorithmContext context{inputs, outputs, &count, nullptr, &slot, nullptr};
        AAX_AlgorithmContext* batch[] = {&context};
        int64_t n = 0;
        while (!stop.load(std::memory_order_acquire)) {
            for (int32_t i = 0; i < frames; ++i)
                in[size_t(i)] = float(0.1 * std::sin(2.0 * std::numbers::pi * 2000.0 * double(n++) / rate));
            CAudioWrapperAAX::renderCallback(batch, batch + 1);
            blocks.fetch_add(1, std::memory_order_release);
            std::this_thread::yield();
        }
    });
    // A few blocks before, between and after the gesture's steps.
    const auto waitBlocks = [&](int64_t count) {
        const int64_t until = blocks.load(std::memory_order_acquire) + count;
        while (blocks.load(std::memory_order_acquire) < until) {
            wrapper->runMainThreadTasks();
            std::this_thread::yield();
        }
    };
    waitBlocks(4);
    const std::string dragged = dragOneOctave();
    waitBlocks(4);
    poll();
    waitBlocks(4);
    stop.store(true, std::memory_order_release);
    render.join();
    ASSERT_EQ(dragged, "");
    ASSERT_NEAR(audioValue("freq", 1), 2000.0, 1e-6);
    EXPECT_NEAR(20.0 * std::log10(toneGain() / flat), 6.0, 0.05);
}

} // namespace
} // namespace cstest::controlsurfacedragaudiotest
