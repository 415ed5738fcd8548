// The absolute value of a signal, sample by sample: the first step of a dynamic band's level
// detection. One instance per channel; its terminal calls it on the instance's render thread.
#pragma once

#include "Audio/Graph/CAudioBandQueue.h"
#include "Audio/Graph/CAudioModule.h"
#include "Audio/Graph/CAudioProcessDefOf.h"
#include "Audio/Graph/CAudioProcessTerminal.h"

namespace kel {

class CModAbsModule : public CAudioModule {
public:
    // [audio thread]
    CModAbsModule() = default;
    // [audio thread]
    ~CModAbsModule() override = default;

    // Output 0 becomes a new buffer holding input 0 with every sign bit cleared (so -0.0 gives
    // +0.0). The module has an input and an output. [audio thread]
    void process() override;
    // In an open band of the band queue its block is queued there. [audio thread]
    bool joinsBandQueue() const override { return true; }
    // Runs a queued block: |in[0]| into out. [audio thread]
    static void computeQueued(const CAudioBandItem& item);
};

// The process that runs absolute value modules: the terminal over CModAbsModule.
using CModAbs = CAudioProcessTerminal<CModAbsModule>;

// The definition of an absolute value process; the process is a CModAbs terminal.
using CModAbsDef = CAudioProcessDefOf<CModAbs>;

} // namespace kel
