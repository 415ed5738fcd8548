// The editor side's end of the parameter channel's transport. The editor-side endpoint
// (CParamInterfaceClient) sends its requests through sendToBase, which runs them on the audio side
// before it returns; the replies queued for this connector's client index are taken in by
// pollBaseData (on each tick of the connector's timer, or when editor code polls), moved into the
// inbox and dispatched by name on the attached client through the connector's own event
// "process-base-data-proxy", which the connector listens to with its handler
// "process-base-data": on the main thread the dispatch runs at once, within the poll; a poll made
// on another thread has it posted to the main thread.
//
// A reply that fails (no handler of its name, an unreadable field) is logged and skipped; the
// replies after it are still dispatched. Replies that arrive while no client is attached, or
// behind a reply whose handler ended the client, are lost (logged). No lock is held while a
// reply's handler runs: the dispatch itself runs inside an event delivery, and the handlers raise
// events of their own.
// Main thread, except that the inbox may be filled from a poll on another thread.
#pragma once

#include "Core/Base/CArray.h"
#include "Core/Base/CByteBuffer.h"
#include "Core/Objects/CObject.h"
#include "Platform/CSpinLock.h"

#include <atomic>
#include <cstdint>
#include <mutex>

namespace kel {

class CParamInterfaceClient;

class CParamInterfaceClientConnector : public CObject {
public:
    // Client index -1, no client, no inbox. [main thread]
    CParamInterfaceClientConnector() = default;
    // Tells an attached endpoint that it is gone, then frees the inbox. [main thread]
    ~CParamInterfaceClientConnector() override;

    // CObject's init, then listens to its own "process-base-data-proxy" with "process-base-data".
    // [main thread]
    CError* init() override;

    // --- Virtual operations after those of CObject -------------------------------------------

    // Runs one request (a whole message) on the audio side; true when it ran without error.
    // The error itself is not reported: a failed request leaves no trace. [main thread]
    virtual bool sendToBase(CByteBuffer& block) = 0;
    // Takes in the replies queued for this client; nothing here. [any thread, not audio]
    virtual CError* pollBaseData();
    // Handler of "process-base-data": dispatches the inbox to the attached client, in order.
    // [main thread]
    virtual CError* onProcessBaseData();

    // --- Operations -----------------------------------------------------------------------------

    // Attaches the client endpoint and returns the client index. [main thread]
    int32_t attachClient(CParamInterfaceClient* client);
    // [main thread]
    void detachClient();
    // Puts one reply block into the inbox (the caller's block is left empty, keeping its
    // storage) and raises the dispatch; an error of the dispatch is logged.
    // [any thread, not audio]
    void deliverBaseData(CByteBuffer& block);

    int32_t clientIndex() const { return m_clientIndex; } // [main thread]

    // CObject's handlers and the event "process-base-data". [main thread]
    static void registerTypeEvents(CObjectTypeRecord& record);

protected:
    int32_t m_clientIndex = -1;

private:
    // The client attached now, or null. [main thread]
    CParamInterfaceClient* attachedClient();

    std::recursive_mutex m_clientMutex;
    CParamInterfaceClient* m_client = nullptr; // not owned
    // Blocks kept for reuse by the inbox, and the largest storage a kept block holds on to.
    static constexpr int32_t kSpareBlocks = 16;
    static constexpr int32_t kKeptBlockBytes = 1024;

    // Gives an inbox block back for reuse (or frees it when enough are kept).
    void recycleBlock(CByteBuffer* block);

    CSpinLock m_inboxLock;
    CArray<CByteBuffer*> m_inbox;       // owned, oldest first, under the inbox lock
    CArray<CByteBuffer*> m_spareBlocks; // owned, under the inbox lock
    // The arguments of "process-base-data-proxy", kept so that a delivery allocates nothing;
    // a delivery that finds them in use (nested, or on another thread) makes its own.
    CAttrMap m_proxyArgs;
    std::atomic<bool> m_proxyArgsBusy{false};

protected:
    // A block for a poll to take replies into, kept from one poll to the next: take it with
    // acquirePollBlock (false: in use, by a nested poll or another thread; use one of your own)
    // and give it back with releasePollBlock. [any thread, not audio]
    bool acquirePollBlock() { return !m_pollBlockBusy.exchange(true, std::memory_order_acquire); }
    void releasePollBlock();
    CByteBuffer m_pollBlock;

private:
    std::atomic<bool> m_pollBlockBusy{false};
};

} // namespace kel
