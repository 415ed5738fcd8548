// How many processes one block may destroy. A content a switch lets go (a band's old filter
// structure after its fade, an oversampling factor's whole chain) or the stages a stack takes down
// can hold hundreds of processes; destroyed in one render call that work would take longer than a
// small host block lasts. The wrapper opens a budget for each sub-block it renders; the switch and
// the stack destroy what they let go a process at a time (CAudioRetiredProcesses), as far as the
// budget goes, and the rest at the next blocks, the processes unlinked from the graph meanwhile.
// Outside a budget (the main thread, while no render runs) everything goes at once.
//
// The budget is a count, not a time, so that a render is the same however fast the machine is.
#pragma once

#include <cstdint>

namespace kel {

class CAudioTeardownBudget {
public:
    // Opens a budget of count process destructions for the calling thread until the scope ends.
    // [audio thread]
    explicit CAudioTeardownBudget(int32_t count) : m_left(count), m_previous(t_current) { t_current = this; }
    ~CAudioTeardownBudget() { t_current = m_previous; }
    CAudioTeardownBudget(const CAudioTeardownBudget&) = delete;
    CAudioTeardownBudget& operator=(const CAudioTeardownBudget&) = delete;

    // Whether the caller may destroy one more process now. Always true without an open budget.
    // [audio thread]
    static bool take() {
        CAudioTeardownBudget* budget = t_current;
        if (!budget) return true;
        if (budget->m_left <= 0) return false;
        --budget->m_left;
        return true;
    }

private:
    int32_t m_left;
    CAudioTeardownBudget* m_previous;
    static inline constinit thread_local CAudioTeardownBudget* t_current = nullptr;
};

} // namespace kel
