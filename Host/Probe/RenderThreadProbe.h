// Counts, per thread, what a real-time thread must never do: requests to the general allocator
// (malloc and its relatives, which operator new reaches too) and calls of a mutex (waiting or
// trying). It counts by replacing those functions by name in the program that links it, so it
// sees every caller in the process, a library loaded with dlopen included (the harness's validate
// command reads the plug-in's render thread with it). Linking it is the whole set-up.
//
// Under a sanitizer the sanitizer's runtime owns malloc and the mutex calls: allocations are then
// counted through the sanitizer's allocator hooks and mutex calls are not counted at all
// (isMutexCounted() says so).
#pragma once

#include <cstdint>

namespace kel::probe {

// What this thread has done since it started. Reading the counts neither allocates nor locks.
struct CThreadCounts {
    uint64_t allocations = 0; // malloc, calloc, realloc, posix_memalign, aligned_alloc, memalign
    uint64_t mutexLocks = 0;  // pthread_mutex_lock
    uint64_t mutexTries = 0;  // pthread_mutex_trylock
};

// The calling thread's counts so far. [any thread]
CThreadCounts threadCounts();
// Whether allocations are seen (false only when the probe could not install itself). [any thread]
bool isAllocationCounted();
// Whether mutex calls are seen (false under a sanitizer). [any thread]
bool isMutexCounted();

// Marks the calling thread as watched or not. When the environment variable HALMIRA_PROBE_TRAP is
// set at start-up, an allocation or mutex call that a watched thread makes raises SIGTRAP, so
// that a debugger stops at its caller (without a debugger the program ends there). [any thread]
void watchThread(bool watched);

inline CThreadCounts operator-(const CThreadCounts& a, const CThreadCounts& b) {
    return {a.allocations - b.allocations, a.mutexLocks - b.mutexLocks, a.mutexTries - b.mutexTries};
}

} // namespace kel::probe
