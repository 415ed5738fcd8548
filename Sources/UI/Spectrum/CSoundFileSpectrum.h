// One average or peak magnitude spectrum of a whole sound file, with the live analyser's block
// sizes, windows and overlaps: what a static-spectrum slot gets when the user loads a sound file.
// The file is read in fixed blocks (its declared length sizes nothing); between blocks the caller
// is told the progress and may stop the analysis. Main thread only (the editor's), as the
// progress reports pump window events.
#pragma once

#include <cstdint>

namespace kel {

class CAudioVizDataSpectrum;
class CError;
class CWaveFileBase;

// What the analysis asks of its caller between input blocks.
class CSoundFileProgress {
public:
    virtual ~CSoundFileProgress() = default;
    // Whether the analysis must end now without a result (tested before every read). [main thread]
    virtual bool isReleased() const = 0;
    // Progress in 0..1; stop set ends the analysis without a result. An error ends it too.
    // [main thread]
    virtual CError* report(double fraction, bool& stop) = 0;
};

struct CSoundFileAnalysis {
    // Frames read from the file per block.
    static constexpr int32_t kBlockFrames = 16384;
    static constexpr int32_t kMinBlockSize = 64;
    static constexpr int32_t kMaxBlockSize = 65536;
    // Most channels analysed: the readers deliver at most this many.
    static constexpr int32_t kMaxChannels = 64;

    int32_t analysisType = 2; // 0 "RT Avg", 1 "Max", 2 "Avg", 3 "RT Max", 4 "RT Sigma"
    int32_t blockSize = 2048; // N: a power of two, kMinBlockSize..kMaxBlockSize
    int32_t windowType = 0;   // 0 "Hann", 1 "Blackman", 2 "Hi-Res", 3 "Dome"
    double overlap = 0.5;     // fraction of the block shared by neighbouring frames, 0..1

    // The hop H: (1 - overlap) x N rounded half away from zero, kept within 1..N.
    int32_t hop() const;
    // 1 (maximum) for "Max" and "RT Max", 2 (average) for the others.
    int32_t mode() const;

    // Analyses the reader from its current position to its end into out (N/2 + 1 magnitudes,
    // sample rate, N, mode as spectrum type, window, averaging time). Frames start with N - H
    // zeros; after the end of the input one block of zeros is added, and the analysis ends with
    // the first frame due within it (more zero blocks only while no frame was analysed yet).
    // In average mode the result is the mean over all frames and channels, counted in 64 bits.
    // Samples of any finite size are analysed at their scale: a magnitude or a sum that would
    // pass the largest double stays at it, so the result is always finite.
    // The averaging time is the declared length over the rate, or, when the file declares no
    // length, the frames actually read over the rate. Progress is frames read over the declared
    // length, or over frames read plus one block when none is declared; reports come after the
    // first block and then about every 1 % of the input. completed is false when the caller
    // stopped it (no error then). A bad block size, channel count, rate or a read error is
    // returned; out is then unchanged. [main thread]
    CError* run(CWaveFileBase& reader, CSoundFileProgress* progress, CAudioVizDataSpectrum& out,
                bool& completed) const;
};

} // namespace kel
