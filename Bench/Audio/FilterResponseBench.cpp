// The response graph's work for one band of each of the product's filter types ("audio.halmfilters"):
// the stages generated without a context, then the response at 512 log-spaced frequencies from
// 10 Hz to 24 kHz at 48 kHz, as an editor evaluates a curve.
//   Arg 0: filter type (0 Off ... 18 Hi-pass 6).
//   per_point: seconds per evaluated frequency (generation included, spread over the points).
#include "Audio/Filters/CAudioFilterGenArray.h"

#include "BenchProductTree.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace filterresponsebench {

using namespace kel;

namespace {

constexpr double kRate = 48000.0;
constexpr int kPoints = 512;

void BM_FilterResponseCurve(benchmark::State& state) {
    static benchsupport::BenchProductTree tree(
        "filter-response-bench", "<definitions><core:object name=\"benchresponse\"/></definitions>");
    auto* array = dynamic_cast<CAudioFilterGenArray*>(tree.find("audio.halmfilters"));
    CAudioFilterGen* gen = array ? array->getGen(int32_t(state.range(0))) : nullptr;
    if (!gen) {
        state.SkipWithError("the product definitions did not load");
        return;
    }
    CMap<CString, int32_t> names;
    names.findOrInsert(CString("freq"))->value = 0;
    names.findOrInsert(CString("gain"))->value = 1;
    names.findOrInsert(CString("bw"))->value = 2;
    const double values[3] = {1000.0, std::pow(10.0, 6.0 / 20.0), 1.0};
    std::vector<double> frequencies(kPoints);
    for (int i = 0; i < kPoints; ++i)
        frequencies[size_t(i)] = 10.0 * std::pow(2400.0, double(i) / (kPoints - 1));
    std::vector<double> curve(kPoints);
    for (auto _ : state) {
        CDCDAWKernelList list;
        gen->generate(list, {&names, values, 3, nullptr}, nullptr, kRate);
        for (int i = 0; i < kPoints; ++i)
            curve[size_t(i)] = list.response(frequencies[size_t(i)], kRate).magnitude;
        benchmark::DoNotOptimize(curve.data());
    }
    const double points = double(state.iterations()) * kPoints;
    state.SetItemsProcessed(int64_t(points));
    state.counters["per_point"] =
        benchmark::Counter(points, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

} // namespace

BENCHMARK(BM_FilterResponseCurve)->DenseRange(0, 18, 1);

} // namespace filterresponsebench
