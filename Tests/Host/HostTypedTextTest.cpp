// Numbers and long commits typed into the product editor as a user types them, through halmira-host
// editor --headless --script:
// - a whole-number field (the spectrum level scale's ends, an EQ area's height and position) takes
//   a number written with a decimal mark, rounded to the nearest value it holds, as one undo step;
//   the minus sign U+2212 and an input method's fullwidth digits, minus and point read as their
//   plain forms; a text that is no number leaves the value, with no step;
// - an input method's commit of 64 KiB lands whole in a field without a length bound (the level
//   scale's end, an EQ area's name, spaces and all) and up to the bound in a bounded one (the
//   title bar's name), and one undo in the box takes all of it back.
// What reached the instance is read back from the record of the script's marks.
#include "Support/EditorRecord.h"
#include "Support/EditorScript.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace hosttypedtexttest {

namespace {

using kel::test::CEditorMark;
using kel::test::click;
using kel::test::moveTo;

const std::string kRuler = "ui.main-window.level-scale.ruler";
const std::string kHigh = "ui.spectrum-range-high-bridge";
const std::string kLow = "ui.spectrum-range-low-bridge";
const std::string kName = "ui.main-window.title-bar.window-title.program.preset-name.readout";

// Characters as UTF-8.
const std::string kMinusSign = "\xe2\x88\x92";      // U+2212
const std::string kFullwidthMinus = "\xef\xbc\x8d"; // U+FF0D
const std::string kFullwidthSix = "\xef\xbc\x96";   // U+FF16
const std::string kFullwidthOne = "\xef\xbc\x91";   // U+FF11
const std::string kFullwidthPoint = "\xef\xbc\x8e"; // U+FF0E

// The level scale's end (readout-max or readout-min) hovered into view and its box opened.
std::string openEnd(const std::string& end) {
    return moveTo(kRuler) + "wait 0.3\n" + click(kRuler + "." + end + ".title");
}

class HostTypedText : public kel::test::CEditorScriptTest {
protected:
    HostTypedText() : CEditorScriptTest("host-typed-text") {}
};

// One edit of a whole-number field: what is typed over its selected text (script lines ending
// in Return), the value's text then and whether it made an undo step.
struct Edit {
    const char* what;
    std::string keys;
    const char* value;
    bool isStep;
};

// The level scale's ends, one edit after another in one editor: the top end (-35 to 20 dB,
// -18 at first), then the bottom end (-180 to -40, -72 at first).
TEST_F(HostTypedText, TheLevelScalesEndsTakeADecimalNumberAndOtherMinusSigns) {
    const Edit top[] = {
        {"a half rounds away from zero", "text -20.5\n", "-21", true},
        {"a zero fraction", "text -20.0\n", "-20", true},
        {"a half rounded to the range's end", "text 19.5\n", "20", true},
        {"a comma with no digits after it", "text -20,\n", "-20", true},
        {"a comma as the decimal mark", "text -7,4\n", "-7", true},
        {"U+2212 typed", "text " + kMinusSign + "30\n", "-30", true},
        {"fullwidth minus and digit committed", "commit " + kFullwidthMinus + kFullwidthSix + "\n", "-6",
         true},
        {"a lone minus is no number", "text -\n", "-6", false},
        {"two marks are no number", "text 1.2.3\n", "-6", false},
    };
    const Edit bottom[] = {
        {"U+2212 into the floor", "text " + kMinusSign + "50\n", "-50", true},
        {"a fullwidth point",
         "commit " + kFullwidthMinus + kFullwidthSix + kFullwidthOne + kFullwidthPoint + "5\n", "-62", true},
    };
    std::string script = "mark start\n";
    int n = 0;
    for (const Edit& e : top)
        script += openEnd("readout-max") + "key a ctrl\n" + e.keys + "key Return\nwait 0.3\nmark " +
                  std::to_string(n++) + "\n";
    for (const Edit& e : bottom)
        script += openEnd("readout-min") + "key a ctrl\n" + e.keys + "key Return\nwait 0.3\nmark " +
                  std::to_string(n++) + "\n";
    auto marks = run(script, {"--watch-value", kHigh + ":1:1", "--watch-value", kLow + ":1:1"});
    ASSERT_EQ(marks.count(std::to_string(n - 1)), 1u) << last.err;

    size_t steps = marks["start"].stepTitles().size();
    n = 0;
    auto check = [&](const Edit& e, const std::string& bridge, const char* title) {
        SCOPED_TRACE(e.what);
        const CEditorMark& m = marks[std::to_string(n++)];
        EXPECT_EQ(m.valueTexts.at(bridge + " 1 1"), e.value);
        const std::vector<std::string> titles = m.stepTitles();
        ASSERT_EQ(titles.size(), steps + (e.isStep ? 1 : 0));
        if (e.isStep) {
            EXPECT_EQ(titles.back(), title);
        }
        steps = titles.size();
    };
    for (const Edit& e : top) check(e, kHigh, "Spectrum level ceiling change");
    for (const Edit& e : bottom) check(e, kLow, "Spectrum level floor change");
}

// An EQ area's height (1 to 11) and position (0 to 11) in its tool window take a decimal number
// and fullwidth digits, each field one step.
TEST_F(HostTypedText, AnEqAreasHeightAndPositionTakeADecimalNumber) {
    const std::string row = ".areas.list.object0.";
    const std::string script = "open eqareas-editor\nwait 0.3\nwindow 1\n" + click(".areas.add") +
                               "mark added\nwindow 1\n" + click(row + "height") +
                               "text 2.6\nkey Tab\ncommit " + kFullwidthOne + kFullwidthPoint +
                               "4\nkey Return\nwait 0.3\nmark typed\nwindow 1\n" + click(row + "height") +
                               "text ,\nkey Return\nwait 0.3\nmark none\n";
    auto marks = run(script, {"--watch-value", "ui.eqareas-height-bridge:1:1", "--watch-value",
                              "ui.eqareas-vertpos-bridge:1:1"});
    ASSERT_EQ(marks.count("none"), 1u) << last.err;
    EXPECT_EQ(marks["typed"].valueTexts.at("ui.eqareas-height-bridge 1 1"), "3");
    EXPECT_EQ(marks["typed"].valueTexts.at("ui.eqareas-vertpos-bridge 1 1"), "1");
    const std::vector<std::string> added = marks["added"].stepTitles(), typed = marks["typed"].stepTitles();
    ASSERT_EQ(typed.size(), added.size() + 2);
    EXPECT_EQ(typed[typed.size() - 2], "EQ area height change");
    EXPECT_EQ(typed.back(), "EQ area position change");
    // A mark alone is no number: the height stays, with no step.
    EXPECT_EQ(marks["none"].valueTexts.at("ui.eqareas-height-bridge 1 1"), "3");
    EXPECT_EQ(marks["none"].stepTitles(), typed);
}

// A text of n bytes of the given characters.
std::string longText(const std::string& pattern, size_t n = 65536) {
    std::string out;
    while (out.size() < n) out += pattern;
    out.resize(n);
    return out;
}

// An input method's commit of 64 KiB into a field: Return writes all of it when the field has no
// length bound (the level scale's end, whose number's last digits end the commit; an EQ area's name,
// spaces and all, as far as its parameter keeps a text), and its first characters up to the bound
// when it has one (the title bar's name), as one undo step. The same commit again, then one undo (Ctrl+Z) in
// the box, takes all of it back: Return then writes nothing.
TEST_F(HostTypedText, ALongCommitLandsWholeOrUpToTheBoundAndIsUndoneAsOneStep) {
    struct Case {
        const char* what;
        std::string setup;  // what the user does first
        std::string open;   // the script lines that open the field, its text selected
        std::string commit; // 64 KiB
        std::string bridge; // the bridge whose value the field writes; empty: the title bar's name
        std::string written;
        const char* step;
    };
    const std::string areaRow = ".areas.list.object0.";
    const std::string zeros = "-" + std::string(65533, '0') + "25";
    const std::string words = longText("word ");
    const std::string names = longText("MixBus12");
    const Case cases[] = {
        {"the level scale's end, with no bound", "", openEnd("readout-max") + "key a ctrl\n", zeros, kHigh,
         "-25", "Spectrum level ceiling change"},
        // The field takes all of it; the text parameter keeps its first 4,096 characters.
        {"an EQ area's name, with spaces", "open eqareas-editor\nwait 0.3\nwindow 1\n" + click(".areas.add"),
         "window 1\n" + click(areaRow + "title"), words, "ui.eqareas-title-bridge", words.substr(0, 4096),
         "EQ area title change"},
        // Kept up to the field's own bound, read from the editor.
        {"the title bar's name, bounded",
         "open global-settings\nwait 0.3\nwindow 1\n" + click(".settings.show-preset-selector.value") +
             click(".close-button") + "window 0\n",
         click(kName) + "key a ctrl\n", names, "", "", "Program name change"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const bool isName = c.bridge.empty();
        auto marks = run(c.setup + "mark start\n" + c.open + "commit " + c.commit +
                             "\nkey Return\nwait 0.3\nmark committed\n" + c.open + "commit " + c.commit +
                             "\nkey z ctrl\nkey Return\nwait 0.3\nmark undone\n",
                         isName ? std::vector<std::string>{"--watch", kName + ":title", "--watch",
                                                           kName + ":max-paragraph-length"}
                                : std::vector<std::string>{"--watch-value", c.bridge + ":1:1"});
        ASSERT_EQ(marks.count("undone"), 1u) << last.err.substr(0, 2000);
        auto written = [&](const CEditorMark& m) {
            return isName ? attr(m, kName, "title") : m.valueTexts.at(c.bridge + " 1 1");
        };
        std::string expected = c.written;
        if (isName) {
            const int bound = std::stoi(attr(marks["start"], kName, "max-paragraph-length"));
            ASSERT_GT(bound, 0);
            ASSERT_LT(bound, 1000);
            expected = names.substr(0, size_t(bound));
        }
        const std::string committed = written(marks["committed"]);
        EXPECT_EQ(committed.size(), expected.size());
        EXPECT_TRUE(committed == expected) << committed.substr(0, 80);
        const std::vector<std::string> start = marks["start"].stepTitles(),
                                       steps = marks["committed"].stepTitles();
        ASSERT_EQ(steps.size(), start.size() + 1);
        EXPECT_EQ(steps.back(), c.step);
        // Undone in the box: nothing more is written.
        EXPECT_TRUE(written(marks["undone"]) == expected);
        EXPECT_EQ(marks["undone"].stepTitles(), steps);
    }
}

} // namespace

} // namespace hosttypedtexttest
