// The real FFT of orders 6 to 24 in each variant against FFTW (FFTW_MEASURE plans,
// r2c forward and c2r inverse), and the throughput of the complex multiply-accumulate.
// Each benchmark times both libraries on the same sizes in the same run, in alternating
// rounds of several transforms, and reports the median round's time per transform of each
// (counters ns and fftw_ns) and their ratio (ours / FFTW; below 1 is faster than FFTW).
// Both transform out of place from an input that stays the same; the FFTW inverse may
// scratch its input (its fastest mode), ours leaves its source unchanged.
//
// Arguments: variant (0 Baseline, 1 Ssse3, 2 Sse41, 3 Avx as the dispatch runs it, 4 the Avx
// variant's 256-bit form), order, direction (0 forward, 1 inverse). Variants the processor
// cannot run are skipped.
#include "FFT/VecLibrary.h"
#include "FFT/VecVariantTable.h"
#include "FftBenchSupport.h"

#include <benchmark/benchmark.h>

#if HALMIRA_HAVE_FFTW
#include <fftw3.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace fftvsfftwbench {

namespace {

using namespace kel;
using kel::bench::variantOrSkip;

std::vector<double> signal(std::size_t n) {
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<double> x(n);
    for (double& v : x) v = dist(rng);
    return x;
}

struct OurTransform {
    std::vector<std::uint8_t> spec, init, work;
    FftSpecReal64* record = nullptr;
    OurTransform(const VecVariantTable& t, int order) {
        std::int32_t s, i, w;
        t.getSizeReal64(order, fftNoScale, 1, &s, &i, &w);
        spec.resize(s), init.resize(i), work.resize(w);
        t.initReal64(&record, order, fftNoScale, 1, spec.data(), i ? init.data() : nullptr);
    }
};

#if HALMIRA_HAVE_FFTW

// One FFTW plan of each direction for an order, planned once per process.
struct FftwPlans {
    double* real = nullptr;
    fftw_complex* spectrum = nullptr;
    fftw_plan forward = nullptr, inverse = nullptr;
    explicit FftwPlans(int order) {
        const int n = 1 << order;
        real = fftw_alloc_real(n);
        spectrum = fftw_alloc_complex(n / 2 + 1);
        forward = fftw_plan_dft_r2c_1d(n, real, spectrum, FFTW_MEASURE);
        inverse = fftw_plan_dft_c2r_1d(n, spectrum, real, FFTW_MEASURE);
    }
    static FftwPlans& of(int order) {
        static std::vector<std::unique_ptr<FftwPlans>> plans(25);
        if (!plans[order]) plans[order] = std::make_unique<FftwPlans>(order);
        return *plans[order];
    }
};

template <class F>
double nanosecondsPer(int reps, F&& f) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int r = 0; r < reps; ++r) f();
    const auto t1 = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::nano>(t1 - t0).count() / reps;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : 0.5 * (v[m - 1] + v[m]);
}

void BM_RealFftVersusFftw(benchmark::State& state) {
    const VecVariantTable* t = variantOrSkip(state, state.range(0));
    if (!t) return;
    const int order = static_cast<int>(state.range(1));
    const bool inverse = state.range(2) != 0;
    const std::size_t n = std::size_t(1) << order;
    OurTransform ours(*t, order);
    FftwPlans& fftw = FftwPlans::of(order);
    // Our buffers are aligned as FFTW's own and as the product's block buffers are: a vector's
    // heap block lands 32-byte aligned in one process and 16 bytes off in the next, and the two
    // placements take different store paths, so the ratio would move from run to run.
    double* const x = fftw_alloc_real(n);
    double* const out = fftw_alloc_real(n);
    const std::vector<double> values = signal(n);
    std::copy(values.begin(), values.end(), x);
    for (std::size_t i = 0; i < n; ++i) fftw.real[i] = x[i];
    fftw_execute(fftw.forward); // a spectrum for the inverse
    auto runOurs = [&] {
        if (inverse)
            t->inversePermToReal64(x, out, ours.record, ours.work.data());
        else
            t->forwardRealToPerm64(x, out, ours.record, ours.work.data());
        benchmark::ClobberMemory();
    };
    auto runFftw = [&] {
        fftw_execute(inverse ? fftw.inverse : fftw.forward);
        benchmark::ClobberMemory();
    };
    const int reps = std::max(1, static_cast<int>((std::size_t(1) << 18) / n));
    std::vector<double> oursRounds, fftwRounds;
    oursRounds.reserve(4096), fftwRounds.reserve(4096);
    for (auto _ : state) {
        // Alternate the two in short rounds so both see the same machine state.
        const double a = nanosecondsPer(reps, runOurs);
        const double b = nanosecondsPer(reps, runFftw);
        oursRounds.push_back(a), fftwRounds.push_back(b);
        state.SetIterationTime(a * reps * 1e-9); // the manual time is that of our transforms
    }
    // The median round of each: a round that another process preempted (the machine is
    // shared) inflates a mean but not the median.
    const double oursNs = median(oursRounds), fftwNs = median(fftwRounds);
    state.counters["ns"] = oursNs;
    state.counters["fftw_ns"] = fftwNs;
    state.counters["ratio"] = oursNs / fftwNs;
    state.SetLabel(std::string(t->name) + (inverse ? " inverse" : " forward"));
    fftw_free(x);
    fftw_free(out);
}
BENCHMARK(BM_RealFftVersusFftw)
    ->ArgsProduct({{0, 1, 2, 3}, {6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, {0, 1}})
    ->UseManualTime()
    ->MinTime(0.05);
// The Avx variant's 256-bit form, where the dispatch runs the 512-bit one.
BENCHMARK(BM_RealFftVersusFftw)
    ->ArgsProduct({{4}, {8, 9, 10, 11, 12, 13, 14, 15, 16}, {0, 1}})
    ->UseManualTime()
    ->MinTime(0.05);
// The large orders (the large driver: Baseline from order 16, Ssse3 and Sse41 from 18, Avx
// from 19).
BENCHMARK(BM_RealFftVersusFftw)
    ->ArgsProduct({{0, 1, 2, 3}, {17, 18, 19, 20, 21, 22, 23, 24}, {0, 1}})
    ->UseManualTime()
    ->MinTime(0.2);

// The framework's callers transform in place in buffers of its block pool, which are only
// 16-byte aligned: the Avx variant's transforms as they run there (destination offset 16 or
// 48 past a 64-byte boundary, the inverse then merging into the destination itself) and at a
// 64-byte boundary, against the same FFTW plans. Each transform of both libraries starts
// with the copy of the input into its buffer (as a caller fills it), so the ratio includes
// that copy on both sides.
// Arguments: order, direction (0 forward, 1 inverse), byte offset of the buffer.
void BM_InPlaceAtCallerAlignmentVersusFftw(benchmark::State& state) {
    const VecVariantTable* t = variantOrSkip(state, 3);
    if (!t) return;
    const int order = static_cast<int>(state.range(0));
    const bool inverse = state.range(1) != 0;
    const std::size_t n = std::size_t(1) << order, offset = static_cast<std::size_t>(state.range(2));
    OurTransform ours(*t, order);
    FftwPlans& fftw = FftwPlans::of(order);
    const std::vector<double> x = signal(n);
    std::vector<double> storage(n + 16);
    double* buffer = reinterpret_cast<double*>(
        ((reinterpret_cast<std::uintptr_t>(storage.data()) + 63) & ~std::uintptr_t(63)) + offset);
    for (std::size_t i = 0; i < n; ++i) fftw.real[i] = x[i];
    fftw_execute(fftw.forward);
    std::vector<fftw_complex> spectrum(n / 2 + 1);
    std::memcpy(spectrum.data(), fftw.spectrum, sizeof(fftw_complex) * (n / 2 + 1));
    auto runOurs = [&] {
        std::memcpy(buffer, x.data(), 8 * n);
        if (inverse)
            t->inversePermToReal64(buffer, buffer, ours.record, ours.work.data());
        else
            t->forwardRealToPerm64(buffer, buffer, ours.record, ours.work.data());
        benchmark::ClobberMemory();
    };
    auto runFftw = [&] {
        if (inverse)
            std::memcpy(fftw.spectrum, spectrum.data(), sizeof(fftw_complex) * (n / 2 + 1));
        else
            std::memcpy(fftw.real, x.data(), 8 * n);
        fftw_execute(inverse ? fftw.inverse : fftw.forward);
        benchmark::ClobberMemory();
    };
    const int reps = std::max(1, static_cast<int>((std::size_t(1) << 18) / n));
    std::vector<double> oursRounds, fftwRounds;
    for (auto _ : state) {
        const double a = nanosecondsPer(reps, runOurs);
        const double b = nanosecondsPer(reps, runFftw);
        oursRounds.push_back(a), fftwRounds.push_back(b);
        state.SetIterationTime(a * reps * 1e-9);
    }
    const double oursNs = median(oursRounds), fftwNs = median(fftwRounds);
    state.counters["ns"] = oursNs;
    state.counters["fftw_ns"] = fftwNs;
    state.counters["ratio"] = oursNs / fftwNs;
    state.SetLabel(std::string(t->name) + (inverse ? " inverse" : " forward"));
}
BENCHMARK(BM_InPlaceAtCallerAlignmentVersusFftw)
    ->ArgsProduct({{8, 10, 12, 13, 14, 15, 16}, {0, 1}, {0, 16, 48}})
    ->UseManualTime()
    ->MinTime(0.05);

#endif // HALMIRA_HAVE_FFTW

// The convolver's multiply-accumulate over the complex bins of an order's spectrum
// (N/2 - 1 values), per variant: values per second and bytes (a, b, dst read, dst written).
void BM_AddProductComplex64(benchmark::State& state) {
    const VecVariantTable* t = variantOrSkip(state, state.range(0));
    if (!t) return;
    const std::int32_t n = static_cast<std::int32_t>((std::int64_t(1) << state.range(1)) / 2 - 1);
    const std::vector<double> a = signal(2 * n + 2), b = signal(2 * n + 2);
    std::vector<double> d(2 * n + 2, 0.0);
    for (auto _ : state) {
        t->addProductComplex64(a.data() + 2, b.data() + 2, d.data() + 2, n);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
    state.SetBytesProcessed(state.iterations() * n * 64);
    state.SetLabel(t->name);
}
BENCHMARK(BM_AddProductComplex64)->ArgsProduct({{0, 1, 2, 3}, {6, 10, 13, 16}});

} // namespace

} // namespace fftvsfftwbench
