#include "Core/Threads/CTimerQueued.h"

#include "Core/Base/ErrorSink.h"
#include "Core/Objects/CObjectTypeRecord.h"

#include <algorithm>
#include <cmath>

#define KEL_SOURCE "Core/CTimerQueued"

namespace kel {

namespace {

constexpr const char* kTimerQueuedHeader = "Core/CTimerQueued";

const char* const kMsgCreateTimer = "@kelstr_CTimerQueued_initTimer_createTimer Timer creation error %1.";

// Slightly above the double epsilon: intervals this close count as equal, so that a rate given
// again in another form ("fps" 4 after "interval" 0.25) leaves the running timer alone.
constexpr double kIntervalTolerance = 2.2204461e-16;

// The shortest and longest periods a rate can ask for.
constexpr double kShortestInterval = 0.001;
constexpr double kLongestInterval = 1000.0;
constexpr double kHighestRate = 1000.0;

// The attribute as a number; a value that does not convert (or is not a number at all) is 0.
double numberOf(CAttrValue& value) {
    double number = 0.0;
    if (!value.readDouble(number) || std::isnan(number)) return 0.0;
    return number;
}

} // namespace

CTimerQueued::~CTimerQueued() {
    removeTimer();
}

void CTimerQueued::registerTypeEvents(CObjectTypeRecord& record) {
    CObject::registerTypeEvents(record);
    record.setAttrHandler("fps", [](CObject* object, CAttrValue& value) {
        return handlerResult(static_cast<CTimerQueued*>(object)->attrFps(value),
                             KEL_LOC(kTimerQueuedHeader, 27));
    });
    record.setAttrHandler("interval", [](CObject* object, CAttrValue& value) {
        return handlerResult(static_cast<CTimerQueued*>(object)->attrInterval(value),
                             KEL_LOC(kTimerQueuedHeader, 30));
    });
    record.setAttrHandler("is-high-precision", [](CObject* object, CAttrValue& value) {
        return handlerResult(static_cast<CTimerQueued*>(object)->attrIsHighPrecision(value),
                             KEL_LOC(kTimerQueuedHeader, 32));
    });
}

CError* CTimerQueued::release() {
    removeTimer();
    return CObject::release();
}

CError* CTimerQueued::attrFps(CAttrValue& value) {
    const double rate = numberOf(value);
    const double interval = rate < kShortestInterval ? kLongestInterval : 1.0 / std::min(rate, kHighestRate);
    return changeInterval(interval);
}

CError* CTimerQueued::attrInterval(CAttrValue& value) {
    return changeInterval(std::max(numberOf(value), kShortestInterval));
}

CError* CTimerQueued::attrIsHighPrecision(CAttrValue&) {
    return nullptr;
}

CError* CTimerQueued::changeInterval(double interval) {
    if (std::fabs(interval - m_interval) <=
        (std::fabs(m_interval) + std::fabs(interval)) * kIntervalTolerance)
        return nullptr;
    m_interval = interval;
    KEL_TRY_IN(initTimer(), getFullName());
    return nullptr;
}

void CTimerQueued::removeTimer() {
    if (!m_installed) return;
    m_loop->removeTimer(m_timerId);
    m_installed = false;
    m_loop = nullptr;
    m_timerId = 0;
}

CError* CTimerQueued::initTimer() {
    removeTimer();
    if (m_interval <= 0.0) return nullptr;
    CMainRunLoop& loop = CMainRunLoop::forCurrentThread();
    const CMainRunLoop::CTimerId id = loop.addTimer(m_interval, m_interval, [this] { onTimer(); });
    if (id == 0) {
        // The loop gives no code of its own for a refusal.
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), getFullName(), kMsgCreateTimer,
                          CString::fromInt(-1));
    }
    m_loop = &loop;
    m_timerId = id;
    m_installed = true;
    return nullptr;
}

void CTimerQueued::onTimer() {
    // Posted always: a listener on this very thread hears the tick on a later turn, so a handler
    // that changes or destroys this timer never runs inside the firing.
    logAndDrop(sendEventNoArgs(CString("tick"), true));
}

} // namespace kel
