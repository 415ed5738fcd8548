#include "Audio/Processes/HalmBandBankExecutor.h"

#include "Audio/DCDAW/DCDAWBiquadForms.h"
#include "Audio/DCDAW/DCDAWIirKernels.h"
#include "Audio/Graph/CAudioProcess.h"
#include "Audio/Processes/CModFilterIIR.h"
#include "Audio/Processes/CModHalmEnvEQ.h"
#include "Audio/Processes/CModSignalMix.h"
#include "Audio/Processes/HalmBandBank.h"

#include <atomic>
#include <cmath>
#include <cstring>

namespace kel {

namespace {

std::atomic<bool> gBandBankExecutor{true};
std::atomic<uint64_t> gBandBankBlocks{0};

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
    b.envelope = &env->bankState();
    b.inverted = env->isInverted();
    b.envelopeOut = envelope->out;
    const CModSignalMixModule* mixer[2] = {};
    for (const CAudioBandItem* m : mix) {
        const int32_t ch = m->in[0] == b.filtered[0] ? 0 : m->in[0] == b.filtered[1] ? 1 : -1;
        if (ch < 0 || mixer[ch] || m->in[1] != view.in[ch] || m->in[2] != b.envelopeOut) return false;
        mixer[ch] = static_cast<const CModSignalMixModule*>(m->module);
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
    return true;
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
    for (int32_t k = 0; k < count; ++k) ready[k] = viewBand(bands[k], views[k]);
    // A band still open may have a reader of its inner signals outside the queue (its envelope
    // meter): it runs through its items, which write them all.
    if (lastOpen) ready[count - 1] = false;
    for (int32_t k = 0; k < count;) {
        if (!ready[k]) {
            bands[k++].runItems();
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
            for (; k < end; ++k) runBandFused(bands[k]);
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

uint64_t halmBandBankBlocks() {
    return gBandBankBlocks.load(std::memory_order_relaxed);
}

} // namespace kel
