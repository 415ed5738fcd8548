// Parameter writes noted on the render thread and made on the main thread: the latest value of
// each (parameter, group) pair is written once, nothing noted is lost, a full table refuses new
// pairs only, and noting while the main thread runs the writes ends with the last value written.
#include "ParamTestSupport.h"

#include "Audio/Env/CAudioLogQueue.h"
#include "Audio/Params/CAudioParamRenderWrites.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace audiotest::paramrenderwritestest {

namespace {

// A real parameter "plugin.<name>" of the instance (range 0..100, default 0), and a listener of
// its writes. Its converters live in the test's SharedConverters.
struct CountedParam {
    CountedParam(Instance& inst, const char* name)
        : info(name, CAudioParamStorage::kDataReal, {{0.0}}), listener(trace, name) {
        param = inst.collector->getParam(CString((std::string("plugin.") + name).c_str()));
        param->setInfo(&info.info, nullptr, CAudioParamChangeContext());
        listener.setNotifier(inst.collector, param);
    }
    TestInfo info;
    Trace trace;
    RecordingListener listener;
    CAudioParam* param = nullptr;
};

} // namespace

TEST(ParamRenderWrites, TheLatestValueOfEachPairIsWrittenOnce) {
    SharedConverters converters;
    Instance inst;
    CountedParam a(inst, "a");
    CountedParam b(inst, "b");
    CAudioParamRenderWrites writes;
    EXPECT_TRUE(writes.note(a.param, 0, 1.0));
    EXPECT_TRUE(writes.note(a.param, 2, 5.0));
    EXPECT_TRUE(writes.note(b.param, 0, 7.0));
    EXPECT_TRUE(writes.note(a.param, 0, 3.0)); // replaces 1.0
    EXPECT_EQ(writes.pendingCount(), 3);
    EXPECT_EQ(a.listener.changes.size(), 0u); // nothing written while noting

    EXPECT_EQ(writes.run(), 3);
    EXPECT_EQ(storedValue(a.param, 0, 0), 3.0);
    EXPECT_EQ(storedValue(a.param, 2, 0), 5.0);
    EXPECT_EQ(storedValue(b.param, 0, 0), 7.0);
    ASSERT_EQ(a.listener.changes.size(), 2u);
    EXPECT_EQ(a.listener.changes[0].group, 0);
    EXPECT_EQ(a.listener.changes[1].group, 2);
    // The parameter is the sender.
    EXPECT_EQ(a.listener.senders[0], a.param);
    EXPECT_EQ(writes.pendingCount(), 0);
    EXPECT_EQ(writes.run(), 0);

    // A pair noted again is written again.
    writes.note(a.param, 2, 6.0);
    EXPECT_EQ(writes.run(), 1);
    EXPECT_EQ(storedValue(a.param, 2, 0), 6.0);
}

TEST(ParamRenderWrites, AFullTableRefusesNewPairsOnly) {
    SharedConverters converters;
    Instance inst;
    CountedParam a(inst, "a");
    CAudioParamRenderWrites writes;
    for (int32_t g = 0; g < CAudioParamRenderWrites::kCapacity; ++g) EXPECT_TRUE(writes.note(a.param, g, g));
    CAudioLogQueue::global().drain();
    EXPECT_FALSE(writes.note(a.param, CAudioParamRenderWrites::kCapacity, 1.0));
    EXPECT_EQ(CAudioLogQueue::global().drain(), 1);
    // A pair that has its slot is still taken.
    EXPECT_TRUE(writes.note(a.param, 3, 30.0));
    EXPECT_EQ(writes.run(), CAudioParamRenderWrites::kCapacity);
    EXPECT_EQ(storedValue(a.param, 3, 0), 30.0);
    EXPECT_EQ(storedValue(a.param, 63, 0), 63.0);
}

// One thread notes a rising value in group 0 and a falling one in group 1 while this thread keeps
// running the writes: the values written to group 0 only ever rise, and the last value noted is
// the one that stays in each group.
TEST(ParamRenderWrites, NotingWhileTheWritesRunLosesNothing) {
    SharedConverters converters;
    Instance inst;
    CountedParam a(inst, "a");
    CAudioParamRenderWrites writes;
    constexpr int kLast = 20000;
    std::atomic<bool> done{false};
    std::thread renderThread([&] {
        for (int v = 1; v <= kLast; ++v) {
            writes.note(a.param, 0, v / 200.0);
            writes.note(a.param, 1, 100.0 - v / 200.0);
        }
        done.store(true);
    });
    while (!done.load()) writes.run();
    renderThread.join();
    writes.run();
    EXPECT_EQ(storedValue(a.param, 0, 0), kLast / 200.0);
    EXPECT_EQ(storedValue(a.param, 1, 0), 100.0 - kLast / 200.0);
    double previous = 0.0;
    for (const Write& w : a.listener.changes) {
        if (w.group != 0) continue;
        EXPECT_GE(w.values[0], previous);
        previous = w.values[0];
    }
}

} // namespace audiotest::paramrenderwritestest
