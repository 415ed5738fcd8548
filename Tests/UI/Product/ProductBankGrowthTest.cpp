// A shared bank the user grows in the product's Preset Manager stays a bank that reads back: a
// preset that "Add", "Update" or a preset file would take past either bound every bank read is
// held to (2,048 presets, 72 MiB of record) is refused with a message that says why, and the bank,
// in the window and in its stored item, stays as it was; a bank that reaches a bound exactly is
// still stored, saved to a file and loaded again. The sizes are worked out here from the record
// layout (name, count, then each key and byte block), not taken from the product's writer.
#include "ProductEditorHost.h"
#include "Support/BankBlocks.h"
#include "Support/TempFolder.h"
#include "UI/Support/PresetViewsSupport.h"

#include "Audio/Params/CAudioPreset.h"
#include "Audio/Params/CAudioPresetBank.h"
#include "Core/Streams/CMemoryReader.h"
#include "UI/Controls/CWinDrag.h"
#include "UI/Presets/CPresetManager.h"
#include "UI/Presets/PresetFiles.h"
#include "UI/Text/CTextView.h"
#include "UI/Text/CTextWrapper.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace productbankgrowthtest {

namespace {

using namespace kel;
using audiotest::str;
using audiotest::takeMessage;

// The bounds in the numbers the messages show.
constexpr int32_t kPresetBound = 2048;
constexpr int64_t kRecordBound = int64_t(72) * 1024 * 1024;

// Bytes of a stream string of an ASCII text.
int64_t stringBytes(const std::string& text) {
    return 4 + int64_t(text.size());
}
// Bytes of a preset's record: its name, the item count, each key and byte block.
int64_t presetBytes(const CAudioPreset& preset) {
    int64_t bytes = stringBytes(str(preset.name())) + 4;
    for (const auto& item : preset.items()) bytes += stringBytes(str(item.key)) + 4 + item.value.size();
    return bytes;
}
// Bytes of a bank's record: its name, the preset count, the presets.
int64_t bankBytes(const CAudioPresetBank& bank) {
    int64_t bytes = stringBytes(str(bank.name())) + 4;
    for (int32_t i = 0; i < bank.presetCount(); ++i) bytes += presetBytes(bank.preset(i));
    return bytes;
}

// A preset of one item "k" of n bytes.
CAudioPreset paddedPreset(const char* name, int64_t n) {
    CAudioPreset preset;
    preset.setName(CString(name));
    CByteBuffer& bytes = preset.items().findOrInsert(CString("k"))->value;
    EXPECT_TRUE(bytes.resize(int32_t(n)));
    if (n > 0) std::memset(bytes.data(), 0x5A, size_t(n));
    return preset;
}

// Bank "Big": the preset "Tiny" (row 0), then one whose padding makes the whole record total
// bytes long.
CAudioPresetBank bankOfBytes(int64_t total) {
    CAudioPresetBank bank;
    bank.setName(CString("Big"));
    bank.addPreset() = paddedPreset("z0or:Tiny", 1);
    const int64_t rest = total - bankBytes(bank);
    bank.addPreset() = paddedPreset("z0or:Pad", rest - presetBytes(paddedPreset("z0or:Pad", 0)));
    EXPECT_EQ(bankBytes(bank), total);
    return bank;
}

class ProductBankGrowth : public test::ProductEditorHost {
protected:
    void SetUp() override {
        ProductEditorHost::SetUp();
        if (HasFatalFailure()) return;
        storeBanks({presettest::namedBank("Probe", {"z0or:A"})});
        pm = find<CPresetManager>(path = openWindow("open-preset-manager"));
        ASSERT_NE(pm, nullptr);
        settle();
        // The preset "Add" stores here: the instance's current state under the title of its
        // program, measured once in a small bank.
        select(2, -1);
        ASSERT_EQ(event("preset-add"), "");
        settle();
        ASSERT_EQ(pm->sharedBank(0).presetCount(), 2);
        added = pm->sharedBank(0).preset(1);
        addedBytes = presetBytes(added);
        const std::string name = str(added.name());
        ASSERT_EQ(name.rfind("z0or:", 0), 0u) << name;
        addedTitle = name.substr(5);
        ASSERT_GT(addedBytes, 1000);
    }
    void settle() {
        for (int i = 0; i < 3; ++i) {
            poll();
            run(0.1);
        }
    }
    void storeBanks(const std::vector<CAudioPresetBank>& banks) {
        ASSERT_EQ(presettest::storeBanks(appDataLocal(), "shared-banks", banks), "");
        presettest::pumpMainLoop();
        settle();
    }
    std::string event(const char* name, std::vector<std::pair<const char*, const char*>> params = {}) {
        CAttrMap p;
        for (const auto& [k, v] : params) p.findOrInsertCStr(k)->value.setTextCStr(v);
        return takeMessage(pm->runEvent(CString(name), p));
    }
    void select(int32_t bankRow, int32_t presetRow) {
        pm->bankList()->textModel()->setSelectedParagraph(bankRow);
        EXPECT_EQ(event("preset-update"), "");
        pm->presetList()->textModel()->setSelectedParagraph(presetRow);
        EXPECT_EQ(event("preset-update"), "");
    }
    std::vector<uint8_t> storedItem() {
        CByteBuffer bytes;
        appDataLocal()->getData(CString("shared-banks"), bytes, CAppData::kTagList, true);
        return audiotest::bytesOf(bytes);
    }
    int32_t popupCount() { return find<CWindowSharedData>("ui.window-shared-data")->popupCounter(); }
    // The title and message of the window popup n of the preset manager; empty when none opened.
    std::pair<std::string, std::string> message(int32_t n) {
        const std::string at = path + ".popup-" + std::to_string(n);
        if (!find<CWinDrag>(at)) return {};
        return {str(find<CObject>(at + ".title")->getAttrString("title")),
                str(find<CObject>(at + ".message")->getAttrString("title"))};
    }
    // Runs a store request ("preset-add" or "preset-replace") and the answer, and returns the
    // message it showed (empty when none).
    std::pair<std::string, std::string> store(const char* request,
                                              std::vector<std::pair<const char*, const char*>> params = {}) {
        const int32_t n = popupCount() + 1;
        EXPECT_EQ(event(request, params), "");
        settle();
        EXPECT_EQ(pm->pendingRequestCount(), 0);
        return message(n);
    }

    std::string path;
    CPresetManager* pm = nullptr;
    CAudioPreset added;
    int64_t addedBytes = 0;
    std::string addedTitle;
};

std::string bytesMessage(int64_t bytes) {
    return "The bank would hold " + std::to_string(bytes) +
           " bytes of presets, more than the 75497472 a bank may hold.";
}

TEST_F(ProductBankGrowth, APresetThatWouldTakeTheBankPastItsBytesIsRefusedAndSaysWhy) {
    // One byte short of room for the preset "Add" stores.
    storeBanks({bankOfBytes(kRecordBound - addedBytes + 1)});
    select(2, 0);
    ASSERT_EQ(pm->sharedBank(0).presetCount(), 2);
    const std::vector<uint8_t> before = storedItem();
    EXPECT_FALSE(pm->button(CPresetManager::kPresetAdd)->isDisabled());
    for (const char* insert : {"true", "false"}) {
        SCOPED_TRACE(insert);
        EXPECT_EQ(store("preset-add", {{"is-insert", insert}}),
                  std::make_pair(std::string("Bank full"), bytesMessage(kRecordBound + 1)));
        CObject* shown = find<CObject>(path + ".popup-" + std::to_string(popupCount()) + ".message");
        EXPECT_TRUE(shown && shown->getAttrBool("is-text-wrapped"));
        EXPECT_EQ(pm->sharedBank(0).presetCount(), 2);
        EXPECT_EQ(storedItem(), before);
    }

    // "Update" of the small first preset with the current state, which keeps the old title.
    const int64_t replaced = addedBytes - int64_t(addedTitle.size()) + int64_t(std::string("Tiny").size());
    const int64_t tiny = presetBytes(paddedPreset("z0or:Tiny", 1));
    storeBanks({bankOfBytes(kRecordBound + 1 - replaced + tiny)});
    select(2, 0);
    const std::vector<uint8_t> beforeUpdate = storedItem();
    EXPECT_EQ(store("preset-replace"),
              std::make_pair(std::string("Bank full"), bytesMessage(kRecordBound + 1)));
    EXPECT_EQ(storedItem(), beforeUpdate);
    EXPECT_EQ(str(pm->sharedBank(0).preset(0).name()), "z0or:Tiny");
    EXPECT_EQ(pm->sharedBank(0).preset(0).items().count(), 1);

    // A preset file loaded into the bank is held to the same bound.
    test::CTempFolder folder{"bank-growth"};
    CByteBuffer payload;
    ASSERT_EQ(takeMessage(serializePreset(added, payload)), "");
    ASSERT_EQ(takeMessage(writePresetBlockFile(CString((folder.path() + "/p.cpf").c_str()), payload,
                                               CAudioPreset::kBlockTag)),
              "");
    storeBanks({bankOfBytes(kRecordBound - addedBytes + 1)});
    select(2, 0);
    const std::vector<uint8_t> beforeLoad = storedItem();
    const int32_t n = popupCount() + 1;
    EXPECT_EQ(event("perform-preset-load", {{"filename", "p.cpf"}, {"path", (folder.path() + "/").c_str()}}),
              "");
    settle();
    EXPECT_EQ(message(n), std::make_pair(std::string("Preset file load"), bytesMessage(kRecordBound + 1)));
    EXPECT_EQ(storedItem(), beforeLoad);
}

TEST_F(ProductBankGrowth, ABankThatReachesTheBoundExactlyIsStoredSavedAndLoadedAgain) {
    storeBanks({bankOfBytes(kRecordBound - addedBytes)});
    select(2, 1);
    EXPECT_EQ(store("preset-add"), std::make_pair(std::string(), std::string()));
    ASSERT_EQ(pm->sharedBank(0).presetCount(), 3);
    EXPECT_EQ(bankBytes(pm->sharedBank(0)), kRecordBound);
    // The stored item reads back whole.
    {
        const std::vector<uint8_t> item = storedItem();
        CMemoryReader reader(item.data(), int32_t(item.size()));
        CPtrArray<CAudioPresetBank> banks;
        ASSERT_EQ(takeMessage(CAudioPresetBank::loadPresetList(banks, reader)), "");
        ASSERT_EQ(banks.count(), 1);
        EXPECT_EQ(bankBytes(banks[0]), kRecordBound);
    }
    // Saved as a bank file and loaded into the window again, as a second bank.
    test::CTempFolder folder{"bank-growth"};
    const std::string dir = folder.path() + "/";
    EXPECT_EQ(event("perform-bank-save", {{"filename", "big.cbf"}, {"path", dir.c_str()}}), "");
    settle();
    const int32_t popups = popupCount();
    EXPECT_EQ(event("perform-bank-load", {{"filename", "big.cbf"}, {"path", dir.c_str()}}), "");
    settle();
    EXPECT_EQ(popupCount(), popups) << message(popups).second;
    ASSERT_EQ(pm->sharedBankCount(), 2);
    EXPECT_EQ(bankBytes(pm->sharedBank(1)), kRecordBound);
    EXPECT_EQ(pm->sharedBank(1).presetCount(), 3);
}

// A bank at its bound exactly: a name typed in place that is longer would take it past the bound,
// so it is refused, said so, and the list shows the name the bank keeps; one no longer is taken.
TEST_F(ProductBankGrowth, ANameThatWouldTakeABankAtItsBoundPastItIsRefused) {
    storeBanks({bankOfBytes(kRecordBound)});
    select(2, 0);
    const std::vector<uint8_t> before = storedItem();
    auto rename = [&](CTextView* list, int32_t row, const char* text, const char* event,
                      std::vector<std::pair<const char*, const char*>> params) {
        const int32_t n = popupCount() + 1;
        list->textModel()->setParagraphText(row, CString(text));
        EXPECT_EQ(this->event(event, params), "");
        settle();
        return message(n);
    };
    struct CCase {
        bool bank;
        const char* text;
        int64_t bytes; // the record with the name, when refused
    };
    const CCase cases[] = {
        {false, "Tinier", kRecordBound + 2}, // "Tiny" is four characters
        {true, "Bigger", kRecordBound + 3},  // "Big" three
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.text);
        const std::pair<std::string, std::string> shown =
            c.bank ? rename(pm->bankList(), 2, c.text, "bank-rename", {})
                   : rename(pm->presetList(), 0, c.text, "preset-rename", {{"paragraph-index", "0"}});
        EXPECT_EQ(shown, std::make_pair(std::string("Bank full"), bytesMessage(c.bytes)));
        EXPECT_EQ(storedItem(), before);
        EXPECT_EQ(str(pm->sharedBank(0).name()), "Big");
        EXPECT_EQ(str(pm->sharedBank(0).preset(0).name()), "z0or:Tiny");
        EXPECT_EQ(str(pm->bankList()->textModel()->paragraphText(2)), "Big");
        EXPECT_EQ(str(pm->presetList()->textModel()->paragraphText(0)), "Tiny");
    }
    // Names as long or shorter keep the bank within its bound: taken.
    EXPECT_EQ(rename(pm->presetList(), 0, "Tidy", "preset-rename", {{"paragraph-index", "0"}}),
              std::make_pair(std::string(), std::string()));
    EXPECT_EQ(rename(pm->bankList(), 2, "Bi", "bank-rename", {}),
              std::make_pair(std::string(), std::string()));
    EXPECT_EQ(str(pm->sharedBank(0).preset(0).name()), "z0or:Tidy");
    EXPECT_EQ(str(pm->sharedBank(0).name()), "Bi");
    EXPECT_EQ(bankBytes(pm->sharedBank(0)), kRecordBound - 1);
    EXPECT_NE(storedItem(), before);
}

TEST_F(ProductBankGrowth, ABankFullByCountTakesNoFurtherPresetButItsPresetsCanBeUpdated) {
    std::vector<std::string> names;
    for (int32_t i = 0; i < kPresetBound; ++i) names.push_back("z0or:P" + std::to_string(i));
    storeBanks({presettest::namedBank("Full", names)});
    select(2, 0);
    ASSERT_EQ(pm->sharedBank(0).presetCount(), kPresetBound);
    EXPECT_TRUE(pm->button(CPresetManager::kPresetAdd)->isDisabled());
    const std::vector<uint8_t> before = storedItem();
    // A click made while the bank filled up reaches it as an answer: refused, and said so.
    EXPECT_EQ(
        store("preset-add", {{"is-insert", "true"}}),
        std::make_pair(std::string("Bank full"),
                       std::string("The bank would hold 2049 presets, more than the 2048 a bank may hold.")));
    EXPECT_EQ(storedItem(), before);
    EXPECT_EQ(pm->sharedBank(0).presetCount(), kPresetBound);
    // An update keeps the count: it is made.
    select(2, 5);
    EXPECT_EQ(store("preset-replace"), std::make_pair(std::string(), std::string()));
    EXPECT_NE(storedItem(), before);
    ASSERT_EQ(pm->sharedBank(0).presetCount(), kPresetBound);
    EXPECT_EQ(str(pm->sharedBank(0).preset(5).name()), "z0or:P5");
    EXPECT_EQ(presetBytes(pm->sharedBank(0).preset(5)),
              addedBytes - int64_t(addedTitle.size()) + int64_t(std::string("P5").size()));
}

} // namespace

} // namespace productbankgrowthtest
