// The small modules of a band and of the main chain: absolute value, gain with mute and polarity,
// bypass with group solo, and the signal mix of a dynamic band. Each runs under a fake terminal
// (ModuleRigSupport.h); expected samples are computed here from the inputs.
#include "Audio/Processes/CModAbs.h"
#include "Audio/Processes/CModBypass.h"
#include "Audio/Processes/CModGain.h"
#include "Audio/Processes/CModSignalMix.h"

#include "ModuleRigSupport.h"

#include <cmath>

namespace smallmodulestest {

using namespace moduletest;

namespace {

constexpr double kNoiseBound = 0x1p-42;

// Every value is denormal noise: inside [-2^-42, 2^-42), on the 2^-57 grid, and not all zero.
void expectNoise(const std::vector<double>& v) {
    bool anyNonZero = false;
    for (double x : v) {
        ASSERT_GE(x, -kNoiseBound);
        ASSERT_LT(x, kNoiseBound);
        // Adding the bound maps the range onto whole steps from 0 to 65535, since 2^-41 divided by
        // 2^-57 is 2^16. Zero falls on step 32768, and a noise value between two grid points gives
        // a fraction.
        const double steps = (x + kNoiseBound) / 0x1p-57;
        ASSERT_EQ(steps, std::floor(steps));
        anyNonZero = anyNonZero || x != 0.0;
    }
    EXPECT_TRUE(anyNonZero);
}

} // namespace

TEST(ModAbs, ClearsTheSignBitIntoANewBuffer) {
    Rig<CModAbsModule> rig(0);
    rig.addInput(0);
    rig.port0.signals[0] = {-0.0, -1.5, 2.0, -1e-300, 0.0, -INFINITY};
    auto& m = rig.start();
    rig.beginBlock(m, 0, 6);
    const double* out = m.outputs[0].buffer;
    ASSERT_NE(out, rig.port0.records[0].buffer);
    const double expected[] = {0.0, 1.5, 2.0, 1e-300, 0.0, INFINITY};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(out[i], expected[i]) << i;
        // Needed besides the comparison, because -0.0 == 0.0 holds and EXPECT_EQ alone would
        // accept a sign left on the first sample.
        EXPECT_FALSE(std::signbit(out[i])) << i;
    }
    rig.endBlock(m);
}

// ---- Gain ----------------------------------------------------------------------------------------

struct GainCase {
    const char* what;
    double gain, mute, invert; // NaN: no stored value
    bool passes;               // output is the input buffer itself
    double factor;             // otherwise out = in x factor (ignored when muted)
};

class ModGainCases : public ::testing::TestWithParam<GainCase> {};

TEST_P(ModGainCases, FactorOrPassThrough) {
    const GainCase& c = GetParam();
    Rig<CModGainModule> rig(3);
    rig.addInput(0);
    rig.port0.signals[0] = noiseSignal(64, 3);
    if (!std::isnan(c.gain)) rig.set(0, c.gain);
    if (!std::isnan(c.mute)) rig.set(1, c.mute);
    if (!std::isnan(c.invert)) rig.set(2, c.invert);
    auto& m = rig.start();
    rig.beginBlock(m, 0, 64);
    double* in = rig.port0.records[0].buffer;
    double* out = m.outputs[0].buffer;
    if (c.passes) {
        EXPECT_EQ(out, in);
        EXPECT_EQ(CBlockBufferPool::refCount(in), 2);
    } else {
        ASSERT_NE(out, in);
        for (int i = 0; i < 64; ++i) EXPECT_EQ(out[i], in[i] * c.factor) << i;
    }
    rig.endBlock(m);
}

const double kNone = NAN;

// Mute and invert switch at 0.5: 0.49 leaves mute off, while 0.5 inverts. The signal passes when
// the final factor is unity, so -1 inverted passes and 1 inverted does not. The sum 1.0 + 2e-16
// rounds to the next double above 1, about 2.2e-16 away, and is still taken as unity.
INSTANTIATE_TEST_SUITE_P(Table, ModGainCases,
                         ::testing::Values(GainCase{"defaults", kNone, kNone, kNone, true, 1.0},
                                           GainCase{"unity", 1.0, 0.0, 0.0, true, 1.0},
                                           GainCase{"within a hair of unity", 1.0 + 2e-16, 0.0, 0.0, true,
                                                    1.0},
                                           GainCase{"unity inverted", 1.0, 0.0, 1.0, false, -1.0},
                                           GainCase{"inverted from 0.5", 1.0, 0.0, 0.5, false, -1.0},
                                           GainCase{"+6 dB", std::pow(10.0, 6.0 / 20.0), 0.0, 0.0, false,
                                                    std::pow(10.0, 6.0 / 20.0)},
                                           GainCase{"-6 dB inverted", 0.5, 0.49, 0.7, false, -0.5},
                                           GainCase{"-1 inverted is unity", -1.0, 0.0, 1.0, true, 1.0}),
                         [](const auto& info) {
                             // gtest allows only letters, digits and underscores in a case name
                             // and requires the names to be unique. +6 dB becomes _6_dB, so a row
                             // called -6 dB would collide with it; the word inverted keeps the
                             // existing one apart.
                             std::string n;
                             for (const char* p = info.param.what; *p; ++p)
                                 n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return n;
                         });

TEST(ModGain, MutedInstancesWriteTheirOwnNoise) {
    Rig<CModGainModule> rig(3);
    rig.addInput(0);
    rig.addInput(1);
    rig.port0.signals[0] = noiseSignal(300, 1);
    rig.port0.signals[1] = rig.port0.signals[0];
    rig.set(0, 2.0);
    // Mute wins over the gain of 2.0: the factor is 0, and the output is noise at a very low level
    // instead of exact zeros.
    rig.set(1, 1.0);
    auto& a = rig.start(0);
    auto& b = rig.start(1);
    EXPECT_TRUE(a.isMuted());
    EXPECT_EQ(a.factor(), 0.0);
    const auto outA = rig.run(a, 300, 128)[0];
    const auto outB = rig.run(b, 300, 128)[0];
    expectNoise(outA);
    expectNoise(outB);
    EXPECT_NE(outA, outB);
}

TEST(ModGain, UnmutingAtTheNextUpdate) {
    Rig<CModGainModule> rig(3);
    rig.addInput(0);
    rig.port0.signals[0] = constantSignal(16, 0.25);
    rig.set(1, 1.0);
    auto& m = rig.start();
    expectNoise(rig.run(m, 16)[0]);
    rig.set(1, 0.0);
    rig.set(0, 4.0);
    // The list names the parameters changed since the start. Mute is now off and the gain is 4, so
    // 0.25 becomes exactly 1.0, with no noise left on the signal.
    rig.update(m, {0, 1});
    EXPECT_EQ(rig.run(m, 16)[0], constantSignal(16, 1.0));
}

// ---- Bypass --------------------------------------------------------------------------------------

struct BypassCase {
    const char* what;
    double enable;                  // NaN: no stored value
    bool withDry;                   // port 1 linked to the dry input
    std::vector<double> soloGroup0; // "group-solo" elements of group 0, 1 ("" = no value)
    std::vector<double> soloGroup1;
    int32_t instanceGroup;
    char expect; // 'p' port 0, 'd' port 1, 'n' noise
};

class ModBypassCases : public ::testing::TestWithParam<BypassCase> {};

TEST_P(ModBypassCases, ChoosesTheSignal) {
    const BypassCase& c = GetParam();
    Rig<CModBypassModule> rig(2);
    rig.addInput(0, c.instanceGroup);
    rig.port0.signals[0] = constantSignal(32, 0.5);
    if (c.withDry) {
        rig.addSide(1, 1, c.instanceGroup); // another channel: the one of the same group serves
        rig.port(1).signals[0] = constantSignal(32, -0.75);
    }
    if (!std::isnan(c.enable)) rig.set(0, c.enable);
    CAudioParamStorage& solo = *rig.owner.storages.at(1);
    // Rows with no solo elements leave the storage as the rig made it. If one list is empty and
    // the other is not, both groups exist but the empty one gets no values, which is the empty
    // group of the last row.
    if (!c.soloGroup0.empty() || !c.soloGroup1.empty()) {
        solo.setFormat(1, CAudioParamStorage::kDataReal, false, false);
        solo.setGroupCount(2);
        if (!c.soloGroup0.empty()) setGroupValues(solo, 0, c.soloGroup0);
        if (!c.soloGroup1.empty()) setGroupValues(solo, 1, c.soloGroup1);
    }
    auto& m = rig.start();
    rig.beginBlock(m, 0, 32);
    const double* out = m.outputs[0].buffer;
    switch (c.expect) {
    case 'p':
        EXPECT_EQ(out, rig.port0.records[0].buffer);
        break;
    case 'd':
        EXPECT_EQ(out, rig.port(1).records[0].buffer);
        break;
    default:
        expectNoise(std::vector<double>(out, out + 32));
        break;
    }
    rig.endBlock(m);
}

// Enable switches at 0.5. With solo values {0.0} and {1.0}, group 1 is soloed: an instance in
// group 0 gives noise and one in group 1 passes. Solo acts on the dry input in the same way. An
// enabled bypass without a dry input gives noise even in the soloed group. In {0.0, 1.0} the first
// element is 0, so group 0 does not count as soloed.
INSTANTIATE_TEST_SUITE_P(
    Table, ModBypassCases,
    ::testing::Values(BypassCase{"no value passes", kNone, true, {}, {}, 0, 'p'},
                      BypassCase{"off passes", 0.49, true, {}, {}, 0, 'p'},
                      BypassCase{"on takes the dry input", 0.5, true, {}, {}, 0, 'd'},
                      BypassCase{"on without dry input is noise", 1.0, false, {}, {}, 0, 'n'},
                      BypassCase{"on without dry input ignores solo", 1.0, false, {0.0}, {1.0}, 1, 'n'},
                      BypassCase{"another group soloed mutes", 0.0, true, {0.0}, {1.0}, 0, 'n'},
                      BypassCase{
                          "another group soloed mutes the dry input too", 1.0, true, {1.0}, {0.0}, 1, 'n'},
                      BypassCase{"own group soloed passes", 0.0, true, {0.0}, {1.0}, 1, 'p'},
                      BypassCase{"own group soloed keeps the dry input", 1.0, true, {1.0, 0.0}, {}, 0, 'd'},
                      BypassCase{"only the first element counts", 0.0, true, {0.0, 1.0}, {}, 1, 'p'},
                      BypassCase{"an empty group is skipped", 0.0, true, {}, {0.0}, 0, 'p'}),
    [](const auto& info) {
        std::string n;
        for (const char* p = info.param.what; *p; ++p)
            n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return n;
    });

// ---- Signal mix ----------------------------------------------------------------------------------

class SignalMixRig {
public:
    SignalMixRig() {
        rig.addInput(0);
        rig.addSide(1, 0);
        rig.addSide(2, 0);
        rig.port0.signals[0] = noiseSignal(200, 11);
        rig.port(1).signals[0] = noiseSignal(200, 12);
    }
    void envelope(std::vector<double> e) { rig.port(2).signals[0] = std::move(e); }
    std::vector<double> expected(double gain) {
        std::vector<double> out(200);
        for (size_t i = 0; i < 200; ++i) {
            const double p0 = rig.port0.signals[0][i], p1 = rig.port(1).signals[0][i];
            // The envelope fades from dry to filtered: with p0 = 1, p1 = 0 and an envelope of 0.25
            // the result is 0.25. The order of the operations matters, since one test compares
            // these doubles for exact equality.
            out[i] = (p0 - p1) * rig.port(2).signals[0][i] + p1;
            if (gain != 1.0) out[i] *= gain;
        }
        return out;
    }
    Rig<CModSignalMixModule> rig{3};
};

TEST(ModSignalMix, EnvelopeOneIsTheFilteredSignalAndZeroTheDry) {
    SignalMixRig s;
    s.envelope(constantSignal(200, 1.0));
    auto& m = s.rig.start();
    EXPECT_TRUE(m.isComplete());
    // (p0 - p1) + p1 is p0 up to one rounding.
    const auto filtered = s.rig.run(m, 200, 64)[0];
    for (size_t i = 0; i < 200; ++i) ASSERT_NEAR(filtered[i], s.rig.port0.signals[0][i], 4e-16) << i;
    s.envelope(constantSignal(200, 0.0));
    // At 0 the difference drops out and p1 is left without rounding, so this comparison is exact.
    // The module is not updated in between: it reads the envelope as a signal in each run.
    EXPECT_EQ(s.rig.run(m, 200, 64)[0], s.rig.port(1).signals[0]);
    s.envelope(noiseSignal(200, 13, 2.0));
    EXPECT_EQ(s.rig.run(m, 200, 64)[0], s.expected(1.0));
}

struct MixGainCase {
    double gainDb, dbMult, dbMult2, expectedDb;
};

class ModSignalMixGain : public ::testing::TestWithParam<MixGainCase> {};

TEST_P(ModSignalMixGain, GainInDecibels) {
    const MixGainCase& c = GetParam();
    SignalMixRig s;
    s.envelope(noiseSignal(200, 14));
    s.rig.set(0, std::pow(10.0, c.gainDb / 20.0));
    s.rig.set(1, c.dbMult);
    s.rig.set(2, c.dbMult2);
    auto& m = s.rig.start();
    const double g = std::pow(10.0, c.expectedDb / 20.0);
    // Gain counts as inactive when the decibels sum to 0, even for a stored gain of -6 dB whose
    // two terms cancel.
    EXPECT_EQ(m.isGainActive(), c.expectedDb != 0.0);
    const auto out = s.rig.run(m, 200)[0];
    const auto want = s.expected(g);
    for (size_t i = 0; i < 200; ++i) EXPECT_NEAR(out[i], want[i], 1e-14 * (1.0 + std::fabs(want[i]))) << i;
}

// The rows follow gainDb x dbMult + |gainDb| x dbMult2. For -6, 2 and 0.5 that is -12 + 3 = -9,
// and for -6, 1 and 1 it is -6 + 6 = 0.
INSTANTIATE_TEST_SUITE_P(Table, ModSignalMixGain,
                         ::testing::Values(MixGainCase{6.0, 1.0, 0.0, 6.0}, MixGainCase{-6.0, 0.0, 1.0, 6.0},
                                           MixGainCase{6.0, 0.0, 1.0, 6.0}, MixGainCase{-6.0, 1.0, 1.0, 0.0},
                                           MixGainCase{-6.0, 0.5, 0.0, -3.0},
                                           MixGainCase{-6.0, 2.0, 0.5, -9.0},
                                           MixGainCase{12.0, 0.0, 0.0, 0.0},
                                           MixGainCase{0.0, 1.0, 1.0, 0.0}));

TEST(ModSignalMix, WithoutEnvelopeOrDryPortItPassesTheFilteredSignal) {
    Rig<CModSignalMixModule> rig(3);
    rig.addInput(0);
    rig.addSide(1, 0);
    // Applying this gain would change the samples, so the address check below also shows that the
    // gain of 2 is ignored while the envelope is missing.
    rig.set(0, 2.0);
    auto& m = rig.start();
    EXPECT_FALSE(m.isComplete());
    rig.beginBlock(m, 0, 16);
    EXPECT_EQ(m.outputs[0].buffer, rig.port0.records[0].buffer);
    rig.endBlock(m);
}

// A group's channels share one envelope: a channel without its own takes the group's last.
TEST(ModSignalMix, ChannelsOfAGroupShareTheGroupsEnvelope) {
    Rig<CModSignalMixModule> rig(3);
    rig.addInput(0, 0);
    rig.addInput(1, 0);
    rig.addInput(2, 1);
    for (int c = 0; c < 3; ++c) {
        rig.addSide(1, c, c < 2 ? 0 : 1);
        // With 1 on port 0 and 0 on port 1 the mix reduces to the envelope itself, so the outputs
        // can be read as envelope values.
        rig.port0.signals[size_t(c)] = constantSignal(8, 1.0);
        rig.port(1).signals[size_t(c)] = constantSignal(8, 0.0);
    }
    rig.addSide(2, 0, 0); // one envelope per group, on the group's first channel
    rig.addSide(2, 2, 1);
    // The index counts the sides of the port in the order they were added, not the channels:
    // signals[1] belongs to the side of channel 2.
    rig.port(2).signals[0] = constantSignal(8, 0.25);
    rig.port(2).signals[1] = constantSignal(8, 0.5);
    auto& left = rig.start(0);
    auto& right = rig.start(1);
    auto& other = rig.start(2);
    EXPECT_EQ(rig.run(left, 8)[0], constantSignal(8, 0.25));
    // Channel 1 has no envelope side, and 0.25 instead of 0.5 shows that it took the one of its
    // own group.
    EXPECT_EQ(rig.run(right, 8)[0], constantSignal(8, 0.25));
    EXPECT_EQ(rig.run(other, 8)[0], constantSignal(8, 0.5));
}

} // namespace smallmodulestest
