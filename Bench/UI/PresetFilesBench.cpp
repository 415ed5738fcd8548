// Bank files as the preset manager loads and saves them: a bank of 200 presets shaped like the
// master registry's (60 items each, a 56-byte data set per item, values differing from preset to
// preset so the stream does not collapse), read with the record check and written through a
// temporary file that replaces the old one (zlib at level 5). Counter: the file's size.
#include "Audio/Params/CAudioPresetBank.h"
#include "Core/Base/CError.h"
#include "UI/Presets/PresetFiles.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace presetfilesbench {

using namespace kel;

namespace {

CAudioPresetBank masterShapedBank(int32_t presets) {
    CAudioPresetBank bank;
    bank.setName(CString("Bench"));
    for (int32_t p = 0; p < presets; ++p) {
        CAudioPreset& preset = bank.addPreset();
        preset.setName(CString(("z0or:Preset " + std::to_string(p)).c_str()));
        for (int32_t i = 0; i < 60; ++i) {
            CByteBuffer item;
            item.resize(56);
            for (int32_t b = 0; b < 56; ++b) item.data()[b] = uint8_t((p * 131 + i * 17 + b * 7) & 0xFF);
            char key[32];
            std::snprintf(key, sizeof key, "param-%02d", i);
            preset.items().findOrInsert(CString(key))->value = item;
        }
    }
    return bank;
}

struct BenchFolder {
    std::string path;
    BenchFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "halmira-bench-XXXXXX").string();
        if (mkdtemp(pattern.data())) path = pattern;
    }
    ~BenchFolder() {
        std::error_code ec;
        if (!path.empty()) std::filesystem::remove_all(path, ec);
    }
};

void BM_BankFileSave200(benchmark::State& state) {
    BenchFolder folder;
    const CAudioPresetBank bank = masterShapedBank(200);
    const CString path((folder.path + "/bench.cbf").c_str());
    for (auto _ : state) {
        CByteBuffer payload;
        CError* error = serializeBank(bank, payload);
        if (!error) error = writePresetBlockFile(path, payload, CAudioPresetBank::kBlockTag);
        if (error) {
            state.SkipWithError("save failed");
            CError::destroy(error);
            break;
        }
    }
    state.counters["bytes"] = double(std::filesystem::file_size(folder.path + "/bench.cbf"));
}
BENCHMARK(BM_BankFileSave200)->Unit(benchmark::kMillisecond);

void BM_BankFileLoad200(benchmark::State& state) {
    BenchFolder folder;
    const CString path((folder.path + "/bench.cbf").c_str());
    CByteBuffer payload;
    CError* error = serializeBank(masterShapedBank(200), payload);
    if (!error) error = writePresetBlockFile(path, payload, CAudioPresetBank::kBlockTag);
    if (error) {
        state.SkipWithError("setup failed");
        CError::destroy(error);
        return;
    }
    for (auto _ : state) {
        CAudioPresetBank bank;
        if (CError* e = readBankFile(path, bank)) {
            state.SkipWithError("load failed");
            CError::destroy(e);
            break;
        }
        benchmark::DoNotOptimize(bank.presetCount());
    }
}
BENCHMARK(BM_BankFileLoad200)->Unit(benchmark::kMillisecond);

} // namespace

} // namespace presetfilesbench
