// The sample loops at the instance's edges per width, on one 512-frame channel as a render call
// converts it: host floats in with the input check (and with the denormal noise added), the
// graph's doubles out to floats (and with a fade's gains), planar and as one channel of
// interleaved stereo. Arg 0 is the width in lanes (1, 2, 4 or 8; a width the processor lacks runs
// the widest it has); the per_sample counter is seconds per sample.
#include "Audio/Env/DenormalNoise.h"
#include "Audio/Env/SampleKernels.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace samplekernelsbench {

using namespace kel;

namespace {

constexpr int32_t kBlock = 512;

void finish(benchmark::State& state) {
    sampleKernelsLimitLanes(8);
    state.counters["per_sample"] = benchmark::Counter(
        double(state.iterations()) * kBlock, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Arg 1: 0 plain, 1 with noise; arg 2: stride (1 planar, 2 interleaved stereo).
void BM_SamplesIn(benchmark::State& state) {
    sampleKernelsLimitLanes(int32_t(state.range(0)));
    const bool noise = state.range(1) != 0;
    const size_t stride = size_t(state.range(2));
    std::vector<float> in(kBlock * stride);
    for (size_t i = 0; i < in.size(); ++i) in[i] = float(std::sin(0.01 * double(i)));
    std::vector<double> out(kBlock);
    CDenormalNoiseState noiseState;
    seedDenormalNoiseFrom(noiseState, 1);
    for (auto _ : state) {
        convertSamplesIn(in.data(), false, stride, out.data(), kBlock, true, 1048576.0,
                         noise ? &noiseState : nullptr);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    finish(state);
}
BENCHMARK(BM_SamplesIn)->ArgNames({"lanes", "noise", "stride"})->ArgsProduct({{1, 2, 4, 8}, {0, 1}, {1, 2}});

// Arg 1: 0 plain, 1 with gains; arg 2: stride.
void BM_SamplesOut(benchmark::State& state) {
    sampleKernelsLimitLanes(int32_t(state.range(0)));
    const bool withGains = state.range(1) != 0;
    const size_t stride = size_t(state.range(2));
    std::vector<double> in(kBlock), gains(kBlock);
    for (int32_t i = 0; i < kBlock; ++i) {
        in[size_t(i)] = std::sin(0.01 * i);
        gains[size_t(i)] = 0.5 - 0.5 * std::cos(0.003 * i);
    }
    std::vector<float> out(kBlock * stride);
    for (auto _ : state) {
        convertSamplesOut(in.data(), withGains ? gains.data() : nullptr, out.data(), false, stride, kBlock);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    finish(state);
}
BENCHMARK(BM_SamplesOut)->ArgNames({"lanes", "gains", "stride"})->ArgsProduct({{1, 2, 4, 8}, {0, 1}, {1, 2}});

// The noise alone, as gain and bypass modules write it in place of silence.
void BM_DenormalNoise(benchmark::State& state) {
    sampleKernelsLimitLanes(int32_t(state.range(0)));
    std::vector<double> out(kBlock);
    CDenormalNoiseState noiseState;
    seedDenormalNoiseFrom(noiseState, 1);
    for (auto _ : state) {
        generateDenormalNoise(noiseState, out.data(), kBlock);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    finish(state);
}
BENCHMARK(BM_DenormalNoise)->ArgNames({"lanes"})->Arg(1)->Arg(2)->Arg(4)->Arg(8);

} // namespace

} // namespace samplekernelsbench
