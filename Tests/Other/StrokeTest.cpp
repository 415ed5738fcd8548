// Brush strokes and thin polylines: dab accumulation by maximum, the end dab rule, the composite's
// coverage threshold and its alpha, the segment clipper, and the one-pixel Bresenham polyline
// with its end-pixel rule.
#include "Other/CBrush.h"
#include "Other/CColor.h"
#include "Other/CLinearBitmap.h"
#include "Other/CStrokeBuffer.h"
#include "RasterTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>
#include <vector>

namespace stroketest {

using namespace kel;
using namespace rastertest;

namespace {

// Coverage of every buffer position (columns outside a row's span count as 0).
std::vector<int> coverage(const CStrokeBuffer& b) {
    const int cols = b.width + 32, rows = b.height + 32;
    std::vector<int> out(size_t(cols) * rows, 0);
    for (int r = 0; r < rows; ++r) {
        if (b.rowFirst(r) < 0) continue;
        for (int c = b.rowFirst(r); c < b.rowEnd(r); ++c) out[size_t(r) * cols + c] = b.rowCoverage(r)[c];
    }
    return out;
}

std::vector<int> stampedCoverage(const std::vector<double>& pts, const CBrush& brush, int w = 20,
                                 int h = 20) {
    CStrokeBuffer b;
    EXPECT_TRUE(b.ensureSize(w, h));
    b.stampPolyline(pts.data(), int32_t(pts.size() / 2), brush, 0, 0);
    return coverage(b);
}

TEST(Stroke, TwoIdenticalPointsShowOneDisc) {
    const CBrush& brush = CBrushCache::getBrush(3);
    const std::vector<int> twice = stampedCoverage({5.25, 6.5, 5.25, 6.5}, brush);
    // One dab by hand at the same place: the mask's corner at (5.25 + 16 - radius, 6.5 + 16 - radius).
    CStrokeBuffer one;
    ASSERT_TRUE(one.ensureSize(20, 20));
    one.stampPolyline(nullptr, 0, brush, 0, 0);
    const double o = 16 - brush.radius;
    one.stampDabs(int32_t(std::floor((5.25 + o) * 1048576)), int32_t(std::floor((6.5 + o) * 1048576)), 0, 0,
                  1);
    EXPECT_EQ(twice, coverage(one));
    EXPECT_GT(*std::max_element(twice.begin(), twice.end()), 200);
}

TEST(Stroke, NoEndDabWhenTheLastSegmentIsDropped) {
    const CBrush& brush = CBrushCache::getBrush(3);
    // The second segment ends outside the buffer: it is clipped, and the end dab sits at its clipped
    // end. A third segment wholly outside is dropped, and with it that end dab.
    const std::vector<int> kept = stampedCoverage({5, 5, 100, 5}, brush);
    const std::vector<int> dropped = stampedCoverage({5, 5, 100, 5, 100, 100}, brush);
    EXPECT_NE(kept, dropped);
    CStrokeBuffer end;
    ASSERT_TRUE(end.ensureSize(20, 20));
    end.stampPolyline(nullptr, 0, brush, 0, 0);
    const double right = 20 - brush.size + 32 - 0.00001;
    end.stampDabs(int32_t(std::floor(right * 1048576)),
                  int32_t(std::floor((5 + 16 - brush.radius) * 1048576)), 0, 0, 1);
    const std::vector<int> endDab = coverage(end);
    for (size_t i = 0; i < kept.size(); ++i) ASSERT_EQ(kept[i], std::max(dropped[i], endDab[i])) << i;
}

TEST(Stroke, CrossingStrokesNeverExceedOneDisc) {
    const CBrush& brush = CBrushCache::getBrush(1);
    const uint8_t* m = brush.maskBytes();
    const int maxMask = *std::max_element(m, m + brush.maskByteCount());
    EXPECT_EQ(maxMask, 201);
    const std::vector<int> cov = stampedCoverage({2, 2, 14, 14, 14, 2, 2, 14, 8, 1, 8, 16}, brush);
    EXPECT_EQ(*std::max_element(cov.begin(), cov.end()), maxMask);
}

TEST(Stroke, CompositeThresholdAndAlpha) {
    CLinearBitmap bm;
    bm.resize(6, 1, true);
    CStrokeBuffer b;
    ASSERT_TRUE(b.ensureSize(6, 1));
    b.stampPolyline(nullptr, 0, CBrushCache::getBrush(1), 0, 0); // every row empty
    uint8_t* row = const_cast<uint8_t*>(b.rowCoverage(16)) - 8;
    const int32_t first = 16, end = 22;
    std::memcpy(row, &first, 4);
    std::memcpy(row + 4, &end, 4);
    const uint8_t cov[6] = {1, 2, 3, 255, 128, 0};
    std::memcpy(row + 8 + 16, cov, 6);
    CColor white; // no ramp: white
    b.composite(bm, {0, 0, 6, 1}, white, 255, 1.0);
    EXPECT_EQ(pixel(bm, 0, 0), (Pixel{0, 0, 0, 0}));
    EXPECT_EQ(pixel(bm, 1, 0), (Pixel{0, 0, 0, 0}));
    // 3*128 = 384: 255*384/32768 = 2.99 -> 3.
    EXPECT_EQ(pixel(bm, 2, 0), (Pixel{3, 3, 3, 3}));
    // Full coverage at full opacity is alpha 32640: 254, never 255.
    EXPECT_EQ(pixel(bm, 3, 0), (Pixel{254, 254, 254, 254}));
    EXPECT_EQ(pixel(bm, 4, 0), (Pixel{128, 128, 128, 128}));
    // Half opacity: o = 64, alpha = 255*64 = 16320: 255*16320/32768 = 127.0 -> 127.
    fillBytes(bm, 0);
    b.composite(bm, {0, 0, 6, 1}, white, 255, 0.5);
    EXPECT_EQ(pixel(bm, 3, 0), (Pixel{127, 127, 127, 127}));
    // The clip limits the columns.
    fillBytes(bm, 0);
    b.composite(bm, {4, 0, 2, 1}, white, 255, 1.0);
    EXPECT_EQ(pixel(bm, 3, 0), (Pixel{0, 0, 0, 0}));
    EXPECT_EQ(pixel(bm, 4, 0), (Pixel{128, 128, 128, 128}));
}

TEST(Stroke, ClipSegmentTable) {
    struct Case {
        double in[4];
        bool outside;
        double out[4];
    };
    const Case cases[] = {
        {{1, 1, 5, 5}, false, {1, 1, 5, 5}},     // inside
        {{-5, 5, 15, 5}, false, {0, 5, 10, 5}},  // through left and right
        {{5, -10, 5, 20}, false, {5, 0, 5, 10}}, // through top and bottom
        {{-4, 0, 4, 8}, false, {0, 4, 4, 8}},    // diagonal from the left
        {{-5, -5, -1, 20}, true, {}},            // all left
        {{11, 0, 20, 3}, true, {}},              // all right
        {{-2, 5, 5, -2}, false, {0, 3, 3, 0}},   // corner cut
        {{-3, 1, 1, -3}, true, {}},              // misses the corner
    };
    for (const Case& c : cases) {
        double p[4] = {c.in[0], c.in[1], c.in[2], c.in[3]};
        EXPECT_EQ(clipSegment(0, 0, 10, 10, p), c.outside) << c.in[0] << "," << c.in[1];
        if (c.outside) continue;
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(p[k], c.out[k], 1e-12) << c.in[0] << " " << k;
    }
}

TEST(Stroke, StrokePathDrawsOnlyInsideTheClip) {
    CLinearBitmap bm;
    bm.resize(30, 20, true);
    CColor red;
    red.buildLinearRamp(255, 0, 0);
    const double pts[] = {-5, 10, 40, 10};
    CPathFill f;
    f.points = pts;
    f.count = 2;
    f.color = &red;
    f.brush = &CBrushCache::getBrush(3);
    f.routine = selectPathRoutine(f, false, false, false);
    ASSERT_EQ(f.routine, &CLinearBitmap::strokePath);
    f.routine(bm, f, 0, 0, {5, 0, 10, 20});
    for (int x = 0; x < 30; ++x) {
        const bool inClip = x >= 5 && x < 15;
        EXPECT_EQ(pixel(bm, x, 10)[0] > 0, inClip) << x;
    }
    EXPECT_EQ(pixel(bm, 8, 10), (Pixel{254, 0, 0, 254}));
    EXPECT_EQ(pixel(bm, 8, 5), (Pixel{0, 0, 0, 0}));
}

TEST(Stroke, Selection) {
    CPathFill f;
    f.count = 1;
    EXPECT_EQ(selectPathRoutine(f, true, false, false), &CLinearBitmap::drawNothing);
    f.count = 2;
    EXPECT_EQ(selectPathRoutine(f, false, false, false), &CLinearBitmap::drawNothing); // no brush
    EXPECT_EQ(selectPathRoutine(f, true, false, false), &CLinearBitmap::drawPolyline);
    EXPECT_EQ(selectPathRoutine(f, true, true, false), &CLinearBitmap::drawGraphLine);
    EXPECT_EQ(selectPathRoutine(f, true, true, true), &CLinearBitmap::fillGraph);
    f.brush = &CBrushCache::getBrush(1);
    EXPECT_EQ(selectPathRoutine(f, false, true, false), &CLinearBitmap::strokeGraph);
}

TEST(Stroke, StrokeGraphLeavesOutPointsThatCannotReachTheClip) {
    CLinearBitmap bm;
    bm.resize(40, 10, true);
    std::vector<double> pts;
    for (int k = 0; k < 40; ++k) pts.push_back(k), pts.push_back(5);
    CPathFill f;
    f.points = pts.data();
    f.brush = &CBrushCache::getBrush(2);
    // Starting right of the clip plus the brush: nothing.
    std::vector<double> right = {30, 5, 31, 5, 32, 5};
    f.points = right.data();
    f.count = 3;
    CLinearBitmap::strokeGraph(bm, f, 0, 0, {0, 0, 10, 10});
    for (int i = 0; i < 40 * 10 * 4; ++i) ASSERT_EQ(bm.pixels[i], 0);
    // The whole graph clipped to columns 10..19 draws there only and equals the stroke of all points.
    f.points = pts.data();
    f.count = 40;
    CLinearBitmap::strokeGraph(bm, f, 0, 0, {10, 0, 10, 10});
    CLinearBitmap full;
    full.resize(40, 10, true);
    CLinearBitmap::strokePath(full, f, 0, 0, {10, 0, 10, 10});
    EXPECT_EQ(std::memcmp(bm.pixels, full.pixels, 40 * 10 * 4), 0);
    EXPECT_GT(pixel(bm, 15, 5)[0], 0);
    EXPECT_EQ(pixel(bm, 9, 5)[0], 0);
}

// Every tile has a stroke buffer of its own size, which cuts long segments at other places than
// one buffer over the whole window does. A graph with a deep notch (a point far below the window)
// and steep flanks must give the same pixels whatever the tiling.
TEST(Stroke, TilingNeverChangesTheStroke) {
    constexpr int kW = 60, kH = 50;
    std::vector<double> pts;
    for (int k = 0; k < kW; ++k) {
        const double d = k - 31.3;
        pts.push_back(k), pts.push_back(k == 31 ? 16766.0 : 8.0 + 90.0 / (1.0 + d * d));
    }
    CColor c;
    c.buildLinearRamp(230, 240, 250);
    for (double width : {1.5, 3.0, 3.6}) {
        CPathFill f;
        f.points = pts.data();
        f.count = kW;
        f.color = &c;
        f.brush = &CBrushCache::getBrush(width);
        auto draw = [&](int tw, int th) {
            std::vector<Pixel> out(size_t(kW) * kH);
            for (int y = 0; y < kH; y += th)
                for (int x = 0; x < kW; x += tw) {
                    const int w = std::min(tw, kW - x), h = std::min(th, kH - y);
                    CLinearBitmap tile;
                    tile.resize(tw, th, true);
                    CLinearBitmap::strokeGraph(tile, f, -x, -y, {0, 0, w, h});
                    for (int j = 0; j < h; ++j)
                        for (int i = 0; i < w; ++i) out[size_t(y + j) * kW + x + i] = pixel(tile, i, j);
                }
            return out;
        };
        const std::vector<Pixel> whole = draw(kW, kH);
        size_t touched = 0;
        for (const Pixel& p : whole) touched += p != Pixel{0, 0, 0, 0};
        EXPECT_GT(touched, size_t(kH * 2)) << width; // the stroke really drew
        for (const auto& [tw, th] :
             {std::pair{kW, 17}, std::pair{kW, 24}, std::pair{13, kH}, std::pair{24, 19}}) {
            const std::vector<Pixel> tiled = draw(tw, th);
            size_t differing = 0;
            for (size_t i = 0; i < tiled.size(); ++i) differing += tiled[i] != whole[i];
            EXPECT_EQ(differing, 0u) << "width " << width << ", tiles " << tw << " x " << th;
        }
    }
}

std::set<std::pair<int, int>> setPixels(const CLinearBitmap& bm) {
    std::set<std::pair<int, int>> s;
    for (int y = 0; y < bm.height; ++y)
        for (int x = 0; x < bm.width; ++x)
            if (pixel(bm, x, y)[0]) s.insert({x, y});
    return s;
}

TEST(Polyline, BresenhamExampleWithTheEndPixel) {
    CLinearBitmap bm;
    bm.resize(20, 6, true);
    const double pts[] = {0.5, 0.5, 10.5, 3.5};
    CPathFill f;
    f.points = pts;
    f.count = 2;
    CLinearBitmap::drawPolyline(bm, f, 0, 0, {0, 0, 20, 6});
    const std::set<std::pair<int, int>> expected = {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 1}, {5, 2},
                                                    {6, 2}, {7, 2}, {8, 2}, {9, 3}, {10, 3}};
    EXPECT_EQ(setPixels(bm), expected);
    EXPECT_EQ(pixel(bm, 0, 0), (Pixel{255, 255, 255, 255}));
}

TEST(Polyline, EndPixelRuleInsideAPolyline) {
    // A segment ending in the last column draws its end pixel itself; one ending a column earlier
    // leaves it to the next segment. Checked with a single segment each (no polyline end pixel
    // needed to see the line routine's own rule): draw the line alone.
    CLinearBitmap bm;
    bm.resize(10, 3, true);
    bm.drawLineSolid(2, 1, 9, 1, packed(255, 0, 0, 0));
    EXPECT_EQ(pixel(bm, 9, 1), (Pixel{255, 0, 0, 255}));
    fillBytes(bm, 0);
    bm.drawLineSolid(2, 1, 8, 1, packed(255, 0, 0, 0));
    EXPECT_EQ(pixel(bm, 8, 1), (Pixel{0, 0, 0, 0}));
    EXPECT_EQ(pixel(bm, 7, 1), (Pixel{255, 0, 0, 255}));
    // As a polyline (2,1) -> (8,1) -> (8,2): the second segment starts on (8,1) and covers it.
    fillBytes(bm, 0);
    const double pts[] = {2.5, 1.5, 8.5, 1.5, 8.5, 2.5};
    CPathFill f;
    f.points = pts;
    f.count = 3;
    CLinearBitmap::drawPolyline(bm, f, 0, 0, {0, 0, 10, 3});
    EXPECT_EQ(pixel(bm, 8, 1)[0], 255);
    EXPECT_EQ(pixel(bm, 8, 2)[0], 255); // the polyline's end pixel
    EXPECT_EQ(pixel(bm, 9, 1)[0], 0);
}

TEST(Polyline, BlendedPixelsAndClip) {
    CLinearBitmap bm;
    bm.resize(10, 3, true);
    fillBytes(bm, 100);
    CColor c;
    c.buildLinearRamp(200, 0, 50);
    const double pts[] = {-3.5, 1.5, 20.5, 1.5};
    CPathFill f;
    f.points = pts;
    f.count = 2;
    f.color = &c;
    f.opacity = 0.5;
    CLinearBitmap::drawPolyline(bm, f, 0, 0, {2, 0, 5, 3});
    // d + floor((c - d)*a / 32768): 100 + 50, 100 - 50, 100 - 25; byte 3 untouched.
    for (int x = 0; x < 10; ++x) {
        const bool in = x >= 2 && x < 7;
        EXPECT_EQ(pixel(bm, x, 1), (in ? Pixel{150, 50, 75, 100} : Pixel{100, 100, 100, 100})) << x;
    }
}

} // namespace

} // namespace stroketest
