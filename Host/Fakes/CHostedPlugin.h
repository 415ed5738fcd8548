// The plug-in library as a host holds it, reached only through its exported entry points: loaded
// and started with the stand-in host's module object, described, and unloaded; and an instance
// with its GUI object in a host view, made through the description's create procedures and torn
// down in the order a host does. The harness's editor command and the tests that open the
// library's editor in a fresh process use it. Main thread only (the thread that loads the library
// pumps its main run loop).
#pragma once

#include "Fakes/CFakeController.h"
#include "Fakes/CFakeHost.h"

#include <string>

namespace kel {

class CHostedPlugin {
public:
    CHostedPlugin() = default;
    ~CHostedPlugin() { unload(); }
    CHostedPlugin(const CHostedPlugin&) = delete;
    CHostedPlugin& operator=(const CHostedPlugin&) = delete;

    // Loads the library at path, checks its start-up, starts the binding and asks for its
    // description. False with a message; what was loaded stays until unload. [main thread]
    bool load(const std::string& path, std::string& message);
    // Runs the library's main run loop until nothing is due. [main thread]
    void pump();
    // Shuts the binding down, runs the unload hook and closes the library. [main thread]
    void unload();
    // The first effect of the description; load must have succeeded. [main thread]
    const CFakeEffectDescriptor& effect() const { return *m_host.collections()[0]->effects[0].second; }

private:
    template <typename F>
    F sym(const char* name);

    void* m_handle = nullptr;
    bool m_started = false;
    CFakeHost m_host;
    int (*m_runLoop)(int) = nullptr;
    void (*m_prepareUnload)() = nullptr;
    int32_t (*m_shutdown)() = nullptr;
};

// One instance and its editor: the parameters object on a stand-in controller, and the GUI object
// attached to the same controller and given a view container. [main thread]
class CHostedEditor {
public:
    CHostedEditor() = default;
    ~CHostedEditor() { close(); }
    CHostedEditor(const CHostedEditor&) = delete;
    CHostedEditor& operator=(const CHostedEditor&) = delete;

    // Makes the instance and the GUI object and hands the GUI object the container. False with a
    // message when an object could not be made or attached; whether the editor opened is the
    // view's to say (its probe). [main thread]
    bool open(const CFakeEffectDescriptor& effect, AAX_IACFViewContainer* container, std::string& message);
    // Takes the view away from the GUI object (the editor goes), detaches and releases both
    // objects. [main thread]
    void close();

private:
    CFakeController m_controller;
    AAX_IACFEffectParameters_V3* m_params = nullptr;
    bool m_paramsAttached = false;
    AAX_IACFEffectGUI* m_gui = nullptr;
    bool m_guiAttached = false;
};

} // namespace kel
