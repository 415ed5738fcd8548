// The pointer tint ramp against an independent computation (Python's colorsys HSV conversion of
// the scaled base, the saturation and value boosts, the six-sector rule, rounding half up):
// deeply coloured dark entries, a lighter and whiter top, and one version step per build.
#include "Other/CColor.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace tintramptest {

namespace {

using kel::CColor;

struct TintCase {
    double base[3];
    std::vector<std::pair<int, std::array<int, 3>>> entries;
};

TEST(TintRamp, EntriesEqualTheIndependentReference) {
    const TintCase cases[] = {
        {{0.2, 0.6, 0.9},
         {{0, {0, 0, 0}},
          {100, {0, 40, 90}},
          {193, {0, 78, 174}},
          {220, {0, 134, 236}},
          {242, {65, 196, 255}},
          {255, {69, 207, 255}}}},
        {{1.0, 0.5, 0.0},
         {{0, {0, 0, 0}},
          {100, {100, 18, 0}},
          {193, {193, 34, 0}},
          {220, {255, 93, 0}},
          {242, {255, 163, 0}},
          {255, {255, 172, 0}}}},
        {{0.5, 0.5, 0.5},
         {{0, {0, 0, 0}},
          {100, {50, 50, 50}},
          {193, {97, 97, 97}},
          {220, {131, 131, 131}},
          {242, {163, 163, 163}},
          {255, {172, 172, 172}}}},
    };
    for (const TintCase& c : cases) {
        CColor color;
        color.opacity = 0.25;
        color.buildTintRamp(c.base[0], c.base[1], c.base[2]);
        ASSERT_NE(color.ramp, nullptr);
        EXPECT_EQ(color.version, 1);
        EXPECT_EQ(color.opacity, 1.0);
        for (const auto& [a, rgb] : c.entries) {
            SCOPED_TRACE(a);
            for (int k = 0; k < 3; ++k) EXPECT_EQ(int(color.ramp[4 * a + k]), rgb[size_t(k)]) << k;
            EXPECT_EQ(int(color.ramp[4 * a + 3]), 255);
        }
        color.buildTintRamp(c.base[0], c.base[1], c.base[2]);
        EXPECT_EQ(color.version, 2);
    }
}

} // namespace

} // namespace tintramptest
