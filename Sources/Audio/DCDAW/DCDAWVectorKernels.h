// Element-wise kernels over arrays of doubles, run through the kernel calling protocol like the
// filter kernels. Each reads from its call frame: count as the element count n, the scalar as c,
// argument 0 as the output array out and arguments 1..4 as the input arrays a, b, d, e (as many as
// it takes; the entry's buffer count is 1 + that number, out included). With n <= 0 a kernel does
// nothing. Arrays may overlap in any way: the result is always that of the plain loop over
// i = 0 .. n-1 in order. The kernels step four elements at a time in two-lane registers unless the
// output starts one to three elements after an input, where that would read an element before
// the loop has written it; then they go element by element.
// [audio thread] for every kernel here.
#pragma once

#include "Audio/DCDAW/CDCDAWCallFrame.h"

namespace kel {

extern const CDCDAWKernelEntry kDCDAWVecCopy;               // out = a
extern const CDCDAWKernelEntry kDCDAWVecAddScalar;          // out = a + c
extern const CDCDAWKernelEntry kDCDAWVecAddFirstInPlace;    // out += a[0]
extern const CDCDAWKernelEntry kDCDAWVecAdd2;               // out = a + b
extern const CDCDAWKernelEntry kDCDAWVecAddInPlace;         // out += a
extern const CDCDAWKernelEntry kDCDAWVecAdd3;               // out = a + b + d
extern const CDCDAWKernelEntry kDCDAWVecAdd4;               // out = a + b + d + e
extern const CDCDAWKernelEntry kDCDAWVecScaleAdd;           // out = a * c + b
extern const CDCDAWKernelEntry kDCDAWVecScaleAccumulate;    // out += a * c
extern const CDCDAWKernelEntry kDCDAWVecSubtract;           // out = a - b
extern const CDCDAWKernelEntry kDCDAWVecMax2;               // out = max(a, b)
extern const CDCDAWKernelEntry kDCDAWVecMaxInPlace;         // out = max(out, a)
extern const CDCDAWKernelEntry kDCDAWVecMax3;               // out = max(a, b, d)
extern const CDCDAWKernelEntry kDCDAWVecMax4;               // out = max(a, b, d, e)
extern const CDCDAWKernelEntry kDCDAWVecMin2;               // out = min(a, b)
extern const CDCDAWKernelEntry kDCDAWVecMin3;               // out = min(a, b, d)
extern const CDCDAWKernelEntry kDCDAWVecMin4;               // out = min(a, b, d, e)
extern const CDCDAWKernelEntry kDCDAWVecLerpScalar;         // out = (a - b) * c + b
extern const CDCDAWKernelEntry kDCDAWVecMixTwoGains;        // out = a * d[0] + b * d[1]
extern const CDCDAWKernelEntry kDCDAWVecLerp;               // out = (a - b) * d + b
extern const CDCDAWKernelEntry kDCDAWVecLerpScale;          // out = ((a - b) * d + b) * c
extern const CDCDAWKernelEntry kDCDAWVecAdd2Scale;          // out = (a + b) * c
extern const CDCDAWKernelEntry kDCDAWVecAdd3Scale;          // out = (a + b + d) * c
extern const CDCDAWKernelEntry kDCDAWVecScale;              // out = a * c
extern const CDCDAWKernelEntry kDCDAWVecScaleInPlace;       // out *= c
extern const CDCDAWKernelEntry kDCDAWVecMultiply;           // out = a * b
extern const CDCDAWKernelEntry kDCDAWVecMultiplyInPlace;    // out *= a
extern const CDCDAWKernelEntry kDCDAWVecMultiplyAccumulate; // out += a * b
extern const CDCDAWKernelEntry kDCDAWVecDivide;             // out = a / b
extern const CDCDAWKernelEntry kDCDAWVecAbs;                // out = a with the sign bit cleared
extern const CDCDAWKernelEntry kDCDAWVecSqrt;               // out = sqrt(a)
extern const CDCDAWKernelEntry kDCDAWVecZero;               // out = 0
extern const CDCDAWKernelEntry kDCDAWVecFill;               // out = c
extern const CDCDAWKernelEntry kDCDAWVecFillFirst;          // out = a[0]
extern const CDCDAWKernelEntry kDCDAWVecClip;               // out = c if a > c, -c if a < -c, else a

// max(x, y) is x when x > y, else y; min(x, y) is x when x < y, else y; max and min of three or
// four fold from the left, max(max(a, b), d).

} // namespace kel
