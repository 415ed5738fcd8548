// The cross-faded delay line: plain delays in and out of place, priming, fades against a raised
// cosine worked out here, queued and replaced requests, resizing that keeps the recent past,
// feedback against a recursion computed here, chunk limits and the pool's buffers coming back.
#include "Audio/Env/CBlockBufferPool.h"
#include "Audio/Graph/CDSPModDelay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace audiotest::delaylinetest {
namespace {

using namespace kel;

constexpr long double kPiL = 3.141592653589793238462643383279502884L;

// The size class a block of b doubles falls in.
int32_t classOfBlock(int32_t b) {
    return (b * 8 - 1) / CBlockBufferPool::kClassStep;
}

// A signal whose samples are all different, so a wrong read shows.
std::vector<double> ramp(int32_t n, double start = 1.0) {
    std::vector<double> x(static_cast<size_t>(n));
    for (int32_t t = 0; t < n; ++t) x[size_t(t)] = start + 0.25 * t + 0.001 * (t % 7);
    return x;
}

// Runs in[from, to) through the line in blocks of block frames (settling fresh before each),
// into out at the same positions; in place when inPlace.
void run(CDSPModDelay& line, const std::vector<double>& in, std::vector<double>& out, int32_t from,
         int32_t to, int32_t block, bool inPlace = false) {
    if (out.size() < in.size()) out.resize(in.size());
    for (int32_t t = from; t < to; t += block) {
        const int32_t n = std::min(block, to - t);
        if (inPlace) {
            std::copy(in.begin() + t, in.begin() + t + n, out.begin() + t);
            line.settleFresh(out.data() + t, n);
            line.process(out.data() + t, out.data() + t, n);
        } else {
            line.settleFresh(in.data() + t, n);
            line.process(in.data() + t, out.data() + t, n);
        }
    }
}

// x[t - d], or fill before the start.
double delayed(const std::vector<double>& x, int32_t t, int32_t d, double fill = 0.0) {
    return t - d >= 0 ? x[size_t(t - d)] : fill;
}

// The new delay's weight k samples into a fade of f samples: 0.5 - 0.5 cos(k pi / f), in long
// double, independent of the line's recurrence.
double newWeight(int32_t k, int32_t f) {
    return double(0.5L - 0.5L * std::cos(kPiL * (long double)k / (long double)f));
}

// One requested delay and when (sample index) it is requested.
struct Request {
    int32_t at;
    int32_t delay;
};

// The output of an ideal line with unlimited history: fades of f samples chained as the line
// chains them (a request during a fade is queued, a later one replaces it, one equal to the
// current delay cancels the queue).
std::vector<double> reference(const std::vector<double>& x, int32_t initialDelay,
                              std::vector<Request> requests, int32_t f) {
    std::vector<double> y(x.size());
    int32_t delay = initialDelay, previous = 0, pending = -1, k = -1; // k < 0: not fading
    size_t r = 0;
    for (int32_t t = 0; t < int32_t(x.size()); ++t) {
        while (r < requests.size() && requests[r].at == t) {
            const int32_t d = requests[r++].delay;
            if (k >= 0)
                pending = d == delay ? -1 : d;
            else if (d != delay) {
                previous = delay;
                delay = d;
                k = 0;
            }
        }
        if (k >= 0) {
            const double w = newWeight(k, f);
            y[size_t(t)] = (1.0 - w) * delayed(x, t, previous) + w * delayed(x, t, delay);
            if (++k == f) {
                k = -1;
                if (pending >= 0) {
                    previous = delay;
                    delay = pending;
                    pending = -1;
                    k = 0;
                }
            }
        } else {
            y[size_t(t)] = delayed(x, t, delay);
        }
    }
    return y;
}

// Runs the line over x with the requests made between blocks (each request time must fall on a
// block boundary of the block size given).
std::vector<double> runWithRequests(CDSPModDelay& line, const std::vector<double>& x,
                                    const std::vector<Request>& requests, int32_t block) {
    std::vector<double> out(x.size());
    size_t r = 0;
    for (int32_t t = 0; t < int32_t(x.size());) {
        while (r < requests.size() && requests[r].at == t) line.mainTap.setTarget(requests[r++].delay, 0.5);
        int32_t end = std::min(t + block, int32_t(x.size()));
        if (r < requests.size()) end = std::min(end, requests[r].at);
        run(line, x, out, t, end, end - t);
        t = end;
    }
    return out;
}

void expectNear(const std::vector<double>& got, const std::vector<double>& want, double tolerance) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t t = 0; t < got.size(); ++t) {
        if (std::fabs(got[t] - want[t]) > tolerance * (1.0 + std::fabs(want[t]))) {
            ADD_FAILURE() << "sample " << t << ": " << got[t] << " instead of " << want[t];
            return;
        }
    }
}

// Records the chunk lengths that reach the vector operations.
class ChunkProbe : public CDSPModDelay {
public:
    void mulAdd(const double* a, const double* b, double* out, int32_t n, double gain) override {
        chunks.push_back(n);
        CDSPModDelay::mulAdd(a, b, out, n, gain);
    }
    void add(const double* src, double* dst, int32_t n) override {
        chunks.push_back(n);
        CDSPModDelay::add(src, dst, n);
    }
    std::vector<int32_t> chunks;
};

// ---- Plain delays ------------------------------------------------------------------------------

TEST(DelayLine, DelayZeroIsTheIdentityInAndOutOfPlace) {
    for (const bool inPlace : {false, true}) {
        SCOPED_TRACE(inPlace);
        CBlockBufferPool pool;
        CDSPModDelay line;
        line.setup(&pool, 1024, 662, false, 662);
        const std::vector<double> x = ramp(5000);
        std::vector<double> out;
        // Blocks that end inside and across ring blocks.
        run(line, x, out, 0, 5000, 333, inPlace);
        EXPECT_EQ(out, x);
    }
}

TEST(DelayLine, DelayOneWithOneBlockRingShiftsBySingleSample) {
    CBlockBufferPool pool;
    CDSPModDelay line;
    line.setup(&pool, 512, 662, false, 0);
    line.mainTap.setTarget(1, 0.5); // fresh: at once
    EXPECT_FALSE(line.mainTap.isFading());
    EXPECT_EQ(line.mainTap.delay(), 1);
    EXPECT_EQ(line.ringCount(), 1); // (512 + 1 + 255) / 512
    const std::vector<double> x = ramp(64 * 20);
    std::vector<double> out;
    run(line, x, out, 0, int32_t(x.size()), 64);
    EXPECT_EQ(out[0], 0.0);
    for (int32_t t = 1; t < int32_t(x.size()); ++t) ASSERT_EQ(out[size_t(t)], x[size_t(t - 1)]) << t;
}

TEST(DelayLine, PrimingFillsTheHistoryWithTheFirstSample) {
    CBlockBufferPool pool;
    CDSPModDelay line;
    line.setup(&pool, 1024, 662, true, 662);
    line.mainTap.setTarget(100, 0.5);
    // Run a while, then reset: the line starts again from the first sample of the next block.
    std::vector<double> warm = ramp(3000, -50.0), sink;
    run(line, warm, sink, 0, 3000, 256);
    line.reset();
    EXPECT_TRUE(line.fresh);
    // An empty block leaves the line fresh.
    line.settleFresh(nullptr, 0);
    EXPECT_TRUE(line.fresh);
    std::vector<double> x = ramp(2000, 0.7);
    x[0] = 0.7;
    std::vector<double> out;
    run(line, x, out, 0, 2000, 128);
    EXPECT_EQ(line.fillValue, 0.7);
    for (int32_t t = 0; t < 100; ++t) ASSERT_EQ(out[size_t(t)], 0.7) << t;
    for (int32_t t = 100; t < 2000; ++t) ASSERT_EQ(out[size_t(t)], x[size_t(t - 100)]) << t;
}

TEST(DelayLine, WithoutPrimingTheHistoryIsZeroAfterReset) {
    CBlockBufferPool pool;
    CDSPModDelay line;
    line.setup(&pool, 1024, 10, false, 0);
    line.mainTap.setTarget(300, 0.5);
    std::vector<double> warm = ramp(3000, 5.0), sink;
    run(line, warm, sink, 0, 3000, 500);
    line.reset();
    const std::vector<double> x = ramp(1000);
    std::vector<double> out;
    run(line, x, out, 0, 1000, 100);
    for (int32_t t = 0; t < 1000; ++t) ASSERT_EQ(out[size_t(t)], delayed(x, t, 300)) << t;
}

// ---- Fades -------------------------------------------------------------------------------------

TEST(DelayLine, ChangeFromZeroToThousandFadesFor662SamplesAndGrowsTheRing) {
    CBlockBufferPool pool;
    CDSPModDelay line;
    line.setup(&pool, 1024, 662, false, 662);
    EXPECT_EQ(line.ringCount(), 1);
    const int32_t change = 3000;
    const std::vector<double> x = ramp(6000);
    std::vector<double> out;
    run(line, x, out, 0, change, 512);

    line.mainTap.setTarget(1000, 0.5);
    EXPECT_TRUE(line.mainTap.isFading());
    EXPECT_EQ(line.variant(), CDSPModDelayBase::Variant::faded);
    EXPECT_EQ(line.ringCount(), 2); // (1024 + 1000 + 255) / 1024
    EXPECT_EQ(line.ringLength(), 2048);
    run(line, x, out, change, change + 661, 100);
    EXPECT_TRUE(line.mainTap.isFading());
    EXPECT_EQ(line.mainTap.fadeRemaining(), 1);
    run(line, x, out, change + 661, change + 662, 1);
    EXPECT_FALSE(line.mainTap.isFading());
    EXPECT_EQ(line.variant(), CDSPModDelayBase::Variant::plain);
    EXPECT_EQ(line.ringCount(), 2);
    run(line, x, out, change + 662, 6000, 512);

    // The ring held 1,024 samples of history, so the new delay reads the true input from the
    // first sample of the fade on.
    expectNear(out, reference(x, 0, {{change, 1000}}, 662), 1e-12);
    for (int32_t t = change + 1000; t < 6000; ++t) ASSERT_EQ(out[size_t(t)], x[size_t(t - 1000)]) << t;
}

struct FadeCase {
    int32_t fadeLength;
    int32_t block;
};

TEST(DelayLine, FadeWeightsFollowTheRaisedCosine) {
    // A step: ones before the change, zeros from it on. Fading from delay 0 to delay 1,000 (longer
    // than every fade), the old tap reads zeros and the new tap ones, so the output is the new
    // delay's weight itself.
    const FadeCase cases[] = {{1, 64}, {2, 64}, {7, 3}, {662, 100}, {662, 662}, {441, 1}};
    for (const FadeCase& c : cases) {
        SCOPED_TRACE(c.fadeLength);
        CBlockBufferPool pool;
        CDSPModDelay line;
        line.setup(&pool, 256, c.fadeLength, false, 1100); // the ring holds delay 1,000's history
        const int32_t change = 1200;
        std::vector<double> x(size_t(change + c.fadeLength + 10), 0.0);
        std::fill(x.begin(), x.begin() + change, 1.0);
        std::vector<double> out;
        run(line, x, out, 0, change, 256);
        line.mainTap.setTarget(1000, 0.5);
        run(line, x, out, change, int32_t(x.size()), c.block);
        for (int32_t k = 0; k < c.fadeLength; ++k)
            ASSERT_NEAR(out[size_t(change + k)], newWeight(k, c.fadeLength), 1e-12) << k;
        // Then the new delay alone.
        for (int32_t t = change + c.fadeLength; t < int32_t(x.size()); ++t)
            ASSERT_EQ(out[size_t(t)], 1.0) << t;
    }
}

TEST(DelayLine, RequestsDuringAFadeAreQueuedAndTheLastOneWins) {
    CBlockBufferPool pool;
    CDSPModDelay line;
    line.setup(&pool, 1024, 662, false, 662);
    const std::vector<double> x = ramp(8000);
    std::vector<double> out;
    run(line, x, out, 0, 3000, 500);
    line.mainTap.setTarget(1000, 0.5);
    run(line, x, out, 3000, 3100, 100);
    line.mainTap.setTarget(300, 0.5);
    EXPECT_EQ(line.mainTap.pendingDelay(), 300);
    line.mainTap.setTarget(600, 0.5);
    EXPECT_EQ(line.mainTap.pendingDelay(), 600);
    EXPECT_EQ(line.mainTap.delay(), 1000);
    run(line, x, out, 3100, 3662, 81);
    // The second fade starts where the first ends, from 1,000 to 600.
    EXPECT_TRUE(line.mainTap.isFading());
    EXPECT_EQ(line.mainTap.previousDelay(), 1000);
    EXPECT_EQ(line.mainTap.delay(), 600);
    EXPECT_EQ(line.mainTap.pendingDelay(), -1);
    EXPECT_EQ(line.mainTap.fadeRemaining(), 662);
    run(line, x, out, 3662, 8000, 512);
    EXPECT_FALSE(line.mainTap.isFading());
    EXPECT_EQ(line.ringCount(), 1); // (1024 + 662 + 255) / 1024 once only 600 is in use

    expectNear(out, reference(x, 0, {{3000, 1000}, {3100, 300}, {3100, 600}}, 662), 1e-12);
}

TEST(DelayLine, ARequestForTheCurrentDelayCancelsTheQueuedOne) {
    CBlockBufferPool pool;
    CDSPModDelay line;
    line.setup(&pool, 512, 100, false, 1000); // room for delay 700's history from the start
    const std::vector<double> x = ramp(3000);
    const std::vector<Request> requests = {{1000, 700}, {1020, 50}, {1040, 700}};
    const std::vector<double> out = runWithRequests(line, x, requests, 20);
    EXPECT_FALSE(line.mainTap.isFading());
    EXPECT_EQ(line.mainTap.delay(), 700);
    expectNear(out, reference(x, 0, requests, 100), 1e-12);
}

TEST(DelayLine, ResizingKeepsTheRecentPastBehindTheWritePosition) {
    // Growing and shrinking rings, the change at a block boundary of the ring (write offset 0)
    // and inside a block. The old ring has run long enough and is long enough to hold all the
    // history the new delay reads, so nothing but the true input may come out.
    struct Case {
        int32_t from, to, at, block;
    };
    const Case cases[] = {
        {2000, 1000, 5000, 100}, {2000, 1000, 5120, 512}, {3500, 200, 7001, 77}, {9000, 10, 20000, 256},
        {1000, 2000, 5000, 100}, {1000, 2000, 5120, 512}, {200, 1000, 7001, 77}, {3000, 4000, 9000, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.from << " -> " << c.to << " at " << c.at);
        CBlockBufferPool pool;
        CDSPModDelay line;
        line.setup(&pool, 1024, 300, false, 0);
        line.mainTap.setTarget(c.from, 0.5);
        const std::vector<double> x = ramp(c.at + 12000);
        const std::vector<Request> requests = {{c.at, c.to}};
        const std::vector<double> out = runWithRequests(line, x, requests, c.block);
        EXPECT_EQ(line.ringCount(), (1024 + c.to + 255) / 1024);
        // Compare from the first sample whose delayed input exists for both delays, so the
        // fill value of the start does not matter.
        const std::vector<double> want = reference(x, c.from, requests, 300);
        const size_t skip = size_t(std::max(c.from, c.to));
        expectNear(std::vector<double>(out.begin() + skip, out.end()),
                   std::vector<double>(want.begin() + skip, want.end()), 1e-12);
    }
}

TEST(DelayLine, ResetEndsAFadeWithTheQueuedDelayAndEmptiesTheRing) {
    CBlockBufferPool pool;
    {
        CDSPModDelay line;
        line.setup(&pool, 1024, 662, false, 0);
        const std::vector<double> x = ramp(4000);
        std::vector<double> out;
        run(line, x, out, 0, 2000, 500);
        line.mainTap.setTarget(5000, 0.5);
        line.mainTap.setTarget(3000, 0.5);
        EXPECT_EQ(line.ringCount(), (1024 + 5000 + 255) / 1024);
        line.reset();
        EXPECT_FALSE(line.mainTap.isFading());
        EXPECT_EQ(line.mainTap.delay(), 3000);
        EXPECT_EQ(line.variant(), CDSPModDelayBase::Variant::plain);
        EXPECT_EQ(line.ringCount(), (1024 + 3000 + 255) / 1024);
        EXPECT_TRUE(line.fresh);
        EXPECT_EQ(line.writeBlock(), 0);
        EXPECT_EQ(line.writeOffset(), 0);
        EXPECT_EQ(line.writePosition(), line.ringLength());
        for (int32_t i = 0; i < line.ringCount(); ++i) EXPECT_EQ(line.ringBlock(i), nullptr) << i;
        // While fresh, a new delay takes effect at once.
        line.mainTap.setTarget(10, 0.5);
        EXPECT_FALSE(line.mainTap.isFading());
        run(line, x, out, 0, 4000, 300);
        for (int32_t t = 0; t < 4000; ++t) ASSERT_EQ(out[size_t(t)], delayed(x, t, 10)) << t;
    }
}

// ---- Feedback ----------------------------------------------------------------------------------

TEST(DelayLine, FeedbackWritesTheInputPlusTheScaledDelayedRing) {
    // With the main tap at 0 the output is what enters the ring: y[t] = x[t] + g y[t - D].
    for (const int32_t d : {1, 37, 300, 1500}) {
        SCOPED_TRACE(d);
        CBlockBufferPool pool;
        CDSPModDelay line;
        line.setup(&pool, 512, 64, false, 0);
        line.setFeedbackEnabled(true);
        EXPECT_EQ(line.variant(), CDSPModDelayBase::Variant::feedback);
        line.feedbackTap.setTarget(d, 0.5);
        const std::vector<double> x = ramp(5000);
        std::vector<double> out;
        run(line, x, out, 0, 5000, 1000);
        std::vector<double> y(x.size());
        for (int32_t t = 0; t < 5000; ++t)
            y[size_t(t)] = x[size_t(t)] + 0.5 * (t >= d ? y[size_t(t - d)] : 0.0);
        expectNear(out, y, 1e-12);
    }
}

TEST(DelayLine, FeedbackFadesBetweenDelayAndGain) {
    CBlockBufferPool pool;
    CDSPModDelay line;
    line.setup(&pool, 512, 50, false, 0);
    line.setFeedbackEnabled(true);
    line.feedbackTap.setTarget(40, 0.25);
    const std::vector<double> x = ramp(3000);
    std::vector<double> out;
    run(line, x, out, 0, 1000, 128);
    line.feedbackTap.setTarget(90, 0.5);
    EXPECT_EQ(line.variant(), CDSPModDelayBase::Variant::feedbackFaded);
    run(line, x, out, 1000, 3000, 128);
    EXPECT_EQ(line.variant(), CDSPModDelayBase::Variant::feedback);

    std::vector<double> y(x.size());
    auto at = [&](int32_t t) { return t >= 0 ? y[size_t(t)] : 0.0; };
    for (int32_t t = 0; t < 3000; ++t) {
        double fed;
        if (t < 1000) {
            fed = 0.25 * at(t - 40);
        } else if (t < 1050) {
            const double w = newWeight(t - 1000, 50);
            fed = (1.0 - w) * 0.25 * at(t - 40) + w * 0.5 * at(t - 90);
        } else {
            fed = 0.5 * at(t - 90);
        }
        y[size_t(t)] = x[size_t(t)] + fed;
    }
    expectNear(out, y, 1e-12);
}

TEST(DelayLine, ChunksStayWithin256SamplesAndTheirBlocks) {
    // The feedback paths accumulate through mulAdd and add once per chunk, which shows the
    // chunks: a feedback gain of 0 leaves the signal alone.
    CBlockBufferPool pool; // outlives the line, which gives its blocks back
    ChunkProbe line;
    line.setup(&pool, 1024, 100, false, 0);
    line.setFeedbackEnabled(true);
    line.feedbackTap.setTarget(700, 0.0);
    line.mainTap.setTarget(5, 0.5);
    const std::vector<double> x = ramp(1000);
    std::vector<double> out;
    run(line, x, out, 0, 1000, 1000);
    ASSERT_GE(line.chunks.size(), 4u);
    int32_t sum = 0;
    for (int32_t n : line.chunks) {
        EXPECT_GE(n, 1);
        EXPECT_LE(n, 256);
        sum += n;
    }
    EXPECT_EQ(sum, 1000);
    for (int32_t t = 0; t < 1000; ++t) ASSERT_EQ(out[size_t(t)], delayed(x, t, 5)) << t;

    // Within a fade the chunks end where the fade ends, and never cross a ring block.
    line.chunks.clear();
    line.feedbackTap.setTarget(700, 0.5);
    const int32_t start = line.writeOffset();
    std::vector<double> more = ramp(1000, 3.0), sink;
    line.process(more.data(), more.data(), 1000);
    int32_t position = start, faded = 0;
    bool fadeEndSeen = false;
    for (int32_t n : line.chunks) {
        EXPECT_LE(n, 256);
        EXPECT_LE(position % 1024 + n, 1024) << "chunk crosses a ring block";
        position += n;
        faded += n;
        if (faded == 100) fadeEndSeen = true;
    }
    EXPECT_TRUE(fadeEndSeen);
}

// ---- Pool buffers ------------------------------------------------------------------------------

TEST(DelayLine, EveryRingBlockGoesBackToThePool) {
    CBlockBufferPool pool;
    const int32_t cls = classOfBlock(1024);
    int32_t made = 0;
    {
        CDSPModDelay line;
        line.setup(&pool, 1024, 200, true, 200);
        line.mainTap.setTarget(12000, 0.5); // (1024 + 12000 + 255) / 1024 = 12 blocks: past the inline room
        const std::vector<double> x = ramp(30000);
        std::vector<double> out;
        run(line, x, out, 0, 20000, 480);
        for (int32_t i = 0; i < line.ringCount(); ++i) made += line.ringBlock(i) != nullptr;
        EXPECT_EQ(made, 12);
        EXPECT_EQ(pool.freeCount(cls), 0);
        for (int32_t i = 0; i < line.ringCount(); ++i)
            EXPECT_EQ(CBlockBufferPool::refCount(line.ringBlock(i)), 1);

        line.reset();
        EXPECT_EQ(pool.freeCount(cls), made);
        // A shrink through a fade gives the surplus back at once; the copy block of a grow comes
        // from the pool too.
        run(line, x, out, 0, 20000, 480);
        line.mainTap.setTarget(100, 0.5);
        run(line, x, out, 20000, 21000, 480);
        EXPECT_EQ(line.ringCount(), 1);
        EXPECT_EQ(pool.freeCount(cls), made - 1);
        line.mainTap.setTarget(4000, 0.5);
        run(line, x, out, 21000, 30000, 480);
    }
    // Destruction: everything back, each once (the ring never held more than it did at first).
    EXPECT_EQ(pool.freeCount(cls), made);
}

TEST(DelayLine, SetupAgainReleasesTheOldRing) {
    CBlockBufferPool pool;
    CDSPModDelay line;
    line.setup(&pool, 1024, 100, false, 0);
    line.mainTap.setTarget(3000, 0.5);
    const std::vector<double> x = ramp(8000);
    std::vector<double> out;
    run(line, x, out, 0, 8000, 500);
    line.setup(&pool, 512, 100, false, 0);
    EXPECT_EQ(pool.freeCount(classOfBlock(1024)), 4);
    EXPECT_EQ(line.mainTap.delay(), 0);
    EXPECT_EQ(line.ringCount(), 1); // (512 + 0 + 255) / 512
    run(line, x, out, 0, 8000, 500);
    EXPECT_EQ(out, x);
}

} // namespace
} // namespace audiotest::delaylinetest
