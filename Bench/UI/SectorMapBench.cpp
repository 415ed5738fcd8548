// The sector map and the colour overlays: rebuilding the tile lists of 1,000 and 5,000 views at
// 1000 x 600 pixels and at 2560 x 1440 units at pixel scale 2 (5120 x 2880 pixels); moving one
// view across tiles; hit tests on a 1,000-view window; and the spotlight and the multiplier
// gradient over one 240 x 144 tile beside memcpy of the same bytes.
//
// A rebuild that changes the column count reuses the tiles that still fit and refills every
// tile's lists in one walk of the tree; the benchmark alternates between the window size and one
// column less, so each iteration is such a rebuild (it also makes and frees one column of tiles).
#include "Core/Base/CError.h"
#include "Core/Objects/CDefinitionCompiler.h"
#include "Core/Objects/CEventRegistry.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CObjectTypeRegistry.h"
#include "Core/Objects/CStdEventBridge.h"
#include "Core/Streams/CResourceMap.h"
#include "Other/CColor.h"
#include "UI/Controls/CGradientBase.h"
#include "UI/Controls/CSpotlightBase.h"
#include "UI/Editor/UITypes.h"
#include "UI/Views/CSectorMap.h"
#include "UI/Views/CView.h"
#include "UIBenchTypes.h"

#include <benchmark/benchmark.h>

#include <memory>

#include <cstring>
#include <string>
#include <vector>

namespace sectormapbench {

using namespace kel;

namespace {

using uibench::registerTypes;

// An editor of the given size (units) holding panels (a fifth of the window wide and high) of
// ten views each, at pseudo-random places
// and sizes (20 to 220 units), built and laid out at a pixel scale.
class CBenchEditor {
public:
    CBenchEditor(int views, int width, int height, double scale, const std::string& extra = "") {
        registerTypes();
        uint32_t seed = 12345;
        auto next = [&seed](int range) {
            seed = seed * 1664525u + 1013904223u;
            return int((seed >> 8) % uint32_t(range));
        };
        std::string xml =
            "<editor><ui:ui-event-bridge name=\"ui\"><ui:window-shared-data name=\"window-shared-data\"/>"
            "<ui:dynamic-palette name=\"palette\"/><ui:view name=\"root\" is-root-view=\"true\" width=\"" +
            std::to_string(width) + "\" height=\"" + std::to_string(height) + "\">" + extra;
        auto box = [&](int w, int h) {
            return "placement=\"overlay\" alignment-h=\"left\" alignment-v=\"top\" width=\"" +
                   std::to_string(w) + "\" height=\"" + std::to_string(h) + "\" outer-border=\"L" +
                   std::to_string(next(width - w)) + " T" + std::to_string(next(height - h)) + "\"";
        };
        int made = 0;
        while (made < views) {
            xml += "<ui:view name=\"p" + std::to_string(made) + "\" " + box(width / 5, height / 5) + ">";
            ++made;
            for (int k = 0; k < 9 && made < views; ++k, ++made)
                xml += "<ui:view name=\"v" + std::to_string(made) + "\" " +
                       box(20 + next(200), 20 + next(200)) + "/>";
            xml += "</ui:view>";
        }
        xml += "</ui:view></ui:ui-event-bridge></editor>";
        m_rig = std::make_unique<uibench::CBenchTree>(xml);
        tree = m_rig->tree();
        root = m_rig->find<CView>("ui.root");
        if (root && scale != 1.0) {
            double* record = root->area()->scaleRecord();
            record[0] = scale, record[1] = 1 / scale, record[2] = scale, record[3] = 1 / scale;
            root->area()->setScaleVariables(scale, scale);
            root->area()->setFixedWidth(width * scale);
            root->area()->setFixedHeight(height * scale);
            CError::destroy(root->updateLayout());
        }
    }
    ~CBenchEditor() { m_rig.reset(); }
    CObject* tree = nullptr;
    CView* root = nullptr;

private:
    std::unique_ptr<uibench::CBenchTree> m_rig;
};

void BM_Rebuild(benchmark::State& state) {
    const int views = int(state.range(0));
    const bool large = state.range(1) != 0;
    const double scale = large ? 2.0 : 1.0;
    CBenchEditor editor(views, large ? 2560 : 1000, large ? 1440 : 600, scale);
    if (!editor.root) {
        state.SkipWithError("no root view");
        return;
    }
    const double w = editor.root->area()->clipRect().width, h = editor.root->area()->clipRect().height;
    CSectorMap& map = *editor.root->sectorMap();
    map.rebuild(w, h, scale, editor.root);
    const int tiles = map.columns() * map.rows();
    const double narrower = w - map.tileWidth();
    bool full = false;
    for (auto _ : state) {
        full = !full;
        map.rebuild(full ? w : narrower, h, scale, editor.root);
    }
    state.counters["views"] = views;
    state.counters["tiles"] = tiles;
}
BENCHMARK(BM_Rebuild)
    ->Args({1000, 0})
    ->Args({5000, 0})
    ->Args({1000, 1})
    ->Args({5000, 1})
    ->Unit(benchmark::kMillisecond);

void BM_MoveView(benchmark::State& state) {
    CBenchEditor editor(1000, 1000, 600, 1.0);
    CSectorMap& map = *editor.root->sectorMap();
    map.rebuild(1000, 600, 1.0, editor.root);
    CView* view = dynamic_cast<CView*>(editor.tree->findObject(CString("ui.root.p0.v1")));
    const CLayoutRect a{100, 100, 150, 100}, b{400, 250, 150, 100};
    map.moveView(view, view->sectorClipRect(), a);
    bool there = false;
    for (auto _ : state) {
        there = !there;
        map.moveView(view, there ? a : b, there ? b : a);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MoveView);

void BM_HitTest(benchmark::State& state) {
    CBenchEditor editor(1000, 1000, 600, 1.0);
    CSectorMap& map = *editor.root->sectorMap();
    map.rebuild(1000, 600, 1.0, editor.root);
    std::vector<std::pair<double, double>> points;
    uint32_t seed = 99;
    for (int i = 0; i < 4096; ++i) {
        seed = seed * 1664525u + 1013904223u;
        const double x = (seed >> 8) % 1000;
        seed = seed * 1664525u + 1013904223u;
        points.emplace_back(x + 0.25, (seed >> 8) % 600 + 0.25);
    }
    size_t i = 0;
    for (auto _ : state) {
        const auto& p = points[i++ & 4095];
        benchmark::DoNotOptimize(map.hitTest(p.first, p.second, false, false));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HitTest);

// One tile of 240 x 144 pixels with the overlay over it.
template <class T>
void overlayOverTile(benchmark::State& state, const char* type, const char* attrs) {
    CBenchEditor editor(0, 240, 144, 1.0,
                        std::string("<") + type +
                            " name=\"o\" placement=\"overlay\" width=\"100%\" height=\"100%\" " + attrs +
                            "/>");
    T* overlay = dynamic_cast<T*>(editor.tree->findObject(CString("ui.root.o")));
    CSectorMap& map = *editor.root->sectorMap();
    map.rebuild(240, 144, 1.0, editor.root);
    CSectorMap::CTile* tile = map.tileAt(0, 0);
    std::memset(tile->canvas.pixels, 90, size_t(tile->canvas.stride) * tile->canvas.height);
    tile->target = &tile->canvas;
    tile->paintRect = tile->validRect;
    CColor light;
    light.buildLinearRamp(255, 240, 200);
    if constexpr (std::is_same_v<T, CSpotlightBase>) overlay->color = &light;
    overlay->prepareForPaint();
    for (auto _ : state) {
        overlay->draw(tile);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 240 * 144);
    state.SetBytesProcessed(state.iterations() * 240 * 144 * 4);
}

void BM_SpotlightTile(benchmark::State& state) {
    overlayOverTile<CSpotlightBase>(state, "ui:spotlight-base",
                                    "brightness=\"1\" center-x=\"30%\" center-y=\"20%\" radius=\"320\"");
}
BENCHMARK(BM_SpotlightTile);

void BM_GradientMultiplierTile(benchmark::State& state) {
    overlayOverTile<CGradientBase>(
        state, "ui:gradient-base",
        "mult-top=\"1\" mult-center=\"1.2\" mult-bottom=\"1\" draw-opacity=\"0.66\"");
}
BENCHMARK(BM_GradientMultiplierTile);

void BM_MemcpyTile(benchmark::State& state) {
    std::vector<uint8_t> a(240 * 144 * 4, 90), b(240 * 144 * 4);
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), a.size());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 240 * 144);
    state.SetBytesProcessed(state.iterations() * 240 * 144 * 4);
}
BENCHMARK(BM_MemcpyTile);

} // namespace

} // namespace sectormapbench
