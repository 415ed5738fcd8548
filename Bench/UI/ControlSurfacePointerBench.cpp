// Pointer editing of the product's equaliser curve with 32 bands: one mouse move over the surface
// from the event to the readout's published attributes (hover, cursor readout, attribute fan-out),
// and one tick of a drag of all 32 selected bands at "update-fps" 40 (the move, the update timer's
// write of the moved bands to their parameters, and the parameter echoes). Targets: a mouse move
// within 0.5 ms, a drag tick within 2 ms.
#include "Core/Base/CError.h"
#include "Platform/CHeadlessDisplay.h"
#include "Platform/CMainRunLoop.h"
#include "ProductEditorWorld.h"
#include "UI/CGlobalSettings.h"
#include "UI/CUIParam.h"
#include "UI/CView.h"
#include "UI/CViewArea.h"
#include "UI/CWindowRenderer.h"
#include "UI/CWindowSharedData.h"
#include "UI/ControlSurface/CControlSurface.h"
#include "UI/Controls/CGraph.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <string>

namespace {

using namespace kel;

constexpr int32_t kPointerBands = 32;

platform::CHeadlessDisplay& pointerDisplay() {
    static platform::CHeadlessDisplay headless;
    return headless;
}

// The product's editor in a headless window, 32 peaking bands in group 0, the curves computed
// and the bands' hit records laid where the points are.
class CPointerWorld {
public:
    CPointerWorld() {
        uibench::CProductEditorWorld& world = uibench::productEditorWorld();
        if (!world.ready) return;
        loop.bindToCurrentThread();
        tree = world.open();
        if (!tree) return;
        auto* root = dynamic_cast<CView*>(tree->findObject(CString("ui.main-window")));
        auto* window =
            dynamic_cast<CWindowRenderer*>(tree->findObject(CString("ui.main-window.window-renderer")));
        surface = dynamic_cast<CControlSurface*>(
            tree->findObject(CString("ui.main-window.display-panel.control-surface")));
        auto* graph = dynamic_cast<CGraph*>(tree->findObject(CString("ui.main-window.display-panel.graph")));
        shared = dynamic_cast<CWindowSharedData*>(tree->findObject(CString("ui.window-shared-data")));
        if (!root || !window || !surface || !graph || !shared || !surface->layer(0)) return;
        CError::destroy(root->updateLayout());
        CError::destroy(
            window->createContentSurface(pointerDisplay(), nullptr, platform::CWindowKind::kMain));
        CControlSurfaceLayerSlot* slot = surface->layer(0);
        write(slot->param(CControlSurfaceLayerSlot::kCount), 0, kPointerBands);
        for (int32_t b = 0; b < kPointerBands; ++b) {
            write(slot->param(CControlSurfaceLayerSlot::kFilterMode), b, 1);
            write(slot->param(CControlSurfaceLayerSlot::kX), b,
                  30.0 * std::pow(600.0, (b + 0.5) / kPointerBands));
            write(slot->param(CControlSurfaceLayerSlot::kY), b, b % 2 ? -6.0 : 6.0);
            write(slot->param(CControlSurfaceLayerSlot::kBw), b, 1.0);
        }
        loop.runUntilIdle();
        (void)graph->prepareDraw();
        const CLayoutRect area = surface->area()->totalRect();
        surface->plotOrigin[0] = surface->plotOrigin[1] = 0.0;
        surface->plotSize[0] = area.width;
        surface->plotSize[1] = area.height;
        surface->pointHits.clear();
        for (int32_t b = 0; b < slot->pointCount; ++b) {
            const CControlSurfacePoint* p = slot->pointAt(b);
            CPointHit h;
            h.id = CPointId{0, b};
            const double vx = p->x * area.width, vy = (1.0 - p->y) * area.height;
            h.x = vx;
            h.y = vy;
            h.left = vx - 7;
            h.top = vy - 7;
            h.width = h.height = 14;
            surface->pointHits.push_back(h);
        }
        surface->mouseOutside = false;
        if (auto* settings = dynamic_cast<CGlobalSettings*>(tree->findObject(CString("ui.global-settings"))))
            settings->isCurveDragAddsPoints = true;
        ready = slot->pointCount == kPointerBands && window->hasNativeWindow();
    }
    ~CPointerWorld() {
        if (tree) tree->destroy();
    }
    static void write(CUIParam* p, int32_t element, double display) {
        if (!p) return;
        CUIValue v;
        v.v[0] = p->displayToNorm(0, display);
        p->beginEdit();
        p->setNormValue(element, 0, v);
        p->endEdit();
    }
    // One pointer event on the surface at view pixel (x, y), the pointer put there first.
    CError* send(CError* (CControlSurface::*handler)(CAttrMap&), double x, double y, bool left) {
        pointAt(x, y);
        CAttrMap m;
        m.findOrInsertCStr("x")->value.setDouble(x);
        m.findOrInsertCStr("y")->value.setDouble(y);
        m.findOrInsertCStr("button")->value.setInt('L');
        m.findOrInsertCStr("is-button-l")->value.setInt(left ? 1 : 0);
        return (surface->*handler)(m);
    }
    // Puts the window's pointer at view pixel (x, y) of the surface.
    void pointAt(double x, double y) {
        const CLayoutRect area = surface->area()->totalRect();
        const double scale = surface->area()->scaleRecord() ? surface->area()->scaleRecord()[0] : 1.0;
        shared->inputState().x = (area.x + x) / scale;
        shared->inputState().y = (area.y + y) / scale;
    }

    CMainRunLoop loop;
    CObject* tree = nullptr;
    CControlSurface* surface = nullptr;
    CWindowSharedData* shared = nullptr;
    bool ready = false;
};

void BM_PointerMouseMove(benchmark::State& state) {
    CPointerWorld world;
    if (!world.ready) {
        state.SkipWithError("the product editor did not open with its bands");
        return;
    }
    const double width = world.surface->plotSize[0], height = world.surface->plotSize[1];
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
    CPointerWorld world;
    if (!world.ready) {
        state.SkipWithError("the product editor did not open with its bands");
        return;
    }
    CError::destroy(world.surface->setAttr(CString("update-fps"), CString("40"), true));
    CControlSurfaceSelection* sel = world.surface->selection();
    for (int32_t b = 0; b < kPointerBands; ++b) sel->add(CPointId{0, b}, true);
    const CPointHit first = world.surface->pointHits[0];
    double x = first.x, y = first.y;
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
        if (y > first.y + 20.0 || y < first.y - 20.0) step = -step;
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
    state.counters["drag-started"] = world.surface->dragStarted ? 1.0 : 0.0;
    state.counters["selected"] = double(sel->selected().size());
    CError::destroy(world.send(&CControlSurface::onMouseRelease, x, y, false));
}
BENCHMARK(BM_PointerDragTick)->Unit(benchmark::kMicrosecond);

} // namespace
