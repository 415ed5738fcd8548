// An input method's commit of 64 KiB into the product editor's edit boxes, as the platform hands it
// over: one key event carrying the whole text, on the headless display, into the box open over a
// field, then the paint the editor makes of it.
// - Bounded: the title bar's preset name (the box keeps its first characters up to the bound).
// - Unbounded: the spectrum level scale's top end (the box keeps every digit).
// Each iteration opens the box with its text selected (not timed), commits (timed, with the
// paint), then closes the box with Escape (not timed). Counters: the characters the box holds
// after the commit; the heap the commit left in use while the box is open; the growth of the
// process's peak resident size over the whole run (the editor's own memory is there before it).
// Targets: within 1 s and 100 MB each.
#include "ProductEditorWorld.h"

#include "Core/Base/CError.h"
#include "Platform/CHeadlessDisplay.h"
#include "Platform/CMainRunLoop.h"
#include "Platform/PlatformInput.h"
#include "UI/Text/CTextView.h"
#include "UI/Views/CView.h"
#include "UI/Views/CWindowRenderer.h"
#include "UIBenchTypes.h"

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/resource.h>

#include <string>

namespace typedcommitbench {

namespace {

using namespace kel;
using uibench::paintWindow;

constexpr double kWidth = 790, kHeight = 630;

platform::CHeadlessDisplay& commitDisplay() {
    static platform::CHeadlessDisplay headless;
    return headless;
}

size_t heapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

double peakResidentMiB() {
    struct rusage usage = {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0; // kilobytes on Linux
}

// 64 KiB of the pattern's characters, as UTF-8.
std::string commitText(const std::string& pattern) {
    std::string out;
    while (out.size() < 65536) out += pattern;
    out.resize(65536);
    return out;
}

void runCommit(benchmark::State& state, const char* field, const std::string& pattern) {
    CMainRunLoop loop;
    loop.bindToCurrentThread();
    uibench::CProductEditorWorld& world = uibench::productEditorWorld();
    CObject* tree = world.ready ? world.open() : nullptr;
    CView* root = nullptr;
    CWindowRenderer* window = nullptr;
    auto* owner = tree ? dynamic_cast<CTextView*>(tree->findObject(CString(field))) : nullptr;
    if (!owner || !uibench::findMainWindow(tree, root, window)) {
        if (tree) tree->destroy();
        state.SkipWithError("the product editor or its field did not open");
        return;
    }
    CError::destroy(root->updateLayout());
    CError::destroy(window->createContentSurface(commitDisplay(), nullptr, platform::CWindowKind::kMain));
    paintWindow(window, 0, 0, kWidth, kHeight);
    platform::CSurface* surface = window->contentSurface();
    CString boxName(field);
    boxName.append(".temp-editbox.readout");

    platform::CKeyInput commit;
    commit.text = commitText(pattern);
    platform::CKeyInput selectAll{'a', "a", platform::kStateControl};
    platform::CKeyInput escape{platform::kKeysymEscape, "\x1b", 0};
    const double peakBefore = peakResidentMiB();
    double heapBytes = 0.0, kept = 0.0;
    bool opened = true;
    for (auto _ : state) {
        state.PauseTiming();
        CError::destroy(owner->beginParagraphEdit(0, false));
        CError::destroy(root->updateLayout());
        loop.runUntilIdle();
        auto* box = dynamic_cast<CTextView*>(tree->findObject(boxName));
        if (!box || !surface) {
            opened = false;
            state.ResumeTiming();
            break;
        }
        commitDisplay().injectKey(*surface, selectAll);
        const size_t before = heapInUse();
        state.ResumeTiming();
        commitDisplay().injectKey(*surface, commit);
        paintWindow(window, 0, 0, kWidth, kHeight);
        state.PauseTiming();
        heapBytes = double(heapInUse()) - double(before);
        kept = double(box->textModel()->paragraphText(0).length());
        commitDisplay().injectKey(*surface, escape);
        loop.runUntilIdle();
        state.ResumeTiming();
    }
    state.counters["kept-chars"] = kept;
    state.counters["heap-MiB"] = heapBytes / (1024.0 * 1024.0);
    state.counters["peak-rss-growth-MiB"] = peakResidentMiB() - peakBefore;
    tree->destroy();
    loop.runUntilIdle();
    if (!opened) state.SkipWithError("the field's edit box did not open");
}

void BM_CommitIntoBoundedBox(benchmark::State& state) {
    runCommit(state, "ui.main-window.title-bar.window-title.instance-name.readout", "Mix Bus ");
}
BENCHMARK(BM_CommitIntoBoundedBox)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CommitIntoUnboundedBox(benchmark::State& state) {
    runCommit(state, "ui.main-window.level-scale.ruler.readout-max.title", "1234567890");
}
BENCHMARK(BM_CommitIntoUnboundedBox)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

} // namespace typedcommitbench
