/*
 * Answers the requests of editor clients for channel counts, sample rate, slot names and
 * visualisation data, and passes edit gestures to the data provider. Listen requests are recorded
 * by id and registered with the collector. When one client asks for data, a fresh batch is taken
 * from the collector and split into groups; the asker gets its own groups at once, while copies
 * for other listening clients wait until they ask. The listenings and the waiting copies are
 * guarded by undoMutex. Call release() while the collector is still alive, since it withdraws the
 * listenings.
 */
#include "Audio/Channel/CAudioInterfaceBase.h"

#include "Audio/Channel/CAudioInterfaceDataProvider.h"
#include "Audio/Channel/CAudioVizData.h"
#include "Audio/Channel/CParamInterfaceBaseConnector.h"
#include "Audio/Channel/VizChannelMessages.h"
#include "Core/Base/CMemoryPool.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CWriteSeqBuffer.h"

#include <cstring>
#include <vector>

#define KEL_SOURCE "Other/CAudioInterfaceBase"

namespace kel {

namespace {

// The upper bits of a visualisation id name the client, the low 16 bits tell its ids apart. Id
// 196613 is 3 * 65536 + 5, so it belongs to client 3.
int32_t audioInterfaceBaseClientOf(int32_t id) {
    return id >> 16;
}

} // namespace

// --- Life cycle ----------------------------------------------------------------------------------

CAudioInterfaceBase::~CAudioInterfaceBase() {
    // The destructor only drops the listening records. Withdrawing them from the collector is done
    // in release(), which has to run before this if any are left.
    delete m_slotNameListener;
    m_pendingViz.clear();
    m_vizListenings.clear();
}

CError* CAudioInterfaceBase::init() {
    KEL_TRY_IN(CParamInterfaceBase::init(), getFullName());
    CAudioVizCollector* collector = nullptr;
    KEL_TRY_IN(findObjectByAttr(collector, CString("viz-collector"), true), getFullName());
    m_vizCollector = collector;
    // A repeated init replaces the listener instead of leaking the old one; on the first run the
    // pointer is null and delete does nothing.
    delete m_slotNameListener;
    m_slotNameListener = new CExportSlotNameListener(this);
    m_slotNameListener->setNotifier(m_vizCollector, nullptr);
    return nullptr;
}

CError* CAudioInterfaceBase::release() {
    // Detached first, so that a change of slot names no longer triggers a send while the rest is
    // taken down.
    if (m_slotNameListener) m_slotNameListener->clearNotifier();
    {
        // The request mutex is taken before the undo mutex. Code that needs both must keep this
        // order, or two threads can block each other.
        std::lock_guard<std::recursive_mutex> requestGuard(requestMutex());
        std::lock_guard<std::recursive_mutex> guard(undoMutex());
        // Withdrawing needs the slot, name and entry held in each record, so it comes before the
        // map is cleared.
        for (auto& node : m_vizListenings) withdraw(node.value);
        m_vizListenings.clear();
        m_pendingViz.clear();
    }
    setDataProvider(nullptr);
    return CParamInterfaceBase::release();
}

// The provider is also the sink for edit gestures, so both are switched together. With null the
// count and rate senders fall back to fixed values: one channel, one group, no side chain, 44100.
void CAudioInterfaceBase::setDataProvider(CAudioInterfaceDataProvider* provider) {
    m_provider = provider;
    setEditGestureSink(provider);
}

void CAudioInterfaceBase::CExportSlotNameListener::onUpdate(const CUpdateRecord*) {
    // A change of names concerns every editor, hence client index -1.
    if (m_owner) m_owner->sendExportSlotNames(-1);
}

// --- Senders -------------------------------------------------------------------------------------

void CAudioInterfaceBase::sendMessage(int32_t clientIndex, CInterfaceMessageWriter& message) {
    CByteBuffer block;
    // If the message can't be finished or there is no connector, nothing is sent and the caller is
    // not told.
    if (!message.finish(block) || !baseConnector()) return;
    baseConnector()->sendToClient(clientIndex, block);
}

void CAudioInterfaceBase::sendStartViz(int32_t clientIndex) {
    sendMessage(clientIndex, CStartVizMessage{});
}

void CAudioInterfaceBase::sendStopViz(int32_t clientIndex) {
    sendMessage(clientIndex, CStopVizMessage{});
}

void CAudioInterfaceBase::sendClearClient() {
    {
        std::lock_guard<std::recursive_mutex> guard(undoMutex());
        // Copies waiting for any client are dropped before the clear message goes out. The
        // listenings stay registered, so later batches are still collected for them.
        m_pendingViz.clear();
    }
    sendMessage(-1, CClearClientMessage{});
}

void CAudioInterfaceBase::sendInternalChannelCount(int32_t clientIndex) {
    sendMessage(clientIndex,
                CUpdateInternalChannelCountMessage{m_provider ? m_provider->getIntChannelCount() : 1});
}

void CAudioInterfaceBase::sendGroupCount(int32_t clientIndex) {
    sendMessage(clientIndex, CUpdateGroupCountMessage{m_provider ? m_provider->getGroupCount() : 1});
}

void CAudioInterfaceBase::sendIOChannelCounts(int32_t clientIndex) {
    CUpdateIOChannelCountsMessage counts{1, 1, 0};
    if (m_provider)
        counts = {m_provider->getInputChannelCount(), m_provider->getOutputChannelCount(),
                  m_provider->getSideChainChannelCount()};
    sendMessage(clientIndex, counts);
}

void CAudioInterfaceBase::sendSampleRate(int32_t clientIndex) {
    // Numbered and queued under one lock: each client's queue holds rising numbers.
    std::lock_guard<std::recursive_mutex> guard(requestMutex());
    const int32_t sequence = ++messageCounter();
    sendMessage(clientIndex,
                CUpdateSampleRateMessage{sequence, m_provider ? m_provider->getSampleRate() : 44100.0});
}

void CAudioInterfaceBase::sendExportSlotNames(int32_t clientIndex) {
    // The collector writes the names (count and entries); without it there are none.
    CInterfaceMessageWriter message(CExportSlotNamesMessage::kName);
    message.check(m_vizCollector ? m_vizCollector->writeExportSlotNames(message.stream())
                                 : writeFields(message.stream(), CExportSlotNamesMessage{}));
    sendMessage(clientIndex, message);
}

// --- Requests ------------------------------------------------------------------------------------

template <class M>
CError* CAudioInterfaceBase::readClientIndex(M& request, int32_t line) {
    // Reads the request only up to and including the client index. A request with more fields
    // reads the rest with readFieldsAfter, as onRequestVizData does. The line number comes from
    // the handler, so an error points there and not at this shared helper.
    if (CError* error = readFieldsThrough(requestReader(), request, &request.clientIndex))
        return chainError(error, KEL_LOC(KEL_SOURCE, line), getFullName());
    // -1 would address every editor: only the asking one is answered.
    if (request.clientIndex < 0) return fieldError("client index", request.clientIndex, line);
    return nullptr;
}

// Shared body of the simple requests: M is the message type to read, send is the sender that
// answers it. Nothing is sent when the client index is bad.
template <class M>
CError* CAudioInterfaceBase::answerClient(void (CAudioInterfaceBase::*send)(int32_t), int32_t line) {
    M request;
    if (CError* error = readClientIndex(request, line)) return error;
    (this->*send)(request.clientIndex);
    return nullptr;
}

// The counterpart of the registration in onListenViz: slot -1 was registered by entry, other slots
// by slot and name, and each must be undone the same way. The callers hold undoMutex.
void CAudioInterfaceBase::withdraw(const CVizListening& listening) {
    if (!m_vizCollector) return;
    if (listening.slot < 0) {
        if (listening.entry) m_vizCollector->unlistenEntry(listening.entry);
    } else {
        m_vizCollector->unlistenExportSlot(listening.slot, listening.name);
    }
}

CError* CAudioInterfaceBase::onListenViz() {
    CListenVizMessage request;
    KEL_TRY_IN(readFields(requestReader(), request), getFullName());
    const int32_t slot = request.slot;
    const CString& name = request.vizName;
    const int32_t vizId = request.vizId;
    // Slot -1 asks for a named entry of the collector; 0 to kSlotCount - 1 ask for an export slot.
    if (slot < -1 || slot >= kSlotCount) return fieldError("slot", slot, __LINE__);
    // Data goes to client id >> 16: a negative id names no client.
    if (vizId < 0) return fieldError("viz id", vizId, __LINE__);
    // A request without a name or without a collector is ignored rather than refused, and leaves
    // no record.
    if (name.isEmpty() || !m_vizCollector) return nullptr;
    std::lock_guard<std::recursive_mutex> guard(undoMutex());
    bool inserted = false;
    auto* node = m_vizListenings.findOrInsert(vizId, &inserted);
    // An id is registered with the collector once, so that a single withdraw undoes it. A repeated
    // request changes nothing, even with another slot or name; the client has to unlisten first.
    if (!inserted) return nullptr;
    CVizListening& listening = node->value;
    listening.slot = slot;
    listening.name = name;
    if (slot < 0) {
        listening.entry = m_vizCollector->acquireVizEntry(name);
        m_vizCollector->listenEntry(listening.entry);
    } else {
        m_vizCollector->listenExportSlot(slot, name);
    }
    return nullptr;
}

CError* CAudioInterfaceBase::onUnlistenViz() {
    CUnlistenVizMessage request;
    KEL_TRY_IN(readFields(requestReader(), request), getFullName());
    const int32_t vizId = request.vizId;
    std::lock_guard<std::recursive_mutex> guard(undoMutex());
    auto* node = m_vizListenings.find(vizId);
    // An unknown id is not an error: its listen request may have been ignored.
    if (!node) return nullptr;
    // Must come before removeNode, which ends the life of the record passed here.
    withdraw(node->value);
    m_vizListenings.removeNode(node);
    // A client that listens to nothing any more keeps no copies.
    const int32_t client = audioInterfaceBaseClientOf(vizId);
    bool listens = false;
    // Looks for another id of the same client. With ids 65537 and 65538, both of client 1,
    // removing the first keeps the waiting copies because the second still listens.
    for (auto& other : m_vizListenings)
        if (audioInterfaceBaseClientOf(other.key) == client) {
            listens = true;
            break;
        }
    if (!listens) m_pendingViz.remove(client);
    return nullptr;
}

// Cuts a batch into groups without decoding the records: each one is only skipped to find where
// its group ends. If the batch head can't be read, the result is time 0 and no groups; if a later
// group is damaged, the complete groups before it are kept.
void CAudioInterfaceBase::splitBatch(const uint8_t* data, int32_t size, double& time,
                                     CPtrArray<CVizGroup>& groups) {
    time = 0.0;
    CMemoryReader reader(data, size);
    CVizDataMessage batch;
    if (CError* error = readFields(reader, batch)) {
        CError::destroy(error);
        return;
    }
    time = batch.time;
    for (;;) {
        // Taken before the head is read, so the copied bytes include it. A group that starts at 8
        // and ends at 40 gives 32 bytes, ready to be written out unchanged.
        const int32_t start = reader.position();
        CVizDataGroup head;
        CError* error = readFields(reader, head);
        // A head with no records marks the end of the batch. It is not stored as a group, so
        // whoever sends the groups on must write an end of its own.
        if (!error && head.count <= 0) return;
        for (int32_t i = 0; !error && i < head.count; ++i) error = CAudioVizData::skipEnvelope(reader);
        if (error) {
            CError::destroy(error);
            return;
        }
        // Added only after every record was skipped without error, so a group cut off in the
        // middle never reaches the list.
        CVizGroup& group = groups.addNew();
        group.name = head.vizName;
        group.records = head.count;
        group.bytes.resize(reader.position() - start);
        std::memcpy(group.bytes.data(), data + start, size_t(reader.position() - start));
    }
}

// Compares names only, whatever the slot. It stops at the first match, so a client with several
// ids for one name still gets the group once. The caller holds undoMutex.
bool CAudioInterfaceBase::clientListensTo(int32_t clientIndex, const CString& name) {
    for (auto& node : m_vizListenings)
        if (audioInterfaceBaseClientOf(node.key) == clientIndex && node.value.name.equals(name)) return true;
    return false;
}

// Appends a copy of the group to what waits for the client. A copy is needed because the groups of
// a batch live only as long as the request that collected them. The caller holds undoMutex.
void CAudioInterfaceBase::keepForClient(int32_t clientIndex, const CVizGroup& group) {
    bool inserted = false;
    auto* node = m_pendingViz.findOrInsert(clientIndex, &inserted);
    if (inserted || !node->value) node->value = poolNew<CClientViz>();
    CClientViz& kept = *node->value;
    CVizGroup& copy = kept.groups.addNew();
    copy.name = group.name;
    copy.records = group.records;
    copy.bytes = group.bytes;
    kept.records += group.records;
    kept.bytes += group.bytes.size();
    // An editor that stopped asking (hidden, its timer stopped) must not make the instance grow.
    while (kept.groups.count() > 1 && (kept.records > kMaxPendingRecords || kept.bytes > kMaxPendingBytes)) {
        // The oldest group goes first, and the totals are lowered before removeAt, while it can
        // still be read. If the limit were 100 records, groups of 60, 30 and 40 make 130; dropping
        // the 60 leaves 70. The last group stays even when it is over a limit alone.
        kept.records -= kept.groups[0].records;
        kept.bytes -= kept.groups[0].bytes.size();
        kept.groups.removeAt(0);
    }
}

// Taking a batch serves more than the asking client. If clients 1 and 2 both listen to one name
// and client 1 asks, the group is written into its answer and a copy is kept for client 2, which
// gets it with its own next request.
CError* CAudioInterfaceBase::onRequestVizData() {
    CRequestVizDataMessage request;
    if (CError* error = readClientIndex(request, __LINE__)) return error;
    KEL_TRY_IN(readFieldsAfter(requestReader(), request, &request.clientIndex), getFullName());
    const int32_t clientIndex = request.clientIndex;
    const double rate = request.rate;

    // The collector's batch, split into its groups: each listening editor gets those of its names.
    CWriteSeqBuffer scratch;
    if (m_vizCollector) {
        if (CError* error = m_vizCollector->writeVizData(scratch, rate)) {
            // The groups written completely still go out; the batch is closed properly below.
            CError::log(chainError(error, KEL_LOC(KEL_SOURCE, __LINE__), getFullName()));
            CError::destroy(error);
        }
    }
    std::vector<uint8_t> bytes(size_t(scratch.getSize()));
    if (!bytes.empty()) scratch.copyTo(bytes.data());
    double time = 0.0;
    CPtrArray<CVizGroup> groups;
    splitBatch(bytes.data(), int32_t(bytes.size()), time, groups);

    // The groups are copied as the collector wrote them, each with its head.
    CInterfaceMessageWriter message(CVizDataMessage{time});
    {
        std::lock_guard<std::recursive_mutex> guard(undoMutex());
        // Waiting copies are written before the new groups, so the client receives them in the
        // order they were collected. They travel under the time of the current batch and are then
        // removed, so they are sent once.
        if (auto* node = m_pendingViz.find(clientIndex)) {
            for (int32_t i = 0; i < node->value->groups.count(); ++i) {
                const CByteBuffer& b = node->value->groups[i].bytes;
                message.check(message.stream().write(b.data(), b.size()));
            }
            m_pendingViz.removeNode(node);
        }
        // Lists each other client once. Going through the listenings directly would keep three
        // copies of a group for a client that holds three ids.
        CArray<int32_t> others;
        for (auto& node : m_vizListenings) {
            const int32_t client = audioInterfaceBaseClientOf(node.key);
            if (client != clientIndex && others.indexOf(client) < 0) others.add(client);
        }
        for (int32_t g = 0; g < groups.count(); ++g) {
            const CVizGroup& group = groups[g];
            if (clientListensTo(clientIndex, group.name))
                message.check(message.stream().write(group.bytes.data(), group.bytes.size()));
            for (int32_t k = 0; k < others.count(); ++k)
                if (clientListensTo(others[k], group.name)) keepForClient(others[k], group);
        }
    }
    // Closes the answer in the form splitBatch reads, as the end of the collector's own batch was
    // left out. The message is sent even when no group matched, and after undoMutex is released.
    message.check(writeFields(message.stream(), CVizDataGroup{})); // the end
    sendMessage(clientIndex, message);
    return nullptr;
}

CError* CAudioInterfaceBase::onRequestExportSlotNames() {
    return answerClient<CRequestExportSlotNamesMessage>(&CAudioInterfaceBase::sendExportSlotNames, __LINE__);
}

CError* CAudioInterfaceBase::onRequestInternalChannelCount() {
    return answerClient<CRequestInternalChannelCountMessage>(&CAudioInterfaceBase::sendInternalChannelCount,
                                                             __LINE__);
}

CError* CAudioInterfaceBase::onRequestGroupCount() {
    return answerClient<CRequestGroupCountMessage>(&CAudioInterfaceBase::sendGroupCount, __LINE__);
}

CError* CAudioInterfaceBase::onRequestIOChannelCounts() {
    return answerClient<CRequestIOChannelCountsMessage>(&CAudioInterfaceBase::sendIOChannelCounts, __LINE__);
}

CError* CAudioInterfaceBase::onRequestSampleRate() {
    return answerClient<CRequestSampleRateMessage>(&CAudioInterfaceBase::sendSampleRate, __LINE__);
}

CError* CAudioInterfaceBase::onImportChannelLabels() {
    // This request gets no answer, so no client index is read. Without a provider it has no
    // effect.
    if (m_provider) m_provider->importChannelLabels();
    return nullptr;
}

// --- State ---------------------------------------------------------------------------------------

int32_t CAudioInterfaceBase::vizListeningCount() {
    std::lock_guard<std::recursive_mutex> guard(undoMutex());
    return m_vizListenings.count();
}

int32_t CAudioInterfaceBase::pendingVizRecordCount(int32_t clientIndex) {
    std::lock_guard<std::recursive_mutex> guard(undoMutex());
    auto* node = m_pendingViz.find(clientIndex);
    // A client with nothing waiting has no node, which counts as 0.
    return node ? node->value->records : 0;
}

// --- Event table ---------------------------------------------------------------------------------

#define KEL_REQUEST(name, handler)                                                                           \
    record.setEventHandler(name, [](CObject* o) {                                                            \
        return handlerResult(static_cast<CAudioInterfaceBase*>(o)->handler(),                                \
                             KEL_LOC(KEL_SOURCE, __LINE__));                                                 \
    })

void CAudioInterfaceBase::registerTypeEvents(CObjectTypeRecord& record) {
    // The base class registers its events first; the requests below are added to the same record.
    // Each handler casts the object to this class without a check, so the record must only serve
    // this class and those derived from it.
    CParamInterfaceBase::registerTypeEvents(record);
    KEL_REQUEST(CListenVizMessage::kName, onListenViz);
    KEL_REQUEST(CUnlistenVizMessage::kName, onUnlistenViz);
    KEL_REQUEST(CRequestVizDataMessage::kName, onRequestVizData);
    KEL_REQUEST(CRequestExportSlotNamesMessage::kName, onRequestExportSlotNames);
    KEL_REQUEST(CRequestInternalChannelCountMessage::kName, onRequestInternalChannelCount);
    KEL_REQUEST(CRequestGroupCountMessage::kName, onRequestGroupCount);
    KEL_REQUEST(CRequestIOChannelCountsMessage::kName, onRequestIOChannelCounts);
    KEL_REQUEST(CRequestSampleRateMessage::kName, onRequestSampleRate);
    KEL_REQUEST(CImportChannelLabelsMessage::kName, onImportChannelLabels);
}

#undef KEL_REQUEST

} // namespace kel
