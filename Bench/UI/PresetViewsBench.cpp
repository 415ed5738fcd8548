// The main preset popup's list (the product's provider, no instance behind it) rebuilt from a
// shared-bank item of two banks of 200 presets each: the item reread from the store's kept copy,
// then the bank list and both banks' preset lists built. Counter: the items listed.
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
#include "Platform/CMainRunLoop.h"
#include "ProductEditorWorld.h"
#include "UI/Presets/CDynListPresets.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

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

} // namespace
