// Buttons: the press, release and cancel table (the pressed flag changed before the commands
// run, the right button only when allowed), hover while disabled, the active flag and its
// activity parameter (rounding, no write back from the parameter, one write from a click),
// "is-inverse", the shadow rules, and the item-list side: the derived attributes, cycling on a
// release, opening on a press, stepping with the wheel and the extra buttons.
#include "UI/Support/StateTestSupport.h"

#include "UI/Binding/CUIParam.h"
#include "UI/Controls/CButton.h"
#include "UI/Views/CGlobalSettings.h"

#include <algorithm>
#include <string>
#include <vector>

namespace buttontest {

namespace {

using namespace statetest;
using kel::CButton;

// One log is shared by all recording buttons and outlives each test, since it is a function-local
// static. Lines carry no button name, so a test that uses several buttons has to take the log
// between them to know who wrote what.
std::vector<std::string>& buttonLog() {
    static std::vector<std::string> lines;
    return lines;
}

// Gives "-" both when the parameter is absent and when its value has no text form, so a log line
// shows that a result came without a field. The cycling results below read "text=- combine=-" for
// this reason.
std::string paramText(CAttrMap& parameters, const char* name) {
    auto* node = parameters.findCStr(name);
    const CString* value = node ? node->value.readText() : nullptr;
    return value ? str(*value) : "-";
}

// A button that writes down the popups it would open, the results it would deliver and its
// pushed-look hook, instead of opening windows.
class CRecordingButton : public CButton {
public:
    // Nothing is opened and no popup window is remembered here, so a test that needs an open popup
    // has to send "popup-created" itself.
    CError* onPopupToggle(CAttrMap&) override {
        buttonLog().push_back("popup-toggle");
        return nullptr;
    }
    // The base handler is not called: a result leaves a line in the log and nothing else. The
    // three fields are enough to tell a cycling release (index alone) from a step by wheel or
    // extra button (index, text and combine=1).
    CError* onPopupResult(CAttrMap& parameters) override {
        buttonLog().push_back("result index=" + paramText(parameters, "index") +
                              " text=" + paramText(parameters, "text") +
                              " combine=" + paramText(parameters, "combine-changes"));
        return nullptr;
    }
    // Logs each change of the pushed look, which is not the same as the pressed flag: dragging out
    // of a pressed button logs "off" while the flag stays set.
    CError* onPushedStateChanged(bool pushed) override {
        buttonLog().push_back(pushed ? "pushed-look on" : "pushed-look off");
        return nullptr;
    }
};

// The type registry outlives a single test, so the lookup makes repeated calls from SetUp
// harmless: the table is registered just the first time. The table is static so that it stays
// valid after the call returns.
void registerButtonTypes() {
    if (kel::CObjectTypeRegistry::findCreator(CString("test:recording-button"))) return;
    static const kel::CObjectCreatorEntry table[] = {
        {"test:recording-button", kel::createObjectOf<CRecordingButton>, CButton::registerTypeEvents},
        {"", nullptr, nullptr},
    };
    CError::destroy(kel::CObjectTypeRegistry::registerCreatorTable(table));
}

// Names and item texts go into the XML unescaped, so they must not contain quotes or markup
// characters. With no items the result is a list element without children, which the empty-list
// case relies on.
std::string itemList(const char* name, const std::vector<const char*>& items) {
    std::string xml = std::string("<ui:value-list-manual name=\"") + name + "\">";
    for (const char* item : items) xml += std::string("<ui:textview-p content=\"") + item + "\"/>";
    return xml + "</ui:value-list-manual>";
}

// A button's activity parameter on its own simple attribute, range -1 .. 1.
const char* const kActivity = "<ui:ui-param name=\"ui-param-activity\" is-simple-attr=\"true\" "
                              "simple-min-value=\"-1\" simple-max-value=\"1\" shared-attribute-value=\"0\"/>";

// Each test builds an editor from a piece of XML with fresh(), sends events by view path, and then
// reads three things: the button's states and attributes, trace() for the "ping" commands that
// reached "ui.sink", and the button log for popups, results and pushed looks.
class ButtonTest : public StateFixture {
protected:
    void SetUp() override {
        StateFixture::SetUp();
        // Has to come before the first fresh(), because the XML names "test:recording-button" and
        // the editor can create it only from a registered type.
        registerButtonTypes();
        buttonLog().clear();
    }
    // A new editor in place of the last one.
    void fresh(const std::string& views) {
        // The old tree goes before the new one is built, so pointers fetched from an earlier
        // editor must not be used after this call. Tests that call fresh() in a loop look their
        // views up again by path.
        if (editor.root) editor.root->destroy();
        editor.root = nullptr;
        editor.buildOk(withListTemplate(windowXml(views)));
        // Time is run for 0.030 s before the trace is cleared, so pings caused by building or by
        // this first run are not counted as the test's own. The button log is not cleared here; a
        // test that cares calls takeLog() after fresh().
        run(0.030);
        trace().clear();
    }
    // The template a button wraps a value list in.
    static std::string withListTemplate(std::string xml) {
        // Overwrites the first eight characters without looking at them, so the text must begin
        // with exactly "<editor>". The template has to be there for buttons whose
        // "dynlist-value-list-tag" names it.
        xml.replace(0, std::string("<editor>").size(),
                    "<editor><template name=\"ui:dynlist-value-list\"><ui:dynlist-value-list/></template>");
        return xml;
    }
    CButton* button(const char* path) { return editor.find<CButton>(path); }
    // The view is used without a null check, so the path must exist in the current editor.
    bool state(const char* path, const char* name) { return view(path)->isStateActive(CString(name)); }
    // Sends whichever event is named, not just presses. The same button value goes along with the
    // "-r" events too, so in these tests the event name alone tells the right button from the
    // left.
    std::string press(const char* path, const char* event) {
        CAttrMap parameters;
        parameters.findOrInsertCStr("button")->value.setInt(76);
        return run(view(path), event, &parameters);
    }
    // Reading also empties the log, so each expectation covers just what happened since the
    // previous call.
    std::vector<std::string> takeLog() {
        std::vector<std::string> out = buttonLog();
        buttonLog().clear();
        return out;
    }
};

} // namespace

// Follows the pressed flag, the "pushed" state, the hidden shadow and the look hook through press,
// release and cancel. The flag and the state are checked separately because they can differ, as
// the drag-out test shows.
TEST_F(ButtonTest, PressReleaseAndCancel) {
    // "b2" cancels its own press from its press commands: it ends unpushed.
    fresh("<test:recording-button name=\"b\">"
          "<ui:view-command name=\"c\" on-event=\"mouse-press\" run-event=\"ping\" "
          "run-event-target=\"ui.sink\"/>"
          "</test:recording-button>"
          "<test:recording-button name=\"b2\"><ui:view-command name=\"c\" on-event=\"mouse-press\" "
          "run-event=\"mouse-cancel\" run-event-target=\"ui.root.b2\"/></test:recording-button>");
    CButton* b = button("ui.root.b");
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(press("ui.root.b", "mouse-press"), "");
    EXPECT_TRUE(b->isPressed());
    EXPECT_TRUE(state("ui.root.b", "pushed"));
    EXPECT_EQ(attr("ui.root.b", "is-shadow-hidden"), "1");
    // The press command ran once: one ping arrived at "ui.sink".
    EXPECT_EQ(trace().size(), 1u);
    EXPECT_EQ(takeLog(), std::vector<std::string>{"pushed-look on"});
    ASSERT_EQ(press("ui.root.b", "mouse-release"), "");
    EXPECT_FALSE(b->isPressed());
    EXPECT_FALSE(state("ui.root.b", "pushed"));
    EXPECT_EQ(attr("ui.root.b", "is-shadow-hidden"), "0");
    EXPECT_EQ(takeLog(), std::vector<std::string>{"pushed-look off"});
    ASSERT_EQ(press("ui.root.b", "mouse-press"), "");
    // The cancel is sent without parameters, so it has to end the press without knowing which
    // button was held.
    ASSERT_EQ(run(view("ui.root.b"), "mouse-cancel"), "");
    EXPECT_FALSE(b->isPressed());
    EXPECT_FALSE(state("ui.root.b", "pushed"));

    // The cancel inside the press commands saw the flag set and cleared it: no pushed look.
    ASSERT_EQ(press("ui.root.b2", "mouse-press"), "");
    // This pins the order inside a press. Were the flag set after the commands, the nested cancel
    // would find nothing to clear and the button would stay pressed; were the look applied without
    // checking the flag again, "pushed" would stay on.
    EXPECT_FALSE(button("ui.root.b2")->isPressed());
    EXPECT_FALSE(state("ui.root.b2", "pushed"));
}

// The two buttons differ in "is-right-click-allowed" alone and share the same command, so the
// trace shows whether a refused right press still runs commands. It must not: neither the flag,
// the look nor the command may react.
TEST_F(ButtonTest, RightButtonOnlyWhenAllowed) {
    const std::string commands = "<ui:view-command name=\"c\" on-event=\"mouse-press-r\" run-event=\"ping\" "
                                 "run-event-target=\"ui.sink\"/>";
    fresh("<test:recording-button name=\"no\">" + commands + "</test:recording-button>" +
          "<test:recording-button name=\"yes\" is-right-click-allowed=\"true\">" + commands +
          "</test:recording-button>");
    for (const char* event : {"mouse-press-r", "mouse-release-r", "mouse-cancel-r"})
        ASSERT_EQ(press("ui.root.no", event), "") << event;
    // Pressed once more on its own, because the loop ends with a cancel that would have cleared a
    // flag set wrongly by the press before it.
    ASSERT_EQ(press("ui.root.no", "mouse-press-r"), "");
    EXPECT_FALSE(button("ui.root.no")->isPressed());
    EXPECT_FALSE(state("ui.root.no", "pushed"));
    EXPECT_TRUE(trace().empty());
    EXPECT_TRUE(takeLog().empty());

    ASSERT_EQ(press("ui.root.yes", "mouse-press-r"), "");
    EXPECT_TRUE(button("ui.root.yes")->isPressed());
    EXPECT_TRUE(state("ui.root.yes", "pushed"));
    EXPECT_EQ(trace().size(), 1u);
    ASSERT_EQ(press("ui.root.yes", "mouse-release-r"), "");
    EXPECT_FALSE(button("ui.root.yes")->isPressed());
    EXPECT_FALSE(state("ui.root.yes", "pushed"));
}

// The disabled attribute sits on the box and not on the button inside it, so the button has to
// look up through its ancestors before it takes the hover state. Button "c", outside the box, is
// the counterpart that does react.
TEST_F(ButtonTest, HoverIsIgnoredWhileAnAncestorIsDisabled) {
    fresh("<ui:view name=\"box\" is-disabled=\"true\"><test:recording-button name=\"b\"/></ui:view>"
          "<test:recording-button name=\"c\"/>");
    ASSERT_EQ(run(view("ui.root.box.b"), "mouse-enter-top"), "");
    EXPECT_FALSE(state("ui.root.box.b", "hover"));
    ASSERT_EQ(run(view("ui.root.c"), "mouse-enter-top"), "");
    EXPECT_TRUE(state("ui.root.c", "hover"));
    ASSERT_EQ(run(view("ui.root.c"), "mouse-exit-top"), "");
    EXPECT_FALSE(state("ui.root.c", "hover"));
    // A press dragged out and back loses and regains the pushed look; the flag stays.
    ASSERT_EQ(press("ui.root.c", "mouse-press"), "");
    // Drops the "pushed-look on" of the press itself, so that the final check sees just the exit
    // and the return.
    takeLog();
    ASSERT_EQ(run(view("ui.root.c"), "mouse-exit-top"), "");
    EXPECT_FALSE(state("ui.root.c", "pushed"));
    // The flag must survive the exit, since it is what tells the next enter to bring the pushed
    // look back. An enter without a press gives hover alone.
    EXPECT_TRUE(button("ui.root.c")->isPressed());
    ASSERT_EQ(run(view("ui.root.c"), "mouse-enter-top"), "");
    EXPECT_TRUE(state("ui.root.c", "pushed"));
    EXPECT_TRUE(state("ui.root.c", "hover"));
    EXPECT_EQ(takeLog(), (std::vector<std::string>{"pushed-look off", "pushed-look on"}));
}

// The button is active when the rounded parameter value is not zero, so negative values count as
// well: -0.5 rounds to -1 and activates, -0.4 rounds to 0 and does not.
TEST_F(ButtonTest, ActivityFollowsTheParameterWithoutWritingBack) {
    fresh(std::string("<ui:button-base name=\"b\">") + kActivity + "</ui:button-base>");
    CButton* b = button("ui.root.b");
    ASSERT_NE(b, nullptr);
    auto* p = editor.find<kel::CUIParam>("ui.root.b.ui-param-activity");
    ASSERT_NE(p, nullptr);
    struct Case {
        const char* value;
        bool active;
    };
    // Rounded half away from zero: 0.4 is 0, 0.5 and -0.5 are 1 and -1.
    const Case cases[] = {{"0.5", true}, {"0.4", false}, {"-0.5", true}, {"0", false}, {"-0.4", false}};
    // The cases run on one button in sequence, so the order matters: the first four each flip the
    // state, and the last goes from 0 to -0.4, a new value that leaves the button inactive.
    for (const Case& c : cases) {
        ASSERT_EQ(set(p, "shared-attribute-value", c.value), "") << c.value;
        EXPECT_EQ(b->isActive(), c.active) << c.value;
        EXPECT_EQ(state("ui.root.b", "active"), c.active) << c.value;
        EXPECT_EQ(attr("ui.root.b", "is-active"), c.active ? "1" : "0") << c.value;
        // No write back: the parameter keeps exactly the text it was given.
        EXPECT_EQ(str(p->getAttrString("shared-attribute-value")), c.value);
    }
}

// Covers the other direction, from button to parameter. The toggle hangs on "mouse-release", so
// the press before it changes nothing in the parameter.
TEST_F(ButtonTest, AClickWritesTheParameterOnce) {
    fresh(std::string("<ui:button-base name=\"b\">") + kActivity +
          "<ui:view-command name=\"c\" on-event=\"mouse-release\" "
          "toggle-attr=\"is-active\"/></ui:button-base>");
    CButton* b = button("ui.root.b");
    auto* p = editor.find<kel::CUIParam>("ui.root.b.ui-param-activity");
    ASSERT_EQ(press("ui.root.b", "mouse-press"), "");
    ASSERT_EQ(press("ui.root.b", "mouse-release"), "");
    EXPECT_TRUE(b->isActive());
    // Activating writes 1 and not some earlier value; the parameter's range of -1 to 1 admits it
    // unclipped.
    EXPECT_EQ(p->getValue(0).v[0], 1.0);
    // The same value again changes nothing: no write, no state change.
    ASSERT_EQ(set(p, "shared-attribute-value", "0.75"), "");
    // 0.75 rounds to 1, so the button is already active and this repeats its current value. A
    // write at this point would replace the text "0.75" with the button's own 1, which the next
    // line would catch.
    ASSERT_EQ(set(b, "is-active", "1"), "");
    EXPECT_EQ(str(p->getAttrString("shared-attribute-value")), "0.75");
    // No press comes first: the toggle command answers to the release event itself. It takes the
    // button from active to inactive and so writes 0.
    ASSERT_EQ(press("ui.root.b", "mouse-release"), "");
    EXPECT_FALSE(b->isActive());
    EXPECT_EQ(p->getValue(0).v[0], 0.0);
    EXPECT_FALSE(state("ui.root.b", "active"));
}

// With "is-inverse" the "active" state shows the opposite of "is-active", but it is worked out
// when the attribute changes and not when the button is built. That is why the untouched button is
// not shown active although its attribute is not set.
TEST_F(ButtonTest, InverseAndShadowRules) {
    fresh("<ui:button-base name=\"inv\" is-inverse=\"true\"/>"
          "<ui:button-base name=\"plain\"/>"
          "<ui:button-base name=\"check\" is-checkbox=\"true\"/>"
          "<ui:button-base name=\"styled\" ui-style-shadow-hidden=\"true\"/>");
    // A button never changed keeps its initial states.
    EXPECT_FALSE(state("ui.root.inv", "active"));
    ASSERT_EQ(set(view("ui.root.inv"), "is-active", "1"), "");
    EXPECT_FALSE(state("ui.root.inv", "active"));
    ASSERT_EQ(set(view("ui.root.inv"), "is-active", "0"), "");
    EXPECT_TRUE(state("ui.root.inv", "active"));

    struct Case {
        const char* path;
        bool active, pressed;
        const char* hidden;
    };
    // The shadow is hidden while the button is pressed, while it is active unless it is a
    // checkbox, and at all times when the style asks for it. So an active "check" keeps its shadow
    // ("0") until it is pressed ("1"), while an active "plain" loses it at once.
    const Case cases[] = {
        {"ui.root.plain", false, false, "0"}, {"ui.root.plain", true, false, "1"},
        {"ui.root.plain", false, true, "1"},  {"ui.root.check", true, false, "0"},
        {"ui.root.check", true, true, "1"},   {"ui.root.styled", false, false, "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + (c.active ? " active" : "") + (c.pressed ? " pressed" : ""));
        ASSERT_EQ(set(view(c.path), "is-active", c.active ? "1" : "0"), "");
        // An unpressed case sends a release instead of nothing, which also shows that a release
        // without a press leaves the shadow matching the active flag.
        ASSERT_EQ(press(c.path, c.pressed ? "mouse-press" : "mouse-release"), "");
        EXPECT_EQ(attr(c.path, "is-shadow-hidden"), c.hidden);
        // Lets go again, because the next case may use the same button and must not inherit its
        // press.
        ASSERT_EQ(press(c.path, "mouse-release"), "");
    }
}

// Two derived attributes are told apart here. A list counts as empty when it holds no real item,
// so a lone separator is empty too, and this disables the button. A value is undefined when the
// list is empty or the title is "?" or "---"; a strange title alone does not disable.
TEST_F(ButtonTest, ItemListStateAndDisabling) {
    struct Case {
        const char* what;
        std::vector<const char*> items;
        const char* title;
        const char* empty;
        const char* undefined;
        bool disabled;
    };
    const Case cases[] = {
        {"two items", {"a", "b"}, "a", "0", "0", false},   {"empty list", {}, "a", "1", "1", true},
        {"separator only", {"---"}, "a", "1", "1", true},  {"title ?", {"a", "b"}, "?", "0", "1", false},
        {"title ---", {"a", "b"}, "---", "0", "1", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The list is placed before the button so that it exists when the button resolves
        // "^.list", the path to its sibling.
        fresh(itemList("list", c.items) + "<ui:button-base name=\"b\" item-list=\"^.list\" title=\"" +
              c.title + "\" dynlist-value-list-tag=\"ui:dynlist-value-list\"/>");
        EXPECT_EQ(attr("ui.root.b", "is-item-list-empty"), c.empty);
        EXPECT_EQ(attr("ui.root.b", "is-value-undefined"), c.undefined);
        EXPECT_EQ(view("ui.root.b")->isDisabled(), c.disabled);
    }
    // Without a list: never empty.
    fresh("<ui:button-base name=\"b\"/>");
    // A button without an item list must not be treated like one with an empty list, or plain
    // buttons would end up disabled.
    EXPECT_EQ(attr("ui.root.b", "is-item-list-empty"), "0");
}

// Three items open the popup on the press and do nothing on the release; one or two items do
// nothing on the press and send the next index on the release. From 1 of two items that is (1 + 1)
// % 2 = 0, and a single item sends its own index 0 again. If the next item is marked "[N/A]",
// nothing is sent.
TEST_F(ButtonTest, PressOpensLongListsReleaseCyclesShortOnes) {
    struct Case {
        const char* what;
        std::vector<const char*> items;
        const char* selected;
        std::vector<std::string> onPress, onRelease;
    };
    const Case cases[] = {
        {"three items", {"a", "b", "c"}, "0", {"popup-toggle"}, {}},
        {"two items from 0", {"a", "b"}, "0", {}, {"result index=1 text=- combine=-"}},
        {"two items from 1", {"a", "b"}, "1", {}, {"result index=0 text=- combine=-"}},
        {"one item", {"a"}, "0", {}, {"result index=0 text=- combine=-"}},
        {"next unavailable", {"a", "[N/A]b"}, "0", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fresh(
            itemList("list", c.items) +
            "<test:recording-button name=\"b\" item-list=\"^.list\" selected-item=\"" + c.selected +
            "\" dynlist-value-list-tag=\"ui:dynlist-value-list\">"
            "<ui:view-command name=\"p\" on-event=\"mouse-press\" run-event=\"popup-toggle-check-press\" "
            "run-event-target=\"ui.root.b\"/>"
            "<ui:view-command name=\"r\" on-event=\"mouse-release\" run-event=\"popup-toggle-check-release\" "
            "run-event-target=\"ui.root.b\"/></test:recording-button>");
        // fresh() leaves the button log alone, so lines from building are dropped here.
        takeLog();
        ASSERT_EQ(press("ui.root.b", "mouse-press"), "");
        std::vector<std::string> log = takeLog();
        // The look hook logs on each press too; its line is taken out so that the comparison is
        // about popups and results alone.
        log.erase(std::remove(log.begin(), log.end(), "pushed-look on"), log.end());
        EXPECT_EQ(log, c.onPress);
        ASSERT_EQ(press("ui.root.b", "mouse-release"), "");
        log = takeLog();
        log.erase(std::remove(log.begin(), log.end(), "pushed-look off"), log.end());
        EXPECT_EQ(log, c.onRelease);
    }
}

// The check events are sent straight to the button, without a mouse press, to test the decision to
// open apart from the press handling.
TEST_F(ButtonTest, NoSecondPopupWhileOneIsOpen) {
    fresh(itemList("list", {"a", "b", "c"}) + "<test:recording-button name=\"b\" item-list=\"^.list\" "
                                              "dynlist-value-list-tag=\"ui:dynlist-value-list\"/>");
    CAttrMap none;
    ASSERT_EQ(run(view("ui.root.b"), "popup-toggle-check-press", &none), "");
    EXPECT_EQ(takeLog(), std::vector<std::string>{"popup-toggle"});
    // The popup is open (its window exists): no second one.
    CAttrMap created;
    created.findOrInsertCStr("is-local-popup")->value.setInt(1);
    // The popup is known by the path of its window. "ui.sink" is an object that exists in the test
    // editor, so it can play the part of an open window.
    created.findOrInsertCStr("window")->value.setText(CString("ui.sink"));
    ASSERT_EQ(run(view("ui.root.b"), "popup-created", &created), "");
    ASSERT_EQ(run(view("ui.root.b"), "popup-toggle-check-press", &none), "");
    EXPECT_TRUE(takeLog().empty());
    // Once that window is gone, the press opens one again.
    created.findOrInsertCStr("window")->value.setText(CString("ui.gone"));
    // The same event with a path that leads nowhere stands for a closed window. The button
    // therefore has to look the path up on each press; a mere "popup is open" flag would block it
    // for good.
    ASSERT_EQ(run(view("ui.root.b"), "popup-created", &created), "");
    ASSERT_EQ(run(view("ui.root.b"), "popup-toggle-check-press", &none), "");
    EXPECT_EQ(takeLog(), std::vector<std::string>{"popup-toggle"});
}

// Extra button 1 steps forward and 2 steps back, wrapping at both ends: forward from 2 of three
// items gives 0, back from 0 gives 2, and from -1 (no selection) forward gives 0. Unavailable
// items and separators are passed over. If the search comes round to the current item nothing is
// sent, unlike a release on a one-item list, which sends its index again.
TEST_F(ButtonTest, SteppingWrapsAndSkipsUnavailableItems) {
    struct Case {
        const char* what;
        std::vector<const char*> items;
        int selected, xbutton;
        std::string expected; // empty: nothing sent
    };
    const Case cases[] = {
        {"next from the last", {"a", "b", "c"}, 2, 1, "result index=0 text=a combine=1"},
        {"previous from 0", {"a", "b", "c"}, 0, 2, "result index=2 text=c combine=1"},
        {"from -1", {"a", "b", "c"}, -1, 1, "result index=0 text=a combine=1"},
        {"skips unavailable", {"a", "[N/A]b", "c"}, 0, 1, "result index=2 text=c combine=1"},
        {"skips the separator",
         {"a", "[IMG=is.button#HR:Action]", "c"},
         0,
         1,
         "result index=2 text=c combine=1"},
        {"nothing selectable", {"[N/A]a", "[N/A]b"}, 0, 1, ""},
        {"only the current one", {"a", "[N/A]b", "[N/A]c"}, 0, 1, ""},
        {"other extra button", {"a", "b", "c"}, 0, 3, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fresh(itemList("list", c.items) +
              "<test:recording-button name=\"b\" item-list=\"^.list\" selected-item=\"" +
              std::to_string(c.selected) +
              "\" is-x-button-allowed=\"true\" dynlist-value-list-tag=\"ui:dynlist-value-list\"/>");
        CAttrMap parameters;
        parameters.findOrInsertCStr("xbutton")->value.setInt(c.xbutton);
        ASSERT_EQ(run(view("ui.root.b"), "mouse-xbutton-release", &parameters), "");
        // The log was not emptied after the build, so a line written while building would fail the
        // case as well.
        const std::vector<std::string> log = takeLog();
        EXPECT_EQ(log,
                  c.expected.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.expected});
    }
}

// A wheel turn is handled as an extra-button release, so it runs the "mouse-xbutton-release"
// commands and then steps. The two parts have separate conditions: the global setting and the
// button's own wheel switch decide whether anything happens, and "is-x-button-allowed" decides
// whether the selection steps. The second case shows commands without a step.
TEST_F(ButtonTest, WheelNeedsTheSettingAndExtraButtonsTheirFlag) {
    struct Case {
        const char* what;
        const char* settings; // attributes of the global settings; null: none
        const char* buttonAttrs;
        bool commandsRun;
        std::string result;
    };
    const Case cases[] = {
        {"setting on, allowed", "is-mouse-wheel-on-lists=\"true\"", "is-x-button-allowed=\"true\"", true,
         "result index=1 text=b combine=1"},
        {"setting on, not allowed", "is-mouse-wheel-on-lists=\"true\"", "", true, ""},
        {"setting off", "is-mouse-wheel-on-lists=\"false\"", "is-x-button-allowed=\"true\"", false, ""},
        {"no settings", nullptr, "is-x-button-allowed=\"true\"", false, ""},
        {"wheel disabled", "is-mouse-wheel-on-lists=\"true\"",
         "is-x-button-allowed=\"true\" is-mouse-wheel-disabled=\"true\"", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string settings =
            c.settings ? std::string("<ui:global-settings name=\"global-settings\" ") + c.settings + "/>"
                       : "";
        // The XML is put together by hand rather than through fresh(), because the settings object
        // belongs beside the root view and fresh() takes just the views inside it.
        std::string xml = windowXml(
            itemList("list", {"a", "b", "c"}) +
            "<test:recording-button name=\"b\" item-list=\"^.list\" selected-item=\"0\" " + c.buttonAttrs +
            " dynlist-value-list-tag=\"ui:dynlist-value-list\"><ui:view-command name=\"x\" "
            "on-event=\"mouse-xbutton-release\" run-event=\"ping\" run-event-target=\"ui.sink\"/>"
            "</test:recording-button>");
        // The settings object sits at "ui.global-settings".
        const std::string palette = "<ui:dynamic-palette name=\"palette\"/>";
        // The palette element marks the place to insert, so it must appear in exactly this
        // spelling; otherwise replace() throws std::out_of_range. Without settings the text stays
        // as it was.
        xml.replace(xml.find(palette), palette.size(), settings + palette);
        if (editor.root) editor.root->destroy();
        editor.root = nullptr;
        editor.buildOk(withListTemplate(xml));
        run(0.030);
        // Both records are emptied after the build, so the checks below see the wheel turn alone.
        trace().clear();
        takeLog();
        CAttrMap wheel;
        wheel.findOrInsertCStr("delta")->value.setDouble(-1.0); // down: the next item
        ASSERT_EQ(run(view("ui.root.b"), "mouse-wheel", &wheel), "");
        // Compared as a yes or no, so the case fails both when commands run that should not and
        // when they are missing.
        EXPECT_EQ(!trace().empty(), c.commandsRun);
        const std::vector<std::string> log = takeLog();
        EXPECT_EQ(log, c.result.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.result});
    }
}

} // namespace buttontest
