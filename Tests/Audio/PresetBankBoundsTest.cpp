// Banks from outside data are held to what any bank may hold: a hundred thousand copies of one
// preset, or a block that declares gigabytes, are refused before anything is built, with a message
// a user can read, and the bank being loaded stays as it was. The largest bank within both bounds
// still loads, and the product's factory bank leaves the bounds room for the banks users make.
#include "ProductTreeSupport.h"
#include "WrapperTestSupport.h"

#include "Audio/Params/CAudioParamRegistry.h"
#include "Audio/Params/CAudioPresetBank.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CResourceMap.h"
#include "Core/Streams/CWriteSeqBuffer.h"
#include "Core/Streams/CompressedBlockEnd.h"
#include "Support/BankBlocks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <list>

namespace presetbankboundstest {

namespace {

using namespace wraptest;
using kel::test::bankBlock;
using kel::test::BankBlockSpec;
using kel::test::presetRecordBytes;

// The bounds in the numbers the messages show: 2048 presets, 72 MiB of record.
constexpr int32_t kPresetBound = 2048;
constexpr int64_t kRecordBound = int64_t(72) * 1024 * 1024;
static_assert(kRecordBound == 75497472);

// One small preset, copied as often as a case asks.
std::vector<uint8_t> smallPreset() {
    return presetRecordBytes("z0or:Copy", {{"gain", {1, 2, 3, 4, 5, 6, 7, 8}}, {"mode", {0, 0, 0, 0}}});
}

std::vector<std::string> namesOf(const CAudioPresetBank& bank) {
    std::vector<std::string> out;
    for (int32_t i = 0; i < bank.presetCount(); ++i) out.push_back(str(bank.preset(i).name()));
    return out;
}

// A bank already loaded, which a refused load must leave exactly as it was.
void fillKnownBank(CAudioPresetBank& bank) {
    bank.setName(CString("Mine"));
    bank.setPresetCount(0);
    bank.addPreset().setName(CString("z0or:A"));
    bank.addPreset().setName(CString("z0or:B"));
}

class BankBounds : public ::testing::Test {
protected:
    void TearDown() override {
        for (const std::string& name : m_names) CResourceMap::unregisterResource(CString(name.c_str()));
    }
    // Serves bytes as the embedded resource name, as the factory bank is served.
    const char* embed(const std::string& name, std::vector<uint8_t> bytes) {
        m_kept.push_back(std::move(bytes));
        EXPECT_TRUE(CResourceMap::registerResource(CString(name.c_str()), m_kept.back().data(),
                                                   int32_t(m_kept.back().size())));
        m_names.push_back(name);
        return m_names.back().c_str();
    }

    std::list<std::vector<uint8_t>> m_kept;
    std::list<std::string> m_names;
};

TEST_F(BankBounds, HostileBanksAreRefusedBeforeAnythingIsBuiltAndTheBankStaysAsItWas) {
    struct Case {
        const char* what;
        BankBlockSpec spec;
        std::string message;
        bool declaredTooLarge;
    };
    const std::vector<uint8_t> preset = smallPreset();
    const Case cases[] = {
        {"a hundred thousand copies of one preset",
         {"Copies", 100000, preset, 100000, -1},
         "The bank holds 100000 presets, more than the 2048 a bank may hold.",
         false},
        {"one preset past the bound",
         {"Copies", kPresetBound + 1, preset, kPresetBound + 1, -1},
         "The bank holds 2049 presets, more than the 2048 a bank may hold.",
         false},
        {"a block that declares 2 GB",
         {"Small", 1, preset, 1, 0x7FFFFFFF},
         "The bank holds 2147483647 bytes of presets, more than the 75497472 a bank may hold.",
         true},
        {"a block that declares one byte past the bound",
         {"Small", 1, preset, 1, kRecordBound + 1},
         "The bank holds 75497473 bytes of presets, more than the 75497472 a bank may hold.",
         true},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> block = bankBlock(c.spec);
        ASSERT_FALSE(block.empty());
        const char* name = embed("Test/Hostile" + std::to_string(index++) + ".cbf", std::move(block));
        CAudioPresetBank bank;
        fillKnownBank(bank);
        AllocCounter allocations;
        CError* error = bank.loadResource(CString(name));
        // A declared size is refused before any room is made for it.
        if (c.declaredTooLarge) {
            EXPECT_LT(allocations.largest(), kSmallRequest);
        }
        ASSERT_NE(error, nullptr);
        EXPECT_TRUE(CAudioPresetBank::isOverBounds(error));
        EXPECT_EQ(takeMessage(error), c.message);
        EXPECT_EQ(str(bank.name()), "Mine");
        EXPECT_EQ(namesOf(bank), (std::vector<std::string>{"z0or:A", "z0or:B"}));
    }
}

TEST_F(BankBounds, OtherFailuresAreNotTakenForTheBound) {
    // A cut stream, a wrong tag and a forged count say what they are, not that the bank is large.
    std::vector<uint8_t> cut = bankBlock({"Cut", 1, smallPreset(), 1, -1});
    ASSERT_GT(cut.size(), 20u);
    cut.resize(cut.size() - 8);
    std::vector<uint8_t> preset = bankBlock({"Preset", 1, smallPreset(), 1, -1});
    preset[1] = 'p', preset[2] = 'r', preset[3] = 's';
    for (const char* name : {embed("Test/Cut.cbf", cut), embed("Test/Preset.cbf", preset)}) {
        CAudioPresetBank bank;
        CError* error = bank.loadResource(CString(name));
        ASSERT_NE(error, nullptr) << name;
        EXPECT_FALSE(CAudioPresetBank::isOverBounds(error)) << name;
        CError::destroy(error);
    }
    EXPECT_FALSE(CAudioPresetBank::isOverBounds(nullptr));
}

TEST_F(BankBounds, TheLargestBankWithinBothBoundsLoadsAndOneByteMoreIsRefused) {
    // 2048 presets whose record takes exactly 72 MiB: a bank name of 2040 characters makes the
    // head (name, count) 2048 bytes, and each preset 36863 bytes: a name of 4 + 6, a count of 4,
    // one key of 4 + 1 and a byte block of 4 + 36840.
    const std::vector<uint8_t> preset =
        presetRecordBytes("z0or:P", {{"k", std::vector<uint8_t>(36840, uint8_t(0x5A))}});
    ASSERT_EQ(preset.size(), 36863u);
    ASSERT_EQ(2048 + int64_t(kPresetBound) * 36863, kRecordBound);
    const std::string atBound = embed(
        "Test/AtBound.cbf", bankBlock({std::string(2040, 'x'), kPresetBound, preset, kPresetBound, -1}));
    const std::string pastBound = embed(
        "Test/PastBound.cbf", bankBlock({std::string(2041, 'x'), kPresetBound, preset, kPresetBound, -1}));

    CAudioPresetBank bank;
    ASSERT_EQ(takeMessage(bank.loadResource(CString(atBound.c_str()))), "");
    EXPECT_EQ(bank.name().length(), 2040);
    ASSERT_EQ(bank.presetCount(), kPresetBound);
    EXPECT_EQ(str(bank.preset(kPresetBound - 1).name()), "z0or:P");
    ASSERT_NE(bank.preset(kPresetBound - 1).items().findCStr("k"), nullptr);
    EXPECT_EQ(bank.preset(kPresetBound - 1).items().findCStr("k")->value.size(), 36840);

    CAudioPresetBank refused;
    fillKnownBank(refused);
    EXPECT_EQ(takeMessage(refused.loadResource(CString(pastBound.c_str()))),
              "The bank holds 75497473 bytes of presets, more than the 75497472 a bank may hold.");
    EXPECT_EQ(namesOf(refused), (std::vector<std::string>{"z0or:A", "z0or:B"}));
}

// A change to a bank is held to the bounds its reader applies: the change that the check lets
// through saves to a block that loads, and the one it refuses saves to one the reader refuses, for
// the same number of bytes or presets.
TEST_F(BankBounds, AChangeIsRefusedExactlyWhereTheReaderWouldRefuseTheBank) {
    const std::vector<uint8_t> preset =
        presetRecordBytes("z0or:P", {{"k", std::vector<uint8_t>(36840, uint8_t(0x5A))}});
    const std::string atBound =
        embed("Test/ChangeAtBound.cbf",
              bankBlock({std::string(2040, 'x'), kPresetBound, preset, kPresetBound, -1}));
    CAudioPresetBank bank;
    ASSERT_EQ(takeMessage(bank.loadResource(CString(atBound.c_str()))), "");
    ASSERT_EQ(bank.presetCount(), kPresetBound);

    auto roundTrip = [&](const CAudioPresetBank& changed) {
        const CByteBuffer blockBytes = compressedBlockOf(changed, CAudioPresetBank::kBlockTag);
        CMemoryReader reader(blockBytes.data(), blockBytes.size());
        CByteBuffer read;
        return takeMessage(CAudioPresetBank::readBlock(reader, read));
    };

    // The same preset again: the bank stays exactly at the bound, and still reads.
    CAudioPreset same = bank.preset(0);
    EXPECT_EQ(takeMessage(bank.checkChange(same, 0)), "");
    EXPECT_EQ(roundTrip(bank), "");
    // One byte more in one preset.
    CAudioPreset larger = same;
    CByteBuffer& item = larger.items().findOrInsert(CString("k"))->value;
    ASSERT_TRUE(item.resize(item.size() + 1));
    EXPECT_EQ(takeMessage(bank.checkChange(larger, 0)),
              "The bank would hold 75497473 bytes of presets, more than the 75497472 a bank may hold.");
    CAudioPresetBank grown = bank;
    grown.preset(0) = larger;
    EXPECT_EQ(roundTrip(grown),
              "The bank holds 75497473 bytes of presets, more than the 75497472 a bank may hold.");
    // One preset more, however small.
    CAudioPreset empty;
    EXPECT_EQ(takeMessage(bank.checkChange(empty, -1)),
              "The bank would hold 2049 presets, more than the 2048 a bank may hold.");
    // Nothing was changed by the checks.
    EXPECT_EQ(bank.presetCount(), kPresetBound);
    EXPECT_EQ(bank.preset(0).items().findCStr("k")->value.size(), 36840);
}

TEST_F(BankBounds, ADeclaredSizeThatLiesInflatesNoMoreThanItDeclares) {
    // The header declares 1 MiB; the stream holds a record of 16 MiB. Only the declared bytes are
    // inflated, and the reader sees that the stream went on.
    const std::vector<uint8_t> huge = presetRecordBytes("z0or:Huge", {{"k", std::vector<uint8_t>(16 << 20)}});
    const std::vector<uint8_t> block = bankBlock({"Liar", 1, huge, 1, int64_t(1) << 20});
    ASSERT_GT(block.size(), 12u);
    CMemoryReader reader(block.data(), int32_t(block.size()));
    CByteBuffer record;
    CCompressedBlockEnd end;
    ASSERT_EQ(takeMessage(CAudioPresetBank::readBlock(reader, record, &end)), "");
    EXPECT_EQ(record.size(), 1 << 20);
    EXPECT_FALSE(end.isStreamEnd);
    EXPECT_LT(end.streamBytes, int64_t(block.size() - 12) / 2);
}

TEST(BankBoundsLists, AStoredPresetListIsHeldToTheSameBound) {
    // A preset list (the form of the shared banks' application-data item) of one bank past the
    // bound is refused as a bank file is.
    std::vector<uint8_t> list;
    kel::test::putLE32(list, 1);
    kel::test::putStreamString(list, "Shared");
    kel::test::putLE32(list, kPresetBound + 1);
    const std::vector<uint8_t> preset = smallPreset();
    for (int32_t i = 0; i <= kPresetBound; ++i) list.insert(list.end(), preset.begin(), preset.end());
    CMemoryReader reader(list.data(), int32_t(list.size()));
    CPtrArray<CAudioPresetBank> banks;
    EXPECT_EQ(takeMessage(CAudioPresetBank::loadPresetList(banks, reader)),
              "The bank holds 2049 presets, more than the 2048 a bank may hold.");
}

TEST(BankBoundsProduct, TheFactoryBankLoadsAndTheBoundsHoldUserBanksOfItsPresets) {
    ProductTree tree;
    ASSERT_EQ(tree.error, std::vector<std::string>{});
    CAudioPresetBank factory;
    ASSERT_EQ(takeMessage(factory.loadResource(CString("FactoryROM.cbf"))), "");
    ASSERT_GT(factory.presetCount(), 0);
    CWriteSeqBuffer record;
    ASSERT_EQ(takeMessage(factory.save(record)), "");
    // A user bank of as many presets as a bank may hold, each as large as the factory's largest,
    // must stay well within the record bound, or the banks users make would stop loading.
    int64_t largest = 0;
    for (int32_t i = 0; i < factory.presetCount(); ++i) {
        CWriteSeqBuffer one;
        ASSERT_EQ(takeMessage(factory.preset(i).save(one)), "");
        largest = std::max<int64_t>(largest, one.getSize());
    }
    EXPECT_LE(largest * kPresetBound * 2, kRecordBound) << "largest factory preset: " << largest;
    EXPECT_LE(factory.presetCount() * 100, kPresetBound);
}

// The host's state as a bank goes through the same reader.
class BankBoundsState : public ::testing::Test {
public:
    void SetUp() override {
        app = std::make_unique<WrapperApp>(defaultProject(), "audio:modOutput",
                                           std::map<std::string, std::string>{});
        wrapper = std::make_unique<TestWrapper>();
        ASSERT_EQ(takeMessage(wrapper->init()), "");
        wrapper->open();
    }
    void TearDown() override {
        wrapper.reset();
        app.reset();
    }
    std::unique_ptr<WrapperApp> app;
    std::unique_ptr<TestWrapper> wrapper;
};

TEST_F(BankBoundsState, AHostileBankStateIsRefusedAndTheProgramsStay) {
    CAudioParamRegistry* registry = wrapper->paramRegistry();
    ASSERT_NE(registry, nullptr);
    ASSERT_NE(registry->sessionBank(), nullptr);
    const std::vector<std::string> programs = namesOf(*registry->sessionBank());
    const std::vector<uint8_t> preset = smallPreset();
    const struct {
        BankBlockSpec spec;
        std::string message;
    } cases[] = {
        {{"Copies", 100000, preset, 100000, -1},
         "The bank holds 100000 presets, more than the 2048 a bank may hold."},
        {{"Small", 1, preset, 1, 0x7FFFFFFF},
         "The bank holds 2147483647 bytes of presets, more than the 75497472 a bank may hold."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const std::vector<uint8_t> block = bankBlock(c.spec);
        ASSERT_FALSE(block.empty());
        EXPECT_EQ(takeMessage(wrapper->loadState(block.data(), int32_t(block.size()), false, false)),
                  c.message);
        EXPECT_EQ(namesOf(*registry->sessionBank()), programs);
    }
}

} // namespace

} // namespace presetbankboundstest
