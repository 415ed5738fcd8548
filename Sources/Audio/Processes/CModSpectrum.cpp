#include "Audio/Processes/CModSpectrum.h"

#include "Audio/Channel/CAudioVizData.h"
#include "Audio/Env/CAudioEnv.h"
#include "Audio/Env/CAudioRehearsalScope.h"
#include "Audio/Graph/CAudioProcessBase.h"
#include "Audio/Processes/CModModuleSupport.h"
#include "Core/Base/CMemoryPool.h"

#include <cstddef>
#include <new>

namespace kel {

namespace {

// The module defaults of the eight slots, in slot order ("reset" has none: only its changes count).
constexpr double kDefaults[CModSpectrumModule::kSlotCount] = {5.0, 0.0, 0.5, 0.3, 0.0, 0.0, 0.0, 0.0};

} // namespace

CAudioEnv* CModSpectrumModule::env() const {
    const CAudioProcessContext* context = owner ? owner->moduleContext() : nullptr;
    return context ? context->env : nullptr;
}

double CModSpectrumModule::now() const {
    const CAudioEnv* e = env();
    return e ? e->runningTime : m_analyser.clock();
}

double CModSpectrumModule::vizRate() const {
    const CAudioEnv* e = env();
    return e ? e->vizDataRate : CSpectrumAnalyser::kFallbackVizRate;
}

void CModSpectrumModule::registerParams() {
    for (int32_t i = 0; i < kSlotCount; ++i) modRegisterSlot(*this, i, &m_changed[i], m_params[i]);
}

void CModSpectrumModule::init() {
    // The analysed channel is only read: nothing goes downstream.
    outputCount = 0;
    m_analyser.setBufferPool(bufferPool);
    const CAudioProcessContext* context = owner ? owner->moduleContext() : nullptr;
    m_viz = context ? context->vizCollector : nullptr;
    if (!m_viz) return;
    const CString& name = owner->moduleOwnerName();
    m_entries[0] = m_viz->acquireVizEntry(name);
    m_entries[1] = m_viz->acquireVizEntry(CString::concat(name, "-sec"));
}

void CModSpectrumModule::reset() {
    // Before the first update there is nothing to start over.
    if (m_started) m_analyser.reset(now());
}

void CModSpectrumModule::update() {
    const bool all = !m_started || formatChanged;
    m_started = true;
    auto changed = [&](int32_t slot) { return all || m_changed[slot] != 0; };
    auto value = [&](int32_t slot) { return modParamValue(*this, m_params[slot], kDefaults[slot]); };
    bool restart = changed(kSlotReset);
    bool recompute = false;
    CSpectrumSettings& s = m_settings;
    if (changed(kSlotBlockSize)) {
        s.order = modRoundedSelection(value(kSlotBlockSize)) + 6;
        restart = true;
    }
    if (changed(kSlotWindow)) {
        s.window = modRoundedSelection(value(kSlotWindow));
        restart = true;
    }
    if (changed(kSlotOverlap)) {
        s.hopFraction = 1.0 - value(kSlotOverlap);
        recompute = true;
    }
    if (changed(kSlotType)) {
        s.type[0] = modRoundedSelection(value(kSlotType));
        restart = true;
    }
    if (changed(kSlotSecEnable)) {
        s.secondary = value(kSlotSecEnable) >= 0.5;
        restart = true;
    }
    if (changed(kSlotSecType)) {
        s.type[1] = modRoundedSelection(value(kSlotSecType));
        // The secondary type concerns nothing while that curve is off.
        if (s.secondary) restart = true;
    }
    if (changed(kSlotAvgTime)) {
        s.averagingTime = value(kSlotAvgTime);
        recompute = true;
    }
    m_analyser.apply(s, recompute, restart, sampleRate, vizRate(), now());
    // The records of this length: as many blocks as an editor's queue and the records being
    // written can hold, made by the main thread before the render thread asks for them.
    if (restart && m_viz)
        CMemoryPool::wantKept(size_t(m_analyser.binCount()) * sizeof(double),
                              CAudioVizCollector::kRehearsalQueueDepth);
}

void CModSpectrumModule::process() {
    if (inputCount < 1 || blockLength <= 0) return;
    const double* x = modSlotBuffer(inputSlots[0]);
    if (!x) return;
    m_analyser.process(x, blockLength, vizRate(), *this);
}

void CModSpectrumModule::publishCurve(const CSpectrumAnalyser& analyser, int32_t curve) {
    ++m_published[curve];
    CAudioVizCollector::CVizEntry* entry = m_entries[curve];
    // The listen count is the render thread's own: read here without a lock. Nobody listening,
    // no record (the collector would only delete it), except in the set-up's rehearsal, which
    // builds the records an editor will ask for, so that their memory is ready for it.
    if (!m_viz || !entry || (entry->listenCount <= 0 && !CAudioRehearsalScope::isActive())) return;
    const int32_t bins = analyser.binCount();
    // Values beyond the pool's size classes take large blocks, which the render thread finds
    // ready only as far as the rehearsal made them: while an editor has not fetched the last few
    // curves (the render thread can run far ahead of its turns; it shows only the newest anyway)
    // the curve is skipped rather than the general allocator asked.
    if (CAudioRenderScope::isActive() && size_t(bins) * sizeof(double) > CMemoryPool::kMaxPooledSize &&
        m_viz->queuedCount(entry) >= kMaxPendingRecords)
        return;
    // On the render thread a record's values take only a block the pool keeps ready: sized when
    // the analyser was configured (update) and made on the main thread. A curve that finds none
    // is skipped; the next one has it.
    CMemoryPool::CKeptOnlyScope keptOnly(CAudioRenderScope::isActive());
    auto* record = new (std::nothrow) CAudioVizDataSpectrum();
    if (!record) return;
    // A spectrum without all its bins would show a wrong curve: such a record is dropped.
    if (!record->values.setCapacity(bins)) {
        delete record;
        return;
    }
    record->values.setCount(bins);
    analyser.copyCurve(curve, record->values.data());
    record->channel = channel;
    record->group = group;
    record->band = 0;
    record->displayTime = analyser.frameTime();
    record->sampleRate = analyser.sampleRate();
    record->blockSize = analyser.length();
    record->spectrumType = analyser.curveType(curve);
    record->averagingTime = analyser.reportedAveragingTime(curve);
    record->window = analyser.settings().window;
    m_viz->postVizData(entry, record);
    ++m_posted[curve];
}

} // namespace kel
