// The spectrum analysis per sample of one channel, in blocks of 512 samples at 48 kHz, at the
// default 2,048 points with 50 % overlap and at 65,536 points with 95 % overlap, with the primary
// curve alone ("RT Avg") and with the secondary curve beside it ("RT Max"). Publications copy the
// curve out, as building a record does, at the initial 30 per second.
//   per_sample: seconds per sample of one channel (shown inverted from the rate).
#include "Audio/Env/CBlockBufferPool.h"
#include "Audio/Processes/CFFTPool.h"
#include "Audio/Processes/CSpectrumAnalyser.h"

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

namespace spectrumbench {

using namespace kel;

namespace {

class CopyOut : public CSpectrumAnalyser::CPublisher {
public:
    void publishCurve(const CSpectrumAnalyser& analyser, int32_t curve) override {
        values.resize(size_t(analyser.binCount()));
        analyser.copyCurve(curve, values.data());
        benchmark::DoNotOptimize(values.data());
        ++count;
    }
    std::vector<double> values;
    int64_t count = 0;
};

void BM_SpectrumAnalysis(benchmark::State& state) {
    const int32_t order = int32_t(state.range(0));
    const double overlap = double(state.range(1)) / 100.0;
    const bool secondary = state.range(2) != 0;
    constexpr int32_t kBlock = 512;
    constexpr double kRate = 48000.0;
    std::mt19937 gen(3);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<double> x(size_t(kBlock) * 64);
    for (double& v : x) v = dist(gen);
    CFFTPool::reserve(order, 1);
    CBlockBufferPool pool;
    CopyOut out;
    {
        CSpectrumAnalyser analyser;
        analyser.setBufferPool(&pool);
        CSpectrumSettings s;
        s.order = order;
        s.hopFraction = 1.0 - overlap;
        s.type[0] = CSpectrumAnalyser::kRtAvg;
        s.type[1] = CSpectrumAnalyser::kRtMax;
        s.secondary = secondary;
        analyser.apply(s, true, true, kRate, 30.0, 0.0);
        if (!analyser.hasFFT()) {
            state.SkipWithError("no FFT object");
            return;
        }
        state.SetLabel("hop " + std::to_string(analyser.hop()));
        size_t at = 0;
        for (auto _ : state) {
            analyser.process(x.data() + at, kBlock, 30.0, out);
            at = (at + kBlock) % x.size();
            benchmark::ClobberMemory();
        }
    }
    state.counters["per_sample"] = benchmark::Counter(
        double(state.iterations() * kBlock), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

} // namespace

BENCHMARK(BM_SpectrumAnalysis)
    ->ArgNames({"order", "overlap", "secondary"})
    ->Args({11, 50, 0})
    ->Args({11, 50, 1})
    ->Args({16, 95, 0})
    ->Args({16, 95, 1});

} // namespace spectrumbench
