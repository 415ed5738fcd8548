// The general parameters object: queries answered from its host parameters, the fixed answers,
// the multi-line short names and the host's automation through the base.
#include "AAX/AAXTestSupport.h"
#include "Audio/AAX/CAudioWrapperAAXDisplayDelegate.h"
#include "Audio/AAXLibrary/AAX_CEffectParameters.h"
#include "Audio/AAXLibrary/AAX_CParameter.h"
#include "Fakes/CFakeController.h"

#include <gtest/gtest.h>

#include <thread>

namespace kel::test::effectparametersbasetest {
namespace {

// Every test starts with a new parameters object attached to the fake host, holding "Gain" at
// index 0 and "MasterBypassID" at index 1. The index and count checks below rely on that order.
class EffectParametersBaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Attached before the parameters are added; the detach test expects the host to know
        // "Gain" from this setup alone.
        ASSERT_EQ(params->attachController(host.unknown()), kAAX_Success);
        add("Gain", "Frequency\nFreq\nF");
        add("MasterBypassID", "Master Bypass");
    }
    void TearDown() override {
        // Runs while the host is still alive, since members are destroyed only after TearDown. The
        // detach test has already detached by then, so a second call must be harmless.
        params->detachController();
        params->Release();
    }
    // The linear 0 to 1 range makes normalized and real values equal, so tests can compare the
    // same number on both sides. Both parameters start at 0.25.
    AAX_CParameter<float>* add(const char* identifier, const char* name) {
        auto* p = new AAX_CParameter<float>(identifier, AAX_CString(name), 0.25f,
                                            AAX_CLinearTaperDelegate<float, 0>(0.0f, 1.0f),
                                            CAudioWrapperAAXDisplayDelegate(&text), true);
        EXPECT_TRUE(params->parameterSet().Add(p));
        return p;
    }
    // The preset text would show up in the result if the call succeeded without writing its
    // output.
    std::string nameToFit(int32_t length) {
        AAX_CString out("unchanged");
        EXPECT_EQ(params->hostParamNameToFit("Gain", &out, length), kAAX_Success);
        return out.Storage();
    }

    CFakeParamText text;
    CFakeController host;
    // The fixture holds one reference, taken here and given back by Release in TearDown.
    AAX_CEffectParameters* params = [] {
        auto* p = new AAX_CEffectParameters();
        p->AddRef();
        return p;
    }();
};

TEST_F(EffectParametersBaseTest, NameToFitChoosesTheLongestLineThatFits) {
    // Lines of 9, 4 and 1 characters.
    const std::pair<int32_t, std::string> cases[] = {
        {5, "Freq"}, {3, "F"}, {0, ""}, {20, "Frequency"}, {4, "Freq"}};
    // The limit is inclusive: 4 still gives "Freq", while 3 has to fall back to "F". At 0 no line
    // fits and the result is empty.
    for (const auto& [length, expected] : cases) EXPECT_EQ(nameToFit(length), expected) << length;
    AAX_CString out("x");
    // An unknown identifier still succeeds but empties the output; only the null output is an
    // error.
    EXPECT_EQ(params->hostParamNameToFit("Nope", &out, 5), kAAX_Success);
    EXPECT_EQ(out.Storage(), "");
    EXPECT_EQ(params->hostParamNameToFit("Gain", nullptr, 5), kAAX_ConversionFailed);
}

TEST_F(EffectParametersBaseTest, PositionsAndIdentifiersAreRangeChecked) {
    int32_t index = 7;
    EXPECT_EQ(params->hostParamPosition("MasterBypassID", &index), kAAX_Success);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(params->hostParamPosition("Absent", &index), kAAX_NoSuchParameter);
    // The failed lookup overwrites the earlier 1 with -1, so a stale index is not left behind.
    EXPECT_EQ(index, -1);
    EXPECT_EQ(params->hostParamPosition(nullptr, &index), kAAX_NoSuchParameter);
    AAX_CString id("x");
    // With two parameters, 2 is the first index past the end.
    EXPECT_EQ(params->hostParamIdAt(2, &id), kAAX_NoSuchParameter);
    EXPECT_EQ(id.Storage(), "");
    EXPECT_EQ(params->hostParamIdAt(-1, &id), kAAX_NoSuchParameter);
    EXPECT_EQ(params->hostParamIdAt(0, &id), kAAX_Success);
    EXPECT_EQ(id.Storage(), "Gain");
    AAX_CString bypass;
    EXPECT_EQ(params->findMasterBypassId(&bypass), kAAX_Success);
    EXPECT_EQ(bypass.Storage(), "MasterBypassID");
}

TEST_F(EffectParametersBaseTest, DeltaRequestsAreLimitedToTheRange) {
    host.setPlugin(params);
    host.setAnswer(CFakeController::Answer::kImmediately);
    // Starting from 0.9, a delta of 0.3 would reach 1.2, so the host must be asked for 1.0.
    params->acceptHostParamValue("Gain", 0.9, 0);
    EXPECT_EQ(params->requestHostParamDelta("Gain", 0.3), kAAX_Success);
    ASSERT_FALSE(host.requests.empty());
    EXPECT_EQ(host.requests.back().second, 1.0);
    EXPECT_EQ(params->requestHostParamDelta("Absent", 0.3), kAAX_NoSuchParameter);
    int32_t changes = 0;
    params->stateChangeCount(&changes);
    // One change comes from the direct call with 0.9 and one from the host's immediate answer to
    // the request. The request for "Absent" adds none.
    EXPECT_EQ(changes, 2); // the host's two answers
}

// The host's automation thread and the main thread set values at once: every value set is
// counted, and what a parameter holds at the end is a value one of them set, whole (the
// sanitizer build checks that nothing is shared unsynchronised).
TEST_F(EffectParametersBaseTest, ValuesSetFromTwoThreadsAtOnceAreNeitherLostNorTorn) {
    constexpr int kEach = 5000;
    int32_t before = 0;
    params->stateChangeCount(&before);
    // One thread alternates 0.0 and 0.25, the other 0.5 and 0.75, so two consecutive sets differ
    // however the threads interleave. All four values are exact in binary, which allows the
    // equality checks at the end.
    auto run = [this](double offset) {
        for (int i = 0; i < kEach; ++i)
            params->acceptHostParamValue("Gain", offset + 0.25 * double(i % 2), 0);
    };
    std::thread automation(run, 0.5);
    run(0.0);
    // Both loops must be finished before the count and the value are read.
    automation.join();
    int32_t after = 0;
    params->stateChangeCount(&after);
    EXPECT_EQ(after - before, 2 * kEach);
    double value = -1.0;
    ASSERT_EQ(params->hostParamCurrentValue("Gain", &value), kAAX_Success);
    EXPECT_TRUE(value == 0.0 || value == 0.25 || value == 0.5 || value == 0.75) << value;
}

TEST_F(EffectParametersBaseTest, TextThatDoesNotParseIsAConversionFailure) {
    double value = -1.0;
    // Text after the number is ignored, so the unit does no harm.
    EXPECT_EQ(params->hostParamValueFromText("Gain", &value, AAX_CString("0.75 dB")), kAAX_Success);
    EXPECT_EQ(value, 0.75);
    value = -1.0;
    EXPECT_EQ(params->hostParamValueFromText("Gain", &value, AAX_CString("loud")), kAAX_ConversionFailed);
    // A failed parse leaves the caller's value as it was.
    EXPECT_EQ(value, -1.0);
    EXPECT_EQ(params->hostParamValueFromText("Absent", &value, AAX_CString("0.5")), kAAX_NoSuchParameter);
}

TEST_F(EffectParametersBaseTest, FixedAnswersOfWhatThePlugInDoesNotProvide) {
    float out = 0.0f;
    EXPECT_EQ(params->curvePoints(0, nullptr, 0, &out), kAAX_Unavailable);
    uint32_t written = 99;
    EXPECT_EQ(params->exportCustomBlock(1, 4, &out, &written), kAAX_Success);
    // Success here means that nothing was exported, so the count must be reset from 99.
    EXPECT_EQ(written, 0u);
    int32_t info = 5;
    EXPECT_EQ(params->hostParamValueInfo("Gain", 0, &info), kAAX_Unavailable);
    // The output is cleared even though the call reports the information as unavailable.
    EXPECT_EQ(info, 0);
    uint8_t field[16];
    // The nonzero fill proves that all 16 bytes are written, not merely left at zero.
    std::memset(field, 0xAB, sizeof field);
    EXPECT_EQ(params->fillInstanceData(0, field, sizeof field), kAAX_Success);
    for (uint8_t b : field) EXPECT_EQ(b, 0);
}

TEST_F(EffectParametersBaseTest, DetachEmptiesTheSetAndEveryQueryFails) {
    // Checked first, so that the zero after detaching shows a removal and not a parameter that was
    // never registered.
    EXPECT_EQ(host.attached.count("Gain"), 1u);
    params->detachController();
    EXPECT_EQ(host.attached.count("Gain"), 0u);
    int32_t count = -1;
    params->countHostParams(&count);
    EXPECT_EQ(count, 0);
    double value = 0.0;
    // "Gain" is now treated like an unknown identifier, because the set that held it is empty.
    EXPECT_EQ(params->hostParamCurrentValue("Gain", &value), kAAX_NoSuchParameter);
    EXPECT_EQ(params->controller(), nullptr);
}

} // namespace
} // namespace kel::test::effectparametersbasetest
