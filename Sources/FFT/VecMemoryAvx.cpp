// 256-bit forms of scaling and clearing for the Avx variant (their checked entries live
// with the 128-bit ones in VecMemory.cpp). This translation unit is
// compiled with -mavx -mno-fma and is reached only through the Avx variant table, so it
// must not define anything that runs unselected: no dynamic initialisers, no shared
// inline code (helpers have internal linkage, processor facts come from out-of-line
// functions of the SSE2 units).
#include "FFT/VecByteAccess.h"
#include "FFT/VecMemory.h"

#include <cstring>
#include <immintrin.h>

namespace kel::fftimpl {

namespace {
namespace avx {

inline void storeU32(std::uint8_t* p, __m256i v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

// Fewer than 256 bytes, from the start by the bits of the length: 128 as four unaligned
// 32-byte stores, then 64, 32, 16, 8, 4, 2, 1.
inline void zeroDecompose(std::uint8_t* p, std::int64_t n) {
    const __m256i z = _mm256_setzero_si256();
    if (n & 128) storeU32(p, z), storeU32(p + 32, z), storeU32(p + 64, z), storeU32(p + 96, z), p += 128;
    if (n & 64) storeU32(p, z), storeU32(p + 32, z), p += 64;
    if (n & 32) storeU32(p, z), p += 32;
    if (n & 16) _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_setzero_si128()), p += 16;
    if (n & 8) zeroN<8>(p), p += 8;
    if (n & 4) zeroN<4>(p), p += 4;
    if (n & 2) zeroN<2>(p), p += 2;
    if (n & 1) *p = 0;
}

inline void scaleScalar(double* data, std::int64_t n, double factor) {
    for (std::int64_t i = 0; i < n; ++i) store1(data + i, load1(data + i) * factor);
}

} // namespace avx
} // namespace

using namespace avx;

void vecScaleLoopAvx(double* data, std::int64_t n, double factor) {
    const auto addr = reinterpret_cast<std::uintptr_t>(data);
    if (n < 16 || (addr & 7)) {
        scaleScalar(data, n, factor);
        return;
    }
    const std::int64_t head = static_cast<std::int64_t>((32 - (addr & 31)) & 31) / 8;
    if (n - head < 16) {
        scaleScalar(data, n, factor);
        return;
    }
    scaleScalar(data, head, factor);
    std::int64_t i = head;
    const __m256d f = _mm256_set1_pd(factor);
    for (; n - i >= 16; i += 16) {
        _mm256_store_pd(data + i, _mm256_mul_pd(_mm256_load_pd(data + i), f));
        _mm256_store_pd(data + i + 4, _mm256_mul_pd(_mm256_load_pd(data + i + 4), f));
        _mm256_store_pd(data + i + 8, _mm256_mul_pd(_mm256_load_pd(data + i + 8), f));
        _mm256_store_pd(data + i + 12, _mm256_mul_pd(_mm256_load_pd(data + i + 12), f));
    }
    scaleScalar(data + i, n - i, factor);
}

void* vecZeroBytesAvxPlain(void* data, std::int64_t bytes) {
    auto* p = static_cast<std::uint8_t*>(data);
    if (bytes < 256) {
        zeroDecompose(p, bytes);
        return data;
    }
    const __m256i z = _mm256_setzero_si256();
    storeU32(p, z);
    auto* q =
        reinterpret_cast<std::uint8_t*>((reinterpret_cast<std::uintptr_t>(p) + 32) & ~std::uintptr_t(31));
    std::int64_t n = bytes - (q - p);
    if (n < 32768) {
        for (; n >= 256; n -= 256, q += 256)
            for (int k = 0; k < 256; k += 32) _mm256_store_si256(reinterpret_cast<__m256i*>(q + k), z);
        zeroDecompose(q, n);
        return data;
    }
    if (n & 63) {
        storeU32(q + n - 64, z);
        storeU32(q + n - 32, z);
        n &= ~std::int64_t(63);
    }
    // Large blocks from the end towards the start.
    const __m128i z16 = _mm_setzero_si128();
    for (std::int64_t i = n - 64; i >= 0; i -= 64) {
        _mm_store_si128(reinterpret_cast<__m128i*>(q + i + 48), z16);
        _mm_store_si128(reinterpret_cast<__m128i*>(q + i + 32), z16);
        _mm_store_si128(reinterpret_cast<__m128i*>(q + i + 16), z16);
        _mm_store_si128(reinterpret_cast<__m128i*>(q + i), z16);
    }
    return data;
}

void* vecZeroBytesAvxStreaming(void* data, std::int64_t bytes) {
    const VecStreaming mode = vecGetStreaming();
    bool stream = false;
    if (mode == VecStreaming::Always) {
        stream = bytes >= 64;
    } else if (mode == VecStreaming::Auto && bytes > vecAvxPlainZeroLimit) {
        const std::int64_t cache = vecLargestCacheBytes();
        stream = cache > 0 && bytes > cache;
    }
    if (!stream) return vecZeroBytesAvxPlain(data, bytes);

    auto* p = static_cast<std::uint8_t*>(data);
    const __m256i z = _mm256_setzero_si256();
    storeU32(p, z), storeU32(p + 32, z);
    auto* q =
        reinterpret_cast<std::uint8_t*>((reinterpret_cast<std::uintptr_t>(p) + 64) & ~std::uintptr_t(63));
    std::int64_t n = bytes - (q - p);
    for (; n >= 64; n -= 64, q += 64) {
        _mm256_stream_si256(reinterpret_cast<__m256i*>(q), z);
        _mm256_stream_si256(reinterpret_cast<__m256i*>(q + 32), z);
    }
    if (n & 32) _mm256_stream_si256(reinterpret_cast<__m256i*>(q), z), q += 32;
    if (n & 16) _mm_stream_si128(reinterpret_cast<__m128i*>(q), _mm_setzero_si128()), q += 16;
    if (n & 8) zeroN<8>(q), q += 8;
    if (n & 4) zeroN<4>(q), q += 4;
    if (n & 2) zeroN<2>(q), q += 2;
    if (n & 1) *q = 0;
    _mm_sfence();
    return data;
}

void* vecZeroBytesAvx(void* data, std::int64_t bytes) {
    if (bytes <= vecAvxPlainZeroLimit && vecGetStreaming() != VecStreaming::Always)
        return vecZeroBytesAvxPlain(data, bytes);
    return vecZeroBytesAvxStreaming(data, bytes);
}

} // namespace kel::fftimpl
