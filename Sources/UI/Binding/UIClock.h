// The one clock the editor's windows read: the shared clock, update-timer passes and interval
// timers. It is the run loop's replaceable clock, so the harness and the tests run all of them on
// virtual time together with the loop's timers.
// [any thread, not audio]
#pragma once

#include "Platform/CMainRunLoop.h"

#include <cmath>
#include <cstdint>

namespace kel {

// Seconds of the clock of the loop that serves the calling thread. [any thread, not audio]
inline double uiClockSeconds() {
    return CMainRunLoop::forCurrentThread().now();
}

// The same in whole nanoseconds. [any thread, not audio]
inline int64_t uiClockNanoseconds() {
    return int64_t(std::llround(uiClockSeconds() * 1e9));
}

} // namespace kel
