// The byte copy of the Avx variant. Compiled with -mavx -mno-fma and reached only through
// the Avx variant's table, so it defines nothing that runs unselected and shares no inline
// code with the SSE2 units (helpers have internal linkage). The helpers' names end in Avx
// like every AVX function, so the Baseline instruction check knows them where a Debug build
// leaves them out of line.
#include "FFT/VecCopyAvx.h"

#include <cstring>
#include <immintrin.h>

namespace kel::fftimpl {

namespace {

// From 32 KiB the string move is the fastest copy on every processor with AVX (it moves
// whole lines without a read for ownership); below, its start-up cost dominates.
constexpr std::int64_t stringMoveFrom = 32768;

inline void stringMove(std::uint8_t* d, const std::uint8_t* s, std::int64_t n) {
    asm volatile("rep movsb" : "+D"(d), "+S"(s), "+c"(n) : : "memory");
}

// 32-byte unaligned vectors, the last 1 to 31 bytes by halving.
inline void vectorCopyAvx(std::uint8_t* d, const std::uint8_t* s, std::int64_t n) {
    for (; n >= 32; n -= 32, s += 32, d += 32)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d),
                            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s)));
    if (n & 16) std::memcpy(d, s, 16), d += 16, s += 16;
    if (n & 8) std::memcpy(d, s, 8), d += 8, s += 8;
    if (n & 4) std::memcpy(d, s, 4), d += 4, s += 4;
    if (n & 2) std::memcpy(d, s, 2), d += 2, s += 2;
    if (n & 1) *d = *s;
}

} // namespace

void* vecCopyBytesAvx(const void* src, void* dst, std::int64_t bytes) {
    auto* d = static_cast<std::uint8_t*>(dst);
    const auto* s = static_cast<const std::uint8_t*>(src);
    if (bytes >= stringMoveFrom)
        stringMove(d, s, bytes);
    else
        vectorCopyAvx(d, s, bytes);
    return dst;
}

} // namespace kel::fftimpl
