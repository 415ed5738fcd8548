// The A/B button: clicks swap the sides through the plug-in control's "on-ab" and write the
// A/B-state parameter; a change of that parameter only updates the looks; the copy button (also
// one created later) carries "b-state" with B; the labels show the current side and shift while
// the button is pushed.
#include "UI/Support/StateTestSupport.h"

#include "UI/Binding/CPluginControl.h"
#include "UI/Binding/CUIParam.h"
#include "UI/Controls/CButtonAB.h"

#include <string>

namespace buttonabtest {

namespace {

using namespace statetest;
using kel::CButtonAB;

int& abRequests() {
    static int count = 0;
    return count;
}

// Stands in for the plug-in control: counts "on-ab" instead of asking the audio side.
class CCountingPluginControl : public kel::CPluginControl {
public:
    CError* init() override { return CObject::init(); }
    CError* initChilds() override { return CObject::initChilds(); }
    CError* onOnAb() override {
        ++abRequests();
        return nullptr;
    }
};

void registerABTypes() {
    if (kel::CObjectTypeRegistry::findCreator(CString("test:counting-plugin-control"))) return;
    static const kel::CObjectCreatorEntry table[] = {
        {"test:counting-plugin-control", kel::createObjectOf<CCountingPluginControl>,
         kel::CPluginControl::registerTypeEvents},
        {"", nullptr, nullptr},
    };
    CError::destroy(kel::CObjectTypeRegistry::registerCreatorTable(table));
}

std::string abButton(const char* initialState, bool withParam = true) {
    std::string param = withParam
                            ? std::string("<ui:ui-param name=\"ui-param-ab-state\" is-simple-attr=\"true\" "
                                          "simple-min-value=\"0\" simple-max-value=\"1\" "
                                          "shared-attribute-value=\"") +
                                  initialState + "\"/>"
                            : std::string();
    // The copy button follows the A/B button, as in the editor's definitions.
    return "<ui:button-ab name=\"ab\" copy-button-path=\"^.copy\">" + param +
           "<ui:view name=\"labels\"><ui:view name=\"a\"/><ui:view name=\"b\"/></ui:view></ui:button-ab>"
           "<ui:button-base name=\"copy\"/>";
}

class ButtonABTest : public StateFixture {
protected:
    void SetUp() override {
        StateFixture::SetUp();
        registerABTypes();
        abRequests() = 0;
    }
    void open(const std::string& views) {
        if (editor.root) editor.root->destroy();
        editor.root = nullptr;
        std::string xml = windowXml(views);
        const std::string palette = "<ui:dynamic-palette name=\"palette\"/>";
        xml.replace(xml.find(palette), palette.size(),
                    "<test:counting-plugin-control name=\"plugin-control\"/>" + palette);
        editor.buildOk(xml);
        run(0.030);
        ab = editor.find<CButtonAB>("ui.root.ab");
        ASSERT_NE(ab, nullptr);
        param = editor.find<kel::CUIParam>("ui.root.ab.ui-param-ab-state");
    }
    void click() {
        CAttrMap parameters;
        parameters.findOrInsertCStr("button")->value.setInt(76);
        ASSERT_EQ(run(ab, "mouse-press", &parameters), "");
        ASSERT_EQ(run(ab, "mouse-release", &parameters), "");
    }
    bool bState(const char* path) { return view(path)->isStateActive(CString("b-state")); }

    CButtonAB* ab = nullptr;
    kel::CUIParam* param = nullptr;
};

} // namespace

TEST_F(ButtonABTest, TwoClicksSendOnAbTwiceAndComeBackToA) {
    open(abButton("0"));
    EXPECT_TRUE(ab->isA());
    EXPECT_EQ(attr("ui.root.ab.labels.a", "color"), "Selection");
    EXPECT_EQ(attr("ui.root.ab.labels.b", "color"), "ButtonAB");
    click();
    EXPECT_EQ(abRequests(), 1);
    EXPECT_FALSE(ab->isA());
    EXPECT_EQ(param->getValue(0).v[0], 1.0);
    EXPECT_TRUE(bState("ui.root.ab"));
    EXPECT_TRUE(bState("ui.root.copy"));
    EXPECT_EQ(attr("ui.root.ab.labels.a", "color"), "ButtonAB");
    EXPECT_EQ(attr("ui.root.ab.labels.b", "color"), "Selection");
    click();
    EXPECT_EQ(abRequests(), 2);
    EXPECT_TRUE(ab->isA());
    EXPECT_EQ(param->getValue(0).v[0], 0.0);
    EXPECT_FALSE(bState("ui.root.ab"));
    EXPECT_FALSE(bState("ui.root.copy"));
    // A cancelled press swaps nothing.
    ASSERT_EQ(run(ab, "mouse-press"), "");
    ASSERT_EQ(run(ab, "mouse-cancel"), "");
    EXPECT_EQ(abRequests(), 2);
    EXPECT_TRUE(ab->isA());
}

TEST_F(ButtonABTest, AParameterChangeUpdatesTheLooksOnly) {
    open(abButton("0"));
    ASSERT_EQ(set(param, "shared-attribute-value", "1"), "");
    EXPECT_FALSE(ab->isA());
    EXPECT_TRUE(bState("ui.root.copy"));
    ASSERT_EQ(set(param, "shared-attribute-value", "1"), ""); // B already current
    EXPECT_FALSE(ab->isA());
    ASSERT_EQ(set(param, "shared-attribute-value", "0.4"), ""); // rounds to 0: A
    EXPECT_TRUE(ab->isA());
    EXPECT_FALSE(bState("ui.root.ab"));
    EXPECT_EQ(abRequests(), 0);
    // No write back: the parameter keeps its text.
    EXPECT_EQ(str(param->getAttrString("shared-attribute-value")), "0.4");
}

TEST_F(ButtonABTest, ALaterCopyButtonShowsTheBState) {
    // The editor opens with B current: the copy button, created after the A/B button, gets
    // "b-state" once it is ready.
    open(abButton("1"));
    EXPECT_FALSE(ab->isA());
    EXPECT_TRUE(bState("ui.root.ab"));
    EXPECT_TRUE(bState("ui.root.copy"));
}

TEST_F(ButtonABTest, WithoutTheParameterAClickStillSwaps) {
    open(abButton("0", false));
    EXPECT_FALSE(ab->isDisabled());
    click();
    EXPECT_EQ(abRequests(), 1);
    EXPECT_FALSE(ab->isA());
    EXPECT_TRUE(bState("ui.root.ab"));
}

TEST_F(ButtonABTest, LabelsShiftWhilePushed) {
    open(abButton("0"));
    ASSERT_EQ(run(ab, "mouse-press"), "");
    EXPECT_EQ(attr("ui.root.ab.labels.a", "outer-border"), "LT1 BR-1");
    EXPECT_EQ(attr("ui.root.ab.labels.b", "outer-border"), "LT1 BR-1");
    // Dragged out and back: off, then on again.
    ASSERT_EQ(run(ab, "mouse-exit-top"), "");
    EXPECT_EQ(attr("ui.root.ab.labels.a", "outer-border"), "");
    ASSERT_EQ(run(ab, "mouse-enter-top"), "");
    EXPECT_EQ(attr("ui.root.ab.labels.a", "outer-border"), "LT1 BR-1");
    ASSERT_EQ(run(ab, "mouse-cancel"), "");
    EXPECT_EQ(attr("ui.root.ab.labels.a", "outer-border"), "");
    EXPECT_EQ(attr("ui.root.ab.labels.b", "outer-border"), "");
}

TEST_F(ButtonABTest, MissingLabelsOrPluginControlFailTheButton) {
    std::string xml = windowXml("<ui:button-ab name=\"ab\"/>");
    if (editor.root) editor.root->destroy();
    editor.root = nullptr;
    EXPECT_FALSE(editor.build(xml).empty()); // no plug-in control, no labels
}

} // namespace buttonabtest
