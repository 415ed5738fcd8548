// The leaf transforms of the large-order driver, 128-bit form (Baseline, Ssse3, Sse41): a
// complete unnormalised complex FFT of n points (2^11 to 2^16 from the driver) in place,
// on input the driver has already put into bit-reversed order. The output is the DFT in
// natural order, left in the SplitBlock layout for the driver's column passes.
//
// The passes are those of the medium transform for the same n and variant (so the
// record's innermost twiddle table is a medium twiddle table): the first pass reads its
// groups from consecutive positions (the input is already bit-reversed) and needs no
// twiddles; every later pass is the shared radix pass.
//
// [audio thread] no allocation, no checks, no state.
#pragma once

#include "FFT/FftColumnPass.h"

#include <xmmintrin.h>

#include <cstdint>
#include <cstring>

namespace kel::fftimpl {
namespace KEL_FFT_BODY {

// First pass of radix R1 from the interleaved bit-reversed input into the SplitBlock
// working area w: group s is the R1 values at R1*s, its legs in bit-reversed order; their
// R1-point DFT goes to the same positions in natural order. Two neighbouring groups run at once, one per
// lane, and the lanes are regrouped into blocks on the way out.
template <int R1, bool Inverse, bool Prefetch>
inline void leafFirstPass(const double* data, double* w, std::int64_t n) {
    using S = Simd128;
    using C = CVec<S>;
    for (std::int64_t s = 0; s < n / R1; s += 2) {
        const double* a = data + 2 * R1 * s;
        const double* b = a + 2 * R1;
        if constexpr (Prefetch) {
            _mm_prefetch(reinterpret_cast<const char*>(a) + 512, _MM_HINT_T0);
            if constexpr (R1 == 8) _mm_prefetch(reinterpret_cast<const char*>(a) + 576, _MM_HINT_T0);
        }
        C z[R1]; // by residue: the leg of residue l sits at position rev(l) of its group
        for (int l = 0; l < R1; ++l) {
            const int at = legSlot<R1>(l);
            const __m128d va = S::loadu(a + 2 * at), vb = S::loadu(b + 2 * at);
            z[l] = {S::lo(va, vb), S::hi(va, vb)};
        }
        Butterfly<S, Inverse>::template dft<R1>(z);
        double* first = w + 2 * R1 * s;
        double* second = first + 2 * R1;
        for (int k = 0; k < R1; k += 2) {
            S::store(first + 2 * k, S::lo(z[k].re, z[k + 1].re));
            S::store(first + 2 * k + 2, S::lo(z[k].im, z[k + 1].im));
            S::store(second + 2 * k, S::hi(z[k].re, z[k + 1].re));
            S::store(second + 2 * k + 2, S::hi(z[k].im, z[k + 1].im));
        }
    }
}

template <int R1, bool Inverse>
inline void leafFirstPass(const double* data, double* w, std::int64_t n, bool prefetch) {
    if (prefetch)
        leafFirstPass<R1, Inverse, true>(data, w, n);
    else
        leafFirstPass<R1, Inverse, false>(data, w, n);
}

// The leaf: data holds n bit-reversed interleaved values (8-byte alignment suffices);
// twiddles is the medium twiddle table of n points of variant T; work holds 16*n bytes,
// 16-byte aligned, and is used only when data is not 16-byte aligned (then data is written
// once, at the end). n is a power of two of at least 64.
template <class T, bool Inverse>
inline void fftComplexLeaf64(double* data, std::int64_t n, const double* twiddles, std::uint8_t* work) {
    using S = Simd128;
    const bool inPlace = aligned16(data);
    double* w = inPlace ? data : reinterpret_cast<double*>(work);
    const int R1 = T::firstRadix(n);
    if (R1 == 4)
        leafFirstPass<4, Inverse>(data, w, n, inPlace);
    else
        leafFirstPass<8, Inverse>(data, w, n, inPlace);
    const double* tw = twiddles;
    for (std::int64_t d = R1; d < n;) {
        const int R = T::laterRadix(n, d);
        tw = R == 4 ? fftRadixPass64<S, 4, Inverse>(w, d, n / (4 * d), tw)
                    : fftRadixPass64<S, 8, Inverse>(w, d, n / (8 * d), tw);
        d *= R;
    }
    if (!inPlace) std::memcpy(data, w, static_cast<std::size_t>(16 * n));
}

template <class T>
inline void fftComplexLeafFwd64(double* data, std::int64_t n, const double* twiddles, std::uint8_t* work) {
    fftComplexLeaf64<T, false>(data, n, twiddles, work);
}
template <class T>
inline void fftComplexLeafInv64(double* data, std::int64_t n, const double* twiddles, std::uint8_t* work) {
    fftComplexLeaf64<T, true>(data, n, twiddles, work);
}

} // namespace KEL_FFT_BODY
} // namespace kel::fftimpl
