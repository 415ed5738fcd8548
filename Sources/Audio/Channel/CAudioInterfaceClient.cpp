/*
 * Keeps an editor's copy of the instance's channel counts, group count and sample rate, and
 * forwards visual data to an installed processor. init() sets stand-by values and sends the
 * requests; each answer arrives later through the event table, is read from the message reader,
 * stored, and then announced as an event on this object. Visual-data listens are kept by id from
 * listenViz() until unlistenViz() or release(). Group names take a separate path: a parameter
 * listener fills the info and values that getGroupName() turns into text on demand.
 */
#include "Audio/Channel/CAudioInterfaceClient.h"

#include "Audio/Channel/CAudioInterfaceVizProcessor.h"
#include "Audio/Channel/ParamChannelMessages.h"
#include "Audio/Channel/VizChannelMessages.h"
#include "Audio/Params/CAudioParamInfo.h"
#include "Audio/Params/CAudioParamUpdate.h"
#include "Audio/Params/Converters/CAudioParamConverter.h"
#include "Core/Base/CArray.h"

#include <cmath>

#define KEL_SOURCE "Other/CAudioInterfaceClient"

namespace kel {

CAudioInterfaceClient::CAudioInterfaceClient() {
    // The listener is a member and writes straight into this object's group-name fields; its
    // callbacks do nothing while owner is null.
    m_groupNamesListener.owner = this;
}

CAudioInterfaceClient::~CAudioInterfaceClient() {
    CAudioParamInfo::destroy(m_groupNamesInfo);
}

CError* CAudioInterfaceClient::init() {
    KEL_TRY_IN(CParamInterfaceClient::init(), getFullName());
    // Set before the requests go out, so whoever reads the getters before the answers arrive finds
    // usable numbers, also when init() runs again.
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
    // The ids are copied first because unlistenViz() removes its node from the map, which would
    // break a walk over that same map. The messages go out before the base endpoint is released.
    CArray<int32_t> ids;
    for (auto& node : m_vizListenings) ids.add(node.key);
    for (int32_t i = 0; i < ids.count(); ++i) unlistenViz(ids[i]);
    return CParamInterfaceClient::release();
}

// --- Requests ------------------------------------------------------------------------------------

int32_t CAudioInterfaceClient::listenViz(int32_t slot, const CString& vizName) {
    // The audio side sends a listening's data to client id >> 16: n must stay within 16 bits.
    if (clientIndex() < 0 || !connector() || m_vizIdCount >= kMaxIdsPerKind || clientIndex() > 0x7FFF) {
        // The method returns an id and not an error, so the error is logged and freed here; the
        // caller only sees kNoId.
        CError* error = chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), getFullName(),
                                   CString("@kelstr_CAudioInterfaceClient_listenViz_NoId No viz id left for "
                                           "client %1."),
                                   CString::fromInt(clientIndex()));
        CError::log(error);
        CError::destroy(error);
        return kNoId;
    }
    // Client 3's first id is (3 << 16) + 1 = 196,609, and shifting it right by 16 gives 3 again.
    // The largest index allowed, 0x7FFF, with n = 65,535 gives 2,147,483,647, the top of int32_t,
    // so a larger index would overflow.
    const int32_t id = (clientIndex() << 16) + m_vizIdCount + 1;
    // The count only rises: unlistenViz() does not give an id back, so an id is not reused for
    // another listening during this object's life.
    ++m_vizIdCount;
    CVizListening& listening = m_vizListenings.findOrInsert(id)->value;
    listening.slot = slot;
    listening.name = vizName;
    send(CListenVizMessage{slot, vizName, id});
    return id;
}

void CAudioInterfaceClient::unlistenViz(int32_t vizId) {
    // An id already withdrawn, or kNoId from a failed listenViz(), sends nothing, so one listening
    // is withdrawn at most once.
    if (!m_vizListenings.find(vizId)) return;
    send(CUnlistenVizMessage{vizId});
    m_vizListenings.remove(vizId);
}

void CAudioInterfaceClient::requestVizData(double rate) {
    send(CRequestVizDataMessage{clientIndex(), rate});
}

void CAudioInterfaceClient::requestExportSlotNames() {
    send(CRequestExportSlotNamesMessage{clientIndex()});
}

void CAudioInterfaceClient::requestInternalChannelCount() {
    send(CRequestInternalChannelCountMessage{clientIndex()});
}

void CAudioInterfaceClient::requestGroupCount() {
    send(CRequestGroupCountMessage{clientIndex()});
}

void CAudioInterfaceClient::requestIOChannelCounts() {
    send(CRequestIOChannelCountsMessage{clientIndex()});
}

void CAudioInterfaceClient::requestSampleRate() {
    send(CRequestSampleRateMessage{clientIndex()});
}

// --- Replies -------------------------------------------------------------------------------------

CError* CAudioInterfaceClient::raise(const char* name, int32_t line) {
    // Callers store the new value first, so a handler of this event already reads it from the
    // getters. The line is the caller's, which makes the error point at the reply that failed.
    if (CError* error = sendEventNoArgs(CString(name), false))
        return chainError(error, KEL_LOC(KEL_SOURCE, line), getFullName());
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
    CUpdateInternalChannelCountMessage reply;
    // The fields go into a local, so a failed read returns before the member is touched. The other
    // count replies work the same way.
    KEL_TRY_IN(readFields(messageReader(), reply), getFullName());
    m_intChannelCount = reply.count;
    return raise(CUpdateInternalChannelCountMessage::kName, __LINE__);
}

CError* CAudioInterfaceClient::onUpdateGroupCount() {
    CUpdateGroupCountMessage reply;
    KEL_TRY_IN(readFields(messageReader(), reply), getFullName());
    m_groupCount = reply.count;
    return raise(CUpdateGroupCountMessage::kName, __LINE__);
}

CError* CAudioInterfaceClient::onUpdateIOChannelCounts() {
    CUpdateIOChannelCountsMessage reply;
    KEL_TRY_IN(readFields(messageReader(), reply), getFullName());
    // All three counts are stored before the one event, so its handlers don't see a mix of old and
    // new.
    m_inputChannelCount = reply.input;
    m_outputChannelCount = reply.output;
    m_sideChainChannelCount = reply.sideChain;
    return raise(CUpdateIOChannelCountsMessage::kName, __LINE__);
}

CError* CAudioInterfaceClient::onUpdateSampleRate() {
    CUpdateSampleRateMessage reply;
    KEL_TRY_IN(readFields(messageReader(), reply), getFullName());
    const int32_t sequence = reply.sequence;
    const double rate = reply.rate;
    // Infinity passes the comparison with zero, hence the finite test as well. A refused rate
    // returns before the sequence number is stored, so it can't shut out a good message.
    if (!std::isfinite(rate) || !(rate > 0.0))
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), getFullName(),
                          CString("@kelstr_CAudioInterfaceClient_onUpdateSampleRate_BadRate "
                                  "The sample rate received is not a positive number."));
    // An answer overtaken by a newer message must not bring the old rate back.
    if (sequence < m_lastSampleRateSequence) return nullptr;
    // With 7 as the last number taken, 6 is dropped without an event, while 7 or 8 is stored and
    // raised. The field starts at 0 and the sender counts from 1, so the first message passes.
    m_lastSampleRateSequence = sequence;
    m_sampleRate = rate;
    return raise(CUpdateSampleRateMessage::kName, __LINE__);
}

CError* CAudioInterfaceClient::onVizData() {
    if (!m_vizProcessor) return nullptr;
    // The processor reads the payload itself from the reader; nothing is parsed or kept here.
    KEL_TRY_IN(m_vizProcessor->onVizData(messageReader()), getFullName());
    return nullptr;
}

CError* CAudioInterfaceClient::onExportSlotNames() {
    if (!m_vizProcessor) return nullptr;
    KEL_TRY_IN(m_vizProcessor->onExportSlotNames(messageReader()), getFullName());
    return nullptr;
}

CError* CAudioInterfaceClient::onImportChannelLabels() {
    // Unlike its neighbours in the event table, this handler reads no payload: it turns a local
    // event into a message to the audio side.
    send(CImportChannelLabelsMessage{});
    return nullptr;
}

// --- Group names ---------------------------------------------------------------------------------

CError* CAudioInterfaceClient::CGroupNamesParamListener::onParamInfo(CInterfaceMessageReader& reader) {
    if (!owner) return nullptr;
    bool present = false;
    KEL_TRY(readParamInfo(reader, owner->m_groupNamesInfo, present));
    if (!present) {
        CAudioParamInfo::destroy(owner->m_groupNamesInfo);
        // The values go along with the info, so a description that arrives later is not paired
        // with values of the earlier one.
        owner->m_groupNamesValues.clear();
    }
    return nullptr;
}

CError* CAudioInterfaceClient::CGroupNamesParamListener::onParamValues(const CAudioParamUpdate& update) {
    if (!owner) return nullptr;
    const CAudioParamInfo* info = owner->m_groupNamesInfo;
    // Values are kept only if their layout matches the known description, because getGroupName()
    // interprets them through it. An update that comes before the info, or with another layout, is
    // skipped without an error.
    if (!info || update.elementSize != info->elementSize || update.dataType != info->dataType ||
        update.isSingleGroup != info->isSingleGroup || update.isSingleElement != info->isSingleElement)
        return nullptr;
    owner->m_groupNamesValues.applyUpdate(update);
    return nullptr;
}

CString CAudioInterfaceClient::getGroupName(int32_t n) const {
    const CString number = CString::fromInt(n + 1);
    const CAudioParamInfo* info = m_groupNamesInfo;
    // The fallback counts from 1: group 0 reads "1". The null test comes first since the rest
    // looks into info.
    if (!info || n < 0 || info->converters.count() < 1 || !info->converters[0]) return number;
    const CAudioParamStorage& values = m_groupNamesValues;
    // At least 1, as it divides the default count below.
    const int32_t size = info->elementSize > 0 ? info->elementSize : 1;
    double value = 0.0;
    const CAudioParamData* items = nullptr;
    // Channel groups are the elements of the parameter's group 0, so n is an element index here.
    if (values.groupCount() >= 1 && values.elementCount(0) > n) {
        value = values.value(0, n);
        items = &values.items();
    } else if (info->defaultValues.defaultCount() / size > n) {
        // The defaults lie flat, size numbers per element. With size 2 and 6 numbers there are 3
        // elements: n = 2 reads index 4, and n = 3 falls through to the first default.
        value = info->defaultValues.defaultValues()[size_t(n) * size_t(size)];
        items = &info->defaultValues.items();
    } else if (info->defaultValues.defaultCount() > 0) {
        value = info->defaultValues.defaultValues()[0];
        items = &info->defaultValues.items();
    } else {
        return number;
    }
    // items comes from the same source as value, stored or default, so the converter gets a number
    // together with the items that belong to it.
    const CString text = info->converters[0]->valueToText(*info, 0, items, 0, value);
    // An empty name would leave titles and lists with nothing to show for the group.
    return text.isEmpty() ? number : text;
}

// --- Event table ---------------------------------------------------------------------------------

#define KEL_REPLY(name, handler)                                                                             \
    record.setEventHandler(name, [](CObject* o) {                                                            \
        return handlerResult(static_cast<CAudioInterfaceClient*>(o)->handler(),                              \
                             KEL_LOC(KEL_SOURCE, __LINE__));                                                 \
    })

// The table calls the handlers as virtual methods, so a derived class can change a reply by
// overriding it without registering again. The static_cast relies on the record serving only
// objects of this class or derived from it.
void CAudioInterfaceClient::registerTypeEvents(CObjectTypeRecord& record) {
    CParamInterfaceClient::registerTypeEvents(record);
    KEL_REPLY(CStartVizMessage::kName, onStartViz);
    KEL_REPLY(CStopVizMessage::kName, onStopViz);
    KEL_REPLY(CClearClientMessage::kName, onClearClient);
    KEL_REPLY(CUpdateInternalChannelCountMessage::kName, onUpdateInternalChannelCount);
    KEL_REPLY(CUpdateGroupCountMessage::kName, onUpdateGroupCount);
    KEL_REPLY(CUpdateIOChannelCountsMessage::kName, onUpdateIOChannelCounts);
    KEL_REPLY(CUpdateSampleRateMessage::kName, onUpdateSampleRate);
    KEL_REPLY(CVizDataMessage::kName, onVizData);
    KEL_REPLY(CExportSlotNamesMessage::kName, onExportSlotNames);
    KEL_REPLY(CImportChannelLabelsMessage::kName, onImportChannelLabels);
}

#undef KEL_REPLY

} // namespace kel
