// Mouse moves across a 1,000-view window, each through the window's "mouse-move" handler: the
// hit test in the sector map, the hover chain update with its enter and exit events, the hint,
// and the move event on the view under the pointer. 10,000 moves per iteration along a path that
// sweeps the window row by row; the figure to read is the time per move (target: 20 us).
#include "Core/Base/CError.h"
#include "Core/Objects/CDefinitionCompiler.h"
#include "Core/Objects/CEventRegistry.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CObjectTypeRegistry.h"
#include "Core/Objects/CStdEventBridge.h"
#include "Core/Streams/CResourceMap.h"
#include "Platform/CMainRunLoop.h"
#include "UI/Editor/UITypes.h"
#include "UI/Views/CSectorMap.h"
#include "UI/Views/CView.h"
#include "UI/Views/CViewArea.h"
#include "UI/Views/CWindowRenderer.h"
#include "UI/Views/CWindowSharedData.h"
#include "UIBenchTypes.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace mousemovebench {

using namespace kel;

namespace {

using uibench::registerTypes;

void BM_MouseMoves(benchmark::State& state) {
    registerTypes();
    CMainRunLoop loop;
    loop.bindToCurrentThread();
    const int width = 1000, height = 600, views = 1000;
    uint32_t seed = 12345;
    auto next = [&seed](int range) {
        seed = seed * 1664525u + 1013904223u;
        return int((seed >> 8) % uint32_t(range));
    };
    auto box = [&](int w, int h) {
        return "placement=\"overlay\" alignment-h=\"left\" alignment-v=\"top\" width=\"" + std::to_string(w) +
               "\" height=\"" + std::to_string(h) + "\" outer-border=\"L" + std::to_string(next(width - w)) +
               " T" + std::to_string(next(height - h)) + "\"";
    };
    // Panels of ten views, one in ten of them a hint source, as an editor's controls are.
    std::string xml =
        "<editor><ui:ui-event-bridge name=\"ui\"><ui:window-shared-data name=\"window-shared-data\"/>"
        "<ui:dynamic-palette name=\"palette\"/><ui:view name=\"root\" is-root-view=\"true\" width=\"" +
        std::to_string(width) + "\" height=\"" + std::to_string(height) +
        "\" window-status-path=\"status\"><core:object name=\"status\"/>"
        "<ui:window-renderer name=\"window\"><ui:update-timer name=\"render-timer\"/>"
        "<ui:interval-timer name=\"update-actual-pos-timer\" interval=\"0.3\"/></ui:window-renderer>";
    for (int made = 0; made < views;) {
        xml += "<ui:view name=\"p" + std::to_string(made) + "\" hint=\"panel\" " +
               box(width / 5, height / 5) + ">";
        ++made;
        for (int k = 0; k < 9 && made < views; ++k, ++made)
            xml += "<ui:view name=\"v" + std::to_string(made) + "\" " + box(20 + next(150), 20 + next(100)) +
                   "/>";
        xml += "</ui:view>";
    }
    xml += "</ui:view></ui:ui-event-bridge></editor>";
    uibench::CBenchTree rig(xml);
    auto* root = rig.find<CView>("ui.root");
    auto* window = rig.find<CWindowRenderer>("ui.root.window");
    if (!root || !window) {
        state.SkipWithError("the editor did not build");
    } else {
        root->sectorMap()->rebuild(width, height, 1.0, root);
        // A serpentine sweep in 3-point steps: 10,000 positions, every one inside the window.
        std::vector<std::pair<double, double>> path;
        double x = 5, y = 5, dx = 3;
        while (path.size() < 10000) {
            path.emplace_back(x + 0.5, y + 0.5);
            x += dx;
            if (x > width - 5 || x < 5) {
                dx = -dx;
                x += dx;
                y += 7;
                if (y > height - 5) y = 5;
            }
        }
        CAttrMap parameters;
        parameters.findOrInsertCStr("is-button-l")->value.setInt(0);
        parameters.findOrInsertCStr("is-button-r")->value.setInt(0);
        CAttrValue& px = parameters.findOrInsertCStr("x")->value;
        CAttrValue& py = parameters.findOrInsertCStr("y")->value;
        int failures = 0;
        for (auto _ : state) {
            for (const auto& p : path) {
                px.setDouble(p.first);
                py.setDouble(p.second);
                if (CError* moveError = window->onMouseMove(parameters)) {
                    ++failures;
                    CError::destroy(moveError);
                }
            }
        }
        if (failures) state.SkipWithError("a move failed");
        state.SetItemsProcessed(state.iterations() * int64_t(path.size()));
        // Seconds per move, printed in us.
        state.counters["us_per_move"] = benchmark::Counter(
            double(state.iterations()) * double(path.size()),
            benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::kIs1000);
    }
    rig.release();
    loop.clear();
}
BENCHMARK(BM_MouseMoves)->Unit(benchmark::kMillisecond);

} // namespace

} // namespace mousemovebench
