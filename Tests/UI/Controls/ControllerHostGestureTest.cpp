// What the host sees of the value-editing controller's gestures, through the stand-in host's
// record of every automation call: a slider drag, a wheel step and a reset are each one undo
// entry and one touch-release span per touched element, also when the drag reaches two channel
// groups at once, and an editor closed in the middle of a drag leaves no entry and no host
// gesture open.
#include "UI/Support/HostedEditorSupport.h"

#include "UI/Binding/CValueList.h"
#include "UI/Controls/CUIParamController.h"

namespace controllerhostgesturetest {

namespace {

using namespace hostedtest;

class ControllerHostGesture : public HostedEditorTest {
protected:
    void SetUp() override {
        HostedEditorTest::SetUp();
        owner = addOwner("owner");
        knob = addParam(owner, "knob", 0);
        // The groups a multi-group edit reaches: the host's groups 1 and 2.
        groups = addChild(ui, "ui:value-list-manual", "groups");
        ASSERT_EQ(takeMessage(groups->init()), "");
        CStringArray items;
        items.addCStr("One;1");
        items.addCStr("Two;2");
        ASSERT_EQ(takeMessage(dynamic_cast<CValueList*>(groups)->setValues(items)), "");
        // A view needs the window's shared data; the controller sits in a root view as in a window.
        ASSERT_EQ(takeMessage(addChild(ui, "ui:window-shared-data", "window-shared-data")->init()), "");
        ASSERT_EQ(takeMessage(addChild(ui, "ui:dynamic-palette", "palette")->init()), "");
        CObject* root = addChild(ui, "ui:view", "root");
        setAttrText(root, "is-root-view", "true");
        setAttrText(root, "width", "300");
        setAttrText(root, "height", "200");
        ASSERT_EQ(takeMessage(root->init()), "");
        ASSERT_EQ(takeMessage(root->initChilds()), "");
        controller = dynamic_cast<CUIParamController*>(addChild(root, "ui:ui-param-controller", "ctl"));
        ASSERT_NE(controller, nullptr);
        setAttrText(controller, "ui-param", "ui.owner.knob");
        setAttrText(controller, "interface-client", "ui.interface-client");
        setAttrText(controller, "active-audio-groups", "ui.groups");
        setAttrText(controller, "is-vertical", "true");
        setAttrText(controller, "sensitivity", "1.0");
        ASSERT_EQ(takeMessage(controller->init()), "");
        ASSERT_EQ(takeMessage(controller->initChilds()), "");
        wrapper->runMainThreadTasks();
        stepsBefore = historyTitles().size();
        host.log().clear();
    }
    void expectOneSpan(const std::vector<const char*>& touched,
                       const std::vector<const char*>& untouched = {}) {
        const std::vector<std::string> lines = automation();
        for (const char* identifier : touched) {
            SCOPED_TRACE(identifier);
            const GestureSpan span = gestureSpan(lines, identifier);
            EXPECT_EQ(span.opened, 1);
            EXPECT_EQ(span.depth, 0);
            EXPECT_FALSE(span.unbalanced);
            EXPECT_EQ(host.openGestures[identifier], 0);
        }
        for (const char* identifier : untouched)
            EXPECT_EQ(gestureSpan(lines, identifier).opened, 0) << identifier;
    }
    double value(int32_t group) { return gain->values().value(group, 0); }

    HostedOwner* owner = nullptr;
    CUIParam* knob = nullptr;
    CObject* groups = nullptr;
    CUIParamController* controller = nullptr;
    size_t stepsBefore = 0;
};

TEST_F(ControllerHostGesture, ASliderDragIsOneEntryAndOneHostGesture) {
    controller->startDrag(CUIParamController::kModeAbsolute, -1, -1, nullptr, false, false);
    for (double v : {0.2, 0.35, 0.5, 0.65}) controller->setAbsoluteValue(v);
    controller->finishEdit();
    wrapper->runMainThreadTasks();
    expectOneSpan({"1Gain1"}, {"2Gain1"});
    EXPECT_EQ(historyTitles().size(), stepsBefore + 1);
    EXPECT_NEAR(value(0), 65.0, 1e-9); // the gain's range is 0 .. 100
}

TEST_F(ControllerHostGesture, AMultiGroupDragIsOneEntryAndOneHostGesturePerGroup) {
    controller->isMultiGroupEdit = true;
    controller->startDrag(CUIParamController::kModeAbsolute, -1, -1, nullptr, false, false);
    for (double v : {0.3, 0.4, 0.5}) controller->setAbsoluteValue(v);
    controller->finishEdit();
    wrapper->runMainThreadTasks();
    expectOneSpan({"1Gain1", "2Gain1"});
    EXPECT_EQ(historyTitles().size(), stepsBefore + 1);
    // Group 1 moved by the same amount as group 0 (both started at the default 10).
    EXPECT_NEAR(value(0), 50.0, 1e-9);
    EXPECT_NEAR(value(1), 50.0, 1e-9);
}

TEST_F(ControllerHostGesture, AWheelStepAndAResetAreEachOneEntryAndOneHostGesture) {
    controller->wheel(0, 1, false, 1.0);
    wrapper->runMainThreadTasks();
    expectOneSpan({"1Gain1"}, {"2Gain1"});
    EXPECT_EQ(historyTitles().size(), stepsBefore + 1);
    EXPECT_GT(value(0), 10.0);
    host.log().clear();
    controller->resetElements(0, 1);
    wrapper->runMainThreadTasks();
    expectOneSpan({"1Gain1"}, {"2Gain1"});
    EXPECT_EQ(historyTitles().size(), stepsBefore + 2);
    EXPECT_EQ(value(0), 10.0);
}

TEST_F(ControllerHostGesture, AnEditorClosedMidDragLeavesNothingOpen) {
    controller->isMultiGroupEdit = true;
    controller->startDrag(CUIParamController::kModeAbsolute, -1, -1, nullptr, false, false);
    controller->setAbsoluteValue(0.4);
    controller->setAbsoluteValue(0.7);
    ASSERT_TRUE(controller->isEditOpen());
    // The host closes the editor while the user still holds the slider.
    closeEditor();
    wrapper->runMainThreadTasks();
    expectOneSpan({"1Gain1", "2Gain1"});
    EXPECT_EQ(base->pendingUndoCount(), 0);
    EXPECT_EQ(historyTitles().size(), stepsBefore + 1);
    EXPECT_NEAR(value(0), 70.0, 1e-9);
    EXPECT_NEAR(value(1), 70.0, 1e-9);
}

} // namespace

} // namespace controllerhostgesturetest
