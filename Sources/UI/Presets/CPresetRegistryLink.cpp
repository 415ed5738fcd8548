/*
 * Looks the client up anew on each call, so m_id is the only trace of the listening kept between
 * listen and unlisten.
 */
#include "UI/Presets/CPresetRegistryLink.h"

#include "Audio/Channel/CParamInterfaceClient.h"
#include "Core/Objects/CObject.h"

namespace kel {

void CPresetRegistryLink::init(CObject* owner, bool reportMissing) {
    m_owner = owner;
    m_client.init(owner, CString::emptyString, CString::emptyString, nullptr, CString("interface-client"));
    m_client.reportMissing = reportMissing;
}

void CPresetRegistryLink::listen(CParamInterfaceRegistryListener* listener) {
    const CString registry = m_owner->getAttrString("param-registry");
    if (registry.isEmpty()) return;
    // Without a client m_id stays -1 after a first listen, and unlisten returns at once.
    if (CParamInterfaceClient* client = m_client.resolve()) client->listenRegistry(registry, listener, m_id);
}

void CPresetRegistryLink::unlisten() {
    if (m_id == -1) return;
    if (CParamInterfaceClient* client = m_client.resolve()) client->unlistenRegistry(m_id);
    // Cleared even without a client, so a second unlisten does nothing.
    m_id = -1;
}

CParamInterfaceClient* CPresetRegistryLink::listeningClient() {
    if (m_id == -1) return nullptr;
    return m_client.resolve();
}

} // namespace kel
