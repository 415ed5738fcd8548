// A user's session with the product's editor, scripted through halmira-host editor --headless
// --demo --script on the virtual clock with the demo playing: a band added by a double click,
// dragged, its filter type picked from its popup, switched off and on, two undos and a redo, the
// channel group switched and back with group 1 copied into group 2 on the way, the right input
// routed into group 2 in the routing window, the gain knob dragged with Alt, a frequency typed into
// the knob's readout, the curve zoomed and the zoom reset, a static snapshot taken, an EQ area
// added, the session saved to a preset file and loaded back, the accent colour changed in the
// colour editor, the window scale set to 125 % and back, a setting changed and reset with its reset
// button, the window resized with its grip, and the editor closed and opened again on the same
// instance. The script finds every control by its name in the layout ("move-to"), so the gestures
// follow the layout wherever it puts them. After each step the record of the script's marks is
// read: the band's parameters as the instance sent them back, the undo titles, the instance's calls
// into the host (gestures, value requests, view size requests), the group shown, the windows and
// the watched attributes. Expected band values come from the display's axes alone: the curve spans
// 20 Hz .. 20 kHz logarithmic across the control surface and +12 .. -12 dB linear down it; a band's
// gain is held as an amplitude ratio. The log of the whole run holds no error line.
#include "Support/EditorRecord.h"
#include "Support/FileBytes.h"
#include "Support/KelTestSupport.h"
#include "Support/TempFolder.h"
#include "Support/ToolProcess.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace hosteditorscenariotest {

namespace {

// A band's frequency and gain at a point of the control surface, as fractions of its rectangle.
double freqAt(double fx) {
    return 20.0 * std::pow(1000.0, fx);
}
double gainDbAt(double fy) {
    return 12.0 - 24.0 * fy;
}
double ratioOfDb(double db) {
    return std::pow(10.0, db / 20.0);
}

int countOf(const std::vector<std::string>& lines, const std::string& line) {
    int n = 0;
    for (const std::string& l : lines) n += l == line ? 1 : 0;
    return n;
}

// Every gesture the instance began in the host it also ended, parameter by parameter.
void expectGesturesClosed(const std::vector<std::string>& host, const char* mark) {
    std::map<std::string, int> open;
    for (const std::string& l : host) {
        if (l.rfind("Automation.BeginGesture ", 0) == 0) ++open[l.substr(24)];
        if (l.rfind("Automation.EndGesture ", 0) == 0) --open[l.substr(22)];
    }
    for (const auto& [id, n] : open) EXPECT_EQ(n, 0) << mark << ": " << id;
}

// How many gestures the host saw begun on each host parameter that a mark's calls name.
std::map<std::string, int> gesturesBegun(const std::vector<std::string>& host) {
    std::map<std::string, int> begun;
    for (const std::string& l : host) {
        if (l.rfind("Automation.", 0) != 0) continue;
        std::istringstream words(l);
        std::string call, id;
        words >> call >> id;
        begun[id] += call == "Automation.BeginGesture" ? 1 : 0;
    }
    return begun;
}

// Where the script presses the curve, as fractions of the control surface.
constexpr double kAddX = 0.55, kAddY = 0.25;    // near 900 Hz, +6 dB
constexpr double kDragX = 0.65, kDragY = 0.375; // near 1.8 kHz, +3 dB
// The zoom's rectangle, corner to corner.
constexpr double kZoomFrom = 0.3, kZoomTo = 0.7;

// The script of the session; "mark" lines name what the test reads. A double click within the
// display's double-click time adds, a pause of 0.6 s keeps the next press a single one. Popups
// and tool windows are addressed as "window N" in the order they opened, and their controls by
// names below their root (".list", ".close-button").
const char* const kScenario = R"(wait 0.2
mark start
move-to ui.main-window.display-panel.control-surface 0.55 0.25
press left
release left
wait 0.05
press left
release left
wait 0.6
mark add
press left
wait 0.1
move-to ui.main-window.display-panel.control-surface 0.6 0.3
wait 0.1
move-to ui.main-window.display-panel.control-surface 0.65 0.375
wait 0.2
release left
wait 0.6
mark drag
press right
release right
wait 0.3
window 1
move-to .list[=Lo-shelf] 0.5 0.5
wait 0.1
press left
release left
wait 0.3
window 0
wait 0.1
mark type
move-to ui.main-window.display-panel.control-surface 0.65 0.375
wait 0.1
press left
release left
wait 0.05
press left
release left
wait 0.6
mark off
press left
release left
wait 0.05
press left
release left
wait 0.6
mark on
move-to ui.main-window.title-bar.history.button-undo 0.5 0.5
wait 0.1
press left
release left
wait 0.3
press left
release left
wait 0.3
mark undo2
move-to ui.main-window.title-bar.history.button-redo 0.5 0.5
wait 0.1
press left
release left
wait 0.3
mark redo
move-to ui.main-window.title-bar.group-compact 0.5 0.5
wait 0.1
press left
release left
wait 0.3
window 1
move-to .list[1] 0.5 0.5
wait 0.1
press left
release left
wait 0.3
window 0
wait 0.1
mark group2
move-to ui.main-window.tabs-panel.tabs.tab-group 0.5 0.5
wait 0.1
press left
release left
wait 0.3
move-to ui.main-window.tabs-panel.group-panel.rows.all.copy 0.5 0.5
wait 0.1
press left
release left
wait 0.3
window 1
move-to .list[0] 0.5 0.5
wait 0.1
press left
release left
wait 0.3
window 0
wait 0.1
mark copy
move-to ui.main-window.title-bar.group-compact 0.5 0.5
wait 0.1
press left
release left
wait 0.3
window 1
move-to .list[0] 0.5 0.5
wait 0.1
press left
release left
wait 0.3
window 0
wait 0.1
mark group1
open routing
wait 0.3
window 1
move-to .maps.groups.array.object1.button 0.5 0.5
wait 0.1
press left
release left
wait 0.3
window 2
move-to .list[1] 0.5 0.5
wait 0.1
press left
release left
wait 0.3
window 1
move-to .close-button 0.5 0.5
wait 0.1
press left
release left
wait 0.3
window 0
wait 0.1
mark routed
move-to ui.main-window.display-panel.control-surface 0.65 0.375
wait 0.1
press left
release left
wait 0.6
move-to ui.main-window.band-panel.eq-parametric.gain-knob.knob-base 0.5 0.5
wait 0.1
press left alt
wait 0.1
move-to ui.main-window.band-panel.eq-parametric.gain-knob.knob-base 0.5 0.3 alt
wait 0.1
move-to ui.main-window.band-panel.eq-parametric.gain-knob.knob-base 0.5 0.1 alt
wait 0.2
release left alt
wait 0.3
mark knob
move-to ui.main-window.band-panel.eq-parametric.freq-knob.knob-base.readout 0.5 0.5
wait 0.1
press left
release left
wait 0.2
text 1000
key Return
wait 0.3
mark typed
move-to ui.main-window.display-panel.control-surface 0.3 0.3
wait 0.1
press left alt
wait 0.1
move-to ui.main-window.display-panel.control-surface 0.5 0.5 alt
wait 0.1
move-to ui.main-window.display-panel.control-surface 0.7 0.7 alt
wait 0.1
release left alt
wait 0.3
mark zoom
move-to ui.main-window.display-panel.control-surface 0.5 0.5
wait 0.1
press left alt
release left alt
wait 0.05
press left alt
release left alt
wait 0.3
mark unzoom
open specstatic-editor
wait 0.3
window 1
move-to .c.v.title-frame.view0.cmd.take 0.5 0.5
wait 0.1
press left
release left
wait 0.3
move-to .close-button 0.5 0.5
wait 0.1
press left
release left
wait 0.3
window 0
wait 0.1
mark snapshot
open eqareas-editor
wait 0.3
window 1
move-to .areas.add 0.5 0.5
wait 0.1
press left
release left
wait 0.3
move-to .close-button 0.5 0.5
wait 0.1
press left
release left
wait 0.3
window 0
wait 0.1
mark area
open preset-manager
wait 0.3
window 1
move-to .c.banks.frame.list[0] 0.5 0.5
wait 0.1
press left
release left
wait 0.3
answer session.cpf
move-to .c.presets.buttons.save 0.5 0.5
wait 0.1
press left
release left
wait 0.3
move-to .close-button 0.5 0.5
wait 0.1
press left
release left
wait 0.3
window 0
mark saved
move-to ui.main-window.band-panel.band-strip.prev 0.5 0.5
wait 0.1
press left
release left
wait 0.3
move-to ui.main-window.band-panel.eq-parametric.freq-knob.knob-base.readout 0.5 0.5
wait 0.1
press left
release left
wait 0.2
text 500
key Return
wait 0.3
mark retyped
open preset-manager
wait 0.3
window 1
move-to .c.banks.frame.list[0] 0.5 0.5
wait 0.1
press left
release left
wait 0.3
answer session.cpf
move-to .c.presets.buttons.load 0.5 0.5
wait 0.1
press left
release left
wait 0.3
move-to .close-button 0.5 0.5
wait 0.1
press left
release left
wait 0.3
window 0
wait 0.1
mark loaded
open uicolor-editor
wait 0.3
window 1
move-to .picker.color-selector.list[=Activebutton] 0.5 0.5
wait 0.1
press left
release left
wait 0.3
move-to .picker.color-editor.color-frame.tone-editor.editbox.readout 0.5 0.5
wait 0.1
press left
release left
wait 0.2
text ff8800
key Return
wait 0.3
window 0
mark colour
open global-settings
wait 0.3
window 2
move-to .settings.ui-scale.value.button 0.5 0.5
wait 0.1
press left
release left
wait 0.3
window 3
move-to .list[=125%] 0.5 0.5
wait 0.1
press left
release left
wait 0.5
window 0
mark scaled
window 2
move-to .settings.ui-scale.value.button 0.5 0.5
wait 0.1
press left
release left
wait 0.3
window 3
move-to .list[=100%] 0.5 0.5
wait 0.1
press left
release left
wait 0.5
window 0
mark unscaled
window 2
move-to .settings.show-knob-labels.value 0.5 0.5
wait 0.1
press left
release left
wait 0.3
window 0
mark setting
window 2
move-to .settings.show-knob-labels.reset 0.5 0.5
wait 0.1
press left
release left
wait 0.3
move-to .close-button 0.5 0.5
wait 0.1
press left
release left
wait 0.3
window 0
mark reset
move-to ui.main-window.window-resize-area.window-resize-handle-ctl 0.5 0.5
press left
wait 0.1
move-by 50 25
wait 0.1
move-by 50 25
wait 0.2
release left
wait 0.3
mark grip
move-to ui.main-window.title-bar.group-compact 0.5 0.5
wait 0.1
press left
release left
wait 0.3
window 2
move-to .list[1] 0.5 0.5
wait 0.1
press left
release left
wait 0.3
window 0
wait 0.1
mark closing
)";

const char* const kReopened = R"(wait 0.2
mark reopened
)";

class HostEditorScenario : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(dir.path().empty());
        env.set("XDG_CONFIG_HOME", dir.file("config"));
    }
    std::string write(const char* name, const char* text) {
        const std::string path = dir.file(name);
        std::ofstream(path) << text;
        return path;
    }
    // Selects the band under the pointer at (427, y) in the main window, opens its filter-type
    // popup with a right click and marks "popup" into the record file.
    // The editor's size in layout units is the definition's, or size ("WxH") when given.
    kel::test::CToolResult openFilterTypePopupAt(int y, const std::string& record,
                                                 const std::string& size = "") {
        const std::string script = "wait 0.2\nmove 427 " + std::to_string(y) +
                                   "\npress left\nrelease left\nwait 0.05\npress left\nrelease left\n"
                                   "wait 0.6\npress right\nwait 0.05\nrelease right\nwait 0.3\nmark popup\n";
        const std::string path = dir.file("popup-script-" + std::to_string(y) + ".txt");
        std::ofstream(path) << script;
        std::vector<std::string> args = {"editor",   "--headless", "--demo",   "--frames", "5",
                                         "--script", path,         "--record", record};
        if (!size.empty()) args.insert(args.end(), {"--size", size});
        return kel::test::runProgram(HALMIRA_HOST_PATH, args);
    }
    kel::test::CTempFolder dir{"host-editor-scenario"};
    kel::test::CEnvironment env;
};

TEST_F(HostEditorScenario,
       ASessionThroughTheProductsEditorLeavesTheParametersUndoStepsAndHostRecordsItShould) {
    const std::string record = dir.file("record.txt");
    std::vector<std::string> args = {"editor",
                                     "--headless",
                                     "--demo",
                                     "--frames",
                                     "10",
                                     "--script",
                                     write("scenario.txt", kScenario),
                                     "--reopen-script",
                                     write("reopened.txt", kReopened),
                                     "--record",
                                     record,
                                     "--state-out",
                                     dir.file("state.bin")};
    for (const char* watch : {"ui.eq-freq-bridge:1:6", "ui.eq-gain-bridge:1:6", "ui.eq-mode-bridge:1:6",
                              "ui.eq-band-count-bridge:1:1", "ui.eq-band-sel-bridge:1:1",
                              "ui.eq-freq-bridge:2:6", "ui.eq-gain-bridge:2:6", "ui.eq-band-count-bridge:2:1",
                              "ui.eqareas-count-bridge:1:1", "ui.specstatic-enable-bridge:1:1"}) {
        args.push_back("--watch-value");
        args.push_back(watch);
    }
    for (const char* watch : {"ui.main-window.display-panel:ratio-x", "ui.main-window.display-panel:offset-x",
                              "ui.palette.ButtonActive:tone", "ui.global-settings:show-knob-labels"}) {
        args.push_back("--watch");
        args.push_back(watch);
    }
    const kel::test::CToolResult run = kel::test::runProgram(HALMIRA_HOST_PATH, args);
    ASSERT_EQ(run.status, 0) << run.err;

    // The captured log: not one line of the kinds a broken definition writes.
    for (const char* bad : {"Color not found", "Target object not found", "NULL pointer usage detected!",
                            "syntax", "Syntax", "Errors in caption", "rror", "Unable to find object"})
        EXPECT_EQ(run.err.find(bad), std::string::npos) << bad << " in:\n" << run.err;

    std::vector<std::string> order;
    std::map<std::string, kel::test::CEditorMark> marks = kel::test::readEditorRecord(record, &order);
    const std::vector<std::string> expectedOrder = {
        "start",    "add",   "drag",   "type",    "off",     "on",     "undo2",  "redo",
        "group2",   "copy",  "group1", "routed",  "knob",    "typed",  "zoom",   "unzoom",
        "snapshot", "area",  "saved",  "retyped", "loaded",  "colour", "scaled", "unscaled",
        "setting",  "reset", "grip",   "closing", "reopened"};
    ASSERT_EQ(order, expectedOrder);
    const auto value = [&](const char* mark, const char* key) { return marks[mark].values[key]; };
    const auto text = [&](const char* mark, const char* key) { return marks[mark].valueTexts[key]; };
    const auto attr = [&](const char* mark, const char* key) { return marks[mark].attrs[key]; };
    const auto lastTitle = [&](const char* mark) {
        return marks[mark].stepTitles().empty() ? std::string() : marks[mark].stepTitles().back();
    };
    const char* const kFreq = "ui.eq-freq-bridge 1 6";
    const char* const kGain = "ui.eq-gain-bridge 1 6";
    const char* const kMode = "ui.eq-mode-bridge 1 6";
    const char* const kCount = "ui.eq-band-count-bridge 1 1";
    const char* const kCount2 = "ui.eq-band-count-bridge 2 1";
    for (const std::string& name : order) expectGesturesClosed(marks[name].host, name.c_str());

    // The product opens with five bands, all off, and no history.
    EXPECT_EQ(value("start", kCount), 5);
    EXPECT_TRUE(marks["start"].stepTitles().empty());
    EXPECT_EQ(marks["start"].group, 1);
    EXPECT_EQ(marks["start"].editorWindow().width, 790);
    EXPECT_EQ(marks["start"].editorWindow().height, 630);

    // A double click on the empty curve adds band 6 where it was made, a peak, one undo step.
    EXPECT_EQ(value("add", kCount), 6);
    EXPECT_NEAR(value("add", kFreq), freqAt(kAddX), freqAt(kAddX) * 1e-6);
    EXPECT_NEAR(value("add", kGain), ratioOfDb(gainDbAt(kAddY)), 1e-6);
    EXPECT_EQ(text("add", kMode), "Peaking");
    EXPECT_EQ(marks["add"].stepTitles(), std::vector<std::string>{"Control point add (STEREO)"});

    // Dragged to another point: both axes follow the pointer, one more undo step.
    EXPECT_NEAR(value("drag", kFreq), freqAt(kDragX), freqAt(kDragX) * 1e-6);
    EXPECT_NEAR(value("drag", kGain), ratioOfDb(gainDbAt(kDragY)), 1e-6);
    EXPECT_EQ(lastTitle("drag"), "Control point position change (STEREO)");
    EXPECT_EQ(marks["drag"].undoPosition, 2);

    // Picked from the band's popup, which closes with the pick.
    EXPECT_EQ(text("type", kMode), "Lo-shelf");
    EXPECT_EQ(lastTitle("type"), "Filter type change (STEREO)");
    EXPECT_EQ(marks["type"].undoPosition, 3);
    EXPECT_NEAR(value("type", kFreq), freqAt(kDragX), freqAt(kDragX) * 1e-6) << "a type change moves nothing";
    EXPECT_EQ(marks["type"].windows.size(), 1u) << "the popup list closed with the pick";

    // A double click on the band switches it off, a second one back to the type it had.
    EXPECT_EQ(text("off", kMode), "Off");
    EXPECT_EQ(marks["off"].undoPosition, 4);
    EXPECT_EQ(lastTitle("off"), "Control point position change (STEREO)") << "the double click's gesture";
    EXPECT_EQ(text("on", kMode), "Lo-shelf");
    EXPECT_EQ(marks["on"].undoPosition, 5);
    EXPECT_EQ(lastTitle("on"), "Filter type change (STEREO)") << "back on, only the type is written";
    EXPECT_EQ(value("on", kCount), 6) << "switching off keeps the band";

    // Two undos go back to before the switch off; a redo switches it off again. The history
    // keeps its titles.
    EXPECT_EQ(marks["undo2"].undoPosition, 3);
    EXPECT_EQ(text("undo2", kMode), "Lo-shelf");
    EXPECT_EQ(marks["undo2"].stepTitles().size(), 5u);
    EXPECT_EQ(marks["redo"].undoPosition, 4);
    EXPECT_EQ(text("redo", kMode), "Off");

    // The group selector's popup shows group 2, which still has its five bands.
    EXPECT_EQ(marks["group2"].group, 2);
    EXPECT_EQ(marks["group2"].undoPosition, 4);
    EXPECT_EQ(value("group2", kCount2), 5);
    EXPECT_EQ(marks["group2"].windows.size(), 1u);

    // The Group tab's "Copy from" list copies group 1 into the group shown, as one undo step:
    // band 6 and its values arrive in group 2, and group 2's host parameters follow.
    EXPECT_EQ(lastTitle("copy"), "Group STEREO to G-2 copy");
    EXPECT_EQ(marks["copy"].undoPosition, 5);
    EXPECT_EQ(value("copy", kCount2), 6);
    EXPECT_EQ(value("copy", "ui.eq-freq-bridge 2 6"), value("copy", kFreq));
    EXPECT_EQ(value("copy", "ui.eq-gain-bridge 2 6"), value("copy", kGain));
    // Bands 1 to 5 of both groups are at their defaults: no host parameter of group 2 changed,
    // and the host hears of none.
    EXPECT_EQ(marks["copy"].host, std::vector<std::string>{});
    EXPECT_EQ(marks["group1"].group, 1);

    // Channel 2 moved into group 2: the right input now feeds group 2, so both groups have a
    // routed channel. One undo step, named as the routing presets' steps are.
    EXPECT_EQ(marks["routed"].undoPosition, 6);
    EXPECT_EQ(lastTitle("routed"), "Routing change");
    EXPECT_EQ(value("routed", "ui.eq-gain-bridge 2 6"), value("routed", kGain)) << "nothing else moved";

    // A click selects the band again; the gain knob dragged up with Alt raises the selected band's
    // gain in every group with a routed channel, group 2's by the same number of decibels, as one
    // undo step named after the parameter and both groups.
    const double before = 20.0 * std::log10(value("routed", kGain));
    const double after = 20.0 * std::log10(value("knob", kGain));
    EXPECT_GT(after, before + 1.0);
    const double before2 = 20.0 * std::log10(value("routed", "ui.eq-gain-bridge 2 6"));
    const double after2 = 20.0 * std::log10(value("knob", "ui.eq-gain-bridge 2 6"));
    EXPECT_NEAR(after2 - before2, after - before, 1e-6);
    EXPECT_NEAR(value("knob", kFreq), freqAt(kDragX), freqAt(kDragX) * 1e-6)
        << "the gain knob moves no frequency";
    EXPECT_EQ(marks["knob"].undoPosition, 7);
    const std::string knobTitle = lastTitle("knob");
    EXPECT_EQ(knobTitle.rfind("Filter gain change (", 0), 0u) << knobTitle;
    EXPECT_NE(knobTitle.find(" (STEREO)"), std::string::npos) << knobTitle;
    EXPECT_NE(knobTitle.find(" (G-2)"), std::string::npos) << knobTitle;
    EXPECT_EQ(knobTitle.size(), std::string("Filter gain change (STEREO) (G-2)").size()) << knobTitle;

    // A frequency typed into the knob's readout is taken as it is.
    EXPECT_NEAR(value("typed", kFreq), 1000.0, 1e-6);
    EXPECT_EQ(lastTitle("typed"), "Filter frequency change (STEREO)");
    EXPECT_EQ(marks["typed"].undoPosition, 8);

    // An Alt drag zooms the curve into its rectangle, an Alt double click resets it; neither is
    // an edit.
    EXPECT_NEAR(std::stod(attr("zoom", "ui.main-window.display-panel ratio-x")), kZoomTo - kZoomFrom, 1e-4);
    EXPECT_NEAR(std::stod(attr("zoom", "ui.main-window.display-panel offset-x")), kZoomFrom, 1e-4);
    EXPECT_NEAR(std::stod(attr("unzoom", "ui.main-window.display-panel ratio-x")), 1.0, 1e-9);
    EXPECT_NEAR(std::stod(attr("unzoom", "ui.main-window.display-panel offset-x")), 0.0, 1e-9);
    EXPECT_EQ(marks["unzoom"].undoPosition, 8);

    // The static spectrum editor's Take fills slot 1 from the live spectrum and shows it.
    EXPECT_EQ(text("snapshot", "ui.specstatic-enable-bridge 1 1"), "On");
    EXPECT_EQ(lastTitle("snapshot"), "Static spectrum take");
    EXPECT_EQ(marks["snapshot"].windows.size(), 1u) << "the editor window closed again";

    // The EQ areas editor's Add makes the first area, one undo step.
    EXPECT_EQ(value("area", "ui.eqareas-count-bridge 1 1"), 1);
    EXPECT_EQ(lastTitle("area"), "EQ area add");
    EXPECT_EQ(marks["area"].windows.size(), 1u);

    // The preset manager saves the session to a file; a frequency typed afterwards is undone by
    // loading that file back, as one step.
    std::ifstream saved(dir.file("session.cpf"), std::ios::binary | std::ios::ate);
    EXPECT_GT(saved.tellg(), 0) << "the preset file was written";
    EXPECT_EQ(value("retyped", "ui.eq-band-sel-bridge 1 1"), 6);
    EXPECT_NEAR(value("retyped", kFreq), 500.0, 1e-6);
    EXPECT_NEAR(value("loaded", kFreq), 1000.0, 1e-6);
    EXPECT_EQ(lastTitle("loaded"), "Master preset activate");
    EXPECT_EQ(marks["loaded"].undoPosition, marks["retyped"].undoPosition + 1);

    // The colour editor's web colour field sets the accent (the active buttons' colour).
    EXPECT_EQ(attr("start", "ui.palette.ButtonActive tone"), "4d7ea8");
    EXPECT_EQ(attr("colour", "ui.palette.ButtonActive tone"), "ff8800");
    EXPECT_EQ(lastTitle("colour"), "Palette change");

    // The window scale at 125 % grows the editor's window by as much, and 100 % brings it back;
    // each time the instance tells the host its view's new size (the "KLws" notification of 8
    // bytes, width and height), which its editor asks of the host's view (height first).
    const uint32_t resizeView =
        (uint32_t('K') << 24) | (uint32_t('L') << 16) | (uint32_t('w') << 8) | uint32_t('s');
    const std::string resizeNotice = "Controller.ForwardNotification " + std::to_string(resizeView) + " 8";
    EXPECT_EQ(marks["scaled"].editorWindow().width, std::round(790 * 1.25));
    EXPECT_EQ(marks["scaled"].editorWindow().height, std::round(630 * 1.25));
    EXPECT_EQ(countOf(marks["scaled"].host, resizeNotice), 1);
    EXPECT_EQ(countOf(marks["scaled"].host, "View.RequestViewSize 788 988"), 1);
    EXPECT_EQ(marks["unscaled"].editorWindow().width, 790);
    EXPECT_EQ(marks["unscaled"].editorWindow().height, 630);
    EXPECT_EQ(countOf(marks["unscaled"].host, resizeNotice), 1);
    EXPECT_EQ(countOf(marks["unscaled"].host, "View.RequestViewSize 630 790"), 1);

    // A setting changed in the settings window and put back by its reset button; neither is an
    // edit of the instance.
    EXPECT_EQ(attr("setting", "ui.global-settings show-knob-labels"), "false");
    EXPECT_EQ(attr("reset", "ui.global-settings show-knob-labels"), "true");
    EXPECT_EQ(marks["reset"].undoPosition, marks["colour"].undoPosition);

    // The grip dragged by (100, 50) points: the window grows by as much, and the host's view is
    // asked for the new size the same way.
    EXPECT_EQ(marks["grip"].editorWindow().width, 890);
    EXPECT_EQ(marks["grip"].editorWindow().height, 680);
    EXPECT_GE(countOf(marks["grip"].host, resizeNotice), 1);
    EXPECT_GE(countOf(marks["grip"].host, "View.RequestViewSize 680 890"), 1);

    // Closed on group 2 at 890 x 680 and opened again on the same instance: the same group, the
    // same size, the same palette, the same band and history.
    EXPECT_EQ(marks["closing"].group, 2);
    EXPECT_EQ(marks["reopened"].group, 2);
    EXPECT_EQ(marks["reopened"].editorWindow().width, 890);
    EXPECT_EQ(marks["reopened"].editorWindow().height, 680);
    EXPECT_EQ(attr("reopened", "ui.palette.ButtonActive tone"), "ff8800");
    EXPECT_EQ(marks["reopened"].undoPosition, marks["closing"].undoPosition);
    EXPECT_EQ(marks["reopened"].stepTitles(), marks["closing"].stepTitles());
    EXPECT_EQ(value("reopened", kCount), 6);
    EXPECT_NEAR(value("reopened", kFreq), 1000.0, 1e-6);
}

// The window scale picked in the settings window asks the host for the editor's new size, as the
// resize grip does: the instance forwards the size ("KLws", 8 bytes) and its editor asks the host's
// view for it (vertical first). Each size is the window's 790 x 630 units times the factor, to the
// nearest pixel; picking the scale already shown changes nothing and asks nothing.
TEST_F(HostEditorScenario, EveryWindowScalePickedAsksTheHostViewForTheScaledSize) {
    struct Pick {
        const char* item;
        double factor;
        int requests; // of the host's view
    };
    const Pick picks[] = {
        {"125%", 1.25, 1}, {"80%", 0.8, 1}, {"175%", 1.75, 1}, {"175%", 1.75, 0}, {"100%", 1.0, 1}};
    std::string script = "wait 0.2\nopen global-settings\nwait 0.3\n";
    for (size_t i = 0; i < std::size(picks); ++i) {
        script += "window 1\nmove-to .settings.ui-scale.value.button 0.5 0.5\nwait 0.1\npress left\n"
                  "release left\nwait 0.3\nwindow 2\nmove-to .list[=";
        script += picks[i].item;
        script += "] 0.5 0.5\nwait 0.1\npress left\nrelease left\nwait 0.5\nwindow 0\nmark pick" +
                  std::to_string(i) + "\n";
    }
    const std::string record = dir.file("scale.txt");
    const kel::test::CToolResult run = kel::test::runProgram(
        HALMIRA_HOST_PATH, {"editor", "--headless", "--demo", "--frames", "5", "--script",
                            write("scale-script.txt", script.c_str()), "--record", record});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.find("rror"), std::string::npos) << run.err;
    std::vector<std::string> order;
    std::map<std::string, kel::test::CEditorMark> marks = kel::test::readEditorRecord(record, &order);
    ASSERT_EQ(order.size(), std::size(picks));
    const uint32_t resizeView =
        (uint32_t('K') << 24) | (uint32_t('L') << 16) | (uint32_t('w') << 8) | uint32_t('s');
    for (size_t i = 0; i < std::size(picks); ++i) {
        SCOPED_TRACE(picks[i].item);
        const kel::test::CEditorMark& mark = marks["pick" + std::to_string(i)];
        // Halves away from zero: 630 x 1.75 = 1102.5 gives 1103.
        const long width = std::lround(790 * picks[i].factor), height = std::lround(630 * picks[i].factor);
        EXPECT_EQ(mark.editorWindow().width, double(width));
        EXPECT_EQ(mark.editorWindow().height, double(height));
        EXPECT_EQ(countOf(mark.host, "Controller.ForwardNotification " + std::to_string(resizeView) + " 8"),
                  picks[i].requests);
        EXPECT_EQ(countOf(mark.host,
                          "View.RequestViewSize " + std::to_string(height) + " " + std::to_string(width)),
                  picks[i].requests);
        // Nothing else was asked of the view: no other size, no request for the old one.
        int requests = 0;
        for (const std::string& line : mark.host) requests += line.rfind("View.RequestViewSize", 0) == 0;
        EXPECT_EQ(requests, picks[i].requests);
    }
}

// The record of a user's edits of single bands of the five the product opens with, all "Off"
// and never edited: the gain knob dragged on band 5 (selected by a click on its handle), band 4's
// handle dragged up, which switches it on. The host hears of the edited band's parameters alone,
// each inside one gesture that the whole drag holds open.
TEST_F(HostEditorScenario, AnEditOfOneBandIsOneHostGesturePerParameterOfThatBand) {
    // Band 5 stands at 8 kHz, band 4 at 2 kHz, both at 0 dB: across the curve's 20 Hz .. 20 kHz
    // at log10(f / 20) / 3, down it at the middle.
    const std::string band5 = std::to_string(std::log10(8000.0 / 20.0) / 3.0);
    const std::string band4 = std::to_string(std::log10(2000.0 / 20.0) / 3.0);
    const std::string surface = "move-to ui.main-window.display-panel.control-surface ";
    const std::string knob = "move-to ui.main-window.band-panel.eq-parametric.gain-knob.knob-base ";
    const std::vector<std::string> lines = {
        "wait 0.2",      surface + band5 + " 0.5", "press left", "release left", "wait 0.6",
        "mark selected", knob + "0.5 0.5",         "press left", "wait 0.1",     knob + "0.5 0.3",
        "wait 0.1",      knob + "0.5 0.1",         "wait 0.1",   "release left", "wait 0.3",
        "mark knob",     surface + band4 + " 0.5", "press left", "wait 0.1",     surface + band4 + " 0.4",
        "wait 0.1",      surface + band4 + " 0.3", "wait 0.1",   "release left", "wait 0.3",
        "mark handle"};
    std::string script;
    for (const std::string& line : lines) script += line + "\n";
    const std::string record = dir.file("bands.txt");
    const kel::test::CToolResult run = kel::test::runProgram(
        HALMIRA_HOST_PATH, {"editor", "--headless", "--frames", "5", "--script",
                            write("bands-script.txt", script.c_str()), "--record", record});
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<std::string> order;
    std::map<std::string, kel::test::CEditorMark> marks = kel::test::readEditorRecord(record, &order);
    ASSERT_EQ(order, (std::vector<std::string>{"selected", "knob", "handle"}));
    EXPECT_EQ(gesturesBegun(marks["selected"].host), (std::map<std::string, int>{}));
    EXPECT_EQ(gesturesBegun(marks["knob"].host), (std::map<std::string, int>{{"1Gain5", 1}}));
    EXPECT_EQ(countOf(marks["knob"].host, "Automation.EndGesture 1Gain5"), 1);
    // The handle goes up only; its frequency may be written unchanged (a gesture without a
    // request), but never another band's parameter.
    std::map<std::string, int> handle = gesturesBegun(marks["handle"].host);
    EXPECT_LE(handle["1Freq4"], 1);
    handle.erase("1Freq4");
    EXPECT_EQ(handle, (std::map<std::string, int>{{"1Gain4", 1}, {"1Mode4", 1}}));
    for (const char* mark : {"knob", "handle"}) expectGesturesClosed(marks[mark].host, mark);
    ASSERT_FALSE(marks["handle"].stepTitles().empty());
    EXPECT_EQ(marks["handle"].stepTitles().back(), "Control point position change (STEREO)");
    EXPECT_EQ(marks["handle"].undoPosition, 2) << "switched on and moved in one step";
}

// The band's filter-type popup: a right click on a band opens the list of filter types beside the
// pointer, and drawing it (its rule between the action and the types among them) writes no error
// line.
TEST_F(HostEditorScenario, TheFilterTypePopupOpensAtTheBandWithoutAnErrorLine) {
    const std::string record = dir.file("popup.txt");
    const kel::test::CToolResult run = openFilterTypePopupAt(143, record);
    ASSERT_EQ(run.status, 0) << run.err;
    for (const char* bad : {"Color not found", "Target object not found", "NULL pointer usage detected!",
                            "Errors in caption", "rror"})
        EXPECT_EQ(run.err.find(bad), std::string::npos) << bad << " in:\n" << run.err;
    std::vector<std::string> order;
    std::map<std::string, kel::test::CEditorMark> marks = kel::test::readEditorRecord(record, &order);
    ASSERT_EQ(order, std::vector<std::string>{"popup"});
    EXPECT_EQ(marks["popup"].windows.size(), 2u);
    const std::string text = kel::test::readWholeFile(record);
    // Its top-left corner at the pointer: the host's view stands at (100, 100) on the screen.
    EXPECT_NE(
        text.find("window 1 ui.main-window.display-panel.control-surface.popup-1.window-renderer 527 243 "),
        std::string::npos)
        << text;
}

// The headless harness's screen: 1440 x 900 points under a 25-point menu bar, so its work area is
// (0, 25, 1440, 875); the host's view stands at (100, 100) on it.
constexpr int kWorkY = 25, kWorkH = 875, kViewX = 100, kViewY = 100;
// A popup keeps this far from the work area's bottom and top.
constexpr int kScreenMargin = 50;

// Where the band's list goes when opened at the pointer (screen y py), h points tall: its top at
// the pointer, unless its bottom would then pass the bottom limit, 50 points above the work area's
// bottom; then above the pointer, its bottom at the pointer, as long as that keeps 50 points clear
// of the work area's top.
int bandListTop(int py, int h) {
    const int bottomLimit = kWorkY - kScreenMargin + kWorkH;
    if (py + h > bottomLimit && py - h >= kWorkY + kScreenMargin) return py - h;
    return py;
}

// A band at several heights, in the product's editor and in a taller one whose bottom lies below
// the screen's bottom limit: its filter-type list opens at the pointer, or above it when below it
// would come too near the screen's bottom, wherever the editor's own bottom is.
TEST_F(HostEditorScenario, AFilterTypePopupWithoutRoomBelowTheBandOpensAboveThePointer) {
    struct Case {
        int y;            // the band's height in the window, where the pointer opens its list
        const char* size; // the editor's size, empty for the definition's 790 x 630
        bool above;       // the case is made for a list above the pointer
    };
    // The list is 407 points tall, so the bottom limit (850) is reached from a pointer at 443.
    const Case cases[] = {
        {143, "", false},       // room below: at the pointer
        {343, "", false},       // its bottom on the bottom limit, past the editor's: still at the pointer
        {400, "", true},        // above the pointer
        {660, "790x900", true}, // the editor's bottom below the bottom limit: above the pointer
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("band at " + std::to_string(c.y) + (*c.size ? std::string(" in ") + c.size : ""));
        const std::string record = dir.file("low-popup-" + std::to_string(c.y) + ".txt");
        const kel::test::CToolResult run = openFilterTypePopupAt(c.y, record, c.size);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err.find("rror"), std::string::npos) << run.err;
        bool found = false;
        for (const auto& [name, mark] : kel::test::readEditorRecord(record)) {
            for (const kel::test::CEditorWindow& window : mark.windows) {
                if (window.index != 1) continue;
                found = true;
                EXPECT_EQ(window.name,
                          "ui.main-window.display-panel.control-surface.popup-1.window-renderer");
                ASSERT_GT(window.height, 0.0);
                const int py = kViewY + c.y;
                ASSERT_EQ(bandListTop(py, int(window.height)) != py, c.above) << "the case is not made";
                EXPECT_EQ(window.x, kViewX + 427);
                EXPECT_EQ(window.y, bandListTop(py, int(window.height)));
            }
        }
        EXPECT_TRUE(found) << "no popup opened";
    }
}

} // namespace

} // namespace hosteditorscenariotest
