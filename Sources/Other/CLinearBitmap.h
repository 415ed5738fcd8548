// The editor's 32-bit pixel buffer: bytes red, green, blue and a fourth byte the screen ignores
// (solid fills store 255 there, blends treat it as a colour channel); not premultiplied; rows
// top to bottom, stride width*4. Every view draws into tile bitmaps of this class, and views use
// plain ones as off-screen copies. One thread at a time uses a bitmap; render workers draw into
// their own tiles in parallel.
//
// Integer alpha: an opacity becomes a = opacity * 32768 rounded half away from zero. Fills and
// blends draw nothing below 129, store the source from 32640 on and blend in between
// (Other/RasterBlend.h).
//
// Rectangles are x, y, width, height in bitmap pixels. No operation clips unless it says so: the
// caller keeps rectangles inside the bitmap (checked by KEL_ASSERT in debug and sanitizer
// builds). blitFrom clips to both bitmaps.
#pragma once

#include "Core/Base/CMemoryPool.h"
#include "Other/CPathFill.h"

#include <cstdint>

namespace kel {

class CColor;
class CError;
struct CPreparedImage;
class CStrokeBuffer;

class CLinearBitmap : public CKelMemAllocator {
public:
    static constexpr int32_t kMinAlpha = 129;
    static constexpr int32_t kStoreAlpha = 32640;
    static constexpr int32_t kScratchInline = 16;

    // Empty: no pixels, every size 0. [any thread, not audio]
    CLinearBitmap() = default;
    CLinearBitmap(const CLinearBitmap&) = delete;
    CLinearBitmap& operator=(const CLinearBitmap&) = delete;
    // Frees the pixel block, the stroke buffer and a grown gradient table.
    virtual ~CLinearBitmap();

    // Unchanged size: nothing, not even clearing. Else a new width*4*height block (none when
    // either is 0 or less: every size field 0), zeroed when clear is set; the old pixels are
    // gone. Always null. [any thread, not audio]
    virtual CError* resize(int32_t width, int32_t height, bool clear);

    // Fills the rectangle with ramp entry `index` (white above 255 or without ramp; byte 3 is
    // 255) at a = colour opacity * opacity * 32768. [any thread]
    void fillRect(const CRasterRect& r, const CColor& color, int32_t index, double opacity);
    // Pixels x1..x2 of row y (y1..y2 of column x) with (red, green, blue, 255); alpha from 32640
    // stores, smaller blends (0 leaves the pixels). Nothing when the range is empty. [any thread]
    void drawHLine(int32_t x1, int32_t x2, int32_t y, int32_t red, int32_t green, int32_t blue,
                   int32_t alpha);
    void drawVLine(int32_t x, int32_t y1, int32_t y2, int32_t red, int32_t green, int32_t blue,
                   int32_t alpha);
    // XORs the four bytes of every pixel with the pattern (bytes in memory order). [any thread]
    void xorRect(const CRasterRect& r, uint32_t pattern);
    // Takes the source's size (without clearing) and copies every pixel. [any thread, not audio]
    void copyFrom(const CLinearBitmap& source);
    // Takes the source's size when it differs, then copies the rectangle to the same place.
    // [any thread, not audio]
    void copyRectFrom(const CLinearBitmap& source, const CRasterRect& r);
    // Copies the source rectangle to (x + dx, y + dy). The source rectangle is limited to the
    // source bitmap and the destination to this one, so a caller's mistake reads and writes
    // nothing outside either. [any thread]
    void blitFrom(const CLinearBitmap& source, int32_t dx, int32_t dy, const CRasterRect& sourceRect);
    // Blends the whole source over this bitmap at a = opacity * 32768; only for equal non-empty
    // sizes. From 32640 it is copyFrom. [any thread, not audio]
    void blendFrom(const CLinearBitmap& source, double opacity);
    // Blends the rectangle of the source over the same rectangle here; only for equal sizes and
    // a width of at least 1. From 32640 it is copyRectFrom. [any thread, not audio]
    void blendRectFrom(const CLinearBitmap& source, const CRasterRect& r, double opacity);
    // Adds 16 to every byte up to 239; bytes from 240 on stay. [any thread]
    void lighten();
    // Draws a prepared run-length layer with its top-left pixel at (x + offsetX, y + offsetY),
    // only inside the clip rectangle (which lies inside the bitmap). Clipping skips whole runs;
    // transparent runs and empty rows cost no pixel work. [any thread]
    void drawPreparedImage(const CPreparedImage& image, int32_t x, int32_t y, const CRasterRect& clip);

    // The curve routines selected for a CPathFill (Other/CPathFill.h). Nothing is drawn outside
    // the clip rectangle, which lies inside the bitmap. [any thread]
    static void drawNothing(CLinearBitmap& bitmap, const CPathFill& fill, int32_t dx, int32_t dy,
                            const CRasterRect& clip);
    // Anti-aliased stroke: brush dabs accumulated by maximum, then composited.
    static void strokePath(CLinearBitmap& bitmap, const CPathFill& fill, int32_t dx, int32_t dy,
                           const CRasterRect& clip);
    // The same for one point per pixel column, limited to the points that reach the clip.
    static void strokeGraph(CLinearBitmap& bitmap, const CPathFill& fill, int32_t dx, int32_t dy,
                            const CRasterRect& clip);
    // One-pixel Bresenham polyline.
    static void drawPolyline(CLinearBitmap& bitmap, const CPathFill& fill, int32_t dx, int32_t dy,
                             const CRasterRect& clip);
    // Gap-free one-pixel function graph (one point per column).
    static void drawGraphLine(CLinearBitmap& bitmap, const CPathFill& fill, int32_t dx, int32_t dy,
                              const CRasterRect& clip);
    // The area under a function graph (or to a knee row, or between two curves) with a vertical
    // colour or opacity gradient.
    static void fillGraph(CLinearBitmap& bitmap, const CPathFill& fill, int32_t dx, int32_t dy,
                          const CRasterRect& clip);

    // Bresenham from (x0, y0) to (x1, y1): the start pixel always, the end pixel only when its
    // major coordinate is 0 or the bitmap's last column or row. Solid stores colour | 255 << 24
    // (memory order); blended sets bytes 0..2 to d + floor((c - d)*a / 32768). [any thread]
    void drawLineSolid(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t color);
    void drawLineBlended(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t color, int32_t a);

    // Pixel (x, y) as a pointer; the caller keeps it inside. [any thread]
    uint8_t* pixelAt(int32_t x, int32_t y) { return pixels + static_cast<int64_t>(y) * stride + 4 * x; }
    const uint8_t* pixelAt(int32_t x, int32_t y) const {
        return pixels + static_cast<int64_t>(y) * stride + 4 * x;
    }
    // Whether r lies inside the bitmap (an empty rectangle always does). [any thread]
    bool containsRect(const CRasterRect& r) const;

    // Grows the gradient table to at least n entries by the framework's growth rule and returns
    // it. [any thread]
    uint32_t* scratchTable(int32_t n);

    uint8_t* pixels = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t stride = 0;
    CStrokeBuffer* strokeBuffer = nullptr;

protected:
    // Frees the stroke buffer; the derived drawing context keeps its own pixel block.
    void freeStrokeBuffer();
    void setPixelsWithoutFree(uint8_t* p, int32_t w, int32_t h);

private:
    uint32_t* m_scratch = m_scratchInline;
    int32_t m_scratchCapacity = kScratchInline;
    uint32_t m_scratchInline[kScratchInline] = {};
};

// Integer alpha of an opacity: opacity * 32768 rounded half away from zero. [any thread]
int32_t alphaOf(double opacity);

} // namespace kel
