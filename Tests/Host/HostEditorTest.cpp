// halmira-host editor in a fresh process: the headless window of a hand-built editor definition
// equals the numpy reference (Tests/Data/Raster/editor_scene.py) pixel for pixel at both scales,
// also after a scripted hover has run its course and whatever the worker budget; the first-render
// line comes once; the embedded editor definition opens; popups opened by hand and by a scripted
// press; the refusals.
#include "Support/KelTestSupport.h"
#include "Support/TempFolder.h"
#include "Support/ToolProcess.h"

#include "Platform/PngFile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace hosteditortest {

namespace {

const std::string kRaster = std::string(HALMIRA_TEST_DATA) + "/Raster";
const std::string kDefinition = std::string(HALMIRA_TEST_DATA) + "/Editor/golden-editor.xml";
const std::string kPopupDefinition = std::string(HALMIRA_TEST_DATA) + "/Editor/popup-editor.xml";
const std::string kToggleDefinition = std::string(HALMIRA_TEST_DATA) + "/Editor/popup-toggle-editor.xml";

struct CImage {
    std::vector<uint8_t> px;
    int32_t width = 0, height = 0;
};

CImage readPng(const std::string& path) {
    CImage image;
    std::string error;
    EXPECT_TRUE(kel::platform::readPngFile(path, image.px, image.width, image.height, &error)) << error;
    return image;
}

// The first few differing pixels as failures; the count of differing bytes.
int compareImages(const CImage& drawn, const CImage& reference) {
    EXPECT_EQ(drawn.width, reference.width);
    EXPECT_EQ(drawn.height, reference.height);
    if (drawn.px.size() != reference.px.size()) return -1;
    int differing = 0;
    for (size_t i = 0; i < drawn.px.size(); ++i)
        if (drawn.px[i] != reference.px[i] && differing++ < 5)
            ADD_FAILURE() << "pixel " << (i / 4) % size_t(drawn.width) << "," << (i / 4) / size_t(drawn.width)
                          << " channel " << i % 4 << ": " << int(drawn.px[i]) << " vs "
                          << int(reference.px[i]);
    return differing;
}

int countOf(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

class HostEditor : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(dir.path().empty());
        env.set("XDG_CONFIG_HOME", dir.file("config"));
    }
    kel::test::CToolResult editor(std::vector<std::string> args) {
        args.insert(args.begin(), "editor");
        return kel::test::runProgram(HALMIRA_HOST_PATH, args);
    }
    kel::test::CTempFolder dir{"host-editor"};
    kel::test::CEnvironment env;
};

TEST_F(HostEditor, HeadlessPngEqualsTheReferenceAtBothScales) {
    for (const char* scale : {"1", "2"}) {
        SCOPED_TRACE(scale);
        const std::string png = dir.file(std::string("scene-") + scale + ".png");
        const auto r = editor({"--headless", "--definition", kDefinition, "--scale", scale, "--png", png});
        ASSERT_EQ(r.status, 0) << r.err;
        // One paint opened the window: its line, once, on standard output.
        EXPECT_EQ(countOf(r.out, "First render time: "), 1) << r.out;
        EXPECT_EQ(countOf(r.err, "Color not found"), 0) << r.err;
        // The graph the editor's instance builds finds every parameter its modules read.
        EXPECT_EQ(countOf(r.err, "regModuleParam error"), 0) << r.err;
        EXPECT_EQ(countOf(r.err, "Audio log lines dropped"), 0) << r.err;
        EXPECT_EQ(compareImages(readPng(png), readPng(kRaster + "/editor-scene-" + scale + ".png")), 0);
    }
}

// The editor's visual scale 2 on a screen of scale 1 draws what a screen of scale 2 shows.
TEST_F(HostEditor, VisualScaleTwoOnScaleOneEqualsTheScaleTwoReference) {
    const std::string png = dir.file("ui-scale.png");
    const auto r = editor({"--headless", "--definition", kDefinition, "--ui-scale", "2", "--png", png});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(compareImages(readPng(png), readPng(kRaster + "/editor-scene-2.png")), 0);
}

// A larger window: the views keep their places, the root's flat panel fills the rest.
TEST_F(HostEditor, SizeOptionGrowsTheWindowAroundTheFixedViews) {
    const std::string png = dir.file("size.png");
    const auto r = editor({"--headless", "--definition", kDefinition, "--size", "400x250", "--png", png});
    ASSERT_EQ(r.status, 0) << r.err;
    const CImage drawn = readPng(png);
    const CImage reference = readPng(kRaster + "/editor-scene-1.png");
    ASSERT_EQ(drawn.width, 400);
    ASSERT_EQ(drawn.height, 250);
    int differing = 0;
    for (int32_t y = 0; y < 250; ++y)
        for (int32_t x = 0; x < 400; ++x)
            for (int32_t c = 0; c < 3; ++c) {
                const uint8_t got = drawn.px[size_t(y * 400 + x) * 4 + size_t(c)];
                const uint8_t want = x < 300 && y < 200 ? reference.px[size_t(y * 300 + x) * 4 + size_t(c)]
                                                        : uint8_t(c == 0   ? 40
                                                                  : c == 1 ? 60
                                                                           : 80);
                if (got != want && differing++ < 5)
                    ADD_FAILURE() << x << "," << y << " channel " << c << ": " << int(got) << " vs "
                                  << int(want);
            }
    EXPECT_EQ(differing, 0);
}

// The pointer moved onto the view whose "hover" state raises its opacity from 0.25 to 0.75 over
// 0.5 s; after a second of the virtual clock the window shows the view at 0.75.
TEST_F(HostEditor, ScriptedHoverEndsAtTheReferenceOpacity) {
    for (const char* scale : {"1", "2"}) {
        SCOPED_TRACE(scale);
        // Points from the window's corner: (230, 40) lies on the view at (200, 20, 60, 40).
        std::ofstream(dir.file("hover.script")) << "# onto the view\nmove 230 40\nwait 1\npng hover.png\n";
        const auto r = editor({"--headless", "--definition", kDefinition, "--scale", scale, "--script",
                               dir.file("hover.script")});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(compareImages(readPng(dir.file("hover.png")),
                                readPng(kRaster + "/editor-scene-hover-" + scale + ".png")),
                  0);
    }
}

// Nothing moves without the pointer: the PNG after the ticks is the resting scene.
TEST_F(HostEditor, ScriptWithoutInputLeavesTheRestingScene) {
    std::ofstream(dir.file("rest.script")) << "wait 1\npng rest.png\n";
    const auto r = editor({"--headless", "--definition", kDefinition, "--script", dir.file("rest.script")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(compareImages(readPng(dir.file("rest.png")), readPng(kRaster + "/editor-scene-1.png")), 0);
}

// The test editor and the product's own definition (its light, gradients and panels over every
// tile), each painted with 0, 1, 2, 4 and 8 render workers: the same picture.
TEST_F(HostEditor, WorkerBudgetsGiveIdenticalPixels) {
    const std::vector<std::string> definitions[] = {{"--definition", kDefinition}, {}};
    for (const std::vector<std::string>& definition : definitions) {
        SCOPED_TRACE(definition.empty() ? "product" : "test editor");
        auto run = [&](const char* workers, const std::string& png) {
            std::vector<std::string> args = {"--headless", "--scale", "2", "--workers",
                                             workers,      "--png",   png};
            args.insert(args.end(), definition.begin(), definition.end());
            return editor(args);
        };
        const std::string first = dir.file("w0.png");
        const auto r0 = run("0", first);
        ASSERT_EQ(r0.status, 0) << r0.err;
        const CImage reference = readPng(first);
        for (const char* workers : {"1", "2", "4", "8"}) {
            SCOPED_TRACE(workers);
            const std::string png = dir.file(std::string("w") + workers + ".png");
            const auto r = run(workers, png);
            ASSERT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(compareImages(readPng(png), reference), 0);
        }
    }
}

// The plug-in's own editor definition opens, and every colour it names is in its palette.
TEST_F(HostEditor, EmbeddedDefinitionOpensWithAllItsColours) {
    for (const char* scale : {"1", "2"}) {
        SCOPED_TRACE(scale);
        const std::string png = dir.file("foundation.png");
        const auto r = editor({"--headless", "--scale", scale, "--png", png, "--frames", "4"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(countOf(r.out, "First render time: "), 1) << r.out;
        EXPECT_EQ(countOf(r.err, "Color not found"), 0) << r.err;
        // The graph the editor's instance builds finds every parameter its modules read.
        EXPECT_EQ(countOf(r.err, "regModuleParam error"), 0) << r.err;
        EXPECT_EQ(countOf(r.err, "Audio log lines dropped"), 0) << r.err;
        const CImage image = readPng(png);
        EXPECT_EQ(image.width, 790 * std::atoi(scale));
        EXPECT_EQ(image.height, 630 * std::atoi(scale));
    }
    // The palette applied its embedded default data: its ramps were built and cached at take-down,
    // and the user's palette and scheme-name items were left as they were (never written).
    const std::string items = dir.file("config") + "/Brennic/Audio Plug-Ins/Halmira/";
    EXPECT_TRUE(std::ifstream(items + "ui-palette-cache").good());
    EXPECT_FALSE(std::ifstream(items + "uicolor-palette").good());
    EXPECT_FALSE(std::ifstream(items + "uicolor-name").good());
}

TEST_F(HostEditor, DumpListsTheViewTree) {
    const auto r = editor({"--headless", "--definition", kDefinition, "--frames", "1", "--dump"});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* name : {"full-name=\"ui.main-window\"", "full-name=\"ui.main-window.spot\"",
                             "full-name=\"ui.main-window.hover\""})
        EXPECT_EQ(countOf(r.err, name), 1) << name;
}

// A plain image: the background colour with white rectangles (x, y, width, height, all in
// pixels) on top.
CImage plainImage(int32_t width, int32_t height, const uint8_t (&rgb)[3],
                  std::initializer_list<std::array<int32_t, 4>> whites = {}) {
    CImage image;
    image.width = width;
    image.height = height;
    image.px.resize(size_t(width) * size_t(height) * 4);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            bool white = false;
            for (const auto& r : whites)
                white |= x >= r[0] && x < r[0] + r[2] && y >= r[1] && y < r[1] + r[3];
            uint8_t* p = &image.px[(size_t(y) * size_t(width) + size_t(x)) * 4];
            for (int c = 0; c < 3; ++c) p[c] = white ? 255 : rgb[c];
            p[3] = 255;
        }
    return image;
}

// Two popups opened from the button at (40, 30, 60 x 20) of the 300 x 200 window, which sits at
// the harness window's corner (100, 100): both anchored at the button's bottom-left corner on the
// screen, (140, 150). "menu" (80 x 50, "bottom-local-center") centres under the button:
// x = 140 + 60 / 2 - 80 / 2 = 130, y = 150. "panel" (100 x 40, "center") centres on the window:
// x = 140 + (300 / 2 - 40) - 100 / 2 = 200, y = 150 + (200 / 2 - (30 + 20)) - 40 / 2 = 180.
// Positions are points, the same at every backing scale; the pictures scale with it.
TEST_F(HostEditor, PopupsAreWrittenBesideTheMainWindowInTheOrderTheyOpened) {
    const uint8_t mainColour[3] = {40, 60, 80}, menuColour[3] = {128, 64, 32}, panelColour[3] = {32, 96, 64};
    for (const int32_t scale : {1, 2}) {
        SCOPED_TRACE(scale);
        const std::string png = dir.file("popups-" + std::to_string(scale) + ".png");
        const auto r = editor({"--headless", "--definition", kPopupDefinition, "--scale",
                               std::to_string(scale), "--open-window", "ui.main-window.button:menu",
                               "--open-window", "ui.main-window.button:panel", "--png", png});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(
            countOf(r.out, "popup 1: ui.main-window.button.popup-1.window-renderer at 130,150 size 80x50"), 1)
            << r.out;
        EXPECT_EQ(
            countOf(r.out, "popup 2: ui.main-window.button.popup-2.window-renderer at 200,180 size 100x40"),
            1)
            << r.out;
        EXPECT_EQ(countOf(r.out, "popup 3"), 0) << r.out;
        const int32_t s = scale;
        // The popups' views belong to their own windows: the main window shows none of them.
        EXPECT_EQ(compareImages(readPng(png),
                                plainImage(300 * s, 200 * s, mainColour, {{40 * s, 30 * s, 60 * s, 20 * s}})),
                  0);
        EXPECT_EQ(compareImages(readPng(dir.file("popups-" + std::to_string(scale) + "-popup-1.png")),
                                plainImage(80 * s, 50 * s, menuColour, {{10 * s, 10 * s, 30 * s, 20 * s}})),
                  0);
        EXPECT_EQ(compareImages(readPng(dir.file("popups-" + std::to_string(scale) + "-popup-2.png")),
                                plainImage(100 * s, 40 * s, panelColour)),
                  0);
    }
}

// A local popup is a window of its own, owned by the view that opened it: "local" (100 x 30,
// "bottom") sits at the button's bottom-left corner on the screen, (140, 150), and is written as
// the other popups are, its pixels its own and none of them in the main window.
TEST_F(HostEditor, LocalPopupsAreWrittenLikeTheOtherPopups) {
    const uint8_t mainColour[3] = {40, 60, 80}, localColour[3] = {96, 64, 32}, menuColour[3] = {128, 64, 32};
    for (const int32_t s : {1, 2}) {
        SCOPED_TRACE(s);
        const std::string png = dir.file("local-" + std::to_string(s) + ".png");
        const auto r = editor({"--headless", "--definition", kPopupDefinition, "--scale", std::to_string(s),
                               "--open-window", "ui.main-window.button:local", "--open-window",
                               "ui.main-window.button:menu", "--png", png});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(
            countOf(r.out, "popup 1: ui.main-window.button.popup-1.window-renderer at 140,150 size 100x30"),
            1)
            << r.out;
        EXPECT_EQ(
            countOf(r.out, "popup 2: ui.main-window.button.popup-2.window-renderer at 130,150 size 80x50"), 1)
            << r.out;
        EXPECT_EQ(compareImages(readPng(png),
                                plainImage(300 * s, 200 * s, mainColour, {{40 * s, 30 * s, 60 * s, 20 * s}})),
                  0);
        EXPECT_EQ(compareImages(readPng(dir.file("local-" + std::to_string(s) + "-popup-1.png")),
                                plainImage(100 * s, 30 * s, localColour, {{5 * s, 5 * s, 20 * s, 10 * s}})),
                  0);
        EXPECT_EQ(compareImages(readPng(dir.file("local-" + std::to_string(s) + "-popup-2.png")),
                                plainImage(80 * s, 50 * s, menuColour, {{10 * s, 10 * s, 30 * s, 20 * s}})),
                  0);
    }
}

// A popup whose window cannot be placed (no window alignment) does not open: the run fails and
// names it instead of quietly writing no picture of it.
TEST_F(HostEditor, APopupWhoseWindowCannotOpenFailsTheRun) {
    const std::string png = dir.file("unplaced.png");
    const auto r = editor({"--headless", "--definition", kPopupDefinition, "--open-window",
                           "ui.main-window.button:local-unplaced", "--png", png});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(countOf(r.err, "--open-window: local-unplaced did not open"), 1) << r.err;
    EXPECT_FALSE(std::filesystem::exists(png));
}

// The product's on-screen keyboard, opened under the band panel (at (10, 610) of the editor at
// the harness window's corner (100, 100)), is written as the first popup, placed below its
// opener. Its size follows from the template: the letter group's ten 26-unit keys, the digit
// group's three and the special group's 75-unit key, each group with 5 units either side, and
// the view "main"'s 1-unit border: 270 + 88 + 85 + 2 = 445; four 24-unit rows with 3 units above
// and below, and the border: 96 + 6 + 2 = 104.
TEST_F(HostEditor, TheProductKeyboardIsWrittenAsALocalPopup) {
    for (const int32_t s : {1, 2}) {
        SCOPED_TRACE(s);
        const std::string png = dir.file("keyboard-" + std::to_string(s) + ".png");
        const auto r = editor({"--headless", "--scale", std::to_string(s), "--frames", "4", "--open-window",
                               "ui.main-window.band-panel:ui:virtual-keyboard", "--png", png});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(countOf(r.out, "popup 1: ui.main-window.band-panel.popup-1.window-renderer at 110,710 size "
                                 "445x104"),
                  1)
            << r.out;
        const CImage keyboard = readPng(dir.file("keyboard-" + std::to_string(s) + "-popup-1.png"));
        EXPECT_EQ(keyboard.width, 445 * s);
        EXPECT_EQ(keyboard.height, 104 * s);
    }
}

// The button at (40, 30, 60 x 20) toggles "menu" on its press. Without manual coordinates and with
// zero shifts the popup is anchored at the button's bottom-left corner on the screen: the window
// at the harness window's corner (100, 100) puts it at (140, 150), and "menu" (80 x 50,
// "bottom-local-center") centres under the button: x = 140 + 60 / 2 - 80 / 2 = 130, y = 150.
// The script's first "png" finds it open there; the second press closes it, so the last "png"
// writes the main window alone.
TEST_F(HostEditor, ScriptedPressTogglesThePopupOpenAndClosed) {
    const uint8_t mainColour[3] = {40, 60, 80}, menuColour[3] = {128, 64, 32};
    for (const int32_t s : {1, 2}) {
        SCOPED_TRACE(s);
        const std::string open = "open-" + std::to_string(s), closed = "closed-" + std::to_string(s);
        // (70, 40) lies on the button; each click has a few render ticks to take effect.
        std::ofstream(dir.file("toggle.script"))
            << "move 70 40\npress left\nrelease left\nwait 0.5\npng " << open
            << ".png\npress left\nrelease left\nwait 0.5\npng " << closed << ".png\n";
        const auto r = editor({"--headless", "--definition", kToggleDefinition, "--scale", std::to_string(s),
                               "--script", dir.file("toggle.script")});
        ASSERT_EQ(r.status, 0) << r.err;
        // One popup line in all: the first "png"'s; the second found nothing more to write.
        EXPECT_EQ(
            countOf(r.out, "popup 1: ui.main-window.button.popup-1.window-renderer at 130,150 size 80x50"), 1)
            << r.out;
        EXPECT_EQ(countOf(r.out, "popup "), 1) << r.out;
        EXPECT_EQ(compareImages(readPng(dir.file(open + "-popup-1.png")),
                                plainImage(80 * s, 50 * s, menuColour, {{10 * s, 10 * s, 30 * s, 20 * s}})),
                  0);
        EXPECT_FALSE(std::filesystem::exists(dir.file(closed + "-popup-1.png")));
        // The popup is a window of its own: the main window looks the same open or closed.
        const CImage mainWindow =
            plainImage(300 * s, 200 * s, mainColour, {{40 * s, 30 * s, 60 * s, 20 * s}});
        EXPECT_EQ(compareImages(readPng(dir.file(open + ".png")), mainWindow), 0);
        EXPECT_EQ(compareImages(readPng(dir.file(closed + ".png")), mainWindow), 0);
    }
}

// "-popup-N" goes before the extension of the file's own name only.
TEST_F(HostEditor, PopupFileNamesKeepTheExtensionAndTheFolder) {
    ASSERT_TRUE(std::filesystem::create_directory(dir.file("a.b")));
    const struct {
        std::string png, popup;
    } cases[] = {
        {dir.file("plain"), dir.file("plain-popup-1")},
        {dir.file("a.b/shot.png"), dir.file("a.b/shot-popup-1.png")},
        {dir.file("a.b/shot"), dir.file("a.b/shot-popup-1")},
        {dir.file("a.b/.hidden"), dir.file("a.b/.hidden-popup-1")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.png);
        const auto r = editor({"--headless", "--definition", kPopupDefinition, "--frames", "2",
                               "--open-window", "ui.main-window.button:panel", "--png", c.png});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(readPng(c.popup).width, 100);
    }
}

// Without a popup nothing more is written; a popup that could not open fails the run, and so
// does a value that is not VIEW:TEMPLATE.
TEST_F(HostEditor, OpenWindowRefusals) {
    const auto none = editor(
        {"--headless", "--definition", kPopupDefinition, "--frames", "2", "--png", dir.file("alone.png")});
    ASSERT_EQ(none.status, 0) << none.err;
    EXPECT_EQ(countOf(none.out, "popup "), 0) << none.out;
    const struct {
        std::vector<std::string> args;
        int status;
    } cases[] = {
        {{"--open-window", "ui.main-window.button"}, 1},
        {{"--open-window", ":menu"}, 1},
        {{"--open-window", "ui.main-window.button:"}, 1},
        {{"--open-window"}, 2},
        {{"--open-window", "ui.main-window.nothing:menu"}, 1},
        {{"--open-window", "ui.main-window.button:no-such-template"}, 1},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"--headless", "--definition", kPopupDefinition, "--frames", "1"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto r = editor(args);
        EXPECT_EQ(r.status, c.status) << c.args.back() << "\n" << r.err;
        EXPECT_NE(r.err.find("--open-window"), std::string::npos) << r.err;
    }
}

// Every refusal names the option and the value that were wrong, ends with status 1 (2 for a
// command line that is malformed: an unknown option, a value missing, an option the mode does
// not take), never hangs on a file that gives no end, and leaves no picture behind: neither the
// PNG asked for nor a cut-short part of one.
TEST_F(HostEditor, Refusals) {
    std::ofstream(dir.file("bad.xml")) << "<definitions><ui:view name=\"a\"></definitions>";
    std::ofstream(dir.file("bad.script")) << "move 10\n";
    std::ofstream(dir.file("good.script")) << "wait 0.1\n";
    std::ofstream(dir.file("huge.script")) << std::string((size_t(1) << 20) + 1, '#');
    std::ofstream(dir.file("a-file")) << "not a folder";
    ASSERT_TRUE(std::filesystem::create_directory(dir.file("folder")));
    // A FIFO with no writer: opening it for reading the usual way waits for ever.
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
    const std::string png = dir.file("out.png");
    const std::string missing = dir.file("missing.xml");
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string named; // what the message must hold
        bool headlessRun;  // after --headless --definition ... --frames 1 --png out.png
    };
    const Case cases[] = {
        {{"--scale", "0"}, 1, "--scale \"0\"", true},
        {{"--scale", "5"}, 1, "--scale \"5\"", true},
        {{"--scale", "1x"}, 1, "--scale \"1x\"", true},
        {{"--scale", "nan"}, 1, "--scale \"nan\"", true},
        {{"--scale", ""}, 1, "--scale \"\"", true},
        {{"--ui-scale", "0.1"}, 1, "--ui-scale \"0.1\"", true},
        {{"--ui-scale", "inf"}, 1, "--ui-scale \"inf\"", true},
        {{"--size", "400"}, 1, "--size \"400\"", true},
        {{"--size", "0x200"}, 1, "--size \"0x200\"", true},
        {{"--size", "20000x200"}, 1, "--size \"20000x200\"", true},
        {{"--size", "400x-2"}, 1, "--size \"400x-2\"", true},
        {{"--size", "99999999999999999999x1"}, 1, "--size \"99999999999999999999x1\"", true},
        // Within each option's range, yet together far past any window's pixels.
        {{"--size", "16384x16384", "--scale", "4"}, 1, "--size \"16384x16384\"", true},
        {{"--size", "4096x4096", "--scale", "4", "--ui-scale", "4"}, 1, "65536 x 65536 pixels", true},
        {{"--frames", "-1"}, 1, "--frames \"-1\"", true},
        {{"--frames", "ten"}, 1, "--frames \"ten\"", true},
        {{"--frames", "100001"}, 1, "--frames \"100001\"", true},
        {{"--workers", "1025"}, 1, "--workers \"1025\"", true},
        {{"--workers", "2.5"}, 1, "--workers \"2.5\"", true},
        {{"--definition", missing}, 1, "--definition \"" + missing + "\"", true},
        {{"--definition", dir.file("folder")}, 1, "it is a folder", true},
        {{"--definition", "/dev/zero"}, 1, "--definition \"/dev/zero\": it is not a regular file", true},
        {{"--script", dir.file("folder")},
         1,
         "--script \"" + dir.file("folder") + "\": it is a folder",
         true},
        {{"--script", dir.file("fifo")},
         1,
         "--script \"" + dir.file("fifo") + "\": it is not a regular file",
         true},
        {{"--script", dir.file("huge.script")}, 1, "larger than 1 MB", true},
        {{"--script", dir.file("missing.script")},
         1,
         "--script \"" + dir.file("missing.script") + "\"",
         true},
        {{"--png", dir.file("folder")}, 1, "--png \"" + dir.file("folder") + "\": it is a folder", true},
        {{"--png", "/dev/full"}, 1, "--png \"/dev/full\": it is not a regular file", true},
        {{"--png", dir.file("no-folder/x.png")}, 1, "--png \"" + dir.file("no-folder/x.png") + "\"", true},
        {{"--png", dir.file("a-file/x.png")}, 1, "--png \"" + dir.file("a-file/x.png") + "\"", true},
        // Found wrong once the library has it.
        {{"--definition", dir.file("bad.xml")}, 1, "", true},
        {{"--script", dir.file("bad.script")}, 1, "script: line 1", true},
        // Malformed command lines.
        {{"--unknown"}, 2, "unknown option \"--unknown\"", false},
        {{"--headless", "--png"}, 2, "--png needs a value", false},
        {{"--script", dir.file("good.script")}, 2, "--script needs --headless", false},
        {{"--png", png}, 2, "--png needs --headless", false},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args;
        if (c.headlessRun) args = {"--headless", "--definition", kDefinition, "--frames", "1", "--png", png};
        args.insert(args.end(), c.args.begin(), c.args.end());
        std::string shown;
        for (const std::string& a : c.args) shown += a + " ";
        SCOPED_TRACE(shown);
        const auto r = editor(args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.named), std::string::npos) << r.err;
        EXPECT_FALSE(std::filesystem::exists(png));
        for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
            EXPECT_EQ(entry.path().filename().string().find(".part-"), std::string::npos) << entry.path();
    }
    EXPECT_TRUE(std::filesystem::is_directory(dir.file("folder")));
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/full"));
}

// The library's side of an absurd size: an editor whose window no surface can hold (40000 x 4
// pixels) is refused with the surface's reason in the log, nothing aborts, and no PNG is written.
TEST_F(HostEditor, WindowNoSurfaceCanHoldIsReportedNotAborted) {
    std::ifstream in(kDefinition);
    std::stringstream text;
    text << in.rdbuf();
    std::string wide = text.str();
    const size_t width = wide.find("width=\"300\"");
    ASSERT_NE(width, std::string::npos);
    wide.replace(width, 11, "width=\"40000\"");
    const size_t height = wide.find("height=\"200\"");
    ASSERT_NE(height, std::string::npos);
    wide.replace(height, 12, "height=\"4\"");
    std::ofstream(dir.file("wide.xml")) << wide;
    const std::string png = dir.file("wide.png");
    const auto r =
        editor({"--headless", "--definition", dir.file("wide.xml"), "--frames", "2", "--png", png});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("40000 x 4 pixels cannot be allocated"), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(png));
}

// The checked-in references are what the script computes.
TEST(HostEditorReference, ReferencesAreTheScriptsOutput) {
    kel::test::CTempFolder dir("editor-scene");
    ASSERT_FALSE(dir.path().empty());
    const std::string command = "/usr/bin/python3 '" + kRaster + "/editor_scene.py' '" + dir.path() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    for (const char* name : {"editor-scene-1.png", "editor-scene-2.png", "editor-scene-hover-1.png",
                             "editor-scene-hover-2.png"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(compareImages(readPng(dir.file(name)), readPng(kRaster + "/" + name)), 0);
    }
}

} // namespace

} // namespace hosteditortest
