// The product's response graph at 1,600 pixels (the display panel widened), over its three
// response objects with the alternative group showing the same bands:
// - the graph's preparation (curve list, fills and lines) with 5 and 32 peaking bands, the
//   response curves already computed;
// - one zoom step of the frequency axis: every curve of the three responses recomputed and the
//   graph prepared again;
// - one dirty band: that curve (two stages at 1,600 points) and the sum recomputed.
// Targets: a zoom step with 32 bands within 12 ms; one dirty band within 100 us.
#include "ProductEditorWorld.h"

#include "Core/Base/CError.h"
#include "Platform/CMainRunLoop.h"
#include "UI/Binding/CMinMax.h"
#include "UI/Binding/CUIParam.h"
#include "UI/ControlSurface/CFilterResponse.h"
#include "UI/ControlSurface/CGraph.h"
#include "UI/Views/CView.h"
#include "UI/Views/CViewArea.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <string>

namespace responsegraphbench {

namespace {

using namespace kel;

// The product's editor with its display panel 1,600 pixels wide and n bands in every group.
class CGraphWorld {
public:
    explicit CGraphWorld(int32_t bands) {
        uibench::CProductEditorWorld& world = uibench::productEditorWorld();
        if (!world.ready) return;
        loop.bindToCurrentThread();
        tree = world.open();
        if (!tree) return;
        auto* root = dynamic_cast<CView*>(tree->findObject(CString("ui.main-window")));
        CObject* panel = tree->findObject(CString("ui.main-window.display-panel"));
        graph = dynamic_cast<CGraph*>(tree->findObject(CString("ui.main-window.display-panel.graph")));
        main = response("filter-response");
        alt = response("filter-response-alt-summary");
        frequencies = dynamic_cast<CMinMax*>(tree->findObject(CString("ui.min-max-freq")));
        if (!root || !panel || !graph || !main || !alt || !frequencies) return;
        // The window grows with the panel, as a user's resize would.
        CError::destroy(root->setAttr(CString("width"), CString("1620"), true));
        CError::destroy(panel->setAttr(CString("width"), CString("1600"), true));
        CError::destroy(root->updateLayout());
        // The alternative group is group 0 as well, so its summed curve is computed and drawn.
        if (CObject* altSelector = tree->findObject(CString("ui.groupsel-alt")))
            CError::destroy(altSelector->setAttrInt(CString("group-index"), 0, true));
        CError::destroy(graph->setAttrInt(CString("summary-alt-group"), 0, true));
        setBands(bands);
        CError::destroy(graph->setAttrInt(CString("current-graph"), 2, true));
        graph->prepareDraw();
        ready = main->curveCount() == bands && alt->curveCount() == bands && graph->area() &&
                std::lround(graph->area()->clipRect().width) == 1600 && main->pointCount() == 1600;
    }
    ~CGraphWorld() {
        if (tree) tree->destroy();
    }

    CFilterResponse* response(const char* name) {
        return dynamic_cast<CFilterResponse*>(
            tree->findObject(CString((std::string("ui.main-window.display-panel.") + name).c_str())));
    }
    CUIParam* param(const char* name) {
        return dynamic_cast<CUIParam*>(tree->findObject(
            CString((std::string("ui.main-window.display-panel.filter-response.") + name).c_str())));
    }
    void write(const char* name, int32_t element, double display) {
        CUIParam* p = param(name);
        if (!p) return;
        CUIValue v;
        v.v[0] = p->displayToNorm(0, display);
        p->beginEdit();
        p->setNormValue(element, 0, v);
        p->endEdit();
    }
    // Peaking bands spread over the axis, gains alternating +-6 dB.
    void setBands(int32_t bands) {
        write("filter-count-param", 0, bands);
        for (int32_t b = 0; b < bands; ++b) {
            write("filter-type-param", b, 1);
            write("freq", b, 30.0 * std::pow(600.0, (b + 0.5) / bands));
            write("gain", b, b % 2 ? -6.0 : 6.0);
            write("bw", b, 1.0);
        }
        loop.runUntilIdle();
    }

    std::string why() {
        if (!tree || !graph || !main || !alt) return "the product editor did not open";
        return "bands, alternative bands, width, points: " + std::to_string(main->curveCount()) + " " +
               std::to_string(alt->curveCount()) + " " +
               std::to_string(graph->area() ? graph->area()->clipRect().width : -1.0) + " " +
               std::to_string(main->pointCount());
    }
    CMainRunLoop loop;
    CObject* tree = nullptr;
    CGraph* graph = nullptr;
    CFilterResponse* main = nullptr;
    CFilterResponse* alt = nullptr;
    CMinMax* frequencies = nullptr;
    bool ready = false;
};

void BM_GraphPrepareDraw(benchmark::State& state) {
    CGraphWorld world(int32_t(state.range(0)));
    if (!world.ready) {
        state.SkipWithError(world.why().c_str());
        return;
    }
    for (auto _ : state) {
        world.graph->markCurvesDirty();
        benchmark::DoNotOptimize(world.graph->prepareDraw());
    }
    state.counters["curves"] = double(world.graph->curves().size());
}
BENCHMARK(BM_GraphPrepareDraw)->Arg(5)->Arg(32)->Unit(benchmark::kMicrosecond);

void BM_GraphZoomStep(benchmark::State& state) {
    CGraphWorld world(32);
    if (!world.ready) {
        state.SkipWithError(world.why().c_str());
        return;
    }
    bool in = false;
    for (auto _ : state) {
        in = !in;
        CError::destroy(world.frequencies->setAttrDouble(CString("min"), in ? 21.0 : 20.0, true));
        benchmark::DoNotOptimize(world.graph->prepareDraw());
    }
}
BENCHMARK(BM_GraphZoomStep)->Unit(benchmark::kMillisecond);

void BM_GraphOneDirtyBand(benchmark::State& state) {
    CGraphWorld world(32);
    if (!world.ready) {
        state.SkipWithError(world.why().c_str());
        return;
    }
    for (auto _ : state) {
        world.main->curve(2)->dirty = true;
        world.main->markSummaryDirty();
        benchmark::DoNotOptimize(world.main->getFilterResponse(2));
        benchmark::DoNotOptimize(world.main->getSummaryResponse(false));
    }
}
BENCHMARK(BM_GraphOneDirtyBand)->Unit(benchmark::kMicrosecond);

} // namespace

} // namespace responsegraphbench
