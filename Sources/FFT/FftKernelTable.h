// Kernel tables of the direct transforms: per variant and direction, the straight-line
// kernels that the real transforms call for their smallest orders. Read-only data, so any
// thread may call through them.
//
// [audio thread] no allocation, no checks, no state.
#pragma once

namespace kel {

using FftKernel64 = void (*)(const double* src, double* dst);
using FftKernelScaled64 = void (*)(const double* src, double* dst, double scale);

struct FftKernelTable {
    // Direct real kernels of orders 0-5 (N = 1 .. 32 points, Perm layout).
    FftKernel64 real[6];
    FftKernelScaled64 realScaled[6];
    // Direct complex kernels of 2^j points, j = 0-6, indexed by j (= order - 1 for the
    // real transforms). Null where the variant has no kernel of that size.
    FftKernel64 complex[7];
    FftKernelScaled64 complexScaled[7];
};

} // namespace kel
