// The medium complex FFT: one call, no recursion, M = 2^m points (64 to 65536 in the
// 128-bit variants). Decimation in time on bit-reversed order: the first pass reads the
// source in scattered order (the index table drives the bit reversal) and needs no
// twiddles; every later pass is the shared radix pass, reading its twiddles in sequence;
// all passes but the last work in place on a SplitBlock working area, the last writes the
// destination as interleaved values in natural order.
//
// [audio thread] no allocation, no checks, no state.
#pragma once

#include "FFT/FftRadixPass.h"

namespace kel::fftimpl {
namespace KEL_FFT_BODY {

// First pass of radix R1 from the interleaved source into the SplitBlock working area w.
// Slot s (s < M/R1) starts at j = rev(s) over log2(M/R1) bits, read from the index table
// (entry s for radix 4, entry 2s for radix 8, both counting doubles); it takes the R1-point
// DFT of x[j + k*M/R1], k = 0 .. R1-1, and writes output k to position R1*s + k.
//
// Slots s and s + M/(2*R1) start at j and j + 1 (the top bit of s is the low bit of j), so
// one step loads both slots' inputs as pairs of neighbouring values, runs the DFT on both
// at once (slot s in lane 0, the other in lane 1) and regroups the lanes on the way out.
template <class S, int R1, bool Inverse>
inline void mediumFirstPass(const double* src, double* w, std::int64_t M, const std::int32_t* index) {
    static_assert(S::width == 2, "the slot pairing below is that of two-value blocks");
    using C = CVec<S>;
    const std::int64_t stride = M / R1, half = M / (2 * R1);
    for (std::int64_t s = 0; s < half; ++s) {
        const std::int64_t j = index[R1 == 4 ? s : 2 * s] / 2;
        C z[R1];
        for (int k = 0; k < R1; ++k) S::loadInterleaved(src + 2 * (j + k * stride), z[k].re, z[k].im);
        Butterfly<S, Inverse>::template dft<R1>(z);
        double* first = w + 2 * (R1 * s);
        double* second = w + 2 * (R1 * (s + half));
        for (int k = 0; k < R1; k += 2) {
            S::store(first + 2 * k, S::lo(z[k].re, z[k + 1].re));
            S::store(first + 2 * k + 2, S::lo(z[k].im, z[k + 1].im));
            S::store(second + 2 * k, S::hi(z[k].re, z[k + 1].re));
            S::store(second + 2 * k + 2, S::hi(z[k].im, z[k + 1].im));
        }
    }
}

template <class S, bool Inverse>
inline const double* mediumPass(int R, bool last, double* w, std::int64_t d, std::int64_t groups,
                                const double* tw, double* dst) {
    if (R == 4) {
        return last ? fftRadixPass64<S, 4, Inverse, PassOutput::Interleaved>(w, d, groups, tw, dst)
                    : fftRadixPass64<S, 4, Inverse>(w, d, groups, tw);
    }
    return last ? fftRadixPass64<S, 8, Inverse, PassOutput::Interleaved>(w, d, groups, tw, dst)
                : fftRadixPass64<S, 8, Inverse>(w, d, groups, tw);
}

// X[k] = sum x[j] e^(-+2 pi i jk/M), unnormalised. src and dst are one array or do not
// overlap; work holds 16*M bytes, 16-byte aligned, and is used only when the destination
// cannot serve as the working area (in place, or not 16-byte aligned). The tables are the
// record's, built for this M and the pass plan of T.
template <class T, bool Inverse>
inline void fftComplexMedium64(const double* src, double* dst, std::int64_t M, const double* twiddles,
                               const std::int32_t* index, std::uint8_t* work) {
    using S = Simd128;
    const bool dstServes = src != dst && (reinterpret_cast<std::uintptr_t>(dst) & 15) == 0;
    double* w = dstServes ? dst : reinterpret_cast<double*>(work);
    const int R1 = T::firstRadix(M);
    if (R1 == 4)
        mediumFirstPass<S, 4, Inverse>(src, w, M, index);
    else
        mediumFirstPass<S, 8, Inverse>(src, w, M, index);
    const double* tw = twiddles;
    for (std::int64_t d = R1; d < M;) {
        const int R = T::laterRadix(M, d);
        tw = mediumPass<S, Inverse>(R, d * R == M, w, d, M / (R * d), tw, dst);
        d *= R;
    }
}

template <class T>
inline void fftComplexMediumFwd64(const double* src, double* dst, std::int64_t M, const double* twiddles,
                                  const std::int32_t* index, std::uint8_t* work) {
    fftComplexMedium64<T, false>(src, dst, M, twiddles, index, work);
}

template <class T>
inline void fftComplexMediumInv64(const double* src, double* dst, std::int64_t M, const double* twiddles,
                                  const std::int32_t* index, std::uint8_t* work) {
    fftComplexMedium64<T, true>(src, dst, M, twiddles, index, work);
}

} // namespace KEL_FFT_BODY
} // namespace kel::fftimpl
