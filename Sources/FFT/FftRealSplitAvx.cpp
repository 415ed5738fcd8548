// The real split (forward) and merge (inverse) of the Avx variant: the operations of the
// 128-bit forms (FftRealSplit.h), lane for lane, on four front bins k .. k+3 and their four
// back bins M-k .. M-k-3 per step, so both forms give the same bits. The data move as
// 16-byte halves (8-byte alignment suffices); every load of a step precedes its stores, and
// the front bins are stored before the back bins, so the middle bin M/2 (its own partner,
// in the last lane of the last step) gets the back bin's value.
#define KEL_FFT_BODY bodyAvx // before any include of the shared bodies
#include "FFT/FftAvxKernels.h"
#include "FFT/FftSimdAvx.h"

namespace kel::fftimpl::bodyAvx {

namespace {

using S = SimdAvx;
using V = __m256d;

struct BinQuadAvx {
    V re, im;
};

// Front bins k .. k+3 in ascending lanes; back bins j .. j-3 in the same lanes.
inline BinQuadAvx loadFrontAvx(const double* p, std::int64_t k) {
    BinQuadAvx b;
    S::loadInterleaved(p + 2 * k, b.re, b.im);
    return b;
}
inline BinQuadAvx loadBackAvx(const double* p, std::int64_t j) {
    const V a = S::loadHalves(p + 2 * j, p + 2 * (j - 2)),
            c = S::loadHalves(p + 2 * (j - 1), p + 2 * (j - 3));
    return {S::lo(a, c), S::hi(a, c)};
}
inline void storeFrontAvx(double* p, std::int64_t k, BinQuadAvx b) {
    S::storeInterleaved(p + 2 * k, b.re, b.im);
}
inline void storeBackAvx(double* p, std::int64_t j, BinQuadAvx b) {
    S::storeHalves(p + 2 * j, p + 2 * (j - 2), S::lo(b.re, b.im));
    S::storeHalves(p + 2 * (j - 1), p + 2 * (j - 3), S::hi(b.re, b.im));
}

// Twiddles of bins k .. k+3 from two single-level blocks (x_k, x_k+1, y_k, y_k+1),
// (x_k+2, x_k+3, y_k+2, y_k+3).
inline void singleLevelAvx(const double* table, std::int64_t k, V& x, V& y) {
    const double* t = table + 2 * (k - 1);
    x = S::loadHalves(t, t + 4);
    y = S::loadHalves(t + 2, t + 6);
}

// Twiddles (C, S') of bins 512J + r .. 512J + r + 3: coarse value J times the fine blocks
// of r (C = cJ fr - sJ gr, S' = cJ gr + sJ fr).
inline void twoLevelAvx(const double* table, V cJ, V sJ, std::int64_t r, V& C, V& Sn) {
    const double* t = table + 2 * (r - 1);
    const V fr = S::loadHalves(t, t + 4), gr = S::loadHalves(t + 2, t + 6);
    C = S::sub(S::mul(cJ, fr), S::mul(sJ, gr));
    Sn = S::add(S::mul(cJ, gr), S::mul(sJ, fr));
}

// Forward, single level: T1 = A(b + d) + B(a - c), T2 = B(b + d) - A(a - c);
// X(k) = (c + T1, T2 - d), X(j) = (a - T1, T2 - b).
inline void splitForwardAvx(BinQuadAvx f, BinQuadAvx bk, V A, V B, BinQuadAvx& outF, BinQuadAvx& outB) {
    const V v = S::add(f.im, bk.im), u = S::sub(f.re, bk.re);
    const V T1 = S::add(S::mul(A, v), S::mul(B, u));
    const V T2 = S::sub(S::mul(B, v), S::mul(A, u));
    outF = {S::add(bk.re, T1), S::sub(T2, bk.im)};
    outB = {S::sub(f.re, T1), S::sub(T2, f.im)};
}

// Forward, two level, inputs halved: p = a + c, q = b - d, u = a - c, v = b + d;
// T1 = C v + S' u, T2 = S' v - C u; X(k) = (p + T1, q + T2), X(j) = (p - T1, T2 - q).
inline void splitForwardHalvedAvx(BinQuadAvx f, BinQuadAvx bk, V C, V Sn, BinQuadAvx& outF,
                                  BinQuadAvx& outB) {
    const V half = S::set1(0.5);
    const V a = S::mul(f.re, half), b = S::mul(f.im, half);
    const V c = S::mul(bk.re, half), d = S::mul(bk.im, half);
    const V p = S::add(a, c), q = S::sub(b, d), u = S::sub(a, c), v = S::add(b, d);
    const V T1 = S::add(S::mul(C, v), S::mul(Sn, u));
    const V T2 = S::sub(S::mul(Sn, v), S::mul(C, u));
    outF = {S::add(p, T1), S::add(q, T2)};
    outB = {S::sub(p, T1), S::sub(T2, q)};
}

// Inverse: U1 = S'(a - c) - C(b + d), U2 = C(a - c) + S'(b + d);
// 2Z(k) = ((a + c) + U1, U2 + (b - d)), 2Z(j) = ((a + c) - U1, U2 - (b - d)).
inline void mergeInverseAvx(BinQuadAvx f, BinQuadAvx bk, V C, V Sn, BinQuadAvx& outF, BinQuadAvx& outB) {
    const V u = S::sub(f.re, bk.re), v = S::add(f.im, bk.im);
    const V s = S::add(f.re, bk.re), w = S::sub(f.im, bk.im);
    const V U1 = S::sub(S::mul(Sn, u), S::mul(C, v));
    const V U2 = S::add(S::mul(C, u), S::mul(Sn, v));
    outF = {S::add(s, U1), S::add(U2, w)};
    outB = {S::sub(s, U1), S::sub(U2, w)};
}

// One step: front bins k .. k+3 and back bins M-k .. M-k-3, all loads before the stores.
template <auto Pair>
inline void splitStepAvx(const double* src, double* dst, std::int64_t M, std::int64_t k, V x, V y) {
    const std::int64_t j = M - k;
    const BinQuadAvx f = loadFrontAvx(src, k), bk = loadBackAvx(src, j);
    BinQuadAvx of, ob;
    Pair(f, bk, x, y, of, ob);
    storeFrontAvx(dst, k, of);
    storeBackAvx(dst, j, ob);
}

// The sweep over bins 1 .. M/2: M/8 steps with single-level twiddles, or M/1024 rounds of
// the 512 fine twiddles, each round under one coarse value.
template <auto Pair>
inline void splitSweepAvx(const double* src, double* dst, std::int64_t M, const double* table) {
    if (2 * M < (std::int64_t(1) << TraitsAvx::splitTwoLevelFrom)) {
        for (std::int64_t k = 1; k <= M / 2; k += 4) {
            V x, y;
            singleLevelAvx(table, k, x, y);
            splitStepAvx<Pair>(src, dst, M, k, x, y);
        }
        return;
    }
    for (std::int64_t J = 0; J < M / 1024; ++J) {
        const V cJ = S::set1(table[1024 + 2 * J]), sJ = S::set1(table[1024 + 2 * J + 1]);
        for (std::int64_t r = 1; r <= 512; r += 4) {
            V C, Sn;
            twoLevelAvx(table, cJ, sJ, r, C, Sn);
            splitStepAvx<Pair>(src, dst, M, 512 * J + r, C, Sn);
        }
    }
}

} // namespace

void fftRealSplitForwardAvx64(double* data, std::int64_t M, const double* table) {
    if (2 * M < (std::int64_t(1) << TraitsAvx::splitTwoLevelFrom))
        splitSweepAvx<splitForwardAvx>(data, data, M, table);
    else
        splitSweepAvx<splitForwardHalvedAvx>(data, data, M, table);
}

void fftRealMergeInverseAvx64(const double* src, double* dst, std::int64_t M, const double* table) {
    splitSweepAvx<mergeInverseAvx>(src, dst, M, table);
}

} // namespace kel::fftimpl::bodyAvx
