// The multi-change display, built from the product's template: showing and hiding with the
// controller's multi-group flag, the rows of the active groups and their values, surplus rows
// hidden and released, and the placement over the owner kept inside the window.
#include "UI/Support/ParamBindingSupport.h"

#include "Platform/CMainRunLoop.h"
#include "UI/Controls/CMultiChangeDisplay.h"
#include "UI/Controls/CUIParamController.h"

#include <fstream>
#include <regex>
#include <sstream>

namespace multichangedisplaytest {

namespace {

using namespace bindtest;
using McLines = std::vector<std::string>;

// One run-time template of the product's editor definitions, as text.
std::string mcProductTemplate(const std::string& name) {
    // A file that cannot be opened leaves the text empty, so the searches below fail and the
    // result is an empty string.
    std::ifstream file(HALMIRA_UI_DEFINITION);
    std::stringstream text;
    text << file.rdbuf();
    const std::string all = text.str();
    // The closing quote and bracket belong to the search text, so "ui:multichange-display" does
    // not match "ui:multichange-display-item".
    const size_t start = all.find("<template name=\"" + name + "\">");
    const size_t end = all.find("</template>", start);
    if (start == std::string::npos || end == std::string::npos) return "";
    // 11 is the length of "</template>", so the closing tag is part of the result.
    return all.substr(start, end + 11 - start);
}

// The product's display with its group list replaced by a list the test fills: the routing
// labels need the audio side's routing, which other tests cover.
std::string mcDisplayTemplate() {
    std::string text = mcProductTemplate("ui:multichange-display");
    // The replacement keeps the name "active-audio-groups", because SetUp() looks the list up by
    // it. The pattern cannot run past the end of the tag, since [^>]* stops at the first closing
    // bracket.
    text = std::regex_replace(text, std::regex("<ui:value-list name=\"active-audio-groups\"[^>]*/>"),
                              "<ui:value-list-manual name=\"active-audio-groups\"/>");
    text = std::regex_replace(text, std::regex("image-set=\"[^\"]*\""), "");
    return text;
}

// The scene holds a parameter for the controller to bind to and a plain 40 by 40 view that owns
// the display. "mc:item" stands in for the product's row template, so rows are bare views and the
// tests read their attributes rather than captions.
constexpr const char* kMcTemplates = R"(
    <template name="mc:item">
        <ui:view width="20" height="10"/>
    </template>
    <template name="mc-scene">
        <ui:view is-root-view="true" width="300" height="200">
            <test:owner name="knob">
                <ui:ui-param name="p" bridge="ui.b-band" group-selector="1"/>
            </test:owner>
            <ui:view name="owner" width="40" height="40"/>
        </ui:view>
    </template>
)";

class MultiChangeWorld : public BindingWorld {
public:
    void SetUp() override {
        BindingWorld::SetUp();
        // A fatal assertion in the base SetUp() only returns from that function, so without this
        // check the lines below would go on with a half-built editor.
        if (HasFatalFailure()) return;
        root = editor->add<CView>("mc-scene", "scene", {});
        ASSERT_NE(root, nullptr);
        CAttrMap controllerAttrs;
        controllerAttrs.findOrInsertCStr("ui-param")->value.setTextCStr("ui.scene.knob.p");
        ASSERT_EQ(takeMessage(root->createChild(controller, CString("ui:ui-param-controller"), CString("ctl"),
                                                true, &controllerAttrs)),
                  "");
        // The controller finds its UI parameter at its first gesture, as a knob's drag starts it.
        controller->scaleElements(0, 1, 1.0);
        auto* owner = dynamic_cast<CView*>(root->findChild(CString("owner")));
        ASSERT_NE(owner, nullptr);
        // The display is tied to the controller by path and to its row template by tag, so the
        // controller must already exist under "ctl" in the scene.
        CAttrMap attrs;
        attrs.findOrInsertCStr("ui-param-controller-path")->value.setTextCStr("ui.scene.ctl");
        attrs.findOrInsertCStr("multichange-item-tag")->value.setTextCStr("mc:item");
        ASSERT_EQ(takeMessage(owner->createChild(display, CString("ui:multichange-display"),
                                                 CString("multichange-display"), true, &attrs)),
                  "");
        groups = dynamic_cast<CValueList*>(display->findChild(CString("active-audio-groups")));
        items = dynamic_cast<CView*>(display->findChild(CString("items")));
        ASSERT_TRUE(groups && items);
        // Groups 0, 1 and 2 get 10, 20 and 30. Different values let a test tell which group a row
        // has read.
        for (int32_t g = 0; g < 3; ++g) {
            const double v = 10.0 * (g + 1);
            bridge("b-band")->setValues(g, 0, &v);
        }
        editor->poll();
    }
    std::string definitions() const override {
        std::string defs = bindingDefinitions();
        const std::string shared = "<ui:window-shared-data name=\"window-shared-data\"/>";
        // The search for the shared data starts at the test editor's template, so the same tag in
        // an earlier template is passed over. The palette goes directly behind it.
        const size_t at = defs.find(shared, defs.find("<template name=\"test-binding-editor\">"));
        defs.insert(at + shared.size(), "<ui:dynamic-palette name=\"palette\"/>");
        // The last closing tag is used, so the added templates end up inside the definitions
        // element.
        defs.insert(defs.rfind("</definitions>"),
                    mcProductTemplate("ui:ui-param-controller") + mcDisplayTemplate() + kMcTemplates);
        return defs;
    }
    // An entry is text such as "Side;2": the row's name, then the group number counted from one.
    void setGroups(const McLines& entries) {
        CStringArray values;
        for (const std::string& e : entries) values.addCStr(e.c_str());
        ASSERT_EQ(takeMessage(groups->setValues(values)), "");
    }
    // Takes a group index counted from zero, so the entry "Side;2" is compared with valueIn(1).
    // Expected texts come from the parameter itself and thus do not depend on its number format.
    std::string valueIn(int32_t group) {
        CString text;
        controller->uiParam()->getValueText(0, text, 0, group, 0);
        return str(text);
    }
    // Pairs the two parallel arrays by index. EXPECT is used since ASSERT would need a function
    // returning void.
    std::vector<McLines> rows() {
        CStringArray names, values;
        EXPECT_EQ(takeMessage(display->collectItems(names, values)), "");
        std::vector<McLines> out;
        for (int32_t i = 0; i < names.count(); ++i) out.push_back({str(names[i]), str(values[i])});
        return out;
    }

    CView* root = nullptr;
    CUIParamController* controller = nullptr;
    CMultiChangeDisplay* display = nullptr;
    CValueList* groups = nullptr;
    CView* items = nullptr;
};

TEST_F(MultiChangeWorld, ProductTemplateSettings) {
    EXPECT_EQ(str(display->getAttrString("z-index")), "topmost 20");
    EXPECT_EQ(display->getAttrDouble("opacity"), 0.0);
    // The routing settings are read from the product's text and not from the built display,
    // because the fixture has replaced the list that carries them.
    const std::string text = mcProductTemplate("ui:multichange-display");
    EXPECT_NE(text.find("mode=\"audio-routing-labels\""), std::string::npos);
    EXPECT_NE(text.find("routing-label-mode=\"active-groups-with-channels\""), std::string::npos);
    const std::string item = mcProductTemplate("ui:multichange-display-item");
    EXPECT_NE(item.find("<ui:caption name=\"group-name\""), std::string::npos);
    EXPECT_NE(item.find("<ui:caption name=\"value\""), std::string::npos);
}

TEST_F(MultiChangeWorld, ShowingAndHidingFollowTheFlag) {
    ASSERT_NE(controller->uiParam(), nullptr);
    ASSERT_EQ(takeMessage(display->setShown(false)), "");
    // The display is not shown at this point, so only a real change from shown to hidden may clear
    // the flag.
    controller->isMultiGroupEdit = true; // someone else's: a hidden display leaves it alone
    ASSERT_EQ(takeMessage(display->setShown(false)), "");
    EXPECT_TRUE(controller->isMultiGroupEdit);
    controller->isMultiGroupEdit = false;
    ASSERT_EQ(takeMessage(display->setShown(true)), "");
    EXPECT_TRUE(display->isShown());
    EXPECT_TRUE(display->isStateActive(CString("show")));
    EXPECT_TRUE(controller->isMultiGroupEdit);
    // Taking the state away by hand makes a second setting visible: if the next call set it again,
    // the check after it would fail.
    ASSERT_EQ(takeMessage(display->unsetState(CString("show"), true)), "");
    ASSERT_EQ(takeMessage(display->setShown(true)), ""); // already shown: the state is not set again
    EXPECT_FALSE(display->isStateActive(CString("show")));
    ASSERT_EQ(takeMessage(display->setShown(false)), "");
    EXPECT_FALSE(display->isShown());
    EXPECT_FALSE(controller->isMultiGroupEdit);
}

TEST_F(MultiChangeWorld, RowsHoldGroupNamesAndValues) {
    // Equal texts would let a row with the wrong group pass, so the test first makes sure that
    // they differ.
    ASSERT_NE(valueIn(0), valueIn(1));
    // "Plain" has no number and "Two;1;2" has two, and neither gets a row. "Odd;x" has one part
    // that is not a number; it keeps its row, with the text of group index -1.
    setGroups({"Main;1", "Side;2", "Third;3", "Plain", "Two;1;2", "Odd;x"});
    const std::vector<McLines> expected = {
        {"Main", valueIn(0)}, {"Side", valueIn(1)}, {"Third", valueIn(2)}, {"Odd", valueIn(-1)}};
    EXPECT_EQ(rows(), expected);
}

TEST_F(MultiChangeWorld, SurplusRowsAreHiddenAndReleasedFromTheLast) {
    setGroups({"Main;1", "Side;2", "Third;3"});
    ASSERT_EQ(takeMessage(display->updateItems()), "");
    EXPECT_EQ(items->children().count(), 0); // hidden: nothing made
    ASSERT_EQ(takeMessage(display->setShown(true)), "");
    ASSERT_EQ(takeMessage(display->updateItems()), "");
    ASSERT_EQ(items->children().count(), 3);
    // Kept from before the list shrinks, so the same row objects can be checked afterwards. They
    // may be used only until the run loop has run.
    CObject* row1 = items->children()[1];
    CObject* row2 = items->children()[2];
    EXPECT_EQ(str(row2->getAttrString("group-name")), "Third");
    setGroups({"Side;2"});
    // Three rows meet one group: the first row is reused and rewritten from "Main" to "Side",
    // while the other two are hidden.
    ASSERT_EQ(takeMessage(display->updateItems()), "");
    EXPECT_EQ(row1->getAttrInt("is-hidden"), 1);
    EXPECT_EQ(row2->getAttrInt("is-hidden"), 1);
    EXPECT_EQ(str(items->children()[0]->getAttrString("group-name")), "Side");
    EXPECT_EQ(str(items->children()[0]->getAttrString("value")), valueIn(1));
    // Released on a later turn, not at once.
    EXPECT_EQ(items->children().count(), 3);
    // Runs the pending release of the two hidden rows; row1 and row2 must not be touched after
    // this.
    kel::CMainRunLoop::forCurrentThread().runUntilIdle();
    ASSERT_EQ(items->children().count(), 1);
    EXPECT_EQ(str(items->children()[0]->getAttrString("group-name")), "Side");
}

TEST(MultiChangePlacement, CentredOverTheOwnerInsideTheWindow) {
    struct Case {
        // Owner width, owner's left edge in the window, display width, window width, and the
        // expected left edge relative to the owner.
        double ow, ox, w, rw, left;
    };
    // With the owner at 260, centring gives -20, which would span 240 to 320 in a window of 300;
    // the result is 300 - 80 - 260 = -40. With the owner at 10, centring would start at -10 in the
    // window, so the left becomes -10. The narrow display gets 50 - 30 = 20 and needs no shift.
    const Case cases[] = {
        {40, 100, 80, 300, -20}, // centred: 20 - 40
        {40, 0, 80, 300, 0},     // at the window's left edge: starts at the edge (-ox)
        {40, 10, 80, 300, -10},  {40, 260, 80, 300, -40}, // at the right edge: rw - w - ox
        {40, 250, 80, 300, -30}, {100, 50, 60, 300, 20},  // narrower than its owner
    };
    // The owner's position is different in each case, so printing it on failure tells which case
    // it was.
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(CMultiChangeDisplay::placeLeft(c.ow, c.ox, c.w, c.rw), c.left) << c.ox;
}

} // namespace

} // namespace multichangedisplaytest
