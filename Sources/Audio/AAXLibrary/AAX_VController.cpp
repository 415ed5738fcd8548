/*
 * Passes each controller call on to the host interface that offers it, or answers an error code
 * when that version is absent. The constructor asks host for the two versions separately, so one
 * can be missing without the other, and the calls test the version they need each time.
 */
#include "Audio/AAXLibrary/AAX_VController.h"

namespace kel {

AAX_VController::AAX_VController(IACFUnknown* host) {
    if (!host) return;
    m_v1.query(host, kIID_ControllerV1);
    m_v2.query(host, kIID_ControllerV2);
}

AAX_VController::~AAX_VController() {
    m_v2.reset();
    m_v1.reset();
}

AAX_Result AAX_VController::QuerySampleRate(float* rate) const {
    return m_v1 ? m_v1->QuerySampleRate(rate) : kAAX_MissingObject;
}

AAX_Result AAX_VController::QueryInputFormat(uint32_t* stemFormat) const {
    return m_v1 ? m_v1->QueryInputFormat(stemFormat) : kAAX_MissingObject;
}

AAX_Result AAX_VController::QueryOutputFormat(uint32_t* stemFormat) const {
    return m_v1 ? m_v1->QueryOutputFormat(stemFormat) : kAAX_MissingObject;
}

AAX_Result AAX_VController::ReportLatency(int32_t samples) {
    return m_v1 ? m_v1->ReportLatency(samples) : kAAX_MissingObject;
}

AAX_Result AAX_VController::SendPacket(int32_t packetId, const void* data, uint32_t size) {
    return m_v1 ? m_v1->SendPacket(packetId, data, size) : kAAX_MissingObject;
}

// Notifications depend on version 2 alone, so this can answer kAAX_Unavailable while the version 1
// calls still work.
AAX_Result AAX_VController::ForwardNotification(uint32_t type, const void* data, uint32_t size) {
    return m_v2 ? m_v2->ForwardNotification(type, data, size) : kAAX_Unavailable;
}

} // namespace kel
