// The real split (forward) and merge (inverse) between the half-length complex spectrum Z
// of z(n) = x(2n) + i x(2n+1) and the Perm spectrum X, on the bin pairs (k, M - k) with one
// twiddle per pair. One body for every vector width S: a step takes g front bins k ..
// k+g-1 from ascending memory and their partners M-k .. M-k-g+1 from descending memory, one
// bin per lane, so every width does the same operations lane for lane and gives the same
// bits. Every load of a step precedes its stores, and the front bins are stored before the
// back bins, so the middle bin M/2 (its own partner, in the last lane of the last step)
// gets the back bin's value. The data needs 8-byte alignment only; the tables are 64-byte
// aligned.
//
// [audio thread] no allocation, no checks, no state.
#pragma once

#include "FFT/FftSimd128.h"
#include "FFT/FftTables.h"

namespace kel::fftimpl {
namespace KEL_FFT_BODY {

// g neighbouring bins as a vector of real parts and a vector of imaginary parts.
template <class S>
struct Bins {
    typename S::V re, im;
};

// Forward, single level, with A = cos/2 and B = (1 - sin)/2 from the table:
// T1 = A(b + d) + B(a - c), T2 = B(b + d) - A(a - c);
// X(k) = (c + T1, T2 - d), X(j) = (a - T1, T2 - b).
template <class S>
inline void splitForwardPair(Bins<S> f, Bins<S> bk, typename S::V A, typename S::V B, Bins<S>& outF,
                             Bins<S>& outB) {
    using V = typename S::V;
    const V v = S::add(f.im, bk.im), u = S::sub(f.re, bk.re);
    const V T1 = S::add(S::mul(A, v), S::mul(B, u));
    const V T2 = S::sub(S::mul(B, v), S::mul(A, u));
    outF = {S::add(bk.re, T1), S::sub(T2, bk.im)};
    outB = {S::sub(f.re, T1), S::sub(T2, f.im)};
}

// Forward, two level, with the twiddle (C, S') = (cos, -sin) and the inputs halved:
// p = a + c, q = b - d, u = a - c, v = b + d; T1 = C v + S' u, T2 = S' v - C u;
// X(k) = (p + T1, q + T2), X(j) = (p - T1, T2 - q).
template <class S>
inline void splitForwardPairHalved(Bins<S> f, Bins<S> bk, typename S::V C, typename S::V Sn, Bins<S>& outF,
                                   Bins<S>& outB) {
    using V = typename S::V;
    const V half = S::set1(0.5);
    const V a = S::mul(f.re, half), b = S::mul(f.im, half);
    const V c = S::mul(bk.re, half), d = S::mul(bk.im, half);
    const V p = S::add(a, c), q = S::sub(b, d), u = S::sub(a, c), v = S::add(b, d);
    const V T1 = S::add(S::mul(C, v), S::mul(Sn, u));
    const V T2 = S::sub(S::mul(Sn, v), S::mul(C, u));
    outF = {S::add(p, T1), S::add(q, T2)};
    outB = {S::sub(p, T1), S::sub(T2, q)};
}

// Inverse, with (C, S') = (cos, -sin):
// U1 = S'(a - c) - C(b + d), U2 = C(a - c) + S'(b + d);
// 2Z(k) = ((a + c) + U1, U2 + (b - d)), 2Z(j) = ((a + c) - U1, U2 - (b - d)).
template <class S>
inline void mergeInversePair(Bins<S> f, Bins<S> bk, typename S::V C, typename S::V Sn, Bins<S>& outF,
                             Bins<S>& outB) {
    using V = typename S::V;
    const V u = S::sub(f.re, bk.re), v = S::add(f.im, bk.im);
    const V s = S::add(f.re, bk.re), w = S::sub(f.im, bk.im);
    const V U1 = S::sub(S::mul(Sn, u), S::mul(C, v));
    const V U2 = S::add(S::mul(C, u), S::mul(Sn, v));
    outF = {S::add(s, U1), S::add(U2, w)};
    outB = {S::sub(s, U1), S::sub(U2, w)};
}

// One step: front bins k .. k+g-1 and back bins M-k .. M-k-g+1, all loads before the stores.
template <class S, class Pair>
inline void splitStep(const double* src, double* dst, std::int64_t M, std::int64_t k, typename S::V x,
                      typename S::V y, Pair pair) {
    const std::int64_t j = M - k;
    Bins<S> f, bk, of, ob;
    S::loadInterleaved(src + 2 * k, f.re, f.im);
    S::loadInterleavedDescending(src + 2 * j, bk.re, bk.im);
    pair(f, bk, x, y, of, ob);
    S::storeInterleaved(dst + 2 * k, of.re, of.im);
    S::storeInterleavedDescending(dst + 2 * j, ob.re, ob.im);
}

// The sweep over bins 1 .. M/2 (M >= 4g): M/(2g) steps with single-level twiddles, or
// M/1024 rounds of the 512 fine twiddles, each round under one coarse value (C = cJ fr -
// sJ gr, S' = cJ gr + sJ fr for bins 512J + r).
template <class T, class S, class Pair>
inline void splitSweep(const double* src, double* dst, std::int64_t M, const double* table, Pair pair) {
    using V = typename S::V;
    constexpr int g = S::width;
    if (2 * M < (std::int64_t(1) << T::splitTwoLevelFrom)) {
        for (std::int64_t k = 1; k <= M / 2; k += g) {
            V x, y;
            S::loadPairBlocks(table + 2 * (k - 1), x, y);
            splitStep<S>(src, dst, M, k, x, y, pair);
        }
        return;
    }
    for (std::int64_t J = 0; J < M / 1024; ++J) {
        const V cJ = S::set1(table[1024 + 2 * J]), sJ = S::set1(table[1024 + 2 * J + 1]);
        for (std::int64_t r = 1; r <= 512; r += g) {
            V fr, gr;
            S::loadPairBlocks(table + 2 * (r - 1), fr, gr);
            const V C = S::sub(S::mul(cJ, fr), S::mul(sJ, gr));
            const V Sn = S::add(S::mul(cJ, gr), S::mul(sJ, fr));
            splitStep<S>(src, dst, M, 512 * J + r, C, Sn, pair);
        }
    }
}

// Forward split in place: data(0), data(1) untouched; pairs k = 1 .. M/2 (M >= 8).
template <class T, class S = Simd128>
inline void fftRealSplitForward64(double* data, std::int64_t M, const double* table) {
    if (2 * M < (std::int64_t(1) << T::splitTwoLevelFrom))
        splitSweep<T, S>(data, data, M, table, splitForwardPair<S>);
    else
        splitSweep<T, S>(data, data, M, table, splitForwardPairHalved<S>);
}

// Inverse merge: 2 Z(k), k = 1 .. M - 1, from the Perm spectrum src into dst (src may equal
// dst); src(0), src(1), dst(0), dst(1) untouched.
template <class T, class S = Simd128>
inline void fftRealMergeInverse64(const double* src, double* dst, std::int64_t M, const double* table) {
    splitSweep<T, S>(src, dst, M, table, mergeInversePair<S>);
}

} // namespace KEL_FFT_BODY
} // namespace kel::fftimpl
