// The band bank's body, written once for every lane width: HalmBandBank.cpp builds it on two-lane
// registers (the baseline), HalmBandBankAvx.cpp on four-lane ones, HalmBandBankAvx512.cpp on
// eight-lane ones. Its templates live in an anonymous namespace, so that the units, built for
// different processors, never share an instantiation. Include it from those units only.
// [audio thread] for every function here.
#pragma once

#include "Audio/DCDAW/DCDAWBiquadForms.h"
#include "Audio/DCDAW/DCDAWSimd.h"
#include "Audio/DCDAW/DCDAWSimdAvx.h"
#include "Audio/DCDAW/DCDAWSimdAvx512.h"
#include "Audio/Processes/CModHalmEnvEQ.h"
#include "Audio/Processes/HalmBandBank.h"

#include <type_traits>

namespace kel {

// The four-lane bank, in HalmBandBankAvx.cpp: call it only on a processor with AVX.
void runHalmBandBankAvx(CDCDAWBiquadForm form, CHalmBankBand* bands, int32_t count, const double* in0,
                        const double* in1, int32_t n);
// The eight-lane bank, in HalmBandBankAvx512.cpp: call it only on a processor with AVX-512 F, DQ
// and VL.
void runHalmBandBankAvx512(CDCDAWBiquadForm form, CHalmBankBand* bands, int32_t count, const double* in0,
                           const double* in1, int32_t n);

namespace {

// Keeps the envelope's ratio finite in silence; the envelope module's value.
constexpr double kBankPowerFloor = 1e-10;

// Frames between two bands of the wavefront: as many as a frame's stages take, so that a band's
// last stage gives, in the step its next band's first stage takes the same frame, what that stage
// needs. The sample goes on in registers, one lane up, instead of through memory (a load of a
// sample stored a moment before waits for the store), and a wavefront has as few steps with idle
// lanes at either end of a block as it can.
constexpr int32_t kBankLag = 3;

// Bands of one wavefront; more bands run as several wavefronts, each taking the last output of the
// one before.
constexpr int32_t kBankMaxBands = 8;

// A register made of L values that were just computed or loaded one by one, put together in
// registers: a wide load of values stored one by one just before would wait for the stores.
inline dcdaw::F64x2 bankLanes(const double (&v)[2]) {
    return dcdaw::F64x2::make(v[0], v[1]);
}
// Lane l of a register, taken out in registers (a narrow load of a wide store just made may wait
// for the store).
inline double bankLane(dcdaw::F64x2 x, int32_t l) {
    return l == 0 ? x.lane0() : x.lane1();
}
#if defined(__AVX__)
inline dcdaw::F64x4 bankLanes(const double (&v)[4]) {
    return dcdaw::F64x4::make(v[0], v[1], v[2], v[3]);
}
inline double bankLane(dcdaw::F64x4 x, int32_t l) {
    const __m128d half = l < 2 ? _mm256_castpd256_pd128(x.v) : _mm256_extractf128_pd(x.v, 1);
    return (l & 1) == 0 ? _mm_cvtsd_f64(half) : _mm_cvtsd_f64(_mm_unpackhi_pd(half, half));
}
#endif
#if defined(__AVX512F__) && defined(__AVX512DQ__)
inline dcdaw::F64x8 bankLanes(const double (&v)[8]) {
    return dcdaw::F64x8::make(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]);
}
inline double bankLane(dcdaw::F64x8 x, int32_t l) {
    // Under an all-lanes mask: the plain intrinsic passes an undefined source register that the
    // compiler's uninitialised-use warning reports (as the vector interface's max and min do).
    const __m512d moved = _mm512_mask_permutexvar_pd(x.v, dcdaw::kAll, _mm512_set1_epi64(l), x.v);
    return _mm512_cvtsd_f64(moved);
}
#endif

// The lanes of x one lane up, lane 0 taking carry's last lane: the band before each lane's band.
inline dcdaw::F64x2 bankShiftIn(dcdaw::F64x2 x, dcdaw::F64x2 carry) {
    return {_mm_shuffle_pd(carry.v, x.v, 0b01)};
}
#if defined(__AVX__)
inline dcdaw::F64x4 bankShiftIn(dcdaw::F64x4 x, dcdaw::F64x4 carry) {
    const __m256d across = _mm256_permute2f128_pd(carry.v, x.v, 0x21); // carry 2, 3, x 0, 1
    return {_mm256_shuffle_pd(across, x.v, 0b0101)};
}
#endif
#if defined(__AVX512F__) && defined(__AVX512DQ__)
inline dcdaw::F64x8 bankShiftIn(dcdaw::F64x8 x, dcdaw::F64x8 carry) {
    // Lanes 7 .. 14 of carry then x; the all-lanes mask as in bankLane.
    const __m512i up = _mm512_castpd_si512(x.v), in = _mm512_castpd_si512(carry.v);
    return {_mm512_castsi512_pd(_mm512_mask_alignr_epi64(up, dcdaw::kAll, up, in, 7))};
}
#endif

// The states of the bands of one register, lane l band p L + l.
template <class V>
struct BankRegister {
    V c[dcdaw::kBiquadCoefficients];
    V s1[2], s2[2]; // per channel
    V b0, b1, a0, a1, ratio, envelope;
    V kA, kR, kEA, kER, twoDyn;
    V inverted; // 1 where the envelope's output is 1 - E, else 0
    V gainOn;   // 1 where the mix scales its output
    V gain;
    V lag;                                     // the lane's frames behind the wavefront's input: k kBankLag
    V live;                                    // 1 where the lane has a band, else 0
    bool anyInverted = false, anyGain = false; // whether the selections above are needed at all
    // Carried from stage to stage: the ratio's numerator and denominator (stage 1 to 2), the ratio
    // (2 to 3), the envelope's target (3 to 4).
    V num, den, r, e;
    // The last four frames' input and filtered values of both channels, by step modulo 4: stage 4
    // reads what stage 1 put there three steps before.
    V ringX[4][2], ringY[4][2];
};

// kAll: every band has every buffer of its module path; else kFiltered: every band has its
// filtered signals and its output; else only its output.
template <class V, class Shape, int P, bool kAll, bool kFiltered>
void bankWavefront(CHalmBankBand* bands, int32_t m, const double* in0, const double* in1, int32_t n) {
    constexpr int32_t L = dcdaw::Lanes<V>::kCount;
    using W = dcdaw::Lanes<V>;
    BankRegister<V> regs[P];
    // The band of lane l of register p; a lane past the last band runs on the first band's values
    // and never counts as valid, so nothing of it is stored.
    auto bandOf = [&](int32_t p, int32_t l) -> const CHalmBankBand& {
        return p * L + l < m ? bands[p * L + l] : bands[p * L];
    };
    for (int32_t p = 0; p < P; ++p) {
        BankRegister<V>& q = regs[p];
        auto gather = [&](auto value) {
            alignas(64) double lanes[L];
            for (int32_t l = 0; l < L; ++l) lanes[l] = value(bandOf(p, l));
            return W::load(lanes);
        };
        for (int32_t j = 0; j < dcdaw::kBiquadCoefficients; ++j)
            q.c[j] = gather([&](const CHalmBankBand& b) { return b.filter[0].coefficients[j]; });
        for (int32_t ch = 0; ch < 2; ++ch) {
            q.s1[ch] = gather([&](const CHalmBankBand& b) { return *b.filter[ch].s1; });
            q.s2[ch] = gather([&](const CHalmBankBand& b) { return *b.filter[ch].s2; });
        }
        q.b0 = gather([](const CHalmBankBand& b) { return b.envelope->b0; });
        q.b1 = gather([](const CHalmBankBand& b) { return b.envelope->b1; });
        q.a0 = gather([](const CHalmBankBand& b) { return b.envelope->a0; });
        q.a1 = gather([](const CHalmBankBand& b) { return b.envelope->a1; });
        q.ratio = gather([](const CHalmBankBand& b) { return b.envelope->ratio; });
        q.envelope = gather([](const CHalmBankBand& b) { return b.envelope->envelope; });
        q.kA = gather([](const CHalmBankBand& b) { return b.envelope->kA; });
        q.kR = gather([](const CHalmBankBand& b) { return b.envelope->kR; });
        q.kEA = gather([](const CHalmBankBand& b) { return b.envelope->kEA; });
        q.kER = gather([](const CHalmBankBand& b) { return b.envelope->kER; });
        q.twoDyn = gather([](const CHalmBankBand& b) { return 2.0 * b.envelope->dyn; });
        q.inverted = gather([](const CHalmBankBand& b) { return b.inverted ? 1.0 : 0.0; });
        q.gainOn = gather([](const CHalmBankBand& b) { return b.gainActive ? 1.0 : 0.0; });
        q.gain = gather([](const CHalmBankBand& b) { return b.gain; });
        {
            alignas(64) double lag[L], live[L];
            for (int32_t l = 0; l < L; ++l) {
                lag[l] = double((p * L + l) * kBankLag);
                live[l] = p * L + l < m ? 1.0 : 0.0;
            }
            q.lag = W::load(lag);
            q.live = W::load(live);
        }
        for (int32_t l = 0; l < L && p * L + l < m; ++l) {
            q.anyInverted = q.anyInverted || bands[p * L + l].inverted;
            q.anyGain = q.anyGain || bands[p * L + l].gainActive;
        }
        q.num = q.den = q.r = q.e = W::splat(1.0);
        for (int32_t i = 0; i < 4; ++i)
            for (int32_t ch = 0; ch < 2; ++ch) q.ringX[i][ch] = q.ringY[i][ch] = W::splat(1.0);
    }
    const V half = W::splat(0.5), one = W::splat(1.0), floor = W::splat(kBankPowerFloor);
    const V three = W::splat(3.0), six = W::splat(6.0), twelve = W::splat(12.0), twentyFour = W::splat(24.0);

    const bool padded = m % L != 0;

    // One step of register p. Each band runs its frames through four stages a step apart, so that
    // the long way of one frame (two divisions and a square root) overlaps the next frames: stage
    // 1 takes frame j (the filters, |x|, the levels, the followers, the ratio's numerator and
    // denominator), stage 2 frame j - 1 (the ratio), stage 3 frame j - 2 (R and the envelope's
    // target), stage 4 frame j - 3 (E, the envelope's output and the mix). For lane l, j = t - (p L
    // + l) lag. A lane's stage without a frame (on the edge steps, or a lane past the last band)
    // computes on ones, keeps its state on the edge steps and stores nothing: a lane fed zeros
    // would decay into subnormal numbers, which cost a hundred times more than normal ones. Stage
    // 4 of lane l gives the frame stage 1 of lane l + 1 takes in the same step (the lag is the
    // stages' length), so stage 1's input is stage 4's output one lane up.
    // carry: the input of the register's first lane in its last lane (the wavefront's input frame
    // t, or the last lane of the register before); left holding this register's outputs.
    auto registerStep = [&](BankRegister<V>& q, int32_t p, int32_t t, V(&carry)[2], auto edge) {
        constexpr bool kEdge = decltype(edge)::value;
        int32_t frame[L];
        bool valid[4][L];
        bool any = false, all[4] = {true, true, true, true};
        for (int32_t l = 0; l < L; ++l) {
            const int32_t k = p * L + l;
            frame[l] = t - k * kBankLag;
            for (int32_t s = 0; s < 4; ++s) {
                const int32_t j = frame[l] - s;
                valid[s][l] = k < m && (!kEdge || (j >= 0 && j < n));
                any = any || valid[s][l];
                all[s] = all[s] && valid[s][l];
            }
        }
        if (kEdge && !any) return;
        // On an edge step, 1 where a lane's stage has a frame, else 0: worked out in registers
        // from the frame numbers (exact in doubles), as the flags above are.
        V keep[4] = {one, one, one, one};
        if constexpr (kEdge) {
            const V frames = W::splat(double(t)) - q.lag;
            const V zero = W::splat(0.0), before = W::splat(-0.5), end = W::splat(double(n) - 0.5);
            for (int32_t s = 0; s < 4; ++s) {
                if (all[s]) continue;
                const V j = frames - W::splat(double(s));
                keep[s] = dcdaw::vselectGreater(j, before, dcdaw::vselectGreater(end, j, q.live, zero), zero);
            }
        }
        auto hold = [&](int32_t s, V& now, V before) {
            if (!kEdge || all[s]) return;
            now = dcdaw::vselectGreater(keep[s], half, now, before);
        };

        V mix[2];
        // Stage 4, frame j - 3: E, the envelope's output (1 - E when inverted) and the mix of the
        // input and filtered frames stage 1 left in the ring.
        {
            const V before = q.envelope;
            q.envelope =
                q.envelope + dcdaw::vselectGreater(q.e, q.envelope, q.kER, q.kEA) * (q.e - q.envelope);
            hold(3, q.envelope, before);
            const V env = q.anyInverted
                              ? dcdaw::vselectGreater(q.inverted, half, one - q.envelope, q.envelope)
                              : q.envelope;
            const int32_t slot = (t + 1) & 3; // step t - 3
            for (int32_t ch = 0; ch < 2; ++ch) {
                const V x = q.ringX[slot][ch];
                const V plain = (q.ringY[slot][ch] - x) * env + x;
                mix[ch] = q.anyGain ? dcdaw::vselectGreater(q.gainOn, half, plain * q.gain, plain) : plain;
            }
            for (int32_t l = 0; l < L; ++l) {
                if (!valid[3][l]) continue;
                CHalmBankBand& b = bands[p * L + l];
                const int32_t j = frame[l] - 3;
                if (kAll) b.envelopeOut[j] = bankLane(env, l);
                b.out[0][j] = bankLane(mix[0], l);
                b.out[1][j] = bankLane(mix[1], l);
            }
        }

        // Stage 3, frame j - 2: R and the envelope's target.
        {
            const V before = q.ratio;
            q.ratio = q.ratio + dcdaw::vselectGreater(q.r, q.ratio, q.kER, q.kEA) * (q.r - q.ratio);
            hold(2, q.ratio, before);
            const V h = q.twoDyn * (one - q.ratio);
            q.e = twentyFour / ((((h + three) * h + six) * h + twelve) * h + twentyFour);
        }

        // Stage 2, frame j - 1: the ratio.
        q.r = dcdaw::vsqrt(q.num / q.den);

        // Stage 1, frame j: the band filter of each channel, |x| of both signals, the leveller's
        // maximum (channel 1 replaces channel 0 where greater) and the envelope's followers, port 0
        // the filtered level, port 1 the input's.
        V x[2];
        for (int32_t ch = 0; ch < 2; ++ch) {
            x[ch] = bankShiftIn(mix[ch], carry[ch]);
            carry[ch] = mix[ch];
            if (kEdge && !all[0]) {
                x[ch] = dcdaw::vselectGreater(keep[0], half, x[ch], one);
            } else if (!kEdge && padded && p == P - 1) {
                x[ch] = dcdaw::vselectGreater(q.live, half, x[ch], one); // lanes past the last band
            }
        }
        V y[2];
        for (int32_t ch = 0; ch < 2; ++ch) {
            const V s1Before = q.s1[ch], s2Before = q.s2[ch];
            y[ch] = dcdaw::biquadTick<Shape>(q.c, x[ch], q.s1[ch], q.s2[ch]);
            hold(0, q.s1[ch], s1Before);
            hold(0, q.s2[ch], s2Before);
            q.ringX[t & 3][ch] = x[ch];
            q.ringY[t & 3][ch] = y[ch];
        }
        const V absIn0 = dcdaw::vabs(x[0]), absIn1 = dcdaw::vabs(x[1]);
        const V absFlt0 = dcdaw::vabs(y[0]), absFlt1 = dcdaw::vabs(y[1]);
        const V levelIn = dcdaw::vmax(absIn1, absIn0);
        const V levelFlt = dcdaw::vmax(absFlt1, absFlt0);
        // A lane's last frame always falls on an edge step (the steps inside end one frame early).
        if constexpr (kEdge) {
            for (int32_t l = 0; l < L; ++l) {
                if (!valid[0][l] || frame[l] != n - 1) continue;
                CHalmBankBand& b = bands[p * L + l];
                b.lastFiltered[0] = bankLane(y[0], l);
                b.lastFiltered[1] = bankLane(y[1], l);
            }
        }
        if (kAll || kFiltered) {
            for (int32_t l = 0; l < L; ++l) {
                if (!valid[0][l]) continue;
                CHalmBankBand& b = bands[p * L + l];
                const int32_t j = frame[l];
                b.filtered[0][j] = bankLane(y[0], l);
                b.filtered[1][j] = bankLane(y[1], l);
                if (!kAll) continue;
                b.absInput[0][j] = bankLane(absIn0, l);
                b.absInput[1][j] = bankLane(absIn1, l);
                b.absFiltered[0][j] = bankLane(absFlt0, l);
                b.absFiltered[1][j] = bankLane(absFlt1, l);
                b.levelInput[j] = bankLane(levelIn, l);
                b.levelFiltered[j] = bankLane(levelFlt, l);
            }
        }
        const V sq0 = levelFlt * levelFlt;
        const V sq1 = levelIn * levelIn;
        const V b0Before = q.b0, b1Before = q.b1, a0Before = q.a0, a1Before = q.a1;
        q.b0 = q.b0 + q.kR * (sq0 - q.b0);
        q.b1 = q.b1 + q.kR * (sq1 - q.b1);
        q.a0 = q.a0 + dcdaw::vselectGreater(sq0, q.a0, q.kA, q.kR) * (sq0 - q.a0);
        q.a1 = q.a1 + dcdaw::vselectGreater(sq1, q.a1, q.kA, q.kR) * (sq1 - q.a1);
        hold(0, q.b0, b0Before);
        hold(0, q.b1, b1Before);
        hold(0, q.a0, a0Before);
        hold(0, q.a1, a1Before);
        // Port 1 leads where b1 < b0.
        q.num = dcdaw::vselectGreater(q.b0, q.b1, q.a1 * q.b1, q.a0 * q.b0);
        q.den = dcdaw::vselectGreater(q.b0, q.b1, (q.a0 + floor) * (q.b0 + floor),
                                      (q.a1 + floor) * (q.b1 + floor));
    };
    auto step = [&](int32_t t, auto edge) {
        const bool inside = !decltype(edge)::value || (t >= 0 && t < n);
        V carry[2] = {W::splat(inside ? in0[t] : 1.0), W::splat(inside ? in1[t] : 1.0)};
#pragma GCC unroll 4
        for (int32_t p = 0; p < P; ++p) registerStep(regs[p], p, t, carry, edge);
    };
    using Edge = std::true_type;
    using Inside = std::false_type;
    // Every stage of every lane has a frame from the step the last band's last stage starts to the
    // step before the first band's first stage takes the last frame; that step and the rest are
    // edge steps, which also keep each lane's last filtered sample.
    const int32_t lastStart = (m - 1) * kBankLag + 3;
    const int32_t total = n + lastStart;
    int32_t t = 0;
    for (; t < lastStart && t < total; ++t) step(t, Edge());
    for (; t < n - 1; ++t) step(t, Inside());
    for (; t < total; ++t) step(t, Edge());

    for (int32_t p = 0; p < P; ++p) {
        const BankRegister<V>& q = regs[p];
        alignas(64) double lanes[10][L];
        const V* values[10] = {&q.s1[0], &q.s2[0], &q.s1[1], &q.s2[1], &q.b0,
                               &q.b1,    &q.a0,    &q.a1,    &q.ratio, &q.envelope};
        for (int32_t i = 0; i < 10; ++i) W::store(lanes[i], *values[i]);
        for (int32_t l = 0; l < L && p * L + l < m; ++l) {
            CHalmBankBand& b = bands[p * L + l];
            *b.filter[0].s1 = lanes[0][l];
            *b.filter[0].s2 = lanes[1][l];
            *b.filter[1].s1 = lanes[2][l];
            *b.filter[1].s2 = lanes[3][l];
            CHalmEnvState& s = *b.envelope;
            s.b0 = lanes[4][l];
            s.b1 = lanes[5][l];
            s.a0 = lanes[6][l];
            s.a1 = lanes[7][l];
            s.ratio = lanes[8][l];
            s.envelope = lanes[9][l];
            // A NaN or infinity would stay in the detector's recursions for ever.
            if (!s.isSignalFinite()) s.clearSignal();
        }
    }
}

template <class V, class Shape, int P>
void bankWavefrontFor(CHalmBankBand* bands, int32_t m, const double* in0, const double* in1, int32_t n) {
    bool all = true, filtered = true;
    for (int32_t k = 0; k < m; ++k) {
        const CHalmBankBand& b = bands[k];
        filtered = filtered && b.filtered[0] && b.filtered[1];
        all = all && b.absInput[0] && b.absInput[1] && b.levelInput && b.absFiltered[0] && b.absFiltered[1] &&
              b.levelFiltered && b.envelopeOut;
    }
    if (all && filtered) {
        bankWavefront<V, Shape, P, true, true>(bands, m, in0, in1, n);
    } else if (filtered) {
        bankWavefront<V, Shape, P, false, true>(bands, m, in0, in1, n);
    } else {
        bankWavefront<V, Shape, P, false, false>(bands, m, in0, in1, n);
    }
}

template <class V, class Shape>
void bankShape(CHalmBankBand* bands, int32_t count, const double* in0, const double* in1, int32_t n) {
    constexpr int32_t L = dcdaw::Lanes<V>::kCount;
    for (int32_t k = 0; k < count;) {
        const int32_t m = count - k < kBankMaxBands ? count - k : kBankMaxBands;
        const double* x0 = k == 0 ? in0 : bands[k - 1].out[0];
        const double* x1 = k == 0 ? in1 : bands[k - 1].out[1];
        [[maybe_unused]] const int32_t registers = (m + L - 1) / L;
        if constexpr (L >= 8) {
            bankWavefrontFor<V, Shape, 1>(bands + k, m, x0, x1, n);
        } else if constexpr (L >= 4) {
            if (registers == 1) bankWavefrontFor<V, Shape, 1>(bands + k, m, x0, x1, n);
            if (registers >= 2) bankWavefrontFor<V, Shape, 2>(bands + k, m, x0, x1, n);
        } else {
            if (registers == 1) bankWavefrontFor<V, Shape, 1>(bands + k, m, x0, x1, n);
            if (registers == 2) bankWavefrontFor<V, Shape, 2>(bands + k, m, x0, x1, n);
            if (registers == 3) bankWavefrontFor<V, Shape, 3>(bands + k, m, x0, x1, n);
            if (registers >= 4) bankWavefrontFor<V, Shape, 4>(bands + k, m, x0, x1, n);
        }
        k += m;
    }
}

// The bank at the width of V, for every biquad form.
template <class V>
void bankRun(CDCDAWBiquadForm form, CHalmBankBand* bands, int32_t count, const double* in0, const double* in1,
             int32_t n) {
    switch (form) {
    case CDCDAWBiquadForm::kCommon:
        bankShape<V, dcdaw::BiquadCommon>(bands, count, in0, in1, n);
        break;
    case CDCDAWBiquadForm::kLowPass:
        bankShape<V, dcdaw::BiquadLowPass>(bands, count, in0, in1, n);
        break;
    case CDCDAWBiquadForm::kHighPass:
        bankShape<V, dcdaw::BiquadHighPass>(bands, count, in0, in1, n);
        break;
    case CDCDAWBiquadForm::kBandPass:
        bankShape<V, dcdaw::BiquadBandPass>(bands, count, in0, in1, n);
        break;
    case CDCDAWBiquadForm::kNotch:
        bankShape<V, dcdaw::BiquadNotch>(bands, count, in0, in1, n);
        break;
    case CDCDAWBiquadForm::kNone:
        break;
    }
}

} // namespace

} // namespace kel
