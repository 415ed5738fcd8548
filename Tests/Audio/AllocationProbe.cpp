// The suite is linked with malloc wrapped (see Tests/CMakeLists.txt): every general-allocator
// request of the framework, the memory pool's large blocks and chunks included, passes here, so a
// test can see the largest single request a reader made while it met a forged count.
#include <cstddef>
#include <cstdint>

extern "C" void* __real_malloc(size_t size);

namespace audiotest {
// Constant-initialised, so reading it from inside malloc needs no allocation.
constinit thread_local size_t t_largestMalloc = 0;
} // namespace audiotest

extern "C" void* __wrap_malloc(size_t size) {
    if (size > audiotest::t_largestMalloc) audiotest::t_largestMalloc = size;
    return __real_malloc(size);
}
