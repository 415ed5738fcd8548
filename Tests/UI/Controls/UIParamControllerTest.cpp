// The value-editing controller on a headless editor over the in-process audio side: drags with the
// virtual pointer, fine drags, the pixel scale, scale and invert gestures, multi-group edits, the
// rate limit, wheel steps, resets, linked gestures and a controller destroyed mid-gesture. The
// controller is made from the product's own run-time template. Expected values are the formulas
// of the settings' default precisions evaluated here.
#include "UI/Support/ParamBindingSupport.h"

#include "UI/Controls/CUIParamController.h"
#include "UI/Views/CViewArea.h"
#include "UI/Views/CWindowSharedData.h"

#include <cmath>
#include <fstream>
#include <sstream>

namespace uiparamcontrollertest {

using namespace bindtest;

namespace {

// The settings' defaults: "drag-precision" 0.8, "shift-key-precision" 0.5, "mouse-wheel-precision" 0.5.
const double kDrag = 0.05 * std::pow(0.02, 0.8);
// This multiplies kDrag and is not a step of its own: 1 / (1.5 * 2.582) is about 0.258, so a fine
// drag or a fine wheel step changes the value by roughly a quarter of the plain one.
const double kShift = 1.0 / (1.5 * std::pow(20.0 / 3.0, 0.5));

// One run-time template of the product's editor definitions, as text.
std::string productTemplate(const std::string& name) {
    // The path is a macro that the build has to define. A file that does not open leaves the text
    // empty, so both searches below fail and the function returns an empty string instead of
    // stopping the test here.
    std::ifstream file(HALMIRA_UI_DEFINITION);
    std::stringstream text;
    text << file.rdbuf();
    const std::string all = text.str();
    const size_t start = all.find("<template name=\"" + name + "\">");
    // The search takes the first closing tag after the start, so a template that held another
    // template inside it would be cut short at the inner one.
    const size_t end = all.find("</template>", start);
    if (start == std::string::npos || end == std::string::npos) return "";
    // The 11 is the length of the closing tag, which belongs to the copied text.
    return all.substr(start, end + 11 - start);
}

// The ranges set the numbers in the tests. One plain unit of "band" is 0.01 normalised, 0 of
// "level" lies at 0.5, and one step of "mode" is 0.1, starting from 5. "mode" names the "step"
// converter, which definitions() adds to the shared ones.
constexpr const char* kControllerParams = R"(
            <audio:param name="band" element-size="1" is-storable="true" visual-name="Band"
                         converter="shared::audio.cvt.real" min-values="0" max-values="100" def-values="1,2,3"/>
            <audio:param name="solo" element-size="1" is-storable="true" is-single-group="true" visual-name="Solo"
                         converter="shared::audio.cvt.real" min-values="0" max-values="100" def-values="10"/>
            <audio:param name="level" element-size="1" is-storable="true" visual-name="Level"
                         converter="shared::audio.cvt.real" min-values="-24" max-values="24" def-values="0"/>
            <audio:param name="mode" element-size="1" is-storable="true" visual-name="Mode"
                         converter="shared::audio.cvt.step" min-values="0" max-values="10" def-values="5"/>
)";

// The group-selector of "p" is 1, so tests that drag "p" prepare group 1 of "b-band". The values
// in the "groups" list count from one: 1, 2 and 4 reach the groups that setNorm and norm call 0, 1
// and 3. The holder starts hidden so that a test can see a scale gesture show it.
constexpr const char* kControllerEditor = R"(
    <template name="test-controller-editor">
        <ui:ui-event-bridge>
            <ui:window-shared-data name="window-shared-data"/>
            <ui:dynamic-palette name="palette"/>
            <test:tap-connector name="interface-client-connector" base-connector="plugin.interface-base-connector"/>
            <test:param-interface-client name="interface-client" client-connector="^interface-client-connector"/>
            <ui:param-bridge name="b-band" interface-client="ui.interface-client" param="plugin.modMain.band"/>
            <ui:param-bridge name="b-solo" interface-client="ui.interface-client" param="plugin.modMain.solo"/>
            <ui:param-bridge name="b-level" interface-client="ui.interface-client" param="plugin.modMain.level"/>
            <ui:param-bridge name="b-mode" interface-client="ui.interface-client" param="plugin.modMain.mode"/>
            <ui:view name="root" is-root-view="true" width="300" height="200">
                <test:owner name="knob">
                    <ui:ui-param name="p" bridge="ui.b-band" group-selector="1"/>
                    <ui:ui-param name="q" bridge="ui.b-solo"/>
                    <ui:ui-param name="lv" bridge="ui.b-level" group-selector="0"/>
                    <ui:ui-param name="m" bridge="ui.b-mode" group-selector="0"/>
                </test:owner>
                <ui:value-list-manual name="groups">
                    <ui:textview-p content="One;1"/>
                    <ui:textview-p content="Two;2"/>
                    <ui:textview-p content="Four;4"/>
                </ui:value-list-manual>
                <core:object name="holder" is-hidden="1">
                    <core:object name="readout" title=""/>
                </core:object>
            </ui:view>
        </ui:ui-event-bridge>
    </template>
)";

// Each test gets a fresh world with the four parameters and one open editor. A test makes its own
// controllers, moves the virtual pointer, and then reads values back through the ui-params and the
// recorded undo and change lines through the tap.
class Controller : public HeadlessWorld {
public:
    // The order matters: the test types are registered before the base class sets up, and the
    // parameters get their info before the editor with their bridges opens. A fatal failure in
    // here keeps the test body from running, so the tests use root and shared without checking
    // them.
    void SetUp() override {
        registerBindingTypes();
        HeadlessWorld::SetUp();
        const std::vector<std::pair<CString, CString>> remaps{{CString("plugin"), CString("audio")}};
        for (const char* name : {"band", "solo", "level", "mode"})
            param(name)->bindInfoFromDefs(remaps, nullptr, CAudioParamChangeContext());
        editor = &openHeadless("test-controller-editor");
        ASSERT_EQ(editor->buildError, "");
        editor->poll();
        // Lines recorded while the editor opened are dropped, so the counts in a test begin at
        // zero.
        tap()->take();
        root = editor->ui->findChild(CString("root"));
        ASSERT_NE(root, nullptr);
        shared = dynamic_cast<CWindowSharedData*>(editor->ui->findChild(CString("window-shared-data")));
        ASSERT_NE(shared, nullptr);
        pointer(100.0, 100.0);
    }
    // The base definitions are extended as text, in three places. They must contain the converter
    // line and the "eq" object exactly as spelled here, since the positions found go straight into
    // insert.
    std::string definitions() const override {
        std::string defs = headlessDefinitions();
        const std::string cvt = "<audio:cvt-text name=\"text\"/>";
        defs.insert(defs.find(cvt) + cvt.size(),
                    "<audio:cvt-real name=\"step\" decimals=\"0\" is-discrete=\"true\"/>");
        const std::string anchor = "<core:object name=\"eq\">";
        defs.insert(defs.find(anchor), kControllerParams);
        const std::string end = "</definitions>";
        // Searching from the back finds the tag that closes the whole document, so both templates
        // land inside it, after everything else.
        defs.insert(defs.rfind(end), productTemplate("ui:ui-param-controller") + kControllerEditor);
        return defs;
    }

    // The cast relies on the editor template naming test:tap-connector as its connector. take()
    // hands over the recorded lines and starts a new list, so two calls in a row split a gesture
    // into before and after.
    TapConnector* tap() const { return dynamic_cast<TapConnector*>(editor->connector); }
    CParamBridge* bridge(const char* name) const {
        return dynamic_cast<CParamBridge*>(editor->ui->findChild(CString(name)));
    }
    // The full path is resolved from the editor's own root object, not from the fixture's root,
    // which is the view named "root" further down. The name "p" becomes "ui.root.knob.p".
    CUIParam* uiParam(const char* name) const {
        return dynamic_cast<CUIParam*>(
            editor->root->findObject(CString(("ui.root.knob." + std::string(name)).c_str())));
    }
    // A controller from the product's template, as a child of the root view.
    CUIParamController* controller(const char* name, std::vector<std::pair<const char*, const char*>> attrs) {
        // The attributes are handed to createChild rather than set afterwards, so the controller
        // has its ui-param, timer and orientation from its creation on.
        CAttrMap attributes;
        for (const auto& [key, value] : attrs) attributes.findOrInsertCStr(key)->value.setTextCStr(value);
        CUIParamController* out = nullptr;
        CError* error =
            root->createChild(out, CString("ui:ui-param-controller"), CString(name), true, &attributes);
        // This is EXPECT because ASSERT macros cannot be used in a function that returns a value.
        // After a failure the caller gets whatever createChild left in out, which starts as null.
        EXPECT_EQ(error, nullptr) << str(CError::getText(error));
        CError::destroy(error);
        tap()->take(); // the undo group's first pending entry
        return out;
    }
    // Only the shared input state changes and no event is sent, so a controller notices the
    // movement at its next drag() or advance-scale. y grows downward, which is why the tests raise
    // a value with a negative dy.
    void pointer(double x, double y) {
        shared->inputState().x = x;
        shared->inputState().y = y;
    }
    void moveBy(double dx, double dy) { pointer(shared->inputState().x + dx, shared->inputState().y + dy); }
    // The group counts from zero. The lines this write causes are taken at once, so that preparing
    // a start value is not counted as a change made by the gesture under test.
    void setNorm(const char* bridgeName, int32_t group, int32_t element, double v) {
        double values[4] = {v, 0, 0, 0};
        bridge(bridgeName)->setNormValues(group, element, values);
        tap()->take();
    }
    // With the default group of -1 the ui-param reads the group its group-selector names, which
    // for "p" is group 1. Pass a group to look at the others.
    double norm(const char* name, int32_t element, int32_t group = -1) {
        return uiParam(name)->getNormValue(element, group).v[0];
    }
    // A line counts when it begins with the prefix, so "reset" also counts the lines that "reset
    // g1" matches. End a prefix with a space where a number must match in full.
    static int count(const std::vector<std::string>& lines, const char* prefix) {
        int n = 0;
        for (const std::string& line : lines) n += line.rfind(prefix, 0) == 0 ? 1 : 0;
        return n;
    }

    // These point into the editor that SetUp opened. The fixture does not delete them.
    HeadlessEditor* editor = nullptr;
    CObject* root = nullptr;
    CWindowSharedData* shared = nullptr;
};

// Every case starts again from 0.1 with a new controller, which is destroyed at the end of the
// round so that the name "ctl" is free for the next one.
TEST_F(Controller, ShiftDragFollowsTheDragAndShiftFactors) {
    struct Case {
        bool fine;
        double pixelScale;
        double pointerMove; // pointer units, upward
        double expected;
    };
    const Case cases[] = {
        {false, 1.0, 100.0, 100.0 * kDrag},
        {true, 1.0, 100.0, 100.0 * kDrag * kShift},
        // The same physical movement at pixel scale 2 changes the value by the same amount.
        {false, 2.0, 100.0, 100.0 * kDrag},
        {true, 2.0, 100.0, 100.0 * kDrag * kShift},
    };
    // The cases are built from the same constants as the expectations, so these two literal
    // numbers are what catches a mistake in the formulas at the top.
    EXPECT_NEAR(100.0 * kDrag, 0.21867, 1e-5);
    EXPECT_NEAR(100.0 * kDrag * kShift, 0.05646, 1e-5);
    auto* view = dynamic_cast<CView*>(root);
    ASSERT_NE(view, nullptr);
    ASSERT_NE(view->area(), nullptr);
    double* record = view->area()->scaleRecord();
    ASSERT_NE(record, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.fine) + " scale " + std::to_string(c.pixelScale));
        // The record holds the scale and its reciprocal side by side, for example 2 and 0.5. Both
        // have to be written, or the two would disagree.
        record[0] = c.pixelScale;
        record[1] = 1.0 / c.pixelScale;
        setNorm("b-band", 1, 0, 0.1);
        CUIParamController* ctl = controller("ctl", {{"ui-param", "ui.root.knob.p"}});
        ctl->startDrag(1, 0, 1, nullptr, false, false);
        // The y offset is negated because the table gives the movement upward.
        moveBy(0.0, -c.pointerMove);
        ctl->drag(c.fine, false, false);
        EXPECT_NEAR(norm("p", 0), 0.1 + c.expected, 1e-9);
        ctl->finishEdit();
        ctl->destroy();
    }
}

TEST_F(Controller, HorizontalControllerRaisesToTheRightWhateverAxisTheCallerGives) {
    setNorm("b-band", 1, 0, 0.5);
    CUIParamController* ctl = controller("ctl", {{"ui-param", "ui.root.knob.p"}, {"is-vertical", "false"}});
    ctl->startDrag(1, 0, 1, nullptr, false, false);
    // The caller passed false for the horizontal axis, yet the 10 units along x count, because the
    // controller itself is not vertical: 0.5 becomes about 0.5219.
    moveBy(10.0, 0.0);
    ctl->drag(false, false, false);
    EXPECT_NEAR(norm("p", 0), 0.5 + 10.0 * kDrag, 1e-9);
    ctl->finishEdit();
    // A caller-given horizontal axis on a vertical controller: the offset is read along x, the
    // sign follows the controller's own orientation (vertical: no flip), so right lowers it.
    CUIParamController* vertical = controller("vertical", {{"ui-param", "ui.root.knob.p"}});
    // The start is read back because the first controller left the value raised, at about 0.5219.
    // The second drag lowers it by the same amount, to 0.5.
    const double start = norm("p", 0);
    vertical->startDrag(1, 0, 1, nullptr, true, false);
    moveBy(10.0, 0.0);
    vertical->drag(false, false, false);
    EXPECT_NEAR(norm("p", 0), start - 10.0 * kDrag, 1e-9);
    vertical->finishEdit();
}

TEST_F(Controller, ScaleAboutZeroDecibelsShowsThePercentage) {
    // In the range -24 to 24, +6 is (6 + 24) / 48 = 0.625 normalised.
    setNorm("b-level", 0, 0, (6.0 + 24.0) / 48.0);
    CUIParamController* ctl = controller("ctl", {{"ui-param", "ui.root.knob.lv"},
                                                 {"is-axis-zero", "true"},
                                                 {"scale-readout", "ui.root.holder.readout"}});
    CObject* holder = root->findChild(CString("holder"));
    CObject* readout = holder->findChild(CString("readout"));
    CAttrMap start;
    start.findOrInsertCStr("element")->value.setInt(0);
    start.findOrInsertCStr("element-count")->value.setInt(1);
    ASSERT_EQ(takeMessage(ctl->runEvent(CString("start-scale"), start)), "");
    EXPECT_EQ(str(readout->getAttrString("title")), "100%");
    EXPECT_EQ(holder->getAttrInt("is-hidden"), 0);
    // With is-axis-zero the axis is the place of plain 0, (0 + 24) / 48, and not the middle of the
    // values being scaled, which would be 0.625 here.
    EXPECT_DOUBLE_EQ(ctl->axisCenter(), 0.5);
    // The pointer goes down about 686 units. The factor starts at 1 and loses 1.5. The value then
    // lands at 0.5 + 0.125 * -0.5 = 0.4375, which is 0.4375 * 48 - 24 = -3 in plain units.
    moveBy(0.0, 1.5 / kDrag); // downward: delta 1.5, factor -0.5
    CAttrMap move;
    ASSERT_EQ(takeMessage(ctl->runEvent(CString("advance-scale"), move)), "");
    EXPECT_EQ(str(readout->getAttrString("title")), "-50%");
    EXPECT_NEAR(uiParam("lv")->getValue(0).v[0], -3.0, 1e-9); // +6 dB mirrored and halved
    ASSERT_EQ(takeMessage(ctl->runEventNoArgs(CString("finish-scale"))), "");
    EXPECT_EQ(holder->getAttrInt("is-hidden"), 1);
}

// The three start values tell the middle of the span from the average: (0.1 + 0.4) / 2 is 0.25,
// while the average is about 0.267 and would send 0.1 to about 0.433 instead of 0.4.
TEST_F(Controller, InvertMirrorsEveryElementInOneUndoEntry) {
    setNorm("b-band", 1, 0, 0.1);
    setNorm("b-band", 1, 1, 0.4);
    setNorm("b-band", 1, 2, 0.3);
    CUIParamController* ctl = controller("ctl", {{"ui-param", "ui.root.knob.p"}});
    CAttrMap args;
    args.findOrInsertCStr("scale")->value.setTextCStr("-1.0");
    ASSERT_EQ(takeMessage(ctl->runEvent(CString("scale"), args)), "");
    // Axis: the middle of the values' span, 0.25.
    EXPECT_NEAR(norm("p", 0), 0.4, 1e-12);
    EXPECT_NEAR(norm("p", 1), 0.1, 1e-12);
    EXPECT_NEAR(norm("p", 2), 0.2, 1e-12);
    const auto lines = tap()->take();
    // The single "create" is the pending entry for the next gesture, since controller() has
    // already taken the line of the first one. Three changes with one submit mean that one undo
    // step brings all elements back.
    EXPECT_EQ(count(lines, "create"), 1);
    EXPECT_EQ(count(lines, "submit"), 1);
    EXPECT_EQ(count(lines, "change"), 3);
}

TEST_F(Controller, ScaleWithoutAFactorDoesNothing) {
    CUIParamController* ctl = controller("ctl", {{"ui-param", "ui.root.knob.p"}});
    // The cast gives both list items the same type, without which the loop's list would not
    // compile. The null stands for an event with no "scale" attribute at all.
    for (const char* value : {static_cast<const char*>(nullptr), "abc"}) {
        CAttrMap args;
        if (value) args.findOrInsertCStr("scale")->value.setTextCStr(value);
        ASSERT_EQ(takeMessage(ctl->runEvent(CString("scale"), args)), "");
        // No lines at all means that not even an empty undo entry was submitted.
        EXPECT_TRUE(tap()->take().empty());
    }
}

TEST_F(Controller, MultiGroupDragReachesEveryListedGroupAndNamesThemAll) {
    // The start values differ so that each group shows its own result: the drag adds the same 0.1
    // to every one of them instead of copying the value of the current group.
    setNorm("b-band", 0, 0, 0.95);
    setNorm("b-band", 1, 0, 0.5);
    setNorm("b-band", 3, 0, 0.2);
    CUIParamController* ctl =
        controller("ctl", {{"ui-param", "ui.root.knob.p"}, {"active-audio-groups", "ui.root.groups"}});
    ctl->isMultiGroupEdit = true;
    ctl->startDrag(1, 0, 1, nullptr, false, false);
    // Dividing by kDrag turns a wanted change into pointer units: 0.1 needs about 45.7 units
    // upward.
    moveBy(0.0, -0.1 / kDrag);
    ctl->drag(false, false, false);
    EXPECT_NEAR(norm("p", 0, 1), 0.6, 1e-9);
    // 0.95 + 0.1 would be 1.05. The clamp in this group leaves the full 0.1 to the other two.
    EXPECT_NEAR(norm("p", 0, 0), 1.0, 1e-12); // clamped by the bridge
    EXPECT_NEAR(norm("p", 0, 3), 0.3, 1e-9);
    ctl->finishEdit();
    // The title counts groups from one, so group 0 appears as (1) and group 3 as (4).
    EXPECT_EQ(str(ctl->undoGroup().lastTitle()), "Band change (1) (2) (4)");
    const auto lines = tap()->take();
    EXPECT_EQ(count(lines, "submit"), 1);

    // A later plain reset touches the current group only, as one entry.
    ctl->isMultiGroupEdit = false;
    // The reset runs with no drag open and must therefore open and submit an entry by itself. The
    // new pending entry shows up as the one "create" below.
    ctl->resetElements(0, 1);
    const auto resets = tap()->take();
    EXPECT_EQ(count(resets, "reset"), 1);
    // The recorded lines count groups from zero: g1 is the group that the title above calls (2).
    EXPECT_EQ(count(resets, "reset g1"), 1);
    EXPECT_EQ(count(resets, "create"), 1);
}

TEST_F(Controller, RateLimitedDragWritesOncePerTickWithTheLastValue) {
    setNorm("b-band", 1, 0, 0.2);
    // The timer tag selects a timer that fires only when the test calls tick(), so the test
    // decides when held values are written and does not depend on real time.
    CUIParamController* ctl = controller(
        "ctl", {{"ui-param", "ui.root.knob.p"}, {"timer-tag", "test-manual-timer"}, {"update-fps", "15"}});
    auto* timer = dynamic_cast<ManualTimer*>(ctl->updateTimer());
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->fps, 15.0);
    ctl->startDrag(1, 0, 1, nullptr, false, false);
    for (int i = 0; i < 10; ++i) {
        moveBy(0.0, -3.0);
        ctl->drag(false, false, false);
    }
    // Ten drag calls have run and none has written: the values are held until the timer fires.
    EXPECT_EQ(count(tap()->take(), "change"), 0);
    timer->tick();
    const auto lines = tap()->take();
    ASSERT_EQ(count(lines, "change"), 1);
    // The one write carries the sum of all ten moves, 30 units or about 0.066, and not just the
    // last 3 units.
    EXPECT_NEAR(norm("p", 0), 0.2 + 30.0 * kDrag, 1e-9);
    ctl->finishEdit();
    EXPECT_EQ(count(tap()->take(), "submit"), 1);
}

TEST_F(Controller, HeldValuesOfADiscreteParameterAreSnapped) {
    CUIParamController* ctl = controller(
        "ctl", {{"ui-param", "ui.root.knob.m"}, {"timer-tag", "test-manual-timer"}, {"update-fps", "15"}});
    ctl->startDrag(1, 0, 1, nullptr, false, false);
    // 0.13 normalised is 1.3 steps of the 0 to 10 range, so the held value is 6.3 and the tick
    // must write 6. The exact comparison below would fail on an unsnapped value.
    moveBy(0.0, -0.13 / kDrag); // 5 + 1.3 plain units
    ctl->drag(false, false, false);
    dynamic_cast<ManualTimer*>(ctl->updateTimer())->tick();
    EXPECT_DOUBLE_EQ(uiParam("m")->getValue(0).v[0], 6.0);
    ctl->finishEdit();
}

TEST_F(Controller, LimitAtRangeStopsAtTheTopAndReversesAtOnce) {
    setNorm("b-band", 1, 0, 0.9);
    CUIParamController* ctl = controller("ctl", {{"ui-param", "ui.root.knob.p"}});
    ctl->startDrag(1, 0, 1, nullptr, false, false);
    // 160 units would add about 0.35 to 0.9, far past the top. Single steps are used because the
    // limit is taken at whichever move first passes it.
    for (int i = 0; i < 160; ++i) {
        moveBy(0.0, -1.0);
        ctl->drag(false, false, true);
    }
    EXPECT_DOUBLE_EQ(norm("p", 0), 1.0);
    // The limit was taken at the first move past 1.0001: 46 units up.
    const int limit = int(std::ceil(0.1001 / kDrag));
    // 0.1001 / kDrag is about 45.8, so the limit is 46. Ten units back leave 36, or about 0.979.
    // Had the drag kept counting, the pointer would first have to undo the 114 units past the
    // limit before the value moved.
    moveBy(0.0, 10.0);
    ctl->drag(false, false, true);
    EXPECT_NEAR(norm("p", 0), 0.9 + (limit - 10) * kDrag, 1e-9);
    ctl->finishEdit();
}

TEST_F(Controller, LinkedUIParametersShareTheGesturesEntry) {
    CUIParamController* ctl = controller("ctl", {{"ui-param", "ui.root.knob.p"}});
    ctl->startDrag(1, 0, 1, nullptr, false, false);
    moveBy(0.0, -10.0);
    ctl->drag(false, false, false);
    ASSERT_TRUE(ctl->isEditOpen());
    CUIParam* follower = uiParam("q");
    // The follower joins the undo group before its edit begins, so that its change is recorded in
    // the entry the open gesture already uses. "q" sits on another bridge than "p", so two
    // different parameters are involved.
    ctl->addToUndoGroup(follower);
    follower->beginEdit(false, -1, nullptr, true);
    CUIValue v;
    v.v[0] = 0.7;
    follower->setNormValue(0, -1, v);
    follower->endEdit(true);
    ctl->finishEdit();
    const auto lines = tap()->take();
    EXPECT_EQ(count(lines, "submit"), 1);
    EXPECT_EQ(count(lines, "create"), 1); // the next pending entry
    // Both parameters' changes went into the one entry the gesture submitted.
    const std::string submitted = lines[lines.size() - 2];
    // The submitted entry is the last line but one, because submitting is followed at once by the
    // "create" of the next pending entry. The text after "submit " is the entry's id.
    ASSERT_EQ(submitted.rfind("submit ", 0), 0u);
    const std::string id = submitted.substr(7);
    // The space at the end keeps id 1 from also matching id 12. Together with the total of 2 below
    // it shows that no change went into another entry.
    EXPECT_EQ(count(lines, ("change u" + id + " ").c_str()), 2);
    EXPECT_EQ(count(lines, "change"), 2);
}

TEST_F(Controller, AFollowerOnTheSameBridgeOpensNoEditOfItsOwn) {
    CUIParamController* master = controller("master", {{"ui-param", "ui.root.knob.p"}});
    CUIParamController* follower = controller("follower", {{"ui-param", "ui.root.knob.p"}});
    master->startDrag(1, 0, 1, nullptr, false, false);
    // The follower names the master as its fourth argument. Both controllers edit "p", so the
    // master's open edit already covers the bridge.
    follower->startDrag(1, 1, 1, master, false, false);
    moveBy(0.0, -10.0);
    master->drag(false, false, false);
    follower->drag(false, false, false);
    EXPECT_TRUE(master->isEditOpen());
    EXPECT_FALSE(follower->isEditOpen());
    // The follower finishes first, while the master's edit is still open, and this must not submit
    // anything by itself.
    follower->finishEdit();
    master->finishEdit();
    EXPECT_EQ(count(tap()->take(), "submit"), 1);
}

TEST_F(Controller, DiscreteWheelStepsFollowTheSignOfTheDelta) {
    CUIParamController* ctl = controller("ctl", {{"ui-param", "ui.root.knob.m"}});
    struct Case {
        double delta;
        double plain;
    };
    // The cases build on each other, starting from the default of 5: 6, 5, 5, 5, 5, 6. The size of
    // the delta does not matter once it counts, as 0.5 and 1.0 both give one step, while 0.005 and
    // -0.01 are too small to give one.
    const Case cases[] = {{0.5, 6.0}, {-0.5, 5.0}, {0.005, 5.0}, {0.0, 5.0}, {-0.01, 5.0}, {1.0, 6.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.delta);
        ctl->wheel(0, 1, false, c.delta);
        EXPECT_DOUBLE_EQ(uiParam("m")->getValue(0).v[0], c.plain);
    }
}

TEST_F(Controller, ContinuousWheelStepUsesTheWheelFactor) {
    setNorm("b-band", 1, 0, 0.5);
    CUIParamController* ctl = controller("ctl", {{"ui-param", "ui.root.knob.p"}});
    // This is 0.2 * 0.158, about 0.0316 for a delta of 1. The fine step back is about 0.0082, so
    // the value ends near 0.5235.
    const double wheel = 0.2 * std::pow(0.025, 0.5);
    ctl->wheel(0, 1, false, 1.0);
    EXPECT_NEAR(norm("p", 0), 0.5 + wheel, 1e-9);
    ctl->wheel(0, 1, true, -1.0);
    EXPECT_NEAR(norm("p", 0), 0.5 + wheel - wheel * kShift, 1e-9);
}

TEST_F(Controller, DestroyedMidGestureAppliesHeldValuesAndClosesTheEdit) {
    setNorm("b-band", 1, 0, 0.2);
    CUIParamController* ctl = controller(
        "ctl", {{"ui-param", "ui.root.knob.p"}, {"timer-tag", "test-manual-timer"}, {"update-fps", "15"}});
    ctl->startDrag(1, 0, 1, nullptr, false, false);
    moveBy(0.0, -10.0);
    ctl->drag(false, false, false);
    // The tick writes the first 10 units, so that only the second 10 are still held when the
    // controller goes away.
    dynamic_cast<ManualTimer*>(ctl->updateTimer())->tick();
    moveBy(0.0, -10.0);
    ctl->drag(false, false, false); // held, not yet written
    ASSERT_EQ(shared->activeDrags().count(), 1);
    ctl->destroy();
    // Both halves must be there: 0.2 + 20 * kDrag is about 0.2437, while losing the held part
    // would leave about 0.2219. ctl is gone by now, so the checks go through the ui-param and the
    // shared data.
    EXPECT_NEAR(norm("p", 0), 0.2 + 20.0 * kDrag, 1e-9);
    EXPECT_EQ(uiParam("p")->editDepth(), 0);
    EXPECT_EQ(shared->activeDrags().count(), 0);
    const auto lines = tap()->take();
    EXPECT_EQ(count(lines, "submit"), 1);
}

} // namespace

} // namespace uiparamcontrollertest
