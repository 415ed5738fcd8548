#include "Audio/Channel/CAudioVizCollector.h"

#include "Audio/AudioStreamValues.h"
#include "Audio/CAudioEnv.h"
#include "Audio/CAudioParam.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamDef.h"
#include "Audio/Channel/CAudioVizData.h"
#include "Core/Base/CError.h"
#include "Core/Base/CMemoryPool.h"
#include "Core/Streams/COutputStream.h"
#include "Core/Streams/CWriteSeqBuffer.h"

#include <cmath>

namespace kel {

namespace {

constexpr const char* kSource = "Audio/CAudioVizCollector";

} // namespace

CAudioVizCollector::CAudioVizCollector() = default;

CAudioVizCollector::~CAudioVizCollector() {
    if (m_loop && m_switchTimer) m_loop->removeTimer(m_switchTimer);
    m_switchTimer = 0;
    deleteQueueMap(m_queues);
    m_queues = nullptr;
    poolDelete(m_pendingDeltas);
    m_pendingDeltas = nullptr;
    m_entries.clear();
}

CError* CAudioVizCollector::init() {
    if (CError* error = CObject::init()) return chainError(error, KEL_LOC(kSource, __LINE__), getFullName());
    CAudioParamDef* enableDef = nullptr;
    if (CError* error = findObjectChecked(enableDef, CString("shared::audio.param-enable-viz")))
        return chainError(error, KEL_LOC(kSource, __LINE__), getFullName());
    m_enableDef = enableDef;
    if (CError* error = findObjectByAttr(m_env, CString("env"), true))
        return chainError(error, KEL_LOC(kSource, __LINE__), getFullName());
    if (CError* error = findObjectByAttr(m_paramCollector, CString("param-collector"), true))
        return chainError(error, KEL_LOC(kSource, __LINE__), getFullName());
    m_exportSlotParamName = getAttrString("export-slot-param");
    if (!m_exportSlotParamName.isEmpty()) {
        if (CError* error = initExportSide())
            return chainError(error, KEL_LOC(kSource, __LINE__), getFullName());
    }
    // The render thread cannot write parameters; this timer writes the switches it decided.
    if (!m_switchTimer) {
        m_loop = &CMainRunLoop::forCurrentThread();
        m_switchTimer = m_loop->addTimer(kSwitchPeriod, kSwitchPeriod, [this] { runPendingSwitches(); });
    }
    return nullptr;
}

CError* CAudioVizCollector::release() {
    if (m_loop && m_switchTimer) m_loop->removeTimer(m_switchTimer);
    m_switchTimer = 0;
    releaseExportSide();
    return CObject::release();
}

// ---- Entries and listens --------------------------------------------------------------------------

CAudioVizCollector::CVizEntry* CAudioVizCollector::acquireVizEntry(const CString& vizName) {
    CSpinLockGuard guard(m_entryLock);
    bool inserted = false;
    auto* node = m_entries.findOrInsert(vizName, &inserted);
    if (inserted) {
        CVizEntry* entry = poolNew<CVizEntry>();
        if (!entry) storageExhausted(sizeof(CVizEntry));
        entry->owner = this;
        entry->name = &node->key; // map nodes never move
        node->value = entry;
    }
    return node->value;
}

CAudioVizCollector::CVizEntry* CAudioVizCollector::findVizEntry(const CString& vizName) {
    CSpinLockGuard guard(m_entryLock);
    auto* node = m_entries.find(vizName);
    return node ? node->value : nullptr;
}

void CAudioVizCollector::listenEntry(CVizEntry* entry) {
    queueDelta(entry, 1);
}

void CAudioVizCollector::unlistenEntry(CVizEntry* entry) {
    queueDelta(entry, -1);
}

void CAudioVizCollector::queueDelta(CVizEntry* entry, int32_t delta) {
    if (!entry || !m_env) return;
    // The array is made outside the lock, so the render thread never waits for an allocation.
    CListenDeltaArray* fresh = poolNew<CListenDeltaArray>();
    if (!fresh) storageExhausted(sizeof(CListenDeltaArray));
    {
        CSpinLockGuard guard(m_env->handOverLock());
        if (!m_pendingDeltas) {
            m_pendingDeltas = fresh;
            fresh = nullptr;
        }
        // Changes of one entry net out before the render thread sees them, so a listen and an
        // unlisten between two render calls switch nothing.
        bool merged = false;
        for (int32_t i = 0; i < m_pendingDeltas->count() && !merged; ++i) {
            if ((*m_pendingDeltas)[i].entry != entry) continue;
            (*m_pendingDeltas)[i].delta += delta;
            merged = true;
        }
        if (!merged) m_pendingDeltas->add(CListenDelta{entry, delta});
    }
    poolDelete(fresh);
}

CAudioVizCollector::CListenDeltaArray* CAudioVizCollector::takePendingDeltasLocked() {
    CListenDeltaArray* taken = m_pendingDeltas;
    m_pendingDeltas = nullptr;
    return taken;
}

bool CAudioVizCollector::takeExportAssignmentChangedLocked() {
    if (!m_slotManager) return false;
    const bool changed = m_exportAssignmentChanged;
    m_exportAssignmentChanged = false;
    return changed;
}

void CAudioVizCollector::updateListeners(const CListenDeltaArray* deltas, bool force) {
    if (m_slotManager) updateExportSide(force);
    if (!deltas) return;
    for (int32_t i = 0; i < deltas->count(); ++i)
        applyListenDelta((*deltas)[i].entry, (*deltas)[i].delta, -1);
}

void CAudioVizCollector::handOverListenChanges() {
    CListenDeltaArray* deltas = nullptr;
    bool force = false;
    if (m_env) {
        CSpinLockGuard guard(m_env->handOverLock());
        deltas = takePendingDeltasLocked();
        force = takeExportAssignmentChangedLocked();
    }
    updateListeners(deltas, force);
    poolDelete(deltas);
}

void CAudioVizCollector::applyListenDelta(CVizEntry* entry, int32_t delta, int32_t group) {
    if (!entry || delta == 0) return;
    int64_t count = int64_t(entry->listenCount) + delta;
    if (group >= 0 && group < kGroupCount) {
        entry->exportListenSum += delta;
        entry->groupListenCounts[group] += delta;
    }
    // An unlisten the count never saw (it would go below zero) is held at zero, and the
    // producer goes off with it: a producer left on with no listener would run for nobody.
    if (count < 0) count = 0;
    entry->listenCount = int32_t(count);
    const bool on = count > 0;
    if (on == entry->producerOn) return;
    entry->producerOn = on;
    if (!on) {
        CRecordQueue* dropped = nullptr;
        {
            CSpinLockGuard guard(m_queueLock);
            if (m_queues) {
                if (auto* node = m_queues->find(entry)) {
                    dropped = node->value;
                    m_queues->removeNode(node);
                }
            }
        }
        if (dropped) {
            for (int32_t i = 0; i < dropped->count(); ++i) delete (*dropped)[i];
            poolDelete(dropped);
        }
    }
    requestSwitch(entry, on);
}

void CAudioVizCollector::requestSwitch(CVizEntry* entry, bool on) {
    entry->wantedEnable.store(on ? 1 : 0, std::memory_order_relaxed);
    m_switchPending.store(true, std::memory_order_release);
}

void CAudioVizCollector::runPendingSwitches() {
    if (!m_switchPending.exchange(false, std::memory_order_acquire)) return;
    if (!m_paramCollector) return;
    CArray<CVizEntry*> due;
    {
        CSpinLockGuard guard(m_entryLock);
        for (auto* node = m_entries.first(); node; node = node->next()) {
            CVizEntry* entry = node->value;
            const int8_t wanted = entry->wantedEnable.load(std::memory_order_relaxed);
            if (wanted >= 0 && wanted != entry->writtenEnable) due.add(entry);
        }
    }
    for (int32_t i = 0; i < due.count(); ++i) {
        CVizEntry* entry = due[i];
        const int8_t wanted = entry->wantedEnable.load(std::memory_order_relaxed);
        CString paramName(*entry->name);
        paramName.append("-enable");
        CAudioParam* param = m_paramCollector->getParam(paramName);
        {
            CAudioParamLock lock(param, nullptr);
            if (!param->info() && m_enableDef)
                param->setInfo(&m_enableDef->info(), &lock, CAudioParamChangeContext());
            param->setValue(0, this, &lock, wanted ? 1.0 : 0.0);
        }
        entry->writtenEnable = wanted;
    }
}

// ---- Records --------------------------------------------------------------------------------------

void CAudioVizCollector::postVizData(CVizEntry* entry, CAudioVizData* record) {
    if (!record) return;
    if (!entry) {
        delete record;
        return;
    }
    if (m_slotManager && exportRecord(entry, record)) return;
    if (entry->listenCount == entry->exportListenSum) {
        delete record;
        return;
    }
    record->sourceSlot = -1;
    CAudioVizData* removed = nullptr;
    {
        CSpinLockGuard guard(m_queueLock);
        if (!m_queues) {
            m_queues = poolNew<CQueueMap>();
            if (!m_queues) storageExhausted(sizeof(CQueueMap));
        }
        auto* node = m_queues->findOrInsert(entry);
        if (!node->value) {
            node->value = poolNew<CRecordQueue>();
            if (!node->value) storageExhausted(sizeof(CRecordQueue));
        }
        CRecordQueue& queue = *node->value;
        if (queue.count() >= kQueueBound) {
            removed = queue[0];
            queue.removeAt(0);
        }
        queue.add(record);
    }
    delete removed;
}

int32_t CAudioVizCollector::queuedCount(const CVizEntry* entry) {
    CSpinLockGuard guard(m_queueLock);
    if (!m_queues) return 0;
    auto* node = m_queues->find(const_cast<CVizEntry*>(entry));
    return node && node->value ? node->value->count() : 0;
}

void CAudioVizCollector::deleteQueueMap(CQueueMap* map) {
    if (!map) return;
    for (auto* node = map->first(); node; node = node->next()) {
        CRecordQueue* queue = node->value;
        if (!queue) continue;
        for (int32_t i = 0; i < queue->count(); ++i) delete (*queue)[i];
        poolDelete(queue);
    }
    poolDelete(map);
}

CError* CAudioVizCollector::writeVizData(COutputStream& stream, double wantedRate) {
    runPendingSwitches();
    double time = 0.0;
    if (m_env) {
        CSpinLockGuard guard(m_env->handOverLock());
        time = m_env->blockEndTime;
        // The meters and spectra divide by this rate.
        if (std::isfinite(wantedRate) && wantedRate > 0.0) m_env->requestedVizDataRate = wantedRate;
    }
    CQueueMap* taken = nullptr;
    {
        CSpinLockGuard guard(m_queueLock);
        taken = m_queues;
        m_queues = nullptr;
    }

    CError* error = writeFloat64(stream, time);
    if (taken) {
        CWriteSeqBuffer scratch;
        for (auto* node = taken->first(); !error && node; node = node->next()) {
            const CRecordQueue* queue = node->value;
            if (!queue || queue->count() == 0) continue;
            error = writeInt32(stream, queue->count());
            if (!error) error = stream.writeString(*node->key->name);
            for (int32_t i = 0; !error && i < queue->count(); ++i)
                error = (*queue)[i]->writeEnvelope(stream, scratch);
        }
    }
    bool namesChanged = false;
    if (!error && m_slotManager) error = writeImportedRecords(stream, namesChanged);
    if (!error) error = writeInt32(stream, 0);
    if (!error && namesChanged) {
        CSlotNamesChange change;
        change.sender = this;
        change.subscriptionId = 0;
        notifyListeners(&change);
    }
    deleteQueueMap(taken);
    return error ? chainError(error, KEL_LOC(kSource, __LINE__), getFullName()) : nullptr;
}

CError* CAudioVizCollector::writeExportSlotNames(COutputStream& stream) {
    // Without a slot manager no slot has a name.
    if (CError* error = writeInt32(stream, 0))
        return chainError(error, KEL_LOC(kSource, __LINE__), getFullName());
    return nullptr;
}

void CAudioVizCollector::clearQueues() {
    CQueueMap* taken = nullptr;
    {
        CSpinLockGuard guard(m_queueLock);
        taken = m_queues;
        m_queues = nullptr;
    }
    if (m_slotManager) clearExportQueues();
    deleteQueueMap(taken);
}

// ---- Export side ------------------------------------------------------------------------------------
// Without the slot manager these do nothing: the collector then serves its own editors only, and
// m_slotManager stays null, so none of the steps below is reached.

CError* CAudioVizCollector::initExportSide() {
    return nullptr;
}

void CAudioVizCollector::releaseExportSide() {}

void CAudioVizCollector::updateExportSide(bool /*force*/) {}

bool CAudioVizCollector::exportRecord(CVizEntry* /*entry*/, CAudioVizData* /*record*/) {
    return false;
}

CError* CAudioVizCollector::writeImportedRecords(COutputStream& /*stream*/, bool& namesChanged) {
    namesChanged = false;
    return nullptr;
}

void CAudioVizCollector::clearExportQueues() {}

} // namespace kel
