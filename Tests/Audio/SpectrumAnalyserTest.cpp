// The measuring core of the spectrum analyser: its windows against their closed forms, bin-centred
// sines read through each window (values worked out from the windows' Fourier coefficients), an
// impulse seen through the ring and the window frame by frame, the five averaging types over frames
// of known magnitude, the decimation of publications, restarts, the secondary curve, and the
// guards against settings that would hang or diverge.
#include "Audio/Processes/CSpectrumAnalyser.h"

#include "AudioTestSupport.h"

#include "Audio/Env/CBlockBufferPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace spectrumanalysertest {

using namespace kel;

namespace {

constexpr long double kPiL = 3.141592653589793238462643383279502884L;
const double kRms = 1.0 / std::sqrt(2.0);

// The window from its closed form, in long double, for sample i of n.
double closedWindow(int32_t type, int32_t i, int32_t n) {
    const long double t = 2.0L * kPiL * i / n;
    switch (type) {
    case 1:
        return double(std::sqrt(2.0L) / 0.42L / n * (0.42L - 0.5L * std::cos(t) + 0.08L * std::cos(2 * t)));
    case 2: {
        const long double v =
            0.355768L - 0.487396L * std::cos(t) + 0.144232L * std::cos(2 * t) - 0.012604L * std::cos(3 * t);
        // The gain is the one given for this window; the sum it yields is checked separately.
        return double(5.527964235380254L / n * v * v);
    }
    case 3:
        return i == n - 1 ? 0.0 : double(1.854082169738002L / n * std::sqrt(std::sin((i + 1) * kPiL / n)));
    default:
        return double(2.0L * std::sqrt(2.0L) / n * 0.5L * (1.0L - std::cos(t)));
    }
}

struct Publication {
    int32_t curve;
    int32_t type;
    std::vector<double> values;
    double time;
    double averagingTime;
};

class Capture : public CSpectrumAnalyser::CPublisher {
public:
    void publishCurve(const CSpectrumAnalyser& a, int32_t curve) override {
        Publication p{curve, a.curveType(curve), std::vector<double>(size_t(a.binCount())), a.frameTime(),
                      a.reportedAveragingTime(curve)};
        a.copyCurve(curve, p.values.data());
        got.push_back(std::move(p));
    }
    std::vector<Publication> curve(int32_t c) const {
        std::vector<Publication> r;
        for (const Publication& p : got)
            if (p.curve == c) r.push_back(p);
        return r;
    }
    std::vector<Publication> got;
};

// An analyser over its own pool, with FFT objects of every order it may use held ready.
class Bench {
public:
    explicit Bench(double rate = 48000.0) : rate(rate) {
        for (int32_t order = CSpectrumAnalyser::kMinOrder; order <= 12; ++order) CFFTPool::reserve(order, 2);
        analyser.setBufferPool(&pool);
    }
    void apply(const CSpectrumSettings& s, bool restart = true, double viz = 30.0, double now = 0.0) {
        analyser.apply(s, true, restart, rate, viz, now);
    }
    // Feeds x in blocks of the given length.
    void run(const std::vector<double>& x, int32_t block = 512, double viz = 30.0) {
        for (size_t at = 0; at < x.size(); at += size_t(block)) {
            const int32_t n = int32_t(std::min(x.size() - at, size_t(block)));
            analyser.process(x.data() + at, n, viz, capture);
        }
    }
    double rate;
    CBlockBufferPool pool; // outlives the analyser, which holds its buffers
    CSpectrumAnalyser analyser;
    Capture capture;
};

// A visual-data rate at which every frame is published: rate / hop.
double everyFrame(double rate, int32_t hop) {
    return rate / double(hop);
}

CSpectrumSettings settings(int32_t order, int32_t type, double overlap = 0.5, int32_t window = 0,
                           double averagingTime = 0.3) {
    CSpectrumSettings s;
    s.order = order;
    s.type[0] = type;
    s.hopFraction = 1.0 - overlap;
    s.window = window;
    s.averagingTime = averagingTime;
    return s;
}

std::vector<double> sine(size_t count, double cyclesPerSample, double amplitude, double phase = 0.3) {
    std::vector<double> x(count);
    for (size_t i = 0; i < count; ++i)
        x[i] = amplitude * double(std::sin(2.0L * kPiL * cyclesPerSample * (long double)i + phase));
    return x;
}

} // namespace

// ---- Windows ---------------------------------------------------------------------------------------

struct WindowCase {
    int32_t type;
    int32_t n;
};

class AnalysisWindow : public ::testing::TestWithParam<WindowCase> {};

TEST_P(AnalysisWindow, FollowsItsClosedFormAndSumsToRootTwo) {
    const WindowCase c = GetParam();
    std::vector<double> w(size_t(c.n) + 1, -7.0);
    makeAnalysisWindow(c.type, w.data(), c.n);
    EXPECT_EQ(w[size_t(c.n)], -7.0) << "wrote past the end";
    const double peak = *std::max_element(w.begin(), w.end() - 1);
    long double sum = 0.0L;
    for (int32_t i = 0; i < c.n; ++i) {
        // The recurrences must not drift from the exact values along the window: a few parts in
        // 10^12 of the peak at most, even over 65,536 points.
        ASSERT_NEAR(w[size_t(i)], closedWindow(c.type, i, c.n), 1e-11 * peak) << "sample " << i;
        sum += w[size_t(i)];
    }
    switch (c.type) {
    case kAnalysisWindowDome:
        // Dome's gain is for the continuous mean of sqrt(sin); the discrete sum comes close.
        EXPECT_NEAR(double(sum), std::sqrt(2.0), c.n < 256 ? 4e-3 : 4e-5);
        EXPECT_DOUBLE_EQ(w[0], 1.854082169738002 / c.n * std::sqrt(std::sin(3.141592653589793 / c.n)));
        EXPECT_EQ(w[size_t(c.n) - 1], 0.0);
        return;
    case kAnalysisWindowHiRes:
        // The given gain is 6.5e-7 (relative) above the exact normalisation.
        EXPECT_NEAR(double(sum), std::sqrt(2.0), 1e-6);
        break;
    default:
        EXPECT_NEAR(double(sum), std::sqrt(2.0), 1e-12);
        break;
    }
    EXPECT_NEAR(w[0], 0.0, 1e-15 * peak);
    for (int32_t i = 1; i < c.n; ++i) ASSERT_NEAR(w[size_t(i)], w[size_t(c.n - i)], 5e-12 * peak) << i;
}

INSTANTIATE_TEST_SUITE_P(Types, AnalysisWindow,
                         ::testing::Values(WindowCase{0, 64}, WindowCase{1, 64}, WindowCase{2, 64},
                                           WindowCase{3, 64}, WindowCase{0, 65536}, WindowCase{1, 65536},
                                           WindowCase{2, 65536}, WindowCase{3, 65536}, WindowCase{0, 1000},
                                           WindowCase{2, 3000}, WindowCase{3, 1025}));

TEST(AnalysisWindowEdges, UnknownTypeIsHannAndTinySizesAreSafe) {
    std::vector<double> a(256), b(256);
    makeAnalysisWindow(0, a.data(), 256);
    for (int32_t type : {-1, 4, 99}) {
        makeAnalysisWindow(type, b.data(), 256);
        EXPECT_EQ(a, b) << type;
    }
    double one[2] = {-1.0, -1.0};
    makeAnalysisWindow(3, one, 1);
    EXPECT_EQ(one[0], 0.0);
    EXPECT_EQ(one[1], -1.0);
    makeAnalysisWindow(0, one, 0); // nothing to write, nothing written
    EXPECT_EQ(one[1], -1.0);
}

// ---- Frames and magnitudes -------------------------------------------------------------------------

struct SineCase {
    int32_t window;
    double centre;    // expected bin k (negative: from the direct transform only)
    double neighbour; // expected bins k - 1 and k + 1 (negative: not checked)
    double second;    // expected bins k - 2 and k + 2 (negative: not checked)
};

class BinCentredSine : public ::testing::TestWithParam<SineCase> {};

// The magnitude of bin k of one frame, transformed directly in long double.
double directBin(int32_t window, const std::vector<double>& x, size_t from, int32_t n, int32_t k) {
    long double re = 0.0L, im = 0.0L;
    for (int32_t i = 0; i < n; ++i) {
        const long double v = (long double)closedWindow(window, i, n) * x[from + size_t(i)];
        const long double a = 2.0L * kPiL * (long double)k * i / n;
        re += v * std::cos(a);
        im -= v * std::sin(a);
    }
    return double(std::sqrt(re * re + im * im));
}

// The mean of Hi-Res's cosine sum squared over a period: a0^2 + (a1^2 + a2^2 + a3^2) / 2.
const double kHiResMeanSquare =
    0.355768 * 0.355768 + (0.487396 * 0.487396 + 0.144232 * 0.144232 + 0.012604 * 0.012604) / 2.0;

// A full-scale sine on bin k shows A/2 times the window's Fourier coefficients around k: with the
// window scaled to sum sqrt(2), its RMS value in bin k. Hann's coefficients are 1/2, -1/4, 0 of
// its mean; Blackman's 0.42, -0.25, 0.04. Every window is also checked bin by bin against a direct
// transform of the last frame.
TEST_P(BinCentredSine, ReadsItsRmsValueUnderRtAvg) {
    const SineCase c = GetParam();
    Bench b(48000.0);
    b.apply(settings(11, CSpectrumAnalyser::kRtAvg, 0.5, c.window, 0.01), true, 48000.0 / 1024.0);
    const int32_t k = 100;
    const std::vector<double> x = sine(2048 * 24, double(k) / 2048.0, 1.0);
    b.run(x, 480);
    ASSERT_EQ(b.capture.got.size(), 48u);
    const std::vector<double>& v = b.capture.got.back().values;
    ASSERT_EQ(v.size(), 1025u);
    EXPECT_NEAR(v[k], kRms, 1e-4); // every window: the RMS value, to within its own gain
    if (c.centre >= 0.0) {
        EXPECT_NEAR(v[k], c.centre, 1e-9);
    }
    if (c.neighbour >= 0.0) {
        EXPECT_NEAR(v[k - 1], c.neighbour, 1e-9);
        EXPECT_NEAR(v[k + 1], c.neighbour, 1e-9);
    }
    if (c.second >= 0.0) {
        EXPECT_NEAR(v[k - 2], c.second, 1e-9);
        EXPECT_NEAR(v[k + 2], c.second, 1e-9);
    }
    // The frames are steady (the sine's phase repeats every hop): the last one stands for all.
    for (int32_t bin : {0, 1, k - 7, k - 3, k - 2, k - 1, k, k + 1, k + 2, k + 3, k + 7, 600, 1024})
        EXPECT_NEAR(v[size_t(bin)], directBin(c.window, x, x.size() - 2048, 2048, bin), 1e-9) << bin;
}

INSTANTIATE_TEST_SUITE_P(
    Windows, BinCentredSine,
    ::testing::Values(SineCase{0, kRms, kRms / 2.0, 0.0},
                      SineCase{1, kRms, 0.5 * 0.25 * std::sqrt(2.0) / 0.42,
                               0.5 * 0.04 * std::sqrt(2.0) / 0.42},
                      // Hi-Res: its given gain times its mean square, halved (0.707 to 6.5e-7).
                      SineCase{2, 0.5 * 5.527964235380254 * kHiResMeanSquare, -1.0, -1.0},
                      SineCase{3, -1.0, -1.0, -1.0}));

// An impulse shows the window's value at its place in each frame, in every bin: the frames are
// the latest L samples, oldest first, one every hop, over a ring that starts out silent.
TEST(SpectrumFrames, AnImpulseShowsTheWindowAtItsPlaceInEachFrame) {
    const int32_t l = 64, hop = 32, at = 40;
    for (int32_t type : {CSpectrumAnalyser::kMax, CSpectrumAnalyser::kAvg}) {
        Bench b(48000.0);
        b.apply(settings(6, type, 0.5), true, everyFrame(48000.0, hop), 2.0);
        std::vector<double> x(256, 0.0);
        x[at] = 1.0;
        b.run(x, 7, everyFrame(48000.0, hop));
        ASSERT_EQ(b.capture.got.size(), 8u);
        double sum = 0.0, peak = 0.0;
        for (int32_t j = 1; j <= 8; ++j) {
            // Frame j covers samples 32 j - 64 .. 32 j - 1.
            const int32_t p = at - (hop * j - l);
            const double seen = p >= 0 && p < l ? closedWindow(0, p, l) : 0.0;
            sum += seen;
            peak = std::max(peak, seen);
            const Publication& got = b.capture.got[size_t(j - 1)];
            const double expected = type == CSpectrumAnalyser::kAvg ? sum / j : peak;
            ASSERT_EQ(got.values.size(), 33u);
            for (double v : got.values) ASSERT_NEAR(v, expected, 1e-15) << "frame " << j;
            // Time of the middle of the frame: the clock after 32 j samples, less half a frame.
            EXPECT_NEAR(got.time, 2.0 + (hop * j - l / 2) / 48000.0, 1e-12);
        }
        EXPECT_GT(peak, 0.0);
    }
}

// ---- Averaging types -------------------------------------------------------------------------------

// Frames of a bin-centred sine whose amplitude changes from frame to frame (hop = L, so frames
// are disjoint): each frame's magnitude in bin k is a_j / sqrt(2) under Hann.
struct TypeRig {
    static constexpr int32_t kL = 64, kBin = 8;
    static constexpr double kRate = 48000.0, kTime = 0.005;
    std::vector<double> amplitudes{1.0, 0.5, 2.0, 0.25, 1.5, 1.0, 0.0, 0.75};
    std::vector<double> signal() const {
        std::vector<double> x;
        for (double a : amplitudes) {
            const std::vector<double> s = sine(kL, double(kBin) / kL, a, 0.7);
            x.insert(x.end(), s.begin(), s.end());
        }
        return x;
    }
    double alpha(double twice = 1.0) const { return 1.0 - std::pow(10.0, -twice * kL / (kTime * kRate)); }
};

TEST(SpectrumTypes, EachTypeFollowsItsRuleOverFramesOfKnownMagnitude) {
    const TypeRig r;
    const double a1 = r.alpha(), a2 = r.alpha(2.0);
    for (int32_t type = 0; type < CSpectrumAnalyser::kTypeCount; ++type) {
        Bench b(TypeRig::kRate);
        b.apply(settings(6, type, 0.0, 0, TypeRig::kTime), true, everyFrame(TypeRig::kRate, TypeRig::kL));
        EXPECT_DOUBLE_EQ(b.analyser.alpha1(), a1);
        EXPECT_DOUBLE_EQ(b.analyser.alpha2(), a2);
        b.run(r.signal(), 50, everyFrame(TypeRig::kRate, TypeRig::kL));
        ASSERT_EQ(b.capture.got.size(), r.amplitudes.size()) << type;
        double acc = 0.0, aux = 0.0, sum = 0.0, peak = 0.0;
        for (size_t j = 0; j < r.amplitudes.size(); ++j) {
            const double m = r.amplitudes[j] * kRms;
            sum += m;
            peak = std::max(peak, m);
            double expected = 0.0;
            switch (type) {
            case CSpectrumAnalyser::kRtAvg:
                expected = acc += (m - acc) * a1;
                break;
            case CSpectrumAnalyser::kMax:
                expected = peak;
                break;
            case CSpectrumAnalyser::kAvg:
                expected = sum / double(j + 1); // the plain mean of the magnitudes so far
                break;
            case CSpectrumAnalyser::kRtMax:
                expected = acc = acc < m ? m : acc + (m - acc) * a1;
                break;
            default: {
                aux += (m - aux) * a2;
                const double d = m - aux;
                expected = acc = std::sqrt(std::fabs((d * d - acc * acc) * a2 + acc * acc));
            }
            }
            const Publication& got = b.capture.got[j];
            EXPECT_EQ(got.type, type);
            ASSERT_NEAR(got.values[TypeRig::kBin], expected, 1e-12) << "type " << type << " frame " << j;
            // Bins two away see nothing of the sine through Hann.
            ASSERT_NEAR(got.values[TypeRig::kBin + 2], 0.0, 1e-12);
            ASSERT_NEAR(got.values[TypeRig::kBin - 2], 0.0, 1e-12);
        }
    }
}

// "Avg" over many frames stays the exact mean: a constant magnitude reads back unchanged.
TEST(SpectrumTypes, AvgOfAConstantMagnitudeStaysExact) {
    Bench b(48000.0);
    b.apply(settings(6, CSpectrumAnalyser::kAvg, 0.0), true, everyFrame(48000.0, 64));
    b.run(sine(64 * 3000, 8.0 / 64.0, 0.8), 512, everyFrame(48000.0, 64));
    ASSERT_EQ(b.capture.got.size(), 3000u);
    EXPECT_EQ(b.analyser.frameCount(0), 3000);
    EXPECT_NEAR(b.capture.got.back().values[8], 0.8 * kRms, 1e-12);
}

// ---- Publication -----------------------------------------------------------------------------------

struct DecimationCase {
    double rate;
    int32_t order;
    double overlap;
    double viz;
    int32_t hop;
    int32_t framesPerPublication;
};

class SpectrumDecimation : public ::testing::TestWithParam<DecimationCase> {};

TEST_P(SpectrumDecimation, PublishesOnceEveryWholeNumberOfFramesPerVizPeriod) {
    const DecimationCase c = GetParam();
    Bench b(c.rate);
    b.apply(settings(c.order, CSpectrumAnalyser::kRtAvg, c.overlap), true, c.viz);
    EXPECT_EQ(b.analyser.hop(), c.hop);
    EXPECT_EQ(b.analyser.framesPerPublication(), c.framesPerPublication);
    if (c.order > 12) return; // the hop and count only; no FFT objects of that size held here
    const int32_t frames = 45;
    b.run(std::vector<double>(size_t(c.hop) * frames, 0.25), 512, c.viz);
    const int32_t every = std::max(c.framesPerPublication, 1);
    EXPECT_EQ(b.capture.curve(0).size(), size_t(frames / every));
    EXPECT_EQ(b.analyser.framesSincePublication(), frames % every);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SpectrumDecimation,
    ::testing::Values(
        // The defaults at 44.1 kHz and the initial 30 per second: 44100 / (1024 x 30) = 1.43.
        DecimationCase{44100.0, 11, 0.5, 30.0, 1024, 1},
        // 95 % of 2048: hop rnd(102.4) = 102; 48000 / (102 x 30) = 15.7; at 60 per second 7.8.
        DecimationCase{48000.0, 11, 0.95, 30.0, 102, 15}, DecimationCase{48000.0, 11, 0.95, 60.0, 102, 7},
        // A rate of 0, a negative or an undefined one is taken as 30.
        DecimationCase{48000.0, 11, 0.95, 0.0, 102, 15}, DecimationCase{48000.0, 11, 0.95, -5.0, 102, 15},
        DecimationCase{48000.0, 11, 0.95, std::numeric_limits<double>::quiet_NaN(), 102, 15},
        DecimationCase{48000.0, 11, 0.95, std::numeric_limits<double>::infinity(), 102, 15},
        // A hop longer than a visual-data period: 0 frames per publication, so every frame.
        DecimationCase{48000.0, 12, 0.0, 30.0, 4096, 0},
        // 65,536 points at 95 %: hop rnd(3276.8) = 3277; 44100 / (3277 x 30) = 0.45.
        DecimationCase{44100.0, 16, 0.95, 30.0, 3277, 0}));

TEST(SpectrumDecimationRate, TheCountIsWorkedOutAgainAtEachPublication) {
    Bench b(48000.0);
    b.apply(settings(11, CSpectrumAnalyser::kRtAvg, 0.95), true, 30.0); // 15 frames per publication
    std::vector<double> x(102 * 15, 0.1);
    b.run(x, 512, 30.0);
    ASSERT_EQ(b.capture.got.size(), 1u);
    b.run(std::vector<double>(102 * 15, 0.1), 512, 120.0); // the next period is still 15 frames
    ASSERT_EQ(b.capture.got.size(), 2u);
    EXPECT_EQ(b.analyser.framesPerPublication(), 3); // 48000 / (102 x 120) = 3.9
    b.run(std::vector<double>(102 * 6, 0.1), 512, 120.0);
    EXPECT_EQ(b.capture.got.size(), 4u);
}

// ---- Restarts and the secondary curve -----------------------------------------------------------

TEST(SpectrumRestart, CoefficientChangesContinueAndRestartsStartOver) {
    Bench b(48000.0);
    const double viz = everyFrame(48000.0, 32);
    CSpectrumSettings s = settings(6, CSpectrumAnalyser::kMax, 0.5);
    b.apply(s, true, viz, 1.0);
    b.run(sine(64 * 10, 4.0 / 64.0, 1.0), 64, viz);
    const double held = b.capture.got.back().values[4];
    EXPECT_NEAR(held, kRms, 1e-12);
    EXPECT_NEAR(b.capture.got.back().averagingTime, 640 / 48000.0, 1e-12); // since the restart

    // New averaging time and overlap: coefficients and hop only; the maximum stays.
    s.averagingTime = 0.05;
    s.hopFraction = 0.25;
    b.analyser.apply(s, true, false, 48000.0, viz, 5.0);
    EXPECT_EQ(b.analyser.hop(), 16);
    b.capture.got.clear();
    b.run(std::vector<double>(64 * 4, 0.0), 64, viz);
    ASSERT_FALSE(b.capture.got.empty());
    EXPECT_EQ(b.capture.got.back().values[4], held);

    // A restart: the maximum and the ring start over; time since the restart is reported.
    b.analyser.apply(s, true, true, 48000.0, viz, 5.0);
    b.analyser.setClock(5.0);
    b.capture.got.clear();
    b.run(std::vector<double>(64, 0.0), 64, viz);
    ASSERT_FALSE(b.capture.got.empty());
    for (double v : b.capture.got.back().values) EXPECT_EQ(v, 0.0);
    EXPECT_NEAR(b.capture.got.back().averagingTime, 64 / 48000.0, 1e-12);
}

TEST(SpectrumSecondary, RunsBesideThePrimaryWithItsOwnTypeAndCounter) {
    const TypeRig r;
    Bench b(TypeRig::kRate);
    CSpectrumSettings s = settings(6, CSpectrumAnalyser::kAvg, 0.0, 0, TypeRig::kTime);
    s.secondary = true;
    s.type[1] = CSpectrumAnalyser::kMax;
    const double viz = everyFrame(TypeRig::kRate, TypeRig::kL);
    b.apply(s, true, viz);
    b.run(r.signal(), 64, viz);
    ASSERT_EQ(b.capture.got.size(), 2 * r.amplitudes.size());
    double sum = 0.0, peak = 0.0;
    for (size_t j = 0; j < r.amplitudes.size(); ++j) {
        sum += r.amplitudes[j] * kRms;
        peak = std::max(peak, r.amplitudes[j] * kRms);
        const Publication& primary = b.capture.got[2 * j];
        const Publication& secondary = b.capture.got[2 * j + 1];
        EXPECT_EQ(primary.curve, 0); // the primary first
        EXPECT_EQ(secondary.curve, 1);
        EXPECT_EQ(secondary.type, CSpectrumAnalyser::kMax);
        EXPECT_NEAR(primary.values[TypeRig::kBin], sum / double(j + 1), 1e-12);
        EXPECT_NEAR(secondary.values[TypeRig::kBin], peak, 1e-12); // not divided by the primary's count
    }
    EXPECT_EQ(b.analyser.frameCount(1), 0);

    // Switched off (a restart, as the module does): only the primary is published.
    s.secondary = false;
    b.analyser.apply(s, true, true, TypeRig::kRate, viz, 0.0);
    EXPECT_FALSE(b.analyser.hasSecondary());
    b.capture.got.clear();
    b.run(r.signal(), 64, viz);
    EXPECT_EQ(b.capture.curve(1).size(), 0u);
    EXPECT_EQ(b.capture.curve(0).size(), r.amplitudes.size());
}

// ---- Guards --------------------------------------------------------------------------------------

TEST(SpectrumGuards, SettingsOutOfRangeAreBroughtIntoRange) {
    Bench b(48000.0);
    CSpectrumSettings s = settings(3, 9, 1.0, 7, 0.0); // order 3, type 9, 100 % overlap, window 7
    s.type[1] = -2;
    b.apply(s, true, everyFrame(48000.0, 1));
    EXPECT_EQ(b.analyser.length(), 64);
    EXPECT_EQ(b.analyser.settings().type[0], CSpectrumAnalyser::kRtAvg);
    EXPECT_EQ(b.analyser.settings().type[1], CSpectrumAnalyser::kRtAvg);
    EXPECT_EQ(b.analyser.settings().window, kAnalysisWindowHann);
    EXPECT_EQ(b.analyser.hop(), 1); // not 0, which would never advance
    // No averaging time: every frame replaces the last.
    EXPECT_EQ(b.analyser.alpha1(), 1.0);
    EXPECT_EQ(b.analyser.alpha2(), 1.0);
    b.run(sine(640, 4.0 / 64.0, 1.0), 128, everyFrame(48000.0, 1));
    EXPECT_EQ(b.capture.got.size(), 640u);
    EXPECT_NEAR(b.capture.got.back().values[4], kRms, 1e-12);

    s.averagingTime = -1.0; // would make the averages grow without bound
    s.order = 40;
    s.hopFraction = 3.0; // hop longer than the frame: limited to the frame
    b.analyser.apply(s, true, true, 48000.0, 30.0, 0.0);
    EXPECT_EQ(b.analyser.length(), 65536);
    EXPECT_EQ(b.analyser.hop(), 65536);
    EXPECT_EQ(b.analyser.alpha1(), 1.0);
}

TEST(SpectrumFFTObjects, FramesWaitForAnFFTObjectAndNeedNoMemoryOnceRunning) {
    constexpr int32_t kOrder = 7;
    // Every idle object of the order held here (at least one, to hand back later).
    ASSERT_TRUE(CFFTPool::reserve(kOrder, 1));
    std::vector<CFFTObject*> held;
    while (CFFTObject* o = CFFTPool::tryAcquire(kOrder)) held.push_back(o);
    ASSERT_FALSE(held.empty());
    {
        CBlockBufferPool pool;
        CSpectrumAnalyser a;
        a.setBufferPool(&pool);
        Capture capture;
        a.apply(settings(kOrder, CSpectrumAnalyser::kRtAvg), true, true, 48000.0, everyFrame(48000.0, 64),
                0.0);
        EXPECT_FALSE(a.hasFFT());
        const std::vector<double> x = sine(128 * 40, 4.0 / 128.0, 1.0);
        a.process(x.data(), 512, everyFrame(48000.0, 64), capture);
        EXPECT_TRUE(capture.got.empty()); // frames fell due without an FFT: skipped
        EXPECT_GE(CFFTPool::pendingRequests(kOrder), 1);
        for (CFFTObject* o : held) CFFTPool::release(o);
        held.clear();
        a.process(x.data() + 512, 512, everyFrame(48000.0, 64), capture);
        EXPECT_TRUE(a.hasFFT());
        EXPECT_EQ(capture.got.size(), 8u);

        capture.got.reserve(200);
        audiotest::AllocCounter allocations;
        for (int32_t at = 1024; at + 512 <= int32_t(x.size()); at += 512)
            a.process(x.data() + at, 512, everyFrame(48000.0, 64), capture);
        EXPECT_EQ(allocations.count(), 0u);
        EXPECT_EQ(capture.got.size(), 8u * 9u);
    }
    EXPECT_GE(CFFTPool::idleCount(kOrder), 1); // returned by the analyser
}

} // namespace spectrumanalysertest
