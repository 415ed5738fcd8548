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
// Export slots, which share records between instances, plug in where the hooks below say; without
// a slot manager ("export-slot-param" empty) the collector serves its own editors only.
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

namespace kel {

class CAudioEnv;
class CAudioParamCollector;
class CAudioParamDef;
class CAudioVizData;
class CAudioVizSlotManager;
class COutputStream;

class CAudioVizCollector : public CObject, public CUpdateNotifier {
public:
    // Records an entry's queue holds; a post beyond it drops the oldest.
    static constexpr int32_t kQueueBound = 1024;
    // Channel groups with a listen count of their own (export listens).
    static constexpr int32_t kGroupCount = 8;
    // Period of the run-loop timer that writes the producer switches the render thread asked for.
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
    // hand-over lock; changes of one entry are added up until the render thread takes them.
    // [main thread]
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

    // Takes ownership of record (not null): handed to an export slot where one listens, queued
    // for this instance's editors while they listen, deleted otherwise. Never fails. [audio thread]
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
    // Drops every queued record, here and in the bound export slots. Called when processing
    // stops. [any thread]
    void clearQueues();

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
    using CQueueMap = CMap<CVizEntry*, CRecordQueue*>;

    // Deletes a taken queue map with every record it holds. [audio thread]
    static void deleteQueueMap(CQueueMap* map);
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
    CQueueMap* m_queues = nullptr; // under m_queueLock; made on the first post

    std::atomic<bool> m_switchPending{false};
    CMainRunLoop* m_loop = nullptr;
    CMainRunLoop::CTimerId m_switchTimer = 0;
};

} // namespace kel
