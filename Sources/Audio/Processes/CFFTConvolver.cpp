#include "Audio/Processes/CFFTConvolver.h"

#include "Core/Base/CMemoryPool.h"

#include <climits>
#include <cstring>

namespace kel {

const double CFFTConvolver::kPartitionCost[kLevelCount] = {7.8898e-05, 6.8457e-05, 6.4779e-05, 6.684e-05,
                                                           6.5163e-05, 6.3092e-05, 4.6687e-05, 5.0455e-05,
                                                           5.2838e-05, 5.5967e-05, 7.1091e-05};
const double CFFTConvolver::kSegmentCost[kLevelCount] = {0.00024855,  0.000220029, 0.000214842, 0.000269852,
                                                         0.000291851, 0.000307456, 0.000388251, 0.000484103,
                                                         0.000509724, 0.000617706, 0.000698987};

namespace {

constexpr int32_t kTopLevel = CFFTConvolver::kLevelCount - 1;

// Depth-first search over the ways to cover the response: a segment of level L with d partitions
// is followed by a segment of a level i > L whose partition length is (d + 1) times L's, so that
// every segment's one-period delay equals the first segment's. The list alternates level and
// partition count.
class CPlanSearch {
public:
    void run(int64_t remaining, int32_t level, double cost) {
        m_work[m_workCount++] = level;
        cost += CFFTConvolver::kSegmentCost[level];
        const int64_t length = int64_t(16) << level;
        if (level == kTopLevel) {
            offerLast(remaining, length, cost, level);
        } else {
            for (int32_t next = level + 1; next <= kTopLevel; ++next) {
                const int64_t d = (int64_t(1) << (next - level)) - 1;
                if (d * length < remaining) {
                    m_work[m_workCount++] = d;
                    run(remaining - d * length, next,
                        cost + double(d) * CFFTConvolver::kPartitionCost[level]);
                    m_workCount--;
                } else {
                    offerLast(remaining, length, cost, level);
                }
            }
        }
        m_workCount--;
    }

    void result(CFFTConvolver::CPlan& plan) const {
        plan.count = 0;
        for (int32_t i = 0; i + 1 < m_bestCount; i += 2)
            plan.entries[plan.count++] = {int32_t(m_best[i]), int32_t(m_best[i + 1])};
    }

private:
    // The segment of level takes every remaining tap: its cost decides against the best so far,
    // and only a strictly cheaper plan replaces it.
    void offerLast(int64_t remaining, int64_t length, double cost, int32_t level) {
        const int64_t k = (remaining + length - 1) / length;
        m_work[m_workCount++] = k;
        const double total = cost + double(k) * CFFTConvolver::kPartitionCost[level];
        if (total < m_bestCost) {
            m_bestCost = total;
            std::memcpy(m_best, m_work, sizeof(int64_t) * size_t(m_workCount));
            m_bestCount = m_workCount;
        }
        m_workCount--;
    }

    int64_t m_work[2 * CFFTConvolver::kLevelCount] = {};
    int32_t m_workCount = 0;
    int64_t m_best[2 * CFFTConvolver::kLevelCount] = {};
    int32_t m_bestCount = 0;
    double m_bestCost = 1e10;
};

// Number of significant bits of v (0 for 0).
int32_t bitLength(uint32_t v) {
    int32_t bits = 0;
    while (v) {
        ++bits;
        v >>= 1;
    }
    return bits;
}

int32_t firstLevel(int32_t blockSize) {
    return bitLength(uint32_t(CFFTConvolver::planBlockSize(blockSize) - 1)) - 4;
}

} // namespace

int32_t CFFTConvolver::planBlockSize(int32_t blockSize) {
    return blockSize < kMinBlockSize ? kMinBlockSize
                                     : (blockSize > kMaxBlockSize ? kMaxBlockSize : blockSize);
}

int32_t CFFTConvolver::firstPartitionLength(int32_t blockSize) {
    return int32_t(16) << firstLevel(blockSize);
}

void CFFTConvolver::makePlan(int32_t blockSize, int32_t tapCount, CPlan& plan) {
    plan.count = 0;
    if (tapCount <= 0) return;
    CPlanSearch search;
    search.run(tapCount, firstLevel(blockSize), 0.0);
    search.result(plan);
}

bool CFFTConvolver::reserve(int32_t blockSize, int32_t tapCount, int32_t convolvers) {
    int32_t counts[CFFTPool::kOrderCount] = {};
    addNeeds(blockSize, tapCount, convolvers, counts);
    bool ok = true;
    for (int32_t order = 0; order < CFFTPool::kOrderCount; ++order)
        if (counts[order] > 0) ok = CFFTPool::reserve(order, counts[order]) && ok;
    return ok;
}

void CFFTConvolver::addNeeds(int32_t blockSize, int32_t tapCount, int32_t convolvers, int32_t* counts) {
    CPlan plan;
    makePlan(blockSize, tapCount, plan);
    // Levels are distinct within a plan: one object per segment and convolver.
    for (int32_t i = 0; i < plan.count; ++i) counts[plan.entries[i].level + 5] += convolvers;
}

CFFTConvolver::~CFFTConvolver() {
    clear();
}

void CFFTConvolver::clear() {
    while (m_count > 0) {
        poolDelete(m_segments[--m_count]);
        m_segments[m_count] = nullptr;
    }
    if (m_pendingTaps) CBlockBufferPool::release(m_pendingTaps);
    m_pendingTaps = nullptr;
    m_pendingCount = 0;
    if (m_ring) CBlockBufferPool::release(m_ring);
    m_ring = nullptr;
    m_state = CState::Empty;
}

void CFFTConvolver::fail(VecStatus status) {
    CFFTPool::noteFailure(status);
    m_state = CState::Failed;
}

bool CFFTConvolver::attachAll() {
    bool all = true;
    for (int32_t i = 0; i < m_count; ++i) all = m_segments[i]->attachFFT() && all;
    return all;
}

void CFFTConvolver::finishSetup(const double* taps, int32_t tapCount) {
    for (int32_t i = 0; i < m_count; ++i) {
        CFFTConvolverSegment* s = m_segments[i];
        if (VecStatus status = s->setup(taps, tapCount); status != vecOk) {
            fail(status);
            return;
        }
        const int64_t span = int64_t(s->partitionCount()) * s->partitionLength();
        const int32_t used = span < tapCount ? int32_t(span) : tapCount;
        taps += used;
        tapCount -= used;
    }
    m_state = CState::Ready;
}

CFFTConvolver::CState CFFTConvolver::init(CBlockBufferPool* pool, int32_t blockSize, const double* taps,
                                          int32_t tapCount, int32_t passDelay) {
    clear();
    m_pool = pool;
    m_latency = firstPartitionLength(blockSize);
    m_passDelay = passDelay < 0 ? m_latency : passDelay;
    if (!pool || !taps || tapCount <= 0) return m_state;
    CPlan plan;
    makePlan(blockSize, tapCount, plan);
    for (int32_t i = 0; i < plan.count; ++i) {
        CFFTConvolverSegment* s =
            poolNew<CFFTConvolverSegment>(pool, plan.entries[i].level, plan.entries[i].count, i == 0);
        if (!s) {
            fail(vecNoMemory);
            return m_state;
        }
        m_segments[m_count++] = s;
    }
    if (attachAll()) {
        finishSetup(taps, tapCount);
        return m_state;
    }
    // Set-up finishes at a later block, once the pool has the objects: keep the taps till then.
    if (int64_t(tapCount) * int64_t(sizeof(double)) > INT32_MAX) {
        fail(vecNoMemory);
        return m_state;
    }
    m_pendingTaps = pool->acquire(int32_t(tapCount * int64_t(sizeof(double))));
    std::memcpy(m_pendingTaps, taps, size_t(tapCount) * sizeof(double));
    m_pendingCount = tapCount;
    m_state = CState::Waiting;
    return m_state;
}

void CFFTConvolver::process(const double* in, double* out, int32_t frames) {
    if (frames <= 0) return;
    if (m_state == CState::Waiting && attachAll()) {
        finishSetup(m_pendingTaps, m_pendingCount);
        CBlockBufferPool::release(m_pendingTaps);
        m_pendingTaps = nullptr;
        m_pendingCount = 0;
    }
    if (m_state == CState::Ready) {
        KEL_ASSERT(out + frames <= in || in + frames <= out);
        for (int32_t i = 0; i < m_count; ++i) {
            if (VecStatus status = m_segments[i]->process(in, out, frames); status != vecOk) {
                fail(status);
                break;
            }
        }
        if (m_state == CState::Ready) {
            // A ring kept from waiting is of no more use.
            if (m_ring) CBlockBufferPool::release(m_ring);
            m_ring = nullptr;
            return;
        }
    }
    if (m_state == CState::Empty) {
        if (out != in) std::memmove(out, in, size_t(frames) * sizeof(double));
        return;
    }
    // Nothing stale or half-made leaves the convolver: without a working filter the input passes,
    // as late as the filter's output would come, so that it stays aligned with what it meets.
    passDelayed(in, out, frames);
}

void CFFTConvolver::passDelayed(const double* in, double* out, int32_t frames) {
    if (m_passDelay <= 0 || !m_pool) {
        if (out != in) std::memmove(out, in, size_t(frames) * sizeof(double));
        return;
    }
    if (!m_ring) {
        int32_t size = 1;
        while (size <= m_passDelay) size <<= 1;
        m_ring = m_pool->acquire(size * int32_t(sizeof(double)));
        m_ringMask = size - 1;
        m_ringWrite = 0;
        // The first sample stands for the input's whole history, as when a fresh filter starts.
        for (int32_t i = 0; i < size; ++i) m_ring[i] = in[0];
    }
    // Each input sample is read before its output slot is written: in and out may be one buffer.
    int32_t w = m_ringWrite;
    const int32_t mask = m_ringMask;
    const int32_t d = m_passDelay;
    for (int32_t i = 0; i < frames; ++i) {
        m_ring[w & mask] = in[i];
        out[i] = m_ring[(w - d) & mask];
        ++w;
    }
    m_ringWrite = w & mask;
}

void CFFTConvolver::reset() {
    for (int32_t i = 0; i < m_count; ++i) m_segments[i]->reset();
    // A delayed pass primes again from the next block, as the segments do.
    if (m_ring) CBlockBufferPool::release(m_ring);
    m_ring = nullptr;
}

} // namespace kel
