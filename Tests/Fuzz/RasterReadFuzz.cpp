// seeds: fuzz/raster
// Fuzz target for the raster's readers of outside bytes: the first byte picks the reader, the
// rest is its input. Colours and brushes are read from memory (a brush both in place and copied)
// and a brush that reads must stamp a stroke without touching memory outside its masks; PNG files
// are read through a scratch file. Failures are normal outcomes; crashes and sanitizer reports
// are not.
#include "Core/Base/CError.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CMemoryReaderStatic.h"
#include "Other/CBrush.h"
#include "Other/CColor.h"
#include "Other/CLinearBitmap.h"
#include "Platform/PngFile.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

using namespace kel;

namespace {

void strokeWith(const CBrush& brush) {
    CLinearBitmap bm;
    bm.resize(24, 20, true);
    const double pts[] = {-3, 4, 10.5, 9.25, 30, 15};
    CPathFill f;
    f.points = pts;
    f.count = 3;
    f.brush = &brush;
    CLinearBitmap::strokePath(bm, f, 0, 0, {0, 0, 24, 20});
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 20)) return 0;
    const uint8_t* body = data + 1;
    const int32_t n = int32_t(size - 1);
    switch (data[0] % 3) {
    case 0: {
        CMemoryReader in(body, n);
        CColor c;
        CError::destroy(c.read(in));
        break;
    }
    case 1: {
        // The in-place reader keeps pointing into the input, which outlives the brush here.
        CMemoryReaderStatic inPlace(body, n);
        CBrush a;
        if (CError* e = a.read(inPlace)) CError::destroy(e);
        else strokeWith(a);
        CMemoryReader copied(body, n);
        CBrush b;
        if (CError* e = b.read(copied)) CError::destroy(e);
        else strokeWith(b);
        break;
    }
    default: {
        static const std::string path = "/tmp/halmira-png-fuzz-" + std::to_string(getpid()) + ".png";
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f) std::abort();
        if (n > 0 && std::fwrite(body, 1, size_t(n), f) != size_t(n)) std::abort();
        std::fclose(f);
        std::vector<uint8_t> pixels;
        int32_t w = 0, h = 0;
        platform::readPngFile(path, pixels, w, h, nullptr);
        if (!pixels.empty() && pixels.size() != size_t(w) * 4 * size_t(h)) std::abort();
        break;
    }
    }
    return 0;
}
