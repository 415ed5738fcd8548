// Fields that open an edit box on a click, driven as a user drives them through halmira-host editor
// --headless --script: the title bar's preset name (a click, a double click or a long press opens
// it; Return or a click elsewhere renames the current program as one undo step, Escape keeps the
// name, the name is cleaned as every rename is, the preset manager's row and the state the host
// saves carry it, and that state saved, restored and saved again keeps its bytes; the name takes
// no more characters than the preset list shows, a longer stored name loads whole, and a name
// wider than the field is typed with its caret in view and shown from its start) and the
// spectrum level scale's two ends (shown while the scale is hovered or one of their boxes is open,
// typed into, Return writing the shown group's analyser range end as one undo step, Escape
// leaving it; with the demo playing, in the wide view, at scale 2 and for another group). What
// reached the instance is read back from the record of the script's marks. A script's move-to a
// view that shows nothing fails its line.
#include "Support/EditorRecord.h"
#include "Support/EditorScript.h"
#include "Support/FieldPicture.h"
#include "Support/FileBytes.h"
#include "Support/PictureCompare.h"
#include "Support/PresetFiles.h"
#include "Support/ToolProcess.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace hostclicktoedittest {

namespace {

using kel::test::CEditorMark;
using kel::test::click;
using kel::test::moveTo;

const std::string kName = "ui.main-window.title-bar.window-title.program.preset-name.readout";
const std::string kBox = kName + ".temp-editbox.readout";
const std::string kRuler = "ui.main-window.level-scale.ruler";
const std::string kHigh = "ui.spectrum-range-high-bridge";
const std::string kLow = "ui.spectrum-range-low-bridge";

class HostClickToEdit : public kel::test::CEditorScriptTest {
protected:
    HostClickToEdit() : CEditorScriptTest("host-click-to-edit") {}
    void SetUp() override {
        CEditorScriptTest::SetUp();
        if (HasFatalFailure()) return;
        // The title bar shows the program's name while the user's setting puts the preset
        // selector there; ticked once, the setting holds for every editor of the test.
        run(kel::test::toggleSetting("show-preset-selector"));
    }
};

// The title bar's name, with the watches its checks read.
std::vector<std::string> nameWatches() {
    return {"--watch", kName + ":title", "--watch", kBox + ":title"};
}

// Each way of pressing the name opens its box over it with the name in it; typing and Return then
// rename the current program, one undo step titled as the instance titles a rename.
TEST_F(HostClickToEdit, APressOnTheTitleBarsNameOpensItAndReturnRenamesTheProgram) {
    const std::map<std::string, std::string> gestures = {
        {"a click", "press left\nrelease left\n"},
        {"a double click", "press left\nrelease left\npress left\nrelease left\n"},
        {"a long press", "press left\nwait 1\nrelease left\n"},
    };
    for (const auto& [what, gesture] : gestures) {
        SCOPED_TRACE(what);
        auto marks = run(moveTo(kName) + gesture +
                             "wait 0.3\nmark open\nkey a ctrl\ntext Mix Bus\nkey Return\n"
                             "wait 0.3\nmark renamed\n",
                         nameWatches());
        ASSERT_EQ(marks.count("renamed"), 1u);
        EXPECT_EQ(attr(marks["open"], kBox, "title"), "Default") << "no edit box opened";
        EXPECT_EQ(attr(marks["renamed"], kName, "title"), "Mix Bus");
        EXPECT_EQ(attr(marks["renamed"], kBox, "title"), "(none)") << "the box stays open";
        EXPECT_EQ(marks["renamed"].stepTitles(), std::vector<std::string>{"Program name change"});
    }
}

// Escape leaves the name as it was, with no undo step; a click elsewhere commits like Return; the
// name is cleaned of control characters as every rename is, and an input method's word with a
// character beyond U+FFFF keeps all of it.
TEST_F(HostClickToEdit, EscapeKeepsTheNameAndAClickElsewhereCommitsTheCleanedName) {
    struct Case {
        const char* what;
        std::string keys, name;
        std::vector<std::string> steps;
    };
    const Case cases[] = {
        {"Escape", "text Nope\nkey Escape\n", "Default", {}},
        {"a click elsewhere",
         "key a ctrl\ntext Mix Bus\n" + click("ui.main-window.title-bar.logo"),
         "Mix Bus",
         {"Program name change"}},
        {"control characters",
         "key a ctrl\ntext Mix\x01 B\x1bus\x7f\nkey Return\n",
         "Mix Bus",
         {"Program name change"}},
        {"an input method's word",
         "key a ctrl\ncommit \xe6\x97\xa5\xe6\x9c\xac\xf0\x9f\x98\x80 x\nkey Return\n",
         "\xe6\x97\xa5\xe6\x9c\xac\xf0\x9f\x98\x80 x",
         {"Program name change"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto marks = run(click(kName) + c.keys + "wait 0.3\nmark done\n", nameWatches());
        ASSERT_EQ(marks.count("done"), 1u);
        EXPECT_EQ(attr(marks["done"], kName, "title"), c.name);
        EXPECT_EQ(attr(marks["done"], kBox, "title"), "(none)") << "the box stays open";
        EXPECT_EQ(marks["done"].stepTitles(), c.steps);
    }
}

// The new name is the program's everywhere: the Session Bank's row in the preset manager shows it
// (a script's move-to that row by its text fails when no row does), and the state the host saves
// carries it back into a new instance. That state, restored and saved again, keeps its bytes.
TEST_F(HostClickToEdit, TheRenamedProgramIsTheSessionBanksRowAndTheSavedStateKeepsItsBytes) {
    const std::string s1 = dir.file("s1.state"), s2 = dir.file("s2.state"), s3 = dir.file("s3.state");
    auto marks = run(click(kName) +
                         "key a ctrl\ntext Mix Bus\nkey Return\nwait 0.3\nmark renamed\n"
                         "open preset-manager\nwait 0.5\nwindow 1\n" +
                         moveTo(".c.presets.frame.list[=MixBus]") + "mark row\n",
                     {"--state-out", s1});
    ASSERT_EQ(marks.count("row"), 1u) << last.err;

    marks = run("mark restored\n", {"--state-in", s1, "--state-out", s2, "--watch", kName + ":title"});
    EXPECT_EQ(attr(marks["restored"], kName, "title"), "Mix Bus");
    run("wait 0.1\n", {"--state-in", s2, "--state-out", s3});
    const std::string b1 = kel::test::readWholeFile(s1), b2 = kel::test::readWholeFile(s2),
                      b3 = kel::test::readWholeFile(s3);
    ASSERT_FALSE(b1.empty());
    EXPECT_TRUE(b1 == b2) << "the restored state saved again differs";
    EXPECT_TRUE(b2 == b3);
}

// A name longer than the preset list's 28 characters, and its first 28.
const std::string kLongName = "Ambient Pad Wide Stereo Lorem Ipsum";
const std::string kLongName28 = kLongName.substr(0, 28);

// The title bar's box takes no more than the preset manager's rows show, so the name typed reads
// whole in both and the row's edit loses nothing: End, Backspace and "Y" in the Session Bank's
// row give the name with its last character replaced. The state saved, restored and saved again
// keeps the name and its bytes.
TEST_F(HostClickToEdit, TheTitleBarsNameTakesNoMoreThanThePresetListShows) {
    ASSERT_EQ(kLongName28, "Ambient Pad Wide Stereo Lore");
    const std::string s1 = dir.file("s1.state"), s2 = dir.file("s2.state"), s3 = dir.file("s3.state");
    auto marks =
        run(click(kName) + "key a ctrl\ntext " + kLongName + "\nkey Return\nwait 0.3\nmark renamed\n" +
                "open preset-manager\nwait 0.5\nwindow 1\n" +
                // A click on the selected row, held still, opens its edit box.
                click(".c.presets.frame.list[=AmbientPadWideStereoLore]") +
                "wait 1\nkey End\nkey BackSpace\ntext Y\nkey Return\nwait 0.3\nmark edited\n",
            {"--watch", kName + ":title", "--state-out", s1});
    ASSERT_EQ(marks.count("edited"), 1u) << last.err;
    EXPECT_EQ(attr(marks["renamed"], kName, "title"), kLongName28);
    EXPECT_EQ(attr(marks["edited"], kName, "title"), kLongName28.substr(0, 27) + "Y");
    EXPECT_EQ(marks["edited"].stepTitles(),
              (std::vector<std::string>{"Program name change", "Program name change"}));

    marks = run("mark restored\n", {"--state-in", s1, "--state-out", s2, "--watch", kName + ":title"});
    EXPECT_EQ(attr(marks["restored"], kName, "title"), kLongName28.substr(0, 27) + "Y");
    run("wait 0.1\n", {"--state-in", s2, "--state-out", s3});
    const std::string b1 = kel::test::readWholeFile(s1), b2 = kel::test::readWholeFile(s2),
                      b3 = kel::test::readWholeFile(s3);
    ASSERT_FALSE(b1.empty());
    EXPECT_TRUE(b1 == b2) << "the restored state saved again differs";
    EXPECT_TRUE(b2 == b3);
}

// A name stored longer than 28 characters before the bound, here a preset file's, is the
// program's name whole: the saved state carries all of it back, saved again it keeps its bytes,
// and opening the title's box and pressing Return without a change renames nothing.
TEST_F(HostClickToEdit, ANameStoredLongerThanTheBoundLoadsWhole) {
    const std::string folder = dir.file("presets"), source = dir.file("long.txt");
    std::ofstream(source) << "preset z0or:" << kLongName << "\nset modHalmira.eq-params.gain 0 1 -2.0\n";
    const auto bank = kel::test::writePresetFiles(source, folder);
    ASSERT_EQ(bank.status, 0) << bank.err;
    const std::string s1 = dir.file("s1.state"), s2 = dir.file("s2.state"), s3 = dir.file("s3.state");
    auto marks = run("mark loaded\n" + click(kName) + "key Return\nwait 0.3\nmark returned\n",
                     {"--preset", folder + "/00.cpf", "--state-out", s1, "--watch", kName + ":title"});
    ASSERT_EQ(marks.count("returned"), 1u) << last.err;
    EXPECT_EQ(attr(marks["loaded"], kName, "title"), kLongName);
    EXPECT_EQ(attr(marks["returned"], kName, "title"), kLongName);
    EXPECT_EQ(marks["returned"].stepTitles(), std::vector<std::string>{});

    marks = run("mark restored\n", {"--state-in", s1, "--state-out", s2, "--watch", kName + ":title"});
    EXPECT_EQ(attr(marks["restored"], kName, "title"), kLongName);
    run("wait 0.1\n", {"--state-in", s2, "--state-out", s3});
    const std::string b1 = kel::test::readWholeFile(s1), b2 = kel::test::readWholeFile(s2),
                      b3 = kel::test::readWholeFile(s3);
    ASSERT_FALSE(b1.empty());
    EXPECT_TRUE(b1 == b2) << "the restored state saved again differs";
    EXPECT_TRUE(b2 == b3);
}

using kel::test::CFieldPicture;

// The title's field in each picture of a run whose script began with a dump.
std::map<std::string, CFieldPicture> nameFields(const std::string& log, const std::vector<std::string>& pngs,
                                                int scale) {
    return kel::test::fieldPictures(log, kName, pngs, scale);
}

// A name wider than the title's field, typed: the box follows the caret, so the caret and the
// last character typed show at the field's right, and typing a character changes what the field
// shows. Shown after Return it reads from its start: two names that differ only in their first
// letter look different at the field's left and alike at its right. A short name stays centred.
TEST_F(HostClickToEdit, ANameWiderThanTheTitlesFieldIsTypedInViewAndShownFromItsStart) {
    for (const int scale : {1, 2}) {
        SCOPED_TRACE("scale " + std::to_string(scale));
        const std::vector<std::string> options = {"--scale", std::to_string(scale)};
        const std::string p27 = dir.file("typed27.png"), p28 = dir.file("typed28.png"),
                          shown = dir.file("shown.png"), other = dir.file("other.png"),
                          shortName = dir.file("short.png");
        const std::string typing = "dump\n" + click(kName) + "key a ctrl\ntext " + kLongName28.substr(0, 27) +
                                   "\nwait 0.05\npng " + p27 + "\ntext " + kLongName28.substr(27) +
                                   "\nwait 0.05\npng " + p28 + "\nkey Return\nwait 0.3\npng " + shown + "\n";
        run(typing, options);
        auto fields = nameFields(last.err, {p27, p28, shown}, scale);
        ASSERT_EQ(fields.size(), 3u);
        const CFieldPicture &f27 = fields[p27], &f28 = fields[p28];

        const int caret = f28.caretColumn();
        ASSERT_GE(caret, 0) << "no caret in the field while typing";
        EXPECT_GT(caret, f28.x + f28.width / 2) << "the caret is not at the text's end";
        // The last character typed ends just before the caret.
        bool inkBeforeCaret = false;
        for (int px = caret - 4 * scale; px < caret; ++px)
            inkBeforeCaret = inkBeforeCaret || f28.columnHasInk(px);
        EXPECT_TRUE(inkBeforeCaret) << "no character just before the caret";
        EXPECT_TRUE(f28.differsFrom(f27, f28.x, f28.x + f28.width)) << "typing changed nothing in view";

        const std::string otherScript = click(kName) + "key a ctrl\ntext X" + kLongName28.substr(1) +
                                        "\nkey Return\nwait 0.3\npng " + other + "\n" + click(kName) +
                                        "key a ctrl\ntext Mix Bus\nkey Return\nwait 0.3\npng " + shortName +
                                        "\n";
        run("dump\n" + otherScript, options);
        auto more = nameFields(last.err, {other, shortName}, scale);
        ASSERT_EQ(more.size(), 2u);
        const CFieldPicture &a = fields[shown], &x = more[other], &mix = more[shortName];
        const int third = a.width / 3;
        EXPECT_TRUE(a.differsFrom(x, a.x, a.x + third)) << "the name's first letter is not shown";
        EXPECT_FALSE(a.differsFrom(x, a.x + a.width / 2, a.x + a.width)) << "the two names' ends differ";
        EXPECT_TRUE(a.columnHasInk(a.x + a.width - 2 * scale)) << "the long name does not reach the right";
        EXPECT_EQ(a.caretColumn(), -1) << "a caret after Return";

        // The short name: as much ground left of its ink as right of it.
        int first = -1, lastInk = -1;
        for (int px = mix.x; px < mix.x + mix.width; ++px)
            if (mix.columnHasInk(px)) {
                if (first < 0) first = px;
                lastInk = px;
            }
        ASSERT_GE(first, 0);
        EXPECT_NEAR(first - mix.x, mix.x + mix.width - 1 - lastInk, 2 * scale);
    }
}

// A press in a name scrolled sideways places the caret at the character under the pointer: a
// character typed at the field's left edge lands where the scrolled text's visible start is, not
// at the name's start.
TEST_F(HostClickToEdit, APressInANameScrolledSidewaysPlacesTheCaretUnderThePointer) {
    auto marks =
        run(click(kName) + "key a ctrl\ntext " + kLongName28.substr(0, 27) + "\nwait 0.05\n" +
                moveTo(kName, "0.05 0.5") + "press left\nrelease left\nwait 0.05\ntext #\nkey Return\n" +
                "wait 0.3\nmark done\n",
            nameWatches());
    ASSERT_EQ(marks.count("done"), 1u) << last.err;
    const std::string name = attr(marks["done"], kName, "title");
    const size_t at = name.find('#');
    ASSERT_NE(at, std::string::npos) << name;
    EXPECT_EQ(name.substr(0, at) + name.substr(at + 1), kLongName28.substr(0, 27));
    // The field shows about 19 of the 27 characters, so some 8 are scrolled out at the left.
    EXPECT_GE(at, 4u) << name;
    EXPECT_LE(at, 12u) << name;
}

// The level scale's ends, for each way the editor may be shown: hovering the scale shows both end
// readouts; a click on one opens its box, which keeps both shown after the pointer has left; Return
// writes the shown group's range end as one undo step and lets them fade; Escape in the other end
// leaves its value.
TEST_F(HostClickToEdit, TheLevelScalesEndsShowOnHoverAndTakeATypedRangeEnd) {
    struct Setup {
        const char* what;
        std::vector<std::string> options;
        std::string before;
        const char* group;
    };
    const Setup setups[] = {
        {"the normal view", {}, "", "1"},
        {"the demo playing", {"--demo"}, "", "1"},
        {"scale 2", {"--scale", "2"}, "", "1"},
        {"the wide view", {}, click("ui.main-window.band-panel.wide"), "1"},
        {"group 2 shown", {"--group", "2"}, "", "2"},
    };
    const std::string max = kRuler + ".readout-max", min = kRuler + ".readout-min";
    const std::string away = moveTo("ui.main-window.title-bar.logo") + "wait 0.3\n";
    for (const Setup& s : setups) {
        SCOPED_TRACE(s.what);
        std::vector<std::string> options = s.options;
        for (const std::string& w :
             {max + ":opacity", min + ":opacity", max + ".title.temp-editbox.readout:title"})
            options.insert(options.end(), {"--watch", w});
        for (const std::string& b : {kHigh, kLow})
            options.insert(options.end(), {"--watch-value", b + ":" + s.group + ":1"});
        const std::string script =
            s.before + away + "mark before\n" + moveTo(kRuler) + "wait 0.3\nmark hovered\n" +
            click(max + ".title") + "mark open\n" + away + "mark away\n" +
            "key a ctrl\ntext -10\nkey Return\nwait 0.3\nmark typed\n" + click(min + ".title") +
            "key a ctrl\ntext -90\nkey Escape\nwait 0.3\n" + "mark escaped\n" + away + "mark left\n";
        auto marks = run(script, options);
        ASSERT_EQ(marks.count("left"), 1u) << last.err;
        const std::string high = kHigh + " " + s.group + " 1", low = kLow + " " + s.group + " 1";

        EXPECT_EQ(attr(marks["before"], max, "opacity"), "0.0");
        EXPECT_EQ(attr(marks["hovered"], max, "opacity"), "1.0");
        EXPECT_EQ(attr(marks["hovered"], min, "opacity"), "1.0");
        EXPECT_EQ(attr(marks["open"], max + ".title.temp-editbox.readout", "title"), "-18") << "no edit box";
        EXPECT_EQ(attr(marks["away"], max, "opacity"), "1.0") << "the ends went while the box is open";
        // One range for every group (the parameter is single-group), read in the group shown.
        EXPECT_EQ(marks["typed"].valueTexts[high], "-10");
        const std::vector<std::string> steps = marks["typed"].stepTitles();
        ASSERT_EQ(steps.size(), marks["before"].stepTitles().size() + 1);
        EXPECT_EQ(steps.back(), "Spectrum level ceiling change");
        EXPECT_EQ(attr(marks["typed"], max, "opacity"), "0.0") << "the ends stay after the box closed";
        EXPECT_EQ(marks["escaped"].valueTexts[low], "-72");
        EXPECT_EQ(marks["escaped"].stepTitles(), steps);
        EXPECT_EQ(attr(marks["escaped"], min, "opacity"), "1.0");
        EXPECT_EQ(attr(marks["left"], min, "opacity"), "0.0");
    }
}

// A view that shows no pixel is nothing a pointer can reach: the line fails, naming its size,
// rather than pointing at whatever lies at its corner.
TEST_F(HostClickToEdit, AMoveToAViewThatShowsNothingFailsTheLine) {
    run("wait 0.1\n" + moveTo("ui.main-window.display-overlay.spectrum-labels.import") + "press left\n", {},
        1);
    EXPECT_NE(last.err.find("line 2: the view ui.main-window.display-overlay.spectrum-labels.import shows no "
                            "area: it is laid out at 0 x 0 and shows 0 x 0"),
              std::string::npos)
        << last.err;
}

} // namespace

} // namespace hostclicktoedittest
