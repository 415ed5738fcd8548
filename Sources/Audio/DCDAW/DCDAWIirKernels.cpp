#include "Audio/DCDAW/DCDAWIirKernels.h"

#include "Audio/DCDAW/CDCDAWContext.h"
#include "Audio/DCDAW/CDCDAWFilterWorkspace.h"
#include "Audio/DCDAW/DCDAWBiquadForms.h"
#include "Audio/DCDAW/DCDAWHalfBandWide.h"
#include "Audio/DCDAW/DCDAWIirWave.h"
#include "Audio/DCDAW/DCDAWSimd.h"
#include "Core/Base/KelAssert.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <numbers>
#include <type_traits>

namespace kel {

using dcdaw::BiquadBandPass;
using dcdaw::BiquadCommon;
using dcdaw::BiquadHighPass;
using dcdaw::BiquadLowPass;
using dcdaw::BiquadNotch;
using dcdaw::biquadTick;
using dcdaw::F64x2;
using dcdaw::kBiquadCoefficients;

namespace {

std::atomic<bool> gVectorExecutors{true};

// Whether the processor runs AVX-512 (F and DQ), asked once when the library loads.
const bool kIirHasAvx512 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512dq") != 0;
}();

std::atomic<bool> gIirWideLanes{true};
std::atomic<uint64_t> gIirWideWaves{0};

// Samples of a glide of ms milliseconds at rate, rounded half away from zero. rate x ms / 1000
// keeps 44,100 x 25 / 1000 = 1,102.5 exact, so it rounds up as it should. A length below one
// sample (a rate that is zero, negative or not a number) would never finish a glide and so never
// adopt the new coefficients; one sample adopts them at once.
int32_t glideSamples(double rate, double ms) {
    const double n = rate * ms / 1000.0;
    if (!(n >= 1.0)) return 1;
    if (n >= 1.0e9) return 1000000000;
    return int32_t(std::floor(n + 0.5));
}

// The raised-cosine glide phase: h runs 0.5 cos(pi k / N) for k = 0 .. N-1, by the two-term
// recurrence h(k+1) = 2 cos(pi / N) h(k) - h(k-1), so no cosine is taken per sample. The weight of
// the new filter is 0.5 - h.
struct GlidePhase {
    double h;
    double hPrev;
    double step;

    void start(int32_t length) {
        const double angle = std::numbers::pi / double(length);
        h = 0.5;
        hPrev = 0.5 * std::sin(std::numbers::pi / 2 - angle); // h at k = -1
        step = 2.0 * std::cos(angle);
    }
};

// ---- Biquads ---------------------------------------------------------------------------------

// The biquad state block. The two lanes sit side by side (index 0 lane A, 1 lane B), so that a
// glide runs both in one two-lane register: lane A with the interpolated coefficients, lane B
// with the old ones.
struct BiquadState {
    double current[kBiquadCoefficients];
    double s1[2]; // previous w, lanes A and B
    double s2[2]; // w two samples back
    double target[kBiquadCoefficients];
    GlidePhase phase;
    int32_t counter; // samples left in the running glide; 0 when steady
    int32_t glideLength;
    double pending[kBiquadCoefficients];
    uint8_t hasPending;
};
static_assert(sizeof(BiquadState) <= kDCDAWBiquadStateBytes);

BiquadState* biquadState(CDCDAWCallFrame& f) {
    return reinterpret_cast<BiquadState*>(f.args[1]);
}

// b0, b1, b2, a1, a2 as stored: feedback negated.
void storeBiquadCoefficients(double* to, const double* from) {
    to[0] = from[0];
    to[1] = from[1];
    to[2] = from[2];
    to[3] = -from[3];
    to[4] = -from[4];
}

void startBiquadGlide(BiquadState* s) {
    s->phase.start(s->glideLength);
    s->counter = s->glideLength;
    s->s1[1] = s->s1[0];
    s->s2[1] = s->s2[0];
}

void DCDAW_fltbiqi(CDCDAWCallFrame& f) {
    KEL_ASSERT(f.count >= kBiquadCoefficients);
    BiquadState* s = reinterpret_cast<BiquadState*>(f.args[0]);
    std::memset(static_cast<void*>(s), 0, sizeof(BiquadState));
    storeBiquadCoefficients(s->current, f.args[1]);
    std::memcpy(s->target, s->current, sizeof s->target);
    s->glideLength = dcdawBiquadGlideLength(f.rate);
}

void DCDAW_fltbiqu(CDCDAWCallFrame& f) {
    KEL_ASSERT(f.count >= kBiquadCoefficients);
    BiquadState* s = reinterpret_cast<BiquadState*>(f.args[0]);
    if (s->counter > 0) {
        storeBiquadCoefficients(s->pending, f.args[1]);
        s->hasPending = 1;
        return;
    }
    storeBiquadCoefficients(s->target, f.args[1]);
    startBiquadGlide(s);
}

template <class Shape>
void biquadSteady(BiquadState* s, const double* in, double* out, int32_t n) {
    double c[kBiquadCoefficients];
    std::memcpy(c, s->current, sizeof c);
    double s1 = s->s1[0];
    double s2 = s->s2[0];
    for (int32_t i = 0; i < n; ++i) out[i] = biquadTick<Shape>(c, in[i], s1, s2);
    s->s1[0] = s1;
    s->s2[0] = s2;
}

// n samples of a glide (n <= counter): lane A runs on A old + B new, lane B on the old
// coefficients, and the output is A yB + B yA with A = 0.5 + h, B = 0.5 - h.
template <class Shape>
void biquadGlide(BiquadState* s, const double* in, double* out, int32_t n) {
    double oldC[kBiquadCoefficients];
    double newC[kBiquadCoefficients];
    std::memcpy(oldC, s->current, sizeof oldC);
    std::memcpy(newC, s->target, sizeof newC);
    F64x2 s1 = F64x2::load(s->s1);
    F64x2 s2 = F64x2::load(s->s2);
    double h = s->phase.h;
    double hPrev = s->phase.hPrev;
    const double step = s->phase.step;
    for (int32_t i = 0; i < n; ++i) {
        const double a = 0.5 + h;
        const double b = 0.5 - h;
        F64x2 c[kBiquadCoefficients];
        for (int32_t k = 0; k < kBiquadCoefficients; ++k)
            c[k] = Shape::kUses[k] ? F64x2::make(a * oldC[k] + b * newC[k], oldC[k]) : F64x2::splat(0.0);
        const F64x2 y = biquadTick<Shape>(c, F64x2::splat(in[i]), s1, s2);
        out[i] = a * y.lane1() + b * y.lane0();
        const double hNext = step * h - hPrev;
        hPrev = h;
        h = hNext;
    }
    s1.store(s->s1);
    s2.store(s->s2);
    s->phase.h = h;
    s->phase.hPrev = hPrev;
}

// The target becomes current; a waiting update starts the next glide from lane A's state.
void finishBiquadGlide(BiquadState* s) {
    std::memcpy(s->current, s->target, sizeof s->current);
    if (s->hasPending) {
        std::memcpy(s->target, s->pending, sizeof s->target);
        s->hasPending = 0;
        startBiquadGlide(s);
    }
}

template <class Shape>
void biquadRun(BiquadState* s, const double* in, double* out, int32_t n) {
    int32_t i = 0;
    while (i < n) {
        if (s->counter <= 0) {
            biquadSteady<Shape>(s, in + i, out + i, n - i);
            return;
        }
        const int32_t m = std::min(n - i, s->counter);
        biquadGlide<Shape>(s, in + i, out + i, m);
        i += m;
        s->counter -= m;
        if (s->counter == 0) finishBiquadGlide(s);
    }
}

template <class Shape>
void biquadProcess(CDCDAWCallFrame& f) {
    biquadRun<Shape>(biquadState(f), f.args[2], f.args[0], f.count);
}

// Two channels that share one steady coefficient set, one per lane: each lane runs exactly the
// operations biquadSteady runs for its channel. Samples go in and out two at a time, turned
// between per-channel and per-sample order.
template <class Shape>
void biquadSteadyPair(BiquadState* a, BiquadState* b, const double* inA, double* outA, const double* inB,
                      double* outB, int32_t n) {
    F64x2 c[kBiquadCoefficients];
    for (int32_t k = 0; k < kBiquadCoefficients; ++k) c[k] = F64x2::splat(a->current[k]);
    F64x2 s1 = F64x2::make(a->s1[0], b->s1[0]);
    F64x2 s2 = F64x2::make(a->s2[0], b->s2[0]);
    int32_t i = 0;
    for (; i + 2 <= n; i += 2) {
        const F64x2 ca = F64x2::load(inA + i);
        const F64x2 cb = F64x2::load(inB + i);
        const F64x2 y0 = biquadTick<Shape>(c, dcdaw::lowLanes(ca, cb), s1, s2);
        const F64x2 y1 = biquadTick<Shape>(c, dcdaw::highLanes(ca, cb), s1, s2);
        dcdaw::lowLanes(y0, y1).store(outA + i);
        dcdaw::highLanes(y0, y1).store(outB + i);
    }
    if (i < n) {
        const F64x2 y = biquadTick<Shape>(c, F64x2::make(inA[i], inB[i]), s1, s2);
        outA[i] = y.lane0();
        outB[i] = y.lane1();
    }
    a->s1[0] = s1.lane0();
    b->s1[0] = s1.lane1();
    a->s2[0] = s2.lane0();
    b->s2[0] = s2.lane1();
}

// Two channels of one kind of biquad: in the two lanes when both are steady on bit-identical
// coefficients, else each on its own (a glide runs its two lanes for one channel already).
template <class Shape>
void biquadPair(double* outA, double* stateA, const double* inA, double* outB, double* stateB,
                const double* inB, int32_t n) {
    BiquadState* a = reinterpret_cast<BiquadState*>(stateA);
    BiquadState* b = reinterpret_cast<BiquadState*>(stateB);
    if (a->counter <= 0 && b->counter <= 0 && std::memcmp(a->current, b->current, sizeof a->current) == 0) {
        biquadSteadyPair<Shape>(a, b, inA, outA, inB, outB, n);
        return;
    }
    biquadRun<Shape>(a, inA, outA, n);
    biquadRun<Shape>(b, inB, outB, n);
}

// A biquad pair that biquadPair runs in its two lanes: both steady on one coefficient set.
bool steadyShared(const BiquadState* a, const BiquadState* b) {
    return a->counter <= 0 && b->counter <= 0 && std::memcmp(a->current, b->current, sizeof a->current) == 0;
}

// K chained steady pairs as a wavefront: on step i stage k takes sample i - k, the sample stage
// k - 1 gave on the step before, so the K stages' recurrences are independent within a step and
// overlap. Each stage runs exactly biquadSteadyPair's operations on its samples in order. The
// last stage's output buffers are written as its own call would write them, and so are another
// stage's where full[k]; elsewhere (kInner false, or full[k] false) only the last frame, which the
// checks of an output read: the next stage takes the samples from registers.
template <class Shape, int K, bool kInner>
void biquadPairWavefront(BiquadState* const* a, BiquadState* const* b, const double* inA, const double* inB,
                         double* const* outA, double* const* outB, const bool* full, int32_t n) {
    F64x2 c[K][kBiquadCoefficients];
    F64x2 s1[K], s2[K], carry[K];
    for (int32_t k = 0; k < K; ++k) {
        for (int32_t j = 0; j < kBiquadCoefficients; ++j) c[k][j] = F64x2::splat(a[k]->current[j]);
        s1[k] = F64x2::make(a[k]->s1[0], b[k]->s1[0]);
        s2[k] = F64x2::make(a[k]->s2[0], b[k]->s2[0]);
        carry[k] = F64x2::splat(0.0);
    }
    // Stages from the last to the first, so that stage k reads the carry of the step before
    // before stage k - 1 replaces it. The stage loop has a constant count and is unrolled, so
    // that the states stay in registers; only the first and last K - 1 steps test which stages
    // have a sample. Always inline: a step left out of line would keep the states in memory.
    auto step = [&](int32_t i, auto edge) __attribute__((always_inline)) {
#pragma GCC unroll 8
        for (int32_t k = K - 1; k >= 0; --k) {
            const int32_t j = i - k;
            if (decltype(edge)::value && (j < 0 || j >= n)) continue;
            const F64x2 x = k == 0 ? F64x2::make(inA[j], inB[j]) : carry[k];
            const F64x2 y = biquadTick<Shape>(c[k], x, s1[k], s2[k]);
            if (k + 1 == K || (kInner && full[k]) || (decltype(edge)::value && j == n - 1)) {
                outA[k][j] = y.lane0();
                outB[k][j] = y.lane1();
            }
            if (k + 1 < K) carry[k + 1] = y;
        }
    };
    using Edge = std::true_type;
    using Inside = std::false_type;
    // The steps inside end one step early, so that each stage's last frame falls on an edge step.
    int32_t i = 0;
    for (; i < K - 1; ++i) step(i, Edge());
    for (; i < n - 1; ++i) step(i, Inside());
    for (; i < n + K - 1; ++i) step(i, Edge());
    for (int32_t k = 0; k < K; ++k) {
        a[k]->s1[0] = s1[k].lane0();
        b[k]->s1[0] = s1[k].lane1();
        a[k]->s2[0] = s2[k].lane0();
        b[k]->s2[0] = s2[k].lane1();
    }
}

// Stages of one wavefront: four keep the pipes busy, so a chain runs in runs of four, and a last
// run of five to seven stages as one, so that no band is left to run on its own.
constexpr int32_t kWavefrontStages = 4;

template <class Shape, int K>
void biquadPairWave(BiquadState* const* a, BiquadState* const* b, const double* inA, const double* inB,
                    double* const* outA, double* const* outB, const bool* full, int32_t n) {
    bool inner = false;
    for (int32_t k = 0; k + 1 < K; ++k) inner = inner || full[k];
    if (inner) {
        biquadPairWavefront<Shape, K, true>(a, b, inA, inB, outA, outB, full, n);
    } else {
        biquadPairWavefront<Shape, K, false>(a, b, inA, inB, outA, outB, full, n);
    }
}

// How many of m steady stages one wide wave takes (0: none, the two-lane wavefront runs them).
// Measured on a Zen 5 processor: one register of eight lanes, however few of them work, runs a
// step in about the time the two-lane wavefront takes for two stages, so it pays from two stages
// on; a lone stage runs faster on its own two lanes. A second register costs about what a second
// wave of eight does, and takes the stages beyond the first eight from two of them on, so that
// none is left to run alone.
int32_t wideWaveTake(int32_t m) {
    if (m >= kDCDAWWideWaveStages) return kDCDAWWideWaveStages;
    if (m >= 8 + 2) return m;
    if (m >= 8) return 8;
    return m >= 2 ? m : 0;
}

template <class Shape>
constexpr CDCDAWBiquadForm kFormOf = std::is_same_v<Shape, BiquadCommon>     ? CDCDAWBiquadForm::kCommon
                                     : std::is_same_v<Shape, BiquadLowPass>  ? CDCDAWBiquadForm::kLowPass
                                     : std::is_same_v<Shape, BiquadHighPass> ? CDCDAWBiquadForm::kHighPass
                                     : std::is_same_v<Shape, BiquadBandPass> ? CDCDAWBiquadForm::kBandPass
                                                                             : CDCDAWBiquadForm::kNotch;

// The steady stages from k on that one wide wave can take, their views filled: up to a wave's
// width, and ending at the first stage whose outputs somebody but the next stage reads (a wave
// writes only its last stage's outputs whole).
int32_t wideWaveStages(int32_t k, int32_t count, double* const* statesA, double* const* statesB,
                       const bool* full, CDCDAWBiquadSteady* viewsA, CDCDAWBiquadSteady* viewsB) {
    int32_t m = 0;
    while (k + m < count && m < kDCDAWWideWaveStages) {
        BiquadState* a = reinterpret_cast<BiquadState*>(statesA[k + m]);
        BiquadState* b = reinterpret_cast<BiquadState*>(statesB[k + m]);
        if (!steadyShared(a, b)) break;
        viewsA[m] = {a->current, &a->s1[0], &a->s2[0]};
        viewsB[m] = {a->current, &b->s1[0], &b->s2[0]};
        ++m;
        if (!full || full[k + m - 1]) break;
    }
    return m;
}

template <class Shape>
void biquadPairChain(int32_t count, double* const* statesA, double* const* statesB, const double* inA,
                     const double* inB, double* const* outA, double* const* outB, const bool* full,
                     int32_t n) {
    BiquadState* a[2 * kWavefrontStages - 1];
    BiquadState* b[2 * kWavefrontStages - 1];
    bool fullHere[2 * kWavefrontStages - 1];
    const bool wide = n > 0 && dcdawIirWideLanes();
    for (int32_t k = 0; k < count;) {
        const double* xA = k == 0 ? inA : outA[k - 1];
        const double* xB = k == 0 ? inB : outB[k - 1];
        if (wide) {
            CDCDAWBiquadSteady viewsA[kDCDAWWideWaveStages];
            CDCDAWBiquadSteady viewsB[kDCDAWWideWaveStages];
            const int32_t m = wideWaveTake(wideWaveStages(k, count, statesA, statesB, full, viewsA, viewsB));
            if (m > 0) {
                dcdawBiquadPairWaveAvx512(kFormOf<Shape>, viewsA, viewsB, m, xA, xB, outA + k, outB + k, n);
                gIirWideWaves.fetch_add(1, std::memory_order_relaxed);
                k += m;
                continue;
            }
        }
        // Runs of four, but the last five to seven stages as one (eight would spill the states).
        const int32_t most = count - k < 2 * kWavefrontStages ? count - k : kWavefrontStages;
        int32_t m = 0;
        while (k + m < count && m < most) {
            a[m] = reinterpret_cast<BiquadState*>(statesA[k + m]);
            b[m] = reinterpret_cast<BiquadState*>(statesB[k + m]);
            if (!steadyShared(a[m], b[m])) break;
            fullHere[m] = !full || full[k + m];
            ++m;
        }
        if (m < 2 || n <= 0) {
            biquadPair<Shape>(outA[k], statesA[k], xA, outB[k], statesB[k], xB, n);
            ++k;
            continue;
        }
        if (m == 2) biquadPairWave<Shape, 2>(a, b, xA, xB, outA + k, outB + k, fullHere, n);
        if (m == 3) biquadPairWave<Shape, 3>(a, b, xA, xB, outA + k, outB + k, fullHere, n);
        if (m == 4) biquadPairWave<Shape, 4>(a, b, xA, xB, outA + k, outB + k, fullHere, n);
        if (m == 5) biquadPairWave<Shape, 5>(a, b, xA, xB, outA + k, outB + k, fullHere, n);
        if (m == 6) biquadPairWave<Shape, 6>(a, b, xA, xB, outA + k, outB + k, fullHere, n);
        if (m == 7) biquadPairWave<Shape, 7>(a, b, xA, xB, outA + k, outB + k, fullHere, n);
        k += m;
    }
}

void DCDAW_fltbiqcommon(CDCDAWCallFrame& f) {
    biquadProcess<BiquadCommon>(f);
}
void DCDAW_fltbiqlp(CDCDAWCallFrame& f) {
    biquadProcess<BiquadLowPass>(f);
}
void DCDAW_fltbiqhp(CDCDAWCallFrame& f) {
    biquadProcess<BiquadHighPass>(f);
}
void DCDAW_fltbiqbp(CDCDAWCallFrame& f) {
    biquadProcess<BiquadBandPass>(f);
}
void DCDAW_fltbiqnotch(CDCDAWCallFrame& f) {
    biquadProcess<BiquadNotch>(f);
}

// ---- One-pole filters ------------------------------------------------------------------------

struct FirstOrderState {
    double k; // smoothing factor
    double g; // output gain
    double y; // low-pass state
    double targetK;
    double targetG;
    GlidePhase phase;
    int32_t counter;
    int32_t glideLength;
    double pendingK;
    double pendingG;
    uint8_t hasPending;
};
static_assert(sizeof(FirstOrderState) <= kDCDAWFirstOrderStateBytes);

void DCDAW_fltlphp1i(CDCDAWCallFrame& f) {
    KEL_ASSERT(f.count >= 3);
    FirstOrderState* s = reinterpret_cast<FirstOrderState*>(f.args[0]);
    std::memset(static_cast<void*>(s), 0, sizeof(FirstOrderState));
    const double* c = f.args[1];
    s->k = s->targetK = 1.0 + c[2];
    s->g = s->targetG = c[1] / c[2];
    s->glideLength = dcdawFirstOrderGlideLength(f.rate);
}

void DCDAW_fltlphp1u(CDCDAWCallFrame& f) {
    KEL_ASSERT(f.count >= 3);
    FirstOrderState* s = reinterpret_cast<FirstOrderState*>(f.args[0]);
    const double* c = f.args[1];
    const double k = 1.0 + c[2];
    const double g = c[1] / c[2];
    if (s->counter > 0) {
        s->pendingK = k;
        s->pendingG = g;
        s->hasPending = 1;
        return;
    }
    s->targetK = k;
    s->targetG = g;
    s->phase.start(s->glideLength);
    s->counter = s->glideLength;
}

enum class OnePole { LowPass, HighPass, HighPassGain };

template <OnePole Kind>
inline double onePoleTick(double x, double k, double g, double& y) {
    y = y + k * (x - y);
    if constexpr (Kind == OnePole::LowPass) return y;
    if constexpr (Kind == OnePole::HighPass) return x - y;
    return g * (x - y);
}

template <OnePole Kind>
void onePoleProcess(CDCDAWCallFrame& f) {
    const int32_t n = f.count;
    double* out = f.args[0];
    FirstOrderState* s = reinterpret_cast<FirstOrderState*>(f.args[1]);
    const double* in = f.args[2];
    double y = s->y;
    int32_t i = 0;
    while (i < n) {
        if (s->counter <= 0) {
            const double k = s->k;
            const double g = s->g;
            for (; i < n; ++i) out[i] = onePoleTick<Kind>(in[i], k, g, y);
            break;
        }
        const int32_t m = std::min(n - i, s->counter);
        const int32_t end = i + m;
        const double oldK = s->k, newK = s->targetK, oldG = s->g, newG = s->targetG;
        double h = s->phase.h;
        double hPrev = s->phase.hPrev;
        const double step = s->phase.step;
        for (; i < end; ++i) {
            const double a = 0.5 + h;
            const double b = 0.5 - h;
            const double k = a * oldK + b * newK;
            const double g = Kind == OnePole::HighPassGain ? a * oldG + b * newG : 0.0;
            out[i] = onePoleTick<Kind>(in[i], k, g, y);
            const double hNext = step * h - hPrev;
            hPrev = h;
            h = hNext;
        }
        s->phase.h = h;
        s->phase.hPrev = hPrev;
        s->counter -= m;
        if (s->counter == 0) {
            s->k = newK;
            s->g = newG;
            if (s->hasPending) {
                s->targetK = s->pendingK;
                s->targetG = s->pendingG;
                s->hasPending = 0;
                s->phase.start(s->glideLength);
                s->counter = s->glideLength;
            }
        }
    }
    s->y = y;
}

// ---- Half-band filters -----------------------------------------------------------------------

// The half-band state of n sections per chain. Chains A and B run side by side in one two-lane
// register (lane 0 chain A, lane 1 chain B), both fed the same input. Every signal of a chain
// (its input and each section's output) is read again two samples later, so each keeps two slots,
// written on even and odd samples: the slot a sample reads is the one it then overwrites.
//   doubles [0, 2n)       section coefficients, pairs (a_i, b_i)
//   double  2n            chain B's output of the previous sample
//   doubles [2n + 2, 6n + 6)  slots: signal j (0 = input) slot p lane l at 2n + 2 + 4j + 2p + l
//   int32 after them      the slot of the next sample (0 or 1)
template <int N>
struct HalfBandLayout {
    static constexpr int32_t kPrevB = 2 * N;
    static constexpr int32_t kSlots = 2 * N + 2;
    static constexpr int32_t kParity = kSlots + 4 * (N + 1);
    static_assert((kParity + 1) * 8 <= 80 * (N + 1));
};

template <int N>
void halfBandInit(CDCDAWCallFrame& f) {
    KEL_ASSERT(f.count >= 2 * N);
    using L = HalfBandLayout<N>;
    double* s = f.args[0];
    const double* c = f.args[1];
    std::memset(static_cast<void*>(s), 0, size_t(L::kParity + 1) * sizeof(double));
    for (int32_t i = 0; i < N; ++i) {
        s[2 * i] = c[i];
        s[2 * i + 1] = c[N + i];
    }
}

// One sample x through both chains on slot p: the outputs of chain A (lane 0) and B (lane 1).
template <int N>
inline F64x2 halfBandChains(const F64x2* c, F64x2 (*z)[2], double x, int32_t p) {
    F64x2 u = F64x2::splat(x);
    for (int32_t i = 1; i <= N; ++i) {
        // Section i, the all-pass (a + z^-2) / (1 + a z^-2).
        const F64x2 next = c[i - 1] * (u - z[i][p]) + z[i - 1][p];
        z[i - 1][p] = u;
        u = next;
    }
    z[N][p] = u;
    return u;
}

bool isPositiveZero(double x) {
    uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return bits == 0;
}

// True when the block can skip its odd samples: the block has an even length (so the slots keep
// their phase), the coefficients are finite, the odd samples are +0 (a zero-stuffed signal, as an
// interpolator makes), and so are the odd samples' slots of both chains and chain B's last output. Only the
// bits decide: a -0 or a denormal anywhere takes the full path.
template <int N>
bool halfBandOddPhaseSilent(const double* s, const double* in, int32_t n, int32_t parity) {
    using L = HalfBandLayout<N>;
    if (!dcdawVectorExecutors() || (n & 1) != 0) return false;
    if (!isPositiveZero(s[L::kPrevB])) return false;
    // c x (+0) is a zero only for a finite c.
    for (int32_t i = 0; i < 2 * N; ++i)
        if (!std::isfinite(s[i])) return false;
    const int32_t q = parity ^ 1;
    for (int32_t j = 0; j <= N; ++j) {
        const double* slot = s + L::kSlots + 4 * j + 2 * q;
        if (!isPositiveZero(slot[0]) || !isPositiveZero(slot[1])) return false;
    }
    uint64_t any = 0;
    for (int32_t i = 1; i < n; i += 2) {
        uint64_t bits;
        std::memcpy(&bits, in + i, sizeof bits);
        any |= bits;
    }
    return any == 0;
}

template <int N>
void halfBandProcess(CDCDAWCallFrame& f) {
    using L = HalfBandLayout<N>;
    const int32_t n = f.count;
    if (n <= 0) return;
    double* out = f.args[0];
    double* s = f.args[1];
    const double* in = f.args[2];
    F64x2 c[N];
    for (int32_t i = 0; i < N; ++i) c[i] = F64x2::load(s + 2 * i);
    F64x2 z[N + 1][2];
    for (int32_t j = 0; j <= N; ++j) {
        z[j][0] = F64x2::load(s + L::kSlots + 4 * j);
        z[j][1] = F64x2::load(s + L::kSlots + 4 * j + 2);
    }
    double prevB = s[L::kPrevB];
    int32_t parity;
    std::memcpy(&parity, s + L::kParity, sizeof parity);

    // One sample through both chains; p is the slot of this sample.
    auto tick = [&](double x, int32_t p) {
        const F64x2 u = halfBandChains<N>(c, z, x, p);
        const double y = 0.5 * (u.lane0() + prevB);
        prevB = u.lane1();
        return y;
    };

    int32_t i = 0;
    if (halfBandOddPhaseSilent<N>(s, in, n, parity)) {
        // Every odd sample is +0 and so is everything the odd samples' slots hold: their section
        // outputs stay +0 (c (0 - 0) + 0 is +0 for any c), so only the even samples run the
        // chains, and each sample's output is what the full tick gives with the +0 terms.
        const int32_t p = parity;
        for (; i < n; i += 2) {
            const F64x2 u = halfBandChains<N>(c, z, in[i], p);
            out[i] = 0.5 * (u.lane0() + 0.0);
            out[i + 1] = 0.5 * (0.0 + u.lane1());
        }
        prevB = 0.0;
    } else if (parity) {
        out[0] = tick(in[0], 1);
        i = 1;
    }
    for (; i + 2 <= n; i += 2) {
        out[i] = tick(in[i], 0);
        out[i + 1] = tick(in[i + 1], 1);
    }
    if (i < n) out[i] = tick(in[i], 0);
    parity = (parity + n) & 1;

    for (int32_t j = 0; j <= N; ++j) {
        z[j][0].store(s + L::kSlots + 4 * j);
        z[j][1].store(s + L::kSlots + 4 * j + 2);
    }
    s[L::kPrevB] = prevB;
    std::memcpy(s + L::kParity, &parity, sizeof parity);
}

// ---- Half-band filters, two channels at once -------------------------------------------------

// Whether the processor runs AVX-512 F, DQ and VL, asked once when the library loads.
const bool kHasAvx512 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512dq") != 0 &&
           __builtin_cpu_supports("avx512vl") != 0;
}();

std::atomic<bool> gHalfBandWideLanes{true};

// Samples of one channel through the one-channel kernel.
template <int N>
void halfBandSingle(double* out, double* state, const double* in, int32_t n) {
    CDCDAWCallFrame f;
    f.count = n;
    f.args[0] = out;
    f.args[1] = state;
    f.args[2] = const_cast<double*>(in);
    halfBandProcess<N>(f);
}

template <int N>
int32_t halfBandParity(const double* s) {
    int32_t parity;
    std::memcpy(&parity, s + HalfBandLayout<N>::kParity, sizeof parity);
    return parity;
}

// Two channels of one half-band kind: the sample pairs that start on slot 0 in the eight lanes of
// the wide kernel, a sample before or after them through the one-channel kernel. Two channels on
// different slots (one of them restarted inside a block) each run on their own.
template <int N>
void halfBandPair(double* outA, double* stateA, const double* inA, double* outB, double* stateB,
                  const double* inB, int32_t n) {
    if (n <= 0) return;
    if (halfBandParity<N>(stateA) != halfBandParity<N>(stateB)) {
        halfBandSingle<N>(outA, stateA, inA, n);
        halfBandSingle<N>(outB, stateB, inB, n);
        return;
    }
    int32_t i = 0;
    if (halfBandParity<N>(stateA) != 0) {
        halfBandSingle<N>(outA, stateA, inA, 1);
        halfBandSingle<N>(outB, stateB, inB, 1);
        i = 1;
    }
    const int32_t pairs = (n - i) / 2;
    kDCDAWHalfBandPairsAvx512[N - 1](outA + i, stateA, inA + i, outB + i, stateB, inB + i, pairs);
    i += 2 * pairs;
    if (i < n) {
        halfBandSingle<N>(outA + i, stateA, inA + i, 1);
        halfBandSingle<N>(outB + i, stateB, inB + i, 1);
    }
}

CDCDAWPairKernel halfBandPairKernel(CDCDAWKernelFunction f) {
    static constexpr CDCDAWPairKernel kPairs[8] = {
        halfBandPair<1>, halfBandPair<2>, halfBandPair<3>, halfBandPair<4>,
        halfBandPair<5>, halfBandPair<6>, halfBandPair<7>, halfBandPair<8>,
    };
    if (!dcdawHalfBandWideLanes()) return nullptr;
    for (int32_t k = 0; k < 8; ++k)
        if (f == kDCDAWHalfBandKernels[2 * k + 1].function) return kPairs[k];
    return nullptr;
}

} // namespace

void dcdawHalfBandUseWideLanes(bool enabled) {
    gHalfBandWideLanes.store(enabled, std::memory_order_relaxed);
}

bool dcdawHalfBandWideLanes() {
    return kHasAvx512 && gHalfBandWideLanes.load(std::memory_order_relaxed);
}

void dcdawSetVectorExecutors(bool enabled) {
    gVectorExecutors.store(enabled, std::memory_order_relaxed);
}

bool dcdawVectorExecutors() {
    return gVectorExecutors.load(std::memory_order_relaxed);
}

void dcdawSetIirWideLanes(bool enabled) {
    gIirWideLanes.store(enabled, std::memory_order_relaxed);
}

bool dcdawIirWideLanes() {
    return kIirHasAvx512 && gIirWideLanes.load(std::memory_order_relaxed);
}

uint64_t dcdawIirWideWaves() {
    return gIirWideWaves.load(std::memory_order_relaxed);
}

CDCDAWPairKernel dcdawIirPairKernel(const CDCDAWKernelEntry* process) {
    if (!process) return nullptr;
    const CDCDAWKernelFunction f = process->function;
    if (f == DCDAW_fltbiqcommon) return biquadPair<BiquadCommon>;
    if (f == DCDAW_fltbiqlp) return biquadPair<BiquadLowPass>;
    if (f == DCDAW_fltbiqhp) return biquadPair<BiquadHighPass>;
    if (f == DCDAW_fltbiqbp) return biquadPair<BiquadBandPass>;
    if (f == DCDAW_fltbiqnotch) return biquadPair<BiquadNotch>;
    return halfBandPairKernel(f);
}

CDCDAWBiquadForm dcdawBiquadForm(const CDCDAWKernelEntry* process) {
    const CDCDAWKernelFunction f = process ? process->function : nullptr;
    if (f == DCDAW_fltbiqcommon) return CDCDAWBiquadForm::kCommon;
    if (f == DCDAW_fltbiqlp) return CDCDAWBiquadForm::kLowPass;
    if (f == DCDAW_fltbiqhp) return CDCDAWBiquadForm::kHighPass;
    if (f == DCDAW_fltbiqbp) return CDCDAWBiquadForm::kBandPass;
    if (f == DCDAW_fltbiqnotch) return CDCDAWBiquadForm::kNotch;
    return CDCDAWBiquadForm::kNone;
}

bool dcdawBiquadSteady(double* state, CDCDAWBiquadSteady& view) {
    BiquadState* s = reinterpret_cast<BiquadState*>(state);
    if (!s || s->counter > 0 || s->hasPending) return false;
    view.coefficients = s->current;
    view.s1 = &s->s1[0];
    view.s2 = &s->s2[0];
    return true;
}

void dcdawRunPairChain(const CDCDAWKernelEntry* process, int32_t count, double* const* statesA,
                       double* const* statesB, const double* inA, const double* inB, double* const* outA,
                       double* const* outB, int32_t n, const bool* full) {
    const CDCDAWKernelFunction f = process ? process->function : nullptr;
    auto chain = [&](auto shape) {
        using Shape = decltype(shape);
        if (dcdawVectorExecutors()) {
            biquadPairChain<Shape>(count, statesA, statesB, inA, inB, outA, outB, full, n);
            return true;
        }
        return false;
    };
    if (f == DCDAW_fltbiqcommon && chain(BiquadCommon())) return;
    if (f == DCDAW_fltbiqlp && chain(BiquadLowPass())) return;
    if (f == DCDAW_fltbiqhp && chain(BiquadHighPass())) return;
    if (f == DCDAW_fltbiqbp && chain(BiquadBandPass())) return;
    if (f == DCDAW_fltbiqnotch && chain(BiquadNotch())) return;
    const CDCDAWPairKernel pair = dcdawIirPairKernel(process);
    KEL_ASSERT(pair != nullptr);
    for (int32_t k = 0; k < count; ++k)
        pair(outA[k], statesA[k], k == 0 ? inA : outA[k - 1], outB[k], statesB[k], k == 0 ? inB : outB[k - 1],
             n);
}

int32_t dcdawBiquadGlideLength(double rate) {
    return glideSamples(rate, 25.0);
}
int32_t dcdawFirstOrderGlideLength(double rate) {
    return glideSamples(rate, 15.0);
}

const CDCDAWKernelEntry kDCDAWHalfBandKernels[16] = {
    {halfBandInit<1>, 2, "DCDAW_flthbf2i"},  {halfBandProcess<1>, 3, "DCDAW_flthbf2"},
    {halfBandInit<2>, 2, "DCDAW_flthbf4i"},  {halfBandProcess<2>, 3, "DCDAW_flthbf4"},
    {halfBandInit<3>, 2, "DCDAW_flthbf6i"},  {halfBandProcess<3>, 3, "DCDAW_flthbf6"},
    {halfBandInit<4>, 2, "DCDAW_flthbf8i"},  {halfBandProcess<4>, 3, "DCDAW_flthbf8"},
    {halfBandInit<5>, 2, "DCDAW_flthbf10i"}, {halfBandProcess<5>, 3, "DCDAW_flthbf10"},
    {halfBandInit<6>, 2, "DCDAW_flthbf12i"}, {halfBandProcess<6>, 3, "DCDAW_flthbf12"},
    {halfBandInit<7>, 2, "DCDAW_flthbf14i"}, {halfBandProcess<7>, 3, "DCDAW_flthbf14"},
    {halfBandInit<8>, 2, "DCDAW_flthbf16i"}, {halfBandProcess<8>, 3, "DCDAW_flthbf16"},
};

const CDCDAWKernelEntry kDCDAWFirstOrderKernels[5] = {
    {DCDAW_fltlphp1i, 2, "DCDAW_fltlphp1i"},
    {DCDAW_fltlphp1u, 2, "DCDAW_fltlphp1u"},
    {onePoleProcess<OnePole::LowPass>, 3, "DCDAW_fltlp1"},
    {onePoleProcess<OnePole::HighPass>, 3, "DCDAW_flthp1"},
    {onePoleProcess<OnePole::HighPassGain>, 3, "DCDAW_flthp1g"},
};

const CDCDAWKernelEntry kDCDAWBiquadMagnusKernels[3] = {
    {DCDAW_fltbiqi, 2, "DCDAW_fltbiqi"},
    {DCDAW_fltbiqu, 2, "DCDAW_fltbiqu"},
    {DCDAW_fltbiqcommon, 3, "DCDAW_fltbiqcommon"},
};

const CDCDAWKernelEntry kDCDAWBiquadRBJKernels[7] = {
    {DCDAW_fltbiqi, 2, "DCDAW_fltbiqi"},           {DCDAW_fltbiqu, 2, "DCDAW_fltbiqu"},
    {DCDAW_fltbiqcommon, 3, "DCDAW_fltbiqcommon"}, {DCDAW_fltbiqlp, 3, "DCDAW_fltbiqlp"},
    {DCDAW_fltbiqhp, 3, "DCDAW_fltbiqhp"},         {DCDAW_fltbiqbp, 3, "DCDAW_fltbiqbp"},
    {DCDAW_fltbiqnotch, 3, "DCDAW_fltbiqnotch"},
};

bool dcdawIirKernelDesc(int32_t key, CDCDAWKernelDesc& desc) {
    if (key >= kDCDAWKeyHalfBandFirst && key <= kDCDAWKeyHalfBandLast) {
        const CDCDAWKernelEntry* rows = kDCDAWHalfBandKernels + 2 * (key - 1);
        desc = {rows, rows, rows + 1, dcdawHalfBandStateBytes(key)};
        return true;
    }
    const CDCDAWKernelEntry* fo = kDCDAWFirstOrderKernels;
    const CDCDAWKernelEntry* bq = kDCDAWBiquadRBJKernels;
    switch (key) {
    case kDCDAWKeyLowPass1:
        desc = {fo, fo + 1, fo + 2, kDCDAWFirstOrderStateBytes};
        return true;
    case kDCDAWKeyHighPass1:
        desc = {fo, fo + 1, fo + 3, kDCDAWFirstOrderStateBytes};
        return true;
    case kDCDAWKeyHighPass1Gain:
        desc = {fo, fo + 1, fo + 4, kDCDAWFirstOrderStateBytes};
        return true;
    case kDCDAWKeyBiquad:
        desc = {bq, bq + 1, bq + 2, kDCDAWBiquadStateBytes};
        return true;
    case kDCDAWKeyBiquadLowPass:
        desc = {bq, bq + 1, bq + 3, kDCDAWBiquadStateBytes};
        return true;
    case kDCDAWKeyBiquadHighPass:
        desc = {bq, bq + 1, bq + 4, kDCDAWBiquadStateBytes};
        return true;
    case kDCDAWKeyBiquadBandPass:
        desc = {bq, bq + 1, bq + 5, kDCDAWBiquadStateBytes};
        return true;
    case kDCDAWKeyBiquadNotch:
        desc = {bq, bq + 1, bq + 6, kDCDAWBiquadStateBytes};
        return true;
    default:
        return false;
    }
}

const CDCDAWKernelDesc* dcdawIirKernels(CDCDAWContext* context, int32_t key) {
    if (!context) return nullptr;
    CDCDAWKernelDesc filled;
    if (!dcdawIirKernelDesc(key, filled)) return nullptr;
    CDCDAWKernelDesc* desc = context->getFilterWorkspace()->findOrAddKernel(key);
    if (!desc->process) *desc = filled;
    return desc;
}

} // namespace kel
