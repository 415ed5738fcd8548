// The product's instance rendering with oversampling switched while it plays, with no main-loop
// turn between a configuration and the render that uses it: linear-phase oversampling gives the
// delayed, filtered input from the first sample (compared with a reference that runs the FIR
// modules' own taps through the chain's stage rules in long double), and the reported latency is
// the delay the signal really takes.
#include "ProductTreeSupport.h"
#include "WrapperTestSupport.h"

#include "Audio/Graph/CAudioProcess.h"
#include "Audio/Graph/CAudioProcessTerminalBase.h"
#include "Audio/Processes/CFFTConvolver.h"
#include "Audio/Processes/CFFTPool.h"
#include "Audio/Processes/CModFilterFIR.h"
#include "Audio/Processes/CModOversampling.h"
#include "Audio/Processes/CModProcessSwitch.h"
#include "Audio/Processes/CModResampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace productoversamplingrendertest {

namespace {

using namespace wraptest;

// One stage filter as the reference runs it: its taps, and the delay the module adds beyond the
// taps' own (the convolver's first partition).
struct StageFilter {
    std::vector<long double> taps;
    int32_t blockDelay = 0;
    int32_t addedLatency = 0; // the module's report: the design's delay plus blockDelay
};

class ProductOversamplingRender : public ::testing::TestWithParam<double> {
protected:
    void SetUp() override {
        ASSERT_EQ(tree.error, std::vector<std::string>{});
        // A fresh process: no FFT object built by an earlier test is idle.
        CFFTPool::releaseIdle();
        ASSERT_EQ(takeMessage(wrapper.init()), "");
        wrapper.open();
        wrapper.configure({"L", "R"}, 2, rate());
        wrapper.startProcessing();
    }
    void TearDown() override { wrapper.stopProcessing(); }
    double rate() const { return GetParam(); }

    void write(const char* name, double value) { writeMainValue(wrapper, name, 0, value); }
    // Renders x[from, to) on both channels in calls of block frames; appends the left output.
    void render(const std::vector<double>& x, size_t from, size_t to, int32_t block, std::vector<double>& y) {
        const size_t room = static_cast<size_t>(block);
        std::vector<float> in(room), left(room), right(room);
        for (size_t at = from; at < to; at += size_t(block)) {
            const int32_t n = int32_t(std::min<size_t>(size_t(block), to - at));
            for (int32_t i = 0; i < n; ++i) in[size_t(i)] = float(x[at + size_t(i)]);
            const void* inputs[2] = {in.data(), in.data()};
            void* outputs[2] = {left.data(), right.data()};
            wrapper.render(inputs, outputs, n);
            y.insert(y.end(), left.begin(), left.begin() + n);
        }
    }
    CModResampler* resampler(const char* shortName) const {
        auto* main = dynamic_cast<CAudioProcess*>(wrapper.mainProcess());
        for (CAudioProcessBase* p : main->runList())
            if (auto* section = dynamic_cast<CModOversampling*>(p))
                for (int32_t i = 0; i < section->childCount(); ++i)
                    if (str(section->childAt(i)->name()).ends_with(shortName))
                        return dynamic_cast<CModResampler*>(section->childAt(i));
        return nullptr;
    }
    // The FIR filters of a resampler's chain in signal order, with their taps.
    std::vector<StageFilter> firFilters(const CModResampler* r) const {
        std::vector<StageFilter> filters;
        for (int32_t i = 0; r && i < r->childCount(); ++i) {
            auto* sw = dynamic_cast<CModProcessSwitch*>(r->childAt(i));
            if (!sw || sw->childCount() != 1) continue;
            auto* terminal = dynamic_cast<CAudioProcessTerminalBase*>(sw->childAt(0));
            if (!terminal || terminal->instanceCount() < 1) continue;
            auto* module = dynamic_cast<CModFilterFIRModule*>(terminal->instanceAt(0).module);
            if (!module) continue;
            StageFilter f;
            for (double t : module->designedTaps()) f.taps.push_back(t);
            f.blockDelay = CFFTConvolver::firstPartitionLength(module->convolverBlockLength());
            f.addedLatency = module->designLatency() + f.blockDelay;
            filters.push_back(f);
        }
        return filters;
    }

    ProductTree tree;
    TestWrapper wrapper;
};

std::vector<long double> filterAndDelay(const std::vector<long double>& x, const StageFilter& f) {
    std::vector<long double> y(x.size(), 0.0L);
    for (size_t n = 0; n < x.size(); ++n) {
        if (n < size_t(f.blockDelay)) continue;
        const size_t m = n - size_t(f.blockDelay);
        long double s = 0.0L;
        for (size_t k = 0; k < f.taps.size() && k <= m; ++k) s += f.taps[k] * x[m - k];
        y[n] = s;
    }
    return y;
}

// The chain's output for x at the host rate: per up stage zero-stuffing (times 2) and its filter;
// per down stage its filter, then keeping the even samples, after a one-sample delay when the
// latency arriving there is odd. latency returns the delay the stages report.
std::vector<long double> referenceChain(const std::vector<double>& x, const std::vector<StageFilter>& up,
                                        const std::vector<StageFilter>& down, int32_t& latency) {
    std::vector<long double> v(x.begin(), x.end());
    latency = 0;
    for (const StageFilter& f : up) {
        std::vector<long double> z(2 * v.size(), 0.0L);
        for (size_t j = 0; j < v.size(); ++j) z[2 * j] = 2.0L * v[j];
        v = filterAndDelay(z, f);
        latency = 2 * latency + f.addedLatency;
    }
    for (const StageFilter& f : down) {
        v = filterAndDelay(v, f);
        latency += f.addedLatency;
        if (latency % 2 != 0) {
            v.insert(v.begin(), 0.0L);
            v.pop_back();
            ++latency;
        }
        std::vector<long double> d(v.size() / 2);
        for (size_t j = 0; j < d.size(); ++j) d[j] = v[2 * j];
        v = d;
        latency /= 2;
    }
    return v;
}

// A 1 kHz sine at -6 dBFS from sample 0 with an impulse on top: the output must follow the input
// from the first sample, and the impulse shows the filter's own response.
std::vector<double> testSignal(double rate, size_t frames) {
    std::vector<double> x(frames);
    for (size_t i = 0; i < frames; ++i)
        x[i] = 0.5 * std::sin(2 * std::numbers::pi * 1000.0 * double(i) / rate);
    x[frames / 3] += 0.4;
    return x;
}

TEST_P(ProductOversamplingRender, LinearPhaseGivesTheDelayedFilteredInputFromTheFirstSample) {
    write("lp-oversampling-enable", 1.0);
    for (double mode : {2.0, 3.0, 4.0}) { // 2X, 4X, 8X
        for (int32_t block : {512, 64, 1}) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << ", block " << block);
            write("oversampling", mode);
            wrapper.stopProcessing();
            wrapper.startProcessing();
            const size_t frames = block == 1 ? 3000 : 6000;
            const std::vector<double> x = testSignal(rate(), frames);
            std::vector<double> y;
            render(x, 0, frames, block, y);
            const std::vector<StageFilter> up = firFilters(resampler("modUpsampler"));
            const std::vector<StageFilter> down = firFilters(resampler("modDownsampler"));
            const size_t stages = size_t(mode) - 1;
            ASSERT_EQ(up.size(), stages);
            ASSERT_EQ(down.size(), stages);
            int32_t latency = 0;
            const std::vector<long double> expected = referenceChain(x, up, down, latency);
            EXPECT_EQ(wrapper.audioEnv()->latency, latency);
            ASSERT_EQ(y.size(), frames);
            double worst = 0.0;
            size_t at = 0;
            for (size_t i = 0; i < frames; ++i) {
                const double e = std::fabs(double(expected[i]) - y[i]);
                if (e > worst) {
                    worst = e;
                    at = i;
                }
            }
            EXPECT_LT(worst, 1e-5) << "at sample " << at;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, ProductOversamplingRender, ::testing::Values(44100.0, 48000.0));

} // namespace

} // namespace productoversamplingrendertest
