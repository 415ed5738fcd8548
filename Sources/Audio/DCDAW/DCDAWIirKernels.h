// The IIR filter kernels: biquads (general, low-pass, high-pass, band-pass and notch forms),
// one-pole low-pass and high-pass filters, and half-band low-passes made of two all-pass chains.
// Biquads and one-pole filters glide to new coefficients over 25 ms and 15 ms with a
// raised-cosine law, so a band can be retuned while audio runs; an update that arrives during a
// glide waits (the latest one wins) and starts one more glide when the running one ends. A
// half-band update restarts its filter from silence.
//
// Coefficient buffers: biquads b0, b1, b2, a1, a2 (divided by a0) for
// H(z) = (b0 + b1 z^-1 + b2 z^-2) / (1 + a1 z^-1 + a2 z^-2); one-pole filters c0, c1, c2 (smoothing
// factor k = 1 + c2, gain g = c1 / c2; c0 unused); half-bands of order 2n the n coefficients of
// chain A, then the n of chain B. A processing call reads each input sample before it writes that
// sample's output, so output and input may be one buffer; neither may overlap the state block.
// [audio thread] for every function and kernel here.
#pragma once

#include "Audio/DCDAW/CDCDAWCallFrame.h"

#include <cstdint>

namespace kel {

class CDCDAWContext;

// Descriptor keys, shared by every generator of an instance.
constexpr int32_t kDCDAWKeyHalfBandFirst = 1; // keys 1..8: half-band with 1..8 coefficients per chain
constexpr int32_t kDCDAWKeyHalfBandLast = 8;
constexpr int32_t kDCDAWKeyLowPass1 = 9;
constexpr int32_t kDCDAWKeyHighPass1 = 10;
constexpr int32_t kDCDAWKeyBiquad = 11;
constexpr int32_t kDCDAWKeyBiquadLowPass = 12;
constexpr int32_t kDCDAWKeyBiquadHighPass = 13;
constexpr int32_t kDCDAWKeyBiquadBandPass = 14;
constexpr int32_t kDCDAWKeyBiquadNotch = 15;
constexpr int32_t kDCDAWKeyHighPass1Gain = 16;

// State block sizes.
constexpr int32_t kDCDAWBiquadStateBytes = 224;
constexpr int32_t kDCDAWFirstOrderStateBytes = 128;
// A half-band with n coefficients per chain (order 2n).
constexpr int32_t dcdawHalfBandStateBytes(int32_t n) {
    return 80 * (n + 1);
}

// Glide lengths in samples: 25 ms (biquads) and 15 ms (one-pole filters) at the rate, rounded to
// the nearest integer with halves away from zero; at least 1, so that an update always lands.
int32_t dcdawBiquadGlideLength(double rate);
int32_t dcdawFirstOrderGlideLength(double rate);

// The vector executors (two channels of one coefficient set in the lanes of one register, two
// channels' half-band stages in eight lanes, half-band stages that skip the silent phase of a
// zero-stuffed signal, the dynamic band envelope's stepped kernel) give results bit for bit
// equal to the one-channel kernels. They are on from the start; tests turn them off to render the
// same graph through the plain per-channel path and compare. [any thread]
void dcdawSetVectorExecutors(bool enabled);
bool dcdawVectorExecutors();

// Whether chains of steady biquad stages (dcdawRunPairChain) may run as wavefronts eight stages
// wide: on from the start where the processor has AVX-512, never elsewhere. The results are the
// same bits as the two-lane wavefront's; tests turn the wide lanes off to compare. [any thread]
void dcdawSetIirWideLanes(bool enabled);
bool dcdawIirWideLanes();
// The wide wavefronts run since the library loaded, for checks that they did. [any thread]
uint64_t dcdawIirWideWaves();
// Two channels of a half-band stage in one eight-lane AVX-512 register (both chains on both sample
// phases of each channel): on where the processor has AVX-512 F, DQ and VL; tests turn it off to
// run the same stages on the narrower one-channel kernel and compare. Without it a half-band kernel
// has no two-channel form. [any thread]
void dcdawHalfBandUseWideLanes(bool enabled);
bool dcdawHalfBandWideLanes();

// A processing kernel for two channels of one kind of stage, each with its own state block, input
// and output: each channel's output and state end exactly as the one-channel kernel leaves them.
using CDCDAWPairKernel = void (*)(double* outA, double* stateA, const double* inA, double* outB,
                                  double* stateB, const double* inB, int32_t count);
// The two-channel form of a processing kernel of the tables below, null for one without.
CDCDAWPairKernel dcdawIirPairKernel(const CDCDAWKernelEntry* process);

// count stages of one kind with a two-channel form that form a chain: stage 0 filters inA and
// inB, stage k > 0 the outputs of stage k - 1; stage k has the state blocks statesA[k] and
// statesB[k] and writes outA[k] and outB[k]. Every output and state ends exactly as count calls
// of the two-channel kernel in chain order leave them; with the vector executors on, runs of
// steady biquad stages go as a wavefront, each stage a sample behind the one before, so that
// their recurrences overlap. full, when given, says per stage whether anybody but the next stage reads
// its outputs: where it does not (full[k] false, k < count - 1), the chain may hand them on in
// registers and write only their last frame. The last stage's outputs are always written whole.
// No output may be an input or another output.
void dcdawRunPairChain(const CDCDAWKernelEntry* process, int32_t count, double* const* statesA,
                       double* const* statesB, const double* inA, const double* inB, double* const* outA,
                       double* const* outB, int32_t n, const bool* full = nullptr);

// The output forms of the biquad processing kernels (DCDAWBiquadForms.h).
enum class CDCDAWBiquadForm : int32_t { kNone = -1, kCommon, kLowPass, kHighPass, kBandPass, kNotch };
// The form of a processing kernel of the tables below; kNone for one that is not a biquad's.
CDCDAWBiquadForm dcdawBiquadForm(const CDCDAWKernelEntry* process);

// A steady biquad stage as a bank of bands runs it in one of its lanes: its coefficients (b0, b1,
// b2, -a1, -a2) and the two values of its recurrence, which the bank reads and writes back.
struct CDCDAWBiquadSteady {
    const double* coefficients = nullptr;
    double* s1 = nullptr;
    double* s2 = nullptr;
};
// The steady view of a biquad state block; false, view untouched, while the stage glides or holds
// an update that waits for a glide.
bool dcdawBiquadSteady(double* state, CDCDAWBiquadSteady& view);

// Kernel tables, rows in this order:
// half-band: "DCDAW_flthbf2i", "DCDAW_flthbf2", "DCDAW_flthbf4i", "DCDAW_flthbf4" ... "DCDAW_flthbf16";
extern const CDCDAWKernelEntry kDCDAWHalfBandKernels[16];
// one-pole: "DCDAW_fltlphp1i", "DCDAW_fltlphp1u", "DCDAW_fltlp1", "DCDAW_flthp1", "DCDAW_flthp1g";
extern const CDCDAWKernelEntry kDCDAWFirstOrderKernels[5];
// biquad, Magnus generator: "DCDAW_fltbiqi", "DCDAW_fltbiqu", "DCDAW_fltbiqcommon";
extern const CDCDAWKernelEntry kDCDAWBiquadMagnusKernels[3];
// biquad, RBJ generator: "DCDAW_fltbiqi", "DCDAW_fltbiqu", "DCDAW_fltbiqcommon", "DCDAW_fltbiqlp",
// "DCDAW_fltbiqhp", "DCDAW_fltbiqbp", "DCDAW_fltbiqnotch".
extern const CDCDAWKernelEntry kDCDAWBiquadRBJKernels[7];

// The kernels and state size of a descriptor key (1..16); false, desc untouched, for another key.
bool dcdawIirKernelDesc(int32_t key, CDCDAWKernelDesc& desc);

// The context's descriptor of a key, filled from the tables on the key's first use; null for a
// null context (a generator run only for its coefficients) or an unknown key.
const CDCDAWKernelDesc* dcdawIirKernels(CDCDAWContext* context, int32_t key);

} // namespace kel
