#include "Audio/Graph/CAudioDeferredChain.h"

#include "Audio/Env/CBlockBufferPool.h"
#include "Core/Base/KelAssert.h"

namespace kel {

namespace {

// In the static TLS block, so that no thread's first block allocates it.
constinit thread_local CAudioDeferredChain* t_activeChain __attribute__((tls_model("initial-exec"))) =
    nullptr;

bool continues(const CAudioDeferredStep& previous, const CAudioDeferredStep& next) {
    return next.run == previous.run && next.kernel == previous.kernel && next.frames == previous.frames &&
           next.in[0] == previous.out[0] && next.in[1] == previous.out[1];
}

void audioDeferredChainForEachBuffer(const CAudioDeferredStep& step, void (*f)(double*)) {
    for (int32_t c = 0; c < 2; ++c) {
        if (step.in[c]) f(step.in[c]);
        if (step.out[c]) f(step.out[c]);
    }
}

} // namespace

CAudioDeferredChain::~CAudioDeferredChain() {
    // Every activation flushes before it ends, so nothing is left here; should anything be, its
    // targets may be gone already: its buffers are let go without running it.
    KEL_ASSERT(!isPending());
    for (int32_t i = 0; i < m_count; ++i)
        audioDeferredChainForEachBuffer(m_steps[i], [](double* b) { CBlockBufferPool::release(b); });
    for (int32_t i = 0; i < m_finalCount; ++i)
        audioDeferredChainForEachBuffer(m_finals[i], [](double* b) { CBlockBufferPool::release(b); });
}

CAudioDeferredChain* CAudioDeferredChain::active() {
    return t_activeChain;
}

void CAudioDeferredChain::flushActive() {
    if (t_activeChain && t_activeChain->isPending()) t_activeChain->flush();
}

void CAudioDeferredChain::add(const CAudioDeferredStep& step) {
    if (m_count == kCapacity) flush();
    audioDeferredChainForEachBuffer(step, [](double* b) { CBlockBufferPool::addRef(b); });
    m_steps[m_count++] = step;
}

void CAudioDeferredChain::addFinal(const CAudioDeferredStep& step) {
    if (m_finalCount == kCapacity) flush();
    audioDeferredChainForEachBuffer(step, [](double* b) { CBlockBufferPool::addRef(b); });
    m_finals[m_finalCount++] = step;
}

void CAudioDeferredChain::markReaders(int32_t count, int32_t finals) {
    // The queue's own holds and reads of each buffer, counted in the buffers' headers: a holder
    // beyond them is somebody outside the queue who reads the buffer after the flush.
    auto clear = [](double* b) {
        CBlockBufferHeader* h = CBlockBufferPool::header(b);
        h->queueHolds = 0;
        h->queueReads = 0;
    };
    auto hold = [](double* b) { CBlockBufferPool::header(b)->queueHolds++; };
    for (int32_t i = 0; i < count; ++i) audioDeferredChainForEachBuffer(m_steps[i], clear);
    for (int32_t i = 0; i < finals; ++i) audioDeferredChainForEachBuffer(m_finals[i], clear);
    for (int32_t i = 0; i < count; ++i) {
        audioDeferredChainForEachBuffer(m_steps[i], hold);
        for (double* in : m_steps[i].in)
            if (in) CBlockBufferPool::header(in)->queueReads++;
    }
    for (int32_t i = 0; i < finals; ++i) audioDeferredChainForEachBuffer(m_finals[i], hold);
    for (int32_t i = 0; i < count; ++i) {
        CAudioDeferredStep& step = m_steps[i];
        for (int32_t c = 0; c < 2; ++c) {
            if (!step.out[c]) continue;
            const CBlockBufferHeader* h = CBlockBufferPool::header(step.out[c]);
            step.outRead[c] = h->refCount > h->queueHolds || h->queueReads != 1;
        }
    }
}

void CAudioDeferredChain::flush() {
    const int32_t count = m_count;
    const int32_t finals = m_finalCount;
    // A chain is picked up through the queue, not only where its steps are neighbours (the
    // channel pairs of one band come between the same pair's steps of two bands). Running it ahead
    // of the steps it passes is safe: every output was a fresh buffer when its step was queued, so
    // a step passed over reads none of the chain's outputs except those already written, writes
    // none of its inputs, and has a state block of its own.
    markReaders(count, finals);
    bool taken[kCapacity] = {};
    for (int32_t i = 0; i < count; ++i) {
        if (taken[i]) continue;
        int32_t length = 0;
        m_chain[length++] = m_steps[i];
        for (int32_t j = i + 1; j < count; ++j) {
            if (taken[j] || !continues(m_chain[length - 1], m_steps[j])) continue;
            taken[j] = true;
            m_chain[length++] = m_steps[j];
        }
        m_chain[0].run(m_chain.data(), length);
    }
    for (int32_t i = 0; i < finals; ++i) m_finals[i].run(m_finals.data() + i, 1);
    for (int32_t i = 0; i < count; ++i)
        audioDeferredChainForEachBuffer(m_steps[i], [](double* b) { CBlockBufferPool::release(b); });
    for (int32_t i = 0; i < finals; ++i)
        audioDeferredChainForEachBuffer(m_finals[i], [](double* b) { CBlockBufferPool::release(b); });
    m_count = 0;
    m_finalCount = 0;
}

CAudioDeferredChain::CActivation::CActivation(CAudioDeferredChain& chain)
    : m_chain(chain), m_previous(t_activeChain) {
    if (m_previous && m_previous->isPending()) m_previous->flush();
    t_activeChain = &chain;
}

CAudioDeferredChain::CActivation::~CActivation() {
    m_chain.flush();
    t_activeChain = m_previous;
}

} // namespace kel
