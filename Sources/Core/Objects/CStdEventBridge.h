// "ui:ui-event-bridge": the object that holds a whole editor tree and serves every object in it
// with its event bridge, so that their listener calls and bridged posts run on the thread that
// made it (the main thread). Releasing it detaches the bridge first: calls still pending are
// dropped, never run against a tree that is going away. [main thread]
#pragma once

#include "Core/Objects/CObjectEventBridgeHandler.h"

namespace kel {

class CObjectTypeRecord;
class CUIEventBridge;

class CStdEventBridge : public CObjectEventBridgeHandler {
public:
    // Creates the bridge and makes this object the owner of an event bridge that delivers on the
    // constructing thread. [main thread]
    CStdEventBridge();
    // Destroys the bridge. [main thread]
    ~CStdEventBridge() override;

    // Unregisters the bridge, then releases the object. [main thread]
    CError* release() override;

    // CObject's handlers (the event "release-child-bridged"). [main thread]
    static void registerTypeEvents(CObjectTypeRecord& record);

    CUIEventBridge* bridge() const { return m_bridge; } // [main thread]

private:
    CUIEventBridge* m_bridge;
};

} // namespace kel
