// The factory bank the build makes from the product's definitions and Product/FactoryPresets.txt:
// its programs as the plug-in loads them, its record written back unchanged, and what its presets
// do to an instance.
#include "ProductTreeSupport.h"
#include "WrapperTestSupport.h"

#include "Audio/Params/AudioStreamValues.h"
#include "Audio/Params/CAudioParamRegistry.h"
#include "Audio/Params/CAudioPresetBank.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CWriteSeqBuffer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace productbanktest {

namespace {

using namespace wraptest;

const CString kBank("FactoryROM.cbf");

TEST(ProductBank, ElevenProgramsTheFirstWithEveryDefault) {
    ProductTree tree;
    ASSERT_EQ(tree.error, std::vector<std::string>{});
    CAudioPresetBank bank;
    ASSERT_EQ(takeLines(bank.loadResource(kBank)), std::vector<std::string>{});
    ASSERT_EQ(bank.presetCount(), 11);
    EXPECT_EQ(str(bank.preset(0).name()), "z0or:Default");
    std::set<std::string> names;
    for (int32_t i = 0; i < bank.presetCount(); ++i) {
        const std::string name = str(bank.preset(i).name());
        EXPECT_EQ(name.rfind("z0or:", 0), 0u) << name;
        EXPECT_GT(name.size(), 5u) << i;
        names.insert(name);
        // Every program carries every stored parameter of the instance, not only what it changes.
        EXPECT_EQ(bank.preset(i).items().count(), bank.preset(0).items().count()) << name;
    }
    EXPECT_EQ(names.size(), 11u);
    EXPECT_NE(bank.preset(0).items().find(CString("modHalmira.eq-params.mode")), nullptr);
}

TEST(ProductBank, TheRecordIsWrittenBackByteForByte) {
    ProductTree tree;
    ASSERT_EQ(tree.error, std::vector<std::string>{});
    CByteBuffer stored;
    ASSERT_EQ(
        takeLines(readResourceBlock(kBank, CAudioPresetBank::kBlockTag, stored, KEL_LOC("Tests/Bank", 1))),
        std::vector<std::string>{});
    CAudioPresetBank bank;
    CMemoryReader reader(stored.data(), int32_t(stored.size()));
    ASSERT_EQ(takeLines(bank.load(reader)), std::vector<std::string>{});
    CWriteSeqBuffer record;
    ASSERT_EQ(takeLines(bank.save(record)), std::vector<std::string>{});
    CByteBuffer written;
    record.moveTo(written);
    ASSERT_EQ(written.size(), stored.size());
    EXPECT_EQ(std::memcmp(written.data(), stored.data(), stored.size()), 0);
}

class ProductPrograms : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(tree.error, std::vector<std::string>{});
        ASSERT_EQ(takeMessage(wrapper.init()), "");
        wrapper.open();
        registry = wrapper.paramRegistry();
        ASSERT_NE(registry, nullptr);
    }
    double value(const char* name, int32_t group, int32_t element) {
        CAudioParam* p =
            wrapper.paramCollector()->getParam(CString((std::string("plugin.modMain.") + name).c_str()));
        return storedValue(p, group, element);
    }
    int32_t factoryIndex(const char* title) {
        CStringArray names;
        int32_t current = 0;
        registry->getProgramNames(true, names, current);
        for (int32_t i = 0; i < names.count(); ++i)
            if (str(names[i]).find(title) != std::string::npos) return i;
        return -1;
    }

    ProductTree tree;
    TestWrapper wrapper;
    CAudioParamRegistry* registry = nullptr;
};

TEST_F(ProductPrograms, FactoryPresetsSetWhatTheyDescribeAndTheDefaultUndoesIt) {
    EXPECT_EQ(registry->getFactoryPresetCount(), 11);
    const int32_t vocal = factoryIndex("Vocal Presence");
    ASSERT_GE(vocal, 0);
    registry->activateFactoryPreset(vocal);
    EXPECT_EQ(value("modHalmira.eq-params.mode", 0, 0), 8.0); // Hi-pass 12
    EXPECT_NEAR(value("modHalmira.eq-params.freq", 0, 0), 90.0, 1e-9);
    EXPECT_EQ(value("modHalmira.eq-params.mode", 0, 2), 1.0); // Peaking
    EXPECT_NEAR(value("modHalmira.eq-params.gain", 0, 2), std::pow(10.0, 3.0 / 20), 1e-9);

    // The de-esser selects the "Instant" mode, which brings its dynamics times with it.
    const int32_t deEsser = factoryIndex("De-esser");
    ASSERT_GE(deEsser, 0);
    registry->activateFactoryPreset(deEsser);
    EXPECT_EQ(value("modHalmira.dynmode", 0, 0), 1.0);
    EXPECT_NEAR(value("modHalmira.dyn-params.attack", 0, 0), 0.0001, 1e-12);
    EXPECT_EQ(value("modHalmira.eq-params.mode", 0, 3), 2.0); // Peaking Inv
    EXPECT_EQ(value("modHalmira.eq-params.mode", 0, 0), 0.0); // the vocal preset's band is gone

    registry->activateFactoryPreset(0);
    EXPECT_EQ(value("modHalmira.dynmode", 0, 0), 0.0);
    // The default program stores the definition's one default element: bands past it have no
    // element of their own (-1 here) and read the default row, "Off".
    for (int32_t band = 0; band < 5; ++band) {
        const double mode = value("modHalmira.eq-params.mode", 0, band);
        EXPECT_TRUE(mode == 0.0 || (band > 0 && mode == -1.0)) << band << " " << mode;
    }
    EXPECT_NEAR(value("modHalmira.dyn-params.attack", 0, 0), 0.005, 1e-12);
}

} // namespace

} // namespace productbanktest
