// The measuring part of the spectrum analyser module, free of the graph: overlapping windowed FFT
// frames over one channel, the magnitudes of each frame accumulated into a primary and an
// optional secondary curve by one of five averaging types, and the curves handed to a publisher
// at the visual-data rate. The module (CModSpectrumModule) feeds it from its parameters, its
// input and the audio environment's clock and rate, and turns each publication into a record.
// Everything here runs on the render thread of the instance that owns it: buffers come from the
// instance's block-buffer pool, FFT objects from CFFTPool without waiting.
#pragma once

#include "Audio/Processes/CFFTPool.h"

#include <cstdint>

namespace kel {

class CBlockBufferPool;

// Window types of the analysis, in the order of the "window" parameter's names.
enum : int32_t {
    kAnalysisWindowHann = 0,
    kAnalysisWindowBlackman = 1,
    kAnalysisWindowHiRes = 2,
    kAnalysisWindowDome = 3,
    kAnalysisWindowCount = 4
};

// Fills values[0 .. n-1] with the analysis window of the type, scaled so that the samples add
// up to sqrt(2): a full-scale sine on a bin centre then reads its RMS value, 0.707. Hann,
// Blackman and Hi-Res are periodic (w[0] = 0, w[i] = w[n - i]); Dome is sqrt|sin((i+1) pi / n)|
// and ends at w[n-1] = 0. A type outside 0..3 is taken as Hann. The cosines and sines come from
// the two-term recurrence cos((i+1)t) = 2 cos t cos(it) - cos((i-1)t), re-seeded from the
// library's cosine every 256 samples so that even 65,536-point windows stay within a few parts
// in 10^12 of their closed form. Also used by the editor's spectrum display. [any thread]
void makeAnalysisWindow(int32_t type, double* values, int32_t n);

// What the analyser measures with: set by the module from its parameters. Plain data.
struct CSpectrumSettings {
    int32_t order = 11;         // FFT length 2^order, kept within kMinOrder..kMaxOrder
    int32_t window = 0;         // analysis window type
    double hopFraction = 0.5;   // hop as a fraction of the FFT length (1 - overlap)
    double averagingTime = 0.3; // seconds
    int32_t type[2] = {0, 0};   // averaging type of the primary and the secondary curve
    bool secondary = false;     // whether the secondary curve is computed
};

class CSpectrumAnalyser {
public:
    // Averaging types, in the order of "RT Avg;Max;Avg;RT Max;RT Sigma".
    enum : int32_t { kRtAvg = 0, kMax = 1, kAvg = 2, kRtMax = 3, kRtSigma = 4, kTypeCount = 5 };
    static constexpr int32_t kMinOrder = 6;  // 64 points
    static constexpr int32_t kMaxOrder = 16; // 65,536 points
    // The visual-data rate assumed when the environment's is not a positive finite number.
    static constexpr double kFallbackVizRate = 30.0;

    // Receives the curves when they are due. [audio thread]
    class CPublisher {
    public:
        // curve: 0 primary, 1 secondary; the analyser's accessors describe it. [audio thread]
        virtual void publishCurve(const CSpectrumAnalyser& analyser, int32_t curve) = 0;

    protected:
        ~CPublisher() = default;
    };

    // No buffers, no FFT object; nothing is measured before the first apply. [audio thread]
    CSpectrumAnalyser() = default;
    // Returns the FFT object to its pool and the buffers to theirs. [audio thread]
    ~CSpectrumAnalyser();
    CSpectrumAnalyser(const CSpectrumAnalyser&) = delete;
    CSpectrumAnalyser& operator=(const CSpectrumAnalyser&) = delete;

    // The pool the buffers come from; set once, before the first apply. [audio thread]
    void setBufferPool(CBlockBufferPool* pool) { m_pool = pool; }

    // Takes new settings and sets the module clock to now. With recompute (or restart) the hop, the averaging
    // coefficients and the frames per publication are worked out again for the sample rate and visual-data
    // rate; with restart the accumulation starts over (reset with now as the restart time, the next frame one
    // hop away). Out-of-range settings are brought into range: the order to 6..16, window and types outside
    // their lists to 0, a hop of at least one sample, and an averaging time that is not positive means no
    // averaging (coefficients 1). [audio thread]
    void apply(const CSpectrumSettings& settings, bool recompute, bool restart, double sampleRate,
               double vizRate, double now);
    // Starts the accumulation over: FFT object of the current order (taken without waiting; a
    // miss is retried at the next due frame), window, cleared ring and curves; now becomes the
    // restart time. [audio thread]
    void reset(double now);
    // The module clock, in seconds of the audio environment. [audio thread]
    void setClock(double now) { m_clock = now; }

    // Analyses n samples: a frame every hop samples over the latest FFT-length samples, each
    // accumulated into the curves; after every frames-per-publication frames the curves go to
    // the publisher (the primary first), and the frames per publication are worked out again
    // with vizRate. Frames that fall due while no FFT object could be had are skipped.
    // [audio thread]
    void process(const double* x, int32_t n, double vizRate, CPublisher& publisher);

    // --- What a publication reads --------------------------------------------------------------

    // Values of a published curve: bins of them. [audio thread]
    int32_t binCount() const { return m_bins; }
    // The curve's value k: the accumulator, divided by the curve's frame count when it counts
    // frames ("Avg"). [audio thread]
    double curveValue(int32_t curve, int32_t k) const {
        const double v = m_acc[curve][k];
        return m_frames[curve] >= 1 ? v / double(m_frames[curve]) : v;
    }
    // Copies the curve's bin values into out. [audio thread]
    void copyCurve(int32_t curve, double* out) const;
    int32_t curveType(int32_t curve) const { return m_settings.type[curve]; } // [audio thread]
    // The middle of the last frame, in seconds of the module clock. [audio thread]
    double frameTime() const { return m_clock - double(m_length) / (2.0 * m_sampleRate); }
    // Seconds since the last restart for "Max" and "Avg", else the averaging time. [audio thread]
    double reportedAveragingTime(int32_t curve) const;

    // --- State, for the module and for checks ---------------------------------------------------

    const CSpectrumSettings& settings() const { return m_settings; }            // normalised [audio thread]
    int32_t length() const { return m_length; }                                 // [audio thread]
    double sampleRate() const { return m_sampleRate; }                          // [audio thread]
    int32_t hop() const { return m_hop; }                                       // [audio thread]
    double alpha1() const { return m_alpha1; }                                  // [audio thread]
    double alpha2() const { return m_alpha2; }                                  // [audio thread]
    int32_t framesPerPublication() const { return m_framesPerPublication; }     // [audio thread]
    int32_t framesSincePublication() const { return m_framesSincePublication; } // [audio thread]
    int32_t samplesToNextFrame() const { return m_toNextFrame; }                // [audio thread]
    int32_t frameCount(int32_t curve) const { return m_frames[curve]; }         // [audio thread]
    double clock() const { return m_clock; }                                    // [audio thread]
    double restartTime() const { return m_restartTime; }                        // [audio thread]
    bool hasFFT() const { return m_fft != nullptr; }                            // [audio thread]
    const double* window() const { return m_window; }                           // [audio thread]
    // Whether the secondary curve is kept (its accumulator held). [audio thread]
    bool hasSecondary() const { return m_settings.secondary && m_acc[1] != nullptr; }

    // The frames per publication for a sample rate, hop and visual-data rate: the whole part of
    // rate / (hop x vizRate), 0 meaning every frame; vizRate falls back to 30 when it is not a
    // positive finite number. [any thread]
    static int32_t framesPerPublication(double sampleRate, int32_t hop, double vizRate);

private:
    // A pool buffer of at least count doubles in slot, keeping one that is large enough.
    void provide(double*& slot, int32_t count);
    void drop(double*& slot);
    // The frame over the ring, transformed, its magnitudes in the scratch array; false when no
    // FFT object could be had or the transform failed.
    bool computeFrame();
    void accumulate(int32_t curve);

    CBlockBufferPool* m_pool = nullptr;
    CFFTObject* m_fft = nullptr;
    CFFTPool::CRequest m_request;
    CSpectrumSettings m_settings;
    int32_t m_order = 0;
    int32_t m_length = 0;
    int32_t m_bins = 0;
    double m_sampleRate = 44100.0;
    int32_t m_hop = 1;
    double m_alpha1 = 1.0;
    double m_alpha2 = 1.0;
    int32_t m_framesPerPublication = 0;
    double* m_ring = nullptr;
    double* m_window = nullptr;
    double* m_frame = nullptr;
    double* m_scratch = nullptr;
    double* m_acc[2] = {};
    double* m_aux[2] = {};
    int32_t m_frames[2] = {};
    int32_t m_windowOrder = -1; // the order and type the window buffer holds
    int32_t m_windowType = -1;
    int32_t m_writePos = 0;
    int32_t m_toNextFrame = 0;
    int32_t m_framesSincePublication = 0;
    double m_clock = 0.0;
    double m_restartTime = 0.0;
    bool m_ready = false; // applied at least once
};

} // namespace kel
