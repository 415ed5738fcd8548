/*
 * Sends assertion reports and trace lines to services objects made through the host's factory. A
 * null host, or one without a factory, leaves both versions empty, and the calls then answer an
 * error code instead of reaching the host.
 */
#include "Audio/AAXLibrary/AAX_VHostServices.h"

namespace kel {

AAX_VHostServices::AAX_VHostServices(IACFUnknown* host) {
    if (!host) return;
    AAX_CHostRef<AAX_IACFHostFactory> factory;
    if (!acquireHostFactory(host, factory)) return;
    // The services have no query path between versions: the factory is asked for each.
    m_v1.create(factory.get(), kCLSID_HostServices, kIID_HostServicesV1);
    m_v2.create(factory.get(), kCLSID_HostServices, kIID_HostServicesV2);
}

AAX_VHostServices::~AAX_VHostServices() {
    m_v2.reset();
    m_v1.reset();
}

AAX_Result AAX_VHostServices::ReportAssertion(const char* file, int32_t line, const char* note) {
    return m_v1 ? m_v1->ReportAssertion(file, line, note) : kAAX_MissingObject;
}

AAX_Result AAX_VHostServices::Trace(int32_t priority, const char* message) {
    return m_v1 ? m_v1->Trace(priority, message) : kAAX_MissingObject;
}

// Does not fall back to Trace: with version 1 alone the message is not passed on.
AAX_Result AAX_VHostServices::TraceWithStack(int32_t priority, int32_t stackPriority, const char* message) {
    return m_v2 ? m_v2->TraceWithStack(priority, stackPriority, message) : kAAX_Unavailable;
}

} // namespace kel
