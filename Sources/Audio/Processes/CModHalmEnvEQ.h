// The envelope of a dynamic equaliser band: from the level of the band-filtered signal (port 0)
// and the level of the band's input (port 1) it makes, sample by sample, the control signal that
// says how much of the band filter's effect is applied (the signal mix then forms
// (filtered - dry) x envelope + dry). With "dyn" 0 the envelope is exactly 1 (0 when inverted);
// the more the filter changes the band's level and the larger "dyn", the further it moves away.
// In silence the levels decay below the detector's floor and the envelope settles at
// 24 / (16 d^4 + 24 d^3 + 24 d^2 + 24 d + 24) for "dyn" d, about 0.214 at 100 %; it recovers with
// the release times when signal returns. That settling is the band's character.
// One instance per channel; its terminal calls it on the instance's render thread.
#pragma once

#include "Audio/Env/CAudioChannelDesc.h"
#include "Audio/Graph/CAudioBandQueue.h"
#include "Audio/Graph/CAudioModule.h"
#include "Audio/Graph/CAudioProcessDefOf.h"
#include "Audio/Graph/CAudioProcessTerminal.h"

#include <cstdint>

namespace kel {

class CAudioParamStorage;

// The signal state of the detector: slow powers B, follower powers A, smoothed ratio R and
// smoothed envelope E, and the coefficients and amount it runs with. Plain data: [any thread],
// under its owner's rules.
struct CHalmEnvState {
    double kA = 0.0, kR = 0.0, kEA = 0.0, kER = 0.0; // attack, release, env-attack, env-release
    double dyn = 1.0;
    double b0 = 0.01, b1 = 0.01; // slow powers of port 0 and port 1
    double a0 = 0.01, a1 = 0.01; // follower powers
    double ratio = 1.0;          // R
    double envelope = 1.0;       // E

    // B0 = B1 = A0 = A1 = 0.01, R = E = 1. [any thread]
    void clearSignal() {
        b0 = b1 = a0 = a1 = 0.01;
        ratio = envelope = 1.0;
    }
    // Every signal value is finite (x * 0 is 0 for those, NaN for the others). [any thread]
    bool isSignalFinite() const { return (b0 + b1 + a0 + a1 + ratio + envelope) * 0.0 == 0.0; }
};

// Runs the detector over n samples of the two level signals into out (E, or 1 - E when
// inverted); x1 may be x0. out may not overlap the inputs. [any thread]
void runHalmEnvelope(CHalmEnvState& state, bool inverted, const double* x0, const double* x1, double* out,
                     int32_t n);

class CModHalmEnvEQModule : public CAudioModule {
public:
    static constexpr int32_t kSlotInvert = 0; // inverted when >= 0.5; 0 without a value
    // The four times are the group's: read at its first element whatever the band's index.
    static constexpr int32_t kSlotAttack = 1;     // seconds; 0.005
    static constexpr int32_t kSlotRelease = 2;    // seconds; 0.1
    static constexpr int32_t kSlotDyn = 3;        // fraction; 1.0 (the band's own)
    static constexpr int32_t kSlotEnvAttack = 4;  // seconds; 0.001
    static constexpr int32_t kSlotEnvRelease = 5; // seconds; 0.01

    // [audio thread]
    CModHalmEnvEQModule() = default;
    // [audio thread]
    ~CModHalmEnvEQModule() override = default;

    // Binds slots 0 to 5, in order, with their changed flags. The module has an owner.
    // [audio thread]
    void registerParams() override;
    // Back to the detector's starting state; coefficients and kernel choice stay. [audio thread]
    void reset() override;
    // Reads the six values and derives the four coefficients at the module's sample rate and the
    // kernel choice. The first update (and one after a format change) also looks up port 1's
    // channel for this instance (port 0 serves for both when port 1 has none) and starts the
    // detector; later updates keep its signal state, so parameter changes never restart it.
    // [audio thread]
    void update() override;
    // Output 0 becomes a new buffer of the envelope over input 0 and port 1's channel; a detector
    // whose state is no longer finite after the block starts again as reset. [audio thread]
    void process() override;
    // In an open band of the band queue its block is queued there. [audio thread]
    bool joinsBandQueue() const override { return true; }
    // Runs a queued block: the envelope over in[0] and in[1] into out, then the state check.
    // [audio thread]
    static void computeQueued(const CAudioBandItem& item);
    // The detector's state, for the band bank that runs it in place of process. [audio thread]
    CHalmEnvState& bankState() { return m_state; }

    const CHalmEnvState& state() const { return m_state; }           // [audio thread]
    bool isInverted() const { return m_inverted; }                   // [audio thread]
    bool hasOwnInputLevel() const { return m_inputSlot != nullptr; } // [audio thread]

private:
    const CAudioParamStorage* m_params[6] = {};
    uint8_t m_changed[6] = {};
    CAudioChannelDesc* const* m_inputSlot = nullptr; // port 1's channel, null: port 0 serves
    CHalmEnvState m_state;
    bool m_inverted = false;
    bool m_initialised = false;
};

// The process that runs dynamic band envelope modules: the terminal over CModHalmEnvEQModule.
using CModHalmEnvEQ = CAudioProcessTerminal<CModHalmEnvEQModule>;

// The definition of a dynamic band envelope process; the process is a CModHalmEnvEQ terminal.
using CModHalmEnvEQDef = CAudioProcessDefOf<CModHalmEnvEQ>;

} // namespace kel
