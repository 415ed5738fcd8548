// View states: how active states merge into the look and the attributes (colour states that
// accumulate or replace, the later state winning, names without a state), splitting of state
// lists, the return to the base values with the view's own timing, states set before the view is
// ready, views without state data, registration errors, and an apply that meets a failing
// attribute in the middle.
#include "UI/Support/StateTestSupport.h"

namespace viewstatetest {

namespace {

using namespace statetest;

class ViewStateTest : public StateFixture {};

// The view's colour state is 'panel'; states with relative and absolute colour states and image
// ranges, all without timing, so every look is on screen at once.
const char* const kLookViews =
    "<ui:view name=\"v\" color-state=\"panel\">"
    "<ui:view-state name=\"s1\" state-name=\"hover\" state-attrs=\"color-state\" color-state=\"_hover\"/>"
    "<ui:view-state name=\"s2\" state-name=\"alert\" state-attrs=\"color-state\" color-state=\"/alert\"/>"
    "<ui:view-state name=\"s3\" state-name=\"a\" state-attrs=\"color-state image-set-range\" "
    "color-state=\"_x\" "
    "image-set-range=\"range-a\"/>"
    "<ui:view-state name=\"s4\" state-name=\"b\" state-attrs=\"color-state image-set-range\" "
    "color-state=\"_y\" "
    "image-set-range=\"range-b\"/>"
    "</ui:view>";

TEST_F(ViewStateTest, ActiveStatesMergeInNameOrder) {
    build(kLookViews);
    CView* v = view("ui.root.v");
    ASSERT_NE(v->stateInfo(), nullptr);
    EXPECT_EQ(str(v->initialColorState()), "panel");
    struct Case {
        const char* states;
        const char* name;
        const char* colorState;
        const char* range;
    };
    const Case cases[] = {
        {"", "", "panel", ""},
        {"hover", "hover", "panel_hover", ""},
        {"alert", "alert", "alert", ""},
        // 'alert' replaces, then '_hover' is appended to it.
        {"hover alert", "alert hover", "alert_hover", ""},
        // Colour states accumulate in name order; the later state's range wins.
        {"b a", "a b", "panel_x_y", "range-b"},
        // A name without a state counts in the name only.
        {"ghost", "ghost", "panel", ""},
        {"a ghost", "a ghost", "panel_x", "range-a"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(message(v->unsetState(CString("hover alert a b ghost"), true)), "");
        ASSERT_EQ(message(v->setState(CString(c.states), true)), "") << c.states;
        const kel::CViewStateLook& look = v->stateInfo()->fromLook;
        EXPECT_EQ(str(look.stateName), c.name) << c.states;
        EXPECT_EQ(str(look.colorState), c.colorState) << c.states;
        EXPECT_EQ(str(look.imageSetRange), c.range) << c.states;
    }
}

TEST_F(ViewStateTest, StateListsSplitAtBlanks) {
    build("<ui:view name=\"v\" has-view-states=\"true\" label=\"base\">"
          "<ui:view-state name=\"s\" state-name=\"x\" state-attrs=\"label  t1\" label=\"on\"/>"
          "</ui:view>");
    CView* v = view("ui.root.v");
    ASSERT_EQ(message(v->setState(CString("x  y"), false)), "");
    EXPECT_TRUE(v->isStateActive(CString("x")));
    EXPECT_TRUE(v->isStateActive(CString("y")));
    EXPECT_FALSE(v->isStateActive(CString("")));
    EXPECT_EQ(v->stateInfo()->activeStates.count(), 2);
    EXPECT_EQ(attr("ui.root.v", "label"), "on");
    // Two blanks in "state-attrs" leave an entry with an empty name.
    CAttrMap set;
    ASSERT_EQ(message(v->addViewState(editor.find<kel::CViewState>("ui.root.v.s"), set)), "");
    EXPECT_NE(set.find(CString("")), nullptr);
    EXPECT_NE(set.find(CString("t1")), nullptr);
    // Unsetting a name that is not active changes nothing.
    ASSERT_EQ(message(v->unsetState(CString("nothing"), false)), "");
    EXPECT_EQ(v->stateInfo()->activeStates.count(), 2);
}

TEST_F(ViewStateTest, ToggleSwitchesEachNameOnItsOwn) {
    build("<ui:view name=\"v\" has-view-states=\"true\"/>");
    CView* v = view("ui.root.v");
    ASSERT_EQ(message(v->setState(CString("x"), false)), "");
    ASSERT_EQ(message(v->toggleState(CString("x y"), false)), "");
    EXPECT_FALSE(v->isStateActive(CString("x")));
    EXPECT_TRUE(v->isStateActive(CString("y")));
    ASSERT_EQ(message(v->toggleState(CString("y"), false)), "");
    EXPECT_FALSE(v->isStateActive(CString("y")));
}

// The last state unset: every attribute a state names returns to the view's own value, with the
// view's own "duration" as the timing of the morphs (0 when it has none).
class RestoreTest : public ViewStateTest {
protected:
    void check(const char* ownDuration, double expected) {
        build(
            std::string("<test:trace-view name=\"v\" has-view-states=\"true\" opacity=\"0.4\" t1=\"base\" ") +
            ownDuration +
            ">"
            "<ui:view-state name=\"s\" state-name=\"on\" state-attrs=\"t1 opacity\" t1=\"lit\" "
            "opacity=\"0.9\" "
            "duration=\"0.5\"/></test:trace-view>");
        CView* v = view("ui.root.v");
        ASSERT_EQ(message(v->setState(CString("on"), true)), "");
        EXPECT_EQ(attr("ui.root.v", "t1"), "lit");
        EXPECT_DOUBLE_EQ(v->opacity(), 0.9);
        ASSERT_EQ(message(v->unsetState(CString("on"), false)), "");
        EXPECT_EQ(attr("ui.root.v", "t1"), "base");
        const kel::CViewAttrMorph& morph = v->stateInfo()->opacityMorph;
        EXPECT_NEAR(morph.end - morph.start, expected, 1e-12);
        EXPECT_DOUBLE_EQ(morph.to, 0.4);
        if (expected == 0.0) {
            EXPECT_DOUBLE_EQ(v->opacity(), 0.4);
        } else {
            EXPECT_DOUBLE_EQ(v->opacity(), 0.9); // the morph starts where the view is
        }
        run(0.5);
        EXPECT_DOUBLE_EQ(v->opacity(), 0.4);
        // The view's own timing is written back, unchanged.
        EXPECT_EQ(attr("ui.root.v", "duration"), expected == 0.0 ? "" : "0.3");
    }
};

TEST_F(RestoreTest, WithoutOwnDurationAtOnce) {
    check("", 0.0);
}

TEST_F(RestoreTest, WithOwnDurationOverItsTime) {
    check("duration=\"0.3\"", 0.3);
}

// setState from a child's init, before the view's initChilds: the state is only marked; the
// view's initChilds applies it.
TEST_F(ViewStateTest, StatesSetBeforeTheViewIsReadyOnlyMark) {
    registerTypes();
    trace().clear();
    editor.buildOk(windowXml("<ui:view name=\"v\" color-state=\"panel\">"
                             "<ui:view-state name=\"s\" state-name=\"hot\" state-attrs=\"color-state\" "
                             "color-state=\"_hot\"/>"
                             "<test:early-setter name=\"early\" names=\"hot\"/></ui:view>"));
    EXPECT_EQ(trace(), std::vector<std::string>{"early ''"});
    CView* v = view("ui.root.v");
    EXPECT_TRUE(v->isStateActive(CString("hot")));
    EXPECT_EQ(str(v->stateInfo()->fromLook.stateName), "hot");
    EXPECT_EQ(str(v->stateInfo()->fromLook.colorState), "panel_hot");
}

TEST_F(ViewStateTest, AViewWithoutStateDataIgnoresStates) {
    build("<ui:view name=\"plain\"/>");
    CView* v = view("ui.root.plain");
    EXPECT_EQ(v->stateInfo(), nullptr);
    EXPECT_EQ(message(v->setState(CString("hover"), false)), "");
    EXPECT_EQ(message(v->toggleState(CString("hover"), false)), "");
    EXPECT_EQ(v->stateInfo(), nullptr);
    EXPECT_EQ(run(v, "set-state"), "");
}

TEST_F(ViewStateTest, StateEventsSwitchStates) {
    build("<ui:view name=\"v\" has-view-states=\"true\"/>");
    CView* v = view("ui.root.v");
    CAttrMap p;
    p.findOrInsertCStr("state")->value.setText(CString("one two"));
    EXPECT_EQ(run(v, "set-state", &p), "");
    EXPECT_EQ(str(v->stateInfo()->fromLook.stateName), "");
    EXPECT_TRUE(v->isStateActive(CString("one")) && v->isStateActive(CString("two")));
    p.findOrInsertCStr("state")->value.setText(CString("one"));
    EXPECT_EQ(run(v, "unset-state", &p), "");
    EXPECT_FALSE(v->isStateActive(CString("one")));
    EXPECT_TRUE(v->isStateActive(CString("two")));
}

TEST_F(ViewStateTest, RegistrationErrors) {
    struct Case {
        const char* views;
        const char* message;
    };
    const Case cases[] = {
        {"<ui:view name=\"v\"><ui:view-state name=\"s\" state-attrs=\"t1\"/></ui:view>",
         "State name is empty."},
        {"<ui:view name=\"v\"><ui:view-state name=\"s\" state-name=\"x\"/></ui:view>",
         "The state-attrs attribute is empty in ui.root.v.s."},
        {"<ui:view name=\"v\"><ui:view-state name=\"s\" state-name=\"x\" state-attrs=\"t1 "
         "duration\"/></ui:view>",
         "Reserved attribute name specified in state-attrs in ui.root.v.s."},
        {"<ui:view name=\"v\"><ui:view-state name=\"s\" state-name=\"x\" "
         "state-attrs=\"state-name\"/></ui:view>",
         "Reserved attribute name specified in state-attrs in ui.root.v.s."},
        {"<core:object name=\"o\"><ui:view-state name=\"s\" state-name=\"x\" "
         "state-attrs=\"t1\"/></core:object>",
         "Parent object is not a view."},
        {"<core:object name=\"o\"><ui:view-command name=\"c\" on-event=\"mouse-press\"/></core:object>",
         "Parent object is not a view."},
    };
    for (const Case& c : cases) {
        viewtest::CEditor e;
        const std::vector<std::string> lines = e.build(windowXml(c.views));
        ASSERT_FALSE(lines.empty()) << c.views;
        EXPECT_EQ(lines[0], c.message) << c.views;
    }
}

// An attribute that fails in the middle of an apply: the entries after it are still written and
// the look still changes; the first error comes back.
TEST_F(ViewStateTest, AnApplyWritesEveryEntryDespiteAFailure) {
    build("<test:trace-view name=\"v\" color-state=\"panel\" t2=\"base\">"
          "<ui:view-state name=\"s\" state-name=\"on\" state-attrs=\"a-fail t2 color-state\" a-fail=\"bad\" "
          "t2=\"lit\" color-state=\"_on\"/></test:trace-view>");
    CView* v = view("ui.root.v");
    EXPECT_EQ(message(v->setState(CString("on"), true)), "bad value");
    EXPECT_EQ(attr("ui.root.v", "t2"), "lit");
    EXPECT_EQ(str(v->stateInfo()->fromLook.colorState), "panel_on");
    // Unsetting writes the base values back; the failing attribute's base is fine.
    EXPECT_EQ(message(v->unsetState(CString("on"), true)), "");
    EXPECT_EQ(attr("ui.root.v", "t2"), "base");
    EXPECT_EQ(str(v->stateInfo()->fromLook.colorState), "panel");
}

// A state whose attribute list went empty at run time fails at every apply while it is active;
// the other active states still apply.
TEST_F(ViewStateTest, AnUnreadableStateFailsAloneAtEachApply) {
    build("<test:trace-view name=\"v\" has-view-states=\"true\" t1=\"base1\" t2=\"base2\">"
          "<ui:view-state name=\"s1\" state-name=\"one\" state-attrs=\"t1\" t1=\"lit1\"/>"
          "<ui:view-state name=\"s2\" state-name=\"two\" state-attrs=\"t2\" t2=\"lit2\"/></test:trace-view>");
    CView* v = view("ui.root.v");
    ASSERT_EQ(set(editor.find<kel::CViewState>("ui.root.v.s1"), "state-attrs", ""), "");
    EXPECT_EQ(message(v->setState(CString("one two"), true)),
              "The state-attrs attribute is empty in ui.root.v.s1.");
    EXPECT_EQ(attr("ui.root.v", "t2"), "lit2");
    EXPECT_EQ(attr("ui.root.v", "t1"), "base1");
    EXPECT_EQ(message(v->unsetState(CString("two"), true)),
              "The state-attrs attribute is empty in ui.root.v.s1.");
    EXPECT_EQ(attr("ui.root.v", "t2"), "base2");
    EXPECT_EQ(message(v->unsetState(CString("one"), true)), "");
}

// A state object that goes keeps its name active: the name still counts, its values no longer.
TEST_F(ViewStateTest, ARemovedStateObjectLeavesItsNameActive) {
    build("<test:trace-view name=\"v\" has-view-states=\"true\" t1=\"base\">"
          "<ui:view-state name=\"s\" state-name=\"on\" state-attrs=\"t1\" t1=\"lit\"/></test:trace-view>");
    CView* v = view("ui.root.v");
    ASSERT_EQ(message(v->setState(CString("on"), true)), "");
    EXPECT_EQ(attr("ui.root.v", "t1"), "lit");
    editor.find<kel::CViewState>("ui.root.v.s")->destroy();
    EXPECT_EQ(v->stateInfo()->viewStates.count(), 0);
    ASSERT_EQ(message(v->setState(CString("other"), true)), "");
    EXPECT_EQ(attr("ui.root.v", "t1"), "base");
    EXPECT_TRUE(v->isStateActive(CString("on")));
}

// Two states of one name: the later registration is used; removing the earlier object leaves it.
TEST_F(ViewStateTest, ALaterStateOfTheSameNameStaysWhenTheEarlierGoes) {
    build(
        "<test:trace-view name=\"v\" has-view-states=\"true\" t1=\"base\">"
        "<ui:view-state name=\"s1\" state-name=\"on\" state-attrs=\"t1\" t1=\"first\"/>"
        "<ui:view-state name=\"s2\" state-name=\"on\" state-attrs=\"t1\" t1=\"second\"/></test:trace-view>");
    CView* v = view("ui.root.v");
    editor.find<kel::CViewState>("ui.root.v.s1")->destroy();
    ASSERT_EQ(message(v->setState(CString("on"), true)), "");
    EXPECT_EQ(attr("ui.root.v", "t1"), "second");
}

} // namespace

} // namespace viewstatetest
