// The hover update of the product's equaliser curve on every mouse move, with 32 bands drawn and
// the add-band marker's search of the summed response curve near the pointer (the pointer moves
// along a path over the plot, mostly between the bands, so the marker search runs on most moves).
// Target: one hover update within 50 us.
#include "CurveBandsWorld.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace controlsurfacehoverbench {

namespace {

using namespace kel;

void BM_CurveHoverUpdate(benchmark::State& state) {
    uibench::CCurveBandsWorld world;
    if (!world.ready) {
        state.SkipWithError("the product editor did not open with its bands");
        return;
    }
    const double width = world.surface->hitMap().plotSize[0], height = world.surface->hitMap().plotSize[1];
    double x = 3.0;
    int64_t moves = 0, markers = 0, hovered = 0;
    for (auto _ : state) {
        // A slow wave around the middle row, where the summed curve runs.
        const double y = height * (0.5 + 0.1 * std::sin(x / 37.0));
        world.pointAt(x, y);
        if (CError* error = world.surface->updateHover(true, x, y)) {
            CError::destroy(error);
            state.SkipWithError("the hover update failed");
            break;
        }
        ++moves;
        markers +=
            world.surface->hover().addBandMarker[0] != 0.0 || world.surface->hover().addBandMarker[1] != 0.0;
        hovered += !world.surface->hover().hoveredPoints.empty();
        x = x + 3.0 > width - 3.0 ? 3.0 : x + 3.0;
    }
    state.counters["marker-share"] = moves ? double(markers) / double(moves) : 0.0;
    state.counters["hover-share"] = moves ? double(hovered) / double(moves) : 0.0;
}
BENCHMARK(BM_CurveHoverUpdate)->Unit(benchmark::kMicrosecond);

} // namespace

} // namespace controlsurfacehoverbench
