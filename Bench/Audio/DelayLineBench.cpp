// The delay line per sample, as a process runs it on the render thread in 512-sample blocks:
//   Plain: a steady delay of 1,000 samples (copies in and out of the ring).
//   Fading: a fade always running (a new delay requested whenever the last fade ended), so every
//   sample mixes two reads; fade length 662, as at 44.1 kHz.
// per_sample: seconds per sample of one channel.
#include "Audio/Env/CBlockBufferPool.h"
#include "Audio/Graph/CDSPModDelay.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace delaylinebench {

using namespace kel;

namespace {

constexpr int32_t kBlock = 512;

void BM_DelayLinePlain(benchmark::State& state) {
    CBlockBufferPool pool;
    CDSPModDelay line;
    line.setup(&pool, 1024, 662, false, 662);
    line.mainTap.setTarget(1000, 0.5);
    std::vector<double> in(kBlock), out(kBlock);
    for (int32_t i = 0; i < kBlock; ++i) in[size_t(i)] = 1e-3 * i;
    line.settleFresh(in.data(), kBlock);
    for (auto _ : state) {
        line.process(in.data(), out.data(), kBlock);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["per_sample"] = benchmark::Counter(
        double(state.iterations()) * kBlock, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_DelayLinePlain);

void BM_DelayLineFading(benchmark::State& state) {
    CBlockBufferPool pool;
    CDSPModDelay line;
    line.setup(&pool, 1024, 662, false, 662);
    std::vector<double> in(kBlock), out(kBlock);
    for (int32_t i = 0; i < kBlock; ++i) in[size_t(i)] = 1e-3 * i;
    line.settleFresh(in.data(), kBlock);
    line.process(in.data(), out.data(), kBlock);
    bool longer = true;
    for (auto _ : state) {
        if (!line.mainTap.isFading()) {
            line.mainTap.setTarget(longer ? 1000 : 200, 0.5);
            longer = !longer;
        }
        line.process(in.data(), out.data(), kBlock);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["per_sample"] = benchmark::Counter(
        double(state.iterations()) * kBlock, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_DelayLineFading);

} // namespace

} // namespace delaylinebench
