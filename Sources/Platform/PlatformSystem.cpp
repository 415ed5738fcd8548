#include "Platform/PlatformSystem.h"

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

double monotonicRawSeconds() { return double(monotonicRawNanoseconds()) * 1e-9; }

int onlineProcessorCount() {
    const long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? int(n) : 1;
}

} // namespace kel::platform
