// The two interfaces through which editor objects hear from the audio side of their instance: a
// parameter listener receives one parameter's information and values, a registry listener one
// parameter registry's programs, presets and banks. An editor object implements the interface,
// registers with its editor-side endpoint (CParamInterfaceClient::listenParam, listenRegistry)
// and is called back with the replies the endpoint dispatches.
//
// A listener remembers its own listenings, so that one that dies while still registered ends
// them itself: its destructor sends the unlisten messages, and the endpoint never calls an object
// that is gone. An endpoint that goes first tells its listeners, which then have nothing to end.
// Copies of a listener start without listenings.
// Main thread: callbacks come from the endpoint's reply dispatch, which runs there.
#pragma once

#include "Core/Base/CArray.h"
#include "Core/Base/CCheckedObject.h"
#include "Core/Base/CString.h"

#include <cstdint>

namespace kel {

class CAudioParamUpdate;
class CAudioPreset;
class CAudioPresetBank;
class CError;
class CInterfaceMessageReader;
class CParamInterfaceClient;
class CStringArray;

// The listenings one listener holds: (endpoint, id) pairs, kept by the endpoint. Not copied.
class CParamInterfaceListenings {
public:
    // None. [main thread]
    CParamInterfaceListenings() = default;
    // A copy holds none: listenings belong to the object that made them. [main thread]
    CParamInterfaceListenings(const CParamInterfaceListenings&) {}
    CParamInterfaceListenings& operator=(const CParamInterfaceListenings&) { return *this; }

    struct CEntry {
        CParamInterfaceClient* client = nullptr;
        int32_t id = 0;
    };
    // [main thread]
    void add(CParamInterfaceClient* client, int32_t id);
    void remove(CParamInterfaceClient* client, int32_t id);
    // Takes every entry out (the holder's destructor ends them one by one). [main thread]
    CArray<CEntry> takeAll();
    int32_t count() const { return m_entries.count(); } // [main thread]

private:
    CArray<CEntry> m_entries;
};

class CParamInterfaceParamListener : public CCheckedObject {
public:
    // Ends the listenings still held ("unlisten-param" for each). [main thread]
    ~CParamInterfaceParamListener() override;

    // Reads from the reader a has-info flag (int32) and, when it is 1, the parameter's
    // information record, and takes them in (a flag of 0 clears the information and values).
    // An error ends the dispatch of the reply. [main thread]
    virtual CError* onParamInfo(CInterfaceMessageReader& reader) = 0;
    // New values of the parameter; the result is not looked at. [main thread]
    virtual CError* onParamValues(const CAudioParamUpdate& update) = 0;

    // Listenings held (by any endpoint). [main thread]
    int32_t paramListeningCount() const { return m_paramListenings.count(); }

private:
    friend class CParamInterfaceClient;
    CParamInterfaceListenings m_paramListenings;
};

class CParamInterfaceRegistryListener : public CCheckedObject {
public:
    // Ends the listenings still held ("unlisten-registry" for each). [main thread]
    ~CParamInterfaceRegistryListener() override;

    // The "listen-registry" request has run on the audio side (the caller's id variable is
    // already set); none of its answers has arrived yet. [main thread]
    virtual void onRegistryListen() = 0;
    // The registry's session bank (factory false: preset names and the current program) or
    // factory bank (factory true: names, index -1). [main thread]
    virtual void onRegistryUpdate(bool factory, const CString& registryId, const CStringArray& names,
                                  int32_t currentIndex);
    // The preset or bank asked for under requestId. Default: nothing. [main thread]
    virtual CError* onPresetData(int32_t requestId, const CAudioPreset& preset);
    virtual CError* onBankData(int32_t requestId, const CAudioPresetBank& bank);
    // The audio side could not write the preset or bank asked for under requestId (the reason
    // is in the log): the request is answered, without data. Default: nothing. [main thread]
    virtual CError* onRegistryDataMissing(int32_t requestId);

    // Listenings held (by any endpoint). [main thread]
    int32_t registryListeningCount() const { return m_registryListenings.count(); }

private:
    friend class CParamInterfaceClient;
    CParamInterfaceListenings m_registryListenings;
};

} // namespace kel
