/*
 * Links an editor to the audio side of its instance by direct calls within one process. On init it
 * looks up a base connector by path and registers for a client index; requests then run on that
 * connector inside sendToBase, while replies wait there until a poll moves them into the inherited
 * inbox. A timer child, created by the first "fps" value, drives the polling. A null
 * m_baseConnector is what marks the object as unregistered, and sending, polling and unregistering
 * all test it first.
 */
#include "Audio/Channel/CParamInterfaceClientConnectorUni.h"

#include "Audio/Channel/CParamInterfaceBaseConnectorUni.h"
#include "Core/Streams/CMemoryReader.h"

#include <cmath>

#define KEL_SOURCE "Other/CParamInterfaceUni"

namespace kel {

CParamInterfaceClientConnectorUni::~CParamInterfaceClientConnectorUni() {
    // A connector destroyed without leaving its parent first must not leave its index behind:
    // the base connector would keep queuing replies for it.
    unregister();
}

CError* CParamInterfaceClientConnectorUni::init() {
    KEL_TRY_IN(CParamInterfaceClientConnector::init(), getFullName());
    // The audio instance's root, when the host binding handed it to the editor.
    CObject* lookupRoot = root() ? root() : this;
    // The attribute holds the address of a pointer, not the root itself, so both levels are
    // tested; if either is null the search stays at this object's own root.
    if (auto* node = lookupRoot->attributes().findCStr("BaseConnectorRootPtr")) {
        auto* holder = static_cast<CObject**>(node->value.pointer());
        if (holder && *holder) lookupRoot = *holder;
    }
    CParamInterfaceBaseConnectorUni* base = nullptr;
    KEL_TRY_IN(lookupRoot->findObjectChecked(base, getAttrString("base-connector")), getFullName());
    const int32_t index = base->registerClient(this);
    if (index < 0)
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), getFullName(),
                          CString("@kelstr_CParamInterfaceClientConnectorUni_init_ClientIndexExhausted "
                                  "No client index left in '%1'."),
                          base->getFullName());
    // Both members are set only once a valid index is in hand, so after a failed init unregister()
    // finds nothing to undo.
    m_baseConnector = base;
    m_clientIndex = index;
    return nullptr;
}

void CParamInterfaceClientConnectorUni::detachFromParent() {
    unregister();
    CParamInterfaceClientConnector::detachFromParent();
}

void CParamInterfaceClientConnectorUni::unregister() {
    // Makes a second call do nothing: detachFromParent followed by the destructor unregisters
    // once. m_clientIndex keeps its old number afterwards, so it must not be used to tell whether
    // the connector is registered.
    if (!m_baseConnector) return;
    m_baseConnector->unregisterClient(m_clientIndex);
    m_baseConnector = nullptr;
}

bool CParamInterfaceClientConnectorUni::sendToBase(CByteBuffer& block) {
    if (!m_baseConnector) return false;
    CMemoryReader reader(block.data(), block.size());
    CError* error = m_baseConnector->processClientData(reader);
    CError::destroy(error);
    return error == nullptr;
}

CError* CParamInterfaceClientConnectorUni::pollBaseData() {
    if (!m_baseConnector) return nullptr;
    // Done ahead of the loop, so that whatever it queues for this client is taken in the same
    // poll.
    m_baseConnector->resyncClientIfBehind(m_clientIndex);
    // The connector's kept block, unless a poll already uses it (a reply handler that polls, or
    // another thread): the replies are copied through it into the inbox.
    CByteBuffer own;
    const bool kept = acquirePollBlock();
    CByteBuffer& block = kept ? m_pollBlock : own;
    while (m_baseConnector && m_baseConnector->takeClientData(m_clientIndex, block)) deliverBaseData(block);
    // Only the poll that acquired the block gives it back; a nested poll doing so would free it
    // for others while the outer poll still reads into it.
    if (kept) releasePollBlock();
    return nullptr;
}

CError* CParamInterfaceClientConnectorUni::attrFps(CAttrValue& value) {
    double fps = 0.0;
    if (!value.readDouble(fps) || !std::isfinite(fps)) fps = 0.0;
    if (m_timer) {
        KEL_TRY_IN(m_timer->setAttrDouble(CString("fps"), fps, true), getFullName());
        return nullptr;
    }
    CAttrMap attributes;
    attributes.findOrInsertCStr("fps")->value.setDouble(fps);
    CObject* timer = nullptr;
    KEL_TRY_IN(createChild(timer, getAttrString("timer-tag"), CString("timer"), true, &attributes),
               getFullName());
    // Stored only after the child was created, so a failed creation is tried again at the next
    // "fps" value; later values just update this timer.
    m_timer = timer;
    listenObject(timer->getFullName(), CString("tick"), CString("timer"));
    return nullptr;
}

CError* CParamInterfaceClientConnectorUni::onTimer() {
    return pollBaseData();
}

void CParamInterfaceClientConnectorUni::registerTypeEvents(CObjectTypeRecord& record) {
    CParamInterfaceClientConnector::registerTypeEvents(record);
    record.setAttrHandler("fps", [](CObject* o, CAttrValue& v) {
        return handlerResult(static_cast<CParamInterfaceClientConnectorUni*>(o)->attrFps(v),
                             KEL_LOC(KEL_SOURCE, __LINE__));
    });
    record.setEventHandler("timer", [](CObject* o) {
        return handlerResult(static_cast<CParamInterfaceClientConnectorUni*>(o)->onTimer(),
                             KEL_LOC(KEL_SOURCE, __LINE__));
    });
}

} // namespace kel
