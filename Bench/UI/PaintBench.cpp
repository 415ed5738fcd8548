// The window's paint, each iteration one "paint" event on a headless surface, blit included:
// - a full repaint (root invalidated) of a 1000 x 600 unit window of about 200 views (colour
//   fills, a third of them at opacity 0.5, multiplier gradient overlays and a spotlight over the
//   whole window) and of the foundation editor (Product/UserInterface/, opened through its
//   definitions with the default palette), at scales 1 and 2 with worker budgets 0, 1, 2 and 4
//   (forced: the workers run whatever the cost);
// - an incremental frame: one dynamic view over the cached background at scale 2, painting the
//   rectangle the surface asks for;
// - the first paint after a scale change of a window whose views draw raw image layers, so the
//   prepare stage makes every scaled copy (new layers each time, so nothing is cached).
// Counters: megapixels per second of window pixels painted (and of layer pixels resampled); for
// the full repaints also the processor time of all threads per paint, workers included.
#include "Core/Base/CError.h"
#include "Core/Objects/CDefinitionCompiler.h"
#include "Core/Objects/CEventRegistry.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CObjectTypeRegistry.h"
#include "Core/Objects/CStdEventBridge.h"
#include "Core/Streams/CResourceMap.h"
#include "Core/Threads/CWorkerThreadPool.h"
#include "Other/CColor.h"
#include "Other/CImageLayer.h"
#include "Other/CPreparedImage.h"
#include "Platform/CHeadlessDisplay.h"
#include "Platform/CMainRunLoop.h"
#include "ProductEditorWorld.h"
#include "UI/Controls/CColorFill.h"
#include "UI/Controls/CSpotlightBase.h"
#include "UI/Editor/UITypes.h"
#include "UI/Views/CView.h"
#include "UI/Views/CViewArea.h"
#include "UI/Views/CWindowRenderer.h"
#include "UI/Views/CWindowSharedData.h"
#include "UIBenchTypes.h"

#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace paintbench {

using namespace kel;

namespace {

using uibench::paintWindow;
using uibench::registerTypes;

// Seconds of processor time of every thread of the process: with the render workers, what the
// paint cost in all, against the time the caller waited.
double processSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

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
        m_rig = std::make_unique<uibench::CBenchTree>(xml);
        tree = m_rig->tree();
        root = m_rig->find<CColorFill>("ui.root");
        window = m_rig->find<CWindowRenderer>("ui.root.window");
        if (!root || !window) return;
        root->fillColor.buildLinearRamp(30, 40, 50);
        for (int i = 0; i < 200; ++i)
            if (auto* fill = dynamic_cast<CColorFill*>(
                    tree->findObject(CString(("ui.root.v" + std::to_string(i)).c_str()))))
                fill->fillColor.buildLinearRamp(next(256), next(256), next(256));
        white.buildLinearRamp(255, 255, 255);
        if (auto* spot = m_rig->find<CSpotlightBase>("ui.root.spot")) spot->color = &white;
        dynamicView = m_rig->find<CView>("ui.root.v100");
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
        m_rig.reset();
        display().setBackingScale(1.0);
    }
    // A paint of a rectangle in points (the whole window by default), as the surface asks.
    void paint(double x = 0, double y = 0, double width = 1000, double height = 600) {
        paintWindow(window, x, y, width, height);
    }

    CMainRunLoop loop;
    CObject* tree = nullptr;
    CColorFill* root = nullptr;
    CWindowRenderer* window = nullptr;
    CView* dynamicView = nullptr;
    CColor white;

private:
    std::unique_ptr<uibench::CBenchTree> m_rig;
};

void BM_FullRepaint(benchmark::State& state) {
    const double scale = double(state.range(0));
    CWindowRenderer::setForcedWorkerBudget(int32_t(state.range(1)));
    CPaintEditor editor(scale);
    if (!editor.window) {
        state.SkipWithError("no window");
        return;
    }
    const double cpu0 = processSeconds();
    for (auto _ : state) {
        editor.root->invalidate();
        editor.root->invalidateChildren();
        editor.paint();
    }
    state.counters["all-threads-ms"] = 1e3 * (processSeconds() - cpu0) / double(state.iterations());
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
    state.counters["Mpx/s"] = benchmark::Counter(r.width * r.height * 1e-6 * double(state.iterations()),
                                                 benchmark::Counter::kIsRate);
    CWindowRenderer::setForcedWorkerBudget(-1);
}
BENCHMARK(BM_IncrementalDynamic)->Unit(benchmark::kMillisecond)->UseRealTime();

// The foundation editor: the product's editor definition with its default palette, its main
// window on a headless surface at a backing scale, painted once.
class CFoundationEditor {
public:
    static constexpr double kWidth = 790, kHeight = 630;

    explicit CFoundationEditor(double scale) {
        uibench::CProductEditorWorld& world = uibench::productEditorWorld();
        if (!world.ready) return;
        loop.bindToCurrentThread();
        tree = world.open();
        if (!tree) return;
        if (!uibench::findMainWindow(tree, root, window)) return;
        window->setBackingFactor(scale);
        display().setBackingScale(scale);
        CError::destroy(root->updateLayout());
        CError::destroy(window->createContentSurface(display(), nullptr, platform::CWindowKind::kMain));
        // The first paint takes the scale up.
        paintWindow(window, 0, 0, kWidth, kHeight);
    }
    ~CFoundationEditor() {
        if (tree) tree->destroy();
        display().setBackingScale(1.0);
    }

    CMainRunLoop loop;
    CObject* tree = nullptr;
    CView* root = nullptr;
    CWindowRenderer* window = nullptr;
};

void BM_FoundationRepaint(benchmark::State& state) {
    const double scale = double(state.range(0));
    CWindowRenderer::setForcedWorkerBudget(int32_t(state.range(1)));
    {
        CFoundationEditor editor(scale);
        const CLayoutRect size = editor.window ? editor.root->area()->clipRect() : CLayoutRect();
        if (!editor.window || std::lround(size.width) != std::lround(CFoundationEditor::kWidth * scale)) {
            state.SkipWithError("the foundation editor did not open at its scale");
        } else {
            const double cpu0 = processSeconds();
            for (auto _ : state) {
                editor.root->invalidate();
                editor.root->invalidateChildren();
                paintWindow(editor.window, 0, 0, CFoundationEditor::kWidth, CFoundationEditor::kHeight);
            }
            state.counters["all-threads-ms"] = 1e3 * (processSeconds() - cpu0) / double(state.iterations());
            state.counters["views"] = editor.window->lastPaintStats().viewCount;
            state.counters["workers"] = editor.window->lastPaintStats().renderWorkers;
            state.counters["Mpx/s"] = benchmark::Counter(
                size.width * size.height * 1e-6 * double(state.iterations()), benchmark::Counter::kIsRate);
        }
    }
    CWindowRenderer::setForcedWorkerBudget(-1);
}
// Worker budget -1: the default one, from the processor count.
BENCHMARK(BM_FoundationRepaint)
    ->ArgsProduct({{1, 2}, {-1, 0, 1, 2, 4}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Draws its raw image layer (made for scale 2, as every stored layer is) at its top-left corner
// through the prepare stage.
class CBenchLayerView : public CView {
public:
    bool prepareDraw() override {
        record = nullptr;
        if (!layer) return false;
        prepareImageLayer(record, layer.get(), &tint(), false, 0, 1.0);
        return record != nullptr;
    }
    void draw(CSectorMap::CTile* tile) override {
        const int32_t* e = drawRects()[1]->effective;
        tile->target->drawPreparedImage(*record, e[0] - tile->windowRect.x, e[1] - tile->windowRect.y,
                                        tile->paintRect);
    }
    static const CColor& tint() {
        static const CColor c = [] {
            CColor color;
            color.buildLinearRamp(230, 190, 120);
            return color;
        }();
        return c;
    }

    std::unique_ptr<CImageLayer> layer;
    CPreparedImage* record = nullptr;
};

void registerLayerView() {
    registerTypes();
    static const CObjectCreatorEntry table[] = {
        {"bench:layer-view", createObjectOf<CBenchLayerView>, CView::registerTypeEvents},
        {"", nullptr, nullptr},
    };
    if (!CObjectTypeRegistry::findCreator(CString("bench:layer-view")))
        CError::destroy(CObjectTypeRegistry::registerCreatorTable(table));
}

// A 1000 x 600 unit window with 60 views of 80 x 80 units, each drawing a 160 x 160 pixel layer
// of its own: soft discs over level ramps in two bytes per pixel, every fourth one in four.
class CLayerEditor {
public:
    static constexpr int kViews = 60;
    static constexpr int kSide = 160;

    CLayerEditor() {
        registerLayerView();
        loop.bindToCurrentThread();
        std::string xml =
            "<editor><ui:ui-event-bridge name=\"ui\"><ui:window-shared-data name=\"window-shared-data\"/>"
            "<ui:dynamic-palette name=\"palette\"/>"
            "<ui:color-fill name=\"root\" is-root-view=\"true\" width=\"1000\" height=\"600\">"
            "<ui:window-renderer name=\"window\"><ui:update-timer name=\"render-timer\"/>"
            "<ui:interval-timer name=\"update-actual-pos-timer\" interval=\"0.3\"/></ui:window-renderer>";
        for (int i = 0; i < kViews; ++i)
            xml += "<bench:layer-view name=\"l" + std::to_string(i) +
                   "\" placement=\"overlay\" alignment-h=\"left\" alignment-v=\"top\" width=\"80\" "
                   "height=\"80\" outer-border=\"L" +
                   std::to_string(10 + 98 * (i % 10)) + " T" + std::to_string(10 + 98 * (i / 10)) + "\"/>";
        xml += "</ui:color-fill></ui:ui-event-bridge></editor>";
        m_rig = std::make_unique<uibench::CBenchTree>(xml);
        tree = m_rig->tree();
        root = m_rig->find<CColorFill>("ui.root");
        window = m_rig->find<CWindowRenderer>("ui.root.window");
        shared = m_rig->find<CWindowSharedData>("ui.window-shared-data");
        if (!root || !window || !shared) {
            window = nullptr;
            return;
        }
        root->fillColor.buildLinearRamp(30, 40, 50);
        for (int i = 0; i < kViews; ++i)
            views.push_back(dynamic_cast<CBenchLayerView*>(
                tree->findObject(CString(("ui.root.l" + std::to_string(i)).c_str()))));
        makePixels();
        renewLayers();
        CError::destroy(root->updateLayout());
        CError::destroy(window->createContentSurface(display(), nullptr, platform::CWindowKind::kMain));
        paintWindow(window, 0, 0, 1000, 600);
    }
    ~CLayerEditor() {
        m_rig.reset();
        display().setBackingScale(1.0);
    }

    // New layers with the same pixels: nothing of them is scaled yet.
    void renewLayers() {
        for (int i = 0; i < kViews; ++i) {
            if (!views[size_t(i)]) continue;
            const int bpp = i % 4 == 3 ? 4 : 2;
            const std::vector<uint8_t>& px = bpp == 4 ? m_pixels4 : m_pixels2;
            auto layer = std::make_unique<CImageLayer>();
            layer->setGeometry(0, 2.0, kSide, kSide, 0, 0, 0, 0, 0, 0, bpp, -1, px.data(), 8 * bpp);
            layer->pixels.allocate(int32_t(px.size()));
            std::copy(px.begin(), px.end(), layer->pixels.data());
            views[size_t(i)]->layer = std::move(layer);
        }
    }
    // The window's backing scale changes, as when it moves to another screen.
    void changeScale(double scale) {
        window->setBackingFactor(scale);
        display().setBackingScale(scale);
        CAttrMap parameters;
        parameters.findOrInsert(CString("mode"))->value.setInt(2);
        CError::destroy(window->runEvent(CString("update-window-scale"), parameters));
    }

    CMainRunLoop loop;
    CObject* tree = nullptr;
    CColorFill* root = nullptr;
    CWindowRenderer* window = nullptr;
    CWindowSharedData* shared = nullptr;
    std::vector<CBenchLayerView*> views;

private:
    void makePixels() {
        m_pixels2.resize(size_t(kSide) * kSide * 2);
        m_pixels4.resize(size_t(kSide) * kSide * 4);
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x) {
                const double d = std::hypot(x + 0.5 - kSide / 2.0, y + 0.5 - kSide / 2.0);
                const int alpha = int(std::lround(std::clamp((kSide * 0.45 - d) * 32.0, 0.0, 255.0)));
                const size_t i = size_t(y) * kSide + x;
                m_pixels2[i * 2] = uint8_t((x + y) * 255 / (2 * kSide - 2));
                m_pixels2[i * 2 + 1] = uint8_t(alpha);
                m_pixels4[i * 4] = uint8_t(x * 255 / (kSide - 1));
                m_pixels4[i * 4 + 1] = uint8_t(y * 255 / (kSide - 1));
                m_pixels4[i * 4 + 2] = uint8_t((x ^ y) & 0xff);
                m_pixels4[i * 4 + 3] = uint8_t(alpha);
            }
    }

    std::unique_ptr<uibench::CBenchTree> m_rig;
    std::vector<uint8_t> m_pixels2, m_pixels4;
};

// The first paint after a scale change (1 -> 1.5 -> 1 ...), with the prepare stage making a copy
// of every layer (60 copies of 160 x 160 pixels at scale 2) with worker budgets 0 and 4.
void BM_FirstPaintAfterScaleChange(benchmark::State& state) {
    CWindowRenderer::setForcedWorkerBudget(int32_t(state.range(0)));
    {
        CLayerEditor editor;
        bool scales = false;
        if (editor.window) {
            // The window really changes its size with the scale.
            editor.changeScale(1.5);
            paintWindow(editor.window, 0, 0, 1000, 600);
            scales = std::lround(editor.root->area()->clipRect().width) == 1500;
            editor.changeScale(1.0);
            paintWindow(editor.window, 0, 0, 1000, 600);
            scales &= std::lround(editor.root->area()->clipRect().width) == 1000;
        }
        if (!scales) {
            state.SkipWithError("the window did not change its scale");
        } else {
            double scale = 1.0;
            int64_t copies = 0, resampled = 0;
            for (auto _ : state) {
                state.PauseTiming();
                scale = scale == 1.0 ? 1.5 : 1.0;
                editor.renewLayers();
                editor.changeScale(scale);
                const int32_t copiesBefore = editor.shared->prepareStats().copiesComputed;
                const int64_t pixelsBefore = editor.shared->prepareStats().pixelsResampled;
                state.ResumeTiming();
                paintWindow(editor.window, 0, 0, 1000, 600);
                state.PauseTiming();
                copies += editor.shared->prepareStats().copiesComputed - copiesBefore;
                resampled += editor.shared->prepareStats().pixelsResampled - pixelsBefore;
                state.ResumeTiming();
            }
            state.counters["copies"] = benchmark::Counter(double(copies), benchmark::Counter::kAvgIterations);
            state.counters["prepare-workers"] = editor.shared->prepareStats().lastWorkers;
            state.counters["resampled Mpx/s"] =
                benchmark::Counter(double(resampled) * 1e-6, benchmark::Counter::kIsRate);
        }
    }
    CWindowRenderer::setForcedWorkerBudget(-1);
}
BENCHMARK(BM_FirstPaintAfterScaleChange)->Arg(0)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

} // namespace paintbench
