// Pictures written by the harness, read back and compared with a reference picture channel by
// channel, for the golden tests that run halmira-host.
#pragma once

#include "Platform/PngFile.h"

#include <gtest/gtest.h>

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
