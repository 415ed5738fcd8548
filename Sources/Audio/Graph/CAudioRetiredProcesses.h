// Processes a container took out of the graph and destroys over the next blocks rather than in
// the render call that let them go (CAudioTeardownBudget): children before their parents, which
// containers hand over one by one (CAudioProcessBase::takeOwnedChild). Owned by the container
// that let them go; whatever is left when it goes is destroyed with it. Used on the thread that
// runs the instance's blocks.
#pragma once

#include "Core/Base/CArray.h"

namespace kel {

class CAudioProcessBase;

class CAudioRetiredProcesses {
public:
    CAudioRetiredProcesses() = default;
    // Destroys what is left, whatever the budget. [audio thread]
    ~CAudioRetiredProcesses();
    CAudioRetiredProcesses(const CAudioRetiredProcesses&) = delete;
    CAudioRetiredProcesses& operator=(const CAudioRetiredProcesses&) = delete;

    // Takes a process that disconnectAll (or its owner's unlinking) has taken out of the graph.
    // [audio thread]
    void add(CAudioProcessBase* process) { m_processes.add(process); }
    // Destroys processes as far as the open teardown budget goes (all without one); true when
    // none is left. [audio thread]
    bool collect();
    // Hands over one of the processes (the owner's takeOwnedChild), or null. [audio thread]
    CAudioProcessBase* takeOne();
    bool isEmpty() const { return m_processes.isEmpty(); } // [audio thread]

private:
    // Destroys the processes, children first; budgeted or not.
    bool destroy(bool budgeted);

    // Each process's parent, when it is among them, below it.
    CArray<CAudioProcessBase*> m_processes;
};

} // namespace kel
