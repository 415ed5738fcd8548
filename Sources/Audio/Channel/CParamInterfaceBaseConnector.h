// The audio side's end of the parameter channel's transport. Requests from editors arrive here and
// run synchronously on the linked audio-side endpoint (CParamInterfaceBase); replies leave through
// per-client queues that each editor's client connector empties when it polls. The queues are the
// only part any thread may touch: a parameter written by the host's automation thread queues its
// replies from there.
//
// Queue rules (what a client connector may rely on):
// - replies for one client are taken in the order they were queued, oldest first; a block of size
//   0 is never queued; a reply for a client index that is not registered is dropped;
// - a reply carries a key (CInterfaceReplyKey). A parameter-values reply replaces a queued one of
//   the same listener and the same extent (group, first element, count, replace flag), and a
//   full-state reply (undo history, registry state) replaces a queued one of the same kind and
//   listener: the old block goes and the new one is appended, so the client still sees every
//   change in order and ends in the same state. Nothing else is merged or dropped;
// - a client whose queue still holds kQueueLimit blocks has fallen behind (an editor that stopped
//   polling while the host automates): its parameter replies are dropped from the queue, the
//   overflow is logged once per client, and on its next poll the endpoint sends the information
//   and values of every parameter that client listens to again, in full. Other replies stay.
//
// Queued replies live in records that the connector keeps for reuse, each with its block's
// storage: a steady stream of replies (a drag, a meter) costs no allocation once the records
// exist. The bytes are copied into a record and out of it again (callers keep their blocks'
// storage too); only a block larger than kKeptBlockBytes moves instead.
//
// Threads: requests and polls on the main thread; sendToClient from any thread but the render
// thread. Lock order: base lock, then the endpoint's request mutex; the queue lock is a spin lock
// held only to move blocks, never while anything else runs.
#pragma once

#include "Core/Base/CArray.h"
#include "Core/Base/CByteBuffer.h"
#include "Core/Base/CMap.h"
#include "Core/Objects/CObject.h"
#include "Platform/CSpinLock.h"

#include <cstdint>
#include <mutex>

namespace kel {

class CMemoryReader;
class CParamInterfaceBase;

// What a reply is, for the queue's merging and overflow rules.
struct CInterfaceReplyKey {
    enum Kind : int32_t {
        kPlain = 0,       // never merged, never dropped
        kParamValues = 1, // "update-param": merged per listener and extent, dropped on overflow
        kParamInfo = 2,   // "update-param-info": never merged, dropped on overflow
        kState = 3,       // a reply that carries a whole state: merged per listener and detail
    };
    Kind kind = kPlain;
    int32_t listenerId = 0;
    // kParamValues: the extent of the update; kState: which state (for example a registry kind).
    int64_t detail = 0;
};

class CParamInterfaceBaseConnector : public CObject {
public:
    // Blocks one client's queue may hold before the client counts as fallen behind.
    static constexpr int32_t kQueueLimit = 1024;
    // Records kept for reuse, and the largest block storage a kept record holds on to.
    static constexpr int32_t kSpareRecords = 32;
    static constexpr int32_t kKeptBlockBytes = 1024;

    // No base, no queues. [main thread]
    CParamInterfaceBaseConnector() = default;
    // Frees every queue with its blocks. [main thread]
    ~CParamInterfaceBaseConnector() override;

    // --- Virtual operations after those of CObject -------------------------------------------

    // Queues a reply for one client (index >= 0) or for every registered client (-1), taking the
    // block's bytes (the caller's block is left empty; its storage stays with it unless the
    // bytes were moved). [any thread, not audio]
    virtual void sendToClient(int32_t clientIndex, CByteBuffer& block, const CInterfaceReplyKey& key) = 0;
    // Runs one request on the linked endpoint: the reader stands at the start of the message.
    // Errors: NoBaseObject, an unreadable name, an unknown name, the handler's. [main thread]
    virtual CError* processClientData(CMemoryReader& reader);

    // --- Operations -----------------------------------------------------------------------------

    // A reply without a key. [any thread, not audio]
    void sendToClient(int32_t clientIndex, CByteBuffer& block) { sendToClient(clientIndex, block, {}); }
    // Links the endpoint (null unlinks); the endpoint calls it from its init and release.
    // [main thread]
    void setBase(CParamInterfaceBase* base);
    // Empties block, then puts the oldest block queued for the client into it (into the block's
    // own storage when it holds the bytes); false when there is none. [any thread, not audio]
    bool takeClientData(int32_t clientIndex, CByteBuffer& block);
    // The size of the oldest block queued for the client, 0 when none. [any thread, not audio]
    int32_t queuedClientDataSize(int32_t clientIndex);
    // Blocks queued for the client. [any thread, not audio]
    int32_t queuedClientCount(int32_t clientIndex);
    // When the client's queue overflowed since the last call, asks the endpoint to send that
    // client its parameters' state again (and logs the overflow the first time). The client
    // connector calls it before it takes its replies. [main thread]
    void resyncClientIfBehind(int32_t clientIndex);

protected:
    // One queued reply.
    struct CQueuedReply {
        CByteBuffer block;
        CInterfaceReplyKey key;
    };
    // One client's queue and its overflow state.
    struct CClientQueue {
        ~CClientQueue() {
            for (int32_t i = 0; i < replies.count(); ++i) poolDelete(replies[i]);
        }
        CArray<CQueuedReply*> replies; // owned, oldest first
        bool resyncPending = false;
        bool overflowSeen = false;  // logged once per client
        bool overflowToLog = false; // logged outside the spin lock by the next resync
    };

    // Appends to the client's queue, applying the merging and overflow rules; a block of size 0
    // is ignored. When copy is set the bytes are copied, else moved. The caller holds the queue
    // lock. [any thread, not audio]
    void queueClientDataLocked(int32_t clientIndex, CByteBuffer& block, const CInterfaceReplyKey& key,
                               bool copy);
    // Drops the client's queue with its blocks. The caller holds the queue lock.
    // [any thread, not audio]
    void removeQueueLocked(int32_t clientIndex);
    // A record to fill: a kept one, or a new one. The caller holds the queue lock.
    CQueuedReply* takeRecordLocked();
    // Empties a record that left its queue and keeps it for reuse (or frees it when enough are
    // kept). The caller holds the queue lock.
    void recycleRecordLocked(CQueuedReply* record);
    // Tells the linked endpoint that a client is gone, under the base lock. [main thread]
    void notifyClientGone(int32_t clientIndex);

    CSpinLock m_queueLock;
    CMap<int32_t, CClientQueue*, true> m_queues;
    CArray<CQueuedReply*> m_spareRecords; // owned, under the queue lock
    std::recursive_mutex m_baseMutex;
    CParamInterfaceBase* m_base = nullptr;
};

} // namespace kel
