// Latency compensation of block preparation: links of different latencies on one channel are lined
// up by delay lines that take a new delay at once while fresh and cross-fade to it afterwards.
#include "ProcessGraphTestSupport.h"

#include "Audio/Graph/CDSPModDelay.h"

#include <gtest/gtest.h>

namespace audiotest::processlatencytest {
namespace {

// a (ramp 1, 2, 3 ... latency 0) and b (zeros, latency 64) both on channel 0 of the sink.
class LatencyFixture : public GraphFixture {
public:
    explicit LatencyFixture(double aValue = 1.0, bool ramp = true, bool compInput = false) {
        sink = make<CTestSink>("sink");
        sink->setCompInputForTest(compInput);
        a = make<CTestLeaf>("a", 1, aValue);
        a->ramp = ramp;
        b = make<CTestLeaf>("b", 1, 0.0);
        b->extraLatency = 64;
        a->addInput(sink, 0, 0);
        b->addInput(sink, 0, 0);
        a->declare();
        b->declare();
    }
    // One block of frames; the sink's channel 0 is appended to out.
    void run(int32_t frames) {
        for (CTestLeaf* s : {a, b}) {
            s->setFallbackBlockLength(frames);
            s->process();
        }
        sink->process();
        out.insert(out.end(), sink->samples[0].begin(), sink->samples[0].end());
    }
    CAudioLatencyLine* line() const { return sink->latencyLineList()[0]; }

    CTestSink* sink;
    CTestLeaf* a;
    CTestLeaf* b;
    std::vector<double> out;
};

TEST(ProcessLatency, TheEarlierLinkIsDelayedToTheLatestOne) {
    LatencyFixture f;
    for (int k = 0; k < 4; ++k) f.run(50);
    EXPECT_EQ(f.sink->inputLatency(), 64);
    EXPECT_EQ(f.sink->port0()->records[0].latency, 64);
    ASSERT_NE(f.line(), nullptr);
    EXPECT_EQ(f.sink->latencyLineList()[1], nullptr); // only the link of latency 0 needs one
    EXPECT_EQ(f.line()->delay->mainTap.delay(), 64);
    EXPECT_FALSE(f.line()->delay->mainTap.isFading());
    ASSERT_EQ(f.out.size(), 200u);
    for (size_t t = 0; t < f.out.size(); ++t) EXPECT_EQ(f.out[t], t < 64 ? 0.0 : 1.0 + double(t - 64)) << t;
}

TEST(ProcessLatency, ALineThatRanCrossFadesOver15Milliseconds) {
    LatencyFixture f;
    for (int k = 0; k < 10; ++k) f.run(64);
    f.b->extraLatency = 128;
    f.b->declare();
    f.run(64);
    const CDSPModDelayTap& tap = f.line()->delay->mainTap;
    EXPECT_EQ(f.line()->delay->fadeLength(), 662); // 44,100 x 0.015 = 661.5, rounded away from zero
    ASSERT_TRUE(tap.isFading());
    EXPECT_EQ(tap.delay(), 128);
    EXPECT_EQ(tap.previousDelay(), 64);
    int32_t faded = 64;
    while (tap.isFading()) {
        EXPECT_EQ(tap.fadeRemaining(), 662 - faded);
        f.run(64);
        faded += 64;
        ASSERT_LT(faded, 2000);
    }
    EXPECT_EQ(faded, 704); // the fade ended inside the eleventh block: 662 frames
    // From then on the ramp arrives 128 samples late.
    f.run(64);
    const size_t t0 = f.out.size() - 64;
    for (size_t t = t0; t < f.out.size(); ++t) EXPECT_EQ(f.out[t], 1.0 + double(t - 128)) << t;
}

TEST(ProcessLatency, AFreshLineTakesANewDelayAtOnce) {
    LatencyFixture f;
    EXPECT_TRUE(f.sink->rebuildInputs());
    ASSERT_NE(f.line(), nullptr);
    EXPECT_EQ(f.line()->delay->mainTap.delay(), 64);
    f.b->extraLatency = 100;
    f.b->declare();
    f.sink->rebuildInputs();
    EXPECT_EQ(f.line()->delay->mainTap.delay(), 100);
    EXPECT_FALSE(f.line()->delay->mainTap.isFading());
    f.run(128);
    for (size_t t = 0; t < 128; ++t) EXPECT_EQ(f.out[t], t < 100 ? 0.0 : 1.0 + double(t - 100)) << t;
}

TEST(ProcessLatency, ACompensatedInputStartsFromItsFirstValue) {
    LatencyFixture f(5.0, false, true);
    f.run(100);
    for (double v : f.out) EXPECT_EQ(v, 5.0);
    // Without the flag the delay starts from silence.
    LatencyFixture plain(5.0, false, false);
    plain.run(100);
    for (size_t t = 0; t < 100; ++t) EXPECT_EQ(plain.out[t], t < 64 ? 0.0 : 5.0) << t;
}

TEST(ProcessLatency, ARateChangeMakesEveryLineAnew) {
    LatencyFixture f;
    f.run(64);
    EXPECT_EQ(f.line()->delay->fadeLength(), 662);
    for (CTestLeaf* s : {f.a, f.b}) {
        s->rate = 48000.0;
        s->declare();
    }
    f.run(64);
    ASSERT_NE(f.line(), nullptr);
    // Made anew for 48 kHz: a new fade length, and the delay taken at once rather than faded to.
    EXPECT_EQ(f.line()->delay->fadeLength(), 720);
    EXPECT_EQ(f.line()->delay->mainTap.delay(), 64);
    EXPECT_FALSE(f.line()->delay->mainTap.isFading());
}

TEST(ProcessLatency, EqualLatenciesNeedNoLineAndResetEmptiesTheLines) {
    LatencyFixture f;
    f.run(32);
    ASSERT_NE(f.line(), nullptr);
    f.sink->reset();
    EXPECT_TRUE(f.line()->delay->fresh);
    f.b->extraLatency = 0;
    f.b->declare();
    f.run(32);
    EXPECT_EQ(f.line(), nullptr);
    EXPECT_EQ(f.sink->inputLatency(), 0);
}

TEST(ProcessLatency, SteadyStateWithADelayLineAllocatesNothing) {
    LatencyFixture f;
    for (int k = 0; k < 4; ++k) f.run(64);
    const int32_t free0 = f.pool.freeCount(0);
    AllocCounter allocations;
    bool stable = true;
    for (int k = 0; k < 50; ++k) {
        f.run(64);
        stable = stable && f.pool.freeCount(0) == free0;
    }
    EXPECT_EQ(allocations.count(), 0u);
    EXPECT_TRUE(stable);
}

TEST(ProcessLatency, ARemovedLinkTakesItsLineAlong) {
    LatencyFixture f;
    f.run(32);
    ASSERT_NE(f.line(), nullptr);
    f.a->removeInput(f.sink, 0, 0);
    EXPECT_EQ(f.line(), nullptr);
    f.sink->reset(); // nothing left to reach
    f.b->setFallbackBlockLength(32);
    f.b->process();
    f.sink->process();
    EXPECT_EQ(f.sink->inputLatency(), 64);
    EXPECT_EQ(f.sink->samples[0], std::vector<double>(32, 0.0));
}

} // namespace
} // namespace audiotest::processlatencytest
