#include "Platform/PlatformSystem.h"

#include <sched.h>
#include <sys/mman.h>

#include <cerrno>
#include <ctime>
#include <unistd.h>

namespace kel::platform {

uint64_t monotonicRawNanoseconds() {
    timespec ts{};
#ifdef CLOCK_MONOTONIC_RAW
    clock_gettime(CLOCK_MONOTONIC_RAW, &ts);
#else
    clock_gettime(CLOCK_MONOTONIC, &ts);
#endif
    return uint64_t(ts.tv_sec) * 1000000000ull + uint64_t(ts.tv_nsec);
}

double monotonicRawSeconds() {
    return double(monotonicRawNanoseconds()) * 1e-9;
}

int onlineProcessorCount() {
    const long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? int(n) : 1;
}

int usableProcessorCount() {
    // A fixed cpu_set_t holds 1,024 processors; larger machines need a bigger mask, so the size
    // doubles until the kernel accepts it (EINVAL means the mask was too small).
    for (int bits = 1024; bits <= (1 << 20); bits *= 2) {
        cpu_set_t* set = CPU_ALLOC(bits);
        if (!set) break;
        const size_t bytes = CPU_ALLOC_SIZE(bits);
        CPU_ZERO_S(bytes, set);
        const int result = sched_getaffinity(0, bytes, set);
        const int count = result == 0 ? CPU_COUNT_S(bytes, set) : 0;
        const bool tooSmall = result != 0 && errno == EINVAL;
        CPU_FREE(set);
        if (count > 0) return count;
        if (!tooSmall) break;
    }
    return onlineProcessorCount();
}

void prefaultPages(void* start, size_t bytes) {
#ifdef MADV_POPULATE_WRITE
    static const uintptr_t pageSize = [] {
        const long size = sysconf(_SC_PAGESIZE);
        return size > 0 ? uintptr_t(size) : uintptr_t(4096);
    }();
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(start) + pageSize - 1) & ~(pageSize - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(start) + bytes) & ~(pageSize - 1);
    // Kernels before 5.14 refuse the advice (EINVAL); the pages then fault in when written.
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#else
    (void)start;
    (void)bytes;
#endif
}

} // namespace kel::platform
