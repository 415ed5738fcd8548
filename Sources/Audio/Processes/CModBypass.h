// Bypass and group solo of one channel: passes the processed signal (port 0), or while bypassed
// the signal of port 1 (the dry input), and carries denormal noise of its own instead of exact
// silence when its group is silenced by another group's solo or when it is bypassed without a
// port 1. One instance per channel; its terminal calls it on the instance's render thread.
#pragma once

#include "Audio/Env/CAudioChannelDesc.h"
#include "Audio/Env/DenormalNoise.h"
#include "Audio/Graph/CAudioModule.h"
#include "Audio/Graph/CAudioProcessDefOf.h"
#include "Audio/Graph/CAudioProcessTerminal.h"

#include <cstdint>

namespace kel {

class CAudioParamStorage;

class CModBypassModule : public CAudioModule {
public:
    static constexpr int32_t kSlotEnable = 0;    // bypassed when >= 0.5
    static constexpr int32_t kSlotGroupSolo = 1; // bound over all groups: one value per group

    // [audio thread]
    CModBypassModule() = default;
    // [audio thread]
    ~CModBypassModule() override = default;

    // Binds slots 0 and 1 with their changed flags. The module has an owner. [audio thread]
    void registerParams() override;
    // Seeds the instance's own noise generator from the process-wide counter. [audio thread]
    void init() override;
    // On the first update (and after a format change) looks up port 1's channel for this
    // instance. Bypassed without a port 1: muted. Otherwise muted when some group's first
    // "group-solo" element is >= 0.5 but not this instance's group's; a muted instance does not
    // pass. [audio thread]
    void update() override;
    // Passing: output 0 is input 0 itself. Muted: a new buffer of noise. Otherwise port 1's
    // buffer itself (noise when port 1 carries nothing this block). [audio thread]
    void process() override;

    bool isPassing() const { return m_pass; }                       // [audio thread]
    bool isMuted() const { return m_muted; }                        // [audio thread]
    bool hasBypassInput() const { return m_bypassSlot != nullptr; } // [audio thread]

private:
    const CAudioParamStorage* m_enable = nullptr;
    const CAudioParamStorage* m_groupSolo = nullptr;
    uint8_t m_changed[2] = {};
    CDenormalNoiseState m_noise;
    CAudioChannelDesc* const* m_bypassSlot = nullptr;
    bool m_started = false;
    bool m_pass = true;
    bool m_muted = false;
};

// The process that runs bypass modules: the terminal over CModBypassModule.
using CModBypass = CAudioProcessTerminal<CModBypassModule>;

// The definition of a bypass process; the process is a CModBypass terminal.
using CModBypassDef = CAudioProcessDefOf<CModBypass>;

} // namespace kel
