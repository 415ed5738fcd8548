// The control array over the in-process channel: objects made from the count sources, values and
// value titles from a UI parameter through a value list, the error state of values without an
// item, popup picks written as undoable changes, and the default toggle as one edit.
#include "UI/Support/ParamBindingSupport.h"

#include "Platform/CMainRunLoop.h"
#include "UI/Binding/CDynListValueList.h"
#include "UI/Controls/CControlArray.h"

#include <map>
#include <sstream>

namespace controlarraytest {

namespace {

using namespace bindtest;
using CaLines = std::vector<std::string>;

// Templates spliced into the editor's definitions. "ca:object" is what the arrays build their
// objects from, and its view state gives the name "error" that inError() asks for. Entries such as
// "Two;2" pair a title with a value, split at the separator. "{unique?false}" is a template
// parameter with the default false, which the unique-pick test sets to true.
constexpr const char* kCaTemplates = R"(
    <template name="ca:object">
        <ui:view>
            <ui:view-state name="s" state-name="error" state-attrs="ca-error" ca-error="1"/>
        </ui:view>
    </template>
    <template name="ca:dynlist-value-list">
        <ui:dynlist-value-list/>
    </template>
    <template name="ca-counted">
        <ui:control-array is-root-view="true" object-tag="ca:object" unknown-value-char="?"/>
    </template>
    <template name="ca-titled">
        <core:object>
            <ui:value-list-manual name="titles"/>
            <ui:control-array name="array" is-root-view="true" object-tag="ca:object" unknown-value-char="?"
                              object-title-list="^titles"/>
        </core:object>
    </template>
    <template name="ca-valued">
        <core:object>
            <ui:value-list-manual name="items" separator-char=";">
                <ui:textview-p content="Zero;0"/>
                <ui:textview-p content="Two;2"/>
                <ui:textview-p content="Five;5"/>
            </ui:value-list-manual>
            <ui:control-array name="array" is-root-view="true" object-tag="ca:object" unknown-value-char="?"
                              object-count="3" object-value-list="^items" dynlist-value-list-tag="ca:dynlist-value-list"
                              interface-client="ui.interface-client" is-unique-values-only="{unique?false}">
                <ui:ui-param name="ui-param-values" bridge="ui.b-band" group-selector="1"/>
            </ui:control-array>
        </core:object>
    </template>
    <template name="ca-plain">
        <ui:control-array is-root-view="true" object-tag="ca:object" unknown-value-char="?" object-count="3"
                          interface-client="ui.interface-client">
            <ui:ui-param name="ui-param-values" bridge="ui.b-fall" group-selector="1"/>
        </ui:control-array>
    </template>
)";

// Fixture shared by the array tests: it extends the binding world's definitions with the templates
// above and wraps the recurring steps, which are writing parameter values, faking a popup pick and
// reading back the undo traffic.
class ControlArrayWorld : public BindingWorld {
public:
    // Works by text insertion into bindingDefinitions(), and neither search result is checked. The
    // shared-data tag, the template name and the closing tag must therefore stay spelled there
    // exactly as they are searched for here.
    std::string definitions() const override {
        std::string defs = bindingDefinitions();
        // Views need the palette of their editor.
        const std::string shared = "<ui:window-shared-data name=\"window-shared-data\"/>";
        // The inner find supplies the start offset, so the match is the first shared-data tag
        // after the start of the test editor's template, not one belonging to an earlier template.
        const size_t at = defs.find(shared, defs.find("<template name=\"test-binding-editor\">"));
        defs.insert(at + shared.size(), "<ui:dynamic-palette name=\"palette\"/>");
        // Searching from the end puts the new templates inside the definitions element, behind
        // those already there.
        defs.insert(defs.rfind("</definitions>"), kCaTemplates);
        return defs;
    }
    static std::string attr(CObject* o, const char* name) { return str(o->getAttrString(name)); }
    static bool inError(CView* v) { return v->isStateActive(CString("error")); }
    // For the templates whose root is a plain object holding the array under the name "array".
    // Gives null if that child is missing or of another class, so callers assert on the result.
    CControlArray* arrayIn(CObject* box) {
        return dynamic_cast<CControlArray*>(box->findChild(CString("array")));
    }
    // Writes value i to element i of group 1 and polls once after the last write, so the checks
    // that follow see the whole set and not a half-written one.
    void setBand(std::vector<double> values) {
        for (size_t i = 0; i < values.size(); ++i) bridge("b-band")->setValues(1, int32_t(i), &values[i]);
        editor->poll();
    }
    // Reads the parameter itself, not the attributes of the objects, so a test can tell that a
    // pick really reached the value. Three elements match the object-count of "ca-valued".
    std::vector<double> band() {
        std::vector<double> out;
        for (int32_t i = 0; i < 3; ++i) out.push_back(param("band")->values().value(1, i));
        return out;
    }
    // Calls the popup handler directly with the map a pick delivers. The index is the position in
    // the value list, not the value: index 1 means "Two;2". The returned error belongs to the
    // caller, who passes it to takeMessage().
    CError* pick(CControlArray* array, int32_t object, int32_t index, bool combine) {
        CAttrMap parameters;
        parameters.findOrInsertCStr("source")->value.setText(
            CString::concatStr(CString("object"), CString::fromInt(object)));
        parameters.findOrInsertCStr("index")->value.setInt(index);
        if (combine) parameters.findOrInsertCStr("combine-changes")->value.setTextCStr("true");
        return array->onPopupResult(parameters);
    }
    // Reduces the tapped traffic since the last take() to its undo verbs, in order. "create" and
    // "submit" both have six letters, so the cut drops the ids and titles, which the tests do not
    // compare.
    std::vector<std::string> undoLines() {
        std::vector<std::string> out;
        for (const std::string& line : tap()->take())
            if (line.rfind("create", 0) == 0 || line.rfind("submit", 0) == 0)
                out.push_back(line.substr(0, 6));
        return out;
    }
};

TEST_F(ControlArrayWorld, ObjectCountCreatesNumberedObjects) {
    auto* three = editor->add<CControlArray>("ca-counted", "three", {{"object-count", "3"}});
    ASSERT_NE(three, nullptr);
    ASSERT_EQ(three->objectCount(), 3);
    for (int32_t i = 0; i < 3; ++i) {
        CView* o = three->object(i);
        EXPECT_EQ(str(o->getShortName()), "object" + std::to_string(i));
        EXPECT_EQ(o->getAttrInt("object-index-incr"), i + 1);
        // With no title list the title falls back to the unknown-value-char of the template.
        EXPECT_EQ(attr(o, "object-title"), "?");
    }
    // A negative count is accepted: creation succeeds and the array simply has no objects.
    auto* none = editor->add<CControlArray>("ca-counted", "none", {{"object-count", "-1"}});
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->objectCount(), 0);
}

TEST_F(ControlArrayWorld, MissingObjectTagFails) {
    CControlArray* out = nullptr;
    CAttrMap attributes;
    // The empty attribute replaces the template's own "ca:object", so creation has to fail.
    attributes.findOrInsertCStr("object-tag")->value.setTextCStr("");
    const std::string message =
        takeMessage(editor->ui->createChild(out, CString("ca-counted"), CString("bad"), true, &attributes));
    // Compares the first line of the message alone. Without a line break the search gives npos and
    // substr keeps the whole text.
    EXPECT_EQ(message.substr(0, message.find_first_of("\r\n")), "Object tag not defined.");
}

TEST_F(ControlArrayWorld, TitleListShrinksAndRetitles) {
    CObject* box = editor->add<CObject>("ca-titled", "box", {});
    ASSERT_NE(box, nullptr);
    auto* titles = dynamic_cast<CValueList*>(box->findChild(CString("titles")));
    CControlArray* array = arrayIn(box);
    ASSERT_TRUE(titles && array);
    CStringArray four;
    for (const char* t : {"A", "B", "C", "D"}) four.addCStr(t);
    ASSERT_EQ(takeMessage(titles->setValues(four)), "");
    ASSERT_EQ(array->objectCount(), 4);
    // Fetched before the list shrinks, because afterwards the count is 2 and these views lie
    // beyond it although they are still children.
    CView* two = array->object(2);
    CView* three = array->object(3);
    CStringArray pair;
    for (const char* t : {"X", "Y"}) pair.addCStr(t);
    ASSERT_EQ(takeMessage(titles->setValues(pair)), "");
    ASSERT_EQ(array->objectCount(), 2);
    EXPECT_EQ(attr(array->object(0), "object-title"), "X");
    EXPECT_EQ(attr(array->object(1), "object-title"), "Y");
    // Hidden at once, destroyed on a later turn.
    EXPECT_EQ(two->getAttrInt("is-hidden"), 1);
    EXPECT_EQ(three->getAttrInt("is-hidden"), 1);
    EXPECT_EQ(array->findChild(CString("object2")), two);
    EXPECT_EQ(array->findChild(CString("object3")), three);
    // Runs the deferred destruction. From here on both saved pointers dangle, so the checks below
    // look the objects up by name.
    CMainRunLoop::forCurrentThread().runUntilIdle();
    EXPECT_EQ(array->findChild(CString("object2")), nullptr);
    EXPECT_EQ(array->findChild(CString("object3")), nullptr);
    EXPECT_NE(array->findChild(CString("object1")), nullptr);
}

TEST_F(ControlArrayWorld, ValuesAreRelativeToTheMinimumAndThroughTheList) {
    // "fall" runs from 20 down to -20: its first bound is its minimum, so 5 shows as 5 - 20.
    auto* plain = editor->add<CControlArray>("ca-plain", "plain", {});
    ASSERT_NE(plain, nullptr);
    const double v = 5;
    bridge("b-fall")->setValues(1, 0, &v);
    editor->poll();
    // No value list here, so the object shows the offset from the first bound: 5 - 20 = -15.
    EXPECT_EQ(plain->object(0)->getAttrInt("object-value"), -15);

    CObject* box = editor->add<CObject>("ca-valued", "box", {});
    ASSERT_NE(box, nullptr);
    CControlArray* array = arrayIn(box);
    ASSERT_NE(array, nullptr);
    setBand({2, 5, 0});
    // With a list, object-value is the index of the matching item: 2 is carried by item 1, and 5
    // by item 2.
    EXPECT_EQ(array->object(0)->getAttrInt("object-value"), 1);
    EXPECT_EQ(attr(array->object(0), "object-value-title"), "Two");
    EXPECT_EQ(array->object(1)->getAttrInt("object-value"), 2);
    EXPECT_EQ(attr(array->object(2), "object-value-title"), "Zero");
    EXPECT_FALSE(inError(array->object(0)));
    // A value without an item shows the unknown character and the error state until it is valid.
    setBand({7, 5, 0});
    // No item carries 7, so the index becomes -1.
    EXPECT_EQ(array->object(0)->getAttrInt("object-value"), -1);
    EXPECT_EQ(attr(array->object(0), "object-value-title"), "?");
    EXPECT_TRUE(inError(array->object(0)));
    setBand({5, 5, 0});
    EXPECT_EQ(attr(array->object(0), "object-value-title"), "Five");
    EXPECT_FALSE(inError(array->object(0)));
    // Disabled: empty value titles.
    ASSERT_EQ(takeMessage(array->setDisabled(true)), "");
    EXPECT_EQ(attr(array->object(0), "object-value-title"), "");
}

TEST_F(ControlArrayWorld, UniquePickWritesTheValueAndClearsDuplicates) {
    CObject* box = editor->add<CObject>("ca-valued", "box", {{"unique", "true"}});
    ASSERT_NE(box, nullptr);
    CControlArray* array = arrayIn(box);
    ASSERT_NE(array, nullptr);
    setBand({5, 2, 2});
    tap()->take();
    // Item 1 carries the value 2; "band" has the minimum 0.
    ASSERT_EQ(takeMessage(pick(array, 0, 1, false)), "");
    editor->poll();
    // Element 0 takes the picked 2. Elements 1 and 2 already held 2 and fall back to the minimum,
    // so {5, 2, 2} ends as {2, 0, 0}.
    EXPECT_EQ(band(), (std::vector<double>{2, 0, 0}));
}

TEST_F(ControlArrayWorld, EachPickIsOneUndoEntryOrOneMergedEntry) {
    CObject* box = editor->add<CObject>("ca-valued", "box", {});
    ASSERT_NE(box, nullptr);
    CControlArray* array = arrayIn(box);
    ASSERT_NE(array, nullptr);
    // Drops the traffic from building the array, which would otherwise be counted with the picks.
    tap()->take();
    ASSERT_EQ(takeMessage(pick(array, 0, 1, false)), "");
    ASSERT_EQ(takeMessage(pick(array, 1, 2, false)), "");
    EXPECT_EQ(undoLines(), (CaLines{"create", "submit", "create", "submit"}));
    ASSERT_EQ(takeMessage(pick(array, 0, 0, true)), "");
    ASSERT_EQ(takeMessage(pick(array, 1, 0, true)), "");
    // Each combined pick submits one entry opened as merging with the one before it.
    std::map<std::string, bool> merging;
    int submitted = 0;
    for (const std::string& line : tap()->take()) {
        std::istringstream words(line);
        std::string verb, id, title, merge;
        words >> verb >> id;
        if (verb == "create") {
            words >> merge;
            // The first word after the id is either a title or, when the title is empty, already
            // the merge flag. The test on "m" tells them apart, which holds for one-word titles
            // that do not begin with that letter.
            if (merge.rfind("m", 0) != 0) words >> merge; // an empty title leaves two blanks
            merging[id] = merge == "m1";
        } else if (verb == "submit") {
            ++submitted;
            // An id without an earlier "create" line is inserted as false by the map, so a submit
            // that was never opened fails here too.
            EXPECT_TRUE(merging[id]) << line;
        }
    }
    // Guards against the loop passing because it met no submit lines.
    EXPECT_EQ(submitted, 2);
}

// The toggle used to write the element outside any edit bracket: no undo entry, no host gesture.
TEST_F(ControlArrayWorld, DefaultToggleIsOneEditEachTime) {
    CObject* box = editor->add<CObject>("ca-valued", "box", {});
    ASSERT_NE(box, nullptr);
    CControlArray* array = arrayIn(box);
    ASSERT_NE(array, nullptr);
    // 40 differs from the default 1, so both directions of the toggle show in the value.
    setBand({40, 2, 3});
    tap()->take();
    gestures.events.clear();
    CAttrMap parameters;
    parameters.findOrInsertCStr("object-index")->value.setInt(0);
    ASSERT_EQ(takeMessage(array->onToggleDefaultValue(parameters)), "");
    editor->poll();
    EXPECT_EQ(band()[0], 1); // the default of element 0
    EXPECT_EQ(undoLines(), (CaLines{"create", "submit"}));
    EXPECT_EQ(gestures.events, (std::vector<std::string>{"begin band 1 0", "end band 1 0"}));
    gestures.events.clear();
    // The same call with the same parameters: the array must have remembered the 40 it replaced.
    ASSERT_EQ(takeMessage(array->onToggleDefaultValue(parameters)), "");
    editor->poll();
    EXPECT_EQ(band()[0], 40); // restored
    EXPECT_EQ(undoLines(), (CaLines{"create", "submit"}));
    EXPECT_EQ(gestures.events.size(), 2u);
}

} // namespace

} // namespace controlarraytest
