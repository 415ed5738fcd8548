// A script's "move-to LIST[N]" and "LIST[=TEXT]" reach a list's row only where the list shows it,
// through halmira-host editor --headless --script on the product's preset manager. A shared bank
// of 40 presets (P00 .. P39) is stored in the configuration folder before each run; the manager's
// preset list shows 12 of them. A row scrolled out of view is still laid out below the list, over
// the preset buttons, where a press would go to "Delete": the line fails the script instead,
// naming the row, the rows shown and the wheel that scrolls them, and nothing is pressed. A row in
// view, or brought into view by the script's own scrolling, is pressed where it shows; a row cut by
// the list's edge takes the points of its shown part. What was pressed is read from the stored
// bank after the run: the "Delete" button deletes the selected preset there. The same holds for a
// point of the list itself (its rectangle is its whole text).
//
// The geometry, from the window's definition: the preset list is 264 units high; its rows are 22
// units apart, row k's line (the base font's 18 units) an eighth of a unit below 22k units of the
// text's top, 4 units of paragraph spacing after it; so 40 rows make 876 units, and rows 0 .. 11
// show whole at first, row 12 not at all. A wheel step scrolls by half the shown part (132 units,
// six rows), never past the text's end meeting the list's bottom (876 - 264 = 612 units down); a
// press of the scroll bar's lower arrow scrolls by one line (18 units), so two of them leave rows
// cut by the list's edges.
#include "Support/FileBytes.h"
#include "Support/KelTestSupport.h"
#include "Support/TempFolder.h"
#include "Support/ToolProcess.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace hostscriptlistrowtest {

namespace {

namespace fs = std::filesystem;

const std::string kList = ".c.presets.frame.list";
// The list's full name as the harness names it: the preset manager is the main window's first
// popup.
const std::string kListName = "ui.main-window.popup-1.c.presets.frame.list";

std::string presetName(int i) {
    return std::string("P") + char('0' + i / 10) + char('0' + i % 10);
}

// The stored names of all 40 presets, less the one at index deleted (-1: none).
std::vector<std::string> fortyLess(int deleted) {
    std::vector<std::string> names;
    for (int i = 0; i < 40; ++i)
        if (i != deleted) names.push_back("z0or:" + presetName(i));
    return names;
}

// A press and release at a "move-to" line's VIEW FX FY.
std::string click(const std::string& at) {
    return "move-to " + at + "\nwait 0.1\npress left\nrelease left\nwait 0.3\n";
}

// Wheel steps down with the pointer on row 3 (the list's own rectangle is its whole text, most of
// it out of view): one step, and enough steps to reach the text's end. Two presses of the scroll
// bar's lower arrow.
const std::string kWheelDown = "move-to " + kList + "[3] 0.5 0.5\nwheel -1\nwait 0.3\n";
const std::string kWheelToEnd = "move-to " + kList + "[3] 0.5 0.5\nwheel -5\nwait 0.3\n";
const std::string kArrowDown =
    "move-to " + kList + ".scroller-v.button-next 0.5 0.5\npress left\nrelease left\nwait 0.3\n";
const std::string kTwoLinesDown = kArrowDown + kArrowDown;

// Reads a stored preset list (bank count, then each bank: name, preset count, presets: name, item
// count, items: key, byte count, bytes; counts and lengths little-endian 32-bit) and gives the
// first bank's preset names; false when the bytes end early.
bool firstBankPresets(const std::string& bytes, std::vector<std::string>& names) {
    size_t at = 0;
    const auto u32 = [&](uint32_t& v) {
        if (bytes.size() - at < 4) return false;
        v = uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8 |
            uint32_t(uint8_t(bytes[at + 2])) << 16 | uint32_t(uint8_t(bytes[at + 3])) << 24;
        at += 4;
        return true;
    };
    const auto skip = [&](std::string* text) {
        uint32_t n = 0;
        if (!u32(n) || bytes.size() - at < n) return false;
        if (text) *text = bytes.substr(at, n);
        at += n;
        return true;
    };
    uint32_t banks = 0, presets = 0;
    if (!u32(banks) || banks < 1 || !skip(nullptr) || !u32(presets)) return false;
    names.clear();
    for (uint32_t p = 0; p < presets; ++p) {
        std::string name;
        uint32_t items = 0;
        if (!skip(&name) || !u32(items)) return false;
        for (uint32_t i = 0; i < items; ++i)
            if (!skip(nullptr) || !skip(nullptr)) return false;
        names.push_back(name);
    }
    return true;
}

int lineCount(const std::string& script) {
    int lines = 0;
    for (const char c : script) lines += c == '\n' ? 1 : 0;
    return lines;
}

// The preset manager opened and the bank "Forty" selected (the row after "Session Bank" and
// "Factory ROM").
const std::string kHead =
    "open preset-manager\nwait 0.3\nwindow 1\n" + click(".c.banks.frame.list[2] 0.5 0.5");

class HostScriptListRow : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(dir.path().empty());
        env.set("XDG_CONFIG_HOME", config.string());
    }
    // A fresh configuration holding only the bank of 40 presets: no selection or window position
    // kept from a run before.
    void storeForty() {
        std::error_code ec;
        fs::remove_all(config, ec);
        fs::create_directories(store);
        std::ofstream description(dir.file("forty.txt"));
        description << "bank Forty\n";
        for (int i = 0; i < 40; ++i) description << "preset z0or:" << presetName(i) << "\n";
        description.close();
        const auto made = kel::test::runProgram(
            HALMIRA_TOOL_PATH, {"preset-list", dir.file("forty.txt"), (store / "shared-banks").string()});
        ASSERT_EQ(made.status, 0) << made.err;
        ASSERT_EQ(storedPresets(), fortyLess(-1));
    }
    kel::test::CToolResult run(const std::string& body) {
        const std::string script = dir.file("script.txt");
        std::ofstream(script) << kHead << body;
        return kel::test::runProgram(HALMIRA_HOST_PATH,
                                     {"editor", "--headless", "--frames", "2", "--script", script});
    }
    std::vector<std::string> storedPresets() {
        const std::string out = dir.file("list.bin");
        const auto r = kel::test::runProgram(
            HALMIRA_TOOL_PATH, {"unpack", "--tag", "alst", (store / "shared-banks").string(), out});
        EXPECT_EQ(r.status, 0) << r.err;
        std::vector<std::string> names;
        EXPECT_TRUE(firstBankPresets(kel::test::readWholeFile(out), names));
        return names;
    }

    kel::test::CTempFolder dir{"host-script-list-row"};
    kel::test::CEnvironment env;
    const fs::path config = fs::path(dir.file("config"));
    const fs::path store = config / "Brennic" / "Audio Plug-Ins" / "Halmira";
};

// The end of a failed run's standard error, where the harness names the failing line.
std::string tailOf(const std::string& err) {
    return err.substr(err.size() > 2000 ? err.size() - 2000 : 0);
}

// Each script selects P03 (so that a press reaching "Delete" would show in the stored bank),
// scrolls as before says, asks for a row where the list does not show it and presses there: the
// line fails the run with the message, and no preset is deleted.
TEST_F(HostScriptListRow, ARowOutOfViewFailsTheScriptAndNothingIsPressed) {
    struct Case {
        const char* name;
        std::string before; // scrolling after P03 is selected
        std::string row;    // the list's row and the fractions
        std::string message;
    };
    const std::string tail = ", and a wheel over the list scrolls it";
    const Case cases[] = {
        // Just below the shown rows, where the "Delete" button lies.
        {"first row below", "", "[12] 0.5 0.5",
         kListName + " does not show paragraph 12: it shows 0 to 11" + tail},
        {"by its text", "", "[=P12] 0.5 0.5",
         kListName + " does not show paragraph P12 (12): it shows 0 to 11" + tail},
        {"last row", "", "[39] 0 0", kListName + " does not show paragraph 39: it shows 0 to 11" + tail},
        // A point above the row, asked from outside it, still needs the row in view.
        {"outside a hidden row", "", "[13] 0.5 -0.2",
         kListName + " does not show paragraph 13: it shows 0 to 11" + tail},
        // Scrolled down a wheel step (132 units): rows 6 .. 17 show, row 5 and row 18 do not.
        {"above after a wheel", kWheelDown, "[5] 0.5 0.5",
         kListName + " does not show paragraph 5: it shows 6 to 17" + tail},
        {"below after a wheel", kWheelDown, "[=P18] 0.5 0.5",
         kListName + " does not show paragraph P18 (18): it shows 6 to 17" + tail},
        // Two lines down (36 units): row 1's line (22 .. 40 units of the text) shows only its
        // lowest 4 units, row 13's (286 .. 304) its top 14; rows 2 .. 13 show their middles.
        {"hidden part of a row cut above", kTwoLinesDown, "[1] 0.5 0.5",
         kListName + " does not show paragraph 1 at 0.5 0.5: it shows 2 to 13" + tail},
        {"hidden part of a row cut below", kTwoLinesDown, "[=P13] 0.5 0.9",
         kListName + " does not show paragraph P13 (13) at 0.5 0.9: it shows 2 to 13" + tail},
        // At the end (612 units down) row 27's line (594 .. 612) ends where the list begins: the
        // eighth of a unit its rectangle reaches into view, where its bottom edge lies, shows none
        // of it.
        {"row ending at the list's top", kWheelToEnd, "[27] 0.5 1",
         kListName + " does not show paragraph 27: it shows 28 to 39" + tail},
        // A row the list lacks is named as before.
        {"no such row", "", "[40] 0.5 0.5", kListName + " has no paragraph 40"},
        // The list's own rectangle is its whole text (876 units), of which it shows the top 264:
        // its middle lies below it, over the buttons.
        {"the list's own middle", "", " 0.5 0.5",
         kListName + " does not show its point 0.5 0.5: it shows 0 0 to 1 0.30137"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(storeForty());
        const std::string body = click(kList + "[3] 0.5 0.5") + c.before;
        const int line = lineCount(kHead + body) + 1;
        const auto r = run(body + click(kList + c.row));
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("line " + std::to_string(line) + ": " + c.message + "\n"), std::string::npos)
            << tailOf(r.err);
        EXPECT_EQ(storedPresets(), fortyLess(-1));
    }
}

// Each script presses a row where the list shows it, then "Delete": the preset of that row is the
// one deleted.
TEST_F(HostScriptListRow, ARowInViewIsPressedWhereItShows) {
    struct Case {
        const char* name;
        std::string before;
        std::string row;
        int deleted;
    };
    const Case cases[] = {
        {"in view", "", "[5] 0.5 0.5", 5},
        {"in view by its text", "", "[=P07] 0.5 0.5", 7},
        {"last whole row", "", "[11] 0.5 0.5", 11},
        // The wheel step the failure's message names brings row 12 and P17 into view.
        {"after a wheel", kWheelDown, "[12] 0.5 0.5", 12},
        {"after a wheel by its text", kWheelDown, "[=P17] 0.5 0.5", 17},
        {"last row at the end", kWheelToEnd, "[39] 0.5 0.5", 39},
        // Rows cut by the list's edges, two lines down, at points of their shown parts.
        {"shown part of a row cut above", kTwoLinesDown, "[1] 0.5 0.9", 1},
        {"shown part of a row cut below", kTwoLinesDown, "[=P13] 0.5 0.5", 13},
        // The list's own point in the part it shows: 0.16 of 876 units is 140 units down, on row
        // 6's line (132 .. 150).
        {"the list's own point in view", "", " 0.5 0.16", 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(storeForty());
        const auto r = run(c.before + click(kList + c.row) + click(".c.presets.buttons.delete 0.5 0.5"));
        EXPECT_EQ(r.status, 0) << tailOf(r.err);
        EXPECT_EQ(storedPresets(), fortyLess(c.deleted));
    }
}

} // namespace

} // namespace hostscriptlistrowtest
