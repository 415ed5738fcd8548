/*
 * Combines the level signals of several channels into one shared level, a mix of their extreme
 * (largest or smallest) and their average, and moves each channel towards it by the linking
 * amount. update turns the parameters into modes and flags and decides the number of outputs;
 * process picks a path from those flags, and combined makes the shared level with the reductions.
 * A reduction runs as begin, one add per input, then finish, which gives the caller a buffer
 * reference. That buffer can be shared, so it goes through exclusive before being written in
 * place.
 */
#include "Audio/Processes/CModLeveler.h"

#include "Audio/Env/CBlockBufferPool.h"
#include "Audio/Processes/CModModuleSupport.h"
#include "Audio/Processes/HalmBandBankExecutor.h"

#include <cmath>
#include <cstring>

namespace kel {

namespace {

// Only an exact 0 counts as zero: |v| > |v| x eps holds for every other number.
bool isZero(double v) {
    return !(std::fabs(v) > std::fabs(v) * kModEpsilon);
}

bool isOne(double v) {
    return !modDiffersFromOne(v);
}

// Function objects, so that each fold loop is compiled with its comparison inline.
struct CLesser {
    // On a tie, or when either value is NaN, the comparison is false and a stays: a NaN in a later
    // input is skipped, while one already in the running value remains.
    double operator()(double a, double b) const { return b < a ? b : a; }
};
struct CGreater {
    double operator()(double a, double b) const { return b > a ? b : a; }
};

// out = the extreme of r and the held inputs, sample by sample, in one pass.
template <typename Pick>
void foldExtreme(double* out, const double* r, const double* const* held, int32_t count, int32_t n,
                 Pick pick) {
    const double* h0 = held[0];
    const double* h1 = held[1];
    const double* h2 = held[2];
    switch (count) {
    case 0:
        std::memcpy(out, r, size_t(n) * sizeof(double));
        break;
    case 1:
        for (int32_t i = 0; i < n; ++i) out[i] = pick(r[i], h0[i]);
        break;
    case 2:
        for (int32_t i = 0; i < n; ++i) out[i] = pick(pick(r[i], h0[i]), h1[i]);
        break;
    default:
        for (int32_t i = 0; i < n; ++i) out[i] = pick(pick(pick(r[i], h0[i]), h1[i]), h2[i]);
        break;
    }
}

} // namespace

// ---- Reductions ----------------------------------------------------------------------------------

void CModLevelerReduction::dropResult() {
    // Only a buffer the reduction acquired itself is released; a borrowed input is just forgotten,
    // as no reference was taken on it.
    if (m_resultOwned && m_result) CBlockBufferPool::release(const_cast<double*>(m_result));
    m_result = nullptr;
    m_resultOwned = false;
}

void CModLevelerReduction::begin(int32_t length) {
    dropResult();
    m_length = length;
    m_heldCount = 0;
    m_items = 0;
}

// The first input starts the running result and up to three more are held as bare pointers, so one
// pass can fold them together; inputs must stay valid until finish. With five inputs, the fifth
// triggers a fold of the second to fourth and is then held alone for finish.
void CModLevelerReduction::add(const double* input) {
    KEL_ASSERT(m_pool != nullptr && input != nullptr);
    ++m_items;
    if (!m_result) {
        if (m_kind == kSumOfSquares) {
            double* squares = m_pool->acquire((m_length > 0 ? m_length : 1) * int32_t(sizeof(double)));
            for (int32_t i = 0; i < m_length; ++i) squares[i] = input[i] * input[i];
            m_result = squares;
            m_resultOwned = true;
        } else {
            m_result = input;
            m_resultOwned = false;
        }
        return;
    }
    // A fold in mid-run goes unscaled: the scale belongs to the whole sum and is applied once, in
    // finish.
    if (m_heldCount == 3) fold(1.0, false);
    m_held[m_heldCount++] = input;
}

void CModLevelerReduction::fold(double scale, bool scaled) {
    double* out = m_pool->acquire((m_length > 0 ? m_length : 1) * int32_t(sizeof(double)));
    const double* r = m_result;
    const double* h0 = m_held[0];
    const double* h1 = m_held[1];
    const double* h2 = m_held[2];
    const int32_t n = m_length;
    switch (m_kind) {
    case kMinimum:
        foldExtreme(out, r, m_held, m_heldCount, n, CLesser());
        break;
    case kMaximum:
        foldExtreme(out, r, m_held, m_heldCount, n, CGreater());
        break;
    case kSum:
    case kSumOfSquares: {
        const bool squares = m_kind == kSumOfSquares;
        const double k = scaled ? scale : 1.0;
        switch (m_heldCount) {
        case 0:
            for (int32_t i = 0; i < n; ++i) out[i] = r[i] * k;
            break;
        case 1:
            if (squares) {
                for (int32_t i = 0; i < n; ++i) out[i] = (r[i] + h0[i] * h0[i]) * k;
            } else {
                for (int32_t i = 0; i < n; ++i) out[i] = (r[i] + h0[i]) * k;
            }
            break;
        case 2:
            if (squares) {
                for (int32_t i = 0; i < n; ++i) out[i] = (r[i] + h0[i] * h0[i] + h1[i] * h1[i]) * k;
            } else {
                for (int32_t i = 0; i < n; ++i) out[i] = (r[i] + h0[i] + h1[i]) * k;
            }
            break;
        default:
            if (squares) {
                for (int32_t i = 0; i < n; ++i)
                    out[i] = (r[i] + h0[i] * h0[i] + h1[i] * h1[i] + h2[i] * h2[i]) * k;
            } else {
                for (int32_t i = 0; i < n; ++i) out[i] = (r[i] + h0[i] + h1[i] + h2[i]) * k;
            }
            break;
        }
        break;
    }
    }
    // r still points at the old result, so that buffer may be released only after the loops have
    // read it.
    dropResult();
    m_result = out;
    m_resultOwned = true;
    m_heldCount = 0;
}

// Needs at least one add before it; the caller must release the returned reference or pass it on.
// A lone input to an extreme or an unscaled plain sum comes back as the input buffer itself, not a
// copy.
double* CModLevelerReduction::finish(double scale) {
    KEL_ASSERT(m_result != nullptr);
    const bool isSum = m_kind == kSum || m_kind == kSumOfSquares;
    if (m_heldCount > 0 || (isSum && scale != 1.0)) fold(scale, isSum);
    double* result = const_cast<double*>(m_result);
    // The caller gets the reduction's reference, or one of its own on an input held alone.
    if (!m_resultOwned) CBlockBufferPool::addRef(result);
    m_result = nullptr;
    m_resultOwned = false;
    m_items = 0;
    return result;
}

// ---- The module ----------------------------------------------------------------------------------

CModLevelerModule::CModLevelerModule() = default;

void CModLevelerModule::registerParams() {
    for (int32_t i = 0; i < 5; ++i) modRegisterSlot(*this, i, &m_changed[i], m_params[i]);
}

void CModLevelerModule::init() {
    m_min.setPool(bufferPool);
    m_max.setPool(bufferPool);
    m_sum.setPool(bufferPool);
    m_sumSquares.setPool(bufferPool);
}

void CModLevelerModule::update() {
    const bool first = !m_started || formatChanged;
    m_started = true;
    // No real count equals -1, so the output layout below is rebuilt even when the count has not
    // changed.
    if (first) m_outputs = -1;
    auto wants = [&](int32_t slot) { return first || m_changed[slot] != 0; };
    if (wants(kSlotMode))
        m_minimum = modRoundedSelection(modParamValue(*this, m_params[kSlotMode], 0.0)) != 0;
    if (wants(kSlotAvgMode))
        m_avgMode = modRoundedSelection(modParamValue(*this, m_params[kSlotAvgMode], 0.0));
    if (wants(kSlotOutMode))
        m_outMode = modRoundedSelection(modParamValue(*this, m_params[kSlotOutMode], 0.0));
    if (wants(kSlotMix)) {
        m_mix = modParamValue(*this, m_params[kSlotMix], 0.0);
        m_mixZero = isZero(m_mix);
        m_mixOne = isOne(m_mix);
    }
    if (wants(kSlotLinking)) {
        m_linking = modParamValue(*this, m_params[kSlotLinking], 0.0);
        m_linkingZero = isZero(m_linking);
        m_linkingOne = isOne(m_linking);
    }
    // Full linking would make all channels equal, so one output carries the shared level;
    // otherwise each input has its own.
    const int32_t wanted = !m_linkingZero && m_linkingOne ? 1 : inputCount;
    if (wanted != m_outputs) {
        m_outputs = wanted;
        for (int32_t j = 0; j < wanted && j < kMaxOutputs; ++j) {
            const CAudioChannelDesc* in = j < inputCount && inputSlots[j] ? *inputSlots[j] : nullptr;
            outputs[j].code = in ? in->code : 0;
            outputs[j].group = in ? in->group : group;
            outputs[j].latency = inputLatency;
            outputs[j].buffer = nullptr;
        }
        outputCount = wanted;
        if (owner) owner->moduleFormatChanged();
    }
    m_inverseCount = inputCount > 0 ? 1.0 / double(inputCount) : 1.0;
}

// Takes over the caller's reference and returns a buffer with no other holder: the same one when
// its count is 1, otherwise a copy, with the reference on the shared buffer released. Go on with
// the returned pointer only.
double* CModLevelerModule::exclusive(double* buffer) {
    if (CBlockBufferPool::refCount(buffer) == 1) return buffer;
    double* copy = modNewBuffer(*this);
    std::memcpy(copy, buffer, size_t(blockLength) * sizeof(double));
    CBlockBufferPool::release(buffer);
    return copy;
}

// Converts between levels and powers: m_avgMode says which of them the buffer holds, m_outMode
// which is wanted. When the two agree, the samples stay as they are.
void CModLevelerModule::applyOutMode(double* buffer) const {
    if (m_avgMode == 0 && m_outMode == 1) {
        for (int32_t i = 0; i < blockLength; ++i) buffer[i] *= buffer[i];
    } else if (m_avgMode == 1 && m_outMode == 0) {
        for (int32_t i = 0; i < blockLength; ++i) buffer[i] = std::sqrt(buffer[i]);
    }
}

// The flags skip a half without weight: no extreme at mix 1, no average at mix 0. With m_avgMode 1
// both halves, and so the result, are powers. Inputs 0.6 and 0.8 in maximum mode at mix 0.5 give
// the extreme 0.64, the average (0.36 + 0.64) x 0.5 = 0.5 and the result 0.57.
double* CModLevelerModule::combined() {
    const int32_t n = inputCount;
    double* extreme = nullptr;
    if (!m_mixOne) {
        CModLevelerReduction& r = m_minimum ? m_min : m_max;
        r.begin(blockLength);
        for (int32_t j = 0; j < n; ++j) r.add(modInputBuffer(*this, j));
        extreme = r.finish(1.0);
        if (m_avgMode == 1) {
            extreme = exclusive(extreme);
            for (int32_t i = 0; i < blockLength; ++i) extreme[i] *= extreme[i];
        }
    }
    double* average = nullptr;
    if (!m_mixZero) {
        CModLevelerReduction& r = m_avgMode == 1 ? m_sumSquares : m_sum;
        r.begin(blockLength);
        for (int32_t j = 0; j < n; ++j) r.add(modInputBuffer(*this, j));
        average = r.finish(m_inverseCount);
    }
    if (!average) return extreme;
    if (!extreme) return average;
    extreme = exclusive(extreme);
    const double mix = m_mix;
    for (int32_t i = 0; i < blockLength; ++i) extreme[i] += (average[i] - extreme[i]) * mix;
    CBlockBufferPool::release(average);
    return extreme;
}

void CModLevelerModule::computeQueued(const CAudioBandItem& item) {
    // The reduction's fold of one held input over the running result (input 0).
    const double* const held[3] = {item.in[1], nullptr, nullptr};
    foldExtreme(item.out, item.in[0], held, 1, item.frames, CGreater());
}

void CModLevelerModule::process() {
    const int32_t n = inputCount;
    // With two inputs, full linking, the maximum alone and levels in and out, the whole job is the
    // single fold that combined would do, so it can run as a queued item.
    if (n == 2 && outputCount == 1 && m_linkingOne && !m_linkingZero && !m_minimum && m_mixZero &&
        !m_mixOne && m_avgMode == 0 && m_outMode == 0) {
        CAudioBandItem item{computeQueued, this, kHalmBandLevel, blockLength};
        item.in[0] = modInputBuffer(*this, 0);
        item.in[1] = modInputBuffer(*this, 1);
        item.out = modNewBuffer(*this);
        outputs[0].buffer = item.out;
        if (!halmBandQueue(item)) computeQueued(item);
        return;
    }
    halmBandLeave();
    // Nothing needs combining here, so m_avgMode plays no part: an input is squared only when
    // m_outMode asks for powers.
    if (m_linkingZero || n < 2) {
        for (int32_t j = 0; j < n && j < outputCount; ++j) {
            double* in = modInputBuffer(*this, j);
            if (m_outMode == 1) {
                double* out = modNewBuffer(*this);
                for (int32_t i = 0; i < blockLength; ++i) out[i] = in[i] * in[i];
                outputs[j].buffer = out;
            } else {
                modPassThrough(*this, j, in);
            }
        }
        return;
    }
    double* c = exclusive(combined());
    if (m_linkingOne) {
        applyOutMode(c);
        outputs[0].buffer = c;
        return;
    }
    const double linking = m_linking;
    // c is a power when m_avgMode is 1, so each input is squared before the two are blended. Input
    // 0.6 with c at 0.64 and linking 0.5 gives 0.36 + 0.28 x 0.5 = 0.5, which m_outMode 0 turns
    // into about 0.707.
    const bool powers = m_avgMode == 1;
    for (int32_t j = 0; j < n && j < outputCount; ++j) {
        const double* x = modInputBuffer(*this, j);
        double* out = modNewBuffer(*this);
        if (powers) {
            for (int32_t i = 0; i < blockLength; ++i) {
                const double y = x[i] * x[i];
                out[i] = y + (c[i] - y) * linking;
            }
        } else {
            for (int32_t i = 0; i < blockLength; ++i) out[i] = x[i] + (c[i] - x[i]) * linking;
        }
        applyOutMode(out);
        outputs[j].buffer = out;
    }
    // c was only read to build the outputs, so its reference ends here; under full linking it went
    // to output 0 instead.
    CBlockBufferPool::release(c);
}

} // namespace kel
