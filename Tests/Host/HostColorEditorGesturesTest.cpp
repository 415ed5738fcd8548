// The colour editor's own gestures and the Group tab's "UI color" Reset, driven as a user drives
// them through halmira-host editor --headless --script on the product's editor: a press and a drag
// in the saturation/value square and a press in the hue strip write the colour (its "Web Color"
// worked out here from the pointer's place and the colour's HSV), the ring and the marker move
// where the pointer put them (read from the window's pictures at scales 1 and 2), and a colour
// without tone editing ignores both. One drag, on a slider, in the square or in the strip, over
// several ticks of the picker's timer, is one undo step that one Undo takes back whole. The Reset
// gives the colours a new user sees as one step, which Undo and Redo move across and the host's
// save and restore keep.
#include "Support/EditorScript.h"
#include "Support/FileBytes.h"
#include "Support/PictureCompare.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace hostcoloreditorgesturestest {

namespace {

using kel::test::CEditorMark;
using kel::test::click;
using kel::test::moveTo;
using kel::test::undoThenRedo;

const std::string kPicker = ".picker.color-editor.";
const std::string kSquare = kPicker + "grad-frame.grad";
const std::string kStrip = kPicker + "spec-frame.spec";
const std::string kMain = "ui.main-window";

// The square and the strip in the colour editor's window (740 x 340 units), in units.
struct CArea {
    double x, y, w, h;
};
const CArea kSquareArea{198, 56, 256, 256};
const CArea kStripArea{462, 56, 32, 256};

// "Background" as the palette defines it, the colour the tests edit.
const char* const kBackgroundTone = "1d2025";

// The tone as HSV (hue, saturation and value from 0 to 1), worked out on its own.
struct CHsv {
    double h, s, v;
};
CHsv hsvOf(const std::string& hex) {
    const long rgb = std::stol(hex, nullptr, 16);
    const double r = double((rgb >> 16) & 255) / 255.0, g = double((rgb >> 8) & 255) / 255.0,
                 b = double(rgb & 255) / 255.0;
    const double hi = std::max({r, g, b}), lo = std::min({r, g, b}), d = hi - lo;
    double h = 0.0;
    if (d > 0.0) {
        if (hi == r)
            h = std::fmod((g - b) / d + 6.0, 6.0);
        else if (hi == g)
            h = (b - r) / d + 2.0;
        else
            h = (r - g) / d + 4.0;
    }
    return {h / 6.0, hi > 0.0 ? d / hi : 0.0, hi};
}

// The six hex digits of the colour at saturation s and value v of hue h: the pure hue mixed
// toward white by 1 - s, then darkened by v, each byte rounded.
std::string hexOf(double h, double s, double v) {
    const double x = h * 6.0;
    const int sector = int(std::floor(x)) % 6;
    const double f = x - std::floor(x);
    const double pure[6][3] = {{1, f, 0}, {1 - f, 1, 0}, {0, 1, f}, {0, 1 - f, 1}, {f, 0, 1}, {1, 0, 1 - f}};
    char text[8];
    int bytes[3];
    for (int k = 0; k < 3; ++k) {
        const double c = pure[sector][k];
        bytes[k] = int(std::lround(255.0 * (c + (1.0 - c) * (1.0 - s)) * v));
    }
    std::snprintf(text, sizeof text, "%02x%02x%02x", bytes[0], bytes[1], bytes[2]);
    return text;
}

// The pixels of an area (units) that differ between two pictures at the given scale, as points
// in units from the area's corner.
struct CPoint {
    double x, y;
};
std::vector<CPoint> changedPoints(const kel::test::CTestPicture& a, const kel::test::CTestPicture& b,
                                  const CArea& area, int scale) {
    std::vector<CPoint> points;
    for (int y = int(area.y * scale); y < int((area.y + area.h) * scale); ++y)
        for (int x = int(area.x * scale); x < int((area.x + area.w) * scale); ++x) {
            const size_t i = (size_t(y) * size_t(a.width) + size_t(x)) * 4;
            if (a.px[i] != b.px[i] || a.px[i + 1] != b.px[i + 1] || a.px[i + 2] != b.px[i + 2])
                points.push_back({(x + 0.5) / scale - area.x, (y + 0.5) / scale - area.y});
        }
    return points;
}

// How many of the points lie within radius units of a centre, and how many lie near none of the
// centres given.
int near(const std::vector<CPoint>& points, CPoint centre, double radius) {
    int n = 0;
    for (const CPoint& p : points) n += std::hypot(p.x - centre.x, p.y - centre.y) <= radius;
    return n;
}
int nearNone(const std::vector<CPoint>& points, const std::vector<CPoint>& centres, double radius) {
    int n = 0;
    for (const CPoint& p : points) {
        bool close = false;
        for (const CPoint& c : centres) close = close || std::hypot(p.x - c.x, p.y - c.y) <= radius;
        n += !close;
    }
    return n;
}

// The colour of a picture's pixel at a point of an area (units).
struct CRgb {
    int r, g, b;
};
CRgb pixelAt(const kel::test::CTestPicture& p, const CArea& area, double x, double y, int scale) {
    const size_t i = (size_t((area.y + y) * scale) * size_t(p.width) + size_t((area.x + x) * scale)) * 4;
    return {p.px[i], p.px[i + 1], p.px[i + 2]};
}

class HostColorEditorGestures : public kel::test::CEditorScriptTest {
protected:
    HostColorEditorGestures() : CEditorScriptTest("host-color-editor-gestures") {}

    // A fresh user: the settings folder of the given name, which no run used before.
    void freshUser(const std::string& name) { env.set("XDG_CONFIG_HOME", dir.file(name)); }
    kel::test::CTestPicture picture(const std::string& name) {
        return kel::test::readTestPicture(dir.file(name + "-popup-1.png"));
    }
    std::string png(const std::string& name) { return "png " + dir.file(name + ".png") + "\n"; }
    static std::string tone(const CEditorMark& m, const char* colour = "Background") {
        return attr(m, std::string("ui.palette.") + colour, "tone");
    }
};

// The colour editor opened, "Background" picked from its list (the lines after go to its window).
std::string openOnBackground() {
    return "open uicolor-editor\nwait 0.3\nwindow 1\n" + click(".picker.color-selector.list[=Background]");
}

// The output gain typed under its knob: a step that is no palette change, before the colour's.
std::string gainEdit() {
    return "window 0\n" + click(kMain + ".tabs-panel.output-panel.out-gain-knob.knob-base.readout", "0.2") +
           "text -3\nkey Return\nwait 0.3\n";
}

// A press in the square moves the ring to the pointer and, on the picker's next tick, writes the
// colour under it; a drag follows the pointer with the ring pinned to the square's corner outside
// it; the release ends the drag; a press in the strip changes the hue and moves its marker. One
// Undo gives the colour from before back, one Redo the last one.
TEST_F(HostColorEditorGestures, TheSquareAndTheStripTakeThePointerAndWriteTheColour) {
    const CHsv start = hsvOf(kBackgroundTone);
    // Inside the square at (0.75, 0.25) of it: saturation 0.75 and value 0.75 of the tone's hue;
    // dragged out past its top-right corner: saturation and value 1; the strip pressed an eighth
    // down: hue 0.875, at the place the ring was left.
    const std::string pressed = hexOf(start.h, 0.75, 0.75);
    const std::string dragged = hexOf(start.h, 1.0, 1.0);
    const std::string hued = hexOf(0.875, 1.0, 1.0);
    ASSERT_EQ(pressed, "3066bf");
    ASSERT_EQ(hued, "ff00bf");
    for (int scale : {1, 2}) {
        SCOPED_TRACE("scale " + std::to_string(scale));
        freshUser("config-" + std::to_string(scale));
        auto marks = run(openOnBackground() + "mark start\n" + png("start") + moveTo(kSquare, "0.75 0.25") +
                             "press left\nwait 0.03\n" + png("pressed") + "wait 0.2\nmark pressed\n" +
                             moveTo(kSquare, "1.5 -0.5") + "wait 0.2\nmark dragged\n" + png("dragged") +
                             "release left\nwait 0.2\n" + moveTo(kSquare, "0.25 0.75") +
                             "wait 0.2\nmark released\n" + png("released") + moveTo(kStrip, "0.5 0.125") +
                             "press left\nrelease left\nwait 0.3\nmark hued\n" + png("hued") + "window 0\n" +
                             undoThenRedo(),
                         {"--scale", std::to_string(scale), "--watch", "ui.palette.Background:tone"});
        ASSERT_EQ(marks.count("redone"), 1u) << last.err;
        EXPECT_EQ(tone(marks["start"]), kBackgroundTone);
        EXPECT_EQ(tone(marks["pressed"]), pressed);
        EXPECT_EQ(tone(marks["dragged"]), dragged);
        EXPECT_EQ(tone(marks["released"]), dragged);
        EXPECT_EQ(tone(marks["hued"]), hued);
        // The gestures in a row are one palette change, as every palette write folds into the one
        // before it; one Undo brings the colour from before back and one Redo the last one.
        EXPECT_EQ(marks["start"].stepTitles(), std::vector<std::string>{});
        EXPECT_EQ(marks["hued"].stepTitles(), std::vector<std::string>{"Palette change"});
        EXPECT_EQ(marks["undone"].undoPosition, 0);
        EXPECT_EQ(tone(marks["undone"]), kBackgroundTone);
        EXPECT_EQ(marks["redone"].undoPosition, 1);
        EXPECT_EQ(tone(marks["redone"]), hued);

        // The ring left the tone's place for the pointer's: the square's pixels changed around
        // both centres (the ring is 30 units wide) and nowhere else.
        const double ring = 16.0;
        const CPoint before{start.s * 256.0, (1.0 - start.v) * 256.0}, at{192.0, 64.0}, corner{256.0, 0.0};
        const auto startPicture = picture("start"), pressedPicture = picture("pressed");
        const auto draggedPicture = picture("dragged"), releasedPicture = picture("released");
        const auto huedPicture = picture("hued");
        ASSERT_EQ(startPicture.width, 740 * scale);
        for (const auto* p : {&pressedPicture, &draggedPicture, &releasedPicture, &huedPicture})
            ASSERT_EQ(p->width, startPicture.width);
        auto changed = changedPoints(startPicture, pressedPicture, kSquareArea, scale);
        EXPECT_GT(near(changed, before, ring), 20);
        EXPECT_GT(near(changed, at, ring), 20);
        EXPECT_EQ(nearNone(changed, {before, at}, ring), 0);
        // Dragged out of the square, the ring sits on its corner, cut by the square's edges.
        changed = changedPoints(pressedPicture, draggedPicture, kSquareArea, scale);
        EXPECT_GT(near(changed, at, ring), 20);
        EXPECT_GT(near(changed, corner, ring), 10);
        EXPECT_EQ(nearNone(changed, {at, corner}, ring), 0);
        // Moved after the release, the pointer drags nothing.
        EXPECT_EQ(changedPoints(draggedPicture, releasedPicture, kSquareArea, scale).size(), 0u);
        // The strip's marker left the tone's hue for the pressed one (its line at 256 (1 - h)), and
        // the square's ground took the new hue: bluish before, magenta after.
        changed = changedPoints(releasedPicture, huedPicture, kStripArea, scale);
        const double line = 12.0;
        const CPoint oldLine{16.0, (1.0 - hsvOf(dragged).h) * 256.0}, newLine{16.0, 32.0};
        EXPECT_GT(near(changed, oldLine, line), 20);
        EXPECT_GT(near(changed, newLine, line), 20);
        int away = 0;
        for (const CPoint& p : changed)
            away += std::fabs(p.y - oldLine.y) > line && std::fabs(p.y - newLine.y) > line;
        EXPECT_EQ(away, 0);
        const CRgb ground = pixelAt(releasedPicture, kSquareArea, 230, 60, scale);
        const CRgb magenta = pixelAt(huedPicture, kSquareArea, 230, 60, scale);
        EXPECT_GT(ground.b, ground.g + 60);
        EXPECT_GT(ground.g, ground.r + 30);
        EXPECT_GT(magenta.r, magenta.b + 20);
        EXPECT_GT(magenta.b, magenta.g + 60);
    }
}

// A switch colour ("Flat panels") has no tone to edit: a press and a drag in the square and a
// press in the strip change nothing and make no undo step.
TEST_F(HostColorEditorGestures, AColourWithoutToneEditingIgnoresTheSquareAndTheStrip) {
    // The look's colours are the list's last: the wheel brings them into view.
    std::string script =
        "open uicolor-editor\nwait 0.3\nwindow 1\n" + moveTo(".picker.color-selector.list[5]") +
        "wheel -50\nwheel -50\nwheel -50\n" + "wheel -50\nwheel -50\nwheel -50\nwait 0.3\n" +
        click(".picker.color-selector.list[=Flatpanels]") + "mark start\n" + moveTo(kSquare, "0.75 0.25") +
        "press left\nwait 0.2\n" + moveTo(kSquare, "0.2 0.8") + "wait 0.2\nrelease left\nwait 0.2\n" +
        moveTo(kStrip, "0.5 0.125") + "press left\nrelease left\nwait 0.3\nmark pressed\n";
    auto marks = run(script, {"--watch", "ui.palette.FlatPanels:tone", "--watch",
                              "ui.palette.FlatPanels:brightness", "--watch", "ui.palette.Background:tone"});
    ASSERT_EQ(marks.count("pressed"), 1u) << last.err;
    EXPECT_EQ(tone(marks["pressed"], "FlatPanels"), tone(marks["start"], "FlatPanels"));
    EXPECT_EQ(attr(marks["pressed"], "ui.palette.FlatPanels", "brightness"), "60.0000");
    EXPECT_EQ(tone(marks["pressed"]), kBackgroundTone);
    EXPECT_EQ(marks["pressed"].stepTitles(), std::vector<std::string>{});
}

// One drag over three ticks of the picker's timer, after a step that is no palette change: on the
// Contrast slider, in the square, in the strip. It is one "Palette change"; one Undo gives the
// colour from before it back and leaves the step before alone; one Redo gives the drag's end.
TEST_F(HostColorEditorGestures, OneDragOverSeveralTicksIsOneUndoStep) {
    struct CCase {
        const char* name;
        std::string view, from, move; // where the drag starts, and each of its three moves
        const char* watched;          // the colour's attribute it changes
    };
    const CCase cases[] = {
        {"Contrast slider", kPicker + "color-frame.contrast-slider.slider", "0.5 0.5", "move-by 20 0",
         "contrast"},
        {"square", kSquare, "0.25 0.5", "move-by 20 10", "tone"},
        {"strip", kStrip, "0.5 0.25", "move-by 0 20", "tone"},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        freshUser(std::string("config-") + c.name);
        const std::string watch = std::string("ui.palette.Background:") + c.watched;
        auto marks = run(gainEdit() + openOnBackground() + "mark start\n" + moveTo(c.view, c.from.c_str()) +
                             "press left\nwait 0.1\n" + c.move + "\nwait 0.1\nmark first\n" + c.move +
                             "\nwait 0.1\n" + c.move + "\nwait 0.1\nrelease left\nwait 0.3\nmark dragged\n" +
                             "window 0\n" + undoThenRedo(),
                         {"--watch", watch});
        ASSERT_EQ(marks.count("redone"), 1u) << last.err;
        const auto value = [&](const char* mark) {
            return attr(marks[mark], "ui.palette.Background", c.watched);
        };
        const std::vector<std::string> gainOnly{"Output gain change (STEREO)"};
        EXPECT_EQ(marks["start"].stepTitles(), gainOnly);
        EXPECT_EQ(marks["start"].paramTexts["1OGain"], "-3.0");
        // Every tick wrote: the first tick's value is neither the start nor the end.
        EXPECT_NE(value("first"), value("start"));
        EXPECT_NE(value("dragged"), value("first"));
        EXPECT_EQ(marks["dragged"].stepTitles(), (std::vector<std::string>{gainOnly[0], "Palette change"}));
        EXPECT_EQ(marks["dragged"].undoPosition, 2);
        EXPECT_EQ(marks["undone"].undoPosition, 1);
        EXPECT_EQ(value("undone"), value("start"));
        EXPECT_EQ(marks["undone"].paramTexts["1OGain"], "-3.0");
        EXPECT_EQ(marks["redone"].undoPosition, 2);
        EXPECT_EQ(value("redone"), value("dragged"));
    }
}

// The files below a folder (relative path -> bytes), less the editor's colour-ramp cache and its
// window places, which any run of the editor may write.
std::map<std::string, std::string> settingsBelow(const std::string& folder) {
    namespace fs = std::filesystem;
    std::map<std::string, std::string> files;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!it->is_regular_file() || name == "ui-palette-cache" || name.rfind("winpos-", 0) == 0) continue;
        files[fs::relative(it->path(), folder).string()] = kel::test::readWholeFile(it->path().string());
    }
    return files;
}

// The Group tab's "UI color" row's Reset, in a new session after the user's own colours (a typed
// Background kept in a colour preset of the user's own bank) or the scheme "Light": every colour
// as a new user sees it, as one step titled as before; one Undo brings the user's colours back,
// one Redo the defaults. Only the palette and its scheme's name change among the user's settings:
// the user's colour presets stay as they were. The state saved after it gives the defaults again,
// and its bytes are those it was restored from.
TEST_F(HostColorEditorGestures, TheUiColorResetGivesTheDefaultColoursAsOneStep) {
    const std::string ownPreset =
        openOnBackground() + click(kPicker + "color-frame.tone-editor.editbox.readout", "0.2") +
        "text 2a3b4c\nkey Return\nwait 0.3\nwindow 0\nopen uicolor-presets\nwait 0.3\n" + "window 2\n" +
        click(".c.banks.buttons.add") + click(".c.presets.buttons.add");
    const std::string light = "open uicolor-presets\nwait 0.3\nwindow 1\n" + click(".c.banks.frame.list[2]") +
                              click(".c.presets.frame.list[1]") + click(".c.presets.buttons.activate", "0.5");
    struct CCase {
        const char* name;
        std::string before; // what the user did to the colours, in an earlier session
        const char* tone;   // Background then
    };
    const CCase cases[] = {{"own", ownPreset, "2a3b4c"}, {"Light", light, "e4e7eb"}};
    const char* const colours[] = {"Background", "Panel", "PanelText"};
    const auto watching = [&](std::vector<std::string> more) {
        for (const char* colour : colours)
            more.insert(more.end(), {"--watch", std::string("ui.palette.") + colour + ":tone"});
        return more;
    };
    // The default colours, as a new user's editor shows them.
    freshUser("config-new");
    auto fresh = run("mark new\n", watching({}));
    ASSERT_EQ(fresh.count("new"), 1u) << last.err;
    const CEditorMark newUser = fresh["new"];
    ASSERT_EQ(tone(newUser), kBackgroundTone);
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string config = dir.file(std::string("config-") + c.name);
        freshUser(std::string("config-") + c.name);
        auto marks = run(c.before + "window 0\nwait 0.2\nmark user\n", watching({}));
        ASSERT_EQ(marks.count("user"), 1u) << last.err;
        const CEditorMark user = marks["user"];
        EXPECT_EQ(tone(user), c.tone);
        const auto settings = settingsBelow(config);
        ASSERT_EQ(settings.count("Brennic/Audio Plug-Ins/Halmira/uicolor-palette"), 1u);
        // The user's own bank of colour presets, which the Reset must leave alone.
        if (std::string(c.name) == "own") {
            EXPECT_EQ(settings.count("Brennic/uicolor-presets"), 1u);
        }

        const std::string state = dir.file(std::string(c.name) + ".state");
        marks = run("mark start\n" + click(kMain + ".tabs-panel.tabs.tab-group") +
                        click(kMain + ".tabs-panel.group-panel.rows.ui-color.reset") + "mark reset\n" +
                        undoThenRedo(),
                    watching({"--state-out", state}));
        ASSERT_EQ(marks.count("redone"), 1u) << last.err;
        const CEditorMark& reset = marks["reset"];
        for (const char* colour : colours) {
            SCOPED_TRACE(colour);
            EXPECT_EQ(tone(marks["start"], colour), tone(user, colour));
            EXPECT_EQ(tone(reset, colour), tone(newUser, colour));
            EXPECT_EQ(tone(marks["undone"], colour), tone(user, colour));
            EXPECT_EQ(tone(marks["redone"], colour), tone(newUser, colour));
        }
        EXPECT_EQ(marks["start"].stepTitles(), std::vector<std::string>{});
        EXPECT_EQ(reset.stepTitles(), std::vector<std::string>{"UI color (STEREO) reset"});
        EXPECT_EQ(marks["undone"].undoPosition, 0);
        EXPECT_EQ(marks["redone"].undoPosition, 1);
        // Among the user's settings only the palette and the scheme's name changed.
        auto after = settingsBelow(config), kept = settings;
        for (const char* item : {"uicolor-palette", "uicolor-name"}) {
            after.erase(std::string("Brennic/Audio Plug-Ins/Halmira/") + item);
            kept.erase(std::string("Brennic/Audio Plug-Ins/Halmira/") + item);
        }
        EXPECT_EQ(after.size(), kept.size());
        for (const auto& [name, bytes] : kept) {
            const auto found = after.find(name);
            EXPECT_TRUE(found != after.end() && found->second == bytes) << name << " changed";
        }

        // The project reopened on the state saved after the Redo: the default colours; saved
        // again, the same bytes.
        const std::string again = dir.file(std::string(c.name) + "-again.state");
        marks = run("mark reopened\n", watching({"--state-in", state, "--state-out", again}));
        ASSERT_EQ(marks.count("reopened"), 1u) << last.err;
        for (const char* colour : colours)
            EXPECT_EQ(tone(marks["reopened"], colour), tone(newUser, colour)) << colour;
        EXPECT_EQ(kel::test::readWholeFile(again), kel::test::readWholeFile(state));
    }
}

} // namespace

} // namespace hostcoloreditorgesturestest
