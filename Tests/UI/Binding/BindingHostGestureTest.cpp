// What the host sees of the editor's undo entries, through the stand-in host's record of every
// automation call: a gesture of a multi-parameter undo group over two elements is one host gesture
// on each, from its first change to the commit; an editor closed in the middle of such a gesture
// keeps the change in the history and leaves no entry and no host gesture open.
#include "UI/Support/HostedEditorSupport.h"

namespace bindinghostgesturetest {

namespace {

using namespace hostedtest;

using BindingHostGesture = HostedEditorTest;

CUIValue plain(double v) {
    CUIValue out;
    out.v[0] = v;
    return out;
}

// Steps of the holder's protocol: add and bracket without own undo, then writes of both.
void beginGesture(HostedOwner* owner, std::initializer_list<CUIParam*> params) {
    for (CUIParam* p : params) {
        owner->group.addParam(p);
        p->beginEdit(false, -1, nullptr, true);
    }
}

TEST_F(BindingHostGesture, AnUndoGroupIsOneHostGesturePerTouchedElement) {
    HostedOwner* owner = addOwner("owner");
    CUIParam* first = addParam(owner, "first", 0);
    CUIParam* second = addParam(owner, "second", 1);
    const size_t stepsBefore = historyTitles().size();
    host.log().clear();
    beginGesture(owner, {first, second});
    for (int step = 1; step <= 5; ++step) {
        first->setValue(0, -1, plain(10.0 * step));
        second->setValue(0, -1, plain(20.0 + step));
    }
    for (CUIParam* p : {first, second}) p->endEdit(true);
    owner->group.commit(CString());
    wrapper->runMainThreadTasks();

    const std::vector<std::string> lines = automation();
    for (const char* identifier : {"1Gain1", "2Gain1"}) {
        SCOPED_TRACE(identifier);
        const GestureSpan span = gestureSpan(lines, identifier);
        EXPECT_EQ(span.opened, 1);
        EXPECT_EQ(span.depth, 0);
        EXPECT_FALSE(span.unbalanced);
    }
    EXPECT_EQ(historyTitles().size(), stepsBefore + 1);
    EXPECT_EQ(gain->values().value(0, 0), 50.0);
    EXPECT_EQ(gain->values().value(1, 0), 25.0);
    EXPECT_EQ(base->pendingUndoCount(), 1); // the group's next entry, opened at once
}

TEST_F(BindingHostGesture, AnEditorClosedMidGestureLeavesNothingOpen) {
    HostedOwner* owner = addOwner("owner");
    CUIParam* first = addParam(owner, "first", 0);
    CUIParam* second = addParam(owner, "second", 1);
    const size_t stepsBefore = historyTitles().size();
    host.log().clear();
    beginGesture(owner, {first, second});
    first->setValue(0, -1, plain(40.0));
    second->setValue(0, -1, plain(60.0));
    // The host closes the editor in the middle of the drag.
    closeEditor();
    wrapper->runMainThreadTasks();

    const std::vector<std::string> lines = automation();
    for (const char* identifier : {"1Gain1", "2Gain1"}) {
        SCOPED_TRACE(identifier);
        const GestureSpan span = gestureSpan(lines, identifier);
        EXPECT_EQ(span.opened, 1);
        EXPECT_EQ(span.depth, 0);
        EXPECT_FALSE(span.unbalanced);
        EXPECT_EQ(host.openGestures[identifier], 0);
    }
    EXPECT_EQ(base->pendingUndoCount(), 0);
    EXPECT_EQ(historyTitles().size(), stepsBefore + 1);
    EXPECT_EQ(gain->values().value(0, 0), 40.0);
    EXPECT_EQ(gain->values().value(1, 0), 60.0);
}

} // namespace

} // namespace bindinghostgesturetest
