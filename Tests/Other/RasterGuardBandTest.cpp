// Guard bands: every drawing routine draws into a bitmap lying inside a larger allocation, with
// geometry reaching past the bitmap and clip rectangles at its edges; no byte outside the clip
// (or the routine's rectangle) changes, inside the bitmap or around it. Under AddressSanitizer
// the same runs also prove that nothing is read outside.
#include "Core/Base/KelAssert.h"
#include "Other/CBrush.h"
#include "Other/CColor.h"
#include "Other/CLinearBitmap.h"
#include "RasterTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace rasterguardbandtest {

using namespace kel;
using namespace rastertest;

namespace {

// The clip rectangles in cases() and the bitmap in the test body both depend on these sizes. Going
// below 12 by 9 would push the fixed clip {3, 2, 9, 7} off the bitmap.
constexpr int kW = 23, kH = 17;

struct GuardCase {
    std::string name;
    CRasterRect allowed; // the only pixels that may change
    std::function<void(CLinearBitmap&)> draw;
};

// GoogleTest finds this by argument-dependent lookup and prints the readable name when a case
// fails; the test's own name carries only an index.
void PrintTo(const GuardCase& c, std::ostream* os) {
    *os << c.name;
}

// Returns a reference to one object built on first use, because record() stores its address in the
// path.
const CColor& orange() {
    static const CColor c = [] {
        CColor k;
        k.buildLinearRamp(255, 128, 0);
        return k;
    }();
    return c;
}

// A star of long segments through and around the bitmap, some wholly outside.
std::vector<double> wildPoints() {
    // Values are x, y pairs, nine points in all. The segment from (70, 70) to (90, 90) misses the
    // 23 by 17 bitmap entirely, and the last one comes back in to (5, 5).
    return {-40, -30, 60, 50, 11.5, -80, 11.5, 90, -100, 8.25, 130, 8.75, 70, 70, 90, 90, 5, 5};
}

// x rises by exactly 1 per point while y jumps between -20.5 and 38.5, so the curve keeps leaving
// the bitmap above and below. The first y values are -20.5, 16.5 and -6.5.
std::vector<double> graphPoints(double x0, int n) {
    std::vector<double> p;
    for (int k = 0; k < n; ++k) p.push_back(x0 + k), p.push_back((k * 37) % 60 - 20.5);
    return p;
}

// The result only points into the caller's vectors, so they must outlive the drawing call. No
// brush is set here; the stroke cases add their own.
CPathFill record(const std::vector<double>& pts, const std::vector<double>* lower = nullptr) {
    CPathFill f;
    f.points = pts.data();
    f.lowerPoints = lower ? lower->data() : nullptr;
    f.hasLowerCurve = lower != nullptr;
    // Two doubles make one point: the 18 values of wildPoints() give a count of 9.
    f.count = int32_t(pts.size() / 2);
    f.color = &orange();
    f.opacity = 0.8;
    f.gradientHeight = 12;
    f.gradientStart = 3;
    f.kneePosition = 0.5;
    f.topFactor = 1.3;
    f.kneeFactor = 0.4;
    f.edgeRamp = true;
    return f;
}

// Builds the list without drawing anything; each lambda runs later, on the bitmap its test hands
// it.
std::vector<GuardCase> cases() {
    // Static storage lets the lambdas use these vectors without capturing them, and keeps them
    // alive after this function has returned.
    static const std::vector<double> wild = wildPoints();
    static const std::vector<double> graphLeft = graphPoints(-30.5, 90);
    static const std::vector<double> graphLower = graphPoints(-30.5, 90);
    std::vector<GuardCase> out;
    // The whole bitmap, an inner rectangle, the bottom four rows and the last column, so clip
    // edges fall both on the bitmap's edges and inside it.
    const CRasterRect clips[] = {{0, 0, kW, kH}, {3, 2, 9, 7}, {0, kH - 4, kW, 4}, {kW - 1, 0, 1, kH}};
    for (const CRasterRect& clip : clips) {
        const std::string at = " clip " + std::to_string(clip.x) + "," + std::to_string(clip.y) + "," +
                               std::to_string(clip.width) + "x" + std::to_string(clip.height);
        // The clip and width are captured by value, since the loop variables are gone by the time
        // a case draws.
        for (double width : {1.0, 3.0, 15.0, 30.0})
            out.push_back({"stroke " + std::to_string(width) + at, clip, [clip, width](CLinearBitmap& bm) {
                               CPathFill f = record(wild);
                               f.brush = &CBrushCache::getBrush(width);
                               CLinearBitmap::strokePath(bm, f, 2, -3, clip);
                           }});
        out.push_back({"stroke graph" + at, clip, [clip](CLinearBitmap& bm) {
                           CPathFill f = record(graphLeft);
                           f.brush = &CBrushCache::getBrush(4);
                           CLinearBitmap::strokeGraph(bm, f, 0, 0, clip);
                       }});
        for (double opacity : {1.0, 0.4})
            out.push_back({"polyline" + at, clip, [clip, opacity](CLinearBitmap& bm) {
                               CPathFill f = record(wild);
                               f.opacity = opacity;
                               CLinearBitmap::drawPolyline(bm, f, 1, 1, clip);
                           }});
        out.push_back({"graph line" + at, clip, [clip](CLinearBitmap& bm) {
                           CPathFill f = record(graphLeft);
                           CLinearBitmap::drawGraphLine(bm, f, 5, 2, clip);
                       }});
        // Bit 1 of the variant selects the lower curve and bit 0 the alpha gradient, so variant 3
        // has both.
        for (int variant = 0; variant < 4; ++variant)
            out.push_back(
                {"graph fill " + std::to_string(variant) + at, clip, [clip, variant](CLinearBitmap& bm) {
                     CPathFill f = record(graphLeft, variant >= 2 ? &graphLower : nullptr);
                     f.alphaGradient = variant % 2 == 1;
                     // The lower curve lies 7 rows down and crosses the upper one.
                     std::vector<double> lower = graphLower;
                     // Only the odd entries, the y values, are mirrored about 20: -20.5 becomes
                     // 60.5 and 38.5 becomes 1.5. The x values stay equal to the upper curve's.
                     // Working on a copy leaves the shared vector unchanged for the other cases.
                     for (size_t i = 1; i < lower.size(); i += 2) lower[i] = 40 - lower[i];
                     f.lowerPoints = lower.data();
                     CLinearBitmap::fillGraph(bm, f, 3, -1, clip);
                 }});
    }
    // Points that are not numbers or lie absurdly far away are dropped, never cast blindly.
    static const std::vector<double> odd = {
        2,  2, 10, 8, std::nan(""), 5, 12, 12, 1e300, 3, 15, 10, -std::numeric_limits<double>::infinity(), 4,
        20, 2, 6,  14};
    static const std::vector<double> oddGraph = [] {
        std::vector<double> p = graphPoints(-3.5, 40);
        // All four indices are odd, so only y values are spoiled (points 3, 7, 10 and 16) and x
        // still rises by 1 per point.
        p[7] = std::nan(""), p[15] = 1e300, p[21] = -1e300, p[33] = std::numeric_limits<double>::infinity();
        return p;
    }();
    const CRasterRect full{0, 0, kW, kH};
    out.push_back({"odd stroke", full, [full](CLinearBitmap& bm) {
                       CPathFill f = record(odd);
                       f.brush = &CBrushCache::getBrush(2);
                       CLinearBitmap::strokePath(bm, f, 0, 0, full);
                   }});
    out.push_back({"odd polyline", full, [full](CLinearBitmap& bm) {
                       CPathFill f = record(odd);
                       CLinearBitmap::drawPolyline(bm, f, 0, 0, full);
                   }});
    out.push_back({"odd graph line", full, [full](CLinearBitmap& bm) {
                       CPathFill f = record(oddGraph);
                       CLinearBitmap::drawGraphLine(bm, f, 0, 0, full);
                   }});
    out.push_back({"odd graph fill", full, [full](CLinearBitmap& bm) {
                       // The same curve serves as upper and lower edge in the first fill; the
                       // second fill drops the lower curve and turns the gradient on. The test
                       // sees only the combined result of both.
                       CPathFill f = record(oddGraph, &oddGraph);
                       CLinearBitmap::fillGraph(bm, f, 0, 0, full);
                       f.hasLowerCurve = false;
                       f.alphaGradient = true;
                       CLinearBitmap::fillGraph(bm, f, 0, 0, full);
                   }});
    // The rectangle operations, with rectangles at the edges of the bitmap.
    out.push_back({"fill", {kW - 5, kH - 3, 5, 3}, [](CLinearBitmap& bm) {
                       bm.fillRect({kW - 5, kH - 3, 5, 3}, orange(), 255, 0.5);
                   }});
    out.push_back({"xor", {0, 0, 4, kH}, [](CLinearBitmap& bm) { bm.xorRect({0, 0, 4, kH}, 0x12345678u); }});
    // The end column is inclusive: 0 to kW - 1 covers all 23 pixels, matching the allowed width.
    out.push_back({"hline", {0, kH - 1, kW, 1}, [](CLinearBitmap& bm) {
                       bm.drawHLine(0, kW - 1, kH - 1, 1, 2, 3, 9000);
                   }});
    out.push_back({"vline", {kW - 1, 0, 1, kH}, [](CLinearBitmap& bm) {
                       bm.drawVLine(kW - 1, 0, kH - 1, 1, 2, 3, 32768);
                   }});
    // Blits whose rectangles reach past both bitmaps.
    out.push_back({"blit", {0, 0, 6, 5}, [](CLinearBitmap& bm) {
                       CLinearBitmap src;
                       src.resize(8, 8, true);
                       bm.blitFrom(src, -2, -3, {-5, -5, 40, 40});
                   }});
    // Placed at (20, 15), the source has only 3 columns and 2 rows left before the bitmap ends.
    out.push_back({"blit past the end", {kW - 3, kH - 2, 3, 2}, [](CLinearBitmap& bm) {
                       CLinearBitmap src;
                       src.resize(8, 8, true);
                       bm.blitFrom(src, kW - 3, kH - 2, {0, 0, 100, 100});
                   }});
    return out;
}

class RasterGuardBand : public ::testing::TestWithParam<GuardCase> {};

TEST_P(RasterGuardBand, NothingChangesOutsideTheClip) {
    const GuardCase& c = GetParam();
    CGuardedBitmap g(kW, kH);
    CLinearBitmap& bm = g.bitmap;
    // The step of 29 makes neighbouring bytes differ (3, 32, 61, 90, ...), so a pixel overwritten
    // with a flat colour or a neighbour's value shows up as a change.
    for (int i = 0; i < kW * kH * 4; ++i) bm.pixels[i] = uint8_t(i * 29 + 3);
    // The snapshot must be taken after the pattern is written and before drawing. Rows are taken
    // as contiguous, 23 * 4 = 92 bytes each.
    const std::vector<uint8_t> before(bm.pixels, bm.pixels + kW * kH * 4);
    c.draw(bm);
    EXPECT_TRUE(g.guardsIntact());
    int changedInside = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            // Right and bottom edges are exclusive: the clip {3, 2, 9, 7} allows x 3 to 11 and y 2
            // to 8.
            const bool allowed = x >= c.allowed.x && x < c.allowed.x + c.allowed.width && y >= c.allowed.y &&
                                 y < c.allowed.y + c.allowed.height;
            const bool changed = std::memcmp(bm.pixelAt(x, y), before.data() + (y * kW + x) * 4, 4) != 0;
            if (!allowed) {
                // Stops at the first stray pixel, so one bad routine does not report hundreds.
                ASSERT_FALSE(changed) << "pixel " << x << "," << y;
            }
            // Adds 0 or 1, and only allowed pixels can add 1, because a change elsewhere has
            // already ended the test.
            changedInside += changed;
        }
    // Every case draws something inside its clip; a guard test that draws nothing proves nothing.
    EXPECT_GT(changedInside, 0);
}

INSTANTIATE_TEST_SUITE_P(All, RasterGuardBand, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<GuardCase>& info) {
                             // GoogleTest names may not hold the spaces and commas of the case
                             // names, hence the index. Each clip contributes 12 cases, so
                             // inserting one renumbers those after it.
                             return std::to_string(info.index);
                         });

#if KEL_ASSERT_ENABLED
TEST(RasterGuardBandDeath, RectanglesOutsideTheBitmapAreCaughtInCheckedBuilds) {
    // This style runs each death statement in a freshly started process, so the parent's bitmap
    // stays as it was for the next check.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    CLinearBitmap bm;
    bm.resize(4, 4, true);
    // Columns 2 to 4 are asked for, but the last column is 3.
    EXPECT_DEATH(bm.fillRect({2, 2, 3, 1}, orange(), 255, 1.0), "containsRect");
    EXPECT_DEATH(bm.xorRect({-1, 0, 2, 2}, 1), "containsRect");
    // With the inclusive end, 0 to 4 means five pixels in a row of four.
    EXPECT_DEATH(bm.drawHLine(0, 4, 0, 1, 1, 1, 32768), "containsRect");
    // An empty path is enough here, as the expected failure concerns the clip, five columns wide
    // on a bitmap of four.
    EXPECT_DEATH(CLinearBitmap::drawPolyline(bm, CPathFill{}, 0, 0, {0, 0, 5, 4}), "containsRect");
}
#endif

} // namespace

} // namespace rasterguardbandtest
