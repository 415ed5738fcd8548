// Everything the library needs to know about the processor, asked once: the detected
// feature mask, the automatic dispatch level with its start-up status, and the cache sizes
// that the large clears and copies use to decide on non-temporal stores. Built from a
// CCpuInfoSource on the main thread at start-up; immutable afterwards, so any thread may
// read it.
#pragma once

#include "FFT/CCpuInfoSource.h"
#include "FFT/VecTypes.h"

#include <cstdint>

namespace kel {

class CProcessorInfo {
public:
    // Runs every CPUID query the library will ever need, once. // [main thread]
    static CProcessorInfo detect(const CCpuInfoSource& source);

    // Dispatch level 0-4 that a set of detected features allows, and the enabled mask the
    // level grants (the detected mask reduced to what the level's variant may use).
    // [any thread]
    static std::int32_t levelForFeatures(std::uint64_t features);
    static std::uint64_t enabledMaskForLevel(std::int32_t level, std::uint64_t features);
    // Features a level needs (the level is refused on a processor without them). [any thread]
    static std::uint64_t requiredFeaturesForLevel(std::int32_t level);

    bool queryAvailable = false;               // false: detection failed (level 0, status 36)
    std::uint64_t features = 0;                // detected features; never replaced by a forced level
    bool vendorIntel = false;                  // vendor string "GenuineIntel"
    std::uint32_t maxLeaf = 0;                 // highest basic CPUID leaf
    CpuidRegs leaf1;                           // CPUID leaf 1 as read at detection
    std::int32_t level = 0;                    // automatic dispatch level
    VecStatus initStatus = vecWarnUnsupported; // status of the automatic selection
    // AVX-512 F, DQ and VL with the opmask and 512-bit register state saved by the operating
    // system: the Avx level then runs its wide form. Not a feature bit: the mask and the
    // levels stay as they are.
    bool avx512 = false;

    // Largest data or unified cache (deterministic cache leaf, else descriptors).
    std::int32_t largestCacheSize = 0;
    VecStatus largestCacheStatus = vecWarnUnsupported;

    // Largest cache by the descriptor bytes of leaf 2, matched against the descriptors of
    // caches of 512 KB and more; 0 when none is found. The SSE clears and copies stream
    // by it.
    std::int64_t descriptorCacheSize = 0;
    // Cores sharing the package (deterministic cache leaf), 1 when unknown.
    std::int32_t coresPerPackage = 1;
};

} // namespace kel
