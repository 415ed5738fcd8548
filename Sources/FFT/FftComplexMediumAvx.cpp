// The medium complex FFT of the Avx variant on 256-bit vectors (FftComplexMediumAvxBody.h).
#define KEL_FFT_BODY bodyAvx // before any include of the shared bodies
#include "FFT/FftAvxKernels.h"
#include "FFT/FftComplexMediumAvxBody.h"

namespace kel::fftimpl::bodyAvx {

// In-place calls work because the bit-reversed first pass then writes to work, 16*M bytes (16384
// for M = 1024), and src is overwritten only by the last pass.
void fftComplexMediumAvxFwd64(const double* src, double* dst, std::int64_t M, const double* twiddles,
                              const std::int32_t* index, std::uint8_t* work) {
    mediumAvx<false, SimdAvx>(src, dst, M, twiddles, index, work);
}

void fftComplexMediumAvxFwdBlocks64(const double* src, double* blocks, std::int64_t M, const double* twiddles,
                                    const std::int32_t* index) {
    // The null output leaves the result as SplitBlock data in blocks, which is the working area
    // itself: no fallback buffer exists, so it must not overlap src and needs 32-byte alignment.
    passesAvx<false, SimdAvx>(src, blocks, M, twiddles, index, nullptr);
}

void fftComplexMediumAvxInv64(const double* src, double* dst, std::int64_t M, const double* twiddles,
                              const std::int32_t* index, std::uint8_t* work) {
    mediumAvx<true, SimdAvx>(src, dst, M, twiddles, index, work);
}

void fftComplexMediumAvxInvFromPerm64(const double* src, double* dst, std::int64_t M, const double* twiddles,
                                      const std::int32_t* index, const double* mergeTable,
                                      std::uint8_t* work) {
    // Point 0 comes from src[0] + src[1] and src[0] - src[1], so those two are not an ordinary
    // complex bin.
    mediumAvxFromPerm<SimdAvx>(src, dst, M, twiddles, index, mergeTable, work);
}

} // namespace kel::fftimpl::bodyAvx
