// A publisher of changes. Listeners (CUpdateListener) attach under a key, which the notifier turns
// into a subscription id; notifyListeners calls every listener attached under the record's id, on
// the publishing thread, while holding the notifier's mutex. Neither side owns the other and
// either may be destroyed first: a listener reaches its notifier only after checking, in the
// library's registry of live notifiers, that the notifier still exists, and a dying notifier
// leaves the registry and waits for such checks in progress before it goes.
// Any thread but the render thread may publish (publishing takes the notifier's mutex); attaching
// and detaching are made by the listener's owner.
#pragma once

#include "Core/Base/CCheckedObject.h"
#include "Core/Base/CMap.h"

#include <atomic>
#include <cstdint>
#include <pthread.h>

namespace kel {

class CUpdateListener;

// The head of every update record; each notifier appends fields of its own.
struct CUpdateRecord {
    // The object that caused the change (listeners compare it with their owner to ignore their
    // owner's own changes).
    const void* sender = nullptr;
    // Only listeners attached under this id hear the record.
    uint64_t subscriptionId = 0;
};

class CUpdateNotifier : public CCheckedObject {
public:
    // Registers the notifier as live. [any thread, not audio]
    CUpdateNotifier();
    // Leaves the live registry, waits for listener operations that found it live, then frees the
    // listener sets. The listeners keep a reference they will find dead. A derived notifier stops
    // publishing before its destructor runs. [any thread, not audio]
    ~CUpdateNotifier() override;
    CUpdateNotifier(const CUpdateNotifier&) = delete;
    CUpdateNotifier& operator=(const CUpdateNotifier&) = delete;

    // The id for a listener's key: by default the key itself, so a key is usually the address of
    // the object the listener is interested in, or null. [any thread, not audio]
    virtual uint64_t getSubscriptionId(const void* key);

    // Adds the listener to the set of id (made when absent). [any thread, not audio]
    void addListener(CUpdateListener* listener, uint64_t id);
    // Removes the listener from the set of id, and the id with its last listener; nothing when
    // either is absent. [any thread, not audio]
    void removeListener(CUpdateListener* listener, uint64_t id);

    // Calls onUpdate(record) of every listener attached under the record's id (id 0 for a null
    // record), in ascending order of their addresses. A listener may attach, detach or destroy
    // listeners of this notifier from its onUpdate: one detached before its turn is skipped, one
    // attached during the walk first hears the next record. It takes the notifier's mutex and may
    // wait for another notification or an attachment in progress. [any thread, not audio]
    void notifyListeners(const CUpdateRecord* record);

    // Number of listeners attached under id. [any thread, not audio]
    int32_t listenerCount(uint64_t id);

    // Whether a notifier lives at this address. The answer may be stale as soon as it is given
    // unless the caller owns the notifier. [any thread, not audio]
    static bool isLive(const CUpdateNotifier* notifier);

private:
    friend class CUpdateListener;

    // When the notifier at this address is live (and, unless expectedSerial is 0, is the one that
    // was given that serial), keeps it from finishing its destruction until unpin and stores its
    // serial in *serial (may be null).
    static bool pinIfLive(const CUpdateNotifier* notifier, uint64_t expectedSerial, uint64_t* serial);
    void unpin() { m_pins.fetch_sub(1, std::memory_order_release); }

    pthread_mutex_t m_mutex;
    CMap<uint64_t, CMap<CUpdateListener*, int>> m_listeners;
    // Number of this notifier's registration: a later notifier at the same address is a different
    // one to the listeners of this one.
    uint64_t m_serial = 0;
    // Listener operations that found the notifier live and still work with it.
    std::atomic<int32_t> m_pins{0};
};

} // namespace kel
