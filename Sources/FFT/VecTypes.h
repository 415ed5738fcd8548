// Basic types of the vector FFT kernel library: status codes, scaling flags, processor
// variants and feature bits. Plain constants only, so every translation unit (including
// the 256-bit ones) can include it without pulling shared inline code.
//
// [any thread] plain constants.
#pragma once

#include <cstdint>

namespace kel {

// Status of every routine of the library: 0 success, negative error (nothing done),
// positive warning (work done or a fallback taken). Nothing is ever thrown.
using VecStatus = std::int32_t;

inline constexpr VecStatus vecOk = 0;
inline constexpr VecStatus vecBadLength = -6;   // a length or count is zero or negative
inline constexpr VecStatus vecNullPointer = -8; // a required pointer is null
inline constexpr VecStatus vecNoMemory = -9;    // the transform's work buffer could not be allocated
inline constexpr VecStatus vecBadOrder = -15;   // order negative or above 28
inline constexpr VecStatus vecBadFlag = -16;    // scaling flag not 1, 2, 4 or 8
inline constexpr VecStatus vecBadSpec = -17;    // not a real-double FFT record of the running variant

inline constexpr VecStatus vecWarnNotIntel = 20;    // vendor is not "GenuineIntel" (level chosen anyway)
inline constexpr VecStatus vecWarnUnknownCode = 21; // unrecognised processor code, nothing changed
inline constexpr VecStatus vecWarnUnsupported = 36; // processor (or requested level) not supported
inline constexpr VecStatus vecWarnNoCacheSize = 37; // supported, but no cache size was found

// Scaling flags of fftGetSizeReal64 / fftInitReal64.
inline constexpr std::int32_t fftScaleForwardByN = 1;
inline constexpr std::int32_t fftScaleInverseByN = 2;
inline constexpr std::int32_t fftScaleBySqrtN = 4;
inline constexpr std::int32_t fftNoScale = 8;

inline constexpr std::int32_t fftMaxOrder = 28;

// Processor variants. The values are the dispatch indexes that select them; index 0 (no
// SSE3, or detection failed) selects Baseline as well.
enum class VectorVariant : std::int32_t { Baseline = 1, Ssse3 = 2, Sse41 = 3, Avx = 4 };

// Feature bits of the detected and enabled feature masks.
inline constexpr std::uint64_t vecFeatureMmx = 0x1;
inline constexpr std::uint64_t vecFeatureSse = 0x2;
inline constexpr std::uint64_t vecFeatureSse2 = 0x4;
inline constexpr std::uint64_t vecFeatureSse3 = 0x8;
inline constexpr std::uint64_t vecFeatureSsse3 = 0x10;
inline constexpr std::uint64_t vecFeatureMovbe = 0x20;
inline constexpr std::uint64_t vecFeatureSse41 = 0x40;
inline constexpr std::uint64_t vecFeatureSse42 = 0x80;
inline constexpr std::uint64_t vecFeatureAvx = 0x100;
inline constexpr std::uint64_t vecFeatureAvxOsEnabled = 0x200;
inline constexpr std::uint64_t vecFeatureAes = 0x400;
inline constexpr std::uint64_t vecFeaturePclmulqdq = 0x800;
inline constexpr std::uint64_t vecFeatureFamilyBExt = 0x1000;
inline constexpr std::uint64_t vecFeatureRdrand = 0x2000;
inline constexpr std::uint64_t vecFeatureF16c = 0x4000;
inline constexpr std::uint64_t vecFeatureAvx2Group = 0x8000;

} // namespace kel
