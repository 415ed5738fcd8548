/*
 * Blends a filtered channel with its dry counterpart under a per-sample envelope, then scales the
 * result by one gain. The update step settles which side channels feed the mix and reduces the
 * gain parameters to a single linear factor, so the sample loops need no logarithm. The process
 * step only fills a work item; computeQueued does the arithmetic, from the band queue or called
 * directly, and reads the factor from the module when it runs.
 */
#include "Audio/Processes/CModSignalMix.h"

#include "Audio/Processes/CModModuleSupport.h"
#include "Audio/Processes/HalmBandBankExecutor.h"

#include <cmath>

namespace kel {

namespace {

constexpr double kDbPerNeper = 8.685889638065037;   // 20 / ln 10
constexpr double kNeperPerDb = 0.11512925464970228; // ln 10 / 20

} // namespace

void CModSignalMixModule::registerParams() {
    modRegisterSlot(*this, kSlotGain, &m_changed[0], m_gain);
    modRegisterSlot(*this, kSlotDbMult, &m_changed[1], m_dbMult);
    modRegisterSlot(*this, kSlotDbMult2, &m_changed[2], m_dbMult2);
}

void CModSignalMixModule::update() {
    if (!m_started || formatChanged) {
        m_started = true;
        m_dry = modFindSideChannel(*this, 1);
        m_envelope = modFindSideChannel(*this, 2);
    }
    double g = modParamValue(*this, m_gain, 1.0);
    // Cleared first, so that a gain back at one drops the factor of an earlier update.
    m_gainActive = false;
    m_gainFactor = 1.0;
    if (modDiffersFromOne(g)) {
        const double db = std::log(g) * kDbPerNeper;
        const double mult = modParamValue(*this, m_dbMult, 1.0);
        const double mult2 = modParamValue(*this, m_dbMult2, 0.0);
        // With g = 0.5 the level is about -6.02 dB: multipliers 1 and 0 keep 0.5, 0 and 1 turn it
        // into a boost of 2, and 1 and 1 cancel to unity.
        g = std::exp((mult2 * std::fabs(db) + mult * db) * kNeperPerDb);
        // A gain that comes out as unity (db-mult 0) or not a number (0 dB x infinity) leaves the
        // signal unscaled.
        if (std::fabs(g - 1.0) > g * kModEpsilon + kModEpsilon) {
            m_gainActive = true;
            m_gainFactor = g;
        }
    }
}

void CModSignalMixModule::computeQueued(const CAudioBandItem& item) {
    const auto& m = *static_cast<const CModSignalMixModule*>(item.module);
    const double* filtered = item.in[0];
    const double* dry = item.in[1];
    const double* envelope = item.in[2];
    double* out = item.out;
    const int32_t n = item.frames;
    if (m.m_gainActive) {
        const double g = m.m_gainFactor;
        for (int32_t i = 0; i < n; ++i) out[i] = ((filtered[i] - dry[i]) * envelope[i] + dry[i]) * g;
    } else {
        // An envelope of 0 gives dry and 1 gives filtered; filtered 0.2, dry 1.0 and envelope 0.25
        // give 0.8.
        for (int32_t i = 0; i < n; ++i) out[i] = (filtered[i] - dry[i]) * envelope[i] + dry[i];
    }
}

void CModSignalMixModule::process() {
    double* filtered = modInputBuffer(*this, 0);
    double* dry = modSlotBuffer(m_dry);
    double* envelope = modSlotBuffer(m_envelope);
    if (!dry || !envelope) {
        halmBandLeave();
        modPassThrough(*this, 0, filtered);
        return;
    }
    CAudioBandItem item{computeQueued, this, kHalmBandMix, blockLength};
    item.in[0] = filtered;
    item.in[1] = dry;
    item.in[2] = envelope;
    item.out = modNewBuffer(*this);
    // Attached before the samples exist: a queued item fills this buffer only when it runs.
    outputs[0].buffer = item.out;
    if (!halmBandQueue(item)) computeQueued(item);
}

} // namespace kel
