// The half-band low-pass for two channels on eight-lane AVX-512 registers. A half-band's all-pass
// sections are in z^-2, so a chain run on the even samples never meets one run on the odd samples:
// per channel the two chains (A and B) on the two sample phases are four independent recurrences,
// and two channels fill one register. Each lane runs exactly the operations the one-channel kernel
// runs for its chain and phase, so the outputs and the state blocks end bit for bit as two calls of
// that kernel leave them. Only code that has checked the processor for AVX-512 F, DQ and VL calls
// these. [audio thread] for every function here.
#pragma once

#include <cstdint>

namespace kel {

// pairs sample pairs of two channels, each pair starting on the slot of an even sample (a state
// block whose next slot is 0): channel A filters inA into outA with the state block stateA, channel
// B likewise. The state blocks are the one-channel kernel's (DCDAWIirKernels.cpp) of n sections per
// chain; their slots and chain B's last output end as the one-channel kernel leaves them, their
// next slot stays 0. An output may be its channel's input. n = 1 .. 8: row n - 1.
using CDCDAWHalfBandPairs = void (*)(double* outA, double* stateA, const double* inA, double* outB,
                                     double* stateB, const double* inB, int32_t pairs);
extern const CDCDAWHalfBandPairs kDCDAWHalfBandPairsAvx512[8];

} // namespace kel
