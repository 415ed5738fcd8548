// Steady dynamic stereo bands in a row, the kernels only (no graph): the band bank against the
// kernels of the module path band after band (the two-channel biquad, |x|, the leveller's maximum,
// the envelope's stepped kernel, the signal mix). 48 kHz noise, 512-frame blocks.
//   per_frame: seconds per stereo frame through all bands.
// The module path's kernels run without the graph around them, so the bank's gain in a render is
// larger than the one shown here.
#include "Audio/DCDAW/CDCDAWContext.h"
#include "Audio/DCDAW/DCDAWIirKernels.h"
#include "Audio/Env/CBlockBufferPool.h"
#include "Audio/Processes/CModHalmEnvEQ.h"
#include "Audio/Processes/CModModuleSupport.h"
#include "Audio/Processes/HalmBandBank.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

namespace bandbankbench {

using namespace kel;

namespace {

constexpr int32_t kBankBlock = 512;

class BankBench {
public:
    explicit BankBench(int32_t bands) : m_pool(m_context.getRow(0)), m_bands(size_t(bands)) {
        m_desc = dcdawIirKernels(&m_context, kDCDAWKeyBiquad);
        m_envelopes.resize(size_t(bands));
        std::mt19937 rng(3);
        std::normal_distribution<double> d(0.0, 0.3);
        for (double*& in : m_in) {
            in = take(kBankBlock);
            for (int32_t i = 0; i < kBankBlock; ++i) in[i] = d(rng);
        }
        for (int32_t k = 0; k < bands; ++k) {
            // Peaks of -6 dB spread from 100 Hz to 12 kHz, as a user sets them.
            const double f = bands > 1 ? 100.0 * std::pow(120.0, double(k) / double(bands - 1)) : 1000.0;
            const double w = 2.0 * 3.141592653589793 * f / 48000.0, a = std::pow(10.0, -6.0 / 40.0);
            const double alpha = std::sin(w) * std::sinh(std::log(2.0) / 2.0 * w / std::sin(w));
            const double a0 = 1.0 + alpha / a;
            double* c = take(5);
            c[0] = (1.0 + alpha * a) / a0;
            c[1] = -2.0 * std::cos(w) / a0;
            c[2] = (1.0 - alpha * a) / a0;
            c[3] = -2.0 * std::cos(w) / a0;
            c[4] = (1.0 - alpha / a) / a0;
            CHalmBankBand& b = m_bands[size_t(k)];
            for (int32_t ch = 0; ch < 2; ++ch) {
                m_states[ch].push_back(take(m_desc->stateBytes / 8));
                m_context.runSetupKernel(m_desc->init, 5, m_states[ch].back(), c, 48000.0);
                dcdawBiquadSteady(m_states[ch].back(), b.filter[ch]);
                b.filtered[ch] = take(kBankBlock);
                b.absInput[ch] = take(kBankBlock);
                b.absFiltered[ch] = take(kBankBlock);
                b.out[ch] = take(kBankBlock);
            }
            b.levelInput = take(kBankBlock);
            b.levelFiltered = take(kBankBlock);
            b.envelopeOut = take(kBankBlock);
            CHalmEnvState& e = m_envelopes[size_t(k)];
            e.kA = modSmoothingCoefficient(0.005, 48000.0);
            e.kR = modSmoothingCoefficient(0.1, 48000.0);
            e.kEA = modSmoothingCoefficient(0.001, 48000.0);
            e.kER = modSmoothingCoefficient(0.1, 48000.0);
            e.dyn = 1.0;
            b.envelope = &e;
        }
    }
    ~BankBench() {
        for (double* b : m_taken) CBlockBufferPool::release(b);
    }

    // Drops the buffers inside the bands: the bank writes only each band's output.
    void outputsOnly() {
        for (CHalmBankBand& b : m_bands) b.absInput[0] = nullptr;
    }

    void bank() {
        runHalmBandBank(CDCDAWBiquadForm::kCommon, m_bands.data(), int32_t(m_bands.size()), m_in[0], m_in[1],
                        kBankBlock);
        benchmark::DoNotOptimize(m_bands.back().out[0][kBankBlock - 1]);
    }

    void modulePath() {
        const CDCDAWPairKernel pair = dcdawIirPairKernel(m_desc->process);
        const int32_t n = kBankBlock;
        for (size_t k = 0; k < m_bands.size(); ++k) {
            CHalmBankBand& b = m_bands[k];
            const double* in0 = k ? m_bands[k - 1].out[0] : m_in[0];
            const double* in1 = k ? m_bands[k - 1].out[1] : m_in[1];
            pair(b.filtered[0], m_states[0][k], in0, b.filtered[1], m_states[1][k], in1, n);
            for (int32_t i = 0; i < n; ++i) b.absInput[0][i] = std::fabs(in0[i]);
            for (int32_t i = 0; i < n; ++i) b.absInput[1][i] = std::fabs(in1[i]);
            for (int32_t i = 0; i < n; ++i) b.absFiltered[0][i] = std::fabs(b.filtered[0][i]);
            for (int32_t i = 0; i < n; ++i) b.absFiltered[1][i] = std::fabs(b.filtered[1][i]);
            for (int32_t i = 0; i < n; ++i)
                b.levelInput[i] = b.absInput[1][i] > b.absInput[0][i] ? b.absInput[1][i] : b.absInput[0][i];
            for (int32_t i = 0; i < n; ++i)
                b.levelFiltered[i] =
                    b.absFiltered[1][i] > b.absFiltered[0][i] ? b.absFiltered[1][i] : b.absFiltered[0][i];
            runHalmEnvelope(*b.envelope, false, b.levelFiltered, b.levelInput, b.envelopeOut, n);
            for (int32_t i = 0; i < n; ++i)
                b.out[0][i] = (b.filtered[0][i] - in0[i]) * b.envelopeOut[i] + in0[i];
            for (int32_t i = 0; i < n; ++i)
                b.out[1][i] = (b.filtered[1][i] - in1[i]) * b.envelopeOut[i] + in1[i];
        }
        benchmark::DoNotOptimize(m_bands.back().out[0][kBankBlock - 1]);
    }

private:
    double* take(int32_t n) {
        double* b = m_pool->acquire(n * 8);
        for (int32_t i = 0; i < n; ++i) b[i] = 0.0;
        m_taken.push_back(b);
        return b;
    }

    CDCDAWContext m_context;
    CBlockBufferPool* m_pool;
    const CDCDAWKernelDesc* m_desc = nullptr;
    double* m_in[2] = {};
    std::vector<double*> m_states[2];
    std::vector<CHalmEnvState> m_envelopes;
    std::vector<CHalmBankBand> m_bands;
    std::vector<double*> m_taken;
};

// Arg 0: bands. Arg 1: 0 the module path's kernels band after band, 1 the bank writing every
// buffer of the module path, 2 the bank writing the bands' outputs only. Arg 2: the widest
// registers the bank may use (8 lanes: whatever the processor has; 4; 2).
void BM_DynamicBandKernels(benchmark::State& state) {
    BankBench b(int32_t(state.range(0)));
    const bool bank = state.range(1) != 0;
    if (state.range(1) >= 2) b.outputsOnly();
    halmBandBankLimitLanes(int32_t(state.range(2)));
    for (auto _ : state) {
        if (bank) {
            b.bank();
        } else {
            b.modulePath();
        }
    }
    halmBandBankLimitLanes(8);
    const double frames = double(state.iterations()) * kBankBlock;
    state.counters["per_frame"] =
        benchmark::Counter(frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_DynamicBandKernels)
    ->ArgNames({"bands", "path", "lanes"})
    ->ArgsProduct({{1, 2, 3, 4, 5, 6, 8, 12, 16, 32}, {1, 2}, {8, 4, 2}});
BENCHMARK(BM_DynamicBandKernels)->ArgNames({"bands", "path", "lanes"})->ArgsProduct({{1, 5, 32}, {0}, {8}});

} // namespace

} // namespace bandbankbench
