// The level meter as the editor paints it on every frame, on one core (no render workers): each
// iteration gives the meter a new block per channel (and, in density mode, a new sample per bar),
// then times its prepareDraw (draw items from the levels, the prepared images) and its draw into
// a tile of the window's size. The draw items of the last frame are reported ("items").
// - BM_LevelMeterFrame/0: the product's meter, 44 x 200 at scale 1, two channels, plain;
// - BM_LevelMeterFrame/1: the same in density mode;
// - BM_LevelMeterFrame/2: 8 bars 1,000 pixels long at scale 2 in density mode (160 x 1,000);
// - BM_LevelMeterFrame/3: the same with flat cells (one cell per pixel).
// - BM_LevelMeterResize/<bars>: a new size, then the rebuild a paint runs (lamps, lamp images,
//   zone colours and both bar images) for the product meter (2) and the 8-bar meter at scale 2 (8).
// Targets: a frame of the product meter within 0.1 ms; the 8-bar density frame within 1 ms; a
// resize rebuild within 2 ms.
#include "Audio/Channel/CAudioVizData.h"
#include "Core/Base/CError.h"
#include "Core/Objects/CObject.h"
#include "Other/CLinearBitmap.h"
#include "Platform/CMainRunLoop.h"
#include "UI/Controls/CColorFill.h"
#include "UI/Meters/CLevelMeter.h"
#include "UI/Meters/CLevelMeterListener.h"
#include "UI/Views/CSectorMap.h"
#include "UI/Views/CViewArea.h"
#include "UIBenchTypes.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>

namespace levelmeterbench {

using namespace kel;

namespace {

struct CMeterBenchCase {
    int bars;
    int width, height; // units
    double scale;
    bool density;
    bool flat;
};

const CMeterBenchCase kMeterBenchCases[] = {
    {2, 44, 200, 1.0, false, false},
    {2, 44, 200, 1.0, true, false},
    {8, 80, 500, 2.0, true, false},
    {8, 80, 500, 2.0, true, true},
};

class CMeterBenchEditor {
public:
    explicit CMeterBenchEditor(const CMeterBenchCase& c) : m_case(c) {
        uibench::registerTypes();
        loop.bindToCurrentThread();
        const std::string w = std::to_string(c.width), h = std::to_string(c.height);
        const std::string xml =
            "<editor><ui:ui-event-bridge name=\"ui\"><ui:window-shared-data name=\"window-shared-data\"/>"
            "<ui:dynamic-palette name=\"palette\"/>"
            "<ui:min-max name=\"range\" min=\"-60\" max=\"6\" scale-power=\"1\"/>"
            "<ui:color-fill name=\"root\" is-root-view=\"true\" width=\"" +
            w + "\" height=\"" + h +
            "\"><ui:ruler name=\"ruler\" placement=\"overlay\" width=\"1\" height=\"100%\" "
            "ruled-view=\"^.meter\" "
            "min-max=\"ui.range\" ruler-stepping=\"3/6/12\" hairline-lengths=\"4 5 6 8\"/>"
            "<ui:level-meter name=\"meter\" placement=\"overlay\" width=\"" +
            w + "\" height=\"" + h +
            "\" lamp-size=\"4\" zone-yellow=\"-12\" zone-red=\"0\" is-vertical=\"true\" "
            "is-peak-shown=\"true\" "
            "is-update-ruler-scale=\"true\" color=\"LevelMeter\" min-max=\"ui.range\" "
            "ruler-scale=\"^.ruler\" "
            "combo-mode=\"sum\" combo-mode-peak=\"max\" out-format=\"%0.1f\" is-density-mode=\"" +
            (c.density ? "true" : "false") + "\" is-flat=\"" + (c.flat ? "true" : "false") +
            "\"><ui:level-meter-listener name=\"listener\" viz-name=\"bench\"/></ui:level-meter>"
            "</ui:color-fill></ui:ui-event-bridge></editor>";
        m_definition = std::make_unique<uibench::CBenchDefinition>(xml);
        tree = m_definition->load();
        root = dynamic_cast<CColorFill*>(tree ? tree->findObject(CString("ui.root")) : nullptr);
        meter = dynamic_cast<CLevelMeter*>(tree ? tree->findObject(CString("ui.root.meter")) : nullptr);
        if (!root || !meter) return;
        setSize(c.width, c.height);
        pixels = int32_t(std::lround(c.width * c.scale)), rows = int32_t(std::lround(c.height * c.scale));
        bitmap.resize(pixels, rows, true);
        tile.target = &bitmap;
        tile.windowRect = CRasterRect{0, 0, pixels, rows};
        tile.paintRect = CRasterRect{0, 0, pixels, rows};
        // Enough samples that every bar has a history.
        for (int i = 0; i < 4; ++i) feed();
        frame();
    }
    ~CMeterBenchEditor() {
        if (tree) tree->destroy();
    }
    void setSize(double width, double height) {
        double* record = root->area()->scaleRecord();
        record[0] = m_case.scale, record[1] = 1 / m_case.scale, record[2] = m_case.scale,
        record[3] = 1 / m_case.scale;
        root->area()->setScaleVariables(m_case.scale, m_case.scale);
        root->area()->setFixedWidth(width * m_case.scale);
        root->area()->setFixedHeight(height * m_case.scale);
        CError::destroy(root->updateLayout());
    }
    // One block per channel, levels moving a little from frame to frame.
    void feed() {
        m_time += 0.025;
        for (int32_t ch = 0; ch < m_case.bars; ++ch) {
            CAudioVizDataMeter m;
            m.channel = ch;
            m.band = 0;
            m.group = 0;
            const double db = -30.0 + 20.0 * std::sin(m_time * 3.0 + ch);
            m.level1 = std::pow(10.0, db / 20.0);
            m.level2 = std::pow(10.0, (db + 6.0) / 20.0);
            m.displayTime = m_time;
            meter->firstListener()->onVizData(CString("bench"), &m);
        }
    }
    void frame() {
        // A paint hands its prepared images back at its end; without the window this frame does.
        if (CSectorMap* map = root->sectorMap()) map->recyclePreparedImages();
        meter->prepareDraw();
        meter->draw(&tile);
    }

    CMainRunLoop loop;
    CObject* tree = nullptr;
    CColorFill* root = nullptr;
    CLevelMeter* meter = nullptr;
    CLinearBitmap bitmap;
    CSectorMap::CTile tile;
    int32_t pixels = 0, rows = 0;

private:
    CMeterBenchCase m_case;
    double m_time = 1.0;
    std::unique_ptr<uibench::CBenchDefinition> m_definition;
};

void BM_LevelMeterFrame(benchmark::State& state) {
    CMeterBenchEditor editor(kMeterBenchCases[state.range(0)]);
    if (!editor.meter || editor.meter->drawItems().count() == 0) {
        state.SkipWithError("no meter or nothing to draw");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        editor.feed();
        state.ResumeTiming();
        editor.frame();
        benchmark::ClobberMemory();
    }
    state.counters["items"] = double(editor.meter->drawItems().count());
}
BENCHMARK(BM_LevelMeterFrame)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

void BM_LevelMeterResize(benchmark::State& state) {
    const CMeterBenchCase& c = kMeterBenchCases[state.range(0) == 8 ? 2 : 0];
    CMeterBenchEditor editor(c);
    if (!editor.meter) {
        state.SkipWithError("no meter");
        return;
    }
    int k = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Alternate between two lengths so every rebuild makes new images.
        editor.setSize(c.width, c.height + ((k++ & 1) ? 1 : 0));
        state.ResumeTiming();
        CError* error = editor.meter->updateLamps();
        if (!error) error = editor.meter->updateZoneColors();
        CError::destroy(error);
    }
    state.counters["cells"] = double(editor.meter->cellCount());
}
BENCHMARK(BM_LevelMeterResize)->Arg(2)->Arg(8)->Unit(benchmark::kMicrosecond);

} // namespace

} // namespace levelmeterbench
