#include "Audio/Graph/CAudioBandQueue.h"

#include "Audio/Env/CBlockBufferPool.h"
#include "Audio/Graph/CAudioDeferredChain.h"
#include "Core/Base/KelAssert.h"

namespace kel {

namespace {

// In the static TLS block, so that no thread's first block allocates it.
constinit thread_local CAudioBandQueue* t_activeQueue __attribute__((tls_model("initial-exec"))) = nullptr;

void forEachBuffer(const CAudioBandItem& item, void (*f)(double*)) {
    for (double* b : item.in)
        if (b) f(b);
    if (item.out) f(item.out);
}

} // namespace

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
        for (int32_t i = 0; i < m_bands[b].count; ++i)
            forEachBuffer(m_bands[b].items[i], [](double* x) { CBlockBufferPool::release(x); });
        m_bands[b].count = 0;
    }
    m_count = 0;
}

void CAudioBandQueue::openBand(Runner runner) {
    KEL_ASSERT(runner != nullptr);
    if (m_count == kBands || (m_count > 0 && runner != m_runner)) flush();
    m_runner = runner;
    m_bands[m_count].count = 0;
    ++m_count;
    m_open = true;
}

void CAudioBandQueue::closeBand() {
    if (!m_open) return;
    m_open = false;
    // A band that queued nothing leaves no record.
    if (m_bands[m_count - 1].count == 0) --m_count;
}

bool CAudioBandQueue::add(const CAudioBandItem& item) {
    if (!m_open) return false;
    CAudioBandRecord& band = m_bands[m_count - 1];
    if (band.count == CAudioBandRecord::kItems) {
        flush();
        return false;
    }
    forEachBuffer(item, [](double* x) { CBlockBufferPool::addRef(x); });
    band.items[band.count++] = item;
    return true;
}

void CAudioBandQueue::flush() {
    bool lastOpen = m_open;
    m_open = false;
    if (m_count == 0) return;
    if (m_bands[m_count - 1].count == 0) {
        --m_count;
        lastOpen = false;
    }
    // The first bands may read what queued stages of the bands before them have yet to write.
    CAudioDeferredChain::flushActive();
    // The runner's items may flush again (a filter's check resets only its own state): nothing is
    // queued meanwhile, as no band is open.
    const int32_t count = m_count;
    if (count > 0) m_runner(m_bands, count, lastOpen);
    releaseAll();
}

CAudioBandQueue::CActivation::CActivation(CAudioBandQueue& queue)
    : m_queue(queue), m_previous(t_activeQueue) {
    if (m_previous && m_previous->isPending()) m_previous->flush();
    t_activeQueue = &queue;
}

CAudioBandQueue::CActivation::~CActivation() {
    m_queue.flush();
    t_activeQueue = m_previous;
}

} // namespace kel
