// The editor-wide window state, the object "ui.window-shared-data" that every view and window
// finds when it is initialised: the shared clock (read by views through getTime), the input
// state, the active drags, the open windows and which of them a modal window blocks, the main
// window, the capture, pressed, hovered and focused views, the hint shown in a status line, the
// open popup, cursor hiding, a manual event pump for long operations, the update-timer groups
// (one per period) and the way to the window opener and closer. Views and windows are named by
// full name, never kept by pointer, so a destroyed object simply stops resolving.
// Main thread only.
#pragma once

#include "Core/Base/CArray.h"
#include "Core/Base/CMap.h"
#include "Core/Base/CStringArray.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CTarget.h"

#include "Platform/CSpinLock.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

namespace kel {

namespace platform {
class CDisplay;
}

class CColor;
class CDragInfo;
class CImageLayer;
struct CPreparedImage;
class CUpdateTimer;
class CUpdateTimerGroup;
class CView;
class CWindowCloser;
class CWindowOpener;
class CWindowRenderer;

// The mouse and keyboard as the editor last saw them: the position in global points (top-left
// origin of the main display), the buttons and modifier flags, and cursor hiding. "is-ctrl" is
// the platform's command modifier. Main thread only.
struct CInputState {
    // Hide requests not yet matched by shows; never below 0 (an unmatched show is logged).
    int32_t cursorHideCount = 0;
    bool isAlt = false;
    bool isCtrl = false;
    bool isCursorHidden = false; // hidden by showCursor
    bool isButtonL = false;
    bool isButtonR = false;
    bool isShift = false;
    double x = 0.0;
    double y = 0.0;
    // Copy of x and y taken with each mouse event, by "move-mouse-cursor" and at each paint;
    // drags measure from it.
    double lastX = 0.0;
    double lastY = 0.0;

    // Reads the live state of the display: with position, x and y (X pixels divided by the
    // display's backing scale); always the modifiers and the left and right buttons; with both
    // flags lastX, lastY = x, y. Without a display nothing changes. [main thread]
    void readFromSystem(platform::CDisplay* display, bool withPosition, bool copyPosition);
    // From an event parameter set: x, y = "x", "y" (0 when absent); unless positionOnly, the
    // buttons ("is-button-l", "is-button-r") and the modifiers; then lastX, lastY = x, y.
    // [main thread]
    void readFromEvent(CAttrMap& parameters, bool positionOnly);
    // isAlt, isCtrl, isShift = "is-alt", "is-ctrl", "is-shift" (false when absent). [main thread]
    void readModifiers(CAttrMap& parameters);
};

class CWindowSharedData : public CObject {
public:
    CWindowSharedData() = default;
    // The groups are children of this object and go with the tree. [main thread]
    ~CWindowSharedData() override;

    // CObject's initChilds, then the references to the window closer (".window-closer") and
    // opener (".window-opener"), reported when missing at use, and the clock. [main thread]
    CError* initChilds() override;

    // --- Clock ----------------------------------------------------------------------------------

    // Seconds of the shared clock, as last refreshed by a window. [main thread]
    double getTimeStamp() const { return m_timeStamp; }
    // Sets the clock (tests). [main thread]
    void setTimeStamp(double seconds) { m_timeStamp = seconds; }
    // Reads the loop's clock into the time stamp and returns it; the paint and the render timer
    // call it each frame. [main thread]
    double updateTime();
    void refreshTimeStamp() { updateTime(); } // [main thread]

    // The frame time: the shared clock at the start of the last paint. [main thread]
    double lastPaintTime() const { return m_lastPaintTime; }
    void setLastPaintTime(double seconds) { m_lastPaintTime = seconds; }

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
    // The window that received the last left (or non-text right) press; null when it is gone.
    // [main thread]
    void setLastPressedWindow(CWindowRenderer* window);
    CWindowRenderer* getLastPressedWindow() const;
    // Hands a request to the editor's window opener (".window-opener"): the object made from
    // the template becomes the requester's child once the blocking window (empty: none) is gone.
    // Fails when there is no opener. [main thread]
    CError* openWindow(const CString& requester, const CString& templateName, const CString& childName,
                       const CAttrMap* attributes, const CString& blockingWindow, bool showErrors);
    // Asks every window of the window's view tree (modal ones first, the latest registered
    // first in each group) through a close queue of the window closer (".window-closer"); the
    // window closes only when all agree. Fails when there is no closer. [main thread]
    CError* closeWindow(CWindowRenderer* window);
    // Called when a main window that is not embedded leaves; null: nothing (the plug-in case).
    // [main thread]
    void setStandaloneTerminateHandler(std::function<void()> handler) { m_terminate = std::move(handler); }

    // --- Hover ----------------------------------------------------------------------------------

    // The view under the pointer: in the open popup when the pointer is over it (whatever window
    // is given), else in window (nothing when it is null or blocked); nothing on the root view's
    // outer border ring. The window's rectangle is its actual origin, read afresh from the
    // platform, and its size in points (CWindowRenderer::getWindowRect). The root view's sector
    // map is asked at the pointer in window pixels, with the hint mode and skipping
    // click-through views when asked. [main thread]
    CView* findViewAtPoint(CWindowRenderer* window, bool hintMode, bool skipClickThrough);

    // Moves the hover to view (null: none) and runs "mouse-exit", "mouse-enter",
    // "mouse-top-exit", "mouse-exit-top" and "mouse-enter-top" on the views concerned (disabled
    // views get no "mouse-enter"; view types without the handler are passed over). A request made
    // from inside an update is applied right after it (the last one only). The first failing
    // handler ends the update and its error is returned; the chain is already the new one.
    // [main thread]
    CError* setHoverView(CView* view);
    const CStringArray& hoverChain() const { return m_hoverChain; } // [main thread]

    // --- Capture, press, hint and key focus -----------------------------------------------------

    // The view that captures the mouse, and the view of the press in progress, by full name
    // (null: none). [main thread]
    void setCaptureView(CView* view);
    void setPressedView(CView* view);
    // The views named, or null when none is set or the name no longer resolves. [main thread]
    CView* getCaptureView() const;
    CView* getPressedView() const;
    const CString& captureViewName() const { return m_captureViewName; } // [main thread]
    const CString& pressedViewName() const { return m_pressedViewName; } // [main thread]
    // Button code of the press in progress; 63 ('?') when none. [main thread]
    int32_t pressedButton() const { return m_pressedButton; }
    void setPressedButton(int32_t button) { m_pressedButton = button; }
    // The press in progress is a control-click standing in for a right click. [main thread]
    bool isRightClickSimulated() const { return m_isRightClickSimulated; }
    void setRightClickSimulated(bool simulated) { m_isRightClickSimulated = simulated; }

    // Shows view's hint (null: none) in the status object of window (null: the view's window,
    // else the window of the last hint). The same view again does nothing. [main thread]
    CError* setHintSource(CView* view, CWindowRenderer* window);
    // Writes the hint of the hint view (or of its nearest ancestor with one; empty when none)
    // into the "title" of the hint window's status object, found by the root view's
    // "window-status-path". Fails with "Unable to find window status object." when it is
    // missing; nothing without a hint window. [main thread]
    CError* setHintView();
    const CString& hintViewName() const { return m_hintViewName; }     // [main thread]
    const CString& hintWindowName() const { return m_hintWindowName; } // [main thread]

    // Moves the key focus to view (null: none). A focusable, enabled view receives "focus"
    // ("is-tab" 1 or 0) and its window takes the keyboard; the old view receives "blur" when it
    // is enabled and its window is still registered, which then lets the keyboard go. Views
    // whose type has no such handler are passed over. [main thread]
    CError* setKeyFocus(CView* view, bool isTab);
    // The focused view, or null when none is set or it no longer resolves. [main thread]
    CView* getKeyFocusView() const;
    const CString& keyFocusViewName() const { return m_keyFocusViewName; }     // [main thread]
    const CString& keyFocusWindowName() const { return m_keyFocusWindowName; } // [main thread]

    // --- Cursor ---------------------------------------------------------------------------------

    // show false: one more hide request; show true: one fewer. The cursor is hidden while the
    // count is above 0. An unmatched show is logged and leaves the count at 0, so the next hide
    // hides again. [main thread]
    void showCursor(bool show);
    // Shows a hidden cursor at once and clears the count (window teardown). [main thread]
    void showCursorForced();
    // The display whose cursor is hidden; null (the default): the display of the editor's
    // windows, found when the cursor is hidden, and only the state is kept while no window has
    // its native side. [main thread]
    void setDisplay(platform::CDisplay* display) { m_display = display; }
    platform::CDisplay* display() const { return m_display; } // [main thread]

    // --- Event pump -----------------------------------------------------------------------------

    // Runs up to maxCount turns of the loop for a long operation; with wait, the first turn waits
    // for the next call or timer (the loop's clock moved to it when virtual). Called from inside
    // a dispatched turn it returns true at once without running anything. Otherwise the result
    // tells whether a registered window is still open. [main thread]
    bool pumpEvents(bool wait, int32_t maxCount);
    // Whether pumpEvents is running a turn now. [main thread]
    bool isPumpingEvents() const { return m_isPumpingEvents; }

    // --- Update-timer groups --------------------------------------------------------------------

    // Puts the timer into the group of its period, making the group ("ui:update-timer-group",
    // child "group-timer") when it is missing. [main thread]
    CError* addUpdateTimer(CUpdateTimer* timer);
    // Takes the timer out of its group; an emptied group is destroyed, or after its pass when
    // the pass is running. [main thread]
    void removeUpdateTimer(CUpdateTimer* timer);
    // The group of a period, or null. [main thread]
    CUpdateTimerGroup* findTimerGroup(int32_t period) const;

    // --- Prepare stage of image layers (CWindowSharedDataPrepare.cpp) ---------------------------

    // What the stage did since the shared data was made, for tests and benchmarks. [main thread]
    struct CPrepareStats {
        int32_t copiesComputed = 0;     // (layer, scale) copies made by the stage
        int32_t copiesOnMainThread = 0; // of those, made by the main thread
        int32_t lastWorkers = 0;        // prepare workers of the last bucket run
        int64_t lastPixelCost = 0;      // costs of the last bucket run, before the reset
        int64_t lastWeightedCost = 0;
        int64_t pixelsResampled = 0; // pixels of the copies made
    };

    // Opens the stage for one paint's preparation: until runPrepareStage, layers that need a
    // copy are queued. Outside an open stage a copy is made at once. [main thread]
    void openPrepareStage() { m_isPrepareStageOpen = true; }
    bool isPrepareStageOpen() const { return m_isPrepareStageOpen; } // [main thread]
    // Sets the record up now (an encoded layer, a copy made already, or no open stage) or queues
    // it for runPrepareStage with its colour, flag and opacity. [main thread]
    void prepareImageLayer(CPreparedImage* record, CImageLayer* layer, const CColor* color,
                           bool ignoreColorOpacity, double opacity, double scale);
    // Makes every queued copy once, on the main thread and on up to budget workers when the
    // bucket's work is large enough, completes the waiting records and closes the stage. Errors
    // of the workers are logged and dropped. [main thread]
    void runPrepareStage(int32_t budget);
    // One queued layer of a bucket (index into the buckets); whether two or more were left when
    // it took its layer. [any thread, not audio]
    bool prepareNextLayer(int32_t bucket);
    const CPrepareStats& prepareStats() const { return m_prepareStats; } // [main thread]
    // Pending layers of the bucket of a scale (0 without one), and the bucket's costs.
    // [main thread]
    int32_t pendingLayerCount(double scale) const;
    void pendingCost(double scale, int64_t& pixelCost, int64_t& weightedCost) const;

    // --- Prepared-image records (CWindowSharedDataImagePool.cpp) --------------------------------

    // Records per page of the pool; a page is one block of the pooled allocator.
    static constexpr int32_t kImageRecordsPerPage = 2048;

    // Makes the pool hold count records rounded up to whole pages: pages are added (the page
    // list growing by n + n * 10 / 16 + 1) or surplus pages freed from the end; the record count
    // becomes pages x kImageRecordsPerPage. The records of a new page go on the free list; a
    // page freed here must have every record of it there (they leave it). A page that cannot
    // be allocated ends the growth (logged). [main thread]
    void growImageRecordPool(int32_t count);
    // A cleared record from the free list; an empty list first grows the pool to the count plus
    // one, so the pool grows a page at a time and never shrinks. Null only when no page could be
    // allocated. [main thread]
    CPreparedImage* takeImageRecord();
    // Puts a record taken from this pool back on the free list. [main thread]
    void putImageRecord(CPreparedImage* record);
    int32_t imageRecordCount() const { return m_imageRecords.count; }             // [main thread]
    int32_t imageRecordPageCount() const { return m_imageRecords.pages.count(); } // [main thread]
    // The page list's capacity (its growth rule is visible here). [main thread]
    int32_t imageRecordPageCapacity() const { return m_imageRecords.pages.capacity(); }
    int32_t freeImageRecordCount() const { return m_imageRecords.free.count(); } // [main thread]

private:
    // Shows the cursor on the display that hid it and forgets that display.
    void revealCursor();
    // Where the cursor is hidden: the display set for it, else that of the editor's windows.
    platform::CDisplay* cursorDisplay() const;

    // The pool's fields: the pages (each kImageRecordsPerPage records), the free records and the
    // record count. The pages go with the shared data.
    struct CImageRecordPool {
        CArray<CPreparedImage*> pages;
        CArray<CPreparedImage*> free;
        int32_t count = 0;
        ~CImageRecordPool();
    };
    CImageRecordPool m_imageRecords;

    struct CPrepareBucket {
        double scale = 1.0;
        CMap<const CImageLayer*, CImageLayer*> done;
        CMap<const CImageLayer*, CArray<CPreparedImage*>*> pending; // lists owned by the bucket
        int64_t pixelCost = 0;
        int64_t weightedCost = 0;
    };
    CPrepareBucket* findBucket(double scale) const;
    CArray<CPrepareBucket*> m_buckets; // never shrunk
    CSpinLock m_prepareLock;
    bool m_isPrepareStageOpen = false;
    CPrepareStats m_prepareStats;
    std::atomic<int32_t> m_copiesOnMainThread{0};
    std::atomic<int32_t> m_copiesComputed{0};
    std::atomic<int64_t> m_pixelsResampled{0};
    std::thread::id m_stageThread;

    double m_lastPaintTime = 0.0;
    CString m_pressedViewName;
    CString m_keyFocusViewName;
    CString m_keyFocusWindowName;
    CString m_hintViewName;
    CString m_hintWindowName;
    CString m_captureViewName;
    bool m_isRightClickSimulated = false;
    int32_t m_pressedButton = 63; // '?': no press
    CString m_lastPressedWindowName;
    CTarget<CWindowCloser*> m_windowCloser;
    CTarget<CWindowOpener*> m_windowOpener;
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
    // The display the cursor was hidden on, until it is shown again; not owned: a window's
    // teardown shows the cursor (showCursorForced) before its surface and display go.
    platform::CDisplay* m_cursorDisplay = nullptr;
    std::function<void()> m_terminate;
};

} // namespace kel
