// The process node: wiring, connection formats, block preparation, combining, timers, the
// update hook and the reference counts of block buffers.
#include "ParamTestSupport.h"
#include "ProcessGraphTestSupport.h"

#include "Audio/Env/CAudioLogQueue.h"
#include "Audio/Params/CAudioParamAllocDef.h"

#include <gtest/gtest.h>

#include <cmath>

namespace audiotest::processgraphtest {
namespace {

std::vector<std::string> drainedLines() {
    kel::test::CLogCapture log;
    CAudioLogQueue::global().drain();
    return log.lines();
}

TEST(ProcessNode, ANewProcessRebuildsAtItsFirstBlock) {
    GraphFixture g;
    auto* p = g.make<CTestLeaf>("p");
    EXPECT_TRUE(p->isLeaf());
    EXPECT_EQ(p->graphChangeCount(), 1);
    ASSERT_EQ(p->portCount(), 1);
    EXPECT_EQ(p->port0()->number, 0);
    EXPECT_EQ(p->port0()->changeCount, 1);
    EXPECT_EQ(p->port0()->channelCount, 0);
    for (const CAudioChannelDesc& r : p->port0()->records) EXPECT_EQ(r.code, -1);
    EXPECT_EQ(p->inputRate(), 1.0);
    EXPECT_EQ(p->outputRate(), 44100.0);
    EXPECT_EQ(p->connectionList()[0], nullptr);
    EXPECT_FALSE(CTestContainer().isLeaf());
}

struct FormatCase {
    const char* name;
    std::vector<CAudioChannelDesc> descs;
    double rate;
    int expectedIncrements;
};

TEST(ProcessConnection, SetFormatCountsAChangeExactlyOnce) {
    const std::vector<CAudioChannelDesc> base = {{0, 0, 0}, {17, 1, 64}};
    const FormatCase cases[] = {
        {"identical", base, 48000.0, 0},
        {"rate", base, 44100.0, 1},
        {"count", {{0, 0, 0}}, 48000.0, 1},
        {"channel", {{1, 0, 0}, {17, 1, 64}}, 48000.0, 1},
        {"port", {{0, 0, 0}, {1, 1, 64}}, 48000.0, 1},
        {"group", {{0, 0, 0}, {17, 2, 64}}, 48000.0, 1},
        {"latency", {{0, 0, 0}, {17, 1, 65}}, 48000.0, 1},
        {"everything", {{3, 5, 7}}, 96000.0, 1},
    };
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.name);
        int32_t changes = 0;
        CAudioProcessConnection connection(1, &changes);
        connection.setFormat(base.data(), int32_t(base.size()), 48000.0);
        ASSERT_EQ(changes, 1);
        connection.setFormat(c.descs.data(), int32_t(c.descs.size()), c.rate);
        EXPECT_EQ(changes, 1 + c.expectedIncrements);
    }
    // The stored fields: channel and port split from the code, the lookup by full code.
    int32_t changes = 0;
    CAudioProcessConnection connection(1, &changes);
    connection.setFormat(base.data(), 2, 48000.0);
    EXPECT_EQ(connection.descs[1].code, 1);
    EXPECT_EQ(connection.descs[1].fourth, 1);
    EXPECT_EQ(connection.descForCode(17), &connection.descs[1]);
    EXPECT_EQ(connection.descForCode(1), nullptr);
    // A code that leaves the format finds nothing afterwards.
    connection.setFormat(base.data(), 1, 48000.0);
    EXPECT_EQ(connection.descForCode(17), nullptr);
}

TEST(ProcessConnection, RefusesCodesAndDescriptorsBeyondTheTable) {
    CAudioLogQueue::global().drain();
    int32_t changes = 0;
    CAudioProcessConnection connection(0, &changes);
    std::vector<CAudioChannelDesc> descs;
    for (int32_t i = 0; i < 32; ++i) descs.push_back({i, 0, 0});
    descs.push_back({32, 0, 0}); // code out of range
    descs.push_back({-1, 0, 0});
    connection.setFormat(descs.data(), int32_t(descs.size()), 44100.0);
    EXPECT_EQ(connection.channelCount, 32);
    EXPECT_EQ(changes, 1);
    const auto lines = drainedLines();
    EXPECT_EQ(lines, (std::vector<std::string>{"Connection: channel code 32 refused (codes run 0..31)",
                                               "Connection: channel code -1 refused (codes run 0..31)"}));
    // A buffer delivered to a code the format lacks is released, not lost.
    CBlockBufferPool pool;
    double* b = pool.acquire(64);
    connection.setFormat(descs.data(), 1, 44100.0);
    connection.deliver(5, b);
    EXPECT_EQ(pool.freeCount(0), 1);
}

TEST(ProcessNode, ALeafKeepsAtMostSeventeenDestinations) {
    GraphFixture g;
    auto* src = g.make<CTestLeaf>("plugin.src", 1, 1.0);
    CAudioLogQueue::global().drain();
    std::vector<CTestSink*> sinks;
    for (int i = 0; i < 18; ++i) sinks.push_back(g.make<CTestSink>("sink"));
    for (int i = 0; i < 17; ++i) EXPECT_TRUE(src->addInput(sinks[size_t(i)], 0, 0));
    EXPECT_FALSE(src->addInput(sinks[17], 0, 0));
    EXPECT_EQ(src->destinationCount(), 17);
    EXPECT_EQ(sinks[17]->connectionList()[0], nullptr);
    EXPECT_EQ(drainedLines(),
              std::vector<std::string>{"Process plugin.src: link to sink refused (at most 17 destinations)"});
}

TEST(ProcessNode, ContainerLinksMoveBetweenPortZeroAndItsOutputChildren) {
    GraphFixture g;
    auto* box = g.make<CTestContainer>("box");
    auto* target = g.make<CTestSink>("target");
    auto* child1 = g.make<CTestLeaf>("box.c1");
    auto* child2 = g.make<CTestLeaf>("box.c2");

    // Without output children the container's port 0 passes straight through.
    box->addInput(target, 0, 0);
    ASSERT_EQ(box->port0()->forwardLinks.count(), 1);
    EXPECT_EQ(box->port0()->forwardLinks[0].target, target);
    EXPECT_EQ(target->port0()->connections.count(), 1);
    const int32_t before = target->graphChangeCount();

    // The first output child takes the destination over.
    box->addEntryProcess(child1);
    EXPECT_EQ(box->port0()->forwardLinks.count(), 0);
    ASSERT_EQ(child1->destinationCount(), 1);
    EXPECT_EQ(child1->destinationAt(0).target, target);
    EXPECT_EQ(target->port0()->connections.count(), 1);
    EXPECT_EQ(target->port0()->connections.at(0), child1->destinationConnection(0));
    EXPECT_GT(target->graphChangeCount(), before);

    // A second one adds its own link; the destination list of the container stays as it was.
    box->addEntryProcess(child2);
    EXPECT_EQ(target->port0()->connections.count(), 2);
    EXPECT_EQ(box->destinationCount(), 1);

    // Removing the children: the last one gives the link back to port 0.
    box->removeEntryProcess(child1);
    EXPECT_EQ(child1->destinationCount(), 0);
    EXPECT_EQ(target->port0()->connections.count(), 1);
    box->removeEntryProcess(child2);
    EXPECT_EQ(target->port0()->connections.count(), 1);
    ASSERT_EQ(box->port0()->forwardLinks.count(), 1);
    EXPECT_EQ(target->port0()->connections.at(0), box->port0()->forwardLinks[0].connection);
    box->removeEntryProcess(child2); // not an output child any more: nothing happens

    // Removing the destination of a container without children drops the forward link.
    box->removeInput(target, 0, 0);
    EXPECT_EQ(box->port0()->forwardLinks.count(), 0);
    EXPECT_EQ(target->port0()->connections.count(), 0);
    EXPECT_EQ(target->connectionList()[0], nullptr);
    box->removeInput(target, 0, 0); // absent: nothing happens
}

TEST(ProcessNode, AddInputOnAContainerWithOutputChildrenWiresEveryChild) {
    GraphFixture g;
    auto* box = g.make<CTestContainer>("box");
    auto* target = g.make<CTestSink>("target");
    auto* c1 = g.make<CTestLeaf>("c1");
    auto* c2 = g.make<CTestLeaf>("c2");
    box->addEntryProcess(c1);
    box->addEntryProcess(c2);
    box->addInput(target, 0, 1);
    EXPECT_EQ(c1->destinationCount(), 1);
    EXPECT_EQ(c2->destinationCount(), 1);
    EXPECT_EQ(c1->destinationConnection(0)->key, 1);
    box->disconnectAll();
    EXPECT_EQ(box->destinationCount(), 0);
    EXPECT_TRUE(box->outputChildren().isEmpty());
    EXPECT_EQ(c1->destinationCount(), 0);
    EXPECT_EQ(c2->destinationCount(), 0);
    EXPECT_EQ(target->connectionList()[0], nullptr);
}

TEST(ProcessNode, AnEmptiedExtraPortGoesAtTheNextRebuildPortZeroStays) {
    GraphFixture g;
    auto* box = g.make<CTestContainer>("box");
    auto* child = g.make<CTestSink>("child");
    g.feedInto(box, 1);
    box->connectPort(2, child, 0);
    ASSERT_NE(box->findPort(2), nullptr);
    box->connectPort(0, child, 0);
    g.writeInput(8);
    box->prepareBlock();
    box->finishBlock();
    EXPECT_NE(box->findPort(2), nullptr); // it still has its forward link
    const int32_t count = box->graphChangeCount();
    box->disconnectPort(2, child, 0);
    EXPECT_EQ(box->graphChangeCount(), count + 1);
    box->disconnectPort(0, child, 0);
    g.writeInput(8);
    box->prepareBlock();
    box->finishBlock();
    child->prepareBlock();
    child->finishBlock();
    EXPECT_EQ(box->findPort(2), nullptr);
    EXPECT_NE(box->findPort(0), nullptr);
    EXPECT_EQ(box->portCount(), 1);
}

// source (2 channels) -> pass (latency +0) -> sink, run through a container fed like the wrapper.
TEST(ProcessBlocks, BuffersTravelByReferenceAndThePoolReturnsToFull) {
    GraphFixture g;
    auto* root = g.make<CTestContainer>("root");
    auto* pass = g.make<CTestLeaf>("root.pass");
    auto* sink = g.make<CTestSink>("out");
    root->children = {pass};
    root->connectPort(0, pass, 0);
    root->addEntryProcess(pass);
    root->addInput(sink, 0, 0);
    g.feedInto(root, 2);

    for (int block = 0; block < 3; ++block) {
        g.writeInput(16, 1.0, 0.5);
        const double* in0 = g.input->descs[0].buffer;
        root->process();
        sink->process();
        ASSERT_EQ(sink->samples.size(), 2u);
        EXPECT_EQ(sink->buffers[0], in0); // never copied on the way
        // At the sink: the wrapper's reference moved on... only the connection into the sink holds it.
        EXPECT_EQ(sink->refCounts[0], 1);
        for (int32_t i = 0; i < 16; ++i) {
            EXPECT_EQ(sink->samples[0][size_t(i)], 1.0 + 0.5 * i);
            EXPECT_EQ(sink->samples[1][size_t(i)], 2.0 + 0.5 * i);
        }
        // Every buffer is back: the two input buffers are on the free list.
        EXPECT_EQ(g.pool.freeCount(0), 2);
    }
    EXPECT_EQ(pass->formatUpdates, 1);
    EXPECT_EQ(sink->inputRate(), 44100.0);
}

TEST(ProcessBlocks, SteadyStateTakesNoAllocationAndNoWaitingLock) {
    GraphFixture g;
    auto* root = g.make<CTestContainer>("root");
    auto* a = g.make<CTestLeaf>("root.a");
    auto* b = g.make<CTestLeaf>("root.b");
    auto* sink = g.make<CTestSink>("out");
    root->children = {a, b};
    root->connectPort(0, a, 0);
    root->connectPort(0, b, 0);
    root->addEntryProcess(a);
    root->addEntryProcess(b); // two links on each channel of the sink: combined
    root->addInput(sink, 0, 0);
    g.feedInto(root, 2);
    g.writeInput(64);
    root->process();
    sink->process();
    const int32_t free0 = g.pool.freeCount(0);

    CAudioRenderScope scope;
    AllocCounter allocations;
    MutexCounter locks;
    for (int block = 0; block < 20; ++block) {
        g.writeInput(64);
        root->process();
        sink->process();
        EXPECT_EQ(g.pool.freeCount(0), free0);
    }
    EXPECT_EQ(allocations.count(), 0u);
    EXPECT_EQ(allocations.largest(), 0u);
    EXPECT_EQ(locks.count(), 0u);
    EXPECT_EQ(sink->samples[0][0], 2.0);
    EXPECT_EQ(sink->samples[1][0], 4.0);
}

// Sources wired in order L0..L(n-1) into one channel of the sink.
class CombineFixture : public GraphFixture {
public:
    explicit CombineFixture(const std::vector<double>& values, bool perFrame = false) {
        sink = make<CTestSink>("sink");
        for (size_t i = 0; i < values.size(); ++i) {
            auto* s = make<CTestLeaf>("src", 1, values[i]);
            s->perFrame = perFrame;
            s->addInput(sink, 0, 0);
            s->declare();
            sources.push_back(s);
        }
    }
    void run(int32_t frames) {
        for (CTestLeaf* s : sources) {
            s->setFallbackBlockLength(frames);
            s->process();
        }
        sink->process();
    }
    CTestSink* sink;
    std::vector<CTestLeaf*> sources;
};

TEST(ProcessCombining, FiveLinksAreSummedLeftToRightFromTheLastLinkMet) {
    // Values whose sum depends on the order: the documented order takes the links walking the
    // link array backwards, so L4 comes first.
    const std::vector<double> v = {3.0, -1e16, 1.0, 1.0, 1e16};
    CombineFixture f(v);
    f.run(4);
    const double expected = (((v[4] + v[3]) + v[2]) + v[1]) + v[0];
    const double forward = (((v[0] + v[1]) + v[2]) + v[3]) + v[4];
    ASSERT_NE(expected, forward); // the case tells the orders apart
    ASSERT_EQ(f.sink->samples.size(), 1u);
    for (double s : f.sink->samples[0]) EXPECT_EQ(s, expected);
    EXPECT_EQ(f.sink->port0()->records[0].fourth, 5);
    EXPECT_EQ(f.sink->combinedChannels(), &f.sink->port0()->records[0]);
    EXPECT_EQ(f.pool.freeCount(0), 7); // five inputs, one partial sum, the result: all back
}

struct ComboCase {
    const char* name;
    int32_t mode;
    std::vector<double> values;
};

TEST(ProcessCombining, SumAverageAndMaximumOfSeveralLinks) {
    // Per frame i, source k gives values[k] + i: the expected outputs are worked out here.
    const ComboCase cases[] = {
        {"sum of two", kAudioComboSum, {1.0, 10.0}},
        {"sum of four", kAudioComboSum, {1.0, 2.0, 4.0, 8.0}},
        {"max of three", kAudioComboMax, {1.0, 5.0, 3.0}},
        {"max of seven", kAudioComboMax, {-1.0, 5.0, 3.0, 9.0, 2.0, 8.5, 0.0}},
    };
    for (const ComboCase& c : cases) {
        SCOPED_TRACE(c.name);
        CombineFixture f(c.values, true);
        f.sink->setComboModeForTest(c.mode);
        f.run(8);
        ASSERT_EQ(f.sink->samples.size(), 1u);
        for (int32_t i = 0; i < 8; ++i) {
            double want = c.mode == kAudioComboMax ? -1e300 : 0.0;
            for (size_t k = c.values.size(); k-- > 0;)
                want = c.mode == kAudioComboMax ? std::max(want, c.values[k] + i) : want + (c.values[k] + i);
            EXPECT_EQ(f.sink->samples[0][size_t(i)], want) << i;
        }
    }
}

TEST(ProcessCombining, AverageOfThreeLinksIsTheSumTimesAThird) {
    CombineFixture f({1.0, 2.0, 6.0});
    f.sink->setComboModeForTest(kAudioComboAvg);
    f.run(4);
    // Taken backwards: third = 1, second = 2, first = 6: (1 + (2 + 6)) * (1 / 3).
    const double expected = (1.0 + (2.0 + 6.0)) * (1.0 / 3.0);
    for (double s : f.sink->samples[0]) EXPECT_EQ(s, expected);
}

TEST(MixAccumulator, OneInputIsSharedForSumButCopiedForAverage) {
    CBlockBufferPool pool;
    double* in = pool.acquire(4 * 8);
    for (int i = 0; i < 4; ++i) in[i] = 0.25 * i;
    CAudioMixAccumulator a;
    a.begin(&pool, 4, false);
    a.add(in, false);
    double* shared = a.finish(false);
    EXPECT_EQ(shared, in);
    EXPECT_EQ(CBlockBufferPool::refCount(in), 2);
    CBlockBufferPool::release(shared);

    a.begin(&pool, 4, false);
    a.add(in, false);
    double* copy = CAudioProcessBase::finishAverageMix(a, 1.0);
    EXPECT_NE(copy, in);
    EXPECT_EQ(CBlockBufferPool::refCount(in), 1);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(copy[i], 0.25 * i);
    CBlockBufferPool::release(copy);
    CBlockBufferPool::release(in);
}

TEST(MixAccumulator, PowerFlagAveragesSquares) {
    CBlockBufferPool pool;
    std::vector<double*> in;
    const double v[] = {1.0, 2.0, 3.0, 4.0, 5.0};
    for (double x : v) {
        double* b = pool.acquire(2 * 8);
        b[0] = x;
        b[1] = -x;
        in.push_back(b);
    }
    CAudioMixAccumulator a;
    a.begin(&pool, 2, true);
    for (double* b : in) a.add(b, false);
    double* out = CAudioProcessBase::finishAverageMix(a, 0.2);
    // 1 + 4 + 9 + 16 folded first, then 25 pending: (25 + 30) * 0.2.
    EXPECT_EQ(out[0], (25.0 + 30.0) * 0.2);
    EXPECT_EQ(out[1], (25.0 + 30.0) * 0.2);
    CBlockBufferPool::release(out);
    for (double* b : in) {
        EXPECT_EQ(CBlockBufferPool::refCount(b), 1);
        CBlockBufferPool::release(b);
    }
    EXPECT_EQ(pool.freeCount(0), 7); // five inputs, the squared first slot and the fold
}

TEST(ProcessBlocks, AProcessWithoutInputTakesItsOwnersBlockLength) {
    GraphFixture g;
    auto* box = g.make<CTestContainer>("box");
    auto* src = g.make<CTestLeaf>("box.src", 1, 2.0);
    auto* sink = g.make<CTestSink>("sink");
    box->children = {src};
    box->addEntryProcess(src);
    box->addInput(sink, 0, 0);
    src->declare();
    // Nothing arrives at the container or its source: 0 frames, and no fault.
    box->process();
    sink->process();
    EXPECT_EQ(box->blockLength(), 0);
    EXPECT_EQ(src->blockLength(), 0);
    ASSERT_EQ(sink->samples.size(), 1u);
    EXPECT_TRUE(sink->samples[0].empty());
    // With the owner's length given, the source produces blocks of it.
    box->setFallbackBlockLength(32);
    src->setFallbackBlockLength(32);
    box->process();
    sink->process();
    EXPECT_EQ(box->blockLength(), 32);
    EXPECT_EQ(sink->samples[0], std::vector<double>(32, 2.0));
}

TEST(ProcessBlocks, TheRebuildTakesRateAndLargestLatencyAndReportsItOnEveryRecord) {
    GraphFixture g;
    auto* sink = g.make<CTestSink>("sink");
    auto* a = g.make<CTestLeaf>("a", 2, 0.0);
    auto* b = g.make<CTestLeaf>("b", 1, 0.0);
    a->rate = 48000.0;
    b->rate = 96000.0;
    b->extraLatency = 64;
    a->addInput(sink, 0, 0);
    b->addInput(sink, 1, 0);
    a->declare();
    b->declare();
    EXPECT_TRUE(sink->rebuildInputs());
    EXPECT_EQ(sink->inputRate(), 48000.0); // the first connection met
    EXPECT_EQ(sink->inputLatency(), 64);
    for (int32_t p = 0; p < sink->portCount(); ++p)
        for (int32_t i = 0; i < sink->portAt(p)->channelCount; ++i)
            EXPECT_EQ(sink->portAt(p)->records[i].latency, 64);
    EXPECT_EQ(sink->port0()->channelCount, 2);
    EXPECT_EQ(sink->findPort(1)->channelCount, 1);
    // Nothing changed since: no format change.
    EXPECT_FALSE(sink->rebuildInputs());
}

TEST(ProcessUpdate, PendingTimersRunTheHookEveryBlockUntilTheyFire) {
    GraphFixture g;
    auto* root = g.make<CTestLeaf>("root");
    g.feedInto(root, 1, 1000.0);
    uint8_t fired = 0;
    g.writeInput(10);
    root->process(); // the first block: format update
    EXPECT_EQ(root->updates, 1);
    root->addTimer(0.025, &fired); // 25 ms at 10 frames of 1 ms per block
    int blocksUntilFired = 0;
    while (!fired && blocksUntilFired < 10) {
        g.writeInput(10);
        root->process();
        ++blocksUntilFired;
    }
    // 0.025 -> 0.015 -> 0.005 -> -0.005 -> fires: four blocks.
    EXPECT_EQ(blocksUntilFired, 4);
    EXPECT_EQ(root->updates, 5);
    EXPECT_EQ(root->timerCount(), 0);
    EXPECT_FALSE(root->paramChanged());
    g.writeInput(10);
    root->process();
    EXPECT_EQ(root->updates, 5); // nothing pending: the hook rests
}

TEST(ProcessUpdate, AFormatChangeForcesEveryMaskForTheHookOnly) {
    GraphFixture g;
    auto* root = g.make<CTestLeaf>("root");
    g.feedInto(root, 1);
    uint32_t mask = 0;
    const CAudioParamStorage* value = nullptr;
    // Without a collector the slot is a constant: its mask joins the constant-slot masks.
    CAudioParamAllocDef slot;
    EXPECT_TRUE(root->linkParam(slot, &value, &mask));
    ASSERT_NE(value, nullptr);
    std::vector<uint32_t> seen;
    root->onUpdate = [&](CTestLeaf&) { seen.push_back(mask); };
    g.writeInput(4);
    root->process();
    EXPECT_EQ(seen, std::vector<uint32_t>{0xFFFFFFFFu});
    EXPECT_EQ(mask, 0u);
    EXPECT_FALSE(root->formatChanged());
}

} // namespace
} // namespace audiotest::processgraphtest
