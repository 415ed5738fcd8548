// Preset and bank files with the longest names they can hold: written, read back as they were;
// a bank whose name no reader would take is refused when it is serialised, so the save shows its
// error and the file chosen keeps what it held.
#include "UI/Presets/PresetFiles.h"

#include "Audio/AudioTestSupport.h"
#include "Core/Base/CError.h"
#include "Support/FileBytes.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace presetfiletexttest {

using namespace kel;
using audiotest::takeMessage;

namespace {

CString repeated(char32_t c, int32_t n, const std::u32string& tail = {}) {
    std::u32string t(size_t(n), c);
    t += tail;
    return CString(t.c_str());
}

// Four bytes of UTF-8 each: the longest names take the most bytes with them.
constexpr char32_t kWide = U'\U0001F600';

CString longestPresetName() {
    CString name("z0or:");
    name.append(repeated(kWide, CAudioPreset::kMaxTitleLength));
    return name;
}

} // namespace

TEST(PresetFileText, APresetFileWithTheLongestNameReadsBack) {
    test::CTempFolder folder("presettext");
    const CString path((folder.path() + "/long.cpf").c_str());
    CAudioPreset preset;
    ASSERT_TRUE(preset.setName(longestPresetName()));
    preset.items().findOrInsert(CString("audio.modMain.gain"))->value.resize(3);
    CByteBuffer payload;
    ASSERT_EQ(takeMessage(serializePreset(preset, payload)), "");
    ASSERT_EQ(takeMessage(writePresetBlockFile(path, payload, CAudioPreset::kBlockTag)), "");
    CAudioPreset back;
    ASSERT_EQ(takeMessage(readPresetFile(path, back)), "");
    EXPECT_TRUE(back.name().equals(longestPresetName()));
    EXPECT_EQ(back.items().count(), 1);
}

TEST(PresetFileText, ABankFileWithTheLongestNamesReadsBack) {
    test::CTempFolder folder("banktext");
    const CString path((folder.path() + "/long.cbf").c_str());
    CAudioPresetBank bank;
    // A bank name is bounded only by what a reader takes: 61,440 bytes.
    bank.setName(repeated(kWide, 15360));
    bank.addPreset().setName(longestPresetName());
    CByteBuffer payload;
    ASSERT_EQ(takeMessage(serializeBank(bank, payload)), "");
    ASSERT_EQ(takeMessage(writePresetBlockFile(path, payload, CAudioPresetBank::kBlockTag)), "");
    CAudioPresetBank back;
    ASSERT_EQ(takeMessage(readBankFile(path, back)), "");
    EXPECT_TRUE(back.name().equals(bank.name()));
    ASSERT_EQ(back.presetCount(), 1);
    EXPECT_TRUE(back.preset(0).name().equals(longestPresetName()));
}

TEST(PresetFileText, ABankNameNoReaderTakesIsRefusedBeforeTheFileIsTouched) {
    test::CTempFolder folder("banktoolong");
    const std::string file = folder.path() + "/kept.cbf";
    const CString path(file.c_str());
    CAudioPresetBank kept;
    kept.setName(CString("Kept"));
    CByteBuffer payload;
    ASSERT_EQ(takeMessage(serializeBank(kept, payload)), "");
    ASSERT_EQ(takeMessage(writePresetBlockFile(path, payload, CAudioPresetBank::kBlockTag)), "");
    const auto before = test::readWholeFile<std::vector<uint8_t>>(file);

    CAudioPresetBank tooLong;
    tooLong.setName(repeated(kWide, 15360, U"x")); // 61,441 bytes
    CByteBuffer refused;
    const std::vector<std::string> lines = audiotest::takeLines(serializeBank(tooLong, refused));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "String length 61441 too long in writeString(): a stored text can hold at most "
                        "61440 bytes of UTF-8.");
    EXPECT_EQ(test::readWholeFile<std::vector<uint8_t>>(file), before);
    CAudioPresetBank back;
    ASSERT_EQ(takeMessage(readBankFile(path, back)), "");
    EXPECT_EQ(audiotest::str(back.name()), "Kept");
}

} // namespace presetfiletexttest
