// The read-only record of one real FFT length and scaling, built by fftInitReal64 in the
// caller's memory and then shared by any number of transforms on any thread.
//
// [any thread] read-only once built.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kel {

// Fixed part of the record (136 bytes); the tables it points to follow it in the same
// caller-provided block. A valid record has id 9.
struct FftSpecReal64 {
    std::int32_t id;           // 9 for a valid real-double FFT record, 0 otherwise
    std::int32_t order;        // 0..28
    std::int32_t scaleForward; // 1 when the forward transform multiplies by scaleFactor
    std::int32_t scaleInverse; // 1 when the inverse transform multiplies by scaleFactor
    double scaleFactor;        // 1/N, 1/sqrt(N) or 0 (no scaling)
    std::int32_t hint;         // the caller's hint, stored and never read
    std::int32_t workBytes;    // work-buffer bytes a transform needs (without alignment slack)
    // The VectorVariant that built the record. The tables' forms and the engine boundaries
    // differ between variants, so a transform refuses a record of another variant.
    std::int32_t variant;
    std::int32_t* indexTable; // bit-reversal index table of the half-length complex FFT
    double* twiddleTable;     // medium twiddles, or those of the large plan's innermost transform
    void* reserved0[2];
    double* splitForward; // twiddles of the forward split
    double* splitInverse; // twiddles of the inverse merge (called invSplitTable elsewhere)
    void* reserved1[3];
    double* levelTwiddles[3]; // per recursion level of the large plan, 0 = outermost
};

static_assert(sizeof(FftSpecReal64) == 136, "the fixed part of the record is 136 bytes");
static_assert(offsetof(FftSpecReal64, scaleFactor) == 16);
static_assert(offsetof(FftSpecReal64, indexTable) == 40);
static_assert(offsetof(FftSpecReal64, splitForward) == 72);
static_assert(offsetof(FftSpecReal64, levelTwiddles) == 112);

inline constexpr std::int32_t fftSpecIdReal64 = 9;

} // namespace kel
