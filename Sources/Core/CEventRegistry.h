// The record of one tree's listenings: made for the root of every plug-in instance and editor
// tree and shared by all objects of that tree. Each object attached to the tree takes the next
// listener id from it. The shared tree has none.
// Listener ids are taken on the main thread under the id spin lock; listenings are added and
// removed by the event delivery.
#pragma once

#include "Core/CString.h"
#include "Platform/CSpinLock.h"

#include <atomic>
#include <cstdint>

namespace kel {

class CObject;

class CEventRegistry {
public:
    // Takes the next registry id of the process (the first registry gets 1). [main thread]
    CEventRegistry() : m_id(s_nextId.fetch_add(1, std::memory_order_relaxed)) {}
    CEventRegistry(const CEventRegistry&) = delete;
    CEventRegistry& operator=(const CEventRegistry&) = delete;

    int32_t id() const { return m_id; } // [main thread]

    // The next listener id of this tree: 0 for its root, then one more per attached object.
    // [main thread]
    int32_t takeListenerId() {
        CSpinLockGuard guard(m_idLock);
        return m_nextListenerId++;
    }

    // Ends one listening of listener to an event of the target full name and cancels its waiting
    // calls. The registry keeps no listening records yet, so there is nothing to remove.
    // [main thread]
    void removeListener(CObject* listener, const CString& target, const CString& event) {
        (void)listener;
        (void)target;
        (void)event;
    }

private:
    static inline std::atomic<int32_t> s_nextId{1};

    int32_t m_id;
    CSpinLock m_idLock;
    int32_t m_nextListenerId = 0;
};

} // namespace kel
