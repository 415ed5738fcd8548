// The "UI Color Editor" window as halmira-host opens it over the product's editor and writes it
// (FILE-popup-1.png), on the colour it starts on ("Background"), against
// Tests/Data/Raster/color_editor_scene.py (the template's layout rules, the picker's rules, the
// palette's colour list, the raw layers of the product's sets and fonts, the palette's ramp rule):
// its frame, title, colour list with its scroll bar, saturation/value square, hue strip and rows
// (captions, the "Web Color" box in its edit well, the three sliders), each region its own check,
// and the whole window. Exact at scale 2, the layers' own; at scale 1, where every layer is
// resampled, within +-1. The reference scales the layers in the resampler's own single precision:
// the square's art comes in equal pixel pairs, so its copies at scale 1 sit on exact halves, and a
// half rounded the other way turns an alpha of 3 (skipped) into 4 (blended) or 253 into 254 (drawn
// opaque), up to 4 levels on screen.
#include "Support/KelTestSupport.h"
#include "Support/TempFolder.h"
#include "Support/ToolProcess.h"

#include "Platform/PngFile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace hostcoloreditorgoldentest {

namespace {

const std::string kColourEditorRaster = std::string(HALMIRA_TEST_DATA) + "/Raster";

struct ColourEditorPicture {
    std::vector<uint8_t> px;
    int32_t width = 0, height = 0;
};

ColourEditorPicture readColourEditorPng(const std::string& path) {
    ColourEditorPicture image;
    std::string error;
    EXPECT_TRUE(kel::platform::readPngFile(path, image.px, image.width, image.height, &error))
        << path << ": " << error;
    return image;
}

struct ColourEditorArea {
    int32_t x = 0, y = 0, w = 0, h = 0;
};

// Differing colour channels inside an area beyond the tolerance; the first few reported.
int colourEditorDifferences(const ColourEditorPicture& drawn, const ColourEditorPicture& reference,
                            const ColourEditorArea& a, int tolerance) {
    int differing = 0;
    for (int32_t y = a.y; y < a.y + a.h; ++y)
        for (int32_t x = a.x; x < a.x + a.w; ++x)
            for (int32_t k = 0; k < 3; ++k) {
                const size_t i = (size_t(y) * size_t(drawn.width) + size_t(x)) * 4 + size_t(k);
                if (std::abs(int(drawn.px[i]) - int(reference.px[i])) > tolerance && differing++ < 5)
                    ADD_FAILURE() << "pixel " << x << "," << y << " channel " << k << ": " << int(drawn.px[i])
                                  << " vs " << int(reference.px[i]);
            }
    return differing;
}

class ColourEditorGolden : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(dir.path().empty());
        env.set("XDG_CONFIG_HOME", dir.file("config"));
    }
    kel::test::CTempFolder dir{"colour-editor-golden"};
    kel::test::CEnvironment env;
};

TEST_F(ColourEditorGolden, TheWholeWindowEqualsTheReferenceRegionByRegionAtBothScales) {
    const std::string resources = std::string(HALMIRA_RESOURCE_DIR) + "/Gfx";
    // The raw layers of the sets and fonts the window draws with, as the script reads them.
    const struct {
        const char* kind;
        const char* file;
        const char* name;
        const char* listing;
    } inputs[] = {{"imageset", "/Imagesets/colorpicker.is", "colorpicker", ".ranges"},
                  {"imageset", "/Imagesets/popup.is", "popup", ".ranges"},
                  {"imageset", "/Imagesets/button.is", "button", ".ranges"},
                  {"imageset", "/Imagesets/editbox.is", "editbox", ".ranges"},
                  {"imageset", "/Imagesets/csurface.is", "csurface", ".ranges"},
                  {"imageset", "/Imagesets/scroller.is", "scroller", ".ranges"},
                  {"font", "/Fonts/base.fnt", "base", ".glyphs"},
                  {"font", "/Fonts/base_b.fnt", "base_b", ".glyphs"},
                  {"font", "/Fonts/title.fnt", "title", ".glyphs"}};
    for (const auto& in : inputs) {
        const kel::test::CToolResult r =
            kel::test::runProgram(HALMIRA_TOOL_PATH, {in.kind, "show", resources + in.file, "--raw",
                                                      dir.file(std::string(in.name) + ".bin")});
        ASSERT_EQ(r.status, 0) << in.name << ": " << r.err;
        std::ofstream listing(dir.file(std::string(in.name) + in.listing), std::ios::binary);
        listing << r.out;
    }
    const std::string definition = HALMIRA_UI_DEFINITION;
    const std::string command = "/usr/bin/python3 '" + kColourEditorRaster + "/color_editor_scene.py' '" +
                                dir.path() + "' '" + definition + "' '" + dir.path() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    for (const char* scale : {"1", "2"}) {
        SCOPED_TRACE(scale);
        const std::string png = dir.file(std::string("editor-") + scale + ".png");
        const kel::test::CToolResult r = kel::test::runProgram(
            HALMIRA_HOST_PATH, {"editor", "--headless", "--scale", scale, "--open-window",
                                "ui.main-window:ui:win-color-editor", "--png", png});
        ASSERT_EQ(r.status, 0) << r.err;
        const ColourEditorPicture drawn = readColourEditorPng(png.substr(0, png.size() - 4) + "-popup-1.png");
        const ColourEditorPicture reference =
            readColourEditorPng(dir.file(std::string("color-editor-") + scale + ".png"));
        ASSERT_GT(reference.width, 0);
        ASSERT_EQ(drawn.width, reference.width);
        ASSERT_EQ(drawn.height, reference.height);
        std::ifstream listing(dir.file(std::string("color-editor-") + scale + ".txt"));
        std::map<std::string, ColourEditorArea> areas;
        std::string name;
        for (ColourEditorArea a; listing >> name >> a.x >> a.y >> a.w >> a.h;) areas[name] = a;
        const int tolerance = std::string(scale) == "1" ? 1 : 0;
        for (const char* region : {"frame", "title", "close", "list", "square", "strip", "rows", "whole"}) {
            ASSERT_EQ(areas.count(region), 1u) << region;
            EXPECT_EQ(colourEditorDifferences(drawn, reference, areas[region], tolerance), 0) << region;
        }
        // The regions are really drawn: the square's top-left corner is white, its bottom black,
        // and the selected row of the list is filled.
        const ColourEditorArea& square = areas["square"];
        const size_t corner = (size_t(square.y) * size_t(drawn.width) + size_t(square.x)) * 4;
        const size_t bottom =
            (size_t(square.y + square.h - 1) * size_t(drawn.width) + size_t(square.x + square.w / 2)) * 4;
        EXPECT_GT(int(drawn.px[corner]), 230);
        EXPECT_LT(int(drawn.px[bottom + 2]), 20);
        // The list's second paragraph, 18 units down, is the selected colour's row.
        const ColourEditorArea& list = areas["list"];
        const int32_t s = std::atoi(scale);
        const size_t row = (size_t(list.y + 27 * s) * size_t(drawn.width) + size_t(list.x + 2)) * 4;
        EXPECT_GT(int(drawn.px[row + 2]), int(drawn.px[row]) + 50);
    }
}

} // namespace

} // namespace hostcoloreditorgoldentest
