// The counting bodies: each replacement counts on the calling thread and hands the request to the
// C library's own entry (its __libc_ names, or the next definition of a mutex call), so that the
// program behaves exactly as without the probe. The counters are constant-initialised thread
// locals of the program itself (static TLS): reading or bumping them from inside malloc needs no
// allocation, and a thread's counts exist from its first instruction.
#include "Probe/RenderThreadProbe.h"

#include <dlfcn.h>
#include <pthread.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdlib>

namespace {
constinit thread_local uint64_t t_allocations = 0;
constinit thread_local uint64_t t_mutexLocks = 0;
constinit thread_local uint64_t t_mutexTries = 0;
constinit thread_local bool t_watched = false;
bool g_trap = false;

// Read before main, while the program is single-threaded.
__attribute__((constructor(102))) void readTrapSetting() {
    const char* value = std::getenv("HALMIRA_PROBE_TRAP");
    g_trap = value && *value && *value != '0';
}

// A watched thread's call stops in the debugger; raise neither allocates nor locks.
inline void trapIfWatched() {
    if (t_watched && g_trap) std::raise(SIGTRAP);
}
} // namespace

#if defined(HALMIRA_SANITIZED)

// The sanitizer's runtime replaces malloc itself; its allocator tells us of each request. GCC
// ships no header for the runtime's allocator hooks, which both compilers' runtimes provide: the
// one entry used is declared here then.
#if __has_include(<sanitizer/allocator_interface.h>)
#include <sanitizer/allocator_interface.h>
#else
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*mallocHook)(const volatile void*, size_t),
                                                         void (*freeHook)(const volatile void*));
#endif

namespace {
void countAllocation(const volatile void*, size_t) {
    ++t_allocations;
    trapIfWatched();
}
void ignoreFree(const volatile void*) {}
bool g_hooked = false;
__attribute__((constructor)) void installHooks() {
    g_hooked = __sanitizer_install_malloc_and_free_hooks(countAllocation, ignoreFree) != 0;
}
} // namespace

namespace kel::probe {
bool isAllocationCounted() {
    return g_hooked;
}
bool isMutexCounted() {
    return false;
}
} // namespace kel::probe

#else

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void* __libc_memalign(size_t alignment, size_t size);

#define KEL_PROBE_EXPORT __attribute__((visibility("default")))

KEL_PROBE_EXPORT void* malloc(size_t size) {
    ++t_allocations;
    trapIfWatched();
    return __libc_malloc(size);
}
KEL_PROBE_EXPORT void* calloc(size_t count, size_t size) {
    ++t_allocations;
    trapIfWatched();
    return __libc_calloc(count, size);
}
KEL_PROBE_EXPORT void* realloc(void* block, size_t size) {
    ++t_allocations;
    trapIfWatched();
    return __libc_realloc(block, size);
}
KEL_PROBE_EXPORT void* memalign(size_t alignment, size_t size) {
    ++t_allocations;
    trapIfWatched();
    return __libc_memalign(alignment, size);
}
KEL_PROBE_EXPORT void* aligned_alloc(size_t alignment, size_t size) {
    ++t_allocations;
    trapIfWatched();
    return __libc_memalign(alignment, size);
}
KEL_PROBE_EXPORT int posix_memalign(void** out, size_t alignment, size_t size) {
    ++t_allocations;
    trapIfWatched();
    if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) return EINVAL;
    void* block = __libc_memalign(alignment, size);
    if (!block) return ENOMEM;
    *out = block;
    return 0;
}
} // extern "C"

namespace {
using MutexFn = int (*)(pthread_mutex_t*);
MutexFn g_lock = nullptr;
MutexFn g_tryLock = nullptr;

// The C library's own mutex calls, looked up before anything else of the program runs; a call
// that comes even earlier (from the loader's start) looks them up itself.
void resolveMutexCalls() {
    g_lock = reinterpret_cast<MutexFn>(dlsym(RTLD_NEXT, "pthread_mutex_lock"));
    g_tryLock = reinterpret_cast<MutexFn>(dlsym(RTLD_NEXT, "pthread_mutex_trylock"));
}
__attribute__((constructor(101))) void resolveAtStart() {
    if (!g_lock || !g_tryLock) resolveMutexCalls();
}
} // namespace

extern "C" {
KEL_PROBE_EXPORT int pthread_mutex_lock(pthread_mutex_t* mutex) {
    ++t_mutexLocks;
    trapIfWatched();
    if (!g_lock) resolveMutexCalls();
    return g_lock(mutex);
}
KEL_PROBE_EXPORT int pthread_mutex_trylock(pthread_mutex_t* mutex) {
    ++t_mutexTries;
    trapIfWatched();
    if (!g_tryLock) resolveMutexCalls();
    return g_tryLock(mutex);
}
} // extern "C"

namespace kel::probe {
bool isAllocationCounted() {
    return true;
}
bool isMutexCounted() {
    return true;
}
} // namespace kel::probe

#endif

namespace kel::probe {
CThreadCounts threadCounts() {
    return {t_allocations, t_mutexLocks, t_mutexTries};
}
void watchThread(bool watched) {
    t_watched = watched;
}
} // namespace kel::probe
