// A whole instance of the product through the wrapper's test binding: the application started
// with the embedded definitions, an instance built from the "plugin" template, rendering stereo at
// 48 kHz. What a host sees: its parameters bound, the chain it runs, audio through the bands.
#include "ProductTreeSupport.h"
#include "WrapperTestSupport.h"

#include "Audio/Graph/CAudioProcess.h"
#include "Audio/Processes/CModOversampling.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace productinstancetest {

namespace {

using namespace wraptest;

constexpr double kRate = 48000.0;

class ProductInstance : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(tree.error, std::vector<std::string>{});
        ASSERT_EQ(takeMessage(wrapper.init()), "");
        wrapper.open();
        wrapper.configure({"L", "R"}, 2, kRate);
        wrapper.startProcessing();
    }
    void TearDown() override { wrapper.stopProcessing(); }

    CAudioParam* param(const char* name) {
        return wrapper.paramCollector()->getParam(CString((std::string("plugin.modMain.") + name).c_str()));
    }
    void write(const char* name, int32_t element, double value, int32_t group = 0) {
        CAudioParam* p = param(name);
        ASSERT_NE(p->info(), nullptr) << name;
        CAudioParamUpdate u = Write{group, element, {value}}.update();
        u.values = &value;
        u.isSingleGroup = p->info()->isSingleGroup;
        u.isSingleElement = p->info()->isSingleElement;
        p->applyUpdate(u, nullptr, CAudioParamChangeContext());
    }
    // Renders x on both channels in calls of 480 frames; returns the left output.
    std::vector<float> render(const std::vector<float>& x) {
        std::vector<float> y;
        for (size_t at = 0; at < x.size(); at += 480) {
            const size_t n = std::min<size_t>(480, x.size() - at);
            std::vector<float> in(x.begin() + long(at), x.begin() + long(at + n));
            std::vector<float> left(n), right(n);
            const void* inputs[2] = {in.data(), in.data()};
            void* outputs[2] = {left.data(), right.data()};
            wrapper.render(inputs, outputs, int32_t(n));
            y.insert(y.end(), left.begin(), left.end());
        }
        return y;
    }
    std::vector<std::string> chain() {
        std::vector<std::string> names;
        auto* main = dynamic_cast<CAudioProcess*>(wrapper.mainProcess());
        if (!main) return names;
        auto add = [&](const CAudioProcessBase* p) {
            const std::string full = str(p->name());
            names.push_back(full.substr(full.rfind('.') + 1));
        };
        for (const CAudioProcessBase* p : main->runList()) {
            // The oversampled section's chain stands in its place.
            if (const auto* section = dynamic_cast<const CModOversampling*>(p)) {
                for (int32_t i = 0; i < section->childCount(); ++i) add(section->childAt(i));
                continue;
            }
            add(p);
        }
        return names;
    }

    ProductTree tree;
    TestWrapper wrapper;
};

std::vector<float> sine(double f, size_t n, double amplitude) {
    std::vector<float> x(n);
    for (size_t i = 0; i < n; ++i)
        x[i] = float(amplitude * std::sin(2 * std::numbers::pi * f * double(i) / kRate));
    return x;
}

double amplitudeAt(const std::vector<float>& y, double f, size_t span) {
    double re = 0, im = 0;
    for (size_t i = y.size() - span; i < y.size(); ++i) {
        const double w = 2 * std::numbers::pi * f * double(i) / kRate;
        re += y[i] * std::cos(w);
        im += y[i] * std::sin(w);
    }
    return 2 * std::hypot(re, im) / double(span);
}

TEST_F(ProductInstance, TheInstanceRunsTheDefaultChainAndPassesAudio) {
    const std::vector<float> x = sine(440.0, 4800, 0.5);
    const std::vector<float> y = render(x);
    EXPECT_EQ(chain(), (std::vector<std::string>{"modInRouter", "modHalmira", "modOutGain", "modBypass",
                                                 "modOutRouter"}));
    ASSERT_EQ(y.size(), x.size());
    for (size_t i = 0; i < x.size(); ++i) ASSERT_NEAR(y[i], x[i], 1e-6) << i;
    // The parameters the host and the registries use have their definitions.
    for (const char* name : {"bypass-enable", "oversampling", "io-params.in-routing",
                             "modHalmira.eq-params.mode", "modHalmira.eq-params.band-count", "preset-name"})
        EXPECT_NE(param(name)->info(), nullptr) << name;
}

TEST_F(ProductInstance, OversamplingJoinsTheChainAndKeepsTheLevel) {
    for (double mode : {2.0, 3.0, 4.0}) { // 2X, 4X, 8X
        SCOPED_TRACE(mode);
        write("oversampling", 0, mode);
        const std::vector<float> y = render(sine(1000.0, 9600, 0.5));
        EXPECT_EQ(chain(),
                  (std::vector<std::string>{"modInRouter", "modUpsampler", "modHalmira", "modOutGain",
                                            "modDownsampler", "modBypass", "modOutRouter"}));
        EXPECT_NEAR(20 * std::log10(amplitudeAt(y, 1000.0, 4800) / 0.5), 0.0, 0.01);
    }
}

TEST_F(ProductInstance, GroupsHaveTheirOwnBandsAndEnvelopes) {
    // Left in group 0, right in group 1, each with its own +12 dB dynamic peak at 1 kHz; only
    // group 0's band has its dynamics on. The same input gives two different outputs.
    write("io-params.grouping", 0, 0);
    write("io-params.grouping", 1, 1);
    for (int32_t g : {0, 1}) {
        write("modHalmira.eq-params.mode", 0, 1, g);
        write("modHalmira.eq-params.freq", 0, 1000.0, g);
        write("modHalmira.eq-params.bw", 0, 1.0, g);
        write("modHalmira.eq-params.gain", 0, std::pow(10.0, 12.0 / 20), g);
        write("modHalmira.eq-params.dyn", 0, g == 0 ? 1.0 : 0.0, g);
    }
    const std::vector<float> x = sine(1000.0, 24000, 0.5);
    std::vector<float> left, right;
    for (size_t at = 0; at < x.size(); at += 480) {
        std::vector<float> in(x.begin() + long(at), x.begin() + long(at + 480)), l(480), r(480);
        const void* inputs[2] = {in.data(), in.data()};
        void* outputs[2] = {l.data(), r.data()};
        wrapper.render(inputs, outputs, 480);
        left.insert(left.end(), l.begin(), l.end());
        right.insert(right.end(), r.begin(), r.end());
    }
    const double leftDb = 20 * std::log10(amplitudeAt(left, 1000.0, 4800) / 0.5);
    const double rightDb = 20 * std::log10(amplitudeAt(right, 1000.0, 4800) / 0.5);
    // Static in group 1: the full boost. Dynamic in group 0: the envelope holds part of it back.
    EXPECT_NEAR(rightDb, 12.0, 0.05);
    EXPECT_LT(leftDb, 12.0 - 0.5);
    EXPECT_GT(leftDb, -0.5);
}

} // namespace

} // namespace productinstancetest
