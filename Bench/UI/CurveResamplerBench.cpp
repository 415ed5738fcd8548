// The freeform drawing's conversion of a curve: 32 control points resampled through the
// Catmull-Rom spline into the 60 evenly spaced values of the product's freeform row, weight table
// included (the toggle builds a fresh resampler each time). Target: within 20 us.
#include "UI/ControlSurface/CCurveResampler.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace curveresamplerbench {

using namespace kel;

static void BM_CurveResample32To60(benchmark::State& state) {
    constexpr int32_t kSource = 32, kRow = 60;
    std::vector<double> xs(kSource), ys(kSource), out(kRow);
    for (int32_t i = 0; i < kSource; ++i) {
        xs[size_t(i)] = double(i) / (kSource - 1);
        ys[size_t(i)] = 0.5 + 0.4 * std::sin(6.0 * xs[size_t(i)]);
    }
    for (auto _ : state) {
        CCurveResampler resampler;
        resampler.init(kRow, false, 0.5);
        benchmark::DoNotOptimize(resampler.resample(xs.data(), ys.data(), kSource, out.data(), kRow, 0.0, 1));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_CurveResample32To60);

} // namespace curveresamplerbench
