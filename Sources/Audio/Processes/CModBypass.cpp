/*
 * Update turns the enable and solo values into the flags m_pass and m_muted, and process merely
 * picks by them between the input, port 1 and noise. Passing shares an existing buffer, so only
 * the noise needs a new one.
 */
#include "Audio/Processes/CModBypass.h"

#include "Audio/Processes/CModModuleSupport.h"

namespace kel {

void CModBypassModule::registerParams() {
    modRegisterSlot(*this, kSlotEnable, &m_changed[0], m_enable);
    modRegisterSlot(*this, kSlotGroupSolo, &m_changed[1], m_groupSolo);
}

void CModBypassModule::init() {
    seedDenormalNoise(m_noise);
}

void CModBypassModule::update() {
    if (!m_started || formatChanged) {
        m_started = true;
        m_bypassSlot = modFindSideChannel(*this, 1);
    }
    m_pass = modParamValue(*this, m_enable, 0.0) < 0.5;
    m_muted = false;
    if (!m_pass && !m_bypassSlot) {
        m_muted = true;
        return;
    }
    bool someSoloed = false;
    bool thisSoloed = false;
    if (const CAudioParamStorage* solo = m_groupSolo) {
        for (int32_t g = 0; g < solo->groupCount(); ++g) {
            // The negated comparison makes a NaN count as not soloed.
            if (solo->elementCount(g) < 1 || !(solo->value(g, 0) >= 0.5)) continue;
            someSoloed = true;
            if (g == group) thisSoloed = true;
        }
    }
    // With groups 0 and 1 and only 1 soloed, group 0 is muted.
    m_muted = someSoloed && !thisSoloed;
    // Process tests m_pass first, so a channel silenced by another group's solo must lose it here.
    if (m_muted) m_pass = false;
}

void CModBypassModule::process() {
    if (m_pass) {
        modPassThrough(*this, 0, modInputBuffer(*this, 0));
        return;
    }
    double* bypass = m_muted ? nullptr : modSlotBuffer(m_bypassSlot);
    if (bypass) {
        modPassThrough(*this, 0, bypass);
        return;
    }
    double* out = modNewBuffer(*this);
    generateDenormalNoise(m_noise, out, blockLength);
    outputs[0].buffer = out;
}

} // namespace kel
