// A chain of child processes that its owner grows and shrinks one child at a time: the input of
// the sequence feeds the first child, each child feeds the next, and the last one serves the
// sequence's consumers; without children port 0 passes straight through. Children already in the
// chain keep running untouched while others are added or removed around them. Every operation runs
// on the thread that runs the instance's blocks (structural changes inside block preparation).
#pragma once

#include "Audio/Graph/CAudioProcessBase.h"
#include "Core/Base/CPtrArray.h"
#include "Core/Base/CString.h"

#include <cstdint>

namespace kel {

class CAudioProcessDefBase;

class CModProcessSeq : public CAudioProcessBase {
public:
    // One link of the chain. The child keeps a pointer to name, so an entry never moves while its
    // child lives.
    struct CEntry {
        CString name;
        CAudioProcessBase* process = nullptr; // owned
    };

    // No children, names not numbered, name counter 0. [audio thread]
    CModProcessSeq();
    // Takes the chain down from its end and destroys the children. [audio thread]
    ~CModProcessSeq() override;
    CModProcessSeq(const CModProcessSeq&) = delete;
    CModProcessSeq& operator=(const CModProcessSeq&) = delete;

    // The base's reset, then each child's, in chain order. [audio thread]
    void reset() override;
    // Block preparation (which hands the input on to the first child), block finish, then each
    // child's process in chain order. [audio thread]
    void process() override;
    // Its own update at rest, then each child's it runs (CAudioProcessBase::prepareAtRest).
    // [audio thread]
    void prepareAtRest() override;
    // Each child's disconnectAll, then the base's. [audio thread]
    void disconnectAll() override;
    // A child's process, from the end of the chain; its entry (and name) kept without one.
    // [audio thread]
    CAudioProcessBase* takeOwnedChild() override;

    // Makes a child from definition and wires it in at position, from 0 (the front) to
    // childCount() (the end). Its name is this process's name, ".", name and, with numbered names,
    // the name counter, which then grows. stackIndex -1 gives the child this process's own
    // element. When the child cannot be made the chain is left as it was: the error goes to
    // CAudioLogQueue (none when retryLater is given and set: the parameters were busy and the
    // caller may try again at its next block) and false comes back; a position outside the chain
    // or a missing definition also gives false. [audio thread]
    bool insertProcess(int32_t position, const CString& name, const CAudioProcessDefBase* definition,
                       int32_t stackIndex, bool* retryLater = nullptr);
    // Unwires, disconnects and destroys the child at position and closes the chain over the gap;
    // a position outside the chain changes nothing. [audio thread]
    void removeProcess(int32_t position);

    int32_t childCount() const { return m_children.count(); }                     // [audio thread]
    CAudioProcessBase* childAt(int32_t i) const { return m_children[i].process; } // [audio thread]
    const CString& childNameAt(int32_t i) const { return m_children[i].name; }    // [audio thread]
    int32_t nameCounter() const { return m_nameCounter; }                         // [audio thread]

protected:
    bool m_numberedNames = false;

private:
    int32_t m_nameCounter = 0;
    CPtrArray<CEntry> m_children; // in chain order
};

} // namespace kel
