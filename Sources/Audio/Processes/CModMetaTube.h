// A waveshaping stage with signal-dependent character: the input passes two static soft-knee
// compression curves, and a mix factor that follows the signal (a one-pole feedback, or the
// difference to a reference input on port 1) decides sample by sample how far the output moves
// from the first curve towards the second. A normalisation makes a chosen input level come out at
// unity. One instance per channel; its terminal calls it on the instance's render thread.
#pragma once

#include "Audio/Env/CAudioChannelDesc.h"
#include "Audio/Graph/CAudioModule.h"
#include "Audio/Graph/CAudioProcessDefOf.h"
#include "Audio/Graph/CAudioProcessTerminal.h"

#include <cstdint>

namespace kel {

class CAudioParamStorage;

// One soft-knee curve: the identity up to the knee start h, the line through the origin with
// slope s from the knee end e on, and between them an arc that meets both lines tangentially (a
// circle of radius |c| about (h, c) in the plane of u and f(u) - u). Plain data: [any thread].
struct CMetaTubeCurve {
    double d = 0.0;  // slope offset, s - 1
    double s = 1.0;  // slope above the knee
    double h = 0.0;  // knee start
    double c = 0.0;  // arc constant
    double c2 = 0.0; // c squared
    double e = 0.0;  // knee end

    // The curve of a stored slope (1/ratio) and knee width. Slopes are confined to 0 or
    // (0.002, 0.9999]: above 0.9999 counts as 0.9999, 0.002 and below as 0 (a hard limit).
    // [any thread]
    static CMetaTubeCurve make(double slope, double kneeWidth);
    // f(u). [any thread]
    double operator()(double u) const;
};

class CModMetaTubeModule : public CAudioModule {
public:
    enum Slot : int32_t {
        kSlotRatioA,        // slope of curve A (1/ratio), 1.0
        kSlotRatioB,        // slope of curve B, 1.0
        kSlotKneeA,         // knee width of curve A, 1.0
        kSlotKneeB,         // knee width of curve B, 1.0
        kSlotBiasI,         // offset added to the scaled input, 0
        kSlotBiasV,         // offset of the mix factor, 0
        kSlotGainI,         // input scale, 1.0
        kSlotGainV,         // scale of the mix factor's signal term, 1.0
        kSlotAutoGainPoint, // input level that the normalisation maps to 1, 1.0
        kSlotFeedFreq,      // frequency of the one-pole, Hz, 1000
        kSlotFeedFreqInv,   // negates the one-pole coefficient when > 0.5
        kSlotType,          // 1 selects kernel 1 (reference one-pole, makeup gain), else kernel 0
        kSlotMakeupGain,    // linear output factor of kernel 1, 1.0
        kSlotCount
    };

    // [audio thread]
    CModMetaTubeModule() = default;
    // [audio thread]
    ~CModMetaTubeModule() override = default;

    // Binds slots 0 to 12, in order, with their changed flags. The module has an owner.
    // [audio thread]
    void registerParams() override;
    // Clears the feedback state. [audio thread]
    void reset() override;
    // Re-reads every parameter and recomputes the curves, the output offset, the normalisation,
    // the one-pole coefficient and the kernel choice; clears the feedback state, so parameter
    // changes restart it. The first update (and one after a format change) also looks up port 1's
    // channel for this instance (port 0 serves when port 1 has none). [audio thread]
    void update() override;
    // Output 0 becomes a new buffer of the selected kernel over input 0 and the reference.
    // [audio thread]
    void process() override;

    const CMetaTubeCurve& curveA() const { return m_a; } // [audio thread]
    const CMetaTubeCurve& curveB() const { return m_b; } // [audio thread]
    double outputOffset() const { return m_r0; }         // [audio thread]
    double normalisation() const { return m_norm; }      // [audio thread]
    double onePoleCoefficient() const { return m_k; }    // [audio thread]
    int32_t kernel() const { return m_kernel; }          // [audio thread]
    double feedbackState() const { return m_state; }     // [audio thread]
    // Sets the feedback state, for checks of a single kernel step. [audio thread]
    void setFeedbackState(double s) { m_state = s; }

private:
    const CAudioParamStorage* m_params[kSlotCount] = {};
    uint8_t m_changed[kSlotCount] = {};
    CAudioChannelDesc* const* m_refSlot = nullptr;
    bool m_started = false;
    CMetaTubeCurve m_a;
    CMetaTubeCurve m_b;
    double m_gainI = 1.0, m_biasI = 0.0, m_gainV = 1.0, m_biasV = 0.0, m_makeup = 1.0;
    double m_r0 = 0.0;
    double m_norm = 1.0;
    double m_k = 0.0;
    int32_t m_kernel = 0;
    double m_state = 0.0;
};

// The process that runs saturation stage modules: the terminal over CModMetaTubeModule.
using CModMetaTube = CAudioProcessTerminal<CModMetaTubeModule>;

// The definition of a saturation stage process; the process is a CModMetaTube terminal.
using CModMetaTubeDef = CAudioProcessDefOf<CModMetaTube>;

} // namespace kel
