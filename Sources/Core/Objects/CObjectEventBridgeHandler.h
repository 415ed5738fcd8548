// The object of a tree that owns an event bridge and receives what the bridge carries: the
// listener calls posted to its thread by event deliveries and bridged posts. For every posted
// argument map it finds the listener by full name, checks that it is still the object the call was
// meant for (same listener id) and runs the named handler event on it.
// Main thread (the bridge's thread).
#pragma once

#include "Core/Objects/CObject.h"

namespace kel {

class CObjectEventBridgeHandler : public CObject {
public:
    // [main thread]
    CObjectEventBridgeHandler() = default;
    ~CObjectEventBridgeHandler() override = default;

    // Runs one posted call: "listener" names the object (looked up from this one), "listener-id"
    // must equal its listener id, "listener-proc" names the event to run with the map. A call
    // whose listener is gone, was replaced or is not named by a valid id is dropped without an
    // error. [main thread]
    virtual CError* handleBridgedEvent(CAttrMap& arguments);
};

} // namespace kel
