// The IIR kernels per sample, as the render thread runs them through the context (512-sample
// blocks), beside the multiply-add rate of this core: a biquad is five multiply-adds per sample,
// so 5 / rate is what it would cost if nothing but arithmetic throughput bound it.
//   MultiplyAdd*: independent multiply-adds per second (items/s) in the baseline two-lane
//   instructions the kernels are built with, and the core's peak with AVX2 FMA and AVX-512.
//   per_sample counters: seconds per sample of one channel; stereo runs two stages per block.
#include "Audio/DCDAW/CDCDAWContext.h"
#include "Audio/DCDAW/DCDAWIirKernels.h"
#include "Audio/DCDAW/DCDAWVectorKernels.h"
#include "Audio/Env/CBlockBufferPool.h"

#include <benchmark/benchmark.h>

#include <immintrin.h>

#include <vector>

namespace dcdawkernelbench {

using namespace kel;

namespace {

constexpr int32_t kBlock = 512;

// ---- The core's multiply-add rate --------------------------------------------------------------

// Twelve independent chains keep every pipe busy whatever the latency.
constexpr int kChains = 12;
constexpr int kRounds = 1000;

void BM_MultiplyAddSse2(benchmark::State& state) {
    __m128d acc[kChains];
    for (int i = 0; i < kChains; ++i) acc[i] = _mm_set1_pd(1.0 + i * 1e-3);
    const __m128d m = _mm_set1_pd(0.999999);
    const __m128d a = _mm_set1_pd(1e-7);
    for (auto _ : state) {
        for (int r = 0; r < kRounds; ++r)
            for (int i = 0; i < kChains; ++i) acc[i] = _mm_add_pd(_mm_mul_pd(acc[i], m), a);
        benchmark::DoNotOptimize(acc);
    }
    state.SetItemsProcessed(state.iterations() * kRounds * kChains * 2);
}
BENCHMARK(BM_MultiplyAddSse2);

__attribute__((target("avx2,fma"))) void fmaRounds256(__m256d* acc) {
    const __m256d m = _mm256_set1_pd(0.999999);
    const __m256d a = _mm256_set1_pd(1e-7);
    for (int r = 0; r < kRounds; ++r)
        for (int i = 0; i < kChains; ++i) acc[i] = _mm256_fmadd_pd(acc[i], m, a);
}

void BM_MultiplyAddFma256(benchmark::State& state) {
    if (!__builtin_cpu_supports("fma") || !__builtin_cpu_supports("avx2")) {
        state.SkipWithError("no FMA on this processor");
        return;
    }
    alignas(32) double init[4 * kChains];
    for (int i = 0; i < 4 * kChains; ++i) init[i] = 1.0 + i * 1e-3;
    __m256d* acc = reinterpret_cast<__m256d*>(init);
    for (auto _ : state) {
        fmaRounds256(acc);
        benchmark::DoNotOptimize(init);
    }
    state.SetItemsProcessed(state.iterations() * kRounds * kChains * 4);
}
BENCHMARK(BM_MultiplyAddFma256);

__attribute__((target("avx512f"))) void fmaRounds512(double* init) {
    __m512d acc[kChains];
    for (int i = 0; i < kChains; ++i) acc[i] = _mm512_loadu_pd(init + 8 * i);
    const __m512d m = _mm512_set1_pd(0.999999);
    const __m512d a = _mm512_set1_pd(1e-7);
    for (int r = 0; r < kRounds; ++r)
        for (int i = 0; i < kChains; ++i) acc[i] = _mm512_fmadd_pd(acc[i], m, a);
    for (int i = 0; i < kChains; ++i) _mm512_storeu_pd(init + 8 * i, acc[i]);
}

void BM_MultiplyAddFma512(benchmark::State& state) {
    if (!__builtin_cpu_supports("avx512f")) {
        state.SkipWithError("no AVX-512 on this processor");
        return;
    }
    std::vector<double> init(8 * kChains);
    for (int i = 0; i < 8 * kChains; ++i) init[size_t(i)] = 1.0 + i * 1e-3;
    for (auto _ : state) {
        fmaRounds512(init.data());
        benchmark::DoNotOptimize(init.data());
    }
    state.SetItemsProcessed(state.iterations() * kRounds * kChains * 8);
}
BENCHMARK(BM_MultiplyAddFma512);

// ---- Kernels -----------------------------------------------------------------------------------

// Stages of one kind on a context, each with its own state, fed one shared input block.
class StageBench {
public:
    StageBench(int32_t key, std::vector<double> coefs, int32_t channels, double rate = 48000.0)
        : m_coefs(std::move(coefs)), m_rate(rate) {
        m_pool = m_context.getRow(0);
        m_desc = dcdawIirKernels(&m_context, key);
        m_in = take(kBlock);
        for (int32_t i = 0; i < kBlock; ++i) m_in[i] = double((i * 7919) % 1001) / 500.0 - 1.0;
        m_coefBuffer = take(int32_t(m_coefs.size()));
        setCoefs(1.0);
        for (int32_t c = 0; c < channels; ++c) {
            m_states.push_back(take((m_desc->stateBytes + 7) / 8));
            m_context.runSetupKernel(m_desc->init, int32_t(m_coefs.size()), m_states.back(), m_coefBuffer,
                                     rate);
        }
    }
    ~StageBench() {
        for (double* b : m_taken) CBlockBufferPool::release(b);
    }

    // New coefficients for every stage: the first one scaled, so a glide has somewhere to go.
    void update(double scale) {
        setCoefs(scale);
        for (double* s : m_states)
            m_context.runSetupKernel(m_desc->update, int32_t(m_coefs.size()), s, m_coefBuffer, m_rate);
    }
    // One block through every stage, each into a fresh pool buffer, as a module runs it.
    void block() {
        for (double* s : m_states) {
            double* out = m_pool->acquire(kBlock * 8);
            m_context.runProcessKernel(m_desc->process, kBlock, out, s, m_in);
            benchmark::DoNotOptimize(out[kBlock - 1]);
            CBlockBufferPool::release(out);
        }
    }
    // One block through the stages two at a time in their two-channel form (what the IIR terminal
    // runs for the channels of a group).
    void pairBlock() {
        const CDCDAWPairKernel pair = dcdawIirPairKernel(m_desc->process);
        for (size_t c = 0; c + 1 < m_states.size(); c += 2) {
            double* a = m_pool->acquire(kBlock * 8);
            double* b = m_pool->acquire(kBlock * 8);
            pair(a, m_states[c], m_in, b, m_states[c + 1], m_in, kBlock);
            benchmark::DoNotOptimize(a[kBlock - 1] + b[kBlock - 1]);
            CBlockBufferPool::release(a);
            CBlockBufferPool::release(b);
        }
    }
    // One block through the stages as a chain of pairs (stage k filters stage k - 1's output), as
    // the static bands of a stack run: stage by stage with the two-channel kernel, or all of them
    // through dcdawRunPairChain, which overlaps the stages; with inner false nobody but the next
    // stage reads a stage's output (the chain may keep it in registers).
    void chainBlock(bool together, bool inner = true) {
        const int32_t count = int32_t(m_states.size()) / 2;
        std::vector<double*> statesA, statesB, outA, outB;
        std::vector<uint8_t> full(size_t(count), inner ? 1 : 0);
        for (int32_t k = 0; k < count; ++k) {
            statesA.push_back(m_states[size_t(2 * k)]);
            statesB.push_back(m_states[size_t(2 * k + 1)]);
            outA.push_back(m_pool->acquire(kBlock * 8));
            outB.push_back(m_pool->acquire(kBlock * 8));
        }
        if (together) {
            dcdawRunPairChain(m_desc->process, count, statesA.data(), statesB.data(), m_in, m_in, outA.data(),
                              outB.data(), kBlock, reinterpret_cast<const bool*>(full.data()));
        } else {
            const CDCDAWPairKernel pair = dcdawIirPairKernel(m_desc->process);
            for (size_t k = 0; k < size_t(count); ++k)
                pair(outA[k], statesA[k], k ? outA[k - 1] : m_in, outB[k], statesB[k], k ? outB[k - 1] : m_in,
                     kBlock);
        }
        benchmark::DoNotOptimize(outA.back()[kBlock - 1] + outB.back()[kBlock - 1]);
        for (size_t k = 0; k < size_t(count); ++k) {
            CBlockBufferPool::release(outA[k]);
            CBlockBufferPool::release(outB[k]);
        }
    }
    // Makes the input a zero-stuffed signal, as an interpolator hands it to its filter.
    void zeroStuffInput() {
        for (int32_t i = 1; i < kBlock; i += 2) m_in[i] = 0.0;
    }
    int32_t channels() const { return int32_t(m_states.size()); }

private:
    double* take(int32_t n) {
        double* b = m_pool->acquire(n * 8);
        for (int32_t i = 0; i < n; ++i) b[i] = 0.0;
        m_taken.push_back(b);
        return b;
    }
    void setCoefs(double scale) {
        for (size_t i = 0; i < m_coefs.size(); ++i) m_coefBuffer[i] = m_coefs[i];
        m_coefBuffer[0] *= scale;
    }

    CDCDAWContext m_context;
    CBlockBufferPool* m_pool;
    const CDCDAWKernelDesc* m_desc;
    std::vector<double> m_coefs;
    double m_rate;
    double* m_in;
    double* m_coefBuffer;
    std::vector<double*> m_states;
    std::vector<double*> m_taken;
};

void perSample(benchmark::State& state, int32_t channels) {
    const double samples = double(state.iterations()) * kBlock * channels;
    state.SetItemsProcessed(int64_t(samples));
    state.counters["per_sample"] =
        benchmark::Counter(samples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

const std::vector<double> kPeak = {1.2, -1.7, 0.65, -1.75, 0.81};
const std::vector<double> kLowPass = {0.02, 0.04, 0.02, -1.56, 0.64};

// Arg 0: channels. Arg 1: descriptor key (11 general, 12 low-pass form).
void BM_BiquadSteady(benchmark::State& state) {
    const int32_t key = int32_t(state.range(1));
    StageBench b(key, key == kDCDAWKeyBiquad ? kPeak : kLowPass, int32_t(state.range(0)));
    for (auto _ : state) b.block();
    perSample(state, b.channels());
}
BENCHMARK(BM_BiquadSteady)->Args({1, 11})->Args({2, 11})->Args({1, 12})->Args({2, 12});

// Two channels on one coefficient set in the two lanes. Arg: descriptor key.
void BM_BiquadSteadyPair(benchmark::State& state) {
    const int32_t key = int32_t(state.range(0));
    StageBench b(key, key == kDCDAWKeyBiquad ? kPeak : kLowPass, 2);
    for (auto _ : state) b.pairBlock();
    perSample(state, b.channels());
}
BENCHMARK(BM_BiquadSteadyPair)->Arg(11)->Arg(12);

// Static bands in a row, stereo: arg 0 the number of bands, arg 1 whether they run as one chain
// (1) or band after band (0), arg 2 whether every band's output is read (1) or only the next
// band reads it (0). per_sample: seconds per sample of one channel of one band.
void BM_BiquadPairChain(benchmark::State& state) {
    StageBench b(kDCDAWKeyBiquad, kPeak, 2 * int32_t(state.range(0)));
    for (auto _ : state) b.chainBlock(state.range(1) != 0, state.range(2) != 0);
    perSample(state, b.channels());
}
BENCHMARK(BM_BiquadPairChain)->Args({5, 0, 1})->Args({32, 0, 1})->ArgsProduct({{2, 5, 8, 32}, {1}, {0, 1}});

// The chain at each lane width, alternately in one binary: arg 0 the number of bands, arg 1
// whether the wide lanes may run (1; they do only where the processor has AVX-512) or the two-lane
// wavefront must (0). Only the next band reads a band's output.
void BM_BiquadPairChainWidth(benchmark::State& state) {
    StageBench b(kDCDAWKeyBiquad, kPeak, 2 * int32_t(state.range(0)));
    dcdawSetIirWideLanes(state.range(1) != 0);
    for (auto _ : state) b.chainBlock(true, false);
    dcdawSetIirWideLanes(true);
    perSample(state, b.channels());
}
BENCHMARK(BM_BiquadPairChainWidth)->ArgsProduct({{1, 2, 3, 4, 5, 8, 9, 16, 17, 32}, {0, 1}});

// A new set of coefficients every block: with 512-sample blocks and a 1,200-sample glide, every
// sample runs gliding (the updates queue behind the running glide).
void BM_BiquadGliding(benchmark::State& state) {
    const int32_t key = int32_t(state.range(1));
    StageBench b(key, key == kDCDAWKeyBiquad ? kPeak : kLowPass, int32_t(state.range(0)));
    b.update(0.9);
    int32_t n = 0;
    for (auto _ : state) {
        b.update((++n & 1) ? 1.0 : 0.9);
        b.block();
    }
    perSample(state, b.channels());
}
BENCHMARK(BM_BiquadGliding)->Args({1, 11})->Args({2, 11})->Args({1, 12})->Args({2, 12});

// Arg: coefficients per chain (order 2n), mono.
void BM_HalfBand(benchmark::State& state) {
    const int32_t n = int32_t(state.range(0));
    std::vector<double> c;
    for (int32_t i = 0; i < 2 * n; ++i) c.push_back(0.05 + 0.9 * i / (2.0 * n));
    StageBench b(n, c, 1);
    for (auto _ : state) b.block();
    perSample(state, 1);
}
BENCHMARK(BM_HalfBand)->Arg(1)->Arg(2)->Arg(4)->Arg(5)->Arg(6)->Arg(8);

// The same on a zero-stuffed input (the upsampler's filters): only the even samples run the chains.
void BM_HalfBandZeroStuffed(benchmark::State& state) {
    const int32_t n = int32_t(state.range(0));
    std::vector<double> c;
    for (int32_t i = 0; i < 2 * n; ++i) c.push_back(0.05 + 0.9 * i / (2.0 * n));
    StageBench b(n, c, 1);
    b.zeroStuffInput();
    for (auto _ : state) b.block();
    perSample(state, 1);
}
BENCHMARK(BM_HalfBandZeroStuffed)->Arg(4)->Arg(5);

// Arg 0: key (9 low-pass, 10 high-pass, 16 high-pass with gain); arg 1: gliding.
void BM_FirstOrder(benchmark::State& state) {
    StageBench b(int32_t(state.range(0)), {0.0, -1.8, -0.9}, 1);
    const bool gliding = state.range(1) != 0;
    int32_t n = 0;
    if (gliding) b.update(0.9);
    for (auto _ : state) {
        if (gliding) b.update((++n & 1) ? 1.0 : 0.9);
        b.block();
    }
    perSample(state, 1);
}
BENCHMARK(BM_FirstOrder)->Args({9, 0})->Args({16, 0})->Args({9, 1})->Args({16, 1});

// An element-wise kernel for scale: out = a * c + b over one block.
void BM_VectorScaleAdd(benchmark::State& state) {
    CDCDAWContext context;
    CBlockBufferPool* pool = context.getRow(0);
    double* a = pool->acquire(kBlock * 8);
    double* b = pool->acquire(kBlock * 8);
    for (int32_t i = 0; i < kBlock; ++i) a[i] = b[i] = 0.001 * i;
    for (auto _ : state) {
        double* out = pool->acquire(kBlock * 8);
        double* buffers[3] = {out, a, b};
        context.runKernel(&kDCDAWVecScaleAdd, kBlock, 0.5, buffers);
        benchmark::DoNotOptimize(out[kBlock - 1]);
        CBlockBufferPool::release(out);
    }
    perSample(state, 1);
    CBlockBufferPool::release(a);
    CBlockBufferPool::release(b);
}
BENCHMARK(BM_VectorScaleAdd);

} // namespace

} // namespace dcdawkernelbench
