// The visual-data collector of an instance made from the product's "plugin" template: listens
// and the producer switch through "<name>-enable", queues and their bound, batches read back
// record by record, and a render thread posting while the main thread listens and writes batches.
#include "ParamTestSupport.h"
#include "ProductTreeSupport.h"

#include "Audio/Channel/CAudioVizCollector.h"
#include "Audio/Channel/CAudioVizData.h"
#include "Audio/Env/CAudioEnv.h"
#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamDef.h"
#include "Audio/Params/CAudioParamInfo.h"
#include "Core/Base/ByteOrder.h"
#include "Core/Base/CMemoryPool.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CWriteSeqBuffer.h"
#include "Platform/CMainRunLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace vizcollectortest {

namespace {

using namespace kel;
using namespace audiotest;

constexpr const char* kMeterName = "plugin.modMain.modMeterOut";

// One batch read back: the audio time and, per group, the viz name and its records.
struct Batch {
    double time = 0.0;
    std::vector<std::pair<std::string, std::vector<CAudioVizData*>>> groups;
    size_t bytes = 0;
    std::vector<std::string> error;

    ~Batch() {
        for (auto& g : groups)
            for (CAudioVizData* r : g.second) delete r;
    }
    // The meters' level 1 values of a name, in batch order.
    std::vector<double> levels(const std::string& name) const {
        std::vector<double> out;
        for (const auto& g : groups)
            if (g.first == name)
                for (CAudioVizData* r : g.second)
                    if (r && r->type() == CAudioVizData::kTypeMeter)
                        out.push_back(static_cast<CAudioVizDataMeter*>(r)->level1);
        return out;
    }
};

class VizCollectorTest : public ProductInstanceTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ProductInstanceTest::SetUp());
        viz = instance->find<CAudioVizCollector>("plugin.viz-collector");
        ASSERT_NE(viz, nullptr);
        env = viz->env();
        params = viz->paramCollector();
        ASSERT_NE(env, nullptr);
        ASSERT_NE(params, nullptr);
        // The product exports its channel groups through the process-wide slots.
        EXPECT_NE(viz->slotManager(), nullptr);
        meter = viz->acquireVizEntry(CString(kMeterName));
    }
    // What the wrapper does at the first sub-block of a render call.
    void renderCall() { viz->handOverListenChanges(); }

    // A meter record whose level 1 carries a number to recognise it by.
    static CAudioVizData* record(double tag, int32_t group = 0) {
        auto* r = new CAudioVizDataMeter();
        r->level1 = tag;
        r->level2 = -tag;
        r->group = group;
        return r;
    }

    void readBatch(Batch& batch, double rate = 30.0) {
        CWriteSeqBuffer out;
        batch.error = takeLines(viz->writeVizData(out, rate));
        std::vector<uint8_t> bytes(size_t(out.getSize()));
        out.copyTo(bytes.data());
        batch.bytes = bytes.size();
        CMemoryReader reader(bytes.data(), int32_t(bytes.size()));
        uint8_t head[8];
        ASSERT_EQ(takeLines(reader.read(head, 8)), std::vector<std::string>{});
        batch.time = loadLEDouble(head);
        for (;;) {
            uint8_t c[4];
            ASSERT_EQ(takeLines(reader.read(c, 4)), std::vector<std::string>{});
            const int32_t count = int32_t(loadLE32(c));
            if (count == 0) break;
            ASSERT_GT(count, 0);
            CString name;
            ASSERT_EQ(takeLines(reader.readString(name)), std::vector<std::string>{});
            batch.groups.emplace_back(str(name), std::vector<CAudioVizData*>());
            for (int32_t i = 0; i < count; ++i) {
                CAudioVizData* r = nullptr;
                ASSERT_EQ(takeLines(CAudioVizData::readNew(reader, r)), std::vector<std::string>{});
                batch.groups.back().second.push_back(r);
            }
        }
        EXPECT_EQ(reader.position(), int32_t(bytes.size()));
    }

    // The value of an entry's enable parameter; -1 when it holds none.
    double enableValue(const char* vizName) {
        std::string name = std::string(vizName) + "-enable";
        CAudioParam* p = params->getParam(CString(name.c_str()));
        CAudioParamLock lock(p, nullptr);
        if (p->values().groupCount() < 1 || p->values().elementCount(0) < 1) return -1.0;
        return p->values().value(0, 0);
    }

    CAudioVizCollector* viz = nullptr;
    CAudioEnv* env = nullptr;
    CAudioParamCollector* params = nullptr;
    CAudioVizCollector::CVizEntry* meter = nullptr;
};

TEST_F(VizCollectorTest, EmptyBatchIsTheTimeAndTheTerminator) {
    {
        CSpinLockGuard guard(env->handOverLock());
        env->blockEndTime = 1.5;
    }
    Batch batch;
    readBatch(batch);
    EXPECT_EQ(batch.error, std::vector<std::string>{});
    EXPECT_EQ(batch.bytes, 12u);
    EXPECT_EQ(batch.time, 1.5);
    EXPECT_TRUE(batch.groups.empty());
}

TEST_F(VizCollectorTest, RecordWithoutListenIsDeletedAndNeverWritten) {
    viz->postVizData(meter, record(1.0));
    EXPECT_EQ(viz->queuedCount(meter), 0);
    Batch batch;
    readBatch(batch);
    EXPECT_EQ(batch.bytes, 12u);
}

TEST_F(VizCollectorTest, EntriesAreFoundByNameAndKeepTheirAddress) {
    EXPECT_EQ(viz->acquireVizEntry(CString(kMeterName)), meter);
    EXPECT_EQ(viz->findVizEntry(CString(kMeterName)), meter);
    EXPECT_EQ(viz->findVizEntry(CString("plugin.modMain.nothing")), nullptr);
    EXPECT_EQ(str(*meter->name), kMeterName);
    EXPECT_EQ(meter->owner, viz);
}

TEST_F(VizCollectorTest, FirstListenSwitchesTheProducerOnThroughTheMainThread) {
    viz->listenEntry(meter);
    EXPECT_EQ(meter->listenCount, 0); // applied only by the next render call
    renderCall();
    EXPECT_EQ(meter->listenCount, 1);
    EXPECT_TRUE(meter->producerOn);
    // The render thread wrote nothing: the parameter is written on the main thread's turn.
    EXPECT_EQ(enableValue(kMeterName), -1.0);
    viz->runPendingSwitches();
    EXPECT_EQ(enableValue(kMeterName), 1.0);
    // Bound to the product's enable definition, which it had none of.
    CAudioParam* p = params->getParam(CString("plugin.modMain.modMeterOut-enable"));
    ASSERT_NE(p->info(), nullptr);
    EXPECT_EQ(p->info(), &viz->enableDefinition()->info());
}

TEST_F(VizCollectorTest, SwitchTimerOnTheMainLoopWritesTheParameter) {
    viz->listenEntry(meter);
    renderCall();
    CMainRunLoop& loop = CMainRunLoop::forCurrentThread();
    EXPECT_TRUE(loop.runUntil([&] { return enableValue(kMeterName) == 1.0; }, 5.0));
    viz->unlistenEntry(meter);
    renderCall();
    EXPECT_TRUE(loop.runUntil([&] { return enableValue(kMeterName) == 0.0; }, 5.0));
}

TEST_F(VizCollectorTest, LastUnlistenSwitchesOffAndDropsTheQueue) {
    viz->listenEntry(meter);
    viz->listenEntry(meter);
    renderCall();
    viz->runPendingSwitches();
    viz->postVizData(meter, record(1.0));
    viz->postVizData(meter, record(2.0));
    EXPECT_EQ(viz->queuedCount(meter), 2);

    viz->unlistenEntry(meter);
    renderCall();
    EXPECT_EQ(meter->listenCount, 1);
    EXPECT_EQ(viz->queuedCount(meter), 2); // still listened to

    viz->unlistenEntry(meter);
    renderCall();
    EXPECT_EQ(meter->listenCount, 0);
    EXPECT_FALSE(meter->producerOn);
    EXPECT_EQ(viz->queuedCount(meter), 0);
    viz->runPendingSwitches();
    EXPECT_EQ(enableValue(kMeterName), 0.0);
    Batch batch;
    readBatch(batch);
    EXPECT_EQ(batch.bytes, 12u);
}

TEST_F(VizCollectorTest, CountDrivenBelowZeroIsHeldThereAndSwitchesOff) {
    viz->listenEntry(meter);
    renderCall();
    viz->runPendingSwitches();
    ASSERT_EQ(enableValue(kMeterName), 1.0);
    viz->applyListenDelta(meter, -2, -1);
    EXPECT_EQ(meter->listenCount, 0);
    EXPECT_FALSE(meter->producerOn);
    viz->runPendingSwitches();
    EXPECT_EQ(enableValue(kMeterName), 0.0);
    // A later listen switches on again from zero.
    viz->applyListenDelta(meter, 1, -1);
    viz->runPendingSwitches();
    EXPECT_EQ(meter->listenCount, 1);
    EXPECT_EQ(enableValue(kMeterName), 1.0);
}

TEST_F(VizCollectorTest, ListenAndUnlistenBeforeARenderCallSwitchNothing) {
    viz->listenEntry(meter);
    viz->unlistenEntry(meter);
    renderCall();
    viz->runPendingSwitches();
    EXPECT_EQ(meter->listenCount, 0);
    EXPECT_FALSE(meter->producerOn);
    EXPECT_EQ(enableValue(kMeterName), -1.0); // never written
}

TEST_F(VizCollectorTest, OnAndOffWithinOneMainTurnWritesTheLastState) {
    viz->applyListenDelta(meter, 1, -1);
    viz->applyListenDelta(meter, -1, -1);
    viz->runPendingSwitches();
    EXPECT_EQ(enableValue(kMeterName), 0.0);
    viz->applyListenDelta(meter, 1, -1);
    viz->runPendingSwitches();
    EXPECT_EQ(enableValue(kMeterName), 1.0);
}

TEST_F(VizCollectorTest, QueueKeepsTheNewest1024InPostingOrder) {
    viz->listenEntry(meter);
    renderCall();
    for (int i = 1; i <= 1025; ++i) viz->postVizData(meter, record(double(i)));
    EXPECT_EQ(viz->queuedCount(meter), CAudioVizCollector::kQueueBound);
    Batch batch;
    readBatch(batch);
    ASSERT_EQ(batch.groups.size(), 1u);
    const std::vector<double> levels = batch.levels(kMeterName);
    ASSERT_EQ(levels.size(), 1024u);
    for (size_t i = 0; i < levels.size(); ++i) ASSERT_EQ(levels[i], double(i + 2));
    // Each record as posted, source slot set to this instance.
    const auto* first = static_cast<const CAudioVizDataMeter*>(batch.groups[0].second[0]);
    EXPECT_EQ(first->level2, -2.0);
    EXPECT_EQ(first->sourceSlot, -1);
}

// The queues are made with the listen, on the main thread: the render thread's hand-over and its
// posts, up to the full bound and through a batch taken in between, ask the pool for nothing.
TEST_F(VizCollectorTest, ARenderThreadPostsIntoQueuesTheListenMadeReady) {
    auto* other = viz->acquireVizEntry(CString("plugin.modMain.modMeterIODiff"));
    viz->listenEntry(meter);
    viz->listenEntry(other);
    std::vector<CAudioVizData*> records;
    for (int i = 1; i <= 2 * CAudioVizCollector::kQueueBound + 10; ++i) records.push_back(record(double(i)));
    uint64_t allocations = CMemoryPool::threadAllocCount();
    renderCall();
    for (int i = 0; i < CAudioVizCollector::kQueueBound + 5; ++i) viz->postVizData(meter, records[size_t(i)]);
    viz->postVizData(other, records[size_t(CAudioVizCollector::kQueueBound + 5)]);
    EXPECT_EQ(CMemoryPool::threadAllocCount() - allocations, 0u);
    Batch batch;
    readBatch(batch);
    EXPECT_EQ(batch.levels(kMeterName).size(), size_t(CAudioVizCollector::kQueueBound));
    EXPECT_EQ(batch.levels("plugin.modMain.modMeterIODiff").size(), 1u);
    allocations = CMemoryPool::threadAllocCount();
    for (size_t i = size_t(CAudioVizCollector::kQueueBound + 6); i < records.size(); ++i)
        viz->postVizData(meter, records[i]);
    EXPECT_EQ(CMemoryPool::threadAllocCount() - allocations, 0u);
    EXPECT_EQ(viz->queuedCount(meter), CAudioVizCollector::kQueueBound);
}

// A record posted for a listen that did not come through listenEntry (no queue was made for it)
// is dropped rather than queued into memory the render thread would have to ask for.
TEST_F(VizCollectorTest, WithoutReadyQueuesARecordIsDropped) {
    viz->applyListenDelta(meter, 1, -1);
    CAudioVizData* posted = record(1.0);
    const uint64_t allocations = CMemoryPool::threadAllocCount();
    viz->postVizData(meter, posted);
    EXPECT_EQ(CMemoryPool::threadAllocCount() - allocations, 0u);
    EXPECT_EQ(viz->queuedCount(meter), 0);
    viz->applyListenDelta(meter, -1, -1);
}

// A listen that ends drops what its queue holds, but not what a batch already took; the queue
// stays for the next listen, which finds it empty.
TEST_F(VizCollectorTest, AListenOffDropsItsRecordsAndTheNextListenStartsEmpty) {
    viz->listenEntry(meter);
    renderCall();
    viz->postVizData(meter, record(1.0));
    viz->postVizData(meter, record(2.0));
    viz->unlistenEntry(meter);
    viz->listenEntry(meter); // on again before the render thread saw it go off: nothing changes
    renderCall();
    EXPECT_EQ(viz->queuedCount(meter), 2);
    viz->unlistenEntry(meter);
    renderCall();
    EXPECT_EQ(viz->queuedCount(meter), 0);
    viz->listenEntry(meter);
    renderCall();
    viz->postVizData(meter, record(3.0));
    Batch batch;
    readBatch(batch);
    EXPECT_EQ(batch.levels(kMeterName), std::vector<double>{3.0});
}

TEST_F(VizCollectorTest, EveryBatchTakesWhatWasQueued) {
    viz->listenEntry(meter);
    renderCall();
    viz->postVizData(meter, record(1.0));
    Batch first;
    readBatch(first);
    EXPECT_EQ(first.levels(kMeterName), std::vector<double>{1.0});
    // A second editor asking right after gets nothing of it.
    Batch second;
    readBatch(second);
    EXPECT_EQ(second.bytes, 12u);
}

TEST_F(VizCollectorTest, SpectrumCurvesSwitchAndQueueIndependently) {
    const char* main = "plugin.modMain.modSpectrum";
    const char* secondary = "plugin.modMain.modSpectrum-sec";
    auto* a = viz->acquireVizEntry(CString(main));
    auto* b = viz->acquireVizEntry(CString(secondary));
    ASSERT_NE(a, b);
    viz->listenEntry(b);
    renderCall();
    viz->runPendingSwitches();
    EXPECT_EQ(enableValue(secondary), 1.0);
    EXPECT_EQ(enableValue(main), -1.0);
    viz->postVizData(a, record(1.0));
    viz->postVizData(b, record(2.0));
    Batch batch;
    readBatch(batch);
    ASSERT_EQ(batch.groups.size(), 1u);
    EXPECT_EQ(batch.groups[0].first, secondary);
    EXPECT_EQ(batch.levels(secondary), std::vector<double>{2.0});
}

TEST_F(VizCollectorTest, BatchGroupsEachNameWithItsRecords) {
    auto* other = viz->acquireVizEntry(CString("plugin.modMain.modMeterIODiff"));
    viz->listenEntry(meter);
    viz->listenEntry(other);
    renderCall();
    viz->postVizData(meter, record(1.0));
    viz->postVizData(other, record(10.0));
    viz->postVizData(meter, record(2.0));
    Batch batch;
    readBatch(batch);
    ASSERT_EQ(batch.groups.size(), 2u);
    EXPECT_EQ(batch.levels(kMeterName), (std::vector<double>{1.0, 2.0}));
    EXPECT_EQ(batch.levels("plugin.modMain.modMeterIODiff"), std::vector<double>{10.0});
}

TEST_F(VizCollectorTest, WantedRateBecomesTheRequestedRateUnlessItIsNoRate) {
    Batch a;
    readBatch(a, 45.0);
    {
        CSpinLockGuard guard(env->handOverLock());
        EXPECT_EQ(env->requestedVizDataRate, 45.0);
    }
    for (double bad : {0.0, -3.0, std::nan("")}) {
        Batch b;
        readBatch(b, bad);
        CSpinLockGuard guard(env->handOverLock());
        EXPECT_EQ(env->requestedVizDataRate, 45.0) << bad;
    }
}

TEST_F(VizCollectorTest, ClearQueuesDropsEverything) {
    viz->listenEntry(meter);
    renderCall();
    viz->postVizData(meter, record(1.0));
    viz->clearQueues();
    EXPECT_EQ(viz->queuedCount(meter), 0);
    Batch batch;
    readBatch(batch);
    EXPECT_EQ(batch.bytes, 12u);
    // Posting goes on as before.
    viz->postVizData(meter, record(2.0));
    EXPECT_EQ(viz->queuedCount(meter), 1);
}

TEST_F(VizCollectorTest, NoGroupExportedMeansNoSlotNames) {
    CWriteSeqBuffer out;
    ASSERT_EQ(takeLines(viz->writeExportSlotNames(out)), std::vector<std::string>{});
    ASSERT_EQ(out.getSize(), 4);
    uint8_t b[4];
    out.copyTo(b);
    EXPECT_EQ(loadLE32(b), 0u);
}

TEST_F(VizCollectorTest, InitNamesWhatIsMissing) {
    CObject* plugin = instance->plugin;
    CObject* object = nullptr;
    ASSERT_EQ(takeLines(plugin->addChild(object, CString("audio:viz-collector"), CString("viz2"), false)),
              std::vector<std::string>{});
    auto* second = dynamic_cast<CAudioVizCollector*>(object);
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(takeLines(second->setAttr(CString("env"), CString("^audio-env"), false)),
              std::vector<std::string>{});
    const std::vector<std::string> lines = takeLines(second->init());
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines[0].find("param-collector"), std::string::npos) << lines[0];
}

TEST_F(VizCollectorTest, TeardownRemovesTheSwitchTimer) {
    CMainRunLoop& loop = CMainRunLoop::forCurrentThread();
    const int32_t before = loop.timerCount();
    viz->applyListenDelta(meter, 1, -1); // a switch still pending is simply not written
    instance.reset();
    EXPECT_EQ(loop.timerCount(), before - 1);
    loop.runFor(3 * CAudioVizCollector::kSwitchPeriod); // nothing left to call into the freed tree
}

// A render thread applies listen changes and posts while the main thread listens, unlistens and
// writes batches: every record arrives at most once, in posting order, and nothing leaks or races
// (run under ThreadSanitizer and AddressSanitizer).
TEST_F(VizCollectorTest, RenderAndMainThreadsShareTheCollector) {
    constexpr int kPosts = 20000;
    std::atomic<bool> done{false};
    std::thread render([&] {
        for (int i = 1; i <= kPosts; ++i) {
            viz->handOverListenChanges();
            viz->postVizData(meter, record(double(i)));
            if (i % 64 == 0) std::this_thread::yield();
        }
        done.store(true);
    });
    std::vector<double> seen;
    int round = 0;
    while (!done.load() || round < 2) {
        if ((round++ % 7) == 0) viz->listenEntry(meter);
        if ((round % 11) == 0) viz->unlistenEntry(meter);
        Batch batch;
        readBatch(batch);
        ASSERT_EQ(batch.error, std::vector<std::string>{});
        for (double v : batch.levels(kMeterName)) seen.push_back(v);
        if (done.load()) ++round;
    }
    render.join();
    for (size_t i = 1; i < seen.size(); ++i) ASSERT_LT(seen[i - 1], seen[i]);
    EXPECT_LE(seen.size(), size_t(kPosts));
}

} // namespace

} // namespace vizcollectortest
