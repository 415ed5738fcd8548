// The channel leveler against plain per-sample reductions computed here: maximum or minimum,
// mean or mean square, the blend between them and the pull of each channel towards the result.
#include "Audio/Processes/CModLeveler.h"

#include "ModuleRigSupport.h"

#include <cmath>

namespace levelertest {

using namespace moduletest;

namespace {

constexpr int32_t kFrames = 300;

// Defaults give the plain maximum on one output. mode, avgMode and outMode are switches that
// expected() rounds to the nearest integer, so 0.4 counts as 0 and 0.6 as 1; mix and linking are
// used as fractions.
struct Mode {
    double mode = 0, mix = 0, linking = 1, avgMode = 0, outMode = 0;
};

class LevelerRig {
public:
    // Each channel gets its own noise seed, so the channels differ. The samples are made
    // non-negative because the power modes square the extreme after picking it: of -3 and 2 the
    // maximum is 2, squared 4, while the largest power is 9.
    LevelerRig(int32_t channels, const Mode& mode) {
        for (int32_t c = 0; c < channels; ++c) {
            rig.addInput(c);
            rig.port0.signals[size_t(c)] = noiseSignal(kFrames, 100 + uint32_t(c));
            for (double& x : rig.port0.signals[size_t(c)]) x = std::fabs(x);
        }
        store(mode);
    }
    // Only stores the values. A running module is told of them by a separate rig.update naming the
    // changed slots, which lets a test store a value without announcing it.
    void store(const Mode& m) {
        rig.set(0, m.mode);
        rig.set(1, m.mix);
        rig.set(2, m.linking);
        rig.set(3, m.avgMode);
        rig.set(4, m.outMode);
    }
    CModLevelerModule& start() {
        std::vector<int32_t> all;
        for (int32_t c = 0; c < rig.port0.count; ++c) all.push_back(c);
        return rig.start(all);
    }
    double x(int32_t c, size_t i) const { return rig.port0.signals[size_t(c)][i]; }

    // What the outputs should be, from the definition of each mode.
    std::vector<std::vector<double>> expected(const Mode& m) const {
        const int32_t n = rig.port0.count;
        const bool powers = std::lround(m.avgMode) == 1;
        const bool squared = std::lround(m.outMode) == 1;
        // The comparison is exact: only a linking of 1.0 merges the group into one output, and any
        // lower value keeps one per channel.
        const bool oneOut = m.linking == 1.0 && n >= 2;
        std::vector<std::vector<double>> out(size_t(oneOut ? 1 : n), std::vector<double>(kFrames));
        for (size_t i = 0; i < kFrames; ++i) {
            // Without linking, or with a single channel, there is nothing to reduce: mode, mix and
            // avgMode drop out and only outMode still acts. This must come before the reduction,
            // which would otherwise take avgMode's squares and roots.
            if (m.linking == 0.0 || n < 2) {
                for (int32_t c = 0; c < n; ++c) out[size_t(c)][i] = squared ? x(c, i) * x(c, i) : x(c, i);
                continue;
            }
            double extreme = x(0, i), sum = 0.0;
            for (int32_t c = 0; c < n; ++c) {
                extreme = std::lround(m.mode) != 0 ? std::min(extreme, x(c, i)) : std::max(extreme, x(c, i));
                sum += powers ? x(c, i) * x(c, i) : x(c, i);
            }
            // Brings the extreme into the same domain as the average, so that the blend below
            // never mixes a level with a power.
            if (powers) extreme *= extreme;
            const double average = sum / n;
            // Mix 0 keeps the extreme and 1 the average. Inputs 0.2 and 0.6 with the maximum and
            // mix 0.5: the average is 0.4, and 0.6 + (0.4 - 0.6) * 0.5 = 0.5.
            const double combined = extreme + (average - extreme) * m.mix;
            // Converts from the working domain to the requested one: levels are squared for a
            // squared output, powers are rooted for a linear one, and when both agree the value is
            // left alone.
            auto finish = [&](double v) {
                if (!powers && squared) return v * v;
                if (powers && !squared) return std::sqrt(v);
                return v;
            };
            if (oneOut) {
                out[0][i] = finish(combined);
            } else {
                for (int32_t c = 0; c < n; ++c) {
                    const double y = powers ? x(c, i) * x(c, i) : x(c, i);
                    // The pull happens before the conversion, in the domain of combined. With
                    // levels, a channel at 0.2, a combined value of 0.6 and linking 0.5 give 0.4.
                    out[size_t(c)][i] = finish(y + (combined - y) * m.linking);
                }
            }
        }
        return out;
    }

    Rig<CModLevelerModule> rig{5};
};

// The sizes are asserted first because want is indexed by got's positions. A failed ASSERT leaves
// only this helper; the calling test carries on after it.
void expectClose(const std::vector<std::vector<double>>& got, const std::vector<std::vector<double>>& want,
                 double tolerance) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t c = 0; c < got.size(); ++c) {
        ASSERT_EQ(got[c].size(), want[c].size());
        for (size_t i = 0; i < got[c].size(); ++i)
            ASSERT_NEAR(got[c][i], want[c][i], tolerance) << c << ":" << i;
    }
}

} // namespace

TEST(ModLeveler, ProductSettingGivesThePerSampleMaximumOfTheGroup) {
    Mode product; // maximum, mix 0, linking 100 %, "Avg", "Lin"
    LevelerRig l(2, product);
    auto& m = l.start();
    EXPECT_EQ(m.outputCount, 1);
    EXPECT_EQ(m.outputs[0].code, 0);
    EXPECT_EQ(l.rig.owner.formatChanges, 1); // the first update always publishes
    const auto out = l.rig.run(m, kFrames, 128);
    ASSERT_EQ(out.size(), 1u);
    // Compared exactly: with mix 0 and no powers the result is one of the two input samples, so no
    // rounding is allowed for.
    for (size_t i = 0; i < kFrames; ++i) ASSERT_EQ(out[0][i], std::max(l.x(0, i), l.x(1, i))) << i;
}

TEST(ModLeveler, OneChannelIsPassedThroughOrSquared) {
    for (double outMode : {0.0, 1.0}) {
        Mode mode;
        mode.outMode = outMode;
        // Must have no effect, since a lone channel has no average to blend with.
        mode.mix = 0.5;
        LevelerRig l(1, mode);
        auto& m = l.start();
        l.rig.beginBlock(m, 0, 64);
        double* in = l.rig.port0.records[0].buffer;
        if (outMode == 0.0) {
            EXPECT_EQ(m.outputs[0].buffer, in);
        } else {
            // Squaring has to use another buffer: written in place it would overwrite the input
            // that the next line compares against.
            ASSERT_NE(m.outputs[0].buffer, in);
            for (int i = 0; i < 64; ++i) EXPECT_EQ(m.outputs[0].buffer[i], in[i] * in[i]);
        }
        l.rig.endBlock(m);
    }
}

TEST(ModLeveler, NoLinkingSharesEveryInput) {
    Mode mode;
    mode.linking = 0.0;
    LevelerRig l(3, mode);
    auto& m = l.start();
    EXPECT_EQ(m.outputCount, 3);
    l.rig.beginBlock(m, 0, 64);
    // Same pointers, not just equal samples: unlinked linear channels are handed on without a
    // copy. The check sits between beginBlock and endBlock, while the block's buffers are in use.
    for (int c = 0; c < 3; ++c) EXPECT_EQ(m.outputs[c].buffer, l.rig.port0.records[c].buffer) << c;
    l.rig.endBlock(m);
}

TEST(ModLeveler, HalfLinkingGivesOneOutputPerChannelAndTellsTheOwner) {
    Mode mode;
    LevelerRig l(2, mode);
    auto& m = l.start();
    ASSERT_EQ(m.outputCount, 1);
    // Taken after start, whose own first update already counts as a format change.
    const int before = l.rig.owner.formatChanges;
    mode.linking = 0.5;
    l.store(mode);
    l.rig.update(m, {CModLevelerModule::kSlotLinking});
    EXPECT_EQ(m.outputCount, 2);
    EXPECT_EQ(l.rig.owner.formatChanges, before + 1);
    for (int c = 0; c < 2; ++c) {
        EXPECT_EQ(m.outputs[c].code, c);
        EXPECT_EQ(m.outputs[c].buffer, nullptr);
    }
    const auto out = l.rig.run(m, kFrames);
    for (size_t i = 0; i < kFrames; ++i) {
        const double c = std::max(l.x(0, i), l.x(1, i));
        // An exact comparison, so the order of operations matters: 0.5 * x + 0.5 * c is the same
        // value on paper but may round differently.
        for (int ch = 0; ch < 2; ++ch) ASSERT_EQ(out[size_t(ch)][i], l.x(ch, i) + (c - l.x(ch, i)) * 0.5);
    }
    // A change that keeps the count does not bother the owner.
    mode.linking = 0.25;
    l.store(mode);
    l.rig.update(m, {CModLevelerModule::kSlotLinking});
    EXPECT_EQ(l.rig.owner.formatChanges, before + 1);
}

TEST(ModLeveler, OnlyChangedParametersAreReadAgain) {
    Mode mode;
    LevelerRig l(2, mode);
    auto& m = l.start();
    mode.mode = 1.0; // stored but its flag not raised: still the maximum
    l.store(mode);
    // Raises a different flag, so an update does run but has no cause to read the mode again.
    l.rig.update(m, {CModLevelerModule::kSlotMix});
    auto out = l.rig.run(m, kFrames);
    EXPECT_EQ(out[0][7], std::max(l.x(0, 7), l.x(1, 7)));
    // Nothing is stored anew here; raising the right flag alone makes the earlier value take
    // effect and turns the maximum into the minimum.
    l.rig.update(m, {CModLevelerModule::kSlotMode});
    out = l.rig.run(m, kFrames);
    EXPECT_EQ(out[0][7], std::min(l.x(0, 7), l.x(1, 7)));
}

TEST(ModLeveler, RmsOfTheGroupAndMaximumThroughPowers) {
    Mode rms;
    rms.mix = 1.0;
    rms.avgMode = 1.0;
    LevelerRig l(3, rms);
    auto& m = l.start();
    const auto out = l.rig.run(m, kFrames);
    for (size_t i = 0; i < kFrames; ++i) {
        const double ms = (l.x(0, i) * l.x(0, i) + l.x(1, i) * l.x(1, i) + l.x(2, i) * l.x(2, i)) / 3.0;
        ASSERT_NEAR(out[0][i], std::sqrt(ms), 1e-15);
    }
    // Mix stays 0, so the maximum is squared and then rooted. In double arithmetic sqrt(x * x)
    // gives back a non-negative x unless the square over- or underflows, hence the tighter
    // tolerance.
    Mode maxRms;
    maxRms.avgMode = 1.0;
    LevelerRig k(3, maxRms);
    auto& n = k.start();
    const auto out2 = k.rig.run(n, kFrames);
    for (size_t i = 0; i < kFrames; ++i)
        ASSERT_NEAR(out2[0][i], std::max({k.x(0, i), k.x(1, i), k.x(2, i)}), 1e-16);
}

struct LevelerCase {
    int32_t channels;
    Mode mode;
};

class ModLevelerCases : public ::testing::TestWithParam<LevelerCase> {};

// Any channel count and mode against a plain per-sample reduction; blocks of varying length; and
// every buffer goes back to the pool after each block.
TEST_P(ModLevelerCases, MatchesPlainReduction) {
    const LevelerCase& c = GetParam();
    LevelerRig l(c.channels, c.mode);
    auto& m = l.start();
    const auto out = l.rig.run(m, kFrames, 97);
    expectClose(out, l.expected(c.mode), 1e-14);
    const int32_t sizeClass = 0; // 64 frames: 512 bytes
    // A first block of this size lets the pool settle, so buffers it may create then do not count.
    // The next block of the same size must leave the free count unchanged.
    l.rig.beginBlock(m, 0, 64);
    l.rig.endBlock(m);
    const int32_t free = l.rig.pool.freeCount(sizeClass);
    l.rig.beginBlock(m, 0, 64);
    l.rig.endBlock(m);
    EXPECT_EQ(l.rig.pool.freeCount(sizeClass), free);
}

// Arguments follow the slot order of store, so each table row below reads as the five parameters.
Mode mode(double mode, double mix, double linking, double avg, double out) {
    Mode m;
    m.mode = mode;
    m.mix = mix;
    m.linking = linking;
    m.avgMode = avg;
    m.outMode = out;
    return m;
}

// The rows cover one channel, no linking, partial and full linking, and both domains on either
// side. The 0.6 row checks that a fractional mode rounds to the minimum; with its mix of 0.3 the
// extreme still shows in the result.
INSTANTIATE_TEST_SUITE_P(
    Table, ModLevelerCases,
    ::testing::Values(LevelerCase{2, mode(0, 0, 1, 0, 0)}, LevelerCase{2, mode(1, 0, 1, 0, 0)},
                      LevelerCase{4, mode(0, 0, 1, 0, 0)}, LevelerCase{5, mode(0, 0, 1, 0, 0)},
                      LevelerCase{5, mode(1, 0, 1, 0, 0)}, LevelerCase{8, mode(0, 1, 1, 0, 0)},
                      LevelerCase{9, mode(0, 1, 1, 1, 0)}, LevelerCase{7, mode(0.6, 0.3, 1, 0, 1)},
                      LevelerCase{6, mode(0, 0.3, 0.7, 1, 0)}, LevelerCase{3, mode(0, 0.3, 0.7, 1, 1)},
                      LevelerCase{3, mode(1, 0.5, 0.7, 0, 1)}, LevelerCase{2, mode(0, 0, 0, 0, 1)},
                      LevelerCase{16, mode(0, 0.5, 1, 1, 1)}, LevelerCase{13, mode(1, 0, 0.4, 0, 0)},
                      LevelerCase{1, mode(0, 0.5, 0.5, 1, 1)}, LevelerCase{2, mode(0.4, 1, 1, 0, 1)}));

} // namespace levelertest
