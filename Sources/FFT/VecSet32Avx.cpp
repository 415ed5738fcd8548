// The AVX fill of 32-bit values: 32-byte stores of the value repeated eight times, aligned
// 256-byte blocks for the middle sizes and a fill from the end for the large ones. Only
// reached on processors with AVX (see vecSet32).
#include "FFT/VecRoutines32.h"

#include <immintrin.h>

#include <cstring>

namespace kel::fftimpl {

namespace {

// The tail chain for fewer than 256 bytes (a multiple of 4): 128, 64, 32, 16, 8, then 4
// bytes as the bits of the count ask, from p on. Named like every AVX function, so the
// Baseline instruction check knows it where a Debug build leaves it out of line.
inline void tailChainAvx(std::uint8_t* p, std::int64_t bytes, __m256i v, std::uint32_t value) {
    if (bytes & 128) {
        for (int i = 0; i < 4; ++i) _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + 32 * i), v);
        p += 128;
    }
    if (bytes & 64) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + 32), v);
        p += 64;
    }
    if (bytes & 32) _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v), p += 32;
    if (bytes & 16) _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_castsi256_si128(v)), p += 16;
    if (bytes & 8) std::memcpy(p, &value, 4), std::memcpy(p + 4, &value, 4), p += 8;
    if (bytes & 4) std::memcpy(p, &value, 4);
}

} // namespace

void* vecSet32Avx(std::uint32_t value, void* dst, std::int64_t count) {
    auto* p = static_cast<std::uint8_t*>(dst);
    std::int64_t bytes = 4 * count;
    if (reinterpret_cast<std::uintptr_t>(p) & 3) {
        for (std::int64_t i = 0; i < count; ++i) std::memcpy(p + 4 * i, &value, 4);
        return dst;
    }
    const __m256i v = _mm256_set1_epi32(static_cast<int>(value));
    if (bytes < 256) {
        tailChainAvx(p, bytes, v, value);
        _mm256_zeroupper();
        return dst;
    }
    if (const std::uintptr_t mis = reinterpret_cast<std::uintptr_t>(p) & 31) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
        const std::int64_t step = 32 - static_cast<std::int64_t>(mis);
        p += step, bytes -= step;
    }
    if (bytes < 32768) {
        for (; bytes >= 256; p += 256, bytes -= 256)
            for (int i = 0; i < 8; ++i) _mm256_store_si256(reinterpret_cast<__m256i*>(p + 32 * i), v);
        tailChainAvx(p, bytes, v, value);
    } else {
        if (bytes & 63) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + bytes - 64), v);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + bytes - 32), v);
            bytes &= ~std::int64_t(63);
        }
        const __m128i h = _mm256_castsi256_si128(v);
        for (std::int64_t off = bytes - 64; off >= 0; off -= 64)
            for (int i = 0; i < 4; ++i) _mm_store_si128(reinterpret_cast<__m128i*>(p + off + 16 * i), h);
    }
    _mm256_zeroupper();
    return dst;
}

} // namespace kel::fftimpl
