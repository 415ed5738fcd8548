// Kernels of the memory services, one form per vector width, and the processor facts
// their streaming decisions read. Internal to the library.
//
// [audio thread] no allocation, no lock.
#pragma once

#include "FFT/VecLibrary.h"

#include <cstdint>

namespace kel::fftimpl {

// 128-bit forms (SSE2; one routine for Baseline, Ssse3 and Sse41).
void vecScaleLoopSse(double* data, std::int64_t n, double factor);
void* vecZeroBytesSse(void* data, std::int64_t bytes);
void* vecCopyBytesBaseline(const void* src, void* dst, std::int64_t bytes);
VecStatus vecScale64Sse(double* data, std::int32_t n, double factor);
VecStatus vecZero64Sse(double* data, std::int32_t n);
VecStatus vecZeroBytesCheckedSse(void* data, std::int32_t bytes);
VecStatus vecCopyBytesCheckedBaseline(const void* src, void* dst, std::int32_t bytes);

// SSSE3 copy of the Ssse3 and Sse41 variants (realigning shifts for 4-byte aligned sources).
void* vecCopyBytesSsse3(const void* src, void* dst, std::int64_t bytes);
VecStatus vecCopyBytesCheckedSsse3(const void* src, void* dst, std::int32_t bytes);

// 256-bit forms of the Avx variant (only called when the processor has AVX).
void vecScaleLoopAvx(double* data, std::int64_t n, double factor);
void* vecZeroBytesAvxPlain(void* data, std::int64_t bytes);
void* vecZeroBytesAvxStreaming(void* data, std::int64_t bytes);
void* vecZeroBytesAvx(void* data, std::int64_t bytes); // plain up to 2 MB, streaming above
VecStatus vecScale64Avx(double* data, std::int32_t n, double factor);
VecStatus vecZero64Avx(double* data, std::int32_t n);
VecStatus vecZeroBytesCheckedAvx(void* data, std::int32_t bytes);

// Processor facts, read from the published detection (never a CPUID per call).
std::int64_t vecDescriptorCacheSize(); // 0 when unknown
std::int32_t vecCoresPerPackage();
std::int64_t vecLargestCacheBytes(); // 0 unless the cache query succeeded with a size

inline constexpr std::int64_t vecAvxPlainZeroLimit = 2097152;

} // namespace kel::fftimpl
