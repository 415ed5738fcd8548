// The suite is linked with malloc wrapped (see Tests/CMakeLists.txt): every general-allocator
// request, the memory pool's large blocks included, passes here, so a test can see the largest
// single request a reader made while it met a forged count or size.
#include <cstddef>
#include <cstdint>

extern "C" void* __real_malloc(size_t size);

namespace othertest {
// Constant-initialised, so reading it from inside malloc needs no allocation.
constinit thread_local size_t t_largestMalloc = 0;
constinit thread_local uint64_t t_mallocCount = 0;
} // namespace othertest

extern "C" void* __wrap_malloc(size_t size) {
    ++othertest::t_mallocCount;
    if (size > othertest::t_largestMalloc) othertest::t_largestMalloc = size;
    return __real_malloc(size);
}
