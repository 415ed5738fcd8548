/*
 * Keeps, for each channel group found on input port 0, a chain of copies of one process, and feeds
 * the group's channel buffers to the chain's first stage. update() reconciles in a fixed order:
 * groups, then port records and columns, then stage counts, and last the run list and feeds, which
 * hold raw pointers into the first three. process() only walks those two lists, so a change to the
 * chains has to be followed by rebuilding both before the next block. Work that a budget or a
 * failed creation leaves undone is flagged, and a timer that runs out at once brings update() back
 * at the next block.
 */
#include "Audio/Graph/CAudioProcessStack.h"

#include "Audio/Env/CAudioBuildBudget.h"
#include "Audio/Env/CAudioLogQueue.h"
#include "Audio/Env/CAudioRehearsalScope.h"
#include "Audio/Env/CBlockBufferPool.h"
#include "Audio/Graph/CAudioProcess.h"
#include "Audio/Graph/CAudioProcessDefBase.h"
#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamInfo.h"
#include "Audio/Params/CAudioParamStorage.h"
#include "Audio/Params/Converters/CAudioParamConverter.h"
#include "Core/Base/CError.h"

#include <algorithm>

namespace kel {

namespace {

// Stacks with fewer copies than this run without the band queue (measured where the bank runs
// eight bands to a register: from two dynamic bands it is as fast as their modules, five run
// almost twice as fast; one band alone runs faster through its modules).
constexpr int32_t kBandQueueMinCopies = 2;

// X feeds Y: X's output port 0 into Y's input port 0, when both exist.
void feed(CAudioProcessBase* from, CAudioProcessBase* to) {
    // Either side may be null because createInstance() returns null for a copy it could not make;
    // the chain then simply has a gap at that place.
    if (from && to) from->addInput(to, 0, 0);
}

} // namespace

// Frees the copy only. Whoever removes a record must first unlink the copy, or move the pointer
// elsewhere and null it, as takeOwnedChild() and setStageCount() do; otherwise the copy is deleted
// twice or stays linked.
CAudioProcessStack::CInstance::~CInstance() {
    delete process;
}

CAudioProcessStack::CAudioProcessStack() {
    m_isLeaf = false;
    // The end marker is present from the start, so process() finds a properly ended list even
    // before the first update().
    m_feeds.add(CFeed{});
}

// Gives one process per call to the caller, who then owns it, and returns null once none is left.
// Retired copies go first, then each group's stages from last to first, so a copy leaves before
// the one that feeds it. The emptied record stays in place and its destructor has nothing to
// delete.
CAudioProcessBase* CAudioProcessStack::takeOwnedChild() {
    if (CAudioProcessBase* retired = m_retired.takeOne()) return retired;
    for (CEntry& entry : m_entries)
        for (int32_t i = entry.stages.count() - 1; i >= 0; --i)
            for (CInstance& instance : entry.stages[i].columns) {
                if (!instance.process) continue;
                CAudioProcessBase* process = instance.process;
                instance.process = nullptr;
                return process;
            }
    return nullptr;
}

CAudioProcessStack::~CAudioProcessStack() {
    // Both lists only borrow pointers to copies and their connections, so they are emptied before
    // the copies are destroyed.
    m_feeds.clear();
    m_runList.clear();
    // Stages go from the last to the first, each copy with its process.
    for (int32_t i = m_entries.count() - 1; i >= 0; --i) destroyEntry(m_entries[i]);
    m_entries.clear();
}

// Removing stages from the end deletes each copy before the one upstream of it. Nothing is
// unlinked here, so the callers must have disconnected the copies.
void CAudioProcessStack::destroyEntry(CEntry& entry) {
    while (entry.stages.count() > 0) entry.stages.removeAt(entry.stages.count() - 1);
    entry.ports.clear();
}

// Creates no copies; the first update() does that once the input layout is known. A parameter that
// cannot be bound yet is no error: the retry timer makes update() try again.
CError* CAudioProcessStack::init() {
    m_hasStackParam = m_definition && !m_definition->stackParam().isEmpty();
    if (m_hasStackParam) {
        // Every group's chain follows its own value, so every group's write must reach the stack.
        m_bound = bindStackParam();
        if (!m_bound) scheduleRetry();
    }
    m_runList.clear();
    m_feeds.clear();
    m_feeds.add(CFeed{});
    return nullptr;
}

bool CAudioProcessStack::bindStackParam() {
    const CString paramName = CAudioProcessDefBaseInit::resolveParamName(m_definition->stackParam(), name());
    if (!bindNamedParam(paramName, &m_stackValue, &m_stackMask, true, false)) return false;
    bool busy = false;
    if (CAudioParam* param = lookupParam(paramName, &busy)) {
        const CAudioParamInfo* info = param->info();
        // The upper bound is held at 1 or more, so a declared maximum of 0 still gives one stage
        // at the extent. Without usable info the earlier value of m_stackMax stays.
        if (info && !info->maxValues.isEmpty())
            m_stackMax = std::max(1, CAudioParamConverter::roundToInt32(info->maxValues[0]));
    }
    return true;
}

// The stack parameter itself has not been written, so m_growDue is what gets update() past its
// early return; the timer makes sure that the hook runs at all.
void CAudioProcessStack::restateExtent() {
    m_growDue = true;
    scheduleRetry();
}

void CAudioProcessStack::scheduleRetry() {
    // A timer that runs out at once keeps the update hook running at the next block.
    m_retryFlag = 0;
    addTimer(0.0, &m_retryFlag);
}

// Makes the copy for one group and stage, or returns null. Callers store the null in the instance
// record, so columns and stages keep their indices even when a copy is missing.
CAudioProcessBase* CAudioProcessStack::createInstance(int32_t group, int32_t stage) {
    CAudioProcessBase* process = nullptr;
    if (!m_definition) return nullptr;
    bool retryLater = false;
    CError* error = m_definition->createProcess(process, m_name, m_context, group, stage, m_pool, true, false,
                                                &retryLater);
    if (!error) return process;
    // A copy that could not be made is absent: its stage is not wired through it.
    if (process) {
        // Creation can fail after the process object exists, so any links it has already made are
        // undone before it is deleted.
        process->disconnectAll();
        delete process;
        process = nullptr;
    }
    // A temporary failure asks update() for another attempt and logs nothing. A lasting one is
    // logged once for the whole stack, so that many groups and stages do not repeat it.
    if (retryLater) {
        m_retry = true;
    } else if (!m_creationLogged) {
        m_creationLogged = true;
        const CString line = error->lines().count() > 0 ? error->lines()[0] : CString();
        CAudioLogQueue::global().push("Audio process %s: stage %d not created: %s",
                                      name().isWide() ? "?" : name().narrowData(), int(stage),
                                      line.isWide() ? "?" : line.narrowData());
    }
    CError::destroy(error);
    return nullptr;
}

// --- update -----------------------------------------------------------------------------------

void CAudioProcessStack::update() {
    const bool retry = m_retry || (m_hasStackParam && !m_bound);
    // Without a layout change, a parameter write or unfinished work, the chains already match
    // their inputs and the block costs nothing more here.
    if (!formatChanged() && m_stackMask == 0 && !retry && !m_growDue) return;
    m_growDue = false;
    // Copies retired in earlier blocks are destroyed first; if some remain, the flag set here
    // makes the end of this function schedule another update.
    if (!m_retired.collect()) m_growDue = true;
    if (m_hasStackParam && !m_bound) m_bound = bindStackParam();
    if (m_retry) {
        // Copies the collector's lock kept from us: their groups' chains are made anew.
        m_retry = false;
        for (CEntry& entry : m_entries) {
            // One absent copy is enough to take down the group's chain, since feed() made no link
            // across the gap and the stages on both sides need wiring again.
            bool missing = false;
            for (CStage& stage : entry.stages)
                for (CInstance& instance : stage.columns) missing = missing || !instance.process;
            if (missing) setStageCount(entry, 0);
        }
    }
    // The order matters: groups must exist before their ports are read, and the ports decide the
    // columns that setStageCount() fills in each new stage.
    syncGroups();
    for (CEntry& entry : m_entries) {
        syncPorts(entry);
        syncStageCount(entry);
    }
    // Copies are listed by group, then stage, then column, so each runs after the copy that feeds
    // it. Missing copies are left out, so users of the list need no null check.
    m_runList.clear();
    for (CEntry& entry : m_entries)
        for (CStage& stage : entry.stages)
            for (CInstance& instance : stage.columns)
                if (instance.process) m_runList.add(instance.process);
    rebuildFeeds();
    if (m_retry || (m_hasStackParam && !m_bound) || m_growDue) scheduleRetry();
}

// Compares the groups on port 0 with the existing entries through a bit mask of groups 0 to 30.
// With channels of groups 0, 0 and 2 the mask is 5; if entries 0 and 1 exist, entry 0 stays and
// clears its bit, entry 1 is removed, and the remaining bit 2 adds a new entry.
void CAudioProcessStack::syncGroups() {
    uint32_t groups = 0;
    for (int32_t i = 0; i < m_port0->channelCount; ++i) {
        const int32_t g = m_port0->records[i].group;
        if (g >= 0 && g < 31) groups |= 1u << g;
    }
    for (int32_t i = 0; i < m_entries.count();) {
        CEntry& entry = m_entries[i];
        const uint32_t bit = entry.group >= 0 && entry.group < 31 ? 1u << entry.group : 0u;
        if (groups & bit) {
            groups &= ~bit;
            ++i;
            continue;
        }
        // Only the last stage's copies are output children, so only they are withdrawn, and this
        // happens while they are still linked and alive.
        if (entry.stages.count() > 0)
            for (CInstance& instance : entry.stages[entry.stages.count() - 1].columns)
                if (instance.process) removeEntryProcess(instance.process);
        // Every copy of the group is disconnected before the first is deleted, so no deletion
        // meets a link to a copy already gone.
        for (CStage& stage : entry.stages)
            for (CInstance& instance : stage.columns)
                if (instance.process) instance.process->disconnectAll();
        destroyEntry(entry);
        // The index is not advanced, because the next entry moves into this position.
        m_entries.removeAt(i);
    }
    for (int32_t g = 0; g < 31; ++g) {
        if (!(groups & (1u << g))) continue;
        CEntry& entry = m_entries.addNew();
        // The entry starts without ports, columns or stages; the syncPorts() and syncStageCount()
        // calls that follow in update() fill it.
        entry.group = g;
    }
}

// Clears the marks, lets syncPortRecord() mark each port that still exists, then drops the
// unmarked records. The walk goes backwards so that a removal does not shift records still to be
// checked.
void CAudioProcessStack::syncPorts(CEntry& entry) {
    for (CPortRecord& record : entry.ports) record.seen = false;
    for (int32_t i = 0; i < portCount(); ++i) syncPortRecord(entry, *portAt(i));
    for (int32_t r = entry.ports.count() - 1; r >= 0; --r) {
        CPortRecord& record = entry.ports[r];
        if (record.seen) continue;
        // The port is gone. Its codes are not counted out: their columns stay.
        if (entry.stages.count() > 0) {
            for (CInstance& instance : entry.stages[0].columns) {
                if (r < instance.slots.count()) {
                    if (instance.slots[r] && instance.process)
                        instance.process->removeIncomingConnection(record.portNumber, instance.slots[r]);
                    // An instance's slots run parallel to entry.ports, so the slot and the record
                    // have to leave at the same index.
                    instance.slots.removeAt(r);
                }
            }
        }
        entry.ports.removeAt(r);
    }
}

void CAudioProcessStack::syncPortRecord(CEntry& entry, CAudioProcessPort& port) {
    int32_t index = -1;
    for (int32_t r = 0; r < entry.ports.count(); ++r)
        if (entry.ports[r].portNumber == port.number) index = r;
    if (index < 0) {
        index = entry.ports.count();
        CPortRecord& fresh = entry.ports.addNew();
        fresh.portNumber = port.number;
        // Only stage 0 is fed by the stack, so only its copies get a slot for the new port; it
        // stays null until the port carries a code of this group.
        if (entry.stages.count() > 0)
            for (CInstance& instance : entry.stages[0].columns) instance.slots.add(nullptr);
    }
    CPortRecord& record = entry.ports[index];
    record.port = &port;
    record.seen = true;

    // Bit mask of the codes this group now has on the port, with each code counted once. If the
    // record holds codes 0 and 1 and the port now has 1 and 2, the mask is 6: code 0 is removed,
    // code 1 clears its bit and stays, and code 2 is added.
    uint32_t wanted = 0;
    for (int32_t i = 0; i < port.channelCount; ++i) {
        const CAudioChannelDesc& r = port.records[i];
        if (r.group == entry.group && r.code >= 0 && r.code < kCodes) wanted |= 1u << r.code;
    }
    for (int32_t k = 0; k < record.codes.count();) {
        const int32_t code = record.codes[k];
        if (wanted & (1u << code)) {
            wanted &= ~(1u << code);
            ++k;
            continue;
        }
        removeColumn(entry, code);
        record.codes.removeAt(k);
    }
    for (int32_t code = 0; code < kCodes; ++code) {
        if (!(wanted & (1u << code))) continue;
        // The code is recorded first because addColumn() opens a connection only for ports whose
        // code list is not empty.
        record.codes.add(code);
        addColumn(entry, code);
    }
    if (entry.stages.count() == 0) return;
    // Covers the copies that existed before this call: each holds exactly one connection per port
    // while the port has codes of this group, and none otherwise. A channel stack's copy gets one
    // even if the port lacks its own channel; rebuildFeeds() then gives it no feed.
    for (CInstance& instance : entry.stages[0].columns) {
        CAudioProcessConnection*& slot = instance.slots[index];
        if (!record.codes.isEmpty() && !slot && instance.process) {
            slot = instance.process->addOutput(record.portNumber, 0);
        } else if (record.codes.isEmpty() && slot) {
            if (instance.process) instance.process->removeIncomingConnection(record.portNumber, slot);
            slot = nullptr;
        }
    }
}

// Counts one more port carrying the code and adds a column only when needed. A channel stack adds
// one for the first reference to each code, so code 0 on two ports still makes one column; any
// other stack adds a single column for the group's first reference.
void CAudioProcessStack::addColumn(CEntry& entry, int32_t code) {
    const int32_t before = entry.referencesOfCode[code];
    ++entry.totalReferences;
    ++entry.referencesOfCode[code];
    const bool channelStack = m_definition && m_definition->isChannelStack();
    if (before > 0 || (!channelStack && entry.totalReferences > 1)) return;
    const int32_t column = entry.columnCount;
    entry.columnOfCode[code] = column;
    entry.codeOfColumn[column] = code;
    ++entry.columnCount;
    const int32_t stages = entry.stages.count();
    for (int32_t i = 0; i < stages; ++i) {
        // Every existing stage gets the column, so that column j of one stage always feeds column
        // j of the next.
        CInstance& instance = entry.stages[i].columns.addNew();
        instance.process = createInstance(entry.group, i);
        if (i > 0) feed(entry.stages[i - 1].columns[column].process, instance.process);
        if (i == 0)
            for (const CPortRecord& record : entry.ports)
                instance.slots.add(!record.codes.isEmpty() && instance.process
                                       ? instance.process->addOutput(record.portNumber, 0)
                                       : nullptr);
        // The chain's end is an output of the stack, so the new last copy has to join the output
        // children as its neighbours did.
        if (i == stages - 1 && instance.process) addEntryProcess(instance.process);
    }
}

// Reverses addColumn(): the column goes with the last reference to its code in a channel stack, or
// with the group's last reference otherwise. In the latter case the only column is 0, and
// columnOfCode gives 0 for any code, so it does not matter which code leaves last.
void CAudioProcessStack::removeColumn(CEntry& entry, int32_t code) {
    --entry.totalReferences;
    --entry.referencesOfCode[code];
    const bool channelStack = m_definition && m_definition->isChannelStack();
    if (entry.referencesOfCode[code] > 0 || (!channelStack && entry.totalReferences > 0)) return;
    const int32_t column = entry.columnOfCode[code];
    // Closes the gap in both maps. With codes 0, 1 and 2 in columns 0, 1 and 2, removing code 1
    // moves code 2 to column 1, matching the shift that removeAt() makes in every stage below.
    for (int32_t k = column + 1; k < entry.columnCount; ++k) {
        --entry.columnOfCode[entry.codeOfColumn[k]];
        entry.codeOfColumn[k - 1] = entry.codeOfColumn[k];
    }
    --entry.columnCount;
    const int32_t stages = entry.stages.count();
    for (int32_t i = 0; i < stages; ++i) {
        CPtrArray<CInstance>& columns = entry.stages[i].columns;
        if (column >= columns.count()) continue;
        CAudioProcessBase* process = columns[column].process;
        if (process) {
            if (i == stages - 1) removeEntryProcess(process);
            process->disconnectAll();
        }
        columns.removeAt(column);
    }
}

// One stage without a parameter, the largest count during a rehearsal at the extent, otherwise the
// group's own value, with 1 used until the parameter storage has a format. The result may be below
// 1, which setStageCount() treats as an empty chain.
int32_t CAudioProcessStack::targetStages(const CEntry& entry) const {
    if (!m_hasStackParam) return 1;
    if (CAudioRehearsalScope::isAtExtent()) return m_stackMax;
    double v = 1.0;
    if (m_stackValue && m_stackValue->isFormatDefined())
        v = CAudioProcess::elementValue(*m_stackValue, entry.group, 0);
    return CAudioParamConverter::roundToInt32(v);
}

void CAudioProcessStack::syncStageCount(CEntry& entry) {
    setStageCount(entry, targetStages(entry));
}

// Grows or shrinks a chain at its end, as far as the budgets allow. Whichever stage ends up last
// has its copies as output children, so the old last stage is withdrawn first and the new one
// added at the bottom.
void CAudioProcessStack::setStageCount(CEntry& entry, int32_t target) {
    const int32_t current = entry.stages.count();
    if (target == current) return;
    if (current > 0)
        for (CInstance& instance : entry.stages[current - 1].columns)
            if (instance.process) removeEntryProcess(instance.process);
    if (target < current) {
        // Taking stages down costs as building them does: under a budget, each stage that goes
        // takes one build, and the rest go at the next blocks.
        int32_t keep = current;
        while (keep > std::max(target, 0) && CAudioBuildBudget::take()) --keep;
        // The budget ran out before the wanted length. Going from 5 stages to 2 with two builds
        // left gives keep = 3, so the target becomes 3 for now and m_growDue brings the rest at a
        // later block.
        if (keep > std::max(target, 0)) {
            target = keep;
            m_growDue = true;
        }
        // Every link into a stage that goes is undone first, also between two stages that both go:
        // a copy deleted later must not find the deleted one among its destinations.
        for (int32_t i = keep > 0 ? keep - 1 : 0; i + 1 < current; ++i) {
            CStage& last = entry.stages[i];
            CStage& next = entry.stages[i + 1];
            for (int32_t j = 0; j < last.columns.count() && j < next.columns.count(); ++j)
                if (last.columns[j].process && next.columns[j].process)
                    last.columns[j].process->removeInput(next.columns[j].process, 0, 0);
        }
        // The copies go over the next blocks, as far as each block's teardown budget goes, from
        // the last stage down: a copy is destroyed before the one that fed it.
        for (int32_t i = keep; i < entry.stages.count(); ++i)
            for (CInstance& instance : entry.stages[i].columns) {
                // Ownership moves to m_retired; the pointer is nulled so that removing the stage
                // record below does not delete the copy as well.
                if (instance.process) m_retired.add(instance.process);
                instance.process = nullptr;
            }
        while (entry.stages.count() > keep) entry.stages.removeAt(entry.stages.count() - 1);
        if (!m_retired.collect()) m_growDue = true;
    } else {
        for (int32_t i = current; i < target; ++i) {
            // A block with a build budget makes what it may; the stages after it come at the next
            // blocks, the chain ending at the last one made meanwhile.
            if (!CAudioBuildBudget::take()) {
                // Going from 1 stage to 4 with two builds left makes stages 1 and 2, then stops at
                // i = 3; the target becomes 3, so stage 2 gets the output children.
                target = i;
                m_growDue = true;
                break;
            }
            CStage& stage = entry.stages.addNew();
            for (int32_t j = 0; j < entry.columnCount; ++j) {
                CInstance& instance = stage.columns.addNew();
                instance.process = createInstance(entry.group, i);
                if (i > 0) feed(entry.stages[i - 1].columns[j].process, instance.process);
                // Slots are created empty, one per port record, and connected below once the whole
                // chain has been built.
                if (i == 0)
                    for (int32_t r = 0; r < entry.ports.count(); ++r) instance.slots.add(nullptr);
            }
        }
    }
    // An empty chain has no last stage, so the group contributes nothing to the outputs.
    if (target < 1) return;
    if (current == 0)
        for (int32_t r = 0; r < entry.ports.count(); ++r) {
            if (entry.ports[r].codes.isEmpty()) continue;
            for (CInstance& instance : entry.stages[0].columns)
                if (instance.process && !instance.slots[r])
                    instance.slots[r] = instance.process->addOutput(entry.ports[r].portNumber, 0);
        }
    for (CInstance& instance : entry.stages[target - 1].columns)
        if (instance.process) addEntryProcess(instance.process);
}

// Sets the format of each first-stage connection and lists which input channel goes to it. It has
// to run after all changes to ports and stages, because the list keeps pointers to connections and
// port channels.
void CAudioProcessStack::rebuildFeeds() {
    m_feeds.clear();
    const bool channelStack = m_definition && m_definition->isChannelStack();
    for (CEntry& entry : m_entries) {
        if (entry.stages.count() == 0) continue;
        CPtrArray<CInstance>& first = entry.stages[0].columns;
        for (int32_t r = 0; r < entry.ports.count(); ++r) {
            const CPortRecord& record = entry.ports[r];
            if (record.codes.isEmpty() || !record.port) continue;
            const CAudioProcessPort& port = *record.port;
            CAudioChannelDesc descs[kCodes];
            CAudioChannelDesc* const* pointers[kCodes] = {};
            int32_t n = 0;
            for (int32_t code : record.codes) {
                // Takes the first channel with this code and group, so a duplicate on the same
                // port is ignored. The codes in a record are distinct and below kCodes, which
                // keeps n within the arrays.
                for (int32_t p = 0; p < port.channelCount; ++p) {
                    if (port.records[p].code != code || port.records[p].group != entry.group) continue;
                    descs[n] = CAudioChannelDesc{code, entry.group, inputLatency()};
                    // Stores the address of the port's channel pointer, not its value, so
                    // process() reads whatever descriptor is current in each block.
                    pointers[n] = &port.channels[p];
                    ++n;
                    break;
                }
            }
            // The group's single copy gets all its channels of this port through one connection,
            // with one feed per channel.
            if (!channelStack) {
                CAudioProcessConnection* connection = first.count() > 0 ? first[0].slots[r] : nullptr;
                if (!connection) continue;
                connection->setFormat(descs, n, inputRate());
                for (int32_t k = 0; k < n; ++k) m_feeds.add(CFeed{connection, pointers[k]});
                continue;
            }
            // In a channel stack each code goes to its own column, so every connection is given a
            // format of exactly one channel.
            for (int32_t k = 0; k < n; ++k) {
                const int32_t column = entry.columnOfCode[descs[k].code];
                CAudioProcessConnection* connection =
                    column < first.count() ? first[column].slots[r] : nullptr;
                if (!connection) continue;
                connection->setFormat(&descs[k], 1, inputRate());
                m_feeds.add(CFeed{connection, pointers[k]});
            }
        }
    }
    m_feeds.add(CFeed{});
}

// --- Blocks -----------------------------------------------------------------------------------

void CAudioProcessStack::process() {
    prepareBlock();
    for (const CFeed& f : m_feeds) {
        if (!f.connection) break;
        const CAudioChannelDesc* d = *f.channel;
        if (d && d->buffer) {
            // Several connections can receive the same buffer, so one more reference is taken for
            // each delivery. A channel without a buffer delivers nothing, but its connection still
            // gets the block length.
            CBlockBufferPool::addRef(d->buffer);
            f.connection->deliver(d->code, d->buffer);
        }
        f.connection->blockLength = blockLength();
    }
    finishBlock();
    // Stages may queue their kernels here so that consecutive bands run together; all of it has
    // run when this returns.
    CAudioDeferredChain::CActivation deferring(m_deferred);
    // Bands may hold their modules' work back here, so that a bank runs consecutive bands
    // together; it has all run (before the deferred chain's rest) when this returns. A short
    // stack runs faster through its modules alone: the queue's bookkeeping and the bank's
    // wavefront ends cost more than a few bands win back.
    CAudioBandQueue::CActivation banking(m_bands, m_runList.count() >= kBandQueueMinCopies);
    for (CAudioProcessBase* copy : m_runList) copy->process();
}

void CAudioProcessStack::prepareAtRest() {
    // The stack's own update comes first because it may rebuild m_runList, which the loop then
    // walks.
    prepareOwnAtRest();
    for (CAudioProcessBase* copy : m_runList) copy->prepareAtRest();
}

void CAudioProcessStack::reset() {
    CAudioProcessBase::reset();
    for (CAudioProcessBase* copy : m_runList) copy->reset();
}

// Unlinks the copies but keeps them and their records; deleting them is left to the destructor or
// to takeOwnedChild(). Copies in m_retired are not visited, as they have already left the graph.
void CAudioProcessStack::disconnectAll() {
    for (CEntry& entry : m_entries)
        for (CStage& stage : entry.stages)
            for (CInstance& instance : stage.columns)
                if (instance.process) instance.process->disconnectAll();
    CAudioProcessBase::disconnectAll();
}

} // namespace kel
