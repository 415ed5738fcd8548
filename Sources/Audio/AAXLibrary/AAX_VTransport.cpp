/*
 * Passes tempo questions to the host's transport interface when host offers it, and otherwise
 * answers kAAX_MissingObject without touching the caller's value.
 */
#include "Audio/AAXLibrary/AAX_VTransport.h"

namespace kel {

AAX_VTransport::AAX_VTransport(IACFUnknown* host) {
    if (!host) return;
    m_v1.query(host, kIID_TransportV1);
    m_v2.query(host, kIID_TransportV2);
}

AAX_VTransport::~AAX_VTransport() {
    m_v2.reset();
    m_v1.reset();
}

AAX_Result AAX_VTransport::QueryTempo(double* beatsPerMinute) const {
    return m_v1 ? m_v1->QueryTempo(beatsPerMinute) : kAAX_MissingObject;
}

} // namespace kel
