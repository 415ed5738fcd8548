// What the host says about its environment, mirrored into the instance: channel counts, labels
// and sample formats, the automatic routing that follows the host's layout, the sample rate, the
// latency report, offline rendering and the oversampling mode it selects, tempo, recording state
// and track name. Main thread, but for the getters (any thread), setSideChainInputs and
// setHostTempo (render thread) and the flag part of onLatencyChange at the end of a render call.
#include "Audio/Channel/CAudioVizCollector.h"
#include "Audio/Env/CAudioEnv.h"
#include "Audio/Env/CAudioRehearsalScope.h"
#include "Audio/Env/CBlockBufferPool.h"
#include "Audio/Graph/CAudioProcess.h"
#include "Audio/Graph/CAudioProcessMB.h"
#include "Audio/Graph/CAudioProcessStack.h"
#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamData.h"
#include "Audio/Params/CAudioParamStorage.h"
#include "Audio/Params/CAudioParamUndo.h"
#include "Audio/Params/CAudioParamUndoData.h"
#include "Audio/Params/CAudioParamUpdate.h"
#include "Audio/Processes/CFFTPool.h"
#include "Audio/Processes/CModOutput.h"
#include "Audio/Processes/CModOversampling.h"
#include "Audio/Processes/CModProcessSeq.h"
#include "Audio/Processes/CModResampler.h"
#include "Audio/Processes/CModRouter.h"
#include "Audio/Wrapper/CAudioWrapper.h"
#include "Audio/Wrapper/SampleRateRange.h"

#include "Audio/Env/CBlockBufferPool.h"
#include "Audio/Wrapper/WrapperParamValues.h"
#include "Core/App/AppDataString.h"
#include "Core/App/CAppDataGroup.h"
#include "Core/App/CAppDataLocal.h"
#include "Core/App/CApplication.h"
#include "Core/Base/CError.h"
#include "Core/Base/CMemoryPool.h"
#include "Core/Base/CPtrArray.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <optional>

#define KEL_SOURCE "Sources/Audio/CAudioWrapper"

namespace kel {

namespace {

void writeReals(CAudioParam* p, const int32_t* values, int32_t count, const void* sender,
                CAudioParamLock* lock, const CAudioParamChangeContext& context) {
    double v[CAudioWrapper::kMaxChannels];
    for (int32_t i = 0; i < count; ++i) v[i] = values[i];
    p->applyUpdate(wrapper::replacingUpdate(*p, v, count, sender), lock, context);
}

void writeTexts(CAudioParam* p, const CStringArray& texts, const void* sender, CAudioParamLock* lock,
                const CAudioParamChangeContext& context) {
    CAudioParamData items;
    CArray<double> ids;
    for (int32_t i = 0; i < texts.count(); ++i) ids.add(double(items.addString(texts[i])));
    CAudioParamUpdate u = wrapper::replacingUpdate(*p, ids.data(), ids.count(), sender);
    u.items = &items;
    p->applyUpdate(u, lock, context);
}

} // namespace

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
        if (!wrapper::holdsValues(params[i]) || params[i]->values().dataType() != wanted) return false;
    }
    return true;
}

bool CAudioWrapper::isRoutingAutomatic() const {
    const int32_t N = m_intChannelCount;
    auto real = [](CAudioParam* p, int32_t e) {
        return wrapper::roundHalfAway(wrapper::realAt(p->values(), e));
    };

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
    if (!wrapper::holdsValues(m_inChannelNamesParam) ||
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
    CAudioParamUpdate u = wrapper::replacingUpdate(*m_inChannelNamesParam, ids.data(), ids.count(), this);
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

CError* CAudioWrapper::setSampleRate(double rate) {
    // Refused before anything is sized by it: a graph built and rehearsed for 2^31 Hz takes the
    // host's thread for minutes, and one run at another rate than the host plays is wrong.
    if (!isServedSampleRate(rate)) {
        char text[64];
        if (std::isfinite(rate) && std::fabs(rate) < 1e18)
            std::snprintf(text, sizeof text, "%.*f", std::floor(rate) == rate ? 0 : 3, rate);
        else
            std::snprintf(text, sizeof text, "%g", rate);
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString(),
                          CString("@kelstr_CAudioWrapper_setSampleRate_UnsupportedRate Unsupported sample "
                                  "rate of %1 Hz (%2 to %3 Hz are served)."),
                          CString(text), CString::fromInt(int32_t(kMinSampleRate)),
                          CString::fromInt(int32_t(kMaxSampleRate)));
    }
    if (!m_audioEnv) return nullptr;
    {
        CSpinLockGuard guard(m_audioEnv->handOverLock());
        if (rate == m_audioEnv->sampleRate) return nullptr;
        m_audioEnv->sampleRate = rate;
    }
    m_ioFormatChanged = true;
    reserveRenderResources();
    sendToClients(CClientNotice::kUpdateSampleRate);
    return nullptr;
}

void CAudioWrapper::reserveRenderResources() {
    static_assert(sizeof(m_fftNeeds) / sizeof(m_fftNeeds[0]) == CFFTPool::kOrderCount);
    if (!m_mainProcess || !m_audioEnv) return;
    const double rate = m_audioEnv->sampleRate;
    if (rate != m_fftNeedsRate) {
        m_fftNeedsRate = rate;
        std::fill(std::begin(m_fftNeeds), std::end(m_fftNeeds), 0);
        const CAudioProcessDefBase* mainDef = m_mainProcess->definition();
        const int32_t channels = m_intChannelCount > 0 ? m_intChannelCount : 1;
        if (mainDef)
            for (const CObject* child : mainDef->children())
                if (const auto* resampler = dynamic_cast<const CModResamplerDef*>(child))
                    resampler->addFFTNeeds(rate, channels, m_fftNeeds);
    }
    for (int32_t order = 0; order < CFFTPool::kOrderCount; ++order)
        if (m_fftNeeds[order] > 0) CFFTPool::reserve(order, m_fftNeeds[order]);
    // Block buffers for what the render thread may build next (a new block length, a band's new
    // filter type, another oversampling factor), counted in sub-blocks at the highest factor. The
    // reserve's pages are touched only as buffers are carved from it.
    constexpr int32_t kReserveBlocks = 128;
    constexpr int32_t kLargestBlockBytes =
        kMaxSubBlock * (1 << CModResampler::kMaxStages) * int32_t(sizeof(double));
    if (m_blockPool) m_blockPool->reserve(kReserveBlocks * (kLargestBlockBytes + 64));
    // Large blocks the render thread's producers asked to have ready (spectrum records of a new
    // length).
    CMemoryPool::topUpKept();
    if (m_poolStash) m_poolStash->refill();
}

namespace {

// Every switch at or below process, depth first: containers, stacks, multiband splits, sequences
// and switches hold the processes below them. An oversampling section is listed, not entered.
void collectSwitches(CAudioProcessBase* process, CArray<CModProcessSwitch*>& found) {
    if (!process) return;
    if (auto* sw = dynamic_cast<CModProcessSwitch*>(process)) {
        found.add(sw);
        if (dynamic_cast<CModOversampling*>(sw)) return;
        for (int32_t i = 0; i < sw->childCount(); ++i) collectSwitches(sw->childAt(i), found);
    } else if (auto* sequence = dynamic_cast<CModProcessSeq*>(process)) {
        for (int32_t i = 0; i < sequence->childCount(); ++i) collectSwitches(sequence->childAt(i), found);
    } else if (auto* container = dynamic_cast<CAudioProcess*>(process)) {
        for (CAudioProcess::CChild* child : container->childEntries()) collectSwitches(child->process, found);
    } else if (auto* stack = dynamic_cast<CAudioProcessStack*>(process)) {
        for (CAudioProcessBase* copy : stack->runList()) collectSwitches(copy, found);
    } else if (auto* split = dynamic_cast<CAudioProcessMB*>(process)) {
        for (CAudioProcessBase* band : split->runList()) collectSwitches(band, found);
    }
}

// Every container at or below process, oversampling sections entered, for the rehearsal's
// restatement of their bypass states.
void collectContainers(CAudioProcessBase* process, CArray<CAudioProcess*>& found) {
    if (!process) return;
    if (auto* sw = dynamic_cast<CModProcessSwitch*>(process)) {
        for (int32_t i = 0; i < sw->childCount(); ++i) collectContainers(sw->childAt(i), found);
    } else if (auto* sequence = dynamic_cast<CModProcessSeq*>(process)) {
        for (int32_t i = 0; i < sequence->childCount(); ++i) collectContainers(sequence->childAt(i), found);
    } else if (auto* container = dynamic_cast<CAudioProcess*>(process)) {
        found.add(container);
        for (CAudioProcess::CChild* child : container->childEntries())
            collectContainers(child->process, found);
    } else if (auto* stack = dynamic_cast<CAudioProcessStack*>(process)) {
        for (CAudioProcessBase* copy : stack->runList()) collectContainers(copy, found);
    } else if (auto* split = dynamic_cast<CAudioProcessMB*>(process)) {
        for (CAudioProcessBase* band : split->runList()) collectContainers(band, found);
    }
}

// Every process at or below process that builds parts of the graph from a setting's extent (input
// routers and stacks), oversampling sections entered.
void collectExtentUsers(CAudioProcessBase* process, CArray<CAudioProcessBase*>& found) {
    if (!process) return;
    if (dynamic_cast<CModRouter*>(process)) found.add(process);
    if (auto* sw = dynamic_cast<CModProcessSwitch*>(process)) {
        for (int32_t i = 0; i < sw->childCount(); ++i) collectExtentUsers(sw->childAt(i), found);
    } else if (auto* sequence = dynamic_cast<CModProcessSeq*>(process)) {
        for (int32_t i = 0; i < sequence->childCount(); ++i) collectExtentUsers(sequence->childAt(i), found);
    } else if (auto* container = dynamic_cast<CAudioProcess*>(process)) {
        for (CAudioProcess::CChild* child : container->childEntries())
            collectExtentUsers(child->process, found);
    } else if (auto* stack = dynamic_cast<CAudioProcessStack*>(process)) {
        found.add(stack);
        for (CAudioProcessBase* copy : stack->runList()) collectExtentUsers(copy, found);
    } else if (auto* split = dynamic_cast<CAudioProcessMB*>(process)) {
        for (CAudioProcessBase* band : split->runList()) collectExtentUsers(band, found);
    }
}

// Has every router and stack read the extent again at the next block: when a rehearsal at the
// extent begins (the groups it adds bring stacks of their own, which read it when made) and when
// it ends.
void restateExtent(const CArray<CAudioProcessBase*>& roots) {
    CArray<CAudioProcessBase*> users;
    for (CAudioProcessBase* root : roots) collectExtentUsers(root, users);
    for (CAudioProcessBase* user : users) {
        if (auto* router = dynamic_cast<CModRouter*>(user))
            router->restateExtent();
        else if (auto* stack = dynamic_cast<CAudioProcessStack*>(user))
            stack->restateExtent();
    }
}

// Has every container read its bypass states again at the next block: when a rehearsal starts,
// so that the meters, the spectrum and the sections an editor or a setting brings in are made
// (containers made during it read the scope at their first resequencing), and when it ends.
void restateBypasses(const CArray<CAudioProcessBase*>& roots) {
    CArray<CAudioProcess*> containers;
    for (CAudioProcessBase* root : roots) collectContainers(root, containers);
    for (CAudioProcess* container : containers) container->restateBypasses();
}

// Whether a container at or below the roots has a bypass state.
bool hasBypassStates(const CArray<CAudioProcessBase*>& roots) {
    CArray<CAudioProcess*> containers;
    for (CAudioProcessBase* root : roots) collectContainers(root, containers);
    for (CAudioProcess* container : containers)
        if (!container->bypassStates().isEmpty()) return true;
    return false;
}

// The switches below an oversampling section's chain (its bands, its stage filters).
void collectSectionSwitches(CModOversampling* section, CArray<CModProcessSwitch*>& found) {
    for (int32_t i = 0; i < section->childCount(); ++i) collectSwitches(section->childAt(i), found);
}

// Steps every switch through each index up to the largest any of them has, each step run by
// step(): once all switches alike, then (sideBySide) once each a step further than the one before
// it (bands of different types side by side, which only asks for more memory at once); then they
// follow their parameters again.
template <class TStep>
void rehearseEach(const CArray<CModProcessSwitch*>& switches, bool sideBySide, TStep&& step) {
    int32_t last = -1;
    for (CModProcessSwitch* sw : switches) last = std::max(last, sw->lastSelectableIndex());
    for (int32_t spread = 0; spread < (sideBySide ? 2 : 1); ++spread) {
        for (int32_t index = 0; index <= last; ++index) {
            for (int32_t k = 0; k < switches.count(); ++k) {
                const int32_t own = switches[k]->lastSelectableIndex();
                switches[k]->forceSelection(own < 0 ? 0 : (index + spread * k) % (own + 1));
            }
            step();
        }
    }
    for (CModProcessSwitch* sw : switches) sw->forceSelection(CModProcessSwitch::kNoIndex);
}

// Long enough for a spectrum of the default length to fill and post a queue's rehearsal depth of
// records at the usual visual-data rate.
constexpr double kVizRehearsalSeconds = 0.4;

// A step's block: what a content builds and takes from the pool does not depend on the block's
// length (buffers are sized for the largest sub-block when made), so a short one does.
constexpr int32_t kRehearsalStepFrames = 32;

// The switches a rehearsal of one content at a time has stepped through, by definition and name:
// the chain of every oversampling factor holds the bands' switches again (processes of the same
// names, whose parameters and visual data are named alike), and only its resampling stages are
// new to it.
class CSteppedSwitches {
public:
    // Of switches, those not stepped through before; from now on they count as stepped.
    CArray<CModProcessSwitch*> takeNew(const CArray<CModProcessSwitch*>& switches) {
        CArray<CModProcessSwitch*> fresh;
        for (CModProcessSwitch* sw : switches)
            if (!contains(sw)) fresh.add(sw);
        // After the filter: the stacked copies of one switch share its definition and name.
        for (CModProcessSwitch* sw : fresh)
            if (!contains(sw)) m_entries.add(CEntry{sw->definition(), sw->name()});
        return fresh;
    }

private:
    struct CEntry {
        const CAudioProcessDefBase* definition = nullptr;
        CString name;
    };
    bool contains(const CModProcessSwitch* sw) const {
        for (const CEntry& entry : m_entries)
            if (entry.definition == sw->definition() && entry.name.equals(sw->name())) return true;
        return false;
    }
    CPtrArray<CEntry> m_entries;
};

// The buffers whole made beyond those part made, class by class.
CBlockBufferPool::CMade madeBeyond(const CBlockBufferPool::CMade& whole,
                                   const CBlockBufferPool::CMade& part) {
    CBlockBufferPool::CMade rest = whole;
    for (int32_t c = 0; c < CBlockBufferPool::kClassCount; ++c)
        rest.counts[c] = std::max(0, whole.counts[c] - part.counts[c]);
    return rest;
}

} // namespace

CRehearsalMeasures::CKey CAudioWrapper::rehearsalKey() {
    CRehearsalMeasures::CKey key;
    key.shape = CRehearsalMeasures::definitionShape(m_mainProcess->definition()) * 31 +
                CRehearsalMeasures::definitionShape(m_outputProcess->definition());
    key.values = m_paramCollector ? m_paramCollector->audioValueFingerprint() : 0;
    key.rate = m_audioEnv->sampleRate;
    key.inputs = m_inputChannelCount;
    key.outputs = m_outputChannelCount;
    key.sideChain = m_sideChainChannelCount;
    return key;
}

void CAudioWrapper::rehearseSelections() {
    if (!m_mainProcess || !m_inputConnection || !m_audioEnv) return;
    const int32_t latency = m_audioEnv->latency;
    const int32_t channels = std::min(m_inputChannelCount, int32_t(kMaxChannels));
    // One block of silence; a step adds a reset, which ends every fade at once and so takes the
    // content faded from down before the next step.
    auto runFrames = [&](int32_t frames) {
        for (int32_t i = 0; i < channels; ++i) {
            double* buffer = m_blockPool->acquire(kMaxSubBlock * int32_t(sizeof(double)));
            std::fill(buffer, buffer + kMaxSubBlock, 0.0);
            m_inputConnection->deliver(i, buffer);
        }
        m_inputConnection->blockLength = frames;
        m_mainProcess->process();
        m_outputProcess->prepareBlock();
        m_outputProcess->finishBlock();
    };
    auto run = [&] { runFrames(kMaxSubBlock); };
    auto step = [&] {
        runFrames(kRehearsalStepFrames);
        m_mainProcess->reset();
        m_outputProcess->reset();
    };

    CArray<CAudioProcessBase*> roots;
    roots.add(m_mainProcess);
    roots.add(m_outputProcess);
    CArray<CModProcessSwitch*> switches;
    collectSwitches(m_mainProcess, switches);
    // A graph with neither switches nor bypass states has nothing the render thread could build
    // later.
    if (switches.isEmpty() && !hasBypassStates(roots)) return;
    // The analysers of the visual data's rehearsal build the transforms they miss, here on the
    // main thread, so that idle ones are there when an editor brings analysers in on the render
    // thread.
    std::optional<CAudioRehearsalScope> rehearsal(std::in_place);
    std::optional<CFFTPool::CBuildScope> transforms(std::in_place, true);
    restateBypasses(roots);
    // The visual data first: blocks without a reset for long enough that the meters and the
    // spectrum post records as though an editor listened and fetched them now and then.
    const int32_t vizBlocks =
        int32_t(std::ceil(kVizRehearsalSeconds * m_audioEnv->sampleRate / kMaxSubBlock));
    for (int32_t i = 0; i < vizBlocks; ++i) run();
    transforms.reset();
    m_mainProcess->reset();
    m_outputProcess->reset();

    // Every content of every switch, at every oversampling factor: side by side, or (sideBySide
    // false) one at a time, each switch only in the first chain that holds it.
    auto rehearseContents = [&](bool sideBySide) {
        CSteppedSwitches stepped;
        CArray<CModProcessSwitch*> found;
        collectSwitches(m_mainProcess, found);
        CArray<CModProcessSwitch*> plain;
        for (CModProcessSwitch* sw : found)
            if (!dynamic_cast<CModOversampling*>(sw)) plain.add(sw);
        rehearseEach(plain, sideBySide, step);
        for (CModProcessSwitch* sw : found) {
            auto* section = dynamic_cast<CModOversampling*>(sw);
            if (!section) continue;
            // Each factor's chain, and within it every content of its own switches; the chain
            // being replaced runs beside the new one as it will when the factor changes while
            // playing.
            for (int32_t stages = 0; stages <= section->lastSelectableIndex(); ++stages) {
                section->forceSelection(stages);
                step();
                CArray<CModProcessSwitch*> inner;
                collectSectionSwitches(section, inner);
                rehearseEach(sideBySide ? inner : stepped.takeNew(inner), sideBySide, step);
            }
            section->forceSelection(CModProcessSwitch::kNoIndex);
            step();
        }
    };
    // Then the same at the graph's extent: every channel a group of its own and every band in
    // use, so that raising the band count or a routing that adds a group finds its memory ready.
    // What both ask of the memory pool and of the block buffers is measured, and an instance set
    // up as one before it takes the same memory instead of building it all again. It still builds
    // every content of the layout the parameters select once, for what a first build leaves
    // besides memory (the parameters and visual-data entries its processes bind, by name), but
    // not side by side, nor again in the chain of another factor, whose memory the measure holds.
    // The key is taken before the rehearsal, which may add parameters.
    const CRehearsalMeasures::CKey key = rehearsalKey();
    auto measure = CRehearsalMeasures::find(key);
    if (measure) {
        CBlockBufferPool::CMade made;
        m_blockPool->setRecord(&made);
        rehearseContents(false);
        m_blockPool->setRecord(nullptr);
        m_blockPool->replay(madeBeyond(measure->contentsBuffers, made));
        CMemoryPool::replay(measure->contents);
        m_blockPool->replay(measure->buffers);
        CMemoryPool::replay(measure->pool);
        m_rehearsalReplayed = true;
    } else {
        auto fresh = std::make_shared<CRehearsalMeasure>();
        {
            CMemoryPool::CDemandScope demand(&fresh->contents);
            m_blockPool->setRecord(&fresh->contentsBuffers);
            rehearseContents(true);
            m_blockPool->setRecord(nullptr);
        }
        CMemoryPool::CDemandScope demand(&fresh->pool);
        m_blockPool->setRecord(&fresh->buffers);
        {
            CAudioRehearsalScope::CAtExtent extent;
            restateExtent(roots);
            // A block for the routes and groups, one for the stages of the groups' new stacks.
            step();
            restateExtent(roots);
            step();
            fresh->layout = fresh->pool;
            rehearseContents(true);
        }
        // Back to the layout the parameters select, still measured: the extent's groups and
        // stages go down here.
        restateExtent(roots);
        step();
        m_blockPool->setRecord(nullptr);
        CRehearsalMeasures::keep(key, fresh);
        measure = std::move(fresh);
        m_rehearsalReplayed = false;
    }
    // What the parameters select, from rest.
    rehearsal.reset();
    if (m_vizCollector) m_vizCollector->clearQueues();
    restateBypasses(roots);
    step();
    // A little more than the rehearsal took, for what the render thread has alive at once beyond
    // it (a glide, a fade that overlaps the next change).
    CMemoryPool::addHeadroom();
    // The extent's blocks once more, this instance's alone: the shared lists may be emptied by
    // other instances growing at the same time.
    if (!m_poolStash) m_poolStash = std::make_unique<CMemoryPool::CStash>();
    m_poolStash->keep(measure->layout);
    if (m_audioEnv->latency != latency) onLatencyChange();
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
} // namespace kel
