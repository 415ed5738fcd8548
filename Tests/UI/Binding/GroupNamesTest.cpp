// Channel-group names in the editor: the interface client follows the group-names parameter over
// the in-process channel, and a parameter bridge's undo titles name the groups by it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#include "Audio/HeadlessEditorSupport.h"
#pragma GCC diagnostic pop

#include "Audio/Channel/CAudioInterfaceClient.h"
#include "UI/Binding/CParamBridge.h"
#include "UI/Editor/UITypes.h"

#include <gtest/gtest.h>

#include <string>

namespace groupnamestest {

namespace {

using namespace chantest;

// The comma separates the defaults by group: group 0 is "Main" and group 1 is "Side". The tests
// rely on both the names and their order.
constexpr const char* kNamesParam = R"(
            <audio:param name="gnames" element-size="1" data-type="string" is-storable="true"
                         is-single-group="true" converter="shared::audio.cvt.text" def-values="Main,Side"/>
)";

// The client gets the path of the names parameter, and the "b-names" bridge edits that same
// parameter. "b-bands" is the bridge whose changes are looked up in the undo history.
constexpr const char* kNamedEditor = R"(
    <template name="test-named-editor">
        <ui:ui-event-bridge>
            <other:param-interface-client-connector-uni name="interface-client-connector"
                base-connector="plugin.interface-base-connector"/>
            <audio:interface-client name="interface-client" client-connector="^interface-client-connector"
                group-names-param="plugin.modMain.gnames"/>
            <ui:param-bridge name="b-names" interface-client="ui.interface-client" param="plugin.modMain.gnames"/>
            <ui:param-bridge name="b-bands" interface-client="ui.interface-client" param="plugin.modMain.eq.bands"/>
        </ui:ui-event-bridge>
    </template>
)";

// Fixture that adds a text parameter for the group names and an editor template to the shared
// definitions. An edit made through a bridge goes to the audio side, and its effect is read from
// the client's names or from the history.
class GroupNamesWorld : public HeadlessWorld {
public:
    void SetUp() override {
        // Registered only once per process, with the bridge type standing for the whole set of UI
        // types.
        if (!CObjectTypeRegistry::findCreator(CString("ui:param-bridge"))) CError::destroy(registerUITypes());
        HeadlessWorld::SetUp();
        const std::vector<std::pair<CString, CString>> remaps{{CString("plugin"), CString("audio")}};
        param("gnames")->bindInfoFromDefs(remaps, nullptr, CAudioParamChangeContext());
    }
    std::string definitions() const override {
        std::string defs = headlessDefinitions();
        const std::string anchor = "<core:object name=\"eq\">";
        // The parameter goes in before the "eq" object and the template before the last closing
        // tag. Both anchors must exist, since insert throws for npos.
        defs.insert(defs.find(anchor), kNamesParam);
        const std::string end = "</definitions>";
        defs.insert(defs.rfind(end), kNamedEditor);
        return defs;
    }
    CParamBridge* bridge(HeadlessEditor& e, const char* name) {
        return dynamic_cast<CParamBridge*>(e.ui->findChild(CString(name)));
    }
    std::string lastUndoTitle() {
        CStringArray titles;
        int32_t position = 0;
        base->getHistory(titles, position);
        // The last title belongs to the latest change. An empty history gives an empty string, so
        // a failed search prints nothing instead of reading outside the array.
        return titles.count() ? str(titles[titles.count() - 1]) : std::string();
    }
};

TEST_F(GroupNamesWorld, ClientFollowsTheGroupNamesParameter) {
    HeadlessEditor& e = openHeadless("test-named-editor");
    ASSERT_EQ(e.buildError, "");
    auto* client = dynamic_cast<CAudioInterfaceClient*>(e.client);
    ASSERT_NE(client, nullptr);
    // Nothing has arrived yet: the groups are numbered.
    EXPECT_EQ(str(client->getGroupName(0)), "1");
    EXPECT_EQ(str(client->getGroupName(1)), "2");
    e.poll();
    EXPECT_EQ(str(client->getGroupName(0)), "Main");
    EXPECT_EQ(str(client->getGroupName(1)), "Side");
    // Past the values and the defaults: the first default.
    EXPECT_EQ(str(client->getGroupName(5)), "Main");
    // The second argument selects the group: 1 renames "Side", while the call with 0 further down
    // empties the name of the first group. The client sees either change only after a poll.
    bridge(e, "b-names")->setValueText(0, 1, 0, CString("Bass"));
    e.poll();
    EXPECT_EQ(str(client->getGroupName(1)), "Bass");
    // An empty name would leave nothing to show: the number stands in.
    bridge(e, "b-names")->setValueText(0, 0, 0, CString(""));
    e.poll();
    EXPECT_EQ(str(client->getGroupName(0)), "1");
}

TEST_F(GroupNamesWorld, UndoTitlesNameTheGroupByItsName) {
    HeadlessEditor& e = openHeadless("test-named-editor");
    ASSERT_EQ(e.buildError, "");
    // The names must have arrived before the change is made; until then the client only has
    // numbers for the groups.
    e.poll();
    CParamBridge* bands = bridge(e, "b-bands");
    const double value = 42.0;
    // beginChange and endChange enclose the edit, and the title is read after the end. Without a
    // group array the change concerns only the group in the first argument, here 1, hence "Side".
    bands->beginChange(1, false, -1, nullptr, 0, false);
    bands->setValues(1, 0, &value);
    bands->endChange();
    EXPECT_NE(lastUndoTitle().find("change (Side)"), std::string::npos) << lastUndoTitle();
    const int32_t groups[] = {0, 1};
    // With an array, the title names every group listed in it, in that order, although the value
    // is set through group 0.
    bands->beginChange(0, false, -1, groups, 2, false);
    bands->setValues(0, 0, &value);
    bands->endChange();
    EXPECT_NE(lastUndoTitle().find("change (Main, Side)"), std::string::npos) << lastUndoTitle();
}

} // namespace

} // namespace groupnamestest
