// The library's side of CHostViewProbe: what a harness standing in for the host reads back from
// and drives in the editor whose main window lives in its view. The main window renderer makes
// one when its content goes into a host view, publishes it on that view, and takes it back when
// the content leaves. It also gives the editor its file dialogs for as long as it lives: on the
// headless display an answer queue, which a script's "answer" and "cancel" lines fill; on a real
// display our dialog window. A back-end someone else installed first (a test's) stays in place.
// On the headless display the editor's web addresses go to a recorder instead of a browser.
// Main thread only.
#pragma once

#include "UI/Views/CWindowRenderer.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kel {

class CFileDialogAnswerQueue;
class CFileDialogBackend;
class CObject;
class CURLRecorder;

class CEditorHostProbe final : public CWindowHostProbe {
public:
    // The probe of the main window renderer window, which outlives it. [main thread]
    explicit CEditorHostProbe(CWindowRenderer& window);
    ~CEditorHostProbe() override;

    // Installs the file dialogs of the editor shown on display in surface, unless a back-end is
    // installed already. [main thread]
    void installFileDialogs(platform::CDisplay& display, platform::CSurface* surface) override;
    // The answer queue on the headless display; null elsewhere. [main thread]
    CFileDialogAnswerQueue* answerQueue() const { return m_answers; }

    int32_t windowCount() override;
    bool windowInfo(int32_t index, std::string& name, platform::CRectD& frame) override;
    bool writeWindowPng(int32_t index, const std::string& path, std::string* error) override;
    bool setVisualScale(double scale, std::string* error) override;
    bool setLayoutSize(int32_t width, int32_t height, std::string* error) override;
    bool hostViewResized(double width, double height, std::string* error) override;
    bool openWindow(const std::string& viewName, const std::string& templateName, int32_t number,
                    double originX, double originY, std::string* error) override;
    bool openToolWindow(const std::string& positionId, double originX, double originY,
                        platform::CToolWindowOpened* opened, std::string* error) override;
    bool selectGroup(int32_t group, std::string* error) override;
    void setPeriodicCall(double period, std::function<void()> call) override;
    void dump() override;
    void exposeAll() override;
    void runFor(double seconds) override;
    bool runScript(const std::string& text, const std::string& baseDir, std::string* error,
                   const std::function<bool(const std::string& path, std::string* error)>& afterPng,
                   const std::function<bool(const std::string& name, std::string* error)>& onMark,
                   const std::function<void(const std::string& id,
                                            const platform::CToolWindowOpened& opened)>& onOpen) override;
    bool undoHistory(std::vector<std::string>& titles, int32_t& position) override;
    bool readAttribute(const std::string& objectName, const std::string& attr, std::string& value,
                       std::string* error) override;
    int32_t shownGroup() override;
    bool readBridgeValue(const std::string& bridgeName, int32_t group, int32_t element, double& value,
                         std::string& text, std::string* error) override;

private:
    // The main window, then every other open and visible window of the editor, in the order the
    // shared window data registered them.
    std::vector<CWindowRenderer*> openWindows() const;
    // The point (fx, fy) of the view name's rectangle in surface's points, for a script's
    // "move-to"; false with a message when the view is not shown in that surface.
    bool locateView(const std::string& name, platform::CSurface& surface, double fx, double fy, double& x,
                    double& y, std::string* error) const;
    // Where the editor keeps a tool window: the command object that opens it (its "window" child
    // names the id), or the holder of a template whose root view names it.
    struct CToolWindow {
        std::string positionId;
        CObject* command = nullptr;
        CObject* templateHolder = nullptr;
    };
    std::vector<CToolWindow> toolWindows() const;
    // Runs the library's loop while the editor's window opener holds a request back (a window it
    // waits to be gone), at most a little past the opener's own time-out.
    void waitForOpener();

    CWindowRenderer& m_window;
    std::unique_ptr<CFileDialogBackend> m_dialogs; // ours, installed or not
    CFileDialogAnswerQueue* m_answers = nullptr;   // m_dialogs on the headless display
    // On the headless display, web addresses are kept and logged, never handed to a browser.
    std::unique_ptr<CURLRecorder> m_urls;
    uint64_t m_periodicTimer = 0;
};

} // namespace kel
