// Graph lines and graph fills: the gap-free column runs, the column walk's limits, the knee of
// the gradient, the opacity gradient on both sides of the knee row and the unblended colour
// gradient at full opacity. Expected rows and colours are worked out by hand in the comments.
#include "Other/CColor.h"
#include "Other/CLinearBitmap.h"
#include "RasterTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace graphtest {

using namespace kel;
using namespace rastertest;

namespace {

std::vector<double> graph(std::vector<int> rows, double x0 = 0) {
    std::vector<double> pts;
    for (size_t k = 0; k < rows.size(); ++k) pts.push_back(x0 + k + 0.25), pts.push_back(rows[k] + 0.25);
    return pts;
}

// Rows of column x whose red byte is set, as (first, last); (-1, -1) when none.
std::pair<int, int> columnRun(const CLinearBitmap& bm, int x) {
    int first = -1, last = -1;
    for (int y = 0; y < bm.height; ++y)
        if (pixel(bm, x, y)[0]) {
            if (first < 0) first = y;
            last = y;
        }
    return {first, last};
}

TEST(GraphLine, RunsCoverTheStepsWithoutGaps) {
    struct Case {
        std::vector<int> rows;
        std::vector<std::pair<int, int>> runs;
    };
    const Case cases[] = {
        {{10, 14, 14}, {{10, 11}, {12, 14}, {14, 14}}},
        {{14, 10}, {{13, 14}, {10, 12}}},
        {{5, 6, 5, 5}, {{5, 5}, {6, 6}, {5, 5}, {5, 5}}},
        {{2, 9}, {{2, 5}, {6, 9}}}, // 7 rows: own half 2..5 (h = 4), handed 6..9
    };
    for (const Case& c : cases) {
        CLinearBitmap bm;
        bm.resize(6, 20, true);
        const std::vector<double> pts = graph(c.rows);
        CPathFill f;
        f.points = pts.data();
        f.count = int32_t(c.rows.size());
        CLinearBitmap::drawGraphLine(bm, f, 0, 0, {0, 0, 6, 20});
        for (size_t k = 0; k < c.runs.size(); ++k)
            EXPECT_EQ(columnRun(bm, int(k)), c.runs[k]) << c.rows[0] << " col " << k;
        EXPECT_EQ(columnRun(bm, int(c.runs.size())), std::make_pair(-1, -1));
    }
}

TEST(GraphLine, WalkLimits) {
    CLinearBitmap bm;
    bm.resize(20, 10, true);
    CPathFill f;
    // Right of the clip: nothing. One point: nothing.
    std::vector<double> right = graph({3, 3, 3}, 12);
    f.points = right.data();
    f.count = 3;
    CLinearBitmap::drawGraphLine(bm, f, 0, 0, {0, 0, 10, 10});
    CLinearBitmap::drawGraphLine(bm, f, -2, 0, {0, 0, 10, 10}); // dx moves the graph to column 10
    std::vector<double> one = graph({3});
    f.points = one.data();
    f.count = 1;
    CLinearBitmap::drawGraphLine(bm, f, 0, 0, {0, 0, 20, 10});
    for (int i = 0; i < 20 * 10 * 4; ++i) ASSERT_EQ(bm.pixels[i], 0);

    // A graph starting far left of the clip: the column left of the clip hands its half step
    // into the first visible column, exactly as when drawn unclipped.
    std::vector<int> rows;
    for (int k = 0; k < 20; ++k) rows.push_back(k % 2 ? 1 : 8);
    std::vector<double> pts = graph(rows);
    f.points = pts.data();
    f.count = 20;
    CLinearBitmap clipped, whole;
    clipped.resize(20, 10, true);
    whole.resize(20, 10, true);
    CLinearBitmap::drawGraphLine(clipped, f, 0, 0, {6, 0, 5, 10});
    CLinearBitmap::drawGraphLine(whole, f, 0, 0, {0, 0, 20, 10});
    for (int x = 0; x < 20; ++x) {
        const bool in = x >= 6 && x < 11;
        EXPECT_EQ(columnRun(clipped, x), in ? columnRun(whole, x) : std::make_pair(-1, -1)) << x;
    }
}

TEST(GraphFill, KneePositionOneHoldsTheKneeFactorBelowTheKnee) {
    // H = 10, start 5, knee position 1: knee row 15, slope1 = (0.5 - 1)/10 = -0.05, slope2 = 0.
    // factor(r) = 1.25 - 0.05 r down to row 15, then 0.5. Colour (200, 100, 40), opacity 1:
    // stored (A = 32767), so the background does not show through.
    CLinearBitmap bm;
    bm.resize(3, 20, true);
    fillBytes(bm, 7);
    CColor c;
    c.buildLinearRamp(200, 100, 40);
    const std::vector<double> pts = graph({2, 2, 2});
    CPathFill f;
    f.points = pts.data();
    f.count = 3;
    f.color = &c;
    f.gradientHeight = 10;
    f.gradientStart = 5;
    f.kneePosition = 1;
    f.topFactor = 1;
    f.kneeFactor = 0.5;
    CLinearBitmap::fillGraph(bm, f, 0, 0, {0, 0, 3, 20});
    for (int x = 0; x < 3; ++x) {
        for (int y = 0; y <= 2; ++y) EXPECT_EQ(pixel(bm, x, y), (Pixel{7, 7, 7, 7})) << y; // curve and above
        EXPECT_EQ(pixel(bm, x, 3), (Pixel{220, 110, 44, 255}));                            // factor 1.1
        EXPECT_EQ(pixel(bm, x, 5), (Pixel{200, 100, 40, 255}));                            // topFactor
        EXPECT_EQ(pixel(bm, x, 10), (Pixel{150, 75, 30, 255}));                            // 0.75
        for (int y = 15; y < 20; ++y) EXPECT_EQ(pixel(bm, x, y), (Pixel{100, 50, 20, 255})) << y;
    }
}

TEST(GraphFill, OpacityGradientShadesTowardsTheKneeOnEitherSide) {
    // Knee row 5 (start 0, H 10, position 0.5); rows 2, 2, 8, 8. Runs: 2..2, 2..4, 5..8, 8..8.
    // Above the knee the shading runs from below the run to row 4; on or below it, from the knee
    // row to the curve's first row.
    CLinearBitmap bm;
    bm.resize(4, 12, true);
    const std::vector<double> pts = graph({2, 2, 8, 8});
    CPathFill f;
    f.points = pts.data();
    f.count = 4;
    f.alphaGradient = true;
    f.gradientHeight = 10;
    f.kneePosition = 0.5;
    f.topFactor = 1;
    f.kneeFactor = 1;
    CLinearBitmap::fillGraph(bm, f, 0, 0, {0, 0, 4, 12});
    const std::pair<int, int> expected[] = {{3, 4}, {-1, -1}, {5, 5}, {5, 8}};
    for (int x = 0; x < 4; ++x) EXPECT_EQ(columnRun(bm, x), expected[x]) << x;
    EXPECT_EQ(pixel(bm, 0, 3), (Pixel{255, 255, 255, 255})); // alpha 32767 over black
}

TEST(GraphFill, OpacityGradientFollowsTheFactor) {
    // Knee row 4 (H 8, start 0, position 0.5), top 1 at row 0, knee 0.5 at row 4:
    // slope1 = -0.125; table(r) = round((1 - 0.125 r) * 0.5 * 32768). Curve at row 0 above it:
    // rows 1..3 blended white over black at 14336, 12288, 10240 -> 112, 96, 80 (rounded shifts).
    CLinearBitmap bm;
    bm.resize(2, 8, true);
    const std::vector<double> pts = graph({0, 0});
    CPathFill f;
    f.points = pts.data();
    f.count = 2;
    f.opacity = 0.5;
    f.alphaGradient = true;
    f.gradientHeight = 8;
    f.kneePosition = 0.5;
    f.topFactor = 1;
    f.kneeFactor = 0.5;
    CLinearBitmap::fillGraph(bm, f, 0, 0, {0, 0, 2, 8});
    EXPECT_EQ(pixel(bm, 0, 0)[0], 0);
    EXPECT_EQ(pixel(bm, 0, 1)[0], 112); // (255*14336 + 16384) >> 15 = 112.06
    EXPECT_EQ(pixel(bm, 0, 2)[0], 96);  // 255*12288/32768 = 95.6 -> 96
    EXPECT_EQ(pixel(bm, 0, 3)[0], 80);  // 255*10240/32768 = 79.7 -> 80
    EXPECT_EQ(pixel(bm, 0, 4)[0], 0);
}

// A jagged curve over 90 columns (wider than the fill draws at once), drawn in tiles of many
// shapes: every tiling must give the bitmap that one-column tiles give, where each column is
// drawn on its own. The table covers the stored and blended colour fills, the opacity gradient,
// the fill between two curves and the anti-aliased edge, with the knee inside the bitmap; the
// edge ramp is checked with whole-height tiles only, as it depends on the knee row of the tile.
TEST(GraphFill, TilingNeverChangesThePicture) {
    constexpr int kW = 90, kH = 70;
    std::vector<double> upper, lower;
    uint32_t noise = 11;
    for (int k = 0; k < kW; ++k) {
        noise = noise * 1664525u + 1013904223u;
        const double jag = double(noise >> 24) / 255.0 * 24.0;
        upper.push_back(k + 0.5), upper.push_back(8 + 18 * std::sin(k * 0.13) + 18 + jag);
        lower.push_back(k + 0.5), lower.push_back(kH - 10 - jag * 0.5);
    }
    struct CCase {
        const char* name;
        double opacity;
        bool alphaGradient, lowerCurve, edge;
    };
    const CCase cases[] = {
        {"stored colour", 1.0, false, false, false},         {"blended colour", 0.45, false, false, false},
        {"opacity gradient", 0.6, true, false, false},       {"between curves", 0.7, false, true, false},
        {"between curves, stored", 1.0, false, true, false}, {"anti-aliased edge", 0.45, false, false, true},
        {"anti-aliased gradient", 0.8, true, false, true},
    };
    struct CTiling {
        int w, h;
    };
    const CTiling tilings[] = {{kW, kH}, {32, kH}, {33, 13}, {7, kH}, {50, 37}, {1, 1}};
    CColor c;
    c.buildLinearRamp(200, 120, 40);
    for (const CCase& tc : cases) {
        CPathFill f;
        f.points = upper.data();
        f.lowerPoints = tc.lowerCurve ? lower.data() : nullptr;
        f.hasLowerCurve = tc.lowerCurve;
        f.count = kW;
        f.color = &c;
        f.opacity = tc.opacity;
        f.alphaGradient = tc.alphaGradient;
        f.edgeRamp = tc.edge;
        f.gradientHeight = kH;
        f.gradientStart = 0;
        f.kneePosition = 0.4;
        f.topFactor = 0.3;
        f.kneeFactor = 1.0;
        auto draw = [&](int tw, int th) {
            CLinearBitmap bm;
            bm.resize(kW, kH, true);
            fillBytes(bm, 60);
            for (int y = 0; y < kH; y += th)
                for (int x = 0; x < kW; x += tw)
                    CLinearBitmap::fillGraph(bm, f, 0, 0, {x, y, std::min(tw, kW - x), std::min(th, kH - y)});
            std::vector<Pixel> out;
            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x) out.push_back(pixel(bm, x, y));
            return out;
        };
        const std::vector<Pixel> columns = draw(1, kH);
        size_t touched = 0;
        for (const Pixel& p : columns) touched += p != Pixel{60, 60, 60, 60};
        EXPECT_GT(touched, size_t(kW * 10)) << tc.name; // the fill really drew
        for (const CTiling& t : tilings) {
            if (tc.edge && t.h < kH) continue;
            const std::vector<Pixel> tiled = draw(t.w, t.h);
            size_t differing = 0;
            for (size_t i = 0; i < tiled.size(); ++i) differing += tiled[i] != columns[i];
            EXPECT_EQ(differing, 0u) << tc.name << ", tiles " << t.w << " x " << t.h;
        }
    }
}

} // namespace

} // namespace graphtest
