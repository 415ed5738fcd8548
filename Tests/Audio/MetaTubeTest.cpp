// The saturation stage: its soft-knee curves against the circle constructed here from geometry
// (tangent to the identity at the knee start and to the line of the slope through the origin),
// the normalisation that maps the chosen point to 1, and the two kernels written out per sample.
#include "Audio/Processes/CModMetaTube.h"

#include "ModuleRigSupport.h"

#include <cmath>

namespace metatubetest {

using namespace moduletest;

namespace {

constexpr double kRate = 48000.0;

// The soft-knee curve built from its geometry: in the plane of u and g = f(u) - u, the identity
// is g = 0 and the slope line is g = d u; a circle of radius rho about (h, -rho) touches g = 0 at
// u = h and touches g = d u where its distance to that line equals rho.
struct GeometricCurve {
    double d, h, rho, end;
    GeometricCurve(double slope, double knee) {
        d = slope > 0.9999 ? 0.9999 - 1.0 : slope > 0.002 ? slope - 1.0 : -1.0;
        h = -knee / 2.0;
        const long double q = std::sqrt(1.0L + (long double)d * d);
        rho = double((long double)d * h / (q - 1.0L));
        // The foot of the perpendicular from the centre onto the line through (1, d).
        end = double(((long double)h - (long double)d * rho) / (1.0L + (long double)d * d));
    }
    double operator()(double u) const {
        if (u <= h) return u;
        if (knee0()) return (1.0 + d) * u;
        if (u >= end) return (1.0 + d) * u;
        return u - rho + std::sqrt(rho * rho - (u - h) * (u - h));
    }
    bool knee0() const { return h == 0.0; }
};

struct TubeSettings {
    double v[CModMetaTubeModule::kSlotCount] = {1.0 / 1.3, 1.0 / 1.75, 3.5, 4.8, -1.8, 0.5, 1.0,
                                                0.15,      1.009,      50,  0,   0,    1.0};
};

class TubeRig {
public:
    explicit TubeRig(const TubeSettings& s, bool withReference = true) {
        rig.addInput(0);
        if (withReference) rig.addSide(1, 0);
        for (int32_t i = 0; i < CModMetaTubeModule::kSlotCount; ++i) rig.set(i, s.v[i]);
    }
    Rig<CModMetaTubeModule> rig{CModMetaTubeModule::kSlotCount, kRate};
};

// One-pole coefficient found from its 3 dB point, as in the envelope's checks: |k / (1 - (1 - k)
// z^-1)|^2 = 1/2 at the given frequency.
double onePoleAt(double freq, double rate) {
    const double w = 2.0 * 3.141592653589793 * freq / rate;
    double lo = 0.0, hi = 1.0;
    for (int i = 0; i < 200; ++i) {
        const double k = (lo + hi) / 2.0;
        const double re = 1.0 - (1.0 - k) * std::cos(w), im = (1.0 - k) * std::sin(w);
        ((k * k) / (re * re + im * im) < 0.5 ? lo : hi) = k;
    }
    return (lo + hi) / 2.0;
}

} // namespace

struct CurveCase {
    double slope, knee;
};

class MetaTubeCurves : public ::testing::TestWithParam<CurveCase> {};

TEST_P(MetaTubeCurves, ArcMeetsBothLinesAndMatchesTheGeometry) {
    const CurveCase& c = GetParam();
    const CMetaTubeCurve f = CMetaTubeCurve::make(c.slope, c.knee);
    const GeometricCurve g(c.slope, c.knee);
    EXPECT_DOUBLE_EQ(f.s, 1.0 + g.d);
    EXPECT_NEAR(f.e, g.end, 1e-9 * (1.0 + std::fabs(g.end)));
    for (double u = -8.0; u <= 8.0; u += 0.01) ASSERT_NEAR(f(u), g(u), 1e-9 * (1.0 + std::fabs(u))) << u;
    // Continuous with a continuous slope at both ends of the knee.
    const double eps = 1e-7;
    for (double at : {f.h, f.e}) {
        EXPECT_NEAR(f(at - eps), f(at + eps), 4 * eps);
        const double left = (f(at - eps) - f(at - 2 * eps)) / eps;
        const double right = (f(at + 2 * eps) - f(at + eps)) / eps;
        EXPECT_NEAR(left, right, 1e-3) << at;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, MetaTubeCurves,
                         ::testing::Values(CurveCase{1.0 / 1.3, 3.5}, CurveCase{1.0 / 1.75, 4.8},
                                           CurveCase{0.5, 1.0}, CurveCase{0.01, 2.0}, CurveCase{0.002, 2.0},
                                           CurveCase{0.0, 1.0}, CurveCase{-3.0, 1.0}, CurveCase{1.0, 1.0},
                                           CurveCase{2.0, 6.0}, CurveCase{0.9999, 0.5}));

TEST(ModMetaTube, SlopesAreConfined) {
    EXPECT_EQ(CMetaTubeCurve::make(1.0, 1.0).d, -9.999999999998899e-05);
    EXPECT_EQ(CMetaTubeCurve::make(5.0, 1.0).d, -9.999999999998899e-05);
    EXPECT_EQ(CMetaTubeCurve::make(0.9999, 1.0).d, 0.9999 - 1.0);
    EXPECT_EQ(CMetaTubeCurve::make(0.0021, 1.0).d, 0.0021 - 1.0);
    EXPECT_EQ(CMetaTubeCurve::make(0.002, 1.0).s, 0.0);
    EXPECT_EQ(CMetaTubeCurve::make(-1.0, 1.0).s, 0.0);
    // A knee of 0: a corner at the origin, no arc.
    const CMetaTubeCurve corner = CMetaTubeCurve::make(0.5, 0.0);
    EXPECT_EQ(corner(-2.0), -2.0);
    EXPECT_EQ(corner(2.0), 1.0);
    EXPECT_EQ(corner(0.0), 0.0);
}

// Kernel 0 with input, reference and feedback state all at the normalisation point gives 1.
TEST(ModMetaTube, TheNormalisationPointMapsToOne) {
    struct Case {
        double ratioA, ratioB, kneeA, kneeB, biasI, biasV, gainI, gainV, point;
    };
    const Case cases[] = {{1 / 1.3, 1 / 1.75, 3.5, 4.8, -1.8, 0.5, 1.0, 0.15, 1.009},
                          {0.5, 0.25, 1.0, 2.0, 0.0, 0.0, 1.0, 0.0, 1.0},
                          {0.3, 0.9, 0.5, 6.0, 0.7, -0.2, 2.0, 0.4, 0.35},
                          {1.0, 0.0, 3.0, 3.0, -0.5, 1.0, 0.5, 1.0, 2.0}};
    for (const Case& c : cases) {
        TubeSettings s;
        const double values[] = {c.ratioA, c.ratioB, c.kneeA, c.kneeB, c.biasI,
                                 c.biasV,  c.gainI,  c.gainV, c.point};
        for (int i = 0; i < 9; ++i) s.v[i] = values[i];
        TubeRig t(s);
        t.rig.port0.signals[0] = {c.point};
        t.rig.port(1).signals[0] = {c.point};
        auto& m = t.rig.start();
        m.setFeedbackState(c.point);
        EXPECT_NEAR(t.rig.run(m, 1)[0][0], 1.0, 1e-12) << c.point;
    }
}

// With no mix factor the stage is curve A less its value at the bias, normalised.
TEST(ModMetaTube, WithoutMixItIsTheStaticCurveA) {
    TubeSettings s;
    s.v[CModMetaTubeModule::kSlotBiasV] = 0.0;
    s.v[CModMetaTubeModule::kSlotGainV] = 0.0;
    s.v[CModMetaTubeModule::kSlotGainI] = 1.5;
    TubeRig t(s);
    const auto x = noiseSignal(500, 71, 3.0);
    t.rig.port0.signals[0] = x;
    t.rig.port(1).signals[0] = noiseSignal(500, 72);
    auto& m = t.rig.start();
    const GeometricCurve a(s.v[0], s.v[2]);
    const double bI = s.v[CModMetaTubeModule::kSlotBiasI];
    const double r0 = a(bI);
    const double n = 1.0 / (a(1.5 * 1.009 + bI) - r0);
    const auto out = t.rig.run(m, 500, 128)[0];
    for (size_t i = 0; i < 500; ++i) ASSERT_NEAR(out[i], (a(1.5 * x[i] + bI) - r0) * n, 1e-9) << i;
}

// Both kernels written out per sample, with a different makeup gain to tell what each applies.
TEST(ModMetaTube, KernelsFeedbackAndReference) {
    for (int type : {0, 1}) {
        TubeSettings s;
        s.v[CModMetaTubeModule::kSlotType] = type;
        s.v[CModMetaTubeModule::kSlotMakeupGain] = 2.5;
        s.v[CModMetaTubeModule::kSlotFeedFreq] = 300.0;
        TubeRig t(s);
        const auto x = noiseSignal(1000, 81, 2.0);
        const auto y = noiseSignal(1000, 82, 2.0);
        t.rig.port0.signals[0] = x;
        t.rig.port(1).signals[0] = y;
        auto& m = t.rig.start();
        EXPECT_EQ(m.kernel(), type);
        const GeometricCurve a(s.v[0], s.v[2]), b(s.v[1], s.v[3]);
        const double gI = s.v[6], bI = s.v[4], gV = s.v[7], bV = s.v[5], P = s.v[8];
        const double r0 = a(bI) + (b(bI) - a(bI)) * bV;
        const double tP = gI * P + bI;
        const double N = 1.0 / ((a(tP) - r0) + (bV - P * gV) * (b(tP) - a(tP)));
        const double k = onePoleAt(300.0, kRate);
        EXPECT_NEAR(m.onePoleCoefficient(), k, 1e-12);
        double S = 0.0;
        const auto out = t.rig.run(m, 1000, 128)[0];
        for (size_t i = 0; i < 1000; ++i) {
            const double u = gI * x[i] + bI;
            double want;
            if (type == 0) {
                const double mix = bV + gV * ((S - y[i]) * k - S);
                const double v = (a(u) - r0) + mix * (b(u) - a(u));
                S = v;
                want = v * N;
            } else {
                S += (y[i] - S) * k;
                const double mix = bV + gV * (S - y[i]);
                want = ((a(u) - r0) + mix * (b(u) - a(u))) * 2.5;
            }
            ASSERT_NEAR(out[i], want, 1e-9) << type << ":" << i;
        }
    }
}

TEST(ModMetaTube, TypeIsRoundedAndFeedFreqInvNegates) {
    struct Case {
        double type, inv;
        int kernel;
        bool negated;
    };
    for (Case c : {Case{0.49, 0.0, 0, false}, Case{0.5, 0.0, 1, false}, Case{1.49, 0.51, 1, true},
                   Case{2.0, 0.5, 0, false}, Case{-1.0, 1.0, 0, true}}) {
        TubeSettings s;
        s.v[CModMetaTubeModule::kSlotType] = c.type;
        s.v[CModMetaTubeModule::kSlotFeedFreqInv] = c.inv;
        TubeRig t(s);
        auto& m = t.rig.start();
        EXPECT_EQ(m.kernel(), c.kernel) << c.type;
        EXPECT_NEAR(m.onePoleCoefficient(), (c.negated ? -1 : 1) * onePoleAt(50.0, kRate), 1e-12) << c.inv;
    }
}

TEST(ModMetaTube, SilenceStaysSilentOnlyFromAClearState) {
    TubeSettings s;
    TubeRig t(s);
    t.rig.port0.signals[0] = constantSignal(4, 0.0);
    t.rig.port(1).signals[0] = constantSignal(4, 0.0);
    auto& m = t.rig.start();
    EXPECT_EQ(m.feedbackState(), 0.0);
    EXPECT_NEAR(t.rig.run(m, 1)[0][0], 0.0, 1e-15);
    m.setFeedbackState(0.3);
    EXPECT_GT(std::fabs(t.rig.run(m, 1)[0][0]), 1e-6);
    m.reset();
    EXPECT_EQ(m.feedbackState(), 0.0);
    m.setFeedbackState(0.3);
    t.rig.update(m, {CModMetaTubeModule::kSlotGainV});
    EXPECT_EQ(m.feedbackState(), 0.0);
}

// Settings that put the normalisation point where both curves give the bias's value cannot be
// normalised: the stage runs unnormalised rather than putting out infinities.
TEST(ModMetaTube, AnUnreachableNormalisationPointLeavesTheStageUnscaled) {
    TubeSettings s;
    s.v[CModMetaTubeModule::kSlotGainI] = 0.0;
    s.v[CModMetaTubeModule::kSlotGainV] = 0.0;
    TubeRig t(s);
    const auto x = noiseSignal(64, 91);
    t.rig.port0.signals[0] = x;
    t.rig.port(1).signals[0] = x;
    auto& m = t.rig.start();
    EXPECT_EQ(m.normalisation(), 1.0);
    const auto out = t.rig.run(m, 64)[0];
    for (double v : out) EXPECT_TRUE(std::isfinite(v));
}

TEST(ModMetaTube, WithoutAReferenceThePortZeroSignalServes) {
    TubeSettings s;
    TubeRig linked(s), alone(s, false);
    const auto x = noiseSignal(300, 95);
    linked.rig.port0.signals[0] = x;
    linked.rig.port(1).signals[0] = x;
    alone.rig.port0.signals[0] = x;
    auto& a = linked.rig.start();
    auto& b = alone.rig.start();
    EXPECT_EQ(linked.rig.run(a, 300)[0], alone.rig.run(b, 300)[0]);
}

} // namespace metatubetest
