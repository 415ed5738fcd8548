// Costs of event delivery: 100,000 bridged calls posted to an editor's bridge and delivered by the
// run loop (from the loop's own thread and from another thread), and direct delivery to a
// listener on the sending thread.
#include "Core/Base/CError.h"
#include "Core/Objects/CEventRegistry.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CObjectTypeRegistry.h"
#include "Core/Objects/CStdEventBridge.h"
#include "Core/Objects/CUIEventBridge.h"
#include "Platform/CMainRunLoop.h"

#include <benchmark/benchmark.h>

#include <thread>

namespace eventbench {

using namespace kel;

namespace {

// Sends a fixed number of events through a small object tree and checks that each one arrived. The
// tree connects a sender to a listener whose handler does nothing but count, so the time measured
// is that of delivery. Each iteration resets the counter, sends or posts, runs the loop if the
// events are bridged, and then compares the counter with the number sent. A mismatch marks the
// benchmark as failed, so lost events cannot pass as speed.
constexpr int32_t kEvents = 100000;
// A plain integer is enough because the handler, the reset and the checks run on the benchmark's
// own thread; the posting thread never touches it.
int64_t g_delivered = 0;

class CBenchListener : public CObject {
public:
    static void registerTypeEvents(CObjectTypeRecord& record) {
        // The base class registers first, so the listener keeps the standard events of CObject and
        // adds its own handler to them.
        CObject::registerTypeEvents(record);
        record.setEventHandler("on-tick", [](CObject*) -> CError* {
            ++g_delivered;
            return nullptr;
        });
    }
};

void registerTypes() {
    // The static initialiser runs once per process, although every tree that is built calls this
    // function.
    static const bool done = [] {
        static const CObjectCreatorEntry types[] = {
            {"evbench:listener", createObjectOf<CBenchListener>, CBenchListener::registerTypeEvents},
            {"evbench:bridge", createObjectOf<CStdEventBridge>, CStdEventBridge::registerTypeEvents},
            {"evbench:object", createObjectOf<CObject>, CObject::registerTypeEvents},
            {"", nullptr, nullptr},
        };
        CError::destroy(CObjectTypeRegistry::registerCreatorTable(types));
        return true;
    }();
    (void)done;
}

// An editor-like tree: root with a registry, the bridge "ui", a listener under it and a sender.
struct Tree {
    // The order matters: types are registered before children are created by tag, and the listener
    // subscribes last, when the sender it names exists.
    Tree() {
        registerTypes();
        loop.bindToCurrentThread();
        root = new CObject();
        root->initAsRoot(poolNew<CEventRegistry>());
        // The new child comes back through the first argument, which is why the next line can
        // already use it as a parent.
        root->addChild(ui, CString("evbench:bridge"), CString("ui"), false);
        ui->addChild(listener, CString("evbench:listener"), CString("listener"), false);
        root->addChild(sender, CString("evbench:object"), CString("sender"), false);
        listener->listenObject(CString("sender"), CString("tick"), CString("on-tick"));
    }
    // Runs before the members are destroyed, so the run loop still exists while the objects go
    // away.
    ~Tree() { root->destroy(); }

    CMainRunLoop loop;
    CObject* root = nullptr;
    CObject* ui = nullptr;
    CObject* listener = nullptr;
    CObject* sender = nullptr;
};

void BM_BridgedEventsPostAndDeliver(benchmark::State& state) {
    Tree tree;
    const CString tick("tick");
    for (auto _ : state) {
        g_delivered = 0;
        for (int32_t i = 0; i < kEvents; ++i) {
            CAttrMap args;
            CError::destroy(tree.sender->sendEvent(tick, args, true));
        }
        // The posts above only queue their calls; this runs the loop until the queue is empty, so
        // the count is final afterwards.
        tree.loop.runUntilIdle();
        if (g_delivered != kEvents) state.SkipWithError("not every event was delivered");
    }
    state.SetItemsProcessed(state.iterations() * kEvents);
}
BENCHMARK(BM_BridgedEventsPostAndDeliver)->Unit(benchmark::kMillisecond);

void BM_BridgedEventsFromAnotherThread(benchmark::State& state) {
    Tree tree;
    // The cast holds because the tag "evbench:bridge" was registered with CStdEventBridge as the
    // class to create.
    auto* bridge = static_cast<CStdEventBridge*>(tree.ui)->bridge();
    CAttrMap args;
    // These three entries address the listener by hand, with its full name, its id and the handler
    // to call. Posting them directly leaves the sender and its subscription lookup out of the
    // measurement.
    args.findOrInsertCStr("listener")->value.setText(tree.listener->getFullName());
    args.findOrInsertCStr("listener-id")->value.setInt(tree.listener->listenerId());
    args.findOrInsertCStr("listener-proc")->value.setText(CString("on-tick"));
    for (auto _ : state) {
        g_delivered = 0;
        std::thread poster([&] {
            // The poster works on its own copy, so the two threads do not share one map.
            CAttrMap own(args);
            for (int32_t i = 0; i < kEvents; ++i) CError::destroy(bridge->postEvent(own));
        });
        tree.loop.runUntil([] { return g_delivered == kEvents; }, 60.0);
        // A thread must be joined before its object is destroyed, and no post from this iteration
        // can then reach the next one, which resets the counter.
        poster.join();
        if (g_delivered != kEvents) state.SkipWithError("not every event was delivered");
    }
    state.SetItemsProcessed(state.iterations() * kEvents);
}
// The work is split between two threads, so elapsed time is measured instead of the CPU time of
// one of them.
BENCHMARK(BM_BridgedEventsFromAnotherThread)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DirectEvents(benchmark::State& state) {
    Tree tree;
    const CString tick("tick");
    for (auto _ : state) {
        g_delivered = 0;
        for (int32_t i = 0; i < kEvents; ++i) {
            CAttrMap args;
            CError::destroy(tree.sender->sendEvent(tick, args, false));
        }
        // No loop has to run first: with false as the last argument above, the handler has been
        // called by the time sendEvent returns.
        if (g_delivered != kEvents) state.SkipWithError("not every event was delivered");
    }
    state.SetItemsProcessed(state.iterations() * kEvents);
}
BENCHMARK(BM_DirectEvents)->Unit(benchmark::kMillisecond);

} // namespace

} // namespace eventbench
