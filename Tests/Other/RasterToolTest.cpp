// halmira-tool imageset show and font show, end to end: small hand-made files drawn into PNGs whose
// sizes and pixels follow from the grid and pen rules, the ranges listed, and bad input refused.
#include "Core/Base/CError.h"
#include "Core/Base/CString.h"
#include "Other/CFont.h"
#include "Other/CImage.h"
#include "Other/CImageLayer.h"
#include "Other/CImageSet.h"
#include "Platform/PngFile.h"
#include "Support/TempFolder.h"
#include "Support/ToolProcess.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace rastertooltest {

using namespace kel;
using kel::test::CToolResult;

namespace {

using Bytes = std::vector<uint8_t>;

// Builds a one-layer image at scale 2 with every pixel the same. The pattern must hold exactly bpp
// bytes, since the buffer grows by one pattern per pixel while the geometry counts bpp: 4 x 4 at 2
// bytes gives 32.
CImage* image(int w, int h, int bpp, const Bytes& pixel, int ox, int oy, double advance = 0) {
    Bytes px;
    for (int i = 0; i < w * h; ++i) px.insert(px.end(), pixel.begin(), pixel.end());
    auto* l = new CImageLayer();
    l->setGeometry(0, 2.0, w, h, ox, oy, 0, 0, 0, advance, bpp, -1, px.data(), 8 * bpp);
    l->pixels.allocate(int32_t(px.size()));
    std::copy(px.begin(), px.end(), l->pixels.data());
    auto* im = new CImage();
    im->addLayer(l);
    return im;
}

CToolResult run(const std::vector<std::string>& args) {
    return kel::test::runProgram(HALMIRA_TOOL_PATH, args);
}

struct Png {
    std::vector<uint8_t> px;
    int32_t w = 0, h = 0;
    // Drops the fourth byte of the pixel. Nothing checks the bounds, so callers compare w and h
    // first.
    std::array<int, 3> at(int x, int y) const {
        const uint8_t* p = &px[(size_t(y) * w + x) * 4];
        return {p[0], p[1], p[2]};
    }
};

Png readPng(const std::string& path) {
    Png p;
    // EXPECT rather than ASSERT, because ASSERT can't be used in a function that returns a value;
    // the size assertions after each call are what stop the test.
    EXPECT_TRUE(platform::readPngFile(path, p.px, p.w, p.h, nullptr)) << path;
    return p;
}

} // namespace

TEST(RasterTool, ImageSetShow) {
    test::CTempFolder dir("istool");
    ASSERT_FALSE(dir.path().empty());
    CImageSet set;
    set.setImage(1, image(4, 4, 2, {200, 255}, 0, 0));
    // Number 2 is left out, and the gap takes no cell in the grid.
    set.setImage(3, image(2, 2, 4, {10, 20, 30, 255}, 2, 2));
    set.ranges().findOrInsert(CString("a"))->value = {1, 3};
    set.ranges().findOrInsert(CString(""))->value = {1, 1};
    const std::string file = dir.file("t.is"), png = dir.file("t.png");
    ASSERT_EQ(set.saveToFile(CString(file.c_str())), nullptr);

    // Own scale: cells of 4 x 4 with 4 pixels of padding, two columns.
    CToolResult r = run({"imageset", "show", file, "--scale", "2", "--png", png});
    ASSERT_EQ(r.status, 0) << r.err;
    // Range a was inserted first but is listed last, so the output doesn't follow insertion order.
    EXPECT_EQ(r.out, " 1 1\na 1 3\n");
    Png p = readPng(png);
    // 4 + 4 + 4 + 4 + 4 across and 4 + 4 + 4 down: padding also runs around the outside.
    ASSERT_EQ(p.w, 20);
    ASSERT_EQ(p.h, 12);
    using P = std::array<int, 3>;
    EXPECT_EQ(p.at(4, 4), (P{200, 200, 200}));
    EXPECT_EQ(p.at(7, 7), (P{200, 200, 200}));
    EXPECT_EQ(p.at(8, 7), (P{128, 128, 128}));
    // The second cell starts at x = 12 and the image's offset of 2, 2 moves it to 14, 6. The bytes
    // 10, 20, 30 come back reversed, as the layer stores blue first.
    EXPECT_EQ(p.at(14, 6), (P{30, 20, 10}));
    EXPECT_EQ(p.at(15, 7), (P{30, 20, 10}));
    // Inside the second cell but left of its image, so the background shows.
    EXPECT_EQ(p.at(13, 6), (P{128, 128, 128}));

    // Scale 1: everything halves; a uniform image stays uniform.
    r = run({"imageset", "show", file, "--png", png});
    ASSERT_EQ(r.status, 0) << r.err;
    p = readPng(png);
    // Only the cells shrink, to 2 x 2; the padding stays 4, giving 4 + 2 + 4 + 2 + 4.
    ASSERT_EQ(p.w, 16);
    ASSERT_EQ(p.h, 10);
    EXPECT_EQ(p.at(4, 4), (P{200, 200, 200}));
    EXPECT_EQ(p.at(5, 5), (P{200, 200, 200}));

    // Status 1 is for a file that can't be loaded, 2 for missing or out-of-range arguments.
    EXPECT_EQ(run({"imageset", "show", dir.file("missing.is"), "--png", png}).status, 1);
    EXPECT_EQ(run({"imageset", "show", file}).status, 2);
    EXPECT_EQ(run({"imageset", "show", file, "--scale", "0", "--png", png}).status, 2);
}

TEST(RasterTool, FontShow) {
    test::CTempFolder dir("fonttool");
    ASSERT_FALSE(dir.path().empty());
    CFont font;
    font.setImage(65, image(4, 6, 1, {255}, 0, -6, 10));
    font.setImage(164, image(2, 2, 1, {255}, 0, -2, 4));
    // Ascent and descent are doubled at scale 2, while the glyphs' advances already count pixels
    // at that scale.
    font.ascent = 5;
    font.descent = 2;
    const std::string file = dir.file("t.fnt"), png = dir.file("t.png");
    ASSERT_EQ(font.saveToFile(CString(file.c_str())), nullptr);

    // Scale 2 (the glyphs' own): baseline at 4 + 10; A is 4 x 6 above it and advances 10, the
    // missing z draws glyph 164 (2 x 2, advance 4).
    const CToolResult r = run({"font", "show", file, "--scale", "2", "--text", "AzA", "--png", png});
    ASSERT_EQ(r.status, 0) << r.err;
    const Png p = readPng(png);
    // Advances 10 + 4 + 10 plus 4 of margin on each side; the height is (5 + 2) * 2 plus the same
    // margins.
    ASSERT_EQ(p.w, 24 + 8);
    ASSERT_EQ(p.h, 14 + 8);
    using P = std::array<int, 3>;
    const P black{0, 0, 0}, white{255, 255, 255};
    for (int x = 0; x < p.w; ++x)
        for (int y = 0; y < p.h; ++y) {
            const bool a1 = x >= 4 && x < 8 && y >= 8 && y < 14;
            // The pen stands at 4 + 10 = 14 here and at 14 + 4 = 18 for the second A.
            const bool fallback = x >= 14 && x < 16 && y >= 12 && y < 14;
            const bool a2 = x >= 18 && x < 22 && y >= 8 && y < 14;
            ASSERT_EQ(p.at(x, y), (a1 || fallback || a2) ? black : white) << x << "," << y;
        }
    EXPECT_EQ(run({"font", "show", file, "--png", png}).status, 2);
    // The PNG exists from the run above, so this refusal concerns its content, not a missing file.
    EXPECT_EQ(run({"font", "show", dir.file("t.png"), "--text", "A", "--png", png}).status, 1);
}

} // namespace rastertooltest
