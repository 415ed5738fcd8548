// Spectral products of the FFT convolver, one body for every variant: the product of two
// Perm spectra and the complex multiply-accumulate. Each complex product rounds its four
// products on their own, then subtracts and adds: p.re = a.re b.re - a.im b.im, p.im =
// a.im b.re + a.re b.im. That is symmetric in a and b bit for bit, so the in-place forms
// give exactly what the three-operand form gives. Unaligned and aligned arrays take the
// same operations (the loops load and store without alignment requirements).
//
// [audio thread] no allocation, no checks, no state.
#pragma once

#include "FFT/FftVariantTraits.h"

#include <emmintrin.h>

#include <cstdint>

namespace kel::fftimpl {
namespace KEL_FFT_BODY {

// One complex value of a times one of b, a read as a vector, b as two separate doubles
// (each spread to both lanes): v*(b.re, b.re), then (a.im, a.re)*(b.im, b.im) subtracted
// from the real lane and added to the imaginary lane.
inline __m128d complexProduct(__m128d va, const double* b) {
    const __m128d t = _mm_mul_pd(va, _mm_load1_pd(b));
    const __m128d u = _mm_mul_pd(_mm_shuffle_pd(va, va, 1), _mm_load1_pd(b + 1));
    return _mm_add_pd(t, _mm_xor_pd(u, _mm_setr_pd(-0.0, 0.0)));
}

// dst(k) = a(k) * b(k) for count complex values. dst may be b (each value is read first).
inline void vecMultiplyComplex64(const double* a, const double* b, double* dst, std::uint32_t count) {
    for (std::uint32_t k = 0; k < count; ++k) {
        const std::size_t i = 2 * static_cast<std::size_t>(k);
        _mm_storeu_pd(dst + i, complexProduct(_mm_loadu_pd(a + i), b + i));
    }
}

// srcDst(k) = src(k) * srcDst(k): src in the role of a.
inline void vecMultiplyComplexInPlace64(const double* src, double* srcDst, std::uint32_t count) {
    vecMultiplyComplex64(src, srcDst, srcDst, count);
}

inline VecStatus vecMultiplyPermInPlace64(const double* src, double* srcDst, std::int32_t len) {
    if (!src || !srcDst) return vecNullPointer;
    if (len <= 0) return vecBadLength;
    srcDst[0] = srcDst[0] * src[0];
    if (len % 2 == 0) {
        srcDst[1] = srcDst[1] * src[1];
        if (len > 2)
            vecMultiplyComplexInPlace64(src + 2, srcDst + 2, static_cast<std::uint32_t>((len - 2) / 2));
    } else if (len > 1) {
        vecMultiplyComplexInPlace64(src + 1, srcDst + 1, static_cast<std::uint32_t>((len - 1) / 2));
    }
    return vecOk;
}

// dst = a * b bin by bin in the Perm layout: element 0 real; for an even length element 1
// real as well, then complex pairs. dst may be a or b (or both), which takes the in-place
// form; any other overlap is not supported. One routine for every variant of a vector width.
inline VecStatus vecMultiplyPerm64(const double* a, const double* b, double* dst, std::int32_t len) {
    if (b == dst) return vecMultiplyPermInPlace64(a, dst, len);
    if (a == dst) return vecMultiplyPermInPlace64(b, dst, len);
    if (!a || !b || !dst) return vecNullPointer;
    if (len <= 0) return vecBadLength;
    dst[0] = a[0] * b[0];
    if (len % 2 == 0) {
        dst[1] = a[1] * b[1];
        if (len > 2) vecMultiplyComplex64(a + 2, b + 2, dst + 2, static_cast<std::uint32_t>((len - 2) / 2));
    } else if (len > 1) {
        vecMultiplyComplex64(a + 1, b + 1, dst + 1, static_cast<std::uint32_t>((len - 1) / 2));
    }
    return vecOk;
}

// dst(k) += a(k) * b(k) for n complex values; dst may be a or b (every value is read before
// it is written). The 128-bit variants add the first products to the accumulator before
// the second ones: re = (dst.re + a.re b.re) - a.im b.im, im = (dst.im + a.im b.re) +
// a.re b.im. The Avx variant forms the product first and then adds it to dst.
template <bool ProductFirst>
inline void vecAddProductComplexBody64(const double* a, const double* b, double* dst, std::int32_t n) {
    for (std::int32_t k = 0; k < n; ++k) {
        const std::size_t i = 2 * static_cast<std::size_t>(k);
        const __m128d va = _mm_loadu_pd(a + i), vd = _mm_loadu_pd(dst + i);
        if constexpr (ProductFirst) {
            _mm_storeu_pd(dst + i, _mm_add_pd(complexProduct(va, b + i), vd));
        } else {
            const __m128d t = _mm_add_pd(vd, _mm_mul_pd(va, _mm_load1_pd(b + i)));
            const __m128d u = _mm_mul_pd(_mm_shuffle_pd(va, va, 1), _mm_load1_pd(b + i + 1));
            _mm_storeu_pd(dst + i, _mm_add_pd(t, _mm_xor_pd(u, _mm_setr_pd(-0.0, 0.0))));
        }
    }
}

// Instantiated by accumulation order, so the variants that share it share one routine.
template <bool ProductFirst>
VecStatus vecAddProductComplex64(const double* a, const double* b, double* dst, std::int32_t n) {
    if (!a || !b || !dst) return vecNullPointer;
    if (n <= 0) return vecBadLength;
    vecAddProductComplexBody64<ProductFirst>(a, b, dst, n);
    return vecOk;
}

} // namespace KEL_FFT_BODY
} // namespace kel::fftimpl
