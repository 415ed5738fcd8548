/*
 * Keeps a container of child audio processes wired as its definition, link states and bypass
 * states currently demand, and runs them in dependency order. Set-up only records child entries
 * and states; update() watches the states and calls resequence() when something changed. That pass
 * works out the wanted links, drops those of children the container's input does not reach,
 * applies the difference to the live processes and rebuilds the run list process() walks. The use
 * counts in m_activeSet join these steps: a child's process is made when its first link is applied
 * and deleted when its last one goes.
 */
#include "Audio/Graph/CAudioProcess.h"

#include "Audio/Env/CAudioBuildBudget.h"
#include "Audio/Env/CAudioLogQueue.h"
#include "Audio/Env/CAudioRehearsalScope.h"
#include "Audio/Graph/CAudioProcessBypassStateDef.h"
#include "Audio/Graph/CAudioProcessDef.h"
#include "Audio/Graph/CAudioProcessLinkDef.h"
#include "Audio/Graph/CAudioProcessLinkStateDef.h"
#include "Audio/Params/CAudioParamStorage.h"
#include "Audio/Params/Converters/CAudioParamConverter.h"
#include "Core/Base/CError.h"

#define KEL_SOURCE "Audio/CAudioProcess"

namespace kel {

namespace {

// Log lines carry names as narrow text.
CString narrowName(const CString& name) {
    return name.isWide() ? CString::initNarrowCopy(name) : name;
}

} // namespace

// --- Entries ----------------------------------------------------------------------------------

CAudioProcess::CChild::~CChild() {
    // The pointer is null when releaseChild() or takeOwnedChild() came first, so a process is not
    // deleted twice.
    delete process;
}

CAudioProcess::CAudioProcess() {
    m_isLeaf = false;
}

CAudioProcess::~CAudioProcess() {
    // m_runList, m_activeSet and m_bypassMap hold pointers into the entries and states emptied
    // after them, so they are cleared first.
    m_runList.clear();
    m_activeSet.clear();
    m_bypassMap.clear();
    m_bypassStates.clear();
    m_linkStates.clear();
    m_children.clear();
    // The entries go with their processes; the container's own ports follow in the base.
    m_childMap.clear();
    m_outputLinks.clear();
}

// Reads one value and falls back instead of failing. A storage with a single group or element
// answers for any index from position 0. An index outside the stored values reads the first
// component of the matching default row, then of row 0, then gives 0.0. With elementSize() 2 and
// defaultCount() 6 there are 3 rows: element 1 reads defaultValues()[2], element 5 reads
// defaultValues()[0].
double CAudioProcess::elementValue(const CAudioParamStorage& s, int32_t g, int32_t e) {
    const int32_t group = s.isSingleGroup() ? 0 : g;
    const int32_t element = s.isSingleElement() ? 0 : e;
    if (group >= 0 && group < s.groupCount() && element >= 0 && s.elementCount(group) > element)
        return s.value(group, element);
    // A size below 1 counts as 1, which keeps the division on the next line defined.
    const int32_t size = s.elementSize() > 0 ? s.elementSize() : 1;
    const int32_t rows = s.defaultCount() / size;
    if (element >= 0 && rows > element) return s.defaultValues()[element * size];
    return rows > 0 ? s.defaultValues()[0] : 0.0;
}

CAudioProcess::CChild* CAudioProcess::findChild(const CString& shortName) const {
    const auto* node = m_childMap.find(shortName);
    return node ? node->value : nullptr;
}

// The count goes up by one for each applied link that has the child at either end. A null child
// asks for the container's output, which is counted under the null key.
int32_t CAudioProcess::useCount(const CChild* child) const {
    const auto* node = m_activeSet.find(const_cast<CChild*>(child));
    return node ? node->value : 0;
}

// --- Set-up -----------------------------------------------------------------------------------

CError* CAudioProcess::init() {
    const auto* def = dynamic_cast<const CAudioProcessDef*>(definition());
    if (!def)
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), name(),
                          CString("@kelstr_CAudioProcess_init_InvalidDef Audio process def of invalid class "
                                  "supplied."));
    // Children are only entered here. Their processes are made by createChild() once a
    // resequencing links them, so a child that starts out bypassed has none built yet.
    for (int32_t i = 0; i < def->childProcesses().count(); ++i) {
        const CAudioProcessDefBase* childDef = def->childProcesses()[i];
        if (childDef->isPrototype()) continue;
        KEL_TRY_IN(addProcess(childDef, def->childShortNames()[i]), name());
    }
    for (const CAudioProcessLinkStateDef* state : def->linkStates()) addLinkState(state);
    for (const CAudioProcessBypassStateDef* state : def->bypassStates()) addBypassState(state);
    if (m_bindingsPending) scheduleRetry();
    return nullptr;
}

CError* CAudioProcess::addProcess(const CAudioProcessDefBase* def, const CString& shortName) {
    bool inserted = false;
    // Inserting first makes one lookup serve both as the duplicate test and as the reservation of
    // the name.
    auto* node = m_childMap.findOrInsert(shortName, &inserted);
    if (!inserted)
        return chainError(
            nullptr, KEL_LOC(KEL_SOURCE, __LINE__), name(),
            CString("@kelstr_CAudioProcess_addProcess_Duplicate Duplicate audio process name '%1'."),
            shortName);
    CChild* child = poolNew<CChild>();
    if (!child) {
        // The reserved node must go again, because the loops over m_childMap use each node's entry
        // without a null test.
        m_childMap.removeNode(node);
        return chainError(
            nullptr, KEL_LOC(KEL_SOURCE, __LINE__), name(),
            CString("@kelstr_CAudioProcess_addProcess_NoMemory No memory for audio process '%1'."),
            shortName);
    }
    // The full name is the container's name, a dot and the short name. resequence() cuts the short
    // name back out by length when it removes the child, so this form must not change on its own.
    child->name = name();
    child->name.append(".");
    child->name.append(shortName);
    child->isNode = def->tag().equals("audio:modNode");
    child->def = def;
    node->value = child;
    m_children.add(child);
    m_needsResequencing = true;
    return nullptr;
}

// Only marks the entry. The process may still be wired, so the next resequencing first undoes its
// links and then deletes it. Until then the short name stays taken, and adding it again fails as a
// duplicate. An unknown name or a second call does nothing.
void CAudioProcess::removeProcess(const CString& shortName) {
    CChild* child = findChild(shortName);
    if (!child || !child->present) return;
    child->present = false;
    ++m_pendingRemovals;
    m_needsResequencing = true;
}

void CAudioProcess::addLinkState(const CAudioProcessLinkStateDef* def) {
    CLinkState& state = m_linkStates.addNew();
    state.group = group();
    state.def = def;
    // A link state names its parameter in full.
    state.bound = bindNamedParam(def->paramName(), &state.value, &state.changedMask, false, false);
    // Only a busy collector leaves a link state unbound.
    if (!state.bound) m_bindingsPending = m_bindingsBusy = true;
    m_needsResequencing = true;
}

bool CAudioProcess::bindBypassParam(const CString& param, const CAudioParamStorage** value, uint32_t* mask) {
    // A bypass state's parameter may be made only later, on the main thread: the switch of a
    // meter that an editor turns on after this container was built on the render thread. The
    // binding then waits for it instead of reading nothing for good.
    const bool wasDeferred = m_bindingDeferred;
    // Cleared before the call so that the flag afterwards speaks for this binding alone; the
    // earlier value is merged back in below. A deferred binding sets m_bindingsBusy, which makes
    // update() try again at each run, while a parameter that was merely not found waits for
    // mayFindMissingParams().
    m_bindingDeferred = false;
    const bool bound = bindNamedParam(CAudioProcessDefBaseInit::resolveParamName(param, name()), value, mask,
                                      false, false, true);
    if (!bound && m_bindingDeferred) m_bindingsBusy = true;
    m_bindingDeferred = m_bindingDeferred || wasDeferred;
    return bound;
}

void CAudioProcess::addBypassState(const CAudioProcessBypassStateDef* def) {
    CBypassState& state = m_bypassStates.addNew();
    state.group = group();
    state.def = def;
    state.bound = bindBypassParam(def->param(), &state.value, &state.changedMask);
    // A state without a second parameter counts as bound on that side, otherwise it would keep
    // m_bindingsPending set for good.
    state.andBound =
        def->andParam().isEmpty() || bindBypassParam(def->andParam(), &state.andValue, &state.andChangedMask);
    if (!state.bound || !state.andBound) m_bindingsPending = true;
    // The map keeps the address of the state, so the entries of m_bypassStates must not move once
    // added. If two states share an id, the later one takes the place of the earlier in the
    // lookup.
    m_bypassMap.findOrInsert(def->id())->value = &state;
    m_needsResequencing = true;
}

void CAudioProcess::bindStates() {
    // Bindings the collector's lock kept from us on the render thread, or whose parameters did
    // not exist yet.
    m_bindingsPending = false;
    // Both flags are worked out anew from the states that remain unbound below. Each state that
    // does bind asks for a resequencing, since its value may now differ from what the current
    // links were based on.
    m_bindingsBusy = false;
    for (CLinkState& state : m_linkStates) {
        if (state.bound) continue;
        state.bound = bindNamedParam(state.def->paramName(), &state.value, &state.changedMask, false, false);
        if (state.bound)
            m_needsResequencing = true;
        else
            m_bindingsPending = m_bindingsBusy = true;
    }
    for (CBypassState& state : m_bypassStates) {
        if (!state.bound) {
            state.bound = bindBypassParam(state.def->param(), &state.value, &state.changedMask);
            if (state.bound) m_needsResequencing = true;
        }
        if (!state.andBound) {
            state.andBound = bindBypassParam(state.def->andParam(), &state.andValue, &state.andChangedMask);
            if (state.andBound) m_needsResequencing = true;
        }
        if (!state.bound || !state.andBound) m_bindingsPending = true;
    }
}

// Makes the next update evaluate the bypass states again although none of their parameters
// changed. Without bypass states there is nothing to evaluate, and no resequencing is forced.
void CAudioProcess::restateBypasses() {
    if (m_bypassStates.isEmpty()) return;
    m_needsResequencing = true;
    m_paramChanged = 1; // runs the update hook at the next block
}

void CAudioProcess::scheduleRetry() {
    // A timer that runs out at once keeps the update hook running at the next block.
    m_retryFlag = 0;
    addTimer(0.0, &m_retryFlag);
}

// --- States -----------------------------------------------------------------------------------

bool CAudioProcess::isBypassStateActive(const CBypassState& state, int32_t element) const {
    // A rehearsal makes every child and link a state can take out, so that what an editor or a
    // setting brings in later is not the render thread's first request of its memory.
    if (CAudioRehearsalScope::isActive()) return false;
    // A missing storage, or one whose format is not yet defined, reads as 0.0, so an unbound state
    // is judged by what its definition says about zero.
    const auto valueOf = [&](const CAudioParamStorage* storage) {
        return storage && storage->isFormatDefined() ? elementValue(*storage, state.group, element) : 0.0;
    };
    const double v = valueOf(state.value);
    const double w = state.def->andParam().isEmpty() ? 0.0 : valueOf(state.andValue);
    return state.def->isActiveFor(v, w);
}

// Returns true only when the rounded value differs from the last one. Without a readable storage
// the state takes -99999, so losing or gaining the storage normally counts as a change too. Link
// states always read element 0, unlike bypass states, which read the container's own element.
bool CAudioProcess::updateLinkState(CLinkState& state) {
    int32_t current = -99999;
    if (state.value && state.value->isFormatDefined())
        current = CAudioParamConverter::roundToInt32(elementValue(*state.value, state.group, 0));
    if (current == state.state) return false;
    state.state = current;
    return true;
}

// A child whose id matches no bypass state is never bypassed.
bool CAudioProcess::isChildBypassed(const CAudioProcessDefBase* def) const {
    const auto* node = m_bypassMap.find(def->bypassStateId());
    return node && isBypassStateActive(*node->value, elementIndex());
}

// One active state among the link's ids is enough to take the link out.
bool CAudioProcess::isLinkBypassed(const CAudioProcessLinkDef* link) const {
    for (int32_t id : link->bypassStateIds()) {
        const auto* node = m_bypassMap.find(id);
        if (node && isBypassStateActive(*node->value, elementIndex())) return true;
    }
    return false;
}

void CAudioProcess::update() {
    // A binding that found no parameter is looked up again only once the collector has made one.
    if (m_bindingsPending && (m_bindingsBusy || mayFindMissingParams())) bindStates();
    // The loop does not stop at the first change: each state has to store its new value before
    // computeLinks() compares it with the link group keys.
    for (CLinkState& state : m_linkStates)
        if (updateLinkState(state)) m_needsResequencing = true;
    for (const CBypassState& state : m_bypassStates)
        if (state.changedMask != 0 || state.andChangedMask != 0) m_needsResequencing = true;
    if (m_retriesPending) m_needsResequencing = true;
    if (m_needsResequencing) {
        // Cleared before the call, so that a request raised during the pass survives to the next
        // update.
        m_needsResequencing = false;
        resequence();
    }
    // Children waiting for creation and unbound states cause no parameter change of their own, so
    // a timer has to bring update() back.
    if (m_bindingsPending || m_retriesPending) scheduleRetry();
}

// --- Resequencing -----------------------------------------------------------------------------

void CAudioProcess::resequence() {
    // The order of the steps matters: shift the counts, forget children awaiting a retry, compute
    // and prune the wanted links, apply the difference, delete removed children, then sort. Each
    // step reads what the one before it left in the link lists.
    const auto* def = dynamic_cast<const CAudioProcessDef*>(definition());
    if (!def) return;
    // 1. What was wanted is now what is applied. A node's list only serves the expansion of this
    //    pass, so it starts empty.
    for (auto& node : m_childMap) {
        CChild* child = node.value;
        if (child->isNode) {
            child->inputs.clear();
            continue;
        }
        // Entries already marked for removal are shifted as well: their links end up with wanted 0
        // and applied above 0, which is what makes applyLinks() disconnect them.
        for (CLink& link : child->inputs) {
            link.applied = link.wanted;
            link.wanted = 0;
        }
    }
    for (CLink& link : m_outputLinks) {
        link.applied = link.wanted;
        link.wanted = 0;
    }
    // This has to follow the shift, because forgetChild() clears applied counts. Links still
    // wanted then look new to applyLinks(), which acquires the child afresh and so tries to create
    // it again.
    if (m_retriesPending) {
        m_retriesPending = false;
        for (CChild* child : m_children)
            if (child->retryCreation) forgetChild(child);
    }
    computeLinks(*def);
    pruneUnfed();
    for (auto& node : m_childMap)
        if (!node.value->isNode) applyLinks(node.value->inputs, node.value);
    applyLinks(m_outputLinks, nullptr);

    // Removal waits until applyLinks() has run, since that needs the live process to disconnect it
    // from its neighbours. The kept entries are moved down in place, so their order, which
    // automatic linking follows, is preserved.
    if (m_pendingRemovals > 0) {
        int32_t kept = 0;
        for (int32_t i = 0; i < m_children.count(); ++i) {
            CChild* child = m_children[i];
            if (child->present) {
                m_children[kept++] = child;
                continue;
            }
            if (child->process) {
                child->process->disconnectAll();
                delete child->process;
                child->process = nullptr;
            }
            m_activeSet.remove(child);
            // The entry's key is its short name, the end of its full name.
            m_childMap.remove(CString::substring(child->name, name().length() + 1));
        }
        m_children.setCount(kept);
        m_pendingRemovals = 0;
    }
    orderChildren();
}

// The same source, port and destination port can be asked for more than once, for example directly
// and through a node. The repeat raises wanted to 2 instead of adding a second entry, and the
// connection is still made once, since applyLinks() only tells zero from non-zero.
void CAudioProcess::addLink(CArray<CLink>& list, CChild* source, int32_t sourcePort,
                            int32_t destinationPort) {
    for (CLink& link : list) {
        if (link.source == source && link.sourcePort == sourcePort &&
            link.destinationPort == destinationPort) {
            ++link.wanted;
            return;
        }
    }
    list.add(CLink{source, sourcePort, destinationPort, 1, 0});
}

// Fills the wanted counts from two sources that add up: the automatic chain and the explicit link
// groups. A bypassed child drops out of the chain and its neighbours are joined, so A, B, C with B
// bypassed gives input to A, A to C, C to output. Explicit links of a bypassed child are simply
// left out, with nothing bridging the gap.
void CAudioProcess::computeLinks(const CAudioProcessDef& def) {
    if (def.isAutoLinks()) {
        m_chain.clear();
        for (CChild* child : m_children)
            if (child->present && !child->def->isOutOfOrder() && !isChildBypassed(child->def))
                m_chain.add(child);
        const int32_t n = m_chain.count();
        if (n > 0) {
            // The first member hears the container's input even when it is a node, and passes it
            // on when expanded. For A, node N, B the result is input to A, A to B, B to output; N
            // itself never appears in an applied link.
            addLink(m_chain[0]->inputs, nullptr, 0, 0);
            // Nodes first, so every node's inputs are complete before any node is expanded.
            for (int32_t i = 1; i < n; ++i)
                if (m_chain[i]->isNode) addLink(m_chain[i]->inputs, m_chain[i - 1], 0, 0);
            for (int32_t i = 1; i < n; ++i) {
                if (m_chain[i]->isNode) continue;
                if (m_chain[i - 1]->isNode)
                    expandNode(m_chain[i - 1], m_chain[i], 0);
                else
                    addLink(m_chain[i]->inputs, m_chain[i - 1], 0, 0);
            }
            CChild* last = m_chain[n - 1];
            if (last->isNode)
                expandNode(last, nullptr, 0);
            else
                addLink(m_outputLinks, last, 0, 0);
        }
    }

    // Groups under key -1 always count. Any other group counts while at least one link state
    // currently holds its key, so several groups can be active together.
    for (const auto& group : def.links()) {
        bool active = group.key == -1;
        for (const CLinkState& state : m_linkStates)
            if (state.state == group.key) active = true;
        if (!active) continue;
        // The first pass only gathers the links into nodes, and the second expands nodes and adds
        // the remaining links. In a single pass, a node's outgoing link listed before its incoming
        // one would be expanded while the node was still empty.
        for (int pass = 1; pass <= 2; ++pass) {
            for (const CAudioProcessLinkDef* link : group.value) {
                if (isLinkBypassed(link)) continue;
                const bool sourceIsInput = link->sourceProcess().equals("*");
                const bool destinationIsOutput = link->destinationProcess().equals("*");
                if (sourceIsInput && destinationIsOutput) continue;
                CChild* source = sourceIsInput ? nullptr : findChild(link->sourceProcess());
                if (!sourceIsInput && (!source || !source->present || isChildBypassed(source->def))) continue;
                CChild* destination = destinationIsOutput ? nullptr : findChild(link->destinationProcess());
                if (!destinationIsOutput &&
                    (!destination || !destination->present || isChildBypassed(destination->def)))
                    continue;
                const bool intoNode = destination && destination->isNode;
                if (pass == 1) {
                    if (intoNode)
                        addLink(destination->inputs, source, link->sourcePort(), link->destinationPort());
                } else if (!intoNode) {
                    if (source && source->isNode)
                        expandNode(source, destination, link->destinationPort());
                    else
                        addLink(listOf(destination), source, link->sourcePort(), link->destinationPort());
                }
            }
        }
    }
}

// Replaces a node by what feeds it: target gets a link from each real source behind the node,
// found by recursion through nodes feeding nodes. A null target stands for the container's output.
void CAudioProcess::expandNode(CChild* node, CChild* target, int32_t port) {
    // A ring of nodes feeding each other would expand forever; each node is expanded once per
    // road through it.
    if (node->expanding) return;
    node->expanding = true;
    for (int32_t i = 0; i < node->inputs.count(); ++i) {
        const CLink link = node->inputs[i];
        if (link.wanted == 0) continue;
        if (link.source && link.source->isNode)
            expandNode(link.source, target, port);
        else if (link.source)
            addLink(listOf(target), link.source, 0, port);
        else if (target)
            addLink(target->inputs, nullptr, 0, port);
        // The container's input never runs straight to its output.
    }
    // Lowered again so that the same node can be expanded for its other destinations.
    node->expanding = false;
}

// Only the first wanted link into port 0 is followed at each child, so a child linked on other
// ports alone counts as unfed. The fresh generation number marks visited children without having
// to clear the marks of earlier walks.
bool CAudioProcess::isFed(CChild* start) {
    // Follow the first wanted port-0 link back towards the container's input. A ring of such
    // links never reaches it: the walk stops when it meets a child it has seen.
    const uint32_t mark = ++m_walkGeneration;
    for (CChild* current = start; current && current->walkMark != mark;) {
        current->walkMark = mark;
        const CLink* first = nullptr;
        for (const CLink& link : current->inputs) {
            if (link.destinationPort == 0 && link.wanted > 0) {
                first = &link;
                break;
            }
        }
        if (!first) return false;
        if (!first->source) return true;
        current = first->source;
    }
    return false;
}

// Clears the wanted counts of an unfed child on its other ports too, so links applied earlier are
// taken down in applyLinks() and new ones are never made.
void CAudioProcess::pruneUnfed() {
    for (CChild* start : m_children) {
        if (!start->present || isFed(start)) continue;
        for (CLink& link : start->inputs) link.wanted = 0;
    }
    // A child that hears nothing would otherwise still take the container's output over from
    // its input port 0 and leave the destinations silent.
    for (CLink& link : m_outputLinks)
        if (link.wanted > 0 && link.source && !isFed(link.source)) link.wanted = 0;
}

// Brings one destination's live connections in line with its list, a null destination being the
// container's output. Removals come first and compact the list; additions follow. Links both
// wanted and applied are left alone, so the processes at their ends run on undisturbed. For
// example, wanted 2 with applied 1 changes nothing.
void CAudioProcess::applyLinks(CArray<CLink>& list, CChild* destination) {
    CAudioProcessBase* target = destination ? destination->process : nullptr;
    int32_t kept = 0;
    for (int32_t i = 0; i < list.count(); ++i) {
        const CLink link = list[i];
        if (link.wanted > 0) {
            list[kept++] = link;
            continue;
        }
        // Such a link was added and pruned within the same pass. It was never counted, so
        // releasing its ends would take uses away from other links.
        if (link.applied == 0) continue;
        // A link with an end whose process could not be made was never connected.
        if (link.source) {
            CAudioProcessBase* source = link.source->process;
            if (source && !destination)
                removeEntryProcess(source);
            else if (source && target)
                source->removeInput(target, link.destinationPort, link.sourcePort);
            // Released only after the disconnection, because giving up the last use deletes the
            // process.
            releaseChild(link.source);
        } else if (target) {
            disconnectPort(link.sourcePort, target, link.destinationPort);
        }
        releaseChild(destination);
    }
    list.setCount(kept);

    for (const CLink& link : list) {
        if (link.applied > 0) continue;
        acquireChild(destination);
        // Fetched again for each new link, because acquiring the destination may just have created
        // its process.
        target = destination ? destination->process : nullptr;
        if (link.source) {
            acquireChild(link.source);
            CAudioProcessBase* source = link.source->process;
            if (source && !destination)
                addEntryProcess(source);
            else if (source && target)
                source->addInput(target, link.destinationPort, link.sourcePort);
        } else if (target) {
            connectPort(link.sourcePort, target, link.destinationPort);
        }
    }
}

// Hands the first live child process to the caller, who then owns it, and returns null when none
// is left. The entry lets go of the pointer, so ~CChild() will not delete it.
CAudioProcessBase* CAudioProcess::takeOwnedChild() {
    for (CChild* child : m_children) {
        if (!child->process) continue;
        CAudioProcessBase* process = child->process;
        child->process = nullptr;
        return process;
    }
    return nullptr;
}

// Counts one use and creates the process on the first. A child with two applied links in and one
// out ends at 3, so it takes three releases to delete it. The null key is counted the same way but
// has nothing to create.
void CAudioProcess::acquireChild(CChild* child) {
    bool inserted = false;
    auto* node = m_activeSet.findOrInsert(child, &inserted);
    if (!inserted) {
        ++node->value;
        return;
    }
    node->value = 1;
    if (child) createChild(child);
}

// On any failure the process stays null while the use count and the links remain counted as
// applied, so the links' bookkeeping stays balanced. A child marked retryCreation is undone by
// forgetChild() and tried again in the next pass. One that failed for another reason stays absent
// until its uses drop to zero and it is acquired anew.
void CAudioProcess::createChild(CChild* child) {
    // Under a spent build budget the child waits for the next block, absent as one whose
    // parameters were in use.
    if (!CAudioBuildBudget::take(CAudioBuildBudget::kChildCost)) {
        child->retryCreation = true;
        m_retriesPending = true;
        return;
    }
    bool retryLater = false;
    CError* error = child->def->createProcess(child->process, &child->name, context(), group(),
                                              elementIndex(), bufferPool(), false, false, &retryLater);
    if (!error) return;
    // A child that could not be made is absent: none of its links is wired.
    if (child->process) {
        child->process->disconnectAll();
        delete child->process;
        child->process = nullptr;
    }
    if (retryLater) {
        child->retryCreation = true;
        // This flag also makes update() resequence and rearm its timer, which is what brings the
        // retry about.
        m_retriesPending = true;
    } else if (!child->creationFailed) {
        // Limits the log to one line per entry, however often creation is attempted again.
        child->creationFailed = true;
        const CString line = error->lines().count() > 0 ? narrowName(error->lines()[0]) : CString();
        CAudioLogQueue::global().push("Audio process %s not created: %s",
                                      narrowName(child->name).narrowData(), line.narrowData());
    }
    CError::destroy(error);
}

// Undoes one acquireChild(). A child not in the set is ignored, and one that was never created
// only loses its count.
void CAudioProcess::releaseChild(CChild* child) {
    auto* node = m_activeSet.find(child);
    if (!node) return;
    if (node->value > 1) {
        --node->value;
        return;
    }
    m_activeSet.removeNode(node);
    if (child && child->process) {
        child->process->disconnectAll();
        delete child->process;
        child->process = nullptr;
    }
}

// Takes back the counts of a child that is in use but has no process, so that it can be acquired
// as if new. The far end of each of its links is released too, which may delete that neighbour if
// it has no other use.
void CAudioProcess::forgetChild(CChild* child) {
    child->retryCreation = false;
    if (child->process || !m_activeSet.find(child)) return;
    // Every applied link touching the child was counted for both ends but never connected.
    for (auto& node : m_childMap) {
        CChild* destination = node.value;
        if (destination->isNode) continue;
        for (CLink& link : destination->inputs) {
            if (link.applied == 0) continue;
            if (destination == child) {
                link.applied = 0;
                if (link.source) releaseChild(link.source);
            } else if (link.source == child) {
                link.applied = 0;
                releaseChild(destination);
            }
        }
    }
    for (CLink& link : m_outputLinks) {
        if (link.applied == 0 || link.source != child) continue;
        link.applied = 0;
        releaseChild(nullptr);
    }
    // Dropped whole rather than counted down, since the loops above released only the far ends.
    m_activeSet.remove(child);
}

// Sorts by repeated sweeps: a child is ready once the sources in its list were visited, and the
// container's input needs no visit. If the set holds B, A and the output, with A feeding B and B
// feeding the output, the first sweep places A and the second places B, then the output.
void CAudioProcess::orderChildren() {
    m_runList.clear();
    int32_t position = 0;
    for (auto& node : m_activeSet) {
        if (node.key) {
            node.key->index = position++;
            node.key->visited = false;
        }
    }
    // When nothing feeds the container's output, the null key is not in the set and must not be
    // waited for.
    bool outputVisited = !m_activeSet.find(nullptr);
    int32_t remaining = m_activeSet.count();
    for (bool progress = true; progress && remaining > 0;) {
        progress = false;
        for (auto& node : m_activeSet) {
            CChild* key = node.key;
            if (key ? key->visited : outputVisited) continue;
            bool ready = true;
            for (const CLink& link : listOf(key)) {
                if (link.source && !link.source->visited) {
                    ready = false;
                    break;
                }
            }
            if (!ready) continue;
            if (key) {
                key->visited = true;
                // A child without a process still counts as visited, so its destinations are not
                // held back by it.
                if (key->process) m_runList.add(key->process);
            } else {
                outputVisited = true;
            }
            --remaining;
            progress = true;
        }
    }
    // Members of a ring, and those depending on them, never become ready. They stay out of the run
    // list and are not processed, and the log line names the container.
    if (remaining > 0) {
        const CString full = narrowName(name());
        if (full.isEmpty())
            CAudioLogQueue::global().push("process seq err");
        else
            CAudioLogQueue::global().push("%s // %s", "process seq err", full.narrowData());
    }
}

// --- Blocks -----------------------------------------------------------------------------------

void CAudioProcess::process() {
    prepareBlock();
    finishBlock();
    // The run list order ensures that a source has processed its block before the children that
    // read it.
    for (CAudioProcessBase* child : m_runList) child->process();
}

void CAudioProcess::prepareAtRest() {
    prepareOwnAtRest();
    for (CAudioProcessBase* child : m_runList) child->prepareAtRest();
}

void CAudioProcess::reset() {
    CAudioProcessBase::reset();
    for (CAudioProcessBase* child : m_runList) child->reset();
}

void CAudioProcess::disconnectAll() {
    // Walks the active set rather than the run list, so children a ring kept out of the run list
    // are disconnected as well.
    for (auto& node : m_activeSet)
        if (node.key && node.key->process) node.key->process->disconnectAll();
    CAudioProcessBase::disconnectAll();
}

} // namespace kel
