// Brush strokes and one-pixel polylines of CLinearBitmap (the graph routines are in
// CLinearBitmapGraph.cpp).
#include "Core/Base/KelAssert.h"
#include "Other/CBrush.h"
#include "Other/CColor.h"
#include "Other/CLinearBitmap.h"
#include "Other/CStrokeBuffer.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace kel {

namespace {

const CColor& colorOrWhite(const CPathFill& fill) {
    static const CColor white; // no ramp: draws white at opacity 1
    return fill.color ? *fill.color : white;
}

// Creates the buffer on the first stroke and keeps it with the bitmap for later ones. False means
// there are no pixels or no memory, and the stroke is then left out.
bool prepareStrokeBuffer(CLinearBitmap& bitmap) {
    if (!bitmap.pixels) return false;
    if (!bitmap.strokeBuffer) bitmap.strokeBuffer = poolNew<CStrokeBuffer>();
    return bitmap.strokeBuffer && bitmap.strokeBuffer->ensureSize(bitmap.width, bitmap.height);
}

// The buffer first gathers the coverage of the whole line, then composite blends it in one pass,
// so a stroke that crosses itself does not darken at the crossing. A single point draws nothing,
// as stampPolyline works on pairs.
void stroke(CLinearBitmap& bitmap, const CPathFill& fill, const double* points, int32_t count, int32_t dx,
            int32_t dy, const CRasterRect& clip) {
    KEL_ASSERT(bitmap.containsRect(clip));
    if (!fill.brush || count < 1 || !prepareStrokeBuffer(bitmap)) return;
    CStrokeBuffer& buffer = *bitmap.strokeBuffer;
    buffer.stampPolyline(points, count, *fill.brush, dx, dy);
    buffer.composite(bitmap, clip, colorOrWhite(fill), fill.rampIndex, fill.opacity);
}

} // namespace

void CLinearBitmap::strokePath(CLinearBitmap& bitmap, const CPathFill& fill, int32_t dx, int32_t dy,
                               const CRasterRect& clip) {
    stroke(bitmap, fill, fill.points, fill.count, dx, dy, clip);
}

// Takes point i to lie in column x0 + i, so the points that can reach the clip are found by
// arithmetic, not by a search. With x0 = 0, dx = 0, brush size 4 and a clip at x = 100 of width
// 50, points 96 to 153 are passed on.
void CLinearBitmap::strokeGraph(CLinearBitmap& bitmap, const CPathFill& fill, int32_t dx, int32_t dy,
                                const CRasterRect& clip) {
    if (!fill.brush || fill.count < 1) return;
    const int64_t S = fill.brush->size;
    const double firstX = fill.points[0];
    if (!(std::fabs(firstX) < 1e9)) return; // not a number, or nowhere near any bitmap
    const int64_t x0 = static_cast<int64_t>(std::floor(firstX));
    const int64_t leftColumn = clip.x - S - dx;
    const int64_t rightColumn = int64_t(clip.x) + clip.width + S - dx;
    if (x0 >= rightColumn) return;
    const int64_t first = leftColumn > x0 ? leftColumn - x0 : 0;
    const int64_t end = std::min<int64_t>(fill.count, rightColumn - x0);
    // One point makes no segment; the difference is zero or negative when the graph ends left of
    // the clip.
    if (end - first < 2) return;
    stroke(bitmap, fill, fill.points + 2 * first, static_cast<int32_t>(end - first), dx, dy, clip);
}

namespace {

// The two pixel writers of the line routine.
struct CSolidPixel {
    uint32_t value;
    void operator()(uint8_t* p) const { std::memcpy(p, &value, 4); }
};

struct CBlendedPixel {
    uint8_t c[3];
    int32_t a;
    void operator()(uint8_t* p) const {
        for (int k = 0; k < 3; ++k) p[k] = static_cast<uint8_t>(p[k] + (((c[k] - p[k]) * a) >> 15));
    }
};

// Plots the start but normally not the end, which the next segment of a polyline plots as its own
// start; blending it twice would show. From (0,0) to (4,2) err starts at 0 and the loop plots
// (0,0), (1,1), (2,1) and (3,2). Both ends have to lie inside the bitmap.
template <class Plot>
void bresenham(CLinearBitmap& bm, int32_t x0, int32_t y0, int32_t x1, int32_t y1, const Plot& plot) {
    const int32_t adx = std::abs(x1 - x0), ady = std::abs(y1 - y0);
    const bool xMajor = adx > ady;
    const int32_t major = xMajor ? adx : ady, minor = xMajor ? ady : adx;
    const int32_t sx = x1 < x0 ? -1 : 1, sy = y1 < y0 ? -1 : 1;
    KEL_ASSERT(bm.containsRect({std::min(x0, x1), std::min(y0, y1), adx + 1, ady + 1}));
    if (major == 0) {
        plot(bm.pixelAt(x0, y0));
        return;
    }
    int32_t x = x0, y = y0, err = 2 * minor - major;
    for (int32_t i = 0; i < major; ++i) {
        plot(bm.pixelAt(x, y));
        const bool stepped = err >= 0;
        if (stepped) {
            if (xMajor)
                y += sy;
            else
                x += sx;
        }
        err += 2 * minor - (stepped ? 2 * major : 0);
        if (xMajor)
            x += sx;
        else
            y += sy;
    }
    // An end on the bitmap's first or last column, or row for a y-major line, is plotted after
    // all.
    const int32_t endMajor = xMajor ? x1 : y1;
    const int32_t lastMajor = (xMajor ? bm.width : bm.height) - 1;
    if (endMajor == 0 || endMajor == lastMajor) plot(bm.pixelAt(x1, y1));
}

// Whether the line routine draws the end pixel of (x0, y0)-(x1, y1) itself.
bool lineDrawsEnd(const CLinearBitmap& bm, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    // Has to mirror the rules of bresenham, including ties going to the y axis. If the two drift
    // apart, drawPolyline blends the last pixel twice or not at all.
    const int32_t adx = std::abs(x1 - x0), ady = std::abs(y1 - y0);
    if (adx == 0 && ady == 0) return true;
    const bool xMajor = adx > ady;
    const int32_t endMajor = xMajor ? x1 : y1;
    return endMajor == 0 || endMajor == (xMajor ? bm.width : bm.height) - 1;
}

} // namespace

void CLinearBitmap::drawLineSolid(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t color) {
    bresenham(*this, x0, y0, x1, y1, CSolidPixel{color | 0xFF000000u});
}

void CLinearBitmap::drawLineBlended(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t color,
                                    int32_t a) {
    CBlendedPixel plot{{uint8_t(color), uint8_t(color >> 8), uint8_t(color >> 16)}, a};
    bresenham(*this, x0, y0, x1, y1, plot);
}

void CLinearBitmap::drawPolyline(CLinearBitmap& bitmap, const CPathFill& fill, int32_t dx, int32_t dy,
                                 const CRasterRect& clip) {
    KEL_ASSERT(bitmap.containsRect(clip));
    if (clip.width <= 0 || clip.height <= 0 || !bitmap.pixels || fill.count < 2) return;
    // The small inset makes floor land inside the clip: for x = 10 and width 5, the right bound
    // 14.99999 gives column 14, where 15 would lie outside.
    const double left = clip.x + 0.00001, top = clip.y + 0.00001;
    const double right = clip.x + clip.width - 0.00001, bottom = clip.y + clip.height - 0.00001;
    const int32_t a = alphaOf(fill.opacity);
    const uint32_t color = colorOrWhite(fill).entryOrWhite(fill.rampIndex);
    const bool solid = a >= kStoreAlpha;
    bool lastVisible = false;
    int32_t ex0 = 0, ey0 = 0, ex = 0, ey = 0;
    for (int32_t i = 0; i + 1 < fill.count; ++i) {
        double seg[4] = {fill.points[2 * i] + dx, fill.points[2 * i + 1] + dy, fill.points[2 * i + 2] + dx,
                         fill.points[2 * i + 3] + dy};
        // clipSegment returns true when nothing is left and otherwise shortens seg in place. The
        // finite test has to come first: NaN compares false with every bound and would pass as
        // inside, and its conversion to an integer is undefined.
        lastVisible =
            std::isfinite(seg[0] + seg[1] + seg[2] + seg[3]) && !clipSegment(left, top, right, bottom, seg);
        if (!lastVisible) continue;
        ex0 = static_cast<int32_t>(std::floor(seg[0]));
        ey0 = static_cast<int32_t>(std::floor(seg[1]));
        ex = static_cast<int32_t>(std::floor(seg[2]));
        ey = static_cast<int32_t>(std::floor(seg[3]));
        if (solid)
            bitmap.drawLineSolid(ex0, ey0, ex, ey, color);
        else
            bitmap.drawLineBlended(ex0, ey0, ex, ey, color, a);
    }
    // Refers to the final segment alone; if that one was dropped, no end pixel is added.
    if (!lastVisible) return;
    uint8_t* p = bitmap.pixelAt(ex, ey);
    if (solid) {
        // Storing the same colour again changes nothing in these three bytes, so the solid case
        // needs no lineDrawsEnd test.
        std::memcpy(p, &color, 3);
    } else if (!lineDrawsEnd(bitmap, ex0, ey0, ex, ey)) {
        // Blending the end pixel a second time would darken it: only when the line left it.
        CBlendedPixel{{uint8_t(color), uint8_t(color >> 8), uint8_t(color >> 16)}, a}(p);
    }
}

} // namespace kel
