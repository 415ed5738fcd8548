// The large-order driver of the Avx variant: the shared driver with four values per vector
// and the Avx leaf. Compiled with -mavx -mno-fma.
#define KEL_FFT_BODY bodyAvx // before any include of the shared bodies
#include "FFT/FftLargeAvx.h"
#include "FFT/FftLeafAvx.h"

namespace kel::fftimpl::bodyAvx {

// Naming LargeKernelsAvx replaces the default 128-bit engine, so the leaf rows and the column
// passes agree on SplitBlock blocks of four.
void fftComplexLargeAvxFwd64(const FftSpecReal64* spec, const double* src, double* dst, int K,
                             std::uint8_t* work) {
    fftComplexLarge64<TraitsAvx, false, LargeKernelsAvx>(spec, src, dst, K, work);
}
// Scaling here follows the record's scaleInverse flag, not scaleForward.
void fftComplexLargeAvxInv64(const FftSpecReal64* spec, const double* src, double* dst, int K,
                             std::uint8_t* work) {
    fftComplexLarge64<TraitsAvx, true, LargeKernelsAvx>(spec, src, dst, K, work);
}

void fftComplexLeafAvxFwd64(double* data, std::int64_t n, const double* twiddles, std::uint8_t* work) {
    fftComplexLeafAvx64<false>(data, n, twiddles, work);
}
// Takes the same table as the forward leaf, since the inverse butterflies conjugate each twiddle
// as they apply it.
void fftComplexLeafAvxInv64(double* data, std::int64_t n, const double* twiddles, std::uint8_t* work) {
    fftComplexLeafAvx64<true>(data, n, twiddles, work);
}

// Works in place; any radix other than 4 runs as radix 8. t is the row count left after dividing
// by this radix: 16 rows of 8 columns take radix 4 with u = 8, t = 4, then u = 32, t = 1.
void fftLargeRadixPassAvx64(int radix, bool inverse, double* data, std::int64_t u, std::int64_t t,
                            const double* twiddles) {
    if (radix == 4)
        inverse ? fftLargeRadix4PassInv64<SimdAvx>(data, data, u, t, twiddles)
                : fftLargeRadix4Pass64<SimdAvx>(data, data, u, t, twiddles);
    else
        inverse ? fftLargeRadix8PassInv64<SimdAvx>(data, data, u, t, twiddles)
                : fftLargeRadix8Pass64<SimdAvx>(data, data, u, t, twiddles);
}

// The driver passes mode 1 at its top level for interleaved output and 0 below it.
void fftScatterBlockAvx64(double* dst, const double* block, std::int64_t stride, std::int64_t rows,
                          std::int64_t cols, int mode) {
    fftScatterBlock64<SimdAvx>(dst, block, stride, rows, cols, mode);
}

} // namespace kel::fftimpl::bodyAvx
