// The button-row selector on the product's editor with the product's button templates: rows from
// a value list or a fixed count, one active button, clicks through the buttons' own commands,
// the selection kept by the items' identity across rebuilds, and the rebuild cases where nothing
// is left to select.
#include "UI/Support/SelectorSupport.h"

namespace selectortest {

namespace {

using namespace selectortest;

class SelectorTest : public SelectorRig {};

TEST_F(SelectorTest, TheListWinsOverTheCountAndWithoutOneTheCountGivesQuestionMarks) {
    list("sel-three", {"A", "B", "C"});
    CSelector* listed =
        selector("ui:selector", "listed", {{"button-title-list", "ui.sel-three"}, {"button-count", "5"}});
    ASSERT_NE(listed, nullptr);
    EXPECT_EQ(titles(listed), (std::vector<std::string>{"A", "B", "C"}));

    CSelector* counted =
        selector("ui:selector", "counted", {{"button-title-list", "ui.no-such-list"}, {"button-count", "5"}});
    ASSERT_NE(counted, nullptr);
    EXPECT_EQ(titles(counted), std::vector<std::string>(5, "?"));
    EXPECT_EQ(titles(counted, "real-title"), std::vector<std::string>(5, "?"));
    // The buttons are the product's, named by index, with the seven commands and the index.
    CView* b2 = counted->button(2);
    EXPECT_EQ(str(b2->getShortName()), "button2");
    EXPECT_EQ(str(b2->tag()), "ui:button-base");
    for (const char* command : {"cmd-release", "cmd-cancel", "cmd-press-r", "cmd-release-r", "cmd-enter",
                                "cmd-exit", "cmd-xbutton"})
        EXPECT_NE(b2->findChild(CString(command)), nullptr) << command;
    CObject* param =
        editor->findObject(CString::concatStr(b2->getFullName(), CString(".run-event-params.param")));
    ASSERT_NE(param, nullptr);
    EXPECT_EQ(str(param->tag()), "ui:param-data");
    EXPECT_EQ(str(param->getAttrString("value")), "2");
}

TEST_F(SelectorTest, AnIndexOutsideTheRowActivatesNothing) {
    list("sel-abc", {"A", "B", "C"});
    struct Case {
        const char* start;
        int32_t active;
        std::string row;
    };
    for (const Case& c :
         {Case{"-1", -1, "000"}, Case{"1", 1, "010"}, Case{"3", -1, "000"}, Case{"7", -1, "000"}}) {
        CSelector* sel =
            selector("ui:selector", (std::string("out-") + std::to_string(c.active) + c.start).c_str(),
                     {{"button-title-list", "ui.sel-abc"}, {"active-button", c.start}});
        ASSERT_NE(sel, nullptr);
        EXPECT_EQ(sel->activeIndex(), c.active) << c.start;
        EXPECT_EQ(row(sel), c.row) << c.start;
    }
}

TEST_F(SelectorTest, TheSameIndexTwiceSetsNothing) {
    list("sel-ab", {"A", "B"});
    CSelector* sel =
        selector("ui:selector", "same", {{"button-title-list", "ui.sel-ab"}, {"active-button", "1"}});
    ASSERT_NE(sel, nullptr);
    // A mark of our own on the active button: a second selection of it would overwrite it.
    ASSERT_EQ(setAttr(sel->button(1), "is-active", "0"), "");
    ASSERT_EQ(setAttr(sel, "active-button", "1"), "");
    EXPECT_EQ(row(sel), "00");
    ASSERT_EQ(setAttr(sel, "active-button", "0"), "");
    EXPECT_EQ(row(sel), "10");
}

TEST_F(SelectorTest, TheSelectionFollowsTheItemsIdentityAcrossRebuilds) {
    CValueList* items = list("sel-ids", {"A;1", "B;2"});
    CSelector* sel =
        selector("ui:selector", "ids",
                 {{"button-title-list", "ui.sel-ids"}, {"separator-char", ";"}, {"active-button", "1"}});
    ASSERT_NE(sel, nullptr);
    EXPECT_EQ(titles(sel), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(titles(sel, "real-title"), (std::vector<std::string>{"A;1", "B;2"}));

    setItems(items, {"C;3", "B;2"}); // the list's "values-changed" rebuilds the row
    EXPECT_EQ(titles(sel), (std::vector<std::string>{"C", "B"}));
    EXPECT_EQ(sel->activeIndex(), 1);
    EXPECT_EQ(row(sel), "01");

    setItems(items, {"B;2", "C;3"}); // another item at the active position
    EXPECT_EQ(sel->activeIndex(), 0);
    EXPECT_EQ(row(sel), "10");

    setItems(items, {"Band 1;x;7", "Other;9"}); // cut at the last separator
    EXPECT_EQ(titles(sel), (std::vector<std::string>{"Band 1;x", "Other"}));
}

TEST_F(SelectorTest, AReleaseOnAButtonArrivesAsAClickWithItsIndex) {
    list("sel-five", {"a", "b", "c", "d", "e"});
    CSelector* sel = selector("ui:selector", "clicks", {{"button-title-list", "ui.sel-five"}});
    ASSERT_NE(sel, nullptr);
    ASSERT_EQ(click(sel, 3), "");
    EXPECT_EQ(sel->activeIndex(), 3);
    EXPECT_EQ(row(sel), "00010");
    // The other mouse events reach the selector too, and do nothing in the base.
    for (const char* event :
         {"mouse-enter", "mouse-exit", "mouse-press-r", "mouse-release-r", "mouse-cancel-r"})
        EXPECT_EQ(mouse(sel, 1, event), "") << event;
    EXPECT_EQ(sel->activeIndex(), 3);
}

// An extra button's release on any button of the row (the wheel over a list button arrives as one)
// steps the active button, around the ends, when the row allows it; otherwise it changes nothing.
TEST_F(SelectorTest, AnExtraButtonStepsTheRowAroundItsEndsWhenAllowed) {
    list("sel-three", {"a", "b", "c"});
    struct Case {
        const char* name;
        bool allowed;
        int32_t start; // active index before, -1: none
        double xbutton;
        const char* row; // after
    };
    const Case cases[] = {
        {"next", true, 0, 1, "010"},
        {"previous", true, 1, 2, "100"},
        {"next after the last is the first", true, 2, 1, "100"},
        {"previous before the first is the last", true, 0, 2, "001"},
        {"next with none active is the first", true, -1, 1, "100"},
        {"previous with none active is the last", true, -1, 2, "001"},
        {"another extra button steps nothing", true, 1, 3, "010"},
        {"not allowed", false, 1, 1, "010"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::map<std::string, std::string> attrs = {{"button-title-list", "ui.sel-three"}};
        if (c.allowed) attrs["is-x-button-allowed"] = "true";
        CSelector* sel =
            selector("ui:selector", (std::string("xb-") + std::to_string(&c - cases)).c_str(), attrs);
        ASSERT_NE(sel, nullptr);
        if (c.start >= 0) {
            ASSERT_EQ(click(sel, c.start), "");
        }
        // The event comes from whichever button the pointer is on, not from the active one.
        ASSERT_EQ(mouse(sel, 1, "mouse-xbutton-release", {{"xbutton", c.xbutton}}), "");
        EXPECT_EQ(row(sel), c.row);
    }
}

TEST_F(SelectorTest, ARebuildToAnEmptyListLeavesNoButtons) {
    CValueList* items = list("sel-empty", {"a", "b"});
    CSelector* sel = selector("ui:selector", "empty", {{"button-title-list", "ui.sel-empty"}});
    ASSERT_NE(sel, nullptr);
    setItems(items, {});
    EXPECT_EQ(sel->buttonCount(), 0);
    EXPECT_EQ(sel->activeIndex(), -1);
}

TEST_F(SelectorTest, ARowThatShrinksBelowTheActiveIndexActivatesNothing) {
    // Without identities (no separator) and with one: either way the old index has no button.
    for (const char* separator : {"", ";"}) {
        CValueList* items = list((std::string("sel-shrink") + (*separator ? "-sep" : "")).c_str(),
                                 {"a;1", "b;2", "c;3", "d;4"});
        CSelector* sel = selector("ui:selector", (std::string("shrink") + (*separator ? "-sep" : "")).c_str(),
                                  {{"button-title-list", str(items->getFullName())},
                                   {"separator-char", separator},
                                   {"active-button", "3"}});
        ASSERT_NE(sel, nullptr);
        ASSERT_EQ(sel->activeIndex(), 3);
        setItems(items, {"a;1", "b;2"});
        EXPECT_EQ(sel->activeIndex(), -1) << separator;
        EXPECT_EQ(row(sel), "00") << separator;
        // A later growth does not bring a stale selection back.
        setItems(items, {"a;1", "b;2", "c;3", "d;4"});
        EXPECT_EQ(row(sel), "0000") << separator;
    }
}

TEST_F(SelectorTest, OldButtonsAreHiddenAtOnceAndDestroyedOnALaterTurn) {
    CValueList* items = list("sel-later", {"a", "b", "c"});
    CSelector* sel = selector("ui:selector", "later", {{"button-title-list", "ui.sel-later"}});
    ASSERT_NE(sel, nullptr);
    CView* old = sel->button(2);
    const CString oldName = old->getFullName();
    setItems(items, {"x"});
    // Still a child (its own command may be running this rebuild), hidden.
    CObject* still = editor->findObject(oldName);
    ASSERT_EQ(still, old);
    EXPECT_EQ(old->getAttrInt("is-hidden"), 1);
    run(0.0);
    EXPECT_EQ(editor->findObject(oldName), nullptr);
    EXPECT_EQ(sel->buttonCount(), 1);
    EXPECT_EQ(str(sel->button(0)->getAttrString("title")), "x");
}

TEST_F(SelectorTest, AMissingButtonTemplateIsAnError) {
    list("sel-bad", {"a"});
    CAttrMap attrs;
    for (const auto& [key, value] :
         selectorAttrs({{"button-title-list", "ui.sel-bad"}, {"button-tag", "test:no-such-button"}}))
        attrs.findOrInsertCStr(key.c_str())->value.setText(CString(value.c_str()));
    CObject* made = nullptr;
    const std::string error =
        takeMessage(root->createChild(made, CString("ui:selector"), CString("bad"), false, &attrs));
    EXPECT_NE(error.find("test:no-such-button"), std::string::npos) << error;
}

} // namespace

} // namespace selectortest
