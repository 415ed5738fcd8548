// "other:param-interface-base-connector-uni": the same-process base connector, the only kind the
// system has. The instance tree holds one ("interface-base-connector"); each editor's client
// connector registers with it, receives a client index (0 for the first, then 1, 2 ...; never
// reused while the connector lives) and pulls the replies queued under that index.
// Registration, unregistration and queuing share the queue lock; see CParamInterfaceBaseConnector
// for the queue rules and threads.
#pragma once

#include "Audio/Channel/CParamInterfaceBaseConnector.h"

namespace kel {

class CParamInterfaceClientConnectorUni;

class CParamInterfaceBaseConnectorUni : public CParamInterfaceBaseConnector {
public:
    // Client indexes stop below this value: a listener id is (client index << 16) + n and must
    // stay a positive int32, from which the audio side recovers the index by shifting back.
    static constexpr int32_t kClientIndexLimit = 0x8000;

    // No clients; the last index handed out is -1. [main thread]
    CParamInterfaceBaseConnectorUni() = default;
    // Tells the client connectors still registered that it is gone, so that none of them
    // reaches it afterwards (an editor may outlive its instance). [main thread]
    ~CParamInterfaceBaseConnectorUni() override;

    // To one registered client, or a copy to each registered client in ascending index order
    // (the last one gets the block itself). Nothing without such a client. [any thread, not audio]
    void sendToClient(int32_t clientIndex, CByteBuffer& block, const CInterfaceReplyKey& key) override;
    using CParamInterfaceBaseConnector::sendToClient;

    // The next client index, with the connector stored under it; -1 (logged) when the indexes
    // are used up, or for a null connector. [main thread]
    int32_t registerClient(CParamInterfaceClientConnectorUni* client);
    // Removes the client and its queue with the blocks still in it, then tells the endpoint, so
    // that edits the client left open are ended. An index not registered changes nothing.
    // [main thread]
    void unregisterClient(int32_t clientIndex);
    // Whether a client is registered under the index. [any thread, not audio]
    bool isClientRegistered(int32_t clientIndex);

    // CObject's handlers; none of its own. [main thread]
    static void registerTypeEvents(CObjectTypeRecord& record);

private:
    int32_t m_lastClientIndex = -1;
    CMap<int32_t, CParamInterfaceClientConnectorUni*> m_clients; // not owned
};

} // namespace kel
