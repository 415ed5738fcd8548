// The base of the DSP kernels that terminal processes own and run on the render thread: what a
// module is told about its owner, its channels and its parameters, and the five operations its
// owner calls. A module reaches its parameter values through regModuleParam, which asks the owner
// for the audio-side storage bound to one of its parameter slots.
#pragma once

#include "Audio/Env/CAudioChannelDesc.h"
#include "Core/Base/CArray.h"
#include "Core/Base/CCheckedObject.h"

#include <cstdint>

namespace kel {

class CAudioParamAllocDef;
class CAudioParamStorage;
struct CAudioProcessContext;
class CBlockBufferPool;
class CDCDAWContext;
class CObject;
class CString;

// What a module needs of the terminal process that runs it: its parameter slots and its name.
class CAudioModuleOwner {
public:
    // The value storage of the slot with that index (the bound parameter's audio-side values or
    // a constant default storage); false when the owner has no such slot. [audio thread]
    virtual bool findParamSlotValue(int32_t index, const CAudioParamStorage*& value) const = 0;
    // The owner's full name, for log lines. [audio thread]
    virtual const CString& moduleOwnerName() const = 0;
    // The graph environment record of the owner's instance (audio environment, parameter and
    // visual-data collectors), or null when the owner has none. [audio thread]
    virtual const CAudioProcessContext* moduleContext() const { return nullptr; }
    // The owner's definition object, from which a module reads attributes of its own (such as the
    // path of the generators it selects from); null when the owner has none. [audio thread]
    virtual CObject* moduleDefinition() const { return nullptr; }
    // The parameter slots of the owner's definition, in ascending slot index: their number, and the
    // slot at a position (0 <= position < count), which names its parameter. [audio thread]
    virtual int32_t moduleParamSlotCount() const { return 0; }
    virtual const CAudioParamAllocDef* moduleParamSlot(int32_t /*position*/) const { return nullptr; }
    // Finds, for a module that reads a further input port (key >= 1), the channels of that port
    // that go with its own: for each of the count reference slots (slots of port 0's channels),
    // results[i] becomes the slot of the port's channel with the same channel and group, null
    // when there is none. With a single reference, a port without that channel gives its last
    // channel of the same group instead. A port that does not exist gives null for all. The
    // terminal process implements it; an owner without further ports keeps this default, which
    // finds nothing. [audio thread]
    virtual void getInputChannels(CAudioChannelDesc* const** results,
                                  CAudioChannelDesc* const* const* references, int32_t count,
                                  int32_t portKey) const {
        (void)references;
        (void)portKey;
        for (int32_t i = 0; i < count; ++i) results[i] = nullptr;
    }
    // Tells the owner that the module changed its output count or the latency of an output, so
    // that the owner republishes its output format and downstream processes re-read it. Default:
    // nothing. [audio thread]
    virtual void moduleFormatChanged() {}

protected:
    ~CAudioModuleOwner() = default;
};

class CAudioModule : public CCheckedObject {
public:
    static constexpr int32_t kMaxInputs = 16;
    static constexpr int32_t kMaxOutputs = 32;

    // [audio thread]
    ~CAudioModule() override = default;

    // Sets up for the current sample rate and channel layout; may change the output records and
    // their count. Runs once per new instance, after inputs, rate, latency and outputs are set.
    // [audio thread]
    virtual void init() {}
    // Clears the signal state. [audio thread]
    virtual void reset() {}
    // Recomputes from the parameters whose changed flags are set; formatChanged tells whether
    // rate or layout changed too. [audio thread]
    virtual void update() {}
    // Runs one block of blockLength frames: leaves one buffer reference of the block length in
    // every output record (a new pool buffer or an input buffer with one more holder), neither
    // releasing its inputs nor keeping its outputs. [audio thread]
    virtual void process() = 0;
    // Stores, for every parameter slot the module uses, the address of its changed flag under the
    // slot index and asks regModuleParam for its value storage. Runs once, right after the module
    // is built. [audio thread]
    virtual void registerParams() {}
    // Whether the module, inside an open band of the active CAudioBandQueue, queues its work there
    // or flushes the queue before it reads its inputs; the answer holds for the module's
    // lifetime (its process asks once per run list). Default: false. [audio thread]
    virtual bool joinsBandQueue() const { return false; }

    // Makes changedFlags hold slotCount entries (null for slots the module does not use).
    // [audio thread]
    void setChangedFlagSlots(int32_t slotCount) { changedFlags.setCount(slotCount); }

    CAudioModuleOwner* owner = nullptr;
    CDCDAWContext* kernelContext = nullptr;
    CBlockBufferPool* bufferPool = nullptr;
    int32_t group = 0;             // the parameter group served
    int32_t channel = -1;          // the input channel served, -1 for all channels
    int32_t elementIndex = 0;      // copied from the owner
    CArray<uint8_t*> changedFlags; // per slot index, the module's changed byte (8 inline)
    bool formatChanged = false;
    bool needsUpdate = false;
    // Input i is (*inputSlots[i])->buffer: each slot points at the channel pointer of an owner's
    // port.
    CAudioChannelDesc* const* inputSlots[kMaxInputs] = {};
    int32_t inputCount = 0;
    CAudioChannelDesc outputs[kMaxOutputs];
    int32_t outputCount = 0;
    double sampleRate = 44100.0;
    int32_t inputLatency = 0;
    int32_t blockLength = 0;
};

// Stores the value storage of the owner's slot index into value. Without such a slot value is
// left unchanged and the line "regModuleParam error <index>", followed by " // " and the owner's
// name when it has one, goes to the audio log queue (CAudioLogQueue::global), which the main
// thread writes to the log. [audio thread]
void regModuleParam(const CAudioModuleOwner& owner, int32_t index, const CAudioParamStorage*& value);

} // namespace kel
