/*
 * Gathers input for one period, transforms it once and multiplies that spectrum into a queue of
 * accumulators, one per partition, so each output spectrum builds up over several periods.
 * attachFFT must succeed before setup, which builds the partition spectra. process then primes a
 * fresh segment, plays out the current buffer while collecting input, and calls completePeriod
 * whenever a period fills. Nodes circulate between the accumulators, the current buffer and the
 * spares.
 */
#include "Audio/Processes/CFFTConvolverSegment.h"

#include "Core/Base/CMemoryPool.h"
#include "Core/Base/KelAssert.h"

#include <cstring>

namespace kel {

void CFFTConvolverSegment::CList::append(CNode* node) {
    node->next = nullptr;
    if (tail)
        tail->next = node;
    else
        head = node;
    tail = node;
}

void CFFTConvolverSegment::CList::push(CNode* node) {
    node->next = head;
    head = node;
    if (!tail) tail = node;
}

CFFTConvolverSegment::CNode* CFFTConvolverSegment::CList::pop() {
    CNode* node = head;
    if (!node) return nullptr;
    head = node->next;
    // Clear tail with the last node, or the next append would link to a node that has left the
    // list.
    if (!head) tail = nullptr;
    node->next = nullptr;
    return node;
}

// As 16 is 2^4, the order is level + 4: level 3 gives partitions of 128 samples, order 7, and a
// transform of order 8 with 256 points.
CFFTConvolverSegment::CFFTConvolverSegment(CBlockBufferPool* pool, int32_t level, int32_t count, bool first)
    : m_first(first), m_pool(pool), m_level(level), m_count(count), m_order(level + 4),
      m_length(int32_t(16) << level) {
    KEL_ASSERT(pool != nullptr && level >= 0 && level <= 10 && count >= 1);
}

CFFTConvolverSegment::~CFFTConvolverSegment() {
    // The node being played is in no list, so it joins the spares to be freed with them.
    if (m_current) {
        m_spare.push(m_current);
        m_current = nullptr;
    }
    freeList(m_accumulators);
    freeList(m_spectra);
    freeList(m_spare);
    if (m_transform) CBlockBufferPool::release(m_transform);
    if (m_saved) CBlockBufferPool::release(m_saved);
    CFFTPool::release(m_fft);
}

void CFFTConvolverSegment::freeList(CList& list) {
    while (CNode* node = list.pop()) {
        CBlockBufferPool::release(node->buffer);
        poolDelete(node);
    }
}

bool CFFTConvolverSegment::attachFFT() {
    if (!m_fft) m_fft = CFFTPool::tryAcquire(m_order + 1, &m_request);
    return m_fft != nullptr;
}

CFFTConvolverSegment::CNode* CFFTConvolverSegment::takeNode() {
    CNode* node = m_spare.pop();
    if (!node) {
        node = poolNew<CNode>();
        if (!node) return nullptr;
        node->buffer = m_pool->acquire(int32_t(2 * m_length * sizeof(double)));
    }
    // A recycled buffer keeps its old contents; the cleared flag makes the next product overwrite
    // them.
    node->filled = 0;
    return node;
}

VecStatus CFFTConvolverSegment::setup(const double* taps, int32_t tapCount) {
    KEL_ASSERT(m_fft != nullptr && m_saved == nullptr);
    const int32_t n = m_length;
    const int32_t bigN = 2 * n;
    const double scale = m_fft->scale();
    m_saved = m_pool->acquire(int32_t(n * sizeof(double)));
    m_transform = m_pool->acquire(int32_t(bigN * sizeof(double)));
    m_current = takeNode();
    if (!m_current) return vecNoMemory;
    m_dcSum = 0.0;
    for (int32_t k = 0; k < m_count; ++k) {
        CNode* spectrum = takeNode();
        if (!spectrum) return vecNoMemory;
        m_spectra.append(spectrum);
        double* h = spectrum->buffer;
        // With n = 16, three partitions and 40 taps, take is 16, 16 and 8. The zeroed second half
        // keeps n of the 2n circular outputs free of wrap-around.
        const int32_t take = tapCount < n ? (tapCount > 0 ? tapCount : 0) : n;
        // Scaling the taps once here spares the block path a scaling step.
        for (int32_t i = 0; i < take; ++i) h[i] = taps[i] * scale;
        std::memset(h + take, 0, size_t(bigN - take) * sizeof(double));
        taps += take;
        tapCount -= take;
        if (VecStatus status = m_fft->forward(h); status != vecOk) return status;
        m_dcSum += h[0];
        CNode* accumulator = takeNode();
        if (!accumulator) return vecNoMemory;
        m_accumulators.append(accumulator);
    }
    // What priming adds to each accumulator: the history's share of every later partition.
    for (CNode* k = m_spectra.head; k; k = k->next) {
        // For bin 0 values of 0.5, 0.3 and 0.1 the tails are 0.4, 0.1 and 0.
        double tail = 0.0;
        for (CNode* j = k->next; j; j = j->next) tail += j->buffer[0];
        k->tailDC = tail;
    }
    m_fresh = true;
    return vecOk;
}

void CFFTConvolverSegment::prime(double x0) {
    // Dividing by the scale gives bin 0 of a constant x0 over 2n points. m_dcSum already carries
    // the scale, so the steady output is x0 times the tap sum.
    m_primeValue = x0 / m_fft->scale();
    m_steadyOutput = m_primeValue * m_dcSum;
    m_primePending = true;
    m_remaining = m_length;
    for (int32_t i = 0; i < m_length; ++i) {
        m_saved[i] = x0;
        m_current->buffer[i] = m_steadyOutput;
    }
    for (CNode* a = m_accumulators.head; a; a = a->next) a->filled = 0;
    m_fresh = false;
}

VecStatus CFFTConvolverSegment::process(const double* in, double* out, int32_t frames) {
    KEL_ASSERT(m_current != nullptr);
    if (frames <= 0) return vecOk;
    if (m_fresh) prime(in[0]);
    const int32_t n = m_length;
    while (frames > 0) {
        const int32_t m = frames < m_remaining ? frames : m_remaining;
        // With n = 16, 4 samples remaining and 10 frames, the loop takes 4 at position 12,
        // completes the period, then takes 6 at position 0.
        const int32_t pos = n - m_remaining;
        // The period's input collects in the transform's first half; the previous period's joins
        // it once per period, in completePeriod.
        std::memcpy(m_transform + pos, in, size_t(m) * sizeof(double));
        const double* y = m_current->buffer + pos;
        if (m_first) {
            std::memcpy(out, y, size_t(m) * sizeof(double));
        } else {
            for (int32_t i = 0; i < m; ++i) out[i] += y[i];
        }
        in += m;
        out += m;
        frames -= m;
        m_remaining -= m;
        if (m_remaining == 0) {
            if (VecStatus status = completePeriod(); status != vecOk) return status;
        }
    }
    return vecOk;
}

VecStatus CFFTConvolverSegment::completePeriod() {
    const int32_t bigN = 2 * m_length;
    // A new period starts whatever happens below, so no later call can loop on an empty one.
    m_remaining = m_length;
    double* x = m_transform;
    const size_t bytes = size_t(m_length) * sizeof(double);
    // Placing the previous period second rotates the usual overlap-save order by n, so the valid
    // outputs land in the first half. The current input must be saved before the transform
    // overwrites x.
    std::memcpy(x + m_length, m_saved, bytes);
    std::memcpy(m_saved, x, bytes);
    if (VecStatus status = m_fft->forward(x); status != vecOk) return status;
    CNode* h = m_spectra.head;
    // Partition k acts k periods later, so its product goes to accumulator k; both lists hold
    // m_count nodes and advance in step.
    for (CNode* a = m_accumulators.head; a; a = a->next, h = h->next) {
        double* acc = a->buffer;
        const double* hk = h->buffer;
        VecStatus status;
        if (a->filled) {
            // The two real bins first; the kernel takes the complex pairs after them.
            acc[0] += x[0] * hk[0];
            acc[1] += x[1] * hk[1];
            status = vecAddProductComplex64(x + 2, hk + 2, acc + 2, bigN / 2 - 1);
        } else {
            status = vecMultiplyPerm64(x, hk, acc, bigN);
            a->filled = 1;
        }
        if (status != vecOk) return status;
    }
    if (m_primePending) {
        // The periods before priming held the prime value throughout: their spectra are pure DC,
        // so each later partition adds its bin 0 times that value to the outputs still due.
        m_primePending = false;
        h = m_spectra.head;
        for (CNode* a = m_accumulators.head; a; a = a->next, h = h->next)
            a->buffer[0] += m_primeValue * h->tailDC;
    }
    // Given back before takeNode runs, this node is reused as the new tail, so steady running
    // creates no nodes.
    m_spare.push(m_current);
    m_current = m_accumulators.pop();
    // A single partition leaves no accumulator behind its head, so take the next one first.
    CNode* fresh = takeNode();
    if (!fresh) return vecNoMemory;
    m_accumulators.append(fresh);
    return m_fft->inverse(m_current->buffer);
}

} // namespace kel
