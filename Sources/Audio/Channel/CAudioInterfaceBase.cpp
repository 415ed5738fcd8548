#include "Audio/Channel/CAudioInterfaceBase.h"

#include "Audio/Channel/CAudioInterfaceDataProvider.h"
#include "Audio/Channel/CParamInterfaceBaseConnector.h"
#include "Audio/Params/AudioStreamValues.h"
#include "Core/Base/ByteOrder.h"
#include "Core/Base/CMemoryPool.h"
#include "Core/Streams/CWriteSeqBuffer.h"

#include <cstring>
#include <vector>

namespace kel {

namespace {

const char* const kSource = "Other/CAudioInterfaceBase";

int32_t clientOf(int32_t id) {
    return id >> 16;
}

// Reads a stream string's byte count at data + pos; false when it or its bytes do not fit.
bool skipString(const uint8_t* data, int32_t size, int32_t& pos, CString* text) {
    if (size - pos < 4) return false;
    const uint32_t length = loadLE32(data + pos);
    if (length > uint32_t(size - pos - 4)) return false;
    if (text) text->setFromUtf8(data + pos + 4, int32_t(length));
    pos += 4 + int32_t(length);
    return true;
}

} // namespace

// --- Life cycle ----------------------------------------------------------------------------------

CAudioInterfaceBase::~CAudioInterfaceBase() {
    delete m_slotNameListener;
    m_pendingViz.clear();
    m_vizListenings.clear();
}

CError* CAudioInterfaceBase::init() {
    KEL_TRY_IN(CParamInterfaceBase::init(), getFullName());
    CAudioVizCollector* collector = nullptr;
    KEL_TRY_IN(findObjectByAttr(collector, CString("viz-collector"), true), getFullName());
    m_vizCollector = collector;
    delete m_slotNameListener;
    m_slotNameListener = new CExportSlotNameListener(this);
    m_slotNameListener->setNotifier(m_vizCollector, nullptr);
    return nullptr;
}

CError* CAudioInterfaceBase::release() {
    if (m_slotNameListener) m_slotNameListener->clearNotifier();
    {
        std::lock_guard<std::recursive_mutex> requestGuard(requestMutex());
        std::lock_guard<std::recursive_mutex> guard(undoMutex());
        for (auto& node : m_vizListenings) withdraw(node.value);
        m_vizListenings.clear();
        m_pendingViz.clear();
    }
    setDataProvider(nullptr);
    return CParamInterfaceBase::release();
}

void CAudioInterfaceBase::setDataProvider(CAudioInterfaceDataProvider* provider) {
    m_provider = provider;
    setEditGestureSink(provider);
}

void CAudioInterfaceBase::CExportSlotNameListener::onUpdate(const CUpdateRecord*) {
    if (m_owner) m_owner->sendExportSlotNames(-1);
}

// --- Senders -------------------------------------------------------------------------------------

void CAudioInterfaceBase::sendMessage(int32_t clientIndex, CInterfaceMessageWriter& message) {
    CByteBuffer block;
    if (!message.finish(block) || !baseConnector()) return;
    baseConnector()->sendToClient(clientIndex, block);
}

void CAudioInterfaceBase::sendStartViz(int32_t clientIndex) {
    CInterfaceMessageWriter message("start-viz");
    sendMessage(clientIndex, message);
}

void CAudioInterfaceBase::sendStopViz(int32_t clientIndex) {
    CInterfaceMessageWriter message("stop-viz");
    sendMessage(clientIndex, message);
}

void CAudioInterfaceBase::sendClearClient() {
    {
        std::lock_guard<std::recursive_mutex> guard(undoMutex());
        m_pendingViz.clear();
    }
    CInterfaceMessageWriter message("clear-client");
    sendMessage(-1, message);
}

void CAudioInterfaceBase::sendInternalChannelCount(int32_t clientIndex) {
    CInterfaceMessageWriter message("update-internal-channel-count");
    message.writeInt(m_provider ? m_provider->getIntChannelCount() : 1);
    sendMessage(clientIndex, message);
}

void CAudioInterfaceBase::sendGroupCount(int32_t clientIndex) {
    CInterfaceMessageWriter message("update-group-count");
    message.writeInt(m_provider ? m_provider->getGroupCount() : 1);
    sendMessage(clientIndex, message);
}

void CAudioInterfaceBase::sendIOChannelCounts(int32_t clientIndex) {
    CInterfaceMessageWriter message("update-io-channel-counts");
    message.writeInt(m_provider ? m_provider->getInputChannelCount() : 1);
    message.writeInt(m_provider ? m_provider->getOutputChannelCount() : 1);
    message.writeInt(m_provider ? m_provider->getSideChainChannelCount() : 0);
    sendMessage(clientIndex, message);
}

void CAudioInterfaceBase::sendSampleRate(int32_t clientIndex) {
    // Numbered and queued under one lock: each client's queue holds rising numbers.
    std::lock_guard<std::recursive_mutex> guard(requestMutex());
    const int32_t sequence = ++messageCounter();
    CInterfaceMessageWriter message("update-sample-rate");
    message.writeInt(sequence);
    message.writeDouble(m_provider ? m_provider->getSampleRate() : 44100.0);
    sendMessage(clientIndex, message);
}

void CAudioInterfaceBase::sendExportSlotNames(int32_t clientIndex) {
    CInterfaceMessageWriter message("export-slot-names");
    if (m_vizCollector)
        message.check(m_vizCollector->writeExportSlotNames(message.stream()));
    else
        message.writeInt(0);
    sendMessage(clientIndex, message);
}

// --- Requests ------------------------------------------------------------------------------------

CError* CAudioInterfaceBase::readClientIndex(int32_t& clientIndex, int32_t line) {
    if (CError* error = requestReader().readInt(clientIndex))
        return chainError(error, KEL_LOC(kSource, line), getFullName());
    // -1 would address every editor: only the asking one is answered.
    if (clientIndex < 0) return fieldError("client index", clientIndex, line);
    return nullptr;
}

void CAudioInterfaceBase::withdraw(const CVizListening& listening) {
    if (!m_vizCollector) return;
    if (listening.slot < 0) {
        if (listening.entry) m_vizCollector->unlistenEntry(listening.entry);
    } else {
        m_vizCollector->unlistenExportSlot(listening.slot, listening.name);
    }
}

CError* CAudioInterfaceBase::onListenViz() {
    int32_t slot = 0;
    CString name;
    int32_t vizId = 0;
    CError* error = requestReader().readInt(slot);
    if (!error) error = requestReader().readString(name);
    if (!error) error = requestReader().readInt(vizId);
    if (error) return chainError(error, KEL_LOC(kSource, __LINE__), getFullName());
    if (slot < -1 || slot >= kSlotCount) return fieldError("slot", slot, __LINE__);
    // Data goes to client id >> 16: a negative id names no client.
    if (vizId < 0) return fieldError("viz id", vizId, __LINE__);
    if (name.isEmpty() || !m_vizCollector) return nullptr;
    std::lock_guard<std::recursive_mutex> guard(undoMutex());
    bool inserted = false;
    auto* node = m_vizListenings.findOrInsert(vizId, &inserted);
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
    int32_t vizId = 0;
    KEL_TRY_IN(requestReader().readInt(vizId), getFullName());
    std::lock_guard<std::recursive_mutex> guard(undoMutex());
    auto* node = m_vizListenings.find(vizId);
    if (!node) return nullptr;
    withdraw(node->value);
    m_vizListenings.removeNode(node);
    // A client that listens to nothing any more keeps no copies.
    const int32_t client = clientOf(vizId);
    bool listens = false;
    for (auto& other : m_vizListenings)
        if (clientOf(other.key) == client) {
            listens = true;
            break;
        }
    if (!listens) m_pendingViz.remove(client);
    return nullptr;
}

void CAudioInterfaceBase::splitBatch(const uint8_t* data, int32_t size, double& time,
                                     CPtrArray<CVizGroup>& groups) {
    time = 0.0;
    if (size < 8) return;
    time = loadLEDouble(data);
    int32_t pos = 8;
    for (;;) {
        if (size - pos < 4) return;
        const int32_t count = int32_t(loadLE32(data + pos));
        if (count <= 0) return;
        const int32_t start = pos;
        pos += 4;
        CString name;
        if (!skipString(data, size, pos, &name)) return;
        for (int32_t i = 0; i < count; ++i) {
            if (size - pos < 8) return;
            const int32_t bytes = int32_t(loadLE32(data + pos + 4));
            if (bytes < 0 || bytes > size - pos - 8) return;
            pos += 8 + bytes;
        }
        CVizGroup& group = groups.addNew();
        group.name = name;
        group.records = count;
        group.bytes.resize(pos - start);
        std::memcpy(group.bytes.data(), data + start, size_t(pos - start));
    }
}

bool CAudioInterfaceBase::clientListensTo(int32_t clientIndex, const CString& name) {
    for (auto& node : m_vizListenings)
        if (clientOf(node.key) == clientIndex && node.value.name.equals(name)) return true;
    return false;
}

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
        kept.records -= kept.groups[0].records;
        kept.bytes -= kept.groups[0].bytes.size();
        kept.groups.removeAt(0);
    }
}

CError* CAudioInterfaceBase::onRequestVizData() {
    int32_t clientIndex = 0;
    if (CError* error = readClientIndex(clientIndex, __LINE__)) return error;
    double rate = 0.0;
    KEL_TRY_IN(readFloat64(requestReader(), rate), getFullName());

    // The collector's batch, split into its groups: each listening editor gets those of its names.
    CWriteSeqBuffer scratch;
    if (m_vizCollector) {
        if (CError* error = m_vizCollector->writeVizData(scratch, rate)) {
            // The groups written completely still go out; the batch is closed properly below.
            CError::log(chainError(error, KEL_LOC(kSource, __LINE__), getFullName()));
            CError::destroy(error);
        }
    }
    std::vector<uint8_t> bytes(size_t(scratch.getSize()));
    if (!bytes.empty()) scratch.copyTo(bytes.data());
    double time = 0.0;
    CPtrArray<CVizGroup> groups;
    splitBatch(bytes.data(), int32_t(bytes.size()), time, groups);

    CInterfaceMessageWriter message("viz-data");
    message.writeDouble(time);
    {
        std::lock_guard<std::recursive_mutex> guard(undoMutex());
        if (auto* node = m_pendingViz.find(clientIndex)) {
            for (int32_t i = 0; i < node->value->groups.count(); ++i) {
                const CByteBuffer& b = node->value->groups[i].bytes;
                message.check(message.stream().write(b.data(), b.size()));
            }
            m_pendingViz.removeNode(node);
        }
        CArray<int32_t> others;
        for (auto& node : m_vizListenings) {
            const int32_t client = clientOf(node.key);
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
    message.writeInt(0);
    sendMessage(clientIndex, message);
    return nullptr;
}

CError* CAudioInterfaceBase::onRequestExportSlotNames() {
    int32_t clientIndex = 0;
    if (CError* error = readClientIndex(clientIndex, __LINE__)) return error;
    sendExportSlotNames(clientIndex);
    return nullptr;
}

CError* CAudioInterfaceBase::onRequestInternalChannelCount() {
    int32_t clientIndex = 0;
    if (CError* error = readClientIndex(clientIndex, __LINE__)) return error;
    sendInternalChannelCount(clientIndex);
    return nullptr;
}

CError* CAudioInterfaceBase::onRequestGroupCount() {
    int32_t clientIndex = 0;
    if (CError* error = readClientIndex(clientIndex, __LINE__)) return error;
    sendGroupCount(clientIndex);
    return nullptr;
}

CError* CAudioInterfaceBase::onRequestIOChannelCounts() {
    int32_t clientIndex = 0;
    if (CError* error = readClientIndex(clientIndex, __LINE__)) return error;
    sendIOChannelCounts(clientIndex);
    return nullptr;
}

CError* CAudioInterfaceBase::onRequestSampleRate() {
    int32_t clientIndex = 0;
    if (CError* error = readClientIndex(clientIndex, __LINE__)) return error;
    sendSampleRate(clientIndex);
    return nullptr;
}

CError* CAudioInterfaceBase::onImportChannelLabels() {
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
    return node ? node->value->records : 0;
}

// --- Event table ---------------------------------------------------------------------------------

#define KEL_REQUEST(name, handler)                                                                           \
    record.setEventHandler(name, [](CObject* o) {                                                            \
        return handlerResult(static_cast<CAudioInterfaceBase*>(o)->handler(), KEL_LOC(kSource, __LINE__));   \
    })

void CAudioInterfaceBase::registerTypeEvents(CObjectTypeRecord& record) {
    CParamInterfaceBase::registerTypeEvents(record);
    KEL_REQUEST("listen-viz", onListenViz);
    KEL_REQUEST("unlisten-viz", onUnlistenViz);
    KEL_REQUEST("request-viz-data", onRequestVizData);
    KEL_REQUEST("request-export-slot-names", onRequestExportSlotNames);
    KEL_REQUEST("request-internal-channel-count", onRequestInternalChannelCount);
    KEL_REQUEST("request-group-count", onRequestGroupCount);
    KEL_REQUEST("request-io-channel-counts", onRequestIOChannelCounts);
    KEL_REQUEST("request-sample-rate", onRequestSampleRate);
    KEL_REQUEST("import-channel-labels", onImportChannelLabels);
}

#undef KEL_REQUEST

} // namespace kel
