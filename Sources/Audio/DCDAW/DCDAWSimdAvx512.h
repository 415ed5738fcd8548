// The eight-lane width of the DSP kernels' vector interface (DCDAWSimd.h): eight doubles in one
// AVX-512 register, with the same one IEEE operation per lane, so that a kernel body gives bit for
// bit the results of its narrower forms. Only units built with AVX-512 F/DQ/VL (and without FMA)
// include it, and only code that checked the processor at start-up calls them.
// [any thread] for every function here: inline arithmetic, no state.
#pragma once

#include "Audio/DCDAW/DCDAWSimd.h"

#if defined(__AVX512F__) && defined(__AVX512DQ__)
#include <immintrin.h>

namespace kel::dcdaw {

// Every lane. The plain max, min and square-root intrinsics pass an undefined source register
// that this compiler's uninitialised-use warning reports once inlined; the same instruction under an
// all-lanes mask compiles to the plain one.
inline constexpr __mmask8 kAll = 0xff;

struct F64x8 {
    __m512d v;

    static F64x8 load(const double* p) { return {_mm512_loadu_pd(p)}; }
    static F64x8 splat(double x) { return {_mm512_set1_pd(x)}; }
    static F64x8 make(double lane0, double lane1, double lane2, double lane3, double lane4, double lane5,
                      double lane6, double lane7) {
        return {_mm512_set_pd(lane7, lane6, lane5, lane4, lane3, lane2, lane1, lane0)};
    }
    void store(double* p) const { _mm512_storeu_pd(p, v); }
};

inline F64x8 operator+(F64x8 a, F64x8 b) {
    return {_mm512_add_pd(a.v, b.v)};
}
inline F64x8 operator-(F64x8 a, F64x8 b) {
    return {_mm512_sub_pd(a.v, b.v)};
}
inline F64x8 operator*(F64x8 a, F64x8 b) {
    return {_mm512_mul_pd(a.v, b.v)};
}
inline F64x8 operator/(F64x8 a, F64x8 b) {
    return {_mm512_div_pd(a.v, b.v)};
}
// a when a > b, else b (so b when either is NaN), as the scalar form.
inline F64x8 vmax(F64x8 a, F64x8 b) {
    return {_mm512_mask_max_pd(a.v, kAll, a.v, b.v)};
}
// a when a < b, else b.
inline F64x8 vmin(F64x8 a, F64x8 b) {
    return {_mm512_mask_min_pd(a.v, kAll, a.v, b.v)};
}
inline F64x8 vabs(F64x8 a) {
    // Clearing the sign bit by an integer mask: the same bits as the narrower forms' and-not.
    return {_mm512_castsi512_pd(
        _mm512_and_si512(_mm512_castpd_si512(a.v), _mm512_set1_epi64(0x7fffffffffffffffLL)))};
}
inline F64x8 vsqrt(F64x8 a) {
    return {_mm512_mask_sqrt_pd(a.v, kAll, a.v)};
}
// Per lane: a when x > y, else b (so b when x or y is NaN), by a mask register, without a branch.
inline F64x8 vselectGreater(F64x8 x, F64x8 y, F64x8 a, F64x8 b) {
    const __mmask8 m = _mm512_cmp_pd_mask(x.v, y.v, _CMP_GT_OQ);
    return {_mm512_mask_blend_pd(m, b.v, a.v)};
}
// Per lane: hi when x > hi, lo when x < lo, else x (NaN stays NaN).
inline F64x8 vclamp(F64x8 x, F64x8 lo, F64x8 hi) {
    const __mmask8 above = _mm512_cmp_pd_mask(x.v, hi.v, _CMP_GT_OQ);
    const __mmask8 below = _mm512_cmp_pd_mask(x.v, lo.v, _CMP_LT_OQ);
    __m512d r = _mm512_mask_blend_pd(above, x.v, hi.v);
    return {_mm512_mask_blend_pd(below, r, lo.v)};
}

template <>
struct Lanes<F64x8> {
    static constexpr int32_t kCount = 8;
    static F64x8 load(const double* p) { return F64x8::load(p); }
    static void store(double* p, F64x8 v) { v.store(p); }
    static F64x8 splat(double x) { return F64x8::splat(x); }
};

} // namespace kel::dcdaw

#endif
