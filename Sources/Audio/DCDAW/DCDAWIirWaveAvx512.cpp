// The wide wavefront of chained steady biquad stages on AVX-512 registers. Built with AVX-512 and
// without fused multiply-add (this unit's compile options): every lane runs biquadTick, the step
// every other width runs, so the lanes give bit for bit what the one-channel kernel gives.
//
// Layout: a chain of count stages takes R = ceil(count / 8) registers per channel. Slot q
// (register q / 8, lane q % 8) holds stage count - 1 - q, so the last stage sits in lane 0 of
// register 0, the first stage in the top register, and the slots above it idle. On step i stage k
// filters sample i - d k, d steps behind the stage before: its input is what the stage before gave
// d steps before, one slot up, so every step shifts those outputs down by one lane (a lane
// rotation across the registers) and drops the new input sample into the first stage's lane. The
// stages' recurrences are independent within a step, and the last stage's outputs leave lane 0 one
// per step, eight of them gathered in a register and stored together.
//
// Why d steps apart: the shift makes each register's input depend on the register's own outputs,
// so with d = 1 the whole step (shift, recurrence, output) would lie on one chain of latencies from
// step to step, about twice the recurrence's own. With the stages d steps apart that chain spans d
// steps. Measured on a Zen 5 processor, one register runs fastest with d = 3 (with 2 the shift
// still delays some steps); two registers keep d = 2, as a third set of shifted outputs would
// not stay in registers.
#include "Audio/DCDAW/DCDAWIirWave.h"

#include "Audio/DCDAW/DCDAWBiquadForms.h"
#include "Audio/DCDAW/DCDAWSimdAvx512.h"
#include "Core/Base/KelAssert.h"

#include <immintrin.h>

#include <algorithm>
#include <type_traits>

namespace kel {

namespace {

using dcdaw::biquadTick;
using dcdaw::F64x8;
using dcdaw::kBiquadCoefficients;

constexpr int32_t kLanes = 8;

// The lanes of register r whose slots lie in [lo, hi].
inline __mmask8 slotMask(int32_t r, int32_t lo, int32_t hi) {
    const int32_t from = std::max(lo - kLanes * r, 0);
    const int32_t to = std::min(hi - kLanes * r, kLanes - 1);
    if (from > to) return 0;
    return __mmask8((0xffu >> (kLanes - 1 - to)) & (0xffu << from));
}

// Lanes 1..7 of low in lanes 0..6, lane 0 of high in lane 7: one slot down.
inline F64x8 slotDown(F64x8 low, F64x8 high) {
    // Under an all-lanes mask: the plain form passes an undefined source (see DCDAWSimdAvx512.h).
    const __m512i l = _mm512_castpd_si512(low.v);
    return {_mm512_castsi512_pd(_mm512_mask_alignr_epi64(l, dcdaw::kAll, _mm512_castpd_si512(high.v), l, 1))};
}

inline F64x8 blend(__mmask8 take, F64x8 keep, F64x8 taken) {
    return {_mm512_mask_blend_pd(take, keep.v, taken.v)};
}

// Flattened: a step left out of line (the compiler does so with the edge steps) would take the
// address of every register the step works on, and the recurrences would go through memory on
// every step, inside the edges too.
template <class Shape, int R, int kDelay>
__attribute__((flatten)) void wave(const CDCDAWBiquadSteady* a, const CDCDAWBiquadSteady* b, int32_t count,
                                   const double* inA, const double* inB, double* const* outA,
                                   double* const* outB, int32_t n) {
    constexpr int32_t kSlots = kLanes * R;
    // Coefficients and recurrences by slot; idle slots filter with zeros and are never read back.
    alignas(64) double lanes[kBiquadCoefficients][kSlots] = {};
    alignas(64) double start[4][kSlots] = {};
    for (int32_t k = 0; k < count; ++k) {
        const int32_t q = count - 1 - k;
        for (int32_t j = 0; j < kBiquadCoefficients; ++j) lanes[j][q] = a[k].coefficients[j];
        start[0][q] = *a[k].s1;
        start[1][q] = *a[k].s2;
        start[2][q] = *b[k].s1;
        start[3][q] = *b[k].s2;
    }
    F64x8 c[R][kBiquadCoefficients];
    // y: the outputs of the last step; z[d]: those of d + 1 steps before, z[kDelay - 2] the next
    // stages' inputs.
    F64x8 s1A[R], s2A[R], s1B[R], s2B[R], yA[R], yB[R], zA[kDelay - 1][R], zB[kDelay - 1][R];
    for (int32_t r = 0; r < R; ++r) {
        for (int32_t j = 0; j < kBiquadCoefficients; ++j) c[r][j] = F64x8::load(lanes[j] + kLanes * r);
        s1A[r] = F64x8::load(start[0] + kLanes * r);
        s2A[r] = F64x8::load(start[1] + kLanes * r);
        s1B[r] = F64x8::load(start[2] + kLanes * r);
        s2B[r] = F64x8::load(start[3] + kLanes * r);
        yA[r] = yB[r] = F64x8::splat(0.0);
        for (int32_t d = 0; d + 1 < kDelay; ++d) zA[d][r] = zB[d][r] = F64x8::splat(0.0);
    }
    // The first stage's lane, where each step's input sample goes in.
    const __mmask8 entry = __mmask8(1u << ((count - 1) % kLanes));
    // The last stage's outputs, gathered from lane 0 until eight are there.
    F64x8 gatherA = F64x8::splat(0.0), gatherB = F64x8::splat(0.0);

    // Step i. Outside the edges (the first and last kDelay (count - 1) steps, and the one that
    // gives the first stage's last frame) every stage has a sample; on an edge the stages without
    // one keep their recurrences, and a stage that gives its last frame writes it.
    auto step = [&](int32_t i, auto edge) {
        constexpr bool kEdge = decltype(edge)::value;
        F64x8 xA[R], xB[R];
        for (int32_t r = 0; r < R; ++r) {
            constexpr int32_t e = kDelay - 2;
            xA[r] = slotDown(zA[e][r], zA[e][r + 1 < R ? r + 1 : r]);
            xB[r] = slotDown(zB[e][r], zB[e][r + 1 < R ? r + 1 : r]);
            for (int32_t d = e; d > 0; --d) {
                zA[d][r] = zA[d - 1][r];
                zB[d][r] = zB[d - 1][r];
            }
            zA[0][r] = yA[r];
            zB[0][r] = yB[r];
        }
        if (!kEdge || i < n) {
            xA[R - 1] = {_mm512_mask_broadcastsd_pd(xA[R - 1].v, entry, _mm_load_sd(inA + i))};
            xB[R - 1] = {_mm512_mask_broadcastsd_pd(xB[R - 1].v, entry, _mm_load_sd(inB + i))};
        }
        // The stages with a sample on this step, 0 <= i - kDelay k < n, in slots.
        const int32_t lo = count - 1 - std::min(i / kDelay, count - 1);
        const int32_t hi = count - 1 - std::max(0, (i - n + kDelay) / kDelay);
#pragma GCC unroll 4
        for (int32_t r = 0; r < R; ++r) {
            if constexpr (kEdge) {
                const __mmask8 live = slotMask(r, lo, hi);
                const F64x8 a1 = s1A[r], a2 = s2A[r], b1 = s1B[r], b2 = s2B[r];
                yA[r] = biquadTick<Shape>(c[r], xA[r], s1A[r], s2A[r]);
                yB[r] = biquadTick<Shape>(c[r], xB[r], s1B[r], s2B[r]);
                s1A[r] = blend(live, a1, s1A[r]);
                s2A[r] = blend(live, a2, s2A[r]);
                s1B[r] = blend(live, b1, s1B[r]);
                s2B[r] = blend(live, b2, s2B[r]);
            } else {
                yA[r] = biquadTick<Shape>(c[r], xA[r], s1A[r], s2A[r]);
                yB[r] = biquadTick<Shape>(c[r], xB[r], s1B[r], s2B[r]);
            }
        }
        if constexpr (kEdge) {
            // Stage k gives its last frame on step n - 1 + kDelay k; the last stage's goes with the
            // gathered ones.
            const int32_t k = (i - (n - 1)) / kDelay;
            if (i >= n - 1 && (i - (n - 1)) % kDelay == 0 && k < count - 1) {
                const int32_t q = count - 1 - k;
                alignas(64) double lanesA[kLanes], lanesB[kLanes];
                for (int32_t r = 0; r < R; ++r) {
                    if (r != q / kLanes) continue;
                    yA[r].store(lanesA);
                    yB[r].store(lanesB);
                }
                outA[k][n - 1] = lanesA[q % kLanes];
                outB[k][n - 1] = lanesB[q % kLanes];
            }
        }
        // The last stage's sample of this step, once it has one.
        const int32_t j = i - kDelay * (count - 1);
        if (kEdge && j < 0) return;
        gatherA = slotDown(gatherA, yA[0]);
        gatherB = slotDown(gatherB, yB[0]);
        if ((j & (kLanes - 1)) == kLanes - 1) {
            gatherA.store(outA[count - 1] + j - (kLanes - 1));
            gatherB.store(outB[count - 1] + j - (kLanes - 1));
        }
    };
    using Edge = std::true_type;
    using Inside = std::false_type;
    const int32_t fill = kDelay * (count - 1);
    const int32_t steps = n + fill;
    int32_t i = 0;
    for (; i < fill; ++i) step(i, Edge());
    for (; i < n - 1; ++i) step(i, Inside());
    for (; i < steps; ++i) step(i, Edge());
    // The last stage's samples gathered since the last store: in the top lanes.
    if (const int32_t rest = n & (kLanes - 1); rest > 0) {
        alignas(64) double restA[kLanes], restB[kLanes];
        gatherA.store(restA);
        gatherB.store(restB);
        for (int32_t t = 0; t < rest; ++t) {
            outA[count - 1][n - rest + t] = restA[kLanes - rest + t];
            outB[count - 1][n - rest + t] = restB[kLanes - rest + t];
        }
    }
    for (int32_t r = 0; r < R; ++r) {
        s1A[r].store(start[0] + kLanes * r);
        s2A[r].store(start[1] + kLanes * r);
        s1B[r].store(start[2] + kLanes * r);
        s2B[r].store(start[3] + kLanes * r);
    }
    for (int32_t k = 0; k < count; ++k) {
        const int32_t q = count - 1 - k;
        *a[k].s1 = start[0][q];
        *a[k].s2 = start[1][q];
        *b[k].s1 = start[2][q];
        *b[k].s2 = start[3][q];
    }
}

template <class Shape>
void waveOf(const CDCDAWBiquadSteady* a, const CDCDAWBiquadSteady* b, int32_t count, const double* inA,
            const double* inB, double* const* outA, double* const* outB, int32_t n) {
    if (count <= kLanes) {
        wave<Shape, 1, 3>(a, b, count, inA, inB, outA, outB, n);
    } else {
        wave<Shape, 2, 2>(a, b, count, inA, inB, outA, outB, n);
    }
}

} // namespace

void dcdawBiquadPairWaveAvx512(CDCDAWBiquadForm form, const CDCDAWBiquadSteady* a,
                               const CDCDAWBiquadSteady* b, int32_t count, const double* inA,
                               const double* inB, double* const* outA, double* const* outB, int32_t n) {
    KEL_ASSERT(count >= 1 && count <= kDCDAWWideWaveStages && n > 0);
    switch (form) {
    case CDCDAWBiquadForm::kCommon:
        waveOf<dcdaw::BiquadCommon>(a, b, count, inA, inB, outA, outB, n);
        break;
    case CDCDAWBiquadForm::kLowPass:
        waveOf<dcdaw::BiquadLowPass>(a, b, count, inA, inB, outA, outB, n);
        break;
    case CDCDAWBiquadForm::kHighPass:
        waveOf<dcdaw::BiquadHighPass>(a, b, count, inA, inB, outA, outB, n);
        break;
    case CDCDAWBiquadForm::kBandPass:
        waveOf<dcdaw::BiquadBandPass>(a, b, count, inA, inB, outA, outB, n);
        break;
    case CDCDAWBiquadForm::kNotch:
        waveOf<dcdaw::BiquadNotch>(a, b, count, inA, inB, outA, outB, n);
        break;
    case CDCDAWBiquadForm::kNone:
        break;
    }
}

} // namespace kel
