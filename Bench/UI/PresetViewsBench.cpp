// The main preset popup's list (the product's provider, no instance behind it) rebuilt from a
// shared-bank item of two banks of 200 presets each: the item reread from the store's kept copy,
// then the bank list and both banks' preset lists built. Counter: the items listed.
// The "Preset Manager" window of the product's editor (on an instance) from the main window's
// command to its first paint, at scale 1 with the paint on the main thread alone (worker budget 0).
#include "Audio/Params/CAudioPresetBank.h"
#include "Core/App/CAppData.h"
#include "Core/App/CAppDataLocal.h"
#include "Core/App/CApplication.h"
#include "Core/Base/CError.h"
#include "Core/Base/CPtrArray.h"
#include "Core/Objects/CDefinitionCompiler.h"
#include "Core/Objects/CEventRegistry.h"
#include "Core/Streams/CResourceMap.h"
#include "Core/Streams/CWriteSeqBuffer.h"
#include "Platform/CHeadlessDisplay.h"
#include "Platform/CMainRunLoop.h"
#include "ProductEditorWorld.h"
#include "UI/Presets/CDynListPresets.h"
#include "UI/Presets/CPresetManager.h"
#include "UI/Views/CView.h"
#include "UI/Views/CViewArea.h"
#include "UI/Views/CWindowRenderer.h"
#include "UI/Views/CWindowSharedData.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

namespace presetviewsbench {

using namespace kel;

namespace {

// Two banks of 200 presets, each preset a handful of items as a mode preset carries.
bool storeTwoBanks() {
    CPtrArray<CAudioPresetBank> banks;
    for (int32_t b = 0; b < 2; ++b) {
        CAudioPresetBank& bank = banks.addNew();
        bank.setName(CString(("Bank " + std::to_string(b + 1)).c_str()));
        for (int32_t p = 0; p < 200; ++p) {
            CAudioPreset& preset = bank.addPreset();
            preset.setName(CString(("z0or:Preset " + std::to_string(b * 200 + p)).c_str()));
            for (int32_t i = 0; i < 4; ++i) {
                CByteBuffer item;
                item.resize(24);
                for (int32_t k = 0; k < 24; ++k) item.data()[k] = uint8_t((p * 31 + i * 7 + k) & 0xFF);
                preset.items().findOrInsert(CString(("item-" + std::to_string(i)).c_str()))->value = item;
            }
        }
    }
    CWriteSeqBuffer out;
    CError* error = CAudioPresetBank::savePresetList(banks, out);
    CByteBuffer bytes;
    if (!error) {
        bytes.resize(out.getSize());
        out.copyTo(bytes.data());
        error = appDataLocal()->setData(CString("shared-banks"), bytes, nullptr, CAppData::kTagList);
    }
    const bool stored = error == nullptr;
    CError::destroy(error);
    return stored;
}

// The main preset popup's provider as the editor defines it, alone in a tree of its own: the
// bench world cannot open the product's whole editor without the product's shared resources.
CObject* openPresetListTree() {
    static std::vector<uint8_t> bytes;
    if (bytes.empty()) {
        const char* text = R"(<definitions>
            <ui:ui-event-bridge name="ui">
                <ui:dynlist-presets name="preset-list" store-name="shared-banks" is-show-banks="true"
                                    is-global-data="false"/>
            </ui:ui-event-bridge>
        </definitions>)";
        if (CError* e =
                CDefinitionCompiler::compileText(text, std::strlen(text), "bench-preset-list.xml", bytes)) {
            CError::destroy(e);
            return nullptr;
        }
        CResourceMap::registerResource(CString("bench-preset-list.xml"), bytes.data(), int32_t(bytes.size()));
    }
    auto* root = new CObject();
    root->initAsRoot(poolNew<CEventRegistry>());
    if (CError* e = root->loadXMLData(CString("bench-preset-list.xml"), true)) {
        CError::destroy(e);
        root->destroy();
        return nullptr;
    }
    return root;
}

void BM_PresetListTwoBanksOf200(benchmark::State& state) {
    uibench::CProductEditorWorld& world = uibench::productEditorWorld();
    CMainRunLoop loop;
    loop.bindToCurrentThread();
    if (!world.ready || !storeTwoBanks()) {
        state.SkipWithError("the editor world or the item could not be made");
        return;
    }
    CObject* tree = openPresetListTree();
    auto* provider =
        tree ? dynamic_cast<CDynListPresets*>(tree->findObject(CString("ui.preset-list"))) : nullptr;
    if (!provider) {
        state.SkipWithError("no preset list provider");
        if (tree) tree->destroy();
        return;
    }
    CAttrMap none;
    int64_t items = 0;
    for (auto _ : state) {
        CError::destroy(provider->runEvent(CString("shared-banks-update"), none));
        items = 0;
        for (int32_t id : {0, 3, 4}) {
            CStringArray list;
            provider->getItems(id, list);
            items += list.count();
        }
        benchmark::DoNotOptimize(items);
    }
    state.counters["items"] = double(items);
    tree->destroy();
    loop.runUntilIdle();
}
BENCHMARK(BM_PresetListTwoBanksOf200)->Unit(benchmark::kMillisecond);

// Each iteration: the main window's "open-preset-manager" command and the posted calls it leaves
// (the popup made from its template, its lists filled from the instance and the bank item, laid
// out, given a surface and painted whole once, as the surface asks). The window is closed again (the
// same command toggles it) outside the timing. Counter: the views the first paint drew.
void BM_PresetManagerWindowOpen(benchmark::State& state) {
    uibench::CProductEditorWorld& world = uibench::productEditorWorld();
    if (!world.ready || !storeTwoBanks()) {
        state.SkipWithError("the editor world or the item could not be made");
        return;
    }
    CWindowRenderer::setForcedWorkerBudget(0);
    static platform::CHeadlessDisplay display;
    display.setBackingScale(1.0);
    CWindowRenderer::setDefaultDisplay(&display);
    {
        CMainRunLoop loop;
        loop.bindToCurrentThread();
        display.attachToRunLoop(&loop);
        CObject* tree = world.open();
        auto* main = tree ? dynamic_cast<CView*>(tree->findObject(CString("ui.main-window"))) : nullptr;
        auto* mainWindow =
            tree ? dynamic_cast<CWindowRenderer*>(tree->findObject(CString("ui.main-window.window-renderer")))
                 : nullptr;
        auto* shared =
            tree ? dynamic_cast<CWindowSharedData*>(tree->findObject(CString("ui.window-shared-data")))
                 : nullptr;
        if (!main || !mainWindow || !shared) {
            state.SkipWithError("the product editor did not open");
        } else {
            CError::destroy(main->updateLayout());
            CError::destroy(mainWindow->createContentSurface(display, nullptr, platform::CWindowKind::kMain));
            mainWindow->contentSurface()->show();
            loop.runUntilIdle();
            int64_t views = 0;
            for (auto _ : state) {
                const int32_t n = shared->popupCounter() + 1;
                CError::destroy(main->runCommand(CString("open-preset-manager"), nullptr));
                loop.runUntilIdle();
                const std::string at = "ui.main-window.popup-" + std::to_string(n);
                auto* window = dynamic_cast<CPresetManager*>(tree->findObject(CString(at.c_str())));
                auto* renderer = window ? dynamic_cast<CWindowRenderer*>(
                                              tree->findObject(CString((at + ".window-renderer").c_str())))
                                        : nullptr;
                if (!renderer || !renderer->contentSurface()) {
                    state.SkipWithError("the Preset Manager window did not open on a surface");
                    break;
                }
                // The new surface asks for its first paint on the loop, as a shown window does; a
                // loop that did not deliver it gets it here, so the figure always includes it.
                if (renderer->lastPaintStats().viewCount == 0) {
                    const CLayoutRect size = window->area()->totalRect();
                    uibench::paintWindow(renderer, 0, 0, size.width, size.height);
                }
                views = renderer->lastPaintStats().viewCount;
                state.PauseTiming();
                CError::destroy(main->runCommand(CString("open-preset-manager"), nullptr));
                loop.runUntilIdle();
                state.ResumeTiming();
            }
            state.counters["views"] = double(views);
        }
        if (tree) tree->destroy();
        loop.runUntilIdle();
        display.attachToRunLoop(nullptr);
    }
    CWindowRenderer::setDefaultDisplay(nullptr);
    CWindowRenderer::setForcedWorkerBudget(-1);
}
BENCHMARK(BM_PresetManagerWindowOpen)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

} // namespace presetviewsbench
