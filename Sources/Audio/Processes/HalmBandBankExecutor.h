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

// Tests turn the executor off, so that every band runs through its modules alone (the module
// path), and compare. On from the start. [any thread]
void halmSetBandBankExecutor(bool enabled);
bool halmBandBankExecutor();
// Band blocks the bank has run since the library loaded, so that tests can tell it took part.
// [any thread]
uint64_t halmBandBankBlocks();

} // namespace kel
