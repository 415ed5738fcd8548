// Pointer editing of the product's equaliser curve with 32 bands: one mouse move over the surface
// from the event to the readout's published attributes (hover, cursor readout, attribute fan-out),
// and one tick of a drag of all 32 selected bands at "update-fps" 40 (the move, the update timer's
// write of the moved bands to their parameters, and the parameter echoes); and one zoom step: the
// release of an Alt-drawn rectangle zooming the frequency and level axes, the layout that follows
// and the response curves recomputed over the zoomed part of the frequency axis (the range the
// scroll views hand the graph; the rectangle and the zoom reset between steps are not timed). Targets: a
// mouse move within 0.5 ms, a drag tick within 2 ms, a zoom step within 12 ms.
#include "CurveBandsWorld.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <string>

namespace controlsurfacepointerbench {

namespace {

using namespace kel;

void BM_PointerMouseMove(benchmark::State& state) {
    uibench::CCurveBandsWorld world;
    if (!world.ready) {
        state.SkipWithError("the product editor did not open with its bands");
        return;
    }
    const double width = world.surface->hitMap().plotSize[0], height = world.surface->hitMap().plotSize[1];
    double x = 3.0;
    for (auto _ : state) {
        const double y = height * (0.5 + 0.1 * std::sin(x / 37.0));
        CError* error = world.send(&CControlSurface::onMouseMove, x, y, false);
        // The readout the move asked for, as the posted call runs it.
        if (!error) error = world.surface->onUpdateExportedReadouts();
        if (error) {
            CError::destroy(error);
            state.SkipWithError("the mouse move failed");
            break;
        }
        x = x + 3.0 > width - 3.0 ? 3.0 : x + 3.0;
    }
}
BENCHMARK(BM_PointerMouseMove)->Unit(benchmark::kMicrosecond);

void BM_PointerDragTick(benchmark::State& state) {
    uibench::CCurveBandsWorld world;
    if (!world.ready) {
        state.SkipWithError("the product editor did not open with its bands");
        return;
    }
    CError::destroy(world.surface->setAttr(CString("update-fps"), CString("40"), true));
    CControlSurfaceSelection* sel = world.surface->selection();
    for (int32_t b = 0; b < uibench::CCurveBandsWorld::kBands; ++b) sel->add(CPointId{0, b}, true);
    const double x = world.pointX(0), y0 = world.pointY(0);
    double y = y0;
    if (CError* error = world.send(&CControlSurface::onMousePress, x, y, true)) {
        CError::destroy(error);
        state.SkipWithError("the press failed");
        return;
    }
    CObject* timer = world.surface->updateTimer();
    if (!timer) {
        state.SkipWithError("no update timer at 40 frames per second");
        return;
    }
    double step = 2.0;
    for (auto _ : state) {
        // Up and down by a few pixels: the bands stay inside the plot.
        y += step;
        if (y > y0 + 20.0 || y < y0 - 20.0) step = -step;
        CError* error = world.send(&CControlSurface::onMouseMove, x, y, true);
        if (!error) error = timer->sendEventNoArgs(CString("tick"), false);
        world.loop.runUntilIdle();
        if (error) {
            CError::destroy(error);
            state.SkipWithError("the drag tick failed");
            break;
        }
    }
    // The drag took hold of the bands (a drag that never started would time nothing).
    state.counters["drag-started"] = world.surface->gesture().dragStarted ? 1.0 : 0.0;
    state.counters["selected"] = double(sel->selected().size());
    CError::destroy(world.send(&CControlSurface::onMouseRelease, x, y, false));
}
BENCHMARK(BM_PointerDragTick)->Unit(benchmark::kMicrosecond);

void BM_PointerZoomStep(benchmark::State& state) {
    uibench::CCurveBandsWorld world;
    if (!world.ready) {
        state.SkipWithError("the product editor did not open with its bands");
        return;
    }
    // The views the zoom writes its ratios and offsets to: the surface's grandparent and the
    // spectrum container, as the product's display names them.
    CView* baseX =
        dynamic_cast<CView*>(world.surface->parent() ? world.surface->parent()->parent() : nullptr);
    CObject* baseY = world.tree->findObject(CString("ui.main-window.display-panel.spectrum-container"));
    CObject* frequencies = world.tree->findObject(CString("ui.min-max-freq"));
    if (!baseX || !baseY || !frequencies) {
        state.SkipWithError("no views to zoom");
        return;
    }
    CError::destroy(world.surface->setAttr(CString("scroller-base-view-x"), baseX->getFullName(), true));
    CError::destroy(world.surface->setAttr(CString("scroller-base-view-y-alt"), baseY->getFullName(), true));
    // From above the bands, between the first two, to the middle of the plot: a quarter of the
    // frequency axis and half of the level axis.
    const double width = world.surface->hitMap().plotSize[0], height = world.surface->hitMap().plotSize[1];
    const double x0 = (world.pointX(0) + world.pointX(1)) / 2.0, y0 = 4.0;
    const double x1 = x0 + width / 4.0, y1 = height / 2.0;
    int64_t zoomed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The pointer comes to the corner first: far from the curve, no add-band marker is left
        // from the last release in the middle of the plot.
        CError* error = world.send(&CControlSurface::onMouseMove, x0, y0, false, 'L', {"is-alt"});
        if (!error) error = world.send(&CControlSurface::onMousePress, x0, y0, true, 'L', {"is-alt"});
        if (!error) error = world.send(&CControlSurface::onMouseMove, x1, y1, true, 'L', {"is-alt"});
        world.loop.runUntilIdle();
        state.ResumeTiming();
        if (!error) error = world.send(&CControlSurface::onMouseRelease, x1, y1, false, 'L', {"is-alt"});
        if (!error) error = world.root->updateLayout();
        // The graph shows the zoomed part of the frequency axis: every response recomputed there.
        const double offset = baseX->getAttrDouble("offset-x"), ratio = baseX->getAttrDouble("ratio-x");
        if (!error) error = frequencies->setAttrDouble(CString("min"), 20.0 * std::pow(1000.0, offset), true);
        if (!error)
            error = frequencies->setAttrDouble(CString("max"), 20.0 * std::pow(1000.0, offset + ratio), true);
        if (!error) (void)world.graph->prepareDraw();
        state.PauseTiming();
        zoomed += ratio < 0.5 ? 1 : 0;
        if (!error) error = world.surface->resetZoom();
        if (!error) error = frequencies->setAttrDouble(CString("min"), 20.0, true);
        if (!error) error = frequencies->setAttrDouble(CString("max"), 20000.0, true);
        if (!error) error = world.root->updateLayout();
        if (!error) (void)world.graph->prepareDraw();
        world.loop.runUntilIdle();
        state.ResumeTiming();
        if (error) {
            CError::destroy(error);
            state.SkipWithError("the zoom step failed");
            break;
        }
    }
    // Each step zoomed in (a step that never zoomed would time nothing).
    state.counters["zoomed-share"] = state.iterations() ? double(zoomed) / double(state.iterations()) : 0.0;
}
BENCHMARK(BM_PointerZoomStep)->Unit(benchmark::kMillisecond);

} // namespace

} // namespace controlsurfacepointerbench
