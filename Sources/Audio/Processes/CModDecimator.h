// The sample-dropping half of a downsampling stage: keeps every other sample of its (already
// band-limited) input, at half the rate. The latency its channels carry halves with the rate; an
// odd latency is rounded up by delaying the input one sample first, so that the latency stays a
// whole number of samples at the lower rate. Created by its definition and run on the thread that
// runs the instance's blocks.
#pragma once

#include "Audio/Graph/CAudioProcessBase.h"
#include "Audio/Graph/CAudioProcessDefOf.h"
#include "Core/Base/CArray.h"

#include <cstdint>

namespace kel {

class CDSPModDelay;

class CModDecimator : public CAudioProcessBase {
public:
    // Delay lines: blocks of this length, fades of this many seconds.
    static constexpr int32_t kLineBlockLength = 512;
    static constexpr double kLineFadeSeconds = 0.015;

    // [audio thread]
    CModDecimator() = default;
    // Destroys the delay lines, last first. [audio thread]
    ~CModDecimator() override;
    CModDecimator(const CModDecimator&) = delete;
    CModDecimator& operator=(const CModDecimator&) = delete;

    // The base's reset, then every delay line's. [audio thread]
    void reset() override;
    // With a valid input format: half the input rate; one output per channel of port 0, its code
    // and group, latency ceil(L / 2) for the input latency L. The delay lines are made anew: one
    // per channel delaying by one sample while L is odd, none otherwise. [audio thread]
    void update() override;
    // Per channel a new buffer of the F / 2 samples in[2j] (of the input delayed by one sample
    // while there are delay lines), handed on with F / 2 frames. [audio thread]
    void process() override;

    int32_t lineCount() const { return m_lines.count(); } // [audio thread]

private:
    void destroyLines();

    CArray<CDSPModDelay*> m_lines; // owned, one per channel while the input latency is odd
};

// The definition of a decimator, type "audio:modDecimator". Built with the definition tree on the
// main thread, read-only afterwards.
using CModDecimatorDef = CAudioProcessDefOf<CModDecimator>;

} // namespace kel
