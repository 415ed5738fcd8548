// Level-meter listeners under an owner: meter blocks combined across bands and channels (dB values
// worked out by hand), routing through a channel list, band growth and its fixing, the group and
// band rules, expiry of bands then channels on a virtual clock, hold and release, blocks whose
// indexes cannot be meters, and the owner's combination modes and listener binding.
#include "Audio/Channel/CAudioVizData.h"
#include "Core/Base/CError.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CObjectTypeRecord.h"
#include "Core/Objects/CObjectTypeRegistry.h"
#include "Platform/CMainRunLoop.h"
#include "UI/Meters/CLevelMeterListener.h"
#include "UI/Meters/CLevelMeterListenerOwner.h"

#include "Support/KelTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>
#include <vector>

namespace levelmeterlistenertest {

namespace {

using namespace kel;

// Words joined by blanks, built by appending (gcc 12 warns falsely on literal + temporary).
template <class... T>
std::string line(const char* head, T... numbers) {
    // Each number gets one blank in front, and std::to_string prints a double with six decimals,
    // so line("meter", 0, -1, -1.0) gives "meter 0 -1 -1.000000". The expected strings below rely
    // on that exact form.
    std::string out(head);
    ((out += ' ', out += std::to_string(numbers)), ...);
    return out;
}
using kel::test::takeLines;

const char* kMeter = "plugin.modMain.modMeterOut";

// The owner side: records what the listeners tell it.
class TestOwner : public CObject, public CLevelMeterListenerOwner {
public:
    // The object's own init must succeed before the owner half runs, which gets this object as the
    // node whose attributes and child listeners it reads.
    CError* init() override {
        if (CError* error = CObject::init()) return error;
        return CLevelMeterListenerOwner::init(this);
    }
    CError* onLevelsUpdated() override {
        calls.push_back("levels");
        return nullptr;
    }
    void setMeterValue(int32_t i, int32_t band, double time) override {
        calls.push_back(line("meter", i, band, time));
    }
    // The time is left out of the record, so the expected strings hold only the listener's index
    // and the channel.
    void setChannelValue(int32_t i, int32_t channel, double) override {
        calls.push_back(line("channel", i, channel));
    }
    void setRawValues(int32_t i, int32_t channel, double, double rms, double peak) override {
        calls.push_back(line("raw", i, channel, rms, peak));
    }
    void onListenerReset(int32_t i) override { calls.push_back(line("reset", i)); }
    // No test sets raw, so the raw-mode test works through the listener's own is-raw-mode
    // attribute alone.
    bool isRawData() const override { return raw; }
    std::vector<std::string> calls;
    bool raw = false;
};

class TestList : public CObject, public CLevelMeterValueSource {
public:
    // Count and text are read from the vector at each call, so a test can change the list after
    // the listeners are set up.
    int32_t valueCount() const override { return int32_t(values.size()); }
    CString valueText(int32_t i) const override { return CString(values[size_t(i)].c_str()); }
    std::vector<std::string> values;
};

class TestSelector : public CObject, public CLevelMeterGroupSource {
public:
    int32_t getGroup() const override { return group; }
    int32_t group = 0;
};

// Stands in for the exchange by recording registrations as "name slot group channel". It delivers
// no blocks: the tests hand those straight to the listener.
class TestExchange : public CObject, public CVizListenerRegistry {
public:
    void addVizListener(CVizListener* l, const CString& name, int32_t slot, int32_t g, int32_t c) override {
        added.push_back(line(kel::test::text(name).c_str(), slot, g, c));
        (void)l;
    }
    void removeVizListener(CVizListener*, const CString& name) override {
        removed.push_back(kel::test::text(name));
    }
    bool isVizRunning() const override { return running; }
    std::vector<std::string> added, removed;
    bool running = true;
};

void registerTestTypes() {
    CLevelMeterListener::registerTypes();
    static const CObjectCreatorEntry table[] = {
        {"test:meter-owner", createObjectOf<TestOwner>, CObject::registerTypeEvents},
        {"test:value-list", createObjectOf<TestList>, CObject::registerTypeEvents},
        {"test:group-selector", createObjectOf<TestSelector>, CObject::registerTypeEvents},
        {"test:viz-exchange", createObjectOf<TestExchange>, CObject::registerTypeEvents},
        {"", nullptr, nullptr},
    };
    // SetUp runs this for each test while the registry outlives them, so the table goes in only
    // once. Finding its first tag stands for finding the whole table.
    if (!CObjectTypeRegistry::findCreator(CString("test:meter-owner")))
        CError::destroy(CObjectTypeRegistry::registerCreatorTable(table));
}

// The tiny addend keeps the logarithm finite at silence: for 0 it gives 20 * log10(1e-15) = -300,
// the floor the tests expect for an empty or silent channel.
double db(double x) {
    return 20.0 * std::log10(std::fabs(x) + 1e-15);
}

// The fixture builds root > ui > exchange, selector, routing and owner; listeners are added as
// children of the owner. The owner is not initialised here, so a test can still set attributes and
// add listeners before it calls initOwner.
class LevelMeterListenerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The types must be known before the add calls, which create the objects by tag.
        registerTestTypes();
        CMainRunLoop::forCurrentThread().setClock(&clock);
        root = new CObject();
        root->initAsRoot(nullptr);
        ui = add<CObject>(root, "core:object", "ui");
        exchange = add<TestExchange>(ui, "test:viz-exchange", "viz-exchange");
        selector = add<TestSelector>(ui, "test:group-selector", "selector");
        routing = add<TestList>(ui, "test:value-list", "routing");
        owner = add<TestOwner>(ui, "test:meter-owner", "meter");
        set(owner, "combo-mode", "sum");
        set(owner, "combo-mode-peak", "max");
    }
    void TearDown() override {
        // The tree goes while the clock is still set. The clock is then taken off the run loop,
        // because it is a member of the fixture and would leave the loop with a dangling pointer.
        root->destroy();
        CMainRunLoop::forCurrentThread().setClock(nullptr);
    }

    template <class T>
    T* add(CObject* parent, const char* tag, const char* name) {
        // An error from addChild fails the test through the line comparison; an object of another
        // type comes back as null from the cast.
        CObject* object = nullptr;
        EXPECT_EQ(takeLines(parent->addChild(object, CString(tag), CString(name), false)),
                  std::vector<std::string>{});
        return dynamic_cast<T*>(object);
    }
    static void set(CObject* o, const char* name, const char* value) {
        EXPECT_EQ(takeLines(o->setAttr(CString(name), CString(value), false)), std::vector<std::string>{});
    }
    // A listener child of the owner with the given attributes, initialised.
    CLevelMeterListener* listener(std::vector<std::pair<const char*, const char*>> attrs = {},
                                  const char* name = "listener") {
        auto* l = add<CLevelMeterListener>(owner, "ui:level-meter-listener", name);
        set(l, "viz-name", kMeter);
        set(l, "group-selector", "^^selector");
        // The test's attributes come after the defaults and before init, which reads them. The
        // paths are relative: "^^selector" climbs from the listener past the owner to ui, as
        // "^routing" on the owner climbs one step.
        for (auto& [k, v] : attrs) set(l, k, v);
        // The error is kept rather than checked here, so that a test can assert on it itself.
        initError = takeLines(l->init());
        return l;
    }
    std::vector<std::string> initOwner() { return takeLines(owner->init()); }

    void block(CLevelMeterListener* l, int32_t channel, int32_t band, double rms, double peak,
               int32_t group = 0) {
        // The block lives on the stack for this one call and skips the exchange. level1 carries
        // the RMS level and level2 the peak; the group defaults to 0, which is also the selector's
        // default.
        CAudioVizDataMeter m;
        m.channel = channel;
        m.band = band;
        m.group = group;
        m.level1 = rms;
        m.level2 = peak;
        m.displayTime = 2.0;
        l->onVizData(CString(kMeter), &m);
    }

    CVirtualClock clock{100.0};
    CObject* root = nullptr;
    CObject* ui = nullptr;
    TestExchange* exchange = nullptr;
    TestSelector* selector = nullptr;
    TestList* routing = nullptr;
    TestOwner* owner = nullptr;
    std::vector<std::string> initError;
};

TEST_F(LevelMeterListenerTest, ChannelCombinesItsBandsByTheOwnersMode) {
    struct Case {
        const char* mode;
        double level;
    };
    // Two valid bands with RMS levels 0.5 and 0.25.
    const Case cases[] = {
        {"sum", 0.75}, {"max", 0.5}, {"min", 0.25}, {"avg", 0.375}, {"rms", std::sqrt((0.25 + 0.0625) / 2.0)},
    };
    int n = 0;
    for (const Case& k : cases) {
        set(owner, "combo-mode", k.mode);
        // Empties the owner's list before the next initOwner. Nothing here removes earlier
        // listeners from the tree, so the counter gives each round's listener a name of its own
        // ("l 0", "l 1").
        owner->listeners.clear();
        auto* l = listener({}, line("l", n++).c_str());
        ASSERT_EQ(initOwner(), std::vector<std::string>{});
        // With 0.5 and 0.25, avg gives 0.75 / 2 = 0.375 and rms gives sqrt(0.3125 / 2), about
        // 0.395. The peak mode stays "max" in every round, so the peak is 0.9 throughout.
        block(l, 0, 0, 0.5, 0.9);
        block(l, 0, 1, 0.25, 0.6);
        double peak = 0.0, level = 0.0;
        ASSERT_TRUE(l->getCombinedLevel(0, peak, level)) << k.mode;
        EXPECT_NEAR(level, k.level, 1e-12) << k.mode;
        EXPECT_NEAR(peak, 0.9, 1e-12) << k.mode; // peaks by "max"
        EXPECT_NEAR(l->channelLevelDb(0), db(k.level), 1e-9) << k.mode;
        EXPECT_NEAR(l->channelPeakDb(0), db(0.9), 1e-9) << k.mode;
    }
    // Checks the db helper against figures worked out by hand, since the comparisons above use it
    // for their expected side.
    EXPECT_NEAR(db(0.75), -2.4988, 1e-4);
    EXPECT_NEAR(db(0.5), -6.0206, 1e-4);
}

TEST_F(LevelMeterListenerTest, FirstBlockOfChannelTwoMakesThreeChannels) {
    auto* l = listener();
    ASSERT_EQ(initOwner(), std::vector<std::string>{});
    block(l, 2, 0, 0.0, 0.0); // a level of exactly 0
    ASSERT_EQ(l->channelCount(), 3);
    EXPECT_FALSE(l->isChannelValid(0));
    EXPECT_FALSE(l->isChannelValid(1));
    EXPECT_TRUE(l->isChannelValid(2));
    double v = 0.0;
    // An invalid channel and a silent one both give -300, so only the return value tells them
    // apart. An index outside the range also returns false.
    EXPECT_FALSE(l->getChannelLevel(0, false, v));
    EXPECT_EQ(v, -300.0);
    EXPECT_TRUE(l->getChannelLevel(2, false, v));
    EXPECT_EQ(v, -300.0);
    EXPECT_FALSE(l->getChannelLevel(-1, true, v));
}

TEST_F(LevelMeterListenerTest, ChannelListRoutesBlocksToDisplayChannels) {
    routing->values = {"2", "1"};
    set(owner, "use-channel-routing", "true");
    set(owner, "audio-channels-list", "^routing");
    auto* l = listener();
    ASSERT_EQ(initOwner(), std::vector<std::string>{});
    // The count comes from the list's two entries, before any block has arrived.
    EXPECT_EQ(l->channelCount(), 2);
    // A source channel is looked up by its number plus one, and the position of the match is the
    // display channel: channel 0 has key "1", which stands at position 1 of {"2", "1"}.
    block(l, 0, 0, 0.5, 0.5); // key "1": display channel 1
    EXPECT_FALSE(l->isChannelValid(0));
    EXPECT_TRUE(l->isChannelValid(1));
    block(l, 1, 0, 0.25, 0.25); // key "2": display channel 0
    EXPECT_TRUE(l->isChannelValid(0));
    EXPECT_NEAR(l->channelLevelDb(0), db(0.25), 1e-9);
    EXPECT_NEAR(l->channelLevelDb(1), db(0.5), 1e-9);
    block(l, 5, 0, 0.5, 0.5); // no display channel for it
    EXPECT_EQ(l->channelCount(), 2);
}

TEST_F(LevelMeterListenerTest, RoutingIsOffWithoutUseChannelRouting) {
    routing->values = {"2", "1"};
    set(owner, "audio-channels-list", "^routing");
    auto* l = listener();
    ASSERT_EQ(initOwner(), std::vector<std::string>{});
    // The same list without the switch leaves the numbers alone: channel 0 stays display channel 0
    // and the count grows only to 1.
    block(l, 0, 0, 0.5, 0.5);
    EXPECT_EQ(l->channelCount(), 1);
    EXPECT_TRUE(l->isChannelValid(0));
}

TEST_F(LevelMeterListenerTest, BandsGrowFromTheInitialCountUnlessFixed) {
    auto* l = listener({{"init-band-count", "4"}});
    ASSERT_EQ(initOwner(), std::vector<std::string>{});
    EXPECT_EQ(l->bandCount(), 4); // the owner's binding resets
    // Bands are held by index, so band 6 needs seven of them. A reset goes back to the initial
    // four.
    block(l, 0, 6, 0.5, 0.5);
    EXPECT_EQ(l->bandCount(), 7);
    EXPECT_TRUE(l->isBandValid(6));
    l->onVizReset();
    EXPECT_EQ(l->bandCount(), 4);
    l->setBandCount(4, true);
    // With the count fixed, a block for a band beyond it is dropped whole, so its channel does not
    // become valid either.
    block(l, 0, 6, 0.5, 0.5);
    EXPECT_EQ(l->bandCount(), 4);
    EXPECT_FALSE(l->isChannelValid(0));
}

TEST_F(LevelMeterListenerTest, SingleBandTakesOnlyItsBandAsBandZero) {
    owner->singleBand = 3;
    auto* l = listener();
    ASSERT_EQ(initOwner(), std::vector<std::string>{});
    // The block is turned away before it can add a channel. Band 3 is then stored at index 0, so
    // there is one band and not four.
    block(l, 0, 2, 0.5, 0.5);
    EXPECT_EQ(l->channelCount(), 0);
    block(l, 0, 3, 0.25, 0.5);
    EXPECT_EQ(l->bandCount(), 1);
    EXPECT_NEAR(l->bandLevel(0), 0.25, 1e-15);
}

TEST_F(LevelMeterListenerTest, BlocksOfOtherGroupsNeedAllChannelsMode) {
    selector->group = 1;
    auto* l = listener();
    ASSERT_EQ(initOwner(), std::vector<std::string>{});
    block(l, 0, 0, 0.5, 0.5, 0);
    EXPECT_EQ(l->channelCount(), 0);
    // The owner's flag is looked at as each block comes in, so switching it needs no new init.
    owner->allChannelsMode = true;
    block(l, 0, 0, 0.5, 0.5, 0);
    EXPECT_EQ(l->channelCount(), 1);
    // The listener's own attribute outweighs the owner's all-channels mode: it refuses group 0 but
    // still takes group 1, the selected one.
    auto* strict = listener({{"is-ignore-all-channel-meters", "true"}}, "strict");
    block(strict, 0, 0, 0.5, 0.5, 0);
    EXPECT_EQ(strict->channelCount(), 0);
    block(strict, 0, 0, 0.5, 0.5, 1);
    EXPECT_EQ(strict->channelCount(), 1);
}

TEST_F(LevelMeterListenerTest, BandsExpireFirstThenChannelsReset) {
    auto* l = listener({{"inactive-timeout", "0.5"}});
    ASSERT_EQ(initError, std::vector<std::string>{});
    ASSERT_EQ(initOwner(), std::vector<std::string>{});
    block(l, 0, 0, 0.5, 0.5);
    // The second block uses another channel and another band, so that two of each expire together
    // and the checks can show that the owner is told once, not once for each.
    block(l, 1, 1, 0.5, 0.5);
    owner->calls.clear();
    clock.advance(0.4);
    ASSERT_EQ(takeLines(l->onUpdateTimer()), std::vector<std::string>{});
    EXPECT_TRUE(l->isBandValid(0));
    EXPECT_TRUE(owner->calls.empty());
    // The virtual time is now 100.5, half a second after the blocks; a wait equal to the timeout
    // already counts as expired.
    clock.advance(0.1); // exactly the timeout
    ASSERT_EQ(takeLines(l->onUpdateTimer()), std::vector<std::string>{});
    EXPECT_FALSE(l->isBandValid(0));
    EXPECT_FALSE(l->isBandValid(1));
    // Bands went first (owner told once), then the channels, which reset the listener.
    ASSERT_GE(owner->calls.size(), 2u);
    EXPECT_EQ(owner->calls[0], "meter 0 -1 -1.000000");
    EXPECT_EQ(owner->calls[1], "levels");
    EXPECT_FALSE(l->isChannelValid(0));
    EXPECT_EQ(owner->calls.back(), "levels");
    EXPECT_EQ(std::count(owner->calls.begin(), owner->calls.end(), "channel 0 -1"), 1);
    // A stopped exchange freezes what is shown.
    block(l, 0, 0, 0.5, 0.5);
    exchange->running = false;
    // Ten times the timeout passes, yet the channel stays valid because the exchange reports that
    // it is not running.
    clock.advance(5.0);
    ASSERT_EQ(takeLines(l->onUpdateTimer()), std::vector<std::string>{});
    EXPECT_TRUE(l->isChannelValid(0));
}

TEST_F(LevelMeterListenerTest, GroupPerChannelListDropsChannelsOfOtherGroups) {
    auto* l = listener();
    auto* groups = add<TestList>(l, "test:value-list", "group-per-channel-values");
    // The list was added after the listener's own init, so the child set-up is run by hand.
    ASSERT_EQ(takeLines(l->initChilds()), std::vector<std::string>{});
    ASSERT_EQ(initOwner(), std::vector<std::string>{});
    for (int32_t c = 0; c < 3; ++c) block(l, c, 0, 0.5, 0.5);
    // Entries that cannot be groups are removed and the rest close up: "x", "-2" and "99999" go,
    // leaving 0, 1, 0. The "1", third in the list, thus belongs to channel 1, the only channel
    // that is not in the selected group 0.
    groups->values = {"0", "x", "1", "-2", "0", "99999"};
    selector->group = 0;
    owner->calls.clear();
    l->onGroupPerChannelListUpdate();
    // Only whole numbers 0 or more that can be groups, in order.
    EXPECT_EQ(std::vector<int32_t>(l->groupsPerChannel().begin(), l->groupsPerChannel().end()),
              (std::vector<int32_t>{0, 1, 0}));
    EXPECT_TRUE(l->isChannelValid(0));
    EXPECT_FALSE(l->isChannelValid(1));
    EXPECT_TRUE(l->isChannelValid(2));
    // Dropping a channel is reported with time 0, whereas expiry and reset report -1.
    EXPECT_EQ(owner->calls, std::vector<std::string>{"meter 0 -1 0.000000"});
    // In all-channels mode nothing is dropped.
    block(l, 1, 0, 0.5, 0.5);
    owner->allChannelsMode = true;
    l->onGroupPerChannelListUpdate();
    EXPECT_TRUE(l->isChannelValid(1));
}

TEST_F(LevelMeterListenerTest, HoldIgnoresBlocksAndReleaseResets) {
    auto* l = listener();
    ASSERT_EQ(initOwner(), std::vector<std::string>{});
    block(l, 0, 0, 0.5, 0.5);
    // Active means held here: neither a new block nor a reset from the exchange changes what is
    // shown until setActive(false).
    l->setActive(true);
    block(l, 0, 0, 0.25, 0.25);
    l->onVizReset();
    EXPECT_TRUE(l->isChannelValid(0));
    EXPECT_NEAR(l->channelLevelDb(0), db(0.5), 1e-9);
    owner->calls.clear();
    l->setActive(false);
    EXPECT_FALSE(l->isChannelValid(0));
    // The release resets in a fixed order: the channels, then the meter with time -1, then the
    // notice that levels changed.
    EXPECT_EQ(owner->calls, (std::vector<std::string>{"channel 0 -1", "meter 0 -1 -1.000000", "levels"}));
}

TEST_F(LevelMeterListenerTest, RawModePassesBlocksUnstored) {
    auto* l = listener({{"is-raw-mode", "true"}});
    ASSERT_EQ(initOwner(), std::vector<std::string>{});
    owner->calls.clear();
    // Channel 1 takes the count from 0 to 2, hence the "reset" ahead of the raw values. No "meter"
    // or "levels" call follows, as nothing is stored.
    block(l, 1, 0, 0.5, 0.75);
    // The channel count changed first, then the block went through as it came.
    EXPECT_EQ(owner->calls, (std::vector<std::string>{"reset 0", "raw 0 1 0.500000 0.750000"}));
    // In raw mode a reset reaches the owner as a raw call with channel -1 and zero levels.
    l->onVizReset();
    EXPECT_EQ(owner->calls.back(), "raw 0 -1 0.000000 0.000000");
}

TEST_F(LevelMeterListenerTest, BlocksThatCannotBeMetersAreIgnored) {
    auto* l = listener();
    ASSERT_EQ(initOwner(), std::vector<std::string>{});
    struct Case {
        int32_t channel, band;
    };
    // The indexes must be checked before any arrays grow: for INT32_MAX, index plus one would
    // overflow an int, and 100000 would ask for a huge array. Both counts staying 0 shows that a
    // rejected block leaves nothing behind.
    for (const Case& k :
         {Case{0, -1}, Case{-2, 0}, Case{100000, 0}, Case{0, 100000}, Case{INT32_MAX, INT32_MAX}}) {
        block(l, k.channel, k.band, 0.5, 0.5);
        EXPECT_EQ(l->channelCount(), 0) << k.channel << " " << k.band;
        EXPECT_EQ(l->bandCount(), 0) << k.channel << " " << k.band;
    }
    block(l, -1, 0, 0.5, 0.5); // no single channel: no display channel of its own
    EXPECT_FALSE(l->isChannelValid(0));
}

TEST_F(LevelMeterListenerTest, ListenerWithoutVizNameFailsAndRegistersNothing) {
    // Added directly because the listener helper would set viz-name.
    auto* l = add<CLevelMeterListener>(owner, "ui:level-meter-listener", "nameless");
    const std::vector<std::string> lines = takeLines(l->init());
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines[0].find("Visual object name is not defined."), std::string::npos) << lines[0];
    EXPECT_TRUE(exchange->added.empty());
    auto* named = listener();
    ASSERT_EQ(initError, std::vector<std::string>{});
    // Slot, group and channel are all registered as -1, so the listener does its own filtering by
    // group and channel on each block.
    EXPECT_EQ(exchange->added, std::vector<std::string>{std::string(kMeter) + " -1 -1 -1"});
    // Leaving the tree is enough to unregister; the listener need not be destroyed first.
    named->detachFromParent();
    EXPECT_EQ(exchange->removed, std::vector<std::string>{kMeter});
}

TEST_F(LevelMeterListenerTest, OwnerReadsItsModesAndBindsListenersInChildOrder) {
    struct Case {
        const char* mode;
        const char* peak;
        int32_t expectedMode, expectedPeak;
        const char* error;
    };
    // The modes are numbered max 1, min 2, avg 3 and rms 4, the same for levels and peaks. Names
    // must match in case, and an empty one is an error. The -1 values in the failing rows are
    // never compared.
    const Case cases[] = {
        {"rms", "max", 4, 1, nullptr},
        {"min", "avg", 2, 3, nullptr},
        {"RMS", "max", -1, -1, "Invalid combo mode."},
        {"", "max", -1, -1, "Invalid combo mode."},
        {"sum", "peak", -1, -1, "Invalid peak combo mode."},
    };
    for (const Case& k : cases) {
        auto* o = add<TestOwner>(ui, "test:meter-owner", "other");
        set(o, "combo-mode", k.mode);
        set(o, "combo-mode-peak", k.peak);
        const std::vector<std::string> lines = takeLines(o->init());
        if (k.error) {
            ASSERT_FALSE(lines.empty()) << k.mode;
            EXPECT_NE(lines[0].find(k.error), std::string::npos) << lines[0];
        } else {
            EXPECT_EQ(lines, std::vector<std::string>{});
            EXPECT_EQ(o->comboMode, k.expectedMode);
            EXPECT_EQ(o->comboModePeak, k.expectedPeak);
        }
    }
    auto* a = listener({}, "a");
    // A plain object between the listeners shows that other children are skipped without leaving a
    // gap in the indexes: b gets 1, not 2.
    add<CObject>(owner, "core:object", "not-a-listener");
    auto* b = listener({}, "b");
    auto* c = listener({}, "c");
    ASSERT_EQ(initOwner(), std::vector<std::string>{});
    ASSERT_EQ(owner->listeners.count(), 3);
    EXPECT_EQ(a->ownerIndex(), 0);
    EXPECT_EQ(b->ownerIndex(), 1);
    EXPECT_EQ(c->ownerIndex(), 2);
}

TEST_F(LevelMeterListenerTest, OwnerRoutingListMustBeAValueList) {
    set(owner, "use-channel-routing", "true");
    set(owner, "audio-channels-list", "^selector");
    // The path does lead to an object, but the selector is no CLevelMeterValueSource, so the
    // owner's init fails instead of running without routing.
    const std::vector<std::string> lines = initOwner();
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines[0].find("not a value list"), std::string::npos) << lines[0];
}

} // namespace

} // namespace levelmeterlistenertest
