// The dynamic band's envelope against a detector written out here in long double from the steps
// it follows, with follower coefficients found from their defining property (a one-pole whose
// response is 3 dB down at 1 / t Hz) by bisection rather than by the closed form.
#include "Audio/Processes/CModHalmEnvEQ.h"

#include "ModuleRigSupport.h"

#include <cmath>
#include <complex>

namespace halmenveqtest {

using namespace moduletest;

namespace {

constexpr double kRate = 48000.0;
constexpr long double kPiL = 3.14159265358979323846L;

// The k of y <- y + k (x - y) whose magnitude response is 1/sqrt(2) at 1 / t Hz.
long double followerCoefficient(long double seconds, long double rate) {
    const long double w = 2.0L * kPiL / (seconds * rate);
    auto power = [&](long double k) {
        const std::complex<long double> z = std::polar(1.0L, -w);
        return std::norm(k / (1.0L - (1.0L - k) * z));
    };
    long double lo = 0.0L, hi = 1.0L; // the power at w rises with k
    for (int i = 0; i < 200; ++i) {
        const long double mid = (lo + hi) / 2.0L;
        (power(mid) < 0.5L ? lo : hi) = mid;
    }
    return (lo + hi) / 2.0L;
}

struct Settings {
    bool invert = false;
    double attack = 0.005, release = 0.1, dyn = 1.0, envAttack = 0.001, envRelease = 0.01;
};

// The detector, step by step.
class Reference {
public:
    explicit Reference(const Settings& s) { set(s); }
    void set(const Settings& s) {
        invert = s.invert;
        dyn = s.dyn;
        kA = followerCoefficient(s.attack, kRate);
        kR = followerCoefficient(s.release, kRate);
        kEA = followerCoefficient(s.envAttack, kRate);
        kER = followerCoefficient(s.envRelease, kRate);
    }
    void clear() {
        B0 = B1 = A0 = A1 = 0.01L;
        R = E = 1.0L;
    }
    double step(long double x0, long double x1) {
        const long double s0 = x0 * x0, s1 = x1 * x1;
        B0 += kR * (s0 - B0);
        B1 += kR * (s1 - B1);
        A0 += (s0 > A0 ? kA : kR) * (s0 - A0);
        A1 += (s1 > A1 ? kA : kR) * (s1 - A1);
        long double r;
        if (B1 < B0)
            r = std::sqrt(A1 * B1 / ((A0 + 1e-10L) * (B0 + 1e-10L)));
        else
            r = std::sqrt(A0 * B0 / ((A1 + 1e-10L) * (B1 + 1e-10L)));
        R += (r > R ? kER : kEA) * (r - R);
        const long double h = 2.0L * dyn * (1.0L - R);
        const long double e = 24.0L / (h * h * h * h + 3.0L * h * h * h + 6.0L * h * h + 12.0L * h + 24.0L);
        E += (e > E ? kER : kEA) * (e - E);
        return double(invert ? 1.0L - E : E);
    }
    std::vector<double> run(const std::vector<double>& x0, const std::vector<double>& x1) {
        std::vector<double> out(x0.size());
        for (size_t i = 0; i < x0.size(); ++i) out[i] = step(x0[i], x1[i]);
        return out;
    }

    bool invert = false;
    long double dyn = 1.0L, kA = 0, kR = 0, kEA = 0, kER = 0;
    long double B0 = 0.01L, B1 = 0.01L, A0 = 0.01L, A1 = 0.01L, R = 1.0L, E = 1.0L;
};

// A module with both ports linked (port 1 of the same channel), its settings stored.
class EnvRig {
public:
    explicit EnvRig(const Settings& s, bool withPort1 = true) {
        rig.addInput(0);
        if (withPort1) rig.addSide(1, 0);
        store(s);
    }
    void store(const Settings& s) {
        rig.set(0, s.invert ? 1.0 : 0.0);
        rig.set(1, s.attack);
        rig.set(2, s.release);
        rig.set(3, s.dyn);
        rig.set(4, s.envAttack);
        rig.set(5, s.envRelease);
    }
    void signals(std::vector<double> filtered, std::vector<double> input) {
        rig.port0.signals[0] = std::move(filtered);
        rig.port(1).signals[0] = std::move(input);
    }
    std::vector<double> run(CModHalmEnvEQModule& m, int32_t frames, int32_t block = 128) {
        return rig.run(m, frames, block)[0];
    }
    Rig<CModHalmEnvEQModule> rig{6, kRate};
};

void expectClose(const std::vector<double>& got, const std::vector<double>& want, double tolerance) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) ASSERT_NEAR(got[i], want[i], tolerance) << "sample " << i;
}

// A level signal: |noise| scaled, in pieces of the given levels.
std::vector<double> levels(const std::vector<std::pair<size_t, double>>& pieces, uint32_t seed) {
    std::vector<double> out;
    for (auto [n, level] : pieces) {
        const auto noise = noiseSignal(n, seed++, level);
        for (double x : noise) out.push_back(std::fabs(x));
    }
    return out;
}

} // namespace

TEST(ModHalmEnvEQ, CoefficientsPutTheFollowers3dBPointAtOneOverTheTime) {
    Settings s;
    s.attack = 0.0023;
    s.release = 0.31;
    s.envAttack = 0.0007;
    s.envRelease = 0.052;
    EnvRig env(s);
    auto& m = env.rig.start();
    const std::pair<double, double> pairs[] = {{m.state().kA, s.attack},
                                               {m.state().kR, s.release},
                                               {m.state().kEA, s.envAttack},
                                               {m.state().kER, s.envRelease}};
    for (auto [k, t] : pairs) {
        const double want = double(followerCoefficient(t, kRate));
        EXPECT_NEAR(k, want, want * 1e-13) << t;
    }
}

// The times are the group's, one value in its first element that every band shares; the amount
// is the band's own. A module of band 4 (element 3) of group 1 reads group 1's times, not the
// defaults that element 3 of the times would give, and element 3 of the amount.
TEST(ModHalmEnvEQ, EveryBandReadsItsGroupsTimesAndItsOwnAmount) {
    Rig<CModHalmEnvEQModule> rig(6, kRate);
    rig.addInput(0, 1);
    const auto storage = [&rig](int32_t slot) -> CAudioParamStorage& { return *rig.owner.storages.at(slot); };
    const double times[] = {0.0001, 0.04, 0.0001, 0.04}; // attack, release, env-attack, env-release
    const int32_t timeSlots[] = {CModHalmEnvEQModule::kSlotAttack, CModHalmEnvEQModule::kSlotRelease,
                                 CModHalmEnvEQModule::kSlotEnvAttack, CModHalmEnvEQModule::kSlotEnvRelease};
    for (int32_t i = 0; i < 4; ++i) {
        setGroupValues(storage(timeSlots[i]), 0, {0.02});     // another group's mode
        setGroupValues(storage(timeSlots[i]), 1, {times[i]}); // this group's, one value
    }
    setGroupValues(storage(CModHalmEnvEQModule::kSlotDyn), 1, {1.0, 1.0, 1.0, 0.4});
    auto& m = rig.start();
    ASSERT_EQ(m.group, 1);
    m.elementIndex = 3;
    rig.update(m, {CModHalmEnvEQModule::kSlotAttack, CModHalmEnvEQModule::kSlotRelease,
                   CModHalmEnvEQModule::kSlotDyn, CModHalmEnvEQModule::kSlotEnvAttack,
                   CModHalmEnvEQModule::kSlotEnvRelease});
    const double got[] = {m.state().kA, m.state().kR, m.state().kEA, m.state().kER};
    for (int32_t i = 0; i < 4; ++i) {
        const double want = double(followerCoefficient(times[i], kRate));
        EXPECT_NEAR(got[i], want, want * 1e-13) << "time " << i;
    }
    EXPECT_EQ(m.state().dyn, 0.4);
}

TEST(ModHalmEnvEQ, ModuleDefaultsWithoutStoredValues) {
    Rig<CModHalmEnvEQModule> rig(6, kRate);
    rig.addInput(0);
    auto& m = rig.start();
    EXPECT_FALSE(m.isInverted());
    EXPECT_EQ(m.state().dyn, 1.0);
    EXPECT_NEAR(m.state().kA, double(followerCoefficient(0.005, kRate)), 1e-13);
    EXPECT_NEAR(m.state().kR, double(followerCoefficient(0.1, kRate)), 1e-13);
    EXPECT_NEAR(m.state().kEA, double(followerCoefficient(0.001, kRate)), 1e-13);
    EXPECT_NEAR(m.state().kER, double(followerCoefficient(0.01, kRate)), 1e-13);
}

TEST(ModHalmEnvEQ, NoDynamicsIsExactlyOneOrZeroInverted) {
    for (bool invert : {false, true}) {
        Settings s;
        s.dyn = 0.0;
        s.invert = invert;
        EnvRig env(s);
        env.signals(levels({{3000, 1.0}}, 1), levels({{3000, 0.01}}, 2));
        auto& m = env.rig.start();
        const auto out = env.run(m, 3000);
        for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], invert ? 0.0 : 1.0) << i;
    }
}

TEST(ModHalmEnvEQ, TheSameSignalOnBothPortsStaysWithinAHairOfOne) {
    Settings s;
    s.dyn = 10.0; // the largest amount the definitions allow
    for (bool linked : {true, false}) {
        EnvRig env(s, linked);
        const auto x = levels({{4000, 0.5}, {4000, 0.05}, {4000, 0.2}}, 5);
        env.rig.port0.signals[0] = x;
        if (linked) env.rig.port(1).signals[0] = x;
        auto& m = env.rig.start();
        EXPECT_EQ(m.hasOwnInputLevel(), linked);
        for (double e : env.run(m, 12000)) ASSERT_NEAR(e, 1.0, 1e-5);
    }
}

// The band's filter lifts the level tenfold for a while: the envelope falls with env-attack and
// comes back with env-release once the levels agree again.
TEST(ModHalmEnvEQ, StepInTheFilteredLevelFollowsTheReference) {
    Settings s;
    s.attack = 0.002;
    s.release = 0.05;
    s.envAttack = 0.003;
    s.envRelease = 0.04;
    EnvRig env(s);
    const auto input = levels({{6000, 0.05}, {9600, 0.05}, {14400, 0.05}}, 21);
    auto filtered = input;
    for (size_t i = 6000; i < 15600; ++i) filtered[i] *= 10.0;
    env.signals(filtered, input);
    auto& m = env.rig.start();
    const auto out = env.run(m, 30000, 100);
    Reference ref(s);
    expectClose(out, ref.run(filtered, input), 1e-9);
    // Before the step both levels agree; during it the envelope is well down; after it, it has
    // come back.
    EXPECT_NEAR(out[5999], 1.0, 1e-6);
    EXPECT_LT(out[15599], 0.5);
    EXPECT_GT(out[29999], 0.99);
    // Falling is fast: most of the fall happens within a few env-attack time constants.
    const double fallen = out[6000 + 960]; // 20 ms into the step
    EXPECT_LT(fallen - out[15599], 0.1 * (1.0 - out[15599]));
}

TEST(ModHalmEnvEQ, ThePortWithTheSmallerSlowPowerIsTheNumerator) {
    Settings s;
    EnvRig env(s);
    // The filter cuts the band instead of lifting it: the envelope moves the same way.
    const auto input = levels({{20000, 0.3}}, 31);
    auto filtered = input;
    for (double& x : filtered) x *= 0.1;
    env.signals(filtered, input);
    auto& m = env.rig.start();
    const auto out = env.run(m, 20000);
    Reference ref(s);
    expectClose(out, ref.run(filtered, input), 1e-9);
    EXPECT_LT(out.back(), 0.5);
}

// In silence the powers decay below the floor, the ratio falls towards 0 and the envelope settles
// at 24 / (16 d^4 + 24 d^3 + 24 d^2 + 24 d + 24); signal brings it back with the release times.
TEST(ModHalmEnvEQ, SilenceSettlesAtTheFloorValueAndRecovers) {
    for (double d : {1.0, 2.5}) {
        Settings s;
        s.dyn = d;
        s.release = 0.04;
        EnvRig env(s);
        const auto x = levels({{4800, 0.3}, {96000, 0.0}, {48000, 0.3}}, 41);
        env.signals(x, x);
        auto& m = env.rig.start();
        const auto out = env.run(m, 148800, 512);
        const double settle = 24.0 / (16 * d * d * d * d + 24 * d * d * d + 24 * d * d + 24 * d + 24);
        EXPECT_NEAR(out[100799], settle, 1e-6) << d;
        if (d == 1.0) {
            EXPECT_NEAR(settle, 0.214, 0.0005);
        }
        EXPECT_GT(out.back(), 0.999) << d;
        Reference ref(s);
        expectClose(out, ref.run(x, x), 1e-9);
    }
}

TEST(ModHalmEnvEQ, ParameterChangesKeepTheDetectorState) {
    Settings s;
    EnvRig env(s);
    const auto input = levels({{20000, 0.1}}, 51);
    auto filtered = input;
    for (double& x : filtered) x *= 3.0;
    env.signals(filtered, input);
    auto& m = env.rig.start();
    Reference ref(s);
    const std::vector<double> x0a(filtered.begin(), filtered.begin() + 5000),
        x1a(input.begin(), input.begin() + 5000);
    expectClose(env.run(m, 5000), ref.run(x0a, x1a), 1e-9);

    // Attack changes: the state stays, only the coefficients move.
    s.attack = 0.03;
    env.store(s);
    env.rig.update(m, {CModHalmEnvEQModule::kSlotAttack});
    ref.set(s);
    const std::vector<double> x0b(filtered.begin() + 5000, filtered.begin() + 10000),
        x1b(input.begin() + 5000, input.begin() + 10000);
    std::vector<double> out;
    for (int32_t at = 5000; at < 10000; at += 250) {
        const auto part = env.rig.run(m, 250, 250, at)[0];
        out.insert(out.end(), part.begin(), part.end());
    }
    expectClose(out, ref.run(x0b, x1b), 1e-9);

    // Invert switches the kernel: the output jumps from E to 1 - E, the state stays.
    const double before = out.back();
    s.invert = true;
    env.store(s);
    env.rig.update(m, {CModHalmEnvEQModule::kSlotInvert});
    ref.set(s);
    EXPECT_TRUE(m.isInverted());
    const auto after = env.rig.run(m, 250, 250, 10000)[0];
    const std::vector<double> x0c(filtered.begin() + 10000, filtered.begin() + 10250),
        x1c(input.begin() + 10000, input.begin() + 10250);
    expectClose(after, ref.run(x0c, x1c), 1e-9);
    EXPECT_LT(before, 0.9);
    EXPECT_NEAR(after[0], 1.0 - before, 1e-3);
}

TEST(ModHalmEnvEQ, ResetStartsTheDetectorAgain) {
    Settings s;
    EnvRig env(s);
    const auto input = levels({{3000, 0.1}}, 61);
    auto filtered = input;
    for (double& x : filtered) x *= 4.0;
    env.signals(filtered, input);
    auto& m = env.rig.start();
    const auto first = env.run(m, 3000);
    m.reset();
    EXPECT_EQ(m.state().envelope, 1.0);
    EXPECT_EQ(m.state().a0, 0.01);
    EXPECT_EQ(env.run(m, 3000), first);
    auto& fresh = env.rig.start();
    EXPECT_EQ(env.run(fresh, 3000), first);
}

// However the blocks fall (odd lengths, single samples), the envelope is the same to the bit.
TEST(ModHalmEnvEQ, BlockLengthsDoNotChangeTheEnvelope) {
    Settings s;
    s.dyn = 2.0;
    EnvRig env(s);
    const auto input = levels({{1500, 0.2}, {1500, 0.0}, {1500, 0.05}}, 71);
    auto filtered = input;
    for (size_t i = 0; i < filtered.size(); ++i) filtered[i] *= 1.0 + 3.0 * double(i % 700) / 700.0;
    env.signals(filtered, input);
    auto& even = env.rig.start();
    const auto reference = env.run(even, 4500, 128);
    for (int32_t block : {127, 1, 3}) {
        auto& m = env.rig.start();
        EXPECT_EQ(env.run(m, 4500, block), reference) << block;
    }
}

// A NaN or infinity in a level (an overflow upstream) leaves a detector that starts again from its
// resting state at the end of that block: the blocks after it are those of a fresh module fed the
// same levels, instead of NaN for ever.
TEST(ModHalmEnvEQ, ANonFiniteLevelRestartsTheDetectorAfterItsBlock) {
    for (const double bad : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
        SCOPED_TRACE(bad);
        Settings s;
        EnvRig env(s);
        const auto input = levels({{1024, 0.1}}, 71);
        auto filtered = input;
        for (double& x : filtered) x *= 2.0;
        filtered[100] = bad;
        env.signals(filtered, input);
        auto& m = env.rig.start();
        const auto got = env.run(m, 1024, 128);

        // The reference: a fresh detector over the blocks after the bad one.
        EnvRig ref(s);
        ref.signals(std::vector<double>(filtered.begin() + 128, filtered.end()),
                    std::vector<double>(input.begin() + 128, input.end()));
        auto& fresh = ref.rig.start();
        const auto want = ref.run(fresh, 1024 - 128, 128);
        EXPECT_EQ(std::vector<double>(got.begin() + 128, got.end()), want);
    }
}

} // namespace halmenveqtest
