// A preset of a shared bank activated from the product's Preset Manager applies as a host's
// restore and a preset file applied by the host do: a palette item the palette cannot read (or
// any the user did not choose) leaves the user's colour scheme in place, the program name loses
// its control characters, and the state saved afterwards is stable and the same as the one the
// preset gives through the host.
#include "ProductEditorHost.h"
#include "Support/KelTestSupport.h"
#include "UI/Support/PresetViewsSupport.h"

#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamRegistry.h"
#include "Audio/Params/CAudioParamUndo.h"
#include "Audio/Params/CAudioPreset.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CWriteSeqBuffer.h"
#include "Other/PaletteData.h"
#include "UI/Presets/CPresetManager.h"
#include "UI/Text/CTextView.h"
#include "UI/Text/CTextWrapper.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace productbankactivationtest {

namespace {

using namespace kel;
using audiotest::str;
using audiotest::takeMessage;

using Bytes = std::vector<uint8_t>;

// Palette data of one record, tone 3 (onePanelRecord).
Bytes paletteData(double brightness, int64_t nameLength = -1) {
    return test::onePanelRecord(brightness, 3, nameLength);
}

class ProductBankActivation : public test::ProductEditorHost {
protected:
    void settle() {
        for (int i = 0; i < 3; ++i) {
            poll();
            run(0.1);
        }
    }
    CAudioParam* palette() { return param("plugin.modMain.uicolor-params.palette"); }
    // The palette parameter's bytes as the instance holds them.
    Bytes paletteBytes() {
        CAudioParam* p = palette();
        CAudioParamLock lock(p, nullptr);
        const CAudioParamStorage& v = p->values();
        if (v.groupCount() < 1 || v.elementCount(0) < 1) return {};
        const CByteBuffer& raw = v.items().getRaw(CAudioParamStorage::toItemId(v.value(0, 0)));
        return Bytes(raw.data(), raw.data() + raw.size());
    }
    // The user's stored palette.
    Bytes storedPalette() {
        CByteBuffer bytes;
        appDataLocal()->getData(CString("uicolor-palette"), bytes, CAppData::kTagData, true);
        return Bytes(bytes.data(), bytes.data() + bytes.size());
    }
    void setPalette(const Bytes& bytes) {
        CByteBuffer block;
        ASSERT_TRUE(block.resize(int32_t(bytes.size())));
        std::memcpy(block.data(), bytes.data(), bytes.size());
        palette()->setRaw(0, 0, block, nullptr, nullptr, CAudioParamChangeContext());
        settle();
    }
    // The instance's state as the host saves it (a preset block).
    Bytes state() {
        CByteBuffer out;
        EXPECT_EQ(takeMessage(wrapper->saveState(out, true, false)), "");
        return Bytes(out.data(), out.data() + out.size());
    }
    void restore(const Bytes& block) {
        ASSERT_EQ(takeMessage(wrapper->loadState(block.data(), int32_t(block.size()), true, false)), "");
        settle();
    }
    // The instance's current state as a preset named name, taken while the palette parameter
    // holds paletteBytes; afterwards the instance is as before.
    CAudioPreset presetWithPalette(const char* name, const Bytes& bytes) {
        const Bytes before = state();
        const Bytes stored = storedPalette();
        setPalette(bytes);
        CAudioPreset preset;
        CWriteSeqBuffer record;
        EXPECT_EQ(takeMessage(wrapper->paramRegistry()->acquirePreset(false, -1, -1, record)), "");
        CByteBuffer recordBytes;
        record.moveTo(recordBytes);
        CMemoryReader reader(recordBytes.data(), recordBytes.size());
        EXPECT_EQ(takeMessage(preset.load(reader)), "");
        preset.setName(CString(name));
        // The user's palette back, in the store and in the instance.
        EXPECT_EQ(takeMessage(appDataLocal()->setData(
                      CString("uicolor-palette"), presettest::bufferOf(stored), nullptr, CAppData::kTagData)),
                  "");
        restore(before);
        EXPECT_EQ(storedPalette(), stored);
        EXPECT_EQ(paletteBytes(), stored);
        return preset;
    }
    // The preset as a preset file's block, as the host's --preset hands it over.
    static Bytes presetBlock(const CAudioPreset& preset) {
        return audiotest::bytesOf(audiotest::compressedBlockOf(preset, CAudioPreset::kBlockTag));
    }
    // Puts preset in a shared bank and activates it from the Preset Manager as its button does.
    void activateFromBank(const CAudioPreset& preset) {
        CAudioPresetBank bank;
        bank.setName(CString("Mine"));
        bank.addPreset() = preset;
        ASSERT_EQ(presettest::storeBanks(appDataLocal(), "shared-banks", {bank}), "");
        auto* pm = find<CPresetManager>(openWindow("open-preset-manager"));
        ASSERT_NE(pm, nullptr);
        settle();
        CAttrMap none;
        pm->bankList()->textModel()->setSelectedParagraph(2);
        ASSERT_EQ(takeMessage(pm->runEvent(CString("preset-update"), none)), "");
        pm->presetList()->textModel()->setSelectedParagraph(0);
        ASSERT_EQ(takeMessage(pm->runEvent(CString("preset-update"), none)), "");
        ASSERT_EQ(takeMessage(pm->runEvent(CString("preset-activate"), none)), "");
        settle();
    }
};

TEST_F(ProductBankActivation, ADamagedPresetFromABankIsRepairedAsThroughTheHostAndSavesStable) {
    const Bytes userPalette = storedPalette();
    ASSERT_GT(userPalette.size(), 100u);
    // A palette item whose one name states 131087 bytes: no reader of palette data takes it.
    const Bytes damaged = paletteData(-12.0, 131087);
    ASSERT_FALSE(isWellFormedPaletteData(damaged.data(), int64_t(damaged.size())));
    const CAudioPreset preset = presetWithPalette("z0or:Damaged\x7f", damaged);
    ASSERT_EQ(preset.items().findCStr("uicolor-params.palette")->value.size() > int32_t(damaged.size()),
              true);

    activateFromBank(preset);
    EXPECT_EQ(str(wrapper->paramRegistry()->getCurrentProgramName()), "z0or:Damaged");
    EXPECT_EQ(paletteBytes(), userPalette);
    EXPECT_EQ(storedPalette(), userPalette);
    const Bytes first = state();
    run(1.0);
    settle();
    const Bytes second = state();
    EXPECT_EQ(first, second);

    // The same preset as the host hands a preset file over.
    restore(presetBlock(preset));
    EXPECT_EQ(state(), first);
}

// The activation's undo step redoes the name as the activation left it.
TEST_F(ProductBankActivation, TheCleanedNameIsTheOneARedoBringsBack) {
    activateFromBank(presetWithPalette("z0or:Bell\x7f\x01Tower", storedPalette()));
    EXPECT_EQ(str(wrapper->paramRegistry()->getCurrentProgramName()), "z0or:BellTower");
    CAudioParamUndo* undo = wrapper->paramRegistry()->undo();
    ASSERT_NE(undo, nullptr);
    const int32_t position = undoPosition();
    ASSERT_GE(position, 1);
    undo->setHistoryPosition(position - 1, true);
    settle();
    EXPECT_NE(str(wrapper->paramRegistry()->getCurrentProgramName()), "z0or:BellTower");
    undo->setHistoryPosition(position, true);
    settle();
    EXPECT_EQ(str(wrapper->paramRegistry()->getCurrentProgramName()), "z0or:BellTower");
    CAudioParam* name = param("plugin.modMain.preset-name");
    CAudioParamLock lock(name, nullptr);
    EXPECT_EQ(str(name->getText(0, 0)), "BellTower");
}

// A palette the user did not pick stays out of the user's colours however the preset comes: the
// activation's undo step leaves the colours alone too, in both directions.
TEST_F(ProductBankActivation, APresetFromABankLeavesTheUsersColoursThroughUndoAndRedo) {
    const Bytes userPalette = storedPalette();
    const Bytes other = paletteData(-12.0);
    ASSERT_TRUE(isWellFormedPaletteData(other.data(), int64_t(other.size())));
    ASSERT_NE(other, userPalette);
    const CAudioPreset preset = presetWithPalette("z0or:Other colours", other);

    activateFromBank(preset);
    EXPECT_EQ(str(wrapper->paramRegistry()->getCurrentProgramName()), "z0or:Other colours");
    EXPECT_EQ(paletteBytes(), userPalette);
    EXPECT_EQ(storedPalette(), userPalette);

    CAudioParamUndo* undo = wrapper->paramRegistry()->undo();
    ASSERT_NE(undo, nullptr);
    const int32_t position = undoPosition();
    ASSERT_GE(position, 1);
    const std::string title = undoTitles()[size_t(position)];
    EXPECT_NE(title.find("activate"), std::string::npos) << title;
    undo->setHistoryPosition(position - 1, true);
    settle();
    EXPECT_EQ(paletteBytes(), userPalette);
    undo->setHistoryPosition(position, true);
    settle();
    EXPECT_EQ(paletteBytes(), userPalette);
    EXPECT_EQ(storedPalette(), userPalette);
    EXPECT_EQ(str(wrapper->paramRegistry()->getCurrentProgramName()), "z0or:Other colours");
}

} // namespace

} // namespace productbankactivationtest
