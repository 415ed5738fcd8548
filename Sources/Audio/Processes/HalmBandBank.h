// The band bank: a chain of steady dynamic bands of one stereo channel group run together, one
// band per vector lane (two, four or eight to a register, whatever the processor has), each band a fixed
// number of samples behind the one before it (a wavefront), so that the recurrences of the bands overlap
// instead of running band after band. Band k + 1 takes band k's output. Every band runs, sample by sample,
// exactly the operations of its module path in the same order: the biquad of each channel, |x| of its input
// and of its filtered signal, the leveller's maximum over the two channels, the envelope (runHalmEnvelope's
// per-sample formula) and the signal mix; every buffer of that path is written as its module
// would write it, and the states end as the module calls would leave them. So a band can leave
// the bank for the module path (a glide, a cross-fade, a listened meter) and come back at any
// block boundary, and the result does not change by one bit.
// [audio thread] for the bank itself: no allocation, no lock.
#pragma once

#include "Audio/DCDAW/DCDAWIirKernels.h"

#include <cstdint>

namespace kel {

struct CHalmEnvState;

// One band of a bank: its stages' states and parameters, and the buffers of its module path.
// Every buffer holds the block's frames; none may be another band's buffer or an input. out is
// always written, and so is lastFiltered, the band filter's last output sample (what the filter
// module's check of its output reads); the other buffers only when every band of the call has
// all of them, else filtered alone when every band has it, else none (a caller whose graph reads
// no buffer inside the bands saves their stores, and needs no room for them).
struct CHalmBankBand {
    CDCDAWBiquadSteady filter[2]; // the band filter of each channel, steady, one coefficient set
    CHalmEnvState* envelope = nullptr;
    bool inverted = false;   // the envelope's output is 1 - E
    bool gainActive = false; // the mix scales its output by gain
    double gain = 1.0;
    double* filtered[2] = {};     // the band filter's output
    double* absInput[2] = {};     // |x| of the band's input
    double* levelInput = nullptr; // the leveller's maximum of absInput
    double* absFiltered[2] = {};  // |x| of filtered
    double* levelFiltered = nullptr;
    double* envelopeOut = nullptr; // the envelope (1 - E when inverted)
    double* out[2] = {};           // the mix: the band's output
    double lastFiltered[2] = {};   // written: filtered's last frame
};

// Runs count bands over n frames of the two channels in0 and in1: band 0 filters them, band k > 0
// band k - 1's out. Every band's filters share one output form. After the block a band whose
// envelope state is no longer finite starts again from its resting state, as the envelope module
// does; the filter's own check of its output stays with its caller.
void runHalmBandBank(CDCDAWBiquadForm form, CHalmBankBand* bands, int32_t count, const double* in0,
                     const double* in1, int32_t n);

// The bank runs two, four or eight bands per register: eight where the processor has AVX-512 F,
// DQ and VL, four where it has AVX, two elsewhere, a wider register only from the band count where
// it measured faster (too many idle lanes lose). Every width gives the same results to the bit.
// Tests limit the width to 2 or 4 lanes to check the narrower forms; 8 lifts the limit.
// [any thread]
void halmBandBankLimitLanes(int32_t lanes);
// The widest registers the bank runs here: what the processor has, within the limit. [any thread]
int32_t halmBandBankMaxLanes();
// The lanes per register a call of count bands runs on. [any thread]
int32_t halmBandBankLanesFor(int32_t count);

} // namespace kel
