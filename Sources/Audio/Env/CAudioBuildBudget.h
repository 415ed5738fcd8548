// How much of the graph one block may build, while a program change holds the output silent. A
// program can replace the content of every band, add bands and channel groups and restart most
// modules with new values; done in one render call that work would take longer than a small host
// block lasts. The wrapper opens a budget for each silent block, of a credit in frames that the
// block's length gives (CAudioWrapper::programBuildCredit); the graph's builders (a switch making a
// new content, a stack making a new stage, a module restarted for new values) take what their work
// costs from it and, when it is spent, keep what they have and try again at the next block. Outside
// a budget everything runs at once.
//
// The budget counts frames, not time, so that a render is the same however fast the machine is.
#pragma once

#include <cstdint>

namespace kel {

class CAudioBuildBudget {
public:
    // What a piece of building work costs, in frames of credit of the block that pays for it: a
    // part of the graph (a switch's new content, a stack's new stage, each made empty and filled
    // child by child; a content taken down while the graph rests), a child of a container, a module
    // restarted for new values, and a process brought up to date for new values or wiring while the
    // graph rests (its update hook: modules updated in place, outputs declared, a band's content
    // rewired; CAudioProcessBase::prepareAtRest), which takes about as long as a restart: 5 to 25
    // us, so that a 32-frame block brings about eight processes up to date within a quarter of its
    // time.
    static constexpr int32_t kPartCost = 32;
    static constexpr int32_t kChildCost = 16;
    static constexpr int32_t kModuleCost = 4;
    static constexpr int32_t kUpdateCost = 4;

    // Opens a budget of credit frames for the calling thread until the scope ends; with
    // atLeastOne the first piece of work is granted whatever it costs, so that every block makes
    // progress. [audio thread]
    CAudioBuildBudget(int32_t credit, bool atLeastOne)
        : m_left(credit), m_atLeastOne(atLeastOne), m_previous(t_current) {
        t_current = this;
    }
    ~CAudioBuildBudget() { t_current = m_previous; }
    CAudioBuildBudget(const CAudioBuildBudget&) = delete;
    CAudioBuildBudget& operator=(const CAudioBuildBudget&) = delete;

    // Whether the caller may do a piece of work of that cost now; when not, the budget notes that
    // work is waiting and the caller keeps its state and asks again at the next block. Always
    // true without an open budget. [audio thread]
    static bool take(int32_t cost = kPartCost) {
        CAudioBuildBudget* budget = t_current;
        if (!budget) return true;
        if (budget->m_left >= cost || budget->m_atLeastOne) {
            budget->m_left -= cost;
            budget->m_atLeastOne = false;
            return true;
        }
        budget->m_waiting = true;
        return false;
    }
    // Whether the caller may start a piece of work whose cost it pays afterwards (spend): some
    // credit is left, or the first piece is granted; when not, the budget notes that work is
    // waiting. Always true without an open budget. [audio thread]
    static bool mayStart() {
        CAudioBuildBudget* budget = t_current;
        if (!budget || budget->m_left > 0 || budget->m_atLeastOne) return true;
        budget->m_waiting = true;
        return false;
    }
    // Pays for work done after mayStart; the credit may go below nothing, which the next pieces
    // of work find spent. Nothing without an open budget. [audio thread]
    static void spend(int32_t cost) {
        CAudioBuildBudget* budget = t_current;
        if (!budget) return;
        budget->m_left -= cost;
        budget->m_atLeastOne = false;
    }
    // Whether a budget is open: the graph is being built while the output is held silent, so
    // nothing it does now is heard. [audio thread]
    static bool isOpen() { return t_current != nullptr; }

    // Whether a builder was refused since the scope opened. [audio thread]
    bool isWaiting() const { return m_waiting; }
    // The credit left (below nothing once a piece paid afterwards overspent it). [audio thread]
    int32_t left() const { return m_left; }
    // Whether the first piece of work is still granted whatever it costs: nothing was taken
    // since a scope opened with atLeastOne. [audio thread]
    bool grantsFirst() const { return m_atLeastOne; }

private:
    int32_t m_left;
    bool m_atLeastOne;
    bool m_waiting = false;
    CAudioBuildBudget* m_previous;
    static inline constinit thread_local CAudioBuildBudget* t_current = nullptr;
};

} // namespace kel
