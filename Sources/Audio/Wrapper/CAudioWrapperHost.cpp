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
#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamData.h"
#include "Audio/Params/CAudioParamInfo.h"
#include "Audio/Params/CAudioParamRegistry.h"
#include "Audio/Params/CAudioParamStorage.h"
#include "Audio/Params/CAudioParamUndo.h"
#include "Audio/Params/CAudioParamUndoData.h"
#include "Audio/Params/CAudioParamUpdate.h"
#include "Audio/Params/CAudioParamUpdateList.h"
#include "Audio/Params/CAudioPreset.h"
#include "Audio/Params/CAudioPresetBank.h"
#include "Audio/Params/Converters/CAudioParamConverter.h"
#include "Audio/Processes/CFFTPool.h"
#include "Audio/Processes/CModOutput.h"
#include "Audio/Wrapper/WrapperParamValues.h"
#include "Core/App/AppDataString.h"
#include "Core/App/CAppDataGroup.h"
#include "Core/App/CAppDataLocal.h"
#include "Core/App/CApplication.h"
#include "Core/Base/CError.h"
#include "Core/Base/CMemoryPool.h"
#include "Core/Base/KelLog.h"
#include "Core/Objects/CObject.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CWriteSeqBuffer.h"
#include "Core/Threads/CWorkerThreadPool.h"
#include "Platform/PlatformSystem.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#define KEL_HAS_MXCSR 1
#endif

namespace kel {

using namespace wrapper;

namespace {

constexpr const char* kSource = "Sources/Audio/CAudioWrapper";

void writeReals(CAudioParam* p, const int32_t* values, int32_t count, const void* sender,
                CAudioParamLock* lock, const CAudioParamChangeContext& context) {
    double v[CAudioWrapper::kMaxChannels];
    for (int32_t i = 0; i < count; ++i) v[i] = values[i];
    p->applyUpdate(replacingUpdate(*p, v, count, sender), lock, context);
}

void writeTexts(CAudioParam* p, const CStringArray& texts, const void* sender, CAudioParamLock* lock,
                const CAudioParamChangeContext& context) {
    CAudioParamData items;
    CArray<double> ids;
    for (int32_t i = 0; i < texts.count(); ++i) ids.add(double(items.addString(texts[i])));
    CAudioParamUpdate u = replacingUpdate(*p, ids.data(), ids.count(), sender);
    u.items = &items;
    p->applyUpdate(u, lock, context);
}

} // namespace

// --- Flush-to-zero scope -----------------------------------------------------------------------------

CAudioWrapper::CDenormalModeScope::CDenormalModeScope() {
#ifdef KEL_HAS_MXCSR
    constexpr unsigned kBits = 0x8040;
    m_saved = _mm_getcsr();
    if ((m_saved & kBits) != kBits) {
        _mm_setcsr(m_saved | kBits);
        m_changed = true;
    }
#endif
}

CAudioWrapper::CDenormalModeScope::~CDenormalModeScope() {
#ifdef KEL_HAS_MXCSR
    if (m_changed) _mm_setcsr(m_saved);
#endif
}

// --- Construction and teardown ------------------------------------------------------------------

CAudioWrapper::CAudioWrapper() {
    seedDenormalNoise(m_noiseState);
    if (CError* messages = takeStartupMessages()) {
        CError::log(messages);
        CError::destroy(messages);
    }
}

CAudioWrapper::~CAudioWrapper() {
    if (m_loop && m_mainTimer) m_loop->removeTimer(m_mainTimer);
    m_mainTimer = 0;
    m_programChangeListener.clearNotifier();
    teardownInstance();
    onWrapperDestroyed();
    // Threads parked by this instance's worker pools are not wanted by anyone now; threads busy in
    // another instance's pool are not on the idle list.
    CWorkerThreadPool::releaseIdleThreads();
}

void CAudioWrapper::teardownInstance() {
    m_programChangeListener.clearNotifier();
    CWinSizeParamListener* listener = m_winSizeListener;
    m_winSizeListener = nullptr;
    delete listener;
    if (m_paramRegistry) m_paramRegistry->setRoutingInfoProvider(nullptr);
    if (m_interfaceEndpoint)
        m_interfaceEndpoint->setDataProvider(nullptr);
    else if (auto* endpoint = dynamic_cast<CParamInterfaceBase*>(m_interfaceBase))
        endpoint->setEditGestureSink(nullptr);
    m_interfaceEndpoint = nullptr;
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
    if (main) main->disconnectAll();
    if (output) output->disconnectAll();
    delete main;
    delete output;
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
    m_graphContext = CAudioProcessContext{};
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
    if (CError* error = buildInstance()) {
        teardownInstance();
        return error;
    }
    const double spent = double(platform::monotonicRawNanoseconds() - start) * 1e-9;
    char line[96];
    std::snprintf(line, sizeof line, "CAudioWrapper init time: %.4f s @ %.4f s", spent, secondsSinceStart());
    logLine("%s", line);
    return nullptr;
}

CError* CAudioWrapper::buildInstance() {
    CApplication* app = CApplication::instance();
    if (!app)
        return chainError(nullptr, KEL_LOC(kSource, __LINE__), CString(),
                          CString("@kelstr_CAudioWrapper_init_NoApp No application object created."));
    KEL_TRY(app->initRootObject(m_rootObject, CString()));
    CObject* audio = nullptr;
    KEL_TRY(m_rootObject->findObjectChecked(audio, CString("shared::audio")));
    const CString pluginTag = audio->getAttrString("plugin-tag");
    CObject* plugin = nullptr;
    KEL_TRY(m_rootObject->createChild(plugin, pluginTag, CString("plugin"), true, nullptr));
    KEL_TRY(m_rootObject->findObjectChecked(m_pluginObject, CString("plugin")));
    KEL_TRY(m_rootObject->findObjectChecked(m_project, CString("shared::project")));

    m_appName = m_project->getAttrString("app-name");
    m_appVendor = m_project->getAttrString("app-vendor");
    if (m_appName.isEmpty())
        return chainError(nullptr, KEL_LOC(kSource, __LINE__), CString(),
                          CString("@kelstr_CAudioWrapper_init_PluginNameEmpty Plug-in name is empty."));
    if (m_appVendor.isEmpty())
        return chainError(nullptr, KEL_LOC(kSource, __LINE__), CString(),
                          CString("@kelstr_CAudioWrapper_init_VendorNameEmpty Vendor name is empty."));
    m_intChannelCount = m_project->getAttrInt("plugin-intchannel-count");
    if (m_intChannelCount < 1 || m_intChannelCount > kMaxChannels)
        return chainError(nullptr, KEL_LOC(kSource, __LINE__), CString(),
                          CString("@kelstr_CAudioWrapper_init_InvalidIntChannelCount Invalid "
                                  "'plugin-intchannel-count' attribute value."));
    m_groupCount = m_project->getAttrInt("plugin-group-count");
    if (m_groupCount < 1 || m_groupCount > 8)
        return chainError(nullptr, KEL_LOC(kSource, __LINE__), CString(),
                          CString("@kelstr_CAudioWrapper_init_InvalidGroupCount Invalid 'plugin-group-count' "
                                  "attribute value."));
    KEL_TRY(acquirePluginCode());
    KEL_TRY(parseVersion());
    const CString& tail = m_project->getAttrString("plugin-tail");
    m_hasTail = !tail.isEmpty();
    m_tailSeconds = 0.0;
    if (m_hasTail) {
        bool ok = false;
        const double seconds = parseReal(tail, &ok);
        m_tailSeconds = ok ? seconds : 0.4;
    }

    if (CError* error = findInstanceObjects()) return error;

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

    m_windowSizeParam = lookupParam("plugin.modMain.main-window-size");
    computeWindowSize();
    m_useWindowResizing = m_project->getAttrBool("use-window-resizing");
    if (m_useWindowResizing) {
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

    m_inputConnection = m_mainProcess->addOutput(0, 0);
    m_mainProcess->addInput(m_outputProcess, 0, 0);

    buildHostParamMap();
    {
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

CError* CAudioWrapper::acquirePluginCode() {
    const CString& text = m_project->getAttrString("plugin-code");
    if (text.length() != 4)
        return chainError(
            nullptr, KEL_LOC(kSource, __LINE__), CString(),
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
    for (int32_t i = 0; valid && i < fields.count(); ++i) {
        bool ok = false;
        numbers[i] = fields[i].toInt(0, &ok);
        valid = ok && numbers[i] >= 0;
    }
    if (!valid)
        return chainError(
            nullptr, KEL_LOC(kSource, __LINE__), CString(),
            CString("@kelstr_CAudioWrapper_parseVersion_InvalidVersion Invalid version specification "
                    "in string '%1'."),
            text);
    m_versionMajor = numbers[0];
    m_versionMinor = numbers[1];
    m_versionRevision = numbers[2];
    return nullptr;
}

CError* CAudioWrapper::findInstanceObjects() {
    KEL_TRY(m_rootObject->findObjectChecked(m_audioEnv, CString("plugin.audio-env")));
    KEL_TRY(m_rootObject->findObjectChecked(m_paramCollector, CString("plugin.param-collector")));
    KEL_TRY(m_rootObject->findObjectChecked(m_vizCollector, CString("plugin.viz-collector")));
    // The endpoint of the editor channel: its undo history takes the channel-label imports, and
    // when it is the full endpoint it tells the editors what the wrapper notifies.
    KEL_TRY(m_rootObject->findObjectChecked(m_interfaceBase, CString("plugin.interface-base")));
    m_interfaceEndpoint = dynamic_cast<CAudioInterfaceBase*>(m_interfaceBase);
    KEL_TRY(m_rootObject->findObjectChecked(m_extParamList, CString("plugin.ext-param-list")));
    KEL_TRY(m_rootObject->findObjectChecked(m_ccTable, CString("plugin.cctable")));
    KEL_TRY(m_rootObject->findObjectChecked(m_paramRegistry, CString("plugin.param-registry")));
    return nullptr;
}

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
    m_modOutput = dynamic_cast<CModOutput*>(m_outputProcess);
    if (!m_modOutput)
        return chainError(nullptr, KEL_LOC(kSource, __LINE__), CString(),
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
        const int32_t dot = full.find(".");
        if (dot < 0) continue;
        CString name("plugin");
        name.append(CString::substring(full, dot));
        def->registerParams(name, *m_paramCollector);
    }
}

void CAudioWrapper::buildHostParamMap() {
    const CArray<CAudioExtParam*>& params = m_extParamList->params();
    m_pendingHostWriteCount = params.count();
    m_pendingHostWrites =
        m_pendingHostWriteCount > 0 ? new CPendingHostWrite[size_t(m_pendingHostWriteCount)] : nullptr;
    for (int32_t i = 0; i < params.count(); ++i) {
        CAudioExtParam* ext = params[i];
        ext->setHostBridge(this);
        ext->setHostIndex(i);
        if (!ext->param()) continue;
        auto* node = m_hostParamIndexMap.findOrInsert(ext->param());
        if (!node->value) node->value = poolNew<CMap<int32_t, int32_t>>();
        node->value->findOrInsert(ext->elementIndex() * 256 + ext->group())->value = i;
    }
}

CAudioParam* CAudioWrapper::lookupParam(const char* fullName) {
    return m_paramCollector ? m_paramCollector->getParam(CString(fullName)) : nullptr;
}

// --- open, start, stop -----------------------------------------------------------------------------

void CAudioWrapper::open() {
    if (!m_rootObject) return;
    if (m_interfaceEndpoint)
        m_interfaceEndpoint->setDataProvider(this);
    else if (auto* endpoint = dynamic_cast<CParamInterfaceBase*>(m_interfaceBase))
        endpoint->setEditGestureSink(this);
    m_programChangeListener.setNotifier(m_paramRegistry, nullptr);
    m_paramCollector->bindAllParams();
    startProcessing();
    stopProcessing();
    m_isReady = true;
    if (!m_mainTimer) {
        m_loop = &CMainRunLoop::forCurrentThread();
        m_mainTimer = m_loop->addTimer(0.02, 0.02, [this] { runMainThreadTasks(); });
    }
}

void CAudioWrapper::startProcessing() {
    if (!m_audioEnv) return;
    CDenormalModeScope modes;
    {
        CSpinLockGuard guard(m_audioEnv->handOverLock());
        if (m_audioEnv->isActiveLocked()) return;
    }
    m_audioEnv->setActive(true);
    sendToClients(CClientNotice::kStartViz);
    if (!m_isVizAlwaysActive) sendToClients(CClientNotice::kClearClient);
    processSilentFrame();
}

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
    if (!m_isVizAlwaysActive) {
        sendToClients(CClientNotice::kStopViz);
        m_vizCollector->clearQueues();
    } else {
        sendToClients(CClientNotice::kClearClient);
    }
}

void CAudioWrapper::runMainThreadTasks() {
    if (m_pendingHostWrites && m_extParamList) {
        const CArray<CAudioExtParam*>& params = m_extParamList->params();
        for (int32_t i = 0; i < m_pendingHostWriteCount && i < params.count(); ++i) {
            CPendingHostWrite& w = m_pendingHostWrites[i];
            if (!w.pending.exchange(false, std::memory_order_acquire)) continue;
            const uint64_t bits = w.valueBits.load(std::memory_order_relaxed);
            double value;
            std::memcpy(&value, &bits, sizeof value);
            params[i]->setNormalizedValue(value);
        }
    }
    if (m_paramCollector) m_paramCollector->renderWrites().run();
    CAudioLogQueue::global().drain();
    CFFTPool::refill();
}

void CAudioWrapper::sendToClients(CClientNotice notice) {
    notifyClients(notice);
}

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

// --- Render ------------------------------------------------------------------------------------------

bool CAudioWrapper::queueTimedEvent(const CTimedEvent& event) {
    if (m_timedEvents.count() >= m_timedEvents.capacity() || m_timedEvents.count() >= kTimedEventCapacity)
        return false;
    m_timedEvents.add(event);
    return true;
}

void CAudioWrapper::process(const void* const* inputs, void* const* outputs, int32_t frames) {
    CDenormalModeScope modes;
    CAudioRenderScope scope;
    if (!m_mainProcess || !m_audioEnv) {
        m_timedEvents.clear();
        return;
    }
    const int32_t latency = m_audioEnv->latency;
    if (frames > 0) renderFrames(inputs, outputs, frames);
    if (m_audioEnv->latency != latency) onLatencyChange();
    m_timedEvents.clear();
}

void CAudioWrapper::renderFrames(const void* const* inputs, void* const* outputs, int32_t frames) {
    // Sort by offset (stable insertion sort: few events, no allocation); an offset before the
    // call counts as its first frame, so no event can stand before the block position.
    const int32_t eventCount = m_timedEvents.count();
    for (int32_t i = 0; i < eventCount; ++i)
        if (m_timedEvents[i].offset < 0) m_timedEvents[i].offset = 0;
    for (int32_t i = 1; i < eventCount; ++i) {
        const CTimedEvent e = m_timedEvents[i];
        int32_t j = i - 1;
        while (j >= 0 && m_timedEvents[j].offset > e.offset) {
            m_timedEvents[j + 1] = m_timedEvents[j];
            --j;
        }
        m_timedEvents[j + 1] = e;
    }
    m_nextEvent = 0;
    m_blockPosition = 0;

    int32_t sideChain = m_sideChainChannelCount;
    int32_t mainIn = m_inputChannelCount - sideChain;
    if (mainIn < 0) mainIn = 0;
    if (mainIn > kMaxChannels) mainIn = kMaxChannels;
    if (sideChain < 0 || mainIn + sideChain > kMaxChannels) sideChain = 0;

    int32_t remaining = frames;
    int32_t offset = 0;
    bool first = true;
    while (remaining > 0) {
        int32_t n = std::min(remaining, kMaxSubBlock);
        bool dispatched = false;
        while (m_nextEvent < eventCount) {
            const CTimedEvent& event = m_timedEvents[m_nextEvent];
            if (event.offset >= frames) {
                m_nextEvent = eventCount; // beyond the call: dropped
                break;
            }
            if (event.offset > m_blockPosition) {
                n = std::min(n, event.offset - m_blockPosition);
                break;
            }
            if (event.type == CTimedEvent::CType::kEvent)
                onTimedEvent(event);
            else if (event.type == CTimedEvent::CType::kParamEvent)
                onTimedParamEvent(event);
            dispatched = true;
            ++m_nextEvent;
        }
        if (first || dispatched) {
            applyPendingChanges(first, n);
            first = false;
        }
        convertInput(inputs, n, offset, m_inInterleaved, m_inDouble, 0, mainIn);
        if (sideChain > 0)
            convertInput(m_sideChainInputs, n, offset, m_sideInterleaved, m_sideDouble, mainIn, sideChain);
        m_mainProcess->process();
        convertOutput(m_modOutput, outputs, n, offset);
        m_blockPosition += n;
        m_audioEnv->runningTime += double(n) / m_audioEnv->sampleRate;
        offset += n;
        remaining -= n;
    }
}

void CAudioWrapper::applyPendingChanges(bool first, int32_t frames) {
    m_handOverCount.fetch_add(1, std::memory_order_relaxed);
    CAudioParamUpdateList* list = nullptr;
    CAudioVizCollector::CListenDeltaArray* deltas = nullptr;
    bool exportChanged = false;
    {
        CSpinLockGuard guard(m_audioEnv->handOverLock());
        if (first) {
            m_audioEnv->blockEndTime = m_audioEnv->runningTime + double(frames) / m_audioEnv->sampleRate;
            m_audioEnv->vizDataRate = m_audioEnv->requestedVizDataRate;
            if (m_vizCollector) {
                deltas = m_vizCollector->takePendingDeltasLocked();
                exportChanged = m_vizCollector->takeExportAssignmentChangedLocked();
            }
        }
        list = m_paramCollector->detachPendingLocked();
    }
    if (first && m_vizCollector) m_vizCollector->updateListeners(deltas, exportChanged);
    poolDelete(deltas);
    if (list) {
        m_paramCollector->applyPendingUpdates(list);
        poolDelete(list);
    }
}

void CAudioWrapper::processSilentFrame() {
    if (!m_mainProcess) return;
    CAudioRenderScope scope;
    if (m_ioFormatChanged) refreshInputFormat();
    const int32_t eventCount = m_timedEvents.count();
    for (int32_t i = 0; i < eventCount; ++i) {
        const CTimedEvent& event = m_timedEvents[i];
        if (event.offset > 0) continue;
        if (event.type == CTimedEvent::CType::kEvent)
            onTimedEvent(event);
        else if (event.type == CTimedEvent::CType::kParamEvent)
            onTimedParamEvent(event);
    }
    applyPendingChanges(true, 1);
    for (int32_t i = 0; i < m_inputChannelCount && i < kMaxChannels; ++i) {
        double* buffer = m_blockPool->acquire(512);
        buffer[0] = 0.0;
        m_inputConnection->deliver(i, buffer);
    }
    m_inputConnection->blockLength = 1;
    const int32_t latency = m_audioEnv->latency;
    m_mainProcess->process();
    m_outputProcess->prepareBlock();
    m_outputProcess->finishBlock();
    m_audioEnv->runningTime += 1.0 / m_audioEnv->sampleRate;
    if (m_audioEnv->latency != latency) onLatencyChange();
    m_timedEvents.clear();
}

void CAudioWrapper::onTimedEvent(const CTimedEvent&) {}

void CAudioWrapper::onTimedParamEvent(const CTimedEvent& event) {
    if (!m_extParamList || !std::isfinite(event.value)) return;
    const CArray<CAudioExtParam*>& params = m_extParamList->params();
    if (event.hostIndex < 0 || event.hostIndex >= params.count() ||
        event.hostIndex >= m_pendingHostWriteCount)
        return;
    CAudioExtParam* ext = params[event.hostIndex];
    CAudioParam* param = ext->param();
    const CAudioParamInfo* info = param ? param->info() : nullptr;
    if (!info || info->converters.isEmpty() || !info->converters[0]) return;
    const double x = event.value < 0.0 ? 0.0 : (event.value > 1.0 ? 1.0 : event.value);
    // The audio side takes the value now; the parameter's own write path (its lock, listeners,
    // editors and the host) runs on the main thread.
    const double value = info->converters[0]->normalizedToValue(*info, 0, x);
    const CAudioParamStorage& audio = param->audioValues();
    if (audio.isFormatDefined() &&
        ext->elementIndex() <= (ext->group() < audio.groupCount() ? audio.elementCount(ext->group()) : 0)) {
        CAudioParamUpdate u;
        u.group = ext->group();
        u.firstElement = ext->elementIndex();
        u.elementCount = 1;
        u.sender = this;
        u.elementSize = audio.elementSize();
        u.dataType = audio.dataType();
        u.isSingleGroup = audio.isSingleGroup();
        u.isSingleElement = audio.isSingleElement();
        u.values = &value;
        if (u.elementSize == 1 && u.dataType == CAudioParamStorage::kDataReal)
            CAudioParamCollector::applyToAudioSide(*param, u);
    }
    uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    CPendingHostWrite& w = m_pendingHostWrites[event.hostIndex];
    w.valueBits.store(bits, std::memory_order_relaxed);
    w.pending.store(true, std::memory_order_release);
}

void CAudioWrapper::convertInput(const void* const* pointers, int32_t n, int32_t a, bool interleaved,
                                 bool isDouble, int32_t first, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        double* buffer = m_blockPool->acquire(n > 0 ? n * int32_t(sizeof(double)) : int32_t(sizeof(double)));
        const void* source = pointers ? pointers[interleaved ? 0 : i] : nullptr;
        if (!source) {
            if (m_useDenorm)
                generateDenormalNoise(m_noiseState, buffer, n);
            else
                std::memset(buffer, 0, size_t(n) * sizeof(double));
        } else if (!interleaved || count == 1) {
            if (isDouble) {
                const double* from = static_cast<const double*>(source) + a;
                if (m_useDenorm)
                    addDenormalNoise(m_noiseState, from, buffer, n);
                else
                    std::memcpy(buffer, from, size_t(n) * sizeof(double));
            } else {
                const float* from = static_cast<const float*>(source) + a;
                if (m_useDenorm)
                    addDenormalNoiseFloat(m_noiseState, from, buffer, n);
                else
                    for (int32_t j = 0; j < n; ++j) buffer[j] = double(from[j]);
            }
        } else {
            const size_t stride = size_t(count);
            if (isDouble) {
                const double* from = static_cast<const double*>(source);
                for (int32_t j = 0; j < n; ++j) buffer[j] = from[size_t(a + j) * stride + size_t(i)];
            } else {
                const float* from = static_cast<const float*>(source);
                for (int32_t j = 0; j < n; ++j) buffer[j] = double(from[size_t(a + j) * stride + size_t(i)]);
            }
            if (m_useDenorm) addDenormalNoise(m_noiseState, buffer, buffer, n);
        }
        m_inputConnection->deliver(first + i, buffer);
    }
    m_inputConnection->blockLength = n;
}

void CAudioWrapper::convertOutput(CModOutput* output, void* const* outputs, int32_t n, int32_t a) {
    int32_t channels = output->outputChannelCount;
    if (channels > kMaxChannels) channels = kMaxChannels;
    if (channels < 0) channels = 0;
    const bool interleaved = output->outputInterleaved;
    const bool isDouble = output->outputAsDoubles;
    int32_t filled[kMaxChannels] = {};
    output->prepareBlock();
    const CAudioProcessPort* port = output->port0();
    const int32_t frames = output->blockLength();
    for (int32_t i = 0; port && i < port->channelCount; ++i) {
        const int32_t ch = port->records[i].code;
        const CAudioChannelDesc* desc = port->channels[i];
        if (ch < 0 || ch >= channels || !desc || !desc->buffer) continue;
        const int32_t count = std::min(frames, n - filled[ch]);
        if (count <= 0) continue;
        const double* from = desc->buffer;
        void* target = outputs ? outputs[interleaved ? 0 : ch] : nullptr;
        if (target) {
            const int32_t start = a + filled[ch];
            if (interleaved) {
                for (int32_t j = 0; j < count; ++j) {
                    const size_t k = size_t(start + j) * size_t(channels) + size_t(ch);
                    if (isDouble)
                        static_cast<double*>(target)[k] = from[j];
                    else
                        static_cast<float*>(target)[k] = float(from[j]);
                }
            } else if (isDouble) {
                std::memcpy(static_cast<double*>(target) + start, from, size_t(count) * sizeof(double));
            } else {
                float* to = static_cast<float*>(target) + start;
                for (int32_t j = 0; j < count; ++j) to[j] = float(from[j]);
            }
        }
        filled[ch] += count;
    }
    output->finishBlock();
    for (int32_t ch = 0; ch < channels; ++ch) {
        void* target = outputs ? outputs[interleaved ? 0 : ch] : nullptr;
        if (!target) continue;
        for (int32_t j = a + filled[ch]; j < a + n; ++j) {
            const size_t k = interleaved ? size_t(j) * size_t(channels) + size_t(ch) : size_t(j);
            if (isDouble)
                static_cast<double*>(target)[k] = 0.0;
            else
                static_cast<float*>(target)[k] = 0.0f;
        }
    }
}

// --- Host configuration ------------------------------------------------------------------------------

int32_t CAudioWrapper::getInputChannelCount() {
    if (!m_audioEnv) return m_inputChannelCount;
    CSpinLockGuard guard(m_audioEnv->handOverLock());
    return m_inputChannelCount;
}

int32_t CAudioWrapper::getOutputChannelCount() {
    if (!m_audioEnv) return m_outputChannelCount;
    CSpinLockGuard guard(m_audioEnv->handOverLock());
    return m_outputChannelCount;
}

int32_t CAudioWrapper::getSideChainChannelCount() {
    if (!m_audioEnv) return m_sideChainChannelCount;
    CSpinLockGuard guard(m_audioEnv->handOverLock());
    return m_sideChainChannelCount;
}

double CAudioWrapper::getSampleRate() {
    if (!m_audioEnv) return 44100.0;
    CSpinLockGuard guard(m_audioEnv->handOverLock());
    return m_audioEnv->sampleRate;
}

void CAudioWrapper::setChannelCounts(int32_t inputs, int32_t outputs, int32_t sideChain) {
    inputs = std::clamp(inputs, 0, int32_t(kMaxChannels));
    outputs = std::clamp(outputs, 0, int32_t(kMaxChannels));
    sideChain = std::clamp(sideChain, 0, inputs);
    bool changed = false;
    if (m_audioEnv) {
        CSpinLockGuard guard(m_audioEnv->handOverLock());
        changed = inputs != m_inputChannelCount || outputs != m_outputChannelCount ||
                  sideChain != m_sideChainChannelCount;
        m_inputChannelCount = inputs;
        m_outputChannelCount = outputs;
        m_sideChainChannelCount = sideChain;
    }
    if (changed) m_ioFormatChanged = true;
    if (m_modOutput) m_modOutput->outputChannelCount = outputs;
}

void CAudioWrapper::setChannelLabels(const CStringArray& inputLabels, const CStringArray& sideChainLabels,
                                     bool sideChainKnown) {
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    m_hostInputLabels.clear();
    for (int32_t i = 0; i < inputLabels.count(); ++i) m_hostInputLabels.add(inputLabels[i]);
    m_sideChainLabels.clear();
    for (int32_t i = 0; i < sideChainLabels.count(); ++i) m_sideChainLabels.add(sideChainLabels[i]);
    m_isSideChainKnown = sideChainKnown;
}

void CAudioWrapper::setSampleFormats(bool inDouble, bool inInterleaved, bool outDouble, bool outInterleaved,
                                     bool sideDouble, bool sideInterleaved) {
    m_inDouble = inDouble;
    m_inInterleaved = inInterleaved;
    m_outDouble = outDouble;
    m_outInterleaved = outInterleaved;
    m_sideDouble = sideDouble;
    m_sideInterleaved = sideInterleaved;
    if (m_modOutput) {
        m_modOutput->outputAsDoubles = outDouble;
        m_modOutput->outputInterleaved = outInterleaved;
    }
}

void CAudioWrapper::updateRouting(CAudioParamUndoData* undoData, CAudioParamUpdateList* deferredList) {
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    updateChannelConfig(false, undoData, deferredList);
}

void CAudioWrapper::updateChannelConfig(bool fromHost, CAudioParamUndoData* undoData,
                                        CAudioParamUpdateList* deferredList) {
    if (fromHost)
        m_isHostConfigKnown = true;
    else if (!m_isHostConfigKnown)
        return;
    if (!m_useRouting) return;

    // The labels, read before any parameter lock (the lock order is the mutex, then parameters).
    CStringArray labels;
    int32_t inputLabels = 0;
    {
        std::lock_guard<std::recursive_mutex> guard(m_mutex);
        inputLabels = m_hostInputLabels.count();
        for (int32_t i = 0; i < m_hostInputLabels.count(); ++i) labels.add(m_hostInputLabels[i]);
        for (int32_t i = 0; i < m_sideChainLabels.count(); ++i) labels.add(m_sideChainLabels[i]);
    }

    CAudioParam* params[8];
    const int32_t count = collectRoutingParams(params);
    if (count == 0) return;
    CAudioParamLock lock(params, count);
    if (!hasRoutingFormats(params, count) || !isRoutingAutomatic()) return;
    if (inputLabels == 0) return;
    CAudioParamChangeContext context;
    context.undoData = undoData;
    context.deferredList = deferredList;
    writeRoutingFromLabels(labels, inputLabels, lock, context);
}

int32_t CAudioWrapper::collectRoutingParams(CAudioParam** params) const {
    int32_t count = 0;
    params[count++] = m_inChannelNamesParam;
    params[count++] = m_groupNamesParam;
    params[count++] = m_inRoutingParam;
    params[count++] = m_groupingParam;
    params[count++] = m_outRoutingParam;
    if (m_useMidSide) params[count++] = m_msPairsParam;
    if (m_useSideChain) {
        params[count++] = m_sideChainParam;
        params[count++] = m_sideChainMuteParam;
    }
    for (int32_t i = 0; i < count; ++i)
        if (!params[i]) return 0;
    return count;
}

bool CAudioWrapper::hasRoutingFormats(CAudioParam* const* params, int32_t count) const {
    // The two name lists are texts, everything after them real values.
    for (int32_t i = 0; i < count; ++i) {
        const int32_t wanted = i < 2 ? CAudioParamStorage::kDataString : CAudioParamStorage::kDataReal;
        if (!holdsValues(params[i]) || params[i]->values().dataType() != wanted) return false;
    }
    return true;
}

bool CAudioWrapper::isRoutingAutomatic() const {
    const int32_t N = m_intChannelCount;
    auto real = [](CAudioParam* p, int32_t e) { return roundHalfAway(realAt(p->values(), e)); };

    if (m_useMidSide)
        for (int32_t i = 0; i < N; ++i)
            if (real(m_msPairsParam, i) != 0) return false;
    {
        const CString g1 = m_groupNamesParam->getText(0, 0);
        static const char* const kFirst[] = {"1", "G1", "G-1", "MONO", "STEREO", "ALL CH", "MULTI"};
        bool ok = false;
        for (const char* name : kFirst) ok = ok || g1.equals(name);
        if (!ok) return false;
        for (int32_t g = 2; g <= 8; ++g) {
            const CString text = m_groupNamesParam->getText(0, g - 1);
            const CString number = CString::fromInt(g);
            if (!text.equals(number) && !text.equals(CString::concatStr(CString("G"), number)) &&
                !text.equals(CString::concatStr(CString("G-"), number)))
                return false;
        }
    }
    bool inS[kMaxChannels] = {};
    int32_t s0 = -1, m = 0;
    if (m_useSideChain) {
        int32_t last = -1;
        for (int32_t i = 0; i < N; ++i) {
            if (real(m_sideChainMuteParam, i) == 0) continue;
            if (s0 < 0) s0 = i;
            if (last >= 0 && i != last + 1) return false; // not consecutive
            last = i;
            inS[i] = true;
            ++m;
        }
        if (m > 0 && !m_isSideChainKnown) return false;
        if (m == 0)
            for (int32_t i = 0; i < N; ++i)
                if (real(m_sideChainParam, i) != i) return false;
    }
    int32_t expected = 1, k = -1;
    for (int32_t i = 0; i < N; ++i) {
        const int32_t in = real(m_inRoutingParam, i);
        if (in == 0) {
            if (k < 0) k = i;
            expected = 0;
        } else if (in == expected) {
            if (expected != 0) ++expected;
        } else {
            return false;
        }
        const int32_t out = real(m_outRoutingParam, i);
        if (out != in && !(inS[i] && out == 0)) return false;
    }
    if (k < 0) k = N;
    for (int32_t i = 0; i < N; ++i)
        if (real(m_groupingParam, i) != (i < k ? 0 : i / 2)) return false;
    if (m_useSideChain && m > 0) {
        const int32_t sStart = k - m;
        if (s0 != sStart) return false;
        for (int32_t i = 0; i < N; ++i) {
            if (inS[i] && real(m_sideChainParam, i) != i) return false;
            if (i < s0) {
                const int32_t want = m == 1 ? s0 : (i < m ? s0 + i : i);
                if (real(m_sideChainParam, i) != want) return false;
            }
        }
    }
    return true;
}

void CAudioWrapper::writeRoutingFromLabels(const CStringArray& labels, int32_t inputLabels,
                                           CAudioParamLock& lock, const CAudioParamChangeContext& context) {
    const int32_t N = m_intChannelCount;
    const int32_t A = inputLabels;
    const int32_t T = labels.count();
    const int32_t B = T - A;
    writeTexts(m_inChannelNamesParam, labels, this, &lock, context);
    CStringArray groups;
    groups.add(CString(A == 1 ? "MONO" : (A == 2 ? "STEREO" : "MULTI")));
    for (int32_t g = 2; g <= 8; ++g) groups.add(CString::concatStr(CString("G-"), CString::fromInt(g)));
    writeTexts(m_groupNamesParam, groups, this, &lock, context);
    int32_t values[kMaxChannels];
    for (int32_t i = 0; i < N; ++i) values[i] = i < T ? i + 1 : 0;
    writeReals(m_inRoutingParam, values, N, this, &lock, context);
    bool isSideChannel[kMaxChannels] = {};
    if (m_useSideChain) {
        int32_t chain[kMaxChannels], mute[kMaxChannels];
        if (m_isSideChainKnown && B > 0 && A < N) {
            const int32_t M = std::min(T, N);
            for (int32_t i = 0; i < N; ++i) {
                if (i < A)
                    chain[i] = M - 1 == A ? A : (i <= M - 1 - A ? A + i : i);
                else
                    chain[i] = i < M ? i : 0;
                mute[i] = (i >= A && i < M) ? 1 : 0;
                isSideChannel[i] = mute[i] != 0;
            }
        } else {
            for (int32_t i = 0; i < N; ++i) {
                chain[i] = i;
                mute[i] = 0;
            }
        }
        writeReals(m_sideChainParam, chain, N, this, &lock, context);
        writeReals(m_sideChainMuteParam, mute, N, this, &lock, context);
    }
    for (int32_t i = 0; i < N; ++i) values[i] = (i >= T || isSideChannel[i]) ? 0 : i + 1;
    writeReals(m_outRoutingParam, values, N, this, &lock, context);
    for (int32_t i = 0; i < N; ++i) values[i] = i < T ? 0 : i / 2;
    writeReals(m_groupingParam, values, N, this, &lock, context);
}

void CAudioWrapper::importChannelLabels() {
    if (!m_inChannelNamesParam) return;
    // The labels are copied under the mutex before the parameter is locked: the binding holds the
    // mutex while it takes parameter locks (updateChannelConfig), so holding a parameter lock while
    // waiting for the mutex could deadlock.
    CStringArray labels;
    {
        std::lock_guard<std::recursive_mutex> guard(m_mutex);
        for (int32_t i = 0; i < m_hostInputLabels.count(); ++i) labels.add(m_hostInputLabels[i]);
        for (int32_t i = 0; i < m_sideChainLabels.count(); ++i) labels.add(m_sideChainLabels[i]);
    }
    CAudioParamLock lock(m_inChannelNamesParam, nullptr);
    if (!holdsValues(m_inChannelNamesParam) ||
        m_inChannelNamesParam->values().dataType() != CAudioParamStorage::kDataString)
        return;
    bool differs = false;
    for (int32_t j = 0; j < labels.count() && !differs; ++j)
        differs = !m_inChannelNamesParam->getText(0, j).equals(labels[j]);
    if (!differs) return;
    CAudioParamUndoData* step = new CAudioParamUndoData(CString("Channel label import"));
    CAudioParamChangeContext context;
    context.undoData = step;
    CArray<double> ids;
    CAudioParamData items;
    for (int32_t i = 0; i < labels.count(); ++i) ids.add(double(items.addString(labels[i])));
    CAudioParamUpdate u = replacingUpdate(*m_inChannelNamesParam, ids.data(), ids.count(), this);
    u.items = &items;
    m_inChannelNamesParam->applyUpdate(u, &lock, context);
    lock.release();
    if (m_interfaceBase)
        m_interfaceBase->submitData(step);
    else
        delete step;
}

void CAudioWrapper::refreshInputFormat() {
    if (!m_ioFormatChanged || !m_inputConnection) return;
    m_ioFormatChanged = false;
    sendToClients(CClientNotice::kUpdateIoChannelCounts);
    CAudioChannelDesc descs[kMaxChannels];
    const int32_t count = std::min(m_inputChannelCount, int32_t(kMaxChannels));
    for (int32_t i = 0; i < count; ++i) descs[i] = CAudioChannelDesc{i, 0, 0};
    m_inputConnection->setFormat(descs, count, m_audioEnv->sampleRate);
}

void CAudioWrapper::setSampleRate(double rate) {
    if (!m_audioEnv || !(rate > 0.0) || !std::isfinite(rate)) return;
    {
        CSpinLockGuard guard(m_audioEnv->handOverLock());
        if (rate == m_audioEnv->sampleRate) return;
        m_audioEnv->sampleRate = rate;
    }
    m_ioFormatChanged = true;
    sendToClients(CClientNotice::kUpdateSampleRate);
}

void CAudioWrapper::writeHostValue(CAudioParam* param, double value) {
    if (!param) return;
    if (CAudioRenderScope::isActive()) {
        // The write path waits and allocates: the render thread notes it for the main thread.
        if (m_paramCollector) m_paramCollector->renderWrites().note(param, 0, value);
        return;
    }
    param->setValue(0, this, nullptr, value);
}

void CAudioWrapper::onLatencyChange() {
    m_latencyChanged = true;
    m_isLatencyAcknowledged = false;
    writeHostValue(m_hostLatencyParam, 1.0);
}

void CAudioWrapper::acknowledgeLatency() {
    if (m_isLatencyAcknowledged.exchange(true)) return;
    m_latencyChanged = false;
    writeHostValue(m_hostLatencyParam, 0.0);
}

void CAudioWrapper::setOffline(bool offline) {
    if (offline == m_isOffline) return;
    m_isOffline = offline;
    writeHostValue(m_hostOfflineParam, offline ? 1.0 : 0.0);
    updateOversamplingMode(offline);
}

void CAudioWrapper::updateOversamplingMode(bool offline) {
    int32_t mode = 0;
    if (offline) {
        int32_t level = 1;
        bool force = false;
        if (CAppDataGroup* group = appDataGroup())
            level = readAppDataString(*group, CString("oversampling-level"), CString("1")).toInt(1);
        if (CAppDataLocal* local = appDataLocal())
            force = readAppDataString(*local, CString("force-auto-oversampling"), CString("0")).toBool(false);
        const double r = m_audioEnv ? m_audioEnv->sampleRate : 44100.0;
        if (r < 72000.0)
            level += 1;
        else if (r >= 144000.0)
            level -= 1;
        level = std::clamp(level, 0, 3);
        mode = force ? -level : level;
    } else {
        mode = m_autoOversamplingRtMode - 1;
    }
    if (mode == m_hostOversamplingMode) return;
    m_hostOversamplingMode = mode;
    writeHostValue(m_hostOversamplingParam, double(mode));
}

void CAudioWrapper::setHostTempo(double bpm) {
    if (!m_useHostTempo) return;
    if (bpm == m_hostTempo) return; // a NaN on either side always differs
    m_hostTempo = bpm;
    writeHostValue(m_hostBpmParam, bpm);
}

void CAudioWrapper::setHostRecording(bool on) {
    if (!m_useHostRecording || on == m_isRecording) return;
    m_isRecording = on;
    writeHostValue(m_hostRecParam, on ? 1.0 : 0.0);
}

void CAudioWrapper::setTrackName(const CString& text) {
    if (!m_hostTrackNameParam) return;
    CAudioParamLock lock(m_hostTrackNameParam, nullptr);
    if (m_hostTrackNameParam->getText(0, 0).equals(text)) return;
    m_hostTrackNameParam->setText(0, 0, text, this, &lock, CAudioParamChangeContext());
}

// --- State ---------------------------------------------------------------------------------------------

CError* CAudioWrapper::saveState(CByteBuffer& out, bool preset, bool prefix) {
    if (!m_paramRegistry)
        return chainError(
            nullptr, KEL_LOC(kSource, __LINE__), CString(),
            CString("@kelstr_CAudioWrapper_saveState_NotInitialized The instance is not initialised."));
    CWriteSeqBuffer sequence;
    KEL_TRY(preset ? m_paramRegistry->acquirePreset(false, -1, -1, sequence)
                   : m_paramRegistry->acquireBank(false, sequence));
    CByteBuffer record;
    sequence.moveTo(record);
    if (prefix) {
        const uint8_t zeros[16] = {};
        KEL_TRY(sequence.write(zeros, 16));
    }
    KEL_TRY(
        sequence.writeCompressedData(record, preset ? CAudioPreset::kBlockTag : CAudioPresetBank::kBlockTag));
    sequence.moveTo(out);
    return nullptr;
}

CError* CAudioWrapper::loadState(const uint8_t* data, int32_t size, bool preset, bool prefix) {
    if (!m_paramRegistry)
        return chainError(
            nullptr, KEL_LOC(kSource, __LINE__), CString(),
            CString("@kelstr_CAudioWrapper_loadState_NotInitialized The instance is not initialised."));
    if (size < 0 || (size > 0 && !data))
        return chainError(nullptr, KEL_LOC(kSource, __LINE__), CString(),
                          CString("@kelstr_CAudioWrapper_loadState_InvalidBlock Invalid state block."));
    if (prefix) {
        // Exactly the prefix: a state with nothing in it. A shorter block is cut off.
        if (size == 16) return nullptr;
        if (size < 16)
            return chainError(
                nullptr, KEL_LOC(kSource, __LINE__), CString(),
                CString("@kelstr_CAudioWrapper_loadState_TruncatedPrefix State block of %1 bytes is "
                        "shorter than its 16-byte prefix."),
                CString::fromInt(size));
        data += 16;
        size -= 16;
    }
    CMemoryReader reader(data, size);
    CByteBuffer content;
    KEL_TRY(
        reader.readCompressedData(content, preset ? CAudioPreset::kBlockTag : CAudioPresetBank::kBlockTag));
    CMemoryReader record(content.data(), content.size());
    KEL_TRY(preset ? m_paramRegistry->activatePreset(record, true, -1)
                   : m_paramRegistry->activateBank(record, true));
    return nullptr;
}

CError* CAudioWrapper::saveStateToStream(COutputStream& stream) {
    if (!m_paramRegistry)
        return chainError(
            nullptr, KEL_LOC(kSource, __LINE__), CString(),
            CString("@kelstr_CAudioWrapper_saveState_NotInitialized The instance is not initialised."));
    CWriteSeqBuffer sequence;
    KEL_TRY(m_paramRegistry->acquirePreset(false, -1, -1, sequence));
    CByteBuffer record;
    sequence.moveTo(record);
    KEL_TRY(stream.writeCompressedData(record, CAudioPreset::kBlockTag));
    return nullptr;
}

CError* CAudioWrapper::loadStateFromStream(CInputStream& stream) {
    if (!m_paramRegistry)
        return chainError(
            nullptr, KEL_LOC(kSource, __LINE__), CString(),
            CString("@kelstr_CAudioWrapper_loadState_NotInitialized The instance is not initialised."));
    CByteBuffer content;
    KEL_TRY(stream.readCompressedData(content, CAudioPreset::kBlockTag));
    CMemoryReader record(content.data(), content.size());
    KEL_TRY(m_paramRegistry->activatePreset(record, true, -1));
    return nullptr;
}

// --- Host parameters, program changes, window size ---------------------------------------------------

int32_t CAudioWrapper::findHostParamIndex(CAudioParam* param, int32_t group, int32_t element) const {
    const auto* node = m_hostParamIndexMap.find(param);
    if (!node || !node->value) return -1;
    const auto* inner = node->value->find(element * 256 + group);
    return inner ? inner->value : -1;
}

void CAudioWrapper::beginParamEdit(CAudioParam& param, int32_t group, int32_t element) {
    const int32_t index = findHostParamIndex(&param, group, element);
    if (index >= 0 && m_isReady) hostTouch(index);
}

void CAudioWrapper::endParamEdit(CAudioParam& param, int32_t group, int32_t element) {
    const int32_t index = findHostParamIndex(&param, group, element);
    if (index >= 0 && m_isReady) hostRelease(index);
}

void CAudioWrapper::CProgramChangeListener::onUpdate(const CUpdateRecord* record) {
    CAudioWrapper* wrapper = getOwner();
    if (!record || record->sender == wrapper || !wrapper->m_isReady) return;
    wrapper->onProgramChange(record);
}

void CAudioWrapper::CWinSizeParamListener::onUpdate(const CUpdateRecord*) {
    getOwner()->updateWindowSize();
}

bool CAudioWrapper::resizeWindow(int32_t, int32_t) {
    return false;
}

bool CAudioWrapper::readWindowSize(int32_t& width, int32_t& height) {
    if (!holdsValues(m_windowSizeParam)) return false;
    const CAudioParamStorage& s = m_windowSizeParam->values();
    const double w = realAt(s, 0);
    const double h = realAt(s, 1);
    width = roundHalfAway(w * m_uiScale);
    height = roundHalfAway(h * m_uiScale);
    const int32_t minW = m_project ? m_project->getAttrInt("min-window-width") : 0;
    const int32_t minH = m_project ? m_project->getAttrInt("min-window-height") : 0;
    if (minW > 0 && minH > 0) {
        width = std::max(width, roundHalfAway(minW * m_uiScale));
        height = std::max(height, roundHalfAway(minH * m_uiScale));
    }
    return true;
}

void CAudioWrapper::computeWindowSize() {
    double scale = 1.0;
    if (CAppDataLocal* local = appDataLocal()) {
        bool ok = false;
        const double read = parseReal(readAppDataString(*local, CString("ui-scale"), CString("1.0")), &ok);
        if (ok && std::isfinite(read)) scale = read;
    }
    // A scale of 0 (or a wild one) would make a window of no size and divide by zero later.
    m_uiScale = std::clamp(scale, kMinUiScale, kMaxUiScale);
    if (!m_windowSizeParam) {
        m_windowWidth = roundHalfAway(400 * m_uiScale);
        m_windowHeight = roundHalfAway(300 * m_uiScale);
        return;
    }
    CAudioParamLock lock(m_windowSizeParam, nullptr);
    if (!readWindowSize(m_windowWidth, m_windowHeight)) {
        m_windowWidth = roundHalfAway(400 * m_uiScale);
        m_windowHeight = roundHalfAway(300 * m_uiScale);
        const int32_t minW = m_project ? m_project->getAttrInt("min-window-width") : 0;
        const int32_t minH = m_project ? m_project->getAttrInt("min-window-height") : 0;
        if (minW > 0 && minH > 0) {
            m_windowWidth = std::max(m_windowWidth, roundHalfAway(minW * m_uiScale));
            m_windowHeight = std::max(m_windowHeight, roundHalfAway(minH * m_uiScale));
        }
    }
}

bool CAudioWrapper::updateWindowSize() {
    if (!m_useWindowResizing || !m_windowSizeParam) return false;
    int32_t width = 0, height = 0;
    {
        CAudioParamLock lock(m_windowSizeParam, nullptr);
        if (!readWindowSize(width, height)) return false;
    }
    if (width == m_windowWidth && height == m_windowHeight) return true;
    m_windowWidth = width;
    m_windowHeight = height;
    return m_isReady ? resizeWindow(width, height) : true;
}

bool CAudioWrapper::getMinWindowSize(int32_t& width, int32_t& height) {
    const int32_t minW = m_project ? m_project->getAttrInt("min-window-width") : 0;
    const int32_t minH = m_project ? m_project->getAttrInt("min-window-height") : 0;
    if (minW <= 0 || minH <= 0) return false;
    width = roundHalfAway(minW * m_uiScale);
    height = roundHalfAway(minH * m_uiScale);
    return true;
}

void CAudioWrapper::setWindowSize(int32_t width, int32_t height) {
    if (!m_useWindowResizing || !m_windowSizeParam) return;
    CAudioParamLock lock(m_windowSizeParam, nullptr);
    if (!holdsValues(m_windowSizeParam) ||
        m_windowSizeParam->values().dataType() != CAudioParamStorage::kDataReal)
        return;
    const double values[2] = {double(roundHalfAway(width / m_uiScale)),
                              double(roundHalfAway(height / m_uiScale))};
    CAudioParamUpdate u = replacingUpdate(*m_windowSizeParam, values, 2, this);
    m_windowSizeParam->applyUpdate(u, &lock, CAudioParamChangeContext());
}

} // namespace kel
