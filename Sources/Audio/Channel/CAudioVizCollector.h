// The visual-data store of one plug-in instance ("audio:viz-collector", the object "viz-collector"
// of the instance template). It keeps one entry per viz name (the full name of a producing
// module's process), counts the editors' listens of each, switches the producer on at the first
// listen and off after the last through the parameter "<viz name>-enable", queues the records
// producers post on the render thread (at most 1,024 per entry, the oldest dropped), and writes
// the queued records into the body of a "viz-data" message when an editor asks.
//
// Threads: the main thread initialises, registers listens, writes batches and releases; the
// render thread applies the listen changes the wrapper hands over and posts records; entries are
// acquired from either. The render thread never writes a parameter: a producer switch there only
// records the wanted state, and the main thread writes the "-enable" parameters on its next turn
// (runPendingSwitches: from a run-loop timer of the collector, and before every batch).
//
// With "export-slot-param" set, the collector also exports its channel groups through the
// process-wide slots of CAudioVizSlotManager and imports what other instances export to the slots
// its editors listen to. The render thread's share of that (binding, merging listens, posting,
// pruning) only try-locks the slots and skips a step to the next render call when one is busy;
// the export parameters are read on the main thread, which hands the wanted slots over. Without a
// slot manager the collector serves its own editors only.
#pragma once

#include "Core/Base/CArray.h"
#include "Core/Base/CMap.h"
#include "Core/Base/CString.h"
#include "Core/Objects/CObject.h"
#include "Core/Threads/CUpdateNotifier.h"
#include "Platform/CMainRunLoop.h"
#include "Platform/CSpinLock.h"

#include <atomic>
#include <cstdint>
#include <mutex>

namespace kel {

class CAudioEnv;
class CAudioParam;
class CAudioParamCollector;
class CAudioParamDef;
class CAudioVizData;
class CAudioVizSlot;
class CAudioVizSlotManager;
class COutputStream;

class CAudioVizCollector : public CObject, public CUpdateNotifier {
public:
    // Records an entry's queue holds; a post beyond it drops the oldest.
    static constexpr int32_t kQueueBound = 1024;
    // Records an entry's queue holds in the set-up's rehearsal (CAudioRehearsalScope), where
    // every producer posts as though an editor listened.
    static constexpr int32_t kRehearsalQueueDepth = 8;
    // Channel groups with a listen count of their own (export listens).
    static constexpr int32_t kGroupCount = 8;
    // Period of the run-loop timer that writes the producer switches the render thread asked for
    // and republishes the export slot names after their parameters changed.
    static constexpr double kSwitchPeriod = 0.02;

    // One viz name. Its address is the handle producers and the channel endpoint keep; it stays
    // valid as long as the collector lives (entries are never removed).
    struct CVizEntry {
        CAudioVizCollector* owner = nullptr;
        // Every listen: this instance's editors plus those arriving through export slots; never
        // below 0. Changed only by the render thread.
        int32_t listenCount = 0;
        // The part of listenCount that arrives through export slots, in all and per group.
        int32_t exportListenSum = 0;
        int32_t groupListenCounts[kGroupCount] = {};
        const CString* name = nullptr; // the entry map's key
        // Whether the producer is switched on, as the render thread last decided.
        bool producerOn = false;
        // The enable value the render thread wants written (-1 none yet, else 0 or 1), and the
        // one the main thread wrote last (main thread only).
        std::atomic<int8_t> wantedEnable{-1};
        int8_t writtenEnable = -1;
        // The record queues, both at their full bound, made on the main thread at the first
        // listen (or in the set-up's rehearsal) and kept as long as the collector: the render
        // thread posts into queue; a batch swaps it with spare under the queue lock and writes
        // spare outside it. Neither is ever freed while the render thread or a batch could use
        // it, so a listen that goes off and on again before a render call needs no ordering.
        // queue is under the queue lock; spare is the main thread's.
        CArray<CAudioVizData*>* queue = nullptr;
        CArray<CAudioVizData*>* spare = nullptr;
        // The next entry with queues (the list is only ever prepended to, under the queue lock).
        CVizEntry* nextQueued = nullptr;
    };

    // One queued listen change.
    struct CListenDelta {
        CVizEntry* entry;
        int32_t delta;
    };
    using CListenDeltaArray = CArray<CListenDelta>;

    // The notification of update id 0 that tells listeners the export slot names changed.
    struct CSlotNamesChange : CUpdateRecord {};

    // Unbound: no entries, no queues. [main thread]
    CAudioVizCollector();
    // Removes the switch timer, then frees the entries, the queued records and the pending
    // listen changes. [main thread]
    ~CAudioVizCollector() override;

    // Base init, then the enable definition "audio.param-enable-viz" of the shared tree, the
    // required "env" (a CAudioEnv) and "param-collector" (a CAudioParamCollector), the export side
    // when "export-slot-param" is not empty, and the switch timer on the calling thread's run
    // loop. Every error is returned with the collector's location and full name. [main thread]
    CError* init() override;
    // Removes the switch timer, detaches and releases the export side, then the base release.
    // [main thread]
    CError* release() override;

    // --- Entries and listens -----------------------------------------------------------------

    // The entry of a viz name, made when missing, under the entry lock; never fails (running out
    // of pool memory is fatal, as for the containers). [audio thread]
    CVizEntry* acquireVizEntry(const CString& vizName);
    // Queue a listen change of +1 / -1 for the render thread, under the audio environment's
    // hand-over lock; changes of one entry are added up until the render thread takes them. A
    // listen first makes the entry's record queues ready (prepareQueues). [main thread]
    void listenEntry(CVizEntry* entry);
    void unlistenEntry(CVizEntry* entry);
    // Moves the pending listen changes out (null when there are none); the caller holds the
    // audio environment's hand-over lock, applies them with updateListeners and frees them with
    // poolDelete. [audio thread]
    CListenDeltaArray* takePendingDeltasLocked();
    // Takes and clears the flag that the export assignment changed (always false without a slot
    // manager); the caller holds the hand-over lock. [audio thread]
    bool takeExportAssignmentChangedLocked();
    // Applies the export changes (with a slot manager), then every pending change in order, as
    // listens of this instance. force makes the export side rebind. [audio thread]
    void updateListeners(const CListenDeltaArray* deltas, bool force);
    // The render thread's hand-over in one call: takes the pending changes and the export flag
    // under the hand-over lock (taken by spinning), applies them and frees the array.
    // [audio thread]
    void handOverListenChanges();
    // Changes an entry's listen count by delta; group -1 for a listen of this instance, 0..7 for
    // one through the export slot of that group. A count that would fall below 0 is held at 0.
    // The producer is switched on when the count leaves 0 and off when it comes back to 0 (also
    // when it is held there); switching off drops the entry's queued records. [audio thread]
    void applyListenDelta(CVizEntry* entry, int32_t delta, int32_t group);

    // --- Records -------------------------------------------------------------------------------

    // Makes the entry's two record queues at their full bound when it has none yet, so that the
    // render thread only ever posts into a queue that is ready; a no-op afterwards. Running out
    // of memory is fatal, as for the containers. [main thread]
    void prepareQueues(CVizEntry* entry);

    // Takes ownership of record (not null): handed to an export slot where one listens, queued
    // for this instance's editors while they listen (and, kRehearsalQueueDepth deep, in a
    // rehearsal, which makes the queues it misses), deleted otherwise, also when the entry has
    // no queues (a listen that did not come through listenEntry). Never allocates outside a
    // rehearsal; never fails. [audio thread]
    void postVizData(CVizEntry* entry, CAudioVizData* record);
    // Writes one batch after the message name: the audio time, then per entry with queued
    // records its count, name and envelopes (oldest first), the records exported to the slots
    // this instance listens to, and int32 0. Stores wantedRate as the requested visual-data rate
    // (a rate that is not a positive number leaves it as it was). Every taken record is deleted,
    // written or not; the first failing write ends the batch and is returned. Writes the pending
    // producer switches first. [main thread]
    CError* writeVizData(COutputStream& stream, double wantedRate);
    // The export slot names: int32 0 without a slot manager. [main thread]
    CError* writeExportSlotNames(COutputStream& stream);
    // Drops every queued record, here and in the bound export slots (a slot that is busy at that
    // moment keeps its items until pruning); the queues stay. Called when processing stops.
    // [any thread]
    void clearQueues();

    // --- Export slots --------------------------------------------------------------------------

    // An editor of this instance listens to / stops listening to a viz name in export slot
    // slotIndex (0..47): counted in the slot, so that its owner switches its producer on, and
    // here, so that the batches take the slot's records. Nothing without a slot manager or for
    // an index outside 0..47. [main thread]
    void listenExportSlot(int32_t slotIndex, const CString& vizName);
    void unlistenExportSlot(int32_t slotIndex, const CString& vizName);
    // Reads the export parameters, publishes this instance's slot names and hands the wanted
    // slot of each group to the render thread's binding (which rebinds when one moved). Run at
    // set-up, and by runPendingSlotNames after a change of the export parameters. [main thread]
    void updateExportSlotNames();
    // updateExportSlotNames when an export parameter changed since the last call: from the
    // collector's run-loop timer and before every batch. [main thread]
    void runPendingSlotNames();
    // The published name of a group exported to slot index (index + 1 first, then ": ", the
    // instance's name, " (", the group's name, ")", then "`opt1=", option 1, "`opt2=", option 2).
    // [any thread]
    static CString makeSlotName(int32_t slotIndex, const CString& instanceName, const CString& groupName,
                                int32_t option1, int32_t option2);
    // The collector id this instance registered with the slot manager (0 without one). [any thread]
    int32_t collectorId() const { return m_collectorId; }
    // The slot group g is bound to (-1 unbound), as the render thread last bound it. [audio thread]
    int32_t boundSlotIndex(int32_t g) const;
    // Whether the binding waits for a slot another instance holds. [audio thread]
    bool isRetryPending() const { return m_retry; }

    // Writes the "-enable" parameters of the producer switches the render thread asked for since
    // the last call: each entry's parameter (bound to the enable definition when it has none)
    // gets 1.0 or 0.0 under its lock, with the collector as sender. Cheap when nothing is
    // pending. [main thread]
    void runPendingSwitches();

    // --- State, for owners and checks ---------------------------------------------------------

    CAudioEnv* env() const { return m_env; }                                  // [any thread]
    CAudioParamCollector* paramCollector() const { return m_paramCollector; } // [any thread]
    CAudioVizSlotManager* slotManager() const { return m_slotManager; }       // [any thread]
    const CAudioParamDef* enableDefinition() const { return m_enableDef; }    // [any thread]
    // The entry of a name, or null, under the entry lock. [audio thread]
    CVizEntry* findVizEntry(const CString& vizName);
    // Records queued for an entry, under the queue lock. [audio thread]
    int32_t queuedCount(const CVizEntry* entry);

private:
    using CRecordQueue = CArray<CAudioVizData*>;

    // Deletes every record of a queue and empties it; its storage stays. [audio thread]
    static void dropRecords(CRecordQueue* queue);
    // Queues a listen change under the hand-over lock. [main thread]
    void queueDelta(CVizEntry* entry, int32_t delta);
    // Records the switch the render thread decided, for the main thread. [audio thread]
    void requestSwitch(CVizEntry* entry, bool on);

    // --- Export side: the seams the export slots fill in -------------------------------------

    // Set-up from "export-slot-param" (not empty); without slots it leaves no slot manager.
    // [main thread]
    CError* initExportSide();
    // Detaches the export parameters' listeners and releases every bound slot. [main thread]
    void releaseExportSide();
    // Rebinding and merging the import listens of the bound slots, at the start of
    // updateListeners. [audio thread]
    void updateExportSide(bool force);
    // Step of posting: hands a record (or a copy, when this instance's editors listen too) to the
    // slot bound to the record's group when that slot has listens; true when record itself went
    // there. [audio thread]
    bool exportRecord(CVizEntry* entry, CAudioVizData* record);
    // Step of a batch: writes the records other instances exported to the slots this instance
    // listens to, each as a group of one; namesChanged tells whether the slot names moved.
    // [main thread]
    CError* writeImportedRecords(COutputStream& stream, bool& namesChanged);
    // Drops the queued records of every bound slot. [any thread]
    void clearExportQueues();

    // The export side's parts.
    class CExportParamListener;
    struct CSlotDelta {
        int32_t slot;
        int32_t delta; // a count in the merged map
    };
    using CSlotDeltaMap = CMap<CString, CArray<CSlotDelta>>;
    enum : int32_t {
        kParamSlot,
        kParamGroupNames,
        kParamInstanceName,
        kParamTrackName,
        kParamOpt1,
        kParamOpt2,
        kParamCount
    };

    // Rebinds the groups whose slot changed (or whose slot was busy or taken). [audio thread]
    void updateExportSlots();
    // Merges the pending listens of the slot bound to group g into its entries. [audio thread]
    void mergeSlotListens(int32_t g);
    // The rounded value of group g's first element of an export parameter (its default when the
    // group has none; 0 without a definition), under the parameter's lock. [main thread]
    int32_t readGroupValue(CAudioParam* param, int32_t g);
    // The text of (group, element) of a text parameter, under its lock. [main thread]
    static CString readText(CAudioParam* param, int32_t group, int32_t element);
    // +delta on the (slot, delta) pair of a name. [main thread]
    static void addSlotDelta(CSlotDeltaMap& map, const CString& vizName, int32_t slotIndex, int32_t delta);

    CAudioEnv* m_env = nullptr;
    CAudioParamCollector* m_paramCollector = nullptr;
    const CAudioParamDef* m_enableDef = nullptr;
    CString m_exportSlotParamName;
    CAudioVizSlotManager* m_slotManager = nullptr; // process-wide, not owned; null without export
    bool m_exportAssignmentChanged = true;         // under the env's hand-over lock

    CListenDeltaArray* m_pendingDeltas = nullptr; // under the env's hand-over lock
    CSpinLock m_entryLock;
    CMap<CString, CVizEntry*, true> m_entries; // under m_entryLock; owns the entries
    CSpinLock m_queueLock;
    CVizEntry* m_queuedEntries = nullptr; // entries with queues; prepended under m_queueLock

    // Export side. The wanted slots are written by the main thread's name publishing and read
    // by the render thread's binding, which alone touches the bound state.
    int32_t m_collectorId = 0;
    std::atomic<int32_t> m_wantedSlot[kGroupCount];
    int32_t m_slotIndex[kGroupCount];
    CAudioVizSlot* m_boundSlot[kGroupCount] = {};
    int32_t m_boundCount = 0;
    bool m_retry = false;         // a slot was owned by another instance: wait for the counter
    bool m_rebindPending = false; // a slot was busy: try again at the next render call
    int32_t m_bindingCounter = -1;
    int32_t m_writerCounter = -1;
    CAudioParam* m_exportParams[kParamCount] = {};
    CExportParamListener* m_exportListeners[kParamCount] = {};
    std::atomic<bool> m_slotNamesPending{false}; // an export parameter changed
    CSpinLock m_slotListenLock;
    CSlotDeltaMap* m_pendingSlotListens = nullptr; // under m_slotListenLock
    std::recursive_mutex m_importMutex;
    CSlotDeltaMap m_mergedSlotListens; // under m_importMutex

    std::atomic<bool> m_switchPending{false};
    CMainRunLoop* m_loop = nullptr;
    CMainRunLoop::CTimerId m_switchTimer = 0;
};

} // namespace kel
