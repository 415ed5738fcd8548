// How much of the graph one block may build, while a program change holds the output silent. A
// program can replace the content of every band and add bands and channel groups; built in one
// render call that work would take longer than a small host block lasts. The wrapper opens a
// budget for each silent block, the graph's builders (a switch making a new content, a stack
// making a new stage) take one build each from it and, when none is left, keep what they have
// and try again at the next block. Outside a budget every build runs at once.
//
// The budget is a count, not a time, so that a render is the same however fast the machine is.
#pragma once

#include <cstdint>

namespace kel {

class CAudioBuildBudget {
public:
    // Opens a budget of builds for the calling thread until the scope ends. [audio thread]
    explicit CAudioBuildBudget(int32_t builds) : m_left(builds), m_previous(t_current) { t_current = this; }
    ~CAudioBuildBudget() { t_current = m_previous; }
    CAudioBuildBudget(const CAudioBuildBudget&) = delete;
    CAudioBuildBudget& operator=(const CAudioBuildBudget&) = delete;

    // Whether the caller may build one more part now; when not, the budget notes that work is
    // waiting and the caller keeps its state and asks again at the next block. Always true
    // without an open budget. [audio thread]
    static bool take() {
        CAudioBuildBudget* budget = t_current;
        if (!budget) return true;
        if (budget->m_left > 0) {
            --budget->m_left;
            return true;
        }
        budget->m_waiting = true;
        return false;
    }

    // Whether a builder was refused since the scope opened. [audio thread]
    bool isWaiting() const { return m_waiting; }

private:
    int32_t m_left;
    bool m_waiting = false;
    CAudioBuildBudget* m_previous;
    static inline constinit thread_local CAudioBuildBudget* t_current = nullptr;
};

} // namespace kel
