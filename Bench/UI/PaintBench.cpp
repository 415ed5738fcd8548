// The window's paint: a full repaint (root invalidated) of a 1000 x 600 unit window of about 200
// views (colour fills, a third of them at opacity 0.5, multiplier gradient overlays and a
// spotlight over the whole window) at scales 1 and 2 with worker budgets 0, 1, 2 and 4 (forced:
// the workers run whatever the cost), and an incremental frame: one dynamic view over the cached
// background at scale 2, painting the rectangle the surface asks for. Each iteration is one "paint" event on
// a headless surface, blit included. Counters: megapixels per second of window pixels painted.
#include "Core/Base/CError.h"
#include "Core/Objects/CDefinitionCompiler.h"
#include "Core/Objects/CEventRegistry.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CObjectTypeRegistry.h"
#include "Core/Objects/CStdEventBridge.h"
#include "Core/Streams/CResourceMap.h"
#include "Core/Threads/CWorkerThreadPool.h"
#include "Other/CColor.h"
#include "Platform/CHeadlessDisplay.h"
#include "Platform/CMainRunLoop.h"
#include "UI/CView.h"
#include "UI/CViewArea.h"
#include "UI/CWindowRenderer.h"
#include "UI/Controls/CColorFill.h"
#include "UI/Controls/CSpotlightBase.h"
#include "UI/UITypes.h"
#include "UIBenchTypes.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

using namespace kel;

namespace {

using uibench::registerTypes;

platform::CHeadlessDisplay& display() {
    static platform::CHeadlessDisplay headless;
    return headless;
}

class CPaintEditor {
public:
    explicit CPaintEditor(double scale) {
        registerTypes();
        loop.bindToCurrentThread();
        uint32_t seed = 987;
        auto next = [&seed](int range) {
            seed = seed * 1664525u + 1013904223u;
            return int((seed >> 8) % uint32_t(range));
        };
        auto box = [&](int w, int h) {
            return "placement=\"overlay\" alignment-h=\"left\" alignment-v=\"top\" width=\"" +
                   std::to_string(w) + "\" height=\"" + std::to_string(h) + "\" outer-border=\"L" +
                   std::to_string(next(1000 - w)) + " T" + std::to_string(next(600 - h)) + "\"";
        };
        std::string xml =
            "<editor><ui:ui-event-bridge name=\"ui\"><ui:window-shared-data name=\"window-shared-data\"/>"
            "<ui:dynamic-palette name=\"palette\"/>"
            "<ui:color-fill name=\"root\" is-root-view=\"true\" width=\"1000\" height=\"600\">"
            "<ui:window-renderer name=\"window\"><ui:update-timer name=\"render-timer\"/>"
            "<ui:interval-timer name=\"update-actual-pos-timer\" interval=\"0.3\"/></ui:window-renderer>";
        for (int i = 0; i < 200; ++i) {
            const int w = 30 + next(170), h = 20 + next(120);
            if (i % 10 == 9)
                xml += "<ui:gradient-base name=\"g" + std::to_string(i) + "\" " + box(w, h) +
                       " mult-top=\"0.6\" mult-center=\"1.4\" mult-bottom=\"0.8\"/>";
            else
                xml += "<ui:color-fill name=\"v" + std::to_string(i) + "\" " + box(w, h) +
                       (i % 3 == 0 ? " opacity=\"0.5\"" : "") + (i == 100 ? " is-dynamic=\"true\"" : "") +
                       "/>";
        }
        xml += "<ui:spotlight-base name=\"spot\" placement=\"overlay\" width=\"1000\" height=\"600\" "
               "brightness=\"0.8\" "
               "center-x=\"50%\" center-y=\"50%\" radius=\"400\" is-decorative=\"true\"/>"
               "</ui:color-fill></ui:ui-event-bridge></editor>";
        CError::destroy(
            CDefinitionCompiler::compileText(xml.data(), xml.size(), CString("bench.xml"), m_bytes));
        m_name = "bench-paint-" + std::to_string(++s_counter) + ".xml";
        CResourceMap::registerResource(CString(m_name.c_str()), m_bytes.data(), int32_t(m_bytes.size()));
        tree = new CObject();
        tree->initAsRoot(poolNew<CEventRegistry>());
        CError::destroy(tree->loadXMLData(CString(m_name.c_str()), true));
        root = dynamic_cast<CColorFill*>(tree->findObject(CString("ui.root")));
        window = dynamic_cast<CWindowRenderer*>(tree->findObject(CString("ui.root.window")));
        if (!root || !window) return;
        root->fillColor.buildLinearRamp(30, 40, 50);
        for (int i = 0; i < 200; ++i)
            if (auto* fill = dynamic_cast<CColorFill*>(
                    tree->findObject(CString(("ui.root.v" + std::to_string(i)).c_str()))))
                fill->fillColor.buildLinearRamp(next(256), next(256), next(256));
        white.buildLinearRamp(255, 255, 255);
        if (auto* spot = dynamic_cast<CSpotlightBase*>(tree->findObject(CString("ui.root.spot"))))
            spot->color = &white;
        dynamicView = dynamic_cast<CView*>(tree->findObject(CString("ui.root.v100")));
        if (scale != 1.0) {
            double* record = root->area()->scaleRecord();
            record[0] = scale, record[1] = 1 / scale, record[2] = scale, record[3] = 1 / scale;
            root->area()->setScaleVariables(scale, scale);
            root->area()->setFixedWidth(1000 * scale);
            root->area()->setFixedHeight(600 * scale);
        }
        window->setBackingFactor(scale);
        display().setBackingScale(scale);
        CError::destroy(root->updateLayout());
        CError::destroy(window->createContentSurface(display(), nullptr, platform::CWindowKind::kMain));
        paint();
    }
    ~CPaintEditor() {
        tree->destroy();
        CResourceMap::unregisterResource(CString(m_name.c_str()));
        display().setBackingScale(1.0);
    }
    // A paint of a rectangle in points (the whole window by default), as the surface asks.
    void paint(double x = 0, double y = 0, double width = 1000, double height = 600) {
        CAttrMap parameters;
        parameters.findOrInsert(CString("x"))->value.setDouble(x);
        parameters.findOrInsert(CString("y"))->value.setDouble(y);
        parameters.findOrInsert(CString("width"))->value.setDouble(width);
        parameters.findOrInsert(CString("height"))->value.setDouble(height);
        CError::destroy(window->runEvent(CString("paint"), parameters));
    }

    CMainRunLoop loop;
    CObject* tree = nullptr;
    CColorFill* root = nullptr;
    CWindowRenderer* window = nullptr;
    CView* dynamicView = nullptr;
    CColor white;

private:
    static inline int s_counter = 0;
    std::vector<uint8_t> m_bytes;
    std::string m_name;
};

void BM_FullRepaint(benchmark::State& state) {
    const double scale = double(state.range(0));
    CWindowRenderer::setForcedWorkerBudget(int32_t(state.range(1)));
    CPaintEditor editor(scale);
    if (!editor.window) {
        state.SkipWithError("no window");
        return;
    }
    for (auto _ : state) {
        editor.root->invalidate();
        editor.root->invalidateChildren();
        editor.paint();
    }
    state.counters["views"] = editor.window->lastPaintStats().viewCount;
    state.counters["workers"] = editor.window->lastPaintStats().renderWorkers;
    state.counters["Mpx/s"] = benchmark::Counter(
        1000.0 * 600.0 * scale * scale * 1e-6 * double(state.iterations()), benchmark::Counter::kIsRate);
    CWindowRenderer::setForcedWorkerBudget(-1);
}
BENCHMARK(BM_FullRepaint)->ArgsProduct({{1, 2}, {0, 1, 2, 4}})->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_IncrementalDynamic(benchmark::State& state) {
    CWindowRenderer::setForcedWorkerBudget(0);
    CPaintEditor editor(2.0);
    if (!editor.window || !editor.dynamicView) {
        state.SkipWithError("no window");
        return;
    }
    // The surface asks for the view's rectangle, in points.
    const CLayoutRect r = editor.dynamicView->area()->clipRect();
    for (auto _ : state) {
        editor.dynamicView->invalidate();
        editor.paint(r.x / 2, r.y / 2, r.width / 2, r.height / 2);
    }
    state.counters["pixels"] = r.width * r.height;
    state.counters["tiles"] = editor.window->lastPaintStats().tilesRendered;
    CWindowRenderer::setForcedWorkerBudget(-1);
}
BENCHMARK(BM_IncrementalDynamic)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
