/*
 * Works on plain RGB triples and keeps one cached result per coloured item. colorizeColor returns
 * at once when the record already matches the request; otherwise it normalises the input if asked,
 * adds the hues that rgbToHsv finds for input and swatch, and turns the sum back into RGB with the
 * swatch's saturation and value. The ramp, its opacity and the cache key are then written to the
 * record together.
 */
#include "Other/ColorConversions.h"

#include <cmath>

namespace kel {

namespace {

// The tolerance scales with the operands, so zero equals only zero. NaN equals nothing, so a NaN
// input is recomputed on each call.
bool nearlyEqual(double a, double b) {
    return std::fabs(a - b) <= 2.2204461e-16 * (std::fabs(a) + std::fabs(b));
}

} // namespace

void rgbToHsv(const double rgb[3], double hsv[3]) {
    const double r = rgb[0], g = rgb[1], b = rgb[2];
    const double mx = std::fmax(r, std::fmax(g, b)), mn = std::fmin(r, std::fmin(g, b));
    const double delta = mx - mn;
    hsv[2] = mx;
    // A grey has no hue; returning here also keeps delta out of the divisions below.
    if (delta == 0) {
        hsv[0] = hsv[1] = 0;
        return;
    }
    hsv[1] = delta / mx;
    // Orange (1, 0.5, 0) gives dr 0.5, dg 0.5833 and db 0.6667, so the hue is db - dg = 1/12.
    const double dr = ((mx - r) / 6 + delta / 2) / delta;
    const double dg = ((mx - g) / 6 + delta / 2) / delta;
    const double db = ((mx - b) / 6 + delta / 2) / delta;
    double h;
    if (nearlyEqual(r, mx))
        h = db - dg;
    else if (nearlyEqual(g, mx))
        h = 1.0 / 3 + dr - db;
    else
        h = 2.0 / 3 + dg - dr;
    // Reds that lean to blue come out negative: (1, 0, 0.5) gives -1/12, which wraps to 11/12.
    if (h < 0) h += 1;
    if (h > 1) h -= 1;
    hsv[0] = h;
}

void normalizeLuminance(double rgb[3]) {
    const double y =
        0.299 * std::pow(rgb[0], 2.2) + 0.587 * std::pow(rgb[1], 2.2) + 0.114 * std::pow(rgb[2], 2.2);
    const double L = std::pow(y, 0.45454545454545453);
    // Black has no luminance to divide by; it stays black rather than becoming NaN.
    if (!(L > 0)) return;
    for (int k = 0; k < 3; ++k) {
        const double c = rgb[k] / L;
        rgb[k] = c < 0 ? 0.0 : (c > 1 ? 1.0 : c);
    }
}

void colorizeColor(CColorizedColor& record, const double input[3], const CColor* swatch, bool normalize) {
    const int32_t version = swatch ? swatch->version : 0;
    // A changed swatch is noticed only through its address or its version.
    if (record.swatch == swatch && record.swatchVersion == version && record.normalize == normalize &&
        nearlyEqual(record.lastInput[0], input[0]) && nearlyEqual(record.lastInput[1], input[1]) &&
        nearlyEqual(record.lastInput[2], input[2]))
        return;
    double c[3] = {input[0], input[1], input[2]};
    if (normalize) normalizeLuminance(c);
    double result[3] = {c[0], c[1], c[2]};
    double opacity = 1.0;
    if (swatch) {
        const uint32_t e = swatch->entryOrWhite(255);
        const double sw[3] = {(e & 0xFF) * 0.00392156862745098, ((e >> 8) & 0xFF) * 0.00392156862745098,
                              ((e >> 16) & 0xFF) * 0.00392156862745098};
        double hs[3], hi[3];
        rgbToHsv(sw, hs);
        rgbToHsv(c, hi);
        double h = hi[0] + hs[0];
        // Both hues lie in 0..1, so one subtraction is enough: 0.75 + 0.5 becomes 0.25.
        if (h > 1) h -= 1;
        const double ss = hs[1], vs = hs[2];
        const double x = 6 * h, i = std::floor(x), f = x - i;
        const double p = vs * (1 - ss), q = vs * (1 - f * ss), t = vs * (1 - (1 - f) * ss);
        // A hue of exactly 1 gives i = 6, which the remainder brings back to sector 0. A
        // non-finite i must not reach the integer cast.
        switch (std::isfinite(i) ? static_cast<int32_t>(i) % 6 : 0) {
        case 0:
            result[0] = vs, result[1] = t, result[2] = p;
            break;
        case 1:
            result[0] = q, result[1] = vs, result[2] = p;
            break;
        case 2:
            result[0] = p, result[1] = vs, result[2] = t;
            break;
        case 3:
            result[0] = p, result[1] = q, result[2] = vs;
            break;
        case 4:
            result[0] = t, result[1] = p, result[2] = vs;
            break;
        default:
            result[0] = vs, result[1] = p, result[2] = q;
            break;
        }
        opacity = swatch->opacity;
    }
    record.color.buildLinearRamp(roundHalfAway(255 * result[0]), roundHalfAway(255 * result[1]),
                                 roundHalfAway(255 * result[2]));
    record.color.opacity = opacity;
    record.swatch = swatch;
    record.swatchVersion = version;
    record.normalize = normalize;
    // The raw input is stored, not the normalised c, because the test at the top compares raw
    // inputs.
    for (int k = 0; k < 3; ++k) record.lastInput[k] = input[k];
}

} // namespace kel
