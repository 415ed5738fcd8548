// What the host sees of a toggle button bound to a parameter: each click is one undo entry and
// one touch-release span, and the button follows a value that arrives from the audio side
// without writing it back.
#include "UI/Support/HostedEditorSupport.h"

#include "UI/Controls/CButton.h"

namespace buttonhostgesturetest {

namespace {

using namespace hostedtest;

class ButtonHostGesture : public HostedEditorTest {
protected:
    void SetUp() override {
        HostedEditorTest::SetUp();
        ASSERT_EQ(takeMessage(addChild(ui, "ui:window-shared-data", "window-shared-data")->init()), "");
        ASSERT_EQ(takeMessage(addChild(ui, "ui:dynamic-palette", "palette")->init()), "");
        CObject* root = addChild(ui, "ui:view", "root");
        setAttrText(root, "is-root-view", "true");
        setAttrText(root, "width", "300");
        setAttrText(root, "height", "200");
        ASSERT_EQ(takeMessage(root->init()), "");
        ASSERT_EQ(takeMessage(root->initChilds()), "");
        button = dynamic_cast<CButton*>(addChild(root, "ui:button-base", "b"));
        ASSERT_NE(button, nullptr);
        ASSERT_EQ(takeMessage(button->init()), "");
        activity = dynamic_cast<CUIParam*>(addChild(button, "ui:ui-param", "ui-param-activity"));
        setAttrText(activity, "bridge", "ui.b-gain");
        setAttrText(activity, "group-selector", "0");
        ASSERT_EQ(takeMessage(activity->init()), "");
        ASSERT_EQ(takeMessage(activity->initChilds()), "");
        ASSERT_EQ(takeMessage(button->initChilds()), "");
        wrapper->runMainThreadTasks();
        stepsBefore = historyTitles().size();
        host.log().clear();
    }
    // A click of a toggle button: its release command toggles "is-active".
    void click() {
        ASSERT_EQ(
            takeMessage(button->setAttr(CString("is-active"), CString(button->isActive() ? "0" : "1"), true)),
            "");
        wrapper->runMainThreadTasks();
    }

    CButton* button = nullptr;
    CUIParam* activity = nullptr;
    size_t stepsBefore = 0;
};

TEST_F(ButtonHostGesture, EachClickIsOneEntryAndOneHostGesture) {
    // The gain starts at its default of 10: the button opens active, without writing anything.
    EXPECT_TRUE(button->isActive());
    EXPECT_EQ(gain->values().value(0, 0), 10.0);
    EXPECT_EQ(gestureSpan(automation(), "1Gain1").opened, 0);
    struct Step {
        bool active;
        double value;
    };
    size_t steps = stepsBefore;
    for (const Step& s : {Step{false, 0.0}, Step{true, 1.0}}) {
        SCOPED_TRACE(s.active);
        host.log().clear();
        click();
        EXPECT_EQ(button->isActive(), s.active);
        EXPECT_EQ(gain->values().value(0, 0), s.value);
        EXPECT_EQ(historyTitles().size(), ++steps);
        const GestureSpan span = gestureSpan(automation(), "1Gain1");
        EXPECT_EQ(span.opened, 1);
        EXPECT_EQ(span.depth, 0);
        EXPECT_FALSE(span.unbalanced);
    }
}

TEST_F(ButtonHostGesture, AValueFromTheParameterIsNotWrittenBack) {
    // Another writer of the parameter (here the parameter's own edit, as a preset or another
    // control would): the button follows and adds no write of its own.
    auto write = [&](double value) {
        CUIValue v;
        v.v[0] = value;
        activity->setValue(0, -1, v);
        wrapper->runMainThreadTasks();
        ASSERT_EQ(takeMessage(connector->pollBaseData()), "");
        wrapper->runMainThreadTasks();
    };
    write(0.0);
    EXPECT_FALSE(button->isActive());
    const size_t steps = historyTitles().size();
    write(3.0);
    EXPECT_TRUE(button->isActive());
    EXPECT_EQ(gain->values().value(0, 0), 3.0);   // not rewritten as 1
    EXPECT_EQ(historyTitles().size(), steps); // a plain write makes no entry, and the button none
}

} // namespace

} // namespace buttonhostgesturetest
