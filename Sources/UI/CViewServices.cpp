// The error popup and the small window services views offer to controls.
#include "Core/Base/CStringArray.h"
#include "Core/Base/KelLog.h"
#include "UI/CView.h"
#include "UI/CWindowRenderer.h"
#include "UI/CWindowSharedData.h"

namespace kel {

namespace {

constexpr const char* kSource = "UI/CView";

} // namespace

// A null error gives false and no popup, so a call's result can be passed in directly. True means
// there was an error, even when the popup itself failed.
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
    parameters.findOrInsertCStr("popup-tag")->value.setText(getAttrString("win-error-message-tag"));
    const CString trimmedTitle = CString::initTrimmed(title);
    if (!trimmedTitle.isEmpty()) parameters.findOrInsertCStr("title")->value.setText(trimmedTitle);
    parameters.findOrInsertCStr("is-copy-to-clipboard-hidden")->value.setInt(copyShown ? 0 : 1);
    parameters.findOrInsertCStr("title-message")->value.setText(CString::initTrimmed(message));
    // The owner is passed by full name, and left out while the view has no root view.
    if (rootView()) parameters.findOrInsertCStr("owner-window")->value.setText(rootView()->getFullName());
    CError* error = runEvent(CString("popup-toggle"), parameters);
    // A popup that fails is only logged; reporting it through showErrorResult would lead back
    // here.
    if (error) {
        CError::log(error);
        CError::destroy(error);
    }
}

// Returns a reference, so there is no answer for a view without shared data: call it only once
// that is set.
CInputState& CView::getInputState() {
    KEL_ASSERT(windowSharedData() != nullptr);
    return windowSharedData()->inputState();
}

// Takes window pixels, which are divided by the scale and added to the window's origin: with scale
// 2 and "actual-x" 100, x = 50 gives 125.
void CView::moveMouseCursor(double x, double y) {
    CWindowRenderer* window = getWindow();
    if (!window) return;
    // Runs before "actual-x" and "actual-y" are read below. A failure is logged and the move goes
    // on with the values at hand.
    if (CError* error = window->runEventNoArgs(CString("update-window-origin"))) {
        CError::log(error);
        CError::destroy(error);
    }
    // A scale of 0 or less counts as 1, which keeps the divisions below valid.
    const double p = window->pixelScale() > 0.0 ? window->pixelScale() : 1.0;
    CAttrMap parameters;
    parameters.findOrInsertCStr("x")->value.setDouble(window->getAttrDouble("actual-x") + x / p);
    parameters.findOrInsertCStr("y")->value.setDouble(window->getAttrDouble("actual-y") + y / p);
    if (CError* error = window->runEvent(CString("move-mouse-cursor"), parameters)) {
        CError::log(error);
        CError::destroy(error);
    }
}

// Adds the view's applied origin, turning view coordinates into the window coordinates
// moveMouseCursor takes.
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

// Without a vertical bar the wheel event is dropped and counts as success.
CError* CView::forwardMouseWheel(CAttrMap& parameters) {
    CView* bar = findVScrollerBar();
    if (!bar) return nullptr;
    if (CError* error = bar->runEvent(CString("mouse-wheel"), parameters))
        return chainError(error, KEL_LOC(kSource, __LINE__), getFullName());
    return nullptr;
}

} // namespace kel
