#include "Audio/Channel/CParamInterfaceClient.h"

#include "Audio/Channel/CParamInterfaceClientConnector.h"
#include "Audio/Params/CAudioParamUpdate.h"
#include "Audio/Params/CAudioPreset.h"
#include "Audio/Params/CAudioPresetBank.h"

#include "Core/Base/KelAssert.h"

#include <limits>

namespace kel {

namespace {

const char* const kSource = "Other/CParamInterfaceClient";

// Kinds of "registry-data".
constexpr int32_t kRegistryDataBank = 0;
constexpr int32_t kRegistryDataMissing = -1;

// Reads count (int32) and that many stream strings into names. A count below 0, or one that the
// bytes left cannot hold (every string takes at least its 4-byte length), fails before anything
// is allocated.
CError* readStringList(CInterfaceMessageReader& reader, CStringArray& names) {
    int32_t count = 0;
    if (CError* error = reader.readInt(count)) return error;
    const int32_t left = reader.size() - reader.position();
    if (count < 0 || count > left / 4)
        return chainError(nullptr, KEL_LOC(kSource, __LINE__), CString::emptyString,
                          CString("@kelstr_CParamInterfaceClient_readStringList_BadCount "
                                  "Invalid text count %1 in reply."),
                          CString::fromInt(count));
    for (int32_t i = 0; i < count; ++i)
        if (CError* error = reader.readString(names.addNew())) return error;
    return nullptr;
}

// A listener's callback error that nobody above can act on.
void logAndDrop(CError* error) {
    if (!error) return;
    CError::log(error);
    CError::destroy(error);
}

// Ends one listening: the base is told (sendRequest), then the entry leaves the map and the
// listener's own record of it (forget).
template <class Map, class Send, class Forget>
void endListening(Map& listenings, int32_t id, Send sendRequest, Forget forget) {
    auto* node = listenings.find(id);
    if (!node) return;
    sendRequest();
    // Found again: the request may have run code that changed the map.
    node = listenings.find(id);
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
    if (m_connector) m_connector->detachClient();
}

CError* CParamInterfaceClient::init() {
    KEL_TRY_IN(CObject::init(), getFullName());
    CParamInterfaceClientConnector* connector = nullptr;
    KEL_TRY_IN(findObjectByAttr(connector, CString("client-connector"), true), getFullName());
    m_connector = connector;
    m_clientIndex = connector->attachClient(this);
    CInterfaceMessageWriter message("request-undo-history");
    message.writeInt(m_clientIndex);
    send(message);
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
    if (m_connector) m_connector->detachClient();
    m_connector = nullptr;
    return CObject::release();
}

void CParamInterfaceClient::onConnectorGone(CParamInterfaceClientConnector* connector) {
    if (m_connector == connector) m_connector = nullptr;
}

// --- Ids and sending -----------------------------------------------------------------------------

int32_t CParamInterfaceClient::makeId(int32_t& count, const char* kind) {
    // In 64 bits: neither the shift nor the sum may wrap before the range is checked.
    const uint64_t n = uint64_t(uint32_t(count)) + 1;
    if (m_clientIndex >= 0 && count >= 0 && n <= uint64_t(kMaxIdsPerKind)) {
        const uint64_t id = (uint64_t(uint32_t(m_clientIndex)) << 16) + n;
        if (id <= uint64_t(std::numeric_limits<int32_t>::max())) {
            count = int32_t(n);
            return int32_t(id);
        }
    }
    CError* error = m_clientIndex < 0
                        ? chainError(nullptr, KEL_LOC(kSource, __LINE__), getFullName(),
                                     CString("@kelstr_CParamInterfaceClient_makeId_NotAttached "
                                             "No %1 id made: no client connector attached."),
                                     CString(kind))
                        : chainError(nullptr, KEL_LOC(kSource, __LINE__), getFullName(),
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
    CByteBuffer& block = m_sending ? nested : m_sendBlock;
    if (!message.finish(block) || !m_connector) return false;
    const bool outer = !m_sending;
    m_sending = true;
    const bool handled = m_connector->sendToBase(block);
    if (outer) m_sending = false;
    // A large request (a preset) does not keep its block.
    if (!block.isInline() && CMemoryPool::blockSize(block.data()) > size_t(kKeptSendBytes)) block.allocate(0);
    return handled;
}

void CParamInterfaceClient::sendById(const char* name, int32_t id) {
    CInterfaceMessageWriter message(name);
    message.writeInt(id);
    send(message);
}

// --- Parameter requests --------------------------------------------------------------------------

int32_t CParamInterfaceClient::listenParam(const CString& paramName, CParamInterfaceParamListener* listener) {
    KEL_ASSERT(listener != nullptr);
    const int32_t id = makeId(m_paramListenerCount, "parameter listener");
    if (id == kNoId) return kNoId;
    // Stored before the request runs: a reply taken in at once must find its listener.
    auto* node = m_paramListenings.findOrInsert(id);
    node->value.name = paramName;
    node->value.listener = listener;
    if (listener) listener->m_paramListenings.add(this, id);
    CInterfaceMessageWriter message("listen-param");
    message.writeString(paramName);
    message.writeInt(id);
    send(message);
    return id;
}

void CParamInterfaceClient::unlistenParam(int32_t id) {
    endListening(
        m_paramListenings, id, [&] { sendById("unlisten-param", id); },
        [&](CParamInterfaceParamListener& listener) { listener.m_paramListenings.remove(this, id); });
}

void CParamInterfaceClient::changeParam(int32_t listenerId, const CAudioParamUpdate& update, int32_t undoId) {
    CInterfaceMessageWriter message("change-param");
    message.writeInt(listenerId);
    message.writeInt(undoId);
    message.check(CAudioParamUpdate::save(update, message.stream()));
    send(message);
}

void CParamInterfaceClient::resetParam(int32_t listenerId, int32_t group, int32_t element, int32_t undoId,
                                       bool flag) {
    CInterfaceMessageWriter message("reset-param");
    message.writeInt(listenerId);
    message.writeInt(group);
    message.writeInt(element);
    message.writeInt(undoId);
    message.writeInt(flag ? 1 : 0);
    send(message);
}

// --- Undo requests -------------------------------------------------------------------------------

int32_t CParamInterfaceClient::createUndoData(const CString& title, bool merge, int32_t mergeId) {
    const int32_t id = makeId(m_undoIdCount, "undo");
    if (id == kNoId) return kNoId;
    CInterfaceMessageWriter message("create-undo-data");
    message.writeInt(id);
    message.writeString(title);
    message.writeInt(merge ? 1 : 0);
    message.writeInt(mergeId);
    send(message);
    return id;
}

void CParamInterfaceClient::removeUndoData(int32_t undoId) {
    sendById("remove-undo-data", undoId);
}

void CParamInterfaceClient::submitUndoData(int32_t undoId, const CString& title) {
    CInterfaceMessageWriter message("submit-undo-data");
    message.writeInt(undoId);
    message.writeString(title);
    send(message);
}

void CParamInterfaceClient::setUndoHistoryPos(int32_t position) {
    sendById("set-undo-history-pos", position);
}

// --- Registry requests ---------------------------------------------------------------------------

void CParamInterfaceClient::listenRegistry(const CString& registryName,
                                           CParamInterfaceRegistryListener* listener, int32_t& id) {
    KEL_ASSERT(listener != nullptr);
    id = makeId(m_registryListenerCount, "registry listener");
    if (id == kNoId) return;
    const int32_t made = id;
    auto* node = m_registryListenings.findOrInsert(made);
    node->value.name = registryName;
    node->value.listener = listener;
    if (listener) listener->m_registryListenings.add(this, made);
    CInterfaceMessageWriter message("listen-registry");
    message.writeString(registryName);
    message.writeInt(made);
    send(message);
    if (listener && m_registryListenings.find(made)) listener->onRegistryListen();
}

void CParamInterfaceClient::unlistenRegistry(int32_t id) {
    endListening(
        m_registryListenings, id, [&] { sendById("unlisten-registry", id); },
        [&](CParamInterfaceRegistryListener& listener) { listener.m_registryListenings.remove(this, id); });
}

void CParamInterfaceClient::setCurrentProgram(int32_t registryListenerId, int32_t programIndex) {
    CInterfaceMessageWriter message("set-current-program");
    message.writeInt(registryListenerId);
    message.writeInt(programIndex);
    send(message);
}

void CParamInterfaceClient::renamePreset(int32_t registryListenerId, int32_t presetIndex,
                                         const CString& title) {
    CInterfaceMessageWriter message("rename-preset");
    message.writeInt(registryListenerId);
    message.writeInt(presetIndex);
    message.writeString(title);
    send(message);
}

void CParamInterfaceClient::activateFactoryPreset(int32_t registryListenerId, int32_t presetIndex) {
    CInterfaceMessageWriter message("activate-factory-preset");
    message.writeInt(registryListenerId);
    message.writeInt(presetIndex);
    send(message);
}

bool CParamInterfaceClient::activatePreset(int32_t registryListenerId, const CAudioPreset& preset,
                                           int32_t group) {
    CInterfaceMessageWriter message("activate-preset");
    message.writeInt(registryListenerId);
    message.writeInt(group);
    message.check(preset.save(message.stream()));
    return send(message);
}

void CParamInterfaceClient::requestPreset(int32_t registryListenerId, int32_t requestId, bool factory,
                                          int32_t presetIndex, int32_t group) {
    CInterfaceMessageWriter message("request-preset");
    message.writeInt(registryListenerId);
    message.writeInt(requestId);
    message.writeInt(factory ? 1 : 0);
    message.writeInt(presetIndex);
    message.writeInt(group);
    send(message);
}

void CParamInterfaceClient::requestBank(int32_t registryListenerId, int32_t requestId, bool factory) {
    CInterfaceMessageWriter message("request-bank");
    message.writeInt(registryListenerId);
    message.writeInt(requestId);
    message.writeInt(factory ? 1 : 0);
    send(message);
}

void CParamInterfaceClient::setDefaultPreset(int32_t registryListenerId, const CAudioPreset& preset) {
    CInterfaceMessageWriter message("set-default-preset");
    message.writeInt(registryListenerId);
    message.check(preset.save(message.stream()));
    send(message);
}

void CParamInterfaceClient::activateDefaultPreset(int32_t registryListenerId) {
    sendById("activate-default-preset", registryListenerId);
}

void CParamInterfaceClient::exchangeShadowPreset(int32_t registryListenerId) {
    sendById("exchange-shadow-preset", registryListenerId);
}

void CParamInterfaceClient::updateShadowPreset(int32_t registryListenerId) {
    sendById("update-shadow-preset", registryListenerId);
}

// --- Reply handlers ------------------------------------------------------------------------------

CError* CParamInterfaceClient::onUpdateUndoHistory() {
    // Read whole into temporaries: a history cut short leaves the copy as it was.
    int32_t position = 0;
    CStringArray titles;
    CError* error = m_messageReader.readInt(position);
    if (!error) error = readStringList(m_messageReader, titles);
    if (error) return chainError(error, KEL_LOC(kSource, __LINE__), getFullName());
    m_undoTitles = std::move(titles);
    m_undoPosition = position;
    KEL_TRY_IN(sendEventNoArgs(CString("undo-history-changed"), false), getFullName());
    return nullptr;
}

CError* CParamInterfaceClient::onUpdateParamInfo() {
    int32_t id = 0;
    KEL_TRY_IN(m_messageReader.readInt(id), getFullName());
    auto* node = m_paramListenings.find(id);
    if (!node || !node->value.listener) return nullptr;
    CParamInterfaceParamListener* listener = node->value.listener;
    KEL_TRY_IN(listener->onParamInfo(m_messageReader), getFullName());
    int32_t hasValues = 0;
    KEL_TRY_IN(m_messageReader.readInt(hasValues), getFullName());
    if (hasValues == 0) return nullptr;
    CAudioParamUpdateBuffer buffer;
    CAudioParamUpdate update;
    KEL_TRY_IN(CAudioParamUpdate::load(buffer, m_messageReader, update, this), getFullName());
    // Looked up again: the listener may have ended its listening, or died, in onParamInfo.
    node = m_paramListenings.find(id);
    if (!node || node->value.listener != listener) return nullptr;
    logAndDrop(listener->onParamValues(update));
    return nullptr;
}

CError* CParamInterfaceClient::onUpdateParam() {
    int32_t id = 0;
    KEL_TRY_IN(m_messageReader.readInt(id), getFullName());
    auto* node = m_paramListenings.find(id);
    if (!node || !node->value.listener) return nullptr;
    CParamInterfaceParamListener* listener = node->value.listener;
    CAudioParamUpdateBuffer buffer;
    CAudioParamUpdate update;
    KEL_TRY_IN(CAudioParamUpdate::load(buffer, m_messageReader, update, this), getFullName());
    logAndDrop(listener->onParamValues(update));
    return nullptr;
}

CError* CParamInterfaceClient::onUpdateRegistry() {
    int32_t id = 0;
    KEL_TRY_IN(m_messageReader.readInt(id), getFullName());
    auto* node = m_registryListenings.find(id);
    if (!node || !node->value.listener) return nullptr;
    CParamInterfaceRegistryListener* listener = node->value.listener;
    int32_t factory = 0;
    CString registryId;
    int32_t index = 0;
    CStringArray names;
    CError* error = m_messageReader.readInt(factory);
    if (!error) error = m_messageReader.readString(registryId);
    if (!error) error = m_messageReader.readInt(index);
    if (!error) error = readStringList(m_messageReader, names);
    if (error) return chainError(error, KEL_LOC(kSource, __LINE__), getFullName());
    listener->onRegistryUpdate(factory != 0, registryId, names, index);
    return nullptr;
}

CError* CParamInterfaceClient::onRegistryData() {
    int32_t id = 0;
    int32_t requestId = 0;
    int32_t kind = 0;
    CError* error = m_messageReader.readInt(id);
    if (!error) error = m_messageReader.readInt(requestId);
    if (!error) error = m_messageReader.readInt(kind);
    if (error) return chainError(error, KEL_LOC(kSource, __LINE__), getFullName());
    auto* node = m_registryListenings.find(id);
    if (!node || !node->value.listener) return nullptr;
    CParamInterfaceRegistryListener* listener = node->value.listener;
    if (kind == kRegistryDataMissing) {
        KEL_TRY_IN(listener->onRegistryDataMissing(requestId), getFullName());
        return nullptr;
    }
    if (kind == kRegistryDataBank) {
        CAudioPresetBank bank;
        KEL_TRY_IN(bank.load(m_messageReader), getFullName());
        KEL_TRY_IN(listener->onBankData(requestId, bank), getFullName());
        return nullptr;
    }
    CAudioPreset preset;
    KEL_TRY_IN(preset.load(m_messageReader), getFullName());
    KEL_TRY_IN(listener->onPresetData(requestId, preset), getFullName());
    return nullptr;
}

// --- Event table ---------------------------------------------------------------------------------

#define KEL_REPLY(name, handler)                                                                             \
    record.setEventHandler(name, [](CObject* o) {                                                            \
        return handlerResult(static_cast<CParamInterfaceClient*>(o)->handler(), KEL_LOC(kSource, __LINE__)); \
    })

void CParamInterfaceClient::registerTypeEvents(CObjectTypeRecord& record) {
    CObject::registerTypeEvents(record);
    KEL_REPLY("update-undo-history", onUpdateUndoHistory);
    KEL_REPLY("update-param-info", onUpdateParamInfo);
    KEL_REPLY("update-param", onUpdateParam);
    KEL_REPLY("update-registry", onUpdateRegistry);
    KEL_REPLY("registry-data", onRegistryData);
}

#undef KEL_REPLY

} // namespace kel
