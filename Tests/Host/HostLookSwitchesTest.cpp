// The look's switches as a user turns them, in a fresh process with the product's editor: a click on
// "Textures", "Shadows" or "Spotlight" in the settings window, or on the "Enable" box of a switch
// colour ("Flat panels", "Larger panel border", "Meter inner border") in the colour editor, changes
// the open main window at once: the parts of it that the switch draws change, the rest stays pixel
// for pixel, and a second click brings the first picture back. The colour editor's box shows the
// colour's state, and the click writes the top or bottom of the colour's brightness range.
#include "Support/KelTestSupport.h"
#include "Support/PictureCompare.h"
#include "Support/TempFolder.h"
#include "Support/ToolProcess.h"

#include "Support/FileBytes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace hostlookswitchestest {

namespace {

// A rectangle of the main window (790 x 630 units), in layout units.
struct CArea {
    const char* name;
    int32_t x, y, w, h;
};

// The product's main window at its default size: where each switch draws, and places it leaves.
const CArea kTitleBar{"title bar", 0, 0, 790, 36};
const CArea kBelowTitleBar{"everything below the title bar", 0, 40, 790, 590};
const CArea kDisplay{"display", 120, 60, 500, 300};
const CArea kBandPanel{"band panel", 10, 460, 370, 150};
const CArea kBandPanelFloor{"band panel under the knobs", 20, 560, 340, 40};
const CArea kBelowScale{"band panel under the Scale button", 246, 487, 42, 5};
const CArea kFrequencyKnob{"frequency knob", 27, 514, 56, 55};
const CArea kTabsPanelEmpty{"empty corner of the output panel", 392, 540, 180, 60};
const CArea kMeter{"output meter", 700, 470, 70, 110};
const CArea kGroundBelowPanels{"window ground under the panels", 0, 612, 680, 18};

// The "Enable" box of the colour editor (740 x 340 units), in its window.
const CArea kEnableBox{"Enable box", 570, 104, 26, 22};

// Differing pixels (any colour channel) inside an area at the given scale.
int changedPixels(const kel::test::CTestPicture& a, const kel::test::CTestPicture& b, const CArea& area,
                  int scale) {
    int changed = 0;
    for (int32_t y = area.y * scale; y < (area.y + area.h) * scale; ++y)
        for (int32_t x = area.x * scale; x < (area.x + area.w) * scale; ++x) {
            const size_t i = (size_t(y) * size_t(a.width) + size_t(x)) * 4;
            if (a.px[i] != b.px[i] || a.px[i + 1] != b.px[i + 1] || a.px[i + 2] != b.px[i + 2]) ++changed;
        }
    return changed;
}

// Distinct colours inside an area: a plain panel has one, a drawn box several.
int distinctColours(const kel::test::CTestPicture& p, const CArea& area, int scale) {
    std::vector<uint32_t> seen;
    for (int32_t y = area.y * scale; y < (area.y + area.h) * scale; ++y)
        for (int32_t x = area.x * scale; x < (area.x + area.w) * scale; ++x) {
            const size_t i = (size_t(y) * size_t(p.width) + size_t(x)) * 4;
            const uint32_t c = uint32_t(p.px[i]) << 16 | uint32_t(p.px[i + 1]) << 8 | p.px[i + 2];
            bool found = false;
            for (uint32_t s : seen) found = found || s == c;
            if (!found) seen.push_back(c);
        }
    return int(seen.size());
}

// The "mark" and "attr" lines of a record, in order.
std::string marksAndAttributes(const std::string& record) {
    std::string kept;
    size_t at = 0;
    while (at < record.size()) {
        size_t end = record.find('\n', at);
        if (end == std::string::npos) end = record.size();
        const std::string line = record.substr(at, end - at);
        if (line.rfind("mark ", 0) == 0 || line.rfind("attr ", 0) == 0) kept += line + "\n";
        at = end + 1;
    }
    return kept;
}

class HostLookSwitches : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(dir.path().empty());
        env.set("XDG_CONFIG_HOME", dir.file("config"));
    }
    // The editor with a tool window open, then the script; its marks go to record.txt.
    kel::test::CToolResult editor(const std::string& window, int scale, const std::string& script,
                                  std::vector<std::string> more = {}) {
        const std::string path = dir.file("script.txt");
        std::ofstream(path) << script;
        std::vector<std::string> args = {
            "editor", "--headless", "--frames", "5",  "--scale",  std::to_string(scale),
            "--open", window,       "--script", path, "--record", dir.file("record.txt")};
        args.insert(args.end(), more.begin(), more.end());
        return kel::test::runProgram(HALMIRA_HOST_PATH, args);
    }
    kel::test::CTestPicture picture(const std::string& name) {
        return kel::test::readTestPicture(dir.file(name));
    }
    // A click in the middle of a view of window 1, the ticks that follow, then the main window's
    // picture as NAME.png (the tool window beside it as NAME-popup-1.png).
    std::string clickThenPicture(const std::string& view, const std::string& name) {
        return "window 1\nmove-to " + view + " 0.5 0.5\npress 1\nrelease 1\nwait 0.2\nmark " + name +
               "\nwindow 0\npng " + dir.file(name + ".png") + "\n";
    }

    kel::test::CTempFolder dir{"host-look-switches"};
    kel::test::CEnvironment env;
};

// Each setting of the settings window, turned off and on again with its check box: what it draws
// goes or comes back in the open main window at once, and nothing else moves.
TEST_F(HostLookSwitches, EachSettingChangesTheOpenMainWindowAtOnce) {
    struct CCase {
        const char* row; // the setting's row in the settings window
        std::vector<CArea> changes, stays;
    };
    const CCase cases[] = {
        // The grain of every panel and of the display.
        {"ui-textures", {kDisplay, kBandPanelFloor, kMeter}, {kTitleBar, kGroundBelowPanels}},
        // The buttons' drop shadows (the title bar's, the band panel's) and the knobs' shadows.
        {"ui-shadows",
         {kTitleBar, kBelowScale, kFrequencyKnob},
         {kDisplay, kTabsPanelEmpty, kGroundBelowPanels}},
        // The light on the display.
        {"ui-spotlight", {kDisplay}, {kTitleBar, kBandPanel, kMeter}},
    };
    for (const CCase& c : cases)
        for (int scale : {1, 2}) {
            SCOPED_TRACE(std::string(c.row) + " at scale " + std::to_string(scale));
            const std::string box = std::string(".settings.") + c.row + ".value";
            const auto run = editor("global-settings", scale,
                                    "window 0\npng " + dir.file("on.png") + "\n" +
                                        clickThenPicture(box, "off") + clickThenPicture(box, "again"));
            ASSERT_EQ(run.status, 0) << run.err;
            const auto on = picture("on.png"), off = picture("off.png"), again = picture("again.png");
            ASSERT_EQ(on.width, 790 * scale);
            ASSERT_EQ(off.width, on.width);
            ASSERT_EQ(again.width, on.width);
            for (const CArea& a : c.changes) EXPECT_GT(changedPixels(on, off, a, scale), 0) << a.name;
            for (const CArea& a : c.stays) EXPECT_EQ(changedPixels(on, off, a, scale), 0) << a.name;
            // On again, the first picture: a setting is no edit, so the title bar's undo is unchanged.
            EXPECT_EQ(kel::test::pictureDifferences(again, on, 0), 0);
        }
}

// A switch colour of the colour editor: its box shows the colour's state, a click writes the other
// end of its brightness range and the main window follows at once; a second click goes back.
TEST_F(HostLookSwitches, ASwitchColourShowsItsStateAndItsClickChangesTheLookAtOnce) {
    struct CCase {
        const char* row;    // the colour's row in the list, as the harness names it
        const char* colour; // the palette's colour
        const char* first;  // its brightness as the editor opens
        const char* second; // after one click
        std::vector<CArea> changes, stays;
    };
    const CCase cases[] = {
        // Panels no longer flat: their gradients show and the grain is stronger.
        {"Flatpanels",
         "FlatPanels",
         "60.0000",
         "-5.0000",
         {kBandPanel, kDisplay, kMeter},
         {kGroundBelowPanels}},
        // Panels draw a narrower frame and their overlays sit further in.
        {"Largerpanelborder",
         "LargerPanelBorder",
         "-5.0000",
         "60.0000",
         {kBandPanel, kDisplay, kMeter},
         {kGroundBelowPanels}},
        // Only the output meter takes a border inside it.
        {"Meterinnerborder",
         "MeterInnerBorder",
         "-5.0000",
         "60.0000",
         {kMeter},
         {kDisplay, kBandPanel, kTabsPanelEmpty, kGroundBelowPanels}},
    };
    const std::string box = ".picker.color-editor.color-frame.enabled-checkbox.checkbox.button";
    for (const CCase& c : cases)
        for (int scale : {1, 2}) {
            SCOPED_TRACE(std::string(c.colour) + " at scale " + std::to_string(scale));
            // The look's colours are the list's last: the wheel brings them into view.
            std::string script = "window 1\nmove-to .picker.color-selector.list[5] 0.5 0.5\n";
            for (int i = 0; i < 6; ++i) script += "wheel -50\n";
            script += "wait 0.3\n" +
                      clickThenPicture(std::string(".picker.color-selector.list[=") + c.row + "]", "first") +
                      clickThenPicture(box, "second") + clickThenPicture(box, "third");
            const auto run = editor("uicolor-editor", scale, script,
                                    {"--watch", std::string("ui.palette.") + c.colour + ":brightness"});
            ASSERT_EQ(run.status, 0) << run.err;

            const std::string record = marksAndAttributes(kel::test::readWholeFile(dir.file("record.txt")));
            const std::string watch = std::string("attr ui.palette.") + c.colour + " brightness ";
            EXPECT_EQ(record, "mark first\n" + watch + c.first + "\nmark second\n" + watch + c.second +
                                  "\nmark third\n" + watch + c.first + "\n");

            // The box is drawn in both states, and differently.
            const auto boxFirst = picture("first-popup-1.png"), boxSecond = picture("second-popup-1.png");
            ASSERT_EQ(boxFirst.width, 740 * scale);
            ASSERT_EQ(boxSecond.width, boxFirst.width);
            EXPECT_GT(distinctColours(boxFirst, kEnableBox, scale), 2);
            EXPECT_GT(distinctColours(boxSecond, kEnableBox, scale), 2);
            EXPECT_GT(changedPixels(boxFirst, boxSecond, kEnableBox, scale), 0);

            const auto first = picture("first.png"), second = picture("second.png"),
                       third = picture("third.png");
            ASSERT_EQ(first.width, 790 * scale);
            ASSERT_EQ(second.width, first.width);
            ASSERT_EQ(third.width, first.width);
            for (const CArea& a : c.changes) EXPECT_GT(changedPixels(first, second, a, scale), 0) << a.name;
            for (const CArea& a : c.stays) EXPECT_EQ(changedPixels(first, second, a, scale), 0) << a.name;
            // Back to the first look; the colour edits are undo steps, so only the title bar's undo
            // button may differ.
            EXPECT_EQ(changedPixels(first, third, kBelowTitleBar, scale), 0);
        }
}

} // namespace

} // namespace hostlookswitchestest
