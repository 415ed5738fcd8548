// The FFT convolver per sample, for the tap counts of the oversampling filters (661 and 1,063
// taps) at a short and a long block, beside a direct-form convolution of the same taps (a
// doubled history so every window is contiguous, one multiply-add per tap and sample).
//   per_sample: seconds per sample of one channel (shown inverted from the rate).
#include "Audio/Env/CBlockBufferPool.h"
#include "Audio/Processes/CFFTConvolver.h"
#include "Audio/Processes/CFFTPool.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace fftconvolverbench {

using namespace kel;

namespace {

// A fixed seed yields the same values on each call, so both benchmarks filter the same input (seed
// 2) with the same taps (seed 1) and their times compare directly.
std::vector<double> noise(size_t n, uint32_t seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<double> v(n);
    for (double& x : v) x = dist(gen);
    return v;
}

// Call it after the timing loop, when the iteration count is final. The product is taken in 64-bit
// integers before it becomes a double.
void perSample(benchmark::State& state, int64_t samplesPerIteration) {
    state.counters["per_sample"] =
        benchmark::Counter(double(state.iterations() * samplesPerIteration),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_FFTConvolver(benchmark::State& state) {
    const int32_t taps = int32_t(state.range(0));
    const int32_t block = int32_t(state.range(1));
    const std::vector<double> h = noise(size_t(taps), 1);
    const std::vector<double> x = noise(size_t(block), 2);
    std::vector<double> y(static_cast<size_t>(block));
    // Runs ahead of init, for one convolver of this block length and tap count, and stays outside
    // the timed loop.
    CFFTConvolver::reserve(block, taps, 1);
    CBlockBufferPool pool;
    {
        CFFTConvolver conv;
        if (conv.init(&pool, block, h.data(), taps) != CFFTConvolver::CState::Ready) {
            state.SkipWithError("convolver not ready");
            return;
        }
        // The label records how the taps were split: partition length, "x", partition count for
        // each segment, so 64x4 would mean four partitions of 64.
        std::string plan;
        for (int32_t i = 0; i < conv.segmentCount(); ++i) {
            plan += std::to_string(conv.segment(i)->partitionLength());
            plan += "x";
            plan += std::to_string(conv.segment(i)->partitionCount());
            plan += " ";
        }
        state.SetLabel(plan);
        for (auto _ : state) {
            conv.process(x.data(), y.data(), block);
            benchmark::DoNotOptimize(y.data());
            benchmark::ClobberMemory();
        }
    }
    perSample(state, block);
}

void BM_DirectConvolution(benchmark::State& state) {
    const int32_t taps = int32_t(state.range(0));
    const int32_t block = int32_t(state.range(1));
    const std::vector<double> h = noise(size_t(taps), 1);
    const std::vector<double> x = noise(size_t(block), 2);
    std::vector<double> y(static_cast<size_t>(block));
    // Starts as silence, so the first taps - 1 outputs see zeros for the missing past.
    std::vector<double> history(2 * size_t(taps), 0.0);
    int32_t position = taps - 1;
    for (auto _ : state) {
        for (int32_t i = 0; i < block; ++i) {
            // Writing both copies keeps the window of taps values from position contiguous, newest
            // first, so w[j] is the sample j steps back. With 661 taps the first sample goes to
            // 660 and 1321, and the window covers 660 to 1320.
            history[size_t(position)] = history[size_t(position + taps)] = x[size_t(i)];
            const double* w = history.data() + position;
            double sum = 0.0;
            for (int32_t j = 0; j < taps; ++j) sum += h[size_t(j)] * w[j];
            y[size_t(i)] = sum;
            // Stepping down makes the last sample w[1]. After 0 comes 660 (for 661 taps), where
            // w[1] reads index 661, the second copy of the sample written at 0.
            position = position == 0 ? taps - 1 : position - 1;
        }
        benchmark::DoNotOptimize(y.data());
        benchmark::ClobberMemory();
    }
    perSample(state, block);
}

// The order matters: the benchmarks read taps as range(0) and block as range(1).
void shapes(benchmark::internal::Benchmark* b) {
    for (int64_t taps : {661, 1063})
        for (int64_t block : {32, 512}) b->Args({taps, block});
}

BENCHMARK(BM_FFTConvolver)->Apply(shapes);
BENCHMARK(BM_DirectConvolution)->Apply(shapes);

} // namespace

} // namespace fftconvolverbench
