#include "Audio/Processes/CModHalmEnvEQ.h"

#include "Audio/DCDAW/DCDAWIirKernels.h"
#include "Audio/DCDAW/DCDAWSimd.h"
#include "Audio/Processes/CModModuleSupport.h"
#include "Audio/Processes/HalmBandBankExecutor.h"

#include <cmath>

namespace kel {

namespace {

// Keeps the ratio finite while both levels are silent: below it the ratio falls towards 0.
constexpr double kPowerFloor = 1e-10;

// Samples per stage step. The three recurrences (powers, ratio R, envelope E) each carry a chain
// of dependent operations per sample; the square root and the two divisions between them do not.
// So the kernel runs the recurrences a step apart (powers on step t, R on step t - 1, E on step
// t - 2) in one loop, where the three chains overlap, and does the square roots and divisions
// two lanes at a time inside that loop, so the divider works beside the chains (the short steps
// at either end of a block do them after their stages). Each sample still sees exactly the
// operations of the plain formula, in the same order.
constexpr int32_t kStep = 16; // even: full steps run their square roots and divisions in pairs

using dcdaw::F64x2;
using dcdaw::Lanes;

// r = sqrt(num / den) over [from, to), lanes V at a time.
template <class V>
int32_t ratioLanes(const double* num, const double* den, double* r, int32_t from, int32_t to) {
    constexpr int32_t w = Lanes<V>::kCount;
    int32_t i = from;
    for (; i + w <= to; i += w) {
        Lanes<V>::store(r + i, dcdaw::vsqrt(Lanes<V>::load(num + i) / Lanes<V>::load(den + i)));
    }
    return i;
}

// e = 24 / (h^4 + 3h^3 + 6h^2 + 12h + 24), h = 2 dyn (1 - R), over [from, to), lanes V at a
// time. The polynomial has no real root (its least value is about 14.41), so e is finite and
// positive.
template <class V>
int32_t targetLanes(const double* R, double twoDyn, double* e, int32_t from, int32_t to) {
    constexpr int32_t w = Lanes<V>::kCount;
    const V one = Lanes<V>::splat(1.0), three = Lanes<V>::splat(3.0), six = Lanes<V>::splat(6.0);
    const V twelve = Lanes<V>::splat(12.0), twentyFour = Lanes<V>::splat(24.0), k = Lanes<V>::splat(twoDyn);
    int32_t i = from;
    for (; i + w <= to; i += w) {
        const V h = k * (one - Lanes<V>::load(R + i));
        Lanes<V>::store(e + i, twentyFour / ((((h + three) * h + six) * h + twelve) * h + twentyFour));
    }
    return i;
}

void ratios(const double* num, const double* den, double* r, int32_t len) {
    ratioLanes<double>(num, den, r, ratioLanes<F64x2>(num, den, r, 0, len), len);
}

void targets(const double* R, double twoDyn, double* e, int32_t len) {
    targetLanes<double>(R, twoDyn, e, targetLanes<F64x2>(R, twoDyn, e, 0, len), len);
}

// The formula sample by sample, one operation after the other: the reference the stepped kernel
// below must match bit for bit, and what runs when the vector executors are switched off.
template <bool Inverted>
void runPlainKernel(CHalmEnvState& s, const double* x0, const double* x1, double* out, int32_t n) {
    const double kA = s.kA, kR = s.kR, kEA = s.kEA, kER = s.kER;
    const double twoDyn = 2.0 * s.dyn;
    double b0 = s.b0, b1 = s.b1, a0 = s.a0, a1 = s.a1, R = s.ratio, E = s.envelope;
    for (int32_t i = 0; i < n; ++i) {
        const double s0 = x0[i] * x0[i];
        const double s1 = x1[i] * x1[i];
        b0 += kR * (s0 - b0);
        b1 += kR * (s1 - b1);
        a0 += (s0 > a0 ? kA : kR) * (s0 - a0);
        a1 += (s1 > a1 ? kA : kR) * (s1 - a1);
        const bool lead1 = b1 < b0;
        const double num = lead1 ? a1 * b1 : a0 * b0;
        const double den =
            lead1 ? (a0 + kPowerFloor) * (b0 + kPowerFloor) : (a1 + kPowerFloor) * (b1 + kPowerFloor);
        const double r = std::sqrt(num / den);
        R += (r > R ? kER : kEA) * (r - R);
        const double h = twoDyn * (1.0 - R);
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

template <bool Inverted>
void runKernel(CHalmEnvState& s, const double* x0, const double* x1, double* out, int32_t n) {
    if (n <= 0) return;
    const double kEA = s.kEA, kER = s.kER;
    const double twoDyn = 2.0 * s.dyn;
    double R = s.ratio, E = s.envelope;
    // Both ports' powers move together, port 0 in lane 0 and port 1 in lane 1.
    F64x2 B = F64x2::make(s.b0, s.b1), A = F64x2::make(s.a0, s.a1);
    const F64x2 kA = F64x2::splat(s.kA), kR = F64x2::splat(s.kR), floor = F64x2::splat(kPowerFloor);

    // Square roots and divisions land in one buffer while the stage a step behind reads the
    // other: rBuf[t & 1] holds the r of step t, eBuf[t & 1] the e of step t.
    alignas(16) double num[kStep], den[kStep]; // powers stage -> square roots (step t)
    alignas(16) double rBuf[2][kStep];         // square roots -> R stage (step t - 1)
    alignas(16) double rs[kStep];              // R stage -> divisions (step t - 1)
    alignas(16) double eBuf[2][kStep];         // divisions -> E stage (step t - 2)

    // The powers of sample i of the current step: the numerator and denominator of r^2. The
    // followers' comparison flips from sample to sample on any real signal (a level crossing its
    // follower), so it is a mask; the others follow smoothed values and are left to the
    // branch predictor, which keeps them off the recurrences' chains.
    auto powerPair = [&](const double* p0, const double* p1, int32_t j, double& numJ, double& denJ) {
        const F64x2 x = F64x2::make(p0[j], p1[j]);
        const F64x2 sq = x * x;
        // The slow powers always move with the release time; they decide which port leads.
        B = B + kR * (sq - B);
        A = A + dcdaw::vselectGreater(sq, A, kA, kR) * (sq - A);
        // The port with the smaller slow power is always in the numerator, so r <= ~1 whichever
        // way the filter moves the level; on a tie port 0 is.
        const F64x2 p = A * B, q = (A + floor) * (B + floor);
        const bool lead1 = B.lane1() < B.lane0();
        numJ = lead1 ? p.lane1() : p.lane0();
        denJ = lead1 ? q.lane0() : q.lane1();
    };
    auto powers = [&](const double* p0, const double* p1, int32_t j) {
        powerPair(p0, p1, j, num[j], den[j]);
    };
    // Falling moves with the env-attack time, rising with env-release, in both stages.
    auto ratioStep = [&](double r) { R += (r > R ? kER : kEA) * (r - R); };
    auto ratioStage = [&](const double* r, int32_t j) {
        ratioStep(r[j]);
        rs[j] = R;
    };
    auto envelopeStage = [&](const double* e, double* o, int32_t j) {
        if (__builtin_expect(e[j] > E, 0)) {
            E += kER * (e[j] - E);
        } else {
            E += kEA * (e[j] - E);
        }
        o[j] = Inverted ? 1.0 - E : E;
    };

    const int32_t steps = (n + kStep - 1) / kStep;
    auto lengthOf = [&](int32_t c) { return c == steps - 1 ? n - c * kStep : kStep; };
    for (int32_t t = 0; t < steps + 2; ++t) {
        const bool doPowers = t < steps, doRatio = t >= 1 && t <= steps, doEnvelope = t >= 2;
        const double* p0 = x0 + int64_t(t) * kStep;
        const double* p1 = x1 + int64_t(t) * kStep;
        double* o = out + int64_t(t - 2) * kStep;
        const double* rIn = rBuf[(t + 1) & 1]; // step t - 1
        double* rOut = rBuf[t & 1];
        const double* eIn = eBuf[t & 1]; // step t - 2
        double* eOut = eBuf[(t + 1) & 1];
        if (doPowers && doRatio && doEnvelope && lengthOf(t) == kStep) {
            // Two samples of each stage, then their square roots and divisions two lanes at a
            // time: the divider works while the recurrences of the next pair run.
            // The pair's values go from register to register: a 16-byte load of two 8-byte
            // stores just made would stall on the store buffer.
            const F64x2 one = F64x2::splat(1.0), three = F64x2::splat(3.0), six = F64x2::splat(6.0);
            const F64x2 twelve = F64x2::splat(12.0), twentyFour = F64x2::splat(24.0);
            const F64x2 k = F64x2::splat(twoDyn);
            for (int32_t j = 0; j < kStep; j += 2) {
                double n0, d0, n1, d1;
                powerPair(p0, p1, j, n0, d0);
                ratioStep(rIn[j]);
                const double r0 = R;
                envelopeStage(eIn, o, j);
                powerPair(p0, p1, j + 1, n1, d1);
                ratioStep(rIn[j + 1]);
                const double r1 = R;
                envelopeStage(eIn, o, j + 1);
                dcdaw::vsqrt(F64x2::make(n0, n1) / F64x2::make(d0, d1)).store(rOut + j);
                const F64x2 h = k * (one - F64x2::make(r0, r1));
                (twentyFour / ((((h + three) * h + six) * h + twelve) * h + twentyFour)).store(eOut + j);
            }
            continue;
        }
        if (doPowers) {
            for (int32_t j = 0, len = lengthOf(t); j < len; ++j) powers(p0, p1, j);
        }
        if (doRatio) {
            for (int32_t j = 0, len = lengthOf(t - 1); j < len; ++j) ratioStage(rIn, j);
        }
        if (doEnvelope) {
            for (int32_t j = 0, len = lengthOf(t - 2); j < len; ++j) envelopeStage(eIn, o, j);
        }
        if (doRatio) targets(rs, twoDyn, eOut, lengthOf(t - 1));
        if (doPowers) ratios(num, den, rOut, lengthOf(t));
    }
    s.b0 = B.lane0();
    s.b1 = B.lane1();
    s.a0 = A.lane0();
    s.a1 = A.lane1();
    s.ratio = R;
    s.envelope = E;
}

} // namespace

void runHalmEnvelope(CHalmEnvState& state, bool inverted, const double* x0, const double* x1, double* out,
                     int32_t n) {
    if (!dcdawVectorExecutors()) {
        if (inverted) {
            runPlainKernel<true>(state, x0, x1, out, n);
        } else {
            runPlainKernel<false>(state, x0, x1, out, n);
        }
    } else if (inverted) {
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
    // The four times are the band's group's, one value that all its bands share (the group's
    // dynamics mode loads them into its first element): every band reads that element, where the
    // band's own index would find no value past the first band and fall back to the defaults.
    const auto groupTime = [this](int32_t slot, double fallback) {
        return modParamValue(m_params[slot], group, 0, fallback);
    };
    const double attack = groupTime(kSlotAttack, 0.005);
    const double release = groupTime(kSlotRelease, 0.1);
    m_state.dyn = modParamValue(*this, m_params[kSlotDyn], 1.0);
    const double envAttack = groupTime(kSlotEnvAttack, 0.001);
    const double envRelease = groupTime(kSlotEnvRelease, 0.01);
    m_state.kA = modSmoothingCoefficient(attack, sampleRate);
    m_state.kR = modSmoothingCoefficient(release, sampleRate);
    m_state.kEA = modSmoothingCoefficient(envAttack, sampleRate);
    m_state.kER = modSmoothingCoefficient(envRelease, sampleRate);
    if (first) m_state.clearSignal();
    m_initialised = true;
}

void CModHalmEnvEQModule::computeQueued(const CAudioBandItem& item) {
    auto& m = *static_cast<CModHalmEnvEQModule*>(item.module);
    runHalmEnvelope(m.m_state, m.m_inverted, item.in[0], item.in[1], item.out, item.frames);
    // A NaN or infinity in a level (an overflow somewhere in the graph) would stay in the
    // detector's recursions for ever: it starts again from its resting state.
    if (!m.m_state.isSignalFinite()) m.m_state.clearSignal();
}

void CModHalmEnvEQModule::process() {
    double* filtered = modInputBuffer(*this, 0);
    double* input = modSlotBuffer(m_inputSlot);
    if (!input) input = filtered;
    CAudioBandItem item{computeQueued, this, kHalmBandEnvelope, blockLength};
    item.in[0] = filtered;
    // One buffer as both levels is the detector on one signal: the bank runs only two.
    item.in[1] = input == filtered ? nullptr : input;
    item.out = modNewBuffer(*this);
    outputs[0].buffer = item.out;
    if (item.in[1] == nullptr) {
        halmBandLeave();
        item.in[1] = filtered;
        computeQueued(item);
        return;
    }
    if (!halmBandQueue(item)) computeQueued(item);
}

} // namespace kel
