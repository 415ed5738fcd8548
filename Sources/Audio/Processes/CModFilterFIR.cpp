#include "Audio/Processes/CModFilterFIR.h"

#include "Audio/Env/CAudioLogQueue.h"
#include "Audio/Env/CBlockBufferPool.h"
#include "Audio/Filters/CAudioFilterGen.h"
#include "Audio/Filters/CAudioFilterGenArray.h"
#include "Audio/Filters/CDCDAWKernelList.h"
#include "Audio/Params/CAudioParamAllocDef.h"
#include "Audio/Params/CAudioParamDef.h"
#include "Audio/Params/CAudioParamStorage.h"
#include "Audio/Processes/CModModuleSupport.h"
#include "Core/Base/CError.h"
#include "Core/Base/CMemoryPool.h"
#include "Core/Base/KelAssert.h"
#include "Core/Objects/CObject.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kel {

namespace {

enum { kSlotCount, kSlotIndex, kSlotLatency, kSlotFixedRate };

constexpr int32_t kMaxDirectTaps = 1 << 20;
constexpr double kFixedRate = 44100.0;

const char* const kPointNames[3] = {"points", "points2", "points3"};
const char* const kDerivedNames[4] = {"element-size", "element-count", "element-count2", "element-count3"};

bool isSlotName(const CString& name) {
    return name == "count" || name == "index" || name == "latency" || name == "fixsr";
}

// The value of a bound record at (group, element); false when the record holds none there (no
// storage, or one without values and defaults: a parameter that does not exist). A stored NaN
// counts as none: no design can be made from it.
bool readValue(const CAudioParamStorage* storage, int32_t group, int32_t element, double& value) {
    value = modParamValue(storage, group, element, std::nan(""));
    return !std::isnan(value);
}

// A value rounded half away from zero; fallback when the record holds none.
int32_t readRounded(const CAudioParamStorage* storage, int32_t group, int32_t element, int32_t fallback) {
    double v = 0.0;
    return readValue(storage, group, element, v) ? modRoundedSelection(v) : fallback;
}

const char* narrow(const CString& text) {
    return text.isWide() ? "?" : text.narrowData();
}

} // namespace

// --- Direct-form head ---------------------------------------------------------------------------

CFIRDirect* CFIRDirect::create(CBlockBufferPool* pool, const double* taps, int32_t tapCount) {
    if (!pool || !taps || tapCount <= 0 || tapCount > kMaxDirectTaps) return nullptr;
    CFIRDirect* filter = poolNew<CFIRDirect>();
    if (!filter) return nullptr;
    filter->m_tapCount = tapCount;
    filter->m_taps = pool->acquire(tapCount * int32_t(sizeof(double)));
    filter->m_history = pool->acquire(2 * tapCount * int32_t(sizeof(double)));
    std::memcpy(filter->m_taps, taps, size_t(tapCount) * sizeof(double));
    filter->m_position = tapCount - 1;
    filter->fresh = true;
    return filter;
}

void CFIRDirect::destroy(CFIRDirect* filter) {
    if (!filter) return;
    if (filter->m_taps) CBlockBufferPool::release(filter->m_taps);
    if (filter->m_history) CBlockBufferPool::release(filter->m_history);
    poolDelete(filter);
}

void CFIRDirect::process(const double* in, double* out, int32_t frames, bool add) {
    if (frames <= 0) return;
    const int32_t L = m_tapCount;
    double* history = m_history;
    const double* taps = m_taps;
    if (fresh) {
        // The filter starts in its steady state for an input that was the first sample forever.
        for (int32_t i = 0; i < 2 * L; ++i) history[i] = in[0];
        m_position = L - 1;
        fresh = false;
    }
    int32_t position = m_position;
    for (int32_t i = 0; i < frames; ++i) {
        const double x = in[i];
        history[position] = x;
        history[position + L] = x;
        const double* window = history + position;
        // Four running sums: one sum would make every multiply-add wait for the one before.
        double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
        int32_t j = 0;
        for (; j + 4 <= L; j += 4) {
            s0 += taps[j] * window[j];
            s1 += taps[j + 1] * window[j + 1];
            s2 += taps[j + 2] * window[j + 2];
            s3 += taps[j + 3] * window[j + 3];
        }
        for (; j < L; ++j) s0 += taps[j] * window[j];
        const double y = (s0 + s1) + (s2 + s3);
        out[i] = add ? out[i] + y : y;
        position = position == 0 ? L - 1 : position - 1;
    }
    m_position = position;
}

// --- Module -------------------------------------------------------------------------------------

CModFilterFIRModule::~CModFilterFIRModule() {
    for (CFFTConvolver*& convolver : m_convolvers) poolDelete(convolver);
    for (CFIRDirect*& head : m_heads) CFIRDirect::destroy(head);
}

void CModFilterFIRModule::logLine(const char* text) const {
    // Set-up runs on the render thread: the line goes through the audio log queue.
    const CString& name = owner ? owner->moduleOwnerName() : CString::emptyString;
    if (name.isEmpty()) {
        CAudioLogQueue::global().push("%s", text);
    } else {
        CAudioLogQueue::global().push("%s // %s", text, narrow(name));
    }
}

void CModFilterFIRModule::registerParams() {
    KEL_ASSERT(owner != nullptr);
    for (int32_t i = 0; i < 4; ++i) {
        // A filter that makes one design from the array's first generator (the resamplers'
        // linear-phase stages) declares no "count" or "index" slot: it reads 1 and 0 and needs
        // nothing bound, so only a missing "latency" or "fixsr" slot is a definition mistake.
        const bool optional = i == kSlotCount || i == kSlotIndex;
        if (optional && !owner->findParamSlotValue(i, m_slotValues[i])) continue;
        modRegisterSlot(*this, i, &m_slotChanged[i], m_slotValues[i]);
    }
}

void CModFilterFIRModule::init() {
    KEL_ASSERT(owner != nullptr);
    if (!m_firstInit) return;
    m_firstInit = false;
    CObject* definition = owner->moduleDefinition();
    if (definition) {
        m_zeroLatency = definition->getAttrBool("is-zero-latency");
        // A definition without the attribute filters nothing, as one whose path leads nowhere;
        // both are logged below, so the error itself is not needed.
        CError::destroy(definition->findObjectByAttr(m_genArray, CString("gen-array"), false));
    }
    if (!m_genArray) {
        const CString& path = definition ? definition->getAttrString("gen-array") : CString::emptyString;
        const CString& name = owner->moduleOwnerName();
        if (name.isEmpty()) {
            CAudioLogQueue::global().push("The 'gen-array' '%s' not found.", narrow(path));
        } else {
            CAudioLogQueue::global().push("The 'gen-array' '%s' not found. // %s", narrow(path),
                                          narrow(name));
        }
    }
    const int32_t slots = owner->moduleParamSlotCount();
    for (int32_t position = 0; position < slots; ++position) {
        const CAudioParamAllocDef* slot = owner->moduleParamSlot(position);
        if (!slot || isSlotName(slot->paramName())) continue;
        const int32_t p = m_genValues.count();
        m_names.findOrInsert(slot->paramName())->value = p;
        for (int32_t k = 0; k < 3; ++k)
            if (slot->paramName() == kPointNames[k]) m_pointPositions[kPoints + k] = p;
        const CAudioParamStorage*& value = m_genValues.addNew();
        value = nullptr;
        modRegisterSlot(*this, slot->index(), &m_genChanged, value);
    }
    if (m_pointPositions[kPoints] >= 0) {
        // The element size and counts of the point lists follow the generator values.
        const bool wanted[4] = {true, true, m_pointPositions[kPoints2] >= 0, m_pointPositions[kPoints3] >= 0};
        for (int32_t k = 0; k < 4; ++k) {
            if (!wanted[k]) continue;
            bool inserted = false;
            CMap<CString, int32_t>::CNode* node = m_names.findOrInsert(CString(kDerivedNames[k]), &inserted);
            if (!inserted) continue; // a generator value of that name keeps its place
            node->value = m_genValues.count() + m_extraEntries;
            m_pointPositions[kElementSize + k] = node->value;
            ++m_extraEntries;
        }
    }
}

void CModFilterFIRModule::reset() {
    for (CFFTConvolver* convolver : m_convolvers)
        if (convolver) convolver->reset();
    for (CFIRDirect* head : m_heads)
        if (head) head->reset();
}

void CModFilterFIRModule::update() {
    const int32_t before = outputCount > 0 ? outputs[0].latency : 0;
    if (formatChanged) {
        const int32_t channels = outputCount;
        dropFilters();
        m_convolvers.setCount(channels);
        m_heads.setCount(channels);
        for (int32_t c = 0; c < channels; ++c) {
            m_convolvers[c] = nullptr;
            m_heads[c] = nullptr;
        }
        reset();
    }
    rebuildFilters();
    if (!formatChanged && owner && outputCount > 0 && outputs[0].latency != before)
        owner->moduleFormatChanged();
}

void CModFilterFIRModule::dropFilters() {
    for (CFFTConvolver*& convolver : m_convolvers) {
        poolDelete(convolver);
        convolver = nullptr;
    }
    for (CFIRDirect*& head : m_heads) {
        CFIRDirect::destroy(head);
        head = nullptr;
    }
    for (int32_t c = 0; c < outputCount; ++c) outputs[c].latency = inputLatency;
    m_taps.clear();
    m_tapCount = 0;
    m_designLatency = 0;
    m_blockLength = 0;
}

void CModFilterFIRModule::fillPointLists() {
    m_pointData.clear();
    for (int32_t k = 0; k < 3; ++k) {
        const int32_t at = m_pointPositions[kPoints + k];
        if (at < 0) continue;
        const CAudioParamStorage* storage = m_genValues[at];
        int32_t count = 0;
        int32_t size = 1;
        const double* values = nullptr;
        if (storage) {
            size = storage->elementSize() > 0 ? storage->elementSize() : 1;
            const int32_t g = storage->isSingleGroup() ? 0 : group;
            if (g >= 0 && g < storage->groupCount()) {
                count = storage->elementCount(g);
                values = storage->groupValues(g);
            } else {
                count = storage->defaultCount() / size;
                values = storage->defaultValues();
            }
        }
        if (!values) count = 0;
        const int32_t countAt = m_pointPositions[kElementCount + k];
        if (countAt >= 0) m_values[countAt] = double(count);
        if (k == 0 && m_pointPositions[kElementSize] >= 0)
            m_values[m_pointPositions[kElementSize]] = double(size);
        for (int32_t i = 0; i < count * size; ++i) m_pointData.add(values[i]);
    }
}

void CModFilterFIRModule::rebuildFilters() {
    dropFilters();
    if (!m_genArray) return;
    const int32_t genCount = m_genValues.count();
    double probe = 0.0;
    for (const CAudioParamStorage* storage : m_genValues)
        if (!readValue(storage, group, elementIndex, probe)) return;

    m_values.setCount(genCount + m_extraEntries);
    for (double& v : m_values) v = 0.0;
    if (m_pointPositions[kPoints] >= 0) fillPointLists();

    CDCDAWKernelList list;
    const int32_t calls = std::min(readRounded(m_slotValues[kSlotCount], group, elementIndex, 1), kMaxCalls);
    for (int32_t k = 0; k < calls; ++k) {
        const int32_t element = elementIndex + k;
        CAudioFilterGen* generator =
            m_genArray->getGen(readRounded(m_slotValues[kSlotIndex], group, element, 0));
        if (!generator) continue;
        for (int32_t i = 0; i < genCount; ++i) readValue(m_genValues[i], group, element, m_values[i]);
        double fixed = 0.0;
        const bool fixedRate = readValue(m_slotValues[kSlotFixedRate], group, element, fixed) && fixed >= 0.5;
        generator->generate(list,
                            CAudioFilterGenParams{&m_names, m_values.data(), m_values.count(),
                                                  m_pointData.isEmpty() ? nullptr : m_pointData.data()},
                            kernelContext, fixedRate ? kFixedRate : sampleRate);
    }

    const CDCDAWStage* fir = nullptr;
    int32_t firCount = 0;
    for (int32_t j = 0; j < list.count(); ++j) {
        const CDCDAWStage* stage = list.stage(j);
        if (stage->descriptor || !stage->coeffsB.isEmpty() || stage->coeffsA.isEmpty()) continue;
        fir = stage;
        ++firCount;
    }
    if (firCount > 1) {
        // Which stage, or which product of them, was meant is unknown: no filter rather than a
        // wrong one, and the latency the channels really have.
        if (!m_combineLogged) logLine("FIR filter combining was not implemented yet!");
        m_combineLogged = true;
        return;
    }
    if (!fir) return;

    const int32_t L = fir->coeffsA.count();
    const double* taps = fir->coeffsA.data();
    int32_t added = list.latency;
    int32_t head = 0;
    int32_t blockLength = 0;
    if (m_zeroLatency) {
        head = L < kHeadLength ? L : kHeadLength;
        blockLength = kHeadLength;
    } else {
        int32_t e = readRounded(m_slotValues[kSlotLatency], group, elementIndex, 7);
        e = e < kMinLatencyExponent ? kMinLatencyExponent
                                    : (e > kMaxLatencyExponent ? kMaxLatencyExponent : e);
        blockLength = 1 << e;
        // The convolver's delay is its first partition: a block below its smallest partition
        // delays by that partition, not by the block.
        added += CFFTConvolver::firstPartitionLength(blockLength);
    }
    const int32_t tail = L - head;
    bool failed = false;
    for (int32_t c = 0; c < m_convolvers.count(); ++c) {
        if (head > 0) {
            m_heads[c] = CFIRDirect::create(bufferPool, taps, head);
            if (!m_heads[c]) failed = true;
        }
        if (tail > 0) {
            m_convolvers[c] = poolNew<CFFTConvolver>();
            // Until it can convolve, the convolver passes the input as late as the whole filter
            // would: the delay reported below.
            if (!m_convolvers[c] || m_convolvers[c]->init(bufferPool, blockLength, taps + head, tail,
                                                          added) == CFFTConvolver::CState::Failed)
                failed = true;
        }
    }
    if (failed) {
        // Half a filter (a head without its tail, or one channel of several) would be a wrong
        // filter: every channel passes through instead.
        if (!m_setupFailureLogged) logLine("FIR filter set-up failed: no memory for its records.");
        m_setupFailureLogged = true;
        dropFilters();
        return;
    }
    m_taps.setCount(L);
    std::memcpy(m_taps.data(), taps, size_t(L) * sizeof(double));
    m_tapCount = L;
    m_designLatency = list.latency;
    m_blockLength = tail > 0 ? blockLength : 0;
    for (int32_t c = 0; c < outputCount; ++c) outputs[c].latency = inputLatency + added;
}

void CModFilterFIRModule::process() {
    const int32_t frames = blockLength;
    const int32_t channels = outputCount < inputCount ? outputCount : inputCount;
    for (int32_t c = 0; c < channels; ++c) {
        double* input = (*inputSlots[c])->buffer;
        CFFTConvolver* convolver = c < m_convolvers.count() ? m_convolvers[c] : nullptr;
        CFIRDirect* head = c < m_heads.count() ? m_heads[c] : nullptr;
        if (!convolver && !head) {
            CBlockBufferPool::addRef(input);
            outputs[c].buffer = input;
            continue;
        }
        double* output = bufferPool->acquire(frames * int32_t(sizeof(double)));
        if (!convolver) {
            head->process(input, output, frames, false);
        } else {
            convolver->process(input, output, frames);
            if (convolver->state() == CFFTConvolver::CState::Ready) {
                if (head) head->process(input, output, frames, true);
            } else {
                // The convolver passed its input through, delayed by the filter's whole delay
                // (waiting for an FFT object, or failed): so does the head's channel, and the
                // head primes again with the convolver.
                if (head) head->reset();
                if (convolver->state() == CFFTConvolver::CState::Failed && !m_convolverFailureLogged) {
                    m_convolverFailureLogged = true;
                    logLine("FIR filter convolution failed: the channel passes through.");
                }
            }
        }
        outputs[c].buffer = output;
    }
}

bool CModFilterFIRDef::addFFTNeeds(double rate, int32_t convolvers, int32_t* counts) const {
    auto* self = const_cast<CModFilterFIRDef*>(this);
    CAudioFilterGenArray* genArray = nullptr;
    CError::destroy(self->findObjectByAttr(genArray, CString("gen-array"), false));
    if (!genArray || convolvers <= 0) return false;
    // The design the module makes for element 0 of group 0, from the same slots, each read at
    // its definition's default.
    CMap<CString, int32_t> names;
    CArray<double> values;
    double slot[4] = {1.0, 0.0, 7.0, 0.0}; // "count", "index", "latency", "fixsr" when absent
    const char* const slotNames[4] = {"count", "index", "latency", "fixsr"};
    for (const auto& node : paramSlots()) {
        const CAudioParamAllocDef* allocDef = node.value;
        if (!allocDef) continue;
        const auto* paramDef = dynamic_cast<const CAudioParamDef*>(findChild(allocDef->paramName()));
        const double value =
            paramDef ? modParamValue(&paramDef->info().defaultValues, 0, 0, std::nan("")) : std::nan("");
        bool fixed = false;
        for (int32_t k = 0; k < 4; ++k) {
            if (allocDef->paramName() != slotNames[k]) continue;
            if (!std::isnan(value)) slot[k] = value;
            fixed = true;
        }
        if (fixed) continue;
        if (std::isnan(value)) return false; // the module would not filter either
        names.findOrInsert(allocDef->paramName())->value = values.count();
        values.add(value);
    }
    CAudioFilterGen* generator = genArray->getGen(modRoundedSelection(slot[1]));
    if (!generator) return false;
    CDCDAWKernelList list;
    generator->generate(list, CAudioFilterGenParams{&names, values.data(), values.count(), nullptr}, nullptr,
                        slot[3] >= 0.5 ? kFixedRate : rate);
    const CDCDAWStage* fir = nullptr;
    int32_t firCount = 0;
    for (int32_t j = 0; j < list.count(); ++j) {
        const CDCDAWStage* stage = list.stage(j);
        if (stage->descriptor || !stage->coeffsB.isEmpty() || stage->coeffsA.isEmpty()) continue;
        fir = stage;
        ++firCount;
    }
    if (firCount != 1) return false;
    const int32_t L = fir->coeffsA.count();
    int32_t head = 0;
    int32_t blockLength = CModFilterFIRModule::kHeadLength;
    if (self->getAttrBool("is-zero-latency")) {
        head = std::min(L, CModFilterFIRModule::kHeadLength);
    } else {
        const int32_t e = std::clamp(modRoundedSelection(slot[2]), CModFilterFIRModule::kMinLatencyExponent,
                                     CModFilterFIRModule::kMaxLatencyExponent);
        blockLength = 1 << e;
    }
    if (L - head <= 0) return false;
    CFFTConvolver::addNeeds(blockLength, L - head, convolvers, counts);
    return true;
}

} // namespace kel
