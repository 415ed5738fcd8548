// The on-screen keyboard "ui:virtual-keyboard" as halmira-host opens it below a view of the
// product's editor and writes its popup (FILE-popup-1.png), against the picture that
// Tests/Data/Raster/keyboard_scene.py composes from the template's layout rules, the raw layers of
// the product's sets and font and the palette's ramp rule: exact at scale 2 (the layers' own),
// within +-1 at scale 1 where the layers are resampled. The keys' frames and captions must stand
// out from their group's panel: the picture is what the user types with.
//
// Regenerate the references after a change of the art or the font:
//   halmira-tool font show build/Resources/Gfx/Fonts/base.fnt --raw Tests/Data/Raster/keyboard-font/base.bin
//       > Tests/Data/Raster/keyboard-font/base.glyphs
//   /usr/bin/python3 Tests/Data/Raster/keyboard_scene.py Tests/Data/Raster/controls-layers
//       Tests/Data/Raster/keyboard-font/base.bin Tests/Data/Raster/keyboard-font/base.glyphs
//       Tests/Data/Raster
// (the sets' layers in controls-layers/ are checked by the controls golden of the UI suite).
#include "Support/KelTestSupport.h"
#include "Support/TempFolder.h"
#include "Support/ToolProcess.h"

#include "Platform/PngFile.h"
#include "Support/FileBytes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace hostkeyboardgoldentest {

namespace {

const std::string kKeyboardRaster = std::string(HALMIRA_TEST_DATA) + "/Raster";
const std::string kKeyboardFontDir = kKeyboardRaster + "/keyboard-font";

struct KeyboardPicture {
    std::vector<uint8_t> px;
    int32_t width = 0, height = 0;
};

KeyboardPicture readKeyboardPng(const std::string& path) {
    KeyboardPicture image;
    std::string error;
    EXPECT_TRUE(kel::platform::readPngFile(path, image.px, image.width, image.height, &error))
        << path << ": " << error;
    return image;
}

std::vector<uint8_t> keyboardFileBytes(const std::string& path) {
    return kel::test::readWholeFile<std::vector<uint8_t>>(path);
}

// Differing colour channels beyond the tolerance (alpha ignored: the pictures are opaque); the
// first few reported.
int keyboardDifferences(const KeyboardPicture& drawn, const KeyboardPicture& reference, int tolerance) {
    EXPECT_EQ(drawn.width, reference.width);
    EXPECT_EQ(drawn.height, reference.height);
    if (drawn.px.size() != reference.px.size() || drawn.width != reference.width) return -1;
    int differing = 0;
    for (size_t i = 0; i < drawn.px.size(); ++i) {
        if (i % 4 == 3) continue;
        if (std::abs(int(drawn.px[i]) - int(reference.px[i])) > tolerance && differing++ < 5)
            ADD_FAILURE() << "pixel " << (i / 4) % size_t(drawn.width) << "," << (i / 4) / size_t(drawn.width)
                          << " channel " << i % 4 << ": " << int(drawn.px[i]) << " vs "
                          << int(reference.px[i]);
    }
    return differing;
}

class KeyboardGolden : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(dir.path().empty());
        env.set("XDG_CONFIG_HOME", dir.file("config"));
    }
    kel::test::CTempFolder dir{"keyboard-golden"};
    kel::test::CEnvironment env;
};

// The checked-in glyphs are the generated font's: the references were made from what the editor
// draws with.
TEST_F(KeyboardGolden, CheckedInGlyphsAreTheGeneratedFonts) {
    const std::string raw = dir.file("base.bin");
    const kel::test::CToolResult r = kel::test::runProgram(
        HALMIRA_TOOL_PATH,
        {"font", "show", std::string(HALMIRA_RESOURCE_DIR) + "/Gfx/Fonts/base.fnt", "--raw", raw});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<uint8_t> listing(r.out.begin(), r.out.end());
    EXPECT_TRUE(keyboardFileBytes(raw) == keyboardFileBytes(kKeyboardFontDir + "/base.bin") &&
                listing == keyboardFileBytes(kKeyboardFontDir + "/base.glyphs"))
        << "the font changed: regenerate the references (see the top of this file)";
}

TEST_F(KeyboardGolden, ReferencesAreTheScriptsOutput) {
    const std::string command = "/usr/bin/python3 '" + kKeyboardRaster + "/keyboard_scene.py' '" +
                                kKeyboardRaster + "/controls-layers' '" + kKeyboardFontDir + "/base.bin' '" +
                                kKeyboardFontDir + "/base.glyphs' '" + dir.path() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    for (const char* scale : {"1", "2"}) {
        const std::string name = std::string("keyboard-popup-") + scale + ".png";
        const KeyboardPicture made = readKeyboardPng(dir.file(name)),
                              kept = readKeyboardPng(kKeyboardRaster + "/" + name);
        EXPECT_EQ(made.width, kept.width) << name;
        EXPECT_TRUE(made.px == kept.px) << name;
    }
}

TEST_F(KeyboardGolden, PopupEqualsTheReferenceAtBothScales) {
    for (const char* scale : {"1", "2"}) {
        SCOPED_TRACE(scale);
        const std::string png = dir.file(std::string("keyboard-") + scale + ".png");
        const kel::test::CToolResult r = kel::test::runProgram(
            HALMIRA_HOST_PATH, {"editor", "--headless", "--scale", scale, "--open-window",
                                "ui.main-window.band-panel:ui:virtual-keyboard", "--png", png});
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string popup = png.substr(0, png.size() - 4) + "-popup-1.png";
        const KeyboardPicture drawn = readKeyboardPng(popup),
                              reference =
                                  readKeyboardPng(kKeyboardRaster + "/keyboard-popup-" + scale + ".png");
        ASSERT_GT(reference.width, 0);
        EXPECT_EQ(keyboardDifferences(drawn, reference, std::string(scale) == "2" ? 0 : 1), 0);
        // The space bar's face (136, 88 units) is a button's, not the panel beside it (50, 88) nor
        // the popup's border colour (its corner).
        const int32_t s = std::string(scale) == "2" ? 2 : 1;
        auto at = [&](int32_t x, int32_t y) {
            const size_t i = (size_t(y * s) * size_t(drawn.width) + size_t(x * s)) * 4;
            return i + 3 < drawn.px.size()
                       ? std::vector<uint8_t>(drawn.px.begin() + long(i), drawn.px.begin() + long(i) + 3)
                       : std::vector<uint8_t>{};
        };
        EXPECT_NE(at(136, 88), at(50, 88));
        EXPECT_NE(at(50, 88), at(0, 0));
    }
}

} // namespace

} // namespace hostkeyboardgoldentest
