// The FIR filter process: filters each channel with the single FIR stage that the generators of a
// generator array design from the bound parameter values (the linear-phase oversampling filters).
// In latency mode an FFT convolver runs the whole filter and delays it by its block length; in
// zero-latency mode a direct-form head runs the first 64 taps and a convolver of 64-sample blocks
// the rest, so that the tail's one-block delay lines up exactly after the head. The delay the
// filter adds (the design's own group delay, plus the convolver's block in latency mode) is
// reported as the outputs' latency. The terminal builds the module and calls every operation on
// the instance's render thread.
#pragma once

#include "Audio/Graph/CAudioModule.h"
#include "Audio/Graph/CAudioProcessDefOf.h"
#include "Audio/Graph/CAudioProcessTerminal.h"
#include "Audio/Processes/CFFTConvolver.h"
#include "Core/Base/CArray.h"
#include "Core/Base/CMap.h"
#include "Core/Base/CString.h"

#include <cstdint>

namespace kel {

class CAudioFilterGenArray;
class CAudioParamStorage;
class CBlockBufferPool;

// A direct-form FIR of one channel, for the short head of a zero-latency filter. The history holds
// the last L inputs twice over, so that the window of every sample is one contiguous run.
// Pooled record, owned by a CModFilterFIRModule and run on its render thread.
class CFIRDirect {
public:
    // A filter of tapCount (1 .. 2^20) taps copied from taps, taps[0] applied to the newest sample,
    // buffers from pool; fresh. Null when a record or buffer cannot be had. [audio thread]
    static CFIRDirect* create(CBlockBufferPool* pool, const double* taps, int32_t tapCount);
    // Gives back the record and its two buffers; null is ignored. [audio thread]
    static void destroy(CFIRDirect* filter);

    // Filters frames samples of in and writes (add false) or adds (add true) them to out. The
    // first block after creation or reset takes its first sample as the input's value since
    // forever. in and out may be the same only when add is false. [audio thread]
    void process(const double* in, double* out, int32_t frames, bool add);
    // The next block primes the history again. [audio thread]
    void reset() { fresh = true; }

    int32_t tapCount() const { return m_tapCount; } // [audio thread]
    bool isFresh() const { return fresh; }          // [audio thread]

    bool fresh = true;

private:
    double* m_taps = nullptr;    // block buffer of L doubles
    int32_t m_tapCount = 0;      // L
    double* m_history = nullptr; // block buffer of 2L doubles
    int32_t m_position = 0;      // index of the newest sample
};

class CModFilterFIRModule : public CAudioModule {
public:
    // Taps the direct-form head runs in zero-latency mode, and the tail's block length there.
    static constexpr int32_t kHeadLength = 64;
    // Block-length exponents the convolver accepts in latency mode (its blocks are 9 .. 16,384).
    static constexpr int32_t kMinLatencyExponent = 0;
    static constexpr int32_t kMaxLatencyExponent = 14;
    // Generator calls per rebuild at most: a "count" beyond it is read as this.
    static constexpr int32_t kMaxCalls = 256;

    // [audio thread]
    CModFilterFIRModule() = default;
    // Destroys the heads, the convolvers and the tables. [audio thread]
    ~CModFilterFIRModule() override;
    CModFilterFIRModule(const CModFilterFIRModule&) = delete;
    CModFilterFIRModule& operator=(const CModFilterFIRModule&) = delete;

    // The first time only: reads "is-zero-latency", finds the generator array named by "gen-array"
    // (a missing one is logged as "The 'gen-array' '<path>' not found." with " // " and the
    // owner's name) and binds every slot that is not "count", "index", "latency" or "fixsr" as a
    // generator value under its name, in slot order, followed by the derived point-list entries.
    // The owner is set. [audio thread]
    void init() override;
    // Every head and every convolver segment primes again from the next block. [audio thread]
    void reset() override;
    // After a format change sizes the per-channel tables to the channel count and resets; then
    // rebuilds the filters. Without a format change, a changed output latency is announced to the
    // owner (moduleFormatChanged). [audio thread]
    void update() override;
    // Filters one block per channel: head and convolver added; a channel without filter passes
    // its input through with one more holder, and one whose convolver is not ready (waiting for
    // an FFT object, or failed) passes it delayed by the latency the module reports.
    // [audio thread]
    void process() override;
    // Binds slots 0 .. 3 ("count", "index", "latency", "fixsr") with their own changed flags.
    // "count" and "index" may be absent (one design from generator 0): those are left unbound
    // without a log line. The owner is set. [audio thread]
    void registerParams() override;

    // Drops every channel's filter and designs them again from the current values: the outputs'
    // latency becomes the input latency plus the added delay of the one FIR stage designed; more
    // than one FIR stage is logged once ("FIR filter combining was not implemented yet!") and
    // leaves the channels unfiltered. [audio thread]
    void rebuildFilters();

    // For owners and checks.
    bool isZeroLatency() const { return m_zeroLatency; }                        // [audio thread]
    const CAudioFilterGenArray* generatorArray() const { return m_genArray; }   // [audio thread]
    const CMap<CString, int32_t>& paramNames() const { return m_names; }        // [audio thread]
    int32_t generatorParamCount() const { return m_genValues.count(); }         // [audio thread]
    int32_t extraEntries() const { return m_extraEntries; }                     // [audio thread]
    int32_t channelCount() const { return m_convolvers.count(); }               // [audio thread]
    const CFFTConvolver* convolver(int32_t c) const { return m_convolvers[c]; } // [audio thread]
    const CFIRDirect* head(int32_t c) const { return m_heads[c]; }              // [audio thread]
    // Taps of the filter in service (0 for none), the design's own delay, and the convolver's
    // block length (0 without convolver). [audio thread]
    int32_t designedTapCount() const { return m_tapCount; }
    int32_t designLatency() const { return m_designLatency; }
    int32_t convolverBlockLength() const { return m_blockLength; }
    // The taps of the filter in service (empty when none). [audio thread]
    const CArray<double>& designedTaps() const { return m_taps; }

private:
    // Where the point-list entries live in the values: "points", "points2", "points3", then the
    // derived "element-size", "element-count", "element-count2", "element-count3".
    enum {
        kPoints,
        kPoints2,
        kPoints3,
        kElementSize,
        kElementCount,
        kElementCount2,
        kElementCount3,
        kPointSlots
    };

    // Releases every channel's head and convolver; the outputs' latency back to the input's.
    void dropFilters();
    // Fills the point-list entries and the point data.
    void fillPointLists();
    // One line to the audio log queue, with " // " and the owner's name when it has one.
    void logLine(const char* text) const;

    bool m_firstInit = true;
    bool m_zeroLatency = false;
    const CAudioParamStorage* m_slotValues[4] = {};
    uint8_t m_slotChanged[4] = {};
    CMap<CString, int32_t> m_names;
    CArray<const CAudioParamStorage*> m_genValues;
    uint8_t m_genChanged = 0;
    CAudioFilterGenArray* m_genArray = nullptr;
    int32_t m_pointPositions[kPointSlots] = {-1, -1, -1, -1, -1, -1, -1};
    int32_t m_extraEntries = 0;
    CArray<CFFTConvolver*> m_convolvers; // owned, one per channel, null where none
    CArray<CFIRDirect*> m_heads;         // owned, one per channel, null where none
    CArray<double> m_values;
    CArray<double> m_pointData;
    CArray<double> m_taps;
    int32_t m_tapCount = 0;
    int32_t m_designLatency = 0;
    int32_t m_blockLength = 0;
    // Faults are logged once per module: a rebuild runs at every parameter change.
    bool m_combineLogged = false;
    bool m_setupFailureLogged = false;
    bool m_convolverFailureLogged = false;
};

// The FIR filter's terminal: one CModFilterFIRModule per channel, or one for all with
// "is-terminal-whole". Made by its definition, run on the thread that runs the instance's blocks.
class CModFilterFIR : public CAudioProcessTerminal<CModFilterFIRModule> {
public:
    // [audio thread]
    CModFilterFIR() = default;
    // Destroys the module instances, newest first. [audio thread]
    ~CModFilterFIR() override = default;
};

// The definition of a FIR filter, type "audio:modFilterFIR": the common process attributes, the
// parameter slots, "gen-array" (the generators) and "is-zero-latency". Built with the definition
// tree on the main thread, read-only afterwards.
class CModFilterFIRDef : public CAudioProcessDefOf<CModFilterFIR> {
public:
    // Adds to counts (by order, CFFTPool::kOrderCount entries) the FFT objects `convolvers`
    // channels of this filter hold when it runs at rate with its definitions' own values, so
    // that the main thread can reserve them before the render thread builds the filter. Slots
    // bound to other parameters are read at their definitions' defaults too. False when the
    // definition designs no convolved filter. [main thread]
    bool addFFTNeeds(double rate, int32_t convolvers, int32_t* counts) const;
};

} // namespace kel
