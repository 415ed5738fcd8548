// The editor's generated fonts and image sets: the files the build made load and hold what the
// editor relies on (metrics, glyph layers, piece sizes), the generators give the same bytes twice,
// glyphs drawn by `font show` equal FreeType's own bitmaps composed here, the drawing primitives
// give what geometry says, and a bad face or description fails with its file and line and leaves
// no output behind.
#include "Core/Base/CError.h"
#include "Core/Base/CString.h"
#include "Other/CFont.h"
#include "Other/CImage.h"
#include "Other/CImageLayer.h"
#include "Other/CImageSet.h"
#include "Platform/PngFile.h"
#include "Support/TempFolder.h"
#include "Support/ToolProcess.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace assetstest {

using namespace kel;
using kel::test::CToolResult;

namespace {

const std::string kGfx = HALMIRA_GFX_BUILD_DIR;
const std::string kSource = HALMIRA_SOURCE_DIR;
const std::string kDejaVu = HALMIRA_DEJAVU_DIR;

CToolResult run(const std::vector<std::string>& args) {
    return kel::test::runProgram(HALMIRA_TOOL_PATH, args);
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// The nine fonts: face and the metrics every embedded font must carry (ascent, descent, extra,
// height in pixels at scale 1), as the editor's layout expects them.
struct FontCase {
    const char* name;
    const char* face;
    double ascent, descent, extra, height;
};
const FontCase kFonts[] = {
    {"base", "DejaVuSans.ttf", 14.5, 3.25, 3.0, 10.5},
    {"base_b", "DejaVuSans-Bold.ttf", 14.5, 3.25, 3.0, 10.5},
    {"compact", "DejaVuSansCondensed.ttf", 13.75, 3.375, 2.375, 10.5},
    {"compact-small", "DejaVuSansCondensed.ttf", 9.875, 2.375, 1.75, 7.5},
    {"micro", "DejaVuSansCondensed.ttf", 15.5, 2.25, 2.5, 11.5},
    {"micro-sm", "DejaVuSansCondensed.ttf", 12.375, 3.625, 2.0, 9.0},
    {"micro-sm2", "DejaVuSansCondensed.ttf", 10.375, 2.125, 1.625, 8.0},
    {"small", "DejaVuSans.ttf", 9.875, 2.375, 1.75, 7.5},
    {"title", "DejaVuSans-Bold.ttf", 16.625, 4.75, 3.5, 12.5},
};

std::vector<std::string> fontBuildArgs(const FontCase& f, const std::string& out) {
    auto num = [](double v) {
        std::ostringstream s;
        s << v;
        return s.str();
    };
    return {"font", "build", kDejaVu + "/" + f.face, "--name", f.name, "--height", num(f.height), "--ascent",
            num(f.ascent), "--descent", num(f.descent), "--extra", num(f.extra),
            // Both definition files, as the build passes them: the editor's accepted name
            // characters live in UserInterface.xml.
            "--chars", kSource + "/Product/SharedData.xml", "--chars", std::string(HALMIRA_UI_DEFINITION),
            out};
}

CError* loadFile(CImageSet& set, const std::string& path) {
    return set.loadFromResource(CString(path.c_str()));
}

const char* const kSets[] = {"colorpicker",  "winresize", "shadow",   "shadowhard", "texture",
                             "brennic",      "test",      "framex1",  "framex2",    "framedecor",
                             "popup",        "popup2",    "editbox",  "statusbar",  "groupcaption",
                             "instancename", "button",    "buttonab", "checkbox"};

} // namespace

TEST(Assets, FontsCarryTheirMetricsAndWellFormedGlyphs) {
    for (const FontCase& f : kFonts) {
        SCOPED_TRACE(f.name);
        CFont font;
        ASSERT_EQ(loadFile(font, kGfx + "/Fonts/" + f.name + ".fnt"), nullptr);
        EXPECT_EQ(font.ascent, f.ascent);
        EXPECT_EQ(font.descent, f.descent);
        EXPECT_EQ(font.extraMetric, f.extra);
        EXPECT_EQ(font.height, f.height);

        int glyphs = 0;
        for (int32_t c = 0; c < font.imageCount(); ++c) {
            const CImage* im = font.image(c);
            if (!im) continue;
            ++glyphs;
            ASSERT_EQ(im->layerCount(), 1) << c;
            const CImageLayer* l = im->layer(0);
            EXPECT_EQ(l->scale, 2.0) << c;
            EXPECT_EQ(l->colorSlot, 0) << c;
            EXPECT_EQ(l->level, 255) << c;
            EXPECT_EQ(l->bytesPerPixel, 1) << c;
            EXPECT_FALSE(l->isEncoded) << c;
            EXPECT_EQ(l->pixelSize(), l->width * l->height) << c;
            EXPECT_GT(l->advance, 0) << c;
        }
        // The printable ASCII and Latin-1 codes, the increment sign and the symbols all exist.
        for (int32_t c = 32; c <= 255; ++c)
            if (c <= 126 || c >= 160) {
                EXPECT_NE(font.image(c), nullptr) << c;
            }
        for (int32_t c : {0x2206, 0x2022, 0x2014, 0xB1, 0xB5, 0x221E, 0x2190, 0x2192, 0x2191, 0x2193})
            EXPECT_NE(font.image(c), nullptr) << c;
        EXPECT_GE(glyphs, 95 + 96 + 8);

        // The fall-back glyph has ink; the space is 3 x 3 of nothing and still advances.
        const CImageLayer* fallback = font.glyph(CFont::kFallbackGlyph);
        ASSERT_NE(fallback, nullptr);
        int ink = 0;
        for (int32_t i = 0; i < fallback->pixelSize(); ++i) ink += fallback->pixelData()[i] > 0;
        EXPECT_GT(ink, 0);
        const CImageLayer* space = font.glyph(' ');
        ASSERT_NE(space, nullptr);
        EXPECT_EQ(space->width, 3);
        EXPECT_EQ(space->height, 3);
        for (int32_t i = 0; i < 9; ++i) EXPECT_EQ(space->pixelData()[i], 0);
        EXPECT_GT(space->advance, 0);
    }
}

// Characters of the product's definition texts get glyphs, numeric references included; a face
// that lacks a character gets an empty placeholder, not glyph 164's ink.
TEST(Assets, FontGlyphSetFollowsTheCharactersFile) {
    test::CTempFolder dir("fontchars");
    const std::string chars = dir.file("chars.xml"), out = dir.file("t.fnt");
    // U+00C5 as UTF-8, U+03A9 as a decimal reference, U+4E00 (not in DejaVu Sans) as hex.
    writeFile(chars, "<a text=\"\xC3\x85 &#937; &#x4E00;\"/>");
    const CToolResult r =
        run({"font", "build", kDejaVu + "/DejaVuSans.ttf", "--name", "t", "--height", "10.5", "--ascent",
             "14.5", "--descent", "3.25", "--extra", "3", "--chars", chars, out});
    ASSERT_EQ(r.status, 0) << r.err;
    CFont font;
    ASSERT_EQ(loadFile(font, out), nullptr);
    EXPECT_NE(font.image(0xC5), nullptr);
    ASSERT_NE(font.image(937), nullptr);
    EXPECT_GT(font.glyph(937)->width, 3);
    ASSERT_NE(font.image(0x4E00), nullptr);
    const CImageLayer* missing = font.glyph(0x4E00);
    EXPECT_EQ(missing->width, 3);
    EXPECT_EQ(missing->height, 3);
    EXPECT_GT(missing->advance, 0);
    EXPECT_EQ(font.image(0x4E01), nullptr);
}

TEST(Assets, GeneratorsAreReproducible) {
    test::CTempFolder dir("assetsrepro");
    for (const FontCase& f : {kFonts[0], kFonts[4]}) {
        SCOPED_TRACE(f.name);
        const std::string a = dir.file(std::string(f.name) + "-a.fnt"),
                          b = dir.file(std::string(f.name) + "-b.fnt");
        ASSERT_EQ(run(fontBuildArgs(f, a)).status, 0);
        ASSERT_EQ(run(fontBuildArgs(f, b)).status, 0);
        const std::string bytes = readFile(a);
        EXPECT_FALSE(bytes.empty());
        EXPECT_EQ(bytes, readFile(b));
        EXPECT_EQ(bytes, readFile(kGfx + "/Fonts/" + f.name + ".fnt"));
    }
    for (const char* name : kSets) {
        SCOPED_TRACE(name);
        const std::string desc = kSource + "/Gfx/Imagesets/" + name + ".isd";
        const std::string a = dir.file(std::string(name) + "-a.is"),
                          b = dir.file(std::string(name) + "-b.is");
        ASSERT_EQ(run({"imageset", "build", desc, a}).status, 0);
        ASSERT_EQ(run({"imageset", "build", desc, b}).status, 0);
        const std::string bytes = readFile(a);
        EXPECT_FALSE(bytes.empty());
        EXPECT_EQ(bytes, readFile(b));
        EXPECT_EQ(bytes, readFile(kGfx + "/Imagesets/" + name + ".is"));
    }
}

// `font show` at the glyphs' own scale against a picture composed here from FreeType's bitmaps
// and advances: the pen starts 4 pixels in, the baseline lies round(2 x ascent) below the 4-pixel
// margin, and a coverage c of black over white gives 255 - ceil(255 c / 256) (nothing below 4,
// solid from 254 on).
TEST(Assets, FontShowEqualsFreeTypeComposition) {
    test::CTempFolder dir("fontshow");
    const std::u32string text = U"Halmira 1.5 dB ±∞ → gjÅ¤ Wave";
    std::string utf8;
    for (char32_t c : text) {
        if (c < 0x80)
            utf8 += char(c);
        else if (c < 0x800)
            utf8 += char(0xC0 | (c >> 6)), utf8 += char(0x80 | (c & 63));
        else
            utf8 += char(0xE0 | (c >> 12)), utf8 += char(0x80 | ((c >> 6) & 63)),
                utf8 += char(0x80 | (c & 63));
    }
    for (const FontCase& f : {kFonts[0], kFonts[1], kFonts[5]}) {
        SCOPED_TRACE(f.name);
        const std::string png = dir.file(std::string(f.name) + ".png");
        const CToolResult r = run({"font", "show", kGfx + "/Fonts/" + f.name + ".fnt", "--scale", "2",
                                   "--text", utf8, "--png", png});
        ASSERT_EQ(r.status, 0) << r.err;
        std::vector<uint8_t> px;
        int32_t w = 0, h = 0;
        ASSERT_TRUE(platform::readPngFile(png, px, w, h, nullptr));

        FT_Library lib = nullptr;
        ASSERT_EQ(FT_Init_FreeType(&lib), 0);
        FT_Face face = nullptr;
        ASSERT_EQ(FT_New_Face(lib, (kDejaVu + "/" + f.face).c_str(), 0, &face), 0);
        ASSERT_EQ(FT_Set_Char_Size(face, FT_F26Dot6(std::lround(f.height * 2 * 64)), 0, 72, 72), 0);
        double total = 0;
        for (char32_t c : text) {
            ASSERT_EQ(FT_Load_Char(face, c, FT_LOAD_NO_HINTING), 0);
            total += face->glyph->advance.x / 64.0;
        }
        const int32_t rw = int32_t(std::ceil(total - 1e-9)) + 8,
                      rh = int32_t(std::ceil(2 * (f.ascent + f.descent))) + 8;
        ASSERT_EQ(w, rw);
        ASSERT_EQ(h, rh);
        std::vector<uint8_t> ref(size_t(rw) * rh, 255);
        const int32_t baseline = 4 + int32_t(std::lround(2 * f.ascent));
        double pen = 4;
        for (char32_t c : text) {
            ASSERT_EQ(FT_Load_Char(face, c, FT_LOAD_NO_HINTING | FT_LOAD_RENDER), 0);
            const FT_GlyphSlot g = face->glyph;
            const int32_t x0 = int32_t(std::lround(pen)) + g->bitmap_left, y0 = baseline - g->bitmap_top;
            for (unsigned y = 0; y < g->bitmap.rows; ++y)
                for (unsigned x = 0; x < g->bitmap.width; ++x) {
                    const int cov = g->bitmap.buffer[y * g->bitmap.pitch + int(x)];
                    const int32_t X = x0 + int32_t(x), Y = y0 + int32_t(y);
                    if (X < 0 || Y < 0 || X >= rw || Y >= rh || cov <= 3) continue;
                    uint8_t& d = ref[size_t(Y) * rw + X];
                    d = cov >= 254 ? 0 : uint8_t(d - (d * cov + 255) / 256);
                }
            pen += g->advance.x / 64.0;
        }
        FT_Done_Face(face);
        FT_Done_FreeType(lib);
        int differing = 0;
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                const uint8_t* p = &px[(size_t(y) * w + x) * 4];
                const uint8_t want = ref[size_t(y) * rw + x];
                if (p[0] != want || p[1] != want || p[2] != want) {
                    if (++differing <= 5)
                        ADD_FAILURE() << "pixel " << x << "," << y << " " << int(p[0]) << " != " << int(want);
                }
            }
        EXPECT_EQ(differing, 0);
    }
}

TEST(Assets, ImageSetsLoadWithWholePixelBlocks) {
    for (const char* name : kSets) {
        SCOPED_TRACE(name);
        CImageSet set;
        ASSERT_EQ(loadFile(set, kGfx + "/Imagesets/" + name + ".is"), nullptr);
        int images = 0;
        for (int32_t n = 0; n < set.imageCount(); ++n) {
            const CImage* im = set.image(n);
            if (!im) continue;
            ++images;
            ASSERT_GE(im->layerCount(), 1);
            for (int32_t i = 0; i < im->layerCount(); ++i) {
                const CImageLayer* l = im->layer(i);
                EXPECT_EQ(l->scale, 2.0);
                EXPECT_FALSE(l->isEncoded);
                EXPECT_EQ(l->pixelSize(), l->width * l->height * l->bytesPerPixel);
            }
        }
        EXPECT_GE(images, 1);
        for (const auto& node : set.ranges())
            for (int32_t n = node.value.first; n <= node.value.last; ++n)
                EXPECT_NE(set.image(n), nullptr) << n;
    }
}

// The picker's pieces at the stored scale: the 256 x 256 square, the strip 32 units wide beside
// it and the 32 x 512 marker strip, all full colour. Hue runs from red at the top through blue
// (hue 2/3, a third of the way down) to red at the bottom; white fades out to the right of the
// square and black fades in towards its bottom.
TEST(Assets, ColorPickerPieces) {
    CImageSet set;
    ASSERT_EQ(loadFile(set, kGfx + "/Imagesets/colorpicker.is"), nullptr);
    struct Piece {
        const char* range;
        int32_t w, h;
    };
    for (const Piece& p : {Piece{"square", 512, 512}, Piece{"hue", 64, 512}, Piece{"marker", 64, 1024}}) {
        SCOPED_TRACE(p.range);
        const CImage* im = set.image(set.findRange(CString(p.range)));
        ASSERT_NE(im, nullptr);
        for (int32_t i = 0; i < im->layerCount(); ++i) {
            EXPECT_EQ(im->layer(i)->width, p.w);
            EXPECT_EQ(im->layer(i)->height, p.h);
            EXPECT_EQ(im->layer(i)->bytesPerPixel, 4);
        }
    }
    const auto bgra = [](const CImageLayer* l, int32_t x, int32_t y) {
        const uint8_t* q = l->pixelData() + (size_t(y) * l->width + x) * 4;
        return std::vector<int>{q[0], q[1], q[2], q[3]};
    };
    const CImageLayer* hue = set.image(set.findRange("hue"))->layer(0);
    // Pixel centres half a pixel in: a sixth of the way to magenta at the top is 6 x 0.5 / 512
    // of full blue, and as much green at the bottom, coming from yellow.
    const int edge = int(std::lround(255 * 6 * 0.5 / 512));
    EXPECT_EQ(bgra(hue, 10, 0), (std::vector<int>{edge, 0, 255, 255}));
    EXPECT_EQ(bgra(hue, 10, 511), (std::vector<int>{0, edge, 255, 255}));
    // Row 170.5 of 512 is a third of the way down: blue, at hue 2/3.
    const std::vector<int> blue = bgra(hue, 10, 170);
    EXPECT_GE(blue[0], 250);
    EXPECT_LE(blue[2], 5);
    const CImage* square = set.image(set.findRange("square"));
    ASSERT_EQ(square->layerCount(), 2);
    EXPECT_EQ(bgra(square->layer(0), 0, 100), (std::vector<int>{255, 255, 255, 255}));
    EXPECT_EQ(bgra(square->layer(0), 511, 100)[3], 0);
    EXPECT_EQ(bgra(square->layer(1), 100, 0)[3], 0);
    EXPECT_EQ(bgra(square->layer(1), 100, 511), (std::vector<int>{0, 0, 0, 255}));
}

TEST(Assets, TestSetReachesEveryLayerKindAndAlignment) {
    CImageSet set;
    ASSERT_EQ(loadFile(set, kGfx + "/Imagesets/test.is"), nullptr);
    std::vector<bool> kinds(5, false), aligns(16, false);
    for (int32_t n = 0; n < set.imageCount(); ++n)
        if (const CImage* im = set.image(n))
            for (int32_t i = 0; i < im->layerCount(); ++i) {
                kinds[size_t(im->layer(i)->bytesPerPixel)] = true;
                aligns[size_t(im->layer(i)->align)] = true;
            }
    EXPECT_TRUE(kinds[1] && kinds[2] && kinds[4]);
    for (int a : {0, 1, 2, 4, 5, 6, 8, 9, 10}) EXPECT_TRUE(aligns[size_t(a)]) << a;
}

// The primitives against geometry: a rectangle covers exactly its pixels, a disc's coverage adds
// up to its area, a two-stop gradient is linear at pixel centres, a blurred mask keeps the
// shape's total alpha, frame and layer fields come through in pixels at scale 2.
TEST(Assets, DrawingPrimitives) {
    test::CTempFolder dir("isprims");
    const std::string desc = dir.file("p.isd"), out = dir.file("p.is");
    writeFile(desc, "image 1\n"
                    "layer 2 4 8 8 ox=1 oy=-0.5 ew=2 eh=3 align=10 advance=5.25\n"
                    "rect 1 1 3 2 0 77 255\n"
                    "image 2\n"
                    "layer 1 0 16 16\n"
                    "disc 8 8 6 0 255\n"
                    "image 3\n"
                    "layer 4 0 32 1\n"
                    "lgrad 0 0 32 0 0:#000000:255 1:#ff0000:255\n"
                    "image 4\n"
                    "layer 1 0 24 24\n"
                    "shadow 8 8 8 8 0 1.5 0 255\n"
                    "range \"\" 1 4\n");
    const CToolResult r = run({"imageset", "build", desc, out});
    ASSERT_EQ(r.status, 0) << r.err;
    CImageSet set;
    ASSERT_EQ(loadFile(set, out), nullptr);

    const CImageLayer* rect = set.image(1)->layer(0);
    EXPECT_EQ(rect->colorSlot, 4);
    EXPECT_EQ(rect->width, 16);
    EXPECT_EQ(rect->height, 16);
    EXPECT_EQ(rect->offsetX, 2);
    EXPECT_EQ(rect->offsetY, -1);
    EXPECT_EQ(rect->extraWidth, 4);
    EXPECT_EQ(rect->extraHeight, 6);
    EXPECT_EQ(rect->align, 10);
    EXPECT_EQ(rect->advance, 10.5);
    for (int32_t y = 0; y < 16; ++y)
        for (int32_t x = 0; x < 16; ++x) {
            const uint8_t* q = rect->pixelData() + (y * 16 + x) * 2;
            const bool in = x >= 2 && x < 8 && y >= 2 && y < 6;
            EXPECT_EQ(q[1], in ? 255 : 0) << x << "," << y;
            if (in) {
                EXPECT_EQ(q[0], 77);
            }
        }

    const CImageLayer* disc = set.image(2)->layer(0);
    double area = 0;
    for (int32_t i = 0; i < disc->pixelSize(); ++i) area += disc->pixelData()[i] / 255.0;
    EXPECT_NEAR(area, M_PI * 12 * 12, M_PI * 12 * 12 * 0.01);

    const CImageLayer* grad = set.image(3)->layer(0);
    for (int32_t x = 0; x < 64; ++x) {
        const uint8_t* q = grad->pixelData() + x * 4;
        EXPECT_EQ(q[2], std::lround(255 * (x + 0.5) / 64)) << x;
        EXPECT_EQ(q[0], 0);
        EXPECT_EQ(q[3], 255);
    }

    const CImageLayer* shadow = set.image(4)->layer(0);
    double total = 0;
    for (int32_t i = 0; i < shadow->pixelSize(); ++i) total += shadow->pixelData()[i] / 255.0;
    EXPECT_NEAR(total, 16 * 16, 16 * 16 * 0.01);
    // Symmetric about the centre of the 48 x 48 layer.
    for (int32_t y = 0; y < 48; ++y)
        for (int32_t x = 0; x < 48; ++x)
            EXPECT_NEAR(shadow->pixelData()[y * 48 + x], shadow->pixelData()[(47 - y) * 48 + (47 - x)], 1);
}

// A failing generator ends with status 1, names the file (and line), and never replaces or
// leaves an output.
TEST(Assets, GeneratorFailuresLeaveNoOutput) {
    test::CTempFolder dir("isfail");
    struct Case {
        const char* text;
        const char* message; // expected in the error after "d.isd:"
    };
    const Case cases[] = {
        {"image 1\nlayer 3 0 4 4\n", "2: bytes per pixel must be 1, 2 or 4"},
        {"image 1\nlayer 2 0 4 4\nrect 0 0 4 4 0 300 255\n", "3: level '300' is outside 0 to 255"},
        {"image 1\nlayer 2 0 4.25 4\n", "2: '4.25' is not a whole number of pixels"},
        {"image 1\nlayer 2 0 4 4\nblob 1 2\n", "3: unknown drawing 'blob'"},
        {"rect 0 0 1 1 0 0 255\n", "1: drawing 'rect' before any layer"},
        {"image 1\nimage 1\n", "2: image 1 is defined twice"},
        {"image 1\nlayer 4 0 4 4\nlgrad 0 0 4 0 0.5:#ff0000:255 0.2:#00ff00:255\n",
         "3: stop positions must rise"},
        {"image 1\nlayer 2 0 4 4\nrange x 1 2\n", " range 'x' names image 2, which is not drawn"},
        {"", " no image"},
    };
    const std::string out = dir.file("o.is");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string desc = dir.file("d.isd");
        writeFile(desc, c.text);
        writeFile(out, "previous");
        const CToolResult r = run({"imageset", "build", desc, out});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(desc + ":" + c.message), std::string::npos) << r.err;
        EXPECT_EQ(readFile(out), "previous");
    }
    std::error_code ec;
    int leftovers = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path(), ec))
        leftovers += e.path().filename().string().find(".tmp") != std::string::npos;
    EXPECT_EQ(leftovers, 0);

    // A face FreeType cannot open, and a missing characters file.
    const std::string notAFace = dir.file("face.ttf"), fnt = dir.file("f.fnt");
    writeFile(notAFace, "not a face");
    CToolResult r = run({"font", "build", notAFace, "--name", "x", "--height", "10", "--ascent", "1",
                         "--descent", "1", "--extra", "1", fnt});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(notAFace + ": FreeType cannot open"), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(fnt));
    r = run({"font", "build", kDejaVu + "/DejaVuSans.ttf", "--name", "x", "--height", "10", "--ascent", "1",
             "--descent", "1", "--extra", "1", "--chars", dir.file("none.txt"), fnt});
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(std::filesystem::exists(fnt));
    // Usage errors are status 2.
    EXPECT_EQ(run({"font", "build", kDejaVu + "/DejaVuSans.ttf", fnt}).status, 2);
    EXPECT_EQ(run({"imageset", "build", dir.file("d.isd")}).status, 2);
}

// The checker on the product's definitions and on small fixtures, each with one reference that
// does not resolve: status 1 and the file, line and name of the fault.
TEST(Assets, CheckerPassesTheProductAndNamesEveryBrokenReference) {
    CToolResult r = run({"assets", "check", "--gfx", kGfx, kSource + "/Product/SharedData.xml"});
    EXPECT_EQ(r.status, 0) << r.err;

    test::CTempFolder dir("assetscheck");
    std::filesystem::create_directories(dir.file("Fonts"));
    std::filesystem::create_directories(dir.file("Imagesets"));
    // A font of the base glyph set only (no Greek), and a set of images 1 and 2 in range "a".
    ASSERT_EQ(run({"font", "build", kDejaVu + "/DejaVuSans.ttf", "--name", "f", "--height", "10.5",
                   "--ascent", "14.5", "--descent", "3.25", "--extra", "3", dir.file("Fonts/f.fnt")})
                  .status,
              0);
    writeFile(dir.file("s.isd"), "image 1\nlayer 2 0 2 2\nimage 2\nlayer 2 0 2 2\nrange a 1 2\n");
    ASSERT_EQ(run({"imageset", "build", dir.file("s.isd"), dir.file("Imagesets/s.is")}).status, 0);

    struct Case {
        const char* fontFile;
        const char* element; // line 9 of the fixture
        const char* fault;   // "" when the check passes
    };
    const Case cases[] = {
        {"f.fnt",
         "<v image-set=\"shared::is.s\" image-set-range=\"a\" title=\"Gain &#177;&#x221E; "
         "[IMG=is.s#a:Col]\"/>",
         ""},
        {"f.fnt", "<v image-set=\"shared::is.nope\"/>", ":9: image set not declared: 'shared::is.nope'"},
        {"f.fnt", "<v title=\"[IMG=is.s#zz:Col]\"/>", ":9: range not in image set 'is.s': 'zz'"},
        {"f.fnt", "<v image-set=\"is.s\" image-set-range=\"a\" image-set-index=\"5\"/>",
         ":9: image not in image set 'is.s': 6 (range 'a')"},
        {"f.fnt", "<v title=\"\xCE\xA9 ok\"/>", ":9: no glyph for U+03A9 in font 'font.base.regular'"},
        {"f.fnt", "<v>text &#937;</v>", ":9: no glyph for U+03A9 in font 'font.base.regular'"},
        {"none.fnt", "<v/>", ":3: file missing or unreadable: '../../../Gfx/Fonts/none.fnt'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.element);
        const std::string defs = dir.file("defs.xml");
        writeFile(defs,
                  std::string(
                      "<definitions>\n"
                      "  <core:object name=\"font\"><font name=\"base\">\n"
                      "    <core:object name=\"regular\" is-font-style=\"true\" file=\"../../../Gfx/Fonts/") +
                      c.fontFile +
                      "\"/>\n"
                      "  </font></core:object>\n"
                      "  <core:object name=\"is\">\n"
                      "    <imageset name=\"s\" file=\"../../../Gfx/Imagesets/s.is\"/>\n"
                      "  </core:object>\n"
                      "  <!-- a comment with [IMG=is.gone#x] is not a reference -->\n" +
                      c.element + "\n</definitions>\n");
        r = run({"assets", "check", "--gfx", dir.path(), defs});
        if (!*c.fault) {
            EXPECT_EQ(r.status, 0) << r.err;
            continue;
        }
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(defs + c.fault), std::string::npos) << r.err;
    }
    EXPECT_EQ(run({"assets", "check", dir.path()}).status, 2);
}

// Every character a name field accepts (the editor definitions' one list) has a glyph of its own
// in the fonts the build makes, so a typed name never shows a stand-in; the digits are among them,
// since the names the product gives carry them.
TEST(Assets, EveryAcceptedNameCharacterHasAGlyph) {
    const std::string all = readFile(HALMIRA_UI_DEFINITION);
    const std::string key = "name=\"text-chars\" name-field=\"";
    const size_t start = all.find(key);
    ASSERT_NE(start, std::string::npos);
    const size_t from = start + key.size(), to = all.find('"', from);
    std::string value = all.substr(from, to - from);
    for (const auto& [entity, c] : {std::pair<std::string, std::string>{"&quot;", "\""}, {"&amp;", "&"}})
        for (size_t at = value.find(entity); at != std::string::npos; at = value.find(entity, at))
            value.replace(at, entity.size(), c);
    CString chars;
    chars.setFromUtf8(value.data(), int32_t(value.size()));
    ASSERT_GT(chars.length(), 60);
    for (char digit = '0'; digit <= '9'; ++digit) EXPECT_NE(value.find(digit), std::string::npos) << digit;
    for (const char* name : {"base", "compact"}) {
        SCOPED_TRACE(name);
        CFont font;
        ASSERT_EQ(loadFile(font, kGfx + "/Fonts/" + name + ".fnt"), nullptr);
        for (int32_t i = 0; i < chars.length(); ++i) {
            const char32_t c = chars.charAt(i);
            SCOPED_TRACE(int(c));
            EXPECT_LT(int32_t(c), font.imageCount());
            const CImage* image = font.image(int32_t(c));
            ASSERT_NE(image, nullptr);
            EXPECT_GT(image->layerCount(), 0);
        }
    }
}

} // namespace assetstest
