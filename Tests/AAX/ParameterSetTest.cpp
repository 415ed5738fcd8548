// The parameter set: order of addition, lookup by identifier, ownership and the automation
// delegate it hands to the parameters it takes.
#include "AAX/AAXTestSupport.h"
#include "Audio/AAX/CAudioWrapperAAXDisplayDelegate.h"
#include "Audio/AAXLibrary/AAX_CParameter.h"
#include "Audio/AAXLibrary/AAX_CParameterSet.h"
#include "Audio/AAXLibrary/AAX_VAutomationDelegate.h"
#include "Fakes/CFakeController.h"

#include <gtest/gtest.h>

namespace kel::test::parametersettest {
namespace {

// Runs a real AAX_CParameterSet against a fake host and reads the outcome from both sides: the
// set's count and lookups, and the host's record of attached identifiers and detach calls. The
// fixture builds each parameter on the heap; a successful Add hands it to the set, which deletes
// it on removal or when the set itself goes. Sets live inside the test bodies, so they and their
// parameters are gone before the fixture's delegate, host and text, to which the parameters refer.
class ParameterSetTest : public ::testing::Test {
protected:
    // The identifier doubles as the display name, and the value starts at 0. The caller owns the
    // result until Add returns true.
    AAX_IParameter* make(const char* identifier) {
        return new AAX_CParameter<float>(identifier, AAX_CString(identifier), 0.0f,
                                         AAX_CLinearTaperDelegate<float, 0>(),
                                         CAudioWrapperAAXDisplayDelegate(&text), true);
    }
    // Tests compare the whole list, so an extra, missing or misplaced detach fails them.
    std::vector<std::string> detached() { return host.log().linesStartingWith("Automation.DetachControl"); }

    CFakeParamText text;
    CFakeController host;
    // Built from host, so it must be declared after it: members are constructed in declaration
    // order and destroyed in reverse.
    AAX_VAutomationDelegate automation{host.unknown()};
};

TEST_F(ParameterSetTest, AddingKeepsOrderAndAttachesTheDelegate) {
    AAX_CParameterSet set;
    // Must come before the Add calls, because a parameter gets its delegate only as it is added.
    set.Attach(&automation);
    const char* identifiers[] = {"MasterBypassID", "Oversmp", "Type1"};
    for (const char* identifier : identifiers) EXPECT_TRUE(set.Add(make(identifier)));
    ASSERT_EQ(set.Count(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_STREQ(set.At(i)->identifier(), identifiers[i]);
        EXPECT_EQ(set.IndexOf(identifiers[i]), i);
        EXPECT_EQ(set.FindByIdentifier(identifiers[i]), set.At(i));
        EXPECT_EQ(host.attached.count(identifiers[i]), 1u);
    }
}

TEST_F(ParameterSetTest, SecondParameterWithATakenIdentifierIsRefusedAndStaysTheCallers) {
    AAX_CParameterSet set;
    set.Attach(&automation);
    set.Add(make("Gain1"));
    // Same identifier but a different object, so the pointer comparison below can tell which of
    // the two the set holds.
    AAX_IParameter* duplicate = make("Gain1");
    EXPECT_FALSE(set.Add(duplicate));
    EXPECT_EQ(set.Count(), 1);
    EXPECT_NE(set.FindByIdentifier("Gain1"), duplicate);
    // Not attached to the host, and still alive: the caller deletes it.
    EXPECT_EQ(host.attached.count("Gain1"), 1u);
    // Reads through the refused object, which would be a use of freed memory had Add deleted it.
    EXPECT_STREQ(duplicate->name().Get(), "Gain1");
    delete duplicate;
    EXPECT_FALSE(set.Add(nullptr));
    EXPECT_EQ(set.Count(), 1);
}

TEST_F(ParameterSetTest, LookupsOutsideTheSetAnswerNullOrMinusOne) {
    AAX_CParameterSet set;
    set.Add(make("A"));
    set.Add(make("B"));
    EXPECT_EQ(set.At(-1), nullptr);
    // Two parameters are held, so the valid indexes are 0 and 1, and At(2) is the first one past
    // the end.
    EXPECT_EQ(set.At(set.Count()), nullptr);
    EXPECT_EQ(set.IndexOf("C"), -1);
    EXPECT_EQ(set.IndexOf(nullptr), -1);
    EXPECT_EQ(set.FindByIdentifier(nullptr), nullptr);
    // Identifiers are matched with regard to case: "A" is in the set, "a" is not.
    EXPECT_EQ(set.FindByIdentifier("a"), nullptr);
    const AAX_CParameterSet& constant = set;
    EXPECT_EQ(constant.At(1), set.At(1));
    EXPECT_EQ(constant.FindByIdentifier("B"), set.At(1));
}

TEST_F(ParameterSetTest, RemovingTheMiddleParameterMovesTheNextUpAndDeletesIt) {
    AAX_CParameterSet set;
    set.Attach(&automation);
    set.Add(make("First"));
    set.Add(make("Second"));
    set.Add(make("Third"));
    // Before the call First, Second and Third stand at 0, 1 and 2; afterwards Third has moved to
    // 1.
    set.RemoveByIdentifier("Second");
    ASSERT_EQ(set.Count(), 2);
    EXPECT_STREQ(set.At(1)->identifier(), "Third");
    EXPECT_EQ(set.IndexOf("Third"), 1);
    EXPECT_EQ(set.FindByIdentifier("Second"), nullptr);
    EXPECT_EQ(detached(), std::vector<std::string>{"Automation.DetachControl Second"});
    // An unknown identifier, a null identifier and a null pointer each leave the set as it is.
    set.RemoveByIdentifier("Missing");
    set.RemoveByIdentifier(nullptr);
    set.Remove(nullptr);
    EXPECT_EQ(set.Count(), 2);
    set.Remove(set.At(0));
    ASSERT_EQ(set.Count(), 1);
    EXPECT_STREQ(set.At(0)->identifier(), "Third");
}

TEST_F(ParameterSetTest, DestroyingTheSetDeletesEveryParameterInOrder) {
    {
        AAX_CParameterSet set;
        set.Attach(&automation);
        set.Add(make("A"));
        set.Add(make("B"));
        set.Add(make("C"));
    }
    const std::vector<std::string> expected = {"Automation.DetachControl A", "Automation.DetachControl B",
                                               "Automation.DetachControl C"};
    // The inner scope has ended, so the set's destructor produced these lines, one for each
    // parameter in order of addition.
    EXPECT_EQ(detached(), expected);
    EXPECT_TRUE(host.attached.empty());
}

TEST_F(ParameterSetTest, AttachAffectsOnlyParametersAddedLater) {
    AAX_CParameterSet set;
    set.Add(make("Before"));
    set.Attach(&automation);
    set.Add(make("After"));
    EXPECT_EQ(host.attached.count("Before"), 0u);
    EXPECT_EQ(host.attached.count("After"), 1u);
    set.RemoveAll();
    EXPECT_EQ(set.Count(), 0);
    EXPECT_EQ(set.FindByIdentifier("After"), nullptr);
    // "Before" was deleted too but never had a delegate, so it leaves no detach line.
    EXPECT_EQ(detached(), std::vector<std::string>{"Automation.DetachControl After"});
}

TEST_F(ParameterSetTest, HostAnswersReachTheParameterThroughTheParametersObject) {
    // The full loop: a request goes to the host, which answers through the parameters object.
    bool destroyed = false;
    auto* plugin = new CStubEffectParameters(&destroyed);
    plugin->AddRef();
    plugin->parameters.Attach(&automation);
    plugin->parameters.Add(make("Gain1"));
    host.setPlugin(plugin);
    // With this mode the answer arrives inside writeFloat, so the results can be checked straight
    // after the call.
    host.setAnswer(CFakeController::Answer::kImmediately);
    EXPECT_TRUE(plugin->parameters.FindByIdentifier("Gain1")->writeFloat(0.75f));
    ASSERT_EQ(plugin->accepted.size(), 1u);
    // 0.75 is exact in both float and double, so plain equality holds across the conversion.
    EXPECT_EQ(plugin->accepted[0], std::make_pair(std::string("Gain1"), 0.75));
    float value = 0.0f;
    plugin->parameters.FindByIdentifier("Gain1")->readFloat(&value);
    EXPECT_EQ(value, 0.75f);
    EXPECT_EQ(host.reported.at("Gain1"), 0.75);
    // Taken down from the inside out: the parameters go while the host still knows the plug-in,
    // then the host lets go of it, then the last reference is released. The flag shows that no
    // other reference was left.
    plugin->parameters.RemoveAll();
    host.setPlugin(nullptr);
    plugin->Release();
    EXPECT_TRUE(destroyed);
}

} // namespace
} // namespace kel::test::parametersettest
