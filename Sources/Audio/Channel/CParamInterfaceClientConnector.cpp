#include "Audio/Channel/CParamInterfaceClientConnector.h"

#include "Audio/Channel/CParamInterfaceClient.h"

namespace kel {

namespace {
const char* const kSource = "Other/CParamInterface";
} // namespace

CParamInterfaceClientConnector::~CParamInterfaceClientConnector() {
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
    {
        std::lock_guard<std::recursive_mutex> clientGuard(m_clientMutex);
        if (!m_client) {
            result =
                chainError(nullptr, KEL_LOC(kSource, __LINE__), getFullName(),
                           CString("@kelstr_CParamInterfaceClientConnector_onProcessBaseData_NoClientObject "
                                   "No client object defined."));
        } else {
            std::lock_guard<std::recursive_mutex> messageGuard(m_client->messageMutex());
            CInterfaceMessageReader& reader = m_client->messageReader();
            // A reply handler may poll again (a request it sends answers at once): the reply it
            // is reading gets its reader back afterwards.
            const uint8_t* savedData = reader.data();
            const int32_t savedSize = reader.size();
            const int32_t savedPosition = reader.position();
            for (CByteBuffer& block : *inbox) {
                // One reply that fails is logged and skipped: the replies behind it are
                // independent and still reach the editor.
                reader.point(block.data(), block.size(), 0);
                CString name;
                CError* error = reader.readString(name);
                if (!error) error = m_client->runEventNoArgs(name);
                if (error) {
                    error = chainError(error, KEL_LOC(kSource, __LINE__), getFullName());
                    CError::log(error);
                    CError::destroy(error);
                }
            }
            reader.point(savedData, savedSize, savedPosition);
        }
    }
    poolDelete(inbox);
    return result;
}

void CParamInterfaceClientConnector::registerTypeEvents(CObjectTypeRecord& record) {
    CObject::registerTypeEvents(record);
    record.setEventHandler("process-base-data", [](CObject* o) {
        return handlerResult(static_cast<CParamInterfaceClientConnector*>(o)->onProcessBaseData(),
                             KEL_LOC(kSource, __LINE__));
    });
}

} // namespace kel
