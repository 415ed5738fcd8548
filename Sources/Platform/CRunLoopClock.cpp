#include "Platform/CRunLoopClock.h"

#include "Platform/PlatformSystem.h"

namespace kel {

double CMonotonicClock::now() const {
    return platform::monotonicRawSeconds();
}

CMonotonicClock& CMonotonicClock::instance() {
    // Stateless; a plain static is safe before and after every other static object.
    static CMonotonicClock clock;
    return clock;
}

bool CVirtualClock::advanceTo(double deadline) {
    double current = m_now.load(std::memory_order_acquire);
    while (deadline > current && !m_now.compare_exchange_weak(current, deadline, std::memory_order_acq_rel,
                                                              std::memory_order_acquire)) {
    }
    return true;
}

} // namespace kel
