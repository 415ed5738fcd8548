#include "Audio/Processes/CFFTPool.h"

#include "Core/Base/CMemoryPool.h"
#include "Core/Base/KelAssert.h"
#include "Core/Base/KelLog.h"
#include "Platform/CAtomicLifo.h"

#include <atomic>

namespace kel {

namespace {

CAtomicLifo s_lists[CFFTPool::kOrderCount];
std::atomic<int32_t> s_idle[CFFTPool::kOrderCount];
std::atomic<int32_t> s_requests[CFFTPool::kOrderCount];
// Refill rounds start at 1: a request's round 0 means "none open".
std::atomic<uint32_t> s_round{1};
std::atomic<uint64_t> s_built{0};
std::atomic<uint64_t> s_failures{0};
std::atomic<int32_t> s_lastStatus{0};
std::atomic<bool> s_noteUnlogged{false};
std::atomic<bool> s_buildLogged{false};
std::atomic<bool> s_noteLogged{false};
// Objects of a code variant that no longer runs, set aside by the render thread (which never
// frees) until a main-thread call destroys them.
CAtomicLifo s_stale;
// The running variant when the free lists were last swept; 0 before the first sweep.
std::atomic<int32_t> s_sweptVariant{0};

bool isCurrent(const CFFTObject* object) {
    return object->variant() == vecCurrentVariant();
}

// Idle objects go when the library unloads. Constructed after the memory pool's own lifetime
// record, so destroyed before the pool lets its chunks go.
struct CFFTPoolLifetime {
    ~CFFTPoolLifetime() { CFFTPool::releaseIdle(); }
};
CFFTPoolLifetime s_lifetime;

} // namespace

thread_local constinit bool CFFTPool::CBuildScope::t_buildOnMiss = false;

CFFTObject* CFFTPool::build(int32_t order) {
    CFFTObject* object = poolNew<CFFTObject>();
    const VecStatus status = object ? object->init(order) : vecNoMemory;
    if (status == vecOk) {
        s_built.fetch_add(1, std::memory_order_relaxed);
        return object;
    }
    poolDelete(object);
    s_failures.fetch_add(1, std::memory_order_relaxed);
    s_lastStatus.store(status, std::memory_order_relaxed);
    if (!s_buildLogged.exchange(true, std::memory_order_relaxed))
        logLine("FFT object of order %d could not be built (status %d).", int(order), int(status));
    return nullptr;
}

void CFFTPool::sweep() {
    while (void* block = s_stale.pop()) poolDelete(static_cast<CFFTObject*>(block));
    const int32_t running = static_cast<int32_t>(vecCurrentVariant());
    if (s_sweptVariant.exchange(running, std::memory_order_acq_rel) == running) return;
    // The running variant changed (a forced level): idle objects of the old one can never
    // transform again. Every list is emptied once and only the running variant's objects go
    // back; a render-thread caller that misses meanwhile leaves a request as usual.
    for (int32_t order = 0; order < kOrderCount; ++order) {
        void* keep = nullptr;
        while (void* block = s_lists[order].pop()) {
            s_idle[order].fetch_sub(1, std::memory_order_relaxed);
            CFFTObject* object = static_cast<CFFTObject*>(block);
            if (!isCurrent(object)) {
                poolDelete(object);
                continue;
            }
            object->m_next = keep;
            keep = object;
        }
        while (keep) {
            CFFTObject* object = static_cast<CFFTObject*>(keep);
            keep = object->m_next;
            release(object);
        }
    }
}

CFFTObject* CFFTPool::acquire(int32_t order) {
    if (!validOrder(order)) return nullptr;
    sweep();
    if (CFFTObject* object = tryAcquire(order)) return object;
    return build(order);
}

CFFTObject* CFFTPool::tryAcquire(int32_t order, CRequest* request) {
    if (!validOrder(order)) return nullptr;
    while (void* block = s_lists[order].pop()) {
        s_idle[order].fetch_sub(1, std::memory_order_relaxed);
        CFFTObject* object = static_cast<CFFTObject*>(block);
        if (!isCurrent(object)) {
            s_stale.push(object); // its transforms would fail: never handed out
            continue;
        }
        if (request) request->round = 0;
        return object;
    }
    if (CBuildScope::isActive()) {
        if (CFFTObject* object = build(order)) {
            if (request) request->round = 0;
            return object;
        }
    }
    if (request) {
        const uint32_t round = s_round.load(std::memory_order_acquire);
        if (request->round != round) {
            request->round = round;
            s_requests[order].fetch_add(1, std::memory_order_relaxed);
        }
    }
    return nullptr;
}

void CFFTPool::release(CFFTObject* object) {
    if (!object) return;
    KEL_ASSERT(validOrder(object->order()));
    if (!isCurrent(object)) {
        s_stale.push(object);
        return;
    }
    s_idle[object->m_order].fetch_add(1, std::memory_order_relaxed);
    s_lists[object->m_order].push(object);
}

bool CFFTPool::reserve(int32_t order, int32_t count) {
    if (!validOrder(order)) return false;
    sweep();
    while (s_idle[order].load(std::memory_order_relaxed) < count) {
        CFFTObject* object = build(order);
        if (!object) return false;
        release(object);
    }
    return true;
}

bool CFFTPool::refill() {
    // A new round first: a caller that misses from now on asks again, even if its earlier
    // request is served below and the object then goes to someone else.
    s_round.fetch_add(1, std::memory_order_acq_rel);
    if (s_round.load(std::memory_order_relaxed) == 0) s_round.fetch_add(1, std::memory_order_relaxed);
    sweep();
    bool ok = true;
    for (int32_t order = 0; order < kOrderCount; ++order) {
        for (int32_t n = s_requests[order].exchange(0, std::memory_order_relaxed); n > 0; --n) {
            CFFTObject* object = build(order);
            if (!object) {
                ok = false;
                break;
            }
            release(object);
        }
    }
    if (s_noteUnlogged.exchange(false, std::memory_order_acquire) &&
        !s_noteLogged.exchange(true, std::memory_order_relaxed))
        logLine("FFT processing failed (status %d); the filter passes its input through.",
                int(s_lastStatus.load(std::memory_order_relaxed)));
    return ok;
}

void CFFTPool::noteFailure(int32_t status) {
    s_failures.fetch_add(1, std::memory_order_relaxed);
    s_lastStatus.store(status, std::memory_order_relaxed);
    s_noteUnlogged.store(true, std::memory_order_release);
}

int32_t CFFTPool::idleCount(int32_t order) {
    return validOrder(order) ? s_idle[order].load(std::memory_order_relaxed) : 0;
}

int32_t CFFTPool::pendingRequests(int32_t order) {
    return validOrder(order) ? s_requests[order].load(std::memory_order_relaxed) : 0;
}

uint64_t CFFTPool::builtCount() {
    return s_built.load(std::memory_order_relaxed);
}
uint64_t CFFTPool::failureCount() {
    return s_failures.load(std::memory_order_relaxed);
}
int32_t CFFTPool::lastFailureStatus() {
    return s_lastStatus.load(std::memory_order_relaxed);
}

void CFFTPool::releaseIdle() {
    while (void* block = s_stale.pop()) poolDelete(static_cast<CFFTObject*>(block));
    for (int32_t order = 0; order < kOrderCount; ++order) {
        while (void* block = s_lists[order].pop()) {
            s_idle[order].fetch_sub(1, std::memory_order_relaxed);
            poolDelete(static_cast<CFFTObject*>(block));
        }
    }
}

} // namespace kel
