/*
 * Applies per-element arithmetic to arrays of doubles that a call frame names. Each kernel unpacks
 * the element count, the scalar and the array pointers from the frame and, unless it only fills
 * the output, hands a generic lambda to one shared loop. That loop runs the lambda on pairs of
 * two-lane registers and finishes on single doubles, or uses single doubles throughout when the
 * output overlaps an input just ahead of it. Kernels that hold operands read from memory across
 * the loop first check that the output does not cover them. The table at the end pairs each kernel
 * with its buffer count and name; nothing is kept between calls.
 */
#include "Audio/DCDAW/DCDAWVectorKernels.h"

#include "Audio/DCDAW/DCDAWSimd.h"

#include <cstdint>

namespace kel {

using dcdaw::F64x2;
using dcdaw::splatLike;

namespace {

// Elements per step of the vector loop: two two-lane registers.
constexpr int32_t kStep = 4;

// Whether out starts one to three elements after p. A vector step loads four elements of every
// input before it stores four outputs; the plain loop would already have written those elements
// in this case, so the kernel runs element by element. An output at or before an input, or four
// or more elements after it, sees the same values either way.
inline bool startsJustAfter(const double* out, const double* p) {
    // The distance is taken in bytes on integers, because subtracting pointers into different
    // arrays is undefined. With out = p + 1 it is 8, inside 0 < d < 32, so the answer is true; out
    // = p gives 0 and out = p + 4 gives 32, both false.
    const intptr_t d = reinterpret_cast<intptr_t>(out) - reinterpret_cast<intptr_t>(p);
    return d > 0 && d < intptr_t(kStep * sizeof(double));
}

// Whether the first count elements at p lie in the n outputs: a kernel that reads p[0] (or
// p[0..1]) as an operand must then read it again for every element, as the plain loop does.
inline bool readsFromOutput(const double* p, int32_t count, const double* out, int32_t n) {
    // Both ranges are half-open. With n = 8 and out at byte 1000 the outputs cover 1000 up to
    // 1064: an operand at 1064 does not overlap, while two elements at 992 reach up to 1008 and
    // do. n must be positive, as a negative one would wrap in the unsigned conversion; both
    // callers return early for n <= 0.
    const uintptr_t lo = reinterpret_cast<uintptr_t>(out);
    const uintptr_t hi = lo + uintptr_t(n) * sizeof(double);
    const uintptr_t a = reinterpret_cast<uintptr_t>(p);
    const uintptr_t b = a + uintptr_t(count) * sizeof(double);
    return a < hi && b > lo;
}

// out[i] = op(inputs at i), with out itself as the first input when ReadsOut. One body for both
// widths: op is a generic lambda over double and F64x2.
template <bool ReadsOut, class Op, class... P>
void mapArrays(int32_t n, double* out, Op op, P... in) {
    if (n <= 0) return;
    int32_t i = 0;
    // One input that out starts just after is enough to send the whole call to the plain loop.
    // With no inputs the fold is false, so a kernel that works on out alone takes the vector loop.
    // Reading out itself needs no test, since its distance is 0.
    if (!(startsJustAfter(out, in) || ...)) {
        for (; i + kStep <= n; i += kStep) {
            F64x2 r0, r1;
            // The lambda takes one more argument when out is an operand, so the choice has to be
            // made at compile time: the call with the wrong number of arguments is never
            // instantiated.
            if constexpr (ReadsOut) {
                r0 = op(F64x2::load(out + i), F64x2::load(in + i)...);
                r1 = op(F64x2::load(out + i + 2), F64x2::load(in + i + 2)...);
            } else {
                r0 = op(F64x2::load(in + i)...);
                r1 = op(F64x2::load(in + i + 2)...);
            }
            r0.store(out + i);
            r1.store(out + i + 2);
        }
    }
    // Takes what the vector loop left, or everything when that loop was skipped and i is still 0.
    // With n = 10 the vector steps start at 0 and 4, and elements 8 and 9 are done here.
    for (; i < n; ++i) {
        if constexpr (ReadsOut)
            out[i] = op(out[i], in[i]...);
        else
            out[i] = op(in[i]...);
    }
}

inline double* outArg(CDCDAWCallFrame& f) {
    return f.args[0];
}
// Inputs count from 1, as slot 0 is the output. A kernel that reads input k needs a buffer count
// of at least k + 1 in its table entry.
inline const double* inArg(CDCDAWCallFrame& f, int32_t k) {
    return f.args[k];
}

// Overlap behaves as a forward loop, not as memmove: with out = a + 1 the first element spreads
// over the whole output, because each write is the next read.
void vecCopy(CDCDAWCallFrame& f) {
    mapArrays<false>(
        f.count, outArg(f), [](auto a) { return a; }, inArg(f, 1));
}
void vecAddScalar(CDCDAWCallFrame& f) {
    // The frame's rate field carries the scalar operand, here and in the other kernels that take
    // one.
    const double c = f.rate;
    // splatLike uses its first argument only for the type, so the same body gets c as one double
    // or in both lanes.
    mapArrays<false>(
        f.count, outArg(f), [c](auto a) { return a + splatLike(a, c); }, inArg(f, 1));
}
void vecAddFirstInPlace(CDCDAWCallFrame& f) {
    const int32_t n = f.count;
    double* out = outArg(f);
    const double* a = inArg(f, 1);
    if (n <= 0) return;
    // When a[0] is itself one of the outputs, its value changes during the loop. With out = {1, 2,
    // 3} and a = out, the first step makes a[0] 2 and the rest become 4 and 5; a value read once
    // would give 3 and 4.
    if (readsFromOutput(a, 1, out, n)) {
        for (int32_t i = 0; i < n; ++i) out[i] += a[0];
        return;
    }
    const double v = a[0];
    mapArrays<true>(n, out, [v](auto o) { return o + splatLike(o, v); });
}
void vecAdd2(CDCDAWCallFrame& f) {
    mapArrays<false>(
        f.count, outArg(f), [](auto a, auto b) { return a + b; }, inArg(f, 1), inArg(f, 2));
}
void vecAddInPlace(CDCDAWCallFrame& f) {
    mapArrays<true>(
        f.count, outArg(f), [](auto o, auto a) { return o + a; }, inArg(f, 1));
}
void vecAdd3(CDCDAWCallFrame& f) {
    mapArrays<false>(
        f.count, outArg(f), [](auto a, auto b, auto d) { return a + b + d; }, inArg(f, 1), inArg(f, 2),
        inArg(f, 3));
}
// The sum groups from the left, and regrouping can change the rounding: 1e16, -1e16, 1, 0 gives 1
// this way, but adding the 1 to -1e16 first would lose it.
void vecAdd4(CDCDAWCallFrame& f) {
    mapArrays<false>(
        f.count, outArg(f), [](auto a, auto b, auto d, auto e) { return a + b + d + e; }, inArg(f, 1),
        inArg(f, 2), inArg(f, 3), inArg(f, 4));
}
void vecScaleAdd(CDCDAWCallFrame& f) {
    const double c = f.rate;
    mapArrays<false>(
        f.count, outArg(f), [c](auto a, auto b) { return a * splatLike(a, c) + b; }, inArg(f, 1),
        inArg(f, 2));
}
void vecScaleAccumulate(CDCDAWCallFrame& f) {
    const double c = f.rate;
    mapArrays<true>(
        f.count, outArg(f), [c](auto o, auto a) { return o + a * splatLike(a, c); }, inArg(f, 1));
}
void vecSubtract(CDCDAWCallFrame& f) {
    mapArrays<false>(
        f.count, outArg(f), [](auto a, auto b) { return a - b; }, inArg(f, 1), inArg(f, 2));
}
void vecMax2(CDCDAWCallFrame& f) {
    mapArrays<false>(
        f.count, outArg(f), [](auto a, auto b) { return dcdaw::vmax(a, b); }, inArg(f, 1), inArg(f, 2));
}
// Operand order decides the NaN case: a NaN already in out is replaced by a, while a NaN in a goes
// into out.
void vecMaxInPlace(CDCDAWCallFrame& f) {
    mapArrays<true>(
        f.count, outArg(f), [](auto o, auto a) { return dcdaw::vmax(o, a); }, inArg(f, 1));
}
// A NaN in a or b drops out at the next comparison, so only a NaN in d reaches the output.
void vecMax3(CDCDAWCallFrame& f) {
    mapArrays<false>(
        f.count, outArg(f), [](auto a, auto b, auto d) { return dcdaw::vmax(dcdaw::vmax(a, b), d); },
        inArg(f, 1), inArg(f, 2), inArg(f, 3));
}
void vecMax4(CDCDAWCallFrame& f) {
    mapArrays<false>(
        f.count, outArg(f),
        [](auto a, auto b, auto d, auto e) { return dcdaw::vmax(dcdaw::vmax(dcdaw::vmax(a, b), d), e); },
        inArg(f, 1), inArg(f, 2), inArg(f, 3), inArg(f, 4));
}
void vecMin2(CDCDAWCallFrame& f) {
    mapArrays<false>(
        f.count, outArg(f), [](auto a, auto b) { return dcdaw::vmin(a, b); }, inArg(f, 1), inArg(f, 2));
}
void vecMin3(CDCDAWCallFrame& f) {
    mapArrays<false>(
        f.count, outArg(f), [](auto a, auto b, auto d) { return dcdaw::vmin(dcdaw::vmin(a, b), d); },
        inArg(f, 1), inArg(f, 2), inArg(f, 3));
}
void vecMin4(CDCDAWCallFrame& f) {
    mapArrays<false>(
        f.count, outArg(f),
        [](auto a, auto b, auto d, auto e) { return dcdaw::vmin(dcdaw::vmin(dcdaw::vmin(a, b), d), e); },
        inArg(f, 1), inArg(f, 2), inArg(f, 3), inArg(f, 4));
}
// The scalar weights a, not b: a = 10, b = 2, c = 0.25 gives 8 * 0.25 + 2 = 4.
void vecLerpScalar(CDCDAWCallFrame& f) {
    const double c = f.rate;
    mapArrays<false>(
        f.count, outArg(f), [c](auto a, auto b) { return (a - b) * splatLike(a, c) + b; }, inArg(f, 1),
        inArg(f, 2));
}
void vecMixTwoGains(CDCDAWCallFrame& f) {
    const int32_t n = f.count;
    double* out = outArg(f);
    const double* a = inArg(f, 1);
    const double* b = inArg(f, 2);
    const double* d = inArg(f, 3);
    // Must come before d[0] and d[1] are read, so that an empty call touches no array.
    if (n <= 0) return;
    // Either gain may be overwritten by an earlier output, so this path reads both again for every
    // element. On the other path the gains are captured by value, and mapArrays checks only a and
    // b for overlap.
    if (readsFromOutput(d, 2, out, n)) {
        for (int32_t i = 0; i < n; ++i) out[i] = a[i] * d[0] + b[i] * d[1];
        return;
    }
    const double g0 = d[0];
    const double g1 = d[1];
    mapArrays<false>(
        n, out, [g0, g1](auto x, auto y) { return x * splatLike(x, g0) + y * splatLike(y, g1); }, a, b);
}
// The weight is an array here, so it goes in as a third input and takes part in the overlap check.
void vecLerp(CDCDAWCallFrame& f) {
    mapArrays<false>(
        f.count, outArg(f), [](auto a, auto b, auto d) { return (a - b) * d + b; }, inArg(f, 1), inArg(f, 2),
        inArg(f, 3));
}
void vecLerpScale(CDCDAWCallFrame& f) {
    const double c = f.rate;
    mapArrays<false>(
        f.count, outArg(f), [c](auto a, auto b, auto d) { return ((a - b) * d + b) * splatLike(a, c); },
        inArg(f, 1), inArg(f, 2), inArg(f, 3));
}
// The sum is rounded before the scaling, so the last bits can differ from scaling a and b
// separately.
void vecAdd2Scale(CDCDAWCallFrame& f) {
    const double c = f.rate;
    mapArrays<false>(
        f.count, outArg(f), [c](auto a, auto b) { return (a + b) * splatLike(a, c); }, inArg(f, 1),
        inArg(f, 2));
}
void vecAdd3Scale(CDCDAWCallFrame& f) {
    const double c = f.rate;
    mapArrays<false>(
        f.count, outArg(f), [c](auto a, auto b, auto d) { return (a + b + d) * splatLike(a, c); },
        inArg(f, 1), inArg(f, 2), inArg(f, 3));
}
void vecScale(CDCDAWCallFrame& f) {
    const double c = f.rate;
    mapArrays<false>(
        f.count, outArg(f), [c](auto a) { return a * splatLike(a, c); }, inArg(f, 1));
}
void vecScaleInPlace(CDCDAWCallFrame& f) {
    const double c = f.rate;
    mapArrays<true>(f.count, outArg(f), [c](auto o) { return o * splatLike(o, c); });
}
void vecMultiply(CDCDAWCallFrame& f) {
    mapArrays<false>(
        f.count, outArg(f), [](auto a, auto b) { return a * b; }, inArg(f, 1), inArg(f, 2));
}
void vecMultiplyInPlace(CDCDAWCallFrame& f) {
    mapArrays<true>(
        f.count, outArg(f), [](auto o, auto a) { return o * a; }, inArg(f, 1));
}
// a or b may be out itself: each element is loaded before it is written, so out = a gives o + o *
// b from the old value.
void vecMultiplyAccumulate(CDCDAWCallFrame& f) {
    mapArrays<true>(
        f.count, outArg(f), [](auto o, auto a, auto b) { return o + a * b; }, inArg(f, 1), inArg(f, 2));
}
// A zero divisor follows IEEE rules: a nonzero finite a gives an infinity, and 0 / 0 gives NaN.
void vecDivide(CDCDAWCallFrame& f) {
    mapArrays<false>(
        f.count, outArg(f), [](auto a, auto b) { return a / b; }, inArg(f, 1), inArg(f, 2));
}
void vecAbs(CDCDAWCallFrame& f) {
    mapArrays<false>(
        f.count, outArg(f), [](auto a) { return dcdaw::vabs(a); }, inArg(f, 1));
}
// Inputs below zero give NaN, and -0.0 stays -0.0.
void vecSqrt(CDCDAWCallFrame& f) {
    mapArrays<false>(
        f.count, outArg(f), [](auto a) { return dcdaw::vsqrt(a); }, inArg(f, 1));
}
void vecZero(CDCDAWCallFrame& f) {
    double* out = outArg(f);
    for (int32_t i = 0; i < f.count; ++i) out[i] = 0.0;
}
void vecFill(CDCDAWCallFrame& f) {
    double* out = outArg(f);
    const double c = f.rate;
    for (int32_t i = 0; i < f.count; ++i) out[i] = c;
}
void vecFillFirst(CDCDAWCallFrame& f) {
    const int32_t n = f.count;
    double* out = outArg(f);
    const double* a = inArg(f, 1);
    if (n <= 0) return;
    // Writing a[0] over itself changes nothing, so one read serves even when a lies in out.
    const double v = a[0];
    for (int32_t i = 0; i < n; ++i) out[i] = v;
}
// With c = 1, 1.5 becomes 1, -3 becomes -1 and 0.25 stays. A NaN fails both comparisons and passes
// through.
void vecClip(CDCDAWCallFrame& f) {
    const double c = f.rate;
    mapArrays<false>(
        f.count, outArg(f), [c](auto a) { return dcdaw::vclamp(a, splatLike(a, -c), splatLike(a, c)); },
        inArg(f, 1));
}

} // namespace

// The header's extern declarations give these constants external linkage; a const at namespace
// scope would otherwise be local to this unit. The number must follow the slots the function
// reads: slots 0 and 1 here make 2.
const CDCDAWKernelEntry kDCDAWVecCopy = {vecCopy, 2, "DCDAW_veccopy"};
const CDCDAWKernelEntry kDCDAWVecAddScalar = {vecAddScalar, 2, "DCDAW_vecadds"};
const CDCDAWKernelEntry kDCDAWVecAddFirstInPlace = {vecAddFirstInPlace, 2, "DCDAW_vecadd1ip"};
const CDCDAWKernelEntry kDCDAWVecAdd2 = {vecAdd2, 3, "DCDAW_vecadd2"};
const CDCDAWKernelEntry kDCDAWVecAddInPlace = {vecAddInPlace, 2, "DCDAW_vecaddip"};
const CDCDAWKernelEntry kDCDAWVecAdd3 = {vecAdd3, 4, "DCDAW_vecadd3"};
const CDCDAWKernelEntry kDCDAWVecAdd4 = {vecAdd4, 5, "DCDAW_vecadd4"};
const CDCDAWKernelEntry kDCDAWVecScaleAdd = {vecScaleAdd, 3, "DCDAW_vecmulsadd"};
const CDCDAWKernelEntry kDCDAWVecScaleAccumulate = {vecScaleAccumulate, 2, "DCDAW_vecmulsacc"};
const CDCDAWKernelEntry kDCDAWVecSubtract = {vecSubtract, 3, "DCDAW_vecsub"};
const CDCDAWKernelEntry kDCDAWVecMax2 = {vecMax2, 3, "DCDAW_vecmax2"};
const CDCDAWKernelEntry kDCDAWVecMaxInPlace = {vecMaxInPlace, 2, "DCDAW_vecmaxip"};
const CDCDAWKernelEntry kDCDAWVecMax3 = {vecMax3, 4, "DCDAW_vecmax3"};
const CDCDAWKernelEntry kDCDAWVecMax4 = {vecMax4, 5, "DCDAW_vecmax4"};
const CDCDAWKernelEntry kDCDAWVecMin2 = {vecMin2, 3, "DCDAW_vecmin2"};
const CDCDAWKernelEntry kDCDAWVecMin3 = {vecMin3, 4, "DCDAW_vecmin3"};
const CDCDAWKernelEntry kDCDAWVecMin4 = {vecMin4, 5, "DCDAW_vecmin4"};
const CDCDAWKernelEntry kDCDAWVecLerpScalar = {vecLerpScalar, 3, "DCDAW_veclerps"};
// The two gains count as one buffer, so out, a, b and d make 4.
const CDCDAWKernelEntry kDCDAWVecMixTwoGains = {vecMixTwoGains, 4, "DCDAW_vecmix2"};
const CDCDAWKernelEntry kDCDAWVecLerp = {vecLerp, 4, "DCDAW_veclerp"};
const CDCDAWKernelEntry kDCDAWVecLerpScale = {vecLerpScale, 4, "DCDAW_veclerpmuls"};
const CDCDAWKernelEntry kDCDAWVecAdd2Scale = {vecAdd2Scale, 3, "DCDAW_vecadd2muls"};
const CDCDAWKernelEntry kDCDAWVecAdd3Scale = {vecAdd3Scale, 4, "DCDAW_vecadd3muls"};
const CDCDAWKernelEntry kDCDAWVecScale = {vecScale, 2, "DCDAW_vecmuls"};
const CDCDAWKernelEntry kDCDAWVecScaleInPlace = {vecScaleInPlace, 1, "DCDAW_vecmulsip"};
const CDCDAWKernelEntry kDCDAWVecMultiply = {vecMultiply, 3, "DCDAW_vecmul"};
const CDCDAWKernelEntry kDCDAWVecMultiplyInPlace = {vecMultiplyInPlace, 2, "DCDAW_vecmulip"};
const CDCDAWKernelEntry kDCDAWVecMultiplyAccumulate = {vecMultiplyAccumulate, 3, "DCDAW_vecmulacc"};
const CDCDAWKernelEntry kDCDAWVecDivide = {vecDivide, 3, "DCDAW_vecdiv"};
const CDCDAWKernelEntry kDCDAWVecAbs = {vecAbs, 2, "DCDAW_vecabs"};
const CDCDAWKernelEntry kDCDAWVecSqrt = {vecSqrt, 2, "DCDAW_vecsqrt"};
const CDCDAWKernelEntry kDCDAWVecZero = {vecZero, 1, "DCDAW_veczero"};
const CDCDAWKernelEntry kDCDAWVecFill = {vecFill, 1, "DCDAW_vecfill"};
const CDCDAWKernelEntry kDCDAWVecFillFirst = {vecFillFirst, 2, "DCDAW_vecfill1"};
// The clip limit travels in the frame's scalar and is not counted, which leaves out and a.
const CDCDAWKernelEntry kDCDAWVecClip = {vecClip, 2, "DCDAW_vecclip"};

} // namespace kel
