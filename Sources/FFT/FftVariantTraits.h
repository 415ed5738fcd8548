// What distinguishes the four processor variants of the real FFT: the order boundaries of
// the engines, the forms of the tables, the plan of the large orders and the memory
// routines. One code body per vector width reads these constants, so the size query, the
// set-up and the transforms of a variant can never disagree about them.
//
// The shared bodies live in namespace KEL_FFT_BODY: body128 for the default flags, and a
// name of its own in each translation unit built for another instruction set (defined
// there before any include). So no inline function compiled with AVX can be merged with
// its SSE2 twin by the linker and run on a processor without AVX.
//
// [any thread] compile-time constants and the small helpers that read them.
#pragma once

#include "FFT/VecCopyAvx.h"
#include "FFT/VecMemory.h"
#include "FFT/VecTypes.h"

#include <cstdint>

#ifndef KEL_FFT_BODY
#define KEL_FFT_BODY body128
#endif

namespace kel::fftimpl {
namespace KEL_FFT_BODY {

// Plan of the large orders, indexed by complex order m - 9 (m = 9 .. 32): the outer factor
// order a(m) (rows combined by column passes after the sub-transforms) and the block
// order b(m) (one column group of 2^b values in the work buffer). 0 / 0: no plan.
using PlanRow = std::int8_t[24];

// Pass plan of the medium complex FFT (and of the innermost transforms of the large plan):
// the first pass's radix, and the radix of a later pass of span d (a = M/d still to do).
struct PassRulesBaseline {
    static constexpr int firstRadix(std::int64_t M) { return M == 64 ? 4 : 8; }
    static constexpr int laterRadix(std::int64_t M, std::int64_t d) {
        const std::int64_t a = M / d;
        return (a == 4 || a == 16) ? 4 : 8;
    }
};

struct PassRulesSsse3 {
    static constexpr int firstRadix(std::int64_t M) { return (M == 128 || M == 256 || M == 1024) ? 4 : 8; }
    static constexpr int laterRadix(std::int64_t M, std::int64_t d) {
        const std::int64_t a = M / d;
        return (a == 32 || a == 128) ? 4 : 8;
    }
};

struct PassRulesAvx {
    static constexpr int firstRadix(std::int64_t M) { return M <= 1024 ? 8 : 4; }
    static constexpr int laterRadix(std::int64_t M, std::int64_t d) {
        const std::int64_t a = M / d;
        if (a == 4 || a == 16) return 4;
        if (M <= 1024) return 8;
        int log2M = 0;
        while ((std::int64_t(1) << log2M) < M) ++log2M;
        if (log2M & 1) {
            if (M == 2048 && d >= 32) return 4;
            if (M >= 32768 && d == 256) return 4;
            return 8;
        }
        return 4;
    }
};

struct TraitsBaseline : PassRulesBaseline {
    static constexpr VectorVariant variant = VectorVariant::Baseline;
    static constexpr int directRealMax = 5;    // orders 0-5: direct real kernels
    static constexpr int directComplexMax = 6; // order 6: direct complex kernel of N/2 points
    static constexpr int mediumMax = 15;       // orders 7-15: medium FFT; above: large driver
    static constexpr int splitTwoLevelFrom = 18;
    static constexpr int leafLimit = 14;     // largest innermost order of the large plan
    static constexpr int shortFormFrom = 19; // complex order from which the index table is short
    static constexpr int blockExponent = 6;  // s of the short-form index table
    static constexpr std::int32_t workFloor = 131072;
    static constexpr int blockWidth = 2; // g: points per vector in the twiddle tables
    // The complex multiply-accumulate adds the first products to the accumulator before
    // the second ones (false), or forms the whole product first (true).
    static constexpr bool accumulateAfterProduct = false;
    static constexpr PlanRow planOuter = {0, 0, 0, 0, 0, 0, 4, 4, 4, 4, 6, 6,
                                          8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 0, 0};
    static constexpr PlanRow planBlock = {0,  0,  0,  0,  0,  0,  8,  10, 10, 10, 13, 13,
                                          14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 0,  0};
    static constexpr auto scale64 = &vecScale64Sse;
    static constexpr auto zero64 = &vecZero64Sse;
    static constexpr auto zeroBytes = &vecZeroBytesSse;
    static constexpr auto zeroBytesChecked = &vecZeroBytesCheckedSse;
    static constexpr auto copyBytes = &vecCopyBytesBaseline;
    static constexpr auto copyBytesChecked = &vecCopyBytesCheckedBaseline;
};

struct TraitsSsse3 : PassRulesSsse3 {
    static constexpr VectorVariant variant = VectorVariant::Ssse3;
    static constexpr int directRealMax = 5;
    static constexpr int directComplexMax = 6;
    static constexpr int mediumMax = 17;
    static constexpr int splitTwoLevelFrom = 17;
    static constexpr int leafLimit = 16;
    static constexpr int shortFormFrom = 18;
    static constexpr int blockExponent = 5;
    static constexpr std::int32_t workFloor = 32768;
    static constexpr int blockWidth = 2;
    static constexpr bool accumulateAfterProduct = false;
    static constexpr PlanRow planOuter = {0, 0, 0, 0, 0, 0, 0, 0, 6, 6, 6, 7,
                                          8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 0, 0};
    static constexpr PlanRow planBlock = {0,  0,  0,  0,  0,  0,  0,  0,  10, 10, 10, 11,
                                          13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 0,  0};
    static constexpr auto scale64 = &vecScale64Sse;
    static constexpr auto zero64 = &vecZero64Sse;
    static constexpr auto zeroBytes = &vecZeroBytesSse;
    static constexpr auto zeroBytesChecked = &vecZeroBytesCheckedSse;
    static constexpr auto copyBytes = &vecCopyBytesSsse3;
    static constexpr auto copyBytesChecked = &vecCopyBytesCheckedSsse3;
};

// The same code as Ssse3; only the split-table boundary and the plan at m = 19, 20 differ.
struct TraitsSse41 : TraitsSsse3 {
    static constexpr VectorVariant variant = VectorVariant::Sse41;
    static constexpr int splitTwoLevelFrom = 19;
    static constexpr PlanRow planOuter = {0, 0, 0, 0, 0, 0, 0, 0, 6, 6, 8, 8,
                                          8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 0, 0};
    static constexpr PlanRow planBlock = {0,  0,  0,  0,  0,  0,  0,  0,  10, 10, 13, 13,
                                          13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 0,  0};
};

struct TraitsAvx : PassRulesAvx {
    static constexpr VectorVariant variant = VectorVariant::Avx;
    static constexpr int directRealMax = 4;
    static constexpr int directComplexMax = 7; // orders 5-7: complex kernels of 16, 32, 64 points
    static constexpr int mediumMax = 18;
    static constexpr int splitTwoLevelFrom = 17;
    static constexpr int leafLimit = 17;
    static constexpr int shortFormFrom = 18;
    static constexpr int blockExponent = 5;
    static constexpr std::int32_t workFloor = 32768;
    static constexpr int blockWidth = 4;
    static constexpr bool accumulateAfterProduct = true;
    static constexpr bool avx512Form = false; // the medium FFT, split and merge on 256-bit vectors
    static constexpr PlanRow planOuter = {0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 4, 4,
                                          4, 8, 8, 8, 8, 8, 8, 8, 8, 8, 0, 0};
    static constexpr PlanRow planBlock = {0, 0,  0,  0,  0,  0,  0,  0,  0,  9,  9, 9,
                                          9, 13, 13, 13, 13, 13, 13, 13, 13, 13, 0, 0};
    static constexpr auto scale64 = &vecScale64Avx;
    static constexpr auto zero64 = &vecZero64Avx;
    static constexpr auto zeroBytes = &vecZeroBytesAvx;
    static constexpr auto zeroBytesChecked = &vecZeroBytesCheckedAvx;
    static constexpr auto copyBytes = &vecCopyBytesAvx;
    static constexpr auto copyBytesChecked = &vecCopyBytesCheckedAvx;
};

// The Avx variant with its medium FFT, split and merge on 512-bit vectors: the same
// records, tables and results, another instruction set. Not a variant of its own: the
// dispatch runs it for the Avx level where the processor has AVX-512 F, DQ and VL.
struct TraitsAvx512 : TraitsAvx {
    static constexpr bool avx512Form = true;
};

template <class T>
constexpr int planOuterOf(int m) {
    return T::planOuter[m - 9];
}
template <class T>
constexpr int planBlockOf(int m) {
    return T::planBlock[m - 9];
}

} // namespace KEL_FFT_BODY
} // namespace kel::fftimpl
