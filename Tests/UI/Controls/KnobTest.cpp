// The knob on the product's editor and instance: built from the product's knob template over the
// band gains of "eq-params", bound to its element in the current channel group, edited through its
// controller by drags, wheel steps, resets and "adjust-value", each gesture one undo entry and one
// host gesture; linked knobs, every-group edits with the multi-change display, the angle mapping of
// radial drags, and a gesture that outlives the knob's enabled state.
#include "UI/Support/ReadOutSupport.h"

#include "UI/Binding/CUIParam.h"
#include "UI/Binding/CValueList.h"
#include "UI/Colors/CViewColorTable.h"
#include "UI/Controls/CCaption.h"
#include "UI/Controls/CKnob.h"
#include "UI/Controls/CKnobLabels.h"
#include "UI/Controls/CMultiChangeDisplay.h"
#include "UI/Controls/CReadOut.h"
#include "UI/Controls/CUIParamController.h"
#include "UI/Views/CGlobalSettings.h"
#include "UI/Views/CViewArea.h"
#include "UI/Views/CWindowSharedData.h"

#include <fstream>
#include <numbers>
#include <regex>
#include <sstream>

namespace knobtest {

namespace {

using namespace readouttest;

// The product's multi-change display as "test:knob-multichange", its routing-label list replaced
// by a plain list: the routing labels need the audio side's routing, which other tests cover.
// The product's template `name` as written in the product definition (empty when absent).
std::string knobProductTemplate(const std::string& name) {
    // HALMIRA_UI_DEFINITION is a macro that must expand to the path of the definition. If the file
    // does not open, the text stays empty, both searches fail and the caller gets an empty string
    // instead of an error.
    std::ifstream file(HALMIRA_UI_DEFINITION);
    std::stringstream text;
    text << file.rdbuf();
    const std::string all = text.str();
    // The search text ends in the closing quote and ">", so a template is found only when its name
    // is the sole attribute of the opening tag. The quote also keeps "ui:knob-unit" from matching
    // "ui:knob-unit-large".
    const size_t start = all.find("<template name=\"" + name + "\">");
    const size_t end = all.find("</template>", start);
    if (start == std::string::npos || end == std::string::npos) return "";
    // The 11 is the length of "</template>", so the closing tag is part of the result. The cut
    // ends at the first closing tag after the start.
    return all.substr(start, end + 11 - start);
}

std::string knobMultiChangeTemplate() {
    // The work is done on the product's text, so the test copy follows changes in the product's
    // template. A pattern that no longer matches leaves the text as it is without any error; both
    // replacements depend on how the tags are written in the definition.
    std::string out = knobProductTemplate("ui:multichange-display");
    // "[^>]*" keeps the match inside one tag, so the replacement cannot swallow the elements that
    // follow. The list keeps its name, because other parts look it up as "active-audio-groups".
    out = std::regex_replace(out, std::regex("<ui:value-list name=\"active-audio-groups\"[^>]*/>"),
                             "<ui:value-list-manual name=\"active-audio-groups\"/>");
    // The copy gets a name of its own so that it can be registered beside the product's template.
    // knob() asks for it by this name.
    return std::regex_replace(out, std::regex("name=\"ui:multichange-display\""),
                              "name=\"test:knob-multichange\"");
}

// The product's knob labels with small circles, as a definition asks for them: the attribute is
// read when the labels are made, so it has to be there from their first init.
std::string knobSmallCircleLabelsTemplate() {
    std::string out = knobProductTemplate("ui:knob-labels");
    // The trailing space in the pattern matters: it picks the element's opening tag with its
    // attributes. The template's name attribute holds the same word but has a quote before it
    // instead of "<", so it is untouched here.
    out = std::regex_replace(out, std::regex("<ui:knob-labels "),
                             "<ui:knob-labels use-small-circles=\"true\" ");
    // Renaming comes last and touches only the name attribute. The small-circles test passes the
    // new name to a knob through "knob-labels-tag".
    return std::regex_replace(out, std::regex("name=\"ui:knob-labels\""), "name=\"test:knob-labels-small\"");
}

// Fixture for the knob tests. SetUp builds the parts a knob refers to by path: a list of three
// groups, a group selector and two extra parameter bridges. knob() then makes a unit bound to
// them, and press(), moveUp() and release() play a drag by changing the window's pointer state and
// sending the events.
class KnobTest : public ProductEditorRig {
protected:
    void SetUp() override {
        ProductEditorRig::SetUp();
        // A failed ASSERT in the base SetUp returns from that function only, so this one has to
        // stop by itself before it uses an editor that may not be there.
        if (HasFatalFailure()) return;
        addTemplates(knobMultiChangeTemplate() + knobSmallCircleLabelsTemplate());
        // The list is made before the selector that names it as "ui.knob-groups". Its three
        // entries are why the tests loop over groups 0 to 2; the selector starts on group 0, which
        // is the group the knobs show.
        auto* groups = dynamic_cast<CValueList*>(add(ui, "ui:value-list-manual", "knob-groups", {}));
        ASSERT_NE(groups, nullptr);
        CStringArray items;
        for (const char* item : {"One;1", "Two;2", "Three;3"}) items.addCStr(item);
        ASSERT_EQ(takeMessage(groups->setValues(items)), "");
        ASSERT_NE(add(ui, "ui:param-group-selector", "knob-group-selector",
                      {{"group-index", "0"},
                       {"active-groups-list", "ui.knob-groups"},
                       {"interface-client", "ui.interface-client"}}),
                  nullptr);
        // Two bridges beyond the gain: "b-show-all" lets the adjust-value test switch between the
        // current channel group and the whole set, and "b-routing" serves the test of a parameter
        // with a single group.
        for (const auto& [name, param] :
             {std::pair{"b-show-all", "plugin.modMain.io-params.show-all-channels"},
              std::pair{"b-routing", "plugin.modMain.io-params.in-routing"}})
            ASSERT_NE(add(ui, "ui:param-bridge", name,
                          {{"interface-client", "ui.interface-client"}, {"param", param}}),
                      nullptr);
        poll();
        // The tests write straight into this object, for example the radial mode or the label
        // switch. It is looked up in the editor of the running test, so such changes have to be
        // made again in each test that needs them.
        settings = dynamic_cast<CGlobalSettings*>(editor->findObject(CString("ui.global-settings")));
        ASSERT_NE(settings, nullptr);
    }

    // A knob unit of the product's kind on the gain of band "element" (default 2).
    CKnob* knob(const char* name, std::map<std::string, std::string> extra = {},
                const char* templateName = "ui:knob-unit") {
        std::map<std::string, std::string> attrs{{"bridge", "ui.b-gain"},
                                                 {"group-selector", "ui.knob-group-selector"},
                                                 {"element", "2"},
                                                 {"active-audio-groups", "ui.knob-groups"}};
        // Assigning by key lets a caller replace a default as well as add an attribute:
        // {"element", "3"} wins over the "2" above, and {"bridge", ""} gives a knob without a
        // parameter.
        for (const auto& [key, value] : extra) attrs[key] = value;
        CObject* unit = add(root, templateName, name, attrs);
        if (!unit) return nullptr;
        // The template makes a container, and the knob proper is its child "knob-base". The
        // returned pointer is that child, while paths such as "^other" name the container. ASSERT
        // macros need a void function, so failures here are reported with EXPECT and a null return
        // that callers must check.
        auto* made = dynamic_cast<CKnob*>(unit->findChild(CString("knob-base")));
        EXPECT_NE(made, nullptr);
        if (!made) return nullptr;
        // The display is hung under the knob by the name the Alt tests look up. The layout follows
        // at once, because the pointer helpers compute positions from the knob's centre in pixels.
        EXPECT_NE(add(made, "test:knob-multichange", "multichange-display", {}), nullptr);
        EXPECT_EQ(layout(), "");
        return made;
    }
    // Reads the parameter itself, not the value the knob shows, so a test can compare the two. The
    // element is taken from the knob at the time of the call and the group defaults to 0, the
    // selector's start.
    double norm(CKnob* k, int32_t group = 0) { return k->uiParam()->getNormValue(k->element(), group).v[0]; }
    double display(CKnob* k, int32_t group = 0) { return k->uiParam()->normToDisplay(0, norm(k, group)); }
    // Writes a gain in display units (dB) for a group through the knob's UI parameter; callers
    // count undo entries and host gestures from after it.
    void setGain(CKnob* k, int32_t group, double decibels) {
        // The write is bracketed by beginEdit() and endEdit(), so it counts as an edit of its own.
        // It goes to the knob's present element, and poll() then lets the change arrive, so that
        // shownValue() can be read straight after the call.
        CUIValue v;
        v.v[0] = k->uiParam()->displayToNorm(0, decibels);
        k->uiParam()->beginEdit();
        k->uiParam()->setNormValue(k->element(), group, v);
        k->uiParam()->endEdit();
        poll();
    }
    CParamBridge* bridge(const char* name) {
        // Gives null when the child is missing or of another type. The adjust-value test uses the
        // result without a check, so the name has to be one that was made in SetUp.
        return dynamic_cast<CParamBridge*>(ui->findChild(CString(name)));
    }
    CWindowSharedData* shared() {
        // This object holds the pointer state that relative drags read and the time stamp that
        // drives the glow. Tests set both by hand, so no result depends on a real mouse or clock.
        return dynamic_cast<CWindowSharedData*>(editor->findObject(CString("ui.window-shared-data")));
    }
    // Pointer positions relative to the knob's centre, in pixels.
    CAttrMap at(CKnob* k, double dx, double dy, std::map<std::string, double> more = {}) {
        // The position overwrites any "x" or "y" a caller put into the map. Since y grows
        // downwards, a negative dy lies above the centre. The map is taken by value, so flags can
        // be reused for the next event.
        more["x"] = k->centerXPixels() + dx;
        more["y"] = k->centerYPixels() + dy;
        return eventArgs(more);
    }
    // The error is handed back to the caller, which passes it to takeMessage(); an empty text
    // means that the event went through.
    CError* send(CKnob* k, const char* event, CAttrMap args) { return k->runEvent(CString(event), args); }
    // A left or right drag from the centre that moves the window's pointer up by units.
    void press(CKnob* k, std::map<std::string, double> flags = {}, bool right = false) {
        // The last position is set equal to the present one so that the drag starts with no
        // travel. Otherwise the distance left from an earlier gesture could be counted as the
        // first movement. Point (1, 1) lies inside the inner radius, so the press is a relative
        // drag even in radial mode.
        shared()->inputState().x = 100;
        shared()->inputState().y = 100;
        shared()->inputState().lastX = 100;
        shared()->inputState().lastY = 100;
        ASSERT_EQ(takeMessage(send(k, right ? "mouse-press-r" : "mouse-press", at(k, 1, 1, flags))), "");
    }
    void moveUp(CKnob* k, double units, std::map<std::string, double> flags = {}) {
        // Up means a smaller y. The event's own position stays at (1, 1) in each step, so the
        // change of value the tests expect can come only from the window's pointer state.
        shared()->inputState().y -= units;
        ASSERT_EQ(takeMessage(send(k, "mouse-move", at(k, 1, 1, flags))), "");
    }
    void release(CKnob* k, bool right = false) {
        // The event has to name the same button as the press, so a caller that pressed the right
        // one passes true here too. poll() runs before the tests count undo entries and host
        // gestures.
        ASSERT_EQ(takeMessage(send(k, right ? "mouse-release-r" : "mouse-release", at(k, 1, 1))), "");
        poll();
    }

    // Found in the editor's tree by SetUp and not owned by the fixture.
    CGlobalSettings* settings = nullptr;
};

// ================================================================================================
// Binding

TEST_F(KnobTest, FollowsItsElementInTheCurrentGroupAndElementMinusOneDisables) {
    CKnob* k = knob("unit");
    ASSERT_NE(k, nullptr);
    ASSERT_NE(k->uiParam(), nullptr);
    ASSERT_NE(k->controller(), nullptr);
    EXPECT_TRUE(k->isEnabled());
    // Compared without a tolerance: the knob takes over the parameter's number as it is, so no
    // rounding may come between the two.
    EXPECT_EQ(k->shownValue(), norm(k));
    setGain(k, 0, 6.0);
    EXPECT_NEAR(display(k), 6.0, 1e-9);
    EXPECT_EQ(k->shownValue(), norm(k));
    const double shown = k->shownValue();
    setGain(k, 1, -12.0); // another group
    EXPECT_EQ(k->shownValue(), shown);

    // Element -1 stands for no element. The whole drag and the wheel step below must still return
    // without an error, yet leave no undo entry and no open drag.
    ASSERT_EQ(takeMessage(k->setAttrInt(CString("element"), -1, true)), "");
    EXPECT_FALSE(k->isEnabled());
    // Counted after the two setGain() calls, which add entries of their own.
    const size_t steps = undoSteps();
    press(k);
    moveUp(k, 40);
    release(k);
    ASSERT_EQ(takeMessage(send(k, "mouse-wheel", at(k, 0, 0, {{"delta", 1}}))), "");
    poll();
    EXPECT_EQ(undoSteps(), steps);
    EXPECT_EQ(k->dragMode(), CKnob::kNoDrag);

    // A valid element brings the knob back without making it anew, and it must show band 3's
    // value, not the one it held for band 2.
    ASSERT_EQ(takeMessage(k->setAttrInt(CString("element"), 3, true)), "");
    EXPECT_TRUE(k->isEnabled());
    EXPECT_EQ(k->shownValue(), k->uiParam()->getNormValue(3, 0).v[0]);
}

TEST_F(KnobTest, AnUpdateWithinTheRoundingOfTheShownValueIsNotTaken) {
    CKnob* k = knob("unit");
    ASSERT_NE(k, nullptr);
    const double shown = k->shownValue();
    // The same value once more, and a change of another element range: nothing taken.
    ASSERT_EQ(takeMessage(k->onUIParamChange(k->uiParam(), 0, 0)), "");
    EXPECT_EQ(k->shownValue(), shown);
    // The counter-check: a real change of 3 dB must get through. Without it, a knob that ignored
    // all updates would pass this test.
    setGain(k, 0, 3.0);
    EXPECT_NE(k->shownValue(), shown);
}

TEST_F(KnobTest, ColourSlotsWithoutASwatch) {
    CKnob* k = knob("unit");
    ASSERT_NE(k, nullptr);
    const CStringArray& slots = k->colorTable()->slotNames();
    // Guards the indexing below. More slots may follow, but the first five are fixed in both name
    // and order.
    ASSERT_GE(slots.count(), 5);
    const std::vector<std::string> expected{"", "Indicator", "/", "/RulerLabelText", "/KnobHoverGlow"};
    for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(str(slots[i]), expected[size_t(i)]) << i;
}

TEST_F(KnobTest, EndCaptionsTakeTwoLabelValuesOnly) {
    CKnob* k = knob("unit");
    ASSERT_NE(k, nullptr);
    // The labels are a sibling of the knob inside the unit, hence the step up to the parent.
    CObject* labels = k->parent()->findChild(CString("labels"));
    ASSERT_NE(labels, nullptr);
    auto* values = dynamic_cast<CValueList*>(labels->findChild(CString("values")));
    ASSERT_NE(values, nullptr);
    CObject* low = labels->findChild(CString("label-min"));
    CObject* high = labels->findChild(CString("label-max"));
    struct Case {
        std::vector<const char*> items;
        const char* low;
        const char* high;
    };
    // The order of the cases matters. Three values are not a pair of ends, so the second case must
    // leave the captions of the first, "-24" and "+24", in place; the third then shows that a new
    // pair is still taken.
    for (const Case& c : {Case{{"-24", "+24"}, "-24", "+24"}, Case{{"a", "b", "c"}, "-24", "+24"},
                          Case{{"0", "10"}, "0", "10"}}) {
        CStringArray items;
        for (const char* item : c.items) items.addCStr(item);
        ASSERT_EQ(takeMessage(values->setValues(items)), "");
        EXPECT_EQ(str(low->getAttrString("title")), c.low);
        EXPECT_EQ(str(high->getAttrString("title")), c.high);
    }
}

TEST_F(KnobTest, LinkedKnobsAreNamedByTheirContainers) {
    knob("other");
    // Split at single spaces, the text gives four pieces: "^other", an empty one from the double
    // space, "^unit" and "^missing". Two of them drop out because they name the knob itself.
    CKnob* k = knob("unit", {{"linked-knob", "^other  ^unit ^missing"}});
    ASSERT_NE(k, nullptr);
    k->resolveLinkedKnobs();
    // "^other" and "^missing"; the empty piece and "^unit" lead back to the knob itself.
    EXPECT_EQ(k->linkedKnobCount(), 2u);
}

// The delta is subtracted in dB, so a positive one lowers the gain: 6 - 1.5 = 4.5, while "-2e0"
// raises 6 to 8. With all channels on, the three groups move by the same amount. A comma works as
// the decimal sign, but text with a rest such as "1.5dB" is refused as a whole.
TEST_F(KnobTest, AdjustValueLowersEverySnapshotValueInOneUndoEntry) {
    struct Case {
        const char* delta;
        bool allChannels;
        double expected[3]; // dB in groups 0, 1, 2 after the event, from 6, 3 and 0
    };
    const Case cases[] = {
        {"1,5", false, {4.5, 3.0, 0.0}},  {"1.5", true, {4.5, 1.5, -1.5}}, {"-2e0", false, {8.0, 3.0, 0.0}},
        {"0", true, {6.0, 3.0, 0.0}},     {"abc", true, {6.0, 3.0, 0.0}},  {"", true, {6.0, 3.0, 0.0}},
        {"1.5dB", true, {6.0, 3.0, 0.0}},
    };
    CKnob* k = knob("unit", {{"show-all-channels-bridge", "ui.b-show-all"}});
    ASSERT_NE(k, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.delta) + (c.allChannels ? " all" : " current"));
        // Restores 6, 3 and 0 dB before each case, since the cases share one knob and the previous
        // one may have moved the values.
        for (int32_t g = 0; g < 3; ++g) setGain(k, g, 6.0 - 3.0 * g);
        const double on = c.allChannels ? 1.0 : 0.0;
        ASSERT_TRUE(bridge("b-show-all")->hasInfo());
        bridge("b-show-all")->setValues(0, 0, &on);
        poll();
        // Starts at -1, a value the switch never has here, so a read that writes nothing cannot
        // pass for "off".
        double shownAll = -1;
        bridge("b-show-all")->getValues(0, 0, &shownAll);
        ASSERT_EQ(shownAll, on);
        // Taken after the gains and the switch were set, so that only the event's own entry is
        // counted.
        const size_t steps = undoSteps();
        host.log().clear();
        CAttrMap args;
        args.findOrInsertCStr("delta")->value.setText(CString(c.delta));
        ASSERT_EQ(takeMessage(k->runEvent(CString("adjust-value"), args)), "");
        poll();
        // Group 0 is the current group and moves in each case that changes anything, so its
        // expected value alone tells whether an undo entry is due. A delta of zero must not leave
        // an empty entry.
        const bool changes = c.expected[0] != 6.0;
        EXPECT_EQ(undoSteps(), steps + (changes ? 1 : 0));
        for (int32_t g = 0; g < 3; ++g) EXPECT_NEAR(display(k, g), c.expected[g], 1e-6) << g;
    }
}

// ================================================================================================
// Pointer

TEST_F(KnobTest, AngleMappingOfTheUsableArc) {
    struct Case {
        double zs, ze, t, expected;
    };
    // The usable arc runs from zs through the wrap at 1 to ze: 0.60 + 1 - 0.89 = 0.71 of a turn.
    // Up to ze the value is (t + 1 - zs) / span, after zs it is (t - zs) / span. Between them lies
    // the dead zone, whose middle 0.745 decides the end: 0.70 gives 1 and 0.80 gives 0.
    const double zs = 0.89, ze = 0.60, span = ze + 1 - zs;
    const Case cases[] = {
        {zs, ze, 0.0, (0.0 + 1 - zs) / span},   // left, just above: t wraps to 0
        {zs, ze, 0.25, (0.25 + 1 - zs) / span}, // up
        {zs, ze, 0.5, (0.5 + 1 - zs) / span},   // right
        {zs, ze, 0.70, 1.0},                    // dead zone, nearer the end
        {zs, ze, 0.80, 0.0},                    // dead zone, nearer the start
        {zs, ze, 0.95, (0.95 - zs) / span},     // after the start, before left
        {0.0, 0.0, 0.25, 0.25},                 // no zone: the turn itself
        {0.0, 0.0, 0.6, 0.6},
        {0.5, -0.5, 0.75, 0.0}, // a zone whose end meets its start: 0, not a division by zero
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t);
        // The index within the table makes the names differ, because the knobs of all cases stay
        // under the same root until the test ends.
        CKnob* k = knob(("z" + std::to_string(&c - cases)).c_str(),
                        {{"zone-start", std::to_string(c.zs)}, {"zone-end", std::to_string(c.ze)}});
        ASSERT_NE(k, nullptr);
        // t = atan2(dy, dx) / 2pi + 0.5, with y growing downwards.
        const double a = (c.t - 0.5) * 2 * std::numbers::pi;
        // For t = 0 the point lies exactly on the left, where rounding may turn the angle into t =
        // 1. Both give (1 - 0.89) / 0.71, so the expected value holds either way.
        const double v =
            k->angleToValue(k->centerXPixels() + 10 * std::cos(a), k->centerYPixels() + 10 * std::sin(a));
        EXPECT_NEAR(v, c.expected, 1e-9);
        EXPECT_TRUE(std::isfinite(v));
    }
    // The table computes its expected values with a formula, so these two lines tie that formula
    // to plain numbers: 0.11 / 0.71 = 0.155 and 0.36 / 0.71 = 0.507.
    EXPECT_NEAR((0.0 + 1 - zs) / span, 0.155, 0.001);
    EXPECT_NEAR((0.25 + 1 - zs) / span, 0.507, 0.001);
}

TEST_F(KnobTest, PressZonesChooseRelativeRadialOrNothing) {
    // Radial mode is on for the whole test, so the relative drag below comes from the place of the
    // press and not from the setting.
    settings->isRadialKnobMode = true;
    CKnob* k = knob("unit");
    ASSERT_NE(k, nullptr);
    const double w = 74.0;
    // For the 74 pixel knob this is 19.98 pixels. The presses below lie at 14.06, 25.9 and 33.3
    // pixels from the centre, one in each zone.
    EXPECT_DOUBLE_EQ(k->innerRadiusPixels(), 0.27 * w);
    // Inside the inner radius: a relative drag even in radial mode.
    ASSERT_EQ(takeMessage(send(k, "mouse-press", at(k, 0.19 * w, 0))), "");
    EXPECT_EQ(k->dragMode(), CKnob::kRelativeDrag);
    release(k);
    // Between the radii: the value jumps to the pointer's angle (straight up).
    ASSERT_EQ(takeMessage(send(k, "mouse-press", at(k, 0, -0.35 * w))), "");
    EXPECT_EQ(k->dragMode(), CKnob::kRadialDrag);
    release(k);
    // Straight up is t = 0.25 of a turn. The expected value is computed by the knob's own mapping,
    // which has its own test; here only the jump on the press itself is checked, as no move is
    // sent.
    const double expected = k->angleToValue(k->centerXPixels(), k->centerYPixels() - 0.35 * w);
    EXPECT_NEAR(norm(k), expected, 1e-6);
    // Outside the outer radius: nothing.
    const size_t steps = undoSteps();
    ASSERT_EQ(takeMessage(send(k, "mouse-press", at(k, 0, -0.45 * w))), "");
    EXPECT_EQ(k->dragMode(), CKnob::kNoDrag);
    // The release comes without a drag to end, and must not record anything by itself.
    release(k);
    EXPECT_EQ(undoSteps(), steps);
}

TEST_F(KnobTest, ADragIsOneUndoEntryAndOneHostGestureScaledByPrecisionAndSensitivity) {
    for (double sensitivity : {1.0, 0.5}) {
        SCOPED_TRACE(sensitivity);
        // Both knobs live under the same root, so they need different names. They also edit the
        // same band, which is why the gain is put back to 0 dB for the second pass.
        CKnob* k = knob(sensitivity == 1.0 ? "s1" : "s2", {{"sensitivity", std::to_string(sensitivity)}});
        ASSERT_NE(k, nullptr);
        setGain(k, 0, 0.0);
        const double before = norm(k);
        const size_t steps = undoSteps();
        // setGain() is a host gesture too, so the log is cleared after it and the count of 1 below
        // belongs to the drag.
        host.log().clear();
        press(k, {{"button", 'L'}, {"is-button-l", 1}});
        moveUp(k, 10, {{"button", 'L'}, {"is-button-l", 1}});
        moveUp(k, 10, {{"button", 'L'}, {"is-button-l", 1}});
        release(k);
        // Two moves of 10 units add up to 20, so at sensitivity 0.5 the same travel gives half the
        // change. The two moves must still end up in a single undo entry.
        EXPECT_NEAR(norm(k) - before, 20 * settings->dragFactor * sensitivity, 1e-9);
        EXPECT_EQ(undoSteps(), steps + 1);
        EXPECT_EQ(hostGestures(), 1);
    }
}

TEST_F(KnobTest, TheOtherButtonOrShiftGivesFineSteps) {
    CKnob* k = knob("unit");
    ASSERT_NE(k, nullptr);
    // Starting well below the middle leaves room for the upward steps of both gestures, so that no
    // step is cut short by the end of the range.
    setGain(k, 0, -12.0);
    const double step = 10 * settings->dragFactor;
    const double fine = step * settings->shiftKeyFactor;
    // If the factor did not make the steps smaller, fine and normal moves would look the same and
    // the checks below would prove nothing.
    ASSERT_LT(fine, step);
    struct Move {
        std::map<std::string, double> flags;
        double expected;
    };
    const Move moves[] = {
        {{{"button", 'L'}, {"is-button-l", 1}}, step},
        {{{"button", 'L'}, {"is-button-l", 1}, {"is-button-r", 1}}, fine}, // right pressed during the drag
        {{{"button", 'L'}, {"is-button-l", 1}}, step},                     // and released again
        {{{"button", 'L'}, {"is-button-l", 1}, {"is-shift", 1}}, fine},
    };
    press(k, {{"button", 'L'}, {"is-button-l", 1}});
    for (const Move& m : moves) {
        // The value is read in the middle of the open drag, so each move is measured by itself. A
        // change of speed must affect the travel still to come and must not rescale what was
        // already moved.
        const double before = k->uiParam()->getNormValue(2, 0).v[0];
        moveUp(k, 10, m.flags);
        EXPECT_NEAR(k->uiParam()->getNormValue(2, 0).v[0] - before, m.expected, 1e-9) << (&m - moves);
    }
    release(k);
    // The right button's gesture: fine with the left button held.
    const double before = norm(k);
    press(k, {{"button", 'R'}, {"is-button-r", 1}}, true);
    // The roles are swapped: the right button leads, and the left one is reported as held only
    // from the move on.
    moveUp(k, 10, {{"button", 'R'}, {"is-button-r", 1}, {"is-button-l", 1}});
    release(k, true);
    EXPECT_NEAR(norm(k) - before, fine, 1e-9);
}

TEST_F(KnobTest, AltEditsEveryActiveGroupInOneUndoEntry) {
    // Runs with and without value labels because they share the space above the knob: with labels
    // the display sits 12 units higher, at -62 instead of -50.
    for (bool labels : {true, false}) {
        SCOPED_TRACE(labels);
        settings->showKnobLabels = labels;
        CKnob* k = knob(labels ? "u1" : "u2");
        ASSERT_NE(k, nullptr);
        // Gives the groups 0, -6 and -12 dB. With different starting values, a drag that wrote the
        // same value to each group instead of the same change would be noticed.
        for (int32_t g = 0; g < 3; ++g) setGain(k, g, -6.0 * g);
        const double d0 = display(k, 0);
        const size_t steps = undoSteps();
        host.log().clear();
        press(k, {{"button", 'L'}, {"is-button-l", 1}, {"is-alt", 1}});
        auto* mc = dynamic_cast<CMultiChangeDisplay*>(k->findChild(CString("multichange-display")));
        ASSERT_NE(mc, nullptr);
        EXPECT_TRUE(mc->isShown());
        EXPECT_EQ(mc->offsetY(), labels ? -62.0 : -50.0);
        EXPECT_TRUE(k->controller()->isMultiGroupEdit);
        moveUp(k, 20, {{"button", 'L'}, {"is-button-l", 1}, {"is-alt", 1}});
        release(k);
        // The release carries no Alt flag and still has to take the display away.
        EXPECT_FALSE(mc->isShown());
        const double moved = display(k, 0) - d0;
        // Makes sure that something moved at all; with no movement the comparison of the groups
        // below would hold trivially.
        EXPECT_GT(moved, 0.1);
        for (int32_t g = 1; g < 3; ++g) EXPECT_NEAR(display(k, g), -6.0 * g + moved, 1e-6) << g;
        // Three groups were written, but one undo step must bring them back together.
        EXPECT_EQ(undoSteps(), steps + 1);
    }
}

TEST_F(KnobTest, AltOnASingleGroupParameterEditsTheCurrentGroupOnly) {
    CKnob* k = knob("unit", {{"bridge", "ui.b-routing"}, {"element", "0"}});
    ASSERT_NE(k, nullptr);
    press(k, {{"button", 'L'}, {"is-button-l", 1}, {"is-alt", 1}});
    auto* mc = dynamic_cast<CMultiChangeDisplay*>(k->findChild(CString("multichange-display")));
    ASSERT_NE(mc, nullptr);
    // With just one group there is nothing to list, so Alt changes neither the display nor the
    // edit mode, and the drag's snapshot holds one group instead of three.
    EXPECT_FALSE(mc->isShown());
    EXPECT_FALSE(k->controller()->isMultiGroupEdit);
    EXPECT_EQ(k->dragSnapshot().groups.size(), 1u);
    release(k);
}

TEST_F(KnobTest, LinkedKnobsFollowAndTheRightButtonWithCtrlInvertsThem) {
    struct Case {
        const char* what;
        bool right, ctrl, inversed;
        int sign; // how the linked knob moves: 0 not at all, 1 the same way, -1 the other way
    };
    // With the left button the link acts only while Ctrl is held, and the inversed attribute has
    // no effect. With the right button the link is on, and Ctrl and the attribute each flip the
    // direction, so both together cancel out and give 1 again.
    const Case cases[] = {
        {"left", false, false, false, 0},
        {"left ctrl", false, true, false, 1},
        {"left ctrl inversed", false, true, true, 1},
        {"right", true, false, false, 1},
        {"right ctrl", true, true, false, -1},
        {"right inversed", true, false, true, -1},
        {"right ctrl inversed", true, true, true, 1},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The counter goes up in the second declaration, so a pair shares its number: "o0" with
        // "k0", then "o1" with "k1". The knobs of earlier cases stay alive, and fresh names keep
        // them out of the new link.
        const std::string other = "o" + std::to_string(n), self = "k" + std::to_string(n++);
        // The follower sits on band 3 while the dragged knob uses band 2. On the same band the two
        // would share one value and the sign could not be told.
        CKnob* follower = knob(other.c_str(), {{"element", "3"}});
        CKnob* k = knob(self.c_str(),
                        {{"linked-knob", "^" + other}, {"is-link-inversed", c.inversed ? "true" : "false"}});
        ASSERT_TRUE(k && follower);
        setGain(k, 0, 0.0);
        setGain(follower, 0, 0.0);
        const size_t steps = undoSteps();
        // The button travels as its character code in a numeric argument.
        const double button = c.right ? 'R' : 'L';
        std::map<std::string, double> flags{{"button", button}, {c.right ? "is-button-r" : "is-button-l", 1}};
        if (c.ctrl) flags["is-ctrl"] = 1;
        press(k, flags, c.right);
        moveUp(k, 20, flags);
        release(k, c.right);
        const double own = display(k), linked = display(follower);
        EXPECT_GT(own, 0.1);
        // Both start at 0 dB, so the follower's gain is its whole movement: the same, the opposite
        // or, with sign 0, none.
        EXPECT_NEAR(linked, c.sign * own, 1e-6);
        // The follower's change belongs to the same gesture, so one undo step takes back both
        // knobs.
        EXPECT_EQ(undoSteps(), steps + 1);
    }
}

TEST_F(KnobTest, CtrlWheelStepsTheLinkedKnobsWithThisKnobsElement) {
    CKnob* follower = knob("other", {{"element", "3"}});
    CKnob* k = knob("unit", {{"linked-knob", "^other"}});
    ASSERT_TRUE(k && follower);
    const double own = norm(k), linked3 = follower->uiParam()->getNormValue(3, 0).v[0];
    ASSERT_EQ(takeMessage(send(k, "mouse-wheel", at(k, 0, 0, {{"delta", 1}}))), "");
    poll();
    // The size of one wheel step is measured here and used as the unit below, so the test does not
    // depend on a particular step setting.
    const double step = norm(k) - own;
    EXPECT_GT(step, 0);
    // Without Ctrl the link is ignored, so band 3 must be exactly as before.
    EXPECT_EQ(follower->uiParam()->getNormValue(3, 0).v[0], linked3);
    ASSERT_EQ(takeMessage(send(k, "mouse-wheel", at(k, 0, 0, {{"delta", 1}, {"is-ctrl", 1}}))), "");
    poll();
    // Both knobs edit the gains: the linked knob's controller stepped element 2, this knob's,
    // once more, and not its own element 3.
    EXPECT_NEAR(norm(k) - own, 3 * step, 1e-9);
    EXPECT_EQ(follower->uiParam()->getNormValue(3, 0).v[0], linked3);
}

TEST_F(KnobTest, ADoubleClickResetsWithCtrlAlsoTheLinkedKnobs) {
    for (bool ctrl : {false, true}) {
        SCOPED_TRACE(ctrl);
        CKnob* follower = knob(ctrl ? "o1" : "o2", {{"element", "3"}});
        CKnob* k = knob(ctrl ? "k1" : "k2", {{"linked-knob", ctrl ? "^o1" : "^o2"}});
        ASSERT_TRUE(k && follower);
        // Both gains are moved away from 0 dB, the value a reset gives, so that a knob which was
        // not reset can be recognised by its 9 dB.
        setGain(k, 0, 9.0);
        setGain(follower, 0, 9.0);
        std::map<std::string, double> flags{{"button", 'L'}, {"is-button-l", 1}, {"is-double-click", 1}};
        if (ctrl) flags["is-ctrl"] = 1;
        // The double click is a flag on the press, not an event of its own, and the usual release
        // still has to follow.
        press(k, flags);
        release(k);
        EXPECT_NEAR(display(k), 0.0, 1e-6);
        EXPECT_NEAR(display(follower), ctrl ? 0.0 : 9.0, 1e-6);
    }
}

TEST_F(KnobTest, AKnobDisabledDuringADragStillEndsItsGesture) {
    CKnob* k = knob("unit");
    ASSERT_NE(k, nullptr);
    const size_t steps = undoSteps();
    host.log().clear();
    press(k, {{"button", 'L'}, {"is-button-l", 1}});
    moveUp(k, 20, {{"button", 'L'}, {"is-button-l", 1}});
    // The case is worth testing only while the edit is really open. A disabled knob ignores a
    // press, but the release of a drag begun earlier must get through, or the host's gesture would
    // stay open.
    ASSERT_TRUE(k->controller()->isEditOpen());
    // The parameter becomes inactive under the pointer (a routing or group change).
    ASSERT_EQ(takeMessage(k->setAttrInt(CString("element"), -1, true)), "");
    ASSERT_FALSE(k->isEnabled());
    release(k);
    EXPECT_FALSE(k->controller()->isEditOpen());
    EXPECT_EQ(k->dragMode(), CKnob::kNoDrag);
    // The movement made before the knob was disabled is kept and recorded as one normal entry.
    EXPECT_EQ(undoSteps(), steps + 1);
    EXPECT_EQ(hostGestures(), 1);
    // The count must return to zero, so that hiding and showing the pointer stay balanced although
    // the knob was disabled in between.
    EXPECT_EQ(shared()->inputState().cursorHideCount, 0);
}

// ================================================================================================
// Hover glow

TEST_F(KnobTest, TheGlowFadesInOverAFixedTimeAndReversesFromItsPresentLevel) {
    CKnob* k = knob("unit");
    ASSERT_NE(k, nullptr);
    // The fade runs on the window's time stamp. The test sets it and calls onWindowRender()
    // itself, so the levels are exact whatever the speed of the machine.
    const double t0 = 200.0;
    shared()->setTimeStamp(t0);
    ASSERT_EQ(takeMessage(send(k, "mouse-move", at(k, 0, 0))), "");
    EXPECT_TRUE(k->isHovered());
    EXPECT_EQ(k->glowLevel(), 0.0);
    EXPECT_TRUE(k->isGlowFading());
    EXPECT_TRUE(k->isListeningToRender());
    struct Step {
        double t;
        double glow;
        bool fading;
    };
    // Entering: 1 after 0.15 s.
    for (const Step& s : {Step{0.06, 0.4, true}, Step{0.12, 0.8, true}, Step{0.15, 1.0, false}}) {
        shared()->setTimeStamp(t0 + s.t);
        ASSERT_EQ(takeMessage(k->onWindowRender()), "");
        EXPECT_NEAR(k->glowLevel(), s.glow, 1e-9) << s.t;
        EXPECT_EQ(k->isGlowFading(), s.fading) << s.t;
        EXPECT_EQ(k->isListeningToRender(), s.fading) << s.t;
    }
    // Entering again and leaving after 0.06 s: from 0.4 down to 0 in 0.06 s.
    const double t1 = t0 + 1.0;
    ASSERT_EQ(takeMessage(send(k, "mouse-exit", at(k, 0, 0))), "");
    // This stamp lies 0.65 s after the last one, far more than a fade takes, so the glow is surely
    // out before the second entry starts from zero.
    shared()->setTimeStamp(t1 - 0.2);
    ASSERT_EQ(takeMessage(k->onWindowRender()), "");
    k->updateHoverGlow();
    ASSERT_EQ(k->glowLevel(), 0.0);
    shared()->setTimeStamp(t1);
    ASSERT_EQ(takeMessage(send(k, "mouse-move", at(k, 0, 0))), "");
    shared()->setTimeStamp(t1 + 0.06);
    ASSERT_EQ(takeMessage(k->onWindowRender()), "");
    EXPECT_NEAR(k->glowLevel(), 0.4, 1e-9);
    // The point lies 44.4 pixels above the centre. A move event outside the radius has to end the
    // hover by itself, without an exit event, and the level must not jump at the turn.
    ASSERT_EQ(takeMessage(send(k, "mouse-move", at(k, 0, -0.6 * 74))), ""); // outside the outer radius
    EXPECT_FALSE(k->isHovered());
    EXPECT_NEAR(k->glowLevel(), 0.4, 1e-9);
    // The fade out has the same speed as the fade in and starts from the present level: 0.03 s
    // after the turn it is 0.4 - 0.03 / 0.15 = 0.2, and after 0.06 s it is 0.
    for (const Step& s : {Step{0.09, 0.2, true}, Step{0.12, 0.0, false}}) {
        shared()->setTimeStamp(t1 + s.t);
        ASSERT_EQ(takeMessage(k->onWindowRender()), "");
        EXPECT_NEAR(k->glowLevel(), s.glow, 1e-9) << s.t;
        EXPECT_EQ(k->isListeningToRender(), s.fading) << s.t;
    }
}

TEST_F(KnobTest, AnActiveReadoutPutsTheGlowOut) {
    CKnob* k = knob("unit");
    ASSERT_NE(k, nullptr);
    shared()->setTimeStamp(300.0);
    ASSERT_EQ(takeMessage(send(k, "mouse-move", at(k, 0, 0))), "");
    shared()->setTimeStamp(300.15);
    ASSERT_EQ(takeMessage(k->onWindowRender()), "");
    ASSERT_NEAR(k->glowLevel(), 1.0, 1e-9);
    // No exit event is sent to the knob. The readout alone must take the glow from 1 to 0 within
    // another 0.15 s.
    ASSERT_EQ(takeMessage(k->runEventNoArgs(CString("readout-enter"))), "");
    shared()->setTimeStamp(300.30);
    ASSERT_EQ(takeMessage(k->onWindowRender()), "");
    EXPECT_EQ(k->glowLevel(), 0.0);
}

// Both product kinds carry a readout of their own element, whose pointer notifier tells the knob
// when the pointer is on it: the glow goes out there and comes back when the pointer leaves.
TEST_F(KnobTest, TheUnitsReadoutShowsTheValueAndItsPointerPutsTheGlowOut) {
    // The gain is set from the audio side before the knobs exist, so the readout has to fetch the
    // present value when it is made and cannot rely on a later change.
    automate("gain", 2, dB(4.5));
    // Each kind gets its own stretch of time, 10 s apart, so that the second knob never sees the
    // window's time run backwards.
    double t = 300.0;
    for (const char* kind : {"ui:knob-unit", "ui:knob-unit-large"}) {
        SCOPED_TRACE(kind);
        CKnob* k = knob((std::string("unit-") + kind).c_str(), {}, kind);
        ASSERT_NE(k, nullptr);
        auto* readout = dynamic_cast<CReadOut*>(k->findChild(CString("readout")));
        ASSERT_NE(readout, nullptr);
        EXPECT_EQ(str(readout->getAttrString("title")), audioText("gain", 2));
        EXPECT_EQ(readout->element(), 2);
        // It sits below the pointer's arc, inside the knob.
        const CLayoutRect knobRect = k->area()->totalRect(), readoutRect = readout->area()->totalRect();
        EXPECT_GT(readoutRect.height, 0.0);
        // Three limits place the readout: it has a height, its top lies at least half an outer
        // radius below the centre, and its bottom edge is flush with the knob's.
        EXPECT_GE(readoutRect.y - knobRect.y, k->centerYPixels() + k->outerRadiusPixels() * 0.5);
        EXPECT_DOUBLE_EQ(readoutRect.y + readoutRect.height, knobRect.y + knobRect.height);
        CObject* notifier = readout->findChild(CString("notifier"));
        ASSERT_NE(notifier, nullptr);

        shared()->setTimeStamp(t);
        ASSERT_EQ(takeMessage(send(k, "mouse-move", at(k, 0, 0))), "");
        shared()->setTimeStamp(t + 0.15);
        ASSERT_EQ(takeMessage(k->onWindowRender()), "");
        ASSERT_NEAR(k->glowLevel(), 1.0, 1e-9);
        // The event goes to the notifier and not to the knob, so this checks the connection
        // between them as well as the fade.
        ASSERT_EQ(takeMessage(notifier->runEventNoArgs(CString("mouse-enter"))), "");
        shared()->setTimeStamp(t + 0.30);
        ASSERT_EQ(takeMessage(k->onWindowRender()), "");
        EXPECT_EQ(k->glowLevel(), 0.0);
        ASSERT_EQ(takeMessage(notifier->runEventNoArgs(CString("mouse-exit"))), "");
        // No new move is sent to the knob: it still counts as hovered, so leaving the readout is
        // enough to bring the glow back to full.
        shared()->setTimeStamp(t + 0.45);
        ASSERT_EQ(takeMessage(k->onWindowRender()), "");
        EXPECT_NEAR(k->glowLevel(), 1.0, 1e-9);
        t += 10.0;
    }
}

// ================================================================================================
// Drawing

using KnobPlan = std::vector<CKnobLayerPlan>;

// Drawing input for style 4. Both ends of a range are included, so 0 to 125 are 126 frames and a
// value spans 125 steps. The ranges fill the 260 frames without a gap. The image position uses two
// different numbers so that exchanged coordinates would show.
CKnob::CDrawInput knobStyle4(double v) {
    CKnob::CDrawInput in;
    in.style = 4;
    in.value = v;
    in.frameCount = 260;
    in.ranges[CKnob::kRangeKnobPointer] = {0, 125};
    in.ranges[CKnob::kRangeKnobLight] = {126, 251};
    in.ranges[CKnob::kRangeKnobTeeth] = {252, 257};
    in.ranges[CKnob::kRangeKnobStatic] = {258, 258};
    in.ranges[CKnob::kRangeKnobStaticColor] = {259, 259};
    in.imageX = 3;
    in.imageY = 4;
    return in;
}

// Drawing input for style 2. The hover frame 5 lies inside the base range 1 to 10, so the two are
// told apart by their place in the plan. The LED range spans 120 steps and the indicator range 40,
// which gives 187 and 270 at value 0.5.
CKnob::CDrawInput knobStyle2(double v, double glow = 0.0) {
    CKnob::CDrawInput in;
    in.style = 2;
    in.value = v;
    in.frameCount = 300;
    in.currentStart = 0;
    in.ranges[CKnob::kRangeBase] = {1, 10};
    in.ranges[CKnob::kRangeColorHover] = {5, 5};
    in.ranges[CKnob::kRangeLED] = {127, 247};
    in.ranges[CKnob::kRangeHairlines] = {248, 248};
    in.ranges[CKnob::kRangeHairlineZero] = {249, 249};
    in.ranges[CKnob::kRangeIndicator] = {250, 290};
    in.glow = glow;
    in.glowOpacity = 0.5;
    return in;
}

TEST(KnobLayers, Style4PicksPointerLightAndTeethFromTheValue) {
    KnobPlan plan;
    CKnob::planLayers(knobStyle4(0.5), plan);
    // Pointer R(62.5) = 63, light R(126 + 62.5) = 189, teeth 252 + 63 mod 6 = 255.
    const KnobPlan expected{{258, 0, 3, 4, 1.0},
                            {255, 0, 3, 4, 1.0},
                            {63, 0, 3, 4, 1.0},
                            {259, 0, 3, 4, 1.0},
                            {189, 0, 3, 4, 1.0}};
    // The comparison covers the order as well as the frames, because a later layer is drawn over
    // the earlier ones.
    EXPECT_EQ(plan, expected);
}

TEST(KnobLayers, Style2TurnsTheBaseInStepsAndGlowsWithTheSlotOpacity) {
    KnobPlan plan;
    CKnob::planLayers(knobStyle2(0.5, 0.4), plan);
    // deg = 135: base position (180 mod 10) / 9 = 0, LED and indicator at 0.5.
    const KnobPlan expected{{248, 0, 0, 0, 1.0}, {0, 0, 0, 0, 1.0},        {5, 0, 0, 0, 0.4 * 0.5},
                            {1, 0, 0, 0, 1.0},   {127 + 60, 0, 0, 0, 1.0}, {250 + 20, 0, 0, 0, 1.0}};
    // The glow layer gets 0.4 * 0.5 = 0.2: the fade level times the opacity of its colour slot.
    // The other layers keep full opacity.
    EXPECT_EQ(plan, expected);
    // deg = R(0.1 * 270) = 27: base position (72 mod 10) / 9 = 2/9, frame R(1 + 9 * 2/9) = 3.
    CKnob::planLayers(knobStyle2(0.1), plan);
    // The same vector is passed again, so the plan must replace the old layers and not add to
    // them. Without a glow the hover layer is left out, which makes five layers and moves the base
    // frame from index 3 to 2.
    ASSERT_EQ(plan.size(), 5u);
    EXPECT_EQ(plan[2].frame, 3);
}

TEST(KnobLayers, AValueNotYetReceivedDrawsValidFramesOnly) {
    // Values outside 0 to 1 count as the nearer end: -1 draws like 0 and 2 like 1. For the teeth
    // at the upper end that is 252 + 125 mod 6 = 257, the last frame of their range.
    for (double v : {-1.0, 2.0}) {
        SCOPED_TRACE(v);
        KnobPlan plan;
        CKnob::planLayers(knobStyle4(v), plan);
        ASSERT_EQ(plan.size(), 5u);
        EXPECT_EQ(plan[1].frame, v < 0 ? 252 : 252 + 125 % 6); // teeth
        EXPECT_EQ(plan[2].frame, v < 0 ? 0 : 125);             // pointer
        EXPECT_EQ(plan[4].frame, v < 0 ? 126 : 251);           // light
        CKnob::planLayers(knobStyle2(v), plan);
        for (const CKnobLayerPlan& layer : plan) EXPECT_TRUE(layer.frame >= 0 && layer.frame < 300);
    }
}

TEST(KnobLayers, Style1WithExactly200FramesDrawsNoFrame200) {
    // Frame numbers start at 0, so a set of 200 ends at frame 199 and frame 200 exists only from
    // 201 on. With it the plan begins with that frame, beneath the other three layers.
    for (int32_t count : {200, 201}) {
        CKnob::CDrawInput in;
        in.style = 1;
        in.value = 1.0;
        in.frameCount = count;
        in.ranges[CKnob::kRangeCurrent] = {10, 19};
        in.currentStart = 10;
        KnobPlan plan;
        CKnob::planLayers(in, plan);
        KnobPlan expected{{19, 0, 0, 0, 1.0}, {19, 1, 0, 0, 1.0}, {10, 2, 0, 0, 1.0}};
        if (count == 201) expected.insert(expected.begin(), {200, 0, 0, 0, 1.0});
        EXPECT_EQ(plan, expected) << count;
    }
}

TEST(KnobLayers, ZeroMarkSitsWhereTheDisplayZeroLies) {
    struct Case {
        double d0, d1;
        bool mark;
        double thetaDegrees;
    };
    // The zero lies at z = -d0 / (d1 - d0) of the range, and its angle is 225 - 270 * z. For -24
    // to 12 this is z = 24 / 36 and 45 degrees, for -10 to 30 it is z = 0.25 and 157.5 degrees. At
    // the middle and at both ends no mark is wanted.
    const Case cases[] = {
        {-24, 24, false, 0}, // zero in the middle
        {-24, 12, true, 45}, // z = 2/3
        {0, 24, false, 0},   // zero at the start
        {-24, 0, false, 0},  // zero at the end
        {6, 6, false, 0},    // no range: no zero anywhere
        {-10, 30, true, 225 - 270 * 0.25},
    };
    const double radius = 0.44 * 74;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.d0) + " " + std::to_string(c.d1));
        // The offsets start at 7 so that the check for 0 proves that they are written even when
        // there is no mark.
        int32_t dx = 7, dy = 7;
        EXPECT_EQ(CKnob::zeroMarkOffset(c.d0, c.d1, radius, dx, dy), c.mark);
        const double t = c.thetaDegrees * std::numbers::pi / 180;
        EXPECT_EQ(dx, c.mark ? int32_t(std::lround(std::cos(t) * radius)) : 0);
        // The sine is negated because y grows downwards. At 45 degrees the radius of 32.56 gives
        // an offset of 23 to the right and 23 up.
        EXPECT_EQ(dy, c.mark ? -int32_t(std::lround(std::sin(t) * radius)) : 0);
    }
}

TEST_F(KnobTest, AProductGainKnobHasNoZeroMarkAndAKnobWithoutParameterDraws) {
    CKnob* k = knob("unit");
    ASSERT_NE(k, nullptr);
    // The band gain runs symmetrically around 0 dB.
    EXPECT_EQ(k->zeroMarkX(), 0);
    EXPECT_EQ(k->zeroMarkY(), 0);
    // An empty bridge path replaces the default, so the knob has no parameter and no value to
    // show.
    CKnob* bare = knob("bare", {{"bridge", ""}});
    ASSERT_NE(bare, nullptr);
    EXPECT_TRUE(bare->prepareDraw());
    // Both an empty plan and one that begins with a valid frame are accepted. The test for
    // emptiness has to come first, since front() on an empty vector is undefined.
    EXPECT_TRUE(bare->layerPlan().empty() || bare->layerPlan().front().frame >= 0);
}

TEST_F(KnobTest, TheProductKnobDrawsFromItsStyle4SetByTheFrameMap) {
    CKnob* k = knob("unit");
    ASSERT_NE(k, nullptr);
    // The frames below hold for style 4 only, so another style in the template should stop the
    // test here with a clear message.
    ASSERT_EQ(k->style(), 4);
    // 0 dB is the middle of the band gain's range: pointer R(62.5) = 63, light 189, teeth 255.
    setGain(k, 0, 0.0);
    ASSERT_NEAR(k->shownValue(), 0.5, 1e-12);
    ASSERT_TRUE(k->prepareDraw());
    std::vector<int32_t> frames;
    for (const CKnobLayerPlan& layer : k->layerPlan()) {
        frames.push_back(layer.frame);
        EXPECT_EQ(layer.x, k->imageX());
        EXPECT_EQ(layer.y, k->imageY());
    }
    // These are the same frames as in the plan test with made-up input, which shows that the
    // product's frame map yields the same ranges.
    EXPECT_EQ(frames, (std::vector<int32_t>{258, 255, 63, 259, 189}));
    // The 74 x 74 frames centred in the 74 x 74 knob.
    EXPECT_EQ(k->imageX(), int32_t(k->area()->totalRect().x));
    EXPECT_EQ(k->imageY(), int32_t(k->area()->totalRect().y));
}

// ================================================================================================
// Value labels

class KnobLabelsTest : public KnobTest {
protected:
    // Labels exist only while the knob is hovered, so a move onto the centre makes them, and the
    // layout gives them their places. The result is null when the setting turns the labels off,
    // and one test expects just that.
    CKnobLabels* hovered(CKnob* k) {
        EXPECT_EQ(takeMessage(send(k, "mouse-move", at(k, 0, 0))), "");
        EXPECT_EQ(layout(), "");
        return k->knobLabels();
    }
    // The captions are built from this list inside the labels, so writing to it is how the tests
    // change the number and the text of the labels.
    CValueList* scaleOf(CKnobLabels* labels) {
        return dynamic_cast<CValueList*>(labels->findChild(CString("scale")));
    }
    void setScale(CKnobLabels* labels, const std::vector<const char*>& texts) {
        CStringArray items;
        for (const char* t : texts) items.addCStr(t);
        ASSERT_EQ(takeMessage(scaleOf(labels)->setValues(items)), "");
    }
    // The caption's centre relative to the knob's rotation centre, in the labels' frame.
    std::pair<double, double> centreOf(CKnob* k, CKnobLabels* labels, int32_t i) {
        // A caption's centre is its outer left and top plus half its text size, given in the
        // labels' frame. The knob's centre is brought into that frame by the difference of the two
        // rectangles' origins. Vertically it lies at 33.5 / 74 of the height, a little above the
        // middle.
        CCaption* c = labels->label(i);
        double w = 0, h = 0;
        c->getTextSize(w, h, false);
        const CLayoutRect& own = labels->area()->totalRect();
        const CLayoutRect& knobRect = k->area()->totalRect();
        const double cx = knobRect.width * 0.5 + (knobRect.x - own.x);
        const double cy = knobRect.height * 0.4527027027027027 + (knobRect.y - own.y);
        return {c->area()->value(CViewArea::kOuterLeft) + w / 2 - cx,
                c->area()->value(CViewArea::kOuterTop) + h / 2 - cy};
    }
};

TEST_F(KnobLabelsTest, SevenValuesSitOnSevenTenthsOfACircleAroundTheCentre) {
    CKnob* k = knob("unit");
    ASSERT_NE(k, nullptr);
    CKnobLabels* labels = hovered(k);
    ASSERT_NE(labels, nullptr);
    // The scale of the band gain, seven values as the template asks.
    ASSERT_EQ(scaleOf(labels)->titles().count(), 7);
    EXPECT_EQ(labels->labelCount(), 7);
    setScale(labels, {"-30", "-20", "-10", "0", "+10", "+20", "+30"});
    ASSERT_EQ(labels->labelCount(), 7);
    EXPECT_EQ(str(labels->label(6)->getAttrString("title")), "+30");
    // The seven values share 0.7 of a turn, 252 degrees, so neighbours are 42 degrees apart: -36 +
    // 3 * 42 = 90 and -36 + 6 * 42 = 216. For value 0 this gives about 31 pixels to the left and
    // 23 down. The tolerance of one pixel leaves room for rounding of the positions.
    const double r = 38.5;
    // Value 0 at -36 degrees (lower left), value 3 straight up, value 6 at 216 degrees (lower right).
    for (const auto& [i, degrees] : {std::pair{0, -36.0}, std::pair{3, 90.0}, std::pair{6, 216.0}}) {
        SCOPED_TRACE(i);
        const double t = degrees * std::numbers::pi / 180;
        const auto [dx, dy] = centreOf(k, labels, i);
        EXPECT_NEAR(dx, -r * std::cos(t), 1.0);
        EXPECT_NEAR(dy, -r * std::sin(t), 1.0);
    }
    // A single value sits straight above the centre.
    setScale(labels, {"0"});
    // One value has no neighbour and so no step between values. It needs a rule of its own, which
    // puts it at the top.
    ASSERT_EQ(labels->labelCount(), 1);
    const auto [dx, dy] = centreOf(k, labels, 0);
    EXPECT_NEAR(dx, 0.0, 1.0);
    EXPECT_NEAR(dy, -r, 1.0);
}

TEST_F(KnobLabelsTest, AShrinkingScaleReleasesTheSurplusAndRetitlesTheRest) {
    CKnob* k = knob("unit");
    ASSERT_NE(k, nullptr);
    CKnobLabels* labels = hovered(k);
    ASSERT_NE(labels, nullptr);
    setScale(labels, {"a", "b", "c", "d", "e", "f", "g"});
    // The pointers are kept to compare identity: after the scale shrinks, the first five captions
    // must be the same objects with new titles. The last two pointers must not be used again,
    // since their captions are released.
    std::vector<CCaption*> before;
    for (int32_t i = 0; i < 7; ++i) before.push_back(labels->label(i));
    setScale(labels, {"1", "2", "3", "4", "5"});
    ASSERT_EQ(labels->labelCount(), 5);
    for (int32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(labels->label(i), before[size_t(i)]);
        EXPECT_EQ(str(labels->label(i)->getAttrString("title")), std::to_string(i + 1));
    }
    // Released captions stay among the children until the loop has run, so counting them before
    // this line could still find seven.
    run(0.0); // the released captions go on the editor's loop
    int captions = 0;
    for (CObject* child : labels->children()) captions += dynamic_cast<CCaption*>(child) ? 1 : 0;
    EXPECT_EQ(captions, 5);
}

TEST_F(KnobLabelsTest, SmallCirclesGiveCaptionsForEveryThirdValueOnly) {
    CKnob* k = knob("unit");
    ASSERT_NE(k, nullptr);
    // Set before the first hover, because the labels are made from the named template at that
    // moment.
    ASSERT_EQ(takeMessage(k->setAttr(CString("knob-labels-tag"), CString("test:knob-labels-small"), true)),
              "");
    CKnobLabels* labels = hovered(k);
    ASSERT_NE(labels, nullptr);
    ASSERT_TRUE(labels->getAttrBool("use-small-circles"));
    // Going down to one value first makes the next call grow the scale from one to seven, which
    // also covers captions added later.
    setScale(labels, {"x"});
    setScale(labels, {"a", "b", "c", "d", "e", "f", "g"});
    // The count follows the values and not the captions: four of the seven places hold null, so
    // code that walks through the labels has to check each one.
    ASSERT_EQ(labels->labelCount(), 7);
    for (int32_t i = 0; i < 7; ++i) EXPECT_EQ(labels->label(i) != nullptr, i == 0 || i == 3 || i == 6) << i;
}

TEST_F(KnobLabelsTest, LabelsComeWithTheHoverAndGoWithIt) {
    CKnob* k = knob("unit");
    ASSERT_NE(k, nullptr);
    CKnobLabels* labels = hovered(k);
    ASSERT_NE(labels, nullptr);
    EXPECT_TRUE(labels->isStateActive(CString("show")));
    ASSERT_EQ(takeMessage(send(k, "mouse-exit", at(k, 0, 0))), "");
    // The labels are gone from the knob directly after the event, so the pointer held above must
    // not be used from here on.
    EXPECT_EQ(k->knobLabels(), nullptr);
    // The readout holds them as well; without the global setting there are none.
    ASSERT_EQ(takeMessage(k->runEventNoArgs(CString("readout-enter"))), "");
    EXPECT_NE(k->knobLabels(), nullptr);
    ASSERT_EQ(takeMessage(k->runEventNoArgs(CString("readout-exit"))), "");
    EXPECT_EQ(k->knobLabels(), nullptr);
    // The switch is changed after the knob was made and still takes effect, because it is read
    // when the labels are about to appear.
    settings->showKnobLabels = false;
    EXPECT_EQ(hovered(k), nullptr);
}

TEST_F(KnobTest, TheLargeKnobDrawsFromItsStyle2SetWithATintBuiltOncePerColourVersion) {
    CKnob* k = knob("unit", {}, "ui:knob-unit-large");
    ASSERT_NE(k, nullptr);
    ASSERT_EQ(k->style(), 2);
    setGain(k, 0, 0.0);
    ASSERT_TRUE(k->prepareDraw());
    // v = 0.5: deg 135, base step 0 (frame 1), LED 127 + 60, indicator 248 + 60, after the hairlines
    // (7), the background (0) and the cap (6).
    std::vector<int32_t> frames;
    for (const CKnobLayerPlan& layer : k->layerPlan()) frames.push_back(layer.frame);
    // No pointer is on the knob, so the plan has no glow layer and six frames remain.
    EXPECT_EQ(frames, (std::vector<int32_t>{7, 0, 1, 187, 6, 308}));
    const int32_t version = k->pointerTint().version;
    EXPECT_EQ(version, 1);
    // Preparing again with unchanged colours must keep the version; a higher number would mean
    // that the tint ramp is built anew for each drawing.
    ASSERT_TRUE(k->prepareDraw());
    EXPECT_EQ(k->pointerTint().version, version);
    EXPECT_NE(k->pointerTint().ramp, nullptr);
}

// A level meter forwards its pointer events with its own flags; a test view stands in for it.
TEST_F(KnobTest, AGestureForwardedByALevelMeterIsAlwaysARelativeDragAndHovers) {
    // Radial mode is on, so the relative drag below can come only from the meter's flag.
    settings->isRadialKnobMode = true;
    CKnob* k = knob("unit");
    ASSERT_NE(k, nullptr);
    setGain(k, 0, 0.0);
    const double before = norm(k);
    const size_t steps = undoSteps();
    const std::map<std::string, double> meter{
        {"button", 'L'}, {"is-button-l", 1}, {"is-from-level-meter", 1}, {"is-level-meter-vertical", 1}};
    // The pointer state is set by hand because press() would send a position inside the knob,
    // where a relative drag starts anyway. As there, present and last position have to agree
    // before the press.
    shared()->inputState().x = shared()->inputState().lastX = 100;
    shared()->inputState().y = shared()->inputState().lastY = 100;
    // Far outside the knob: the meter's press still starts a relative drag.
    ASSERT_EQ(takeMessage(send(k, "mouse-press", at(k, 200, 0, meter))), "");
    EXPECT_EQ(k->dragMode(), CKnob::kRelativeDrag);
    shared()->inputState().y -= 10;
    ASSERT_EQ(takeMessage(send(k, "mouse-move", at(k, 200, 0, meter))), "");
    // The pointer is 200 pixels away from the centre, yet the knob counts as hovered, because the
    // meter passes on events meant for it.
    EXPECT_TRUE(k->isHovered());
    // The release is sent without the meter's flags and must still end the drag that was begun
    // with them.
    release(k);
    EXPECT_NEAR(norm(k) - before, 10 * settings->dragFactor, 1e-9);
    EXPECT_EQ(undoSteps(), steps + 1);
}

} // namespace

namespace {

using namespace readouttest;

// Every per-group knob and slider of the product shows its multi-change display while Alt is held,
// and its controller edits the groups that display lists: the display's own list of the groups
// with a routed channel. A band knob's display follows the band the knob shows.
TEST_F(KnobTest, TheProductsControlsEditTheGroupsTheirMultiChangeDisplayLists) {
    struct Control {
        const char* path;
        bool followsBand;
    };
    // These are the controls of the product's own window, found by their full paths, and not units
    // made by knob(). A control that is renamed or moved in the definition fails here at the
    // lookup.
    const Control controls[] = {
        {"ui.main-window.band-panel.eq-parametric.freq-knob.knob-base", true},
        {"ui.main-window.band-panel.eq-parametric.gain-knob.knob-base", true},
        {"ui.main-window.band-panel.eq-parametric.bw-knob.knob-base", true},
        {"ui.main-window.band-panel.eq-parametric.dyn-knob.knob-base", true},
        {"ui.main-window.tabs-panel.output-panel.out-gain-knob.knob-base", false},
        {"ui.main-window.tabs-panel.analyser-panel.slope", false},
        {"ui.main-window.tabs-panel.analyser-panel.smoothing", false},
        {"ui.main-window.tabs-panel.analyser-panel.offset", false},
    };
    for (const Control& c : controls) {
        SCOPED_TRACE(c.path);
        CObject* control = editor->findObject(CString(c.path));
        ASSERT_NE(control, nullptr);
        // The path is read from the control's attribute and resolved from the control itself, so
        // the test follows the same reference that the definition gives.
        auto* display = dynamic_cast<CMultiChangeDisplay*>(
            control->findObject(control->getAttrString("multichange-display")));
        ASSERT_NE(display, nullptr) << "the control's display resolves";
        auto* controller =
            dynamic_cast<CUIParamController*>(control->findChild(CString("ui-param-controller")));
        ASSERT_NE(controller, nullptr);
        // Compares the objects and not their contents: a second list with equal entries would not
        // do, since the controller could then edit other groups than the display shows.
        EXPECT_EQ(controller->findObject(controller->getAttrString("active-audio-groups")),
                  display->findChild(CString("active-audio-groups")));
        // The comparison above would also hold if neither side found a list, so the list has to be
        // shown to exist.
        EXPECT_NE(dynamic_cast<CValueList*>(display->findChild(CString("active-audio-groups"))), nullptr);
        // The references have to run both ways: the display must lead back to this controller and
        // to this control.
        EXPECT_EQ(display->findObject(display->getAttrString("ui-param-controller-path")), controller);
        EXPECT_EQ(display->findObject(display->getAttrString("owner-path")), control);
        if (c.followsBand) {
            // The element is changed on the control alone, so the display has to follow by its own
            // binding. The value -1 is passed on too, which lets the display know that no band is
            // selected.
            ASSERT_EQ(takeMessage(control->setAttrInt(CString("element"), 3, true)), "");
            EXPECT_EQ(display->element(), 3);
            ASSERT_EQ(takeMessage(control->setAttrInt(CString("element"), -1, true)), "");
            EXPECT_EQ(display->element(), -1);
        } else {
            // These parameters have no bands, so their display stays on element 0.
            EXPECT_EQ(display->element(), 0);
        }
    }
}

} // namespace

} // namespace knobtest
