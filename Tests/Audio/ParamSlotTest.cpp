// Parameter slots and name remappings of process definitions, read from definition XML.
#include "AudioTestSupport.h"

#include "Audio/Params/CAudioParamAllocDef.h"
#include "Audio/Params/CAudioParamRemapDef.h"

#include <gtest/gtest.h>

namespace audiotest::paramslottest {
namespace {

// Wraps a fragment of definition XML in a process named "proc", reads it into an AudioTree, and
// checks either the definition found under "proc." plus its name or the messages the tree kept in
// its error list. Tests of valid input require that list to be empty before they use the
// definition they look up. Tests of refused input compare the message at index 0 exactly and then
// look at index 1, where the source of the error is described. Tables of XML bodies drive most of
// the checks, so another form of input needs just another row.
std::string tree(const std::string& body) {
    return "<definitions><core:object name=\"proc\">" + body + "</core:object></definitions>";
}

TEST(ParamAllocDef, ReadsTheSlotAndItsFlags) {
    // s0 sets two of the three flags and s1 sets none, so a flag that picked up its neighbour's
    // value would show. s1 also leaves out the index, which then reads as 0.
    AudioTree t(tree(R"(<audio:param-alloc name="s0" param-name="routing" index="3" use-all-elements="true"
                         is-smooth-update="true"/><audio:param-alloc name="s1" param-name="gain"/>)"));
    ASSERT_EQ(t.error, std::vector<std::string>{});
    const auto* s0 = t.find<CAudioParamAllocDef>("proc.s0");
    EXPECT_EQ(str(s0->paramName()), "routing");
    EXPECT_EQ(s0->index(), 3);
    EXPECT_FALSE(s0->useAllGroups());
    EXPECT_TRUE(s0->useAllElements());
    EXPECT_TRUE(s0->isSmoothUpdate());
    const auto* s1 = t.find<CAudioParamAllocDef>("proc.s1");
    EXPECT_EQ(s1->index(), 0);
    EXPECT_FALSE(s1->useAllGroups() || s1->useAllElements() || s1->isSmoothUpdate());
}

struct ErrorCase {
    const char* body;
    const char* message;
};

TEST(ParamAllocDef, RefusesAMissingNameAndANegativeIndex) {
    const ErrorCase cases[] = {
        {R"(<audio:param-alloc name="s" index="1"/>)", "Invalid parameter name specified."},
        {R"(<audio:param-alloc name="s" param-name="gain" index="-1"/>)",
         "Invalid parameter's 'gain' index '-1' specified."},
    };
    for (const ErrorCase& c : cases) {
        AudioTree t(tree(c.body));
        ASSERT_FALSE(t.error.empty()) << c.body;
        EXPECT_EQ(t.error[0], c.message);
        // Searching backwards from position 0 can match at the very start only, so a result of 0
        // means the text begins with this prefix.
        EXPECT_EQ(t.error[1].rfind("Audio/CAudioParamAllocDef( ", 0), 0u) << t.error[1];
        EXPECT_NE(t.error[1].find(" // proc.s"), std::string::npos) << t.error[1];
    }
}

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Keeps the order of remaps(), so comparing the result checks the sequence of the pairs as well as
// their names.
Pairs pairsOf(const CAudioParamRemapDef& def) {
    Pairs out;
    for (const CAudioParamRemapDef::CRemap& r : def.remaps()) out.emplace_back(str(r.orig), str(r.newName));
    return out;
}

struct RemapCase {
    const char* name;
    const char* body;
    Pairs pairs;
};

TEST(ParamRemapDef, CollectsAttributesAndContentPieces) {
    // A text with a ';' is cut at the semicolons and blanks around '=' are dropped, so "a=b;c = d"
    // gives (a, b) and (c, d); a text without one is cut at its blanks. Empty attributes and an
    // empty content add no pair, and neither does the core:object between two contents, although
    // it has a value.
    const RemapCase cases[] = {
        {"attributes",
         R"(<audio:param-remap name="r" orig="routing" new="^io-params.in-routing"/>)",
         {{"routing", "^io-params.in-routing"}}},
        {"semicolons",
         R"(<audio:param-remap name="r"><content value="a=b;c = d"/></audio:param-remap>)",
         {{"a", "b"}, {"c", "d"}}},
        {"blanks",
         R"(<audio:param-remap name="r"><content value="a=b c=d"/></audio:param-remap>)",
         {{"a", "b"}, {"c", "d"}}},
        {"bypass stage",
         R"(<audio:param-remap name="r" orig="" new=""><content value="enable = ^bypass-enable;"/></audio:param-remap>)",
         {{"enable", "^bypass-enable"}}},
        {"absolute",
         R"(<audio:param-remap name="r" orig="x" new="/plugin.modMain.meter-rmstime"><content value=""/></audio:param-remap>)",
         {{"x", "/plugin.modMain.meter-rmstime"}}},
        {"attributes first, then contents in order",
         R"(<audio:param-remap name="r" orig="o" new="n"><content value="p=q"/><core:object name="x" value="z=y"/><content value="r=s"/></audio:param-remap>)",
         {{"o", "n"}, {"p", "q"}, {"r", "s"}}},
    };
    for (const RemapCase& c : cases) {
        SCOPED_TRACE(c.name);
        AudioTree t(tree(c.body));
        ASSERT_EQ(t.error, std::vector<std::string>{});
        EXPECT_EQ(pairsOf(*t.find<CAudioParamRemapDef>("proc.r")), c.pairs);
    }
}

TEST(ParamRemapDef, RefusesBadPiecesAndAnEmptyDefinition) {
    // An orig without a new makes no pair, which leaves the definition empty. For a bad piece the
    // message quotes the whole content text: "a=b;c" fails because of "c" but is shown in full.
    const ErrorCase cases[] = {
        {R"(<audio:param-remap name="r" orig="only"/>)", "No remappings defined."},
        {R"(<audio:param-remap name="r"><content value="a=b;c"/></audio:param-remap>)",
         "Invalid remapping string 'a=b;c' defined."},
        {R"(<audio:param-remap name="r"><content value="a=b=c"/></audio:param-remap>)",
         "Invalid remapping string 'a=b=c' defined."},
        // Without its ';' the bypass text splits at its blanks into three pieces.
        {R"(<audio:param-remap name="r"><content value="enable = ^bypass-enable"/></audio:param-remap>)",
         "Invalid remapping string 'enable = ^bypass-enable' defined."},
    };
    for (const ErrorCase& c : cases) {
        AudioTree t(tree(c.body));
        ASSERT_FALSE(t.error.empty()) << c.body;
        EXPECT_EQ(t.error[0], c.message);
        EXPECT_EQ(t.error[1].rfind("Audio/CAudioParamRemapDef( ", 0), 0u) << t.error[1];
    }
}

} // namespace
} // namespace audiotest::paramslottest
