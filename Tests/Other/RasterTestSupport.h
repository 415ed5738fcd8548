// Small helpers of the raster tests: bitmaps filled with a pattern, pixel reads, and bitmaps
// that lie inside a larger allocation so that writes outside them can be seen.
#pragma once

#include "Other/CLinearBitmap.h"

#include <array>
#include <cstring>
#include <vector>

namespace rastertest {

using Pixel = std::array<int, 4>;

inline Pixel pixel(const kel::CLinearBitmap& b, int x, int y) {
    const uint8_t* p = b.pixelAt(x, y);
    return {p[0], p[1], p[2], p[3]};
}

inline void setPixel(kel::CLinearBitmap& b, int x, int y, Pixel v) {
    uint8_t* p = b.pixelAt(x, y);
    for (int k = 0; k < 4; ++k) p[k] = uint8_t(v[k]);
}

inline void fillBytes(kel::CLinearBitmap& b, uint8_t v) {
    std::memset(b.pixels, v, size_t(b.stride) * b.height);
}

inline uint32_t packed(int r, int g, int b, int a) {
    return uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16 | uint32_t(a) << 24;
}

// A bitmap whose pixels sit in the middle of a larger block filled with a guard value: the rows
// of the bitmap are its own, everything before and after is guard. The bitmap does not own the
// block (its pixels are detached before it goes).
class CGuardedBitmap {
public:
    static constexpr size_t kGuard = 4096;
    static constexpr uint8_t kGuardByte = 0xA5;

    CGuardedBitmap(int w, int h) : m_block(kGuard * 2 + size_t(w) * 4 * h, kGuardByte) {
        bitmap.pixels = m_block.data() + kGuard;
        bitmap.width = w;
        bitmap.height = h;
        bitmap.stride = w * 4;
    }
    ~CGuardedBitmap() { bitmap.pixels = nullptr; }

    // Whether every guard byte is untouched.
    bool guardsIntact() const {
        for (size_t i = 0; i < kGuard; ++i)
            if (m_block[i] != kGuardByte || m_block[m_block.size() - 1 - i] != kGuardByte) return false;
        return true;
    }

    kel::CLinearBitmap bitmap;

private:
    std::vector<uint8_t> m_block;
};

} // namespace rastertest
