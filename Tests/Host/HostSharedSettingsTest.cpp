// The settings every instance shares (colour scheme and palette, meter times, oversampling
// choices) live in the application data: opening an instance and its editor on a fresh
// configuration must leave them to the stored defaults. An instance's start-up program holds no
// palette; written through, it left an empty palette item behind that hid the default palette
// from every later editor. Rendering, and restoring a host's state (which carries the palette
// and the scheme's name of the project it was saved in), write none of them either; the user's
// own choice of a colour scheme in the editor is what stores them.
#include "Support/FileBytes.h"
#include "Support/KelTestSupport.h"
#include "Support/TempFolder.h"
#include "Support/ToolProcess.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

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

namespace fs = std::filesystem;

std::string readBytes(const fs::path& path) {
    return kel::test::readWholeFile(path.string());
}

// Every file below folder (relative path -> content); none when the folder does not exist.
std::map<std::string, std::string> filesBelow(const fs::path& folder) {
    std::map<std::string, std::string> files;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        if (it->is_regular_file()) files[fs::relative(it->path(), folder).string()] = readBytes(it->path());
    return files;
}

// The files added, removed or changed from before to after, one name a line ("" when none), so
// that a failure names them rather than printing their bytes.
std::string changesBetween(const std::map<std::string, std::string>& before,
                           const std::map<std::string, std::string>& after) {
    std::string changes;
    for (const auto& [name, bytes] : after) {
        const auto old = before.find(name);
        if (old == before.end())
            changes += "added " + name + "\n";
        else if (old->second != bytes)
            changes += "changed " + name + "\n";
    }
    for (const auto& entry : before)
        if (!after.count(entry.first)) changes += "removed " + entry.first + "\n";
    return changes;
}

class HostSharedSettingsRestore : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(dir.path().empty());
        // A project's state, saved by an instance of another user (its own settings folder):
        // the start-up scheme "Dark" and its palette are in it.
        env.set("XDG_CONFIG_HOME", dir.file("elsewhere"));
        const auto saved = render({"--state-out", state});
        ASSERT_EQ(saved.status, 0) << saved.err;
        env.set("XDG_CONFIG_HOME", config.string());
    }
    kel::test::CToolResult render(std::vector<std::string> more) {
        std::vector<std::string> args = {"render", "--demo", dir.file("out.wav")};
        args.insert(args.end(), more.begin(), more.end());
        return kel::test::runProgram(HALMIRA_HOST_PATH, args);
    }
    // The text of a stored text item: a block tagged 'dstr' holding one string (its byte count,
    // then its bytes).
    std::string itemText(const char* item) {
        const std::string out = dir.file("item.bin");
        const auto r = kel::test::runProgram(HALMIRA_TOOL_PATH,
                                             {"unpack", "--tag", "dstr", (store / item).string(), out});
        EXPECT_EQ(r.status, 0) << r.err;
        const std::string bytes = readBytes(out);
        if (bytes.size() < 4) return "";
        const uint32_t n = uint32_t(uint8_t(bytes[0])) | uint32_t(uint8_t(bytes[1])) << 8 |
                           uint32_t(uint8_t(bytes[2])) << 16 | uint32_t(uint8_t(bytes[3])) << 24;
        return bytes.substr(4, n);
    }

    kel::test::CTempFolder dir{"host-shared-restore"};
    kel::test::CEnvironment env;
    const std::string state = dir.file("project.state");
    const fs::path config = fs::path(dir.file("config"));
    const fs::path store = config / "Brennic" / "Audio Plug-Ins" / "Halmira";
};

TEST_F(HostSharedSettingsRestore, RenderingAndRestoringAStateWriteNoUserSetting) {
    // The state does carry the colour scheme's name and palette.
    const std::string record = dir.file("record.bin");
    const auto unpacked =
        kel::test::runProgram(HALMIRA_TOOL_PATH, {"unpack", "--tag", "aprs", state, record});
    ASSERT_EQ(unpacked.status, 0) << unpacked.err;
    const std::string bytes = readBytes(record);
    for (const char* param : {"uicolor-params.palette", "uicolor-params.mode-name"})
        EXPECT_NE(bytes.find(param), std::string::npos) << param;

    const std::vector<std::string> runs[] = {{}, {"--state-in", state}, {"--preset", state}};
    for (const std::vector<std::string>& run : runs) {
        SCOPED_TRACE(run.empty() ? "plain render" : run[0]);
        const auto r = render(run);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(changesBetween({}, filesBelow(config)), "");
    }
}

TEST_F(HostSharedSettingsRestore, ASchemePickedInTheEditorIsStoredAndARestoreLeavesIt) {
    // The "UI Color Presets" window: the bank "Color Schemes" (third row), its "Light" (second
    // row), activated.
    const std::string script = dir.file("light.txt");
    std::ofstream(script)
        << "open uicolor-presets\nwait 0.3\nwindow 1\n"
           "move-to .c.banks.frame.list[2] 0.5 0.5\nwait 0.1\npress left\nrelease left\nwait 0.3\n"
           "move-to .c.presets.frame.list[1] 0.5 0.5\nwait 0.1\npress left\nrelease left\n"
           "wait 0.3\nmove-to .c.presets.buttons.activate 0.5 0.5\nwait 0.1\npress left\n"
           "release left\nwait 0.5\n";
    const auto picked = kel::test::runProgram(HALMIRA_HOST_PATH,
                                              {"editor", "--headless", "--frames", "2", "--script", script});
    ASSERT_EQ(picked.status, 0) << picked.err;
    EXPECT_EQ(itemText("uicolor-name"), "Light");
    ASSERT_TRUE(fs::exists(store / "uicolor-palette"));
    const std::map<std::string, std::string> before = filesBelow(config);

    // A project saved with "Dark" restored, by a render and by an editor: the user's "Light"
    // stays, and so does every other stored file but the editor's own colour-ramp cache.
    auto r = render({"--state-in", state});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(changesBetween(before, filesBelow(config)), "");
    r = kel::test::runProgram(HALMIRA_HOST_PATH,
                              {"editor", "--headless", "--frames", "2", "--state-in", state});
    ASSERT_EQ(r.status, 0) << r.err;
    std::map<std::string, std::string> after = filesBelow(config), expected = before;
    const std::string cache = "Brennic/Audio Plug-Ins/Halmira/ui-palette-cache";
    after.erase(cache);
    expected.erase(cache);
    EXPECT_EQ(changesBetween(expected, after), "");
    EXPECT_EQ(itemText("uicolor-name"), "Light");
}

} // namespace

} // namespace hostsharedsettingstest
