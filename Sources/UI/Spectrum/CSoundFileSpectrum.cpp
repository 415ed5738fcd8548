#include "UI/Spectrum/CSoundFileSpectrum.h"

#include "Audio/Channel/CAudioVizData.h"
#include "Audio/Processes/CFFTObject.h"
#include "Audio/Processes/CFFTPool.h"
#include "Audio/Processes/CSpectrumAnalyser.h"
#include "Core/Base/CError.h"
#include "Core/Base/CString.h"
#include "Other/CWaveFileBase.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#define KEL_SOURCE "UI/Spectrum/CSoundFileSpectrum.cpp"

namespace kel {

namespace {

constexpr const char* kBlockSizeError =
    "@kelstr_CSoundFileSpectrum_run_BlockSize Analysis block size %1 is not a power of two from 64 to 65536.";
constexpr const char* kChannelError =
    "@kelstr_CSoundFileSpectrum_run_Channels Sound file has %1 channels; 1 to 64 can be analysed.";
constexpr const char* kRateError = "@kelstr_CSoundFileSpectrum_run_Rate Sound file has no valid sample rate.";
constexpr const char* kFFTError = "@kelstr_CSoundFileSpectrum_run_FFT No FFT of %1 points is available.";

// A float file may hold any finite value, up to the largest double. Frames are analysed at the
// file's scale, but a frame whose peak lies above kLargestPlain would overflow the transform's sums
// or the squares of its bins (N x 2^400 squared stays below 2^1024 for every N up to 2^16) and
// turn every bin NaN or infinite: such a frame is scaled down by a power of two before the
// transform and its magnitudes up again after it (which changes no value but those vanishingly
// small beside the peak), and magnitudes and sums that would pass the largest double stay at it.
constexpr double kLargestPlain = 0x1p400;
constexpr double kLargest = std::numeric_limits<double>::max();

// The pooled FFT object, back in the pool on every exit.
struct CHeldFFT {
    CFFTObject* object;
    ~CHeldFFT() { CFFTPool::release(object); }
};

} // namespace

int32_t CSoundFileAnalysis::hop() const {
    const double h = std::round((1.0 - overlap) * double(blockSize)); // half away from zero
    if (!(h >= 1.0)) return 1;
    return h > double(blockSize) ? blockSize : int32_t(h);
}

int32_t CSoundFileAnalysis::mode() const {
    return analysisType == 1 || analysisType == 3 ? 1 : 2;
}

CError* CSoundFileAnalysis::run(CWaveFileBase& reader, CSoundFileProgress* progress,
                                CAudioVizDataSpectrum& out, bool& completed) const {
    completed = false;
    const int32_t n = blockSize;
    if (n < kMinBlockSize || n > kMaxBlockSize || (n & (n - 1)) != 0)
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString::emptyString, kBlockSizeError,
                          CString::fromInt(n));
    const int32_t channels = reader.channelCount;
    if (channels < 1 || channels > kMaxChannels)
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString::emptyString, kChannelError,
                          CString::fromInt(channels));
    if (!(reader.sampleRate > 0.0) || !std::isfinite(reader.sampleRate))
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString::emptyString, kRateError);
    int32_t order = 0;
    while ((1 << order) < n) ++order;
    CHeldFFT fft{CFFTPool::acquire(order)};
    if (!fft.object)
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString::emptyString, kFFTError,
                          CString::fromInt(n));

    const int32_t analysisMode = mode();
    const int32_t h = hop();
    const int32_t points = n / 2 + 1;
    std::vector<double> window(static_cast<size_t>(n));
    makeAnalysisWindow(windowType, window.data(), n);
    std::vector<std::vector<double>> input(static_cast<size_t>(channels), std::vector<double>(kBlockFrames));
    std::vector<std::vector<double>> rings(static_cast<size_t>(channels),
                                           std::vector<double>(static_cast<size_t>(n), 0.0));
    std::vector<double*> inputPointers(static_cast<size_t>(channels));
    for (int32_t c = 0; c < channels; ++c) inputPointers[size_t(c)] = input[size_t(c)].data();
    std::vector<double> frame(static_cast<size_t>(n));
    std::vector<double> accumulator(static_cast<size_t>(points), 0.0);

    const int64_t total = reader.frameCount > 0 ? reader.frameCount : 0;
    int64_t framesRead = 0; // zero blocks after the end included, as the progress counts them
    int64_t realFrames = 0; // frames the file delivered
    int64_t framesAnalysed = 0;
    int64_t accumulated = 0; // magnitudes summed per point: frames x channels, 64-bit
    int64_t step = 0;
    int64_t threshold = 0;
    int32_t writePos = 0;
    int32_t untilDue = h;
    bool ended = false;

    const auto analyseFrame = [&]() {
        for (int32_t c = 0; c < channels; ++c) {
            const double* ring = rings[size_t(c)].data();
            // Oldest sample first: the ring's write position holds the oldest.
            const int32_t head = n - writePos;
            double peak = 0.0;
            for (int32_t i = 0; i < head; ++i) {
                frame[size_t(i)] = window[size_t(i)] * ring[writePos + i];
                peak = std::max(peak, std::fabs(frame[size_t(i)]));
            }
            for (int32_t i = head; i < n; ++i) {
                frame[size_t(i)] = window[size_t(i)] * ring[i - head];
                peak = std::max(peak, std::fabs(frame[size_t(i)]));
            }
            const int32_t scale = peak > kLargestPlain ? std::ilogb(peak) + 1 : 0;
            if (scale != 0)
                for (double& v : frame) v = std::ldexp(v, -scale);
            fft.object->forward(frame.data());
            const double* f = frame.data();
            double* acc = accumulator.data();
            if (scale != 0) {
                // Back to the file's scale; what lies beyond the largest double is taken as it,
                // and so is a sum that would grow beyond it.
                for (int32_t k = 0; k < points; ++k) {
                    const double m = k == 0 ? std::fabs(f[0])
                                     : k == points - 1
                                         ? std::fabs(f[1])
                                         : std::sqrt(f[2 * k] * f[2 * k] + f[2 * k + 1] * f[2 * k + 1]);
                    const double restored = std::min(std::ldexp(m, scale), kLargest);
                    acc[k] = analysisMode == 1 ? std::max(acc[k], restored)
                                               : std::min(acc[k] + restored, kLargest);
                }
                if (analysisMode != 1) ++accumulated;
                continue;
            }
            const double dc = std::fabs(f[0]), nyquist = std::fabs(f[1]);
            if (analysisMode == 1) {
                acc[0] = std::max(acc[0], dc);
                acc[points - 1] = std::max(acc[points - 1], nyquist);
                for (int32_t k = 1; k < points - 1; ++k)
                    acc[k] = std::max(acc[k], std::sqrt(f[2 * k] * f[2 * k] + f[2 * k + 1] * f[2 * k + 1]));
            } else {
                acc[0] += dc;
                acc[points - 1] += nyquist;
                for (int32_t k = 1; k < points - 1; ++k)
                    acc[k] += std::sqrt(f[2 * k] * f[2 * k] + f[2 * k + 1] * f[2 * k + 1]);
                ++accumulated;
            }
        }
        ++framesAnalysed;
    };

    for (;;) {
        if (progress && progress->isReleased()) return nullptr;
        int32_t delivered = 0;
        KEL_TRY(reader.readFrames(inputPointers.data(), kBlockFrames, delivered));
        int32_t blockFrames = delivered;
        if (delivered < 0) {
            for (auto& b : input) std::fill(b.begin(), b.end(), 0.0);
            blockFrames = kBlockFrames;
            ended = true;
        } else {
            realFrames += delivered;
        }
        framesRead += blockFrames;

        // Into the rings, in chunks up to the next frame that falls due.
        bool finished = false;
        for (int32_t at = 0; at < blockFrames && !finished;) {
            const int32_t left = blockFrames - at;
            const int32_t chunk = std::min(left, untilDue);
            for (int32_t c = 0; c < channels; ++c) {
                double* ring = rings[size_t(c)].data();
                const double* src = input[size_t(c)].data() + at;
                int32_t pos = writePos;
                for (int32_t i = 0; i < chunk; ++i) {
                    ring[pos] = src[i];
                    if (++pos == n) pos = 0;
                }
            }
            writePos = int32_t((int64_t(writePos) + chunk) % n);
            at += chunk;
            untilDue -= chunk;
            if (untilDue == 0) {
                analyseFrame();
                untilDue = h;
                if (ended) finished = true;
            }
        }
        if (finished || (ended && framesAnalysed > 0)) break;

        if (framesRead < threshold) continue;
        if (progress) {
            // Without a declared length the end is unknown: the fraction creeps towards 1 and
            // reports stay about 1 % of the frames read apart.
            const double fraction = total > 0 ? std::min(1.0, double(framesRead) / double(total))
                                              : double(framesRead) / double(framesRead + kBlockFrames);
            bool stop = false;
            KEL_TRY(progress->report(fraction, stop));
            if (stop) return nullptr;
        }
        ++step;
        threshold = total > 0 ? step * (total / 100) + (step * (total % 100)) / 100
                              : framesRead + std::max<int64_t>(kBlockFrames, framesRead / 100);
    }

    if (analysisMode == 2 && accumulated > 0) {
        const double scale = 1.0 / double(accumulated);
        for (double& v : accumulator) v *= scale;
    }
    out.values.setCount(points);
    std::copy(accumulator.begin(), accumulator.end(), out.values.data());
    out.sampleRate = reader.sampleRate;
    out.blockSize = n;
    out.spectrumType = analysisMode;
    out.window = windowType;
    out.averagingTime = double(total > 0 ? total : realFrames) / reader.sampleRate;
    completed = true;
    return nullptr;
}

} // namespace kel
