#include "Core/Objects/CUIEventBridge.h"

#include "Core/Base/CError.h"
#include "Core/Base/CMap.h"
#include "Core/Objects/CObjectEventBridgeHandler.h"
#include "Core/Threads/CWorkerThreadPool.h"
#include "Platform/CMainRunLoop.h"
#include "Platform/CSpinLock.h"

#include <new>
#include <utility>

#define KEL_SOURCE "UI/CUIEventBridge"

namespace kel {

namespace {

struct CBridgeEntry {
    CObjectEventBridgeHandler* owner = nullptr;
    CMap<int64_t, CAttrMap*> pending; // sequence id -> owned copy
};

struct CBridgeTable {
    CSpinLock lock;
    CMap<const CUIEventBridge*, CBridgeEntry> bridges;
    // 64 bits: ids are never reused, and a long session of an editor at 40 frames per second
    // with several posts per frame would pass 2^31 posts with a 32-bit counter.
    int64_t nextId = 1;
};

CBridgeTable& bridgeTable() {
    // Never destroyed: posts from other threads may arrive while static objects go away.
    // In static storage, so that unloading the library leaves no heap block behind.
    alignas(CBridgeTable) static unsigned char storage[sizeof(CBridgeTable)];
    static CBridgeTable* const table = new (storage) CBridgeTable();
    return *table;
}

} // namespace

CUIEventBridge::CUIEventBridge(CObjectEventBridgeHandler* owner)
    : m_owner(owner), m_loop(&CMainRunLoop::forCurrentThread()) {
    CBridgeTable& table = bridgeTable();
    CSpinLockGuard guard(table.lock);
    table.bridges.findOrInsert(this)->value.owner = owner;
}

CUIEventBridge::~CUIEventBridge() {
    unregister();
    CWorkerThreadPool::releaseIdleThreads();
}

CError* CUIEventBridge::postEvent(CAttrMap& arguments) {
    // The copy is made before the lock is taken: the lock only covers map operations.
    CAttrMap* copy = poolNew<CAttrMap>(arguments);
    if (!copy) storageExhausted(sizeof(CAttrMap));
    int64_t id = 0;
    CBridgeTable& table = bridgeTable();
    {
        CSpinLockGuard guard(table.lock);
        auto* entry = table.bridges.find(this);
        if (entry) {
            id = table.nextId++;
            auto* slot = entry->value.pending.findOrInsert(id);
            CAttrMap* earlier = slot->value;
            slot->value = copy;
            copy = earlier; // normally null: ids are not reused
        }
    }
    poolDelete(copy);
    if (id == 0) return nullptr; // unregistered: dropped
    const CUIEventBridge* key = this;
    m_loop->post([key, id] {
        if (CError* error = runPosted(key, id)) reportApplicationError(error);
    });
    return nullptr;
}

CError* CUIEventBridge::runPosted(const CUIEventBridge* key, int64_t id) {
    CObjectEventBridgeHandler* owner = nullptr;
    CAttrMap* copy = nullptr;
    {
        CBridgeTable& table = bridgeTable();
        CSpinLockGuard guard(table.lock);
        auto* entry = table.bridges.find(key);
        if (!entry) return nullptr;
        auto* slot = entry->value.pending.find(id);
        if (!slot) return nullptr;
        copy = slot->value;
        owner = entry->value.owner;
        entry->value.pending.removeNode(slot);
    }
    // The owner is released only on this thread, so it is alive while its bridge is registered.
    CError* error = owner->handleBridgedEvent(*copy);
    poolDelete(copy);
    if (error) return chainError(error, KEL_LOC(KEL_SOURCE, 210));
    return nullptr;
}

void CUIEventBridge::unregister() {
    CMap<int64_t, CAttrMap*> dropped;
    {
        CBridgeTable& table = bridgeTable();
        CSpinLockGuard guard(table.lock);
        auto* entry = table.bridges.find(this);
        if (!entry) return;
        dropped = std::move(entry->value.pending);
        table.bridges.removeNode(entry);
    }
    for (auto* node = dropped.last(); node; node = node->previous()) poolDelete(node->value);
}

void CUIEventBridge::freeAllPending() {
    CMap<int64_t, CAttrMap*> dropped;
    {
        CBridgeTable& table = bridgeTable();
        CSpinLockGuard guard(table.lock);
        for (auto* entry = table.bridges.first(); entry; entry = entry->next()) {
            for (auto* node = entry->value.pending.first(); node; node = node->next())
                dropped.findOrInsert(node->key)->value = node->value;
            entry->value.pending.clear();
        }
    }
    for (auto* node = dropped.last(); node; node = node->previous()) poolDelete(node->value);
}

void CUIEventBridge::setNextSequenceId(int64_t id) {
    CBridgeTable& table = bridgeTable();
    CSpinLockGuard guard(table.lock);
    table.nextId = id;
}

int64_t CUIEventBridge::nextSequenceId() {
    CBridgeTable& table = bridgeTable();
    CSpinLockGuard guard(table.lock);
    return table.nextId;
}

int32_t CUIEventBridge::pendingCount() const {
    CBridgeTable& table = bridgeTable();
    CSpinLockGuard guard(table.lock);
    const auto* entry = table.bridges.find(this);
    return entry ? entry->value.pending.count() : 0;
}

} // namespace kel
