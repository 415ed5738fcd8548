/*
 * Keeps the record of which endpoint and id each listener is registered under, and uses it to end
 * those registrations when the listener dies. The two destructors empty their list first and then
 * call the matching unlisten method on each recorded endpoint. The remaining registry callbacks
 * are empty defaults, so a listener overrides just the ones it needs.
 */
#include "Audio/Channel/CParamInterfaceListener.h"

#include "Audio/Channel/CParamInterfaceClient.h"

namespace kel {

void CParamInterfaceListenings::add(CParamInterfaceClient* client, int32_t id) {
    CEntry entry;
    entry.client = client;
    entry.id = id;
    m_entries.add(entry);
}

// Removes the first matching pair only, so a pair added twice needs two calls; a pair that is not
// held is ignored.
void CParamInterfaceListenings::remove(CParamInterfaceClient* client, int32_t id) {
    for (int32_t i = 0; i < m_entries.count(); ++i)
        if (m_entries[i].client == client && m_entries[i].id == id) {
            m_entries.removeAt(i);
            return;
        }
}

CArray<CParamInterfaceListenings::CEntry> CParamInterfaceListenings::takeAll() {
    CArray<CEntry> entries(std::move(m_entries));
    // Leaves a count of zero for certain, whatever state the move left the array in.
    m_entries.clear();
    return entries;
}

CParamInterfaceParamListener::~CParamInterfaceParamListener() {
    // Taken out first: ending one listening must not disturb the walk over the others.
    const CArray<CParamInterfaceListenings::CEntry> entries = m_paramListenings.takeAll();
    for (int32_t i = 0; i < entries.count(); ++i) entries[i].client->unlistenParam(entries[i].id);
}

CParamInterfaceRegistryListener::~CParamInterfaceRegistryListener() {
    const CArray<CParamInterfaceListenings::CEntry> entries = m_registryListenings.takeAll();
    for (int32_t i = 0; i < entries.count(); ++i) entries[i].client->unlistenRegistry(entries[i].id);
}

void CParamInterfaceRegistryListener::onRegistryUpdate(bool, const CString&, const CStringArray&, int32_t) {}

CError* CParamInterfaceRegistryListener::onPresetData(int32_t, const CAudioPreset&) {
    return nullptr;
}

CError* CParamInterfaceRegistryListener::onBankData(int32_t, const CAudioPresetBank&) {
    return nullptr;
}

CError* CParamInterfaceRegistryListener::onRegistryDataMissing(int32_t) {
    return nullptr;
}

} // namespace kel
