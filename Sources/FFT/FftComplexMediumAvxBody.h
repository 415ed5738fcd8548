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

template <bool Inverse, class W>
inline void mediumAvx(const double* src, double* dst, std::int64_t M, const double* twiddles,
                      const std::int32_t* index, std::uint8_t* work) {
    const bool dstServes = src != dst && (reinterpret_cast<std::uintptr_t>(dst) & 31) == 0;
    double* w = dstServes ? dst : reinterpret_cast<double*>(work);
    passesAvx<Inverse, W>(src, w, M, twiddles, index, dst);
}

} // namespace KEL_FFT_BODY
} // namespace kel::fftimpl
