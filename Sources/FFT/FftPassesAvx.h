// The passes after the first of the Avx complex FFTs (the medium transform, and the large
// plan's innermost transforms, which share its pass plan and twiddle tables): the shared
// radix passes of FftRadixPass.h on the 256-bit vector, in the order of the TraitsAvx pass
// rule, which the twiddle builder follows too.
//
// Above 1024 points the passes whose groups of R*d points fit in 1024 points run block by
// block: every 16 KB block of the working area goes through all of them while it sits in
// the first-level cache, each block reading the same in-block twiddle sub-tables again.
// The remaining passes then run over the whole working area.
//
// Only for translation units compiled with -mavx or wider (see FftSimdAvx.h). [audio thread]
#pragma once

#include "FFT/FftComplexMedium.h"
#include "FFT/FftSimdAvx.h"

namespace kel::fftimpl {
namespace KEL_FFT_BODY {

// Points that the in-block phase keeps together: 1024 values, 16 KB.
inline constexpr std::int64_t passBlockAvx = 1024;

// The last pass (one group of R*d points, d a multiple of 8) writing interleaved values to
// out, 16 bytes past a 32-byte boundary. Each value straddles two halves of an aligned
// 32-byte line, so the butterflies of indices j and j + 4 run together: their eight
// outputs of a leg span four lines, whose inner three go out as whole aligned vectors,
// the two ends as 16-byte halves (five stores where eight halves took eight). The
// arithmetic is that of fftRadixPass64, butterfly by butterfly.
template <int R, bool Inverse>
inline const double* lastPassOffsetAvx(const double* x, std::int64_t d, const double* tw, double* out) {
    using S = SimdAvx;
    using B = Butterfly<S, Inverse>;
    using C = CVec<S>;
    using V = S::V;
    constexpr int g = S::blockWidth;
    constexpr std::int64_t recordDoubles = 2 * g * (R - 1);
    const auto butterfly = [&](std::int64_t j, const double* rec, C* z) {
        z[0] = loadBlock<S>(x, j);
        for (int l = 1; l < R; ++l) {
            const C leg = loadBlock<S>(x, j + legSlot<R>(l) * d);
            z[l] = B::twiddle(leg, S::load(rec + 2 * g * (l - 1)), S::load(rec + 2 * g * (l - 1) + g));
        }
        B::template dft<R>(z);
    };
    const double* rec = tw;
    for (std::int64_t j = 0; j < d; j += 2 * g, rec += 2 * recordDoubles) {
        C z[R];
        V tail[R]; // values (1, 3) of the first butterfly's leg k: value 3 starts the next line
        butterfly(j, rec, z);
        for (int k = 0; k < R; ++k) {
            double* p = out + 2 * (j + k * d);
            const V a = S::lo(z[k].re, z[k].im), b = S::hi(z[k].re, z[k].im); // values (0, 2), (1, 3)
            _mm_store_pd(p, _mm256_castpd256_pd128(a));
            S::store(p + 2, _mm256_blend_pd(b, a, 0b1100)); // values 1, 2
            tail[k] = b;
        }
        butterfly(j + g, rec + recordDoubles, z);
        for (int k = 0; k < R; ++k) {
            double* p = out + 2 * (j + g + k * d);
            const V a = S::lo(z[k].re, z[k].im), b = S::hi(z[k].re, z[k].im);
            S::store(p - 2, _mm256_permute2f128_pd(tail[k], a, 0x21)); // the first's value 3, value 0
            S::store(p + 2, _mm256_blend_pd(b, a, 0b1100));
            _mm_store_pd(p + 6, _mm256_extractf128_pd(b, 1));
        }
    }
    return tw + recordDoubles * (d / g);
}

// One pass on the vector W (SimdAvx, or a wider one over the same blocks of four) where its
// span holds whole vectors or its groups come in pairs, else on SimdAvx: the layout is the
// same, so the widths mix.
//
// A last pass on the 256-bit vector whose destination is the working area itself stores in
// place, through whole aligned vectors (see PassOutput). The 512-bit one keeps the separate
// destination form, which measured faster for it.
template <class W, bool Inverse>
inline const double* passOfWidth(int R, bool last, double* w, std::int64_t d, std::int64_t groups,
                                 const double* tw, double* dst) {
    if constexpr (W::width == SimdAvx::width) {
        if (last && dst == w) {
            return R == 4 ? fftRadixPass64<W, 4, Inverse, PassOutput::InterleavedInPlace>(w, d, groups, tw)
                          : fftRadixPass64<W, 8, Inverse, PassOutput::InterleavedInPlace>(w, d, groups, tw);
        }
        if (last && groups == 1 && (reinterpret_cast<std::uintptr_t>(dst) & 31) == 16 && d % 8 == 0) {
            return R == 4 ? lastPassOffsetAvx<4, Inverse>(w, d, tw, dst)
                          : lastPassOffsetAvx<8, Inverse>(w, d, tw, dst);
        }
    }
    if (d % W::width == 0 || (!last && groups % 2 == 0))
        return mediumPass<W, Inverse>(R, last, w, d, groups, tw, dst);
    return mediumPass<SimdAvx, Inverse>(R, last, w, d, groups, tw, dst);
}

// Runs every pass after a first pass of radix firstRadix on the 32-byte aligned SplitBlock
// working area w of n points (blocks of four), reading the twiddle table from its start,
// on vectors of type W. The last pass writes interleaved values in natural order to
// interleavedOut (which may be w), or, when that is null, leaves the result in w in the
// SplitBlock layout. Returns the twiddle pointer behind the last sub-table read: the end
// of the table.
template <bool Inverse, class W = SimdAvx>
inline const double* fftLaterPassesAvx64(double* w, std::int64_t n, int firstRadix, const double* twiddles,
                                         double* interleavedOut) {
    const double* tw = twiddles;
    std::int64_t d = firstRadix;
    if (n > passBlockAvx) {
        int radices[8];
        int inBlock = 0;
        for (std::int64_t e = d; TraitsAvx::laterRadix(n, e) * e <= passBlockAvx;) {
            radices[inBlock] = TraitsAvx::laterRadix(n, e);
            e *= radices[inBlock++];
        }
        const double* after = tw;
        for (std::int64_t b = 0; b < n / passBlockAvx; ++b) {
            double* block = w + 2 * passBlockAvx * b;
            std::int64_t e = d;
            after = tw; // every block reads the in-block sub-tables from their start
            for (int p = 0; p < inBlock; ++p) {
                const int R = radices[p];
                after = passOfWidth<W, Inverse>(R, false, block, e, passBlockAvx / (R * e), after, nullptr);
                e *= R;
            }
        }
        for (int p = 0; p < inBlock; ++p) d *= radices[p];
        tw = after;
    }
    while (d < n) {
        const int R = TraitsAvx::laterRadix(n, d);
        const bool last = d * R == n && interleavedOut != nullptr;
        tw = passOfWidth<W, Inverse>(R, last, w, d, n / (R * d), tw, interleavedOut);
        d *= R;
    }
    return tw;
}

} // namespace KEL_FFT_BODY
} // namespace kel::fftimpl
