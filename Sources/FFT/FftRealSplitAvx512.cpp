// The real split (forward) and merge (inverse) of the Avx variant on 512-bit vectors: the
// shared body of FftRealSplit.h, eight front bins and their eight partners per step, so it
// gives the bits of every other width. With eight lanes the gathering of a step's bins costs
// two lane permutes per vector, which the wider arithmetic more than repays.
#define KEL_FFT_BODY bodyAvx512 // before any include of the shared bodies
#include "FFT/FftAvxKernels.h"
#include "FFT/FftRealSplit.h"
#include "FFT/FftSimdAvx512.h"

namespace kel::fftimpl::bodyAvx512 {

namespace {

using S = SimdAvx512;
using V = S::V;

// Bins k .. k + 7 of the SplitBlock layout of four-point blocks (bin p at 8(p / 4) + p % 4,
// its imaginary part 4 further), k = 8q + 1: lanes 1-3 of block 2q, block 2q + 1, lane 0 of
// block 2q + 2.
inline Bins<S> frontBinsOfBlocks(const double* b, std::int64_t k) {
    const double* q = b + 2 * (k - 1);
    const V a = S::load(q), c = S::load(q + 8), e = S::load(q + 16);
    const V re = S::halves<0x44>(a, c), im = S::halves<0xEE>(a, c);
    return {S::pick(re, e, 1, 2, 3, 4, 5, 6, 7, 8), S::pick(im, e, 1, 2, 3, 4, 5, 6, 7, 12)};
}

// Bins j, j - 1, .., j - 7 (j = 8r + 7): blocks 2r and 2r + 1, their lanes reversed.
inline Bins<S> backBinsOfBlocks(const double* b, std::int64_t j) {
    const double* q = b + 2 * (j - 7);
    const V a = S::load(q), c = S::load(q + 8);
    return {S::pick(a, c, 11, 10, 9, 8, 3, 2, 1, 0), S::pick(a, c, 15, 14, 13, 12, 7, 6, 5, 4)};
}

// splitSweep's two sweeps with the step given as step(k, x, y), so the step inlines.
template <class Step>
inline void sweep(std::int64_t M, const double* table, Step step) {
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

template <class Pair>
inline void splitStepOfBlocks(const double* b, double* dst, std::int64_t M, std::int64_t k, V x, V y,
                              Pair pair) {
    const std::int64_t j = M - k;
    Bins<S> of, ob;
    pair(frontBinsOfBlocks(b, k), backBinsOfBlocks(b, j), x, y, of, ob);
    S::storeInterleaved(dst + 2 * k, of.re, of.im);
    S::storeInterleavedDescending(dst + 2 * j, ob.re, ob.im);
}

// The pair arithmetic as a type of its own, so every step inlines it (a function pointer
// would be called out of line, its vectors passed through memory).
template <void (*Pair)(Bins<S>, Bins<S>, V, V, Bins<S>&, Bins<S>&)>
inline constexpr auto inlined =
    [](Bins<S> f, Bins<S> bk, V x, V y, Bins<S>& of, Bins<S>& ob) { Pair(f, bk, x, y, of, ob); };

} // namespace

void fftRealSplitForwardAvx64(double* data, std::int64_t M, const double* table) {
    if (2 * M < (std::int64_t(1) << TraitsAvx::splitTwoLevelFrom)) {
        sweep(M, table, [&](std::int64_t k, V x, V y) {
            splitStep<S>(data, data, M, k, x, y, inlined<splitForwardPair<S>>);
        });
    } else {
        sweep(M, table, [&](std::int64_t k, V x, V y) {
            splitStep<S>(data, data, M, k, x, y, inlined<splitForwardPairHalved<S>>);
        });
    }
}

void fftRealSplitForwardBlocksAvx64(const double* blocks, double* dst, std::int64_t M, const double* table) {
    if (2 * M < (std::int64_t(1) << TraitsAvx::splitTwoLevelFrom)) {
        sweep(M, table, [&](std::int64_t k, V x, V y) {
            splitStepOfBlocks(blocks, dst, M, k, x, y, inlined<splitForwardPair<S>>);
        });
    } else {
        sweep(M, table, [&](std::int64_t k, V x, V y) {
            splitStepOfBlocks(blocks, dst, M, k, x, y, inlined<splitForwardPairHalved<S>>);
        });
    }
}

void fftRealMergeInverseAvx64(const double* src, double* dst, std::int64_t M, const double* table) {
    sweep(M, table, [&](std::int64_t k, V x, V y) {
        splitStep<S>(src, dst, M, k, x, y, inlined<mergeInversePair<S>>);
    });
}

} // namespace kel::fftimpl::bodyAvx512
