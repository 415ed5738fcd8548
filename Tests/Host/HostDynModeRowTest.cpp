// The Group tab's "Dyn mode" row, clicked through the harness as a user does: its Reset and its
// Copy from change the group's dynamics mode together with the mode's four times, one undo step
// brings both back, and the host's save and restore give back the same mode and times. A group's
// times are not stored with the setting (its mode's registry owns them and loads them from the
// mode on a restore), so a row that changed the times and left the mode would be undone by the
// next reopening of the project.
#include "Support/EditorScript.h"
#include "Support/PresetFiles.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace hostdynmoderowtest {

namespace {

using kel::test::CEditorMark;
using kel::test::click;

// The dynamics modes as the product ships them (mode, attack, release, envelope attack, envelope
// release; seconds).
struct Mode {
    const char* name;
    double value; // the mode's index, which is the "dynmode" parameter's value
    double attack, release, envAttack, envRelease;
};
constexpr Mode kNormal{"Normal", 0, 0.005, 0.1, 0.002, 0.1};
constexpr Mode kInstant{"Instant", 1, 0.0001, 0.04, 0.0001, 0.04};

const char* const kBridges[] = {"ui.dynmode-bridge", "ui.dyn-attack-bridge", "ui.dyn-release-bridge",
                                "ui.dyn-envattack-bridge", "ui.dyn-envrelease-bridge"};

const std::string kRows = "ui.main-window.tabs-panel.group-panel.rows.dyn-mode.";

class HostDynModeRow : public kel::test::CEditorScriptTest {
protected:
    HostDynModeRow() : CEditorScriptTest("host-dynmode-row") {}

    // A preset that puts group 1 on "Instant" (group 2 keeps "Normal"), made by the tool as the
    // factory bank is.
    std::string instantPreset() {
        const std::string text = dir.file("preset.txt"), folder = dir.file("preset");
        std::ofstream(text) << "preset z0or:Instant group\nset modHalmira.dynmode 0 0 Instant\n";
        const auto r = kel::test::writePresetFiles(text, folder);
        EXPECT_EQ(r.status, 0) << r.err;
        return folder + "/00.cpf";
    }
    // The watch options for the mode and the four times of both groups.
    static std::vector<std::string> watches() {
        std::vector<std::string> options;
        for (const char* bridge : kBridges)
            for (const char* group : {"1", "2"})
                options.insert(options.end(), {"--watch-value", std::string(bridge) + ":" + group + ":1"});
        return options;
    }
    static std::vector<std::string> with(std::vector<std::string> options,
                                         const std::vector<std::string>& more) {
        options.insert(options.end(), more.begin(), more.end());
        return options;
    }
    // Expects a group's mode and its four times as the mark found them in the editor.
    static void expectMode(const CEditorMark& m, int group, const Mode& mode, const std::string& where) {
        const auto value = [&m, group](const char* bridge) {
            const auto found = m.values.find(std::string(bridge) + " " + std::to_string(group) + " 1");
            return found == m.values.end() ? -1.0 : found->second;
        };
        SCOPED_TRACE(where + ", group " + std::to_string(group) + ", " + mode.name);
        EXPECT_EQ(value("ui.dynmode-bridge"), mode.value);
        EXPECT_NEAR(value("ui.dyn-attack-bridge"), mode.attack, 1e-9);
        EXPECT_NEAR(value("ui.dyn-release-bridge"), mode.release, 1e-9);
        EXPECT_NEAR(value("ui.dyn-envattack-bridge"), mode.envAttack, 1e-9);
        EXPECT_NEAR(value("ui.dyn-envrelease-bridge"), mode.envRelease, 1e-9);
    }
};

// The history's undo button, clicked.
std::string undo() {
    return click("ui.main-window.title-bar.history.button-undo");
}

TEST_F(HostDynModeRow, ResetGivesTheDefaultModeWithItsTimesKeptThroughSaveAndRestore) {
    const std::string state = dir.file("reset.state");
    auto marks = run("mark before\n" + click("ui.main-window.tabs-panel.tabs.tab-group") +
                         click(kRows + "reset") + "mark reset\n",
                     with(watches(), {"--preset", instantPreset(), "--state-out", state}));
    ASSERT_EQ(marks.count("reset"), 1u) << last.err;
    expectMode(marks["before"], 1, kInstant, "before");
    expectMode(marks["reset"], 1, kNormal, "after Reset");
    expectMode(marks["reset"], 2, kNormal, "after Reset");
    ASSERT_FALSE(marks["reset"].stepTitles().empty());
    const std::string title = marks["reset"].stepTitles().back();
    EXPECT_EQ(title.rfind("Dyn mode (", 0), 0u) << title;
    EXPECT_EQ(title.substr(title.size() - 7), ") reset") << title;
    EXPECT_EQ(marks["reset"].paramTexts["1Dynmod"], "Normal");

    // The project reopened: a new editor on the saved state shows what was saved.
    marks = run("mark reopened\n", with(watches(), {"--state-in", state}));
    expectMode(marks["reopened"], 1, kNormal, "reopened");
    expectMode(marks["reopened"], 2, kNormal, "reopened");
}

TEST_F(HostDynModeRow, OneUndoBringsTheModeAndItsTimesBackTogether) {
    const std::string state = dir.file("undone.state");
    auto marks = run(click("ui.main-window.tabs-panel.tabs.tab-group") + click(kRows + "reset") +
                         "mark reset\n" + undo() + "mark undone\n",
                     with(watches(), {"--preset", instantPreset(), "--state-out", state}));
    ASSERT_EQ(marks.count("undone"), 1u) << last.err;
    expectMode(marks["reset"], 1, kNormal, "after Reset");
    expectMode(marks["undone"], 1, kInstant, "after one Undo");
    EXPECT_EQ(marks["undone"].undoPosition, marks["reset"].undoPosition - 1);
    marks = run("mark reopened\n", with(watches(), {"--state-in", state}));
    expectMode(marks["reopened"], 1, kInstant, "reopened");
}

TEST_F(HostDynModeRow, CopyFromGivesTheOtherGroupsModeWithItsTimesKeptThroughSaveAndRestore) {
    const std::string state = dir.file("copy.state");
    // Group 2 shown, its Dyn mode row's Copy from, group 1 picked from the popup.
    auto marks =
        run("mark before\n" + click("ui.main-window.tabs-panel.tabs.tab-group") + click(kRows + "copy") +
                "window 1\n" + click(".list[0]") + "window 0\nwait 0.1\nmark copied\n",
            with(watches(), {"--preset", instantPreset(), "--group", "2", "--state-out", state}));
    ASSERT_EQ(marks.count("copied"), 1u) << last.err;
    expectMode(marks["before"], 2, kNormal, "before");
    expectMode(marks["copied"], 2, kInstant, "after Copy from group 1");
    expectMode(marks["copied"], 1, kInstant, "after Copy from group 1");
    EXPECT_EQ(marks["copied"].paramTexts["2Dynmod"], "Instant");
    ASSERT_FALSE(marks["copied"].stepTitles().empty());
    EXPECT_NE(marks["copied"].stepTitles().back().find(" copy (Dyn mode)"), std::string::npos)
        << marks["copied"].stepTitles().back();

    marks = run("mark reopened\n", with(watches(), {"--state-in", state}));
    expectMode(marks["reopened"], 2, kInstant, "reopened");
    expectMode(marks["reopened"], 1, kInstant, "reopened");
}

} // namespace

} // namespace hostdynmoderowtest
