// The mouse wheel on the editor's list buttons, driven as a user drives it through halmira-host
// editor --headless --script: the setting "Mouse wheel on lists" ticked by a click in the settings
// window, then the wheel over each list button of the product (oversampling, the title bar's group,
// the meter's density switch, the analyser's two quick preset selectors, the program's name and
// its step buttons, and in the settings window the frame rate and the window scale): a notch down
// picks the next item, a notch up the previous one, as a pick in the list would, one change per
// notch. Unticked, the wheel changes nothing. A run of notches or extra-button steps on one list
// is one undo step, which another list or a click ends. What reached the instance and the editor
// is read back from the record of the script's marks.
#include "Support/EditorRecord.h"
#include "Support/EditorScript.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace hostwheelonliststest {

namespace {

using kel::test::CEditorMark;
using kel::test::click;
using kel::test::kUndoButton;
using kel::test::moveTo;
using kel::test::undoThenRedo;

const std::string kMain = "ui.main-window";
const std::string kOversampling = kMain + ".tabs-panel.output-panel.processing.oversampling";
const std::string kGroup = kMain + ".title-bar.group-compact.value-selector.object0";
const std::string kDensity = kMain + ".meter-panel.density";
const std::string kSpectrumMode = kMain + ".tabs-panel.analyser-panel.modes.spectrum-mode";
const std::string kAreasMode = kMain + ".tabs-panel.analyser-panel.modes.eqareas-mode";
const std::string kProgram = kMain + ".title-bar.window-title.program";
const std::string kProgramName = kProgram + ".preset-name.readout";
// The settings window, the main window's first popup while it is open.
const std::string kSettings = kMain + ".popup-1.settings";
// The host parameter of the oversampling factor, by the id the record gives it.
const std::string kOversamplingParam = "Oversmp";

// The user's tick of the preset selector in the title, which puts the program's name and step
// buttons there.
const std::string kTickPresetSelector = kel::test::toggleSetting("show-preset-selector");
// The user's tick of the setting, the same way.
const std::string kTickWheelOnLists = kel::test::toggleSetting("is-mouse-wheel-on-lists");

// Over a view: a mark, a notch down and a mark, a notch up and a mark ("NAME-start", "NAME-down",
// "NAME-up"). A notch down is a negative delta, as a wheel turned towards the user sends it.
// The pointer is put on the view again before each notch, as a step may move it (a new window
// scale moves and scales the settings window under it).
std::string notches(const std::string& name, const std::string& view) {
    return moveTo(view) + "wait 0.2\nmark " + name + "-start\nwheel -1\nwait 0.5\nmark " + name + "-down\n" +
           moveTo(view) + "wheel 1\nwait 0.5\nmark " + name + "-up\n";
}

// A file of the product's sources, beside the factory bank's.
std::string productFile(const char* name) {
    return (std::filesystem::path(HALMIRA_FACTORY_PRESETS).parent_path() / name).string();
}

// The names the product's own preset list file gives, in its order ("preset TAG:NAME" lines).
std::vector<std::string> presetNames(const std::string& file) {
    std::vector<std::string> names;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("preset ", 0) == 0 && line.find(':') != std::string::npos)
            names.push_back(line.substr(line.find(':') + 1));
    return names;
}

std::string c0(const std::vector<std::string>& items) {
    return items.empty() ? std::string() : items.front();
}

class HostWheelOnLists : public kel::test::CEditorScriptTest {
protected:
    HostWheelOnLists() : CEditorScriptTest("host-wheel-on-lists") {}
    // Runs the editor on the script with the watches (and further options) and reads the record
    // back by mark.
    std::map<std::string, CEditorMark> run(const std::string& script, const std::vector<std::string>& watches,
                                           std::vector<std::string> options = {}) {
        for (const std::string& w : watches) options.insert(options.end(), {"--watch", w});
        // Each run on a user's settings of its own: a tick stored by one run does not reach the next.
        env.set("XDG_CONFIG_HOME", dir.file("config-" + std::to_string(++runs)));
        return CEditorScriptTest::run(script, options);
    }

    int runs = 0;
};

// A list button of the main window: where the pointer rests, what shows its item in a mark, and
// the items in the product's order, in which a notch down goes one on (from the last to the first).
struct CListCase {
    std::string name, view;
    std::function<std::string(const CEditorMark&)> item;
    std::vector<std::string> items;
};

std::vector<CListCase> mainWindowCases() {
    const auto watched = [](const std::string& object, const char* name) {
        return [object, name](const CEditorMark& m) {
            const auto found = m.attrs.find(object + " " + name);
            return found == m.attrs.end() ? std::string("(none)") : found->second;
        };
    };
    return {
        // The instance's oversampling, as the host sees its parameter.
        {"oversampling",
         kOversampling + ".button1",
         [](const CEditorMark& m) {
             const auto found = m.paramTexts.find(kOversamplingParam);
             return found == m.paramTexts.end() ? std::string("(none)") : found->second;
         },
         {"1X", "2X", "4X", "8X"}},
        // The channel group the editor shows (the stand-in host's instance has four).
        {"group", kGroup, [](const CEditorMark& m) { return std::to_string(m.group); }, {"1", "2", "3", "4"}},
        // The meter's density switch: a toggle, whose two states both neighbours are.
        {"density",
         kDensity,
         [](const CEditorMark& m) {
             // A setting never stored reads empty: off.
             const auto found = m.attrs.find(kDensity + " is-active");
             const bool on = found != m.attrs.end() && (found->second == "true" || found->second == "1");
             return std::string(on ? "on" : "off");
         },
         {"off", "on"}},
        // The analyser's modes: the product's own lists, shared presets first.
        {"spectrum-mode", kSpectrumMode, watched(kSpectrumMode, "title"),
         presetNames(productFile("SpectrumPresets.txt"))},
        {"areas-mode", kAreasMode, watched(kAreasMode, "title"),
         presetNames(productFile("EQAreaPresets.txt"))},
        // The program: over its name, and over each of its step buttons.
        {"program", kProgramName, watched(kProgramName, "title"), presetNames(HALMIRA_FACTORY_PRESETS)},
        {"program-prev", kProgram + ".prev", watched(kProgramName, "title"),
         presetNames(HALMIRA_FACTORY_PRESETS)},
        {"program-next", kProgram + ".next", watched(kProgramName, "title"),
         presetNames(HALMIRA_FACTORY_PRESETS)},
    };
}

// The main window's script: each case's notches, the analyser's tab clicked before its modes.
std::string mainWindowNotches(const std::vector<CListCase>& cases) {
    std::string script;
    for (const CListCase& c : cases) {
        if (c.name == "spectrum-mode") script += click(kMain + ".tabs-panel.tabs.tab-analyser");
        script += notches(c.name, c.view);
    }
    return script;
}

std::vector<std::string> mainWindowWatches() {
    return {kDensity + ":is-active", kSpectrumMode + ":title", kAreasMode + ":title", kProgramName + ":title",
            "ui.global-settings:is-mouse-wheel-on-lists"};
}

// Ticked, a notch down over each list button picks the item after the one it showed and a notch up
// the one before again, one change per notch.
TEST_F(HostWheelOnLists, TickedTheWheelStepsEveryListButtonOfTheMainWindow) {
    const std::vector<CListCase> cases = mainWindowCases();
    // Then, from the first program again, a click on the program's step button, as the reference
    // of what one program change tells the host.
    auto marks = run(kTickPresetSelector + kTickWheelOnLists + mainWindowNotches(cases) +
                         "mark click-start\n" + click(kProgram + ".next") + "wait 0.2\nmark click-next\n",
                     mainWindowWatches());
    for (const CListCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(marks.count(c.name + "-up"), 1u);
        ASSERT_GE(c.items.size(), 2u);
        EXPECT_EQ(attr(marks[c.name + "-start"], "ui.global-settings", "is-mouse-wheel-on-lists"), "true");
        const std::string start = c.item(marks[c.name + "-start"]);
        const auto at = std::find(c.items.begin(), c.items.end(), start);
        ASSERT_NE(at, c.items.end()) << start << " is none of the list's items";
        const std::string next = c.items[size_t(at - c.items.begin() + 1) % c.items.size()];
        EXPECT_EQ(c.item(marks[c.name + "-down"]), next);
        EXPECT_EQ(c.item(marks[c.name + "-up"]), start);
    }
    // The notches over the oversampling row are one run of steps on one list: the notch up joins
    // the step of the notch down.
    EXPECT_EQ(marks["oversampling-down"].undoCount, marks["oversampling-start"].undoCount + 1);
    EXPECT_EQ(marks["oversampling-up"].undoCount, marks["oversampling-down"].undoCount);
    // A quick preset pick is a preset's activation, each one an undo step of its own.
    for (const char* name : {"spectrum-mode", "areas-mode"}) {
        SCOPED_TRACE(name);
        const std::string n = name;
        EXPECT_EQ(marks[n + "-down"].undoCount, marks[n + "-start"].undoCount + 1);
        EXPECT_EQ(marks[n + "-up"].undoCount, marks[n + "-down"].undoCount + 1);
    }
    // A notch over the program is one program change: the host is told what a click on the step
    // button tells it.
    ASSERT_EQ(marks.count("click-next"), 1u);
    EXPECT_EQ(attr(marks["click-start"], kProgramName, "title"), c0(presetNames(HALMIRA_FACTORY_PRESETS)));
    EXPECT_FALSE(marks["click-next"].host.empty());
    EXPECT_EQ(marks["program-down"].host, marks["click-next"].host);
}

// Unticked (the default), the wheel over the same buttons changes nothing, and the instance is told
// of nothing.
TEST_F(HostWheelOnLists, UntickedTheWheelChangesNoListButton) {
    const std::vector<CListCase> cases = mainWindowCases();
    auto marks = run(kTickPresetSelector + mainWindowNotches(cases), mainWindowWatches());
    for (const CListCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(marks.count(c.name + "-up"), 1u);
        // Never stored, the setting reads empty: off, its default.
        EXPECT_NE(attr(marks[c.name + "-start"], "ui.global-settings", "is-mouse-wheel-on-lists"), "true");
        const std::string start = c.item(marks[c.name + "-start"]);
        EXPECT_EQ(c.item(marks[c.name + "-down"]), start);
        EXPECT_EQ(c.item(marks[c.name + "-up"]), start);
        EXPECT_EQ(marks[c.name + "-down"].host, std::vector<std::string>{});
        EXPECT_EQ(marks[c.name + "-up"].host, std::vector<std::string>{});
    }
}

// In the settings window, the frame rate's row and the window scale's list step likewise: the
// frame rate is the editor's setting, and a new window scale asks the host's view for the editor's
// 790 x 630 units times the scale. Unticked, neither moves.
TEST_F(HostWheelOnLists, TheSettingsWindowsFrameRateAndWindowScaleStepWhenTicked) {
    const std::string fps = ".settings.frames-per-second.value.button2",
                      scale = ".settings.ui-scale.value.button";
    const auto script = [&](bool tick) {
        std::string s = "open global-settings\nwait 0.3\nwindow 1\n";
        if (tick) s += click(".settings.is-mouse-wheel-on-lists.value");
        return s + notches("fps", fps) + notches("scale", scale);
    };
    const std::vector<std::string> watches = {"ui.global-settings:frames-per-second",
                                              kSettings + ".ui-scale.value.button:title"};
    for (const bool tick : {true, false}) {
        SCOPED_TRACE(tick ? "ticked" : "unticked");
        auto marks = run(script(tick), watches);
        ASSERT_EQ(marks.count("scale-up"), 1u);
        const auto rate = [&](const char* mark) {
            return attr(marks[mark], "ui.global-settings", "frames-per-second");
        };
        const auto shown = [&](const char* mark) {
            return attr(marks[mark], kSettings + ".ui-scale.value.button", "title");
        };
        EXPECT_EQ(rate("fps-start"), "40");
        EXPECT_EQ(rate("fps-down"), tick ? "50" : "40");
        EXPECT_EQ(rate("fps-up"), "40");
        EXPECT_EQ(shown("scale-start"), "100%");
        EXPECT_EQ(shown("scale-down"), tick ? "110%" : "100%");
        EXPECT_EQ(shown("scale-up"), "100%");
        EXPECT_EQ(marks["scale-down"].editorWindow().width, tick ? 869.0 : 790.0); // 790 x 1.1
        EXPECT_EQ(marks["scale-down"].editorWindow().height, tick ? 693.0 : 630.0);
        EXPECT_EQ(marks["scale-up"].editorWindow().width, 790.0);
    }
}

// ---- A run of wheel or extra-button steps on one list is one undo step ----------------------

const std::string kDynMode = kMain + ".tabs-panel.group-panel.dynmode.object0";
const std::vector<std::string> kOversamplingItems = {"1X", "2X", "4X", "8X"};

// The oversampling row's buttons, each watched for whether it is lit.
std::vector<std::string> oversamplingWatches() {
    std::vector<std::string> watches;
    for (size_t i = 0; i < kOversamplingItems.size(); ++i)
        watches.push_back(kOversampling + ".button" + std::to_string(i) + ":is-active");
    return watches;
}

// What a mark shows of the oversampling: the instance's value as the host reads it, and the
// title of the lit button ("(none)" with none lit, "(several)" with more than one).
struct COversamplingShown {
    std::string host, lit;
};
COversamplingShown oversamplingShown(const CEditorMark& m) {
    COversamplingShown shown;
    const auto text = m.paramTexts.find(kOversamplingParam);
    shown.host = text == m.paramTexts.end() ? "(none)" : text->second;
    shown.lit = "(none)";
    for (size_t i = 0; i < kOversamplingItems.size(); ++i) {
        const auto found = m.attrs.find(kOversampling + ".button" + std::to_string(i) + " is-active");
        if (found == m.attrs.end() || (found->second != "1" && found->second != "true")) continue;
        shown.lit = shown.lit == "(none)" ? kOversamplingItems[i] : "(several)";
    }
    return shown;
}

// The item count steps from item (wrapping around the row's ends, as the steps do).
std::string itemAfter(const std::string& item, int steps) {
    const auto at = std::find(kOversamplingItems.begin(), kOversamplingItems.end(), item);
    if (at == kOversamplingItems.end()) return "(not an item: " + item + ")";
    const int n = int(kOversamplingItems.size());
    return kOversamplingItems[size_t(((int(at - kOversamplingItems.begin()) + steps) % n + n) % n)];
}

// count steps of one kind, each its own input event a little after the one before.
std::string steps(const std::string& line, int count) {
    std::string script;
    for (int i = 0; i < count; ++i) script += line + "\nwait 0.1\n";
    return script;
}

// 3 and 10 notches of the wheel either way, and the extra buttons (forward: the next item, back:
// the previous one), over the oversampling row: the run is one "Oversampling change", one Undo
// gives back the item lit before the first step and one Redo the item after the last.
TEST_F(HostWheelOnLists, ARunOfStepsOnTheOversamplingRowIsOneUndoStep) {
    struct CCase {
        const char* name;
        std::string line;
        int count, direction; // direction: +1 to the next item, -1 to the previous
    };
    const std::vector<CCase> cases = {
        {"wheel down 3", "wheel -1", 3, +1},
        {"wheel down 10", "wheel -1", 10, +1},
        {"wheel up 3", "wheel 1", 3, -1},
        {"forward 3", "press forward\nrelease forward", 3, +1},
        {"back 10", "press back\nrelease back", 10, -1},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto marks = run(kTickWheelOnLists + moveTo(kOversampling + ".button1") + "mark start\n" +
                             steps(c.line, c.count) + "mark steps\n" + undoThenRedo(),
                         oversamplingWatches());
        ASSERT_EQ(marks.count("redone"), 1u);
        const CEditorMark &start = marks["start"], &stepped = marks["steps"];
        const std::string first = oversamplingShown(start).host;
        const std::string last = itemAfter(first, c.direction * c.count);
        EXPECT_EQ(oversamplingShown(start).lit, first);
        // Every step reached the instance; the row shows where they ended.
        EXPECT_EQ(oversamplingShown(stepped).host, last);
        EXPECT_EQ(oversamplingShown(stepped).lit, last);
        // One step more in the history, the current one, named after the parameter.
        EXPECT_EQ(stepped.undoCount, start.undoCount + 1);
        EXPECT_EQ(stepped.undoPosition, start.undoPosition + 1);
        ASSERT_FALSE(stepped.stepTitles().empty());
        EXPECT_EQ(stepped.stepTitles().back(), "Oversampling change");
        // One Undo: the item before the first step; one Redo: the item after the last.
        EXPECT_EQ(marks["undone"].undoPosition, start.undoPosition);
        EXPECT_EQ(oversamplingShown(marks["undone"]).host, first);
        EXPECT_EQ(oversamplingShown(marks["undone"]).lit, first);
        EXPECT_EQ(marks["redone"].undoPosition, stepped.undoPosition);
        EXPECT_EQ(oversamplingShown(marks["redone"]).host, last);
        EXPECT_EQ(oversamplingShown(marks["redone"]).lit, last);
    }
}

// A run ends where the user turns to something else: notches on another list button (the group's
// dynamics mode) are a run of their own, and a click on the row is a step of its own; steps after
// either start a new run. Undo then walks back one run, or the click, at a time.
TEST_F(HostWheelOnLists, AnotherListButtonOrAClickEndsARunOfSteps) {
    const std::string overButton1 = moveTo(kOversampling + ".button1");
    const std::string script =
        kTickWheelOnLists + overButton1 + "mark start\n" + steps("wheel -1", 3) + "mark run1\n" +
        click(kMain + ".tabs-panel.tabs.tab-group") + moveTo(kDynMode) + steps("wheel -1", 2) +
        "mark other\n" + click(kMain + ".tabs-panel.tabs.tab-output") + overButton1 + steps("wheel -1", 2) +
        "mark run2\n" + click(kOversampling + ".button0") + "mark click\n" + overButton1 +
        steps("press forward\nrelease forward", 1) + "mark run3\n" + click(kUndoButton) + "mark undo1\n" +
        click(kUndoButton) + "mark undo2\n" + click(kUndoButton) + "mark undo3\n" + click(kUndoButton) +
        "mark undo4\n" + click(kUndoButton) + "mark undo5\n";
    auto marks = run(script, oversamplingWatches());
    ASSERT_EQ(marks.count("undo5"), 1u);
    const CEditorMark& start = marks["start"];
    const std::string first = oversamplingShown(start).host;
    // The item each mark shows, worked out from the steps: 3 on, 2 on, a click on the first
    // button, 1 on.
    const std::string afterRun1 = itemAfter(first, 3), afterRun2 = itemAfter(afterRun1, 2),
                      clicked = kOversamplingItems[0], afterRun3 = itemAfter(clicked, 1);
    ASSERT_NE(afterRun2, clicked); // the click must change the item to be a step
    struct CStep {
        const char* mark;
        int steps;         // undo steps since the start
        std::string item;  // the oversampling shown
        const char* title; // the title that the step ends with ("" where undo has stepped back)
    };
    const std::vector<CStep> expected = {
        {"run1", 1, afterRun1, "Oversampling change"},
        {"other", 2, afterRun1, "Dyn mode change"},
        {"run2", 3, afterRun2, "Oversampling change"},
        {"click", 4, clicked, "Oversampling change"},
        {"run3", 5, afterRun3, "Oversampling change"},
        // Undo: back to the click's item, to the end of the second run, to the end of the first
        // (the dynamics mode's step undone next), to the item before the first run.
        {"undo1", 4, clicked, ""},
        {"undo2", 3, afterRun2, ""},
        {"undo3", 2, afterRun1, ""},
        {"undo4", 1, afterRun1, ""},
        {"undo5", 0, first, ""},
    };
    // The dynamics mode, as the host reads the shown group's: two notches on from the mode the run
    // started at, in the order of the product's list of modes.
    const auto dynMode = [](const CEditorMark& m) {
        const auto found = m.paramTexts.find("1Dynmod");
        return found == m.paramTexts.end() ? std::string("(none)") : found->second;
    };
    const std::vector<std::string> modes = presetNames(productFile("DynModePresets.txt"));
    const auto at = std::find(modes.begin(), modes.end(), dynMode(start));
    ASSERT_NE(at, modes.end()) << dynMode(start);
    const std::string twoOn = modes[size_t(at - modes.begin() + 2) % modes.size()];
    EXPECT_EQ(dynMode(marks["other"]), twoOn);
    EXPECT_EQ(dynMode(marks["undo3"]), twoOn);
    EXPECT_EQ(dynMode(marks["undo4"]), dynMode(start));
    for (const CStep& e : expected) {
        SCOPED_TRACE(e.mark);
        const CEditorMark& m = marks[e.mark];
        EXPECT_EQ(m.undoPosition, start.undoPosition + e.steps);
        EXPECT_EQ(oversamplingShown(m).host, e.item);
        EXPECT_EQ(oversamplingShown(m).lit, e.item);
        if (*e.title) {
            EXPECT_EQ(m.undoCount, start.undoCount + e.steps);
            ASSERT_FALSE(m.stepTitles().empty());
            // The dynamics mode's title names its channel group after the parameter.
            EXPECT_EQ(m.stepTitles().back().rfind(e.title, 0), 0u) << m.stepTitles().back();
        }
    }
    EXPECT_EQ(marks["undo5"].undoCount, marks["run3"].undoCount);
}

// The item a run of steps ends on is the instance's: saved with the host's state, a new editor on
// that state shows it, and the state saved again is the same.
TEST_F(HostWheelOnLists, TheItemARunEndsOnIsSavedWithTheState) {
    const std::string saved = dir.file("state1.bin"), again = dir.file("state2.bin");
    auto marks = run(kTickWheelOnLists + moveTo(kOversampling + ".button1") + "mark start\n" +
                         steps("wheel -1", 3) + steps("press back\nrelease back", 1) + "mark steps\n",
                     oversamplingWatches(), {"--state-out", saved});
    ASSERT_EQ(marks.count("steps"), 1u);
    const std::string first = oversamplingShown(marks["start"]).host;
    const std::string last = itemAfter(first, 2);
    ASSERT_NE(last, first); // a restore showing the default would prove nothing
    EXPECT_EQ(oversamplingShown(marks["steps"]).host, last);

    marks = run("mark restored\n", oversamplingWatches(), {"--state-in", saved, "--state-out", again});
    ASSERT_EQ(marks.count("restored"), 1u);
    EXPECT_EQ(oversamplingShown(marks["restored"]).host, last);
    EXPECT_EQ(oversamplingShown(marks["restored"]).lit, last);
    const auto bytes = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    EXPECT_FALSE(bytes(saved).empty());
    EXPECT_EQ(bytes(again), bytes(saved));
}

} // namespace

} // namespace hostwheelonliststest
