/*
 * Turns a short list of curve points into an evenly spaced row of values by walking the curve in
 * small straight steps and filling the output indices each step crosses. The weight table must be
 * built first; resampling then only reads it, so one table serves several curves. Each segment
 * takes rows from that table, more of them the longer it is, and an index once written is kept.
 * What stays unwritten gets the fill value, and the row may finally be averaged in place into a
 * shorter one.
 */
#include "UI/ControlSurface/CCurveResampler.h"
#include "Core/Base/KelMath.h"

#include <algorithm>
#include <cmath>

namespace kel {

namespace {
// A value above this counts as not yet written; the marker stored is 1e30.
constexpr double kUnsetLimit = 1e29;
// Ten times the limit, so the test needs no exact comparison. Curve values must stay below the
// limit, or they would count as unwritten.
constexpr double kUnset = 1e30;

} // namespace

void CCurveResampler::init(int32_t steps, bool linear, double lengthFactor) {
    m_steps = std::max(steps, 0);
    m_lengthFactor = lengthFactor;
    m_weights.assign(size_t(m_steps), {});
    // Starts at 1 because t = 0 is the end of the previous segment, which resample already holds
    // as its previous position.
    for (int32_t k = 1; k <= m_steps; ++k) {
        const double t = double(k) / double(m_steps);
        std::array<double, 4>& w = m_weights[size_t(k - 1)];
        if (linear) {
            w = {0.0, 1.0 - t, t, 0.0};
        } else {
            // Catmull-Rom with tension 0.5.
            const double t2 = t * t, t3 = t2 * t;
            // At t = 0.5 the weights are -0.0625, 0.5625, 0.5625 and -0.0625. They add up to 1, so
            // a constant curve stays constant.
            w = {-0.5 * t3 + t2 - 0.5 * t, 1.5 * t3 - 2.5 * t2 + 1.0, -1.5 * t3 + 2.0 * t2 + 0.5 * t,
                 0.5 * t3 - 0.5 * t2};
        }
    }
    // The last sub-step lands exactly on the segment's end, whatever the rounding of t = 1 above.
    if (m_steps > 0) m_weights[size_t(m_steps - 1)] = {0.0, 0.0, 1.0, 0.0};
}

int32_t CCurveResampler::resample(const double* xs, const double* ys, int32_t count, double* out,
                                  int32_t outCount, double fill, int32_t reduction) const {
    if (outCount < 2 || !out) return 0;
    const int32_t last = outCount - 1; // K: value j stands for x = j / K
    const int32_t w = reduction >= 2 ? reduction : 1;
    // With outCount 9 and a reduction of 2 this is 8 / 2 + 1 = 5. The buffer must still hold all
    // outCount values, since the full row is built in it first.
    const int32_t reduced = last / w + 1;
    if (count <= 0 || !xs || !ys) {
        std::fill(out, out + reduced, 0.0);
        return reduced;
    }
    if (count == 1) {
        std::fill(out, out + reduced, ys[0]);
        return reduced;
    }
    std::fill(out, out + outCount, kUnset);
    auto unset = [out](int32_t j) { return out[j] > kUnsetLimit; };
    const double k = double(last);
    double prevX = xs[0], prevY = ys[0];
    for (int32_t i = 0; m_steps > 0 && i + 1 < count; ++i) {
        // The first and last segments have no outer neighbour, so their own end point is used
        // twice.
        const int32_t i0 = i > 0 ? i - 1 : 0;
        const int32_t i3 = i + 2 < count ? i + 2 : count - 1;
        const double px[4] = {xs[i0], xs[i], xs[i + 1], xs[i3]};
        const double py[4] = {ys[i0], ys[i], ys[i + 1], ys[i3]};
        const double length = std::hypot(xs[i + 1] - xs[i], ys[i + 1] - ys[i]);
        // With a factor of 2, outCount 100 and length 0.1 this gives 20 sub-steps. From a table of
        // 64 rows they are taken 3.2 rows apart, ending at row 64.
        const double s = roundAway(m_lengthFactor * double(outCount) * length);
        int32_t subSteps;
        double step;
        if (s < 2.0) {
            subSteps = 1;
            step = double(m_steps);
        } else if (s >= double(m_steps)) {
            subSteps = m_steps;
            step = 1.0;
        } else {
            subSteps = int32_t(s);
            step = double(m_steps) / s;
        }
        double position = step;
        for (int32_t sub = 0; sub < subSteps; ++sub, position += step) {
            // The position is a running sum, so rounding errors could carry it past the table; the
            // clamp keeps the row valid.
            const int32_t row = std::clamp(int32_t(roundAway(position)), 1, m_steps);
            const std::array<double, 4>& wt = m_weights[size_t(row - 1)];
            const double x = wt[0] * px[0] + wt[1] * px[1] + wt[2] * px[2] + wt[3] * px[3];
            const double y = wt[0] * py[0] + wt[1] * py[1] + wt[2] * py[2] + wt[3] * py[3];
            const double a = roundAway(prevX * k), b = roundAway(x * k);
            if (a == b) {
                if (a >= 0.0 && a < double(outCount) && unset(int32_t(a))) out[int32_t(a)] = y;
            } else {
                const double lo = std::min(a, b), hi = std::max(a, b);
                if (lo < double(outCount) && hi > 0.0) {
                    // The straight line from the left end to the right one, at x * K = j.
                    const double lx = (x < prevX ? x : prevX) * k, ly = x < prevX ? y : prevY;
                    const double rx = (x < prevX ? prevX : x) * k, ry = x < prevX ? prevY : y;
                    // The right end is left out: moving from x 0.10 to 0.13 with K = 100 fills 10,
                    // 11 and 12, and index 13 belongs to the next step. Parts outside the row are
                    // cut off.
                    const int32_t from = int32_t(std::max(lo, 0.0));
                    const int32_t to = int32_t(std::min(hi, double(outCount)));
                    for (int32_t j = from; j < to; ++j)
                        if (unset(j)) out[j] = ly + (ry - ly) * (double(j) - lx) / (rx - lx);
                }
            }
            prevX = x;
            prevY = y;
        }
    }
    // The steps leave out their right end, so the index of the last point may still be empty here.
    const double end = roundAway(xs[count - 1] * k);
    if (end >= 0.0 && end < double(outCount) && unset(int32_t(end))) out[int32_t(end)] = ys[count - 1];
    for (int32_t j = 0; j < outCount; ++j)
        if (unset(j)) out[j] = fill;
    if (w >= 2) reduce(out, last, w);
    return reduced;
}

// In place, front to back: each reduced value is written to an index no later one still reads.
void CCurveResampler::reduce(double* out, int32_t last, int32_t w) const {
    // Each window is centred on its multiple of w. For w = 4, h and m are 2 and output 1 averages
    // inputs 2 to 5. The first and last windows reach past the row by m values, which are replaced
    // by the end value.
    const int32_t h = (w + 1) / 2;
    const int32_t m = w - h;
    const int32_t r = last / w;
    // A reduction wider than the row reads its ends again rather than beyond them.
    auto at = [out, last](int32_t j) { return out[std::clamp(j, 0, last)]; };
    double sum = m * at(0);
    for (int32_t j = 0; j < h; ++j) sum += at(j);
    out[0] = sum / w;
    for (int32_t q = 1; q < r; ++q) {
        sum = 0.0;
        for (int32_t j = h + (q - 1) * w; j < h + q * w; ++j) sum += at(j);
        out[q] = sum / w;
    }
    sum = m * at(last);
    for (int32_t j = last - h + 1; j <= last; ++j) sum += at(j);
    out[r] = sum / w;
}

} // namespace kel
