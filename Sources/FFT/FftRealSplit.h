// The real split (forward) and merge (inverse) between the half-length complex spectrum Z
// of z(n) = x(2n) + i x(2n+1) and the Perm spectrum X, on the bin pairs (k, M - k) with one
// twiddle per pair. Vector form: two front bins and two back bins per half-step, two
// half-steps (four front bins) per step; every load of a step precedes its stores, and
// front bins are stored before back bins, so the middle bin M/2 (its own partner) gets the
// back bin's value. The data needs 8-byte alignment only; the tables are 64-byte aligned.
//
// [audio thread] no allocation, no checks, no state.
#pragma once

#include "FFT/FftSimd128.h"
#include "FFT/FftTables.h"

namespace kel::fftimpl {
namespace KEL_FFT_BODY {

// Two neighbouring bins as real and imaginary vectors: the front pair (k, k+1) from
// ascending memory, the back pair (j, j-1) from descending memory.
struct BinPair {
    __m128d re, im;
};
inline BinPair loadFront(const double* p, std::int64_t k) {
    BinPair b;
    Simd128::loadInterleaved(p + 2 * k, b.re, b.im);
    return b;
}
inline BinPair loadBack(const double* p, std::int64_t j) {
    const __m128d lo = _mm_loadu_pd(p + 2 * (j - 1)), hi = _mm_loadu_pd(p + 2 * j);
    return {_mm_unpacklo_pd(hi, lo), _mm_unpackhi_pd(hi, lo)};
}
inline void storeFront(double* p, std::int64_t k, BinPair b) {
    Simd128::storeInterleaved(p + 2 * k, b.re, b.im);
}
inline void storeBack(double* p, std::int64_t j, BinPair b) {
    _mm_storeu_pd(p + 2 * j, _mm_unpacklo_pd(b.re, b.im));
    _mm_storeu_pd(p + 2 * (j - 1), _mm_unpackhi_pd(b.re, b.im));
}

// Forward, single level, with A = cos/2 and B = (1 - sin)/2 from the table:
// T1 = A(b + d) + B(a - c), T2 = B(b + d) - A(a - c);
// X(k) = (c + T1, T2 - d), X(j) = (a - T1, T2 - b).
inline void splitForwardPair(BinPair f, BinPair bk, __m128d A, __m128d B, BinPair& outF, BinPair& outB) {
    const __m128d v = _mm_add_pd(f.im, bk.im), u = _mm_sub_pd(f.re, bk.re);
    const __m128d T1 = _mm_add_pd(_mm_mul_pd(A, v), _mm_mul_pd(B, u));
    const __m128d T2 = _mm_sub_pd(_mm_mul_pd(B, v), _mm_mul_pd(A, u));
    outF = {_mm_add_pd(bk.re, T1), _mm_sub_pd(T2, bk.im)};
    outB = {_mm_sub_pd(f.re, T1), _mm_sub_pd(T2, f.im)};
}

// Forward, two level, with the twiddle (C, S') = (cos, -sin) and the inputs halved:
// p = a + c, q = b - d, u = a - c, v = b + d; T1 = C v + S' u, T2 = S' v - C u;
// X(k) = (p + T1, q + T2), X(j) = (p - T1, T2 - q).
inline void splitForwardPairHalved(BinPair f, BinPair bk, __m128d C, __m128d S, BinPair& outF,
                                   BinPair& outB) {
    const __m128d half = _mm_set1_pd(0.5);
    const __m128d a = _mm_mul_pd(f.re, half), b = _mm_mul_pd(f.im, half);
    const __m128d c = _mm_mul_pd(bk.re, half), d = _mm_mul_pd(bk.im, half);
    const __m128d p = _mm_add_pd(a, c), q = _mm_sub_pd(b, d), u = _mm_sub_pd(a, c), v = _mm_add_pd(b, d);
    const __m128d T1 = _mm_add_pd(_mm_mul_pd(C, v), _mm_mul_pd(S, u));
    const __m128d T2 = _mm_sub_pd(_mm_mul_pd(S, v), _mm_mul_pd(C, u));
    outF = {_mm_add_pd(p, T1), _mm_add_pd(q, T2)};
    outB = {_mm_sub_pd(p, T1), _mm_sub_pd(T2, q)};
}

// Inverse, with (C, S') = (cos, -sin):
// U1 = S'(a - c) - C(b + d), U2 = C(a - c) + S'(b + d);
// 2Z(k) = ((a + c) + U1, U2 + (b - d)), 2Z(j) = ((a + c) - U1, U2 - (b - d)).
inline void mergeInversePair(BinPair f, BinPair bk, __m128d C, __m128d S, BinPair& outF, BinPair& outB) {
    const __m128d u = _mm_sub_pd(f.re, bk.re), v = _mm_add_pd(f.im, bk.im);
    const __m128d s = _mm_add_pd(f.re, bk.re), w = _mm_sub_pd(f.im, bk.im);
    const __m128d U1 = _mm_sub_pd(_mm_mul_pd(S, u), _mm_mul_pd(C, v));
    const __m128d U2 = _mm_add_pd(_mm_mul_pd(C, u), _mm_mul_pd(S, v));
    outF = {_mm_add_pd(s, U1), _mm_add_pd(U2, w)};
    outB = {_mm_sub_pd(s, U1), _mm_sub_pd(U2, w)};
}

// The twiddle of the two-level tables for bins 512J + r, r + 1: the coarse value J times
// the fine block of r (C = cJ fr - sJ gr, S' = cJ gr + sJ fr).
inline void twoLevelTwiddle(const double* table, std::int64_t J, std::int64_t r, __m128d& C, __m128d& S) {
    const __m128d cJ = _mm_set1_pd(table[1024 + 2 * J]), sJ = _mm_set1_pd(table[1024 + 2 * J + 1]);
    const __m128d fr = _mm_load_pd(table + 2 * (r - 1)), gr = _mm_load_pd(table + 2 * (r - 1) + 2);
    C = _mm_sub_pd(_mm_mul_pd(cJ, fr), _mm_mul_pd(sJ, gr));
    S = _mm_add_pd(_mm_mul_pd(cJ, gr), _mm_mul_pd(sJ, fr));
}

// Runs the pair function over all bins 1 .. M/2 (and their partners) from src into dst:
// step by step, four front bins k .. k+3 with their twiddles from twiddle(k, first, second).
template <class Twiddles, class Pair>
inline void splitSweep(const double* src, double* dst, std::int64_t M, Twiddles twiddle, Pair pair) {
    for (std::int64_t k = 1; k <= M / 2; k += 4) {
        const std::int64_t j = M - k;
        const BinPair f0 = loadFront(src, k), f1 = loadFront(src, k + 2);
        const BinPair b0 = loadBack(src, j), b1 = loadBack(src, j - 2);
        __m128d c0, s0, c1, s1;
        twiddle(k, c0, s0);
        twiddle(k + 2, c1, s1);
        BinPair of0, ob0, of1, ob1;
        pair(f0, b0, c0, s0, of0, ob0);
        pair(f1, b1, c1, s1, of1, ob1);
        storeFront(dst, k, of0);
        storeBack(dst, j, ob0);
        storeFront(dst, k + 2, of1);
        storeBack(dst, j - 2, ob1);
    }
}

// Forward split in place: data(0), data(1) untouched; pairs k = 1 .. M/2 (M >= 8).
template <class T>
inline void fftRealSplitForward64(double* data, std::int64_t M, const double* table) {
    if (2 * M < (std::int64_t(1) << T::splitTwoLevelFrom)) {
        splitSweep(
            data, data, M,
            [table](std::int64_t k, __m128d& A, __m128d& B) {
                A = _mm_load_pd(table + 2 * (k - 1));
                B = _mm_load_pd(table + 2 * (k - 1) + 2);
            },
            splitForwardPair);
        return;
    }
    splitSweep(
        data, data, M,
        [table](std::int64_t k, __m128d& C, __m128d& S) {
            const std::int64_t J = (k - 1) / 512;
            twoLevelTwiddle(table, J, k - 512 * J, C, S);
        },
        splitForwardPairHalved);
}

// Inverse merge: 2 Z(k), k = 1 .. M - 1, from the Perm spectrum src into dst (src may equal
// dst); src(0), src(1), dst(0), dst(1) untouched.
template <class T>
inline void fftRealMergeInverse64(const double* src, double* dst, std::int64_t M, const double* table) {
    if (2 * M < (std::int64_t(1) << T::splitTwoLevelFrom)) {
        splitSweep(
            src, dst, M,
            [table](std::int64_t k, __m128d& C, __m128d& S) {
                C = _mm_load_pd(table + 2 * (k - 1));
                S = _mm_load_pd(table + 2 * (k - 1) + 2);
            },
            mergeInversePair);
        return;
    }
    splitSweep(
        src, dst, M,
        [table](std::int64_t k, __m128d& C, __m128d& S) {
            const std::int64_t J = (k - 1) / 512;
            twoLevelTwiddle(table, J, k - 512 * J, C, S);
        },
        mergeInversePair);
}

} // namespace KEL_FFT_BODY
} // namespace kel::fftimpl
