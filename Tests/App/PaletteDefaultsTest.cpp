// The palette's two application-data defaults as the build embeds them: in their places in the
// resource table, the ramp cache empty (no cache: the first editor builds and writes it) and the
// palette data a complete version-1 data set, read through the local store as the palette reads
// them.
#include "Core/App/CAppData.h"
#include "Core/App/CAppDataLocal.h"
#include "Core/App/CApplication.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CResourceMap.h"

#include "App/AppTestSupport.h"
#include "Support/KelTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

extern const kel::CEmbeddedResource kHalmiraResources[];

namespace palettedefaultstest {

namespace {

using namespace kel;
using apptest::StartScope;
using apptest::str;
using apptest::takeMessage;

class PaletteDefaults : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(m_folder.path().empty());
        m_env.set("XDG_CONFIG_HOME", m_folder.path());
    }
    kel::test::CTempFolder m_folder{"palette-defaults"};
    kel::test::CEnvironment m_env;
};

TEST_F(PaletteDefaults, BothItemsSitInTheirPlacesOfTheTable) {
    std::vector<std::string> names;
    for (const CEmbeddedResource* row = kHalmiraResources; row->data; ++row) names.push_back(row->name);
    // The order of the full table, as far as these names are embedded today.
    const std::vector<std::string> order = {"SharedData.xml",
                                            "UserInterface.xml",
                                            "AppDataGlobal_eqareas-presets",
                                            "AppDataGlobal_routing-presets-sys",
                                            "AppDataGlobal_spectrum-presets",
                                            "AppDataLocal_ui-palette-cache",
                                            "AppDataLocal_uicolor-name",
                                            "AppDataLocal_uicolor-palette",
                                            "AppDataGlobal_uicolor-presets"};
    std::vector<std::string> present;
    for (const std::string& name : names)
        if (std::find(order.begin(), order.end(), name) != order.end()) present.push_back(name);
    std::vector<std::string> expected;
    for (const std::string& name : order)
        if (std::find(names.begin(), names.end(), name) != names.end()) expected.push_back(name);
    EXPECT_EQ(present, expected);
    EXPECT_NE(std::find(names.begin(), names.end(), "AppDataLocal_ui-palette-cache"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "AppDataLocal_uicolor-palette"), names.end());
}

TEST_F(PaletteDefaults, TheStoreServesAnEmptyCacheAndCompletePaletteData) {
    StartScope start(kHalmiraResources);
    ASSERT_EQ(start.error, "");
    CResourceEntry entry;
    ASSERT_TRUE(CResourceMap::find(CString("AppDataLocal_ui-palette-cache"), entry));
    // An empty item is a block of its tag with nothing inside, read without complaint.
    EXPECT_GT(entry.length, 0);
    CByteBuffer cache;
    {
        kel::test::CLogCapture log;
        appDataLocal()->getData(CString("ui-palette-cache"), cache, CAppData::kTagData, false);
        EXPECT_EQ(log.lines(), std::vector<std::string>{});
    }
    EXPECT_EQ(cache.size(), 0);

    CByteBuffer data;
    appDataLocal()->getData(CString("uicolor-palette"), data, CAppData::kTagData, false);
    ASSERT_GT(data.size(), 8);
    CMemoryReader reader(data.data(), data.size());
    int32_t version = 0;
    ASSERT_EQ(takeMessage(reader.read(&version, 4)), "");
    EXPECT_EQ(version, 1);
    int records = 0;
    CString previous;
    for (;;) {
        CString name;
        ASSERT_EQ(takeMessage(reader.readString(name)), "");
        if (name.isEmpty()) break;
        EXPECT_LT(CString::compare(previous, name), 0) << str(name);
        previous = name;
        ASSERT_EQ(takeMessage(reader.skip(36)), "");
        ++records;
    }
    EXPECT_EQ(reader.position(), data.size());
    EXPECT_GE(records, 24);
}

} // namespace

} // namespace palettedefaultstest
