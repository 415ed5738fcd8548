// Public interface of the vector FFT kernel library: start-up and processor dispatch, the
// real FFT of doubles in the Perm layout, the spectral products of the FFT convolver, and
// the memory services. Every routine returns a VecStatus and never throws. The library
// takes no lock beyond the one-time processor detection: start-up selects the variant on the
// main thread, and a record size query or build that comes first selects the same variant
// itself, so no record is ever built for a variant that start-up then replaces. Records
// are read-only after their build and may be used by any number of threads at once, each
// with its own arrays and work buffer. A record belongs to the variant that built it: after a
// forced level change (setProcessorLevelByCode, initVectorLibraryFrom) it is refused.
//
// Perm layout of a real spectrum of N points (N doubles): X(0), X(N/2), then Re X(k),
// Im X(k) for k = 1 .. N/2 - 1.
#pragma once

#include "FFT/CCpuInfoSource.h"
#include "FFT/FftSpecReal64.h"
#include "FFT/VecTypes.h"

#include <cstddef>
#include <cstdint>

namespace kel {

// ---- Start-up and dispatch -----------------------------------------------------------

// Detects the processor (once; later calls reuse the answers) and selects the variant.
// Returns 0, 36 when only the SSE2 baseline applies or detection failed, 20 when the
// vendor is not "GenuineIntel" (20 wins over 36). // [main thread]
VecStatus initVectorLibrary();

// As initVectorLibrary, but detects through the given source, whose answers replace the
// host's for every later query until initVectorLibrary runs again. For tests and
// diagnostics. // [main thread]
VecStatus initVectorLibraryFrom(const CCpuInfoSource& source);

// Selects a dispatch level by processor code (codes 0, 32, 66: level 1; 33, 34, 36, 67:
// level 2; 35, 37, 38, 68, 69, 71: level 3; 70, 73, 74: level 4; -1: automatic). A level
// the processor cannot run is refused with 36 and nothing changes; unknown codes give 21.
// The detected features are never replaced by a forced level. // [main thread]
VecStatus setProcessorLevelByCode(std::int32_t code);

// The dispatch index 0-4 that the entry points use (0 and 1 select Baseline). At index 4
// the Avx variant runs in its 512-bit form where the processor has AVX-512 F, DQ and VL and
// its operating system saves the 512-bit state: the same records and the same bits.
std::int32_t vecDispatchIndex();   // [audio thread]
VectorVariant vecCurrentVariant(); // [audio thread]

// Whether the Avx level may run its 512-bit form (true by default). False keeps the 256-bit
// form on a processor with AVX-512, as on one without: to measure or check what processors
// without it run. Both forms take the same records, so records built before stay valid and
// transforms give the same bits. Holds across later selections until set again. [main thread]
void vecAllowWideForm(bool allowed);

// Detected features (as the processor reports them) and enabled features (what the
// selected level may use). queryProcessorFeatures stores the detected mask and, when
// regs is not null, CPUID leaf 1 (or, when the mask held the text "getinfoa", the leaf and
// subleaf given in regs[0] and regs[2]). Returns 36 when detection failed, -8 for a null
// mask. [audio thread]
VecStatus queryProcessorFeatures(std::uint64_t* mask, std::uint32_t* regs);
std::uint64_t getEnabledFeatures(); // [audio thread]
// Stores a new enabled mask, limited to what the processor was detected to have.
void setEnabledFeatures(std::uint64_t mask); // [main thread]
bool areFeaturesEnabled(std::uint64_t mask); // [audio thread]

// Size in bytes of the largest data or unified cache: 0, 37 (none found) or 36 (no
// processor query; size 0). Asked once, then remembered. -8 for a null pointer.
VecStatus vecGetCacheSize(std::int32_t* size); // [audio thread]

// ---- Real FFT of doubles (the dispatched entry points) -------------------------------

// Sizes of the record block, the temporary init buffer and the work buffer for an order
// (0..28) and flag (1, 2, 4, 8); each includes 64 bytes of alignment slack (the work
// size only when a work buffer is needed). The hint has no effect. Before any selection it
// selects the automatic variant first (once, by detecting the processor). // [audio thread]
VecStatus fftGetSizeReal64(std::int32_t order, std::int32_t flag, std::int32_t hint, std::int32_t* specBytes,
                           std::int32_t* initBytes, std::int32_t* workBytes);

// Builds a record in specMemory (at its first 64-byte boundary) and publishes it through
// spec. initBuffer is needed only above order 10 and may be freed when this returns. All
// arguments are checked before anything is written; on failure *spec is unchanged and
// nothing is written but a cleared id (when the order is valid and a block is given). Like
// the size query, it selects the automatic variant first when none was selected yet.
// [main thread]
VecStatus fftInitReal64(FftSpecReal64** spec, std::int32_t order, std::int32_t flag, std::int32_t hint,
                        std::uint8_t* specMemory, std::uint8_t* initBuffer);

// Forward transform of N = 2^order real points into the Perm layout, and its inverse.
// src may equal dst. work: a buffer of the queried work size (used from its first 64-byte
// boundary) or null, in which case the call allocates and frees one (so the render thread
// always passes its buffer). Returns -8, -17 (not a record of the running variant) or -9.
// [audio thread]
VecStatus fftForwardRealToPerm64(const double* src, double* dst, const FftSpecReal64* spec,
                                 std::uint8_t* work);
VecStatus fftInversePermToReal64(const double* src, double* dst, const FftSpecReal64* spec,
                                 std::uint8_t* work);

// ---- Spectral products (the dispatched entry points) --------------------------------

// dst = a * b bin by bin in the Perm layout of len doubles: element 0 real; for an even
// len element 1 real too; then (re, im) pairs. dst may be a or b (or both); no other
// overlap. Returns -8 for a null pointer, -6 for len <= 0 (nothing written). Each complex
// product is (a.re b.re - a.im b.im, a.im b.re + a.re b.im), every product rounded on its
// own, the same bits in every variant. // [audio thread]
VecStatus vecMultiplyPerm64(const double* a, const double* b, double* dst, std::int32_t len);

// dst(k) += a(k) * b(k) for n interleaved complex values; dst may be a or b. Returns -8
// for a null pointer, -6 for n <= 0. The Baseline, Ssse3 and Sse41 variants round as
// (dst.re + a.re b.re) - a.im b.im and (dst.im + a.im b.re) + a.re b.im; the Avx variant
// adds the rounded product to dst, which may differ in the last bit. // [audio thread]
VecStatus vecAddProductComplex64(const double* a, const double* b, double* dst, std::int32_t n);

// ---- Memory services -----------------------------------------------------------------

// 64-byte aligned block of at least `bytes` bytes; null for bytes <= 0, for a size that
// cannot be represented, or when the allocator fails. (Called vecAlloc in older notes.)
// They allocate: never on the render thread. // [main thread]
void* vecMalloc(std::int64_t bytes);
void vecFree(void* block); // null is ignored // [main thread]
// The work-buffer allocation of the transforms: the same contract as vecMalloc.
void* vecAllocAligned(std::int64_t bytes); // [main thread]
void vecFreeAligned(void* block);          // [main thread]

// The variant's scaling, clearing and copying (dispatched like the entry points).
VecStatus vecScale64(double* data, std::int32_t n, double factor);      // [audio thread]
VecStatus vecZero64(double* data, std::int32_t n);                      // [audio thread]
VecStatus vecZeroBytesChecked(void* data, std::int32_t bytes);          // [audio thread]
VecStatus vecCopyBytes(const void* src, void* dst, std::int32_t bytes); // [audio thread]

// ---- Tests and diagnostics ------------------------------------------------------------

// The allocator pair behind vecMalloc/vecFree (the C library's by default). Null restores
// the default. Only while no block of the old pair is outstanding. // [main thread]
using VecAllocFunction = void* (*)(std::size_t);
using VecReleaseFunction = void (*)(void*);
void vecSetMemoryFunctions(VecAllocFunction alloc, VecReleaseFunction release);

// Non-temporal stores in the large clears and copies: chosen by cache size (Auto), never,
// or always (then also for short lengths, so tests can reach the streaming code).
enum class VecStreaming : std::int32_t { Auto = 0, Never = 1, Always = 2 };
void vecSetStreaming(VecStreaming mode); // [main thread]
VecStreaming vecGetStreaming();          // [audio thread]

} // namespace kel
