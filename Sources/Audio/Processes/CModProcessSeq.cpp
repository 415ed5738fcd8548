/*
 * Runs child processes in series and keeps their port 0 links consistent while one child at a time
 * is inserted or removed. Each structural change touches only the links on either side of one
 * position: insertProcess makes the child first, then opens the chain and closes it over the
 * newcomer, and removeProcess bridges the gap before it deletes. The last child is the one
 * registered with addEntryProcess, so that role moves whenever the end of the chain changes.
 * Block, reset and rest calls walk the same list from the front, skipping entries whose process
 * has been taken.
 */
#include "Audio/Processes/CModProcessSeq.h"

#include "Audio/Env/CAudioLogQueue.h"
#include "Audio/Graph/CAudioProcessDefBase.h"
#include "Core/Base/CError.h"
#include "Core/Base/KelLog.h"

namespace kel {

namespace {

// Writing the log itself would wait for its mutex: creation errors go line by line through the
// render-thread queue and are dropped.
void modProcessSeqQueueError(const CString& processName, CError* error) {
    if (!error) return;
    for (const CString& line : error->lines())
        CAudioLogQueue::global().push("Process %s: %s", logName(processName), logName(line));
    CError::destroy(error);
}

} // namespace

CModProcessSeq::CModProcessSeq() {
    m_isLeaf = false;
}

CModProcessSeq::~CModProcessSeq() {
    while (!m_children.isEmpty()) removeProcess(m_children.count() - 1);
}

void CModProcessSeq::reset() {
    CAudioProcessBase::reset();
    for (CEntry& entry : m_children)
        if (entry.process) entry.process->reset();
}

void CModProcessSeq::process() {
    // Children added or removed during block preparation are settled before the loop below, so a
    // new child already runs in this block.
    prepareBlock();
    finishBlock();
    for (CEntry& entry : m_children)
        if (entry.process) entry.process->process();
}

void CModProcessSeq::prepareAtRest() {
    prepareOwnAtRest();
    for (CEntry& entry : m_children)
        if (entry.process) entry.process->prepareAtRest();
}

void CModProcessSeq::disconnectAll() {
    for (CEntry& entry : m_children)
        if (entry.process) entry.process->disconnectAll();
    CAudioProcessBase::disconnectAll();
}

bool CModProcessSeq::insertProcess(int32_t position, const CString& name,
                                   const CAudioProcessDefBase* definition, int32_t stackIndex,
                                   bool* retryLater) {
    const int32_t count = m_children.count();
    if (position < 0 || position > count || !definition) return false;

    // The entry comes before its child because the child keeps a pointer to entry.name. From here
    // on count is the old length, and the former occupant of position sits at position + 1.
    CEntry& entry = m_children.insertAt(position, CEntry());
    entry.name = this->name();
    entry.name.append(".");
    entry.name.append(name);
    // The number is used up even when creation then fails: a counter at 4 gives the suffix 4 and
    // stands at 5 either way.
    if (m_numberedNames) entry.name.append(CString::fromInt(m_nameCounter++));

    // The child is made before the chain is opened, so that a child that cannot be made leaves the
    // chain exactly as it was (no entry without a process).
    CAudioProcessBase* child = nullptr;
    bool busy = false;
    CError* error = definition->createProcess(child, &entry.name, context(), group(),
                                              stackIndex == -1 ? elementIndex() : stackIndex, bufferPool(),
                                              false, false, retryLater ? &busy : nullptr);
    if (error || !child) {
        // retryLater is only ever set to true here, never cleared, so the caller must start it at
        // false.
        if (busy) {
            *retryLater = true;
            CError::destroy(error);
        } else {
            modProcessSeqQueueError(this->name(), error);
        }
        // A failed creation can still hand back a child. It is destroyed before its entry is
        // removed, since it points at the name in there.
        if (child) {
            child->disconnectAll();
            delete child;
        }
        m_children.removeAt(position);
        return false;
    }
    entry.process = child;

    // Open the chain at the position.
    if (position >= 1 && position == count) {
        removeEntryProcess(m_children[position - 1].process);
    } else if (position >= 1) {
        // With three children and position 1, the old link to cut runs from entry 0 to what is now
        // entry 2.
        m_children[position - 1].process->removeInput(m_children[position + 1].process, 0, 0);
    } else if (count > 0) {
        disconnectPort(0, m_children[1].process, 0);
    }

    // Close it over the new child.
    if (position >= 1)
        m_children[position - 1].process->addInput(child, 0, 0);
    else
        connectPort(0, child, 0);
    if (position == count)
        addEntryProcess(child);
    else
        child->addInput(m_children[position + 1].process, 0, 0);
    return true;
}

CAudioProcessBase* CModProcessSeq::takeOwnedChild() {
    for (int32_t i = m_children.count() - 1; i >= 0; --i) {
        // Entries emptied by earlier calls are passed over, so repeated calls hand out the
        // children from last to first, then null.
        if (!m_children[i].process) continue;
        CAudioProcessBase* process = m_children[i].process;
        m_children[i].process = nullptr;
        return process;
    }
    return nullptr;
}

void CModProcessSeq::removeProcess(int32_t position) {
    const int32_t count = m_children.count();
    if (position < 0 || position >= count) return;
    CAudioProcessBase* child = m_children[position].process;
    if (!child) {
        // Taken already (takeOwnedChild), out of the graph: only the entry is left.
        m_children.removeAt(position);
        return;
    }
    const bool last = position == count - 1;

    if (position >= 1) {
        CAudioProcessBase* before = m_children[position - 1].process;
        before->removeInput(child, 0, 0);
        if (!last) before->addInput(m_children[position + 1].process, 0, 0);
    } else {
        disconnectPort(0, child, 0);
        // The entry is still in the list, so the second child is at index 1 until removeAt below.
        if (!last) connectPort(0, m_children[1].process, 0);
    }
    if (last) {
        removeEntryProcess(child);
        if (position >= 1) addEntryProcess(m_children[position - 1].process);
    }

    child->disconnectAll();
    // Deleted before the entry goes, because the child refers to the entry's name while it lives.
    delete child;
    m_children.removeAt(position);
}

} // namespace kel
