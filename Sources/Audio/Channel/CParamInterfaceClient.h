// The editor side's end of the parameter channel, as far as the transport needs it: the object
// that replies are dispatched to by name, with the mutex held while one is dispatched and the
// reader its reply handlers read their fields from. The editor-side endpoint builds its listeners,
// ids and reply handlers on this class; it attaches itself to its client connector in its init
// (CParamInterfaceClientConnector::attachClient) and detaches in its release.
// Main thread: replies are dispatched where the client connector's timer ticks.
#pragma once

#include "Audio/Channel/CInterfaceMessage.h"
#include "Core/Objects/CObject.h"

#include <mutex>

namespace kel {

class CParamInterfaceClient : public CObject {
public:
    // [main thread]
    CParamInterfaceClient() = default;
    // [main thread]
    ~CParamInterfaceClient() override = default;

    // Held by the client connector while it dispatches replies to this object. [main thread]
    std::recursive_mutex& messageMutex() { return m_messageMutex; }
    // Stands after the name of the reply being dispatched. [main thread]
    CInterfaceMessageReader& messageReader() { return m_messageReader; }

private:
    std::recursive_mutex m_messageMutex;
    CInterfaceMessageReader m_messageReader;
};

} // namespace kel
