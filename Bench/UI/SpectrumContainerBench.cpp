// The spectrum container's reload of its five static slots, as after a preset load: every slot
// holds a stored record of 32,769 values (the largest analysis), and one change of the
// static-spectrum data parameter makes the container read all five into their views again. The
// product's editor on the product's instance, headless. Target: within 10 ms.
#include "Audio/Channel/CAudioVizData.h"
#include "Audio/Channel/CSpectrumData.h"
#include "Core/Base/CByteBuffer.h"
#include "Core/Base/CError.h"
#include "Platform/CMainRunLoop.h"
#include "ProductEditorWorld.h"
#include "UI/Binding/CUIParam.h"
#include "UI/Spectrum/CSpectrum.h"
#include "UI/Spectrum/CSpectrumContainer.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace spectrumcontainerbench {

using namespace kel;

namespace {

void BM_StaticSlotsReload(benchmark::State& state) {
    uibench::CProductEditorWorld& world = uibench::productEditorWorld();
    if (!world.ready) {
        state.SkipWithError("no product editor");
        return;
    }
    CMainRunLoop loop;
    loop.bindToCurrentThread();
    CObject* tree = world.open();
    const char* path = "ui.main-window.display-panel.spectrum-container";
    auto* container = tree ? dynamic_cast<CSpectrumContainer*>(tree->findObject(CString(path))) : nullptr;
    CString dataPath(path);
    dataPath.append(".ui-param-static-data");
    auto* data = tree ? dynamic_cast<CUIParam*>(tree->findObject(dataPath)) : nullptr;
    if (!container || !data || !data->isActive()) {
        state.SkipWithError("no container or data parameter");
        if (tree) tree->destroy();
        return;
    }
    // Five records of an N = 65,536 analysis, each slot its own level shape.
    for (int32_t slot = 0; slot < 5; ++slot) {
        CAudioVizDataSpectrum r;
        r.sampleRate = 96000.0;
        r.blockSize = 65536;
        r.values.setCount(CSpectrumData::kMaxCount);
        for (int32_t i = 0; i < r.values.count(); ++i) r.values[i] = 1e-3 / (1.0 + (i + slot) % 97);
        CSpectrumData record;
        record.encode(r, CString("Main"), CString("L+R"), true);
        CByteBuffer bytes;
        CError::destroy(record.saveToBuffer(bytes));
        data->setDataItem(slot, 0, bytes);
    }
    CError::destroy(container->updateParamState(data));
    for (int32_t slot = 0; slot < 5; ++slot) {
        CSpectrum* view = container->getStaticSpectrum(slot);
        if (!view || !view->getStaticRecord() ||
            view->getStaticRecord()->values.count() != CSpectrumData::kMaxCount) {
            state.SkipWithError("a slot did not load");
            tree->destroy();
            return;
        }
    }
    for (auto _ : state) {
        CError* e = container->updateParamState(data);
        if (e) {
            CError::destroy(e);
            state.SkipWithError("reload failed");
            break;
        }
        benchmark::DoNotOptimize(container->getStaticSpectrum(4)->getStaticRecord()->values[100]);
    }
    tree->destroy();
}

} // namespace

BENCHMARK(BM_StaticSlotsReload)->Unit(benchmark::kMillisecond);

} // namespace spectrumcontainerbench
