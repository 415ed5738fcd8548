// The framework's sample delay line. A process uses one per input channel to line up channels
// whose latencies differ, and the decimator one per channel to delay an odd input by a sample.
// When the delay changes while audio runs, the line cross-fades from the old delay to the new one
// with a raised-cosine law over a fixed number of samples, so a latency change never clicks.
// Samples live in a ring of equally sized blocks taken lazily from the instance's block-buffer
// pool; reads and writes go in contiguous chunks of at most 256 samples that never cross a block.
// A line belongs to one process and is used only on its instance's render thread, set-up and
// target changes included: no call here waits, and memory comes from the pools only.
#pragma once

#include "Core/Base/CArray.h"
#include "Core/Base/CCheckedObject.h"
#include "Core/Base/KelAssert.h"

#include <cstdint>

namespace kel {

class CBlockBufferPool;
class CDSPModDelay;
class CDSPModDelayBase;

// One read tap of a delay line: its delay and gain, and the cross-fade that moves it from one
// delay to another. The main tap gives the line's output; its gain stays 0.5 and is never
// applied. The feedback tap scales what it feeds back into the ring by its gain. [audio thread]
class CDSPModDelayTap {
public:
    // Requests a new delay (0 <= delay; the ring grows to hold it) and gain. On a fresh line it
    // takes effect at once; otherwise the tap cross-fades to it over the fade length. A request
    // made during a fade is queued and faded to when the running fade ends; a later request
    // replaces the queued one. [audio thread]
    void setTarget(int32_t delay, double gain);
    // Moves the running fade on by samples (at most the samples it has left): at its end the fade
    // chains to the queued request or stops, and the ring is resized for the delays in use. The
    // processing calls it after each faded chunk. [audio thread]
    void advanceFade(int32_t samples);

    int32_t delay() const { return m_delay; }                 // [audio thread]
    int32_t previousDelay() const { return m_previousDelay; } // faded out while fading [audio thread]
    int32_t pendingDelay() const { return m_pendingDelay; }   // -1 when none [audio thread]
    double gain() const { return m_gain; }                    // [audio thread]
    double previousGain() const { return m_previousGain; }    // [audio thread]
    double pendingGain() const { return m_pendingGain; }      // negative when none [audio thread]
    bool isFading() const { return m_fading; }                // [audio thread]
    int32_t fadeRemaining() const { return m_fadeRemaining; } // samples left of the fade [audio thread]
    // s: the old delay's weight is 0.5 + s, the new one's 0.5 - s (0.5 at a fade's start).
    // [audio thread]
    double fadeValue() const { return m_fadeValue; }

private:
    friend class CDSPModDelayBase;
    friend class CDSPModDelay;

    // Idle at delay 0 with the given gain.
    void clear(CDSPModDelayBase* owner, double gain);
    // Starts a fade of fadeLength samples from the current state (the caller has set the
    // previous and new delay and gain).
    void startFade();
    // Applies a queued request at once and stops fading; true when the delay changed.
    bool finishAtOnce();

    CDSPModDelayBase* m_owner = nullptr;
    int32_t m_delay = 0;
    int32_t m_previousDelay = 0;
    int32_t m_pendingDelay = -1;
    double m_gain = 0.5;
    double m_previousGain = 0.5;
    double m_pendingGain = -1.0;
    bool m_fading = false;
    double m_fadeValue = 0.5;
    double m_previousFadeValue = 0.5;
    double m_fadeCoefficient = 2.0;
    int32_t m_fadeRemaining = 0;
};

// The state of a delay line: ring, write position, taps and the processing variant in use.
// Everything here runs on the render thread of the line's instance. [audio thread]
class CDSPModDelayBase : public CCheckedObject {
public:
    // The processing operation in use, chosen from the fading and feedback state.
    enum class Variant : uint8_t { plain, faded, feedback, feedbackFaded };

    // Chunks never exceed this many samples.
    static constexpr int32_t kMaxChunk = 256;

    // An empty line without a pool; setup() makes it usable. [audio thread]
    CDSPModDelayBase();
    // Releases every ring block and the ring storage. [audio thread]
    ~CDSPModDelayBase() override;
    CDSPModDelayBase(const CDSPModDelayBase&) = delete;
    CDSPModDelayBase& operator=(const CDSPModDelayBase&) = delete;

    // Makes the line new: blocks of blockLength samples (>= 1) from pool, fades of fadeLength
    // samples (>= 1), the first block after each reset setting the fill value when
    // primeWithFirstSample, a ring holding at least minimumCapacity (>= 0) samples besides the
    // delays. Feedback off, fill value 0, main tap idle at delay 0 with gain 0.5; then reset and
    // ring sizing. [audio thread]
    void setup(CBlockBufferPool* pool, int32_t blockLength, int32_t fadeLength, bool primeWithFirstSample,
               int32_t minimumCapacity);
    // Empties the line: every ring block goes back to the pool, writing restarts at block 0, the
    // line is fresh again, and a running fade of either tap ends at once with its queued request
    // applied. [audio thread]
    void reset();
    // Resizes the ring for the longest delay in use: the main delay, its previous delay while it
    // fades, and the same of the feedback tap when feedback is on. [audio thread]
    void resizeForDelay();
    // Resizes the ring to (B + max(maximumDelay, minimum capacity) + 255) / B blocks, so it holds
    // the delay plus a chunk. The recent past stays right behind the write position, as far back
    // as both the old and the new ring reach; blocks no longer needed go back to the pool.
    // [audio thread]
    void resizeRing(int32_t maximumDelay);

    // Switches the feedback tap on or off and chooses the variant again. [audio thread]
    void setFeedbackEnabled(bool enabled);

    // Settles fresh before a block of frames: without priming it is simply cleared; with priming
    // a non-empty block first sets the fill value to its first sample, and an empty block leaves
    // the line fresh. [audio thread]
    void settleFresh(const double* in, int32_t frames) {
        if (!fresh) return;
        if (!m_primeWithFirstSample) {
            fresh = false;
        } else if (frames > 0) {
            fillValue = in[0];
            fresh = false;
        }
    }

    CBlockBufferPool* pool() const { return m_pool; }                     // [audio thread]
    int32_t blockLength() const { return m_blockLength; }                 // B [audio thread]
    int32_t fadeLength() const { return m_fadeLength; }                   // F [audio thread]
    int32_t minimumCapacity() const { return m_minimumCapacity; }         // [audio thread]
    bool primesWithFirstSample() const { return m_primeWithFirstSample; } // [audio thread]
    bool isFeedbackEnabled() const { return m_feedbackEnabled; }          // [audio thread]
    Variant variant() const { return m_variant; }                         // [audio thread]
    int32_t ringCount() const { return m_ring.count(); }                  // N [audio thread]
    int32_t ringLength() const { return m_ringLength; }                   // N x B [audio thread]
    // Ring block i (0 <= i < N), null while not yet made. [audio thread]
    const double* ringBlock(int32_t i) const { return m_ring[i]; }
    int32_t writeBlock() const { return m_writeBlock; }   // [audio thread]
    int32_t writeOffset() const { return m_writeOffset; } // [audio thread]
    // W, between N x B and 2 x N x B - 1, so W - delay is never negative. [audio thread]
    int32_t writePosition() const { return m_writePosition; }

    // Value of every sample of a block made for the ring.
    double fillValue = 0.0;
    // Set by reset; settleFresh clears it before the first block is processed. While it is set,
    // a target change takes effect at once.
    bool fresh = true;

    CDSPModDelayTap mainTap;
    CDSPModDelayTap feedbackTap;

protected:
    friend class CDSPModDelayTap;

    // Chooses the variant from the fading and feedback state.
    void selectVariant();
    // Releases every ring block; the slots stay, empty.
    void releaseBlocks();
    // The ring block that holds position p, made (filled with the fill value) when missing.
    double* blockAt(int32_t position);
    // Moves the write position on by n samples (n <= what is left of the write block).
    void advanceWrite(int32_t n);

    CBlockBufferPool* m_pool = nullptr;
    int32_t m_blockLength = 1024;
    int32_t m_fadeLength = 1;
    bool m_primeWithFirstSample = false;
    int32_t m_minimumCapacity = 0;
    CArray<double*> m_ring; // N slots, 8 inline
    int32_t m_ringLength = 0;
    int32_t m_writeBlock = 0;
    int32_t m_writeOffset = 0;
    int32_t m_writePosition = 0;
    bool m_feedbackEnabled = false;
    Variant m_variant = Variant::plain;
};

// The delay line that users hold: the state above plus the processing, and the two vector
// operations the feedback paths accumulate through. [audio thread]
class CDSPModDelay : public CDSPModDelayBase {
public:
    CDSPModDelay() = default;           // [audio thread]
    ~CDSPModDelay() override = default; // [audio thread]

    // out[i] = b[i] * gain + a[i] for i < n; nothing for n <= 0. out may be a. [audio thread]
    virtual void mulAdd(const double* a, const double* b, double* out, int32_t n, double gain);
    // dst[i] += src[i] for i < n; nothing for n <= 0. [audio thread]
    virtual void add(const double* src, double* dst, int32_t n);

    // Delays frames samples of in into out (which may be in) with the variant in use; the
    // variant may change between chunks as fades end. The caller has settled fresh first
    // (settleFresh). [audio thread]
    void process(const double* in, double* out, int32_t frames);

private:
    // One chunk of a variant; returns the samples done (at least 1, at most frames).
    template <bool Feedback>
    int32_t processChunk(const double* in, double* out, int32_t frames);
};

} // namespace kel
