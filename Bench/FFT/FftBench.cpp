// Costs of the FFT library's set-up, transforms and memory services, per variant.
// Variant argument: 0 Baseline, 1 Ssse3, 2 Sse41, 3 Avx (skipped where the processor
// lacks the instructions).
#include "FFT/VecLibrary.h"
#include "FFT/VecVariantTable.h"
#include "FftBenchSupport.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace fftbench {

namespace {

using namespace kel;

// Wraps the shared selection and labels the run with the chosen table's name. Index 3 can yield
// either form of the Avx variant, and the label comes from whichever table was returned. On null
// the state is already marked skipped, so callers must return before using the table or looping.
const VecVariantTable* variantOrSkip(benchmark::State& state, std::int64_t index) {
    const VecVariantTable* table = bench::variantOrSkip(state, index);
    if (table) state.SetLabel(table->name);
    return table;
}

// Owns the buffers given to initReal64, so they must outlive every transform that uses record.
// Building it before the timed loop keeps set-up out of the transform figures.
struct Record {
    std::vector<std::uint8_t> spec, init, work;
    FftSpecReal64* record = nullptr;
    Record(const VecVariantTable& t, int order) {
        std::int32_t s, i, w;
        t.getSizeReal64(order, fftNoScale, 1, &s, &i, &w);
        spec.resize(s), init.resize(i), work.resize(w);
        // Some orders may need no init buffer; null is then passed explicitly instead of an empty
        // vector's data().
        t.initReal64(&record, order, fftNoScale, 1, spec.data(), i ? init.data() : nullptr);
    }
};

// Sizing and allocation happen once, before the loop, so only initReal64 is timed, rebuilding into
// the same buffers each iteration.
void BM_InitReal64(benchmark::State& state) {
    const VecVariantTable* t = variantOrSkip(state, state.range(0));
    if (!t) return;
    const int order = static_cast<int>(state.range(1));
    std::int32_t s, i, w;
    t->getSizeReal64(order, fftNoScale, 1, &s, &i, &w);
    std::vector<std::uint8_t> spec(s), init(i);
    for (auto _ : state) {
        FftSpecReal64* record = nullptr;
        benchmark::DoNotOptimize(
            t->initReal64(&record, order, fftNoScale, 1, spec.data(), i ? init.data() : nullptr));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_InitReal64)->ArgsProduct({{0, 3}, {6, 10, 11, 16, 20}})->Unit(benchmark::kMicrosecond);

void BM_ForwardRealToPerm64(benchmark::State& state) {
    const VecVariantTable* t = variantOrSkip(state, state.range(0));
    if (!t) return;
    const int order = static_cast<int>(state.range(1));
    Record r(*t, order);
    // An order is a power of two: order 10 gives 1024 doubles, or 8 KiB. The buffer is both source
    // and destination below, so no copy is timed.
    std::vector<double> x(std::size_t(1) << order, 0.25);
    for (auto _ : state) {
        benchmark::DoNotOptimize(t->forwardRealToPerm64(x.data(), x.data(), r.record, r.work.data()));
        benchmark::ClobberMemory();
    }
    // Items are real samples, so rates can be compared across orders.
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(x.size()));
}
BENCHMARK(BM_ForwardRealToPerm64)
    ->ArgsProduct({{0, 1, 2, 3}, {6, 8, 10, 12, 14, 16}})
    ->Unit(benchmark::kMicrosecond);

void BM_InversePermToReal64(benchmark::State& state) {
    const VecVariantTable* t = variantOrSkip(state, state.range(0));
    if (!t) return;
    const int order = static_cast<int>(state.range(1));
    Record r(*t, order);
    std::vector<double> x(std::size_t(1) << order, 0.25);
    for (auto _ : state) {
        benchmark::DoNotOptimize(t->inversePermToReal64(x.data(), x.data(), r.record, r.work.data()));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(x.size()));
}
BENCHMARK(BM_InversePermToReal64)->ArgsProduct({{0, 3}, {6, 10, 16}})->Unit(benchmark::kMicrosecond);

void BM_Scale64(benchmark::State& state) {
    const VecVariantTable* t = variantOrSkip(state, state.range(0));
    if (!t) return;
    // The extra element leaves room for a start offset of 1: with 1024 values the call then covers
    // elements 1 to 1024 of 1025.
    std::vector<double> x(static_cast<std::size_t>(state.range(1)) + 1, 1.0);
    for (auto _ : state) {
        t->scale64(x.data() + state.range(2), static_cast<std::int32_t>(state.range(1)), 0.999);
        benchmark::ClobberMemory();
    }
    // Each double is 8 bytes, so 1024 values count as 8192 bytes per iteration.
    state.SetBytesProcessed(state.iterations() * state.range(1) * 8);
}
BENCHMARK(BM_Scale64)->ArgsProduct({{0, 3}, {1024, 65536, 1 << 20}, {0, 1}});

void BM_ZeroBytes(benchmark::State& state) {
    const VecVariantTable* t = variantOrSkip(state, state.range(0));
    if (!t) return;
    std::vector<std::uint8_t> x(static_cast<std::size_t>(state.range(1)) + 64);
    for (auto _ : state) {
        // Starting 3 bytes in makes the address odd, so the start is unaligned; the 64 spare bytes
        // keep the end inside the buffer.
        t->zeroBytes(x.data() + 3, state.range(1));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * state.range(1));
}
BENCHMARK(BM_ZeroBytes)->ArgsProduct({{0, 3}, {256, 8192, 1 << 20, 16 << 20}});

void BM_CopyBytes(benchmark::State& state) {
    const VecVariantTable* t = variantOrSkip(state, state.range(0));
    if (!t) return;
    const std::size_t n = static_cast<std::size_t>(state.range(1));
    std::vector<std::uint8_t> a(n + 64, 1), b(n + 64);
    for (auto _ : state) {
        // With b fixed at 16, offsets 0, 4 and 3 put the two pointers 0, 4 and 3 bytes apart
        // modulo 16. Both ranges fit in the 64 spare bytes.
        t->copyBytes(a.data() + state.range(2), b.data() + 16, static_cast<std::int64_t>(n));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * state.range(1));
}
BENCHMARK(BM_CopyBytes)->ArgsProduct({{0, 1}, {256, 8192, 1 << 20, 16 << 20}, {0, 4, 3}});

// Calls the library function directly instead of a variant's table, so there is no variant
// argument or skip.
void BM_GetSizeReal64(benchmark::State& state) {
    std::int32_t s, i, w;
    int order = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(fftGetSizeReal64(order, fftNoScale, 1, &s, &i, &w));
        // Cycles through orders 0 to 28, so the time is an average over them: after 28, 29 % 29
        // returns to 0.
        order = (order + 1) % 29;
    }
}
BENCHMARK(BM_GetSizeReal64);

} // namespace

} // namespace fftbench
