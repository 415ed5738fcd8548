// The real split (forward) and merge (inverse) of the Avx variant: the shared body of
// FftRealSplit.h on the 128-bit vector (VEX-encoded here), two front bins and their two
// partners per step, so it gives the bits of the 128-bit variants. The 256-bit form of the
// same body spends more on gathering a bin's partner than it saves: every descending pair
// of bins needs an insert and an extract of a 128-bit half, and where 256-bit operations
// are executed as two halves anyway (the first AVX processors of one major vendor) the
// narrow form measures 5-10 % faster over the whole transform of orders 8 to 13.
#define KEL_FFT_BODY bodyAvx // before any include of the shared bodies
#include "FFT/FftAvxKernels.h"
#include "FFT/FftRealSplit.h"

namespace kel::fftimpl::bodyAvx {

namespace {

using S = Simd128;
using V = S::V;

// Bins p, p + 1 of the SplitBlock layout of four-point blocks (bin p at 8(p / 4) + p % 4,
// its imaginary part 4 further), p odd. From p = 4q + 1 both sit in one block; from
// p = 4q + 3 the second is the first of the next block.
inline Bins<S> frontBinsOfBlocks(const double* b, std::int64_t p) {
    const double* q = b + 8 * (p >> 2) + (p & 3);
    if ((p & 3) == 1) return {_mm_loadu_pd(q), _mm_loadu_pd(q + 4)};
    return {_mm_loadh_pd(_mm_load_sd(q), q + 5), _mm_loadh_pd(_mm_load_sd(q + 4), q + 9)};
}

// Bins p, p - 1 (p odd): both in one block, the pair below p swapped.
inline Bins<S> backBinsOfBlocks(const double* b, std::int64_t p) {
    const double* q = b + 8 * (p >> 2) + (p & 3) - 1;
    const V re = _mm_loadu_pd(q), im = _mm_loadu_pd(q + 4);
    return {_mm_shuffle_pd(re, re, 1), _mm_shuffle_pd(im, im, 1)};
}

// The step of bins k, k + 1 and their partners M - k, M - k - 1, as splitStep does it.
template <class Pair>
inline void splitStepOfBlocks(const double* b, double* dst, std::int64_t M, std::int64_t k, V x, V y,
                              Pair pair) {
    const std::int64_t j = M - k;
    Bins<S> of, ob;
    pair(frontBinsOfBlocks(b, k), backBinsOfBlocks(b, j), x, y, of, ob);
    S::storeInterleaved(dst + 2 * k, of.re, of.im);
    S::storeInterleavedDescending(dst + 2 * j, ob.re, ob.im);
}

// splitSweep's two sweeps, the step given as step(k, x, y); the single-level one two steps
// per round, so a step's position modulo 4 is known where it matters.
template <class Step>
inline void sweepAvx(std::int64_t M, const double* table, Step step) {
    if (2 * M < (std::int64_t(1) << TraitsAvx::splitTwoLevelFrom)) {
        for (std::int64_t k = 1; k <= M / 2; k += 4) {
            V x, y;
            S::loadPairBlocks(table + 2 * (k - 1), x, y);
            step(k, x, y);
            S::loadPairBlocks(table + 2 * (k + 1), x, y);
            step(k + 2, x, y);
        }
        return;
    }
    for (std::int64_t J = 0; J < M / 1024; ++J) {
        const V cJ = S::set1(table[1024 + 2 * J]), sJ = S::set1(table[1024 + 2 * J + 1]);
        for (std::int64_t r = 1; r <= 512; r += 2) {
            V fr, gr;
            S::loadPairBlocks(table + 2 * (r - 1), fr, gr);
            const V C = S::sub(S::mul(cJ, fr), S::mul(sJ, gr));
            const V Sn = S::add(S::mul(cJ, gr), S::mul(sJ, fr));
            step(512 * J + r, C, Sn);
        }
    }
}

} // namespace

void fftRealSplitForwardAvx64(double* data, std::int64_t M, const double* table) {
    fftRealSplitForward64<TraitsAvx, Simd128>(data, M, table);
}

void fftRealSplitForwardBlocksAvx64(const double* blocks, double* dst, std::int64_t M, const double* table) {
    if (2 * M < (std::int64_t(1) << TraitsAvx::splitTwoLevelFrom)) {
        sweepAvx(M, table, [&](std::int64_t k, V x, V y) {
            splitStepOfBlocks(blocks, dst, M, k, x, y, splitForwardPair<S>);
        });
    } else {
        sweepAvx(M, table, [&](std::int64_t k, V x, V y) {
            splitStepOfBlocks(blocks, dst, M, k, x, y, splitForwardPairHalved<S>);
        });
    }
}

void fftRealMergeInverseAvx64(const double* src, double* dst, std::int64_t M, const double* table) {
    sweepAvx(M, table,
             [&](std::int64_t k, V x, V y) { splitStep<S>(src, dst, M, k, x, y, mergeInversePair<S>); });
}

} // namespace kel::fftimpl::bodyAvx
