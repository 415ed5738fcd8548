// The frame by which the user moves one of the editor's own windows (error message, progress,
// preset manager): after its usual view commands, a press on it starts a drag, each move puts the
// window at its start position plus the pointer's movement (global points), and a release asks
// the window to stay within its screen. Type "ui:window-drag"; base of those windows' root views.
// Main thread only, except the frame's draw.
#pragma once

#include "Core/Objects/CTarget.h"
#include "UI/Controls/CFrame.h"

namespace kel {

class CWinDrag : public CFrame {
public:
    CWinDrag() = default;
    // Releases the window reference. [main thread]
    ~CWinDrag() override;

    // The frame's init; the window named by the root view's "window" (reported when missing) and
    // the root view's "is-window-draggable". [main thread]
    CError* init() override;
    // The "mouse-press" commands; then, draggable and with a window, the drag starts at the
    // window's "actual-x", "actual-y" and the global pointer. [main thread]
    CError* onMousePress(CAttrMap& parameters) override;
    // During a drag only: the "mouse-move" commands, then the window's "x" (queued) and "y"
    // (run now, moving it once). [main thread]
    CError* onMouseMove(CAttrMap& parameters) override;
    // The "mouse-release" commands; when draggable, the drag ends and the window runs
    // "constrain-window", with or without a drag. [main thread]
    CError* onMouseRelease(CAttrMap& parameters) override;

    bool isDragging() const { return m_isDragging; }                    // [main thread]
    bool isWindowDraggableFrame() const { return m_isWindowDraggable; } // [main thread]

protected:
    // The global pointer position (points) from the window shared data. [main thread]
    void globalPointer(double& x, double& y);

    double m_pressMouseX = 0.0;
    double m_pressMouseY = 0.0;
    bool m_isWindowDraggable = false;
    bool m_isDragging = false;
    CTarget<CObject*> m_window;
    double m_startWindowX = 0.0;
    double m_startWindowY = 0.0;
};

// The error message window's root: its template shows "title-message" under the title
// "Error occured" with a close button and a button that runs "copy-to-clipboard". Type
// "ui:win-error-message". Main thread only.
class CWinErrorMessage : public CWinDrag {
public:
    CWinErrorMessage() = default;
    ~CWinErrorMessage() override = default;

    // The frame's handlers, then "copy-to-clipboard". [main thread]
    static void registerTypeEvents(CObjectTypeRecord& record);

    // Puts the text of "title-message" (empty too) on the clipboard. [main thread]
    virtual CError* onCopyToClipboard();
};

} // namespace kel
