#include "Audio/Channel/CAudioInterfaceClient.h"

#include "Audio/Channel/CAudioInterfaceVizProcessor.h"
#include "Audio/Params/AudioStreamValues.h"
#include "Audio/Params/CAudioParamInfo.h"
#include "Audio/Params/CAudioParamUpdate.h"
#include "Audio/Params/Converters/CAudioParamConverter.h"
#include "Core/Base/CArray.h"

#include <cmath>

namespace kel {

namespace {
const char* const kSource = "Other/CAudioInterfaceClient";
} // namespace

CAudioInterfaceClient::CAudioInterfaceClient() {
    m_groupNamesListener.owner = this;
}

CAudioInterfaceClient::~CAudioInterfaceClient() {
    CAudioParamInfo::destroy(m_groupNamesInfo);
}

CError* CAudioInterfaceClient::init() {
    KEL_TRY_IN(CParamInterfaceClient::init(), getFullName());
    m_intChannelCount = 2;
    m_groupCount = 2;
    m_inputChannelCount = 2;
    m_outputChannelCount = 2;
    m_sideChainChannelCount = 0;
    m_sampleRate = 44100.0;
    requestInternalChannelCount();
    requestGroupCount();
    requestIOChannelCounts();
    requestSampleRate();
    const CString groupNames = getAttrString("group-names-param");
    // The listening ends with the endpoint's release, as every parameter listening does.
    if (!groupNames.isEmpty()) listenParam(groupNames, &m_groupNamesListener);
    return nullptr;
}

CError* CAudioInterfaceClient::release() {
    CArray<int32_t> ids;
    for (auto& node : m_vizListenings) ids.add(node.key);
    for (int32_t i = 0; i < ids.count(); ++i) unlistenViz(ids[i]);
    return CParamInterfaceClient::release();
}

// --- Requests ------------------------------------------------------------------------------------

void CAudioInterfaceClient::sendWithIndex(const char* name) {
    CInterfaceMessageWriter message(name);
    message.writeInt(clientIndex());
    send(message);
}

int32_t CAudioInterfaceClient::listenViz(int32_t slot, const CString& vizName) {
    // The audio side sends a listening's data to client id >> 16: n must stay within 16 bits.
    if (clientIndex() < 0 || !connector() || m_vizIdCount >= kMaxIdsPerKind || clientIndex() > 0x7FFF) {
        CError* error = chainError(nullptr, KEL_LOC(kSource, __LINE__), getFullName(),
                                   CString("@kelstr_CAudioInterfaceClient_listenViz_NoId No viz id left for "
                                           "client %1."),
                                   CString::fromInt(clientIndex()));
        CError::log(error);
        CError::destroy(error);
        return kNoId;
    }
    const int32_t id = (clientIndex() << 16) + m_vizIdCount + 1;
    ++m_vizIdCount;
    CVizListening& listening = m_vizListenings.findOrInsert(id)->value;
    listening.slot = slot;
    listening.name = vizName;
    CInterfaceMessageWriter message("listen-viz");
    message.writeInt(slot);
    message.writeString(vizName);
    message.writeInt(id);
    send(message);
    return id;
}

void CAudioInterfaceClient::unlistenViz(int32_t vizId) {
    if (!m_vizListenings.find(vizId)) return;
    CInterfaceMessageWriter message("unlisten-viz");
    message.writeInt(vizId);
    send(message);
    m_vizListenings.remove(vizId);
}

void CAudioInterfaceClient::requestVizData(double rate) {
    CInterfaceMessageWriter message("request-viz-data");
    message.writeInt(clientIndex());
    message.writeDouble(rate);
    send(message);
}

void CAudioInterfaceClient::requestExportSlotNames() {
    sendWithIndex("request-export-slot-names");
}

void CAudioInterfaceClient::requestInternalChannelCount() {
    sendWithIndex("request-internal-channel-count");
}

void CAudioInterfaceClient::requestGroupCount() {
    sendWithIndex("request-group-count");
}

void CAudioInterfaceClient::requestIOChannelCounts() {
    sendWithIndex("request-io-channel-counts");
}

void CAudioInterfaceClient::requestSampleRate() {
    sendWithIndex("request-sample-rate");
}

// --- Replies -------------------------------------------------------------------------------------

CError* CAudioInterfaceClient::raise(const char* name, int32_t line) {
    if (CError* error = sendEventNoArgs(CString(name), false))
        return chainError(error, KEL_LOC(kSource, line), getFullName());
    return nullptr;
}

CError* CAudioInterfaceClient::onClearClient() {
    if (m_vizProcessor) m_vizProcessor->onClearClient();
    return nullptr;
}

CError* CAudioInterfaceClient::onStartViz() {
    if (m_vizProcessor) m_vizProcessor->onStartViz();
    return nullptr;
}

CError* CAudioInterfaceClient::onStopViz() {
    if (m_vizProcessor) m_vizProcessor->onStopViz();
    return nullptr;
}

CError* CAudioInterfaceClient::onUpdateInternalChannelCount() {
    int32_t count = 0;
    KEL_TRY_IN(messageReader().readInt(count), getFullName());
    m_intChannelCount = count;
    return raise("update-internal-channel-count", __LINE__);
}

CError* CAudioInterfaceClient::onUpdateGroupCount() {
    int32_t count = 0;
    KEL_TRY_IN(messageReader().readInt(count), getFullName());
    m_groupCount = count;
    return raise("update-group-count", __LINE__);
}

CError* CAudioInterfaceClient::onUpdateIOChannelCounts() {
    int32_t counts[3] = {};
    for (int32_t& c : counts) KEL_TRY_IN(messageReader().readInt(c), getFullName());
    m_inputChannelCount = counts[0];
    m_outputChannelCount = counts[1];
    m_sideChainChannelCount = counts[2];
    return raise("update-io-channel-counts", __LINE__);
}

CError* CAudioInterfaceClient::onUpdateSampleRate() {
    int32_t sequence = 0;
    double rate = 0.0;
    CError* error = messageReader().readInt(sequence);
    if (!error) error = readFloat64(messageReader(), rate);
    if (error) return chainError(error, KEL_LOC(kSource, __LINE__), getFullName());
    if (!std::isfinite(rate) || !(rate > 0.0))
        return chainError(nullptr, KEL_LOC(kSource, __LINE__), getFullName(),
                          CString("@kelstr_CAudioInterfaceClient_onUpdateSampleRate_BadRate "
                                  "The sample rate received is not a positive number."));
    // An answer overtaken by a newer message must not bring the old rate back.
    if (sequence < m_lastSampleRateSequence) return nullptr;
    m_lastSampleRateSequence = sequence;
    m_sampleRate = rate;
    return raise("update-sample-rate", __LINE__);
}

CError* CAudioInterfaceClient::onVizData() {
    if (!m_vizProcessor) return nullptr;
    KEL_TRY_IN(m_vizProcessor->onVizData(messageReader()), getFullName());
    return nullptr;
}

CError* CAudioInterfaceClient::onExportSlotNames() {
    if (!m_vizProcessor) return nullptr;
    KEL_TRY_IN(m_vizProcessor->onExportSlotNames(messageReader()), getFullName());
    return nullptr;
}

CError* CAudioInterfaceClient::onImportChannelLabels() {
    CInterfaceMessageWriter message("import-channel-labels");
    send(message);
    return nullptr;
}

// --- Group names ---------------------------------------------------------------------------------

CError* CAudioInterfaceClient::CGroupNamesParamListener::onParamInfo(CInterfaceMessageReader& reader) {
    int32_t present = 0;
    KEL_TRY(reader.readInt(present));
    if (!owner) return nullptr;
    if (present == 0) {
        CAudioParamInfo::destroy(owner->m_groupNamesInfo);
        owner->m_groupNamesValues.clear();
        return nullptr;
    }
    KEL_TRY(CAudioParamInfo::loadNew(owner->m_groupNamesInfo, reader));
    return nullptr;
}

CError* CAudioInterfaceClient::CGroupNamesParamListener::onParamValues(const CAudioParamUpdate& update) {
    if (!owner) return nullptr;
    const CAudioParamInfo* info = owner->m_groupNamesInfo;
    if (!info || update.elementSize != info->elementSize || update.dataType != info->dataType ||
        update.isSingleGroup != info->isSingleGroup || update.isSingleElement != info->isSingleElement)
        return nullptr;
    owner->m_groupNamesValues.applyUpdate(update);
    return nullptr;
}

CString CAudioInterfaceClient::getGroupName(int32_t n) const {
    const CString number = CString::fromInt(n + 1);
    const CAudioParamInfo* info = m_groupNamesInfo;
    if (!info || n < 0 || info->converters.count() < 1 || !info->converters[0]) return number;
    const CAudioParamStorage& values = m_groupNamesValues;
    const int32_t size = info->elementSize > 0 ? info->elementSize : 1;
    double value = 0.0;
    const CAudioParamData* items = nullptr;
    if (values.groupCount() >= 1 && values.elementCount(0) > n) {
        value = values.value(0, n);
        items = &values.items();
    } else if (info->defaultValues.defaultCount() / size > n) {
        value = info->defaultValues.defaultValues()[size_t(n) * size_t(size)];
        items = &info->defaultValues.items();
    } else if (info->defaultValues.defaultCount() > 0) {
        value = info->defaultValues.defaultValues()[0];
        items = &info->defaultValues.items();
    } else {
        return number;
    }
    const CString text = info->converters[0]->valueToText(*info, 0, items, 0, value);
    // An empty name would leave titles and lists with nothing to show for the group.
    return text.isEmpty() ? number : text;
}

// --- Event table ---------------------------------------------------------------------------------

#define KEL_REPLY(name, handler)                                                                             \
    record.setEventHandler(name, [](CObject* o) {                                                            \
        return handlerResult(static_cast<CAudioInterfaceClient*>(o)->handler(), KEL_LOC(kSource, __LINE__)); \
    })

void CAudioInterfaceClient::registerTypeEvents(CObjectTypeRecord& record) {
    CParamInterfaceClient::registerTypeEvents(record);
    KEL_REPLY("start-viz", onStartViz);
    KEL_REPLY("stop-viz", onStopViz);
    KEL_REPLY("clear-client", onClearClient);
    KEL_REPLY("update-internal-channel-count", onUpdateInternalChannelCount);
    KEL_REPLY("update-group-count", onUpdateGroupCount);
    KEL_REPLY("update-io-channel-counts", onUpdateIOChannelCounts);
    KEL_REPLY("update-sample-rate", onUpdateSampleRate);
    KEL_REPLY("viz-data", onVizData);
    KEL_REPLY("export-slot-names", onExportSlotNames);
    KEL_REPLY("import-channel-labels", onImportChannelLabels);
}

#undef KEL_REPLY

} // namespace kel
