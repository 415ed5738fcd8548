/*
 * Gathers the coverage of a thick polyline in a byte buffer with a margin around the bitmap's
 * area, then blends one colour through it. ensureSize has to succeed first; stampPolyline then
 * empties the rows, clips the segments and spaces brush masks along them, stampDabs merges the
 * masks by maximum, and composite reads the result. A row begins with the first column and the end
 * of its valid span. Bytes outside that span are leftovers, so the coverage itself needs no
 * clearing between strokes.
 */
#include "Other/CStrokeBuffer.h"

#include "Core/Base/CMemoryPool.h"
#include "Core/Base/KelAssert.h"
#include "Core/Base/KelMath.h"
#include "Other/CBrush.h"
#include "Other/CColor.h"
#include "Other/CLinearBitmap.h"
#include "Other/RasterBlend.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kel {

CStrokeBuffer::~CStrokeBuffer() {
    CMemoryPool::free(rows);
}

// Keeps the memory while the size is unchanged. The old block is freed before the new one is
// requested; on failure rows is null and the size 0, so the next call tries again. Fresh rows have
// no valid headers until stampPolyline has run.
bool CStrokeBuffer::ensureSize(int32_t w, int32_t h) {
    if (rows && w == width && h == height) return true;
    CMemoryPool::free(rows);
    rowStride = w + 2 * kMargin + kHeaderBytes;
    const size_t bytes = static_cast<size_t>(rowStride) * static_cast<size_t>(h + 2 * kMargin);
    rows = static_cast<uint8_t*>(CMemoryPool::alloc(bytes));
    width = rows ? w : 0;
    height = rows ? h : 0;
    return rows != nullptr;
}

int32_t CStrokeBuffer::rowFirst(int32_t r) const {
    int32_t v;
    // The stride follows the width and need not be a multiple of 4, so a header may be unaligned
    // and is copied out.
    std::memcpy(&v, row(r), 4);
    return v;
}

// Has a meaning only when rowFirst is not negative, because emptying a row resets the first column
// and leaves this value stale.
int32_t CStrokeBuffer::rowEnd(int32_t r) const {
    int32_t v;
    std::memcpy(&v, row(r) + 4, 4);
    return v;
}

const uint8_t* CStrokeBuffer::rowCoverage(int32_t r) const {
    return row(r) + kHeaderBytes;
}

namespace {

constexpr double kFix = 1048576.0; // 2^20
// Pixels beyond which a segment's fixed-point dab positions are not taken from its whole length.
constexpr double kFarAway = 1e9;

int32_t outcode(double x, double y, double left, double top, double right, double bottom) {
    int32_t c = 0;
    if (x < left)
        c |= 8;
    else if (x > right)
        c |= 4;
    if (y < top)
        c |= 2;
    else if (y > bottom)
        c |= 1;
    return c;
}

} // namespace

// Moves outside ends onto the bounds, one side at a time. It returns true when nothing is left,
// with pts unchanged; otherwise pts holds the shortened segment in the same direction. With bounds
// 0 to 10, (-10,0)-(10,10) becomes (0,5)-(10,10).
bool clipSegment(double left, double top, double right, double bottom, double* pts) {
    double x0 = pts[0], y0 = pts[1], x1 = pts[2], y1 = pts[3];
    int32_t c0 = outcode(x0, y0, left, top, right, bottom);
    int32_t c1 = outcode(x1, y1, left, top, right, bottom);
    for (;;) {
        if ((c0 | c1) == 0) {
            pts[0] = x0, pts[1] = y0, pts[2] = x1, pts[3] = y1;
            return false;
        }
        if (c0 & c1) return true;
        const bool first = c0 != 0;
        double& x = first ? x0 : x1;
        double& y = first ? y0 : y1;
        int32_t& c = first ? c0 : c1;
        // The ends share no side at this point, so when one lies left of the bounds the other does
        // not, and ddx cannot be 0; the same holds for the other sides and ddy.
        const double ddx = x1 - x0, ddy = y1 - y0;
        if (c & 8) {
            y += (left - x) * (ddy / ddx);
            x = left;
        } else if (c & 4) {
            y += (right - x) * (ddy / ddx);
            x = right;
        } else if (c & 2) {
            x += ddx * (top - y) / ddy;
            y = top;
        } else {
            x += ddx * (bottom - y) / ddy;
            y = bottom;
        }
        // Only the other axis can still be outside.
        const int32_t full = outcode(x, y, left, top, right, bottom);
        c = (c & 12) ? (full & 3) : (full & 12);
    }
}

void CStrokeBuffer::stampDabs(int64_t x, int64_t y, int64_t stepX, int64_t stepY, int32_t count) {
    const int32_t L = maskSize;
    const int32_t lastColumn = width + 2 * kMargin - L, lastRow = height + 2 * kMargin - L;
    for (int32_t i = 0; i < count; ++i, x += stepX, y += stepY) {
        // Dabs of a segment's ends beyond the buffer are skipped.
        if (x < 0 || y < 0 || (x >> 20) > lastColumn || (y >> 20) > lastRow) continue;
        const int32_t cx = static_cast<int32_t>(x >> 20), cy = static_cast<int32_t>(y >> 20);
        // Whole pixels sit above the 20 fraction bits, and the top shift bits of the fraction pick
        // the mask variant: with shift 2, x = 5.75 gives column 5 and jx = 3.
        const int32_t jx = static_cast<int32_t>((x >> fractionShift) & subPixelMask);
        const int32_t jy = static_cast<int32_t>((y >> fractionShift) & subPixelMask);
        const uint8_t* m = mask + L * (jx + maskStride * jy);
        for (int32_t k = 0; k < L; ++k, m += maskStride) {
            uint8_t* r = row(cy + k);
            uint8_t* cov = r + kHeaderBytes;
            int32_t first, end;
            std::memcpy(&first, r, 4);
            std::memcpy(&end, r + 4, 4);
            // The span has to stay gapless, since composite reads it from end to end. A dab 4 wide
            // at column 4, joining a span of columns 10 to 13, gives columns 4 to 13 with 8 and 9
            // set to 0. Where both cover a column, the larger value stays.
            if (first < 0) {
                first = cx;
                end = cx + L;
                std::memcpy(cov + cx, m, L);
            } else if (cx < first) {
                // Columns between the new dab's first column and the old span start empty.
                for (int32_t c = cx + 1; c < first; ++c) cov[c] = 0;
                cov[cx] = m[0];
                for (int32_t j = 1; j < L; ++j) {
                    const int32_t c = cx + j;
                    if (c < first)
                        cov[c] = m[j];
                    else if (c < end)
                        cov[c] = std::max(cov[c], m[j]);
                    else
                        cov[c] = m[j];
                }
                if (cx + L > end) end = cx + L;
                first = cx;
            } else if (cx + L > end) {
                if (cx >= end) {
                    for (int32_t c = end; c < cx; ++c) cov[c] = 0;
                    std::memcpy(cov + cx, m, L);
                } else {
                    const int32_t overlap = end - cx;
                    for (int32_t j = 0; j < overlap; ++j) cov[cx + j] = std::max(cov[cx + j], m[j]);
                    std::memcpy(cov + end, m + overlap, L - overlap);
                }
                end = cx + L;
            } else {
                for (int32_t j = 0; j < L; ++j) cov[cx + j] = std::max(cov[cx + j], m[j]);
            }
            std::memcpy(r, &first, 4);
            std::memcpy(r + 4, &end, 4);
        }
    }
}

void CStrokeBuffer::stampPolyline(const double* points, int32_t count, const CBrush& brush, double dx,
                                  double dy) {
    mask = brush.maskBytes();
    maskSize = brush.size;
    shift = brush.shift;
    subPixelMask = (1 << shift) - 1;
    maskStride = brush.size << shift;
    fractionShift = 20 - shift;
    const int32_t empty = -1;
    // Comes before the early return, so that with an empty or oversized mask composite finds empty
    // rows and not the previous stroke.
    for (int32_t r = 0; r < height + 2 * kMargin; ++r) std::memcpy(row(r), &empty, 4);
    if (!mask || count < 1 || maskSize > kMargin * 2) return;

    // Turns a line point into the top left corner of its dab in buffer coordinates: with radius
    // 2.5, x = 10 becomes kMargin + 7.5.
    const double o = kMargin - brush.radius;
    dx += o;
    dy += o;
    const double left = 0.00001, top = 0.00001;
    const double right = width - maskSize + 2 * kMargin - 0.00001;
    const double bottom = height - maskSize + 2 * kMargin - 0.00001;

    bool lastKept = false;
    double end[2] = {0, 0};
    for (int32_t i = 0; i + 1 < count; ++i) {
        double seg[4] = {points[2 * i] + dx, points[2 * i + 1] + dy, points[2 * i + 2] + dx,
                         points[2 * i + 3] + dy};
        // A point that is not a number lies nowhere: its segments are dropped like those outside.
        const double raw[4] = {seg[0], seg[1], seg[2], seg[3]};
        lastKept =
            std::isfinite(seg[0] + seg[1] + seg[2] + seg[3]) && !clipSegment(left, top, right, bottom, seg);
        if (!lastKept) continue;
        // The dabs are spaced along the whole segment and only those in its clipped part are run,
        // so where a tile's buffer cuts a segment never moves a dab: tiles of any size give the
        // picture one buffer over the whole window gives. Beyond kFarAway pixels the fixed-point
        // positions could overflow, and such a segment is spaced along its clipped part instead.
        const bool far = !(std::fabs(raw[0]) < kFarAway && std::fabs(raw[1]) < kFarAway &&
                           std::fabs(raw[2]) < kFarAway && std::fabs(raw[3]) < kFarAway);
        const double* whole = far ? seg : raw;
        const double ddx = whole[2] - whole[0], ddy = whole[3] - whole[1];
        const double length = std::sqrt(ddx * ddx + ddy * ddy);
        // A zero width has an empty mask; one dab per segment is enough to draw nothing.
        double nd = brush.width > 0 ? std::floor(length * 3.7 / brush.width) : 1.0;
        // Dabs lie about width / 3.7 apart: length 20 at width 2 gives 37. A segment too short for
        // one still gets one, and the negated test also catches NaN.
        if (!(nd >= 1)) nd = 1;
        if (nd > 1e7) nd = 1e7;
        const int32_t n = static_cast<int32_t>(nd);
        const double step = kFix / n;
        // The dab indices of the clipped part, one to spare at each end (dabs outside the buffer
        // are skipped).
        int32_t first = 0, last = n - 1;
        if (!far) {
            // t0 and t1 are the clipped ends as fractions of the whole segment, measured on the
            // longer axis to keep the divisor large. For n = 37, t0 = 0.25 and t1 = 0.5, dabs 8 to
            // 20 are run.
            const bool alongX = std::fabs(ddx) >= std::fabs(ddy);
            const double d = alongX ? ddx : ddy;
            if (d != 0.0) {
                const double t0 = ((alongX ? seg[0] : seg[1]) - (alongX ? raw[0] : raw[1])) / d;
                const double t1 = ((alongX ? seg[2] : seg[3]) - (alongX ? raw[0] : raw[1])) / d;
                first = std::max(static_cast<int32_t>(std::floor(t0 * n)) - 1, 0);
                last = std::min(static_cast<int32_t>(std::ceil(t1 * n)) + 1, n - 1);
            }
        }
        // Dab i lies i steps after the start, with i below n, so this run stops one step short of
        // the segment's end, where a following segment begins.
        const int64_t stepX = roundHalfAway64(ddx * step), stepY = roundHalfAway64(ddy * step);
        if (last >= first)
            stampDabs(static_cast<int64_t>(std::floor(whole[0] * kFix)) + first * stepX,
                      static_cast<int64_t>(std::floor(whole[1] * kFix)) + first * stepY, stepX, stepY,
                      last - first + 1);
        end[0] = seg[2];
        end[1] = seg[3];
    }
    if (lastKept)
        stampDabs(static_cast<int32_t>(std::floor(end[0] * kFix)),
                  static_cast<int32_t>(std::floor(end[1] * kFix)), 0, 0, 1);
}

void CStrokeBuffer::composite(CLinearBitmap& bitmap, const CRasterRect& clip, const CColor& color,
                              int32_t rampIndex, double opacity) const {
    KEL_ASSERT(bitmap.containsRect(clip));
    if (clip.width <= 0 || clip.height <= 0 || !rows) return;
    const uint32_t value = color.entryOrWhite(rampIndex) | 0xFF000000u;
    uint8_t c[4];
    std::memcpy(c, &value, 4);
    // On this scale full coverage gives a weight of 255 * 128 = 32640. An opacity of 0.5 with an
    // opaque colour gives o = 64, and coverage 200 then weighs 12800.
    int32_t o = roundHalfAway(opacity * 128 * color.opacity);
    o = std::clamp(o, 0, 128);
    for (int32_t y = clip.y; y < clip.y + clip.height; ++y) {
        const int32_t r = y + kMargin;
        const int32_t first = rowFirst(r);
        if (first < 0) continue;
        const int32_t x0 = std::max(first - kMargin, clip.x);
        const int32_t x1 = std::min(rowEnd(r) - kMargin, clip.x + clip.width);
        const uint8_t* cov = rowCoverage(r) + kMargin;
        for (int32_t x = x0; x < x1; ++x) {
            const int32_t cv = cov[x];
            if (cv < 3) continue;
            const int32_t a = cv * o;
            uint8_t* p = bitmap.pixelAt(x, y);
            for (int k = 0; k < 4; ++k) p[k] = blendByte(c[k], p[k], a);
        }
    }
}

} // namespace kel
