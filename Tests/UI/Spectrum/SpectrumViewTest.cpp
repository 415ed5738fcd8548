// The spectrum view in a test editor: channel slots filled through the channel list, records of
// other groups, slots and channels ignored, the inactivity timer on virtual time, freezing and
// the group change, imported slots and their limit, the kinds' viz-name rules, an editor without
// the exchange, attributes applied before init, the curve recomputed once per paint, and the
// "no data" result that keeps an empty slot off.
#include "Audio/Channel/CAudioVizData.h"
#include "Core/Base/CError.h"
#include "Core/Base/CStringArray.h"
#include "Core/Objects/CObjectTypeRegistry.h"
#include "Support/KelTestSupport.h"
#include "UI/Binding/CUIParam.h"
#include "UI/Binding/CValueList.h"
#include "UI/Spectrum/CSpectrum.h"
#include "UI/Spectrum/CSpectrumCurve.h"
#include "UI/Spectrum/CSpectrumFiles.h"
#include "UI/Support/PaintTestSupport.h"
#include "UI/Support/StateTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace spectrumviewtest {

namespace {

using kel::CAudioVizDataSpectrum;
using kel::CSpectrum;
using kel::CString;

// Shared by the view's "viz-name" attribute and by the default of send(); a record under another
// name is ignored.
const char* kSpecViz = "plugin.modSpectrum";

// The exchange at "ui.viz-exchange": records what registers and whether data flows.
class SpecTestExchange : public kel::CObject, public kel::CVizListenerRegistry {
public:
    // Keeps the registration as text, "name slot group channel", such as "plugin.modSpectrum 2 -1
    // -1". The listener pointer is dropped, so nothing flows through this exchange; the tests hand
    // records to the view themselves.
    void addVizListener(kel::CVizListener*, const CString& name, int32_t slot, int32_t group,
                        int32_t channel) override {
        added.push_back(kel::test::text(name) + " " + std::to_string(slot) + " " + std::to_string(group) +
                        " " + std::to_string(channel));
    }
    void removeVizListener(kel::CVizListener*, const CString& name) override {
        removed.push_back(kel::test::text(name));
    }
    // Constant, so a view that has an exchange sees it as running in all these tests.
    bool isVizRunning() const override { return true; }
    std::vector<std::string> added, removed;
};

// Makes the element "test:spectrum-exchange" known to the editor's XML. The table is static, so it
// outlives the call.
void registerSpecTestTypes() {
    static const kel::CObjectCreatorEntry table[] = {
        {"test:spectrum-exchange", kel::createObjectOf<SpecTestExchange>, kel::CObject::registerTypeEvents},
        {"", nullptr, nullptr},
    };
    // SetUp runs this for each test in the same process, so the lookup keeps the type from being
    // registered a second time.
    if (!kel::CObjectTypeRegistry::findCreator(CString("test:spectrum-exchange")))
        kel::CError::destroy(kel::CObjectTypeRegistry::registerCreatorTable(table));
}

// A spectrum of 1,025 bins of an N = 2048 analysis at 48 kHz.
CAudioVizDataSpectrum specRecord(int32_t channel, int32_t group = 0, int32_t slot = -1, double level = 0.5) {
    // The values are flat at the given level, so a test can tell two records apart by any one
    // value. The defaults, group 0 and slot -1, suit the live view; an imported view needs its own
    // slot number here.
    CAudioVizDataSpectrum r;
    r.channel = channel;
    r.group = group;
    r.sourceSlot = slot;
    r.sampleRate = 48000.0;
    r.blockSize = 2048;
    r.values.setCount(1025);
    for (int32_t i = 0; i < 1025; ++i) r.values[i] = level;
    return r;
}

// Builds an editor around one spectrum view and drives it by hand: lists are set through their
// objects, records go straight to onVizData, and time moves when run() is given seconds. A test
// opens the view first, then sets its lists or channel count, then sends.
class SpectrumViewTest : public statetest::StateFixture {
protected:
    // The type has to be registered before a test builds XML that names it.
    void SetUp() override {
        registerSpecTestTypes();
        statetest::StateFixture::SetUp();
    }

    // The editor with the exchange (unless left out), a group selector, the two ranges and one
    // spectrum view "ui.root.spec" of 400 x 200 with the attributes given and its three lists.
    std::vector<std::string> open(const std::string& attrs, bool exchange = true,
                                  const std::string& children = "", int x = 0, int width = 400,
                                  const char* freqs = "ui.freqs") {
        // The opening tag comes back without its ">", so the view's attributes can end with the
        // caller's and the bracket is added after them. The children go inside the view, ahead of
        // its three lists.
        std::string xml = statetest::windowXml(
            painttest::overlayViewOpening("ui:spectrum", "spec", x, 0, width, 200,
                                          "group-selector=\"ui.groupsel\" min-max=\"ui.levels\" "
                                          "min-max-freq=\"" +
                                              std::string(freqs) +
                                              "\" interval-timer-tag=\"ui:interval-timer\" "
                                              "ui-param-tag=\"ui:ui-param\" export-group=\"-1\" " +
                                              attrs) +
            ">" + children +
            "<ui:value-list-manual name=\"audio-channel-list\"/>"
            "<ui:value-list-manual name=\"audio-channel-names\"/>"
            "<ui:value-list-manual name=\"audio-group-name\"/></ui:spectrum>");
        // The helpers' objects are put in as the first children of the "ui" bridge, which gives
        // them the names the view's attributes refer to, such as "ui.levels". The tag text must
        // match exactly: if it is not found, replace() throws.
        const std::string head = "<ui:ui-event-bridge name=\"ui\">";
        xml.replace(xml.find(head), head.size(),
                    head + (exchange ? "<test:spectrum-exchange name=\"viz-exchange\"/>" : "") +
                        "<ui:param-group-selector name=\"groupsel\" group-index=\"0\"/>"
                        "<ui:min-max name=\"levels\" min=\"-72\" max=\"-18\" scale-power=\"1\"/>"
                        "<ui:min-max name=\"freqs\" min=\"20\" max=\"20000\" is-log=\"true\" "
                        "scale-power=\"1\"/>"
                        "<ui:min-max name=\"freqs-linear\" min=\"20\" max=\"20000\" scale-power=\"1\"/>");

        // Relies on the text starting with "<editor>". The template's name is the one the view's
        // "interval-timer-tag" asks for.
        xml.replace(0, std::string("<editor>").size(),
                    "<editor><template name=\"ui:interval-timer\"><ui:interval-timer/></template>");
        // The lines are the messages from building; an empty list means the view opened without
        // complaint. They are returned and not asserted here because ASSERT macros need a function
        // returning void.
        std::vector<std::string> lines = editor.build(xml);
        run(0.030);
        // Null if the view is missing or of another type.
        spec = dynamic_cast<CSpectrum*>(editor.root->findObject(CString("ui.root.spec")));
        return lines;
    }
    // A failed ASSERT leaves this helper but not the calling test, which goes on with whatever
    // "spec" holds.
    void openOk(const std::string& attrs) { ASSERT_EQ(open(attrs), std::vector<std::string>{}); }
    // A live view: not imported, export slot -1, channels taken from the channel list. The timeout
    // is text because it goes into the attribute as it stands.
    void live(const char* timeout = "1.0") {
        openOk(std::string("viz-name=\"") + kSpecViz + "\" export-slot=\"-1\" inactive-timeout=\"" + timeout +
               "\"");
    }
    // Fills one of the view's own lists by its short name. The closing run(0.0) gives the change a
    // turn without moving the virtual time, so records sent afterwards meet the new list.
    void setList(const char* name, std::vector<const char*> items) {
        kel::CStringArray values;
        for (const char* item : items) values.add(CString(item));
        auto* list = editor.find<kel::CValueList>((std::string("ui.root.spec.") + name).c_str());
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(message(list->setValues(values)), "");
        run(0.0);
    }
    // Calls the listener directly, as an exchange would, so the view's own filtering by name,
    // type, group, slot and channel is what gets tested.
    void send(const CAudioVizDataSpectrum& r, const char* name = nullptr) {
        spec->onVizData(CString(name ? name : kSpecViz), &r);
    }
    // One number per slot, so comparing the result checks the slot count as well. The flags are
    // widened to int because gtest would otherwise print them as characters.
    std::vector<int> flags() {
        std::vector<int> out;
        for (uint8_t f : spec->curve().channelFlags) out.push_back(f);
        return out;
    }
    // Null when the editor was opened without the exchange.
    SpecTestExchange* exchange() { return editor.find<SpecTestExchange>("ui.viz-exchange"); }

    // Not owned: the view belongs to the editor. After the root is destroyed the pointer dangles
    // until the next open() sets it again.
    CSpectrum* spec = nullptr;
};

} // namespace

TEST_F(SpectrumViewTest, LiveRecordsFillTheSlotsOfTheirChannelListItems) {
    live();
    ASSERT_NE(spec, nullptr);
    // List items count from 1 and record channels from 0, so channel 0 belongs to item "1" and
    // channel 1 to item "2".
    setList("audio-channel-list", {"1", "2"});
    EXPECT_EQ(spec->channelCount(), 2);
    send(specRecord(0));
    send(specRecord(1));
    send(specRecord(2)); // no item "3"
    EXPECT_EQ(flags(), (std::vector<int>{1, 1}));
    EXPECT_EQ(spec->curve().channels[1]->blockSize, 2048);
    // Another name, another group, another type: nothing.
    setList("audio-channel-list", {"1", "2"}); // resets
    send(specRecord(0), "plugin.other");
    send(specRecord(0, 1));
    // The name is the right one this time, so it is the record's type that gets it ignored.
    kel::CAudioVizDataMeter meter;
    spec->onVizData(CString(kSpecViz), &meter);
    EXPECT_EQ(flags(), (std::vector<int>{0, 0}));
    // One registration in all: setting the channel list twice does not register the view again.
    // Slot, group and channel are all -1.
    EXPECT_EQ(exchange()->added, (std::vector<std::string>{std::string(kSpecViz) + " -1 -1 -1"}));
}

TEST_F(SpectrumViewTest, ChannelNamesAndGroupNameFollowTheirLists) {
    live();
    // The items are joined with "+" into one name.
    setList("audio-channel-names", {"L", "R"});
    // The selector's "group-index" is 0, so the first item is the one shown.
    setList("audio-group-name", {"Main", "Side"});
    EXPECT_EQ(kel::test::text(spec->channelName()), "L+R");
    EXPECT_EQ(kel::test::text(spec->groupName()), "Main");
    setList("audio-group-name", {});
    EXPECT_EQ(kel::test::text(spec->groupName()), "Main"); // an empty list keeps the name
}

TEST_F(SpectrumViewTest, GroupChangeUnfreezesAndEmpties) {
    live();
    setList("audio-channel-list", {"1"});
    send(specRecord(0));
    spec->setFrozen(true);
    // The level differs from the first record's 0.5, so the next check would notice if the record
    // had been stored. Both numbers are exact in binary, which allows a plain comparison.
    send(specRecord(0, 0, -1, 0.25)); // ignored while frozen
    EXPECT_EQ(spec->curve().channels[0]->values[0], 0.5);
    // Runs the view's action by name; this is not the run() that takes seconds.
    EXPECT_EQ(run(spec, "group-change"), "");
    EXPECT_FALSE(spec->isFrozen());
    // The slot stays, as the list still has one item, but its data is gone.
    EXPECT_EQ(flags(), (std::vector<int>{0}));
}

TEST_F(SpectrumViewTest, ResetWhileFrozenWaitsForTheRelease) {
    live();
    setList("audio-channel-list", {"1", "2"});
    send(specRecord(0));
    spec->setFrozen(true);
    // A frozen view keeps its picture: the reset is noted as pending and carried out when the view
    // is released. Doing it at once would wipe what the user froze.
    spec->onVizReset();
    EXPECT_TRUE(spec->isResetPending());
    EXPECT_EQ(flags(), (std::vector<int>{1, 0}));
    // Releasing carries out the reset in the same call, with no tick in between.
    spec->setFrozen(false);
    EXPECT_FALSE(spec->isResetPending());
    EXPECT_EQ(flags(), (std::vector<int>{0, 0}));
}

TEST_F(SpectrumViewTest, InactivityClearsASilentChannelThenEverything) {
    // With a 1 s limit the records come at 0 s and 0.6 s, and the checks at 1.2 s and 1.8 s.
    live("1.0");
    ASSERT_NE(spec->updateTimer(), nullptr);
    setList("audio-channel-list", {"1", "2"});
    send(specRecord(0));
    run(0.6);
    send(specRecord(1));
    run(0.6); // channel 0 silent for 1.2 s, channel 1 for 0.6 s
    // Called directly so that the check happens at this exact time. Silence is measured per
    // channel: 1.2 s is over the limit and clears channel 0, while 0.6 s leaves channel 1 alone.
    ASSERT_EQ(message(spec->onUpdateTimer()), "");
    EXPECT_EQ(flags(), (std::vector<int>{0, 1}));
    run(0.6);
    // Channel 1 has now been silent for 1.2 s too, so no channel is left with data.
    ASSERT_EQ(message(spec->onUpdateTimer()), "");
    EXPECT_EQ(flags(), (std::vector<int>{0, 0}));
    EXPECT_EQ(spec->channelCount(), 2); // reset to the list, not emptied
}

TEST_F(SpectrumViewTest, TimeoutOfOneHundredthOrLessMakesNoTimer) {
    live("0.01");
    EXPECT_EQ(spec->updateTimer(), nullptr);
    setList("audio-channel-list", {"1"});
    send(specRecord(0));
    run(5.0);
    // Even a check made by hand clears nothing after 5 s: so small a timeout turns the inactivity
    // rule off, not just the timer.
    ASSERT_EQ(message(spec->onUpdateTimer()), "");
    EXPECT_EQ(flags(), (std::vector<int>{1}));
}

TEST_F(SpectrumViewTest, ImportedViewGrowsToTheRecordsChannelUpToEight) {
    // An imported view listens to one slot, here 2, and takes its channel count from the records
    // instead of a list.
    openOk(std::string("viz-name=\"") + kSpecViz + "\" export-slot=\"2\" is-imported=\"true\"");
    EXPECT_EQ(exchange()->added, (std::vector<std::string>{std::string(kSpecViz) + " 2 -1 -1"}));
    spec->setChannelCount(1);
    send(specRecord(3, 5, 1)); // another slot
    EXPECT_EQ(spec->channelCount(), 1);
    // Channel 3 needs 3 + 1 = 4 slots. The slots added on the way, 1 and 2, stay without data, and
    // group 5 does not matter here.
    send(specRecord(3, 5, 2)); // any group
    EXPECT_EQ(flags(), (std::vector<int>{0, 0, 0, 1}));
    // Channels out of range, above or below, are dropped without changing the count.
    send(specRecord(100, 0, 2));
    send(specRecord(-1, 0, 2));
    EXPECT_EQ(spec->channelCount(), 4);
    // Eight is a channel index and not a count: channel 8 is still accepted and makes nine slots.
    send(specRecord(8, 0, 2));
    EXPECT_EQ(spec->channelCount(), 9);
}

TEST_F(SpectrumViewTest, KindsAndTheirVizNames) {
    struct Case {
        const char* attrs;
        const char* message; // empty: opens
    };
    // A static view must have an empty name and the live view must have one; both rules are tried
    // from each side.
    const Case cases[] = {
        {"viz-name=\"x\" is-static=\"true\"", "Visual object name is defined for static spectrum."},
        {"viz-name=\"\" export-slot=\"-1\"", "Visual object name is not defined."},
        {"viz-name=\"\" is-static=\"true\"", ""},
        {"viz-name=\"x\" export-slot=\"-1\"", ""},
    };
    for (const Case& c : cases) {
        // The old editor has to go before the next one is built; the pointer is cleared so that
        // nothing uses the destroyed root.
        if (editor.root) editor.root->destroy();
        editor.root = nullptr;
        const std::vector<std::string> lines = open(c.attrs);
        // For a refused view the first message is the one that must carry the text.
        const std::string all = lines.empty() ? "" : lines[0];
        if (*c.message)
            EXPECT_NE(all.find(c.message), std::string::npos) << c.attrs << ": " << all;
        else
            EXPECT_EQ(lines, std::vector<std::string>{}) << c.attrs;
    }
}

TEST_F(SpectrumViewTest, StaticViewIgnoresRecordsResetsAndTicks) {
    // A timeout of 1.0 gives a live view a timer; a static one gets none.
    openOk("viz-name=\"\" is-static=\"true\" inactive-timeout=\"1.0\"");
    EXPECT_EQ(spec->updateTimer(), nullptr);
    EXPECT_EQ(spec->getStaticRecord(), nullptr); // no slot yet
    spec->setChannelCount(1);
    // Set by hand, because a static view takes no records. A reset that did work would turn it
    // back to 0.
    spec->curve().channelFlags[0] = 1;
    send(specRecord(0));
    spec->resetChannels();
    EXPECT_EQ(flags(), (std::vector<int>{1}));
    EXPECT_EQ(spec->getStaticRecord(), spec->curve().channels[0]);
    // The record sent above had a block size of 2048, so 0 shows that it was not stored.
    EXPECT_EQ(spec->getStaticRecord()->blockSize, 0);
}

TEST_F(SpectrumViewTest, WithoutTheExchangeALiveViewSaysSoOnceAndShowsNothing) {
    // Has to exist before the view opens, since the message is logged in the course of opening.
    kel::test::CLogCapture log;
    // A missing exchange is no build error: the view opens with no messages and the fact goes to
    // the log.
    ASSERT_EQ(open(std::string("viz-name=\"") + kSpecViz + "\" export-slot=\"-1\"", false),
              std::vector<std::string>{});
    ASSERT_NE(spec, nullptr);
    int said = 0;
    for (const std::string& line : log.lines())
        if (line.find("no visual-data exchange") != std::string::npos) ++said;
    EXPECT_EQ(said, 1);
    setList("audio-channel-list", {"1"});
    run(3.0);
    ASSERT_EQ(message(spec->onUpdateTimer()), ""); // no exchange: no check, no crash
    EXPECT_FALSE(spec->hasData());
}

TEST_F(SpectrumViewTest, AttributesGivenByTheDefinitionsSurviveInit) {
    openOk(std::string("viz-name=\"") + kSpecViz +
           "\" export-slot=\"0\" is-imported=\"true\" is-filled=\"true\" gain-shift=\"6\"");
    // Both values come from the opening XML, so they must still stand once the view has finished
    // its init.
    EXPECT_TRUE(spec->isFilled());
    EXPECT_DOUBLE_EQ(spec->curve().gainShift, 6.0);
    // Without import filling "is-filled" is not the source; without a bound fill parameter the
    // flag stays, and comes back to "is-filled" when import filling returns.
    EXPECT_EQ(set(spec, "is-import-spectrum-filling", "false"), "");
    EXPECT_EQ(set(spec, "is-filled", "false"), "");
    EXPECT_TRUE(spec->isFilled());
    EXPECT_EQ(set(spec, "is-import-spectrum-filling", "true"), "");
    EXPECT_FALSE(spec->isFilled());
}

TEST_F(SpectrumViewTest, HasDataOnlyAfterARecordWithABlockSizeAndUntilAReset) {
    live();
    setList("audio-channel-list", {"1"});
    EXPECT_FALSE(spec->hasData());
    // A record can arrive and still count as no data: with a block size of 0 there is nothing to
    // compute a curve from.
    CAudioVizDataSpectrum empty = specRecord(0);
    empty.blockSize = 0;
    send(empty);
    spec->recomputeCurves();
    EXPECT_FALSE(spec->hasData());
    send(specRecord(0));
    spec->recomputeCurves();
    EXPECT_TRUE(spec->hasData());
    // Takes effect at once, without another recompute.
    spec->resetChannels();
    EXPECT_FALSE(spec->hasData());
}

TEST_F(SpectrumViewTest, ManyRecordsRecomputeOncePerPaint) {
    live();
    setList("audio-channel-list", {"1", "2"});
    // Paints once first, so the computing that belongs to opening is already in the count taken
    // next.
    tick();
    const int before = spec->computeCount();
    for (int i = 0; i < 5; ++i) {
        send(specRecord(0));
        send(specRecord(1));
    }
    // Records just mark the curve as changed; the computing waits for prepareDraw(). Ten records
    // on two channels therefore cost one computation, and a second prepareDraw() with nothing new
    // costs none.
    EXPECT_TRUE(spec->isCurveChanged());
    EXPECT_TRUE(spec->prepareDraw());
    EXPECT_EQ(spec->computeCount(), before + 1);
    EXPECT_EQ(spec->curve().points.count(), 400); // one point per column
    EXPECT_EQ(spec->pathCount(), 1);              // live, not filled: the line only
    EXPECT_TRUE(spec->prepareDraw());
    EXPECT_EQ(spec->computeCount(), before + 1);
}

TEST_F(SpectrumViewTest, StoringAnEmptyCurveIsNoDataNotSuccess) {
    live();
    kel::CUIParam param;
    // The caller owns the returned error and has to destroy it, even when it stands for "no data"
    // and not for a failure.
    kel::CError* error = spec->writeToParamData(param, 0);
    EXPECT_TRUE(kel::CSpectrumFiles::isNoData(error));
    kel::CError::destroy(error);
}

TEST_F(SpectrumViewTest, TheFullWidthSpansTheFrequencyRangeOnePointPerColumn) {
    live();
    spec->recomputeCurves(); // after the layout
    EXPECT_DOUBLE_EQ(spec->curve().lowFrequency, 20.0);
    // 20 to 20000 Hz is a factor of 1000. The upper end comes out of the logarithmic scale, hence
    // a tolerance where the lower end is compared as exact.
    EXPECT_NEAR(spec->curve().highFrequency, 20000.0, 1e-9); // three decades, logarithmic
    EXPECT_EQ(spec->curve().pointCount, 400);
    EXPECT_DOUBLE_EQ(spec->curve().rangeBottom, -72.0);
    EXPECT_DOUBLE_EQ(spec->curve().rangeTop, -18.0);
    EXPECT_DOUBLE_EQ(spec->curve().topRow, 0.0);
    // Rows run from 0 at -18 dB to 199 at -72 dB, the last row of a height of 200.
    EXPECT_DOUBLE_EQ(spec->curve().bottomRow, 199.0);
}

TEST_F(SpectrumViewTest, AFilledViewPreparesTheFillBeforeTheLine) {
    openOk(std::string("viz-name=\"") + kSpecViz +
           "\" export-slot=\"0\" is-imported=\"true\" is-filled=\"true\"");
    // The third argument is the slot; it has to be 0 to match "export-slot".
    send(specRecord(0, 0, 0));
    ASSERT_TRUE(spec->prepareDraw());
    // Paths are in painting order: 0 is the fill and 1 the line, so the line ends up on top. A
    // view without filling has the line as path 0.
    ASSERT_EQ(spec->pathCount(), 2);
    EXPECT_EQ(spec->path(0).count, 400);
    EXPECT_EQ(spec->path(0).brush, nullptr);
    EXPECT_GT(spec->path(0).opacity, 0.0);
    // Both paths use the same point array, so the fill's edge cannot drift away from the line.
    EXPECT_EQ(spec->path(0).points, spec->path(1).points);
    spec->resetChannels();
    EXPECT_FALSE(spec->prepareDraw()); // no points: nothing, not even the fill
    EXPECT_EQ(spec->pathCount(), 0);
}

// ---- Drawing ---------------------------------------------------------------------------------------

// The display-setting parameters on their own simple attributes, as a test binds them.
std::string specSettingParams(const char* slope, const char* antialias) {
    // Returned as child elements for open(), which puts them inside the view. Each parameter keeps
    // its value in its own attribute, so a test changes a setting by writing
    // "shared-attribute-value".
    return std::string("<ui:ui-param name=\"ui-param-slope\" is-simple-attr=\"true\" simple-min-value=\"-9\" "
                       "simple-max-value=\"9\" shared-attribute-value=\"") +
           slope +
           "\"/><ui:ui-param name=\"ui-param-antialias\" is-simple-attr=\"true\" simple-min-value=\"0\" "
           "simple-max-value=\"1\" shared-attribute-value=\"" +
           antialias + "\"/>";
}

TEST_F(SpectrumViewTest, TheVisiblePartOfAScrolledViewGetsOnePointPerColumnOfItsPartOfTheRange) {
    // The root is 400 wide: a view of 400 at -200 shows its right half, one at 200 its left half.
    struct Case {
        int x;
        const char* freqs;
        // The origin is the first visible column counted in the root: 0 for a view that starts
        // left of it, 200 for one placed at 200.
        double low, high, xOrigin;
    };
    // About 632.5 Hz. The visible half of a logarithmic view ends or begins here, while on the
    // linear range the middle is (20 + 20000) / 2 = 10010 Hz.
    const double middle = std::sqrt(20.0 * 20000.0); // half way on the log scale
    const Case cases[] = {
        {-200, "ui.freqs", middle, 20000.0, 0.0},
        {200, "ui.freqs", 20.0, middle, 200.0},
        {-200, "ui.freqs-linear", 10010.0, 20000.0, 0.0}, // linear: half way is the mean
        {0, "ui.freqs-linear", 20.0, 20000.0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + " " + c.freqs);
        if (editor.root) editor.root->destroy();
        editor.root = nullptr;
        ASSERT_EQ(open(std::string("viz-name=\"") + kSpecViz + "\" export-slot=\"-1\"", true, "", c.x, 400,
                       c.freqs),
                  std::vector<std::string>{});
        setList("audio-channel-list", {"1"});
        send(specRecord(0));
        ASSERT_TRUE(spec->prepareDraw());
        // Both shifted placements leave 200 of the 400 columns inside the root.
        const bool half = c.x != 0;
        EXPECT_EQ(spec->curve().pointCount, half ? 200 : 400);
        EXPECT_EQ(spec->curve().points.count(), half ? 200 : 400);
        // The tolerance is relative, so it is equally strict at 20 Hz and at 20000 Hz.
        EXPECT_NEAR(spec->curve().lowFrequency, c.low, 1e-9 * c.low);
        EXPECT_NEAR(spec->curve().highFrequency, c.high, 1e-9 * c.high);
        EXPECT_DOUBLE_EQ(spec->curve().xOrigin, c.xOrigin);
        EXPECT_DOUBLE_EQ(spec->curve().points[0].x, c.xOrigin); // points sit on the visible columns
        EXPECT_DOUBLE_EQ(spec->curve().bottomRow, 199.0);       // the level scale spans the full height
    }
}

TEST_F(SpectrumViewTest, UnderTwoPointsNothingIsDrawnNotEvenTheFill) {
    // Widths below one pixel give no point count, one pixel a count of one: neither draws.
    for (int width : {0, 1}) {
        SCOPED_TRACE(width);
        if (editor.root) editor.root->destroy();
        editor.root = nullptr;
        ASSERT_EQ(open(std::string("viz-name=\"") + kSpecViz +
                           "\" export-slot=\"0\" is-imported=\"true\" is-filled=\"true\"",
                       true, "", 0, width),
                  std::vector<std::string>{});
        // The slot gets valid data, so it is the width that keeps the curve from being drawn.
        send(specRecord(0, 0, 0));
        EXPECT_FALSE(spec->prepareDraw());
        EXPECT_EQ(spec->curve().points.count(), 0); // one point is no curve either
        EXPECT_EQ(spec->pathCount(), 0);
        tick(); // a paint of the window does not trip over the view either
    }
}

TEST_F(SpectrumViewTest, AntiAliasingChangesOnlyTheDrawing) {
    ASSERT_EQ(open(std::string("viz-name=\"") + kSpecViz +
                       "\" export-slot=\"0\" is-imported=\"true\" is-filled=\"true\"",
                   true, specSettingParams("4.5", "0")),
              std::vector<std::string>{});
    send(specRecord(0, 0, 0));
    ASSERT_TRUE(spec->prepareDraw());
    // The baseline: switching anti-aliasing must not add to this count.
    const int computed = spec->computeCount();
    EXPECT_EQ(spec->path(1).brush, nullptr);
    EXPECT_FALSE(spec->path(0).edgeRamp);
    // A copy, because the check below needs the points as they were before the switch.
    const std::vector<kel::CSpectrumCurve::CPoint> before(spec->curve().points.begin(),
                                                          spec->curve().points.end());

    // The parameter is a child of the view, so the view's name is part of its path.
    auto* antialias = editor.find<kel::CUIParam>("ui.root.spec.ui-param-antialias");
    ASSERT_NE(antialias, nullptr);
    ASSERT_EQ(set(antialias, "shared-attribute-value", "1"), "");
    EXPECT_TRUE(spec->isAntialiased());
    // The switch concerns how the paths are painted, so the computed curve stays valid.
    EXPECT_FALSE(spec->isCurveChanged());
    ASSERT_TRUE(spec->prepareDraw());
    EXPECT_EQ(spec->computeCount(), computed);
    ASSERT_EQ(spec->pathCount(), 2);
    ASSERT_NE(spec->path(1).brush, nullptr); // the line is stroked with the brush
    EXPECT_TRUE(spec->path(0).edgeRamp);     // and the fill's edge follows it
    EXPECT_EQ(spec->curve().points.count(), int32_t(before.size()));
    for (size_t i = 0; i < before.size(); ++i) {
        // Compared exactly: the same points are reused, so not even rounding may differ.
        EXPECT_EQ(spec->curve().points[int32_t(i)].x, before[i].x);
        EXPECT_EQ(spec->curve().points[int32_t(i)].y, before[i].y);
    }
    tick(); // and it paints
}

TEST_F(SpectrumViewTest, ASlopeWithinTheToleranceNeitherRecomputesNorRedraws) {
    ASSERT_EQ(open(std::string("viz-name=\"") + kSpecViz + "\" export-slot=\"0\" is-imported=\"true\"", true,
                   specSettingParams("4.5", "0")),
              std::vector<std::string>{});
    // The slope is taken from the parameter while the view opens, before any record arrives.
    EXPECT_DOUBLE_EQ(spec->curve().slope, 4.5);
    send(specRecord(0, 0, 0));
    ASSERT_TRUE(spec->prepareDraw());
    const int computed = spec->computeCount();
    auto* slope = editor.find<kel::CUIParam>("ui.root.spec.ui-param-slope");
    ASSERT_NE(slope, nullptr);
    // One unit in the last place above 4.5: the same slope.
    ASSERT_EQ(std::nextafter(4.5, 5.0), 4.500000000000001);
    ASSERT_EQ(set(slope, "shared-attribute-value", "4.500000000000001"), "");
    // The stored slope is left at exactly 4.5 and not moved to the new value, so small changes are
    // measured from the slope the curve was computed with.
    EXPECT_EQ(spec->curve().slope, 4.5);
    EXPECT_FALSE(spec->isCurveChanged());
    spec->prepareDraw();
    EXPECT_EQ(spec->computeCount(), computed);
    // 1e-14 above is beyond it: recomputed once at the next paint.
    ASSERT_EQ(set(slope, "shared-attribute-value", "4.50000000000001"), "");
    // The step of 1e-14 is about eleven units in the last place at 4.5, against one unit before.
    EXPECT_TRUE(spec->isCurveChanged());
    spec->prepareDraw();
    EXPECT_EQ(spec->computeCount(), computed + 1);
    // Once a change counts, the new value is stored as it is, without rounding to the old one.
    EXPECT_EQ(spec->curve().slope, 4.50000000000001);
}

} // namespace spectrumviewtest
