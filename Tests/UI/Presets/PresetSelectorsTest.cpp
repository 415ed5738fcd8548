// The instance preset selector and the undo history view on headless editors: the selector over
// the in-process audio side (its steps and renames are requests; the session names it shows come
// with the registry's updates), the history view over a connector that records what it sends and
// hands it histories as the audio side would.
#include "UI/Support/PresetViewsSupport.h"

#include "UI/Controls/CReadOut.h"
#include "UI/Presets/CHistory.h"
#include "UI/Presets/CInstancePresetSelector.h"

namespace presetselectorstest {

using namespace presettest;

namespace {

// The element names here are the paths the tests pass to findObject, so renaming one breaks the
// lookup. The selector editor puts a tap in front of the plugin's own base connector, so requests
// can be read back while the audio side still answers. The history editor uses a recording
// connector instead, so its histories come only from what a test delivers. Its two history views
// share one interface client; the second has neither the log attribute nor a select button.
constexpr const char* kSelectorEditors = R"(
    <template name="test-selector-editor">
        <ui:ui-event-bridge>
            <test:preset-tap name="interface-client-connector" base-connector="plugin.interface-base-connector"/>
            <test:param-interface-client name="interface-client" client-connector="^interface-client-connector"/>
            <ui:window-shared-data name="window-shared-data"/>
            <ui:dynamic-palette name="palette"/>
            <ui:view name="root" is-root-view="true" width="300" height="100">
                <ui:instance-preset-selector name="selector" interface-client="ui.interface-client"
                                             param-registry="plugin.param-registry"
                                             preset-name-readout=".preset-name.readout" width="300" height="20">
                    <ui:view name="preset-name" width="200" height="20">
                        <ui:readout name="readout" font-name="shared::font.synthetic" is-read-only="false"
                                    width="200" height="20" hint="Current preset name."/>
                    </ui:view>
                </ui:instance-preset-selector>
            </ui:view>
        </ui:ui-event-bridge>
    </template>
    <template name="test-history-editor">
        <ui:ui-event-bridge>
            <test:recording-connector name="interface-client-connector" client-index="0"/>
            <test:param-interface-client name="interface-client" client-connector="^interface-client-connector"/>
            <ui:window-shared-data name="window-shared-data"/>
            <ui:dynamic-palette name="palette"/>
            <ui:view name="root" is-root-view="true" width="300" height="100">
                <ui:history name="history" interface-client="ui.interface-client" is-log-enabled="true">
                    <ui:view name="button-undo" hint="Undo change."/>
                    <ui:view name="button-redo" hint="Redo change."/>
                    <ui:view name="button-select" hint="Open the change log."/>
                    <ui:value-list-manual name="history-list"/>
                </ui:history>
                <ui:history name="plain" interface-client="ui.interface-client">
                    <ui:view name="button-undo"/>
                    <ui:view name="button-redo"/>
                    <ui:value-list-manual name="history-list"/>
                </ui:history>
            </ui:view>
        </ui:ui-event-bridge>
    </template>
)";

// Fixture whose definitions add the two editor templates to the headless ones. The test types and
// fonts are registered before the base SetUp runs, since the templates refer to them by tag and
// font name.
class PresetSelectorsWorld : public HeadlessWorld {
public:
    void SetUp() override {
        registerPresetTestTypes();
        registerPresetFontTypes();
        HeadlessWorld::SetUp();
    }
    void TearDown() override {
        HeadlessWorld::TearDown();
        // Pumped after the base teardown so that work still queued on the main loop runs within
        // this test and not in the next one.
        pumpMainLoop();
    }
    std::string definitions() const override {
        std::string defs = headlessDefinitions();
        // Inserting before the last closing tag keeps the new templates inside the root element.
        // The tag has to be present: with no match rfind gives npos and insert throws.
        defs.insert(defs.rfind("</definitions>"), kPresetFontDefinitions + kSelectorEditors);
        return defs;
    }
};

using Lines = std::vector<std::string>;

// Order is kept, so a name's place in the list is the program index that the tests pass as
// current.
CStringArray programNames(const std::vector<const char*>& names) {
    CStringArray out;
    for (const char* n : names) out.addCStr(n);
    return out;
}

TEST_F(PresetSelectorsWorld, TheInstanceSelectorStepsWithWrappingAndShowsTheTitle) {
    HeadlessEditor& e = openHeadless("test-selector-editor");
    ASSERT_EQ(e.buildError, "");
    auto* selector = dynamic_cast<CInstancePresetSelector*>(e.ui->findObject(CString(".root.selector")));
    auto* readout = dynamic_cast<CReadOut*>(e.ui->findObject(CString(".root.selector.preset-name.readout")));
    ASSERT_TRUE(selector && readout);
    e.poll();
    EXPECT_NE(selector->registryListenerId(), -1);
    auto* tap = dynamic_cast<PresetTapConnector*>(e.connector);
    // Drops whatever opening the editor sent, so the comparisons below see only the requests made
    // by the steps.
    tap->take();
    // The title loses only the leading registry prefix: "z0or:One:x" must show as "One:x", with
    // its second colon kept. "Two" has no prefix at all.
    const CStringArray four = programNames({"z0or:Zero", "z0or:One:x", "Two", "z0or:Three"});
    struct Case {
        CStringArray names;
        int32_t current;
        const char* shown;
        int32_t next, prev;
    };
    // Steps wrap at both ends: from 3 of four programs next is 0, and from 0 previous is 3. With
    // no current program (-1) next starts at the first and previous at the last. An index past the
    // end, 9 of 4, shows an empty title and sends 0 both ways, as does a list of one.
    const Case cases[] = {
        {four, 3, "Three", 0, 2}, {four, 0, "Zero", 1, 3}, {four, -1, "", 0, 3},
        {four, 1, "One:x", 2, 0}, {four, 9, "", 0, 0},     {programNames({"z0or:Only"}), 0, "Only", 0, 0},
    };
    for (const Case& c : cases) {
        selector->onRegistryUpdate(false, CString("z0or"), c.names, c.current);
        EXPECT_EQ(str(readout->getAttrString("title")), c.shown) << c.current;
        EXPECT_EQ(takeMessage(selector->runEventNoArgs(CString("next-preset"))), "");
        EXPECT_EQ(takeMessage(selector->runEventNoArgs(CString("prev-preset"))), "");
        // Both steps count from the index of the last update, because a step is only a request and
        // does not move the selector. From 1 the pair is 2 and 0; had next moved it to 2, previous
        // would have sent 1.
        EXPECT_EQ(tap->take(), (Lines{"set-current-program " + std::to_string(c.next),
                                      "set-current-program " + std::to_string(c.prev)}))
            << c.current;
    }
    // Factory updates do not move it.
    selector->onRegistryUpdate(true, CString("z0or"), programNames({"z0or:F"}), -1);
    // "Only" is left from the last case. Had the factory update been taken, its current index of
    // -1 would have emptied the title.
    EXPECT_EQ(str(readout->getAttrString("title")), "Only");
    // An edit of the readout renames the current program.
    selector->onRegistryUpdate(false, CString("z0or"), four, 2);
    ASSERT_EQ(takeMessage(readout->setAttr(CString("title"), CString("Renamed"), true)), "");
    ASSERT_EQ(takeMessage(readout->sendEventNoArgs(CString("text-changed"), false)), "");
    // One request results from setting the title and then sending the event. It carries the index
    // of the last update and the text as typed, with no registry prefix added.
    EXPECT_EQ(tap->take(), Lines{"rename-preset 2 Renamed"});
    // With no current program nothing is renamed.
    selector->onRegistryUpdate(false, CString("z0or"), four, -1);
    ASSERT_EQ(takeMessage(readout->sendEventNoArgs(CString("text-changed"), false)), "");
    EXPECT_EQ(tap->take(), Lines{});
}

TEST_F(PresetSelectorsWorld, TheInstanceSelectorFollowsTheRegistry) {
    HeadlessEditor& e = openHeadless("test-selector-editor");
    ASSERT_EQ(e.buildError, "");
    auto* readout = dynamic_cast<CReadOut*>(e.ui->findObject(CString(".root.selector.preset-name.readout")));
    ASSERT_NE(readout, nullptr);
    e.poll();
    // The audio side's session update reached the readout: a title without the registry prefix.
    const std::string shown = str(readout->getAttrString("title"));
    // Checked first because an empty title would also pass the prefix check below.
    EXPECT_FALSE(shown.empty());
    EXPECT_EQ(shown.find("z0or:"), std::string::npos) << shown;
}

TEST_F(PresetSelectorsWorld, TheHistoryButtonsFollowThePositionAndEveryPickIsOneRequest) {
    HeadlessEditor& e = openHeadless("test-history-editor");
    ASSERT_EQ(e.buildError, "");
    auto* history = dynamic_cast<CHistory*>(e.ui->findObject(CString(".root.history")));
    auto* plain = dynamic_cast<CHistory*>(e.ui->findObject(CString(".root.plain")));
    ASSERT_TRUE(history && plain);
    CObject* undo = history->findObject(CString(".button-undo"));
    CObject* redo = history->findObject(CString(".button-redo"));
    CObject* select = history->findObject(CString(".button-select"));
    // Plays the audio side: the message name, the position, the number of titles, then the titles
    // in order.
    auto deliver = [&e](int32_t position, const std::vector<const char*>& titles) {
        Bytes b;
        b.str("update-undo-history").i32(position).i32(int32_t(titles.size()));
        for (const char* t : titles) b.str(t);
        e.recording()->deliver(b.get());
    };
    // Empties the recorder and returns only the requested positions, in the order sent. Other
    // messages are dropped, so they can't upset the comparison.
    auto sentPositions = [&e] {
        Lines out;
        for (const Message& m : e.recording()->takeSent()) {
            Reply r(m);
            if (r.name() == "set-undo-history-pos") out.push_back(std::to_string(r.i32()));
        }
        return out;
    };
    // Nothing received yet: both disabled.
    EXPECT_TRUE(undo->getAttrBool("is-disabled"));
    EXPECT_TRUE(redo->getAttrBool("is-disabled"));
    struct Case {
        int32_t position;
        std::vector<const char*> titles;
        bool undoDisabled, redoDisabled;
    };
    // The first title stands for the state before any change, so three titles allow positions 0 to
    // 2. Undo is disabled at 0 and redo at the last index; a history of one title disables both.
    const Case cases[] = {
        {2, {"Undo history start", "A", "B"}, false, true},
        {0, {"Undo history start", "A", "B"}, true, false},
        {0, {"Undo history start"}, true, true},
    };
    for (const Case& c : cases) {
        deliver(c.position, c.titles);
        EXPECT_EQ(undo->getAttrBool("is-disabled"), c.undoDisabled)
            << c.position << " of " << c.titles.size();
        EXPECT_EQ(redo->getAttrBool("is-disabled"), c.redoDisabled)
            << c.position << " of " << c.titles.size();
        EXPECT_EQ(select->getAttrInt("selected-item"), c.position);
        EXPECT_EQ(plain->findObject(CString(".button-undo"))->getAttrBool("is-disabled"), c.undoDisabled);
    }
    // The last case left a single entry, so a longer history is delivered again to give the
    // requests a known start at 2.
    deliver(2, {"Undo history start", "A", "B"});
    e.recording()->takeSent();
    EXPECT_EQ(takeMessage(history->runEventNoArgs(CString("undo-clicked"))), "");
    EXPECT_EQ(takeMessage(history->runEventNoArgs(CString("redo-clicked"))), "");
    CAttrMap pick;
    pick.findOrInsertCStr("index")->value.setInt(0);
    EXPECT_EQ(takeMessage(history->onPopupResult(pick)), "");
    // No reply moves the position between the clicks, so both count from 2: undo asks for 1 and
    // redo for 3. The events are run directly, so the disabled redo button does not hold the
    // request back. The popup's index goes out unchanged as the position, here 0.
    EXPECT_EQ(sentPositions(), (Lines{"1", "3", "0"}));
    // Without "is-log-enabled" no select button is needed or touched.
    EXPECT_EQ(plain->findObject(CString(".button-select")), nullptr);
}

} // namespace

} // namespace presetselectorstest
