// halmira-tool font build / imageset build: the editor's fonts and image sets, made at build time.
//   font build FACE.ttf --name NAME --height H --ascent A --descent D --extra E [--chars FILE]... OUT.fnt
//       renders the glyph set with FreeType at an em of 2 x H pixels (the stored scale 2.0). The set
//       is codes 32-126 and 160-255, U+2206, a few symbols, and every character of each --chars
//       file (UTF-8 text; numeric XML character references count too).
//   imageset build DESC OUT.is
//       draws the images of a description (see Gfx/Imagesets/README.md) at scale 2.0.
// Both write to a temporary name and rename when complete, so an interrupted or failed build never
// leaves half a file; a failure names the file (and line) and ends with status 1.
#include "ToolCommand.h"
#include "ToolSupport.h"

#include "Core/Base/CByteBuffer.h"
#include "Core/Base/CError.h"
#include "Core/Base/CString.h"
#include "Other/CFont.h"
#include "Other/CImage.h"
#include "Other/CImageLayer.h"
#include "Other/CImageSet.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace kel::tool {

namespace {

// The same text goes to usageError and to the command registration at the end of the file, so one
// edit changes both.
const char* const kFontUsage = "font build FACE.ttf --name NAME --height H --ascent A --descent D --extra E "
                               "[--chars FILE]... OUT.fnt";
const char* const kSetUsage = "imageset build DESC OUT.is";
constexpr double kStoredScale = 2.0;

// Status 2 marks a mistake on the command line, found before a file is read or written; failWith
// returns 1 for work that was started and failed.
int usageError(const char* command, const char* usage, const std::string& what) {
    std::fprintf(stderr, "%s: %s\nusage: halmira-tool %s\n", command, what.c_str(), usage);
    return 2;
}

int failWith(const char* command, const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", command, message.c_str());
    return 1;
}

// Saves the set under a temporary name beside `out`, then renames it over `out`.
int saveAtomically(const char* command, CImageSet& set, const std::string& out) {
    // The whole set is serialized in memory before a file is created, so an error here leaves the
    // disk untouched. The error's text is copied out before the error is destroyed.
    CByteBuffer bytes;
    if (CError* e = set.saveToBuffer(bytes)) {
        const CByteBuffer text = CByteBuffer::initUtf8(CError::getText(e));
        CError::destroy(e);
        return failWith(command, out + ": " + reinterpret_cast<const char*>(text.data()));
    }
    // The temporary file sits beside the target because rename cannot cross file systems, and the
    // process id in its name keeps two builds running at once from writing into the same file.
    const std::string tmp = out + ".tmp" + std::to_string(::getpid());
    FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f) return failWith(command, out + ": cannot create " + tmp);
    const bool written = std::fwrite(bytes.data(), 1, size_t(bytes.size()), f) == size_t(bytes.size());
    // The file is closed even after a short write, and the result counts: buffered bytes may fail
    // to reach the disk as late as fclose. The rename below runs only when both steps succeeded;
    // otherwise the temporary file is removed and the earlier output stays as it was.
    const bool closed = std::fclose(f) == 0;
    if (!written || !closed || std::rename(tmp.c_str(), out.c_str()) != 0) {
        std::remove(tmp.c_str());
        return failWith(command, out + ": cannot write");
    }
    return 0;
}

// The layer is handed over to the image, and the image in turn to the font; the callers keep no
// pointer and delete neither.
CImage* singleLayerImage(CImageLayer* layer) {
    auto* image = new CImage();
    image->addLayer(layer);
    return image;
}

// Copies a tightly packed buffer whose size is counted in bytes: width x height x bytes per pixel,
// matching the geometry set just before. An empty vector may have a null data pointer, hence the
// test before memcpy.
void setRawPixels(CImageLayer& layer, const std::vector<uint8_t>& px) {
    layer.pixels.allocate(int32_t(px.size()));
    if (!px.empty()) std::memcpy(layer.pixels.data(), px.data(), px.size());
}

// The whole text must be a number: "12px" stops at the p and fails, as does the empty text. strtod
// also reads "nan", "inf" and overflowing values such as 1e999, which isfinite refuses, so a
// successful parse never yields NaN; runFontBuild relies on that.
bool parseNumber(const std::string& text, double& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return *end == 0 && std::isfinite(value);
}

// ---- fonts ----------------------------------------------------------------------------------------

// Code points of UTF-8 text, plus those of numeric character references (&#N; and &#xH;).
void collectChars(const std::string& text, std::set<uint32_t>& codes) {
    // Walks the text one code point at a time, n being the bytes consumed, which must be at least
    // 1 for the loop to advance. A reference adds its target and is then read on as plain text:
    // "&#x2206;" adds U+2206, then the characters &, #, x, 2, 0, 6 and ; themselves.
    for (size_t i = 0; i < text.size();) {
        size_t n = 1;
        const uint32_t c = tool::decodeUtf8At(text, i, n);
        if (c == '&' && i + 2 < text.size() && text[i + 1] == '#') {
            const bool hex = text[i + 2] == 'x' || text[i + 2] == 'X';
            const size_t start = i + (hex ? 3 : 2);
            const size_t semi = text.find(';', start);
            // At most 8 digits may stand before the semicolon, so a distant semicolon in ordinary
            // text does not end a reference, and 8 hex digits still fit in 32 bits. "&#10;" gives
            // 10 and is dropped below as a control code; values from 0x110000 up lie beyond
            // Unicode.
            if (semi != std::string::npos && semi > start && semi - start <= 8) {
                char* end = nullptr;
                const std::string digits = text.substr(start, semi - start);
                const unsigned long v = std::strtoul(digits.c_str(), &end, hex ? 16 : 10);
                if (*end == 0 && v >= 32 && v < 0x110000) codes.insert(uint32_t(v));
            }
        }
        // Drops the control codes, such as the line breaks of the file, DEL, and 128 to 159.
        if (c >= 32 && c != 127 && !(c >= 128 && c < 160)) codes.insert(c);
        i += n;
    }
}

// The set absorbs duplicates: U+00B1 and U+00B5 already lie in 160 to 255, so the result has 95 +
// 96 + 8 = 199 codes. It iterates in ascending order, so the glyphs are made in the same order
// whatever the order of the --chars files.
std::set<uint32_t> baseGlyphSet() {
    std::set<uint32_t> codes;
    for (uint32_t c = 32; c <= 126; ++c) codes.insert(c);
    for (uint32_t c = 160; c <= 255; ++c) codes.insert(c);
    for (uint32_t c :
         {0x2206u, 0x2022u, 0x2014u, 0x00B1u, 0x00B5u, 0x221Eu, 0x2190u, 0x2192u, 0x2191u, 0x2193u})
        codes.insert(c);
    return codes;
}

// A glyph without ink: 3 x 3 pixels of zero coverage at the pen.
CImageLayer* emptyGlyph(double advance) {
    auto* layer = new CImageLayer();
    const std::vector<uint8_t> px(9, 0);
    // The arguments follow the order seen in finishLayer: slot, scale, size, offset, extent,
    // align, advance, bytes per pixel, level, data, bits per pixel. The offset of -3 puts the
    // bottom of the box on the baseline. The advance is kept, so a space still moves the pen.
    layer->setGeometry(0, kStoredScale, 3, 3, 0, -3, 0, 0, 0, advance, 1, 255, px.data(), 8);
    setRawPixels(*layer, px);
    return layer;
}

int runFontBuild(int argc, char** argv) {
    // argv: font build FACE [options] OUT
    std::string face, out, name;
    std::vector<std::string> charFiles;
    // NaN stands for "not given" and is tested after the loop. A repeated numeric option keeps its
    // last value, while --chars files add up.
    double height = NAN, ascent = NAN, descent = NAN, extra = NAN;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option takes the next argument as its value without looking at it, so negative
        // numbers such as "--descent -3" work. Options may stand before, between or after the two
        // file names; the first plain argument is the face, the second the output.
        if (arg.rfind("--", 0) == 0) {
            if (i + 1 >= argc) return usageError("font", kFontUsage, arg + " lacks its value");
            const std::string value = argv[++i];
            double* target = arg == "--height"    ? &height
                             : arg == "--ascent"  ? &ascent
                             : arg == "--descent" ? &descent
                             : arg == "--extra"   ? &extra
                                                  : nullptr;
            if (target) {
                if (!parseNumber(value, *target))
                    return usageError("font", kFontUsage, arg + " needs a number");
            } else if (arg == "--name") {
                name = value;
            } else if (arg == "--chars") {
                charFiles.push_back(value);
            } else {
                return usageError("font", kFontUsage, "unknown option " + arg);
            }
        } else if (face.empty()) {
            face = arg;
        } else if (out.empty()) {
            out = arg;
        } else {
            return usageError("font", kFontUsage, "too many files");
        }
    }
    if (face.empty() || out.empty() || name.empty() || std::isnan(height) || std::isnan(ascent) ||
        std::isnan(descent) || std::isnan(extra))
        return usageError("font", kFontUsage, "missing argument");
    // The limit keeps the em at 400 pixels or less. FreeType takes the size in 1/64 units and, at
    // 72 dpi, a point is a pixel: height 12 becomes 12 x 2 x 64 = 1536, an em of 24 pixels.
    if (!(height > 0 && height <= 200))
        return usageError("font", kFontUsage, "height must be above 0 and at most 200");

    std::set<uint32_t> codes = baseGlyphSet();
    // Read before FreeType starts, so an unreadable file can return directly with nothing to
    // release.
    for (const std::string& file : charFiles) {
        std::ifstream in(file, std::ios::binary);
        if (!in) return failWith("font", file + ": cannot read");
        std::stringstream text;
        text << in.rdbuf();
        collectChars(text.str(), codes);
    }

    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library)) return failWith("font", "FreeType does not start");
    FT_Face ft = nullptr;
    if (FT_New_Face(library, face.c_str(), 0, &ft)) {
        FT_Done_FreeType(library);
        return failWith("font", face + ": FreeType cannot open this face");
    }
    // Every exit after the face is open must go through this. The status is worked out first, as
    // the argument, so messages are printed and the font is saved before the release; the face
    // goes before its library.
    const auto done = [&](int status) {
        FT_Done_Face(ft);
        FT_Done_FreeType(library);
        return status;
    };
    // The em in 26.6 pixels: twice the nominal height, the stored glyphs being made for scale 2.
    if (FT_Set_Char_Size(ft, FT_F26Dot6(std::lround(height * kStoredScale * 64)), 0, 72, 72))
        return done(failWith("font", face + ": cannot be set to " + std::to_string(height * 2) + " pixels"));

    // The advance of glyphs the face lacks: that of its missing-glyph shape.
    double missingAdvance = 0;
    // Glyph 0 is the face's missing-glyph shape, and advances come in 1/64 pixel: 832 is 13
    // pixels. If even this glyph does not load, the advance stays 0 and missing characters take no
    // width.
    if (!FT_Load_Glyph(ft, 0, FT_LOAD_NO_HINTING)) missingAdvance = ft->glyph->advance.x / 64.0;

    CFont font;
    for (uint32_t code : codes) {
        const FT_UInt index = FT_Get_Char_Index(ft, code);
        // A character the face lacks is no error: it gets a blank image, so each code of the set
        // ends up with an entry in the font.
        if (index == 0) {
            font.setImage(int32_t(code), singleLayerImage(emptyGlyph(missingAdvance)));
            continue;
        }
        if (FT_Load_Glyph(ft, index, FT_LOAD_NO_HINTING | FT_LOAD_RENDER))
            return done(failWith("font", face + ": glyph U+" + std::to_string(code) + " does not render"));
        // The face has one glyph slot, overwritten by the next FT_Load_Glyph, so the metrics and
        // pixels must be copied out within this pass of the loop.
        const FT_GlyphSlot g = ft->glyph;
        const double advance = g->advance.x / 64.0;
        const FT_Bitmap& bm = g->bitmap;
        // A space has an advance but no bitmap. Other pixel modes are stored blank too, since the
        // copy below takes exactly one byte per pixel.
        if (bm.width == 0 || bm.rows == 0 || bm.pixel_mode != FT_PIXEL_MODE_GRAY) {
            font.setImage(int32_t(code), singleLayerImage(emptyGlyph(advance)));
            continue;
        }
        // The rows are packed without padding, while FreeType's rows lie pitch bytes apart: with
        // width 5 and pitch 8, row 2 moves from offset 16 to offset 10.
        std::vector<uint8_t> px(size_t(bm.width) * bm.rows);
        for (unsigned y = 0; y < bm.rows; ++y)
            std::memcpy(&px[size_t(y) * bm.width], bm.buffer + ptrdiff_t(y) * bm.pitch, bm.width);
        auto* layer = new CImageLayer();
        // FreeType counts bitmap_top upward from the baseline to the top row, while the layer's
        // offset counts downward, hence the sign: a top of 18 gives an offset of -18. Size, offset
        // and advance are in pixels at scale 2.
        layer->setGeometry(0, kStoredScale, int32_t(bm.width), int32_t(bm.rows), g->bitmap_left,
                           -g->bitmap_top, 0, 0, 0, advance, 1, 255, px.data(), 8);
        setRawPixels(*layer, px);
        font.setImage(int32_t(code), singleLayerImage(layer));
    }
    // The metrics are stored in nominal units as given, not doubled like the glyph geometry: a
    // font of height 12 keeps 12 here although its em was drawn at 24 pixels.
    font.ascent = ascent;
    font.descent = descent;
    font.extraMetric = extra;
    font.height = height;
    return done(saveAtomically("font", font, out));
}

// ---- image sets -----------------------------------------------------------------------------------

struct CPaint {
    double c[3] = {0, 0, 0}; // blue, green, red; a grey level (ramp index) is all three alike
    double a = 1;            // 0..1
};

// One layer being drawn: straight-alpha pixels at scale 2.
struct CCanvas {
    // Pixels are stored row by row, (x, y) at y * w + x, so the size and the vector must change
    // together, as the layer line in run does.
    int32_t w = 0, h = 0;
    std::vector<CPaint> px;

    // Source-over of `p` with coverage `cov` (0..1) at pixel (x, y).
    void blend(int32_t x, int32_t y, const CPaint& p, double cov) {
        // Clipping here lets shapes reach past the layer's edges.
        if (x < 0 || y < 0 || x >= w || y >= h || cov <= 0) return;
        CPaint& d = px[size_t(y) * w + x];
        // Half coverage of opaque black over opaque white gives sa 0.5, da 0.5, oa 1 and a level
        // of 127.5. Over an empty pixel da is 0, so the paint's colour is kept whole and only
        // alpha drops to 0.5; soft edges therefore take no tint from the cleared canvas. The test
        // below avoids dividing by zero when both are transparent.
        const double sa = p.a * cov, da = d.a * (1 - sa), oa = sa + da;
        if (oa <= 0) return;
        for (int k = 0; k < 3; ++k) d.c[k] = (p.c[k] * sa + d.c[k] * da) / oa;
        d.a = oa;
    }
};

struct CDescError {
    std::string message;
};

// Reads a description line by line in run: an image line starts an image, a layer line opens
// m_canvas, and draw blends shapes into it. finishLayer turns the canvas into bytes and adds them
// to m_image when the next layer, the next image or the end of the file comes. Methods return
// false with m_error set. One object serves one run, since the line count and the image numbers
// are not reset.
class CDescription {
public:
    CDescription(std::string file) : m_file(std::move(file)) {}

    // Parses and draws everything; false with m_error set on the first fault.
    bool run(CImageSet& set);
    const std::string& error() const { return m_error; }

private:
    using Args = std::vector<std::string>;
    // Returns false so that callers can write "return fail(...)" or "test || fail(...)". A later
    // call replaces the text, which lets a caller put a more specific message over the one from
    // number.
    bool fail(const std::string& what) {
        m_error = m_file + ":" + std::to_string(m_line) + ": " + what;
        return false;
    }
    bool number(const std::string& t, double& v) {
        return parseNumber(t, v) || fail("'" + t + "' is not a number");
    }
    // A length in units, as whole pixels at scale 2.
    bool pixels(const std::string& t, int32_t& v) {
        // "1.5" gives 3 pixels; "0.25" gives half a pixel and is refused. Negative values pass, as
        // offsets need them, so the layer size is checked for its sign separately in run.
        double d = 0;
        if (!number(t, d)) return false;
        const double p = d * kStoredScale;
        if (p != std::floor(p) || std::fabs(p) > 32767)
            return fail("'" + t + "' is not a whole number of pixels");
        v = int32_t(p);
        return true;
    }
    bool paint(const std::string& colour, const std::string& alpha, CPaint& p);
    bool finishLayer();
    bool draw(const Args& a);
    // Fills the pixels for which `inside(x, y)` holds at 4 x 4 sample points per pixel, over the
    // pixel box [x0, x1) x [y0, y1) (in pixels).
    template <class F>
    void cover(const CPaint& p, double x0, double y0, double x1, double y1, F inside);

    std::string m_file;
    std::string m_error;
    int m_line = 0;
    CImageSet* m_set = nullptr;
    // Already placed in the set when the image line is read; the layers are added to it through
    // this pointer afterwards.
    CImage* m_image = nullptr;
    int32_t m_imageNumber = -1;
    // Numbers defined so far: used to refuse a second definition and, at the end, to check that
    // the ranges name drawn images.
    std::set<int32_t> m_numbers;
    // The layer in progress.
    bool m_hasLayer = false;
    // State of the layer line, kept until finishLayer writes the layer. Each layer line resets the
    // optional fields, so nothing carries over from the layer before.
    int32_t m_bpp = 2, m_slot = 0, m_ox = 0, m_oy = 0, m_ew = 0, m_eh = 0, m_align = 0, m_level = -1;
    double m_advance = 0;
    CCanvas m_canvas;
};

bool CDescription::paint(const std::string& colour, const std::string& alpha, CPaint& p) {
    if (!colour.empty() && colour[0] == '#') {
        if (colour.size() != 7 || colour.find_first_not_of("0123456789abcdefABCDEF", 1) != std::string::npos)
            return fail("colour '" + colour + "' is not #RRGGBB");
        const unsigned long v = std::strtoul(colour.c_str() + 1, nullptr, 16);
        // The channels are stored blue first: "#FF8000" gives c[2] = 255, c[1] = 128, c[0] = 0.
        // finishLayer writes them out in the same order.
        p.c[2] = double((v >> 16) & 255), p.c[1] = double((v >> 8) & 255), p.c[0] = double(v & 255);
    } else {
        double level = 0;
        if (!number(colour, level)) return false;
        if (level < 0 || level > 255) return fail("level '" + colour + "' is outside 0 to 255");
        p.c[0] = p.c[1] = p.c[2] = level;
    }
    double a = 0;
    if (!number(alpha, a)) return false;
    if (a < 0 || a > 255) return fail("alpha '" + alpha + "' is outside 0 to 255");
    // Alpha is 0 to 255 in the text and 0 to 1 in the paint: 128 becomes about 0.502.
    p.a = a / 255.0;
    return true;
}

template <class F>
void CDescription::cover(const CPaint& p, double x0, double y0, double x1, double y1, F inside) {
    // The box is cut to the canvas, and nothing outside it is drawn, so callers must pass one that
    // holds the whole shape. A box of negative size draws nothing.
    const int32_t ix0 = std::max(0, int32_t(std::floor(x0))), iy0 = std::max(0, int32_t(std::floor(y0)));
    const int32_t ix1 = std::min(m_canvas.w, int32_t(std::ceil(x1))),
                  iy1 = std::min(m_canvas.h, int32_t(std::ceil(y1)));
    for (int32_t y = iy0; y < iy1; ++y)
        for (int32_t x = ix0; x < ix1; ++x) {
            // The samples lie at 0.125, 0.375, 0.625 and 0.875 of the pixel in both directions, so
            // coverage moves in steps of 1/16. A vertical edge through the middle of a pixel hits
            // 8 samples and gives 0.5.
            int hits = 0;
            for (int sy = 0; sy < 4; ++sy)
                for (int sx = 0; sx < 4; ++sx)
                    if (inside(x + (sx + 0.5) / 4, y + (sy + 0.5) / 4)) ++hits;
            m_canvas.blend(x, y, p, hits / 16.0);
        }
}

// Inside a rounded rectangle of corner radius r (all in pixels).
bool insideRoundRect(double x, double y, double rx, double ry, double rw, double rh, double r) {
    // A negative width or height fails this test for every point, which the frame drawing relies
    // on.
    if (x < rx || y < ry || x > rx + rw || y > ry + rh) return false;
    // Limiting r to half the shorter side keeps the bounds of the clamps below in order. The point
    // is measured against the nearest point of the rectangle shrunk by r: in a 10 x 10 box with r
    // 3, (0.5, 0.5) is measured from (3, 3), and 12.5 > 9 puts it outside; (0.5, 5) gives 6.25 and
    // is inside.
    r = std::max(0.0, std::min(r, std::min(rw, rh) / 2));
    const double cx = std::clamp(x, rx + r, rx + rw - r), cy = std::clamp(y, ry + r, ry + rh - r);
    return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r;
}

double segmentDistance(double px, double py, double x0, double y0, double x1, double y1) {
    const double dx = x1 - x0, dy = y1 - y0, len2 = dx * dx + dy * dy;
    // t is the projection on the segment, held to its ends: from (0, 0) to (10, 0), the point (13,
    // 4) gives 1.3, cut to 1, and a distance of 5. This gives lines round ends and joints; a
    // segment of no length acts as a point.
    const double t = len2 > 0 ? std::clamp(((px - x0) * dx + (py - y0) * dy) / len2, 0.0, 1.0) : 0.0;
    const double ex = x0 + t * dx - px, ey = y0 + t * dy - py;
    return std::sqrt(ex * ex + ey * ey);
}

// Expects at least the drawing's name in a and an open layer; run checks both. Arguments are
// checked before the canvas is touched.
bool CDescription::draw(const Args& a) {
    const std::string& op = a[0];
    const auto need = [&](size_t n) {
        return a.size() == n || fail(op + " takes " + std::to_string(n - 1) + " values");
    };
    std::vector<double> v; // the numbers in units, scaled to pixels where they are lengths
    // Appends to v, so the first number read becomes v[0]: argument 1 of a rect is v[0], its X.
    const auto nums = [&](size_t from, size_t to, bool lengths) {
        for (size_t i = from; i < to; ++i) {
            double d = 0;
            if (!number(a[i], d)) return false;
            v.push_back(lengths ? d * kStoredScale : d);
        }
        return true;
    };
    CPaint p;
    if (op == "rect" || op == "disc" || op == "frame" || op == "ring" || op == "shadow") {
        // rect X Y W H R COLOUR ALPHA; frame X Y W H R T COLOUR ALPHA; disc CX CY R COLOUR ALPHA;
        // ring CX CY R T COLOUR ALPHA; shadow X Y W H R SIGMA COLOUR ALPHA
        const size_t n = op == "rect" ? 8 : op == "frame" || op == "shadow" ? 9 : op == "disc" ? 6 : 7;
        // The count comes first because the paint is read from the last two words. For a rect n is
        // 8: words 1 to 5 are lengths, 6 the colour and 7 the alpha.
        if (!need(n) || !nums(1, n - 2, true) || !paint(a[n - 2], a[n - 1], p)) return false;
        if (op == "rect") {
            cover(p, v[0], v[1], v[0] + v[2], v[1] + v[3],
                  [&](double x, double y) { return insideRoundRect(x, y, v[0], v[1], v[2], v[3], v[4]); });
        } else if (op == "frame") {
            // The hole is the rectangle inset by t with its radius reduced by t, which keeps the
            // band even around the corners: 40 x 20 with radius 6 and t 2 leaves a hole of 36 x 16
            // with radius 4. When t exceeds half the shorter side the hole has a negative size and
            // the shape is filled.
            const double t = v[5];
            cover(p, v[0], v[1], v[0] + v[2], v[1] + v[3], [&](double x, double y) {
                return insideRoundRect(x, y, v[0], v[1], v[2], v[3], v[4]) &&
                       !insideRoundRect(x, y, v[0] + t, v[1] + t, v[2] - 2 * t, v[3] - 2 * t, v[4] - t);
            });
        } else if (op == "disc" || op == "ring") {
            // The ring's band lies inside the radius, from r - T to r. For a disc the inner limit
            // of -1 is below any distance, so there is no hole.
            const double r = v[2], inner = op == "ring" ? r - v[3] : -1;
            cover(p, v[0] - r, v[1] - r, v[0] + r, v[1] + r, [&](double x, double y) {
                const double d = std::hypot(x - v[0], y - v[1]);
                return d <= r && d >= inner;
            });
        } else {
            // A blurred alpha mask: the shape's coverage, then a separable Gaussian.
            const double sigma = v[5]; // in pixels, like the other lengths
            if (!(sigma > 0)) return fail("shadow needs a positive sigma");
            // The mask reaches 3 sigma beyond the layer, so that a piece cut from a larger
            // shadow blurs as the whole shadow would.
            const int32_t radius = int32_t(std::ceil(3 * sigma));
            const int32_t w = m_canvas.w + 2 * radius, h = m_canvas.h + 2 * radius;
            std::vector<double> mask(size_t(w) * h, 0), tmp(mask.size(), 0);
            for (int32_t y = 0; y < h; ++y)
                for (int32_t x = 0; x < w; ++x) {
                    int hits = 0;
                    for (int s = 0; s < 16; ++s)
                        hits += insideRoundRect(x - radius + (s % 4 + 0.5) / 4,
                                                y - radius + (s / 4 + 0.5) / 4, v[0], v[1], v[2], v[3], v[4]);
                    mask[size_t(y) * w + x] = hits / 16.0;
                }
            std::vector<double> k(size_t(2 * radius + 1));
            double sum = 0;
            for (int32_t i = -radius; i <= radius; ++i)
                sum += k[size_t(i + radius)] = std::exp(-0.5 * i * i / (sigma * sigma));
            // The weights are scaled to a sum of 1, so the inside of a large shape keeps full
            // coverage although the tails are cut off.
            for (double& e : k) e /= sum;
            // The horizontal pass covers all rows of the mask, margins included, because the
            // vertical pass reads radius rows above and below each layer row. Two passes cost 2 x
            // (2 x radius + 1) products per pixel instead of the square of the kernel size.
            for (int32_t y = 0; y < h; ++y)
                for (int32_t x = radius; x < w - radius; ++x) {
                    double s = 0;
                    for (int32_t i = -radius; i <= radius; ++i)
                        s += k[size_t(i + radius)] * mask[size_t(y) * w + x + i];
                    tmp[size_t(y) * w + x] = s;
                }
            for (int32_t y = radius; y < h - radius; ++y)
                for (int32_t x = radius; x < w - radius; ++x) {
                    double s = 0;
                    for (int32_t i = -radius; i <= radius; ++i)
                        s += k[size_t(i + radius)] * tmp[size_t(y + i) * w + x];
                    m_canvas.blend(x - radius, y - radius, p, std::min(1.0, s));
                }
        }
        return true;
    }
    if (op == "lgrad" || op == "rgrad") {
        // lgrad X0 Y0 X1 Y1 STOP...; rgrad CX CY R STOP...; a stop is POS:COLOUR:ALPHA (POS 0..1),
        // the stops in ascending order; the whole layer is painted.
        const size_t geometry = op == "lgrad" ? 5 : 4;
        if (a.size() < geometry + 2) return fail(op + " needs its geometry and at least two stops");
        if (!nums(1, geometry, true)) return false;
        std::vector<std::pair<double, CPaint>> stops;
        for (size_t i = geometry; i < a.size(); ++i) {
            const size_t c1 = a[i].find(':'), c2 = c1 == std::string::npos ? c1 : a[i].find(':', c1 + 1);
            if (c2 == std::string::npos) return fail("stop '" + a[i] + "' is not POS:COLOUR:ALPHA");
            double pos = 0;
            CPaint sp;
            if (!number(a[i].substr(0, c1), pos) ||
                !paint(a[i].substr(c1 + 1, c2 - c1 - 1), a[i].substr(c2 + 1), sp))
                return false;
            // Equal positions are allowed and make a hard edge between two colours.
            if (pos < 0 || pos > 1 || (!stops.empty() && pos < stops.back().first))
                return fail("stop positions must rise from 0 to 1");
            stops.emplace_back(pos, sp);
        }
        for (int32_t y = 0; y < m_canvas.h; ++y)
            for (int32_t x = 0; x < m_canvas.w; ++x) {
                // The gradient is sampled at pixel centres. A line or radius of no length gives t
                // = 0 for every pixel instead of a division by zero.
                const double cx = x + 0.5, cy = y + 0.5;
                double t = 0;
                if (op == "lgrad") {
                    const double dx = v[2] - v[0], dy = v[3] - v[1], len2 = dx * dx + dy * dy;
                    t = len2 > 0 ? ((cx - v[0]) * dx + (cy - v[1]) * dy) / len2 : 0;
                } else {
                    t = v[2] > 0 ? std::hypot(cx - v[0], cy - v[1]) / v[2] : 0;
                }
                t = std::clamp(t, 0.0, 1.0);
                // Finds the pair of stops around t: with stops at 0, 0.5 and 1, t = 0.6 ends at i
                // = 2 and f = 0.2. Outside the outer stops f is clamped, so their paint carries on
                // to the edge; for a pair at one position f is 1, which avoids dividing by zero.
                size_t i = 1;
                while (i + 1 < stops.size() && t > stops[i].first) ++i;
                const auto& [p0, s0] = stops[i - 1];
                const auto& [p1, s1] = stops[i];
                const double f = p1 > p0 ? std::clamp((t - p0) / (p1 - p0), 0.0, 1.0) : 1.0;
                CPaint q;
                for (int k = 0; k < 3; ++k) q.c[k] = s0.c[k] + (s1.c[k] - s0.c[k]) * f;
                q.a = s0.a + (s1.a - s0.a) * f;
                m_canvas.blend(x, y, q, 1.0);
            }
        return true;
    }
    if (op == "noise") {
        // noise SEED COLOUR SPREAD ALPHA: every pixel COLOUR +- SPREAD from a fixed generator.
        double seed = 0, spread = 0;
        if (!need(5) || !number(a[1], seed) || !number(a[3], spread) || !paint(a[2], a[4], p)) return false;
        // Unsigned arithmetic wraps, so the same seed gives the same pixels in every build. The
        // state runs on from pixel to pixel, row by row, so a change of the layer's width changes
        // the pattern.
        uint32_t state = uint32_t(int64_t(seed)) * 2654435761u + 1;
        for (int32_t y = 0; y < m_canvas.h; ++y)
            for (int32_t x = 0; x < m_canvas.w; ++x) {
                state = state * 1664525u + 1013904223u;
                // The upper 24 bits are used, as the low bits of such a generator repeat with
                // short periods; r lies in [-1, 1). One r moves all three channels: level 128 with
                // spread 10 and r = 0.5 becomes 133.
                const double r = ((state >> 8) / double(1 << 24)) * 2 - 1;
                CPaint q = p;
                for (double& c : q.c) c = std::clamp(c + r * spread, 0.0, 255.0);
                m_canvas.blend(x, y, q, 1.0);
            }
        return true;
    }
    if (op == "poly" || op == "line") {
        // poly COLOUR ALPHA X Y X Y X Y...; line WIDTH COLOUR ALPHA X Y X Y... (a polyline)
        const size_t first = op == "poly" ? 3 : 4;
        // After the name and the paint (and the width of a line) an even number of coordinates
        // must remain. This test also guarantees that the words read below exist.
        if (a.size() < first + (op == "poly" ? 6 : 4) || (a.size() - first) % 2)
            return fail(op + " needs its paint and " + (op == "poly" ? "three" : "two") + " or more points");
        double width = 0;
        if (op == "line" && (!number(a[1], width) || !(width > 0)))
            return fail("line needs a positive width");
        // The width is not read through nums, so it is scaled to pixels here.
        width *= kStoredScale;
        if (!paint(a[first - 2], a[first - 1], p) || !nums(first, a.size(), true)) return false;
        const size_t n = v.size() / 2;
        double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
        for (size_t i = 0; i < n; ++i) {
            x0 = std::min(x0, v[2 * i]), x1 = std::max(x1, v[2 * i]);
            y0 = std::min(y0, v[2 * i + 1]), y1 = std::max(y1, v[2 * i + 1]);
        }
        // The box of a line must also hold half its width around the points, with a pixel to
        // spare.
        const double grow = width / 2 + 1;
        if (op == "poly") {
            cover(p, x0, y0, x1, y1, [&](double x, double y) {
                // Each edge crossed to the right of the point flips the result; j starts at the
                // last point, so the outline closes itself. The first test skips horizontal edges,
                // which keeps the division away from zero.
                bool in = false; // even-odd rule
                for (size_t i = 0, j = n - 1; i < n; j = i++) {
                    const double xi = v[2 * i], yi = v[2 * i + 1], xj = v[2 * j], yj = v[2 * j + 1];
                    if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) in = !in;
                }
                return in;
            });
        } else {
            cover(p, x0 - grow, y0 - grow, x1 + grow, y1 + grow, [&](double x, double y) {
                // All segments are tested together in a single cover, so a half-transparent line
                // does not darken where its segments meet or cross.
                for (size_t i = 0; i + 1 < n; ++i)
                    if (segmentDistance(x, y, v[2 * i], v[2 * i + 1], v[2 * i + 2], v[2 * i + 3]) <=
                        width / 2)
                        return true;
                return false;
            });
        }
        return true;
    }
    return fail("unknown drawing '" + op + "'");
}

bool CDescription::finishLayer() {
    // With no layer open this is a success, so run may call it before every image and layer and at
    // the end.
    if (!m_hasLayer) return true;
    m_hasLayer = false;
    const int32_t w = m_canvas.w, h = m_canvas.h;
    std::vector<uint8_t> px(size_t(w) * h * size_t(m_bpp));
    for (size_t i = 0; i < size_t(w) * h; ++i) {
        const CPaint& c = m_canvas.px[i];
        const auto byte = [](double d) { return uint8_t(std::lround(std::clamp(d, 0.0, 255.0))); };
        uint8_t* o = &px[i * size_t(m_bpp)];
        // One byte per pixel keeps alpha alone, two keep the first channel as level plus alpha,
        // and four keep blue, green, red and alpha. Rounding is to the nearest: alpha 0.5 is 127.5
        // and becomes 128.
        const uint8_t alpha = byte(c.a * 255);
        if (m_bpp == 1)
            o[0] = alpha;
        else if (m_bpp == 2)
            o[0] = byte(c.c[0]), o[1] = alpha;
        else
            o[0] = byte(c.c[0]), o[1] = byte(c.c[1]), o[2] = byte(c.c[2]), o[3] = alpha;
    }
    auto* layer = new CImageLayer();
    layer->setGeometry(m_slot, kStoredScale, w, h, m_ox, m_oy, m_ew, m_eh, m_align, m_advance, m_bpp, m_level,
                       px.data(), 8 * m_bpp);
    setRawPixels(*layer, px);
    m_image->addLayer(layer);
    return true;
}

bool CDescription::run(CImageSet& set) {
    m_set = &set;
    std::ifstream in(m_file, std::ios::binary);
    if (!in) {
        m_error = m_file + ": cannot read";
        return false;
    }
    std::string text;
    while (std::getline(in, text)) {
        ++m_line;
        // The cut applies anywhere in the line. Words are then split at white space, which also
        // drops the carriage return of CRLF files; blank lines still count for the line numbers in
        // messages.
        const size_t hash = text.find("//");
        if (hash != std::string::npos) text.resize(hash);
        std::istringstream words(text);
        Args a;
        for (std::string w; words >> w;) a.push_back(w);
        if (a.empty()) continue;
        if (a[0] == "image") {
            double n = 0;
            if (a.size() != 2 || !number(a[1], n) || n < 0 || n > 65535 || n != std::floor(n))
                return fail("image takes one number from 0 to 65535");
            // Must run before m_image changes, as the open layer belongs to the previous image. It
            // also clears m_hasLayer, so a drawing right after an image line is refused.
            if (!finishLayer()) return false;
            if (!m_numbers.insert(int32_t(n)).second) return fail("image " + a[1] + " is defined twice");
            m_image = new CImage();
            m_imageNumber = int32_t(n);
            set.setImage(m_imageNumber, m_image);
        } else if (a[0] == "range") {
            // range NAME FIRST LAST, or range "" FIRST LAST for the empty name
            double first = 0, last = 0;
            if (a.size() != 4 || !number(a[2], first) || !number(a[3], last))
                return fail("range takes NAME FIRST LAST");
            // Splitting never yields an empty word, so two quotes stand for the empty name. A
            // range may come before its images, since it is checked after the last line; naming it
            // again replaces the earlier limits.
            const std::string name = a[1] == "\"\"" ? std::string() : a[1];
            set.ranges().findOrInsert(CString(name.c_str()))->value = {int32_t(first), int32_t(last)};
        } else if (a[0] == "layer") {
            // layer BPP SLOT W H [ox= oy= ew= eh= align= advance= level=]
            if (!m_image) return fail("layer before any image");
            // Must come before the new values are stored, because finishLayer still reads the old
            // m_bpp, offsets and canvas.
            if (!finishLayer()) return false;
            double bpp = 0, slot = 0;
            if (a.size() < 5 || !number(a[1], bpp) || !number(a[2], slot))
                return fail("layer takes BPP SLOT W H");
            if (bpp != 1 && bpp != 2 && bpp != 4) return fail("bytes per pixel must be 1, 2 or 4");
            int32_t w = 0, h = 0;
            if (!pixels(a[3], w) || !pixels(a[4], h)) return false;
            // At most 16777216 pixels, such as 4096 x 4096; the product is taken in 64 bits so
            // that it cannot overflow.
            if (w <= 0 || h <= 0 || int64_t(w) * h > (int64_t(1) << 24))
                return fail("layer size out of range");
            m_bpp = int32_t(bpp), m_slot = int32_t(slot);
            m_ox = m_oy = m_ew = m_eh = m_align = 0, m_level = -1, m_advance = 0;
            for (size_t i = 5; i < a.size(); ++i) {
                // A word without "=" becomes the key with an empty value, so a bare "ox" fails as
                // not being a number.
                const size_t eq = a[i].find('=');
                const std::string key = a[i].substr(0, eq),
                                  value = eq == std::string::npos ? "" : a[i].substr(eq + 1);
                double d = 0;
                if (key == "ox" || key == "oy" || key == "ew" || key == "eh") {
                    int32_t* t = key == "ox" ? &m_ox : key == "oy" ? &m_oy : key == "ew" ? &m_ew : &m_eh;
                    if (!pixels(value, *t)) return false;
                } else if (key == "align" || key == "level") {
                    if (!number(value, d) || d != std::floor(d)) return fail(key + " takes a whole number");
                    if (key == "align" && (d < 0 || d > 15)) return fail("align is 0 to 15");
                    if (key == "level" && (d < -1 || d > 255)) return fail("level is 0 to 255");
                    (key == "align" ? m_align : m_level) = int32_t(d);
                } else if (key == "advance") {
                    if (!number(value, d)) return false;
                    // Scaled to pixels like the offsets, but fractions of a pixel are allowed
                    // here.
                    m_advance = d * kStoredScale;
                } else {
                    return fail("unknown layer field '" + a[i] + "'");
                }
            }
            m_canvas.w = w, m_canvas.h = h;
            // The alpha of 0 is given explicitly because a default CPaint is opaque.
            m_canvas.px.assign(size_t(w) * h, CPaint{{0, 0, 0}, 0});
            m_hasLayer = true;
        } else {
            if (!m_hasLayer) return fail("drawing '" + a[0] + "' before any layer");
            if (!draw(a)) return false;
        }
    }
    // The last layer has no following line to close it.
    if (!finishLayer()) return false;
    // Each number from first to last must have been drawn: a range 10 to 12 without image 11
    // fails. No single line is to blame, so the message is built without a line number.
    for (const auto& node : set.ranges()) {
        const CImageSetRange& r = node.value;
        for (int32_t n = r.first; n <= r.last; ++n)
            if (!m_numbers.count(n)) {
                m_line = 0;
                m_error = m_file + ": range '" +
                          std::string(reinterpret_cast<const char*>(CByteBuffer::initUtf8(node.key).data())) +
                          "' names image " + std::to_string(n) + ", which is not drawn";
                return false;
            }
    }
    if (m_numbers.empty()) {
        m_error = m_file + ": no image";
        return false;
    }
    return true;
}

int runImageSetBuild(int argc, char** argv) {
    // The arguments begin with the two command words, so the description is argv[2] and the output
    // argv[3]. A failed run leaves the set partly filled; it is dropped without being saved.
    if (argc != 4) return usageError("imageset", kSetUsage, "expected: build DESC OUT.is");
    CImageSet set;
    CDescription desc(argv[2]);
    if (!desc.run(set)) return failWith("imageset", desc.error());
    return saveAtomically("imageset", set, argv[3]);
}

const CToolCommand s_fontBuild("font", "build", kFontUsage, runFontBuild);
const CToolCommand s_setBuild("imageset", "build", kSetUsage, runImageSetBuild);

} // namespace

} // namespace kel::tool
