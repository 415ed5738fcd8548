// Image layers: run-length blits of 1-, 2- and 4-byte layers, opaque and translucent, clipped in
// the middle of runs, in destination pixels and bytes per second beside memcpy of the same pixel
// bytes (row by row, the same clip) in the same run; the resampler from scale 2 to 1, 1.5, 1.25
// and 4 for each pixel size, in destination pixels per second (one core); and a line of 1,000
// glyphs drawn from their scaled copies.
#include "Other/CColor.h"
#include "Other/CImageLayer.h"
#include "Other/CImageResampler.h"
#include "Other/CLinearBitmap.h"
#include "Other/CPreparedImage.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace imagebench {

using namespace kel;

namespace {

constexpr int kW = 1000, kH = 600;
const CRasterRect kClip{7, 3, kW - 14, kH - 6}; // cuts the first and last runs of every row

// Art-like rows: long opaque stretches (varying colour, so 2- and 4-byte runs are kind 2) with
// two-pixel translucent edges and short transparent gaps.
std::vector<uint8_t> artPixels(int bpp) {
    std::vector<uint8_t> px(size_t(kW) * kH * bpp, 0);
    const int alphaIndex = bpp == 1 ? 0 : bpp == 2 ? 1 : 3;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const int phase = (x + y / 3) % 120;
            const int a = phase < 6 ? 0 : phase < 8 || phase > 117 ? 90 + phase : 255;
            uint8_t* p = &px[(size_t(y) * kW + x) * bpp];
            p[alphaIndex] = uint8_t(a);
            for (int c = 0; c < alphaIndex; ++c) p[c] = uint8_t(x * (c + 1) + y);
        }
    return px;
}

CImageLayer& artLayer(int bpp) {
    static std::unique_ptr<CImageLayer> layers[5];
    std::unique_ptr<CImageLayer>& l = layers[bpp];
    if (!l) {
        const std::vector<uint8_t> px = artPixels(bpp);
        l = std::make_unique<CImageLayer>();
        l->setGeometry(0, 1.0, kW, kH, 0, 0, 0, 0, 0, 0, bpp, 255, px.data(), 8 * bpp);
        l->encodePixels(px.data(), 8 * bpp);
    }
    return *l;
}

const CColor& ramp() {
    static const CColor c = [] {
        CColor k;
        k.buildLabRamp(255, 140, 20, 0.7, 1.0, 0);
        return k;
    }();
    return c;
}

void setClipCounters(benchmark::State& state) {
    const int64_t pixels = int64_t(state.iterations()) * kClip.width * kClip.height;
    state.SetItemsProcessed(pixels);
    state.SetBytesProcessed(pixels * 4);
}

// range(0): bytes per pixel; range(1): 0 opaque, 1 translucent.
void BM_RunLengthBlit(benchmark::State& state) {
    const int bpp = int(state.range(0));
    CImageLayer& layer = artLayer(bpp);
    CLinearBitmap bm;
    bm.resize(kW, kH, true);
    CPreparedImage p;
    p.setup(&layer, &ramp(), true, state.range(1) ? 0.6 : 1.0);
    for (auto _ : state) {
        bm.drawPreparedImage(p, 0, 0, kClip);
        benchmark::ClobberMemory();
    }
    setClipCounters(state);
    state.SetLabel(std::string(state.range(1) ? "translucent" : "opaque") + ", " + std::to_string(bpp) +
                   " bytes");
}

void BM_BlitMemcpy(benchmark::State& state) {
    CLinearBitmap a, b;
    a.resize(kW, kH, true);
    b.resize(kW, kH, true);
    for (auto _ : state) {
        for (int y = kClip.y; y < kClip.y + kClip.height; ++y)
            std::memcpy(b.pixelAt(kClip.x, y), a.pixelAt(kClip.x, y), size_t(kClip.width) * 4);
        benchmark::ClobberMemory();
    }
    setClipCounters(state);
}

// range(0): bytes per pixel; range(1): target scale x 100 (from 2).
void BM_Resample(benchmark::State& state) {
    const int bpp = int(state.range(0));
    const double scale = state.range(1) / 100.0;
    const int w = 400, h = 300;
    std::vector<uint8_t> src(size_t(w) * h * bpp);
    for (size_t i = 0; i < src.size(); ++i) src[i] = uint8_t(i * 13 + i / 977);
    CImageLayer layer;
    layer.setGeometry(0, 2.0, w, h, 3, 5, 0, 0, 0, 0, bpp, 0, src.data(), 8 * bpp);
    const CScaledGeometry g = layer.getScaledGeometry(scale);
    std::vector<uint8_t> dst(size_t(g.width) * g.height * bpp);
    CImageResampleParams params;
    params.stepX = params.stepY = -g.step;
    params.startX = g.startX;
    params.startY = g.startY;
    CImageResampler r;
    for (auto _ : state) {
        benchmark::DoNotOptimize(r.resize(src.data(), w, h, dst.data(), g.width, g.height, bpp, &params));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * g.width * g.height);
    state.SetLabel("2 -> " + std::to_string(scale).substr(0, 4) + ", " + std::to_string(bpp) + " bytes");
}

// 1,000 glyphs of 95 shapes (11 x 15 coverage at scale 2, copies at scale 1) along text lines.
void BM_GlyphRun(benchmark::State& state) {
    std::vector<std::unique_ptr<CImageLayer>> glyphs;
    for (int k = 0; k < 95; ++k) {
        std::vector<uint8_t> px(11 * 15);
        for (int i = 0; i < 11 * 15; ++i) {
            const int x = i % 11, y = i / 11;
            px[size_t(i)] = uint8_t((x + k) % 4 == 0 || (y + k) % 5 == 0 ? 255 : (x * y + k) % 3 ? 0 : 128);
        }
        auto l = std::make_unique<CImageLayer>();
        l->setGeometry(0, 2.0, 11, 15, 1, -15, 0, 0, 0, 13.5, 1, 255, px.data(), 8);
        l->pixels.allocate(int32_t(px.size()));
        std::memcpy(l->pixels.data(), px.data(), px.size());
        l->getScaledCopy(1.0);
        glyphs.push_back(std::move(l));
    }
    CLinearBitmap bm;
    bm.resize(kW, kH, true);
    CColor black;
    black.buildLinearRamp(20, 20, 20);
    const CRasterRect all{0, 0, kW, kH};
    for (auto _ : state) {
        double pen = 0;
        int line = 12;
        for (int i = 0; i < 1000; ++i) {
            CImageLayer* copy = glyphs[size_t(i % 95)]->getScaledCopy(1.0);
            CPreparedImage p;
            p.setup(copy, &black, false, 1.0);
            bm.drawPreparedImage(p, int(pen), line, all);
            pen += 6.75;
            if (pen > kW - 10) {
                pen = 0;
                line += 12;
            }
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 1000);
}

} // namespace

BENCHMARK(BM_RunLengthBlit)->ArgsProduct({{1, 2, 4}, {0, 1}});
BENCHMARK(BM_BlitMemcpy);
BENCHMARK(BM_Resample)->ArgsProduct({{1, 2, 4}, {100, 150, 125, 400}});
BENCHMARK(BM_GlyphRun);

} // namespace imagebench
