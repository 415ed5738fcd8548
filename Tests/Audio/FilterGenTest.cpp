// The filter generators against responses worked out independently here: the matched designs
// written out plainly in long double, evaluated as |H(e^jw)|; the cookbook designs' edge cases.
// The cookbook designs' responses are held to their prototypes in RbjDesignTest.
#include "Audio/DCDAW/CDCDAWContext.h"
#include "Audio/DCDAW/CDCDAWFilterWorkspace.h"
#include "Audio/DCDAW/DCDAWIirKernels.h"
#include "Audio/Filters/CAudioFilterFIRLPGen.h"
#include "Audio/Filters/CAudioFilterHBFGen.h"
#include "Audio/Filters/CAudioFilterLPHP1Gen.h"
#include "Audio/Filters/CAudioFilterMagnusGen.h"
#include "Audio/Filters/CAudioFilterRBJGen.h"
#include "Audio/Filters/CAudioFilterSerialGen.h"

#include "FilterResponseSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

namespace filtergentest {

using namespace kel;
using filtertest::BwMode;
using filtertest::makeRbj;

namespace {

// (freq, gain in dB, bw) as the product orders them.
using Values = filtertest::BandValues;

// Attributes have to be set before init(), which works from them; both calls report success as a
// null pointer. A null attr skips the setting. The caller owns the generator and releases it with
// destroy().
template <class T>
T* makeGen(const char* attr, const char* value) {
    T* gen = new T();
    if (attr) {
        EXPECT_EQ(gen->setAttr(CString(attr), CString(value), true), nullptr);
    }
    EXPECT_EQ(gen->init(), nullptr);
    return gen;
}

// Evaluates the stage's transfer function on the unit circle. coeffsA holds the three numerator
// terms, while coeffsB holds just the two delayed denominator terms, because the leading one is
// normalised to 1. f and rate must be in the same unit; f = rate / 2 gives w = pi and z1 = -1.
long double magnitude(const CDCDAWStage& s, long double f, long double rate) {
    const long double w = 2 * 3.14159265358979323846L * f / rate;
    const std::complex<long double> z1 = std::polar(1.0L, -w), z2 = z1 * z1;
    const auto num =
        (long double)s.coeffsA[0] + (long double)s.coeffsA[1] * z1 + (long double)s.coeffsA[2] * z2;
    const auto den = 1.0L + (long double)s.coeffsB[0] * z1 + (long double)s.coeffsB[1] * z2;
    return std::abs(num / den);
}

} // namespace

TEST(FilterGen, RbjAcceptsHalfTheRateAndGuardsDegenerateInputs) {
    CAudioFilterRBJGen* gen = makeRbj(int(CRBJDesign::kLoPass), BwMode::kOctaves);
    CDCDAWKernelList list;
    // 24,000 Hz is exactly half of 48,000 Hz, the highest cut-off accepted. The list is kept
    // across the calls below and generate() appends to it, so a refused design shows as a count
    // that stays at 1.
    gen->generate(list, Values(24000.0, 0.0, 1.0).params(), nullptr, 48000.0);
    EXPECT_EQ(list.count(), 1);
    // One hertz above half the rate and 0 Hz mark the two refused sides of the frequency range.
    gen->generate(list, Values(24001.0, 0.0, 1.0).params(), nullptr, 48000.0);
    gen->generate(list, Values(0.0, 0.0, 1.0).params(), nullptr, 48000.0);
    EXPECT_EQ(list.count(), 1);
    // Every design needs all three values, even one that ignores the gain.
    Values noGain(1000.0, 0.0, 1.0);
    // The map turns a name into an index into the value array. Index 7 has no entry among the
    // three values, so the gain counts as absent and the low-pass is refused.
    noGain.names.findOrInsert(CString("gain"))->value = 7; // outside the values
    gen->generate(list, noGain.params(), nullptr, 48000.0);
    EXPECT_EQ(list.count(), 1);
    gen->destroy();
    CAudioFilterRBJGen* q = makeRbj(int(CRBJDesign::kLoPass), BwMode::kQ);
    q->generate(list, Values(1000.0, 0.0, 0.0).params(), nullptr, 48000.0);
    EXPECT_EQ(list.count(), 1); // B = 0 as a Q: no stage, no NaN
    q->destroy();
    // A shelf of 0 dB is flat: its numerator equals its denominator.
    CAudioFilterRBJGen* shelf = makeRbj(int(CRBJDesign::kLoShelf), BwMode::kOctaves);
    CDCDAWKernelList flat;
    shelf->generate(flat, Values(1000.0, 0.0, 1.0).params(), nullptr, 48000.0);
    ASSERT_EQ(flat.count(), 1);
    EXPECT_DOUBLE_EQ(flat.stage(0)->coeffsA[0], 1.0);
    EXPECT_DOUBLE_EQ(flat.stage(0)->coeffsA[1], flat.stage(0)->coeffsB[0]);
    EXPECT_DOUBLE_EQ(flat.stage(0)->coeffsA[2], flat.stage(0)->coeffsB[1]);
    shelf->destroy();
}

TEST(FilterGen, MagnusPeakEdgeValues) {
    CAudioFilterMagnusGen* gen = makeGen<CAudioFilterMagnusGen>("type", "1");
    Values values(1000.0, 0.0, 1.0);
    // The value array holds the gain as a linear factor, not in dB. Writing 2.0 directly gives
    // exactly 20 log10(2) = 6.0206 dB at the peak.
    values.v[1] = 2.0;
    CDCDAWKernelList list;
    gen->generate(list, values.params(), nullptr, 48000.0);
    ASSERT_EQ(list.count(), 1);
    const auto db = [&](double f) { return double(20 * std::log10(magnitude(*list.stage(0), f, 48000.0L))); };
    EXPECT_NEAR(db(1000.0), 20 * std::log10(2.0), 0.01);
    // The lower edge of a one-octave band lies half an octave down, at 1000 / sqrt(2) = 707.1 Hz.
    // The expected 3.29 dB is a little above half the peak's dB gain, which would be 3.01.
    EXPECT_NEAR(db(1000.0 / std::sqrt(2.0)), 3.29, 0.05);
    // Far below the peak and at half the rate the response returns to almost 0 dB. The small rest
    // of 0.0057 dB at 24 kHz is part of the expected design.
    EXPECT_NEAR(db(1e-3), 0.0, 1e-3);
    EXPECT_NEAR(db(24000.0), 0.0057, 0.002);
    gen->destroy();
}

TEST(FilterGen, FirstOrderAndHalfBandAndFir) {
    CAudioFilterLPHP1Gen* hp = makeGen<CAudioFilterLPHP1Gen>("type", "2");
    CDCDAWContext context;
    CDCDAWKernelList list;
    hp->generate(list, Values(1000.0, 0.0, 1.0).params(), &context, 48000.0);
    ASSERT_EQ(list.count(), 1);
    const CDCDAWStage& s = *list.stage(0);
    const long double w = 2 * 3.14159265358979323846L * 1000 / 48000;
    const std::complex<long double> z1 = std::polar(1.0L, -w);
    // A first-order stage uses two numerator terms and one feedback term, so magnitude(), which
    // reads second-order terms as well, is not used here.
    const auto h = ((long double)s.coeffsA[0] + (long double)s.coeffsA[1] * z1) /
                   (1.0L + (long double)s.coeffsB[0] * z1);
    // The expected gain at the cut-off is 10^(-3/20) = 0.707946, exactly -3 dB. The tolerance is
    // tight enough to tell it from 1/sqrt(2) = 0.707107.
    EXPECT_NEAR(double(std::abs(h)), 0.7079457843841379, 1e-12);
    ASSERT_NE(s.descriptor, nullptr);
    EXPECT_EQ(s.descriptor->stateBytes, kDCDAWFirstOrderStateBytes);
    hp->destroy();

    CAudioFilterHBFGen* hbf = new CAudioFilterHBFGen();
    // The half-band design comes from these two coefficient lists, which must be in place before
    // init(). That is why generate() below still emits a stage with frequency, gain and bandwidth
    // all zero.
    hbf->setAttr(
        CString("a"),
        CString("0.019747343511862459,0.165764431496057320,0.410524501083486150,0.716052980533127600"), true);
    hbf->setAttr(
        CString("b"),
        CString("0.076874187035829891,0.279173852149949330,0.555973057893185520,0.897254635373222920"), true);
    ASSERT_EQ(hbf->init(), nullptr);
    CDCDAWKernelList hl;
    hbf->generate(hl, Values(0, 0, 0).params(), &context, 48000.0);
    ASSERT_EQ(hl.count(), 1);
    // The descriptor is compared by address with the one looked up through the same context. The 4
    // equals the number of coefficients in each list.
    EXPECT_EQ(hl.stage(0)->descriptor, dcdawIirKernels(&context, 4));
    EXPECT_EQ(hl.stage(0)->descriptor->stateBytes, 400);
    hbf->destroy();

    CAudioFilterFIRLPGen fir;
    CMap<CString, int32_t> names;
    names.findOrInsert(CString("length"))->value = 0;
    names.findOrInsert(CString("freq"))->value = 1;
    names.findOrInsert(CString("beta"))->value = 2;
    // Length, cut-off and beta, in the index order of the map. The half-length is 44,100^2 x 0.015
    // / (8 x 11,025) = 330.75, cut down to 330. That gives 2 x 330 + 1 = 661 taps and a latency of
    // 330 samples, the distance to the centre tap.
    double v[3] = {0.015, 11025.0, 18.0};
    CDCDAWKernelList fl;
    fir.generate(fl, {&names, v, 3, nullptr}, &context, 44100.0);
    ASSERT_EQ(fl.count(), 1);
    EXPECT_EQ(fl.stage(0)->coeffsA.count(), 661);
    EXPECT_EQ(fl.latency, 330);
    // The parameter struct points at v, so changing the array is enough to change the next design.
    v[1] = 0.0;
    fir.generate(fl, {&names, v, 3, nullptr}, &context, 44100.0);
    EXPECT_EQ(fl.count(), 1); // a cut-off of 0 Hz designs nothing
}

namespace {

// The matched designs of the other Magnus types, written out step by step in long double.
// Returns false when the design is not finite (the generator then emits nothing).
bool magnusReference(int type, long double f, long double G, long double B, long double out[5]) {
    // f is a fraction of the sample rate, so 0.5 is half the rate; G is a linear gain and B a
    // width in octaves. out receives b0, b1, b2, a1, a2, the order in which the test reads a
    // stage.
    const long double pi = 3.14159265358979323846L, twoPi = 2 * pi;
    // Lower-case gains are squared magnitudes. g is the squared gain at the centre, and gb = G is
    // the squared gain at the band edge, which makes the edge half the peak in dB: 6 dB at the
    // centre means 3 dB at the edge.
    const long double g = G * G, gb = G, G0 = 1, g0 = 1;
    // Factors from the centre to the lower and upper band edges; B = 1 gives 0.7071 and 1.4142.
    const long double em = std::exp2(-B / 2), ep = std::exp2(B / 2);
    // Limits just below 0.5 keep tan(pi * w) away from its pole at half the rate. The highest case
    // in the table, 20,000 / 44,100 = 0.4535, stays under them.
    const long double clampW = 0.49000000953674316L, clampWb = 0.47999998927116394L;
    long double b0, b1, b2, a0, a1, a2;
    if (type == 0) {
        const long double w = std::min(f, clampW), wb = std::min(f * em, clampWb);
        const long double W = twoPi * w, Wb = twoPi * wb;
        const long double pi2 = pi * pi, pi4 = pi2 * pi2;
        const long double U1 = (gb - g) * Wb * Wb * (pi4 + W * W * W * W);
        const long double U2 = (g - g0) * W * W * 2 * pi2 * Wb * Wb;
        const long double U3 = (g0 - gb) * pi2 * (Wb * Wb * Wb * Wb + W * W * W * W);
        // H1 is the squared gain at half the rate of an analogue peak with gain 1 at DC, g at W
        // and gb at Wb. With G = 1, U1, U2 and U3 are all zero, H1 becomes 0/0 and the function
        // returns false.
        const long double H1 = (g * U3 + gb * U2 + g0 * U1) / (U2 + U3 + U1), S = std::sqrt(H1);
        // V belongs to the frequency 2w^2, the mirror image of half the rate about w on a
        // logarithmic scale: sqrt(2w^2 * 0.5) = w. An analogue peak has the same gain at both
        // points.
        const long double T = std::pow(std::tan(pi * w), 2), V = std::pow(std::tan(W * W / twoPi), 2);
        const long double Pn = std::fabs(V * (1 / (V * (g - g0)))) * std::sqrt((g - H1) * (g - g0));
        const long double E = Pn * T, J = (g0 - H1) / (V * (g - g0));
        const long double L = -2 - J * T + 2 * Pn;
        const long double M = (2 * (G0 - S) * S - J * (g - g0) * E) * E + T * H1 * L;
        const long double t = std::fabs(std::tan(pi * w));
        a0 = 1 + E + std::sqrt(L) * t, a1 = 2 * E - 2, a2 = 1 + E - std::sqrt(L) * t;
        // The sums fix the end points. At DC the coefficients add up to 4*E*G0 over 4*E, a gain of
        // G0; at half the rate the alternating sums give 4*S over 4, a gain of S. A changed sign
        // in one term breaks one of the two.
        b0 = E * G0 + S + std::sqrt(M), b1 = 2 * (E * G0 - S), b2 = E * G0 + S - std::sqrt(M);
    } else if (type == 2) {
        const long double w0 = twoPi * f, dw = twoPi * f * (ep - em), pi2 = pi * pi;
        const long double F = std::fabs(g - gb), F00 = std::fabs(gb - g0);
        const long double k = (w0 * w0 - pi2) * (w0 * w0 - pi2);
        // G1 is the wanted gain at half the rate. It enters b0 to b2 so that the finished filter
        // has exactly this gain there and G0 at DC.
        const long double G1 =
            std::sqrt((F * k * g0 + pi2 * F00 * dw * dw * g) / (F * k + pi2 * F00 * dw * dw));
        const long double G01 = std::fabs(g - G0 * G1), G11 = std::fabs(g - G1 * G1), G00 = std::fabs(g - g0);
        const long double F01 = std::fabs(gb - G0 * G1), F11 = std::fabs(gb - G1 * G1);
        const long double W2 = std::sqrt(G11 / G00) * std::pow(std::tan(pi * f), 2);
        const long double DW = (1 + std::sqrt(F00 / F11) * W2) * std::tan(pi * f * (ep - em));
        const long double C = F11 * DW * DW - 2 * W2 * (F01 - std::sqrt(F00 * F11));
        const long double D = 2 * W2 * (G01 - std::sqrt(G00 * G11));
        const long double A = std::sqrt((C + D) / F), Bq = std::sqrt((g * C + gb * D) / F);
        b0 = G1 + G0 * W2 + Bq, b1 = -2 * (G1 - G0 * W2), b2 = G1 + G0 * W2 - Bq;
        a0 = 1 + W2 + A, a1 = 2 * W2 - 2, a2 = 1 + W2 - A;
    } else if (type == 3) {
        // The band-pass shape is worked out for a peak of 1, with M as its squared gain at half
        // the rate. G comes in at the end as a factor on the numerator alone.
        const long double w = std::min(f, clampW), wl = std::min(f * em, clampWb);
        const long double W = twoPi * w, Wl = twoPi * wl;
        const long double W2 = W * W, Wl2 = Wl * Wl, W4 = W2 * W2, Wl4 = Wl2 * Wl2;
        const long double M =
            (0.5000000000000001L * 19.739208802178716L * W2 * Wl2 - 4.93480220054468L * (Wl4 + W4)) /
            ((-0.4999999999999999L * W4 - 48.7045455170012L) * Wl2 + 19.739208802178716L * W2 * Wl2 -
             4.93480220054468L * (Wl4 + W4));
        const long double r = std::sqrt(M);
        const long double T = std::pow(std::tan(pi * w), 2), V = std::pow(std::tan(W2 / twoPi), 2);
        const long double Q1 = V * (1 / V) * std::sqrt(1 - M), E = Q1 * T, J = -M / V;
        const long double L = -2 - J * T + 2 * Q1, K = (-2 * M - E * J) * E + T * M * L;
        const long double t = std::fabs(std::tan(pi * w));
        // The three numerator terms cancel in their sum, which puts a zero at DC.
        b0 = G * (std::sqrt(K) + r), b1 = G * (-2 * r), b2 = G * (r - std::sqrt(K));
        a0 = 1 + E + std::sqrt(L) * t, a1 = 2 * E - 2, a2 = 1 + E - std::sqrt(L) * t;
    } else if (type == 4) {
        // Here x is a fraction of half the rate, hence 2 * f. This branch does not use G.
        long double x = std::min(2 * f, 0.99L), xb = std::min(2 * f * em, 0.98L);
        // At x = 0.5, a quarter of the rate, Mh becomes 1 and Dn would divide by Mh - 1 = 0. The
        // centre is moved by one percent, 0.5 to 0.495, and the edge with it so that their ratio
        // holds.
        if (std::fabs(x - 0.5L) < 0.01L) x *= 0.99L, xb *= 0.99L;
        const long double X = x * x, Xb = xb * xb, h = 0.5000000000000001L, l = 0.4999999999999999L;
        const long double n = h * (X * X + Xb * Xb) + h * (-2 * X * Xb),
                          c = -2 * X * Xb + h * (X * X + Xb * Xb);
        const long double Mh = n / (c + l * Xb * (4 * X * X + 0.25L));
        const long double M1 = n / (c + l * Xb * (X * X + 1)), r = std::sqrt(M1);
        const long double T = std::pow(std::tan(pi * x / 2), 2), Pn = std::sqrt(-1 / (M1 - 1));
        const long double Dn = 1 / ((M1 - 1) * (Mh - 1));
        const long double k = 2 * T * (M1 - 1), j = (Mh - M1) - (Mh * T) * (T * (M1 - 1));
        const long double Nn = Dn * (j + k * Mh), Na = Dn * (j + ((Mh - 1) * k * Pn + k));
        b0 = std::sqrt(Nn) + r * Pn, b1 = -2 * r * Pn, b2 = r * Pn - std::sqrt(Nn);
        a0 = T + Pn + std::sqrt(Na), a1 = 2 * (T - Pn), a2 = T + Pn - std::sqrt(Na);
    } else {
        // The upper edge stops at half the rate, which narrows the band from above. For 20 kHz at
        // 44.1 kHz and B = 0.3, 0.4535 * 1.1096 = 0.503 is cut to 0.5, so d is 0.0913. G is not
        // used here either.
        const long double fc = std::min(f, 0.5L), fu = std::min(fc * ep, 0.5L), fl = fc * em, d = fu - fl;
        const long double w0 = twoPi * fc, h = 0.5000000000000001L;
        const long double M =
            194.8181820680049L * d * d /
            (0.4999999999999999L * std::pow(w0 * w0 - 9.869604401089358L, 2) + 194.8181820680049L * d * d);
        const long double r = std::sqrt(M);
        const long double T = std::pow(std::tan(pi * fc), 2), U = std::tan(pi * d);
        const long double E = T * std::sqrt(std::fabs(1 - M)), F11 = std::fabs(h - M);
        const long double DW = (1 + std::sqrt(h / F11) * E) * U;
        const long double C = DW * DW * F11 + (std::sqrt(h * F11) - h) * 2 * E;
        const long double D = (1 - std::sqrt(std::fabs(1 - M))) * 2 * E;
        const long double A = std::sqrt((C + D) * 2.0000000000000004L);
        const long double Bq = std::sqrt((h * D + C) * 2.0000000000000004L);
        b0 = Bq + r, b1 = -2 * r, b2 = r - Bq, a0 = 1 + E + A, a1 = 2 * E - 2, a2 = 1 + E - A;
    }
    out[0] = b0 / a0, out[1] = b1 / a0, out[2] = b2 / a0, out[3] = a1 / a0, out[4] = a2 / a0;
    for (int i = 0; i < 5; ++i)
        if (!std::isfinite(out[i])) return false;
    return true;
}

} // namespace

TEST(FilterGen, MagnusTypesMatchTheirDesignsAtEveryRate) {
    struct Case {
        double f, gainDb, bw;
    };
    const Case cases[] = {{31.0, 6.0, 1.0},   {1000.0, 6.0, 1.0},   {1000.0, -12.0, 2.5},
                          {8000.0, 9.0, 0.5}, {15000.0, -6.0, 1.0}, {20000.0, 3.0, 0.3}};
    const double rates[] = {44100.0, 48000.0, 96000.0};
    int compared = 0;
    // Type 1 has no branch of its own in the reference and would fall into the last one;
    // MagnusPeakEdgeValues tests it instead.
    for (int type : {0, 2, 3, 4, 5}) {
        CAudioFilterMagnusGen* gen = makeGen<CAudioFilterMagnusGen>("type", std::to_string(type).c_str());
        for (double rate : rates)
            for (const Case& c : cases) {
                const Values values(c.f, c.gainDb, c.bw);
                CDCDAWKernelList list;
                gen->generate(list, values.params(), nullptr, rate);
                long double ref[5];
                // The reference takes the frequency relative to the rate and the linear gain from
                // the value array, not the table's hertz and dB.
                const bool finite = magnusReference(type, c.f / rate, values.v[1], c.bw, ref);
                ASSERT_EQ(list.count(), finite ? 1 : 0) << type << " " << rate << " " << c.f;
                if (!finite) continue;
                ++compared;
                const CDCDAWStage& s = *list.stage(0);
                const double got[5] = {s.coeffsA[0], s.coeffsA[1], s.coeffsA[2], s.coeffsB[0], s.coeffsB[1]};
                // The tolerance is relative for coefficients larger than 1 and an absolute 1e-9
                // below that, so values near zero do not demand impossible precision.
                for (int i = 0; i < 5; ++i)
                    EXPECT_NEAR(got[i], double(ref[i]), 1e-9 * std::max(1.0L, std::fabs(ref[i])))
                        << "type " << type << " rate " << rate << " f " << c.f << " coefficient " << i;
            }
        gen->destroy();
    }
    // Most of the table designs something: a reference that is never finite would prove nothing.
    EXPECT_GT(compared, 60);
}

TEST(FilterGen, MagnusBandPassPeaksAtItsGain) {
    // Type 3 at 1 kHz / 48 kHz, +6 dB, 1 octave: the gain at the centre, about -3 dB (relative)
    // at the lower band edge, nothing at DC.
    CAudioFilterMagnusGen* gen = makeGen<CAudioFilterMagnusGen>("type", "3");
    const Values values(1000.0, 6.0, 1.0);
    CDCDAWKernelList list;
    gen->generate(list, values.params(), nullptr, 48000.0);
    ASSERT_EQ(list.count(), 1);
    const auto db = [&](double f) { return double(20 * std::log10(magnitude(*list.stage(0), f, 48000.0L))); };
    EXPECT_NEAR(db(1000.0), 6.0, 0.01);
    EXPECT_NEAR(db(1000.0 / std::sqrt(2.0)), 6.0 - 3.01, 0.05);
    // The probe sits just above DC, because the logarithm of a gain of exactly zero would be minus
    // infinity.
    EXPECT_LT(db(1e-3), -100.0);
    gen->destroy();
}

} // namespace filtergentest
