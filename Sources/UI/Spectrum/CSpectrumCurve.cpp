/*
 * Turns the magnitude spectra of several channels into one curve with a point per horizontal
 * pixel. A run of compute merges the flagged channels into one record, optionally smooths that
 * over logarithmically spaced kernel points, then samples the result at each pixel. Linear
 * magnitudes are kept beside their dB levels, because averages over bins are taken on magnitudes
 * while interpolation works on levels. The steps share member buffers and the bin count and sample
 * rate set by the merge, so the merge has to come first. A mapped run also adds a cached frequency
 * tilt and converts levels to rows; an unmapped one leaves plain levels in the points.
 */
#include "UI/Spectrum/CSpectrumCurve.h"

#include "Audio/Channel/CAudioVizData.h"

#include <algorithm>
#include <cmath>

namespace kel {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kLn2 = 0.69314718055994530942;
// Kernel points per natural-log unit of the display span at one octave of smoothing: 16 / ln 2.
constexpr double kKernelDensity = 23.083120654223414;
// Added before taking logarithms, so silence gives -300 dB rather than minus infinity.
constexpr double kTiny = 1e-15;

struct CSmoothingRow {
    double width;      // octaves
    double edgeFactor; // how far the window reaches above the point, relative to below
};

// The octave widths of the smoothing setting's states, with the upper-edge factor that widens the
// wider windows a little above their centre.
constexpr CSmoothingRow kSmoothingTable[CSpectrumCurve::kSmoothingRows] = {
    {0.0, 1.0},      {1.0 / 6, 1.0},  {1.0 / 5, 1.0},  {1.0 / 4, 1.0},  {1.0 / 3, 1.01}, {1.0 / 2, 1.04},
    {2.0 / 3, 1.06}, {3.0 / 4, 1.09}, {1.0, 1.13},     {1.5, 1.19},     {2.0, 1.22},     {2.5, 1.27},
    {1.0 / 9, 1.0},  {1.0 / 12, 1.0}, {1.0 / 24, 1.0}, {1.0 / 48, 1.0},
};

// The sign of the input is dropped, so a magnitude of 1 or -1 gives 0 dB and 0.1 gives -20 dB.
double toLevel(double magnitude) {
    return 20.0 * std::log10(std::fabs(magnitude) + kTiny);
}

double sign(double a) {
    return a < 0.0 ? -1.0 : 1.0;
}

} // namespace

// Rows are not ordered by width: 12 to 15 are narrower than row 1. An index outside the table
// gives width 0, which means no smoothing.
double CSpectrumCurve::smoothingWidth(int32_t row) {
    return row >= 0 && row < kSmoothingRows ? kSmoothingTable[row].width : 0.0;
}

double CSpectrumCurve::smoothingEdgeFactor(int32_t row) {
    return row >= 0 && row < kSmoothingRows ? kSmoothingTable[row].edgeFactor : 1.0;
}

// Interpolates between v[floor(x)] and the next value, repeating the end values past either end,
// so n must be at least 1. Each tangent blends a limited slope, which drops to zero where
// neighbouring steps have opposite signs, with a plain weighted one. The polynomial gives y0 at f
// = 0 and y1 at f = 1, so adjacent pieces join.
double CSpectrumCurve::cubic(const double* v, int32_t n, double x) {
    const int32_t i = int32_t(std::floor(x));
    const double f = x - i;
    auto at = [v, n](int32_t j) { return v[j < 0 ? 0 : (j >= n ? n - 1 : j)]; };
    const double ym = at(i - 1), y0 = at(i), y1 = at(i + 1), y2 = at(i + 2);
    const double d = y1 - y0;
    const double m0 =
        (sign(y0 - ym) + sign(d)) * std::min({std::fabs(y0 - ym), std::fabs(d), std::fabs(y1 - ym) / 4});
    const double m1 =
        (sign(y2 - y1) + sign(d)) * std::min({std::fabs(y2 - y1), std::fabs(d), std::fabs(y2 - y0) / 4});
    const double t0 = m0 / 2 + (d + 0.6 * (y0 - ym)) / 4;
    const double t1 = m1 / 2 + (d + 0.6 * (y2 - y1)) / 4;
    return y0 + t0 * f + (3 * d - 2 * t0 - t1) * f * f + (t0 + t1 - 2 * d) * f * f * f;
}

// The curve owns its channel records and the merged record.
CSpectrumCurve::~CSpectrumCurve() {
    for (CAudioVizDataSpectrum* record : channels) delete record;
    delete merged;
}

// Surplus records are deleted before the array shrinks, since their pointers are gone afterwards.
// Channels that remain keep their record and flag; added ones start with an empty record and a
// cleared flag, so they stay out of the merge until flagged. A negative count acts as 0.
void CSpectrumCurve::setChannelCount(int32_t n) {
    if (n < 0) n = 0;
    for (int32_t i = n; i < channels.count(); ++i) delete channels[i];
    const int32_t old = std::min(channels.count(), n);
    channels.setCount(n);
    for (int32_t i = old; i < n; ++i) channels[i] = new CAudioVizDataSpectrum();
    channelFlags.setCount(n);
    for (int32_t i = old; i < n; ++i) channelFlags[i] = 0;
}

// Linear map with rangeTop landing on topRow and rangeBottom on bottomRow. With a range of -100 to
// 0 dB and rows 10 to 210, -50 dB gives 110. takePoints computes the same scale and offset for
// itself, so a change here has to be made there too.
double CSpectrumCurve::row(double level) const {
    const double range = rangeTop - rangeBottom;
    const double g = range != 0.0 ? 1.0 / range : 1.0;
    const double height = bottomRow - topRow;
    return level * (-g * height) + ((rangeBottom * g + 1.0) * height + topRow);
}

// The first flagged channel with a record leads: it sets the rate, the bin count and the merged
// record's header. Flagged channels whose rate or bin count differ are left out, as their bins
// would not line up.
void CSpectrumCurve::gatherChannels() {
    sampleRate = 0.0;
    binCount = 0;
    if (!merged) merged = new CAudioVizDataSpectrum();
    const int32_t n = std::min(channels.count(), channelFlags.count());
    int32_t first = 0;
    while (first < n && !(channelFlags[first] && channels[first])) ++first;
    if (first == n) {
        merged->values.clear();
        magnitudes.clear();
        return;
    }
    const CAudioVizDataSpectrum& lead = *channels[first];
    sampleRate = lead.sampleRate;
    binCount = lead.values.count();
    merged->sampleRate = lead.sampleRate;
    merged->blockSize = lead.blockSize;
    merged->spectrumType = lead.spectrumType;
    merged->averagingTime = lead.averagingTime;
    merged->window = lead.window;
    // A single bin has no spacing to interpolate over, and later steps scale by binCount - 1.
    if (binCount <= 1) {
        merged->values.clear();
        magnitudes.clear();
        return;
    }
    // "Max" and "RT Max" analyses merge by maximum, the averaging ones by the mean magnitude.
    const bool byMaximum = (lead.spectrumType & ~2) == 1;
    merged->values.setCount(binCount);
    double* out = merged->values.data();
    int32_t added = 0;
    for (int32_t c = first; c < n; ++c) {
        const CAudioVizDataSpectrum* record = channels[c];
        if (!channelFlags[c] || !record || record->values.count() != binCount ||
            record->sampleRate != sampleRate)
            continue;
        const double* in = record->values.data();
        if (added == 0)
            for (int32_t b = 0; b < binCount; ++b) out[b] = in[b];
        else if (byMaximum)
            for (int32_t b = 0; b < binCount; ++b) out[b] = std::max(out[b], in[b]);
        else
            for (int32_t b = 0; b < binCount; ++b) out[b] += in[b];
        // In maximum mode the count stays at 1, so the division below leaves the maximum
        // unchanged. For channel values 0.5 and 0.1 the result is 0.5 by maximum and 0.6 / 2 = 0.3
        // by mean.
        if (added == 0 || !byMaximum) ++added;
    }
    magnitudes.setCount(binCount);
    double* mags = magnitudes.data();
    const double inverse = 1.0 / added;
    // The merged record held linear sums up to here; this pass stores the scaled magnitude first
    // and then overwrites the sum with its level.
    for (int32_t b = 0; b < binCount; ++b) {
        mags[b] = out[b] * inverse;
        out[b] = toLevel(mags[b]);
    }
}

// The tilt is rebuilt when one of the compared inputs changes. The ratio is not compared because
// it follows from the point count and the two frequencies; a new input to the formula must join
// both the comparison and the stored copies.
void CSpectrumCurve::buildTilt(double ratio) {
    const int32_t blockSize = merged->blockSize;
    if (m_tiltValid && m_tiltPoints == pointCount && m_tiltSlope == slope && m_tiltLow == lowFrequency &&
        m_tiltHigh == highFrequency && m_tiltBlockSize == blockSize && m_tiltAlign == align0dB)
        return;
    m_tiltValid = true;
    m_tiltPoints = pointCount;
    m_tiltSlope = slope;
    m_tiltLow = lowFrequency;
    m_tiltHigh = highFrequency;
    m_tiltBlockSize = blockSize;
    m_tiltAlign = align0dB;
    ++tiltBuilds;
    // Longer analyses spread a tone's power over fewer bins relative to the noise floor: 3 dB per
    // doubling keeps noise at the same height whatever the block size (0 dB at 2048).
    double levelOffset = 3.01;
    if (!align0dB) levelOffset = blockSize > 0 ? 10.0 * std::log10(blockSize / 2048.0) : 0.0;
    tilt.setCount(pointCount);
    double f = lowFrequency;
    for (int32_t i = 0; i < pointCount; ++i) {
        // The slope is in dB per octave around 1 kHz: with a slope of 4.5, 2 kHz gets +4.5 dB and
        // 500 Hz gets -4.5 dB, before the level offset.
        tilt[i] = slope * std::log(f / 1000.0) / kLn2 + levelOffset;
        f *= ratio;
    }
}

// One kernel point at bin position g: a Hann-weighted mean of magnitudes for wide windows, of
// interpolated levels for narrow ones, cross-faded between 5 and 10 bins of width.
double CSpectrumCurve::smoothPoint(double g, double edgeFactor, double lowerFactor) const {
    // The window runs from m to upper, in bins. At one octave the lower factor is 2^-1.5 = 0.354,
    // so g = 100 gives m = 35.4 and, with edge factor 1.13, upper = 173.1.
    const double m = g * lowerFactor;
    const double loReal = std::ceil(m);
    if (loReal >= binCount) return kFloorLevel;
    const int32_t lo = int32_t(loReal);
    const double upper = g + (g - m) * edgeFactor;
    const double bReal = std::floor(upper);
    const int32_t last = binCount - 1;
    // The far edge is capped before the conversion to integer and held in 64 bits, so the loop
    // past the last bin can count up to it without overflow.
    const int64_t bEdge = bReal > double(INT32_MAX) ? INT32_MAX : int64_t(bReal);
    const int32_t hi = bEdge < lo ? lo : (bEdge < binCount ? int32_t(bEdge) : last);
    const double t = upper - m;
    const double* mags = magnitudes.data();
    double vw = 0.0, vd = 0.0;
    if (t > 5.0) {
        // w(i) = 0.5 - 0.5 cos(2 pi (i - m) / t); the cosines follow by rotation.
        const double step = 2.0 * kPi / t;
        const double stepCos = std::cos(step), stepSin = std::sin(step);
        double c = std::cos(step * (lo - m)), s = std::sin(step * (lo - m));
        double sum = 0.0, weights = 1e-300;
        auto advance = [&]() {
            const double nc = c * stepCos - s * stepSin;
            s = s * stepCos + c * stepSin;
            c = nc;
        };
        for (int32_t i = lo; i <= hi; ++i) {
            const double w = 0.5 - 0.5 * c;
            sum += w * mags[i];
            weights += w;
            advance();
        }
        if (hi < bEdge) {
            // The window reaches past the last bin: continue it with the trend of the last eight
            // magnitudes, or with the last one where there are fewer than eight.
            double beyond = mags[last];
            if (binCount >= 8) {
                double recent = 0.0, before = 0.0;
                for (int32_t i = last - 3; i <= last; ++i) recent += mags[i];
                for (int32_t i = last - 7; i <= last - 4; ++i) before += mags[i];
                // Continues the step between the two means of four: with means of 4 before and 3
                // recently, this gives 2.
                beyond = (2.0 * recent - before) / 4.0;
            }
            double extra = 0.0;
            for (int64_t i = hi + 1; i <= bEdge; ++i) {
                // The cosine carries on from where the first loop left it, so these weights
                // complete the same window.
                extra += 0.5 - 0.5 * c;
                advance();
            }
            sum += extra * beyond;
            weights += extra;
        }
        vw = toLevel(sum / weights);
    }
    if (t < 10.0) {
        const double* levels = merged->values.data();
        double x = m, sum = 0.0, total = 1e-300;
        // Twelve steps cross the window, with the weight rising from 0 to 1 at k = 6 and falling
        // back. Sampling between bins gives a value even where the window contains no whole bin.
        const double dx = t / 12.0;
        for (int32_t k = 0; x < upper; ++k) {
            if (std::floor(x) >= binCount) break;
            const double u = 0.5 - 0.5 * std::cos(k * kPi / 6.0);
            sum += u * cubic(levels, binCount, x);
            total += u;
            x += dx;
        }
        vd = sum / total;
    }
    if (t >= 10.0) return vw;
    if (t <= 5.0) return vd;
    // At t = 7.5 both parts count half; at 5 and 10 the blend meets the single results returned
    // above.
    return vw * (t / 5.0 - 1.0) + vd * (2.0 - t / 5.0);
}

// Needs a smoothing row with a non-zero width, which compute ensures, because the density is
// divided by its square root. From 20 Hz to 20 kHz at 1/4 octave this makes 320 kernel points. The
// step is derived from the rounded count, so the last point falls on highFrequency.
void CSpectrumCurve::smooth(double logSpan) {
    const double width = smoothingWidth(smoothing);
    const int32_t kernelCount = int32_t(std::ceil(logSpan * kKernelDensity / std::sqrt(width) + 1.0));
    const double perOctave = (kernelCount - 1) / (logSpan / kLn2);
    const double stepFactor = std::exp(kLn2 / perOctave);
    const double lowerFactor = std::pow(2.0, -1.5 * width);
    const double edgeFactor = smoothingEdgeFactor(smoothing);
    smoothed.setCount(kernelCount);
    double g = lowFrequency * 2.0 * (binCount - 1) / sampleRate;
    for (int32_t j = 0; j < kernelCount; ++j) {
        smoothed[j] = smoothPoint(g, edgeFactor, lowerFactor);
        g *= stepFactor;
    }
}

// Samples a source either at positions growing by a factor (bins) or at even steps (kernel points,
// already logarithmic). Pixels interpolate until one spans at least a whole source value; from
// there on, each takes the maximum or the mean magnitude of its span.
void CSpectrumCurve::takePoints(bool maxMode, bool mapped, const double* source,
                                const double* sourceMagnitudes, int32_t length, double position, double step,
                                bool logSpacing, double firstEdge, double limit) {
    const double range = rangeTop - rangeBottom;
    const double g = range != 0.0 ? 1.0 / range : 1.0;
    const double height = bottomRow - topRow;
    const double scale = -g * height;
    const double offset = (rangeBottom * g + 1.0) * height + topRow;
    points.setCount(pointCount);
    CPoint* out = points.data();
    double edge = firstEdge;
    bool ranged = false;
    int32_t i = 0;
    for (; i < pointCount; ++i) {
        const double pos = logSpacing ? position : i * step;
        // The source ends here, so the curve may hold fewer than pointCount points.
        if (pos >= limit) break;
        const double nextEdge = logSpacing ? edge * step : edge + step;
        if (!ranged && nextEdge - edge >= 1.0) ranged = true;
        double level;
        if (!ranged) {
            level = cubic(source, length, pos);
        } else {
            // Both edges are rounded alike, so neighbouring spans meet without gap or overlap:
            // edges 10.2 and 13.4 take values 10 to 12, and the next pixel starts at 13.
            int32_t first = int32_t(edge + 0.5);
            first = first < 0 ? 0 : (first > length - 1 ? length - 1 : first);
            const double endReal = nextEdge + 0.5;
            const int32_t end = endReal >= length ? length : int32_t(endReal);
            const int32_t stop = std::max(end, first + 1);
            if (maxMode) {
                level = source[first];
                for (int32_t b = first + 1; b < stop; ++b) level = std::max(level, source[b]);
            } else {
                double sum = 0.0;
                if (sourceMagnitudes)
                    for (int32_t b = first; b < stop; ++b) sum += sourceMagnitudes[b];
                else // smoothed levels back to magnitudes
                    for (int32_t b = first; b < stop; ++b) sum += std::pow(10.0, source[b] / 20.0);
                level = toLevel(std::fabs(sum) / std::max(end - first, 1));
            }
        }
        out[i] = {xOrigin + i, mapped ? (level + tilt[i]) * scale + offset : level};
        if (logSpacing) position *= step;
        edge = nextEdge;
    }
    points.setCount(i);
    if (!mapped || i == 0) return;
    // The scale is negative for a normal range, so a positive gain shift moves the curve up,
    // towards smaller rows.
    double shift = scale * gainShift;
    // Mode 1 brings the highest point to topRow, mode 2 the mean row to mid-height; the gain shift
    // is added on top of either.
    if (offsetMode == 1) {
        double top = out[0].y;
        for (int32_t k = 1; k < i; ++k) top = std::min(top, out[k].y);
        shift += topRow - top;
    } else if (offsetMode == 2) {
        double sum = 0.0;
        for (int32_t k = 0; k < i; ++k) sum += out[k].y;
        shift += height / 2.0 + topRow - sum / i;
    }
    if (shift != 0.0)
        for (int32_t k = 0; k < i; ++k) out[k].y += shift;
}

// The merge runs before the checks because they need its rate and bin count, so the merged record
// is refreshed even when no points result. Unusable input leaves the points empty. The negated
// comparisons also reject NaN frequencies.
void CSpectrumCurve::compute(bool maxMode, bool mapped) {
    gatherChannels();
    points.clear();
    if (2.0 * lowFrequency > sampleRate || !(lowFrequency > 0.0) || !(lowFrequency < highFrequency) ||
        pointCount < 2 || binCount <= 1)
        return;
    const double logSpan = std::log(highFrequency / lowFrequency);
    const double ratio = std::exp(logSpan / (pointCount - 1));
    if (mapped) buildTilt(ratio);
    const double lowPosition = lowFrequency * 2.0 * (binCount - 1) / sampleRate;
    if (smoothing <= 0 || smoothing >= kSmoothingRows) {
        // The first edge lies half a step below the first position, which is a factor of
        // sqrt(ratio) on a logarithmic scale.
        takePoints(maxMode, mapped, merged->values.data(), magnitudes.data(), binCount, lowPosition, ratio,
                   true, lowPosition / std::sqrt(ratio), double(binCount));
        return;
    }
    smooth(logSpan);
    const int32_t kernelCount = smoothed.count();
    const double stepFactorLog = logSpan / (kernelCount - 1); // ln of the kernel step factor
    const double step = double(kernelCount - 1) / (pointCount - 1);
    // Half the sample rate expressed as a kernel index, so that drawing stops there when
    // highFrequency lies above it.
    const double limit = std::log(sampleRate / (2.0 * lowFrequency)) / stepFactorLog;
    takePoints(maxMode, mapped, smoothed.data(), nullptr, kernelCount, 0.0, step, false, -0.5 * step, limit);
}

} // namespace kel
