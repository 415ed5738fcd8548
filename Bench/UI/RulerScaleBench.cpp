// The ruler scale engine's costs: building the ticks and labels (label texts included) of the
// editor's two kinds of ruler, a 200-pixel vertical dB ruler -12..12 with the stepping
// "0.5/1/3 1/3/6 3/6/12" and an 800-pixel logarithmic frequency ruler 20 Hz..20 kHz, and one zoom
// step of the frequency ruler (a new range, then the rebuild): target each build within 50 us.
// Then the same two rulers as views beside a 200 x 200 and an 800 x 200 view with the synthetic
// font: the whole rebuild with tick lines, hairlines, label layout, caption measuring and glyph
// preparation (19 to 25 captions of one to three characters, more than the product's dozen):
// target within 200 us, zoom steps included.
#include "Support/SyntheticFont.h"
#include "UI/Binding/CMinMax.h"
#include "UI/Controls/CRuler.h"
#include "UI/Controls/CRulerArea.h"
#include "UIBenchTypes.h"

#include <benchmark/benchmark.h>

#include <string>

namespace rulerscalebench {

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

texttest::SyntheticShared& rulerBenchShared() {
    static texttest::SyntheticShared s;
    return s;
}

// One ruler view with its label area beside a ruled view, rebuilt (with captions prepared) each
// round; zoom alternates the range between two widths so every round sees a new range.
void timeRulerRebuild(benchmark::State& state, bool frequency, bool zoom) {
    uibench::registerTypes();
    rulerBenchShared();
    const std::string range =
        frequency ? "min=\"20\" max=\"20000\" is-log=\"true\"" : "min=\"-12\" max=\"12\"";
    const std::string ruler =
        std::string("<ui:ruler name=\"ruler\" placement=\"") + (frequency ? "bottom" : "left") +
        "\" ruled-view=\"^.graph\" min-max=\"^.range\" hairline-lengths=\"4 5 6 8\" ruler-size=\"20\" "
        "label-size=\"" +
        (frequency ? "24" : "5") +
        "\" label-format=\"%.0f\" ruler-stepping=\"0.5/1/3 1/3/6 3/6/12\" "
        "font-name=\"shared::font.synthetic\" "
        "is-show-labels=\"true\" is-show-hairlines=\"true\" label-area-path=\".label-area\" " +
        (frequency ? "width=\"800\" height=\"20\"" : "width=\"20\" height=\"200\"") +
        "><ui:ruler-area name=\"label-area\" placement=\"window-overlay\" width=\"1\" "
        "height=\"1\"/></ui:ruler>";
    uibench::CBenchTree rig(
        "<editor><ui:ui-event-bridge name=\"ui\"><ui:window-shared-data name=\"window-shared-data\"/>"
        "<ui:dynamic-palette name=\"palette\"/>"
        "<ui:view name=\"root\" is-root-view=\"true\" width=\"900\" height=\"300\">"
        "<ui:min-max name=\"range\" " +
        range + "/>" + ruler + "<ui:view name=\"graph\" placement=\"overlay\" width=\"" +
        (frequency ? "800" : "200") + "\" height=\"200\"/></ui:view></ui:ui-event-bridge></editor>");
    auto* view = rig.find<kel::CRuler>("ui.root.ruler");
    auto* area = rig.find<kel::CRulerArea>("ui.root.ruler.label-area");
    auto* minMax = rig.find<kel::CMinMax>("ui.root.range");
    auto* root = rig.find<kel::CView>("ui.root");
    if (!view || !area || !minMax || !root) {
        state.SkipWithError("no ruler");
        return;
    }
    kel::CError::destroy(root->updateLayout());
    const double low = minMax->minValue, high = minMax->maxValue;
    double k = 1.0;
    for (auto _ : state) {
        if (zoom) {
            k = k == 1.0 ? 1.25 : 1.0;
            minMax->minValue = frequency ? low * k : low / k;
            minMax->maxValue = high / k;
        }
        kel::CError::destroy(view->rebuildLabels());
        benchmark::DoNotOptimize(area->prepareDraw());
    }
    state.counters["captions"] = double(area->captionCount());
}

void BM_RulerRebuildWithLabelsDb(benchmark::State& state) {
    timeRulerRebuild(state, false, false);
}
BENCHMARK(BM_RulerRebuildWithLabelsDb);

void BM_RulerRebuildWithLabelsFrequency(benchmark::State& state) {
    timeRulerRebuild(state, true, false);
}
BENCHMARK(BM_RulerRebuildWithLabelsFrequency);

void BM_RulerRebuildWithLabelsFrequencyZoom(benchmark::State& state) {
    timeRulerRebuild(state, true, true);
}
BENCHMARK(BM_RulerRebuildWithLabelsFrequencyZoom);

} // namespace

} // namespace rulerscalebench
