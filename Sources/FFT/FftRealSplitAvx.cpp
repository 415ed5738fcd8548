// The real split (forward) and merge (inverse) of the Avx variant: the shared body of
// FftRealSplit.h on the 256-bit vector, four front bins and their four partners per step,
// so it gives the bits of every other width. A step's four partners are one block of the
// SplitBlock layout (or four interleaved values) in descending order: one lane reversal per
// vector, or 16-byte halves loaded and stored in swapped places, which costs less than a
// second step's arithmetic on 128-bit vectors. (Where 256-bit operations run as two halves,
// on the first AVX processors of one major vendor, the 128-bit form measured 5-10 % faster
// over whole transforms of orders 8 to 13; on the processors that run them whole, the
// 256-bit form takes a fifth off the merge and the split.)
#define KEL_FFT_BODY bodyAvx // before any include of the shared bodies
#include "FFT/FftAvxKernels.h"
#include "FFT/FftRealSplit.h"
#include "FFT/FftSimdAvx.h"

namespace kel::fftimpl::bodyAvx {

namespace {

using S = SimdAvx;
using V = S::V;

// Lanes 1-3 of a then lane 0 of b: (a1, a2, a3, b0).
inline V laneShiftDown(V a, V b) {
    const V across = _mm256_permute2f128_pd(a, b, 0x21); // a2, a3, b0, b1
    return _mm256_shuffle_pd(a, across, 0b0101);
}

// The lanes of a reversed: (a3, a2, a1, a0).
inline V laneReverse(V a) {
    return _mm256_permute_pd(_mm256_permute2f128_pd(a, a, 0x01), 0b0101);
}

// Bins k .. k + 3 of the SplitBlock layout of four-point blocks (bin p at 8(p / 4) + p % 4,
// its imaginary part 4 further), k = 4q + 1: lanes 1-3 of block q, lane 0 of block q + 1.
// The loads need 8-byte alignment only (they cost the same as aligned ones on aligned blocks).
inline Bins<S> frontBinsOfBlocks(const double* b, std::int64_t k) {
    const double* q = b + 2 * (k - 1);
    return {laneShiftDown(S::loadu(q), S::loadu(q + 8)), laneShiftDown(S::loadu(q + 4), S::loadu(q + 12))};
}

// Bins j, j - 1, j - 2, j - 3 (j = 4r + 3): block r, its lanes reversed.
inline Bins<S> backBinsOfBlocks(const double* b, std::int64_t j) {
    const double* q = b + 2 * (j - 3);
    return {laneReverse(S::loadu(q)), laneReverse(S::loadu(q + 4))};
}

// splitSweep's two sweeps with the step given as step(k, x, y), so the step inlines.
template <class Step>
inline void sweepAvx(std::int64_t M, const double* table, Step step) {
    if (2 * M < (std::int64_t(1) << TraitsAvx::splitTwoLevelFrom)) {
        for (std::int64_t k = 1; k <= M / 2; k += S::width) {
            V x, y;
            S::loadPairBlocks(table + 2 * (k - 1), x, y);
            step(k, x, y);
        }
        return;
    }
    for (std::int64_t J = 0; J < M / 1024; ++J) {
        const V cJ = S::set1(table[1024 + 2 * J]), sJ = S::set1(table[1024 + 2 * J + 1]);
        for (std::int64_t r = 1; r <= 512; r += S::width) {
            V fr, gr;
            S::loadPairBlocks(table + 2 * (r - 1), fr, gr);
            const V C = S::sub(S::mul(cJ, fr), S::mul(sJ, gr));
            const V Sn = S::add(S::mul(cJ, gr), S::mul(sJ, fr));
            step(512 * J + r, C, Sn);
        }
    }
}

// The step of bins k .. k + 3 and their partners M - k .. M - k - 3, as splitStep does it.
template <class Pair>
inline void splitStepOfBlocks(const double* b, double* dst, std::int64_t M, std::int64_t k, V x, V y,
                              Pair pair) {
    const std::int64_t j = M - k;
    Bins<S> of, ob;
    pair(frontBinsOfBlocks(b, k), backBinsOfBlocks(b, j), x, y, of, ob);
    S::storeInterleaved(dst + 2 * k, of.re, of.im);
    S::storeInterleavedDescending(dst + 2 * j, ob.re, ob.im);
}

// The same step into a 32-byte aligned dst, where bins k .. k + 3 start 16 bytes past a
// boundary and M - k - 3 .. M - k on one: the back bins go out as two whole aligned vectors,
// and the front bins as whole vectors too, each step storing the previous step's last bin
// (carried) with its first, so four stores replace the eight 16-byte halves. Steps run in
// ascending k from k = 1, whose carried value is dst(0), dst(1) as read, so they keep their
// bits; the last step's last front bin, the middle bin M/2, is never stored: its back value
// is, as in splitStepOfBlocks.
template <class Pair>
inline void splitStepOfBlocksAligned(const double* b, double* dst, std::int64_t M, std::int64_t k, V x, V y,
                                     V& carry, Pair pair) {
    const std::int64_t j = M - k;
    Bins<S> of, ob;
    pair(frontBinsOfBlocks(b, k), backBinsOfBlocks(b, j), x, y, of, ob);
    double* p = dst + 2 * k;
    const V f02 = S::lo(of.re, of.im), f13 = S::hi(of.re, of.im); // bins (k, k + 2), (k + 1, k + 3)
    S::store(p - 2, _mm256_permute2f128_pd(carry, f02, 0x21));    // the previous step's last, bin k
    S::store(p + 2, _mm256_blend_pd(f13, f02, 0b1100));           // bins k + 1, k + 2
    carry = f13;
    double* q = dst + 2 * (j - 3);
    const V b02 = S::lo(ob.re, ob.im), b13 = S::hi(ob.re, ob.im); // bins (j, j - 2), (j - 1, j - 3)
    S::store(q, _mm256_permute2f128_pd(b13, b02, 0x31));          // bins j - 3, j - 2
    S::store(q + 4, _mm256_permute2f128_pd(b13, b02, 0x20));      // bins j - 1, j
}

// The pair arithmetic as a type of its own, so every step inlines it (a function pointer
// would be called out of line, its vectors passed through memory).
template <void (*Pair)(Bins<S>, Bins<S>, V, V, Bins<S>&, Bins<S>&)>
inline constexpr auto inlined =
    [](Bins<S> f, Bins<S> bk, V x, V y, Bins<S>& of, Bins<S>& ob) { Pair(f, bk, x, y, of, ob); };

// Every step of the forward split, step(k, x, y, pair) with the pair arithmetic the transform's
// size takes (from splitTwoLevelFrom on, the halved one).
template <class Step>
inline void sweepForwardAvx(std::int64_t M, const double* table, Step step) {
    if (2 * M < (std::int64_t(1) << TraitsAvx::splitTwoLevelFrom))
        sweepAvx(M, table, [&](std::int64_t k, V x, V y) { step(k, x, y, inlined<splitForwardPair<S>>); });
    else
        sweepAvx(M, table,
                 [&](std::int64_t k, V x, V y) { step(k, x, y, inlined<splitForwardPairHalved<S>>); });
}

} // namespace

void fftRealSplitForwardAvx64(double* data, std::int64_t M, const double* table) {
    sweepForwardAvx(M, table,
                    [&](std::int64_t k, V x, V y, auto pair) { splitStep<S>(data, data, M, k, x, y, pair); });
}

void fftRealSplitForwardBlocksAvx64(const double* blocks, double* dst, std::int64_t M, const double* table) {
    if ((reinterpret_cast<std::uintptr_t>(dst) & 31) == 0) {
        V carry = S::loadHalves(dst, dst);
        sweepForwardAvx(M, table, [&](std::int64_t k, V x, V y, auto pair) {
            splitStepOfBlocksAligned(blocks, dst, M, k, x, y, carry, pair);
        });
        return;
    }
    sweepForwardAvx(M, table, [&](std::int64_t k, V x, V y, auto pair) {
        splitStepOfBlocks(blocks, dst, M, k, x, y, pair);
    });
}

void fftRealMergeInverseAvx64(const double* src, double* dst, std::int64_t M, const double* table) {
    sweepAvx(M, table, [&](std::int64_t k, V x, V y) {
        splitStep<S>(src, dst, M, k, x, y, inlined<mergeInversePair<S>>);
    });
}

} // namespace kel::fftimpl::bodyAvx
