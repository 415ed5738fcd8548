// The four-lane width of the DSP kernels' vector interface (DCDAWSimd.h): four doubles in one AVX
// register, with the same one IEEE operation per lane, so that a kernel body gives bit for bit the
// results of its two-lane and one-lane forms. Only units built with AVX (and without FMA) include
// it, and only code that checked the processor at start-up calls them.
// [any thread] for every function here: inline arithmetic, no state.
#pragma once

#include "Audio/DCDAW/DCDAWSimd.h"

#if defined(__AVX__)
#include <immintrin.h>

namespace kel::dcdaw {

struct F64x4 {
    __m256d v;

    static F64x4 load(const double* p) { return {_mm256_loadu_pd(p)}; }
    static F64x4 splat(double x) { return {_mm256_set1_pd(x)}; }
    static F64x4 make(double lane0, double lane1, double lane2, double lane3) {
        return {_mm256_set_pd(lane3, lane2, lane1, lane0)};
    }
    void store(double* p) const { _mm256_storeu_pd(p, v); }
};

inline F64x4 operator+(F64x4 a, F64x4 b) {
    return {_mm256_add_pd(a.v, b.v)};
}
inline F64x4 operator-(F64x4 a, F64x4 b) {
    return {_mm256_sub_pd(a.v, b.v)};
}
inline F64x4 operator*(F64x4 a, F64x4 b) {
    return {_mm256_mul_pd(a.v, b.v)};
}
inline F64x4 operator/(F64x4 a, F64x4 b) {
    return {_mm256_div_pd(a.v, b.v)};
}
// a when a > b, else b (so b when either is NaN).
inline F64x4 vmax(F64x4 a, F64x4 b) {
    return {_mm256_max_pd(a.v, b.v)};
}
inline F64x4 vabs(F64x4 a) {
    return {_mm256_andnot_pd(_mm256_set1_pd(-0.0), a.v)};
}
inline F64x4 vsqrt(F64x4 a) {
    return {_mm256_sqrt_pd(a.v)};
}
// Per lane: a when x > y, else b (so b when x or y is NaN). By masks: the compiler turns a blend
// of a comparison into a branch per lane where it runs short of registers, and a comparison that
// goes either way sample by sample would then cost a mispredicted jump per lane.
inline F64x4 vselectGreater(F64x4 x, F64x4 y, F64x4 a, F64x4 b) {
    const __m256d m = _mm256_cmp_pd(x.v, y.v, _CMP_GT_OQ);
    return {_mm256_or_pd(_mm256_and_pd(m, a.v), _mm256_andnot_pd(m, b.v))};
}

template <>
struct Lanes<F64x4> {
    static constexpr int32_t kCount = 4;
    static F64x4 load(const double* p) { return F64x4::load(p); }
    static void store(double* p, F64x4 v) { v.store(p); }
    static F64x4 splat(double x) { return F64x4::splat(x); }
};

} // namespace kel::dcdaw

#endif
