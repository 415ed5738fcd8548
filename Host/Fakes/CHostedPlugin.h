// The plug-in library as a host holds it, reached only through its exported entry points: loaded
// and started with the stand-in host's module object, described, and unloaded; and an instance
// with its GUI object in a host view, made through the description's create procedures and torn
// down in the order a host does. The harness's editor command and the tests that open the
// library's editor in a fresh process use it. Main thread only (the thread that loads the library
// pumps its main run loop).
#pragma once

#include "Fakes/CFakeController.h"
#include "Fakes/CFakeHost.h"

#include <functional>
#include <string>

namespace kel {

class CHostedPlugin {
public:
    CHostedPlugin() = default;
    ~CHostedPlugin() { unload(); }
    CHostedPlugin(const CHostedPlugin&) = delete;
    CHostedPlugin& operator=(const CHostedPlugin&) = delete;

    // The library a host of this build loads: HALMIRA_PLUGIN when set and not empty, otherwise
    // the given path (the one built beside the harness). [any thread, not audio]
    static std::string pathFromEnvironment(const std::string& builtPath);

    // Loads the library at path and checks its start-up (the library's own entry points only; the
    // binding is not started). False with a message; what was loaded stays until unload.
    // [main thread]
    bool open(const std::string& path, std::string& message);
    // Starts the binding with the stand-in host's module object and asks for the description;
    // open must have succeeded. False with a message. [main thread]
    bool start(std::string& message);
    // open, then start. [main thread]
    bool load(const std::string& path, std::string& message) { return open(path, message) && start(message); }
    // Whether the library is loaded (open got as far as its dlopen). [main thread]
    bool isLoaded() const { return m_handle != nullptr; }
    // Runs the library's main run loop until nothing is due. [main thread]
    void pump();
    // Shuts the binding down when it was started, runs the unload hook and closes the library.
    // [main thread]
    void unload();
    // An exported symbol of the loaded library as a function pointer, or null. [main thread]
    template <typename F>
    F entry(const char* name) const {
        return m_handle ? reinterpret_cast<F>(lookup(name)) : nullptr;
    }
    // The library's count of its objects still alive (0 when it does not say). [main thread]
    int32_t liveObjects() const;
    // The description's collection and its first effect; start must have succeeded. [main thread]
    const CFakeCollection& collection() const { return *m_host.collections()[0]; }
    const CFakeEffectDescriptor& effect() const { return *collection().effects[0].second; }

private:
    void* lookup(const char* name) const;

    std::string m_path;
    void* m_handle = nullptr;
    bool m_started = false;
    CFakeHost m_host;
    int (*m_runLoop)(int) = nullptr;
    void (*m_prepareUnload)() = nullptr;
    int32_t (*m_shutdown)() = nullptr;
};

// One instance and its editor: the parameters object on a stand-in controller, and the GUI object
// attached to the same controller and given a view container. What the instance forwards through
// the controller reaches the GUI object while it is attached, as a host passes it on. [main thread]
class CHostedEditor {
public:
    CHostedEditor() = default;
    ~CHostedEditor() { close(); }
    CHostedEditor(const CHostedEditor&) = delete;
    CHostedEditor& operator=(const CHostedEditor&) = delete;

    // Makes the instance and the GUI object and hands the GUI object the container. False with a
    // message when an object could not be made or attached; whether the editor opened is the
    // view's to say (its probe). [main thread]
    // With prepare, the instance is handed to it before the GUI object is made, as a host
    // restores a project's state into an instance before it shows the editor; false from prepare
    // (and its message) stops the opening.
    bool open(const CFakeEffectDescriptor& effect, AAX_IACFViewContainer* container, std::string& message,
              const std::function<bool(AAX_IACFEffectParameters_V3*, std::string&)>& prepare = {});
    // Makes the instance alone, as open does before its GUI object: reopenView then gives it one.
    // False with a message when it could not be made or attached. [main thread]
    bool openInstance(const CFakeEffectDescriptor& effect, std::string& message);
    // Takes the view away from the GUI object (the editor goes) and releases the GUI object; the
    // instance stays, so that a host can still save its state. [main thread]
    void closeView();
    // After closeView, a new GUI object on the same instance given the container, as a host
    // opens a closed editor again. False with a message when there is no instance or the GUI
    // object could not be made or attached. [main thread]
    bool reopenView(const CFakeEffectDescriptor& effect, AAX_IACFViewContainer* container,
                    std::string& message);
    // closeView, then detaches and releases the instance. [main thread]
    void close();
    // The instance's parameters object; null before open and after close. [main thread]
    AAX_IACFEffectParameters_V3* params() const { return m_params; }
    // The stand-in controller both objects were given: its call log holds the instance's
    // automation requests and gestures. [main thread]
    CFakeController& controller() { return m_controller; }

private:
    CFakeController m_controller;
    AAX_IACFEffectParameters_V3* m_params = nullptr;
    bool m_paramsAttached = false;
    AAX_IACFEffectGUI* m_gui = nullptr;
    bool m_guiAttached = false;
};

} // namespace kel
