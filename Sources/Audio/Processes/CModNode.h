// The pass-through node: a named junction of the graph. It hands its combined input to every
// consumer without copying (one more reference per channel and consumer), so that definitions can
// name a point of the graph and link to it. Made by its definition; run on the thread that runs
// the instance's blocks.
#pragma once

#include "Audio/Graph/CAudioProcessBase.h"
#include "Audio/Graph/CAudioProcessDefOf.h"

namespace kel {

class CModNode : public CAudioProcessBase {
public:
    // [audio thread]
    CModNode() = default;
    // [audio thread]
    ~CModNode() override = default;

    // Once a producer has told the node its input format: declares port 0's channels (code,
    // group, latency) at the input rate as its outputs, published on every destination.
    // [audio thread]
    void update() override;
    // Block preparation; every channel buffer of port 0 goes to every destination with one more
    // reference each, and the destinations get the block length; block finish. [audio thread]
    void process() override;
};

// The definition, type "audio:modNode": the common process attributes only. Built with the
// definition tree on the main thread, read-only afterwards.
using CModNodeDef = CAudioProcessDefOf<CModNode>;

} // namespace kel
