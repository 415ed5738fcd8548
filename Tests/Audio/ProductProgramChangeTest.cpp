// Program changes of the product's instance under a steady stereo sine, between every two factory
// programs in both directions. A program can link parts of the graph in or out (the mid/side
// coder) while its filters hold the old program's state, so the output dips through a short
// silence in which the program is applied from a cleared state: no sample step at the change may
// be larger, against the level around it, than the output's own steps before and after it; and
// once the dip is over and the filters settled, the output is the one the program gives when
// loaded fresh.
#include "ProductTreeSupport.h"
#include "WrapperTestSupport.h"

#include "Audio/Params/CAudioParamRegistry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace productprogramchangetest {

// Named, as the suite's units are compiled in batches where other units have a kRate of their own.
namespace programchangetest {

using namespace wraptest;

constexpr double kRate = 48000.0;
constexpr double kFreq = 200.0;
constexpr double kAmplitude = 0.5;
// Whole calls of the sine feed (256 frames each).
constexpr size_t kSettle = 94 * 256; // half a second: filters, envelopes and glides come to rest
constexpr size_t kWindow = 19 * 256; // the output's own steps are measured over this much
constexpr size_t kAround = 38 * 256; // the change's steps are measured over this much after it
constexpr size_t kReach = 480;       // the level around a sample: its peak this far either side

// The largest step between neighbouring samples of y[from, to), each against the peak of y within
// kReach samples either side: a level that moves smoothly keeps a sine's share of its amplitude,
// a click exceeds it.
double largestShare(const std::vector<double>& y, size_t from, size_t to) {
    double worst = 0.0;
    for (size_t i = std::max<size_t>(from, 1); i < std::min(to, y.size()); ++i) {
        double level = 0.0;
        for (size_t j = i > kReach ? i - kReach : 0; j < std::min(i + kReach, y.size()); ++j)
            level = std::max(level, std::fabs(y[j]));
        if (level > 1e-4) worst = std::max(worst, std::fabs(y[i] - y[i - 1]) / level);
    }
    return worst;
}

class ProductProgramChange : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(tree.error, std::vector<std::string>{});
        ASSERT_EQ(takeMessage(wrapper.init()), "");
        wrapper.open();
        wrapper.configure({"L", "R"}, 2, kRate);
        wrapper.startProcessing();
        registry = wrapper.paramRegistry();
        ASSERT_NE(registry, nullptr);
        programs = registry->getFactoryPresetCount();
        ASSERT_GT(programs, 1);
    }
    void TearDown() override { wrapper.stopProcessing(); }

    // The left output of frames more of the sine, from the running phase.
    std::vector<double> render(size_t frames) { return m_sine.render(wrapper, frames); }

    // The window of the output that program gives when loaded fresh (processing stopped, the
    // program chosen, processing started: every state cleared), at the sine's phase firstPhase.
    std::vector<double> freshWindow(int32_t program, size_t firstPhase) {
        wrapper.stopProcessing();
        registry->activateFactoryPreset(program);
        wrapper.startProcessing();
        SineFeed fresh{kAmplitude, kFreq, kRate, firstPhase - kSettle};
        fresh.render(wrapper, kSettle);
        return fresh.render(wrapper, kWindow);
    }

    ProductTree tree;
    TestWrapper wrapper;
    kel::CAudioParamRegistry* registry = nullptr;
    int32_t programs = 0;
    SineFeed m_sine{kAmplitude, kFreq, kRate, kSettle};
};

TEST_F(ProductProgramChange, EveryProgramChangeIsFreeOfClicks) {
    double worstRatio = 0.0;
    std::string worstPair;
    // A host's usual block, and a small one, over which a change's work is spread.
    for (const size_t block : {256, 32}) {
        for (int32_t from = 0; from < programs; ++from) {
            for (int32_t to = 0; to < programs; ++to) {
                if (to == from) continue;
                SCOPED_TRACE(std::to_string(from) + " to " + std::to_string(to) + " in blocks of " +
                             std::to_string(block));
                m_sine.block = block;
                registry->activateFactoryPreset(from);
                render(kSettle);
                std::vector<double> y = render(kWindow);
                registry->activateFactoryPreset(to);
                const std::vector<double> after = render(kAround + kSettle + kWindow);
                y.insert(y.end(), after.begin(), after.end());
                const double own =
                    std::max(largestShare(y, 0, kWindow), largestShare(y, y.size() - kWindow, y.size()));
                const double atChange = largestShare(y, kWindow, kWindow + kAround);
                ASSERT_GT(own, 0.0) << "no output";
                EXPECT_LE(atChange, own * 1.05)
                    << "a step of " << atChange << " of the level where the output's own "
                    << "steps reach " << own;
                if (atChange / own > worstRatio) {
                    worstRatio = atChange / own;
                    worstPair = std::to_string(from) + " to " + std::to_string(to) + " in blocks of " +
                                std::to_string(block);
                }
            }
        }
    }
    RecordProperty("worst", worstPair + ": " + std::to_string(worstRatio));
}

// The dip is short: the output is back at its level within a few hundredths of a second, and
// after the filters settled it is the output of the program loaded fresh. So too at a host's
// small blocks, where the program's work is spread over many silent blocks.
TEST_F(ProductProgramChange, AfterTheChangeTheOutputIsTheFreshPrograms) {
    // The mid/side program after one with every kind of band in it, and back; and the default
    // after a program of dynamic bands.
    const int32_t pairs[][3] = {{1, 5, 256},  {5, 1, 256}, {0, 5, 256}, {2, 0, 256},
                                {10, 4, 256}, {1, 5, 32},  {5, 1, 32},  {10, 4, 32}};
    for (const auto& pair : pairs) {
        const int32_t from = pair[0], to = pair[1];
        if (from >= programs || to >= programs) continue;
        SCOPED_TRACE(std::to_string(from) + " to " + std::to_string(to) + " in blocks of " +
                     std::to_string(pair[2]));
        m_sine.block = size_t(pair[2]);
        registry->activateFactoryPreset(from);
        render(kSettle);
        registry->activateFactoryPreset(to);
        const std::vector<double> dip = render(2400);
        // Somewhere in the first 20 ms the output is silent (the program changed there), and by
        // 50 ms it plays again.
        double quietest = 1.0;
        for (size_t i = 0; i < 960; ++i) quietest = std::min(quietest, std::fabs(dip[i]));
        EXPECT_LT(quietest, 1e-6);
        double late = 0.0;
        for (size_t i = 1920; i < 2400; ++i) late = std::max(late, std::fabs(dip[i]));
        EXPECT_GT(late, 0.02);

        render(kSettle);
        const size_t phase = m_sine.phase;
        const std::vector<double> changed = render(kWindow);
        const std::vector<double> fresh = freshWindow(to, phase);
        double peak = 0.0, difference = 0.0;
        for (size_t i = 0; i < kWindow; ++i) {
            peak = std::max(peak, std::fabs(fresh[i]));
            difference = std::max(difference, std::fabs(changed[i] - fresh[i]));
        }
        ASSERT_GT(peak, 0.01);
        // -60 dB of the output's level: what is left of filters and envelopes settling.
        EXPECT_LE(difference, 1e-3 * peak);
        m_sine.phase = phase + kWindow; // the instance was restarted: its input runs on from here
    }
}

// At a host's small blocks the program's processes are brought up to date while the graph rests,
// a share of them a block, and the graph runs again only once all are: from the state the
// program has when loaded fresh. The fade-in starts with the graph's first block; once it is over
// the output is, to the bit, that of the same program loaded fresh (processing stopped, the
// program chosen, processing started) and fed the same input from that first block on.
TEST_F(ProductProgramChange, AtSmallBlocksTheGraphRestsUntilPreparedThenPlaysAsTheFreshProgram) {
    constexpr size_t kBlock = 32;
    // The fade-in's length (4 ms) and a block of margin.
    const size_t fadeIn = size_t(std::lround(kRate * kel::CAudioWrapper::kProgramFadeSeconds)) + kBlock;
    const int32_t pairs[][2] = {{1, 5}, {5, 1}, {10, 4}, {4, 10}, {0, 2}};
    for (const auto& pair : pairs) {
        const int32_t from = pair[0], to = pair[1];
        if (from >= programs || to >= programs) continue;
        SCOPED_TRACE(std::to_string(from) + " to " + std::to_string(to));
        m_sine.block = kBlock;
        registry->activateFactoryPreset(from);
        render(kSettle);
        const size_t start = m_sine.phase;
        registry->activateFactoryPreset(to);
        const std::vector<double> y = render(kAround);
        // The silence of the dip, then the first sample the fade-in lets through: its block is the
        // graph's first since the change.
        size_t silent = 0;
        while (silent < y.size() && y[silent] != 0.0) ++silent;
        size_t heard = silent;
        while (heard < y.size() && y[heard] == 0.0) ++heard;
        ASSERT_LT(heard + fadeIn, y.size());
        ASSERT_EQ(heard % kBlock, 0u) << "the fade-in starts on a block's edge";
        ASSERT_GE(heard, silent + kBlock);
        const size_t first = heard;

        wrapper.stopProcessing();
        registry->activateFactoryPreset(to);
        wrapper.startProcessing();
        SineFeed fresh{kAmplitude, kFreq, kRate, start + first};
        fresh.block = kBlock;
        const std::vector<double> expected = fresh.render(wrapper, y.size() - first);
        size_t differing = 0, at = 0;
        double peak = 0.0;
        for (size_t i = fadeIn; i < expected.size(); ++i) {
            peak = std::max(peak, std::fabs(expected[i]));
            if (y[first + i] != expected[i] && differing++ == 0) at = i;
        }
        ASSERT_GT(peak, 0.01);
        EXPECT_EQ(differing, 0u) << "first at " << at
                                 << " frames after the graph ran again: " << y[first + at] << " against "
                                 << expected[at];
        m_sine.phase = start + kAround; // the instance was restarted: its input runs on from here
    }
}

} // namespace programchangetest

} // namespace productprogramchangetest
