// The real split (forward) and merge (inverse) of the Avx variant: the shared body of
// FftRealSplit.h on the 128-bit vector (VEX-encoded here), two front bins and their two
// partners per step, so it gives the bits of the 128-bit variants. The 256-bit form of the
// same body spends more on gathering a bin's partner than it saves: every descending pair
// of bins needs an insert and an extract of a 128-bit half, and where 256-bit operations
// are executed as two halves anyway (the first AVX processors of one major vendor) the
// narrow form measures 5-10 % faster over the whole transform of orders 8 to 13.
#define KEL_FFT_BODY bodyAvx // before any include of the shared bodies
#include "FFT/FftAvxKernels.h"
#include "FFT/FftRealSplit.h"

namespace kel::fftimpl::bodyAvx {

void fftRealSplitForwardAvx64(double* data, std::int64_t M, const double* table) {
    fftRealSplitForward64<TraitsAvx, Simd128>(data, M, table);
}

void fftRealMergeInverseAvx64(const double* src, double* dst, std::int64_t M, const double* table) {
    fftRealMergeInverse64<TraitsAvx, Simd128>(src, dst, M, table);
}

} // namespace kel::fftimpl::bodyAvx
