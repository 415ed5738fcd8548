// Fuzz target for what the preset views read from outside: the first byte chooses a preset file,
// a bank file or a shared-bank item (the payload a store hands over), the rest is the content.
// Whatever the bytes hold must read or be refused without a crash; a refused file changes the
// preset or bank it was read into not at all, and a read one passes the identifier check the
// same way twice (a rewritten former identifier stays accepted).
#include "Audio/Params/CAudioPresetBank.h"
#include "Core/Base/CError.h"
#include "Core/Streams/CMemoryReader.h"
#include "UI/Presets/PresetFiles.h"

#include <cstdint>
#include <cstdlib>

using namespace kel;

namespace {

void checkIdentifiers(CAudioPreset& preset) {
    const bool first = acceptPresetIdentifier(preset, CString("z0or"), CString("old"));
    const bool again = acceptPresetIdentifier(preset, CString("z0or"), CString("old"));
    if (first != again) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 20)) return 0;
    const uint8_t kind = data[0] % 3;
    const uint8_t* bytes = data + 1;
    const int32_t count = int32_t(size - 1);
    if (kind == 0) {
        CAudioPreset preset;
        preset.setName(CString("untouched"));
        if (CError* e = readPresetBlock(bytes, count, preset)) {
            CError::destroy(e);
            if (!(preset.name() == "untouched") || preset.items().count() != 0) std::abort();
            return 0;
        }
        checkIdentifiers(preset);
    } else if (kind == 1) {
        CAudioPresetBank bank;
        bank.setName(CString("untouched"));
        if (CError* e = readBankBlock(bytes, count, bank)) {
            CError::destroy(e);
            if (!(bank.name() == "untouched") || bank.presetCount() != 0) std::abort();
            return 0;
        }
        for (int32_t i = 0; i < bank.presetCount(); ++i) checkIdentifiers(bank.preset(i));
    } else {
        CPtrArray<CAudioPresetBank> banks;
        CMemoryReader reader(bytes, count);
        CError::destroy(CAudioPresetBank::loadPresetList(banks, reader));
        for (const CAudioPresetBank& bank : banks) (void)bank.presetCount();
    }
    return 0;
}
