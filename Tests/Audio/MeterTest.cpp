// The level meter: record timing and rate, peak hold and decay, the four kernels against values
// worked out by hand or from the loudness standard's published filter, gains that do not restart
// the ballistics, the reciprocal read-out, and the definition and terminal as the graph makes them.
#include "ModuleRigSupport.h"
#include "TerminalRigSupport.h"

#include "Audio/Channel/CAudioVizCollector.h"
#include "Audio/Channel/CAudioVizData.h"
#include "Audio/Env/CAudioEnv.h"
#include "Audio/Processes/CModMeter.h"
#include "Core/Base/ByteOrder.h"
#include "Core/Objects/CObjectTypeRegistry.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CWriteSeqBuffer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace metertest {

namespace {

using namespace kel;
using moduletest::Rig;

constexpr double kRate = 48000.0;
constexpr const char* kName = "plugin.modMain.modMeterOut";

enum : int32_t {
    kPeakTime = CModMeterModule::kSlotPeakTime,
    kRmsTime = CModMeterModule::kSlotRmsTime,
    kGain = CModMeterModule::kSlotGain,
    kBiasTime = CModMeterModule::kSlotBiasTime,
    kUseBias = CModMeterModule::kSlotUseBias,
    kRelease = CModMeterModule::kSlotRelease,
    kPeakGain = CModMeterModule::kSlotPeakGain,
    kRmsTime2 = CModMeterModule::kSlotRmsTime2,
    kUseTime2 = CModMeterModule::kSlotUseTime2,
    kUseEbu128 = CModMeterModule::kSlotUseEbu128,
};

struct Record {
    double time, level1, level2;
    int32_t channel, group, band;
};

// The coefficient of a ballistics time as written: c = cos(2 pi / (fs T 1.362)),
// k = (c - 1) + sqrt((2 - c)^2 - 1), in long double.
double coefficientOf(double seconds, double fs = kRate) {
    const long double c = std::cos(2.0L * std::numbers::pi_v<long double> / (fs * seconds * 1.362L));
    return double((c - 1) + std::sqrt((2 - c) * (2 - c) - 1));
}

// A meter module with its own environment, visual-data collector (listened to) and definition.
class MeterRig {
public:
    explicit MeterRig(const char* fps = "", bool isDiff = false, bool isCompression = false,
                      bool isInverted = false)
        : rig(CModMeterModule::kSlotCount, kRate) {
        definition.configureMeter(CString(fps), isDiff, isCompression, isInverted);
        context.env = &env;
        context.vizCollector = &viz;
        rig.owner.name = CString(kName);
        rig.owner.context = &context;
        rig.owner.definition = &definition;
        entry = viz.acquireVizEntry(CString(kName));
        viz.prepareQueues(entry); // what listenEntry does before its listen
        viz.applyListenDelta(entry, 1, -1);
    }

    CModMeterModule& start() {
        if (rig.port0.count == 0) rig.addInput(0, 0);
        return rig.start(0);
    }
    void setSignal(std::vector<double> x) {
        if (rig.port0.count == 0) rig.addInput(0, 0);
        rig.port0.signals[0] = std::move(x);
    }

    // Every record queued since the last call, in posting order.
    std::vector<Record> records() {
        CWriteSeqBuffer out;
        EXPECT_EQ(audiotest::takeLines(viz.writeVizData(out, 30.0)), std::vector<std::string>{});
        std::vector<uint8_t> bytes(size_t(out.getSize()));
        out.copyTo(bytes.data());
        CMemoryReader reader(bytes.data(), int32_t(bytes.size()));
        std::vector<Record> result;
        uint8_t b[8];
        EXPECT_EQ(audiotest::takeLines(reader.read(b, 8)), std::vector<std::string>{});
        for (;;) {
            EXPECT_EQ(audiotest::takeLines(reader.read(b, 4)), std::vector<std::string>{});
            const int32_t count = int32_t(loadLE32(b));
            if (count <= 0) break;
            CString name;
            EXPECT_EQ(audiotest::takeLines(reader.readString(name)), std::vector<std::string>{});
            EXPECT_EQ(audiotest::str(name), kName);
            for (int32_t i = 0; i < count; ++i) {
                CAudioVizData* r = nullptr;
                EXPECT_EQ(audiotest::takeLines(CAudioVizData::readNew(reader, r)),
                          std::vector<std::string>{});
                auto* m = dynamic_cast<CAudioVizDataMeter*>(r);
                EXPECT_NE(m, nullptr);
                if (m)
                    result.push_back({m->displayTime, m->level1, m->level2, m->channel, m->group, m->band});
                delete r;
            }
        }
        return result;
    }

    Rig<CModMeterModule> rig;
    CModMeterDef definition;
    CAudioEnv env;
    CAudioVizCollector viz;
    CAudioProcessContext context;
    CAudioVizCollector::CVizEntry* entry = nullptr;
};

// ---- Timing ----------------------------------------------------------------------------------------

TEST(MeterTest, IntervalOfARate) {
    struct Case {
        double fs, rate;
        int32_t interval;
    };
    const Case cases[] = {
        {48000.0, 30.0, 1600},                                    // 30 records per second
        {44100.0, 30.0, 1470},                                    // even already
        {48000.0, 7.0, 6858},                                     // 6857.14 rounds to 6857, odd: one more
        {48000.0, 1000.0, 48},                                    // even, above 32
        {48000.0, 2000.0, 32},                                    // 24 samples: raised to 32
        {48000.0, 0.0, 1600},                                     // no rate: 30 per second
        {48000.0, -5.0, 1600},                                    // likewise
        {48000.0, std::nan(""), 1600},                            // likewise
        {48000.0, std::numeric_limits<double>::infinity(), 1600}, // likewise
    };
    for (const Case& c : cases) EXPECT_EQ(CModMeterModule::intervalFor(c.fs, c.rate), c.interval) << c.rate;
}

TEST(MeterTest, ThirtyRecordsASecondWithMidIntervalTimes) {
    MeterRig m;
    m.env.vizDataRate = 30.0;
    m.env.runningTime = 2.0; // the meter clock starts at the environment's time
    CModMeterModule& meter = m.start();
    EXPECT_EQ(meter.interval(), 1600);
    m.setSignal(moduletest::noiseSignal(48000, 3, 0.5));
    m.rig.run(meter, 48000, 500); // blocks that do not divide the interval
    const std::vector<Record> records = m.records();
    ASSERT_EQ(records.size(), 30u);
    for (size_t k = 0; k < records.size(); ++k) {
        // The middle of the k-th interval of 1,600 samples.
        const double mid = 2.0 + (double(k) * 1600.0 + 800.0) / kRate;
        EXPECT_NEAR(records[k].time, mid, 1e-12) << k;
    }
    EXPECT_NEAR(meter.meterClock(), 3.0, 1e-12);
}

TEST(MeterTest, RecordCarriesTheInstancePlace) {
    MeterRig m;
    m.rig.addInput(3, 2);
    m.setSignal(moduletest::noiseSignal(1600, 5));
    CModMeterModule& meter = m.rig.start(0);
    meter.elementIndex = 4;
    m.rig.run(meter, 1600);
    const std::vector<Record> records = m.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].channel, 3);
    EXPECT_EQ(records[0].group, 2);
    EXPECT_EQ(records[0].band, 4);
}

TEST(MeterTest, FollowingRateIsReadAgainAfterEveryRecord) {
    MeterRig m;
    CModMeterModule& meter = m.start();
    m.rig.run(meter, 1600, 1600);
    EXPECT_EQ(m.records().size(), 1u);
    m.env.vizDataRate = 60.0;
    // The interval under way keeps its length; the next one follows the new rate.
    m.rig.run(meter, 1600 + 800, 100);
    EXPECT_EQ(meter.interval(), 800);
    EXPECT_EQ(m.records().size(), 2u);
}

TEST(MeterTest, FixedRateFromFpsIgnoresTheEnvironment) {
    struct Case {
        const char* fps;
        int32_t interval;
    };
    const Case cases[] = {{"40", 1200}, {"12.5", 3840}, {"abc", 1600}, {"0", 1600}, {"-10", 1600}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fps);
        MeterRig m(c.fps);
        m.env.vizDataRate = 60.0;
        CModMeterModule& meter = m.start();
        EXPECT_EQ(meter.interval(), c.interval);
        m.rig.run(meter, c.interval * 3, 256);
        EXPECT_EQ(meter.interval(), c.interval);
        EXPECT_EQ(m.records().size(), 3u);
    }
}

TEST(MeterTest, NoCollectorOrNoListenPostsNothingAndRunsOn) {
    MeterRig m;
    m.viz.applyListenDelta(m.entry, -1, -1);
    CModMeterModule& meter = m.start();
    m.setSignal(moduletest::noiseSignal(4800, 1));
    m.rig.run(meter, 4800);
    EXPECT_TRUE(m.records().empty());

    MeterRig alone;
    alone.rig.owner.context = nullptr;
    CModMeterModule& quiet = alone.start();
    alone.rig.run(quiet, 4800);
    EXPECT_EQ(quiet.vizEntry(), nullptr);
    EXPECT_TRUE(alone.records().empty());
}

// ---- Peak hold ---------------------------------------------------------------------------------------

// A single full-scale sample, then silence, through the plain kernel with records at every step
// (fps 40: 1,200 samples = one 25 ms step). H after the sample decays as k1 (1 - k1)^n.
TEST(MeterTest, PeakIsHeldForNStepsThenFalls) {
    struct Case {
        double peakTime;
        int32_t steps;
    };
    const Case cases[] = {{0.1, 4}, {0.01, 1}, {0.0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.peakTime);
        MeterRig m("40");
        m.rig.set(kPeakTime, c.peakTime);
        m.rig.set(kRmsTime, 0.15);
        m.rig.set(kGain, 2.0);
        m.rig.set(kPeakGain, 3.0);
        std::vector<double> x(1200 * 8, 0.0);
        x[0] = 1.0;
        m.setSignal(x);
        CModMeterModule& meter = m.start();
        EXPECT_EQ(meter.stepLength(), 1200);
        EXPECT_EQ(meter.peakSteps(), c.steps);
        m.rig.run(meter, int32_t(x.size()), 300);
        const std::vector<Record> records = m.records();
        ASSERT_EQ(records.size(), 8u);
        const long double k1 = coefficientOf(0.15);
        auto h = [&](int n) { return double(k1 * std::pow(1 - k1, n)); }; // H after sample n
        for (int32_t k = 0; k < 8; ++k) {
            const int32_t end = (k + 1) * 1200 - 1; // last sample of the record's step
            EXPECT_NEAR(records[size_t(k)].level1, std::sqrt(h(end)) * 2.0, 1e-9) << k;
            // Held: the full-scale sample times both gains. Then the largest step extreme left in
            // the window, the start of the oldest step still in it (E restarts at G, which falls).
            const double expected = k < c.steps ? 6.0 : std::sqrt(h((k + 1 - c.steps) * 1200 - 1)) * 6.0;
            EXPECT_NEAR(records[size_t(k)].level2, expected, 1e-9 * expected) << k;
        }
    }
}

TEST(MeterTest, CompressionKernelHoldsTheSmallestGain) {
    // A gain factor of 0.5 with one step at 0.1: the minimum is held for the window, the level
    // itself follows at once (no integration, no release).
    MeterRig m("40", false, true);
    m.rig.set(kPeakTime, 0.1); // 4 steps
    m.rig.set(kRmsTime, 0.0);
    std::vector<double> x(1200 * 8, 0.5);
    for (int i = 1200; i < 2400; ++i) x[size_t(i)] = 0.1;
    m.setSignal(x);
    CModMeterModule& meter = m.start();
    EXPECT_EQ(meter.kernel(), CModMeterModule::kCompression);
    m.rig.run(meter, int32_t(x.size()), 1200);
    const std::vector<Record> r = m.records();
    ASSERT_EQ(r.size(), 8u);
    const double level1[] = {0.5, 0.1, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5};
    // The step after the dip starts its extreme at the level the dip left (0.1 squared), so the
    // minimum is held from that step on, for four steps.
    const double level2[] = {0.5, 0.1, 0.1, 0.1, 0.1, 0.1, 0.5, 0.5};
    for (size_t k = 0; k < 8; ++k) {
        EXPECT_NEAR(r[k].level1, level1[k], 1e-12) << k;
        EXPECT_NEAR(r[k].level2, level2[k], 1e-12) << k;
    }
}

// ---- Difference kernel -------------------------------------------------------------------------------

TEST(MeterTest, DifferenceOfIdenticalInputsReadsTheGain) {
    struct Case {
        const char* name;
        bool sidePort;
        double scale; // port 1 = port 0 times scale
        double ratio; // expected level 1 without gain
    };
    const Case cases[] = {
        {"port 1 carries the same signal", true, 1.0, 1.0},
        {"port 1 absent: the instance's own input", false, 1.0, 1.0},
        {"port 1 at half the level", true, 0.5, 2.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MeterRig m("", true);
        m.rig.set(kGain, 0.75);
        m.rig.set(kRmsTime, 0.001); // the start value is forgotten within the first record
        m.rig.addInput(0, 0);
        const std::vector<double> x = moduletest::noiseSignal(16000, 9);
        m.setSignal(x);
        if (c.sidePort) {
            m.rig.addSide(1, 0, 0);
            std::vector<double> side(x);
            for (double& v : side) v *= c.scale;
            m.rig.port(1).signals[0] = side;
        }
        CModMeterModule& meter = m.rig.start(0);
        EXPECT_EQ(meter.kernel(), CModMeterModule::kDifference);
        m.rig.run(meter, 16000, 256);
        const std::vector<Record> r = m.records();
        ASSERT_EQ(r.size(), 10u);
        for (const Record& rec : r) {
            EXPECT_NEAR(rec.level1, c.ratio * 0.75, 1e-9);
            EXPECT_EQ(rec.level2, rec.level1); // peak gain 1
        }
    }
}

// ---- Loudness kernel ----------------------------------------------------------------------------------

// The loudness standard's published K-weighting for 48 kHz (pre-filter shelf, then RLB high-pass).
std::complex<double> publishedKWeighting(double f) {
    const std::complex<double> z1 = std::polar(1.0, -2.0 * std::numbers::pi * f / kRate);
    const std::complex<double> z2 = z1 * z1;
    const std::complex<double> shelf = (1.53512485958697 - 2.69169618940638 * z1 + 1.19839281085285 * z2) /
                                       (1.0 - 1.69065929318241 * z1 + 0.73248077421585 * z2);
    const std::complex<double> highPass =
        (1.0 - 2.0 * z1 + 1.0 * z2) / (1.0 - 1.99004745483398 * z1 + 0.99007225036621 * z2);
    return shelf * highPass;
}

std::complex<double> stageResponse(const CModMeterKWeighting::CStage& s, double f, double fs) {
    const std::complex<double> z1 = std::polar(1.0, -2.0 * std::numbers::pi * f / fs);
    return (s.b0 + s.b1 * z1 + s.b2 * z1 * z1) / (1.0 - s.na1 * z1 - s.na2 * z1 * z1);
}

// The K-weighting of the analogue prototype as written (high-pass, then shelf, bilinear form),
// evaluated as a transfer function in long double: |H(e^jw)| at f.
double kWeightingGain(double f, double fs) {
    using L = long double;
    const std::complex<L> z1 = std::polar(1.0L, -2.0L * std::numbers::pi_v<L> * f / fs);
    const std::complex<L> z2 = z1 * z1;
    L w = 239.61223106957323L / fs;
    L alpha = std::sin(w) * std::sinh(211.07623108366076L / (fs * std::sin(w)));
    const std::complex<L> hp = ((1 + std::cos(w)) / 2 - (1 + std::cos(w)) * z1 + (1 + std::cos(w)) / 2 * z2) /
                               ((1 + alpha) - 2 * std::cos(w) * z1 + (1 - alpha) * z2);
    const L a = 1.2588999027632095L;
    w = 9429.912441572329L / fs;
    alpha = std::sin(w) * std::sinh(6168.293148788002L / (fs * std::sin(w)));
    const L l = 2 * std::sqrt(a) * alpha;
    const L c = std::cos(w);
    const std::complex<L> shelf =
        (a * ((a + 1) + (a - 1) * c + l) - 2 * a * ((a - 1) + (a + 1) * c) * z1 +
         a * ((a + 1) + (a - 1) * c - l) * z2) /
        (((a + 1) - (a - 1) * c + l) + 2 * ((a - 1) - (a + 1) * c) * z1 + ((a + 1) - (a - 1) * c - l) * z2);
    return double(std::abs(hp * shelf));
}

TEST(MeterTest, KWeightingHasTheShapeOfThePublishedFilterAt48k) {
    // The published high-pass keeps an unnormalised numerator (1, -2, 1), which lifts its pass
    // band by its gain at the Nyquist frequency; ours is normalised to unity. Apart from that
    // constant the two agree at every frequency.
    const double publishedLift = 4.0 / (1.0 + 1.99004745483398 + 0.99007225036621);
    const CModMeterKWeighting k = CModMeterKWeighting::design(kRate);
    for (double f : {20.0, 60.0, 200.0, 1000.0, 2000.0, 5000.0, 10000.0, 20000.0}) {
        const double ours = std::abs(stageResponse(k.highPass, f, kRate) * stageResponse(k.shelf, f, kRate));
        const double published = std::abs(publishedKWeighting(f)) / publishedLift;
        EXPECT_NEAR(20.0 * std::log10(ours / published), 0.0, 1e-3) << f;
        EXPECT_NEAR(ours, kWeightingGain(f, kRate), 1e-12) << f;
    }
    // Any rate: the same prototype, warped (at 44.1 kHz too).
    const CModMeterKWeighting k44 = CModMeterKWeighting::design(44100.0);
    EXPECT_NEAR(
        std::abs(stageResponse(k44.highPass, 997.0, 44100.0) * stageResponse(k44.shelf, 997.0, 44100.0)),
        kWeightingGain(997.0, 44100.0), 1e-12);
}

TEST(MeterTest, LoudnessOfA1kHzSine) {
    MeterRig m("10"); // records every 4,800 samples
    m.rig.set(kUseEbu128, 1.0);
    m.rig.set(kRmsTime, 0.4);
    const size_t n = size_t(kRate * 2);
    std::vector<double> x(n);
    for (size_t i = 0; i < n; ++i) x[i] = std::sin(2.0 * std::numbers::pi * 1000.0 * double(i) / kRate);
    m.setSignal(x);
    CModMeterModule& meter = m.start();
    EXPECT_EQ(meter.kernel(), CModMeterModule::kLoudness);
    EXPECT_EQ(meter.windowLength(), 19200);
    m.rig.run(meter, int32_t(n), 512);
    const std::vector<Record> r = m.records();
    ASSERT_EQ(r.size(), 20u);
    // Mean square of the weighted sine: half its squared gain at 1 kHz (the window holds 400
    // whole periods). The calibration factor is the reciprocal of the weighting's gain at 1 kHz,
    // so a 1 kHz sine reads its own RMS, 1 / sqrt(2).
    const double gain = kWeightingGain(1000.0, kRate);
    EXPECT_NEAR(gain * CModMeterModule::kLoudnessScale, 1.0, 1e-7);
    const double expected = std::sqrt(0.5 * gain * gain) * CModMeterModule::kLoudnessScale;
    for (size_t k = 10; k < r.size(); ++k) { // past the first window and the filters' settling
        EXPECT_NEAR(r[k].level1, expected, 1e-6 * expected) << k;
        EXPECT_NEAR(r[k].level2, 1.0, 1e-12) << k; // sample peak (sin(pi/2) is sampled)
    }
}

TEST(MeterTest, LoudnessWindowShorterThanASampleMeasuresOneSample) {
    MeterRig m("40");
    m.rig.set(kUseEbu128, 1.0);
    m.rig.set(kRmsTime, 0.0);
    CModMeterModule& meter = m.start();
    EXPECT_EQ(meter.windowLength(), 1);
    m.setSignal(moduletest::noiseSignal(2400, 4));
    m.rig.run(meter, 2400);
    for (const Record& r : m.records()) EXPECT_TRUE(std::isfinite(r.level1) && std::isfinite(r.level2));
}

// ---- Parameters ---------------------------------------------------------------------------------------

TEST(MeterTest, GainChangeKeepsTheBallisticsAndRmsTimeRestartsThem) {
    const std::vector<double> x = moduletest::noiseSignal(9600, 21, 0.8);
    MeterRig steady("40");
    MeterRig changed("40");
    for (MeterRig* m : {&steady, &changed}) {
        m->rig.set(kRmsTime, 0.3);
        m->rig.set(kRelease, 0.2);
        m->setSignal(x);
    }
    CModMeterModule& a = steady.start();
    CModMeterModule& b = changed.start();
    steady.rig.run(a, 4800, 256);
    changed.rig.run(b, 4800, 256);
    changed.rig.set(kGain, 4.0);
    changed.rig.update(b, {kGain});
    EXPECT_EQ(b.samplesToRecord(), a.samplesToRecord()); // not restarted
    steady.rig.run(a, 4800, 256, 4800);
    changed.rig.run(b, 4800, 256, 4800);
    const std::vector<Record> ra = steady.records();
    const std::vector<Record> rb = changed.records();
    ASSERT_EQ(ra.size(), 8u);
    ASSERT_EQ(rb.size(), 8u);
    for (size_t k = 0; k < 4; ++k) EXPECT_EQ(rb[k].level1, ra[k].level1);
    for (size_t k = 4; k < 8; ++k) {
        EXPECT_NEAR(rb[k].level1, ra[k].level1 * 4.0, 1e-12 * rb[k].level1);
        EXPECT_NEAR(rb[k].level2, ra[k].level2 * 4.0, 1e-12 * rb[k].level2);
    }

    // A new integration time starts from silence: the same as a meter started at that moment.
    changed.rig.set(kRmsTime, 0.05);
    changed.rig.update(b, {kRmsTime});
    EXPECT_EQ(b.samplesToRecord(), b.interval());
    MeterRig fresh("40");
    fresh.rig.set(kRmsTime, 0.05);
    fresh.rig.set(kRelease, 0.2);
    fresh.rig.set(kGain, 4.0);
    fresh.setSignal(x);
    CModMeterModule& c = fresh.start();
    changed.rig.run(b, 1200, 256, 8400);
    fresh.rig.run(c, 1200, 256, 8400);
    const std::vector<Record> after = changed.records();
    const std::vector<Record> reference = fresh.records();
    ASSERT_EQ(after.size(), 1u);
    ASSERT_EQ(reference.size(), 1u);
    EXPECT_EQ(after[0].level1, reference[0].level1);
    EXPECT_EQ(after[0].level2, reference[0].level2);
}

TEST(MeterTest, SecondTimesReplaceTheFirstWhenSelected) {
    MeterRig a("40");
    MeterRig b("40");
    a.rig.set(kRmsTime, 0.05);
    b.rig.set(kRmsTime, 0.4);
    b.rig.set(kRmsTime2, 0.05);
    b.rig.set(kUseTime2, 1.0);
    const std::vector<double> x = moduletest::noiseSignal(4800, 2);
    a.setSignal(x);
    b.setSignal(x);
    CModMeterModule& ma = a.start();
    CModMeterModule& mb = b.start();
    a.rig.run(ma, 4800);
    b.rig.run(mb, 4800);
    const std::vector<Record> ra = a.records();
    const std::vector<Record> rb = b.records();
    ASSERT_EQ(ra.size(), rb.size());
    for (size_t k = 0; k < ra.size(); ++k) EXPECT_EQ(ra[k].level1, rb[k].level1);
}

TEST(MeterTest, InvertedReadOutNeverPostsInfinity) {
    MeterRig m("40", false, false, true);
    m.rig.set(kRmsTime, 0.0);
    std::vector<double> x(2400, 0.0);
    for (int i = 1200; i < 2400; ++i) x[size_t(i)] = 0.25;
    m.setSignal(x);
    CModMeterModule& meter = m.start();
    m.rig.run(meter, 2400, 1200);
    const std::vector<Record> r = m.records();
    ASSERT_EQ(r.size(), 2u);
    // Silence: the reciprocal of the floor, +300 dB, where 1/0 would be infinite.
    EXPECT_EQ(r[0].level1, 1e15);
    EXPECT_EQ(r[0].level2, 1e15);
    EXPECT_EQ(20.0 * std::log10(r[0].level1), 300.0);
    // A level of 0.25 posts 4.
    EXPECT_NEAR(r[1].level1, 4.0, 1e-12);
    EXPECT_NEAR(r[1].level2, 4.0, 1e-12);
}

TEST(MeterTest, CompressionWithBiasStaysDefinedInSilence) {
    // A bias time of zero follows the signal at once, so silence drives the bias to zero.
    MeterRig m("40", false, true);
    m.rig.set(kUseBias, 1.0);
    m.rig.set(kBiasTime, 0.0);
    std::vector<double> x(4800, 0.0);
    for (int i = 0; i < 1200; ++i) x[size_t(i)] = 0.5;
    m.setSignal(x);
    CModMeterModule& meter = m.start();
    m.rig.run(meter, 4800);
    const std::vector<Record> r = m.records();
    ASSERT_EQ(r.size(), 4u);
    for (const Record& rec : r) EXPECT_TRUE(std::isfinite(rec.level1) && std::isfinite(rec.level2));
}

// ---- Definition and terminal ---------------------------------------------------------------------------

TEST(MeterTest, TerminalFromADefinitionPostsUnderItsName) {
    std::string defs = R"(<definitions><core:object name="tcvt"><audio:cvt-real name="real"/></core:object>
        <audio:modMeter name="flt" fps="40">
            <audio:param-alloc name="s0" param-name="peak-time" index="0"/>
            <audio:param-alloc name="s1" param-name="rms-time" index="1"/>
            <audio:param-alloc name="s2" param-name="gain" index="2"/>)";
    defs += audiotest::realParamDef("peak-time", "0", "10", "0.1") +
            audiotest::realParamDef("rms-time", "0", "10", "0") +
            audiotest::realParamDef("gain", "0", "10", "1");
    defs += "</audio:modMeter></definitions>";

    CAudioVizCollector viz;
    audiotest::TerminalRig<CModMeterDef, CModMeter, CModMeterModule> rig(defs, kRate);
    rig.context.vizCollector = &viz;
    auto* entry = viz.acquireVizEntry(CString("plugin.flt"));
    viz.prepareQueues(entry);
    viz.applyListenDelta(entry, 1, -1);
    const std::vector<double> x = audiotest::uniformNoise(4800, 3);
    for (int32_t at = 0; at < 4800; at += 480) {
        double* b = rig.pool->acquire(480 * 8);
        for (int32_t i = 0; i < 480; ++i) b[i] = x[size_t(at + i)];
        rig.input->descs[0].buffer = b;
        rig.input->blockLength = 480;
        rig.term->process();
        rig.sink->process();
        EXPECT_TRUE(rig.sink->samples.empty()); // no audio comes out
    }
    EXPECT_NE(CObjectTypeRegistry::findCreator(CString("audio:modMeter")), nullptr);
    CModMeterModule& meter = rig.module();
    EXPECT_EQ(meter.outputCount, 0);
    EXPECT_EQ(meter.interval(), 1200);
    EXPECT_EQ(meter.peakSteps(), 4);
    EXPECT_EQ(meter.vizEntry(), entry);
    EXPECT_EQ(viz.queuedCount(entry), 4);
}

} // namespace

} // namespace metertest
