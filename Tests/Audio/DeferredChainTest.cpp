// The deferred chain against what the graph relies on: queued work runs only at a flush (or when
// the queue is full), each chain of steps in one runner call in chain order even where other
// steps come between its steps, everything before the final steps, and every buffer held until
// its step has run.
#include "Audio/Env/CBlockBufferPool.h"
#include "Audio/Graph/CAudioDeferredChain.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace deferredchaintest {

namespace {

using namespace kel;

// What the runners saw: per call, the names of its steps ("<step>" for a chain of one).
std::vector<std::string> g_calls;

void record(const CAudioDeferredStep* steps, int32_t count) {
    std::string call;
    for (int32_t i = 0; i < count; ++i)
        call += (i ? "," : "") + std::string(static_cast<const char*>(steps[i].context));
    g_calls.push_back(call);
}
void otherRunner(const CAudioDeferredStep* steps, int32_t count) {
    record(steps, count);
}

class DeferredChainTest : public ::testing::Test {
protected:
    void SetUp() override { g_calls.clear(); }
    void TearDown() override {
        for (double* b : buffers) CBlockBufferPool::release(b);
    }
    double* buffer() {
        buffers.push_back(pool.acquire(64));
        return buffers.back();
    }
    static CAudioDeferredStep step(const char* name, double* inA, double* inB, double* outA, double* outB,
                                   CAudioDeferredStep::Runner run = record) {
        CAudioDeferredStep s;
        s.run = run;
        s.context = const_cast<char*>(name);
        s.in[0] = inA;
        s.in[1] = inB;
        s.out[0] = outA;
        s.out[1] = outB;
        s.frames = 8;
        return s;
    }

    CBlockBufferPool pool;
    std::vector<double*> buffers;
};

TEST_F(DeferredChainTest, ChainsRunTogetherInOrderAcrossInterleavedStepsAndFinalsRunLast) {
    // Two channel pairs through three bands, queued band by band as a stack runs them, with a
    // check after each band and a step of another kind in between.
    double* x[2][2] = {{buffer(), buffer()}, {buffer(), buffer()}};
    double* y[3][2][2];
    for (auto& band : y)
        for (auto& pair : band)
            for (double*& b : pair) b = buffer();
    CAudioDeferredChain chain;
    const char* names[3][2] = {{"b0p0", "b0p1"}, {"b1p0", "b1p1"}, {"b2p0", "b2p1"}};
    for (int b = 0; b < 3; ++b) {
        for (int p = 0; p < 2; ++p) {
            double* const* in = b ? y[b - 1][p] : x[p];
            chain.add(step(names[b][p], in[0], in[1], y[b][p][0], y[b][p][1]));
        }
        chain.addFinal(step(b == 0   ? "check0"
                            : b == 1 ? "check1"
                                     : "check2",
                            nullptr, nullptr, y[b][0][0], nullptr));
        if (b == 0) chain.add(step("other", y[0][0][0], nullptr, buffer(), nullptr, otherRunner));
    }
    EXPECT_TRUE(g_calls.empty());
    EXPECT_TRUE(chain.isPending());
    // Held: the chain keeps its own reference on every buffer a step names.
    // Ours, then the chain's for band 1's output, band 2's input and band 1's check.
    EXPECT_EQ(CBlockBufferPool::refCount(y[1][0][0]), 4);
    chain.flush();
    EXPECT_FALSE(chain.isPending());
    EXPECT_EQ(g_calls, (std::vector<std::string>{"b0p0,b1p0,b2p0", "b0p1,b1p1,b2p1", "other", "check0",
                                                 "check1", "check2"}));
    EXPECT_EQ(CBlockBufferPool::refCount(y[1][0][0]), 1);
}

TEST_F(DeferredChainTest, StepsOfAnotherRunnerOrLengthDoNotJoinAChain) {
    double* a = buffer();
    double* b = buffer();
    double* c = buffer();
    double* d = buffer();
    CAudioDeferredChain chain;
    chain.add(step("s0", a, nullptr, b, nullptr));
    chain.add(step("s1", b, nullptr, c, nullptr, otherRunner));
    CAudioDeferredStep longer = step("s2", c, nullptr, d, nullptr, otherRunner);
    longer.frames = 9;
    chain.add(longer);
    chain.flush();
    EXPECT_EQ(g_calls, (std::vector<std::string>{"s0", "s1", "s2"}));
}

TEST_F(DeferredChainTest, AFullQueueRunsWhatItHoldsAndTheActivationFlushesAndRestores) {
    CAudioDeferredChain outer;
    CAudioDeferredChain inner;
    EXPECT_EQ(CAudioDeferredChain::active(), nullptr);
    {
        CAudioDeferredChain::CActivation a(outer);
        EXPECT_EQ(CAudioDeferredChain::active(), &outer);
        double* in = buffer();
        for (int32_t i = 0; i < CAudioDeferredChain::kCapacity; ++i)
            outer.add(step("s", in, nullptr, buffer(), nullptr));
        EXPECT_TRUE(g_calls.empty());
        outer.add(step("t", in, nullptr, buffer(), nullptr));
        EXPECT_EQ(g_calls.size(), size_t(CAudioDeferredChain::kCapacity));
        {
            // A nested activation runs what the outer chain holds first.
            CAudioDeferredChain::CActivation b(inner);
            EXPECT_EQ(g_calls.size(), size_t(CAudioDeferredChain::kCapacity) + 1);
            EXPECT_EQ(CAudioDeferredChain::active(), &inner);
            inner.add(step("u", in, nullptr, buffer(), nullptr));
        }
        EXPECT_EQ(g_calls.back(), "u");
        EXPECT_EQ(CAudioDeferredChain::active(), &outer);
        outer.add(step("v", in, nullptr, buffer(), nullptr));
        CAudioDeferredChain::flushActive();
        EXPECT_EQ(g_calls.back(), "v");
    }
    EXPECT_EQ(CAudioDeferredChain::active(), nullptr);
}

} // namespace

// What the runners saw of each output: "r" where somebody but the next step of the chain reads it,
// "-" where the runner may keep it in registers.
std::vector<std::string> g_reads;
void recordReads(const CAudioDeferredStep* steps, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        std::string seen = static_cast<const char*>(steps[i].context);
        seen += ':';
        for (int32_t c = 0; c < 2; ++c) seen += steps[i].out[c] ? (steps[i].outRead[c] ? 'r' : '-') : '.';
        g_reads.push_back(seen);
    }
}

TEST_F(DeferredChainTest, StepsLearnWhichOutputsAnybodyButTheNextStepReads) {
    // Four bands of a channel pair, as a stack leaves them: the graph has let go of every band's
    // output but the last one's and band 1's channel B (a meter still holds it); band 2's channel
    // A also feeds a step of another kind. Each band's output is checked by a final step.
    g_reads.clear();
    double* in[2] = {buffer(), buffer()};
    double* out[4][2];
    CAudioDeferredChain chain;
    const char* names[4] = {"b0", "b1", "b2", "b3"};
    for (int b = 0; b < 4; ++b) {
        for (double*& o : out[b]) o = pool.acquire(64);
        double* const* from = b ? out[b - 1] : in;
        chain.add(step(names[b], from[0], from[1], out[b][0], out[b][1], recordReads));
        chain.addFinal(step("check", nullptr, nullptr, out[b][0], nullptr, otherRunner));
        if (b == 2) chain.add(step("tap", out[2][0], nullptr, buffer(), nullptr, recordReads));
    }
    for (int b = 0; b < 3; ++b) {
        CBlockBufferPool::release(out[b][0]);
        if (b != 1) CBlockBufferPool::release(out[b][1]);
    }
    chain.flush();
    EXPECT_EQ(g_reads, (std::vector<std::string>{"b0:--", "b1:-r", "b2:r-", "b3:rr", "tap:r."}));
    CBlockBufferPool::release(out[1][1]);
    CBlockBufferPool::release(out[3][0]);
    CBlockBufferPool::release(out[3][1]);
}

} // namespace deferredchaintest
