// The controller-number table read from item bytes laid out by hand.
#include "ParamTestSupport.h"

#include "Audio/Params/CAudioCCTable.h"

#include <gtest/gtest.h>

namespace cctabletest {

using namespace kel;
using namespace audiotest;

namespace {

// The constructor adds the table under the plugin and gives plugin.modMain.gain its info, so a
// later load has one known name to resolve. The table pointer comes from a cast of the child that
// addChild hands back.
class CCTableTest : public ::testing::Test {
protected:
    CCTableTest() {
        ensureAudioTypes();
        CObject* object = nullptr;
        CError::destroy(inst.plugin->addChild(object, CString("audio:cctable"), CString("cctable"), false));
        table = dynamic_cast<CAudioCCTable*>(object);
        inst.collector->getParam(CString("plugin.modMain.gain"))
            ->setInfo(&info.info, nullptr, CAudioParamChangeContext());
    }
    CError* load(const Bytes& b) {
        CByteBuffer bytes;
        bytes.resize(int32_t(b.get().size()));
        std::copy(b.get().begin(), b.get().end(), bytes.data());
        return table->loadFrom(bytes);
    }
    Instance inst;
    TestInfo info{"audio.modMain.gain", 0, {{1}}};
    CAudioCCTable* table = nullptr;
};

TEST_F(CCTableTest, EntriesOutsideTheRangeAndUnknownNamesMapToNothing) {
    Bytes b;
    // The item is an entry count, then number and name pairs. Of the five entries, 128 and -1 are
    // out of range and 9 has an unknown name. 127 comes last, so finding it shows that the bad
    // entries neither stopped the load nor shifted the reading.
    b.i32(5)
        .i32(7)
        .str("plugin.modMain.gain")
        .i32(128)
        .str("plugin.modMain.gain")
        .i32(-1)
        .str("plugin.modMain.gain");
    b.i32(9).str("plugin.modMain.nothing").i32(127).str("plugin.modMain.gain");
    EXPECT_EQ(load(b), nullptr);
    CAudioParam* gain = inst.collector->getParam(CString("plugin.modMain.gain"));
    EXPECT_EQ(table->entry(7), gain);
    EXPECT_EQ(table->entry(127), gain);
    EXPECT_EQ(table->entry(9), nullptr);
    EXPECT_EQ(table->entry(0), nullptr);
}

TEST_F(CCTableTest, TruncatedItemFailsAndKeepsWhatWasRead) {
    Bytes b;
    // The count promises two entries but the bytes end before the second name, so 7 is complete
    // and 8 is not.
    b.i32(2).i32(7).str("plugin.modMain.gain").i32(8);
    CError* error = load(b);
    EXPECT_NE(error, nullptr);
    CError::destroy(error);
    EXPECT_NE(table->entry(7), nullptr);
    EXPECT_EQ(table->entry(8), nullptr);
    Bytes huge;
    // The count is the largest int32 with four bytes behind it.
    huge.i32(0x7fffffff).i32(1);
    error = load(huge);
    EXPECT_NE(error, nullptr);
    CError::destroy(error);
    EXPECT_EQ(table->entry(1), nullptr);
}

} // namespace

} // namespace cctabletest
