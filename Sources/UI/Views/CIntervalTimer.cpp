/*
 * Sends "tick" from the window's "render" event once enough time has passed. initChilds finds the
 * window through the nearest CView above and subscribes, after which each render runs
 * onUpdateTimer, which compares the clock with the last tick.
 */
#include "UI/Views/CIntervalTimer.h"

#include "Core/Base/KelLog.h"
#include "Core/Objects/CObjectTypeRecord.h"
#include "UI/Binding/UIClock.h"
#include "UI/Views/CView.h"
#include "UI/Views/CWindowRenderer.h"

#include <cmath>

#define KEL_SOURCE "UI/CIntervalTimer"

namespace kel {

namespace {

constexpr const char* kIntervalTimerHeader = "UI/CIntervalTimer";

} // namespace

CIntervalTimer::CIntervalTimer() : m_lastTick(uiClockNanoseconds()) {}

void CIntervalTimer::registerTypeEvents(CObjectTypeRecord& record) {
    CObject::registerTypeEvents(record);
    record.setAttrHandler("interval", [](CObject* object, CAttrValue& value) {
        return handlerResult(static_cast<CIntervalTimer*>(object)->attrInterval(value),
                             KEL_LOC(kIntervalTimerHeader, __LINE__));
    });
    // The name must match the one initChilds gives to listenObject, or renders never reach the
    // timer.
    record.setEventHandler("update-timer", [](CObject* object) {
        return handlerResult(static_cast<CIntervalTimer*>(object)->onUpdateTimer(),
                             KEL_LOC(kIntervalTimerHeader, __LINE__));
    });
}

CError* CIntervalTimer::initChilds() {
    KEL_TRY_IN(CObject::initChilds(), getFullName());
    CView* view = nullptr;
    // Stops at the first CView, even one without a window; views further up are not tried.
    for (CObject* up = parent(); up && !view; up = up->parent()) view = dynamic_cast<CView*>(up);
    if (!view) return nullptr;
    if (CWindowRenderer* window = view->getWindow()) {
        listenObject(window->getFullName(), CString("render"), CString("update-timer"));
        return nullptr;
    }
    const CString& name = getFullName();
    if (name.isEmpty())
        logLine("No parent CView for the interval timer!");
    else
        logLine("No parent CView for the interval timer! // %s",
                (name.isWide() ? CString::initNarrowCopy(name) : name).narrowData());
    return nullptr;
}

// The last tick stays as it is: going from 10 to 2 seconds with 5 already gone makes the next
// render tick.
CError* CIntervalTimer::attrInterval(CAttrValue& value) {
    double number = 0.0;
    m_interval = value.readDouble(number) && !std::isnan(number) ? number : 0.0;
    return nullptr;
}

CError* CIntervalTimer::onUpdateTimer() {
    const int64_t now = uiClockNanoseconds();
    // With 0.5 seconds, a render at 0.3 is passed over and one at 0.6 ticks; the next tick is due
    // from 1.1, so lateness is not caught up.
    if (m_interval > double(now - m_lastTick) * 1e-9) return nullptr;
    m_lastTick = now; // before the event: a failing listener does not make it tick again at once
    KEL_TRY_IN(sendEventNoArgs(CString("tick"), false), getFullName());
    return nullptr;
}

} // namespace kel
