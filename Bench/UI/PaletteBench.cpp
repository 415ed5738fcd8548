// Opening the editor's own palette (Product/UserInterface.xml): building the editor tree and the
// first application of the default palette data, cold (no ramp cache: every colour builds its
// ramps) and warm (the cache a previous editor wrote: nothing to build). Counters give the ramps
// built per open. And one CIE L*a*b* ramp alone. The definition is compiled once outside the
// timing; taking the tree down (which writes the cache when a ramp was built) is not timed.
#include "Core/App/CAppData.h"
#include "Core/App/CAppDataLocal.h"
#include "Core/App/CApplication.h"
#include "Core/Base/CError.h"
#include "Core/Objects/CDefinitionCompiler.h"
#include "Core/Objects/CEventRegistry.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CObjectTypeRegistry.h"
#include "Core/Objects/CStdEventBridge.h"
#include "Core/Streams/CResourceMap.h"
#include "Other/CColor.h"
#include "Support/TempFolder.h"
#include "Support/WrapperInstance.h"
#include "UI/CDynamicColorData.h"
#include "UI/CDynamicPalette.h"
#include "UI/UITypes.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace kel;

namespace {

// One application start for the process, with an empty shared tree and a settings folder of its
// own, so the local store holds the ramp cache between opens.
class PaletteWorld {
public:
    PaletteWorld() {
        setenv("XDG_CONFIG_HOME", m_folder.path().c_str(), 1);
        setenv("HOME", m_folder.path().c_str(), 1);
        const char* shared = "<definitions/>";
        if (CError* e = kel::test::compileSharedData(shared, std::strlen(shared), m_sharedBlob)) {
            CError::destroy(e);
            return;
        }
        m_table[0] = {m_sharedBlob.data(), "SharedData.xml"};
        m_table[1] = {nullptr, nullptr};
        CError::destroy(processStartup(m_table));
        if (!CObjectTypeRegistry::findCreator(CString("ui:dynamic-palette")))
            CError::destroy(registerUITypes());
        static const CObjectCreatorEntry bridge[] = {
            {"ui:ui-event-bridge", createObjectOf<CStdEventBridge>, CStdEventBridge::registerTypeEvents},
            {"", nullptr, nullptr},
        };
        if (!CObjectTypeRegistry::findCreator(CString("ui:ui-event-bridge")))
            CError::destroy(CObjectTypeRegistry::registerCreatorTable(bridge));
        const std::string file = std::string(HALMIRA_PRODUCT_DIR) + "/UserInterface.xml";
        if (CError* e = CDefinitionCompiler::compileFile(CString(file.c_str()), m_editorBytes)) {
            CError::destroy(e);
            return;
        }
        CResourceMap::registerResource(CString("bench-palette.xml"), m_editorBytes.data(),
                                       int32_t(m_editorBytes.size()));
        const uint8_t defaults[8] = {1, 0, 0, 0, 0, 0, 0, 0}; // every colour at its defaults
        m_defaults.resize(8);
        std::memcpy(m_defaults.data(), defaults, 8);
        ready = true;
    }
    ~PaletteWorld() { processShutdown(); }

    // Builds the editor and applies the palette data once, as opening an editor does.
    CObject* open() {
        auto* root = new CObject();
        root->initAsRoot(poolNew<CEventRegistry>());
        CError* e = root->loadXMLData(CString("bench-palette.xml"), true);
        if (!e) {
            auto* palette = dynamic_cast<CDynamicPalette*>(root->findObject(CString("ui.palette")));
            e = palette ? palette->applyPaletteBytes(m_defaults) : nullptr;
        }
        if (e) {
            CError::destroy(e);
            root->destroy();
            return nullptr;
        }
        return root;
    }
    static void forgetCache() {
        CError::destroy(
            appDataLocal()->setData(CString("ui-palette-cache"), CByteBuffer(), nullptr, CAppData::kTagData));
    }

    bool ready = false;

private:
    kel::test::CTempFolder m_folder{"bench-palette"};
    std::vector<uint8_t> m_sharedBlob;
    std::vector<uint8_t> m_editorBytes;
    CEmbeddedResource m_table[2];
    CByteBuffer m_defaults;
};

PaletteWorld& world() {
    static PaletteWorld w;
    return w;
}

void BM_PaletteOpenCold(benchmark::State& state) {
    if (!world().ready) {
        state.SkipWithError("the palette could not be built");
        return;
    }
    int64_t built = 0;
    for (auto _ : state) {
        state.PauseTiming();
        PaletteWorld::forgetCache();
        const int64_t before = CDynamicColorData::buildCount();
        state.ResumeTiming();
        CObject* root = world().open();
        state.PauseTiming();
        built += CDynamicColorData::buildCount() - before;
        if (root) root->destroy();
        state.ResumeTiming();
    }
    state.counters["ramps-built"] = benchmark::Counter(double(built), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_PaletteOpenCold)->Unit(benchmark::kMillisecond);

void BM_PaletteOpenWarm(benchmark::State& state) {
    if (!world().ready) {
        state.SkipWithError("the palette could not be built");
        return;
    }
    // One open without a cache writes it; every timed open then reads it.
    PaletteWorld::forgetCache();
    if (CObject* root = world().open()) root->destroy();
    int64_t built = 0;
    for (auto _ : state) {
        const int64_t before = CDynamicColorData::buildCount();
        CObject* root = world().open();
        state.PauseTiming();
        built += CDynamicColorData::buildCount() - before;
        if (root) root->destroy();
        state.ResumeTiming();
    }
    state.counters["ramps-built"] = benchmark::Counter(double(built), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_PaletteOpenWarm)->Unit(benchmark::kMillisecond);

void BM_BuildLabRamp(benchmark::State& state) {
    CColor color;
    int32_t tone = 0;
    for (auto _ : state) {
        color.buildLabRamp(tone & 0xff, 0x80, 0x40, 0.5, 1.0, 2.0);
        benchmark::DoNotOptimize(color.ramp);
        ++tone;
    }
}
BENCHMARK(BM_BuildLabRamp);

} // namespace
