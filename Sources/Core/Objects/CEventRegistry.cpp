#include "Core/Objects/CEventRegistry.h"

#include "Core/Base/CError.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CObjectEventBridge.h"

#include <new>

#if defined(HALMIRA_TSAN)
#include <sanitizer/tsan_interface.h>
#endif

namespace kel {

namespace {

// Every live registry by id, so that a delivery by id never reaches a destroyed tree.
struct CRegistryTable {
    std::recursive_mutex mutex;
    CMap<int32_t, CEventRegistry*> registries;
    int32_t nextId = 1;
};

CRegistryTable& registryTable() {
    // Never destroyed: registries may still be made and dropped while static objects go away. It
    // is built in the library's own storage, not on the heap: that storage goes with the library
    // when a host unloads it, where a heap block would stay behind, unreachable, at every unload.
    // Its map's nodes are pool blocks, which the pool gives back at unload.
    alignas(CRegistryTable) static unsigned char storage[sizeof(CRegistryTable)];
    static CRegistryTable* const table = new (storage) CRegistryTable();
    return *table;
}

// Whether any call from next call on is still waiting (not cancelled).
bool hasWaitingCall(const CEventTargetRecord& record) {
    for (int32_t i = record.nextCall; i < record.queue.count(); ++i)
        if (!record.queue[i].cancelled) return true;
    return false;
}

void emptyQueueWhenDone(CEventTargetRecord& record) {
    if (!hasWaitingCall(record)) {
        record.queue.clear();
        record.nextCall = 0;
    }
}

} // namespace

CEventRegistry::CEventRegistry() {
    CRegistryTable& table = registryTable();
    std::lock_guard<std::recursive_mutex> lock(table.mutex);
    m_id = table.nextId++;
    table.registries.findOrInsert(m_id)->value = this;
}

CEventRegistry::~CEventRegistry() {
    {
        CRegistryTable& table = registryTable();
        std::lock_guard<std::recursive_mutex> lock(table.mutex);
        table.registries.remove(m_id);
    }
    for (auto* node = m_records.first(); node; node = node->next()) poolDelete(node->value);
    m_records.clear();
}

CEventTargetRecord* CEventRegistry::acquireRecord(const CString& target, bool create) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    CEventTargetRecord* record = nullptr;
    if (create) {
        auto* node = m_records.findOrInsert(target);
        if (!node->value) {
            node->value = poolNew<CEventTargetRecord>();
            if (!node->value) storageExhausted(sizeof(CEventTargetRecord));
        }
        record = node->value;
    } else {
        auto* node = m_records.find(target);
        if (!node) return nullptr;
        record = node->value;
    }
    ++record->useCount;
    return record;
}

CEventTargetRecord::~CEventTargetRecord() {
#if defined(HALMIRA_TSAN)
    // Records live in memory-pool blocks, whose reuse ThreadSanitizer does not see: without this,
    // a later record at the same address (another sender's) would inherit this one's lock order,
    // and deliveries that nest one sender's within another's would form orders that never existed.
    __tsan_mutex_destroy(&mutex, 0);
#endif
}

void CEventRegistry::releaseRecord(const CString& target, CEventTargetRecord* record) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (--record->useCount > 0) return;
    auto* node = m_records.find(target);
    if (node && node->value == record) m_records.removeNode(node);
    poolDelete(record);
}

void CEventRegistry::addListener(CObject* listener, const CString& handlerName, const CString& target,
                                 const CString& event, const CEventHandlerEntry& entry) {
    CEventTargetRecord* record = acquireRecord(target, true);
    {
        std::lock_guard<std::recursive_mutex> lock(record->mutex);
        auto& listeners = record->events.findOrInsert(event)->value;
        bool inserted = false;
        CEventListenerEntry& stored = listeners.findOrInsert(listener, &inserted)->value;
        if (inserted) {
            std::lock_guard<std::recursive_mutex> registryLock(m_mutex);
            ++record->useCount;
        }
        stored.entry = entry;
        stored.handlerName = handlerName;
    }
    releaseRecord(target, record);
}

void CEventRegistry::removeListener(CObject* listener, const CString& target, const CString& event) {
    CEventTargetRecord* record = acquireRecord(target, false);
    if (!record) return;
    {
        std::lock_guard<std::recursive_mutex> lock(record->mutex);
        auto* listeners = record->events.find(event);
        auto* found = listeners ? listeners->value.find(listener) : nullptr;
        if (found) {
            // Its waiting calls go, for every event of this sender.
            for (int32_t i = record->nextCall; i < record->queue.count(); ++i)
                if (record->queue[i].listener == listener) record->queue[i].cancelled = 1;
            emptyQueueWhenDone(*record);
            listeners->value.removeNode(found);
            if (listeners->value.isEmpty()) record->events.removeNode(listeners);
            std::lock_guard<std::recursive_mutex> registryLock(m_mutex);
            --record->useCount;
        }
    }
    releaseRecord(target, record);
}

CError* CEventRegistry::runQueuedCalls(CEventTargetRecord& record, CAttrMap& arguments) {
    const std::thread::id self = std::this_thread::get_id();
    CError* result = nullptr;
    for (;;) {
        CQueuedEventCall call{};
        {
            std::lock_guard<std::recursive_mutex> lock(record.mutex);
            int32_t at = -1;
            for (int32_t i = record.nextCall; i < record.queue.count(); ++i) {
                const CQueuedEventCall& waiting = record.queue[i];
                if (!waiting.cancelled && waiting.thread == self) {
                    at = i;
                    break;
                }
            }
            if (at < 0) {
                emptyQueueWhenDone(record);
                break;
            }
            // Take the call: past next call it moves next call on; behind it (other threads'
            // calls still wait before it) it is marked so that it never runs again.
            call = record.queue[at];
            if (at == record.nextCall) {
                ++record.nextCall;
                while (record.nextCall < record.queue.count() && record.queue[record.nextCall].cancelled)
                    ++record.nextCall;
            } else {
                record.queue[at].cancelled = 1;
            }
        }
        // The handler runs with no record mutex held. A handler sends events of other senders,
        // and theirs send this one's: held here, two records' mutexes would be taken in both
        // orders, and two threads delivering those senders would wait for each other for good.
        // The call was taken above, so it runs once; what the handler changes (listeners added
        // or removed, nested deliveries of this sender that run or empty the queue) is read
        // afresh under the mutex at the next turn.
        result = call.entry.takesParameters ? call.entry.paramHandler(call.listener, arguments)
                                            : call.entry.handler(call.listener);
        {
            std::lock_guard<std::recursive_mutex> lock(record.mutex);
            if (!hasWaitingCall(record)) {
                record.queue.clear();
                record.nextCall = 0;
                break;
            }
        }
        if (result) break;
    }
    return result;
}

CError* CEventRegistry::dispatch(const CString& sender, const CString& event, CAttrMap& arguments,
                                 bool postAlways) {
    CEventTargetRecord* record = acquireRecord(sender, false);
    if (!record) return nullptr;
    // sender is usually the sending object's own name, and a handler may destroy that object
    // (a timer whose tick closes its window): the record is released under the registry's own
    // key, which stays while this delivery holds the record.
    const CString* senderKey = &sender;
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        if (auto* node = m_records.find(sender); node && node->value == record) senderKey = &node->key;
    }

    arguments.findOrInsertCStr("sender")->value.setText(sender);
    arguments.findOrInsertCStr("event-name")->value.setText(event);

    const std::thread::id self = std::this_thread::get_id();
    CError* postError = nullptr;
    {
        std::lock_guard<std::recursive_mutex> lock(record->mutex);
        if (auto* listeners = record->events.find(event)) {
            for (auto* node = listeners->value.first(); node; node = node->next()) {
                CObject* listener = node->key;
                std::thread::id bridgeThread;
                CObjectEventBridge* bridge = nullptr;
                if (!listener->findEventBridge(&bridgeThread, &bridge) || !bridge) continue;
                if (bridgeThread == self && !postAlways) {
                    CQueuedEventCall& call = record->queue.addNew();
                    call.listener = listener;
                    call.entry = node->value.entry;
                    call.thread = self;
                    call.cancelled = 0;
                    continue;
                }
                arguments.findOrInsertCStr("listener")->value.setText(listener->getFullName());
                arguments.findOrInsertCStr("listener-id")->value.setInt(listener->listenerId());
                arguments.findOrInsertCStr("listener-proc")->value.setText(node->value.handlerName);
                // A failed post ends the delivery; calls queued so far stay for the next delivery
                // of this sender on their thread.
                if ((postError = bridge->postEvent(arguments)) != nullptr) break;
            }
        }
    }
    if (postError) {
        releaseRecord(*senderKey, record);
        return postError;
    }

    CError* result = runQueuedCalls(*record, arguments);
    releaseRecord(*senderKey, record);
    return result;
}

CError* CEventRegistry::dispatchById(int32_t registryId, const CString& sender, const CString& event,
                                     CAttrMap& arguments) {
    CRegistryTable& table = registryTable();
    // Held for the whole delivery, so the registry cannot be destroyed during it.
    std::lock_guard<std::recursive_mutex> lock(table.mutex);
    auto* node = table.registries.find(registryId);
    if (!node) return nullptr;
    if (CError* error = node->value->dispatch(sender, event, arguments, true))
        return chainError(error, KEL_LOC("Core/CNotifyServer", 132));
    return nullptr;
}

int32_t CEventRegistry::listenerCount(const CString& target, const CString& event) {
    CEventTargetRecord* record = acquireRecord(target, false);
    if (!record) return 0;
    int32_t count = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(record->mutex);
        if (auto* listeners = record->events.find(event)) count = listeners->value.count();
    }
    releaseRecord(target, record);
    return count;
}

int32_t CEventRegistry::waitingCallCount(const CString& target) {
    CEventTargetRecord* record = acquireRecord(target, false);
    if (!record) return 0;
    int32_t count = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(record->mutex);
        for (int32_t i = record->nextCall; i < record->queue.count(); ++i)
            if (!record->queue[i].cancelled) ++count;
    }
    releaseRecord(target, record);
    return count;
}

bool CEventRegistry::hasRecord(const CString& target) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_records.find(target) != nullptr;
}

} // namespace kel
