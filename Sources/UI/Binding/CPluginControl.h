// "ui:plugin-control": the editor's handle on the instance's parameter registry for commands on
// the whole plug-in state: A/B exchange ("on-ab"), copying the current state to the other slot
// ("on-copy"), returning to the default preset ("on-reset"), and keeping the registry's default
// preset in step with the user's stored one (the local store's item "default-preset"). It talks
// to the audio side only through the interface client, as a registry listener.
// Main thread only; store notifications may come from any thread and are posted to it.
#pragma once

#include "Audio/Channel/CParamInterfaceListener.h"
#include "Core/App/CAppData.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CTarget.h"

#include <cstdint>
#include <memory>

namespace kel {

class CParamInterfaceClient;
class CAudioPreset;
class CPluginControl;

// Watches the item "default-preset" for its control.
class CPluginControlDefPresetListener : public CAppDataListener<CPluginControl> {
public:
    // Detached first, so that no notification reaches a half-destroyed owner. [main thread]
    ~CPluginControlDefPresetListener() override { clearNotifier(); }
    // Posts "default-preset-update" to the owner, so that the reload runs on the main thread.
    // [any thread, not audio]
    void onUpdate(const CUpdateRecord* record) override;
};

class CPluginControl : public CObject, public CParamInterfaceRegistryListener {
public:
    // [main thread]
    CPluginControl();
    // [main thread]
    ~CPluginControl() override;

    // CObject's init; binds the client; reads the stored default; with "param-registry",
    // listens to that registry (which hands it the default at once). [main thread]
    CError* init() override;
    // CObject's initChilds; then watches the stored default. [main thread]
    CError* initChilds() override;
    // Stops watching and listening, then CObject's release. [main thread]
    CError* release() override;

    // The listening has run on the audio side: the default read so far goes to the registry.
    // [main thread]
    void onRegistryListen() override;

    // The four commands; each sends nothing while the control does not listen. [main thread]
    virtual CError* onOnAb();
    virtual CError* onOnCopy();
    virtual CError* onOnReset();
    // Reads the stored default again and hands it to the registry. [main thread]
    virtual CError* onDefaultPresetUpdate();

    // Reads the item; an empty or unreadable one keeps the previous default. [main thread]
    void loadDefaultPreset();

    // State a test may read. [main thread]
    int32_t registryListenerId() const { return m_registryListenerId; }
    bool hasDefaultPreset() const { return m_hasDefaultPreset; }
    const CAudioPreset* defaultPreset() const { return m_defaultPreset.get(); }

    // CObject's handlers and the four events. [main thread]
    static void registerTypeEvents(CObjectTypeRecord& record);

private:
    // The client when the control listens, else null (a missing client said once in the log).
    CParamInterfaceClient* listeningClient();
    void sendDefaultPreset();

    int32_t m_registryListenerId = -1;
    CTarget<CParamInterfaceClient*> m_interfaceClient;
    CPluginControlDefPresetListener m_defaultPresetListener;
    std::unique_ptr<CAudioPreset> m_defaultPreset;
    bool m_hasDefaultPreset = false;
    bool m_reportedNoClient = false;
};

} // namespace kel
