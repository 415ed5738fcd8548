// The event bridge of the editor: carries posted calls (argument maps) from any thread to the
// thread that created it, through that thread's run loop, and hands them to its owner there. A
// post never runs anything on the poster's thread and never waits: the call runs on a later turn
// of the loop, also when the poster is the loop's own thread. Releasing the owner unregisters the
// bridge; what was posted and has not run yet is then dropped.
//
// Live bridges and their pending maps are held in one process-wide table under a spin lock, keyed
// by the bridge's address; a queued loop call carries only that key and a sequence id, so a call
// that arrives after its bridge is gone finds nothing and does nothing. Sequence ids are never
// reused, so it cannot reach the pending map of a newer bridge at the same address either.
// postEvent: any thread but the render thread (queueing on the run loop takes its mutex and
// allocates). Everything else: the bridge's thread.
#pragma once

#include "Core/Objects/CObjectEventBridge.h"

#include <cstdint>

namespace kel {

class CMainRunLoop;
class CObjectEventBridgeHandler;

class CUIEventBridge : public CObjectEventBridge {
public:
    // Registers the bridge; it delivers on the calling thread's run loop (the process's main loop
    // when the thread pumps none). [main thread]
    explicit CUIEventBridge(CObjectEventBridgeHandler* owner);
    // Unregisters (freeing pending maps) and lets parked worker threads go, so that none outlives
    // a closing editor. [main thread]
    ~CUIEventBridge() override;

    // Copies the map and queues its delivery; always succeeds. Posting to an unregistered
    // bridge drops the copy silently. [any thread, not audio]
    CError* postEvent(CAttrMap& arguments) override;
    // Leaves the table of live bridges; pending maps are freed without running. [main thread]
    void unregister();

    // Delivers the map stored under id for the bridge registered at key, if both still exist:
    // the owner's handleBridgedEvent runs with it. An error comes back with this class's
    // location line. [main thread]
    static CError* runPosted(const CUIEventBridge* key, int64_t id);
    // The id the next post gets (64 bits, never reused); tests move it near old limits.
    // [any thread, not audio]
    static void setNextSequenceId(int64_t id);
    static int64_t nextSequenceId();
    // Frees every pending map of every bridge (library unload). [main thread]
    static void freeAllPending();
    // Maps posted to this bridge and not yet delivered (under the table's spin lock).
    // [any thread]
    int32_t pendingCount() const;

    // The loop that delivers. [any thread]
    CMainRunLoop& runLoop() const { return *m_loop; }

private:
    CObjectEventBridgeHandler* m_owner; // not owned
    CMainRunLoop* m_loop;               // the creating thread's loop; it must outlive the bridge
};

} // namespace kel
