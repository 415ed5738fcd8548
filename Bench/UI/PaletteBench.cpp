// Opening the editor's own palette (Product/UserInterface/): building the editor tree and the
// first application of the default palette data, cold (no ramp cache: every colour builds its
// ramps) and warm (the cache a previous editor wrote: nothing to build). Counters give the ramps
// built per open. And one CIE L*a*b* ramp alone. The definition is compiled once outside the
// timing; taking the tree down (which writes the cache when a ramp was built) is not timed.
#include "Core/App/CAppData.h"
#include "Core/App/CAppDataLocal.h"
#include "Core/Base/CError.h"
#include "Core/Objects/CObject.h"
#include "Other/CColor.h"
#include "ProductEditorWorld.h"
#include "UI/Colors/CDynamicColorData.h"
#include "UI/Colors/CDynamicPalette.h"

#include <benchmark/benchmark.h>

namespace palettebench {

using namespace kel;

namespace {

// The shared start (ProductEditorWorld.h): its settings folder keeps the ramp cache between opens.
uibench::CProductEditorWorld& world() {
    return uibench::productEditorWorld();
}

void forgetCache() {
    CError::destroy(
        appDataLocal()->setData(CString("ui-palette-cache"), CByteBuffer(), nullptr, CAppData::kTagData));
}

void BM_PaletteOpenCold(benchmark::State& state) {
    if (!world().ready) {
        state.SkipWithError("the palette could not be built");
        return;
    }
    int64_t built = 0;
    for (auto _ : state) {
        state.PauseTiming();
        forgetCache();
        const int64_t before = CDynamicColorData::buildCount();
        state.ResumeTiming();
        CObject* root = world().open();
        state.PauseTiming();
        built += CDynamicColorData::buildCount() - before;
        if (root) root->destroy();
        state.ResumeTiming();
    }
    state.counters["ramps-built"] = benchmark::Counter(double(built), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_PaletteOpenCold)->Unit(benchmark::kMillisecond);

void BM_PaletteOpenWarm(benchmark::State& state) {
    if (!world().ready) {
        state.SkipWithError("the palette could not be built");
        return;
    }
    // One open without a cache writes it; every timed open then reads it.
    forgetCache();
    if (CObject* root = world().open()) root->destroy();
    int64_t built = 0;
    for (auto _ : state) {
        const int64_t before = CDynamicColorData::buildCount();
        CObject* root = world().open();
        state.PauseTiming();
        built += CDynamicColorData::buildCount() - before;
        if (root) root->destroy();
        state.ResumeTiming();
    }
    state.counters["ramps-built"] = benchmark::Counter(double(built), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_PaletteOpenWarm)->Unit(benchmark::kMillisecond);

void BM_BuildLabRamp(benchmark::State& state) {
    CColor color;
    int32_t tone = 0;
    for (auto _ : state) {
        color.buildLabRamp(tone & 0xff, 0x80, 0x40, 0.5, 1.0, 2.0);
        benchmark::DoNotOptimize(color.ramp);
        ++tone;
    }
}
BENCHMARK(BM_BuildLabRamp);

} // namespace

} // namespace palettebench
