// The spectrum analyser module over its parameters and the audio environment: defaults and
// rounding of the settings, which parameter changes start the accumulation over and which only
// change the hop and coefficients, the clock and the visual-data rate taken from the environment.
#include "Audio/Processes/CModSpectrum.h"
#include "Core/Base/CMemoryPool.h"

#include "ModuleRigSupport.h"
#include "TerminalRigSupport.h"

#include "Audio/Channel/CAudioVizCollector.h"
#include "Audio/Channel/CAudioVizData.h"
#include "Audio/Env/CAudioEnv.h"
#include "Audio/Processes/CFFTPool.h"
#include "Core/Base/ByteOrder.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CWriteSeqBuffer.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <map>
#include <string>
#include <thread>

namespace audiotest {
extern constinit thread_local size_t t_failMallocAbove; // AllocationProbe.cpp
}

namespace modspectrumtest {

using namespace moduletest;

namespace {

using M = CModSpectrumModule;

const double kRms = 1.0 / std::sqrt(2.0);

// A module rig whose owner's record carries an audio environment.
class SpectrumRig {
public:
    explicit SpectrumRig(double rate = 44100.0) : rig(M::kSlotCount, rate), rate(rate) {
        for (int32_t order = 6; order <= 11; ++order) CFFTPool::reserve(order, 2);
        context.env = &env;
        rig.owner.context = &context;
        rig.addInput(0);
    }
    std::vector<double> sine(size_t n, int32_t bin, int32_t length, double amplitude = 1.0) const {
        std::vector<double> x(n);
        for (size_t i = 0; i < n; ++i)
            x[i] = amplitude * std::sin(2.0 * 3.141592653589793 * double(bin) * double(i % size_t(length)) /
                                        double(length));
        return x;
    }
    void feed(M& m, const std::vector<double>& x, int32_t block = 256) {
        rig.port0.signals[0] = x;
        rig.run(m, int32_t(x.size()), block);
    }

    CAudioEnv env;
    CAudioProcessContext context;
    Rig<M> rig;
    double rate;
};

} // namespace

TEST(ModSpectrum, DefaultsAt44k1AndTheInitialVizRate) {
    SpectrumRig r(44100.0);
    M& m = r.rig.start();
    EXPECT_EQ(m.outputCount, 0); // measures only
    const CSpectrumAnalyser& a = m.analyser();
    EXPECT_EQ(a.length(), 2048);
    EXPECT_EQ(a.binCount(), 1025);
    EXPECT_EQ(a.hop(), 1024);
    EXPECT_EQ(a.settings().window, kAnalysisWindowHann);
    EXPECT_EQ(a.settings().type[0], CSpectrumAnalyser::kRtAvg);
    EXPECT_FALSE(a.hasSecondary());
    const double x = 1024.0 / (0.3 * 44100.0);
    EXPECT_NEAR(a.alpha1(), 1.0 - std::pow(10.0, -x), 1e-15);
    EXPECT_NEAR(a.alpha2(), 1.0 - std::pow(10.0, -2.0 * x), 1e-15);
    EXPECT_EQ(a.framesPerPublication(), 1); // 44100 / (1024 x 30) = 1.43
    r.feed(m, std::vector<double>(1024 * 5, 0.1));
    EXPECT_EQ(m.publishedCount(0), 5);
    EXPECT_EQ(m.publishedCount(1), 0);
}

struct SettingCase {
    double blockSize, window, overlap, type;
    int32_t length, windowType, hop, spectrumType;
};

class ModSpectrumSettings : public ::testing::TestWithParam<SettingCase> {};

TEST_P(ModSpectrumSettings, SelectionsAreRoundedHalfAwayFromZero) {
    const SettingCase c = GetParam();
    SpectrumRig r(44100.0);
    r.rig.set(M::kSlotBlockSize, c.blockSize);
    r.rig.set(M::kSlotWindow, c.window);
    r.rig.set(M::kSlotOverlap, c.overlap);
    r.rig.set(M::kSlotType, c.type);
    M& m = r.rig.start();
    EXPECT_EQ(m.analyser().length(), c.length);
    EXPECT_EQ(m.analyser().settings().window, c.windowType);
    EXPECT_EQ(m.analyser().hop(), c.hop);
    EXPECT_EQ(m.analyser().settings().type[0], c.spectrumType);
}

INSTANTIATE_TEST_SUITE_P(Cases, ModSpectrumSettings,
                         ::testing::Values(
                             // 65,536 points at 95 %: hop rnd(3276.8) = 3277.
                             SettingCase{10.0, 0.0, 0.95, 0.0, 65536, 0, 3277, 0},
                             // 4.5 rounds to 5 (2048), 2.5 to 3 (Dome), 1.5 to 2 ("Avg").
                             SettingCase{4.5, 2.5, 0.5, 1.5, 2048, 3, 1024, 2},
                             SettingCase{4.49, 1.49, 0.75, 3.6, 1024, 1, 256, 4},
                             SettingCase{0.0, 2.0, 0.5, 4.0, 64, 2, 32, 4}));

struct RestartCase {
    const char* what;
    int32_t slot;
    double value;
    bool secondaryOn;
    bool restarts;
    int32_t framesAfter = 2; // frames in the 64 samples after the change when it does not restart
};

class ModSpectrumRestart : public ::testing::TestWithParam<RestartCase> {};

// A "Max" curve holds the peak of a loud stretch until the accumulation starts over; silence
// after the change tells the two apart. The secondary curve, when on, is "Avg".
TEST_P(ModSpectrumRestart, OnlySomeChangesStartTheAccumulationOver) {
    const RestartCase c = GetParam();
    SpectrumRig r(48000.0);
    r.rig.set(M::kSlotBlockSize, 0.0); // 64 points, hop 32
    r.rig.set(M::kSlotType, 1.0);
    r.rig.set(M::kSlotSecType, 2.0);
    r.rig.set(M::kSlotSecEnable, c.secondaryOn ? 1.0 : 0.0);
    r.env.vizDataRate = 48000.0 / 32.0; // every frame published
    M& m = r.rig.start();
    r.feed(m, r.sine(64 * 8, 4, 64));
    EXPECT_NEAR(m.analyser().curveValue(0, 4), kRms, 1e-12);
    const int32_t secondaryFrames = m.analyser().frameCount(1);
    EXPECT_EQ(secondaryFrames, c.secondaryOn ? 16 : 0);

    r.env.runningTime = 3.0;
    r.rig.set(c.slot, c.value);
    r.rig.update(m, {c.slot});
    EXPECT_EQ(m.analyser().clock(), 3.0); // set from the environment at every update
    EXPECT_EQ(m.analyser().restartTime(), c.restarts ? 3.0 : 0.0) << c.what;
    r.feed(m, std::vector<double>(64, 0.0));
    if (c.restarts) {
        EXPECT_EQ(m.analyser().curveValue(0, 4), 0.0) << c.what;
    } else {
        EXPECT_NEAR(m.analyser().curveValue(0, 4), kRms, 1e-12) << c.what;
        if (c.secondaryOn) {
            EXPECT_EQ(m.analyser().frameCount(1), secondaryFrames + c.framesAfter) << c.what;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Slots, ModSpectrumRestart,
    ::testing::Values(RestartCase{"reset", M::kSlotReset, 1.0, false, true},
                      // Rewritten with its value: a change all the same.
                      RestartCase{"block size", M::kSlotBlockSize, 0.0, false, true},
                      RestartCase{"window", M::kSlotWindow, 1.0, false, true},
                      RestartCase{"type", M::kSlotType, 1.0, false, true},
                      RestartCase{"secondary on", M::kSlotSecEnable, 1.0, false, true},
                      RestartCase{"secondary off", M::kSlotSecEnable, 0.0, true, true},
                      RestartCase{"secondary type, off", M::kSlotSecType, 3.0, false, false},
                      RestartCase{"secondary type, on", M::kSlotSecType, 3.0, true, true},
                      RestartCase{"averaging time", M::kSlotAvgTime, 0.05, true, false},
                      // The next frame stays due 32 samples on, then comes every 16.
                      RestartCase{"overlap", M::kSlotOverlap, 0.75, true, false, 3}));

TEST(ModSpectrum, TakesClockAndVizRateFromTheEnvironment) {
    SpectrumRig r(48000.0);
    r.rig.set(M::kSlotBlockSize, 0.0); // 64 points, hop 32
    r.env.runningTime = 7.5;
    r.env.vizDataRate = 0.0; // no rate: 30 per second, 48000 / (32 x 30) = 50 frames
    M& m = r.rig.start();
    EXPECT_EQ(m.analyser().framesPerPublication(), 50);
    EXPECT_EQ(m.analyser().clock(), 7.5);
    r.feed(m, std::vector<double>(32 * 100, 0.5), 100);
    EXPECT_EQ(m.publishedCount(0), 2);
    EXPECT_NEAR(m.analyser().clock(), 7.5 + 3200.0 / 48000.0, 1e-12);
    EXPECT_NEAR(m.analyser().frameTime(), 7.5 + (3200.0 - 32.0) / 48000.0, 1e-12);
    // A faster rate takes effect at the next publication: 48000 / (32 x 300) = 5 frames.
    r.env.vizDataRate = 300.0;
    r.feed(m, std::vector<double>(32 * 60, 0.5), 100);
    EXPECT_EQ(m.publishedCount(0), 3 + 2);
}

TEST(ModSpectrum, ResetStartsOverWithTheEnvironmentsTime) {
    SpectrumRig r(48000.0);
    r.rig.set(M::kSlotBlockSize, 0.0);
    r.rig.set(M::kSlotType, 1.0); // "Max"
    M& m = r.rig.start();
    r.feed(m, r.sine(64 * 4, 4, 64));
    EXPECT_GT(m.analyser().curveValue(0, 4), 0.5);
    r.env.runningTime = 2.0;
    m.reset();
    EXPECT_EQ(m.analyser().curveValue(0, 4), 0.0);
    EXPECT_EQ(m.analyser().restartTime(), 2.0);
}

// ---- As the graph runs it ------------------------------------------------------------------------

namespace {

// Beside the product's definitions: a spectrum analyser "flt" with its eight parameters, 256
// points by default.
std::string spectrumDefinitions() {
    using audiotest::realParamDef;
    std::string d = R"(<definitions><core:object name="tcvt"><audio:cvt-real name="real"/></core:object>
        <audio:modSpectrum name="flt">)";
    const char* names[M::kSlotCount] = {"block-size", "window", "overlap",  "avg-time",
                                        "type",       "reset",  "sec-type", "sec-enable"};
    for (int32_t i = 0; i < M::kSlotCount; ++i)
        d += std::string("<audio:param-alloc name=\"s") + std::to_string(i) + "\" param-name=\"" + names[i] +
             "\" index=\"" + std::to_string(i) + "\"/>";
    d += realParamDef("block-size", "0", "10", "2") + realParamDef("window", "0", "3", "0") +
         realParamDef("overlap", "0", "0.95", "0.5") + realParamDef("avg-time", "0.005", "10", "0.3") +
         realParamDef("type", "0", "4", "0") + realParamDef("reset", "0", "1", "0") +
         realParamDef("sec-type", "0", "4", "3") + realParamDef("sec-enable", "0", "1", "0");
    d += "</audio:modSpectrum></definitions>";
    return d;
}

class SpectrumTerminalRig : public audiotest::TerminalRig<CModSpectrumDef, CModSpectrum, CModSpectrumModule> {
public:
    // withCollector: a visual-data collector beside the instance's parameter collector, in the
    // record the terminal was made with (its modules take their entries at their first block).
    explicit SpectrumTerminalRig(bool withCollector = false) : TerminalRig(spectrumDefinitions(), 48000.0) {
        for (int32_t order = 6; order <= 11; ++order) CFFTPool::reserve(order, 2);
        if (!withCollector) return;
        CObject* object = nullptr;
        EXPECT_EQ(audiotest::takeLines(inst.plugin->addChild(object, CString("audio:viz-collector"),
                                                             CString("viz-collector"), false)),
                  std::vector<std::string>{});
        viz = dynamic_cast<CAudioVizCollector*>(object);
        CError::destroy(viz->setAttr(CString("env"), CString("^audio-env"), false));
        CError::destroy(viz->setAttr(CString("param-collector"), CString("^param-collector"), false));
        CError::destroy(viz->setAttr(CString("export-slot-param"), CString(""), false));
        EXPECT_EQ(audiotest::takeLines(viz->init()), std::vector<std::string>{});
        context.vizCollector = viz;
    }
    // One block through the terminal; the module measures and sends nothing downstream.
    void analyse(const std::vector<double>& x, size_t from, int32_t frames) {
        double* b = pool->acquire(frames * 8);
        for (int32_t i = 0; i < frames; ++i) b[i] = x[from + size_t(i)];
        input->descs[0].buffer = b;
        input->blockLength = frames;
        term->process();
    }
    // Listens to a viz name as an editor would, applied as at the next render call.
    void listen(const char* name) {
        viz->listenEntry(viz->acquireVizEntry(CString(name)));
        viz->handOverListenChanges();
    }
    // The spectrum records of one batch, by viz name, in posting order (owned by the caller).
    std::map<std::string, std::vector<CAudioVizDataSpectrum*>> takeBatch() {
        std::map<std::string, std::vector<CAudioVizDataSpectrum*>> out;
        CWriteSeqBuffer buffer;
        EXPECT_EQ(audiotest::takeLines(viz->writeVizData(buffer, 30.0)), std::vector<std::string>{});
        std::vector<uint8_t> bytes(size_t(buffer.getSize()));
        buffer.copyTo(bytes.data());
        CMemoryReader reader(bytes.data(), int32_t(bytes.size()));
        uint8_t head[8];
        EXPECT_EQ(audiotest::takeLines(reader.read(head, 8)), std::vector<std::string>{});
        for (;;) {
            uint8_t c[4];
            EXPECT_EQ(audiotest::takeLines(reader.read(c, 4)), std::vector<std::string>{});
            const int32_t count = int32_t(loadLE32(c));
            if (count <= 0) break;
            CString name;
            EXPECT_EQ(audiotest::takeLines(reader.readString(name)), std::vector<std::string>{});
            auto& list = out[audiotest::str(name)];
            for (int32_t i = 0; i < count; ++i) {
                CAudioVizData* r = nullptr;
                EXPECT_EQ(audiotest::takeLines(CAudioVizData::readNew(reader, r)),
                          std::vector<std::string>{});
                EXPECT_TRUE(r && r->type() == CAudioVizData::kTypeSpectrum);
                list.push_back(static_cast<CAudioVizDataSpectrum*>(r));
            }
        }
        return out;
    }

    CAudioVizCollector* viz = nullptr; // a child of the instance, so it outlives the terminal
};

} // namespace

TEST(ModSpectrumTerminal, MeasuresEachChannelWithTheDefinitionsParameters) {
    SpectrumTerminalRig rig;
    ASSERT_NE(rig.term, nullptr);
    rig.inst.env->runningTime = 4.0;
    const std::vector<double> x(48000, 0.25);
    rig.analyse(x, 0, 64);
    ASSERT_EQ(rig.term->instanceCount(), 1);
    CModSpectrumModule& m = rig.module();
    EXPECT_EQ(m.outputCount, 0);
    EXPECT_EQ(rig.term->outputPointerCount(), 0);
    EXPECT_EQ(m.analyser().length(), 256); // the definition's default, 2
    EXPECT_EQ(m.analyser().hop(), 128);
    for (size_t at = 64; at < 2048; at += 64) rig.analyse(x, at, 64);
    EXPECT_EQ(m.analyser().frameCount(0), 0); // "RT Avg" counts no frames
    EXPECT_NEAR(m.analyser().clock(), 4.0 + 2048.0 / 48000.0, 1e-12);
    // 48000 / (128 x 30) = 12.5: 16 frames so far, one publication.
    EXPECT_EQ(m.publishedCount(0), 1);

    // A new block size reaches the module through the parameter and starts it over.
    rig.inst.env->runningTime = 9.0;
    rig.write("block-size", 4.0);
    rig.analyse(x, 0, 64);
    EXPECT_EQ(m.analyser().length(), 1024);
    EXPECT_EQ(m.analyser().restartTime(), 9.0);
}

// Records go to the collector only while someone listens, each curve to its own entry, carrying
// the curve and what the editor needs to place it.
TEST(ModSpectrumTerminal, PostsEachCurveToItsEntryWhileListenedTo) {
    SpectrumTerminalRig rig(true);
    ASSERT_NE(rig.viz, nullptr);
    rig.inst.env->vizDataRate = 48000.0 / 128.0; // every frame of 256 points at 50 %
    rig.write("avg-time", 0.005);
    rig.write("sec-enable", 1.0);
    rig.write("sec-type", 1.0); // "Max"
    // A full-scale sine on bin 8 of 256, 1,500 Hz.
    std::vector<double> x(48000);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = std::sin(2.0 * 3.141592653589793 * 8.0 * double(i % 256) / 256.0);
    for (size_t at = 0; at < 1280; at += 64) rig.analyse(x, at, 64);
    CModSpectrumModule& m = rig.module();
    ASSERT_NE(m.vizEntry(0), nullptr);
    EXPECT_EQ(m.vizEntry(0), rig.viz->findVizEntry(CString("plugin.flt")));
    EXPECT_EQ(m.vizEntry(1), rig.viz->findVizEntry(CString("plugin.flt-sec")));
    EXPECT_EQ(m.publishedCount(0), 10);
    EXPECT_EQ(m.publishedCount(1), 10);
    EXPECT_EQ(m.postedCount(0) + m.postedCount(1), 0); // nobody listens yet
    EXPECT_TRUE(rig.takeBatch().empty());

    // An editor listens to the secondary curve only.
    rig.listen("plugin.flt-sec");
    rig.inst.env->runningTime = 1.0;
    rig.write("avg-time", 0.005); // an update: the module clock follows the environment
    for (size_t at = 1280; at < 2560; at += 64) rig.analyse(x, at, 64);
    EXPECT_EQ(m.postedCount(0), 0);
    EXPECT_EQ(m.postedCount(1), 10);
    {
        auto batch = rig.takeBatch();
        ASSERT_EQ(batch.size(), 1u);
        const auto& sec = batch["plugin.flt-sec"];
        ASSERT_EQ(sec.size(), 10u);
        for (size_t j = 0; j < sec.size(); ++j) {
            const CAudioVizDataSpectrum& r = *sec[j];
            EXPECT_EQ(r.channel, 0);
            EXPECT_EQ(r.group, 0);
            EXPECT_EQ(r.band, 0);
            EXPECT_EQ(r.sourceSlot, -1);
            EXPECT_EQ(r.sampleRate, 48000.0);
            EXPECT_EQ(r.blockSize, 256);
            EXPECT_EQ(r.spectrumType, CSpectrumAnalyser::kMax);
            EXPECT_EQ(r.window, kAnalysisWindowHann);
            ASSERT_EQ(r.values.count(), 129);
            EXPECT_NEAR(r.values[8], 1.0 / std::sqrt(2.0), 1e-12);
            // The middle of the frame: 128 (j + 1) samples after the update at 1.0, less 128.
            EXPECT_NEAR(r.displayTime, 1.0 + double(128 * j) / 48000.0, 1e-12) << j;
            // "Max" reports the time since the last restart (the "sec-type" write, at 0).
            EXPECT_NEAR(r.averagingTime, 1.0 + double(128 * (j + 1)) / 48000.0, 1e-12) << j;
        }
        for (auto& [name, list] : batch)
            for (CAudioVizDataSpectrum* r : list) delete r;
    }

    // And to the primary one: both entries queue their own records.
    rig.listen("plugin.flt");
    for (size_t at = 2560; at < 3072; at += 64) rig.analyse(x, at, 64);
    auto batch = rig.takeBatch();
    ASSERT_EQ(batch["plugin.flt"].size(), 4u);
    ASSERT_EQ(batch["plugin.flt-sec"].size(), 4u);
    const CAudioVizDataSpectrum& primary = *batch["plugin.flt"].back();
    EXPECT_EQ(primary.spectrumType, CSpectrumAnalyser::kRtAvg);
    EXPECT_EQ(primary.averagingTime, 0.005);
    EXPECT_NEAR(primary.values[8], 1.0 / std::sqrt(2.0), 1e-12);
    for (auto& [name, list] : batch)
        for (CAudioVizDataSpectrum* r : list) delete r;
}

// Posting takes no waiting lock; a record whose bins cannot all be had is not posted at all, and
// posting resumes once memory is there again.
TEST(ModSpectrumTerminal, ARecordWithoutAllItsBinsIsNotPosted) {
    SpectrumTerminalRig rig(true);
    rig.write("block-size", 5.0); // 2,048 points: 1,025 bins, more than a pooled block holds
    rig.inst.env->vizDataRate = 48000.0 / 1024.0;
    const std::vector<double> x(48000, 0.5);
    rig.analyse(x, 0, 512);
    rig.listen("plugin.flt");
    CModSpectrumModule& m = rig.module();
    size_t at = 512;
    {
        audiotest::MutexCounter locks;
        for (; at < 4096 + 512; at += 512) rig.analyse(x, at, 512);
        EXPECT_EQ(locks.count(), 0u);
    }
    EXPECT_EQ(m.postedCount(0), 4);
    // Memory runs out: large blocks that earlier tests gave back are not there either.
    CMemoryPool::releaseKeptLarge();
    audiotest::t_failMallocAbove = 4096;
    for (; at < 8192 + 512; at += 512) rig.analyse(x, at, 512);
    audiotest::t_failMallocAbove = 0;
    EXPECT_EQ(m.publishedCount(0), 8);
    EXPECT_EQ(m.postedCount(0), 4);
    EXPECT_EQ(rig.viz->queuedCount(m.vizEntry(0)), 4);
    for (; at < 12288 + 512; at += 512) rig.analyse(x, at, 512);
    EXPECT_EQ(m.postedCount(0), 8);
    auto batch = rig.takeBatch();
    ASSERT_EQ(batch["plugin.flt"].size(), 8u);
    for (CAudioVizDataSpectrum* r : batch["plugin.flt"]) {
        EXPECT_EQ(r->values.count(), 1025);
        delete r;
    }
}

// A render thread analysing and posting while the main thread listens, stops listening and
// takes batches: every record arrives whole (run it under ThreadSanitizer too).
TEST(ModSpectrumTerminal, PostingOnTheRenderThreadWhileTheMainThreadTakesBatches) {
    SpectrumTerminalRig rig(true);
    rig.inst.env->vizDataRate = 48000.0 / 128.0; // every frame of 256 points at 50 %
    rig.write("sec-enable", 1.0);
    const std::vector<double> x(48000, 0.5);
    rig.analyse(x, 0, 64); // the module takes its entries
    CAudioVizCollector::CVizEntry* primary = rig.viz->acquireVizEntry(CString("plugin.flt"));
    CAudioVizCollector::CVizEntry* secondary = rig.viz->acquireVizEntry(CString("plugin.flt-sec"));
    std::atomic<bool> stop{false};
    std::thread render([&] {
        size_t at = 0;
        while (!stop.load()) {
            rig.viz->handOverListenChanges(); // as the wrapper does at every render call
            rig.analyse(x, at, 64);
            at = (at + 64) % (x.size() - 64);
        }
    });
    size_t records = 0;
    // At least 200 rounds, and on until a record came: on a loaded machine the render thread may
    // not have run yet (the bound of about 40 s only ends a render thread that never posts).
    for (int round = 0; round < 200 || (records == 0 && round < 200000); ++round) {
        if (round % 20 == 0) rig.viz->listenEntry(round % 40 == 0 ? primary : secondary);
        if (round % 20 == 10) rig.viz->unlistenEntry(round % 40 == 10 ? primary : secondary);
        auto batch = rig.takeBatch();
        for (auto& [name, list] : batch) {
            for (CAudioVizDataSpectrum* r : list) {
                EXPECT_EQ(r->values.count(), 129);
                EXPECT_EQ(r->blockSize, 256);
                EXPECT_EQ(r->spectrumType, name == "plugin.flt" ? 0 : 3) << name;
                ++records;
                delete r;
            }
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    stop.store(true);
    render.join();
    EXPECT_GT(records, 0u);
}

} // namespace modspectrumtest
