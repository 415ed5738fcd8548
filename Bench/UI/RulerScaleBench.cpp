// The ruler scale engine's costs: building the ticks and labels (label texts included) of the
// editor's two kinds of ruler, a 200-pixel vertical dB ruler -12..12 with the stepping
// "0.5/1/3 1/3/6 3/6/12" and an 800-pixel logarithmic frequency ruler 20 Hz..20 kHz, and one zoom
// step of the frequency ruler (a new range, then the rebuild). The captions' glyph layout is not
// part of these figures. Target: each build within 50 us.
#include "UI/Controls/CRulerArea.h"

#include <benchmark/benchmark.h>

namespace {

kel::CRulerScale benchRuler(bool frequency) {
    kel::CRulerScale s;
    kel::CRulerArea::parseStepping(kel::CString("0.5/1/3 1/3/6 3/6/12"), s.steppings);
    s.labelFormat = kel::CString("%.0f");
    if (frequency) {
        s.startPosition = 799;
        s.minimum = 20;
        s.maximum = 20000;
        s.isLog = true;
        s.labelSize = 24;
    } else {
        s.endPosition = 199;
        s.minimum = -12;
        s.maximum = 12;
        s.labelSize = 5;
    }
    s.steppingThreshold = 1.6 * s.labelSize;
    return s;
}

void BM_RulerBuildDb(benchmark::State& state) {
    kel::CRulerScale s = benchRuler(false);
    for (auto _ : state) {
        kel::CRulerArea::buildTicks(s, true);
        benchmark::DoNotOptimize(s.labels.data());
    }
    state.counters["labels"] = double(s.labels.size());
}
BENCHMARK(BM_RulerBuildDb);

void BM_RulerBuildFrequency(benchmark::State& state) {
    kel::CRulerScale s = benchRuler(true);
    for (auto _ : state) {
        kel::CRulerArea::buildTicks(s, false);
        benchmark::DoNotOptimize(s.labels.data());
    }
    state.counters["labels"] = double(s.labels.size());
}
BENCHMARK(BM_RulerBuildFrequency);

void BM_RulerZoomFrequency(benchmark::State& state) {
    kel::CRulerScale s = benchRuler(true);
    double k = 1.0;
    for (auto _ : state) {
        // Alternate between two zoom levels so every rebuild sees a changed range.
        k = k == 1.0 ? 1.25 : 1.0;
        s.minimum = 20 * k;
        s.maximum = 20000 / k;
        kel::CRulerArea::buildTicks(s, false);
        benchmark::DoNotOptimize(s.labels.data());
    }
}
BENCHMARK(BM_RulerZoomFrequency);

} // namespace
