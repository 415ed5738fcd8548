// The partitioned FFT convolver: its plans against the worked rows, its output against a direct
// convolution computed here (history before the first sample held at that sample's value), the
// steady-state start, reset, pass-through when it cannot filter, and a render loop that allocates
// nothing once every segment has cycled.
#include "Audio/Env/CBlockBufferPool.h"
#include "Audio/Processes/CFFTConvolver.h"
#include "Audio/Processes/CFFTPool.h"

#include "AudioTestSupport.h"
#include "ParamTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace audiotest {
extern constinit thread_local uint64_t t_mallocCount; // AllocationProbe.cpp
}

namespace fftconvolvertest {

using namespace kel;
using audiotest::AllocCounter;
using audiotest::MutexCounter;

namespace {

using Plan = std::vector<std::pair<int32_t, int32_t>>; // (partition length, count)

Plan planOf(int32_t blockSize, int32_t taps) {
    CFFTConvolver::CPlan plan;
    CFFTConvolver::makePlan(blockSize, taps, plan);
    Plan out;
    for (int32_t i = 0; i < plan.count; ++i)
        out.emplace_back(16 << plan.entries[i].level, plan.entries[i].count);
    return out;
}

std::vector<double> randomSignal(size_t n, uint32_t seed, double offset = 0.0) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<double> v(n);
    for (double& x : v) x = offset + dist(gen);
    return v;
}

// y[t] = sum_i h[i] x[t - delay - i], with x[s] = x[0] for s < 0.
std::vector<double> directConvolution(const std::vector<double>& h, const std::vector<double>& x,
                                      int32_t delay) {
    const size_t lead = size_t(delay) + h.size();
    std::vector<double> padded(lead, x[0]);
    padded.insert(padded.end(), x.begin(), x.end());
    std::vector<double> y(x.size());
    for (size_t t = 0; t < x.size(); ++t) {
        // padded[t + lead - delay - i] holds x[t - delay - i].
        const double* p = padded.data() + t + lead - size_t(delay);
        double sum = 0.0;
        for (size_t i = 0; i < h.size(); ++i) sum += h[i] * p[-ptrdiff_t(i)];
        y[t] = sum;
    }
    return y;
}

// Runs x through the convolver in blocks cycling through pattern.
std::vector<double> run(CFFTConvolver& conv, const std::vector<double>& x,
                        const std::vector<int32_t>& pattern) {
    std::vector<double> y(x.size(), -777.0);
    size_t pos = 0;
    for (size_t k = 0; pos < x.size(); ++k) {
        const int32_t frames = int32_t(std::min<size_t>(size_t(pattern[k % pattern.size()]), x.size() - pos));
        conv.process(x.data() + pos, y.data() + pos, frames);
        pos += size_t(frames);
    }
    return y;
}

double relativeError(const std::vector<double>& y, const std::vector<double>& ref) {
    double err = 0.0, peak = 0.0;
    for (size_t i = 0; i < y.size(); ++i) {
        err = std::max(err, std::fabs(y[i] - ref[i]));
        peak = std::max(peak, std::fabs(ref[i]));
    }
    return err / peak;
}

double sum(const std::vector<double>& v) {
    double s = 0.0;
    for (double x : v) s += x;
    return s;
}

TEST(FFTConvolverPlan, WorkedRows) {
    struct Row {
        int32_t blockSize, taps;
        Plan plan;
    };
    const Row rows[] = {
        {64, 1000, {{64, 3}, {256, 4}}},
        {64, 100, {{64, 2}}},
        {64, 64, {{64, 1}}},
        {128, 2647, {{128, 3}, {512, 5}}},
        {512, 3000, {{512, 6}}},
        {64, 20000, {{64, 3}, {256, 3}, {1024, 15}, {16384, 1}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.taps);
        EXPECT_EQ(planOf(row.blockSize, row.taps), row.plan);
    }
}

// Every segment's partition length is the first one plus its start: the delays line up.
TEST(FFTConvolverPlan, SegmentsStartWhereTheirDelayLinesUp) {
    const Plan plan = planOf(64, 20000);
    std::vector<int32_t> starts;
    int32_t offset = 0;
    for (const auto& [length, count] : plan) {
        starts.push_back(offset);
        EXPECT_EQ(length, offset + 64);
        offset += length * count;
    }
    EXPECT_EQ(starts, (std::vector<int32_t>{0, 192, 960, 16320}));
    EXPECT_GE(offset, 20000);
}

TEST(FFTConvolverPlan, FirstPartitionIsTheBlockSizeRoundedUpAndLimited) {
    struct Row {
        int32_t blockSize, first;
    };
    const Row rows[] = {{9, 16},   {12, 16},   {16, 16},       {17, 32},        {64, 64},
                        {65, 128}, {128, 128}, {16384, 16384}, {8, 16},         {1, 16},
                        {0, 16},   {-5, 16},   {16385, 16384}, {1 << 30, 16384}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.blockSize);
        EXPECT_EQ(CFFTConvolver::firstPartitionLength(row.blockSize), row.first);
        const Plan plan = planOf(row.blockSize, 5000);
        ASSERT_FALSE(plan.empty());
        EXPECT_EQ(plan.front().first, row.first);
        for (const auto& [length, count] : plan) {
            EXPECT_LE(length, 16384);
            EXPECT_GE(count, 1);
        }
    }
    EXPECT_TRUE(planOf(64, 0).empty());
}

// The plans that the search finds are the cheapest among all that line up: checked here by
// enumerating every such plan with the cost tables.
TEST(FFTConvolverPlan, NoCheaperAlignedPlanExists) {
    struct Enumerate {
        int32_t taps;
        double best = 1e300;
        void walk(int32_t level, int64_t offset, int64_t first, double cost) {
            const int64_t length = offset + first; // the length this segment must have
            if (length != (int64_t(16) << level)) return;
            cost += CFFTConvolver::kSegmentCost[level];
            // A segment takes all remaining taps only where no longer level could follow it.
            const int64_t k = (taps - offset + length - 1) / length;
            if (level == 10 || offset + ((int64_t(16) << 10) / length - 1) * length >= taps)
                best = std::min(best, cost + double(k) * CFFTConvolver::kPartitionCost[level]);
            for (int32_t next = level + 1; next <= 10; ++next) {
                const int64_t d = (int64_t(16) << next) / length - 1;
                if (offset + d * length < taps)
                    walk(next, offset + d * length, first,
                         cost + double(d) * CFFTConvolver::kPartitionCost[level]);
            }
        }
    };
    for (int32_t taps : {100, 661, 1063, 2647, 5000, 20000, 100000}) {
        for (int32_t block : {16, 32, 64, 512}) {
            Enumerate e{taps};
            const int32_t level0 = int32_t(std::log2(CFFTConvolver::firstPartitionLength(block))) - 4;
            e.walk(level0, 0, CFFTConvolver::firstPartitionLength(block), 0.0);
            CFFTConvolver::CPlan plan;
            CFFTConvolver::makePlan(block, taps, plan);
            double cost = 0.0;
            for (int32_t i = 0; i < plan.count; ++i)
                cost += CFFTConvolver::kSegmentCost[plan.entries[i].level] +
                        plan.entries[i].count * CFFTConvolver::kPartitionCost[plan.entries[i].level];
            EXPECT_NEAR(cost, e.best, 1e-15) << taps << " taps, block " << block;
        }
    }
}

class FFTConvolverRun : public ::testing::Test {
protected:
    // Enough idle FFT objects for a few convolvers of every order the convolver uses.
    static void SetUpTestSuite() {
        for (int32_t order = 5; order <= 15; ++order) CFFTPool::reserve(order, 3);
    }
    CBlockBufferPool pool;
};

TEST_F(FFTConvolverRun, MatchesDirectConvolutionInAnyBlockPattern) {
    struct Case {
        int32_t blockSize, taps;
        std::vector<int32_t> pattern;
        size_t samples;
    };
    const Case cases[] = {
        {64, 1000, {64}, 4000},
        {64, 1000, {1}, 3000},
        {32, 661, {7, 32, 100, 3, 1}, 5000},
        {128, 2647, {128, 1, 300}, 8000},
        {512, 3000, {512}, 9000},
        {9, 50, {9, 2}, 600},
        {16, 16, {5}, 300},
        {64, 20000, {64, 17}, 36000},
    };
    uint32_t seed = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.taps);
        const std::vector<double> h = randomSignal(size_t(c.taps), seed++);
        const std::vector<double> x = randomSignal(c.samples, seed++, 0.3);
        CFFTConvolver conv;
        ASSERT_EQ(conv.init(&pool, c.blockSize, h.data(), c.taps), CFFTConvolver::CState::Ready);
        EXPECT_EQ(conv.latency(), CFFTConvolver::firstPartitionLength(c.blockSize));
        const std::vector<double> y = run(conv, x, c.pattern);
        EXPECT_LT(relativeError(y, directConvolution(h, x, conv.latency())), 1e-12);
    }
}

TEST_F(FFTConvolverRun, OneSampleAtATimeEqualsWholeBlocks) {
    const std::vector<double> h = randomSignal(1063, 7);
    const std::vector<double> x = randomSignal(5000, 8, -0.2);
    CFFTConvolver a, b;
    a.init(&pool, 32, h.data(), 1063);
    b.init(&pool, 32, h.data(), 1063);
    EXPECT_EQ(run(a, x, {1}), run(b, x, {32}));
}

// Constant input from the first sample: the sum of the taps times that value at once, whatever
// the plan.
TEST_F(FFTConvolverRun, ConstantInputGivesTheSteadyOutputFromTheFirstSample) {
    struct Case {
        int32_t blockSize, taps;
    };
    for (const Case& c : {Case{64, 1000}, Case{32, 661}, Case{16, 5000}, Case{512, 3000}, Case{64, 20000}}) {
        SCOPED_TRACE(c.taps);
        const std::vector<double> h = randomSignal(size_t(c.taps), uint32_t(c.taps), 0.1);
        CFFTConvolver conv;
        conv.init(&pool, c.blockSize, h.data(), c.taps);
        const double value = -0.75;
        const std::vector<double> x(size_t(3 * c.taps + 40000 / c.blockSize), value);
        const std::vector<double> y = run(conv, x, {c.blockSize});
        const double expected = value * sum(h);
        for (size_t i = 0; i < y.size(); ++i)
            ASSERT_NEAR(y[i], expected, 1e-12 * std::fabs(expected)) << "sample " << i;
    }
}

TEST_F(FFTConvolverRun, ImpulseFirstIsTakenAsAConstantHistory) {
    const std::vector<double> h = randomSignal(300, 11);
    std::vector<double> x(1000, 0.0);
    x[0] = 1.0;
    CFFTConvolver conv;
    conv.init(&pool, 64, h.data(), 300);
    const std::vector<double> y = run(conv, x, {64});
    // Until the impulse itself comes out, the output is the history's: the sum of the taps.
    for (int32_t t = 0; t < 64; ++t) ASSERT_NEAR(y[size_t(t)], sum(h), 1e-12);
    EXPECT_LT(relativeError(y, directConvolution(h, x, 64)), 1e-12);
}

TEST_F(FFTConvolverRun, ResetPrimesAgainWithTheNextSample) {
    const std::vector<double> h = randomSignal(1000, 21);
    CFFTConvolver conv;
    conv.init(&pool, 64, h.data(), 1000);
    const std::vector<double> noise = randomSignal(2500, 22);
    run(conv, noise, {64, 3});
    conv.reset();
    for (int32_t i = 0; i < conv.segmentCount(); ++i) EXPECT_TRUE(conv.segment(i)->isFresh());
    // After reset the filter behaves as if the new signal had always been there.
    const std::vector<double> x = randomSignal(3000, 23, 0.5);
    const std::vector<double> y = run(conv, x, {64});
    EXPECT_LT(relativeError(y, directConvolution(h, x, 64)), 1e-12);
}

TEST_F(FFTConvolverRun, SegmentsHoldTheirShareOfTheTaps) {
    std::vector<double> h(1000);
    for (size_t i = 0; i < h.size(); ++i) h[i] = double(i + 1);
    CFFTConvolver conv;
    conv.init(&pool, 64, h.data(), 1000);
    ASSERT_EQ(conv.segmentCount(), 2);
    // Taps 1..192 in the first segment, 193..1000 in the second (its last partition padded).
    EXPECT_NEAR(conv.segment(0)->tapSum(), 192.0 * 193.0 / 2.0, 1e-9);
    EXPECT_NEAR(conv.segment(1)->tapSum(), 1000.0 * 1001.0 / 2.0 - 192.0 * 193.0 / 2.0, 1e-9);
}

TEST_F(FFTConvolverRun, WithoutTapsTheInputPassesThrough) {
    CFFTConvolver conv;
    EXPECT_EQ(conv.init(&pool, 64, nullptr, 0), CFFTConvolver::CState::Empty);
    EXPECT_EQ(conv.segmentCount(), 0);
    const std::vector<double> x = randomSignal(100, 31);
    EXPECT_EQ(run(conv, x, {64}), x);
}

// Block sizes outside 9..16,384 are limited: the convolver still filters, delayed by the
// limited size's first partition.
TEST_F(FFTConvolverRun, BlockSizesOutsideTheRangeAreLimited) {
    const std::vector<double> h = randomSignal(700, 41);
    const std::vector<double> x = randomSignal(40000, 42, 0.2);
    for (int32_t blockSize : {0, 4, 20000}) {
        SCOPED_TRACE(blockSize);
        CFFTConvolver conv;
        ASSERT_EQ(conv.init(&pool, blockSize, h.data(), 700), CFFTConvolver::CState::Ready);
        const std::vector<double> y = run(conv, x, {blockSize > 0 ? std::min(blockSize, 512) : 3});
        EXPECT_LT(relativeError(y, directConvolution(h, x, conv.latency())), 1e-12);
    }
}

TEST_F(FFTConvolverRun, SteadyStateAllocatesNothing) {
    const std::vector<double> h = randomSignal(1063, 51);
    const std::vector<double> x = randomSignal(4096, 52);
    std::vector<double> y(x.size());
    for (int32_t blockSize : {32, 512}) {
        CFFTConvolver conv;
        conv.init(&pool, blockSize, h.data(), 1063);
        // Every segment completes a period at least once.
        for (int32_t k = 0; k < 2; ++k) conv.process(x.data(), y.data(), int32_t(x.size()));
        AllocCounter allocations;
        const uint64_t mallocs = audiotest::t_mallocCount;
        for (int32_t round = 0; round < 8; ++round) {
            for (size_t pos = 0; pos < x.size(); pos += size_t(blockSize))
                conv.process(x.data() + pos, y.data() + pos, blockSize);
            if (round == 3) conv.reset();
        }
        EXPECT_EQ(allocations.count(), 0u) << blockSize;
        EXPECT_EQ(audiotest::t_mallocCount - mallocs, 0u) << blockSize;
    }
}

// Set-up, processing and destruction as a module's rebuild runs them on the render thread: no
// waiting lock, and no FFT object built there when the pool has them.
TEST_F(FFTConvolverRun, RebuildOnTheRenderThreadNeverWaits) {
    ASSERT_TRUE(CFFTConvolver::reserve(64, 20000, 2));
    const std::vector<double> h = randomSignal(20000, 81);
    const std::vector<double> x = randomSignal(256, 82);
    std::vector<double> y(x.size());
    const uint64_t built = CFFTPool::builtCount();
    MutexCounter locks;
    for (int32_t rebuild = 0; rebuild < 3; ++rebuild) {
        CFFTConvolver conv;
        ASSERT_EQ(conv.init(&pool, 64, h.data(), 20000), CFFTConvolver::CState::Ready);
        conv.process(x.data(), y.data(), 256);
    }
    EXPECT_EQ(locks.count(), 0u);
    EXPECT_EQ(CFFTPool::builtCount(), built);
}

// A set-up that finds no idle FFT object passes audio through, as late as the filtered output
// would come (its first sample standing for the history), and asks the pool; once the main
// thread has refilled it, the next block finishes the set-up and filters from there, primed.
TEST_F(FFTConvolverRun, MissingFFTObjectsWaitForTheNextBlock) {
    constexpr int32_t kOrder = 7; // block 64, 64 taps: one segment of 64, transforms of 128
    // Requests that tests before this one left in the pool (a convolver that missed) are served
    // first, so that the counts below are this convolver's alone.
    ASSERT_TRUE(CFFTPool::refill());
    ASSERT_EQ(CFFTPool::pendingRequests(kOrder), 0);
    std::vector<CFFTObject*> held;
    while (CFFTObject* o = CFFTPool::tryAcquire(kOrder)) held.push_back(o);
    const std::vector<double> h = randomSignal(64, 61);
    CFFTConvolver conv;
    const uint64_t built = CFFTPool::builtCount();
    ASSERT_EQ(conv.init(&pool, 64, h.data(), 64), CFFTConvolver::CState::Waiting);
    const std::vector<double> x = randomSignal(640, 62);
    std::vector<double> y(x.size());
    conv.process(x.data(), y.data(), 64);
    conv.process(x.data() + 64, y.data() + 64, 64);
    EXPECT_EQ(conv.passDelay(), 64);
    std::vector<double> delayed(64, x[0]);
    delayed.insert(delayed.end(), x.begin(), x.begin() + 64);
    EXPECT_EQ(std::vector<double>(y.begin(), y.begin() + 128), delayed);
    EXPECT_EQ(CFFTPool::builtCount(), built); // the render side never builds
    EXPECT_EQ(CFFTPool::pendingRequests(kOrder), 1);
    ASSERT_TRUE(CFFTPool::refill());
    EXPECT_EQ(CFFTPool::builtCount(), built + 1);
    for (size_t pos = 128; pos < x.size(); pos += 64) conv.process(x.data() + pos, y.data() + pos, 64);
    EXPECT_EQ(conv.state(), CFFTConvolver::CState::Ready);
    const std::vector<double> tail(x.begin() + 128, x.end());
    const std::vector<double> ref = directConvolution(h, tail, 64);
    EXPECT_LT(relativeError(std::vector<double>(y.begin() + 128, y.end()), ref), 1e-12);
    for (CFFTObject* o : held) CFFTPool::release(o);
}

// A transform that fails (here: a record of another code variant than the running one) is
// noted, never logged from the render side, and the input passes through from that block on.
TEST_F(FFTConvolverRun, FailingTransformsPassTheInputThrough) {
    const std::int32_t index = vecDispatchIndex();
    const std::int32_t restore = index <= 1 ? 0 : (index == 2 ? 33 : (index == 3 ? 35 : 70));
    const std::vector<double> h = randomSignal(200, 71);
    CFFTConvolver conv;
    ASSERT_EQ(conv.init(&pool, 64, h.data(), 200), CFFTConvolver::CState::Ready);
    const std::int32_t other = index <= 1 ? 33 : 0;
    if (setProcessorLevelByCode(other) != vecOk || vecDispatchIndex() == index)
        GTEST_SKIP() << "one variant only";
    const uint64_t failures = CFFTPool::failureCount();
    kel::test::CLogCapture log;
    const std::vector<double> x = randomSignal(512, 72);
    std::vector<double> y(x.size());
    for (size_t pos = 0; pos < x.size(); pos += 64) conv.process(x.data() + pos, y.data() + pos, 64);
    ASSERT_EQ(setProcessorLevelByCode(restore), vecOk);
    EXPECT_EQ(conv.state(), CFFTConvolver::CState::Failed);
    EXPECT_EQ(CFFTPool::failureCount(), failures + 1);
    EXPECT_EQ(CFFTPool::lastFailureStatus(), vecBadSpec);
    EXPECT_TRUE(log.lines().empty());
    // The first block completed the first period and failed there: nothing but input came out,
    // as late as the filter's output would (its first sample standing for the history).
    std::vector<double> delayed(64, x[0]);
    delayed.insert(delayed.end(), x.begin(), x.end() - 64);
    EXPECT_EQ(y, delayed);
    // The main thread's next refill reports it, once per process: when an earlier test of the
    // process had a failure noted, its refill may have taken the one report already.
    CFFTPool::refill();
    CFFTPool::noteFailure(vecBadSpec);
    CFFTPool::refill();
    const std::vector<std::string> lines = log.lines();
    ASSERT_EQ(lines.size(), failures == 0 ? 1u : lines.size());
    ASSERT_LE(lines.size(), 1u);
    if (!lines.empty()) {
        EXPECT_NE(lines[0].find("FFT processing failed (status -17)"), std::string::npos) << lines[0];
    }
}

} // namespace

} // namespace fftconvolvertest
