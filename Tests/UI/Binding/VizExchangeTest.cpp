// The editor side of the visual data: the interface client's channel information (defaults,
// counts, sample-rate sequence numbers, group names) and the visual-data exchange fed with
// synthetic "viz-data" through a connector that records every request and hands replies in as a
// poll would. The exchange's timer is a manual one and the run loop's clock is virtual, so the
// rate control is checked tick by tick against the values worked out from its recurrence.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#include "Audio/HeadlessEditorSupport.h"
#pragma GCC diagnostic pop

#include "Audio/Channel/CAudioInterfaceClient.h"
#include "Audio/Channel/CAudioVizData.h"
#include "Platform/CRunLoopClock.h"
#include "UI/Binding/CVizExchange.h"
#include "UI/Editor/UITypes.h"
#include "UI/Meters/CLevelMeterListener.h"
#include "UI/Meters/CLevelMeterListenerOwner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace vizexchangetest {

namespace {

using namespace chantest;

// Registrations and batches are matched by this name. Tests that need a registration the batch
// does not reach use the name "other" instead.
constexpr const char* kMeter = "plugin.modMain.modMeterOut";

// Records what it is given: "reset", "data <name> <level 1>".
class RecListener : public CVizListener {
public:
    // The calls in order of arrival. Resets and data share one log, so an expectation can also
    // check which came first.
    std::vector<std::string> calls;
    // Runs inside the exchange's delivery, after the call has been logged, so a test can change
    // registrations while a batch is still being handed out.
    std::function<void()> onData;
    void onVizReset() override { calls.push_back("reset"); }
    void onVizData(const CString& name, const CAudioVizData* block) override {
        // A block that is not a meter is logged with "?" as its level, so a wrong type shows up as
        // a mismatch and not as a null dereference.
        const auto* meter = dynamic_cast<const CAudioVizDataMeter*>(block);
        calls.push_back("data " + str(name) + " " + (meter ? num(meter->level1) : std::string("?")));
        if (onData) onData();
    }
    std::vector<std::string> take() {
        std::vector<std::string> out;
        // Swapping with an empty vector returns the log and clears it in one step, so each
        // expectation covers just the calls since the previous take().
        out.swap(calls);
        return out;
    }
    // %g drops trailing zeros, so a level of 2.0 is logged as "2" and 0.5 as "0.5". That lets the
    // tests write expected lines by hand.
    static std::string num(double v) {
        char text[32];
        std::snprintf(text, sizeof text, "%g", v);
        return text;
    }
};

// One meter record for a batch.
struct Rec {
    // Doubles as the record's label: listeners log it, so distinct levels show which records
    // arrived and in what order.
    double level = 0.0;
    // Compared with the batch's time. The default of 0.0 is earlier than the batch times used
    // here, so such a record is due at once.
    double time = 0.0;
    // -1 marks the instance's own data. Any other value is a zero-based export slot the data came
    // through.
    int32_t slot = -1;
    int32_t group = 0;
    int32_t channel = 0;
    int32_t type = CAudioVizData::kTypeMeter;
};

// "viz-data": the time, then one group per (name, records), then the terminator.
Message vizData(double time, const std::vector<std::pair<std::string, std::vector<Rec>>>& groups) {
    Bytes b;
    b.str("viz-data").f64(time);
    for (const auto& [name, records] : groups) {
        // The count comes before the name. Since a zero count is also what ends the message, a
        // group given here needs at least one record.
        b.i32(int32_t(records.size())).str(name);
        for (const Rec& r : records) {
            Bytes body;
            // This order is the message's, not that of Rec's fields: channel and group come first,
            // and the slot follows the time.
            body.i32(r.channel).i32(r.group).i32(0).f64(r.time).i32(r.slot);
            // Just meters carry the two level values. Other types end after the common fields,
            // which gives the tests shorter bodies of a different type.
            if (r.type == CAudioVizData::kTypeMeter) body.f64(r.level).f64(0.0);
            // The body is built separately so that its size can be written ahead of it. A reader
            // can then step over a type it does not handle.
            b.i32(r.type).i32(int32_t(body.get().size())).raw(body.get());
        }
    }
    b.i32(0);
    return b.get();
}

// Builds one editor around the recording connector, with rate and timeout as attribute text. The
// elements stand in order of dependence: the client refers to the connector, and the exchange to
// the client. The client index of 1 is the one sentRates() expects in each data request.
std::string editorTemplate(const std::string& name, const std::string& fps, const std::string& timeout) {
    return "<template name=\"" + name +
           "\"><ui:ui-event-bridge>"
           "<test:recording-connector name=\"interface-client-connector\" client-index=\"1\"/>"
           "<audio:interface-client name=\"interface-client\" "
           "client-connector=\"^interface-client-connector\" "
           "group-names-param=\"plugin.modMain.group-names\"/>"
           "<ui:viz-exchange name=\"viz-exchange\" timer-tag=\"test-manual-timer\" fps=\"" +
           fps + "\" inactive-timeout=\"" + timeout +
           "\" interface-client=\"^interface-client\"/>"
           "</ui:ui-event-bridge></template>\n";
}

// A level-meter view as far as its listeners see it.
class MeterOwner : public CObject, public CLevelMeterListenerOwner {
public:
    // The CObject half has to be initialised first. If that fails, its error is returned and the
    // listener-owner half is not started.
    CError* init() override {
        if (CError* error = CObject::init()) return error;
        return CLevelMeterListenerOwner::init(this);
    }
};

// Here the listener is a child of the meter element and registers itself, without a test calling
// addVizListener. Its viz-name has to stay equal to kMeter, because the test feeds it batches
// under that constant.
const char* const kMeterEditor = R"(
    <template name="viz-meter">
        <ui:ui-event-bridge>
            <test:recording-connector name="interface-client-connector" client-index="1"/>
            <audio:interface-client name="interface-client" client-connector="^interface-client-connector"/>
            <ui:viz-exchange name="viz-exchange" timer-tag="test-manual-timer" fps="40" inactive-timeout="1.0"
                             interface-client="^interface-client"/>
            <test:meter-owner name="meter" combo-mode="sum" combo-mode-peak="max">
                <ui:level-meter-listener name="listener" viz-name="plugin.modMain.modMeterOut"/>
            </test:meter-owner>
        </ui:ui-event-bridge>
    </template>
)";

// Fixture for one headless editor at a time. A test opens a template, feeds the exchange through
// deliver() or tick(), and reads the effects from its listeners or from the requests the connector
// recorded. Nothing advances by itself: time moves when tick() moves it, and taking the sent
// messages empties the record, so tests drain it before the part they measure.
class VizExchangeWorld : public HeadlessWorld {
public:
    void SetUp() override {
        // The type registry is static and outlives a single test, so each registration is made
        // just when the lookup finds nothing.
        if (!CObjectTypeRegistry::findCreator(CString("ui:viz-exchange"))) CError::destroy(registerUITypes());
        CLevelMeterListener::registerTypes();
        // Static storage keeps the entries alive after SetUp returns. The last entry, with null
        // functions, closes the table.
        static const CObjectCreatorEntry table[] = {
            {"test:meter-owner", createObjectOf<MeterOwner>, CObject::registerTypeEvents},
            {"", nullptr, nullptr},
        };
        if (!CObjectTypeRegistry::findCreator(CString("test:meter-owner")))
            CError::destroy(CObjectTypeRegistry::registerCreatorTable(table));
        HeadlessWorld::SetUp();
        loop.bindToCurrentThread();
        // The virtual clock is in place before a test opens an editor, so the exchange's first
        // time reading is already under the test's control.
        loop.setClock(&clock);
    }
    void TearDown() override {
        // The base world is taken down while the loop and its clock still work. The loop is then
        // emptied, and the clock is detached last.
        HeadlessWorld::TearDown();
        loop.clear();
        loop.setClock(nullptr);
    }
    std::string definitions() const override {
        std::string defs = headlessDefinitions();
        const std::string end = "</definitions>";
        // rfind locates the last closing tag, so the extra templates land inside the definitions
        // element, after the shared ones. "viz-half" and "viz-40-quick" exist to reach the lower
        // limits of rate and timeout.
        defs.insert(defs.rfind(end), editorTemplate("viz-40", "40", "1.0") +
                                         editorTemplate("viz-30", "30", "1.0") +
                                         editorTemplate("viz-half", "0.5", "0") +
                                         editorTemplate("viz-40-quick", "40", "0") + kMeterEditor);
        return defs;
    }

    // Opens an editor of a template; the exchange's init and timer have run.
    void open(const char* name = "viz-40") {
        editor = &openHeadless(name);
        // A fatal assertion in a helper returns from the helper only. The test body that called
        // open() still continues.
        ASSERT_EQ(editor->buildError, "");
        client = dynamic_cast<CAudioInterfaceClient*>(editor->client);
        exchange = dynamic_cast<CVizExchange*>(editor->ui->findChild(CString("viz-exchange")));
        ASSERT_NE(client, nullptr);
        ASSERT_NE(exchange, nullptr);
        ASSERT_NE(timer(), nullptr);
    }
    // Gives null when the exchange has some other kind of timer, which open() checks before a test
    // can tick it.
    ManualTimer* timer() const { return dynamic_cast<ManualTimer*>(exchange->timer()); }
    void deliver(const Message& m) { editor->recording()->deliver(m); }
    // One tick dt seconds after the last.
    void tick(double dt) {
        // The clock moves before the timer fires, so the exchange sees dt as the time elapsed
        // since the previous tick.
        clock.advance(dt);
        timer()->tick();
    }
    // The requests sent since the last call, reduced to their names.
    std::vector<std::string> sentNames() { return namesOf(editor->recording()->takeSent()); }
    // The rates of the "request-viz-data" sent since the last call.
    std::vector<double> sentRates() {
        std::vector<double> rates;
        // This takes the other requests out of the record too. Names and rates of the same stretch
        // therefore cannot both be read with the two helpers.
        for (const Message& m : editor->recording()->takeSent()) {
            Reply r(m);
            if (r.name() != "request-viz-data") continue;
            // The fields are read in message order, so the index has to be consumed before the
            // rate can be read.
            EXPECT_EQ(r.i32(), 1); // the client index
            rates.push_back(r.f64());
        }
        return rates;
    }

    // Declared before the loop, so it is destroyed after it, and the loop never holds a pointer to
    // a dead clock.
    kel::CVirtualClock clock{100.0};
    kel::CMainRunLoop loop;
    // This pointer and the two after it are set by open() and refer to the editor opened last.
    // They are null before the first open().
    HeadlessEditor* editor = nullptr;
    CAudioInterfaceClient* client = nullptr;
    CVizExchange* exchange = nullptr;
};

// --- Interface client ------------------------------------------------------------------------------

TEST_F(VizExchangeWorld, ClientStartsWithDefaultsAndAsksForTheChannelState) {
    open();
    EXPECT_EQ(client->intChannelCount(), 2);
    EXPECT_EQ(client->groupCount(), 2);
    EXPECT_EQ(client->inputChannelCount(), 2);
    EXPECT_EQ(client->outputChannelCount(), 2);
    EXPECT_EQ(client->sideChainChannelCount(), 0);
    EXPECT_EQ(client->sampleRate(), 44100.0);
    // No names have been delivered, so zero-based group 0 is shown by its one-based number.
    EXPECT_EQ(str(client->getGroupName(0)), "1");
    const std::vector<std::string> names = sentNames();
    // The order matters in the comparison. The last entry names the request that must be absent,
    // and the check below cuts it off.
    const std::vector<std::string> expected{"request-undo-history",      "request-internal-channel-count",
                                            "request-group-count",       "request-io-channel-counts",
                                            "request-sample-rate",       "listen-param",
                                            "request-export-slot-names", "request-viz-data"};
    // The exchange's first request for data comes with the timer's first tick, not before.
    EXPECT_EQ(names, std::vector<std::string>(expected.begin(), expected.end() - 1));
}

// A number lower than the last accepted one is refused, while an equal one still counts as news.
TEST_F(VizExchangeWorld, SampleRateSequenceNumbersNeverGoBack) {
    open();
    struct Case {
        int32_t sequence;
        double rate;
        double expected;
    };
    // Traced: 5 is taken with 48000; 4 is older, so 96000 is ignored; 5 again equals the last and
    // brings 88200; 9 skips ahead and brings 44100.
    const Case cases[] = {
        {5, 48000.0, 48000.0}, {4, 96000.0, 48000.0}, {5, 88200.0, 88200.0}, {9, 44100.0, 44100.0}};
    for (const Case& c : cases) {
        deliver(Bytes().str("update-sample-rate").i32(c.sequence).f64(c.rate).get());
        EXPECT_EQ(client->sampleRate(), c.expected) << c.sequence;
    }
    EXPECT_EQ(client->lastSampleRateSequence(), 9);
    // Not a rate: refused, nothing changes.
    deliver(Bytes().str("update-sample-rate").i32(10).f64(std::nan("")).get());
    // Both numbers, 10 and 11, are newer than 9, so it is the rate that gets these messages
    // refused. The sequence stays at 9, and a refused message does not use up its number.
    deliver(Bytes().str("update-sample-rate").i32(11).f64(0.0).get());
    EXPECT_EQ(client->sampleRate(), 44100.0);
    EXPECT_EQ(client->lastSampleRateSequence(), 9);
}

TEST_F(VizExchangeWorld, CountsCutShortChangeNothing) {
    open();
    // Two of the three counts are present. Neither is applied, so the client does not end up with
    // a mix of new and old counts.
    deliver(Bytes().str("update-io-channel-counts").i32(6).i32(4).get());
    EXPECT_EQ(client->inputChannelCount(), 2);
    EXPECT_EQ(client->outputChannelCount(), 2);
    deliver(Bytes().str("update-io-channel-counts").i32(6).i32(4).i32(2).get());
    EXPECT_EQ(client->inputChannelCount(), 6);
    EXPECT_EQ(client->outputChannelCount(), 4);
    EXPECT_EQ(client->sideChainChannelCount(), 2);
    deliver(Bytes().str("update-group-count").i32(3).get());
    deliver(Bytes().str("update-internal-channel-count").i32(8).get());
    EXPECT_EQ(client->groupCount(), 3);
    EXPECT_EQ(client->intChannelCount(), 8);
}

TEST_F(VizExchangeWorld, UnlistenOfAnUnknownIdSendsNothing) {
    open();
    sentNames();
    client->unlistenViz(12345);
    EXPECT_TRUE(sentNames().empty());
    const int32_t id = client->listenViz(-1, CString(kMeter));
    // 65537 is the id expected for the first registration made under client index 1.
    EXPECT_EQ(id, (1 << 16) + 1);
    client->unlistenViz(id);
    // The first call forgets the id, so this one is treated like an unknown id and sends nothing.
    client->unlistenViz(id);
    EXPECT_EQ(sentNames(), (std::vector<std::string>{"listen-viz", "unlisten-viz"}));
}

// --- Rate control --------------------------------------------------------------------------------

TEST_F(VizExchangeWorld, SteadyTicksAtTheConfiguredRateAskForIt) {
    // The ticks come at exactly the configured rate, so the estimate has no reason to move and
    // each of the 20 ticks asks for 30.
    open("viz-30");
    sentNames();
    for (int i = 0; i < 20; ++i) tick(1.0 / 30.0);
    EXPECT_EQ(sentRates(), std::vector<double>(20, 30.0));
}

TEST_F(VizExchangeWorld, RateFollowsSlowerTicksDownTo30) {
    open("viz-40");
    sentNames();
    for (int i = 0; i < 70; ++i) tick(1.0 / 30.0);
    const std::vector<double> rates = sentRates();
    ASSERT_EQ(rates.size(), 70u);
    // The requested rates are whole numbers and lag behind the measured 30: 40 holds for three
    // ticks before the first step down.
    const std::vector<double> start{40, 40, 40, 39, 39, 38, 37};
    EXPECT_EQ(std::vector<double>(rates.begin(), rates.begin() + 7), start);
    // Falling, never rising, and 30 first at tick 56.
    for (size_t i = 1; i < rates.size(); ++i) EXPECT_LE(rates[i], rates[i - 1]) << i;
    // Indices are zero-based, so 54 is the 55th tick, the last one before the target is reached.
    EXPECT_EQ(rates[54], 31.0);
    EXPECT_EQ(rates[55], 30.0);
    EXPECT_EQ(rates.back(), 30.0);
}

TEST_F(VizExchangeWorld, TwoSecondTicksBringTheRateDownToOne) {
    open("viz-40");
    sentNames();
    // One tick in two seconds measures as 0.5 a second, below the floor of 1 that the request must
    // keep.
    for (int i = 0; i < 60; ++i) tick(2.0);
    const std::vector<double> rates = sentRates();
    ASSERT_EQ(rates.size(), 60u);
    EXPECT_EQ(rates.back(), 1.0);
    for (double r : rates) EXPECT_GE(r, 1.0);
}

TEST_F(VizExchangeWorld, FastTicksAreNeverTakenAbove144) {
    open("viz-40");
    sentNames();
    // These 200 ticks span only 0.2 virtual seconds. The estimate moves per tick, so that is
    // enough to bring it near the ceiling.
    for (int i = 0; i < 200; ++i) tick(1.0 / 1000.0);
    const std::vector<double> rates = sentRates();
    // 1,000 ticks a second are measured as 144; the estimate closes in on it from below.
    EXPECT_GE(rates.back(), 140.0);
    for (double r : rates) EXPECT_LE(r, 144.0);
}

TEST_F(VizExchangeWorld, FpsAndTimeoutLimits) {
    struct Case {
        const char* name;
        double fps;
        int32_t idleLimit;
    };
    // A rate of 0.5 is raised to 1. The idle limit is counted in ticks: at 40 fps a timeout of 1.0
    // gives 40, while a timeout of 0 still gives 20, half a second's worth. At 1 fps it comes to
    // 1, so the limit does not fall to zero.
    for (const Case& c :
         {Case{"viz-half", 1.0, 1}, Case{"viz-40-quick", 40.0, 20}, Case{"viz-40", 40.0, 40}}) {
        open(c.name);
        EXPECT_EQ(exchange->fps(), c.fps) << c.name;
        EXPECT_EQ(exchange->idleLimit(), c.idleLimit) << c.name;
        // The timer has to run at the limited rate and not at the one written in the template.
        EXPECT_EQ(timer()->fps, c.fps) << c.name;
        closeHeadless(*editor);
    }
}

// --- Delivery ------------------------------------------------------------------------------------

TEST_F(VizExchangeWorld, MatchTableOfSlotGroupAndChannel) {
    open();
    struct Case {
        int32_t slot, group, channel; // the registration
        Rec record;
        bool delivered;
    };
    // Each record lists level, time, slot, group and channel, and its level numbers the case in
    // failure output. A -1 in the registration leaves group or channel unfiltered, but for the
    // slot it means the instance's own data.
    const Case cases[] = {
        {-1, -1, -1, {1, 0, -1, 3, 1}, true},  // no filter
        {-1, 2, -1, {2, 0, -1, 2, 0}, true},   // its group
        {-1, 2, -1, {3, 0, -1, 1, 0}, false},  // another group
        {-1, -1, 1, {4, 0, -1, 0, 1}, true},   // its channel
        {-1, -1, 1, {5, 0, -1, 0, 0}, false},  // another channel
        {-1, -1, 1, {6, 0, -1, 0, -1}, true},  // a block of no single channel
        {3, 2, -1, {7, 0, 3, 5, 0}, true},     // a slot's data is not filtered by group
        {3, -1, -1, {8, 0, 4, 0, 0}, false},   // another slot
        {3, -1, -1, {9, 0, -1, 0, 0}, false},  // own data to a slot listener
        {-1, -1, -1, {10, 0, 3, 0, 0}, false}, // slot data to an own-data listener
    };
    for (const Case& c : cases) {
        RecListener listener;
        exchange->addVizListener(&listener, CString(kMeter), c.slot, c.group, c.channel);
        deliver(vizData(1.0, {{kMeter, {c.record}}}));
        const std::vector<std::string> expected =
            c.delivered ? std::vector<std::string>{"data " + std::string(kMeter) + " " +
                                                   RecListener::num(c.record.level)}
                        : std::vector<std::string>{};
        EXPECT_EQ(listener.take(), expected) << c.record.level;
        // Each case has to run with its own registration alone, so this one is taken back before
        // the next is made.
        exchange->removeVizListener(&listener, CString(kMeter));
    }
}

TEST_F(VizExchangeWorld, LaterBlocksAreHeldUntilABatchReachesThem) {
    open();
    RecListener listener;
    exchange->addVizListener(&listener, CString(kMeter), -1, -1, -1);
    // At time 10.0 only the record stamped 9.0 is due. The other three wait, although two of them
    // arrived after it and one before.
    deliver(vizData(10.0, {{kMeter, {{1, 10.5}, {2, 9.0}, {3, 10.2}, {4, 10.2}}}}));
    EXPECT_EQ(listener.take(), std::vector<std::string>{"data plugin.modMain.modMeterOut 2"});
    EXPECT_EQ(exchange->pendingBlockCount(), 3);
    // Time 10.3: the two of 10.2 in arrival order, before the batch's own block.
    deliver(vizData(10.3, {{kMeter, {{5, 0.0}}}}));
    EXPECT_EQ(listener.take(), (std::vector<std::string>{"data plugin.modMain.modMeterOut 3",
                                                         "data plugin.modMain.modMeterOut 4",
                                                         "data plugin.modMain.modMeterOut 5"}));
    // A batch without records still carries a time and can release held blocks. The stamp equals
    // that time, so a block is due at its time and not just after it.
    deliver(vizData(10.5, {}));
    EXPECT_EQ(listener.take(), std::vector<std::string>{"data plugin.modMain.modMeterOut 1"});
    EXPECT_EQ(exchange->pendingBlockCount(), 0);
}

TEST_F(VizExchangeWorld, HeldBlocksAreBoundedByTheHorizonAndStampsMustBeNumbers) {
    open();
    RecListener listener;
    exchange->addVizListener(&listener, CString(kMeter), -1, -1, -1);
    const double inf = std::numeric_limits<double>::infinity();
    // Only record 5, one second ahead, may be held. Record 1 lies half a second past the horizon,
    // and the other three have stamps that are not finite. The negative infinity must be refused
    // explicitly, since it would otherwise compare as long due.
    deliver(vizData(10.0, {{kMeter,
                            {{1, 10.0 + CVizExchange::kPendingHorizon + 0.5},
                             {2, std::nan("")},
                             {3, inf},
                             {4, -inf},
                             {5, 11.0}}}}));
    EXPECT_TRUE(listener.take().empty());
    EXPECT_EQ(exchange->pendingBlockCount(), 1);
    // The audio clock went back (a reset): what is held that far ahead is dropped.
    deliver(vizData(1.0, {}));
    EXPECT_EQ(exchange->pendingBlockCount(), 0);
    // Time 20.0 is past every stamp sent so far that is finite, so a block that had survived the
    // drop would be delivered here.
    deliver(vizData(20.0, {}));
    EXPECT_TRUE(listener.take().empty());
    // A batch time that is no number is refused whole.
    deliver(vizData(std::nan(""), {{kMeter, {{6, 0.0}}}}));
    EXPECT_TRUE(listener.take().empty());
}

TEST_F(VizExchangeWorld, UnknownTypesAreSkippedAndTheStreamStaysAligned) {
    open();
    RecListener listener;
    exchange->addVizListener(&listener, CString(kMeter), -1, -1, -1);
    Rec plain;
    plain.type = CAudioVizData::kTypePlain;
    Rec odd;
    odd.type = 7;
    // The meter stands last on purpose: it can be read correctly only if the two records before it
    // were stepped over by exactly their sizes.
    deliver(vizData(1.0, {{kMeter, {plain, odd, {8, 0.0}}}}));
    EXPECT_EQ(listener.take(), std::vector<std::string>{"data plugin.modMain.modMeterOut 8"});
}

TEST_F(VizExchangeWorld, IdleListenerIsResetOncePerSilence) {
    open("viz-40-quick"); // idle limit 20
    RecListener fresh, fed;
    // Listening to slot 5 keeps this listener from matching the batches below, which carry own
    // data with slot -1.
    exchange->addVizListener(&fresh, CString(kMeter), 5, -1, -1);
    exchange->addVizListener(&fed, CString(kMeter), -1, -1, -1);
    deliver(vizData(1.0, {{kMeter, {{1, 0.0}}}}));
    fed.take();
    // The limit is 20 ticks and the reset needs the count to exceed it, so the 21st tick without
    // data is the first that may reset.
    for (int i = 0; i < 20; ++i) tick(0.025);
    EXPECT_TRUE(fed.take().empty()); // at the limit, not past it
    tick(0.025);
    EXPECT_EQ(fed.take(), std::vector<std::string>{"reset"});
    // Far more than another 20 ticks pass, yet the silence has been reported and stays reported
    // until data arrives.
    for (int i = 0; i < 50; ++i) tick(0.025);
    EXPECT_TRUE(fed.take().empty());
    EXPECT_TRUE(fresh.take().empty()); // never had data: never reset by silence
    // Data again, then silence again: one more reset.
    deliver(vizData(2.0, {{kMeter, {{2, 0.0}}}}));
    for (int i = 0; i < 25; ++i) tick(0.025);
    EXPECT_EQ(fed.take(), (std::vector<std::string>{"data plugin.modMain.modMeterOut 2", "reset"}));
    // Stopped: no counting.
    deliver(vizData(3.0, {{kMeter, {{3, 0.0}}}}));
    fed.take();
    // While stopped, missing data is expected. The 50 ticks below are well past the limit and must
    // still cause no reset.
    deliver(Bytes().str("stop-viz").get());
    EXPECT_FALSE(exchange->isVizRunning());
    for (int i = 0; i < 50; ++i) tick(0.025);
    EXPECT_TRUE(fed.take().empty());
    deliver(Bytes().str("start-viz").get());
    EXPECT_TRUE(exchange->isVizRunning());
}

// Neither listener has been handed a block when the message comes, yet both are reset. This
// differs from silence, which leaves a listener without data alone.
TEST_F(VizExchangeWorld, ClearClientResetsEveryListenerAndDropsHeldBlocks) {
    open();
    RecListener fresh, fed;
    exchange->addVizListener(&fresh, CString(kMeter), -1, -1, -1);
    exchange->addVizListener(&fed, CString("other"), -1, -1, -1);
    // The stamp of 1.5 is later than the batch, so the block is held and not delivered.
    deliver(vizData(1.0, {{kMeter, {{1, 1.5}}}}));
    EXPECT_EQ(exchange->pendingBlockCount(), 1);
    deliver(Bytes().str("clear-client").get());
    EXPECT_EQ(exchange->pendingBlockCount(), 0);
    EXPECT_EQ(fresh.take(), std::vector<std::string>{"reset"});
    EXPECT_EQ(fed.take(), std::vector<std::string>{"reset"});
    // Time 2.0 would release the 1.5 block if it had only been hidden from the count.
    deliver(vizData(2.0, {}));
    EXPECT_TRUE(fresh.take().empty());
}

TEST_F(VizExchangeWorld, RegistrationsAreOncePerListenerAndName) {
    open();
    sentNames();
    RecListener a;
    exchange->addVizListener(&a, CString(kMeter), -1, -1, -1);
    // The repeat neither adds a registration nor sends a second request, so a single removal is
    // enough later.
    exchange->addVizListener(&a, CString(kMeter), -1, -1, -1);
    EXPECT_EQ(exchange->registrationCount(), 1);
    EXPECT_EQ(sentNames(), std::vector<std::string>{"listen-viz"});
    RecListener b;
    // This listener was not registered. Its removal must not touch the other's registration,
    // although the name is the same.
    exchange->removeVizListener(&b, CString(kMeter));
    EXPECT_TRUE(sentNames().empty());
    exchange->removeVizListener(&a, CString(kMeter));
    EXPECT_EQ(sentNames(), std::vector<std::string>{"unlisten-viz"});
    EXPECT_EQ(exchange->registrationCount(), 0);
}

TEST_F(VizExchangeWorld, ListenerMayRemoveAnotherDuringDelivery) {
    open();
    RecListener a, b;
    exchange->addVizListener(&a, CString(kMeter), -1, -1, -1);
    exchange->addVizListener(&b, CString(kMeter), -1, -1, -1);
    // Each listener removes the other, so the test does not depend on which is called first. The
    // exchange has to notice the removal before its next call within the same batch, which leaves
    // exactly one call in total.
    a.onData = [&] { exchange->removeVizListener(&b, CString(kMeter)); };
    b.onData = [&] { exchange->removeVizListener(&a, CString(kMeter)); };
    deliver(vizData(1.0, {{kMeter, {{1, 0.0}}}}));
    EXPECT_EQ(a.calls.size() + b.calls.size(), 1u);
}

TEST_F(VizExchangeWorld, ExportSlotNamesReplaceTheMap) {
    open();
    // The message holds a count and then pairs of key and text. Keys are zero-based while the
    // texts show one-based numbers, so key 3 goes with "4: Bass (Main)".
    deliver(Bytes()
                .str("export-slot-names")
                .i32(2)
                .i32(3)
                .str("4: Bass (Main)")
                .i32(47)
                .str("48: Kick (1)")
                .get());
    ASSERT_EQ(exchange->exportSlotNames().count(), 2);
    EXPECT_EQ(str(exchange->exportSlotNames().find(3)->value), "4: Bass (Main)");
    // Key 5 comes twice and the later text wins, leaving one entry. The earlier keys 3 and 47 are
    // gone because the message replaces the whole map.
    deliver(Bytes().str("export-slot-names").i32(2).i32(5).str("a").i32(5).str("b").get());
    ASSERT_EQ(exchange->exportSlotNames().count(), 1);
    EXPECT_EQ(str(exchange->exportSlotNames().find(5)->value), "b");
    // Cut short: the pairs read stay.
    deliver(Bytes().str("export-slot-names").i32(3).i32(1).str("x").i32(2).get());
    EXPECT_EQ(exchange->exportSlotNames().count(), 1);
    // Three pairs are announced, but the second breaks off after its key. Pair 1 is kept, and the
    // count of 1 shows that the old key 5 is gone as well.
    EXPECT_NE(exchange->exportSlotNames().find(1), nullptr);
}

TEST_F(VizExchangeWorld, ReleaseUnlistensEveryRegistration) {
    open();
    RecListener a, b;
    exchange->addVizListener(&a, CString(kMeter), -1, -1, -1);
    exchange->addVizListener(&b, CString("other"), 2, -1, -1);
    sentNames();
    RecordingConnector* recording = editor->recording();
    std::vector<std::string> seen;
    // Names are copied as they are sent, into a vector outside the editor, because the connector's
    // own record belongs to the editor being closed.
    recording->onSend = [&](const Message& m) { seen.push_back(Reply(m).name()); };
    closeHeadless(*editor);
    int unlistens = 0;
    // The comparison adds 1 for a match and 0 otherwise. Other messages sent while closing are
    // tolerated.
    for (const std::string& n : seen) unlistens += n == "unlisten-viz";
    EXPECT_EQ(unlistens, 2);
}

TEST_F(VizExchangeWorld, LevelMeterListenerRegistersWithTheExchangeAndHearsItsMeter) {
    open("viz-meter");
    auto* listener = dynamic_cast<CLevelMeterListener*>(
        editor->ui->findChild(CString("meter"))->findChild(CString("listener")));
    ASSERT_NE(listener, nullptr);
    // The test has made no registration itself, so an id here shows that the listener registered
    // with the exchange while the editor was built.
    EXPECT_NE(exchange->vizIdOf(listener, CString(kMeter)), CParamInterfaceClient::kNoId);
    Rec rec{0.5, 0.0, -1, 0, 0};
    deliver(vizData(1.0, {{kMeter, {rec}}}));
    ASSERT_GE(listener->channelCount(), 1);
    // The record's level is linear and the listener reports decibels: 0.5 becomes about -6.02 dB.
    EXPECT_NEAR(listener->channelLevelDb(0), 20.0 * std::log10(0.5), 1e-9);
    // Leaving the editor takes the registration back through the client.
    std::vector<std::string> seen;
    editor->recording()->onSend = [&](const Message& m) { seen.push_back(Reply(m).name()); };
    // Detaching alone must give up the registration, without waiting for the listener to be
    // destroyed.
    listener->detachFromParent();
    EXPECT_EQ(exchange->registrationCount(), 0);
    EXPECT_EQ(seen, std::vector<std::string>{"unlisten-viz"});
    // Once detached, the listener is no longer destroyed along with its parent, so the test has to
    // do it.
    listener->destroy();
}

} // namespace

} // namespace vizexchangetest
