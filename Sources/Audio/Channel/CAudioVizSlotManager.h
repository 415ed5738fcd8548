// The process-wide table of 48 export slots through which one plug-in instance shares its visual
// data with the editors of other instances in the same process. An exporting instance owns a slot
// (one per exported channel group), posts copies of its records into the slot's per-name queues
// and publishes a name for it; importing instances register listens of a viz name in a slot and
// take the queued records into their batches.
//
// Threads: the exporter's render thread acquires, releases, posts, prunes and merges listens; the
// main threads of the instances publish names, listen and import. The render thread never waits:
// everything it shares is guarded by spin locks it only try-locks (a miss skips that step for the
// block, and the caller retries later); the main thread takes them by spinning and holds them for
// short, bounded walks. The name lists are touched by main threads only.
#pragma once

#include "Core/Base/CArray.h"
#include "Core/Base/CMap.h"
#include "Core/Base/CString.h"
#include "Platform/CSpinLock.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace kel {

class CAudioVizData;
class CError;
class COutputStream;

class CAudioVizSlot {
public:
    // One shared record in a name's queue.
    struct CQueueItem {
        double time = 0.0;               // the exporter's audio time when posted
        CAudioVizData* record = nullptr; // one counted reference
        CArray<int32_t> takers;          // ids of the collectors that took the record
        int32_t importers = 0;           // listens through the slot when it was posted
        CQueueItem* next = nullptr;      // towards the newest
        CQueueItem* previous = nullptr;  // towards the oldest
    };
    struct CItemQueue {
        CQueueItem* head = nullptr; // oldest
        CQueueItem* tail = nullptr; // newest
    };
    using CNameQueues = CMap<CString, CItemQueue>;
    using CListenMap = CMap<CString, int32_t>;

    // Free, no queues, no listens. [main thread]
    CAudioVizSlot() = default;
    // Frees the queues and their references. [main thread]
    ~CAudioVizSlot();
    CAudioVizSlot(const CAudioVizSlot&) = delete;
    CAudioVizSlot& operator=(const CAudioVizSlot&) = delete;

    // Appends an item for record (one reference handed over) to the queue of name. False when the
    // slot is busy (the caller keeps the record). [audio thread]
    bool post(const CString& name, CAudioVizData* record, int32_t importers, double time);
    // Drops the items posted before time - kItemLifetime; skipped when the slot is busy.
    // [audio thread]
    void prune(double time);
    // Drops the queue of one name; false when the slot is busy. [audio thread]
    bool eraseQueue(const CString& name);
    // Drops every queue. With wait false a busy slot gives false and nothing happens; with wait
    // true the lock is taken by spinning. [any thread]
    bool clearQueues(bool wait);
    // Moves the pending listens out (null when none or when busy); the caller frees the map with
    // poolDelete. [audio thread]
    CListenMap* takePendingListens();
    // Items queued for a name, for checks. [any thread, not audio]
    int32_t queuedCount(const CString& name);
    // The lock of the queues, for checks that hold it as an importer would. [any thread]
    CSpinLock& queueLock() { return m_queueLock; }

    // Drops one reference of a record held under this slot's queue lock (the caller holds it): a
    // last reference is chained onto *chain for deleteChain after the lock is left.
    static void dropReference(CAudioVizData* record, CAudioVizData** chain);
    // Deletes a chain made by dropReference. [audio thread]
    static void deleteChain(CAudioVizData* chain);

    static constexpr double kItemLifetime = 0.75;

private:
    friend class CAudioVizSlotManager;
    friend class CAudioVizCollector;

    // Drops the record references of every item of queues; the caller holds the queue lock.
    static void dropQueueReferences(CNameQueues* queues, CAudioVizData** chain);
    // Frees the items and the map of queues detached from the slot, references already dropped.
    static void freeQueueItems(CNameQueues* queues);

    CSpinLock m_queueLock; // owner, name queues, items, references of records held here
    CSpinLock m_listenLock;
    CListenMap* m_pendingListens = nullptr; // under m_listenLock; net deltas, zeros removed
    CListenMap m_mergedListens;             // the owner's render thread only
    int32_t m_owner = -1;                   // collector id; -1 free
    CNameQueues* m_queues = nullptr;        // under m_queueLock; made on the first post
    struct CName {
        int32_t id;
        CString text;
    };
    std::vector<CName> m_names; // under the manager's name mutex; the first is the published one
};

class CAudioVizSlotManager {
public:
    static constexpr int32_t kSlotCount = 48;

    // The process's manager, made on the first call under a process-wide mutex, and a new
    // collector id (1, 2, 3 ...). The manager lives until the library unloads.
    // [main thread]
    static CAudioVizSlotManager* registerCollector(int32_t* collectorId);

    // The slot of an index, or null outside 0..47. [any thread]
    CAudioVizSlot* slot(int32_t index) {
        return index >= 0 && index < kSlotCount ? &m_slots[index] : nullptr;
    }
    // A free slot becomes owned by id and is returned; an owned slot gives null. With wait
    // false a busy slot gives null and *busy is set (the caller tries again next block).
    // [audio thread] with wait false, [any thread, not audio] otherwise
    CAudioVizSlot* acquireSlot(int32_t index, int32_t id, bool wait, bool* busy = nullptr);
    // When id owns the slot: frees it and its queued items and moves the change counter so that
    // instances waiting for it try again. With wait false a busy slot gives false and nothing
    // changes. The slot's name list is left to the name publishing of the main thread.
    // [audio thread] with wait false, [any thread, not audio] otherwise
    bool releaseSlot(int32_t index, int32_t id, bool wait);
    // +1 / -1 on the name's pending listen delta of a slot. [main thread]
    void listenSlot(int32_t index, const CString& vizName);
    void unlistenSlot(int32_t index, const CString& vizName);
    // Replaces the names collector id publishes (slot index -> text; an empty map withdraws
    // them all); the change counter moves when a slot's published (first) name changes.
    // [main thread]
    void setSlotNames(const CMap<int32_t, CString>& names, int32_t id);
    // int32 number of slots with names, then per such slot its index and its published name.
    // [main thread]
    CError* writeSlotNames(COutputStream& stream);
    // The published name of a slot (empty when none). [main thread]
    CString publishedName(int32_t index);

    int32_t changeCounter() const { return m_changeCounter.load(std::memory_order_acquire); } // [any thread]

private:
    CAudioVizSlotManager() = default;
    void bumpCounter() { m_changeCounter.fetch_add(1, std::memory_order_acq_rel); }

    std::recursive_mutex m_nameMutex; // the slots' name lists
    std::atomic<int32_t> m_changeCounter{0};
    CAudioVizSlot m_slots[kSlotCount];
    int32_t m_registrations = 0; // under the process-wide mutex
};

} // namespace kel
