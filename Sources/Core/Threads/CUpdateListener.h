// A subscriber to one CUpdateNotifier under one key. It lives inside its owner and forwards each
// update to it (typically by posting an event through the owner's event bridge). The owner
// attaches and detaches it (setNotifier) from its own thread, one call at a time, and detaches it
// before its own state goes: the notifier may call onUpdate on any thread until the detaching
// call has returned. The notifier may be destroyed first; the listener then finds it dead.
// Attaching, detaching and publishing take mutexes, so none of it runs on the render thread.
#pragma once

#include "Core/Base/CCheckedObject.h"
#include "Core/Threads/CUpdateNotifier.h"
#include "Platform/CSpinLock.h"

#include <cstdint>

namespace kel {

class CUpdateListener : public CCheckedObject {
public:
    // Detached, subscription id 0. [any thread]
    CUpdateListener() = default;
    // Detaches from a notifier that is still live. [any thread, not audio]
    ~CUpdateListener() override;
    CUpdateListener(const CUpdateListener&) = delete;
    CUpdateListener& operator=(const CUpdateListener&) = delete;

    // One update of the notifier, on the publishing thread, while the notifier's mutex is held.
    // [any thread, not audio]
    virtual void onUpdate(const CUpdateRecord* record) = 0;

    // Detaches from the current notifier when it is still live, then attaches to notifier under
    // the id it gives for key. A notifier that is null only detaches; one that no longer exists is
    // remembered but attached to nowhere, and the id keeps its old value. [any thread, not audio]
    void setNotifier(CUpdateNotifier* notifier, const void* key = nullptr);
    // Forgets the notifier, leaving its listener set first when it is still live, so that it never
    // calls a listener that believes itself detached. [any thread, not audio]
    void clearNotifier();

    // The notifier the listener is attached to, or null when it has none or it no longer exists.
    // The answer may be stale unless the caller owns the notifier; the liveness check takes a
    // registry mutex. [any thread, not audio]
    CUpdateNotifier* getNotifier() const;
    // The id it was last attached under (0 before any attachment). [any thread]
    uint64_t getSubscriptionId() const;

private:
    // Guards the three fields below for short reads and writes only; never held while another
    // lock is taken, so an onUpdate may detach listeners without any lock-order cycle.
    mutable CSpinLock m_lock;
    CUpdateNotifier* m_notifier = nullptr;
    // The registration serial of m_notifier when it was found live, else 0.
    uint64_t m_notifierSerial = 0;
    uint64_t m_subscriptionId = 0;
};

// A listener that knows the object it serves.
template <class T>
class COwnedUpdateListener : public CUpdateListener {
public:
    // [any thread]
    explicit COwnedUpdateListener(T* owner = nullptr) : m_owner(owner) {}

    T* getOwner() const { return m_owner; } // [any thread]
    // [main thread]
    void setOwner(T* owner) { m_owner = owner; }

protected:
    T* m_owner;
};

} // namespace kel
