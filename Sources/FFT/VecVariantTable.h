// The routines of one processor variant. The dispatcher holds one table per variant and
// indexes them by the dispatch index; tests walk all four tables to compare variants.
// The tables are constant-initialised data: nothing of a variant's code runs unless the
// variant is selected (or a test calls it on a processor that has its instructions).
// The size query, transforms and memory routines may run on the render thread; the
// record build runs on the main thread.
#pragma once

#include "FFT/FftKernelTable.h"
#include "FFT/FftSpecReal64.h"
#include "FFT/VecTypes.h"

#include <cstdint>

namespace kel {

struct VecVariantTable {
    VectorVariant variant;
    const char* name;

    VecStatus (*getSizeReal64)(std::int32_t order, std::int32_t flag, std::int32_t hint,
                               std::int32_t* specBytes, std::int32_t* initBytes, std::int32_t* workBytes);
    VecStatus (*initReal64)(FftSpecReal64** spec, std::int32_t order, std::int32_t flag, std::int32_t hint,
                            std::uint8_t* specMemory, std::uint8_t* initBuffer);
    VecStatus (*forwardRealToPerm64)(const double* src, double* dst, const FftSpecReal64* spec,
                                     std::uint8_t* work);
    VecStatus (*inversePermToReal64)(const double* src, double* dst, const FftSpecReal64* spec,
                                     std::uint8_t* work);
    VecStatus (*multiplyPerm64)(const double* a, const double* b, double* dst, std::int32_t len);
    VecStatus (*addProductComplex64)(const double* a, const double* b, double* dst, std::int32_t n);

    // Checking forms: -8 for a null pointer, -6 for a count <= 0.
    VecStatus (*scale64)(double* data, std::int32_t n, double factor);
    VecStatus (*zero64)(double* data, std::int32_t n);
    VecStatus (*zeroBytesChecked)(void* data, std::int32_t bytes);
    VecStatus (*copyBytesChecked)(const void* src, void* dst, std::int32_t bytes);
    // Kernels: no checks, bytes >= 1; byte counts in 64 bits for the largest orders.
    void* (*zeroBytes)(void* data, std::int64_t bytes);
    void* (*copyBytes)(const void* src, void* dst, std::int64_t bytes);

    // The direct kernels the transforms call for their smallest orders, per direction.
    const FftKernelTable* forwardKernels;
    const FftKernelTable* inverseKernels;
};

extern const VecVariantTable vecVariantBaseline;
extern const VecVariantTable vecVariantSsse3;
extern const VecVariantTable vecVariantSse41;
extern const VecVariantTable vecVariantAvx;
// The Avx variant's wide form (512-bit vectors in its medium FFT, split and merge): the Avx
// variant's records and bits. The dispatch runs it for the Avx level where the processor has
// AVX-512 F, DQ and VL with the 512-bit state saved by the operating system.
extern const VecVariantTable vecVariantAvx512;

// Table of a variant (Baseline for anything unknown). [any thread]
const VecVariantTable& vecVariantTable(VectorVariant variant);

// The table the entry points run now: the dispatch level's variant, in its wide form where
// the level is Avx and the processor has AVX-512. [any thread]
const VecVariantTable& vecCurrentTable();

} // namespace kel
