// The two-channel biquad and half-band kernels, chains of them run as one, and the half-band's
// silent-phase path against the one-channel kernels they stand in for: the same doubles, bit for
// bit, through steady runs, glides that start on one channel only, queued updates, odd block
// lengths, channels on different sample phases, and inputs that are zero-stuffed only in part or
// carry a -0.
#include "DcdawTestSupport.h"

#include "Audio/DCDAW/DCDAWIirKernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace iirvectorexecutortest {

namespace {

using namespace dcdawtest;

bool sameBits(const std::vector<double>& a, const std::vector<double>& b, size_t& at) {
    for (at = 0; at < a.size(); ++at)
        if (std::memcmp(&a[at], &b[at], sizeof(double)) != 0) return false;
    return a.size() == b.size();
}

// A stage of one key for two channels: both kept twice, one pair run by the two-channel kernel and
// the other by the one-channel kernel, so every block compares both outputs.
class PairRig {
public:
    PairRig(int32_t key, const std::vector<double>& coefficients) : m_key(key) {
        m_desc = dcdawIirKernels(&rig.context, key);
        for (double*& s : m_states) {
            s = rig.state(m_desc->stateBytes);
            rig.context.runSetupKernel(m_desc->init, int32_t(coefficients.size()), s,
                                       rig.buffer(coefficients), 48000.0);
        }
        m_pair = dcdawIirPairKernel(m_desc->process);
    }
    bool hasPair() const { return m_pair != nullptr; }

    // New coefficients for channel 0, 1 or both (-1).
    void update(int32_t channel, const std::vector<double>& coefficients) {
        for (int32_t s = 0; s < 4; ++s)
            if (channel < 0 || s % 2 == channel)
                rig.context.runSetupKernel(m_desc->update, int32_t(coefficients.size()), m_states[s],
                                           rig.buffer(coefficients), 48000.0);
    }

    // One block of the two inputs; fails the test at the first output that differs.
    void block(const std::vector<double>& a, const std::vector<double>& b) {
        const int32_t n = int32_t(a.size());
        double* inA = rig.buffer(a);
        double* inB = rig.buffer(b);
        double* pairA = rig.buffer(n);
        double* pairB = rig.buffer(n);
        double* singleA = rig.buffer(n);
        double* singleB = rig.buffer(n);
        m_pair(pairA, m_states[0], inA, pairB, m_states[1], inB, n);
        rig.context.runProcessKernel(m_desc->process, n, singleA, m_states[2], inA);
        rig.context.runProcessKernel(m_desc->process, n, singleB, m_states[3], inB);
        size_t at = 0;
        EXPECT_TRUE(sameBits({pairA, pairA + n}, {singleA, singleA + n}, at))
            << "key " << m_key << " A at " << at;
        EXPECT_TRUE(sameBits({pairB, pairB + n}, {singleB, singleB + n}, at))
            << "key " << m_key << " B at " << at;
    }

    KernelRig rig;

private:
    int32_t m_key;
    const CDCDAWKernelDesc* m_desc;
    double* m_states[4] = {};
    CDCDAWPairKernel m_pair = nullptr;
};

std::vector<double> noise(std::mt19937& rng, int32_t n) {
    std::normal_distribution<double> d(0.0, 0.5);
    std::vector<double> x(static_cast<size_t>(n));
    for (double& v : x) v = d(rng);
    return x;
}

// b0, b1, b2, a1, a2 of a peak and of the shapes the special forms assume.
const std::vector<double> kPeakA = {1.2, -1.7, 0.65, -1.75, 0.81};
const std::vector<double> kPeakB = {1.1, -1.6, 0.60, -1.70, 0.78};

TEST(IirPairKernel, EveryBiquadFormMatchesTheOneChannelKernelThroughSteadyRunsAndGlides) {
    for (int32_t key : {kDCDAWKeyBiquad, kDCDAWKeyBiquadLowPass, kDCDAWKeyBiquadHighPass,
                        kDCDAWKeyBiquadBandPass, kDCDAWKeyBiquadNotch}) {
        SCOPED_TRACE(key);
        PairRig r(key, kPeakA);
        ASSERT_TRUE(r.hasPair());
        std::mt19937 rng{uint32_t(key)};
        // Steady, with an odd length so the last sample runs on its own.
        r.block(noise(rng, 511), noise(rng, 511));
        // Both glide together (one glide is 1,200 samples at 48 kHz), an update queued behind it.
        r.update(-1, kPeakB);
        r.block(noise(rng, 700), noise(rng, 700));
        r.update(-1, kPeakA);
        for (int i = 0; i < 4; ++i) r.block(noise(rng, 512), noise(rng, 512));
        // Only channel 1 retunes: the channels no longer share coefficients, then glide back in
        // step and share them again.
        r.update(1, kPeakB);
        for (int i = 0; i < 4; ++i) r.block(noise(rng, 480), noise(rng, 480));
        r.update(0, kPeakB);
        for (int i = 0; i < 4; ++i) r.block(noise(rng, 1), noise(rng, 1));
        for (int i = 0; i < 4; ++i) r.block(noise(rng, 600), noise(rng, 600));
    }
}

TEST(IirPairKernel, KernelsWithoutATwoChannelFormHaveNone) {
    KernelRig rig;
    for (int32_t key : {kDCDAWKeyLowPass1, kDCDAWKeyHighPass1, kDCDAWKeyHighPass1Gain})
        EXPECT_EQ(dcdawIirPairKernel(dcdawIirKernels(&rig.context, key)->process), nullptr) << key;
    EXPECT_EQ(dcdawIirPairKernel(nullptr), nullptr);
    // A half-band has one only on eight-lane registers.
    const bool wide = dcdawHalfBandWideLanes();
    dcdawHalfBandUseWideLanes(false);
    for (int32_t key = kDCDAWKeyHalfBandFirst; key <= kDCDAWKeyHalfBandLast; ++key)
        EXPECT_EQ(dcdawIirPairKernel(dcdawIirKernels(&rig.context, key)->process), nullptr) << key;
    dcdawHalfBandUseWideLanes(true);
    EXPECT_EQ(dcdawHalfBandWideLanes(), wide);
    for (int32_t key = kDCDAWKeyHalfBandFirst; key <= kDCDAWKeyHalfBandLast; ++key)
        EXPECT_EQ(dcdawIirPairKernel(dcdawIirKernels(&rig.context, key)->process) != nullptr, wide) << key;
}

// A chain of biquad stages for two channels (the bands of a stack), kept twice: one copy run by
// dcdawRunPairChain, the other stage by stage through the one-channel kernel with the vector
// executors off, the plain path the chain must equal. Stage k filters stage k - 1's output.
class PairChainRig {
public:
    PairChainRig(int32_t key, int32_t stages) : m_stages(stages) {
        m_desc = dcdawIirKernels(&rig.context, key);
        for (int32_t k = 0; k < stages; ++k) {
            // Every stage its own peak, as the bands of a stack have.
            std::vector<double> c = k % 2 ? kPeakB : kPeakA;
            c[0] += 0.01 * k;
            for (auto& copy : m_states) {
                copy.push_back(rig.state(m_desc->stateBytes));
                rig.context.runSetupKernel(m_desc->init, int32_t(c.size()), copy.back(), rig.buffer(c),
                                           48000.0);
            }
        }
    }
    ~PairChainRig() { dcdawSetVectorExecutors(true); }

    // New coefficients for stage k, channel 0, 1 or both (-1): a glide starts there.
    void update(int32_t k, int32_t channel, const std::vector<double>& c) {
        for (int32_t copy = 0; copy < 4; ++copy)
            if (channel < 0 || copy % 2 == channel)
                rig.context.runSetupKernel(m_desc->update, int32_t(c.size()),
                                           m_states[size_t(copy)][size_t(k)], rig.buffer(c), 48000.0);
    }

    // One block; with read given, only the stages where read[k] is set (and the last) must have
    // their outputs written whole, the others only their last frame.
    void block(const std::vector<double>& a, const std::vector<double>& b,
               const std::vector<uint8_t>* read = nullptr) {
        const int32_t n = int32_t(a.size());
        const size_t count = size_t(m_stages);
        std::vector<double*> outA(count), outB(count), plainA(count), plainB(count);
        for (size_t k = 0; k < count; ++k) {
            outA[k] = rig.buffer(n);
            outB[k] = rig.buffer(n);
            plainA[k] = rig.buffer(n);
            plainB[k] = rig.buffer(n);
        }
        double* inA = rig.buffer(a);
        double* inB = rig.buffer(b);
        // What a stage that need not be written leaves in its buffers: nothing the plain path
        // gives (a NaN never compares equal).
        std::vector<bool> whole(count, true);
        bool flags[64];
        for (size_t k = 0; k < count && read; ++k) {
            flags[k] = (*read)[k] != 0;
            whole[k] = flags[k] || k + 1 == count;
            if (!whole[k])
                for (int32_t i = 0; i < n; ++i) outA[k][i] = outB[k][i] = std::nan("");
        }
        dcdawRunPairChain(m_desc->process, m_stages, m_states[0].data(), m_states[1].data(), inA, inB,
                          outA.data(), outB.data(), n, read ? flags : nullptr);
        dcdawSetVectorExecutors(false);
        for (size_t k = 0; k < count; ++k) {
            rig.context.runProcessKernel(m_desc->process, n, plainA[k], m_states[2][k],
                                         k ? plainA[k - 1] : inA);
            rig.context.runProcessKernel(m_desc->process, n, plainB[k], m_states[3][k],
                                         k ? plainB[k - 1] : inB);
        }
        dcdawSetVectorExecutors(true);
        for (size_t k = 0; k < count; ++k) {
            size_t at = 0;
            // A stage written only in part: its last frame, which the checks of an output read.
            const int32_t from = whole[k] || n == 0 ? 0 : n - 1;
            EXPECT_TRUE(sameBits({outA[k] + from, outA[k] + n}, {plainA[k] + from, plainA[k] + n}, at))
                << "stage " << k << " A at " << at;
            EXPECT_TRUE(sameBits({outB[k] + from, outB[k] + n}, {plainB[k] + from, plainB[k] + n}, at))
                << "stage " << k << " B at " << at;
            EXPECT_EQ(std::memcmp(m_states[0][k], m_states[2][k], size_t(m_desc->stateBytes)), 0)
                << "stage " << k;
            EXPECT_EQ(std::memcmp(m_states[1][k], m_states[3][k], size_t(m_desc->stateBytes)), 0)
                << "stage " << k;
        }
    }

    KernelRig rig;

private:
    int32_t m_stages;
    const CDCDAWKernelDesc* m_desc;
    std::vector<double*> m_states[4]; // chain A, chain B, plain A, plain B
};

TEST(IirPairChain, ChainedBandsGiveThePlainStageByStageResultsAndStates) {
    // Chains shorter and longer than one wavefront, block lengths shorter than the chain, and
    // stages that glide (on both channels or one) between steady ones, which break the wavefront.
    for (int32_t key : {kDCDAWKeyBiquad, kDCDAWKeyBiquadLowPass, kDCDAWKeyBiquadNotch}) {
        for (int32_t stages : {1, 2, 3, 4, 5, 9}) {
            SCOPED_TRACE(testing::Message() << "key " << key << ", " << stages << " stages");
            PairChainRig r(key, stages);
            std::mt19937 rng{uint32_t(key * 100 + stages)};
            for (int32_t n : {512, 1, 2, 3, 5, 64}) r.block(noise(rng, n), noise(rng, n));
            r.update(stages / 2, -1, kPeakB);
            for (int i = 0; i < 3; ++i) r.block(noise(rng, 480), noise(rng, 480));
            r.update(stages - 1, 1, kPeakA);
            for (int i = 0; i < 4; ++i) r.block(noise(rng, 400), noise(rng, 400));
            r.update(0, 0, kPeakB);
            r.update(0, 1, kPeakB);
            for (int i = 0; i < 4; ++i) r.block(noise(rng, 512), noise(rng, 512));
        }
    }
}

TEST(IirPairChain, StagesOnlyTheNextStageReadsStayInRegistersWithTheSameResults) {
    // Inner stages nobody else reads are written only in their last frame; the outputs that are
    // written and every state still end as the plain stage-by-stage path leaves them, through
    // glides that break the chain into waves and blocks shorter than a wave.
    for (int32_t key : {kDCDAWKeyBiquad, kDCDAWKeyBiquadHighPass, kDCDAWKeyBiquadBandPass}) {
        for (int32_t stages : {2, 5, 8, 13, 32}) {
            SCOPED_TRACE(testing::Message() << "key " << key << ", " << stages << " stages");
            PairChainRig r(key, stages);
            std::mt19937 rng{uint32_t(key * 1000 + stages)};
            std::vector<uint8_t> none(size_t(stages), 0), some(size_t(stages), 0);
            for (int32_t k = 1; k < stages; k += 3) some[size_t(k)] = 1;
            for (int32_t n : {512, 1, 2, 7, 64}) r.block(noise(rng, n), noise(rng, n), &none);
            r.update(stages / 2, -1, kPeakB);
            for (int i = 0; i < 3; ++i) r.block(noise(rng, 480), noise(rng, 480), &some);
            r.update(0, 1, kPeakA);
            for (int i = 0; i < 4; ++i) r.block(noise(rng, 400), noise(rng, 400), &none);
        }
    }
}

// Turns the chain's wide lanes on or off for its lifetime (off: the two-lane wavefront).
struct WideLanes {
    explicit WideLanes(bool on) { dcdawSetIirWideLanes(on); }
    ~WideLanes() { dcdawSetIirWideLanes(true); }
};

bool processorHasWideLanes() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq");
}

TEST(IirPairChain, WideLanesAreOnExactlyWhereTheProcessorHasThem) {
    EXPECT_EQ(dcdawIirWideLanes(), processorHasWideLanes());
    {
        WideLanes off(false);
        EXPECT_FALSE(dcdawIirWideLanes());
    }
    EXPECT_EQ(dcdawIirWideLanes(), processorHasWideLanes());
}

TEST(IirPairChain, EveryLaneWidthGivesThePlainResultsForEveryChainAndBlockLength) {
    // The chain at each width this processor runs, against the plain stage-by-stage path: chains
    // that fill one wide register, spill into a second or into a second wave, and leave a short
    // rest; blocks shorter than the chain and around multiples of eight (the last stage's samples
    // leave the wide registers eight at a time); every output form; outputs read by nobody but the
    // next stage, by some other reader too, and all of them; glides that cut a run into pieces.
    for (bool wide : {true, false}) {
        if (wide && !processorHasWideLanes()) continue;
        WideLanes lanes(wide);
        for (int32_t key : {kDCDAWKeyBiquad, kDCDAWKeyBiquadLowPass, kDCDAWKeyBiquadHighPass,
                            kDCDAWKeyBiquadBandPass, kDCDAWKeyBiquadNotch}) {
            for (int32_t stages : {1, 2, 3, 4, 5, 7, 8, 9, 10, 12, 13, 16, 17, 18, 23, 33}) {
                SCOPED_TRACE(testing::Message() << (wide ? "wide" : "two lanes") << ", key " << key << ", "
                                                << stages << " stages");
                PairChainRig r(key, stages);
                std::mt19937 rng{uint32_t(key * 1000 + stages)};
                std::vector<uint8_t> none(size_t(stages), 0), some(size_t(stages), 0);
                for (int32_t k = 2; k < stages; k += 5) some[size_t(k)] = 1;
                for (int32_t n : {512, 1, 2, 7, 8, 9, 15, 16, 17, 31, 100})
                    r.block(noise(rng, n), noise(rng, n), &none);
                r.block(noise(rng, 64), noise(rng, 64));
                r.block(noise(rng, 333), noise(rng, 333), &some);
                // A glide in the middle, then one on a single channel of the first stage: the
                // stages on either side still run together.
                r.update(stages / 2, -1, kPeakB);
                for (int i = 0; i < 3; ++i) r.block(noise(rng, 480), noise(rng, 480), &some);
                r.update(0, 1, kPeakA);
                for (int i = 0; i < 4; ++i) r.block(noise(rng, 400), noise(rng, 400), &none);
                // The glides over, the whole chain steady again.
                for (int i = 0; i < 2; ++i) r.block(noise(rng, 1023), noise(rng, 1023), &none);
            }
        }
    }
}

TEST(IirPairChain, WideLanesKeepSignedZerosAndTinyValuesAsThePlainPathDoes) {
    // Silence (+0 and -0), values near the smallest normal, and a loud burst: the lanes of stages
    // that idle on a step must not disturb the recurrences of those that run.
    for (bool wide : {true, false}) {
        if (wide && !processorHasWideLanes()) continue;
        WideLanes lanes(wide);
        for (int32_t stages : {5, 12}) {
            SCOPED_TRACE(testing::Message() << (wide ? "wide" : "two lanes") << ", " << stages << " stages");
            PairChainRig r(kDCDAWKeyBiquad, stages);
            std::vector<uint8_t> none(size_t(stages), 0);
            std::vector<double> zeros(40, 0.0), negative(40, -0.0), tiny(40), loud(40);
            for (size_t i = 0; i < tiny.size(); ++i) {
                tiny[i] = (i % 2 ? -1.0 : 1.0) * 2.2250738585072014e-308 * double(1 + i % 3);
                loud[i] = (i % 3 ? 1.0e150 : -3.0e149);
            }
            r.block(negative, zeros, &none);
            r.block(zeros, negative, &none);
            r.block(tiny, negative, &none);
            r.block(loud, tiny, &none);
            r.block(zeros, zeros, &none);
        }
    }
}

// A half-band of n coefficients per chain, run twice on the same blocks: with the vector
// executors and without.
class HalfBandRig {
public:
    explicit HalfBandRig(int32_t n) {
        m_desc = dcdawIirKernels(&rig.context, n);
        std::vector<double> c;
        for (int32_t i = 0; i < 2 * n; ++i) c.push_back(0.04 + 0.9 * i / (2.0 * n));
        for (double*& s : m_states) {
            s = rig.state(m_desc->stateBytes);
            rig.context.runSetupKernel(m_desc->init, 2 * n, s, rig.buffer(c), 96000.0);
        }
    }
    ~HalfBandRig() { dcdawSetVectorExecutors(true); }

    void block(const std::vector<double>& x) {
        const int32_t n = int32_t(x.size());
        double* in = rig.buffer(x);
        double* fast = rig.buffer(n);
        double* plain = rig.buffer(n);
        dcdawSetVectorExecutors(true);
        rig.context.runProcessKernel(m_desc->process, n, fast, m_states[0], in);
        dcdawSetVectorExecutors(false);
        rig.context.runProcessKernel(m_desc->process, n, plain, m_states[1], in);
        dcdawSetVectorExecutors(true);
        size_t at = 0;
        EXPECT_TRUE(sameBits({fast, fast + n}, {plain, plain + n}, at)) << "at " << at;
        EXPECT_EQ(std::memcmp(m_states[0], m_states[1], size_t(m_desc->stateBytes)), 0);
    }

    KernelRig rig;

private:
    const CDCDAWKernelDesc* m_desc;
    double* m_states[2] = {};
};

std::vector<double> stuffed(std::mt19937& rng, int32_t n) {
    std::vector<double> x = noise(rng, n);
    for (int32_t i = 1; i < n; i += 2) x[size_t(i)] = 0.0;
    return x;
}

TEST(HalfBandSilentPhase, ZeroStuffedBlocksGiveThePlainKernelsResultsAndState) {
    for (int32_t n : {1, 4, 5, 8}) {
        SCOPED_TRACE(n);
        HalfBandRig r(n);
        std::mt19937 rng{uint32_t(n)};
        for (int i = 0; i < 3; ++i) r.block(stuffed(rng, 256));
        // A full-rate block fills the odd slots: the next stuffed blocks must take the plain path
        // until the odd phase has rung out to +0 again, if ever.
        r.block(noise(rng, 256));
        for (int i = 0; i < 3; ++i) r.block(stuffed(rng, 256));
        // An odd block length shifts the phase: the zeros now sit on the other slot.
        r.block(stuffed(rng, 7));
        for (int i = 0; i < 3; ++i) r.block(stuffed(rng, 64));
        // A -0 among the zeros is not +0: c x (-0 - 0) can leave -0 in a ring.
        std::vector<double> x = stuffed(rng, 64);
        x[33] = -0.0;
        r.block(x);
        for (int i = 0; i < 3; ++i) r.block(stuffed(rng, 64));
    }
}

TEST(HalfBandSilentPhase, SilentOddPhaseProducesTheExpectedInterleave) {
    // With all-zero coefficients each section passes its input two samples late: chain A is x
    // delayed 2n, chain B x delayed 2n as well, and y = (A(k) + B(k - 1)) / 2. A unit impulse at 0
    // gives 0.5 at 2n and 2n + 1.
    KernelRig rig;
    const int32_t n = 2;
    const CDCDAWKernelDesc* desc = dcdawIirKernels(&rig.context, n);
    double* state = rig.state(desc->stateBytes);
    rig.context.runSetupKernel(desc->init, 2 * n, state, rig.buffer(std::vector<double>(4, 0.0)), 48000.0);
    std::vector<double> x(16, 0.0);
    x[0] = 1.0;
    double* out = rig.buffer(16);
    rig.context.runProcessKernel(desc->process, 16, out, state, rig.buffer(x));
    for (int32_t i = 0; i < 16; ++i) EXPECT_EQ(out[i], i == 4 || i == 5 ? 0.5 : 0.0) << i;
}

// Two channels of a half-band of n coefficients per chain, each channel with its own coefficients,
// kept twice: one pair run by the two-channel kernel, the other channel by channel through the
// one-channel kernel. Every block compares outputs and state blocks bit for bit.
class HalfBandPairRig {
public:
    explicit HalfBandPairRig(int32_t n) {
        m_desc = dcdawIirKernels(&rig.context, n);
        m_pair = dcdawIirPairKernel(m_desc->process);
        for (int32_t s = 0; s < 4; ++s) {
            std::vector<double> c;
            for (int32_t i = 0; i < 2 * n; ++i) c.push_back(0.04 + 0.9 * i / (2.0 * n) + 0.01 * (s % 2));
            m_states[s] = rig.state(m_desc->stateBytes);
            rig.context.runSetupKernel(m_desc->init, 2 * n, m_states[s], rig.buffer(c), 96000.0);
        }
    }
    bool hasPair() const { return m_pair != nullptr; }

    // One block of both channels; inPlace runs the pair on its input buffers.
    void block(const std::vector<double>& a, const std::vector<double>& b, bool inPlace = false) {
        const int32_t n = int32_t(a.size());
        double* inA = rig.buffer(a);
        double* inB = rig.buffer(b);
        double* pairA = inPlace ? rig.buffer(a) : rig.buffer(n);
        double* pairB = inPlace ? rig.buffer(b) : rig.buffer(n);
        double* singleA = rig.buffer(n);
        double* singleB = rig.buffer(n);
        m_pair(pairA, m_states[0], inPlace ? pairA : inA, pairB, m_states[1], inPlace ? pairB : inB, n);
        rig.context.runProcessKernel(m_desc->process, n, singleA, m_states[2], inA);
        rig.context.runProcessKernel(m_desc->process, n, singleB, m_states[3], inB);
        size_t at = 0;
        EXPECT_TRUE(sameBits({pairA, pairA + n}, {singleA, singleA + n}, at)) << "A at " << at;
        EXPECT_TRUE(sameBits({pairB, pairB + n}, {singleB, singleB + n}, at)) << "B at " << at;
        EXPECT_EQ(std::memcmp(m_states[0], m_states[2], size_t(m_desc->stateBytes)), 0);
        EXPECT_EQ(std::memcmp(m_states[1], m_states[3], size_t(m_desc->stateBytes)), 0);
    }
    // One channel alone, both its copies through the one-channel kernel: the channels' sample
    // phases part.
    void alone(int32_t channel, const std::vector<double>& x) {
        const int32_t n = int32_t(x.size());
        for (int32_t s = channel; s < 4; s += 2)
            rig.context.runProcessKernel(m_desc->process, n, rig.buffer(n), m_states[s], rig.buffer(x));
    }

    KernelRig rig;

private:
    const CDCDAWKernelDesc* m_desc;
    CDCDAWPairKernel m_pair = nullptr;
    double* m_states[4] = {}; // pair A, pair B, single A, single B
};

TEST(HalfBandPair, BothChannelsMatchTheOneChannelKernelAtEveryLengthAndPhase) {
    if (!dcdawHalfBandWideLanes()) GTEST_SKIP() << "no AVX-512 on this processor";
    for (int32_t n = 1; n <= 8; ++n) {
        SCOPED_TRACE(n);
        HalfBandPairRig r(n);
        ASSERT_TRUE(r.hasPair());
        std::mt19937 rng{uint32_t(100 + n)};
        // Full-rate blocks (a downsampler's filters), then zero-stuffed ones (an upsampler's),
        // lengths that leave a sample before or after the pairs, and empty and one-sample blocks.
        for (int32_t len : {512, 7, 1, 0, 2, 3, 64}) r.block(noise(rng, len), noise(rng, len));
        for (int32_t len : {256, 5, 256, 1, 64}) r.block(stuffed(rng, len), stuffed(rng, len));
        // In place, as a chain that filters into its input buffer.
        r.block(noise(rng, 33), noise(rng, 33), true);
        r.block(noise(rng, 64), noise(rng, 64), true);
        // One channel restarted on its own: the channels sit on different slots.
        r.alone(1, noise(rng, 3));
        for (int32_t len : {64, 1, 9}) r.block(noise(rng, len), noise(rng, len));
        r.alone(0, noise(rng, 1));
        r.block(noise(rng, 128), noise(rng, 128));
        // Values that stay what they are through the arithmetic: infinities, NaN, -0, denormals.
        std::vector<double> odd = noise(rng, 16);
        odd[3] = -0.0;
        odd[6] = 4.9e-324;
        odd[9] = std::numeric_limits<double>::infinity();
        r.block(odd, noise(rng, 16));
        odd[9] = std::nan("");
        r.block(noise(rng, 16), odd);
    }
}

TEST(HalfBandPair, AnImpulseComesOutAsTheHalfBandStructureSays) {
    // All-zero coefficients: every section passes its input two samples late, so each chain delays
    // by 2n and y(k) = (A(k) + B(k - 1)) / 2 puts 0.5 at 2n and 2n + 1, on both channels, and from
    // either sample phase.
    if (!dcdawHalfBandWideLanes()) GTEST_SKIP() << "no AVX-512 on this processor";
    KernelRig rig;
    const int32_t n = 3;
    const CDCDAWKernelDesc* desc = dcdawIirKernels(&rig.context, n);
    const CDCDAWPairKernel pair = dcdawIirPairKernel(desc->process);
    ASSERT_NE(pair, nullptr);
    for (int32_t lead : {0, 1}) {
        SCOPED_TRACE(lead);
        double* states[2];
        for (double*& s : states) {
            s = rig.state(desc->stateBytes);
            rig.context.runSetupKernel(desc->init, 2 * n, s, rig.buffer(std::vector<double>(6, 0.0)),
                                       48000.0);
            // A silent leading sample moves the next sample to slot 1.
            if (lead) rig.context.runProcessKernel(desc->process, 1, rig.buffer(1), s, rig.buffer(1));
        }
        std::vector<double> a(16, 0.0), b(16, 0.0);
        a[0] = 1.0;
        b[1] = -2.0;
        double* outA = rig.buffer(16);
        double* outB = rig.buffer(16);
        pair(outA, states[0], rig.buffer(a), outB, states[1], rig.buffer(b), 16);
        for (int32_t i = 0; i < 16; ++i) {
            EXPECT_EQ(outA[i], i == 6 || i == 7 ? 0.5 : 0.0) << i;
            EXPECT_EQ(outB[i], i == 7 || i == 8 ? -1.0 : 0.0) << i;
        }
    }
}

} // namespace

} // namespace iirvectorexecutortest
