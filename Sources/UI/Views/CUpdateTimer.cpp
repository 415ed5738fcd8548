/*
 * Converts a rate or an interval into a whole number of milliseconds and keeps the timer
 * registered with the window shared data under that period. Both attribute handlers end in
 * setPeriod, which moves the registration only when the period really changes. m_period doubles as
 * the state: -1 means that no period has been set, and release returns to it after unregistering.
 */
#include "UI/Views/CUpdateTimer.h"

#include "Core/Objects/CObjectTypeRecord.h"
#include "UI/Views/CWindowSharedData.h"

#include <algorithm>
#include <cmath>

#define KEL_SOURCE "UI/CUpdateTimer"

namespace kel {

namespace {

constexpr const char* kUpdateTimerHeader = "UI/CUpdateTimer";

constexpr double kLowestRate = 0.001;
constexpr double kHighestRate = 1000.0;

// Unreadable values and NaN become 0, which leads to opposite ends: as a rate it is clamped to
// 0.001 and gives 1,000,000 ms, as an interval it ends at the 1 ms floor of setPeriod.
double numberOf(CAttrValue& value) {
    double number = 0.0;
    if (!value.readDouble(number) || std::isnan(number)) return 0.0;
    return number;
}

// Periods beyond 32 bits (an interval of more than about 24 days) are not used by the
// definitions; they saturate instead of wrapping.
int32_t saturate(double ms) {
    // The limits are tested first because converting a double outside the int32_t range is
    // undefined behaviour in C++.
    if (ms >= 2147483647.0) return 2147483647;
    if (ms <= -2147483648.0) return -2147483647 - 1;
    return int32_t(ms);
}

} // namespace

int32_t CUpdateTimer::periodOfRate(double rate) {
    // std::clamp would let NaN through, so it is replaced first. Worked example: 60 gives 16.67 +
    // 0.5 = 17.17, hence 17 ms; 1000 gives 1 ms.
    if (std::isnan(rate)) rate = 0.0;
    rate = std::clamp(rate, kLowestRate, kHighestRate);
    return saturate(std::floor(1000.0 / rate + 0.5));
}

int32_t CUpdateTimer::periodOfInterval(double seconds) {
    if (std::isnan(seconds)) seconds = 0.0;
    return saturate(std::round(seconds * 1000.0)); // halves away from zero
}

void CUpdateTimer::registerTypeEvents(CObjectTypeRecord& record) {
    CObject::registerTypeEvents(record);
    record.setAttrHandler("fps", [](CObject* object, CAttrValue& value) {
        return handlerResult(static_cast<CUpdateTimer*>(object)->attrFps(value),
                             KEL_LOC(kUpdateTimerHeader, __LINE__));
    });
    record.setAttrHandler("interval", [](CObject* object, CAttrValue& value) {
        return handlerResult(static_cast<CUpdateTimer*>(object)->attrInterval(value),
                             KEL_LOC(kUpdateTimerHeader, __LINE__));
    });
}

CError* CUpdateTimer::init() {
    KEL_TRY_IN(CObject::init(), getFullName());
    m_orderAsc = getAttrInt("order-asc");
    return nullptr;
}

CError* CUpdateTimer::release() {
    // The shared data is told while the target is still bound and m_period still holds the old
    // period; both are cleared only afterwards.
    if (m_period != -1) {
        if (CWindowSharedData* shared = m_sharedData.resolve()) shared->removeUpdateTimer(this);
        m_period = -1;
    }
    m_sharedData.reset();
    return CObject::release();
}

CError* CUpdateTimer::attrFps(CAttrValue& value) {
    return setPeriod(periodOfRate(numberOf(value)));
}

CError* CUpdateTimer::attrInterval(CAttrValue& value) {
    return setPeriod(periodOfInterval(numberOf(value)));
}

// The order matters to whoever reads period(): the timer is removed while it still reports the old
// period and added once it reports the new one. The floor is applied before the comparison, so 0
// ms on a timer already at 1 ms changes nothing.
CError* CUpdateTimer::setPeriod(int32_t ms) {
    ms = std::max(ms, int32_t(1));
    if (ms == m_period) return nullptr;
    m_sharedData.init(this, CString("ui.window-shared-data"), CString(), nullptr, CString());
    m_sharedData.reportMissing = true;
    CWindowSharedData* shared = m_sharedData.resolve();
    // Without shared data the timer keeps its period and ticks nowhere: the tree has no windows.
    if (shared && m_period != -1) shared->removeUpdateTimer(this);
    m_period = ms;
    if (!shared) return nullptr;
    KEL_TRY_IN(shared->addUpdateTimer(this), getFullName());
    return nullptr;
}

CError* CUpdateTimer::tick() {
    KEL_TRY_IN(sendEventNoArgs(CString("tick"), false), getFullName());
    return nullptr;
}

} // namespace kel
