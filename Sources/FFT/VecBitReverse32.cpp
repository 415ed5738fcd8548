// The bit reversal of 32-bit values and the dispatching part of their fill.
#include "FFT/VecLibrary.h"
#include "FFT/VecRoutines32.h"

#include <cstring>

namespace kel {

namespace {

// Elements are moved through memcpy: data may sit on any 4-byte boundary.
inline void exchange(std::uint8_t* base, std::int64_t i, std::int64_t j) {
    std::uint32_t a, b;
    std::memcpy(&a, base + 4 * i, 4);
    std::memcpy(&b, base + 4 * j, 4);
    std::memcpy(base + 4 * i, &b, 4);
    std::memcpy(base + 4 * j, &a, 4);
}

} // namespace

void vecBitReverseInPlace32(void* data, std::int64_t n, const std::int32_t* list) {
    if (n < 4) return;
    auto* base = static_cast<std::uint8_t*>(data);
    const std::int64_t h = n / 2;
    // Pairs: for even i < h, rev(i + 1) = rev(i) + h and rev(h + i) = rev(i) + 1.
    for (; list[0] != 0; list += 2) {
        const std::int64_t i = list[0] / 2, j = list[1] / 2;
        exchange(base, i, j);
        exchange(base, i + 1, h + j);
        exchange(base, h + i, j + 1);
        exchange(base, h + i + 1, h + j + 1);
    }
    // Index 0 (the terminating pair), then the fixed points i = rev(i): only i + 1 and
    // h + i trade places.
    exchange(base, 1, h);
    for (++list; *list != 0; ++list) exchange(base, *list / 2 + 1, h + *list / 2);
}

void* vecSet32(std::uint32_t value, void* dst, std::int32_t count) {
    if (count <= 0) return dst;
    if (vecDispatchIndex() == static_cast<std::int32_t>(VectorVariant::Avx))
        return fftimpl::vecSet32Avx(value, dst, count);
    auto* p = static_cast<std::uint8_t*>(dst);
    for (std::int32_t i = 0; i < count; ++i) std::memcpy(p + 4 * static_cast<std::int64_t>(i), &value, 4);
    return dst;
}

} // namespace kel
