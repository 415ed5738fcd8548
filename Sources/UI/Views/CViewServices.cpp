// Popups, window events, the error popup and the small window services views offer to
// controls.
#include "Core/Base/CStringArray.h"
#include "Core/Base/ErrorSink.h"
#include "Core/Base/KelLog.h"
#include "Core/Base/StorageFailure.h"
#include "UI/Views/CView.h"
#include "UI/Views/CViewArea.h"
#include "UI/Views/CWindowRenderer.h"
#include "UI/Views/CWindowSharedData.h"
#include "UI/Views/WindowInput.h"

#define KEL_SOURCE "UI/CView"

namespace kel {

namespace {
using windowinput::readDouble;
using windowinput::readFlag;
using windowinput::readInt;
using windowinput::readText;

// The views a popup result has passed on its way, full names separated by '|'. "source" names
// only the last sender, which is not enough: two views naming each other would pass a result
// back and forth until the stack gives out.
constexpr const char* kVisitedParameter = "popup-result-visited";

// The parameters of "popup-toggle" that place the popup and are not passed on to its window.
constexpr const char* kPlacementParameters[] = {
    "do-showerror", "is-manual-coords", "is-same-width", "shift-x", "shift-y", "tag", "width-modif"};

// A scale of 0 (no scale record yet) counts as 1, so that no position becomes infinite.
double usableScale(double scale) {
    return scale > 0.0 ? scale : 1.0;
}

// Whether a toggle asks for another window than the open popup of its tag: it names a window
// position id, and the popup's root view stores its place under a different one.
bool isAnotherWindowOfTemplate(CWindowRenderer& popup, CAttrMap& parameters) {
    const CString asked = readText(parameters, "window-position-id");
    CView* root = popup.rootView();
    return !asked.isEmpty() && root && !root->getAttrString("window-position-id").equals(asked);
}

} // namespace

// ================================================================================================
// Popups

CView* CView::getTopRootView() {
    CWindowRenderer* window = getWindow();
    if (!window) return nullptr;
    CWindowRenderer* top = window->getTopWindow();
    return top ? top->rootView() : nullptr;
}

CError* CView::onPopupToggle(CAttrMap& parameters) {
    const CString tag = readText(parameters, "popup-tag");
    const bool alwaysCreate = readFlag(parameters, "is-popup-toggle-always-create");
    const bool alwaysClose = readFlag(parameters, "is-popup-toggle-always-close");
    CString closed;

    if (m_localPopupWindow) {
        if (CObject* popup = findObject(*m_localPopupWindow)) {
            closed = popup->getFullName();
            KEL_TRY_IN(popup->runEventNoArgs(CString("close-window")), getFullName());
            if (!alwaysCreate || alwaysClose) {
                poolDelete(m_localPopupWindow);
                m_localPopupWindow = nullptr;
                m_isPopupOpen = false;
                return nullptr;
            }
            // Always create: the old name stays until the new popup's "popup-created".
        } else {
            // Closed some other way: the stale name goes.
            poolDelete(m_localPopupWindow);
            m_localPopupWindow = nullptr;
            m_isPopupOpen = false;
            if (alwaysClose) return nullptr;
        }
    }
    if (getWindow()) {
        CView* top = getTopRootView();
        const auto* entry = top ? top->m_popupWindows.find(tag) : nullptr;
        auto* popup = entry ? dynamic_cast<CWindowRenderer*>(findObject(entry->value)) : nullptr;
        if (popup) {
            closed = popup->getFullName();
            // One template serves several windows told apart by their position id (the preset
            // manager for each registry): asked for another of them, the toggle puts the window
            // asked for in place of the open one instead of leaving the user with neither.
            const bool another = isAnotherWindowOfTemplate(*popup, parameters);
            KEL_TRY_IN(popup->runEventNoArgs(CString("close-window")), getFullName());
            if (!alwaysCreate && !another) return nullptr;
        }
    }

    if (tag.isEmpty()) return nullptr;
    CWindowRenderer* window = getWindow();
    if (!window) return nullptr;

    const bool showError = readFlag(parameters, "do-showerror");
    CAttrMap attributes(parameters);
    for (const char* name : kPlacementParameters) attributes.remove(CString(name));
    attributes.findOrInsertCStr("opener")->value.setText(getFullName());

    const double s = usableScale(window->totalScale());
    const double p = usableScale(window->pixelScale());
    const CLayoutRect viewRect = area() ? area()->totalRect() : m_appliedTotalRect;
    double x = 0.0, y = 0.0;
    if (readFlag(parameters, "is-manual-coords")) {
        x = readDouble(parameters, "shift-x") * s;
        y = readDouble(parameters, "shift-y") * s;
        attributes.findOrInsertCStr("is-manual-coords")->value.setInt(1);
    } else {
        x = viewRect.x + readDouble(parameters, "shift-x") * s;
        y = viewRect.y + viewRect.height + readDouble(parameters, "shift-y") * s;
    }
    attributes.findOrInsertCStr("window-x")->value.setDouble(window->getAttrDouble("actual-x") + x / p);
    attributes.findOrInsertCStr("window-y")->value.setDouble(window->getAttrDouble("actual-y") + y / p);
    if (readFlag(parameters, "is-same-width"))
        attributes.findOrInsertCStr("popup-width")
            ->value.setDouble((viewRect.width + readDouble(parameters, "width-modif") * s) / s);
    else
        attributes.findOrInsertCStr("popup-width")->value.setTextCStr("compact");
    attributes.findOrInsertCStr("window-tag")->value.setText(tag);

    CWindowSharedData* shared = windowSharedData();
    if (!shared) return nullptr;
    const CString name = CString::concatStr(CString("popup-"), CString::fromInt(shared->nextPopup()));
    CView* owner = this;
    // The spectrum editor belongs to the editor as a whole, not to the view (or popup) that asked
    // for it: it opens on behalf of the top-level window.
    if (tag.equals("ui:spectrum-editor")) {
        if (CView* top = getTopRootView()) owner = top;
    }
    KEL_TRY_IN(shared->openWindow(owner->getFullName(), tag, name, &attributes, closed, showError),
               getFullName());
    return nullptr;
}

CError* CView::onPopupCreated(CAttrMap& parameters) {
    bool isLocal = false;
    auto* localNode = parameters.findCStr("is-local-popup");
    if (localNode && localNode->value.readBool(isLocal) && isLocal) {
        const CString window = readText(parameters, "window");
        if (window.isEmpty()) {
            poolDelete(m_localPopupWindow);
            m_localPopupWindow = nullptr;
        } else if (m_localPopupWindow) {
            *m_localPopupWindow = window;
        } else {
            m_localPopupWindow = poolNew<CString>(window);
            if (!m_localPopupWindow) storageExhausted(sizeof(CString));
        }
        m_isPopupOpen = true;
        return nullptr;
    }
    if (CView* top = getTopRootView())
        top->m_popupWindows.findOrInsert(readText(parameters, "window-tag"))->value =
            readText(parameters, "window");
    return nullptr;
}

CError* CView::onPopupResult(CAttrMap& parameters) {
    const CString& self = getFullName();
    CStringArray visited;
    readText(parameters, kVisitedParameter).split(U'|', visited, true, true);
    const bool returned = (parameters.findCStr("source") && readText(parameters, "source").equals(self)) ||
                          visited.indexOf(self) >= 0;
    if (returned) {
        if (self.isEmpty())
            logLine("Infinite loop caused by popup-result-target");
        else
            logLine("Infinite loop caused by popup-result-target // %s", narrowForLog(self).narrowData());
        return nullptr;
    }
    KEL_TRY_IN(runCommand(CString("popup-result"), &parameters), self);

    const CString targetName = getAttrString("popup-result-target");
    if (CObject* target = targetName.isEmpty() ? nullptr : findObject(targetName)) {
        CAttrMap passed(parameters);
        passed.findOrInsertCStr("source")->value.setText(self);
        visited.add(self);
        CString list;
        for (int32_t i = 0; i < visited.count(); ++i)
            list = i == 0 ? visited[i] : CString::concatStr(CString::concat(list, "|"), visited[i]);
        passed.findOrInsertCStr(kVisitedParameter)->value.setText(list);
        KEL_TRY_IN(target->runEvent(CString("popup-result"), passed), self);
    }

    if (CWindowRenderer* window = getWindow()) {
        KEL_TRY_IN(window->runEventNoArgs(CString("popup-close")), self);
    }
    return nullptr;
}

CError* CView::onPopupClosed() {
    return nullptr;
}

// ================================================================================================
// Window events

CError* CView::onCloseWindow() {
    CWindowRenderer* window = getWindow();
    if (!window) return nullptr;
    KEL_TRY_IN(window->runEventNoArgs(CString("close-window")), getFullName());
    return nullptr;
}

CError* CView::onMinimizeWindow() {
    CWindowRenderer* window = getWindow();
    if (!window) return nullptr;
    KEL_TRY_IN(window->runEventNoArgs(CString("minimize-window")), getFullName());
    return nullptr;
}

CError* CView::onPreCloseWindow(CAttrMap& parameters) {
    return answerCloseWindow(parameters, true, false);
}

CError* CView::onDropFiles(CAttrMap&) {
    return nullptr;
}

CError* CView::onRequestViewAreaUpdates() {
    m_isViewAreaUpdateRequested = true;
    return nullptr;
}

CError* CView::answerCloseWindow(CAttrMap& parameters, bool confirm, bool posted) {
    const int32_t queue = readInt(parameters, "queue-id");
    const CString closerPath = readText(parameters, "window-closer");
    CObject* closer = nullptr;
    KEL_TRY_IN(findObjectChecked(closer, closerPath), getFullName());
    CAttrMap answer;
    answer.findOrInsertCStr("queue-id")->value.setInt(queue);
    answer.findOrInsertCStr("window")->value.setText(getFullName());
    const CString event(confirm ? "confirm-close-window" : "deny-close-window");
    if (posted) {
        closer->postBridgedEvent(getFullName(), event, answer);
        return nullptr;
    }
    KEL_TRY_IN(closer->runEvent(event, answer), getFullName());
    return nullptr;
}

// ================================================================================================
// Error popup

bool CView::showErrorResult(CError* error, const CString& title, bool copyShown) {
    if (!error) return false;
    // A log file keeps the whole story; on screen only the message line is useful otherwise.
    const bool allLines = !getLogFilePath().isEmpty();
    CString text;
    CError::takeText(error, text, allLines);
    showErrorMessage(text, title, copyShown);
    return true;
}

void CView::showErrorMessage(const CString& message, const CString& title, bool copyShown) {
    CAttrMap parameters;
    parameters.findOrInsertCStr("do-showerror")->value.setInt(0);
    parameters.findOrInsertCStr("is-popup-toggle-always-create")->value.setInt(1);
    // A view that names no window takes its nearest ancestor's: the definitions name it once on
    // each window's root view, and every view inside (and every window opened from one) shows its
    // errors there.
    CObject* named = this;
    while (named->parent() && named->getAttrString("win-error-message-tag").isEmpty())
        named = named->parent();
    parameters.findOrInsertCStr("popup-tag")->value.setText(named->getAttrString("win-error-message-tag"));
    const CString trimmedTitle = CString::initTrimmed(title);
    if (!trimmedTitle.isEmpty()) parameters.findOrInsertCStr("title")->value.setText(trimmedTitle);
    parameters.findOrInsertCStr("is-copy-to-clipboard-hidden")->value.setInt(copyShown ? 0 : 1);
    parameters.findOrInsertCStr("title-message")->value.setText(CString::initTrimmed(message));
    if (rootView()) parameters.findOrInsertCStr("owner-window")->value.setText(rootView()->getFullName());
    CError* error = runEvent(CString("popup-toggle"), parameters);
    if (error) {
        CError::log(error);
        CError::destroy(error);
    }
}

CInputState& CView::getInputState() {
    KEL_ASSERT(windowSharedData() != nullptr);
    return windowSharedData()->inputState();
}

void CView::moveMouseCursor(double x, double y) {
    CWindowRenderer* window = getWindow();
    if (!window) return;
    logAndDrop(window->runEventNoArgs(CString("update-window-origin")));
    const double p = window->pixelScale() > 0.0 ? window->pixelScale() : 1.0;
    CAttrMap parameters;
    parameters.findOrInsertCStr("x")->value.setDouble(window->getAttrDouble("actual-x") + x / p);
    parameters.findOrInsertCStr("y")->value.setDouble(window->getAttrDouble("actual-y") + y / p);
    logAndDrop(window->runEvent(CString("move-mouse-cursor"), parameters));
}

void CView::moveMouseCursorScreen(double x, double y) {
    CWindowRenderer* window = getWindow();
    if (!window) return;
    CAttrMap parameters;
    parameters.findOrInsertCStr("x")->value.setDouble(x);
    parameters.findOrInsertCStr("y")->value.setDouble(y);
    logAndDrop(window->runEvent(CString("move-mouse-cursor"), parameters));
}

void CView::getWindowScreenPos(double& x, double& y) {
    x = y = 0.0;
    CWindowRenderer* window = getWindow();
    if (!window || !window->hasNativeWindow()) return;
    // getWindowOrigin refreshes the stored origin from the native window first (quietly,
    // logging a failure).
    const CWindowRenderer::COrigin origin = window->getWindowOrigin();
    x = origin.x;
    y = origin.y;
}

bool CView::isMouseInWindow() {
    CWindowRenderer* window = getWindow();
    return window && window->isMouseInside();
}

platform::CSurface* const* CView::getNativeWindowRef() {
    CWindowRenderer* window = getWindow();
    return window ? window->contentSurfaceRef() : nullptr;
}

CError* CView::runUpdateScroller() {
    KEL_TRY_IN(sendEventNoArgs(CString("update-scroller"), false), getFullName());
    return nullptr;
}

void CView::moveMouseCursorInView(double x, double y) {
    moveMouseCursor(x + m_appliedTotalRect.x, y + m_appliedTotalRect.y);
}

void CView::showCursor(bool show) {
    if (windowSharedData()) windowSharedData()->showCursor(show);
}

CView* CView::findVScrollerBar() {
    if (!isScrollable()) return nullptr;
    return dynamic_cast<CView*>(findObject(CString(".scroller-v.bar")));
}

CError* CView::forwardMouseWheel(CAttrMap& parameters) {
    CView* bar = findVScrollerBar();
    if (!bar) return nullptr;
    KEL_TRY_IN(bar->runEvent(CString("mouse-wheel"), parameters), getFullName());
    return nullptr;
}

} // namespace kel
