/*
 * Forwards each automation call to the one host interface obtained at construction and returns the
 * host's result unchanged. The lookup happens once, so a wrapper left without an interface answers
 * kAAX_MissingObject for its whole life. No gesture or registration state is kept here; balancing
 * attach with detach and begin with end is up to the callers.
 */
#include "Audio/AAXLibrary/AAX_VAutomationDelegate.h"

namespace kel {

AAX_VAutomationDelegate::AAX_VAutomationDelegate(IACFUnknown* host) {
    if (!host) return;
    m_v1.query(host, kIID_AutomationDelegateV1);
}

AAX_VAutomationDelegate::~AAX_VAutomationDelegate() {
    m_v1.reset();
}

AAX_Result AAX_VAutomationDelegate::AttachControl(const char* identifier) {
    return m_v1 ? m_v1->AttachControl(identifier) : kAAX_MissingObject;
}

AAX_Result AAX_VAutomationDelegate::DetachControl(const char* identifier) {
    return m_v1 ? m_v1->DetachControl(identifier) : kAAX_MissingObject;
}

AAX_Result AAX_VAutomationDelegate::RequestValueChange(const char* identifier, double normalized) {
    return m_v1 ? m_v1->RequestValueChange(identifier, normalized) : kAAX_MissingObject;
}

AAX_Result AAX_VAutomationDelegate::ReportValue(const char* identifier, double normalized) {
    return m_v1 ? m_v1->ReportValue(identifier, normalized) : kAAX_MissingObject;
}

AAX_Result AAX_VAutomationDelegate::BeginGesture(const char* identifier) {
    return m_v1 ? m_v1->BeginGesture(identifier) : kAAX_MissingObject;
}

AAX_Result AAX_VAutomationDelegate::EndGesture(const char* identifier) {
    return m_v1 ? m_v1->EndGesture(identifier) : kAAX_MissingObject;
}

// Without an interface inGesture is left unwritten, so check the result before reading it.
AAX_Result AAX_VAutomationDelegate::QueryGesture(const char* identifier, bool* inGesture) const {
    return m_v1 ? m_v1->QueryGesture(identifier, inGesture) : kAAX_MissingObject;
}

} // namespace kel
