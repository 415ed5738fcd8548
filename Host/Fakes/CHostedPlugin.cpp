/*
 * Loads the plug-in library with dlopen, starts its binding against a fake host, and makes and
 * tears down an instance with its editor. CHostedPlugin keeps the library handle and the entry
 * points looked up from it; open, start and unload must run in that order. CHostedEditor works
 * from an effect description, making the parameters object first and then the GUI object, both on
 * one controller. A failing step leaves what was already made in the members, so that unload or
 * close can undo just that much.
 */
#include "Fakes/CHostedPlugin.h"

#include <dlfcn.h>

#include <cstdlib>

namespace kel {

std::string CHostedPlugin::pathFromEnvironment(const std::string& builtPath) {
    const char* path = std::getenv("HALMIRA_PLUGIN");
    return path && *path ? path : builtPath;
}

void* CHostedPlugin::lookup(const char* name) const {
    return dlsym(m_handle, name);
}

bool CHostedPlugin::open(const std::string& path, std::string& message) {
    m_path = path;
    // RTLD_NOW makes an unresolved symbol fail here instead of at its first call, and RTLD_LOCAL
    // keeps the library's symbols from serving libraries loaded later.
    m_handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m_handle) {
        // dlerror clears the error as it returns it, so it is read once; a null pointer must not
        // be appended to the string.
        const char* why = dlerror();
        message = "cannot load " + path + ": " + (why ? why : "unknown error");
        return false;
    }
    auto status = entry<int (*)()>("HalmiraStartupStatus");
    m_runLoop = entry<int (*)(int)>("HalmiraRunMainLoop");
    m_prepareUnload = entry<void (*)()>("HalmiraPrepareUnload");
    if (!status || !m_runLoop || !m_prepareUnload) {
        message = path + " lacks the host entry points";
        return false;
    }
    if (status() != 0) {
        message = "the library's start-up reported an error";
        return false;
    }
    return true;
}

bool CHostedPlugin::start(std::string& message) {
    auto startup = entry<int32_t (*)(IACFUnknown*)>("AAXStartup");
    m_shutdown = entry<int32_t (*)()>("AAXShutdown");
    auto describe = entry<int32_t (*)(IACFUnknown*, void**)>("AAXRegisterPlugin");
    // The unload answer too: a host asks it before it closes the library.
    if (!startup || !m_shutdown || !describe || !entry<int32_t (*)()>("AAXCanUnloadNow")) {
        message = m_path + " lacks the host entry points";
        return false;
    }
    if (startup(&m_host) != 0) {
        message = "the binding's start-up failed";
        return false;
    }
    // Set before the description is asked for, so that unload shuts the binding down even when
    // describing fails.
    m_started = true;
    void* answer = nullptr;
    const int32_t result = describe(&m_host, &answer);
    if (answer) static_cast<IACFUnknown*>(answer)->Release();
    // The two emptiness tests also guard collection() and effect(), which index the first element
    // unchecked.
    if (result != 0 || m_host.collections().empty() || m_host.collections()[0]->effects.empty()) {
        message = "the plug-in did not describe itself (result " + std::to_string(result) + ")";
        return false;
    }
    return true;
}

int32_t CHostedPlugin::liveObjects() const {
    auto canUnload = entry<int32_t (*)()>("AAXCanUnloadNow");
    return canUnload ? canUnload() : 0;
}

void CHostedPlugin::pump() {
    if (m_runLoop) m_runLoop(1000);
}

void CHostedPlugin::unload() {
    if (!m_handle) return;
    // Shut-down needs the library still mapped and m_host still alive; the destructor calls unload
    // before its members go.
    if (m_started && m_shutdown) m_shutdown();
    m_started = false;
    // Parked worker threads are stopped while joining them cannot wait on the loader's lock.
    if (m_prepareUnload) m_prepareUnload();
    dlclose(m_handle);
    m_handle = nullptr;
    // These point into the library just closed; null makes a later pump do nothing.
    m_runLoop = nullptr;
    m_prepareUnload = nullptr;
    m_shutdown = nullptr;
}

namespace {

// The object a create procedure made, as the interface asked for; the creator's reference goes
// to the interface, or is given back when the object does not offer it.
template <typename I>
I* createAs(const CFakeEffectDescriptor& effect, uint32_t kind, const AcfUID& iid) {
    const auto create = effect.createProcs.find(kind);
    if (create == effect.createProcs.end()) return nullptr;
    IACFUnknown* unknown = create->second();
    if (!unknown) return nullptr;
    void* found = nullptr;
    if (unknown->QueryInterface(iid, &found) != kACF_Success || !found) {
        unknown->AddRef();
        unknown->Release();
        return nullptr;
    }
    return static_cast<I*>(found);
}

} // namespace

bool CHostedEditor::open(const CFakeEffectDescriptor& effect, AAX_IACFViewContainer* container,
                         std::string& message,
                         const std::function<bool(AAX_IACFEffectParameters_V3*, std::string&)>& prepare) {
    if (!openInstance(effect, message)) return false;
    // When prepare refuses, the instance stays open, so close must run before another open.
    if (prepare && !prepare(m_params, message)) return false;
    return reopenView(effect, container, message);
}

bool CHostedEditor::openInstance(const CFakeEffectDescriptor& effect, std::string& message) {
    if (m_params) {
        message = "the instance is open already";
        return false;
    }
    m_params =
        createAs<AAX_IACFEffectParameters_V3>(effect, kAAX_CreateProcParameters, kIID_EffectParametersV3);
    if (!m_params) {
        message = "the parameters object was not made";
        return false;
    }
    m_controller.setPlugin(m_params);
    m_controller.setAnswer(CFakeController::Answer::kImmediately);
    if (m_params->attachController(m_controller.unknown()) != kAAX_Success) {
        message = "the parameters object did not take the controller";
        return false;
    }
    // Stays false when the attach fails, so that close releases the object without detaching it.
    m_paramsAttached = true;
    return true;
}

bool CHostedEditor::reopenView(const CFakeEffectDescriptor& effect, AAX_IACFViewContainer* container,
                               std::string& message) {
    if (!m_params || m_gui) {
        message = m_params ? "the editor is open already" : "there is no instance";
        return false;
    }
    m_gui = createAs<AAX_IACFEffectGUI>(effect, kAAX_CreateProcGUI, kIID_EffectGUI);
    if (!m_gui) {
        message = "the GUI object was not made";
        return false;
    }
    if (m_gui->attachController(m_controller.unknown()) != kAAX_Success) {
        message = "the GUI object did not take the controller";
        return false;
    }
    m_guiAttached = true;
    // The instance's notifications for its editor (its new view size) reach the GUI object.
    m_controller.forwardTo = [gui = m_gui](uint32_t type, const void* data, uint32_t size) {
        gui->onHostNotification(type, data, size);
    };
    m_gui->attachViewContainer(container);
    return true;
}

void CHostedEditor::closeView() {
    m_controller.forwardTo = nullptr;
    if (m_gui) {
        if (m_guiAttached) {
            // The reverse of reopenView: the container goes first, then the controller.
            m_gui->attachViewContainer(nullptr);
            m_gui->detachController();
        }
        m_gui->Release();
        m_gui = nullptr;
        m_guiAttached = false;
    }
}

void CHostedEditor::close() {
    closeView();
    if (m_params) {
        if (m_paramsAttached) m_params->detachController();
        m_params->Release();
        m_params = nullptr;
        m_paramsAttached = false;
    }
}

} // namespace kel
