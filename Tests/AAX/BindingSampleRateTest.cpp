// The host's sample rate at an instance's set-up: one the plug-in does not serve (the absurd ones a
// damaged file's header gives a host, 0, below 8 kHz, above 768 kHz) is refused with a result
// code the host sees and a log line naming the rate, before anything is built for it; both ends
// of the range are served; and the wrapper itself refuses such a rate later, keeping its own.
#include "Audio/ProductTreeSupport.h"
#include "Support/HostedInstanceSupport.h"
#include "Support/KelTestSupport.h"

#include "Audio/AAX/CAudioWrapperAAX.h"
#include "Audio/Env/CAudioEnv.h"
#include "Core/Base/CByteBuffer.h"
#include "Core/Base/CError.h"
#include "Fakes/CFakeController.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace bindingsampleratetest {

namespace {

using namespace kel;

class Instance {
public:
    explicit Instance(float rate) {
        host.inputFormat = host.outputFormat = 0x00010002;
        host.sampleRate = rate;
        const test::CHostedInstanceParts parts = test::createHostedInstance(host);
        params = parts.params;
        wrapper = parts.wrapper;
        result = parts.attachResult;
    }
    ~Instance() {
        if (!params) return;
        params->detachController();
        params->Release();
    }
    CFakeController host;
    AAX_IACFEffectParameters_V3* params = nullptr;
    CAudioWrapperAAX* wrapper = nullptr;
    AAX_Result result = -1;
};

bool logHas(const std::vector<std::string>& lines, const std::string& text) {
    for (const std::string& line : lines)
        if (line.find(text) != std::string::npos) return true;
    return false;
}

std::string firstLine(CError* error) {
    const CByteBuffer utf8 = CByteBuffer::initUtf8(CError::getText(error));
    std::string text(reinterpret_cast<const char*>(utf8.data()), size_t(utf8.size()));
    while (!text.empty() && text.back() == '\0') text.pop_back();
    return text.substr(0, text.find('\n'));
}

TEST(BindingSampleRate, ARateOutsideTheServedRangeIsRefusedAtSetUp) {
    audiotest::ProductTree tree;
    ASSERT_EQ(tree.error, std::vector<std::string>{});
    // The host's rate is a float: 2^31 - 1 and 2^32 - 1 arrive as 2^31 and 2^32.
    const struct {
        float rate;
        const char* text;
    } cases[] = {
        {2147483648.0f, "2147483648"},
        {float(2147483647.0), "2147483648"},
        {float(4294967295.0), "4294967296"},
        {768001.0f, "768001"},
        {7999.0f, "7999"},
        {0.0f, "0"},
        {-48000.0f, "-48000"},
        {std::numeric_limits<float>::infinity(), "inf"},
        {std::numeric_limits<float>::quiet_NaN(), "nan"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        test::CLogCapture log;
        Instance instance(c.rate);
        ASSERT_NE(instance.params, nullptr);
        EXPECT_EQ(instance.result, kAAX_Unavailable);
        EXPECT_TRUE(logHas(log.lines(), std::string("Unsupported sample rate of ") + c.text +
                                            " Hz (8000 to 768000 Hz are served)."));
        // Nothing was built for it: no instance tree, so the host has no parameters either.
        EXPECT_EQ(instance.wrapper->audioEnv(), nullptr);
        int32_t count = -1;
        instance.params->countHostParams(&count);
        EXPECT_EQ(count, 0);
    }
}

TEST(BindingSampleRate, BothEndsOfTheRangeAreServed) {
    audiotest::ProductTree tree;
    ASSERT_EQ(tree.error, std::vector<std::string>{});
    for (const float rate : {8000.0f, 768000.0f}) {
        SCOPED_TRACE(rate);
        Instance instance(rate);
        ASSERT_EQ(instance.result, kAAX_Success);
        EXPECT_EQ(instance.wrapper->getSampleRate(), double(rate));
        int32_t count = 0;
        instance.params->countHostParams(&count);
        EXPECT_EQ(count, 56);
    }
}

TEST(BindingSampleRate, TheWrapperRefusesAnUnservedRateAndKeepsItsOwn) {
    audiotest::ProductTree tree;
    ASSERT_EQ(tree.error, std::vector<std::string>{});
    Instance instance(96000.0f);
    ASSERT_EQ(instance.result, kAAX_Success);
    CError* error = instance.wrapper->setSampleRate(2147483648.0);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(firstLine(error), "Unsupported sample rate of 2147483648 Hz (8000 to 768000 Hz are served).");
    CError::destroy(error);
    error = instance.wrapper->setSampleRate(4000.25);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(firstLine(error), "Unsupported sample rate of 4000.250 Hz (8000 to 768000 Hz are served).");
    CError::destroy(error);
    EXPECT_EQ(instance.wrapper->getSampleRate(), 96000.0);
    // A served one is taken.
    EXPECT_EQ(instance.wrapper->setSampleRate(44100.0), nullptr);
    EXPECT_EQ(instance.wrapper->getSampleRate(), 44100.0);
}

} // namespace

} // namespace bindingsampleratetest
