/*
 * Passes reference-counted records from an exporting collector to importers through per-name
 * queues in numbered slots, and tracks who owns each slot, which listens are pending and which
 * names are published. A record enters a queue in post and leaves it by age, by name, or together
 * with the whole map. Wherever items leave a live slot, they are unlinked and their references
 * dropped under the queue lock, while memory is freed after the lock is left. Listens and names
 * have locks of their own. The change counter tells other instances that a slot was released or
 * its published name changed.
 */
#include "Audio/Channel/CAudioVizSlotManager.h"

#include "Audio/Channel/CAudioVizData.h"
#include "Audio/Channel/VizChannelMessages.h"
#include "Audio/Params/AudioStreamValues.h"
#include "Core/Base/CError.h"
#include "Core/Base/CMemoryPool.h"
#include "Core/Streams/COutputStream.h"

#define KEL_SOURCE "Audio/CAudioVizSlotManager"

namespace kel {

namespace {

// Takes a spin lock: by spinning when the caller may wait, else one try.
bool takeLock(CSpinLock& lock, bool wait) {
    if (!wait) return lock.tryLock();
    lock.lock();
    return true;
}

} // namespace

// ---- Slot -----------------------------------------------------------------------------------------

CAudioVizSlot::~CAudioVizSlot() {
    // No lock is taken here, so no other thread may still use the slot. References go first
    // because the walk that drops them needs the items.
    CAudioVizData* chain = nullptr;
    dropQueueReferences(m_queues, &chain);
    freeQueueItems(m_queues);
    m_queues = nullptr;
    deleteChain(chain);
    poolDelete(m_pendingListens);
}

void CAudioVizSlot::dropReference(CAudioVizData* record, CAudioVizData** chain) {
    if (!record) return;
    // The last reference is not counted down to zero: the record moves onto the chain through its
    // own link field, so it can be on one chain at a time. Two items sharing a record with count 2
    // bring it to 1, then chain it once.
    if (record->refCount < 2) {
        record->link = *chain;
        *chain = record;
    } else {
        --record->refCount;
    }
}

void CAudioVizSlot::deleteChain(CAudioVizData* chain) {
    while (chain) {
        // The link lives inside the record, so it is read before the delete.
        CAudioVizData* next = chain->link;
        delete chain;
        chain = next;
    }
}

// The items keep their record pointers afterwards, so this may run only once per set of queues; a
// second pass would drop each reference twice.
void CAudioVizSlot::dropQueueReferences(CNameQueues* queues, CAudioVizData** chain) {
    if (!queues) return;
    for (auto* node = queues->first(); node; node = node->next())
        for (CQueueItem* item = node->value.head; item; item = item->next) dropReference(item->record, chain);
}

// The map's values are bare head and tail pointers, so the items are freed one by one before the
// map itself.
void CAudioVizSlot::freeQueueItems(CNameQueues* queues) {
    if (!queues) return;
    for (auto* node = queues->first(); node; node = node->next()) {
        CQueueItem* item = node->value.head;
        while (item) {
            CQueueItem* next = item->next;
            poolDelete(item);
            item = next;
        }
    }
    poolDelete(queues);
}

// A false result also covers a failed pool allocation, and on each such path the record is left
// untouched for the caller. The item is allocated before the lock is tried, which keeps the locked
// part short.
bool CAudioVizSlot::post(const CString& name, CAudioVizData* record, int32_t importers, double time) {
    CQueueItem* item = poolNew<CQueueItem>();
    if (!item) return false;
    item->time = time;
    item->record = record;
    item->importers = importers;
    if (!m_queueLock.tryLock()) {
        poolDelete(item);
        return false;
    }
    if (!m_queues) m_queues = poolNew<CNameQueues>();
    if (!m_queues) {
        m_queueLock.unlock();
        poolDelete(item);
        return false;
    }
    CItemQueue& queue = m_queues->findOrInsert(name)->value;
    // Appending at the tail keeps each queue in posting order, which prune relies on.
    item->previous = queue.tail;
    if (queue.tail)
        queue.tail->next = item;
    else
        queue.head = item;
    queue.tail = item;
    m_queueLock.unlock();
    return true;
}

void CAudioVizSlot::prune(double time) {
    if (!m_queueLock.tryLock()) return;
    CQueueItem* unlinked = nullptr;
    CAudioVizData* chain = nullptr;
    if (m_queues) {
        // With time 10.0 and a lifetime of 0.75 the limit is 9.25: an item posted at 9.2 goes, one
        // posted at exactly 9.25 stays.
        const double limit = time - kItemLifetime;
        for (auto* node = m_queues->first(); node; node = node->next()) {
            CItemQueue& queue = node->value;
            // The oldest item is at the head, so the walk stops at the first one young enough. A
            // queue emptied this way keeps its node in the map.
            while (queue.head && queue.head->time < limit) {
                CQueueItem* item = queue.head;
                queue.head = item->next;
                if (queue.head)
                    queue.head->previous = nullptr;
                else
                    queue.tail = nullptr;
                dropReference(item->record, &chain);
                // The queue has already moved past this item, so its next pointer is free to link
                // the list that is released after unlocking.
                item->next = unlinked;
                unlinked = item;
            }
        }
    }
    m_queueLock.unlock();
    while (unlinked) {
        CQueueItem* next = unlinked->next;
        poolDelete(unlinked);
        unlinked = next;
    }
    deleteChain(chain);
}

// True means the lock was obtained, even when the name had no queue.
bool CAudioVizSlot::eraseQueue(const CString& name) {
    if (!m_queueLock.tryLock()) return false;
    CQueueItem* head = nullptr;
    CAudioVizData* chain = nullptr;
    if (m_queues) {
        if (auto* node = m_queues->find(name)) {
            // The head is saved because removing the node discards the only other pointer to these
            // items.
            head = node->value.head;
            for (CQueueItem* item = head; item; item = item->next) dropReference(item->record, &chain);
            m_queues->removeNode(node);
        }
    }
    m_queueLock.unlock();
    while (head) {
        CQueueItem* next = head->next;
        poolDelete(head);
        head = next;
    }
    deleteChain(chain);
    return true;
}

bool CAudioVizSlot::clearQueues(bool wait) {
    if (!takeLock(m_queueLock, wait)) return false;
    // The references go while the lock is held: an importer in the middle of a batch may hold
    // the same records.
    CNameQueues* taken = m_queues;
    // With the pointer cleared, the next post starts a new map, and the detached one can be freed
    // without the lock.
    m_queues = nullptr;
    CAudioVizData* chain = nullptr;
    dropQueueReferences(taken, &chain);
    m_queueLock.unlock();
    freeQueueItems(taken);
    deleteChain(chain);
    return true;
}

CAudioVizSlot::CListenMap* CAudioVizSlot::takePendingListens() {
    if (!m_listenLock.tryLock()) return nullptr;
    // Only the pointer is moved, so the lock is held very briefly. After a miss the deltas stay in
    // place for a later call.
    CListenMap* taken = m_pendingListens;
    m_pendingListens = nullptr;
    m_listenLock.unlock();
    return taken;
}

int32_t CAudioVizSlot::queuedCount(const CString& name) {
    CSpinLockGuard guard(m_queueLock);
    int32_t n = 0;
    if (m_queues)
        if (auto* node = m_queues->find(name))
            for (CQueueItem* item = node->value.head; item; item = item->next) ++n;
    return n;
}

// ---- Manager --------------------------------------------------------------------------------------

CAudioVizSlotManager* CAudioVizSlotManager::registerCollector(int32_t* collectorId) {
    static std::mutex creation;
    // Destroyed with the library's other statics when it unloads.
    static CAudioVizSlotManager* manager = nullptr;
    // The manager is held by a plain pointer, which has no destructor, so this object deletes it
    // at static teardown.
    static struct CRelease {
        ~CRelease() { delete manager; }
    } release;
    (void)release;
    // Covers the id increment as well as the creation, so instances registering at the same time
    // get different ids.
    std::lock_guard<std::mutex> guard(creation);
    if (!manager) manager = new CAudioVizSlotManager();
    *collectorId = ++manager->m_registrations;
    return manager;
}

CAudioVizSlot* CAudioVizSlotManager::acquireSlot(int32_t index, int32_t id, bool wait, bool* busy) {
    if (busy) *busy = false;
    CAudioVizSlot* s = slot(index);
    if (!s) return nullptr;
    if (!takeLock(s->m_queueLock, wait)) {
        if (busy) *busy = true;
        return nullptr;
    }
    // Ownership is not re-entrant: a collector that already owns the slot gets null as well, with
    // *busy left false.
    const bool taken = s->m_owner == -1;
    if (taken) s->m_owner = id;
    s->m_queueLock.unlock();
    return taken ? s : nullptr;
}

bool CAudioVizSlotManager::releaseSlot(int32_t index, int32_t id, bool wait) {
    CAudioVizSlot* s = slot(index);
    // True means there is nothing to retry, so a bad index and a slot owned by someone else both
    // count as done.
    if (!s) return true;
    if (!takeLock(s->m_queueLock, wait)) return false;
    CAudioVizSlot::CNameQueues* detached = nullptr;
    CAudioVizData* chain = nullptr;
    const bool owned = s->m_owner == id;
    if (owned) {
        s->m_owner = -1;
        detached = s->m_queues;
        s->m_queues = nullptr;
        CAudioVizSlot::dropQueueReferences(detached, &chain);
    }
    s->m_queueLock.unlock();
    if (!owned) return true;
    CAudioVizSlot::freeQueueItems(detached);
    CAudioVizSlot::deleteChain(chain);
    // Moved only after the owner is cleared, so an instance reacting to the new count does not
    // find the old owner still there.
    bumpCounter();
    return true;
}

namespace {

// A listen and an unlisten made before the map is taken cancel out and leave no node, though the
// map may remain, empty. If the +1 was already taken, the unlisten leaves -1 in a new map.
void addListenDelta(CAudioVizSlot::CListenMap*& map, const CString& name, int32_t delta) {
    if (!map) map = poolNew<CAudioVizSlot::CListenMap>();
    if (!map) storageExhausted(sizeof(CAudioVizSlot::CListenMap));
    bool inserted = false;
    auto* node = map->findOrInsert(name, &inserted);
    node->value = inserted ? delta : node->value + delta;
    if (node->value == 0) map->removeNode(node);
}

} // namespace

void CAudioVizSlotManager::listenSlot(int32_t index, const CString& vizName) {
    CAudioVizSlot* s = slot(index);
    if (!s) return;
    CSpinLockGuard guard(s->m_listenLock);
    addListenDelta(s->m_pendingListens, vizName, 1);
}

void CAudioVizSlotManager::unlistenSlot(int32_t index, const CString& vizName) {
    CAudioVizSlot* s = slot(index);
    if (!s) return;
    CSpinLockGuard guard(s->m_listenLock);
    addListenDelta(s->m_pendingListens, vizName, -1);
}

// Works in two passes: first id's entries are removed from slots missing in names, then the given
// ones are updated or appended. Each list holds at most one entry per id.
void CAudioVizSlotManager::setSlotNames(const CMap<int32_t, CString>& names, int32_t id) {
    std::lock_guard<std::recursive_mutex> guard(m_nameMutex);
    bool changed = false;
    for (int32_t i = 0; i < kSlotCount; ++i) {
        auto& list = m_slots[i].m_names;
        if (names.find(i)) continue;
        for (size_t k = 0; k < list.size(); ++k) {
            if (list[k].id != id) continue;
            list.erase(list.begin() + std::ptrdiff_t(k));
            // Only the first entry is published. With entries of ids 3 and 5, withdrawing 5
            // changes nothing visible, while withdrawing 3 publishes the name of 5.
            if (list.empty() || k == 0) changed = true;
            break;
        }
    }
    for (auto* node = names.first(); node; node = node->next()) {
        CAudioVizSlot* s = slot(node->key);
        if (!s) continue;
        auto& list = s->m_names;
        bool found = false;
        for (size_t k = 0; k < list.size() && !found; ++k) {
            if (list[k].id != id) continue;
            found = true;
            if (CString::compare(list[k].text, node->value) != 0) {
                list[k].text = node->value;
                if (k == 0) changed = true;
            }
        }
        if (!found) {
            // A new name goes behind the existing ones, so it is published at once only when the
            // list was empty.
            if (list.empty()) changed = true;
            list.push_back(CAudioVizSlot::CName{id, node->value});
        }
    }
    // One step covers the whole call. The mutex is still held, so a reader woken by the counter
    // sees the finished lists.
    if (changed) bumpCounter();
}

CError* CAudioVizSlotManager::writeSlotNames(COutputStream& stream) {
    // Held over both loops so that the count written first matches the entries after it. Names in
    // slots 2 and 7 give the count 2, then the entries for 2 and 7.
    std::lock_guard<std::recursive_mutex> guard(m_nameMutex);
    int32_t n = 0;
    for (const CAudioVizSlot& s : m_slots)
        if (!s.m_names.empty()) ++n;
    CError* error = writeFields(stream, CExportSlotNamesMessage{n});
    for (int32_t i = 0; !error && i < kSlotCount; ++i) {
        if (m_slots[i].m_names.empty()) continue;
        error = writeFields(stream, CExportSlotName{i, m_slots[i].m_names.front().text});
    }
    return error ? chainError(error, KEL_LOC(KEL_SOURCE, __LINE__)) : nullptr;
}

CString CAudioVizSlotManager::publishedName(int32_t index) {
    std::lock_guard<std::recursive_mutex> guard(m_nameMutex);
    CAudioVizSlot* s = slot(index);
    // A bad index and a slot without names give the same empty result.
    return s && !s->m_names.empty() ? s->m_names.front().text : CString();
}

} // namespace kel
