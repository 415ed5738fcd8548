/*
 * Shapes each sample with two soft-knee curves and blends their results by a factor that depends
 * on the signal. update() turns the parameters into curve constants, an output offset and a scale
 * factor, and process() runs one of two loops on them. The loops share m_state but use it
 * differently: kernel 0 keeps its last unscaled output there, kernel 1 a smoothed reference. That
 * is why update() clears it whenever it may have switched kernels.
 */
#include "Audio/Processes/CModMetaTube.h"

#include "Audio/Processes/CModModuleSupport.h"

#include <cmath>

namespace kel {

namespace {

constexpr double kPi = 3.141592653589793;

// The module defaults of the thirteen slots, in slot order.
constexpr double kDefaults[CModMetaTubeModule::kSlotCount] = {1.0, 1.0, 1.0,  1.0, 0.0, 0.0, 1.0,
                                                              1.0, 1.0, 1000, 0.0, 0.0, 1.0};

} // namespace

CMetaTubeCurve CMetaTubeCurve::make(double slope, double kneeWidth) {
    CMetaTubeCurve curve;
    // A ratio of exactly 1:1 would make the knee's circle infinitely large: the flattest slope
    // kept is just below one.
    if (slope > 0.9999) {
        curve.d = -9.999999999998899e-05;
    } else if (slope > 0.002) {
        curve.d = slope - 1.0;
    } else {
        curve.d = -1.0;
    }
    curve.s = curve.d + 1.0;
    curve.h = -kneeWidth / 2.0;
    // For slope 0 and knee width 1, h is -0.5, theta is 3/8 pi, c is about -1.207 and e about
    // 0.354. At e the arc yields 0, which is also s * e, so the pieces join without a jump. A knee
    // width of 0 makes h, c and e zero and leaves a plain corner at the origin.
    const double theta = kPi / 2.0 - std::atan(-curve.d) / 2.0;
    curve.c = std::tan(theta) * curve.h;
    curve.c2 = curve.c * curve.c;
    curve.e = curve.h - std::sin(2.0 * theta) * curve.c;
    return curve;
}

double CMetaTubeCurve::operator()(double u) const {
    if (u <= h) return u;
    if (u >= e) return s * u;
    // Between h and e, du stays below |c|, so the root's argument is positive.
    const double du = u - h;
    return c + u + std::sqrt(c2 - du * du);
}

void CModMetaTubeModule::registerParams() {
    for (int32_t i = 0; i < kSlotCount; ++i) modRegisterSlot(*this, i, &m_changed[i], m_params[i]);
}

void CModMetaTubeModule::reset() {
    m_state = 0.0;
}

void CModMetaTubeModule::update() {
    if (!m_started || formatChanged) {
        m_started = true;
        m_refSlot = modFindSideChannel(*this, 1);
    }
    double v[kSlotCount];
    for (int32_t i = 0; i < kSlotCount; ++i) v[i] = modParamValue(*this, m_params[i], kDefaults[i]);
    m_a = CMetaTubeCurve::make(v[kSlotRatioA], v[kSlotKneeA]);
    m_b = CMetaTubeCurve::make(v[kSlotRatioB], v[kSlotKneeB]);
    m_gainI = v[kSlotGainI];
    m_biasI = v[kSlotBiasI];
    m_gainV = v[kSlotGainV];
    m_biasV = v[kSlotBiasV];
    m_makeup = v[kSlotMakeupGain];
    const double aBias = m_a(m_biasI);
    // This is the blended output for zero input with the mix factor at its bias; subtracting it in
    // process() removes the constant offset that the input bias causes.
    m_r0 = aBias + (m_b(m_biasI) - aBias) * m_biasV;
    const double point = v[kSlotAutoGainPoint];
    const double t = m_gainI * point + m_biasI;
    const double at = m_a(t);
    const double bt = m_b(t);
    // The mix factor of kernel 0 when state and reference both equal the point. With slope 0.5,
    // knee 0 and no bias on both curves, a point of 1 gives a denominator of 0.5 and a norm of 2.
    const double mixAtPoint = m_biasV - point * m_gainV;
    const double denominator = (at - m_r0) + mixAtPoint * (bt - at);
    // Settings under which the normalisation point comes out at 0 (an input scale of 0 with no
    // mix term, for example) cannot be normalised: what is left of the denominator is rounding,
    // and its inverse would put out huge values or infinities. The stage then runs unnormalised.
    const double scale =
        std::fabs(at) + std::fabs(m_r0) + std::fabs(mixAtPoint) * (std::fabs(bt) + std::fabs(at));
    const bool usable =
        std::fabs(denominator) > scale * 64.0 * kModEpsilon && std::isfinite(1.0 / denominator);
    m_norm = usable ? 1.0 / denominator : 1.0;
    m_k = modOnePoleCoefficient(2.0 * kPi * v[kSlotFeedFreq] / sampleRate);
    if (v[kSlotFeedFreqInv] > 0.5) m_k = -m_k;
    m_kernel = modRoundedSelection(v[kSlotType]) == 1 ? 1 : 0;
    m_state = 0.0;
}

void CModMetaTubeModule::process() {
    const double* x = modInputBuffer(*this, 0);
    const double* y = modSlotBuffer(m_refSlot);
    if (!y) y = x;
    double* out = modNewBuffer(*this);
    const CMetaTubeCurve a = m_a;
    const CMetaTubeCurve b = m_b;
    const double gI = m_gainI, bI = m_biasI, gV = m_gainV, bV = m_biasV, r0 = m_r0, k = m_k;
    double S = m_state;
    if (m_kernel == 0) {
        const double norm = m_norm;
        for (int32_t i = 0; i < blockLength; ++i) {
            const double u = gI * x[i] + bI;
            const double fa = a(u);
            const double fb = b(u);
            // The bracket is minus a one-pole step from the last output towards the reference: S
            // 0.5, y 1 and k 0.2 give -0.6.
            const double m = bV + gV * ((S - y[i]) * k - S);
            const double v = (fa - r0) + m * (fb - fa);
            S = v;
            out[i] = v * norm;
        }
    } else {
        const double makeup = m_makeup;
        for (int32_t i = 0; i < blockLength; ++i) {
            S += (y[i] - S) * k;
            const double u = gI * x[i] + bI;
            const double fa = a(u);
            const double fb = b(u);
            // A steady reference lets S catch up with y, so the mix factor settles at its bias.
            const double m = bV + gV * (S - y[i]);
            out[i] = ((fa - r0) + m * (fb - fa)) * makeup;
        }
    }
    m_state = S;
    outputs[0].buffer = out;
}

} // namespace kel
