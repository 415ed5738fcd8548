// The wide wavefront of chained steady biquad stages, for processors with AVX-512: eight stages of
// one channel side by side in the lanes of one register, each a sample behind the one before, the
// two channels in registers of their own. Only DCDAWIirKernels.cpp calls it, and only when the
// processor has AVX-512 (dcdawIirWideLanes). [audio thread] for every function here.
#pragma once

#include "Audio/DCDAW/DCDAWIirKernels.h"

#include <cstdint>

namespace kel {

// The most stages one wide wavefront takes: two registers per channel. A third would leave too
// few registers for the coefficients, and the steps are no longer bound by the recurrence's
// latency already at two.
constexpr int32_t kDCDAWWideWaveStages = 16;

// count (1..kDCDAWWideWaveStages) steady stages of one biquad form as a chain for two channels:
// stage 0 filters inA and inB, stage k the output of stage k - 1. Stage k's coefficients are
// a[k].coefficients (b[k]'s must be the same values), its recurrences a[k].s1/s2 (channel A) and
// b[k].s1/s2 (channel B), read at the start and written back at the end. Every lane runs exactly
// the one-channel kernel's operations on its samples in order, so states and outputs end as count
// calls of the one-channel kernel leave them. The last stage's outputs are written whole; the
// others' only in their last frame (which the checks of an output read): the next stage takes the
// samples from registers. n > 0. No output may be an input or another output.
void dcdawBiquadPairWaveAvx512(CDCDAWBiquadForm form, const CDCDAWBiquadSteady* a,
                               const CDCDAWBiquadSteady* b, int32_t count, const double* inA,
                               const double* inB, double* const* outA, double* const* outB, int32_t n);

} // namespace kel
