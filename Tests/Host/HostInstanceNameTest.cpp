// The title frame of the main window, driven as a user drives it through halmira-host editor
// --headless --script: with the global setting "show-preset-selector" off (its default) it shows
// the instance's name, which a click opens in an edit box (Return writes it as one undo step,
// Escape keeps it, control characters are dropped); ticking the setting in the settings window
// puts the program selector there at once, and unticking brings the name back. The name travels
// in the host's state (restored and saved again to the same bytes) and names a static spectrum
// taken into an unnamed slot. What reached the instance is read back from the record of the
// script's marks, what the title frame shows from the pictures.
#include "Support/EditorRecord.h"
#include "Support/EditorScript.h"
#include "Support/FileBytes.h"
#include "Support/PictureCompare.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace hostinstancenametest {

namespace {

using kel::test::CEditorMark;
using kel::test::click;
using kel::test::CTestPicture;
using kel::test::moveTo;

const std::string kTitle = "ui.main-window.title-bar.window-title";
const std::string kName = kTitle + ".instance-name.readout";
const std::string kBox = kName + ".temp-editbox.readout";
const std::string kPresetName = kTitle + ".program.preset-name.readout";
const std::string kNameBridge = "ui.instance-name-bridge";

// The setting's check box in the settings window, clicked as the user does, and a moment for the
// main window to follow.
const std::string kToggleSetting = kel::test::toggleSetting("show-preset-selector") + "wait 0.2\n";

// Names the instance through its title: a click, the text, Return.
std::string nameIt(const std::string& name) {
    return click(kName) + "key a ctrl\ntext " + name + "\nkey Return\nwait 0.3\n";
}

// The title frame in the main window's picture at scale 1: the title bar starts 10 units from the
// left and 8 from the top, the frame follows the 26-unit logo and an 8-unit gap, it is 160 units
// wide (20 % of the 770-unit bar is less than its minimum) and 20 high, centred in the 26-unit bar.
constexpr int kFrameX = 10 + 26 + 8, kFrameY = 8 + 3, kFrameW = 160, kFrameH = 20;

// The title frame's pixels of a picture of the main window.
std::vector<uint8_t> titleFrame(const CTestPicture& p) {
    std::vector<uint8_t> out;
    if (p.width < kFrameX + kFrameW || p.height < kFrameY + kFrameH) return out;
    for (int y = kFrameY; y < kFrameY + kFrameH; ++y)
        for (int x = kFrameX; x < kFrameX + kFrameW; ++x)
            for (int c = 0; c < 4; ++c)
                out.push_back(p.px[(size_t(y) * size_t(p.width) + size_t(x)) * 4 + size_t(c)]);
    return out;
}

class HostInstanceName : public kel::test::CEditorScriptTest {
protected:
    HostInstanceName() : CEditorScriptTest("host-instance-name") {}
    static std::vector<std::string> nameWatches() {
        return {"--watch",       kName + ":title", "--watch",
                kBox + ":title", "--watch-value",  kNameBridge + ":1:1"};
    }
};

// With the setting at its default the title shows the instance's name: a click opens its box,
// Return writes the typed name as one undo step; Escape keeps the name, a click elsewhere commits
// like Return, and the name loses its control characters as every name does.
TEST_F(HostInstanceName, AClickOnTheTitleOpensTheNameAndReturnWritesIt) {
    struct Case {
        const char* what;
        std::string keys, name;
        std::vector<std::string> steps;
    };
    const Case cases[] = {
        {"Return", "text Bus\nkey Return\n", "Bus", {"Instance name change"}},
        {"Escape", "text Nope\nkey Escape\n", "", {}},
        {"a click elsewhere",
         "text Bus\n" + click("ui.main-window.title-bar.logo"),
         "Bus",
         {"Instance name change"}},
        {"control characters", "text Mix\x01 B\x1bus\x7f\nkey Return\n", "Mix Bus", {"Instance name change"}},
        {"an input method's word",
         "commit \xe6\x97\xa5\xe6\x9c\xac\xf0\x9f\x98\x80 x\nkey Return\n",
         "\xe6\x97\xa5\xe6\x9c\xac\xf0\x9f\x98\x80 x",
         {"Instance name change"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto marks = run(click(kName) + "mark open\n" + c.keys + "wait 0.3\nmark done\n", nameWatches());
        ASSERT_EQ(marks.count("done"), 1u) << last.err;
        EXPECT_EQ(attr(marks["open"], kBox, "title"), "") << "no edit box opened";
        EXPECT_EQ(attr(marks["done"], kBox, "title"), "(none)") << "the box stays open";
        EXPECT_EQ(marks["done"].valueTexts[kNameBridge + " 1 1"], c.name);
        EXPECT_EQ(attr(marks["done"], kName, "title"), c.name);
        EXPECT_EQ(marks["done"].stepTitles(), c.steps);
    }
    // A second edit opens the box on the name given, and Escape there leaves it.
    auto marks =
        run(nameIt("Bus") + click(kName) + "mark reopened\ntext Nope\nkey Escape\nwait 0.3\nmark done\n",
            nameWatches());
    ASSERT_EQ(marks.count("done"), 1u) << last.err;
    EXPECT_EQ(attr(marks["reopened"], kBox, "title"), "Bus");
    EXPECT_EQ(marks["done"].valueTexts[kNameBridge + " 1 1"], "Bus");
}

// The setting's check box changes the open editor at once: ticked, the title frame shows the
// program selector (whose name field renames the program, as it always did) in place of the
// instance's name; unticked, the name is back, drawn as before. While the name shows, the
// selector is hidden (a script cannot point at it), and the setting holds for the next editor.
TEST_F(HostInstanceName, TickingTheSettingSwapsTheNameAndTheSelectorAtOnce) {
    const std::string off = dir.file("off.png"), on = dir.file("on.png"), back = dir.file("back.png");
    auto marks =
        run(nameIt("Bus") + "png " + off + "\n" + kToggleSetting + "png " + on + "\nmark on\n" +
                click(kPresetName) + "key a ctrl\ntext Mix\nkey Return\nwait 0.3\nmark renamed\n" +
                kToggleSetting + "png " + back + "\nmark back\n",
            {"--watch", kPresetName + ":title", "--watch", "ui.global-settings:show-preset-selector"});
    ASSERT_EQ(marks.count("back"), 1u) << last.err;
    EXPECT_EQ(attr(marks["on"], "ui.global-settings", "show-preset-selector"), "true");
    EXPECT_EQ(attr(marks["renamed"], kPresetName, "title"), "Mix");
    EXPECT_EQ(marks["renamed"].stepTitles(),
              (std::vector<std::string>{"Instance name change", "Program name change"}));
    EXPECT_EQ(attr(marks["back"], "ui.global-settings", "show-preset-selector"), "false");

    const auto frameOff = titleFrame(kel::test::readTestPicture(off));
    const auto frameOn = titleFrame(kel::test::readTestPicture(on));
    ASSERT_FALSE(frameOff.empty());
    EXPECT_NE(frameOff, frameOn) << "ticking the setting left the title frame as it was";
    EXPECT_EQ(frameOff, titleFrame(kel::test::readTestPicture(back))) << "unticked, the name is not back";

    // Unticked, the selector is hidden: pointing at its name field fails the script's line.
    run(moveTo(kPresetName), {}, 1);
    EXPECT_NE(last.err.find("the view " + kPresetName + " is hidden"), std::string::npos) << last.err;
    // Ticked, it stays so for the next editor, which opens with the selector and hides the name.
    run(kToggleSetting);
    marks = run(click(kPresetName) + "mark open\n", {"--watch", kPresetName + ".temp-editbox.readout:title"});
    EXPECT_EQ(attr(marks["open"], kPresetName + ".temp-editbox.readout", "title"), "Default");
    run(moveTo(kName), {}, 1);
    EXPECT_NE(last.err.find("the view " + kName + " is hidden"), std::string::npos) << last.err;
}

// The name is the instance's: the host's state carries it into a new instance, whose title shows
// it, and that state restored and saved again keeps its bytes. A state saved without a name has
// other bytes, and restores to an instance without one.
TEST_F(HostInstanceName, TheHostsStateKeepsTheNameAndItsBytes) {
    const std::string s1 = dir.file("s1.state"), s2 = dir.file("s2.state"), s3 = dir.file("s3.state"),
                      plain = dir.file("plain.state");
    run(nameIt("Bus Drums"), {"--state-out", s1});
    auto marks = run("mark restored\n", {"--state-in", s1, "--state-out", s2, "--watch", kName + ":title"});
    EXPECT_EQ(attr(marks["restored"], kName, "title"), "Bus Drums");
    run("wait 0.1\n", {"--state-in", s2, "--state-out", s3});
    const std::string b1 = kel::test::readWholeFile(s1), b2 = kel::test::readWholeFile(s2),
                      b3 = kel::test::readWholeFile(s3);
    ASSERT_FALSE(b1.empty());
    EXPECT_TRUE(b1 == b2) << "the restored state saved again differs";
    EXPECT_TRUE(b2 == b3);

    run("wait 0.1\n", {"--state-out", plain});
    EXPECT_FALSE(kel::test::readWholeFile(plain) == b1) << "the state holds no name";
    marks = run("mark restored\n", {"--state-in", plain, "--watch-value", kNameBridge + ":1:1"});
    EXPECT_EQ(marks["restored"].valueTexts[kNameBridge + " 1 1"], "");
}

// A static spectrum taken into a slot of the default name is named after the instance and its
// channel group, as "Bus (Drums)"; without an instance name (and no track name from the host) the
// slot keeps the default name.
TEST_F(HostInstanceName, ATakenSpectrumIsNamedAfterTheInstance) {
    const std::string slotName = "ui.specstatic-name-bridge";
    const std::string drums = "open groupnames\nwait 0.3\nwindow 1\n" + click(".rows.object0.frame.name") +
                              "key a ctrl\ntext Drums\nkey Return\nwait 0.3\n" + click(".close-button") +
                              "window 0\n";
    const std::string take = "open specstatic-editor\nwait 0.3\nwindow 1\n" +
                             click(".c.v.title-frame.view0.cmd.take") + "mark taken\n" +
                             click(".close-button") + "window 0\n";
    const std::vector<std::string> watches = {"--demo", "--watch-value", slotName + ":1:1", "--watch-value",
                                              "ui.group-names-bridge:1:1"};
    auto marks = run(nameIt("Bus") + drums + take, watches);
    ASSERT_EQ(marks.count("taken"), 1u) << last.err;
    EXPECT_EQ(marks["taken"].valueTexts["ui.group-names-bridge 1 1"], "Drums");
    EXPECT_EQ(marks["taken"].valueTexts[slotName + " 1 1"], "Bus (Drums)");
    EXPECT_EQ(marks["taken"].stepTitles().back(), "Static spectrum take");

    marks = run(drums + take, watches);
    ASSERT_EQ(marks.count("taken"), 1u) << last.err;
    EXPECT_EQ(marks["taken"].valueTexts[slotName + " 1 1"], "Unnamed Spectrum");
}

} // namespace

} // namespace hostinstancenametest
