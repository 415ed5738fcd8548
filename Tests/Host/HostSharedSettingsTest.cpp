// The settings every instance shares (colour scheme and palette, meter times, oversampling
// choices) live in the application data: opening an instance and its editor on a fresh
// configuration must leave them to the stored defaults. An instance's start-up program holds no
// palette; written through, it left an empty palette item behind that hid the default palette
// from every later editor.
#include "Support/KelTestSupport.h"
#include "Support/TempFolder.h"
#include "Support/ToolProcess.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace hostsharedsettingstest {

namespace {

TEST(HostSharedSettings, OpeningAnEditorWritesNoSharedSettingOverTheDefaults) {
    kel::test::CTempFolder dir{"host-shared-settings"};
    ASSERT_FALSE(dir.path().empty());
    kel::test::CEnvironment env;
    env.set("XDG_CONFIG_HOME", dir.file("config"));
    const auto r =
        kel::test::runProgram(HALMIRA_HOST_PATH, {"editor", "--headless", "--png", dir.file("e.png")});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::filesystem::path folder =
        std::filesystem::path(dir.file("config")) / "Brennic" / "Audio Plug-Ins" / "Halmira";
    // The editor did write its own ramp cache there: the folder is the right one.
    EXPECT_TRUE(std::filesystem::exists(folder / "ui-palette-cache")) << r.err;
    for (const char* item : {"uicolor-palette", "uicolor-name", "lp-oversampling-enable", "integration-time",
                             "release-time", "peak-level-hold-time"})
        EXPECT_FALSE(std::filesystem::exists(folder / item)) << item;
}

} // namespace

} // namespace hostsharedsettingstest
