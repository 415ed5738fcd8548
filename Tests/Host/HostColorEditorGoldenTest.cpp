// The "UI Color Editor" window as halmira-host opens it over the product's editor and writes it
// (FILE-popup-1.png), on the colour it starts on ("Background"): its saturation/value square over
// the fill of the colour's hue with the ring on the colour, and its hue strip under the marker,
// against Tests/Data/Raster/color_editor_scene.py (the template's layout rules, the picker's rules,
// the raw layers of the "colorpicker" set and the L*a*b* ramp rule). Exact at scale 2, the layers'
// own. At scale 1 the layers are resampled: the strip within +-1; the square within +-4, since its
// two translucent layers (white across, black down) are each resampled and the second blends over
// the first, so their rounding differences add up where the shading is steep.
#include "Support/KelTestSupport.h"
#include "Support/TempFolder.h"
#include "Support/ToolProcess.h"

#include "Platform/PngFile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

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

TEST_F(ColourEditorGolden, SquareAndHueStripEqualTheReferenceAtBothScales) {
    const kel::test::CToolResult set = kel::test::runProgram(
        HALMIRA_TOOL_PATH,
        {"imageset", "show", std::string(HALMIRA_RESOURCE_DIR) + "/Gfx/Imagesets/colorpicker.is", "--raw",
         dir.file("colorpicker.bin")});
    ASSERT_EQ(set.status, 0) << set.err;
    {
        std::ofstream ranges(dir.file("colorpicker.ranges"), std::ios::binary);
        ranges << set.out;
    }
    const std::string command = "/usr/bin/python3 '" + kColourEditorRaster + "/color_editor_scene.py' '" +
                                dir.path() + "' '" + dir.path() + "'";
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
            readColourEditorPng(dir.file(std::string("color-editor-colour-") + scale + ".png"));
        ASSERT_GT(reference.width, 0);
        ASSERT_EQ(drawn.width, reference.width);
        ASSERT_EQ(drawn.height, reference.height);
        std::ifstream list(dir.file(std::string("color-editor-colour-") + scale + ".txt"));
        std::vector<ColourEditorArea> areas;
        for (ColourEditorArea a; list >> a.x >> a.y >> a.w >> a.h;) areas.push_back(a);
        ASSERT_EQ(areas.size(), 2u);
        const bool resampled = std::string(scale) == "1";
        EXPECT_EQ(colourEditorDifferences(drawn, reference, areas[0], resampled ? 4 : 0), 0) << "square";
        EXPECT_EQ(colourEditorDifferences(drawn, reference, areas[1], resampled ? 1 : 0), 0) << "strip";
        // The areas are really drawn: the square's top-left corner is white, its bottom black.
        const size_t corner = (size_t(areas[0].y) * size_t(drawn.width) + size_t(areas[0].x)) * 4;
        const size_t bottom = (size_t(areas[0].y + areas[0].h - 1) * size_t(drawn.width) +
                               size_t(areas[0].x + areas[0].w / 2)) *
                              4;
        EXPECT_GT(int(drawn.px[corner]), 230);
        EXPECT_LT(int(drawn.px[bottom + 2]), 20);
    }
}

} // namespace
