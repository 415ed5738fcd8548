// "ui:update-timer-group": one system timer ("core:timer", child "system-timer") shared by all
// update timers of one editor that have the same period. Each firing of the system timer arrives
// through the editor's event bridge as "system-timer-tick", on a run-loop turn of its own, and
// runs one pass: the group's timers tick in ascending "order-asc", the one added first first
// among equals. A pass works on a copy of the list (a CArray: 8 entries inline, so small groups
// allocate nothing); a timer removed before its turn is not ticked, one added waits for the next pass.
// Main thread only.
#pragma once

#include "Core/Base/CArray.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CTarget.h"

#include <cstdint>

namespace kel {

class CUpdateTimer;

class CUpdateTimerGroup : public CObject {
public:
    // [main thread]
    CUpdateTimerGroup() = default;
    ~CUpdateTimerGroup() override = default;

    // CObject::init, then the system timer of the type "timer-tag" (default "core:timer") with
    // "interval" = the group's "interval" ms in seconds, and the listening to its "tick".
    // [main thread]
    CError* init() override;

    // Inserts t before the first timer whose order it reaches, so the list stays in descending
    // order and a newer timer stands before older ones of the same order. [main thread]
    void addTimer(CUpdateTimer* t);
    // Removes t from the list and from the pass that is running, if any. [main thread]
    void removeTimer(CUpdateTimer* t);
    // One pass. The first failing tick ends it and its error is returned. [main thread]
    virtual CError* onSystemTimerTick();

    // Whether a pass is on the stack: the shared data then leaves an emptied group alive, and
    // the group destroys itself once the pass has returned. [main thread]
    bool isRunningPass() const { return m_passDepth > 0; }
    // Asks for the group to be destroyed when its running pass returns. [main thread]
    void destroyAfterPass() { m_destroyAfterPass = true; }

    const CArray<CUpdateTimer*>& timers() const { return m_timers; } // [main thread]
    int32_t interval() const { return m_interval; }                  // [main thread]

    // CObject's handlers and the event "system-timer-tick". [main thread]
    static void registerTypeEvents(CObjectTypeRecord& record);

private:
    CTarget<CObject*> m_systemTimer;
    CArray<CUpdateTimer*> m_timers;                   // not owned, descending order
    CArray<CUpdateTimer*>* m_passRemaining = nullptr; // the running pass's copy, or null
    int32_t m_interval = 0;
    int32_t m_passDepth = 0;
    bool m_destroyAfterPass = false;
};

} // namespace kel
