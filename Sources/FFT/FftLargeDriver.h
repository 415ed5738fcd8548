// The large-order complex FFT of M = 2^K points (the real orders above the medium
// transform): a cache-blocked decimation-in-time FFT. It bit-reverses the whole input,
// views a level of order k as R = 2^a rows of l = 2^(k-a) values, transforms every row (a
// leaf transform, or one level deeper when the row is still too long), and then combines
// the rows column group by column group: C columns of all rows gathered into the work
// buffer, a few radix-4/8 passes there, scattered back. The split a(k) / b(k) of every
// order is the variant's plan table; the record holds the tables built from it.
//
// The data stay in the SplitBlock layout from the leaves to the last scatter of the top
// level, which writes interleaved values. Scaling (when the record asks for it in this
// direction) is applied to every leaf row right after its transform, while it is in cache.
//
// [audio thread] no allocation (the work buffer comes from the entry), no checks.
#pragma once

#include "FFT/FftBitReverse.h"
#include "FFT/FftLeaf.h"
#include "FFT/FftSpecReal64.h"

namespace kel::fftimpl {
namespace KEL_FFT_BODY {

// The vector engine of a driver: the vector type of its SplitBlock layout and its leaf
// transform. This one serves the 128-bit variants; the Avx variant has its own beside its
// leaf.
struct LargeKernels128 {
    using S = Simd128;
    template <class T, bool Inverse>
    static void leaf(double* data, std::int64_t n, const double* twiddles, std::uint8_t* work) {
        fftComplexLeaf64<T, Inverse>(data, n, twiddles, work);
    }
};

// Column passes of one column group in the work block (R rows of C values): radix 4 while
// 2, 4 or 6 row bits remain, else radix 8; the twiddle pointer moves past each pass's
// records (the last radix-4 pass keeps a third of them). Returns the pointer after them.
template <class S, bool Inverse>
inline const double* columnGroupPasses(double* block, int a, std::int64_t C, const double* tw) {
    std::int64_t t = std::int64_t(1) << a, u = C;
    for (int q = 0; q < a;) {
        if (a - q == 2 || a - q == 4 || a - q == 6) {
            t /= 4;
            if constexpr (Inverse)
                fftLargeRadix4PassInv64<S>(block, block, u, t, tw);
            else
                fftLargeRadix4Pass64<S>(block, block, u, t, tw);
            tw += (t == 1 ? 2 : 6) * u; // 16*u or 48*u bytes
            u *= 4, q += 2;
        } else {
            t /= 8;
            if constexpr (Inverse)
                fftLargeRadix8PassInv64<S>(block, block, u, t, tw);
            else
                fftLargeRadix8Pass64<S>(block, block, u, t, tw);
            tw += 14 * u; // 112*u bytes
            u *= 8, q += 3;
        }
    }
    return tw;
}

// One level of order k at depth Level on the 2^k values at data (bit-reversed order).
// Returns the level's twiddle pointer after its last column group, which has then moved by
// exactly the size of the level's table. The record has twiddles for three levels; the
// plans of orders up to 27 use two.
template <class T, bool Inverse, class K = LargeKernels128, int Level = 0>
inline const double* fftComplexLargeLevel64(const FftSpecReal64* spec, double* data, int k,
                                            std::uint8_t* work) {
    static_assert(Level < 3);
    using S = typename K::S;
    const int a = planOuterOf<T>(k), b = planBlockOf<T>(k);
    const std::int64_t l = std::int64_t(1) << (k - a), R = std::int64_t(1) << a;
    const std::int64_t C = std::int64_t(1) << (b - a);
    const bool scale = (Inverse ? spec->scaleInverse : spec->scaleForward) != 0;
    for (std::int64_t r = 0; r < R; ++r) {
        double* row = data + 2 * r * l;
        if (k - a <= T::leafLimit) {
            K::template leaf<T, Inverse>(row, l, spec->twiddleTable, work);
            if (scale) T::scale64(row, static_cast<std::int32_t>(2 * l), spec->scaleFactor);
        } else if constexpr (Level < 2) {
            fftComplexLargeLevel64<T, Inverse, K, Level + 1>(spec, row, k - a, work);
        }
    }
    auto* block = reinterpret_cast<double*>(work);
    const double* tw = spec->levelTwiddles[Level];
    const int mode = Level == 0 ? 1 : 0; // the top level leaves interleaved values
    for (std::int64_t c0 = 0; c0 < l; c0 += C) {
        fftGatherBlock64(data + 2 * c0, block, l, R, C);
        tw = columnGroupPasses<S, Inverse>(block, a, C, tw);
        fftScatterBlock64<S>(data + 2 * c0, block, l, R, C, mode);
    }
    return tw;
}

// The unnormalised DFT (forward e^(-2 pi i jk/M), inverse e^(+...)) of the M = 2^K values
// of src into dst in natural interleaved order; src may be dst. work: the record's work
// buffer, 64-byte aligned.
template <class T, bool Inverse, class Kernels = LargeKernels128>
inline void fftComplexLarge64(const FftSpecReal64* spec, const double* src, double* dst, int K,
                              std::uint8_t* work) {
    fftLargeBitReverse64<T>(spec->indexTable, src, dst, K, work);
    fftComplexLargeLevel64<T, Inverse, Kernels>(spec, dst, K, work);
}

} // namespace KEL_FFT_BODY
} // namespace kel::fftimpl
