// The control-events layer: the five input flags and which of them follow their attribute, the
// mouse events that run their command lists, "hover" on entering and leaving (also when the
// leaving commands fail), the events that do nothing, the parameters a press hands on, and giving
// up the key focus.
#include "UI/Support/StateTestSupport.h"

namespace ctleventstest {

namespace {

using namespace statetest;

// Adds nothing to StateFixture; it only gives the suite its name. The tests below share one shape:
// build views under "ui.root" from XML, run events on them by name, then check flags, active
// states or the trace. An empty string from set() or run(), or a null pointer from
// runEventNoArgs(), means success.
class CtlEventsTest : public StateFixture {};

// Three views cover the ways a flag can be read. "plain" has no attributes, so each flag defaults
// to false; "all" sets the five of them. "some" mixes spellings: "1" counts as true, while
// "perhaps" is no boolean and reads as false without failing the build.
TEST_F(CtlEventsTest, FlagsComeFromTheAttributes) {
    build("<ui:view name=\"plain\"/>"
          "<ui:view name=\"all\" is-click-through=\"true\" is-focusable=\"true\" is-intercepting=\"true\" "
          "is-intercepting-allow-childs=\"true\" is-intercepting-hover-other=\"true\"/>"
          "<ui:view name=\"some\" is-focusable=\"1\" is-intercepting=\"perhaps\"/>");
    struct Case {
        const char* path;
        // Matched by position with the five checks in the loop: click-through, focusable,
        // intercepting, allow-childs, hover-other. A changed order has to be changed in both
        // places.
        bool flags[5];
    };
    const Case cases[] = {
        {"ui.root.plain", {false, false, false, false, false}},
        {"ui.root.all", {true, true, true, true, true}},
        {"ui.root.some", {false, true, false, false, false}},
    };
    for (const Case& c : cases) {
        CView* v = view(c.path);
        EXPECT_EQ(v->isClickThrough(), c.flags[0]) << c.path;
        EXPECT_EQ(v->isFocusable(), c.flags[1]) << c.path;
        EXPECT_EQ(v->isIntercepting(), c.flags[2]) << c.path;
        EXPECT_EQ(v->isInterceptingAllowChilds(), c.flags[3]) << c.path;
        EXPECT_EQ(v->isInterceptingHoverOther(), c.flags[4]) << c.path;
    }
}

// Only "is-click-through" follows its attribute; the others keep what init read.
TEST_F(CtlEventsTest, OnlyClickThroughFollowsItsAttribute) {
    // "v" is changed directly through set(). "w" changes itself: its command names no target, so
    // "set-attr" acts on the view that holds the command.
    build("<ui:view name=\"v\"/>"
          "<ui:view name=\"w\" has-view-states=\"true\">"
          "<ui:view-command name=\"c\" on-event=\"mouse-press\" set-attr=\"is-click-through\" "
          "set-attr-value=\"true\"/></ui:view>");
    CView* v = view("ui.root.v");
    ASSERT_EQ(set(v, "is-click-through", "true"), "");
    EXPECT_TRUE(v->isClickThrough());
    // A value that is no boolean is accepted without an error and switches the flag off. Going
    // true, false, true shows that the flag is read again on each change and does not stick at its
    // first value.
    ASSERT_EQ(set(v, "is-click-through", "sometimes"), "");
    EXPECT_FALSE(v->isClickThrough());
    ASSERT_EQ(set(v, "is-click-through", "1"), "");
    EXPECT_TRUE(v->isClickThrough());
    // Both sets succeed, yet the flags stay false, because neither attribute was present when the
    // view was built.
    ASSERT_EQ(set(v, "is-intercepting", "true"), "");
    ASSERT_EQ(set(v, "is-focusable", "true"), "");
    EXPECT_FALSE(v->isIntercepting());
    EXPECT_FALSE(v->isFocusable());
    // A command's "set-attr" reaches it the same way.
    CAttrMap press;
    ASSERT_EQ(run(view("ui.root.w"), "mouse-press", &press), "");
    EXPECT_TRUE(view("ui.root.w")->isClickThrough());
}

// Each mouse event with commands runs the list of its own name once.
TEST_F(CtlEventsTest, MouseEventsRunTheirCommandLists) {
    const char* const kEvents[] = {"mouse-cancel",  "mouse-cancel-r", "mouse-enter",
                                   "mouse-exit",    "mouse-move",     "mouse-press",
                                   "mouse-press-r", "mouse-release",  "mouse-release-r"};
    std::string commands;
    // Each command takes its parameters from an object named after its own event, so the trace
    // tells which list ran. For "mouse-move" the object is "ui.root.p-mouse-move", and the
    // expected line is "ping ui.sink from=mouse-move:t".
    for (const char* e : kEvents)
        commands += std::string("<ui:view-command name=\"") + e + "\" on-event=\"" + e +
                    "\" run-event=\"ping\" run-event-target=\"ui.sink\" run-event-params=\"ui.root.p-" + e +
                    "\"/>";
    std::string params;
    for (const char* e : kEvents)
        params += std::string("<core:object name=\"p-") + e +
                  "\"><ui:param-data name=\"d\" attr=\"from\" value=\"" + e + "\"/></core:object>";
    build(params + "<ui:view name=\"v\" has-view-states=\"true\">" + commands + "</ui:view>");
    CView* v = view("ui.root.v");
    for (const char* e : kEvents) {
        // Cleared before each event, so that comparing with a one-line trace proves that no other
        // list ran and that this one did not run twice.
        trace().clear();
        CAttrMap parameters;
        ASSERT_EQ(run(v, e, &parameters), "") << e;
        EXPECT_EQ(trace(), std::vector<std::string>{std::string("ping ui.sink from=") + e + ":t"}) << e;
    }
}

// Focus, key, wheel, extra-button and "-top" events do nothing, even with commands of their name.
TEST_F(CtlEventsTest, OtherEventsDoNothing) {
    const char* const kEvents[] = {"blur",
                                   "focus",
                                   "key-press",
                                   "key-release",
                                   "mouse-wheel",
                                   "mouse-enter-top",
                                   "mouse-exit-top",
                                   "mouse-top-exit",
                                   "mouse-xbutton-press",
                                   "mouse-xbutton-release"};
    std::string commands;
    // Two effects per command, a ping and the state "touched", so a list that ran by mistake would
    // show in the trace or in the state.
    for (const char* e : kEvents)
        commands +=
            std::string("<ui:view-command name=\"") + e + "\" on-event=\"" + e +
            "\" run-event=\"ping\" run-event-target=\"ui.sink\" set-state=\"touched\" state-target=\"^.v\"/>";
    build("<ui:view name=\"v\" has-view-states=\"true\">" + commands + "</ui:view><ui:view name=\"plain\"/>");
    for (const char* path : {"ui.root.v", "ui.root.plain"}) {
        CView* v = view(path);
        for (const char* e : kEvents) {
            CAttrMap parameters;
            parameters.findOrInsertCStr("keycode")->value.setInt(65);
            EXPECT_EQ(run(v, e, &parameters), "") << e;
        }
        // The trace is not cleared inside the loop: one ping from any of the ten events would
        // still be here.
        EXPECT_TRUE(trace().empty()) << path;
        EXPECT_FALSE(v->isStateActive(CString("touched"))) << path;
        // Guards against "mouse-enter-top" being handled like "mouse-enter", which would leave
        // "hover" set.
        EXPECT_FALSE(v->isStateActive(CString("hover"))) << path;
    }
}

// Entering sets "hover" after the commands; leaving unsets it.
TEST_F(CtlEventsTest, EnteringAndLeavingSwitchHover) {
    // "v" declares no look for "hover"; having state data is enough for the state to become
    // active.
    build("<ui:view name=\"v\" has-view-states=\"true\"/><ui:view name=\"plain\"/>");
    CView* v = view("ui.root.v");
    EXPECT_EQ(v->runEventNoArgs(CString("mouse-enter")), nullptr);
    EXPECT_TRUE(v->isStateActive(CString("hover")));
    EXPECT_EQ(v->runEventNoArgs(CString("mouse-exit")), nullptr);
    EXPECT_FALSE(v->isStateActive(CString("hover")));
    // A view without state data: nothing to switch, no error.
    CView* plain = view("ui.root.plain");
    EXPECT_EQ(plain->runEventNoArgs(CString("mouse-enter")), nullptr);
    // Entering must not create state data for a view that was built without it.
    EXPECT_EQ(plain->stateInfo(), nullptr);
}

// Failing "mouse-exit" commands: the error comes back and the view no longer looks hovered.
// Failing "mouse-enter" commands leave "hover" unset.
TEST_F(CtlEventsTest, FailingCommandsAndHover) {
    // "w" needs "has-view-states": without state data "hover" could never be set, and the last
    // check would pass for the wrong reason.
    build(
        "<ui:view name=\"v\" color-state=\"panel\">"
        "<ui:view-state name=\"s\" state-name=\"hover\" state-attrs=\"color-state\" color-state=\"_hover\"/>"
        "<ui:view-command name=\"c\" on-event=\"mouse-exit\" run-event=\"fail\" "
        "run-event-target=\"ui.sink\"/>"
        "</ui:view>"
        "<ui:view name=\"w\" has-view-states=\"true\">"
        "<ui:view-command name=\"c\" on-event=\"mouse-enter\" run-event=\"fail\" "
        "run-event-target=\"ui.sink\"/>"
        "</ui:view>");
    CView* v = view("ui.root.v");
    ASSERT_EQ(v->runEventNoArgs(CString("mouse-enter")), nullptr);
    // A state value that starts with an underscore is appended to the view's own value: "panel"
    // and "_hover" give "panel_hover".
    EXPECT_EQ(str(v->stateInfo()->fromLook.colorState), "panel_hover");
    const std::vector<std::string> lines = kel::test::takeLines(v->runEventNoArgs(CString("mouse-exit")));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "sink failed");
    bool located = false;
    // rfind with position 0 is a prefix test. The error keeps the sink's message as its first
    // line, and some line must also name the place in the control-events code it passed through.
    for (const std::string& line : lines) located = located || line.rfind("UI/CViewBaseCtlEvents( ", 0) == 0;
    EXPECT_TRUE(located);
    EXPECT_FALSE(v->isStateActive(CString("hover")));
    // Clearing the state is not enough; the look computed from it must be back at the plain value
    // too.
    EXPECT_EQ(str(v->stateInfo()->fromLook.colorState), "panel");

    CView* w = view("ui.root.w");
    // The commands run before "hover" is set, so their failure ends the event first.
    EXPECT_EQ(message(w->runEventNoArgs(CString("mouse-enter"))), "sink failed");
    EXPECT_FALSE(w->isStateActive(CString("hover")));
}

// A press hands the window's parameter set on unchanged: forwarded names keep value and type.
TEST_F(CtlEventsTest, APressHandsItsParametersOn) {
    // The view has no "has-view-states", so commands run without it.
    build("<ui:view name=\"v\"><ui:view-command name=\"c\" on-event=\"mouse-press\" run-event=\"ping\" "
          "run-event-target=\"ui.sink\" run-event-forward-params=\"x y is-double-click is-alt is-ctrl "
          "is-shift\"/>"
          "</ui:view>");
    CAttrMap press;
    press.findOrInsertCStr("x")->value.setDouble(12.25);
    press.findOrInsertCStr("y")->value.setDouble(-3.5);
    press.findOrInsertCStr("is-double-click")->value.setInt(1);
    press.findOrInsertCStr("is-alt")->value.setText(CString("false"));
    press.findOrInsertCStr("is-ctrl")->value.setText(CString("true"));
    press.findOrInsertCStr("is-shift")->value.setInt(0);
    ASSERT_EQ(run(view("ui.root.v"), "mouse-press", &press), "");
    // The trace lists parameters by name, not in the order forwarded. The suffix shows the type:
    // the number 1 stays an integer ("1:i"), the text "true" is shown as a boolean ("true:b"), and
    // 12.25 is a double printed with four decimals.
    EXPECT_EQ(trace(),
              std::vector<std::string>{"ping ui.sink is-alt=false:b is-ctrl=true:b is-double-click=1:i "
                                       "is-shift=0:i x=12.2500:d y=-3.5000:d"});
}

TEST_F(CtlEventsTest, DroppingTheKeyFocusTellsTheWindow) {
    build("<ui:view name=\"v\"/>");
    auto* window = editor.find<CFocusWindow>("ui.main-window");
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(view("ui.root.v")->dropKeyFocus(), nullptr);
    EXPECT_EQ(window->focusLost, 1);
    // Without a window there is nothing to tell.
    viewtest::CEditor bare;
    // A second editor whose root names a window that does not exist; dropping the focus there must
    // succeed quietly.
    bare.buildOk(
        "<editor><ui:ui-event-bridge name=\"ui\"><ui:window-shared-data name=\"window-shared-data\"/>"
        "<ui:dynamic-palette name=\"palette\"/><ui:view name=\"root\" is-root-view=\"true\" "
        "window=\"ui.nowhere\" width=\"40\" height=\"30\"><ui:view name=\"v\"/></ui:view>"
        "</ui:ui-event-bridge></editor>");
    CView* lonely = bare.view("ui.root.v");
    ASSERT_NE(lonely, nullptr);
    EXPECT_EQ(lonely->dropKeyFocus(), nullptr);
}

} // namespace

} // namespace ctleventstest
