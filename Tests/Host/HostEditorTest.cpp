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

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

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

TEST_F(HostEditor, WorkerBudgetsGiveIdenticalPixels) {
    const std::string first = dir.file("w0.png");
    ASSERT_EQ(
        editor({"--headless", "--definition", kDefinition, "--scale", "2", "--workers", "0", "--png", first})
            .status,
        0);
    const CImage reference = readPng(first);
    for (const char* workers : {"1", "2", "4", "8"}) {
        SCOPED_TRACE(workers);
        const std::string png = dir.file(std::string("w") + workers + ".png");
        const auto r = editor(
            {"--headless", "--definition", kDefinition, "--scale", "2", "--workers", workers, "--png", png});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(compareImages(readPng(png), reference), 0);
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
        std::ofstream(dir.file("toggle.script")) << "move 70 40\npress left\nrelease left\nwait 0.5\npng "
                                                 << open << ".png\npress left\nrelease left\nwait 0.5\npng "
                                                 << closed << ".png\n";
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
        const CImage mainWindow = plainImage(300 * s, 200 * s, mainColour, {{40 * s, 30 * s, 60 * s, 20 * s}});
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

// Without a popup nothing more is written; a popup that could not open fails the run.
TEST_F(HostEditor, OpenWindowRefusals) {
    const auto none = editor(
        {"--headless", "--definition", kPopupDefinition, "--frames", "2", "--png", dir.file("alone.png")});
    ASSERT_EQ(none.status, 0) << none.err;
    EXPECT_EQ(countOf(none.out, "popup "), 0) << none.out;
    const struct {
        std::vector<std::string> args;
        int status;
    } cases[] = {
        {{"--open-window", "ui.main-window.button"}, 2},
        {{"--open-window", ":menu"}, 2},
        {{"--open-window", "ui.main-window.button:"}, 2},
        {{"--open-window"}, 2},
        {{"--open-window", "ui.main-window.nothing:menu"}, 1},
        {{"--open-window", "ui.main-window.button:no-such-template"}, 1},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"--headless", "--definition", kPopupDefinition, "--frames", "1"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto r = editor(args);
        EXPECT_EQ(r.status, c.status) << c.args.back() << "\n" << r.err;
    }
}

TEST_F(HostEditor, Refusals) {
    std::ofstream(dir.file("bad.xml")) << "<definitions><ui:view name=\"a\"></definitions>";
    std::ofstream(dir.file("bad.script")) << "move 10\n";
    struct Case {
        std::vector<std::string> args;
        int status;
    };
    const Case cases[] = {
        {{"--scale", "0", "--headless"}, 2},
        {{"--scale", "5", "--headless"}, 2},
        {{"--scale", "1x", "--headless"}, 2},
        {{"--frames", "-1", "--headless"}, 2},
        {{"--ui-scale", "0.1", "--headless"}, 2},
        {{"--size", "400", "--headless"}, 2},
        {{"--size", "0x200", "--headless"}, 2},
        {{"--size", "20000x200", "--headless"}, 2},
        {{"--script", dir.file("bad.script")}, 2}, // scripted input needs the headless display
        {{"--png", dir.file("x.png")}, 2},
        {{"--unknown"}, 2},
        {{"--png"}, 2},
        {{"--headless", "--definition", dir.file("missing.xml")}, 1},
        {{"--headless", "--definition", dir.file("bad.xml")}, 1},
        {{"--headless", "--definition", kDefinition, "--script", dir.file("bad.script")}, 1},
        {{"--headless", "--definition", kDefinition, "--script", dir.file("missing.script")}, 1},
        {{"--headless", "--definition", kDefinition, "--png", dir.file("no-folder/x.png")}, 1},
    };
    for (const Case& c : cases) {
        const auto r = editor(c.args);
        EXPECT_EQ(r.status, c.status) << c.args[0] << " " << (c.args.size() > 1 ? c.args[1] : "") << "\n"
                                      << r.err;
    }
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
