/*
 * Serves editors' requests on parameters and the undo history, and sends the results back as
 * replies. runRequest points one shared reader at the request bytes and runs the handler that
 * registerTypeEvents bound to the request's name; the handler takes its own fields from that
 * reader. Parameter changes come back through CParamListener::onUpdate, and replies leave through
 * sendReply and the connector. Pending undo steps and listeners are kept by id and guarded by the
 * undo mutex. Locks are taken in the order request mutex, undo mutex, parameter lock.
 */
#include "Audio/Channel/CParamInterfaceBase.h"

#include "Audio/Channel/CParamEditGestureSink.h"
#include "Audio/Channel/CParamInterfaceBaseConnector.h"
#include "Audio/Channel/ParamChannelMessages.h"
#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamInfo.h"
#include "Audio/Params/CAudioParamUndoData.h"
#include "Core/Base/CStringArray.h"

#include <algorithm>
#include <vector>

#define KEL_SOURCE "Other/CParamInterfaceBase"

namespace kel {

namespace {

constexpr int32_t kFormatGroup = CAudioParamUpdate::kFormatGroup;

// The client a listener's or an undo step's replies belong to.
int32_t paramInterfaceBaseClientOf(int32_t id) {
    // The high half of an id is the client index and the low 16 bits tell one client's ids apart:
    // 0x00030005 belongs to client 3.
    return id >> 16;
}

// Whether an information is usable: a parameter whose elements have no size has none.
bool hasUsableInfo(const CAudioParamInfo* info) {
    return info && info->elementSize >= 1;
}

// The key under which a values reply merges: its listener and exact extent. An extent too wide
// to pack is never merged.
CInterfaceReplyKey valuesKey(int32_t listenerId, const CAudioParamUpdate& u) {
    CInterfaceReplyKey key;
    key.listenerId = listenerId;
    // The limits match the bit widths used below: 16 bits for the group, 24 for the first element,
    // 23 for the count. A larger value would spill into its neighbour and make two different
    // extents look equal.
    if (u.group < 0 || u.group > 0xFFFF || u.firstElement < 0 || u.firstElement >= (1 << 24) ||
        u.elementCount < 0 || u.elementCount >= (1 << 23))
        return key;
    key.kind = CInterfaceReplyKey::kParamValues;
    // Group 1, first element 2, count 3 with replace gives (1 << 48) | (2 << 24) | (3 << 1) | 1,
    // so the low 24 bits hold 7. The replace flag is part of the key because a replacing write
    // also affects elements beyond its run.
    key.detail = (int64_t(u.group) << 48) | (int64_t(u.firstElement) << 24) | (int64_t(u.elementCount) << 1) |
                 (u.replace ? 1 : 0);
    return key;
}

// The components of elements [first, end) of group g as a parameter holds them: an element the
// group does not store reads as its default row (row 0 beyond the rows), as the parameter uses it.
std::vector<double> elementValues(const CAudioParamStorage& values, int32_t g, int32_t first, int32_t end) {
    const int32_t size = std::max(values.elementSize(), 1);
    // The range check on g comes before elementCount(g). An undefined format or a group not yet
    // present counts as storing nothing, so its elements all read as defaults.
    const int32_t stored =
        values.isFormatDefined() && g >= 0 && g < values.groupCount() ? values.elementCount(g) : 0;
    // defaultCount() counts components, not rows: 6 components of size 2 make 3 default rows.
    const int32_t rows = values.defaultCount() / size;
    std::vector<double> out;
    // An end before first gives a negative difference, which would turn into a huge size_t without
    // the clamp.
    out.reserve(size_t(std::max(end - first, 0)) * size_t(size));
    for (int32_t e = first; e < end; ++e)
        for (int32_t c = 0; c < size; ++c) {
            // With size 2, 3 default rows and nothing stored, element 2 reads components 4 and 5,
            // while element 5 lies beyond the rows and reads components 0 and 1 of row 0. Without
            // default rows the result is filled with zeros, so its length depends on the extent
            // and the element size alone.
            if (e < stored)
                out.push_back(values.value(g, e, c));
            else if (rows > 0)
                out.push_back(values.defaultValues()[(e < rows ? e : 0) * size + c]);
            else
                out.push_back(0.0);
        }
    return out;
}

} // namespace

// --- Life cycle ----------------------------------------------------------------------------------

CParamInterfaceBase::~CParamInterfaceBase() {
    // The ends of open host gestures are reported by release(), not here.
    m_registryListeners.clear();
    m_paramListeners.clear();
    m_pendingUndo.clear();
}

// Linking to the connector comes last: from then on the connector can reach this endpoint, and the
// handlers need the collector to be set. A lookup that fails returns its error before the link is
// made.
CError* CParamInterfaceBase::init() {
    KEL_TRY_IN(CAudioParamUndo::init(), getFullName());
    CParamInterfaceBaseConnector* connector = nullptr;
    KEL_TRY_IN(findObjectByAttr(connector, CString("base-connector"), true), getFullName());
    m_baseConnector = connector;
    CAudioParamCollector* collector = nullptr;
    KEL_TRY_IN(findObjectByAttr(collector, CString("param-collector"), true), getFullName());
    setCollector(collector);
    m_baseConnector->setBase(this);
    return nullptr;
}

CError* CParamInterfaceBase::release() {
    // Unlinked first: the connector's base lock comes before the endpoint's mutexes.
    if (m_baseConnector) m_baseConnector->setBase(nullptr);
    {
        // The request mutex comes before the undo mutex, as it does when a handler runs inside
        // runRequest. Taking them the other way round could deadlock with a request on another
        // thread.
        std::lock_guard<std::recursive_mutex> requestGuard(m_requestMutex);
        std::lock_guard<std::recursive_mutex> guard(undoMutex());
        // Detaching stops parameter changes from calling into this endpoint. The nodes themselves
        // stay in their maps until the destructor clears them.
        for (auto& node : m_paramListeners) node.value.setNotifier(nullptr);
        for (auto& node : m_registryListeners) node.value.setNotifier(nullptr);
        // No request can submit these any more: their host gestures end here, not never.
        for (auto& node : m_pendingUndo) endOpenEdits(*node.value);
        m_pendingUndo.clear();
    }
    return CAudioParamUndo::release();
}

// --- Transport -----------------------------------------------------------------------------------

CError* CParamInterfaceBase::runRequest(const uint8_t* data, int32_t size, int32_t position) {
    // The mutex is recursive because a handler may come back here on the same thread. It also
    // protects m_requestReader, which is shared by all requests.
    std::lock_guard<std::recursive_mutex> guard(m_requestMutex);
    // A handler may send a request of its own on this thread: the outer reader comes back.
    const uint8_t* savedData = m_requestReader.data();
    const int32_t savedSize = m_requestReader.size();
    const int32_t savedPosition = m_requestReader.position();
    m_requestReader.point(data, size, position);
    CString name;
    // Reading the name leaves the reader at the first field, where the handler's readFields goes
    // on. An error is kept in a variable rather than returned at once, so that the outer reader is
    // restored on failure too.
    CError* error = m_requestReader.readString(name);
    if (!error) error = runEventNoArgs(name);
    m_requestReader.point(savedData, savedSize, savedPosition);
    return error;
}

// Sends the full state of the parameters this client listens to, with the same messages that
// answer a listen request. The listeners stay attached and are not created anew.
void CParamInterfaceBase::resendClientState(int32_t clientIndex) {
    std::lock_guard<std::recursive_mutex> requestGuard(m_requestMutex);
    std::lock_guard<std::recursive_mutex> guard(undoMutex());
    for (auto& node : m_paramListeners)
        if (paramInterfaceBaseClientOf(node.key) == clientIndex) sendParamState(node.value);
}

void CParamInterfaceBase::onClientGone(int32_t clientIndex) {
    std::lock_guard<std::recursive_mutex> requestGuard(m_requestMutex);
    std::lock_guard<std::recursive_mutex> guard(undoMutex());
    for (auto* node = m_pendingUndo.first(); node;) {
        // The successor is fetched before removeNode can destroy the node.
        auto* next = node->next();
        if (paramInterfaceBaseClientOf(node->key) == clientIndex) {
            endOpenEdits(*node->value);
            m_pendingUndo.removeNode(node);
        }
        node = next;
    }
}

// --- Replies -------------------------------------------------------------------------------------

void CParamInterfaceBase::sendReply(int32_t clientIndex, CInterfaceMessageWriter& message,
                                    const CInterfaceReplyKey& key) {
    // Before init() has found the connector there is nowhere to send to, and the reply is dropped.
    if (!m_baseConnector) return;
    // Built in the endpoint's kept block, so that replies cost no allocation; a reply sent by
    // another thread meanwhile (the host's automation) uses a block of its own.
    if (m_replyBlockLock.tryLock()) {
        // The lock is held across the send, so another thread cannot rewrite the block while the
        // connector reads it. If finish fails nothing is sent, but the block is still emptied and
        // unlocked below.
        if (message.finish(m_replyBlock)) m_baseConnector->sendToClient(clientIndex, m_replyBlock, key);
        // A block grown for a large reply (a bank) is given back.
        if (!m_replyBlock.isInline() && CMemoryPool::blockSize(m_replyBlock.data()) >
                                            size_t(CParamInterfaceBaseConnector::kKeptBlockBytes))
            m_replyBlock.allocate(0);
        // Only the length goes to zero here; a block of modest size keeps its storage for the next
        // reply.
        m_replyBlock.resize(0);
        m_replyBlockLock.unlock();
        return;
    }
    CByteBuffer block;
    if (message.finish(block)) m_baseConnector->sendToClient(clientIndex, block, key);
}

// A negative client index addresses all editors, which is how onHistoryChanged uses it.
void CParamInterfaceBase::sendUndoHistory(int32_t clientIndex) {
    CUpdateUndoHistoryMessage history;
    getHistory(history.titles, history.position);
    CInterfaceMessageWriter message(history);
    CInterfaceReplyKey key;
    key.kind = CInterfaceReplyKey::kState;
    // The history belongs to no listener, so successive histories for a client share one key.
    key.listenerId = -1;
    sendReply(clientIndex, message, key);
}

// Either part may be missing. Neither means that the parameter has no usable information, both
// describe its full format, and an update alone reports a format change that left the parameter
// without usable information.
void CParamInterfaceBase::sendParamInfo(int32_t listenerId, const CAudioParamInfo* info,
                                        const CAudioParamUpdate* update) {
    CUpdateParamInfoMessage reply;
    reply.listenerId = listenerId;
    if (info) reply.info = {true, CMessageRecord::saving(*info)};
    if (update) reply.values = {true, CMessageRecord::saving(*update)};
    CInterfaceMessageWriter message(reply);
    CInterfaceReplyKey key;
    key.kind = CInterfaceReplyKey::kParamInfo;
    key.listenerId = listenerId;
    sendReply(paramInterfaceBaseClientOf(listenerId), message, key);
}

void CParamInterfaceBase::sendParamUpdate(int32_t listenerId, const CAudioParamUpdate& update) {
    CInterfaceMessageWriter message(CUpdateParamMessage{listenerId, CMessageRecord::saving(update)});
    // The key holds the exact extent, so a change of elements 0 to 3 does not merge with one of
    // elements 4 to 7.
    sendReply(paramInterfaceBaseClientOf(listenerId), message, valuesKey(listenerId, update));
}

// Sends the format with the defaults first, then one message per group, since an editor needs the
// format to make sense of the values. The parameter's lock is held throughout, so the groups
// belong to one consistent state.
void CParamInterfaceBase::sendParamState(CParamListener& listener) {
    CAudioParam& param = *listener.param;
    CAudioParamLock lock(&param, nullptr);
    const CAudioParamInfo* info = param.info();
    if (!hasUsableInfo(info)) {
        sendParamInfo(listener.listenerId, nullptr, nullptr);
        return;
    }
    const CAudioParamStorage& values = param.values();
    CAudioParamUpdate u;
    u.group = kFormatGroup;
    u.firstElement = 0;
    // Converts components to rows: 12 default components of size 4 give 3. The size check prevents
    // a division by zero.
    u.elementCount = values.elementSize() >= 1 ? values.defaultCount() / values.elementSize() : 0;
    u.replace = true;
    u.sender = this;
    u.elementSize = values.elementSize();
    u.dataType = values.dataType();
    u.isSingleGroup = values.isSingleGroup();
    u.isSingleElement = values.isSingleElement();
    // The update borrows pointers into the parameter's storage, so it must not be used after the
    // lock is left.
    u.values = values.defaultValues();
    u.items = &values.items();
    sendParamInfo(listener.listenerId, info, &u);
    for (int32_t g = 0; g < values.groupCount(); ++g) {
        // An empty group is sent as well, with count 0 and replace still true, so that the editor
        // drops elements it may hold from before.
        const int32_t count =
            values.isFormatDefined() && values.elementCount(g) > 0 ? values.elementCount(g) : 0;
        u.group = g;
        u.elementCount = count;
        u.values = count > 0 ? values.groupValues(g) : nullptr;
        sendParamUpdate(listener.listenerId, u);
    }
}

// The record is cast without a check, so a listener may be attached only to a notifier that sends
// CAudioParamChange records. A change of the format group goes out together with the parameter's
// information, other groups as plain values.
void CParamInterfaceBase::CParamListener::onUpdate(const CUpdateRecord* record) {
    const auto* change = static_cast<const CAudioParamChange*>(record);
    if (!change || !change->update || !owner) return;
    const CAudioParamUpdate& update = *change->update;
    if (update.group == kFormatGroup) {
        const CAudioParamInfo* info = param ? param->info() : nullptr;
        owner->sendParamInfo(listenerId, hasUsableInfo(info) ? info : nullptr, &update);
    } else {
        owner->sendParamUpdate(listenerId, update);
    }
}

// --- Hooks ---------------------------------------------------------------------------------------

void CParamInterfaceBase::onHistoryChanged() {
    sendUndoHistory(-1);
}

// The sink is optional; without one, edits are still tracked in the undo record but no host
// gesture is reported.
void CParamInterfaceBase::onParamEditBegin(CAudioParam& param, int32_t group, int32_t element) {
    if (m_gestureSink) m_gestureSink->beginParamEdit(param, group, element);
}

void CParamInterfaceBase::onParamEditEnd(CAudioParam& param, int32_t group, int32_t element) {
    if (m_gestureSink) m_gestureSink->endParamEdit(param, group, element);
}

// onChangeParam adds an element to touched exactly when it reports a begin, so walking that list
// gives one end per begin.
void CParamInterfaceBase::endOpenEdits(CAudioParamUndoData& record) {
    for (auto& entry : record.entries()) {
        for (auto& edit : entry.value.touched) onParamEditEnd(*edit.value, edit.key.group, edit.key.element);
        // Ended once: a record that is ended again (released after a failed submit) reports nothing.
        entry.value.touched.clear();
    }
}

// The line comes from the caller's __LINE__, so that the error points at the failed check and not
// at this helper.
CError* CParamInterfaceBase::fieldError(const char* field, int32_t value, int32_t line) {
    return chainError(nullptr, KEL_LOC(KEL_SOURCE, line), getFullName(),
                      CString("@kelstr_CParamInterfaceBase_readField_OutOfRange Field '%1' has the value %2, "
                              "which is out of range."),
                      CString(field), CString::fromInt(value));
}

// --- Undo requests -------------------------------------------------------------------------------

CError* CParamInterfaceBase::onCreateUndoData() {
    CCreateUndoDataMessage request;
    KEL_TRY_IN(readFields(m_requestReader, request), getFullName());
    std::lock_guard<std::recursive_mutex> guard(undoMutex());
    bool inserted = false;
    auto* node = m_pendingUndo.findOrInsert(request.undoId, &inserted);
    // A known id means that the editor opened a new step without closing the last one. The old
    // record must be deleted by hand, because assigning the pointer below does not free it.
    if (!inserted && node->value) {
        // The step it replaces can never be submitted: its host gestures end now.
        endOpenEdits(*node->value);
        delete node->value;
    }
    node->value = new CAudioParamUndoData(request.title, request.merge, request.mergeId);
    return nullptr;
}

CError* CParamInterfaceBase::onRemoveUndoData() {
    CRemoveUndoDataMessage request;
    KEL_TRY_IN(readFields(m_requestReader, request), getFullName());
    std::lock_guard<std::recursive_mutex> guard(undoMutex());
    auto* node = m_pendingUndo.find(request.undoId);
    // An unknown id is no error: the step may already have been submitted or dropped.
    if (!node) return nullptr;
    endOpenEdits(*node->value);
    m_pendingUndo.removeNode(node);
    return nullptr;
}

CError* CParamInterfaceBase::onSubmitUndoData() {
    CSubmitUndoDataMessage request;
    KEL_TRY_IN(readFields(m_requestReader, request), getFullName());
    std::lock_guard<std::recursive_mutex> guard(undoMutex());
    auto* node = m_pendingUndo.find(request.undoId);
    if (!node) return nullptr;
    CAudioParamUndoData* record = node->value;
    // The map destroys the record of a node it removes. Clearing the pointer first keeps the
    // record alive for submitData.
    node->value = nullptr;
    m_pendingUndo.removeNode(node);
    // The host sees the gestures end before the step enters the history.
    endOpenEdits(*record);
    // An empty title keeps the one given when the step was created.
    if (!request.title.isEmpty()) record->setTitle(request.title);
    submitData(record);
    return nullptr;
}

CError* CParamInterfaceBase::onRequestUndoHistory() {
    CRequestUndoHistoryMessage request;
    KEL_TRY_IN(readFields(m_requestReader, request), getFullName());
    // A negative index would reach every editor: only the asking one is answered.
    if (request.clientIndex < 0) return fieldError("client index", request.clientIndex, __LINE__);
    sendUndoHistory(request.clientIndex);
    return nullptr;
}

CError* CParamInterfaceBase::onSetUndoHistoryPos() {
    CSetUndoHistoryPosMessage request;
    KEL_TRY_IN(readFields(m_requestReader, request), getFullName());
    setHistoryPosition(request.position, true);
    return nullptr;
}

// --- Parameter requests --------------------------------------------------------------------------

CError* CParamInterfaceBase::onListenParam() {
    CListenParamMessage request;
    KEL_TRY_IN(readFields(m_requestReader, request), getFullName());
    const int32_t listenerId = request.listenerId;
    // Replies go to client id >> 16: a negative id would name no client, or all of them.
    if (listenerId < 0) return fieldError("listener id", listenerId, __LINE__);
    CAudioParamCollector* paramCollector = collector();
    if (!paramCollector) return nullptr;
    std::lock_guard<std::recursive_mutex> guard(undoMutex());
    bool inserted = false;
    auto* node = m_paramListeners.findOrInsert(listenerId, &inserted);
    // A repeated listen under an id in use is ignored, even with another parameter name: the id
    // stays bound to its first parameter until it is unlistened.
    if (!inserted) return nullptr;
    CParamListener& listener = node->value;
    listener.owner = this;
    listener.param = paramCollector->getParam(request.name);
    listener.listenerId = listenerId;
    // Under the parameter's lock: the editor gets the state before any later change of it.
    CAudioParamLock lock(listener.param, nullptr);
    // Attaching and sending the state happen under one lock, so no change can fall between them
    // and be missed.
    listener.setNotifier(paramCollector, listener.param);
    sendParamState(listener);
    return nullptr;
}

CError* CParamInterfaceBase::onUnlistenParam() {
    CUnlistenParamMessage request;
    KEL_TRY_IN(readFields(m_requestReader, request), getFullName());
    std::lock_guard<std::recursive_mutex> guard(undoMutex());
    auto* node = m_paramListeners.find(request.listenerId);
    if (!node) return nullptr;
    // Detached before the node is destroyed, or a later change would call a listener that no
    // longer exists.
    node->value.setNotifier(nullptr);
    m_paramListeners.removeNode(node);
    return nullptr;
}

CError* CParamInterfaceBase::onChangeParam() {
    CReceivedUpdate received(this);
    CChangeParamMessage request;
    // Reading the request fills received through this record, so received has to outlive the
    // reference to its update below.
    request.update = CMessageRecord::loading(received);
    KEL_TRY_IN(readFields(m_requestReader, request), getFullName());
    const CAudioParamUpdate& update = received.update;
    // The format record would redefine the parameter's format and defaults: editors only write
    // values. The other groups and the run were checked by the record's reader.
    if (update.group == kFormatGroup) return fieldError("group", update.group, __LINE__);
    std::lock_guard<std::recursive_mutex> guard(undoMutex());
    auto* node = m_paramListeners.find(request.listenerId);
    if (!node) return nullptr;
    CAudioParam& param = *node->value.param;
    CAudioParamLock lock(&param, nullptr);
    const CAudioParamInfo* info = param.info();
    // The editor may have built its write before a format change reached it. Such a write no
    // longer fits the storage and is dropped without an error; the new format reaches the editor
    // through its listener.
    if (!hasUsableInfo(info) || update.elementSize != info->elementSize ||
        update.dataType != info->dataType || update.isSingleGroup != info->isSingleGroup ||
        update.isSingleElement != info->isSingleElement)
        return nullptr;
    auto* pending = m_pendingUndo.find(request.undoId);
    // Without a pending step under this id the write is still applied, but it is not undoable and
    // opens no host gesture.
    CAudioParamUndoData* undo = pending ? pending->value : nullptr;
    // The elements this write may change: its run, and for a replacing write every element the
    // group held beyond it (those return to their defaults).
    const CAudioParamStorage& values = param.values();
    // A replacing write of elements 0 to 2 into a group that holds 8 gives end = max(3, 8) = 8, so
    // elements 3 to 7 are compared too. Without replace, end stays 3.
    int32_t end = update.firstElement + update.elementCount;
    if (update.replace && update.group < values.groupCount())
        end = std::max(end, values.elementCount(update.group));
    std::vector<double> before;
    // Must be taken before applyUpdate overwrites the values. The copy is made only when there is
    // an undo step to record gestures in.
    if (undo) before = elementValues(values, update.group, update.firstElement, end);
    param.setPresetNamesToUser(lock, update.group, undo);
    CAudioParamChangeContext context;
    context.undoData = undo;
    param.applyUpdate(update, &lock, context);
    if (undo) {
        // The host hears of an edit gesture on an element with the element's first real change:
        // the defaults that pad an editor's run up to the element it edits change nothing, and
        // the host would otherwise see the bands before it touched. The request of the new value
        // goes out once the parameter's lock is left, so it follows the gesture's start.
        const std::vector<double> after = elementValues(values, update.group, update.firstElement, end);
        const size_t size = size_t(std::max(values.elementSize(), 1));
        const bool byItem = values.dataType() != CAudioParamStorage::kDataReal;
        CAudioParamUndoEntry& entry = undo->findOrAddEntry(param.name());
        for (int32_t e = update.firstElement; e < end; ++e) {
            // Offset of the element's first component in both copies: with first element 4 and
            // size 2, element 6 starts at 4.
            const size_t at = size_t(e - update.firstElement) * size;
            // Item ids are renumbered by every write: an element of string or raw data counts
            // as changed whenever it is written.
            if (!byItem && std::equal(before.begin() + ptrdiff_t(at), before.begin() + ptrdiff_t(at + size),
                                      after.begin() + ptrdiff_t(at)))
                continue;
            const CAudioParamEditKey key{e, update.group};
            bool begun = false;
            // An element already touched in this step has its gesture open. Dragging one value
            // through many requests therefore gives a single begin, and endOpenEdits later gives
            // the single end.
            auto* edit = entry.touched.findOrInsert(key, &begun);
            if (!begun) continue;
            edit->value = &param;
            onParamEditBegin(param, update.group, key.element);
        }
    }
    return nullptr;
}

// Resets through the same undo step as onChangeParam when the id is pending, and without undo
// otherwise. It reports no gesture to the host itself.
CError* CParamInterfaceBase::onResetParam() {
    CResetParamMessage request;
    KEL_TRY_IN(readFields(m_requestReader, request), getFullName());
    const int32_t group = request.group;
    const int32_t element = request.element;
    // -1 is accepted besides the real indices, for the group and the element alike; the upper
    // limits are exclusive.
    if (group < -1 || group >= kMaxGroups) return fieldError("group", group, __LINE__);
    if (element < -1 || element >= kMaxElements) return fieldError("element", element, __LINE__);
    std::lock_guard<std::recursive_mutex> guard(undoMutex());
    auto* node = m_paramListeners.find(request.listenerId);
    if (!node) return nullptr;
    CAudioParam& param = *node->value.param;
    CAudioParamLock lock(&param, nullptr);
    if (!hasUsableInfo(param.info())) return nullptr;
    auto* pending = m_pendingUndo.find(request.undoId);
    CAudioParamChangeContext context;
    context.undoData = pending ? pending->value : nullptr;
    param.resetToDefault(group, element, &lock, context, request.flag);
    return nullptr;
}

// --- Counts --------------------------------------------------------------------------------------

int32_t CParamInterfaceBase::pendingUndoCount() {
    // Handlers change the maps under this mutex, so the counts take it as well and may be asked
    // for from another thread.
    std::lock_guard<std::recursive_mutex> guard(undoMutex());
    return m_pendingUndo.count();
}

int32_t CParamInterfaceBase::paramListenerCount() {
    std::lock_guard<std::recursive_mutex> guard(undoMutex());
    return m_paramListeners.count();
}

int32_t CParamInterfaceBase::registryListenerCount() {
    std::lock_guard<std::recursive_mutex> guard(undoMutex());
    return m_registryListeners.count();
}

// --- Event table ---------------------------------------------------------------------------------

#define KEL_REQUEST(name, handler)                                                                           \
    record.setEventHandler(name, [](CObject* o) {                                                            \
        return handlerResult(static_cast<CParamInterfaceBase*>(o)->handler(),                                \
                             KEL_LOC(KEL_SOURCE, __LINE__));                                                 \
    })

// Binds each request name to its handler; runRequest finds the handler by the name it reads. The
// cast in the macro relies on this table being used for objects of this class only. A new request
// needs an entry here as well as its handler, and the base class's events are registered first.
void CParamInterfaceBase::registerTypeEvents(CObjectTypeRecord& record) {
    CObject::registerTypeEvents(record);
    KEL_REQUEST(CCreateUndoDataMessage::kName, onCreateUndoData);
    KEL_REQUEST(CRemoveUndoDataMessage::kName, onRemoveUndoData);
    KEL_REQUEST(CSubmitUndoDataMessage::kName, onSubmitUndoData);
    KEL_REQUEST(CRequestUndoHistoryMessage::kName, onRequestUndoHistory);
    KEL_REQUEST(CSetUndoHistoryPosMessage::kName, onSetUndoHistoryPos);
    KEL_REQUEST(CListenParamMessage::kName, onListenParam);
    KEL_REQUEST(CUnlistenParamMessage::kName, onUnlistenParam);
    KEL_REQUEST(CChangeParamMessage::kName, onChangeParam);
    KEL_REQUEST(CResetParamMessage::kName, onResetParam);
    KEL_REQUEST(CListenRegistryMessage::kName, onListenRegistry);
    KEL_REQUEST(CUnlistenRegistryMessage::kName, onUnlistenRegistry);
    KEL_REQUEST(CSetCurrentProgramMessage::kName, onSetCurrentProgram);
    KEL_REQUEST(CRenamePresetMessage::kName, onRenamePreset);
    KEL_REQUEST(CActivateFactoryPresetMessage::kName, onActivateFactoryPreset);
    KEL_REQUEST(CActivatePresetMessage::kName, onActivatePreset);
    KEL_REQUEST(CRequestPresetMessage::kName, onRequestPreset);
    KEL_REQUEST(CRequestBankMessage::kName, onRequestBank);
    KEL_REQUEST(CSetDefaultPresetMessage::kName, onSetDefaultPreset);
    KEL_REQUEST(CActivateDefaultPresetMessage::kName, onActivateDefaultPreset);
    KEL_REQUEST(CExchangeShadowPresetMessage::kName, onExchangeShadowPreset);
    KEL_REQUEST(CUpdateShadowPresetMessage::kName, onUpdateShadowPreset);
}

#undef KEL_REQUEST

} // namespace kel
