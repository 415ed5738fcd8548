// The counting bodies: each replacement counts on the calling thread and hands the request to the
// C library's own entry (its __libc_ names, or the next definition of a mutex or waiting call:
// the C library's, or a sanitizer runtime's replacement of it), so that the program behaves
// exactly as without the probe. The counters are constant-initialised thread
// locals of the program itself (static TLS): reading or bumping them from inside malloc needs no
// allocation, and a thread's counts exist from its first instruction.
#include "Probe/RenderThreadProbe.h"

#include <dlfcn.h>
#include <pthread.h>

#include <poll.h>
#include <semaphore.h>
#include <sys/epoll.h>
#include <sys/select.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstddef>
#include <cstdlib>

#define KEL_PROBE_EXPORT __attribute__((visibility("default")))

namespace {
constinit thread_local uint64_t t_allocations = 0;
constinit thread_local uint64_t t_mutexLocks = 0;
constinit thread_local uint64_t t_mutexTries = 0;
constinit thread_local uint64_t t_waits = 0;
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
bool runtimeHasOwnWaits() {
    return true;
}
} // namespace kel::probe

#else

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void* __libc_memalign(size_t alignment, size_t size);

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

namespace kel::probe {
bool isAllocationCounted() {
    return true;
}
bool runtimeHasOwnWaits() {
    return false;
}
} // namespace kel::probe

#endif

// --- Mutex and waiting calls, in every build ------------------------------------------------

namespace {

// The next definition of a function: the C library's, or a sanitizer runtime's replacement of it,
// which then goes on to the C library's. Looked up at its first call, which may come before
// anything else of the program runs (from the loader's start). Threads may race to the first
// call: each finds the same definition, and the cache is atomic so the race is no data race.
template <typename Fn>
Fn nextDefinition(std::atomic<Fn>& cached, const char* name) {
    Fn fn = cached.load(std::memory_order_relaxed);
    if (!fn) {
        fn = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
        cached.store(fn, std::memory_order_relaxed);
    }
    return fn;
}

using MutexFn = int (*)(pthread_mutex_t*);
constinit std::atomic<MutexFn> g_lock{nullptr};
constinit std::atomic<MutexFn> g_tryLock{nullptr};

__attribute__((constructor(101))) void resolveAtStart() {
    nextDefinition(g_lock, "pthread_mutex_lock");
    nextDefinition(g_tryLock, "pthread_mutex_trylock");
}

inline void countWait() {
    ++t_waits;
    trapIfWatched();
}
} // namespace

// Each waiting call: counted, then handed on with its arguments as they came. The next definition
// is looked up when the program starts, not at the first call: a first call can come while
// another thread holds the loader's lock (a library's finalisation in dlclose waiting for this
// thread), and the lookup, which takes that lock, would never return.
#define KEL_PROBE_WAIT(result, name, params, args)                                                           \
    namespace {                                                                                              \
    constinit std::atomic<result(*) params> g_next_##name{nullptr};                                          \
    __attribute__((constructor(101))) void resolve_##name() {                                                \
        nextDefinition(g_next_##name, #name);                                                                \
    }                                                                                                        \
    }                                                                                                        \
    KEL_PROBE_EXPORT result name params {                                                                    \
        countWait();                                                                                         \
        return nextDefinition(g_next_##name, #name) args;                                                    \
    }

extern "C" {
KEL_PROBE_EXPORT int pthread_mutex_lock(pthread_mutex_t* mutex) {
    ++t_mutexLocks;
    trapIfWatched();
    return nextDefinition(g_lock, "pthread_mutex_lock")(mutex);
}
KEL_PROBE_EXPORT int pthread_mutex_trylock(pthread_mutex_t* mutex) {
    ++t_mutexTries;
    trapIfWatched();
    return nextDefinition(g_tryLock, "pthread_mutex_trylock")(mutex);
}

KEL_PROBE_WAIT(int, pthread_mutex_timedlock, (pthread_mutex_t * m, const struct timespec* t), (m, t))
KEL_PROBE_WAIT(int, pthread_mutex_clocklock, (pthread_mutex_t * m, clockid_t c, const struct timespec* t),
               (m, c, t))
KEL_PROBE_WAIT(int, pthread_rwlock_rdlock, (pthread_rwlock_t * l), (l))
KEL_PROBE_WAIT(int, pthread_rwlock_wrlock, (pthread_rwlock_t * l), (l))
KEL_PROBE_WAIT(int, pthread_rwlock_timedrdlock, (pthread_rwlock_t * l, const struct timespec* t), (l, t))
KEL_PROBE_WAIT(int, pthread_rwlock_timedwrlock, (pthread_rwlock_t * l, const struct timespec* t), (l, t))
KEL_PROBE_WAIT(int, pthread_cond_wait, (pthread_cond_t * c, pthread_mutex_t* m), (c, m))
KEL_PROBE_WAIT(int, pthread_cond_timedwait,
               (pthread_cond_t * c, pthread_mutex_t* m, const struct timespec* t), (c, m, t))
KEL_PROBE_WAIT(int, pthread_cond_clockwait,
               (pthread_cond_t * c, pthread_mutex_t* m, clockid_t k, const struct timespec* t), (c, m, k, t))
KEL_PROBE_WAIT(int, pthread_join, (pthread_t t, void** r), (t, r))
KEL_PROBE_WAIT(int, sem_wait, (sem_t * s), (s))
KEL_PROBE_WAIT(int, sem_timedwait, (sem_t * s, const struct timespec* t), (s, t))
KEL_PROBE_WAIT(int, sem_clockwait, (sem_t * s, clockid_t c, const struct timespec* t), (s, c, t))
KEL_PROBE_WAIT(int, nanosleep, (const struct timespec* t, struct timespec* r), (t, r))
KEL_PROBE_WAIT(int, clock_nanosleep, (clockid_t c, int f, const struct timespec* t, struct timespec* r),
               (c, f, t, r))
KEL_PROBE_WAIT(int, usleep, (useconds_t u), (u))
KEL_PROBE_WAIT(unsigned int, sleep, (unsigned int s), (s))
KEL_PROBE_WAIT(int, poll, (struct pollfd * f, nfds_t n, int t), (f, n, t))
KEL_PROBE_WAIT(int, ppoll, (struct pollfd * f, nfds_t n, const struct timespec* t, const sigset_t* s),
               (f, n, t, s))
KEL_PROBE_WAIT(int, select, (int n, fd_set* r, fd_set* w, fd_set* e, struct timeval* t), (n, r, w, e, t))
KEL_PROBE_WAIT(int, pselect,
               (int n, fd_set* r, fd_set* w, fd_set* e, const struct timespec* t, const sigset_t* s),
               (n, r, w, e, t, s))
KEL_PROBE_WAIT(int, epoll_wait, (int f, struct epoll_event* e, int n, int t), (f, e, n, t))
KEL_PROBE_WAIT(ssize_t, read, (int f, void* b, size_t n), (f, b, n))
KEL_PROBE_WAIT(ssize_t, write, (int f, const void* b, size_t n), (f, b, n))
KEL_PROBE_WAIT(ssize_t, pread, (int f, void* b, size_t n, off_t o), (f, b, n, o))
KEL_PROBE_WAIT(ssize_t, pwrite, (int f, const void* b, size_t n, off_t o), (f, b, n, o))

// The raw system call entry: a futex wait (std::atomic::wait, a hand-made lock) counts; every
// other call is handed on uncounted. Six arguments are the most any call takes, and all six are
// handed on whatever the caller passed, as the C library's own entry does (the kernel reads only
// the call's own): the sixth of a shorter call is a word of the caller's frame, which the address
// checker must not take for an overflow.
namespace {
constinit std::atomic<long (*)(long, ...)> g_nextSyscall{nullptr};
__attribute__((constructor(101))) void resolveSyscall() {
    nextDefinition(g_nextSyscall, "syscall");
}
} // namespace

__attribute__((no_sanitize("address"))) KEL_PROBE_EXPORT long syscall(long number, ...) {
    va_list list;
    va_start(list, number);
    long a[6];
    for (long& value : a) value = va_arg(list, long);
    va_end(list);
    if (number == SYS_futex) {
        // The waiting operations (FUTEX_WAIT, _LOCK_PI, _WAIT_BITSET, _WAIT_REQUEUE_PI, _LOCK_PI2).
        const long op = a[1] & 127;
        if (op == 0 || op == 6 || op == 9 || op == 11 || op == 13) countWait();
    }
    return nextDefinition(g_nextSyscall, "syscall")(number, a[0], a[1], a[2], a[3], a[4], a[5]);
}
} // extern "C"

#undef KEL_PROBE_WAIT

namespace kel::probe {
bool isMutexCounted() {
    return nextDefinition(g_lock, "pthread_mutex_lock") && nextDefinition(g_tryLock, "pthread_mutex_trylock");
}
} // namespace kel::probe

namespace kel::probe {
CThreadCounts threadCounts() {
    return {t_allocations, t_mutexLocks, t_mutexTries, t_waits};
}
void watchThread(bool watched) {
    t_watched = watched;
}
} // namespace kel::probe
