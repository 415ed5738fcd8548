/*
 * Hands out client indexes and routes replies to the queues of registered clients. The client map
 * shares the queue lock with the queues, so a reply cannot slip in for a client that is being
 * removed. Calls out to client connectors and to the endpoint are made after that lock is
 * released.
 */
#include "Audio/Channel/CParamInterfaceBaseConnectorUni.h"

#include "Audio/Channel/CParamInterfaceClientConnectorUni.h"
#include "Core/Base/KelLog.h"

namespace kel {

CParamInterfaceBaseConnectorUni::~CParamInterfaceBaseConnectorUni() {
    CMap<int32_t, CParamInterfaceClientConnectorUni*> clients;
    {
        CSpinLockGuard guard(m_queueLock);
        clients = m_clients;
        m_clients.clear();
    }
    for (auto& node : clients) node.value->onBaseConnectorGone(this);
}

void CParamInterfaceBaseConnectorUni::sendToClient(int32_t clientIndex, CByteBuffer& block,
                                                   const CInterfaceReplyKey& key) {
    if (block.size() <= 0) return;
    CSpinLockGuard guard(m_queueLock);
    if (clientIndex != -1) {
        if (m_clients.find(clientIndex)) queueClientDataLocked(clientIndex, block, key, false);
        return;
    }
    for (auto* node = m_clients.first(); node; node = node->next())
        queueClientDataLocked(node->key, block, key, node->next() != nullptr);
}

int32_t CParamInterfaceBaseConnectorUni::registerClient(CParamInterfaceClientConnectorUni* client) {
    if (!client) return -1;
    int32_t index = -1;
    {
        CSpinLockGuard guard(m_queueLock);
        // The last index given out is 32767, whose listener ids start at 32767 << 16 = 2147418112
        // and still fit an int32; 32768 << 16 would not. The first is -1 + 1 = 0.
        if (m_lastClientIndex + 1 < kClientIndexLimit) {
            index = ++m_lastClientIndex;
            m_clients.findOrInsert(index)->value = client;
        }
    }
    if (index < 0)
        logLine("No client index left: %d editors have registered. // %s", int(kClientIndexLimit),
                CString::initNarrowCopy(getFullName()).narrowData());
    return index;
}

void CParamInterfaceBaseConnectorUni::unregisterClient(int32_t clientIndex) {
    bool removed = false;
    {
        CSpinLockGuard guard(m_queueLock);
        removed = m_clients.remove(clientIndex);
        removeQueueLocked(clientIndex);
    }
    // Only the call that really removed the client informs the endpoint, so unregistering twice
    // does not end its edits twice.
    if (removed) notifyClientGone(clientIndex);
}

bool CParamInterfaceBaseConnectorUni::isClientRegistered(int32_t clientIndex) {
    CSpinLockGuard guard(m_queueLock);
    return m_clients.find(clientIndex) != nullptr;
}

void CParamInterfaceBaseConnectorUni::registerTypeEvents(CObjectTypeRecord& record) {
    CObject::registerTypeEvents(record);
}

} // namespace kel
