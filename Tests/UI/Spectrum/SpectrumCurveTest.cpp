// The spectrum display curve against an independent numpy reference
// (Tests/Data/Spectrum/spectrum_curve_reference.py, whose output file the table test reads), and
// the values worked out by hand: the cubic, the row mapping, the tilt and the kernel counts.
#include "Audio/Channel/CAudioVizData.h"
#include "Audio/Env/CBlockBufferPool.h"
#include "Audio/Processes/CFFTPool.h"
#include "Audio/Processes/CSpectrumAnalyser.h"
#include "Core/Base/CMemoryPool.h"
#include "UI/Spectrum/CSpectrumCurve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace spectrumcurvetest {

using namespace kel;

namespace {

// The synthetic spectra of the reference script, formula for formula.
void fillSpectrumCurveSynth(CAudioVizDataSpectrum& r, int32_t formula, double gain, int32_t bins) {
    // Sizing comes first because the loop writes by index. The same reference can therefore be
    // refilled with another bin count without leftovers from the earlier fill.
    r.values.setCount(bins);
    for (int32_t k = 0; k < bins; ++k) {
        double db;
        if (formula == 0)
            db = -30.0 - 25.0 * std::sin(0.013 * k) - 10.0 * std::log10(1.0 + k / 10.0);
        else if (formula == 1)
            db = -50.0 + 15.0 * std::sin(0.37 * k) * std::cos(0.011 * k);
        else if (formula == 2) {
            // Silence is written as a plain zero, since it has no finite dB value. The continue
            // skips the conversion below, and gain has no effect on this formula.
            r.values[k] = 0.0;
            continue;
        } else
            db = -20.0 - 3.0 * k;
        // The dB figure becomes a linear magnitude at 20 dB per factor of ten, so -20 dB with a
        // gain of 1 stores 0.1. The curve under test takes linear values and converts to dB
        // itself.
        r.values[k] = gain * std::pow(10.0, db / 20.0);
    }
}

// One case of the reference file: the settings to copy into a curve, the channels to synthesise
// and the results to compare. An empty smoothed list means that the case does not check the
// smoothing kernels.
struct SpectrumCurveRefCase {
    std::string name;
    int maxMode = 1, mapped = 1, smoothing = 0, offsetMode = 0, align = 0, points = 0;
    double slope = 0, low = 0, high = 0, rangeBottom = 0, rangeTop = 0, gainShift = 0, xOrigin = 0,
           topRow = 0, bottomRow = 0;
    // A channel is stored as a recipe (formula, gain, bin count), not as samples;
    // fillSpectrumCurveSynth rebuilds its values when the case is applied.
    struct Channel {
        int shown, blockSize, type, formula, bins;
        double sampleRate, gain;
    };
    std::vector<Channel> channels;
    std::vector<std::pair<double, double>> expected;
    std::vector<double> smoothed;
};

std::vector<SpectrumCurveRefCase> loadSpectrumCurveReference() {
    std::vector<SpectrumCurveRefCase> cases;
    // The path is built from the source directory macro, so the test finds its data from any
    // working directory.
    std::ifstream in(std::string(HALMIRA_SOURCE_DIR) + "/Tests/Data/Spectrum/spectrum_curve_reference.txt");
    std::string word;
    std::getline(in, word); // comment line
    // The file is a stream of words: the loop goes on while the next word is "case" and stops at
    // anything else, including a failed read. Section labels are read into the same variable and
    // dropped, so the order of the fields in the file has to match the reads below exactly.
    while (in >> word && word == "case") {
        SpectrumCurveRefCase c;
        int n = 0;
        in >> c.name >> word >> c.maxMode >> c.mapped >> c.smoothing >> c.slope >> c.offsetMode >> c.align >>
            c.low >> c.high >> c.points >> c.rangeBottom >> c.rangeTop >> c.gainShift >> c.xOrigin >>
            c.topRow >> c.bottomRow;
        in >> word >> n;
        for (int i = 0; i < n; ++i) {
            // Value-initialised, so the fields are zero and not indeterminate if the stream has
            // already failed.
            SpectrumCurveRefCase::Channel ch{};
            in >> word >> ch.shown >> ch.sampleRate >> ch.blockSize >> ch.type >> ch.formula >> ch.gain >>
                ch.bins;
            c.channels.push_back(ch);
        }
        in >> word >> n;
        // The count just read sizes the list before the values are extracted into it. The same n
        // serves in turn for the channels, the expected points and the smoothed values.
        c.expected.resize(n);
        for (auto& p : c.expected) in >> p.first >> p.second;
        in >> word >> n;
        c.smoothed.resize(n);
        for (double& v : c.smoothed) in >> v;
        cases.push_back(std::move(c));
    }
    // Tells a complete file from a missing or truncated one: if the stream ends early, word holds
    // something other than "end". This is a non-fatal check, so the cases read so far are still
    // returned.
    EXPECT_EQ(word, "end");
    return cases;
}

void applySpectrumCurveCase(CSpectrumCurve& curve, const SpectrumCurveRefCase& c) {
    // The channel objects have to exist before the loop takes references to them.
    curve.setChannelCount(int32_t(c.channels.size()));
    for (size_t i = 0; i < c.channels.size(); ++i) {
        const auto& ch = c.channels[i];
        CAudioVizDataSpectrum& r = *curve.channels[int32_t(i)];
        fillSpectrumCurveSynth(r, ch.formula, ch.gain, ch.bins);
        r.sampleRate = ch.sampleRate;
        r.blockSize = ch.blockSize;
        r.spectrumType = ch.type;
        // The flag decides whether the channel is shown, so a case can carry a channel that has
        // data but must not affect the curve.
        curve.channelFlags[int32_t(i)] = uint8_t(ch.shown);
    }
    curve.smoothing = c.smoothing;
    curve.slope = c.slope;
    curve.offsetMode = c.offsetMode;
    curve.align0dB = c.align != 0;
    curve.lowFrequency = c.low;
    curve.highFrequency = c.high;
    curve.pointCount = c.points;
    curve.rangeBottom = c.rangeBottom;
    curve.rangeTop = c.rangeTop;
    curve.gainShift = c.gainShift;
    curve.xOrigin = c.xOrigin;
    curve.topRow = c.topRow;
    curve.bottomRow = c.bottomRow;
}

// A curve of one shown channel of the given bins, flat at the given magnitude.
void setFlatSpectrumCurveChannel(CSpectrumCurve& curve, int32_t slot, double sampleRate, int32_t blockSize,
                                 int32_t bins, double magnitude, int32_t type = 0) {
    // Grows the list but does not shrink it, so slots can be filled one after another, or one
    // refilled, without dropping the others.
    if (curve.channels.count() <= slot) curve.setChannelCount(slot + 1);
    CAudioVizDataSpectrum& r = *curve.channels[slot];
    r.values.setCount(bins);
    for (int32_t k = 0; k < bins; ++k) r.values[k] = magnitude;
    // The block size is stored independently of the bin count. Callers normally pass blockSize / 2
    // + 1 bins, but the tilt table test changes the block size alone.
    r.sampleRate = sampleRate;
    r.blockSize = blockSize;
    r.spectrumType = type;
    curve.channelFlags[slot] = 1;
}

// Sets a 54 dB range over rows 0 to 399, with louder values nearer row 0. Smoothing, slope, offset
// mode and alignment are left alone. Tests that need other limits override them after this call,
// since it would overwrite values set earlier.
void setSpectrumCurveDisplay(CSpectrumCurve& curve, int32_t points) {
    curve.lowFrequency = 20.0;
    curve.highFrequency = 20000.0;
    curve.pointCount = points;
    curve.rangeBottom = -72.0;
    curve.rangeTop = -18.0;
    curve.topRow = 0.0;
    curve.bottomRow = 399.0;
}

} // namespace

TEST(SpectrumCurve, MatchesTheIndependentReference) {
    const auto cases = loadSpectrumCurveReference();
    // Without a minimum, an empty or cut-off file would leave the loop below with little or
    // nothing to compare.
    ASSERT_GE(cases.size(), 15u);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new curve for each case, so no cached table or buffer from one case can affect the
        // next.
        CSpectrumCurve curve;
        applySpectrumCurveCase(curve, c);
        curve.compute(c.maxMode != 0, c.mapped != 0);
        // Fatal on purpose: the loop below indexes the expected list by the curve's own count.
        ASSERT_EQ(curve.points.count(), int32_t(c.expected.size()));
        for (int32_t i = 0; i < curve.points.count(); ++i) {
            // x has to agree to within a few units in the last place, while y, which went through
            // logarithms and interpolation, gets an absolute tolerance of 1e-9.
            ASSERT_DOUBLE_EQ(curve.points[i].x, c.expected[size_t(i)].first) << i;
            ASSERT_NEAR(curve.points[i].y, c.expected[size_t(i)].second, 1e-9) << i;
        }
        if (!c.smoothed.empty()) {
            ASSERT_EQ(curve.smoothed.count(), int32_t(c.smoothed.size()));
            for (int32_t j = 0; j < curve.smoothed.count(); ++j)
                ASSERT_NEAR(curve.smoothed[j], c.smoothed[size_t(j)], 1e-9) << j;
        }
    }
}

TEST(SpectrumCurve, KernelPastTheLastBinIsTheFloor) {
    // Five bins at 48 kHz reach 24 kHz; 1/48-octave kernel points above it have no bin.
    CSpectrumCurve curve;
    // Block size 8 at 48 kHz puts the five bins at 0, 6, 12, 18 and 24 kHz. The magnitude of 0.1
    // is -20 dB, the level expected wherever bins exist.
    setFlatSpectrumCurveChannel(curve, 0, 48000.0, 8, 5, 0.1);
    setSpectrumCurveDisplay(curve, 200);
    curve.lowFrequency = 1000.0;
    curve.highFrequency = 40000.0;
    curve.smoothing = 15;
    curve.compute(true, true);
    ASSERT_GT(curve.smoothed.count(), 0);
    // The last kernel lies far above 24 kHz. Its -300 dB equals 20 * log10(1e-15), the same small
    // offset that the ChannelMerge expectations add before taking the logarithm.
    EXPECT_EQ(curve.smoothed[curve.smoothed.count() - 1], -300.0);
    EXPECT_NEAR(curve.smoothed[0], -20.0, 1e-9);
    // A wide window over five bins reads none before the array (the ASan build checks it) and
    // continues a flat spectrum flat.
    curve.smoothing = 11;
    curve.compute(true, true);
    ASSERT_GT(curve.smoothed.count(), 0);
    EXPECT_NEAR(curve.smoothed[curve.smoothed.count() / 2], -20.0, 1e-6);
}

TEST(SpectrumCurve, CubicValuesWorkedOutByHand) {
    const double ramp[] = {0, 1, 2, 3};
    // The cubic does not reproduce a straight line, hence 1.240625 and not 1.25. A Hermite cubic
    // from 1 to 2 with a slope of 0.9 at both ends gives this value at a quarter of the way:
    // 0.84375 * 1 + 0.15625 * 2 + 0.09375 * 0.9 = 1.240625.
    EXPECT_DOUBLE_EQ(CSpectrumCurve::cubic(ramp, 4, 1.25), 1.240625);
    // At 1.5 the ramp, the step and the zigzag are all point-symmetric, so mirrored weights must
    // return the mean of the two middle values: 1.5, 5 and 5.
    EXPECT_DOUBLE_EQ(CSpectrumCurve::cubic(ramp, 4, 1.5), 1.5);
    const double step[] = {0, 0, 10, 10};
    EXPECT_DOUBLE_EQ(CSpectrumCurve::cubic(step, 4, 1.5), 5.0);
    const double zigzag[] = {0, 10, 0, 10};
    EXPECT_DOUBLE_EQ(CSpectrumCurve::cubic(zigzag, 4, 1.5), 5.0);
    // Passes through the values and clamps past either end.
    EXPECT_DOUBLE_EQ(CSpectrumCurve::cubic(zigzag, 4, 2.0), 0.0);
    // Positions 3.0 and 0.0 are the last and first samples, where a four-point cubic lacks a
    // neighbour on one side. The stored value must still come back exactly.
    EXPECT_DOUBLE_EQ(CSpectrumCurve::cubic(zigzag, 4, 3.0), 10.0);
    EXPECT_DOUBLE_EQ(CSpectrumCurve::cubic(zigzag, 4, 0.0), 0.0);
}

TEST(SpectrumCurve, RowMapping) {
    CSpectrumCurve curve;
    setSpectrumCurveDisplay(curve, 2);
    // row() needs only the display settings, not a compute(). -45 dB is 27 of the 54 dB above the
    // bottom, so it lands halfway: 399 - 0.5 * 399 = 199.5.
    EXPECT_DOUBLE_EQ(curve.row(-45.0), 199.5);
    // The expected row is 0, where a comparison in units of the last place allows practically no
    // rounding, so an absolute tolerance is used.
    EXPECT_NEAR(curve.row(-18.0), 0.0, 1e-12);
    EXPECT_NEAR(curve.row(-72.0), 399.0, 1e-12);
    // An empty range maps with a gain of 1 instead of dividing by zero.
    curve.rangeTop = curve.rangeBottom = -40.0;
    // With a gain of 1, the value at the range itself gives a fraction of 0 and so the bottom row.
    // One dB more gives a fraction of 1: 399 - 1 * 399 = 0, the top row.
    EXPECT_DOUBLE_EQ(curve.row(-40.0), 399.0);
    EXPECT_DOUBLE_EQ(curve.row(-39.0), 0.0);
}

TEST(SpectrumCurve, KernelCounts) {
    // Only the smoothing row varies here; the spectrum and the display stay fixed. The kernel
    // count is not tied to the 800 points: row 11 needs 102 kernels, row 15 needs 1106.
    const struct {
        int32_t row;
        int32_t kernels;
    } rows[] = {{1, 392}, {4, 278}, {8, 161}, {11, 102}, {15, 1106}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.row);
        CSpectrumCurve curve;
        setFlatSpectrumCurveChannel(curve, 0, 48000.0, 2048, 1025, 0.01);
        setSpectrumCurveDisplay(curve, 800);
        curve.smoothing = r.row;
        curve.compute(true, true);
        EXPECT_EQ(curve.smoothed.count(), r.kernels);
    }
    EXPECT_DOUBLE_EQ(CSpectrumCurve::smoothingWidth(4), 1.0 / 3);
    EXPECT_DOUBLE_EQ(CSpectrumCurve::smoothingEdgeFactor(11), 1.27);
}

TEST(SpectrumCurve, TiltAroundOneKilohertz) {
    // Three points at 500 Hz, 1 kHz and 2 kHz.
    const struct {
        bool align;
        int32_t blockSize;
        double at500, at1k, at2k;
    } rows[] = {
        {true, 2048, -1.49, 3.01, 7.51},
        {false, 4096, -4.5 + 3.0102999566398120, 3.0102999566398120, 4.5 + 3.0102999566398120},
        {false, 2048, -4.5, 0.0, 4.5},
    };
    for (const auto& r : rows) {
        CSpectrumCurve curve;
        setFlatSpectrumCurveChannel(curve, 0, 48000.0, r.blockSize, r.blockSize / 2 + 1, 0.01);
        setSpectrumCurveDisplay(curve, 3);
        curve.lowFrequency = 500.0;
        curve.highFrequency = 2000.0;
        curve.slope = 4.5;
        curve.align0dB = r.align;
        curve.compute(true, true);
        ASSERT_EQ(curve.tilt.count(), 3);
        EXPECT_NEAR(curve.tilt[0], r.at500, 1e-12);
        EXPECT_NEAR(curve.tilt[1], r.at1k, 1e-12);
        EXPECT_NEAR(curve.tilt[2], r.at2k, 1e-12);
    }
}

TEST(SpectrumCurve, TiltTableRebuiltOnlyWhenItsInputsChange) {
    CSpectrumCurve curve;
    setFlatSpectrumCurveChannel(curve, 0, 48000.0, 2048, 1025, 0.01);
    setSpectrumCurveDisplay(curve, 800);
    curve.slope = 4.5;
    curve.compute(true, true);
    EXPECT_EQ(curve.tiltBuilds, 1);
    // The range and the rows only affect how dB values map to the screen, so changing them must
    // keep the existing table.
    curve.rangeTop = -10.0;
    curve.topRow = 5.0;
    curve.bottomRow = 300.0;
    curve.compute(true, true);
    EXPECT_EQ(curve.tiltBuilds, 1);
    setFlatSpectrumCurveChannel(curve, 0, 48000.0, 4096, 1025, 0.01); // block size alone changes
    curve.compute(true, true);
    EXPECT_EQ(curve.tiltBuilds, 2);
    // Slope, alignment, point count and upper frequency change one at a time, with a compute()
    // after each. Each adds one build, taking the counter from 2 to 6.
    curve.slope = 3.0;
    curve.compute(true, true);
    curve.align0dB = true;
    curve.compute(true, true);
    curve.pointCount = 700;
    curve.compute(true, true);
    curve.highFrequency = 19000.0;
    curve.compute(true, true);
    EXPECT_EQ(curve.tiltBuilds, 6);
}

TEST(SpectrumCurve, InvalidSettingsGiveNoPoints) {
    // At 48 kHz the last of 1025 bins lies at 24 kHz, so a lower limit of 24001 Hz leaves nothing
    // to show. With two points from 24 to 48 kHz, only the first has a bin. A single bin gives no
    // spacing, as fs / (2 * (count - 1)) would divide by zero.
    const struct {
        const char* what;
        double low, high, sampleRate;
        int32_t points, bins;
        size_t expected;
    } rows[] = {
        {"low 0", 0.0, 20000.0, 48000.0, 800, 1025, 0},
        {"low = high", 1000.0, 1000.0, 48000.0, 800, 1025, 0},
        {"low > high", 2000.0, 1000.0, 48000.0, 800, 1025, 0},
        {"one point", 20.0, 20000.0, 48000.0, 1, 1025, 0},
        {"one bin", 20.0, 20000.0, 48000.0, 800, 1, 0},
        {"2 low above the rate", 24001.0, 30000.0, 48000.0, 800, 1025, 0},
        // The first point sits on the last bin, which the list still shows.
        {"2 low = the rate", 24000.0, 48000.0, 48000.0, 2, 1025, 1},
        {"valid", 20.0, 20000.0, 48000.0, 800, 1025, 800},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        CSpectrumCurve curve;
        setFlatSpectrumCurveChannel(curve, 0, r.sampleRate, 2048, r.bins, 0.01);
        setSpectrumCurveDisplay(curve, r.points);
        curve.lowFrequency = r.low;
        curve.highFrequency = r.high;
        curve.compute(true, true);
        EXPECT_EQ(size_t(curve.points.count()), r.expected);
    }
    CSpectrumCurve none; // no shown channel
    none.setChannelCount(2);
    setSpectrumCurveDisplay(none, 800);
    none.compute(true, true);
    EXPECT_EQ(none.points.count(), 0);
    // The merged spectrum is dereferenced even though nothing was gathered, so the object has to
    // exist and be empty.
    EXPECT_EQ(none.merged->values.count(), 0);
}

TEST(SpectrumCurve, ChannelMerge) {
    // "Max": the larger value; "RT Avg" with one channel silent: half the magnitude, 6.02 dB less;
    // a channel of another bin count or sample rate takes no part.
    const struct {
        int32_t type;
        double second, third;
        int32_t thirdBins;
        double thirdRate;
        double expected;
    } rows[] = {
        {1, 0.5, 4.0, 513, 48000.0, 20 * std::log10(0.5 + 1e-15)},
        {3, 0.01, 4.0, 1025, 44100.0, 20 * std::log10(0.1 + 1e-15)},
        {0, 0.0, 4.0, 513, 48000.0, 20 * std::log10(0.05 + 1e-15)},
        {4, 0.0, 4.0, 1025, 96000.0, 20 * std::log10(0.05 + 1e-15)},
    };
    for (const auto& r : rows) {
        CSpectrumCurve curve;
        setFlatSpectrumCurveChannel(curve, 0, 48000.0, 2048, 1025, 0.1, r.type);
        setFlatSpectrumCurveChannel(curve, 1, 48000.0, 2048, 1025, r.second, r.type);
        setFlatSpectrumCurveChannel(curve, 2, r.thirdRate, 2048, r.thirdBins, r.third, r.type);
        // Called directly to examine the merge alone, before smoothing, tilt and mapping. The
        // merged values are already in dB, with 1e-15 added to the magnitude so that silence gives
        // -300 dB instead of minus infinity.
        curve.gatherChannels();
        ASSERT_EQ(curve.merged->values.count(), 1025);
        // Bin 500 also exists in the 513-bin channel, so a contribution from that channel would be
        // visible here.
        EXPECT_NEAR(curve.merged->values[500], r.expected, 1e-12);
    }
    EXPECT_NEAR(20 * std::log10(0.05) - 20 * std::log10(0.1), -6.0206, 1e-4);
}

TEST(SpectrumCurve, OffsetModes) {
    for (int32_t mode : {0, 1, 2, 3, 4}) {
        SCOPED_TRACE(mode);
        CSpectrumCurve curve;
        setFlatSpectrumCurveChannel(curve, 0, 48000.0, 2048, 1025, 0.01);
        // Seven repeating levels from 0.001 to 0.007 replace the flat fill, so that the highest
        // point and the mean height differ and the two offset modes can be told apart.
        for (int32_t k = 0; k < 1025; ++k) curve.channels[0]->values[k] = 0.001 * (1 + k % 7);
        setSpectrumCurveDisplay(curve, 400);
        // A top row other than 0 reveals an offset worked out without it.
        curve.topRow = 20.0;
        curve.offsetMode = mode;
        curve.compute(true, true);
        ASSERT_EQ(curve.points.count(), 400);
        // Rows grow downwards, so the highest point of the curve is the one with the smallest y.
        double top = 1e300, sum = 0.0;
        for (const auto& p : curve.points) {
            top = std::min(top, p.y);
            sum += p.y;
        }
        // The same spectrum and display with offsetMode left untouched, as the baseline for the
        // modes that must not move the curve.
        CSpectrumCurve plain;
        setFlatSpectrumCurveChannel(plain, 0, 48000.0, 2048, 1025, 0.01);
        for (int32_t k = 0; k < 1025; ++k) plain.channels[0]->values[k] = 0.001 * (1 + k % 7);
        setSpectrumCurveDisplay(plain, 400);
        plain.topRow = 20.0;
        plain.compute(true, true);
        if (mode == 1) {
            // Mode 1 shifts the curve until its highest point touches the top row.
            EXPECT_NEAR(top, 20.0, 1e-9);
        } else if (mode == 2) {
            // Mode 2 centres the mean height between the rows: 379 / 2 + 20 = 209.5.
            EXPECT_NEAR(sum / 400, (399.0 - 20.0) / 2 + 20.0, 1e-9);
        } else {
            // Modes 0, 3 and 4 are compared exactly, because they must add no shift at all, not
            // even a rounding error.
            for (int32_t i = 0; i < 400; ++i) EXPECT_EQ(curve.points[i].y, plain.points[i].y);
        }
    }
}

TEST(SpectrumCurve, BinCentredSineShowsAtItsFrequency) {
    // A tone on bin k of an N-point analysis at a rate that puts bin k on 1 kHz: the point at
    // exactly 1 kHz shows the bin's own level, at N = 64 as at 65536 (bin spacing fs / N, that is
    // fs / (2 (count - 1))). Spacing the bins by fs / (2 count) instead would put the peak 3.1 %
    // (N = 64) or 0.0015 % (N = 65536) low, and this point on the lobe's flank.
    for (int32_t n : {64, 2048, 65536}) {
        SCOPED_TRACE(n);
        // A 64-point analysis has only 33 bins, so index 43 would be out of range. Bin 1 works
        // there with a rate of 64 kHz, while bin 43 of 2048 gives about 47.6 kHz. Bin k - 1 is
        // then bin 0 at the lowest, so the writes below stay in the array.
        const int32_t k = n == 64 ? 1 : 43;
        const double rate = 1000.0 * n / k;
        const int32_t bins = n / 2 + 1;
        CSpectrumCurve curve;
        setFlatSpectrumCurveChannel(curve, 0, rate, n, bins, 1e-6);
        // The Hann main lobe: the bin itself and half its magnitude on either side.
        curve.channels[0]->values[k] = 1.0;
        curve.channels[0]->values[k - 1] = 0.5;
        curve.channels[0]->values[k + 1] = 0.5;
        setSpectrumCurveDisplay(curve, 1601);
        curve.lowFrequency = 500.0;
        curve.highFrequency = 2000.0; // point 800 lies on 1 kHz
        // With the second argument false, y stays in dB and is not turned into a row, so a larger
        // y means louder, the opposite of the mapped tests.
        curve.compute(true, false);
        ASSERT_EQ(curve.points.count(), 1601);
        EXPECT_NEAR(curve.points[800].y, 0.0, 1e-7);
        // There are 800 points per octave, so points 700 and 900 lie an eighth of an octave away,
        // near 917 and 1091 Hz. Both must be below the peak.
        EXPECT_LT(curve.points[700].y, curve.points[800].y);
        EXPECT_LT(curve.points[900].y, curve.points[800].y);
    }
}

namespace {

// Keeps the analyser's last published primary curve.
class CSpectrumCurveCapture : public CSpectrumAnalyser::CPublisher {
public:
    // Called back by the analyser during process(). The vector is sized to the bin count before
    // copyCurve writes through the raw pointer, and each later publication replaces the earlier
    // one.
    void publishCurve(const CSpectrumAnalyser& a, int32_t curve) override {
        if (curve != 0) return;
        values.assign(size_t(a.binCount()), 0.0);
        a.copyCurve(0, values.data());
    }
    // Stays empty until something is published, which the size check in the test below relies on.
    std::vector<double> values;
};

} // namespace

TEST(SpectrumCurve, AnalysedSineShowsItsLevelAtItsFrequency) {
    // A 1 kHz sine on bin k of the render side's analyser (Hann, no averaging), shown by the
    // curve: the point on 1 kHz carries the bin's own level, the sine's RMS of -3.01 dB.
    for (int32_t order : {6, 11, 16}) {
        SCOPED_TRACE(order);
        const int32_t n = 1 << order;
        const int32_t k = order == 6 ? 1 : 43;
        const double rate = 1000.0 * n / k;
        // The FFT size is reserved before the analyser is set up for it; if that fails, the test
        // stops here.
        ASSERT_TRUE(CFFTPool::reserve(order, 1));
        // Declared before the analyser, so it is destroyed after it and the pointer handed over
        // below stays valid for the analyser's whole life.
        CBlockBufferPool pool;
        CSpectrumAnalyser analyser;
        analyser.setBufferPool(&pool);
        CSpectrumSettings settings;
        settings.order = order;
        settings.averagingTime = 0.0;
        settings.hopFraction = 1.0;
        analyser.apply(settings, true, true, rate, rate / n, 0.0);
        CSpectrumCurveCapture capture;
        // Three full blocks of signal. The sine makes exactly k cycles in n samples, so it sits on
        // the centre of bin k wherever a block starts.
        std::vector<double> x(size_t(n) * 3);
        for (size_t i = 0; i < x.size(); ++i)
            x[i] = std::sin(2.0 * 3.14159265358979323846 * k * double(i) / n + 0.3);
        // Feeding at most 4096 samples at a time covers both relations between call and block: for
        // n = 64 one call holds all three blocks, for n = 65536 one block spans 16 calls.
        for (size_t at = 0; at < x.size(); at += 4096)
            analyser.process(x.data() + at, int32_t(std::min<size_t>(4096, x.size() - at)), rate / n,
                             capture);
        ASSERT_EQ(capture.values.size(), size_t(n / 2 + 1));
        CSpectrumCurve curve;
        curve.setChannelCount(1);
        CAudioVizDataSpectrum& r = *curve.channels[0];
        r.values.setCount(n / 2 + 1);
        for (int32_t b = 0; b <= n / 2; ++b) r.values[b] = capture.values[size_t(b)];
        r.sampleRate = rate;
        r.blockSize = n;
        curve.channelFlags[0] = 1;
        setSpectrumCurveDisplay(curve, 1601);
        curve.lowFrequency = 500.0;
        curve.highFrequency = 2000.0; // point 800 lies on 1 kHz
        curve.compute(true, false);
        ASSERT_EQ(curve.points.count(), 1601);
        // The sine has an amplitude of 1, so its RMS is 1 / sqrt(2), or -3.01 dB.
        EXPECT_NEAR(curve.points[800].y, 20 * std::log10(1 / std::sqrt(2.0)), 1e-6);
    }
}

TEST(SpectrumCurve, NoAllocationAfterWarmUp) {
    for (int32_t smoothingRow : {0, 4, 11, 15}) {
        SCOPED_TRACE(smoothingRow);
        CSpectrumCurve curve;
        setFlatSpectrumCurveChannel(curve, 0, 48000.0, 8192, 4097, 0.01);
        setFlatSpectrumCurveChannel(curve, 1, 48000.0, 8192, 4097, 0.02);
        setSpectrumCurveDisplay(curve, 1600);
        curve.smoothing = smoothingRow;
        curve.slope = 4.5;
        // The first pass may allocate while the buffers grow to this size; the counter is read
        // only after it.
        curve.compute(true, true);
        const uint64_t before = CMemoryPool::threadAllocCount();
        for (int32_t i = 0; i < 5; ++i) {
            curve.channels[0]->values[100 + i] = 0.5;
            // The slope alternates between 4.5 and 5.5, so from the second pass on the tilt table
            // is rebuilt each time. The rebuild must therefore reuse its storage too.
            curve.slope = 4.5 + (i % 2);
            curve.compute(true, true);
        }
        EXPECT_EQ(CMemoryPool::threadAllocCount(), before);
        // Makes sure that the passes without allocation still produced the full curve.
        EXPECT_EQ(curve.points.count(), 1600);
    }
}

} // namespace spectrumcurvetest
