/*
 * Lets several update timers run from one child system timer. init creates that child and routes
 * its tick to onSystemTimerTick, which copies the list and ticks the copy from its end.
 * m_passRemaining points at the copy while timers are left in it, so that removeTimer can also
 * take a timer out of a pass in progress. The depth counter and the destroy flag put off the
 * group's own destruction until the outermost pass has finished.
 */
#include "UI/Views/CUpdateTimerGroup.h"

#include "Core/Objects/CObjectTypeRecord.h"
#include "UI/Views/CUpdateTimer.h"

#define KEL_SOURCE "UI/CUpdateTimerGroup"

namespace kel {

namespace {

constexpr const char* kUpdateTimerGroupHeader = "UI/CUpdateTimerGroup";

} // namespace

void CUpdateTimerGroup::registerTypeEvents(CObjectTypeRecord& record) {
    CObject::registerTypeEvents(record);
    record.setEventHandler("system-timer-tick", [](CObject* object) {
        return handlerResult(static_cast<CUpdateTimerGroup*>(object)->onSystemTimerTick(),
                             KEL_LOC(kUpdateTimerGroupHeader, __LINE__));
    });
}

CError* CUpdateTimerGroup::init() {
    KEL_TRY_IN(CObject::init(), getFullName());
    m_interval = getAttrInt("interval");
    CString tag = getAttrString("timer-tag");
    if (tag.isEmpty()) tag = CString("core:timer");
    CAttrMap attributes;
    // The group counts in milliseconds and the timer in seconds, so 17 becomes 0.017. The value
    // travels with the creation, so the child is given its interval from the start.
    attributes.findOrInsert(CString("interval"))->value.setDouble(double(m_interval) * 0.001);
    CObject* timer = nullptr;
    KEL_TRY_IN(createChild(timer, tag, CString("system-timer"), false, &attributes), getFullName());
    m_systemTimer.init(this, CString(".system-timer"), CString(), nullptr, CString());
    m_systemTimer.reportMissing = true;
    m_systemTimer.addEvent(CString("tick"), CString("system-timer-tick"));
    return nullptr;
}

// The strict comparison puts a newcomer before its equals. Adding order 3 to a list of 5, 3, 1
// stops at index 1 and gives 5, new 3, old 3, 1; a pass reads from the end and ticks 1, old 3, new
// 3, 5.
void CUpdateTimerGroup::addTimer(CUpdateTimer* t) {
    int32_t at = 0;
    while (at < m_timers.count() && t->orderAsc() < m_timers[at]->orderAsc()) ++at;
    m_timers.insertAt(at, t);
}

void CUpdateTimerGroup::removeTimer(CUpdateTimer* t) {
    m_timers.removeAt(m_timers.indexOf(t));
    // Without this step the pass would still tick a timer that has left the group. When the copy
    // runs empty the pointer is cleared, which also ends the loop in onSystemTimerTick.
    if (m_passRemaining) {
        m_passRemaining->removeAt(m_passRemaining->indexOf(t));
        if (m_passRemaining->count() == 0) m_passRemaining = nullptr;
    }
}

CError* CUpdateTimerGroup::onSystemTimerTick() {
    if (m_timers.count() == 0) return nullptr;
    CArray<CUpdateTimer*> pass(m_timers);               // 8 entries inline: no allocation for small groups
    CArray<CUpdateTimer*>* outerPass = m_passRemaining; // a pass pumped from inside a tick
    m_passRemaining = &pass;
    ++m_passDepth;
    CError* failure = nullptr;
    while (pass.count() > 0 && m_passRemaining == &pass) {
        // The timer is taken out of the copy before it ticks, since its listeners may remove
        // timers or start another pass. Nothing of the copy is held by index across the call.
        CUpdateTimer* timer = pass[pass.count() - 1];
        pass.removeAt(pass.count() - 1);
        if (pass.count() == 0) m_passRemaining = nullptr;
        if (CError* error = timer->tick()) {
            failure = chainError(error, KEL_LOC(KEL_SOURCE, __LINE__), getFullName());
            break;
        }
    }
    // Restores the pointer of the enclosing pass, or null for the outermost one. This also runs
    // after a failed tick, so m_passRemaining does not keep the address of the local copy.
    m_passRemaining = outerPass;
    --m_passDepth;
    // The shared data left this group alive when its last timer went during the pass; the
    // object goes on a later turn, never under the pass or the event dispatch that runs it.
    if (m_passDepth == 0 && m_destroyAfterPass) releaseBridged();
    return failure;
}

} // namespace kel
