// UI parameters and their owners' update handler: one gesture, one undo entry and one host
// gesture per touched element; activity, disabling, group filtering and deferred delivery.
#include "UI/Support/ParamBindingSupport.h"

#include "Core/App/AppDataString.h"
#include "Core/App/CAppDataLocal.h"
#include "Platform/CMainRunLoop.h"

namespace uiparamtest {

using namespace bindtest;

namespace {

using Lines = std::vector<std::string>;

class UIParam : public BindingWorld {};

// Sets only the first component; the others keep what a new CUIValue holds.
CUIValue one(double v) {
    CUIValue out;
    out.v[0] = v;
    return out;
}

TEST_F(UIParam, ReadsTheCurrentGroupInEveryForm) {
    Owner* o = owner("test-owner-band");
    CUIParam* p = o->param("p");
    ASSERT_TRUE(p->isActive());
    // A newly bound parameter reports its registration, then its activity, then a change with
    // offset 0 and count 0, which stands for "everything" and not for an empty range.
    EXPECT_EQ(o->take(), (Lines{"register p", "active p", "change p 0 0"}));
    EXPECT_EQ(p->currentGroup(), 1);
    const double v = 40.0;
    bridge("b-band")->setValues(1, 1, &v); // group 1 stored from here: elements 0 (default 1) and 1
    EXPECT_EQ(p->getElementCount(-1), 2);
    EXPECT_EQ(p->getValue(1).v[0], 40.0);
    // The range is 0 to 100, so the plain value 40 reads as 0.4 in normalised form.
    EXPECT_DOUBLE_EQ(p->getNormValue(1).v[0], 0.4);
    EXPECT_EQ(p->getValue(0).v[0], 1.0);
    EXPECT_EQ(p->getValue(0, 0).v[0], 1.0); // group 0 explicitly
    CString text;
    p->getValueText(1, text, -1);
    CString expected;
    // The expected text comes from the bridge's own conversion, so this checks that the UI
    // parameter agrees with its bridge without fixing the format here.
    bridge("b-band")->valueToText(expected, 0, 0, 40.0);
    EXPECT_EQ(str(text), str(expected));
    EXPECT_EQ(p->getMinValue(0), 0.0);
    EXPECT_EQ(p->getMaxValue(0), 100.0);
}

TEST_F(UIParam, OneGestureIsOneUndoEntryAndOneHostGesture) {
    Owner* o = owner("test-owner-band");
    CUIParam* p = o->param("p");
    gestures.events.clear();
    p->beginEdit();
    for (double v : {0.25, 0.5, 0.75}) p->setNormValue(0, -1, one(v));
    p->endEdit();
    // In these lines u is the undo entry, g the group, f the first element and n the number of
    // elements, followed by the plain values: 0.25 of the range 0 to 100 is sent as 25. The number
    // in the title is the group plus one, so group 1 shows as (2). All three writes carry entry 1,
    // which is created once and submitted once.
    EXPECT_EQ(tap()->take(), (Lines{"create 1 Band change (2) m0 -1", "change u1 g1 f0 n1 r0 25",
                                    "change u1 g1 f0 n1 r0 50", "change u1 g1 f0 n1 r0 75", "submit 1"}));
    // The host hears one begin and one end for the touched element, however many values were
    // written between them.
    EXPECT_EQ(gestures.events, (Lines{"begin band 1 0", "end band 1 0"}));
    ASSERT_FALSE(editor->client->undoHistoryTitles().count() == 0);
}

TEST_F(UIParam, NestedBracketsSubmitOnceAtTheOuterEnd) {
    CUIParam* p = owner("test-owner-band")->param("p");
    p->beginEdit();
    p->beginEdit();
    p->setNormValue(0, -1, one(0.5));
    p->endEdit();
    // Taken between the two endEdit calls, this shows that the inner end submits nothing: the
    // entry stays open until the outer bracket closes.
    EXPECT_EQ(tap()->take(), (Lines{"create 1 Band change (2) m0 -1", "change u1 g1 f0 n1 r0 50"}));
    p->endEdit();
    EXPECT_EQ(tap()->take(), Lines{"submit 1"});
}

// A bracket that writes nothing leaves nothing: no message, and no edit left pending that a later
// write outside any bracket would turn into an entry nobody submits (with its host gesture open).
TEST_F(UIParam, AnEmptyBracketLeavesNothingPending) {
    CUIParam* p = owner("test-owner-band")->param("p");
    gestures.events.clear();
    p->beginEdit();
    p->endEdit();
    EXPECT_EQ(tap()->take(), Lines{});
    EXPECT_FALSE(p->isEditPending());
    p->setNormValue(0, -1, one(0.5));
    // Outside a bracket the write goes out at once with u-1, meaning no undo entry, and without
    // create, submit or a host gesture.
    EXPECT_EQ(tap()->take(), Lines{"change u-1 g1 f0 n1 r0 50"});
    EXPECT_EQ(gestures.events, Lines{});
    // A group entry attached later is not removed by a stale pending edit.
    const int32_t group = editor->client->createUndoData(CString(), false, -1);
    // Once the bridge carries an entry of the caller's, writes join it without a create or submit
    // of their own. The new entry gets id 1, which also shows that the empty bracket used up no
    // id.
    bridge("b-band")->setUndoId(group);
    tap()->take();
    p->setNormValue(0, -1, one(0.25));
    EXPECT_EQ(tap()->take(), Lines{"change u1 g1 f0 n1 r0 25"});
}

TEST_F(UIParam, ABridgeSetAfterInitRebinds) {
    Owner* o = owner("test-owner-band");
    CUIParam* p = o->param("p");
    o->take();
    ASSERT_EQ(takeMessage(p->setAttr(CString("bridge"), CString("ui.b-fall"), true)), "");
    // Going from one bridge straight to another reports no "inactive" in between: the owner hears
    // the new activity and a full change, so that it reads every value again.
    EXPECT_EQ(o->take(), (Lines{"active p", "change p 0 0"}));
    const double v = 5.0;
    bridge("b-band")->setValues(1, 0, &v); // the old bridge is no longer heard
    EXPECT_EQ(o->take(), Lines{});
    bridge("b-fall")->setValues(1, 0, &v);
    // The two lines are one write heard twice, first from the local change and then from the audio
    // side's answer.
    EXPECT_EQ(o->take(), (Lines{"change p 0 1", "change p 0 1"}));
    EXPECT_EQ(p->getValue(0).v[0], 5.0);
    ASSERT_EQ(takeMessage(p->setAttr(CString("bridge"), CString(""), true)), "");
    // When the binding is lost the order is the same, activity first and then a full change, so an
    // owner that handles the change already finds the parameter inactive.
    EXPECT_EQ(o->take(), (Lines{"inactive p", "change p 0 0"}));
    EXPECT_FALSE(p->isActive());
}

TEST_F(UIParam, ElementMinusOneIsInactive) {
    Owner* o = owner("test-owner-band");
    CUIParam* p = o->param("p");
    ASSERT_EQ(takeMessage(p->setAttr(CString("element"), CString("-1"), true)), "");
    EXPECT_FALSE(p->isActive());
    // An inactive parameter reads as 0 and has no elements, although element 0 of the bound
    // parameter defaults to 1.
    EXPECT_EQ(p->getValue(0).v[0], 0.0);
    EXPECT_EQ(p->getElementCount(-1), 0);
    tap()->take();
    // Even a complete bracket with a write inside must send nothing here, not so much as the
    // creation of an undo entry.
    p->beginEdit();
    p->setNormValue(0, -1, one(0.5));
    p->endEdit();
    EXPECT_EQ(tap()->take(), Lines{});
}

TEST_F(UIParam, ElementOffsetMapsUIElementsOntoParameterElements) {
    Owner* o = owner("test-owner-band");
    CUIParam* p = o->param("p");
    ASSERT_EQ(takeMessage(p->setAttr(CString("element"), CString("2"), true)), "");
    EXPECT_EQ(p->getValue(0, 0).v[0], 3.0); // parameter element 2 of group 0
    // UI element 0 plus the offset 2 gives parameter element 2, hence f2. The second argument
    // names group 0 explicitly, and setValue takes a plain value, so 9 is sent as it is.
    p->setValue(0, 0, one(9.0));
    EXPECT_EQ(tap()->take(), Lines{"change u-1 g0 f2 n1 r0 9"});
}

TEST_F(UIParam, ChangesOfOtherGroupsAreFiltered) {
    Owner* o = owner("test-owner-two"); // p in group 1 of "band", q on single-group "solo"
    o->take();
    const double v = 5.0;
    // Each accepted write reaches the owner twice: applied locally at once, then as the audio
    // side's answer.
    struct Case {
        const char* bridgeName;
        int32_t group;
        Lines seen;
    };
    const Case cases[] = {
        {"b-band", 2, {}},
        {"b-band", 1, {"change p 0 1", "change p 0 1"}},
        {"b-solo", 3, {"change q 0 1", "change q 0 1"}}, // single-group: every group is group 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.bridgeName) + " " + std::to_string(c.group));
        bridge(c.bridgeName)->setValues(c.group, 0, &v);
        // Taking the lines also empties the record, so each row is judged on its own write.
        EXPECT_EQ(o->take(), c.seen);
    }
    // Raised by hand: group 9999 (a format update) and a replacing update pass; a UI parameter
    // with "is-update-on-any-group" hears every group. A replacing update is a full change.
    Owner* any = owner("test-owner-any", "any"); // p in group 1, "any" in group 1 hearing all
    any->take();
    struct Raised {
        const char* param;
        int32_t group, offset, count;
        bool replacing;
        Lines seen;
    };
    // The group filter comes before the replacing flag: a replacing update of group 4 is still not
    // heard by p in group 1. If the change does pass, the flag widens it, so offset 0 and count 8
    // arrive as the full change 0 0. Group 9999 passes for p and keeps its range.
    const Raised raised[] = {
        {"p", 9999, 0, 8, false, {"change p 0 8"}},
        {"p", 1, 0, 8, true, {"change p 0 0"}},
        {"p", 4, 0, 8, false, {}},
        {"p", 4, 0, 8, true, {}},
        {"any", 4, 2, 1, false, {"change any 2 1"}},
        {"any", 4, 0, 8, true, {"change any 0 0"}},
    };
    for (const Raised& r : raised) {
        SCOPED_TRACE(std::string(r.param) + " group " + std::to_string(r.group));
        CAttrMap args;
        args.findOrInsertCStr("group")->value.setInt(r.group);
        args.findOrInsertCStr("element-offset")->value.setInt(r.offset);
        args.findOrInsertCStr("element-count")->value.setInt(r.count);
        args.findOrInsertCStr("is-replacing")->value.setTextCStr(r.replacing ? "true" : "false");
        // The handler is called directly, so no audio side answers and each accepted change is
        // heard once, unlike the bridge writes above.
        ASSERT_EQ(takeMessage(any->param(r.param)->onParamChange(args)), "");
        EXPECT_EQ(any->take(), r.seen);
    }
}

TEST_F(UIParam, DeferredChangesAreDeliveredInRuns) {
    Owner* o = owner("test-owner-band");
    CUIParam* p = o->param("p");
    o->take();
    // An ASSERT inside the lambda leaves only the lambda, so a failure here is recorded but the
    // test goes on.
    auto change = [&](int32_t offset, int32_t count) {
        CAttrMap args;
        args.findOrInsertCStr("group")->value.setInt(1);
        args.findOrInsertCStr("element-offset")->value.setInt(offset);
        args.findOrInsertCStr("element-count")->value.setInt(count);
        ASSERT_EQ(takeMessage(p->onParamChange(args)), "");
    };
    p->setDeferred(true);
    change(3, 2);
    change(5, 1);
    change(9, 1);
    EXPECT_EQ(o->take(), Lines{});
    ASSERT_EQ(takeMessage(p->flushChangedElements()), "");
    // Ranges that touch are joined: 3 to 4 and 5 give one run of three elements from 3, while 9
    // stands apart and is delivered on its own.
    EXPECT_EQ(o->take(), (Lines{"change p 3 3", "change p 9 1"}));
    // The flush ended the deferral, so it has to be switched on again for the second round.
    p->setDeferred(true);
    change(3, 1);
    change(0, 0);
    change(7, 1);
    ASSERT_EQ(takeMessage(p->flushChangedElements()), "");
    // The change with offset 0 and count 0 means everything, so it swallows the single elements
    // noted before and after it and one full change is delivered.
    EXPECT_EQ(o->take(), Lines{"change p 0 0"});
    ASSERT_EQ(takeMessage(p->flushChangedElements()), ""); // not deferred: nothing
    EXPECT_EQ(o->take(), Lines{});
}

TEST_F(UIParam, SimpleAttributesMapTheirRange) {
    Owner* o = owner("test-owner-simple");
    CUIParam* s = o->param("s");
    CUIParam* flat = o->param("flat");
    EXPECT_TRUE(s->isActive());
    o->take();
    s->setNormValue(0, -1, one(0.5));
    // The attribute holds the plain value as text with four decimals. The range is 0 to 10, so 0.5
    // is stored as 5.0000 and divided back to 0.5 when read in normalised form.
    EXPECT_EQ(str(s->getAttrString("shared-attribute-value")), "5.0000");
    EXPECT_EQ(s->getNormValue(0).v[0], 0.5);
    EXPECT_EQ(s->getValue(0).v[0], 5.0);
    // There is no audio side behind a simple attribute, so the owner hears a write once and as a
    // full change.
    EXPECT_EQ(o->take(), Lines{"change s 0 0"});
    s->setValue(0, -1, one(2.5)); // plain values are values of the range
    EXPECT_EQ(str(s->getAttrString("shared-attribute-value")), "2.5000");
    // 1.7 is limited to 1 before it is mapped, which gives the upper end of the range, 10.
    s->setNormValue(0, -1, one(1.7)); // clamped
    EXPECT_EQ(s->getValue(0).v[0], 10.0);
    s->setNormValue(0, -1, one(-0.000025)); // -0.00025 rounds half away from zero... clamped to 0 first
    EXPECT_EQ(str(s->getAttrString("shared-attribute-value")), "0.0000");
    flat->setNormValue(0, -1, one(0.5));
    EXPECT_EQ(flat->getNormValue(0).v[0], 0.0);
    // Texts "true" and "false" read as 1 and 0.
    ASSERT_EQ(takeMessage(s->setAttr(CString("shared-attribute-value"), CString("true"), true)), "");
    EXPECT_EQ(s->getValue(0).v[0], 1.0);
    ASSERT_EQ(takeMessage(s->setAttr(CString("shared-attribute-value"), CString("false"), true)), "");
    EXPECT_EQ(s->getValue(0).v[0], 0.0);
    // A comma is accepted as the decimal separator as well as a point.
    ASSERT_EQ(takeMessage(s->setAttr(CString("shared-attribute-value"), CString("0,25"), true)), "");
    EXPECT_EQ(s->getValue(0).v[0], 0.25);
}

TEST_F(UIParam, CopyToGroupCopiesPlainValuesExactlyAsOneEntry) {
    CUIParam* p = owner("test-owner-band")->param("p");
    p->copyToGroup(1); // the current group: nothing
    EXPECT_EQ(tap()->take(), Lines{});
    // Neither value has a finite decimal form, so a copy that went through rounded text would fail
    // the exact comparisons at the end.
    const double third = 100.0 / 3.0, seventh = 100.0 / 7.0;
    bridge("b-band")->setValues(1, 0, &third);
    bridge("b-band")->setValues(1, 1, &seventh);
    // Drops the messages of the two preparing writes, so that the next check sees only the copy.
    tap()->take();
    p->copyToGroup(4);
    // Both elements travel in one change (n2) inside a single entry, which is titled after the
    // target: group 4 shows as (5).
    EXPECT_EQ(tap()->take(), (Lines{"create 1 Band change (5) m0 -1",
                                    "change u1 g4 f0 n2 r1 " + num(third) + " " + num(seventh), "submit 1"}));
    EXPECT_EQ(param("band")->values().value(4, 0), third);
    EXPECT_EQ(param("band")->values().value(4, 1), seventh);
}

TEST_F(UIParam, ResetGoesToTheBridgeOrToTheSimpleDefault) {
    CUIParam* p = owner("test-owner-band")->param("p");
    p->resetValue(0, false, true);
    // The second argument decides about undo: with false the reset goes out with u-1 and no entry,
    // with true it is wrapped in its own create and submit. The third argument arrives as the f
    // flag, and element -1 is passed on unchanged.
    EXPECT_EQ(tap()->take(), Lines{"reset g1 e0 u-1 f1"});
    p->resetValue(-1, true, false);
    EXPECT_EQ(tap()->take(), (Lines{"create 1 Band reset (2) m0 -1", "reset g1 e-1 u1 f0", "submit 1"}));
    Owner* o = owner("test-owner-simple", "simple");
    CUIParam* s = o->param("s");
    s->setNormValue(0, -1, one(0.1));
    s->resetValue(0, true, false);
    // Without a bridge the reset writes the default into the attribute. The preceding write of 0.1
    // moved the value to 1, so 7.5000 can only come from the reset.
    EXPECT_EQ(str(s->getAttrString("shared-attribute-value")), "7.5000");
}

// A UI parameter on a shared attribute reads and writes an item of the real local store: a text
// stored before the editor opens ("true" reads 1), a text stored from elsewhere ("false" reads 0,
// once the store's notification went through the editor's loop), a write through the UI
// parameter (stored with four decimals, followed by every UI parameter sharing the item) and a
// reset to the shared attribute's default.
TEST_F(UIParam, SharedAttributesReadAndWriteTheApplicationDataStore) {
    CAppData& store = *appDataLocal();
    const CString item("test-flag");
    // Written before any owner exists, so the first read has to pick up the stored text without a
    // notification.
    writeAppDataString(store, item, CString("true"), nullptr);
    Owner* first = owner("test-owner-shared", "shared-first");
    Owner* second = owner("test-owner-shared", "shared-second");
    CUIParam* s = first->param("s");
    CUIParam* other = second->param("s");
    ASSERT_TRUE(s->isActive());
    EXPECT_EQ(s->getElementCount(-1), 1);
    EXPECT_EQ(s->getValue(0).v[0], 1.0);
    EXPECT_EQ(s->getNormValue(0).v[0], 1.0);
    CString text;
    s->getValueText(0, text, 0);
    EXPECT_EQ(str(text), "1");
    first->take();
    second->take();

    // Notifications of the store are delivered by the run loop, so the loop has to be drained
    // before checking what a parameter learned from a write made elsewhere.
    auto settle = [&] { CMainRunLoop::forCurrentThread().runUntilIdle(); };
    writeAppDataString(store, item, CString("false"), nullptr);
    settle();
    EXPECT_EQ(s->getValue(0).v[0], 0.0);
    EXPECT_EQ(other->getValue(0).v[0], 0.0);
    EXPECT_EQ(first->take(), Lines{"change s 0 0"});
    EXPECT_EQ(second->take(), Lines{"change s 0 0"});

    s->setNormValue(0, -1, one(0.25));
    // Read before settling: the write reaches the store at once, and only the news to the other
    // parameters waits for the loop.
    EXPECT_EQ(str(readAppDataString(store, item, CString("none"))), "0.2500");
    settle();
    EXPECT_EQ(s->getValue(0).v[0], 0.25);
    EXPECT_EQ(other->getValue(0).v[0], 0.25);
    EXPECT_EQ(second->take(), Lines{"change s 0 0"});

    // The default is the shared attribute's own "def-value".
    s->resetValue(0, true, false);
    EXPECT_EQ(str(readAppDataString(store, item, CString("none"))), "0.7500");
    settle();
    EXPECT_EQ(other->getNormValue(0).v[0], 0.75);
}

TEST_F(UIParam, InitErrors) {
    struct Case {
        const char* templateName;
        const char* message;
    };
    const Case cases[] = {
        {"test-owner-not-shared", "Invalid parameter shared attribute 'ui.target'."},
        {"test-owner-orphan", "Parent object does not support ui-param."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.templateName);
        CAttrMap none;
        CObject* out = nullptr;
        const std::string message = takeMessage(
            editor->ui->createChild(out, CString(c.templateName), CString(c.templateName), true, &none));
        // A search and not an equality, because the message may carry further text around the
        // expected sentence.
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
    }
}

// --- Update handler, named mode ---------------------------------------------------------------

TEST_F(UIParam, NamedOwnerIsActiveOnceTheRequiredOneIsBound) {
    ViewOwner* o = owner<ViewOwner>("test-owner-named");
    EXPECT_TRUE(o->isUIParamActive());
    EXPECT_FALSE(o->isDisabled());
    // Index 0 is the parameter on "band" and index 1 the one on "solo". The owner's activity comes
    // first, then one full change for each of them.
    EXPECT_EQ(o->take(), (Lines{"activity 1", "indexed 0 0 0", "indexed 1 0 0"}));
    const double v = 5.0;
    bridge("b-solo")->setValues(0, 0, &v);
    // Group 1 was not stored yet, so writing element 2 stores the elements before it too, and the
    // change reported below covers three elements from 0.
    bridge("b-band")->setValues(1, 2, &v);
    // Local apply, then the audio side's answer.
    EXPECT_EQ(o->take(), (Lines{"indexed 1 0 1", "indexed 1 0 1", "indexed 0 0 3", "indexed 0 0 3"}));
}

TEST_F(UIParam, NamedOwnerFollowsTheActivityOfItsRequiredParameter) {
    ViewOwner* o = owner<ViewOwner>("test-owner-named");
    o->take();
    CParamBridge* band = bridge("b-band");
    ASSERT_EQ(takeMessage(band->setAttr(CString("param"), CString(""), true)), "");
    EXPECT_FALSE(o->param("p")->isActive());
    EXPECT_TRUE(o->isDisabled());
    // Losing the required parameter gives a single activity line and no change, even though the
    // optional one is still bound.
    EXPECT_EQ(o->take(), Lines{"activity 0"});
    // Changes while inactive are dropped (here through the optional one).
    const double v = 5.0;
    bridge("b-solo")->setValues(0, 0, &v);
    EXPECT_EQ(o->take(), Lines{});
    ASSERT_EQ(takeMessage(band->setAttr(CString("param"), CString("plugin.modMain.band"), true)), "");
    // Binding the parameter again is complete only after the editor has polled, so the state is
    // checked after that.
    editor->poll();
    EXPECT_FALSE(o->isDisabled());
    // Only the parameter that returned is announced again. The write to "solo" made in the
    // meantime was dropped and is not delivered later.
    EXPECT_EQ(o->take(), (Lines{"activity 1", "indexed 0 0 0"}));
    bridge("b-solo")->setValues(0, 0, &v);
    EXPECT_EQ(o->take(), (Lines{"indexed 1 0 1", "indexed 1 0 1"}));
}

TEST_F(UIParam, AbsentRequiredRegistrations) {
    struct Case {
        std::vector<std::pair<const char*, const char*>> attrs;
        bool active;
        bool disabled;
    };
    // Being active and being enabled are separate: "keep-enabled" leaves the owner enabled but
    // inactive, and "ignore-absent" makes it active. The last row is active and disabled at once
    // and still receives changes, because delivery depends on activity alone.
    const Case cases[] = {
        {{}, false, true},
        {{{"keep-enabled", "true"}}, false, false},
        {{{"ignore-absent", "true"}}, true, false},
        {{{"ignore-absent", "true"}, {"is-disabled", "true"}}, true, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        // Owners of earlier rows are not removed from the editor, so each row needs a name of its
        // own.
        const std::string name = "owner" + std::to_string(n++);
        ViewOwner* o = editor->add<ViewOwner>("test-owner-absent", name.c_str(), c.attrs);
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(o->isUIParamActive(), c.active);
        EXPECT_EQ(o->isDisabled(), c.disabled);
        const double v = 5.0;
        // Drops the lines from the owner's start, so that only the reaction to the write is
        // compared.
        o->take();
        bridge("b-band")->setValues(0, 0, &v);
        EXPECT_EQ(o->take(), (c.active ? Lines{"indexed 0 0 1", "indexed 0 0 1"} : Lines{}));
    }
}

TEST_F(UIParam, UnnamedOwnersAreNeverDisabled) {
    ViewOwner* o = editor->add<ViewOwner>("test-owner-absent", "plain", {{"named", ""}});
    ASSERT_NE(o, nullptr);
    EXPECT_FALSE(o->isNamedMode());
    // The same loss disables an owner in named mode. Here the parameter becomes inactive too, but
    // the owner stays enabled.
    ASSERT_EQ(takeMessage(bridge("b-band")->setAttr(CString("param"), CString(""), true)), "");
    EXPECT_FALSE(o->param("p")->isActive());
    EXPECT_FALSE(o->isDisabled());
}

} // namespace

} // namespace uiparamtest
