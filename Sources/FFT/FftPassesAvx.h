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
