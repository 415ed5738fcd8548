// The render thread's share of the wrapper: the host's render call walked in sub-blocks, the
// hand-over of the pending parameter and visual-data changes, the timed events, the sample
// conversion in and out, and the flush-to-zero scope around it all. Everything in this file may run
// on the render thread: the only lock is the audio environment's spin lock (taken by spinning), the
// only allocations are blocks of the pools, and nothing waits or writes a file.
#include "Audio/Channel/CAudioVizCollector.h"
#include "Audio/Env/CAudioBuildBudget.h"
#include "Audio/Env/CAudioEnv.h"
#include "Audio/Env/CAudioTeardownBudget.h"
#include "Audio/Env/CBlockBufferPool.h"
#include "Audio/Env/SampleKernels.h"
#include "Audio/Params/CAudioExtParam.h"
#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamInfo.h"
#include "Audio/Params/CAudioParamStorage.h"
#include "Audio/Params/CAudioParamUpdate.h"
#include "Audio/Params/CAudioParamUpdateList.h"
#include "Audio/Params/Converters/CAudioParamConverter.h"
#include "Audio/Processes/CFFTPool.h"
#include "Audio/Processes/CModOutput.h"
#include "Audio/Wrapper/CAudioWrapper.h"
#include "Core/Base/CMemoryPool.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#define KEL_HAS_MXCSR 1
#endif

namespace kel {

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
    CMemoryPool::CStashScope stash(m_poolStash.get());
    // An offline render may wait for an FFT object to be built rather than pass a filter by.
    CFFTPool::CBuildScope offlineBuilds(m_isOffline);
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
        // What the graph lets go in this sub-block is destroyed as far as its length pays for.
        CAudioTeardownBudget teardown(std::max(1, n / kFramesPerTeardown));
        if (first || dispatched || m_programFade != CProgramFade::kNone) {
            applyPendingChanges(first, n, true);
            first = false;
        }
        // A fade out ends on a sub-block's edge, where the held program is applied.
        if (m_programFade == CProgramFade::kOut && m_programFadePosition > 0)
            n = std::min(n, m_programFadePosition);
        if (m_programFade == CProgramFade::kBuild) {
            buildProgramBlock(inputs, outputs, n, offset, mainIn, sideChain);
        } else {
            convertInput(inputs, n, offset, m_inInterleaved, m_inDouble, 0, mainIn);
            if (sideChain > 0)
                convertInput(m_sideChainInputs, n, offset, m_sideInterleaved, m_sideDouble, mainIn,
                             sideChain);
            m_mainProcess->process();
            convertOutput(m_modOutput, outputs, n, offset, advanceProgramFade(n));
        }
        m_renderedSinceStart = true;
        m_blockPosition += n;
        m_audioEnv->runningTime += double(n) / m_audioEnv->sampleRate;
        offset += n;
        remaining -= n;
    }
}

void CAudioWrapper::buildProgramBlock(const void* const* inputs, void* const* outputs, int32_t n,
                                      int32_t offset, int32_t mainIn, int32_t sideChain) {
    bool ran = false;
    bool built = false;
    if (m_programBuildCredit >= 0) {
        // One budget for the whole sub-block: whatever of the walk and the graph's first pass its
        // frames cover is done in it, so that a large block does at once what small ones share.
        CAudioBuildBudget budget(m_programBuildCredit, m_programBuildAtLeastOne);
        if (!m_programPrepared) {
            // The graph rests, its input unheard, while its processes are brought up to date
            // for the program's values as far as the block pays (a process updated alone costs
            // little, but the graph's first pass updated every one of them and ran every module
            // alone in one call). It runs again once a walk found nothing left to update, from a
            // state as if the program had been loaded fresh.
            m_mainProcess->prepareAtRest();
            m_programPrepared = !budget.isWaiting();
        }
        // The first pass runs in the block that finished the walk only when what the walk left
        // of the frames pays for it too.
        if (m_programPrepared && (budget.grantsFirst() || budget.left() >= kFramesPerGraphPass)) {
            convertInput(inputs, n, offset, m_inInterleaved, m_inDouble, 0, mainIn);
            if (sideChain > 0)
                convertInput(m_sideChainInputs, n, offset, m_sideInterleaved, m_sideDouble, mainIn,
                             sideChain);
            m_mainProcess->process();
            ran = true;
            built = !budget.isWaiting();
        }
    }
    // A pass that built the whole program plays it: the fade-in starts in this block, from the
    // state the program has when loaded fresh. Until then the output is silence.
    if (built) m_programFade = CProgramFade::kIn;
    if (ran)
        convertOutput(m_modOutput, outputs, n, offset, advanceProgramFade(n));
    else {
        advanceProgramFade(n);
        silenceOutput(outputs, n, offset);
    }
}

int32_t CAudioWrapper::applyProgramShare(int32_t nodes) {
    CAudioParamUpdateNode* node = m_programNext;
    int32_t applied = 0;
    for (; node && applied < nodes; node = node->next, ++applied)
        CAudioParamCollector::applyToAudioSide(*node->param, node->update);
    m_programNext = node;
    if (!node) {
        poolDelete(m_programList);
        m_programList = nullptr;
    }
    return applied;
}

void CAudioWrapper::applyPendingChanges(bool first, int32_t frames, bool fade) {
    // Before the first frame since processing started nothing was heard that could click.
    if (!m_renderedSinceStart) fade = false;
    // Without a fade (start, stop) a program still being applied is applied whole first.
    if (m_programList && !fade) applyProgramShare(INT32_MAX);
    CAudioParamUpdateList* list = nullptr;
    CAudioVizCollector::CListenDeltaArray* deltas = nullptr;
    bool exportChanged = false;
    bool programChange = false;
    bool held = false;
    {
        CSpinLockGuard guard(m_audioEnv->handOverLock());
        // Every hand-over counts under this lock, so a plain increment cannot lose one; the lock's
        // own exchange is the only read-modify-write a render call's hand-over needs.
        m_handOverCount.store(m_handOverCount.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
        if (first) {
            m_audioEnv->blockEndTime = m_audioEnv->runningTime + double(frames) / m_audioEnv->sampleRate;
            m_audioEnv->vizDataRate = m_audioEnv->requestedVizDataRate;
            if (m_vizCollector) {
                deltas = m_vizCollector->takePendingDeltasLocked();
                exportChanged = m_vizCollector->takeExportAssignmentChangedLocked();
            }
        }
        // A program change waits (with every write queued behind it) until the output has
        // faded out; the lists of one operation are never split. Writes that come while a
        // program is being applied wait for the rest of it.
        if (fade && m_programFadePosition > 0 && m_paramCollector->isProgramChangePendingLocked()) {
            m_programFade = CProgramFade::kOut;
            held = true;
        } else if (!m_programList) {
            list = m_paramCollector->detachPendingLocked();
            programChange = list && list->isProgramChange();
        }
    }
    if (first && m_vizCollector) m_vizCollector->updateListeners(deltas, exportChanged);
    poolDelete(deltas);
    // What this sub-block pays for of a program change's work (see kFramesPerProgramReset).
    int32_t credit = programBuildCredit(frames);
    bool worked = false;
    if (fade && programChange) {
        // In the silence, before the new program's values arrive: the graph's state is cleared
        // first (a reset ends the fades a change starts), so the program starts as if loaded
        // fresh and no filter carries the old program's state into a changed chain.
        m_mainProcess->reset();
        m_outputProcess->reset();
        m_programFade = CProgramFade::kBuild;
        m_programPrepared = false;
        credit -= kFramesPerProgramReset;
        worked = true;
        // The program's values reach the graph in shares, one per silent block.
        m_programList = list;
        m_programNext = list->head();
        list = nullptr;
    } else if (fade && m_programFade == CProgramFade::kOut && !held) {
        m_programFade = CProgramFade::kIn; // nothing is held any more: back to full level
    }
    if (m_programList) {
        int32_t values = std::max(credit, 0) * kProgramSharePerFrame;
        if (!worked) values = std::max(values, kMinProgramShare);
        if (values > 0) {
            credit -= (applyProgramShare(values) + kProgramSharePerFrame - 1) / kProgramSharePerFrame;
            worked = true;
        }
    }
    if (m_programFade == CProgramFade::kBuild) {
        // The graph is walked once every value is in, with what is left of the credit when that
        // pays for a pass's worth too, or with one piece of work when nothing else was done in
        // the sub-block.
        m_programBuildCredit = m_programList || (worked && credit < kFramesPerGraphPass) ? -1 : credit;
        m_programBuildAtLeastOne = !worked;
    }
    if (list) {
        m_paramCollector->applyPendingUpdates(list);
        poolDelete(list);
    }
}

const double* CAudioWrapper::advanceProgramFade(int32_t n) {
    if (m_programFade == CProgramFade::kNone) return nullptr;
    const int32_t length = m_programFadeLength;
    // Building: held at silence (the position is 0 there).
    const int32_t step = m_programFade == CProgramFade::kIn    ? 1
                         : m_programFade == CProgramFade::kOut ? -1
                                                               : 0;
    int32_t position = m_programFadePosition;
    for (int32_t j = 0; j < n && j < kMaxSubBlock; ++j) {
        position = std::clamp(position + step, 0, length);
        m_programFadeGains[j] = 0.5 - 0.5 * std::cos(std::numbers::pi * double(position) / double(length));
    }
    m_programFadePosition = position;
    if (m_programFade == CProgramFade::kIn && position == length) m_programFade = CProgramFade::kNone;
    return m_programFadeGains;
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
    CDenormalNoiseState* noise = m_useDenorm ? &m_noiseState : nullptr;
    for (int32_t i = 0; i < count; ++i) {
        double* buffer = m_blockPool->acquire(n > 0 ? n * int32_t(sizeof(double)) : int32_t(sizeof(double)));
        const void* source = pointers ? pointers[interleaved ? 0 : i] : nullptr;
        // One channel of an interleaved buffer is every count-th sample from its own position.
        const size_t stride = interleaved ? size_t(count) : 1;
        const size_t offset = size_t(a) * stride + (interleaved ? size_t(i) : 0);
        if (source)
            source = isDouble ? static_cast<const void*>(static_cast<const double*>(source) + offset)
                              : static_cast<const void*>(static_cast<const float*>(source) + offset);
        else if (!noise && n > 0)
            std::memset(buffer, 0, size_t(n) * sizeof(double));
        // One NaN, infinity or overload from upstream would settle in the state of the first
        // recursive filter and silence the instance for good: it enters as 0, and the noise is
        // added to the checked samples. A channel without a buffer is noise alone (or zeros).
        convertSamplesIn(source, isDouble, stride, buffer, n, true, kMaxInputMagnitude, noise);
        m_inputConnection->deliver(first + i, buffer);
    }
    m_inputConnection->blockLength = n;
}

void CAudioWrapper::convertOutput(CModOutput* output, void* const* outputs, int32_t n, int32_t a,
                                  const double* gains) {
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
        void* target = outputs ? outputs[interleaved ? 0 : ch] : nullptr;
        if (target) {
            // Interleaved: every channels-th sample from the channel's own position. Narrowing can
            // overflow a finite double to an infinite float: the check comes after it.
            const size_t stride = interleaved ? size_t(channels) : 1;
            const size_t k = size_t(a + filled[ch]) * stride + (interleaved ? size_t(ch) : 0);
            void* at = isDouble ? static_cast<void*>(static_cast<double*>(target) + k)
                                : static_cast<void*>(static_cast<float*>(target) + k);
            convertSamplesOut(desc->buffer, gains ? gains + filled[ch] : nullptr, at, isDouble, stride,
                              count);
        }
        filled[ch] += count;
    }
    output->finishBlock();
    fillSilence(outputs, channels, interleaved, isDouble, filled, n, a);
}

void CAudioWrapper::silenceOutput(void* const* outputs, int32_t n, int32_t a) {
    const int32_t channels = std::clamp(m_modOutput->outputChannelCount, 0, kMaxChannels);
    const int32_t filled[kMaxChannels] = {};
    fillSilence(outputs, channels, m_modOutput->outputInterleaved, m_modOutput->outputAsDoubles, filled, n,
                a);
}

void CAudioWrapper::fillSilence(void* const* outputs, int32_t channels, bool interleaved, bool isDouble,
                                const int32_t* filled, int32_t n, int32_t a) {
    for (int32_t ch = 0; ch < channels; ++ch) {
        void* target = outputs ? outputs[interleaved ? 0 : ch] : nullptr;
        if (!target) continue;
        const int32_t from = a + filled[ch];
        if (from >= a + n) continue;
        if (!interleaved) {
            const size_t bytes = size_t(a + n - from) * (isDouble ? sizeof(double) : sizeof(float));
            std::memset(isDouble ? static_cast<void*>(static_cast<double*>(target) + from)
                                 : static_cast<void*>(static_cast<float*>(target) + from),
                        0, bytes);
            continue;
        }
        for (int32_t j = from; j < a + n; ++j) {
            const size_t k = size_t(j) * size_t(channels) + size_t(ch);
            if (isDouble)
                static_cast<double*>(target)[k] = 0.0;
            else
                static_cast<float*>(target)[k] = 0.0f;
        }
    }
}

} // namespace kel

#undef KEL_HAS_MXCSR
