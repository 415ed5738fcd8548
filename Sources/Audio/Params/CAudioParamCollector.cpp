#include "Audio/Params/CAudioParamCollector.h"

#include "Audio/Env/CAudioEnv.h"
#include "Audio/Params/CAudioParamRegistry.h"
#include "Audio/Params/CAudioParamUndoData.h"
#include "Core/Base/CMemoryPool.h"
#include "Core/Base/Fnv1a.h"
#include "Core/Base/StorageFailure.h"

#include <mutex>

#define KEL_SOURCE "Audio/CAudioParamCollector"

namespace kel {

CAudioParamCollector::CAudioParamCollector() = default;

CAudioParamCollector::~CAudioParamCollector() {
    for (int32_t i = m_sharedParams.count() - 1; i >= 0; --i) delete m_sharedParams[i];
    m_sharedParams.clear();
    {
        CSpinLockGuard guard(m_accessLock);
        poolDelete(m_pendingCalls);
        m_pendingCalls = nullptr;
    }
    for (CAudioParamUpdateFlag* chunk : m_subscriptionChunks) CMemoryPool::free(chunk);
    m_subscriptionChunks.clear();
    m_freeSubscriptions = nullptr;
    {
        CSpinLockGuard guard(m_paramMapLock);
        m_params.clear();
    }
    poolDelete(m_pendingUpdates);
    m_pendingUpdates = nullptr;
    poolDelete(m_spareList.exchange(nullptr));
}

CError* CAudioParamCollector::init() {
    KEL_TRY_IN(CObject::init(), getFullName());
    KEL_TRY_IN(findObjectByAttr(m_env, CString("env"), true), getFullName());
    m_isBound = false;
    m_batchDepth = 0;
    m_accessDepth = 0;
    return nullptr;
}

// --- Parameters --------------------------------------------------------------------------------

CAudioParam* CAudioParamCollector::getParam(const CString& fullName) {
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    bool inserted = false;
    CMap<CString, CAudioParam*, true>::CNode* node = nullptr;
    {
        // A render-thread lookup sees the node complete, value included, or not at all.
        CSpinLockGuard mapGuard(m_paramMapLock);
        node = m_params.findOrInsert(fullName, &inserted);
        if (inserted) {
            CAudioParam* param = poolNew<CAudioParam>();
            if (!param) storageExhausted(sizeof(CAudioParam));
            param->m_collector = this;
            param->m_name = &node->key; // map nodes never move
            node->value = param;
            m_paramCreations.fetch_add(1, std::memory_order_release);
        }
    }
    if (inserted && m_isBound) offerToRegistries(node->key, node->value);
    return node->value;
}

CAudioParam* CAudioParamCollector::getParamRemapped(const CString& fullName) {
    return getParam(resolveRemappedName(fullName));
}

CAudioParam* CAudioParamCollector::tryFindParam(const CString& fullName, bool* busy) {
    if (busy) *busy = false;
    // The map's own spin lock, tried once: the render thread touches no mutex, and the main
    // thread holds this lock only while it inserts a node.
    if (!m_paramMapLock.tryLock()) {
        if (busy) *busy = true;
        return nullptr;
    }
    const auto* node = m_params.find(fullName);
    CAudioParam* param = node ? node->value : nullptr;
    m_paramMapLock.unlock();
    return param;
}

CAudioParam* CAudioParamCollector::tryFindParamRemapped(const CString& fullName, bool* busy) {
    return tryFindParam(resolveRemappedName(fullName), busy);
}

CString CAudioParamCollector::resolveRemappedName(const CString& fullName) {
    CSpinLockGuard guard(m_remapLock);
    const CString* name = &fullName;
    // Each entry is passed at most once: a chain that loops (a → b → a) stops instead of
    // spinning forever with the lock held.
    for (int32_t steps = m_remapTable.count(); steps > 0; --steps) {
        const auto* entry = m_remapTable.find(*name);
        if (!entry || entry->value.useCount <= 0 || entry->value.target.equals(*name)) break;
        name = &entry->value.target;
    }
    return CString(*name);
}

bool CAudioParamCollector::isParamRemapped(const CString& fullName) {
    CSpinLockGuard guard(m_remapLock);
    const auto* entry = m_remapTable.find(fullName);
    return entry && entry->value.useCount > 0 && !entry->value.target.equals(fullName);
}

void CAudioParamCollector::addRemap(const CString& from, const CString& to) {
    // The entry is complete before the lock is let go, so a reader sees all of it or none.
    CSpinLockGuard guard(m_remapLock);
    CRemapEntry& entry = m_remapTable.findOrInsert(from)->value;
    if (entry.useCount > 0 && entry.target.equals(to)) {
        entry.useCount++;
        return;
    }
    entry.target = to;
    entry.useCount = entry.useCount > 0 ? entry.useCount + 1 : 1;
}

void CAudioParamCollector::removeRemap(const CString& from) {
    CSpinLockGuard guard(m_remapLock);
    auto* node = m_remapTable.find(from);
    if (node && node->value.useCount > 0) node->value.useCount--;
}

int32_t CAudioParamCollector::paramCount() {
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    return m_params.count();
}

uint64_t CAudioParamCollector::audioValueFingerprint() {
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    uint64_t hash = kFnv1aSeed;
    fnv1aMixValue(hash, m_params.count());
    for (auto& node : m_params) {
        fnv1aMixText(hash, node.key);
        const CAudioParamStorage& values = node.value->audioValues();
        fnv1aMixValue(hash, values.dataType());
        fnv1aMixValue(hash, values.elementSize());
        fnv1aMixValue(hash, values.groupCount());
        for (int32_t g = 0; g < values.groupCount(); ++g) {
            const int32_t count = values.elementCount(g);
            fnv1aMixValue(hash, count);
            // String and raw cells hold item ids, which say nothing about the graph.
            if (values.dataType() != CAudioParamStorage::kDataReal) continue;
            if (const double* data = values.groupValues(g))
                fnv1aMix(hash, data, size_t(count) * size_t(values.elementSize()) * sizeof(double));
        }
    }
    return hash;
}

// --- Registries --------------------------------------------------------------------------------

void CAudioParamCollector::offerToRegistries(const CString& name, CAudioParam* param) {
    // The most specific enumerated registry takes the parameter alone; otherwise every plain
    // registry whose prefix it carries takes it.
    for (CAudioParamRegistry* registry : m_registries)
        if (registry->isEnumerated() && registry->registerParam(name, param)) return;
    for (CAudioParamRegistry* registry : m_registries)
        if (!registry->isEnumerated()) registry->registerParam(name, param);
}

void CAudioParamCollector::rebuildRegistries() {
    m_registries.clear();
    for (auto* node = m_registriesByPrefix.last(); node; node = node->previous())
        for (CAudioParamRegistry* registry : node->value) m_registries.add(registry);
}

void CAudioParamCollector::addRegistry(CAudioParamRegistry* registry) {
    if (!registry) return;
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    m_registriesByPrefix.findOrInsert(registry->prefix().length())->value.add(registry);
    rebuildRegistries();
}

void CAudioParamCollector::removeRegistry(CAudioParamRegistry* registry) {
    if (!registry) return;
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    if (auto* node = m_registriesByPrefix.find(registry->prefix().length())) {
        const int32_t i = node->value.indexOf(registry);
        if (i >= 0) node->value.removeAt(i);
    }
    rebuildRegistries();
}

CAudioParamRegistry* CAudioParamCollector::findRegistry(const CString& name) {
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    for (CAudioParamRegistry* registry : m_registries)
        if (registry->getFullName().length() == name.length() && registry->getFullName().equals(name))
            return registry;
    return nullptr;
}

void CAudioParamCollector::bindAllParams() {
    // The start-up presets write parameters, which takes their locks: they run after the
    // collector's mutex is let go, so no thread ever waits for a parameter while holding the
    // collector (a writer holding a parameter may ask the collector for another one).
    CArray<CAudioParamRegistry*> registries;
    {
        std::lock_guard<std::recursive_mutex> guard(m_mutex);
        if (m_isBound) return;
        m_isBound = true;
        for (auto& node : m_params) offerToRegistries(node.key, node.value);
        for (CAudioParamRegistry* registry : m_registries) registries.add(registry);
    }
    // The start-up preset resets every storable and persistent parameter to program 0 or to its
    // default. For a shared parameter that is not the user's choice: the stored item must neither
    // be overwritten by it nor lose to it, so its writes are held and the item read afterwards.
    holdSharedParams();
    for (CAudioParamRegistry* registry : registries) registry->applyStartupPreset();
    resumeSharedParams();
}

void CAudioParamCollector::holdSharedParams() {
    CArray<CSharedParam*> shared;
    {
        std::lock_guard<std::recursive_mutex> guard(m_mutex);
        for (CSharedParam* param : m_sharedParams) shared.add(param);
    }
    for (CSharedParam* param : shared) param->holdWrites();
}

void CAudioParamCollector::resumeSharedParams(CAudioParamUndoData* step) {
    // Read outside the collector's mutex: a read writes the parameter, which takes its lock.
    CArray<CSharedParam*> shared;
    {
        std::lock_guard<std::recursive_mutex> guard(m_mutex);
        for (CSharedParam* param : m_sharedParams) shared.add(param);
    }
    for (CSharedParam* param : shared) {
        param->resumeFromItem();
        if (step && param->param()) step->entries().remove(param->param()->name());
    }
}

// --- Accesses and deferred calls ---------------------------------------------------------------

void CAudioParamCollector::beginAccess() {
    CSpinLockGuard guard(m_accessLock);
    ++m_accessDepth;
}

void CAudioParamCollector::beginBatch() {
    CSpinLockGuard guard(m_accessLock);
    ++m_batchDepth;
}

void CAudioParamCollector::endAccess(bool isBatchEnd) {
    for (;;) {
        m_accessLock.lock();
        const int32_t access = m_accessDepth - 1 + (isBatchEnd ? 1 : 0);
        const int32_t batch = m_batchDepth - (isBatchEnd ? 1 : 0);
        if (access > 0 || batch > 0 || !m_pendingCalls || m_pendingCalls->isEmpty()) {
            m_accessDepth = access;
            m_batchDepth = batch;
            m_accessLock.unlock();
            return;
        }
        // The closing access still counts while the calls run, so calls that lock parameters
        // and queue more calls leave them for the next pass instead of running them nested.
        CArray<CPendingCall>* calls = m_pendingCalls;
        m_pendingCalls = nullptr;
        m_accessLock.unlock();
        for (const CPendingCall& call : *calls) call.target->runDeferredCall(call.hostIndex, call.value);
        poolDelete(calls);
    }
}

void CAudioParamCollector::queueListenerCall(CAudioParamDeferredCall* target, int32_t hostIndex,
                                             double value) {
    if (!target) return;
    // Growing the array takes a block from the lock-free memory pool: no wait under the lock.
    CSpinLockGuard guard(m_accessLock);
    if (!m_pendingCalls) {
        m_pendingCalls = poolNew<CArray<CPendingCall>>();
        if (!m_pendingCalls) storageExhausted(sizeof(CArray<CPendingCall>));
    }
    m_pendingCalls->add(CPendingCall{target, hostIndex, value});
}

int32_t CAudioParamCollector::accessDepth() {
    CSpinLockGuard guard(m_accessLock);
    return m_accessDepth;
}

int32_t CAudioParamCollector::batchDepth() {
    CSpinLockGuard guard(m_accessLock);
    return m_batchDepth;
}

// --- Hand-over -----------------------------------------------------------------------------------

void CAudioParamCollector::applyToAudioSide(CAudioParam& param, const CAudioParamUpdate& update) {
    param.audioValues().applyUpdate(update);
    const bool formatWrite = update.group == CAudioParamUpdate::kFormatGroup;
    const uint32_t bits = formatWrite ? 0xFFFFFFFFu : (1u << (uint32_t(update.group) % 32u));
    for (CAudioParamUpdateFlag* sub = param.firstSubscription(); sub; sub = sub->next) {
        bool match = formatWrite;
        if (!match) {
            const bool groupMatch =
                sub->group == update.group || sub->group == -1 || (update.isSingleGroup && update.group == 0);
            const bool elementMatch =
                sub->element == -1 || (update.isSingleElement && update.firstElement == 0) ||
                (sub->element >= update.firstElement &&
                 (update.replace || sub->element < update.firstElement + update.elementCount));
            match = groupMatch && elementMatch;
        }
        if (!match) continue;
        if (sub->changedFlag) *sub->changedFlag = 1;
        if (sub->groupMask) *sub->groupMask |= bits;
    }
}

void CAudioParamCollector::postUpdate(CAudioParam* param, const CAudioParamUpdate& update, bool immediate) {
    if (immediate) {
        applyToAudioSide(*param, update);
        return;
    }
    // While processing is inactive a write usually merges into the pending one of its parameter
    // and group (a drag): tried first, so that such a write needs no copy of its own.
    {
        CSpinLockGuard guard(m_env->handOverLock());
        if (m_pendingUpdates && !m_env->isActiveLocked() && m_pendingUpdates->tryMerge(param, update)) return;
    }
    // Everything that allocates happens before the lock: the copy, and a list header in case
    // none is pending (the one kept from an earlier write when there is one).
    CAudioParamUpdateNode* node = CAudioParamUpdateNode::make(param, update);
    CAudioParamUpdateList* fresh = m_spareList.exchange(nullptr, std::memory_order_acquire);
    if (!fresh) fresh = poolNew<CAudioParamUpdateList>();
    if (!fresh) storageExhausted(sizeof(CAudioParamUpdateList));
    bool merged = false;
    {
        CSpinLockGuard guard(m_env->handOverLock());
        if (!m_pendingUpdates) {
            m_pendingUpdates = fresh;
            fresh = nullptr;
        }
        // While processing runs, every write keeps its own node so the render thread applies
        // them in order; while it is inactive nothing takes the list, so writes are merged (the
        // state may have changed since the first look).
        if (!m_env->isActiveLocked()) merged = m_pendingUpdates->tryMerge(param, node->update);
        if (!merged) m_pendingUpdates->append(node);
    }
    if (merged) poolDelete(node);
    if (fresh) {
        // Unused, and empty: kept for the next write unless another one is kept already.
        CAudioParamUpdateList* none = nullptr;
        if (!m_spareList.compare_exchange_strong(none, fresh, std::memory_order_release)) poolDelete(fresh);
    }
}

void CAudioParamCollector::postUpdateList(CAudioParamUpdateList*& list) {
    if (!list) return;
    CSpinLockGuard guard(m_env->handOverLock());
    // Nothing plays while processing is off: the values may simply be taken, without a fade.
    if (!m_env->isActiveLocked()) list->setProgramChange(false);
    if (!m_pendingUpdates) {
        m_pendingUpdates = list;
        list = nullptr;
        return;
    }
    m_pendingUpdates->takeAll(*list, !m_env->isActiveLocked());
}

CAudioParamUpdateList* CAudioParamCollector::detachPendingLocked() {
    KEL_ASSERT(m_env->handOverLock().isLocked());
    CAudioParamUpdateList* list = m_pendingUpdates;
    m_pendingUpdates = nullptr;
    return list;
}

void CAudioParamCollector::applyPendingUpdates(CAudioParamUpdateList* list) {
    if (!list) return;
    for (CAudioParamUpdateNode* node = list->head(); node; node = node->next)
        applyToAudioSide(*node->param, node->update);
}

void CAudioParamCollector::handOverPendingUpdates() {
    CAudioParamUpdateList* list;
    {
        CSpinLockGuard guard(m_env->handOverLock());
        list = detachPendingLocked();
    }
    if (!list) return;
    applyPendingUpdates(list);
    poolDelete(list); // frees the nodes
}

int32_t CAudioParamCollector::pendingCount() {
    CSpinLockGuard guard(m_env->handOverLock());
    return m_pendingUpdates ? m_pendingUpdates->count() : 0;
}

// --- Subscription pool -----------------------------------------------------------------------

CAudioParamUpdateFlag* CAudioParamCollector::takeSubscriptionLocked() {
    if (!m_freeSubscriptions) {
        const size_t bytes = sizeof(CAudioParamUpdateFlag) * size_t(kSubscriptionChunk);
        auto* chunk = static_cast<CAudioParamUpdateFlag*>(CMemoryPool::alloc(bytes));
        if (!chunk) storageExhausted(bytes);
        for (int32_t i = 0; i < kSubscriptionChunk; ++i) {
            new (&chunk[i]) CAudioParamUpdateFlag();
            chunk[i].next = i + 1 < kSubscriptionChunk ? &chunk[i + 1] : nullptr;
        }
        m_subscriptionChunks.add(chunk);
        m_freeSubscriptions = chunk;
    }
    CAudioParamUpdateFlag* node = m_freeSubscriptions;
    m_freeSubscriptions = node->next;
    return node;
}

void CAudioParamCollector::giveSubscriptionLocked(CAudioParamUpdateFlag* node) {
    node->param = nullptr;
    node->previous = nullptr;
    node->next = m_freeSubscriptions;
    m_freeSubscriptions = node;
}

} // namespace kel
