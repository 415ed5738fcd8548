// The wrapper's render entry: sub-blocks and hand-overs, timed events, the processor's denormal
// modes, sample conversion in and out, latency reports, and a render thread that neither
// allocates outside the pool nor waits on a mutex while another thread automates parameters.
#include "WrapperTestSupport.h"

#include "Audio/Params/CAudioExtParam.h"
#include "Audio/Params/CAudioParam.h"
#include "Platform/CMainRunLoop.h"

#include <atomic>
#include <cmath>
#include <thread>

namespace audiotest {
extern constinit thread_local uint64_t t_mallocCount; // AllocationProbe.cpp
extern constinit thread_local uint64_t t_mutexLocks;
} // namespace audiotest

namespace wrapperrendertest {

namespace {

using namespace wraptest;
using Event = CAudioWrapper::CTimedEvent;
constexpr Event::CType kPlain = Event::CType::kEvent;
constexpr Event::CType kParam = Event::CType::kParamEvent;

// An instance made, opened and started for a host layout.
class Rendering : public ::testing::Test {
protected:
    void SetUp() override { start(defaultProject()); }
    void start(const std::map<std::string, std::string>& project) {
        app = std::make_unique<WrapperApp>(project);
        wrapper = std::make_unique<TestWrapper>();
        ASSERT_EQ(takeMessage(wrapper->init()), "");
        wrapper->open();
        wrapper->configure({"L", "R"}, 2);
        wrapper->startProcessing();
        g_probe.clear();
    }
    void TearDown() override {
        if (wrapper) wrapper->stopProcessing();
        wrapper.reset();
        app.reset();
    }
    CAudioParam* param(const char* name) {
        return wrapper->paramCollector()->getParam(CString((std::string("plugin.modMain.") + name).c_str()));
    }
    // Renders frames of planar float stereo, channel c holding c * 1000 + frame; returns the
    // output channels.
    std::vector<std::vector<float>> renderStereo(int32_t frames) {
        std::vector<std::vector<float>> in(2, std::vector<float>(size_t(frames)));
        for (int c = 0; c < 2; ++c)
            for (int32_t i = 0; i < frames; ++i) in[size_t(c)][size_t(i)] = float(c * 1000 + i);
        std::vector<std::vector<float>> out(2, std::vector<float>(size_t(frames), -1.0f));
        const void* inputs[2] = {in[0].data(), in[1].data()};
        void* outputs[2] = {out[0].data(), out[1].data()};
        wrapper->render(inputs, outputs, frames);
        return out;
    }

    std::unique_ptr<WrapperApp> app;
    std::unique_ptr<TestWrapper> wrapper;
};

TEST_F(Rendering, CallOf1300FramesRunsThreeSubBlocksWithOneHandOver) {
    const int64_t handOvers = wrapper->handOverCount();
    const double time = wrapper->audioEnv()->runningTime;
    const auto out = renderStereo(1300);
    EXPECT_EQ(g_probe.blocks(), (std::vector<int32_t>{512, 512, 276}));
    EXPECT_EQ(wrapper->handOverCount() - handOvers, 1);
    // The graph passes its input through: every output sample is the input sample of its frame.
    for (int c = 0; c < 2; ++c)
        for (int32_t i = 0; i < 1300; ++i)
            ASSERT_EQ(out[size_t(c)][size_t(i)], float(c * 1000 + i)) << c << " " << i;
    EXPECT_DOUBLE_EQ(wrapper->audioEnv()->runningTime - time, 1300.0 / 48000.0);
    // The block-end time is that of the first sub-block.
    EXPECT_DOUBLE_EQ(wrapper->audioEnv()->blockEndTime, time + 512.0 / 48000.0);
}

TEST_F(Rendering, DenormalModesAreOnDuringTheCallAndRestoredAfter) {
#if defined(__x86_64__) || defined(__SSE__)
    const unsigned saved = _mm_getcsr();
    _mm_setcsr(saved & ~0x8040u);
    renderStereo(600);
    const unsigned after = _mm_getcsr();
    _mm_setcsr(saved);
    ASSERT_EQ(g_probe.count, 2);
    EXPECT_EQ(g_probe.modes[0], 0x8040u);
    EXPECT_EQ(g_probe.modes[1], 0x8040u);
    EXPECT_EQ(after & 0x8040u, 0u);
    // Modes that were on already stay on.
    _mm_setcsr(saved | 0x8040u);
    renderStereo(10);
    EXPECT_EQ(_mm_getcsr() & 0x8040u, 0x8040u);
    _mm_setcsr(saved);
#else
    GTEST_SKIP() << "no MXCSR on this processor";
#endif
}

struct EventCase {
    const char* name;
    int32_t frames;
    std::vector<Event> events;
    std::vector<int32_t> blocks;
    int64_t handOvers;
    double audioGain; // group 0 gain on the audio side after the call
};

class TimedEvents : public Rendering, public ::testing::WithParamInterface<EventCase> {};

TEST_P(TimedEvents, SplitSubBlocksAndHandOverAtDispatchedEvents) {
    const EventCase& c = GetParam();
    for (const Event& e : c.events) ASSERT_TRUE(wrapper->queueTimedEvent(e));
    const int64_t before = wrapper->handOverCount();
    renderStereo(c.frames);
    EXPECT_EQ(g_probe.blocks(), c.blocks);
    EXPECT_EQ(wrapper->handOverCount() - before, c.handOvers);
    EXPECT_EQ(param("gain")->audioValues().value(0, 0), c.audioGain);
    // The queue is emptied with the call.
    g_probe.clear();
    renderStereo(64);
    EXPECT_EQ(g_probe.blocks(), std::vector<int32_t>{64});
}

// Host index 1 is "1Gain1" (gain group 0, range 0..100, default 10).
INSTANTIATE_TEST_SUITE_P(
    Table, TimedEvents,
    ::testing::Values(
        EventCase{
            "AtZeroAndHundred", 300, {{100, kParam, 1, 1.0}, {0, kPlain, 0, 0.0}}, {100, 200}, 2, 100.0},
        EventCase{"TypeTwoCountsAsDispatched", 100, {{50, Event::CType(2), 0, 0.0}}, {50, 50}, 2, 10.0},
        EventCase{"NegativeOffsetIsTheFirstFrame", 300, {{-40, kParam, 1, 0.0}}, {300}, 1, 0.0},
        EventCase{"BeyondTheCallIsDropped", 300, {{300, kParam, 1, 1.0}}, {300}, 1, 10.0},
        EventCase{"NaNValueIsDropped", 300, {{10, kParam, 1, std::nan("")}}, {10, 290}, 2, 10.0},
        EventCase{"UnknownIndexIsDropped", 300, {{10, kParam, 99, 1.0}}, {10, 290}, 2, 10.0},
        EventCase{
            "LongCallSplitsAtEventsAndAt512", 1300, {{700, kParam, 1, 1.0}}, {512, 188, 512, 88}, 2, 100.0}),
    [](const ::testing::TestParamInfo<EventCase>& info) { return std::string(info.param.name); });

TEST_F(Rendering, TimedParameterEventWritesTheMainSideOnTheMainThread) {
    CAudioParam* gain = param("gain");
    ASSERT_TRUE(wrapper->queueTimedEvent({0, kParam, 2, 1.0})); // "2Gain1": gain of group 1
    renderStereo(64);
    ASSERT_EQ(gain->audioValues().groupCount(), 2);
    EXPECT_EQ(gain->audioValues().value(1, 0), 100.0);
    // The render thread did not touch the main side (group 1 is not even there yet): that waits
    // for the main thread.
    EXPECT_EQ(storedValue(gain, 1, 0), -1.0);
    wrapper->runMainThreadTasks();
    EXPECT_EQ(storedValue(gain, 1, 0), 100.0);
    EXPECT_EQ(gain->audioValues().value(1, 0), 100.0);
}

TEST_F(Rendering, QueueHoldsAFixedNumberOfEvents) {
    for (int i = 0; i < CAudioWrapper::kTimedEventCapacity; ++i)
        ASSERT_TRUE(wrapper->queueTimedEvent({i, kPlain, 0, 0.0}));
    EXPECT_FALSE(wrapper->queueTimedEvent({0, kPlain, 0, 0.0}));
    renderStereo(10);
    EXPECT_TRUE(wrapper->queueTimedEvent({0, kPlain, 0, 0.0}));
}

TEST_F(Rendering, LatencyChangedDuringACallIsReportedOnceAtItsEnd) {
    wrapper->acknowledgeLatency();
    wrapper->runMainThreadTasks();
    EXPECT_EQ(param("host-latency-change")->values().value(0, 0), 0.0);
    wrapper->latencyChanges = 0;
    g_probe.latencyBumps = 2; // after the first and the second sub-block
    renderStereo(1300);
    EXPECT_EQ(wrapper->latencyChanges, 1);
    EXPECT_TRUE(wrapper->isLatencyChanged());
    // The flag parameter is written by the main thread, not by the render call.
    EXPECT_EQ(param("host-latency-change")->values().value(0, 0), 0.0);
    wrapper->runMainThreadTasks();
    EXPECT_EQ(param("host-latency-change")->values().value(0, 0), 1.0);
    renderStereo(1300);
    EXPECT_EQ(wrapper->latencyChanges, 1);
    wrapper->acknowledgeLatency();
    EXPECT_FALSE(wrapper->isLatencyChanged());
    EXPECT_EQ(param("host-latency-change")->values().value(0, 0), 0.0);
}

TEST_F(Rendering, TheMainLoopMakesTheWritesTheRenderThreadNoted) {
    wrapper->acknowledgeLatency();
    g_probe.latencyBumps = 1;
    ASSERT_TRUE(wrapper->queueTimedEvent({0, kParam, 1, 1.0}));
    renderStereo(64);
    CAudioParam* flag = param("host-latency-change");
    CAudioParam* gain = param("gain");
    EXPECT_EQ(flag->values().value(0, 0), 0.0);
    EXPECT_EQ(gain->values().value(0, 0), 10.0);
    // open() installed the wrapper's timer on this thread's loop.
    EXPECT_TRUE(CMainRunLoop::forCurrentThread().runUntil(
        [&] { return flag->values().value(0, 0) == 1.0 && gain->values().value(0, 0) == 100.0; }, 5.0));
}

TEST_F(Rendering, ZeroFramesRunsNothingButEmptiesTheQueue) {
    const int64_t before = wrapper->handOverCount();
    ASSERT_TRUE(wrapper->queueTimedEvent({0, kParam, 1, 1.0}));
    wrapper->render(nullptr, nullptr, 0);
    EXPECT_EQ(g_probe.count, 0);
    EXPECT_EQ(wrapper->handOverCount(), before);
    renderStereo(10);
    EXPECT_EQ(param("gain")->audioValues().value(0, 0), 10.0);
}

// --- Sample conversion ---------------------------------------------------------------------------

TEST_F(Rendering, InterleavedStereoInputIsSplitAndOutputWrittenAsDoubles) {
    wrapper->setSampleFormats(false, true, true, false, false, false);
    const float in[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const void* inputs[1] = {in};
    double out0[4], out1[4];
    void* outputs[2] = {out0, out1};
    wrapper->render(inputs, outputs, 4);
    EXPECT_EQ(std::vector<double>(out0, out0 + 4), (std::vector<double>{1, 3, 5, 7}));
    EXPECT_EQ(std::vector<double>(out1, out1 + 4), (std::vector<double>{2, 4, 6, 8}));
}

TEST_F(Rendering, InterleavedOutputAtAnOffsetAndUncarriedChannelsAreZero) {
    // Two host inputs, three host outputs: output channel 2 has no graph channel.
    wrapper->setChannelCounts(2, 3, 0);
    wrapper->setSampleFormats(true, false, false, true, false, false);
    std::vector<double> left(700), right(700);
    for (int i = 0; i < 700; ++i) {
        left[size_t(i)] = i + 0.5;
        right[size_t(i)] = -i;
    }
    const void* inputs[2] = {left.data(), right.data()};
    std::vector<float> out(700 * 3, 99.0f);
    void* outputs[1] = {out.data()};
    wrapper->render(inputs, outputs, 700);
    for (int i = 0; i < 700; ++i) {
        ASSERT_EQ(out[size_t(i) * 3], float(i + 0.5)) << i;
        ASSERT_EQ(out[size_t(i) * 3 + 1], float(-i)) << i;
        ASSERT_EQ(out[size_t(i) * 3 + 2], 0.0f) << i;
    }
}

TEST_F(Rendering, MissingInputChannelIsSilenceWithoutDenormalNoise) {
    std::vector<float> left(100, 0.25f);
    const void* inputs[2] = {left.data(), nullptr};
    std::vector<float> out0(100, -1.0f), out1(100, -1.0f);
    void* outputs[2] = {out0.data(), out1.data()};
    wrapper->render(inputs, outputs, 100);
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(out0[size_t(i)], 0.25f);
        ASSERT_EQ(out1[size_t(i)], 0.0f);
    }
    // A null output channel is skipped, the others are written.
    void* partial[2] = {nullptr, out1.data()};
    std::fill(out1.begin(), out1.end(), -1.0f);
    wrapper->render(inputs, partial, 100);
    EXPECT_EQ(out1[0], 0.0f);
}

TEST_F(Rendering, DenormalNoiseStaysBelowTwoToTheMinus42) {
    auto project = defaultProject();
    project["use-denorm"] = "true";
    TearDown();
    start(project);
    wrapper->setSampleFormats(true, false, true, false, false, false);
    std::vector<double> left(256, 0.5);
    const void* inputs[2] = {left.data(), nullptr};
    std::vector<double> out0(256), out1(256);
    void* outputs[2] = {out0.data(), out1.data()};
    wrapper->render(inputs, outputs, 256);
    const double bound = std::ldexp(1.0, -42);
    const double step = std::ldexp(1.0, -57);
    bool someNonZero = false;
    for (int i = 0; i < 256; ++i) {
        ASSERT_LE(std::fabs(out0[size_t(i)] - 0.5), bound) << i;
        const double v = out1[size_t(i)];
        ASSERT_GE(v, -bound) << i;
        ASSERT_LT(v, bound) << i;
        // v = field x 2^-57 - 2^-42 with a whole 16-bit field.
        const double field = (v + bound) / step;
        ASSERT_EQ(field, std::floor(field)) << i;
        someNonZero = someNonZero || v != 0.0;
    }
    EXPECT_TRUE(someNonZero);
}

TEST(WrapperNoise, TwoWrappersAddDifferentNoise) {
    auto project = defaultProject();
    project["use-denorm"] = "true";
    WrapperApp app(project);
    std::vector<std::vector<double>> outputs;
    std::vector<std::unique_ptr<TestWrapper>> wrappers;
    for (int k = 0; k < 2; ++k) {
        auto w = std::make_unique<TestWrapper>();
        ASSERT_EQ(takeMessage(w->init()), "");
        w->open();
        w->configure({"M"}, 1);
        w->setSampleFormats(true, false, true, false, false, false);
        w->startProcessing();
        std::vector<double> out(64);
        const void* inputs[1] = {nullptr};
        void* outs[1] = {out.data()};
        w->render(inputs, outs, 64);
        outputs.push_back(out);
        wrappers.push_back(std::move(w));
    }
    EXPECT_NE(outputs[0], outputs[1]);
    for (auto& w : wrappers) w->stopProcessing();
}

// --- Render-thread hygiene -----------------------------------------------------------------------

TEST_F(Rendering, TenSecondsWithAutomationNeitherAllocateNorWait) {
    constexpr int32_t kFrames = 512;
    constexpr int32_t kCalls = 48000 * 10 / kFrames + 1;
    std::vector<float> left(kFrames, 0.1f), right(kFrames, -0.1f), out0(kFrames), out1(kFrames);
    const void* inputs[2] = {left.data(), right.data()};
    void* outputs[2] = {out0.data(), out1.data()};
    // Warm-up: the graph and the pools reach their steady sizes, the gain groups exist.
    for (CAudioExtParam* ext : wrapper->extParamList()->params()) ext->setNormalizedValue(0.5);
    wrapper->render(inputs, outputs, kFrames);
    wrapper->render(inputs, outputs, kFrames);

    std::atomic<bool> done{false}, writing{false};
    std::atomic<uint64_t> mallocs{0}, mutexes{0};
    std::atomic<int> calls{0};
    std::thread render([&] {
        // Whatever the first call of a thread sets up for itself is not the steady state.
        wrapper->process(inputs, outputs, kFrames);
        // The renders run while the writes do: a fast render thread could otherwise be done
        // before the first write.
        while (!writing) std::this_thread::yield();
        const uint64_t m0 = audiotest::t_mallocCount;
        const uint64_t l0 = audiotest::t_mutexLocks;
        for (int i = 0; i < kCalls; ++i) {
            wrapper->process(inputs, outputs, kFrames);
            calls.fetch_add(1, std::memory_order_relaxed);
        }
        mallocs = audiotest::t_mallocCount - m0;
        mutexes = audiotest::t_mutexLocks - l0;
        done = true;
    });
    int writes = 0;
    const auto& exts = wrapper->extParamList()->params();
    // At least one write, even when the render thread is through before this thread runs (a
    // loaded machine): the check below reads the last one.
    do {
        exts[writes % exts.count()]->setNormalizedValue(double(writes % 100) / 100.0);
        ++writes;
        writing = true;
        if (writes % 64 == 0) std::this_thread::yield();
    } while (!done);
    render.join();
    EXPECT_EQ(calls.load(), kCalls);
    EXPECT_GT(writes, 0);
    EXPECT_EQ(mallocs.load(), 0u);
    EXPECT_EQ(mutexes.load(), 0u);
    // The last write reached the audio side at the next hand-over.
    wrapper->render(inputs, outputs, kFrames);
    CAudioExtParam* last = exts[(writes - 1) % exts.count()];
    EXPECT_EQ(last->param()->audioValues().value(last->group(), 0),
              last->param()->values().value(last->group(), 0));
}

} // namespace

} // namespace wrapperrendertest
