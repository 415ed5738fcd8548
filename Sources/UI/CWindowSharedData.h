// The editor-wide window state, the object "ui.window-shared-data" that every view and window
// finds when it is initialised: the shared clock (read by views through getTime), the input
// state, the active drags, the open windows and which of them a modal window blocks, the main
// window, the hover chain, cursor hiding, a manual event pump for long operations, and the
// update-timer groups (one per period). Views and windows are named by full name, never kept by
// pointer, so a destroyed object simply stops resolving.
// Main thread only.
#pragma once

#include "Core/Base/CArray.h"
#include "Core/Base/CMap.h"
#include "Core/Base/CStringArray.h"
#include "Core/Objects/CObject.h"

#include <cstdint>
#include <functional>

namespace kel {

namespace platform {
class CDisplay;
}

class CDragInfo;
class CUpdateTimer;
class CUpdateTimerGroup;
class CView;
class CWindowRenderer;

// Modifier keys, mouse buttons, the pointer position in screen points and cursor hiding.
struct CInputState {
    bool isShift = false;
    bool isCtrl = false;
    bool isAlt = false;
    bool isCmd = false;
    uint32_t buttons = 0; // bit n: button n held
    double x = 0.0;
    double y = 0.0;
    // Hide requests not yet matched by shows; never below 0 (an unmatched show is logged).
    int32_t cursorHideCount = 0;
    bool isCursorHidden = false;
};

class CWindowSharedData : public CObject {
public:
    CWindowSharedData() = default;
    // The groups are children of this object and go with the tree. [main thread]
    ~CWindowSharedData() override = default;

    // --- Clock ----------------------------------------------------------------------------------

    // Seconds of the shared clock, as last refreshed by a window. [main thread]
    double getTimeStamp() const { return m_timeStamp; }
    // Sets the clock (tests). [main thread]
    void setTimeStamp(double seconds) { m_timeStamp = seconds; }
    // Reads the loop's clock into the time stamp and returns it; the paint and the render timer
    // call it each frame. [main thread]
    double updateTime();
    void refreshTimeStamp() { updateTime(); } // [main thread]

    CInputState& inputState() { return m_input; }           // [main thread]
    CArray<CDragInfo*>& activeDrags() { return m_drags; }   // [main thread]
    int32_t popupCounter() const { return m_popupCounter; } // [main thread]
    // One more popup opened by a view; returns the new count. [main thread]
    int32_t nextPopup() { return ++m_popupCounter; }

    // --- Windows --------------------------------------------------------------------------------

    // Appends the window's full name, then recomputes the blocked windows. [main thread]
    CError* registerWindow(CWindowRenderer* window);
    // Removes the window's name (first equal entry), recomputes the blocked windows and forgets
    // it as the main window. A plug-in never ends its host: only a stand-alone program that
    // installed a handler is told that its main window went (and only when it was not embedded).
    // [main thread]
    CError* unregisterWindow(CWindowRenderer* window);
    // The last registered window whose root view has "is-modal-window" true, and the windows
    // inside its root view, get "is-blocked" 0 on their root views; every other window 1. Without
    // a modal window none is blocked. [main thread]
    CError* updateBlockedWindows();
    void setMainWindow(CWindowRenderer* window);                      // [main thread]
    CWindowRenderer* getMainWindow() const;                           // [main thread]
    const CStringArray& windowNames() const { return m_windowNames; } // [main thread]
    // The open popup and the view that opened it, by full name (null: none). [main thread]
    void setPopup(CObject* opener, CWindowRenderer* popup);
    CWindowRenderer* getPopupWindow() const;                             // [main thread]
    CView* getPopupRootView() const;                                     // [main thread]
    const CString& popupOpenerName() const { return m_popupOpenerName; } // [main thread]
    // The first registered window whose root view's "unique-name" is name, or null. [main thread]
    CWindowRenderer* findWindowByUniqueName(const CString& name) const;
    // Called when a main window that is not embedded leaves; null: nothing (the plug-in case).
    // [main thread]
    void setStandaloneTerminateHandler(std::function<void()> handler) { m_terminate = std::move(handler); }

    // --- Hover ----------------------------------------------------------------------------------

    // The view under the pointer: in the open popup when the pointer is over it (whatever window
    // is given), else in window (nothing when it is null or blocked); nothing on the root view's
    // outer border ring. The root view's sector map is asked at the pointer in window pixels,
    // with the hint mode and skipping click-through views when asked. [main thread]
    CView* findViewAtPoint(CWindowRenderer* window, bool hintMode, bool skipClickThrough);

    // Moves the hover to view (null: none) and runs "mouse-exit", "mouse-enter",
    // "mouse-top-exit", "mouse-exit-top" and "mouse-enter-top" on the views concerned (disabled
    // views get no "mouse-enter"; view types without the handler are passed over). A request made
    // from inside an update is applied right after it (the last one only). The first failing
    // handler ends the update and its error is returned; the chain is already the new one.
    // [main thread]
    CError* setHoverView(CView* view);
    const CStringArray& hoverChain() const { return m_hoverChain; } // [main thread]

    // --- Cursor ---------------------------------------------------------------------------------

    // show false: one more hide request; show true: one fewer. The cursor is hidden while the
    // count is above 0. An unmatched show is logged and leaves the count at 0, so the next hide
    // hides again. [main thread]
    void showCursor(bool show);
    // Shows a hidden cursor at once and clears the count (window teardown). [main thread]
    void showCursorForced();
    // The display whose cursor is hidden; null: only the state is kept. [main thread]
    void setDisplay(platform::CDisplay* display) { m_display = display; }

    // --- Event pump -----------------------------------------------------------------------------

    // Runs up to maxCount turns of the loop for a long operation. With wait, nothing to run makes
    // the result false. Called from inside a dispatched turn it returns true at once. Otherwise
    // the result tells whether a registered window is still open. [main thread]
    bool pumpEvents(bool wait, int32_t maxCount);

    // --- Update-timer groups --------------------------------------------------------------------

    // Puts the timer into the group of its period, making the group ("ui:update-timer-group",
    // child "group-timer") when it is missing. [main thread]
    CError* addUpdateTimer(CUpdateTimer* timer);
    // Takes the timer out of its group; an emptied group is destroyed, or after its pass when
    // the pass is running. [main thread]
    void removeUpdateTimer(CUpdateTimer* timer);
    // The group of a period, or null. [main thread]
    CUpdateTimerGroup* findTimerGroup(int32_t period) const;

private:
    CInputState m_input;
    CArray<CDragInfo*> m_drags; // not owned: each drag belongs to its control
    double m_timeStamp = 0.0;
    int32_t m_popupCounter = 0;
    CMap<int32_t, CUpdateTimerGroup*> m_timerGroups; // children, not owned by the map
    CStringArray m_windowNames;
    CString m_mainWindowName;
    CString m_popupOpenerName;
    CString m_popupWindowName;
    CStringArray m_hoverChain; // innermost first
    CString m_pendingHoverName;
    bool m_isHoverBusy = false;
    bool m_isHoverPending = false;
    bool m_isPumpingEvents = false;
    platform::CDisplay* m_display = nullptr; // not owned
    std::function<void()> m_terminate;
};

} // namespace kel
