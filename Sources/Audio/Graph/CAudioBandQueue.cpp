#include "Audio/Graph/CAudioBandQueue.h"

#include "Audio/Env/CBlockBufferPool.h"
#include "Audio/Graph/CAudioDeferredChain.h"
#include "Core/Base/KelAssert.h"

namespace kel {

namespace {

// In the static TLS block, so that no thread's first block allocates it.
constinit thread_local CAudioBandQueue* t_activeQueue __attribute__((tls_model("initial-exec"))) = nullptr;

void audioBandQueueForEachBuffer(const CAudioBandItem& item, void (*f)(double*)) {
    for (double* b : item.in)
        if (b) f(b);
    if (item.out) f(item.out);
}

// The references the band's items hold on buffer: one per mention.
int32_t mentions(const CAudioBandRecord& band, const double* buffer) {
    int32_t n = 0;
    for (int32_t i = 0; i < band.count; ++i) {
        const CAudioBandItem& item = band.items[i];
        n += int32_t(item.out == buffer) + int32_t(item.in[0] == buffer) + int32_t(item.in[1] == buffer) +
             int32_t(item.in[2] == buffer);
    }
    return n;
}

} // namespace

bool CAudioBandRecord::isInner(const double* buffer) const {
    for (int32_t i = 0; i < innerCount; ++i)
        if (inner[i] == buffer) return true;
    return false;
}

void CAudioBandRecord::runItems() const {
    // The inner buffers went back to the pool when the band closed and may hold other signals by
    // now: each gets room of the same size for the run (the pool hands back what the band let
    // go of, so this asks nothing of the reserve).
    double* room[kItems];
    for (int32_t r = 0; r < innerCount; ++r) {
        const CBlockBufferHeader* h = CBlockBufferPool::header(inner[r]);
        room[r] = h->pool->acquire(h->capacity);
    }
    auto moved = [&](double* buffer) {
        for (int32_t r = 0; r < innerCount; ++r)
            if (inner[r] == buffer) return room[r];
        return buffer;
    };
    for (int32_t i = 0; i < count; ++i) {
        CAudioBandItem item = items[i];
        if (innerCount > 0) {
            for (double*& b : item.in)
                if (b) b = moved(b);
            item.out = moved(item.out);
        }
        item.compute(item);
    }
    for (int32_t r = 0; r < innerCount; ++r) CBlockBufferPool::release(room[r]);
}

CAudioBandQueue::~CAudioBandQueue() {
    // Every activation flushes before it ends; should anything be left, its modules may be gone:
    // its buffers are let go without running it.
    KEL_ASSERT(!isPending());
    releaseAll();
}

CAudioBandQueue* CAudioBandQueue::active() {
    return t_activeQueue;
}

void CAudioBandQueue::releaseAll() {
    for (int32_t b = 0; b < m_count; ++b) {
        CAudioBandRecord& band = m_bands[b];
        for (int32_t i = 0; i < band.count; ++i) {
            const CAudioBandItem& item = band.items[i];
            for (double* x : item.in)
                if (x && !band.isInner(x)) CBlockBufferPool::release(x);
            if (item.out && !band.isInner(item.out)) CBlockBufferPool::release(item.out);
        }
        for (int32_t h = 0; h < band.heldCount; ++h) CBlockBufferPool::release(band.held[h]);
        band.count = 0;
        band.innerCount = 0;
        band.heldCount = 0;
        band.whole = nullptr;
    }
    m_count = 0;
}

void CAudioBandQueue::openBand(Runner runner) {
    KEL_ASSERT(runner != nullptr);
    if (m_count == kBands || (m_count > 0 && runner != m_runner)) flush();
    m_runner = runner;
    m_bands[m_count].count = 0;
    m_bands[m_count].innerCount = 0;
    m_bands[m_count].heldCount = 0;
    m_bands[m_count].whole = nullptr;
    ++m_count;
    m_open = true;
}

void CAudioBandQueue::addWhole(Runner runner, const void* plan, double* const* buffers, int32_t n) {
    KEL_ASSERT(runner != nullptr && plan != nullptr && !m_open && n >= 0 && n <= CAudioBandRecord::kHeld);
    if (m_count == kBands || (m_count > 0 && runner != m_runner)) flush();
    m_runner = runner;
    CAudioBandRecord& band = m_bands[m_count++];
    band.count = 0;
    band.innerCount = 0;
    band.whole = plan;
    band.heldCount = n;
    for (int32_t h = 0; h < n; ++h) {
        band.held[h] = buffers[h];
        CBlockBufferPool::addRef(buffers[h]);
    }
}

void CAudioBandQueue::closeBand() {
    if (!m_open) return;
    m_open = false;
    CAudioBandRecord& band = m_bands[m_count - 1];
    // A band that queued nothing leaves no record.
    if (band.count == 0) {
        --m_count;
        return;
    }
    // A buffer an item writes whose only holders are the band's items is read by no one after
    // the band: every later reader (the band's consumers, a meter, a later stage) holds a
    // reference from the moment it was handed the buffer. The band lets go of it now, so that a
    // queued band holds only its outputs, whatever the number of its inner stages.
    for (int32_t i = 0; i < band.count; ++i) {
        double* out = band.items[i].out;
        if (!out || band.isInner(out)) continue;
        const int32_t held = mentions(band, out);
        if (CBlockBufferPool::refCount(out) != held) continue;
        band.inner[band.innerCount++] = out;
        for (int32_t r = 0; r < held; ++r) CBlockBufferPool::release(out);
    }
}

bool CAudioBandQueue::add(const CAudioBandItem& item) {
    if (!m_open) return false;
    CAudioBandRecord& band = m_bands[m_count - 1];
    if (band.count == CAudioBandRecord::kItems) {
        flush();
        return false;
    }
    audioBandQueueForEachBuffer(item, [](double* x) { CBlockBufferPool::addRef(x); });
    band.items[band.count++] = item;
    return true;
}

void CAudioBandQueue::flush() {
    bool lastOpen = m_open;
    m_open = false;
    if (m_count == 0) return;
    if (m_bands[m_count - 1].count == 0 && !m_bands[m_count - 1].whole) {
        --m_count;
        lastOpen = false;
    }
    // The first bands may read what queued stages of the bands before them have yet to write.
    CAudioDeferredChain::flushActive();
    // The runner's items may flush again (a filter's check resets only its own state): nothing is
    // queued meanwhile, as no band is open.
    const int32_t count = m_count;
    if (count > 0) m_runner(m_bands.data(), count, lastOpen);
    releaseAll();
}

CAudioBandQueue::CActivation::CActivation(CAudioBandQueue& queue, bool enabled)
    : m_queue(queue), m_previous(t_activeQueue) {
    if (m_previous && m_previous->isPending()) m_previous->flush();
    t_activeQueue = enabled ? &queue : nullptr;
}

CAudioBandQueue::CActivation::~CActivation() {
    m_queue.flush();
    t_activeQueue = m_previous;
}

} // namespace kel
