// The product's instance changing its oversampling factor while a steady sine plays through a
// factory preset, with no main-loop turn between the change and the render that uses it: the old
// and the new oversampled paths run side by side and the output fades from one to the other, so
// it takes no step larger than the sine's own largest step; the latency the host is told follows
// the path that is heard.
#include "ProductTreeSupport.h"
#include "WrapperTestSupport.h"

#include "Audio/Env/CAudioEnv.h"
#include "Audio/Params/CAudioParamRegistry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace productoversamplingchangetest {

namespace {

using namespace wraptest;

constexpr double kRate = 48000.0;
constexpr double kFreq = 200.0;
constexpr double kAmplitude = 0.5;
const char* const kFactors[] = {"Auto", "1X", "2X", "4X", "8X"};

class ProductOversamplingChange : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(tree.error, std::vector<std::string>{});
        ASSERT_EQ(takeMessage(wrapper.init()), "");
        wrapper.open();
        wrapper.configure({"L", "R"}, 2, kRate);
        CAudioParamRegistry* registry = wrapper.paramRegistry();
        ASSERT_NE(registry, nullptr);
        CStringArray names;
        int32_t current = 0;
        registry->getProgramNames(true, names, current);
        int32_t preset = -1;
        for (int32_t i = 0; i < names.count() && preset < 0; ++i)
            if (str(names[i]).find("Vocal Presence") != std::string::npos) preset = i;
        ASSERT_GE(preset, 0);
        registry->activateFactoryPreset(preset);
        wrapper.startProcessing();
    }
    void TearDown() override { wrapper.stopProcessing(); }

    void write(const char* name, double value) { writeMainValue(wrapper, name, 0, value); }
    // frames of the sine from the running phase; the left output.
    std::vector<double> render(size_t frames) { return m_sine.render(wrapper, frames); }

    ProductTree tree;
    TestWrapper wrapper;
    SineFeed m_sine{kAmplitude, kFreq, kRate};
};

double peak(const std::vector<double>& y) {
    double p = 0.0;
    for (double v : y) p = std::max(p, std::fabs(v));
    return p;
}

TEST_F(ProductOversamplingChange, EveryChangeOfFactorFadesWithoutAStep) {
    for (int32_t from = 0; from < 5; ++from) {
        for (int32_t to = 0; to < 5; ++to) {
            if (to == from) continue;
            SCOPED_TRACE(std::string(kFactors[from]) + " to " + kFactors[to]);
            write("oversampling", double(from));
            render(24000); // settled: filters, envelopes and any fade from the last change
            const std::vector<double> before = render(4096);
            write("oversampling", double(to));
            const std::vector<double> after = render(8192);
            // A sine of amplitude a steps at most 2 a sin(pi f / fs) from one sample to the next.
            // The preset shapes the sine's level, not its form: its amplitude is read off the
            // settled output on either side (the larger), with 2 % for what a blend of two copies
            // a few samples apart adds (the weight's own slope times their difference) and the
            // output's float rounding.
            const std::vector<double> settled(after.end() - 2048, after.end());
            const double amplitude = std::max(peak(before), peak(settled));
            ASSERT_GT(amplitude, 0.1 * kAmplitude);
            const double sineStep = 1.02 * 2 * amplitude * std::sin(std::numbers::pi * kFreq / kRate);
            std::vector<double> around(before.end() - 1024, before.end());
            around.insert(around.end(), after.begin(), after.end());
            EXPECT_LE(largestStep(around), sineStep)
                << "largest step before the change " << largestStep(before);
            // The half-band filters report no latency of their own.
            EXPECT_EQ(wrapper.audioEnv()->latency, 0);
        }
    }
}

// With linear-phase stage filters every factor has a latency of its own: after a change the host
// is told the new path's latency, the one the same factor has when processing starts with it, and
// the output meanwhile never goes silent.
TEST_F(ProductOversamplingChange, TheHostIsToldTheLatencyOfThePathItHears) {
    write("lp-oversampling-enable", 1.0);
    int32_t fresh[5] = {};
    for (int32_t f = 1; f < 5; ++f) {
        write("oversampling", double(f));
        wrapper.stopProcessing();
        wrapper.startProcessing();
        render(256);
        fresh[f] = wrapper.audioEnv()->latency;
    }
    EXPECT_EQ(fresh[1], 0);
    EXPECT_GT(fresh[2], 0);
    EXPECT_GT(fresh[3], fresh[2]);
    EXPECT_GT(fresh[4], fresh[3]);
    write("oversampling", 1.0);
    wrapper.stopProcessing();
    wrapper.startProcessing();
    render(24000);
    for (int32_t to : {2, 4, 1, 3, 2, 1}) {
        SCOPED_TRACE(std::string("to ") + kFactors[to]);
        const int32_t changes = wrapper.latencyChanges;
        write("oversampling", double(to));
        const std::vector<double> after = render(24000);
        EXPECT_EQ(wrapper.audioEnv()->latency, fresh[to]);
        EXPECT_GT(wrapper.latencyChanges, changes);
        // Once the new path's own latency has passed, the sine is there in every 256 samples.
        for (size_t at = size_t(fresh[to]) + 256; at + 256 <= after.size(); at += 256) {
            const std::vector<double> part(after.begin() + long(at), after.begin() + long(at) + 256);
            ASSERT_GT(peak(part), 0.05) << "at " << at;
        }
    }
}

// A factor chosen after processing starts but before the first block is heard from the first
// sample, as when a host restores a session and then plays: nothing was heard from the old path,
// so there is nothing to fade from.
TEST_F(ProductOversamplingChange, AFactorChosenBeforeTheFirstBlockTakesOverAtOnce) {
    write("oversampling", 3.0); // 4X
    wrapper.stopProcessing();
    wrapper.startProcessing();
    const std::vector<double> reference = render(8192);
    write("oversampling", 1.0); // 1X
    wrapper.stopProcessing();
    wrapper.startProcessing();
    write("oversampling", 3.0);
    m_sine.phase = 0;
    const std::vector<double> chosen = render(8192);
    EXPECT_EQ(chosen, reference);
}

} // namespace

} // namespace productoversamplingchangetest
