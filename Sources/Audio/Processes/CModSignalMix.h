// The output of a dynamic band: (filtered - dry) x envelope + dry, so that the envelope decides
// how much of the band filter's effect is applied, with an optional output gain whose dB value can
// be scaled or folded to its magnitude. One instance per channel; its terminal calls it on the
// instance's render thread.
#pragma once

#include "Audio/Env/CAudioChannelDesc.h"
#include "Audio/Graph/CAudioBandQueue.h"
#include "Audio/Graph/CAudioModule.h"
#include "Audio/Graph/CAudioProcessDefOf.h"
#include "Audio/Graph/CAudioProcessTerminal.h"

#include <cstdint>

namespace kel {

class CAudioParamStorage;

class CModSignalMixModule : public CAudioModule {
public:
    static constexpr int32_t kSlotGain = 0;    // linear output gain, 1.0 without a value
    static constexpr int32_t kSlotDbMult = 1;  // multiplies the gain in dB, 1.0 without a value
    static constexpr int32_t kSlotDbMult2 = 2; // multiplies the gain's dB magnitude, 0.0 without

    // [audio thread]
    CModSignalMixModule() = default;
    // [audio thread]
    ~CModSignalMixModule() override = default;

    // Binds slots 0 to 2 with their changed flags. The module has an owner. [audio thread]
    void registerParams() override;
    // On the first update (and after a format change) looks up the dry (port 1) and envelope
    // (port 2) channels of this instance; the mix is complete when both exist. Then derives the
    // applied gain: for a "gain" g that differs from one, G = 20 log10 g and the gain becomes
    // 10^((db-mult2 x |G| + db-mult x G) / 20), applied when it differs from one. [audio thread]
    void update() override;
    // Incomplete (or a side port carrying nothing this block): output 0 is input 0 itself.
    // Otherwise a new buffer of (p0 - p1) x p2 + p1, times the gain when it applies.
    // [audio thread]
    void process() override;
    // In an open band of the band queue its block is queued there. [audio thread]
    bool joinsBandQueue() const override { return true; }
    // Runs a queued block: (in[0] - in[1]) x in[2] + in[1] into out, times the gain when it
    // applies. [audio thread]
    static void computeQueued(const CAudioBandItem& item);

    bool isComplete() const { return m_dry && m_envelope; } // [audio thread]
    bool isGainActive() const { return m_gainActive; }      // [audio thread]
    double gain() const { return m_gainFactor; }            // [audio thread]

private:
    const CAudioParamStorage* m_gain = nullptr;
    const CAudioParamStorage* m_dbMult = nullptr;
    const CAudioParamStorage* m_dbMult2 = nullptr;
    uint8_t m_changed[3] = {};
    CAudioChannelDesc* const* m_dry = nullptr;
    CAudioChannelDesc* const* m_envelope = nullptr;
    bool m_started = false;
    bool m_gainActive = false;
    double m_gainFactor = 1.0;
};

// The process that runs signal mix modules: the terminal over CModSignalMixModule.
using CModSignalMix = CAudioProcessTerminal<CModSignalMixModule>;

// The definition of a signal mix process; the process is a CModSignalMix terminal.
using CModSignalMixDef = CAudioProcessDefOf<CModSignalMix>;

} // namespace kel
