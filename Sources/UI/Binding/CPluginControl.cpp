/*
 * Passes commands on the whole plug-in state to the interface client under the id of a registry
 * listener. The user's default preset takes its own path: loadDefaultPreset reads it from the
 * local store into m_defaultPreset, and sendDefaultPreset hands it on, both when the listening has
 * started and after a posted store change. Everything sent goes through listeningClient, which
 * gives null until init has listened to a registry and again after release, so the commands then
 * do nothing.
 */
#include "UI/Binding/CPluginControl.h"

#include "Audio/Channel/CParamInterfaceClient.h"
#include "Audio/Params/CAudioPreset.h"
#include "Core/App/CAppDataLocal.h"
#include "Core/App/CApplication.h"
#include "Core/Base/KelLog.h"
#include "Core/Streams/CMemoryReader.h"

#define KEL_SOURCE "UI/CPluginControl"

namespace kel {

namespace {

constexpr const char* kItem = "default-preset";

} // namespace

void CPluginControlDefPresetListener::onUpdate(const CUpdateRecord*) {
    CPluginControl* owner = getOwner();
    if (!owner) return;
    CAttrMap arguments;
    // Only posts, since the notification may come on another thread: reloading here could replace
    // m_defaultPreset while the main thread is using it.
    owner->postBridgedEvent(owner->getFullName(), CString("default-preset-update"), arguments);
}

CPluginControl::CPluginControl() = default;

CPluginControl::~CPluginControl() {
    // The listener goes first (its destructor detaches), before the preset it would reload.
    m_defaultPresetListener.clearNotifier();
}

CError* CPluginControl::init() {
    KEL_TRY_IN(CObject::init(), getFullName());
    m_interfaceClient.init(this, CString::emptyString, CString::emptyString, nullptr,
                           CString("interface-client"));
    // An empty preset keeps the pointer from being null before anything is read;
    // m_hasDefaultPreset tells whether it came from the store, and sendDefaultPreset goes by that
    // flag.
    m_defaultPreset = std::make_unique<CAudioPreset>();
    m_hasDefaultPreset = false;
    // Must come before listenRegistry: onRegistryListen sends what has been read by then, and
    // would send nothing if the flag were still false.
    loadDefaultPreset();
    const CString& registry = getAttrString("param-registry");
    if (!registry.isEmpty()) {
        CParamInterfaceClient* client = m_interfaceClient.resolve();
        if (client) {
            client->listenRegistry(registry, this, m_registryListenerId);
        } else if (!m_reportedNoClient) {
            m_reportedNoClient = true;
            logLine("%s: no interface client, the plug-in commands do nothing.", getFullName().narrowData());
        }
    }
    return nullptr;
}

CError* CPluginControl::initChilds() {
    KEL_TRY_IN(CObject::initChilds(), getFullName());
    // The owner is set before attaching because onUpdate drops a notification that finds no owner.
    m_defaultPresetListener.setOwner(this);
    m_defaultPresetListener.attach(appDataLocal(), CString(kItem));
    return nullptr;
}

CError* CPluginControl::release() {
    m_defaultPresetListener.attach(nullptr, CString(kItem));
    if (m_registryListenerId != -1) {
        if (CParamInterfaceClient* client = m_interfaceClient.resolve())
            client->unlistenRegistry(m_registryListenerId);
        // Cleared even when the client no longer resolves, so that a command arriving after
        // release sends nothing and a second release does not unlisten again.
        m_registryListenerId = -1;
    }
    KEL_TRY_IN(CObject::release(), getFullName());
    return nullptr;
}

void CPluginControl::loadDefaultPreset() {
    CAppData* store = appDataLocal();
    CByteBuffer bytes;
    if (store) store->getData(CString(kItem), bytes, CAppData::kTagPreset, false);
    if (bytes.size() == 0) return;
    CMemoryReader reader(bytes.data(), int32_t(bytes.size()));
    // Loaded into a fresh object, so a load that fails halfway leaves m_defaultPreset untouched;
    // the swap happens only after success.
    auto preset = std::make_unique<CAudioPreset>();
    // An unreadable item keeps the last good default; nothing is logged.
    if (CError* error = preset->load(reader)) {
        CError::destroy(error);
        return;
    }
    m_defaultPreset = std::move(preset);
    m_hasDefaultPreset = true;
}

CParamInterfaceClient* CPluginControl::listeningClient() {
    // Tested before the client, so a control without "param-registry" stays quiet in the log. The
    // flag below is shared with init, which keeps the message to one per control.
    if (m_registryListenerId == -1) return nullptr;
    CParamInterfaceClient* client = m_interfaceClient.resolve();
    if (!client && !m_reportedNoClient) {
        m_reportedNoClient = true;
        logLine("%s: no interface client, the plug-in commands do nothing.", getFullName().narrowData());
    }
    return client;
}

void CPluginControl::sendDefaultPreset() {
    if (!m_hasDefaultPreset) return;
    if (CParamInterfaceClient* client = listeningClient())
        client->setDefaultPreset(m_registryListenerId, *m_defaultPreset);
}

void CPluginControl::onRegistryListen() {
    sendDefaultPreset();
}

CError* CPluginControl::onOnAb() {
    if (CParamInterfaceClient* client = listeningClient()) client->exchangeShadowPreset(m_registryListenerId);
    return nullptr;
}

CError* CPluginControl::onOnCopy() {
    if (CParamInterfaceClient* client = listeningClient()) client->updateShadowPreset(m_registryListenerId);
    return nullptr;
}

CError* CPluginControl::onOnReset() {
    // The call carries the listener id and not m_defaultPreset, so a stored default counts here
    // only once sendDefaultPreset has handed it over.
    if (CParamInterfaceClient* client = listeningClient())
        client->activateDefaultPreset(m_registryListenerId);
    return nullptr;
}

CError* CPluginControl::onDefaultPresetUpdate() {
    loadDefaultPreset();
    // Runs whatever the reload gave: after an empty or unreadable item the previous default is
    // sent again, or nothing if none was ever read.
    sendDefaultPreset();
    return nullptr;
}

void CPluginControl::registerTypeEvents(CObjectTypeRecord& record) {
    CObject::registerTypeEvents(record);
    record.setEventHandler("on-ab", [](CObject* o) {
        return handlerResult(static_cast<CPluginControl*>(o)->onOnAb(), KEL_LOC(KEL_SOURCE, __LINE__));
    });
    record.setEventHandler("on-copy", [](CObject* o) {
        return handlerResult(static_cast<CPluginControl*>(o)->onOnCopy(), KEL_LOC(KEL_SOURCE, __LINE__));
    });
    record.setEventHandler("on-reset", [](CObject* o) {
        return handlerResult(static_cast<CPluginControl*>(o)->onOnReset(), KEL_LOC(KEL_SOURCE, __LINE__));
    });
    record.setEventHandler("default-preset-update", [](CObject* o) {
        return handlerResult(static_cast<CPluginControl*>(o)->onDefaultPresetUpdate(),
                             KEL_LOC(KEL_SOURCE, __LINE__));
    });
}

} // namespace kel
