// The oversampling chains as the product defines them: the stages each mode and host value
// builds, how a change adds or removes only the stages that differ, the latency a chain reports
// against the delay a signal really takes through it, and the stop-band rejection of the stage
// filters. Expected chains, stage counts and latencies are worked out by hand from the stage
// rules and the filter designs (FIR half-lengths from the design formula at 44,100 Hz).
#include "ParamTestSupport.h"
#include "ProcessGraphTestSupport.h"
#include "ProductTreeSupport.h"

#include "Audio/DCDAW/CDCDAWContext.h"
#include "Audio/Env/CAudioLogQueue.h"
#include "Audio/Graph/CAudioProcessDefBase.h"
#include "Audio/Params/CAudioParamUpdate.h"
#include "Audio/Processes/CFFTPool.h"
#include "Audio/Processes/CModDecimator.h"
#include "Audio/Processes/CModInterpolator.h"
#include "Audio/Processes/CModProcessSwitch.h"
#include "Audio/Processes/CModResampler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

namespace audiotest {

extern constinit thread_local uint64_t t_mallocCount; // AllocationProbe.cpp

namespace resamplerchaintest {

namespace {

constexpr double kHostRate = 48000.0;

// Two resamplers as the main process has them, their slots remapped to the instance's
// parameters.
std::string resamplerDefinitions() {
    std::string xml = "<definitions>";
    for (const char* side : {"true", "false"}) {
        xml += std::string("<audio:modResampler name=\"") + (side[0] == 't' ? "tup" : "tdown") +
               "\" is-upsampler=\"" + side + "\" xfade-length=\"0.015\">";
        xml += R"(<audio:param-alloc name="s0" param-name="mode" index="0"/>
                  <audio:param-alloc name="s1" param-name="host-mode" index="1"/>
                  <audio:param-remap name="r"><content value="mode=/plugin.modMain.oversampling;host-mode=/plugin.modMain.host-oversampling-mode"/></audio:param-remap>
                  </audio:modResampler>)";
    }
    xml += "</definitions>";
    return xml;
}

// A sink that only lets go of what it receives: it takes no memory of its own.
class CQuietSink : public CAudioProcessBase {
public:
    void process() override {
        prepareBlock();
        finishBlock();
    }
};

// Processes made from definitions, wired in a row from a one-channel input to a sink.
class ChainRig {
public:
    // paths: the definitions, names: the process names, in signal order.
    ChainRig(const std::vector<const char*>& paths, const std::vector<const char*>& names,
             double rate = kHostRate)
        : tree(resamplerDefinitions()) {
        EXPECT_EQ(tree.error, std::vector<std::string>{});
        context.env = inst.env;
        context.collector = inst.collector;
        context.kernelContext = &kernels;
        // Idle FFT objects for the linear-phase filters: set-up inside a block never builds one.
        CFFTPool::releaseIdle();
        for (int32_t order = 5; order <= 15; ++order) CFFTPool::reserve(order, 8);
        // The instance's registries give the main process's parameters their definitions; here
        // the rig does it for the three the chains read.
        for (const char* param : {"oversampling", "host-oversampling-mode", "lp-oversampling-enable"}) {
            std::string full = std::string("plugin.modMain.") + param;
            inst.collector->getParam(CString(full.c_str()))
                ->bindInfoFromDefs({{CString("plugin"), CString("audio")}}, nullptr,
                                   CAudioParamChangeContext());
        }
        for (size_t i = 0; i < paths.size(); ++i) {
            names_.push_back(std::make_unique<CString>(names[i]));
            auto* def = tree.find<CAudioProcessDefBase>(paths[i]);
            CAudioProcessBase* made = nullptr;
            EXPECT_EQ(
                takeLines(def->createProcess(made, names_.back().get(), &context, 0, 0, pool, false, false)),
                std::vector<std::string>{});
            if (!processes.empty()) processes.back()->addInput(made, 0, 0);
            processes.push_back(made);
        }
        sink = new CTestSink();
        sink->setCreationFields(&sinkName, nullptr, &context, 0, 0, pool);
        quiet.setCreationFields(&sinkName, nullptr, &context, 0, 0, pool);
        processes.back()->addInput(sink, 0, 0);
        input = processes.front()->addOutput(0, 0);
        inst.collector->handOverPendingUpdates();
        CAudioChannelDesc d[kAudioMaxDescriptors];
        d[0] = CAudioChannelDesc{0, 0, 0};
        input->setFormat(d, 1, rate);
    }
    ~ChainRig() {
        for (CAudioProcessBase* p : processes) p->disconnectAll();
        sink->disconnectAll();
        quiet.disconnectAll();
        for (CAudioProcessBase* p : processes) delete p;
        delete sink;
        CAudioLogQueue::global().drain();
    }

    // One block through the row, as the render thread runs it (stages are built inside it); what
    // reached the sink.
    std::vector<double> runBlock(const double* x, int32_t frames) {
        CAudioRenderScope scope;
        double* b = pool->acquire(frames > 0 ? frames * 8 : 8);
        for (int32_t i = 0; i < frames; ++i) b[i] = x[i];
        input->descs[0].buffer = b;
        input->blockLength = frames;
        for (CAudioProcessBase* p : processes) p->process();
        sink->process();
        return sink->samples.empty() ? std::vector<double>{} : sink->samples[0];
    }
    // Hands the row's output to a sink that keeps nothing instead. [for allocation counts]
    void useQuietSink() {
        processes.back()->removeInput(sink, 0, 0);
        processes.back()->addInput(&quiet, 0, 0);
    }
    // One block into the quiet sink.
    void runQuietBlock(const double* x, int32_t frames) {
        CAudioRenderScope scope;
        double* b = pool->acquire(frames * 8);
        for (int32_t i = 0; i < frames; ++i) b[i] = x[i];
        input->descs[0].buffer = b;
        input->blockLength = frames;
        for (CAudioProcessBase* p : processes) p->process();
        quiet.process();
    }
    // x through the row in blocks of frames.
    std::vector<double> run(const std::vector<double>& x, int32_t frames = 64) {
        std::vector<double> y;
        for (size_t at = 0; at + size_t(frames) <= x.size(); at += size_t(frames)) {
            const std::vector<double> out = runBlock(x.data() + at, frames);
            y.insert(y.end(), out.begin(), out.end());
        }
        return y;
    }
    void write(const char* paramName, double value) {
        CAudioParam* p = inst.collector->getParam(CString(paramName));
        ASSERT_NE(p, nullptr) << paramName;
        CAudioParamUpdate u = Write{0, 0, {value}}.update();
        u.values = &value;
        u.isSingleGroup = p->info() && p->info()->isSingleGroup;
        u.isSingleElement = p->info() && p->info()->isSingleElement;
        p->applyUpdate(u, nullptr, CAudioParamChangeContext());
        inst.collector->handOverPendingUpdates();
    }
    void setModes(double mode, double host) {
        write("plugin.modMain.oversampling", mode);
        write("plugin.modMain.host-oversampling-mode", host);
    }
    const CAudioProcessDefBase* def(const char* path) const { return tree.find<CAudioProcessDefBase>(path); }

    Instance inst;
    ProductTree tree;
    CDCDAWContext kernels; // outlives the processes, whose modules hold its buffers
    CBlockBufferPool* pool = kernels.getRow(0);
    CAudioProcessContext context;
    std::vector<std::unique_ptr<CString>> names_;
    const CString sinkName{"plugin.sink"};
    std::vector<CAudioProcessBase*> processes;
    CTestSink* sink = nullptr;
    CQuietSink quiet;
    CAudioProcessConnection* input = nullptr;
};

// The upsampler and downsampler of the main process, back to back.
struct RoundTrip : ChainRig {
    RoundTrip()
        : ChainRig({"tup", "tdown"}, {"plugin.modMain.modUpsampler", "plugin.modMain.modDownsampler"}) {}
    CModResampler* up() const { return dynamic_cast<CModResampler*>(processes[0]); }
    CModResampler* down() const { return dynamic_cast<CModResampler*>(processes[1]); }
    // The chain in signal order: 'I' interpolator, 'D' decimator, 'S' steep filter of its side,
    // 's' soft filter, '?' anything else.
    std::string shape(const CModResampler* r) const {
        std::string text;
        for (int32_t i = 0; i < r->childCount(); ++i) {
            const CAudioProcessDefBase* d = r->childAt(i)->definition();
            if (d == def("audio.modUpsamplerInterpolator"))
                text += 'I';
            else if (d == def("audio.modDownsamplerDecimator"))
                text += 'D';
            else if (d == def(r->isUpsampler() ? "audio.modUpsamplerFilterSteep"
                                               : "audio.modDownsamplerFilterSteep"))
                text += 'S';
            else if (d == def("audio.modResamplerFilterSoft"))
                text += 's';
            else
                text += '?';
        }
        return text;
    }
    // A unit impulse at kImpulseAt: the stage filters take a first sample as the level that came
    // before it, so the signal starts from silence.
    static constexpr size_t kImpulseAt = 64;
    std::vector<double> impulse(size_t n) const {
        std::vector<double> x(n, 0.0);
        x[kImpulseAt] = 1.0;
        return x;
    }
};

const char* const kUpShapes[] = {"", "IS", "ISIs", "ISIsIs"};
const char* const kDownShapes[] = {"", "SD", "sDSD", "sDsDSD"};

TEST(ResamplerChain, EveryModeAndHostValueBuildsItsStages) {
    // Stages by mode (rows: Auto, 1X, 2X, 4X, 8X) and host value (columns -3 ... 3): a
    // non-negative host value leaves a fixed mode alone; "Auto" and a negative host value take
    // the host's factor.
    const int32_t stages[5][7] = {
        {3, 2, 1, 0, 1, 2, 3}, {3, 2, 1, 0, 0, 0, 0}, {3, 2, 1, 1, 1, 1, 1},
        {3, 2, 1, 2, 2, 2, 2}, {3, 2, 1, 3, 3, 3, 3},
    };
    RoundTrip rig;
    ASSERT_NE(rig.up(), nullptr);
    ASSERT_NE(rig.down(), nullptr);
    std::vector<double> x(64, 0.0);
    // Nothing before the first block: the chains start as pass-throughs.
    EXPECT_EQ(rig.up()->childCount(), 0);
    for (int32_t mode = 0; mode <= 4; ++mode) {
        for (int32_t host = -3; host <= 3; ++host) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << " host " << host);
            const int32_t n = stages[mode][host + 3];
            rig.setModes(mode, host);
            const std::vector<double> y = rig.runBlock(x.data(), 64);
            EXPECT_EQ(rig.shape(rig.up()), kUpShapes[n]);
            EXPECT_EQ(rig.shape(rig.down()), kDownShapes[n]);
            EXPECT_EQ(CModResampler::stageCount(mode, host), n);
            // The equaliser between the two runs at the oversampled rate; the host gets its
            // own rate and block length back.
            EXPECT_EQ(rig.down()->inputRate(), kHostRate * (1 << n));
            EXPECT_EQ(rig.sink->inputRate(), kHostRate);
            EXPECT_EQ(y.size(), 64u);
        }
    }
    EXPECT_EQ(rig.up()->isUpsampler(), true);
    EXPECT_EQ(rig.down()->isUpsampler(), false);
}

TEST(ResamplerChain, AChangeRebuildsOnlyTheStagesThatDiffer) {
    RoundTrip rig;
    std::vector<double> x(64, 0.0);
    auto children = [](const CModResampler* r) {
        std::vector<const CAudioProcessBase*> list;
        for (int32_t i = 0; i < r->childCount(); ++i) list.push_back(r->childAt(i));
        return list;
    };
    rig.setModes(4, 0); // 8X
    rig.runBlock(x.data(), 64);
    const auto up8 = children(rig.up());
    const auto down8 = children(rig.down());
    ASSERT_EQ(up8.size(), 6u);
    rig.setModes(2, 0); // 2X: the last four of the upsampler go, the first four of the downsampler
    rig.runBlock(x.data(), 64);
    EXPECT_EQ(children(rig.up()), std::vector<const CAudioProcessBase*>(up8.begin(), up8.begin() + 2));
    EXPECT_EQ(children(rig.down()), std::vector<const CAudioProcessBase*>(down8.begin() + 4, down8.end()));
    EXPECT_EQ(rig.shape(rig.up()), "IS");
    EXPECT_EQ(rig.shape(rig.down()), "SD");
    rig.setModes(3, 0); // 4X: one stage added at the far end, the first one kept
    rig.runBlock(x.data(), 64);
    EXPECT_EQ(rig.shape(rig.up()), "ISIs");
    EXPECT_EQ(rig.shape(rig.down()), "sDSD");
    EXPECT_EQ(rig.up()->childAt(0), up8[0]);
    EXPECT_EQ(rig.down()->childAt(3), down8[5]);

    // Names: the resampler's own name, the child's and the counter, which never goes back.
    std::vector<std::string> upNames, downNames;
    for (int32_t i = 0; i < 4; ++i) {
        upNames.push_back(str(rig.up()->childAt(i)->name()));
        downNames.push_back(str(rig.down()->childAt(i)->name()));
    }
    EXPECT_EQ(upNames, (std::vector<std::string>{"plugin.modMain.modUpsampler.modInterpInterp0",
                                                 "plugin.modMain.modUpsampler.modFilter1",
                                                 "plugin.modMain.modUpsampler.modInterpInterp6",
                                                 "plugin.modMain.modUpsampler.modFilter7"}));
    EXPECT_EQ(downNames, (std::vector<std::string>{"plugin.modMain.modDownsampler.modFilter7",
                                                   "plugin.modMain.modDownsampler.modInterpDecim6",
                                                   "plugin.modMain.modDownsampler.modFilter1",
                                                   "plugin.modMain.modDownsampler.modInterpDecim0"}));
    // Back to 1X: empty chains pass the input straight through.
    rig.setModes(1, 0);
    std::vector<double> ramp(64);
    for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = double(i) - 20.0;
    EXPECT_EQ(rig.runBlock(ramp.data(), 64), ramp);
    EXPECT_EQ(rig.up()->childCount(), 0);
    EXPECT_EQ(rig.down()->childCount(), 0);
}

// The latency of a round trip, in host samples, with linear-phase stage filters. Every FIR is
// designed for 44,100 Hz (half-length N = 44,100^2 x 0.125 x length / freq, rounded down) and
// delays by N plus its convolver block: steep up 330 + 64 = 394, steep down 531 + 128 = 659,
// soft 32 + 32 = 64, at the rate it runs at. Interpolators double what they get, decimators halve
// it, an odd latency first made even by one sample:
//   2X: 394 -> 1,053 -> 527;
//   4X: 394 -> 788 -> 852 -> 916 -> 458 -> 1,117 -> 559;
//   8X: 852 -> 1,704 -> 1,768 -> 1,832 -> 916 -> 980 -> 490 -> 1,149 -> 575.
// The half-band IIR filters report none, so the IIR round trip reports 0 at every factor.
TEST(ResamplerChain, ReportedLatencyIsTheDelayOfTheRoundTrip) {
    const struct {
        int32_t mode;
        int32_t latency;
    } cases[] = {{2, 527}, {3, 559}, {4, 575}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        RoundTrip rig;
        rig.write("plugin.modMain.lp-oversampling-enable", 1.0);
        rig.setModes(c.mode, 0);
        const std::vector<double> y = rig.run(rig.impulse(4096));
        ASSERT_EQ(y.size(), 4096u);
        EXPECT_EQ(rig.sink->inputLatency(), c.latency);
        // The chain is linear-phase: its impulse response peaks at the latency and is symmetric
        // about it, with unit gain at DC.
        size_t peak = 0;
        for (size_t i = 0; i < y.size(); ++i)
            if (std::fabs(y[i]) > std::fabs(y[peak])) peak = i;
        EXPECT_EQ(peak, RoundTrip::kImpulseAt + size_t(c.latency));
        for (size_t k = 1; k < 200; ++k) EXPECT_NEAR(y[peak - k], y[peak + k], 1e-9) << k;
        double sum = 0.0;
        for (double v : y) sum += v;
        EXPECT_NEAR(sum, 1.0, 1e-6);
    }
    for (int32_t mode = 1; mode <= 4; ++mode) {
        RoundTrip rig;
        rig.setModes(mode, 0);
        rig.run(rig.impulse(256));
        EXPECT_EQ(rig.sink->inputLatency(), 0) << mode;
    }
}

// Level in dB of a whole-period sine of bin k in y[from, from + n), relative to amplitude 1.
double binLevel(const std::vector<double>& y, size_t from, size_t n, size_t k) {
    double re = 0.0, im = 0.0;
    for (size_t i = 0; i < n; ++i) {
        const double phase = 2.0 * std::numbers::pi * double((k * i) % n) / double(n);
        re += y[from + i] * std::cos(phase);
        im -= y[from + i] * std::sin(phase);
    }
    return 20.0 * std::log10(2.0 * std::hypot(re, im) / double(n) + 1e-300);
}

// Passes unit sines of bin k (of n-sample periods) through one stage filter switch at rate;
// returns the output level in dB once the filter has settled.
double stageGain(const char* path, bool linearPhase, size_t k) {
    constexpr size_t n = 4096;
    ChainRig rig({path}, {"plugin.modMain.modUpsampler.modFilter1"}, 96000.0);
    rig.write("plugin.modMain.lp-oversampling-enable", linearPhase ? 1.0 : 0.0);
    std::vector<double> x(5 * n);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = std::sin(2.0 * std::numbers::pi * double((k * i) % n) / double(n));
    const std::vector<double> y = rig.run(x);
    EXPECT_EQ(y.size(), x.size());
    if (y.size() != x.size()) return 0.0;
    return binLevel(y, 4 * n, n, k);
}

TEST(ResamplerChain, StageFiltersRejectTheirStopBand) {
    // Pass band at a tenth of the rate; the stop band swept from its edge to 0.49 of the rate in
    // steps of 0.01, in bins of 4,096-sample periods; the worst level counts. Edges: 0.30 of the
    // rate for the steep filters, 0.34 for the soft half-band, 0.38 for the soft FIR (65 taps cut
    // at 12,000 / 44,100 = 0.27 of the rate: a Kaiser transition of about 0.18 of the rate).
    // Bounds: the half-band designs are about 159 dB (steep) and 151 dB (soft) down over their
    // stop band; the Kaiser designs (beta 18 and 18.4) reach beyond that.
    const struct {
        const char* path;
        bool linearPhase;
        double edge;
        double rejection;
    } cases[] = {
        {"audio.modUpsamplerFilterSteep", false, 0.30, 155.0},
        {"audio.modDownsamplerFilterSteep", false, 0.30, 155.0},
        {"audio.modResamplerFilterSoft", false, 0.34, 148.0},
        {"audio.modUpsamplerFilterSteep", true, 0.30, 150.0},
        {"audio.modDownsamplerFilterSteep", true, 0.30, 150.0},
        {"audio.modResamplerFilterSoft", true, 0.38, 150.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.path << (c.linearPhase ? " FIR" : " IIR"));
        const double pass = stageGain(c.path, c.linearPhase, 410);
        double worst = -400.0;
        for (double f = c.edge; f < 0.495; f += 0.01)
            worst = std::max(worst, stageGain(c.path, c.linearPhase, size_t(std::lround(f * 4096.0))));
        std::printf("%s %s: pass band %.6f dB, stop band at most %.1f dB\n", c.path,
                    c.linearPhase ? "FIR" : "IIR", pass, worst);
        EXPECT_NEAR(pass, 0.0, 0.01);
        EXPECT_LT(worst, -c.rejection);
    }
}

// Once the chains are built, a block takes its buffers from the pool's free lists: no new memory
// and no waiting lock, with either kind of stage filter.
TEST(ResamplerChain, SteadyStateAllocatesNothing) {
    for (double linearPhase : {0.0, 1.0}) {
        SCOPED_TRACE(linearPhase);
        RoundTrip rig;
        rig.write("plugin.modMain.lp-oversampling-enable", linearPhase);
        rig.setModes(4, 0);
        rig.useQuietSink();
        std::vector<double> x(512);
        for (size_t i = 0; i < x.size(); ++i) x[i] = std::sin(0.01 * double(i));
        for (int32_t i = 0; i < 16; ++i) rig.runQuietBlock(x.data(), 512);
        ASSERT_EQ(rig.up()->childCount(), 6);
        AllocCounter allocations;
        MutexCounter locks;
        const uint64_t mallocs = t_mallocCount;
        for (int32_t i = 0; i < 16; ++i) rig.runQuietBlock(x.data(), 512);
        EXPECT_EQ(allocations.count(), 0u);
        EXPECT_EQ(t_mallocCount - mallocs, 0u);
        EXPECT_EQ(locks.count(), 0u);
    }
}

// While another thread holds the parameter map, a stage filter cannot bind its parameters on the
// render thread: the stage is taken out whole (no interpolator left without its filter), the
// block passes at the rate the chain has so far, and the stage is built at the next block.
TEST(ResamplerChain, AStageMetWithBusyParametersIsBuiltAtTheNextBlock) {
    RoundTrip rig;
    std::vector<double> x(64, 0.0);
    rig.setModes(2, 0);
    rig.runBlock(x.data(), 64);
    ASSERT_EQ(rig.shape(rig.up()), "IS");
    rig.setModes(3, 0);
    std::atomic<int> stage{0};
    std::thread holder([&] {
        CSpinLockGuard lock(rig.inst.collector->paramMapLock());
        stage = 1;
        while (stage != 2) std::this_thread::yield();
    });
    while (stage != 1) std::this_thread::yield();
    {
        MutexCounter locks;
        EXPECT_EQ(rig.runBlock(x.data(), 64).size(), 64u);
        EXPECT_EQ(locks.count(), 0u);
    }
    EXPECT_EQ(rig.shape(rig.up()), "IS");
    EXPECT_EQ(rig.shape(rig.down()), "SD");
    stage = 2;
    holder.join();
    EXPECT_EQ(rig.runBlock(x.data(), 64).size(), 64u);
    EXPECT_EQ(rig.shape(rig.up()), "ISIs");
    EXPECT_EQ(rig.shape(rig.down()), "sDSD");
    EXPECT_EQ(rig.down()->inputRate(), 4 * kHostRate);
}

// Every decimator of a chain gets twice the frames the interpolator on the other side made, so
// an odd host block comes back whole at every factor.
TEST(ResamplerChain, OddHostBlocksComeBackWhole) {
    for (int32_t mode = 1; mode <= 4; ++mode) {
        SCOPED_TRACE(mode);
        RoundTrip rig;
        rig.setModes(mode, 0);
        std::vector<double> x(64, 0.25);
        for (int32_t frames : {37, 1, 63}) EXPECT_EQ(rig.runBlock(x.data(), frames).size(), size_t(frames));
    }
}

TEST(ResamplerChain, ResolvesItsStageDefinitionsAtInit) {
    ProductTree tree(R"(<definitions><audio:modResampler name="r" is-upsampler="true"/></definitions>)");
    EXPECT_EQ(tree.error, std::vector<std::string>{});
    for (const char* path : {"audio.modUpsamplerInterpolator", "audio.modDownsamplerDecimator"})
        EXPECT_NE(tree.find<CAudioProcessDefBase>(path), nullptr);
    for (const char* path :
         {"audio.modUpsamplerFilterSteep", "audio.modDownsamplerFilterSteep", "audio.modResamplerFilterSoft"})
        EXPECT_NE(tree.find<CModProcessSwitchDef>(path), nullptr);
    EXPECT_NE(CObjectTypeRegistry::findCreator(CString("audio:modResampler")), nullptr);
}

TEST(ResamplerChain, AMissingStageDefinitionFailsInit) {
    // A tree without the product's stage definitions.
    AudioTree tree(R"(<definitions><audio:modResampler name="r" is-upsampler="false"/></definitions>)");
    Instance inst;
    CBlockBufferPool pool;
    CAudioProcessContext context;
    context.env = inst.env;
    context.collector = inst.collector;
    const CString name{"plugin.r"};
    CAudioProcessBase* made = nullptr;
    const std::vector<std::string> lines = takeLines(tree.find<CAudioProcessDefBase>("r")->createProcess(
        made, &name, &context, 0, 0, &pool, false, false));
    ASSERT_GE(lines.size(), 2u);
    EXPECT_NE(lines[0].find("modDownsamplerDecimator"), std::string::npos) << lines[0];
    bool located = false;
    for (const std::string& line : lines) located |= line.rfind("Audio/CModResampler", 0) == 0;
    EXPECT_TRUE(located);
    if (made) {
        made->disconnectAll();
        delete made;
    }
}

} // namespace
} // namespace resamplerchaintest
} // namespace audiotest
