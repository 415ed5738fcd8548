// The channel-group selectors on the product's editor: the button row follows the parameter-group
// selector and sets it only on a click, names its state in a text-view label, mirrors a
// right-button gesture on its opposite row (an index the opposite row lacks is no choice there);
// the compact selector keeps its value selector and the group in step, sends only what changed,
// and builds its hint from the channel names; without its sources it does nothing and says so
// once.
#include "UI/Support/SelectorSupport.h"

#include "UI/Binding/CParamGroupSelector.h"
#include "UI/Controls/CControlArray.h"
#include "UI/Controls/CSelectorGroup.h"
#include "UI/Controls/CSelectorGroupMinimal.h"

#include <algorithm>

namespace selectorgrouptest {

namespace {

using namespace selectortest;

// The value selector of the compact selector, writing down every "popup-result" it is given.
class CRecordingArray : public kel::CControlArray {
public:
    // The line is written before the call goes on to the base class, so a result is recorded even
    // when the base answers with an error. The base still handles it and its error is what the
    // caller gets.
    CError* onPopupResult(CAttrMap& parameters) override {
        std::string line = "index=" + paramText(parameters, "index") +
                           " value=" + paramText(parameters, "object-value-string") +
                           " internal=" + paramText(parameters, "is-internal");
        results().push_back(line);
        return kel::CControlArray::onPopupResult(parameters);
    }
    // A function-local static shared by all instances: the object is made by the type registry
    // under a path, so tests read the record without a pointer to it. It outlives a single test,
    // which is why the fixture has to empty it.
    static std::vector<std::string>& results() {
        static std::vector<std::string> lines;
        return lines;
    }
    static std::string paramText(CAttrMap& parameters, const char* name) {
        CAttrMap::CNode* node = parameters.find(name);
        const CString* text = node ? node->value.readText() : nullptr;
        return text ? str(*text) : "<none>";
    }
};

// Gives each test a list of four groups and one group selector, reachable as "ui.grp-selector" and
// starting at group 0. The list items carry numbers from 1 while the group selector counts from 0,
// so group 2 belongs to the item "Three;3"; most expected values below rest on that shift by one.
class SelectorGroupTest : public SelectorRig {
protected:
    void SetUp() override {
        SelectorRig::SetUp();
        // A fatal assertion in the base SetUp only leaves that function, so without this check the
        // code below would go on with a half-built rig.
        if (HasFatalFailure()) return;
        // The registry keeps its entries from one test to the next within the process, so the type
        // is registered only when it is not yet known. The table is static and ends with an entry
        // of empty name.
        if (!kel::CObjectTypeRegistry::findCreator(CString("test:recording-array"))) {
            static const kel::CObjectCreatorEntry table[] = {
                {"test:recording-array", kel::createObjectOf<CRecordingArray>,
                 kel::CControlArray::registerTypeEvents},
                {"", nullptr, nullptr},
            };
            CError::destroy(kel::CObjectTypeRegistry::registerCreatorTable(table));
        }
        // Lines left by an earlier test in the same process would otherwise count as results of
        // this one.
        CRecordingArray::results().clear();
        list("grp-active", {"One;1", "Two;2", "Three;3", "Four;4"});
        groupSelector =
            dynamic_cast<CParamGroupSelector*>(add(ui, "ui:param-group-selector", "grp-selector",
                                                   {{"group-index", "0"},
                                                    {"active-groups-list", "ui.grp-active"},
                                                    {"interface-client", "ui.interface-client"}}));
        ASSERT_NE(groupSelector, nullptr);
    }
    // Makes a button row on the given list. The fixed attributes overwrite what the caller passes,
    // but "group-selector" is only emplaced, so a caller's value wins: passing an empty text gives
    // a row that is not tied to the fixture's group selector.
    CSelectorGroup* groupRow(const char* name, const char* items,
                             std::map<std::string, std::string> extra = {}) {
        extra["button-title-list"] = items;
        extra["separator-char"] = ";";
        extra["button-tag"] = "ui:button-groupsel";
        extra["button-width"] = "46";
        extra.emplace("group-selector", "ui.grp-selector");
        return selector<CSelectorGroup>("ui:selector-group", name, extra);
    }
    // Returns the error text, empty on success. The run after the change lets it reach the
    // controls that follow the group selector, so a test can check them right after this call.
    std::string setGroup(int32_t group) {
        std::string error = takeMessage(groupSelector->setGroup(group));
        run(0.0);
        return error;
    }
    // Made in SetUp and never deleted by the fixture.
    CParamGroupSelector* groupSelector = nullptr;
};

TEST_F(SelectorGroupTest, TheRowFollowsTheGroupByItsNumber) {
    list("grp-two", {"Left;1", "Right;3"});
    // The group is set before the row exists, so the check below also proves that a new row reads
    // the current group and does not merely wait for the next change.
    ASSERT_EQ(setGroup(2), "");
    CSelectorGroup* sel = groupRow("row", "ui.grp-two");
    ASSERT_NE(sel, nullptr);
    EXPECT_EQ(titles(sel), (std::vector<std::string>{"Left", "Right"}));
    // One digit per button, 1 for a lit one. Group 2 looks for number 3, which is "Right;3" at
    // position 1, hence "01"; matching by position would have found no third button.
    EXPECT_EQ(row(sel), "01");
    ASSERT_EQ(setGroup(1), ""); // no button of group 2 (N = 2): nothing changes
    EXPECT_EQ(row(sel), "01");
    ASSERT_EQ(setGroup(0), "");
    EXPECT_EQ(row(sel), "10");
    // No group at all (a selector whose group may be none): no button stays lit.
    ASSERT_EQ(setGroup(-1), "");
    EXPECT_EQ(row(sel), "00");
    // Coming back from no group lights the button again, so the state without a lit button is not
    // final.
    ASSERT_EQ(setGroup(2), "");
    EXPECT_EQ(row(sel), "01");
}

TEST_F(SelectorGroupTest, AClickSetsTheGroupAndAChangeFromElsewhereIsNotWrittenBack) {
    list("grp-three", {"A;1", "B;2", "C;3"});
    CSelectorGroup* sel = groupRow("row", "ui.grp-three");
    ASSERT_NE(sel, nullptr);
    // Button 2 is "C;3", and number 3 is group 2 for the group selector.
    ASSERT_EQ(click(sel, 2), "");
    EXPECT_EQ(groupSelector->getGroup(), 2);
    run(0.0);
    EXPECT_EQ(row(sel), "001");
    // A "group-change" the group selector did not make: the row follows, the group stays.
    CAttrMap change = eventArgs({{"index", 1}});
    // The event goes straight to the row, past the group selector. Index 1 means number 2, so
    // "B;2" lights up; the group staying at 2 shows that following a change does not write it
    // back, which would let the two controls answer each other.
    ASSERT_EQ(takeMessage(sel->runEvent(CString("group-change"), change)), "");
    EXPECT_EQ(row(sel), "010");
    EXPECT_EQ(groupSelector->getGroup(), 2);
}

TEST_F(SelectorGroupTest, TheLabelNamesTheStateAndAnotherKindOfViewIsLeftAlone) {
    add(root, "ui:textview", "grp-label", {{"title", "start"}});
    add(root, "ui:caption", "grp-caption", {{"title", "Group"}});
    CValueList* items = list("grp-items", {"A;1", "B;2"});
    CSelectorGroup* labelled =
        groupRow("labelled", "ui.grp-items", {{"group-label", "ui.main-window.grp-label"}});
    // Same list and group as the first row, but its label path leads to a caption, not a text
    // view.
    CSelectorGroup* captioned =
        groupRow("captioned", "ui.grp-items", {{"group-label", "ui.main-window.grp-caption"}});
    ASSERT_NE(labelled, nullptr);
    ASSERT_NE(captioned, nullptr);
    // The label began as "start", so the row has already written its state while being set up.
    EXPECT_EQ(str(root->findChild(CString("grp-label"))->getAttrString("title")), "Group");
    // Both rows read this list, so emptying it removes the buttons of both at once.
    setItems(items, {});
    EXPECT_EQ(labelled->buttonCount(), 0);
    EXPECT_EQ(labelled->activeIndex(), -1);
    EXPECT_EQ(str(root->findChild(CString("grp-label"))->getAttrString("title")), "No groups");
    // This check has force only now: the caption's own title was "Group" from the start, and a row
    // that wrote to it would have turned it into "No groups".
    EXPECT_EQ(str(root->findChild(CString("grp-caption"))->getAttrString("title")), "Group");
    EXPECT_EQ(captioned->activeIndex(), -1);
}

TEST_F(SelectorGroupTest, ARightButtonGestureIsMirroredOnTheOppositeRow) {
    list("grp-four", {"A;1", "B;2", "C;3", "D;4"});
    // Without a group selector this row changes only through the mirrored gesture, so its state
    // below can come from nowhere else.
    CSelectorGroup* opposite = groupRow("opposite", "ui.grp-four", {{"group-selector", ""}});
    CSelectorGroup* sel =
        groupRow("row", "ui.grp-four", {{"group-selector-opposite", "ui.main-window.opposite"}});
    ASSERT_NE(opposite, nullptr);
    ASSERT_NE(sel, nullptr);
    std::vector<int32_t> seen;
    // Notes after each step whether the opposite row's button 1 is shown as held down.
    auto look = [&] { seen.push_back(opposite->button(1)->getAttrInt("is-temp-pushed")); };
    ASSERT_EQ(mouse(sel, 1, "mouse-press-r"), "");
    look();
    // Leaving the button with the gesture still under way lifts the mirrored one, and entering
    // again pushes it back. The release then ends the push, which gives 1, 0, 1, 0.
    ASSERT_EQ(mouse(sel, 1, "mouse-exit"), "");
    look();
    ASSERT_EQ(mouse(sel, 1, "mouse-enter"), "");
    look();
    ASSERT_EQ(mouse(sel, 1, "mouse-release-r"), "");
    look();
    EXPECT_EQ(seen, (std::vector<int32_t>{1, 0, 1, 0}));
    // The release also makes button 1 the active one on the opposite row.
    EXPECT_EQ(row(opposite), "0100");
    // -1 means that no right-button press is under way; a leftover index would carry over into
    // later enter and exit events.
    EXPECT_EQ(sel->rightPressedIndex(), -1);
    EXPECT_EQ(groupSelector->getGroup(), 0); // the opposite row has no group selector here

    // The opposite row goes (a panel rebuilt): the row no longer reaches it, and says so.
    opposite->destroy();
    // Capturing starts after the opposite row is gone, so the first line comes from the lookup
    // that fails.
    kel::test::CLogCapture log;
    ASSERT_EQ(mouse(sel, 1, "mouse-press-r"), "");
    ASSERT_EQ(mouse(sel, 1, "mouse-release-r"), "");
    // The row must give null here, not a pointer to the destroyed one.
    EXPECT_EQ(sel->opposite(), nullptr);
    ASSERT_FALSE(log.lines().empty());
    EXPECT_NE(log.lines()[0].find("Opposite group selector not found"), std::string::npos);
}

TEST_F(SelectorGroupTest, AReleaseBeyondTheOppositeRowIsNoChoiceThere) {
    add(root, "ui:textview", "opp-label", {{"title", "Group"}});
    list("grp-long", {"A;1", "B;2", "C;3", "D;4"});
    list("grp-short", {"A;1", "B;2"});
    // Starts with button 1 active, so that a wrongly accepted index would show as a change from
    // "01".
    CSelectorGroup* opposite = groupRow(
        "opposite", "ui.grp-short",
        {{"group-selector", ""}, {"group-label", "ui.main-window.opp-label"}, {"active-button", "1"}});
    CSelectorGroup* sel =
        groupRow("row", "ui.grp-long", {{"group-selector-opposite", "ui.main-window.opposite"}});
    ASSERT_NE(sel, nullptr);
    ASSERT_EQ(row(opposite), "01");
    // Button 3 exists in the four-button row but not in the opposite one, whose indexes end at 1.
    // The gesture must pass without an error and leave the active button and the label there as
    // they were.
    ASSERT_EQ(mouse(sel, 3, "mouse-press-r"), "");
    ASSERT_EQ(mouse(sel, 3, "mouse-release-r"), "");
    EXPECT_EQ(row(opposite), "01");
    EXPECT_EQ(opposite->activeIndex(), 1);
    EXPECT_EQ(str(root->findChild(CString("opp-label"))->getAttrString("title")), "Group");
}

TEST_F(SelectorGroupTest, WithoutAnOppositeTheRightButtonDoesNothingAndLogsNothing) {
    list("grp-plain", {"A;1", "B;2"});
    CSelectorGroup* sel = groupRow("row", "ui.grp-plain");
    ASSERT_NE(sel, nullptr);
    // Opened after the row is made, so only messages caused by the gestures count.
    kel::test::CLogCapture log;
    for (const char* event :
         {"mouse-press-r", "mouse-exit", "mouse-enter", "mouse-release-r", "mouse-cancel-r"})
        ASSERT_EQ(mouse(sel, 0, event), "") << event;
    EXPECT_EQ(log.lines(), std::vector<std::string>{});
    EXPECT_EQ(row(sel), "10");

    // A path to nothing is logged, with the selector's name, on every lookup.
    ASSERT_EQ(setAttr(sel, "group-selector-opposite", "ui.main-window.nothing"), "");
    ASSERT_EQ(mouse(sel, 0, "mouse-press-r"), "");
    const std::vector<std::string> lines = log.lines();
    ASSERT_FALSE(lines.empty());
    // The message holds the path that failed, then " // " and the full name of the row that looked
    // for it.
    EXPECT_NE(
        lines[0].find("Opposite group selector not found: ui.main-window.nothing // ui.main-window.row"),
        std::string::npos)
        << lines[0];
}

// --- The compact selector ------------------------------------------------------------------

class CompactGroupTest : public SelectorGroupTest {
protected:
    // Adds the recording value selector first and then the compact selector that names it by path.
    // Both defaults are emplaced, so a test may pass its own "value-selector" or "hint". The
    // result is null when the object made is not a compact selector.
    CSelectorGroupMinimal* compact(std::map<std::string, std::string> attrs) {
        add(root, "test:recording-array", "value-selector",
            {{"object-count", "1"}, {"object-tag", "ui:button"}, {"is-attr-mode", "true"}});
        attrs.emplace("value-selector", "ui.main-window.value-selector");
        attrs.emplace("hint", "Channel group selector. Channels in the current group: %s");
        return dynamic_cast<CSelectorGroupMinimal*>(
            add(root, "ui:selector-group-minimal2", "compact", attrs));
    }
    // Hands out the recorded lines and leaves the shared record empty, so the next check sees only
    // what was sent since.
    static std::vector<std::string> takeResults() {
        std::vector<std::string> out;
        out.swap(CRecordingArray::results());
        return out;
    }
};

TEST_F(CompactGroupTest, TheValueSelectorShowsThePositionOfTheCurrentGroup) {
    list("cg-groups", {"One;1", "Two;2", "Four;4"});
    list("cg-channels", {"L", "R"});
    // Set before the selector is made, so the first result comes from its own start-up.
    ASSERT_EQ(setGroup(3), "");
    CSelectorGroupMinimal* sel = compact({{"audio-group-list", "ui.cg-groups"},
                                          {"audio-channel-list", "ui.cg-channels"},
                                          {"group-selector", "ui.grp-selector"}});
    ASSERT_NE(sel, nullptr);
    // Group 3 is number 4, found as "Four;4" at position 2, hence index 2. The value carries the
    // group as the group selector counts it, 3 and not 4, and the result is marked internal.
    EXPECT_EQ(takeResults(), std::vector<std::string>{"index=2 value=;3 internal=1"});
    // The same group at the same position again: nothing is sent.
    ASSERT_EQ(takeMessage(sel->selectGroup(3, false)), "");
    EXPECT_EQ(takeResults(), std::vector<std::string>{});
    // A group the list lacks shows the first item.
    ASSERT_EQ(setGroup(2), "");
    EXPECT_EQ(takeResults(), std::vector<std::string>{"index=0 value=;2 internal=1"});
    // Falling back to the first item is display only: the group stays 2 and is not replaced by
    // that item's group 0.
    EXPECT_EQ(groupSelector->getGroup(), 2);
}

TEST_F(CompactGroupTest, AUserPickSetsTheGroupAndTheOwnEchoDoesNot) {
    list("cg-groups", {"One;1", "Two;2", "Four;4"});
    list("cg-channels", {"L"});
    CSelectorGroupMinimal* sel = compact({{"audio-group-list", "ui.cg-groups"},
                                          {"audio-channel-list", "ui.cg-channels"},
                                          {"group-selector", "ui.grp-selector"}});
    ASSERT_NE(sel, nullptr);
    // Drops what the selector sent while it was being set up.
    takeResults();
    // The text alone would choose group 3, so the group staying at 0 shows that the internal mark
    // decides. Without it, the selector's own message to its value selector could come back as a
    // pick.
    CAttrMap echo;
    echo.findOrInsertCStr("object-value-string")->value.setText(CString("Four;4"));
    echo.findOrInsertCStr("is-internal")->value.setInt(1);
    ASSERT_EQ(takeMessage(sel->onPopupResult(echo)), "");
    EXPECT_EQ(groupSelector->getGroup(), 0);
    // Carries no "is-internal" at all, which counts as a pick by the user. "Two;2" is number 2, so
    // group 1.
    CAttrMap pick;
    pick.findOrInsertCStr("object-value-string")->value.setText(CString("Two;2"));
    ASSERT_EQ(takeMessage(sel->onPopupResult(pick)), "");
    EXPECT_EQ(groupSelector->getGroup(), 1);
}

TEST_F(CompactGroupTest, TheHintNamesTheChannels) {
    CValueList* channels = list("cg-channels", {});
    list("cg-groups", {"One;1"});
    CSelectorGroupMinimal* sel = compact({{"audio-group-list", "ui.cg-groups"},
                                          {"audio-channel-list", "ui.cg-channels"},
                                          {"group-selector", "ui.grp-selector"}});
    ASSERT_NE(sel, nullptr);
    // An empty channel list gives "N/A" in place of the names.
    EXPECT_EQ(str(sel->getAttrString("hint")), "Channel group selector. Channels in the current group: N/A");
    setItems(channels, {"L", "R"});
    // By now the shown hint has no "%s" left, yet the names still land in the right place, so the
    // template has to be kept apart from the text built from it.
    EXPECT_EQ(str(sel->getAttrString("hint")), "Channel group selector. Channels in the current group: L, R");
    // Every "%s" of the template, and one without any is set as it is.
    auto* twice =
        dynamic_cast<CSelectorGroupMinimal*>(add(root, "ui:selector-group-minimal2", "twice",
                                                 {{"hint", "%s|%s"},
                                                  {"audio-channel-list", "ui.cg-channels"},
                                                  {"audio-group-list", "ui.cg-groups"},
                                                  {"group-selector", "ui.grp-selector"},
                                                  {"value-selector", "ui.main-window.value-selector"}}));
    ASSERT_NE(twice, nullptr);
    EXPECT_EQ(str(twice->getAttrString("hint")), "L, R|L, R");
    auto* plain =
        dynamic_cast<CSelectorGroupMinimal*>(add(root, "ui:selector-group-minimal2", "plain",
                                                 {{"hint", "Groups"},
                                                  {"audio-channel-list", "ui.cg-channels"},
                                                  {"audio-group-list", "ui.cg-groups"},
                                                  {"group-selector", "ui.grp-selector"},
                                                  {"value-selector", "ui.main-window.value-selector"}}));
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(str(plain->getAttrString("hint")), "Groups");
}

TEST_F(CompactGroupTest, WithoutItsGroupSourcesItDoesNothingAndSaysSoOnce) {
    list("cg-channels", {"L"});
    list("cg-groups", {"One;1", "Two;2"});
    // Each case breaks one of the two sources and leaves the other valid, so either one missing
    // must be enough to stop the selector.
    struct Case {
        const char* groups;
        const char* selector;
    };
    for (const Case& c :
         {Case{"ui.no-such-list", "ui.grp-selector"}, Case{"ui.cg-groups", "ui.no-such-selector"}}) {
        // A new capture for each case, so the count below is per selector.
        kel::test::CLogCapture log;
        // The fourth character of the list path is turned into its numeric code to keep the names
        // distinct: 'n' gives "lost110" and 'c' gives "lost99".
        auto* sel = dynamic_cast<CSelectorGroupMinimal*>(add(
            root, "ui:selector-group-minimal2", (std::string("lost") + std::to_string(c.groups[3])).c_str(),
            {{"audio-group-list", c.groups},
             {"audio-channel-list", "ui.cg-channels"},
             {"group-selector", c.selector},
             {"value-selector", "ui.main-window.nothing-here"}}));
        ASSERT_NE(sel, nullptr) << c.groups;
        CAttrMap pick;
        pick.findOrInsertCStr("object-value-string")->value.setText(CString("Two;2"));
        // A pick and an update both pass without an error. "Two;2" would otherwise have set group
        // 1, so the group staying at 0 shows that the pick was dropped.
        EXPECT_EQ(takeMessage(sel->onPopupResult(pick)), "");
        EXPECT_EQ(takeMessage(sel->onUpdate()), "");
        EXPECT_EQ(groupSelector->getGroup(), 0);
        const std::vector<std::string> lines = log.lines();
        // Only this message is counted, over creation, pick and update together; other lines may
        // be logged too, as the value selector's path also leads nowhere.
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [](const std::string& l) {
                                    return l.find("Group selector or group list missing") !=
                                           std::string::npos;
                                }),
                  1)
            << c.groups;
    }
}

} // namespace

namespace {

// The product's templates on the instance's own routing: the row shows the active groups, the
// compact selector names the channels of the current group.
TEST_F(SelectorGroupTest, TheProductTemplatesShowTheInstancesGroups) {
    // The bridges the editor's routing lists read (the full editor declares them).
    for (const auto& [name, param] :
         {std::pair{"in-channel-names-bridge", "in-channel-names"},
          std::pair{"group-names-bridge", "group-names"}, std::pair{"grouping-bridge", "grouping"},
          std::pair{"in-routing-bridge", "in-routing"}})
        ASSERT_NE(add(ui, "ui:param-bridge", name,
                      {{"interface-client", "ui.interface-client"},
                       {"param", std::string("plugin.modMain.io-params.") + param}}),
                  nullptr);
    // Polled once the bridges are in place and before the templates are built on the lists that
    // read them.
    poll();
    CView* unit = dynamic_cast<CView*>(
        add(root, "ui:selector-group-row", "group-row", {{"group-selector", "ui.grp-selector"}}));
    ASSERT_NE(unit, nullptr);
    auto* sel = dynamic_cast<CSelectorGroup*>(unit->findChild(CString("selector")));
    ASSERT_NE(sel, nullptr);
    // The number of groups depends on the instance, so only a row that is not empty is asked for.
    // The current group is 0, so the first button must be the active one.
    EXPECT_GT(sel->buttonCount(), 0);
    EXPECT_EQ(sel->activeIndex(), 0);
    auto* compact = dynamic_cast<CSelectorGroupMinimal*>(
        add(root, "ui:selector-group-minimal", "group-compact", {{"group-selector", "ui.grp-selector"}}));
    ASSERT_NE(compact, nullptr);
    const std::string hint = str(compact->getAttrString("hint"));
    // Searching backwards from position 0 can match only at the very start, so this tests the
    // beginning of the hint and leaves the channel names open.
    EXPECT_EQ(hint.rfind("Channel group selector. Channels in the current group: ", 0), 0u) << hint;
    // A remaining "%s" would mean that the template was shown without being filled in.
    EXPECT_EQ(hint.find("%s"), std::string::npos) << hint;
}

} // namespace

} // namespace selectorgrouptest
