// The variant table of one processor variant, instantiated from the shared bodies. Each
// translation unit that includes this defines the tables of the variants compiled for its
// instruction set.
//
// [any thread] constant data, built at compile time.
#pragma once

#include "FFT/FftAvxKernels.h"
#include "FFT/FftSetup.h"
#include "FFT/FftTransform.h"
#include "FFT/VecProducts.h"
#include "FFT/VecVariantTable.h"

namespace kel::fftimpl {
namespace KEL_FFT_BODY {

// The complex multiply-accumulate: the Avx variant has a loop of its own (product first,
// 8-value blocks, prefetching above 32 KB); the others share the 128-bit one.
template <class T>
constexpr auto addProductComplexOf() {
    if constexpr (T::variant == VectorVariant::Avx)
        return &bodyAvx::vecAddProductComplexCheckedAvx64;
    else
        return &vecAddProductComplex64<T::accumulateAfterProduct>;
}

template <class T>
constexpr VecVariantTable makeVariantTable(const char* name) {
    return VecVariantTable{
        T::variant,
        name,
        &fftGetSizeReal64<T>,
        &fftInitReal64<T>,
        &fftForwardRealToPerm64<T>,
        &fftInversePermToReal64<T>,
        &vecMultiplyPerm64,
        addProductComplexOf<T>(),
        T::scale64,
        T::zero64,
        T::zeroBytesChecked,
        T::copyBytesChecked,
        T::zeroBytes,
        T::copyBytes,
        &KernelTables<T>::forward,
        &KernelTables<T>::inverse,
    };
}

} // namespace KEL_FFT_BODY
} // namespace kel::fftimpl
