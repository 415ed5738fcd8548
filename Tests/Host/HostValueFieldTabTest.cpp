// Values typed into the product editor's value fields as a user types them, through halmira-host
// editor --headless --script: Tab commits the field and moves the key focus on to the next field of
// its group (the values under the knobs one group, the values in the panels and tool windows
// another), Shift+Tab to the one before, wrapping round at either end; with the on-screen keyboard
// setting on, a value field that takes the focus opens the numeric keyboard below it, and that
// keyboard's keys type into the field, its Tab moving on as the real key does; with the setting off
// none opens. A number field drops the letters typed into it as they are typed, a frequency field
// keeping its "k". What reached the instance is read back from the record of the script's marks: the
// host parameters' texts as the instance's own converters write them, and watched bridge values.
#include "Support/EditorRecord.h"
#include "Support/EditorScript.h"

#include "Platform/PngFile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace hostvaluefieldtabtest {

namespace {

const std::string kBand = "ui.main-window.band-panel.eq-parametric.";
// The first static spectrum's level field, in its tool window.
const std::string kStaticShift = ".c.v.title-frame.view0.look.shift-readout";

// A band's point on the control surface, as fractions of its rectangle: the curve spans 20 Hz to
// 20 kHz logarithmically across it and +12 to -12 dB down it. Band 4 of the default curve sits
// at 2 kHz and 0 dB.
std::string selectBand4() {
    const double fx = std::log10(2000.0 / 20.0) / 3.0;
    std::ostringstream s;
    s << "move-to ui.main-window.display-panel.control-surface " << fx << " 0.5\n"
      << "press left\nrelease left\nwait 0.2\n";
    return s.str();
}

// A click in the middle of a view, and 0.2 s for the editor to take it.
std::string click(const std::string& view) {
    return kel::test::click(view, "0.2");
}

// The EQ areas' tool window opened and an area added: its row, "object0", in window 1.
std::string eqAreaAdded() {
    return "open eqareas-editor\nwait 0.3\nwindow 1\n" + click(".areas.add") + "mark added\nwindow 1\n";
}

// The static spectra's tool window opened and the first slot filled from its "Predef" list (the
// eighth shape), so that its fields take input: the slot's row in window 1.
std::string staticSlotFilled() {
    return "open specstatic-editor\nwait 0.3\nwindow 1\n" + click(".c.v.title-frame.view0.cmd.predef") +
           "mark listed\nwindow 2\n" + click(".list[7]") + "mark filled\nwindow 1\n";
}

struct Case {
    const char* name;
    std::string before; // what the user does first (a band selected, a view or tab switched)
    std::string field;  // the field clicked into
    std::string typing; // the keys then, ending with Return
    // Host parameters' texts by id and watched bridge values' texts by "BRIDGE GROUP ELEMENT",
    // once the keys are typed.
    std::map<std::string, std::string> params, values;
};

class HostValueFieldTab : public kel::test::CEditorScriptTest {
protected:
    HostValueFieldTab() : CEditorScriptTest("host-value-field-tab") {}
    // Runs the editor on the script (marks as it names them), watching the bridge values given
    // ("BRIDGE:GROUP:ELEMENT"), and reads the record back by mark.
    std::map<std::string, kel::test::CEditorMark> run(const std::string& script,
                                                      const std::vector<std::string>& watches = {}) {
        std::vector<std::string> options;
        for (const std::string& w : watches) options.insert(options.end(), {"--watch-value", w});
        return CEditorScriptTest::run(script, options);
    }

    // Runs the case's clicks and keys and checks what reached the instance.
    void check(const Case& c) {
        std::vector<std::string> watches;
        for (const auto& [key, text] : c.values) {
            std::istringstream words(key);
            std::string bridge, group, element;
            words >> bridge >> group >> element;
            watches.push_back(bridge + ":" + group + ":" + element);
        }
        std::map<std::string, kel::test::CEditorMark> marks =
            run(c.before + click(c.field) + c.typing + "wait 0.2\nmark typed\n", watches);
        ASSERT_EQ(marks.count("typed"), 1u);
        const kel::test::CEditorMark& m = marks["typed"];
        for (const auto& [id, text] : c.params) EXPECT_EQ(m.paramTexts.at(id), text) << id;
        for (const auto& [key, text] : c.values) EXPECT_EQ(m.valueTexts.at(key), text) << key;
    }
};

// Each field's value is typed over the whole text, which the focus selects. The knobs of the band
// and the output gain are one round: frequency, gain, bandwidth, dynamics, output.
const std::vector<Case>& cases() {
    static const std::vector<Case> all = {
        {"Tab from the band's gain commits it and goes on to its bandwidth",
         selectBand4(),
         kBand + "gain-knob.knob-base.readout",
         "text -3\nkey Tab\ntext 1.2\nkey Return\n",
         {{"1Gain4", "-3.0"}, {"1BW4", "1.20"}, {"1Freq4", "2.00k"}, {"1Dyn4", "100.0"}, {"1OGain", "0.0"}},
         {}},
        {"Shift+Tab goes back to the frequency",
         selectBand4(),
         kBand + "gain-knob.knob-base.readout",
         "text -3\nkey Tab shift\ntext 1000\nkey Return\n",
         {{"1Gain4", "-3.0"}, {"1Freq4", "1.00k"}, {"1BW4", "2.50"}},
         {}},
        {"Tab past the output gain wraps round to the frequency",
         selectBand4(),
         kBand + "dyn-knob.knob-base.readout",
         "text 50\nkey Tab\ntext 2\nkey Tab\ntext 500\nkey Return\n",
         {{"1Dyn4", "50.0"}, {"1OGain", "2.0"}, {"1Freq4", "500"}, {"1Gain4", "0.0"}},
         {}},
        {"Shift+Tab from the frequency wraps round to the output gain",
         selectBand4(),
         kBand + "freq-knob.knob-base.readout",
         "text 1000\nkey Tab shift\ntext 3\nkey Return\n",
         {{"1Freq4", "1.00k"}, {"1OGain", "3.0"}},
         {}},
        {"the wide view's row of values, the output gain at its end",
         selectBand4() + click("ui.main-window.band-panel.wide"),
         kBand + "gain-readout",
         "text -3\nkey Tab\ntext 1.2\nkey Tab\ntext 50\nkey Tab\ntext 2\nkey Return\n",
         {{"1Gain4", "-3.0"}, {"1BW4", "1.20"}, {"1Dyn4", "50.0"}, {"1OGain", "2.0"}},
         {}},
        // The smoothing is a list of widths: 2 picks the third, "1/5 oct".
        {"the analyser panel's values",
         click("ui.main-window.tabs-panel.tabs.tab-analyser"),
         "ui.main-window.tabs-panel.analyser-panel.slope-readout",
         "text -6\nkey Tab\ntext 2\nkey Return\n",
         {},
         {{"ui.spectrum-slope-bridge 1 1", "-6.00"}, {"ui.spectrum-smoothing-bridge 1 1", "1/5 oct"}}},
        {"an EQ area's row in its tool window",
         eqAreaAdded(),
         ".areas.list.object0.title",
         "text Low 2\nkey Tab\ntext 100\nkey Tab\ntext 200\nkey Tab\ntext 3\nkey Tab\ntext 2\nkey Return\n",
         {},
         {{"ui.eqareas-title-bridge 1 1", "Low 2"},
          {"ui.eqareas-lowfreq-bridge 1 1", "100"},
          {"ui.eqareas-highfreq-bridge 1 1", "200"},
          {"ui.eqareas-height-bridge 1 1", "3"},
          {"ui.eqareas-vertpos-bridge 1 1", "2"}}},
        // The slot filled, then named: the name, digits and all, and Tab on to its level shift.
        {"a static spectrum's name, then its level shift",
         staticSlotFilled(),
         ".c.v.title-frame.view0.cmd.name-frame.name",
         "text Kick 12\nkey Tab\ntext -6\nkey Return\n",
         {},
         {{"ui.specstatic-name-bridge 1 1", "Kick 12"}, {"ui.specstatic-shift-bridge 1 1", "-6.0"}}},
    };
    return all;
}

TEST_F(HostValueFieldTab, TabCommitsTheFieldAndMovesOnThroughItsGroup) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        check(c);
    }
}

// A number field takes only what a number is written with: digits, the point, the comma and the
// minus sign, and a frequency field its "k" (kHz) as well, in either case, as its keyboard's K key
// types it. Letters typed among the digits are dropped as they are typed, so what the field
// commits is the number without them; a field that showed them would commit a text that is no
// number, which the converter refuses, and the value would stay where it was. Each value is typed
// over the field's whole text, which the focus selects.
const std::vector<Case>& mistypedCases() {
    static const std::vector<Case> all = {
        {"band 4's gain under its knob: x-2 is -2 dB",
         selectBand4(),
         kBand + "gain-knob.knob-base.readout",
         "text x-2\nkey Return\n",
         {{"1Gain4", "-2.0"}},
         {}},
        {"band 4's bandwidth: 1x.5 is 1.5 octaves",
         selectBand4(),
         kBand + "bw-knob.knob-base.readout",
         "text 1x.5\nkey Return\n",
         {{"1BW4", "1.50"}},
         {}},
        {"band 4's dynamics: 5x0 is 50 %",
         selectBand4(),
         kBand + "dyn-knob.knob-base.readout",
         "text 5x0\nkey Return\n",
         {{"1Dyn4", "50.0"}},
         {}},
        {"the output gain under its knob: -x3 is -3 dB",
         "",
         "ui.main-window.tabs-panel.output-panel.out-gain-knob.knob-base.readout",
         "text -x3\nkey Return\n",
         {{"1OGain", "-3.0"}},
         {}},
        // Band 4 sits at 2 kHz: the values typed differ from it.
        {"band 4's frequency keeps its k: x2.5k is 2.5 kHz",
         selectBand4(),
         kBand + "freq-knob.knob-base.readout",
         "text x2.5k\nkey Return\n",
         {{"1Freq4", "2.50k"}},
         {}},
        {"band 4's frequency keeps its capital K: 1x.2K is 1.2 kHz",
         selectBand4(),
         kBand + "freq-knob.knob-base.readout",
         "text 1x.2K\nkey Return\n",
         {{"1Freq4", "1.20k"}},
         {}},
        {"the wide view's row: 3x.5k is 3.5 kHz, then -x4 is -4 dB",
         selectBand4() + click("ui.main-window.band-panel.wide"),
         kBand + "freq-readout",
         "text 3x.5k\nkey Tab\ntext -x4\nkey Return\n",
         {{"1Freq4", "3.50k"}, {"1Gain4", "-4.0"}},
         {}},
        {"the analyser panel's slope: -x3 is -3",
         click("ui.main-window.tabs-panel.tabs.tab-analyser"),
         "ui.main-window.tabs-panel.analyser-panel.slope-readout",
         "text -x3\nkey Return\n",
         {},
         {{"ui.spectrum-slope-bridge 1 1", "-3.00"}}},
        {"an EQ area's row: 1x00 Hz, z1.5k, x3 and 2y twelfths",
         eqAreaAdded(),
         ".areas.list.object0.lowfreq",
         "text 1x00\nkey Tab\ntext z1.5k\nkey Tab\ntext x3\nkey Tab\ntext 2y\nkey Return\n",
         {},
         {{"ui.eqareas-lowfreq-bridge 1 1", "100"},
          {"ui.eqareas-highfreq-bridge 1 1", "1.50k"},
          {"ui.eqareas-height-bridge 1 1", "3"},
          {"ui.eqareas-vertpos-bridge 1 1", "2"}}},
        {"the spectrum editor's overlap and averaging time: 7x5 % and 7x00 ms",
         "open spectrum-editor\nwait 0.3\nwindow 1\n",
         ".settings.overlap.frame.value",
         "text 7x5\nkey Tab\ntext 7x00\nkey Return\n",
         {},
         {{"ui.spectrum-overlap-bridge 1 1", "75.0"}, {"ui.spectrum-avgtime-bridge 1 1", "700"}}},
        {"a static spectrum's level: -1a2 is -12 dB",
         staticSlotFilled(),
         kStaticShift,
         "text -1a2\nkey Return\n",
         {},
         {{"ui.specstatic-shift-bridge 1 1", "-12.0"}}},
        // Were the letter in the field, the Backspace would take it and -63 would land (-30 dB,
        // the range's end).
        {"a static spectrum's level: the letter never reaches the field, Backspace takes the 6",
         staticSlotFilled(),
         kStaticShift,
         "text -6x\nkey BackSpace\ntext 3\nkey Return\n",
         {},
         {{"ui.specstatic-shift-bridge 1 1", "-3.0"}}},
    };
    return all;
}

TEST_F(HostValueFieldTab, ANumberFieldDropsTheLettersTypedIntoIt) {
    for (const Case& c : mistypedCases()) {
        SCOPED_TRACE(c.name);
        check(c);
    }
}

// The on-screen keyboard setting as the user turns it on: its switch in the settings window.
const std::string kKeyboardOn = "open global-settings\nwait 0.3\nwindow 1\n" +
                                click(".settings.show-virtual-keyboard.value") + click(".close-button") +
                                "window 0\n";

// The keyboard's keys, clicked in the keyboard window (window 1) by their names.
std::string keys(const std::vector<std::string>& names) {
    std::string s = "window 1\n";
    for (const std::string& n : names) s += "move-to .main." + n + " 0.5 0.5\npress left\nrelease left\n";
    return s + "wait 0.2\n";
}

// The gain's value field opens the numeric keyboard below it (its minus key is only on that
// one); -, 3 and its Tab commit -3 dB and open the bandwidth's keyboard, whose 1 . 2 and OK commit
// 1.2. The frequency's keyboard has a K key in place of the minus: 1 . 5 K types 1.5 kHz.
TEST_F(HostValueFieldTab, AValueFieldOpensTheNumericKeyboardWhoseKeysTypeIntoIt) {
    const std::string gain = kBand + "gain-knob.knob-base.readout", bw = kBand + "bw-knob.knob-base.readout",
                      freq = kBand + "freq-knob.knob-base.readout";
    std::map<std::string, kel::test::CEditorMark> marks =
        run(kKeyboardOn + selectBand4() + click(gain) + "mark gain\npng " + dir.file("keyboard.png") + "\n" +
            keys({"digits.minus", "digits.3", "special.tab"}) + "mark bandwidth\n" +
            keys({"digits.1", "digits.dot", "digits.2", "special.ok"}) + "mark typed\nwindow 0\n" +
            click(freq) + "mark freq\n" +
            keys({"digits.1", "digits.dot", "digits.5", "digits.k", "special.ok"}) + "mark freq-typed\n");
    for (const char* name : {"gain", "bandwidth", "typed", "freq", "freq-typed"})
        ASSERT_EQ(marks.count(name), 1u) << name;
    // The keyboard is a window of the field that opened it, below the main window's fields.
    auto keyboardOf = [](const kel::test::CEditorMark& m, const std::string& field) {
        return m.windows.size() == 2 && m.windows[1].name.rfind(field + ".popup-", 0) == 0;
    };
    EXPECT_TRUE(keyboardOf(marks["gain"], gain)) << ::testing::PrintToString(marks["gain"].windowNames());
    EXPECT_TRUE(keyboardOf(marks["bandwidth"], bw))
        << ::testing::PrintToString(marks["bandwidth"].windowNames());
    EXPECT_EQ(marks["bandwidth"].paramTexts.at("1Gain4"), "-3.0");
    // OK commits and gives up the focus: the keyboard closes with it.
    EXPECT_EQ(marks["typed"].windows.size(), 1u);
    EXPECT_EQ(marks["typed"].paramTexts.at("1Gain4"), "-3.0");
    EXPECT_EQ(marks["typed"].paramTexts.at("1BW4"), "1.20");
    EXPECT_TRUE(keyboardOf(marks["freq"], freq)) << ::testing::PrintToString(marks["freq"].windowNames());
    EXPECT_EQ(marks["freq-typed"].paramTexts.at("1Freq4"), "1.50k");

    // The picture the user sees: the keyboard's window written beside the main one, as large as
    // the window the record names.
    std::vector<uint8_t> px;
    int32_t w = 0, h = 0;
    std::string error;
    ASSERT_TRUE(kel::platform::readPngFile(dir.file("keyboard-popup-1.png"), px, w, h, &error)) << error;
    const kel::test::CEditorWindow& keyboard = marks["gain"].windows[1];
    EXPECT_EQ(std::make_pair(int(w), int(h)), std::make_pair(int(keyboard.width), int(keyboard.height)));
}

// With the setting off (as it starts) the field takes the focus and no window opens.
TEST_F(HostValueFieldTab, NoKeyboardOpensWithTheSettingOff) {
    std::map<std::string, kel::test::CEditorMark> marks =
        run(selectBand4() + click(kBand + "gain-knob.knob-base.readout") + "mark focused\n");
    ASSERT_EQ(marks.count("focused"), 1u);
    EXPECT_EQ(marks["focused"].windowNames(), std::vector<std::string>{"ui.main-window.window-renderer"});
}

} // namespace

} // namespace hostvaluefieldtabtest
