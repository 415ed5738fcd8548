// Variant selection shared by the FFT benchmarks: a variant the processor cannot run is reported
// as skipped rather than executed.
#pragma once

#include "FFT/VecLibrary.h"
#include "FFT/VecVariantTable.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace kel::bench {

// index: 0 Baseline, 1 Ssse3, 2 Sse41, 3 Avx as the dispatch runs it here (its 512-bit form
// on a processor with AVX-512), 4 the Avx variant's 256-bit form.
inline const VecVariantTable* variantOrSkip(benchmark::State& state, std::int64_t index) {
    static const VecVariantTable* const tables[] = {&vecVariantBaseline, &vecVariantSsse3, &vecVariantSse41,
                                                    &vecVariantAvx, &vecVariantAvx};
    initVectorLibrary();
    std::uint64_t f = 0;
    queryProcessorFeatures(&f, nullptr);
    const std::uint64_t avx = vecFeatureAvx | vecFeatureAvxOsEnabled;
    const std::uint64_t need[] = {0, vecFeatureSsse3, vecFeatureSse41, avx, avx};
    if ((f & need[index]) != need[index]) {
        state.SkipWithError("processor lacks the variant's instructions");
        return nullptr;
    }
    if (index == 3 && vecDispatchIndex() == 4) return &vecCurrentTable();
    return tables[index];
}

} // namespace kel::bench
