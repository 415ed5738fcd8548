// The spectrum display curve: turns the FFT spectra of the channels of one analysis into the
// polyline a spectrum view draws, one point per pixel column, spaced logarithmically between a low
// and a high frequency. It merges the shown channels (maximum or mean), smooths by fractions of an
// octave, tilts by a slope around 1 kHz, maps levels to rows and optionally normalises the
// height. Spectrum views recompute it at the editor's update rate, so a computation with unchanged
// sizes allocates nothing. Main thread; the user writes the settings directly, then calls compute.
//
// Value k of a record of n values stands for the frequency k * sampleRate / (2 * (n - 1)): the
// spacing of the n = N/2 + 1 bins of an N-point analysis, the same as the stored spectra use.
#pragma once

#include "Core/Base/CArray.h"

#include <cstdint>

namespace kel {

class CAudioVizDataSpectrum;

class CSpectrumCurve {
public:
    struct CPoint {
        double x;
        double y;
    };

    // Rows of the smoothing setting (0 = off).
    static constexpr int32_t kSmoothingRows = 16;
    // Level of a kernel point whose first bin lies past the last bin, dB.
    static constexpr double kFloorLevel = -300.0;

    // Octave width and upper-edge factor of smoothing row k (1 to 15); row 0 gives 0 and 1.
    // [any thread]
    static double smoothingWidth(int32_t row);
    static double smoothingEdgeFactor(int32_t row);

    // The monotone-limited cubic through values v[0 .. n-1] at position x >= 0; indices past either
    // end are clamped. Passes through v[i] and v[i + 1] of the segment x lies in, without
    // overshoot where the neighbouring differences change sign. [any thread]
    static double cubic(const double* v, int32_t n, double x);

    // No channel slots, no points. [main thread]
    CSpectrumCurve() = default;
    // Frees the channel records and the merged record. [main thread]
    ~CSpectrumCurve();
    CSpectrumCurve(const CSpectrumCurve&) = delete;
    CSpectrumCurve& operator=(const CSpectrumCurve&) = delete;

    // Sizes the channel slots to n: new slots get an empty record and a clear flag, slots beyond n
    // are freed. [main thread]
    void setChannelCount(int32_t n);

    // Brings the points up to date from the channel records and the settings. Max mode gives a
    // point covering several source values their largest level, mean mode the mean of their
    // magnitudes. Mapped adds the tilt, maps levels to rows and applies the gain shift and offset
    // mode; unmapped points carry plain dB levels. Invalid settings or data (low frequency not
    // above 0 or not below the high one, 2 x low above the sample rate, fewer than 2 points, fewer
    // than 2 bins, no shown channel) give no points; a list shorter than the point count means the
    // high frequency lies above half the sample rate. [main thread]
    void compute(bool maxMode, bool mapped);

    // The first step of compute, also usable alone: merges the shown channels into the merged
    // record (levels in dB) and the magnitudes. Channels with another value count or sample rate
    // than the first shown one are left out. [main thread]
    void gatherChannels();

    // Settings, written by the user before compute.
    CArray<CAudioVizDataSpectrum*> channels; // owned, one per channel slot
    CArray<uint8_t> channelFlags;            // non-zero where the slot's record is shown
    double slope = 0.0;                      // dB per octave around 1 kHz
    int32_t smoothing = 0;                   // row of the smoothing table, 0 = off
    int32_t offsetMode = 0;                  // 1 loudest point to the top row, 2 mean to the middle
    bool align0dB = false;                   // a fixed level offset of 3.01 dB
    double lowFrequency = 20.0;
    double highFrequency = 20000.0;
    int32_t pointCount = 0;
    double rangeBottom = -72.0; // level on the bottom row, dB
    double rangeTop = -18.0;    // level on the top row, dB
    double gainShift = 0.0;     // dB, applied with the offset mode
    double xOrigin = 0.0;       // x of point 0; point i has x = origin + i
    double topRow = 0.0;
    double bottomRow = 0.0;

    // Results of compute.
    CArray<CPoint> points;
    double sampleRate = 0.0;                 // of the first shown channel
    int32_t binCount = 0;                    // values of the first shown channel
    CAudioVizDataSpectrum* merged = nullptr; // the merged spectrum, dB; made by the first merge
    CArray<double> magnitudes;               // the merged spectrum, linear
    CArray<double> smoothed;                 // the kernel grid's levels, dB
    CArray<double> tilt;                     // dB added to each point before mapping
    int32_t tiltBuilds = 0;                  // times the tilt table was rebuilt

    // The row a level maps to with the current range and rows. [main thread]
    double row(double level) const;

private:
    void buildTilt(double ratio);
    void smooth(double logSpan);
    double smoothPoint(double g, double edgeFactor, double lowerFactor) const;
    void takePoints(bool maxMode, bool mapped, const double* source, const double* sourceMagnitudes,
                    int32_t length, double position, double step, bool logSpacing, double firstEdge,
                    double limit);

    // Inputs the tilt table was last built from.
    bool m_tiltValid = false;
    int32_t m_tiltPoints = 0;
    double m_tiltSlope = 0.0;
    double m_tiltLow = 0.0;
    double m_tiltHigh = 0.0;
    int32_t m_tiltBlockSize = 0;
    bool m_tiltAlign = false;
};

} // namespace kel
