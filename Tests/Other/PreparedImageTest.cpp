// Prepared images and run-length blits. Encoded layers drawn through every span routine (three
// formats, opaque and translucent records, clips cutting runs in the middle) equal, pixel for
// pixel, the composite that Tests/Data/Raster/blit_reference.py computes from the raw pixels and
// the span table alone. Plus the set-up arithmetic and single cells checked by hand.
#include "Other/CColor.h"
#include "Other/CImageLayer.h"
#include "Other/CLinearBitmap.h"
#include "Other/CPreparedImage.h"
#include "RasterTestSupport.h"
#include "Support/FileBytes.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace preparedimagetest {

using namespace kel;
using namespace rastertest;

namespace {

using Bytes = std::vector<uint8_t>;
const std::string kDataDir = std::string(HALMIRA_TEST_DATA) + "/Raster";

// The generator is fully determined by its seed, so a given seed yields the same pixels on every
// run and a failing case can be reproduced.
struct Lcg {
    uint32_t s;
    uint32_t next() {
        s = s * 1664525u + 1013904223u;
        // The low bits of a generator modulo 2^32 repeat after short periods, and range() takes a
        // remainder that leans on the low bits, so the lowest eight are dropped.
        return s >> 8;
    }
    // Both ends are included: range(0, 3) takes next() % 4 and gives 0 to 3. hi must not be below
    // lo, since hi = lo - 1 would divide by zero.
    int range(int lo, int hi) { return lo + int(next() % uint32_t(hi - lo + 1)); }
};

// Raw pixels in stretches of every class: transparent, translucent (including alpha 4 and 253),
// uniform and varying opaque, and one stretch longer than 31 pixels; one row entirely empty.
Bytes patternPixels(int w, int h, int bpp, uint32_t seed) {
    Lcg rng{seed};
    Bytes px(size_t(w) * h * bpp, 0);
    // With one byte per pixel that byte is the alpha itself; with two it follows the level, and
    // with four it follows three colour bytes.
    const int alphaIndex = bpp == 1 ? 0 : bpp == 2 ? 1 : 3;
    for (int y = 0; y < h; ++y) {
        // The buffer starts zeroed, so skipping the row leaves its alphas at 0. It takes a height
        // of at least 4 to get this empty row.
        if (y == 3) continue;
        int x = 0;
        int stretch = 0;
        while (x < w) {
            // Uniform opaque stretches sit between transparent and translucent ones, so that they
            // stay runs of their own.
            static const int kOrder[4] = {0, 2, 1, 3};
            // Row y starts at entry y % 4, so neighbouring rows begin with different classes.
            // These numbers differ from the encoded run kinds: here 2 is uniform opaque and 3 is
            // varying, while in the row format 3 is the repeated run and 2 stores its pixels one
            // by one.
            const int kind = kOrder[(y + stretch++) % 4];
            // stretch has already been incremented, so 3 means the third stretch of the row. The
            // two before it take at most 18 pixels, so in a 70 pixel row all 40 fit, and a length
            // above 31 no longer fits a one-byte run head.
            const int len = stretch == 3 ? 40 : rng.range(1, 9);
            const int level = rng.range(0, 255);
            // Declarators in one declaration are evaluated in order, so b, g and r draw from the
            // generator in a fixed sequence. The values are drawn even for classes that do not use
            // them.
            const int b = rng.range(0, 255), g = rng.range(0, 255), r = rng.range(0, 255);
            for (int i = 0; i < len && x < w; ++i, ++x) {
                uint8_t* p = &px[(size_t(y) * w + x) * bpp];
                int a;
                switch (kind) {
                case 0:
                    a = rng.range(0, 3);
                    break;
                case 1:
                    // Any translucent stretch of two or more pixels holds both end values of its
                    // class, 4 and 253, instead of leaving them to chance.
                    a = i == 0 ? 4 : i == 1 ? 253 : rng.range(4, 253);
                    break;
                case 2:
                    a = rng.range(254, 255);
                    break;
                default:
                    a = 255;
                    break;
                }
                p[alphaIndex] = uint8_t(a);
                if (bpp == 2) p[0] = uint8_t(kind == 2 ? level : rng.range(0, 255));
                if (bpp == 4) {
                    // Only the colour bytes are held constant; the alpha of a uniform stretch
                    // still varies between 254 and 255, and both count as opaque.
                    const bool same = kind == 2;
                    p[0] = uint8_t(same ? b : rng.range(0, 255));
                    p[1] = uint8_t(same ? g : rng.range(0, 255));
                    p[2] = uint8_t(same ? r : rng.range(0, 255));
                }
            }
        }
    }
    return px;
}

void appendInt(std::string& out, int32_t v) {
    out.append(reinterpret_cast<const char*>(&v), 4);
}

// The run kinds present in an encoded layer (bit k for kind k), read from the row format.
int runKinds(const CImageLayer& l) {
    const uint8_t* b = l.pixels.data();
    int kinds = 0;
    for (int r = 0; r < l.height; ++r) {
        const int32_t off =
            int32_t(b[2 + 4 * r] | b[3 + 4 * r] << 8 | b[4 + 4 * r] << 16 | b[5 + 4 * r] << 24);
        if (off == 0) continue;
        const uint8_t* p = b + off;
        // Bytes stored per opaque pixel: none for format 1, where the run head says enough, the
        // level alone for format 2, and all four bytes for format 4.
        const int o = l.bytesPerPixel == 1 ? 0 : l.bytesPerPixel == 2 ? 1 : 4;
        // No end mark is read: a row is finished when its run lengths add up to the width, so they
        // must cover it exactly.
        for (int covered = 0; covered < l.width;) {
            int head = p[0];
            // Bit 2 of the head announces a second byte with the higher length bits. A translucent
            // run of 40 is 40 << 3 | 4 | 1 = 0x145, stored as 0x45, 0x01; a one-byte head leaves
            // five bits, so at most 31.
            if (head & 4) {
                head |= p[1] << 8;
                p += 2;
            } else {
                p += 1;
            }
            const int kind = head & 3, len = head >> 3;
            kinds |= 1 << kind;
            // Translucent runs store whole pixels, varying opaque runs store o bytes per pixel,
            // and repeated opaque runs store o bytes once. Transparent runs have no data. A wrong
            // size here would make the next head be read from pixel data.
            p += kind == 1 ? len * l.bytesPerPixel : kind == 2 ? len * o : kind == 3 ? o : 0;
            covered += len;
        }
    }
    return kinds;
}

// alpha is in units of 1/32768, and clip is a rectangle in the destination, not in the layer.
struct BlitCase {
    int format;
    int alpha;
    int x, y;
    CRasterRect clip;
};

} // namespace

TEST(RunLengthBlit, MatchesIndependentComposite) {
    const int w = 70, h = 9, dw = 90, dh = 14;
    CColor color;
    color.buildLabRamp(200, 120, 40, 0.7, 1.0, 0.0);
    std::vector<BlitCase> cases;
    // Three formats, six alphas and three placements make 54 cases. Alphas 32640 and 32639 lie on
    // either side of the step from storing opaque pixels to blending them.
    for (int format : {1, 2, 4})
        for (int alpha : {32768, 32640, 32639, 20000, 255, 164}) {
            cases.push_back({format, alpha, 5, 2, {0, 0, dw, dh}});
            // With the layer at (5, 2), this clip keeps layer columns 7 to 43 and rows 2 to 6, so
            // runs have to be entered and left midway.
            cases.push_back({format, alpha, 5, 2, {12, 4, 37, 5}});  // cuts runs on both sides
            cases.push_back({format, alpha, -3, -1, {1, 0, 60, 6}}); // layer partly outside the clip
        }

    std::string input;
    std::vector<CLinearBitmap> results(cases.size());
    Lcg rng{99};
    for (size_t i = 0; i < cases.size(); ++i) {
        const BlitCase& c = cases[i];
        const Bytes raw = patternPixels(w, h, c.format, uint32_t(17 + c.format));
        CImageLayer layer;
        layer.setGeometry(0, 2.0, w, h, 0, 0, 0, 0, 0, 0, c.format, 255, raw.data(), 8 * c.format);
        layer.encodePixels(raw.data(), 8 * c.format);
        // Every cell of the span table is reached: kinds 0, 1, 3 and, beyond one byte, 2.
        ASSERT_EQ(runKinds(layer), c.format == 1 ? 0xB : 0xF) << c.format;
        CLinearBitmap& bm = results[i];
        bm.resize(dw, dh, false);
        // Random bytes, alpha included, make a wrongly written or wrongly skipped destination byte
        // show up, which a plain background could hide.
        for (int k = 0; k < dw * dh * 4; ++k) bm.pixels[k] = uint8_t(rng.range(0, 255));

        // Thirteen integers open a case record, followed by raw pixels, colour ramp and
        // background. The script reads a plain byte stream, so a change of order or size here has
        // to be made there too.
        for (int32_t v : {c.format, c.alpha < 32640 ? 1 : 0, c.alpha, w, h, c.x, c.y, c.clip.x, c.clip.y,
                          c.clip.width, c.clip.height, dw, dh})
            appendInt(input, v);
        input.append(reinterpret_cast<const char*>(raw.data()), raw.size());
        input.append(reinterpret_cast<const char*>(color.ramp), 1024);
        // The background must be saved before the draw below, which overwrites it in place.
        input.append(reinterpret_cast<const char*>(bm.pixels), size_t(dw) * dh * 4);

        CPreparedImage prepared;
        prepared.setup(&layer, &color, false, c.alpha / 32768.0);
        // Dividing by 32768.0 is exact in a double, so setup must give back the same integer.
        // Otherwise the script and the blit would be working with different alphas.
        ASSERT_EQ(prepared.alpha, c.alpha);
        bm.drawPreparedImage(prepared, c.x, c.y, c.clip);
    }

    test::CTempFolder dir("blit");
    ASSERT_FALSE(dir.path().empty());
    const std::string in = dir.path() + "/cases.bin", out = dir.path() + "/out.bin";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the script opens it.
    std::ofstream(in, std::ios::binary) << input;
    const std::string command =
        "/usr/bin/python3 '" + kDataDir + "/blit_reference.py' '" + in + "' '" + out + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const std::string expected = kel::test::readWholeFile(out);
    // The output is the 54 destination bitmaps in case order, 90 * 14 * 4 = 5040 bytes each. The
    // size is checked first because the loop below indexes into it without further tests.
    ASSERT_EQ(expected.size(), cases.size() * dw * dh * 4);
    for (size_t i = 0; i < cases.size(); ++i) {
        const uint8_t* e = reinterpret_cast<const uint8_t*>(expected.data()) + i * dw * dh * 4;
        int bad = 0;
        // Reporting stops after three wrong bytes per case, so one broken routine does not flood
        // the log.
        for (int k = 0; k < dw * dh * 4 && bad < 3; ++k)
            if (results[i].pixels[k] != e[k]) {
                ++bad;
                ADD_FAILURE() << "format " << cases[i].format << " alpha " << cases[i].alpha << " clip x "
                              << cases[i].clip.x << ": pixel " << (k / 4) % dw << "," << k / 4 / dw
                              << " byte " << k % 4 << " is " << int(results[i].pixels[k]) << ", expected "
                              << int(e[k]);
            }
    }
}

TEST(PreparedImage, SetupAlpha) {
    const Bytes px = {255};
    CImageLayer layer;
    layer.setGeometry(0, 1.0, 1, 1, 3, -2, 0, 0, 0, 0, 1, 255, px.data(), 8);
    layer.encodePixels(px.data(), 8);
    CColor half;
    half.buildLinearRamp(10, 20, 30);
    half.opacity = 0.5;
    struct Case {
        double opacity;
        bool ignore;
        int alpha;
        bool translucent;
    };
    // The alpha is opacity * 32768 rounded, times the colour's own opacity unless that is ignored:
    // 0.5 * 0.5 gives 8192. 0.004 would be 131 but becomes 0, while 0.005 gives 163.84, so 164.
    // From 32640 the image is not translucent, and 1.5 is not clamped.
    const Case cases[] = {
        {0.004, true, 0, false},   {0.005, true, 164, true},         {0.5, false, 8192, true},
        {0.5, true, 16384, true},  {0.99609375, true, 32640, false}, {0.996, true, 32637, true},
        {1.5, true, 49152, false},
    };
    for (const Case& c : cases) {
        CPreparedImage p;
        p.setup(&layer, &half, c.ignore, c.opacity);
        EXPECT_EQ(p.alpha, c.alpha) << c.opacity;
        if (c.alpha == 0) continue;
        EXPECT_EQ(p.translucent, c.translucent) << c.opacity;
        EXPECT_EQ(p.offsetX, 3);
        EXPECT_EQ(p.offsetY, -2);
        EXPECT_EQ(p.format, 1);
    }
    // 0.004 draws nothing, 0.005 draws.
    CLinearBitmap bm;
    bm.resize(6, 6, true);
    CPreparedImage faint;
    faint.setup(&layer, &half, true, 0.004);
    // The layer's offset (3, -2) is added to the position (0, 2), so its single pixel lands on (3,
    // 0).
    bm.drawPreparedImage(faint, 0, 2, {0, 0, 6, 6});
    EXPECT_EQ(pixel(bm, 3, 0), (Pixel{0, 0, 0, 0}));
    faint.setup(&layer, &half, true, 0.005);
    bm.drawPreparedImage(faint, 0, 2, {0, 0, 6, 6});
    // floor-blend of 10 at 164/32768 over 0 stays 0 below 1; 30 gives floor(30*164/32768) = 0 too:
    // use white to see the change: 255*164 >> 15 = 1.
    CColor white;
    white.buildLinearRamp(255, 255, 255);
    faint.setup(&layer, &white, true, 0.005);
    bm.drawPreparedImage(faint, 0, 2, {0, 0, 6, 6});
    // Byte 3 stays 0 because the translucent path mixes only the three colour bytes.
    EXPECT_EQ(pixel(bm, 3, 0), (Pixel{1, 1, 1, 0}));
}

TEST(PreparedImage, SingleCells) {
    CColor color;
    color.buildLinearRamp(200, 100, 50);
    // Format 1: opaque pixels store ramp entry 255 exactly; translucent ones mix bytes 0..2 only.
    {
        const Bytes px = {255, 128};
        CImageLayer layer;
        layer.setGeometry(0, 1.0, 2, 1, 0, 0, 0, 0, 0, 0, 1, 255, px.data(), 8);
        layer.encodePixels(px.data(), 8);
        CLinearBitmap bm;
        bm.resize(2, 1, false);
        setPixel(bm, 0, 0, {1, 2, 3, 4});
        setPixel(bm, 1, 0, {0, 0, 0, 77});
        CPreparedImage p;
        p.setup(&layer, &color, false, 1.0);
        bm.drawPreparedImage(p, 0, 0, {0, 0, 2, 1});
        EXPECT_EQ(pixel(bm, 0, 0), (Pixel{200, 100, 50, 255}));
        // d + floor((v - d) * 128 / 256)
        EXPECT_EQ(pixel(bm, 1, 0), (Pixel{100, 50, 25, 77}));
    }
    // Format 4: a repeated opaque run stores byte 3 = 255 whatever was stored (a hand-built run).
    {
        CImageLayer layer;
        layer.width = 3;
        layer.height = 1;
        layer.bytesPerPixel = 4;
        layer.isEncoded = true;
        // One row whose offset 6 points just past the two leading bytes and the single table
        // entry. The head 3 | 3 << 3 = 27 means kind 3 with length 3 in one byte, and the stored
        // fourth byte, 100, must not reach the destination.
        const Bytes block = {1, 0, 6, 0, 0, 0, uint8_t(3 | 3 << 3), 9, 8, 7, 100};
        layer.pixels.allocate(int32_t(block.size()));
        std::memcpy(layer.pixels.data(), block.data(), block.size());
        CLinearBitmap bm;
        bm.resize(3, 1, true);
        CPreparedImage p;
        // No colour is needed, as format 4 runs carry their own colour bytes.
        p.setup(&layer, nullptr, false, 1.0);
        bm.drawPreparedImage(p, 0, 0, {0, 0, 3, 1});
        for (int x = 0; x < 3; ++x) EXPECT_EQ(pixel(bm, x, 0), (Pixel{9, 8, 7, 255}));
    }
    // A row with offset 0 leaves the destination alone, whatever the clip.
    {
        const Bytes px = {0, 0, 0, 255, 255, 255};
        CImageLayer layer;
        layer.setGeometry(0, 1.0, 3, 2, 0, 0, 0, 0, 0, 0, 1, 255, px.data(), 8);
        layer.encodePixels(px.data(), 8);
        CLinearBitmap bm;
        bm.resize(3, 2, false);
        fillBytes(bm, 33);
        CPreparedImage p;
        p.setup(&layer, &color, false, 1.0);
        bm.drawPreparedImage(p, 0, 0, {0, 0, 3, 2});
        for (int x = 0; x < 3; ++x) {
            EXPECT_EQ(pixel(bm, x, 0), (Pixel{33, 33, 33, 33}));
            EXPECT_EQ(pixel(bm, x, 1), (Pixel{200, 100, 50, 255}));
        }
    }
}

// Drawing clipped to a rectangle inside a guarded bitmap touches nothing outside it.
TEST(RunLengthBlit, StaysInsideTheClip) {
    for (int format : {1, 2, 4}) {
        const Bytes raw = patternPixels(50, 9, format, 5);
        CImageLayer layer;
        // The offset makes the layer span x -4 to 45 and y -3 to 5, which covers the whole 30 by 6
        // bitmap, so only the clip keeps pixels outside it from being drawn.
        layer.setGeometry(0, 2.0, 50, 9, -4, -3, 0, 0, 0, 0, format, 255, raw.data(), 8 * format);
        layer.encodePixels(raw.data(), 8 * format);
        CColor color;
        color.buildLinearRamp(90, 180, 45);
        CGuardedBitmap g(30, 6);
        fillBytes(g.bitmap, 0);
        // One pass takes the storing routines and one the translucent ones. The bitmap is not
        // cleared between them, since the area outside the clip must still be zero after both.
        for (int alpha : {32768, 9000}) {
            CPreparedImage p;
            p.setup(&layer, &color, false, alpha / 32768.0);
            g.bitmap.drawPreparedImage(p, 0, 0, {2, 1, 20, 4});
        }
        // The guards reveal writes beyond the bitmap's memory; the loop below finds those that
        // stay in the bitmap but leave the clip, which spans x 2 to 21 and y 1 to 4.
        EXPECT_TRUE(g.guardsIntact());
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 30; ++x)
                if (x < 2 || x >= 22 || y < 1 || y >= 5) {
                    EXPECT_EQ(pixel(g.bitmap, x, y), (Pixel{0, 0, 0, 0}));
                }
    }
}

} // namespace preparedimagetest
