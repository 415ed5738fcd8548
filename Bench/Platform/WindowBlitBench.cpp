// Putting a whole 790 × 630 point window on screen through the tile blit, at backing scale 1 and
// 2, with MIT-SHM and with XPutImage, beside a memcpy of the same bytes in the same run. The X
// server is an Xvfb of the benchmark's own (large enough that nothing is clipped); without the
// X11 backend or Xvfb the blit benchmarks report an error and only the memcpy runs.
#include "Platform/CX11Display.h"
#include "Platform/XvfbServer.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

namespace windowblitbench {

using namespace kel::platform;

namespace {

constexpr int kWidth = 790, kHeight = 630;

struct CBlitWorld {
    kel::test::CXvfbServer server{"2048x1536x24"};
    std::unique_ptr<CX11Display> display;
    std::unique_ptr<CSurface> surface;
    double scale = 0;

    bool ready(double b, std::string& why) {
        if (server.name().empty()) {
            why = "Xvfb did not start";
            return false;
        }
        if (!display) display = CX11Display::connect(server.name().c_str(), &why);
        if (!display) return false;
        if (scale != b) {
            surface.reset();
            display->setBackingScale(b);
            CSurfaceDesc d;
            d.frame = {0, 0, kWidth, kHeight};
            surface = display->createSurface(d, &why);
            if (!surface) return false;
            surface->show();
            display->sync();
            scale = b;
        }
        return true;
    }
};

CBlitWorld& world() {
    static CBlitWorld w;
    return w;
}

std::vector<uint8_t> pattern(int w, int h) {
    std::vector<uint8_t> px(size_t(w) * size_t(h) * 4);
    for (size_t i = 0; i < px.size(); ++i) px[i] = uint8_t(i * 7 + (i >> 12));
    return px;
}

void BM_Memcpy(benchmark::State& state) {
    const int b = int(state.range(0));
    const int w = kWidth * b, h = kHeight * b;
    std::vector<uint8_t> src = pattern(w, h), dst(src.size());
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), src.size());
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(src.size()));
}

void BM_WindowBlit(benchmark::State& state) {
    const int b = int(state.range(0));
    const bool shm = state.range(1) != 0;
    std::string why;
    CBlitWorld& wd = world();
    if (!wd.ready(b, why)) {
        state.SkipWithError(why.c_str());
        return;
    }
    wd.display->setUseSharedMemory(shm);
    if (shm && !wd.display->usesSharedMemory()) {
        state.SkipWithError("the server offers no MIT-SHM");
        return;
    }
    const int w = kWidth * b, h = kHeight * b;
    std::vector<uint8_t> px = pattern(w, h);
    for (auto _ : state) {
        wd.surface->blit(px.data(), w * 4, w, h, CPixelRect{0, 0, w, h}, 0, 0);
        // The frame is on screen when the server has handled it.
        wd.display->sync();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(px.size()));
}

} // namespace

BENCHMARK(BM_Memcpy)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WindowBlit)
    ->Args({1, 1})
    ->Args({1, 0})
    ->Args({2, 1})
    ->Args({2, 0})
    ->Unit(benchmark::kMillisecond);

} // namespace windowblitbench
