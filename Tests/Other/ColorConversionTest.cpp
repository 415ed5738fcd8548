// Colour conversions: RGB to HSV, luminance normalisation and colourising by a swatch, with the
// cache record's recompute rule.
#include "Other/ColorConversions.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace colorconversiontest {

using namespace kel;

namespace {

// Hues evaluated in the specified order of operations land within a few ulps of the exact
// fractions: (0.2, 0.4, 0.6) gives 0.5833333333333333 where 7/12 is 0.5833333333333334, green
// gives 0.33333333333333337, yellow 0.16666666666666663. Hence the 1e-15 tolerance.
TEST(ColorConversion, RgbToHsvTable) {
    struct Case {
        std::array<double, 3> rgb, hsv;
    };
    const Case cases[] = {
        {{1, 0, 0}, {0, 1, 1}},
        {{0, 1, 0}, {1.0 / 3, 1, 1}},
        {{0, 0, 1}, {2.0 / 3, 1, 1}},
        {{1, 1, 0}, {1.0 / 6, 1, 1}},
        {{1, 0, 1}, {5.0 / 6, 1, 1}},
        {{0.5, 0.5, 0.5}, {0, 0, 0.5}},
        {{0.2, 0.4, 0.6}, {7.0 / 12, 2.0 / 3, 0.6}},
        {{0, 0, 0}, {0, 0, 0}},
        {{1, 1, 1}, {0, 0, 1}},
    };
    for (const Case& c : cases) {
        double hsv[3];
        rgbToHsv(c.rgb.data(), hsv);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(hsv[k], c.hsv[k], 1e-15) << c.rgb[0] << "," << c.rgb[1] << "," << c.rgb[2];
    }
}

TEST(ColorConversion, NormalizeLuminance) {
    double grey[3] = {0.5, 0.5, 0.5};
    normalizeLuminance(grey);
    for (double v : grey) EXPECT_NEAR(v, 1.0, 1e-12);
    double orange[3] = {1, 0.5, 0};
    normalizeLuminance(orange);
    // L = (0.299 + 0.587 * 0.5^2.2)^(1/2.2) = 0.6791...; 0.5 / L = 0.7363...
    const double L = std::pow(0.299 + 0.587 * std::pow(0.5, 2.2), 1 / 2.2);
    EXPECT_EQ(orange[0], 1.0); // 1.47 clamped
    EXPECT_NEAR(orange[1], 0.5 / L, 1e-12);
    EXPECT_NEAR(orange[1], 0.7363, 1e-4);
    EXPECT_EQ(orange[2], 0.0);
    double black[3] = {0, 0, 0};
    normalizeLuminance(black);
    for (double v : black) EXPECT_EQ(v, 0.0) << "black stays black, never NaN";
}

std::array<int, 3> entry255(const CColorizedColor& r) {
    const uint8_t* e = r.color.ramp + 4 * 255;
    return {e[0], e[1], e[2]};
}

TEST(ColorConversion, ColorizeTables) {
    CColor blue;
    blue.buildLinearRamp(0, 0, 255);
    blue.opacity = 0.8;
    CColor warm;
    warm.buildLinearRamp(200, 100, 50);
    warm.opacity = 0.5;
    struct Case {
        const CColor* swatch;
        std::array<double, 3> input;
        bool normalize;
        std::array<int, 3> expected;
        double opacity;
    };
    const Case cases[] = {
        {&blue, {1, 0, 0}, true, {0, 0, 255}, 0.8},
        {&blue, {0, 1, 0}, true, {255, 0, 0}, 0.8}, // hue sum exactly 1: sector 0
        {&blue, {0, 0, 1}, true, {0, 255, 0}, 0.8}, // 4/3 wrapped to 1/3
        {&blue, {1, 0.5, 0}, true, {188, 0, 255}, 0.8},
        {&warm, {1, 0, 0}, false, {200, 100, 50}, 0.5},
        {&warm, {0, 1, 0}, false, {50, 200, 100}, 0.5},
        {&warm, {1, 1, 0}, false, {150, 200, 50}, 0.5},
        {nullptr, {1, 0.5, 0}, true, {255, 188, 0}, 1.0},
        {nullptr, {1, 0.5, 0}, false, {255, 128, 0}, 1.0},
    };
    for (const Case& c : cases) {
        CColorizedColor record;
        colorizeColor(record, c.input.data(), c.swatch, c.normalize);
        EXPECT_EQ(entry255(record), c.expected) << c.input[0] << "," << c.input[1] << "," << c.input[2];
        EXPECT_EQ(record.color.opacity, c.opacity);
    }
    // Without normalisation (1, 0.5, 0) with the blue swatch: the hue sum is 0.75 in exact
    // arithmetic (red 127.5, rounding to 128), but evaluates to 0.7499999999999999 in doubles,
    // which gives 127. Either is the specified computation.
    CColorizedColor record;
    const double orange[3] = {1, 0.5, 0};
    colorizeColor(record, orange, &blue, false);
    EXPECT_TRUE(entry255(record)[0] == 127 || entry255(record)[0] == 128) << entry255(record)[0];
    EXPECT_EQ(entry255(record)[1], 0);
    EXPECT_EQ(entry255(record)[2], 255);
}

TEST(ColorConversion, CacheRecomputesOnlyWhenAnInputMoves) {
    CColor swatch;
    swatch.buildLinearRamp(0, 0, 255);
    CColorizedColor record;
    const double red[3] = {1, 0, 0};
    colorizeColor(record, red, &swatch, true);
    const int32_t v = record.color.version;
    colorizeColor(record, red, &swatch, true);
    EXPECT_EQ(record.color.version, v) << "unchanged inputs: no rebuild";
    swatch.buildLinearRamp(0, 255, 0); // the swatch's version moves
    colorizeColor(record, red, &swatch, true);
    EXPECT_EQ(record.color.version, v + 1);
    EXPECT_EQ(entry255(record), (std::array<int, 3>{0, 255, 0}));
    colorizeColor(record, red, &swatch, false); // flag
    EXPECT_EQ(record.color.version, v + 2);
    const double green[3] = {0, 1, 0}; // input
    colorizeColor(record, green, &swatch, false);
    EXPECT_EQ(record.color.version, v + 3);
    colorizeColor(record, green, nullptr, false); // swatch pointer
    EXPECT_EQ(record.color.version, v + 4);
    EXPECT_EQ(record.swatchVersion, 0);
}

} // namespace

} // namespace colorconversiontest
