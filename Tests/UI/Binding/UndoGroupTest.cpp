// The multi-parameter undo group: what reaches the audio side for each gesture, the titles it
// builds, and an editor closed in the middle of a gesture.
#include "UI/Support/ParamBindingSupport.h"

namespace undogrouptest {

using namespace bindtest;

namespace {

using Lines = std::vector<std::string>;

// Each test drives the group of one owner object and compares what came of it in up to three
// records: the message lines of the channel tap, the host gesture events and the undo titles an
// editor reads back.
class UndoGroup : public BindingWorld {
public:
    // Whatever creating the owner sent or recorded is dropped, so a test sees only its own
    // traffic. The entry already open at that point has to be asked for with pendingUndoId.
    GroupOwner* holder() {
        GroupOwner* o = owner<GroupOwner>("test-owner-group");
        tap()->take();
        gestures.events.clear();
        return o;
    }
    // Only the undo messages.
    Lines undoLines() {
        // Taking the lines empties the tap, so the change lines skipped here are gone as well.
        // rfind from position 0 is a prefix test: a line with "change" further in is kept.
        Lines out;
        for (const std::string& line : tap()->take())
            if (line.rfind("change", 0) != 0) out.push_back(line);
        return out;
    }
};

TEST_F(UndoGroup, GesturesAreNamedAfterWhatChanged) {
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, double>> writes;
        const char* title;
        std::string submitted; // empty: the entry is removed
    };
    // Groups are named by their number from 1; "10" sorts before "2" as text.
    const Case cases[] = {
        {"one changed parameter ignores the caller's title", {{"solo", 5}}, "Caller", "Solo change"},
        {"two in one group with an empty title", {{"band1", 5}, {"fall1", 5}}, "", "Band change (2)"},
        {"two in one group keep the caller's title", {{"band1", 5}, {"fall1", 5}}, "Move", "Move (2)"},
        {"two groups, in text order", {{"band1", 5}, {"band10", 5}}, "", "Band change (10) (2)"},
        {"the same parameter twice in a group is named once",
         {{"band1", 5}, {"band1b", 5}},
         "Move",
         "Band change (2)"},
        {"a single-group and a grouped parameter: the group part",
         {{"solo", 5}, {"label", 0}},
         "Pair",
         "Pair (1)"},
    };
    // One owner runs all the cases, so each commit has to leave the group ready for the next
    // gesture. band1 writes to group index 1, which the titles show as (2).
    GroupOwner* o = holder();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        o->gesture(c.writes);
        tap()->take();
        o->group.commit(CString(c.title));
        EXPECT_EQ(str(o->group.lastTitle()), c.submitted);
    }
}

TEST_F(UndoGroup, ProtocolMessagesAndHostGestures) {
    GroupOwner* o = holder();
    // The message lines carry the low 16 bits of the id, and the ids of later entries are counted
    // up from here.
    const int32_t first = o->group.pendingUndoId() & 0xFFFF;
    o->gesture({{"band1", 5}, {"fall1", 7}});
    EXPECT_EQ(tap()->take(), (Lines{"change u" + std::to_string(first) + " g1 f0 n1 r0 5",
                                    "change u" + std::to_string(first) + " g1 f0 n1 r0 7"}));
    o->group.commit(CString());
    // A commit submits the open entry and at once creates the next one, so the group has an entry
    // pending again.
    EXPECT_EQ(undoLines(),
              (Lines{"submit " + std::to_string(first), "create " + std::to_string(first + 1) + "  m0 -1"}));
    // The host gestures end in the order they began, not in reverse.
    EXPECT_EQ(gestures.events, (Lines{"begin band 1 0", "begin fall 1 0", "end band 1 0", "end fall 1 0"}));
    // After the commit the bridge carries no undo id, so later writes do not join the submitted
    // entry.
    EXPECT_EQ(bridge("b-band")->undoId(), -1);
    editor->poll();
    EXPECT_EQ(str(editor->client->undoHistoryTitles()[editor->client->undoHistoryTitles().count() - 1]),
              "Band change (2)");
}

TEST_F(UndoGroup, NothingChangedRemovesTheEntry) {
    GroupOwner* o = holder();
    const int32_t first = o->group.pendingUndoId() & 0xFFFF;
    o->group.addParam(o->param("band1"));
    o->group.addParam(o->param("solo"));
    o->group.addParam(o->param("unbound")); // no bridge: not added
    o->group.commit(CString("Nothing"));
    // No value was written, so the entry is removed instead of submitted and the caller's title
    // goes unused.
    EXPECT_EQ(undoLines(),
              (Lines{"remove " + std::to_string(first), "create " + std::to_string(first + 1) + "  m0 -1"}));
    // A discard also replaces the entry: first + 1 is removed and first + 2 created.
    o->group.discard();
    EXPECT_EQ(undoLines(), (Lines{"remove " + std::to_string(first + 1),
                                  "create " + std::to_string(first + 2) + "  m0 -1"}));
}

TEST_F(UndoGroup, CommitAndContinueOpensMergeableEntries) {
    GroupOwner* o = holder();
    const int32_t first = o->group.pendingUndoId() & 0xFFFF;
    o->group.commitAndContinue(); // start of step 1: nothing changed yet
    o->gesture({{"band1", 5}});
    o->group.commitAndContinue(); // start of step 2 submits step 1
    o->gesture({{"band1", 6}});
    // Step 2 is still pending, so there is no submit for first + 2. The entries opened here show
    // m1, where a plain commit opens them with m0.
    EXPECT_EQ(
        undoLines(),
        (Lines{"remove " + std::to_string(first), "create " + std::to_string(first + 1) + "  m1 -1",
               "submit " + std::to_string(first + 1), "create " + std::to_string(first + 2) + "  m1 -1"}));
}

// An editor closed in the middle of a drag: the change is kept in the history and every host
// gesture it began is ended.
TEST_F(UndoGroup, AnEditorClosedMidGestureLeavesNothingOpen) {
    GroupOwner* o = holder();
    o->gesture({{"band1", 5}});
    // No commit came before this: closing alone has to submit the entry and end the gesture.
    closeHeadless(*editor);
    EXPECT_EQ(gestures.events, (Lines{"begin band 1 0", "end band 1 0"}));
    HeadlessEditor& again = openHeadless("test-binding-editor");
    again.poll();
    // Keeps the index below from becoming -1 when the history is empty.
    ASSERT_GT(again.client->undoHistoryTitles().count(), 0);
    EXPECT_EQ(str(again.client->undoHistoryTitles()[again.client->undoHistoryTitles().count() - 1]),
              "Band change (2)");
    editor = &again;
}

TEST_F(UndoGroup, AnEditorClosedWithAnUnchangedGestureRemovesItsEntry) {
    GroupOwner* o = holder();
    o->group.addParam(o->param("band1"));
    const int32_t before = editor->client->undoHistoryTitles().count();
    closeHeadless(*editor);
    // Adding a parameter without writing to it begins no host gesture, so there is none to end.
    EXPECT_EQ(gestures.events, Lines{});
    HeadlessEditor& again = openHeadless("test-binding-editor");
    again.poll();
    EXPECT_EQ(again.client->undoHistoryTitles().count(), before);
    editor = &again;
}

} // namespace

} // namespace undogrouptest
