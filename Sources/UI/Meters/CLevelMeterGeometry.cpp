/*
 * Works out the numbers behind a level meter's picture: lamp counts and spans, bar widths, lamp
 * greys, cell colours and fade factors. Results depend on the arguments alone, so calls may come
 * in any order. Colours take two steps, first a weight for the cell's position and then a blend of
 * the three zone colours by that weight. Lamp positions, bar edges and the zero cell share one
 * rounding rule, halves away from zero.
 */
#include "UI/Meters/CLevelMeterGeometry.h"
#include "Core/Base/KelMath.h"

#include <algorithm>
#include <cmath>

namespace kel {

namespace {

bool nearlyEqual(double x, double y) {
    return std::fabs(x - y) <= (std::fabs(x) + std::fabs(y)) * kDoubleEpsilon;
}

// Guards divisions: false for zero, true for any other finite value, however small.
bool isNonZero(double x) {
    return std::fabs(x) > std::fabs(x) * kDoubleEpsilon;
}

} // namespace

double CLevelMeterGeometry::nint(double v) {
    // The negative branch mirrors the positive one: -2.5 gives -3, where floor(v + 0.5) alone
    // would give -2.
    return v >= 0.0 ? std::floor(v + 0.5) : -std::floor(0.5 - v);
}

CLevelMeterLampLayout CLevelMeterGeometry::layoutLamps(double length, int32_t a, const CLampOptions& o) {
    CLevelMeterLampLayout out;
    const double L = length;
    double b = L - 1.0, c = 0.0;
    if (a < 1) a = 1;
    if (o.isFlat) {
        // One cell per pixel; around a middle cell an odd count.
        if (o.isZeroBase && int64_t(nint(L - 1.0)) % 2 != 0) b = L - 2.0;
        out.cellCount = int32_t(std::max(1.0, nint(1.0 + b)));
    } else if (o.isZeroBase) {
        // One lamp sits in the middle and equally many whole lamps go on each side, which keeps
        // the count odd. With L = 100 and a = 7, f is 47, g is 46 and h is 6, so 13 lamps cover
        // pixels 5 to 95.
        const int32_t f = int32_t(nint((L - a) / 2.0));
        const int32_t g = int32_t(nint(L)) - a - f;
        const int32_t h = std::max(0, std::min(f, g) / a);
        out.cellCount = 2 * h + 1;
        out.lampOffset = o.growsPositive ? f - a * h : a * h - g;
        c = std::max(0, f - a * h);
        b = std::min(L - 1.0, double(f + a * (h + 1) - 1));
    } else {
        const int32_t e = int32_t(std::ceil(L / a));
        out.cellCount = std::max(e, 1);
        const int32_t overshoot = a * e - int32_t(std::floor(L));
        double g = L - 1.0;
        // A last lamp that loses more than a third of its size is still counted but left out of
        // the covered span. With L = 100 and a = 7 the overshoot is 5, so the remainder is 2 and g
        // is 97; with L = 104 it is 1 and g stays 103.
        if (overshoot > a / 3) {
            out.lastLampRemainder = a - overshoot;
            g = double((e - 1) * a - 1);
        }
        if (o.growsPositive) {
            b = L - 1.0;
            c = (L - 1.0) - g;
        } else {
            b = g;
            c = 0.0;
        }
    }
    out.first = c;
    out.last = b;
    const double x = o.isVertical ? b : c;
    const double y = o.isVertical ? c : b;
    out.rulerStart = L - 1.0 - x;
    out.rulerEnd = L - 1.0 - y;
    return out;
}

int32_t CLevelMeterGeometry::computeBarWidths(double x, int32_t n, bool isMinimal, bool isHalfLampMargin,
                                              CArray<int>& wide) {
    wide.clear();
    if (isMinimal || n < 2) {
        const int32_t width = int32_t(isHalfLampMargin ? nint(x + nint(x)) : nint(x));
        const int32_t entries = isMinimal ? 1 : n;
        for (int32_t i = 0; i < entries; ++i) wide.add(0);
        return width;
    }
    const double e = std::floor(x / n);
    int32_t width = int32_t(e);
    if (isHalfLampMargin) {
        x += e;
        width = int32_t(std::floor(x / n));
    }
    const double q = std::floor(x) / n;
    // Each width is the distance between two rounded edges, so rounding errors do not pile up: 100
    // pixels for 3 bars put the edges at 33, 67 and 100, giving the flags 0, 1, 0 on a width of
    // 33.
    for (int32_t i = 0; i < n; ++i) wide.add(int32_t(nint((i + 1) * q) - nint(i * q)) != width ? 1 : 0);
    return width;
}

void CLevelMeterGeometry::lampGreys(int32_t t, int32_t h, bool isVertical, bool isFlat, bool isInverted,
                                    bool isZeroBase, CArray<uint8_t>& out) {
    out.clear();
    if (t < 1 || h < 1) return;
    // Built as a vertical lamp (rows along the axis, columns across), then turned for horizontal.
    CArray<uint8_t> rows;
    rows.setCount(t * h);
    const uint8_t fill = (t == 1 || h == 1) ? 240 : 160;
    for (int32_t i = 0; i < t * h; ++i) rows[i] = fill;
    if (isFlat) {
        rows[0] = 160;
        rows[t * h - 1] = 160;
    }
    const int32_t edge = (h < 3 || isInverted) ? h - 1 : 0;
    for (int32_t col = 0; col < t; ++col) rows[edge * t + col] = 100;
    // The gradient runs over h - 1 rows; a one-row lamp has none. Its step divides by the count
    // of rising rows, which is at least 2 (a one- or two-row lamp would give 0).
    if (h - 1 >= 1) {
        int64_t m = int64_t(std::ceil((h - 2) * 0.99));
        if (m < 1) m = 2;
        // s never exceeds m * d, which stays within 2147483647, so s >> 25 is at most 63 and the
        // greys lie between 255 and 192. For h = 5, m is 3 and the rows get 255, 234, 213 and 192.
        const int64_t d = 2147483647 / m;
        int64_t s = 0;
        const int32_t start = (isInverted && !isZeroBase) ? 0 : 1;
        for (int32_t r = 0; r < h - 1; ++r) {
            const int32_t row = start + r;
            if (row >= h) break;
            const int64_t grey = 255 - (s >> 25);
            for (int32_t col = 1; col <= t - 2; ++col)
                rows[row * t + col] = uint8_t(std::clamp<int64_t>(grey, 0, 255));
            s += r < m ? d : -d;
        }
    }
    if (isVertical) {
        out = rows;
        return;
    }
    // Horizontal: a pixels wide, t high; column j is the vertical row h - 1 - j, so the edge
    // is the last column (the first when inverted) and row k is the vertical column k.
    out.setCount(t * h);
    for (int32_t k = 0; k < t; ++k)
        for (int32_t j = 0; j < h; ++j) out[k * h + j] = rows[(h - 1 - j) * t + k];
}

// t picks the lower or upper half of the weight and o the place within it; squaring o bends the
// blend while the halves still meet at 0.5. With red 0.9 and yellow 0.6, p = 0.3 gives 0.125 and p
// = 0.75 gives 0.625. When red is not above yellow, red lies at the low end instead.
double CLevelMeterGeometry::zoneWeight(double p, double R, double Y, bool isZeroBase) {
    double o = 0.0, t = 0.0;
    if (R > Y) {
        if (p >= Y && !nearlyEqual(Y, R)) {
            t = 0.5;
            o = p >= R ? 1.0 : (p - Y) / (R - Y);
        } else {
            t = 0.0;
            o = isNonZero(Y) ? p / Y : 0.0;
        }
    } else if (isZeroBase) {
        if (p >= R && !nearlyEqual(Y, R)) {
            t = 0.0;
            if (p >= Y) {
                o = 0.0;
            } else {
                // v falls from 1 at red to 0 at yellow, taking the weight from 0.5 to 0.
                const double v = std::sqrt((R - p) / (Y - R) + 1.0);
                o = (std::sqrt(v) + v) / 2.0;
            }
        } else {
            t = 0.5;
            o = isNonZero(R) ? 1.0 - p / R : 1.0;
        }
    } else {
        if (p < R || nearlyEqual(Y, R)) {
            t = 0.5;
            o = 1.0;
        } else if (p < Y) {
            t = 0.5;
            o = (R - p) / (Y - R) + 1.0;
        } else {
            t = 0.0;
            const bool yIsOne = std::fabs(Y - 1.0) <= std::fabs(Y) * kDoubleEpsilon + kDoubleEpsilon;
            o = yIsOne ? 1.0 : (Y - p) / (1.0 - Y) + 1.0;
        }
    }
    return o * o / 2.0 + t;
}

double CLevelMeterGeometry::zoneChannel(double u, double z1, double z2, double z3) {
    return u >= 0.5 ? z2 + (z3 - z2) * (2.0 * u - 1.0) : z1 + (z2 - z1) * 2.0 * u;
}

double CLevelMeterGeometry::zeroFraction(double minimum, double maximum, bool isInverted, bool& valid) {
    const double size = maximum - minimum;
    valid = std::fabs(size) > std::fabs(size) * kDoubleEpsilon;
    if (!valid) return -0.0001;
    const double f = -minimum / size;
    return isInverted ? 1.0 - f : f;
}

int32_t CLevelMeterGeometry::zeroCell(double fraction, int32_t cellCount) {
    // Rounding to 1/128 of a cell first lets a value just short of a half still go up: 7.499
    // becomes 960 / 128 = 7.5 and then cell 8.
    return int32_t(nint(nint(fraction * 128.0 * (cellCount - 1)) / 128.0));
}

int32_t CLevelMeterGeometry::zoneColourIndex(int32_t i, int32_t z, int32_t count, bool isMirrored) {
    if (count < 1) return 0;
    if (!isMirrored) return std::min(i, count - 1);
    // Cells below zero are reflected: with z = 5, cells 7 and 3 both reach j = 7 and take colour
    // 6.
    const int32_t j = z < i ? i : 2 * z - i;
    if (j < 1) return 0;
    return std::clamp(j - 1, 0, count - 1);
}

void CLevelMeterGeometry::zoneColours(int32_t cellCount, double red, double yellow, bool isZeroBase,
                                      const double z1[3], const double z2[3], const double z3[3],
                                      CArray<double>& out) {
    out.clear();
    if (cellCount <= 1) {
        for (int c = 0; c < 3; ++c) out.add(z1[c]);
        return;
    }
    for (int32_t i = 0; i < cellCount; ++i) {
        const double u = zoneWeight(double(i) / (cellCount - 1), red, yellow, isZeroBase);
        for (int c = 0; c < 3; ++c) out.add(zoneChannel(u, z1[c], z2[c], z3[c]));
    }
}

void CLevelMeterGeometry::toLayerPixels(uint8_t* p, int32_t count) {
    for (int32_t i = 0; i < count; ++i, p += 4) {
        std::swap(p[0], p[2]);
        p[3] = (p[0] | p[1] | p[2]) != 0 ? 255 : 0;
    }
}

double CLevelMeterGeometry::runOpacity(double viewOpacity, double x, bool isDisabled) {
    // An intensity of 0.5 gives 0.55 of the view's opacity, or 0.1375 when disabled.
    return viewOpacity * std::clamp(0.9 * x + 0.1, 0.0, 1.0) * (isDisabled ? 0.25 : 1.0);
}

double CLevelMeterGeometry::densityDecay(double dt, double peakTime) {
    // The constant is log2(10), so one peakTime leaves a tenth, and two half steps fade as much as
    // one whole step.
    return std::exp2(-3.321928094887362 * dt / peakTime);
}

double CLevelMeterGeometry::densityGain(double dt, double peakTime, double weight, bool isFlat) {
    return dt * (isFlat ? 12.0 : 9.0) * weight / std::sqrt(peakTime);
}

// The ends may come in either order. For 2.25 and 5.5 the run goes from cell 2 at weight 0.75 to
// cell 6 at 0.5; an upper end of exactly 5 gives cell 6 with weight 0.
CLevelMeterCellRun CLevelMeterGeometry::cellsBetween(double a, double b) {
    const double lo = std::min(a, b), hi = std::max(a, b);
    CLevelMeterCellRun run;
    run.first = int32_t(std::floor(lo));
    run.firstWeight = 1.0 - (lo - std::floor(lo));
    run.last = int32_t(std::floor(hi)) + 1;
    run.lastWeight = hi - std::floor(hi);
    return run;
}

} // namespace kel
