#include "Platform/PlatformSystem.h"

#include <link.h>
#include <sched.h>
#include <sys/mman.h>

#include <cerrno>
#include <ctime>
#include <unistd.h>

namespace kel::platform {

namespace {

uintptr_t pageSize() {
    static const uintptr_t size = [] {
        const long value = sysconf(_SC_PAGESIZE);
        return value > 0 ? uintptr_t(value) : uintptr_t(4096);
    }();
    return size;
}

// Every read-only loaded segment of the object that holds the address, mapped in.
int prefaultObjectHolding(dl_phdr_info* info, size_t, void* data) {
    const uintptr_t address = *static_cast<const uintptr_t*>(data);
    bool holds = false;
    for (int i = 0; i < info->dlpi_phnum && !holds; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        const uintptr_t start = info->dlpi_addr + segment.p_vaddr;
        holds = segment.p_type == PT_LOAD && address >= start && address - start < segment.p_memsz;
    }
    if (!holds) return 0;
    const uintptr_t page = pageSize();
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        // Writable segments are left alone: reading them would map pages that the first write
        // copies again.
        if (segment.p_type != PT_LOAD || (segment.p_flags & PF_W) || segment.p_memsz == 0) continue;
        const uintptr_t begin = (info->dlpi_addr + segment.p_vaddr) & ~(page - 1);
        const uintptr_t end = (info->dlpi_addr + segment.p_vaddr + segment.p_memsz + page - 1) & ~(page - 1);
#ifdef MADV_POPULATE_READ
        if (madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_READ) == 0) continue;
#endif
        // Kernels before 5.14 refuse the advice: a read of each page maps it in.
        unsigned char sum = 0;
        for (uintptr_t p = begin; p < end; p += page)
            sum ^= *reinterpret_cast<const volatile unsigned char*>(p);
        (void)sum;
    }
    return 1;
}

} // namespace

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
    const uintptr_t page = pageSize();
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(start) + page - 1) & ~(page - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(start) + bytes) & ~(page - 1);
    // Kernels before 5.14 refuse the advice (EINVAL); the pages then fault in when written.
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#else
    (void)start;
    (void)bytes;
#endif
}

void prefaultCodeOf(const void* address) {
    uintptr_t key = reinterpret_cast<uintptr_t>(address);
    dl_iterate_phdr(prefaultObjectHolding, &key);
}

} // namespace kel::platform
