// halmira-host editor --demo, headless, draws what the instance measures: after the demo's ticks
// the output meter is lit at the demo's level and its combined level reads it, and two runs draw
// the same pixels. The editor finds its views in the view dump the run writes to its log.
#include "Support/KelTestSupport.h"
#include "Support/TempFolder.h"
#include "Support/ToolProcess.h"

#include "Platform/PngFile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace hostdemoviztest {

namespace {

struct CDemoVizImage {
    std::vector<uint8_t> px;
    int32_t width = 0, height = 0;
    bool operator==(const CDemoVizImage&) const = default;
};

CDemoVizImage readDemoVizPng(const std::string& path) {
    CDemoVizImage image;
    std::string error;
    EXPECT_TRUE(kel::platform::readPngFile(path, image.px, image.width, image.height, &error)) << error;
    return image;
}

// The dump's block of the view whose full name is given: from its opening tag to the end of its
// attributes (empty when the dump has no such view).
std::string demoVizViewBlock(const std::string& log, const std::string& fullName) {
    const size_t at = log.find("full-name=\"" + fullName + "\"");
    if (at == std::string::npos) return {};
    const size_t open = log.rfind('<', at);
    const size_t end = log.find('<', at);
    return log.substr(open, (end == std::string::npos ? log.size() : end) - open);
}

// A quoted attribute of a dump block ("" when absent).
std::string demoVizAttr(const std::string& block, const std::string& name) {
    const std::string key = " " + name + "=\"";
    const size_t at = block.find(key);
    if (at == std::string::npos) return {};
    const size_t from = at + key.size();
    return block.substr(from, block.find('"', from) - from);
}

// The view's clip area in points (x, y, width, height), as the dump states it.
bool demoVizClipArea(const std::string& block, double area[4]) {
    const size_t at = block.find("* CLIP-AREA: ");
    return at != std::string::npos && std::sscanf(block.c_str() + at + 13, "%lf %lf %lf %lf", &area[0],
                                                  &area[1], &area[2], &area[3]) == 4;
}

// The demo's first part, made here from its definition (a two-pole pink-ish noise from a linear
// congruential generator, the right channel 0.8 of the left plus a little of its own noise), as
// the float samples the instance receives, through an output meter's ballistics at the user's
// default times (a one-pole power integration over 2 ms, a held level that falls back over
// 750 ms, each time's coefficient that of a one-pole cut off at 1 / (1.362 T) Hz): the level of
// both channels at `frames`, in dB.
double demoVizMeterLevelDb(int64_t frames) {
    const int64_t part = 96000;
    uint32_t seed = 0x1234567u;
    const auto noise = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return (double(seed >> 8) / double(1u << 24)) * 2.0 - 1.0;
    };
    const auto coefficient = [](double seconds) {
        const double c = std::cos(2.0 * 3.141592653589793 / (48000.0 * seconds * 1.362));
        return (c - 1.0) + std::sqrt((2.0 - c) * (2.0 - c) - 1.0);
    };
    const double k1 = coefficient(0.002), k2 = coefficient(0.75);
    double b0 = 0.0, b1 = 0.0;
    double power[2] = {}, held[2] = {};
    for (int64_t i = 0; i < std::min(frames, part); ++i) {
        const double w = noise();
        b0 = 0.99765 * b0 + w * 0.0990460;
        b1 = 0.96300 * b1 + w * 0.2965164;
        const double left = double(float(0.12 * (b0 + b1 + w * 0.1848)));
        const double right = double(float(0.8 * left + 0.05 * noise()));
        const double x[2] = {left, right};
        for (int c = 0; c < 2; ++c) {
            power[c] += k1 * (x[c] * x[c] - power[c]);
            held[c] = power[c] > held[c] ? power[c] : held[c] + k2 * (power[c] - held[c]);
        }
    }
    return 10.0 * std::log10(0.5 * (held[0] + held[1]));
}

constexpr const char* kDemoVizMeter =
    "ui.main-window.meter-panel.meter.meter-body.meter-bars.main-container.level-meter";

class HostDemoViz : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(dir.path().empty());
        env.set("XDG_CONFIG_HOME", dir.file("config"));
    }
    kel::test::CToolResult editor(std::vector<std::string> args, const char* frames) {
        args.insert(args.begin(), {"editor", "--headless", "--frames", frames});
        return kel::test::runProgram(HALMIRA_HOST_PATH, args);
    }
    kel::test::CTempFolder dir{"host-demo-viz"};
    kel::test::CEnvironment env;
};

// 80 ticks are 2 s: the demo is in its noise part, whose level as the meter's ballistics hold it
// the output meter (on a flat equaliser) must read within a few dB; its bars are lit, so its column differs
// from a run without audio, where the meter reads nothing.
TEST_F(HostDemoViz, TheOutputMeterShowsTheDemosLevel) {
    const auto demo = editor({"--demo", "--dump", "--png", dir.file("demo.png")}, "80");
    const auto silent = editor({"--dump", "--png", dir.file("silent.png")}, "80");
    ASSERT_EQ(demo.status, 0) << demo.err;
    ASSERT_EQ(silent.status, 0) << silent.err;

    const std::string meter = demoVizViewBlock(demo.err, kDemoVizMeter);
    ASSERT_FALSE(meter.empty()) << "no output meter in the view dump";
    EXPECT_EQ(demoVizAttr(demoVizViewBlock(silent.err, kDemoVizMeter), "sum-value"), "-inf");
    const std::string text = demoVizAttr(meter, "sum-value");
    char* end = nullptr;
    const double level = std::strtod(text.c_str(), &end);
    ASSERT_TRUE(!text.empty() && *end == '\0' && std::isfinite(level)) << "sum-value=\"" << text << "\"";
    EXPECT_NEAR(level, demoVizMeterLevelDb(96000), 3.0);

    double area[4] = {};
    ASSERT_TRUE(demoVizClipArea(meter, area));
    const CDemoVizImage lit = readDemoVizPng(dir.file("demo.png"));
    const CDemoVizImage dark = readDemoVizPng(dir.file("silent.png"));
    ASSERT_EQ(lit.width, dark.width);
    ASSERT_EQ(lit.height, dark.height);
    // The headless window is drawn at scale 1: points are pixels.
    int64_t changed = 0, total = 0;
    for (int32_t y = int32_t(area[1]); y < int32_t(area[1] + area[3]) && y < lit.height; ++y)
        for (int32_t x = int32_t(area[0]); x < int32_t(area[0] + area[2]) && x < lit.width; ++x) {
            const size_t at = (size_t(y) * size_t(lit.width) + size_t(x)) * 4;
            ++total;
            for (int c = 0; c < 3; ++c)
                if (lit.px[at + size_t(c)] != dark.px[at + size_t(c)]) {
                    ++changed;
                    break;
                }
        }
    // The level sits some 16 dB below the top of a 66 dB scale: most of the column's height is lit.
    EXPECT_GT(changed, total / 4) << changed << " of " << total << " meter pixels changed";
}

// The audio and the editor keep step on the virtual clock, so two runs draw the same meter and
// spectrum pixels.
TEST_F(HostDemoViz, TwoDemoRunsDrawTheSamePixels) {
    const auto a = editor({"--demo", "--png", dir.file("a.png")}, "80");
    const auto b = editor({"--demo", "--png", dir.file("b.png")}, "80");
    ASSERT_EQ(a.status, 0) << a.err;
    ASSERT_EQ(b.status, 0) << b.err;
    EXPECT_EQ(readDemoVizPng(dir.file("a.png")), readDemoVizPng(dir.file("b.png")));
}

// The live spectrum listens to the instance's analyser and draws one curve per channel of the
// shown group: with the demo playing, the display differs from a silent run over a wide band of
// frequencies (the noise's), where only the spectrum can differ.
TEST_F(HostDemoViz, TheLiveSpectrumDrawsItsCurveInTheDisplay) {
    const auto demo = editor({"--demo", "--dump", "--png", dir.file("demo.png")}, "80");
    const auto silent = editor({"--png", dir.file("silent.png")}, "80");
    ASSERT_EQ(demo.status, 0) << demo.err;
    ASSERT_EQ(silent.status, 0) << silent.err;
    const std::string spectrum =
        demoVizViewBlock(demo.err, "ui.main-window.display-panel.spectrum-container.spectrum");
    double area[4] = {};
    ASSERT_TRUE(demoVizClipArea(spectrum, area)) << "no live spectrum in the view dump";
    const CDemoVizImage lit = readDemoVizPng(dir.file("demo.png"));
    const CDemoVizImage dark = readDemoVizPng(dir.file("silent.png"));
    ASSERT_EQ(lit.width, dark.width);
    ASSERT_EQ(lit.height, dark.height);
    int32_t columns = 0;
    for (int32_t x = int32_t(area[0]); x < int32_t(area[0] + area[2]) && x < lit.width; ++x) {
        bool changed = false;
        for (int32_t y = int32_t(area[1]); !changed && y < int32_t(area[1] + area[3]) && y < lit.height;
             ++y) {
            const size_t at = (size_t(y) * size_t(lit.width) + size_t(x)) * 4;
            for (int c = 0; c < 3; ++c)
                changed = changed || lit.px[at + size_t(c)] != dark.px[at + size_t(c)];
        }
        columns += changed ? 1 : 0;
    }
    // The noise has its energy from the lowest frequencies to some hundreds of hertz: a curve over
    // at least a sixth of the display's width.
    EXPECT_GT(columns, int32_t(area[2] / 6.0)) << columns << " columns of the display changed";
}

} // namespace

} // namespace hostdemoviztest
