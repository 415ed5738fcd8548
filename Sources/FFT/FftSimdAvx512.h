// The 512-bit vector of the Avx variant's wide form: eight doubles, AVX-512 (F, DQ, VL)
// without fused multiply-add. It has the interface of SimdAvx, so the shared bodies (the
// radix passes of FftRadixPass.h, the split and merge of FftRealSplit.h) run on it
// unchanged, lane for lane the same operations, and give the bits of the 256-bit form.
//
// The memory layouts stay those of the Avx variant: SplitBlock blocks of four values (g = 4)
// and the tables built for them. A vector holds eight neighbouring butterflies, the lanes of
// two consecutive blocks, gathered on load and spread again on store with one lane shuffle
// per vector; the table values of those two blocks come from two consecutive records.
//
// Only translation units compiled with -mavx512f -mavx512dq -mavx512vl -mno-fma (named
// *Avx512.cpp) may include this; they define KEL_FFT_BODY as bodyAvx512 first, so no
// inline function compiled here can be merged with a twin built for an older processor.
//
// [audio thread] register arithmetic only: no allocation, no state.
#pragma once

#if !defined(__AVX512F__) || !defined(__AVX512DQ__) || !defined(__AVX512VL__)
#error "FftSimdAvx512.h belongs to translation units compiled with AVX-512 F, DQ and VL"
#endif

#include "FFT/FftVariantTraits.h"

#include <immintrin.h>

namespace kel::fftimpl {
namespace KEL_FFT_BODY {

struct SimdAvx512 {
    using V = __m512d;
    static constexpr int width = 8;      // lanes: butterflies per vector operation
    static constexpr int blockWidth = 4; // g of the layouts and tables it reads and writes

    static V load(const double* p) { return _mm512_loadu_pd(p); }
    static V loadu(const double* p) { return _mm512_loadu_pd(p); }
    static void store(double* p, V v) { _mm512_storeu_pd(p, v); }
    static void storeu(double* p, V v) { _mm512_storeu_pd(p, v); }
    static V set1(double v) { return _mm512_set1_pd(v); }

    static V add(V a, V b) { return _mm512_add_pd(a, b); }
    static V sub(V a, V b) { return _mm512_sub_pd(a, b); }
    static V mul(V a, V b) { return _mm512_mul_pd(a, b); }

    // Lanes of a (indices 0-7) and b (8-15) picked by a constant index vector.
    static V pick(V a, V b, long long i0, long long i1, long long i2, long long i3, long long i4,
                  long long i5, long long i6, long long i7) {
        return _mm512_permutex2var_pd(a, _mm512_setr_epi64(i0, i1, i2, i3, i4, i5, i6, i7), b);
    }

    // Lane shuffles by 256-bit halves: (a's half i, b's half j) and a with its upper half
    // replaced by b. The masked forms with every lane selected are the plain instructions;
    // they name the pass-through operand, where the plain intrinsics leave it undefined and
    // GCC 12 warns of an uninitialised value inside its own header.
    template <int Imm>
    static V halves(V a, V b) {
        return _mm512_mask_shuffle_f64x2(a, __mmask8(0xFF), a, b, Imm);
    }
    static V withUpper(V a, __m256d b) { return _mm512_mask_insertf64x4(a, __mmask8(0xFF), a, b, 1); }

    // Two SplitBlock blocks of four, the first at p and the second `next` doubles further
    // (consecutive blocks: 8): values 0-3 from the first block, 4-7 from the second. A 64-byte
    // access per block, regrouped by 256-bit halves.
    static void loadBlocks(const double* p, V& re, V& im, std::int64_t next = 8) {
        const V a = load(p), b = load(p + next); // (re, im) of each block
        re = halves<0x44>(a, b), im = halves<0xEE>(a, b);
    }
    static void storeBlocks(double* p, V re, V im, std::int64_t next = 8) {
        store(p, halves<0x44>(re, im));
        store(p + next, halves<0xEE>(re, im));
    }
    // The four table values at p of one block's record and the four of the next block's record,
    // stride doubles further.
    static V loadRecords(const double* p, std::int64_t stride) {
        return withUpper(_mm512_castpd256_pd512(_mm256_load_pd(p)), _mm256_load_pd(p + stride));
    }

    // Eight consecutive interleaved values (re, im, ...) into real and imaginary parts, and
    // back; any 8-byte alignment.
    static void loadInterleaved(const double* p, V& re, V& im) {
        const V a = loadu(p), b = loadu(p + 8);
        re = pick(a, b, 0, 2, 4, 6, 8, 10, 12, 14), im = pick(a, b, 1, 3, 5, 7, 9, 11, 13, 15);
    }
    static void storeInterleaved(double* p, V re, V im) {
        storeu(p, pick(re, im, 0, 8, 1, 9, 2, 10, 3, 11));
        storeu(p + 8, pick(re, im, 4, 12, 5, 13, 6, 14, 7, 15));
    }

    // Eight interleaved values in descending order: the first at p, the next at p - 2, ...,
    // the last at p - 14.
    static void loadInterleavedDescending(const double* p, V& re, V& im) {
        const V a = loadu(p - 14), b = loadu(p - 6); // values 7 .. 4, values 3 .. 0
        re = pick(a, b, 14, 12, 10, 8, 6, 4, 2, 0), im = pick(a, b, 15, 13, 11, 9, 7, 5, 3, 1);
    }
    static void storeInterleavedDescending(double* p, V re, V im) {
        storeu(p - 14, pick(re, im, 7, 15, 6, 14, 5, 13, 4, 12));
        storeu(p - 6, pick(re, im, 3, 11, 2, 10, 1, 9, 0, 8));
    }

    // Eight values of a table of two-value blocks (x0, x1, y0, y1, x2, x3, y2, y3, ...): x and
    // y.
    static void loadPairBlocks(const double* t, V& x, V& y) {
        const V a = loadu(t), b = loadu(t + 8);
        x = pick(a, b, 0, 1, 4, 5, 8, 9, 12, 13), y = pick(a, b, 2, 3, 6, 7, 10, 11, 14, 15);
    }
};

} // namespace KEL_FFT_BODY
} // namespace kel::fftimpl
