// Forward and inverse real transform entries, one body for every variant. The entries
// check the record, take or allocate the work buffer and route the order to its engine:
// a direct real kernel, a direct complex kernel of M = N/2 points, the medium complex FFT
// or the large driver. Above the direct real orders the DC/Nyquist step and the split
// (forward) or merge (inverse) turn the half-length complex spectrum into the Perm layout
// and back.
//
// Every variant runs its vector engines at every order: the 128-bit variants (block width
// 2) and the Avx variant (block width 4) each with their own kernels, medium FFT and large
// driver.
//
// [audio thread] when the caller passes a work buffer; without one the entries allocate it,
// as VecLibrary.h says.
#pragma once

#include "FFT/FftAvxKernels.h"
#include "FFT/FftComplexMedium.h"
#include "FFT/FftDirectComplex.h"
#include "FFT/FftDirectReal.h"
#include "FFT/FftKernelTable.h"
#include "FFT/FftLargeAvx.h"
#include "FFT/FftLargeDriver.h"
#include "FFT/FftRealSplit.h"

#include <array>

namespace kel::fftimpl {
namespace KEL_FFT_BODY {

// a or b, by Scaled: the unscaled and the scaled member of a kernel pair.
template <bool Scaled, class A, class B>
constexpr auto pick(A a, B b) {
    if constexpr (Scaled)
        return b;
    else
        return a;
}

// The direct real kernel of N points of a direction (orders 0 and 1 serve both).
template <bool Inverse, bool Scaled, int N>
constexpr auto realKernel() {
    if constexpr (N == 1)
        return pick<Scaled>(&fftRealCopy64, &fftRealCopyScaled64);
    else if constexpr (N == 2)
        return pick<Scaled>(&fftRealButterfly64, &fftRealButterflyScaled64);
    else if constexpr (Inverse)
        return pick<Scaled>(&fftRealDirectInv64<N>, &fftRealDirectInvScaled64<N>);
    else
        return pick<Scaled>(&fftRealDirectFwd64<N>, &fftRealDirectFwdScaled64<N>);
}

// The direct complex kernel of N points of a variant and direction. The kernels of 1 and 2
// points serve both directions; the Avx variant's kernels of 8 and more points have a
// factorisation of their own (two points per 256-bit vector), and only it has one of 64.
template <class T, bool Inverse, bool Scaled, int N>
constexpr auto complexKernel() {
    if constexpr (N == 1)
        return pick<Scaled>(&fftComplexCopy64, &fftComplexCopyScaled64);
    else if constexpr (N == 2)
        return pick<Scaled>(&fftComplexButterfly64, &fftComplexButterflyScaled64);
    else if constexpr (N >= 8 && T::blockWidth == 4)
        return pick<Scaled>(&bodyAvx::fftComplexDirectAvx64<N, Inverse>,
                            &bodyAvx::fftComplexDirectScaledAvx64<N, Inverse>);
    else if constexpr (N == 64)
        return pick<Scaled>(FftKernel64(nullptr), FftKernelScaled64(nullptr));
    else
        return pick<Scaled>(&fftComplexDirect64<N, Inverse>, &fftComplexDirectScaled64<N, Inverse>);
}

// The kernel tables of a variant, one per direction.
template <class T>
struct KernelTables {
    template <bool Inverse, bool Scaled>
    static constexpr auto real() {
        return std::array{realKernel<Inverse, Scaled, 1>(),  realKernel<Inverse, Scaled, 2>(),
                          realKernel<Inverse, Scaled, 4>(),  realKernel<Inverse, Scaled, 8>(),
                          realKernel<Inverse, Scaled, 16>(), realKernel<Inverse, Scaled, 32>()};
    }
    template <bool Inverse, bool Scaled>
    static constexpr auto complex() {
        return std::array{complexKernel<T, Inverse, Scaled, 1>(),  complexKernel<T, Inverse, Scaled, 2>(),
                          complexKernel<T, Inverse, Scaled, 4>(),  complexKernel<T, Inverse, Scaled, 8>(),
                          complexKernel<T, Inverse, Scaled, 16>(), complexKernel<T, Inverse, Scaled, 32>(),
                          complexKernel<T, Inverse, Scaled, 64>()};
    }
    template <bool Inverse>
    static constexpr FftKernelTable make() {
        FftKernelTable t{};
        // One declaration each: the scaled kernels have a type of their own.
        const auto r = real<Inverse, false>();
        const auto rs = real<Inverse, true>();
        const auto c = complex<Inverse, false>();
        const auto cs = complex<Inverse, true>();
        for (std::size_t i = 0; i < r.size(); ++i) t.real[i] = r[i], t.realScaled[i] = rs[i];
        for (std::size_t i = 0; i < c.size(); ++i) t.complex[i] = c[i], t.complexScaled[i] = cs[i];
        return t;
    }
    static constexpr FftKernelTable forward = make<false>();
    static constexpr FftKernelTable inverse = make<true>();
};

// The engines of a variant and direction above the direct kernels: the medium complex FFT,
// the large driver, and the split (forward, in place) or merge (inverse, src to dst). The
// 128-bit variants share one body; the Avx variant has forms of its own (its split and
// merge run the shared body two-wide, see FftRealSplitAvx.cpp).
template <class T, bool Inverse>
struct Engines {
    static constexpr bool wide = T::blockWidth == 4;
    static void medium(const double* src, double* dst, std::int64_t M, const double* twiddles,
                       const std::int32_t* index, std::uint8_t* work) {
        if constexpr (!wide)
            fftComplexMedium64<T, Inverse>(src, dst, M, twiddles, index, work);
        else if constexpr (T::avx512Form && Inverse)
            bodyAvx512::fftComplexMediumAvxInv64(src, dst, M, twiddles, index, work);
        else if constexpr (T::avx512Form)
            bodyAvx512::fftComplexMediumAvxFwd64(src, dst, M, twiddles, index, work);
        else if constexpr (Inverse)
            bodyAvx::fftComplexMediumAvxInv64(src, dst, M, twiddles, index, work);
        else
            bodyAvx::fftComplexMediumAvxFwd64(src, dst, M, twiddles, index, work);
    }
    static void large(const FftSpecReal64* spec, const double* src, double* dst, int K, std::uint8_t* work) {
        if constexpr (!wide)
            fftComplexLarge64<T, Inverse>(spec, src, dst, K, work);
        else if constexpr (Inverse)
            bodyAvx::fftComplexLargeAvxInv64(spec, src, dst, K, work);
        else
            bodyAvx::fftComplexLargeAvxFwd64(spec, src, dst, K, work);
    }
    static void split(double* data, std::int64_t M, const double* table) {
        if constexpr (!wide)
            fftRealSplitForward64<T>(data, M, table);
        else if constexpr (T::avx512Form)
            bodyAvx512::fftRealSplitForwardAvx64(data, M, table);
        else
            bodyAvx::fftRealSplitForwardAvx64(data, M, table);
    }
    static void merge(const double* src, double* dst, std::int64_t M, const double* table) {
        if constexpr (!wide)
            fftRealMergeInverse64<T>(src, dst, M, table);
        else if constexpr (T::avx512Form)
            bodyAvx512::fftRealMergeInverseAvx64(src, dst, M, table);
        else
            bodyAvx::fftRealMergeInverseAvx64(src, dst, M, table);
    }
    // Whether the inverse of an order runs mediumFromPerm: the Avx medium orders with a
    // single-level merge table, where the merge feeds the first pass directly and the merged
    // spectrum never goes through memory. The wide form keeps its own eight-lane merge where
    // the first pass has radix 8: the fused sweep runs four lanes, and there it measured slower.
    static bool mergesInFirstPass(int order) {
        if constexpr (!wide) {
            return false;
        } else {
            if (order <= T::directComplexMax || order > T::mediumMax || splitIsTwoLevel<T>(order))
                return false;
            return !T::avx512Form || T::firstRadix(std::int64_t(1) << (order - 1)) == 4;
        }
    }
    // The inverse medium FFT straight from the Perm spectrum (Avx only).
    static void mediumFromPerm(const double* src, double* dst, std::int64_t M, const double* twiddles,
                               const std::int32_t* index, const double* mergeTable, std::uint8_t* work) {
        if constexpr (!wide)
            return;
        else if constexpr (T::avx512Form)
            bodyAvx512::fftComplexMediumAvxInvFromPerm64(src, dst, M, twiddles, index, mergeTable, work);
        else
            bodyAvx::fftComplexMediumAvxInvFromPerm64(src, dst, M, twiddles, index, mergeTable, work);
    }
    // The forward medium FFT into its block layout and the split from there (Avx only).
    static void mediumBlocks(const double* src, double* blocks, std::int64_t M, const double* twiddles,
                             const std::int32_t* index) {
        if constexpr (!wide)
            return;
        else if constexpr (T::avx512Form)
            bodyAvx512::fftComplexMediumAvxFwdBlocks64(src, blocks, M, twiddles, index);
        else
            bodyAvx::fftComplexMediumAvxFwdBlocks64(src, blocks, M, twiddles, index);
    }
    static void splitBlocks(const double* blocks, double* dst, std::int64_t M, const double* table) {
        if constexpr (!wide)
            return;
        else if constexpr (T::avx512Form)
            bodyAvx512::fftRealSplitForwardBlocksAvx64(blocks, dst, M, table);
        else
            bodyAvx::fftRealSplitForwardBlocksAvx64(blocks, dst, M, table);
    }
};

// Work buffer of a transform: the caller's from its first 64-byte boundary, or one of
// our own, freed when the transform returns.
class WorkBuffer {
public:
    WorkBuffer(const FftSpecReal64* spec, std::uint8_t* callerWork) {
        if (spec->workBytes <= 0) return;
        if (callerWork) {
            m_aligned = ru64(callerWork);
        } else {
            m_owned = vecAllocAligned(spec->workBytes);
            m_aligned = static_cast<std::uint8_t*>(m_owned);
            m_failed = m_owned == nullptr;
        }
    }
    ~WorkBuffer() { vecFreeAligned(m_owned); }
    WorkBuffer(const WorkBuffer&) = delete;
    WorkBuffer& operator=(const WorkBuffer&) = delete;

    bool failed() const { return m_failed; }
    std::uint8_t* get() const { return m_aligned; }

private:
    void* m_owned = nullptr;
    std::uint8_t* m_aligned = nullptr;
    bool m_failed = false;
};

template <class T>
inline VecStatus checkRecord(const FftSpecReal64* spec) {
    if (!spec) return vecNullPointer;
    if (spec->id != fftSpecIdReal64 || spec->variant != static_cast<std::int32_t>(T::variant))
        return vecBadSpec;
    return vecOk;
}

// The complex FFT of M points from src into dst (forward), or of dst in place (inverse),
// with the record's scaling of that direction applied (the large driver scales per leaf row).
template <class T, bool Inverse>
inline void complexTransform(const double* src, double* dst, const FftSpecReal64* spec, std::uint8_t* work) {
    const int order = spec->order;
    const std::int64_t M = std::int64_t(1) << (order - 1);
    const bool scale = (Inverse ? spec->scaleInverse : spec->scaleForward) != 0;
    const FftKernelTable& kernels = Inverse ? KernelTables<T>::inverse : KernelTables<T>::forward;
    if (order <= T::directComplexMax) {
        if (scale)
            kernels.complexScaled[order - 1](src, dst, spec->scaleFactor);
        else
            kernels.complex[order - 1](src, dst);
    } else if (order <= T::mediumMax) {
        Engines<T, Inverse>::medium(src, dst, M, spec->twiddleTable, spec->indexTable, work);
        if (scale) T::scale64(dst, static_cast<std::int32_t>(2 * M), spec->scaleFactor);
    } else {
        Engines<T, Inverse>::large(spec, src, dst, order - 1, work);
    }
}

// One real transform: the checks, the direct real kernels of the smallest orders, else the
// half-length complex FFT with the DC/Nyquist step and the split (forward) or merge
// (inverse) around it.
template <class T, bool Inverse>
VecStatus realTransform(const double* src, double* dst, const FftSpecReal64* spec, std::uint8_t* work) {
    if (const VecStatus st = checkRecord<T>(spec); st != vecOk) return st;
    if (!src || !dst) return vecNullPointer;
    const int order = spec->order;
    if (order <= T::directRealMax) {
        const FftKernelTable& kernels = Inverse ? KernelTables<T>::inverse : KernelTables<T>::forward;
        if (Inverse ? spec->scaleInverse : spec->scaleForward)
            kernels.realScaled[order](src, dst, spec->scaleFactor);
        else
            kernels.real[order](src, dst);
        return vecOk;
    }
    const WorkBuffer wb(spec, work);
    if (wb.failed()) return vecNoMemory;
    const std::int64_t M = std::int64_t(1) << (order - 1);
    if (Inverse && Engines<T, true>::mergesInFirstPass(order)) {
        Engines<T, true>::mediumFromPerm(src, dst, M, spec->twiddleTable, spec->indexTable,
                                         spec->splitInverse, wb.get());
        if (spec->scaleInverse) T::scale64(dst, static_cast<std::int32_t>(2 * M), spec->scaleFactor);
    } else if constexpr (Inverse) {
        // A medium order whose destination can be the working area merges into the work
        // buffer and transforms from there, so the passes run on the destination, as the
        // forward transform's do. Merged into the destination instead, the passes would run
        // on the work buffer and the last one would write back: a third array for every
        // pass's data to go through, which costs the most where it no longer fits the
        // first-level cache.
        const bool viaWork = order > T::directComplexMax && order <= T::mediumMax &&
                             (reinterpret_cast<std::uintptr_t>(dst) & (8 * T::blockWidth - 1)) == 0;
        double* merged = viaWork ? reinterpret_cast<double*>(wb.get()) : dst;
        const double a = src[0], b = src[1];
        Engines<T, true>::merge(src, merged, M, spec->splitInverse);
        merged[0] = a + b, merged[1] = a - b; // 2 Re Z(0), 2 Im Z(0)
        complexTransform<T, true>(merged, dst, spec, wb.get());
    } else if (T::blockWidth == 4 && order > T::directComplexMax && order <= T::mediumMax) {
        // The Avx medium FFT leaves its passes' block layout in the work buffer and the split
        // reads it from there into the destination, so no pass interleaves values that the
        // split would take apart again.
        double* blocks = reinterpret_cast<double*>(wb.get());
        Engines<T, false>::mediumBlocks(src, blocks, M, spec->twiddleTable, spec->indexTable);
        if (spec->scaleForward) T::scale64(blocks, static_cast<std::int32_t>(2 * M), spec->scaleFactor);
        const double a = blocks[0], b = blocks[4]; // Re Z(0), Im Z(0)
        Engines<T, false>::splitBlocks(blocks, dst, M, spec->splitForward);
        dst[0] = a + b, dst[1] = a - b;
    } else {
        complexTransform<T, false>(src, dst, spec, wb.get());
        const double a = dst[0], b = dst[1];
        dst[0] = a + b, dst[1] = a - b;
        Engines<T, false>::split(dst, M, spec->splitForward);
    }
    return vecOk;
}

template <class T>
VecStatus fftForwardRealToPerm64(const double* src, double* dst, const FftSpecReal64* spec,
                                 std::uint8_t* work) {
    return realTransform<T, false>(src, dst, spec, work);
}

template <class T>
VecStatus fftInversePermToReal64(const double* src, double* dst, const FftSpecReal64* spec,
                                 std::uint8_t* work) {
    return realTransform<T, true>(src, dst, spec, work);
}

} // namespace KEL_FFT_BODY
} // namespace kel::fftimpl
