// The audio-side endpoint of every editor of one plug-in instance ("audio:interface-base", the
// object "interface-base" of the instance tree). On top of the parameter channel it answers the
// requests that are not about parameters: which visual data an editor listens to (by viz name, of
// this instance or of an export slot), the delivery of that data, the export slot names, the
// instance's channel and group counts and its sample rate, and the import of channel labels. The
// plug-in wrapper calls its senders to tell every editor when processing starts or stops and when
// the channel format or the sample rate changes.
//
// The requests and replies, with their fields, are declared in VizChannelMessages.h.
//
// Every editor that listens gets every record of the names it listens to: the collector hands a
// batch to whichever editor asks first, and the endpoint keeps a copy of each group for every
// other editor listening to its name until that editor asks (at most kMaxPendingRecords records
// and kMaxPendingBytes bytes per editor, the oldest groups going first). A client index below 0
// in a request is refused (it would address every editor).
//
// Threads: requests on the main thread under the connector's base lock, then the request mutex,
// then the undo mutex (which guards the viz listenings and the kept copies). The senders queue
// through the connector's spin lock and may run on any thread but the render thread;
// sendSampleRate numbers and queues under the request mutex, so every editor sees its sequence
// numbers rising.
#pragma once

#include "Audio/Channel/CAudioVizCollector.h"
#include "Audio/Channel/CParamInterfaceBase.h"
#include "Core/Base/CByteBuffer.h"
#include "Core/Base/CMap.h"
#include "Core/Base/CPtrArray.h"
#include "Core/Base/CString.h"
#include "Core/Threads/CUpdateListener.h"

#include <cstdint>

namespace kel {

class CAudioInterfaceDataProvider;

class CAudioInterfaceBase : public CParamInterfaceBase {
public:
    // What one editor's kept copies may hold before the oldest groups are dropped.
    static constexpr int32_t kMaxPendingRecords = 4 * CAudioVizCollector::kQueueBound;
    static constexpr int64_t kMaxPendingBytes = int64_t(32) << 20;
    // Export slots an editor may listen to: 0 .. kSlotCount - 1.
    static constexpr int32_t kSlotCount = 48;

    // Hears the collector's notification that the export slot names changed and sends them to
    // every editor.
    class CExportSlotNameListener : public COwnedUpdateListener<CAudioInterfaceBase> {
    public:
        // [main thread]
        explicit CExportSlotNameListener(CAudioInterfaceBase* owner) : COwnedUpdateListener(owner) {}
        // [main thread]
        ~CExportSlotNameListener() override { clearNotifier(); }
        // "export-slot-names" to every client. [any thread, not audio]
        void onUpdate(const CUpdateRecord* record) override;
    };

    // No provider, no collector, no listenings. [main thread]
    CAudioInterfaceBase() = default;
    // Frees the listener, the listenings and the kept copies. [main thread]
    ~CAudioInterfaceBase() override;

    // The parameter endpoint's init, then the required "viz-collector" (a CAudioVizCollector),
    // then the export slot name listener on the collector. Errors: the base's and the lookup's,
    // with this class's location. [main thread]
    CError* init() override;
    // Detaches the slot name listener, withdraws every viz listen it added and drops the kept
    // copies, then the parameter endpoint's release. [main thread]
    CError* release() override;

    // --- Request handlers, after those of CParamInterfaceBase --------------------------------
    // Each reads its fields from the request reader; a read error is returned and nothing is
    // applied. [main thread]

    // A repeated viz id, a slot outside -1..47 or an empty name adds nothing.
    virtual CError* onListenViz();
    // An id that is not registered does nothing.
    virtual CError* onUnlistenViz();
    // "viz-data" to the asking client: its kept copies, then the new groups of the names it
    // listens to; every other listening client keeps a copy of the new groups of its names.
    virtual CError* onRequestVizData();
    virtual CError* onRequestExportSlotNames();
    virtual CError* onRequestInternalChannelCount();
    virtual CError* onRequestGroupCount();
    virtual CError* onRequestIOChannelCounts();
    virtual CError* onRequestSampleRate();
    // The provider's importChannelLabels; nothing without a provider.
    virtual CError* onImportChannelLabels();

    // --- Called by the plug-in wrapper --------------------------------------------------------

    // Stores the provider (null unbinds) and makes it the gesture sink. [main thread]
    void setDataProvider(CAudioInterfaceDataProvider* provider);
    CAudioInterfaceDataProvider* dataProvider() const { return m_provider; } // [main thread]

    // Senders: one message to a client (index >= 0) or to every client (-1).
    // [any thread, not audio]
    void sendStartViz(int32_t clientIndex);
    void sendStopViz(int32_t clientIndex);
    // Also drops every copy kept for the editors: what they would get belongs to the data just
    // cleared. [any thread, not audio]
    void sendClearClient();
    // Counts from the provider; 1 (and 1, 1, 0) without one. [any thread, not audio]
    void sendInternalChannelCount(int32_t clientIndex);
    void sendGroupCount(int32_t clientIndex);
    void sendIOChannelCounts(int32_t clientIndex);
    // The next sequence number (1 for the first of the instance) and the provider's rate
    // (44,100 without one). [any thread, not audio]
    void sendSampleRate(int32_t clientIndex);
    // The collector's export slot names (int32 0 without slots). A message whose names could
    // not be written is not sent (its error is logged). [any thread, not audio]
    void sendExportSlotNames(int32_t clientIndex);

    // --- State, for checks ----------------------------------------------------------------------

    CAudioVizCollector* vizCollector() const { return m_vizCollector; } // [main thread]
    int32_t vizListeningCount();                                        // [main thread]
    // Records kept for a client until it asks. [main thread]
    int32_t pendingVizRecordCount(int32_t clientIndex);

    // CParamInterfaceBase's table, then the nine requests above. [main thread]
    static void registerTypeEvents(CObjectTypeRecord& record);

private:
    struct CVizListening {
        int32_t slot = -1;
        CString name;
        CAudioVizCollector::CVizEntry* entry = nullptr; // own-data listenings
    };
    // One group of a batch as written: int32 count, the name, count envelopes.
    struct CVizGroup {
        CString name;
        int32_t records = 0;
        CByteBuffer bytes;
    };
    // What one client has not asked for yet.
    struct CClientViz {
        CPtrArray<CVizGroup> groups;
        int32_t records = 0;
        int64_t bytes = 0;
    };

    // Withdraws the listen count a listening added. The caller holds the undo mutex.
    void withdraw(const CVizListening& listening);
    // Whether a client listens to a name (any slot). The caller holds the undo mutex.
    bool clientListensTo(int32_t clientIndex, const CString& name);
    // Appends a copy of group to a client's kept groups and drops the oldest beyond the bounds.
    // The caller holds the undo mutex.
    void keepForClient(int32_t clientIndex, const CVizGroup& group);
    // Splits the groups of a batch (time first, then groups up to the terminator) into groups;
    // a group cut short ends the walk. time gets the batch's time.
    static void splitBatch(const uint8_t* data, int32_t size, double& time, CPtrArray<CVizGroup>& groups);
    // Reads a request's fields up to its client index and refuses a negative index; line is the
    // caller's, for the error's location.
    template <class M>
    CError* readClientIndex(M& request, int32_t line);
    // Answers a request that carries only the asking client's index with send (to that client).
    template <class M>
    CError* answerClient(void (CAudioInterfaceBase::*send)(int32_t), int32_t line);
    // Queues a finished message. [any thread, not audio]
    void sendMessage(int32_t clientIndex, CInterfaceMessageWriter& message);
    // Writes a declared message and queues it. [any thread, not audio]
    template <class M>
    void sendMessage(int32_t clientIndex, const M& message) {
        CInterfaceMessageWriter writer(message);
        sendMessage(clientIndex, writer);
    }

    CAudioInterfaceDataProvider* m_provider = nullptr;
    CAudioVizCollector* m_vizCollector = nullptr;
    CMap<int32_t, CVizListening> m_vizListenings;  // under the undo mutex
    CMap<int32_t, CClientViz*, true> m_pendingViz; // under the undo mutex, by client index
    CExportSlotNameListener* m_slotNameListener = nullptr;
};

} // namespace kel
