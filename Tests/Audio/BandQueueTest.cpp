// The band queue's hold on block buffers: a closed band keeps only the buffers someone outside it
// still holds (its outputs), lets go of its inner signals at once so that the bands queued after
// it reuse them, and still runs exactly as its modules would, its inner signals in room of their
// own. The bands here are made by hand as a graph makes them: each module takes a new buffer (the
// graph's reference), queues its item, and the graph lets go of a buffer once its last reader has
// run.
#include "Audio/Env/CBlockBufferPool.h"
#include "Audio/Graph/CAudioBandQueue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

namespace bandqueuetest {

namespace {

using kel::CAudioBandItem;
using kel::CAudioBandQueue;
using kel::CAudioBandRecord;
using kel::CBlockBufferPool;

constexpr int32_t kQueueFrames = 64;

void queueAbs(const CAudioBandItem& item) {
    for (int32_t i = 0; i < item.frames; ++i) item.out[i] = std::fabs(item.in[0][i]);
}
void queueHalf(const CAudioBandItem& item) {
    for (int32_t i = 0; i < item.frames; ++i) item.out[i] = item.in[0][i] * 0.5;
}
void queueMix(const CAudioBandItem& item) {
    for (int32_t i = 0; i < item.frames; ++i) item.out[i] = item.in[0][i] - item.in[1][i];
}

bool g_queueLastOpen = false;
int32_t g_queueRuns = 0;
// A band queued whole here: out = in - 1 (held[0] in, held[1] out); the plan is its scale.
void runWhole(const CAudioBandRecord& band) {
    const double scale = *static_cast<const double*>(band.whole);
    for (int32_t i = 0; i < kQueueFrames; ++i) band.held[1][i] = (band.held[0][i] - 1.0) * scale;
}
void runQueuedBands(CAudioBandRecord* bands, int32_t count, bool lastOpen) {
    g_queueLastOpen = lastOpen;
    ++g_queueRuns;
    for (int32_t k = 0; k < count; ++k) {
        if (bands[k].whole)
            runWhole(bands[k]);
        else
            bands[k].runItems();
    }
}

class BandQueue : public ::testing::Test {
protected:
    double* take() {
        double* b = pool.acquire(kQueueFrames * int32_t(sizeof(double)));
        made.insert(b);
        return b;
    }
    void queue(CAudioBandQueue::Runner, CAudioBandItem::Compute f, double* in0, double* in1, double* out) {
        CAudioBandItem item{f, nullptr, 0, kQueueFrames};
        item.in[0] = in0;
        item.in[1] = in1;
        item.out = out;
        ASSERT_TRUE(bands.add(item));
    }
    // One band as the graph runs it: a = |x|, h = a / 2, out = h - x. The graph lets go of a once
    // h has queued and of h once out has; out goes on to the band's consumer. With meter, a reader
    // outside the band (a meter) holds h as well.
    double* band(double* x, double** meter = nullptr) {
        bands.openBand(runQueuedBands);
        double* a = take();
        queue(runQueuedBands, queueAbs, x, nullptr, a);
        double* h = take();
        queue(runQueuedBands, queueHalf, a, nullptr, h);
        CBlockBufferPool::release(a);
        if (meter) {
            CBlockBufferPool::addRef(h);
            *meter = h;
        }
        double* out = take();
        queue(runQueuedBands, queueMix, h, x, out);
        CBlockBufferPool::release(h);
        return out;
    }

    CBlockBufferPool pool;
    CAudioBandQueue bands;
    std::set<double*> made; // every buffer the pool handed out
};

TEST_F(BandQueue, ClosedBandsHoldOnlyTheirOutputsAndStillRunAsTheirModulesWould) {
    double* input = take();
    std::vector<double> expected(kQueueFrames);
    for (int32_t i = 0; i < kQueueFrames; ++i) {
        input[i] = std::sin(0.37 * i) - 0.2;
        expected[size_t(i)] = input[i];
    }
    double* x = input;
    std::vector<double*> outputs;
    for (int32_t k = 0; k < CAudioBandQueue::kBands; ++k) {
        double* out = band(x, nullptr);
        bands.closeBand();
        outputs.push_back(out);
        // The graph hands the output to the next band and lets go of the input it read.
        if (x != input) CBlockBufferPool::release(x);
        x = out;
        for (double& v : expected) v = std::fabs(v) * 0.5 - v;
    }
    // Every band reused the inner buffers the one before let go of: the pool made the input, the
    // outputs and the two inner buffers of one band, not two more for every band.
    EXPECT_EQ(made.size(), size_t(1 + CAudioBandQueue::kBands + 2));
    EXPECT_EQ(CBlockBufferPool::refCount(outputs.back()), 2) << "the graph's and the last band's";
    // The buffers the bands let go of belong to others by the time the bands run (here a marker
    // in each): the bands neither read nor write them.
    std::vector<double*> others;
    while (pool.freeCount(CBlockBufferPool::sizeClassOf(input)) > 0) {
        double* b = take();
        for (int32_t i = 0; i < kQueueFrames; ++i) b[i] = 1e300;
        others.push_back(b);
    }
    EXPECT_EQ(others.size(), size_t(2));
    g_queueRuns = 0;
    bands.flush();
    EXPECT_EQ(g_queueRuns, 1);
    EXPECT_FALSE(g_queueLastOpen);
    for (int32_t i = 0; i < kQueueFrames; ++i) ASSERT_EQ(x[i], expected[size_t(i)]) << i;
    for (double* b : others) {
        for (int32_t i = 0; i < kQueueFrames; ++i) ASSERT_EQ(b[i], 1e300) << i;
        CBlockBufferPool::release(b);
    }
    // Every reference the queue took is gone: the last output is the graph's alone.
    EXPECT_EQ(CBlockBufferPool::refCount(x), 1);
    CBlockBufferPool::release(x);
    CBlockBufferPool::release(input);
}

TEST_F(BandQueue, ASignalReadOutsideTheBandIsHeldAndWritten) {
    double* input = take();
    for (int32_t i = 0; i < kQueueFrames; ++i) input[i] = 0.01 * i - 0.3;
    for (bool closed : {true, false}) {
        SCOPED_TRACE(closed ? "closed band" : "band still open when a reader flushes");
        double* meter = nullptr;
        double* out = band(input, &meter);
        if (closed) bands.closeBand();
        EXPECT_EQ(CBlockBufferPool::refCount(meter), 3) << "the meter's and the band's two items'";
        bands.flush();
        EXPECT_EQ(g_queueLastOpen, !closed);
        for (int32_t i = 0; i < kQueueFrames; ++i) {
            ASSERT_EQ(meter[i], std::fabs(input[i]) * 0.5) << i;
            ASSERT_EQ(out[i], std::fabs(input[i]) * 0.5 - input[i]) << i;
        }
        EXPECT_EQ(CBlockBufferPool::refCount(meter), 1);
        CBlockBufferPool::release(meter);
        CBlockBufferPool::release(out);
    }
    CBlockBufferPool::release(input);
}

// Bands queued whole run in queue order among bands queued item by item, hold their buffers until
// they have run (the graph lets go of them at once), and a full queue runs before it takes one.
TEST_F(BandQueue, WholeBandsRunInOrderAndHoldTheirBuffersUntilTheyRun) {
    double* input = take();
    for (int32_t i = 0; i < kQueueFrames; ++i) input[i] = 0.02 * i - 0.5;
    const double scale = 3.0;
    double* x = input;
    std::vector<double> expected(input, input + kQueueFrames);
    g_queueRuns = 0;
    for (int32_t k = 0; k < CAudioBandQueue::kBands + 3; ++k) {
        double* out = nullptr;
        if (k % 3 == 1) {
            out = band(x);
            bands.closeBand();
            for (double& v : expected) v = std::fabs(v) * 0.5 - v;
        } else {
            out = take();
            double* held[2] = {x, out};
            bands.addWhole(runQueuedBands, &scale, held, 2);
            EXPECT_EQ(CBlockBufferPool::refCount(out), 2) << "the graph's and the queue's";
            for (double& v : expected) v = (v - 1.0) * scale;
        }
        // The graph hands the output on and lets go of the input: the queue still holds it.
        if (x != input) CBlockBufferPool::release(x);
        x = out;
        // The queue ran its first kBands bands when the next came.
        EXPECT_EQ(g_queueRuns, k < CAudioBandQueue::kBands ? 0 : 1) << k;
    }
    EXPECT_EQ(bands.bandCount(), 3);
    bands.flush();
    EXPECT_EQ(g_queueRuns, 2);
    EXPECT_EQ(bands.bandCount(), 0);
    for (int32_t i = 0; i < kQueueFrames; ++i) ASSERT_EQ(x[i], expected[size_t(i)]) << i;
    EXPECT_EQ(CBlockBufferPool::refCount(x), 1) << "the queue let go of everything it held";
    CBlockBufferPool::release(x);
    CBlockBufferPool::release(input);
}

// closedBand finds a band's record only while it is queued, closed and holds items.
TEST_F(BandQueue, AClosedBandIsFoundOnlyWhileItWaits) {
    double* input = take();
    for (int32_t i = 0; i < kQueueFrames; ++i) input[i] = 0.5;
    bands.openBand(runQueuedBands);
    const int32_t index = bands.bandCount() - 1;
    EXPECT_EQ(bands.closedBand(index), nullptr) << "still open";
    bands.closeBand();
    EXPECT_EQ(bands.closedBand(index), nullptr) << "it queued nothing";
    double* out = band(input);
    const int32_t second = bands.bandCount() - 1;
    bands.closeBand();
    ASSERT_NE(bands.closedBand(second), nullptr);
    EXPECT_EQ(bands.closedBand(second)->count, 3);
    bands.flush();
    EXPECT_EQ(bands.closedBand(second), nullptr) << "it ran";
    CBlockBufferPool::release(out);
    CBlockBufferPool::release(input);
}

} // namespace

} // namespace bandqueuetest
