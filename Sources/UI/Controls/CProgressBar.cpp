/*
 * Shows the progress of a task that occupies the main thread, and lets the user pause or cancel
 * it. The task opens the window with create and calls setProgress repeatedly; each call sets the
 * bar width and then pumps window events, whose handlers change the flags the task reads
 * afterwards. Those events may also destroy this object, so release signals through two flags
 * stored outside it: one given by the caller, one on the stack of setProgress.
 */
#include "UI/Controls/CProgressBar.h"

#include "Core/Base/KelLog.h"
#include "Core/Objects/CObjectTypeRecord.h"
#include "UI/Views/CWindowRenderer.h"
#include "UI/Views/CWindowSharedData.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#define KEL_SOURCE "UI/Controls/CProgressBar"

namespace kel {

namespace {
constexpr int32_t kEventsPerReport = 10;
} // namespace

CProgressBar::~CProgressBar() {
    m_currentFill.reset();
    m_overallFill.reset();
}

void CProgressBar::registerTypeEvents(CObjectTypeRecord& record) {
    CView::registerTypeEvents(record);
    record.setEventHandler("cancel", [](CObject* object) {
        return handlerResult(static_cast<CProgressBar*>(object)->onCancel(), KEL_LOC(KEL_SOURCE, __LINE__));
    });
    record.setEventHandler("pause", [](CObject* object) {
        return handlerResult(static_cast<CProgressBar*>(object)->onPause(), KEL_LOC(KEL_SOURCE, __LINE__));
    });
}

CError* CProgressBar::init() {
    KEL_TRY_IN(CWinDrag::init(), getFullName());
    // A flag given before init is forgotten here, so setDestroyedFlag has to be called after it.
    m_destroyedFlag = nullptr;
    m_isCancelled = m_isPaused = false;
    return nullptr;
}

CError* CProgressBar::initChilds() {
    KEL_TRY_IN(CWinDrag::initChilds(), getFullName());
    m_currentFill.init(this, CString(), CString(), nullptr, CString("path-current-bar-fill"));
    m_currentFill.reportMissing = true;
    m_overallFill.init(this, CString(), CString(), nullptr, CString("path-overall-bar-fill"));
    m_overallFill.reportMissing = true;
    return nullptr;
}

CError* CProgressBar::release() {
    if (m_destroyedFlag) *m_destroyedFlag = true;
    if (m_reportGone) *m_reportGone = true;
    return CWinDrag::release();
}

CError* CProgressBar::onCancel() {
    m_isCancelled = true;
    // Ends the waiting loop in setProgress, which would otherwise go on holding the task after a
    // cancel during a pause.
    m_isPaused = false;
    return nullptr;
}

CError* CProgressBar::onPause() {
    m_isPaused = !m_isPaused;
    return nullptr;
}

// Works on integers so that the decimal point does not depend on the C locale. For 0.5, n is
// 500000, which splits into 50 and 0000. The sign is written separately because the whole part can
// be zero: -0.005 gives n = -5000 and "-0.5000%". A negative value that rounds to zero gets no
// sign.
CString CProgressBar::percentText(double fraction) {
    const double scaled = fraction * 1000000.0;
    const long long n = std::llround(scaled); // halves away from zero
    const long long magnitude = std::llabs(n);
    char text[64];
    std::snprintf(text, sizeof text, "%s%lld.%04lld%%", n < 0 ? "-" : "", magnitude / 10000,
                  magnitude % 10000);
    return CString(text);
}

CError* CProgressBar::setFillWidth(CTarget<CView*>& fill, double fraction) {
    CView* view = fill.resolve();
    if (!view) {
        // The reference has reported the missing view; the bar simply does not move.
        logLine("Progress bar fill not found, width not set // %s",
                CString::initNarrowCopy(getFullName()).narrowData());
        return nullptr;
    }
    KEL_TRY_IN(view->setAttr(CString("width"), percentText(fraction), true), getFullName());
    return nullptr;
}

CError* CProgressBar::setProgress(double fraction) {
    KEL_TRY_IN(setFillWidth(m_currentFill, fraction), getFullName());
    CWindowSharedData* shared = windowSharedData();
    if (!shared) return nullptr;
    // Reported from inside an event that a pump is dispatching: the pump cannot run again here,
    // and waiting for a "pause" that no one can deliver would never end.
    if (shared->isPumpingEvents()) return nullptr;
    // Lives on the stack, so it can still be read after a dispatched event has destroyed this
    // object. It must be tested after each pump before any member is touched.
    bool gone = false;
    bool* outer = m_reportGone;
    m_reportGone = &gone;
    bool open = true;
    // The pause state is tested again after each pump, since the handlers run inside it: a second
    // "pause" or a "cancel" ends the wait.
    while (!gone && m_isPaused) {
        open = shared->pumpEvents(true, kEventsPerReport);
        if (gone) return nullptr; // closed meanwhile: the caller's flag says so
        if (!open) break;
    }
    // Also runs after a pause has ended, this time without waiting. It is skipped when the pump
    // has already returned false, which counts as cancellation below.
    if (open) {
        open = shared->pumpEvents(false, kEventsPerReport);
        if (gone) return nullptr;
    }
    // A window that is closing under the task (the one that opened this progress window, say)
    // is gone for the task too, although it is taken down only after the task returns.
    if (!open || isOwnerWindowClosing()) m_isCancelled = true;
    m_reportGone = outer;
    return nullptr;
}

// Starts at the parent, so this window's own renderer is not considered. An ancestor without a
// child of that name and type is passed over, and the search goes on up to the top.
bool CProgressBar::isOwnerWindowClosing() {
    for (CObject* o = parent(); o; o = o->parent()) {
        auto* window = dynamic_cast<CWindowRenderer*>(o->findChild(CString("window-renderer")));
        if (window && window->isCloseRequested()) return true;
    }
    return false;
}

// As no events are pumped here, a click on pause or cancel takes effect only at the next
// setProgress.
CError* CProgressBar::setOverallProgress(double fraction) {
    KEL_TRY_IN(setFillWidth(m_overallFill, fraction), getFullName());
    return nullptr;
}

CError* CProgressBar::setCaption(const CString& text) {
    KEL_TRY_IN(setAttr(CString("current-caption"), text, true), getFullName());
    return nullptr;
}

CError* CProgressBar::close() {
    KEL_TRY_IN(runEventNoArgs(CString("close-window")), getFullName());
    return nullptr;
}

CError* CProgressBar::create(CView* owner, CProgressBar*& out, const CString& title, bool showPauseButton,
                             bool showOverallProgress) {
    // Cleared first and set only on success, so the caller holds null after any error.
    out = nullptr;
    CView* root = owner->rootView() ? owner->rootView() : owner;
    CWindowRenderer* window = nullptr;
    KEL_TRY_IN(root->findObjectByAttr(window, CString("window"), true), owner->getFullName());
    CAttrMap attributes;
    attributes.findOrInsertCStr("title")->value.setText(title);
    attributes.findOrInsertCStr("opener")->value.setText(owner->getFullName());
    attributes.findOrInsertCStr("window-x")->value.setDouble(window->getAttrDouble("actual-x"));
    attributes.findOrInsertCStr("window-y")->value.setDouble(window->getAttrDouble("actual-y"));
    attributes.findOrInsertCStr("do-show-overall-progress")->value.setInt(showOverallProgress ? 1 : 0);
    attributes.findOrInsertCStr("do-show-pause-button")->value.setInt(showPauseButton ? 1 : 0);
    CProgressBar* bar = nullptr;
    if (CError* error =
            owner->createChild(bar, CString("ui:progress-bar"), CString("progress-bar"), true, &attributes)) {
        // A window whose init failed is not left behind.
        if (bar) bar->destroy();
        return chainError(error, KEL_LOC(KEL_SOURCE, __LINE__), owner->getFullName());
    }
    out = bar;
    return nullptr;
}

} // namespace kel
