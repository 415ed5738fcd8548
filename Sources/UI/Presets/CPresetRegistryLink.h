// A preset view's link to one audio-side registry: the editor's interface client, which the view's
// "interface-client" names, and the listening to the registry its "param-registry" names. The
// listening starts when the view's children are made and ends at its release; every preset view
// listens, asks and stops through one of these, so they all do it alike. Main thread only.
#pragma once

#include "Core/Objects/CTarget.h"

#include <cstdint>

namespace kel {

class CObject;
class CParamInterfaceClient;
class CParamInterfaceRegistryListener;

class CPresetRegistryLink {
public:
    // Not bound, not listening. [main thread]
    CPresetRegistryLink() = default;
    // The listening is ended by unlisten, at the owner's release, not here. [main thread]
    ~CPresetRegistryLink() = default;
    CPresetRegistryLink(const CPresetRegistryLink&) = delete;
    CPresetRegistryLink& operator=(const CPresetRegistryLink&) = delete;

    // Binds the client to owner's "interface-client"; with reportMissing a client that does not
    // resolve is written to the log. Called from the owner's init. [main thread]
    void init(CObject* owner, bool reportMissing = false);
    // Listens, for listener, to the registry that the owner's "param-registry" names; nothing when
    // it names none or the client does not resolve. Called from the owner's initChilds.
    // [main thread]
    void listen(CParamInterfaceRegistryListener* listener);
    // Ends the listening, when there is one. Called from the owner's release. [main thread]
    void unlisten();

    // The identifier the client gave the listening, -1 when not listening. [main thread]
    int32_t id() const { return m_id; }
    // The client while listening; null when not listening or the client does not resolve.
    // [main thread]
    CParamInterfaceClient* listeningClient();
    // The reference itself, for a view that looks the client up its own way. [main thread]
    CTarget<CParamInterfaceClient*>& client() { return m_client; }

private:
    CObject* m_owner = nullptr;
    CTarget<CParamInterfaceClient*> m_client;
    int32_t m_id = -1;
};

} // namespace kel
