// A filled spectrum view of 1,600 x 600 pixels as the editor paints it, forty times a second: each
// iteration one "paint" event of its window on a headless surface (the window's background fill
// and blit included), on one core (no render workers).
// - BM_SpectrumViewPaint/record: a new record of 2,049 bins (N = 4096, 48 kHz, 1/3 octave
//   smoothing) arrived since the last paint, so prepareDraw recomputes the curve (1,600 points)
//   before the fill and the line are drawn;
// - BM_SpectrumViewPaint/repaint: the view is only invalidated, so the paint replays the
//   prepared fill and line.
// - BM_SpectrumViewPaint/window: the same window without the view, invalidated and painted: what
//   the two others cost beyond it is the view's prepareDraw and draw.
// The second argument turns anti-aliasing on (the line stroked with the 1.5-pixel brush, the fill
// with an edge ramp). Target: a filled view prepared and drawn within 2 ms.
#include "Audio/Channel/CAudioVizData.h"
#include "Core/Base/CError.h"
#include "Core/Objects/CObject.h"
#include "Core/Threads/CWorkerThreadPool.h"
#include "Platform/CHeadlessDisplay.h"
#include "Platform/CMainRunLoop.h"
#include "UI/Controls/CColorFill.h"
#include "UI/Spectrum/CSpectrum.h"
#include "UI/Spectrum/CSpectrumCurve.h"
#include "UI/Views/CViewArea.h"
#include "UI/Views/CWindowRenderer.h"
#include "UIBenchTypes.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>

namespace spectrumviewbench {

using namespace kel;

namespace {

platform::CHeadlessDisplay& spectrumBenchDisplay() {
    static platform::CHeadlessDisplay headless;
    return headless;
}

class CSpectrumBenchEditor {
public:
    CSpectrumBenchEditor(bool antialiased, bool withView) {
        uibench::registerTypes();
        loop.bindToCurrentThread();
        std::string xml =
            std::string(
                "<editor><ui:ui-event-bridge name=\"ui\"><ui:window-shared-data name=\"window-shared-data\"/>"
                "<ui:dynamic-palette name=\"palette\"/>"
                "<ui:min-max name=\"levels\" min=\"-90\" max=\"-10\" scale-power=\"1\"/>"
                "<ui:min-max name=\"freqs\" min=\"20\" max=\"20000\" is-log=\"true\" scale-power=\"1\"/>"
                "<ui:color-fill name=\"root\" is-root-view=\"true\" width=\"1600\" height=\"600\">"
                "<ui:window-renderer name=\"window\"><ui:update-timer name=\"render-timer\"/>"
                "<ui:interval-timer name=\"update-actual-pos-timer\" interval=\"0.3\"/></ui:window-renderer>"
                "<ui:spectrum name=\"spec\" placement=\"overlay\" width=\"1600\" height=\"600\" "
                "viz-name=\"bench\" export-slot=\"0\" is-imported=\"true\" is-filled=\"true\" "
                "min-max=\"ui.levels\" min-max-freq=\"ui.freqs\" inactive-timeout=\"0\" "
                "ui-param-tag=\"ui:ui-param\">"
                "<ui:ui-param name=\"ui-param-antialias\" is-simple-attr=\"true\" simple-min-value=\"0\" "
                "simple-max-value=\"1\" shared-attribute-value=\"") +
            (antialiased ? "1" : "0") +
            "\"/><ui:ui-param name=\"ui-param-smoothing\" is-simple-attr=\"true\" simple-min-value=\"0\" "
            "simple-max-value=\"15\" shared-attribute-value=\"4\"/>"
            "<ui:value-list-manual name=\"audio-channel-list\"/>"
            "<ui:value-list-manual name=\"audio-channel-names\"/>"
            "<ui:value-list-manual name=\"audio-group-name\"/></ui:spectrum>"
            "</ui:color-fill></ui:ui-event-bridge></editor>";
        if (!withView)
            xml.replace(xml.find("<ui:spectrum"), xml.find("</ui:spectrum>") + 14 - xml.find("<ui:spectrum"),
                        "");
        m_rig = std::make_unique<uibench::CBenchTree>(xml);
        tree = m_rig->tree();
        root = m_rig->find<CColorFill>("ui.root");
        window = m_rig->find<CWindowRenderer>("ui.root.window");
        spectrum = m_rig->find<CSpectrum>("ui.root.spec");
        if (!root || !window) return;
        root->fillColor.buildLinearRamp(30, 40, 50);
        display().setBackingScale(1.0);
        CError::destroy(root->updateLayout());
        CError::destroy(window->createContentSurface(display(), nullptr, platform::CWindowKind::kMain));
        // A falling spectrum with some texture, as music gives.
        record.sourceSlot = 0;
        record.sampleRate = 48000.0;
        record.blockSize = 4096;
        record.values.setCount(2049);
        uint32_t noise = 7;
        for (int32_t k = 0; k < 2049; ++k) {
            noise = noise * 1664525u + 1013904223u;
            record.values[k] = 0.05 * (1.0 + (noise >> 16) / 65536.0) / (1.0 + k * 0.05);
        }
        send();
        paint();
    }
    bool hasWindow() const { return root && window; }
    ~CSpectrumBenchEditor() { m_rig.reset(); }
    static platform::CHeadlessDisplay& display() { return spectrumBenchDisplay(); }
    void send() {
        if (spectrum) spectrum->onVizData(CString("bench"), &record);
    }
    void paint() {
        CAttrMap parameters;
        parameters.findOrInsert(CString("x"))->value.setDouble(0);
        parameters.findOrInsert(CString("y"))->value.setDouble(0);
        parameters.findOrInsert(CString("width"))->value.setDouble(1600);
        parameters.findOrInsert(CString("height"))->value.setDouble(600);
        CError::destroy(window->runEvent(CString("paint"), parameters));
    }

    CMainRunLoop loop;
    CObject* tree = nullptr;
    CColorFill* root = nullptr;
    CWindowRenderer* window = nullptr;
    CSpectrum* spectrum = nullptr;
    CAudioVizDataSpectrum record;

private:
    std::unique_ptr<uibench::CBenchTree> m_rig;
};

void BM_SpectrumViewPaint(benchmark::State& state) {
    const int64_t mode = state.range(0); // 0 record, 1 repaint, 2 the window alone
    CWindowRenderer::setForcedWorkerBudget(0);
    CSpectrumBenchEditor editor(state.range(1) != 0, mode != 2);
    if (!editor.hasWindow() || (mode != 2 && (!editor.spectrum || editor.spectrum->pathCount() != 2))) {
        state.SkipWithError("no window or no filled spectrum view");
        CWindowRenderer::setForcedWorkerBudget(-1);
        return;
    }
    int32_t k = 1;
    const int32_t computedBefore = editor.spectrum ? editor.spectrum->computeCount() : 0;
    for (auto _ : state) {
        if (mode == 0) {
            editor.record.values[k] *= 1.0001;
            k = k + 1 < editor.record.values.count() ? k + 1 : 1;
            editor.send();
        } else if (mode == 1) {
            editor.spectrum->invalidate();
        } else {
            editor.root->invalidate();
        }
        editor.paint();
    }
    if (editor.spectrum) {
        state.counters["recomputed"] =
            double(editor.spectrum->computeCount() - computedBefore) / double(state.iterations());
        state.counters["points"] = editor.spectrum->curve().points.count();
    }
    static const char* const kModes[] = {"record", "repaint", "window"};
    state.SetLabel(std::string(kModes[mode]) + (state.range(1) ? "/antialiased" : ""));
    CWindowRenderer::setForcedWorkerBudget(-1);
}
BENCHMARK(BM_SpectrumViewPaint)
    ->ArgsProduct({{0, 1, 2}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

} // namespace spectrumviewbench
