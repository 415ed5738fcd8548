// The host-independent core of one plug-in instance. A host binding derives from it: the binding
// turns host calls into calls of the wrapper, and the wrapper turns them into the system's own
// objects: the instance's tree made from the shared "plugin" template, its parameters and
// registries, the process graph, the kernel context, the visual-data collector and the audio-side
// endpoint of the editor channel.
//
// Threads: construction, init, open, start/stop, state, host configuration and the window size
// run on the main thread; process (and setHostTempo, queueTimedEvent) on the host's render thread;
// the channel-count and sample-rate getters on any thread. The code is filed by thread: the render
// path alone in CAudioWrapperRender.cpp, host configuration in CAudioWrapperHost.cpp, state,
// host-parameter lookups and the window size in CAudioWrapperState.cpp, the instance's life in
// CAudioWrapper.cpp. The render path takes only the audio
// environment's spin lock and allocates only from the pools.
//
// Lifecycle: constructor → init (again after a failed one; a failure leaves nothing built) → open
// → the binding's own set-up → startProcessing; re-initialisation = stopProcessing, set-up,
// startProcessing. Render calls come only after that.
#pragma once

#include "Audio/Channel/CAudioInterfaceDataProvider.h"
#include "Audio/Env/CAudioRoutingInfoProvider.h"
#include "Audio/Env/DenormalNoise.h"
#include "Audio/Graph/CAudioProcessBase.h"
#include "Audio/Params/CAudioExtParamHostBridge.h"
#include "Audio/Wrapper/CRehearsalMeasures.h"
#include "Core/Base/CArray.h"
#include "Core/Base/CByteBuffer.h"
#include "Core/Base/CMap.h"
#include "Core/Base/CString.h"
#include "Core/Base/CStringArray.h"
#include "Core/Threads/CUpdateListener.h"
#include "Platform/CMainRunLoop.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace kel {

class CAudioCCTable;
class CAudioEnv;
class CAudioExtParam;
class CAudioInterfaceBase;
class CAudioExtParamList;
class CAudioParam;
class CAudioParamCollector;
struct CAudioParamChangeContext;
class CAudioParamLock;
class CAudioParamRegistry;
class CAudioParamUndo;
class CAudioParamUndoData;
class CAudioParamUpdateList;
struct CAudioParamUpdateNode;
class CAudioVizCollector;
class CBlockBufferPool;
class CDCDAWContext;
class CError;
class CInputStream;
class CModOutput;
class CObject;
class COutputStream;

class CAudioWrapper : public CAudioExtParamHostBridge,
                      public CAudioRoutingInfoProvider,
                      public CAudioInterfaceDataProvider {
public:
    // Sub-blocks of a render call are at most this many frames.
    static constexpr int32_t kMaxSubBlock = 512;
    // Length of each half of the dip a program change makes in the output: a fade out, the new
    // program applied in silence with the graph's state cleared, a fade back in.
    static constexpr double kProgramFadeSeconds = 0.004;
    // The work of a program change is shared out over the silent blocks by their length, so that
    // no render call of a small host block runs late. It goes in order: clearing the graph's
    // state, then the program's values, then the graph's reaction to them (modules restarted, the
    // parts they select built: CAudioBuildBudget). A silent block pays for as much of it as its
    // credit covers: clearing costs kFramesPerProgramReset frames, a value 1 / kProgramSharePerFrame
    // of a frame. A block whose credit covers nothing does one piece of it (kMinProgramShare
    // values, or one piece of building), so that a 32-frame block does one heavy thing and a
    // 512-frame one a whole program. The graph does not run until all values are in: nothing
    // is heard, and what it would build for a part of the values the rest may change again. Then
    // the processes are brought up to date for them while the graph still rests
    // (CAudioProcessBase::prepareAtRest), and its first pass follows (every module run alone),
    // which costs about what clearing it does beyond the building the budget counts. Each step
    // goes on in the same block while the credit lasts: a block that already did some of the
    // work starts the walk, and the pass after it, only with kFramesPerGraphPass frames left.
    static constexpr int32_t kFramesPerProgramReset = 32;
    static constexpr int32_t kFramesPerGraphPass = 32;
    static constexpr int32_t kProgramSharePerFrame = 2;
    static constexpr int32_t kMinProgramShare = 32;
    // A silent block's credit is its frames up to this many, and two a frame beyond. The costs
    // are each piece's slowest time at about 5 us a frame, so that a small block's credit holds
    // its render call within a quarter of its time, where a host's late call is a click. A longer
    // block runs no module while it is silent and does many pieces, which are not all at their
    // slowest; half of its time still leaves a wide margin, and a program then fits the block
    // that follows the fade-out at a host's usual sizes.
    static constexpr int32_t kFramesAtSingleCredit = 64;
    // The credit of a silent sub-block of that many frames. [any thread]
    static constexpr int32_t programBuildCredit(int32_t frames) {
        return frames <= kFramesAtSingleCredit ? frames : 2 * frames - kFramesAtSingleCredit;
    }
    // Frames of a sub-block per process of the graph it may destroy (CAudioTeardownBudget), at
    // least one a sub-block.
    static constexpr int32_t kFramesPerTeardown = 8;
    // Channels the host and the graph exchange at most.
    static constexpr int32_t kMaxChannels = 16;
    // Input samples beyond this magnitude (2^20, about +120 dBFS) are no audio but a fault upstream:
    // like NaN and infinity they enter the graph as 0.
    static constexpr double kMaxInputMagnitude = 1048576.0;
    // Timed events one render call can hold; later ones are dropped.
    static constexpr int32_t kTimedEventCapacity = 256;
    // The editor scale ("ui-scale") is held within this range.
    static constexpr double kMinUiScale = 0.25;
    static constexpr double kMaxUiScale = 4.0;

    // What the wrapper tells every editor of the instance (the channel endpoint sends it as the
    // message of that name).
    enum class CClientNotice : int32_t {
        kStartViz,              // "start-viz"
        kStopViz,               // "stop-viz"
        kClearClient,           // "clear-client"
        kUpdateIoChannelCounts, // "update-io-channel-counts"
        kUpdateSampleRate,      // "update-sample-rate"
    };

    // One event of a render call, taking effect at a frame of it.
    struct CTimedEvent {
        // What the event calls. A value outside the two is skipped, but still counts as
        // dispatched (the hand-over runs before its sub-block).
        enum class CType : int32_t {
            kEvent = 0,      // onTimedEvent
            kParamEvent = 1, // onTimedParamEvent
        };
        int32_t offset = 0; // frame of the call; below 0 counts as 0, at or past the end is dropped
        CType type = CType::kEvent;
        int32_t hostIndex = 0;
        double value = 0.0; // kParamEvent: normalised value 0..1
    };

    // No tree, every pointer null, not ready; seeds the denormal-noise state. [main thread]
    CAudioWrapper();
    // Tears the instance down (listeners, processes, tree, kernel context). [main thread]
    ~CAudioWrapper() override;
    CAudioWrapper(const CAudioWrapper&) = delete;
    CAudioWrapper& operator=(const CAudioWrapper&) = delete;

    // --- Instance (CAudioWrapper.cpp) -------------------------------------------------------

    // Builds and checks the instance; returns the first error (with the wrapper's location). A
    // failure removes everything this call built, so a retry starts clean. [main thread]
    virtual CError* init();
    // After a successful init: hands the wrapper to the endpoint and the registry, binds every
    // parameter, runs one silent frame through start and stop, and marks the wrapper ready.
    // rehearse false leaves out the start's rehearsal of every selection (most of an instance's
    // making): for a binding whose own set-up starts processing right after, at the host's
    // layout and rate, and rehearses there. [main thread]
    void open(bool rehearse = true);
    // Marks processing active (once), tells the editors, runs one silent frame and rehearses
    // every selection the render thread may build, so that it finds their memory ready.
    // [main thread]
    void startProcessing() { startProcessing(true); }
    // Marks processing inactive (once), runs one silent frame, resets the graph, tells the
    // editors and drops queued visual data. [main thread]
    void stopProcessing();
    // The main thread's share of rendering: the parameter writes the render thread noted (graph
    // code and timed parameter events), the render thread's log lines, the FFT pool's refill.
    // open() runs it from a timer of the calling thread's run loop; a binding may call it too.
    // [main thread]
    void runMainThreadTasks();

    // --- Render (CAudioWrapperRender.cpp: everything there may run on the render thread) -------

    // Renders one host call: frames in sub-blocks of at most 512, hand-over of the pending
    // parameter updates before the first and after dispatched events, sample conversion in and
    // out. Flush-to-zero and denormals-are-zero are on for the call. [audio thread]
    void process(const void* const* inputs, void* const* outputs, int32_t frames);
    // Adds an event to the next process call; false (dropped) when the queue is full. The
    // binding queues from the render thread before process. [audio thread]
    bool queueTimedEvent(const CTimedEvent& event);
    // A type-0 event: nothing here. [audio thread]
    virtual void onTimedEvent(const CTimedEvent& event);
    // A type-1 event with a valid index and a finite value: the audio-side value is written at
    // once; the main-side write (listeners, editors, host) is queued for runMainThreadTasks.
    // [audio thread]
    virtual void onTimedParamEvent(const CTimedEvent& event);

    // --- Host configuration (CAudioWrapperHost.cpp) -------------------------------------------

    // [any thread] under the audio environment's spin lock.
    int32_t getInputChannelCount() override;
    int32_t getOutputChannelCount() override;
    int32_t getSideChainChannelCount() override;
    double getSampleRate() override;
    // [any thread]
    int32_t getIntChannelCount() override { return m_intChannelCount; }
    int32_t getGroupCount() override { return m_groupCount; }
    // Sets the host's channel counts (side-chain channels included in inputs, the last
    // sideChain of them); marks the input format changed when one changed. [main thread]
    void setChannelCounts(int32_t inputs, int32_t outputs, int32_t sideChain);
    // The labels of the host's input and side-chain channels, and whether the side-chain
    // configuration is known; taken under the wrapper's mutex. [main thread]
    void setChannelLabels(const CStringArray& inputLabels, const CStringArray& sideChainLabels,
                          bool sideChainKnown);
    // The host's sample formats (is-double, is-interleaved) of the main input, the output and the
    // side-chain input; the output pair and the output count are copied into the output process.
    // [main thread]
    void setSampleFormats(bool inDouble, bool inInterleaved, bool outDouble, bool outInterleaved,
                          bool sideDouble, bool sideInterleaved);
    // The side-chain channel pointers of the next render call. [audio thread]
    void setSideChainInputs(const void* const* inputs) { m_sideChainInputs = inputs; }
    // Automatic routing from the host's layout (fromHost) or after a preset or master reset;
    // the caller holds mutex(). Writes with undoData and deferredList (both may be null).
    // [main thread]
    void updateChannelConfig(bool fromHost, CAudioParamUndoData* undoData,
                             CAudioParamUpdateList* deferredList);
    // The master registry's routing hook: updateChannelConfig(false, …) under the mutex.
    // [main thread]
    void updateRouting(CAudioParamUndoData* undoData, CAudioParamUpdateList* deferredList) override;
    // Copies the host's labels into "in-channel-names" as one undo step "Channel label import";
    // nothing when they are equal already. [main thread]
    void importChannelLabels() override;
    // Gives the graph the new input format when it changed; tells the editors. [main thread]
    void refreshInputFormat();
    // A new host sample rate; nothing when it is the current one. A rate the instance does not
    // serve (isServedSampleRate: NaN, infinities, 0 and the absurd ones a damaged header gives
    // included) is refused with an error naming it and changes nothing. [main thread]
    CError* setSampleRate(double rate);
    // Makes sure the process-wide FFT pool holds, idle, the FFT objects the instance's
    // linear-phase filters can take at the current rate in any oversampling configuration, and
    // that the block-buffer pool has a reserve waiting, so that a switch to one never finds the
    // pools empty on the render thread. Called at
    // initialisation, on a rate change, when processing starts and with the main-thread tasks
    // (topping up what other users took). [main thread]
    void reserveRenderResources();
    // The graph's latency changed: remembered until acknowledgeLatency, "host-latency-change" 1.
    // [main thread] (also at the end of a render call, where only flags are set)
    virtual void onLatencyChange();
    // The binding reported the latency to the host. [main thread]
    void acknowledgeLatency();
    // Offline or real-time rendering; sets the host oversampling mode. [main thread]
    void setOffline(bool offline);
    // The oversampling mode for offline or real-time rendering. [main thread]
    void updateOversamplingMode(bool offline);
    // Host tempo in beats per minute (only with "use-host-bpm"); the write is noted for the main
    // thread. [audio thread]
    void setHostTempo(double bpm);
    // Host recording state (only with "use-host-recording"). [main thread]
    void setHostRecording(bool on);
    // The host's track name into "host-track-name". [main thread]
    void setTrackName(const CString& text);

    // --- State (CAudioWrapperState.cpp, as the next section) ---------------------------------

    // The master registry's current preset (preset) or its session bank as one compressed block,
    // after 16 zero bytes with prefix. [main thread]
    CError* saveState(CByteBuffer& out, bool preset, bool prefix);
    // Restores a block written by saveState with the same flags; nothing changes when it cannot
    // be read. A prefixed block of exactly 16 bytes holds nothing and loads nothing; 1 to 15
    // bytes is an error. [main thread]
    CError* loadState(const uint8_t* data, int32_t size, bool preset, bool prefix);
    // The preset block without prefix, written to / read from a stream. [main thread]
    CError* saveStateToStream(COutputStream& stream);
    CError* loadStateFromStream(CInputStream& stream);
    // Whether the writes now being made are a restored state's (loadState, loadStateFromStream):
    // the host gave those values itself and is asked for none of them. [any thread]
    bool isRestoringState() const { return m_isRestoringState.load(std::memory_order_acquire); }

    // --- Host parameters, program changes and the window size --------------------------------

    // An editor's edit of an element begins / ends (the channel endpoint reports it): a host
    // gesture on the element's host parameter, when it has one and the wrapper is ready.
    // [main thread]
    void beginParamEdit(CAudioParam& param, int32_t group, int32_t element) override;
    void endParamEdit(CAudioParam& param, int32_t group, int32_t element) override;
    // The host-parameter index of an element, or -1. [main thread]
    int32_t findHostParamIndex(CAudioParam* param, int32_t group, int32_t element) const;
    // The binding's gestures and program-change reports. [main thread]
    virtual void hostTouch(int32_t hostIndex) = 0;
    virtual void hostRelease(int32_t hostIndex) = 0;
    virtual void onProgramChange(const CUpdateRecord* notification) = 0;
    // Asks the host to resize the editor; returns what the host answered. The wrapper's own
    // answers false (no host). [main thread]
    virtual bool resizeWindow(int32_t width, int32_t height);
    // uiScale from "ui-scale" (held within 0.25..4), the scaled size of "main-window-size" and
    // the scaled minimum. [main thread]
    void computeWindowSize();
    // Recomputes the size from the parameter; asks for a resize when it changed and the wrapper
    // is ready, returning the host's answer; true when nothing had to change. [main thread]
    bool updateWindowSize();
    // The editor's scale setting changed under an open editor: the size is computed anew with the
    // setting read again (updateWindowSize keeps the scale it has), and the host is asked for it
    // even when it equals the last size computed, since a size query in between may already have
    // taken the new scale while the editor was still showing the old one. Returns the host's
    // answer; false when the wrapper is not ready. `fit`, when given, holds the new size (points)
    // to the room the editor's window has on the screen before the host is asked, so that the
    // host is asked once, for the size the window will keep; the minimum size wins. [main thread]
    bool applyWindowScale(const std::function<void(double& width, double& height)>& fit = {});
    // The scaled minimum size; false when the project gives none. [main thread]
    bool getMinWindowSize(int32_t& width, int32_t& height);
    // Stores a pixel size into the parameter (unscaled). [main thread]
    void setWindowSize(int32_t width, int32_t height);

    // --- Reads for bindings and checks ------------------------------------------------------

    bool isReady() const { return m_isReady; } // [any thread]
    // Whether the last set-up took its rehearsal's memory (side by side and at the graph's extent)
    // from the measure of an earlier instance set up alike, instead of building it. [main thread]
    bool wasRehearsalReplayed() const { return m_rehearsalReplayed; }
    bool usesSideChain() const { return m_useSideChain; }                     // [any thread] after init
    bool usesHostTempo() const { return m_useHostTempo; }                     // [any thread] after init
    bool isLatencyChanged() const { return m_latencyChanged.load(); }         // [main thread]
    CObject* rootObject() const { return m_rootObject; }                      // [main thread]
    CObject* pluginObject() const { return m_pluginObject; }                  // [main thread]
    CAudioEnv* audioEnv() const { return m_audioEnv; }                        // [any thread]
    CAudioParamCollector* paramCollector() const { return m_paramCollector; } // [main thread]
    CAudioParamRegistry* paramRegistry() const { return m_paramRegistry; }    // [main thread]
    CAudioExtParamList* extParamList() const { return m_extParamList; }       // [main thread]
    CAudioVizCollector* vizCollector() const { return m_vizCollector; }       // [main thread]
    CAudioProcessBase* mainProcess() const { return m_mainProcess; }          // [main thread]
    CModOutput* outputProcess() const { return m_modOutput; }                 // [main thread]
    CDCDAWContext* kernelContext() const { return m_dcdawContext; }           // [main thread]
    std::recursive_mutex& mutex() { return m_mutex; }                         // [any thread, not audio]
    uint32_t pluginCode() const { return m_pluginCode; }                      // [main thread]
    int32_t versionMajor() const { return m_versionMajor; }                   // [main thread]
    int32_t versionMinor() const { return m_versionMinor; }                   // [main thread]
    int32_t versionRevision() const { return m_versionRevision; }             // [main thread]
    bool hasTail() const { return m_hasTail; }                                // [main thread]
    double tailSeconds() const { return m_tailSeconds; }                      // [main thread]
    bool force2ch() const { return m_force2ch; }                              // [main thread]
    const CString& appName() const { return m_appName; }                      // [main thread]
    const CString& appVendor() const { return m_appVendor; }                  // [main thread]
    double uiScale() const { return m_uiScale; }                              // [main thread]
    int32_t windowWidth() const { return m_windowWidth; }                     // [main thread]
    int32_t windowHeight() const { return m_windowHeight; }                   // [main thread]
    int32_t hostOversamplingMode() const { return m_hostOversamplingMode; }   // [main thread]
    const CDenormalNoiseState& noiseState() const { return m_noiseState; }    // [main thread]
    // Hand-overs made since construction (render and silent frames). [any thread]
    int64_t handOverCount() const { return m_handOverCount.load(std::memory_order_relaxed); }

protected:
    // Tells every editor of the instance: the audio-side channel endpoint sends the message of
    // that name to every client (nothing when the instance has no such endpoint). [main thread]
    virtual void notifyClients(CClientNotice notice);

    // Sample conversion of one sub-block: host input channels (frames a..a+n-1) into internal
    // channels first.. of the input connection; a sample that is not finite or beyond
    // kMaxInputMagnitude becomes 0. [audio thread]
    void convertInput(const void* const* pointers, int32_t n, int32_t a, bool interleaved, bool isDouble,
                      int32_t first, int32_t count);
    // The output process's result into the host outputs at frames a..a+n-1; every sample of
    // every output channel below the output count is written once, and finite (0 in place of a
    // sample that is not, or that overflows the float format). gains, when given, scales frame j
    // of every channel by gains[j] (n <= kMaxSubBlock). [audio thread]
    void convertOutput(CModOutput* output, void* const* outputs, int32_t n, int32_t a,
                       const double* gains = nullptr);
    // Silence into the host outputs at frames a..a+n-1, for a sub-block in which the graph does
    // not run. [audio thread]
    void silenceOutput(void* const* outputs, int32_t n, int32_t a);
    // Zeros into frames a+filled[ch]..a+n-1 of each output channel below channels. [audio thread]
    static void fillSilence(void* const* outputs, int32_t channels, bool interleaved, bool isDouble,
                            const int32_t* filled, int32_t n, int32_t a);
    // The gains of the program-change fade for the next n frames, and the fade's next state; null
    // when no fade runs (every gain 1). [audio thread]
    const double* advanceProgramFade(int32_t n);

private:
    // startProcessing, with or without the rehearsal. [main thread]
    void startProcessing(bool rehearse);

    class CProgramChangeListener : public COwnedUpdateListener<CAudioWrapper> {
    public:
        explicit CProgramChangeListener(CAudioWrapper* owner) : COwnedUpdateListener(owner) {}
        void onUpdate(const CUpdateRecord* record) override; // [main thread]
    };
    class CWinSizeParamListener : public COwnedUpdateListener<CAudioWrapper> {
    public:
        explicit CWinSizeParamListener(CAudioWrapper* owner) : COwnedUpdateListener(owner) {}
        void onUpdate(const CUpdateRecord* record) override; // [main thread]
    };
    // A timed parameter write waiting for the main thread: the latest value per host index.
    struct CPendingHostWrite {
        std::atomic<uint64_t> valueBits{0};
        std::atomic<bool> pending{false};
    };

    // Flush-to-zero (0x8000) and denormals-are-zero (0x0040) for a scope; the previous modes come
    // back at its end only when this scope changed them. [audio thread]
    class CDenormalModeScope {
    public:
        CDenormalModeScope();
        ~CDenormalModeScope();
        CDenormalModeScope(const CDenormalModeScope&) = delete;
        CDenormalModeScope& operator=(const CDenormalModeScope&) = delete;

    private:
        unsigned m_saved = 0;
        bool m_changed = false;
    };

    // The steps of init; each returns its error with the wrapper's location.
    CError* buildInstance();
    CError* acquirePluginCode();
    CError* parseVersion();
    CError* findInstanceObjects();
    CError* createProcesses();
    // Registers the parameters of every process definition below the main one, under the name
    // its process gets, so that processes made later on the render thread find them.
    void registerCreatableParams();
    void buildHostParamMap();
    // Applies a decompressed state record (a preset or the session bank) as a restore: no undo
    // step, the host asked for nothing; the registry keeps the user's shared settings and cleans
    // the program name (CAudioParamRegistry::activatePreset). Returns the registry's error as it
    // is. [main thread]
    CError* restoreRecord(const CByteBuffer& content, bool preset);
    // Removes everything init builds (a failed init, the destructor).
    void teardownInstance();
    // One hand-over under the environment's spin lock. With fade set (the render calls), a
    // pending program change is held back while the output fades out, then applied with the
    // graph reset; the graph builds what the program changed within a budget per block, the
    // output silent, and once all of it is built the output fades in again. Without fade
    // everything is applied at once. [audio thread]
    void applyPendingChanges(bool first, int32_t frames, bool fade);
    // Applies the next nodes values of the program change being applied and returns how many it
    // applied; the list goes when it is through. [audio thread]
    int32_t applyProgramShare(int32_t nodes);
    // One sub-block of n frames while a program is being built, its output held silent: the walk
    // of the resting graph and the graph's first pass, as far as the sub-block's budget covers
    // them; the fade-in starts once a pass built the whole program. [audio thread]
    void buildProgramBlock(const void* const* inputs, void* const* outputs, int32_t n, int32_t offset,
                           int32_t mainIn, int32_t sideChain);
    // One frame of silence through the graph (start and stop). [main thread]
    void processSilentFrame();
    // Builds, while no render runs, every content each switch of the graph can select (at every
    // oversampling factor, every filter type of every band), one block of silence each, and takes
    // them down again: what they take from the memory pool is then on its free lists when the
    // render thread builds them. The graph is left as the parameters select it, reset. Called
    // when processing starts. [main thread]
    void rehearseSelections();
    // What makes this instance's rehearsal at the graph's extent ask for the memory another one's
    // did. [main thread]
    CRehearsalMeasures::CKey rehearsalKey();
    // The sub-block loop of process. [audio thread]
    void renderFrames(const void* const* inputs, void* const* outputs, int32_t frames);
    // The steps of updateChannelConfig. The routing parameters it needs (0 when one is missing);
    // whether each holds values of its data type (texts for the two name lists, reals after them);
    // whether the routing is still in its automatic form; and the rewrite from the host's labels
    // (inputLabels main-input labels, then the side-chain ones). [main thread]
    int32_t collectRoutingParams(CAudioParam** params) const;
    bool hasRoutingFormats(CAudioParam* const* params, int32_t count) const;
    bool isRoutingAutomatic() const;
    void writeRoutingFromLabels(const CStringArray& labels, int32_t inputLabels, CAudioParamLock& lock,
                                const CAudioParamChangeContext& context);
    // A collector parameter of a full name, or null without a collector. [main thread]
    CAudioParam* lookupParam(const char* fullName);
    // Writes one real value into a host-side parameter. [main thread]
    void writeHostValue(CAudioParam* param, double value);
    // Window size from the parameter; false when it holds no values. Caller holds its lock.
    bool readWindowSize(int32_t& width, int32_t& height);
    void sendToClients(CClientNotice notice);

    // --- Instance -------------------------------------------------------------------------
    CObject* m_rootObject = nullptr; // owned
    CObject* m_project = nullptr;
    CObject* m_pluginObject = nullptr;
    CAudioExtParamList* m_extParamList = nullptr;
    CAudioParamRegistry* m_paramRegistry = nullptr;
    uint32_t m_pluginCode = 0;
    int32_t m_intChannelCount = 0;
    // FFT objects by order that reserveRenderResources keeps idle, and the rate they are for.
    int32_t m_fftNeeds[31] = {};
    double m_fftNeedsRate = 0.0;
    int32_t m_groupCount = 0;
    int32_t m_versionMajor = 0;
    int32_t m_versionMinor = 0;
    int32_t m_versionRevision = 0;
    bool m_hasTail = false;
    double m_tailSeconds = 0.0;
    bool m_force2ch = false;
    std::atomic<bool> m_latencyChanged{true};    // set at the end of a render call, read by the binding
    std::atomic<bool> m_isRestoringState{false}; // see isRestoringState
    bool m_useSideChain = false;
    bool m_isVizAlwaysActive = false;
    bool m_isSymmetricIO = false;
    CAudioProcessConnection* m_inputConnection = nullptr;
    int32_t m_inputChannelCount = 0;
    int32_t m_outputChannelCount = 0;
    bool m_ioFormatChanged = false;
    const void* const* m_sideChainInputs = nullptr;
    int32_t m_sideChainChannelCount = 0;
    std::recursive_mutex m_mutex;
    CStringArray m_hostInputLabels;
    CStringArray m_sideChainLabels;
    bool m_isSideChainKnown = false;
    bool m_isReady = false;
    bool m_rehearsalReplayed = false;
    // The memory pool's blocks of this instance's rehearsed extent, for its render thread alone
    // (made when processing starts).
    std::unique_ptr<CMemoryPool::CStash> m_poolStash;
    CArray<CTimedEvent> m_timedEvents;
    int32_t m_nextEvent = 0;
    int32_t m_blockPosition = 0;
    CAudioEnv* m_audioEnv = nullptr;
    CAudioParamUndo* m_interfaceBase = nullptr;         // the endpoint's undo history
    CAudioInterfaceBase* m_interfaceEndpoint = nullptr; // the same object, when it is the full endpoint
    CDCDAWContext* m_dcdawContext = nullptr;            // owned
    CAudioProcessContext m_graphContext;
    CAudioParamCollector* m_paramCollector = nullptr;
    CAudioVizCollector* m_vizCollector = nullptr;
    CBlockBufferPool* m_blockPool = nullptr;
    CString m_appName;
    CString m_appVendor;
    CString m_mainProcessName;
    CAudioProcessBase* m_mainProcess = nullptr; // owned
    CString m_outputProcessName;
    CAudioProcessBase* m_outputProcess = nullptr; // owned
    CModOutput* m_modOutput = nullptr;
    CAudioCCTable* m_ccTable = nullptr;
    CMap<CAudioParam*, CMap<int32_t, int32_t>*, true> m_hostParamIndexMap;
    bool m_inDouble = false;
    bool m_inInterleaved = false;
    bool m_outDouble = false;
    bool m_outInterleaved = false;
    bool m_sideDouble = false;
    bool m_sideInterleaved = false;
    std::atomic<bool> m_isLatencyAcknowledged{false};
    int32_t m_autoOversamplingRtMode = 0;
    int32_t m_hostOversamplingMode = 0;
    double m_hostTempo = 0.0;
    bool m_isRecording = false;
    bool m_useHostTempo = false;
    bool m_useHostRecording = false;
    bool m_isOffline = false;
    CAudioParam* m_hostOversamplingParam = nullptr;
    CAudioParam* m_hostOfflineParam = nullptr;
    CAudioParam* m_hostLatencyParam = nullptr;
    CAudioParam* m_hostBpmParam = nullptr;
    CAudioParam* m_hostRecParam = nullptr;
    CAudioParam* m_hostTrackNameParam = nullptr;
    CAudioParam* m_bypassParam = nullptr;
    CAudioParam* m_windowSizeParam = nullptr;
    double m_uiScale = 1.0;
    int32_t m_windowWidth = 0;
    int32_t m_windowHeight = 0;
    // The last scale change's size as the parameter gives it and as it was held to the screen:
    // until the parameter changes, it stands for the held size (the editor writes that back once
    // it has laid out at it), so a notification in between asks the host for nothing else.
    int32_t m_unfittedWidth = -1, m_unfittedHeight = -1, m_fittedWidth = 0, m_fittedHeight = 0;
    bool m_useWindowResizing = false;
    bool m_useRouting = false;
    bool m_isHostConfigKnown = false;
    bool m_useMidSide = false;
    CDenormalNoiseState m_noiseState;
    bool m_useDenorm = false;
    CAudioParam* m_inChannelNamesParam = nullptr;
    CAudioParam* m_groupNamesParam = nullptr;
    CAudioParam* m_inRoutingParam = nullptr;
    CAudioParam* m_groupingParam = nullptr;
    CAudioParam* m_outRoutingParam = nullptr;
    CAudioParam* m_msPairsParam = nullptr;
    CAudioParam* m_sideChainParam = nullptr;
    CAudioParam* m_sideChainMuteParam = nullptr;
    CWinSizeParamListener* m_winSizeListener = nullptr; // owned
    CProgramChangeListener m_programChangeListener{this};

    // Timed parameter writes for the main thread, one per host parameter (made by init).
    CPendingHostWrite* m_pendingHostWrites = nullptr;
    int32_t m_pendingHostWriteCount = 0;
    std::atomic<int64_t> m_handOverCount{0};
    // The program-change fade (render thread only): its direction (kBuild: silent while the new
    // program's graph is built over several blocks), and the position on the raised-cosine ramp,
    // from 0 (silent) to m_programFadeLength (full level).
    enum class CProgramFade : uint8_t { kNone, kOut, kBuild, kIn };
    // What the current silent sub-block's credit leaves for building the graph after the clearing
    // and the values it paid for (CAudioBuildBudget), and whether its first piece of building is
    // granted whatever it costs (nothing else was done in it). -1: the graph is neither walked
    // nor run in it.
    int32_t m_programBuildCredit = 0;
    bool m_programBuildAtLeastOne = false;
    // Whether a walk of the resting graph found every process up to date for the program's
    // values (CAudioProcessBase::prepareAtRest): the graph runs again from the next sub-block.
    bool m_programPrepared = false;
    // The program change being applied, and its next value to apply (render thread only).
    CAudioParamUpdateList* m_programList = nullptr;
    CAudioParamUpdateNode* m_programNext = nullptr;
    CProgramFade m_programFade = CProgramFade::kNone;
    bool m_renderedSinceStart = false;
    int32_t m_programFadeLength = 1;
    int32_t m_programFadePosition = 1;
    double m_programFadeGains[kMaxSubBlock] = {};
    CMainRunLoop* m_loop = nullptr;
    CMainRunLoop::CTimerId m_mainTimer = 0;
};

} // namespace kel
