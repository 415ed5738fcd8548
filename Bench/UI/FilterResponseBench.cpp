// Cost of the response curves' stage evaluation: recursive stages from the cached tables, the
// table rebuild a zoom causes, and FIR stages spread over worker threads.
#include "Audio/Filters/CDCDAWKernelList.h"
#include "Core/Threads/CWorkerThreadPool.h"
#include "UI/ControlSurface/CFilterResponse.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace filterresponsebench {

namespace {

using namespace kel;

void fillPeak(CDCDAWStage& s, double f) {
    // A peaking biquad around f at 48 kHz (values only need to be realistic).
    const double w = 2.0 * M_PI * f / 48000.0, alpha = std::sin(w) / 2.0, A = 1.4;
    const double a0 = 1.0 + alpha / A;
    s.coeffsA.add((1.0 + alpha * A) / a0);
    s.coeffsA.add(-2.0 * std::cos(w) / a0);
    s.coeffsA.add((1.0 - alpha * A) / a0);
    s.coeffsB.add(-2.0 * std::cos(w) / a0);
    s.coeffsB.add((1.0 - alpha / A) / a0);
}

constexpr double kOmega0 = 2.0 * M_PI * 20.0 / 48000.0;

double gridRatio(int32_t t) {
    return std::pow(M_PI / kOmega0, 1.0 / t);
}

// One curve of n biquad stages on a grid of t points (tables already built).
void BM_CurveBiquads(benchmark::State& state) {
    const int32_t stages = int32_t(state.range(0));
    const int32_t t = int32_t(state.range(1));
    std::vector<CDCDAWStage> list(stages);
    for (int32_t i = 0; i < stages; ++i) fillPeak(list[i], 100.0 * (i + 1));
    CFilterResponse fr;
    std::vector<double> magSq(t), dB(t);
    for (auto _ : state) {
        for (int32_t i = 0; i < stages; ++i)
            fr.addStageResponse(list[i], magSq.data(), dB.data(), t, i == 0, kOmega0, gridRatio(t));
        benchmark::DoNotOptimize(dB.data());
    }
}
BENCHMARK(BM_CurveBiquads)->ArgsProduct({{1, 2, 4}, {500, 2000, 3500}})->Unit(benchmark::kMicrosecond);

// Every curve of 32 two-stage bands at t = 1,600 (the evaluation part of a full recompute).
void BM_ThirtyTwoBands(benchmark::State& state) {
    const int32_t t = 1600;
    std::vector<CDCDAWStage> list(64);
    for (int32_t i = 0; i < 64; ++i) fillPeak(list[i], 30.0 * (i + 1));
    CFilterResponse fr;
    std::vector<double> magSq(t), dB(t);
    for (auto _ : state) {
        for (int32_t b = 0; b < 32; ++b) {
            fr.addStageResponse(list[2 * b], magSq.data(), dB.data(), t, true, kOmega0, gridRatio(t));
            fr.addStageResponse(list[2 * b + 1], magSq.data(), dB.data(), t, false, kOmega0, gridRatio(t));
        }
        benchmark::DoNotOptimize(dB.data());
    }
}
BENCHMARK(BM_ThirtyTwoBands)->Unit(benchmark::kMicrosecond);

// The tables of a new grid (each zoom step).
void BM_TrigTables(benchmark::State& state) {
    CFilterResponse fr;
    double w0 = kOmega0;
    for (auto _ : state) {
        w0 = w0 == kOmega0 ? kOmega0 * 1.001 : kOmega0;
        fr.updateTrigTables(2000, w0, gridRatio(2000));
        benchmark::DoNotOptimize(fr.trigTables().cos1.data());
    }
}
BENCHMARK(BM_TrigTables)->Unit(benchmark::kMicrosecond);

// FIR stages over t points with W workers (forced through the processor count).
void BM_FirStage(benchmark::State& state) {
    const int32_t taps = int32_t(state.range(0));
    const int32_t t = int32_t(state.range(1));
    const int32_t workers = int32_t(state.range(2));
    const int32_t processors = workers == 0 ? 1 : (workers == 2 ? 6 : 22);
    CWorkerThreadPool::setWorkerCount(processors);
    CDCDAWStage stage;
    for (int32_t k = 0; k < taps; ++k) stage.coeffsA.add(std::sin(0.01 * k) / taps);
    CFilterResponse fr;
    std::vector<double> magSq(t), dB(t);
    for (auto _ : state) {
        fr.addStageResponse(stage, magSq.data(), dB.data(), t, true, kOmega0, gridRatio(t));
        benchmark::DoNotOptimize(dB.data());
    }
    CWorkerThreadPool::setWorkerCount(0);
}
BENCHMARK(BM_FirStage)
    ->ArgsProduct({{1024, 8192, 65536}, {500, 2000}, {0, 2, 8}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The exact point of an FIR stage (on the calling thread).
void BM_FirExactPoint(benchmark::State& state) {
    CDCDAWStage stage;
    for (int32_t k = 0; k < int32_t(state.range(0)); ++k) stage.coeffsA.add(std::sin(0.01 * k) / 1024.0);
    CFilterResponse fr;
    double magSq = 0.0, dB = 0.0;
    for (auto _ : state) {
        fr.addStageResponse(stage, &magSq, &dB, 1, true, 0.3, 1.0);
        benchmark::DoNotOptimize(dB);
    }
}
BENCHMARK(BM_FirExactPoint)->Arg(1024)->Unit(benchmark::kMicrosecond);

} // namespace

} // namespace filterresponsebench
