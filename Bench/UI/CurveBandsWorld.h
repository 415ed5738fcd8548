// The product's editor in a headless window with 32 peaking bands in group 0 (spread evenly over
// the logarithmic frequency axis, gains alternating +-6 dB, one octave wide), the curves computed
// and the bands' hit records laid where the points are (in window pixels, as the drawing keeps
// them): the world of the benchmarks of pointer work on the equaliser curve. Benchmark code only;
// main thread.
#pragma once

#include "Core/Base/CError.h"
#include "Platform/CHeadlessDisplay.h"
#include "Platform/CMainRunLoop.h"
#include "ProductEditorWorld.h"
#include "UI/Binding/CUIParam.h"
#include "UI/ControlSurface/CControlSurface.h"
#include "UI/ControlSurface/CGraph.h"
#include "UI/Support/ControlSurfaceAccess.h"
#include "UI/Views/CGlobalSettings.h"
#include "UI/Views/CView.h"
#include "UI/Views/CViewArea.h"
#include "UI/Views/CWindowRenderer.h"
#include "UI/Views/CWindowSharedData.h"

#include <cmath>
#include <initializer_list>

namespace uibench {

using kel::test::fixtureGesture;
using kel::test::fixtureHitMap;

inline kel::platform::CHeadlessDisplay& curveBenchDisplay() {
    static kel::platform::CHeadlessDisplay headless;
    return headless;
}

class CCurveBandsWorld {
public:
    static constexpr int32_t kBands = 32;

    CCurveBandsWorld() {
        using namespace kel;
        CProductEditorWorld& world = productEditorWorld();
        if (!world.ready) return;
        loop.bindToCurrentThread();
        tree = world.open();
        if (!tree) return;
        findMainWindow(tree, root, window);
        surface = dynamic_cast<CControlSurface*>(
            tree->findObject(CString("ui.main-window.display-panel.control-surface")));
        graph = dynamic_cast<CGraph*>(tree->findObject(CString("ui.main-window.display-panel.graph")));
        shared = dynamic_cast<CWindowSharedData*>(tree->findObject(CString("ui.window-shared-data")));
        if (!root || !window || !surface || !graph || !shared || !surface->layer(0)) return;
        CError::destroy(root->updateLayout());
        CError::destroy(
            window->createContentSurface(curveBenchDisplay(), nullptr, platform::CWindowKind::kMain));
        CControlSurfaceLayerSlot* slot = surface->layer(0);
        write(slot->param(CControlSurfaceLayerSlot::kCount), 0, kBands);
        for (int32_t b = 0; b < kBands; ++b) {
            write(slot->param(CControlSurfaceLayerSlot::kFilterMode), b, 1);
            write(slot->param(CControlSurfaceLayerSlot::kX), b, 30.0 * std::pow(600.0, (b + 0.5) / kBands));
            write(slot->param(CControlSurfaceLayerSlot::kY), b, b % 2 ? -6.0 : 6.0);
            write(slot->param(CControlSurfaceLayerSlot::kBw), b, 1.0);
        }
        loop.runUntilIdle();
        (void)graph->prepareDraw();
        layHits();
        fixtureGesture(surface).mouseOutside = false;
        if (auto* settings = dynamic_cast<CGlobalSettings*>(tree->findObject(CString("ui.global-settings"))))
            settings->isCurveDragAddsPoints = true;
        ready = slot->pointCount == kBands && window->hasNativeWindow();
    }
    ~CCurveBandsWorld() {
        if (tree) tree->destroy();
    }
    CCurveBandsWorld(const CCurveBandsWorld&) = delete;
    CCurveBandsWorld& operator=(const CCurveBandsWorld&) = delete;

    // The plot over the whole surface and a 14-pixel hit square on every band's point.
    void layHits() {
        using namespace kel;
        const CLayoutRect area = surface->area()->totalRect();
        fixtureHitMap(surface).plotOrigin[0] = fixtureHitMap(surface).plotOrigin[1] = 0.0;
        fixtureHitMap(surface).plotSize[0] = area.width;
        fixtureHitMap(surface).plotSize[1] = area.height;
        fixtureHitMap(surface).pointHits.clear();
        CControlSurfaceLayerSlot* slot = surface->layer(0);
        for (int32_t b = 0; b < slot->pointCount; ++b) {
            const CControlSurfacePoint* p = slot->pointAt(b);
            CPointHit h;
            h.id = CPointId{0, b};
            const double vx = p->x * area.width, vy = (1.0 - p->y) * area.height;
            h.x = area.x + vx;
            h.y = area.y + vy;
            h.left = h.x - 7;
            h.top = h.y - 7;
            h.width = h.height = 14;
            fixtureHitMap(surface).pointHits.push_back(h);
        }
    }
    // Writes one element of a band parameter in display units, as one edit.
    static void write(kel::CUIParam* p, int32_t element, double display) {
        if (!p) return;
        kel::CUIValue v;
        v.v[0] = p->displayToNorm(0, display);
        p->beginEdit();
        p->setNormValue(element, 0, v);
        p->endEdit();
    }
    // Where band b's point is, in the surface's own pixels.
    double pointX(int32_t b) const {
        return surface->hitMap().pointHits[size_t(b)].x - surface->area()->totalRect().x;
    }
    double pointY(int32_t b) const {
        return surface->hitMap().pointHits[size_t(b)].y - surface->area()->totalRect().y;
    }
    // Puts the window's pointer at view pixel (x, y) of the surface.
    void pointAt(double x, double y) {
        const kel::CLayoutRect area = surface->area()->totalRect();
        const double scale = surface->area()->scaleRecord() ? surface->area()->scaleRecord()[0] : 1.0;
        shared->inputState().x = (area.x + x) / scale;
        shared->inputState().y = (area.y + y) / scale;
    }
    // One pointer event on the surface at view pixel (x, y), the pointer put there first; the
    // button's flag set while it is held, and each flag of flags ("is-alt", ...) set.
    kel::CError* send(kel::CError* (kel::CControlSurface::*handler)(kel::CAttrMap&), double x, double y,
                      bool held, char button = 'L', std::initializer_list<const char*> flags = {}) {
        pointAt(x, y);
        kel::CAttrMap m;
        m.findOrInsertCStr("x")->value.setDouble(x);
        m.findOrInsertCStr("y")->value.setDouble(y);
        m.findOrInsertCStr("button")->value.setInt(button);
        m.findOrInsertCStr(button == 'R' ? "is-button-r" : "is-button-l")->value.setInt(held ? 1 : 0);
        for (const char* flag : flags) m.findOrInsertCStr(flag)->value.setInt(1);
        return (surface->*handler)(m);
    }

    kel::CMainRunLoop loop;
    kel::CObject* tree = nullptr;
    kel::CView* root = nullptr;
    kel::CWindowRenderer* window = nullptr;
    kel::CControlSurface* surface = nullptr;
    kel::CGraph* graph = nullptr;
    kel::CWindowSharedData* shared = nullptr;
    bool ready = false;
};

} // namespace uibench
