// The EQ areas on the product's editor and instance, headless: loading a 64-row area table (file
// read, rows checked, the areas written into their parameters as one undo step; target 5 ms),
// and laying out and drawing 64 enabled areas with their captions at the display's size
// (rectangles, caption text and placement, the fills and the captions' text; target 1 ms).
#include "Core/Base/CError.h"
#include "Other/CLinearBitmap.h"
#include "Platform/CMainRunLoop.h"
#include "ProductEditorWorld.h"
#include "Support/TempFolder.h"
#include "UI/Binding/CUIParam.h"
#include "UI/ControlSurface/CEQAreas.h"
#include "UI/Text/CTextView.h"
#include "UI/Views/CSectorMap.h"
#include "UI/Views/CViewArea.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <fstream>
#include <string>

namespace eqareasbench {

using namespace kel;

namespace {

constexpr const char* kAreasBenchPath = "ui.main-window.display-panel.eq-areas";

// The product editor with its areas overlay found and every area parameter active.
struct CAreasBenchEditor {
    // Every failure ends with areas null: the world not ready, no tree, no object of the right
    // type at the path, or a single parameter missing or inactive. The benchmarks therefore test
    // only areas. The tree may still be open in that case, and the destructor closes it.
    CAreasBenchEditor() {
        uibench::CProductEditorWorld& world = uibench::productEditorWorld();
        if (!world.ready) return;
        loop.bindToCurrentThread();
        tree = world.open();
        areas = tree ? dynamic_cast<CEQAreas*>(tree->findObject(CString(kAreasBenchPath))) : nullptr;
        if (!areas) return;
        // Checking each role here is what lets the benchmarks call uiParam(role)-> without a null
        // test.
        for (int32_t role = 0; role < CEQAreas::kParamCount; ++role) {
            CUIParam* p = areas->uiParam(CEQAreas::Param(role));
            if (!p || !p->isActive()) {
                areas = nullptr;
                return;
            }
        }
    }
    ~CAreasBenchEditor() {
        // The destructor body runs before the members are destroyed, so the run loop still exists
        // while the tree is torn down. The areas pointer leads into the tree and ends with it.
        if (tree) tree->destroy();
    }
    CMainRunLoop loop;
    CObject* tree = nullptr;
    CEQAreas* areas = nullptr;
};

std::string areaTableText() {
    std::string text = "Enabled;Title;Color;FreqLow;FreqHigh;Height;VertPos\r\n";
    for (int i = 0; i < 64; ++i) {
        // Low edges rise evenly on a log scale: row 0 starts at 20 Hz, row 32 at about 632 Hz, row
        // 63 at about 17,954 Hz. Neighbouring edges differ by a factor of about 1.114, so with
        // high = low * 1.1 the areas do not overlap (20 to 22 Hz, then from about 22.28 Hz).
        const double low = 20.0 * std::pow(1000.0, i / 64.0);
        text += "1;Area " + std::to_string(i + 1) + ";" + std::to_string(i % 16) + ";" + std::to_string(low) +
                ";" + std::to_string(low * 1.1) + ";" + std::to_string(i % 11) + ";" +
                std::to_string(i % 12) + "\r\n";
    }
    return text;
}

void BM_EQAreaTableLoad64(benchmark::State& state) {
    CAreasBenchEditor editor;
    if (!editor.areas) {
        state.SkipWithError("no areas view with active parameters");
        return;
    }
    test::CTempFolder folder("eqareas-bench");
    // The temporary stream closes at the end of this statement, so the whole table is on disk
    // before the first load.
    std::ofstream(folder.path() + "/areas.csv", std::ios::binary) << areaTableText();
    CAttrMap args;
    args.findOrInsertCStr("path")->value.setText(CString((folder.path() + "/").c_str()));
    args.findOrInsertCStr("filename")->value.setText(CString("areas.csv"));
    for (auto _ : state) {
        if (CError* e = editor.areas->runEvent(CString("perform-csv-load"), args)) {
            CError::destroy(e);
            // SkipWithError does not leave the loop by itself, hence the break.
            state.SkipWithError("load failed");
            break;
        }
    }
    // Catches a load that reports no error yet leaves another count; it stands after the loop to
    // stay out of the measured time.
    if (editor.areas->uiParam(CEQAreas::kCount)->getValue(0).v[0] != 64.0)
        state.SkipWithError("not 64 areas");
}

void BM_EQAreasLayoutAndDraw64(benchmark::State& state) {
    CAreasBenchEditor editor;
    if (!editor.areas) {
        state.SkipWithError("no areas view with active parameters");
        return;
    }
    CEQAreas* areas = editor.areas;
    auto write = [&](CEQAreas::Param role, int32_t e, double v) {
        CUIValue x;
        x.v[0] = v;
        areas->uiParam(role)->setValue(e, -1, x);
    };
    write(CEQAreas::kCount, 0, 64);
    for (int32_t i = 0; i < 64; ++i) {
        const double low = 20.0 * std::pow(1000.0, i / 64.0);
        areas->uiParam(CEQAreas::kTitle)->setValueText(i, CString(("Area " + std::to_string(i + 1)).c_str()));
        write(CEQAreas::kColor, i, i % 16);
        write(CEQAreas::kLowFreq, i, low);
        // Wider than in the table: a factor of 1.3 reaches past the next two low edges (20 to 26
        // Hz against 22.28 and 24.82 Hz), so neighbouring areas overlap.
        write(CEQAreas::kHighFreq, i, low * 1.3);
        write(CEQAreas::kHeight, i, 1 + i % 11);
        write(CEQAreas::kVertPos, i, i % 12);
        write(CEQAreas::kEnable, i, 1);
    }
    // The display's size at scale 1.
    const CLayoutRect total{0, 0, 770, 440};
    // Runs once, untimed; the rounds below repeat only layoutAreas. The bitmap and both tile
    // rectangles repeat this size and must change with it.
    if (CError* e = areas->handleViewAreaUpdate(total, total)) {
        CError::destroy(e);
        state.SkipWithError("layout failed");
        return;
    }
    CLinearBitmap bitmap;
    bitmap.resize(770, 440, true);
    CSectorMap::CTile tile;
    tile.target = &bitmap;
    tile.windowRect = CRasterRect{0, 0, 770, 440};
    tile.paintRect = CRasterRect{0, 0, 770, 440};
    int64_t captions = 0;
    for (auto _ : state) {
        if (CError* e = areas->layoutAreas()) {
            CError::destroy(e);
            state.SkipWithError("layout failed");
            break;
        }
        // The loop does not clear the bitmap, so each round paints over the previous one. Captions
        // follow the areas so that their text lands on top of the fills.
        if (areas->prepareDraw()) areas->draw(&tile);
        for (int32_t i = 0; i < areas->areaCount(); ++i) {
            CTextView* caption = areas->eqArea(i)->caption;
            if (caption && caption->prepareDraw()) {
                caption->draw(&tile);
                ++captions;
            }
        }
    }
    // Mean number of captions drawn per round; a value below the area count means some were absent
    // or declined in prepareDraw.
    state.counters["captions"] = double(captions) / double(state.iterations());
}

} // namespace

BENCHMARK(BM_EQAreaTableLoad64)->Unit(benchmark::kMillisecond);
// In microseconds, so the 1 ms target reads as 1000.
BENCHMARK(BM_EQAreasLayoutAndDraw64)->Unit(benchmark::kMicrosecond);

} // namespace eqareasbench
