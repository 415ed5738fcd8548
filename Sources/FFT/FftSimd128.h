// The 128-bit vector of the shared transform bodies: two doubles, SSE2 only, so the
// Baseline variant runs on every x86-64 processor. The passes that work in the SplitBlock
// layout are written against this small interface (width, loads, stores, lane-wise
// arithmetic), so a 256-bit vector with the same interface serves the Avx form.
//
// Every operation is one rounded IEEE operation per lane: a subtraction is never replaced
// by a negation and an addition or the reverse, except where the two are the same
// operation bit for bit (a - b and a + (-b)).
//
// [audio thread] register arithmetic only: no allocation, no state.
#pragma once

#include "FFT/FftVariantTraits.h"

#include <emmintrin.h>

namespace kel::fftimpl {
namespace KEL_FFT_BODY {

struct Simd128 {
    using V = __m128d;
    static constexpr int width = 2;      // lanes: butterflies per vector operation
    static constexpr int blockWidth = 2; // g: values per SplitBlock block

    static V load(const double* p) { return _mm_load_pd(p); } // 16-byte aligned
    static V loadu(const double* p) { return _mm_loadu_pd(p); }
    static void store(double* p, V v) { _mm_store_pd(p, v); } // 16-byte aligned
    static void storeu(double* p, V v) { _mm_storeu_pd(p, v); }
    static V set1(double v) { return _mm_set1_pd(v); }
    static V set(double lane0, double lane1) { return _mm_setr_pd(lane0, lane1); }

    static V add(V a, V b) { return _mm_add_pd(a, b); }
    static V sub(V a, V b) { return _mm_sub_pd(a, b); }
    static V mul(V a, V b) { return _mm_mul_pd(a, b); }

    // One SplitBlock block at p (16-byte aligned): its real parts and its imaginary parts.
    static void loadBlocks(const double* p, V& re, V& im, std::int64_t = 0) {
        re = load(p), im = load(p + 2);
    }
    static void storeBlocks(double* p, V re, V im, std::int64_t = 0) { store(p, re), store(p + 2, im); }
    // The g table values of one block's record at p (16-byte aligned); the stride to the next
    // block's record is for wider vectors.
    static V loadRecords(const double* p, std::int64_t) { return load(p); }

    // (a0, b0) and (a1, b1).
    static V lo(V a, V b) { return _mm_unpacklo_pd(a, b); }
    static V hi(V a, V b) { return _mm_unpackhi_pd(a, b); }

    // g consecutive interleaved values (re, im, re, im) into one vector of real parts and
    // one of imaginary parts, and back. Unaligned: the caller's arrays need 8 bytes only.
    static void loadInterleaved(const double* p, V& re, V& im) {
        const V a = loadu(p), b = loadu(p + 2);
        re = lo(a, b), im = hi(a, b);
    }
    static void storeInterleaved(double* p, V re, V im) {
        storeu(p, lo(re, im));
        storeu(p + 2, hi(re, im));
    }

    // g interleaved values in descending order: the first at p, the next at p - 2.
    static void loadInterleavedDescending(const double* p, V& re, V& im) {
        const V a = loadu(p), b = loadu(p - 2);
        re = lo(a, b), im = hi(a, b);
    }
    static void storeInterleavedDescending(double* p, V re, V im) {
        storeu(p, lo(re, im));
        storeu(p - 2, hi(re, im));
    }

    // g values of a table of two-value blocks (x0, x1, y0, y1): x and y. 16-byte aligned.
    static void loadPairBlocks(const double* t, V& x, V& y) { x = load(t), y = load(t + 2); }
};

} // namespace KEL_FFT_BODY
} // namespace kel::fftimpl
