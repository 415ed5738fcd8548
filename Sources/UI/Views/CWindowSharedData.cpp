/*
 * Holds the state that the windows of one editor share: which windows are registered, who has
 * capture, press, hint, key focus and hover, the pointer input, the cursor and the update-timer
 * groups. Windows and views are remembered by full name and looked up again at each use, so one
 * that has gone reads as null instead of leaving a dangling pointer. Registering or unregistering
 * a window recomputes which windows a modal one blocks, and that in turn can clear hint and hover.
 * Pointer positions are kept in points and turned into window pixels for the hit test. Opening and
 * closing are handed to an opener and a closer object found by name.
 */
#include "UI/Views/CWindowSharedData.h"

#include "Core/Base/KelLog.h"
#include "Core/Objects/CObjectTypeRecord.h"
#include "Platform/CMainRunLoop.h"
#include "Platform/PlatformSurface.h"
#include "UI/Binding/UIClock.h"
#include "UI/Views/CKeyFocusLock.h"
#include "UI/Views/CSectorMap.h"
#include "UI/Views/CUpdateTimer.h"
#include "UI/Views/CUpdateTimerGroup.h"
#include "UI/Views/CView.h"
#include "UI/Views/CWindowCloser.h"
#include "UI/Views/CWindowOpener.h"
#include "UI/Views/CWindowRenderer.h"

#define KEL_SOURCE "UI/CWindowSharedData"

namespace kel {

namespace {

// Writes a line with " // " and the object's full name appended when it has one.
void logWithName(const char* text, const CObject* object) {
    const CString& name = object->getFullName();
    if (name.isEmpty())
        logLine("%s", text);
    else
        logLine("%s // %s", text, narrowForLog(name).narrowData());
}

// The view's ancestors that are views, innermost first, the view itself included.
template <class F>
void forViewAndAncestors(CView* view, F&& f) {
    for (CObject* at = view; at; at = at->parent()) {
        CView* v = dynamic_cast<CView*>(at);
        // The walk ends at the first parent that isn't a view, so views above such an object are
        // not reached.
        if (!v) break;
        f(v);
    }
}

// One disabled ancestor is enough to make the view count as disabled.
bool isEffectivelyEnabled(CView* view) {
    bool enabled = true;
    forViewAndAncestors(view, [&](CView* v) { enabled = enabled && !v->isDisabled(); });
    return enabled;
}

// Runs a hover event on a view; view types that do not take it are passed over.
CError* runHoverEvent(CView* view, const char* event) {
    if (!view->eventHandlers().find(event)) return nullptr;
    return view->runEventNoArgs(CString(event));
}

bool readFlag(CAttrMap& parameters, const char* name) {
    auto* node = parameters.findCStr(name);
    bool value = false;
    // A missing node, an unreadable value and a stored false all read as false.
    return node && node->value.readBool(value) && value;
}

double readNumber(CAttrMap& parameters, const char* name) {
    auto* node = parameters.findCStr(name);
    double value = 0.0;
    // A missing or unreadable number reads as 0, so an event without "x" puts the pointer at 0.
    return node && node->value.readDouble(value) ? value : 0.0;
}

CView* viewNamed(const CObject* from, const CString& name) {
    // The cast turns a name that now belongs to some other kind of object into null, the same
    // result as a name that is no longer found.
    return name.isEmpty() ? nullptr : dynamic_cast<CView*>(from->findObject(name));
}

CWindowRenderer* windowNamed(const CObject* from, const CString& name) {
    return name.isEmpty() ? nullptr : dynamic_cast<CWindowRenderer*>(from->findObject(name));
}

} // namespace

// ================================================================================================
// Input state

void CInputState::readFromSystem(platform::CDisplay* display, bool withPosition, bool copyPosition) {
    // Without a display the previous state stays as it was.
    if (!display) return;
    const platform::CPointerState live = display->pointer();
    if (withPosition) {
        // The live position is in device pixels, the stored one in points: rootX 600 at a backing
        // scale of 2 becomes 300. A scale that isn't positive counts as 1.
        const double scale = display->backingScale() > 0.0 ? display->backingScale() : 1.0;
        x = live.rootX / scale;
        y = live.rootY / scale;
    }
    isAlt = (live.state & platform::kStateAlt) != 0;
    isCtrl = (live.state & platform::kStateControl) != 0;
    isShift = (live.state & platform::kStateShift) != 0;
    isButtonL = (live.state & platform::kStateButton1) != 0;
    isButtonR = (live.state & platform::kStateButton3) != 0;
    // Without copyPosition the last position keeps its older value, so x - lastX still tells how
    // far the pointer has moved since then.
    if (withPosition && copyPosition) {
        lastX = x;
        lastY = y;
    }
}

void CInputState::readFromEvent(CAttrMap& parameters, bool positionOnly) {
    x = readNumber(parameters, "x");
    y = readNumber(parameters, "y");
    // With positionOnly the buttons and modifiers keep their earlier values; otherwise a flag
    // missing from the event is read as released.
    if (!positionOnly) {
        isButtonL = readFlag(parameters, "is-button-l");
        isButtonR = readFlag(parameters, "is-button-r");
        readModifiers(parameters);
    }
    // The last position follows at once, so the difference between the two is zero after an event
    // has been read.
    lastX = x;
    lastY = y;
}

void CInputState::readModifiers(CAttrMap& parameters) {
    isAlt = readFlag(parameters, "is-alt");
    isCtrl = readFlag(parameters, "is-ctrl");
    isShift = readFlag(parameters, "is-shift");
}

// ================================================================================================
// Life and clock

// The destructor is with the prepare stage (CWindowSharedDataPrepare.cpp): it frees its buckets.

CError* CWindowSharedData::initChilds() {
    KEL_TRY_IN(CObject::initChilds(), getFullName());
    m_windowCloser.init(this, CString(".window-closer"), CString(), nullptr, CString());
    m_windowCloser.reportMissing = true;
    m_windowOpener.init(this, CString(".window-opener"), CString(), nullptr, CString());
    m_windowOpener.reportMissing = true;
    // Gives the time stamp a real clock reading from the start; later it moves on when updateTime
    // is called.
    updateTime();
    return nullptr;
}

double CWindowSharedData::updateTime() {
    m_timeStamp = uiClockSeconds();
    return m_timeStamp;
}

// ================================================================================================
// Windows

CError* CWindowSharedData::registerWindow(CWindowRenderer* window) {
    // The name goes in first so that the new window takes part in the blocking pass, either as the
    // modal one or as one to be blocked. The window must already be findable by its full name, or
    // that pass fails.
    m_windowNames.add(window->getFullName());
    KEL_TRY_IN(updateBlockedWindows(), getFullName());
    return nullptr;
}

CError* CWindowSharedData::unregisterWindow(CWindowRenderer* window) {
    const CString name = window->getFullName();
    // Taken out before the blocking pass, so that a closing modal window stops blocking the
    // others.
    m_windowNames.removeValue(name);
    // The error is held back instead of returned here, because the main-window step below has to
    // run even when the blocking pass failed.
    CError* error = updateBlockedWindows();
    if (error) error = chainError(error, KEL_LOC(KEL_SOURCE, __LINE__), getFullName());
    if (!m_mainWindowName.isEmpty() && CString::compare(m_mainWindowName, name) == 0) {
        m_mainWindowName = CString();
        // Inside a host, closing the editor must never end the host (and lose the user's unsaved
        // work); only a stand-alone program ends with its main window.
        if (!window->isEmbedded() && m_terminate) m_terminate();
    }
    return error;
}

CError* CWindowSharedData::updateBlockedWindows() {
    CArray<CWindowRenderer*> windows;
    for (int32_t i = 0; i < m_windowNames.count(); ++i) {
        CWindowRenderer* window = nullptr;
        // All windows are resolved before an attribute is changed, so a name that can't be found
        // leaves every window's blocking as it was.
        KEL_TRY_IN(findObjectChecked(window, m_windowNames[i]), getFullName());
        windows.add(window);
    }
    CView* modalRoot = nullptr;
    for (int32_t i = 0; i < windows.count(); ++i) {
        CView* root = windows[i]->rootView();
        // The latest registered modal window wins. With A, modal B and modal C registered in that
        // order, C is the one that blocks, and B is blocked too unless its root lies below C's.
        if (root && root->getAttrBool("is-modal-window")) modalRoot = root;
    }
    for (int32_t i = 0; i < windows.count(); ++i) {
        CView* root = windows[i]->rootView();
        if (!root) continue;
        // Windows opened below the modal one stay usable, otherwise its own child windows would be
        // locked out. Without a modal window all are freed, which undoes an earlier block.
        const bool free = !modalRoot || root == modalRoot || root->isDescendantOf(modalRoot->getFullName());
        KEL_TRY_IN(root->setAttrInt(CString("is-blocked"), free ? 0 : 1, true), getFullName());
    }
    // With a modal window up, the hint and hover views may lie in a window that was just blocked,
    // so both are cleared. Without one they are left alone.
    if (!modalRoot) return nullptr;
    KEL_TRY_IN(setHintSource(nullptr, nullptr), getFullName());
    KEL_TRY_IN(setHoverView(nullptr), getFullName());
    return nullptr;
}

void CWindowSharedData::setMainWindow(CWindowRenderer* window) {
    // Kept as a name, which unregisterWindow compares to notice that the main window is the one
    // leaving. Null clears it.
    m_mainWindowName = window ? window->getFullName() : CString();
}

CWindowRenderer* CWindowSharedData::getMainWindow() const {
    if (m_mainWindowName.isEmpty()) return nullptr;
    return dynamic_cast<CWindowRenderer*>(findObject(m_mainWindowName));
}

void CWindowSharedData::setPopup(CObject* opener, CWindowRenderer* popup) {
    // Opener and popup are replaced together; passing null for both ends the popup state.
    m_popupOpenerName = opener ? opener->getFullName() : CString();
    m_popupWindowName = popup ? popup->getFullName() : CString();
}

CWindowRenderer* CWindowSharedData::getPopupWindow() const {
    if (m_popupWindowName.isEmpty()) return nullptr;
    return dynamic_cast<CWindowRenderer*>(findObject(m_popupWindowName));
}

CView* CWindowSharedData::getPopupRootView() const {
    CWindowRenderer* popup = getPopupWindow();
    return popup ? popup->rootView() : nullptr;
}

CWindowRenderer* CWindowSharedData::findWindowByUniqueName(const CString& name) const {
    for (int32_t i = 0; i < m_windowNames.count(); ++i) {
        auto* window = dynamic_cast<CWindowRenderer*>(findObject(m_windowNames[i]));
        CView* root = window ? window->rootView() : nullptr;
        // The first match in registration order is returned; windows that are gone or have no root
        // view are passed over.
        if (root && CString::compare(root->getAttrString("unique-name"), name) == 0) return window;
    }
    return nullptr;
}

void CWindowSharedData::setLastPressedWindow(CWindowRenderer* window) {
    m_lastPressedWindowName = window ? window->getFullName() : CString();
}

CWindowRenderer* CWindowSharedData::getLastPressedWindow() const {
    return windowNamed(this, m_lastPressedWindowName);
}

CError* CWindowSharedData::openWindow(const CString& requester, const CString& templateName,
                                      const CString& childName, const CAttrMap* attributes,
                                      const CString& blockingWindow, bool showErrors) {
    CWindowOpener* opener = m_windowOpener.get();
    // The opener is looked up by name rather than owned, so it can be absent. chainError with a
    // null first argument starts a new error instead of extending one.
    if (!opener)
        return chainError(
            nullptr, KEL_LOC(KEL_SOURCE, __LINE__), getFullName(),
            CString("@kelstr_CWindowSharedData_openWindow_NoOpener Unable to find window opener."));
    KEL_TRY_IN(
        opener->requestOpen(requester, templateName, childName, attributes, blockingWindow, showErrors),
        getFullName());
    return nullptr;
}

CError* CWindowSharedData::closeWindow(CWindowRenderer* window) {
    CWindowCloser* closer = m_windowCloser.get();
    if (!closer)
        return chainError(
            nullptr, KEL_LOC(KEL_SOURCE, __LINE__), getFullName(),
            CString("@kelstr_CWindowSharedData_closeWindow_NoCloser Unable to find window closer."));
    CView* root = window->rootView();
    const CString rootName = root ? root->getFullName() : CString();
    // The closing window gets a queue of its own, filled completely before it is run. With main, A
    // and modal M registered in that order and all in main's tree, the queue is M, A, main.
    const int32_t queue = closer->createQueue(window->getFullName());
    // Modal windows of the tree are asked first, then the others; the latest registered first
    // within each group. The root view of the window itself is one of the others.
    for (int pass = 0; pass < 2; ++pass) {
        const bool modal = pass == 0;
        for (int32_t i = m_windowNames.count() - 1; i >= 0; --i) {
            CWindowRenderer* other = nullptr;
            KEL_TRY_IN(findObjectChecked(other, m_windowNames[i]), getFullName());
            CView* otherRoot = other->rootView();
            // Takes in windows whose root is the closing root or lies below it. If the closing
            // window has no root view, the queue stays empty but is still run.
            if (!otherRoot || !root || !otherRoot->isSelfOrDescendantOf(rootName)) continue;
            if (otherRoot->getAttrBool("is-modal-window") != modal) continue;
            closer->addToQueue(queue, otherRoot->getFullName());
        }
    }
    KEL_TRY_IN(closer->runQueue(queue), getFullName());
    return nullptr;
}

// ================================================================================================
// Capture, press, hint and key focus

void CWindowSharedData::setCaptureView(CView* view) {
    // Null releases the capture; the press below is kept separately, so ending one leaves the
    // other in place.
    m_captureViewName = view ? view->getFullName() : CString();
}

void CWindowSharedData::setPressedView(CView* view) {
    m_pressedViewName = view ? view->getFullName() : CString();
}

CView* CWindowSharedData::getCaptureView() const {
    return viewNamed(this, m_captureViewName);
}

CView* CWindowSharedData::getPressedView() const {
    return viewNamed(this, m_pressedViewName);
}

CError* CWindowSharedData::setHintSource(CView* view, CWindowRenderer* window) {
    // An unchanged source returns early, which spares the title update while the pointer moves
    // within one view.
    if (view == viewNamed(this, m_hintViewName)) return nullptr;
    m_hintViewName = view ? view->getFullName() : CString();
    if (!window && view) window = view->getWindow();
    // The window is the one given, else the view's own, else the one that showed the last hint.
    // The last choice lets a call with two nulls clear the hint where it is displayed.
    if (!window) window = windowNamed(this, m_hintWindowName);
    if (!window) return nullptr;
    m_hintWindowName = window->getFullName();
    KEL_TRY_IN(setHintView(), getFullName());
    return nullptr;
}

CError* CWindowSharedData::setHintView() {
    CWindowRenderer* window = windowNamed(this, m_hintWindowName);
    CView* root = window ? window->rootView() : nullptr;
    if (!root) return nullptr;
    const CString& statusPath = root->getAttrString("window-status-path");
    // The status object is found relative to the root view: the path gets a leading dot, so "a" is
    // looked up as ".a". A root view without the attribute ends in the same error as a path that
    // leads nowhere.
    CObject* status =
        statusPath.isEmpty() ? nullptr : root->findObject(CString::concatStr(CString("."), statusPath));
    if (!status)
        return chainError(
            nullptr, KEL_LOC(KEL_SOURCE, __LINE__), getFullName(),
            CString(
                "@kelstr_CWindowSharedData_setHintView_NoWinStatus Unable to find window status object."));
    CString hint;
    // The nearest view with a text wins, so a control without a hint shows that of its container.
    // If none has one, the title is set to the empty text, which removes the old hint.
    for (CObject* at = viewNamed(this, m_hintViewName); at; at = at->parent()) {
        if (!dynamic_cast<CView*>(at)) break;
        const CString& text = at->getAttrString("hint");
        if (!text.isEmpty()) {
            hint = text;
            break;
        }
    }
    KEL_TRY_IN(status->setAttr(CString("title"), hint, true), getFullName());
    return nullptr;
}

CError* CWindowSharedData::setKeyFocus(CView* view, bool isTab) {
    CView* old = viewNamed(this, m_keyFocusViewName);
    // Also covers clearing a focus that is already empty, so repeated calls send no events.
    if (old == view) return nullptr;
    CWindowRenderer* oldWindow = old ? old->getWindow() : nullptr;
    CWindowRenderer* newWindow = view ? view->getWindow() : nullptr;

    // The old view is blurred, and its window lets the keyboard go, only while the window of the
    // last focus change is still registered.
    bool blurOld = false;
    if (old && !m_keyFocusWindowName.isEmpty() && m_windowNames.indexOf(m_keyFocusWindowName) >= 0) {
        blurOld = isEffectivelyEnabled(old);
        // The old window lets go before the new one takes the keyboard below. In the opposite
        // order, a focus change within one window would end with the keyboard released.
        CKeyFocusLock::release(oldWindow);
    }
    bool focusNew = false;
    // A view that can't take focus, or sits under a disabled one, still takes it away from the old
    // view; the else branch then leaves no focused view.
    if (view && view->getAttrBool("is-focusable") && isEffectivelyEnabled(view)) {
        m_keyFocusViewName = view->getFullName();
        if (newWindow) {
            CKeyFocusLock::acquire(newWindow);
            m_keyFocusWindowName = newWindow->getFullName();
        } else {
            m_keyFocusWindowName = CString();
        }
        focusNew = true;
    } else {
        m_keyFocusViewName = CString();
        m_keyFocusWindowName = newWindow ? newWindow->getFullName() : CString();
    }
    // The names were switched above, so a handler that asks for the focus view already gets the
    // new one. Blur comes before focus, and an error in blur keeps the focus event from being
    // sent.
    if (blurOld && old->eventHandlers().find("blur")) {
        KEL_TRY_IN(old->runEventNoArgs(CString("blur")), getFullName());
    }
    if (focusNew && view->eventHandlers().find("focus")) {
        CAttrMap parameters;
        parameters.findOrInsertCStr("is-tab")->value.setInt(isTab ? 1 : 0);
        KEL_TRY_IN(view->runEvent(CString("focus"), parameters), getFullName());
    }
    return nullptr;
}

CView* CWindowSharedData::getKeyFocusView() const {
    return viewNamed(this, m_keyFocusViewName);
}

// ================================================================================================
// Hover

CError* CWindowSharedData::setHoverView(CView* view) {
    // A hover handler may move the hover itself. Such a request is parked, the latest replacing
    // earlier ones, and is carried out after the running change has sent its events.
    if (m_isHoverBusy) {
        m_isHoverPending = true;
        m_pendingHoverName = view ? view->getFullName() : CString();
        return nullptr;
    }
    CView* oldTop = nullptr;
    // The chain is stored innermost first, so entry 0 is the view directly under the pointer and
    // the rest are its ancestors.
    if (m_hoverChain.count() > 0) oldTop = dynamic_cast<CView*>(findObject(m_hoverChain[0]));
    if (!view && m_hoverChain.count() == 0) return nullptr;
    if (m_hoverChain.count() > 0 && oldTop == view) return nullptr;

    m_isHoverBusy = true;
    CStringArray newChain;
    CArray<CView*> entered;
    if (view) {
        forViewAndAncestors(view, [&](CView* v) {
            newChain.add(v->getFullName());
            // A view in both chains is struck from the old one and gets neither enter nor exit.
            // Going from button, panel, root to label, panel, root leaves button in the old chain
            // and puts label among the entered.
            if (m_hoverChain.removeValue(v->getFullName())) return;
            // A disabled view gets no "mouse-enter" but is still in the new chain, so it does get
            // "mouse-exit" later.
            if (isEffectivelyEnabled(v)) entered.add(v);
        });
    }
    CArray<CView*> exited;
    for (int32_t i = 0; i < m_hoverChain.count(); ++i) {
        CView* v = dynamic_cast<CView*>(findObject(m_hoverChain[i]));
        if (!v) continue;
        const int32_t at = entered.indexOf(v);
        if (at >= 0)
            entered.removeAt(at);
        else
            exited.add(v);
    }
    // Stored before the events run, so that handlers and a later call work from the new chain.
    m_hoverChain = newChain;

    CError* error = nullptr;
    // Exits go out before enters, and the first error stops all that follow. The loops end instead
    // of returning, so that the busy flag below is reset on an error too; left set, it would park
    // every later hover change.
    for (int32_t i = 0; i < exited.count() && !error; ++i) error = runHoverEvent(exited[i], "mouse-exit");
    for (int32_t i = 0; i < entered.count() && !error; ++i) error = runHoverEvent(entered[i], "mouse-enter");
    // Starts at 1 because entry 0 is the new top view; its ancestors are hovered without being on
    // top.
    for (int32_t i = 1; i < newChain.count() && !error; ++i) {
        if (CView* v = dynamic_cast<CView*>(findObject(newChain[i])))
            error = runHoverEvent(v, "mouse-top-exit");
    }
    // The top events follow the general ones. In the button to label case, button gets
    // "mouse-exit-top" and then label gets "mouse-enter-top".
    if (!error && oldTop != view) {
        if (oldTop) error = runHoverEvent(oldTop, "mouse-exit-top");
        if (!error && view) error = runHoverEvent(view, "mouse-enter-top");
    }
    m_isHoverBusy = false;
    if (error) return chainError(error, KEL_LOC(KEL_SOURCE, __LINE__), getFullName());

    if (m_isHoverPending) {
        // Cleared before the recursive call, so that handlers run by that call can park a request
        // of their own.
        m_isHoverPending = false;
        CView* pending =
            m_pendingHoverName.isEmpty() ? nullptr : dynamic_cast<CView*>(findObject(m_pendingHoverName));
        KEL_TRY_IN(setHoverView(pending), getFullName());
    }
    return nullptr;
}

// ================================================================================================
// Cursor

void CWindowSharedData::showCursor(bool show) {
    // Hides are counted, so nested users don't reveal the cursor for each other: after hide, hide,
    // show the count is 1 and the cursor stays hidden until the second show.
    int32_t& count = m_input.cursorHideCount;
    if (show) {
        if (count <= 0) {
            // An unmatched show: counting below 0 would make the next hide do nothing, so the
            // count stays at 0.
            logWithName("ERROR: Number of cursor hide/show calls mismatch", this);
        } else {
            --count;
        }
    } else {
        ++count;
    }
    // The display is told on a change between hidden and shown, not on each call; the flag says
    // which of the two holds now.
    if (count == 0 && m_input.isCursorHidden) {
        revealCursor();
    } else if (count > 0 && !m_input.isCursorHidden) {
        // The display is remembered: the show must reach the one that hid the cursor, even when
        // the window it was found through has gone meanwhile.
        m_cursorDisplay = cursorDisplay();
        if (m_cursorDisplay) m_cursorDisplay->setCursorHidden(true);
        m_input.isCursorHidden = true;
    }
}

void CWindowSharedData::showCursorForced() {
    if (m_input.cursorHideCount <= 0) return;
    logWithName("Cursor is hidden in showCursorForced()", this);
    // Discards all outstanding hides at once. Their own shows, if they still come, find the count
    // at 0 and log the mismatch.
    m_input.cursorHideCount = 0;
    revealCursor();
}

void CWindowSharedData::revealCursor() {
    // Prefers the display that hid the cursor and searches for one if none was remembered. The
    // remembered pointer is then dropped, so the next hide looks again.
    platform::CDisplay* display = m_cursorDisplay ? m_cursorDisplay : cursorDisplay();
    if (display) display->setCursorHidden(false);
    m_cursorDisplay = nullptr;
    m_input.isCursorHidden = false;
}

platform::CDisplay* CWindowSharedData::cursorDisplay() const {
    // A display set directly takes precedence over the search through the windows.
    if (m_display) return m_display;
    // The editor's windows all live on one display: the first that has its native side says
    // which.
    for (int32_t i = 0; i < m_windowNames.count(); ++i) {
        auto* window = dynamic_cast<CWindowRenderer*>(findObject(m_windowNames[i]));
        platform::CSurface* surface = window ? window->contentSurface() : nullptr;
        if (surface && !surface->isGone()) return &surface->display();
    }
    return nullptr;
}

// ================================================================================================
// Event pump

bool CWindowSharedData::pumpEvents(bool wait, int32_t maxCount) {
    // A call from inside a running turn doesn't turn the loop again; it reports the editor as
    // open.
    if (m_isPumpingEvents) return true;
    // A count of zero or less runs nothing and just answers whether a window is still open.
    if (maxCount > 0) {
        CMainRunLoop& loop = CMainRunLoop::forCurrentThread();
        for (int32_t i = 0; i < maxCount; ++i) {
            m_isPumpingEvents = true;
            // With wait, the first turn waits for something to run (a paused long task waits for
            // the user here); an empty first turn is not a closed editor.
            const int32_t ran = wait && i == 0 ? loop.runOnceWaiting() : loop.runOnce();
            m_isPumpingEvents = false;
            // An idle turn ends the pumping early, so maxCount is an upper bound and not a number
            // of turns to be reached.
            if (ran == 0) break;
        }
    }
    // One registered window that hasn't been asked to close is enough for true. With no windows
    // registered the answer is false.
    for (int32_t i = 0; i < m_windowNames.count(); ++i) {
        CWindowRenderer* window = dynamic_cast<CWindowRenderer*>(findObject(m_windowNames[i]));
        if (window && !window->isCloseRequested()) return true;
    }
    return false;
}

// ================================================================================================
// Update-timer groups

CError* CWindowSharedData::addUpdateTimer(CUpdateTimer* timer) {
    // Timers of equal period share one group: a second timer of period 40 joins the group that the
    // first one created.
    auto* node = m_timerGroups.find(timer->period());
    CUpdateTimerGroup* group = node ? node->value : nullptr;
    if (!group) {
        CAttrMap attributes;
        attributes.findOrInsert(CString("interval"))->value.setInt(timer->period());
        CError* error =
            createChild(group, CString("ui:update-timer-group"), CString("group-timer"), false, &attributes);
        if (error) {
            // A group whose init failed is not kept: the next timer of that period tries again.
            if (group) group->destroy();
            return chainError(error, KEL_LOC(KEL_SOURCE, __LINE__), getFullName());
        }
        // Entered in the map after the creation succeeded, so a lookup by period can't find a
        // half-made group.
        m_timerGroups.findOrInsert(timer->period())->value = group;
    }
    group->addTimer(timer);
    return nullptr;
}

void CWindowSharedData::removeUpdateTimer(CUpdateTimer* timer) {
    // The group is found by the timer's current period, so the period must be the same as when the
    // timer was added; after a change the timer would stay in its old group.
    auto* node = m_timerGroups.find(timer->period());
    if (!node) return;
    CUpdateTimerGroup* group = node->value;
    group->removeTimer(timer);
    if (group->timers().count() > 0) return;
    // The entry goes before the group does, so a timer added from now on gets a fresh group and
    // not the one about to be destroyed.
    m_timerGroups.removeNode(node);
    // A tick handler may remove the last timer of the group whose pass is running: the group
    // must outlive that pass, so it goes once the pass has returned.
    if (group->isRunningPass())
        group->destroyAfterPass();
    else
        group->destroy();
}

CUpdateTimerGroup* CWindowSharedData::findTimerGroup(int32_t period) const {
    const auto* node = m_timerGroups.find(period);
    return node ? node->value : nullptr;
}

// ================================================================================================
// View under the pointer

namespace {

// The window's rectangle in screen points (its actual origin, refreshed, and its root view's
// size over the pixel scale) and that pixel scale; false without a laid-out root view.
bool windowRectInPoints(CWindowRenderer* window, platform::CRectD& rect, double& pixelScale) {
    CView* root = window->rootView();
    if (!root || !root->area()) return false;
    pixelScale = window->pixelScale();
    // Written as a negation so that NaN also falls back to 1; the caller divides by this scale.
    if (!(pixelScale > 0.0)) pixelScale = 1.0;
    rect = window->getWindowRect();
    return true;
}

} // namespace

CView* CWindowSharedData::findViewAtPoint(CWindowRenderer* window, bool hintMode, bool skipClickThrough) {
    const double mx = m_input.x, my = m_input.y;
    platform::CRectD rect{};
    double scale = 1.0;
    CWindowRenderer* used = nullptr;
    if (CWindowRenderer* popup = getPopupWindow()) {
        // The popup is tried first, whichever window was passed in, since it can lie over the
        // others. The left and top edges count as inside, the right and bottom ones don't: at x
        // 100 with width 200, 100 hits and 300 misses.
        if (windowRectInPoints(popup, rect, scale) && mx >= rect.x && my >= rect.y &&
            mx < rect.x + rect.width && my < rect.y + rect.height)
            used = popup;
    }
    if (!used) {
        if (!window || window->getAttrBool("is-blocked")) return nullptr;
        // Overwrites the rectangle and scale that the popup test may have left behind.
        if (!windowRectInPoints(window, rect, scale)) return nullptr;
        used = window;
    }
    const double wx = rect.x, wy = rect.y, ww = rect.width, wh = rect.height;
    CView* root = used->rootView();
    CSectorMap* map = root ? root->sectorMap() : nullptr;
    if (!map) return nullptr;
    // Strictly inside the window less the root's outer border (window pixels made points).
    const CViewArea* area = root->area();
    // The area exists here, because windowRectInPoints refuses a root view without one. A border
    // of 20 pixels at scale 2 is 10 points, so in a window at x 100 the pointer must be beyond
    // 110.
    const double left = area->value(CViewArea::kOuterLeft) / scale,
                 top = area->value(CViewArea::kOuterTop) / scale;
    const double right = area->value(CViewArea::kOuterRight) / scale;
    const double bottom = area->value(CViewArea::kOuterBottom) / scale;
    if (!(mx > wx + left && my > wy + top && mx < wx + ww - right && my < wy + wh - bottom)) return nullptr;
    // The sector map is asked in window pixels relative to the window's corner: pointer 160,
    // window at 100 and scale 2 give 120.
    return map->hitTest((mx - wx) * scale, (my - wy) * scale, hintMode, skipClickThrough);
}

} // namespace kel
