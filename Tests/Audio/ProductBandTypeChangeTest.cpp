// A band of the product's instance changing its filter type under a steady sine, with no
// main-loop turn between the change and the render that uses it: the band fades from its old
// process to the new one, which starts from the band's input, so the output takes no step larger
// than the sine's own largest step (2 A sin(pi f / fs)), at 1X and at 4X oversampling.
#include "ProductTreeSupport.h"
#include "WrapperTestSupport.h"

#include "Audio/Processes/CFFTPool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace productbandtypechangetest {

namespace {

using namespace wraptest;

constexpr double kRate = 48000.0;
constexpr double kFreq = 200.0;
constexpr double kAmplitude = 0.6;

struct TypeChange {
    const char* name;
    double from;
    double to;
};

class ProductBandTypeChange : public ::testing::TestWithParam<double> {
protected:
    void SetUp() override {
        ASSERT_EQ(tree.error, std::vector<std::string>{});
        ASSERT_EQ(takeMessage(wrapper.init()), "");
        wrapper.open();
        wrapper.configure({"L", "R"}, 2, kRate);
        wrapper.startProcessing();
    }
    void TearDown() override { wrapper.stopProcessing(); }

    void write(const char* name, int32_t element, double value) {
        writeMainValue(wrapper, name, element, value);
    }
    // frames of the sine from the running phase; the left output.
    std::vector<double> render(size_t frames) { return m_sine.render(wrapper, frames); }

    ProductTree tree;
    TestWrapper wrapper;
    SineFeed m_sine{kAmplitude, kFreq, kRate};
};

TEST_P(ProductBandTypeChange, AChangeOfFilterTypeTakesNoStepLargerThanTheSine) {
    // The sine's own largest step, with 2 % for what a blend of two differently delayed copies of
    // it adds (the weight's own slope times their difference) and the output's float rounding;
    // a band restarted from silence steps 14 times as far.
    const double sineStep = 1.02 * 2 * kAmplitude * std::sin(std::numbers::pi * kFreq / kRate);
    write("oversampling", 0, GetParam());
    write("modHalmira.eq-params.freq", 0, 1000.0);
    write("modHalmira.eq-params.gain", 0, 1.0); // 0 dB: the dynamic bands add nothing
    const TypeChange changes[] = {
        {"Lo-pass 12 to Hi-pass 12 (static to static)", 7, 8},
        {"Hi-pass 12 to Lo-pass 12 (static to static)", 8, 7},
        {"Lo-pass 12 to Peaking (static to dynamic)", 7, 1},
        {"Peaking to Off (dynamic to off)", 1, 0},
        {"Lo-shelf to Hi-pass 12 (dynamic to static)", 5, 8},
    };
    for (const TypeChange& c : changes) {
        SCOPED_TRACE(c.name);
        write("modHalmira.eq-params.mode", 0, c.from);
        render(24000); // settled: filters, envelopes and any fade from the last case
        const std::vector<double> before = render(4096);
        write("modHalmira.eq-params.mode", 0, c.to);
        const std::vector<double> after = render(8192);
        std::vector<double> around(before.end() - 1024, before.end());
        around.insert(around.end(), after.begin(), after.end());
        EXPECT_LE(largestStep(around), sineStep) << "largest step before the change " << largestStep(before);
    }
}

INSTANTIATE_TEST_SUITE_P(Oversampling, ProductBandTypeChange, ::testing::Values(2.0 /* 1X */, 4.0 /* 4X */));

} // namespace

} // namespace productbandtypechangetest
