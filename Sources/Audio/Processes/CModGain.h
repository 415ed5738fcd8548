// A channel's gain with mute and polarity: the product's output gain. Unity gain shares its input
// instead of copying it; a muted channel carries denormal noise of its own instead of exact zeros,
// so filters downstream never decay into denormal numbers. One instance per channel; its terminal
// calls it on the instance's render thread.
#pragma once

#include "Audio/Env/DenormalNoise.h"
#include "Audio/Graph/CAudioModule.h"
#include "Audio/Graph/CAudioProcessDefOf.h"
#include "Audio/Graph/CAudioProcessTerminal.h"

#include <cstdint>

namespace kel {

class CAudioParamStorage;

class CModGainModule : public CAudioModule {
public:
    static constexpr int32_t kSlotGain = 0;        // linear factor, 1.0 without a value
    static constexpr int32_t kSlotMute = 1;        // muted when >= 0.5
    static constexpr int32_t kSlotPhaseInvert = 2; // polarity inverted when >= 0.5

    // [audio thread]
    CModGainModule() = default;
    // [audio thread]
    ~CModGainModule() override = default;

    // Binds slots 0 to 2 with their changed flags. The module has an owner. [audio thread]
    void registerParams() override;
    // Seeds the instance's own noise generator from the process-wide counter. [audio thread]
    void init() override;
    // Reads the three values: the factor is 0 when muted, else the gain, negated when the
    // polarity is inverted; the module is active when the factor differs from one. [audio thread]
    void update() override;
    // Inactive: output 0 is input 0 itself. Active and muted: a new buffer of noise in
    // [-2^-42, 2^-42). Otherwise a new buffer of input x factor. [audio thread]
    void process() override;

    double factor() const { return m_factor; } // [audio thread]
    bool isActive() const { return m_active; } // [audio thread]
    bool isMuted() const { return m_muted; }   // [audio thread]

private:
    const CAudioParamStorage* m_gain = nullptr;
    const CAudioParamStorage* m_mute = nullptr;
    const CAudioParamStorage* m_phaseInvert = nullptr;
    uint8_t m_changed[3] = {};
    CDenormalNoiseState m_noise;
    double m_factor = 1.0;
    bool m_muted = false;
    bool m_active = false;
};

// The process that runs gain modules: the terminal over CModGainModule.
using CModGain = CAudioProcessTerminal<CModGainModule>;

// The definition of a gain process; the process is a CModGain terminal.
using CModGainDef = CAudioProcessDefOf<CModGain>;

} // namespace kel
