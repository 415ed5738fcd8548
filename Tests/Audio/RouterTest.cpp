// The channel router: routing tables of the input and the output router as cases (outputs
// declared, what each output carries, the group counts written), single routes sharing their
// source's buffer, averages over up to five sources, and the counts parameter written only for
// the groups whose count changed, on the render thread through the main thread.
#include "ChannelSetRigSupport.h"

#include "Audio/Params/CAudioParamRenderWrites.h"
#include "Audio/Processes/CModRouter.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <mutex>
#include <thread>

namespace audiotest::routertest {

namespace {

using Outputs = std::vector<std::pair<int32_t, int32_t>>;
using Counts = std::array<double, 8>;

// An input router "rt" writing its counts to "plugin.rt.counts", with the product's defaults:
// no routing, grouping 0,0,1,1,2,2,3,3.
std::string inputRouterXml(const char* extra = "") {
    // The raw string ends in a space and extra goes in before the closing bracket, so extra must
    // be attribute text. Slot 0 feeds routing and slot 1 grouping.
    return testDocument(
        std::string(R"(<audio:modRouter name="rt" channel-counts-param="plugin.rt.counts" )") + extra + ">" +
        testSlotXml(0, "routing", true) + testSlotXml(1, "grouping", true) + testParamXml("routing", "0") +
        testParamXml("grouping", "0,0,1,1,2,2,3,3") + testParamXml("counts", "0") + "</audio:modRouter>");
}

// An output router "rt": routing only, no counts.
std::string outputRouterXml() {
    return testDocument(std::string(R"(<audio:modRouter name="rt" is-output="true">)") +
                        testSlotXml(0, "routing", true) + testParamXml("routing", "0") +
                        "</audio:modRouter>");
}

// Null when the rig's process is not a CModRouter, which is why the table tests assert on the
// result before they use it.
CModRouter* router(const ChannelSetRig& rig) {
    return dynamic_cast<CModRouter*>(rig.process);
}

// Input channel c (by position) carries 10c + 1 + i/4 at sample i: sums of a few of them are exact.
std::vector<std::vector<double>> inputSignals(size_t channels, int frames = 8) {
    // Channel 2 at sample 3 is 20 + 1 + 0.75 = 21.75. Quarters are exact in binary, and the steps
    // of 10 between channels make a wrong source show up in the samples.
    std::vector<std::vector<double>> out(channels);
    for (size_t c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i) out[c].push_back(10.0 * double(c) + 1.0 + 0.25 * i);
    return out;
}

// The mean of the listed inputs, sample by sample, in long double.
std::vector<double> meanOf(const std::vector<std::vector<double>>& in, const std::vector<int>& sources) {
    // Needs at least one input and a non-empty source list, as it divides by the list's size.
    // Sources 0 and 2 at sample 0 give (1 + 21) / 2 = 11.
    std::vector<double> out;
    for (size_t i = 0; i < in[0].size(); ++i) {
        long double sum = 0;
        for (int s : sources) sum += in[size_t(s)][i];
        out.push_back(double(sum / sources.size()));
    }
    return out;
}

// The array starts zeroed and is filled from element 0 of each of the eight groups, so a
// comparison covers untouched groups too.
Counts countsOf(const ChannelSetRig& rig) {
    Counts counts{};
    for (int32_t g = 0; g < 8; ++g) counts[size_t(g)] = storedValue(rig.param("counts"), g, 0);
    return counts;
}

// Checks each output's samples against the mean of its sources (input positions); an output
// without sources must be silent.
void expectCarried(const std::map<int32_t, std::vector<double>>& out,
                   const std::vector<std::vector<double>>& in,
                   const std::map<int32_t, std::vector<int>>& sources, const std::string& label) {
    // Equal sizes here and the lookup of every expected channel below together prove that the two
    // channel sets are the same. A failed assertion leaves only this helper; the calling test goes
    // on.
    ASSERT_EQ(out.size(), sources.size()) << label;
    for (const auto& [code, list] : sources) {
        ASSERT_TRUE(out.count(code)) << label << " channel " << code;
        // An empty list must not reach meanOf, which would divide by zero; the expected silence
        // takes its length from the first input.
        const std::vector<double> expected =
            list.empty() ? std::vector<double>(in[0].size(), 0.0) : meanOf(in, list);
        // A mean over three or five sources need not be exact in double, hence the small tolerance
        // instead of equality.
        for (size_t i = 0; i < expected.size(); ++i)
            EXPECT_NEAR(out.at(code)[i], expected[i], 1e-13)
                << label << " channel " << code << " sample " << i;
    }
}

} // namespace

// An input channel's routing value v sends it to output v - 1, and 0 leaves it out. Channels with
// the same value are averaged into one output, and outputs appear in the order their first source
// is met. If nothing is routed, a silent output 0 is still declared, and it counts as one channel
// in its group.
TEST(Router, InputRoutingTable) {
    const std::vector<double> productGrouping{0, 0, 1, 1, 2, 2, 3, 3};
    const struct {
        const char* label;
        // Channel codes, which need not match positions. With codes 3 and 6, routing elements 3
        // and 6 are read (2 and 1), so position 0 goes to output 1 and position 1 to output 0.
        std::vector<int32_t> codes;
        // Values are rounded first: 1.5 becomes 2 and 2.49 becomes 2, so both reach output 1,
        // while 0.4 becomes 0 and is dropped. 16 is the last usable value and leads to output 15;
        // 17 gives no route.
        std::vector<double> routing;
        // Looked up by output channel, not by input. A list of just 5 puts output 0 in group 5,
        // while outputs 1 and 2 fall back to 0 and 1. Values are rounded and clamped: 9 becomes 7,
        // -2 becomes 0 and 6.6 becomes 7.
        std::vector<double> grouping;
        Outputs outputs;                          // (channel, group) in route order
        std::map<int32_t, std::vector<int>> from; // output channel -> input positions averaged
        Counts counts;
    } cases[] = {
        {"product defaults, stereo",
         {0, 1},
         {1, 2, 0, 0, 0, 0, 0, 0},
         productGrouping,
         {{0, 0}, {1, 0}},
         {{0, {0}}, {1, {1}}},
         {2, 0, 0, 0, 0, 0, 0, 0}},
        {"eight channels",
         {0, 1, 2, 3, 4, 5, 6, 7},
         {1, 2, 3, 4, 5, 6, 7, 8},
         productGrouping,
         {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}, {5, 2}, {6, 3}, {7, 3}},
         {{0, {0}}, {1, {1}}, {2, {2}}, {3, {3}}, {4, {4}}, {5, {5}}, {6, {6}}, {7, {7}}},
         {2, 2, 2, 2, 0, 0, 0, 0}},
        {"two to one", {0, 1}, {1, 1}, productGrouping, {{0, 0}}, {{0, {0, 1}}}, {1, 0, 0, 0, 0, 0, 0, 0}},
        {"three to one",
         {0, 1, 2},
         {2, 2, 2},
         productGrouping,
         {{1, 0}},
         {{1, {0, 1, 2}}},
         {1, 0, 0, 0, 0, 0, 0, 0}},
        {"five to one",
         {0, 1, 2, 3, 4},
         {4, 4, 4, 4, 4},
         productGrouping,
         {{3, 1}},
         {{3, {0, 1, 2, 3, 4}}},
         {0, 1, 0, 0, 0, 0, 0, 0}},
        {"two pairs averaged",
         {0, 1, 2, 3},
         {1, 2, 1, 2},
         productGrouping,
         {{0, 0}, {1, 0}},
         {{0, {0, 2}}, {1, {1, 3}}},
         {2, 0, 0, 0, 0, 0, 0, 0}},
        {"swapped, in route order",
         {0, 1},
         {2, 1},
         productGrouping,
         {{1, 0}, {0, 0}},
         {{1, {0}}, {0, {1}}},
         {2, 0, 0, 0, 0, 0, 0, 0}},
        {"nothing routed", {0, 1}, {0, 0}, productGrouping, {{0, 0}}, {{0, {}}}, {1, 0, 0, 0, 0, 0, 0, 0}},
        {"one skipped, one to channel 2",
         {0, 1},
         {0, 3},
         productGrouping,
         {{2, 1}},
         {{2, {1}}},
         {0, 1, 0, 0, 0, 0, 0, 0}},
        {"fewer routing elements than channels",
         {0, 1},
         {1},
         productGrouping,
         {{0, 0}},
         {{0, {0}}},
         {1, 0, 0, 0, 0, 0, 0, 0}},
        {"beyond sixteen internal channels",
         {0, 1},
         {17, 16},
         productGrouping,
         {{15, 0}},
         {{15, {1}}},
         {1, 0, 0, 0, 0, 0, 0, 0}},
        {"rounded halves away from zero",
         {0, 1, 2},
         {1.5, 0.4, 2.49},
         productGrouping,
         {{1, 0}},
         {{1, {0, 2}}},
         {1, 0, 0, 0, 0, 0, 0, 0}},
        {"routing read by channel index",
         {3, 6},
         {0, 0, 0, 2, 0, 0, 1},
         productGrouping,
         {{1, 0}, {0, 0}},
         {{1, {0}}, {0, {1}}},
         {2, 0, 0, 0, 0, 0, 0, 0}},
        {"missing grouping elements take their defaults",
         {0, 1, 2},
         {1, 2, 3},
         {5},
         {{0, 5}, {1, 0}, {2, 1}},
         {{0, {0}}, {1, {1}}, {2, {2}}},
         {1, 1, 0, 0, 0, 1, 0, 0}},
        {"groups held to 0..7",
         {0, 1, 2},
         {1, 2, 3},
         {9, -2, 6.6},
         {{0, 7}, {1, 0}, {2, 7}},
         {{0, {0}}, {1, {1}}, {2, {2}}},
         {1, 0, 0, 0, 0, 0, 0, 2}},
    };
    for (const auto& c : cases) {
        // A new rig per case keeps the counts and routes of one case out of the next.
        ChannelSetRig rig(inputRouterXml(), "rt", channels(c.codes));
        ASSERT_NE(router(rig), nullptr);
        rig.write("routing", c.routing);
        rig.write("grouping", c.grouping);
        const auto in = inputSignals(c.codes.size());
        const auto out = rig.run(in);
        // The comparison includes the order: routing 2, 1 must list output 1 before output 0.
        EXPECT_EQ(rig.outputs(), c.outputs) << c.label;
        expectCarried(out, in, c.from, c.label);
        // Counts are numbers of outputs, not of sources: five inputs averaged into output 3 add 1
        // to group 1.
        EXPECT_EQ(countsOf(rig), c.counts) << c.label;
        // A single source is handed on as it is.
        for (const auto& [code, list] : c.from) {
            if (list.size() == 1) {
                // Compares the buffers themselves, since a copy with equal samples would already
                // satisfy expectCarried.
                EXPECT_EQ(rig.receivedBuffer(code), rig.lastInput[size_t(list[0])]) << c.label;
            }
        }
    }
}

// The table reads the other way round from the input router's: element i belongs to host channel
// i, and its value v picks internal channel v - 1. With channels 2 and 5 arriving, routing 6, 0, 3
// gives host 0 channel 5, host 1 nothing and host 2 channel 2. A channel that does not arrive
// leaves its host output declared but silent.
TEST(Router, OutputRoutingTable) {
    const struct {
        const char* label;
        std::vector<int32_t> codes;  // internal channels arriving
        std::vector<double> routing; // per host output channel
        Outputs outputs;
        std::map<int32_t, std::vector<int>> from;
    } cases[] = {
        {"straight", {0, 1}, {1, 2}, {{0, 0}, {1, 0}}, {{0, {0}}, {1, {1}}}},
        {"swapped", {0, 1}, {2, 1}, {{0, 0}, {1, 0}}, {{0, {1}}, {1, {0}}}},
        {"a host channel set to 0 has no route", {0, 1}, {1, 0}, {{0, 0}}, {{0, {0}}}},
        {"one internal channel on two host channels", {0, 1}, {1, 1}, {{0, 0}, {1, 0}}, {{0, {0}}, {1, {0}}}},
        {"an internal channel that does not arrive", {0, 1}, {3, 0}, {{0, 0}}, {{0, {}}}},
        {"all silent", {0, 1}, {0, 0}, {{0, 0}}, {{0, {}}}},
        {"internal channels by index", {2, 5}, {6, 0, 3}, {{0, 0}, {2, 0}}, {{0, {1}}, {2, {0}}}},
    };
    for (const auto& c : cases) {
        ChannelSetRig rig(outputRouterXml(), "rt", channels(c.codes));
        ASSERT_NE(router(rig), nullptr);
        rig.write("routing", c.routing);
        const auto in = inputSignals(c.codes.size());
        const auto out = rig.run(in);
        EXPECT_TRUE(router(rig)->isOutput()) << c.label;
        // The XML names no counts parameter, so there is nothing for the router to hold.
        EXPECT_EQ(router(rig)->countsParam(), nullptr) << c.label;
        EXPECT_EQ(rig.outputs(), c.outputs) << c.label;
        expectCarried(out, in, c.from, c.label);
        for (const auto& [code, list] : c.from) {
            // When one internal channel feeds two host channels, both must receive that same
            // buffer.
            if (list.size() == 1) {
                EXPECT_EQ(rig.receivedBuffer(code), rig.lastInput[size_t(list[0])]) << c.label;
            }
        }
    }
}

TEST(Router, AnOutputRouterServesSixteenHostChannelsAtMost) {
    ChannelSetRig rig(outputRouterXml(), "rt", channels({0}));
    // All twenty elements ask for internal channel 0, so only the limit can stop the routes at
    // sixteen; the last one kept is host channel 15.
    rig.write("routing", std::vector<double>(20, 1.0));
    rig.run(inputSignals(1));
    EXPECT_EQ(router(rig)->routeCount(), 16);
    EXPECT_EQ(rig.process->outputCount(), 16);
    EXPECT_EQ(rig.process->outputs()[15].code, 15);
}

TEST(Router, RoutesAreSplitIntoSingleAndMultiSourceLists) {
    ChannelSetRig rig(inputRouterXml(), "rt", channels({0, 1, 2, 3}));
    // Inputs 1 and 2 share output 1, which makes one averaged route with factor 1/2 between two
    // single ones.
    rig.write("routing", {1, 2, 2, 3});
    rig.run(inputSignals(4));
    const CModRouter& r = *router(rig);
    ASSERT_EQ(r.routeCount(), 3);
    EXPECT_EQ(r.singleCount(), 2);
    EXPECT_EQ(r.multiCount(), 1);
    EXPECT_EQ(r.routeAt(1).sourceCount, 2);
    EXPECT_EQ(r.routeAt(1).factor, 0.5);
}

TEST(Router, OutputsCarryTheAlignedInputLatency) {
    // The inputs differ in their last number, 0 and 7. Both outputs must report 7, even output 0,
    // whose own source has 0.
    ChannelSetRig rig(inputRouterXml(), "rt", {{0, 0, 0}, {1, 0, 7}});
    rig.write("routing", {1, 2});
    rig.run(inputSignals(2));
    ASSERT_EQ(rig.process->outputCount(), 2);
    EXPECT_EQ(rig.process->outputs()[0].latency, 7);
    EXPECT_EQ(rig.process->outputs()[1].latency, 7);
}

TEST(Router, SilenceAndAveragesLeakNothing) {
    ChannelSetRig rig(inputRouterXml(), "rt", channels({0, 1, 2, 3, 4}), 2);
    rig.write("routing", {1, 1, 1, 1, 1});
    const auto in = inputSignals(5);
    rig.run(in);
    // The baseline is taken after a first block, so buffers that stay in use from block to block
    // are not mistaken for a leak.
    const int32_t free = rig.freeBuffers();
    for (int block = 0; block < 4; ++block) {
        rig.run(in);
        // Looks at the second of two sinks, which must still see the full average; at sample 0
        // that is (1 + 11 + 21 + 31 + 41) / 5 = 21.
        expectCarried(rig.received(1), in, {{0, {0, 1, 2, 3, 4}}}, "second sink");
    }
    EXPECT_EQ(rig.freeBuffers(), free);
    rig.write("routing", {0, 0, 0, 0, 0});
    rig.run(in);
    // Silence may hold a different number of buffers than an average does, so it gets a baseline
    // of its own.
    const int32_t silentFree = rig.freeBuffers();
    for (int block = 0; block < 4; ++block) {
        rig.run(in);
        expectCarried(rig.received(1), in, {{0, {}}}, "second sink, silent");
    }
    EXPECT_EQ(rig.freeBuffers(), silentFree);
}

class CountsRecorder {
public:
    // Must be made before the writes it is to see. The tests declare it after the rig, so it is
    // destroyed first, while the collector and the parameter still exist.
    CountsRecorder(ChannelSetRig& rig) : listener(trace, "counts") {
        listener.setNotifier(rig.inst.collector, rig.param("counts"));
    }
    // (group, value) of every write since the last call.
    std::vector<std::pair<int32_t, double>> take() {
        std::vector<std::pair<int32_t, double>> out;
        // A write without values is recorded as -1, which no real count can be, so it cannot pass
        // for a zero.
        for (const Write& w : listener.changes)
            out.emplace_back(w.group, w.values.empty() ? -1.0 : w.values[0]);
        listener.changes.clear();
        return out;
    }
    // Declared before the listener because members are built in this order and the listener's
    // constructor is given the trace.
    Trace trace;
    RecordingListener listener;
};

TEST(Router, WritesOnlyTheGroupCountsThatChanged) {
    ChannelSetRig rig(inputRouterXml(), "rt", channels({0, 1}));
    CountsRecorder recorder(rig);
    // -1 differs from every possible count, which is what makes the first update write the zeros
    // as well.
    for (int32_t g = 0; g < 8; ++g) EXPECT_EQ(router(rig)->lastWrittenCount(g), -1);
    rig.write("routing", {1, 2});
    rig.run(inputSignals(2));
    // The first update writes every group, zeros included.
    EXPECT_EQ(recorder.take(), (std::vector<std::pair<int32_t, double>>{
                                   {0, 2}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {7, 0}}));

    // Channel 1 moves to group 2: groups 0 and 2 change.
    rig.write("grouping", {0, 2});
    rig.run(inputSignals(2));
    EXPECT_EQ(recorder.take(), (std::vector<std::pair<int32_t, double>>{{0, 1}, {2, 1}}));
    EXPECT_EQ(countsOf(rig), (Counts{1, 0, 1, 0, 0, 0, 0, 0}));

    // Swapping the routing changes no count: nothing is written.
    rig.write("routing", {2, 1});
    // Groups go by output: channel 0 now reaches output 1 in group 0, and channel 1 reaches output
    // 0 in group 2. Groups 0 and 2 still hold one output each.
    rig.write("grouping", {2, 0});
    rig.run(inputSignals(2));
    EXPECT_EQ(recorder.take(), (std::vector<std::pair<int32_t, double>>{}));

    // A new input format with a third channel routed to channel 3 (group 1 by default).
    rig.setInputFormat(channels({0, 1, 2}));
    // Output 3 lies past the two grouping elements written, so its default group 1 applies. Groups
    // 0 and 2 are not written again, which shows that the remembered counts survive a change of
    // format.
    rig.write("routing", {2, 1, 4});
    rig.run(inputSignals(3));
    EXPECT_EQ(recorder.take(), (std::vector<std::pair<int32_t, double>>{{1, 1}}));
}

TEST(Router, OnTheRenderThreadCountsAreWrittenByTheMainThread) {
    ChannelSetRig rig(inputRouterXml(), "rt", channels({0, 1}));
    CountsRecorder recorder(rig);
    rig.write("routing", {1, 2});
    rig.run(inputSignals(2)); // off the render thread: written at once
    recorder.take();
    CAudioParamRenderWrites& writes = rig.inst.collector->renderWrites();

    // Outputs 0 and 1 leave group 0 for groups 1 and 3, so three counts change: 2 to 0, 0 to 1 and
    // 0 to 1.
    rig.write("grouping", {1, 3});
    {
        CAudioRenderScope scope;
        MutexCounter mutexes;
        rig.run(inputSignals(2));
        // The render thread took no waiting lock: the write path did not run there.
        EXPECT_EQ(mutexes.count(), 0u);
    }
    EXPECT_EQ(recorder.take(), (std::vector<std::pair<int32_t, double>>{}));
    // The parameter keeps its old counts until the pending writes are run.
    EXPECT_EQ(countsOf(rig), (Counts{2, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(writes.pendingCount(), 3);
    // The remembered count moves on when the write is queued, not when it arrives. The next update
    // therefore compares with 1, although the parameter still holds 0 for this group.
    EXPECT_EQ(router(rig)->lastWrittenCount(1), 1);

    // A further change before the main thread ran: group 1 and 3 settle on new values.
    rig.write("grouping", {3, 3});
    {
        CAudioRenderScope scope;
        rig.run(inputSignals(2));
    }
    // Still three: group 0 is unchanged and stays pending, while groups 1 and 3 replace their
    // waiting values with 0 and 2. Group 1 is written even though the parameter already holds 0.
    EXPECT_EQ(writes.run(), 3);
    EXPECT_EQ(countsOf(rig), (Counts{0, 0, 0, 2, 0, 0, 0, 0}));
    // Only the latest value of each group reached the parameter.
    EXPECT_EQ(recorder.take(), (std::vector<std::pair<int32_t, double>>{{0, 0}, {1, 0}, {3, 2}}));
    EXPECT_EQ(writes.run(), 0);
}

TEST(Router, WithoutRoutingParametersNothingIsRouted) {
    ChannelSetRig rig(testDocument(R"(<audio:modRouter name="rt"/>)"), "rt", channels({0, 1}));
    const auto out = rig.run(inputSignals(2));
    // The same result as a routing of zeros: one silent output 0 in group 0.
    EXPECT_EQ(rig.outputs(), (Outputs{{0, 0}}));
    expectCarried(out, inputSignals(2), {{0, {}}}, "no slots");
    EXPECT_EQ(router(rig)->countsParam(), nullptr);
}

TEST(Router, TheCountsParameterIsFoundThroughTheRemapTable) {
    // "plugin.alias" leads to the router's own counts parameter.
    const std::string xml = testDocument(
        std::string(R"(<audio:modRouter name="rt" channel-counts-param="plugin.alias">)") +
        testSlotXml(0, "routing", true) + testParamXml("routing", "1,2") + testParamXml("counts", "0") +
        R"(<audio:param-remap name="remap" orig="/plugin.alias" new="counts"/></audio:modRouter>)");
    // Routing comes from the XML value 1,2, so no write is needed before the block.
    ChannelSetRig rig(xml, "rt", channels({0, 1}));
    ASSERT_NE(router(rig), nullptr);
    EXPECT_EQ(router(rig)->countsParam(), rig.param("counts"));
    rig.run(inputSignals(2));
    // There is no grouping slot here, yet both outputs land in group 0, as the defaults put them.
    EXPECT_EQ(countsOf(rig), (Counts{2, 0, 0, 0, 0, 0, 0, 0}));
}

} // namespace audiotest

namespace audiotest {

// Made on the render thread while another thread holds the collector: the router is not made
// without its counts parameter, but waits for the next block; then it finds it.
TEST(Router, ARenderThreadCreationMeetingABusyCollectorIsTriedAgain) {
    Instance inst;
    AudioTree tree(testDocument(R"(<audio:modRouter name="rt" channel-counts-param="plugin.counts"/>)"));
    ASSERT_EQ(tree.error, std::vector<std::string>{});
    CAudioParam* counts = inst.collector->getParam(CString("plugin.counts"));
    const auto* def = tree.find<CAudioProcessDefBase>("rt");
    CBlockBufferPool pool;
    CAudioProcessContext context;
    context.env = inst.env;
    context.collector = inst.collector;
    const CString name("plugin.rt");
    CAudioProcessBase* made = nullptr;

    // Handshake between the threads: 1 means the lock is held, 2 lets the holder go.
    std::atomic<int> stage{0};
    std::thread holder([&] {
        // Held until the lambda returns, so for the whole of the first creation attempt.
        CSpinLockGuard hold(inst.collector->paramMapLock());
        stage.store(1);
        while (stage.load() != 2) std::this_thread::yield();
    });
    while (stage.load() != 1) std::this_thread::yield();
    {
        CAudioRenderScope scope;
        bool retry = false;
        CError* error = def->createProcess(made, &name, &context, 0, 0, &pool, false, false, &retry);
        // Only non-fatal checks may stand between starting the thread and joining it: an early
        // return would destroy a joinable std::thread and end the program.
        EXPECT_NE(error, nullptr);
        CError::destroy(error);
        EXPECT_TRUE(retry);
        EXPECT_EQ(made, nullptr);
    }
    stage.store(2);
    // The join guarantees that the lock is free before the second attempt, which repeats the same
    // arguments and must now succeed.
    holder.join();
    {
        CAudioRenderScope scope;
        bool retry = false;
        EXPECT_EQ(takeLines(def->createProcess(made, &name, &context, 0, 0, &pool, false, false, &retry)),
                  std::vector<std::string>{});
        EXPECT_FALSE(retry);
    }
    auto* r = dynamic_cast<CModRouter*>(made);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->countsParam(), counts);
    // The test owns the created process, so it disconnects and deletes it itself.
    made->disconnectAll();
    delete made;
    // The queue is global, so it is emptied here rather than left filled for later tests.
    CAudioLogQueue::global().drain();
}

} // namespace audiotest::routertest
