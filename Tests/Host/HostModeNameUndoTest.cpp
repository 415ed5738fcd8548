// The names of the analyser's spectrum mode and EQ area set under Undo and Redo, driven as a user
// drives them through halmira-host editor --headless --script: a mode picked from its quick
// selector (popup, wheel, extra button) or from its preset window, and the hand edits that make
// the name "User" (the analyser's switches, a wheel run on its slope, EQ areas added or loaded),
// each one undo step. One Undo brings back the name together with the values it names, and one
// Redo gives both back again: the selector never names a mode whose values the analyser does not
// have. What reached the instance and the editor is read back from the record of the script's
// marks.
#include "Support/EditorRecord.h"
#include "Support/EditorScript.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace hostmodenameundotest {

namespace {

using kel::test::CEditorMark;
using kel::test::click;
using kel::test::moveTo;
using kel::test::undoThenRedo;

const std::string kMain = "ui.main-window";
const std::string kAnalyserTab = kMain + ".tabs-panel.tabs.tab-analyser";
const std::string kPanel = kMain + ".tabs-panel.analyser-panel";
const std::string kSpectrumMode = kPanel + ".modes.spectrum-mode";
const std::string kAreasMode = kPanel + ".modes.eqareas-mode";

// The user's tick of "Mouse wheel on lists", which lets the wheel and the extra buttons step the
// quick selectors.
const std::string kTickWheelOnLists = kel::test::toggleSetting("is-mouse-wheel-on-lists");

// A row picked in the popup list that a click on view opens (window 1).
std::string fromPopup(const std::string& view, int row) {
    return click(view) + "window 1\n" + click(".list[" + std::to_string(row) + "]") + "window 0\n";
}

// The preset window of id (window 1) opened, lines run in it, and closed.
std::string inPresetWindow(const std::string& id, const std::string& lines) {
    return "open " + id + "\nwait 0.3\nwindow 1\n" + lines + click(".close-button") + "window 0\n";
}

// What leads to an activation from a preset window: the popup's row `stored` picked and stored as
// the only preset of a new bank of the user's (the third bank, after "Session Bank" and "Factory
// ROM"), then the popup's row `start` picked.
std::string storedInPresetWindow(const std::string& id, const std::string& selector, int stored, int start) {
    return fromPopup(selector, stored) +
           inPresetWindow(id, click(".c.banks.buttons.add") + click(".c.presets.buttons.add") +
                                  "key Return\nwait 0.3\n") +
           fromPopup(selector, start);
}

// That preset activated in the preset window, as its button does.
std::string fromPresetWindow(const std::string& id) {
    return inPresetWindow(id, click(".c.banks.frame.list[2]") + click(".c.presets.frame.list[0]") +
                                  click(".c.presets.buttons.activate"));
}

// count input lines, each a little after the one before, with the pointer over view.
std::string repeated(const std::string& view, const std::string& line, int count) {
    std::string script = moveTo(view) + "wait 0.2\n";
    for (int i = 0; i < count; ++i) script += line + "\nwait 0.1\n";
    return script + "wait 0.3\n";
}

// One gesture: the script that leads to it (not part of the step), the gesture itself, the
// selector that shows the name and the value it changes (a bridge watched in group 1, element 1),
// and what the name and the value read before and after it, with the step's title.
struct CCase {
    const char* what;
    std::string setup, gesture;
    std::string selector, bridge;
    const char *nameBefore, *nameAfter;
    const char *valueBefore, *valueAfter; // null: only that it changed
    const char* title;
};

class HostModeNameUndo : public kel::test::CEditorScriptTest {
protected:
    HostModeNameUndo() : CEditorScriptTest("host-mode-name-undo") {}

    std::map<std::string, CEditorMark> runCase(const CCase& c) {
        // Each run on a user's settings of its own: a tick stored by one run does not reach the next.
        env.set("XDG_CONFIG_HOME", dir.file("config-" + std::to_string(++runs)));
        const std::string script = click(kAnalyserTab) + c.setup + "mark before\n" + c.gesture +
                                   "wait 0.3\nmark after\n" + undoThenRedo();
        return run(script, {"--watch", c.selector + ":title", "--watch-value", c.bridge + ":1:1"});
    }
    static std::string name(const CEditorMark& m, const CCase& c) { return attr(m, c.selector, "title"); }
    static std::string value(const CEditorMark& m, const CCase& c) {
        const auto found = m.valueTexts.find(c.bridge + " 1 1");
        return found == m.valueTexts.end() ? "(none)" : found->second;
    }

    // The gesture is one step titled c.title; Undo gives back the name and the value of before it,
    // Redo those of after it.
    void expectUndoneAndRedone(const CCase& c) {
        SCOPED_TRACE(c.what);
        auto marks = runCase(c);
        ASSERT_EQ(marks.count("redone"), 1u) << last.err;
        const CEditorMark &before = marks["before"], &after = marks["after"];
        EXPECT_EQ(name(before, c), c.nameBefore);
        if (c.valueBefore) {
            EXPECT_EQ(value(before, c), c.valueBefore);
        }

        EXPECT_EQ(name(after, c), c.nameAfter);
        if (c.valueAfter) {
            EXPECT_EQ(value(after, c), c.valueAfter);
        }
        EXPECT_NE(value(after, c), value(before, c));
        EXPECT_EQ(after.undoCount, before.undoCount + 1);
        EXPECT_EQ(after.undoPosition, before.undoPosition + 1);
        ASSERT_FALSE(after.stepTitles().empty());
        EXPECT_EQ(after.stepTitles().back(), c.title);

        const CEditorMark& undone = marks["undone"];
        EXPECT_EQ(undone.undoPosition, before.undoPosition);
        EXPECT_EQ(name(undone, c), c.nameBefore);
        EXPECT_EQ(value(undone, c), value(before, c));

        const CEditorMark& redone = marks["redone"];
        EXPECT_EQ(redone.undoPosition, after.undoPosition);
        EXPECT_EQ(name(redone, c), c.nameAfter);
        EXPECT_EQ(value(redone, c), value(after, c));
    }

    int runs = 0;
};

const std::string kAvgTime = "ui.spectrum-avgtime-bridge";
const std::string kAreaCount = "ui.eqareas-count-bridge";

// A mode activated: the spectrum mode "Fast" after "Normal" (averaging 100 ms instead of 500 ms),
// and the area set "Vocal ranges" (six areas) in place of "None", from every place that picks one.
// The area selector activates for the group it shows, and its step names that group ("STEREO").
TEST_F(HostModeNameUndo, UndoingAModesActivationBringsBackItsName) {
    const char* const kActivate = "Spectrum mode preset activate";
    const char* const kAreasActivate = "EQ areas preset activate";
    const CCase cases[] = {
        {"spectrum mode from the popup", "", fromPopup(kSpectrumMode, 1), kSpectrumMode, kAvgTime, "Normal",
         "Fast", "500", "100", kActivate},
        {"spectrum mode by the wheel", kTickWheelOnLists, repeated(kSpectrumMode, "wheel -1", 1),
         kSpectrumMode, kAvgTime, "Normal", "Fast", "500", "100", kActivate},
        {"spectrum mode by the extra button", kTickWheelOnLists,
         repeated(kSpectrumMode, "press forward\nrelease forward", 1), kSpectrumMode, kAvgTime, "Normal",
         "Fast", "500", "100", kActivate},
        {"spectrum mode from its preset window",
         storedInPresetWindow("spectrum-presets", kSpectrumMode, 1, 0), fromPresetWindow("spectrum-presets"),
         kSpectrumMode, kAvgTime, "Normal", "Fast", "500", "100", kActivate},
        {"area set from the popup", "", fromPopup(kAreasMode, 0), kAreasMode, kAreaCount, "None",
         "Vocal ranges", "0", "6", "EQ areas preset activate (STEREO)"},
        {"area set from its preset window", storedInPresetWindow("eqareas-presets", kAreasMode, 0, 2),
         fromPresetWindow("eqareas-presets"), kAreasMode, kAreaCount, "None", "Vocal ranges", "0", "6",
         kAreasActivate},
    };
    for (const CCase& c : cases) expectUndoneAndRedone(c);
}

// A hand edit of what a mode sets names it "User" in the same step: the analyser's switches, a run
// of the wheel on its slope (one step however many notches), an EQ area added, areas loaded from a
// CSV file.
TEST_F(HostModeNameUndo, UndoingAnEditBringsBackTheNameItReplacedWithUser) {
    // Two areas as the editor's "Save CSV" writes them.
    const std::string csv = dir.file("areas.csv");
    std::ofstream(csv) << "Enabled;Title;Color;FreqLow;FreqHigh;Height;VertPos\r\n"
                          "1;Low;1;100;200;2;0\r\n"
                          "1;High;3;2000;5000;2;2\r\n";
    const CCase cases[] = {
        {"the fill switch", "", click(kPanel + ".fill"), kSpectrumMode, "ui.spectrum-fill-bridge", "Normal",
         "User", "Off", "On", "Spectrum fill change"},
        {"the second curve's switch", "", click(kPanel + ".secondary"), kSpectrumMode,
         "ui.spectrum-secenable-bridge", "Normal", "User", "Off", "On", "Second curve change"},
        {"a wheel run on the slope", "", repeated(kPanel + ".slope", "wheel 1", 3), kSpectrumMode,
         "ui.spectrum-slope-bridge", "Normal", "User", nullptr, nullptr, "Spectrum slope change"},
        {"an EQ area added", "",
         "open eqareas-editor\nwait 0.3\nwindow 1\n" + click(".areas.add") + click(".close-button") +
             "window 0\n",
         kAreasMode, kAreaCount, "None", "User", "0", "1", "EQ area add"},
        {"areas loaded from a CSV file", "",
         "open eqareas-editor\nwait 0.3\nwindow 1\nanswer " + csv + "\n" + click(".areas.load-csv") +
             click(".close-button") + "window 0\n",
         kAreasMode, kAreaCount, "None", "User", "0", "2", "CSV file load"},
    };
    for (const CCase& c : cases) expectUndoneAndRedone(c);
}

} // namespace

} // namespace hostmodenameundotest
