#include "Audio/Graph/CAudioProcessBase.h"

#include "Audio/Env/CAudioBuildBudget.h"
#include "Audio/Env/CAudioLogQueue.h"
#include "Audio/Env/CBlockBufferPool.h"
#include "Audio/Graph/CAudioBandQueue.h"
#include "Audio/Graph/CAudioDeferredChain.h"
#include "Audio/Graph/CAudioProcessDefBase.h"
#include "Audio/Graph/CDSPModDelay.h"
#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamAllocDef.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamDef.h"
#include "Audio/Params/CAudioParamFilter.h"
#include "Audio/Params/CAudioParamFilterDef.h"
#include "Core/Base/CError.h"
#include "Core/Base/KelLog.h"

#include <algorithm>
#include <cmath>

namespace kel {

thread_local constinit bool CAudioRenderScope::t_active = false;

namespace {

// What a slot bound to nothing reads: a storage without format or values, the same for every
// process.
const CAudioParamStorage g_emptyStorage{};

// Bytes of a buffer of frames doubles; a block of 0 frames still gets a buffer of its class.
int32_t bufferBytes(int32_t frames) {
    return frames > 0 ? frames * int32_t(sizeof(double)) : int32_t(sizeof(double));
}

void releaseBuffer(double*& buffer) {
    if (buffer) CBlockBufferPool::release(buffer);
    buffer = nullptr;
}

void destroyLatencyLine(CAudioLatencyLine* line) {
    delete line->delay;
    poolDelete(line);
}

} // namespace

// --- CAudioProcessConnection -----------------------------------------------------------------

CAudioProcessConnection::CAudioProcessConnection(int32_t key, int32_t* ownerChangeCount)
    : key(key), ownerChangeCount(ownerChangeCount) {}

CAudioProcessConnection::~CAudioProcessConnection() {
    // A connection dropped while it holds buffers (its consumer did not run this block) gives
    // them back, so the pool's counts stay whole.
    for (int32_t i = 0; i < channelCount; ++i) releaseBuffer(descs[i].buffer);
    for (CAudioLatencyLine* line : latencyLines) destroyLatencyLine(line);
}

void CAudioProcessConnection::setFormat(const CAudioChannelDesc* source, int32_t count, double rate) {
    // The format as it will be stored, refused entries left out, so that the comparison and the
    // change count see exactly what the connection will carry.
    CAudioChannelDesc next[kAudioMaxDescriptors];
    int32_t n = 0;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t code = source[i].code;
        if (code < 0 || code >= kAudioMaxDescriptors) {
            CAudioLogQueue::global().push("Connection: channel code %d refused (codes run 0..31)", int(code));
            continue;
        }
        if (n == kAudioMaxDescriptors) {
            CAudioLogQueue::global().push("Connection: descriptor %d refused (at most 32)", int(i));
            continue;
        }
        CAudioChannelDesc& d = next[n++];
        d.code = code & 15;
        d.fourth = code >> 4;
        d.group = source[i].group;
        d.latency = source[i].latency;
    }
    if (rate == sampleRate && n == channelCount) {
        bool same = true;
        for (int32_t i = 0; i < n && same; ++i)
            same = descs[i].code == next[i].code && descs[i].fourth == next[i].fourth &&
                   descs[i].group == next[i].group && descs[i].latency == next[i].latency;
        if (same) return;
    }
    if (ownerChangeCount) ++*ownerChangeCount;
    sampleRate = rate;
    // Buffers stay where they are (between blocks there are none); a shrinking format releases
    // what the dropped descriptors still hold.
    for (int32_t i = n; i < channelCount; ++i) releaseBuffer(descs[i].buffer);
    channelCount = n;
    std::fill(std::begin(lookup), std::end(lookup), nullptr);
    for (int32_t i = 0; i < n; ++i) {
        descs[i].code = next[i].code;
        descs[i].fourth = next[i].fourth;
        descs[i].group = next[i].group;
        descs[i].latency = next[i].latency;
        lookup[next[i].code + 16 * next[i].fourth] = &descs[i];
    }
}

void CAudioProcessConnection::deliver(int32_t code, double* buffer) {
    CAudioChannelDesc* d = descForCode(code);
    if (!d) {
        CBlockBufferPool::release(buffer);
        return;
    }
    // A buffer still there was never consumed (its consumer did not run): it is let go rather
    // than lost.
    releaseBuffer(d->buffer);
    d->buffer = buffer;
}

// --- CAudioProcessPort ------------------------------------------------------------------------

CAudioProcessPort::CAudioProcessPort(int32_t number) : number(number) {
    for (CAudioChannelDesc& record : records) record.code = -1;
}

// --- CAudioMixAccumulator ---------------------------------------------------------------------

namespace {

// out = first (+ or max) the pending inputs, with the power flag squaring the pending ones.
void foldInto(double* out, const double* first, const double* const* pending, int32_t pendingCount,
              int32_t frames, bool maximum, bool power) {
    for (int32_t i = 0; i < frames; ++i) {
        double v = first[i];
        for (int32_t k = 0; k < pendingCount; ++k) {
            const double x = power ? pending[k][i] * pending[k][i] : pending[k][i];
            v = maximum ? std::max(v, x) : v + x;
        }
        out[i] = v;
    }
}

} // namespace

void CAudioMixAccumulator::begin(CBlockBufferPool* bufferPool, int32_t frames, bool isPower) {
    pool = bufferPool;
    blockLength = frames;
    power = isPower;
    first = second = third = nullptr;
    count = 0;
    firstOwned = false;
}

void CAudioMixAccumulator::add(double* buffer, bool maximum) {
    if (count == 0) {
        if (power) {
            // The first slot holds powers from the start, so every later fold adds like to like.
            double* squared = pool->acquire(bufferBytes(blockLength));
            for (int32_t i = 0; i < blockLength; ++i) squared[i] = buffer[i] * buffer[i];
            first = squared;
            firstOwned = true;
        } else {
            first = buffer;
            firstOwned = false;
        }
        count = 1;
        return;
    }
    if (count == 1) {
        second = buffer;
        count = 2;
        return;
    }
    if (count == 2) {
        third = buffer;
        count = 3;
        return;
    }
    // Four inputs at hand: fold them into one new buffer, which becomes the partial result.
    double* folded = pool->acquire(bufferBytes(blockLength));
    const double* pending[3] = {second, third, buffer};
    foldInto(folded, first, pending, 3, blockLength, maximum, power);
    if (firstOwned) CBlockBufferPool::release(first);
    first = folded;
    firstOwned = true;
    second = third = nullptr;
    count = 1;
}

double* CAudioMixAccumulator::finish(bool maximum) {
    double* result = nullptr;
    if (count == 1) {
        result = first;
        if (!firstOwned) CBlockBufferPool::addRef(result);
        firstOwned = false;
    } else if (count > 1) {
        result = pool->acquire(bufferBytes(blockLength));
        const double* pending[2] = {second, third};
        foldInto(result, first, pending, count - 1, blockLength, maximum, power);
        if (firstOwned) CBlockBufferPool::release(first);
        firstOwned = false;
    }
    first = second = third = nullptr;
    count = 0;
    return result;
}

// --- CAudioProcessBase: construction --------------------------------------------------------

CAudioProcessBase::CAudioProcessBase() {
    m_port0 = &m_ports.addNew(0);
    m_port0->changeCount = 1;
    m_connectionList.add(nullptr);
    m_forwardList.add(CAudioForwardEntry{});
    m_latencyLineList.add(nullptr);
}

CAudioProcessBase::~CAudioProcessBase() {
    for (CAudioParamUpdateFlag* node : m_subscriptions)
        if (node && node->param) node->param->removeUpdateFlag(node);
    m_subscriptions.clear();
    if (m_context && m_context->collector)
        for (const CString& key : m_remapKeys) m_context->collector->removeRemap(key);
    m_constantMasks.clear();
    m_timers.clear();
    for (int32_t i = m_filters.count() - 1; i >= 0; --i) delete m_filters[i];
    m_filters.clear();
    // The ports go with their members: connections, then their latency lines.
}

void CAudioProcessBase::setCreationFields(const CString* name, const CAudioProcessDefBase* definition,
                                          const CAudioProcessContext* context, int32_t group,
                                          int32_t elementIndex, CBlockBufferPool* pool) {
    m_name = name;
    m_definition = definition;
    m_context = context;
    m_kernelContext = context ? context->kernelContext : nullptr;
    m_group = group;
    m_elementIndex = elementIndex;
    m_pool = pool;
    m_comboMode = definition ? definition->inputComboMode() : kAudioComboSum;
    m_compInput = definition && definition->isCompInput();
}

// --- Virtual operations -----------------------------------------------------------------------

CError* CAudioProcessBase::init() {
    return nullptr;
}

void CAudioProcessBase::reset() {
    for (CAudioLatencyLine* line : m_latencyLineList)
        if (line && line->delay) resetLatencyDelay(*line);
}

void CAudioProcessBase::update() {}

CAudioProcessBase* CAudioProcessBase::takeOwnedChild() {
    return nullptr;
}

void CAudioProcessBase::process() {}

void CAudioProcessBase::disconnectAll() {
    while (!m_destinations.isEmpty()) {
        const CAudioProcessDestination d = m_destinations[0];
        removeInput(d.target, d.targetPort, d.ownPort);
    }
    m_outputChildren.clear();
    for (CAudioProcessPort& port : m_ports) {
        for (const CAudioProcessForwardLink& link : port.forwardLinks)
            dropConnection(link.target, link.targetPort, link.connection);
        port.forwardLinks.clear();
    }
    rebuildForwardList();
}

void CAudioProcessBase::bindParams() {}

// --- Structure --------------------------------------------------------------------------------

CAudioProcessPort* CAudioProcessBase::findPort(int32_t number) const {
    for (int32_t i = 0; i < m_ports.count(); ++i)
        if (m_ports[i].number == number) return const_cast<CAudioProcessPort*>(m_ports.at(i));
    return nullptr;
}

CAudioProcessPort* CAudioProcessBase::getPort(int32_t number) {
    if (CAudioProcessPort* port = findPort(number)) return port;
    return &m_ports.addNew(number);
}

CAudioProcessConnection* CAudioProcessBase::addOutput(int32_t number, int32_t key) {
    CAudioProcessPort* port = getPort(number);
    CAudioProcessConnection* connection = &port->connections.addNew(key, &m_graphChangeCount);
    rebuildConnectionList();
    return connection;
}

bool CAudioProcessBase::addInput(CAudioProcessBase* target, int32_t targetPort, int32_t ownPort) {
    if (!target) return false;
    if (m_isLeaf) {
        if (m_destinations.count() >= kAudioMaxDestinations) {
            CAudioLogQueue::global().push("Process %s: link to %s refused (at most 17 destinations)",
                                          logName(name()), logName(target->name()));
            return false;
        }
        m_destinations.add(CAudioProcessDestination{target, targetPort, ownPort});
        CAudioProcessConnection* connection = target->addOutput(targetPort, ownPort);
        m_destConnections[m_destinations.count() - 1] = connection;
        connection->setFormat(m_outputs, m_outputCount, m_outputRate);
        return true;
    }
    m_destinations.add(CAudioProcessDestination{target, targetPort, ownPort});
    if (m_outputChildren.isEmpty()) {
        connectPort(0, target, targetPort);
    } else {
        for (CAudioProcessBase* child : m_outputChildren) child->addInput(target, targetPort, ownPort);
    }
    return true;
}

void CAudioProcessBase::removeInput(CAudioProcessBase* target, int32_t targetPort, int32_t ownPort) {
    for (int32_t i = 0; i < m_destinations.count(); ++i) {
        const CAudioProcessDestination& d = m_destinations[i];
        if (d.target == target && d.targetPort == targetPort && d.ownPort == ownPort) {
            removeDestinationAt(i);
            return;
        }
    }
}

void CAudioProcessBase::removeDestinationAt(int32_t i) {
    const CAudioProcessDestination d = m_destinations[i];
    m_destinations.removeAt(i);
    if (m_isLeaf) {
        CAudioProcessConnection* connection = m_destConnections[i];
        for (int32_t k = i; k + 1 < kAudioMaxDestinations; ++k)
            m_destConnections[k] = m_destConnections[k + 1];
        m_destConnections[kAudioMaxDestinations - 1] = nullptr;
        dropConnection(d.target, d.targetPort, connection);
    } else if (m_outputChildren.isEmpty()) {
        disconnectPort(0, d.target, d.targetPort);
    } else {
        for (CAudioProcessBase* child : m_outputChildren)
            child->removeInput(d.target, d.targetPort, d.ownPort);
    }
}

void CAudioProcessBase::dropConnection(CAudioProcessBase* target, int32_t targetPort,
                                       CAudioProcessConnection* connection) {
    if (!target || !connection) return;
    CAudioProcessPort* port = target->findPort(targetPort);
    if (!port) return;
    for (int32_t k = 0; k < port->connections.count(); ++k) {
        if (port->connections.at(k) == connection) {
            port->connections.removeAt(k);
            break;
        }
    }
    target->m_graphChangeCount++;
    target->rebuildConnectionList();
    // The dropped connection's latency lines went with it: the target's list must not keep them
    // until its next rebuild (a reset in between would reach them).
    target->relistLatencyLines();
}

void CAudioProcessBase::relistLatencyLines() {
    m_latencyLineList.clear();
    for (CAudioProcessPort& port : m_ports)
        for (int32_t c = 0; c < port.connections.count(); ++c)
            for (CAudioLatencyLine* line : port.connections[c].latencyLines) m_latencyLineList.add(line);
    m_latencyLineList.add(nullptr);
}

void CAudioProcessBase::connectPort(int32_t ownPort, CAudioProcessBase* target, int32_t targetPort) {
    if (!target) return;
    CAudioProcessConnection* connection = target->addOutput(targetPort, 0);
    CAudioProcessPort* port = getPort(ownPort);
    port->forwardLinks.add(CAudioProcessForwardLink{target, targetPort, connection});
    connection->setFormat(port->records, port->channelCount, m_inputRate);
    rebuildForwardList();
}

void CAudioProcessBase::disconnectPort(int32_t ownPort, CAudioProcessBase* target, int32_t targetPort) {
    CAudioProcessPort* port = findPort(ownPort);
    if (!port) return;
    for (int32_t k = 0; k < port->forwardLinks.count(); ++k) {
        const CAudioProcessForwardLink link = port->forwardLinks[k];
        if (link.target != target || link.targetPort != targetPort) continue;
        dropConnection(target, targetPort, link.connection);
        port->forwardLinks.removeAt(k);
        // An extra port left without links goes at the next rebuild.
        if (port->number != 0 && port->connections.isEmpty() && port->forwardLinks.isEmpty())
            m_graphChangeCount++;
        rebuildForwardList();
        return;
    }
}

void CAudioProcessBase::addEntryProcess(CAudioProcessBase* child) {
    if (!child) return;
    m_outputChildren.add(child);
    const bool isFirst = m_outputChildren.count() == 1;
    for (int32_t i = 0; i < m_destinations.count(); ++i) {
        const CAudioProcessDestination d = m_destinations[i];
        if (isFirst) disconnectPort(0, d.target, d.targetPort);
        child->addInput(d.target, d.targetPort, d.ownPort);
    }
}

void CAudioProcessBase::removeEntryProcess(CAudioProcessBase* child) {
    const int32_t index = m_outputChildren.indexOf(child);
    if (index < 0) return;
    for (int32_t i = 0; i < m_destinations.count(); ++i) {
        const CAudioProcessDestination d = m_destinations[i];
        child->removeInput(d.target, d.targetPort, d.ownPort);
    }
    m_outputChildren.removeAt(index);
    if (m_outputChildren.isEmpty()) {
        for (int32_t i = 0; i < m_destinations.count(); ++i) {
            const CAudioProcessDestination d = m_destinations[i];
            connectPort(0, d.target, d.targetPort);
        }
    }
}

void CAudioProcessBase::rebuildConnectionList() {
    m_connectionList.clear();
    for (CAudioProcessPort& port : m_ports)
        for (int32_t k = 0; k < port.connections.count(); ++k) m_connectionList.add(port.connections.at(k));
    m_connectionList.add(nullptr);
}

void CAudioProcessBase::rebuildForwardList() {
    m_forwardList.clear();
    for (CAudioProcessPort& port : m_ports)
        for (const CAudioProcessForwardLink& link : port.forwardLinks)
            m_forwardList.add(CAudioForwardEntry{link.connection, &port});
    m_forwardList.add(CAudioForwardEntry{});
}

void CAudioProcessBase::setOutputFormat(const CAudioChannelDesc* descs, int32_t count, double rate) {
    if (count > kAudioMaxDescriptors) {
        CAudioLogQueue::global().push("Process %s: %d outputs refused (at most 32)", logName(name()),
                                      int(count - kAudioMaxDescriptors));
        count = kAudioMaxDescriptors;
    }
    for (int32_t i = 0; i < count; ++i) {
        m_outputs[i].code = descs[i].code;
        m_outputs[i].group = descs[i].group;
        m_outputs[i].latency = descs[i].latency;
    }
    m_outputCount = count < 0 ? 0 : count;
    m_outputRate = rate;
    for (int32_t i = 0; i < m_destinations.count() && i < kAudioMaxDestinations; ++i)
        if (m_destConnections[i]) m_destConnections[i]->setFormat(m_outputs, m_outputCount, m_outputRate);
}

// --- Parameters -------------------------------------------------------------------------------

CAudioParam* CAudioProcessBase::lookupParam(const CString& fullName, bool* busy) {
    if (busy) *busy = false;
    CAudioParamCollector* collector = m_context ? m_context->collector : nullptr;
    if (!collector) return nullptr;
    if (!CAudioRenderScope::isActive()) return collector->getParamRemapped(fullName);
    CAudioParam* param = collector->tryFindParamRemapped(fullName, busy);
    if (!param && busy && !*busy)
        CAudioLogQueue::global().push("Process %s: parameter %s does not exist", logName(name()),
                                      logName(fullName));
    return param;
}

bool CAudioProcessBase::bindParam(int32_t index, const CAudioParamStorage** value, uint32_t* groupMask) {
    const CAudioParamAllocDef* slot = m_definition ? m_definition->findParamSlot(index) : nullptr;
    if (!slot) return true;
    return linkParam(*slot, value, groupMask);
}

bool CAudioProcessBase::linkParam(const CAudioParamAllocDef& slot, const CAudioParamStorage** value,
                                  uint32_t* groupMask) {
    CString full(name());
    full.append(".");
    full.append(slot.paramName());
    CAudioParamCollector* collector = m_context ? m_context->collector : nullptr;
    const CAudioParamDef* paramDef =
        m_definition ? dynamic_cast<const CAudioParamDef*>(m_definition->findChild(slot.paramName()))
                     : nullptr;
    const bool isGlobal = paramDef && paramDef->info().isGlobal;
    if (collector && (isGlobal || collector->isParamRemapped(full))) {
        bool busy = false;
        CAudioParam* param = lookupParam(full, &busy);
        if (busy) {
            m_bindingDeferred = true;
            return false;
        }
        if (param) {
            CAudioParamUpdateFlag* node =
                param->addUpdateFlag(value, &m_paramChanged, groupMask, slot.useAllGroups() ? -1 : m_group,
                                     slot.useAllElements() ? -1 : m_elementIndex);
            m_subscriptions.add(node);
            return true;
        }
        // A parameter that does not exist on the render thread is read as constants.
    }
    if (groupMask) m_constantMasks.add(groupMask);
    if (value) *value = paramDef && !isGlobal ? &paramDef->info().defaultValues : &g_emptyStorage;
    return true;
}

bool CAudioProcessBase::bindNamedParam(const CString& paramName, const CAudioParamStorage** value,
                                       uint32_t* groupMask, bool allGroups, bool allElements,
                                       bool waitForParam) {
    CAudioParamCollector* collector = m_context ? m_context->collector : nullptr;
    // Read before the lookup: a parameter made between the two is then seen by the next try.
    const uint32_t generation = collector ? collector->paramCreations() : 0;
    bool busy = false;
    CAudioParam* param = lookupParam(paramName, &busy);
    if (busy) {
        m_bindingDeferred = true;
        return false;
    }
    if (!param) {
        // Off the render thread the collector would have made it: only a missing collector gets
        // here. On it the parameter may still be made by the main thread (a switch an editor
        // turns on), so a waiting caller tries again after the next creation.
        if (!waitForParam || !collector || !CAudioRenderScope::isActive()) return true;
        m_missingParamGeneration = generation;
        m_hasMissingParam = true;
        return false;
    }
    CAudioParamUpdateFlag* node = param->addUpdateFlag(
        value, &m_paramChanged, groupMask, allGroups ? -1 : m_group, allElements ? -1 : m_elementIndex);
    m_subscriptions.add(node);
    return true;
}

bool CAudioProcessBase::mayFindMissingParams() const {
    if (!m_hasMissingParam) return true;
    const CAudioParamCollector* collector = m_context ? m_context->collector : nullptr;
    return !collector || collector->paramCreations() != m_missingParamGeneration;
}

// --- Blocks -----------------------------------------------------------------------------------

void CAudioProcessBase::addTimer(double seconds, uint8_t* flag) {
    if (m_timers.capacity() == 0) m_timers.setCapacity(32);
    m_timers.add(CAudioProcessTimer{seconds, flag});
    m_paramChanged = 1;
}

bool CAudioProcessBase::takesDeferredInput() const {
    return false;
}

bool CAudioProcessBase::takesBandInput() const {
    return false;
}

void CAudioProcessBase::prepareAtRest() {
    prepareOwnAtRest();
}

void CAudioProcessBase::prepareOwnAtRest() {
    if (m_graphChangeCount <= 0 && !(m_paramChanged && hasDueChange())) return;
    // The update's own building (children, stages, restarts) takes from the budget as it goes;
    // the update is paid for after it, so that a part that costs a whole block's budget still
    // fits a block that nothing else took from.
    if (!CAudioBuildBudget::mayStart()) return;
    // Block preparation's own steps, so that the state they leave is the one a block would have
    // left; the block length is the last one the input delivered.
    updateForBlock();
    CAudioBuildBudget::spend(CAudioBuildBudget::kUpdateCost);
}

void CAudioProcessBase::updateForBlock() {
    // A process run without any incoming connection (a container whose input is unwired) has no
    // producer to take its length from: it uses the one its owner gave it.
    CAudioProcessConnection* firstConnection = m_connectionList.isEmpty() ? nullptr : m_connectionList[0];
    m_blockLength = firstConnection ? firstConnection->blockLength : m_fallbackBlockLength;
    if (m_graphChangeCount > 0 && rebuildInputs()) {
        m_formatChanged = true;
        runUpdate(true);
    } else if (m_paramChanged) {
        runUpdate(false);
    }
}

bool CAudioProcessBase::hasDueChange() const {
    // No time passes while the graph rests: a timer still running waits for the blocks, and a
    // process that has nothing but such timers has nothing to bring up to date.
    if (m_timers.isEmpty()) return true;
    for (const CAudioProcessTimer& timer : m_timers)
        if (timer.remaining <= 0.0) return true;
    for (const CAudioParamUpdateFlag* node : m_subscriptions)
        if (!node->groupMask || *node->groupMask) return true;
    for (const uint32_t* mask : m_constantMasks)
        if (*mask) return true;
    return false;
}

void CAudioProcessBase::prepareBlock() {
    // Input samples that queued work has yet to write: a leaf that may read them, and delaying
    // or combining them below, need them written. A container only hands buffers on.
    // Bands held back for a bank likewise, unless this leaf queues its own work in the open band.
    CAudioBandQueue* bands = CAudioBandQueue::active();
    if (bands && bands->isPending() && m_isLeaf && !(bands->isBandOpen() && takesBandInput())) bands->flush();
    CAudioDeferredChain* deferred = CAudioDeferredChain::active();
    if (deferred && deferred->isPending() && m_isLeaf && !takesDeferredInput()) deferred->flush();

    updateForBlock();
    const bool readsInput = (!m_latencyLineList.isEmpty() && m_latencyLineList[0]) || m_combinedHead;
    if (readsInput && bands && bands->isPending()) bands->flush();
    if (readsInput && deferred && deferred->isPending()) deferred->flush();

    for (CAudioLatencyLine* line : m_latencyLineList)
        if (line) processDelayLine(*line);

    // Each combined record took the last link entries when the rebuild pushed it at the head, so
    // walking the records from the head consumes the array from its end.
    int32_t end = m_linkPointers.count();
    for (CAudioChannelDesc* record = m_combinedHead; record; record = record->next) {
        const int32_t n = record->fourth;
        end -= n;
        KEL_ASSERT(end >= 0);
        combineChannel(*record, m_linkPointers.data() + end, n);
    }

    for (const CAudioForwardEntry& entry : m_forwardList) {
        if (!entry.connection) break;
        const CAudioProcessPort& port = *entry.port;
        for (int32_t i = 0; i < port.channelCount; ++i) {
            double* buffer = port.channels[i] ? port.channels[i]->buffer : nullptr;
            if (!buffer) continue;
            CBlockBufferPool::addRef(buffer);
            entry.connection->deliver(port.records[i].code, buffer);
        }
        entry.connection->blockLength = m_blockLength;
    }
}

void CAudioProcessBase::combineChannel(CAudioChannelDesc& record, CAudioChannelDesc* const* links,
                                       int32_t n) {
    const int32_t mode = m_comboMode;
    const bool maximum = mode == kAudioComboMax;
    CAudioMixAccumulator accumulator;
    accumulator.begin(m_pool, m_blockLength, false);
    // The links are taken walking the array backwards: the last one met by the rebuild first.
    for (int32_t k = n - 1; k >= 0; --k)
        if (links[k]->buffer) accumulator.add(links[k]->buffer, maximum);
    releaseBuffer(record.buffer);
    if (mode == kAudioComboAvg)
        record.buffer = finishAverageMix(accumulator, 1.0 / double(n));
    else
        record.buffer = accumulator.finish(maximum);
}

double* CAudioProcessBase::finishAverageMix(CAudioMixAccumulator& a, double factor) {
    if (a.count == 0) return nullptr;
    double* out = a.pool->acquire(bufferBytes(a.blockLength));
    const int32_t frames = a.blockLength;
    const double* f = a.first;
    const double* s = a.second;
    const double* t = a.third;
    if (a.count == 1) {
        for (int32_t i = 0; i < frames; ++i) out[i] = f[i] * factor;
    } else if (a.count == 2) {
        for (int32_t i = 0; i < frames; ++i) {
            const double s2 = a.power ? s[i] * s[i] : s[i];
            out[i] = (s2 + f[i]) * factor;
        }
    } else {
        for (int32_t i = 0; i < frames; ++i) {
            const double s2 = a.power ? s[i] * s[i] : s[i];
            const double t2 = a.power ? t[i] * t[i] : t[i];
            out[i] = (t2 + (s2 + f[i])) * factor;
        }
    }
    if (a.firstOwned) CBlockBufferPool::release(a.first);
    a.first = a.second = a.third = nullptr;
    a.firstOwned = false;
    a.count = 0;
    return out;
}

void CAudioProcessBase::finishBlock() {
    for (CAudioChannelDesc* record = m_combinedHead; record; record = record->next)
        releaseBuffer(record->buffer);
    for (CAudioProcessConnection* connection : m_connectionList) {
        if (!connection) break;
        for (int32_t i = 0; i < connection->channelCount; ++i) releaseBuffer(connection->descs[i].buffer);
    }
}

bool CAudioProcessBase::rebuildInputs() {
    m_graphChangeCount = 0;
    const double oldRate = m_inputRate;
    const int32_t oldLatency = m_inputLatency;
    m_inputLatency = 0;
    // Buffers of the combined records were released by the last finishBlock.
    m_combinedHead = nullptr;
    m_linkPointers.clear();
    bool layoutChanged = false;
    bool rateSeen = false;

    for (int32_t p = 0; p < m_ports.count();) {
        CAudioProcessPort& port = m_ports[p];
        if (port.number != 0 && port.connections.isEmpty() && port.forwardLinks.isEmpty()) {
            m_ports.removeAt(p);
            layoutChanged = true;
            continue;
        }
        // Group the incoming descriptors of this port by channel number.
        int32_t members[kAudioPortChannels] = {};
        CAudioChannelDesc* firstOf[kAudioPortChannels] = {};
        for (int32_t c = 0; c < port.connections.count(); ++c) {
            CAudioProcessConnection& connection = port.connections[c];
            if (!rateSeen) {
                m_inputRate = connection.sampleRate;
                rateSeen = true;
            }
            for (int32_t i = 0; i < connection.channelCount; ++i) {
                CAudioChannelDesc& d = connection.descs[i];
                if (d.fourth != connection.key) continue;
                if (d.latency > m_inputLatency) m_inputLatency = d.latency;
                const int32_t channel = d.code;
                if (channel < 0 || channel >= kAudioPortChannels) continue;
                if (members[channel]++ == 0) firstOf[channel] = &d;
            }
        }
        int32_t position = 0;
        for (int32_t channel = 0; channel < kAudioPortChannels; ++channel) {
            if (members[channel] == 0) continue;
            CAudioChannelDesc& record = port.records[position];
            const int32_t group = firstOf[channel]->group;
            if (record.code != channel || record.group != group) {
                port.changeCount++;
                layoutChanged = true;
            }
            record.code = channel;
            record.group = group;
            record.fourth = members[channel];
            if (members[channel] >= 2) {
                record.next = m_combinedHead;
                m_combinedHead = &record;
                for (int32_t c = 0; c < port.connections.count(); ++c) {
                    CAudioProcessConnection& connection = port.connections[c];
                    for (int32_t i = 0; i < connection.channelCount; ++i) {
                        CAudioChannelDesc& d = connection.descs[i];
                        if (d.fourth == connection.key && d.code == channel) m_linkPointers.add(&d);
                    }
                }
                port.channels[position] = &record;
            } else {
                record.next = nullptr;
                port.channels[position] = firstOf[channel];
            }
            ++position;
        }
        if (position != port.channelCount) {
            for (int32_t i = position; i < kAudioPortChannels; ++i) {
                port.records[i].code = -1;
                port.records[i].fourth = 0;
                port.records[i].next = nullptr;
                port.channels[i] = nullptr;
            }
            port.channelCount = position;
            port.changeCount++;
            layoutChanged = true;
        }
        ++p;
    }

    const bool latencyChanged = m_inputLatency != oldLatency;
    const bool rateChanged = m_inputRate != oldRate;
    for (CAudioProcessPort& port : m_ports)
        for (CAudioChannelDesc& record : port.records) record.latency = m_inputLatency;

    bool refreshed = false;
    for (CAudioProcessPort& port : m_ports) {
        if (!latencyChanged && !rateChanged && port.changeCount <= 0) continue;
        port.changeCount = 0;
        for (const CAudioProcessForwardLink& link : port.forwardLinks)
            link.connection->setFormat(port.records, port.channelCount, m_inputRate);
        refreshed = true;
    }
    if (refreshed || latencyChanged || rateChanged) rebuildForwardList();

    updateDelayLines(rateChanged);
    return rateChanged || layoutChanged || latencyChanged;
}

void CAudioProcessBase::runUpdate(bool forced) {
    if (forced) {
        for (CAudioParamUpdateFlag* node : m_subscriptions)
            if (node->groupMask) *node->groupMask = ~0u;
        for (uint32_t* mask : m_constantMasks) *mask = ~0u;
    }
    const double step = m_inputRate > 0.0 ? double(m_blockLength) / m_inputRate : 0.0;
    for (int32_t i = 0; i < m_timers.count();) {
        CAudioProcessTimer& timer = m_timers[i];
        if (timer.remaining <= 0.0) {
            if (timer.flag) *timer.flag = 1;
            m_timers.removeAt(i);
        } else {
            timer.remaining -= step;
            ++i;
        }
    }
    update();
    if (forced)
        for (uint32_t* mask : m_constantMasks) *mask = 0;
    for (CAudioParamUpdateFlag* node : m_subscriptions)
        if (node->groupMask) *node->groupMask = 0;
    m_formatChanged = false;
    m_paramChanged = m_timers.isEmpty() ? 0 : 1;
}

// --- Latency compensation ---------------------------------------------------------------------

void CAudioProcessBase::updateDelayLines(bool recreate) {
    m_latencyLineList.clear();
    // 15 ms of the input rate, halves away from zero: both the fade and the ring's least delay.
    const int32_t fadeLength = std::max(int32_t(std::lround(m_inputRate * 0.015)), int32_t(1));
    for (CAudioProcessPort& port : m_ports) {
        for (int32_t c = 0; c < port.connections.count(); ++c) {
            CAudioProcessConnection& connection = port.connections[c];
            int32_t used = 0;
            for (int32_t i = 0; i < connection.channelCount; ++i) {
                CAudioChannelDesc& d = connection.descs[i];
                if (d.fourth != connection.key || d.latency == m_inputLatency) continue;
                CAudioLatencyLine* line = nullptr;
                if (used < connection.latencyLines.count()) {
                    line = connection.latencyLines[used];
                } else {
                    line = poolNew<CAudioLatencyLine>();
                    if (!line) storageExhausted(sizeof(CAudioLatencyLine));
                    connection.latencyLines.add(line);
                }
                if (!line->delay || recreate) {
                    delete line->delay;
                    line->delay = new CDSPModDelay();
                    line->delay->setup(m_pool, 1024, fadeLength, m_compInput, fadeLength);
                } else if (line->channel != d.code || line->group != d.group) {
                    // Another channel's past must not leak into this one.
                    line->delay->reset();
                }
                line->channel = d.code;
                line->group = d.group;
                line->desc = &d;
                // A fresh line takes the delay at once; one that has run fades to it.
                line->delay->mainTap.setTarget(m_inputLatency - d.latency, 0.5);
                m_latencyLineList.add(line);
                ++used;
            }
            while (connection.latencyLines.count() > used) {
                destroyLatencyLine(connection.latencyLines.last());
                connection.latencyLines.removeAt(connection.latencyLines.count() - 1);
            }
        }
    }
    m_latencyLineList.add(nullptr);
}

void CAudioProcessBase::processDelayLine(CAudioLatencyLine& line) {
    double* in = line.desc ? line.desc->buffer : nullptr;
    if (!in) return;
    CDSPModDelay& delay = *line.delay;
    delay.settleFresh(in, m_blockLength);
    if (CBlockBufferPool::refCount(in) == 1) {
        delay.process(in, in, m_blockLength);
        return;
    }
    // Someone else still reads the producer's buffer: the delayed block goes into a new one.
    double* out = m_pool->acquire(bufferBytes(m_blockLength));
    delay.process(in, out, m_blockLength);
    CBlockBufferPool::release(in);
    line.desc->buffer = out;
}

void CAudioProcessBase::resetLatencyDelay(CAudioLatencyLine& line) {
    line.delay->reset();
}

CError* CAudioProcessBase::addParamFilter(const CAudioParamFilterDef& filterDef, const CString& suffix,
                                          const CAudioProcessDefBaseInit& processDef) {
    CAudioParamCollector* collector = m_context ? m_context->collector : nullptr;
    CAudioParamFilter* filter = filterDef.newFilter();
    if (!filter || !collector) {
        delete filter;
        return chainError(
            nullptr, KEL_LOC("Audio/CAudioProcessBase", __LINE__), name(),
            CString("@kelstr_CAudioProcessBase_addParamFilter_NoFilter The parameter filter could "
                    "not be made."));
    }
    CString base(name());
    if (!suffix.isEmpty()) base.append(suffix);
    CStringArray sources;
    CStringArray destinations;
    for (const CString& source : filterDef.sourceNames())
        sources.add(processDef.resolveParamName(source, base));
    for (const CString& destination : filterDef.destinationNames())
        destinations.add(processDef.resolveParamName(destination, base));
    if (CError* error = filter->init(filterDef, *collector, sources, destinations)) {
        delete filter;
        return chainError(error, KEL_LOC("Audio/CAudioProcessBase", __LINE__), name());
    }
    filter->attach();
    m_filters.add(filter);
    return nullptr;
}

} // namespace kel
