// The 256-bit vector of the Avx variant: four doubles, AVX without fused multiply-add. It
// has the interface of Simd128 (width, loads, stores, lane-wise arithmetic, interleaved
// loads and stores), so the SplitBlock passes of FftRadixPass.h run on it unchanged with
// blocks of four values (g = 4): 64 bytes, the four real parts then the four imaginary
// parts.
//
// Only translation units compiled with -mavx (named *Avx.cpp) may include this, and they
// define KEL_FFT_BODY as bodyAvx first, so no inline function compiled here can be merged
// with an SSE2 twin. The compiler clears the upper register halves (vzeroupper) when an
// AVX function returns, so the 128-bit code that follows pays no transition penalty.
//
// [audio thread] register arithmetic only: no allocation, no state.
#pragma once

#ifndef __AVX__
#error "FftSimdAvx.h belongs to translation units compiled with -mavx"
#endif

#include "FFT/FftVariantTraits.h"

#include <immintrin.h>

namespace kel::fftimpl {
namespace KEL_FFT_BODY {

struct SimdAvx {
    using V = __m256d;
    static constexpr int width = 4;      // lanes: butterflies per vector operation
    static constexpr int blockWidth = 4; // g: values per SplitBlock block

    static V load(const double* p) { return _mm256_load_pd(p); } // 32-byte aligned
    static V loadu(const double* p) { return _mm256_loadu_pd(p); }
    static void store(double* p, V v) { _mm256_store_pd(p, v); } // 32-byte aligned
    static void storeu(double* p, V v) { _mm256_storeu_pd(p, v); }
    static V set1(double v) { return _mm256_set1_pd(v); }
    static V set(double lane0, double lane1, double lane2, double lane3) {
        return _mm256_setr_pd(lane0, lane1, lane2, lane3);
    }

    // One SplitBlock block at p (32-byte aligned), and one block's table values (see Simd128).
    static void loadBlocks(const double* p, V& re, V& im, std::int64_t = 0) {
        re = load(p), im = load(p + 4);
    }
    static void storeBlocks(double* p, V re, V im, std::int64_t = 0) { store(p, re), store(p + 4, im); }
    static V loadRecords(const double* p, std::int64_t) { return load(p); }

    static V add(V a, V b) { return _mm256_add_pd(a, b); }
    static V sub(V a, V b) { return _mm256_sub_pd(a, b); }
    static V mul(V a, V b) { return _mm256_mul_pd(a, b); }

    // Two 16-byte halves, each from any 8-byte aligned address: (lo[0], lo[1], hi[0], hi[1]).
    static V loadHalves(const double* lo, const double* hi) {
        return _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(lo)), _mm_loadu_pd(hi), 1);
    }
    static void storeHalves(double* lo, double* hi, V v) {
        _mm_storeu_pd(lo, _mm256_castpd256_pd128(v));
        _mm_storeu_pd(hi, _mm256_extractf128_pd(v, 1));
    }

    // Lanes 0 and 2 of a, b interleaved: (a0, b0, a2, b2); and lanes 1 and 3: (a1, b1, a3, b3).
    static V lo(V a, V b) { return _mm256_unpacklo_pd(a, b); }
    static V hi(V a, V b) { return _mm256_unpackhi_pd(a, b); }

    // g consecutive interleaved values (re, im, ...) into one vector of real parts and one
    // of imaginary parts, and back, with 16-byte accesses (the caller's arrays need 8
    // bytes only).
    static void loadInterleaved(const double* p, V& re, V& im) {
        const V a = loadHalves(p, p + 4), b = loadHalves(p + 2, p + 6); // values (0, 2), (1, 3)
        re = lo(a, b), im = hi(a, b);
    }
    static void storeInterleaved(double* p, V re, V im) {
        storeHalves(p, p + 4, lo(re, im)); // values 0 and 2
        storeHalves(p + 2, p + 6, hi(re, im));
    }
    // The same at a 32-byte aligned p: two whole stores, their halves gathered in registers.
    static void storeInterleavedAligned(double* p, V re, V im) {
        const V a = lo(re, im), b = hi(re, im); // values (0, 2), (1, 3)
        store(p, _mm256_permute2f128_pd(a, b, 0x20));
        store(p + 4, _mm256_permute2f128_pd(a, b, 0x31));
    }

    // g interleaved values in descending order: the first at p, the next at p - 2, p - 4, p - 6.
    static void loadInterleavedDescending(const double* p, V& re, V& im) {
        const V a = loadHalves(p, p - 4), b = loadHalves(p - 2, p - 6); // values (0, 2), (1, 3)
        re = lo(a, b), im = hi(a, b);
    }
    static void storeInterleavedDescending(double* p, V re, V im) {
        storeHalves(p, p - 4, lo(re, im));
        storeHalves(p - 2, p - 6, hi(re, im));
    }

    // g values of a table of two-value blocks (x0, x1, y0, y1, x2, x3, y2, y3): x and y.
    static void loadPairBlocks(const double* t, V& x, V& y) {
        x = loadHalves(t, t + 4), y = loadHalves(t + 2, t + 6);
    }

    // Four vectors as the rows of a 4 x 4 matrix, transposed in place (row i lane j becomes
    // row j lane i).
    static void transpose(V& r0, V& r1, V& r2, V& r3) {
        const V t0 = lo(r0, r1), t1 = hi(r0, r1), t2 = lo(r2, r3), t3 = hi(r2, r3);
        // Half moves rather than two-source half permutes: where 256-bit operations are split
        // in two, such a permute costs several times an insert or an extract.
        r0 = _mm256_insertf128_pd(t0, _mm256_castpd256_pd128(t2), 1);
        r1 = _mm256_insertf128_pd(t1, _mm256_castpd256_pd128(t3), 1);
        r2 = _mm256_insertf128_pd(t2, _mm256_extractf128_pd(t0, 1), 0);
        r3 = _mm256_insertf128_pd(t3, _mm256_extractf128_pd(t1, 1), 0);
    }

    // The transpose of the 4 x 4 matrix of rows r0 .. r3 stored as its rows: row j (lane j
    // of every r) at cj, 32-byte aligned. The halves go out as 16-byte stores straight from
    // the unpacked pairs, so no half is moved between registers first.
    static void storeTransposed(V r0, V r1, V r2, V r3, double* c0, double* c1, double* c2, double* c3) {
        const V t0 = lo(r0, r1), t1 = hi(r0, r1), t2 = lo(r2, r3), t3 = hi(r2, r3);
        _mm_store_pd(c0, _mm256_castpd256_pd128(t0)), _mm_store_pd(c0 + 2, _mm256_castpd256_pd128(t2));
        _mm_store_pd(c1, _mm256_castpd256_pd128(t1)), _mm_store_pd(c1 + 2, _mm256_castpd256_pd128(t3));
        _mm_store_pd(c2, _mm256_extractf128_pd(t0, 1)), _mm_store_pd(c2 + 2, _mm256_extractf128_pd(t2, 1));
        _mm_store_pd(c3, _mm256_extractf128_pd(t1, 1)), _mm_store_pd(c3 + 2, _mm256_extractf128_pd(t3, 1));
    }
};

} // namespace KEL_FFT_BODY
} // namespace kel::fftimpl
