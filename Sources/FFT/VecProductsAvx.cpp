// The complex multiply-accumulate of the Avx variant: dst(k) = a(k) * b(k) + dst(k), the
// product formed first (each of its four products rounded on its own, then one subtraction
// and one addition) and then added to dst. Two values per 256-bit vector, every operand
// moved as two 16-byte halves, so no alignment is needed and every path gives the same
// bits. The convolver calls it once per filter partition on the render thread.
#define KEL_FFT_BODY bodyAvx // before any include of the shared bodies
#include "FFT/FftAvxKernels.h"
#include "FFT/FftSimdAvx.h"

namespace kel::fftimpl::bodyAvx {

namespace {

using S = SimdAvx;

// b is spread to (re, re) and (im, im) per value; a is used as it is and with its parts
// exchanged; the alternating subtract/add gives (a.re b.re - a.im b.im, a.im b.re + a.re b.im).
inline __m256d productPlusAvx(__m256d va, __m256d vb, __m256d vd) {
    const __m256d t = _mm256_mul_pd(va, _mm256_movedup_pd(vb));
    const __m256d u = _mm256_mul_pd(_mm256_permute_pd(va, 0x5), _mm256_permute_pd(vb, 0xF));
    return _mm256_add_pd(_mm256_addsub_pd(t, u), vd);
}

// Values i and i + 1.
inline void twoValuesAvx(const double* a, const double* b, double* d, std::int64_t i) {
    const std::int64_t o = 2 * i;
    const __m256d r = productPlusAvx(S::loadHalves(a + o, a + o + 2), S::loadHalves(b + o, b + o + 2),
                                     S::loadHalves(d + o, d + o + 2));
    S::storeHalves(d + o, d + o + 2, r);
}

// Value i alone, with the same operations on one 128-bit vector.
inline void oneValueAvx(const double* a, const double* b, double* d, std::int64_t i) {
    const std::int64_t o = 2 * i;
    const __m128d va = _mm_loadu_pd(a + o), vb = _mm_loadu_pd(b + o), vd = _mm_loadu_pd(d + o);
    const __m128d t = _mm_mul_pd(va, _mm_movedup_pd(vb));
    const __m128d u = _mm_mul_pd(_mm_permute_pd(va, 0x1), _mm_permute_pd(vb, 0x3));
    _mm_storeu_pd(d + o, _mm_add_pd(_mm_addsub_pd(t, u), vd));
}

inline void prefetchAvx(const double* p, std::int64_t i, std::int32_t distance) {
    _mm_prefetch(reinterpret_cast<const char*>(p + 2 * i) + distance, _MM_HINT_T0);
}

} // namespace

void vecAddProductComplexAvx64(const double* a, const double* b, double* dst, std::int32_t n,
                               std::int32_t prefetchA, std::int32_t prefetchB, std::int32_t prefetchDst) {
    std::int64_t i = 0;
    const std::int64_t count = n;
    // Head: up to three values bring a 16-byte aligned dst to its next 64-byte boundary.
    const std::int64_t k = static_cast<std::int64_t>((reinterpret_cast<std::uintptr_t>(dst) >> 4) & 3);
    if (k != 0) {
        const std::int64_t head = 4 - k < count ? 4 - k : count;
        if (head >= 2) twoValuesAvx(a, b, dst, i), i += 2;
        if (head & 1) oneValueAvx(a, b, dst, i), i += 1;
    }
    if (prefetchA == 0 && prefetchDst == 0) {
        for (; count - i >= 8; i += 8) {
            twoValuesAvx(a, b, dst, i);
            twoValuesAvx(a, b, dst, i + 2);
            twoValuesAvx(a, b, dst, i + 4);
            twoValuesAvx(a, b, dst, i + 6);
        }
        if (count - i >= 4) {
            twoValuesAvx(a, b, dst, i);
            twoValuesAvx(a, b, dst, i + 2);
            i += 4;
        }
    } else {
        // Beyond the first-level cache: one line of each stream fetched ahead per block.
        for (; count - i >= 4; i += 4) {
            prefetchAvx(a, i, prefetchA);
            prefetchAvx(b, i, prefetchB);
            prefetchAvx(dst, i, prefetchDst);
            twoValuesAvx(a, b, dst, i);
            twoValuesAvx(a, b, dst, i + 2);
        }
    }
    if (count - i >= 2) twoValuesAvx(a, b, dst, i), i += 2;
    if (count - i == 1) oneValueAvx(a, b, dst, i);
}

VecStatus vecAddProductComplexCheckedAvx64(const double* a, const double* b, double* dst, std::int32_t n) {
    if (!a || !b || !dst) return vecNullPointer;
    if (n <= 0) return vecBadLength;
    // The three streams take 48 bytes per value; prefetch once they outgrow 32 KB.
    const std::int32_t distance = 48 * static_cast<std::int64_t>(n) > 32768 ? 256 : 0;
    vecAddProductComplexAvx64(a, b, dst, n, distance, distance, distance);
    return vecOk;
}

} // namespace kel::fftimpl::bodyAvx
