#include "Audio/Processes/CModHalmEnvEQ.h"

#include "Audio/DCDAW/DCDAWSimd.h"
#include "Audio/Processes/CModModuleSupport.h"

#include <cmath>

namespace kel {

namespace {

// Keeps the ratio finite while both levels are silent: below it the ratio falls towards 0.
constexpr double kPowerFloor = 1e-10;

// The detector's steps, shared by the scalar and the paired loop. Every step is the same IEEE
// operation in both, so the loops agree bit for bit.
struct CEnvSteps {
    double kA, kR, kEA, kER, twoDyn;
    double b0, b1, a0, a1, R, E;

    // The powers of one sample, then the ratio's numerator and denominator: the port with the
    // smaller slow power is always in the numerator, so r <= ~1 whichever way the filter moves
    // the level; on a tie port 0 is.
    void levels(double x0, double x1, double& num, double& den) {
        const double s0 = x0 * x0;
        const double s1 = x1 * x1;
        // The slow powers always move with the release time; they decide which port leads.
        b0 += kR * (s0 - b0);
        b1 += kR * (s1 - b1);
        a0 += (s0 > a0 ? kA : kR) * (s0 - a0);
        a1 += (s1 > a1 ? kA : kR) * (s1 - a1);
        if (b1 < b0) {
            num = a1 * b1;
            den = (a0 + kPowerFloor) * (b0 + kPowerFloor);
        } else {
            num = a0 * b0;
            den = (a1 + kPowerFloor) * (b1 + kPowerFloor);
        }
    }
    // The smoothed ratio takes r and gives the denominator of e = 24 / (h^4 + 3h^3 + 6h^2 + 12h
    // + 24). The polynomial has no real root (its least value is about 14.41), so e is finite and
    // positive. Falling moves with the env-attack time, rising with env-release, in both stages.
    double ratio(double r) {
        R += (r > R ? kER : kEA) * (r - R);
        const double h = twoDyn * (1.0 - R);
        return (((h + 3.0) * h + 6.0) * h + 12.0) * h + 24.0;
    }
    template <bool Inverted>
    double envelope(double e) {
        E += (e > E ? kER : kEA) * (e - E);
        return Inverted ? 1.0 - E : E;
    }
};

template <bool Inverted>
void runKernel(CHalmEnvState& s, const double* x0, const double* x1, double* out, int32_t n) {
    CEnvSteps k{s.kA, s.kR, s.kEA, s.kER, 2.0 * s.dyn, s.b0, s.b1, s.a0, s.a1, s.ratio, s.envelope};
    int32_t i = 0;
#if defined(__SSE2__)
    // Two samples at a time: the recursions run sample after sample, but the two divisions and
    // the square root of both samples share one paired instruction each. They dominate the cost
    // of a sample, and the divider takes a pair as fast as a single value.
    using dcdaw::F64x2;
    for (; i + 1 < n; i += 2) {
        double numA, denA, numB, denB;
        k.levels(x0[i], x1[i], numA, denA);
        k.levels(x0[i + 1], x1[i + 1], numB, denB);
        const F64x2 r = dcdaw::vsqrt(F64x2::make(numA, numB) / F64x2::make(denA, denB));
        const double polyA = k.ratio(r.lane0());
        const double polyB = k.ratio(r.lane1());
        const F64x2 e = F64x2::splat(24.0) / F64x2::make(polyA, polyB);
        out[i] = k.envelope<Inverted>(e.lane0());
        out[i + 1] = k.envelope<Inverted>(e.lane1());
    }
#endif
    for (; i < n; ++i) {
        double num, den;
        k.levels(x0[i], x1[i], num, den);
        const double poly = k.ratio(std::sqrt(num / den));
        out[i] = k.envelope<Inverted>(24.0 / poly);
    }
    s.b0 = k.b0;
    s.b1 = k.b1;
    s.a0 = k.a0;
    s.a1 = k.a1;
    s.ratio = k.R;
    s.envelope = k.E;
}

} // namespace

void runHalmEnvelope(CHalmEnvState& state, bool inverted, const double* x0, const double* x1, double* out,
                     int32_t n) {
    if (inverted) {
        runKernel<true>(state, x0, x1, out, n);
    } else {
        runKernel<false>(state, x0, x1, out, n);
    }
}

void CModHalmEnvEQModule::registerParams() {
    for (int32_t i = 0; i < 6; ++i) modRegisterSlot(*this, i, &m_changed[i], m_params[i]);
}

void CModHalmEnvEQModule::reset() {
    m_state.clearSignal();
}

void CModHalmEnvEQModule::update() {
    const bool first = !m_initialised || formatChanged;
    if (first) m_inputSlot = modFindSideChannel(*this, 1);
    m_inverted = modParamValue(*this, m_params[kSlotInvert], 0.0) >= 0.5;
    const double attack = modParamValue(*this, m_params[kSlotAttack], 0.005);
    const double release = modParamValue(*this, m_params[kSlotRelease], 0.1);
    m_state.dyn = modParamValue(*this, m_params[kSlotDyn], 1.0);
    const double envAttack = modParamValue(*this, m_params[kSlotEnvAttack], 0.001);
    const double envRelease = modParamValue(*this, m_params[kSlotEnvRelease], 0.01);
    m_state.kA = modSmoothingCoefficient(attack, sampleRate);
    m_state.kR = modSmoothingCoefficient(release, sampleRate);
    m_state.kEA = modSmoothingCoefficient(envAttack, sampleRate);
    m_state.kER = modSmoothingCoefficient(envRelease, sampleRate);
    if (first) m_state.clearSignal();
    m_initialised = true;
}

void CModHalmEnvEQModule::process() {
    const double* filtered = modInputBuffer(*this, 0);
    const double* input = modSlotBuffer(m_inputSlot);
    if (!input) input = filtered;
    double* out = modNewBuffer(*this);
    runHalmEnvelope(m_state, m_inverted, filtered, input, out, blockLength);
    outputs[0].buffer = out;
}

CAudioProcessBase* CModHalmEnvEQDef::newProcess() const {
    return new CModHalmEnvEQ();
}

} // namespace kel
