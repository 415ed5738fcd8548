#include "Audio/Channel/CParamInterfaceClientConnector.h"

#include "Audio/Channel/CParamInterfaceClient.h"
#include "Core/Base/StorageFailure.h"

#define KEL_SOURCE "Other/CParamInterface"

namespace kel {

CParamInterfaceClientConnector::~CParamInterfaceClientConnector() {
    // An endpoint still attached (a tree that destroys the connector first) must not send
    // through it afterwards.
    if (m_client) m_client->onConnectorGone(this);
    CSpinLockGuard guard(m_inboxLock);
    for (int32_t i = 0; i < m_inbox.count(); ++i) poolDelete(m_inbox[i]);
    for (int32_t i = 0; i < m_spareBlocks.count(); ++i) poolDelete(m_spareBlocks[i]);
    m_inbox.clear();
    m_spareBlocks.clear();
}

CError* CParamInterfaceClientConnector::init() {
    KEL_TRY_IN(CObject::init(), getFullName());
    listenObject(getFullName(), CString("process-base-data-proxy"), CString("process-base-data"));
    return nullptr;
}

CError* CParamInterfaceClientConnector::pollBaseData() {
    return nullptr;
}

int32_t CParamInterfaceClientConnector::attachClient(CParamInterfaceClient* client) {
    std::lock_guard<std::recursive_mutex> guard(m_clientMutex);
    m_client = client;
    return m_clientIndex;
}

void CParamInterfaceClientConnector::detachClient() {
    std::lock_guard<std::recursive_mutex> guard(m_clientMutex);
    m_client = nullptr;
}

void CParamInterfaceClientConnector::deliverBaseData(CByteBuffer& block) {
    {
        CSpinLockGuard guard(m_inboxLock);
        CByteBuffer* slot = nullptr;
        if (!m_spareBlocks.isEmpty()) {
            slot = m_spareBlocks.last();
            m_spareBlocks.removeAt(m_spareBlocks.count() - 1);
        } else {
            slot = poolNew<CByteBuffer>();
            if (!slot) storageExhausted(sizeof(CByteBuffer));
        }
        if (block.size() > kKeptBlockBytes) {
            *slot = std::move(block);
        } else {
            *slot = block; // into the kept block's storage; the caller keeps its own
            block.resize(0);
        }
        m_inbox.add(slot);
    }
    static const CString kProxy("process-base-data-proxy");
    CAttrMap nested;
    const bool own = !m_proxyArgsBusy.exchange(true, std::memory_order_acquire);
    CError* error = sendEvent(kProxy, own ? m_proxyArgs : nested, false);
    if (own) m_proxyArgsBusy.store(false, std::memory_order_release);
    if (error) {
        CError::log(error);
        CError::destroy(error);
    }
}

void CParamInterfaceClientConnector::recycleBlock(CByteBuffer* block) {
    CSpinLockGuard guard(m_inboxLock);
    if (m_spareBlocks.count() >= kSpareBlocks) {
        poolDelete(block);
        return;
    }
    if (!block->isInline() && CMemoryPool::blockSize(block->data()) > size_t(kKeptBlockBytes))
        block->allocate(0);
    block->resize(0);
    m_spareBlocks.add(block);
}

void CParamInterfaceClientConnector::releasePollBlock() {
    if (!m_pollBlock.isInline() && CMemoryPool::blockSize(m_pollBlock.data()) > size_t(kKeptBlockBytes))
        m_pollBlock.allocate(0);
    m_pollBlock.resize(0);
    m_pollBlockBusy.store(false, std::memory_order_release);
}

CError* CParamInterfaceClientConnector::onProcessBaseData() {
    CArray<CByteBuffer*> inbox;
    {
        CSpinLockGuard guard(m_inboxLock);
        inbox = std::move(m_inbox);
        m_inbox.clear();
    }
    CError* result = nullptr;
    for (int32_t i = 0; i < inbox.count(); ++i) {
        // The client is looked up for each reply and no lock of ours is held while its handler
        // runs: handlers raise events ("param-change" and the others), and the event registry's
        // mutexes must never be taken under a lock that is itself taken inside a delivery (this
        // handler is one), or the two orders meet. A handler may also end the editor's client:
        // the replies behind it then have nobody to go to.
        CParamInterfaceClient* client = result ? nullptr : attachedClient();
        if (!client) {
            if (!result)
                result = chainError(
                    nullptr, KEL_LOC(KEL_SOURCE, __LINE__), getFullName(),
                    CString("@kelstr_CParamInterfaceClientConnector_onProcessBaseData_NoClientObject "
                            "No client object defined."));
            recycleBlock(inbox[i]);
            continue;
        }
        const CByteBuffer& block = *inbox[i];
        CInterfaceMessageReader& reader = client->messageReader();
        // A reply handler may poll again (a request it sends answers at once): the reply it is
        // reading gets its reader back afterwards.
        const uint8_t* savedData = reader.data();
        const int32_t savedSize = reader.size();
        const int32_t savedPosition = reader.position();
        // One reply that fails is logged and skipped: the replies behind it are independent and
        // still reach the editor.
        reader.point(block.data(), block.size(), 0);
        CString name;
        CError* error = reader.readString(name);
        if (!error) error = client->runEventNoArgs(name);
        if (error) {
            error = chainError(error, KEL_LOC(KEL_SOURCE, __LINE__), getFullName());
            CError::log(error);
            CError::destroy(error);
        }
        // Only when the client is still attached: one ended by its handler is gone.
        if (attachedClient() == client) reader.point(savedData, savedSize, savedPosition);
        recycleBlock(inbox[i]);
    }
    return result;
}

CParamInterfaceClient* CParamInterfaceClientConnector::attachedClient() {
    std::lock_guard<std::recursive_mutex> guard(m_clientMutex);
    return m_client;
}

void CParamInterfaceClientConnector::registerTypeEvents(CObjectTypeRecord& record) {
    CObject::registerTypeEvents(record);
    record.setEventHandler("process-base-data", [](CObject* o) {
        return handlerResult(static_cast<CParamInterfaceClientConnector*>(o)->onProcessBaseData(),
                             KEL_LOC(KEL_SOURCE, __LINE__));
    });
}

} // namespace kel
