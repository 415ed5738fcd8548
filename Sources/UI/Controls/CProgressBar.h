// The progress window of a long task that runs on the editor's main thread ("ui:progress-bar",
// its look from the run-time template of that name): a draggable window with a title, a bar for
// the current step and optionally an overall bar and a pause button. Each progress report
// dispatches pending window events, so the editor stays responsive; "pause" holds the report
// until "pause" or "cancel" arrives, and a closed editor turns into cancellation. Main thread
// only, except the frame's draw.
#pragma once

#include "Core/Objects/CTarget.h"
#include "UI/Controls/CWinDrag.h"

namespace kel {

class CProgressBar : public CWinDrag {
public:
    CProgressBar() = default;
    // Releases the fill references. [main thread]
    ~CProgressBar() override;

    // The view's handlers, then "cancel" and "pause". [main thread]
    static void registerTypeEvents(CObjectTypeRecord& record);

    // The drag frame's init; not cancelled, not paused, no destroyed flag. [main thread]
    CError* init() override;
    // The view's initChilds, then the two fill references ("path-current-bar-fill",
    // "path-overall-bar-fill"). [main thread]
    CError* initChilds() override;
    // Tells the caller first (its destroyed flag) and ends a report running on this window.
    // [main thread]
    CError* release() override;

    // Event "cancel": cancelled, no longer paused. [main thread]
    virtual CError* onCancel();
    // Event "pause": paused flips. [main thread]
    virtual CError* onPause();

    // Opens the window as the child "progress-bar" of owner from the template "ui:progress-bar",
    // placed by the opener's window position. Nothing is open after an error. [main thread]
    static CError* create(CView* owner, CProgressBar*& out, const CString& title, bool showPauseButton,
                          bool showOverallProgress);
    // The current bar's width as a percentage with four decimals, then the window's events:
    // while paused, waiting for each; a closed editor, or a closing window that holds this one,
    // sets cancelled. A report made from inside
    // a dispatched event returns at once (the caller reads cancelled as usual). The window may be
    // destroyed meanwhile: the caller checks its destroyed flag before touching it. [main thread]
    CError* setProgress(double fraction);
    // The overall bar's width, without dispatching. [main thread]
    CError* setOverallProgress(double fraction);
    // The window's "current-caption". [main thread]
    CError* setCaption(const CString& text);
    // "close-window" on the window. [main thread]
    CError* close();

    // The fraction as the fill's width text: fraction x 1,000,000 rounded half away from zero,
    // in fixed point with four decimals and "%" ("12.3457%", "-50.0000%"). [any thread, not audio]
    static CString percentText(double fraction);

    // Where the window writes true as the first step of its destruction (null: nowhere).
    // [main thread]
    void setDestroyedFlag(bool* flag) { m_destroyedFlag = flag; }
    bool isCancelled() const { return m_isCancelled; } // [main thread]
    bool isPaused() const { return m_isPaused; }       // [main thread]

private:
    // Whether a window holding this one (an ancestor's window renderer) is asked to close.
    bool isOwnerWindowClosing();
    // The fill view's "width"; an unresolved fill is skipped with one log line. [main thread]
    CError* setFillWidth(CTarget<CView*>& fill, double fraction);

    CTarget<CView*> m_currentFill;
    bool* m_destroyedFlag = nullptr; // the caller's
    bool m_isCancelled = false;
    bool m_isPaused = false;
    CTarget<CView*> m_overallFill;
    bool* m_reportGone = nullptr; // set while setProgress dispatches on this window's behalf
};

} // namespace kel
