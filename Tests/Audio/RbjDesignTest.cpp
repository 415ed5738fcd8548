// The cookbook designs by what they promise rather than by their formulas: every design in every
// bandwidth mode is held to the levels its analog prototype has at DC, at the centre, at the band
// edges and at Nyquist, with the band edges placed where the bilinear transform puts them. The
// levels come from the prototypes (H(s) at s = 0, j W, infinity); the edges from the definition
// of bandwidth and Q: W_high - W_low = 1/Q, W_low W_high = 1, and in octaves W = 2^(-+bw/2).
#include "Audio/Filters/CAudioFilterRBJGen.h"

#include "FilterResponseSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace rbjdesigntest {

using namespace kel;
using namespace filtertest;

namespace {

// The prototype's band edges relative to its centre, and the quality they imply.
struct Prototype {
    long double low, high, q;
};

Prototype prototype(BwMode mode, double f, double rate, double gain, double bw) {
    const long double w0 = 2 * kPiL * f / rate;
    if (mode == BwMode::kOctaves || mode == BwMode::kOctavesCorrected) {
        // The correction widens the prototype by w0 / sin w0 to make up for the warping.
        const long double octaves = mode == BwMode::kOctaves ? bw : bw * w0 / std::sin(w0);
        const long double low = std::exp2(-octaves / 2), high = std::exp2(octaves / 2);
        return {low, high, 1 / (high - low)};
    }
    const long double q = mode == BwMode::kQ ? bw : gain;
    const long double d = 1 / (2 * q), r = std::sqrt(1 + d * d);
    return {r - d, r + d, q};
}

// The digital frequency onto which the prewarped bilinear transform maps W (1 = the centre f).
double warped(long double W, double f, double rate) {
    return double(rate / kPiL * std::atan(W * std::tan(kPiL * f / rate)));
}

struct Point {
    const char* what;
    double f;
    long double magnitude;
    long double phase = NAN; // radians; NAN where the design promises none
};

// What a design promises at the given settings.
std::vector<Point> promises(CRBJDesign design, const Prototype& p, double f, double rate, long double G) {
    const double dc = 0.0, nyquist = rate / 2, low = warped(p.low, f, rate), high = warped(p.high, f, rate);
    const long double A = std::sqrt(G), edge = 1 / std::sqrt(2.0L), halfPi = kPiL / 2;
    switch (design) {
    case CRBJDesign::kLoPass:
        return {{"DC", dc, 1, 0}, {"centre", f, p.q, -halfPi}, {"Nyquist", nyquist, 0}};
    case CRBJDesign::kHiPass:
        return {{"DC", dc, 0}, {"centre", f, p.q, halfPi}, {"Nyquist", nyquist, 1}};
    case CRBJDesign::kBandpass:
        return {{"DC", dc, 0},
                {"low edge", low, edge, kPiL / 4},
                {"centre", f, 1, 0},
                {"high edge", high, edge, -kPiL / 4},
                {"Nyquist", nyquist, 0}};
    case CRBJDesign::kBandpassSkirt:
        return {{"DC", dc, 0},
                {"low edge", low, p.q * edge, kPiL / 4},
                {"centre", f, p.q, 0},
                {"high edge", high, p.q * edge, -kPiL / 4},
                {"Nyquist", nyquist, 0}};
    case CRBJDesign::kNotch:
        return {{"DC", dc, 1, 0},
                {"low edge", low, edge},
                {"centre", f, 0},
                {"high edge", high, edge},
                {"Nyquist", nyquist, 1}};
    case CRBJDesign::kPeaking:
        return {{"DC", dc, 1, 0},
                {"low edge", low, A},
                {"centre", f, G, 0},
                {"high edge", high, A},
                {"Nyquist", nyquist, 1}};
    case CRBJDesign::kLoShelf:
        return {{"DC", dc, G, 0}, {"corner", f, A}, {"Nyquist", nyquist, 1}};
    case CRBJDesign::kHiShelf:
        return {{"DC", dc, 1, 0}, {"corner", f, A}, {"Nyquist", nyquist, G}};
    case CRBJDesign::kResonance:
        return {{"DC", dc, 1, 0}, {"centre", f, 2 * p.q, -halfPi}, {"Nyquist", nyquist, 1}};
    case CRBJDesign::kAllPass:
    case CRBJDesign::kAllPassRadius: {
        std::vector<Point> sweep;
        for (int k = 0; k <= 40; ++k) sweep.push_back({"sweep", nyquist * k / 40, 1});
        if (design == CRBJDesign::kAllPass) sweep.push_back({"centre", f, 1, kPiL});
        return sweep;
    }
    }
    return {};
}

// The pole radius of the radius all-pass: the Q value, which in octave modes is "bw" itself.
long double radius(BwMode mode, long double G, double bw) {
    return mode == BwMode::kGainQ ? G : bw;
}

// The phase difference folded into (-pi, pi].
long double phaseDistance(long double a, long double b) {
    return std::remainder(a - b, 2 * kPiL);
}

const CRBJDesign kDesigns[] = {
    CRBJDesign::kLoPass,  CRBJDesign::kHiPass,        CRBJDesign::kBandpass,  CRBJDesign::kBandpassSkirt,
    CRBJDesign::kNotch,   CRBJDesign::kAllPass,       CRBJDesign::kPeaking,   CRBJDesign::kLoShelf,
    CRBJDesign::kHiShelf, CRBJDesign::kAllPassRadius, CRBJDesign::kResonance,
};
const BwMode kModes[] = {BwMode::kOctaves, BwMode::kOctavesCorrected, BwMode::kQ, BwMode::kGainQ};

} // namespace

TEST(RbjDesign, StoredTypeNumbersNameTheirDesigns) {
    // The numbers that definitions store ("type" "7" is the product's low shelf).
    const std::pair<const char*, CRBJDesign> rows[] = {
        {"0", CRBJDesign::kLoPass},        {"1", CRBJDesign::kHiPass},     {"2", CRBJDesign::kBandpass},
        {"3", CRBJDesign::kBandpassSkirt}, {"4", CRBJDesign::kNotch},      {"5", CRBJDesign::kAllPass},
        {"6", CRBJDesign::kPeaking},       {"7", CRBJDesign::kLoShelf},    {"8", CRBJDesign::kHiShelf},
        {"9", CRBJDesign::kAllPassRadius}, {"10", CRBJDesign::kResonance},
    };
    for (const auto& [stored, design] : rows) {
        auto* gen = makeRbj(std::stoi(stored), BwMode::kOctaves);
        EXPECT_EQ(gen->design(), design) << stored;
        gen->destroy();
    }
    for (const char* bad : {"11", "-1"}) {
        auto* gen = new CAudioFilterRBJGen();
        gen->setAttr(CString("type"), CString(bad), true);
        CString text;
        ASSERT_TRUE(CError::takeText(gen->init(), text)) << bad;
        EXPECT_EQ(std::string(text.narrowData(), size_t(text.length())),
                  std::string("Invalid filter type '") + bad + "' specified.\n");
        gen->destroy();
    }
}

TEST(RbjDesign, EveryDesignKeepsItsLevelsInEveryBandwidthMode) {
    struct Setting {
        double f, rate, bw; // bw in octaves, or a Q in the Q mode
    };
    // Low, middle and high in the band, where the warping is slight and where it is strong.
    const Setting settings[] = {{150.0, 96000.0, 0.3}, {1000.0, 48000.0, 1.0}, {9000.0, 44100.0, 2.5}};
    int checked = 0;
    for (BwMode mode : kModes)
        for (CRBJDesign design : kDesigns) {
            auto* gen = makeRbj(int(design), mode);
            for (const Setting& s : settings)
                for (double gainDb : {9.0, -12.0}) {
                    const BandValues values(s.f, gainDb, s.bw);
                    const long double G = values.v[1];
                    CDCDAWKernelList list;
                    gen->generate(list, values.params(), nullptr, s.rate);
                    const std::string where = std::string(modeName(mode)) + ", type " +
                                              std::to_string(int(design)) + ", " + std::to_string(s.f) +
                                              " Hz / " + std::to_string(s.rate) + ", bw " +
                                              std::to_string(s.bw) + ", " + std::to_string(gainDb) + " dB";
                    if (design == CRBJDesign::kAllPassRadius) {
                        // Only a pole pair inside the unit circle makes a filter that decays.
                        const long double r = radius(mode, G, s.bw);
                        ASSERT_EQ(list.count(), std::fabs(r) < 1 ? 1 : 0) << where;
                        if (list.count() == 0) continue;
                    }
                    ASSERT_EQ(list.count(), 1) << where;
                    const Prototype p = prototype(mode, s.f, s.rate, values.v[1], s.bw);
                    for (const Point& point : promises(design, p, s.f, s.rate, G)) {
                        const CKernelResponse r = list.response(point.f, s.rate);
                        EXPECT_NEAR(r.magnitude, double(point.magnitude),
                                    1e-9 * std::max(1.0L, point.magnitude))
                            << where << ": " << point.what << " at " << point.f << " Hz";
                        if (!std::isnan(point.phase)) {
                            EXPECT_NEAR(double(phaseDistance(r.phase, point.phase)), 0.0, 1e-9)
                                << where << ": phase at the " << point.what;
                        }
                        ++checked;
                    }
                }
            gen->destroy();
        }
    EXPECT_GT(checked, 1000); // the table really ran
}

TEST(RbjDesign, NotchesAreDeepAtTheirCentre) {
    // The zeros sit on the unit circle at the centre: nothing of the centre frequency passes, up
    // to the rounding of terms that cancel (largest near DC, where 1 - cos w0 is small).
    for (BwMode mode : kModes)
        for (double f : {31.0, 1000.0, 15000.0, 22000.0}) {
            auto* gen = makeRbj(int(CRBJDesign::kNotch), mode);
            const BandValues values(f, 0.0, 0.5);
            CDCDAWKernelList list;
            gen->generate(list, values.params(), nullptr, 48000.0);
            ASSERT_EQ(list.count(), 1) << modeName(mode) << " " << f;
            EXPECT_LT(list.response(f, 48000.0).magnitude, 1e-9) << modeName(mode) << " " << f; // -180 dB
            gen->destroy();
        }
}

TEST(RbjDesign, InvertedPassesFlipThePhaseOnly) {
    // "is-inverted" negates the low-pass and high-pass and leaves the other designs alone.
    for (CRBJDesign design : kDesigns) {
        auto* plain = makeRbj(int(design), BwMode::kOctaves);
        auto* inverted = makeRbj(int(design), BwMode::kOctaves, true);
        const BandValues values(2000.0, 6.0, 0.7);
        CDCDAWKernelList a, b;
        plain->generate(a, values.params(), nullptr, 48000.0);
        inverted->generate(b, values.params(), nullptr, 48000.0);
        ASSERT_EQ(a.count(), 1);
        ASSERT_EQ(b.count(), 1);
        const double sign = design == CRBJDesign::kLoPass || design == CRBJDesign::kHiPass ? -1.0 : 1.0;
        for (double f : {100.0, 1500.0, 2000.0, 7000.0}) {
            const std::complex<double> h = a.transfer(f, 48000.0), g = b.transfer(f, 48000.0);
            EXPECT_NEAR(std::abs(g - sign * h), 0.0, 1e-12) << int(design) << " at " << f;
        }
        plain->destroy();
        inverted->destroy();
    }
}

TEST(RbjDesign, CorrectedOctavesComeOutNearTheAskedBandwidth) {
    // The band edges of a band-pass measured on its response (-3 dB by bisection): with the
    // bilinear correction they lie close to bw octaves apart even high in the band, where the
    // uncorrected prototype's band is squeezed by the warping.
    const auto measuredOctaves = [](const CDCDAWKernelList& list, double f, double rate) {
        const double level = 1 / std::sqrt(2.0);
        const auto edge = [&](double inside, double outside) {
            for (int i = 0; i < 200; ++i) {
                const double mid = 0.5 * (inside + outside);
                (list.response(mid, rate).magnitude > level ? inside : outside) = mid;
            }
            return inside;
        };
        return std::log2(edge(f, rate / 2) / edge(f, 1e-9));
    };
    struct Case {
        double f, rate, bw;
    };
    for (const Case& c : {Case{1000.0, 48000.0, 1.0}, Case{9000.0, 44100.0, 1.0}, Case{9000.0, 44100.0, 0.3},
                          Case{3000.0, 48000.0, 2.5}}) {
        double octaves[2];
        for (int corrected = 0; corrected < 2; ++corrected) {
            auto* gen =
                makeRbj(int(CRBJDesign::kBandpass), corrected ? BwMode::kOctavesCorrected : BwMode::kOctaves);
            const BandValues values(c.f, 0.0, c.bw);
            CDCDAWKernelList list;
            gen->generate(list, values.params(), nullptr, c.rate);
            ASSERT_EQ(list.count(), 1);
            octaves[corrected] = measuredOctaves(list, c.f, c.rate);
            gen->destroy();
        }
        EXPECT_NEAR(octaves[1], c.bw, 0.04 * c.bw) << c.f << " " << c.bw;
        EXPECT_LT(octaves[0], octaves[1]) << c.f << " " << c.bw; // the warping narrows
        if (c.f == 9000.0) {
            EXPECT_LT(octaves[0], 0.8 * c.bw) << c.bw;
        }
    }
}

TEST(RbjDesign, BandwidthsThatWouldNotDecayMakeNoStage) {
    // An octave bandwidth of 0 or less puts the poles on or outside the unit circle; so does a
    // radius all-pass at a radius of 1 or more. Such a filter would ring for ever or blow up.
    struct Case {
        CRBJDesign design;
        BwMode mode;
        double bw;
        int stages;
    };
    const Case cases[] = {
        {CRBJDesign::kPeaking, BwMode::kOctaves, 0.0, 0},
        {CRBJDesign::kLoPass, BwMode::kOctavesCorrected, -1.0, 0},
        {CRBJDesign::kNotch, BwMode::kOctaves, 0.01, 1},
        {CRBJDesign::kAllPassRadius, BwMode::kQ, 1.0, 0},
        {CRBJDesign::kAllPassRadius, BwMode::kOctaves, 1.5, 0},
        {CRBJDesign::kAllPassRadius, BwMode::kQ, 0.999, 1},
        {CRBJDesign::kAllPassRadius, BwMode::kOctavesCorrected, 0.5, 1},
    };
    for (const Case& c : cases) {
        auto* gen = makeRbj(int(c.design), c.mode);
        CDCDAWKernelList list;
        gen->generate(list, BandValues(1000.0, 6.0, c.bw).params(), nullptr, 48000.0);
        EXPECT_EQ(list.count(), c.stages) << int(c.design) << " " << modeName(c.mode) << " " << c.bw;
        if (list.count() == 1) {
            // What is made decays: both poles inside the unit circle (|a2| < 1, |a1| < 1 + a2).
            const double a1 = list.stage(0)->coeffsB[0], a2 = list.stage(0)->coeffsB[1];
            EXPECT_LT(std::fabs(a2), 1.0);
            EXPECT_LT(std::fabs(a1), 1.0 + a2);
        }
        gen->destroy();
    }
}

} // namespace rbjdesigntest
