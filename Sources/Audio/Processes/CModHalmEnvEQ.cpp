#include "Audio/Processes/CModHalmEnvEQ.h"

#include "Audio/Processes/CModModuleSupport.h"

#include <cmath>

namespace kel {

namespace {

// Keeps the ratio finite while both levels are silent: below it the ratio falls towards 0.
constexpr double kPowerFloor = 1e-10;

template <bool Inverted>
void runKernel(CHalmEnvState& s, const double* x0, const double* x1, double* out, int32_t n) {
    const double kA = s.kA, kR = s.kR, kEA = s.kEA, kER = s.kER;
    const double twoDyn = 2.0 * s.dyn;
    double b0 = s.b0, b1 = s.b1, a0 = s.a0, a1 = s.a1, R = s.ratio, E = s.envelope;
    for (int32_t i = 0; i < n; ++i) {
        const double s0 = x0[i] * x0[i];
        const double s1 = x1[i] * x1[i];
        // The slow powers always move with the release time; they decide which port leads.
        b0 += kR * (s0 - b0);
        b1 += kR * (s1 - b1);
        a0 += (s0 > a0 ? kA : kR) * (s0 - a0);
        a1 += (s1 > a1 ? kA : kR) * (s1 - a1);
        // The port with the smaller slow power is always in the numerator, so r <= ~1 whichever
        // way the filter moves the level; on a tie port 0 is.
        const double r = b1 < b0 ? std::sqrt(a1 * b1 / ((a0 + kPowerFloor) * (b0 + kPowerFloor)))
                                 : std::sqrt(a0 * b0 / ((a1 + kPowerFloor) * (b1 + kPowerFloor)));
        // Falling moves with the env-attack time, rising with env-release, in both stages.
        R += (r > R ? kER : kEA) * (r - R);
        const double h = twoDyn * (1.0 - R);
        // 24 / (h^4 + 3h^3 + 6h^2 + 12h + 24): the polynomial has no real root (its least value
        // is about 14.41), so e is finite and positive.
        const double e = 24.0 / ((((h + 3.0) * h + 6.0) * h + 12.0) * h + 24.0);
        E += (e > E ? kER : kEA) * (e - E);
        out[i] = Inverted ? 1.0 - E : E;
    }
    s.b0 = b0;
    s.b1 = b1;
    s.a0 = a0;
    s.a1 = a1;
    s.ratio = R;
    s.envelope = E;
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
