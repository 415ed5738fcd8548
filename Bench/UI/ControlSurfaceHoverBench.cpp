// The hover update of the product's equaliser curve on every mouse move, with 32 bands drawn and
// the add-band marker's search of the summed response curve near the pointer (the pointer moves
// along a path over the plot, mostly between the bands, so the marker search runs on most moves).
// Target: one hover update within 50 us.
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

constexpr int32_t kHoverBands = 32;

platform::CHeadlessDisplay& hoverDisplay() {
    static platform::CHeadlessDisplay headless;
    return headless;
}

// The product's editor in a headless window, 32 peaking bands in group 0, the curves computed
// and the bands' hit records laid where the points are.
class CHoverWorld {
public:
    CHoverWorld() {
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
        CError::destroy(window->createContentSurface(hoverDisplay(), nullptr, platform::CWindowKind::kMain));
        CControlSurfaceLayerSlot* slot = surface->layer(0);
        write(slot->param(CControlSurfaceLayerSlot::kCount), 0, kHoverBands);
        for (int32_t b = 0; b < kHoverBands; ++b) {
            write(slot->param(CControlSurfaceLayerSlot::kFilterMode), b, 1);
            write(slot->param(CControlSurfaceLayerSlot::kX), b,
                  30.0 * std::pow(600.0, (b + 0.5) / kHoverBands));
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
            h.x = area.x + vx;
            h.y = area.y + vy;
            h.left = vx - 7;
            h.top = vy - 7;
            h.width = h.height = 14;
            surface->pointHits.push_back(h);
        }
        surface->mouseOutside = false;
        if (auto* settings = dynamic_cast<CGlobalSettings*>(tree->findObject(CString("ui.global-settings"))))
            settings->isCurveDragAddsPoints = true;
        ready = slot->pointCount == kHoverBands && window->hasNativeWindow();
    }
    ~CHoverWorld() {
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

void BM_CurveHoverUpdate(benchmark::State& state) {
    CHoverWorld world;
    if (!world.ready) {
        state.SkipWithError("the product editor did not open with its bands");
        return;
    }
    const double width = world.surface->plotSize[0], height = world.surface->plotSize[1];
    double x = 3.0;
    int64_t moves = 0, markers = 0, hovered = 0;
    for (auto _ : state) {
        // A slow wave around the middle row, where the summed curve runs.
        const double y = height * (0.5 + 0.1 * std::sin(x / 37.0));
        world.pointAt(x, y);
        if (CError* error = world.surface->updateHover(true, x, y)) {
            CError::destroy(error);
            state.SkipWithError("the hover update failed");
            break;
        }
        ++moves;
        markers += world.surface->addBandMarker[0] != 0.0 || world.surface->addBandMarker[1] != 0.0;
        hovered += !world.surface->hoveredPoints.empty();
        x = x + 3.0 > width - 3.0 ? 3.0 : x + 3.0;
    }
    state.counters["marker-share"] = moves ? double(markers) / double(moves) : 0.0;
    state.counters["hover-share"] = moves ? double(hovered) / double(moves) : 0.0;
}
BENCHMARK(BM_CurveHoverUpdate)->Unit(benchmark::kMicrosecond);

} // namespace
