// Container definitions read from definition XML: link ends and ids, bypass-state conditions with
// ranges and the 0.1 tolerance, and the lists a container definition gathers.
#include "AudioTestSupport.h"

#include "Audio/Graph/CAudioProcessBypassStateDef.h"
#include "Audio/Graph/CAudioProcessDef.h"
#include "Audio/Graph/CAudioProcessLinkDef.h"

#include <gtest/gtest.h>

namespace audiotest::processlinkdeftest {
namespace {

// Puts the element under test inside an object named "box", so the tests look it up as "box." plus
// its own name, and error locations end with that same path.
std::string inBox(const std::string& body) {
    return "<definitions><core:object name=\"box\">" + body + "</core:object></definitions>";
}

// One row of the link table. Refused rows give only the attributes and the message; the remaining
// members keep their defaults and are not compared, because the loop moves on once the error lines
// are checked.
struct LinkCase {
    const char* attributes;
    const char* message; // empty: accepted
    const char* srcProcess = "";
    int32_t srcPort = 0;
    const char* dstProcess = "";
    int32_t dstPort = 0;
    // -1 is what a link reports without a state: when the attribute is absent, when it is "-1",
    // and when its text is not a number.
    int32_t stateId = -1;
    std::vector<int32_t> bypassIds = {};
};

// A port follows the slash and is 0 when left out; "#10" and "0x3" are read as hexadecimal, giving
// 16 and 3. Bad numbers are not treated alike: state-id "two" falls back to -1 while "-2" is
// refused, and the bypass list "50 word  7 -3 1.5" drops the pieces that are not whole
// non-negative numbers, leaving 50 and 7.
TEST(ProcessLinkDef, ReadsEndsIdsAndRefusesBadPieces) {
    const LinkCase cases[] = {
        {R"(src="modEnv" dst="modEnv/1")", "", "modEnv", 0, "modEnv", 1, -1, {}},
        {R"(src="*/2" dst="*")", "", "*", 2, "*", 0, -1, {}},
        {R"(src="a/#10" dst="b/0x3" state-id="4")", "", "a", 16, "b", 3, 4, {}},
        {R"(src="a" dst="b" state-id="-1")", "", "a", 0, "b", 0, -1, {}},
        {R"(src="a" dst="b" state-id="two")", "", "a", 0, "b", 0, -1, {}},
        {R"(src="a" dst="b" bypass-state-id="50 word  7 -3 1.5")", "", "a", 0, "b", 0, -1, {50, 7}},
        {R"(dst="b")", "No 'src' attribute defined."},
        {R"(src="a")", "No 'dst' attribute defined."},
        {R"(src="a" dst="b/x")", "Invalid port in the 'dst' attribute value 'b/x' specified."},
        {R"(src="a/-1" dst="b")", "Invalid port in the 'src' attribute value 'a/-1' specified."},
        {R"(src="/3" dst="b")", "Invalid process in the 'src' attribute value '/3' specified."},
        {R"(src="a" dst="/0")", "Invalid process in the 'dst' attribute value '/0' specified."},
        {R"(src="a" dst="b" state-id="-2")", "Invalid state identifier '-2' specified."},
    };
    for (const LinkCase& c : cases) {
        SCOPED_TRACE(c.attributes);
        AudioTree t(inBox(std::string("<audio:process-link name=\"l\" ") + c.attributes + "/>"));
        // A non-empty message marks a row that must be refused.
        if (*c.message) {
            ASSERT_GE(t.error.size(), 2u);
            EXPECT_EQ(t.error[0], c.message);
            // rfind with position 0 is a starts-with check. The number inside the parentheses is
            // left out of the comparison, so it can change without breaking the test.
            EXPECT_EQ(t.error[1].rfind("Audio/CAudioProcessLinkDef( ", 0), 0u) << t.error[1];
            EXPECT_NE(t.error[1].find(" // box.l"), std::string::npos) << t.error[1];
            continue;
        }
        // The tree must have loaded without error before the link is looked up and dereferenced. A
        // failed ASSERT leaves the whole test, so the rows after it do not run.
        ASSERT_EQ(t.error, std::vector<std::string>{});
        const auto* link = t.find<CAudioProcessLinkDef>("box.l");
        EXPECT_EQ(str(link->sourceProcess()), c.srcProcess);
        EXPECT_EQ(link->sourcePort(), c.srcPort);
        EXPECT_EQ(str(link->destinationProcess()), c.dstProcess);
        EXPECT_EQ(link->destinationPort(), c.dstPort);
        EXPECT_EQ(link->stateId(), c.stateId);
        // Copied into a std::vector so that order and length are compared along with the ids.
        EXPECT_EQ(std::vector<int32_t>(link->bypassStateIds().begin(), link->bypassStateIds().end()),
                  c.bypassIds);
    }
}

// One row of the range table; refused rows leave the expected range empty, since only the valid
// flag is checked for them.
struct RangeCase {
    const char* text;
    bool valid;
    CAudioProcessBypassStateDef::CRange expected;
};

// Bounds are kept as whole numbers of steps, not as the values written. With the default step of
// 0.01 a bound of 0.5 becomes 50, and with a step of 0.5 a bound of 2 becomes 4. A "*" sets the
// unbounded flag and leaves the bound at 0, so the flag has to be looked at before the number.
// "[2;2)" parses although no value can lie in it.
TEST(ProcessBypassStateDef, ParsesRangesInSteps) {
    using R = CAudioProcessBypassStateDef::CRange;
    const RangeCase cases[] = {
        {"[0;1]", true, R{true, 0, false, true, 100, false, true, 0.01}},
        {"(0.5;*]", true, R{true, 50, false, false, 0, true, true, 0.01}},
        {"[1;4;1)", true, R{true, 1, false, true, 4, false, false, 1.0}},
        {"( * ; 2 ;\t0.5 )", true, R{true, 0, true, false, 4, false, false, 0.5}},
        {"[100000;*]", true, R{true, 10000000, false, true, 0, true, true, 0.01}},
        {"[2;2)", true, R{true, 200, false, true, 200, false, false, 0.01}},
        {"[0;]", false, {}},      // 4 characters
        {"[0;1;1;1]", false, {}}, // 4 pieces
        {"[1]", false, {}},       // 1 piece
        {"[2;1]", false, {}},     // upper below lower
        {"{0;1]", false, {}},     // bracket
        {"[0;1}", false, {}},
        {"[a;1]", false, {}},
        {"[0;1;x]", false, {}},
        {"[0;1;0]", false, {}}, // a step that is not above zero
        {"[0;1;-0.5]", false, {}},
    };
    for (const RangeCase& c : cases) {
        SCOPED_TRACE(c.text);
        // A new range for each row, so no field can carry over from the row before.
        R r;
        EXPECT_EQ(CAudioProcessBypassStateDef::parseRange(CString(c.text), r), c.valid);
        // The flag inside the range has to agree with the return value on refusal too, since a
        // definition is later asked for range().valid alone.
        EXPECT_EQ(r.valid, c.valid);
        if (!c.valid) continue;
        EXPECT_EQ(r.lower, c.expected.lower);
        EXPECT_EQ(r.lowerUnbounded, c.expected.lowerUnbounded);
        EXPECT_EQ(r.lowerIncluded, c.expected.lowerIncluded);
        EXPECT_EQ(r.upper, c.expected.upper);
        EXPECT_EQ(r.upperUnbounded, c.expected.upperUnbounded);
        EXPECT_EQ(r.upperIncluded, c.expected.upperIncluded);
        EXPECT_EQ(r.step, c.expected.step);
    }
}

// A value is rounded to the nearest step before it meets the bounds, so the edges lie half a step
// away from the written numbers.
TEST(ProcessBypassStateDef, RangeMembershipRoundsToSteps) {
    CAudioProcessBypassStateDef::CRange r;
    ASSERT_TRUE(CAudioProcessBypassStateDef::parseRange(CString("[1;4;1)"), r));
    // 1, 2 and 3 in whole steps: from 0.5 up to just under 3.5.
    for (double x : {0.5, 1.0, 2.2, 3.49}) EXPECT_TRUE(CAudioProcessBypassStateDef::inRange(x, r)) << x;
    // In steps of 1, 0.49 rounds to 0 and falls below the lower bound, while 3.5 rounds to 4,
    // which the open upper end excludes.
    for (double x : {0.49, 3.5, 4.0, -1.0}) EXPECT_FALSE(CAudioProcessBypassStateDef::inRange(x, r)) << x;
    ASSERT_TRUE(CAudioProcessBypassStateDef::parseRange(CString("(0.5;*]"), r));
    EXPECT_FALSE(CAudioProcessBypassStateDef::inRange(0.504, r)); // 50 hundredths: the open bound
    EXPECT_TRUE(CAudioProcessBypassStateDef::inRange(0.51, r));
    // With an unbounded upper end the stored upper of 0 must not be compared, or this value would
    // fail.
    EXPECT_TRUE(CAudioProcessBypassStateDef::inRange(1e6, r));
    EXPECT_FALSE(CAudioProcessBypassStateDef::inRange(0.5, r));
    ASSERT_TRUE(CAudioProcessBypassStateDef::parseRange(CString("[2;2)"), r));
    EXPECT_FALSE(CAudioProcessBypassStateDef::inRange(2.0, r)); // holds nothing
}

// v is the value given for "param" and w the one for "and-param"; rows without an "and-param" pass
// 0 for w.
struct ConditionCase {
    const char* attributes;
    double v;
    double w;
    bool active;
};

// Without a range the value may differ by up to 0.1; with one, the rounding to steps decides, so
// 1.004 becomes 100 hundredths and is inside [0;1] while 1.006 becomes 101 and is not. Inversion
// applies to the joined result of both conditions: in the last row the first holds and the second
// fails, so the pair is false and the inverted state is active.
TEST(ProcessBypassStateDef, ConditionsWithToleranceRangesAndInversion) {
    const ConditionCase cases[] = {
        {R"(value="1.0")", 0.9, 0, true},
        {R"(value="1.0")", 1.05, 0, true},
        {R"(value="1.0")", 0.89, 0, false},
        {R"(value="1.0")", 1.1, 0, false}, // 1.1 - 1.0 is above 0.1 in double arithmetic
        {R"(value="1.0" is-inverted="true")", 1.1, 0, true},
        {R"(value="1" is-inverted="true")", 1.0, 0, false},
        {R"()", 0.0, 0, true}, // "value" absent: 0
        {R"(range="[0;1]")", 1.004, 0, true},
        {R"(range="[0;1]")", 1.006, 0, false},
        {R"(and-param="q" value="1")", 1.0, 0.05, true}, // "and-value" absent: 0
        {R"(and-param="q" value="1")", 1.0, 0.2, false},
        {R"(and-param="q" value="1" and-value="0")", 0.0, 0.0, false},
        {R"(and-param="q" range="[1;1]" and-range="[0;0]")", 1.0, 0.0, true},
        {R"(and-param="q" range="[1;1]" and-range="[0;0]")", 1.0, 1.0, false},
        {R"(and-param="q" range="[1;1]" and-range="[0;0]" is-inverted="true")", 1.0, 1.0, true},
    };
    for (const ConditionCase& c : cases) {
        SCOPED_TRACE(c.attributes);
        AudioTree t(
            inBox(std::string("<audio:process-bypass-state name=\"s\" param=\"p\" ") + c.attributes + "/>"));
        ASSERT_EQ(t.error, std::vector<std::string>{});
        EXPECT_EQ(t.find<CAudioProcessBypassStateDef>("box.s")->isActiveFor(c.v, c.w), c.active) << c.v;
    }
}

TEST(ProcessBypassStateDef, ReadsItsFieldsAndRefusesBadRangesAtInit) {
    {
        AudioTree t(inBox(R"(<audio:process-bypass-state name="s" id="31" param="mid-side-bypass" value="1"
                               and-param="^x.y" and-value="2.5"/>)"));
        ASSERT_EQ(t.error, std::vector<std::string>{});
        const auto* s = t.find<CAudioProcessBypassStateDef>("box.s");
        EXPECT_EQ(s->id(), 31);
        EXPECT_EQ(str(s->param()), "mid-side-bypass");
        EXPECT_EQ(s->value(), 1.0);
        EXPECT_EQ(str(s->andParam()), "^x.y");
        EXPECT_EQ(s->andValue(), 2.5);
        // Without a "range" attribute the range stays invalid, which is how a plain value
        // comparison is told apart from a range.
        EXPECT_FALSE(s->range().valid);
        EXPECT_FALSE(s->isInverted());
    }
    // Either range attribute is refused by its own name, with the offending text quoted; a state
    // without "param" is refused as well.
    const std::pair<const char*, const char*> failures[] = {
        {R"(param="p" range="[0;1;0]")", "Invalid 'range' attribute value '[0;1;0]' specified."},
        {R"(param="p" range="[0;]")", "Invalid 'range' attribute value '[0;]' specified."},
        {R"(param="p" and-range="[3;1]")", "Invalid 'and-range' attribute value '[3;1]' specified."},
        {R"(id="3")", "Invalid parameter name specified."},
    };
    for (const auto& [attributes, message] : failures) {
        SCOPED_TRACE(attributes);
        AudioTree t(inBox(std::string("<audio:process-bypass-state name=\"s\" ") + attributes + "/>"));
        ASSERT_GE(t.error.size(), 2u);
        EXPECT_EQ(t.error[0], message);
        EXPECT_EQ(t.error[1].rfind("Audio/CAudioProcessBypassStateDef( ", 0), 0u) << t.error[1];
    }
}

// The children are mixed on purpose, so each list has to pick out its own type and still keep the
// order of the definition. A prototype counts as a child process, and the plain object "other"
// lands in none of the lists checked here.
TEST(ProcessDef, GathersChildrenLinksByStateAndBypassStatesInChildOrder) {
    AudioTree t(R"(<definitions><audio:process-def name="box" is-auto-links="true">
        <audio:process-def name="inner"/>
        <audio:process-link name="l1" src="*" dst="inner" state-id="2"/>
        <audio:process-bypass-state name="b1" id="4" param="p"/>
        <audio:process-link name="l2" src="inner" dst="*"/>
        <audio:process-def name="proto" is-prototype="true"/>
        <audio:process-link name="l3" src="*" dst="*" state-id="2"/>
        <audio:process-bypass-state name="b2" id="5" param="q"/>
        <core:object name="other"/>
      </audio:process-def></definitions>)");
    ASSERT_EQ(t.error, std::vector<std::string>{});
    const auto* def = t.find<CAudioProcessDef>("box");
    EXPECT_TRUE(def->isAutoLinks());
    ASSERT_EQ(def->childProcesses().count(), 2);
    EXPECT_EQ(str(def->childProcesses()[0]->getShortName()), "inner");
    EXPECT_EQ(str(def->childProcesses()[1]->getShortName()), "proto");
    // Flattened to standard types so that keys, group order and the order within a group are
    // compared in one step.
    std::vector<std::pair<int32_t, std::vector<std::string>>> groups;
    for (const auto& g : def->links()) {
        groups.push_back({g.key, {}});
        for (const CAudioProcessLinkDef* l : g.value) groups.back().second.push_back(str(l->getShortName()));
    }
    // Links without a state-id are gathered under -1. That group comes first although l1, with
    // state 2, is declared before l2, so the groups do not follow the order of declaration.
    EXPECT_EQ(groups,
              (std::vector<std::pair<int32_t, std::vector<std::string>>>{{-1, {"l2"}}, {2, {"l1", "l3"}}}));
    ASSERT_EQ(def->bypassStates().count(), 2);
    EXPECT_EQ(def->bypassStates()[0]->id(), 4);
    EXPECT_EQ(def->bypassStates()[1]->id(), 5);
    EXPECT_TRUE(def->linkStates().isEmpty());
    // The inner definition does not take over the flag from the box around it.
    EXPECT_FALSE(t.find<CAudioProcessDef>("box.inner")->isAutoLinks());
}

} // namespace
} // namespace audiotest::processlinkdeftest
