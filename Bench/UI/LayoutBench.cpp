// The layout engine on synthetic windows: layout from scratch of trees of 1,000 and 5,000 areas
// (edge, inline and nested children, about 8 levels), a change of the window scale, one width
// change in a row of inline siblings, and width-morph steps. Beside the times: solver evaluations,
// queue operations, dependents passed by (operands unchanged since they ran) and the size of the
// constant table per iteration.
#include "UI/Views/CViewArea.h"

#include <benchmark/benchmark.h>

#include <deque>
#include <memory>
#include <vector>

namespace layoutbench {

using namespace kel;

namespace {

// A window of areas owned in creation order (destroyed in reverse, children first).
class CWindow {
public:
    explicit CWindow(double width, double height) {
        m_handlers.push_back(std::make_unique<CViewAreaUpdateHandler>());
        root = add(nullptr, CViewArea::kPlacementNone);
        root->setFixedWidth(width);
        root->setFixedHeight(height);
    }
    ~CWindow() {
        while (!m_areas.empty()) m_areas.pop_back();
    }
    CViewArea* add(CViewArea* parent, int32_t placement) {
        m_areas.push_back(std::make_unique<CViewArea>(m_handlers[0].get(), parent, false));
        CViewArea* a = m_areas.back().get();
        if (parent) a->setPlacement(placement);
        return a;
    }
    size_t count() const { return m_areas.size(); }

    CViewArea* root = nullptr;
    std::vector<CViewArea*> containers; // areas with children, breadth first

private:
    std::vector<std::unique_ptr<CViewAreaUpdateHandler>> m_handlers;
    std::vector<std::unique_ptr<CViewArea>> m_areas;
};

// Breadth first, three children per container down to 8 levels, until n areas exist: a top bar
// (full width, fixed height), a left panel (fixed width, full height) and a full container with
// borders; every fourth container holds rows of inline children instead.
std::unique_ptr<CWindow> buildWindow(size_t n) {
    auto w = std::make_unique<CWindow>(1600, 1000);
    struct Item {
        CViewArea* area;
        int depth;
    };
    std::deque<Item> open{{w->root, 0}};
    size_t made = 0;
    while (!open.empty() && w->count() < n) {
        const Item item = open.front();
        open.pop_front();
        if (item.depth >= 8) continue;
        w->containers.push_back(item.area);
        if (++made % 4 == 0) {
            for (int i = 0; i < 3 && w->count() < n; ++i) {
                CViewArea* c = w->add(item.area, CViewArea::kInline);
                c->setFixedWidth(20 + i * 5);
                c->setFixedHeight(12);
                c->setOuterBorderLeft(2);
                c->setNewInlineRow(i == 2);
                open.push_back({c, item.depth + 1});
            }
            continue;
        }
        CViewArea* top = w->add(item.area, CViewArea::kTop);
        top->setWidthPercent(1);
        top->setFixedHeight(16);
        open.push_back({top, item.depth + 1});
        if (w->count() >= n) break;
        CViewArea* left = w->add(item.area, CViewArea::kLeft);
        left->setWidthPercent(0.25);
        left->setHeightFullSimple();
        open.push_back({left, item.depth + 1});
        if (w->count() >= n) break;
        CViewArea* full = w->add(item.area, CViewArea::kFull);
        full->setWidthFullSimple();
        full->setHeightFullSimple();
        full->setInnerBorderLeft(2);
        full->setInnerBorderTop(2);
        full->setOuterBorderRight(1);
        open.push_back({full, item.depth + 1});
    }
    return w;
}

void layout(CViewArea* root) {
    CError* error = root->update();
    if (error) {
        CError::destroy(error);
        std::abort();
    }
}

struct CCounts {
    uint64_t evaluations, queueOperations, refusals, passedBy;
};
CCounts counts(CViewArea* root) {
    const CPlacementSolver::CStats& s = root->solver().stats();
    return {s.evaluations, s.queueOperations, s.refusals, s.passedBy};
}
void report(benchmark::State& state, CViewArea* root, const CCounts& before) {
    const CCounts after = counts(root);
    const double iterations = double(state.iterations());
    state.counters["evaluations"] = double(after.evaluations - before.evaluations) / iterations;
    state.counters["queue_ops"] = double(after.queueOperations - before.queueOperations) / iterations;
    state.counters["constants"] = root->solver().constantCount();
    state.counters["refusals"] = double(after.refusals - before.refusals);
    // Dependents reached again with unchanged operands, which propagation passes by.
    state.counters["passed_by"] = double(after.passedBy - before.passedBy) / iterations;
}

void BM_LayoutFromScratch(benchmark::State& state) {
    uint64_t evaluations = 0, queueOps = 0;
    int32_t constants = 0;
    size_t areas = 0;
    for (auto _ : state) {
        auto w = buildWindow(size_t(state.range(0)));
        layout(w->root);
        evaluations += w->root->solver().stats().evaluations;
        queueOps += w->root->solver().stats().queueOperations;
        constants = w->root->solver().constantCount();
        areas = w->count();
        state.PauseTiming();
        w.reset();
        state.ResumeTiming();
    }
    state.counters["areas"] = double(areas);
    state.counters["evaluations"] = double(evaluations) / double(state.iterations());
    state.counters["queue_ops"] = double(queueOps) / double(state.iterations());
    state.counters["constants"] = constants;
}
BENCHMARK(BM_LayoutFromScratch)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);

// 1.0 -> 1.5 -> 2.0 -> back to 1.0: three scale changes, each followed by the layout pass.
void BM_ScaleChange(benchmark::State& state) {
    auto w = buildWindow(size_t(state.range(0)));
    layout(w->root);
    const CCounts before = counts(w->root);
    for (auto _ : state) {
        for (double scale : {1.5, 2.0, 1.0}) {
            w->root->setScaleVariables(scale, 1.0);
            layout(w->root);
        }
    }
    report(state, w->root, before);
    state.counters["per_change"] =
        benchmark::Counter(3, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ScaleChange)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);

// One width change of the first of n inline siblings (fixed widths, or percent widths).
void BM_InlineRowWidthChange(benchmark::State& state) {
    const int n = int(state.range(0));
    const bool percent = state.range(1) != 0;
    CWindow w(4000, 400);
    CViewArea* row = w.add(w.root, CViewArea::kFull);
    row->setWidthFullSimple();
    row->setHeightFullSimple();
    std::vector<CViewArea*> siblings;
    for (int i = 0; i < n; ++i) {
        CViewArea* c = w.add(row, CViewArea::kInline);
        if (percent)
            c->setWidthPercent(0.004);
        else
            c->setFixedWidth(20);
        c->setFixedHeight(10);
        siblings.push_back(c);
    }
    layout(w.root);
    const CCounts before = counts(w.root);
    bool flip = false;
    for (auto _ : state) {
        flip = !flip;
        if (percent)
            siblings[0]->setWidthPercent(flip ? 0.005 : 0.004);
        else
            siblings[0]->setFixedWidth(flip ? 25 : 20);
        layout(w.root);
    }
    report(state, w.root, before);
}
BENCHMARK(BM_InlineRowWidthChange)
    ->ArgsProduct({{10, 50, 150}, {0, 1}})
    ->ArgNames({"siblings", "percent"})
    ->Unit(benchmark::kMicrosecond);

// Width-morph steps on the 1,000-area tree: a small view deep in the tree (arg 0) or the top
// panel of the window, which moves everything beside it (arg 1); 1,000 steps per iteration.
void BM_WidthMorph(benchmark::State& state) {
    auto w = buildWindow(1000);
    layout(w->root);
    CViewArea* target = state.range(0) == 0 ? w->containers[w->containers.size() / 2] : w->containers[1];
    const CCounts before = counts(w->root);
    for (auto _ : state) {
        for (int step = 0; step < 1000; ++step) {
            target->setFixedWidth(100 + (step % 200));
            layout(w->root);
        }
    }
    report(state, w->root, before);
    state.counters["per_step"] =
        benchmark::Counter(1000, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_WidthMorph)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

} // namespace layoutbench
