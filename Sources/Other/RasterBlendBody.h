// One body of the row blends for every vector width: V supplies the lane operations
// (Other/RasterBlendSsse3.cpp, Other/RasterBlendAvx2.cpp). Internal; [any thread].
#pragma once

#include "Other/RasterBlend.h"

#include <cstring>

namespace kel::blendbody {

// The tail shorter than a vector goes through the scalar formula, which the vector lanes equal.
inline void scalarConst(uint8_t* dst, int32_t count, uint32_t value, int32_t a) {
    uint8_t s[4];
    // Copying the bytes keeps memory order, so s[k] meets dst[k] just as in the splatted vector.
    std::memcpy(s, &value, 4);
    for (int32_t i = 0; i < count; ++i, dst += 4)
        for (int k = 0; k < 4; ++k) dst[k] = blendByte(s[k], dst[k], a);
}

inline void scalarRow(uint8_t* dst, const uint8_t* src, int32_t count, int32_t a) {
    const int32_t n = count * 4;
    for (int32_t i = 0; i < n; ++i) dst[i] = blendByte(src[i], dst[i], a);
}

template <class V>
void blendConst(uint8_t* dst, int32_t count, uint32_t value, int32_t a) {
    constexpr int32_t kPixels = V::kBytes / 4;
    const auto zero = V::zero();
    const auto src = V::splat32(value);
    // Interleaving with zero widens each byte to 16 bits, so the differences, -255 to 255, fit a
    // signed lane.
    const auto srcLo = V::unpackLo(src, zero), srcHi = V::unpackHi(src, zero);
    const auto alpha = V::splat16(static_cast<int16_t>(a));
    int32_t i = 0;
    // With 4 pixels per step, a count of 11 takes two steps and leaves 3 for the tail.
    for (; i + kPixels <= count; i += kPixels, dst += V::kBytes) {
        const auto d = V::load(dst);
        const auto dLo = V::unpackLo(d, zero), dHi = V::unpackHi(d, zero);
        // For s = 200, d = 100 and a = 16384, mulhrs gives (100 * 16384 + 16384) >> 15 = 50, so
        // the byte becomes 150.
        const auto rLo = V::add16(dLo, V::mulhrs(V::sub16(srcLo, dLo), alpha));
        const auto rHi = V::add16(dHi, V::mulhrs(V::sub16(srcHi, dHi), alpha));
        // Each sum lies between d and s, so the saturating pack never changes a value.
        V::store(dst, V::packus(rLo, rHi));
    }
    scalarConst(dst, count - i, value, a);
}

template <class V>
void blendRow(uint8_t* dst, const uint8_t* src, int32_t count, int32_t a) {
    constexpr int32_t kPixels = V::kBytes / 4;
    const auto zero = V::zero();
    // An alpha below 32768 is needed here: 32768 would turn negative in a signed 16-bit lane.
    const auto alpha = V::splat16(static_cast<int16_t>(a));
    int32_t i = 0;
    for (; i + kPixels <= count; i += kPixels, dst += V::kBytes, src += V::kBytes) {
        const auto d = V::load(dst);
        const auto s = V::load(src);
        const auto dLo = V::unpackLo(d, zero), dHi = V::unpackHi(d, zero);
        const auto rLo = V::add16(dLo, V::mulhrs(V::sub16(V::unpackLo(s, zero), dLo), alpha));
        const auto rHi = V::add16(dHi, V::mulhrs(V::sub16(V::unpackHi(s, zero), dHi), alpha));
        V::store(dst, V::packus(rLo, rHi));
    }
    // Both pointers have moved with i, so the tail starts at the first unblended pixel.
    scalarRow(dst, src, count - i, a);
}

} // namespace kel::blendbody
