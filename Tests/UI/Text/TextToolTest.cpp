// "halmira-tool ui text" end to end on the product font "base" of the build's Gfx folder: the dump
// against the font file's own metrics and advances, the picture's size, and the argument errors.
#include "Other/CFont.h"
#include "Other/CImageLayer.h"
#include "Platform/PngFile.h"
#include "Support/KelTestSupport.h"
#include "Support/TempFolder.h"
#include "Support/ToolProcess.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace texttooltest {

namespace {

// Used both to open the font directly and as the tool's --gfx argument, so expected and printed
// values come from the same folder.
const std::string kGfx = HALMIRA_GFX_BUILD_DIR;

// Rounds half away from zero before printing, because "%.2f" alone may settle a tie the other way:
// 0.125 becomes floor(12.5 + 0.5) / 100 = 0.13, and -0.125 becomes -0.13. The sign is put back
// last, so -0.001 gives "-0.00".
std::string fixed2(double v) {
    char text[64];
    const double r = std::floor(std::fabs(v) * 100 + 0.5) / 100 * (v < 0 ? -1 : 1);
    std::snprintf(text, sizeof text, "%.2f", r);
    return text;
}

TEST(TextTool, DumpFollowsTheFontFile) {
    kel::CFont font;
    // realpath allocates the result, hence the free below, and returns null if the file does not
    // exist.
    char* full = realpath((kGfx + "/Fonts/base.fnt").c_str(), nullptr);
    ASSERT_NE(full, nullptr);
    ASSERT_EQ(font.loadFromResource(kel::CString(full)), nullptr);
    std::free(full);
    const kel::test::CToolResult r = kel::test::runProgram(
        HALMIRA_TOOL_PATH, {"ui", "text", "Hab", "--gfx", kGfx, "--scale", "2", "--modifier", "3", "--dump"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Advances at scale 2: floored, the last rounded half away from zero.
    double width = 0;
    const char* text = "Hab";
    for (int i = 0; i < 3; ++i) {
        const kel::CImageLayer* g = font.glyph(text[i]);
        ASSERT_NE(g, nullptr);
        const double a = g->advance * 2 * g->invScale;
        // Rounding goes letter by letter, not on the sum: three advances of 10.6 give 10 + 10 + 11
        // = 31, not 32.
        width += i == 2 ? std::floor(a + 0.5) : std::floor(a);
    }
    const double natural = (font.ascent * 0.9998 + font.descent) * 2;
    // The modifier is scaled too and counts once for the single line. With ascent 10 and descent
    // 3, natural is 25.996, and the height is ceil(31.996) = 32.
    const double height = std::ceil(natural + 2 * 3); // r = 3 at scale 2
    const std::string expected = "FontAscent " + fixed2(font.ascent * 2 * 0.9998) + "\n" + "FontDescent " +
                                 fixed2(font.descent * 2) + "\n" + "FontHeight " + fixed2(font.height * 2) +
                                 "\n" + "LineHeightModifier 6.00 (original 3.00, winscale 2.00)\n" +
                                 "TextSize " + fixed2(width) + " x " + fixed2(height) + "\n";
    // Compares the leading lines only; output shorter than expected fails here without throwing.
    EXPECT_EQ(r.out.substr(0, expected.size()), expected);
    EXPECT_NE(r.out.find("Paragraph[0].Line[0].Char[2].ShiftY"), std::string::npos);
    // Indices start at zero, so three letters end at Char[2].
    EXPECT_EQ(r.out.find("Char[3]"), std::string::npos);
}

TEST(TextTool, PictureOfAWrappedText) {
    kel::test::CTempFolder dir("ui-text");
    const std::string png = dir.file("text.png");
    const kel::test::CToolResult r = kel::test::runProgram(
        HALMIRA_TOOL_PATH, {"ui", "text", "aaa bbb", "--gfx", kGfx, "--width", "30", "--wrap", "--png", png});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<uint8_t> pixels;
    int32_t w = 0, h = 0;
    std::string error;
    ASSERT_TRUE(kel::platform::readPngFile(png, pixels, w, h, &error)) << error;
    EXPECT_EQ(w, 30);
    // Two lines: something dark in the top and in the bottom half.
    auto darkIn = [&](int32_t y0, int32_t y1) {
        // Rows run from y0 up to but not including y1, so the two halves share no row, even at an
        // odd height. Pixels take four bytes, and a first byte below 128 counts as dark.
        for (int32_t y = y0; y < y1; ++y)
            for (int32_t x = 0; x < w; ++x)
                if (pixels[(size_t(y) * w + x) * 4] < 128) return true;
        return false;
    };
    EXPECT_TRUE(darkIn(0, h / 2));
    EXPECT_TRUE(darkIn(h / 2, h));
}

// Status 2 stands for arguments that are missing or have unacceptable values, status 1 for
// well-formed ones naming a font or folder that does not exist.
TEST(TextTool, ArgumentErrors) {
    struct Case {
        std::vector<std::string> args;
        int status;
    };
    const Case cases[] = {
        {{"ui", "text", "x", "--dump"}, 2},                                 // no --gfx
        {{"ui", "text", "x", "--gfx", kGfx}, 2},                            // neither --dump nor --png
        {{"ui", "text", "x", "--gfx", kGfx, "--dump", "--align", "up"}, 2}, // unknown alignment
        {{"ui", "text", "x", "--gfx", kGfx, "--dump", "--scale", "0"}, 2},
        {{"ui", "text", "x", "--gfx", kGfx, "--dump", "--font", "nope"}, 1},
        {{"ui", "text", "x", "--gfx", "/nonexistent", "--dump"}, 1},
    };
    for (const Case& c : cases) {
        const kel::test::CToolResult r = kel::test::runProgram(HALMIRA_TOOL_PATH, c.args);
        EXPECT_EQ(r.status, c.status) << c.args.back() << "\n" << r.err;
    }
}

} // namespace

} // namespace texttooltest
