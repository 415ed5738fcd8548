// The radix-4 and radix-8 decimation-in-time passes of the complex FFTs, shared by the
// medium transform and the large plan's innermost transforms and column passes. They work
// in the SplitBlock layout: blocks of g values, the g real parts then the g imaginary
// parts, so one vector operation treats the same part of g neighbouring butterflies and a
// twiddle product needs no shuffle. The vector type S (Simd128, or a wider one with the
// same interface) fixes g (S::blockWidth) and the butterflies of one step (S::width, g or
// a multiple of it: a vector wider than a block gathers its lanes from neighbouring blocks
// and records, so every width reads and writes the same layout and tables).
//
// Conventions of every pass (forward; the inverse conjugates twiddles and turns):
// - a pass of radix R and span d treats groups of R*d consecutive values; butterfly j of a
//   group has its leg of residue l at position j + rev_R(l)*d (radix 4: 0, 2d, d, 3d;
//   radix 8: 0, 4d, 2d, 6d, d, 5d, 3d, 7d) and writes its output k to position j + k*d;
// - leg l >= 1 is multiplied by the table value w^(l*j): one record per block of g
//   butterflies holding, for l = 1 .. R-1, g cosines then g negated sines; every group
//   reads the same records again.
//
// [audio thread] no allocation, no checks, no state.
#pragma once

#include "FFT/FftSimd128.h"

#include <cstdint>

namespace kel::fftimpl {
namespace KEL_FFT_BODY {

inline constexpr double fftSqrtHalf = 0.70710678118654757; // correctly rounded sqrt(1/2)

// The largest pass, in points (16 KB of data), whose radix-4 butterflies run index by index
// across the groups with the twiddle record held in registers.
inline constexpr std::int64_t fftHoistedPassPoints = 1024;

// A complex value per lane: a vector of real parts and a vector of imaginary parts.
template <class S>
struct CVec {
    typename S::V re, im;
};

// Butterfly arithmetic in one direction. rho is the quarter turn of the direction (-i
// forward, +i inverse); it only swaps the roles of the parts, so a + rho(d) costs one
// addition and one subtraction and no negation.
template <class S, bool Inverse>
struct Butterfly {
    using V = typename S::V;
    using C = CVec<S>;

    static C add(C a, C b) { return {S::add(a.re, b.re), S::add(a.im, b.im)}; }
    static C sub(C a, C b) { return {S::sub(a.re, b.re), S::sub(a.im, b.im)}; }

    // a + rho(d) and a - rho(d).
    static C addRho(C a, C d) {
        if constexpr (Inverse)
            return {S::sub(a.re, d.im), S::add(a.im, d.re)};
        else
            return {S::add(a.re, d.im), S::sub(a.im, d.re)};
    }
    static C subRho(C a, C d) {
        if constexpr (Inverse)
            return {S::add(a.re, d.im), S::sub(a.im, d.re)};
        else
            return {S::sub(a.re, d.im), S::add(a.im, d.re)};
    }

    // x times the table value (c, s) (cosine, negated sine), or times its conjugate.
    static C twiddle(C x, V c, V s) {
        if constexpr (Inverse)
            return {S::add(S::mul(x.re, c), S::mul(x.im, s)), S::sub(S::mul(x.im, c), S::mul(x.re, s))};
        else
            return {S::sub(S::mul(x.re, c), S::mul(x.im, s)), S::add(S::mul(x.im, c), S::mul(x.re, s))};
    }

    // 4-point DFT, inputs by residue, outputs in natural order, in place.
    static void dft4(C& z0, C& z1, C& z2, C& z3) {
        const C t0 = add(z0, z2), t1 = sub(z0, z2), t2 = add(z1, z3), d = sub(z1, z3);
        z0 = add(t0, t2);
        z1 = addRho(t1, d);
        z2 = sub(t0, t2);
        z3 = subRho(t1, d);
    }

    // 8-point DFT as two 4-point DFTs of the even and odd inputs and the eighth-turn
    // factors (O1 + rho(O1)) * sqrt(1/2), rho(O2), (O3 - rho(O3)) * -sqrt(1/2).
    static void dft8(C* z) {
        C e0 = z[0], e1 = z[2], e2 = z[4], e3 = z[6];
        C o0 = z[1], o1 = z[3], o2 = z[5], o3 = z[7];
        dft4(e0, e1, e2, e3);
        dft4(o0, o1, o2, o3);
        const V h = S::set1(fftSqrtHalf), nh = S::set1(-fftSqrtHalf);
        const C r1 = addRho(o1, o1), r3 = subRho(o3, o3);
        o1 = {S::mul(r1.re, h), S::mul(r1.im, h)};
        o3 = {S::mul(r3.re, nh), S::mul(r3.im, nh)};
        z[0] = add(e0, o0), z[4] = sub(e0, o0);
        z[1] = add(e1, o1), z[5] = sub(e1, o1);
        z[2] = addRho(e2, o2), z[6] = subRho(e2, o2);
        z[3] = add(e3, o3), z[7] = sub(e3, o3);
    }

    template <int R>
    static void dft(C* z) {
        if constexpr (R == 4)
            dft4(z[0], z[1], z[2], z[3]);
        else
            dft8(z);
    }
};

// rev_R(l): the position (in spans) of the leg of residue l.
template <int R>
constexpr int legSlot(int l) {
    if constexpr (R == 4)
        return (l & 1) * 2 + (l >> 1);
    else
        return (l & 1) * 4 + (l & 2) + (l >> 2);
}

// Loads and stores of a block of g values at position p (a multiple of g) of a
// SplitBlock vector: real parts at 2p, imaginary parts g doubles further. A vector wider
// than a block holds the values p .. p + S::width - 1 of consecutive blocks, or, given the
// distance `next` in values, blocks that far apart (the same butterfly of neighbouring
// groups, when a span holds a single block).
template <class S>
inline CVec<S> loadBlock(const double* x, std::int64_t p, std::int64_t next = S::blockWidth) {
    CVec<S> v;
    S::loadBlocks(x + 2 * p, v.re, v.im, 2 * next);
    return v;
}
template <class S>
inline void storeBlock(double* x, std::int64_t p, CVec<S> v, std::int64_t next = S::blockWidth) {
    S::storeBlocks(x + 2 * p, v.re, v.im, 2 * next);
}

// Where the outputs of a pass go: back into the SplitBlock vector, or (the last pass of
// the medium transform) into an interleaved destination at the same positions: another
// array, or the SplitBlock vector itself. In place, the stores share the loads' addresses
// and may take whole aligned vectors, so the pass keeps half the pointers in registers.
enum class PassOutput { SplitBlock, Interleaved, InterleavedInPlace };

// One pass of radix R and span d (a multiple of S::width, or of g over an even number of
// groups) over `groups` groups of R*d values of the SplitBlock vector x (aligned to its
// blocks). With PassOutput::Interleaved the outputs go to out (any 8-byte alignment; out
// may be x, since every butterfly reads its legs before it writes); with
// PassOutput::InterleavedInPlace they go back into x, out unused. Returns the twiddle
// pointer past the pass's records.
template <class S, int R, bool Inverse, PassOutput Output = PassOutput::SplitBlock>
inline const double* fftRadixPass64(double* x, std::int64_t d, std::int64_t groups, const double* tw,
                                    double* out = nullptr) {
    using B = Butterfly<S, Inverse>;
    using C = CVec<S>;
    constexpr int g = S::blockWidth, lanes = S::width;
    constexpr std::int64_t recordDoubles = 2 * g * (R - 1);
    constexpr std::int64_t stepDoubles = recordDoubles * (lanes / g); // the records of one step
    // Table values of leg l for the butterflies of one step (one record per block of g).
    const auto cosines = [](const double* rec, int l) {
        return S::loadRecords(rec + 2 * g * (l - 1), recordDoubles);
    };
    const auto sines = [](const double* rec, int l) {
        return S::loadRecords(rec + 2 * g * (l - 1) + g, recordDoubles);
    };
    if (lanes > g && d < lanes) {
        // A span of a single block: the vector takes the same butterfly of two neighbouring
        // groups, which share their one record. Never the last pass (its one group spans all).
        C w[R - 1];
        for (int l = 1; l < R; ++l)
            w[l - 1] = {S::loadRecords(tw + 2 * g * (l - 1), 0), S::loadRecords(tw + 2 * g * (l - 1) + g, 0)};
        for (std::int64_t base = 0; base < groups * R * d; base += 2 * R * d) {
            C z[R];
            z[0] = loadBlock<S>(x, base, R * d);
            for (int l = 1; l < R; ++l)
                z[l] = B::twiddle(loadBlock<S>(x, base + legSlot<R>(l) * d, R * d), w[l - 1].re, w[l - 1].im);
            B::template dft<R>(z);
            for (int k = 0; k < R; ++k) storeBlock<S>(x, base + k * d, z[k], R * d);
        }
        return tw + recordDoubles;
    }
    if (R == 4 && Output == PassOutput::SplitBlock && groups * R * d <= fftHoistedPassPoints) {
        // A radix-4 record fits in registers: each record is read once and serves the
        // butterfly of that index in every group, instead of once per group. Only while the
        // pass's data sits in the first-level cache: over a larger area the jumps from group
        // to group cost more than the twiddle loads they save.
        const double* rec = tw;
        for (std::int64_t j = 0; j < d; j += lanes, rec += stepDoubles) {
            C w[R - 1];
            for (int l = 1; l < R; ++l) w[l - 1] = {cosines(rec, l), sines(rec, l)};
            for (std::int64_t base = j; base < groups * R * d; base += R * d) {
                C z[R];
                z[0] = loadBlock<S>(x, base);
                for (int l = 1; l < R; ++l)
                    z[l] = B::twiddle(loadBlock<S>(x, base + legSlot<R>(l) * d), w[l - 1].re, w[l - 1].im);
                B::template dft<R>(z);
                for (int k = 0; k < R; ++k) storeBlock<S>(x, base + k * d, z[k]);
            }
        }
        return tw + recordDoubles * (d / g);
    }
    for (std::int64_t grp = 0; grp < groups; ++grp) {
        const std::int64_t base = grp * R * d;
        const double* rec = tw;
        for (std::int64_t j = 0; j < d; j += lanes, rec += stepDoubles) {
            C z[R];
            z[0] = loadBlock<S>(x, base + j);
            for (int l = 1; l < R; ++l) {
                const C leg = loadBlock<S>(x, base + j + legSlot<R>(l) * d);
                z[l] = B::twiddle(leg, cosines(rec, l), sines(rec, l));
            }
            B::template dft<R>(z);
            for (int k = 0; k < R; ++k) {
                if constexpr (Output == PassOutput::SplitBlock)
                    storeBlock<S>(x, base + j + k * d, z[k]);
                else if constexpr (Output == PassOutput::InterleavedInPlace)
                    S::storeInterleavedAligned(x + 2 * (base + j + k * d), z[k].re, z[k].im);
                else
                    S::storeInterleaved(out + 2 * (base + j + k * d), z[k].re, z[k].im);
            }
        }
    }
    return tw + recordDoubles * (d / g);
}

} // namespace KEL_FFT_BODY
} // namespace kel::fftimpl
