/*
 * Builds, copies and stores a colour ramp of 256 RGBA entries together with an opacity. The ramp
 * is allocated from CMemoryPool on first need by ensureRamp and belongs to its CColor; a colour
 * without one counts as white. Each of the three builders increments version and overwrites the
 * whole ramp: one scales Lab lightness, one scales RGB, and one adjusts saturation and brightness
 * through HSV. In streams the ramp is three planes of 256 bytes without alpha, so read and write
 * convert between the layouts.
 */
#include "Other/CColor.h"
#include "Other/ColorConversions.h"

#include "Core/Base/CError.h"
#include "Core/Base/CMemoryPool.h"
#include "Core/Streams/CInputStream.h"
#include "Core/Streams/COutputStream.h"

#include <cmath>
#include <cstring>

#define KEL_SOURCE "Other/CColor"

namespace kel {

namespace {

uint8_t toByte(double unit) {
    // A value that is not >= 0 (NaN included) is black; above full scale is 255.
    double v = unit >= 0 ? unit : 0.0;
    // Without this cap 1.2 would scale to 306, which wraps to 50 in a byte.
    if (v > 1.0) v = 1.0;
    return static_cast<uint8_t>(roundHalfAway(v * 255.0));
}

double srgbToLinear(double c) {
    const double v = c / 255.0;
    return v > 0.04045 ? std::pow((v + 0.055) / 1.055, 2.4) : v / 12.92;
}

double labF(double t) {
    return t > 0.008856 ? std::cbrt(t) : 7.787 * t + 16.0 / 116.0;
}

// Inverse of srgbToLinear. Negative input, which labToRgb can produce for colours outside sRGB,
// takes the straight branch, so pow gets no negative base. The result can lie outside 0..255 and
// is left for the caller to clamp.
double linearToSrgb255(double v) {
    return (v > 0.0031308 ? 1.055 * std::pow(v, 1.0 / 2.4) - 0.055 : 12.92 * v) * 255.0;
}

} // namespace

CColor::CColor(const CColor& other) : opacity(other.opacity), version(other.version) {
    if (other.ramp) std::memcpy(ensureRamp(), other.ramp, kRampBytes);
}

CColor& CColor::operator=(const CColor& other) {
    // Copying a ramp onto itself would hand memcpy overlapping ranges.
    if (this == &other) return *this;
    opacity = other.opacity;
    version = other.version;
    if (other.ramp) {
        std::memcpy(ensureRamp(), other.ramp, kRampBytes);
    } else {
        CMemoryPool::free(ramp);
        ramp = nullptr;
    }
    return *this;
}

CColor::~CColor() {
    CMemoryPool::free(ramp);
}

uint8_t* CColor::ensureRamp() {
    if (!ramp) ramp = static_cast<uint8_t*>(CMemoryPool::alloc(kRampBytes));
    return ramp;
}

// The four bytes come back in memory order, so red is the low byte on a little-endian machine. The
// memcpy avoids any demand on the ramp's alignment.
uint32_t CColor::entryOrWhite(int32_t index) const {
    if (!ramp || index < 0 || index > 255) return 0xFFFFFFFFu;
    uint32_t v;
    std::memcpy(&v, ramp + 4 * index, 4);
    return v;
}

// Takes channels in 0..255. The matrix is scaled so that white has Y = 21.26 + 71.52 + 7.22 = 100,
// matching the white point divided out below; labToRgb works with white at Y = 1 instead.
void CColor::rgbToLab(double r, double g, double b, double& L, double& A, double& B) {
    const double lr = srgbToLinear(r), lg = srgbToLinear(g), lb = srgbToLinear(b);
    const double X = 41.24 * lr + 35.76 * lg + 18.05 * lb;
    const double Y = 21.26 * lr + 71.52 * lg + 7.22 * lb;
    const double Z = 1.93 * lr + 11.92 * lg + 95.05 * lb;
    const double fx = labF(X / 95.047), fy = labF(Y / 100.0), fz = labF(Z / 108.883);
    L = 116.0 * fy - 16.0;
    A = 500.0 * (fx - fy);
    B = 200.0 * (fy - fz);
}

void CColor::labToRgb(double L, double A, double B, double& r, double& g, double& b) {
    const double fy = (L + 16.0) / 116.0;
    const double fx = fy + A / 500.0;
    const double fz = fy - B / 200.0;
    const double fx3 = fx * fx * fx, fy3 = fy * fy * fy, fz3 = fz * fz * fz;
    const double xr = fx3 > 0.008856 ? fx3 : (fx - 16.0 / 116.0) / 7.787;
    const double zr = fz3 > 0.008856 ? fz3 : (fz - 16.0 / 116.0) / 7.787;
    // In the straight part (fy - 16/116) / 7.787 reduces to L / (116 * 7.787), which is L /
    // 903.292.
    const double yr = fy3 > 0.008856 ? fy3 : L / 903.292;
    const double X = 0.95047 * xr, Y = yr, Z = 1.08883 * zr;
    r = linearToSrgb255(3.2406 * X - 1.5372 * Y - 0.4986 * Z);
    g = linearToSrgb255(-0.9689 * X + 1.8758 * Y + 0.0415 * Z);
    b = linearToSrgb255(0.0557 * X - 0.2040 * Y + 1.0570 * Z);
}

void CColor::buildLabRamp(int32_t red, int32_t green, int32_t blue, double gamma, double opacityArg,
                          double lightnessOffset) {
    ++version;
    uint8_t* out = ensureRamp();
    opacity = opacityArg;
    // The exponent is symmetric about gamma 1, where it is 0 and every entry gets full lightness.
    // Gamma 0.5 gives exponent 1, a lightness proportional to the index, and gamma 0 gives 4,
    // which is much darker in the middle.
    const double e = (2.0 - 2.0 * gamma) * (2.0 - 2.0 * gamma);
    double L, A, B;
    rgbToLab(red, green, blue, L, A, B);
    L += lightnessOffset;
    for (int32_t i = 0; i < kEntries; ++i) {
        // Entries 0 to 7 repeat entry 8, so the ramp does not start from zero lightness: with
        // exponent 1 its lowest factor is 8/255, about 0.031.
        const int32_t k = i < 8 ? 8 : i;
        const double factor = std::pow(k / 255.0, e);
        double r, g, b;
        // Only lightness is scaled; A and B stay, so dark entries keep their tint. This can leave
        // the RGB range, which toByte clamps.
        labToRgb(L * factor, A, B, r, g, b);
        out[4 * i + 0] = toByte(r / 255.0);
        out[4 * i + 1] = toByte(g / 255.0);
        out[4 * i + 2] = toByte(b / 255.0);
        out[4 * i + 3] = 255;
    }
}

// Runs from black at entry 0 to the given colour at entry 255; red 200 gives 40 at entry 51.
// Nothing is clamped here, so the channels must lie in 0..255.
void CColor::buildLinearRamp(int32_t red, int32_t green, int32_t blue) {
    ++version;
    uint8_t* out = ensureRamp();
    opacity = 1.0;
    for (int32_t i = 0; i < kEntries; ++i) {
        const double f = i / 255.0;
        out[4 * i + 0] = static_cast<uint8_t>(roundHalfAway(f * red));
        out[4 * i + 1] = static_cast<uint8_t>(roundHalfAway(f * green));
        out[4 * i + 2] = static_cast<uint8_t>(roundHalfAway(f * blue));
        out[4 * i + 3] = 255;
    }
}

void CColor::buildTintRamp(double red, double green, double blue) {
    ++version;
    uint8_t* out = ensureRamp();
    opacity = 1.0;
    const auto clamp01 = [](double x) { return x < 0.0 ? 0.0 : (x > 1.0 ? 1.0 : x); };
    for (int32_t a = 0; a < kEntries; ++a) {
        const double level = a / 255.0;
        const double rgb[3] = {red * level, green * level, blue * level};
        double hsv[3];
        rgbToHsv(rgb, hsv);
        // The factor is 0 up to entry 193 and climbs to about 1 at entry 242, 49 steps later.
        // Saturation is raised by 65 percent at the low end and brightness by 35 percent at the
        // high end.
        const double f = clamp01((a - 193) * 0.0204081632653);
        const double S = hsv[1] * (1.0 + 0.65 * (1.0 - f));
        const double V = hsv[2] * (1.0 + 0.35 * f);
        const double h6 = hsv[0] * 6.0;
        const int32_t sector = static_cast<int32_t>(std::floor(h6));
        const double s = h6 - sector;
        // S and V may now exceed 1: S = 1.65 makes P = -0.65 * V. The clamp01 before the bytes are
        // written brings such channels back into range.
        const double P = V * (1.0 - S), Q = V * (1.0 - s * S), T = V * (1.0 - (1.0 - s) * S);
        double c[3];
        // Adding 6 before the second remainder keeps a negative sector in 0..5, and sector 6, from
        // a hue of exactly 1, becomes 0.
        switch (((sector % 6) + 6) % 6) {
        case 0:
            c[0] = V, c[1] = T, c[2] = P;
            break;
        case 1:
            c[0] = Q, c[1] = V, c[2] = P;
            break;
        case 2:
            c[0] = P, c[1] = V, c[2] = T;
            break;
        case 3:
            c[0] = P, c[1] = Q, c[2] = V;
            break;
        case 4:
            c[0] = T, c[1] = P, c[2] = V;
            break;
        default:
            c[0] = V, c[1] = P, c[2] = Q;
            break;
        }
        for (int32_t k = 0; k < 3; ++k)
            out[4 * a + k] = static_cast<uint8_t>(roundHalfAway(clamp01(c[k]) * 255.0));
        out[4 * a + 3] = 255;
    }
}

CError* CColor::read(CInputStream& stream) {
    uint8_t bytes[8];
    if (CError* e = stream.read(bytes, 8)) {
        e = chainError(e, KEL_LOC("Core/CInputStream", 348));
        return chainError(e, KEL_LOC(KEL_SOURCE, 147));
    }
    // The stored double is little-endian, as is every platform we build for.
    std::memcpy(&opacity, bytes, 8);
    uint8_t planes[768];
    // The planes go to a local buffer first, so a failure here leaves the ramp as it was, though
    // opacity has already been replaced.
    if (CError* e = stream.read(planes, 768)) return chainError(e, KEL_LOC(KEL_SOURCE, 150));
    uint8_t* out = ensureRamp();
    for (int32_t i = 0; i < kEntries; ++i) {
        out[4 * i + 0] = planes[i];
        out[4 * i + 1] = planes[256 + i];
        out[4 * i + 2] = planes[512 + i];
        out[4 * i + 3] = 255;
    }
    return nullptr;
}

CError* CColor::write(COutputStream& stream) const {
    uint8_t planes[768];
    if (ramp) {
        for (int32_t i = 0; i < kEntries; ++i) {
            planes[i] = ramp[4 * i + 0];
            planes[256 + i] = ramp[4 * i + 1];
            planes[512 + i] = ramp[4 * i + 2];
        }
    } else {
        // White planes match what entryOrWhite reports without a ramp; reading them back creates a
        // real white ramp.
        std::memset(planes, 255, sizeof planes);
    }
    if (CError* e = stream.write(&opacity, 8)) return chainError(e, KEL_LOC(KEL_SOURCE, 190));
    if (CError* e = stream.write(planes, 768)) return chainError(e, KEL_LOC(KEL_SOURCE, 191));
    return nullptr;
}

// Gives the fully saturated colour of a hue, channels in 0..1. Hue 0.25 gives x = 1.5, so sector 1
// with f = 0.5 and the colour (0.5, 1, 0). Hues beyond the ends are clamped, not wrapped, and hue
// 1 lands in sector 6 % 6 = 0, the same red as hue 0.
void hueToRGB(double hue, double& r, double& g, double& b) {
    const double h = hue > 0 ? (hue < 1 ? hue : 1.0) : 0.0; // not a number: 0
    const double x = 6.0 * h;
    const double fl = std::floor(x);
    const double f = x - fl;
    switch (static_cast<int32_t>(fl) % 6) {
    case 0:
        r = 1, g = f, b = 0;
        break;
    case 1:
        r = 1 - f, g = 1, b = 0;
        break;
    case 2:
        r = 0, g = 1, b = f;
        break;
    case 3:
        r = 0, g = 1 - f, b = 1;
        break;
    case 4:
        r = f, g = 0, b = 1;
        break;
    default:
        r = 1, g = 0, b = 1 - f;
        break;
    }
}

} // namespace kel
