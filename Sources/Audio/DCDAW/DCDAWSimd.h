// The small vector interface the DSP kernels are written against: the same kernel body runs on
// plain doubles (one lane) and on F64x2 (two doubles in one SSE2 register, the baseline of every
// x86-64 processor). Every operation is one IEEE operation per lane, so a body gives bit for bit
// the same lane results at either width; only the number of lanes per step differs.
// [any thread] for every function here: inline arithmetic, no state.
#pragma once

#include <cmath>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kel::dcdaw {

#if defined(__SSE2__)
struct F64x2 {
    __m128d v;

    static F64x2 load(const double* p) { return {_mm_loadu_pd(p)}; }
    static F64x2 splat(double x) { return {_mm_set1_pd(x)}; }
    static F64x2 make(double lane0, double lane1) { return {_mm_set_pd(lane1, lane0)}; }
    void store(double* p) const { _mm_storeu_pd(p, v); }
    double lane0() const { return _mm_cvtsd_f64(v); }
    double lane1() const { return _mm_cvtsd_f64(_mm_unpackhi_pd(v, v)); }
};

inline F64x2 operator+(F64x2 a, F64x2 b) {
    return {_mm_add_pd(a.v, b.v)};
}
inline F64x2 operator-(F64x2 a, F64x2 b) {
    return {_mm_sub_pd(a.v, b.v)};
}
inline F64x2 operator*(F64x2 a, F64x2 b) {
    return {_mm_mul_pd(a.v, b.v)};
}
inline F64x2 operator/(F64x2 a, F64x2 b) {
    return {_mm_div_pd(a.v, b.v)};
}
// a when a > b, else b (so b when either is NaN), as the scalar form below.
inline F64x2 vmax(F64x2 a, F64x2 b) {
    return {_mm_max_pd(a.v, b.v)};
}
// a when a < b, else b.
inline F64x2 vmin(F64x2 a, F64x2 b) {
    return {_mm_min_pd(a.v, b.v)};
}
inline F64x2 vabs(F64x2 a) {
    return {_mm_andnot_pd(_mm_set1_pd(-0.0), a.v)};
}
inline F64x2 vsqrt(F64x2 a) {
    return {_mm_sqrt_pd(a.v)};
}
// {a0, b0} and {a1, b1}: two samples of two channels turned into two two-channel samples (and
// back, as the transpose is its own inverse).
inline F64x2 lowLanes(F64x2 a, F64x2 b) {
    return {_mm_unpacklo_pd(a.v, b.v)};
}
inline F64x2 highLanes(F64x2 a, F64x2 b) {
    return {_mm_unpackhi_pd(a.v, b.v)};
}
// Per lane: hi when x > hi, lo when x < lo, else x (NaN stays NaN).
// Per lane: a when x > y, else b (so b when x or y is NaN), without a branch.
inline F64x2 vselectGreater(F64x2 x, F64x2 y, F64x2 a, F64x2 b) {
    const __m128d m = _mm_cmpgt_pd(x.v, y.v);
    return {_mm_or_pd(_mm_and_pd(m, a.v), _mm_andnot_pd(m, b.v))};
}
inline F64x2 vclamp(F64x2 x, F64x2 lo, F64x2 hi) {
    const __m128d above = _mm_cmpgt_pd(x.v, hi.v);
    const __m128d below = _mm_cmplt_pd(x.v, lo.v);
    __m128d r = _mm_or_pd(_mm_and_pd(above, hi.v), _mm_andnot_pd(above, x.v));
    r = _mm_or_pd(_mm_and_pd(below, lo.v), _mm_andnot_pd(below, r));
    return {r};
}
#else
// Without SSE2 the two lanes are two doubles; the arithmetic is the same.
struct F64x2 {
    double l0, l1;

    static F64x2 load(const double* p) { return {p[0], p[1]}; }
    static F64x2 splat(double x) { return {x, x}; }
    static F64x2 make(double lane0, double lane1) { return {lane0, lane1}; }
    void store(double* p) const {
        p[0] = l0;
        p[1] = l1;
    }
    double lane0() const { return l0; }
    double lane1() const { return l1; }
};

inline F64x2 operator+(F64x2 a, F64x2 b) {
    return {a.l0 + b.l0, a.l1 + b.l1};
}
inline F64x2 operator-(F64x2 a, F64x2 b) {
    return {a.l0 - b.l0, a.l1 - b.l1};
}
inline F64x2 operator*(F64x2 a, F64x2 b) {
    return {a.l0 * b.l0, a.l1 * b.l1};
}
inline F64x2 operator/(F64x2 a, F64x2 b) {
    return {a.l0 / b.l0, a.l1 / b.l1};
}
inline F64x2 vmax(F64x2 a, F64x2 b) {
    return {a.l0 > b.l0 ? a.l0 : b.l0, a.l1 > b.l1 ? a.l1 : b.l1};
}
inline F64x2 vmin(F64x2 a, F64x2 b) {
    return {a.l0 < b.l0 ? a.l0 : b.l0, a.l1 < b.l1 ? a.l1 : b.l1};
}
inline F64x2 vabs(F64x2 a) {
    return {std::fabs(a.l0), std::fabs(a.l1)};
}
inline F64x2 vsqrt(F64x2 a) {
    return {std::sqrt(a.l0), std::sqrt(a.l1)};
}
inline F64x2 lowLanes(F64x2 a, F64x2 b) {
    return {a.l0, b.l0};
}
inline F64x2 highLanes(F64x2 a, F64x2 b) {
    return {a.l1, b.l1};
}
inline F64x2 vselectGreater(F64x2 x, F64x2 y, F64x2 a, F64x2 b) {
    return {x.l0 > y.l0 ? a.l0 : b.l0, x.l1 > y.l1 ? a.l1 : b.l1};
}
inline F64x2 vclamp(F64x2 x, F64x2 lo, F64x2 hi) {
    auto one = [](double v, double l, double h) { return v > h ? h : (v < l ? l : v); };
    return {one(x.l0, lo.l0, hi.l0), one(x.l1, lo.l1, hi.l1)};
}
#endif

// The one-lane forms, with the same NaN and signed-zero rules as the vector forms.
inline double vmax(double a, double b) {
    return a > b ? a : b;
}
inline double vmin(double a, double b) {
    return a < b ? a : b;
}
inline double vabs(double a) {
    return std::fabs(a);
}
inline double vsqrt(double a) {
    return std::sqrt(a);
}
// a when x > y, else b. With SSE2 the choice is made by a mask, not a branch, so that a
// comparison that goes either way sample by sample costs no mispredicted jumps.
inline double vselectGreater(double x, double y, double a, double b) {
#if defined(__SSE2__)
    const __m128d m = _mm_cmpgt_sd(_mm_set_sd(x), _mm_set_sd(y));
    return _mm_cvtsd_f64(_mm_or_pd(_mm_and_pd(m, _mm_set_sd(a)), _mm_andnot_pd(m, _mm_set_sd(b))));
#else
    return x > y ? a : b;
#endif
}
inline double vclamp(double x, double lo, double hi) {
    return x > hi ? hi : (x < lo ? lo : x);
}

// Width traits, so that a body can load, store and broadcast without knowing its width.
template <class V>
struct Lanes;
template <>
struct Lanes<double> {
    static constexpr int32_t kCount = 1;
    static double load(const double* p) { return *p; }
    static void store(double* p, double v) { *p = v; }
    static double splat(double x) { return x; }
};
template <>
struct Lanes<F64x2> {
    static constexpr int32_t kCount = 2;
    static F64x2 load(const double* p) { return F64x2::load(p); }
    static void store(double* p, F64x2 v) { v.store(p); }
    static F64x2 splat(double x) { return F64x2::splat(x); }
};

// A scalar operand broadcast to the width of a value v (for generic lambdas).
template <class V>
inline V splatLike(const V&, double x) {
    return Lanes<V>::splat(x);
}

} // namespace kel::dcdaw
