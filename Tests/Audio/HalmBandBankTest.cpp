// The band bank against the module path of the same bands: each band's biquads through the
// one-channel kernel, |x|, the leveller's maximum, the envelope kernel and the mix, band after band.
// Every buffer and every state must come out bit for bit the same, over band counts around the
// bank's register and wavefront sizes, block lengths shorter than the wavefront's lag, inverted
// and gain-scaled bands, silence, non-finite input, and bands that leave the bank for the module
// path and come back between blocks.
#include "DcdawTestSupport.h"

#include "Audio/DCDAW/DCDAWIirKernels.h"
#include "Audio/Processes/CModHalmEnvEQ.h"
#include "Audio/Processes/CModModuleSupport.h"
#include "Audio/Processes/HalmBandBank.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace halmbandbanktest {

namespace {

using namespace dcdawtest;

// Limits the bank to registers of lanes doubles; false (and no limit) where this processor has no
// such registers.
bool limitBankLanes(int32_t lanes) {
    halmBandBankLimitLanes(lanes);
    if (halmBandBankMaxLanes() == lanes) return true;
    halmBandBankLimitLanes(8);
    return false;
}

// One copy of a chain of stereo dynamic bands: the states and the buffers of one block.
struct BankChainCopy {
    std::vector<double*> filterState[2];
    std::vector<CHalmEnvState> envelope;
    std::vector<CHalmBankBand> bands;
};

// The buffers of a band for one block, in the rig's pool.
void giveBuffers(KernelRig& rig, CHalmBankBand& b, int32_t n) {
    for (int32_t ch = 0; ch < 2; ++ch) {
        b.filtered[ch] = rig.buffer(n);
        b.absInput[ch] = rig.buffer(n);
        b.absFiltered[ch] = rig.buffer(n);
        b.out[ch] = rig.buffer(n);
    }
    b.levelInput = rig.buffer(n);
    b.levelFiltered = rig.buffer(n);
    b.envelopeOut = rig.buffer(n);
}

// A chain of count bands kept twice: copy 0 runs through the bank (or, on blocks the test says,
// through the module path, as a band that left the bank would), copy 1 always through the module
// path.
// The buffers copy 0 gives the bank: all of the module path's, the filtered signals and the
// outputs, or the outputs alone. Those it does not give are neither written nor compared.
enum class BankBuffers { kAll, kFiltered, kOutputs };

class BankChainRig {
public:
    BankChainRig(int32_t key, int32_t count, BankBuffers buffers = BankBuffers::kAll)
        : m_count(count), m_buffers(buffers) {
        m_desc = dcdawIirKernels(&rig.context, key);
        m_form = dcdawBiquadForm(m_desc->process);
        for (BankChainCopy& copy : m_copies) {
            copy.envelope.resize(size_t(count));
            copy.bands.resize(size_t(count));
            for (int32_t k = 0; k < count; ++k) {
                // Every band its own peak and its own detector times.
                const std::vector<double> c = {1.2 + 0.01 * k, -1.7, 0.65, -1.75 + 0.002 * k, 0.81};
                for (int32_t ch = 0; ch < 2; ++ch) {
                    copy.filterState[ch].push_back(rig.state(m_desc->stateBytes));
                    rig.context.runSetupKernel(m_desc->init, int32_t(c.size()), copy.filterState[ch].back(),
                                               rig.buffer(c), 48000.0);
                }
                CHalmEnvState& e = copy.envelope[size_t(k)];
                e.kA = modSmoothingCoefficient(0.001 + 0.002 * k, 48000.0);
                e.kR = modSmoothingCoefficient(0.05 + 0.01 * k, 48000.0);
                e.kEA = modSmoothingCoefficient(0.0005 + 0.001 * k, 48000.0);
                e.kER = modSmoothingCoefficient(0.02 + 0.005 * k, 48000.0);
                e.dyn = k % 3 == 0 ? 1.0 : (k % 3 == 1 ? 4.5 : 0.25);
                CHalmBankBand& b = copy.bands[size_t(k)];
                b.envelope = &e;
                b.inverted = k % 4 == 3;
                b.gainActive = k % 5 == 2;
                b.gain = 0.7 + 0.05 * k;
            }
        }
    }
    ~BankChainRig() {
        dcdawSetVectorExecutors(true);
        halmBandBankLimitLanes(8);
    }

    // One block of the two channels; moduleBand[k] runs band k of copy 0 through the module path.
    // Fails the test at the first buffer or state that differs.
    void block(const std::vector<double>& x0, const std::vector<double>& x1,
               const std::vector<bool>& moduleBand = {}) {
        const int32_t n = int32_t(x0.size());
        double* in0 = rig.buffer(x0);
        double* in1 = rig.buffer(x1);
        for (BankChainCopy& copy : m_copies)
            for (CHalmBankBand& b : copy.bands) giveBuffers(rig, b, n);
        // The module path always needs its buffers; a band that runs there keeps them.
        std::vector<CHalmBankBand> full = m_copies[0].bands;
        if (m_buffers != BankBuffers::kAll)
            for (CHalmBankBand& b : m_copies[0].bands) {
                const CHalmBankBand given = b;
                b = CHalmBankBand{b.filter[0], b.filter[1], b.envelope, b.inverted, b.gainActive, b.gain};
                for (int32_t ch = 0; ch < 2; ++ch) {
                    b.out[ch] = given.out[ch];
                    if (m_buffers == BankBuffers::kFiltered) b.filtered[ch] = given.filtered[ch];
                }
            }
        // Copy 0: runs of banked bands, the others through the module path (vector executors on,
        // as the product renders them).
        BankChainCopy& banked = m_copies[0];
        for (int32_t k = 0; k < m_count;) {
            if (size_t(k) < moduleBand.size() && moduleBand[size_t(k)]) {
                banked.bands[size_t(k)] = full[size_t(k)];
                runModulePath(banked, k, in0, in1, n);
                ++k;
                continue;
            }
            int32_t m = 0;
            while (k + m < m_count && !(size_t(k + m) < moduleBand.size() && moduleBand[size_t(k + m)])) {
                CHalmBankBand& b = banked.bands[size_t(k + m)];
                for (int32_t ch = 0; ch < 2; ++ch)
                    ASSERT_TRUE(dcdawBiquadSteady(banked.filterState[ch][size_t(k + m)], b.filter[ch]));
                ++m;
            }
            const double* a0 = k == 0 ? in0 : banked.bands[size_t(k - 1)].out[0];
            const double* a1 = k == 0 ? in1 : banked.bands[size_t(k - 1)].out[1];
            runHalmBandBank(m_form, banked.bands.data() + k, m, a0, a1, n);
            k += m;
        }
        // Copy 1: the plain per-channel kernels, band after band.
        dcdawSetVectorExecutors(false);
        for (int32_t k = 0; k < m_count; ++k) runModulePath(m_copies[1], k, in0, in1, n);
        dcdawSetVectorExecutors(true);
        compare(n);
    }

    KernelRig rig;

private:
    // Band k as its modules run it.
    void runModulePath(BankChainCopy& copy, int32_t k, double* in0, double* in1, int32_t n) {
        CHalmBankBand& b = copy.bands[size_t(k)];
        double* const in[2] = {k == 0 ? in0 : copy.bands[size_t(k - 1)].out[0],
                               k == 0 ? in1 : copy.bands[size_t(k - 1)].out[1]};
        for (int32_t ch = 0; ch < 2; ++ch) {
            rig.context.runProcessKernel(m_desc->process, n, b.filtered[ch], copy.filterState[ch][size_t(k)],
                                         in[ch]);
            for (int32_t i = 0; i < n; ++i) {
                b.absInput[ch][i] = std::fabs(in[ch][i]);
                b.absFiltered[ch][i] = std::fabs(b.filtered[ch][i]);
            }
        }
        // The leveller folds channel 1 into channel 0, taking it where it is greater.
        for (int32_t i = 0; i < n; ++i) {
            b.levelInput[i] = b.absInput[1][i] > b.absInput[0][i] ? b.absInput[1][i] : b.absInput[0][i];
            b.levelFiltered[i] =
                b.absFiltered[1][i] > b.absFiltered[0][i] ? b.absFiltered[1][i] : b.absFiltered[0][i];
        }
        runHalmEnvelope(*b.envelope, b.inverted, b.levelFiltered, b.levelInput, b.envelopeOut, n);
        if (!b.envelope->isSignalFinite()) b.envelope->clearSignal();
        for (int32_t ch = 0; ch < 2; ++ch)
            for (int32_t i = 0; i < n; ++i) {
                const double v = (b.filtered[ch][i] - in[ch][i]) * b.envelopeOut[i] + in[ch][i];
                b.out[ch][i] = b.gainActive ? v * b.gain : v;
            }
    }

    void compare(int32_t n) {
        auto same = [&](const double* a, const double* b, const char* what, int32_t k) {
            for (int32_t i = 0; i < n; ++i)
                if (std::memcmp(&a[i], &b[i], sizeof(double)) != 0) {
                    ADD_FAILURE() << what << " of band " << k << " differs at frame " << i << ": " << a[i]
                                  << " against " << b[i];
                    return;
                }
        };
        for (int32_t k = 0; k < m_count; ++k) {
            const CHalmBankBand& a = m_copies[0].bands[size_t(k)];
            const CHalmBankBand& b = m_copies[1].bands[size_t(k)];
            for (int32_t ch = 0; ch < 2; ++ch) {
                if (a.filtered[ch]) same(a.filtered[ch], b.filtered[ch], "filtered", k);
                if (a.absInput[ch]) {
                    same(a.absInput[ch], b.absInput[ch], "|input|", k);
                    same(a.absFiltered[ch], b.absFiltered[ch], "|filtered|", k);
                }
                same(a.out[ch], b.out[ch], "output", k);
                EXPECT_EQ(std::memcmp(m_copies[0].filterState[ch][size_t(k)],
                                      m_copies[1].filterState[ch][size_t(k)], size_t(m_desc->stateBytes)),
                          0)
                    << "filter state of band " << k;
            }
            if (a.envelopeOut) {
                same(a.levelInput, b.levelInput, "input level", k);
                same(a.levelFiltered, b.levelFiltered, "filtered level", k);
                same(a.envelopeOut, b.envelopeOut, "envelope", k);
            }
            EXPECT_EQ(std::memcmp(a.envelope, b.envelope, sizeof(CHalmEnvState)), 0)
                << "envelope state of band " << k;
        }
    }

    int32_t m_count;
    BankBuffers m_buffers;
    const CDCDAWKernelDesc* m_desc;
    CDCDAWBiquadForm m_form;
    BankChainCopy m_copies[2];
};

std::vector<double> bankNoise(std::mt19937& rng, int32_t n, double level = 0.5) {
    std::normal_distribution<double> d(0.0, level);
    std::vector<double> x(static_cast<size_t>(n));
    for (double& v : x) v = d(rng);
    return x;
}

TEST(HalmBandBank, EveryBufferAndStateMatchesTheModulePathBandAfterBand) {
    // At every register width this processor has: band counts around one register of each width
    // (2, 4, 8), the counts from which the wider registers run, one wavefront (8) and beyond; block
    // lengths shorter than the lag between two bands, odd ones, and long ones.
    struct Case {
        int32_t key;
        int32_t bands;
    };
    const Case cases[] = {
        {kDCDAWKeyBiquad, 1},        {kDCDAWKeyBiquad, 2},         {kDCDAWKeyBiquad, 3},
        {kDCDAWKeyBiquad, 4},        {kDCDAWKeyBiquad, 5},         {kDCDAWKeyBiquad, 7},
        {kDCDAWKeyBiquad, 8},        {kDCDAWKeyBiquad, 9},         {kDCDAWKeyBiquad, 12},
        {kDCDAWKeyBiquad, 16},       {kDCDAWKeyBiquad, 17},        {kDCDAWKeyBiquad, 32},
        {kDCDAWKeyBiquadLowPass, 5}, {kDCDAWKeyBiquadHighPass, 4}, {kDCDAWKeyBiquadBandPass, 3},
        {kDCDAWKeyBiquadNotch, 7},   {kDCDAWKeyBiquadNotch, 11}};
    bool ran[9] = {};
    for (int32_t lanes : {2, 4, 8}) {
        if (!limitBankLanes(lanes)) continue;
        for (const Case& c : cases) {
            limitBankLanes(lanes); // the rig of the case before lifted it
            const int32_t width = halmBandBankLanesFor(c.bands);
            ASSERT_LE(width, lanes);
            ran[width] = true;
            SCOPED_TRACE(testing::Message() << "key " << c.key << ", " << c.bands << " bands, " << width
                                            << " lanes of at most " << lanes);
            BankChainRig r(c.key, c.bands);
            std::mt19937 rng{uint32_t(c.key * 100 + c.bands)};
            for (int32_t n : {512, 1, 2, 7, 8, 9, 63, 4096, 300})
                r.block(bankNoise(rng, n), bankNoise(rng, n));
        }
    }
    halmBandBankLimitLanes(8);
    // Every width this processor has ran some of the table, and a limit of two lanes holds for
    // every count.
    for (int32_t lanes : {2, 4, 8})
        EXPECT_EQ(ran[lanes], lanes <= halmBandBankMaxLanes()) << lanes << " lanes";
}

TEST(HalmBandBank, BandsGivenOnlyTheirOutputsEndAsTheModulePathLeavesThem) {
    for (int32_t lanes : {2, 4, 8}) {
        if (!limitBankLanes(lanes)) continue;
        for (int32_t bands : {1, 3, 5, 8, 13}) {
            SCOPED_TRACE(testing::Message() << bands << " bands, at most " << lanes << " lanes");
            BankChainRig r(kDCDAWKeyBiquad, bands, BankBuffers::kOutputs);
            limitBankLanes(lanes);
            std::mt19937 rng{uint32_t(bands)};
            for (int32_t n : {512, 3, 4096, 17}) r.block(bankNoise(rng, n), bankNoise(rng, n));
            // Bands that leave for the module path have their buffers there.
            r.block(bankNoise(rng, 256), bankNoise(rng, 256), {false, true});
            r.block(bankNoise(rng, 256), bankNoise(rng, 256));
        }
    }
    halmBandBankLimitLanes(8);
}

TEST(HalmBandBank, EveryCountOfBandsInAWavefrontMatchesTheModulePath) {
    // A wavefront takes up to eight bands in one, two or four registers: every count from one to
    // eight, alone and after a full wavefront, leaves each register width with every number of
    // idle lanes in its last register, and registers with a band in every lane; with each set of
    // buffers the bank may be given.
    for (int32_t lanes : {2, 4, 8}) {
        if (!limitBankLanes(lanes)) continue;
        for (int32_t last = 1; last <= 8; ++last)
            for (int32_t bands : {last, 8 + last}) {
                SCOPED_TRACE(testing::Message() << bands << " bands, at most " << lanes << " lanes");
                for (BankBuffers buffers :
                     {BankBuffers::kAll, BankBuffers::kFiltered, BankBuffers::kOutputs}) {
                    SCOPED_TRACE(testing::Message() << "buffers " << int(buffers));
                    BankChainRig r(kDCDAWKeyBiquad, bands, buffers);
                    limitBankLanes(lanes);
                    std::mt19937 rng{uint32_t(bands * 10 + lanes)};
                    for (int32_t n : {300, 5}) r.block(bankNoise(rng, n), bankNoise(rng, n));
                }
            }
    }
    halmBandBankLimitLanes(8);
}

TEST(HalmBandBank, LoudQuietAndSilentPassagesMoveTheEnvelopesAlike) {
    // Level steps make every comparison of the followers and of the envelope go both ways; a long
    // silence lets the levels decay towards the detector's floor.
    for (int32_t lanes : {2, 4, 8}) {
        if (!limitBankLanes(lanes)) continue;
        SCOPED_TRACE(testing::Message() << "at most " << lanes << " lanes");
        BankChainRig r(kDCDAWKeyBiquad, lanes == 4 ? 9 : 5);
        limitBankLanes(lanes);
        std::mt19937 rng{7};
        r.block(bankNoise(rng, 512, 0.01), bankNoise(rng, 512, 0.01));
        r.block(bankNoise(rng, 512, 2.0), bankNoise(rng, 512, 0.001));
        r.block(std::vector<double>(24000, 0.0), std::vector<double>(24000, -0.0));
        r.block(bankNoise(rng, 512, 0.3), std::vector<double>(512, 0.0));
    }
}

TEST(HalmBandBank, NonFiniteInputRestartsTheEnvelopesAsTheModulesDo) {
    for (int32_t lanes : {2, 4, 8}) {
        if (!limitBankLanes(lanes)) continue;
        for (double bad :
             {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
            SCOPED_TRACE(testing::Message() << bad << ", at most " << lanes << " lanes");
            BankChainRig r(kDCDAWKeyBiquad, lanes == 4 ? 9 : 3);
            limitBankLanes(lanes);
            std::mt19937 rng{11};
            r.block(bankNoise(rng, 256), bankNoise(rng, 256));
            std::vector<double> x0 = bankNoise(rng, 256), x1 = bankNoise(rng, 256);
            x1[100] = bad;
            r.block(x0, x1);
        }
    }
}

TEST(HalmBandBank, BandsLeaveTheBankForTheModulePathAndComeBackWithoutADifference) {
    // As bands that glide or are metered do: the states pass between the two paths untouched.
    BankChainRig r(kDCDAWKeyBiquad, 6);
    halmBandBankLimitLanes(2);
    std::mt19937 rng{13};
    const std::vector<std::vector<bool>> plans = {{},     {false, false, true},
                                                  {true}, {false, true, false, true, false, true},
                                                  {},     {false, false, false, false, false, true}};
    for (const std::vector<bool>& plan : plans)
        for (int32_t n : {512, 5}) r.block(bankNoise(rng, n), bankNoise(rng, n), plan);
}

TEST(HalmBandBank, AGlidingFilterHasNoSteadyView) {
    KernelRig rig;
    const CDCDAWKernelDesc* desc = dcdawIirKernels(&rig.context, kDCDAWKeyBiquad);
    double* state = rig.state(desc->stateBytes);
    const std::vector<double> c = {1.2, -1.7, 0.65, -1.75, 0.81};
    rig.context.runSetupKernel(desc->init, int32_t(c.size()), state, rig.buffer(c), 48000.0);
    CDCDAWBiquadSteady view;
    EXPECT_TRUE(dcdawBiquadSteady(state, view));
    EXPECT_EQ(view.coefficients[0], 1.2);
    EXPECT_EQ(view.coefficients[3], 1.75); // feedback kept negated
    const std::vector<double> d = {1.1, -1.6, 0.6, -1.7, 0.78};
    rig.context.runSetupKernel(desc->update, int32_t(d.size()), state, rig.buffer(d), 48000.0);
    CDCDAWBiquadSteady gliding;
    EXPECT_FALSE(dcdawBiquadSteady(state, gliding));
    EXPECT_EQ(gliding.coefficients, nullptr);
    EXPECT_EQ(dcdawBiquadForm(desc->process), CDCDAWBiquadForm::kCommon);
    EXPECT_EQ(dcdawBiquadForm(dcdawIirKernels(&rig.context, kDCDAWKeyLowPass1)->process),
              CDCDAWBiquadForm::kNone);
}

} // namespace

} // namespace halmbandbanktest
