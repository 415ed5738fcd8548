// View commands: the order of the actions of one command, targets that do not resolve, parameter
// objects and forwarded parameters, attribute actions and their fallback target, lists in attach
// order, a command that changed its event before it went, and actions that destroy commands, the
// list or the view that runs them (clean under AddressSanitizer).
#include "UI/Support/StateTestSupport.h"

#include "Core/Objects/CEventRegistry.h"

namespace viewcommandtest {

namespace {

using namespace statetest;

class ViewCommandTest : public StateFixture {
protected:
    std::string press(const char* path, CAttrMap* parameters = nullptr) {
        CAttrMap empty;
        return run(view(path), "mouse-press", parameters ? parameters : &empty);
    }
    int count(const std::string& prefix) {
        int n = 0;
        for (const std::string& line : trace()) n += line.rfind(prefix, 0) == 0;
        return n;
    }
    int indexOf(const std::string& line) {
        for (size_t i = 0; i < trace().size(); ++i)
            if (trace()[i] == line) return int(i);
        return -1;
    }
};

// One command with every action: run-event, set-state, unset-state, toggle-state, set-attr,
// toggle-attr, in that order; each sees what the earlier ones did.
TEST_F(ViewCommandTest, ActionsOfOneCommandRunInTheirOrder) {
    build("<test:trace-view name=\"v\" has-view-states=\"true\">"
          "<ui:view-state name=\"sp\" state-name=\"p\" state-attrs=\"t1\" t1=\"p-on\"/>"
          "<ui:view-state name=\"sq\" state-name=\"q\" state-attrs=\"t2\" t2=\"q-on\"/>"
          "<ui:view-state name=\"sr\" state-name=\"r\" state-attrs=\"t3\" t3=\"r-on\"/>"
          "<ui:view-command name=\"c\" on-event=\"mouse-press\" run-event=\"ping\" "
          "run-event-target=\"ui.sink\" "
          "set-state=\"p\" unset-state=\"q\" toggle-state=\"r\" state-target=\"^.v\" set-attr=\"t4\" "
          "set-attr-value=\"s\" toggle-attr=\"t5\" reset-shared-attr=\"ui.sink\"/>"
          "</test:trace-view>");
    CView* v = view("ui.root.v");
    ASSERT_EQ(message(v->setState(CString("q"), true)), "");
    trace().clear();
    ASSERT_EQ(press("ui.root.v"), "");
    const int ping = indexOf("ping ui.sink");
    const int setP = indexOf("t1=p-on");
    const int unsetQ = indexOf("t2=");
    const int toggleR = indexOf("t3=r-on");
    const int setAttr = indexOf("t4=s");
    const int toggleAttr = indexOf("t5=1");
    ASSERT_GE(ping, 0);
    EXPECT_LT(ping, setP);
    EXPECT_LT(setP, unsetQ);
    EXPECT_LT(unsetQ, toggleR);
    EXPECT_LT(toggleR, setAttr);
    EXPECT_LT(setAttr, toggleAttr);
    EXPECT_TRUE(v->isStateActive(CString("p")));
    EXPECT_FALSE(v->isStateActive(CString("q")));
    EXPECT_TRUE(v->isStateActive(CString("r")));
    // The sink is no shared attribute: the reset is skipped without error.
}

// A missing target is logged once and the next target still gets the event.
TEST_F(ViewCommandTest, AMissingTargetIsLoggedAndTheNextStillRuns) {
    build("<ui:view name=\"v\"><ui:view-command name=\"c\" on-event=\"mouse-press\" run-event=\"ping\" "
          "run-event-target=\"ui.nowhere  ui.sink\"/></ui:view>");
    kel::test::CLogCapture capture;
    ASSERT_EQ(press("ui.root.v"), "");
    EXPECT_EQ(trace(), std::vector<std::string>{"ping ui.sink"});
    int logged = 0;
    for (const std::string& line : capture.lines())
        logged += line == "Target not found: 'ui.nowhere' (command mouse-press) // ui.root.v";
    EXPECT_EQ(logged, 1);
    EXPECT_EQ(capture.lines().size(), 1u);
}

// The log line is cut where its buffers end: 1,023 characters for the message, 1,279 with the
// view's name.
TEST_F(ViewCommandTest, LongTargetLinesAreCutAtTheirBuffers) {
    const std::string path = "ui." + std::string(1500, 'p');
    const std::string longName(400, 'n');
    build("<ui:view name=\"v\"><ui:view-command name=\"c\" on-event=\"mouse-press\" run-event=\"ping\" "
          "run-event-target=\"" +
          path +
          "\"/></ui:view>"
          "<ui:view name=\"" +
          longName +
          "\"><ui:view-command name=\"c\" on-event=\"mouse-press\" run-event=\"ping\" run-event-target=\"" +
          path + "\"/></ui:view>");
    kel::test::CLogCapture capture;
    ASSERT_EQ(press("ui.root.v"), "");
    ASSERT_EQ(press(("ui.root." + longName).c_str()), "");
    const std::vector<std::string> lines = capture.lines();
    ASSERT_EQ(lines.size(), 2u);
    const std::string message = ("Target not found: '" + path).substr(0, 1023);
    EXPECT_EQ(lines[0], message + " // ui.root.v");
    EXPECT_EQ(lines[1], (message + " // ui.root." + longName).substr(0, 1279));
    EXPECT_EQ(lines[1].size(), 1279u);
}

// Parameters from "ui:param-data" children and "popup-tag"; forwarded ones replace them with
// their type, names the event lacks are ignored, and without an event set nothing is forwarded.
TEST_F(ViewCommandTest, ParameterObjectsAndForwardedParameters) {
    build("<core:object name=\"params\" popup-tag=\"menu\">"
          "<ui:param-data name=\"p1\" attr=\"x\" value=\"7\"/>"
          "<ui:param-data name=\"p2\" attr=\"mode\" value=\"fixed\"/>"
          "<ui:param-data name=\"p3\" attr=\"mode\" value=\"later\"/>"
          "</core:object>"
          "<ui:view name=\"v\" has-view-states=\"true\">"
          "<ui:view-command name=\"c\" on-event=\"mouse-press\" run-event=\"ping\" "
          "run-event-target=\"ui.sink\" "
          "run-event-params=\"ui.root.params\" run-event-forward-params=\"x is-ctrl nope\"/>"
          "<ui:view-command name=\"r\" on-event=\"state-ready\" run-event=\"pong\" "
          "run-event-target=\"ui.sink\" "
          "run-event-params=\"ui.root.params\" run-event-forward-params=\"x\"/>"
          "</ui:view>");
    CAttrMap event;
    event.findOrInsertCStr("x")->value.setDouble(3.5);
    event.findOrInsertCStr("y")->value.setDouble(1.0);
    event.findOrInsertCStr("is-ctrl")->value.setText(CString("true"));
    ASSERT_EQ(press("ui.root.v", &event), "");
    EXPECT_EQ(trace(), std::vector<std::string>{
                           "ping ui.sink is-ctrl=true:b mode=later:t popup-tag=menu:t x=3.5000:d"});
    trace().clear();
    ASSERT_EQ(message(view("ui.root.v")->runCommand(CString("state-ready"), nullptr)), "");
    EXPECT_EQ(trace(), std::vector<std::string>{"pong ui.sink mode=later:t popup-tag=menu:t x=7:i"});
}

TEST_F(ViewCommandTest, AParameterObjectWithAnotherChildStopsTheRun) {
    build("<core:object name=\"params\"><ui:param-data name=\"p1\" attr=\"x\" value=\"1\"/>"
          "<core:object name=\"odd\"/></core:object>"
          "<ui:view name=\"v\">"
          "<ui:view-command name=\"c\" on-event=\"mouse-press\" run-event=\"ping\" "
          "run-event-target=\"ui.sink\" "
          "run-event-params=\"ui.root.params\" set-attr=\"label\" set-attr-value=\"done\"/>"
          "<ui:view-command name=\"d\" on-event=\"mouse-press\" run-event=\"pong\" "
          "run-event-target=\"ui.sink\"/>"
          "</ui:view>");
    const std::vector<std::string> lines =
        kel::test::takeLines(view("ui.root.v")->runCommand(CString("mouse-press"), nullptr));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "Unexpected tag 'core:object', expected <param>.");
    EXPECT_TRUE(trace().empty());
    EXPECT_EQ(attr("ui.root.v", "label"), "");
}

// A failing event stops the run: later actions and commands do not run.
TEST_F(ViewCommandTest, AFailingEventStopsTheRun) {
    build("<ui:view name=\"v\">"
          "<ui:view-command name=\"c\" on-event=\"mouse-press\" run-event=\"fail\" "
          "run-event-target=\"ui.sink\" "
          "set-attr=\"label\" set-attr-value=\"done\"/>"
          "<ui:view-command name=\"d\" on-event=\"mouse-press\" run-event=\"ping\" "
          "run-event-target=\"ui.sink\"/>"
          "<ui:view-command name=\"e\" on-event=\"mouse-release\" run-event=\"no-such-event\" "
          "run-event-target=\"ui.sink\"/>"
          "</ui:view>");
    EXPECT_EQ(press("ui.root.v"), "sink failed");
    EXPECT_EQ(trace(), std::vector<std::string>{"fail"});
    EXPECT_EQ(attr("ui.root.v", "label"), "");
    CAttrMap release;
    EXPECT_EQ(run(view("ui.root.v"), "mouse-release", &release), "Unknown event 'no-such-event'.");
}

// "toggle-attr" writes the opposite of the boolean form as an integer.
TEST_F(ViewCommandTest, ToggleAttrWritesTheOppositeAsAnInteger) {
    build("<ui:view name=\"v\"><ui:view-command name=\"c\" on-event=\"mouse-press\" "
          "toggle-attr=\"flag\"/></ui:view>");
    CView* v = view("ui.root.v");
    struct Case {
        const char* before; // nullptr: absent
        int32_t after;
    };
    const Case cases[] = {{nullptr, 1}, {"true", 0}, {"1", 0}, {"0", 1}, {"0.7", 0}, {"maybe", 1}};
    for (const Case& c : cases) {
        if (c.before) {
            ASSERT_EQ(set(v, "flag", c.before), "");
        } else {
            v->attributes().remove(CString("flag"));
        }
        ASSERT_EQ(press("ui.root.v"), "");
        CAttrMap::CNode* node = v->attributes().find(CString("flag"));
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->value.type(), CAttrValue::kInt) << (c.before ? c.before : "absent");
        EXPECT_EQ(v->getAttrInt("flag"), c.after) << (c.before ? c.before : "absent");
    }
}

// "set-attr" and "toggle-attr" fall back to the view itself when their target does not resolve.
TEST_F(ViewCommandTest, AttributeTargetsFallBackToTheView) {
    build("<ui:view name=\"other\"/>"
          "<ui:view name=\"v\">"
          "<ui:view-command name=\"c1\" on-event=\"mouse-press\" set-attr=\"label\" set-attr-value=\"a\" "
          "set-attr-target=\"^.missing\" toggle-attr=\"flag\" toggle-attr-target=\"^.missing\"/>"
          "<ui:view-command name=\"c2\" on-event=\"mouse-release\" set-attr=\"label\" set-attr-value=\"b\" "
          "set-attr-target=\"^.other\" toggle-attr=\"flag\" toggle-attr-target=\"^.other\"/>"
          "</ui:view>");
    ASSERT_EQ(press("ui.root.v"), "");
    EXPECT_EQ(attr("ui.root.v", "label"), "a");
    EXPECT_EQ(view("ui.root.v")->getAttrInt("flag"), 1);
    CAttrMap release;
    ASSERT_EQ(run(view("ui.root.v"), "mouse-release", &release), "");
    EXPECT_EQ(attr("ui.root.other", "label"), "b");
    EXPECT_EQ(view("ui.root.other")->getAttrInt("flag"), 1);
    EXPECT_EQ(attr("ui.root.v", "label"), "a");
}

// State actions need a target that is a view; anything else skips them silently.
TEST_F(ViewCommandTest, StateActionsWithoutAViewTargetAreSkipped) {
    build("<ui:view name=\"v\" has-view-states=\"true\">"
          "<ui:view-command name=\"c1\" on-event=\"mouse-press\" set-state=\"x\"/>"
          "<ui:view-command name=\"c2\" on-event=\"mouse-press\" set-state=\"y\" state-target=\"ui.sink\"/>"
          "<ui:view-command name=\"c3\" on-event=\"mouse-press\" set-state=\"z\" state-target=\"^.missing\"/>"
          "<ui:view-command name=\"c4\" on-event=\"mouse-press\" set-state=\"w\" state-target=\"^.v\"/>"
          "</ui:view>");
    ASSERT_EQ(press("ui.root.v"), "");
    CView* v = view("ui.root.v");
    EXPECT_EQ(v->stateInfo()->activeStates.count(), 1);
    EXPECT_TRUE(v->isStateActive(CString("w")));
}

// Two commands run in attach order; removing the first keeps the second; the list goes with its
// last command.
TEST_F(ViewCommandTest, CommandsRunInAttachOrder) {
    build("<ui:view name=\"v\">"
          "<ui:view-command name=\"c1\" on-event=\"mouse-press\" run-event=\"ping\" "
          "run-event-target=\"ui.sink\"/>"
          "<ui:view-command name=\"c2\" on-event=\"mouse-press\" run-event=\"pong\" "
          "run-event-target=\"ui.sink\"/>"
          "</ui:view>");
    ASSERT_EQ(press("ui.root.v"), "");
    EXPECT_EQ(trace(), (std::vector<std::string>{"ping ui.sink", "pong ui.sink"}));
    trace().clear();
    editor.find<CObject>("ui.root.v.c1")->destroy();
    ASSERT_EQ(press("ui.root.v"), "");
    EXPECT_EQ(trace(), std::vector<std::string>{"pong ui.sink"});
    editor.find<CObject>("ui.root.v.c2")->destroy();
    EXPECT_EQ(view("ui.root.v")->stateInfo()->commandLists.count(), 0);
}

// A command whose "on-event" changed after it attached still leaves the list it is in.
TEST_F(ViewCommandTest, ACommandLeavesTheListItAttachedTo) {
    build("<ui:view name=\"v\">"
          "<ui:view-command name=\"c\" on-event=\"mouse-press\" run-event=\"ping\" "
          "run-event-target=\"ui.sink\"/>"
          "</ui:view>");
    CObject* command = editor.find<CObject>("ui.root.v.c");
    ASSERT_EQ(set(command, "on-event", "mouse-release"), "");
    command->destroy();
    EXPECT_EQ(view("ui.root.v")->stateInfo()->commandLists.count(), 0);
    ASSERT_EQ(press("ui.root.v"), "");
    EXPECT_TRUE(trace().empty());
}

// Actions that destroy what runs them. The sink's "explode" destroys the object its "victim"
// names.
struct CDestroyCase {
    const char* name;
    const char* victim;    // relative to the sink
    const char* survivors; // lines expected in the trace
};

class DestroyingCommandTest : public ViewCommandTest, public ::testing::WithParamInterface<CDestroyCase> {};

TEST_P(DestroyingCommandTest, RunsCleanWhateverItDestroys) {
    const CDestroyCase& c = GetParam();
    build("<ui:view name=\"v\" has-view-states=\"true\">"
          "<ui:view-command name=\"c1\" on-event=\"mouse-press\" run-event=\"ping\" "
          "run-event-target=\"ui.sink\"/>"
          "<ui:view-command name=\"c2\" on-event=\"mouse-press\" run-event=\"explode\" "
          "run-event-target=\"ui.sink\" "
          "set-state=\"after\" state-target=\"^.v\" set-attr=\"label\" set-attr-value=\"after\"/>"
          "<ui:view-command name=\"c3\" on-event=\"mouse-press\" run-event=\"pong\" "
          "run-event-target=\"ui.sink\"/>"
          "</ui:view>",
          std::string("victim=\"") + c.victim + "\"");
    ASSERT_EQ(press("ui.root.v"), "");
    std::string seen;
    for (const std::string& line : trace()) seen += (seen.empty() ? "" : ", ") + line;
    EXPECT_EQ(seen, c.survivors) << c.name;
    if (view("ui.root.v")) {
        // Whatever is left still works.
        trace().clear();
        EXPECT_EQ(press("ui.root.v"), "");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DestroyingCommandTest,
    ::testing::Values(
        // Its own command: the rest of that command is skipped, the next command runs.
        CDestroyCase{"own command", "^.root.v.c2", "ping ui.sink, explode, pong ui.sink"},
        // A later command of the same list: it does not run.
        CDestroyCase{"later command", "^.root.v.c3", "ping ui.sink, explode"},
        // An earlier one: nothing left to do for it.
        CDestroyCase{"earlier command", "^.root.v.c1", "ping ui.sink, explode, pong ui.sink"},
        // The view, its list and every command with it: the run ends at once.
        CDestroyCase{"the view", "^.root.v", "ping ui.sink, explode"}),
    [](const ::testing::TestParamInfo<CDestroyCase>& info) {
        std::string name = info.param.name;
        for (char& ch : name)
            if (ch == ' ') ch = '_';
        return name;
    });

// The "mouse-exit" commands destroy the view: the control-event layer does not touch it after.
TEST_F(ViewCommandTest, AViewDestroyedByItsExitCommandsIsLeftAlone) {
    build("<ui:view name=\"v\" has-view-states=\"true\">"
          "<ui:view-command name=\"c\" on-event=\"mouse-exit\" run-event=\"explode\" "
          "run-event-target=\"ui.sink\"/>"
          "</ui:view>"
          "<ui:view name=\"w\" has-view-states=\"true\">"
          "<ui:view-command name=\"c\" on-event=\"mouse-enter\" run-event=\"explode\" "
          "run-event-target=\"ui.sink\"/>"
          "</ui:view>",
          "victim=\"^.root.v\"");
    CAttrMap none;
    EXPECT_EQ(view("ui.root.v")->runEventNoArgs(CString("mouse-exit")), nullptr);
    EXPECT_EQ(view("ui.root.v"), nullptr);
    ASSERT_EQ(set(editor.find<CObject>("ui.sink"), "victim", "^.root.w"), "");
    EXPECT_EQ(view("ui.root.w")->runEventNoArgs(CString("mouse-enter")), nullptr);
    EXPECT_EQ(view("ui.root.w"), nullptr);
}

// A "state-ready" command that destroys the view while a morph step runs it.
TEST_F(ViewCommandTest, AViewDestroyedByStateReadyInAFrame) {
    build("<ui:view name=\"v\" has-view-states=\"true\" opacity=\"1\">"
          "<ui:view-state name=\"s\" state-name=\"dim\" state-attrs=\"opacity\" opacity=\"0.5\" "
          "duration=\"0.05\"/>"
          "<ui:view-command name=\"c\" on-event=\"state-ready\" condition-state-set=\"dim\" "
          "run-event=\"explode\" "
          "run-event-target=\"ui.sink\"/>"
          "</ui:view>",
          "victim=\"^.root.v\"");
    ASSERT_NE(view("ui.root.v"), nullptr);
    ASSERT_EQ(message(view("ui.root.v")->setState(CString("dim"), false)), "");
    run(0.2);
    EXPECT_EQ(view("ui.root.v"), nullptr);
    EXPECT_EQ(renderListeners(), 0);
}

// Bridged events arrive later, through the editor's event bridge.
TEST_F(ViewCommandTest, BridgedEventsArriveLater) {
    build("<ui:view name=\"v\"><ui:view-command name=\"c\" on-event=\"mouse-press\" run-event=\"ping\" "
          "run-event-target=\"ui.sink\" is-run-event-bridged=\"true\"/></ui:view>");
    ASSERT_EQ(press("ui.root.v"), "");
    EXPECT_TRUE(trace().empty());
    run(0.001);
    EXPECT_EQ(trace(), std::vector<std::string>{"ping ui.sink"});
}

} // namespace

} // namespace viewcommandtest
