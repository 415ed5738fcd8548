// The medium complex FFT of the Avx variant with its later passes on 512-bit vectors
// (FftComplexMediumAvxBody.h): the passes whose span holds eight points run eight
// butterflies per operation; the first pass and a span of four stay 256-bit.
#define KEL_FFT_BODY bodyAvx512 // before any include of the shared bodies
#include "FFT/FftAvxKernels.h"
#include "FFT/FftComplexMediumAvxBody.h"
#include "FFT/FftSimdAvx512.h"

namespace kel::fftimpl::bodyAvx512 {

void fftComplexMediumAvxFwd64(const double* src, double* dst, std::int64_t M, const double* twiddles,
                              const std::int32_t* index, std::uint8_t* work) {
    mediumAvx<false, SimdAvx512>(src, dst, M, twiddles, index, work);
}

void fftComplexMediumAvxFwdBlocks64(const double* src, double* blocks, std::int64_t M, const double* twiddles,
                                    const std::int32_t* index) {
    passesAvx<false, SimdAvx512>(src, blocks, M, twiddles, index, nullptr);
}

void fftComplexMediumAvxInv64(const double* src, double* dst, std::int64_t M, const double* twiddles,
                              const std::int32_t* index, std::uint8_t* work) {
    mediumAvx<true, SimdAvx512>(src, dst, M, twiddles, index, work);
}

void fftComplexMediumAvxInvFromPerm64(const double* src, double* dst, std::int64_t M, const double* twiddles,
                                      const std::int32_t* index, const double* mergeTable,
                                      std::uint8_t* work) {
    mediumAvxFromPerm<SimdAvx512>(src, dst, M, twiddles, index, mergeTable, work);
}

} // namespace kel::fftimpl::bodyAvx512
