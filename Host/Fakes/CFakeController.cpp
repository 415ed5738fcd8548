/*
 * Plays the host towards one plug-in instance. QueryInterface decides which interfaces the plug-in
 * may see; the calls that follow write their log line first and then update the public records
 * under the mutex. The log has its own lock, which is released before the mutex is taken, so the
 * two are not nested here. An automation request ends in the record, runs through apply at once,
 * or waits in m_pending until deliverPending. Callbacks into the plug-in or the test run with the
 * mutex free.
 */
#include "Fakes/CFakeController.h"

namespace kel {

namespace {
// Building a std::string from a null pointer is undefined, so a null identifier is logged and
// stored as "(null)".
std::string text(const char* value) {
    return value ? std::string(value) : std::string("(null)");
}
// Copies the bytes, since the caller's buffer need not outlive the call. Null data gives an empty
// vector whatever the size says.
std::vector<uint8_t> bytesOf(const void* data, uint32_t size) {
    const auto* begin = static_cast<const uint8_t*>(data);
    return data ? std::vector<uint8_t>(begin, begin + size) : std::vector<uint8_t>();
}
} // namespace

int32_t CFakeController::QueryInterface(const AcfUID& iid, void** out) {
    *out = nullptr;
    // Works only as a flag that the interface is offered; the pointer handed out is chosen again
    // below. A withheld version leaves it null, and the query is refused without a reference being
    // taken.
    IACFUnknown* answer = nullptr;
    if (iid == kIID_IACFUnknown || (iid == kIID_ControllerV1 && m_options.controllerV1))
        answer = static_cast<AAX_IACFController*>(this);
    else if (iid == kIID_ControllerV2 && m_options.controllerV2)
        answer = static_cast<AAX_IACFController_V2*>(this);
    else if (iid == kIID_TransportV1 && m_options.transportV1)
        answer = static_cast<AAX_IACFTransport*>(this);
    else if (iid == kIID_TransportV2 && m_options.transportV2)
        answer = static_cast<AAX_IACFTransport_V2*>(this);
    else if (iid == kIID_AutomationDelegateV1 && m_options.automation)
        answer = static_cast<AAX_IACFAutomationDelegate*>(this);
    else if (iid == kIID_EffectParameters && m_plugin) {
        // The instance's parameters object, as a host finds it for the GUI object.
        return m_plugin->QueryInterface(iid, out);
    }
    if (!answer) return kACF_NoInterface;
    // Each interface pointer is of its own base; the void* must be that pointer exactly.
    if (iid == kIID_TransportV1 || iid == kIID_TransportV2)
        *out = static_cast<AAX_IACFTransport*>(this);
    else if (iid == kIID_AutomationDelegateV1)
        *out = static_cast<AAX_IACFAutomationDelegate*>(this);
    else
        *out = static_cast<AAX_IACFController*>(this);
    AddRef();
    return kACF_Success;
}

AAX_Result CFakeController::QuerySampleRate(float* rate) const {
    m_log.add("Controller.QuerySampleRate");
    *rate = sampleRate;
    return kAAX_Success;
}

AAX_Result CFakeController::QueryInputFormat(uint32_t* stemFormat) const {
    m_log.add("Controller.QueryInputFormat");
    *stemFormat = inputFormat;
    return kAAX_Success;
}

AAX_Result CFakeController::QueryOutputFormat(uint32_t* stemFormat) const {
    m_log.add("Controller.QueryOutputFormat");
    *stemFormat = outputFormat;
    return kAAX_Success;
}

AAX_Result CFakeController::ReportLatency(int32_t samples) {
    m_log.add("Controller.ReportLatency", samples);
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    latencies.push_back(samples);
    return kAAX_Success;
}

AAX_Result CFakeController::SendPacket(int32_t packetId, const void* data, uint32_t size) {
    m_log.add("Controller.SendPacket", packetId, size);
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    packets.push_back({packetId, bytesOf(data, size)});
    return kAAX_Success;
}

AAX_Result CFakeController::ForwardNotification(uint32_t type, const void* data, uint32_t size) {
    m_log.add("Controller.ForwardNotification", type, size);
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        // The record holds a copy, while forwardTo below receives the caller's own pointer and
        // size, valid for the length of this call.
        notifications.push_back({type, bytesOf(data, size)});
    }
    // Outside the lock: the receiver may call back into this object.
    if (forwardTo) forwardTo(type, data, size);
    return kAAX_Success;
}

AAX_Result CFakeController::QueryTempo(double* beatsPerMinute) const {
    m_log.add("Transport.QueryTempo");
    *beatsPerMinute = tempo;
    return kAAX_Success;
}

AAX_Result CFakeController::AttachControl(const char* identifier) {
    m_log.add("Automation.AttachControl", text(identifier));
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // A multiset, so attaching "gain" twice stores it twice and needs two detaches to balance.
    attached.insert(text(identifier));
    return kAAX_Success;
}

AAX_Result CFakeController::DetachControl(const char* identifier) {
    m_log.add("Automation.DetachControl", text(identifier));
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    auto found = attached.find(text(identifier));
    if (found == attached.end()) return kAAX_NoSuchParameter;
    // Erasing by iterator removes a single entry. Erasing by key would drop every attachment of
    // that identifier and hide an unbalanced attach.
    attached.erase(found);
    return kAAX_Success;
}

AAX_Result CFakeController::RequestValueChange(const char* identifier, double normalized) {
    // The log prints doubles with the stream's default six digits, so 0.123456789 appears as
    // 0.123457. Compare exact values through requests instead.
    m_log.add("Automation.RequestValueChange", text(identifier), normalized);
    std::unique_lock<std::recursive_mutex> lock(m_mutex);
    requests.emplace_back(text(identifier), normalized);
    // Queued under the same lock as the record, so concurrent requests stand in the same order in
    // both lists.
    if (m_answer == Answer::kDeferred) m_pending.emplace_back(text(identifier), normalized);
    // Released before apply, because the plug-in may answer by calling back, perhaps from another
    // thread that would wait on this mutex.
    lock.unlock();
    if (m_answer == Answer::kImmediately) apply(text(identifier), normalized);
    return kAAX_Success;
}

AAX_Result CFakeController::ReportValue(const char* identifier, double normalized) {
    m_log.add("Automation.ReportValue", text(identifier), normalized);
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    reported[text(identifier)] = normalized;
    return kAAX_Success;
}

AAX_Result CFakeController::BeginGesture(const char* identifier) {
    m_log.add("Automation.BeginGesture", text(identifier));
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // A count and not a flag: two begins and one end leave 1, so the gesture is still open. An end
    // with no begin leaves -1, which stays visible to a test.
    ++openGestures[text(identifier)];
    return kAAX_Success;
}

AAX_Result CFakeController::EndGesture(const char* identifier) {
    m_log.add("Automation.EndGesture", text(identifier));
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    --openGestures[text(identifier)];
    return kAAX_Success;
}

AAX_Result CFakeController::QueryGesture(const char* identifier, bool* inGesture) const {
    m_log.add("Automation.QueryGesture", text(identifier));
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // Looks up with find, so asking about an unknown identifier answers false without creating an
    // entry.
    auto found = openGestures.find(text(identifier));
    *inGesture = found != openGestures.end() && found->second > 0;
    return kAAX_Success;
}

size_t CFakeController::deliverPending() {
    std::deque<std::pair<std::string, double>> pending;
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        // Takes the whole queue in one step, so the values are applied without the lock. A request
        // made while they are applied lands in the emptied m_pending and waits for the next
        // deliverPending; it is not in the returned count.
        pending.swap(m_pending);
    }
    for (const auto& [identifier, value] : pending) apply(identifier, value);
    return pending.size();
}

void CFakeController::apply(const std::string& identifier, double normalized) {
    m_log.add("Host.Apply", identifier, normalized);
    // The test's applier wins over the plug-in. With neither set, the log line is the only trace
    // of the value.
    if (m_applier) {
        m_applier(identifier, normalized);
    } else if (m_plugin) {
        m_plugin->acceptHostParamValue(identifier.c_str(), normalized, 0);
    }
}

int32_t CFakeViewContainer::QueryInterface(const AcfUID& iid, void** out) {
    *out = nullptr;
    if (iid == kIID_IACFUnknown || iid == kIID_ViewContainerV1)
        *out = static_cast<AAX_IACFViewContainer*>(this);
    else if (iid == kIID_ViewContainerV2 && m_offerV2)
        *out = static_cast<AAX_IACFViewContainer_V2*>(this);
    if (!*out) return kACF_NoInterface;
    AddRef();
    return kACF_Success;
}

int32_t CFakeViewContainer::QueryViewType() {
    m_log.add("View.QueryViewType");
    return viewType;
}

void* CFakeViewContainer::QueryNativeView() {
    m_log.add("View.QueryNativeView");
    return nativeView;
}

AAX_Result CFakeViewContainer::RequestViewSize(const AAX_Point& size) {
    m_log.add("View.RequestViewSize", size.vertical, size.horizontal);
    // Recorded before resizeView runs, so the request is kept whatever the callback answers. There
    // is no lock here, unlike in the controller.
    sizeRequests.push_back(size);
    return resizeView ? resizeView(size) : sizeResult;
}

} // namespace kel
