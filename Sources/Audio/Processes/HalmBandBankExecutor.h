// The band bank as the executor of a stack of dynamic bands: a band's process switch opens a band
// in the stack's CAudioBandQueue while its content (the band's container) runs, the modules of the
// band (band filter, |x|, levellers, envelope, signal mix) queue their blocks there, and the
// queue's runner hands chains of complete steady bands of a stereo group to runHalmBandBank; every
// other band, and a chain too short to gain from the bank, runs item by item exactly as its
// modules would have. A band whose filter glides, whose modules cross-fade after a change, or
// whose envelope meter reads the envelope, does not queue (or flushes before the reader runs): it
// runs through its modules for that block and joins again when steady. The states are the
// modules' own throughout, so leaving and joining changes no bit of the output.
// [audio thread] for everything here unless said otherwise.
#pragma once

#include "Audio/Graph/CAudioBandQueue.h"

#include <cstdint>

namespace kel {

class CAudioProcessBase;
class CAudioProcessTerminalBase;
class CModFilterIIRModule;
class CModHalmEnvEQModule;
class CModSignalMixModule;

// A steady band's work as its modules queued it once, kept by the band's switch so that the next
// blocks queue the band whole instead of running its processes and modules again: nothing in the
// band changes from block to block but the buffers, and the bank reads the modules' states where
// they live. It holds while no process of the band sees a change (of its wiring, a parameter, a
// timer: the paths by which a band's modules change), the filters stay steady and the block
// length stays the same; otherwise the band runs through its processes and a new plan is taken.
struct CHalmBandPlan {
    static constexpr int32_t kProcesses = 12;
    bool armed = false;
    int32_t frames = 0;
    // The band's input channels: positions in the switch's port 0 and their channel codes.
    int32_t inputPosition[2] = {};
    int32_t inputCode[2] = {};
    CModFilterIIRModule* filters[2] = {};
    CModHalmEnvEQModule* envelope = nullptr;
    CModSignalMixModule* mixers[2] = {};
    CAudioProcessTerminalBase* mixProcess = nullptr; // delivers the band's output
    // The band's container and every process it runs.
    CAudioProcessBase* processes[kProcesses] = {};
    int32_t processCount = 0;
    // The items as queued, with the buffers they named then, for a band that runs alone: each
    // buffer stands for the band's input, its output or an inner signal of that block.
    CAudioBandRecord shape;
    const double* shapeIn[2] = {};
    double* shapeOut[2] = {};
};

// What a queued item is, for the runner.
enum CHalmBandItemKind : int32_t {
    kHalmBandFilter = 1, // in[0] the channel's input; the module a CModFilterIIRModule
    kHalmBandAbs,        // in[0] the signal
    kHalmBandLevel,      // in[0], in[1] the two channels' |x|, out their maximum
    kHalmBandEnvelope,   // in[0] the filtered level, in[1] the input level
    kHalmBandMix,        // in[0] filtered, in[1] dry, in[2] the envelope
};

// Whether content, the only child of a band's switch, should run as a band of the bank: the bank
// is on, it is a container of modules and its input holds two channels. [audio thread]
bool halmBandBankTakes(const CAudioProcessBase& band, const CAudioProcessBase& content);
// The two halves of that question: whether content has the shape the bank takes (a container of
// modules; asked once when a band's content is wired, as it means a type lookup), and whether the
// bank takes a band whose content has it, this block. [audio thread]
bool halmBandBankContent(const CAudioProcessBase& content);
bool halmBandBankTakesContainer(const CAudioProcessBase& band);

// The queue's runner for the bands of an equaliser. [audio thread]
void runHalmBandRecords(CAudioBandRecord* bands, int32_t count, bool lastOpen);

// Queues item in the open band of the active band queue; false when there is none (or it could
// take no more; then everything queued has run): the module computes the item itself.
// [audio thread]
bool halmBandQueue(const CAudioBandItem& item);
// A module that cannot queue this block: whatever is queued runs first, and the open band
// takes no more items. [audio thread]
void halmBandLeave();

// A band of a switch (band, whose one child content the bank takes) after it queued its block
// item by item as band index of queue: takes plan from that record when the band was steady and
// whole (its input in the switch's port 0 held input[0], input[1] when the block began), else
// disarms it. [audio thread]
void halmBandTakePlan(CHalmBandPlan& plan, const CAudioBandQueue& queue, int32_t index,
                      const CAudioProcessBase& band, const CAudioProcessBase& content,
                      double* const input[2]);
// Queues the band's block whole when plan still holds, between the switch's block preparation and
// its finish: the band's output buffers go to its consumers as its signal mix would hand them on,
// and content's connections let go of the input the switch handed on. False (nothing done) when
// the plan does not hold: the band runs through its processes. [audio thread]
bool halmBandReplay(CHalmBandPlan& plan, CAudioBandQueue& queue, const CAudioProcessBase& band,
                    CAudioProcessBase& content);

// Tests turn the executor off, so that every band runs through its modules alone (the module
// path), and compare. On from the start. [any thread]
void halmSetBandBankExecutor(bool enabled);
bool halmBandBankExecutor();
// Tests and benchmarks turn the whole-band plans off (every band then queues item by item) to
// compare. On from the start. [any thread]
void halmSetBandPlans(bool enabled);
bool halmBandPlans();
// Band blocks queued whole from a plan since the library loaded. [any thread]
uint64_t halmBandPlanBlocks();
// Band blocks the bank has run since the library loaded, so that tests can tell it took part.
// [any thread]
uint64_t halmBandBankBlocks();

} // namespace kel
