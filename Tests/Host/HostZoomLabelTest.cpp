// The curve editor's zoom rectangle as a user draws it in the product's main window, through
// halmira-host editor --headless --script: an Alt press in empty space and three moves of 40 x 20
// points. While the button is held the rubber band shows the label "Zoom in" at its top left, 4
// points right of its left edge and 1 below its top, once its diagonal reaches 10 pixels. The
// label is read from the pictures: the same drag without Alt draws the same rubber band with no
// label, so what differs is the label; its ink must lie in the box that the product's font gives
// the text (measured by halmira-tool, not by the editor) at that place, at scales 1 and 2.
#include "Support/KelTestSupport.h"
#include "Support/PictureCompare.h"
#include "Support/TempFolder.h"
#include "Support/ToolProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace hostzoomlabeltest {

namespace {

// The press, in window points: empty space in the curve editor, well inside the plot.
constexpr int32_t kPressX = 270, kPressY = 160;

// The pixels where two pictures of the same size differ, as their bounding box and count.
struct CDifference {
    int32_t left = 0, top = 0, right = -1, bottom = -1; // inclusive; right < left when none
    int32_t count = 0;
};

CDifference differences(const kel::test::CTestPicture& a, const kel::test::CTestPicture& b) {
    CDifference d;
    d.left = a.width, d.top = a.height;
    for (int32_t y = 0; y < a.height; ++y)
        for (int32_t x = 0; x < a.width; ++x) {
            const size_t i = (size_t(y) * size_t(a.width) + size_t(x)) * 4;
            if (std::equal(&a.px[i], &a.px[i] + 3, &b.px[i])) continue;
            ++d.count;
            d.left = std::min(d.left, x), d.right = std::max(d.right, x);
            d.top = std::min(d.top, y), d.bottom = std::max(d.bottom, y);
        }
    return d;
}

class HostZoomLabel : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(dir.path().empty());
        env.set("XDG_CONFIG_HOME", dir.file("config"));
    }
    // The main window while the drag's button is still held: the press, then the moves by (dx, dy).
    kel::test::CTestPicture drag(const char* scale, bool alt, int32_t dx, int32_t dy, int32_t moves) {
        const std::string name =
            std::string(alt ? "zoom" : "rubber") + "-" + scale + "-" + std::to_string(dx);
        const std::string modifier = alt ? " alt" : "";
        {
            std::ofstream script(dir.file(name + ".txt"));
            script << "move " << kPressX << " " << kPressY << "\npress left" << modifier << "\n";
            for (int32_t i = 0; i < moves; ++i) script << "move-by " << dx << " " << dy << modifier << "\n";
            script << "wait 0.1\npng " << dir.file(name + ".png") << "\n";
        }
        const kel::test::CToolResult run =
            kel::test::runProgram(HALMIRA_HOST_PATH, {"editor", "--headless", "--frames", "5", "--scale",
                                                      scale, "--script", dir.file(name + ".txt")});
        EXPECT_EQ(run.status, 0) << run.err;
        return kel::test::readTestPicture(dir.file(name + ".png"));
    }
    // The size in pixels that the product's font gives "Zoom in" at a scale.
    static void textSize(const char* scale, double& width, double& height) {
        const kel::test::CToolResult r = kel::test::runProgram(
            HALMIRA_TOOL_PATH, {"ui", "text", "Zoom in", "--gfx", std::string(HALMIRA_RESOURCE_DIR) + "/Gfx",
                                "--font", "base", "--scale", scale, "--dump"});
        ASSERT_EQ(r.status, 0) << r.err;
        std::istringstream lines(r.out);
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("TextSize ", 0) == 0) {
                char x = 0;
                std::istringstream(line.substr(9)) >> width >> x >> height;
            }
    }

    kel::test::CTempFolder dir{"host-zoom-label"};
    kel::test::CEnvironment env;
};

// Three moves of 40 x 20 make a rectangle of 120 x 60 points: the label is drawn, at its place.
TEST_F(HostZoomLabel, AnAltDragShowsZoomInAtTheRectanglesTopLeft) {
    for (const char* scaleText : {"1", "2"}) {
        SCOPED_TRACE(std::string("scale ") + scaleText);
        const int32_t scale = std::atoi(scaleText);
        double width = 0, height = 0;
        textSize(scaleText, width, height);
        ASSERT_GT(width, 0.0);
        const kel::test::CTestPicture zoom = drag(scaleText, true, 40, 20, 3);
        const kel::test::CTestPicture rubber = drag(scaleText, false, 40, 20, 3);
        ASSERT_EQ(zoom.width, rubber.width);
        ASSERT_EQ(zoom.height, rubber.height);
        const CDifference d = differences(zoom, rubber);
        // The label's box: 4 x scale right of the rectangle's left edge, 1 x scale below its top.
        const int32_t left = (kPressX + 4) * scale, top = (kPressY + 1) * scale;
        ASSERT_GT(d.count, 0) << "no label drawn";
        // A line of seven glyphs in the base font inks a good share of its box.
        EXPECT_GT(d.count, int32_t(width * height * 0.15));
        EXPECT_GE(d.left, left);
        EXPECT_LE(d.left, left + scale); // the "Z" starts at the box's left edge
        EXPECT_GE(d.top, top);
        EXPECT_LE(d.bottom, top + int32_t(height));
        // The ink ends near the measured width (a glyph's overhang and smoothing allowed for).
        EXPECT_LE(d.right, left + int32_t(width * 1.25));
        EXPECT_GE(d.right, left + int32_t(width * 0.8));
    }
}

// A rectangle whose diagonal stays below 10 pixels (two moves of 3 x 3 points: 6 x 6) shows no
// label: its picture is the rubber band's.
TEST_F(HostZoomLabel, ASmallRectangleShowsNoLabel) {
    const kel::test::CTestPicture zoom = drag("1", true, 3, 3, 2);
    const kel::test::CTestPicture rubber = drag("1", false, 3, 3, 2);
    ASSERT_EQ(zoom.width, rubber.width);
    EXPECT_EQ(differences(zoom, rubber).count, 0);
}

} // namespace

} // namespace hostzoomlabeltest
