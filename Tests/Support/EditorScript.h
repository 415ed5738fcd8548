// What the harness tests that drive halmira-host editor --headless --script share: script lines for
// the pointer and the settings window, and a fixture that runs a script and reads its record back.
#pragma once

#include "Support/EditorRecord.h"
#include "Support/KelTestSupport.h"
#include "Support/TempFolder.h"
#include "Support/ToolProcess.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace kel::test {

// The pointer moved onto a view at a point given as fractions of its width and height ("X Y").
inline std::string moveTo(const std::string& view, const char* point = "0.5 0.5") {
    return "move-to " + view + " " + point + "\n";
}

// A left click in the middle of a view, then a wait (seconds) for what it starts.
inline std::string click(const std::string& view, const char* wait = "0.3") {
    return moveTo(view) + "press left\nrelease left\nwait " + wait + "\n";
}

// The main window's Undo and Redo buttons, in the title bar's history.
inline const std::string kUndoButton = "ui.main-window.title-bar.history.button-undo";
inline const std::string kRedoButton = "ui.main-window.title-bar.history.button-redo";

// The last step undone with the main window's Undo button, then redone with its Redo button, the
// record marked after each ("undone", "redone").
inline std::string undoThenRedo() {
    return click(kUndoButton) + "mark undone\n" + click(kRedoButton) + "mark redone\n";
}

// A global setting's check box clicked as the user does it, which ticks it when clear and clears it
// when ticked: the settings window opened (window 1), the box clicked, the window closed; the lines
// that follow go to the main window again.
inline std::string toggleSetting(const std::string& setting) {
    return "open global-settings\nwait 0.3\nwindow 1\n" + click(".settings." + setting + ".value") +
           click(".close-button") + "window 0\n";
}

// A suite's fixture: a temporary folder named after the suite, with the user's settings in its
// "config" (XDG_CONFIG_HOME for the test), and what the last run of the editor left in `last`.
// Called from the test's own thread.
class CEditorScriptTest : public ::testing::Test {
protected:
    explicit CEditorScriptTest(const std::string& folder) : dir(folder) {}

    void SetUp() override {
        ASSERT_FALSE(dir.path().empty());
        env.set("XDG_CONFIG_HOME", dir.file("config"));
    }
    // Runs the editor for 10 frames on the script with the given options, expecting the exit
    // status given, and reads the record back by mark.
    std::map<std::string, CEditorMark>
    run(const std::string& script, const std::vector<std::string>& options = {}, int expectedStatus = 0) {
        const std::string scriptFile = dir.file("script.txt"), record = dir.file("record.txt");
        std::ofstream(scriptFile) << script;
        std::vector<std::string> args = {"editor",   "--headless", "--frames", "10",
                                         "--script", scriptFile,   "--record", record};
        args.insert(args.end(), options.begin(), options.end());
        last = runProgram(HALMIRA_HOST_PATH, args);
        EXPECT_EQ(last.status, expectedStatus) << last.err;
        return readEditorRecord(record);
    }
    // A watched attribute of object as the mark found it; "(none)" where the mark has none.
    static std::string attr(const CEditorMark& m, const std::string& object, const char* name) {
        const auto found = m.attrs.find(object + " " + name);
        return found == m.attrs.end() ? "(none)" : found->second;
    }

    CTempFolder dir;
    CEnvironment env;
    CToolResult last;
};

} // namespace kel::test
