// The node of an instance's audio processing graph and what travels between nodes: connections
// from a producer's output port into a consumer's input port (owned by the consumer's port), the
// input ports with their channel tables, the record every process gets at creation, and the
// accumulator that combines several buffers into one. The wrapper wires the two top-level
// processes on the main thread; everything below them is created, wired and run on the thread
// that runs the instance's blocks (during rendering the host's audio thread), one block at a time,
// without locks. Buffers move by reference count (CBlockBufferPool), never by copy.
#pragma once

#include "Audio/Env/CAudioChannelDesc.h"
#include "Core/Base/CArray.h"
#include "Core/Base/CCheckedObject.h"
#include "Core/Base/CMemoryPool.h"
#include "Core/Base/CPtrArray.h"
#include "Core/Base/CString.h"
#include "Core/Base/CStringArray.h"

#include <cstdint>

namespace kel {

class CAudioEnv;
class CAudioParam;
class CAudioParamAllocDef;
class CAudioParamCollector;
class CAudioParamFilter;
class CAudioParamFilterDef;
class CAudioParamStorage;
class CAudioProcessBase;
class CAudioProcessDefBase;
class CAudioProcessDefBaseInit;
class CAudioVizCollector;
class CBlockBufferPool;
class CDCDAWContext;
class CDSPModDelay;
class CError;
struct CAudioParamUpdateFlag;

// Fixed sizes of the graph's tables. A link, channel or descriptor beyond them is refused and
// logged through CAudioLogQueue.
constexpr int32_t kAudioPortChannels = 16;    // channels per port
constexpr int32_t kAudioMaxDescriptors = 32;  // descriptors per connection and output table; codes 0..31
constexpr int32_t kAudioMaxDestinations = 17; // destination connections of a leaf process

// How block preparation combines several links arriving on one channel.
enum : int32_t {
    kAudioComboSum = 0,
    kAudioComboAvg = 1,
    kAudioComboMax = 2,
};

// The record the wrapper builds once per instance and hands to every process it creates: the
// audio environment, the DSP kernel context, the parameter collector and the visual-data
// collector that meters and spectra post to (null where no one collects). Plain data,
// [any thread].
struct CAudioProcessContext {
    CAudioEnv* env = nullptr;
    CDCDAWContext* kernelContext = nullptr;
    CAudioParamCollector* collector = nullptr;
    CAudioVizCollector* vizCollector = nullptr;
};

// One latency-compensation line of an incoming connection: the delay and the descriptor whose
// buffer it delays. Made and kept by the consumer's block preparation. [audio thread]
struct CAudioLatencyLine {
    int32_t channel = -1;
    int32_t group = 0;
    CAudioChannelDesc* desc = nullptr;
    CDSPModDelay* delay = nullptr; // owned
};

// The link from a producer's output port (key) into an input port of the consumer, owned by that
// port. The producer writes one buffer reference per descriptor and the block length every block;
// the consumer's finishBlock releases them. [audio thread]
class CAudioProcessConnection {
public:
    // key: the producer's output port; ownerChangeCount: the consumer's graph-change count.
    // [audio thread]
    CAudioProcessConnection(int32_t key, int32_t* ownerChangeCount);
    // Destroys the latency lines (their rings go back to the pool). [audio thread]
    ~CAudioProcessConnection();
    CAudioProcessConnection(const CAudioProcessConnection&) = delete;
    CAudioProcessConnection& operator=(const CAudioProcessConnection&) = delete;

    // Declares the channels this connection carries: descriptor i takes channel = code mod 16,
    // port (fourth) = code / 16, group and latency of descs[i]. Nothing happens when rate, count
    // and every field already match; otherwise the owner's graph-change count grows by exactly
    // one. At most 32 descriptors with codes 0..31: the rest is refused and logged. Lookup entries
    // of codes no longer present are cleared, so a stale code finds nothing. [audio thread]
    void setFormat(const CAudioChannelDesc* descs, int32_t count, double rate);

    // The descriptor of a full channel code, or null when the code is not in the format.
    // [audio thread]
    CAudioChannelDesc* descForCode(int32_t code) const {
        return code >= 0 && code < kAudioMaxDescriptors ? lookup[code] : nullptr;
    }
    // Puts one buffer reference (the caller's) into the descriptor of code; without such a
    // descriptor the reference is released instead, so nothing leaks. [audio thread]
    void deliver(int32_t code, double* buffer);

    int32_t key = 0;
    int32_t* ownerChangeCount = nullptr;
    double sampleRate = 1.0;
    int32_t channelCount = 0;
    CAudioChannelDesc descs[kAudioMaxDescriptors];
    CAudioChannelDesc* lookup[kAudioMaxDescriptors] = {};
    int32_t blockLength = 0;
    CArray<CAudioLatencyLine*> latencyLines; // owned, one per channel that needs compensation
};

// A container's input port wired straight to a child's input port.
struct CAudioProcessForwardLink {
    CAudioProcessBase* target = nullptr;
    int32_t targetPort = 0;
    CAudioProcessConnection* connection = nullptr; // lives in the target's port
};

// One input port of a process: the connections arriving at it, the forward links leaving it and
// the channel table block preparation builds from them. [audio thread]
class CAudioProcessPort {
public:
    // No channels, all channel codes -1. [audio thread]
    explicit CAudioProcessPort(int32_t number);
    // Destroys the incoming connections. [audio thread]
    ~CAudioProcessPort() = default;
    CAudioProcessPort(const CAudioProcessPort&) = delete;
    CAudioProcessPort& operator=(const CAudioProcessPort&) = delete;

    int32_t number = 0;
    CPtrArray<CAudioProcessConnection> connections; // owned, in arrival order
    CArray<CAudioProcessForwardLink> forwardLinks;
    // Entry i: the descriptor holding channel position i's buffer this block (the single incoming
    // descriptor of the channel, or the record below when several links are combined).
    CAudioChannelDesc* channels[kAudioPortChannels] = {};
    CAudioChannelDesc records[kAudioPortChannels];
    int32_t channelCount = 0;
    int32_t changeCount = 0;
};

// Combines buffers into one: the running partial sum (or maximum) in the first slot, up to two
// inputs pending, folded four at a time into a new buffer. With the power flag the inputs are
// squared as they are folded, so the result is a sum of powers. Used by block preparation and by
// mixing modules. [audio thread]
class CAudioMixAccumulator {
public:
    // Starts empty for blocks of blockLength frames from pool. [audio thread]
    void begin(CBlockBufferPool* pool, int32_t blockLength, bool power);
    // Adds one input (not taken over: the caller keeps its reference). maximum folds with the
    // largest value instead of the sum. [audio thread]
    void add(double* buffer, bool maximum);
    // Ends a sum or maximum: one input gives that input with one more reference (one link shares
    // its producer's buffer); more give a new buffer. The caller owns one reference of the result;
    // null when nothing was added. [audio thread]
    double* finish(bool maximum);

    CBlockBufferPool* pool = nullptr;
    int32_t blockLength = 0;
    bool power = false;
    double* first = nullptr;
    double* second = nullptr;
    double* third = nullptr;
    int32_t count = 0;
    bool firstOwned = false;
};

// A countdown of a process: when it runs out the flag byte is set to 1.
struct CAudioProcessTimer {
    double remaining = 0.0; // seconds
    uint8_t* flag = nullptr;
};

// A destination of a process: its output port ownPort goes to the target's input port.
struct CAudioProcessDestination {
    CAudioProcessBase* target = nullptr;
    int32_t targetPort = 0;
    int32_t ownPort = 0;
};

// One entry of the forward list: the connection of a forward link and the port it takes its
// channels from.
struct CAudioForwardEntry {
    CAudioProcessConnection* connection = nullptr;
    CAudioProcessPort* port = nullptr;
};

// The node of the processing graph. Leaf processes produce their own output and deliver it into
// their destination connections; containers (leaf flag cleared) hand their input on to children
// wired to their ports and let their output children serve their destinations. Structural
// operations and bindings run on the thread that owns the graph at the time (main thread while the
// wrapper sets up, then the thread that runs the blocks); block operations on that thread only.
class CAudioProcessBase : public CCheckedObject {
public:
    // Empty tables, leaf, input rate 1.0, output rate 44,100, graph-change count 1, port 0 made
    // with change count 1. [audio thread]
    CAudioProcessBase();
    // Ends every parameter subscription, takes the remap keys back, destroys the filters, then
    // the ports with their connections and latency lines. disconnectAll must have run: the process
    // is not unlinked from others here. A filter takes its sources' locks as it goes, so a process
    // that made filters is destroyed off the render thread. [audio thread]
    ~CAudioProcessBase() override;
    CAudioProcessBase(const CAudioProcessBase&) = delete;
    CAudioProcessBase& operator=(const CAudioProcessBase&) = delete;

    // --- Virtual operations ----------------------------------------------------------------

    // Set-up after creation and binding; an error is passed on by process creation. Default:
    // nothing. [audio thread]
    virtual CError* init();
    // Clears signal state: every latency line is emptied. Overrides call it. [audio thread]
    virtual void reset();
    // The update hook, run by block preparation after a format change, a parameter change or
    // while timers are pending. Reads formatChanged(), inputRate(), inputLatency(), blockLength(),
    // the ports' channel tables and the masks of its bound slots; a process that declares outputs
    // fills the output table and sets the format of every destination connection. Default:
    // nothing. [audio thread]
    virtual void update();
    // Runs one block: prepareBlock first, finishBlock last. Default: nothing. [audio thread]
    virtual void process();
    // Brings the process up to date with its wiring and values as block preparation would (the
    // rebuild after a graph change, the update hook) without running a block: no buffer moves and
    // nothing is computed from samples. A container then does the same for the children it runs.
    // Under a build budget (CAudioBuildBudget) each update takes kUpdateCost; a refused one stays
    // due for a later pass. While a program is built in silence the wrapper walks the graph so,
    // a share of the updates a block, before the graph runs again. Default: the process's own
    // update (prepareOwnAtRest). [audio thread]
    virtual void prepareAtRest();
    // Removes every destination, empties the output children and destroys the connection of
    // every forward link. Containers disconnect their children first. The owner calls it before
    // destroying a process. [audio thread]
    virtual void disconnectAll();
    // Binds the slots the process uses (bindParam per slot). Default: nothing. [audio thread]
    virtual void bindParams();
    // Hands over one child process this one owns, which it no longer refers to from then on, or
    // null when it owns none (any more): a content taken out of the graph is destroyed a process
    // at a time, children before their parents (CAudioTeardownBudget). Only on a process that
    // disconnectAll has taken out of the graph. Default: null. [audio thread]
    virtual CAudioProcessBase* takeOwnedChild();
    // True when the process, run now, reads no sample of its input itself but hands its input
    // buffers only to work it queues in the active CAudioDeferredChain (or flushes the chain
    // before it reads). Block preparation flushes the active chain for every other leaf. Default:
    // false. [audio thread]
    virtual bool takesDeferredInput() const;
    // True when the process, run inside an open band of the active CAudioBandQueue, reads no
    // sample of its input itself but queues its work there (or flushes the queue before it
    // reads). Block preparation flushes a pending queue for every other leaf. Default: false.
    // [audio thread]
    virtual bool takesBandInput() const;

    // --- Structure -------------------------------------------------------------------------

    // The input port of that number, made (no channels, codes -1) when absent. [audio thread]
    CAudioProcessPort* getPort(int32_t number);
    // The input port of that number, or null. [audio thread]
    CAudioProcessPort* findPort(int32_t number) const;
    // A new connection into input port number (made when needed) delivering the producer's output
    // port key, rate 1.0, no channels. [audio thread]
    CAudioProcessConnection* addOutput(int32_t number, int32_t key);
    // Sends this process's output port ownPort to the target's input port targetPort. A leaf
    // beyond 17 destinations refuses (logged) and returns false. [audio thread]
    bool addInput(CAudioProcessBase* target, int32_t targetPort, int32_t ownPort);
    // Undoes addInput for exactly these three values; nothing when absent. [audio thread]
    void removeInput(CAudioProcessBase* target, int32_t targetPort, int32_t ownPort);
    // Forwards input port ownPort straight to the target's input port. [audio thread]
    void connectPort(int32_t ownPort, CAudioProcessBase* target, int32_t targetPort);
    // Removes the forward link of ownPort to (target, targetPort); nothing when absent.
    // [audio thread]
    void disconnectPort(int32_t ownPort, CAudioProcessBase* target, int32_t targetPort);
    // Makes child an output child; the first one takes over every destination from port 0.
    // [audio thread]
    void addEntryProcess(CAudioProcessBase* child);
    // Undoes addEntryProcess; the last one gives the destinations back to port 0. Nothing when
    // child is not an output child. [audio thread]
    void removeEntryProcess(CAudioProcessBase* child);
    // Removes and destroys one incoming connection of input port number (graph-change count
    // incremented, connection list rebuilt); nothing when absent. For owners that feed a process's
    // port themselves. [audio thread]
    void removeIncomingConnection(int32_t number, CAudioProcessConnection* connection) {
        dropConnection(this, number, connection);
    }
    // Recompute the derived lists after a structural change. [audio thread]
    void rebuildConnectionList();
    void rebuildForwardList();

    // --- Parameters ------------------------------------------------------------------------

    // Binds the definition's slot of that index (linkParam); nothing when the definition has no
    // such slot. Returns false when the binding must be tried again (see linkParam).
    // [audio thread]
    bool bindParam(int32_t index, const CAudioParamStorage** value, uint32_t* groupMask);
    // Binds one slot: to the collector's parameter when the slot's name is remapped or names a
    // global parameter definition of the process definition (a subscription with this process's
    // changed flag), else to constants (the definition's defaults or zeros). On the render thread
    // (CAudioRenderScope) the collector is only try-locked and never grown: false means it was
    // busy or the parameter does not exist yet, nothing was bound, and the caller may try again
    // at its next block. [audio thread]
    bool linkParam(const CAudioParamAllocDef& slot, const CAudioParamStorage** value, uint32_t* groupMask);
    // Subscribes to the collector's parameter of name (remapped) for this process's group and
    // element, or all of them. Off the render thread the parameter is made when absent. On it the
    // collector is only try-locked and never grown: false when it was busy (nothing bound, try
    // again at the next block); a parameter that does not exist yet binds nothing and gives true,
    // unless waitForParam is set: then it gives false as well, and the caller tries again once
    // mayFindMissingParams says a parameter has been made since (a switch an editor makes later
    // must still reach a process built before it). [audio thread]
    bool bindNamedParam(const CString& name, const CAudioParamStorage** value, uint32_t* groupMask,
                        bool allGroups, bool allElements, bool waitForParam = false);
    // False while no parameter has been made since a waiting bindNamedParam of this process
    // last found its parameter missing; true otherwise. [audio thread]
    bool mayFindMissingParams() const;
    // Makes the filter of filterDef, names its sources and destinations relative to this
    // process's name followed by suffix, initialises and attaches it. An error is returned with a
    // location line and the process name. [any thread, not audio]
    CError* addParamFilter(const CAudioParamFilterDef& filterDef, const CString& suffix,
                           const CAudioProcessDefBaseInit& processDef);
    // Whether a binding since the last clearBindingDeferred could not take the collector's lock
    // (on the render thread): the process is not fully bound and its creation is tried again at
    // the next block. [audio thread]
    bool bindingDeferred() const { return m_bindingDeferred; }
    void clearBindingDeferred() { m_bindingDeferred = false; }
    // Notes a name this process entered into the collector's remap table; the destructor takes
    // it back. [audio thread]
    void addRemapKey(const CString& name) { m_remapKeys.add(name); }

    // --- Blocks ----------------------------------------------------------------------------

    // First call of every process operation: rebuild after a graph change, the update hook when
    // due, latency lines, combining, handing buffers on to forward links. Queued work whose
    // buffers it or its process may read is run first (CAudioDeferredChain). [audio thread]
    void prepareBlock();
    // Last call of every process operation: releases the combined buffers and every buffer the
    // incoming connections hold. [audio thread]
    void finishBlock();
    // Rebuilds the channel tables and derived lists; true when the input format changed.
    // [audio thread]
    bool rebuildInputs();
    // Runs the timers and the update hook and clears the changed state; forced after a format
    // change. [audio thread]
    void runUpdate(bool forced);
    // The update part of prepareBlock alone, when one is due and the build budget pays for it
    // (see prepareAtRest). [audio thread]
    void prepareOwnAtRest();
    // Takes the block length from the input and runs the update a graph or parameter change asks
    // for: the steps block preparation and preparation at rest share, so that both leave one
    // state. [audio thread]
    void updateForBlock();
    // Whether the changed state holds more than timers still running: a bound value written, or
    // a timer that ran out. [audio thread]
    bool hasDueChange() const;
    // Brings the latency lines in line with the input latency; recreate makes every line anew.
    // [audio thread]
    void updateDelayLines(bool recreate);
    // Runs one latency line over the current block. [audio thread]
    void processDelayLine(CAudioLatencyLine& line);
    // Completes an average: a new buffer of the block length holding the accumulated inputs times
    // factor (with the power flag, the pending inputs squared). [audio thread]
    static double* finishAverageMix(CAudioMixAccumulator& accumulator, double factor);
    // Appends a timer of seconds that sets *flag to 1 when it runs out, and raises the
    // parameter-changed flag so the update hook counts it down. [audio thread]
    void addTimer(double seconds, uint8_t* flag);
    // Drops every timer. [audio thread]
    void clearTimers() { m_timers.clear(); }

    // The block length used when no connection arrives (a process run without input, such as a
    // container whose children are all unwired): the owner sets its own. Default 0 frames.
    // [audio thread]
    void setFallbackBlockLength(int32_t frames) { m_fallbackBlockLength = frames; }

    // --- Fields read by derived classes, owners and checks ---------------------------------

    bool isLeaf() const { return m_isLeaf; }                                        // [audio thread]
    const CString& name() const { return m_name ? *m_name : CString::emptyString; } // [audio thread]
    const CAudioProcessDefBase* definition() const { return m_definition; }         // [audio thread]
    const CAudioProcessContext* context() const { return m_context; }               // [audio thread]
    CDCDAWContext* kernelContext() const { return m_kernelContext; }                // [audio thread]
    CBlockBufferPool* bufferPool() const { return m_pool; }                         // [audio thread]
    int32_t group() const { return m_group; }                                       // [audio thread]
    int32_t elementIndex() const { return m_elementIndex; }                         // [audio thread]
    double inputRate() const { return m_inputRate; }                                // [audio thread]
    int32_t inputLatency() const { return m_inputLatency; }                         // [audio thread]
    bool formatChanged() const { return m_formatChanged; }                          // [audio thread]
    int32_t blockLength() const { return m_blockLength; }                           // [audio thread]
    int32_t graphChangeCount() const { return m_graphChangeCount; }                 // [audio thread]
    bool paramChanged() const { return m_paramChanged != 0; }                       // [audio thread]
    int32_t portCount() const { return m_ports.count(); }                           // [audio thread]
    CAudioProcessPort* portAt(int32_t i) const {
        return const_cast<CAudioProcessPort*>(m_ports.at(i));
    }                                                                   // [audio thread]
    CAudioProcessPort* port0() const { return m_port0; }                // [audio thread]
    int32_t destinationCount() const { return m_destinations.count(); } // [audio thread]
    const CAudioProcessDestination& destinationAt(int32_t i) const {
        return m_destinations[i];
    } // [audio thread]
    // Leaf processes: the connection of destination i. [audio thread]
    CAudioProcessConnection* destinationConnection(int32_t i) const { return m_destConnections[i]; }
    const CArray<CAudioProcessBase*>& outputChildren() const { return m_outputChildren; } // [audio thread]
    double outputRate() const { return m_outputRate; }                                    // [audio thread]
    int32_t outputCount() const { return m_outputCount; }                                 // [audio thread]
    const CAudioChannelDesc* outputs() const { return m_outputs; }                        // [audio thread]
    // The null-terminated list of every incoming connection, port by port. [audio thread]
    CAudioProcessConnection* const* connectionList() const { return m_connectionList.data(); }
    // The null-terminated list of latency lines. [audio thread]
    CAudioLatencyLine* const* latencyLineList() const { return m_latencyLineList.data(); }
    // The combined channels (port records with two or more links), newest first. [audio thread]
    CAudioChannelDesc* combinedChannels() const { return m_combinedHead; }
    int32_t timerCount() const { return m_timers.count(); }       // [audio thread]
    const CStringArray& remapKeys() const { return m_remapKeys; } // [audio thread]

    // Set by process creation. [audio thread]
    void setCreationFields(const CString* name, const CAudioProcessDefBase* definition,
                           const CAudioProcessContext* context, int32_t group, int32_t elementIndex,
                           CBlockBufferPool* pool);

protected:
    // Declares the output format: rate and count descriptors (codes, groups, latencies) into the
    // output table (at most 32, the rest refused and logged), then setFormat on every destination
    // connection. For leaf processes' update hooks. [audio thread]
    void setOutputFormat(const CAudioChannelDesc* descs, int32_t count, double rate);

    // The collector parameter of a full name, remapped; busy is set when the collector was locked
    // on the render thread. [audio thread]
    CAudioParam* lookupParam(const CString& fullName, bool* busy);

    bool m_isLeaf = true;
    CDCDAWContext* m_kernelContext = nullptr;
    CBlockBufferPool* m_pool = nullptr;
    const CString* m_name = nullptr; // the creator's string, not copied
    const CAudioProcessDefBase* m_definition = nullptr;
    const CAudioProcessContext* m_context = nullptr;
    int32_t m_group = 0;
    int32_t m_elementIndex = 0;
    CPtrArray<CAudioProcessPort> m_ports;
    CAudioProcessPort* m_port0 = nullptr;
    double m_inputRate = 1.0;
    int32_t m_inputLatency = 0;
    bool m_formatChanged = false;
    int32_t m_blockLength = 0;
    int32_t m_fallbackBlockLength = 0;
    CArray<CAudioProcessBase*> m_outputChildren;
    CAudioProcessConnection* m_destConnections[kAudioMaxDestinations] = {};
    CArray<CAudioProcessDestination> m_destinations;
    double m_outputRate = 44100.0;
    CAudioChannelDesc m_outputs[kAudioMaxDescriptors];
    int32_t m_outputCount = 0;
    int32_t m_graphChangeCount = 1;
    CArray<CAudioProcessConnection*> m_connectionList; // null-terminated
    CArray<CAudioChannelDesc*> m_linkPointers;         // grouped by combined channel
    CAudioChannelDesc* m_combinedHead = nullptr;
    CArray<CAudioForwardEntry> m_forwardList;     // terminated by a null connection
    CArray<CAudioLatencyLine*> m_latencyLineList; // null-terminated
    CArray<CAudioParamUpdateFlag*> m_subscriptions;
    CStringArray m_remapKeys;
    CArray<CAudioParamFilter*> m_filters; // owned
    uint8_t m_paramChanged = 0;
    CArray<CAudioProcessTimer> m_timers;
    CArray<uint32_t*> m_constantMasks;
    bool m_bindingDeferred = false;
    // The collector's creation count before the last waiting binding that found its parameter
    // missing, and whether there was one.
    uint32_t m_missingParamGeneration = 0;
    bool m_hasMissingParam = false;
    // Copied from the definition at creation: how several links on one channel are combined
    // (kAudioComboSum without a definition) and whether latency lines start from their first input.
    int32_t m_comboMode = kAudioComboSum;
    bool m_compInput = false;

private:
    // Removes destination i (leaf: its connection from the target's port). [audio thread]
    void removeDestinationAt(int32_t i);
    // Destroys connection in target's port and tells the target. [audio thread]
    static void dropConnection(CAudioProcessBase* target, int32_t targetPort,
                               CAudioProcessConnection* connection);
    // Combines the links of one combined channel into its record's buffer. [audio thread]
    void combineChannel(CAudioChannelDesc& record, CAudioChannelDesc* const* links, int32_t n);
    // Lists the latency lines the connections hold now, without changing them. [audio thread]
    void relistLatencyLines();
    // Empties one latency line's delay. [audio thread]
    static void resetLatencyDelay(CAudioLatencyLine& line);
};

// Marks the current thread as the one running blocks while it lives: parameter lookups of graph
// code then only try-lock the collector (a lookup that would wait reports "try again" instead).
// The wrapper holds one around its render call. [audio thread]
class CAudioRenderScope {
public:
    CAudioRenderScope() : m_previous(t_active) { t_active = true; }
    ~CAudioRenderScope() { t_active = m_previous; }
    CAudioRenderScope(const CAudioRenderScope&) = delete;
    CAudioRenderScope& operator=(const CAudioRenderScope&) = delete;
    // Whether the current thread is inside a render scope. [any thread]
    static bool isActive() { return t_active; }

private:
    // The memory pool's blocks set aside for the render thread are this thread's to take.
    CMemoryPool::CReserveScope m_reserve;
    bool m_previous;
    static thread_local constinit bool t_active;
};

} // namespace kel
