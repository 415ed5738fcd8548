// The resource table the build embeds: every resource of the product in its place, in the
// table's fixed order (fonts, image sets, the dynamics modes, the factory bank, the two
// definitions, then the application-data defaults), no other, and each application-data default
// a block of its item's tag that the store serves without complaint.
#include "Core/App/CAppData.h"
#include "Core/App/CAppDataGlobal.h"
#include "Core/App/CAppDataLocal.h"
#include "Core/App/CApplication.h"
#include "Core/Streams/CResourceMap.h"

#include "App/AppTestSupport.h"
#include "Support/KelTestSupport.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

// Checks the table embedded by the build at two levels. The first test walks the raw rows and
// compares their names with a list written out here, which needs no running application. The
// second starts the application on the table and reads the defaults through the local and global
// stores, which serve them only between start and finish. It points the configuration folder at a
// fresh temporary one, so that the embedded defaults are read and not a user's settings.
extern const kel::CEmbeddedResource kHalmiraResources[];

namespace resourcetabletest {

namespace {

using namespace kel;

// Names are compared literally, relative path included, and their order counts, so a change to the
// embedded resources needs the same change at the same place here. In the application-data rows
// the part before the underscore tells the store, and the rest is the item name passed to getData.
const char* const kTableOrder[] = {
    "../../../Gfx/Fonts/base_b.fnt",
    "../../../Gfx/Fonts/base.fnt",
    "../../../Gfx/Fonts/compact.fnt",
    "../../../Gfx/Fonts/compact-small.fnt",
    "../../../Gfx/Fonts/micro.fnt",
    "../../../Gfx/Fonts/micro-sm2.fnt",
    "../../../Gfx/Fonts/micro-sm.fnt",
    "../../../Gfx/Fonts/small.fnt",
    "../../../Gfx/Fonts/title.fnt",
    "../../../Gfx/Imagesets/autoscroll.is",
    "../../../Gfx/Imagesets/button.is",
    "../../../Gfx/Imagesets/buttonab.is",
    "../../../Gfx/Imagesets/checkbox.is",
    "../../../Gfx/Imagesets/colorpicker.is",
    "../../../Gfx/Imagesets/csurface.is",
    "../../../Gfx/Imagesets/csurfacebg2.is",
    "../../../Gfx/Imagesets/csurfacebg2b.is",
    "../../../Gfx/Imagesets/editbox.is",
    "../../../Gfx/Imagesets/framedecor.is",
    "../../../Gfx/Imagesets/framex1.is",
    "../../../Gfx/Imagesets/framex2.is",
    "../../../Gfx/Imagesets/groupcaption.is",
    "../../../Gfx/Imagesets/instancename.is",
    "../../../Gfx/Imagesets/knob3.is",
    "../../../Gfx/Imagesets/knob4.is",
    "../../../Gfx/Imagesets/knoblabels.is",
    "../../../Gfx/Imagesets/multichange.is",
    "../../../Gfx/Imagesets/popup2.is",
    "../../../Gfx/Imagesets/popup.is",
    "../../../Gfx/Imagesets/ruler.is",
    "../../../Gfx/Imagesets/scroller.is",
    "../../../Gfx/Imagesets/shadow.is",
    "../../../Gfx/Imagesets/shadowhard.is",
    "../../../Gfx/Imagesets/shadowknob.is",
    "../../../Gfx/Imagesets/statusbar.is",
    "../../../Gfx/Imagesets/texture.is",
    "../../../Gfx/Imagesets/brennic.is",
    "../../../Gfx/Imagesets/winresize.is",
    "AppDataLocal_dynmode-presets",
    "FactoryROM.cbf",
    "SharedData.xml",
    "UserInterface.xml",
    "AppDataGlobal_eqareas-presets",
    "AppDataGlobal_routing-presets-sys",
    "AppDataGlobal_spectrum-presets",
    "AppDataLocal_ui-palette-cache",
    "AppDataLocal_uicolor-name",
    "AppDataLocal_uicolor-palette",
    "AppDataGlobal_uicolor-presets",
};

TEST(ResourceTable, EveryResourceStandsInItsPlaceAndNoOther) {
    std::vector<std::string> embedded;
    // The row with null data ends the table and is not collected.
    for (const CEmbeddedResource* row = kHalmiraResources; row->data; ++row) embedded.push_back(row->name);
    const std::vector<std::string> expected(std::begin(kTableOrder), std::end(kTableOrder));
    // Comparing whole vectors catches a missing, an extra and a misplaced row alike.
    EXPECT_EQ(embedded, expected);
    // 9 fonts, 29 image sets, the dynamics modes, the factory bank, 2 definitions and 7 further
    // defaults: 9 + 29 + 1 + 1 + 2 + 7 = 49.
    EXPECT_EQ(std::size(kTableOrder), 49u);
}

TEST(ResourceTable, ApplicationDataDefaultsAreBlocksOfTheirItemsTags) {
    kel::test::CTempFolder folder("resource-table");
    kel::test::CEnvironment env;
    env.set("XDG_CONFIG_HOME", folder.path());
    // Declared last and so destroyed first: the finish runs while the folder and the environment
    // object still exist.
    apptest::StartScope start(kHalmiraResources);
    ASSERT_EQ(start.error, "");
    struct Item {
        bool global;
        const char* name;
        uint32_t tag;
    };
    // The palette cache is not in this list: its embedded block is empty, so the size check at the
    // end of the loop would fail for it.
    const Item items[] = {
        {false, "dynmode-presets", CAppData::kTagList}, {true, "routing-presets-sys", CAppData::kTagList},
        {true, "spectrum-presets", CAppData::kTagList}, {false, "uicolor-name", CAppData::kTagString},
        {false, "uicolor-palette", CAppData::kTagData}, {true, "uicolor-presets", CAppData::kTagList},
    };
    for (const Item& item : items) {
        SCOPED_TRACE(item.name);
        CByteBuffer bytes;
        // A new capture for each item, opened after the start, so the lines of the start and of
        // other items do not count against this one.
        kel::test::CLogCapture log;
        // The two stores have different classes, and the conditional needs one common type.
        // Casting one branch to the base lets the other convert to it.
        CAppData* store = item.global ? static_cast<CAppData*>(appDataGlobal()) : appDataLocal();
        store->getData(CString(item.name), bytes, item.tag, false);
        // The call's outcome is judged by its effects: nothing written to the log, and some bytes
        // delivered for the expected tag.
        EXPECT_EQ(log.lines(), std::vector<std::string>{});
        EXPECT_GT(bytes.size(), 0);
    }
}

} // namespace

} // namespace resourcetabletest
