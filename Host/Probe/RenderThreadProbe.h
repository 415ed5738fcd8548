// Counts, per thread, what a real-time thread must never do: requests to the general allocator
// (malloc and its relatives, which operator new reaches too), calls of a mutex (waiting or
// trying) and the other calls through which a thread waits or sleeps (condition variables,
// semaphores, reader-writer locks, sleeps, polls, futex waits, reads and writes of descriptors).
// It counts by replacing those functions by name in the program that links it, so it sees every
// caller in the process, a library loaded with dlopen included (the harness's validate command
// reads the plug-in's render thread with it). Linking it is the whole set-up.
//
// Under a sanitizer the sanitizer's runtime owns malloc: allocations are then counted through the
// sanitizer's allocator hooks. The mutex and waiting calls are counted in every build (under a
// sanitizer they go on to the runtime's own replacements). What no replacement sees is a wait
// inside the sanitizer's runtime itself: its internal locks, taken inside instrumented accesses
// and atomics, sleep when another thread holds them (runtimeHasOwnWaits()).
#pragma once

#include <cstdint>

namespace kel::probe {

// What this thread has done since it started. Reading the counts neither allocates nor locks.
struct CThreadCounts {
    uint64_t allocations = 0; // malloc, calloc, realloc, posix_memalign, aligned_alloc, memalign
    uint64_t mutexLocks = 0;  // pthread_mutex_lock
    uint64_t mutexTries = 0;  // pthread_mutex_trylock
    uint64_t waits = 0;       // every other call that may wait or sleep (see above)
};

// The calling thread's counts so far. [any thread]
CThreadCounts threadCounts();
// Whether allocations are seen (false only when the probe could not install itself). [any thread]
bool isAllocationCounted();
// Whether mutex and waiting calls are seen (false only when the C library's own could not be
// found). [any thread]
bool isMutexCounted();
// Whether the program runs under a sanitizer whose runtime waits on locks of its own inside
// instrumented code: a thread may then sleep although it made no waiting call. [any thread]
bool runtimeHasOwnWaits();

// Marks the calling thread as watched or not. When the environment variable HALMIRA_PROBE_TRAP is
// set at start-up, an allocation, mutex or waiting call that a watched thread makes raises
// SIGTRAP, so that a debugger stops at its caller (without a debugger the program ends there).
// [any thread]
void watchThread(bool watched);

inline CThreadCounts operator-(const CThreadCounts& a, const CThreadCounts& b) {
    return {a.allocations - b.allocations, a.mutexLocks - b.mutexLocks, a.mutexTries - b.mutexTries,
            a.waits - b.waits};
}

} // namespace kel::probe
