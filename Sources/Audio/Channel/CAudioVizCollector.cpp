#include "Audio/Channel/CAudioVizCollector.h"

#include "Audio/Channel/CAudioVizData.h"
#include "Audio/Channel/CAudioVizSlotManager.h"
#include "Audio/Channel/VizChannelMessages.h"
#include "Audio/Env/CAudioEnv.h"
#include "Audio/Env/CAudioRehearsalScope.h"
#include "Audio/Params/AudioStreamValues.h"
#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamDef.h"
#include "Core/Base/CError.h"
#include "Core/Base/CMemoryPool.h"
#include "Core/Streams/COutputStream.h"
#include "Core/Streams/CWriteSeqBuffer.h"
#include "Core/Threads/CUpdateListener.h"

#include <cmath>
#include <string>
#include <utility>

#define KEL_SOURCE "Audio/CAudioVizCollector"

namespace kel {

namespace {

// Hands a change of the export slots listened to over to the batch step. The map is made outside
// the lock, so the lock is never held across an allocation; the one not needed goes back.
template <class Map, class Change>
void queueSlotChange(CSpinLock& lock, Map*& pending, Change change) {
    Map* fresh = poolNew<Map>();
    if (!fresh) storageExhausted(sizeof(Map));
    {
        CSpinLockGuard guard(lock);
        if (!pending) {
            pending = fresh;
            fresh = nullptr;
        }
        change(*pending);
    }
    poolDelete(fresh);
}

} // namespace

CAudioVizCollector::CAudioVizCollector() {
    for (int32_t g = 0; g < kGroupCount; ++g) {
        m_wantedSlot[g].store(-1, std::memory_order_relaxed);
        m_slotIndex[g] = -1;
    }
}

CAudioVizCollector::~CAudioVizCollector() {
    releaseExportSide();
    poolDelete(m_pendingSlotListens);
    m_pendingSlotListens = nullptr;
    if (m_loop && m_switchTimer) m_loop->removeTimer(m_switchTimer);
    m_switchTimer = 0;
    for (CVizEntry* entry = m_queuedEntries; entry; entry = entry->nextQueued) {
        for (CRecordQueue** queue : {&entry->queue, &entry->spare}) {
            dropRecords(*queue);
            poolDelete(*queue);
            *queue = nullptr;
        }
    }
    m_queuedEntries = nullptr;
    poolDelete(m_pendingDeltas);
    m_pendingDeltas = nullptr;
    m_entries.clear();
}

CError* CAudioVizCollector::init() {
    KEL_TRY_IN(CObject::init(), getFullName());
    CAudioParamDef* enableDef = nullptr;
    KEL_TRY_IN(findObjectChecked(enableDef, CString("shared::audio.param-enable-viz")), getFullName());
    m_enableDef = enableDef;
    KEL_TRY_IN(findObjectByAttr(m_env, CString("env"), true), getFullName());
    KEL_TRY_IN(findObjectByAttr(m_paramCollector, CString("param-collector"), true), getFullName());
    m_exportSlotParamName = getAttrString("export-slot-param");
    if (!m_exportSlotParamName.isEmpty()) {
        KEL_TRY_IN(initExportSide(), getFullName());
    }
    // The render thread cannot write parameters; this timer writes the switches it decided.
    if (!m_switchTimer) {
        m_loop = &CMainRunLoop::forCurrentThread();
        m_switchTimer = m_loop->addTimer(kSwitchPeriod, kSwitchPeriod, [this] {
            runPendingSlotNames();
            runPendingSwitches();
        });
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
    if (!entry || !m_env) return;
    // Ready before the render thread can see the listen: it only posts into what is there.
    prepareQueues(entry);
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
        // The records go, the queue stays for the next listen. What a batch took before is in
        // the spare queue, which only the main thread touches.
        CSpinLockGuard guard(m_queueLock);
        dropRecords(entry->queue);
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
    // A rehearsal queues as an editor's listen would, a few records deep: what an editor that
    // fetches now and then has alive at once, so that the records, the queues and the map are
    // made before the memory pool's headroom is measured. The wrapper drops them afterwards.
    const bool rehearsing = CAudioRehearsalScope::isActive();
    if (entry->listenCount == entry->exportListenSum && !rehearsing) {
        delete record;
        return;
    }
    // The set-up's rehearsal runs on the main thread and may make the queues; the render thread
    // never does.
    if (rehearsing) prepareQueues(entry);
    record->sourceSlot = -1;
    CAudioVizData* removed = nullptr;
    {
        CSpinLockGuard guard(m_queueLock);
        CRecordQueue* queue = entry->queue;
        if (!queue) {
            removed = record;
        } else {
            if (queue->count() >= (rehearsing ? kRehearsalQueueDepth : kQueueBound)) {
                removed = (*queue)[0];
                queue->removeAt(0);
            }
            queue->add(record);
        }
    }
    delete removed;
}

void CAudioVizCollector::prepareQueues(CVizEntry* entry) {
    if (!entry || entry->spare) return; // spare is made last: both are there
    // Made outside the lock at their full bound: a queue that grew while an editor is slow to
    // fetch would reach past the pool's free blocks on the render thread.
    CRecordQueue* made[2] = {};
    for (CRecordQueue*& queue : made) {
        queue = poolNew<CRecordQueue>();
        if (!queue || !queue->setCapacity(kQueueBound))
            storageExhausted(sizeof(CRecordQueue) + kQueueBound * sizeof(CAudioVizData*));
    }
    CSpinLockGuard guard(m_queueLock);
    entry->queue = made[0];
    entry->spare = made[1];
    entry->nextQueued = m_queuedEntries;
    m_queuedEntries = entry;
}

void CAudioVizCollector::dropRecords(CRecordQueue* queue) {
    if (!queue) return;
    for (int32_t i = 0; i < queue->count(); ++i) delete (*queue)[i];
    queue->clear();
}

int32_t CAudioVizCollector::queuedCount(const CVizEntry* entry) {
    if (!entry) return 0;
    CSpinLockGuard guard(m_queueLock);
    return entry->queue ? entry->queue->count() : 0;
}

CError* CAudioVizCollector::writeVizData(COutputStream& stream, double wantedRate) {
    runPendingSlotNames();
    runPendingSwitches();
    double time = 0.0;
    if (m_env) {
        CSpinLockGuard guard(m_env->handOverLock());
        time = m_env->blockEndTime;
        // The meters and spectra divide by this rate.
        if (std::isfinite(wantedRate) && wantedRate > 0.0) m_env->requestedVizDataRate = wantedRate;
    }
    // Each entry's queue trades places with its empty spare under the lock; the records are
    // written from the spare outside it, so the render thread posts on meanwhile. Only this
    // thread prepends to the list, so it is walked outside the lock.
    CVizEntry* queued = nullptr;
    {
        CSpinLockGuard guard(m_queueLock);
        queued = m_queuedEntries;
        for (CVizEntry* entry = queued; entry; entry = entry->nextQueued)
            std::swap(entry->queue, entry->spare);
    }

    CError* error = writeFields(stream, CVizDataMessage{time});
    CWriteSeqBuffer scratch;
    for (CVizEntry* entry = queued; entry; entry = entry->nextQueued) {
        CRecordQueue* taken = entry->spare;
        if (!error && taken->count() > 0) {
            error = writeFields(stream, CVizDataGroup{taken->count(), *entry->name});
            for (int32_t i = 0; !error && i < taken->count(); ++i)
                error = (*taken)[i]->writeEnvelope(stream, scratch);
        }
        dropRecords(taken);
    }
    bool namesChanged = false;
    if (!error && m_slotManager) error = writeImportedRecords(stream, namesChanged);
    if (!error) error = writeFields(stream, CVizDataGroup{}); // the end
    if (!error && namesChanged) {
        CSlotNamesChange change;
        change.sender = this;
        change.subscriptionId = 0;
        notifyListeners(&change);
    }
    return error ? chainError(error, KEL_LOC(KEL_SOURCE, __LINE__), getFullName()) : nullptr;
}

CError* CAudioVizCollector::writeExportSlotNames(COutputStream& stream) {
    // Without a slot manager no slot has a name.
    KEL_TRY_IN(m_slotManager ? m_slotManager->writeSlotNames(stream)
                             : writeFields(stream, CExportSlotNamesMessage{}),
               getFullName());
    return nullptr;
}

void CAudioVizCollector::clearQueues() {
    {
        CSpinLockGuard guard(m_queueLock);
        for (CVizEntry* entry = m_queuedEntries; entry; entry = entry->nextQueued) dropRecords(entry->queue);
    }
    if (m_slotManager) clearExportQueues();
}

// ---- Export side ------------------------------------------------------------------------------------
// Without the slot manager none of this is reached but the release. The render thread's parts
// never wait: slot locks are try-locked there and a miss leaves the step to the next render call,
// and the export parameters are read on the main thread, which hands the wanted slots over.

// Listens to one export parameter. It is called while the writer holds that parameter's lock and
// the notifier's mutex, so it only marks the names for the main thread's next turn: reading the
// other export parameters from here would lock them in the opposite order of their own writers.
class CAudioVizCollector::CExportParamListener : public CUpdateListener {
public:
    explicit CExportParamListener(CAudioVizCollector* owner) : m_owner(owner) {}
    ~CExportParamListener() override { clearNotifier(); }
    void onUpdate(const CUpdateRecord* /*record*/) override {
        m_owner->m_slotNamesPending.store(true, std::memory_order_release);
    }

private:
    CAudioVizCollector* m_owner;
};

CError* CAudioVizCollector::initExportSide() {
    m_slotManager = CAudioVizSlotManager::registerCollector(&m_collectorId);
    m_bindingCounter = -1;
    m_writerCounter = -1;
    const CString names[kParamCount] = {
        m_exportSlotParamName,
        CString("plugin.modMain.io-params.group-names"),
        CString("plugin.modMain.instance-name"),
        CString("plugin.modMain.host-track-name"),
        getAttrString("export-opt-param1"),
        getAttrString("export-opt-param2"),
    };
    for (int32_t i = 0; i < kParamCount; ++i) {
        // An option without a parameter reads as 0.
        if (names[i].isEmpty()) continue;
        m_exportParams[i] = m_paramCollector->getParam(names[i]);
        m_exportListeners[i] = new CExportParamListener(this);
        m_exportListeners[i]->setNotifier(m_paramCollector, m_exportParams[i]);
    }
    updateExportSlotNames();
    return nullptr;
}

void CAudioVizCollector::releaseExportSide() {
    for (CExportParamListener*& listener : m_exportListeners) {
        delete listener; // detaches
        listener = nullptr;
    }
    if (!m_slotManager) return;
    // The listens this instance still holds in other instances' slots are withdrawn: counted
    // there, they would keep an exporter's producer running for an importer that is gone. The
    // endpoint's own unlistens are in these counts already, so nothing is withdrawn twice.
    {
        std::lock_guard<std::recursive_mutex> importGuard(m_importMutex);
        CSlotDeltaMap* pending = nullptr;
        {
            CSpinLockGuard guard(m_slotListenLock);
            pending = m_pendingSlotListens;
            m_pendingSlotListens = nullptr;
        }
        CSlotDeltaMap net;
        for (const CSlotDeltaMap* map : {static_cast<const CSlotDeltaMap*>(&m_mergedSlotListens),
                                         static_cast<const CSlotDeltaMap*>(pending)}) {
            if (!map) continue;
            for (auto* node = map->first(); node; node = node->next())
                for (const CSlotDelta& d : node->value) addSlotDelta(net, node->key, d.slot, d.delta);
        }
        for (auto* node = net.first(); node; node = node->next())
            for (const CSlotDelta& d : node->value)
                for (int32_t k = 0; k < d.delta; ++k) m_slotManager->unlistenSlot(d.slot, node->key);
        m_mergedSlotListens.clear();
        poolDelete(pending);
    }
    for (int32_t g = 0; g < kGroupCount; ++g) {
        if (!m_boundSlot[g]) continue;
        m_slotManager->releaseSlot(m_slotIndex[g], m_collectorId, true);
        m_boundSlot[g] = nullptr;
    }
    m_boundCount = 0;
    // Every name of this instance goes, also those of slots it waited for and never bound: a
    // name left behind would list an instance that no longer exists.
    m_slotManager->setSlotNames(CMap<int32_t, CString>(), m_collectorId);
    m_slotManager = nullptr;
}

int32_t CAudioVizCollector::readGroupValue(CAudioParam* param, int32_t g) {
    if (!param) return 0;
    CAudioParamLock lock(param, nullptr);
    if (!param->info()) return 0;
    const CAudioParamStorage& values = param->values();
    double v = 0.0;
    if (g < values.groupCount() && values.elementCount(g) > 0)
        v = values.value(g, 0);
    else if (param->defaults().groupCount() > 0 && param->defaults().elementCount(0) > 0)
        v = param->defaults().value(0, 0);
    if (!std::isfinite(v)) return 0;
    return int32_t(std::round(v));
}

CString CAudioVizCollector::readText(CAudioParam* param, int32_t group, int32_t element) {
    if (!param) return CString();
    CAudioParamLock lock(param, nullptr);
    return param->getText(group, element);
}

CString CAudioVizCollector::makeSlotName(int32_t slotIndex, const CString& instanceName,
                                         const CString& groupName, int32_t option1, int32_t option2) {
    CString name(std::to_string(slotIndex + 1).c_str());
    name.append(": ");
    name.append(instanceName);
    name.append(" (");
    name.append(groupName);
    name.append(")`opt1=");
    name.append(std::to_string(option1).c_str());
    name.append("`opt2=");
    name.append(std::to_string(option2).c_str());
    return name;
}

void CAudioVizCollector::runPendingSlotNames() {
    if (m_slotNamesPending.exchange(false, std::memory_order_acquire)) updateExportSlotNames();
}

void CAudioVizCollector::updateExportSlotNames() {
    if (!m_slotManager) return;
    int32_t slots[kGroupCount];
    bool moved = false;
    for (int32_t g = 0; g < kGroupCount; ++g) {
        int32_t index = readGroupValue(m_exportParams[kParamSlot], g) - 1;
        if (index < -1 || index >= CAudioVizSlotManager::kSlotCount) index = -1;
        slots[g] = index;
        if (m_wantedSlot[g].exchange(index, std::memory_order_acq_rel) != index) moved = true;
    }
    // The render thread rebinds at its next call.
    if (moved && m_env) {
        CSpinLockGuard guard(m_env->handOverLock());
        m_exportAssignmentChanged = true;
    }
    CString instanceName = readText(m_exportParams[kParamInstanceName], 0, 0);
    if (instanceName.isEmpty()) {
        const CString track = readText(m_exportParams[kParamTrackName], 0, 0);
        // The grave accent separates the options in a published name.
        for (int32_t i = 0; i < track.length(); ++i) {
            const char32_t c = track.charAt(i);
            instanceName.appendChar(c == U'`' ? U'\'' : c);
        }
    }
    CMap<int32_t, CString> names;
    for (int32_t g = 0; g < kGroupCount; ++g) {
        if (slots[g] == -1) continue;
        names.findOrInsert(slots[g])->value = makeSlotName(
            slots[g], instanceName, readText(m_exportParams[kParamGroupNames], 0, g),
            readGroupValue(m_exportParams[kParamOpt1], g), readGroupValue(m_exportParams[kParamOpt2], g));
    }
    m_slotManager->setSlotNames(names, m_collectorId);
}

int32_t CAudioVizCollector::boundSlotIndex(int32_t g) const {
    return g >= 0 && g < kGroupCount && m_boundSlot[g] ? m_slotIndex[g] : -1;
}

void CAudioVizCollector::updateExportSide(bool force) {
    bool rebind = force || m_rebindPending;
    if (!rebind && m_retry) {
        const int32_t counter = m_slotManager->changeCounter();
        if (counter != m_bindingCounter) {
            m_bindingCounter = counter;
            rebind = true;
        }
    }
    if (rebind) updateExportSlots();
    if (m_boundCount > 0)
        for (int32_t g = 0; g < kGroupCount; ++g)
            if (m_boundSlot[g]) mergeSlotListens(g);
}

void CAudioVizCollector::updateExportSlots() {
    m_retry = false;
    m_rebindPending = false;
    for (int32_t g = 0; g < kGroupCount; ++g) {
        const int32_t wanted = m_wantedSlot[g].load(std::memory_order_acquire);
        const int32_t old = m_slotIndex[g];
        if (wanted == old && (m_boundSlot[g] || old == -1)) continue;
        if (CAudioVizSlot* bound = m_boundSlot[g]) {
            // A busy slot keeps its binding until the next render call.
            if (!m_slotManager->releaseSlot(old, m_collectorId, false)) {
                m_rebindPending = true;
                continue;
            }
            --m_boundCount;
            m_boundSlot[g] = nullptr;
            for (auto* node = bound->m_mergedListens.first(); node; node = node->next())
                applyListenDelta(acquireVizEntry(node->key), -node->value, g);
        }
        m_slotIndex[g] = wanted;
        if (wanted == -1) continue;
        bool busy = false;
        CAudioVizSlot* slot = m_slotManager->acquireSlot(wanted, m_collectorId, false, &busy);
        if (!slot) {
            if (busy)
                m_rebindPending = true;
            else
                m_retry = true;
            continue;
        }
        m_boundSlot[g] = slot;
        ++m_boundCount;
        for (auto* node = slot->m_mergedListens.first(); node; node = node->next())
            applyListenDelta(acquireVizEntry(node->key), node->value, g);
    }
}

void CAudioVizCollector::mergeSlotListens(int32_t g) {
    CAudioVizSlot* slot = m_boundSlot[g];
    slot->prune(m_env ? m_env->runningTime : 0.0);
    CAudioVizSlot::CListenMap* taken = slot->takePendingListens();
    if (!taken) return;
    for (auto* node = taken->first(); node; node = node->next()) {
        bool inserted = false;
        auto* merged = slot->m_mergedListens.findOrInsert(node->key, &inserted);
        merged->value = inserted ? node->value : merged->value + node->value;
        if (merged->value == 0) slot->m_mergedListens.removeNode(merged);
        CVizEntry* entry = acquireVizEntry(node->key);
        applyListenDelta(entry, node->value, g);
        // Nobody imports the name any more: what waits in the slot goes (a busy slot leaves it
        // to pruning).
        if (entry->exportListenSum == 0) slot->eraseQueue(node->key);
    }
    poolDelete(taken);
}

bool CAudioVizCollector::exportRecord(CVizEntry* entry, CAudioVizData* record) {
    const int32_t g = record->group;
    if (g < 0 || g >= kGroupCount) return false;
    CAudioVizSlot* slot = m_boundSlot[g];
    if (!slot || entry->groupListenCounts[g] <= 0) return false;
    const bool local = entry->listenCount != entry->exportListenSum;
    CAudioVizData* sent = local ? record->clone() : record;
    if (!sent) return false;
    const int32_t sourceSlot = sent->sourceSlot;
    const double displayTime = sent->displayTime;
    sent->sourceSlot = m_slotIndex[g];
    sent->displayTime = 0.0;
    if (!slot->post(*entry->name, sent, entry->groupListenCounts[g], m_env ? m_env->runningTime : 0.0)) {
        // A busy slot misses this record; it is treated as one that could not be copied.
        if (local) {
            delete sent;
        } else {
            sent->sourceSlot = sourceSlot;
            sent->displayTime = displayTime;
        }
        return false;
    }
    return !local;
}

CError* CAudioVizCollector::writeImportedRecords(COutputStream& stream, bool& namesChanged) {
    std::lock_guard<std::recursive_mutex> importGuard(m_importMutex);
    const int32_t counter = m_slotManager->changeCounter();
    namesChanged = counter != m_writerCounter;
    m_writerCounter = counter;

    CSlotDeltaMap* pending = nullptr;
    {
        CSpinLockGuard guard(m_slotListenLock);
        pending = m_pendingSlotListens;
        m_pendingSlotListens = nullptr;
    }
    if (pending) {
        for (auto* node = pending->first(); node; node = node->next()) {
            bool inserted = false;
            auto* merged = m_mergedSlotListens.findOrInsert(node->key, &inserted);
            CArray<CSlotDelta>& pairs = merged->value;
            for (const CSlotDelta& d : node->value) {
                if (d.delta == 0) continue;
                int32_t at = -1;
                for (int32_t k = 0; k < pairs.count() && at < 0; ++k)
                    if (pairs[k].slot == d.slot) at = k;
                if (at >= 0) {
                    pairs[at].delta += d.delta;
                    if (pairs[at].delta <= 0) pairs.removeAt(at);
                } else if (d.delta > 0) {
                    pairs.add(CSlotDelta{d.slot, d.delta});
                }
            }
            if (pairs.isEmpty()) m_mergedSlotListens.removeNode(merged);
        }
        poolDelete(pending);
    }

    struct CTaken {
        CAudioVizSlot* slot;
        CAudioVizData* record;
    };
    CArray<CTaken> taken;
    CWriteSeqBuffer scratch;
    for (auto* node = m_mergedSlotListens.first(); node; node = node->next()) {
        taken.clear();
        for (const CSlotDelta& pair : node->value) {
            CAudioVizSlot* slot = m_slotManager->slot(pair.slot);
            if (!slot) continue;
            CAudioVizSlot::CQueueItem* unlinked = nullptr;
            {
                CSpinLockGuard guard(slot->m_queueLock);
                auto* queueNode = slot->m_queues ? slot->m_queues->find(node->key) : nullptr;
                CAudioVizSlot::CQueueItem* item = queueNode ? queueNode->value.tail : nullptr;
                while (item) {
                    CAudioVizSlot::CQueueItem* older = item->previous;
                    if (item->takers.indexOf(m_collectorId) >= 0) break;
                    taken.add(CTaken{slot, item->record});
                    ++item->record->refCount;
                    if (item->takers.count() + 1 >= item->importers) {
                        // Every expected importer has it: the item goes, its reference with it
                        // (never the last one: this batch holds its own).
                        auto& queue = queueNode->value;
                        if (item->previous)
                            item->previous->next = item->next;
                        else
                            queue.head = item->next;
                        if (item->next)
                            item->next->previous = item->previous;
                        else
                            queue.tail = item->previous;
                        --item->record->refCount;
                        item->next = unlinked;
                        unlinked = item;
                    } else {
                        item->takers.add(m_collectorId);
                    }
                    item = older;
                }
            }
            while (unlinked) {
                CAudioVizSlot::CQueueItem* next = unlinked->next;
                poolDelete(unlinked);
                unlinked = next;
            }
        }
        // A write error ends this name's records; the rest of the batch goes on.
        CError* error = nullptr;
        for (int32_t i = 0; !error && i < taken.count(); ++i) {
            error = writeFields(stream, CVizDataGroup{1, node->key});
            if (!error) error = taken[i].record->writeEnvelope(stream, scratch);
        }
        CError::destroy(error);
        for (const CTaken& t : taken) {
            CAudioVizData* chain = nullptr;
            {
                CSpinLockGuard guard(t.slot->m_queueLock);
                CAudioVizSlot::dropReference(t.record, &chain);
            }
            CAudioVizSlot::deleteChain(chain);
        }
    }
    return nullptr;
}

void CAudioVizCollector::clearExportQueues() {
    for (int32_t g = 0; g < kGroupCount; ++g)
        // A slot an importer is reading is left alone: pruning drops its items within 0.75 s.
        if (m_boundSlot[g]) m_boundSlot[g]->clearQueues(false);
}

void CAudioVizCollector::listenExportSlot(int32_t slotIndex, const CString& vizName) {
    if (!m_slotManager || !m_slotManager->slot(slotIndex)) return;
    m_slotManager->listenSlot(slotIndex, vizName);
    queueSlotChange(m_slotListenLock, m_pendingSlotListens,
                    [&](CSlotDeltaMap& map) { addSlotDelta(map, vizName, slotIndex, 1); });
}

void CAudioVizCollector::unlistenExportSlot(int32_t slotIndex, const CString& vizName) {
    if (!m_slotManager || !m_slotManager->slot(slotIndex)) return;
    m_slotManager->unlistenSlot(slotIndex, vizName);
    queueSlotChange(m_slotListenLock, m_pendingSlotListens,
                    [&](CSlotDeltaMap& map) { addSlotDelta(map, vizName, slotIndex, -1); });
}

void CAudioVizCollector::addSlotDelta(CSlotDeltaMap& map, const CString& vizName, int32_t slotIndex,
                                      int32_t delta) {
    CArray<CSlotDelta>& pairs = map.findOrInsert(vizName)->value;
    for (CSlotDelta& pair : pairs) {
        if (pair.slot != slotIndex) continue;
        pair.delta += delta;
        return;
    }
    pairs.add(CSlotDelta{slotIndex, delta});
}

} // namespace kel
