// halmira-tool imageset / font: draws image sets and fonts through the scaled copies and the
// run-length blits into a PNG, so that art and glyphs can be checked before any view exists.
//   imageset show FILE.is [--scale S] --png OUT   every image in a grid in number order (cells
//                                                 as large as the largest frame); the ranges,
//                                                 one "name first last" line each, on stdout
//   font show FILE.fnt [--scale S] --text TEXT --png OUT
//                                                 TEXT glyph by glyph from the pen on the
//                                                 baseline (the ascent below the top), glyph
//                                                 164 for codes the font lacks
// One- and two-byte layers are drawn with a linear white ramp on mid grey (the level shows as
// brightness); glyphs black on white. A file that does not read ends with the framework's error
// message and status 1.
#include "ToolCommand.h"

#include "Core/Base/CByteBuffer.h"
#include "Core/Base/CError.h"
#include "Core/Base/CString.h"
#include "Other/CColor.h"
#include "Other/CFont.h"
#include "Other/CImage.h"
#include "Other/CImageLayer.h"
#include "Other/CImageSet.h"
#include "Other/CLinearBitmap.h"
#include "Other/CPreparedImage.h"
#include "Platform/PngFile.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace kel::tool {

namespace {

const char* const kImageSetUsage = "imageset show FILE.is [--scale S] [--png OUT] [--raw OUT]";
const char* const kFontUsage =
    "font show FILE.fnt [--scale S] --text TEXT --png OUT | font show FILE.fnt --raw OUT";
constexpr int32_t kPad = 4;

int usageError(const char* command, const char* usage, const char* what) {
    std::fprintf(stderr, "%s: %s\nusage: halmira-tool %s\n", command, what, usage);
    return 2;
}

int fail(const char* command, CError* error) {
    const CByteBuffer utf8 = CByteBuffer::initUtf8(CError::getText(error));
    std::fprintf(stderr, "%s: %s", command, reinterpret_cast<const char*>(utf8.data()));
    CError::destroy(error);
    return 1;
}

struct CShowArgs {
    std::string file;
    std::string png;
    std::string raw;
    std::string text;
    bool hasText = false;
    double scale = 1.0;
};

// "show FILE [--scale S] [--text T] --png OUT"; an error text or null.
const char* parseShow(int argc, char** argv, bool wantText, CShowArgs& args) {
    if (argc < 3 || std::strcmp(argv[1], "show") != 0) return "expected: show FILE";
    args.file = argv[2];
    for (int i = 3; i < argc; ++i) {
        const std::string opt = argv[i];
        if (i + 1 >= argc) return "an option lacks its value";
        const char* value = argv[++i];
        if (opt == "--scale") {
            char* end = nullptr;
            args.scale = std::strtod(value, &end);
            if (!*value || *end || !(args.scale >= 0.1 && args.scale <= 16)) return "scale must be 0.1 to 16";
        } else if (opt == "--png") {
            args.png = value;
        } else if (opt == "--raw") {
            args.raw = value;
        } else if (opt == "--text" && wantText) {
            args.text = value;
            args.hasText = true;
        } else {
            return "unknown option";
        }
    }
    if (args.png.empty() && args.raw.empty()) return "--png OUT or --raw OUT is required";
    if (wantText && !args.png.empty() && !args.hasText) return "--text TEXT is required";
    return nullptr;
}

int writePng(const char* command, const CLinearBitmap& bm, const std::string& path) {
    std::string error;
    if (!platform::writePngFile(path, bm.pixels, bm.width, bm.height, bm.stride, &error)) {
        std::fprintf(stderr, "%s: %s\n", command, error.c_str());
        return 1;
    }
    return 0;
}

void fill(CLinearBitmap& bm, uint8_t r, uint8_t g, uint8_t b) {
    for (int32_t i = 0; i < bm.width * bm.height; ++i) {
        uint8_t* p = bm.pixels + 4 * i;
        p[0] = r;
        p[1] = g;
        p[2] = b;
        p[3] = 255;
    }
}

int32_t ceilPositive(double v) {
    return v > 0 ? int32_t(std::ceil(v - 1e-9)) : 0;
}

// The raw layers of a set, for the Python references that compose pieces independently: per
// layer, little-endian int32 image number, colour slot, bytes per pixel, width, height, offset x,
// offset y, align and level (the ramp entry a frame fills its centre with), the layer scale as a
// float64, then width x height x bytes-per-pixel bytes.
bool writeRawLayers(const CImageSet& set, const std::string& path) {
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) return false;
    bool ok = true;
    auto put = [&](const void* p, size_t n) { ok = ok && std::fwrite(p, 1, n, out) == n; };
    for (int32_t n = 0; n < set.imageCount(); ++n) {
        const CImage* image = set.image(n);
        if (!image) continue;
        for (int32_t i = 0; i < image->layerCount(); ++i) {
            const CImageLayer* l = image->layer(i);
            const int32_t fields[9] = {n,          l->colorSlot, l->bytesPerPixel, l->width, l->height,
                                       l->offsetX, l->offsetY,   l->align,         l->level};
            uint8_t bytes[sizeof fields];
            for (size_t k = 0; k < 9; ++k)
                for (size_t b = 0; b < 4; ++b) bytes[4 * k + b] = uint8_t(uint32_t(fields[k]) >> (8 * b));
            put(bytes, sizeof bytes);
            uint64_t bits = 0;
            std::memcpy(&bits, &l->scale, sizeof bits);
            uint8_t scale[8];
            for (size_t b = 0; b < 8; ++b) scale[b] = uint8_t(bits >> (8 * b));
            put(scale, sizeof scale);
            put(l->pixelData(), size_t(l->width) * size_t(l->height) * size_t(l->bytesPerPixel));
        }
    }
    return std::fclose(out) == 0 && ok;
}

int runImageSet(int argc, char** argv) {
    CShowArgs args;
    if (const char* what = parseShow(argc, argv, false, args))
        return usageError("imageset", kImageSetUsage, what);
    CImageSet set;
    if (CError* e = set.loadFromResource(CString(args.file.c_str()))) return fail("imageset", e);

    for (const auto& node : set.ranges()) {
        const CByteBuffer name = CByteBuffer::initUtf8(node.key);
        std::printf("%s %d %d\n", name.size() > 0 ? reinterpret_cast<const char*>(name.data()) : "",
                    node.value.first, node.value.last);
    }
    if (!args.raw.empty() && !writeRawLayers(set, args.raw)) {
        std::fprintf(stderr, "imageset: cannot write %s\n", args.raw.c_str());
        return 1;
    }
    if (args.png.empty()) return 0;

    // Cells as large as the largest frame (and every layer's reach) at the scale.
    std::vector<int32_t> numbers;
    int32_t cellW = 1, cellH = 1;
    for (int32_t n = 0; n < set.imageCount(); ++n) {
        const CImage* image = set.image(n);
        if (!image) continue;
        numbers.push_back(n);
        for (int32_t k = 0; k < image->layerCount(); ++k) {
            const CImageLayer* l = image->layer(k);
            const double f = args.scale * l->invScale;
            cellW = std::max({cellW, ceilPositive((l->width + l->extraWidth) * f),
                              ceilPositive((l->offsetX + l->width) * f)});
            cellH = std::max({cellH, ceilPositive((l->height + l->extraHeight) * f),
                              ceilPositive((l->offsetY + l->height) * f)});
        }
    }
    const int32_t count = int32_t(numbers.size());
    const int32_t columns = std::max(1, int32_t(std::ceil(std::sqrt(double(count)))));
    const int32_t rows = std::max(1, (count + columns - 1) / columns);
    const int64_t w = int64_t(columns) * (cellW + kPad) + kPad, h = int64_t(rows) * (cellH + kPad) + kPad;
    if (w * h > (int64_t(1) << 28)) {
        std::fprintf(stderr, "imageset: the sheet of %lld x %lld pixels is too large\n", (long long)w,
                     (long long)h);
        return 1;
    }
    CLinearBitmap bm;
    bm.resize(int32_t(w), int32_t(h), true);
    fill(bm, 128, 128, 128);
    CColor white;
    white.buildLinearRamp(255, 255, 255);
    for (int32_t i = 0; i < count; ++i) {
        const CImage* image = set.image(numbers[size_t(i)]);
        const int32_t x = kPad + (i % columns) * (cellW + kPad), y = kPad + (i / columns) * (cellH + kPad);
        const CRasterRect cell{x, y, cellW, cellH};
        for (int32_t k = 0; k < image->layerCount(); ++k) {
            CImageLayer* copy = image->layer(k)->getScaledCopy(args.scale);
            CPreparedImage prepared;
            prepared.setup(copy, &white, false, 1.0);
            // A layer reaching outside its frame (shadows) is cut at the cell.
            bm.drawPreparedImage(prepared, x, y, cell);
        }
    }
    return writePng("imageset", bm, args.png);
}

// The code points of UTF-8 text; a byte that starts no valid sequence stands for itself.
std::vector<int32_t> codePoints(const std::string& text) {
    std::vector<int32_t> out;
    for (size_t i = 0; i < text.size();) {
        const uint8_t b = uint8_t(text[i]);
        int32_t extra = b >= 0xF0 && b < 0xF8 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
        int32_t cp = extra == 3 ? b & 7 : extra == 2 ? b & 15 : extra == 1 ? b & 31 : b;
        bool ok = i + size_t(extra) < text.size() || extra == 0;
        for (int32_t k = 1; ok && k <= extra; ++k) {
            const uint8_t c = uint8_t(text[i + size_t(k)]);
            if ((c & 0xC0) != 0x80) ok = false;
            cp = cp << 6 | (c & 63);
        }
        if (!ok) {
            cp = b;
            extra = 0;
        }
        out.push_back(cp);
        i += size_t(extra) + 1;
    }
    return out;
}

int runFont(int argc, char** argv) {
    CShowArgs args;
    if (const char* what = parseShow(argc, argv, true, args)) return usageError("font", kFontUsage, what);
    CFont font;
    if (CError* e = font.loadFromResource(CString(args.file.c_str()))) return fail("font", e);

    if (!args.raw.empty()) {
        // The glyph layers as `imageset show --raw` writes a set's, and on the output the line
        // metrics and every glyph's advance (which the raw layout has no field for).
        std::printf("metrics %.17g %.17g %.17g %.17g\n", font.ascent, font.descent, font.extraMetric,
                    font.height);
        for (int32_t n = 0; n < font.imageCount(); ++n) {
            const CImage* image = font.image(n);
            if (image && image->layerCount() > 0)
                std::printf("glyph %d %.17g\n", n, image->layer(0)->advance);
        }
        if (!writeRawLayers(font, args.raw)) {
            std::fprintf(stderr, "font: cannot write %s\n", args.raw.c_str());
            return 1;
        }
        if (args.png.empty()) return 0;
    }
    const std::vector<int32_t> codes = codePoints(args.text);
    double width = 0;
    for (int32_t c : codes)
        if (const CImageLayer* g = font.glyph(c)) width += g->advance * g->invScale * args.scale;
    const double ascent = font.ascent * args.scale, descent = font.descent * args.scale;
    const int64_t w = ceilPositive(width) + 2 * kPad, h = ceilPositive(ascent + descent) + 2 * kPad;
    if (w * h > (int64_t(1) << 28) || !(ascent >= 0 && descent >= 0)) {
        std::fprintf(stderr, "font: the text does not fit a picture\n");
        return 1;
    }
    CLinearBitmap bm;
    bm.resize(int32_t(w), int32_t(h), true);
    fill(bm, 255, 255, 255);
    CColor black;
    black.buildLinearRamp(0, 0, 0);
    const CRasterRect all{0, 0, bm.width, bm.height};
    const int32_t baseline = kPad + int32_t(std::lround(ascent));
    double pen = kPad;
    for (int32_t c : codes) {
        const CImageLayer* g = font.glyph(c);
        if (!g) continue;
        CImageLayer* copy = const_cast<CImageLayer*>(g)->getScaledCopy(args.scale);
        CPreparedImage prepared;
        prepared.setup(copy, &black, false, 1.0);
        bm.drawPreparedImage(prepared, int32_t(std::lround(pen)), baseline, all);
        pen += g->advance * g->invScale * args.scale;
    }
    return writePng("font", bm, args.png);
}

const CToolCommand s_imageset("imageset", kImageSetUsage, runImageSet);
const CToolCommand s_font("font", kFontUsage, runFont);

} // namespace

} // namespace kel::tool
