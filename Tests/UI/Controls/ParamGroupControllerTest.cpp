// The parameter group controller on a headless editor over the in-process audio side: copying a
// whole channel group into the current one and resetting the current group, each one undo entry
// titled with the groups' names; sets taken over from an earlier controller only; group numbers
// the instance does not have are refused. Every request the audio side receives is read back.
#include "UI/Support/ParamBindingSupport.h"

#include "Audio/Channel/CAudioInterfaceClient.h"
#include "UI/Controls/CParamGroupController.h"

namespace paramgroupcontrollertest {

using namespace bindtest;

namespace {

using Lines = std::vector<std::string>;

constexpr const char* kNamesParam = R"(
            <audio:param name="gnames" element-size="1" data-type="string" is-storable="true"
                         is-single-group="true" converter="shared::audio.cvt.text" def-values="Main,Side,Mid,Rear"/>
)";

constexpr const char* kGroupEditor = R"(
    <template name="test-group-editor">
        <ui:ui-event-bridge>
            <test:tap-connector name="interface-client-connector" base-connector="plugin.interface-base-connector"/>
            <audio:interface-client name="interface-client" client-connector="^interface-client-connector"
                                    group-names-param="plugin.modMain.gnames"/>
            <ui:param-bridge name="b-band" interface-client="ui.interface-client" param="plugin.modMain.band"/>
            <ui:param-bridge name="b-fall" interface-client="ui.interface-client" param="plugin.modMain.fall"/>
            <ui:param-bridge name="b-solo" interface-client="ui.interface-client" param="plugin.modMain.solo"/>
            <ui:param-group-selector name="groupsel" group-index="1" interface-client="ui.interface-client"/>
            <ui:param-group-controller name="eq" title="Equalizer" group-selector="ui.groupsel"
                                       interface-client="ui.interface-client">
                <ui:param-data bridge="ui.b-band"/>
                <ui:param-data bridge="ui.b-gone"/>
            </ui:param-group-controller>
            <ui:param-group-controller name="dyn" title="Dyn mode" group-selector="ui.groupsel"
                                       interface-client="ui.interface-client">
                <ui:param-data bridge="ui.b-fall"/>
            </ui:param-group-controller>
            <ui:param-group-controller name="general" title="" group-selector="ui.groupsel"
                                       interface-client="ui.interface-client">
                <ui:param-data bridge="ui.b-solo"/>
                <ui:param-data object="^eq"/>
                <ui:param-data object="^later"/>
                <core:object name="ignored"/>
            </ui:param-group-controller>
            <ui:param-group-controller name="later" title="Later" group-selector="ui.groupsel"
                                       interface-client="ui.interface-client">
                <ui:param-data bridge="ui.b-fall"/>
            </ui:param-group-controller>
            <ui:param-group-controller name="unbound" title="Unbound" group-selector="ui.groupsel"
                                       interface-client="ui.interface-client">
                <ui:param-data bridge="ui.b-gone"/>
            </ui:param-group-controller>
            <ui:param-group-controller name="lost" title="Lost" group-selector="ui.nowhere"
                                       interface-client="ui.interface-client">
                <ui:param-data bridge="ui.b-band"/>
            </ui:param-group-controller>
        </ui:ui-event-bridge>
    </template>
)";

class GroupController : public HeadlessWorld {
public:
    void SetUp() override {
        registerBindingTypes();
        HeadlessWorld::SetUp();
        const std::vector<std::pair<CString, CString>> remaps{{CString("plugin"), CString("audio")}};
        for (const char* name : {"solo", "band", "fall", "label", "gnames"})
            param(name)->bindInfoFromDefs(remaps, nullptr, CAudioParamChangeContext());
        editor = &openHeadless("test-group-editor");
        ASSERT_EQ(editor->buildError, "");
        editor->poll();
        // The instance has four channel groups.
        CByteBuffer count = bufferOf(Bytes().str("update-group-count").i32(4).get());
        editor->connector->deliverBaseData(count);
        client = dynamic_cast<CAudioInterfaceClient*>(editor->client);
        ASSERT_NE(client, nullptr);
        ASSERT_EQ(client->groupCount(), 4);
        // Every group of "band" holds a value of its own in the editor.
        for (int32_t g = 0; g < 4; ++g) {
            const double v = 10.0 * (g + 1);
            bridge("b-band")->setValues(g, 0, &v);
        }
        tap()->take();
    }
    std::string definitions() const override {
        std::string defs = bindingDefinitions();
        const std::string anchor = "<core:object name=\"eq\">";
        defs.insert(defs.find(anchor), kNamesParam);
        defs.insert(defs.rfind("</definitions>"), kGroupEditor);
        return defs;
    }
    TapConnector* tap() const { return dynamic_cast<TapConnector*>(editor->connector); }
    CParamBridge* bridge(const char* name) const {
        return dynamic_cast<CParamBridge*>(editor->ui->findChild(CString(name)));
    }
    CParamGroupController* controller(const char* name) const {
        return dynamic_cast<CParamGroupController*>(editor->ui->findChild(CString(name)));
    }
    void copyFrom(const char* name, const char* text) {
        CAttrMap args;
        if (text) args.findOrInsertCStr("text")->value.setTextCStr(text);
        ASSERT_EQ(takeMessage(controller(name)->runEvent(CString("copy-group-from"), args)), "");
    }
    void reset(const char* name) {
        CAttrMap args;
        ASSERT_EQ(takeMessage(controller(name)->runEvent(CString("reset-group"), args)), "");
    }
    // The undo entry's lines with its id taken out ("create <title> m0 -1", "change ...",
    // "submit"), so the expectations do not depend on how many ids were made before.
    Lines entry() {
        Lines lines = tap()->take();
        std::string id;
        Lines out;
        for (const std::string& line : lines) {
            if (line.rfind("create ", 0) == 0) {
                const size_t space = line.find(' ', 7);
                id = line.substr(7, space - 7);
                out.push_back("create" + line.substr(space));
            } else {
                std::string copy = line;
                for (const std::string& mark : {" u" + id + " ", "submit " + id})
                    if (!id.empty()) {
                        const size_t at = copy.find(mark);
                        if (at != std::string::npos)
                            copy.replace(at, mark.size(), mark[0] == ' ' ? " u# " : "submit #");
                    }
                out.push_back(copy);
            }
        }
        return out;
    }

    HeadlessEditor* editor = nullptr;
    CAudioInterfaceClient* client = nullptr;
};

TEST_F(GroupController, CopiesTheNamedGroupIntoTheCurrentOneAsOneEntry) {
    copyFrom("eq", "Mid;3");
    EXPECT_EQ(entry(), (Lines{"create Group Mid to Side copy (Equalizer) m0 -1", "change u# g1 f0 n1 r1 30",
                              "submit #"}));
    // The copy reached the audio side.
    EXPECT_EQ(param("band")->values().value(1, 0), 30.0);
}

TEST_F(GroupController, GroupNumbersAreReadAfterTheLastSeparatorOrWhole) {
    struct Case {
        const char* text;
        Lines expected;
    };
    const Case cases[] = {
        {"Side;2", {}}, // the current group itself
        {"3", {"create Group Mid to Side copy (Equalizer) m0 -1", "change u# g1 f0 n1 r1 30", "submit #"}},
        {"a;b;4",
         {"create Group Rear to Side copy (Equalizer) m0 -1", "change u# g1 f0 n1 r1 40", "submit #"}},
        {"", {}},
        {"Main;0", {}},
        {"Main;x", {}},
        {"Main;-1", {}},
        // Groups the instance does not have: nothing is sent, no entry is made.
        {"Nine;9", {}},
        {"Five;5", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        copyFrom("eq", c.text);
        EXPECT_EQ(entry(), c.expected);
    }
    copyFrom("eq", nullptr); // no "text" at all
    EXPECT_EQ(entry(), Lines{});
}

TEST_F(GroupController, ResetTitlesNameTheGroupAndTheArea) {
    reset("dyn");
    EXPECT_EQ(entry(), (Lines{"create Dyn mode (Side) reset m0 -1", "reset g1 e-1 u# f0", "submit #"}));
    reset("eq");
    EXPECT_EQ(entry(), (Lines{"create Equalizer (Side) reset m0 -1", "reset g1 e-1 u# f0", "submit #"}));
    // Group 1 is back at the defaults: it no longer holds values of its own.
    EXPECT_EQ(param("band")->values().elementCount(1), 0);
}

TEST_F(GroupController, SetsAreTakenOverOnlyFromEarlierControllers) {
    EXPECT_EQ(controller("eq")->bridgeCount(), 2);
    // Its own bridge and the two references of "eq"; "later" had collected nothing yet.
    EXPECT_EQ(controller("general")->bridgeCount(), 3);
    reset("general");
    // The single-group bridge resets group 0, the band the current group; the reference that
    // finds no bridge is skipped.
    EXPECT_EQ(entry(), (Lines{"create Group Side reset m0 -1", "reset g0 e-1 u# f0", "reset g1 e-1 u# f0",
                              "submit #"}));
}

TEST_F(GroupController, CommandsWhoseBridgesAreAllGoneStillMakeTheirEntry) {
    reset("unbound");
    EXPECT_EQ(entry(), (Lines{"create Unbound (Side) reset m0 -1", "submit #"}));
    copyFrom("unbound", "Main;1");
    EXPECT_EQ(entry(), (Lines{"create Group Main to Side copy (Unbound) m0 -1", "submit #"}));
}

TEST_F(GroupController, WithoutAGroupSelectorNothingHappensAndItIsSaidOnce) {
    kel::test::CLogCapture log;
    copyFrom("lost", "Mid;3");
    reset("lost");
    EXPECT_EQ(entry(), Lines{});
    int said = 0;
    for (const std::string& line : log.lines()) said += line.find("no group selector") != std::string::npos;
    EXPECT_EQ(said, 1);
}

} // namespace

} // namespace paramgroupcontrollertest
