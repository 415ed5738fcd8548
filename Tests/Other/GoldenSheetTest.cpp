// Golden sheets: strokes of several widths and scales, thin polylines, graph lines and graph
// fills drawn by the raster equal, pixel for pixel, reference sheets computed from the drawing
// rules by Tests/Data/Raster/golden_sheet.py (checked in beside it). The script is re-run to show
// that the checked-in sheets are its output. Also the PNG writer and reader round trip.
#include "Other/CBrush.h"
#include "Other/CColor.h"
#include "Other/CLinearBitmap.h"
#include "Platform/PngFile.h"
#include "RasterTestSupport.h"
#include "Support/FileBytes.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace goldensheettest {

using namespace kel;
using namespace rastertest;

namespace {

const std::string kDataDir = std::string(HALMIRA_TEST_DATA) + "/Raster";

using Points = std::vector<double>;

// Loops over the bitmap's current width and height, so the scenes resize first. Strokes and fills
// with an opacity below 1 need a known colour beneath them to give a predictable result.
void background(CLinearBitmap& bm, int r, int g, int b) {
    for (int y = 0; y < bm.height; ++y)
        for (int x = 0; x < bm.width; ++x) setPixel(bm, x, y, {r, g, b, 255});
}

// CPathFill takes a pointer to the colour, so the returned object has to be kept in a variable
// that lives until the routine has run.
CColor linear(int r, int g, int b) {
    CColor c;
    c.buildLinearRamp(r, g, b);
    return c;
}

// The scene of golden_sheet.py's strokes_sheet.
void drawStrokes(CLinearBitmap& bm) {
    // The size, colours and coordinates here have to agree with the script. A change on this side
    // alone makes the comparison with strokes.png fail.
    bm.resize(256, 200, false);
    background(bm, 16, 20, 24);
    const CColor colours[] = {linear(255, 255, 255), linear(255, 128, 0), linear(60, 200, 120),
                              linear(90, 140, 255)};
    const double widths[] = {1, 1.5, 3, 15};
    int i = 0;
    for (int scale = 1; scale <= 2; ++scale)
        for (int wi = 0; wi < 4; ++wi, ++i) {
            // Eight strokes get one band of 24 rows each. The last has i = 7, so it starts at 4 +
            // 7 * 24 = 172 and ends before row 196, inside the 200 rows.
            const int y0 = 4 + i * 24;
            Points pts;
            // The zigzag term (k * 7) % 5 - 2 runs from -2 to 2, so y stays between y0 + 7.77 and
            // y0 + 16.97. The fractions put the points off the pixel grid.
            for (int k = 0; k < 26; ++k)
                pts.push_back(4 + k * 9.7), pts.push_back(y0 + 12 + ((k * 7) % 5 - 2) * 2.3 + 0.37);
            // The first and last of the 26 points (the last is at indices 50 and 51) are moved to
            // x = -6.5 and x = 262.75, so each stroke crosses both sides of the 256-pixel sheet
            // and has to be clipped there.
            pts[0] = -6.5, pts[1] = y0 + 10.25;
            pts[50] = 262.75, pts[51] = y0 + 14.5;
            CPathFill f;
            f.points = pts.data();
            f.count = 26;
            f.color = &colours[wi];
            // Four widths per scale is an even number, so a width has the same opacity at both
            // scales: 1 and 3 are drawn at 1.0, 1.5 and 15 at 0.7. The ramp index has a cycle of
            // three instead, giving 200 for i = 0, 3 and 6.
            f.opacity = i % 2 == 0 ? 1.0 : 0.7;
            f.rampIndex = i % 3 ? 255 : 200;
            // The sizes asked for are 1, 1.5, 3, 15 and then 2, 3, 6, 30, so size 3 is requested
            // twice, once directly and once as 1.5 * 2.
            f.brush = &CBrushCache::getBrush(widths[wi] * scale);
            // The selector is handed f itself, so it is called once the fields are filled in.
            f.routine = selectPathRoutine(f, false, false, false);
            // The clip is x, y, width, height. It confines a stroke to its own band, which matters
            // for the size 30 brush, as that is larger than the 24 rows.
            f.routine(bm, f, 0, 0, {0, y0, 256, 24});
        }
}

// Filled by position in the calls below. Swapping two neighbouring doubles still compiles and only
// shows up as differing pixels, so keep the member order and the braces in step.
struct CGraphFillArgs {
    int r, g, b, index;
    double opacity;
    CRasterRect clip;
    double height, start, top, knee, position;
    bool alpha, edge;
};

// A null lower means there is no lower curve. The single point count comes from upper, so a lower
// curve is given with as many points as upper; the callers also use the same x for both.
void fillGraph(CLinearBitmap& bm, const Points& upper, const Points* lower, const CGraphFillArgs& a) {
    const CColor c = linear(a.r, a.g, a.b);
    CPathFill f;
    f.points = upper.data();
    f.lowerPoints = lower ? lower->data() : nullptr;
    f.hasLowerCurve = lower != nullptr;
    f.count = int32_t(upper.size() / 2);
    f.color = &c;
    f.rampIndex = a.index;
    f.opacity = a.opacity;
    f.gradientHeight = a.height;
    f.gradientStart = a.start;
    f.topFactor = a.top;
    f.kneeFactor = a.knee;
    f.kneePosition = a.position;
    f.alphaGradient = a.alpha;
    f.edgeRamp = a.edge;
    f.routine = selectPathRoutine(f, true, true, true);
    f.routine(bm, f, 0, 0, a.clip);
}

// Draws without a brush. The graph flag goes straight to the selector, and pts holds x and y in
// turn, so the count is half its size.
void thin(CLinearBitmap& bm, const Points& pts, const CColor& c, int index, double opacity, bool graph,
          const CRasterRect& clip, int dx = 0, int dy = 0) {
    CPathFill f;
    f.points = pts.data();
    f.count = int32_t(pts.size() / 2);
    f.color = &c;
    f.rampIndex = index;
    f.opacity = opacity;
    f.routine = selectPathRoutine(f, true, graph, false);
    f.routine(bm, f, dx, dy, clip);
}

// The scene of golden_sheet.py's curves_sheet.
void drawCurves(CLinearBitmap& bm) {
    bm.resize(200, 170, false);
    background(bm, 10, 12, 30);
    thin(bm, {3.5, 3.5, 60.2, 20.7, 30.1, 40.9, 199.9, 10.2}, linear(255, 255, 255), 255, 1.0, false,
         {0, 0, 200, 45});
    // The point (150.5, 30.5) appears twice to give a segment of zero length, and the line starts
    // at x = -10 and ends at x = 210, beyond both sides of the clip.
    thin(bm, {-10.0, 30.0, 20.5, 5.5, 80.25, 44.0, 120.0, 2.0, 150.5, 30.5, 150.5, 30.5, 210.0, 40.0},
         linear(255, 128, 0), 255, 0.6, false, {5, 0, 190, 45});
    Points g1, g2, u1, u2, l, u3, l3;
    for (int k = 0; k < 200; ++k) g1.push_back(k + 0.4), g1.push_back(double(60 + (k * 13) % 17 - 8) + 0.3);
    thin(bm, g1, linear(120, 255, 120), 255, 1.0, true, {0, 46, 200, 30});
    // The points run from x = -20.6 to x = 218.4, past both ends of the clip. This is the only
    // call with a non-zero dx and dy.
    for (int k = 0; k < 240; ++k) g2.push_back(k - 20.6), g2.push_back(70 - (k % 9) * 1.5);
    thin(bm, g2, linear(255, 80, 80), 230, 0.5, true, {10, 46, 180, 30}, 3, -2);
    // The four fills below differ in their switches. The two without a lower curve use the edge
    // ramp, first without and then with the alpha gradient; the two with a lower curve use one of
    // the switches each.
    for (int k = 0; k < 100; ++k) u1.push_back(k + 0.1), u1.push_back(100 + ((k * k) % 23) * 0.9);
    fillGraph(bm, u1, nullptr,
              {60, 120, 220, 200, 0.9, {0, 90, 100, 40}, 30, 95, 1.35, 0.85, 1.0, false, true});
    for (int k = 0; k < 100; ++k) u2.push_back(k + 100.7), u2.push_back(95 + (k * 7) % 30);
    fillGraph(bm, u2, nullptr,
              {255, 220, 90, 255, 0.8, {100, 90, 100, 40}, 20, 100, 1.0, 0.2, 0.5, true, true});
    // The curves cross on purpose. At k = 0 the upper y is 138 and the lower 150, but at k = 8
    // they are 146 and 150 - 3 * 3 = 141, so the order is reversed.
    for (int k = 0; k < 100; ++k) {
        u3.push_back(k - 0.2), u3.push_back(138 + k % 9);
        l3.push_back(k - 0.2), l3.push_back(150 - (k % 5) * 3);
    }
    fillGraph(bm, u3, &l3, {200, 90, 255, 255, 0.75, {0, 132, 100, 30}, 25, 130, 1.0, 0.3, 0.6, true, false});
    Points u4, l4;
    // These cross as well: k = 0 gives 140 and 146, k = 12 gives 152 and 141. The x values are
    // whole numbers here, unlike in the other fills.
    for (int k = 0; k < 100; ++k) {
        u4.push_back(k + 100.0), u4.push_back(140 + k % 13);
        l4.push_back(k + 100.0), l4.push_back(146 - k % 7);
    }
    fillGraph(bm, u4, &l4,
              {90, 255, 200, 255, 0.6, {100, 132, 100, 30}, 25, 130, 1.2, 0.6, 0.4, false, true});
}

// Four bytes per pixel, with rows following each other without padding, so pixel (x, y) starts at
// (y * width + x) * 4.
struct CSheet {
    std::vector<uint8_t> pixels;
    int32_t width = 0, height = 0;
};

// Uses EXPECT because the ASSERT macros need a function returning void. A failed read is recorded
// and the caller carries on with the sheet as it stands.
CSheet readSheet(const std::string& path) {
    CSheet s;
    std::string error;
    EXPECT_TRUE(platform::readPngFile(path, s.pixels, s.width, s.height, &error)) << error;
    return s;
}

// Compares RGB; reports the first differing pixels.
void expectSheetEquals(const CLinearBitmap& bm, const CSheet& ref, const std::string& name) {
    // The sizes have to match before the loops, which index the reference with the bitmap's
    // coordinates.
    ASSERT_EQ(bm.width, ref.width) << name;
    ASSERT_EQ(bm.height, ref.height) << name;
    int reported = 0, differing = 0;
    for (int y = 0; y < bm.height; ++y)
        for (int x = 0; x < bm.width; ++x) {
            const uint8_t* r = ref.pixels.data() + (size_t(y) * ref.width + x) * 4;
            const Pixel p = pixel(bm, x, y);
            if (p[0] != r[0] || p[1] != r[1] || p[2] != r[2]) {
                ++differing;
                // Only the first eight differences are printed, but all are counted for the total
                // below.
                if (reported++ < 8)
                    ADD_FAILURE() << name << " (" << x << ", " << y << "): drawn " << p[0] << "," << p[1]
                                  << "," << p[2] << " reference " << int(r[0]) << "," << int(r[1]) << ","
                                  << int(r[2]);
            }
        }
    EXPECT_EQ(differing, 0) << name;
}

TEST(GoldenSheet, StrokesEqualTheReference) {
    CLinearBitmap bm;
    drawStrokes(bm);
    expectSheetEquals(bm, readSheet(kDataDir + "/strokes.png"), "strokes");
}

TEST(GoldenSheet, CurvesEqualTheReference) {
    CLinearBitmap bm;
    drawCurves(bm);
    expectSheetEquals(bm, readSheet(kDataDir + "/curves.png"), "curves");
}

// The checked-in references are what the script makes (run with Debian's interpreter, which has
// numpy; the python3 first on PATH may not).
TEST(GoldenSheet, ReferencesAreTheScriptsOutput) {
    test::CTempFolder dir("golden");
    // With an empty path the outputs below would be aimed at the root folder, such as /ramps.txt.
    ASSERT_FALSE(dir.path().empty());
    // The first script is given a folder to write into, the second the name of its output file.
    const std::string scripts[][2] = {{"golden_sheet.py", dir.path()},
                                      {"ramp_reference.py", dir.path() + "/ramps.txt"}};
    for (const auto& s : scripts) {
        // The single quotes keep a path with spaces together as one shell argument.
        const std::string command = "/usr/bin/python3 '" + kDataDir + "/" + s[0] + "' '" + s[1] + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    for (const char* name : {"strokes.png", "curves.png"}) {
        const CSheet fresh = readSheet(dir.path() + "/" + name), stored = readSheet(kDataDir + "/" + name);
        EXPECT_EQ(fresh.width, stored.width) << name;
        EXPECT_EQ(fresh.height, stored.height) << name;
        // Compares decoded pixels and not file bytes, so a different PNG compression does not
        // matter. The ramps are text and are compared byte for byte.
        EXPECT_TRUE(fresh.pixels == stored.pixels) << name << " differs from the script's output";
    }
    auto slurp = [](const std::string& p) { return kel::test::readWholeFile(p); };
    EXPECT_EQ(slurp(dir.path() + "/ramps.txt"), slurp(kDataDir + "/ramps.txt"));
}

TEST(PngFile, WriteThenReadRoundTripsExactly) {
    test::CTempFolder dir("png");
    ASSERT_FALSE(dir.path().empty());
    // Odd sizes and a stride wider than the row: the padding is not written.
    const int w = 37, h = 11, stride = w * 4 + 12;
    std::vector<uint8_t> src(size_t(stride) * h);
    // Without the shifted term the pattern would repeat every 256 bytes. With a stride of 160, row
    // 8 starts at byte 1280 = 5 * 256 and would equal row 0, hiding a mix-up of rows; the term
    // sets it apart by 10.
    for (size_t i = 0; i < src.size(); ++i) src[i] = uint8_t(i * 131 + (i >> 7));
    const std::string path = dir.path() + "/round.png";
    std::string error;
    ASSERT_TRUE(platform::writePngFile(path, src.data(), w, h, stride, &error)) << error;
    std::vector<uint8_t> back;
    int32_t bw, bh;
    ASSERT_TRUE(platform::readPngFile(path, back, bw, bh, &error)) << error;
    ASSERT_EQ(bw, w);
    ASSERT_EQ(bh, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            for (int k = 0; k < 3; ++k)
                ASSERT_EQ(back[(size_t(y) * w + x) * 4 + k], src[size_t(y) * stride + x * 4 + k]);
            // The fourth source byte varies from pixel to pixel, yet alpha has to read back as
            // 255: the writer does not carry that byte over.
            ASSERT_EQ(back[(size_t(y) * w + x) * 4 + 3], 255);
        }
}

// A picture written over one that has a second name (a hard link) reaches both names.
TEST(PngFile, RewritingAPictureKeepsItsOtherName) {
    test::CTempFolder dir("png-link");
    ASSERT_FALSE(dir.path().empty());
    const std::string first = dir.path() + "/shot.png", second = dir.path() + "/shot-link.png";
    const uint8_t black[16] = {},
                  white[16] = {255, 255, 255, 0, 255, 255, 255, 0, 255, 255, 255, 0, 255, 255, 255, 0};
    std::string error;
    ASSERT_TRUE(platform::writePngFile(first, black, 2, 2, 8, &error)) << error;
    ASSERT_EQ(link(first.c_str(), second.c_str()), 0);
    // The second write has to go into the existing file. Putting a new file in its place would
    // leave the linked name with the black picture.
    ASSERT_TRUE(platform::writePngFile(first, white, 2, 2, 8, &error)) << error;
    for (const std::string& name : {first, second}) {
        std::vector<uint8_t> px;
        int32_t w = 0, h = 0;
        ASSERT_TRUE(platform::readPngFile(name, px, w, h, &error)) << name << ": " << error;
        // The white source has 0 in its fourth bytes, but 255 is expected in all 16 because the
        // picture reads back opaque.
        EXPECT_EQ(px, std::vector<uint8_t>(16, 255)) << name;
    }
    // Just the two names may remain, so a leftover temporary file would fail here.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);
}

TEST(PngFile, BadFilesFailWithAMessage) {
    test::CTempFolder dir("png");
    ASSERT_FALSE(dir.path().empty());
    std::string error;
    std::vector<uint8_t> px;
    int32_t w, h;
    EXPECT_FALSE(platform::readPngFile(dir.path() + "/missing.png", px, w, h, &error));
    EXPECT_NE(error.find("cannot open"), std::string::npos);
    { std::ofstream(dir.path() + "/text.png") << "not a png at all"; }
    EXPECT_FALSE(platform::readPngFile(dir.path() + "/text.png", px, w, h, &error));
    EXPECT_NE(error.find("not a PNG"), std::string::npos);
    // A real PNG cut short.
    const uint8_t pixels[16] = {};
    ASSERT_TRUE(platform::writePngFile(dir.path() + "/whole.png", pixels, 2, 2, 8, &error));
    // The cut below drops 20 bytes: the 12-byte IEND chunk that closes a PNG and the 8 bytes
    // before it.
    std::string bytes = kel::test::readWholeFile(dir.path() + "/whole.png");
    { std::ofstream(dir.path() + "/cut.png", std::ios::binary) << bytes.substr(0, bytes.size() - 20); }
    EXPECT_FALSE(platform::readPngFile(dir.path() + "/cut.png", px, w, h, &error));
    // A failed read must not hand back part of a picture.
    EXPECT_TRUE(px.empty());
    EXPECT_FALSE(platform::writePngFile(dir.path() + "/no/such/folder.png", pixels, 2, 2, 8, &error));
    // A width of zero has to be refused even though the folder exists.
    EXPECT_FALSE(platform::writePngFile(dir.path() + "/empty.png", pixels, 0, 2, 8, &error));
}

} // namespace

} // namespace goldensheettest
