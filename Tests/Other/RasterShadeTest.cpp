// The shading rows: every kernel set this processor runs against the light and scale formulas
// written out here pixel by pixel, over row lengths that leave vector tails, weights beyond the
// usual 0..32768 (negative, above 65535, NaN positions), and every byte value of the scale; the
// light's weights kept as 16 bits, and the light applied from them.
#include "Other/RasterShade.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace rastershadetest {

using namespace kel;

namespace {

std::vector<const CShadeKernels*> kernelSets() {
    std::vector<const CShadeKernels*> sets = {&scalarShadeKernels()};
    if (auto* k = sse41ShadeKernels()) sets.push_back(k);
    if (auto* k = avx2ShadeKernels()) sets.push_back(k);
    return sets;
}

// strength x E(0.07 i), E the rational approximation of exp(-x) the spotlight builds its table with.
std::vector<double> falloff(double strength) {
    std::vector<double> t(101);
    for (int i = 0; i < 100; ++i) {
        const double x = 0.07 * i;
        t[i] = strength * (11.768513091756 - x) /
               (0.7445819484211781 * i + 11.768513091756 + x * x * (x * x + 5.82967906616499));
    }
    t[100] = strength * 0.0017196962734455372;
    return t;
}

// The weight of the pixel at column x as the light's definition says, before truncation.
double lightWeight(int32_t x, const CLightRow& row) {
    const double dx = double(x) - row.centerX;
    const double s = (dx * dx + row.dy2) * row.k;
    double w = row.table[100];
    if (s < 100.0) {
        const int32_t i = int32_t(std::floor(s));
        w = row.table[i] + (row.table[i + 1] - row.table[i]) * (s - double(i));
    }
    return w;
}

// One pixel lit by the weight W, bytes kept in 8 bits.
void lightPixelBy(uint8_t* p, int64_t W, const CLightRow& row) {
    for (int q = 0; q < 3; ++q) {
        const int64_t t = (row.light >> (8 * q)) & 0xFF;
        const int64_t d = (t - p[q]) * W;
        // An arithmetic shift is a floor division by 32768; the 32-bit product wraps.
        const int32_t wrapped = int32_t(uint32_t(uint64_t(d)));
        p[q] = uint8_t(p[q] + int32_t(std::floor(wrapped / 32768.0)));
    }
}

// One pixel lit as the light's definition says.
void lightPixel(uint8_t* p, int32_t x, const CLightRow& row) {
    lightPixelBy(p, int64_t(std::trunc(lightWeight(x, row))), row);
}

std::vector<uint8_t> noise(size_t bytes, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(bytes);
    for (uint8_t& b : v) b = uint8_t(rng());
    return v;
}

// A light row case: the light's strength and radius, its centre and the row's distance from it,
// and the first pixel's x.
struct LightCase {
    const char* what;
    double strength;
    double radius;
    double centerX, dy;
    int32_t firstX;
};

// The row a spotlight view gives a kernel for the case, with the falloff table of its strength.
CLightRow lightRowFor(const LightCase& c, const std::vector<double>& table) {
    CLightRow row;
    row.table = table.data();
    row.centerX = c.centerX;
    row.dy2 = c.dy * c.dy;
    row.k = (1.5 / c.radius) * (1.5 / c.radius) * 14.285714285714285;
    row.light = 0x7F10E0C8u; // byte 3 of the light is not used
    return row;
}

} // namespace

TEST(RasterShade, LightRowsEqualTheFormulaOnEveryKernel) {
    const LightCase cases[] = {
        {"spotlight at full strength, centre on the row", 32768.0, 320.0, 40.5, 0.0, 0},
        {"centre between pixels, a row below", 32768.0, 25.0, 17.25, 3.5, -8},
        {"weak light far from the centre", 900.0, 10.0, -200.0, 40.0, 100},
        {"brightness above 2: weights over 65535", 150000.0, 30.0, 30.0, 2.0, 0},
        {"negative strength darkens toward the colour's opposite", -20000.0, 30.0, 30.0, 0.0, 5},
        {"tiny radius: every s beyond the table", 32768.0, 1e-3, 30.0, 0.5, 0},
        {"huge weights whose products wrap", 3.0e7, 50.0, 20.0, 1.0, 0},
    };
    const int32_t lengths[] = {0, 1, 3, 4, 5, 7, 8, 9, 15, 17, 33, 70};
    for (const CShadeKernels* kernels : kernelSets()) {
        for (const LightCase& c : cases) {
            SCOPED_TRACE(std::string(kernels->name) + ": " + c.what);
            const std::vector<double> table = falloff(c.strength);
            const CLightRow row = lightRowFor(c, table);
            for (int32_t n : lengths) {
                const std::vector<uint8_t> before = noise(size_t(n) * 4 + 8, uint32_t(n));
                std::vector<uint8_t> got = before, want = before;
                kernels->lightRow(got.data() + 4, n, c.firstX, row);
                for (int32_t j = 0; j < n; ++j) lightPixel(want.data() + 4 + 4 * j, c.firstX + j, row);
                ASSERT_EQ(got, want) << "length " << n; // byte 3 and the guard pixels included
            }
        }
    }
}

// The weights kept between paints: a row's weights as 16 bits, or a refusal when one of them
// truncates outside 0..65535 (or is NaN), and the light applied from kept weights gives the
// bytes of the formula.
TEST(RasterShade, KeptWeightsGiveTheLightRowsBytes) {
    const LightCase cases[] = {
        {"spotlight at full strength, centre on the row", 32768.0, 320.0, 40.5, 0.0, 0},
        {"centre between pixels, a row below", 32768.0, 25.0, 17.25, 3.5, -8},
        {"brightness 2: the centre at 65536, just out of range", 65536.0, 30.0, 30.0, 0.0, 0},
        {"brightness 2, the centre off the row: all in range", 65536.0, 30.0, 30.0, 2.0, 0},
        {"weights over 65535", 150000.0, 30.0, 30.0, 2.0, 0},
        {"negative strength", -20000.0, 30.0, 30.0, 0.0, 5},
        {"weak negative strength: weights above -1 truncate to 0", -0.5, 30.0, 30.0, 0.0, 5},
        {"NaN centre: entry 100 everywhere", 32768.0, 30.0, std::numeric_limits<double>::quiet_NaN(), 0.0, 0},
        {"huge weights", 3.0e12, 50.0, 20.0, 1.0, 0},
    };
    const int32_t lengths[] = {0, 1, 3, 4, 5, 7, 8, 9, 15, 17, 33, 70};
    for (const CShadeKernels* kernels : kernelSets()) {
        for (const LightCase& c : cases) {
            SCOPED_TRACE(std::string(kernels->name) + ": " + c.what);
            const std::vector<double> table = falloff(c.strength);
            const CLightRow row = lightRowFor(c, table);
            for (int32_t n : lengths) {
                bool fits = true;
                std::vector<uint16_t> want(size_t(n) + 1, 0xABCD);
                for (int32_t j = 0; j < n; ++j) {
                    const double w = std::trunc(lightWeight(c.firstX + j, row));
                    fits = fits && w >= 0.0 && w <= 65535.0;
                    if (fits) want[size_t(j)] = uint16_t(w);
                }
                std::vector<uint16_t> got(size_t(n) + 1, 0xABCD);
                ASSERT_EQ(kernels->lightWeightRow(got.data(), n, c.firstX, row), fits) << "length " << n;
                if (!fits) continue;
                ASSERT_EQ(got, want) << "length " << n; // the guard entry untouched
                const std::vector<uint8_t> before = noise(size_t(n) * 4 + 8, uint32_t(n) + 7);
                std::vector<uint8_t> lit = before, direct = before, formula = before;
                kernels->lightRowWeighted(lit.data() + 4, n, got.data(), row.light);
                kernels->lightRow(direct.data() + 4, n, c.firstX, row);
                for (int32_t j = 0; j < n; ++j) lightPixel(formula.data() + 4 + 4 * j, c.firstX + j, row);
                ASSERT_EQ(lit, formula) << "length " << n;
                ASSERT_EQ(lit, direct) << "length " << n;
            }
        }
    }
}

// The light from kept weights over the whole weight range (a blend that works in 16-bit lanes
// must get the sign of t - b and weights from 32768 on right) and every pair of pixel and light
// byte, in rows whose lengths leave vector tails: each byte as the formula gives it.
TEST(RasterShade, KeptWeightsLightEveryByteAtEveryWeight) {
    const uint16_t weights[] = {0, 1, 2, 255, 256, 12345, 32767, 32768, 32769, 40000, 65534, 65535};
    const uint32_t lights[] = {0x00000000u, 0x00FFFFFFu, 0xFF0180FFu, 0x00C8B4A0u};
    for (const CShadeKernels* kernels : kernelSets()) {
        for (uint32_t light : lights) {
            for (uint16_t w : weights) {
                SCOPED_TRACE(std::string(kernels->name) + " light " + std::to_string(light) + " weight " +
                             std::to_string(w));
                CLightRow row;
                row.light = light;
                for (int32_t n : {256, 255, 17, 9, 8, 7, 3, 1}) {
                    // Byte q of pixel j is j + 85 q (mod 256): every value in every byte.
                    std::vector<uint8_t> before(size_t(n) * 4 + 8);
                    for (size_t i = 0; i < before.size(); ++i) before[i] = uint8_t(i / 4 + 85 * (i % 4));
                    // Weights vary along the row too, so lanes do not all share one.
                    std::vector<uint16_t> kept(static_cast<size_t>(n));
                    for (int32_t j = 0; j < n; ++j) kept[size_t(j)] = j % 3 == 1 ? uint16_t(65535 - w) : w;
                    std::vector<uint8_t> got = before, want = before;
                    kernels->lightRowWeighted(got.data() + 4, n, kept.data(), light);
                    for (int32_t j = 0; j < n; ++j)
                        lightPixelBy(want.data() + 4 + 4 * j, kept[size_t(j)], row);
                    ASSERT_EQ(got, want) << "length " << n; // byte 3 and the guard pixels included
                }
            }
        }
    }
}

// The edges of the table: s exactly at an entry, just below 100, exactly 100 (entry 100), and a
// centre that is NaN (every s NaN: entry 100).
TEST(RasterShade, LightAtTheTableEdges) {
    const std::vector<double> table = falloff(32768.0);
    for (const CShadeKernels* kernels : kernelSets()) {
        SCOPED_TRACE(kernels->name);
        CLightRow row;
        row.table = table.data();
        row.light = 0x00FFFFFF;
        row.k = 1.0;
        // Columns 0..15 from a centre at 0: s = x², so s = 0, 1, 4, ... 81 lie on entries and
        // s = 100 (x = 10) is past the table.
        std::vector<uint8_t> px(16 * 4, 0);
        kernels->lightRow(px.data(), 16, 0, row);
        EXPECT_EQ(px[0], 255);                                // W = 32768 takes the colour
        EXPECT_EQ(px[4 * 1], (255 * int(table[1])) >> 15);    // s = 1
        EXPECT_EQ(px[4 * 9], (255 * int(table[81])) >> 15);   // s = 81
        EXPECT_EQ(px[4 * 10], (255 * int(table[100])) >> 15); // s = 100
        EXPECT_EQ(px[4 * 15], (255 * int(table[100])) >> 15); // s = 225
        EXPECT_EQ(px[3], 0);                                  // byte 3 untouched
        row.k = 99.999999 / 81.0;                             // x = 9: s just below 100
        std::vector<uint8_t> edge(16 * 4, 0);
        kernels->lightRow(edge.data(), 16, 0, row);
        const double s = 81.0 * row.k;
        const double w = table[99] + (table[100] - table[99]) * (s - 99.0);
        EXPECT_EQ(edge[4 * 9], (255 * int(w)) >> 15);
        row.centerX = std::numeric_limits<double>::quiet_NaN();
        std::vector<uint8_t> nan(16 * 4, 0);
        kernels->lightRow(nan.data(), 16, 0, row);
        for (int j = 0; j < 16; ++j) EXPECT_EQ(nan[4 * j + 1], (255 * int(table[100])) >> 15) << j;
    }
}

TEST(RasterShade, ScaleRowsEqualTheFormulaForEveryByte) {
    const int64_t factors[] = {0,     1,     32768,   65535,         65536,   65537,         74186,
                               78643, 98304, 1 << 20, (1 << 24) - 1, 1 << 24, (1 << 24) + 5, 4000000000000};
    // 256 pixels whose bytes run through every value, plus tails.
    std::vector<uint8_t> base(257 * 4);
    for (int i = 0; i < 257 * 4; ++i) base[size_t(i)] = uint8_t(i * 61 + i / 4);
    for (const CShadeKernels* kernels : kernelSets()) {
        for (int64_t f : factors) {
            SCOPED_TRACE(std::string(kernels->name) + " factor " + std::to_string(f));
            for (int32_t n : {257, 256, 13, 7, 1, 0}) {
                std::vector<uint8_t> got = base;
                kernels->scaleRow(got.data(), n, f);
                for (int32_t i = 0; i < 257 * 4; ++i) {
                    const int64_t b = base[size_t(i)];
                    const bool scaled = i < n * 4 && i % 4 != 3;
                    const int64_t want = scaled ? std::min<int64_t>(255, (b * f) / 65536) : b;
                    ASSERT_EQ(got[size_t(i)], want) << "length " << n << " byte " << i;
                }
            }
        }
    }
}

TEST(RasterShade, TheWidestKernelIsChosen) {
    const CShadeKernels* widest = avx2ShadeKernels() ? avx2ShadeKernels() : sse41ShadeKernels();
    EXPECT_EQ(&shadeKernels(), widest ? widest : &scalarShadeKernels());
}

} // namespace rastershadetest
