// The level meter's text side in a test editor: the listener requirement, the combined peak and
// level of a block in every combination mode (against values worked out here from the channel
// levels), the surround weights, the level texts and their format check (also under a
// decimal-comma locale), the per-channel texts with their group fallback, freezing and the group
// change, and the threshold map.
#include "Audio/Channel/CAudioVizData.h"
#include "Core/Base/CError.h"
#include "Core/Base/CStringArray.h"
#include "Core/Objects/CObjectTypeRegistry.h"
#include "Support/DecimalCommaLocale.h"
#include "Support/KelTestSupport.h"
#include "UI/Binding/CValueList.h"
#include "UI/Meters/CLevelMeterBase.h"
#include "UI/Meters/CLevelMeterListener.h"
#include "UI/Support/PaintTestSupport.h"
#include "UI/Support/StateTestSupport.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace levelmeterbasetest {

namespace {

using kel::CLevelMeterBase;
using kel::CString;
using kel::test::str;

// Builds a real window from XML for each test, hands audio blocks straight to the meter's listener
// and reads back sums, texts and thresholds. open() assembles the XML and leaves the found meter
// in the fixture, so the other helpers need it to have run first. block() feeds the first
// listener, while setItems() and setGroups() fill the lists the meter reads channel names and
// groups from. Tests that build more than one window destroy editor.root and set it to null before
// the next open().
const char* kLmbViz = "plugin.modMain.modMeterIODiff";

// The added 1e-15 keeps the logarithm finite for a zero level: lmbDb(0) is 20 * -15 = -300, the
// value a meter without data is expected to report.
double lmbDb(double x) {
    return 20.0 * std::log10(std::fabs(x) + 1e-15);
}

// The channel-to-group list a listener reads from its child "group-per-channel-values".
class LmbGroupList : public kel::CObject, public kel::CLevelMeterValueSource {
public:
    int32_t valueCount() const override { return int32_t(values.size()); }
    CString valueText(int32_t i) const override { return CString(values[size_t(i)].c_str()); }
    // Linear list indexed by channel: entry i is the group of channel i, as text. Assigning to it
    // notifies nobody, which is why setGroups() calls the listener afterwards.
    std::vector<std::string> values;
};

// Runs before every test, so the lookup keeps the table from being registered a second time. The
// error returned by the registration is discarded here; a missing type shows up later, when
// setGroups() fails to find the list.
void registerLmbTypes() {
    static const kel::CObjectCreatorEntry table[] = {
        {"test:lmb-groups", kel::createObjectOf<LmbGroupList>, kel::CObject::registerTypeEvents},
        {"", nullptr, nullptr},
    };
    if (!kel::CObjectTypeRegistry::findCreator(CString("test:lmb-groups")))
        kel::CError::destroy(kel::CObjectTypeRegistry::registerCreatorTable(table));
}

// Passed to open() as the children. It lacks the <listener/> placeholder, so open() inserts it
// unchanged; its viz-name must therefore equal kLmbViz, or block() would deliver under a different
// name. The child's name completes the path that setGroups() looks up.
const char* kLmbListenerWithGroups =
    "<ui:level-meter-listener name=\"listener\" viz-name=\"plugin.modMain.modMeterIODiff\" "
    "group-selector=\"ui.groupsel\"><test:lmb-groups name=\"group-per-channel-values\"/>"
    "</ui:level-meter-listener>";

// Both values are linear amplitudes, not dB; the expected results go through lmbDb().
struct LmbChannel {
    double rms;
    double peak;
};

class LevelMeterBaseTest : public statetest::StateFixture {
protected:
    // The test type has to be known before any window XML that uses its tag is built.
    void SetUp() override {
        registerLmbTypes();
        statetest::StateFixture::SetUp();
    }
    // Needs a window opened with kLmbListenerWithGroups, since the default listener has no group
    // list and the lookup would fail.
    void setGroups(std::vector<std::string> groups) {
        auto* list = editor.find<LmbGroupList>("ui.root.meter.listener.group-per-channel-values");
        ASSERT_NE(list, nullptr);
        list->values = groups;
        listener()->onGroupPerChannelListUpdate();
    }
    // The editor with a group selector and the meter "ui.root.meter" (with one listener unless
    // children are given) and its value lists.
    std::vector<std::string> open(const std::string& attrs, const std::string& children = "<listener/>") {
        std::string kids = children;
        const std::string listener = "<ui:level-meter-listener name=\"listener\" viz-name=\"" +
                                     std::string(kLmbViz) + "\" group-selector=\"ui.groupsel\"/>";
        // The placeholder is 11 characters long. Passing an empty string leaves nothing to replace
        // and so gives a meter without a listener.
        const size_t at = kids.find("<listener/>");
        if (at != std::string::npos) kids.replace(at, 11, listener);
        // The product's settings unless the test gives its own.
        std::string all = attrs;
        // Each default is added unless the test already sets that attribute, because an XML
        // element may not carry the same attribute twice.
        for (const char* d : {"combo-mode=\"sum\"", "combo-mode-peak=\"max\"", "out-format=\"%0.1f\""}) {
            // The search key is the attribute name with a leading space and the equals sign, so
            // that whole names match: " combo-mode=" is not found in " combo-mode-peak=\"min\"".
            // The space put before attrs below lets its first attribute match as well.
            const std::string name =
                std::string(" ") + std::string(d).substr(0, std::string(d).find('=') + 1);
            if ((" " + attrs).find(name) == std::string::npos) all += std::string(" ") + d;
        }
        std::string xml =
            statetest::windowXml(painttest::overlayViewOpening("ui:level-meter-base", "meter", 0, 0, 10, 10,
                                                               "group-selector=\"ui.groupsel\" " + all) +
                                 ">" + kids + "</ui:level-meter-base>");
        // The helper objects go directly after the bridge's opening tag, ahead of the meter, whose
        // attributes refer to them by paths such as ui.groupsel and ui.texts.
        const std::string head = "<ui:ui-event-bridge name=\"ui\">";
        xml.replace(xml.find(head), head.size(),
                    head + "<ui:param-group-selector name=\"groupsel\" group-index=\"0\"/>"
                           "<ui:value-list-manual name=\"texts\"/>"
                           "<ui:value-list-manual name=\"names\"/>"
                           "<ui:button name=\"freeze\" is-active=\"1\"/>");
        std::vector<std::string> lines = editor.build(xml);
        run(0.030);
        // Null when the object is missing or has another type. Each open() replaces the pointer
        // left from the previous window.
        meter = dynamic_cast<CLevelMeterBase*>(editor.root->findObject(CString("ui.root.meter")));
        return lines;
    }
    // An empty list of lines means the build reported no error. Tests that expect errors, or look
    // at the log of the build, call open() themselves.
    void openOk(const std::string& attrs, const std::string& children = "<listener/>") {
        ASSERT_EQ(open(attrs, children), std::vector<std::string>{});
        ASSERT_NE(meter, nullptr);
    }
    kel::CLevelMeterListener* listener() { return meter->firstListener(); }
    // Calls the listener directly, with no audio running. The block lives on the stack, so it is
    // valid just for the duration of the call. The default group 0 matches the group-index of the
    // selector that open() creates.
    void block(int32_t channel, double rms, double peak, int32_t group = 0) {
        kel::CAudioVizDataMeter m;
        m.channel = channel;
        m.band = 0;
        m.group = group;
        m.level1 = rms;
        m.level2 = peak;
        m.displayTime = -1.0;
        listener()->onVizData(CString(kLmbViz), &m);
    }
    // Needs an open window. An empty message from setValues() means success.
    void setItems(const char* path, std::vector<const char*> items) {
        kel::CStringArray values;
        for (const char* item : items) values.add(CString(item));
        auto* list = editor.find<kel::CValueList>(path);
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(message(list->setValues(values)), "");
    }
    // The list stays under the meter's control only if the test names it in out-value-list.
    std::vector<std::string> texts() {
        std::vector<std::string> out;
        for (const CString& t : editor.find<kel::CValueList>("ui.texts")->items()) out.push_back(str(t));
        return out;
    }
    std::string fmt(double x) { return str(meter->formatLevel(x)); }

    // Not owned: the object belongs to the window under editor.root, so the pointer must not be
    // used between root->destroy() and the next open().
    CLevelMeterBase* meter = nullptr;
};

} // namespace

TEST_F(LevelMeterBaseTest, MeterWithoutListenerFailsItsChildInit) {
    const std::vector<std::string> lines = open("", "");
    std::string all;
    for (const std::string& l : lines) all += l + "\n";
    // rfind() with position 0 can match at the start alone, so this checks a prefix and leaves the
    // rest of the second line free.
    EXPECT_EQ(all.rfind("At least one listener object is required.\nUI/CLevelMeterBase(", 0), 0u) << all;
}

TEST_F(LevelMeterBaseTest, BlockWithoutValidChannelReadsMinusInf) {
    openOk("");
    // A value other than the expected one is planted first, so "-inf" afterwards proves that the
    // update wrote the attribute.
    meter->setAttr(CString("sum-peak"), CString("1.0"), true);
    ASSERT_EQ(message(meter->onLevelsUpdated()), "");
    EXPECT_EQ(attr("ui.root.meter", "sum-peak"), "-inf");
    EXPECT_EQ(attr("ui.root.meter", "sum-value"), "-inf");
    // The number stays at -300 while the text reads "-inf"; the cut applies to the text.
    EXPECT_NEAR(meter->sumValue(), -300.0, 1e-9);
}

TEST_F(LevelMeterBaseTest, CombinedLevelsFollowTheModes) {
    // Three channels: the peak mode picks among the peaks, the level is the mean of the channel
    // levels, or the root of the mean square in "rms".
    const LmbChannel channels[] = {{0.5, 0.9}, {0.25, 0.3}, {0.125, 0.6}};
    struct Case {
        const char* mode;
        const char* peakMode;
        double level;
        double peak;
    };
    // 0.875 / 3 = 0.2917, about -10.7 dB; the root mean square below is sqrt(0.109375) = 0.3307,
    // about -9.6 dB, so the two formulas cannot be confused at one decimal.
    const double mean = (0.5 + 0.25 + 0.125) / 3.0;
    const double rms = std::sqrt((0.25 + 0.0625 + 0.015625) / 3.0);
    // Each mode name occurs once in each column. For the level, "max" and "min" are expected to
    // give the mean too; for the peak, every mode but "min" gives the largest, 0.9.
    const Case cases[] = {
        {"sum", "max", mean, 0.9}, {"avg", "sum", mean, 0.9}, {"max", "avg", mean, 0.9},
        {"min", "rms", mean, 0.9}, {"rms", "min", rms, 0.3},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.mode) + " " + k.peakMode);
        openOk(std::string("combo-mode=\"") + k.mode + "\" combo-mode-peak=\"" + k.peakMode + "\"");
        // No explicit onLevelsUpdated() call follows: the blocks alone must bring the sums up to
        // date.
        for (int32_t c = 0; c < 3; ++c) block(c, channels[c].rms, channels[c].peak);
        EXPECT_NEAR(meter->sumValue(), lmbDb(k.level), 1e-9);
        EXPECT_NEAR(meter->sumPeak(), lmbDb(k.peak), 1e-9);
        char expect[32];
        std::snprintf(expect, sizeof expect, "%0.1f", lmbDb(k.level));
        EXPECT_EQ(attr("ui.root.meter", "sum-value"), expect);
        // The next pass builds a new window, so the old one is torn down first.
        editor.root->destroy();
        editor.root = nullptr;
    }
}

TEST_F(LevelMeterBaseTest, SurroundComboSkipsLfeAndWeighsRearChannelsInRmsOnly) {
    // Channel 2, the LFE, is the loudest on purpose: counting it would change both the level and
    // the peak.
    const double v[] = {0.5, 0.25, 0.7, 0.125, 0.0625};
    for (const char* mode : {"rms", "avg"}) {
        SCOPED_TRACE(mode);
        openOk(
            std::string("combo-mode=\"") + mode +
            "\" is-surround-combo=\"true\" use-channel-routing=\"true\" audio-channels-names=\"ui.names\"");
        // The mixed case of "lFe" and "RS" checks that channel names are matched without regard to
        // case.
        setItems("ui.names", {"L", "R", "lFe", "Ls", "RS"});
        // The names are read when the children initialise: open again now that they exist.
        ASSERT_EQ(message(meter->initChilds()), "");
        for (int32_t c = 0; c < 5; ++c) block(c, v[c], v[c]);
        // The divisor is the 4 counted channels, not the sum of the weights. In "rms" this gives
        // sqrt(0.34004 / 4) = 0.2916; in "avg", without weights, 0.9375 / 4 = 0.2344.
        const double expected =
            std::string(mode) == "rms"
                ? std::sqrt((v[0] * v[0] + v[1] * v[1] + 1.41 * v[3] * v[3] + 1.41 * v[4] * v[4]) / 4.0)
                : (v[0] + v[1] + v[3] + v[4]) / 4.0;
        EXPECT_NEAR(meter->sumValue(), lmbDb(expected), 1e-9);
        EXPECT_NEAR(meter->sumPeak(), lmbDb(0.5), 1e-9); // the LFE's 0.7 does not count
        editor.root->destroy();
        editor.root = nullptr;
    }
}

TEST_F(LevelMeterBaseTest, RawDataKeepsLinearValues) {
    openOk("is-raw-data=\"true\"");
    block(0, 0.5, 0.9);
    block(1, 0.25, 0.3);
    // The mean of 0.5 and 0.25, with no conversion to dB.
    EXPECT_NEAR(meter->sumValue(), 0.375, 1e-12);
    EXPECT_NEAR(meter->sumPeak(), 0.9, 1e-12);
}

TEST_F(LevelMeterBaseTest, LevelTextsRoundDropNegativeZeroAndCutAtMinus222) {
    openOk("");
    struct Case {
        double x;
        const char* text;
    };
    // The inputs are dB, so 0.0 is full level and not silence. -0.04 would print as "-0.0" and
    // loses its sign, while -0.06 rounds to a real -0.1. 12.25 is exact in binary, and the tie
    // goes to the even digit, 12.2.
    const Case cases[] = {{-0.04, "0.0"},   {-0.06, "-0.1"}, {-222.1, "-222.1"}, {-222.2, "-inf"},
                          {-300.0, "-inf"}, {6.04, "6.0"},   {0.0, "0.0"},       {-0.0, "0.0"},
                          {-1e-300, "0.0"}, {12.25, "12.2"}, {NAN, "-inf"}};
    for (const Case& k : cases) EXPECT_EQ(fmt(k.x), k.text) << k.x;
}

TEST_F(LevelMeterBaseTest, LevelTextsKeepTheDotUnderADecimalCommaLocale) {
    kel::test::CDecimalCommaLocale comma;
    if (!comma.active()) GTEST_SKIP() << "no decimal-comma locale could be made here";
    char probe[16];
    std::snprintf(probe, sizeof probe, "%0.1f", -6.0);
    EXPECT_STREQ(probe, "-6,0"); // the locale really is in force

    openOk("");
    EXPECT_EQ(fmt(-6.0), "-6.0");
    EXPECT_EQ(fmt(-0.04), "0.0");
    block(0, 0.5, 0.5);
    char expect[32];
    // The block has already been delivered under the comma locale; switching back here affects the
    // expected text, which plain snprintf must write with a dot.
    std::setlocale(LC_NUMERIC, "C");
    std::snprintf(expect, sizeof expect, "%0.1f", lmbDb(0.5));
    EXPECT_EQ(attr("ui.root.meter", "sum-value"), expect);
}

TEST_F(LevelMeterBaseTest, FormatsThatAreNotForOneNumberFallBackToOneDecimal) {
    struct Case {
        const char* format;
        bool valid;
        const char* text; // of -6.25
    };
    // Valid means exactly one floating-point conversion, with literal text or %% around it.
    // Rejected are other types, two numbers or none, a width taken from an argument, an unfinished
    // conversion, a length modifier and a three-digit width. -6.25 tells the results apart: the
    // fallback gives "-6.2", %g gives "-6.25".
    const Case cases[] = {
        {"%0.1f", true, "-6.2"},        {"%.2f dB", true, "-6.25 dB"}, {"%+5.1f%%", true, " -6.2%"},
        {"%g", true, "-6.25"},          {"%d", false, "-6.2"},         {"%s", false, "-6.2"},
        {"%0.1f %0.1f", false, "-6.2"}, {"dB", false, "-6.2"},         {"%*f", false, "-6.2"},
        {"%n", false, "-6.2"},          {"%0.1", false, "-6.2"},       {"%lf", false, "-6.2"},
        {"%100.1f", false, "-6.2"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.format);
        EXPECT_EQ(CLevelMeterBase::isValidLevelFormat(k.format), k.valid);
        // Capturing starts before open() because the complaint is expected while the window is
        // built. A bad format is logged but does not make the build fail.
        kel::test::CLogCapture log;
        ASSERT_EQ(open(std::string("out-format=\"") + k.format + "\""), std::vector<std::string>{});
        ASSERT_NE(meter, nullptr);
        std::string logged;
        for (const std::string& l : log.lines()) logged += l;
        // Both directions are checked: a valid format must leave no complaint, an invalid one must
        // leave it.
        EXPECT_EQ(logged.find("is not a format for one number") == std::string::npos, k.valid) << logged;
        EXPECT_EQ(fmt(-6.25), k.text);
        editor.root->destroy();
        editor.root = nullptr;
    }
}

TEST_F(LevelMeterBaseTest, WideTextIsNeverCutSilently) {
    // A width of 99 is still accepted as a format, unlike 100 in the test above, so the overflow
    // happens when the text is made.
    openOk("out-format=\"%99.1f\"");
    kel::test::CLogCapture log;
    EXPECT_EQ(fmt(-6.25), "-6.25"); // a text wider than the buffer comes out whole in %g
    std::string logged;
    for (const std::string& l : log.lines()) logged += l;
    EXPECT_NE(logged.find("does not fit"), std::string::npos) << logged;
}

TEST_F(LevelMeterBaseTest, ChannelTextsShowTheGroupsFirstValidChannel) {
    openOk("out-value-list=\"ui.texts\" is-always-show-all-channels=\"true\"", kLmbListenerWithGroups);
    // Channels 0..4 in groups 0, 0, 1, 1 and one past the group list; only channels 1 and 2
    // receive data.
    setGroups({"0", "0", "1", "1"});
    // Channel 0 has no data and borrows this value from its group, and channel 3 likewise borrows
    // from channel 2. The expected texts are -6.0 twice, -12.0 twice and an empty one for channel
    // 4, which has no group.
    block(1, 0.5, 0.5);
    block(2, 0.25, 0.25, 1);
    // The data reaches only as far as channel 2, so the count is raised by hand to get texts for
    // channels 3 and 4; the update that follows rewrites the list.
    listener()->setChannelCount(5);
    ASSERT_EQ(message(meter->onLevelsUpdated()), "");
    char half[32], quarter[32];
    std::snprintf(half, sizeof half, "%0.1f", lmbDb(0.5));
    std::snprintf(quarter, sizeof quarter, "%0.1f", lmbDb(0.25));
    EXPECT_EQ(texts(), (std::vector<std::string>{half, half, quarter, quarter, ""}));
    // Peaks instead of levels are not asked for: the texts are the levels.
}

TEST_F(LevelMeterBaseTest, FreezeStateAndGroupChange) {
    openOk("");
    CString source("ui.freeze");
    // A null state leaves the parameter out altogether, which differs from passing an empty text.
    auto freeze = [&](const char* state) {
        kel::CAttrMap p;
        p.findOrInsertCStr("source")->value.setText(source);
        if (state) p.findOrInsertCStr("state")->value.setTextCStr(state);
        return run(meter, "freeze", &p);
    };
    block(0, 0.5, 0.5);
    ASSERT_TRUE(listener()->isChannelValid(0));
    ASSERT_EQ(freeze(nullptr), ""); // no state: frozen
    // Each probe uses a channel not seen before, so an accepted block raises channelCount() and an
    // ignored one leaves it alone.
    block(1, 0.5, 0.5);
    EXPECT_EQ(listener()->channelCount(), 1); // ignored while frozen
    ASSERT_EQ(freeze("true"), "");            // true releases
    block(1, 0.5, 0.5);
    EXPECT_EQ(listener()->channelCount(), 2);
    ASSERT_EQ(freeze("false"), ""); // false freezes
    block(2, 0.5, 0.5);
    EXPECT_EQ(listener()->channelCount(), 2);
    // Freezing has left the button as open() created it, active; the group change must clear it as
    // well as release the meter.
    EXPECT_EQ(editor.find<kel::CObject>("ui.freeze")->getAttrInt("is-active"), 1);
    ASSERT_EQ(run(meter, "group-change"), "");
    EXPECT_EQ(editor.find<kel::CObject>("ui.freeze")->getAttrInt("is-active"), 0);
    block(2, 0.5, 0.5);
    EXPECT_EQ(listener()->channelCount(), 3); // unfrozen
}

TEST_F(LevelMeterBaseTest, ThresholdsNeedTheBridgeTheEnableAndANumber) {
    const std::string params = std::string(kLmbListenerWithGroups) +
                               "<ui:ui-param name=\"ui-param-threshold\" is-simple-attr=\"true\" "
                               "simple-min-value=\"-60\" simple-max-value=\"0\" "
                               "shared-attribute-value=\"-12\"/>"
                               "<ui:ui-param name=\"ui-param-threshold-enabled\" is-simple-attr=\"true\" "
                               "shared-attribute-value=\"1\"/>";
    // Looks the parameter up anew on each call, since every pass of the loop builds a new window.
    auto param = [&](const char* name) {
        return editor.find<kel::CObject>((std::string("ui.root.meter.") + name).c_str());
    };
    // Without a bridge nothing, whatever the parameters say.
    openOk("", params);
    setGroups({"0", "1"});
    // Called explicitly so that the empty map is the result of an update and not of a missing one.
    // The loop below does without the call: the group list's notification has to suffice.
    meter->updateThresholds();
    EXPECT_EQ(meter->thresholds().count(), 0);
    editor.root->destroy();
    editor.root = nullptr;

    for (bool inverse : {false, true}) {
        SCOPED_TRACE(inverse);
        openOk(std::string("threshold-bridge=\"ui.x\" is-threshold-inverse=\"") +
                   (inverse ? "true" : "false") + "\"",
               params);
        setGroups({"0", "x", "1"}); // an entry that is not a group has no threshold
        // The keys are group numbers, not channel positions: "1" stands at channel 2 but is found
        // under 1.
        ASSERT_EQ(meter->thresholds().count(), 2);
        const double sign = inverse ? -1.0 : 1.0;
        EXPECT_EQ(meter->thresholds().find(0)->value, sign * -12.0);
        EXPECT_EQ(meter->thresholds().find(1)->value, sign * -12.0);
        EXPECT_EQ(meter->currentThreshold(), 0);
        // Not a number: 0 (negated 0 when inverse).
        ASSERT_EQ(set(param("ui-param-threshold"), "shared-attribute-value", "loud"), "");
        ASSERT_EQ(meter->thresholds().count(), 2);
        EXPECT_EQ(meter->thresholds().find(1)->value, 0.0);
        // -0.0 compares equal to 0.0, so the sign bit is needed to see that the fallback was
        // negated.
        EXPECT_EQ(std::signbit(meter->thresholds().find(1)->value), inverse);
        // Disabled: an empty map.
        ASSERT_EQ(set(param("ui-param-threshold-enabled"), "shared-attribute-value", "0.4"), "");
        EXPECT_EQ(meter->thresholds().count(), 0);
        // The enable parameter switches at 0.5: 0.4 counts as off, 0.5 as on. The map refills
        // although the threshold text is still "loud".
        ASSERT_EQ(set(param("ui-param-threshold-enabled"), "shared-attribute-value", "0.5"), "");
        EXPECT_EQ(meter->thresholds().count(), 2);
        editor.root->destroy();
        editor.root = nullptr;
    }
}

TEST_F(LevelMeterBaseTest, AcceptSingleBandReachesTheListeners) {
    // The first value arrives through the XML, the later ones through the live attribute. -1 is
    // stored as given and can be replaced again by a band number.
    openOk("accept-single-band=\"2\"");
    EXPECT_EQ(meter->singleBand, 2);
    ASSERT_EQ(set(meter, "accept-single-band", "-1"), "");
    EXPECT_EQ(meter->singleBand, -1);
    ASSERT_EQ(set(meter, "accept-single-band", "3"), "");
    EXPECT_EQ(meter->singleBand, 3);
}

} // namespace levelmeterbasetest
