// One pass of an update-timer group of 8 and of 64 timers (all of one period), called directly as
// the group's "system-timer-tick" handler: the copy of the list, the walk in ascending order and
// each timer's "tick", without listeners (the pass alone) and with one listener per timer (a
// counter object of the same tree, reached at once through the event registry). Reported:
// time per pass and allocations per pass (pool blocks and global operator new); a pass of up to
// 8 timers is meant to allocate nothing.
#include "Core/Base/CError.h"
#include "Core/Base/CMemoryPool.h"
#include "Core/Objects/CEventRegistry.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CObjectTypeRegistry.h"
#include "Core/Objects/CStdEventBridge.h"
#include "Core/Threads/CTimerQueued.h"
#include "Platform/CMainRunLoop.h"
#include "UI/Editor/UITypes.h"
#include "UI/Views/CUpdateTimer.h"
#include "UI/Views/CUpdateTimerGroup.h"
#include "UI/Views/CWindowSharedData.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>

namespace {
std::atomic<uint64_t> g_newCount{0};
} // namespace

// Counting only: every global allocation of this program goes through here. The replacement pair
// is malloc and free on both sides, which the compiler cannot see across the two functions.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
    g_newCount.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
#pragma GCC diagnostic pop

namespace timergroupbench {

using namespace kel;

namespace {

uint64_t g_ticks = 0;

class CTickCounter : public CObject {
public:
    static void registerTypeEvents(CObjectTypeRecord& record) {
        CObject::registerTypeEvents(record);
        record.setEventHandler("on-tick", [](CObject*) -> CError* {
            ++g_ticks;
            return nullptr;
        });
    }
};

void registerTypes() {
    static const bool done = [] {
        CError::destroy(registerUITypes());
        static const CObjectCreatorEntry table[] = {
            {"ui:ui-event-bridge", createObjectOf<CStdEventBridge>, CStdEventBridge::registerTypeEvents},
            {"core:timer", createObjectOf<CTimerQueued>, CTimerQueued::registerTypeEvents},
            {"bench:tick-counter", createObjectOf<CTickCounter>, CTickCounter::registerTypeEvents},
            {"", nullptr, nullptr},
        };
        CError::destroy(CObjectTypeRegistry::registerCreatorTable(table));
        // Trees built while no shared tree exists are read-only; the timers set their rates.
        static CObject shared;
        shared.initAsRoot(nullptr);
        CObject::setSharedRoot(&shared);
        return true;
    }();
    (void)done;
}

void BM_TimerGroupPass(benchmark::State& state) {
    registerTypes();
    CMainRunLoop loop;
    loop.bindToCurrentThread();
    const int timers = int(state.range(0));
    const bool listened = state.range(1) != 0;
    CObject* root = new CObject();
    root->initAsRoot(poolNew<CEventRegistry>());
    CObject* ui = nullptr;
    CObject* shared = nullptr;
    CError::destroy(root->addChild(ui, CString("ui:ui-event-bridge"), CString("ui"), false));
    CError::destroy(
        ui->addChild(shared, CString("ui:window-shared-data"), CString("window-shared-data"), false));
    CObject* counter = nullptr;
    CError::destroy(ui->addChild(counter, CString("bench:tick-counter"), CString("counter"), false));
    for (int i = 0; i < timers; ++i) {
        CAttrMap attributes;
        attributes.findOrInsert(CString("fps"))->value.setInt(40);
        attributes.findOrInsert(CString("order-asc"))->value.setInt(i % 3 == 0 ? 1000 : 0);
        CUpdateTimer* timer = nullptr;
        char name[16];
        std::snprintf(name, sizeof name, "t%d", i);
        CError::destroy(
            ui->createChild(timer, CString("ui:update-timer"), CString(name), false, &attributes));
        if (listened) counter->listenObject(timer->getFullName(), CString("tick"), CString("on-tick"));
    }
    CUpdateTimerGroup* group = static_cast<CWindowSharedData*>(shared)->findTimerGroup(25);
    if (!group || group->timers().count() != timers) {
        state.SkipWithError("group not built");
        root->destroy();
        return;
    }
    group->onSystemTimerTick(); // warm the listener tables
    const uint64_t poolBefore = CMemoryPool::threadAllocCount();
    const uint64_t newBefore = g_newCount.load();
    const uint64_t ticksBefore = g_ticks;
    for (auto _ : state) {
        CError* error = group->onSystemTimerTick();
        benchmark::DoNotOptimize(error);
    }
    const double passes = double(state.iterations());
    state.counters["pool_allocs_per_pass"] = double(CMemoryPool::threadAllocCount() - poolBefore) / passes;
    state.counters["new_per_pass"] = double(g_newCount.load() - newBefore) / passes;
    state.counters["ticks_per_pass"] = double(g_ticks - ticksBefore) / passes;
    root->destroy();
    loop.clear();
}

// Second argument: whether each timer has a listener (1) or the pass runs alone (0).
BENCHMARK(BM_TimerGroupPass)
    ->Args({8, 0})
    ->Args({8, 1})
    ->Args({64, 0})
    ->Args({64, 1})
    ->Unit(benchmark::kMicrosecond);

} // namespace

} // namespace timergroupbench
