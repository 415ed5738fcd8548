/*
 * Feeds the channels of input port 0 to audio modules, one module for all channels or one per
 * channel, and hands the buffers they produce to the connected destinations. For each block
 * process() prepares, which brings pending changes in through update(), runs the run list, blends
 * running cross-fades into the new modules' outputs and delivers those. update() rebuilds the
 * instances after a format change; otherwise it turns raised slot masks into in-place updates or
 * module replacements, then settles finished cross-fades. Replacements only raise dirty flags,
 * which update() works off last, so the raw pointers in the output table and run list are renewed
 * before modules run. Modules taken out of service go to a spare list and are reset before reuse.
 */
#include "Audio/Graph/CAudioProcessTerminalBase.h"

#include "Audio/Env/CAudioBuildBudget.h"
#include "Audio/Env/CAudioLogQueue.h"
#include "Audio/Env/CBlockBufferPool.h"
#include "Audio/Graph/CAudioBandQueue.h"
#include "Audio/Graph/CAudioProcessDefBase.h"
#include "Audio/Params/CAudioParamAllocDef.h"
#include "Audio/Params/CAudioParamStorage.h"
#include "Core/Base/KelLog.h"
#include "Core/Base/KelMath.h"

#include <cmath>
#include <numbers>

namespace kel {

namespace {

// A module's outputs before it declares its own: one per input, with the input's code and group
// and the given latency, no buffer.
void setDefaultOutputs(CAudioModule& module, int32_t latency) {
    module.outputCount = module.inputCount;
    for (int32_t i = 0; i < module.inputCount; ++i) {
        const CAudioChannelDesc* input = *module.inputSlots[i];
        CAudioChannelDesc& out = module.outputs[i];
        // A module can have an input slot that leads to no descriptor; its output then gets code
        // -1 and group 0 instead of a read through null.
        out.code = input ? input->code : -1;
        out.group = input ? input->group : 0;
        out.latency = latency;
        out.buffer = nullptr;
    }
}

} // namespace

namespace {

// What a slot reads while it is bound to nothing: no format, no values.
const CAudioParamStorage g_unboundStorage{};

// The shortest cross-fade, in seconds.
constexpr double kMinXfadeLength = 0.0001;

// The bit a write of group g raises in a slot's mask, as the hand-over computes it.
uint32_t groupBit(int32_t g) {
    // The remainder keeps the shift below 32, where it is defined. Groups 32 apart share a bit:
    // group 33 gives bit 1, as group 1 does, so a write to one may also mark instances of the
    // other, but a write is not missed.
    return 1u << (uint32_t(g) % 32u);
}

} // namespace

CAudioProcessTerminalBase::~CAudioProcessTerminalBase() {
    // Newest first, as they were made; each record deletes its modules.
    m_crossfades.clear();
    for (int32_t i = m_instances.count() - 1; i >= 0; --i) poolDelete(m_instances[i]);
    m_instances.clear();
    // Spares are held by no instance record, so they are deleted here one by one; the records
    // above came from the pool and go back through poolDelete.
    for (int32_t i = m_spares.count() - 1; i >= 0; --i) delete m_spares[i];
    m_spares.clear();
}

// --- Initialisation ----------------------------------------------------------------------------

CError* CAudioProcessTerminalBase::init() {
    const CAudioProcessDefBase* def = definition();
    // The table is indexed by slot index, not by position. Slots 0 and 3 give a highest index of 3
    // and four entries, of which 1 and 2 keep index -1; without a definition the table has no
    // entries.
    m_highestSlot = -1;
    if (def) {
        for (const auto& entry : def->paramSlots())
            if (entry.key > m_highestSlot) m_highestSlot = entry.key;
    }
    // Sized once: the hand-over keeps pointers to the masks and values of the table.
    m_slots.setCount(m_highestSlot + 1);
    // Every entry gets a readable storage before any binding is tried, so a slot that the
    // definition skips still leads to an object and not to null.
    for (CAudioProcessParamSlot& slot : m_slots) slot.value = &g_unboundStorage;
    if (def) {
        for (const auto& entry : def->paramSlots()) {
            const CAudioParamAllocDef* slotDef = entry.value;
            if (!slotDef || entry.key < 0) continue;
            CAudioProcessParamSlot& slot = m_slots[entry.key];
            slot.index = entry.key;
            slot.isSmoothUpdate = slotDef->isSmoothUpdate() ? 1 : 0;
            slot.useAllGroups = slotDef->useAllGroups() ? 1 : 0;
            // A binding deferred by a busy collector leaves the slot reading nothing; the process
            // is made again at the next block (bindingDeferred).
            linkParam(*slotDef, &slot.value, &slot.groupMask);
            if (!slot.value) slot.value = &g_unboundStorage;
        }
    }
    // The list holds its terminating null from the start, so a caller of runList() can walk it
    // before the first update has built it.
    m_runList.clear();
    m_runList.add(nullptr);
    m_runCount = 0;
    m_runListJoinsBands = false;
    m_runListDirty = false;
    const double length = def ? def->xfadeLength() : 0.0;
    m_xfadeLength = length > kMinXfadeLength ? length : kMinXfadeLength;
    return nullptr;
}

bool CAudioProcessTerminalBase::findParamSlotValue(int32_t index, const CAudioParamStorage*& value) const {
    // Entries the definition skips hold index -1, so comparing the stored index with the requested
    // one refuses them as well as indexes outside the table. On false, value is left as it was.
    if (index < 0 || index >= m_slots.count() || m_slots[index].index != index) return false;
    value = m_slots[index].value;
    return true;
}

CObject* CAudioProcessTerminalBase::moduleDefinition() const {
    // Modules read attributes of the definition, which caches their converted forms: the only
    // change a module makes to it.
    return const_cast<CAudioProcessDefBase*>(definition());
}

int32_t CAudioProcessTerminalBase::moduleParamSlotCount() const {
    return definition() ? definition()->paramSlots().count() : 0;
}

const CAudioParamAllocDef* CAudioProcessTerminalBase::moduleParamSlot(int32_t position) const {
    if (!definition() || position < 0) return nullptr;
    // Position counts declared slots and is not a slot index: with slots 0 and 3 declared,
    // position 1 gives slot 3. A position past the last slot ends the walk and gives null.
    for (const auto& entry : definition()->paramSlots())
        if (position-- == 0) return entry.value;
    return nullptr;
}

// --- Modules and instances -----------------------------------------------------------------------

void CAudioProcessTerminalBase::makeModule(CAudioModuleInstance& instance) {
    // Spares are taken from the end of the list, so the module parked last is the first to return.
    // A spare keeps its owner, pool and registered parameters from when it was made and needs only
    // the reset; group, channel, inputs and outputs are for the caller to set in both cases.
    CAudioModule* module = nullptr;
    if (!m_spares.isEmpty()) {
        module = m_spares.last();
        m_spares.removeAt(m_spares.count() - 1);
        // A parked module still holds the signal state of its last service, which belongs to
        // another channel or to parameters long gone.
        module->reset();
    } else {
        module = newModule();
        module->owner = this;
        module->kernelContext = m_kernelContext;
        module->bufferPool = m_pool;
        module->elementIndex = m_elementIndex;
        module->setChangedFlagSlots(m_highestSlot + 1);
        module->registerParams();
    }
    // Whatever the instance still holds is destroyed here. A caller that wants to keep that module
    // must first move the pointer elsewhere and null it, as startModule does.
    delete instance.module;
    instance.module = module;
}

CAudioModuleInstance* CAudioProcessTerminalBase::newInstance() {
    CAudioModuleInstance* instance = poolNew<CAudioModuleInstance>();
    if (!instance) storageExhausted(sizeof(CAudioModuleInstance));
    makeModule(*instance);
    return instance;
}

void CAudioProcessTerminalBase::parkModule(CAudioModule* module) {
    // Null is accepted so that callers can park an instance's old module without asking whether
    // there is one.
    if (!module) return;
    // Buffers are handed on every block; one still held here would never come back.
    for (int32_t j = 0; j < module->outputCount; ++j) {
        if (module->outputs[j].buffer) CBlockBufferPool::release(module->outputs[j].buffer);
        module->outputs[j].buffer = nullptr;
    }
    clearChangedFlags(*module);
    m_spares.add(module);
}

void CAudioProcessTerminalBase::removeInstance(int32_t index) {
    if (index < 0 || index >= m_instances.count()) return;
    CAudioModuleInstance* instance = m_instances[index];
    // The cross-fade list only borrows its records, so the record has to leave that list before it
    // is deleted; otherwise later walks over the list would follow a dangling pointer.
    const int32_t inList = m_crossfades.indexOf(instance);
    if (inList >= 0) m_crossfades.removeAt(inList);
    m_instances.removeAt(index);
    poolDelete(instance);
    // The run list may still name a module of the deleted record, so it must be rebuilt before the
    // next run.
    m_runListDirty = true;
}

int32_t CAudioProcessTerminalBase::port0Position(int32_t channel) const {
    const CAudioProcessPort* port = port0();
    if (!port) return -1;
    for (int32_t i = 0; i < port->channelCount && i < kAudioPortChannels; ++i)
        if (port->records[i].code == channel) return i;
    return -1;
}

void CAudioProcessTerminalBase::rebuildInstances() {
    CAudioProcessPort* port = port0();
    const int32_t channelCount = port ? port->channelCount : 0;
    // Collects the instances made in this pass, because their init() has to wait until rate,
    // latency, inputs and default outputs are set at the end. Instances that survive are not
    // initialised again.
    CAudioModuleInstance* created[kAudioPortChannels] = {};
    int32_t createdCount = 0;
    const CAudioProcessDefBase* def = definition();

    if (def && def->isTerminalWhole()) {
        if (m_instances.isEmpty()) {
            CAudioModuleInstance* instance = newInstance();
            instance->module->group = m_group;
            instance->module->channel = -1;
            m_instances.add(instance);
            created[createdCount++] = instance;
            m_runListDirty = true;
        }
        CAudioModule& module = *m_instances[0]->module;
        // The slot stores the address of the port's channel pointer, not the descriptor itself, so
        // the module follows whatever descriptor the port puts there later. Without a port the
        // channel count is 0 and port is not touched.
        for (int32_t i = 0; i < channelCount; ++i) module.inputSlots[i] = &port->channels[i];
        for (int32_t i = channelCount; i < CAudioModule::kMaxInputs; ++i) module.inputSlots[i] = nullptr;
        module.inputCount = channelCount;
    } else {
        // Vanished channels go first. The index moves on only when an instance stays, since a
        // removal shifts the next one into place i. Survivors keep their module and take the
        // channel's current group.
        for (int32_t i = 0; i < m_instances.count();) {
            CAudioModuleInstance& instance = *m_instances[i];
            const int32_t position = port0Position(instance.module->channel);
            if (position >= 0) {
                instance.module->group = port->records[position].group;
                ++i;
            } else {
                parkModule(instance.module);
                // The record deletes the modules it holds, so the parked module must be detached
                // before removeInstance; otherwise the spare list would keep a pointer to a
                // deleted object.
                instance.module = nullptr;
                removeInstance(i);
            }
        }
        for (int32_t channel = 0; channel < kAudioPortChannels; ++channel) {
            const int32_t position = port0Position(channel);
            if (position < 0) continue;
            // Instances stay in channel order, so the outputs keep the order of the inputs.
            int32_t at = 0;
            bool exists = false;
            // Stops at the first instance whose channel is not below the wanted one. With channels
            // 0 and 2 present and 1 wanted, it stops at position 1, where the new instance is
            // inserted; if the channel is already there, nothing is made.
            for (; at < m_instances.count(); ++at) {
                const int32_t c = m_instances[at]->module->channel;
                if (c == channel) exists = true;
                if (c >= channel) break;
            }
            if (exists) continue;
            CAudioModuleInstance* instance = newInstance();
            instance->module->group = port->records[position].group;
            instance->module->channel = channel;
            m_instances.insertAt(at, instance);
            created[createdCount++] = instance;
            m_runListDirty = true;
        }
        for (CAudioModuleInstance* instance : m_instances) {
            CAudioModule& module = *instance->module;
            // Every instance left at this point has its channel in port 0, so the position is not
            // -1. Without a port the first loop has removed all instances and this body does not
            // run.
            module.inputSlots[0] = &port->channels[port0Position(module.channel)];
            for (int32_t i = 1; i < CAudioModule::kMaxInputs; ++i) module.inputSlots[i] = nullptr;
            module.inputCount = 1;
        }
    }

    for (CAudioModuleInstance* instance : m_instances) {
        CAudioModule& module = *instance->module;
        module.sampleRate = m_inputRate;
        module.inputLatency = m_inputLatency;
        setDefaultOutputs(module, m_inputLatency);
    }
    for (int32_t i = 0; i < createdCount; ++i) created[i]->module->init();
}

// --- Flags -------------------------------------------------------------------------------------

void CAudioProcessTerminalBase::raiseAllFlags(CAudioModule& module) const {
    for (uint8_t* flag : module.changedFlags)
        if (flag) *flag = 1;
    module.formatChanged = true;
    module.needsUpdate = true;
}

void CAudioProcessTerminalBase::clearChangedFlags(CAudioModule& module) const {
    for (uint8_t* flag : module.changedFlags)
        if (flag) *flag = 0;
    module.formatChanged = false;
    module.needsUpdate = false;
}

void CAudioProcessTerminalBase::markSlot(CAudioModule& module, int32_t slotIndex) {
    // A slot beyond the module's flag table, or one with a null flag, still requests an update
    // below; the module then just has no flag telling it which slot changed.
    if (slotIndex < module.changedFlags.count()) {
        uint8_t* flag = module.changedFlags[slotIndex];
        if (flag) *flag = 1;
    }
    module.needsUpdate = true;
}

// --- Cross-fades -------------------------------------------------------------------------------

void CAudioProcessTerminalBase::clearCrossfade(CAudioModuleInstance& instance) {
    // restartWaiting is left alone: a restart held back by the build budget does not belong to the
    // running cross-fade and must outlive it. restartRequested is dropped, so a caller that still
    // needs that change has to apply it first, as reset() does.
    instance.crossfadeRunning = 0;
    instance.timerFired = 0;
    instance.restartRequested = 0;
    instance.wait = 0;
    instance.remaining = 0;
    instance.oscillatorCount = 0;
}

void CAudioProcessTerminalBase::endAllCrossfades() {
    if (m_crossfades.isEmpty()) return;
    // The new module stays in service and takes over at full level, wherever the blend stood.
    for (CAudioModuleInstance* instance : m_crossfades) {
        parkModule(instance->oldModule);
        instance->oldModule = nullptr;
        clearCrossfade(*instance);
    }
    m_crossfades.clear();
    m_runListDirty = true;
}

bool CAudioProcessTerminalBase::startModule(CAudioModuleInstance& instance) {
    // When a restart follows a finished cross-fade, the module replaced last time is still held
    // here. Parking it first puts it at the end of the spare list, where makeModule below picks it
    // up again, so repeated restarts need no further allocation.
    parkModule(instance.oldModule);
    CAudioModule* old = instance.module;
    instance.oldModule = old;
    // makeModule deletes the module it finds in the instance. Clearing the pointer keeps the old
    // module alive, now held only by oldModule.
    instance.module = nullptr;
    makeModule(instance);
    m_refreshOutputPointers = true;
    m_runListDirty = true;

    CAudioModule& module = *instance.module;
    module.group = old->group;
    module.channel = old->channel;
    module.sampleRate = old->sampleRate;
    module.inputLatency = old->inputLatency;
    for (int32_t i = 0; i < CAudioModule::kMaxInputs; ++i) module.inputSlots[i] = old->inputSlots[i];
    module.inputCount = old->inputCount;
    setDefaultOutputs(module, old->inputLatency);
    module.init();
    // A fresh or reused module has computed nothing from the current values, so every flag is
    // raised for its first update and cleared afterwards, which keeps the next block from treating
    // the same values as new.
    raiseAllFlags(module);
    module.update();
    clearChangedFlags(module);

    bool sameChannels = module.outputCount == old->outputCount;
    bool sameLatency = true;
    // The outputs are compared only after update(), because a module may change its output count
    // or latency there. The walk ends at the first channel that differs, as the table must be
    // declared again in that case whatever the latencies are.
    for (int32_t j = 0; sameChannels && j < module.outputCount; ++j) {
        const CAudioChannelDesc& a = module.outputs[j];
        const CAudioChannelDesc& b = old->outputs[j];
        if (a.code != b.code || a.group != b.group) sameChannels = false;
        if (a.latency != b.latency) sameLatency = false;
    }
    // The destinations, which look buffers up by code, learn other channels or latencies.
    if (!sameChannels || !sameLatency) m_declareOutputs = true;
    if (!sameChannels || !m_playedSinceReset || CAudioBuildBudget::isOpen()) {
        // Nothing to blend channel by channel, or nothing of the old module heard since the last
        // reset (a restored session, a host's first values) or while the output is held silent
        // (a program being built): the new module takes over at once, so the output is the same
        // to the bit whichever way its values came.
        parkModule(old);
        instance.oldModule = nullptr;
        clearCrossfade(instance);
        return false;
    }

    const int32_t h = m_crossfadeLength > 0 ? m_crossfadeLength : 1;
    const double step = std::numbers::pi / double(h);
    instance.crossfadeRunning = 1;
    instance.timerFired = 0;
    instance.restartRequested = 0;
    instance.oscillatorCount = module.outputCount;
    for (int32_t j = 0; j < module.outputCount; ++j) {
        CAudioModuleInstance::COscillator& osc = instance.oscillators[j];
        // The recurrence starts at 0.5 cos(0), with 0.5 cos(step) as the value before it, since
        // the cosine is even. For h = 4 the states are 0.5, 0.354, 0 and -0.354, so the old
        // output's gain runs 1, 0.854, 0.5, 0.146 and the new one's is the rest to 1.
        osc.state = 0.5;
        osc.previous = 0.5 * std::sin(std::numbers::pi / 2.0 - step);
        osc.coefficient = 2.0 * std::cos(step);
    }
    int32_t latest = 0;
    for (int32_t j = 0; j < module.outputCount; ++j)
        if (module.outputs[j].latency > latest) latest = module.outputs[j].latency;
    // A new module with less latency than the input has nothing of the old output to wait for.
    const int32_t wait = latest - m_inputLatency;
    // The new module's output carries its own signal only after its latency has passed, so the old
    // output plays on until then. With an input latency of 100 and a largest output latency of 164
    // the wait is 64 frames, shared by all outputs.
    instance.wait = wait > 0 ? wait : 0;
    instance.remaining = h;
    const double rate = m_inputRate > 0.0 ? m_inputRate : 1.0;
    // The timer spans wait and blend together and raises timerFired in the record; update() then
    // parks the old module or starts the requested restart.
    addTimer(double(instance.wait + h) / rate, &instance.timerFired);
    m_paramChanged = 1;
    return true;
}

void CAudioProcessTerminalBase::mixCrossfade(CAudioModuleInstance& instance) {
    CAudioModule* current = instance.module;
    CAudioModule* old = instance.oldModule;
    if (!current || !old) return;
    const int32_t n = m_blockLength > 0 ? m_blockLength : 0;
    // The block is split into old output, blend and new output. With 64-frame blocks, a wait of
    // 100 and a blend of 48, the first block is all old; the second has 36 old and 28 blended; the
    // third has 20 blended and 44 new; from then on the new output passes whole.
    const int32_t waitSpan = instance.wait < n ? instance.wait : n;
    const int32_t blendLimit = n - waitSpan;
    const int32_t blendSpan = instance.remaining < blendLimit ? instance.remaining : blendLimit;
    const int32_t count = current->outputCount < old->outputCount ? current->outputCount : old->outputCount;
    for (int32_t j = 0; j < count; ++j) {
        double* from = old->outputs[j].buffer;
        double* to = current->outputs[j].buffer;
        // The old module gives up its buffer here, so each path below must either pass it on or
        // release it exactly once.
        old->outputs[j].buffer = nullptr;
        double* result = nullptr;
        if (!from || !to) {
            // A module that left no buffer: the other one (or nothing) goes on.
            result = to ? to : from;
        } else if (waitSpan == n) {
            // Only the old output this block: its buffer goes on as it is.
            result = from;
            CBlockBufferPool::release(to);
        } else if (waitSpan == 0 && blendSpan == 0) {
            result = to;
            CBlockBufferPool::release(from);
        } else {
            // The blend goes into a buffer of its own and both sources are released after it.
            // Either source could be shared by reference with another reader, so neither is
            // written to.
            result = m_pool->acquire(n * int32_t(sizeof(double)));
            int32_t i = 0;
            for (; i < waitSpan; ++i) result[i] = from[i];
            CAudioModuleInstance::COscillator& osc = instance.oscillators[j];
            double e = osc.state;
            double previous = osc.previous;
            const double c = osc.coefficient;
            for (const int32_t end = waitSpan + blendSpan; i < end; ++i) {
                result[i] = (e + 0.5) * from[i] + (0.5 - e) * to[i];
                const double next = c * e - previous;
                previous = e;
                e = next;
            }
            // The oscillator state is kept in the record, so a blend that spans several blocks
            // goes on at the next frame without a step in the gain.
            osc.state = e;
            osc.previous = previous;
            for (; i < n; ++i) result[i] = to[i];
            CBlockBufferPool::release(from);
            CBlockBufferPool::release(to);
        }
        // The result always lands in the new module's output, because the output pointers used for
        // delivery designate that module's records.
        current->outputs[j].buffer = result;
    }
    // Outputs the old module has beyond the shared ones are not delivered.
    for (int32_t j = count; j < old->outputCount; ++j) {
        if (old->outputs[j].buffer) CBlockBufferPool::release(old->outputs[j].buffer);
        old->outputs[j].buffer = nullptr;
    }
    instance.wait -= waitSpan;
    instance.remaining -= blendSpan;
}

// --- Update ------------------------------------------------------------------------------------

void CAudioProcessTerminalBase::update() {
    if (m_formatChanged) {
        // Cross-fades end before the rebuild, which may remove their instances. Their old modules
        // go to the spare list, where new channels can pick them up.
        endAllCrossfades();
        rebuildInstances();
        m_declareOutputs = true;
        // Timers write to flags inside instance records, and the rebuild may just have deleted
        // some of those, so the timers are dropped before they can fire.
        clearTimers();
        m_paramChanged = 0;
        // At 48000 Hz the shortest length of 0.0001 s gives 4.8, rounded to 5 frames. At least one
        // frame is kept, since the oscillator step divides by this length.
        const int32_t h = roundHalfAway(m_inputRate * m_xfadeLength);
        m_crossfadeLength = h > 0 ? h : 1;
        for (CAudioModuleInstance* instance : m_instances) {
            CAudioModule& module = *instance->module;
            raiseAllFlags(module);
            module.update();
            clearChangedFlags(module);
        }
    } else {
        const CAudioProcessDefBase* def = definition();
        // One smooth slot among the changed ones makes the whole change smooth: values of other
        // slots written in the same block then also arrive through a new module and are not
        // applied in place.
        bool smooth = def && def->isSmoothUpdate();
        bool changed = false;
        for (const CAudioProcessParamSlot& slot : m_slots) {
            if (slot.index < 0 || slot.groupMask == 0) continue;
            changed = true;
            if (slot.isSmoothUpdate) smooth = true;
            if (slot.useAllGroups) {
                for (CAudioModuleInstance* instance : m_instances) markSlot(*instance->module, slot.index);
                continue;
            }
            // A single-group parameter (or one without a format yet) is written as group 0,
            // whatever the group of the instance reading it.
            const CAudioParamStorage* storage = slot.value;
            // With a single-group storage only bit 0 of the mask counts, so an instance of group 2
            // is marked by a write to group 0. With a storage that has several groups the same
            // instance needs bit 2.
            const bool groupZero = !storage || !storage->isFormatDefined() || storage->isSingleGroup();
            for (CAudioModuleInstance* instance : m_instances) {
                CAudioModule& module = *instance->module;
                if (slot.groupMask & groupBit(groupZero ? 0 : module.group)) markSlot(module, slot.index);
            }
        }
        // The flag is read and cleared before the instances are visited, so if some restart is
        // held back again, the timer set below can raise it anew for a later block.
        const bool retry = m_restartDue != 0;
        m_restartDue = 0;
        if (changed || retry) {
            bool waiting = false;
            for (CAudioModuleInstance* instance : m_instances) {
                CAudioModule& module = *instance->module;
                // An instance is visited for new values or for a restart still owed from an
                // earlier block, which carries no marks of its own.
                if (!module.needsUpdate && !instance->restartWaiting) continue;
                // An owed restart rules out the in-place path even when the present change is not
                // smooth; the module built later reads all current values, this change included.
                if (!smooth && !instance->restartWaiting) {
                    module.update();
                    module.formatChanged = false;
                    module.needsUpdate = false;
                } else if (instance->crossfadeRunning) {
                    // The change waits for the running cross-fade and then gets one of its own.
                    instance->restartRequested = 1;
                    // The request now lies with the running cross-fade, so the instance is no
                    // longer counted as waiting for the budget.
                    instance->restartWaiting = 0;
                    module.needsUpdate = false;
                } else if (!CAudioBuildBudget::take(CAudioBuildBudget::kModuleCost)) {
                    // A restart makes and sets up a module: under a spent budget it waits.
                    instance->restartWaiting = 1;
                    waiting = true;
                } else {
                    instance->restartWaiting = 0;
                    // Only an instance without a running cross-fade gets here, so it cannot enter
                    // the list twice.
                    if (startModule(*instance)) m_crossfades.add(instance);
                }
            }
            // Marks of a held-back restart can go as well: restartWaiting remembers it, and its
            // new module starts with every flag raised.
            for (CAudioModuleInstance* instance : m_instances) clearChangedFlags(*instance->module);
            if (waiting) addTimer(0.0, &m_restartDue);
        }
    }

    for (int32_t i = 0; i < m_crossfades.count();) {
        CAudioModuleInstance& instance = *m_crossfades[i];
        // A cross-fade started earlier in this same update has its flag at 0 and is passed over.
        if (!instance.timerFired) {
            ++i;
            continue;
        }
        instance.timerFired = 0;
        if (instance.restartRequested) {
            instance.restartRequested = 0;
            // When this returns true the instance has begun another cross-fade and keeps its place
            // in the list. On false the switch was made at once and the record leaves the list
            // below.
            if (startModule(instance)) {
                ++i;
                continue;
            }
        } else {
            parkModule(instance.oldModule);
            instance.oldModule = nullptr;
            clearCrossfade(instance);
            m_runListDirty = true;
        }
        m_crossfades.removeAt(i);
    }

    // This comes after both loops because either may have replaced modules. declareOutputs()
    // collects the pointers itself, so the lighter refresh, enough when channels and latencies
    // stayed the same, is needed only without it.
    if (m_declareOutputs) {
        m_declareOutputs = false;
        m_refreshOutputPointers = false;
        declareOutputs();
    } else if (m_refreshOutputPointers) {
        m_refreshOutputPointers = false;
        collectOutputPointers();
    }
    if (m_runListDirty) rebuildRunList();
}

// --- Outputs -----------------------------------------------------------------------------------

int32_t CAudioProcessTerminalBase::collectOutputPointers() {
    int32_t n = 0;
    int32_t refused = 0;
    for (CAudioModuleInstance* instance : m_instances) {
        CAudioModule& module = *instance->module;
        for (int32_t j = 0; j < module.outputCount; ++j) {
            // Records are taken in instance order and, within an instance, in output order. With a
            // limit of 32, 40 records fill the table with the first 32 and count 8 as refused.
            if (n < CAudioModule::kMaxOutputs) {
                m_outputPointers[n++] = &module.outputs[j];
            } else {
                ++refused;
            }
        }
    }
    for (int32_t i = n; i < CAudioModule::kMaxOutputs; ++i) m_outputPointers[i] = nullptr;
    m_outputPointerCount = n;
    m_outputsRefused = refused > 0;
    return refused;
}

void CAudioProcessTerminalBase::declareOutputs() {
    const int32_t refused = collectOutputPointers();
    if (refused > 0)
        CAudioLogQueue::global().push("Process %s: %d outputs refused (at most 32)", logName(name()),
                                      int(refused));
    CAudioChannelDesc table[CAudioModule::kMaxOutputs];
    for (int32_t i = 0; i < m_outputPointerCount; ++i) {
        table[i].code = m_outputPointers[i]->code;
        table[i].group = m_outputPointers[i]->group;
        table[i].latency = m_outputPointers[i]->latency;
    }
    setOutputFormat(table, m_outputPointerCount, m_inputRate);
}

void CAudioProcessTerminalBase::deliverOutputs(CAudioChannelDesc* const* outputs, int32_t count,
                                               int32_t blockLength) {
    KEL_ASSERT(count == 0 || outputs != nullptr);
    CAudioProcessConnection* connections[kAudioMaxDestinations];
    int32_t d = 0;
    for (int32_t i = 0; i < m_destinations.count() && i < kAudioMaxDestinations; ++i)
        if (m_destConnections[i]) connections[d++] = m_destConnections[i];
    for (int32_t k = 0; k < count; ++k) {
        double* buffer = outputs[k]->buffer;
        // The buffer leaves the module's record before it is handed on, so a later parkModule
        // cannot release it a second time.
        outputs[k]->buffer = nullptr;
        if (!buffer) continue;
        if (d == 0) {
            CBlockBufferPool::release(buffer);
            continue;
        }
        // One reference per destination: the module's own goes to the first.
        CBlockBufferPool::header(buffer)->refCount += d - 1;
        const int32_t code = outputs[k]->code;
        for (int32_t c = 0; c < d; ++c) connections[c]->deliver(code, buffer);
    }
    // The length is set on every connection, also when no output had a buffer, so destinations
    // learn it for silent outputs too.
    for (int32_t c = 0; c < d; ++c) connections[c]->blockLength = blockLength;
}

void CAudioProcessTerminalBase::releaseRefusedOutputs() {
    int32_t n = 0;
    for (CAudioModuleInstance* instance : m_instances) {
        CAudioModule& module = *instance->module;
        // The count must run in the same order as in collectOutputPointers, as it decides which
        // records were left out. Their buffers reach no destination and would otherwise stay taken
        // from the pool.
        for (int32_t j = 0; j < module.outputCount; ++j, ++n) {
            if (n < CAudioModule::kMaxOutputs || !module.outputs[j].buffer) continue;
            CBlockBufferPool::release(module.outputs[j].buffer);
            module.outputs[j].buffer = nullptr;
        }
    }
}

// --- Blocks ------------------------------------------------------------------------------------

void CAudioProcessTerminalBase::rebuildRunList() {
    m_runListDirty = false;
    m_runList.clear();
    for (CAudioModuleInstance* instance : m_instances) {
        m_runList.add(instance->module);
        if (instance->crossfadeRunning && instance->oldModule) m_runList.add(instance->oldModule);
    }
    // The count is taken before the terminating null is added. Two instances, the first of them
    // cross-fading, give new, old, second, null and a count of 3.
    m_runCount = m_runList.count();
    m_runList.add(nullptr);
    m_runListJoinsBands = m_runCount > 0;
    for (int32_t i = 0; i < m_runCount; ++i)
        if (!m_runList[i]->joinsBandQueue()) m_runListJoinsBands = false;
}

void CAudioProcessTerminalBase::process() {
    // Preparation may run update(), which can rebuild the run list and output pointers, so neither
    // is read before this call.
    prepareBlock();
    // Set only after preparation: the update of the first block after a reset must still see
    // false, so that its smooth changes switch at once instead of fading.
    m_playedSinceReset = true;
    if (m_runCount > 0) {
        // The blend reads both modules' outputs at once: nothing of it may wait in a band.
        if (!m_crossfades.isEmpty())
            if (CAudioBandQueue* bands = CAudioBandQueue::active()) bands->flush();
        const int32_t frames = m_blockLength;
        runModules(m_runList.data(), frames);
        // Blending needs the buffers both modules have just filled and has to precede delivery,
        // which takes the buffers out of the new module's records.
        for (CAudioModuleInstance* instance : m_crossfades) mixCrossfade(*instance);
        deliverOutputs(m_outputPointers, m_outputPointerCount, frames);
        if (m_outputsRefused) releaseRefusedOutputs();
    }
    finishBlock();
}

void CAudioProcessTerminalBase::runModules(CAudioModule* const* runList, int32_t frames) {
    for (CAudioModule* const* module = runList; *module; ++module) {
        (*module)->blockLength = frames;
        (*module)->process();
    }
}

bool CAudioProcessTerminalBase::takesBandInput() const {
    // The old module of a cross-fade runs too, and the blend reads both outputs at once.
    return m_runListJoinsBands && m_crossfades.isEmpty();
}

void CAudioProcessTerminalBase::reset() {
    CAudioProcessBase::reset();
    clearTimers();
    m_paramChanged = 0;
    m_playedSinceReset = false;
    for (CAudioModuleInstance* instance : m_instances) instance->module->reset();
    for (CAudioModuleInstance* instance : m_crossfades) {
        if (!instance->restartRequested) continue;
        // The change that waited for this cross-fade would be lost with it: the module in
        // service takes it in place.
        CAudioModule& module = *instance->module;
        raiseAllFlags(module);
        // The channels and rate are unchanged, so the module is to take this as new values only
        // and not as a new format.
        module.formatChanged = false;
        module.update();
        clearChangedFlags(module);
    }
    // Has to follow the loop above: it empties the list and clears the restart requests that the
    // loop reads.
    endAllCrossfades();
    if (m_runListDirty) rebuildRunList();
    // Restarts a build budget held back still wait for their block.
    for (CAudioModuleInstance* instance : m_instances)
        if (instance->restartWaiting) {
            addTimer(0.0, &m_restartDue);
            break;
        }
}

// --- Services to modules -----------------------------------------------------------------------

void CAudioProcessTerminalBase::getInputChannels(CAudioChannelDesc* const** outputs,
                                                 CAudioChannelDesc* const* const* requests, int32_t count,
                                                 int32_t portNumber) const {
    if (count <= 0) return;
    const CAudioProcessPort* port = findPort(portNumber);
    // The outputs are cleared before the port is checked, so a missing port leaves nulls and no
    // stale addresses.
    for (int32_t i = 0; i < count; ++i) outputs[i] = nullptr;
    if (!port) return;
    const int32_t channels =
        port->channelCount < kAudioPortChannels ? port->channelCount : kAudioPortChannels;
    for (int32_t i = 0; i < count; ++i) {
        const CAudioChannelDesc* request = requests[i] ? *requests[i] : nullptr;
        if (!request) continue;
        // Only the low four bits of the requested code name the channel: a code of 18 asks for
        // channel 2.
        const int32_t channel = request->code & 15;
        // Holds the last channel of the right group passed over so far. With channels 0 and 1 in
        // group 0, a single request for channel 5 of group 0 ends with channel 1, while two
        // requests at once would leave that entry null.
        int32_t sameGroup = -1;
        for (int32_t p = 0; p < channels; ++p) {
            const CAudioChannelDesc& record = port->records[p];
            if (record.group != request->group) continue;
            if (record.code == channel) {
                outputs[i] = &port->channels[p];
                break;
            }
            sameGroup = p;
        }
        // A single side channel stands in for every main channel of its group.
        if (!outputs[i] && count == 1 && sameGroup >= 0) outputs[i] = &port->channels[sameGroup];
    }
}

} // namespace kel
