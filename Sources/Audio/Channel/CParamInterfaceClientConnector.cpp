#include "Audio/Channel/CParamInterfaceClientConnector.h"

#include "Audio/Channel/CParamInterfaceClient.h"

namespace kel {

namespace {
const char* const kSource = "Other/CParamInterface";
} // namespace

CParamInterfaceClientConnector::~CParamInterfaceClientConnector() {
    // An endpoint still attached (a tree that destroys the connector first) must not send
    // through it afterwards.
    if (m_client) m_client->onConnectorGone(this);
    CSpinLockGuard guard(m_inboxLock);
    poolDelete(m_inbox);
    m_inbox = nullptr;
}

CError* CParamInterfaceClientConnector::init() {
    if (CError* error = CObject::init()) return chainError(error, KEL_LOC(kSource, __LINE__), getFullName());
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
        if (!m_inbox) m_inbox = poolNew<CPtrArray<CByteBuffer>>();
        m_inbox->addNew(std::move(block));
    }
    if (CError* error = sendEventNoArgs(CString("process-base-data-proxy"), false)) {
        CError::log(error);
        CError::destroy(error);
    }
}

CError* CParamInterfaceClientConnector::onProcessBaseData() {
    CPtrArray<CByteBuffer>* inbox = nullptr;
    {
        CSpinLockGuard guard(m_inboxLock);
        inbox = m_inbox;
        m_inbox = nullptr;
    }
    if (!inbox) return nullptr;
    CError* result = nullptr;
    for (CByteBuffer& block : *inbox) {
        // The client is looked up for each reply and no lock of ours is held while its handler
        // runs: handlers raise events ("param-change" and the others), and the event registry's
        // mutexes must never be taken under a lock that is itself taken inside a delivery (this
        // handler is one), or the two orders meet. A handler may also end the editor's client:
        // the replies behind it then have nobody to go to.
        CParamInterfaceClient* client = attachedClient();
        if (!client) {
            result =
                chainError(nullptr, KEL_LOC(kSource, __LINE__), getFullName(),
                           CString("@kelstr_CParamInterfaceClientConnector_onProcessBaseData_NoClientObject "
                                   "No client object defined."));
            break;
        }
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
            error = chainError(error, KEL_LOC(kSource, __LINE__), getFullName());
            CError::log(error);
            CError::destroy(error);
        }
        // Only when the client is still attached: one ended by its handler is gone.
        if (attachedClient() == client) reader.point(savedData, savedSize, savedPosition);
    }
    poolDelete(inbox);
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
                             KEL_LOC(kSource, __LINE__));
    });
}

} // namespace kel
