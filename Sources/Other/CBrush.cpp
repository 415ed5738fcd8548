/*
 * Renders the coverage masks of a round dab at sub-pixel offsets, and stores and restores them.
 * CBrush::build lays the masks for all offsets out in one square byte image filled by
 * renderDiscMask, while read either copies such an image or points into the stream's memory. The
 * fields travel as radius, width, size, shift and mask in both directions. CBrushCache builds a
 * new brush under its lock before handing out a reference, so callers get finished masks.
 */
#include "Other/CBrush.h"

#include "Core/Base/CError.h"
#include "Core/Base/CMap.h"
#include "Core/Streams/CInputStream.h"
#include "Core/Streams/COutputStream.h"
#include "Other/CColor.h"

#include <cmath>
#include <cstring>
#include <mutex>

#define KEL_SOURCE "Other/CBrush"

namespace kel {

// Coverage is exact along x and sampled along y: each sample line cuts the disc in a chord of
// half-length h, and a pixel collects the length of chord lying over it. The work array has
// kMaxSize entries, so n must not exceed 16.
void renderDiscMask(int32_t n, uint8_t* out, int32_t stride, double diameter, double cx, double cy) {
    const double r = diameter / 2;
    const double r2 = r * r;
    double acc[CBrush::kMaxSize];
    for (int32_t y = 0; y < n; ++y) {
        for (int32_t x = 0; x < n; ++x) acc[x] = 0;
        for (int32_t k = 0; k < 40; ++k) {
            const double t = y + 0.0125 + 0.025 * k;
            const double dy = t - cy;
            if (dy * dy >= r2) continue;
            const double h = std::sqrt(r2 - dy * dy);
            for (int32_t x = 0; x < n; ++x) {
                const double lo = std::max(x - cx, -h), hi = std::min(x - cx + 1, h);
                if (hi > lo) acc[x] += hi - lo;
            }
        }
        for (int32_t x = 0; x < n; ++x) {
            // A fully covered pixel gathers 40 lines of length 1, and 40 * 6.375 = 255.
            int32_t v = roundHalfAway(acc[x] * 6.375);
            out[y * stride + x] = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
        }
    }
}

int32_t CBrush::maskByteCount() const {
    const int32_t edge = size << shift;
    return edge * edge;
}

void CBrush::build(int32_t s, double w) {
    // A width that is not a number or below 0 is no line at all.
    if (!(w >= 0)) w = 0;
    externalMask = nullptr;
    width = w;
    shift = s;
    // The extra pixel leaves room for the sub-pixel shift: at width 2 and shift 4 the size is 3
    // and the disc's right edge reaches at most 2 + 15/16. Widths above 15 are held at radius 7.5,
    // which still fits in 16.
    const double b = std::ceil(1 + w);
    size = b > kMaxSize ? kMaxSize : static_cast<int32_t>(b);
    const double r = b > kMaxSize ? 7.5 : w / 2;
    const int32_t n = 1 << s;
    const int32_t edge = size * n;
    mask.allocate(edge * edge);
    uint8_t* bytes = mask.data();
    // Mask (jx, jy) starts at column size * jx and row size * jy of the square image, so its rows
    // lie edge bytes apart, not size.
    for (int32_t jy = 0; jy < n; ++jy)
        for (int32_t jx = 0; jx < n; ++jx)
            renderDiscMask(size, bytes + size * (jx + edge * jy), edge, 2 * r, r + double(jx) / n,
                           r + double(jy) / n);
    radius = r - 0.5;
}

namespace {

template <class T>
CError* readValue(CInputStream& stream, T& value, int32_t line, bool inlineLine) {
    CError* e = stream.read(&value, sizeof(T));
    if (!e) return nullptr;
    if (inlineLine) e = chainError(e, KEL_LOC("Core/CInputStream", 348));
    return chainError(e, KEL_LOC(KEL_SOURCE, line));
}

} // namespace

CError* CBrush::read(CInputStream& stream) {
    if (CError* e = readValue(stream, radius, 25, true)) return e;
    if (CError* e = readValue(stream, width, 26, true)) return e;
    if (CError* e = readValue(stream, size, 27, false)) return e;
    if (CError* e = readValue(stream, shift, 28, false)) return e;
    // Stamping indexes the masks by size and shift without further checks, so a stored brush
    // whose fields disagree with its mask bytes is refused here rather than read out of bounds.
    const bool shapeValid = size >= 1 && size <= kMaxSize && shift >= 0 && shift <= 8 &&
                            std::fabs(radius) <= kMaxSize && std::isfinite(width);
    if (const uint8_t* at = stream.getDataPointer()) {
        int32_t count = 0;
        CError* e = stream.read(&count, 4);
        if (!e) e = stream.skip(count < 0 ? -1 : count);
        if (e) {
            e = chainError(e, KEL_LOC("Core/CInputStream", 109));
            return chainError(e, KEL_LOC(KEL_SOURCE, 36));
        }
        // Testing shapeValid first keeps maskByteCount from working on unchecked fields; the
        // largest accepted edge, 16 << 8 = 4096, squares to 16777216 and fits an int32_t.
        if (!shapeValid || count != maskByteCount()) return damaged();
        mask.allocate(0);
        // The pointer was taken before the count was read, so the masks begin 4 bytes further on.
        externalMask = at + 4;
        return nullptr;
    }
    if (CError* e = stream.readByteBuffer(mask)) return chainError(e, KEL_LOC(KEL_SOURCE, 40));
    externalMask = nullptr;
    if (!shapeValid || mask.size() != maskByteCount()) {
        mask.allocate(0);
        return damaged();
    }
    return nullptr;
}

CError* CBrush::damaged() {
    // An empty brush draws nothing, whatever a caller does with it after the error.
    size = 1;
    shift = 0;
    radius = 0;
    width = 0;
    mask.allocate(1);
    mask.data()[0] = 0;
    externalMask = nullptr;
    return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString::emptyString,
                      CString("The brush data is damaged."));
}

CError* CBrush::write(COutputStream& stream) const {
    if (CError* e = stream.write(&radius, 8)) return chainError(e, KEL_LOC(KEL_SOURCE, 52));
    if (CError* e = stream.write(&width, 8)) return chainError(e, KEL_LOC(KEL_SOURCE, 53));
    if (CError* e = stream.write(&size, 4)) return chainError(e, KEL_LOC(KEL_SOURCE, 54));
    if (CError* e = stream.write(&shift, 4)) return chainError(e, KEL_LOC(KEL_SOURCE, 55));
    // A brush read in place has an empty mask buffer, so its count comes from size and shift,
    // which read has checked against the stored count.
    const int32_t count = externalMask ? maskByteCount() : mask.size();
    CError* e = stream.write(&count, 4);
    if (!e && count > 0) e = stream.write(maskBytes(), count);
    return e ? chainError(e, KEL_LOC(KEL_SOURCE, 56)) : nullptr;
}

const CBrush& CBrushCache::getBrush(double w) {
    // Not-a-number would break the map's order; such a width draws nothing, like width 0.
    if (!(w >= 0)) w = 0;
    // Nodes never move or go away, so a brush's address stays valid after the lock is left.
    static std::mutex s_lock;
    static CMap<double, CBrush> s_brushes;
    std::lock_guard<std::mutex> guard(s_lock);
    bool inserted = false;
    auto* node = s_brushes.findOrInsert(w, &inserted);
    if (inserted) node->value.build(4, w);
    return node->value;
}

} // namespace kel
