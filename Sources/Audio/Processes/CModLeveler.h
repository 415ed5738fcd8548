// Links level signals across the channels of a channel group: one instance over all channels of
// its terminal's input makes either one combined level (linking 100 %) or one level per channel
// pulled towards the combined level by the linking amount. The combined level blends the
// per-sample maximum (or minimum) over the channels with their average (or mean square). In a
// dynamic band it turns the absolute values of a group's channels into their per-sample maximum,
// so detection is stereo-linked. Its terminal calls it on the instance's render thread.
#pragma once

#include "Audio/Graph/CAudioBandQueue.h"
#include "Audio/Graph/CAudioModule.h"
#include "Audio/Graph/CAudioProcessDefOf.h"
#include "Audio/Graph/CAudioProcessTerminal.h"

#include <cstdint>

namespace kel {

class CAudioParamStorage;
class CBlockBufferPool;

// A reduction over block buffers taken one by one: minimum, maximum, sum or sum of squares. The
// first input is held as the running result (squared into a new buffer for the sum of squares);
// further inputs are held until three are pending, and the next one folds the running result and
// the three into a new buffer in one pass. So each result sample is written once per four
// channels and at most three inputs are held. The inputs outlive the reduction; no reference is
// taken on them. The leveler runs it on the render thread.
class CModLevelerReduction {
public:
    enum Kind { kMinimum, kMaximum, kSum, kSumOfSquares };

    // An idle reduction of that kind. [audio thread]
    explicit CModLevelerReduction(Kind kind) : m_kind(kind) {}
    // Releases a running result it still owns. [audio thread]
    ~CModLevelerReduction() { dropResult(); }
    CModLevelerReduction(const CModLevelerReduction&) = delete;
    CModLevelerReduction& operator=(const CModLevelerReduction&) = delete;

    // The pool new buffers come from. [audio thread]
    void setPool(CBlockBufferPool* pool) { m_pool = pool; }
    // Starts a reduction over buffers of length frames. [audio thread]
    void begin(int32_t length);
    // Takes one more input of the block length. [audio thread]
    void add(const double* input);
    // Folds what is held and returns the result with one reference for the caller: the sums
    // multiplied by scale. At least one input was added. [audio thread]
    double* finish(double scale);

private:
    // result = fold(result, held[0..count)) x scale into a new buffer, releasing an owned result.
    void fold(double scale, bool scaled);
    void dropResult();

    Kind m_kind;
    CBlockBufferPool* m_pool = nullptr;
    int32_t m_length = 0;
    const double* m_result = nullptr;
    bool m_resultOwned = false;
    const double* m_held[3] = {};
    int32_t m_heldCount = 0;
    int32_t m_items = 0;
};

class CModLevelerModule : public CAudioModule {
public:
    static constexpr int32_t kSlotMode = 0;    // 0 maximum, otherwise minimum (rounded)
    static constexpr int32_t kSlotMix = 1;     // 0 extreme value .. 1 average
    static constexpr int32_t kSlotLinking = 2; // 0 independent .. 1 one combined output
    static constexpr int32_t kSlotAvgMode = 3; // 0 plain values, 1 powers
    static constexpr int32_t kSlotOutMode = 4; // 0 linear, 1 squared output

    // [audio thread]
    CModLevelerModule();
    // [audio thread]
    ~CModLevelerModule() override = default;

    // Binds slots 0 to 4, in order, with their changed flags. The module has an owner.
    // [audio thread]
    void registerParams() override;
    // Gives the four reductions the module's pool. [audio thread]
    void init() override;
    // Re-reads the parameters whose changed flags are set (all of them on the first update and
    // after a format change). When the wanted output count (1 at linking 100 %, else one per
    // input) differs from the current one, sets the outputs (output j takes input j's channel
    // with the input latency) and tells the owner, so downstream processes rebuild.
    // [audio thread]
    void update() override;
    // One block: with linking 0 or fewer than two inputs every output is its input (squared into
    // a new buffer for squared output); otherwise the combined level, and per channel the level
    // pulled towards it. [audio thread]
    void process() override;
    // In an open band of the band queue its block is queued there when it is the maximum of two
    // channels (mix 0, linking 100 %, "Avg", "Lin"). [audio thread]
    bool joinsBandQueue() const override { return true; }
    // Runs a queued block: the maximum of in[0] and in[1] into out, as the reduction takes it.
    // [audio thread]
    static void computeQueued(const CAudioBandItem& item);

    int32_t wantedOutputCount() const { return m_outputs; } // [audio thread]

private:
    // The combined level of the inputs: a new buffer (one reference for the caller).
    double* combined();
    // buffer with one reference for the caller that no one else holds: buffer itself when its
    // count is 1, else a new copy (the reference to buffer is released).
    double* exclusive(double* buffer);
    // Squares or takes the square root in place, as avg-mode and out-mode ask.
    void applyOutMode(double* buffer) const;

    const CAudioParamStorage* m_params[5] = {};
    uint8_t m_changed[5] = {};
    CModLevelerReduction m_min{CModLevelerReduction::kMinimum};
    CModLevelerReduction m_max{CModLevelerReduction::kMaximum};
    CModLevelerReduction m_sum{CModLevelerReduction::kSum};
    CModLevelerReduction m_sumSquares{CModLevelerReduction::kSumOfSquares};
    bool m_started = false;
    bool m_minimum = false;
    int32_t m_avgMode = 0;
    int32_t m_outMode = 0;
    double m_mix = 0.0;
    bool m_mixZero = true;
    bool m_mixOne = false;
    double m_linking = 0.0;
    bool m_linkingZero = true;
    bool m_linkingOne = false;
    int32_t m_outputs = -1;
    double m_inverseCount = 1.0;
};

// The process that runs channel leveler modules: the terminal over CModLevelerModule.
using CModLeveler = CAudioProcessTerminal<CModLevelerModule>;

// The definition of a channel leveler process; the process is a CModLeveler terminal.
using CModLevelerDef = CAudioProcessDefOf<CModLeveler>;

} // namespace kel
