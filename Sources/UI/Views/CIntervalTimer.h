// "ui:interval-timer": a slow clock bound to a window's painting. It listens to the "render"
// event of the window of its nearest view and sends "tick" when at least "interval" seconds have
// passed since its last tick, so it never ticks more often than the window renders.
// Main thread only.
#pragma once

#include "Core/Objects/CObject.h"

#include <cstdint>

namespace kel {

class CIntervalTimer : public CObject {
public:
    // The last tick is the moment of construction. [main thread]
    CIntervalTimer();
    ~CIntervalTimer() override = default;

    // CObject::initChilds, then listens to "render" of its view's window; without a view it
    // never ticks, and with a view but no window it logs that and never ticks. [main thread]
    CError* initChilds() override;
    // "interval": seconds, 0 when not a number (ticks on every render). [main thread]
    virtual CError* attrInterval(CAttrValue& value);
    // Runs on each "render" of the window. [main thread]
    virtual CError* onUpdateTimer();

    // CObject's handlers, the attribute "interval" and the event "update-timer". [main thread]
    static void registerTypeEvents(CObjectTypeRecord& record);

    double interval() const { return m_interval; } // [main thread]

private:
    double m_interval = 0.0;
    int64_t m_lastTick;
};

} // namespace kel
