// The leaf transforms of the large-order driver, Avx form: the same complete unnormalised
// complex FFT of n points (2^14 to 2^17 from the driver) on bit-reversed input as the
// 128-bit leaves, with four values per vector, so the output is in the SplitBlock layout
// of blocks of four. The passes are the Avx medium pass plan of n (the record's innermost
// twiddle table): a radix-4 first pass reading consecutive positions, then the later
// passes of the Avx medium transform, those whose groups fit in 1024 points block by block.
//
// Only translation units compiled with -mavx include this (see FftSimdAvx.h).
// [audio thread] no allocation, no checks, no state.
#pragma once

#include "FFT/FftLargeDriver.h"
#include "FFT/FftPassesAvx.h"

#include <xmmintrin.h>

#include <cstdint>
#include <cstring>

namespace kel::fftimpl {
namespace KEL_FFT_BODY {

inline bool aligned32(const void* p) {
    return (reinterpret_cast<std::uintptr_t>(p) & 31) == 0;
}

// Radix-4 first pass over n bit-reversed interleaved values of data (any 8-byte alignment)
// into the SplitBlock working area w (32-byte aligned): group s is the 4 values at 4s, its
// legs in bit-reversed order; their 4-point DFT becomes block s. Four groups run at once,
// one per lane; a transpose turns the lanes into the groups' blocks.
template <bool Inverse>
inline void leafFirstPassAvx(const double* data, double* w, std::int64_t n) {
    using S = SimdAvx;
    using C = CVec<S>;
    for (std::int64_t s = 0; s < n; s += 16) {
        const double* p = data + 2 * s;
        _mm_prefetch(reinterpret_cast<const char*>(p) + 512, _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(p) + 576, _MM_HINT_T0);
        C z[4];
        for (int l = 0; l < 4; ++l) {
            const int at = legSlot<4>(l);
            const S::V a = S::loadHalves(p + 2 * at, p + 2 * (8 + at));        // groups 0, 2
            const S::V b = S::loadHalves(p + 2 * (4 + at), p + 2 * (12 + at)); // groups 1, 3
            z[l] = {S::lo(a, b), S::hi(a, b)};
        }
        Butterfly<S, Inverse>::dft4(z[0], z[1], z[2], z[3]);
        S::transpose(z[0].re, z[1].re, z[2].re, z[3].re);
        S::transpose(z[0].im, z[1].im, z[2].im, z[3].im);
        double* out = w + 2 * s;
        for (int g = 0; g < 4; ++g) {
            S::store(out + 8 * g, z[g].re);
            S::store(out + 8 * g + 4, z[g].im);
        }
    }
}

// The Avx leaf: data holds n bit-reversed interleaved values (any 8-byte alignment); the
// twiddles are the Avx medium twiddle table of n points (32-byte aligned); work holds
// 16*n bytes, 32-byte aligned, and is used only when data is not 32-byte aligned (then
// data is written once, at the end). n is a power of two of at least 2048.
template <bool Inverse>
inline void fftComplexLeafAvx64(double* data, std::int64_t n, const double* twiddles, std::uint8_t* work) {
    const bool inPlace = aligned32(data);
    double* w = inPlace ? data : reinterpret_cast<double*>(work);
    leafFirstPassAvx<Inverse>(data, w, n);
    fftLaterPassesAvx64<Inverse>(w, n, 4, twiddles, nullptr);
    if (!inPlace) std::memcpy(data, w, static_cast<std::size_t>(16 * n));
}

// The vector engine of the Avx driver.
struct LargeKernelsAvx {
    using S = SimdAvx;
    template <class T, bool Inverse>
    static void leaf(double* data, std::int64_t n, const double* twiddles, std::uint8_t* work) {
        fftComplexLeafAvx64<Inverse>(data, n, twiddles, work);
    }
};

} // namespace KEL_FFT_BODY
} // namespace kel::fftimpl
