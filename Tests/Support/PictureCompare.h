// Pictures written by the harness, read back and compared with a reference picture channel by
// channel, for the golden tests that run halmira-host.
#pragma once

#include "Platform/PngFile.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace kel::test {

struct CTestPicture {
    std::vector<uint8_t> px; // RGBA rows
    int32_t width = 0, height = 0;
};

// The picture of a PNG file; a read error fails the test and gives an empty picture.
inline CTestPicture readTestPicture(const std::string& path) {
    CTestPicture image;
    std::string error;
    EXPECT_TRUE(kel::platform::readPngFile(path, image.px, image.width, image.height, &error))
        << path << ": " << error;
    return image;
}

// The part of a picture at (x, y) of w x h pixels; a picture too small for it fails the test and
// gives an empty picture (which compares as -1).
inline CTestPicture cropTestPicture(const CTestPicture& whole, int32_t x, int32_t y, int32_t w, int32_t h) {
    CTestPicture part;
    if (x < 0 || y < 0 || whole.width < x + w || whole.height < y + h) {
        ADD_FAILURE() << "a picture of " << whole.width << " x " << whole.height << " has no part " << w
                      << " x " << h << " at " << x << ", " << y;
        return part;
    }
    part.width = w;
    part.height = h;
    for (int32_t row = 0; row < h; ++row) {
        const auto from = whole.px.begin() + (std::ptrdiff_t(y + row) * whole.width + x) * 4;
        part.px.insert(part.px.end(), from, from + std::ptrdiff_t(w) * 4);
    }
    return part;
}

// The colour channels of the drawn picture's top-left corner of the reference's size that differ
// by more than the tolerance (the first few reported), or -1 when the drawn picture is too small.
inline int pictureDifferences(const CTestPicture& drawn, const CTestPicture& reference, int tolerance) {
    if (drawn.width < reference.width || drawn.height < reference.height || reference.width <= 0) return -1;
    int differing = 0;
    for (int32_t y = 0; y < reference.height; ++y)
        for (int32_t x = 0; x < reference.width; ++x)
            for (int32_t c = 0; c < 3; ++c) {
                const int a = drawn.px[(size_t(y) * size_t(drawn.width) + size_t(x)) * 4 + size_t(c)];
                const int b = reference.px[(size_t(y) * size_t(reference.width) + size_t(x)) * 4 + size_t(c)];
                if (std::abs(a - b) > tolerance && differing++ < 5)
                    ADD_FAILURE() << "pixel " << x << "," << y << " channel " << c << ": " << a << " vs "
                                  << b;
            }
    return differing;
}

} // namespace kel::test
