// The render thread's side of the visual-data export: posting one spectrum frame (1,025 bins) to
// this instance's editors only, to an export slot only, and to both (which copies the frame), and
// the per-render-call hand-over that also prunes the slot and merges its listens.
#include "BenchProductTree.h"

#include "Audio/Channel/CAudioVizCollector.h"
#include "Audio/Channel/CAudioVizData.h"
#include "Audio/Env/CAudioEnv.h"
#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamDef.h"

#include <benchmark/benchmark.h>

namespace vizexportbench {

using namespace kel;

namespace {

// An exporting Instance posts a frame and then renders, once per iteration, while a second
// Instance can listen on the export slot. Both are created from the plugin template below, which
// one product tree holds together with the slot parameter's definition. Slot and listens are set
// up first, and one render() hands them over before timing starts.
constexpr const char* kDefinitions = R"(<definitions>
    <core:object name="vizxbench">
        <core:object name="cvt"><audio:cvt-real name="real" decimals="0"/></core:object>
        <audio:param name="spec-export-slot" element-size="1" converter="shared::vizxbench.cvt.real"
                     min-values="0" max-values="48" def-values="0"/>
    </core:object>
    <template name="vizxbench-plugin">
        <core:object>
            <audio:audio-env name="audio-env"/>
            <audio:param-collector name="param-collector" env="^audio-env"/>
            <audio:viz-collector name="viz-collector" env="^audio-env" param-collector="^param-collector"
                                 export-slot-param="plugin.modMain.modHalmira.spec-export-slot"/>
        </core:object>
    </template>
</definitions>)";

constexpr const char* kSpectrum = "plugin.modMain.modSpectrum";

benchsupport::BenchProductTree& tree() {
    // Built on the first call and kept for later runs. The benchmark calls tree() before it
    // creates an Instance, because createChild() needs the template loaded.
    static benchsupport::BenchProductTree t("VizExportBench", kDefinitions);
    return t;
}

struct Instance {
    CObject* root = nullptr;
    CAudioVizCollector* viz = nullptr;
    CAudioVizCollector::CVizEntry* entry = nullptr;
    double time = 1.0;

    Instance() {
        root = new CObject();
        root->initAsRoot(nullptr);
        CObject* plugin = nullptr;
        CError::destroy(
            root->createChild(plugin, CString("vizxbench-plugin"), CString("plugin"), true, nullptr));
        viz = dynamic_cast<CAudioVizCollector*>(root->findObject(CString("plugin.viz-collector")));
        // The entry comes from this collector and is not deleted here; it stays null when the
        // collector was not found.
        if (viz) entry = viz->acquireVizEntry(CString(kSpectrum));
    }
    ~Instance() { root->destroy(); }
    void exportTo(int32_t slotValue) {
        CAudioParam* p =
            viz->paramCollector()->getParam(CString("plugin.modMain.modHalmira.spec-export-slot"));
        auto* def = dynamic_cast<CAudioParamDef*>(tree().find("vizxbench.spec-export-slot"));
        if (!def) return;
        // The definition is attached before the value is applied, and the slot names are run last,
        // once the new value is in place.
        p->setInfo(&def->info(), nullptr, CAudioParamChangeContext());
        CAudioParamUpdate u;
        double v = slotValue;
        u.group = 0;
        u.elementCount = 1;
        u.values = &v;
        p->applyUpdate(u, nullptr, CAudioParamChangeContext());
        viz->runPendingSlotNames();
    }
    void render() {
        time += 0.005;
        {
            // The lock covers only the clock write; the inner scope releases it before
            // handOverListenChanges() runs.
            CSpinLockGuard guard(viz->env()->handOverLock());
            viz->env()->runningTime = time;
        }
        viz->handOverListenChanges();
    }
    void post() {
        // Each frame is a new record, so its allocation and fill are part of the measured time.
        // The values ramp from 0 to 1.024, and the record is left to postVizData().
        auto* r = new CAudioVizDataSpectrum();
        r->values.setCount(1025);
        for (int32_t i = 0; i < 1025; ++i) r->values[i] = 1e-3 * i;
        viz->postVizData(entry, r);
    }
};

// mode 0: own editors only; 1: an export slot only; 2: both.
void BM_VizPostSpectrum(benchmark::State& state) {
    if (!tree().find("vizxbench")) {
        state.SkipWithError("definitions did not load");
        return;
    }
    const int mode = int(state.range(0));
    // The parameter is one higher than the slot number used for listening: mode 1 writes 41 and
    // listens on slot 40, mode 2 writes 42 and listens on 41. Mode 0 leaves the parameter alone.
    const int32_t slotValue = 40 + mode;
    Instance exporter;
    Instance importer;
    if (mode > 0) {
        exporter.exportTo(slotValue);
        importer.viz->listenExportSlot(slotValue - 1, CString(kSpectrum));
    }
    // Modes 0 and 2 add a listen of the exporter's own; in mode 1 only the other instance listens.
    if (mode != 1) exporter.viz->listenEntry(exporter.entry);
    exporter.render();
    for (auto _ : state) {
        exporter.post();
        // Every frame of a spectrum comes with a render call of its own, which prunes the slot.
        exporter.render();
    }
    // Takes back the listen with the same slot number while both instances still exist.
    if (mode > 0) importer.viz->unlistenExportSlot(slotValue - 1, CString(kSpectrum));
}
BENCHMARK(BM_VizPostSpectrum)->Arg(0)->Arg(1)->Arg(2);

} // namespace

} // namespace vizexportbench
