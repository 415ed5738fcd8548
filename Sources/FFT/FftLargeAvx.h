// The large-order driver of the Avx variant and its four-wide kernels, compiled in their
// own translation unit with AVX (FftLargeAvx.cpp). These declarations need no AVX, so the
// variant's entries and the tests reach the kernels through them; they must only be
// called on a processor that has AVX.
#pragma once

#include "FFT/FftSpecReal64.h"

#include <cstdint>

namespace kel::fftimpl::bodyAvx {

// The unnormalised complex DFT of 2^K points from src into dst (src may be dst), forward
// and inverse, on the record's large plan; scaling per leaf row as the record asks.
// [audio thread]
void fftComplexLargeAvxFwd64(const FftSpecReal64* spec, const double* src, double* dst, int K,
                             std::uint8_t* work);
void fftComplexLargeAvxInv64(const FftSpecReal64* spec, const double* src, double* dst, int K,
                             std::uint8_t* work);

// The Avx leaf (bit-reversed interleaved input, natural-order SplitBlock output in blocks
// of four) and the Avx column passes and scatter, for tests and diagnostics.
void fftComplexLeafAvxFwd64(double* data, std::int64_t n, const double* twiddles, std::uint8_t* work);
void fftComplexLeafAvxInv64(double* data, std::int64_t n, const double* twiddles, std::uint8_t* work);
void fftLargeRadixPassAvx64(int radix, bool inverse, double* data, std::int64_t u, std::int64_t t,
                            const double* twiddles);
void fftScatterBlockAvx64(double* dst, const double* block, std::int64_t stride, std::int64_t rows,
                          std::int64_t cols, int mode);

} // namespace kel::fftimpl::bodyAvx
