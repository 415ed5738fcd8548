/*
 * Condenses the gain, mute and polarity slots into one signed factor in update, which process then
 * applies to input 0, or skips when it is one.
 */
#include "Audio/Processes/CModGain.h"

#include "Audio/Processes/CModModuleSupport.h"

namespace kel {

void CModGainModule::registerParams() {
    modRegisterSlot(*this, kSlotGain, &m_changed[0], m_gain);
    modRegisterSlot(*this, kSlotMute, &m_changed[1], m_mute);
    modRegisterSlot(*this, kSlotPhaseInvert, &m_changed[2], m_phaseInvert);
}

void CModGainModule::init() {
    seedDenormalNoise(m_noise);
}

void CModGainModule::update() {
    m_muted = modParamValue(*this, m_mute, 0.0) >= 0.5;
    if (m_muted) {
        // Zero differs from one, so a muted module stays active and process reaches its noise
        // branch instead of passing the input through.
        m_factor = 0.0;
    } else {
        m_factor = modParamValue(*this, m_gain, 1.0);
        // Unity gain inverted gives -1.0, which still counts as active, so a pure polarity flip is
        // applied.
        if (modParamValue(*this, m_phaseInvert, 0.0) >= 0.5) m_factor = -m_factor;
    }
    m_active = modDiffersFromOne(m_factor);
}

void CModGainModule::process() {
    double* in = modInputBuffer(*this, 0);
    if (!m_active) {
        modPassThrough(*this, 0, in);
        return;
    }
    double* out = modNewBuffer(*this);
    if (m_muted) {
        generateDenormalNoise(m_noise, out, blockLength);
    } else {
        const double d = m_factor;
        for (int32_t i = 0; i < blockLength; ++i) out[i] = in[i] * d;
    }
    outputs[0].buffer = out;
}

} // namespace kel
