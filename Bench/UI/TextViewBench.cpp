// The text view's costs on the synthetic test font: rebuilding a 1,000-item list from its
// dynamic list with one item changed and with every item changed (paragraph parses counted: 1 and
// 1,000), preparing the visible lines of a scrolled 1,000-line list, drawing one full tile of list
// text (240 x 144 pixels at scale 1), and a refresh that asks a 32-item dynamic list for each
// item's text (getItems calls counted: 32, as getItemText fetches the whole list every time).
// Targets: one changed item within 0.5 ms; all changed within 5 ms; the preparation within 0.5 ms;
// one tile within 80 us. Last, 1,000 laid-out glyphs of the product's own font ("base", generated
// into the build's Gfx folder) blitted as a text view blits them: within 250 us.
#include "GlyphDrawBench.h"

#include "Core/Base/CError.h"
#include "Core/Objects/CDefinitionCompiler.h"
#include "Core/Objects/CEventRegistry.h"
#include "Core/Objects/CObject.h"
#include "Core/Streams/CResourceMap.h"
#include "Other/CColor.h"
#include "Other/CFontObject.h"
#include "Other/CImage.h"
#include "Other/CImageLayer.h"
#include "Other/CLinearBitmap.h"
#include "Other/CPreparedImage.h"
#include "Support/SyntheticFont.h"
#include "UI/Binding/CDynListObject.h"
#include "UI/Text/CTextView.h"
#include "UI/Views/CSectorMap.h"
#include "UI/Views/CViewArea.h"
#include "UIBenchTypes.h"

#include <benchmark/benchmark.h>

#include <memory>

#include <fstream>
#include <iterator>

#include <string>
#include <vector>

namespace textviewbench {

namespace {

using kel::CError;
using kel::CObject;
using kel::CString;
using kel::CStringArray;

// A provider of n items "Item <i>" (with a suffix per item), counting its getItems calls.
class CBenchList : public kel::CDynListObject {
public:
    int64_t getItemsCalls = 0;
    std::vector<std::string> items;

    void getItems(int32_t listId, CStringArray& out) override {
        ++getItemsCalls;
        for (size_t i = 0; i < items.size(); ++i) {
            itemState(listId, int32_t(i)).value = int32_t(i);
            out.add(CString(items[i].c_str()));
        }
    }
};

void registerBenchTypes() {
    uibench::registerTypes();
    if (kel::CObjectTypeRegistry::findCreator(CString("bench:dynlist"))) return;
    static const kel::CObjectCreatorEntry table[] = {
        {"bench:dynlist", kel::createObjectOf<CBenchList>, CObject::registerTypeEvents},
        {"", nullptr, nullptr},
    };
    CError::destroy(kel::CObjectTypeRegistry::registerCreatorTable(table));
}

texttest::SyntheticShared& shared() {
    static texttest::SyntheticShared s;
    return s;
}

// A window-less editor: a 240 x 144 root view over a list view of n items whose text starts
// at offsetY (a negative top scrolls the list).
class CListWorld {
public:
    CListWorld(int n, int offsetY) {
        registerBenchTypes();
        shared();
        const std::string xml =
            "<editor><ui:ui-event-bridge name=\"ui\"><ui:window-shared-data name=\"window-shared-data\"/>"
            "<ui:dynamic-palette name=\"palette\"/>"
            "<ui:view name=\"root\" is-root-view=\"true\" width=\"240\" height=\"144\">"
            "<bench:dynlist name=\"dyn\"/>"
            "<ui:textview name=\"v\" font-name=\"shared::font.synthetic\" is-read-only=\"true\" "
            "is-paragraph-hoverable=\"true\" is-paragraph-selectable=\"true\" paragraph-spacing=\"10\" "
            "text-alignment=\"left\" text-alignment-v=\"top\" dynamic-list-parent-id=\"-1\" "
            "selected-paragraph=\"-1\" text-source-single-value=\"-1\" allow-no-paragraphs=\"true\" "
            "text-source=\"^dyn\" placement=\"overlay\" alignment-h=\"left\" alignment-v=\"top\" "
            "width=\"240\" height=\"" +
            std::to_string(23 * n) + "\" outer-border=\"T" + std::to_string(offsetY) +
            "\"/></ui:view></ui:ui-event-bridge></editor>";
        m_rig = std::make_unique<uibench::CBenchTree>(xml);
        tree = m_rig->tree();
        list = m_rig->find<CBenchList>("ui.root.dyn");
        view = m_rig->find<kel::CTextView>("ui.root.v");
        if (!list || !view) return;
        setItems(n, 0);
        root = m_rig->find<kel::CView>("ui.root");
        CError::destroy(root->updateLayout());
    }
    ~CListWorld() { m_rig.reset(); }
    // n items; item i gets the suffix of round r when i is below changed.
    void setItems(int n, int round, int changed = 0) {
        list->items.resize(size_t(n));
        for (int i = 0; i < n; ++i)
            list->items[size_t(i)] =
                "Item " + std::to_string(i) + (i < changed ? " r" + std::to_string(round) : std::string());
        CError::destroy(list->notifyListUpdated());
    }

    CObject* tree = nullptr;
    kel::CView* root = nullptr;
    CBenchList* list = nullptr;
    kel::CTextView* view = nullptr;

private:
    std::unique_ptr<uibench::CBenchTree> m_rig;
};

void BM_UpdateFromSource(benchmark::State& state) {
    const int changed = int(state.range(0));
    CListWorld world(1000, 0);
    if (!world.view) {
        state.SkipWithError("no view");
        return;
    }
    kel::CTextWrapper* text = world.view->textModel();
    text->update();
    const int64_t parses = text->parseCount();
    int round = 0;
    for (auto _ : state) {
        world.setItems(1000, ++round, changed); // "dynamic-list-updated" runs the update
        text->update();
    }
    state.counters["parses"] = double(text->parseCount() - parses) / double(state.iterations());
}
BENCHMARK(BM_UpdateFromSource)->Arg(1)->Arg(1000)->Unit(benchmark::kMicrosecond);

void BM_PrepareScrolledList(benchmark::State& state) {
    CListWorld world(1000, -11500); // the middle of the list in view
    if (!world.view || !world.root->sectorMap()) {
        state.SkipWithError("no view");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(world.view->prepareDraw());
        world.root->sectorMap()->recyclePreparedImages();
    }
    state.counters["lines"] = double(world.view->lineDraws().count());
}
BENCHMARK(BM_PrepareScrolledList)->Unit(benchmark::kMicrosecond);

void BM_DrawListTile(benchmark::State& state) {
    CListWorld world(1000, 0);
    if (!world.view || !world.root->sectorMap()) {
        state.SkipWithError("no view");
        return;
    }
    world.view->prepareDraw();
    kel::CSectorMap::CTile tile;
    tile.windowRect = kel::CRasterRect{0, 0, 240, 144};
    tile.validRect = tile.paintRect = kel::CRasterRect{0, 0, 240, 144};
    CError::destroy(tile.canvas.resize(240, 144, true));
    tile.target = &tile.canvas;
    int64_t runs = 0;
    for (const kel::CTextViewLineDraw* d : world.view->lineDraws()) runs += d->runs.count();
    for (auto _ : state) {
        world.view->draw(&tile);
        benchmark::ClobberMemory();
    }
    state.counters["glyphs"] = double(runs);
    world.root->sectorMap()->recyclePreparedImages();
}
BENCHMARK(BM_DrawListTile)->Unit(benchmark::kMicrosecond);

void BM_ItemTextRefresh(benchmark::State& state) {
    CBenchList list;
    for (int i = 0; i < 32; ++i) list.items.push_back("Swatch " + std::to_string(i));
    for (auto _ : state) {
        const int64_t before = list.getItemsCalls;
        for (int32_t i = 0; i < 32; ++i) benchmark::DoNotOptimize(list.getItemText(0, i, false));
        state.counters["getItems"] = double(list.getItemsCalls - before);
    }
}
BENCHMARK(BM_ItemTextRefresh)->Unit(benchmark::kMicrosecond);

// The product's "base" font from the build's Gfx folder, as "font.product" of the synthetic
// shared root; null when the file is missing.
kel::CFontObject* productFont() {
    static kel::CFontObject* font = []() -> kel::CFontObject* {
        std::ifstream in(std::string(HALMIRA_GFX_DIR) + "/Fonts/base.fnt", std::ios::binary);
        if (!in) return nullptr;
        static std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                          std::istreambuf_iterator<char>());
        kel::CResourceMap::registerResource(CString("bench-product-base.fnt"), bytes.data(),
                                            int32_t(bytes.size()));
        CObject* fonts = shared().root->findObject(CString("font"));
        if (!fonts) return nullptr;
        CError* error = objtest::buildChildren(
            fonts,
            {objtest::obj("font", "product", {},
                          {objtest::obj("test:object", "regular",
                                        {{"is-font-style", "true"}, {"file", "bench-product-base.fnt"}})})});
        if (error) {
            CError::destroy(error);
            return nullptr;
        }
        return shared().font("product");
    }();
    return font;
}

void BM_ProductFontGlyphs(benchmark::State& state) {
    kel::CFontObject* font = productFont();
    if (!font) {
        state.SkipWithError("no product font in the build's Gfx folder");
        return;
    }
    std::string text;
    while (text.size() < 1250) text += "Low shelf 120 Hz, gain +3.5 dB, Q 0.71; ";
    text.resize(1250);
    uibench::timeGlyphDraw(state, font, text, 1000);
}
BENCHMARK(BM_ProductFontGlyphs)->Unit(benchmark::kMicrosecond);

} // namespace

} // namespace textviewbench
