// The modules in their terminals, made from definitions by type name: the signal mix finds its
// dry and envelope channels through the terminal's side ports (a channel without an envelope of
// its own takes its group's), and the leveler's change of output count reaches the processes
// downstream.
#include "ParamTestSupport.h"
#include "ProcessGraphTestSupport.h"

#include "Audio/Env/CAudioLogQueue.h"
#include "Audio/Graph/CAudioProcessTerminalBase.h"
#include "Audio/Params/CAudioParamUpdate.h"
#include "Audio/Processes/CModLeveler.h"
#include "Audio/Processes/CModSignalMix.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace audiotest::modterminaltest {
namespace {

std::string globalParam(const char* name, const char* defaults) {
    return std::string("<audio:param name=\"") + name +
           "\" element-size=\"1\" converter=\"shared::cvt.real\" min-values=\"0\" max-values=\"10\" "
           "is-global=\"true\" def-values=\"" +
           defaults + "\"/>";
}

// A definition "mod" of the given type with slots 0.. naming the given parameters.
std::string moduleXml(const char* type, const char* attributes, const std::vector<const char*>& slots,
                      const std::string& params) {
    std::string xml = "<definitions><core:object name=\"cvt\"><audio:cvt-real name=\"real\"/></core:object><";
    xml += type;
    xml += " name=\"mod\" ";
    xml += attributes;
    xml += ">";
    for (size_t i = 0; i < slots.size(); ++i) {
        xml += "<audio:param-alloc name=\"";
        xml += numbered("s", int64_t(i)).narrowData();
        xml += "\" param-name=\"";
        xml += slots[i];
        xml += "\" index=\"";
        xml += std::to_string(i);
        xml += "\"/>";
    }
    xml += params;
    xml += "</";
    xml += type;
    xml += "></definitions>";
    return xml;
}

// A terminal made from its definition, fed on its ports like the graph feeds it, with a sink.
class ModRig {
public:
    explicit ModRig(const std::string& xml) : tree((ensureAudioTypes(), xml)) {
        EXPECT_EQ(tree.error, std::vector<std::string>{});
        context.env = inst.env;
        context.collector = inst.collector;
        auto* def = tree.find<CAudioProcessDefBase>("mod");
        CAudioProcessBase* made = nullptr;
        EXPECT_EQ(takeLines(def->createProcess(made, &name, &context, 0, 0, &pool, false, false)),
                  std::vector<std::string>{});
        term = dynamic_cast<CAudioProcessTerminalBase*>(made);
        sink = new CTestSink();
        sink->setCreationFields(&sinkName, nullptr, &context, 0, 0, &pool);
        term->addInput(sink, 0, 0);
        inst.collector->handOverPendingUpdates();
    }
    ~ModRig() {
        term->disconnectAll();
        sink->disconnectAll();
        delete term;
        delete sink;
        CAudioLogQueue::global().drain();
    }

    // Port's channels: codes and groups, each with a signal function of (channel position, frame).
    void feed(int32_t port, const std::vector<std::pair<int32_t, int32_t>>& channels) {
        CAudioProcessConnection* c = term->addOutput(port, 0);
        CAudioChannelDesc d[kAudioMaxDescriptors];
        for (size_t i = 0; i < channels.size(); ++i)
            d[i] = CAudioChannelDesc{channels[i].first, channels[i].second, 0};
        c->setFormat(d, int32_t(channels.size()), 48000.0);
        inputs.push_back({c, port});
    }
    static double sample(int32_t port, int32_t position, int32_t frame) {
        return 0.1 * (port + 1) + 0.01 * position + 0.001 * (frame % 17) * (port == 2 ? 0.0 : 1.0) +
               (port == 2 ? 0.2 * position : 0.0);
    }
    void runBlock(int32_t frames) {
        for (auto& [c, port] : inputs) {
            for (int32_t ch = 0; ch < c->channelCount; ++ch) {
                double* b = pool.acquire(frames * 8);
                for (int32_t i = 0; i < frames; ++i) b[i] = sample(port, ch, i);
                c->descs[ch].buffer = b;
            }
            c->blockLength = frames;
        }
        term->process();
        sink->process();
    }
    void write(const char* paramName, double value) {
        std::string full("plugin.mod.");
        full += paramName;
        CAudioParam* p = inst.collector->getParam(CString(full.c_str()));
        ASSERT_NE(p, nullptr);
        CAudioParamUpdate u = Write{0, 0, {value}}.update();
        u.values = &value;
        u.isSingleGroup = p->info() && p->info()->isSingleGroup;
        p->applyUpdate(u, nullptr, CAudioParamChangeContext());
        inst.collector->handOverPendingUpdates();
    }

    Instance inst;
    AudioTree tree;
    CBlockBufferPool pool;
    CAudioProcessContext context;
    const CString name{"plugin.mod"};
    const CString sinkName{"plugin.sink"};
    CAudioProcessTerminalBase* term = nullptr;
    CTestSink* sink = nullptr;
    std::vector<std::pair<CAudioProcessConnection*, int32_t>> inputs;
};

TEST(ModTerminal, SignalMixTakesItsSidePortsThroughTheTerminal) {
    ModRig rig(moduleXml("audio:modSignalMix", "", {"gain", "db-mult", "db-mult2"}, ""));
    rig.feed(0, {{0, 0}, {1, 0}, {2, 1}}); // filtered: two channels of group 0, one of group 1
    rig.feed(1, {{0, 0}, {1, 0}, {2, 1}}); // dry
    rig.feed(2, {{0, 0}, {2, 1}});         // one envelope per group
    rig.runBlock(32);
    ASSERT_EQ(rig.term->instanceCount(), 3);
    ASSERT_EQ(rig.sink->samples.size(), 3u);
    const int32_t envelopeOf[3] = {0, 0, 1}; // channel 1 takes its group's last envelope
    for (int32_t ch = 0; ch < 3; ++ch) {
        for (int32_t i = 0; i < 32; ++i) {
            const double f = ModRig::sample(0, ch, i), d = ModRig::sample(1, ch, i);
            const double e = ModRig::sample(2, envelopeOf[ch], i);
            ASSERT_DOUBLE_EQ(rig.sink->samples[size_t(ch)][size_t(i)], (f - d) * e + d) << ch << ":" << i;
        }
    }
}

TEST(ModTerminal, LevelerOutputCountReachesTheProcessesDownstream) {
    ModRig rig(moduleXml("audio:modLeveler", "is-terminal-whole=\"true\"",
                         {"mode", "mix", "linking", "avg-mode", "out-mode"},
                         globalParam("mode", "0") + globalParam("mix", "0") + globalParam("linking", "1") +
                             globalParam("avg-mode", "0") + globalParam("out-mode", "0")));
    rig.feed(0, {{0, 0}, {1, 0}});
    rig.runBlock(16);
    ASSERT_EQ(rig.term->instanceCount(), 1);
    ASSERT_EQ(rig.sink->samples.size(), 1u);
    for (int32_t i = 0; i < 16; ++i)
        EXPECT_EQ(rig.sink->samples[0][size_t(i)],
                  std::max(ModRig::sample(0, 0, i), ModRig::sample(0, 1, i)));

    rig.write("linking", 0.5);
    rig.runBlock(16);
    ASSERT_EQ(rig.sink->samples.size(), 2u);
    for (int32_t ch = 0; ch < 2; ++ch) {
        for (int32_t i = 0; i < 16; ++i) {
            const double x = ModRig::sample(0, ch, i);
            const double c = std::max(ModRig::sample(0, 0, i), ModRig::sample(0, 1, i));
            EXPECT_EQ(rig.sink->samples[size_t(ch)][size_t(i)], x + (c - x) * 0.5) << ch << ":" << i;
        }
    }
}

} // namespace
} // namespace audiotest::modterminaltest
