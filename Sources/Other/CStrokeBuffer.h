// The coverage buffer of brush strokes, one per bitmap: brush dabs are stamped into it by
// maximum (overlapping dabs never add up), then the covered spans are composited into the bitmap
// in one pass. Each row keeps the span of columns it holds, so the composite touches only what
// the stroke reached, and a 16-pixel margin on every side lets dabs hang over the bitmap's edge
// without per-dab clipping. Used by the render worker that owns the bitmap; [any thread] for
// every function (one thread at a time per buffer).
#pragma once

#include "Other/CPathFill.h"

#include <cstdint>

namespace kel {

class CBrush;
class CColor;
class CLinearBitmap;

class CStrokeBuffer {
public:
    static constexpr int32_t kMargin = 16;
    static constexpr int32_t kHeaderBytes = 8; // int32 first, int32 end

    CStrokeBuffer() = default;
    CStrokeBuffer(const CStrokeBuffer&) = delete;
    CStrokeBuffer& operator=(const CStrokeBuffer&) = delete;
    ~CStrokeBuffer();

    // Serves a bitmap of width x height: a new size frees the old rows and takes new ones.
    // Returns false when the pool had no block. [any thread, not audio]
    bool ensureSize(int32_t width, int32_t height);

    // Stamps the brush along the polyline (points shifted by dx, dy): about 3.7 dabs per brush
    // width of each whole segment, run over the segment's part inside the buffer, plus one dab at
    // the clipped end of the last segment when that one was not dropped. [any thread]
    void stampPolyline(const double* points, int32_t count, const CBrush& brush, double dx, double dy);
    // count dabs from (x, y) by (stepX, stepY), all in 44.20 fixed point; dabs outside the buffer
    // are skipped. [any thread]
    void stampDabs(int64_t x, int64_t y, int64_t stepX, int64_t stepY, int32_t count);
    // Blends the colour (ramp entry, white without one) into the bitmap inside clip at alpha
    // coverage * round(opacity * 128 * colour opacity); coverage below 3 leaves a pixel alone.
    void composite(CLinearBitmap& bitmap, const CRasterRect& clip, const CColor& color, int32_t rampIndex,
                   double opacity) const;

    // Row r of the buffer (bitmap row r - 16): its span and its coverage bytes.
    int32_t rowFirst(int32_t r) const;
    int32_t rowEnd(int32_t r) const;
    const uint8_t* rowCoverage(int32_t r) const;

    const uint8_t* mask = nullptr;
    int32_t maskStride = 0;
    int32_t maskSize = 0;
    int32_t shift = 0;
    int32_t subPixelMask = 0;
    int32_t fractionShift = 20;
    int32_t width = 0;
    int32_t height = 0;
    uint8_t* rows = nullptr;
    int32_t rowStride = 0;

private:
    uint8_t* row(int32_t r) const { return rows + static_cast<int64_t>(r) * rowStride; }
};

// Clips the segment (x0, y0)-(x1, y1) of pts (four doubles, written back when kept) to the
// rectangle [left, right] x [top, bottom] by outcodes. Returns true when the segment lies
// entirely outside. [any thread]
bool clipSegment(double left, double top, double right, double bottom, double* pts);

} // namespace kel
