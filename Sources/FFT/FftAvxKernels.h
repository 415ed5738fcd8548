// The engines of the Avx variant that have a four-wide form of their own: the direct
// complex kernels of 8 to 64 points, the medium complex FFT, the real split and merge, and
// the complex multiply-accumulate. Declarations only (no vector types), so the shared
// bodies can name them; the definitions live in the *Avx.cpp units, compiled with AVX, and
// only the Avx variant's tables and routes reach them.
//
// [audio thread] no allocation, no state.
#pragma once

#include "FFT/VecTypes.h"

#include <cstdint>

namespace kel::fftimpl::bodyAvx {

// Direct complex transforms of N = 8, 16, 32 or 64 points (interleaved, natural order, src
// may equal dst, any 8-byte alignment), two points per vector. The scaled kernels multiply
// every input by the scale as it is loaded.
template <int N, bool Inverse>
void fftComplexDirectAvx64(const double* src, double* dst);
template <int N, bool Inverse>
void fftComplexDirectScaledAvx64(const double* src, double* dst, double scale);

// The medium complex FFT of M = 128 .. 131072 points, unnormalised, from the record's index
// and twiddle tables (built for the Avx pass plan). src and dst are one array or do not
// overlap; work holds 16*M bytes, 32-byte aligned, used when dst cannot be the working area
// (in place, or dst not 32-byte aligned).
void fftComplexMediumAvxFwd64(const double* src, double* dst, std::int64_t M, const double* twiddles,
                              const std::int32_t* index, std::uint8_t* work);
void fftComplexMediumAvxInv64(const double* src, double* dst, std::int64_t M, const double* twiddles,
                              const std::int32_t* index, std::uint8_t* work);

// The inverse medium FFT of the real transform straight from the Perm spectrum src (2M
// values; its merge table single-level, M <= 32768): the merge into 2 Z(k) and the complex
// FFT of Z, with the bits of fftRealMergeInverseAvx64, the point 0 step (2 Re Z(0), 2 Im Z(0))
// and fftComplexMediumAvxInv64 in turn, but without storing the merged spectrum. src and
// dst are one array or do not overlap; work as for fftComplexMediumAvxInv64.
void fftComplexMediumAvxInvFromPerm64(const double* src, double* dst, std::int64_t M, const double* twiddles,
                                      const std::int32_t* index, const double* mergeTable,
                                      std::uint8_t* work);

// The forward medium FFT with its result left in the SplitBlock layout of its passes (blocks
// of four points: four real parts, then four imaginary parts) in blocks, 32-byte aligned,
// 16*M bytes, which must not overlap src: the last pass skips the interleaving that the split
// would otherwise have to undo.
void fftComplexMediumAvxFwdBlocks64(const double* src, double* blocks, std::int64_t M, const double* twiddles,
                                    const std::int32_t* index);

// Forward split in place and inverse merge (src may equal dst) of the M-point complex
// spectrum (M >= 16), four front and four back bins per step, with the single- or
// two-level table of the Avx boundary.
void fftRealSplitForwardAvx64(double* data, std::int64_t M, const double* table);
void fftRealMergeInverseAvx64(const double* src, double* dst, std::int64_t M, const double* table);

// The forward split from the SplitBlock layout of fftComplexMediumAvxFwdBlocks64 to the
// interleaved Perm spectrum in dst (no overlap), the same operations bin for bin as the
// in-place split; dst(0), dst(1) untouched.
void fftRealSplitForwardBlocksAvx64(const double* blocks, double* dst, std::int64_t M, const double* table);

// dst(k) = a(k) * b(k) + dst(k) for n complex values: the checks (-8, -6), then the
// prefetch choice and the loop below.
VecStatus vecAddProductComplexCheckedAvx64(const double* a, const double* b, double* dst, std::int32_t n);
// The loop: a head to dst's next 64-byte boundary, then blocks of 8 values, or blocks of 4
// that prefetch one line per stream at the given byte distances, then the tail. No checks.
void vecAddProductComplexAvx64(const double* a, const double* b, double* dst, std::int32_t n,
                               std::int32_t prefetchA, std::int32_t prefetchB, std::int32_t prefetchDst);

} // namespace kel::fftimpl::bodyAvx

// The wide form of the Avx variant's medium FFT, split and merge, on AVX-512 vectors of eight
// lanes over the same layouts and tables: the same operations lane for lane, so the same
// bits as the bodyAvx routines of the same names. Only the wide variant table reaches them,
// and the dispatch selects it only on a processor with AVX-512 F, DQ and VL whose operating
// system saves the 512-bit state.
namespace kel::fftimpl::bodyAvx512 {

void fftComplexMediumAvxFwd64(const double* src, double* dst, std::int64_t M, const double* twiddles,
                              const std::int32_t* index, std::uint8_t* work);
void fftComplexMediumAvxInv64(const double* src, double* dst, std::int64_t M, const double* twiddles,
                              const std::int32_t* index, std::uint8_t* work);
void fftComplexMediumAvxInvFromPerm64(const double* src, double* dst, std::int64_t M, const double* twiddles,
                                      const std::int32_t* index, const double* mergeTable,
                                      std::uint8_t* work);
void fftComplexMediumAvxFwdBlocks64(const double* src, double* blocks, std::int64_t M, const double* twiddles,
                                    const std::int32_t* index);
void fftRealSplitForwardAvx64(double* data, std::int64_t M, const double* table);
void fftRealMergeInverseAvx64(const double* src, double* dst, std::int64_t M, const double* table);
void fftRealSplitForwardBlocksAvx64(const double* blocks, double* dst, std::int64_t M, const double* table);

} // namespace kel::fftimpl::bodyAvx512
