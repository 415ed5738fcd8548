// The medium complex FFT of the Avx variant, M = 128 .. 131072 points: the decimation in
// time of the 128-bit form (FftComplexMedium.h) with four points per vector. The working
// area is a SplitBlock vector of blocks of four (the destination when it differs from the
// source and is 32-byte aligned, else the work buffer); the later passes are the shared
// radix passes of FftRadixPass.h on a vector type W: the 256-bit one, or a wider one over
// the same blocks, which gives the same bits.
//
// Up to 1024 points the first pass has radix 8, above it radix 4; it reads the source in
// bit-reversed order through the index table. The later passes (FftPassesAvx.h) end with
// the last one writing the destination as interleaved values in natural order.
//
// Only for translation units compiled with -mavx or wider (see FftSimdAvx.h). [audio thread]
#pragma once

#include "FFT/FftPassesAvx.h"
#include "FFT/FftRealSplit.h"

namespace kel::fftimpl {
namespace KEL_FFT_BODY {

// Real and imaginary parts of four points of the source: p holds (q0, q1) at p and (q2, q3)
// at p + 4 doubles, read as two unaligned vectors; the lanes come out as q0, q2, q1, q3.
inline CVec<SimdAvx> loadFourAvx(const double* p0, const double* p1) {
    const __m256d a = SimdAvx::loadu(p0), b = SimdAvx::loadu(p1);
    return {SimdAvx::lo(a, b), SimdAvx::hi(a, b)};
}

// Stores the outputs z[0..3] of four slots (one slot per lane) as one block per slot: the
// lane's four real parts, then its four imaginary parts.
inline void storeSlotBlocksAvx(CVec<SimdAvx> z0, CVec<SimdAvx> z1, CVec<SimdAvx> z2, CVec<SimdAvx> z3,
                               double* b0, double* b1, double* b2, double* b3) {
    SimdAvx::storeTransposed(z0.re, z1.re, z2.re, z3.re, b0, b1, b2, b3);
    SimdAvx::storeTransposed(z0.im, z1.im, z2.im, z3.im, b0 + 4, b1 + 4, b2 + 4, b3 + 4);
}

// First pass, radix 4 (M > 1024). Slot s starts at j = rev(s) over log2(M/4) bits. Step k
// (k < M/16) takes the starts j .. j + 3 of the slots k, k + M/8, k + M/16, k + 3M/16,
// with j = 4 rev(k) over log2(M/16) bits: entry 4k of the index table, doubled, as a point.
template <bool Inverse>
inline void firstPass4Avx(const double* src, double* w, std::int64_t M, const std::int32_t* index) {
    const std::int64_t quarter = M / 4, steps = M / 16;
    for (std::int64_t k = 0; k < steps; ++k) {
        const std::int64_t j = 2 * static_cast<std::int64_t>(index[4 * k]);
        CVec<SimdAvx> z[4];
        for (int l = 0; l < 4; ++l) {
            const double* p = src + 2 * (j + l * quarter);
            z[l] = loadFourAvx(p, p + 4); // lanes j, j + 2, j + 1, j + 3
        }
        Butterfly<SimdAvx, Inverse>::dft4(z[0], z[1], z[2], z[3]);
        storeSlotBlocksAvx(z[0], z[1], z[2], z[3], w + 8 * k, w + 8 * (k + M / 16), w + 8 * (k + M / 8),
                           w + 8 * (k + 3 * M / 16));
    }
}

// First pass, radix 8 (M <= 1024). Step k (k < M/16) takes the starts j, j + 1 of the slots
// k and k + M/16, with j = rev(k) over log2(M/16) bits: entry 4k, as a point. Two steps run
// together, four slots in the lanes: k, k + 1, k + M/16, k + 1 + M/16.
template <bool Inverse>
inline void firstPass8Avx(const double* src, double* w, std::int64_t M, const std::int32_t* index) {
    const std::int64_t eighth = M / 8, steps = M / 16;
    for (std::int64_t k = 0; k < steps; k += 2) {
        const std::int64_t j0 = index[4 * k], j1 = index[4 * (k + 1)];
        CVec<SimdAvx> z[8];
        for (int l = 0; l < 8; ++l)
            z[l] = loadFourAvx(src + 2 * (j0 + l * eighth), src + 2 * (j1 + l * eighth));
        Butterfly<SimdAvx, Inverse>::dft8(z);
        double* s0 = w + 16 * k;
        double* s1 = w + 16 * (k + 1);
        double* s2 = w + 16 * (k + steps);
        double* s3 = w + 16 * (k + 1 + steps);
        storeSlotBlocksAvx(z[0], z[1], z[2], z[3], s0, s1, s2, s3);
        storeSlotBlocksAvx(z[4], z[5], z[6], z[7], s0 + 8, s1 + 8, s2 + 8, s3 + 8);
    }
}

// All passes on the working area w, the later ones on vectors of type W; the last writes
// interleavedOut, or leaves the SplitBlock layout in w when that is null.
template <bool Inverse, class W>
inline void passesAvx(const double* src, double* w, std::int64_t M, const double* twiddles,
                      const std::int32_t* index, double* interleavedOut) {
    const int R1 = TraitsAvx::firstRadix(M);
    if (R1 == 8)
        firstPass8Avx<Inverse>(src, w, M, index);
    else
        firstPass4Avx<Inverse>(src, w, M, index);
    fftLaterPassesAvx64<Inverse, W>(w, M, R1, twiddles, interleavedOut);
}

// The inverse's merge (FftRealSplit.h) and first pass in one sweep: each merge step's
// outputs go straight into the first pass's butterflies, so the merged spectrum is never
// stored and read back in scattered order. Every merged value comes from the same step of
// four front and four back bins, the same table values and the same operations as in the
// separate merge, so every bit stays that of the merge followed by the first pass.
//
// The first pass's start j (j < span = M/R1) takes the points j + l*span; the partner of
// that point, M - j - l*span, is start span - j at leg R1-1-l. So four starts F = a .. a+3
// (a = 1 mod 4, a + 3 <= span/2) and their partners P = c .. c+3 (c = span - a - 3) hold
// the front and back bins of R1 merge steps: the steps at a + l*span (one block of the
// merge table each) give F's legs l < R1/2 and P's legs R1-1-l, the steps at c + l*span
// give the rest. The latter run with their four bins in descending order (table values
// gathered from three blocks), so P's legs keep one lane order: c+3, c+2, c+1, c. The last
// F reaches start span/2, its own partner's set: there the partner set's lane of that
// start runs start 0 instead (point 0, the middle bin M/2 and their pairs), whose values
// come from a merge step of their own.
struct MergeFirstPassAvx {
    using S = SimdAvx;
    using V = S::V;
    using C = CVec<S>;

    // The table values (cos, -sin) of bins k + 3, k + 2, k + 1, k (k = 0 mod 4, k >= 4), from
    // the blocks of bins k - 1, k + 1 and k + 3: each half-vector load takes a pair of one block.
    static void descendingTwiddles(const double* t, std::int64_t k, V& x, V& y) {
        const double* b = t + 2 * k; // the block of bins k + 1, k + 2
        const V hiLo = S::loadHalves(b + 4, b), loLo = S::loadHalves(b, b - 4);         // A
        const V hiHi = S::loadHalves(b + 6, b + 2), loHi = S::loadHalves(b + 2, b - 2); // B
        x = _mm256_shuffle_pd(hiLo, loLo, 0b1010);
        y = _mm256_shuffle_pd(hiHi, loHi, 0b1010);
    }

    // One value of the table: (cos, -sin) of bin k (1 <= k <= M/2).
    static void twiddleOf(const double* t, std::int64_t k, double& x, double& y) {
        const std::int64_t first = k - ((k - 1) & 1); // the block's odd bin
        x = t[2 * (first - 1) + (k - first)];
        y = t[2 * (first - 1) + 2 + (k - first)];
    }

    template <int R1>
    static double* slotOf(double* w, const std::int32_t* index, std::int64_t j) {
        // The slot of start j is rev(j) (the bit reversal is its own inverse); R1 points per slot.
        if constexpr (R1 == 8)
            return w + 8 * static_cast<std::int64_t>(index[2 * j]);
        else
            return w + 4 * static_cast<std::int64_t>(index[j]);
    }

    template <int R1>
    static void store(C* z, double* s0, double* s1, double* s2, double* s3) {
        storeSlotBlocksAvx(z[0], z[1], z[2], z[3], s0, s1, s2, s3);
        if constexpr (R1 == 8) storeSlotBlocksAvx(z[4], z[5], z[6], z[7], s0 + 8, s1 + 8, s2 + 8, s3 + 8);
    }

    // The values of start 0, leg by leg: point 0 from the Perm spectrum's first two values,
    // the pairs (l*span, M - l*span) for 0 < l < R1/2 and the middle bin, which takes the back
    // output of its own pair as in the merge. One merge step, one pair per lane (the lanes
    // that R1 = 4 leaves over repeat its pairs).
    template <int R1>
    static void startZero(const double* src, std::int64_t M, const double* t, double* re, double* im) {
        const std::int64_t span = M / R1;
        alignas(32) double fr[4], fi[4], br[4], bi[4], x[4], y[4];
        for (int i = 0; i < 4; ++i) {
            const std::int64_t k = (1 + i % (R1 / 2)) * span;
            fr[i] = src[2 * k], fi[i] = src[2 * k + 1];
            br[i] = src[2 * (M - k)], bi[i] = src[2 * (M - k) + 1];
            twiddleOf(t, k, x[i], y[i]);
        }
        Bins<S> outF, outB;
        mergeInversePair<S>({S::load(fr), S::load(fi)}, {S::load(br), S::load(bi)}, S::load(x), S::load(y),
                            outF, outB);
        S::store(fr, outF.re), S::store(fi, outF.im), S::store(br, outB.re), S::store(bi, outB.im);
        re[0] = src[0] + src[1], im[0] = src[0] - src[1];
        for (int l = 1; l < R1 / 2; ++l) {
            re[l] = fr[l - 1], im[l] = fi[l - 1];
            re[R1 - l] = br[l - 1], im[R1 - l] = bi[l - 1];
        }
        re[R1 / 2] = br[R1 / 2 - 1], im[R1 / 2] = bi[R1 / 2 - 1];
    }

    // One step: the starts a .. a+3 and their partners. In the last step (a + 3 = span/2) the
    // partners' lane of start span/2, which F computes too, takes start 0 instead (zeroRe,
    // zeroIm: its values leg by leg).
    template <int R1, bool Last>
    static void step(const double* src, double* w, std::int64_t M, const std::int32_t* index, const double* t,
                     std::int64_t a, const double* zeroRe, const double* zeroIm) {
        using B = Butterfly<S, true>;
        const std::int64_t span = M / R1;
        const std::int64_t c = span - a - 3;
        C f[R1], p[R1]; // F in lanes a .. a+3, P in lanes c+3 .. c
        for (int l = 0; l < R1 / 2; ++l) {
            const std::int64_t k = a + l * span;
            Bins<S> front, back, outF, outB;
            V x, y;
            S::loadPairBlocks(t + 2 * (k - 1), x, y);
            S::loadInterleaved(src + 2 * k, front.re, front.im);
            S::loadInterleavedDescending(src + 2 * (M - k), back.re, back.im);
            mergeInversePair<S>(front, back, x, y, outF, outB);
            f[l] = {outF.re, outF.im}, p[R1 - 1 - l] = {outB.re, outB.im};

            const std::int64_t q = c + l * span;
            descendingTwiddles(t, q, x, y);
            S::loadInterleavedDescending(src + 2 * (q + 3), front.re, front.im);
            S::loadInterleaved(src + 2 * (M - q - 3), back.re, back.im);
            mergeInversePair<S>(front, back, x, y, outF, outB);
            p[l] = {outF.re, outF.im}, f[R1 - 1 - l] = {outB.re, outB.im};
        }
        B::template dft<R1>(f);
        store<R1>(f, slotOf<R1>(w, index, a), slotOf<R1>(w, index, a + 1), slotOf<R1>(w, index, a + 2),
                  slotOf<R1>(w, index, a + 3));
        if constexpr (Last) {
            for (int l = 0; l < R1; ++l) {
                p[l].re = _mm256_blend_pd(p[l].re, _mm256_broadcast_sd(zeroRe + l), 0b1000);
                p[l].im = _mm256_blend_pd(p[l].im, _mm256_broadcast_sd(zeroIm + l), 0b1000);
            }
        }
        B::template dft<R1>(p);
        store<R1>(p, slotOf<R1>(w, index, c + 3), slotOf<R1>(w, index, c + 2), slotOf<R1>(w, index, c + 1),
                  Last ? w : slotOf<R1>(w, index, c));
    }

    template <int R1>
    static void run(const double* src, double* w, std::int64_t M, const std::int32_t* index,
                    const double* t) {
        const std::int64_t last = M / R1 / 2 - 3;
        for (std::int64_t a = 1; a < last; a += 4) step<R1, false>(src, w, M, index, t, a, nullptr, nullptr);
        alignas(32) double zeroRe[R1], zeroIm[R1];
        startZero<R1>(src, M, t, zeroRe, zeroIm);
        step<R1, true>(src, w, M, index, t, last, zeroRe, zeroIm);
    }
};

// The inverse medium FFT from the Perm spectrum src of 2M points (single-level merge
// table), src(0), src(1) giving point 0: the merge and first pass in one sweep
// (MergeFirstPassAvx), then the later passes on vectors of type W, the last writing dst.
template <class W>
inline void mediumAvxFromPerm(const double* src, double* dst, std::int64_t M, const double* twiddles,
                              const std::int32_t* index, const double* mergeTable, std::uint8_t* work) {
    const bool dstServes = src != dst && (reinterpret_cast<std::uintptr_t>(dst) & 31) == 0;
    double* w = dstServes ? dst : reinterpret_cast<double*>(work);
    const int R1 = TraitsAvx::firstRadix(M);
    if (R1 == 8)
        MergeFirstPassAvx::run<8>(src, w, M, index, mergeTable);
    else
        MergeFirstPassAvx::run<4>(src, w, M, index, mergeTable);
    fftLaterPassesAvx64<true, W>(w, M, R1, twiddles, dst);
}

template <bool Inverse, class W>
inline void mediumAvx(const double* src, double* dst, std::int64_t M, const double* twiddles,
                      const std::int32_t* index, std::uint8_t* work) {
    const bool dstServes = src != dst && (reinterpret_cast<std::uintptr_t>(dst) & 31) == 0;
    double* w = dstServes ? dst : reinterpret_cast<double*>(work);
    passesAvx<Inverse, W>(src, w, M, twiddles, index, dst);
}

} // namespace KEL_FFT_BODY
} // namespace kel::fftimpl
