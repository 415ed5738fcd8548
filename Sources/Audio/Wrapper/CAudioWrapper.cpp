// The instance itself: construction and teardown, init with its checks of the project's values,
// the objects and processes it finds and makes, open, the start and stop of processing with their
// silent frame, and the main thread's share of rendering. Main thread throughout.
#include "Audio/Wrapper/CAudioWrapper.h"
#include "Audio/Channel/CAudioInterfaceBase.h"
#include "Audio/Channel/CAudioVizCollector.h"
#include "Audio/Channel/CParamInterfaceBase.h"
#include "Audio/DCDAW/CDCDAWContext.h"
#include "Audio/Env/CAudioEnv.h"
#include "Audio/Env/CAudioLogQueue.h"
#include "Audio/Env/CBlockBufferPool.h"
#include "Audio/Graph/CAudioProcessDefBase.h"
#include "Audio/Params/CAudioCCTable.h"
#include "Audio/Params/CAudioExtParam.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamRegistry.h"
#include "Audio/Params/CAudioParamUpdateList.h"
#include "Audio/Processes/CFFTPool.h"
#include "Audio/Processes/CModOutput.h"
#include "Core/App/AppDataString.h"
#include "Core/App/CAppDataGroup.h"
#include "Core/App/CApplication.h"
#include "Core/Base/CError.h"
#include "Core/Base/CMemoryPool.h"
#include "Core/Base/ErrorSink.h"
#include "Core/Base/KelLog.h"
#include "Core/Objects/CObject.h"
#include "Core/Threads/CWorkerThreadPool.h"
#include "Platform/PlatformSystem.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

// The source name that KEL_LOC joins with __LINE__ to give the place of an error raised in this
// file.
#define KEL_SOURCE "Sources/Audio/CAudioWrapper"

namespace kel {

// --- Construction and teardown ------------------------------------------------------------------

CAudioWrapper::CAudioWrapper() {
    seedDenormalNoise(m_noiseState);
    // A constructor cannot return a CError, so whatever start-up left behind goes to the log here.
    logAndDrop(takeStartupMessages());
}

CAudioWrapper::~CAudioWrapper() {
    // The timer goes first because its callback holds a bare this and would run runMainThreadTasks
    // on a dying object. Both members are unset when open never got as far as adding the timer,
    // and then there is nothing to remove.
    if (m_loop && m_mainTimer) m_loop->removeTimer(m_mainTimer);
    m_mainTimer = 0;
    m_programChangeListener.clearNotifier();
    teardownInstance();
    onWrapperDestroyed();
    // Threads parked by this instance's worker pools are not wanted by anyone now; threads busy in
    // another instance's pool are not on the idle list.
    CWorkerThreadPool::releaseIdleThreads();
}

// Brings the instance back to the state before init. It runs from the destructor, at the start of
// init and after a failed buildInstance, so it must cope with members that were never set and with
// being run twice: hence the null checks and the resetting of each pointer. The order is callbacks
// into the wrapper first, then the processes, then the object tree, then the kernel context the
// processes were using.
void CAudioWrapper::teardownInstance() {
    // A program change the render thread had not applied through: its values are the main
    // side's already.
    poolDelete(m_programList);
    m_programList = nullptr;
    m_programNext = nullptr;
    m_programChangeListener.clearNotifier();
    // The member is null before the delete, so nothing reached from the listener's destructor can
    // find the half-deleted listener through the wrapper.
    CWinSizeParamListener* listener = m_winSizeListener;
    m_winSizeListener = nullptr;
    delete listener;
    // buildInstance gave the registry this wrapper as provider. The registry belongs to the object
    // tree, so the link has to be cut before the tree is destroyed below.
    if (m_paramRegistry) m_paramRegistry->setRoutingInfoProvider(nullptr);
    // Undoes what open set, with the same choice: the full endpoint has a data provider, a plain
    // CParamInterfaceBase only a gesture sink. With no endpoint found yet the cast gives null and
    // neither call is made.
    if (m_interfaceEndpoint)
        m_interfaceEndpoint->setDataProvider(nullptr);
    else if (auto* endpoint = dynamic_cast<CParamInterfaceBase*>(m_interfaceBase))
        endpoint->setEditGestureSink(nullptr);
    m_interfaceEndpoint = nullptr;
    // The empty array stands in when init failed before the list was found. The conditional yields
    // a temporary, which the range-for keeps alive until the loop ends.
    for (CAudioExtParam* ext : m_extParamList ? m_extParamList->params() : CArray<CAudioExtParam*>()) {
        ext->setHostBridge(nullptr);
        ext->setHostIndex(-1);
    }
    // Processes first: they hold buffers of the kernel context and subscriptions of the collector.
    CAudioProcessBase* main = m_mainProcess;
    CAudioProcessBase* output = m_outputProcess;
    m_mainProcess = nullptr;
    m_outputProcess = nullptr;
    m_modOutput = nullptr;
    m_inputConnection = nullptr;
    // Both processes let go of their connections before either is deleted, since buildInstance
    // linked them to each other; deleting one first could leave the other holding a connection to
    // freed memory. m_inputConnection came from the main process, so it was forgotten along with
    // it.
    if (main) main->disconnectAll();
    if (output) output->disconnectAll();
    delete main;
    delete output;
    // The objects whose pointers are cleared below were found by name in this tree, not made by
    // the wrapper, so destroying the root is their end and the members only have to be forgotten.
    // Anything that still has to be said to them must happen above this line.
    if (m_rootObject) m_rootObject->destroy();
    m_rootObject = nullptr;
    m_pluginObject = nullptr;
    m_project = nullptr;
    m_extParamList = nullptr;
    m_paramRegistry = nullptr;
    m_audioEnv = nullptr;
    m_interfaceBase = nullptr;
    m_paramCollector = nullptr;
    m_vizCollector = nullptr;
    m_ccTable = nullptr;
    // The context holds copies of the pointers to the environment, the collectors and the kernel
    // context, so it is emptied along with them.
    m_graphContext = CAudioProcessContext{};
    // The pool is row 0 of the kernel context and goes with it; it must not be deleted on its own.
    m_blockPool = nullptr;
    delete m_dcdawContext;
    m_dcdawContext = nullptr;
    m_hostParamIndexMap.clear();
    delete[] m_pendingHostWrites;
    m_pendingHostWrites = nullptr;
    m_pendingHostWriteCount = 0;
    m_hostOversamplingParam = m_hostOfflineParam = m_hostLatencyParam = nullptr;
    m_hostBpmParam = m_hostRecParam = m_hostTrackNameParam = m_bypassParam = m_windowSizeParam = nullptr;
    m_inChannelNamesParam = m_groupNamesParam = m_inRoutingParam = m_groupingParam = nullptr;
    m_outRoutingParam = m_msPairsParam = m_sideChainParam = m_sideChainMuteParam = nullptr;
    m_timedEvents.clear();
}

// --- init ------------------------------------------------------------------------------------------

CError* CAudioWrapper::init() {
    const uint64_t start = platform::monotonicRawNanoseconds();
    // A retry after a failure, or a second init, starts from nothing.
    teardownInstance();
    // buildInstance may stop halfway and leave some members set. The teardown turns that into an
    // empty instance, so the caller can destroy it or call init again.
    if (CError* error = buildInstance()) {
        teardownInstance();
        return error;
    }
    // Raw nanoseconds become seconds: a difference of 250000000 is logged as 0.2500 s. The time
    // includes the teardown of an earlier instance.
    const double spent = double(platform::monotonicRawNanoseconds() - start) * 1e-9;
    char line[96];
    std::snprintf(line, sizeof line, "CAudioWrapper init time: %.4f s @ %.4f s", spent, secondsSinceStart());
    logLine("%s", line);
    return nullptr;
}

// Builds in the order the parts depend on each other: the object tree, the project's values, the
// objects found in the tree, the graph context, the processes, then the parameters, listeners and
// connections that need them. It returns at the first error without cleaning up, which is init's
// job.
CError* CAudioWrapper::buildInstance() {
    CApplication* app = CApplication::instance();
    if (!app)
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString(),
                          CString("@kelstr_CAudioWrapper_init_NoApp No application object created."));
    KEL_TRY(app->initRootObject(m_rootObject, CString()));
    CObject* audio = nullptr;
    KEL_TRY(m_rootObject->findObjectChecked(audio, CString("shared::audio")));
    // The shared audio definition names the tag of the plug-in's own tree. That tree is created as
    // the child "plugin", which is why the later paths start with "plugin." for this instance's
    // objects and with "shared::" for the definitions.
    const CString pluginTag = audio->getAttrString("plugin-tag");
    CObject* plugin = nullptr;
    KEL_TRY(m_rootObject->createChild(plugin, pluginTag, CString("plugin"), true, nullptr));
    KEL_TRY(m_rootObject->findObjectChecked(m_pluginObject, CString("plugin")));
    KEL_TRY(m_rootObject->findObjectChecked(m_project, CString("shared::project")));

    m_appName = m_project->getAttrString("app-name");
    m_appVendor = m_project->getAttrString("app-vendor");
    if (m_appName.isEmpty())
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString(),
                          CString("@kelstr_CAudioWrapper_init_PluginNameEmpty Plug-in name is empty."));
    if (m_appVendor.isEmpty())
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString(),
                          CString("@kelstr_CAudioWrapper_init_VendorNameEmpty Vendor name is empty."));
    m_intChannelCount = m_project->getAttrInt("plugin-intchannel-count");
    if (m_intChannelCount < 1 || m_intChannelCount > kMaxChannels)
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString(),
                          CString("@kelstr_CAudioWrapper_init_InvalidIntChannelCount Invalid "
                                  "'plugin-intchannel-count' attribute value."));
    m_groupCount = m_project->getAttrInt("plugin-group-count");
    if (m_groupCount < 1 || m_groupCount > 8)
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString(),
                          CString("@kelstr_CAudioWrapper_init_InvalidGroupCount Invalid 'plugin-group-count' "
                                  "attribute value."));
    KEL_TRY(acquirePluginCode());
    KEL_TRY(parseVersion());
    // An empty value means no tail. A value that reads as a number is the length in seconds, so
    // "1.5" gives 1.5; other text still means there is a tail, with 0.4 seconds as its length.
    const CString& tail = m_project->getAttrString("plugin-tail");
    m_hasTail = !tail.isEmpty();
    m_tailSeconds = 0.0;
    if (m_hasTail) {
        bool ok = false;
        const double seconds = parseReal(tail, &ok);
        m_tailSeconds = ok ? seconds : 0.4;
    }

    if (CError* error = findInstanceObjects()) return error;

    // The context must be complete before createProcesses runs, because both processes are given
    // its address and the pool taken from its row 0.
    m_dcdawContext = new CDCDAWContext(); // pooled: CCheckedObject allocates from the memory pool
    m_blockPool = m_dcdawContext->getRow(0);
    m_graphContext.env = m_audioEnv;
    m_graphContext.kernelContext = m_dcdawContext;
    m_graphContext.collector = m_paramCollector;
    m_graphContext.vizCollector = m_vizCollector;

    m_hostOversamplingParam = lookupParam("plugin.modMain.host-oversampling-mode");
    m_hostOfflineParam = lookupParam("plugin.modMain.host-offline");
    m_hostLatencyParam = lookupParam("plugin.modMain.host-latency-change");
    m_hostTrackNameParam = lookupParam("plugin.modMain.host-track-name");
    m_bypassParam = lookupParam("plugin.modMain.bypass-enable");
    m_autoOversamplingRtMode = m_project->getAttrInt("auto-oversampling-rtmode");
    m_isVizAlwaysActive = m_project->getAttrBool("is-viz-always-active");
    m_isSymmetricIO = m_project->getAttrBool("is-symmetric-io");
    m_useHostTempo = m_project->getAttrBool("use-host-bpm");
    if (m_useHostTempo) {
        m_hostTempo = -1.0;
        m_hostBpmParam = lookupParam("plugin.modMain.host-bpm");
    }
    m_useHostRecording = m_project->getAttrBool("use-host-recording");
    if (m_useHostRecording) {
        m_isRecording = false;
        m_hostRecParam = lookupParam("plugin.modMain.host-rec");
    }

    if (CError* error = createProcesses()) return error;
    reserveRenderResources();

    m_windowSizeParam = lookupParam("plugin.modMain.main-window-size");
    computeWindowSize();
    m_useWindowResizing = m_project->getAttrBool("use-window-resizing");
    if (m_useWindowResizing) {
        // This first update runs before the listener is attached, so the listener hears nothing of
        // what it may change. The listener is owned here and deleted in teardownInstance.
        updateWindowSize();
        m_winSizeListener = new CWinSizeParamListener(this);
        m_winSizeListener->setNotifier(m_paramCollector, m_windowSizeParam);
    }
    m_useSideChain = m_project->getAttrBool("use-sidechain");
    if (m_useSideChain) {
        m_sideChainParam = lookupParam("plugin.modMain.io-params.sidechain");
        m_sideChainMuteParam = lookupParam("plugin.modMain.io-params.sidechain-mute");
    }
    m_useRouting = m_project->getAttrBool("use-routing");
    // Mid/side depends on routing: without "use-routing" it stays off, whatever "use-mid-side"
    // says, and its parameter is not looked up.
    m_useMidSide = false;
    if (m_useRouting) {
        m_useMidSide = m_project->getAttrBool("use-mid-side");
        m_inChannelNamesParam = lookupParam("plugin.modMain.io-params.in-channel-names");
        m_groupNamesParam = lookupParam("plugin.modMain.io-params.group-names");
        m_inRoutingParam = lookupParam("plugin.modMain.io-params.in-routing");
        m_groupingParam = lookupParam("plugin.modMain.io-params.grouping");
        m_outRoutingParam = lookupParam("plugin.modMain.io-params.out-routing");
        if (m_useMidSide) m_msPairsParam = lookupParam("plugin.modMain.io-params.ms-pairs");
    }
    m_useDenorm = m_project->getAttrBool("use-denorm");
    m_paramRegistry->setRoutingInfoProvider(this);

    // This is the connection into which processSilentFrame delivers the input channels before the
    // main process runs. The next line links the main process with the output process.
    m_inputConnection = m_mainProcess->addOutput(0, 0);
    m_mainProcess->addInput(m_outputProcess, 0, 0);

    buildHostParamMap();
    {
        // Until another format is set the instance has one input, one output and no side chain.
        // The counts are written under the environment's hand-over lock, and the flag set after it
        // makes the next silent frame call refreshInputFormat before it uses them.
        CSpinLockGuard guard(m_audioEnv->handOverLock());
        m_inputChannelCount = 1;
        m_outputChannelCount = 1;
        m_sideChainChannelCount = 0;
    }
    m_ioFormatChanged = true;
    m_modOutput->outputChannelCount = 1;
    if (CAppDataGroup* group = appDataGroup())
        m_force2ch = readAppDataString(*group, CString("force-2ch"), CString("false")).toBool(false);
    m_timedEvents.setCapacity(kTimedEventCapacity);
    updateOversamplingMode(false);
    return nullptr;
}

// Packs the four characters of the code into one number, the first in the highest byte: "ABCD"
// becomes 0x41424344. Only the low eight bits of a character are kept. Any other length is an
// error, and the old code is then left as it was.
CError* CAudioWrapper::acquirePluginCode() {
    const CString& text = m_project->getAttrString("plugin-code");
    if (text.length() != 4)
        return chainError(
            nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString(),
            CString("@kelstr_CAudioWrapper_acquirePluginCode_PluginCodeError Invalid plug-in code "
                    "in string '%1'."),
            text);
    m_pluginCode = 0;
    for (int32_t i = 0; i < 4; ++i) m_pluginCode = (m_pluginCode << 8) | (uint32_t(text.charAt(i)) & 0xFF);
    return nullptr;
}

CError* CAudioWrapper::parseVersion() {
    const CString& text = m_project->getAttrString("app-version");
    CStringArray fields;
    text.split(U'.', fields, true, true);
    bool valid = fields.count() == 2 || fields.count() == 3;
    int32_t numbers[3] = {0, 0, 0};
    // Testing valid in the loop condition also guards the array: with four fields it is already
    // false, so numbers is never indexed past 2.
    for (int32_t i = 0; valid && i < fields.count(); ++i) {
        bool ok = false;
        numbers[i] = fields[i].toInt(0, &ok);
        valid = ok && numbers[i] >= 0;
    }
    if (!valid)
        return chainError(
            nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString(),
            CString("@kelstr_CAudioWrapper_parseVersion_InvalidVersion Invalid version specification "
                    "in string '%1'."),
            text);
    m_versionMajor = numbers[0];
    m_versionMinor = numbers[1];
    m_versionRevision = numbers[2];
    return nullptr;
}

// Looks up the objects this instance works with and stops at the first that fails. Pointers found
// before that stay set until init's teardown clears them.
CError* CAudioWrapper::findInstanceObjects() {
    KEL_TRY(m_rootObject->findObjectChecked(m_audioEnv, CString("plugin.audio-env")));
    KEL_TRY(m_rootObject->findObjectChecked(m_paramCollector, CString("plugin.param-collector")));
    KEL_TRY(m_rootObject->findObjectChecked(m_vizCollector, CString("plugin.viz-collector")));
    // The endpoint of the editor channel: its undo history takes the channel-label imports, and
    // when it is the full endpoint it tells the editors what the wrapper notifies.
    KEL_TRY(m_rootObject->findObjectChecked(m_interfaceBase, CString("plugin.interface-base")));
    // Null is allowed here. Then open attaches only a gesture sink, if the object takes one, and
    // notifyClients does nothing.
    m_interfaceEndpoint = dynamic_cast<CAudioInterfaceBase*>(m_interfaceBase);
    KEL_TRY(m_rootObject->findObjectChecked(m_extParamList, CString("plugin.ext-param-list")));
    KEL_TRY(m_rootObject->findObjectChecked(m_ccTable, CString("plugin.cctable")));
    KEL_TRY(m_rootObject->findObjectChecked(m_paramRegistry, CString("plugin.param-registry")));
    return nullptr;
}

// Makes the main process, then the output process, from their shared definitions. The names are
// members because createProcess receives their address. A process made before a later step fails
// stays in its member, where teardownInstance finds and deletes it.
CError* CAudioWrapper::createProcesses() {
    CAudioProcessDefBase* mainDef = nullptr;
    KEL_TRY(m_rootObject->findObjectChecked(mainDef, CString("shared::audio.modMain")));
    registerCreatableParams();
    m_mainProcessName = CString("plugin.modMain");
    KEL_TRY(mainDef->createProcess(m_mainProcess, &m_mainProcessName, &m_graphContext, 0, 0, m_blockPool,
                                   false, false));
    CAudioProcessDefBase* outputDef = nullptr;
    KEL_TRY(m_rootObject->findObjectChecked(outputDef, CString("shared::audio.modOutput")));
    m_outputProcessName = CString("plugin.modOutput");
    KEL_TRY(outputDef->createProcess(m_outputProcess, &m_outputProcessName, &m_graphContext, 0, 0,
                                     m_blockPool, false, false));
    // The definition is data and could name another type of process, while the wrapper writes
    // CModOutput's channel count directly. A wrong type therefore ends init with an error instead
    // of a null pointer later.
    m_modOutput = dynamic_cast<CModOutput*>(m_outputProcess);
    if (!m_modOutput)
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString(),
                          CString("@kelstr_CAudioWrapper_init_InvalidOutProcessType Output process object "
                                  "'shared::audio.modOutput' is not of required 'CModOutput' type."));
    return nullptr;
}

void CAudioWrapper::registerCreatableParams() {
    // Processes made while rendering (switch contents, stack copies) only check their parameters
    // there. Every process definition below the main one is registered now under the name its
    // process gets: the definition's path with "plugin" in place of the shared "audio".
    CObject* main = m_rootObject->findObject(CString("shared::audio.modMain"));
    if (!main) return;
    // The tree is walked with an explicit stack, without recursion. The children go on the stack
    // before the checks below, so definitions under the main one, or under an object that is not a
    // process definition, are still reached although that object itself is skipped.
    CArray<CObject*> pending;
    pending.add(main);
    while (!pending.isEmpty()) {
        CObject* object = pending.last();
        pending.setCount(pending.count() - 1);
        for (CObject* child : object->children()) pending.add(child);
        if (object == main) continue;
        const CAudioProcessDefBase* def = dynamic_cast<const CAudioProcessDefBase*>(object);
        if (!def) continue;
        const CString& full = object->getFullName();
        // Everything before the first dot is replaced: "shared::audio.modMain.a" is cut at
        // position 13 and becomes "plugin.modMain.a". The dot stays in the part kept, so "plugin"
        // is written without one. A name without a dot has no part to keep and is skipped.
        const int32_t dot = full.find(".");
        if (dot < 0) continue;
        CString name("plugin");
        name.append(CString::substring(full, dot));
        def->registerParams(name, *m_paramCollector);
    }
}

CAudioParam* CAudioWrapper::lookupParam(const char* fullName) {
    return m_paramCollector ? m_paramCollector->getParam(CString(fullName)) : nullptr;
}

// --- open, start, stop -----------------------------------------------------------------------------

void CAudioWrapper::open(bool rehearse) {
    // Without a tree, before init or after it failed, opening does nothing.
    if (!m_rootObject) return;
    if (m_interfaceEndpoint)
        m_interfaceEndpoint->setDataProvider(this);
    else if (auto* endpoint = dynamic_cast<CParamInterfaceBase*>(m_interfaceBase))
        endpoint->setEditGestureSink(this);
    m_programChangeListener.setNotifier(m_paramRegistry, nullptr);
    m_paramCollector->bindAllParams();
    // Starting and stopping at once sends one silent frame through the graph in the active state
    // and one in the inactive state, and resets the processes, all before m_isReady is set.
    startProcessing(rehearse);
    stopProcessing();
    m_isReady = true;
    // The timer is added once, so opening again keeps the old one. It ticks every 20 ms on the
    // loop of the thread that calls open. A new init does not remove it, so a tick can meet an
    // instance that has been torn down.
    if (!m_mainTimer) {
        m_loop = &CMainRunLoop::forCurrentThread();
        m_mainTimer = m_loop->addTimer(0.02, 0.02, [this] { runMainThreadTasks(); });
    }
}

void CAudioWrapper::startProcessing(bool rehearse) {
    if (!m_audioEnv) return;
    CDenormalModeScope modes;
    {
        // The lock covers only the question whether processing is on and is released before
        // setActive. A start while active returns here, so no second silent frame runs and the
        // fade state is not touched.
        CSpinLockGuard guard(m_audioEnv->handOverLock());
        if (m_audioEnv->isActiveLocked()) return;
    }
    m_audioEnv->setActive(true);
    // No render call runs yet: the fade state is the render thread's from here on.
    m_programFadeLength = std::max(1, int32_t(std::lround(kProgramFadeSeconds * m_audioEnv->sampleRate)));
    m_programFade = CProgramFade::kNone;
    // A position equal to the length, with kNone, means no fade is under way. The length is at
    // least one sample, even where the product of fade time and sample rate rounds to 0.
    m_programFadePosition = m_programFadeLength;
    m_renderedSinceStart = false;
    reserveRenderResources();
    sendToClients(CClientNotice::kStartViz);
    if (!m_isVizAlwaysActive) sendToClients(CClientNotice::kClearClient);
    processSilentFrame();
    if (rehearse) rehearseSelections();
}

// The counterpart of startProcessing, and like it without effect when the state is already the
// wanted one. The environment turns inactive before the silent frame, so the graph runs that frame
// in the inactive state; only then are the processes reset.
void CAudioWrapper::stopProcessing() {
    if (!m_audioEnv) return;
    CDenormalModeScope modes;
    {
        CSpinLockGuard guard(m_audioEnv->handOverLock());
        if (!m_audioEnv->isActiveLocked()) return;
    }
    m_audioEnv->setActive(false);
    processSilentFrame();
    m_mainProcess->reset();
    m_outputProcess->reset();
    // With an always active display the clients are only cleared and the display goes on;
    // otherwise it is stopped and the collector's queues are emptied, so that no old data waits
    // for the next start.
    if (!m_isVizAlwaysActive) {
        sendToClients(CClientNotice::kStopViz);
        m_vizCollector->clearQueues();
    } else {
        sendToClients(CClientNotice::kClearClient);
    }
}

void CAudioWrapper::runMainThreadTasks() {
    // The null checks here and below matter because the timer outlives a teardown: between a
    // failed init and the next one these members are null while the ticks go on.
    if (m_pendingHostWrites && m_extParamList) {
        const CArray<CAudioExtParam*>& params = m_extParamList->params();
        for (int32_t i = 0; i < m_pendingHostWriteCount && i < params.count(); ++i) {
            CPendingHostWrite& w = m_pendingHostWrites[i];
            // Slot i belongs to parameter i. The flag is taken before the value is read, so a
            // write that lands in between sets it again and is picked up at the next tick. Several
            // writes between two ticks collapse into one, the latest value.
            if (!w.pending.exchange(false, std::memory_order_acquire)) continue;
            const uint64_t bits = w.valueBits.load(std::memory_order_relaxed);
            double value;
            // The value travels as the 64 bits of a double in an atomic integer; memcpy turns them
            // back without breaking the aliasing rules.
            std::memcpy(&value, &bits, sizeof value);
            params[i]->setNormalizedValue(value);
        }
    }
    if (m_paramCollector) m_paramCollector->renderWrites().run();
    // The log queue and the FFT pool are shared by the whole process, so a tick of one instance
    // serves the others too.
    CAudioLogQueue::global().drain();
    CFFTPool::refill();
    reserveRenderResources();
}

void CAudioWrapper::sendToClients(CClientNotice notice) {
    notifyClients(notice);
}

// Turns a notice into the matching call of the editor endpoint. Without the full endpoint the
// notice is dropped.
void CAudioWrapper::notifyClients(CClientNotice notice) {
    CAudioInterfaceBase* endpoint = m_interfaceEndpoint;
    if (!endpoint) return;
    switch (notice) {
    case CClientNotice::kStartViz:
        endpoint->sendStartViz(-1);
        break;
    case CClientNotice::kStopViz:
        endpoint->sendStopViz(-1);
        break;
    case CClientNotice::kClearClient:
        endpoint->sendClearClient();
        break;
    case CClientNotice::kUpdateIoChannelCounts:
        endpoint->sendIOChannelCounts(-1);
        break;
    case CClientNotice::kUpdateSampleRate:
        endpoint->sendSampleRate(-1);
        break;
    }
}

// Runs the graph for a single sample of silence, so that pending events and changes take effect
// without a render call from the host. Both startProcessing and stopProcessing use it, after they
// have switched the environment's state.
void CAudioWrapper::processSilentFrame() {
    if (!m_mainProcess) return;
    CAudioRenderScope scope;
    // This comes first because the channel loop below relies on the input count.
    if (m_ioFormatChanged) refreshInputFormat();
    const int32_t eventCount = m_timedEvents.count();
    for (int32_t i = 0; i < eventCount; ++i) {
        const CTimedEvent& event = m_timedEvents[i];
        // The frame is one sample long, so only events at offset 0 or before are applied. An event
        // at offset 64 is skipped, and the clear at the end drops it. The count was read before
        // the loop, so events added by a handler are not run here.
        if (event.offset > 0) continue;
        if (event.type == CTimedEvent::CType::kEvent)
            onTimedEvent(event);
        else if (event.type == CTimedEvent::CType::kParamEvent)
            onTimedParamEvent(event);
    }
    applyPendingChanges(true, 1, false);
    for (int32_t i = 0; i < m_inputChannelCount && i < kMaxChannels; ++i) {
        // Only the first sample is cleared, because the block length set below is 1 and nothing
        // past it belongs to the block. The length has to be set before the main process runs.
        double* buffer = m_blockPool->acquire(512);
        buffer[0] = 0.0;
        m_inputConnection->deliver(i, buffer);
    }
    m_inputConnection->blockLength = 1;
    // Processing may change the latency. Comparing with the value from before reports a change
    // once, after the frame is complete.
    const int32_t latency = m_audioEnv->latency;
    m_mainProcess->process();
    m_outputProcess->prepareBlock();
    m_outputProcess->finishBlock();
    // The clock moves on by one sample, about 20.8 microseconds at 48000 Hz.
    m_audioEnv->runningTime += 1.0 / m_audioEnv->sampleRate;
    if (m_audioEnv->latency != latency) onLatencyChange();
    m_timedEvents.clear();
}

} // namespace kel
