// Framed controls in a 790 x 630 unit window on a headless surface: 40 buttons of the product's
// button set and 10 textured panels of its general frame set (layers stored at scale 2, two bytes
// per pixel). Timed: the prepare stage of every control, a full repaint at
// scales 1 and 2 with worker budgets 0 and 4, and the first paint at scale 1.5, where the prepare
// stage makes a copy of every layer.
#include "Core/Base/CError.h"
#include "Core/Objects/CDefinitionCompiler.h"
#include "Core/Objects/CEventRegistry.h"
#include "Core/Objects/CObject.h"
#include "Core/Streams/CResourceMap.h"
#include "Other/CImageSet.h"
#include "Other/ResourceTypes.h"
#include "Platform/CHeadlessDisplay.h"
#include "Platform/CMainRunLoop.h"
#include "UI/Controls/CButton.h"
#include "UI/Controls/CColorFill.h"
#include "UI/Views/CSectorMap.h"
#include "UI/Views/CViewArea.h"
#include "UI/Views/CWindowRenderer.h"
#include "UI/Views/CWindowSharedData.h"
#include "UIBenchTypes.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace controlsbench {

using namespace kel;

namespace {

platform::CHeadlessDisplay& controlsDisplay() {
    static platform::CHeadlessDisplay headless;
    return headless;
}

// The product's sets as the build draws them: panels of the general frame set, buttons of the
// button set (two-byte layers stored at scale 2).
std::string productSet(const char* name) {
    return std::string(HALMIRA_GFX_DIR) + "/Imagesets/" + name + ".is";
}

void paintControls(CWindowRenderer* window) {
    CAttrMap parameters;
    parameters.findOrInsert(CString("x"))->value.setDouble(0);
    parameters.findOrInsert(CString("y"))->value.setDouble(0);
    parameters.findOrInsert(CString("width"))->value.setDouble(790);
    parameters.findOrInsert(CString("height"))->value.setDouble(630);
    CError::destroy(window->runEvent(CString("paint"), parameters));
}

class CControlsEditor {
public:
    static constexpr int kButtons = 40, kPanels = 10;

    // Opens the window at a backing scale; with firstPaint, paints it once.
    CControlsEditor(double scale, bool firstPaint) {
        uibench::registerTypes();
        if (!CObjectTypeRegistry::findCreator(CString("imageset")))
            CError::destroy(CObjectTypeRegistry::registerCreatorTable(resourceCreatorTable()));
        loop.bindToCurrentThread();
        std::string xml =
            "<editor><ui:ui-event-bridge name=\"ui\"><ui:window-shared-data name=\"window-shared-data\"/>"
            "<ui:dynamic-palette name=\"palette\"/>"
            "<ui:color-fill name=\"root\" is-root-view=\"true\" width=\"790\" height=\"630\">"
            "<ui:window-renderer name=\"window\"><ui:update-timer name=\"render-timer\"/>"
            "<ui:interval-timer name=\"update-actual-pos-timer\" interval=\"0.3\"/></ui:window-renderer>"
            "<imageset name=\"panels\" file=\"" +
            productSet("framex1") + "\"/><imageset name=\"buttons\" file=\"" + productSet("button") + "\"/>";
        auto box = [](int x, int y, int w, int h, const char* set) {
            return "placement=\"overlay\" alignment-h=\"left\" alignment-v=\"top\" width=\"" +
                   std::to_string(w) + "\" height=\"" + std::to_string(h) + "\" outer-border=\"L" +
                   std::to_string(x) + " T" + std::to_string(y) + "\" image-set=\"^." + set + "\"";
        };
        for (int i = 0; i < kPanels; ++i)
            xml += "<ui:frame-base name=\"p" + std::to_string(i) + "\" " +
                   box(10 + 155 * (i % 5), 10 + 160 * (i / 5), 145, 150, "panels") +
                   " has-borders=\"true\" is-textured-background=\"true\"/>";
        for (int i = 0; i < kButtons; ++i)
            xml += "<ui:button-base name=\"b" + std::to_string(i) + "\" " +
                   box(10 + 97 * (i % 8), 340 + 56 * (i / 8), 90, 48, "buttons") +
                   " has-borders=\"true\" has-center=\"true\"/>";
        xml += "</ui:color-fill></ui:ui-event-bridge></editor>";
        m_rig = std::make_unique<uibench::CBenchTree>(xml);
        tree = m_rig->tree();
        root = m_rig->find<CColorFill>("ui.root");
        window = m_rig->find<CWindowRenderer>("ui.root.window");
        if (!root || !window) {
            window = nullptr;
            return;
        }
        for (int i = 0; i < kPanels; ++i)
            controls.push_back(
                dynamic_cast<CView*>(tree->findObject(CString(("ui.root.p" + std::to_string(i)).c_str()))));
        for (int i = 0; i < kButtons; ++i)
            controls.push_back(
                dynamic_cast<CView*>(tree->findObject(CString(("ui.root.b" + std::to_string(i)).c_str()))));
        root->fillColor.buildLinearRamp(30, 40, 50);
        window->setBackingFactor(scale);
        controlsDisplay().setBackingScale(scale);
        CError::destroy(root->updateLayout());
        CError::destroy(
            window->createContentSurface(controlsDisplay(), nullptr, platform::CWindowKind::kMain));
        if (firstPaint) paintControls(window);
    }
    ~CControlsEditor() {
        m_rig.reset();
        controlsDisplay().setBackingScale(1.0);
    }
    bool complete() const {
        if (!window) return false;
        for (CView* v : controls)
            if (!v) return false;
        return true;
    }

    CMainRunLoop loop;
    CObject* tree = nullptr;
    CColorFill* root = nullptr;
    CWindowRenderer* window = nullptr;
    std::vector<CView*> controls;

private:
    std::unique_ptr<uibench::CBenchTree> m_rig;
};

// The prepare stage of the 50 controls (piece layout after a size change included every time),
// the prepared records going back to the pool after each round as after a paint.
void BM_ControlsPrepare(benchmark::State& state) {
    CControlsEditor editor(double(state.range(0)), true);
    if (!editor.complete()) {
        state.SkipWithError("the controls window did not open");
        return;
    }
    for (auto _ : state) {
        for (CView* v : editor.controls) benchmark::DoNotOptimize(v->prepareForPaint());
        editor.root->sectorMap()->recyclePreparedImages();
    }
}
BENCHMARK(BM_ControlsPrepare)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

void BM_ControlsRepaint(benchmark::State& state) {
    CWindowRenderer::setForcedWorkerBudget(int32_t(state.range(1)));
    {
        CControlsEditor editor(double(state.range(0)), true);
        if (!editor.complete()) {
            state.SkipWithError("the controls window did not open");
        } else {
            for (auto _ : state) {
                editor.root->invalidate();
                editor.root->invalidateChildren();
                paintControls(editor.window);
            }
            state.counters["views"] = editor.window->lastPaintStats().viewCount;
            state.counters["workers"] = editor.window->lastPaintStats().renderWorkers;
        }
    }
    CWindowRenderer::setForcedWorkerBudget(-1);
}
BENCHMARK(BM_ControlsRepaint)->ArgsProduct({{1, 2}, {0, 4}})->Unit(benchmark::kMillisecond)->UseRealTime();

// The first paint of a window opened at scale 1.5: the set is loaded anew with each window, so
// every layer's copy for 1.5 is made by this paint.
void BM_ControlsFirstPaintAt15(benchmark::State& state) {
    CWindowRenderer::setForcedWorkerBudget(int32_t(state.range(0)));
    int64_t copies = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto editor = std::make_unique<CControlsEditor>(1.5, false);
        if (!editor->complete()) {
            state.SkipWithError("the controls window did not open");
            break;
        }
        auto* shared =
            dynamic_cast<CWindowSharedData*>(editor->tree->findObject(CString("ui.window-shared-data")));
        const int32_t before = shared ? shared->prepareStats().copiesComputed : 0;
        state.ResumeTiming();
        paintControls(editor->window);
        state.PauseTiming();
        if (shared) copies += shared->prepareStats().copiesComputed - before;
        editor.reset();
        state.ResumeTiming();
    }
    state.counters["copies"] = benchmark::Counter(double(copies), benchmark::Counter::kAvgIterations);
    CWindowRenderer::setForcedWorkerBudget(-1);
}
BENCHMARK(BM_ControlsFirstPaintAt15)->Arg(0)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

} // namespace controlsbench
