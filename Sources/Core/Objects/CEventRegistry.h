// The record of one tree's listenings and its event delivery: made for the root of every plug-in
// instance and editor tree and shared by all objects of that tree (the shared tree has none).
// Per sender full name it keeps who listens to which event, and the queue of direct calls that a
// delivery on the listeners' own thread runs before sendEvent returns. Listeners served by an
// event bridge of another thread (or every listener, when posting is forced) get their call
// through that bridge instead.
//
// Threads: any thread but the render thread may dispatch; listenings are added and removed by the
// tree's thread. The registry mutex guards the record map and the use counts; each record's own
// mutex guards its listeners and queue. Both are recursive. No mutex of the registry is held while
// a direct handler runs, so a handler may use any of this, and handlers that send each other's
// senders' events on two threads never wait for each other; a listener's direct calls all run on
// its bridge's thread, one after another.
#pragma once

#include "Core/Base/CArray.h"
#include "Core/Base/CMap.h"
#include "Core/Base/CString.h"
#include "Core/Objects/CAttrValue.h"
#include "Core/Objects/CObjectTypeRecord.h"
#include "Platform/CSpinLock.h"

#include <cstdint>
#include <mutex>
#include <thread>

namespace kel {

class CError;
class CObject;

// One direct call waiting in a sender's queue.
struct CQueuedEventCall {
    CObject* listener;
    CEventHandlerEntry entry;
    std::thread::id thread; // the thread that queued it, the only one that may run it
    uint8_t cancelled;
};

// One listening: the handler entry copied from the listener's type, and the handler's name.
struct CEventListenerEntry {
    CEventHandlerEntry entry;
    CString handlerName;
};

// Everything the registry knows about one sender full name.
class CEventTargetRecord {
public:
    CEventTargetRecord() = default;
    // Tells ThreadSanitizer that the mutex is gone (records live in pool blocks). [main thread]
    ~CEventTargetRecord();
    CEventTargetRecord(const CEventTargetRecord&) = delete;
    CEventTargetRecord& operator=(const CEventTargetRecord&) = delete;

    std::recursive_mutex mutex;
    // One per listener entry plus one per operation in progress; guarded by the registry mutex.
    int32_t useCount = 0;
    // Event name to its listeners, ordered by the listener objects' addresses.
    CMap<CString, CMap<CObject*, CEventListenerEntry>> events;
    CArray<CQueuedEventCall> queue;
    int32_t nextCall = 0; // the first queued call not yet taken
};

class CEventRegistry {
public:
    // Takes the next registry id of the process (the first registry gets 1) and enters the
    // process-wide map of registries. [main thread]
    CEventRegistry();
    // Leaves the map and frees every record. [main thread]
    ~CEventRegistry();
    CEventRegistry(const CEventRegistry&) = delete;
    CEventRegistry& operator=(const CEventRegistry&) = delete;

    int32_t id() const { return m_id; } // [any thread]

    // The next listener id of this tree: 0 for its root, then one more per attached object.
    // [main thread]
    int32_t takeListenerId() {
        CSpinLockGuard guard(m_idLock);
        return m_nextListenerId++;
    }

    // Makes listener hear event of the sender named target through handler. A listening that
    // exists is updated. [main thread]
    void addListener(CObject* listener, const CString& handlerName, const CString& target,
                     const CString& event, const CEventHandlerEntry& entry);
    // Ends one listening and cancels every waiting direct call of that listener for the target,
    // whatever its event. [main thread]
    void removeListener(CObject* listener, const CString& target, const CString& event);

    // Delivers event of the sender to its listeners: posted through the listener's bridge when
    // the bridge runs on another thread or postAlways is set, directly (before returning)
    // otherwise. Writes the reserved arguments into arguments. The first posting error or the
    // error of the last direct call run is returned. Takes the registry's recursive mutexes and
    // copies maps for posting. [any thread, not audio]
    CError* dispatch(const CString& sender, const CString& event, CAttrMap& arguments, bool postAlways);

    // Delivers to the tree whose registry has the id, posting every call, for code that must not
    // hold a reference to a tree that may be gone. An id no longer in use is no error.
    // [any thread, not audio]
    static CError* dispatchById(int32_t registryId, const CString& sender, const CString& event,
                                CAttrMap& arguments);

    // Listeners of event of the sender, and the direct calls still waiting for the sender; for
    // tests. [main thread]
    int32_t listenerCount(const CString& target, const CString& event);
    int32_t waitingCallCount(const CString& target);
    bool hasRecord(const CString& target);

private:
    // Finds (or, with create, makes) the record of target and adds one use. Null when absent.
    CEventTargetRecord* acquireRecord(const CString& target, bool create);
    // Drops one use; the record is freed at 0.
    void releaseRecord(const CString& target, CEventTargetRecord* record);
    // Runs this thread's waiting calls of the record, one per turn; see dispatch.
    static CError* runQueuedCalls(CEventTargetRecord& record, CAttrMap& arguments);

    int32_t m_id;
    CSpinLock m_idLock;
    int32_t m_nextListenerId = 0;
    std::recursive_mutex m_mutex;
    CMap<CString, CEventTargetRecord*> m_records;
};

} // namespace kel
