// One body of the shading rows for every vector width: V supplies the lane operations
// (Other/RasterShadeSse41.cpp, Other/RasterShadeAvx2.cpp). Every double operation is the scalar
// one lane by lane, in the scalar order and without fused multiply-adds, so the weights, and with
// them the bytes, equal the scalar reference's. Internal; [any thread].
#pragma once

#include "Other/RasterShade.h"

#include <algorithm>

namespace kel::shadebody {

// One pixel moved toward the light bytes t by the weight W.
inline void scalarBlendLight(uint8_t* p, const int32_t t[3], int32_t W) {
    // The product wraps in 32 bits (as the vector lanes do) instead of overflowing.
    for (int q = 0; q < 3; ++q) p[q] = uint8_t(p[q] + (int32_t(uint32_t(t[q] - p[q]) * uint32_t(W)) >> 15));
}

// The weight of the pixel at window column x, as a double before its truncation.
inline double scalarLightWeight(int32_t x, const CLightRow& row) {
    const double dx = double(x) - row.centerX;
    const double s = (dx * dx + row.dy2) * row.k;
    if (!(s < 100.0)) return row.table[100];
    const int32_t i = int32_t(s);
    return row.table[i] + (row.table[i + 1] - row.table[i]) * (s - i);
}

// The reference: one pixel at a time. Vector kernels run their tails through it.
inline void scalarLight(uint8_t* p, int32_t count, int32_t firstX, const CLightRow& row) {
    const int32_t t[3] = {int32_t(row.light & 0xFF), int32_t((row.light >> 8) & 0xFF),
                          int32_t((row.light >> 16) & 0xFF)};
    for (int32_t j = 0; j < count; ++j, p += 4)
        scalarBlendLight(p, t, int32_t(scalarLightWeight(firstX + j, row)));
}

inline bool scalarLightWeights(uint16_t* out, int32_t count, int32_t firstX, const CLightRow& row) {
    for (int32_t j = 0; j < count; ++j) {
        const double w = scalarLightWeight(firstX + j, row);
        // Compared as a double (one far outside has no int32 value): truncated into 0..65535.
        if (!(w > -1.0 && w < 65536.0)) return false;
        out[j] = uint16_t(int32_t(w));
    }
    return true;
}

inline void scalarLightWeighted(uint8_t* p, int32_t count, const uint16_t* weights, uint32_t light) {
    const int32_t t[3] = {int32_t(light & 0xFF), int32_t((light >> 8) & 0xFF), int32_t((light >> 16) & 0xFF)};
    for (int32_t j = 0; j < count; ++j, p += 4) scalarBlendLight(p, t, weights[j]);
}

inline void scalarScale(uint8_t* p, int32_t count, int64_t factor) {
    for (int32_t j = 0; j < count; ++j, p += 4)
        for (int q = 0; q < 3; ++q) p[q] = uint8_t(std::min<int64_t>(255, (p[q] * factor) >> 16));
}

// The weights of V::kPixels / 2 pixels from window column x on.
template <class V>
typename V::H lightWeights(double x, typename V::D centerX, typename V::D dy2, typename V::D k,
                           const double* table) {
    const auto dx = V::subD(V::addD(V::splatD(x), V::rampD()), centerX);
    const auto s = V::mulD(V::addD(V::mulD(dx, dx), dy2), k);
    const auto inside = V::lessD(s, V::splatD(100.0));
    // Lanes past the table (and NaN) look up entry 0 and take entry 100 below.
    const auto sInside = V::andD(inside, s);
    const auto i = V::truncD(sInside);
    const auto t0 = V::gatherD(table, i);
    const auto t1 = V::gatherD(table + 1, i);
    const auto w = V::addD(t0, V::mulD(V::subD(t1, t0), V::subD(sInside, V::toD(i))));
    return V::truncD(V::selectD(inside, w, V::splatD(table[100])));
}

// kPixels pixels at dst moved toward the light bytes t0, t1, t2 by the weights W (32-bit lanes,
// one pixel each; the products wrap as the scalar ones do).
template <class V>
void blendLight(uint8_t* dst, typename V::T W, typename V::T t0, typename V::T t1, typename V::T t2) {
    const auto byteMask = V::splat32(0xFF), keep = V::splat32(0xFF000000u);
    const auto p = V::load(dst);
    const auto b0 = V::and32(p, byteMask);
    const auto b1 = V::and32(V::template shr32<8>(p), byteMask);
    const auto b2 = V::and32(V::template shr32<16>(p), byteMask);
    const auto r0 = V::add32(b0, V::template sar32<15>(V::mul32(V::sub32(t0, b0), W)));
    const auto r1 = V::add32(b1, V::template sar32<15>(V::mul32(V::sub32(t1, b1), W)));
    const auto r2 = V::add32(b2, V::template sar32<15>(V::mul32(V::sub32(t2, b2), W)));
    auto out = V::and32(p, keep);
    out = V::or32(out, V::and32(r0, byteMask));
    out = V::or32(out, V::template shl32<8>(V::and32(r1, byteMask)));
    out = V::or32(out, V::template shl32<16>(V::and32(r2, byteMask)));
    V::store(dst, out);
}

template <class V>
void lightRow(uint8_t* dst, int32_t count, int32_t firstX, const CLightRow& row) {
    constexpr int32_t kPixels = V::kPixels;
    const auto centerX = V::splatD(row.centerX), dy2 = V::splatD(row.dy2), k = V::splatD(row.k);
    const auto t0 = V::splat32(row.light & 0xFF), t1 = V::splat32((row.light >> 8) & 0xFF);
    const auto t2 = V::splat32((row.light >> 16) & 0xFF);
    int32_t j = 0;
    for (; j + kPixels <= count; j += kPixels, dst += 4 * kPixels) {
        const double x = double(firstX + j);
        const auto W = V::joinH(lightWeights<V>(x, centerX, dy2, k, row.table),
                                lightWeights<V>(x + kPixels / 2, centerX, dy2, k, row.table));
        blendLight<V>(dst, W, t0, t1, t2);
    }
    scalarLight(dst, count - j, firstX + j, row);
}

// The weights of lightRow, range-checked in 32-bit lanes and stored as 16 bits.
template <class V>
bool lightWeightRow(uint16_t* out, int32_t count, int32_t firstX, const CLightRow& row) {
    constexpr int32_t kPixels = V::kPixels;
    const auto centerX = V::splatD(row.centerX), dy2 = V::splatD(row.dy2), k = V::splatD(row.k);
    int32_t j = 0;
    for (; j + kPixels <= count; j += kPixels, out += kPixels) {
        const double x = double(firstX + j);
        const auto W = V::joinH(lightWeights<V>(x, centerX, dy2, k, row.table),
                                lightWeights<V>(x + kPixels / 2, centerX, dy2, k, row.table));
        // A weight outside the int32 range (or NaN) truncates to 0x80000000: rejected too.
        if (!V::all16Bit(W)) return false;
        V::storeLow16(out, W);
    }
    return scalarLightWeights(out, count - j, firstX + j, row);
}

// Four 16-bit lanes per pixel (bytes 0..3) moved toward t by the weights w, both spread the same
// way with weight and light 0 in byte 3's lane. (d * W) >> 15 is the high half of (2d) * W:
// 2d fits 16 bits, the unsigned high product overshoots by W exactly when d is negative, and
// only the low 8 bits of the sum are kept, as the scalar byte store keeps them.
template <class V>
typename V::T lightLanes16(typename V::T x, typename V::T w, typename V::T t, typename V::T byteMask) {
    const auto d = V::sub16(t, x);
    const auto hi = V::sub16(V::mulHiU16(V::add16(d, d), w), V::and32(V::template sar16<15>(d), w));
    return V::and32(V::add16(x, hi), byteMask);
}

// From kept weights the products need only 16-bit lanes (a weight is below 65536), so a step
// takes twice the pixels of the 32-bit blend for fewer and cheaper multiplies.
template <class V>
void lightRowWeighted(uint8_t* dst, int32_t count, const uint16_t* weights, uint32_t light) {
    constexpr int32_t kPixels = V::kBytes / 4;
    const uint64_t t0 = light & 0xFF, t1 = (light >> 8) & 0xFF, t2 = (light >> 16) & 0xFF;
    const auto t = V::splat64(t0 | t1 << 16 | t2 << 32);
    const auto byteMask = V::splat16(0xFF), zero = V::zero();
    int32_t j = 0;
    for (; j + kPixels <= count; j += kPixels, dst += V::kBytes, weights += kPixels) {
        typename V::T wLo, wHi;
        V::weightLanes(weights, wLo, wHi);
        const auto p = V::load(dst);
        const auto a = lightLanes16<V>(V::unpackLo8(p, zero), wLo, t, byteMask);
        const auto b = lightLanes16<V>(V::unpackHi8(p, zero), wHi, t, byteMask);
        V::store(dst, V::packus16(a, b));
    }
    scalarLightWeighted(dst, count - j, weights, light);
}

// 16-bit lanes: with factor = hi * 65536 + lo (hi below 256), (b * factor) >> 16 is
// b * hi + ((b * lo) >> 16) exactly, and stays below 65536. A factor from 2^24 on turns every
// non-zero byte into 255 and so does 2^24 - 1, which the lanes hold.
template <class V>
void scaleRow(uint8_t* dst, int32_t count, int64_t factor) {
    constexpr int32_t kPixels = V::kBytes / 4;
    const int64_t f = std::clamp<int64_t>(factor, 0, 0xFFFFFF);
    const uint64_t hi = uint64_t(f >> 16), lo = uint64_t(f & 0xFFFF);
    // Per pixel four 16-bit lanes: bytes 0..2 scaled, byte 3 multiplied by exactly 1.
    const auto mulHi = V::splat64(hi | hi << 16 | hi << 32 | uint64_t(1) << 48);
    const auto mulLo = V::splat64(lo | lo << 16 | lo << 32);
    const auto cap = V::splat16(255), zero = V::zero();
    int32_t j = 0;
    for (; j + kPixels <= count; j += kPixels, dst += V::kBytes) {
        const auto p = V::load(dst);
        auto a = V::unpackLo8(p, zero), b = V::unpackHi8(p, zero);
        a = V::add16(V::mulLo16(a, mulHi), V::mulHiU16(a, mulLo));
        b = V::add16(V::mulLo16(b, mulHi), V::mulHiU16(b, mulLo));
        // min(x, 255) = x - (x - 255 saturated at 0)
        a = V::sub16(a, V::subsU16(a, cap));
        b = V::sub16(b, V::subsU16(b, cap));
        V::store(dst, V::packus16(a, b));
    }
    scalarScale(dst, count - j, factor);
}

} // namespace kel::shadebody
