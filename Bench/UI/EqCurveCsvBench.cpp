// Loading an EQ curve table into the product's equaliser curve: a file of 1,000 band rows read as
// CSV, checked and sorted, the lowest 32 written through the surface's band parameters as one undo
// step, and the parameters' echoes taken in by the editor (the surface's points follow). The
// product's editor on an instance of the product, as the plug-in opens it.
// Target: within 5 ms.
#include "Audio/Channel/CParamInterfaceClientConnector.h"
#include "Core/Base/CError.h"
#include "Core/Objects/CObject.h"
#include "Platform/CMainRunLoop.h"
#include "ProductEditorWorld.h"
#include "Support/TempFolder.h"
#include "UI/ControlSurface/CControlSurface.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <fstream>
#include <string>

namespace eqcurvecsvbench {

using namespace kel;

namespace {

void BM_EqCurveTableLoad(benchmark::State& state) {
    uibench::CProductEditorWorld& world = uibench::productEditorWorld();
    if (!world.ready) {
        state.SkipWithError("the product did not start");
        return;
    }
    CMainRunLoop loop;
    loop.bindToCurrentThread();
    CObject* tree = world.open();
    auto* surface = tree ? dynamic_cast<CControlSurface*>(
                               tree->findObject(CString("ui.main-window.display-panel.control-surface")))
                         : nullptr;
    auto* connector = tree ? dynamic_cast<CParamInterfaceClientConnector*>(
                                 tree->findObject(CString("ui.interface-client-connector")))
                           : nullptr;
    test::CTempFolder folder("bench-eqcsv");
    const std::string file = folder.path() + "/curve.csv";
    {
        // 1,000 bands from 20 Hz up in steps of 1/100 octave, in descending order.
        std::ofstream out(file, std::ios::binary);
        for (int i = 999; i >= 0; --i)
            out << 20.0 * std::exp2(i / 100.0) << ";" << (i % 25) - 12 << ";1.5;" << (i % 200)
                << ";Peaking\r\n";
    }
    if (!surface || !connector) {
        state.SkipWithError("the product editor did not open");
    } else {
        CError::destroy(connector->pollBaseData());
        for (auto _ : state) {
            CError::destroy(surface->loadCSV(CString(file.c_str())));
            CError::destroy(connector->pollBaseData());
        }
        state.counters["bands"] = surface->layer(0)->pointCount;
    }
    if (tree) tree->destroy();
}
BENCHMARK(BM_EqCurveTableLoad)->Unit(benchmark::kMillisecond);

} // namespace

} // namespace eqcurvecsvbench
