// The spectrum analyser module: turns one channel into magnitude spectra (overlapping windowed
// FFT frames, accumulated per bin by one of five averaging types) and publishes them at the
// visual-data rate as spectrum records to the instance's visual-data collector, under the
// process's full name for the primary curve and that name followed by "-sec" for the optional
// secondary curve. One instance per input channel; it has no audio output. Its terminal runs it
// on the instance's render thread.
#pragma once

#include "Audio/Channel/CAudioVizCollector.h"
#include "Audio/Graph/CAudioModule.h"
#include "Audio/Graph/CAudioProcessDefOf.h"
#include "Audio/Graph/CAudioProcessTerminal.h"
#include "Audio/Processes/CSpectrumAnalyser.h"

#include <cstdint>

namespace kel {

class CAudioEnv;
class CAudioParamStorage;

class CModSpectrumModule : public CAudioModule, private CSpectrumAnalyser::CPublisher {
public:
    enum Slot : int32_t {
        kSlotBlockSize, // FFT length 2^(rnd(v) + 6), 5 (2048 points)
        kSlotWindow,    // window type, rounded, 0 ("Hann")
        kSlotOverlap,   // overlap fraction, 0.5
        kSlotAvgTime,   // averaging time in seconds, 0.3
        kSlotType,      // primary averaging type, rounded, 0 ("RT Avg")
        kSlotReset,     // any change restarts the accumulation
        kSlotSecType,   // secondary averaging type, rounded, 0
        kSlotSecEnable, // secondary curve on when >= 0.5, off
        kSlotCount
    };
    // Records of one entry with large blocks that may wait for an editor's fetch in a render
    // call; half the collector's rehearsal depth, so that the blocks the rehearsal left cover
    // those and the ones being written.
    static constexpr int32_t kMaxPendingRecords = CAudioVizCollector::kRehearsalQueueDepth / 2;

    // [audio thread]
    CModSpectrumModule() = default;
    // Returns the FFT object to its pool and the buffers to theirs (the analyser's). [audio thread]
    ~CModSpectrumModule() override = default;

    // Drops the outputs (the module only measures), takes its buffers from the module's pool and
    // its two visual-data entries from the collector of the owner's record: the owner's full
    // name for the primary curve, that name followed by "-sec" for the secondary one. Without a
    // collector the module measures and publishes nowhere. [audio thread]
    void init() override;
    // Starts the accumulation over (FFT object, window, cleared ring and curves), with the
    // environment's running time as the restart time. [audio thread]
    void reset() override;
    // Re-reads the parameters whose changed flags are set (all of them on the first update and
    // after a format change): block size, window, type, "reset" and turning the secondary curve
    // on or off restart; a secondary type restarts only while that curve is on; overlap and
    // averaging time change the hop and the coefficients. The module clock is set to the
    // environment's running time. [audio thread]
    void update() override;
    // Analyses input 0 over the block. A curve that is due becomes a spectrum record posted to
    // its entry, only while someone listens to that entry or the instance rehearses its set-up
    // (CAudioRehearsalScope); in a render call, a record whose values need a large block is built
    // only while fewer than kMaxPendingRecords of the entry's records wait for the editor. A
    // record that cannot be built whole is not posted. [audio thread]
    void process() override;
    // Binds slots 0 to 7, in order, with their changed flags. The module has an owner.
    // [audio thread]
    void registerParams() override;

    const CSpectrumAnalyser& analyser() const { return m_analyser; } // [audio thread]
    // The visual-data entry of a curve (0 primary, 1 secondary), or null without a collector.
    // [audio thread]
    CAudioVizCollector::CVizEntry* vizEntry(int32_t curve) const { return m_entries[curve]; }
    // Curves that fell due since the module was made, per curve, whether or not a record was
    // posted for them. [audio thread]
    int64_t publishedCount(int32_t curve) const { return m_published[curve]; }
    // Records posted, per curve. [audio thread]
    int64_t postedCount(int32_t curve) const { return m_posted[curve]; }

private:
    void publishCurve(const CSpectrumAnalyser& analyser, int32_t curve) override;
    // The environment of the owner's record, or null.
    CAudioEnv* env() const;
    double now() const;
    double vizRate() const;

    const CAudioParamStorage* m_params[kSlotCount] = {};
    uint8_t m_changed[kSlotCount] = {};
    bool m_started = false;
    CSpectrumSettings m_settings;
    CSpectrumAnalyser m_analyser;
    CAudioVizCollector* m_viz = nullptr;
    CAudioVizCollector::CVizEntry* m_entries[2] = {};
    int64_t m_published[2] = {};
    int64_t m_posted[2] = {};
};

// The process that runs spectrum analyser modules: the terminal over CModSpectrumModule.
using CModSpectrum = CAudioProcessTerminal<CModSpectrumModule>;

// The definition of a spectrum analyser process ("audio:modSpectrum"); the process is a
// CModSpectrum terminal.
using CModSpectrumDef = CAudioProcessDefOf<CModSpectrum>;

} // namespace kel
