#include "Audio/Processes/HalmBandBankExecutor.h"

#include "Audio/DCDAW/DCDAWBiquadForms.h"
#include "Audio/DCDAW/DCDAWIirKernels.h"
#include "Audio/Env/CBlockBufferPool.h"
#include "Audio/Graph/CAudioProcess.h"
#include "Audio/Graph/CAudioProcessTerminalBase.h"
#include "Audio/Processes/CModAbs.h"
#include "Audio/Processes/CModFilterIIR.h"
#include "Audio/Processes/CModHalmEnvEQ.h"
#include "Audio/Processes/CModLeveler.h"
#include "Audio/Processes/CModSignalMix.h"
#include "Audio/Processes/HalmBandBank.h"

#include <atomic>
#include <cmath>
#include <cstring>

namespace kel {

namespace {

std::atomic<bool> gBandBankExecutor{true};
std::atomic<uint64_t> gBandBankBlocks{0};
std::atomic<bool> gBandPlans{true};
std::atomic<uint64_t> gBandPlanBlocks{0};

// Chains shorter than this run item by item: the bank's wavefront costs a few steps at either end
// of a block, which one band alone does not win back.
constexpr int32_t kBankMinBands = 2;

// A queued band as the bank takes it.
struct BankBandView {
    CHalmBankBand bank;
    CDCDAWBiquadForm form = CDCDAWBiquadForm::kNone;
    const double* in[2] = {};
    int32_t frames = 0;
    CModFilterIIRModule* filters[2] = {};
    CModHalmEnvEQModule* envelope = nullptr;
    CModSignalMixModule* mixers[2] = {}; // by channel
};

// Whether the record is one complete band of a stereo group in the shape the bank runs (the band
// filter of each channel with one coefficient set, |x| of the input and of the filtered signal,
// the two levellers over the channels in order, the envelope over the two levels, the mix of each
// channel with one gain), wired as its modules are; fills view.
bool viewBand(const CAudioBandRecord& record, BankBandView& view) {
    if (record.count != 11) return false;
    const CAudioBandItem *filter[2] = {}, *abs[4] = {}, *level[2] = {}, *envelope = nullptr, *mix[2] = {};
    int32_t nf = 0, na = 0, nl = 0, nm = 0;
    const int32_t frames = record.items[0].frames;
    for (int32_t i = 0; i < record.count; ++i) {
        const CAudioBandItem& item = record.items[i];
        if (item.frames != frames) return false;
        switch (item.kind) {
        case kHalmBandFilter:
            if (nf == 2) return false;
            filter[nf++] = &item;
            break;
        case kHalmBandAbs:
            if (na == 4) return false;
            abs[na++] = &item;
            break;
        case kHalmBandLevel:
            if (nl == 2) return false;
            level[nl++] = &item;
            break;
        case kHalmBandEnvelope:
            if (envelope) return false;
            envelope = &item;
            break;
        case kHalmBandMix:
            if (nm == 2) return false;
            mix[nm++] = &item;
            break;
        default:
            return false;
        }
    }
    if (nf != 2 || na != 4 || nl != 2 || !envelope || nm != 2) return false;

    CHalmBankBand& b = view.bank;
    CDCDAWBiquadForm forms[2];
    for (int32_t ch = 0; ch < 2; ++ch) {
        view.filters[ch] = static_cast<CModFilterIIRModule*>(filter[ch]->module);
        if (!view.filters[ch]->bankStage(forms[ch], b.filter[ch])) return false;
        view.in[ch] = filter[ch]->in[0];
        b.filtered[ch] = filter[ch]->out;
    }
    // The bank runs both channels on channel 0's coefficients.
    if (forms[0] != forms[1] || view.in[0] == view.in[1] ||
        std::memcmp(b.filter[0].coefficients, b.filter[1].coefficients,
                    sizeof(double) * size_t(dcdaw::kBiquadCoefficients)) != 0)
        return false;
    view.form = forms[0];
    view.frames = frames;

    auto onlyOne = [&](const double* input, double*& slot) {
        int32_t found = 0;
        for (const CAudioBandItem* a : abs)
            if (a->in[0] == input) {
                slot = a->out;
                ++found;
            }
        return found == 1;
    };
    for (int32_t ch = 0; ch < 2; ++ch)
        if (!onlyOne(view.in[ch], b.absInput[ch]) || !onlyOne(b.filtered[ch], b.absFiltered[ch]))
            return false;
    for (const CAudioBandItem* l : level) {
        if (l->in[0] == b.absInput[0] && l->in[1] == b.absInput[1] && !b.levelInput) {
            b.levelInput = l->out;
        } else if (l->in[0] == b.absFiltered[0] && l->in[1] == b.absFiltered[1] && !b.levelFiltered) {
            b.levelFiltered = l->out;
        } else {
            return false;
        }
    }
    if (envelope->in[0] != b.levelFiltered || envelope->in[1] != b.levelInput) return false;
    auto* env = static_cast<CModHalmEnvEQModule*>(envelope->module);
    view.envelope = env;
    b.envelope = &env->bankState();
    b.inverted = env->isInverted();
    b.envelopeOut = envelope->out;
    CModSignalMixModule* mixer[2] = {};
    for (const CAudioBandItem* m : mix) {
        const int32_t ch = m->in[0] == b.filtered[0] ? 0 : m->in[0] == b.filtered[1] ? 1 : -1;
        if (ch < 0 || mixer[ch] || m->in[1] != view.in[ch] || m->in[2] != b.envelopeOut) return false;
        mixer[ch] = static_cast<CModSignalMixModule*>(m->module);
        b.out[ch] = m->out;
        // An output nobody takes went back to the pool with the band's inner signals: the items
        // give it room of its own.
        if (record.isInner(m->out)) return false;
    }
    const double g0 = mixer[0]->gain(), g1 = mixer[1]->gain();
    if (mixer[0]->isGainActive() != mixer[1]->isGainActive() || std::memcmp(&g0, &g1, sizeof(double)) != 0)
        return false;
    b.gainActive = mixer[0]->isGainActive();
    b.gain = g0;
    view.mixers[0] = mixer[0];
    view.mixers[1] = mixer[1];
    return true;
}

// A band queued whole as the bank takes it: the plan's modules as they are now, the record's
// buffers (input, then output, by channel). False when the filters no longer run as one steady
// stage of one coefficient set on both channels, or the mixes no longer agree.
bool viewWholeBand(const CAudioBandRecord& record, BankBandView& view) {
    const CHalmBandPlan& plan = *static_cast<const CHalmBandPlan*>(record.whole);
    CHalmBankBand& b = view.bank;
    CDCDAWBiquadForm forms[2];
    for (int32_t ch = 0; ch < 2; ++ch) {
        view.filters[ch] = plan.filters[ch];
        if (!plan.filters[ch]->bankStage(forms[ch], b.filter[ch])) return false;
        view.in[ch] = record.held[ch];
        b.out[ch] = record.held[2 + ch];
    }
    if (forms[0] != forms[1] || std::memcmp(b.filter[0].coefficients, b.filter[1].coefficients,
                                            sizeof(double) * size_t(dcdaw::kBiquadCoefficients)) != 0)
        return false;
    view.form = forms[0];
    view.frames = plan.frames;
    b.envelope = &plan.envelope->bankState();
    b.inverted = plan.envelope->isInverted();
    const double g0 = plan.mixers[0]->gain(), g1 = plan.mixers[1]->gain();
    if (plan.mixers[0]->isGainActive() != plan.mixers[1]->isGainActive() ||
        std::memcmp(&g0, &g1, sizeof(double)) != 0)
        return false;
    b.gainActive = plan.mixers[0]->isGainActive();
    b.gain = g0;
    return true;
}

// A band queued whole that runs outside the bank: the items its modules queued when the plan was
// taken, each on this block's buffers (the inner signals in room of their own for the run), in
// their order, as runItems runs a band.
void runWholeBand(const CAudioBandRecord& record) {
    const CHalmBandPlan& plan = *static_cast<const CHalmBandPlan*>(record.whole);
    const CAudioBandRecord& shape = plan.shape;
    CBlockBufferPool* pool = CBlockBufferPool::header(record.held[0])->pool;
    const int32_t bytes = (plan.frames > 0 ? plan.frames : 1) * int32_t(sizeof(double));
    double* room[CAudioBandRecord::kItems];
    for (int32_t r = 0; r < shape.innerCount; ++r) room[r] = pool->acquire(bytes);
    auto moved = [&](double* buffer) -> double* {
        if (!buffer) return nullptr;
        for (int32_t ch = 0; ch < 2; ++ch) {
            if (buffer == plan.shapeIn[ch]) return record.held[ch];
            if (buffer == plan.shapeOut[ch]) return record.held[2 + ch];
        }
        for (int32_t r = 0; r < shape.innerCount; ++r)
            if (buffer == shape.inner[r]) return room[r];
        return nullptr; // never: a plan names no other buffer
    };
    for (int32_t i = 0; i < shape.count; ++i) {
        CAudioBandItem item = shape.items[i];
        for (double*& x : item.in) x = moved(x);
        item.out = moved(item.out);
        item.compute(item);
    }
    for (int32_t r = 0; r < shape.innerCount; ++r) CBlockBufferPool::release(room[r]);
}

// The process that owns a queued item's module.
const CAudioProcessBase* ownerOf(const CAudioBandItem& item) {
    const CAudioModule* module = nullptr;
    switch (item.kind) {
    case kHalmBandFilter:
        module = static_cast<const CModFilterIIRModule*>(item.module);
        break;
    case kHalmBandAbs:
        module = static_cast<const CModAbsModule*>(item.module);
        break;
    case kHalmBandLevel:
        module = static_cast<const CModLevelerModule*>(item.module);
        break;
    case kHalmBandEnvelope:
        module = static_cast<const CModHalmEnvEQModule*>(item.module);
        break;
    case kHalmBandMix:
        module = static_cast<const CModSignalMixModule*>(item.module);
        break;
    default:
        return nullptr;
    }
    return dynamic_cast<const CAudioProcessBase*>(module->owner);
}

// The product's leveller over the |x| of two channels in one pass: the maximum of the two (channel
// 1 where greater, as the leveller's fold), without the |x| buffers. in[0], in[1] are the signals.
void computeFusedLevel(const CAudioBandItem& item) {
    const double* x0 = item.in[0];
    const double* x1 = item.in[1];
    double* out = item.out;
    for (int32_t i = 0; i < item.frames; ++i) {
        const double a0 = std::fabs(x0[i]), a1 = std::fabs(x1[i]);
        out[i] = a1 > a0 ? a1 : a0;
    }
}

// A complete band that runs outside the bank: its items in order, except that each leveller takes
// |x| of the signals itself in one pass, where nobody outside the band reads the |x| buffers (four
// module calls and four passes over the block fewer).
void runBandFused(const CAudioBandRecord& record) {
    CAudioBandRecord fused;
    const CAudioBandItem* abs[CAudioBandRecord::kItems];
    int32_t absCount = 0;
    for (int32_t i = 0; i < record.count; ++i)
        if (record.items[i].kind == kHalmBandAbs) {
            if (!record.isInner(record.items[i].out)) return record.runItems();
            abs[absCount++] = &record.items[i];
        }
    auto signalOf = [&](const double* absOut) -> double* {
        for (int32_t a = 0; a < absCount; ++a)
            if (abs[a]->out == absOut) return abs[a]->in[0];
        return nullptr;
    };
    for (int32_t i = 0; i < record.count; ++i) {
        const CAudioBandItem& item = record.items[i];
        if (item.kind == kHalmBandAbs) continue;
        CAudioBandItem& to = fused.items[fused.count++] = item;
        if (item.kind != kHalmBandLevel) continue;
        to.compute = computeFusedLevel;
        to.in[0] = signalOf(item.in[0]);
        to.in[1] = signalOf(item.in[1]);
        if (!to.in[0] || !to.in[1]) return record.runItems();
    }
    // Only the inner buffers still mentioned need room.
    for (int32_t r = 0; r < record.innerCount; ++r) {
        bool absOut = false;
        for (int32_t a = 0; a < absCount; ++a) absOut = absOut || abs[a]->out == record.inner[r];
        if (!absOut) fused.inner[fused.innerCount++] = record.inner[r];
    }
    fused.runItems();
}

} // namespace

bool halmBandBankTakes(const CAudioProcessBase& band, const CAudioProcessBase& content) {
    return halmBandBankTakesContainer(band) && halmBandBankContent(content);
}

bool halmBandBankContent(const CAudioProcessBase& content) {
    return !content.isLeaf() && dynamic_cast<const CAudioProcess*>(&content);
}

bool halmBandBankTakesContainer(const CAudioProcessBase& band) {
    return gBandBankExecutor.load(std::memory_order_relaxed) && dcdawVectorExecutors() && band.port0() &&
           band.port0()->channelCount == 2;
}

void runHalmBandRecords(CAudioBandRecord* bands, int32_t count, bool lastOpen) {
    BankBandView views[CAudioBandQueue::kBands];
    CHalmBankBand chain[CAudioBandQueue::kBands];
    bool ready[CAudioBandQueue::kBands];
    for (int32_t k = 0; k < count; ++k)
        ready[k] = bands[k].whole ? viewWholeBand(bands[k], views[k]) : viewBand(bands[k], views[k]);
    // A band still open may have a reader of its inner signals outside the queue (its envelope
    // meter): it runs through its items, which write them all.
    if (lastOpen) ready[count - 1] = false;
    for (int32_t k = 0; k < count;) {
        if (!ready[k]) {
            if (bands[k].whole)
                runWholeBand(bands[k]);
            else
                bands[k].runItems();
            ++k;
            continue;
        }
        // The chain: each band's input is the output of the one before, with one filter form and
        // one block length.
        int32_t end = k + 1;
        while (end < count && ready[end] && views[end].form == views[k].form &&
               views[end].frames == views[k].frames && views[end].in[0] == views[end - 1].bank.out[0] &&
               views[end].in[1] == views[end - 1].bank.out[1])
            ++end;
        if (end - k < kBankMinBands) {
            for (; k < end; ++k) {
                if (bands[k].whole)
                    runWholeBand(bands[k]);
                else
                    runBandFused(bands[k]);
            }
            continue;
        }
        // Only the bands' outputs are read after them, and the filters' last outputs by their
        // checks: the bank stores nothing else (the inner buffers of a closed band are no longer
        // the band's).
        for (int32_t j = k; j < end; ++j) {
            CHalmBankBand& b = chain[j - k];
            b = views[j].bank;
            b.filtered[0] = b.filtered[1] = nullptr;
            b.absInput[0] = b.absInput[1] = nullptr;
            b.absFiltered[0] = b.absFiltered[1] = nullptr;
            b.levelInput = b.levelFiltered = b.envelopeOut = nullptr;
        }
        runHalmBandBank(views[k].form, chain, end - k, views[k].in[0], views[k].in[1], views[k].frames);
        gBandBankBlocks.fetch_add(uint64_t(end - k), std::memory_order_relaxed);
        for (int32_t j = k; j < end; ++j)
            for (int32_t ch = 0; ch < 2; ++ch)
                views[j].filters[ch]->finishBankBlock(chain[j - k].lastFiltered[ch]);
        k = end;
    }
}

void halmBandTakePlan(CHalmBandPlan& plan, const CAudioBandQueue& queue, int32_t index,
                      const CAudioProcessBase& band, const CAudioProcessBase& content,
                      double* const input[2]) {
    plan.armed = false;
    if (!gBandPlans.load(std::memory_order_relaxed)) return;
    const CAudioBandRecord* record = queue.closedBand(index);
    if (!record || record->whole) return;
    BankBandView view;
    if (!viewBand(*record, view)) return;
    // Whole: the band reads its input and writes its output, and every other buffer it names is
    // one of its inner signals, which nobody outside it reads (no meter listens inside it).
    auto known = [&](const double* x) {
        return !x || x == view.in[0] || x == view.in[1] || x == view.bank.out[0] || x == view.bank.out[1] ||
               record->isInner(x);
    };
    for (int32_t i = 0; i < record->count; ++i) {
        const CAudioBandItem& item = record->items[i];
        if (!known(item.in[0]) || !known(item.in[1]) || !known(item.in[2]) || !known(item.out)) return;
    }
    // The band's input as the switch holds it.
    const CAudioProcessPort* port = band.port0();
    if (!port || port->channelCount != 2) return;
    for (int32_t ch = 0; ch < 2; ++ch) {
        int32_t at = -1;
        for (int32_t p = 0; p < 2; ++p)
            if (input[p] == view.in[ch]) at = p;
        if (at < 0) return;
        plan.inputPosition[ch] = at;
        plan.inputCode[ch] = port->records[at].code;
    }
    // The output: both mixes of one process that runs them alone and hands on their outputs only.
    auto* mixProcess = dynamic_cast<CAudioProcessTerminalBase*>(view.mixers[0]->owner);
    if (!mixProcess || mixProcess != dynamic_cast<CAudioProcessTerminalBase*>(view.mixers[1]->owner) ||
        mixProcess->runCount() != 2 || mixProcess->outputPointerCount() != 2)
        return;
    for (int32_t k = 0; k < 2; ++k) {
        const CAudioChannelDesc* o = mixProcess->outputPointers()[k];
        if (o != &view.mixers[0]->outputs[0] && o != &view.mixers[1]->outputs[0]) return;
    }
    // The processes: the container and what it runs, each the owner of queued items.
    const auto* container = dynamic_cast<const CAudioProcess*>(&content);
    if (!container || container->runList().count() + 1 > CHalmBandPlan::kProcesses) return;
    plan.processCount = 0;
    plan.processes[plan.processCount++] = const_cast<CAudioProcessBase*>(&content);
    for (CAudioProcessBase* process : container->runList()) {
        bool owns = false;
        for (int32_t i = 0; i < record->count && !owns; ++i) owns = ownerOf(record->items[i]) == process;
        if (!owns) return;
        plan.processes[plan.processCount++] = process;
    }
    for (int32_t ch = 0; ch < 2; ++ch) {
        plan.filters[ch] = view.filters[ch];
        plan.mixers[ch] = view.mixers[ch];
        plan.shapeIn[ch] = view.in[ch];
        plan.shapeOut[ch] = view.bank.out[ch];
    }
    plan.envelope = view.envelope;
    plan.mixProcess = mixProcess;
    plan.frames = view.frames;
    plan.shape = *record;
    plan.armed = true;
}

bool halmBandReplay(CHalmBandPlan& plan, CAudioBandQueue& queue, const CAudioProcessBase& band,
                    CAudioProcessBase& content) {
    // A band inside another band's open record runs through its processes.
    if (!plan.armed || !gBandPlans.load(std::memory_order_relaxed) || band.blockLength() != plan.frames ||
        queue.isBandOpen())
        return false;
    for (int32_t i = 0; i < plan.processCount; ++i) {
        const CAudioProcessBase& p = *plan.processes[i];
        if (p.graphChangeCount() != 0 || p.paramChanged() || p.timerCount() != 0) return false;
    }
    const CAudioProcessPort& port = *band.port0();
    double* buffers[4];
    for (int32_t ch = 0; ch < 2; ++ch) {
        const int32_t at = plan.inputPosition[ch];
        if (at >= port.channelCount || port.records[at].code != plan.inputCode[ch] || !port.channels[at])
            return false;
        buffers[ch] = port.channels[at]->buffer;
    }
    if (!buffers[0] || !buffers[1] || buffers[0] == buffers[1]) return false;
    // The bank takes the band only while its filters are steady; a glide runs through the modules.
    CDCDAWBiquadForm form;
    CDCDAWBiquadSteady view;
    if (!plan.filters[0]->bankStage(form, view) || !plan.filters[1]->bankStage(form, view)) return false;

    const int32_t bytes = (plan.frames > 0 ? plan.frames : 1) * int32_t(sizeof(double));
    for (int32_t ch = 0; ch < 2; ++ch) {
        buffers[2 + ch] = plan.mixers[ch]->bufferPool->acquire(bytes);
        plan.mixers[ch]->outputs[0].buffer = buffers[2 + ch];
    }
    queue.addWhole(runHalmBandRecords, &plan, buffers, 4);
    CAudioProcessTerminalBase& mix = *plan.mixProcess;
    mix.deliverOutputs(mix.outputPointers(), mix.outputPointerCount(), plan.frames);
    // What the switch handed on to the container goes back as the container's block would end.
    content.finishBlock();
    gBandPlanBlocks.fetch_add(1, std::memory_order_relaxed);
    return true;
}

bool halmBandQueue(const CAudioBandItem& item) {
    CAudioBandQueue* bands = CAudioBandQueue::active();
    return bands && bands->add(item);
}

void halmBandLeave() {
    if (CAudioBandQueue* bands = CAudioBandQueue::active()) bands->flush();
}

void halmSetBandBankExecutor(bool enabled) {
    gBandBankExecutor.store(enabled, std::memory_order_relaxed);
}

bool halmBandBankExecutor() {
    return gBandBankExecutor.load(std::memory_order_relaxed);
}

void halmSetBandPlans(bool enabled) {
    gBandPlans.store(enabled, std::memory_order_relaxed);
}

bool halmBandPlans() {
    return gBandPlans.load(std::memory_order_relaxed);
}

uint64_t halmBandPlanBlocks() {
    return gBandPlanBlocks.load(std::memory_order_relaxed);
}

uint64_t halmBandBankBlocks() {
    return gBandBankBlocks.load(std::memory_order_relaxed);
}

} // namespace kel
