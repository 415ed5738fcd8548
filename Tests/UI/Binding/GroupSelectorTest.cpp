// The parameter group selector: its group from "group-index" or its UI parameter, restricted to
// the active groups list, and the UI parameters that follow it.
#include "UI/Support/ParamBindingSupport.h"

namespace groupselectortest {

using namespace bindtest;

namespace {

using Lines = std::vector<std::string>;

// Fixture for the selector tests. It builds the "test-groups" box once per test and looks its
// children up by name: "plain" gets its group from the attribute written in setIndex, "bound" from
// a UI parameter.
class GroupSelector : public BindingWorld {
public:
    CObject* box = nullptr;
    CValueList* groups = nullptr;
    CParamGroupSelector* plain = nullptr;
    CParamGroupSelector* bound = nullptr;
    kel::test::CEventRecorder* events = nullptr;
    void SetUp() override {
        BindingWorld::SetUp();
        box = editor->add<CObject>("test-groups", "box", {});
        ASSERT_NE(box, nullptr);
        groups = dynamic_cast<CValueList*>(box->findChild(CString("groups")));
        plain = dynamic_cast<CParamGroupSelector*>(box->findChild(CString("plain")));
        bound = dynamic_cast<CParamGroupSelector*>(box->findChild(CString("bound")));
        events = dynamic_cast<kel::test::CEventRecorder*>(box->findChild(CString("events")));
        // A cast of a missing child and one of a child with another type both end in null, so this
        // one check covers both. A fatal failure in SetUp keeps the test body from running.
        ASSERT_TRUE(groups && plain && bound && events);
    }
    void setList(const Lines& entries) {
        CStringArray values;
        for (const std::string& e : entries) values.addCStr(e.c_str());
        ASSERT_EQ(takeMessage(groups->setValues(values)), "");
    }
    void setIndex(CParamGroupSelector* s, int32_t g) {
        ASSERT_EQ(takeMessage(s->setAttr(CString("group-index"), CString::fromInt(g), true)), "");
    }
};

TEST_F(GroupSelector, ParseGroupIndex) {
    struct Case {
        const char* text;
        int32_t index;
    };
    // The number in the text counts from one and the result from zero, so "Left;1" gives 0. In
    // "A;b;3" the last part is the number, giving 2. "Zero;0" would come out as -1, the same value
    // as for no number.
    const Case cases[] = {{"Left;1", 0}, {"A;b;3", 2},   {"No number", -1},
                          {"Bad;x", -1}, {"Zero;0", -1}, {"", -1}};
    for (const Case& c : cases)
        EXPECT_EQ(CParamGroupSelector::parseGroupIndex(CString(c.text)), c.index) << c.text;
}

TEST_F(GroupSelector, GroupIndexRestrictedToTheActiveGroups) {
    struct Case {
        Lines list;
        int32_t index;
        int32_t group;
    };
    // In the last row "Bad;x" is skipped, "C;3" is group 2 and "D;2" is group 1. Index 4 is
    // neither, so the result is 2: the first in list order, not the smallest.
    const Case cases[] = {
        {{"A;1", "B;2"}, -1, -1}, // negative: returned as it is
        {{}, 5, 5},               // an empty list restricts nothing
        {{"A;1", "B;2"}, 1, 1},
        {{"A;1", "B;2"}, 5, 0},   // not listed: the first listed one
        {{"A", "B"}, 3, 0},       // no entry names a group
        {{"Bad;x", "C;3"}, 2, 2}, // an entry without a number is skipped
        {{"Bad;x", "C;3", "D;2"}, 4, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        // The same selector serves all rows, so each row sets both the list and the index before
        // reading the group.
        setList(c.list);
        setIndex(plain, c.index);
        EXPECT_EQ(plain->getGroup(), c.group);
    }
}

TEST_F(GroupSelector, AnnouncesOnlyNewGroups) {
    setList({"A;1", "B;2", "C;3"});
    events->take();
    setIndex(plain, 2);
    // Repeating index 2 must add no event, which is why only two lines are expected for three
    // writes.
    setIndex(plain, 2);
    setIndex(plain, 1);
    EXPECT_EQ(events->take(), (Lines{"group-change 2", "group-change 1"}));
    // The list changes under the current group: recomputed and announced.
    setList({"A;1"});
    EXPECT_EQ(plain->getGroup(), 0);
    // Group 1 is not in the new list, so the first listed group, 0, takes over. The event is
    // searched for instead of compared with the whole record, which leaves room for others.
    const Lines seen = events->take();
    EXPECT_NE(std::find(seen.begin(), seen.end(), "group-change 0"), seen.end());
}

TEST_F(GroupSelector, ActiveGroupsAreDistinctAndNonNegative) {
    setList({"a;3", "b;1", "c;3", "d;0"});
    CArray<int> out;
    // A value put in beforehand shows that the call replaces the contents of the array. "c;3"
    // repeats group 2 and "d;0" gives a negative index, so 2 and 0 remain, in list order.
    out.add(77);
    plain->getActiveGroups(out);
    ASSERT_EQ(out.count(), 2);
    EXPECT_EQ(out[0], 2);
    EXPECT_EQ(out[1], 0);
}

TEST_F(GroupSelector, TheUIParameterChoosesTheGroup) {
    ASSERT_TRUE(bound->isUIParamActive());
    // With an empty list nothing is restricted, so group 3 can come through below.
    setList({});
    events->take();
    const double v = 2.6; // rounds to group 3
    bridge("b-solo")->setValues(0, 0, &v);
    EXPECT_EQ(bound->getGroup(), 3);
    EXPECT_EQ(events->take(), Lines{"group-change 3"});
    // The list now holds groups 0 and 1. Group 3 is not among them, so the selector falls back to
    // 0 and announces it.
    setList({"A;1", "B;2"});
    EXPECT_EQ(bound->getGroup(), 0);
    EXPECT_EQ(events->take(), Lines{"group-change 0"});
    // setGroup writes the UI parameter; the group comes back through its change.
    tap()->take();
    ASSERT_EQ(takeMessage(bound->setGroup(1)), "");
    EXPECT_EQ(tap()->take(), Lines{"change u-1 g0 f0 n1 r0 1"});
    EXPECT_EQ(bound->currentGroup(), 1);
}

TEST_F(GroupSelector, UIParametersFollowTheSelector) {
    Owner* follower = dynamic_cast<Owner*>(box->findChild(CString("follower")));
    ASSERT_NE(follower, nullptr);
    CUIParam* p = follower->param("p");
    setList({});
    setIndex(plain, 2);
    EXPECT_EQ(p->currentGroup(), 2);
    // Drops what the first index caused, so the line expected below belongs to the move from group
    // 2 to 4 alone.
    follower->take();
    setIndex(plain, 4);
    EXPECT_EQ(p->currentGroup(), 4);
    EXPECT_EQ(follower->take(), Lines{"change p 0 0"});
    // The write names no group: it lands in g4 because the parameter takes its group from the
    // selector.
    p->setValue(0, -1, CUIValue{{7, 0, 0, 0}});
    EXPECT_EQ(tap()->take(), Lines{"change u-1 g4 f0 n1 r0 7"});
}

} // namespace

} // namespace groupselectortest
