// The leaf process that runs DSP modules: one module instance for all channels of input port 0, or
// one per channel. It binds its definition's parameter slots and hands their values to its modules,
// marks the instances a parameter change concerns and updates them in place or, for smooth
// updates, builds a fresh module and cross-fades to it, and delivers the modules' output buffers to
// its destinations by reference. Everything here runs on the thread that runs the instance's
// blocks (the host's audio thread while rendering); creation happens inside a container's update.
#pragma once

#include "Audio/Graph/CAudioModule.h"
#include "Audio/Graph/CAudioProcessBase.h"
#include "Core/Base/CArray.h"

#include <cstdint>

namespace kel {

class CAudioParamStorage;

// One parameter slot of a terminal: the values a module reads through regModuleParam and the
// group mask the hand-over raises when the bound parameter is written. Slot i of the table is the
// slot with index i; an index the definition skips stays unbound (index -1).
// Plain data, [audio thread].
struct CAudioProcessParamSlot {
    int32_t index = -1;
    uint32_t groupMask = 0;
    uint8_t isSmoothUpdate = 0;
    uint8_t useAllGroups = 0;
    const CAudioParamStorage* value = nullptr;
};

// One module instance of a terminal: the module in service and, while a cross-fade runs, the module
// it replaces, with the cross-fade's counters and one raised-cosine oscillator per output channel.
// Owns both modules. [audio thread]
struct CAudioModuleInstance {
    // e follows 0.5 cos(n pi / h): e_next = coefficient e - previous.
    struct COscillator {
        double state = 0.0;
        double previous = 0.0;
        double coefficient = 0.0;
    };

    // No modules, idle. [audio thread]
    CAudioModuleInstance() = default;
    // Destroys the modules still held. [audio thread]
    ~CAudioModuleInstance() {
        delete module;
        delete oldModule;
    }
    CAudioModuleInstance(const CAudioModuleInstance&) = delete;
    CAudioModuleInstance& operator=(const CAudioModuleInstance&) = delete;

    CAudioModule* module = nullptr;
    CAudioModule* oldModule = nullptr;
    uint8_t crossfadeRunning = 0;
    uint8_t timerFired = 0; // raised by the process timer of the cross-fade
    uint8_t restartRequested = 0;
    // A restart for new values that a spent build budget (CAudioBuildBudget) held back: the module
    // in service plays on with its old values until the next block.
    uint8_t restartWaiting = 0;
    int32_t wait = 0;      // frames of the old module's output still to pass unchanged
    int32_t remaining = 0; // frames of the blend still to come
    COscillator oscillators[CAudioModule::kMaxOutputs];
    int32_t oscillatorCount = 0;
};

// The base of every module process: what runs, marks, replaces and delivers modules, written once
// for every module class (CAudioProcessTerminal<TModule> adds only the making of a module). Made,
// run and destroyed on the thread that runs the instance's blocks.
class CAudioProcessTerminalBase : public CAudioProcessBase, public CAudioModuleOwner {
public:
    // No instances, slots or modules. [audio thread]
    CAudioProcessTerminalBase() = default;
    // Destroys the instances (newest first, with their modules) and the spare modules.
    // [audio thread]
    ~CAudioProcessTerminalBase() override;

    // --- Virtual operations ------------------------------------------------------------------

    // Builds the slot table from the definition's slots (index order; each bound by linkParam)
    // and takes the definition's cross-fade length, at least 0.0001 s. Returns no error.
    // [audio thread]
    CError* init() override;
    // Empties the latency lines, drops the timers, resets every module in service and ends every
    // cross-fade at once; a change that waited for a cross-fade is applied in place. Until the next
    // block, smooth changes replace modules without a cross-fade. [audio thread]
    void reset() override;
    // After a format change: rebuilds the instances and updates every one of them. Otherwise marks
    // the instances the changed slots concern and updates them in place or starts cross-fades;
    // finishes or restarts the cross-fades whose timers fired; declares the outputs when they
    // changed. Called by block preparation. [audio thread]
    void update() override;
    // Prepares the block, runs the modules and the cross-fades, delivers the outputs and finishes
    // the block. [audio thread]
    void process() override;
    // A new module of the process's module class, owned by the caller. [audio thread]
    virtual CAudioModule* newModule() = 0;
    // Runs one block of frames on every module of the null-terminated run list, in order; a
    // module class whose neighbours can share work runs them together. [audio thread]
    virtual void runModules(CAudioModule* const* runList, int32_t frames);
    // True when the modules in service join the band queue (CAudioModule::joinsBandQueue).
    // [audio thread]
    bool takesBandInput() const override;

    // --- Steps of the operations above ------------------------------------------------------

    // Brings the instances in line with port 0 after a format change: one for all channels, or
    // one per channel (instances of vanished channels parked, new channels given new instances);
    // resets every instance's outputs to copies of its input channels and initialises the new
    // ones. [audio thread]
    void rebuildInstances();
    // Replaces the instance's module by a fresh one built with the current parameters; true when a
    // cross-fade from the old module started, false when the switch was made at once: the outputs
    // differ in count, code or group, or no block ran since the last reset. [audio thread]
    bool startModule(CAudioModuleInstance& instance);
    // Gives the instance a module: the last spare one (reset first, so no old signal state leaks
    // into its new service) or a new one, registered with this terminal. A module the instance
    // held is destroyed. [audio thread]
    void makeModule(CAudioModuleInstance& instance);
    // Destroys instance record index and takes it off the cross-fade list; a module the record
    // still holds is destroyed with it (park it first to keep it). [audio thread]
    void removeInstance(int32_t index);
    // The modules to run: each instance's module, followed by its old module while it
    // cross-fades; null-terminated. [audio thread]
    void rebuildRunList();
    // The output table (every instance's output records, at most 32; the rest refused and logged)
    // sent to every destination at the input rate; the output pointers designate those records.
    // [audio thread]
    void declareOutputs();
    // Blends one cross-fading instance's outputs for this block: the old output while the wait
    // lasts, the raised-cosine blend, then the new output. [audio thread]
    void mixCrossfade(CAudioModuleInstance& instance);
    // Hands count output buffers on: released without destinations, otherwise one reference per
    // destination connection, put under each output's code. [audio thread]
    void deliverOutputs(CAudioChannelDesc* const* outputs, int32_t count, int32_t blockLength);

    // --- Services to modules -----------------------------------------------------------------

    // For each of count requested channels (request i leads, like a module's input slot, to a
    // descriptor whose channel and group are used) stores in outputs[i] the address of the
    // matching channel pointer of input port portNumber, or null. One request: the exact channel
    // and group, else the last channel of the same group, else null. Several: exact matches only.
    // No such port: every output null. [audio thread]
    void getInputChannels(CAudioChannelDesc* const** outputs, CAudioChannelDesc* const* const* requests,
                          int32_t count, int32_t portNumber) const override;

    // The value storage of slot index; false for an index the definition does not declare.
    // [audio thread]
    bool findParamSlotValue(int32_t index, const CAudioParamStorage*& value) const override;
    // The process's full name, for the modules' log lines. [audio thread]
    const CString& moduleOwnerName() const override { return name(); }
    // The graph environment record the terminal was made with. [audio thread]
    const CAudioProcessContext* moduleContext() const override { return context(); }
    // The definition the terminal was made from, and its parameter slots in index order.
    // [audio thread]
    CObject* moduleDefinition() const override;
    int32_t moduleParamSlotCount() const override;
    const CAudioParamAllocDef* moduleParamSlot(int32_t position) const override;
    // A module changed its output count or latency in its update: the outputs are declared again
    // at the end of this update, so downstream processes re-read them. [audio thread]
    void moduleFormatChanged() override { m_declareOutputs = true; }

    // --- State, for owners and checks ---------------------------------------------------------

    int32_t instanceCount() const { return m_instances.count(); }                 // [audio thread]
    CAudioModuleInstance& instanceAt(int32_t i) { return *m_instances[i]; }       // [audio thread]
    int32_t spareCount() const { return m_spares.count(); }                       // [audio thread]
    CAudioModule* spareAt(int32_t i) const { return m_spares[i]; }                // [audio thread]
    int32_t crossfadeCount() const { return m_crossfades.count(); }               // [audio thread]
    int32_t runCount() const { return m_runCount; }                               // [audio thread]
    CAudioModule* const* runList() const { return m_runList.data(); }             // [audio thread]
    int32_t crossfadeLength() const { return m_crossfadeLength; }                 // [audio thread]
    double xfadeLength() const { return m_xfadeLength; }                          // [audio thread]
    int32_t highestSlotIndex() const { return m_highestSlot; }                    // [audio thread]
    int32_t slotCount() const { return m_slots.count(); }                         // [audio thread]
    const CAudioProcessParamSlot& slotAt(int32_t i) const { return m_slots[i]; }  // [audio thread]
    int32_t outputPointerCount() const { return m_outputPointerCount; }           // [audio thread]
    CAudioChannelDesc* const* outputPointers() const { return m_outputPointers; } // [audio thread]

private:
    // A new instance record with a module from makeModule. [audio thread]
    CAudioModuleInstance* newInstance();
    // Puts a module out of service into the spare list, its update bytes cleared. [audio thread]
    void parkModule(CAudioModule* module);
    // Ends every running cross-fade at once (old modules parked, list emptied); true when one ran.
    void endAllCrossfades();
    // Clears an instance's cross-fade state (its old module must be gone).
    static void clearCrossfade(CAudioModuleInstance& instance);
    // Raises (or clears) every changed flag of a module, with its update bytes.
    void raiseAllFlags(CAudioModule& module) const;
    void clearChangedFlags(CAudioModule& module) const;
    // Marks one slot changed on an instance's module.
    static void markSlot(CAudioModule& module, int32_t slotIndex);
    // The output pointers rebuilt from the instances; the number of records left out.
    int32_t collectOutputPointers();
    // Releases the output buffers of the records beyond the 32 delivered ones.
    void releaseRefusedOutputs();
    // Position of channel number channel in port 0, or -1.
    int32_t port0Position(int32_t channel) const;

    CAudioChannelDesc* m_outputPointers[CAudioModule::kMaxOutputs] = {};
    int32_t m_outputPointerCount = 0;
    bool m_declareOutputs = false;
    bool m_refreshOutputPointers = false;
    bool m_runListDirty = false;
    bool m_outputsRefused = false;             // the instances hold more output records than are delivered
    CArray<CAudioModuleInstance*> m_instances; // owned, in channel order
    CArray<CAudioModule*> m_runList;           // null-terminated
    int32_t m_runCount = 0;
    // Whether every module of the run list joins the band queue: settled with the run list, so
    // that block preparation asks no module (a module's answer never changes).
    bool m_runListJoinsBands = false;
    CArray<CAudioModule*> m_spares; // owned
    CArray<CAudioModuleInstance*> m_crossfades;
    int32_t m_crossfadeLength = 0;
    // Raised by the timer that brings the restarts a build budget held back to the next block.
    uint8_t m_restartDue = 0;
    double m_xfadeLength = 0.0001;
    // Whether a block ran since the last reset: a smooth change made before the first block takes
    // over at once, as nothing was heard from the module it replaces.
    bool m_playedSinceReset = false;
    int32_t m_highestSlot = -1;
    CArray<CAudioProcessParamSlot> m_slots; // sized once by init: the subscriptions point into it
};

} // namespace kel
