// The software raster's hot paths: fills, rectangle copies, blends and XOR on a 240 x 144 tile
// and a 1000 x 600 canvas in bytes written per second, each beside memcpy of the same bytes in
// the same run (the memory system's limit); the row blend on every kernel set this processor
// runs; brush strokes of 1,000 points (time per stroke, dabs per second); and a graph fill of a
// 1000 x 300 area.
#include "Other/CBrush.h"
#include "Other/CColor.h"
#include "Other/CLinearBitmap.h"
#include "Other/RasterBlend.h"
#include "Other/RasterShade.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace rasterbench {

using namespace kel;

namespace {

struct CSize {
    int w, h;
};
constexpr CSize kSizes[] = {{240, 144}, {1000, 600}};

const CColor& orange() {
    static const CColor c = [] {
        CColor k;
        k.buildLinearRamp(255, 128, 0);
        return k;
    }();
    return c;
}

void prepare(CLinearBitmap& bm, const benchmark::State& state) {
    const CSize s = kSizes[state.range(0)];
    bm.resize(s.w, s.h, true);
    for (int i = 0; i < s.w * s.h * 4; ++i) bm.pixels[i] = uint8_t(i * 7);
}

void setBytes(benchmark::State& state, const CLinearBitmap& bm) {
    state.SetBytesProcessed(int64_t(state.iterations()) * bm.stride * bm.height);
    state.SetLabel(std::to_string(bm.width) + "x" + std::to_string(bm.height));
}

void BM_Memcpy(benchmark::State& state) {
    CLinearBitmap a, b;
    prepare(a, state);
    prepare(b, state);
    for (auto _ : state) {
        std::memcpy(b.pixels, a.pixels, size_t(a.stride) * a.height);
        benchmark::ClobberMemory();
    }
    setBytes(state, a);
}

void BM_FillRect(benchmark::State& state) {
    CLinearBitmap bm;
    prepare(bm, state);
    for (auto _ : state) {
        bm.fillRect({0, 0, bm.width, bm.height}, orange(), 255, 1.0);
        benchmark::ClobberMemory();
    }
    setBytes(state, bm);
}

void BM_CopyRectFrom(benchmark::State& state) {
    CLinearBitmap a, b;
    prepare(a, state);
    prepare(b, state);
    // The whole bitmap as a rectangle copy row by row (the single block copy is memcpy itself).
    for (auto _ : state) {
        b.copyRectFrom(a, {0, 0, a.width - 1, a.height});
        benchmark::ClobberMemory();
    }
    setBytes(state, a);
}

void BM_BlendRectFrom(benchmark::State& state) {
    CLinearBitmap a, b;
    prepare(a, state);
    prepare(b, state);
    for (auto _ : state) {
        b.blendRectFrom(a, {0, 0, a.width, a.height}, 0.5); // a = 16384
        benchmark::ClobberMemory();
    }
    setBytes(state, a);
}

void BM_BlendFill(benchmark::State& state) {
    CLinearBitmap bm;
    prepare(bm, state);
    for (auto _ : state) {
        bm.fillRect({0, 0, bm.width, bm.height}, orange(), 255, 0.5);
        benchmark::ClobberMemory();
    }
    setBytes(state, bm);
}

void BM_XorRect(benchmark::State& state) {
    CLinearBitmap bm;
    prepare(bm, state);
    for (auto _ : state) {
        bm.xorRect({0, 0, bm.width, bm.height}, 0xFF40FFFFu);
        benchmark::ClobberMemory();
    }
    setBytes(state, bm);
}

// The row blend by kernel set: 0 scalar, 1 SSSE3, 2 AVX2 (skipped where the processor lacks it).
void BM_BlendKernel(benchmark::State& state) {
    const CBlendKernels* sets[] = {&scalarBlendKernels(), ssse3BlendKernels(), avx2BlendKernels()};
    const CBlendKernels* k = sets[state.range(1)];
    if (!k) {
        state.SkipWithError("not on this processor");
        return;
    }
    CLinearBitmap a, b;
    prepare(a, state);
    prepare(b, state);
    for (auto _ : state) {
        for (int y = 0; y < a.height; ++y) k->blendRow(b.pixelAt(0, y), a.pixelAt(0, y), a.width, 16384);
        benchmark::ClobberMemory();
    }
    setBytes(state, a);
    state.SetLabel(std::string(k->name) + " " + std::to_string(a.width) + "x" + std::to_string(a.height));
}

// The shading rows by kernel set (0 scalar, 1 SSE4.1, 2 AVX2): the light of the editor's
// spotlight (radius 640 pixels, centre at 474, 252, as at scale 2), its panels' brightness
// scale, and the light blended from weights kept from an earlier paint (mode 2), over the whole
// canvas.
void BM_ShadeKernel(benchmark::State& state) {
    const CShadeKernels* sets[] = {&scalarShadeKernels(), sse41ShadeKernels(), avx2ShadeKernels()};
    const CShadeKernels* k = sets[state.range(1)];
    if (!k) {
        state.SkipWithError("not on this processor");
        return;
    }
    double table[101];
    for (int i = 0; i < 100; ++i) {
        const double x = 0.07 * i;
        table[i] = 32768.0 * (11.768513091756 - x) /
                   (0.7445819484211781 * i + 11.768513091756 + x * x * (x * x + 5.82967906616499));
    }
    table[100] = 32768.0 * 0.0017196962734455372;
    // Arg 0: the whole canvas at scale 2 (memory-bound); 1: one paint tile, as a paint meets
    // it (in cache).
    const bool tile = state.range(2) == 1;
    CLinearBitmap a;
    a.resize(tile ? 240 : 1580, tile ? 144 : 1260, true);
    for (int i = 0; i < a.width * a.height * 4; ++i) a.pixels[i] = uint8_t(i * 7);
    CLightRow row;
    row.table = table;
    row.centerX = 474.0;
    row.k = (1.5 / 640.0) * (1.5 / 640.0) * 14.285714285714285;
    row.light = 0x00C8B4A0;
    const bool light = state.range(0) == 0, kept = state.range(0) == 2;
    std::vector<uint16_t> weights;
    if (kept) {
        weights.resize(size_t(a.width) * size_t(a.height));
        for (int y = 0; y < a.height; ++y) {
            row.dy2 = (y - 252.0) * (y - 252.0);
            k->lightWeightRow(weights.data() + size_t(y) * size_t(a.width), a.width, 0, row);
        }
    }
    for (auto _ : state) {
        for (int y = 0; y < a.height; ++y) {
            if (kept) {
                k->lightRowWeighted(a.pixelAt(0, y), a.width, weights.data() + size_t(y) * size_t(a.width),
                                    row.light);
            } else if (light) {
                row.dy2 = (y - 252.0) * (y - 252.0);
                k->lightRow(a.pixelAt(0, y), a.width, 0, row);
            } else {
                k->scaleRow(a.pixelAt(0, y), a.width, 74186);
            }
        }
        benchmark::ClobberMemory();
    }
    setBytes(state, a);
    state.SetLabel(std::string(kept    ? "light from kept weights "
                               : light ? "light "
                                       : "scale ") +
                   k->name + (tile ? " tile" : ""));
}

// A 1,000-point curve across a 1000 x 300 canvas, as the EQ curve is drawn: one point per
// column with a gentle wave and some steep steps.
std::vector<double> curve() {
    std::vector<double> p;
    for (int k = 0; k < 1000; ++k) {
        p.push_back(k + 0.3);
        p.push_back(150 + 90 * std::sin(k * 0.02) + ((k / 97) % 2 ? 25 : 0));
    }
    return p;
}

void BM_Stroke(benchmark::State& state) {
    const double widths[] = {1.5, 3, 15};
    const double scale = double(state.range(1));
    const double width = widths[state.range(0)] * scale;
    CLinearBitmap bm;
    bm.resize(1000, 300, true);
    const std::vector<double> pts = curve();
    CPathFill f;
    f.points = pts.data();
    f.count = 1000;
    f.color = &orange();
    f.brush = &CBrushCache::getBrush(width);
    // Dabs per stroke, by the spacing rule (segment length * 3.7 / width, at least one, plus the end).
    int64_t dabs = 1;
    for (int i = 0; i + 1 < 1000; ++i) {
        const double dx = pts[2 * i + 2] - pts[2 * i], dy = pts[2 * i + 3] - pts[2 * i + 1];
        dabs += std::max<int64_t>(1, int64_t(std::floor(std::sqrt(dx * dx + dy * dy) * 3.7 / width)));
    }
    for (auto _ : state) {
        CLinearBitmap::strokePath(bm, f, 0, 0, {0, 0, 1000, 300});
        benchmark::ClobberMemory();
    }
    state.counters["dabs/s"] =
        benchmark::Counter(double(dabs) * state.iterations(), benchmark::Counter::kIsRate);
    state.SetLabel("width " + std::to_string(widths[state.range(0)]) + " scale " +
                   std::to_string(int(scale)));
}

void BM_GraphFill(benchmark::State& state) {
    CLinearBitmap bm;
    bm.resize(1000, 300, true);
    const std::vector<double> pts = curve();
    CPathFill f;
    f.points = pts.data();
    f.count = 1000;
    f.color = &orange();
    f.opacity = state.range(0) ? 0.8 : 1.0;
    f.alphaGradient = state.range(0) != 0;
    f.edgeRamp = true;
    f.gradientHeight = 300;
    f.kneePosition = state.range(0) ? 0.5 : 1.0;
    f.topFactor = 1.35;
    f.kneeFactor = 0.85;
    for (auto _ : state) {
        CLinearBitmap::fillGraph(bm, f, 0, 0, {0, 0, 1000, 300});
        benchmark::ClobberMemory();
    }
    state.SetLabel(state.range(0) ? "opacity gradient" : "colour gradient");
}

} // namespace

BENCHMARK(BM_Memcpy)->DenseRange(0, 1);
BENCHMARK(BM_FillRect)->DenseRange(0, 1);
BENCHMARK(BM_CopyRectFrom)->DenseRange(0, 1);
BENCHMARK(BM_BlendRectFrom)->DenseRange(0, 1);
BENCHMARK(BM_BlendFill)->DenseRange(0, 1);
BENCHMARK(BM_XorRect)->DenseRange(0, 1);
BENCHMARK(BM_BlendKernel)->ArgsProduct({{0, 1}, {0, 1, 2}});
BENCHMARK(BM_ShadeKernel)->ArgsProduct({{0, 1, 2}, {0, 1, 2}, {0, 1}});
BENCHMARK(BM_Stroke)->ArgsProduct({{0, 1, 2}, {1, 2}})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GraphFill)->DenseRange(0, 1)->Unit(benchmark::kMicrosecond);

} // namespace rasterbench
