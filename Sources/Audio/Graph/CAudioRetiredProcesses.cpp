/*
 * Works the list as a stack from its end: children go on above their parent and are deleted first,
 * so a refused budget leaves a list the next call resumes.
 */
#include "Audio/Graph/CAudioRetiredProcesses.h"

#include "Audio/Env/CAudioTeardownBudget.h"
#include "Audio/Graph/CAudioProcessBase.h"

namespace kel {

CAudioRetiredProcesses::~CAudioRetiredProcesses() {
    destroy(false);
}

bool CAudioRetiredProcesses::collect() {
    return destroy(true);
}

CAudioProcessBase* CAudioRetiredProcesses::takeOne() {
    if (m_processes.isEmpty()) return nullptr;
    CAudioProcessBase* process = m_processes.last();
    // Once removed, the process is no longer deleted here.
    m_processes.removeAt(m_processes.count() - 1);
    return process;
}

bool CAudioRetiredProcesses::destroy(bool budgeted) {
    while (!m_processes.isEmpty()) {
        CAudioProcessBase* last = m_processes.last();
        // A container goes once its children have gone before it.
        if (CAudioProcessBase* child = last->takeOwnedChild()) {
            // The child is examined next, so A owning B owning C is deleted as C, B, A.
            m_processes.add(child);
            continue;
        }
        // Only deletions draw on the budget; a refused process stays listed.
        if (budgeted && !CAudioTeardownBudget::take()) return false;
        m_processes.removeAt(m_processes.count() - 1);
        delete last;
    }
    return true;
}

} // namespace kel
