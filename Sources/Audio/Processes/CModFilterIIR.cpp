#include "Audio/Processes/CModFilterIIR.h"

#include "Audio/DCDAW/CDCDAWContext.h"
#include "Audio/DCDAW/DCDAWIirKernels.h"
#include "Audio/Env/CAudioLogQueue.h"
#include "Audio/Env/CAudioRehearsalScope.h"
#include "Audio/Env/CBlockBufferPool.h"
#include "Audio/Filters/CAudioFilterGen.h"
#include "Audio/Filters/CAudioFilterGenArray.h"
#include "Audio/Graph/CAudioDeferredChain.h"
#include "Audio/Params/CAudioParamAllocDef.h"
#include "Audio/Params/CAudioParamStorage.h"
#include "Audio/Processes/CModModuleSupport.h"
#include "Audio/Processes/HalmBandBankExecutor.h"
#include "Core/Base/CError.h"
#include "Core/Base/KelAssert.h"
#include "Core/Objects/CObject.h"

#include <cmath>
#include <cstring>

namespace kel {

namespace {

constexpr double kPi = 3.141592653589793;

// Parameters that are not generator values: the selector itself and the FIR point lists.
bool isSkippedName(const CString& name) {
    return name == "count" || name == "index" || name == "points";
}

// The selector as an index: rounded half away from zero; a value that is not finite, or beyond
// what an index can be, selects nothing (-1).
int32_t selectorIndex(double value) {
    if (!std::isfinite(value) || value <= -2147483648.0 || value >= 2147483647.0) return -1;
    return int32_t(std::round(value));
}

// Values that count as unchanged: equal, or both NaN (a NaN never equals itself, and would make
// every update regenerate).
bool sameValue(double a, double b) {
    return a == b || (std::isnan(a) && std::isnan(b));
}

// Two kernel sets that can hand coefficients to each other's state block by the update kernel.
bool sameKernels(const CDCDAWKernelDesc& a, const CDCDAWKernelDesc& b) {
    return a.init == b.init && a.update == b.update && a.process == b.process && a.stateBytes == b.stateBytes;
}

// Queued stages of one channel, in order.
void runSingleSteps(const CAudioDeferredStep* steps, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        const CAudioDeferredStep& s = steps[i];
        static_cast<CDCDAWContext*>(s.context)->runProcessKernel(
            static_cast<const CDCDAWKernelEntry*>(s.kernel), s.frames, s.out[0],
            static_cast<double*>(s.state[0]), s.in[0]);
    }
}

// Queued stages of two channels; a chain of them (consecutive bands) runs as one.
void runPairSteps(const CAudioDeferredStep* steps, int32_t count) {
    double* statesA[CAudioDeferredChain::kCapacity];
    double* statesB[CAudioDeferredChain::kCapacity];
    double* outA[CAudioDeferredChain::kCapacity];
    double* outB[CAudioDeferredChain::kCapacity];
    bool full[CAudioDeferredChain::kCapacity];
    for (int32_t i = 0; i < count; ++i) {
        statesA[i] = static_cast<double*>(steps[i].state[0]);
        statesB[i] = static_cast<double*>(steps[i].state[1]);
        outA[i] = steps[i].out[0];
        outB[i] = steps[i].out[1];
        // A band's output that only the next band reads stays in registers.
        full[i] = steps[i].outRead[0] || steps[i].outRead[1];
    }
    dcdawRunPairChain(static_cast<const CDCDAWKernelEntry*>(steps[0].kernel), count, statesA, statesB,
                      steps[0].in[0], steps[0].in[1], outA, outB, steps[0].frames, full);
}

} // namespace

void CModFilterIIRModule::runChainCheck(const CAudioDeferredStep* steps, int32_t count) {
    // A check step carries the modules in its state slots, each beside its chain's output.
    for (int32_t i = 0; i < count; ++i) {
        const CAudioDeferredStep& s = steps[i];
        for (int32_t c = 0; c < 2; ++c)
            if (s.state[c]) static_cast<CModFilterIIRModule*>(s.state[c])->checkChainOutput(s.out[c]);
    }
}

void CModFilterIIRModule::checkChainOutput(const double* output) {
    if (blockLength > 0) checkLastOutput(output[blockLength - 1]);
}

void CModFilterIIRModule::checkLastOutput(double last) {
    // A NaN or infinity that reached a stage (an overflow somewhere in the graph) stays in its
    // recursion for ever and would silence the band from here on: the chain's last sample shows
    // it, and the stages restart from silence with their current coefficients.
    if (blockLength > 0 && !std::isfinite(last)) reset();
}

bool CModFilterIIRModule::isSteady() const {
    for (const CStageRecord& record : m_records)
        if (record.fadeStep != 0) return false;
    return true;
}

CModFilterIIRModule::~CModFilterIIRModule() {
    for (CStageRecord& record : m_records) CBlockBufferPool::release(record.state);
    releaseRehearsalDesign();
}

void CModFilterIIRModule::rehearseLargestDesign() {
    if (m_rehearsalDesign.count() > 0 || !m_genArray || !kernelContext || !bufferPool) return;
    const CAudioFilterGenParams params{&m_names, m_values.data(), m_values.count(), nullptr};
    CAudioFilterGen* largest = nullptr;
    int32_t most = 0;
    for (int32_t i = 0; i < m_genArray->count(); ++i) {
        CAudioFilterGen* gen = m_genArray->getGen(i);
        if (!gen) continue;
        gen->generate(m_rehearsalDesign, params, kernelContext, sampleRate);
        if (m_rehearsalDesign.count() > most) {
            most = m_rehearsalDesign.count();
            largest = gen;
        }
        m_rehearsalDesign.destroyStages();
    }
    if (!largest) return;
    largest->generate(m_rehearsalDesign, params, kernelContext, sampleRate);
    for (int32_t j = 0; j < m_rehearsalDesign.count(); ++j) {
        const CDCDAWStage& stage = *m_rehearsalDesign.stage(j);
        if (!stage.descriptor || stage.descriptor->stateBytes <= 0) continue;
        int32_t count = 0;
        m_rehearsalBlocks.add(coefficientBuffer(stage, count));
        m_rehearsalBlocks.add(bufferPool->acquire(stage.descriptor->stateBytes));
    }
}

void CModFilterIIRModule::releaseRehearsalDesign() {
    for (double* block : m_rehearsalBlocks) CBlockBufferPool::release(block);
    m_rehearsalBlocks.clear();
    m_rehearsalDesign.destroyStages();
}

void CModFilterIIRModule::registerParams() {
    KEL_ASSERT(owner != nullptr);
    if (changedFlags.count() < 1) setChangedFlagSlots(1);
    changedFlags[0] = &m_indexChanged;
    regModuleParam(*owner, 0, m_indexSlot);
}

void CModFilterIIRModule::init() {
    KEL_ASSERT(owner != nullptr);
    if (m_firstInit) {
        m_firstInit = false;
        if (CObject* definition = owner->moduleDefinition()) {
            // Not required: a definition without the attribute filters nothing, as one whose path
            // leads nowhere; both are logged below, so the error itself is not needed.
            CError::destroy(definition->findObjectByAttr(m_genArray, CString("gen-array"), false));
        }
        if (!m_genArray) {
            // Set-up may run on the render thread: the line goes through the audio log queue.
            CObject* definition = owner->moduleDefinition();
            const CString none;
            const CString& path = definition ? definition->getAttrString("gen-array") : none;
            const CString& name = owner->moduleOwnerName();
            const char* narrowPath = path.isWide() ? "?" : path.narrowData();
            if (name.isEmpty()) {
                CAudioLogQueue::global().push("The 'gen-array' '%s' not found.", narrowPath);
            } else {
                CAudioLogQueue::global().push("The 'gen-array' '%s' not found. // %s", narrowPath,
                                              name.isWide() ? "?" : name.narrowData());
            }
        }
        const int32_t slots = owner->moduleParamSlotCount();
        for (int32_t position = 0; position < slots; ++position) {
            const CAudioParamAllocDef* slot = owner->moduleParamSlot(position);
            if (!slot || isSkippedName(slot->paramName())) continue;
            const int32_t index = slot->index();
            m_names.findOrInsert(slot->paramName())->value = m_paramSlots.count();
            if (changedFlags.count() <= index) setChangedFlagSlots(index + 1);
            changedFlags[index] = &m_valuesChanged;
            const CAudioParamStorage*& value = m_paramSlots.addNew();
            value = nullptr;
            regModuleParam(*owner, index, value);
        }
    }
    m_fadeLength = dcdawBiquadGlideLength(sampleRate);
    dropChain();
    m_fresh = true;
}

void CModFilterIIRModule::dropChain() {
    m_stages.latency = 0;
    m_stages.destroyStages();
    for (CStageRecord& record : m_records) CBlockBufferPool::release(record.state);
    m_records.clear();
    m_chainStarted = false;
}

void CModFilterIIRModule::update() {
    if (formatChanged) {
        // The rate or the layout changed: the fade length follows the rate, the chain restarts.
        m_fadeLength = dcdawBiquadGlideLength(sampleRate);
        dropChain();
        m_fresh = true;
    }
    applyParams();
}

void CModFilterIIRModule::applyParams() {
    if (!m_genArray) return;
    for (const CAudioParamStorage* slot : m_paramSlots)
        if (!slot) return;
    const int32_t index = selectorIndex(modParamValue(*this, m_indexSlot, 0.0));
    const int32_t count = m_paramSlots.count();
    bool changed = false;
    if (m_fresh) {
        m_fresh = false;
        m_currentIndex = index;
        m_generator = m_genArray->getGen(index);
        m_values.setCount(count);
        for (int32_t i = 0; i < count; ++i) m_values[i] = modParamValue(*this, m_paramSlots[i], 0.0);
        changed = true;
    } else {
        if (index != m_currentIndex) {
            m_currentIndex = index;
            m_generator = m_genArray->getGen(index);
            dropChain();
            changed = true;
        }
        for (int32_t i = 0; i < count; ++i) {
            const double v = modParamValue(*this, m_paramSlots[i], 0.0);
            if (!sameValue(v, m_values[i])) {
                m_values[i] = v;
                changed = true;
            }
        }
    }
    if (!m_generator) {
        dropChain();
    } else if (changed) {
        regenerate();
    }
    if (CAudioRehearsalScope::isActive())
        rehearseLargestDesign();
    else if (m_rehearsalDesign.count() > 0)
        releaseRehearsalDesign();
}

double* CModFilterIIRModule::coefficientBuffer(const CDCDAWStage& stage, int32_t& count) {
    if (stage.preparedBuffer) {
        count = stage.preparedCount;
        CBlockBufferPool::addRef(stage.preparedBuffer);
        return stage.preparedBuffer;
    }
    const int32_t a = stage.coeffsA.count();
    const int32_t b = stage.coeffsB.count();
    count = a + b;
    double* buffer = bufferPool->acquire(count * int32_t(sizeof(double)));
    if (a > 0) std::memcpy(buffer, stage.coeffsA.data(), size_t(a) * sizeof(double));
    if (b > 0) std::memcpy(buffer + a, stage.coeffsB.data(), size_t(b) * sizeof(double));
    return buffer;
}

void CModFilterIIRModule::initRecord(CStageRecord& record, const CDCDAWKernelDesc& desc, double* coefficients,
                                     int32_t count) {
    if (record.state && CBlockBufferPool::capacity(record.state) < desc.stateBytes) {
        CBlockBufferPool::release(record.state);
        record.state = nullptr;
    }
    if (!record.state) record.state = bufferPool->acquire(desc.stateBytes);
    record.desc = desc;
    kernelContext->runSetupKernel(desc.init, count, record.state, coefficients, sampleRate);
}

void CModFilterIIRModule::regenerate() {
    KEL_ASSERT(m_generator != nullptr);
    m_stages.latency = 0;
    m_stages.destroyStages();
    m_generator->generate(m_stages,
                          CAudioFilterGenParams{&m_names, m_values.data(), m_values.count(), nullptr},
                          kernelContext, sampleRate);
    const int32_t stageCount = m_stages.count();
    for (int32_t j = 0; j < stageCount; ++j) {
        const CDCDAWKernelDesc* desc = m_stages.stage(j)->descriptor;
        if (!desc || !desc->init || !desc->update || !desc->process || desc->stateBytes <= 0) {
            // A FIR stage, or generation without a context: nothing here can run it.
            dropChain();
            return;
        }
    }
    for (int32_t j = 0; j < stageCount; ++j) {
        const CDCDAWStage& stage = *m_stages.stage(j);
        const CDCDAWKernelDesc& desc = *stage.descriptor;
        int32_t count = 0;
        double* coefficients = coefficientBuffer(stage, count);
        if (j == m_records.count()) {
            CStageRecord& record = m_records.addNew();
            record.state = nullptr;
            // A stage added to a running chain would start from silence with a step of its own;
            // it rises from its input instead.
            record.fadePos = m_chainStarted ? 0 : m_fadeLength;
            record.fadeStep = m_chainStarted ? 1 : 0;
            initRecord(record, desc, coefficients, count);
        } else {
            CStageRecord& record = m_records[j];
            if (sameKernels(record.desc, desc)) {
                kernelContext->runSetupKernel(desc.update, count, record.state, coefficients, sampleRate);
            } else {
                // Another kind of stage at this place: its state block means something else, so
                // the update kernel must not read it. The new kind starts from silence.
                initRecord(record, desc, coefficients, count);
            }
            // A record that was fading out is wanted again: it comes back from where it stands.
            if (record.fadeStep < 0) record.fadeStep = 1;
        }
        CBlockBufferPool::release(coefficients);
    }
    // Records past the new stage count would go on filtering at their old frequencies: they fade
    // out to their input and are dropped once flat (process).
    for (int32_t j = stageCount; j < m_records.count(); ++j) {
        CStageRecord& record = m_records[j];
        if (record.fadeStep >= 0) record.fadeStep = -1;
    }
    m_chainStarted = true;
}

void CModFilterIIRModule::reset() {
    const int32_t stageCount = m_stages.count();
    // The signal restarts: records that were fading out have nothing left to fade.
    for (int32_t j = m_records.count() - 1; j >= stageCount; --j) {
        CBlockBufferPool::release(m_records[j].state);
        m_records.removeAt(j);
    }
    for (int32_t j = 0; j < m_records.count(); ++j) {
        const CDCDAWStage& stage = *m_stages.stage(j);
        int32_t count = 0;
        double* coefficients = coefficientBuffer(stage, count);
        CStageRecord& record = m_records[j];
        initRecord(record, *stage.descriptor, coefficients, count);
        record.fadePos = m_fadeLength;
        record.fadeStep = 0;
        CBlockBufferPool::release(coefficients);
    }
}

void CModFilterIIRModule::applyFade(CStageRecord& record, double* output, const double* input,
                                    int32_t frames) const {
    const double scale = kPi / double(m_fadeLength);
    int32_t pos = record.fadePos;
    for (int32_t i = 0; i < frames; ++i) {
        if (record.fadeStep < 0 ? pos <= 0 : pos >= m_fadeLength) {
            // The fade ended inside this block: flat from here on, or the stage fully in.
            if (record.fadeStep < 0) {
                for (int32_t k = i; k < frames; ++k) output[k] = input[k];
            }
            break;
        }
        pos += record.fadeStep;
        // Raised cosine from 0 (the input) to 1 (the stage's output).
        const double wet = 0.5 - 0.5 * std::cos(scale * double(pos));
        output[i] = input[i] + wet * (output[i] - input[i]);
    }
    record.fadePos = pos;
}

void CModFilterIIRModule::process() {
    KEL_ASSERT(inputCount >= 1 && outputCount >= 1);
    double* input = (*inputSlots[0])->buffer;
    if (m_records.isEmpty()) {
        CBlockBufferPool::addRef(input);
        outputs[0].buffer = input;
        return;
    }
    const int32_t frames = blockLength;
    CAudioDeferredChain* chain = m_deferred && isSteady() ? m_deferred : nullptr;
    if (!chain) CAudioDeferredChain::flushActive();
    double* current = input;
    for (CStageRecord& record : m_records) {
        double* out = bufferPool->acquire(frames * int32_t(sizeof(double)));
        if (chain) {
            CAudioDeferredStep step;
            step.run = runSingleSteps;
            step.kernel = record.desc.process;
            step.context = kernelContext;
            step.state[0] = record.state;
            step.in[0] = current;
            step.out[0] = out;
            step.frames = frames;
            chain->add(step);
        } else {
            kernelContext->runProcessKernel(record.desc.process, frames, out, record.state, current);
        }
        finishStage(record, out, current, input);
        current = out;
    }
    finishChain(current, chain);
}

void CModFilterIIRModule::processWith(CModFilterIIRModule& other) {
    KEL_ASSERT(inputCount >= 1 && outputCount >= 1 && other.inputCount >= 1 && other.outputCount >= 1);
    const int32_t stageCount = m_records.count();
    if (stageCount == 0 || stageCount != other.m_records.count() || blockLength != other.blockLength) {
        other.m_deferred = m_deferred;
        process();
        other.process();
        return;
    }
    CAudioDeferredChain* chain = m_deferred && isSteady() && other.isSteady() ? m_deferred : nullptr;
    if (!chain) CAudioDeferredChain::flushActive();
    // Stage by stage for both channels: each channel sees its stages in the same order with the
    // same inputs as on its own, whether a stage runs in two lanes or twice in one.
    const int32_t frames = blockLength;
    double* inputA = (*inputSlots[0])->buffer;
    double* inputB = (*other.inputSlots[0])->buffer;
    double* currentA = inputA;
    double* currentB = inputB;
    for (int32_t j = 0; j < stageCount; ++j) {
        CStageRecord& a = m_records[j];
        CStageRecord& b = other.m_records[j];
        double* outA = bufferPool->acquire(frames * int32_t(sizeof(double)));
        double* outB = other.bufferPool->acquire(frames * int32_t(sizeof(double)));
        const CDCDAWPairKernel pair =
            a.desc.process == b.desc.process ? dcdawIirPairKernel(a.desc.process) : nullptr;
        if (chain) {
            CAudioDeferredStep step;
            step.kernel = a.desc.process;
            step.frames = frames;
            if (pair) {
                step.run = runPairSteps;
                step.state[0] = a.state;
                step.state[1] = b.state;
                step.in[0] = currentA;
                step.in[1] = currentB;
                step.out[0] = outA;
                step.out[1] = outB;
                chain->add(step);
            } else {
                step.run = runSingleSteps;
                step.context = kernelContext;
                step.state[0] = a.state;
                step.in[0] = currentA;
                step.out[0] = outA;
                chain->add(step);
                step.kernel = b.desc.process;
                step.context = other.kernelContext;
                step.state[0] = b.state;
                step.in[0] = currentB;
                step.out[0] = outB;
                chain->add(step);
            }
        } else if (pair) {
            pair(outA, a.state, currentA, outB, b.state, currentB, frames);
        } else {
            kernelContext->runProcessKernel(a.desc.process, frames, outA, a.state, currentA);
            other.kernelContext->runProcessKernel(b.desc.process, frames, outB, b.state, currentB);
        }
        finishStage(a, outA, currentA, inputA);
        other.finishStage(b, outB, currentB, inputB);
        currentA = outA;
        currentB = outB;
    }
    finishChains(currentA, &other, currentB, chain);
}

bool CModFilterIIRModule::bankStage(CDCDAWBiquadForm& form, CDCDAWBiquadSteady& view) const {
    if (m_records.count() != 1 || m_records[0].fadeStep != 0) return false;
    form = dcdawBiquadForm(m_records[0].desc.process);
    return form != CDCDAWBiquadForm::kNone && dcdawBiquadSteady(m_records[0].state, view);
}

bool CModFilterIIRModule::queueBandBlock() {
    CDCDAWBiquadForm form;
    CDCDAWBiquadSteady view;
    CAudioBandQueue* bands = CAudioBandQueue::active();
    if (!bands || !bands->isBandOpen() || !bankStage(form, view)) return false;
    CAudioBandItem item{computeQueued, this, kHalmBandFilter, blockLength};
    item.in[0] = (*inputSlots[0])->buffer;
    item.out = bufferPool->acquire((blockLength > 0 ? blockLength : 1) * int32_t(sizeof(double)));
    outputs[0].buffer = item.out;
    if (!bands->add(item)) computeQueued(item);
    return true;
}

void CModFilterIIRModule::computeQueued(const CAudioBandItem& item) {
    auto& m = *static_cast<CModFilterIIRModule*>(item.module);
    const CStageRecord& record = m.m_records[0];
    m.kernelContext->runProcessKernel(record.desc.process, item.frames, item.out, record.state, item.in[0]);
    m.checkChainOutput(item.out);
}

void CModFilterIIRModule::finishStage(CStageRecord& record, double* output, double* stageInput,
                                      const double* chainInput) {
    if (record.fadeStep != 0) {
        applyFade(record, output, stageInput, blockLength);
        if (record.fadeStep > 0 && record.fadePos >= m_fadeLength) record.fadeStep = 0;
    }
    if (stageInput != chainInput) CBlockBufferPool::release(stageInput);
}

void CModFilterIIRModule::finishChain(double* output, CAudioDeferredChain* chain) {
    finishChains(output, nullptr, nullptr, chain);
}

void CModFilterIIRModule::finishChains(double* output, CModFilterIIRModule* other, double* otherOutput,
                                       CAudioDeferredChain* chain) {
    outputs[0].buffer = output;
    if (other) other->outputs[0].buffer = otherOutput;
    if (chain) {
        // The outputs are written when the chain runs: so are the checks of their last samples.
        CAudioDeferredStep step;
        step.run = runChainCheck;
        step.state[0] = this;
        step.out[0] = output;
        if (other) {
            step.state[1] = other;
            step.out[1] = otherOutput;
        }
        chain->addFinal(step);
    } else {
        checkChainOutput(output);
        if (other) other->checkChainOutput(otherOutput);
    }
    dropFadedRecords();
    if (other) other->dropFadedRecords();
}

void CModFilterIIRModule::dropFadedRecords() {
    for (int32_t j = m_records.count() - 1; j >= 0; --j) {
        CStageRecord& record = m_records[j];
        if (record.fadeStep < 0 && record.fadePos <= 0) {
            CBlockBufferPool::release(record.state);
            m_records.removeAt(j);
        }
    }
}

void CModFilterIIR::runModules(CAudioModule* const* runList, int32_t frames) {
    // In a band held back for the bank, steady one-stage chains queue their blocks there.
    if (CAudioBandQueue* bands = CAudioBandQueue::active(); bands && bands->isBandOpen()) {
        bool steady = crossfadeCount() == 0;
        CDCDAWBiquadForm form;
        CDCDAWBiquadSteady view;
        for (CAudioModule* const* module = runList; *module && steady; ++module)
            steady = static_cast<CModFilterIIRModule*>(*module)->bankStage(form, view);
        if (steady) {
            for (CAudioModule* const* module = runList; *module; ++module) {
                auto* filter = static_cast<CModFilterIIRModule*>(*module);
                filter->blockLength = frames;
                // A full band has run everything: the rest of the chains run at once.
                if (!filter->queueBandBlock()) filter->process();
            }
            return;
        }
        halmBandLeave();
    }
    // Neighbours in the run list (the channels of a group, or a module and the one it replaces)
    // run together: their stages share one register where their coefficients agree.
    const bool paired = dcdawVectorExecutors();
    // Without a cross-fade to mix, nothing reads the modules' outputs before the next process
    // does: steady chains may queue their stages in the active deferred chain.
    CAudioDeferredChain* deferred = paired && crossfadeCount() == 0 ? CAudioDeferredChain::active() : nullptr;
    for (CAudioModule* const* module = runList; *module; ++module) {
        auto* filter = static_cast<CModFilterIIRModule*>(*module);
        filter->blockLength = frames;
        filter->m_deferred = deferred;
        if (paired && module[1]) {
            auto* next = static_cast<CModFilterIIRModule*>(module[1]);
            next->blockLength = frames;
            filter->processWith(*next);
            filter->m_deferred = nullptr;
            next->m_deferred = nullptr;
            ++module;
            continue;
        }
        filter->process();
        filter->m_deferred = nullptr;
    }
}

bool CModFilterIIR::takesDeferredInput() const {
    // runModules flushes the chain for every module it does not let queue.
    return true;
}

int32_t CModFilterIIRModule::fadingOutCount() const {
    int32_t n = 0;
    for (const CStageRecord& record : m_records) n += record.fadeStep < 0 ? 1 : 0;
    return n;
}

} // namespace kel
