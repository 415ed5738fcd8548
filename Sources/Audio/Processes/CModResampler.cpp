#include "Audio/Processes/CModResampler.h"

#include "Audio/Params/CAudioParamStorage.h"
#include "Audio/Processes/CModFilterFIR.h"
#include "Audio/Processes/CModModuleSupport.h"
#include "Audio/Processes/CModProcessSwitch.h"
#include "Core/Base/CError.h"

#include <cmath>
#include <cstdlib>

#define KEL_SOURCE "Audio/CModResampler"

namespace kel {

namespace {

// A slot's value rounded half away from zero; fallback when the record holds none.
int32_t readRounded(const CAudioParamStorage* storage, int32_t group, int32_t element, int32_t fallback) {
    if (!storage || !storage->isFormatDefined()) return fallback;
    const double v = modParamValue(storage, group, element, std::nan(""));
    return std::isnan(v) ? fallback : modRoundedSelection(v);
}

} // namespace

CModResampler::CModResampler() {
    m_numberedNames = true;
}

CError* CModResampler::init() {
    auto* definition = const_cast<CAudioProcessDefBase*>(this->definition());
    if (!definition) return nullptr;
    m_isUpsampler = definition->getAttrBool("is-upsampler");
    const struct {
        const char* path;
        const CAudioProcessDefBase** target;
    } lookups[] = {
        {m_isUpsampler ? "shared::audio.modUpsamplerInterpolator" : "shared::audio.modDownsamplerDecimator",
         &m_converterDef},
        {"shared::audio.modUpsamplerFilterSteep", &m_upSteepDef},
        {"shared::audio.modDownsamplerFilterSteep", &m_downSteepDef},
        {"shared::audio.modResamplerFilterSoft", &m_softDef},
    };
    for (const auto& lookup : lookups) {
        CAudioProcessDefBase* found = nullptr;
        KEL_TRY_IN(definition->findObjectChecked(found, CString(lookup.path)), name());
        *lookup.target = found;
    }
    return nullptr;
}

void CModResampler::bindParams() {
    bindParam(0, &m_modeValue, &m_modeChanged);
    bindParam(1, &m_hostValue, &m_hostChanged);
}

int32_t CModResampler::selectedStages(const CAudioParamStorage* mode, const CAudioParamStorage* host,
                                      int32_t group, int32_t element) {
    // Mode and host values come from parameters with small ranges; a stray value beyond them
    // must not build an unbounded chain.
    const int32_t stages =
        stageCount(readRounded(mode, group, element, 1), readRounded(host, group, element, 0));
    return stages > kMaxStages ? kMaxStages : stages;
}

void CModResampler::holdStages(int32_t stages) {
    m_heldStages = stages < 0 ? -1 : (stages > kMaxStages ? kMaxStages : stages);
    addTimer(0.0, &m_holdChanged);
}

int32_t CModResampler::stageCount(int32_t mode, int32_t host) {
    if (mode != 0 && host >= 0) return mode - 1 < 0 ? 0 : mode - 1;
    // A negative host value forces the host's choice over the user's mode.
    return host < 0 ? -host : host;
}

bool CModResampler::addStage(bool* retryLater) {
    const int32_t c = childCount();
    const CAudioProcessDefBase* filter = m_softDef;
    if (m_isUpsampler) {
        if (c == 0) filter = m_upSteepDef;
        if (!insertProcess(c, CString("modInterpInterp"), m_converterDef, -1, retryLater)) return false;
        if (insertProcess(c + 1, CString("modFilter"), filter, -1, retryLater)) return true;
        removeProcess(c);
        return false;
    }
    if (c == 0) filter = m_downSteepDef;
    if (!insertProcess(0, CString("modInterpDecim"), m_converterDef, -1, retryLater)) return false;
    if (insertProcess(0, CString("modFilter"), filter, -1, retryLater)) return true;
    removeProcess(0);
    return false;
}

void CModResampler::update() {
    if (connectionList()[0] == nullptr) return;
    // While a retry is pending the update hook runs every block; stages are added again only once
    // the timer has run out.
    bool mayAdd = true;
    if (m_retryPending) {
        mayAdd = m_retryDue != 0;
        if (mayAdd) {
            m_retryDue = 0;
            m_retryPending = false;
        }
    }
    m_holdChanged = 0;
    const int32_t stages =
        m_heldStages >= 0 ? m_heldStages : selectedStages(m_modeValue, m_hostValue, group(), elementIndex());
    const int32_t target = 2 * stages;

    while (childCount() > target) removeProcess(m_isUpsampler ? childCount() - 1 : 0);
    while (mayAdd && childCount() < target) {
        bool retryLater = false;
        if (addStage(&retryLater)) continue;
        // Parameters in use on another thread: the stage is tried again at the next block. A
        // stage that failed for good (its error is in the log) waits for the next change of
        // mode or host value.
        if (retryLater) {
            m_retryPending = true;
            addTimer(0.0, &m_retryDue);
        }
        break;
    }
}

namespace {

// The FIR filters a stage filter definition can run: itself, or the entries of a switch.
void addFilterNeeds(const CAudioProcessDefBase* filter, double rate, int32_t convolvers, int32_t* counts) {
    if (const auto* fir = dynamic_cast<const CModFilterFIRDef*>(filter)) {
        fir->addFFTNeeds(rate, convolvers, counts);
        return;
    }
    if (const auto* sw = dynamic_cast<const CModProcessSwitchDef*>(filter))
        for (const auto& entry : sw->entries())
            if (entry.value.definition && entry.value.definition != filter)
                addFilterNeeds(entry.value.definition, rate, convolvers, counts);
}

} // namespace

void CModResamplerDef::addFFTNeeds(double hostRate, int32_t channels, int32_t* counts) const {
    auto* self = const_cast<CModResamplerDef*>(this);
    const bool up = self->getAttrBool("is-upsampler");
    CAudioProcessDefBase* steep = nullptr;
    CAudioProcessDefBase* soft = nullptr;
    CError::destroy(self->findObjectChecked(steep, CString(up ? "shared::audio.modUpsamplerFilterSteep"
                                                              : "shared::audio.modDownsamplerFilterSteep")));
    CError::destroy(self->findObjectChecked(soft, CString("shared::audio.modResamplerFilterSoft")));
    // Stage k (from the host rate outwards) filters at 2^(k + 1) times the host rate.
    for (int32_t k = 0; k < CModResampler::kMaxStages; ++k)
        addFilterNeeds(k == 0 ? steep : soft, hostRate * double(2 << k), 2 * channels, counts);
}

} // namespace kel
