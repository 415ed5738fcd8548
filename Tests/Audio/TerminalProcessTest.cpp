// Terminal processes: module instances per channel and for all channels, the instances a parameter
// change marks, smooth updates cross-faded along a raised cosine after the new module's latency,
// restarts queued behind a running cross-fade, outputs delivered by reference, the steady state
// without allocations, and how modules find their side-input channels.
#include "ParamTestSupport.h"
#include "ProcessGraphTestSupport.h"

#include "Audio/Env/CAudioBuildBudget.h"
#include "Audio/Env/CAudioLogQueue.h"
#include "Audio/Graph/CAudioProcessDefBase.h"
#include "Audio/Graph/CAudioProcessTerminal.h"
#include "Audio/Params/CAudioParamDef.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace audiotest::terminalprocesstest {
namespace {

// What the test modules were asked to do, in order: "init 3", "update 3", "reset 3" (module ids).
struct ModuleLog {
    std::vector<std::string> events;
    int made = 0;
    int block = 0;                // the block the test is running, stamped on inits
    std::vector<int> initBlocks;  // per init, the block it happened in
    std::vector<int> initModules; // per init, the module's id

    std::vector<std::string> take() {
        std::vector<std::string> out;
        out.swap(events);
        return out;
    }
};
ModuleLog* g_log = nullptr;

// A storage's value for a group, element 0 (group 0 for a single-group parameter), or fallback.
double readValue(const CAudioParamStorage* s, int32_t group, double fallback) {
    if (!s) return fallback;
    const int32_t g = s->isSingleGroup() ? 0 : group;
    if (g < 0 || g >= s->groupCount() || s->elementCount(g) == 0) return fallback;
    return s->value(g, 0);
}

// Multiplies every input channel by slot 0 ("gain", 1 without a value) and reports slot 1
// ("latency", frames) on top of its input latency; it only reports that latency, so the blend of
// a cross-fade can be checked against plain products of the input. Slot 2 ("outputs") asks for
// more outputs per channel than inputs (copies of the last input, codes 16 apart).
class CGainModule : public CAudioModule {
public:
    CGainModule() : id(g_log ? ++g_log->made : 0) {}

    void registerParams() override {
        uint8_t* flags[3] = {&m_gainChanged, &m_latencyChanged, &m_outputsChanged};
        for (int32_t i = 0; i < 3 && i < changedFlags.count(); ++i) changedFlags[i] = flags[i];
        regModuleParam(*owner, 0, m_gain);
        regModuleParam(*owner, 1, m_latency);
        if (changedFlags.count() > 2) regModuleParam(*owner, 2, m_outputs);
    }
    void init() override {
        record("init");
        if (g_log) {
            g_log->initBlocks.push_back(g_log->block);
            g_log->initModules.push_back(id);
        }
        shapeOutputs();
    }
    void update() override {
        record("update");
        gainWasChanged = m_gainChanged != 0;
        factor = readValue(m_gain, group, 1.0);
        if (formatChanged) shapeOutputs();
    }
    void reset() override { record("reset"); }
    void process() override {
        for (int32_t j = 0; j < outputCount; ++j) {
            const int32_t i = j < inputCount ? j : inputCount - 1;
            const double* in = (*inputSlots[i])->buffer;
            double* out = bufferPool->acquire(blockLength > 0 ? blockLength * 8 : 8);
            for (int32_t k = 0; k < blockLength; ++k) out[k] = in[k] * factor;
            outputs[j].buffer = out;
        }
    }

    const int id;
    double factor = 1.0;
    bool gainWasChanged = false;

private:
    void record(const char* what) {
        if (!g_log) return;
        std::string line(what);
        line += ' ';
        line += std::to_string(id);
        g_log->events.push_back(line);
    }
    void shapeOutputs() {
        const int32_t extra = int32_t(readValue(m_latency, group, 0.0));
        const int32_t wanted = int32_t(readValue(m_outputs, group, double(inputCount)));
        for (int32_t j = inputCount; j < wanted && j < kMaxOutputs; ++j)
            outputs[j] = CAudioChannelDesc{(outputs[inputCount - 1].code + 16 * (j - inputCount + 1)) & 31,
                                           outputs[inputCount - 1].group, 0};
        if (wanted >= inputCount) outputCount = wanted < kMaxOutputs ? wanted : kMaxOutputs;
        for (int32_t j = 0; j < outputCount; ++j) outputs[j].latency = inputLatency + extra;
    }

    uint8_t m_gainChanged = 0;
    uint8_t m_latencyChanged = 0;
    uint8_t m_outputsChanged = 0;
    const CAudioParamStorage* m_gain = nullptr;
    const CAudioParamStorage* m_latency = nullptr;
    const CAudioParamStorage* m_outputs = nullptr;
};

class CGainTerminalDef : public CAudioProcessDefBase {
public:
    CAudioProcessBase* newProcess() const override { return new CAudioProcessTerminal<CGainModule>(); }
};

void registerTerminalTypes() {
    ensureAudioTypes();
    if (!CObjectTypeRegistry::findCreator(CString("test:term-gain"))) {
        static const CObjectCreatorEntry table[] = {
            {"test:term-gain", createObjectOf<CGainTerminalDef>, CObject::registerTypeEvents},
            {"", nullptr, nullptr},
        };
        CError::destroy(CObjectTypeRegistry::registerCreatorTable(table));
    }
}

std::string param(const char* name, const char* extra = "") {
    const char* defaults = std::string(name) == "gain" ? "1" : "0";
    return std::string("<audio:param name=\"") + name +
           "\" element-size=\"1\" converter=\"shared::cvt.real\" min-values=\"0\" max-values=\"1000\" "
           "is-global=\"true\" def-values=\"" +
           defaults + "\" " + extra + "/>";
}

// A terminal definition "term" with the slots gain (0), latency (1) and, when wanted, outputs (2);
// attributes and slot flags as given.
std::string terminalXml(const std::string& attributes, const char* gainSlot = "",
                        const char* latencySlot = "", bool outputsSlot = false) {
    std::string xml = "<definitions><core:object name=\"cvt\"><audio:cvt-real name=\"real\"/></core:object>"
                      "<test:term-gain name=\"term\" " +
                      attributes + ">";
    xml += std::string("<audio:param-alloc name=\"s0\" param-name=\"gain\" index=\"0\" ") + gainSlot + "/>";
    xml += std::string("<audio:param-alloc name=\"s1\" param-name=\"latency\" index=\"1\" ") + latencySlot +
           "/>";
    if (outputsSlot) xml += "<audio:param-alloc name=\"s2\" param-name=\"outputs\" index=\"2\"/>";
    xml += param("gain") + param("latency") + param("outputs");
    xml += "</test:term-gain></definitions>";
    return xml;
}

// A terminal made from a definition, fed like the wrapper feeds its root, with sinks behind it.
class TerminalRig {
public:
    explicit TerminalRig(const std::string& xml, int32_t sinks = 1, int32_t group = 0)
        : tree((registerTerminalTypes(), xml)) {
        g_log = &log;
        EXPECT_EQ(tree.error, std::vector<std::string>{});
        context.env = inst.env;
        context.collector = inst.collector;
        auto* def = tree.find<CGainTerminalDef>("term");
        CAudioProcessBase* made = nullptr;
        EXPECT_EQ(takeLines(def->createProcess(made, &name, &context, group, 0, &pool, false, false)),
                  std::vector<std::string>{});
        term = dynamic_cast<CAudioProcessTerminalBase*>(made);
        for (int32_t i = 0; i < sinks; ++i) {
            sinkNames.push_back(std::make_unique<CString>(numbered("plugin.sink", i)));
            auto* sink = new CTestSink();
            sink->setCreationFields(sinkNames.back().get(), nullptr, &context, 0, 0, &pool);
            term->addInput(sink, 0, 0);
            this->sinks.push_back(sink);
        }
        input = term->addOutput(0, 0);
        inst.collector->handOverPendingUpdates();
    }
    ~TerminalRig() {
        term->disconnectAll();
        for (CTestSink* sink : sinks) sink->disconnectAll();
        delete term;
        for (CTestSink* sink : sinks) delete sink;
        CAudioLogQueue::global().drain();
        g_log = nullptr;
    }

    // The input carries these channel codes with these groups.
    void setInput(const std::vector<int32_t>& codes, const std::vector<int32_t>& groups,
                  double rate = 44100.0) {
        CAudioChannelDesc d[kAudioMaxDescriptors];
        for (size_t i = 0; i < codes.size(); ++i) d[i] = CAudioChannelDesc{codes[i], groups[i], 0};
        input->setFormat(d, int32_t(codes.size()), rate);
    }
    // Input sample of channel position c at stream frame t.
    static double inputSample(int32_t c, int64_t t) { return 1.0 + c + 0.001 * double(t); }
    // One block through the terminal and the sinks.
    void runBlock(int32_t frames) {
        log.block = blocks;
        for (int32_t c = 0; c < input->channelCount; ++c) {
            double* b = pool.acquire(frames * 8);
            for (int32_t i = 0; i < frames; ++i) b[i] = inputSample(c, frame + i);
            input->descs[c].buffer = b;
        }
        input->blockLength = frames;
        term->process();
        for (CTestSink* sink : sinks) sink->process();
        frame += frames;
        ++blocks;
    }
    // Writes value into element 0 of group of the parameter plugin.term.<name> and hands it over.
    void write(const char* paramName, int32_t group, double value) {
        std::string full("plugin.term.");
        full += paramName;
        CAudioParam* p = inst.collector->getParam(CString(full.c_str()));
        CAudioParamUpdate u = Write{group, 0, {value}}.update();
        u.values = &value;
        u.isSingleGroup = p->info() && p->info()->isSingleGroup;
        p->applyUpdate(u, nullptr, CAudioParamChangeContext());
        inst.collector->handOverPendingUpdates();
    }
    CGainModule& module(int32_t i) { return static_cast<CGainModule&>(*term->instanceAt(i).module); }

    ModuleLog log;
    Instance inst;
    AudioTree tree;
    CBlockBufferPool pool;
    CAudioProcessContext context;
    const CString name{"plugin.term"};
    CAudioProcessTerminalBase* term = nullptr;
    std::vector<std::unique_ptr<CString>> sinkNames;
    std::vector<CTestSink*> sinks;
    CAudioProcessConnection* input = nullptr;
    int64_t frame = 0;
    int blocks = 0;
};

// --- Instances -----------------------------------------------------------------------------------

TEST(TerminalProcess, InitBuildsTheSlotTableAndTakesTheCrossfadeLength) {
    TerminalRig rig(
        terminalXml("xfade-length=\"0.015\"", "is-smooth-update=\"true\"", "use-all-groups=\"true\""));
    CAudioProcessTerminalBase& t = *rig.term;
    EXPECT_EQ(t.highestSlotIndex(), 1);
    ASSERT_EQ(t.slotCount(), 2);
    EXPECT_EQ(t.slotAt(0).index, 0);
    EXPECT_EQ(t.slotAt(0).isSmoothUpdate, 1);
    EXPECT_EQ(t.slotAt(0).useAllGroups, 0);
    EXPECT_EQ(t.slotAt(1).useAllGroups, 1);
    CAudioParam* gain = rig.inst.collector->getParam(CString("plugin.term.gain"));
    EXPECT_EQ(t.slotAt(0).value, &gain->audioValues());
    EXPECT_DOUBLE_EQ(t.xfadeLength(), 0.015);
    EXPECT_EQ(t.runCount(), 0);

    // Absent or too short, the length is the shortest cross-fade.
    for (const char* attributes : {"", "xfade-length=\"0\"", "xfade-length=\"-1\""}) {
        TerminalRig other(terminalXml(attributes));
        EXPECT_DOUBLE_EQ(other.term->xfadeLength(), 0.0001) << attributes;
    }
}

TEST(TerminalProcess, ASlotIndexTheDefinitionSkipsStaysUnbound) {
    // Slots 0 and 2 only: the module asks for 0, 1 and 2.
    std::string xml = terminalXml("", "", "", true);
    const std::string slot1 = "<audio:param-alloc name=\"s1\" param-name=\"latency\" index=\"1\" />";
    ASSERT_NE(xml.find(slot1), std::string::npos);
    xml.erase(xml.find(slot1), slot1.size());
    TerminalRig rig(xml);
    CAudioProcessTerminalBase& t = *rig.term;
    EXPECT_EQ(t.highestSlotIndex(), 2);
    ASSERT_EQ(t.slotCount(), 3);
    EXPECT_EQ(t.slotAt(1).index, -1);
    EXPECT_EQ(t.slotAt(2).index, 2);
    const CAudioParamStorage* value = nullptr;
    EXPECT_FALSE(t.findParamSlotValue(1, value));
    EXPECT_FALSE(t.findParamSlotValue(3, value));
    ASSERT_TRUE(t.findParamSlotValue(2, value));
    EXPECT_EQ(value, &rig.inst.collector->getParam(CString("plugin.term.outputs"))->audioValues());

    CAudioLogQueue::global().drain();
    kel::test::CLogCapture capture;
    rig.setInput({0}, {0});
    rig.runBlock(8);
    CAudioLogQueue::global().drain();
    EXPECT_EQ(capture.lines(), std::vector<std::string>{"regModuleParam error 1 // plugin.term"});
    // The module runs with what it has; the skipped slot never marks anything.
    EXPECT_EQ(rig.sinks[0]->samples[0][4], TerminalRig::inputSample(0, 4));
}

TEST(TerminalProcess, PerChannelInstancesFollowTheChannelsOfPort0) {
    TerminalRig rig(terminalXml(""));
    CAudioProcessTerminalBase& t = *rig.term;
    rig.setInput({0, 1}, {0, 1});
    rig.runBlock(16);
    ASSERT_EQ(t.instanceCount(), 2);
    EXPECT_EQ(rig.log.made, 2);
    for (int32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(rig.module(i).channel, i);
        EXPECT_EQ(rig.module(i).group, i);
        EXPECT_EQ(rig.module(i).inputCount, 1);
        EXPECT_EQ(rig.module(i).inputSlots[0], &t.port0()->channels[i]);
    }
    EXPECT_EQ(t.runCount(), 2);
    // Every instance initialised once, then updated with everything marked.
    EXPECT_EQ(rig.log.take(), (std::vector<std::string>{"init 1", "init 2", "update 1", "update 2"}));
    // The sink received both channels unchanged (gain 1).
    ASSERT_EQ(rig.sinks[0]->samples.size(), 2u);
    for (int32_t c = 0; c < 2; ++c)
        EXPECT_EQ(rig.sinks[0]->samples[size_t(c)][5], TerminalRig::inputSample(c, 5));
    EXPECT_EQ(t.outputCount(), 2);
    EXPECT_EQ(t.outputs()[1].code, 1);
    EXPECT_EQ(t.outputs()[1].group, 1);

    // A third channel: one new instance, and only it is initialised.
    rig.setInput({0, 1, 2}, {0, 1, 1});
    rig.runBlock(16);
    ASSERT_EQ(t.instanceCount(), 3);
    EXPECT_EQ(rig.log.made, 3);
    EXPECT_EQ(rig.log.take(), (std::vector<std::string>{"init 3", "update 1", "update 2", "update 3"}));
    EXPECT_EQ(t.outputCount(), 3);

    // Channel 1 goes: its module is parked, not destroyed; the others keep theirs and their
    // inputs follow the channels' new positions.
    rig.setInput({0, 2}, {0, 2});
    rig.runBlock(16);
    ASSERT_EQ(t.instanceCount(), 2);
    ASSERT_EQ(t.spareCount(), 1);
    EXPECT_EQ(static_cast<CGainModule*>(t.spareAt(0))->id, 2);
    EXPECT_EQ(rig.module(1).id, 3);
    EXPECT_EQ(rig.module(1).group, 2); // refreshed from its channel
    EXPECT_EQ(rig.module(1).inputSlots[0], &t.port0()->channels[1]);
    EXPECT_EQ(rig.log.take(), (std::vector<std::string>{"update 1", "update 3"}));
    EXPECT_EQ(rig.sinks[0]->samples[1][3], TerminalRig::inputSample(1, rig.frame - 16 + 3));

    // Channel 1 comes back: the parked module serves it (reset first), nothing new is made, and
    // the instances stay in channel order.
    rig.setInput({0, 1, 2}, {0, 0, 0});
    rig.runBlock(16);
    ASSERT_EQ(t.instanceCount(), 3);
    EXPECT_EQ(rig.log.made, 3);
    EXPECT_EQ(t.spareCount(), 0);
    EXPECT_EQ(rig.module(1).id, 2);
    EXPECT_EQ(rig.module(1).channel, 1);
    EXPECT_EQ(rig.log.take(),
              (std::vector<std::string>{"reset 2", "init 2", "update 1", "update 2", "update 3"}));
    for (int32_t c = 0; c < 3; ++c) EXPECT_EQ(t.outputs()[c].code, c);
}

TEST(TerminalProcess, AWholeTerminalServesEveryChannelWithOneInstance) {
    TerminalRig rig(terminalXml("is-terminal-whole=\"true\""), 1, 3);
    CAudioProcessTerminalBase& t = *rig.term;
    rig.setInput({0, 1, 2}, {0, 1, 1});
    rig.runBlock(8);
    ASSERT_EQ(t.instanceCount(), 1);
    CGainModule& m = rig.module(0);
    EXPECT_EQ(m.channel, -1);
    EXPECT_EQ(m.group, 3); // the process's group
    EXPECT_EQ(m.inputCount, 3);
    EXPECT_EQ(m.outputCount, 3);
    for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(m.inputSlots[i], &t.port0()->channels[i]);
    EXPECT_EQ(t.outputCount(), 3);
    EXPECT_EQ(t.outputs()[2].code, 2);
    EXPECT_EQ(t.outputs()[2].group, 1);
    ASSERT_EQ(rig.sinks[0]->samples.size(), 3u);
    EXPECT_EQ(rig.sinks[0]->samples[2][7], TerminalRig::inputSample(2, 7));

    // A channel more: the same instance, updated for the new layout, not made again.
    rig.log.take();
    rig.setInput({0, 1, 2, 3}, {0, 1, 1, 1});
    rig.runBlock(8);
    ASSERT_EQ(t.instanceCount(), 1);
    EXPECT_EQ(rig.log.made, 1);
    EXPECT_EQ(rig.module(0).inputCount, 4);
    EXPECT_EQ(rig.log.take(), std::vector<std::string>{"update 1"});
    EXPECT_EQ(t.outputCount(), 4);
}

// --- Marking -------------------------------------------------------------------------------------

TEST(TerminalProcess, AChangeMarksTheInstancesOfItsGroup) {
    struct Case {
        const char* name;
        const char* gainParam;    // extra attributes of the gain parameter
        const char* gainSlot;     // extra attributes of its slot
        int32_t group;            // the group written
        std::vector<int> updated; // module ids updated
    };
    const Case cases[] = {
        {"grouped, the process's group", "", "", 2, {3, 4}},
        {"grouped, another group (not subscribed)", "", "", 0, {}},
        {"single-group parameter", "is-single-group=\"true\"", "", 0, {1, 2, 3, 4}},
        {"slot over all groups, group 2", "", "use-all-groups=\"true\"", 2, {1, 2, 3, 4}},
        {"slot over all groups, group without channels", "", "use-all-groups=\"true\"", 5, {1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string xml = terminalXml("", c.gainSlot);
        // The gain parameter's own attributes for this case.
        const std::string plain = param("gain");
        xml.replace(xml.find(plain), plain.size(), param("gain", c.gainParam));
        // The terminal serves group 2; its channels belong to groups 0 and 2.
        TerminalRig rig(xml, 1, 2);
        rig.setInput({0, 1, 2, 3}, {0, 0, 2, 2});
        rig.runBlock(8);
        rig.log.take();
        for (int32_t i = 0; i < 4; ++i) rig.module(i).gainWasChanged = false;
        rig.write("gain", c.group, 3.0);
        rig.runBlock(8);
        std::vector<std::string> expected;
        for (int id : c.updated) expected.push_back("update " + std::to_string(id));
        EXPECT_EQ(rig.log.take(), expected);
        for (int32_t i = 0; i < 4; ++i) {
            CGainModule& m = rig.module(i);
            const bool updated = std::find(c.updated.begin(), c.updated.end(), m.id) != c.updated.end();
            EXPECT_EQ(m.gainWasChanged, updated) << "module " << m.id;
            // Updated in place: the same modules, no cross-fade.
            EXPECT_EQ(m.id, i + 1);
        }
        EXPECT_EQ(rig.term->crossfadeCount(), 0);
        // The changed flags are down again: a block without changes updates nothing.
        rig.runBlock(8);
        EXPECT_EQ(rig.log.take(), std::vector<std::string>{});
    }
}

// --- Cross-fades ---------------------------------------------------------------------------------

// The blend of one frame n frames into an h-frame raised cosine, from a to b.
double blend(double a, double b, int64_t n, int32_t h) {
    const double e = 0.5 * std::cos(double(n) * std::numbers::pi / double(h));
    return (e + 0.5) * a + (0.5 - e) * b;
}

TEST(TerminalProcess, ASmoothUpdateWaitsForTheNewLatencyThenBlendsAlongARaisedCosine) {
    TerminalRig rig(
        terminalXml("xfade-length=\"0.015\"", "is-smooth-update=\"true\"", "is-smooth-update=\"true\""));
    CAudioProcessTerminalBase& t = *rig.term;
    rig.setInput({0}, {0});
    rig.runBlock(64);
    EXPECT_EQ(t.crossfadeLength(), 662); // 44,100 x 0.015 = 661.5, rounded away from zero
    EXPECT_EQ(rig.sinks[0]->port0()->records[0].latency, 0);

    // Gain 2 and 32 frames more latency, handed over together: one replacement module.
    rig.write("gain", 0, 2.0);
    rig.write("latency", 0, 32.0);
    const int64_t start = rig.frame;
    std::vector<double> got;
    for (int b = 0; b < 14; ++b) {
        rig.runBlock(64);
        if (b == 0) {
            EXPECT_EQ(t.crossfadeCount(), 1);
            EXPECT_EQ(t.runCount(), 2); // the new module, then the old one
            EXPECT_EQ(t.instanceAt(0).oldModule->outputs[0].latency, 0);
            EXPECT_EQ(rig.module(0).outputs[0].latency, 32);
            // Same channels, other latency: the destinations learn it.
            EXPECT_EQ(t.outputs()[0].latency, 32);
        }
        got.insert(got.end(), rig.sinks[0]->samples[0].begin(), rig.sinks[0]->samples[0].end());
    }
    EXPECT_EQ(rig.log.made, 2);
    const int32_t h = 662;
    for (size_t i = 0; i < got.size(); ++i) {
        const int64_t n = int64_t(i);
        const double in = TerminalRig::inputSample(0, start + n);
        double expected = 0.0;
        if (n < 32)
            expected = in; // the old output, untouched
        else if (n < 32 + h)
            expected = blend(in, 2.0 * in, n - 32, h); // the blend
        else
            expected = 2.0 * in; // the new output
        ASSERT_NEAR(got[i], expected, 1e-12 * std::fabs(expected)) << "frame " << n;
    }
    // The timer has fired: the old module is parked and only the new one runs.
    EXPECT_EQ(t.crossfadeCount(), 0);
    EXPECT_EQ(t.runCount(), 1);
    EXPECT_EQ(t.instanceAt(0).oldModule, nullptr);
    EXPECT_EQ(t.spareCount(), 1);
    EXPECT_EQ(t.timerCount(), 0);
    EXPECT_FALSE(t.paramChanged());
}

TEST(TerminalProcess, ACrossfadeShorterThanAFrameTakesOneFrame) {
    // 0.0001 s at 1,000 Hz is a tenth of a frame: the blend still lasts one frame, its first
    // frame being the old output, and no division by a zero length reaches the samples.
    TerminalRig rig(terminalXml("", "is-smooth-update=\"true\""));
    CAudioProcessTerminalBase& t = *rig.term;
    rig.setInput({0}, {0}, 1000.0);
    rig.runBlock(8);
    EXPECT_EQ(t.crossfadeLength(), 1);
    rig.write("gain", 0, 2.0);
    rig.runBlock(8);
    const std::vector<double>& got = rig.sinks[0]->samples[0];
    const int64_t start = rig.frame - 8;
    EXPECT_EQ(got[0], TerminalRig::inputSample(0, start));
    for (int32_t i = 1; i < 8; ++i)
        EXPECT_EQ(got[size_t(i)], 2.0 * TerminalRig::inputSample(0, start + i)) << i;
    rig.runBlock(8);
    rig.runBlock(8);
    EXPECT_EQ(t.crossfadeCount(), 0);
}

TEST(TerminalProcess, AChangeDuringACrossfadeStartsASecondOneWhenTheFirstEnds) {
    TerminalRig rig(terminalXml("xfade-length=\"0.015\"", "is-smooth-update=\"true\""));
    CAudioProcessTerminalBase& t = *rig.term;
    rig.setInput({0}, {0});
    rig.runBlock(64);
    rig.write("gain", 0, 2.0);
    const int64_t start = rig.frame;
    rig.runBlock(64);
    ASSERT_EQ(t.crossfadeCount(), 1);
    // Mid-way: the change waits for the running cross-fade.
    rig.runBlock(64);
    rig.write("gain", 0, 3.0);
    rig.runBlock(64);
    EXPECT_TRUE(t.instanceAt(0).restartRequested);
    EXPECT_EQ(rig.log.made, 2);
    EXPECT_EQ(rig.module(0).factor, 2.0);

    // The rest of the stream, and the block in which the second cross-fade's module was set up.
    std::vector<double> stream;
    int secondBlock = -1;
    for (int b = 0; b < 30; ++b) {
        const size_t before = rig.log.initModules.size();
        rig.runBlock(64);
        stream.insert(stream.end(), rig.sinks[0]->samples[0].begin(), rig.sinks[0]->samples[0].end());
        if (rig.log.initModules.size() > before && secondBlock < 0) secondBlock = rig.log.initBlocks.back();
    }
    ASSERT_GE(secondBlock, 0);
    // The module the first cross-fade left behind serves the second one: nothing new is made.
    EXPECT_EQ(rig.log.made, 2);
    EXPECT_EQ(rig.log.initModules.back(), 1);
    EXPECT_EQ(rig.module(0).factor, 3.0);
    EXPECT_EQ(t.crossfadeCount(), 0);
    // The first cross-fade had finished blending when its timer started the second one.
    const int32_t h = 662;
    const int64_t secondStart = int64_t(secondBlock) * 64;
    EXPECT_GE(secondStart - start, h);
    const int64_t streamStart = rig.frame - int64_t(stream.size());
    for (size_t i = 0; i < stream.size(); ++i) {
        const int64_t f = streamStart + int64_t(i);
        const double in = TerminalRig::inputSample(0, f);
        double expected = 0.0;
        if (f < start + h)
            expected = blend(in, 2.0 * in, f - start, h);
        else if (f < secondStart)
            expected = 2.0 * in;
        else if (f < secondStart + h)
            expected = blend(2.0 * in, 3.0 * in, f - secondStart, h);
        else
            expected = 3.0 * in;
        ASSERT_NEAR(stream[i], expected, 1e-12 * std::fabs(expected)) << "frame " << f;
    }
}

TEST(TerminalProcess, OutputsThatChangeChannelsSwitchAtOnceAndAreDeclared) {
    TerminalRig rig(terminalXml("is-smooth-update=\"true\"", "", "", true));
    CAudioProcessTerminalBase& t = *rig.term;
    rig.setInput({0, 1}, {0, 0});
    rig.runBlock(16);
    EXPECT_EQ(t.outputCount(), 2);
    // One more output per channel: nothing to blend, the new modules take over in the same block.
    rig.write("outputs", 0, 2.0);
    rig.runBlock(16);
    EXPECT_EQ(t.crossfadeCount(), 0);
    EXPECT_EQ(t.runCount(), 2);
    // The second instance's new module is the one the first instance let go.
    EXPECT_EQ(rig.log.made, 3);
    EXPECT_EQ(t.spareCount(), 1);
    ASSERT_EQ(t.outputCount(), 4);
    const int32_t codes[] = {0, 16, 1, 17};
    for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(t.outputs()[i].code, codes[i]);
    EXPECT_EQ(t.outputPointerCount(), 4);
}

TEST(TerminalProcess, AResetEndsTheCrossfadesAndAppliesAChangeThatWaited) {
    TerminalRig rig(terminalXml("xfade-length=\"0.015\"", "is-smooth-update=\"true\""));
    CAudioProcessTerminalBase& t = *rig.term;
    rig.setInput({0}, {0});
    rig.runBlock(64);
    rig.write("gain", 0, 2.0);
    rig.runBlock(64);
    rig.write("gain", 0, 3.0);
    rig.runBlock(64);
    ASSERT_TRUE(t.instanceAt(0).restartRequested);
    rig.log.take();

    t.reset();
    EXPECT_EQ(t.crossfadeCount(), 0);
    EXPECT_EQ(t.runCount(), 1);
    EXPECT_EQ(t.timerCount(), 0);
    EXPECT_EQ(t.spareCount(), 1);
    EXPECT_EQ(rig.log.take(), (std::vector<std::string>{"reset 2", "update 2"}));
    EXPECT_EQ(rig.module(0).factor, 3.0);
    rig.runBlock(64);
    EXPECT_EQ(rig.sinks[0]->samples[0][10], 3.0 * TerminalRig::inputSample(0, rig.frame - 64 + 10));
}

// After a reset nothing of the module in service has been heard: a smooth change that arrives
// before the next block (a restored session, a host's first values) is in the output from its
// first frame, latency included, and the old module goes at once. Once a block has run, the next
// change cross-fades again.
TEST(TerminalProcess, ASmoothChangeBeforeTheFirstBlockAfterAResetTakesOverAtOnce) {
    TerminalRig rig(
        terminalXml("xfade-length=\"0.015\"", "is-smooth-update=\"true\"", "is-smooth-update=\"true\""));
    CAudioProcessTerminalBase& t = *rig.term;
    rig.setInput({0, 1}, {0, 0});
    rig.runBlock(64);
    t.reset();
    rig.write("gain", 0, 2.0);
    rig.write("latency", 0, 32.0);
    rig.runBlock(64);
    EXPECT_EQ(t.crossfadeCount(), 0);
    EXPECT_EQ(t.runCount(), 2);
    EXPECT_EQ(t.timerCount(), 0);
    EXPECT_EQ(t.instanceAt(0).oldModule, nullptr);
    // The second channel's new module is the one the first channel let go.
    EXPECT_EQ(rig.log.made, 3);
    EXPECT_EQ(t.spareCount(), 1);
    EXPECT_EQ(rig.module(0).factor, 2.0);
    EXPECT_EQ(rig.module(1).factor, 2.0);
    // The destinations learn the new module's latency.
    EXPECT_EQ(t.outputs()[0].latency, 32);
    for (int32_t c = 0; c < 2; ++c)
        for (int32_t i = 0; i < 64; ++i)
            ASSERT_EQ(rig.sinks[0]->samples[size_t(c)][size_t(i)],
                      2.0 * TerminalRig::inputSample(c, rig.frame - 64 + i))
                << "channel " << c << " frame " << i;

    rig.write("gain", 0, 3.0);
    rig.runBlock(64);
    EXPECT_EQ(t.crossfadeCount(), 2);
    EXPECT_EQ(t.runCount(), 4);
    EXPECT_EQ(rig.sinks[0]->samples[0][0], 2.0 * TerminalRig::inputSample(0, rig.frame - 64));
}

// While a program is built in silence, each restart for new values pays from the block's build
// budget: what does not fit plays on with its old values and restarts at a later block, at once
// (nothing is heard, so nothing to blend). A reset in between keeps the waiting restarts.
TEST(TerminalProcess, UnderABuildBudgetRestartsWaitForALaterBlockAndTakeOverAtOnce) {
    TerminalRig rig(terminalXml("xfade-length=\"0.015\"", "is-smooth-update=\"true\""));
    CAudioProcessTerminalBase& t = *rig.term;
    rig.setInput({0, 1, 2}, {0, 0, 0});
    rig.runBlock(64);
    rig.write("gain", 0, 2.0);
    const auto factors = [&] {
        return std::vector<double>{rig.module(0).factor, rig.module(1).factor, rig.module(2).factor};
    };
    {
        CAudioBuildBudget budget(CAudioBuildBudget::kModuleCost, false);
        rig.runBlock(64);
        EXPECT_TRUE(budget.isWaiting());
    }
    EXPECT_EQ(factors(), (std::vector<double>{2.0, 1.0, 1.0}));
    EXPECT_EQ(t.crossfadeCount(), 0);
    for (int32_t c = 0; c < 3; ++c)
        EXPECT_EQ(rig.sinks[0]->samples[size_t(c)][5], (c == 0 ? 2.0 : 1.0) * TerminalRig::inputSample(c, rig.frame - 64 + 5))
            << "channel " << c;

    // Nothing granted: the first piece of a block that did nothing else is granted all the same.
    {
        CAudioBuildBudget budget(0, true);
        rig.runBlock(64);
        EXPECT_TRUE(budget.isWaiting());
    }
    EXPECT_EQ(factors(), (std::vector<double>{2.0, 2.0, 1.0}));

    t.reset();
    {
        CAudioBuildBudget budget(3 * CAudioBuildBudget::kModuleCost, false);
        rig.runBlock(64);
        EXPECT_FALSE(budget.isWaiting());
    }
    EXPECT_EQ(factors(), (std::vector<double>{2.0, 2.0, 2.0}));
    EXPECT_EQ(t.crossfadeCount(), 0);
    for (int32_t c = 0; c < 3; ++c)
        EXPECT_EQ(rig.sinks[0]->samples[size_t(c)][5], 2.0 * TerminalRig::inputSample(c, rig.frame - 64 + 5));

    // Without a budget a heard change blends again.
    rig.write("gain", 0, 3.0);
    rig.runBlock(64);
    EXPECT_EQ(t.crossfadeCount(), 3);
}

TEST(TerminalProcess, AFormatChangeEndsEveryCrossfadeAtOnce) {
    TerminalRig rig(terminalXml("xfade-length=\"0.015\"", "is-smooth-update=\"true\""));
    CAudioProcessTerminalBase& t = *rig.term;
    rig.setInput({0, 1}, {0, 0});
    rig.runBlock(64);
    rig.write("gain", 0, 2.0);
    rig.runBlock(64);
    ASSERT_EQ(t.crossfadeCount(), 2);
    rig.setInput({0, 1}, {0, 0}, 48000.0);
    rig.runBlock(64);
    EXPECT_EQ(t.crossfadeCount(), 0);
    EXPECT_EQ(t.runCount(), 2);
    EXPECT_EQ(t.timerCount(), 0);
    EXPECT_EQ(t.crossfadeLength(), 720);
    EXPECT_EQ(rig.sinks[0]->samples[1][0], 2.0 * TerminalRig::inputSample(1, rig.frame - 64));
}

// --- Outputs ------------------------------------------------------------------------------------

TEST(TerminalProcess, ThreeDestinationsShareEachBufferUntilTheLastConsumerIsDone) {
    TerminalRig rig(terminalXml(""), 3);
    CAudioProcessTerminalBase& t = *rig.term;
    rig.setInput({0, 1}, {0, 0});
    rig.runBlock(32);
    rig.runBlock(32);
    const int32_t freeBefore = rig.pool.freeCount(0);

    // The inputs, then the terminal alone: every output buffer is in all three connections.
    for (int32_t c = 0; c < 2; ++c) {
        double* b = rig.pool.acquire(32 * 8);
        for (int32_t i = 0; i < 32; ++i) b[i] = double(i);
        rig.input->descs[c].buffer = b;
    }
    rig.input->blockLength = 32;
    t.process();
    for (int32_t c = 0; c < 2; ++c) {
        const double* first = nullptr;
        for (CTestSink* sink : rig.sinks) {
            CAudioProcessConnection& in = sink->port0()->connections[0];
            ASSERT_EQ(in.blockLength, 32);
            const double* b = in.descForCode(c)->buffer;
            ASSERT_NE(b, nullptr);
            if (!first) first = b;
            EXPECT_EQ(b, first);
            EXPECT_EQ(CBlockBufferPool::refCount(b), 3);
        }
    }
    rig.sinks[0]->process();
    rig.sinks[1]->process();
    EXPECT_EQ(CBlockBufferPool::refCount(rig.sinks[2]->port0()->connections[0].descForCode(0)->buffer), 1);
    rig.sinks[2]->process();
    EXPECT_EQ(rig.pool.freeCount(0), freeBefore);
    for (CTestSink* sink : rig.sinks) EXPECT_EQ(sink->samples[1][31], 31.0);
}

TEST(TerminalProcess, WithoutDestinationsTheOutputsGoBackToThePool) {
    TerminalRig rig(terminalXml(""), 0);
    rig.setInput({0, 1}, {0, 0});
    rig.runBlock(32);
    const int32_t freeBefore = rig.pool.freeCount(0);
    rig.runBlock(32);
    EXPECT_EQ(rig.pool.freeCount(0), freeBefore);
}

TEST(TerminalProcess, OutputsBeyondThirtyTwoAreRefusedAndLoggedWithoutLeaking) {
    TerminalRig rig(terminalXml("", "", "", true));
    CAudioProcessTerminalBase& t = *rig.term;
    rig.write("outputs", 0, 3.0);
    std::vector<int32_t> codes, groups;
    for (int32_t c = 0; c < 12; ++c) codes.push_back(c), groups.push_back(0);
    rig.setInput(codes, groups);
    CAudioLogQueue::global().drain();
    kel::test::CLogCapture capture;
    rig.runBlock(32); // 12 channels x 3 outputs = 36 records
    CAudioLogQueue::global().drain();
    // (The connections also refuse the codes the test module repeats; those lines are theirs.)
    const std::vector<std::string> lines = capture.lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         std::string("Process plugin.term: 4 outputs refused (at most 32)")),
              1);
    EXPECT_EQ(t.outputPointerCount(), 32);
    EXPECT_EQ(t.outputCount(), 32);
    const int32_t freeBefore = rig.pool.freeCount(0);
    for (int i = 0; i < 5; ++i) rig.runBlock(32);
    EXPECT_EQ(rig.pool.freeCount(0), freeBefore);
}

// --- Steady state --------------------------------------------------------------------------------

TEST(TerminalProcess, TheSteadyStateAllocatesNothing) {
    TerminalRig rig(terminalXml("xfade-length=\"0.001\"", "is-smooth-update=\"true\""));
    CAudioProcessTerminalBase& t = *rig.term;
    rig.setInput({0, 1}, {0, 0});
    CAudioParam* gain = rig.inst.collector->getParam(CString("plugin.term.gain"));
    rig.inst.env->setActive(true);
    auto blockWithChange = [&](int i, bool change, uint64_t& allocs, size_t& largest) {
        if (change) {
            gain->applyUpdate(Write{0, 0, {1.0 + (i % 7)}}.update(), nullptr, CAudioParamChangeContext());
            rig.inst.collector->handOverPendingUpdates();
        }
        for (int32_t c = 0; c < 2; ++c) rig.input->descs[c].buffer = rig.pool.acquire(64 * 8);
        rig.input->blockLength = 64;
        AllocCounter counter;
        t.process();
        for (CTestSink* sink : rig.sinks) sink->process();
        allocs += counter.count();
        largest = std::max(largest, counter.largest());
    };
    uint64_t allocs = 0;
    size_t largest = 0;
    // Warm-up: the first blocks make the modules, the spares and the lists.
    for (int i = 0; i < 50; ++i) blockWithChange(i, true, allocs, largest);
    const int made = rig.log.made;
    allocs = 0;
    largest = 0;
    for (int i = 0; i < 200; ++i) blockWithChange(i, false, allocs, largest);
    EXPECT_EQ(allocs, 0u);
    EXPECT_EQ(largest, 0u);
    // A smooth change every block: modules come from the spare list.
    for (int i = 0; i < 200; ++i) blockWithChange(i, true, allocs, largest);
    EXPECT_EQ(allocs, 0u);
    EXPECT_EQ(largest, 0u);
    EXPECT_EQ(rig.log.made, made);
}

// --- Side inputs ---------------------------------------------------------------------------------

TEST(TerminalProcess, GetInputChannelsMatchesChannelAndGroup) {
    TerminalRig rig(terminalXml(""));
    CAudioProcessTerminalBase& t = *rig.term;
    rig.setInput({0, 1, 2}, {0, 0, 1});
    // Port 1 carries channels 0 and 3 of group 0 and channel 2 of group 1.
    CAudioProcessConnection* side = t.addOutput(1, 0);
    const CAudioChannelDesc sideFormat[] = {{0, 0, 0}, {3, 0, 0}, {2, 1, 0}};
    side->setFormat(sideFormat, 3, 44100.0);
    for (int32_t c = 0; c < 3; ++c) side->descs[c].buffer = rig.pool.acquire(8 * 8);
    side->blockLength = 8;
    rig.runBlock(8);
    CAudioProcessPort* port1 = t.findPort(1);
    ASSERT_NE(port1, nullptr);
    ASSERT_EQ(port1->channelCount, 3);
    // Positions in port 1: channel 0 (group 0), channel 2 (group 1), channel 3 (group 0).
    CAudioChannelDesc* const* at0 = &port1->channels[0];
    CAudioChannelDesc* const* at1 = &port1->channels[1];
    CAudioChannelDesc* const* at2 = &port1->channels[2];

    // Requests, as a module's input slots lead to them.
    CAudioChannelDesc wanted[4] = {{0, 0, 0}, {1, 0, 0}, {2, 1, 0}, {1, 5, 0}};
    CAudioChannelDesc* pointers[4] = {&wanted[0], &wanted[1], &wanted[2], &wanted[3]};
    CAudioChannelDesc* const* requests[4] = {&pointers[0], &pointers[1], &pointers[2], &pointers[3]};

    struct Case {
        const char* name;
        std::vector<int32_t> requested; // indexes into requests
        int32_t port;
        std::vector<CAudioChannelDesc* const*> expected;
    };
    const Case cases[] = {
        {"one, exact", {0}, 1, {at0}},
        {"one, exact in group 1", {2}, 1, {at1}},
        {"one, absent: the last of its group", {1}, 1, {at2}},
        {"one, no channel of its group", {3}, 1, {nullptr}},
        {"several: exact matches only", {0, 1, 2}, 1, {at0, nullptr, at1}},
        {"no such port", {0, 2}, 4, {nullptr, nullptr}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CAudioChannelDesc* const* reqs[4] = {};
        CAudioChannelDesc* const* outs[4];
        for (size_t i = 0; i < c.requested.size(); ++i) reqs[i] = requests[c.requested[i]], outs[i] = at0;
        t.getInputChannels(outs, reqs, int32_t(c.requested.size()), c.port);
        for (size_t i = 0; i < c.expected.size(); ++i) EXPECT_EQ(outs[i], c.expected[i]) << "request " << i;
    }
    // Port 0 works the same way for a module's own channels.
    CAudioChannelDesc* const* out = nullptr;
    t.getInputChannels(&out, &requests[2], 1, 0);
    EXPECT_EQ(out, &t.port0()->channels[2]);
}

} // namespace
} // namespace audiotest::terminalprocesstest
