// The output node: the sink at the end of the graph. The wrapper creates it as "plugin.modOutput",
// links the main process to it and, after each graph run, reads its input buffers into the host's
// output buffers. Its update publishes the graph's total latency to the audio environment. Made on
// the main thread; updated on the thread that runs the instance's blocks.
#pragma once

#include "Audio/Graph/CAudioProcessBase.h"
#include "Audio/Graph/CAudioProcessDefOf.h"

#include <cstdint>

namespace kel {

class CModOutput : public CAudioProcessBase {
public:
    // [audio thread]
    CModOutput() = default;
    // [audio thread]
    ~CModOutput() override = default;

    // Once a producer has told the node its input format: writes the input latency (the largest
    // among its input channels) into the audio environment's latency. [audio thread]
    void update() override;

    // The host's output stream format, set by the host binding and read by the wrapper's output
    // conversion. [audio thread]
    bool outputAsDoubles = false;
    bool outputInterleaved = false;
    int32_t outputChannelCount = 0;
};

// The definition, type "audio:modOutput": the common process attributes only. Built with the
// definition tree on the main thread, read-only afterwards.
using CModOutputDef = CAudioProcessDefOf<CModOutput>;

} // namespace kel
