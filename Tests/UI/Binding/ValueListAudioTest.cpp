// The audio value list over the in-process channel: groups, inputs, outputs, ranges and
// enumerations read from a test instance's parameters and counts, the routing labels made from
// its routing parameters, readiness, and the checked "C"-locale number format.
#include "UI/Support/ParamBindingSupport.h"

#include "Audio/Channel/CAudioInterfaceClient.h"
#include "Audio/Channel/VizChannelMessages.h"
#include "Support/DecimalCommaLocale.h"
#include "UI/Binding/CValueListAudio.h"

#include <clocale>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>

namespace valuelistaudiotest {

namespace {

using namespace bindtest;
using VlaLines = std::vector<std::string>;

// The endpoint of the test instance that can also tell an editor its channel counts.
class VlaCountingEndpoint : public TestEndpoint {
public:
    // Sends a message the client did not ask for: it goes out as a reply with an empty key,
    // addressed to one client by its index.
    template <class M>
    void push(int32_t clientIndex, const M& message) {
        CInterfaceMessageWriter writer(message);
        sendReply(clientIndex, writer, CInterfaceReplyKey{});
    }
    // The creator table needs a function of this class; the events themselves are those of the
    // base endpoint.
    static void registerTypeEvents(CObjectTypeRecord& record) { TestEndpoint::registerTypeEvents(record); }
};

// The defaults are the starting point of the expected lists. vla-in-routing has an element per
// input holding a channel number from 1, with 0 for not routed: "1,2,0,0" sends L to channel 1 and
// R to channel 2. vla-grouping, vla-ms, vla-sc and vla-mute have an element per channel, so the
// grouping "0,0,1" puts channels 1 and 2 in the first group and channel 3 in the second. In vla-sc
// the value is an input index from 0, and -1 means none.
constexpr const char* kVlaParams = R"(
            <audio:param name="vla-in-names" element-size="1" data-type="string" is-storable="true" is-single-group="true"
                         converter="shared::audio.cvt.text" def-values="L,R,,IN4"/>
            <audio:param name="vla-group-names" element-size="1" data-type="string" is-storable="true" is-single-group="true"
                         converter="shared::audio.cvt.text" def-values="Main,Side,Third"/>
            <audio:param name="vla-in-routing" element-size="1" is-storable="true" is-single-group="true"
                         converter="shared::audio.cvt.real" min-values="0" max-values="16" def-values="1,2,0,0"/>
            <audio:param name="vla-grouping" element-size="1" is-storable="true" is-single-group="true"
                         converter="shared::audio.cvt.real" min-values="0" max-values="7" def-values="0,0,1"/>
            <audio:param name="vla-ms" element-size="1" is-storable="true" is-single-group="true"
                         converter="shared::audio.cvt.real" min-values="0" max-values="4" def-values="0,0,0"/>
            <audio:param name="vla-sc" element-size="1" is-storable="true" is-single-group="true"
                         converter="shared::audio.cvt.real" min-values="-1" max-values="16" def-values="-1,-1,-1"/>
            <audio:param name="vla-mute" element-size="1" is-storable="true" is-single-group="true"
                         converter="shared::audio.cvt.real" min-values="0" max-values="1" def-values="0,0,0"/>
            <audio:param name="vla-color" element-size="1" is-storable="true"
                         converter="shared::audio.cvt.real" min-values="0" max-values="20" def-values="0"/>
            <audio:param name="vla-reserve" element-size="1" is-storable="true" is-single-group="true"
                         converter="shared::audio.cvt.enum" min-values="0" max-values="4" def-values="0"
                         state-names="Reserve;A;B;Reserve;C"/>
            <audio:param name="vla-hide" element-size="1" is-storable="true" is-single-group="true"
                         converter="shared::audio.cvt.enum" min-values="0" max-values="4" def-values="0"
                         state-names="A;B;Reserve;C;D"/>
            <audio:param name="vla-huge" element-size="1" is-storable="true" is-single-group="true"
                         converter="shared::audio.cvt.real" min-values="0" max-values="8388608" def-values="0"/>
            <audio:param name="vla-gain" element-size="1" is-storable="true" is-single-group="true"
                         converter="shared::audio.cvt.real" min-values="-10" max-values="10" def-values="0,1,2"/>
)";

// vla-list names no bridge for routing, grouping or names, so the lists depend on the bridge names
// in vla-editor: keep them as they are. nowhere-bridge points on purpose to a parameter that
// kVlaParams does not define. The swatch has two colours, so only the indices 0 and 1 have a chip.
// vla-recorded puts a list and an event recorder under one parent, where a test finds both by
// name.
constexpr const char* kVlaTemplates = R"(
    <template name="vla-editor">
        <ui:ui-event-bridge>
            <other:param-interface-client-connector-uni name="interface-client-connector"
                base-connector="plugin.interface-base-connector"/>
            <audio:interface-client name="interface-client" client-connector="^interface-client-connector"/>
            <ui:param-bridge name="in-channel-names-bridge" interface-client="ui.interface-client" param="plugin.modMain.vla-in-names"/>
            <ui:param-bridge name="group-names-bridge" interface-client="ui.interface-client" param="plugin.modMain.vla-group-names"/>
            <ui:param-bridge name="in-routing-bridge" interface-client="ui.interface-client" param="plugin.modMain.vla-in-routing"/>
            <ui:param-bridge name="grouping-bridge" interface-client="ui.interface-client" param="plugin.modMain.vla-grouping"/>
            <ui:param-bridge name="ms-pairs-bridge" interface-client="ui.interface-client" param="plugin.modMain.vla-ms"/>
            <ui:param-bridge name="sidechain-bridge" interface-client="ui.interface-client" param="plugin.modMain.vla-sc"/>
            <ui:param-bridge name="sidechain-mute-bridge" interface-client="ui.interface-client" param="plugin.modMain.vla-mute"/>
            <ui:param-bridge name="color-bridge" interface-client="ui.interface-client" param="plugin.modMain.vla-color"/>
            <ui:param-bridge name="reserve-bridge" interface-client="ui.interface-client" param="plugin.modMain.vla-reserve"/>
            <ui:param-bridge name="hide-bridge" interface-client="ui.interface-client" param="plugin.modMain.vla-hide"/>
            <ui:param-bridge name="huge-bridge" interface-client="ui.interface-client" param="plugin.modMain.vla-huge"/>
            <ui:param-bridge name="gain-bridge" interface-client="ui.interface-client" param="plugin.modMain.vla-gain"/>
            <ui:param-bridge name="nowhere-bridge" interface-client="ui.interface-client" param="plugin.modMain.vla-absent"/>
            <ui:param-group-selector name="groups" group-index="0" interface-client="ui.interface-client"/>
            <ui:value-list-manual name="colors">
                <ui:textview-p content="[IMG=is.button#Color:Custom1]"/>
                <ui:textview-p content="[IMG=is.button#Color:Custom2]"/>
            </ui:value-list-manual>
            <ui:dynlist-value-list name="swatch" value-list="ui.colors"/>
        </ui:ui-event-bridge>
    </template>
    <template name="vla:ui-param">
        <ui:ui-param/>
    </template>
    <template name="vla-list">
        <ui:value-list ui-param-tag="vla:ui-param" group-selector="ui.groups"/>
    </template>
    <template name="vla-colored-list">
        <ui:value-list ui-param-tag="vla:ui-param" group-color-swatch="ui.swatch">
            <ui:ui-param name="ui-param-group-color" bridge="ui.color-bridge" group-selector="ui.groups"
                         is-update-on-any-group="true"/>
        </ui:value-list>
    </template>
    <template name="vla-recorded">
        <core:object>
            <ui:value-list name="list" ui-param-tag="vla:ui-param" mode="audio-param-values" bridge="ui.gain-bridge"/>
            <test:event-recorder name="events" targets="^list" events="values-changed"/>
        </core:object>
    </template>
)";

// SetUp binds the parameters named here, so one added to kVlaParams has to be added to this list
// too. vla-absent is left out because it must stay unknown.
const char* const kVlaParamNames[] = {"vla-in-names", "vla-group-names", "vla-in-routing", "vla-grouping",
                                      "vla-ms",       "vla-sc",          "vla-mute",       "vla-color",
                                      "vla-reserve",  "vla-hide",        "vla-huge",       "vla-gain"};

// A run-time template of the product's editor definitions, as text; and the product's group list
// of the multi-change display made a template of its own.
std::string vlaProductText() {
    // A file that cannot be opened gives an empty text and no error. The template functions then
    // return "", which the product test asserts against.
    std::ifstream file(HALMIRA_UI_DEFINITION);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Cuts out the text from the opening tag to the first closing tag after it, so it suits templates
// that contain no other template. The opening tag must hold the name and nothing else.
std::string vlaProductTemplate(const std::string& name) {
    const std::string all = vlaProductText();
    const size_t start = all.find("<template name=\"" + name + "\">");
    // When start is npos this search begins past the end and gives npos too, so the check below
    // covers both.
    const size_t end = all.find("</template>", start);
    if (start == std::string::npos || end == std::string::npos) return "";
    // The 11 is the length of the closing tag, which belongs to the result.
    return all.substr(start, end + 11 - start);
}

// Builds the wrapper from the product's own text, so the test runs with the attributes the product
// really uses. The result is "" when the display or its list is not found.
std::string vlaProductGroupList() {
    std::smatch found;
    // The match holds iterators into this string, so it needs a variable that lives until
    // found.str() has been read.
    const std::string display = vlaProductTemplate("ui:multichange-display");
    // The pattern expects the name as the first attribute and a self-closing element; excluding
    // the closing bracket keeps the match inside one tag.
    if (!std::regex_search(display, found, std::regex("<ui:value-list name=\"active-audio-groups\"[^>]*/>")))
        return "";
    // A template's root takes its name when it is made.
    const std::string list = std::regex_replace(found.str(), std::regex(" name=\"active-audio-groups\""), "");
    return "<template name=\"vla-product-groups\">" + list + "</template>";
}

// The fixture changes the headless definitions, opens one editor on them and steers it from both
// sides: counts pushed from the endpoint, and parameter values written through the editor's
// bridges. Its helpers poll after a change, so a test can read the lists straight away.
class ValueListAudioWorld : public HeadlessWorld {
public:
    void SetUp() override {
        registerBindingTypes();
        // The entry with the empty name ends the table.
        static const CObjectCreatorEntry table[] = {
            {"test:vla-base", createObjectOf<VlaCountingEndpoint>, VlaCountingEndpoint::registerTypeEvents},
            {"", nullptr, nullptr},
        };
        // The registry outlasts a single test while SetUp runs for each, so the type is registered
        // only when it is not there yet.
        if (!CObjectTypeRegistry::findCreator(CString("test:vla-base")))
            CError::destroy(CObjectTypeRegistry::registerCreatorTable(table));
        // The definitions name test:vla-base, so the type is registered before the base class sets
        // up the world.
        HeadlessWorld::SetUp();
        const std::vector<std::pair<CString, CString>> remaps{{CString("plugin"), CString("audio")}};
        // The added parameters get their info from the definitions before an editor opens and its
        // bridges look for them.
        for (const char* name : kVlaParamNames)
            param(name)->bindInfoFromDefs(remaps, nullptr, CAudioParamChangeContext());
        editor = &openHeadless("vla-editor");
        // Comparing with "" prints the build error itself when the templates do not load.
        ASSERT_EQ(editor->buildError, "");
        editor->poll();
    }
    // Edits the shared definitions as text. Each edit looks for an anchor, and a missing one gives
    // npos, which makes insert or replace throw std::out_of_range, so a renamed anchor cannot pass
    // unnoticed.
    std::string definitions() const override {
        std::string defs = headlessDefinitions();
        const std::string cvtAnchor = "<audio:cvt-text name=\"text\"/>";
        // The shared definitions are extended by an enum converter because vla-reserve and
        // vla-hide refer to it.
        defs.insert(defs.find(cvtAnchor), "<audio:cvt-enum name=\"enum\" is-discrete=\"true\"/>\n");
        const std::string anchor = "<core:object name=\"eq\">";
        defs.insert(defs.find(anchor), kVlaParams);
        const std::string base = "test:interface-base";
        // Swaps only the first mention of the type, so that the world's endpoint is the one that
        // can push counts.
        defs.replace(defs.find(base), base.size(), "test:vla-base");
        // The product's ui:ui-param template comes along with its group list; the templates go in
        // before the last closing tag.
        defs.insert(defs.rfind("</definitions>"),
                    kVlaTemplates + vlaProductTemplate("ui:ui-param") + vlaProductGroupList());
        return defs;
    }

    CAudioInterfaceClient* client() const { return dynamic_cast<CAudioInterfaceClient*>(editor->client); }
    // The input count includes the side-chain inputs: counts(4, 2, 2) means two main inputs
    // followed by two for the side-chain. A failed assertion in this helper leaves only the
    // helper, and the test goes on.
    void counts(int32_t in, int32_t out, int32_t sideChain) {
        auto* endpoint = dynamic_cast<VlaCountingEndpoint*>(base);
        ASSERT_NE(endpoint, nullptr);
        endpoint->push(client()->clientIndex(), CUpdateIOChannelCountsMessage{in, out, sideChain});
        editor->poll();
    }
    // The child is named "list" each time, so a further list in the same test is added through
    // editor->add under another name.
    CValueListAudio* list(std::vector<std::pair<const char*, const char*>> attrs,
                          const char* tag = "vla-list") {
        return editor->add<CValueListAudio>(tag, "list", std::move(attrs));
    }
    // The error text of a list that fails to build.
    std::string failure(std::vector<std::pair<const char*, const char*>> attrs) {
        // Creates the child directly in order to get at the error text, which is "" when the list
        // builds after all.
        CAttrMap attributes;
        for (const auto& [key, value] : attrs) attributes.findOrInsertCStr(key)->value.setTextCStr(value);
        CValueListAudio* out = nullptr;
        return takeMessage(
            editor->ui->createChild(out, CString("vla-list"), CString("bad"), true, &attributes));
    }
    // Writes the values one by one to the elements from 0 on and polls once at the end. Elements
    // beyond the given values keep what they had.
    void set(const char* bridgeName, int32_t group, std::vector<double> values) {
        auto* b = dynamic_cast<CParamBridge*>(editor->ui->findChild(CString(bridgeName)));
        ASSERT_NE(b, nullptr);
        for (size_t i = 0; i < values.size(); ++i) b->setValues(group, int32_t(i), &values[i]);
        editor->poll();
    }
    // Writes to group 0 only, which is enough for the names: their parameters are single-group.
    void setText(const char* bridgeName, int32_t element, const char* text) {
        auto* b = dynamic_cast<CParamBridge*>(editor->ui->findChild(CString(bridgeName)));
        ASSERT_NE(b, nullptr);
        b->setValueText(0, element, 0, CString(text));
        editor->poll();
    }
    // Moves the selector that vla-list and the colour parameter follow. The index counts from 0,
    // while the group numbers in the list entries count from 1.
    void group(int32_t g) {
        CObject* selector = editor->ui->findChild(CString("groups"));
        CError::destroy(selector->setAttr(CString("group-index"), CString::fromInt(g), true));
        editor->poll();
    }
    // A null list reads as empty and would match an expected empty list, so tests assert the
    // pointer first.
    static VlaLines items(CValueList* l) {
        VlaLines out;
        for (int32_t i = 0; l && i < l->items().count(); ++i) out.push_back(str(l->items()[i]));
        return out;
    }
    HeadlessEditor* editor = nullptr;
};

TEST_F(ValueListAudioWorld, ModeIsRequired) {
    const std::string absent = failure({});
    // Only the first line is compared, since more text may follow it. A missing mode leaves
    // nothing after the colon.
    EXPECT_EQ(absent.substr(0, absent.find_first_of("\r\n")), "Invalid value list mode specified: ");
    const std::string bad = failure({{"mode", "audio-group"}});
    EXPECT_NE(bad.find("Invalid value list mode specified: audio-group"), std::string::npos) << bad;
    // The mode is valid here, so the error comes from the second attribute.
    const std::string label = failure({{"mode", "audio-routing-labels"}, {"routing-label-mode", "fuller"}});
    EXPECT_NE(label.find("Invalid routing label mode specified: fuller"), std::string::npos) << label;
}

TEST_F(ValueListAudioWorld, OutputsAndInputsFollowTheCounts) {
    // The list exists before the counts are pushed, so its entries show that it follows the
    // message and not just the state at creation.
    CValueListAudio* outs = list({{"mode", "audio-outs"}});
    ASSERT_NE(outs, nullptr);
    counts(4, 2, 2);
    EXPECT_EQ(items(outs), (VlaLines{"OUT1", "OUT2"}));
    counts(4, 0, 2);
    EXPECT_EQ(items(outs), VlaLines{});
    CValueListAudio* ins = editor->add<CValueListAudio>("vla-list", "ins", {{"mode", "audio-ins"}});
    // Guards the comparison below, which would otherwise read a null list as an empty one.
    ASSERT_NE(ins, nullptr);
    // The last two inputs are the side-chain's; the third has no name.
    EXPECT_EQ(items(ins), (VlaLines{"L", "R", "(?)", "(IN4)"}));
}

TEST_F(ValueListAudioWorld, GroupsAndCurrentGroup) {
    CValueListAudio* cur = list({{"mode", "audio-curgroup"}});
    ASSERT_NE(cur, nullptr);
    EXPECT_EQ(items(cur), VlaLines{"Main"});
    group(1);
    EXPECT_EQ(items(cur), VlaLines{"Side"});
    // No object has this selector path. The list still builds, but without a group it has a single
    // "?" entry.
    CValueListAudio* none = editor->add<CValueListAudio>(
        "vla-list", "none", {{"mode", "audio-curgroup"}, {"group-selector", "ui.nowhere"}});
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->currentGroup(), -1);
    EXPECT_EQ(items(none), VlaLines{"?"});
}

TEST_F(ValueListAudioWorld, GroupChangeToTheCurrentIndexDoesNotRebuild) {
    CObject* box = editor->add<CObject>("vla-recorded", "box", {});
    ASSERT_NE(box, nullptr);
    auto* l = dynamic_cast<CValueListAudio*>(box->findChild(CString("list")));
    auto* events = dynamic_cast<kel::test::CEventRecorder*>(box->findChild(CString("events")));
    ASSERT_TRUE(l && events);
    // This list has no group selector, so the change is handed straight to its handler, with the
    // index as the argument. An empty message means the handler reported no error.
    CAttrMap args;
    args.findOrInsertCStr("index")->value.setInt(-1);
    EXPECT_EQ(takeMessage(l->onGroupChange(args)), "");
    EXPECT_EQ(l->currentGroup(), -1);
    args.findOrInsertCStr("index")->value.setInt(2);
    EXPECT_EQ(takeMessage(l->onGroupChange(args)), "");
    EXPECT_EQ(l->currentGroup(), 2);
}

TEST_F(ValueListAudioWorld, MinMaxSpreadsTheRange) {
    // A single value lies in the middle of the range: (-10 + 30) / 2 = 10.
    CValueListAudio* one = list({{"mode", "audio-min-max"},
                                 {"min-value", "-10"},
                                 {"max-value", "30"},
                                 {"value-count", "1"},
                                 {"format", "%.1f"}});
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(items(one), VlaLines{"10.0"});
    // Three values include both ends, so the step is (30 - -10) / (3 - 1) = 20. Setting the
    // attribute on the live list is enough to rebuild it.
    ASSERT_EQ(takeMessage(one->setAttr(CString("value-count"), CString("3"), true)), "");
    EXPECT_EQ(items(one), (VlaLines{"-10.0", "10.0", "30.0"}));
    ASSERT_EQ(takeMessage(one->setAttr(CString("value-count"), CString("0"), true)), "");
    EXPECT_EQ(items(one), VlaLines{});
}

// A format from the definitions with another conversion would print past the text or write
// through %n; with a decimal-comma process locale the mark would follow the host.
TEST_F(ValueListAudioWorld, MinMaxFormatIsCheckedAndLocaleFree) {
    // The rejected format does not fail the build: the list falls back to %g and still spreads 0
    // to 1 in steps of 0.5.
    CValueListAudio* bad = list({{"mode", "audio-min-max"},
                                 {"min-value", "0"},
                                 {"max-value", "1"},
                                 {"value-count", "3"},
                                 {"format", "%s%f"}});
    ASSERT_NE(bad, nullptr);
    EXPECT_EQ(str(bad->format()), "%g");
    EXPECT_EQ(items(bad), (VlaLines{"0", "0.5", "1"}));

    kel::test::CDecimalCommaLocale locale;
    // Skipping leaves the test here, after the format check above has already run.
    if (!locale.active()) GTEST_SKIP() << "no decimal-comma locale could be made here";
    {
        // The list is made while the comma locale is in force, so a point in its entries shows
        // that the locale has no part in the formatting.
        CValueListAudio* comma = editor->add<CValueListAudio>("vla-list", "comma",
                                                              {{"mode", "audio-min-max"},
                                                               {"min-value", "0"},
                                                               {"max-value", "1"},
                                                               {"value-count", "3"},
                                                               {"format", "%.2f"}});
        ASSERT_NE(comma, nullptr);
        EXPECT_EQ(items(comma), (VlaLines{"0.00", "0.50", "1.00"}));
    }
}

TEST_F(ValueListAudioWorld, EnumerationValues) {
    struct Case {
        const char* bridge;
        bool addEmpty;
        bool hideReserve;
        VlaLines expected;
    };
    // In vla-reserve the first state is named Reserve, and the list shows numbers instead of the
    // names. The empty value takes the place of entry 0 and does not add one, so there are still
    // five. In vla-hide the entries stop at the first Reserve when it is hidden: C and D after it
    // go as well. The range of vla-huge, up to 8388608, gives an empty list.
    const Case cases[] = {
        {"ui.reserve-bridge", false, false, {"0", "1", "2", "3", "4"}},
        {"ui.reserve-bridge", true, false, {"---", "1", "2", "3", "4"}},
        {"ui.hide-bridge", false, false, {"A", "B", "Reserve", "C", "D"}},
        {"ui.hide-bridge", false, true, {"A", "B"}},
        {"ui.huge-bridge", false, false, {}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        // The lists stay side by side in the editor, so each gets its own name.
        const std::string name = "enum" + std::to_string(n++);
        CValueListAudio* l =
            editor->add<CValueListAudio>("vla-list", name.c_str(),
                                         {{"mode", "audio-enum-value"},
                                          {"bridge", c.bridge},
                                          {"add-empty-value", c.addEmpty ? "true" : "false"},
                                          {"is-hide-reserve", c.hideReserve ? "true" : "false"}});
        ASSERT_NE(l, nullptr);
        EXPECT_EQ(items(l), c.expected);
    }
}

TEST_F(ValueListAudioWorld, InactiveParameterEmptiesTheListOnce) {
    CObject* box = editor->add<CObject>("vla-recorded", "box", {});
    ASSERT_NE(box, nullptr);
    auto* l = dynamic_cast<CValueListAudio*>(box->findChild(CString("list")));
    auto* events = dynamic_cast<kel::test::CEventRecorder*>(box->findChild(CString("events")));
    ASSERT_TRUE(l && events);
    EXPECT_EQ(items(l).size(), 3u);
    // Drops the events from building the list, so that only those of the next change are counted.
    events->take();
    // The list reads its values through this child, so changing the child's bridge switches the
    // parameter of the finished list.
    CUIParam* value = dynamic_cast<CUIParam*>(l->findChild(CString("ui-param-value")));
    ASSERT_NE(value, nullptr);
    ASSERT_EQ(takeMessage(value->setAttr(CString("bridge"), CString("ui.nowhere-bridge"), true)), "");
    EXPECT_FALSE(l->isReady());
    EXPECT_EQ(items(l), VlaLines{});
    // Losing the parameter is announced once, not once for each of the three entries.
    EXPECT_EQ(events->take().size(), 1u);
    // The list recovers without being made again as soon as the child has a parameter it can read.
    ASSERT_EQ(takeMessage(value->setAttr(CString("bridge"), CString("ui.gain-bridge"), true)), "");
    EXPECT_TRUE(l->isReady());
    EXPECT_EQ(items(l).size(), 3u);
}

TEST_F(ValueListAudioWorld, RoutingLabelsOfOneGroup) {
    counts(2, 2, 0);
    struct Case {
        const char* mode;
        VlaLines expected;
    };
    // L and R are routed to channels 1 and 2, both in the first group. The labels of the inputs
    // put the channel number after the separator. The list of groups per channel has a place for
    // each of the three channels and counts groups from 0; channel 3 has no routed input and shows
    // -1.
    const Case cases[] = {
        {"full", {"L[SUP]1[/SUP]", "R[SUP]2[/SUP]"}},   {"active-channels", {"1", "2"}},
        {"active-channel-names", {"L", "R"}},           {"active-in-channel-labels", {"L;1", "R;2"}},
        {"active-group-per-channel", {"0", "0", "-1"}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        const std::string name = "labels" + std::to_string(n++);
        CValueListAudio* l = editor->add<CValueListAudio>(
            "vla-list", name.c_str(), {{"mode", "audio-routing-labels"}, {"routing-label-mode", c.mode}});
        ASSERT_NE(l, nullptr);
        EXPECT_EQ(items(l), c.expected);
    }
}

TEST_F(ValueListAudioWorld, RoutingLabelsOfPairsSideChainsAndMutes) {
    counts(2, 2, 0);
    CValueListAudio* full = list({{"mode", "audio-routing-labels"}, {"routing-label-mode", "full"}});
    CValueListAudio* perChannel = editor->add<CValueListAudio>(
        "vla-list", "per",
        {{"mode", "audio-routing-labels"}, {"routing-label-mode", "active-group-per-channel"}});
    ASSERT_TRUE(full && perChannel);
    set("in-routing-bridge", 0, {1, 1});
    // Both inputs now go to channel 1, so they share one label as a sum, and channel 2 has no
    // input left to show.
    EXPECT_EQ(items(full), VlaLines{"(L+R)[SUP]1[/SUP]"});
    set("in-routing-bridge", 0, {1, 2});
    set("ms-pairs-bridge", 0, {1, 1, 0});
    // Channels 1 and 2 form a pair, so each label names both inputs, with m for the first channel
    // and s for the second.
    EXPECT_EQ(items(full), (VlaLines{"m(L & R)[SUP]1[/SUP]", "s(L & R)[SUP]2[/SUP]"}));
    // A third channel in the pair (routed, and in the current group) makes it no pair at all.
    counts(3, 2, 0);
    set("in-routing-bridge", 0, {1, 2, 3});
    set("grouping-bridge", 0, {0, 0, 0});
    set("ms-pairs-bridge", 0, {1, 1, 1});
    // The third input has an empty name and shows as "?". It has no brackets here because none of
    // the three inputs belongs to the side-chain.
    EXPECT_EQ(items(full), (VlaLines{"L[SUP]1[/SUP]", "R[SUP]2[/SUP]", "?[SUP]3[/SUP]"}));
    set("ms-pairs-bridge", 0, {0, 0, 0});
    set("sidechain-bridge", 0, {1, -1, -1});
    // The value 1 for channel 1 is an input index from 0, so it means R. Only the label of that
    // channel changes.
    EXPECT_EQ(items(full), (VlaLines{"L:sc(R)[SUP]1[/SUP]", "R[SUP]2[/SUP]", "?[SUP]3[/SUP]"}));
    set("sidechain-bridge", 0, {-1, -1, -1});
    set("sidechain-mute-bridge", 0, {0, 1, 0});
    // Muting channel 2 takes its label out of the list, so the position of an entry is not its
    // channel; the number in the label is.
    EXPECT_EQ(items(full), (VlaLines{"L[SUP]1[/SUP]", "?[SUP]3[/SUP]"}));
    // This mode keeps a place per channel instead: the muted channel 2 reads -1, and channel 3
    // reads 0 since the grouping was set to zeros above.
    EXPECT_EQ(items(perChannel), (VlaLines{"0", "-1", "0"}));
}

TEST_F(ValueListAudioWorld, RoutingLabelsOfOtherGroups) {
    counts(3, 2, 0);
    set("in-routing-bridge", 0, {1, 2, 3});
    // The three channels are routed, but channel 3 belongs to the second group, so the list starts
    // with the first group's channels only.
    CValueListAudio* full =
        list({{"mode", "audio-routing-labels"}, {"routing-label-mode", "active-channels"}});
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(items(full), (VlaLines{"1", "2"}));
    ASSERT_EQ(takeMessage(full->setAttr(CString("routing-label-show-all-groups"), CString("true"), true)),
              "");
    EXPECT_EQ(items(full), (VlaLines{"1", "2", "3"}));
    group(1);
    // With the flag off again the list goes back to the current group, which is now the second
    // one, so channel 3 alone remains.
    ASSERT_EQ(takeMessage(full->setAttr(CString("routing-label-show-all-groups"), CString("false"), true)),
              "");
    EXPECT_EQ(items(full), VlaLines{"3"});
}

TEST_F(ValueListAudioWorld, GroupLists) {
    counts(2, 2, 0);
    // Channel 3 (group 2) has no routed input: only the plain group list names its group.
    CValueListAudio* groups =
        list({{"mode", "audio-routing-labels"}, {"routing-label-mode", "active-groups"}});
    CValueListAudio* withChannels = editor->add<CValueListAudio>(
        "vla-list", "with",
        {{"mode", "audio-routing-labels"}, {"routing-label-mode", "active-groups-with-channels"}});
    ASSERT_TRUE(groups && withChannels);
    // The number after the separator is the group's number from 1, so it still identifies the
    // group when its name is empty, as below.
    EXPECT_EQ(items(groups), (VlaLines{"Main;1", "Side;2"}));
    EXPECT_EQ(items(withChannels), VlaLines{"Main;1"});
    setText("group-names-bridge", 1, "");
    EXPECT_EQ(items(groups), (VlaLines{"Main;1", "?;2"}));
    // The current group shows as unavailable once the list follows the selector.
    group(1);
    // Made after the selector has moved to the second group. The current group keeps its place and
    // number and only gets the prefix, so the entries do not shift.
    CValueListAudio* disabled = editor->add<CValueListAudio>("vla-list", "disabled",
                                                             {{"mode", "audio-routing-labels"},
                                                              {"routing-label-mode", "active-groups"},
                                                              {"routing-label-disable-current", "true"}});
    ASSERT_NE(disabled, nullptr);
    EXPECT_EQ(items(disabled), (VlaLines{"Main;1", "[N/A]?;2"}));
}

// A colour index past the swatch's colours used to be read from beyond the list of colour texts.
TEST_F(ValueListAudioWorld, GroupColoursPutTheChipBeforeTheName) {
    counts(2, 2, 0);
    set("color-bridge", 0, {1});
    set("color-bridge", 1, {7});
    CValueListAudio* colored =
        list({{"mode", "audio-routing-labels"}, {"routing-label-mode", "active-groups"}}, "vla-colored-list");
    ASSERT_NE(colored, nullptr);
    // Colour 1 is the second entry of the swatch, counted from 0. Colour 7 lies past its two
    // entries, so that group shows its name without a chip.
    EXPECT_EQ(items(colored), (VlaLines{"[IMG=is.button#Color:Custom2] Main;1", "Side;2"}));
    set("color-bridge", 1, {0});
    // The selector is still on the first group while the second one's colour changes. The list
    // follows because the colour parameter in its template updates on any group.
    EXPECT_EQ(items(colored),
              (VlaLines{"[IMG=is.button#Color:Custom2] Main;1", "[IMG=is.button#Color:Custom1] Side;2"}));
}

// The multi-change display's group list as the product defines it lists the groups with routed,
// unmuted channels, each with its number.
TEST_F(ValueListAudioWorld, ProductGroupListOfTheMultiChangeDisplay) {
    // Fails first, and plainly, if the product's definitions no longer contain the list in the
    // expected form; its template would then be absent from the editor's definitions.
    ASSERT_NE(vlaProductGroupList(), "");
    counts(3, 2, 0);
    set("in-routing-bridge", 0, {1, 2, 3});
    // No attributes are passed, so the mode and the rest come from the product's own element.
    CValueListAudio* l = editor->add<CValueListAudio>("vla-product-groups", "product-groups", {});
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(items(l), (VlaLines{"Main;1", "Side;2"}));
    set("sidechain-mute-bridge", 0, {0, 0, 1});
    // Channel 3 is the only channel of the second group, so muting it removes the whole group from
    // the list.
    EXPECT_EQ(items(l), VlaLines{"Main;1"});
}

} // namespace

} // namespace valuelistaudiotest
