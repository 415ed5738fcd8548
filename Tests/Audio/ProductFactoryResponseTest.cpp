// Every factory program rendered through the product's instance, its response measured where its
// description makes a claim: steady tones are played until the dynamics have settled, and the
// output's level at a frequency is read with a Hann-windowed single-frequency transform of the
// test's own, against the input's level read the same way. A cut must measure below 0 dB, a lift
// above it, and nothing at or below a high-pass corner (at or above a low-pass corner) may rise
// above 0 dB. The dynamic bands follow how much their own band dominates the signal, not its
// absolute level, so "only when the band builds up" is checked as a tone that dominates against
// the same tone held quiet under a louder one elsewhere.
#include "ProductTreeSupport.h"
#include "WrapperTestSupport.h"

#include "Audio/Params/CAudioParamRegistry.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <complex>
#include <numbers>
#include <set>
#include <string>
#include <vector>

namespace productfactoryresponsetest {

namespace {

using namespace wraptest;

constexpr double kRate = 48000.0;
constexpr size_t kBlock = 256;
// Settling covers the slowest dynamics mode ("Relaxed": a 0.5 s level release) several times over.
constexpr size_t kSettle = 2 * 48000;
constexpr size_t kMeasure = 24000;

enum class Pair { Both, Mid, Side };

// What is played: tone 1 (the one a claim is about), optionally a louder tone 2 elsewhere. Both
// reach both channels: the same on each (Both, Mid) or with the right channel inverted (Side).
struct Signal {
    double f1;
    double a1 = 0.25;
    double f2 = 0.0;
    double a2 = 0.0;
    Pair pair = Pair::Both;
};
Signal tone(double f) { return {f}; }
Signal quietUnder(double f, double loud) { return {f, 0.02, loud, 0.5}; }
Signal side(double f) { return {f, 0.25, 0.0, 0.0, Pair::Side}; }
Signal mid(double f) { return {f, 0.25, 0.0, 0.0, Pair::Mid}; }

// A claim: the output at frequency f (tone 1's when 0), against tone 1's input level, lies
// within [lo, hi] dB.
struct Claim {
    const char* program;
    const char* what;
    Signal signal;
    double lo;
    double hi;
    double f = 0.0;
};

constexpr double kAny = 1e9;

// The level of frequency f in x[from, from + n): a Hann-windowed projection onto e^(-jwt).
double levelAt(const std::vector<double>& x, size_t from, size_t n, double f) {
    std::complex<double> sum = 0.0;
    double weight = 0.0;
    for (size_t i = 0; i < n; ++i) {
        const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * double(i) / double(n));
        const double phase = 2.0 * std::numbers::pi * f * double(from + i) / kRate;
        sum += w * x[from + i] * std::complex<double>(std::cos(phase), -std::sin(phase));
        weight += w;
    }
    return 2.0 * std::abs(sum) / weight;
}

const std::vector<Claim>& claims() {
    static const std::vector<Claim> table = {
        // Every default: nothing is changed.
        {"Default", "flat at 100 Hz", tone(100), -0.05, 0.05},
        {"Default", "flat at 1 kHz", tone(1000), -0.05, 0.05},
        {"Default", "flat at 10 kHz", tone(10000), -0.05, 0.05},

        // "Clears low rumble and mud, lifts intelligibility only while the voice is dull."
        {"Vocal Presence", "clears rumble", tone(30), -kAny, -10.0},
        {"Vocal Presence", "no bump below the 90 Hz high-pass", tone(45), -kAny, 0.0},
        {"Vocal Presence", "no bump below the 90 Hz high-pass", tone(70), -kAny, 0.0},
        {"Vocal Presence", "no bump at the 90 Hz high-pass", tone(90), -kAny, 0.0},
        {"Vocal Presence", "no bump just above the 90 Hz high-pass", tone(100), -kAny, 0.0},
        {"Vocal Presence", "clears mud", tone(300), -kAny, -1.0},
        {"Vocal Presence", "lifts presence", tone(3000), 0.5, 3.5},
        {"Vocal Presence", "lifts presence fully while the voice is dull", quietUnder(3000, 300), 2.5, 3.5},

        // "A dynamic cut on the sibilance band that acts only on loud "s" sounds."
        {"De-esser", "cuts a dominant sibilance", tone(6500), -8.0, -1.5},
        {"De-esser", "leaves quiet sibilance under louder sound", quietUnder(6500, 1000), -0.5, 0.1},
        {"De-esser", "leaves the voice alone", tone(1000), -0.2, 0.1},

        // "Holds back boomy lows only when they build up; a steep cut below the useful range."
        {"Low-End Control", "steep cut an octave below 30 Hz", tone(15), -kAny, -9.0},
        {"Low-End Control", "no bump at the 30 Hz high-pass", tone(30), -kAny, 0.0},
        {"Low-End Control", "no bump just above the 30 Hz high-pass", tone(36), -kAny, 0.0},
        {"Low-End Control", "holds back built-up lows", tone(120), -5.0, -1.0},
        {"Low-End Control", "leaves lows under louder sound", quietUnder(120, 1000), -0.5, 0.1},

        // "A gentle, slowly moving lift of the top octave for a finished mix, oversampled."
        {"Mastering Air", "lifts the top octave", tone(16000), 0.3, 2.05},
        {"Mastering Air", "lifts the top octave under louder sound", quietUnder(16000, 1000), 1.0, 2.05},
        {"Mastering Air", "no dip before the lift", tone(6000), -0.05, 2.05},
        {"Mastering Air", "leaves the mids", tone(1000), -0.1, 0.2},

        // "Left and right coded as mid and side; the side's highs are lifted."
        {"Mid/Side Widening", "lifts the side's highs", side(10000), 1.0, 3.05},
        {"Mid/Side Widening", "no dip below the side's shelf", side(3000), -0.05, 3.05},
        {"Mid/Side Widening", "leaves the mid's highs", mid(10000), -0.1, 0.1},
        {"Mid/Side Widening", "leaves the mid's lows", mid(60), -0.1, 0.1},
        {"Mid/Side Widening", "no bump below the side's 120 Hz high-pass", side(60), -kAny, 0.0},
        {"Mid/Side Widening", "no bump at the side's 120 Hz high-pass", side(120), -kAny, 0.0},

        // "A static, wide cut of the low mids."
        {"Mud Cut", "cuts 3 dB at 250 Hz", tone(250), -3.1, -2.9},
        {"Mud Cut", "the same cut whatever else plays", quietUnder(250, 2000), -3.1, -2.9},
        {"Mud Cut", "wide: still cuts an octave below", tone(125), -3.0, -0.3},
        {"Mud Cut", "wide: still cuts an octave above", tone(500), -3.0, -0.3},

        // "Weight and attack for drums, following the hits."
        {"Drum Punch", "weight", tone(60), 0.5, 3.5},
        {"Drum Punch", "attack", tone(4000), 0.5, 2.5},

        // "Body kept in check and a clear top for strummed guitar."
        {"Acoustic Guitar", "body kept in check", tone(200), -3.0, -0.5},
        {"Acoustic Guitar", "clear top", tone(5000), 0.5, 3.5},
        {"Acoustic Guitar", "clear top", tone(12000), 0.5, 3.5},
        {"Acoustic Guitar", "no bump below the 80 Hz high-pass", tone(50), -kAny, 0.0},
        {"Acoustic Guitar", "no bump at the 80 Hz high-pass", tone(80), -kAny, 0.0},

        // "Low fundamentals and the growl of the upper mids for bass guitar."
        {"Bass Focus", "lifts the low E's fundamental", tone(41.2), 0.3, 2.05},
        {"Bass Focus", "lifts the A's fundamental", tone(55), 0.5, 2.05},
        {"Bass Focus", "growl of the upper mids", tone(800), 0.5, 2.05},
        {"Bass Focus", "no bump at the 25 Hz high-pass", tone(25), -kAny, 0.0},
        {"Bass Focus", "no bump below the 25 Hz high-pass", tone(18), -kAny, 0.0},
        {"Bass Focus", "no bump at the 9 kHz low-pass", tone(9000), -kAny, 0.0},
        {"Bass Focus", "no bump above the 9 kHz low-pass", tone(12000), -kAny, 0.0},

        // "Saturated low-mid lift for thin sources, with a soft top."
        {"Harmonic Warmth", "low-mid lift", tone(180), 0.5, 3.5},
        {"Harmonic Warmth", "saturated: the lift brings harmonics", tone(180), -80.0, -3.0, 540.0},
        {"Harmonic Warmth", "soft top", tone(14000), -1.55, -0.5},
        {"Harmonic Warmth", "no bump before the soft top", tone(5000), -kAny, 0.05},
    };
    return table;
}

class ProductFactoryResponse : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(tree.error, std::vector<std::string>{});
        ASSERT_EQ(takeMessage(wrapper.init()), "");
        wrapper.open();
        wrapper.configure({"L", "R"}, 2, kRate);
        wrapper.startProcessing();
        registry = wrapper.paramRegistry();
        ASSERT_NE(registry, nullptr);
    }
    void TearDown() override { wrapper.stopProcessing(); }

    std::vector<std::string> programTitles() {
        CStringArray names;
        int32_t current = 0;
        registry->getProgramNames(true, names, current);
        std::vector<std::string> titles;
        for (int32_t i = 0; i < names.count(); ++i) {
            std::string name = str(names[i]);
            titles.push_back(name.substr(name.find(':') + 1));
        }
        return titles;
    }

    // The program loaded fresh (every state cleared), the signal played until it settled; the
    // measured response in dB.
    double measure(int32_t program, const Claim& claim) {
        wrapper.stopProcessing();
        registry->activateFactoryPreset(program);
        wrapper.startProcessing();
        const Signal& s = claim.signal;
        const size_t total = (kSettle + kMeasure + kBlock - 1) / kBlock * kBlock;
        std::vector<double> in(total), out(total);
        std::vector<float> left(kBlock), right(kBlock), outLeft(kBlock), outRight(kBlock);
        for (size_t at = 0; at < total; at += kBlock) {
            for (size_t i = 0; i < kBlock; ++i) {
                const double t = double(at + i) / kRate;
                const double x = s.a1 * std::sin(2.0 * std::numbers::pi * s.f1 * t) +
                                 s.a2 * std::sin(2.0 * std::numbers::pi * s.f2 * t);
                in[at + i] = x;
                left[i] = float(x);
                right[i] = float(s.pair == Pair::Side ? -x : x);
            }
            const void* inputs[2] = {left.data(), right.data()};
            void* outputs[2] = {outLeft.data(), outRight.data()};
            wrapper.render(inputs, outputs, int32_t(kBlock));
            for (size_t i = 0; i < kBlock; ++i)
                out[at + i] = s.pair == Pair::Both ? double(outLeft[i])
                              : s.pair == Pair::Mid ? 0.5 * (double(outLeft[i]) + double(outRight[i]))
                                                    : 0.5 * (double(outLeft[i]) - double(outRight[i]));
        }
        const double f = claim.f > 0.0 ? claim.f : s.f1;
        return 20.0 * std::log10(levelAt(out, kSettle, kMeasure, f) / levelAt(in, kSettle, kMeasure, s.f1));
    }

    ProductTree tree;
    TestWrapper wrapper;
    CAudioParamRegistry* registry = nullptr;
};

// The measurement itself: a tone through a plain delay-free gain reads back as that gain, and a
// quiet tone keeps its level beside a louder one.
TEST(FactoryResponseLevel, ReadsATonesLevelBesideALouderOne) {
    std::vector<double> x(kMeasure);
    for (size_t i = 0; i < x.size(); ++i) {
        const double t = double(i) / kRate;
        x[i] = 0.02 * std::sin(2.0 * std::numbers::pi * 41.2 * t + 0.3) + 0.5 * std::sin(2.0 * std::numbers::pi * 300.0 * t);
    }
    EXPECT_NEAR(levelAt(x, 0, kMeasure, 41.2), 0.02, 0.02 * 1e-3);
    EXPECT_NEAR(levelAt(x, 0, kMeasure, 300.0), 0.5, 0.5 * 1e-3);
    EXPECT_LT(levelAt(x, 0, kMeasure, 5000.0), 1e-6);
}

// Every program of the bank comes with the claims of its description, and every claim names a
// program of the bank.
TEST_F(ProductFactoryResponse, EveryProgramHasClaims) {
    const std::vector<std::string> titles = programTitles();
    EXPECT_EQ(titles.size(), 11u);
    std::set<std::string> claimed;
    for (const Claim& claim : claims()) claimed.insert(claim.program);
    EXPECT_EQ(claimed, std::set<std::string>(titles.begin(), titles.end()));
}

class ProductFactoryProgram : public ProductFactoryResponse, public ::testing::WithParamInterface<const char*> {};

TEST_P(ProductFactoryProgram, DoesWhatItsDescriptionSays) {
    const std::vector<std::string> titles = programTitles();
    int32_t program = -1;
    for (size_t i = 0; i < titles.size(); ++i)
        if (titles[i] == GetParam()) program = int32_t(i);
    ASSERT_GE(program, 0) << GetParam();
    for (const Claim& claim : claims()) {
        if (std::string(claim.program) != GetParam()) continue;
        const double dB = measure(program, claim);
        EXPECT_TRUE(dB >= claim.lo && dB <= claim.hi)
            << claim.what << " at " << (claim.f > 0.0 ? claim.f : claim.signal.f1) << " Hz measures " << dB
            << " dB, outside [" << claim.lo << ", " << claim.hi << "]";
    }
}

INSTANTIATE_TEST_SUITE_P(Bank, ProductFactoryProgram,
                         ::testing::Values("Default", "Vocal Presence", "De-esser", "Low-End Control",
                                           "Mastering Air", "Mid/Side Widening", "Mud Cut", "Drum Punch",
                                           "Acoustic Guitar", "Bass Focus", "Harmonic Warmth"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string name;
                             for (const char* c = info.param; *c; ++c)
                                 if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                             return name;
                         });

} // namespace

} // namespace productfactoryresponsetest
