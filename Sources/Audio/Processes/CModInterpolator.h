// The zero-stuffing half of an upsampling stage: every input sample becomes itself twice over
// followed by a zero, at twice the rate, so that the anti-imaging filter behind it keeps the
// signal's level. The latency its channels carry doubles with the rate. Created by its
// definition and run on the thread that runs the instance's blocks.
#pragma once

#include "Audio/Graph/CAudioProcessBase.h"
#include "Audio/Graph/CAudioProcessDefOf.h"

#include <cstdint>

namespace kel {

// Hands one new buffer reference of a channel to every destination of a leaf process: one
// reference per destination, under the channel's code, with the frame count set on each; released
// when there is none. [audio thread]
void handOutputBuffer(CAudioProcessBase& process, int32_t code, double* buffer, int32_t frames);

class CModInterpolator : public CAudioProcessBase {
public:
    // [audio thread]
    CModInterpolator() = default;
    // [audio thread]
    ~CModInterpolator() override = default;

    // With a valid input format: twice the input rate; one output per channel of port 0, its code
    // and group, latency twice the input latency. [audio thread]
    void update() override;
    // Per channel a new buffer of 2F samples, out[2j] = 2 in[j] and out[2j + 1] = 0, handed on
    // with 2F frames. [audio thread]
    void process() override;
};

// The definition of an interpolator, type "audio:modInterpolator". Built with the definition tree
// on the main thread, read-only afterwards.
using CModInterpolatorDef = CAudioProcessDefOf<CModInterpolator>;

} // namespace kel
