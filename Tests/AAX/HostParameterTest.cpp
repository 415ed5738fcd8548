// Host parameters: tapers, steps, names, the request path through the host's automation, texts
// through the display delegate, and reports to the host.
#include "AAX/AAXTestSupport.h"
#include "Audio/AAX/CAudioWrapperAAXDisplayDelegate.h"
#include "Audio/AAXLibrary/AAX_CParameter.h"
#include "Audio/AAXLibrary/AAX_VAutomationDelegate.h"
#include "Fakes/CFakeController.h"

#include <gtest/gtest.h>

#include <memory>

namespace kel::test::hostparametertest {
namespace {

using FloatParameter = AAX_CParameter<float>;

// The parameters live in the test bodies and the objects they point to live in the fixture. A
// parameter is therefore destroyed first, while the automation it detaches from and the text
// source its display points to still exist.
class HostParameterTest : public ::testing::Test {
protected:
    // Every parameter is called "Frequency" whatever its identifier; the host calls use the
    // identifier. The display delegate holds a pointer to text, so a test can change the texts
    // after the parameter is made.
    std::unique_ptr<FloatParameter> make(const char* identifier, float defaultValue,
                                         const AAX_ITaperDelegate<float>& taper) {
        return std::make_unique<FloatParameter>(identifier, AAX_CString("Frequency"), defaultValue, taper,
                                                CAudioWrapperAAXDisplayDelegate(&text), true);
    }
    // A range of 0 to 1 makes the real and the normalised value the same number, which keeps the
    // expected values below easy to read.
    std::unique_ptr<FloatParameter> makeLinear(float defaultValue = 0.25f) {
        return make("Freq1", defaultValue, AAX_CLinearTaperDelegate<float, 0>(0.0f, 1.0f));
    }
    // The requests that reached the host, in order, with the gestures around them.
    std::vector<std::string> automationLines() { return host.log().linesStartingWith("Automation."); }

    CFakeParamText text;
    CFakeController host;
    // Built from host's interface, so it has to stay declared after host: members are initialised
    // in order of declaration and destroyed in reverse.
    AAX_VAutomationDelegate automation{host.unknown()};
};

TEST_F(HostParameterTest, NewParameterHoldsItsDefaultWith128Steps) {
    auto parameter = makeLinear(0.25f);
    EXPECT_EQ(parameter->value(), 0.25f);
    EXPECT_EQ(parameter->stepCount(), 128u);
    EXPECT_EQ(parameter->kind(), 1);
    EXPECT_EQ(parameter->layout(), 0);
    // 0.25 × 127 + 0.5 = 32.25.
    EXPECT_EQ(parameter->stepIndex(), 32u);
    parameter->changeStepCount(55);
    // 0.25 × 54 + 0.5 = 14.0.
    EXPECT_EQ(parameter->stepIndex(), 14u);
    // A count of 0 is ignored and the earlier 55 stays.
    parameter->changeStepCount(0);
    EXPECT_EQ(parameter->stepCount(), 55u);
    // With a single step the factor is 0, so 0.25 × 0 + 0.5 rounds down to step 0 wherever the
    // value stands.
    parameter->changeStepCount(1);
    EXPECT_EQ(parameter->stepIndex(), 0u);
}

TEST_F(HostParameterTest, StepIndexRequestsAreLimitedToTheTop) {
    auto parameter = makeLinear();
    parameter->changeStepCount(55);
    parameter->attachAutomation(&automation);
    parameter->changeStepIndex(54);
    // Step 60 is beyond the top step 54 and is requested as 54 / 54 = 1.0, not as 60 / 54.
    parameter->changeStepIndex(60);
    parameter->changeStepIndex(27); // 27 / 54
    ASSERT_EQ(host.requests.size(), 3u);
    EXPECT_EQ(host.requests[0].second, 1.0);
    EXPECT_EQ(host.requests[1].second, 1.0);
    EXPECT_DOUBLE_EQ(host.requests[2].second, double(0.5f));
    // With one step the divisor, count minus one, would be 0; no request goes out and the number
    // of requests stays at three.
    parameter->changeStepCount(1);
    parameter->changeStepIndex(3);
    EXPECT_EQ(host.requests.size(), 3u);
}

TEST_F(HostParameterTest, TapersMapBetweenRealAndNormalisedValues) {
    const AAX_CBinaryTaperDelegate<float> twoState;
    // The two-state taper treats anything above zero as on, in both directions, so 0.3 gives 1 and
    // the real value 0.2 gives position 1.
    EXPECT_EQ(twoState.realOfNormalised(0.3), 1.0f);
    EXPECT_EQ(twoState.realOfNormalised(0.0), 0.0f);
    EXPECT_EQ(twoState.normalisedOfReal(0.2f), 1.0);
    EXPECT_EQ(twoState.normalisedOfReal(-1.0f), 0.0);
    // Unlike the linear taper, this one leaves a real value outside its range as it is.
    EXPECT_EQ(twoState.clampReal(7.0f), 7.0f);

    const AAX_CLinearTaperDelegate<float, 0> linear(-24.0f, 24.0f);
    // -24 + 0.25 × 48 = -12. In the other direction, (6 + 24) / 48 = 0.625. Positions and real
    // values beyond the range end up at its nearer end.
    EXPECT_EQ(linear.realOfNormalised(0.25), -12.0f);
    EXPECT_EQ(linear.realOfNormalised(1.5), 24.0f);
    EXPECT_EQ(linear.normalisedOfReal(6.0f), 0.625);
    EXPECT_EQ(linear.normalisedOfReal(-100.0f), 0.0);
    EXPECT_EQ(linear.clampReal(30.0f), 24.0f);
    EXPECT_EQ(linear.clampReal(-30.0f), -24.0f);
    // An empty range has one position rather than a division by zero.
    const AAX_CLinearTaperDelegate<float, 0> empty(2.0f, 2.0f);
    EXPECT_EQ(empty.normalisedOfReal(2.0f), 0.0);
}

TEST_F(HostParameterTest, TextOutsideTheTaperConvertsButAnswersFalse) {
    auto onOff = make("Bypass", 0.0f, AAX_CBinaryTaperDelegate<float>());
    // Starting at -1, which is no valid position, shows whether a call wrote to the variable at
    // all.
    double normalised = -1.0;
    // The exposed parameter reads "2" as 2.0: beyond the two-state range.
    EXPECT_FALSE(onOff->normalisedOfText(AAX_CString("2"), &normalised));
    // False does not mean that nothing was written: 2.0 lies outside the range, yet the nearest
    // position, 1.0, is stored. A caller that needs to tell this from unreadable text has to look
    // at the value.
    EXPECT_EQ(normalised, 1.0);
    EXPECT_TRUE(onOff->normalisedOfText(AAX_CString("0"), &normalised));
    EXPECT_EQ(normalised, 0.0);

    auto linear = makeLinear();
    EXPECT_TRUE(linear->normalisedOfText(AAX_CString("0.75"), &normalised));
    EXPECT_EQ(normalised, 0.75);
    // -0.5 is below the range of 0 to 1, so the position becomes 0 and the answer is false.
    EXPECT_FALSE(linear->normalisedOfText(AAX_CString("-0.5"), &normalised));
    EXPECT_EQ(normalised, 0.0);
    // Text the exposed parameter does not understand is a failed conversion: the value is left
    // alone rather than replaced by the current one.
    text.current = 0.375;
    // Had the conversion fallen back to the current value, 0.375 would appear here in place of -1.
    normalised = -1.0;
    EXPECT_FALSE(linear->normalisedOfText(AAX_CString("loud"), &normalised));
    EXPECT_EQ(normalised, -1.0);
}

TEST_F(HostParameterTest, ShortNamesPickTheLongestThatFits) {
    auto parameter = makeLinear();
    parameter->addShortName(AAX_CString("Fr"));
    parameter->addShortName(AAX_CString("Freq."));
    struct Case {
        int32_t length;
        const char* expected;
    };
    // The length is the room available. For 3 the two characters of "Fr" are the longest fit; for
    // 1 nothing fits and the shortest name is given anyway; 8 is one too few for the nine of
    // "Frequency", so "Freq." remains. A negative length means no limit.
    const Case cases[] = {{3, "Fr"},    {1, "Fr"},        {2, "Fr"},          {5, "Freq."},
                          {8, "Freq."}, {9, "Frequency"}, {100, "Frequency"}, {-1, "Frequency"}};
    for (const Case& c : cases) EXPECT_STREQ(parameter->shortName(c.length).Get(), c.expected) << c.length;
    // A name of the same length replaces the one filed there.
    parameter->addShortName(AAX_CString("Fq"));
    // "Fq" and "Fr" both have two characters, so the older one is gone.
    EXPECT_STREQ(parameter->shortName(3).Get(), "Fq");
    parameter->clearShortNames();
    // With no short names left the full name is returned, even though it does not fit into 3
    // characters.
    EXPECT_STREQ(parameter->shortName(3).Get(), "Frequency");
}

TEST_F(HostParameterTest, LongIdentifiersAreCutTo31Characters) {
    const std::string forty = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmn";
    ASSERT_EQ(forty.size(), 40u);
    auto parameter = make(forty.c_str(), 0.0f, AAX_CLinearTaperDelegate<float, 0>());
    // The first 31 characters are the capitals and "abcde". The value object must carry the same
    // cut identifier, or a host could not match the two.
    EXPECT_EQ(std::string(parameter->identifier()), forty.substr(0, 31));
    std::unique_ptr<AAX_IParameterValue> value(parameter->copyValueObject());
    EXPECT_EQ(std::string(value->identifier()), forty.substr(0, 31));
}

TEST_F(HostParameterTest, StoringTheSameValueTwiceReportsOnce) {
    auto parameter = makeLinear();
    parameter->attachAutomation(&automation);
    parameter->storeNormalised(0.6);
    // The value is already there, so the second store must not send the host another report.
    parameter->storeNormalised(0.6);
    EXPECT_EQ(host.log().linesStartingWith("Automation.ReportValue").size(), 1u);
    EXPECT_EQ(host.reported.at("Freq1"), 0.6);
    EXPECT_EQ(parameter->value(), 0.6f);
    // A new taper makes the next store report even without a change of value.
    parameter->replaceTaper(AAX_CLinearTaperDelegate<float, 0>(0.0f, 1.0f), true);
    // Replacing the taper sends nothing by itself; the report waits for the next store.
    EXPECT_EQ(host.log().linesStartingWith("Automation.ReportValue").size(), 1u);
    // The stored float is 0.6f, so this position maps to the value already held. The report can
    // then come from nothing but the new taper.
    parameter->storeNormalised(double(0.6f));
    EXPECT_EQ(host.log().linesStartingWith("Automation.ReportValue").size(), 2u);
}

TEST_F(HostParameterTest, RequestsGoToTheHostInsideAGestureAndWaitForItsAnswer) {
    auto parameter = make("Bypass", 0.0f, AAX_CBinaryTaperDelegate<float>());
    parameter->attachAutomation(&automation);
    // Attaching has already written a line of its own, which would otherwise stand before the
    // gesture.
    host.log().clear();
    // 0.3 snaps to what the two-state taper can hold.
    parameter->changeNormalised(0.3);
    const std::vector<std::string> expected = {"Automation.BeginGesture Bypass",
                                               "Automation.RequestValueChange Bypass 1",
                                               "Automation.EndGesture Bypass"};
    EXPECT_EQ(automationLines(), expected);
    // In its starting mode the fake host records a request without applying it. The parameter must
    // not change its value ahead of the host's answer.
    EXPECT_EQ(parameter->value(), 0.0f);

    // A host that applies later: the value follows its answer.
    host.setAnswer(CFakeController::Answer::kDeferred);
    FloatParameter* target = parameter.get();
    // This is the way back from the host: it stores the position it decided on. The captured
    // pointer is not owning, so requests have to be delivered before the parameter goes away at
    // the end of the test.
    host.setApplier([target](const std::string&, double value) { target->storeNormalised(value); });
    parameter->changeNormalised(1.0);
    EXPECT_EQ(parameter->value(), 0.0f);
    // One delivery, for the 1.0 alone: the request for 0.3 came before the host began to defer and
    // is not held.
    EXPECT_EQ(host.deliverPending(), 1u);
    EXPECT_EQ(parameter->value(), 1.0f);
    // Storing the host's own answer is reported back to it like any other change.
    EXPECT_EQ(host.reported.at("Bypass"), 1.0);

    // A host that applies at once.
    host.setAnswer(CFakeController::Answer::kImmediately);
    // Restoring the default is a request too. This host answers inside the call, so the value has
    // already changed when it returns.
    parameter->restoreDefault();
    EXPECT_EQ(parameter->value(), 0.0f);
    // As many gestures were ended as were begun.
    EXPECT_EQ(host.openGestures.at("Bypass"), 0);
}

// An edit holds the parameter touched while it asks for values: the host sees one gesture with
// the requests inside, not a gesture of each request's own within it. Touches nest, and a release
// without a touch ends nobody's gesture.
TEST_F(HostParameterTest, RequestsInsideAnOpenGestureOpenNoGestureOfTheirOwn) {
    auto parameter = makeLinear();
    parameter->attachAutomation(&automation);
    host.log().clear();
    // Two touches and one begin: the count goes to 2, the first release takes it to 1 and the
    // gesture stays open for 0.75. The second release reaches 0 and ends it, and the third finds
    // no touch and sends nothing.
    parameter->touch();
    parameter->touch();
    parameter->changeNormalised(0.5);
    parameter->release();
    parameter->changeNormalised(0.75);
    parameter->release();
    parameter->release();
    const std::vector<std::string> expected = {
        "Automation.BeginGesture Freq1", "Automation.RequestValueChange Freq1 0.5",
        "Automation.RequestValueChange Freq1 0.75", "Automation.EndGesture Freq1"};
    EXPECT_EQ(automationLines(), expected);
    // Outside it again, a request is a gesture of its own.
    host.log().clear();
    parameter->changeNormalised(0.25);
    const std::vector<std::string> alone = {"Automation.BeginGesture Freq1",
                                            "Automation.RequestValueChange Freq1 0.25",
                                            "Automation.EndGesture Freq1"};
    EXPECT_EQ(automationLines(), alone);
}

TEST_F(HostParameterTest, WithoutAutomationRequestsStoreDirectly) {
    auto parameter = makeLinear();
    // With no delegate attached there is nobody to ask, so a request is stored at once. The empty
    // host log at the end shows that the fixture's delegate was not used behind the parameter's
    // back.
    parameter->changeNormalised(0.5);
    EXPECT_EQ(parameter->value(), 0.5f);
    EXPECT_TRUE(parameter->writeFloat(0.125f));
    EXPECT_EQ(parameter->value(), 0.125f);
    EXPECT_TRUE(parameter->changeValueFromText(AAX_CString("0.75")));
    EXPECT_EQ(parameter->value(), 0.75f);
    EXPECT_TRUE(host.log().lines().empty());
}

TEST_F(HostParameterTest, WriteFloatRequestsThroughTheHostAndOnlyFloatAccessAnswers) {
    auto parameter = makeLinear();
    parameter->attachAutomation(&automation);
    EXPECT_TRUE(parameter->writeFloat(0.5f));
    // True from writeFloat means that the request was made, not that the value has changed: the
    // parameter still holds 0.25 until the host answers.
    EXPECT_EQ(host.requests.back(), std::make_pair(std::string("Freq1"), 0.5));
    EXPECT_EQ(parameter->value(), 0.25f);
    float value = 0.0f;
    EXPECT_TRUE(parameter->readFloat(&value));
    EXPECT_EQ(value, 0.25f);
    bool flag = false;
    int32_t integer = 0;
    double wide = 0.0;
    AAX_CString textValue;
    // A float parameter does not convert for the other types, not even for double; both reading
    // and writing answer false.
    EXPECT_FALSE(parameter->readBool(&flag));
    EXPECT_FALSE(parameter->readInt32(&integer));
    EXPECT_FALSE(parameter->readDouble(&wide));
    EXPECT_FALSE(parameter->readText(&textValue));
    EXPECT_FALSE(parameter->writeBool(true));
    EXPECT_FALSE(parameter->writeInt32(1));
    EXPECT_FALSE(parameter->writeDouble(1.0));
    EXPECT_FALSE(parameter->writeText("1"));
}

TEST_F(HostParameterTest, AutomationAttachDetachFollowsTheDelegate) {
    CFakeController other;
    // Declared outside the block, so that this delegate and its host outlive the parameter and can
    // record the detach made by its destructor.
    AAX_VAutomationDelegate otherAutomation(other.unknown());
    {
        auto parameter = makeLinear();
        parameter->attachAutomation(&automation);
        EXPECT_EQ(host.attached.count("Freq1"), 1u);
        parameter->attachAutomation(&otherAutomation);
        // Attaching elsewhere detaches from the previous delegate, so the identifier is registered
        // with one host at a time.
        EXPECT_EQ(host.attached.count("Freq1"), 0u);
        EXPECT_EQ(other.attached.count("Freq1"), 1u);
        parameter->touch();
        parameter->release();
        // Gestures follow the delegate attached last.
        EXPECT_EQ(other.log().count("Automation.BeginGesture Freq1"), 1u);
        EXPECT_EQ(other.log().count("Automation.EndGesture Freq1"), 1u);
    }
    // Destruction detaches from the last delegate.
    EXPECT_EQ(other.attached.count("Freq1"), 0u);
    // Exactly one detach: the destructor must not repeat one or leave it out.
    EXPECT_EQ(other.log().count("Automation.DetachControl Freq1"), 1u);
}

TEST_F(HostParameterTest, TextsComeFromTheExposedParameterNarrowedToBytes) {
    auto parameter = makeLinear(0.5f);
    AAX_CString out;
    EXPECT_TRUE(parameter->valueText(&out));
    EXPECT_STREQ(out.Get(), "0.50 dB");
    // The text source is asked about the normalised position, not about the real value.
    EXPECT_EQ(text.asked.back(), 0.5);

    AAX_CString fitted;
    // "0.25 dB" cut to four characters leaves the number without its unit.
    EXPECT_TRUE(parameter->textOfNormalisedToFit(0.25, 4, &fitted));
    EXPECT_STREQ(fitted.Get(), "0.25");
    AAX_CString full;
    EXPECT_TRUE(parameter->textOfNormalised(1.0, &full));
    EXPECT_STREQ(full.Get(), "1.00 dB");
    // The current text is not cut: the host cuts what it shows.
    AAX_CString current;
    EXPECT_TRUE(parameter->valueTextToFit(2, &current));
    EXPECT_STREQ(current.Get(), "0.50 dB");

    // Wider characters keep their low byte: U+00E9 is 0xE9, U+4E2D is 0x2D.
    const char32_t wide[] = {U'\u00e9', U'-', U'\u4e2d', 0};
    // From here on the fake answers with this text. The final 0 in the array ends the string.
    text.wideText = CString(wide);
    AAX_CString narrowed;
    EXPECT_TRUE(parameter->valueText(&narrowed));
    // Keeping just the low byte can make different characters equal: U+4E2D ends up as 0x2D, which
    // is the "-" before it.
    EXPECT_EQ(narrowed.Storage(), std::string("\xE9-\x2D"));
}

TEST_F(HostParameterTest, WithoutATextSourceConversionsFailInsteadOfCrashing) {
    // A null text source is allowed. Each conversion answers false and leaves its output as it
    // was, so out stays empty and normalised stays -1.
    FloatParameter parameter("Orphan", AAX_CString("Orphan"), 0.5f, AAX_CLinearTaperDelegate<float, 0>(),
                             CAudioWrapperAAXDisplayDelegate(nullptr), true);
    AAX_CString out;
    double normalised = -1.0;
    EXPECT_FALSE(parameter.valueText(&out));
    EXPECT_FALSE(parameter.textOfNormalisedToFit(0.5, 3, &out));
    EXPECT_FALSE(parameter.normalisedOfText(AAX_CString("0.5"), &normalised));
    EXPECT_FALSE(parameter.changeValueFromText(AAX_CString("0.5")));
    EXPECT_TRUE(out.IsEmpty());
    EXPECT_EQ(normalised, -1.0);
}

TEST_F(HostParameterTest, TextsRoundTripThroughTheExposedParameter) {
    auto parameter = makeLinear();
    // These positions are exact in binary and in two decimals, so the comparison can be exact. A
    // position such as 0.333 would be shown as 0.33 and come back changed.
    for (double position : {0.0, 0.25, 0.5, 0.75, 1.0}) {
        AAX_CString shown;
        ASSERT_TRUE(parameter->textOfNormalised(position, &shown)) << position;
        double back = -1.0;
        EXPECT_TRUE(parameter->normalisedOfText(shown, &back)) << shown.Get();
        EXPECT_EQ(back, position) << shown.Get();
        EXPECT_TRUE(parameter->changeValueFromText(shown));
        AAX_CString current;
        parameter->valueText(&current);
        // No automation is attached, so changeValueFromText has stored the value already and the
        // current text can be compared right away.
        EXPECT_EQ(current, shown);
    }
    // The exposed parameter receives the whole text with its unit and has to cope with it; nothing
    // is stripped on the way.
    EXPECT_EQ(text.parsed.back(), "1.00 dB");
}

TEST_F(HostParameterTest, ReplacingTheTaperKeepsEitherTheRealValueOrThePosition) {
    auto keepReal = makeLinear(0.5f);
    keepReal->replaceTaper(AAX_CLinearTaperDelegate<float, 0>(0.0f, 2.0f), true);
    // Keeping the real value moves the position: 0.5 on a range of 0 to 2 lies at 0.25.
    EXPECT_EQ(keepReal->value(), 0.5f);
    EXPECT_EQ(keepReal->normalisedValue(), 0.25);

    auto keepPosition = makeLinear(0.5f);
    keepPosition->replaceTaper(AAX_CLinearTaperDelegate<float, 0>(0.0f, 2.0f), false);
    // Keeping the position changes the real value: half of 0 to 2 is 1.0.
    EXPECT_EQ(keepPosition->value(), 1.0f);
    EXPECT_EQ(keepPosition->normalisedValue(), 0.5);
}

TEST_F(HostParameterTest, DefaultsAreClampedAndRestoredThroughTheRequestPath) {
    auto parameter = make("Gain", 0.0f, AAX_CLinearTaperDelegate<float, 0>(-24.0f, 24.0f));
    EXPECT_EQ(parameter->value(), 0.0f);
    // (0 + 24) / 48 = 0.5.
    EXPECT_EQ(parameter->normalisedDefault(), 0.5);
    parameter->changeNormalisedDefault(1.5);
    // Position 1.5 is limited to the top of the range. Changing the default leaves the current
    // value alone, as the report at the end shows.
    EXPECT_EQ(parameter->defaultValue(), 24.0f);
    parameter->attachAutomation(&automation);
    parameter->restoreDefault();
    // The new default of 24 is requested as position 1.0, and the value stays at 0 because this
    // host has not answered.
    EXPECT_EQ(host.requests.back(), std::make_pair(std::string("Gain"), 1.0));
    parameter->replaceDisplay(CAudioWrapperAAXDisplayDelegate(&text));
    // Replacing the display reports the position the parameter really holds, 0.5 for the value 0,
    // and not the 1.0 that was merely requested.
    EXPECT_EQ(host.reported.at("Gain"), 0.5);
}

TEST_F(HostParameterTest, ValueObjectsCarryTheCurrentValue) {
    auto parameter = makeLinear(0.75f);
    // The caller owns the value object, and likewise the result of clone, hence the unique_ptr
    // around both.
    std::unique_ptr<AAX_IParameterValue> value(parameter->copyValueObject());
    float read = 0.0f;
    EXPECT_TRUE(value->readFloat(&read));
    EXPECT_EQ(read, 0.75f);
    bool flag = false;
    // The value object is as strict about types as the parameter: a float is not read as a bool.
    EXPECT_FALSE(value->readBool(&flag));
    std::unique_ptr<AAX_IParameterValue> copy(value->clone());
    EXPECT_STREQ(copy->identifier(), "Freq1");
}

} // namespace
} // namespace kel::test::hostparametertest
