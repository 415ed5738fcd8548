// One equaliser band as the product defines it: the switch "modFilter" of the group container runs
// the band variant of the band's filter type (the static filter, or the dynamic band plain,
// inverted or with a saturated filter). The switch is made from the product's definitions and
// reads the band's parameters through the names the group container leads its slots to.
#include "ParamTestSupport.h"
#include "ProcessGraphTestSupport.h"
#include "ProductTreeSupport.h"

#include "Audio/DCDAW/CDCDAWContext.h"
#include "Audio/Env/CAudioLogQueue.h"
#include "Audio/Graph/CAudioProcess.h"
#include "Audio/Graph/CAudioProcessDefBase.h"
#include "Audio/Graph/CAudioProcessTerminalBase.h"
#include "Audio/Params/CAudioParamAllocDef.h"
#include "Audio/Params/CAudioParamDef.h"
#include "Audio/Processes/CModFilterIIR.h"
#include "Audio/Processes/CModHalmEnvEQ.h"
#include "Audio/Processes/CModMetaTube.h"
#include "Audio/Processes/CModProcessSwitch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

namespace audiotest::bandvarianttest {
namespace {

constexpr double kRate = 48000.0;
constexpr const char* kSwitchDef = "audio.modMain.modHalmira.modFilter";
constexpr const char* kGroup = "plugin.modMain.modHalmira.";

// The remappings of the group container: the band's slots read the band's parameters.
constexpr const char* kBandRemaps[][2] = {
    {"modFilter.index", "eq-params.mode"},
    {"modFilter.freq", "eq-params.freq"},
    {"modFilter.bw", "eq-params.bw"},
    {"modFilter.gain", "eq-params.gain"},
    {"modFilter.dyn", "eq-params.dyn"},
    {"modFilter.attack", "dyn-params.attack"},
    {"modFilter.release", "dyn-params.release"},
    {"modFilter.env-attack", "dyn-params.envattack"},
    {"modFilter.env-release", "dyn-params.envrelease"},
};

std::string groupName(const char* shortName) {
    std::string full(kGroup);
    full += shortName;
    return full;
}

// A cookbook low-pass (octave bandwidth used as it stands) in long double.
struct LowPass {
    long double b0, b1, b2, a1, a2;
    long double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    LowPass(long double f, long double octaves) {
        const long double w0 = 2 * std::numbers::pi_v<long double> * f / kRate;
        const long double c = std::cos(w0), alpha = std::sin(w0) * std::sinh(std::log(2.0L) / 2 * octaves);
        const long double a0 = 1 + alpha;
        b0 = (1 - c) / 2 / a0, b1 = (1 - c) / a0, b2 = b0, a1 = -2 * c / a0, a2 = (1 - alpha) / a0;
    }
    double step(double x) {
        const long double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1, x1 = x, y2 = y1, y1 = y;
        return double(y);
    }
};

std::vector<double> noise(size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> dist(-0.5, 0.5);
    std::vector<double> x(n);
    for (double& v : x) v = dist(gen);
    return x;
}

// Band 0 of group 0: the switch made from the product's definition as the stack makes a copy of
// it, fed one channel, with a sink behind it.
class BandRig {
public:
    BandRig() {
        EXPECT_EQ(tree.error, std::vector<std::string>{});
        context.env = inst.env;
        context.collector = inst.collector;
        context.kernelContext = &kernels;
        for (const auto& remap : kBandRemaps)
            inst.collector->addRemap(CString(groupName(remap[0]).c_str()),
                                     CString(groupName(remap[1]).c_str()));
        def = tree.find<CModProcessSwitchDef>(kSwitchDef);
    }
    ~BandRig() {
        if (sw) sw->disconnectAll();
        if (sink) sink->disconnectAll();
        delete sw;
        delete sink;
        CAudioLogQueue::global().drain();
    }

    // Makes the switch; the band's parameters written before are read by its first block.
    bool build() {
        if (!def) return false;
        CAudioProcessBase* made = nullptr;
        EXPECT_EQ(takeLines(def->createProcess(made, &name, &context, 0, 0, pool, true, false)),
                  std::vector<std::string>{});
        sw = dynamic_cast<CModProcessSwitch*>(made);
        if (!sw) {
            delete made;
            return false;
        }
        sink = new CTestSink();
        sink->setCreationFields(&sinkName, nullptr, &context, 0, 0, pool);
        sw->addInput(sink, 0, 0);
        input = sw->addOutput(0, 0);
        inst.collector->handOverPendingUpdates();
        CAudioChannelDesc d[kAudioMaxDescriptors];
        d[0] = CAudioChannelDesc{0, 0, 0};
        input->setFormat(d, 1, kRate);
        return true;
    }

    // Writes band 0 of a parameter of the group (stored units: Hz, linear gain, octaves,
    // fractions, seconds).
    void write(const char* shortName, double value) {
        CAudioParam* p = inst.collector->getParam(CString(groupName(shortName).c_str()));
        // The group's parameters as the registries would describe them from the product's
        // definitions (the test instance has no registries).
        if (!p->info()) {
            std::string path("audio.modMain.modHalmira.");
            path += shortName;
            if (const auto* paramDef = tree.find<CAudioParamDef>(path.c_str()))
                p->setInfo(&paramDef->info(), nullptr, CAudioParamChangeContext());
        }
        CAudioParamUpdate u = Write{0, 0, {value}}.update();
        u.values = &value;
        u.isSingleGroup = p->info() && p->info()->isSingleGroup;
        p->applyUpdate(u, nullptr, CAudioParamChangeContext());
        inst.collector->handOverPendingUpdates();
    }

    // x through the band in blocks of 64; what reached the sink.
    std::vector<double> run(const std::vector<double>& x) {
        std::vector<double> y;
        for (size_t at = 0; at < x.size(); at += 64) {
            const int32_t frames = int32_t(std::min<size_t>(64, x.size() - at));
            double* b = pool->acquire(frames * 8);
            for (int32_t i = 0; i < frames; ++i) b[i] = x[at + size_t(i)];
            input->descs[0].buffer = b;
            input->blockLength = frames;
            sw->process();
            sink->process();
            EXPECT_EQ(sink->samples.size(), 1u);
            if (sink->samples.size() != 1u) return y;
            y.insert(y.end(), sink->samples[0].begin(), sink->samples[0].end());
        }
        return y;
    }

    const CAudioProcessDefBase* variant(const char* shortName) const {
        std::string path(kSwitchDef);
        path += '.';
        path += shortName;
        return tree.find<CAudioProcessDefBase>(path.c_str());
    }
    CAudioProcessBase* child() const { return sw && sw->childCount() == 1 ? sw->childAt(0) : nullptr; }
    // A process of the running dynamic variant by its short name.
    CAudioProcessBase* part(const char* shortName) const {
        auto* container = dynamic_cast<CAudioProcess*>(child());
        const CAudioProcess::CChild* entry = container ? container->findChild(CString(shortName)) : nullptr;
        return entry ? entry->process : nullptr;
    }

    Instance inst;
    ProductTree tree;
    CDCDAWContext kernels; // outlives the band, whose modules hold its buffers
    CBlockBufferPool* pool = kernels.getRow(0);
    CAudioProcessContext context;
    const CString name{"plugin.modMain.modHalmira.modFilter"};
    const CString sinkName{"plugin.sink"};
    const CModProcessSwitchDef* def = nullptr;
    CModProcessSwitch* sw = nullptr;
    CTestSink* sink = nullptr;
    CAudioProcessConnection* input = nullptr;
};

TEST(BandVariant, TheSwitchIsDefinedAsTheGroupStacksIt) {
    BandRig rig;
    ASSERT_NE(rig.def, nullptr);
    EXPECT_TRUE(rig.def->isStacked());
    EXPECT_EQ(str(rig.def->stackParam()), "^eq-params.band-count");
    EXPECT_EQ(rig.def->defaultIndex(), 0);
    EXPECT_FALSE(rig.def->isAllpassBank());
    std::vector<std::pair<int32_t, const CAudioProcessDefBase*>> entries;
    for (const auto& node : rig.def->entries()) {
        EXPECT_EQ(str(node.value.childName), "") << node.key;
        entries.emplace_back(node.key, node.value.definition);
    }
    EXPECT_EQ(entries, (std::vector<std::pair<int32_t, const CAudioProcessDefBase*>>{
                           {0, rig.variant("flt0")},
                           {1, rig.variant("flt1")},
                           {2, rig.variant("flt2")},
                           {3, rig.variant("flt3")},
                           {5, rig.variant("flt5")},
                           {6, rig.variant("flt6")},
                       }));
    // The type selects smoothly; the band count is the switch's own constant.
    ASSERT_NE(rig.def->findParamSlot(0), nullptr);
    EXPECT_EQ(str(rig.def->findParamSlot(0)->paramName()), "index");
    EXPECT_TRUE(rig.def->findParamSlot(0)->isSmoothUpdate());
    ASSERT_NE(rig.def->findParamSlot(1), nullptr);
    EXPECT_EQ(str(rig.def->findParamSlot(1)->paramName()), "count");
}

TEST(BandVariant, TheModulesReadTheProductsSettings) {
    // Constants that the variants' modules read from their own definitions, in stored units.
    const struct {
        const char* path;
        double value;
    } cases[] = {
        {"flt0.freq", 1000.0},
        {"flt0.gain", 1.0},
        {"flt0.bw", 1.0},
        {"flt1.modEnv.invert", 0.0},
        {"flt2.modEnv.invert", 1.0},
        {"flt5.modEnv.dyn", 1.0},
        {"flt6.modEnv.env-attack", 0.001},
        {"flt1.modLevelerIn.linking", 1.0},
        {"flt1.modLevelerFlt.mix", 0.0},
        {"flt2.modSignalMix.gain", 1.0},
        {"flt3.modFilter.modMetaTube.ratio-a", 1.0 / 1.3},
        {"flt3.modFilter.modMetaTube.ratio-b", 1.0 / 1.75},
        {"flt3.modFilter.modMetaTube.bias-I", -1.8},
        {"flt3.modFilter.modMetaTube.auto-gain-point", 1.009},
        {"flt3.modFilter.modMetaTube.feed-freq", 50.0},
        {"flt3.modFilter.modMetaTube.makeup-gain", 1.0},
        {"count", 0.0},
    };
    ProductTree tree;
    ASSERT_EQ(tree.error, std::vector<std::string>{});
    for (const auto& c : cases) {
        std::string path(kSwitchDef);
        path += '.';
        path += c.path;
        const auto* paramDef = tree.find<CAudioParamDef>(path.c_str());
        ASSERT_NE(paramDef, nullptr) << c.path;
        EXPECT_NEAR(paramDef->info().defaultValues.value(0, 0), c.value, 1e-12) << c.path;
    }
}

TEST(BandVariant, EveryFilterTypeRunsItsVariant) {
    // Types without an entry (Peaking Plain, the pass, notch, band-pass and multi-order peaking
    // types, and the unnamed 19 and 20) run the static band.
    const char* expected[21] = {"flt0", "flt1", "flt2", "flt3", "flt0", "flt5", "flt6",
                                "flt0", "flt0", "flt0", "flt0", "flt0", "flt0", "flt0",
                                "flt0", "flt0", "flt0", "flt0", "flt0", "flt0", "flt0"};
    BandRig rig;
    ASSERT_TRUE(rig.build());
    const std::vector<double> x = noise(128, 3);
    for (int32_t type = 0; type <= 20; ++type) {
        rig.write("eq-params.mode", double(type));
        std::vector<double> y = rig.run(x);
        // A change of content fades from the old band for 15 ms; one made meanwhile waits for it.
        for (int32_t k = 0; k < 100 && (rig.sw->isFading() || rig.sw->currentIndex() != type); ++k)
            y = rig.run(x);
        EXPECT_FALSE(rig.sw->isFading()) << type;
        ASSERT_EQ(y.size(), x.size()) << type;
        ASSERT_NE(rig.child(), nullptr) << type;
        EXPECT_EQ(rig.sw->currentIndex(), type);
        EXPECT_EQ(rig.child()->definition(), rig.variant(expected[type])) << type;
        // The variant takes the switch's own name, so its names resolve as the switch's would.
        EXPECT_EQ(str(rig.child()->name()), "plugin.modMain.modHalmira.modFilter") << type;
        const bool isStatic = std::string(expected[type]) == "flt0";
        EXPECT_EQ(dynamic_cast<CModFilterIIR*>(rig.child()) != nullptr, isStatic) << type;
        EXPECT_EQ(dynamic_cast<CAudioProcess*>(rig.child()) != nullptr, !isStatic) << type;
        if (isStatic) continue;
        // The dynamic band: its envelope inverted only in flt2, its filter saturated only in flt3.
        auto* env = dynamic_cast<CModHalmEnvEQ*>(rig.part("modEnv"));
        ASSERT_NE(env, nullptr) << type;
        ASSERT_GE(env->instanceCount(), 1) << type;
        EXPECT_EQ(static_cast<CModHalmEnvEQModule&>(*env->instanceAt(0).module).isInverted(), type == 2)
            << type;
        for (const char* name : {"modAbsIn", "modLevelerIn", "modAbsFlt", "modLevelerFlt", "modSignalMix"})
            EXPECT_NE(rig.part(name), nullptr) << type << ' ' << name;
        CAudioProcessBase* filter = rig.part("modFilter");
        if (type == 3) {
            auto* saturated = dynamic_cast<CAudioProcess*>(filter);
            ASSERT_NE(saturated, nullptr);
            const CAudioProcess::CChild* inner = saturated->findChild(CString("modFilter"));
            const CAudioProcess::CChild* tube = saturated->findChild(CString("modMetaTube"));
            ASSERT_TRUE(inner && tube);
            EXPECT_NE(dynamic_cast<CModFilterIIR*>(inner->process), nullptr);
            EXPECT_NE(dynamic_cast<CModMetaTube*>(tube->process), nullptr);
        } else {
            EXPECT_NE(dynamic_cast<CModFilterIIR*>(filter), nullptr) << type;
        }
    }
}

TEST(BandVariant, TheStaticBandIsTheBandFilter) {
    // Lo-pass 12 at 1,000 Hz, 1 octave, from the band's parameters.
    BandRig rig;
    rig.write("eq-params.mode", 7);
    rig.write("eq-params.freq", 1000);
    rig.write("eq-params.bw", 1);
    rig.write("eq-params.gain", 1);
    ASSERT_TRUE(rig.build());
    const std::vector<double> x = noise(2048, 5);
    const std::vector<double> y = rig.run(x);
    ASSERT_EQ(y.size(), x.size());
    EXPECT_EQ(rig.child()->definition(), rig.variant("flt0"));
    LowPass reference(1000.0L, 1.0L);
    for (size_t i = 0; i < x.size(); ++i) ASSERT_NEAR(y[i], reference.step(x[i]), 1e-12) << i;
}

TEST(BandVariant, WithoutDynamicsTheDynamicBandIsItsFilterOrItsInput) {
    // A 9 dB peak at 2,000 Hz: with "dyn" 0 the envelope is constant, so the plain dynamic band
    // gives the filtered signal (the stage "Peaking Plain" makes on its own) and the inverted one
    // the dry input.
    const std::vector<double> x = noise(2048, 7);
    auto runType = [&](double type) {
        BandRig rig;
        rig.write("eq-params.mode", type);
        rig.write("eq-params.freq", 2000);
        rig.write("eq-params.bw", 1.5);
        rig.write("eq-params.gain", std::pow(10.0, 9.0 / 20.0));
        rig.write("eq-params.dyn", 0);
        EXPECT_TRUE(rig.build());
        return rig.sw ? rig.run(x) : std::vector<double>();
    };
    const std::vector<double> plain = runType(4);
    const std::vector<double> dynamic = runType(1);
    const std::vector<double> inverted = runType(2);
    ASSERT_EQ(plain.size(), x.size());
    ASSERT_EQ(dynamic.size(), x.size());
    ASSERT_EQ(inverted.size(), x.size());
    double difference = 0.0;
    for (size_t i = 0; i < x.size(); ++i) {
        ASSERT_NEAR(dynamic[i], plain[i], 1e-12) << i;
        ASSERT_NEAR(inverted[i], x[i], 1e-12) << i;
        difference = std::max(difference, std::abs(plain[i] - x[i]));
    }
    EXPECT_GT(difference, 0.05); // the peak does filter
}

TEST(BandVariant, FullDynamicsHoldBackABoost) {
    // A 12 dB peak with "dyn" 100 %: the filtered level rises above the input level, so the
    // envelope falls below 1 and the band applies only part of the boost; steady noise keeps it
    // there. The part lies between the dry input and the plain filter's output.
    const std::vector<double> x = noise(9600, 13);
    auto runType = [&](double type) {
        BandRig rig;
        rig.write("eq-params.mode", type);
        rig.write("eq-params.freq", 3000);
        rig.write("eq-params.bw", 2);
        rig.write("eq-params.gain", std::pow(10.0, 12.0 / 20.0));
        rig.write("eq-params.dyn", 1);
        EXPECT_TRUE(rig.build());
        return rig.sw ? rig.run(x) : std::vector<double>();
    };
    const std::vector<double> plain = runType(4);
    const std::vector<double> dynamic = runType(1);
    ASSERT_EQ(plain.size(), x.size());
    ASSERT_EQ(dynamic.size(), x.size());
    double boost = 0.0, applied = 0.0;
    for (size_t i = x.size() / 2; i < x.size(); ++i) {
        boost += (plain[i] - x[i]) * (plain[i] - x[i]);
        applied += (dynamic[i] - x[i]) * (dynamic[i] - x[i]);
    }
    EXPECT_GT(boost, 0.0);
    EXPECT_LT(applied, 0.9 * boost);
    EXPECT_GT(applied, 0.01 * boost);
}

TEST(BandVariant, EveryDynamicVariantCarriesTheBandSignal) {
    // Full dynamics on a boost: each dynamic variant, its envelope and mix wired, hands on a
    // finite signal that is not the dry input.
    const std::vector<double> x = noise(4800, 9);
    for (double type : {1.0, 2.0, 3.0, 5.0, 6.0}) {
        BandRig rig;
        rig.write("eq-params.mode", type);
        rig.write("eq-params.freq", 500);
        rig.write("eq-params.bw", 2);
        rig.write("eq-params.gain", 4.0);
        rig.write("eq-params.dyn", 1);
        ASSERT_TRUE(rig.build());
        const std::vector<double> y = rig.run(x);
        ASSERT_EQ(y.size(), x.size()) << type;
        double difference = 0.0;
        for (size_t i = 0; i < y.size(); ++i) {
            ASSERT_TRUE(std::isfinite(y[i])) << type << ' ' << i;
            difference = std::max(difference, std::abs(y[i] - x[i]));
        }
        EXPECT_GT(difference, 1e-3) << type;
    }
}

} // namespace
} // namespace audiotest::bandvarianttest
