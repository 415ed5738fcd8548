// Scaled layer copies and the resampler: the copy geometry worked out by hand, the kernels' tap
// counts and normalisation, edge cases of the resizer, the copy cache (also under eight threads),
// and resampled pixels against a double-precision numpy reference
// (Tests/Data/Raster/resample_reference.py) within +-1, since float sums depend on the compiler.
#include "Other/CImageLayer.h"
#include "Other/CImageResampler.h"
#include "Support/FileBytes.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace scaledcopytest {

using namespace kel;

namespace {

using Bytes = std::vector<uint8_t>;
const std::string kDataDir = std::string(HALMIRA_TEST_DATA) + "/Raster";

void rawLayer(CImageLayer& l, int w, int h, int bpp, int ox, int oy, int align, const Bytes& px) {
    l.setGeometry(1, 2.0, w, h, ox, oy, 3, 4, align, 5.5, bpp, -1, px.data(), 8 * bpp);
    l.pixels.allocate(int32_t(px.size()));
    if (!px.empty()) std::copy(px.begin(), px.end(), l.pixels.data());
}

Bytes gradient(int w, int h, int bpp) {
    Bytes px(size_t(w) * h * bpp);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < bpp; ++c) {
                // Smooth ramps, a hard edge and a checker patch, so that ringing shows too.
                int v = (x * 7 + y * 3 + c * 50) % 256;
                if (x > w / 2 && y < h / 3) v = (x + y) % 2 ? 255 : 0;
                if (c == bpp - 1 && bpp > 1) v = x < w / 4 ? 0 : (x < w / 2 ? 128 : 255);
                px[(size_t(y) * w + x) * bpp + c] = uint8_t(v);
            }
    return px;
}

} // namespace

TEST(ScaledGeometry, HandWorkedExamples) {
    struct Case {
        int w, h, ox, oy, align;
        double scale;
        int newW, newH, newOx, newOy;
        double startX, startY, step;
    };
    const Case cases[] = {
        {130, 167, 31, 16, 0, 1.0, 66, 84, 15, 8, -0.5, 0.5, 2.0},
        {130, 167, 31, 16, 0, 4.0, 260, 334, 62, 32, -0.25, -0.25, 0.5},
        // r = 0.625, step 1.6: offset floor(7.5) = 7, shift -0.8, span 8.8, width ceil(5.5) = 6,
        // start -0.8 + 0.8 - 0.5; e = 6 - 5.5 = 0.5 moves it by e * step (bits 2) or half of it.
        {8, 8, 12, 12, 0, 1.25, 6, 6, 7, 7, -0.5, -0.5, 1.6},
        {8, 8, 12, 12, 2, 1.25, 6, 6, 7, 7, 0.3, -0.5, 1.6},
        {8, 8, 12, 12, 1, 1.25, 6, 6, 7, 7, -0.1, -0.5, 1.6},
        {8, 8, 12, 12, 8, 1.25, 6, 6, 7, 7, -0.5, 0.3, 1.6},
        {8, 8, 12, 12, 10, 1.25, 6, 6, 7, 7, 0.3, 0.3, 1.6},
        {8, 8, 12, 12, 3, 1.25, 6, 6, 7, 7, -0.5, -0.5, 1.6}, // 3 acts as 0
    };
    for (const Case& c : cases) {
        CImageLayer l;
        rawLayer(l, c.w, c.h, 1, c.ox, c.oy, c.align, Bytes(size_t(c.w) * c.h, 200));
        const CScaledGeometry g = l.getScaledGeometry(c.scale);
        EXPECT_EQ(g.width, c.newW);
        EXPECT_EQ(g.height, c.newH);
        EXPECT_EQ(g.offsetX, c.newOx);
        EXPECT_EQ(g.offsetY, c.newOy);
        EXPECT_NEAR(g.startX, c.startX, 1e-12) << c.align;
        EXPECT_NEAR(g.startY, c.startY, 1e-12) << c.align;
        EXPECT_NEAR(g.step, c.step, 1e-12);
    }
    CImageLayer own;
    rawLayer(own, 5, 6, 1, -3, 2, 0, Bytes(30, 9));
    const CScaledGeometry same = own.getScaledGeometry(2.0);
    EXPECT_EQ(same.width, 5);
    EXPECT_EQ(same.offsetX, -3);
    EXPECT_EQ(same.startX, 0.0);
    EXPECT_EQ(same.step, 1.0);
}

TEST(ImageResampler, KernelTapsAndNormalisation) {
    struct Case {
        double step;
        int taps;
    };
    for (const Case& c : {Case{2.0, 12}, Case{0.5, 6}, Case{1.0, 6}, Case{1.6, 10}}) {
        for (int channels : {1, 2, 4}) {
            CResampleFilter f;
            f.update(3.0, c.step, channels);
            EXPECT_EQ(f.tapCount, c.taps) << c.step;
            EXPECT_EQ(f.kernelStride % 4, 0);
            for (int q = 0; q <= 1000; q += 7) {
                const float* k = f.kernel(q / 1000.0);
                double sum = 0;
                for (int j = 0; j < f.tapCount; ++j) {
                    sum += k[j * channels];
                    for (int ch = 1; ch < channels; ++ch) EXPECT_EQ(k[j * channels + ch], k[j * channels]);
                }
                EXPECT_NEAR(sum, 1.0, 1e-5) << "step " << c.step << " phase " << q;
            }
        }
    }
    // Phase 0 of an upscale is the identity: the tap at distance 0 carries everything.
    CResampleFilter up;
    up.update(3.0, 0.5, 1);
    const float* k0 = up.kernel(0.0);
    for (int j = 0; j < 6; ++j) EXPECT_NEAR(k0[j], j == 2 ? 1.0 : 0.0, 1e-6) << j;
}

TEST(ImageResampler, EdgeCases) {
    CImageResampler r;
    // One source pixel fills any width with its value.
    const Bytes one = {17, 200, 3, 90};
    for (int dw : {1, 5, 33}) {
        Bytes dst(size_t(dw) * 3 * 4, 0);
        ASSERT_EQ(r.resize(one.data(), 1, 1, dst.data(), dw, 3, 4, nullptr), 3);
        for (size_t i = 0; i < dst.size(); ++i) EXPECT_EQ(dst[i], one[i % 4]) << dw;
    }
    // Width or height 0: zero rows.
    Bytes dst(4 * 3, 77);
    EXPECT_EQ(r.resize(one.data(), 0, 5, dst.data(), 4, 3, 1, nullptr), 3);
    EXPECT_EQ(dst, Bytes(12, 0));
    // Refusals write nothing.
    Bytes untouched(16, 55);
    CImageResampleParams narrow;
    narrow.radius = 1.5;
    EXPECT_EQ(r.resize(one.data(), -1, 1, untouched.data(), 4, 4, 1, nullptr), 0);
    EXPECT_EQ(r.resize(one.data(), 1, 1, untouched.data(), 0, 4, 1, nullptr), 0);
    EXPECT_EQ(r.resize(nullptr, 1, 1, untouched.data(), 4, 4, 1, nullptr), 0);
    EXPECT_EQ(r.resize(untouched.data(), 1, 1, untouched.data(), 4, 4, 1, nullptr), 0);
    EXPECT_EQ(r.resize(one.data(), 1, 1, untouched.data(), 4, 4, 1, &narrow), 0);
    EXPECT_EQ(untouched, Bytes(16, 55));
}

TEST(ScaledCopy, CacheAndOwnScale) {
    const Bytes px = gradient(9, 7, 2);
    CImageLayer l;
    rawLayer(l, 9, 7, 2, 4, -6, 0, px);
    CImageLayer* own = l.getScaledCopy(2.0);
    ASSERT_NE(own, nullptr);
    EXPECT_NE(own, &l);
    EXPECT_TRUE(own->isEncoded);
    EXPECT_EQ(own->width, 9);
    EXPECT_EQ(own->height, 7);
    EXPECT_EQ(own->offsetX, 4);
    EXPECT_EQ(own->offsetY, -6);
    EXPECT_EQ(own->extraWidth, 0);
    EXPECT_EQ(own->extraHeight, 0);
    EXPECT_EQ(own->advance, 0.0);
    EXPECT_EQ(own->colorSlot, 1);
    EXPECT_EQ(own->level, px[0]);
    // Identical pixels: the same bytes as encoding the raw pixels directly.
    CImageLayer direct;
    direct.setGeometry(0, 2.0, 9, 7, 0, 0, 0, 0, 0, 0, 2, 0, px.data(), 16);
    direct.encodePixels(px.data(), 16);
    ASSERT_EQ(own->pixels.size(), direct.pixels.size());
    EXPECT_TRUE(
        std::equal(own->pixels.data(), own->pixels.data() + own->pixels.size(), direct.pixels.data()));

    EXPECT_EQ(l.getScaledCopy(2.0), own);
    CImageLayer* a = l.getScaledCopy(1.0);
    CImageLayer* b = l.getScaledCopy(1.0000001);
    EXPECT_NE(a, b);
    EXPECT_EQ(l.getScaledCopy(1.0), a);
    EXPECT_EQ(a->scale, 1.0);
    EXPECT_EQ(a->invScale, 1.0);
    EXPECT_EQ(l.scaledCopyCount(), 3);
    // An encoded layer is its own copy at every scale.
    EXPECT_EQ(direct.getScaledCopy(1.5), &direct);
    EXPECT_EQ(a->getScaledCopy(3.0), a);

    // An absurd display scale gives an empty copy instead of a vast allocation.
    CImageLayer* vast = l.getScaledCopy(1e7);
    EXPECT_EQ(vast->width, 0);
    EXPECT_EQ(vast->height, 0);

    // An empty raw layer gives an empty copy.
    CImageLayer empty;
    rawLayer(empty, 0, 4, 1, 0, 0, 0, {});
    CImageLayer* e = empty.getScaledCopy(1.0);
    EXPECT_EQ(e->width, 0);
    EXPECT_EQ(e->pixels.size(), 2 + 4 * e->height);
}

TEST(ScaledCopy, PixelsAgreeWithReference) {
    struct Case {
        int w, h, bpp, ox, oy;
        double scale;
    };
    std::vector<Case> cases;
    for (int bpp : {1, 2, 4})
        for (double s : {1.0, 1.5, 1.25, 4.0}) cases.push_back({23, 17, bpp, 5, 3, s});
    std::string input;
    std::vector<Bytes> ours;
    for (const Case& c : cases) {
        const Bytes px = gradient(c.w, c.h, c.bpp);
        CImageLayer l;
        rawLayer(l, c.w, c.h, c.bpp, c.ox, c.oy, 0, px);
        const CScaledGeometry g = l.getScaledGeometry(c.scale);
        Bytes dst(size_t(g.width) * g.height * c.bpp);
        CImageResampleParams p;
        p.stepX = p.stepY = -g.step;
        p.startX = g.startX;
        p.startY = g.startY;
        CImageResampler r;
        ASSERT_EQ(r.resize(px.data(), c.w, c.h, dst.data(), g.width, g.height, c.bpp, &p), g.height);
        ours.push_back(dst);
        // The cached copy is exactly the encoding of these pixels.
        CImageLayer* copy = l.getScaledCopy(c.scale);
        CImageLayer direct;
        direct.setGeometry(0, c.scale, g.width, g.height, 0, 0, 0, 0, 0, 0, c.bpp, 0, dst.data(), 8 * c.bpp);
        direct.encodePixels(dst.data(), 8 * c.bpp);
        ASSERT_EQ(copy->pixels.size(), direct.pixels.size());
        EXPECT_TRUE(
            std::equal(copy->pixels.data(), copy->pixels.data() + copy->pixels.size(), direct.pixels.data()));

        for (int32_t v : {c.w, c.h, c.bpp, g.width, g.height})
            input.append(reinterpret_cast<const char*>(&v), 4);
        for (double v : {g.startX, g.startY, g.step}) input.append(reinterpret_cast<const char*>(&v), 8);
        input.append(reinterpret_cast<const char*>(px.data()), px.size());
    }
    test::CTempFolder dir("resample");
    ASSERT_FALSE(dir.path().empty());
    const std::string in = dir.path() + "/cases.bin", out = dir.path() + "/out.bin";
    std::ofstream(in, std::ios::binary) << input;
    const std::string command =
        "/usr/bin/python3 '" + kDataDir + "/resample_reference.py' '" + in + "' '" + out + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const std::string expected = kel::test::readWholeFile(out);
    size_t at = 0;
    for (size_t i = 0; i < cases.size(); ++i) {
        ASSERT_LE(at + ours[i].size(), expected.size());
        int worst = 0;
        for (size_t k = 0; k < ours[i].size(); ++k)
            worst = std::max(worst, std::abs(int(ours[i][k]) - int(uint8_t(expected[at + k]))));
        EXPECT_LE(worst, 1) << cases[i].bpp << " bytes, scale " << cases[i].scale;
        at += ours[i].size();
    }
    EXPECT_EQ(at, expected.size());
}

// Eight threads asking for copies of two layers at three scales, each in its own order: one copy
// per (layer, scale), and every thread gets that one.
TEST(ScaledCopy, ConcurrentRequestsKeepOneCopy) {
    const Bytes px = gradient(40, 30, 4);
    CImageLayer layers[2];
    rawLayer(layers[0], 40, 30, 4, 1, 2, 0, px);
    rawLayer(layers[1], 40, 30, 4, 7, 0, 2, px);
    const double scales[] = {1.0, 1.5, 1.25};
    CImageLayer* seen[8][2][3] = {};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int k = 0; k < 6; ++k) {
                const int i = (k + t) % 6;
                seen[t][i % 2][i / 2] = layers[i % 2].getScaledCopy(scales[i / 2]);
            }
        });
    for (std::thread& th : threads) th.join();
    for (int l = 0; l < 2; ++l) {
        EXPECT_EQ(layers[l].scaledCopyCount(), 3);
        for (int s = 0; s < 3; ++s)
            for (int t = 0; t < 8; ++t) {
                EXPECT_EQ(seen[t][l][s], seen[0][l][s]);
                EXPECT_EQ(seen[t][l][s], layers[l].getScaledCopy(scales[s]));
            }
    }
}

namespace {

// Resampled copies of the same layer at a scale, made in turn by a fresh layer each time.
Bytes copyBytes(const Bytes& px, double scale) {
    CImageLayer l;
    rawLayer(l, 9, 7, 2, 4, -6, 0, px);
    CImageLayer* copy = l.getScaledCopy(scale);
    if (!copy) return {};
    return Bytes(copy->pixels.data(), copy->pixels.data() + copy->pixels.size());
}

} // namespace

// The resampler contexts that copies keep pooled are freed on request (an unloaded library would
// otherwise leave them allocated); copies made afterwards take new ones and come out the same.
TEST(ScaledCopy, ThePooledResamplersAreReleasedAndMadeAgain) {
    const Bytes px = gradient(9, 7, 2);
    const Bytes before = copyBytes(px, 1.5);
    ASSERT_GT(before.size(), 0u);
    EXPECT_GE(CImageLayer::releaseResamplerPool(), 1);
    EXPECT_EQ(CImageLayer::releaseResamplerPool(), 0);
    EXPECT_EQ(copyBytes(px, 1.5), before);
    EXPECT_EQ(CImageLayer::releaseResamplerPool(), 1);
}

} // namespace scaledcopytest
