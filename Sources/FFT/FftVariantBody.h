// The variant table of one processor variant, instantiated from the shared bodies. Each
// translation unit that includes this defines the tables of the variants compiled for its
// instruction set.
#pragma once

#include "FFT/FftSetup.h"
#include "FFT/FftTransform.h"
#include "FFT/VecProducts.h"
#include "FFT/VecVariantTable.h"

namespace kel::fftimpl {
namespace KEL_FFT_BODY {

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
        &vecAddProductComplex64<T::accumulateAfterProduct>,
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
