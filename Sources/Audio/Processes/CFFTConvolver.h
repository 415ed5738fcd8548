// Convolution of one channel with a long impulse response, by non-uniformly partitioned
// overlap-save FFTs: short partitions at the start keep the delay to one block, longer ones along
// the response keep the cost per sample low. The partitioning is chosen once per set-up by a cost
// search over measured per-sample costs. The output is the input convolved with the taps and
// delayed by latency() samples; the first sample after set-up or reset stands for the input's
// whole history, so the filter starts in its steady state.
// Owned by one module instance and run on its render thread, set-up included: set-up takes its
// FFT objects with CFFTPool::tryAcquire (CFFTPool::acquire inside a CFFTPool::CBuildScope) and,
// while one is missing, passes the input through delayed by the delay its owner reports, so that
// the signal stays aligned with the paths it meets, and tries again at every block
// (CFFTPool::reserve on the main thread provides the objects ahead of time, refill after a miss).
#pragma once

#include "Audio/Env/CBlockBufferPool.h"
#include "Audio/Processes/CFFTConvolverSegment.h"

#include <cstdint>

namespace kel {

class CFFTConvolver {
public:
    static constexpr int32_t kLevelCount = 11; // partitions of 16 × 2^level samples, level 0..10
    static constexpr int32_t kMinBlockSize = 9;
    static constexpr int32_t kMaxBlockSize = 16384;

    // Measured seconds per sample of one partition and of one segment, by level.
    static const double kPartitionCost[kLevelCount];
    static const double kSegmentCost[kLevelCount];

    // The partitioning: segments in response order, each of count partitions of one level.
    // Levels rise strictly along a plan, so it never has more than kLevelCount entries.
    struct CPlanEntry {
        int32_t level = 0;
        int32_t count = 0;
    };
    struct CPlan {
        CPlanEntry entries[kLevelCount];
        int32_t count = 0;
    };

    enum class CState {
        Empty,   // no taps: the input passes through
        Waiting, // an FFT object is missing: the input passes delayed, set-up retries per block
        Ready,   // convolving
        Failed   // an FFT call failed (noted to the pool): the input passes delayed
    };

    // The block size the plan is made for: blockSize limited to 9..16,384. [any thread]
    static int32_t planBlockSize(int32_t blockSize);
    // The first partition length and so the delay: the smallest power of two not below the
    // limited block size. [any thread]
    static int32_t firstPartitionLength(int32_t blockSize);
    // The cheapest partitioning of tapCount taps for blocks of blockSize (limited to 9..16,384);
    // empty for tapCount <= 0. [any thread]
    static void makePlan(int32_t blockSize, int32_t tapCount, CPlan& plan);

    // Makes sure the pool has idle FFT objects for `convolvers` convolvers of this shape, so that
    // their set-up on the render thread finds them. [any thread, not audio]
    static bool reserve(int32_t blockSize, int32_t tapCount, int32_t convolvers);
    // Adds the FFT objects `convolvers` convolvers of this shape hold to counts, by order (an
    // array of CFFTPool::kOrderCount), so that a caller can reserve for several shapes at once.
    // [any thread]
    static void addNeeds(int32_t blockSize, int32_t tapCount, int32_t convolvers, int32_t* counts);

    CFFTConvolver() = default; // [audio thread]
    // Destroys the segments, last first. [audio thread]
    ~CFFTConvolver();
    CFFTConvolver(const CFFTConvolver&) = delete;
    CFFTConvolver& operator=(const CFFTConvolver&) = delete;

    // Replaces the segments by a new partitioning of tapCount taps for blocks of blockSize
    // (limited to 9..16,384); the taps are not referenced afterwards. Buffers come from pool,
    // which must outlive the convolver. passDelay is the delay at which the input passes while
    // the convolver cannot convolve: the delay its owner reports for the filter (the design's own
    // delay included), latency() when negative. Returns the new state: Empty for no taps, Waiting
    // when an FFT object is not idle yet (the taps are kept until it is). [audio thread]
    CState init(CBlockBufferPool* pool, int32_t blockSize, const double* taps, int32_t tapCount,
                int32_t passDelay = -1);

    // Convolves frames samples of in into out; in and out must not overlap. While Waiting (after
    // trying to finish the set-up) or Failed, out is the input delayed by the pass delay, its
    // first sample standing for the input's history, as a fresh filter takes it. Empty copies
    // the input. [audio thread]
    void process(const double* in, double* out, int32_t frames);

    // Every segment starts fresh at the next block. [audio thread]
    void reset();

    CState state() const { return m_state; }          // [audio thread]
    int32_t latency() const { return m_latency; }     // delay in samples when Ready [audio thread]
    int32_t passDelay() const { return m_passDelay; } // delay while not Ready [audio thread]
    int32_t segmentCount() const { return m_count; }  // [audio thread]
    CFFTConvolverSegment* segment(int32_t i) const {  // [audio thread]
        KEL_ASSERT(i >= 0 && i < m_count);
        return m_segments[i];
    }

private:
    void clear();
    bool attachAll();
    void finishSetup(const double* taps, int32_t tapCount);
    void fail(VecStatus status);
    // The input delayed by the pass delay, through a ring from the pool taken on first use.
    void passDelayed(const double* in, double* out, int32_t frames);

    CState m_state = CState::Empty;
    CBlockBufferPool* m_pool = nullptr;
    int32_t m_latency = 0;
    CFFTConvolverSegment* m_segments[kLevelCount] = {};
    int32_t m_count = 0;
    double* m_pendingTaps = nullptr; // while Waiting: the taps set-up still needs
    int32_t m_pendingCount = 0;
    int32_t m_passDelay = 0;
    double* m_ring = nullptr; // block buffer of m_ringMask + 1 doubles, while passing delayed
    int32_t m_ringMask = 0;
    int32_t m_ringWrite = 0;
};

} // namespace kel
