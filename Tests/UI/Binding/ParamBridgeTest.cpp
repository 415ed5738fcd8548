// The parameter bridge against an in-process audio side: what it reads, what it sends for each
// kind of write, reset and undo step, and what the host sees of it.
#include "UI/Support/ParamBindingSupport.h"

namespace parambridgetest {

using namespace bindtest;

namespace {

using Lines = std::vector<std::string>;

class Bridge : public BindingWorld {};

TEST_F(Bridge, InformationAndValuesArriveAndReadInEveryForm) {
    CParamBridge* band = bridge("b-band");
    ASSERT_TRUE(band->hasInfo());
    EXPECT_EQ(str(band->paramInfo()->visualName), "Band");
    // Group 0 holds the three defaults; group 1 is stored nowhere and reads the defaults.
    EXPECT_EQ(band->getElementCount(0), 3);
    EXPECT_EQ(band->getElementCount(1), 0);
    double v = 0;
    band->getValues(0, 2, &v);
    EXPECT_EQ(v, 3.0);
    band->getValues(1, 1, &v);
    EXPECT_EQ(v, 2.0);
    band->getValues(1, 7, &v); // beyond the defaults: element 0's
    EXPECT_EQ(v, 1.0);
    band->getNormValues(0, 2, &v); // linear 0..100
    EXPECT_DOUBLE_EQ(v, 0.03);
    EXPECT_DOUBLE_EQ(band->normToValue(0, 0.25), 25.0);
    EXPECT_DOUBLE_EQ(band->valueToNorm(0, 75.0), 0.75);
    CString text;
    band->getValueText(0, 0, 1, text, 0); // no component 1
    EXPECT_EQ(str(text), "");
    band->getValueText(0, 0, 0, text, 0);
    EXPECT_FALSE(text.isEmpty());
}

TEST_F(Bridge, WritesResolveGroupsFillGapsAndClamp) {
    CParamBridge* solo = bridge("b-solo");
    CParamBridge* band = bridge("b-band");
    CParamBridge* fall = bridge("b-fall");
    const double fifty = 50.0, thirty = 30.0, minusThirty = -30.0;
    solo->setValues(3, 0, &fifty);  // single-group: group 0
    band->setValues(0, 5, &fifty);  // 3 stored: elements 3 and 4 get element 0's default
    band->setValues(-1, 0, &fifty); // negative group: nothing
    fall->setValues(0, 0, &thirty); // range 20 down to -20
    fall->setValues(0, 0, &minusThirty);
    EXPECT_EQ(tap()->take(), (Lines{"change u-1 g0 f0 n1 r0 50", "change u-1 g0 f3 n3 r0 1 1 50",
                                    "change u-1 g0 f0 n1 r0 20", "change u-1 g0 f0 n1 r0 -20"}));
    // Applied locally at once, and on the audio side.
    double v = 0;
    band->getValues(0, 5, &v);
    EXPECT_EQ(v, 50.0);
    EXPECT_EQ(band->getElementCount(0), 6);
    EXPECT_EQ(param("fall")->values().value(0, 0), -20.0);
    EXPECT_EQ(param("solo")->values().value(0, 0), 50.0);
}

TEST_F(Bridge, TextWritesAcceptNumbersAndStoreStringsAsItems) {
    bridge("b-band")->setValueText(0, 0, 0, CString("not a number"));
    EXPECT_EQ(tap()->take(), Lines{});
    bridge("b-band")->setValueText(0, 0, 1, CString("5")); // no component 1
    EXPECT_EQ(tap()->take(), Lines{});
    bridge("b-band")->setValueText(0, 0, 0, CString("42"));
    EXPECT_EQ(tap()->take(), Lines{"change u-1 g0 f0 n1 r0 42"});
    bridge("b-label")->setValueText(0, 0, 0, CString("Lead vocal"));
    EXPECT_EQ(tap()->take(), Lines{"change u-1 g0 f0 n1 r0"});
    CString text;
    bridge("b-label")->getValueText(0, 0, 0, text, 0);
    EXPECT_EQ(str(text), "Lead vocal");
}

TEST_F(Bridge, TitlesNameTheGroupsOfGroupedParameters) {
    bridge("b-solo")->beginChange(3, false, -1, nullptr, 0, false);
    const int32_t groups[] = {1, 3};
    bridge("b-band")->beginChange(0, true, 4, groups, 2, false);
    bridge("b-fall")->beginChange(2, false, -1, nullptr, 0, false);
    EXPECT_EQ(tap()->take(), (Lines{"create 1 Solo change m0 -1", "create 2 Band change (2, 4) m1 4",
                                    "create 3 Fall change (3) m0 -1"}));
}

TEST_F(Bridge, ResetMakesItsOwnEntryOrJoinsTheOneAttached) {
    CParamBridge* band = bridge("b-band");
    CAttrMap args;
    args.findOrInsertCStr("group")->value.setInt(1);
    args.findOrInsertCStr("element")->value.setInt(-1);
    args.findOrInsertCStr("do-create-undo")->value.setTextCStr("true");
    ASSERT_EQ(takeMessage(band->runEvent(CString("reset"), args)), "");
    EXPECT_EQ(tap()->take(), (Lines{"create 1 Band reset (2) m0 -1", "reset g1 e-1 u1 f0", "submit 1"}));
    // With an entry attached the reset records into it and marks the bridge changed.
    const int32_t entry = editor->client->createUndoData(CString("Group"), false, -1);
    band->setUndoId(entry);
    EXPECT_FALSE(band->isChanged());
    ASSERT_EQ(takeMessage(band->runEvent(CString("reset"), args)), "");
    EXPECT_TRUE(band->isChanged());
    EXPECT_EQ(tap()->take(), (Lines{"create 2 Group m0 -1", "reset g1 e-1 u2 f0"}));
    // An "undo-id" given, or no entry asked for: sent as it is.
    args.findOrInsertCStr("undo-id")->value.setTextCStr("not-a-number");
    args.findOrInsertCStr("do-create-undo")->value.setTextCStr("false");
    ASSERT_EQ(takeMessage(band->runEvent(CString("reset"), args)), "");
    EXPECT_EQ(tap()->take(), Lines{"reset g1 e-1 u-1 f0"});
}

TEST_F(Bridge, AttachingRemovesTheOwnEntryAndDetachingLeavesTheForeignOne) {
    CParamBridge* band = bridge("b-band");
    band->beginChange(0, false, -1, nullptr, 0, false);
    const int32_t foreign = editor->client->createUndoData(CString("Group"), false, -1);
    tap()->take();
    band->setUndoId(foreign);
    EXPECT_EQ(tap()->take(), Lines{"remove 1"});
    band->setUndoId(foreign); // same id: nothing
    band->setUndoId(-1);
    EXPECT_EQ(tap()->take(), Lines{});
    EXPECT_EQ(band->undoId(), -1);
}

TEST_F(Bridge, GroupCopySendsThePlainValuesTheSourceGroupReads) {
    CParamBridge* band = bridge("b-band");
    const double third = 100.0 / 3.0;
    band->setValues(1, 0, &third);
    tap()->take();
    band->copyGroupValues(1, 2, -1);
    EXPECT_EQ(tap()->take(), Lines{"change u-1 g2 f0 n1 r1 " + num(third)});
    // A group never edited reads as the three default rows ("def-values" 1,2,3), and those are
    // what it copies, into the undo entry given; the audio side's group then holds them.
    band->copyGroupValues(5, 2, 7);
    EXPECT_EQ(tap()->take(), Lines{"change u7 g2 f0 n3 r1 1 2 3"});
    editor->poll();
    ASSERT_EQ(param("band")->values().elementCount(2), 3);
    for (int32_t e = 0; e < 3; ++e) EXPECT_EQ(param("band")->values().value(2, e), double(e + 1)) << e;
}

// A string parameter's unedited group copies the default text, as an item of the update's own.
TEST_F(Bridge, GroupCopyOfAnUneditedStringGroupWritesTheDefaultText) {
    CParamBridge* label = bridge("b-label");
    label->setValueText(1, 0, 0, CString("Lead vocal"));
    editor->poll();
    ASSERT_EQ(str(param("label")->getText(1, 0)), "Lead vocal");
    tap()->take();
    label->copyGroupValues(4, 1, -1);
    EXPECT_EQ(tap()->take().size(), 1u);
    editor->poll();
    EXPECT_EQ(param("label")->values().elementCount(1), 1);
    EXPECT_EQ(str(param("label")->getText(1, 0)), "None");
    CString text;
    label->getValueText(1, 0, 0, text, 0);
    EXPECT_EQ(str(text), "None");
}

TEST_F(Bridge, EmptyingParamEndsConversionsWritesAndActivity) {
    Owner* o = owner("test-owner-band");
    CUIParam* p = o->param("p");
    ASSERT_TRUE(p->isActive());
    CParamBridge* band = bridge("b-band");
    ASSERT_EQ(takeMessage(band->setAttr(CString("param"), CString(""), true)), "");
    EXPECT_FALSE(band->hasInfo());
    EXPECT_EQ(band->normToValue(0, 0.5), 0.0);
    EXPECT_EQ(band->getDefaultNormValue(0, 0), 0.5);
    const double v = 7.0;
    tap()->take();
    band->setValues(0, 0, &v);
    EXPECT_EQ(tap()->take(), Lines{});
    o->take();
    EXPECT_FALSE(p->isActive());
    EXPECT_EQ(o->take(), Lines{"inactive p"});
    // Listening again brings the information back; the next change makes the UI parameter active.
    ASSERT_EQ(takeMessage(band->setAttr(CString("param"), CString("plugin.modMain.band"), true)), "");
    editor->poll();
    EXPECT_TRUE(band->hasInfo());
    EXPECT_EQ(o->take(), (Lines{"active p", "change p 0 0"}));
}

} // namespace

} // namespace parambridgetest
