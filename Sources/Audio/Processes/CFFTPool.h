// The process-wide store of FFT objects, one free list per order (0..30), shared by every plug-in
// instance: the convolvers of the FIR filters, the spectrum analysers and the editor's spectrum
// display. Building an FFT object allocates and may take long, so the render thread never builds
// one: it takes idle objects with tryAcquire, which never waits and never allocates, and a miss
// leaves a request that the main thread serves with refill (the caller tries again at its next
// block). Off the render thread, acquire builds what is missing and reserve prepares objects in
// advance. The free lists are lock-free, so no caller ever waits for another.
// An object only transforms under the code variant it was built for: the pool never hands out
// one of another variant (after a forced level change), and the main-thread calls destroy them.
// Idle objects are kept until the library unloads, when every one is destroyed.
#pragma once

#include "Audio/Processes/CFFTObject.h"

#include <cstdint>

namespace kel {

class CFFTPool {
public:
    static constexpr int32_t kOrderCount = 31;

    // A render-thread caller's place in the queue of requests: one per object it waits for. It
    // makes a caller that misses at every block ask for one object per refill round, not one per
    // miss. Start with a default-constructed request. [audio thread]
    struct CRequest {
        uint32_t round = 0; // the refill round the request was made in; 0 when none is open
    };

    // An idle object of the order, or a newly built one; null when the order is outside 0..30 or
    // the build failed (the first failure is logged). [any thread, not audio]
    static CFFTObject* acquire(int32_t order);

    // An idle object of the order, or null when none is idle; never builds, allocates or waits,
    // except inside a CBuildScope, where a miss builds the object.
    // Idle objects of another code variant are set aside on the way, never returned.
    // A miss with a request leaves one request for the next refill (at most one per request and
    // refill round); a hit closes the request. [audio thread]
    static CFFTObject* tryAcquire(int32_t order, CRequest* request = nullptr);

    // While one lives with `enabled` set, tryAcquire on its thread builds what is not idle: for a
    // host's offline render, whose thread may allocate and is better late than unfiltered.
    // [any thread]
    class CBuildScope {
    public:
        explicit CBuildScope(bool enabled) : m_previous(t_buildOnMiss) { t_buildOnMiss = enabled; }
        ~CBuildScope() { t_buildOnMiss = m_previous; }
        CBuildScope(const CBuildScope&) = delete;
        CBuildScope& operator=(const CBuildScope&) = delete;
        // Whether misses build on the current thread. [any thread]
        static bool isActive() { return t_buildOnMiss; }

    private:
        bool m_previous;
        static thread_local constinit bool t_buildOnMiss;
    };

    // Puts an acquired object back on the free list of its order (one of another code variant
    // is set aside for destruction instead); null is ignored. Only the holder may release it,
    // once. [audio thread]
    static void release(CFFTObject* object);

    // Builds objects until at least count of the order are idle. Returns false when the order is
    // outside 0..30 or a build failed. [any thread, not audio]
    static bool reserve(int32_t order, int32_t count);

    // Builds one object for every request left by tryAcquire since the last refill, and logs
    // once a failure that the render thread noted. Returns false when a build failed. The owners
    // of render-thread users call it from the main thread, e.g. on a timer. [any thread, not audio]
    static bool refill();

    // The render thread's report of a failed FFT call or set-up: counted here and logged once by
    // the next refill, since the render thread never logs. [audio thread]
    static void noteFailure(int32_t status);

    // Snapshots for owners and checks. [audio thread]
    static int32_t idleCount(int32_t order);
    static int32_t pendingRequests(int32_t order);
    static uint64_t builtCount();   // objects built since start-up
    static uint64_t failureCount(); // failed builds plus noted failures
    static int32_t lastFailureStatus();

    // Destroys every idle object. At unload, or in a test while no other thread uses the pool.
    // [main thread]
    static void releaseIdle();

private:
    static CFFTObject* build(int32_t order);
    // Destroys objects set aside as of another variant, and after a change of the running
    // variant takes every idle object of the old one off the lists. [any thread, not audio]
    static void sweep();
    static bool validOrder(int32_t order) { return order >= 0 && order < kOrderCount; }
};

} // namespace kel
