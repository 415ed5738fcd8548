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

// Frames between two bands of the wavefront. At least as many as a frame's stages, so that a
// band's last stage gives a frame no later than its next band's first stage takes it; the sample
// goes on in registers, one lane up, instead of through memory (a load of a sample stored a moment
// before waits for the store). A frame's way through its four stages and on to the next band is a
// chain of dependent operations (two divisions and a square root among them) that the steps
// between two bands share: each step more between them gives the chain a step longer. On eight
// lanes, whose steps are short, two steps between measured fastest; on four one (two were slower,
// the registers kept for the wait outgrowing the register file), on two none, where the bank runs
// many registers a step.
template <class V>
inline constexpr int32_t kBankLag = dcdaw::Lanes<V>::kCount > 4 ? 5 : dcdaw::Lanes<V>::kCount > 2 ? 4 : 3;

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

// The eight registers rows[0 .. 8) as their transpose: row i's lane l becomes row l's lane i, so
// that a lane's values of eight steps, stored one register a step, come out as one register.
#if defined(__AVX512F__) && defined(__AVX512DQ__)
inline void bankTranspose(dcdaw::F64x8 (&rows)[8]) {
    // Under an all-lanes mask, as in bankLane.
    const auto lo = [](__m512d a, __m512d b) { return _mm512_mask_unpacklo_pd(a, dcdaw::kAll, a, b); };
    const auto hi = [](__m512d a, __m512d b) { return _mm512_mask_unpackhi_pd(a, dcdaw::kAll, a, b); };
    const auto even = [](__m512d a, __m512d b) {
        return _mm512_mask_shuffle_f64x2(a, dcdaw::kAll, a, b, 0x88);
    };
    const auto odd = [](__m512d a, __m512d b) {
        return _mm512_mask_shuffle_f64x2(a, dcdaw::kAll, a, b, 0xdd);
    };
    __m512d t[8], u[8];
    for (int32_t i = 0; i < 8; i += 2) {
        t[i] = lo(rows[i].v, rows[i + 1].v);     // lanes 0, 2, 4, 6 of rows i, i + 1
        t[i + 1] = hi(rows[i].v, rows[i + 1].v); // lanes 1, 3, 5, 7
    }
    // Of rows 0 .. 3 (u[0 .. 3]) and 4 .. 7 (u[4 .. 7]): lanes 0 and 4, 1 and 5, 2 and 6, 3 and 7.
    for (int32_t h = 0; h < 8; h += 4) {
        u[h] = even(t[h], t[h + 2]);
        u[h + 1] = even(t[h + 1], t[h + 3]);
        u[h + 2] = odd(t[h], t[h + 2]);
        u[h + 3] = odd(t[h + 1], t[h + 3]);
    }
    for (int32_t l = 0; l < 4; ++l) {
        rows[l].v = even(u[l], u[l + 4]);
        rows[l + 4].v = odd(u[l], u[l + 4]);
    }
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
    bool anyInverted = false, anyGain = false; // whether the selections above are needed at all
    // Carried from stage to stage: the ratio's numerator and denominator (stage 1 to 2), the ratio
    // (2 to 3), the envelope's target (3 to 4).
    V num, den, r, e;
    // The last four frames' input and filtered values of both channels, by step modulo 4: stage 4
    // reads what stage 1 put there three steps before.
    V ringX[4][2], ringY[4][2];
    // The mixes of the steps before, where the next band takes them kBankLag - 3 steps later.
    V mixBefore[kBankLag<V> > 3 ? kBankLag<V> - 3 : 1][2];
};

// The recurrences' states of the bands of one register, by stage, and the band filter's last
// output: what a band starts its block with and what it ends it with.
template <class V>
struct BankHeld {
    V s1[2], s2[2], b0, b1, a0, a1; // stage 1
    V ratio;                        // stage 3
    V envelope;                     // stage 4
    V lastFiltered[2];              // stage 1's filtered output of the last frame
};

// kAll: every band has every buffer of its module path; else kFiltered: every band has its
// filtered signals and its output; else only its output.
template <class V, class Shape, int P, bool kAll, bool kFiltered>
void bankWavefront(CHalmBankBand* bands, int32_t m, const double* in0, const double* in1, int32_t n) {
    constexpr int32_t L = dcdaw::Lanes<V>::kCount;
    using W = dcdaw::Lanes<V>;
    constexpr int32_t kLag = kBankLag<V>;
    if (n <= 0) return;
    BankRegister<V> regs[P];
    BankHeld<V> first[P], last[P];
    // The band of lane l of register p; a lane past the last band runs on the first band's values
    // and nothing of it is stored.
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
        for (int32_t l = 0; l < L && p * L + l < m; ++l) {
            q.anyInverted = q.anyInverted || bands[p * L + l].inverted;
            q.anyGain = q.anyGain || bands[p * L + l].gainActive;
        }
        q.num = q.den = q.r = q.e = W::splat(1.0);
        for (int32_t i = 0; i < 4; ++i)
            for (int32_t ch = 0; ch < 2; ++ch) q.ringX[i][ch] = q.ringY[i][ch] = W::splat(1.0);
        for (auto& before : q.mixBefore) before[0] = before[1] = W::splat(1.0);
        BankHeld<V>& f = first[p];
        for (int32_t ch = 0; ch < 2; ++ch) {
            f.s1[ch] = q.s1[ch];
            f.s2[ch] = q.s2[ch];
            f.lastFiltered[ch] = W::splat(0.0);
        }
        f.b0 = q.b0;
        f.b1 = q.b1;
        f.a0 = q.a0;
        f.a1 = q.a1;
        f.ratio = q.ratio;
        f.envelope = q.envelope;
        last[p] = f;
    }
    const V half = W::splat(0.5), one = W::splat(1.0), floor = W::splat(kBankPowerFloor);
    const V three = W::splat(3.0), six = W::splat(6.0), twelve = W::splat(12.0), twentyFour = W::splat(24.0);
    // 1 in lane l alone, else 0.
    V laneOnly[L];
    for (int32_t l = 0; l < L; ++l) {
        alignas(64) double lanes[L] = {};
        lanes[l] = 1.0;
        laneOnly[l] = W::load(lanes);
    }

    // Stage s of step t works on frame t - s - k kLag of band k. Lane by lane, a stage runs on
    // whatever it is given before its band's first frame and after its last (the edge steps at
    // either end of a block; a lane past the last band always), and nothing of that is stored:
    // the stage's states are set to the band's at its first frame and taken at its last, so that
    // the edge steps are the same code as the steps inside, with no per-lane selection.
    // The band of register p whose stage s works on frame u at step t, if any: lane l.
    auto bandAt = [&](int32_t t, int32_t s, int32_t u, auto f) {
        const int32_t d = t - s - u; // k kLag
        if (d < 0 || d % kLag != 0) return;
        const int32_t k = d / kLag;
        if (k >= m) return;
#pragma GCC unroll 4
        for (int32_t p = 0; p < P; ++p)
            if (k / L == p) f(regs[p], first[p], last[p], k % L);
    };
    auto take = [&](V& into, V from, int32_t l) { into = dcdaw::vselectGreater(laneOnly[l], half, from, into); };
    // Before step t: each stage whose band's first frame comes now takes the band's states.
    auto enter = [&](int32_t t) {
        bandAt(t, 0, 0, [&](BankRegister<V>& q, const BankHeld<V>& f, BankHeld<V>&, int32_t l) {
            for (int32_t ch = 0; ch < 2; ++ch) {
                take(q.s1[ch], f.s1[ch], l);
                take(q.s2[ch], f.s2[ch], l);
            }
            take(q.b0, f.b0, l);
            take(q.b1, f.b1, l);
            take(q.a0, f.a0, l);
            take(q.a1, f.a1, l);
        });
        bandAt(t, 2, 0, [&](BankRegister<V>& q, const BankHeld<V>& f, BankHeld<V>&, int32_t l) {
            take(q.ratio, f.ratio, l);
        });
        bandAt(t, 3, 0, [&](BankRegister<V>& q, const BankHeld<V>& f, BankHeld<V>&, int32_t l) {
            take(q.envelope, f.envelope, l);
        });
    };
    // After step t: each stage whose band's last frame went now gives back the band's states.
    auto leave = [&](int32_t t, const V(&filtered)[P][2]) {
        bandAt(t, 0, n - 1, [&](BankRegister<V>& q, const BankHeld<V>&, BankHeld<V>& e, int32_t l) {
            const int32_t p = int32_t(&q - regs);
            for (int32_t ch = 0; ch < 2; ++ch) {
                take(e.s1[ch], q.s1[ch], l);
                take(e.s2[ch], q.s2[ch], l);
                take(e.lastFiltered[ch], filtered[p][ch], l);
            }
            take(e.b0, q.b0, l);
            take(e.b1, q.b1, l);
            take(e.a0, q.a0, l);
            take(e.a1, q.a1, l);
        });
        bandAt(t, 2, n - 1, [&](BankRegister<V>& q, const BankHeld<V>&, BankHeld<V>& e, int32_t l) {
            take(e.ratio, q.ratio, l);
        });
        bandAt(t, 3, n - 1, [&](BankRegister<V>& q, const BankHeld<V>&, BankHeld<V>& e, int32_t l) {
            take(e.envelope, q.envelope, l);
        });
    };

    // The lanes of register p whose band k has a frame u - k kLag inside the block, as bits.
    auto framedLanes = [&](int32_t p, int32_t u) -> uint32_t {
        if (u < 0) return 0;
        const int32_t from = (u < n ? 0 : (u - n) / kLag + 1) - p * L; // lanes from here ...
        const int32_t to = u / kLag - p * L;                           // ... to here
        const int32_t live = m - p * L < L ? m - p * L : L;
        const int32_t hi = to < live - 1 ? to : live - 1;
        if (hi < 0 || from > hi) return 0;
        const uint32_t upTo = (2u << hi) - 1u;
        return from <= 0 ? upTo : upTo & ~((1u << from) - 1u);
    };

    // Inside the block an eight-lane step's stores go to a staging area, a register a stream,
    // instead of lane by lane to the bands' buffers; every eight steps the eight registers of a
    // stream are transposed, so that each band's eight frames go to its buffer in one store (a
    // lane taken out of a wide register costs a shuffle, and its store a buffer's address). On
    // four and two lanes a lane costs little to take out, and staging measured slower there. The
    // streams: the band's output of each channel, then the filtered signals, then the envelope,
    // |x| and the levels, as many as the bands have buffers for.
    constexpr bool kStage = L >= 8;
    enum : int32_t {
        kOut0,
        kOut1,
        kFlt0,
        kFlt1,
        kEnv,
        kAbsIn0,
        kAbsIn1,
        kAbsFlt0,
        kAbsFlt1,
        kLevelIn,
        kLevelFlt,
        kStreams
    };
    constexpr int32_t kStaged = kAll ? kStreams : kFiltered ? kFlt1 + 1 : kOut1 + 1;
    // Stage 4 gives the output and the envelope, stage 1 the others.
    auto streamStage = [](int32_t st) { return st <= kOut1 || st == kEnv ? 3 : 0; };
    double* streamTo[kStaged][P * L] = {};
    for (int32_t k = 0; k < m; ++k) {
        CHalmBankBand& b = bands[k];
        double* const to[kStreams] = {b.out[0],         b.out[1],      b.filtered[0],  b.filtered[1],
                                      b.envelopeOut,    b.absInput[0], b.absInput[1],  b.absFiltered[0],
                                      b.absFiltered[1], b.levelInput,  b.levelFiltered};
        for (int32_t st = 0; st < kStaged; ++st) streamTo[st][k] = to[st];
    }
    alignas(64) double staged[kStage ? kStaged : 1][P][L][L];
    int32_t row = 0; // the staging row of this step
    // Stores the staged rows of the count steps from t0 to the bands' buffers.
    auto flushStaged = [&](int32_t t0, int32_t count) {
        if constexpr (kStage) {
            for (int32_t p = 0; p < P; ++p) {
                const int32_t live = m - p * L < L ? m - p * L : L;
                for (int32_t st = 0; st < kStaged; ++st) {
                    const int32_t from = t0 - streamStage(st) - p * L * kLag; // lane 0's first frame
                    if (count == L) {
                        V rows[L];
                        for (int32_t i = 0; i < L; ++i) rows[i] = W::load(staged[st][p][i]);
                        bankTranspose(rows);
                        for (int32_t l = 0; l < live; ++l)
                            W::store(streamTo[st][p * L + l] + from - l * kLag, rows[l]);
                    } else {
                        for (int32_t l = 0; l < live; ++l) {
                            double* to = streamTo[st][p * L + l] + from - l * kLag;
                            for (int32_t i = 0; i < count; ++i) to[i] = staged[st][p][i][l];
                        }
                    }
                }
            }
        }
    };

    // One step of register p. Each band runs its frames through four stages a step apart, so that
    // the long way of one frame (two divisions and a square root) overlaps the next frames: stage
    // 1 takes frame j (the filters, |x|, the levels, the followers, the ratio's numerator and
    // denominator), stage 2 frame j - 1 (the ratio), stage 3 frame j - 2 (R and the envelope's
    // target), stage 4 frame j - 3 (E, the envelope's output and the mix). For lane l, j = t - (p L
    // + l) kLag. Stage 4 of lane l gives the frame that stage 1 of lane l + 1 takes kLag - 3 steps
    // later (in the same step when kLag is 3), so stage 1's input is stage 4's output one lane up.
    // carry: the input of the register's first lane in its last lane (the wavefront's input frame
    // t, or the last lane of the register before); left holding this register's outputs for the
    // next register. filtered: left holding the band filter's output.
    auto registerStep = [&](BankRegister<V>& q, int32_t p, int32_t t, V(&carry)[2], V(&filtered)[2],
                            auto inside) {
        constexpr bool kInside = decltype(inside)::value;
        // f(l) for each lane of register p whose stage s has a frame: inside the block every lane
        // with a band, in a fixed loop the compiler unrolls, so that each lane is taken out of its
        // register by a constant lane number.
        auto eachLane = [&](int32_t s, auto f) {
            if constexpr (kInside) {
                for (int32_t l = 0; l < L; ++l)
                    if (p * L + l < m) f(l, t - s - (p * L + l) * kLag);
            } else {
                for (uint32_t bits = framedLanes(p, t - s); bits != 0; bits &= bits - 1) {
                    const int32_t l = int32_t(__builtin_ctz(bits));
                    f(l, t - s - (p * L + l) * kLag);
                }
            }
        };
        auto stage = [&](int32_t st, V value) { W::store(staged[st][p][row], value); };

        V mix[2];
        // Stage 4, frame j - 3: E, the envelope's output (1 - E when inverted) and the mix of the
        // input and filtered frames stage 1 left in the ring.
        {
            q.envelope =
                q.envelope + dcdaw::vselectGreater(q.e, q.envelope, q.kER, q.kEA) * (q.e - q.envelope);
            const V env = q.anyInverted
                              ? dcdaw::vselectGreater(q.inverted, half, one - q.envelope, q.envelope)
                              : q.envelope;
            const int32_t slot = (t + 1) & 3; // step t - 3
            for (int32_t ch = 0; ch < 2; ++ch) {
                const V x = q.ringX[slot][ch];
                const V plain = (q.ringY[slot][ch] - x) * env + x;
                mix[ch] = q.anyGain ? dcdaw::vselectGreater(q.gainOn, half, plain * q.gain, plain) : plain;
            }
            if constexpr (kInside && kStage) {
                stage(kOut0, mix[0]);
                stage(kOut1, mix[1]);
                if constexpr (kAll) stage(kEnv, env);
            } else {
                eachLane(3, [&](int32_t l, int32_t j) {
                    CHalmBankBand& b = bands[p * L + l];
                    if (kAll) b.envelopeOut[j] = bankLane(env, l);
                    b.out[0][j] = bankLane(mix[0], l);
                    b.out[1][j] = bankLane(mix[1], l);
                });
            }
        }

        // Stage 3, frame j - 2: R and the envelope's target.
        {
            q.ratio = q.ratio + dcdaw::vselectGreater(q.r, q.ratio, q.kER, q.kEA) * (q.r - q.ratio);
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
            if constexpr (kLag > 3) {
                constexpr int32_t kBefore = kLag - 3;
                const V taken = q.mixBefore[kBefore - 1][ch];
                x[ch] = bankShiftIn(taken, carry[ch]);
                carry[ch] = taken;
                for (int32_t i = kBefore - 1; i > 0; --i) q.mixBefore[i][ch] = q.mixBefore[i - 1][ch];
                q.mixBefore[0][ch] = mix[ch];
            } else {
                x[ch] = bankShiftIn(mix[ch], carry[ch]);
                carry[ch] = mix[ch];
            }
        }
        V y[2];
        for (int32_t ch = 0; ch < 2; ++ch) {
            y[ch] = dcdaw::biquadTick<Shape>(q.c, x[ch], q.s1[ch], q.s2[ch]);
            filtered[ch] = y[ch];
            q.ringX[t & 3][ch] = x[ch];
            q.ringY[t & 3][ch] = y[ch];
        }
        const V absIn0 = dcdaw::vabs(x[0]), absIn1 = dcdaw::vabs(x[1]);
        const V absFlt0 = dcdaw::vabs(y[0]), absFlt1 = dcdaw::vabs(y[1]);
        const V levelIn = dcdaw::vmax(absIn1, absIn0);
        const V levelFlt = dcdaw::vmax(absFlt1, absFlt0);
        if constexpr (kInside && kStage && (kAll || kFiltered)) {
            stage(kFlt0, y[0]);
            stage(kFlt1, y[1]);
            if constexpr (kAll) {
                stage(kAbsIn0, absIn0);
                stage(kAbsIn1, absIn1);
                stage(kAbsFlt0, absFlt0);
                stage(kAbsFlt1, absFlt1);
                stage(kLevelIn, levelIn);
                stage(kLevelFlt, levelFlt);
            }
        } else if (kAll || kFiltered) {
            eachLane(0, [&](int32_t l, int32_t j) {
                CHalmBankBand& b = bands[p * L + l];
                b.filtered[0][j] = bankLane(y[0], l);
                b.filtered[1][j] = bankLane(y[1], l);
                if (!kAll) return;
                b.absInput[0][j] = bankLane(absIn0, l);
                b.absInput[1][j] = bankLane(absIn1, l);
                b.absFiltered[0][j] = bankLane(absFlt0, l);
                b.absFiltered[1][j] = bankLane(absFlt1, l);
                b.levelInput[j] = bankLane(levelIn, l);
                b.levelFiltered[j] = bankLane(levelFlt, l);
            });
        }
        const V sq0 = levelFlt * levelFlt;
        const V sq1 = levelIn * levelIn;
        q.b0 = q.b0 + q.kR * (sq0 - q.b0);
        q.b1 = q.b1 + q.kR * (sq1 - q.b1);
        q.a0 = q.a0 + dcdaw::vselectGreater(sq0, q.a0, q.kA, q.kR) * (sq0 - q.a0);
        q.a1 = q.a1 + dcdaw::vselectGreater(sq1, q.a1, q.kA, q.kR) * (sq1 - q.a1);
        // Port 1 leads where b1 < b0.
        q.num = dcdaw::vselectGreater(q.b0, q.b1, q.a1 * q.b1, q.a0 * q.b0);
        q.den = dcdaw::vselectGreater(q.b0, q.b1, (q.a0 + floor) * (q.b0 + floor),
                                      (q.a1 + floor) * (q.b1 + floor));
    };
    // Every stage of every lane has a frame, and none starts or ends its band's frames, from the
    // step after the last band's last stage starts to the step before the first band's first stage
    // takes the last frame.
    const int32_t lastStart = (m - 1) * kLag + 3;
    const int32_t total = n + lastStart;
    for (int32_t t = 0; t < total; ++t) {
        // The wavefront's input past the block: any finite value.
        V carry[2] = {W::splat(t < n ? in0[t] : 1.0), W::splat(t < n ? in1[t] : 1.0)};
        V filtered[P][2];
        if (t > lastStart && t < n - 1) {
#pragma GCC unroll 4
            for (int32_t p = 0; p < P; ++p) registerStep(regs[p], p, t, carry, filtered[p], std::true_type());
            // A full staging area, or the last step inside.
            if (kStage && (++row == L || t == n - 2)) {
                flushStaged(t + 1 - row, row);
                row = 0;
            }
            continue;
        }
        if (t <= lastStart) enter(t);
#pragma GCC unroll 4
        for (int32_t p = 0; p < P; ++p) registerStep(regs[p], p, t, carry, filtered[p], std::false_type());
        if (t >= n - 1) leave(t, filtered);
    }

    for (int32_t p = 0; p < P; ++p) {
        const BankHeld<V>& e = last[p];
        alignas(64) double lanes[12][L];
        const V* values[12] = {&e.s1[0], &e.s2[0], &e.s1[1], &e.s2[1], &e.b0, &e.b1,
                               &e.a0,    &e.a1,    &e.ratio, &e.envelope, &e.lastFiltered[0], &e.lastFiltered[1]};
        for (int32_t i = 0; i < 12; ++i) W::store(lanes[i], *values[i]);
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
            b.lastFiltered[0] = lanes[10][l];
            b.lastFiltered[1] = lanes[11][l];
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
