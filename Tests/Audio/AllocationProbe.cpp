// The suite is linked with malloc wrapped (see Tests/CMakeLists.txt): every general-allocator
// request of the framework, the memory pool's large blocks and chunks included, passes here, so a
// test can see the largest single request a reader made while it met a forged count.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <pthread.h>

extern "C" void* __real_malloc(size_t size);

namespace audiotest {
// Constant-initialised, so reading it from inside malloc needs no allocation.
constinit thread_local size_t t_largestMalloc = 0;
// Every request of this thread, for the paths that must reach the general allocator never.
constinit thread_local uint64_t t_mallocCount = 0;
// When not 0, this thread's requests above that many bytes fail (return null), so a test can
// see what a producer does when memory runs out.
constinit thread_local size_t t_failMallocAbove = 0;
} // namespace audiotest

extern "C" void* __wrap_malloc(size_t size) {
    ++audiotest::t_mallocCount;
    if (size > audiotest::t_largestMalloc) audiotest::t_largestMalloc = size;
    if (audiotest::t_failMallocAbove != 0 && size > audiotest::t_failMallocAbove) return nullptr;
    return __real_malloc(size);
}

// The standard containers take their storage through the global operator new, whose library
// body reaches malloc by a reference the wrap does not see: replaced here, it counts its own
// requests, so a test can see a path that must not allocate use a std::vector. It takes the
// memory from the real malloc, leaving the general-allocator counts above as they were.
//
// Every form that hands out or takes back such a block is replaced together, so that a block
// always goes back the way it came. AddressSanitizer's runtime brings its own operator new and
// delete and checks that each block is freed by the partner of what allocated it: a block of
// this operator new given to its operator delete (or one of its nothrow news given to this
// delete) is reported as a mismatch. The aligned forms are not replaced and stay paired inside
// the library or the sanitizer runtime.
namespace audiotest {
constinit thread_local uint64_t t_newCount = 0;
} // namespace audiotest

void* operator new(size_t size) {
    ++audiotest::t_newCount;
    if (void* block = __real_malloc(size ? size : 1)) return block;
    throw std::bad_alloc();
}

void* operator new[](size_t size) {
    return ::operator new(size);
}

void* operator new(size_t size, const std::nothrow_t&) noexcept {
    ++audiotest::t_newCount;
    return __real_malloc(size ? size : 1);
}

void* operator new[](size_t size, const std::nothrow_t& tag) noexcept {
    return ::operator new(size, tag);
}

void operator delete(void* block) noexcept {
    std::free(block);
}

void operator delete[](void* block) noexcept {
    std::free(block);
}

void operator delete(void* block, size_t) noexcept {
    std::free(block);
}

void operator delete[](void* block, size_t) noexcept {
    std::free(block);
}

void operator delete(void* block, const std::nothrow_t&) noexcept {
    std::free(block);
}

void operator delete[](void* block, const std::nothrow_t&) noexcept {
    std::free(block);
}

// The suite is also linked with pthread_mutex_lock wrapped: a test counts the waiting locks a
// thread takes (the render side must take none).
extern "C" int __real_pthread_mutex_lock(pthread_mutex_t* mutex);

namespace audiotest {
constinit thread_local uint64_t t_mutexLocks = 0;
} // namespace audiotest

extern "C" int __wrap_pthread_mutex_lock(pthread_mutex_t* mutex) {
    ++audiotest::t_mutexLocks;
    return __real_pthread_mutex_lock(mutex);
}

// The other ways into the general allocator count as requests too, and try-locks of a mutex are
// counted on their own: the render thread must not touch a mutex at all, even without waiting.
extern "C" void* __real_calloc(size_t count, size_t size);
extern "C" void* __real_realloc(void* block, size_t size);
extern "C" int __real_posix_memalign(void** out, size_t alignment, size_t size);
extern "C" void* __real_aligned_alloc(size_t alignment, size_t size);
extern "C" int __real_pthread_mutex_trylock(pthread_mutex_t* mutex);

namespace audiotest {
constinit thread_local uint64_t t_mutexTryLocks = 0;
} // namespace audiotest

extern "C" void* __wrap_calloc(size_t count, size_t size) {
    ++audiotest::t_mallocCount;
    return __real_calloc(count, size);
}

extern "C" void* __wrap_realloc(void* block, size_t size) {
    ++audiotest::t_mallocCount;
    return __real_realloc(block, size);
}

extern "C" int __wrap_posix_memalign(void** out, size_t alignment, size_t size) {
    ++audiotest::t_mallocCount;
    return __real_posix_memalign(out, alignment, size);
}

extern "C" void* __wrap_aligned_alloc(size_t alignment, size_t size) {
    ++audiotest::t_mallocCount;
    return __real_aligned_alloc(alignment, size);
}

extern "C" int __wrap_pthread_mutex_trylock(pthread_mutex_t* mutex) {
    ++audiotest::t_mutexTryLocks;
    return __real_pthread_mutex_trylock(mutex);
}
