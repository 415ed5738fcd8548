// The spectrum display curve as a view recomputes it, forty times a second per view: compute(max,
// mapped) over bins {1,025, 8,193, 32,769} x points {800, 1,600, 3,840} x smoothing {off, 1/3,
// 2.5, 1/48 octave} x channels {1, 2, 8}, 20 Hz to 20 kHz at 48 kHz. Each iteration changes one
// bin of the first channel, as a new record would, so nothing is cached between iterations except
// what a view keeps too (the tilt table). The counter "allocs" counts pool allocations per
// computation after the first (warm-up) one: it must stay 0.
//
// Targets: 1,025 bins, 1,600 points, 1/3 octave, 2 channels within 0.5 ms; 32,769 bins, 3,840
// points, 2.5 octave, 8 channels within 8 ms.
#include "Audio/Channel/CAudioVizData.h"
#include "Core/Base/CMemoryPool.h"
#include "UI/Spectrum/CSpectrumCurve.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>

namespace spectrumcurvebench {

using namespace kel;

namespace {

void BM_SpectrumCurveCompute(benchmark::State& state) {
    const int32_t bins = int32_t(state.range(0));
    const int32_t points = int32_t(state.range(1));
    const int32_t smoothing = int32_t(state.range(2));
    const int32_t channels = int32_t(state.range(3));
    CSpectrumCurve curve;
    curve.setChannelCount(channels);
    uint32_t noise = 1;
    for (int32_t c = 0; c < channels; ++c) {
        CAudioVizDataSpectrum& r = *curve.channels[c];
        r.values.setCount(bins);
        for (int32_t k = 0; k < bins; ++k) {
            noise = noise * 1664525u + 1013904223u;
            r.values[k] = 1e-3 * (1.0 + (noise >> 16) / 65536.0) / (1.0 + k * 0.01);
        }
        r.sampleRate = 48000.0;
        r.blockSize = 2 * (bins - 1);
        curve.channelFlags[c] = 1;
    }
    curve.smoothing = smoothing;
    curve.slope = 4.5;
    curve.lowFrequency = 20.0;
    curve.highFrequency = 20000.0;
    curve.pointCount = points;
    curve.rangeBottom = -72.0;
    curve.rangeTop = -18.0;
    curve.topRow = 0.0;
    curve.bottomRow = 599.0;
    curve.compute(true, true);
    const uint64_t before = CMemoryPool::threadAllocCount();
    int32_t k = 1;
    for (auto _ : state) {
        curve.channels[0]->values[k] *= 1.0001;
        k = k + 1 < bins ? k + 1 : 1;
        curve.compute(true, true);
        benchmark::DoNotOptimize(curve.points.data());
    }
    state.counters["allocs"] = double(CMemoryPool::threadAllocCount() - before);
    state.counters["points"] = curve.points.count();
}

void spectrumCurveGrid(benchmark::internal::Benchmark* b) {
    for (int64_t bins : {1025, 8193, 32769})
        for (int64_t points : {800, 1600, 3840})
            for (int64_t smoothing : {0, 4, 11, 15})
                for (int64_t channels : {1, 2, 8}) b->Args({bins, points, smoothing, channels});
}

} // namespace

// Arguments: bins, points, smoothing row (0 off, 4 = 1/3, 11 = 2.5, 15 = 1/48 octave), channels.
BENCHMARK(BM_SpectrumCurveCompute)->Apply(spectrumCurveGrid)->Unit(benchmark::kMicrosecond);

} // namespace spectrumcurvebench
