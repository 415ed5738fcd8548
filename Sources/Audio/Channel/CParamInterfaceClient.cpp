/*
 * Sends an editor's requests about parameters, registries and undo to the audio side as messages,
 * and routes the replies to the listeners that asked. A request gets its id from makeId where it
 * needs one, is stored in a listening map if replies will follow, and leaves through send, which
 * hands one block to the connector. Replies come in through the event table at the end, whose
 * handlers read m_messageReader and look up the listener by id. init must attach to the connector
 * before any id can be made, and release ends the listenings before it detaches, because their
 * last messages still need the connector.
 */
#include "Audio/Channel/CParamInterfaceClient.h"

#include "Audio/Channel/CParamInterfaceClientConnector.h"
#include "Audio/Channel/ParamChannelMessages.h"
#include "Audio/Params/CAudioParamUpdate.h"
#include "Audio/Params/CAudioPreset.h"
#include "Audio/Params/CAudioPresetBank.h"
#include "Core/Base/ErrorSink.h"

#include "Core/Base/KelAssert.h"

#include <limits>

// The source name that makeId and the reply table put into their error locations.
#define KEL_SOURCE "Other/CParamInterfaceClient"

namespace kel {

namespace {

// Ends one listening: the base is told (sendRequest), then the entry leaves the map and the
// listener's own record of it (forget).
template <class Map, class Send, class Forget>
void endListening(Map& listenings, int32_t id, Send sendRequest, Forget forget) {
    // An unknown id ends here with nothing sent, so ending a listening a second time does no harm.
    auto* node = listenings.find(id);
    if (!node) return;
    sendRequest();
    // Found again: the request may have run code that changed the map.
    node = listenings.find(id);
    // When the entry is already gone, whatever removed it has dealt with the listener too, and the
    // old node pointer must not be used.
    if (!node) return;
    if (node->value.listener) forget(*node->value.listener);
    listenings.removeNode(node);
}

} // namespace

// --- Life cycle ----------------------------------------------------------------------------------

CParamInterfaceClient::~CParamInterfaceClient() {
    // Listenings never ended (the object was destroyed without release): their listeners must
    // not try to end them through this object later.
    for (auto& node : m_paramListenings)
        if (node.value.listener) node.value.listener->m_paramListenings.remove(this, node.key);
    for (auto& node : m_registryListenings)
        if (node.value.listener) node.value.listener->m_registryListenings.remove(this, node.key);
    // After a release m_connector is null, so the connector is told of the detaching only once.
    if (m_connector) m_connector->detachClient();
}

CError* CParamInterfaceClient::init() {
    KEL_TRY_IN(CObject::init(), getFullName());
    CParamInterfaceClientConnector* connector = nullptr;
    KEL_TRY_IN(findObjectByAttr(connector, CString("client-connector"), true), getFullName());
    m_connector = connector;
    // The index must be known before the next line, which writes it into the request, and before
    // makeId, which refuses to work with a negative one.
    m_clientIndex = connector->attachClient(this);
    // The result is ignored: init succeeds even if the request fails, and the copy of the history
    // then stays empty. The answer is taken in by onUpdateUndoHistory.
    send(CRequestUndoHistoryMessage{m_clientIndex});
    return nullptr;
}

CError* CParamInterfaceClient::release() {
    // Over a copy of the ids: each unlisten removes its entry.
    CArray<int32_t> ids;
    for (auto& node : m_paramListenings) ids.add(node.key);
    for (int32_t i = 0; i < ids.count(); ++i) unlistenParam(ids[i]);
    ids.clear();
    for (auto& node : m_registryListenings) ids.add(node.key);
    for (int32_t i = 0; i < ids.count(); ++i) unlistenRegistry(ids[i]);
    // Only now, since the unlisten calls above send through the connector. Clearing the pointer
    // afterwards makes any later send return false and keeps the destructor from detaching again.
    if (m_connector) m_connector->detachClient();
    m_connector = nullptr;
    return CObject::release();
}

void CParamInterfaceClient::onConnectorGone(CParamInterfaceClientConnector* connector) {
    // Notice from a connector other than the one in use leaves the current attachment alone.
    if (m_connector == connector) m_connector = nullptr;
}

// --- Ids and sending -----------------------------------------------------------------------------

int32_t CParamInterfaceClient::makeId(int32_t& count, const char* kind) {
    // In 64 bits: neither the shift nor the sum may wrap before the range is checked.
    const uint64_t n = uint64_t(uint32_t(count)) + 1;
    // For client 2 with a count of 0, n is 1 and the id is 131072 + 1 = 131073, which shifted
    // right by 16 gives 2 again. With a count of 65535, n would be 65536 and the id 196608, which
    // shifts to 3 and would send the replies to another client, so it is refused.
    if (m_clientIndex >= 0 && count >= 0 && n <= uint64_t(kMaxIdsPerKind)) {
        const uint64_t id = (uint64_t(uint32_t(m_clientIndex)) << 16) + n;
        // Client index 32767 is the highest that passes: its last id, with n = 65535, is exactly
        // 2147483647. For index 32768 even the first id is too large.
        if (id <= uint64_t(std::numeric_limits<int32_t>::max())) {
            // The count moves only when an id is made and never goes back, so an ended listening's
            // id is not handed out again and a used-up kind stays used up.
            count = int32_t(n);
            return int32_t(id);
        }
    }
    // The second text also covers a client index too large for a positive id, not just a count
    // that has reached its limit. The error is logged and goes no further; callers see only kNoId.
    CError* error = m_clientIndex < 0
                        ? chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), getFullName(),
                                     CString("@kelstr_CParamInterfaceClient_makeId_NotAttached "
                                             "No %1 id made: no client connector attached."),
                                     CString(kind))
                        : chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), getFullName(),
                                     CString("@kelstr_CParamInterfaceClient_makeId_IdsExhausted "
                                             "No %1 id left for client %2."),
                                     CString(kind), CString::fromInt(m_clientIndex));
    logAndDrop(error);
    return kNoId;
}

bool CParamInterfaceClient::send(CInterfaceMessageWriter& message) {
    // Requests are built in a block the endpoint keeps, so that a drag's stream of "change-param"
    // allocates nothing; a request sent while another is being handled gets a block of its own.
    CByteBuffer nested;
    // While an outer request is being handled its bytes still lie in m_sendBlock, so a nested
    // request must not write there and uses the local buffer.
    CByteBuffer& block = m_sending ? nested : m_sendBlock;
    // Returns before m_sending is touched, so a message that can't be built or has no connector
    // leaves the flag as it was.
    if (!message.finish(block) || !m_connector) return false;
    // Only the outermost call may clear the flag. If a nested one did, the next request sent
    // during the same handling would overwrite the block that the outer call is still using.
    const bool outer = !m_sending;
    m_sending = true;
    const bool handled = m_connector->sendToBase(block);
    if (outer) m_sending = false;
    // A large request (a preset) does not keep its block.
    if (!block.isInline() && CMemoryPool::blockSize(block.data()) > size_t(kKeptSendBytes)) block.allocate(0);
    return handled;
}

// --- Parameter requests --------------------------------------------------------------------------

int32_t CParamInterfaceClient::listenParam(const CString& paramName, CParamInterfaceParamListener* listener) {
    // Should execution go on with a null listener, the entry is stored without a record on the
    // listener's side, and the reply handlers drop whatever arrives for it.
    KEL_ASSERT(listener != nullptr);
    const int32_t id = makeId(m_paramListenerCount, "parameter listener");
    if (id == kNoId) return kNoId;
    // Stored before the request runs: a reply taken in at once must find its listener.
    auto* node = m_paramListenings.findOrInsert(id);
    node->value.name = paramName;
    node->value.listener = listener;
    // Both sides record the listening: the map finds the listener for a reply, and the listener's
    // own record lets it end the listening through this object. Whoever removes one must remove
    // the other, or a dangling pointer stays behind.
    if (listener) listener->m_paramListenings.add(this, id);
    // A failed send isn't reported here; the listening stays stored and its id is returned all the
    // same.
    send(CListenParamMessage{paramName, id});
    return id;
}

void CParamInterfaceClient::unlistenParam(int32_t id) {
    endListening(
        m_paramListenings, id, [&] { send(CUnlistenParamMessage{id}); },
        [&](CParamInterfaceParamListener& listener) { listener.m_paramListenings.remove(this, id); });
}

// The ids are passed on without a look into the maps, so it is up to the receiving side to judge
// them.
void CParamInterfaceClient::changeParam(int32_t listenerId, const CAudioParamUpdate& update, int32_t undoId) {
    send(CChangeParamMessage{listenerId, undoId, CMessageRecord::saving(update)});
}

void CParamInterfaceClient::resetParam(int32_t listenerId, int32_t group, int32_t element, int32_t undoId,
                                       bool flag) {
    send(CResetParamMessage{listenerId, group, element, undoId, flag});
}

// --- Undo requests -------------------------------------------------------------------------------

int32_t CParamInterfaceClient::createUndoData(const CString& title, bool merge, int32_t mergeId) {
    // Undo ids have a counter of their own and no map: nothing is remembered here beyond the
    // count, and the caller must keep the id for the later submit or remove.
    const int32_t id = makeId(m_undoIdCount, "undo");
    if (id == kNoId) return kNoId;
    send(CCreateUndoDataMessage{id, title, merge, mergeId});
    return id;
}

void CParamInterfaceClient::removeUndoData(int32_t undoId) {
    send(CRemoveUndoDataMessage{undoId});
}

void CParamInterfaceClient::submitUndoData(int32_t undoId, const CString& title) {
    send(CSubmitUndoDataMessage{undoId, title});
}

void CParamInterfaceClient::setUndoHistoryPos(int32_t position) {
    send(CSetUndoHistoryPosMessage{position});
}

// --- Registry requests ---------------------------------------------------------------------------

void CParamInterfaceClient::listenRegistry(const CString& registryName,
                                           CParamInterfaceRegistryListener* listener, int32_t& id) {
    KEL_ASSERT(listener != nullptr);
    id = makeId(m_registryListenerCount, "registry listener");
    if (id == kNoId) return;
    // id refers to the caller's variable, which code run by the request could change, so the steps
    // below use this copy.
    const int32_t made = id;
    auto* node = m_registryListenings.findOrInsert(made);
    node->value.name = registryName;
    node->value.listener = listener;
    if (listener) listener->m_registryListenings.add(this, made);
    send(CListenRegistryMessage{registryName, made});
    // The request may have led the listener to end this listening or to be destroyed. Its pointer
    // is used only if the entry is still there.
    if (listener && m_registryListenings.find(made)) listener->onRegistryListen();
}

void CParamInterfaceClient::unlistenRegistry(int32_t id) {
    endListening(
        m_registryListenings, id, [&] { send(CUnlistenRegistryMessage{id}); },
        [&](CParamInterfaceRegistryListener& listener) { listener.m_registryListenings.remove(this, id); });
}

void CParamInterfaceClient::setCurrentProgram(int32_t registryListenerId, int32_t programIndex) {
    send(CSetCurrentProgramMessage{registryListenerId, programIndex});
}

void CParamInterfaceClient::renamePreset(int32_t registryListenerId, int32_t presetIndex,
                                         const CString& title) {
    send(CRenamePresetMessage{registryListenerId, presetIndex, title});
}

void CParamInterfaceClient::activateFactoryPreset(int32_t registryListenerId, int32_t presetIndex) {
    send(CActivateFactoryPresetMessage{registryListenerId, presetIndex});
}

bool CParamInterfaceClient::activatePreset(int32_t registryListenerId, const CAudioPreset& preset,
                                           int32_t group) {
    // The connector's answer is available as soon as send returns, so it can be passed straight
    // back. False also covers a missing connector.
    return send(CActivatePresetMessage{registryListenerId, group, CMessageRecord::saving(preset)});
}

void CParamInterfaceClient::requestPreset(int32_t registryListenerId, int32_t requestId, bool factory,
                                          int32_t presetIndex, int32_t group) {
    // requestId is the caller's own number, not one from makeId. onRegistryData gives it back
    // unchanged, so the caller can match the answer to its request.
    send(CRequestPresetMessage{registryListenerId, requestId, factory, presetIndex, group});
}

void CParamInterfaceClient::requestBank(int32_t registryListenerId, int32_t requestId, bool factory) {
    send(CRequestBankMessage{registryListenerId, requestId, factory});
}

void CParamInterfaceClient::setDefaultPreset(int32_t registryListenerId, const CAudioPreset& preset) {
    send(CSetDefaultPresetMessage{registryListenerId, CMessageRecord::saving(preset)});
}

void CParamInterfaceClient::activateDefaultPreset(int32_t registryListenerId) {
    send(CActivateDefaultPresetMessage{registryListenerId});
}

void CParamInterfaceClient::exchangeShadowPreset(int32_t registryListenerId) {
    send(CExchangeShadowPresetMessage{registryListenerId});
}

void CParamInterfaceClient::updateShadowPreset(int32_t registryListenerId) {
    send(CUpdateShadowPresetMessage{registryListenerId});
}

// --- Reply handlers ------------------------------------------------------------------------------

CError* CParamInterfaceClient::onUpdateUndoHistory() {
    // Read whole into a temporary: a history cut short leaves the copy as it was.
    CUpdateUndoHistoryMessage history;
    KEL_TRY_IN(readFields(m_messageReader, history), getFullName());
    // Titles and position are both replaced before the event is raised, so its handlers see a
    // matching pair. If the event fails, its error is returned but the new history stays.
    m_undoTitles = std::move(history.titles);
    m_undoPosition = history.position;
    KEL_TRY_IN(sendEventNoArgs(CString("undo-history-changed"), false), getFullName());
    return nullptr;
}

CError* CParamInterfaceClient::onUpdateParamInfo() {
    CUpdateParamInfoMessage message;
    // The reply is read in three stages: up to the listener id, then the information by the
    // listener itself, then the values. The id has to come first because it decides who reads the
    // rest.
    KEL_TRY_IN(readFieldsThrough(m_messageReader, message, &message.listenerId), getFullName());
    const int32_t id = message.listenerId;
    auto* node = m_paramListenings.find(id);
    // Can happen in normal use, when a listening ends while a reply is still on its way; it counts
    // as success, not as an error.
    if (!node || !node->value.listener) return nullptr;
    CParamInterfaceParamListener* listener = node->value.listener;
    // The information part is the listener's to read (readParamInfo).
    KEL_TRY_IN(listener->onParamInfo(m_messageReader), getFullName());
    CReceivedUpdate values(this);
    message.values.record = CMessageRecord::loading(values);
    // Reading goes on where the listener stopped, so onParamInfo must consume exactly the
    // information part; otherwise the has-values flag is read from the wrong place.
    KEL_TRY_IN(readFieldsAfter(m_messageReader, message, &message.info), getFullName());
    if (!message.values.present) return nullptr;
    // Looked up again: the listener may have ended its listening, or died, in onParamInfo.
    node = m_paramListenings.find(id);
    if (!node || node->value.listener != listener) return nullptr;
    // An error from the listener's handling of the values is logged here and not returned, unlike
    // read errors and those of onParamInfo.
    logAndDrop(listener->onParamValues(values.update));
    return nullptr;
}

CError* CParamInterfaceClient::onUpdateParam() {
    CUpdateParamMessage message;
    KEL_TRY_IN(readFieldsThrough(m_messageReader, message, &message.listenerId), getFullName());
    auto* node = m_paramListenings.find(message.listenerId);
    if (!node || !node->value.listener) return nullptr;
    CParamInterfaceParamListener* listener = node->value.listener;
    CReceivedUpdate values(this);
    // The record has to be tied to its target before the remaining fields are read, since that
    // read fills values. If it fails, the listener is not called.
    message.update = CMessageRecord::loading(values);
    KEL_TRY_IN(readFieldsAfter(m_messageReader, message, &message.listenerId), getFullName());
    logAndDrop(listener->onParamValues(values.update));
    return nullptr;
}

CError* CParamInterfaceClient::onUpdateRegistry() {
    CUpdateRegistryMessage message;
    KEL_TRY_IN(readFieldsThrough(m_messageReader, message, &message.listenerId), getFullName());
    auto* node = m_registryListenings.find(message.listenerId);
    if (!node || !node->value.listener) return nullptr;
    CParamInterfaceRegistryListener* listener = node->value.listener;
    KEL_TRY_IN(readFieldsAfter(m_messageReader, message, &message.listenerId), getFullName());
    // Called only after every field has been read, so the listener never gets part of a registry
    // state.
    listener->onRegistryUpdate(message.factory, message.registryId, message.names, message.index);
    return nullptr;
}

CError* CParamInterfaceClient::onRegistryData() {
    CRegistryDataMessage message;
    // Reading stops at the kind because it decides which type the record that follows must be
    // loaded into.
    KEL_TRY_IN(readFieldsThrough(m_messageReader, message, &message.kind), getFullName());
    auto* node = m_registryListenings.find(message.listenerId);
    if (!node || !node->value.listener) return nullptr;
    CParamInterfaceRegistryListener* listener = node->value.listener;
    const int32_t requestId = message.requestId;
    // No record is read for this kind; the listener just learns that its request has no data.
    if (message.kind == CRegistryDataMessage::kRegistryDataMissing) {
        KEL_TRY_IN(listener->onRegistryDataMissing(requestId), getFullName());
        return nullptr;
    }
    if (message.kind == CRegistryDataMessage::kRegistryDataBank) {
        CAudioPresetBank bank;
        message.record = CMessageRecord::loading(bank);
        KEL_TRY_IN(readFieldsAfter(m_messageReader, message, &message.kind), getFullName());
        KEL_TRY_IN(listener->onBankData(requestId, bank), getFullName());
        return nullptr;
    }
    // Any kind other than missing or bank is taken as a preset. Bank and preset are locals passed
    // to the callback, so a listener that wants to keep the data must copy or move it out before
    // returning.
    CAudioPreset preset;
    message.record = CMessageRecord::loading(preset);
    KEL_TRY_IN(readFieldsAfter(m_messageReader, message, &message.kind), getFullName());
    KEL_TRY_IN(listener->onPresetData(requestId, preset), getFullName());
    return nullptr;
}

// --- Event table ---------------------------------------------------------------------------------

#define KEL_REPLY(name, handler)                                                                             \
    record.setEventHandler(name, [](CObject* o) {                                                            \
        return handlerResult(static_cast<CParamInterfaceClient*>(o)->handler(),                              \
                             KEL_LOC(KEL_SOURCE, __LINE__));                                                 \
    })

void CParamInterfaceClient::registerTypeEvents(CObjectTypeRecord& record) {
    CObject::registerTypeEvents(record);
    // Each entry calls its handler as a virtual method, so a derived class can override one
    // without registering it again. The cast relies on the table being used only for objects of
    // this class or one derived from it.
    KEL_REPLY(CUpdateUndoHistoryMessage::kName, onUpdateUndoHistory);
    KEL_REPLY(CUpdateParamInfoMessage::kName, onUpdateParamInfo);
    KEL_REPLY(CUpdateParamMessage::kName, onUpdateParam);
    KEL_REPLY(CUpdateRegistryMessage::kName, onUpdateRegistry);
    KEL_REPLY(CRegistryDataMessage::kName, onRegistryData);
}

#undef KEL_REPLY

} // namespace kel
