// "ui:update-timer": the clock of periodic editor work (a window's repaint, its auto-click, the
// pull of data from the audio side). Given a rate ("fps") or a period ("interval"), it joins the
// timer group of its period in milliseconds, kept by the window shared data, and sends "tick" to
// its listeners whenever that group runs a pass. "order-asc" (read once, at init) places it within
// the pass: lower values tick first.
// Main thread only.
#pragma once

#include "Core/Objects/CObject.h"
#include "Core/Objects/CTarget.h"

#include <cstdint>

namespace kel {

class CWindowSharedData;

class CUpdateTimer : public CObject {
public:
    // Period -1: in no group until a rate or an interval is applied. [main thread]
    CUpdateTimer() = default;
    ~CUpdateTimer() override = default;

    // CObject::init, then "order-asc" (0 when absent or not a number). The queued "fps" and
    // "interval" handlers run afterwards, so the order is known when the timer joins a group.
    // [main thread]
    CError* init() override;
    // Leaves the group of the current period, then releases the object. [main thread]
    CError* release() override;

    // "fps": rate clamped to [0.001, 1000], period floor(1000 / rate + 0.5) ms; 0, negative or
    // not a number gives 1,000,000 ms. [main thread]
    virtual CError* attrFps(CAttrValue& value);
    // "interval": seconds, rounded half away from zero to ms; at least 1 ms. [main thread]
    virtual CError* attrInterval(CAttrValue& value);

    // Moves the timer to the group of ms (at least 1). The same period keeps the timer's group and
    // its place there. An error of the group's creation is returned; the period is then already
    // the new one. [main thread]
    CError* setPeriod(int32_t ms);
    // Sends "tick" to the listeners (run at once on this thread); the first error is returned.
    // [main thread]
    CError* tick();

    // CObject's handlers and the attributes "fps" and "interval". [main thread]
    static void registerTypeEvents(CObjectTypeRecord& record);

    int32_t period() const { return m_period; }     // [main thread]
    int32_t orderAsc() const { return m_orderAsc; } // [main thread]

    // The period a rate gives, and the period an interval in seconds gives (before the 1 ms
    // floor of setPeriod). [any thread]
    static int32_t periodOfRate(double rate);
    static int32_t periodOfInterval(double seconds);

private:
    int32_t m_period = -1;
    int32_t m_orderAsc = 0;
    CTarget<CWindowSharedData*> m_sharedData;
};

} // namespace kel
