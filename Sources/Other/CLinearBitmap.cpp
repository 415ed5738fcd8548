/*
 * Manages a bitmap's pixel block and does the plain drawing on it: fills, lines, copies and blends
 * of 32-bit pixels. Opacities become fixed-point alphas that choose the path: fills and bitmap
 * blends do nothing below kMinAlpha, values from kStoreAlpha up are stored directly, and the rest
 * go through the blend kernels. Rectangle drawing expects its area to lie inside the bitmap and
 * asserts it, while blitFrom clips instead. Copies may resize the destination first, and must
 * check afterwards that the memory was obtained. The last function picks the routine that draws a
 * path.
 */
#include "Other/CLinearBitmap.h"

#include "Core/Base/KelAssert.h"
#include "Other/CColor.h"
#include "Other/CStrokeBuffer.h"
#include "Other/RasterBlend.h"

#include <algorithm>
#include <cstring>

namespace kel {

// Converts to fixed point with 32768 as 1.0, so 0.5 gives 16384. Nothing is clamped here.
int32_t alphaOf(double opacity) {
    return roundHalfAway(opacity * 32768.0);
}

CLinearBitmap::~CLinearBitmap() {
    CMemoryPool::free(pixels);
    freeStrokeBuffer();
    // The scratch table starts inside the object, and only a grown one belongs to the pool.
    if (m_scratch != m_scratchInline) CMemoryPool::free(m_scratch);
}

void CLinearBitmap::freeStrokeBuffer() {
    poolDelete(strokeBuffer);
    strokeBuffer = nullptr;
}

// Replaces the block without freeing the old one, which the caller must have released or kept
// elsewhere. The stride becomes exactly w * 4, with no gap between rows.
void CLinearBitmap::setPixelsWithoutFree(uint8_t* p, int32_t w, int32_t h) {
    pixels = p;
    width = w;
    height = h;
    stride = w * 4;
}

// Old pixels are not carried over to a new size. An unchanged size returns early with the pixels
// untouched, even when clear is set, so clear affects new blocks only.
CError* CLinearBitmap::resize(int32_t w, int32_t h, bool clear) {
    // A size such as 0 x 5 becomes 0 x 0, giving empty bitmaps a single form.
    if (w <= 0 || h <= 0) w = h = 0;
    if (w == width && h == height) return nullptr;
    CMemoryPool::free(pixels);
    // Leaves a consistent empty bitmap in case the allocation below fails.
    setPixelsWithoutFree(nullptr, 0, 0);
    if (w == 0) return nullptr;
    // Widened before multiplying: 40000 x 20000 pixels take 3,200,000,000 bytes, more than an
    // int32_t holds.
    const size_t bytes = static_cast<size_t>(w) * 4 * static_cast<size_t>(h);
    auto* p = static_cast<uint8_t*>(CMemoryPool::alloc(bytes));
    if (!p) return nullptr; // an exhausted pool is the pool's failure; the bitmap stays empty
    if (clear) std::memset(p, 0, bytes);
    setPixelsWithoutFree(p, w, h);
    return nullptr;
}

bool CLinearBitmap::containsRect(const CRasterRect& r) const {
    // An empty rectangle counts as contained wherever it lies.
    if (r.width <= 0 || r.height <= 0) return true;
    return r.x >= 0 && r.y >= 0 && int64_t(r.x) + r.width <= width && int64_t(r.y) + r.height <= height;
}

namespace {

// Pixel blocks come from the pool (16-byte aligned) with a stride of whole pixels, so rows are
// 32-bit words. Fills store 64 bytes per step through 128-bit vectors (the x86-64 baseline has
// them), which keeps them near the speed of a block copy.
typedef uint32_t CVec4 __attribute__((vector_size(16)));

// Writes through memcpy because a row that starts at an arbitrary x need not be 16-byte aligned.
// For 23 pixels the loops store 16, then 4, then 3 single ones.
void storeRow(uint8_t* dst, int64_t count, uint32_t value) {
    const CVec4 v = {value, value, value, value};
    int64_t i = 0;
    for (; i + 16 <= count; i += 16) {
        std::memcpy(dst + 4 * i, &v, 16);
        std::memcpy(dst + 4 * i + 16, &v, 16);
        std::memcpy(dst + 4 * i + 32, &v, 16);
        std::memcpy(dst + 4 * i + 48, &v, 16);
    }
    for (; i + 4 <= count; i += 4) std::memcpy(dst + 4 * i, &v, 16);
    for (; i < count; ++i) std::memcpy(dst + 4 * i, &value, 4);
}

} // namespace

void CLinearBitmap::fillRect(const CRasterRect& r, const CColor& color, int32_t index, double opacity) {
    if (r.width <= 0 || r.height <= 0) return;
    KEL_ASSERT(containsRect(r));
    const int32_t a = alphaOf(color.opacity * opacity);
    if (a < kMinAlpha) return;
    // The top byte is forced to 255, so filled pixels are opaque whatever the colour entry holds
    // there.
    const uint32_t value = color.entryOrWhite(index) | 0xFF000000u;
    if (a >= kStoreAlpha && r.x == 0 && r.width == width) {
        // Whole rows lie back to back: one run.
        storeRow(pixelAt(0, r.y), int64_t(width) * r.height, value);
        return;
    }
    const CBlendKernels& k = blendKernels();
    for (int32_t y = r.y; y < r.y + r.height; ++y) {
        if (a >= kStoreAlpha)
            storeRow(pixelAt(r.x, y), r.width, value);
        else
            k.blendConst(pixelAt(r.x, y), r.width, value, a);
    }
}

namespace {

uint32_t opaqueValue(int32_t red, int32_t green, int32_t blue) {
    // Lays the bytes out in memory order, red first. Each component keeps its low 8 bits, so 256
    // would become 0.
    const uint8_t b[4] = {uint8_t(red), uint8_t(green), uint8_t(blue), 255};
    uint32_t v;
    std::memcpy(&v, b, 4);
    return v;
}

} // namespace

// Both ends are included: x1 = 2 and x2 = 5 draw four pixels. The alpha is already in the
// fixed-point scale of alphaOf, and low values are not filtered out here.
void CLinearBitmap::drawHLine(int32_t x1, int32_t x2, int32_t y, int32_t red, int32_t green, int32_t blue,
                              int32_t alpha) {
    if (x2 < x1) return;
    KEL_ASSERT(containsRect({x1, y, x2 - x1 + 1, 1}));
    const uint32_t value = opaqueValue(red, green, blue);
    if (alpha >= kStoreAlpha)
        storeRow(pixelAt(x1, y), x2 - x1 + 1, value);
    else
        blendKernels().blendConst(pixelAt(x1, y), x2 - x1 + 1, value, alpha);
}

void CLinearBitmap::drawVLine(int32_t x, int32_t y1, int32_t y2, int32_t red, int32_t green, int32_t blue,
                              int32_t alpha) {
    if (y2 < y1) return;
    KEL_ASSERT(containsRect({x, y1, 1, y2 - y1 + 1}));
    const uint32_t value = opaqueValue(red, green, blue);
    const CBlendKernels& k = blendKernels();
    // A column has no contiguous run, so each row is stored or blended as a single pixel.
    for (int32_t y = y1; y <= y2; ++y) {
        if (alpha >= kStoreAlpha)
            std::memcpy(pixelAt(x, y), &value, 4);
        else
            k.blendConst(pixelAt(x, y), 1, value, alpha);
    }
}

// Applying the same pattern twice restores the pixels. All four bytes are affected, including the
// alpha byte if the pattern has bits there.
void CLinearBitmap::xorRect(const CRasterRect& r, uint32_t pattern) {
    if (r.width <= 0 || r.height <= 0) return;
    KEL_ASSERT(containsRect(r));
    for (int32_t y = r.y; y < r.y + r.height; ++y) {
        uint8_t* p = pixelAt(r.x, y);
        int32_t i = 0;
        // Four pixels at a time in a 128-bit vector.
        const CVec4 pat = {pattern, pattern, pattern, pattern};
        for (; i + 4 <= r.width; i += 4) {
            CVec4 v;
            std::memcpy(&v, p + 4 * i, 16);
            v ^= pat;
            std::memcpy(p + 4 * i, &v, 16);
        }
        for (; i < r.width; ++i) reinterpret_cast<uint32_t*>(p)[i] ^= pattern;
    }
}

void CLinearBitmap::copyFrom(const CLinearBitmap& source) {
    if (&source == this) return;
    resize(source.width, source.height, false);
    // resize reports no error when the pool is exhausted, so a remaining size difference or null
    // block is the sign of failure.
    if (width != source.width || height != source.height || !pixels) return;
    // Equal strides allow one block copy; otherwise rows are copied singly, without any gap bytes.
    if (stride == source.stride) {
        std::memcpy(pixels, source.pixels, static_cast<size_t>(stride) * height);
        return;
    }
    for (int32_t y = 0; y < height; ++y) std::memcpy(pixelAt(0, y), source.pixelAt(0, y), 4 * width);
}

void CLinearBitmap::copyRectFrom(const CLinearBitmap& source, const CRasterRect& r) {
    if (&source == this) return;
    // A new block is cleared: the pixels outside the rectangle would otherwise be whatever the
    // pool block held before.
    if (width != source.width || height != source.height) resize(source.width, source.height, true);
    if (width != source.width || height != source.height || !pixels) return;
    // Tested after the resize, so even an empty rectangle makes this bitmap take the source's
    // size.
    if (r.width <= 0 || r.height <= 0) return;
    KEL_ASSERT(containsRect(r));
    if (r.x == 0 && r.y == 0 && r.width == width && r.height == height && stride == source.stride) {
        std::memcpy(pixels, source.pixels, static_cast<size_t>(stride) * height);
        return;
    }
    for (int32_t y = r.y; y < r.y + r.height; ++y)
        std::memcpy(pixelAt(r.x, y), source.pixelAt(r.x, y), 4 * static_cast<size_t>(r.width));
}

void CLinearBitmap::blitFrom(const CLinearBitmap& source, int32_t dx, int32_t dy,
                             const CRasterRect& sourceRect) {
    // The source rectangle is limited to the source bitmap first, so that a rectangle reaching
    // past it cannot read outside its pixel block; then the destination to this bitmap.
    int64_t sx0 = std::max<int64_t>(sourceRect.x, 0), sy0 = std::max<int64_t>(sourceRect.y, 0);
    int64_t sx1 = std::min<int64_t>(int64_t(sourceRect.x) + sourceRect.width, source.width);
    int64_t sy1 = std::min<int64_t>(int64_t(sourceRect.y) + sourceRect.height, source.height);
    // Destination limits, in source coordinates.
    sx0 = std::max<int64_t>(sx0, -int64_t(dx));
    sy0 = std::max<int64_t>(sy0, -int64_t(dy));
    // With dx = -10, a 50-pixel-wide source and a 30-pixel-wide destination, the left limit is 10
    // and the right one min(50, 40), so source columns 10..39 land on 0..29.
    sx1 = std::min<int64_t>(sx1, int64_t(width) - dx);
    sy1 = std::min<int64_t>(sy1, int64_t(height) - dy);
    if (sx1 <= sx0 || sy1 <= sy0 || !pixels || !source.pixels) return;
    const size_t bytes = static_cast<size_t>(sx1 - sx0) * 4;
    // The source may be this bitmap, and memmove allows the two spans of a row to overlap.
    for (int64_t y = sy0; y < sy1; ++y)
        std::memmove(pixelAt(int32_t(sx0 + dx), int32_t(y + dy)), source.pixelAt(int32_t(sx0), int32_t(y)),
                     bytes);
}

void CLinearBitmap::blendFrom(const CLinearBitmap& source, double opacity) {
    // Unlike copyFrom, a size mismatch is ignored without drawing and the bitmap is not resized.
    if (source.width <= 0 || source.width != width || source.height != height) return;
    const int32_t a = alphaOf(opacity);
    if (a < kMinAlpha) return;
    if (a >= kStoreAlpha) {
        copyFrom(source);
        return;
    }
    const CBlendKernels& k = blendKernels();
    for (int32_t y = 0; y < height; ++y) k.blendRow(pixelAt(0, y), source.pixelAt(0, y), width, a);
}

void CLinearBitmap::blendRectFrom(const CLinearBitmap& source, const CRasterRect& r, double opacity) {
    if (r.width < 1 || source.width != width || source.height != height) return;
    const int32_t a = alphaOf(opacity);
    if (a < kMinAlpha) return;
    // This path comes before the height test because copyRectFrom handles empty rectangles itself.
    if (a >= kStoreAlpha) {
        copyRectFrom(source, r);
        return;
    }
    if (r.height <= 0) return;
    KEL_ASSERT(containsRect(r));
    const CBlendKernels& k = blendKernels();
    for (int32_t y = r.y; y < r.y + r.height; ++y)
        k.blendRow(pixelAt(r.x, y), source.pixelAt(r.x, y), r.width, a);
}

void CLinearBitmap::lighten() {
    const size_t n = static_cast<size_t>(stride) * height;
    // Each byte, alpha included, rises by 16 unless that would pass 255: 239 becomes 255, while
    // 240 and above stay as they are.
    for (size_t i = 0; i < n; ++i)
        if (pixels[i] <= 239) pixels[i] = static_cast<uint8_t>(pixels[i] + 16);
}

// Growing does not copy the old entries, so callers must fill the table after each request, and a
// pointer from an earlier request is invalid once the table grows.
uint32_t* CLinearBitmap::scratchTable(int32_t n) {
    if (n <= m_scratchCapacity) return m_scratch;
    // Each round adds about five eighths, so 16 grows to 27; the extra 1 guarantees progress even
    // from 0.
    int32_t cap = m_scratchCapacity;
    while (cap < n) cap = cap + cap * 10 / 16 + 1;
    auto* grown = static_cast<uint32_t*>(CMemoryPool::alloc(static_cast<size_t>(cap) * 4));
    if (m_scratch != m_scratchInline) CMemoryPool::free(m_scratch);
    m_scratch = grown;
    m_scratchCapacity = cap;
    return m_scratch;
}

// Shares the signature of the real routines, so the selected pointer can be called without a null
// test.
void CLinearBitmap::drawNothing(CLinearBitmap&, const CPathFill&, int32_t, int32_t, const CRasterRect&) {}

// A path of at most one point has no segment to draw. Thick lines need a brush; thin ones do not,
// and the filled flag matters only for thin graphs.
PathRoutine selectPathRoutine(const CPathFill& fill, bool thin, bool graph, bool filled) {
    if (fill.count <= 1) return &CLinearBitmap::drawNothing;
    if (!thin) {
        if (!fill.brush) return &CLinearBitmap::drawNothing;
        return graph ? &CLinearBitmap::strokeGraph : &CLinearBitmap::strokePath;
    }
    if (!graph) return &CLinearBitmap::drawPolyline;
    return filled ? &CLinearBitmap::fillGraph : &CLinearBitmap::drawGraphLine;
}

} // namespace kel
