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

namespace kel::fftimpl {
namespace KEL_FFT_BODY {

// The kernel tables of a variant. Orders 0 and 1 (and the complex kernels of 1 and 2
// points) are one routine for both directions. The Avx variant's complex kernels of 8 and
// more points have a factorisation of their own (two points per 256-bit vector).
template <class T>
struct KernelTables {
    static constexpr bool complex128 = T::blockWidth == 2;

    static constexpr FftKernelTable forward = {
        {&fftRealCopy64, &fftRealButterfly64, &fftRealDirectFwd64<4>, &fftRealDirectFwd64<8>,
         &fftRealDirectFwd64<16>, &fftRealDirectFwd64<32>},
        {&fftRealCopyScaled64, &fftRealButterflyScaled64, &fftRealDirectFwdScaled64<4>,
         &fftRealDirectFwdScaled64<8>, &fftRealDirectFwdScaled64<16>, &fftRealDirectFwdScaled64<32>},
        {&fftComplexCopy64, &fftComplexButterfly64, &fftComplexDirect64<4, false>,
         complex128 ? &fftComplexDirect64<8, false> : &bodyAvx::fftComplexDirectAvx64<8, false>,
         complex128 ? &fftComplexDirect64<16, false> : &bodyAvx::fftComplexDirectAvx64<16, false>,
         complex128 ? &fftComplexDirect64<32, false> : &bodyAvx::fftComplexDirectAvx64<32, false>,
         complex128 ? nullptr : &bodyAvx::fftComplexDirectAvx64<64, false>},
        {&fftComplexCopyScaled64, &fftComplexButterflyScaled64, &fftComplexDirectScaled64<4, false>,
         complex128 ? &fftComplexDirectScaled64<8, false> : &bodyAvx::fftComplexDirectScaledAvx64<8, false>,
         complex128 ? &fftComplexDirectScaled64<16, false> : &bodyAvx::fftComplexDirectScaledAvx64<16, false>,
         complex128 ? &fftComplexDirectScaled64<32, false> : &bodyAvx::fftComplexDirectScaledAvx64<32, false>,
         complex128 ? nullptr : &bodyAvx::fftComplexDirectScaledAvx64<64, false>},
    };

    static constexpr FftKernelTable inverse = {
        {&fftRealCopy64, &fftRealButterfly64, &fftRealDirectInv64<4>, &fftRealDirectInv64<8>,
         &fftRealDirectInv64<16>, &fftRealDirectInv64<32>},
        {&fftRealCopyScaled64, &fftRealButterflyScaled64, &fftRealDirectInvScaled64<4>,
         &fftRealDirectInvScaled64<8>, &fftRealDirectInvScaled64<16>, &fftRealDirectInvScaled64<32>},
        {&fftComplexCopy64, &fftComplexButterfly64, &fftComplexDirect64<4, true>,
         complex128 ? &fftComplexDirect64<8, true> : &bodyAvx::fftComplexDirectAvx64<8, true>,
         complex128 ? &fftComplexDirect64<16, true> : &bodyAvx::fftComplexDirectAvx64<16, true>,
         complex128 ? &fftComplexDirect64<32, true> : &bodyAvx::fftComplexDirectAvx64<32, true>,
         complex128 ? nullptr : &bodyAvx::fftComplexDirectAvx64<64, true>},
        {&fftComplexCopyScaled64, &fftComplexButterflyScaled64, &fftComplexDirectScaled64<4, true>,
         complex128 ? &fftComplexDirectScaled64<8, true> : &bodyAvx::fftComplexDirectScaledAvx64<8, true>,
         complex128 ? &fftComplexDirectScaled64<16, true> : &bodyAvx::fftComplexDirectScaledAvx64<16, true>,
         complex128 ? &fftComplexDirectScaled64<32, true> : &bodyAvx::fftComplexDirectScaledAvx64<32, true>,
         complex128 ? nullptr : &bodyAvx::fftComplexDirectScaledAvx64<64, true>},
    };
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
// with the record's scaling of that direction applied.
template <class T, bool Inverse>
inline void complexTransform(const double* src, double* dst, const FftSpecReal64* spec, std::uint8_t* work) {
    const int order = spec->order;
    const std::int64_t M = std::int64_t(1) << (order - 1);
    const bool scale = (Inverse ? spec->scaleInverse : spec->scaleForward) != 0;
    const FftKernelTable& kernels = Inverse ? KernelTables<T>::inverse : KernelTables<T>::forward;
    if constexpr (T::blockWidth == 2) {
        if (order <= T::directComplexMax) {
            if (scale)
                kernels.complexScaled[order - 1](src, dst, spec->scaleFactor);
            else
                kernels.complex[order - 1](src, dst);
            return;
        }
        if (order <= T::mediumMax) {
            fftComplexMedium64<T, Inverse>(src, dst, M, spec->twiddleTable, spec->indexTable, work);
            if (scale) T::scale64(dst, static_cast<std::int32_t>(2 * M), spec->scaleFactor);
            return;
        }
        fftComplexLarge64<T, Inverse>(spec, src, dst, order - 1, work); // scales per leaf row
        return;
    }
    if constexpr (T::blockWidth == 4) { // Avx: complex kernels of 16-64 points, its own medium FFT
        if (order <= T::directComplexMax) {
            if (scale)
                kernels.complexScaled[order - 1](src, dst, spec->scaleFactor);
            else
                kernels.complex[order - 1](src, dst);
            return;
        }
        if (order <= T::mediumMax) {
            (Inverse ? bodyAvx::fftComplexMediumAvxInv64 : bodyAvx::fftComplexMediumAvxFwd64)(
                src, dst, M, spec->twiddleTable, spec->indexTable, work);
            if (scale) T::scale64(dst, static_cast<std::int32_t>(2 * M), spec->scaleFactor);
            return;
        }
        // The large driver scales per leaf row.
        (Inverse ? bodyAvx::fftComplexLargeAvxInv64 : bodyAvx::fftComplexLargeAvxFwd64)(spec, src, dst,
                                                                                        order - 1, work);
        return;
    }
}

template <class T>
VecStatus fftForwardRealToPerm64(const double* src, double* dst, const FftSpecReal64* spec,
                                 std::uint8_t* work) {
    if (const VecStatus st = checkRecord<T>(spec); st != vecOk) return st;
    if (!src || !dst) return vecNullPointer;
    const int order = spec->order;
    if (order <= T::directRealMax) {
        if (spec->scaleForward)
            KernelTables<T>::forward.realScaled[order](src, dst, spec->scaleFactor);
        else
            KernelTables<T>::forward.real[order](src, dst);
        return vecOk;
    }
    const WorkBuffer wb(spec, work);
    if (wb.failed()) return vecNoMemory;
    complexTransform<T, false>(src, dst, spec, wb.get());
    const double a = dst[0], b = dst[1];
    dst[0] = a + b, dst[1] = a - b;
    if constexpr (T::blockWidth == 4)
        bodyAvx::fftRealSplitForwardAvx64(dst, std::int64_t(1) << (order - 1), spec->splitForward);
    else
        fftRealSplitForward64<T>(dst, std::int64_t(1) << (order - 1), spec->splitForward);
    return vecOk;
}

template <class T>
VecStatus fftInversePermToReal64(const double* src, double* dst, const FftSpecReal64* spec,
                                 std::uint8_t* work) {
    if (const VecStatus st = checkRecord<T>(spec); st != vecOk) return st;
    if (!src || !dst) return vecNullPointer;
    const int order = spec->order;
    if (order <= T::directRealMax) {
        if (spec->scaleInverse)
            KernelTables<T>::inverse.realScaled[order](src, dst, spec->scaleFactor);
        else
            KernelTables<T>::inverse.real[order](src, dst);
        return vecOk;
    }
    const WorkBuffer wb(spec, work);
    if (wb.failed()) return vecNoMemory;
    const double a = src[0], b = src[1];
    if constexpr (T::blockWidth == 4)
        bodyAvx::fftRealMergeInverseAvx64(src, dst, std::int64_t(1) << (order - 1), spec->splitInverse);
    else
        fftRealMergeInverse64<T>(src, dst, std::int64_t(1) << (order - 1), spec->splitInverse);
    dst[0] = a + b, dst[1] = a - b; // 2 Re Z(0), 2 Im Z(0)
    complexTransform<T, true>(dst, dst, spec, wb.get());
    return vecOk;
}

} // namespace KEL_FFT_BODY
} // namespace kel::fftimpl
