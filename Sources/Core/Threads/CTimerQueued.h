// "core:timer": an object of the tree that, once given a rate ("fps" or "interval"), fires
// periodically on the run loop of the thread that set the rate (the main thread's loop) and sends
// its event "tick" to whoever listens to it. The editor's update timers are built on it. Every
// listener receives "tick" through its event bridge on a later turn of its loop, never inside
// the firing. Everything here runs on the main thread; nothing is locked.
#pragma once

#include "Core/Objects/CObject.h"
#include "Platform/CMainRunLoop.h"

namespace kel {

class CTimerQueued : public CObject {
public:
    // Interval 0 (no timer), nothing installed. [main thread]
    CTimerQueued() = default;
    // Removes a timer that is still installed, so that an object deleted without release never
    // leaves the loop a callback to freed memory. [main thread]
    ~CTimerQueued() override;

    // Removes the installed timer, then releases the object: no firing after this.
    // [main thread]
    CError* release() override;

    // "fps": frames per second; the interval becomes 1 / min(fps, 1000) s, or 1000 s for a rate
    // below 0.001 (also for 0, a negative value or one that is not a number). [main thread]
    virtual CError* attrFps(CAttrValue& value);
    // "interval": the period in seconds, at least 0.001 (also for 0, a negative value or one that
    // is not a number). [main thread]
    virtual CError* attrInterval(CAttrValue& value);
    // "is-high-precision": accepted and ignored. [main thread]
    virtual CError* attrIsHighPrecision(CAttrValue& value);

    // Removes an installed timer and installs one for the current interval (none for an interval
    // of 0): first firing one interval from now, then every interval. [main thread]
    CError* initTimer();

    // Sends "tick" to the listeners, posted through their bridges; an error is logged.
    // [main thread]
    void onTimer();

    // CObject's handlers and the attributes "fps", "interval" and "is-high-precision".
    // [main thread]
    static void registerTypeEvents(CObjectTypeRecord& record);

    // The period in seconds (0 before the first rate). [main thread]
    double interval() const { return m_interval; }
    // Whether a timer is installed on a loop. [main thread]
    bool isInstalled() const { return m_installed; }

private:
    // Takes a new interval unless it equals the current one within a few units of rounding, in
    // which case the running timer keeps its phase. [main thread]
    CError* changeInterval(double interval);
    // Removes the installed timer, if any. [main thread]
    void removeTimer();

    double m_interval = 0.0;
    bool m_installed = false;
    // The loop the timer was installed on and its id there.
    CMainRunLoop* m_loop = nullptr;
    CMainRunLoop::CTimerId m_timerId = 0;
};

} // namespace kel
