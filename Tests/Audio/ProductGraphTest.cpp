// The product's graph as an instance runs it: the root "modMain" made from the product's
// definitions, its parameters bound to their definitions as the registries bind them, fed a
// stereo input. What runs follows the parameters: the chain with mid/side, oversampling and solo
// engaged or not, the bands of each group by their count and filter type, and the analyser and
// meters only while they are enabled.
#include "ParamTestSupport.h"
#include "ProcessGraphTestSupport.h"
#include "ProductTreeSupport.h"

#include "Audio/DCDAW/CDCDAWContext.h"
#include "Audio/Env/CAudioLogQueue.h"
#include "Audio/Graph/CAudioProcess.h"
#include "Audio/Graph/CAudioProcessDefBase.h"
#include "Audio/Graph/CAudioProcessStack.h"
#include "Audio/Params/CAudioParamDef.h"
#include "Audio/Processes/CModOversampling.h"
#include "Audio/Processes/CModProcessSwitch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace audiotest::productgraphtest {
namespace {

constexpr double kRate = 48000.0;
constexpr int32_t kBlock = 256;

std::string shortName(const CAudioProcessBase* p) {
    const std::string full = str(p->name());
    const size_t dot = full.rfind('.');
    return dot == std::string::npos ? full : full.substr(dot + 1);
}

void collectDefs(CObject* object, std::vector<const CAudioParamDef*>& out) {
    if (const auto* def = dynamic_cast<const CAudioParamDef*>(object)) out.push_back(def);
    for (int32_t i = 0; i < object->children().count(); ++i) collectDefs(object->children()[i], out);
}

class ProductRig {
public:
    explicit ProductRig(int32_t channels = 2) {
        EXPECT_EQ(tree.error, std::vector<std::string>{});
        CAudioLogQueue::global().drain();
        context.env = inst.env;
        context.collector = inst.collector;
        context.kernelContext = &kernels;
        // The registries give every global parameter of the instance its definition's info.
        std::vector<const CAudioParamDef*> defs;
        if (CObject* audio = CObject::sharedRoot()->findObject(CString("audio.modMain")))
            collectDefs(audio, defs);
        for (const CAudioParamDef* def : defs) {
            if (!def->info().isGlobal) continue;
            const std::string name = "plugin" + str(def->info().name).substr(std::string("audio").size());
            inst.collector->getParam(CString(name.c_str()))
                ->setInfo(&def->info(), nullptr, CAudioParamChangeContext());
        }
        inst.collector->handOverPendingUpdates();
        def = tree.find<CAudioProcessDefBase>("audio.modMain");
        if (!def) return;
        EXPECT_EQ(takeLines(def->createProcess(root, &rootName, &context, 0, 0, pool, false, false)),
                  std::vector<std::string>{});
        if (!root) return;
        sink.setCreationFields(&sinkName, nullptr, &context, 0, 0, pool);
        input = root->addOutput(0, 0);
        root->addInput(&sink, 0, 0);
        CAudioChannelDesc d[kAudioMaxDescriptors];
        for (int32_t i = 0; i < channels; ++i) d[i] = CAudioChannelDesc{i, 0, 0};
        input->setFormat(d, channels, kRate);
    }
    ~ProductRig() {
        if (root) {
            root->disconnectAll();
            delete root;
        }
        sink.disconnectAll();
        CAudioLogQueue::global().drain();
    }

    // Writes element e of group g of plugin.modMain.<name> (stored units).
    void write(const char* name, int32_t g, int32_t e, double value) {
        const std::string full = std::string("plugin.modMain.") + name;
        CAudioParam* p = inst.collector->getParam(CString(full.c_str()));
        // A producer's switch gets its info from the visual-data collector when an editor listens.
        if (!p->info() && full.ends_with("-enable"))
            if (auto* viz = tree.find<CAudioParamDef>("audio.param-enable-viz"))
                p->setInfo(&viz->info(), nullptr, CAudioParamChangeContext());
        CAudioParamUpdate u = Write{g, e, {value}}.update();
        u.values = &value;
        if (p->info()) {
            u.isSingleGroup = p->info()->isSingleGroup;
            u.isSingleElement = p->info()->isSingleElement;
        }
        p->applyUpdate(u, nullptr, CAudioParamChangeContext());
        inst.collector->handOverPendingUpdates();
    }

    // Runs x (the same on every input channel) through the root; channel 0 of the output.
    std::vector<double> run(const std::vector<double>& x) {
        std::vector<double> y;
        for (size_t at = 0; at < x.size(); at += kBlock) {
            const int32_t frames = int32_t(std::min<size_t>(kBlock, x.size() - at));
            for (int32_t c = 0; c < input->channelCount; ++c) {
                double* b = pool->acquire(frames * 8);
                for (int32_t i = 0; i < frames; ++i) b[i] = x[at + size_t(i)];
                input->descs[c].buffer = b;
            }
            input->blockLength = frames;
            root->process();
            sink.process();
            if (sink.samples.empty()) {
                ADD_FAILURE() << "nothing reached the output";
                return y;
            }
            y.insert(y.end(), sink.samples[0].begin(), sink.samples[0].end());
        }
        return y;
    }
    void runSilence(int32_t frames = kBlock) { run(std::vector<double>(size_t(frames), 0.0)); }

    CAudioProcess* container() const { return dynamic_cast<CAudioProcess*>(root); }
    std::vector<std::string> chain() const {
        std::vector<std::string> names;
        if (!container()) return names;
        // The oversampled section's chain stands in its place.
        for (const CAudioProcessBase* p : container()->runList()) {
            if (const auto* section = dynamic_cast<const CModOversampling*>(p)) {
                for (int32_t i = 0; i < section->childCount(); ++i)
                    names.push_back(shortName(section->childAt(i)));
                continue;
            }
            names.push_back(shortName(p));
        }
        return names;
    }
    CAudioProcessBase* child(const char* name) const {
        const CAudioProcess::CChild* entry = container() ? container()->findChild(CString(name)) : nullptr;
        if (entry && entry->process) return entry->process;
        const CAudioProcess::CChild* sectionEntry =
            container() ? container()->findChild(CString("modOversampling")) : nullptr;
        const auto* section = sectionEntry ? dynamic_cast<CModOversampling*>(sectionEntry->process) : nullptr;
        for (int32_t i = 0; section && i < section->childCount(); ++i)
            if (shortName(section->childAt(i)) == name) return section->childAt(i);
        return nullptr;
    }
    // The variants the band switches of group 0 run, in series order (their definitions' names).
    std::vector<std::string> bands() const {
        std::vector<std::string> names;
        auto* stack = dynamic_cast<CAudioProcessStack*>(child("modHalmira"));
        if (!stack) return names;
        for (CAudioProcessBase* copy : stack->runList()) {
            if (copy->group() != 0) continue;
            auto* group = dynamic_cast<CAudioProcess*>(copy);
            const CAudioProcess::CChild* entry = group ? group->findChild(CString("modFilter")) : nullptr;
            auto* bandStack = entry ? dynamic_cast<CAudioProcessStack*>(entry->process) : nullptr;
            if (!bandStack) continue;
            for (CAudioProcessBase* band : bandStack->runList()) {
                auto* sw = dynamic_cast<CModProcessSwitch*>(band);
                const CAudioProcessBase* variant = sw && sw->childCount() == 1 ? sw->childAt(0) : nullptr;
                names.push_back(variant && variant->definition() ? str(variant->definition()->getShortName())
                                                                 : "?");
            }
        }
        return names;
    }

    ProductTree tree;
    Instance inst;
    CDCDAWContext kernels;
    CBlockBufferPool* pool = kernels.getRow(0);
    CAudioProcessContext context;
    const CString rootName{"plugin.modMain"};
    const CString sinkName{"plugin.sink"};
    const CAudioProcessDefBase* def = nullptr;
    CAudioProcessBase* root = nullptr;
    CTestSink sink;
    CAudioProcessConnection* input = nullptr;
};

std::vector<double> sine(double f, size_t n, double amplitude = 0.5) {
    std::vector<double> x(n);
    for (size_t i = 0; i < n; ++i) x[i] = amplitude * std::sin(2 * std::numbers::pi * f * double(i) / kRate);
    return x;
}

// Amplitude of the f component over the last `span` samples (a whole number of periods).
double amplitudeAt(const std::vector<double>& y, double f, size_t span) {
    double re = 0, im = 0;
    const size_t from = y.size() - span;
    for (size_t i = from; i < y.size(); ++i) {
        const double w = 2 * std::numbers::pi * f * double(i) / kRate;
        re += y[i] * std::cos(w);
        im += y[i] * std::sin(w);
    }
    return 2 * std::hypot(re, im) / double(span);
}

TEST(ProductGraph, TheDefaultChainSkipsWhatHasNothingToDo) {
    ProductRig rig;
    ASSERT_NE(rig.root, nullptr);
    rig.runSilence();
    EXPECT_EQ(rig.chain(), (std::vector<std::string>{"modInRouter", "modHalmira", "modOutGain", "modBypass",
                                                     "modOutRouter"}));
    // No editor listens: no analyser or meter exists.
    for (const char* name : {"modSpectrum", "modMeterOut", "modMeterIODiff"})
        EXPECT_EQ(rig.child(name), nullptr) << name;
    // Five bands per group by default, all "Off".
    EXPECT_EQ(rig.bands(), (std::vector<std::string>{"flt0", "flt0", "flt0", "flt0", "flt0"}));
}

TEST(ProductGraph, MidSideOversamplingAndSoloJoinTheChain) {
    ProductRig rig;
    ASSERT_NE(rig.root, nullptr);
    rig.write("io-params.ms-pairs", 0, 0, 1);
    rig.write("io-params.ms-pairs", 0, 1, 1);
    rig.write("oversampling", 0, 0, 3); // 4X
    rig.write("io-params.channel-group-solo", 0, 0, 1);
    rig.runSilence();
    EXPECT_EQ(rig.chain(),
              (std::vector<std::string>{"modInRouter", "modMSEncoder", "modUpsampler", "modHalmira",
                                        "modOutGain", "modDownsampler", "modGroupSolo", "modMSDecoder",
                                        "modBypass", "modOutRouter"}));
    rig.write("io-params.ms-pairs", 0, 0, 0);
    rig.write("io-params.ms-pairs", 0, 1, 0);
    rig.write("oversampling", 0, 0, 1);
    rig.write("io-params.channel-group-solo", 0, 0, 0);
    rig.runSilence();
    EXPECT_EQ(rig.chain(), (std::vector<std::string>{"modInRouter", "modHalmira", "modOutGain", "modBypass",
                                                     "modOutRouter"}));
}

TEST(ProductGraph, MetersAndAnalyserExistOnlyWhileEnabled) {
    ProductRig rig;
    ASSERT_NE(rig.root, nullptr);
    rig.write("modMeterOut-enable", 0, 0, 1);
    rig.write("modSpectrum-enable", 0, 0, 1);
    rig.runSilence();
    EXPECT_NE(rig.child("modMeterOut"), nullptr);
    EXPECT_NE(rig.child("modSpectrum"), nullptr);
    EXPECT_EQ(rig.child("modMeterIODiff"), nullptr);
    // "disable" keeps the analyser out even while an editor shows it.
    rig.write("modHalmira.spectrum-params.disable", 0, 0, 1);
    rig.runSilence();
    EXPECT_EQ(rig.child("modSpectrum"), nullptr);
    rig.write("modMeterOut-enable", 0, 0, 0);
    rig.runSilence();
    EXPECT_EQ(rig.child("modMeterOut"), nullptr);
}

TEST(ProductGraph, BandsFollowTheirCountAndFilterTypes) {
    ProductRig rig;
    ASSERT_NE(rig.root, nullptr);
    rig.write("modHalmira.eq-params.band-count", 0, 0, 3);
    rig.write("modHalmira.eq-params.mode", 0, 0, 1);
    rig.write("modHalmira.eq-params.mode", 0, 1, 0);
    rig.write("modHalmira.eq-params.mode", 0, 2, 7);
    rig.runSilence();
    EXPECT_EQ(rig.bands(), (std::vector<std::string>{"flt1", "flt0", "flt0"}));

    // 1 -> 2 while a loud signal runs: the band is made again as flt2, without a burst.
    const std::vector<double> x = sine(1000.0, 4800, 0.9);
    rig.write("modHalmira.eq-params.gain", 0, 0, std::pow(10.0, 12.0 / 20));
    std::vector<double> y = rig.run(x);
    rig.write("modHalmira.eq-params.mode", 0, 0, 2);
    const std::vector<double> after = rig.run(x);
    y.insert(y.end(), after.begin(), after.end());
    EXPECT_EQ(rig.bands(), (std::vector<std::string>{"flt2", "flt0", "flt0"}));
    for (size_t i = 0; i < y.size(); ++i) {
        ASSERT_TRUE(std::isfinite(y[i])) << i;
        ASSERT_LT(std::fabs(y[i]), 8.0) << i; // 0.9 at +12 dB is 3.6
    }
    rig.write("modHalmira.eq-params.band-count", 0, 0, 1);
    rig.runSilence();
    EXPECT_EQ(rig.bands(), (std::vector<std::string>{"flt2"}));
}

TEST(ProductGraph, AllBandsOffPassTheInputThrough) {
    ProductRig rig;
    ASSERT_NE(rig.root, nullptr);
    const std::vector<double> x = sine(997.0, 9600);
    const std::vector<double> y = rig.run(x);
    ASSERT_EQ(y.size(), x.size());
    for (size_t i = 0; i < x.size(); ++i) ASSERT_NEAR(y[i], x[i], 1e-12) << i;
}

TEST(ProductGraph, APeakingBandRaisesItsCentreByItsGain) {
    // Band 0 as a +6 dB peak at 1 kHz, one octave wide, everything else at its default (1X): the
    // matched peaking design puts exactly the band's gain at its centre frequency.
    ProductRig rig;
    ASSERT_NE(rig.root, nullptr);
    rig.write("modHalmira.eq-params.mode", 0, 0, 1);
    rig.write("modHalmira.eq-params.freq", 0, 0, 1000.0);
    rig.write("modHalmira.eq-params.bw", 0, 0, 1.0);
    rig.write("modHalmira.eq-params.gain", 0, 0, std::pow(10.0, 6.0 / 20));
    rig.write("modHalmira.eq-params.dyn", 0, 0, 0.0); // static: the filter alone
    const std::vector<double> y = rig.run(sine(1000.0, 48000, 0.25));
    const double db = 20 * std::log10(amplitudeAt(y, 1000.0, 24000) / 0.25);
    EXPECT_NEAR(db, 6.0, 0.01);
}

// The processes in the tree below process whose name ends with suffix.
int32_t countEndingWith(const CAudioProcessBase* process, const std::string& suffix) {
    if (!process) return 0;
    int32_t n = str(process->name()).ends_with(suffix) ? 1 : 0;
    if (const auto* container = dynamic_cast<const CAudioProcess*>(process))
        for (const CAudioProcess::CChild* child : container->childEntries())
            n += countEndingWith(child->process, suffix);
    if (const auto* stack = dynamic_cast<const CAudioProcessStack*>(process))
        for (const CAudioProcessBase* copy : stack->runList()) n += countEndingWith(copy, suffix);
    if (const auto* sw = dynamic_cast<const CModProcessSwitch*>(process))
        for (int32_t i = 0; i < sw->childCount(); ++i) n += countEndingWith(sw->childAt(i), suffix);
    return n;
}

// Bands built on the render thread before any editor asked for their meters (the meters' switch
// does not exist yet, and the render thread makes no parameter) still follow the switch once the
// main thread makes and sets it: every dynamic band's envelope meter joins, and leaves again.
TEST(ProductGraph, BandMetersSwitchedOnAfterTheBandsWereBuiltJoin) {
    ProductRig rig;
    ASSERT_NE(rig.root, nullptr);
    rig.write("modHalmira.eq-params.band-count", 0, 0, 3);
    for (int32_t b = 0; b < 3; ++b) {
        rig.write("modHalmira.eq-params.mode", 0, b, 1);
        rig.write("modHalmira.eq-params.freq", 0, b, 1000.0);
        rig.write("modHalmira.eq-params.dyn", 0, b, b == 1 ? 0.0 : 1.0);
    }
    const auto renderBlocks = [&rig] {
        CAudioRenderScope render;
        rig.run(sine(1000.0, 4 * kBlock));
    };
    renderBlocks();
    const std::string meter = ".modMeterEnv";
    EXPECT_EQ(countEndingWith(rig.root, meter), 0);
    // Every band variant that runs an envelope has a meter for it.
    const int32_t envelopes = countEndingWith(rig.root, ".modEnv");
    EXPECT_GE(envelopes, 2);
    rig.write("modHalmira.modFilter.modMeterEnv-enable", 0, 0, 1);
    renderBlocks();
    EXPECT_EQ(countEndingWith(rig.root, meter), envelopes);
    rig.write("modHalmira.modFilter.modMeterEnv-enable", 0, 0, 0);
    renderBlocks();
    EXPECT_EQ(countEndingWith(rig.root, meter), 0);
}

} // namespace
} // namespace audiotest::productgraphtest
