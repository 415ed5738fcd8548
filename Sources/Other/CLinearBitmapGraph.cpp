// Function graphs (one point per pixel column) of CLinearBitmap: the gap-free graph line and the
// graph fill with its colour or opacity gradient.
#include "Core/Base/KelAssert.h"
#include "Other/CColor.h"
#include "Other/CLinearBitmap.h"
#include "Other/RasterBlend.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace kel {

namespace {

void blendPixel(uint8_t* p, uint32_t value, int32_t a) {
    uint8_t c[4];
    std::memcpy(c, &value, 4);
    for (int k = 0; k < 4; ++k) p[k] = blendByte(c[k], p[k], a);
}

// The columns a graph walks: point k lies in column x0 + dx + k for k from skip on.
struct CGraphWalk {
    int64_t x0 = 0;
    int32_t skip = 0;
    int32_t count = 0; // points used, from skip on
};

bool graphWalk(const CPathFill& fill, int32_t dx, const CRasterRect& clip, CGraphWalk& walk) {
    if (!fill.points || fill.count < 2) return false;
    if (!(std::fabs(fill.points[0]) < 1e9)) return false; // not a number, or nowhere near any bitmap
    walk.x0 = static_cast<int64_t>(std::floor(fill.points[0]));
    const int64_t limit = int64_t(clip.x) + clip.width - dx + 1;
    if (walk.x0 >= limit) return false;
    // The first column used is the one left of the clip: its half step reaches into the first
    // visible column.
    const int64_t skip = std::max<int64_t>(int64_t(clip.x) - dx - 1 - walk.x0, 0);
    const int64_t n = std::min<int64_t>(fill.count - skip, limit - walk.x0 - skip);
    if (n < 2) return false;
    walk.skip = static_cast<int32_t>(skip);
    walk.count = static_cast<int32_t>(n);
    return true;
}

// Rows far outside any bitmap (and values that are not numbers) are held at a million rows
// away, which keeps the run arithmetic in range and draws nothing for them.
int32_t pointRow(const double* points, int32_t k, int32_t dy) {
    const double y = points[2 * k + 1] + 0.5;
    const double held = y > -1e6 ? (y < 1e6 ? y : 1e6) : -1e6;
    return static_cast<int32_t>(std::trunc(held)) + dy;
}

// The runs of consecutive columns: each covers its own half of the step to the next point and
// the half the previous column handed over, so the curve has no gaps.
class CRunWalker {
public:
    CRunWalker(const double* points, int32_t first, int32_t count, int32_t dy)
        : m_points(points), m_first(first), m_count(count), m_dy(dy) {}

    // Run of column i (0-based within the walk): rows start .. start + length - 1; own row y.
    void next(int32_t i, int32_t& start, int32_t& length, int32_t& y) {
        const int32_t yk = pointRow(m_points, m_first + i, m_dy);
        const int32_t yn = i + 1 < m_count ? pointRow(m_points, m_first + i + 1, m_dy) : yk;
        if (i == 0) m_handLo = m_handHi = yk;
        const int32_t d = yn - yk, h = (std::abs(d) + 1) >> 1;
        int32_t ownLo, ownHi, nextLo, nextHi;
        if (d == 0) {
            ownLo = ownHi = nextLo = nextHi = yk;
        } else if (d > 0) {
            ownLo = yk, ownHi = yk + h - 1, nextLo = yk + h, nextHi = yn;
        } else {
            ownLo = yk - h + 1, ownHi = yk, nextLo = yn, nextHi = yk - h;
        }
        start = std::min(ownLo, m_handLo);
        length = std::max(ownHi, m_handHi) - start + 1;
        y = yk;
        m_handLo = nextLo;
        m_handHi = nextHi;
    }

private:
    const double* m_points;
    int32_t m_first, m_count, m_dy;
    int32_t m_handLo = 0, m_handHi = 0;
};

// The column primitives of the fill; each draws rows y0 .. y1 - 1 of column x, limited to the
// clip rows (with the alpha walks advanced to the first drawn row). table is indexed by clip row.
struct CColumnContext {
    CLinearBitmap& bm;
    const CRasterRect& clip;
    const uint32_t* table;
    uint32_t color;

    bool limit(int32_t& y0, int32_t& y1) const {
        y0 = std::max(y0, clip.y);
        y1 = std::min(y1, clip.y + clip.height);
        return y1 > y0;
    }

    void alphaRamp(int32_t x, int32_t y0, int32_t y1, int32_t w, int32_t step) const {
        if (y0 < clip.y) w += step * (clip.y - y0);
        if (!limit(y0, y1)) return;
        for (int32_t y = y0; y < y1; ++y, w += step)
            blendPixel(bm.pixelAt(x, y), color, static_cast<int32_t>((int64_t(table[y - clip.y]) * w) >> 15));
    }
    void colorRamp(int32_t x, int32_t y0, int32_t y1, int32_t w, int32_t step) const {
        if (y0 < clip.y) w += step * (clip.y - y0);
        if (!limit(y0, y1)) return;
        for (int32_t y = y0; y < y1; ++y, w += step) blendPixel(bm.pixelAt(x, y), table[y - clip.y], w);
    }
    void alphaLerp(int32_t x, int32_t y0, int32_t y1, int32_t a0, int32_t a1) const {
        if (y1 <= y0) return;
        const int32_t rows = y1 - y0;
        const int32_t step = (a1 - a0) / (rows > 1 ? rows - 1 : 1);
        int32_t a = a0;
        if (y0 < clip.y) a += step * (clip.y - y0);
        if (!limit(y0, y1)) return;
        for (int32_t y = y0; y < y1; ++y, a += step) blendPixel(bm.pixelAt(x, y), color, a);
    }
};

// The fill below the curve is constant along each row (the gradient table is indexed by row), so
// the column spans of a few neighbouring columns are gathered and drawn row by row: where all the
// columns of the group overlap, a row is one vector blend of the whole group; elsewhere the row
// is cut into the runs of columns that reach it. Each pixel gets the same single blend as the
// column walk would give it, and spans of one column keep their order relative to that column's
// other writes (which are made before the span is added), so the picture does not change.
template <class RowOp>
class CSpanBatch {
public:
    static constexpr int32_t kColumns = 32;

    CSpanBatch(CLinearBitmap& bm, const CRasterRect& clip, RowOp op) : m_bm(bm), m_clip(clip), m_op(op) {}
    ~CSpanBatch() { flush(); }

    // Rows y0 .. y1 - 1 of column x, limited here to the clip rows; columns arrive left to right.
    void add(int32_t x, int32_t y0, int32_t y1) {
        y0 = std::max(y0, m_clip.y);
        y1 = std::min(y1, m_clip.y + m_clip.height);
        if (y1 <= y0) return;
        if (m_count > 0 && (x != m_x0 + m_count || m_count == kColumns)) flush();
        if (m_count == 0) m_x0 = x;
        m_lo[m_count] = y0;
        m_hi[m_count] = y1;
        ++m_count;
    }

    void flush() {
        if (m_count == 0) return;
        int32_t top = m_lo[0], bottom = m_hi[0], fullLo = m_lo[0], fullHi = m_hi[0];
        for (int32_t c = 1; c < m_count; ++c) {
            top = std::min(top, m_lo[c]);
            bottom = std::max(bottom, m_hi[c]);
            fullLo = std::max(fullLo, m_lo[c]);
            fullHi = std::min(fullHi, m_hi[c]);
        }
        for (int32_t y = top; y < bottom; ++y) {
            if (y >= fullLo && y < fullHi) {
                m_op(m_bm.pixelAt(m_x0, y), m_count, y);
                continue;
            }
            for (int32_t c = 0; c < m_count;) {
                if (y < m_lo[c] || y >= m_hi[c]) {
                    ++c;
                    continue;
                }
                int32_t e = c + 1;
                while (e < m_count && y >= m_lo[e] && y < m_hi[e]) ++e;
                m_op(m_bm.pixelAt(m_x0 + c, y), e - c, y);
                c = e;
            }
        }
        m_count = 0;
    }

private:
    CLinearBitmap& m_bm;
    const CRasterRect& m_clip;
    RowOp m_op;
    int32_t m_x0 = 0, m_count = 0;
    int32_t m_lo[kColumns], m_hi[kColumns];
};

int32_t clampAlpha(double v) {
    return std::clamp(roundHalfAway(v), 0, 32767);
}

} // namespace

void CLinearBitmap::drawGraphLine(CLinearBitmap& bitmap, const CPathFill& fill, int32_t dx, int32_t dy,
                                  const CRasterRect& clip) {
    KEL_ASSERT(bitmap.containsRect(clip));
    CGraphWalk walk;
    if (clip.width <= 0 || clip.height <= 0 || !bitmap.pixels || !graphWalk(fill, dx, clip, walk)) return;
    const int32_t a = alphaOf(fill.opacity);
    const uint32_t color =
        (fill.color ? fill.color->entryOrWhite(fill.rampIndex) : 0xFFFFFFFFu) | 0xFF000000u;
    CRunWalker runs(fill.points, walk.skip, walk.count, dy);
    for (int32_t i = 0; i < walk.count; ++i) {
        int32_t start, length, y;
        runs.next(i, start, length, y);
        const int64_t x = walk.x0 + dx + walk.skip + i;
        if (x >= clip.x + clip.width) break;
        if (x < clip.x) continue;
        const int32_t y0 = std::max(start, clip.y), y1 = std::min(start + length, clip.y + clip.height);
        for (int32_t row = y0; row < y1; ++row) {
            uint8_t* p = bitmap.pixelAt(static_cast<int32_t>(x), row);
            if (a >= kStoreAlpha)
                std::memcpy(p, &color, 4);
            else
                blendPixel(p, color, a);
        }
    }
}

void CLinearBitmap::fillGraph(CLinearBitmap& bitmap, const CPathFill& fill, int32_t dx, int32_t dy,
                              const CRasterRect& clip) {
    KEL_ASSERT(bitmap.containsRect(clip));
    CGraphWalk walk;
    if (clip.width <= 0 || clip.height <= 0 || !bitmap.pixels || !graphWalk(fill, dx, clip, walk)) return;
    if (fill.hasLowerCurve && !fill.lowerPoints) return;
    const uint32_t color =
        (fill.color ? fill.color->entryOrWhite(fill.rampIndex) : 0xFFFFFFFFu) | 0xFF000000u;
    const int32_t A = clampAlpha(fill.opacity * 32768.0);

    // The gradient: topFactor H*k rows above the knee row, kneeFactor on it, back at topFactor
    // (1 - k)*H rows below it, continuing on the same slopes outside.
    const double H = fill.gradientHeight, k = fill.kneePosition;
    const double slope1 = k <= 0 ? 0.0 : (fill.kneeFactor - fill.topFactor) / (H * k);
    const double slope2 = k >= 1 ? 0.0 : (fill.topFactor - fill.kneeFactor) / ((1 - k) * H);
    const int32_t kr = roundHalfAway(dy - clip.y + fill.gradientStart + H * k);
    const int32_t kneeRows = kr < 0 ? 0 : std::min(kr, clip.height);
    uint32_t* table = bitmap.scratchTable(clip.height);
    if (!table) return;
    double factor = fill.kneeFactor - kr * (kr < 0 ? slope2 : slope1);
    uint8_t c[4];
    std::memcpy(c, &color, 4);
    for (int32_t r = 0; r < clip.height; ++r) {
        if (fill.alphaGradient) {
            table[r] = static_cast<uint32_t>(clampAlpha(factor * fill.opacity * 32768.0));
        } else {
            uint8_t t[4];
            for (int j = 0; j < 3; ++j)
                t[j] = static_cast<uint8_t>(std::clamp(roundHalfAway(c[j] * factor), 0, 255));
            t[3] = 255;
            std::memcpy(&table[r], t, 4);
        }
        factor += r < kneeRows ? slope1 : slope2;
    }
    const int32_t E = fill.alphaGradient ? 32767 : A;
    const int32_t K = clip.y + kneeRows, B = clip.y + clip.height;
    const CColumnContext col{bitmap, clip, table, color};

    const CBlendKernels& kernels = blendKernels();
    // Colour table rows at the fill's opacity, or the colour at the alpha table's row opacity.
    CSpanBatch colorRows(bitmap, clip, [&](uint8_t* p, int32_t n, int32_t y) {
        const uint32_t value = table[y - clip.y];
        if (A >= kStoreAlpha)
            std::fill_n(reinterpret_cast<uint32_t*>(p), n, value);
        else
            kernels.blendConst(p, n, value, A);
    });
    CSpanBatch alphaRows(bitmap, clip, [&](uint8_t* p, int32_t n, int32_t y) {
        kernels.blendConst(p, n, color, int32_t(table[y - clip.y]));
    });

    CRunWalker upper(fill.points, walk.skip, walk.count, dy);
    CRunWalker lower(fill.lowerPoints, walk.skip, walk.count, dy);
    for (int32_t i = 0; i < walk.count; ++i) {
        int32_t P, Q, y, L = 0, M = 0, ly;
        upper.next(i, P, Q, y);
        if (fill.hasLowerCurve) lower.next(i, L, M, ly);
        const int64_t x64 = walk.x0 + dx + walk.skip + i;
        if (x64 >= clip.x + clip.width) break;
        if (x64 < clip.x) continue;
        const int32_t x = static_cast<int32_t>(x64);

        if (fill.edgeRamp) {
            Q += 1;
            if (y < K) P -= 1;
            if (P < B && P + Q >= clip.y) {
                int32_t V = E / Q;
                if (P >= K) V = -V;
                const int32_t W = P < K ? 0 : E;
                if (fill.alphaGradient)
                    col.alphaRamp(x, P, std::min(P + Q, B), W, V);
                else
                    col.colorRamp(x, P, std::min(P + Q, B), W, V);
            }
        }

        if (fill.alphaGradient && !fill.hasLowerCurve) {
            if (y < K)
                alphaRows.add(x, P + Q, K);
            else
                alphaRows.add(x, K, P + 1);
        } else if (fill.alphaGradient) {
            int32_t s, e;
            double startF, endF;
            if (P > L)
                s = L + 1, e = P + Q, startF = fill.topFactor, endF = fill.kneeFactor;
            else
                s = P + 1, e = L + M, startF = fill.kneeFactor, endF = fill.topFactor;
            const double slope = (endF - startF) / std::max(e - s - 1, 1);
            const int32_t lo = std::max(s, clip.y), hi = std::min(e, B) - 1;
            if (hi >= lo) {
                const int32_t a0 = clampAlpha(((lo - s) * slope + startF) * A);
                const int32_t a1 = clampAlpha(((hi + 1 - s) * slope + startF) * A);
                col.alphaLerp(x, lo, hi + 1, a0, a1);
            }
        } else if (!fill.hasLowerCurve) {
            colorRows.add(x, P + Q, B);
        } else if (P > L) {
            colorRows.add(x, L + 1, P + Q);
        } else {
            colorRows.add(x, P + 1, L + M);
        }
    }
}

} // namespace kel
