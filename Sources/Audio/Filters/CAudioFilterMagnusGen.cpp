/*
 * Computes one biquad from a centre frequency, a peak gain and a bandwidth, using one of six
 * closed-form designs chosen in init. generate reads and checks the parameters, converts the
 * frequency to a fraction of the rate and calls design, which keeps no state. design works mostly
 * on squared gains: it finds the analog prototype's level at the matching points, then solves for
 * coefficients that reproduce it. Only a finite result becomes a stage.
 */
#include "Audio/Filters/CAudioFilterMagnusGen.h"

#include "Audio/DCDAW/DCDAWIirKernels.h"

#include <algorithm>
#include <cmath>

#define KEL_SOURCE "Sources/Audio/Filters/CAudioFilterMagnusGen"

namespace kel {

namespace {
constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;
// The single-precision values of 0.49 and 0.48 that clamp the matched designs below Nyquist.
constexpr double kClampW = 0.49000000953674316;
// Lower than kClampW so that the band edge stays below the centre even when both are clamped;
// equal values would describe a band of zero width.
constexpr double kClampWb = 0.47999998927116394;

double sq(double x) {
    return x * x;
}
} // namespace

CError* CAudioFilterMagnusGen::init() {
    KEL_TRY(CObject::init());
    const int32_t type = getAttrInt("type");
    // The check uses the first and last enumerators and must come before the cast. A design added
    // after the last one needs a new upper bound here and its own case in design.
    if (type < int32_t(CMagnusDesign::kPeakingNyquist) || type > int32_t(CMagnusDesign::kBandpassNyquistGain))
        return chainError(
            nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString::emptyString,
            CString("@kelstr_CAudioFilterMagnusGen_init_InvalidType Invalid filter type '%1' specified."),
            getAttrString("type"));
    m_design = CMagnusDesign(type);
    return nullptr;
}

// A gain G = 4 gives g = 16 at the centre and gb = 4 at the band edges, that is about 12 dB and 6
// dB. The results are written to out even when the function returns false.
bool CAudioFilterMagnusGen::design(CMagnusDesign design, double f, double G, double B, double out[6]) {
    // Peak gain G (g = G^2), band-edge gain sqrt(G) (gb = G), DC gain 1; band edges of B octaves
    // at f e- and f e+.
    const double g = G * G, gb = sq(std::sqrt(G)), G0 = 1.0, g0 = 1.0;
    const double em = std::exp2(-B / 2), ep = std::exp2(B / 2);
    double b0 = 0.0, b1 = 0.0, b2 = 0.0, a0 = 0.0, a1 = 0.0, a2 = 0.0; // every design sets all six
    switch (design) {
    case CMagnusDesign::kPeaking: {
        // x and xb are fractions of Nyquist, so f = 0.5 gives x = 1, cut to 0.99. At 1 the centre
        // would fall on the Nyquist matching point: H1 would equal g and Pn would divide by zero.
        double x = std::min(2 * f, 0.99), xb = std::min(2 * f * em, 0.98);
        // A centre at x = 0.5 moves to 0.495. Scaling xb by the same factor keeps the bandwidth in
        // octaves.
        if (std::fabs(x - 0.5) < 0.01) x *= 0.99, xb *= 0.99;
        const double X = x * x, Xb = xb * xb;
        const double P = (gb - g0) * (Xb * Xb + X * X), Qx = 2 * (g0 - g) * Xb * X;
        const double R1 = (g - gb) * Xb * (X * X + 1), Rh = (g - gb) * Xb * (4 * X * X + 0.25);
        // H1 and Hh are the prototype's squared gains at Nyquist and at a quarter of the rate; P
        // and Qx are common to both, and only R1 and Rh depend on the matching point.
        const double H1 = (g * P + gb * Qx + g0 * R1) / (P + Qx + R1);
        const double Hh = (g * P + gb * Qx + g0 * Rh) / (P + Qx + Rh);
        const double T = sq(std::tan(kPi * x / 2)), S = std::sqrt(H1), Pn = std::sqrt((g0 - g) / (H1 - g));
        const double K = 2 * (H1 - g) * T;
        const double V = (g0 - Hh) * T * (H1 - g) * T + (H1 - Hh) * (g0 - g);
        const double W = (g - g0) * K, Y = (Hh - g) * Pn * K, Dn = 1 / ((Hh - g) * (H1 - g));
        const double Nb = Dn * (S * G0 * Y + g * V + Hh * W), Na = Dn * (Y + V + W);
        // The square roots cancel in b0 + b2 and a0 + a2, so the DC gain is 4 G0 T / 4 T = G0 and
        // the Nyquist gain 4 S Pn / 4 Pn = S whatever their size. The plus sign in a0 makes a0
        // larger than a2, which keeps the poles inside the unit circle; swapping the signs would
        // put a pole outside.
        b0 = G0 * T + S * Pn + std::sqrt(Nb), b1 = 2 * (G0 * T - S * Pn),
        b2 = G0 * T + S * Pn - std::sqrt(Nb);
        a0 = Pn + T + std::sqrt(Na), a1 = 2 * (T - Pn), a2 = Pn + T - std::sqrt(Na);
        break;
    }
    case CMagnusDesign::kPeakingNyquist: {
        const double w = std::min(f, kClampW), wb = std::min(f * em, kClampWb);
        const double W = kTwoPi * w, Wb = kTwoPi * wb;
        const double U1 = (gb - g) * Wb * Wb * (97.40909103400243 + sq(W * W));
        const double U2 = (g - g0) * W * W * 19.739208802178716 * Wb * Wb;
        const double U3 = (g0 - gb) * 9.869604401089358 * (sq(Wb * Wb) + sq(W * W));
        // The prototype's squared gain at Nyquist, here with frequencies in radians per sample,
        // where Nyquist is pi.
        const double H1 = (g * U3 + gb * U2 + g0 * U1) / (U2 + U3 + U1), S = std::sqrt(H1);
        // T belongs to the centre w and V to the frequency 2 w^2, the mirror of Nyquist about the
        // centre on a logarithmic scale: w = 0.25 gives 0.125. The prototype has the same gain H1
        // at both, which supplies the extra matching condition.
        const double T = sq(std::tan(kPi * w)), V = sq(std::tan(W * W * 0.15915494309189535));
        const double Pn = std::fabs(V * (1 / (V * (g - g0)))) * std::sqrt((g - H1) * (g - g0));
        const double E = Pn * T, J = (g0 - H1) / (V * (g - g0));
        const double L = -2 - J * T + 2 * Pn;
        const double M = (2 * (G0 - S) * S - J * (g - g0) * E) * E + T * H1 * L;
        const double t = std::fabs(std::tan(kPi * w));
        a0 = 1 + E + std::sqrt(L) * t, a1 = 2 * E - 2, a2 = 1 + E - std::sqrt(L) * t;
        b0 = E * G0 + S + std::sqrt(M), b1 = 2 * (E * G0 - S), b2 = E * G0 + S - std::sqrt(M);
        break;
    }
    case CMagnusDesign::kPeakingNyquistGain: {
        const double w0 = kTwoPi * f, dw = kTwoPi * f * (ep - em);
        // Absolute differences let one set of formulas serve both boost and cut. This design uses
        // the distance between the band edges, not the position of the lower one.
        const double F = std::fabs(g - gb), F00 = std::fabs(gb - g0);
        const double pi2 = 9.869604401089358;
        const double G1sq = (F * sq(w0 * w0 - pi2) * g0 + pi2 * F00 * dw * dw * g) /
                            (F * sq(w0 * w0 - pi2) + pi2 * F00 * dw * dw);
        const double G1 = std::sqrt(G1sq);
        const double G01 = std::fabs(g - G0 * G1), G11 = std::fabs(g - G1 * G1), G00 = std::fabs(g - g0);
        const double F01 = std::fabs(gb - G0 * G1), F11 = std::fabs(gb - G1 * G1);
        const double W2 = std::sqrt(G11 / G00) * sq(std::tan(kPi * f));
        const double DW = (1 + std::sqrt(F00 / F11) * W2) * std::tan(kPi * f * (ep - em));
        const double C = F11 * DW * DW - 2 * W2 * (F01 - std::sqrt(F00 * F11));
        const double D = 2 * W2 * (G01 - std::sqrt(G00 * G11));
        const double A = std::sqrt((C + D) / F), Bq = std::sqrt((g * C + gb * D) / F);
        b0 = G1 + G0 * W2 + Bq, b1 = -2 * (G1 - G0 * W2), b2 = G1 + G0 * W2 - Bq;
        a0 = 1 + W2 + A, a1 = 2 * W2 - 2, a2 = 1 + W2 - A;
        break;
    }
    case CMagnusDesign::kBandpass: {
        // The same solution as kPeakingNyquist with g = 1, gb = 1/2 and g0 = 0, so M is the
        // squared Nyquist gain for a peak of 1.
        const double w = std::min(f, kClampW), wl = std::min(f * em, kClampWb);
        const double W = kTwoPi * w, Wl = kTwoPi * wl;
        const double W4 = sq(W * W), Wl4 = sq(Wl * Wl);
        const double M =
            (0.5000000000000001 * 19.739208802178716 * W * W * Wl * Wl - 4.93480220054468 * (Wl4 + W4)) /
            ((-0.4999999999999999 * W4 - 48.7045455170012) * Wl * Wl + 19.739208802178716 * W * W * Wl * Wl -
             4.93480220054468 * (Wl4 + W4));
        const double r = std::sqrt(M);
        const double T = sq(std::tan(kPi * w)), V = sq(std::tan(W * W * 0.15915494309189535));
        const double Q1 = V * (1 / V) * std::sqrt(1 - M), E = Q1 * T, J = -M / V;
        const double L = -2 - J * T + 2 * Q1, K = (-2 * M - E * J) * E + T * M * L;
        const double t = std::fabs(std::tan(kPi * w));
        b0 = std::sqrt(K) + r, b1 = -2 * r, b2 = r - std::sqrt(K);
        a0 = 1 + E + std::sqrt(L) * t, a1 = 2 * E - 2, a2 = 1 + E - std::sqrt(L) * t;
        // Only the numerator is scaled, which raises the peak from 1 to G without moving the
        // poles.
        b0 *= G, b1 *= G, b2 *= G;
        break;
    }
    case CMagnusDesign::kBandpassQuarter: {
        double x = std::min(2 * f, 0.99), xb = std::min(2 * f * em, 0.98);
        if (std::fabs(x - 0.5) < 0.01) x *= 0.99, xb *= 0.99;
        const double X = x * x, Xb = xb * xb;
        // The kPeaking weights with g = 1, gb = 1/2 and g0 = 0: n and c are the parts shared by
        // both matching points. G is not applied in this design.
        const double n = 0.5000000000000001 * (X * X + Xb * Xb) + 0.5000000000000001 * (-2 * X * Xb);
        const double c = -2 * X * Xb + 0.5000000000000001 * (X * X + Xb * Xb);
        const double Mh = n / (c + 0.4999999999999999 * Xb * (4 * X * X + 0.25));
        const double M1 = n / (c + 0.4999999999999999 * Xb * (X * X + 1)), r = std::sqrt(M1);
        const double T = sq(std::tan(kPi * x / 2)), Pn = std::sqrt(-1 / (M1 - 1));
        const double Dn = 1 / ((M1 - 1) * (Mh - 1));
        const double k = 2 * T * (M1 - 1), j = (Mh - M1) - (Mh * T) * (T * (M1 - 1));
        const double Nn = Dn * (j + k * Mh), Na = Dn * (j + ((Mh - 1) * k * Pn + k));
        b0 = std::sqrt(Nn) + r * Pn, b1 = -2 * r * Pn, b2 = r * Pn - std::sqrt(Nn);
        a0 = T + Pn + std::sqrt(Na), a1 = 2 * (T - Pn), a2 = T + Pn - std::sqrt(Na);
        break;
    }
    case CMagnusDesign::kBandpassNyquistGain: {
        // The upper edge stops at Nyquist, which narrows the band: f = 0.45 and B = 1 give fu =
        // 0.5 instead of 0.636, fl = 0.318 and d = 0.182. Because fl is above 0, d stays below
        // 0.5, where tan(kPi * d) has its pole.
        const double fc = std::min(f, 0.5), fu = std::min(fc * ep, 0.5), fl = fc * em, d = fu - fl;
        const double w0 = kTwoPi * fc;
        const double M = 194.8181820680049 * d * d /
                         (0.4999999999999999 * sq(w0 * w0 - 9.869604401089358) + 194.8181820680049 * d * d);
        const double r = std::sqrt(M);
        const double T = sq(std::tan(kPi * fc)), U = std::tan(kPi * d);
        const double E = T * std::sqrt(std::fabs(1 - M)), F11 = std::fabs(0.5000000000000001 - M);
        const double DW = (1 + std::sqrt(0.5000000000000001 / F11) * E) * U;
        const double C = DW * DW * F11 + (std::sqrt(0.5000000000000001 * F11) - 0.5000000000000001) * 2 * E;
        const double D = (1 - std::sqrt(std::fabs(1 - M))) * 2 * E;
        const double A = std::sqrt((C + D) * 2.0000000000000004);
        const double Bq = std::sqrt((0.5000000000000001 * D + C) * 2.0000000000000004);
        b0 = Bq + r, b1 = -2 * r, b2 = r - Bq, a0 = 1 + E + A, a1 = 2 * E - 2, a2 = 1 + E - A;
        break;
    }
    }
    out[0] = b0, out[1] = b1, out[2] = b2, out[3] = a0, out[4] = a1, out[5] = a2;
    // A negative value under any of the square roots above becomes NaN and ends up here, so the
    // cases need no checks of their own.
    for (int i = 0; i < 6; ++i)
        if (!std::isfinite(out[i])) return false;
    return a0 != 0.0;
}

void CAudioFilterMagnusGen::generate(CDCDAWKernelList& list, const CAudioFilterGenParams& params,
                                     CDCDAWContext* context, double rate) const {
    double f0 = 0.0, G = 0.0, B = 0.0;
    if (!params.read("freq", f0) || !params.read("gain", G) || !params.read("bw", B)) return;
    // The negated comparisons also turn away NaN. A centre exactly at half the rate passes and is
    // left to the limits inside design.
    if (!(rate > 0.0) || !(f0 > 0.0) || 2.0 * f0 > rate || !(B > 0.0) || !(G > 0.0)) return;
    // The peaking formulas divide by G^2 - G.
    const bool peaking = m_design == CMagnusDesign::kPeakingNyquist || m_design == CMagnusDesign::kPeaking ||
                         m_design == CMagnusDesign::kPeakingNyquistGain;
    // Must run before design: G = 1 makes g, gb and g0 equal, while 0.999 leaves g - gb at about
    // -0.001. The band-pass designs do not need it.
    if (peaking && std::fabs(G - 1.0) < 0.001) G = 0.999;
    double c[6];
    if (!design(m_design, f0 / rate, G, B, c)) return;
    // The general biquad key is needed even for the band-passes: their Nyquist gain is not zero,
    // so b1 is not zero and the numerator lacks the (1, 0, -1) shape.
    appendBiquad(list, c[0], c[1], c[2], c[3], c[4], c[5], dcdawIirKernels(context, kDCDAWKeyBiquad));
}

} // namespace kel
