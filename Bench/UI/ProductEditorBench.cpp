// The product's editor as a user opens and watches it: Product/UserInterface/ with its default
// palette, linked to an instance of the product, its main window on the headless display.
// - First paint: the editor's tree loaded from its definitions and linked to the instance, laid
//   out, its window opened and painted whole once, at scale 1 (the teardown is not timed).
// - Animated frame at scales 1 and 2, worker budget 0: one render tick of the editor's loop on a
//   virtual clock (the instance's visual data polled, the live spectrum and the output meter
//   moving, the current band's curve fading in after the selection moved to it every eighth
//   frame) and the paint of what changed. Before each frame the instance renders the tick's
//   audio, pink-ish noise, on the calling thread (not timed).
// - Memory: the heap the open editor holds (in use after opening and painting, against before),
//   reported as a counter of the first paint.
// The full repaint of the main window at scales 1 and 2 and worker budgets 0 and 4 is
// BM_FoundationRepaint in PaintBench.cpp, on this same editor.
// Targets: the first paint within 100 ms; an animated frame within 4 ms at scale 1 and 10 ms at
// scale 2 (budget 0).
#include "ProductEditorWorld.h"

#include "Audio/Wrapper/CAudioWrapper.h"
#include "Core/Base/CError.h"
#include "Platform/CHeadlessDisplay.h"
#include "Platform/CMainRunLoop.h"
#include "Platform/CRunLoopClock.h"
#include "UI/Binding/CUIParam.h"
#include "UI/Views/CView.h"
#include "UI/Views/CViewArea.h"
#include "UI/Views/CWindowRenderer.h"
#include "UIBenchTypes.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace producteditorbench {

namespace {

using namespace kel;
using uibench::paintWindow;

constexpr double kWidth = 790, kHeight = 630;
constexpr double kTick = 1.0 / 40.0;
constexpr int32_t kRate = 48000;

platform::CHeadlessDisplay& editorDisplay() {
    static platform::CHeadlessDisplay headless;
    return headless;
}

size_t heapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// The product's editor opened on the headless display at a backing scale, painted once.
class COpenEditor {
public:
    COpenEditor(double scale, CRunLoopClock* clock) {
        uibench::CProductEditorWorld& world = uibench::productEditorWorld();
        if (!world.ready) return;
        loop.bindToCurrentThread();
        if (clock) loop.setClock(clock);
        editorDisplay().setBackingScale(scale);
        tree = world.open();
        if (!tree) return;
        if (!uibench::findMainWindow(tree, root, window)) return;
        window->setBackingFactor(scale);
        CError::destroy(root->updateLayout());
        CError::destroy(window->createContentSurface(editorDisplay(), nullptr, platform::CWindowKind::kMain));
        paintWindow(window, 0, 0, kWidth, kHeight);
        ready = window->hasNativeWindow() && root->area() &&
                std::lround(root->area()->clipRect().width) == std::lround(kWidth * scale);
    }
    ~COpenEditor() {
        if (tree) tree->destroy();
        loop.runUntilIdle();
        loop.setClock(nullptr);
        editorDisplay().setBackingScale(1.0);
    }
    COpenEditor(const COpenEditor&) = delete;
    COpenEditor& operator=(const COpenEditor&) = delete;

    CMainRunLoop loop;
    CObject* tree = nullptr;
    CView* root = nullptr;
    CWindowRenderer* window = nullptr;
    bool ready = false;
};

void BM_EditorFirstPaint(benchmark::State& state) {
    CWindowRenderer::setForcedWorkerBudget(0);
    double heapBytes = 0.0;
    int64_t opened = 0;
    for (auto _ : state) {
        const size_t before = heapInUse();
        auto* editor = new COpenEditor(1.0, nullptr);
        state.PauseTiming();
        opened += editor->ready ? 1 : 0;
        heapBytes = double(heapInUse()) - double(before);
        delete editor;
        state.ResumeTiming();
    }
    CWindowRenderer::setForcedWorkerBudget(-1);
    if (opened != state.iterations()) state.SkipWithError("the product editor did not open");
    state.counters["heap-MiB"] = heapBytes / (1024.0 * 1024.0);
}
BENCHMARK(BM_EditorFirstPaint)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EditorAnimatedFrame(benchmark::State& state) {
    const double scale = double(state.range(0));
    CWindowRenderer::setForcedWorkerBudget(0);
    {
        CVirtualClock clock{10.0};
        COpenEditor editor(scale, &clock);
        uibench::CProductEditorWorld& world = uibench::productEditorWorld();
        CAudioWrapper* instance = world.instance();
        auto* selected = editor.tree ? dynamic_cast<CUIParam*>(editor.tree->findObject(
                                           CString("ui.main-window.display-panel.control-surface.group-main."
                                                   "ui-param-sel")))
                                     : nullptr;
        if (!editor.ready || !instance || !selected) {
            state.SkipWithError("the product editor did not open on its instance");
        } else {
            instance->setChannelCounts(2, 2, 0);
            instance->setSampleRate(kRate);
            instance->setSampleFormats(false, false, false, false, false, false);
            instance->refreshInputFormat();
            instance->startProcessing();
            // One tick of audio per frame: pink-ish noise at about -20 dB.
            const int32_t frames = int32_t(kRate * kTick);
            const size_t count = static_cast<size_t>(frames);
            std::vector<float> left(count), right(count), outL(count), outR(count);
            uint32_t seed = 12345;
            double b0 = 0.0, b1 = 0.0;
            int64_t frame = 0, painted = 0, tiles = 0;
            for (auto _ : state) {
                state.PauseTiming();
                for (int32_t i = 0; i < frames; ++i) {
                    seed = seed * 1664525u + 1013904223u;
                    const double w = double(seed >> 8) / double(1u << 24) * 2.0 - 1.0;
                    b0 = 0.99765 * b0 + w * 0.0990460;
                    b1 = 0.96300 * b1 + w * 0.2965164;
                    left[size_t(i)] = right[size_t(i)] = float(0.1 * (b0 + b1 + w * 0.1848));
                }
                const void* in[2] = {left.data(), right.data()};
                void* out[2] = {outL.data(), outR.data()};
                instance->process(in, out, frames);
                instance->runMainThreadTasks();
                if (frame % 8 == 0) {
                    // The selection moves between the first two bands: the new current band fades in.
                    CUIValue v;
                    v.v[0] = double(1 + (frame / 8) % 2);
                    selected->setValue(0, -1, v);
                }
                ++frame;
                state.ResumeTiming();
                editor.loop.runFor(kTick);
                // The paint the display asks for: the window's dirty tiles.
                paintWindow(editor.window, 0, 0, kWidth, kHeight);
                tiles += editor.window->lastPaintStats().tilesRendered;
                painted += editor.window->lastPaintStats().viewCount;
            }
            instance->stopProcessing();
            state.counters["views-per-frame"] = frame ? double(painted) / double(frame) : 0.0;
            state.counters["tiles-per-frame"] = frame ? double(tiles) / double(frame) : 0.0;
        }
    }
    CWindowRenderer::setForcedWorkerBudget(-1);
}
BENCHMARK(BM_EditorAnimatedFrame)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

} // namespace producteditorbench
