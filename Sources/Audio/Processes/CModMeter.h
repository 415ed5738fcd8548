// The level meter: measures one channel (or the level ratio of two signals) with meter ballistics
// and posts a meter record to the instance's visual-data collector at a fixed rate, from which
// editors draw level meters. It produces no audio. Four kernels: plain (mean square with release
// and a held peak), compression (the same with minima, for gain factors), difference (level ratio
// of port 0 to port 1) and loudness (K-weighted mean square over a sliding window with a held
// sample peak). Its terminal runs it on the instance's render thread; the definition reads its
// attributes on the main thread.
#pragma once

#include "Audio/Channel/CAudioVizCollector.h"
#include "Audio/Graph/CAudioModule.h"
#include "Audio/Graph/CAudioProcessDefBase.h"
#include "Audio/Graph/CAudioProcessTerminal.h"

#include <cstdint>

namespace kel {

class CAudioParamStorage;
class CAudioVizDataMeter;

// The K-weighting of a loudness meter at one sample rate: a high-pass stage then a high shelf,
// each a biquad normalised by its a0, with the feedback coefficients stored negated as the
// direct form II loop uses them. [any thread]
struct CModMeterKWeighting {
    struct CStage {
        double b0 = 1.0, b1 = 0.0, b2 = 0.0;
        double na1 = 0.0, na2 = 0.0; // -a1 / a0, -a2 / a0
    };
    CStage highPass;
    CStage shelf;

    // The two stages for sample rate fs (Hz), from the analogue prototype of the loudness
    // measure's K-weighting, warped to fs by the bilinear transform.
    static CModMeterKWeighting design(double fs);
};

class CModMeterModule : public CAudioModule {
public:
    enum : int32_t {
        kSlotPeakTime = 0,   // seconds of the peak-hold window (1.0)
        kSlotRmsTime = 1,    // integration time; loudness: window length (0.15)
        kSlotGain = 2,       // factor on both values (1.0)
        kSlotBiasTime = 3,   // time of the bias average (1.0)
        kSlotUseBias = 4,    // bias on when >= 0.5
        kSlotRelease = 5,    // release time of the level (0)
        kSlotPeakGain = 6,   // extra factor on the peak value (1.0)
        kSlotRmsTime2 = 7,   // replaces rms-time under use-time2 (0.15)
        kSlotRelease2 = 8,   // replaces release under use-time2 (0)
        kSlotUseTime2 = 9,   // on when >= 0.5
        kSlotUseEbu128 = 10, // loudness kernel when >= 0.5
        kSlotCount = 11,
    };
    enum Kernel : int32_t { kPlain, kCompression, kDifference, kLoudness };

    // The loudness value's calibration factor.
    static constexpr double kLoudnessScale = 0.927414538975768;
    // Length of a peak step in seconds.
    static constexpr double kStepSeconds = 0.025;
    // The records' rate when "fps" or the environment gives none that can be used.
    static constexpr double kFallbackRate = 30.0;
    // Values below this read as zero where "is-inverted" takes reciprocals; they post
    // kInvertCeiling (+300 dB), the mirror of the editors' silent level of -300 dB.
    static constexpr double kInvertFloor = 1e-15;
    static constexpr double kInvertCeiling = 1e15;

    // [audio thread]
    CModMeterModule() = default;
    // Releases the window and slot buffers. [audio thread]
    ~CModMeterModule() override;

    // Reads the definition's attributes (the rate, the kernel flags) and acquires the
    // visual-data entry of the owner's name. [audio thread]
    void init() override;
    // Restarts the meter when initialised: the record interval from the rate, the meter clock
    // from the environment's running time, then configure. [audio thread]
    void reset() override;
    // First update, or a change of a ballistics parameter: finds port 1's channel, sets no
    // outputs, and resets. A change of "gain" or "peak-gain" only stores it. [audio thread]
    void update() override;
    // Runs the kernel over the block, posting a record whenever an interval completes.
    // [audio thread]
    void process() override;
    // Binds slots 0 to 10 with their changed flags. [audio thread]
    void registerParams() override;

    // Sets up the ballistics from the parameters: step length, peak window, coefficients, the
    // kernel and its start values, the loudness filters and window. [audio thread]
    virtual void configure();
    // Runs the selected kernel over n samples of x (and of side, port 1's signal, for the
    // difference kernel), ending peak steps as they complete. [audio thread]
    virtual void runKernel(const double* x, const double* side, int32_t n);
    // A meter record of the current read-out (channel, group, band, mid-interval time and the
    // two values), or null when none can be built. [audio thread]
    virtual CAudioVizDataMeter* newRecord();

    // Read-out of the current state, as a record carries it. [audio thread]
    void readOut(double& value1, double& value2) const;

    // --- State, for checks -----------------------------------------------------------------------
    Kernel kernel() const { return m_kernel; }                          // [audio thread]
    int32_t interval() const { return m_interval; }                     // [audio thread]
    int32_t samplesToRecord() const { return m_toRecord; }              // [audio thread]
    int32_t stepLength() const { return m_stepLength; }                 // [audio thread]
    int32_t peakSteps() const { return m_slotCount; }                   // [audio thread]
    int32_t windowLength() const { return m_windowLength; }             // [audio thread]
    double rate() const { return m_rate; }                              // [audio thread]
    double meterClock() const { return m_clock; }                       // [audio thread]
    bool isInitialised() const { return m_initialised; }                // [audio thread]
    CAudioVizCollector::CVizEntry* vizEntry() const { return m_entry; } // [audio thread]
    // The record interval for a rate at sample rate fs: fs / rate rounded, made even, at
    // least 32; a rate that is not a positive number counts as kFallbackRate. [any thread]
    static int32_t intervalFor(double fs, double rate);

private:
    // A parameter's value for the module's group and element, or the default.
    double param(int32_t slot, double fallback) const;
    // The coefficient of a ballistics time: 1.0 below 0.0001 s.
    double coefficient(double seconds) const;
    // The end of a peak step: the slot write, the held extreme, the next step's start.
    void endStep();
    // A buffer of at least count doubles from the block-buffer pool, reusing buffer when it holds
    // enough (capacity in doubles, updated).
    double* ensureBuffer(double* buffer, int32_t& capacity, int32_t count);
    // The rate the environment asks for, checked.
    double environmentRate() const;
    // The environment's visual-data collector, or null.
    CAudioVizCollector* vizCollector() const;

    const CAudioParamStorage* m_params[kSlotCount] = {};
    uint8_t m_changed[kSlotCount] = {};
    bool m_started = false;

    // Timing.
    double m_rate = kFallbackRate;
    bool m_fixedRate = false;
    CAudioVizCollector::CVizEntry* m_entry = nullptr;
    int32_t m_interval = 1600;
    int32_t m_toRecord = 1600;
    double m_clock = 0.0;
    bool m_initialised = false;
    CAudioChannelDesc* const* m_sideSlot = nullptr;

    // Definition flags.
    bool m_isDiff = false;
    bool m_isCompression = false;
    bool m_isInverted = false;

    // Ballistics.
    Kernel m_kernel = kPlain;
    bool m_useBias = false;
    int32_t m_stepLength = 1200;
    int32_t m_stepLeft = 1200;
    double* m_slots = nullptr;
    int32_t m_slotCapacity = 0;
    int32_t m_slotCount = 1;
    int32_t m_writeIndex = 0;
    double m_held = 0.0; // P
    int32_t m_hold = 0;
    double m_extreme = 0.0; // E
    double m_power = 0.0;   // H (P0 for the difference kernel)
    double m_power1 = 0.0;  // P1
    double m_level = 0.0;   // G
    double m_bias = 1.0;    // B
    double m_peakOut = 0.0;
    double m_k1 = 1.0, m_k2 = 1.0, m_k3 = 1.0;
    double m_gain = 1.0;
    double m_peakGain = 1.0;

    // Loudness.
    CModMeterKWeighting m_weighting;
    double m_hp1 = 0.0, m_hp2 = 0.0, m_sh1 = 0.0, m_sh2 = 0.0;
    double* m_window = nullptr;
    int32_t m_windowCapacity = 0;
    int32_t m_windowLength = 1;
    int32_t m_windowIndex = 0;
    int32_t m_fill = 0;
    int32_t m_resum = 0;
    double m_accumulator = 0.0;
};

// The process that runs level meters: the terminal over CModMeterModule.
using CModMeter = CAudioProcessTerminal<CModMeterModule>;

// The definition of a level meter process ("audio:modMeter"): reads "fps", "is-diff",
// "is-compression" and "is-inverted" once, for its modules.
class CModMeterDef : public CAudioProcessDefBase {
public:
    // [main thread]
    CModMeterDef() = default;
    // [main thread]
    ~CModMeterDef() override = default;

    // The common definition attributes, then the meter's own. [main thread]
    CError* init() override;
    // A new CModMeter terminal, owned by the caller. [audio thread]
    CAudioProcessBase* newProcess() const override;

    // "fps": 0 when empty (follow the environment's rate), otherwise the records per second (30
    // for text that is not a positive number). [any thread]
    double fps() const { return m_fps; }
    bool isFixedRate() const { return m_fixedRate; }       // [any thread]
    bool isDiff() const { return m_isDiff; }               // [any thread]
    bool isCompression() const { return m_isCompression; } // [any thread]
    bool isInverted() const { return m_isInverted; }       // [any thread]
    // Sets what init reads, for modules driven without a definition document. [main thread]
    void configureMeter(const CString& fpsText, bool isDiff, bool isCompression, bool isInverted);

private:
    double m_fps = 0.0;
    bool m_fixedRate = false;
    bool m_isDiff = false;
    bool m_isCompression = false;
    bool m_isInverted = false;
};

} // namespace kel
