// The real split (forward) and merge (inverse) of the Avx variant: the shared body of
// FftRealSplit.h on the 256-bit vector, four front bins and their four partners per step,
// so it gives the bits of the 128-bit forms.
#define KEL_FFT_BODY bodyAvx // before any include of the shared bodies
#include "FFT/FftAvxKernels.h"
#include "FFT/FftRealSplit.h"
#include "FFT/FftSimdAvx.h"

namespace kel::fftimpl::bodyAvx {

void fftRealSplitForwardAvx64(double* data, std::int64_t M, const double* table) {
    fftRealSplitForward64<TraitsAvx, SimdAvx>(data, M, table);
}

void fftRealMergeInverseAvx64(const double* src, double* dst, std::int64_t M, const double* table) {
    fftRealMergeInverse64<TraitsAvx, SimdAvx>(src, dst, M, table);
}

} // namespace kel::fftimpl::bodyAvx
