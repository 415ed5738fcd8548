// The linear bitmap: alpha thresholds and the rounding blend, every vector blend path against
// the scalar formula for all byte pairs, fills, lines, XOR, lighten, resizing, copies, blits and
// the drawing context's grid-widened draw into a view.
#include "Other/CColor.h"
#include "Other/CLinearBitmap.h"
#include "Other/CLinearBitmapDC.h"
#include "Other/RasterBlend.h"
#include "RasterTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace linearbitmaptest {

using namespace kel;
using namespace rastertest;

namespace {

CColor linearColor(int r, int g, int b) {
    CColor c;
    c.buildLinearRamp(r, g, b);
    return c;
}

TEST(LinearBitmap, BlendByteRoundsToNearest) {
    // d + ((s - d)*a + 16384) >> 15, worked by hand.
    EXPECT_EQ(blendByte(255, 0, 16384), 128); // 127.5 + 0.5 -> 128
    EXPECT_EQ(blendByte(0, 255, 16384), 128); // 255 - 127.5 rounds up to 128
    EXPECT_EQ(blendByte(255, 0, 32640), 254); // 254.0 + 0.5 -> 254
    EXPECT_EQ(blendByte(200, 100, 0), 100);
}

// Every kernel set this processor runs equals the scalar formula for every (source, destination)
// byte pair, at the alphas at the edges of the blending range, for the constant and row forms and
// for row lengths that leave vector tails.
TEST(LinearBitmap, EveryVectorPathEqualsTheScalarFormula) {
    std::vector<const CBlendKernels*> sets = {&scalarBlendKernels()};
    if (auto* k = ssse3BlendKernels()) sets.push_back(k);
    if (auto* k = avx2BlendKernels()) sets.push_back(k);
    const int32_t alphas[] = {128, 129, 1, 16384, 32639};
    // Destination: all 65,536 pairs as 16,384 pixels; source pixel bytes in the same order.
    std::vector<uint8_t> src(65536), dst0(65536);
    for (int s = 0; s < 256; ++s)
        for (int d = 0; d < 256; ++d) src[s * 256 + d] = uint8_t(s), dst0[s * 256 + d] = uint8_t(d);
    for (const CBlendKernels* k : sets) {
        for (int32_t a : alphas) {
            std::vector<uint8_t> dst = dst0;
            k->blendRow(dst.data(), src.data(), 16384, a);
            for (int i = 0; i < 65536; ++i)
                ASSERT_EQ(dst[i], blendByte(src[i], dst0[i], a)) << k->name << " a=" << a << " i=" << i;
            for (int s = 0; s < 256; ++s) {
                std::vector<uint8_t> row(dst0.begin(), dst0.begin() + 256); // d = 0..255
                // 64 pixels plus odd tails: lengths 61, 3 cover the vector body and the tail.
                const uint32_t value = packed(s, 255 - s, s ^ 0x5A, s / 2);
                k->blendConst(row.data(), 61, value, a);
                k->blendConst(row.data() + 61 * 4, 3, value, a);
                for (int i = 0; i < 256; ++i) {
                    const int sb = (value >> (8 * (i % 4))) & 0xFF;
                    ASSERT_EQ(row[i], blendByte(sb, i, a)) << k->name << " const a=" << a << " s=" << s;
                }
            }
        }
    }
}

TEST(LinearBitmap, FillThresholdsAndStorePath) {
    CLinearBitmap b;
    b.resize(4, 2, true);
    const CColor c = linearColor(200, 100, 50);
    struct Case {
        double opacity;
        Pixel expected; // pixel (0, 0) after filling black (0, 0, 0, 0)
    };
    const Case cases[] = {
        {128.0 / 32768, {0, 0, 0, 0}},          // a = 128: nothing
        {129.0 / 32768, {1, 0, 0, 1}},          // a = 129: 200*129/32768 = 0.79 -> 1
        {32640.0 / 32768, {200, 100, 50, 255}}, // stored exactly
        {32639.0 / 32768, {blendByte(200, 0, 32639), blendByte(100, 0, 32639), blendByte(50, 0, 32639), 254}},
        {0.5, {100, 50, 25, 128}},
    };
    for (const Case& k : cases) {
        fillBytes(b, 0);
        b.fillRect({0, 0, 4, 2}, c, 255, k.opacity);
        EXPECT_EQ(pixel(b, 0, 0), k.expected) << k.opacity;
        EXPECT_EQ(pixel(b, 3, 1), k.expected) << k.opacity;
    }
    EXPECT_EQ(blendByte(200, 0, 32639), 199);
    // Opacities from a caller's mistake: not a number draws nothing, a huge one stores.
    fillBytes(b, 0);
    b.fillRect({0, 0, 4, 2}, c, 255, std::nan(""));
    EXPECT_EQ(pixel(b, 0, 0), (Pixel{0, 0, 0, 0}));
    b.fillRect({0, 0, 4, 2}, c, 255, 1e300);
    EXPECT_EQ(pixel(b, 0, 0), (Pixel{200, 100, 50, 255}));
}

TEST(LinearBitmap, FillWithoutEntryIsWhiteAtTheColoursOpacity) {
    CLinearBitmap b;
    b.resize(2, 2, true);
    CColor c = linearColor(10, 20, 30);
    c.opacity = 0.5;
    b.fillRect({0, 0, 2, 2}, c, 256, 1.0);
    EXPECT_EQ(pixel(b, 1, 1), (Pixel{128, 128, 128, 128}));
    CColor noRamp;
    noRamp.opacity = 0.5;
    fillBytes(b, 0);
    b.fillRect({0, 0, 2, 2}, noRamp, 10, 1.0);
    EXPECT_EQ(pixel(b, 0, 0), (Pixel{128, 128, 128, 128}));
    // Empty rectangles change nothing.
    fillBytes(b, 7);
    b.fillRect({0, 0, 0, 2}, c, 255, 1.0);
    b.fillRect({0, 0, 2, -1}, c, 255, 1.0);
    EXPECT_EQ(pixel(b, 0, 0), (Pixel{7, 7, 7, 7}));
}

TEST(LinearBitmap, LinesStoreOrBlendTheirRange) {
    CLinearBitmap b;
    b.resize(5, 5, true);
    b.drawHLine(1, 3, 2, 10, 20, 30, 32768);
    EXPECT_EQ(pixel(b, 0, 2), (Pixel{0, 0, 0, 0}));
    EXPECT_EQ(pixel(b, 1, 2), (Pixel{10, 20, 30, 255}));
    EXPECT_EQ(pixel(b, 3, 2), (Pixel{10, 20, 30, 255}));
    EXPECT_EQ(pixel(b, 4, 2), (Pixel{0, 0, 0, 0}));
    b.drawVLine(4, 0, 4, 200, 200, 200, 16384);
    for (int y = 0; y < 5; ++y) EXPECT_EQ(pixel(b, 4, y), (Pixel{100, 100, 100, 128}));
    b.drawVLine(0, 0, 4, 200, 200, 200, 0); // alpha 0 leaves the pixels
    EXPECT_EQ(pixel(b, 0, 0), (Pixel{0, 0, 0, 0}));
    b.drawHLine(3, 2, 0, 255, 255, 255, 32768); // empty range
    EXPECT_EQ(pixel(b, 2, 0), (Pixel{0, 0, 0, 0}));
}

TEST(LinearBitmap, XorTwiceRestoresAndLightenStopsAt240) {
    CLinearBitmap b;
    b.resize(3, 3, true);
    for (int i = 0; i < 36; ++i) b.pixels[i] = uint8_t(i * 7);
    std::vector<uint8_t> before(b.pixels, b.pixels + 36);
    b.xorRect({1, 0, 2, 3}, packed(255, 255, 64, 255));
    EXPECT_EQ(pixel(b, 1, 0), (Pixel{28 ^ 255, 35 ^ 255, 42 ^ 64, 49 ^ 255}));
    EXPECT_EQ(pixel(b, 0, 0), (Pixel{0, 7, 14, 21}));
    b.xorRect({1, 0, 2, 3}, packed(255, 255, 64, 255));
    EXPECT_EQ(std::vector<uint8_t>(b.pixels, b.pixels + 36), before);

    setPixel(b, 0, 0, {239, 240, 0, 255});
    b.lighten();
    EXPECT_EQ(pixel(b, 0, 0), (Pixel{255, 240, 16, 255}));
}

TEST(LinearBitmap, ResizeRules) {
    CLinearBitmap b;
    b.resize(0, 100, true);
    EXPECT_EQ(b.width, 0);
    EXPECT_EQ(b.height, 0);
    EXPECT_EQ(b.stride, 0);
    EXPECT_EQ(b.pixels, nullptr);
    b.resize(3, 2, true);
    EXPECT_EQ(b.stride, 12);
    setPixel(b, 2, 1, {1, 2, 3, 4});
    b.resize(3, 2, true); // same size: not even cleared
    EXPECT_EQ(pixel(b, 2, 1), (Pixel{1, 2, 3, 4}));
    b.resize(2000, 3, true); // above the pooled sizes
    EXPECT_EQ(pixel(b, 1999, 2), (Pixel{0, 0, 0, 0}));
    b.resize(-5, 3, true);
    EXPECT_EQ(b.pixels, nullptr);
}

TEST(LinearBitmap, CopiesAndBlends) {
    CLinearBitmap src, dst;
    src.resize(4, 3, true);
    for (int i = 0; i < 48; ++i) src.pixels[i] = uint8_t(200 + i);
    dst.copyFrom(src);
    EXPECT_EQ(dst.width, 4);
    EXPECT_EQ(std::memcmp(dst.pixels, src.pixels, 48), 0);

    CLinearBitmap part;
    part.copyRectFrom(src, {1, 1, 2, 1});
    EXPECT_EQ(pixel(part, 1, 1), pixel(src, 1, 1));
    EXPECT_EQ(pixel(part, 2, 1), pixel(src, 2, 1));
    EXPECT_EQ(pixel(part, 0, 0), (Pixel{0, 0, 0, 0})) << "a new block starts cleared";

    fillBytes(dst, 0);
    dst.blendRectFrom(src, {0, 0, 4, 3}, 0.5);
    EXPECT_EQ(pixel(dst, 0, 0), (Pixel{100, 101, 101, 102}));
    fillBytes(dst, 0);
    dst.blendFrom(src, 128.0 / 32768); // below the threshold
    EXPECT_EQ(pixel(dst, 3, 2), (Pixel{0, 0, 0, 0}));
    dst.blendFrom(src, 1.0); // copies
    EXPECT_EQ(pixel(dst, 3, 2), pixel(src, 3, 2));
    CLinearBitmap other;
    other.resize(4, 2, true);
    other.blendFrom(src, 0.5); // sizes differ: nothing
    EXPECT_EQ(pixel(other, 0, 0), (Pixel{0, 0, 0, 0}));
}

TEST(LinearBitmap, BlitClipsDestinationAndSource) {
    CLinearBitmap src;
    src.resize(4, 4, true);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) setPixel(src, x, y, {x, y, 9, 255});
    struct Case {
        int dx, dy;
        CRasterRect rect;
        // expected: destination pixel -> source pixel, or untouched (-1)
        std::vector<std::array<int, 4>> copied; // dest x, dest y, source x, source y
        int changed;                            // number of pixels changed in the 4x4 destination
    };
    const Case cases[] = {
        {-4, 0, {0, 0, 4, 4}, {}, 0},                            // entirely left
        {0, -10, {0, 0, 4, 4}, {}, 0},                           // entirely above
        {-2, -1, {0, 0, 4, 4}, {{0, 0, 2, 1}, {1, 2, 3, 3}}, 6}, // partly outside
        {2, 2, {0, 0, 4, 4}, {{2, 2, 0, 0}, {3, 3, 1, 1}}, 4},   // past the right and bottom
        {0, 0, {2, 2, 10, 10}, {{2, 2, 2, 2}, {3, 3, 3, 3}}, 4}, // source rectangle past the source
        {1, 1, {-3, -3, 5, 5}, {{1, 1, 0, 0}, {2, 2, 1, 1}}, 4}, // source rectangle before the source
    };
    for (const Case& k : cases) {
        CLinearBitmap dst;
        dst.resize(4, 4, true);
        dst.blitFrom(src, k.dx, k.dy, k.rect);
        int changed = 0;
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) changed += pixel(dst, x, y)[3] != 0;
        EXPECT_EQ(changed, k.changed) << k.dx << "," << k.dy;
        for (const auto& c : k.copied) EXPECT_EQ(pixel(dst, c[0], c[1]), pixel(src, c[2], c[3]));
    }
}

TEST(LinearBitmapDC, DrawToViewWidensToTheGrid) {
    CLinearBitmapDC dc;
    dc.resize(8, 8, false);
    dc.windowRect = {0, 0, 8, 8};
    dc.gridStep = 2;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) setPixel(dc, x, y, {x, y, 1, 255});
    CLinearBitmap view;
    view.resize(8, 8, true);
    dc.drawToView(&view, {3, 3, 1, 1});
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            const bool inBlock = x >= 2 && x < 4 && y >= 2 && y < 4;
            EXPECT_EQ(pixel(view, x, y), (inBlock ? pixel(dc, x, y) : Pixel{0, 0, 0, 0})) << x << "," << y;
        }
    dc.drawToView(nullptr, {3, 3, 1, 1}); // no view: nothing
}

TEST(LinearBitmapDC, DrawToViewScalesToPoints) {
    // A tile at window pixels (4, 0) of a 2x display; the view is in points.
    CLinearBitmapDC dc;
    dc.resize(4, 4, false);
    dc.windowRect = {4, 0, 4, 4};
    dc.scale = 2.0;
    dc.gridStep = 2;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) setPixel(dc, x, y, {x, y, 2, 255});
    CLinearBitmap view;
    view.resize(4, 2, true);
    dc.drawToView(&view, {0, 0, 8, 4});
    // Points (2..3, 0..1) show the tile; point (2, 0) holds window pixel (4..5, 0..1).
    EXPECT_EQ(pixel(view, 2, 0)[2], 2);
    EXPECT_EQ(pixel(view, 3, 1)[2], 2);
    EXPECT_EQ(pixel(view, 1, 0), (Pixel{0, 0, 0, 0}));
    dc.releaseImage();
    EXPECT_EQ(dc.pixels, nullptr);
    EXPECT_EQ(dc.width, 0);
}

} // namespace

} // namespace linearbitmaptest
