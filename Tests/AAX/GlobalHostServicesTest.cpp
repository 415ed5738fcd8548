// The process-wide host services and the normalised conversions.
#include "Audio/AAXLibrary/AAX_CGlobalHostServices.h"
#include "Audio/AAXLibrary/AAX_VHostServices.h"
#include "Fakes/CFakeHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace kel::test::globalhostservicestest {
namespace {

// Leaves no wrapper behind, whatever the test did; the host outlives the removal.
class GlobalHostServicesTest : public ::testing::Test {
protected:
    // The wrapper is process-wide, so one left behind would be kept by a later test's Install and
    // would fail the null check of the test that runs without a host. GoogleTest calls TearDown
    // before it destroys the fixture.
    void TearDown() override { AAX_CGlobalHostServices::Install(nullptr); }
    CFakeHost host;
};

TEST_F(GlobalHostServicesTest, WithoutInstallEverythingIsDroppedWithZero) {
    ASSERT_EQ(AAX_CGlobalHostServices::Services(), nullptr);
    // Without a wrapper the answer is 0 rather than an error, so callers may trace before Install
    // and after removal.
    EXPECT_EQ(AAX_CGlobalHostServices::Trace(1, "%s", "dropped"), 0);
    EXPECT_EQ(AAX_CGlobalHostServices::TraceWithStack(1, 2, "%d", 3), 0);
    EXPECT_EQ(AAX_CGlobalHostServices::ReportAssertion("f.cpp", 1, "n"), 0);
}

TEST_F(GlobalHostServicesTest, InstallTwiceKeepsTheFirstAndRemoveTwiceDeletesOnce) {
    CFakeHost first;
    CFakeHost second;
    AAX_CGlobalHostServices::Install(&first);
    AAX_IHostServices* installed = AAX_CGlobalHostServices::Services();
    ASSERT_NE(installed, nullptr);
    // While a wrapper exists a further Install is ignored: the pointer stays the same and the
    // second host is not even asked for a service object.
    AAX_CGlobalHostServices::Install(&second);
    EXPECT_EQ(AAX_CGlobalHostServices::Services(), installed);
    EXPECT_TRUE(second.services().empty());

    // The text is formatted before it reaches the host, whose log shows the finished message and
    // the first argument in decimal: 0x08000000 is 134217728.
    EXPECT_EQ(AAX_CGlobalHostServices::Trace(0x08000000, "value %d of %s", 7, "gain"), kAAX_Success);
    // One Install makes the host create two service objects. Trace messages arrive at the first
    // and TraceWithStack messages at the second, as the long-message test below relies on.
    ASSERT_EQ(first.services().size(), 2u);
    EXPECT_EQ(first.log().count("HostServices.Trace 134217728 value 7 of gain"), 1u);

    AAX_CGlobalHostServices::Install(nullptr);
    EXPECT_EQ(AAX_CGlobalHostServices::Services(), nullptr);
    // The host's interfaces went back with the wrapper.
    EXPECT_TRUE(first.allReleased());
    // Removal with nothing installed must do nothing; releasing the same interfaces again would
    // upset the host's reference counts.
    AAX_CGlobalHostServices::Install(nullptr);
    EXPECT_TRUE(first.allReleased());
    EXPECT_EQ(AAX_CGlobalHostServices::Trace(1, "after"), 0);
}

TEST_F(GlobalHostServicesTest, AssertionsAndStackTracesReachTheHost) {
    AAX_CGlobalHostServices::Install(&host);
    EXPECT_EQ(AAX_CGlobalHostServices::ReportAssertion("Wrapper.cpp", 42, "bad state"), kAAX_Success);
    EXPECT_EQ(AAX_CGlobalHostServices::TraceWithStack(2, 3, "%s!", "deep"), kAAX_Success);
    EXPECT_EQ(host.log().count("HostServices.ReportAssertion Wrapper.cpp 42 bad state"), 1u);
    EXPECT_EQ(host.log().count("HostServices.TraceWithStack 2 3 deep!"), 1u);
}

TEST_F(GlobalHostServicesTest, LongMessagesAreCutAt511Characters) {
    AAX_CGlobalHostServices::Install(&host);
    const std::string longText(2000, 'x');
    AAX_CGlobalHostServices::Trace(1, "<%s>", longText.c_str());
    AAX_CGlobalHostServices::TraceWithStack(1, 1, "%s", longText.c_str());
    const std::string exact(511, 'y');
    AAX_CGlobalHostServices::Trace(1, "%s", exact.c_str());
    const std::vector<std::string>& messages = host.services()[0]->messages;
    ASSERT_EQ(host.services().size(), 2u);
    const std::vector<std::string>& stacked = host.services()[1]->messages;
    ASSERT_EQ(messages.size(), 2u);
    // The limit counts the finished text, not the argument: "<" takes one place, 510 of the 2000
    // x's follow, and the closing ">" is lost.
    EXPECT_EQ(messages[0], "<" + std::string(510, 'x'));
    EXPECT_EQ(messages[1], exact);
    ASSERT_EQ(stacked.size(), 1u);
    EXPECT_EQ(stacked[0], std::string(511, 'x'));
}

TEST_F(GlobalHostServicesTest, InstallFromAMisbehavingFactoryRaisesAndInstallsNothing) {
    CFakeHost::Options options;
    options.factoryWithoutObject = true;
    // This local host hides the fixture's. It may die before TearDown, because the failed Install
    // leaves no wrapper pointing at it.
    CFakeHost host(options);
    EXPECT_THROW(AAX_CGlobalHostServices::Install(&host), AAX_CHostException);
    EXPECT_EQ(AAX_CGlobalHostServices::Services(), nullptr);
    EXPECT_TRUE(host.allReleased());
}

// Inputs outside 0 to 1 are limited to the ends, infinities included, and NaN goes to the minimum.
// C++ leaves the conversion of such doubles to int32_t undefined, so they have to be settled
// before the cast.
TEST(NormalizedConversionTest, NormalizedToSigned32CoversTheWholeRange) {
    constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    struct Case {
        double normalized;
        int32_t expected;
    };
    // floor(x * (2^32 - 1) - 2^31 + 0.5): 0.25 gives floor(-1073741823.25) and 0.75 gives
    // floor(1073741823.75).
    const Case cases[] = {{0.0, kMin},
                          {0.25, -1073741824},
                          {0.5, 0},
                          {0.75, 1073741823},
                          {1.0, kMax},
                          {-3.0, kMin},
                          {7.0, kMax},
                          {std::numeric_limits<double>::quiet_NaN(), kMin},
                          {-std::numeric_limits<double>::infinity(), kMin},
                          {std::numeric_limits<double>::infinity(), kMax}};
    for (const Case& c : cases)
        EXPECT_EQ(AAX_CGlobalHostServices::NormalizedToSigned32(c.normalized), c.expected) << c.normalized;
}

TEST(NormalizedConversionTest, Signed32ToNormalizedAndBack) {
    EXPECT_EQ(AAX_CGlobalHostServices::Signed32ToNormalized(std::numeric_limits<int32_t>::min()), 0.0);
    EXPECT_EQ(AAX_CGlobalHostServices::Signed32ToNormalized(std::numeric_limits<int32_t>::max()), 1.0);
    // 2^31 / (2^32 - 1) = 0.5 + 0.5 / (2^32 - 1).
    EXPECT_DOUBLE_EQ(AAX_CGlobalHostServices::Signed32ToNormalized(0), 0.5 + 0.5 / 4294967295.0);
    // Doubles between 0.5 and 1 lie about 1.1e-16 apart, so this tolerance admits just the one
    // nearest the literal, where EXPECT_DOUBLE_EQ accepts four steps either way.
    EXPECT_NEAR(AAX_CGlobalHostServices::Signed32ToNormalized(0), 0.5000000001164153, 1e-16);
    const int32_t values[] = {std::numeric_limits<int32_t>::min(), -1073741824, -1, 0, 1, 12345, 1073741823,
                              std::numeric_limits<int32_t>::max()};
    // Neighbouring integers are about 2.3e-10 apart once normalised, far more than the rounding
    // error of a double, and the 0.5 added before floor absorbs that error. Without it a result
    // slightly under an integer would drop to the one below.
    for (int32_t v : values)
        EXPECT_EQ(
            AAX_CGlobalHostServices::NormalizedToSigned32(AAX_CGlobalHostServices::Signed32ToNormalized(v)),
            v);
}

TEST(NormalizedConversionTest, AnyNonZeroFlagIsOne) {
    // The number is not clamped into the range, which would turn -5 into 0; a negative flag counts
    // as set.
    EXPECT_EQ(AAX_CGlobalHostServices::FlagToNormalized(-5), 1.0);
    EXPECT_EQ(AAX_CGlobalHostServices::FlagToNormalized(1), 1.0);
    EXPECT_EQ(AAX_CGlobalHostServices::FlagToNormalized(0), 0.0);
}

} // namespace
} // namespace kel::test::globalhostservicestest
