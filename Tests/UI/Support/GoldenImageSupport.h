// Golden-picture checks shared by the tests that compare a painted window with a picture an
// independent script computed: reading the pictures, and the comparison rule (exact at the layers'
// own scale, +-1 inside the views where the layers were resampled).
#pragma once

#include "Other/CPathFill.h"
#include "Platform/CHeadlessDisplay.h"
#include "Platform/PngFile.h"
#include "Support/FileBytes.h"
#include "Support/KelTestSupport.h"
#include "UI/Controls/CColorFill.h"
#include "UI/Views/CViewArea.h"
#include "UI/Views/CWindowRenderer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace goldentest {

struct RgbImage {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
};

// The RGB bytes of 4-byte pixels (the alpha dropped).
inline RgbImage rgbOf(const std::vector<uint8_t>& rgba, int width, int height) {
    RgbImage out;
    out.width = width, out.height = height;
    out.rgb.reserve(rgba.size() / 4 * 3);
    for (size_t i = 0; i + 4 <= rgba.size(); i += 4)
        out.rgb.insert(out.rgb.end(), rgba.begin() + long(i), rgba.begin() + long(i) + 3);
    return out;
}

inline RgbImage readRgbPng(const std::string& path) {
    std::vector<uint8_t> px;
    std::string error;
    int32_t w = 0, h = 0;
    EXPECT_TRUE(kel::platform::readPngFile(path, px, w, h, &error)) << path << ": " << error;
    return rgbOf(px, w, h);
}

inline std::vector<uint8_t> readFileBytes(const std::string& path) {
    return kel::test::readWholeFile<std::vector<uint8_t>>(path);
}

// The scale as the reference pictures' names give it: "1", "1.5", "2".
inline std::string scaleName(double scale) {
    return scale == 1.5 ? "1.5" : std::to_string(int(scale));
}

inline bool isBackground(const RgbImage& image, size_t pixel, const uint8_t (&background)[3]) {
    return image.rgb[pixel * 3] == background[0] && image.rgb[pixel * 3 + 1] == background[1] &&
           image.rgb[pixel * 3 + 2] == background[2];
}

// The scenes' background colour.
inline constexpr uint8_t kBackground[3] = {40, 60, 80};

// Lays the scene's root out at a window scale (its size width x height in units) and gives its
// window a content surface on the headless display at that backing scale, ready to paint.
inline void prepareSceneWindow(kel::CView* root, kel::CWindowRenderer* window,
                               kel::platform::CHeadlessDisplay& display, double scale, double width,
                               double height) {
    double* record = root->area()->scaleRecord();
    record[0] = scale, record[1] = 1 / scale, record[2] = scale, record[3] = 1 / scale;
    root->area()->setScaleVariables(scale, scale);
    root->area()->setFixedWidth(width * scale);
    root->area()->setFixedHeight(height * scale);
    window->setBackingFactor(scale);
    display.setBackingScale(scale);
    EXPECT_EQ(kel::test::takeMessage(root->updateLayout()), "");
    EXPECT_EQ(kel::test::takeMessage(
                  window->createContentSurface(display, nullptr, kel::platform::CWindowKind::kMain)),
              "");
}

// Compares a painted picture with its reference: +-1 inside the views when resampled, exact
// elsewhere. Reports the first differences (labelled) and returns how many channels differ. For a
// look at a difference, the painted picture goes into the folder HALMIRA_GOLDEN_DUMP names.
inline int compareWithReference(const RgbImage& painted, const RgbImage& reference,
                                const std::vector<kel::CRasterRect>& views, bool resampled,
                                const std::string& label, int reported = 5) {
    EXPECT_EQ(painted.width, reference.width) << label;
    EXPECT_EQ(painted.height, reference.height) << label;
    if (painted.rgb.size() != reference.rgb.size() || painted.width != reference.width) {
        ADD_FAILURE() << label << ": the pictures differ in size";
        return -1;
    }
    int differing = 0;
    for (int y = 0; y < reference.height; ++y)
        for (int x = 0; x < reference.width; ++x) {
            bool inView = false;
            for (const kel::CRasterRect& v : views)
                inView |= x >= v.x && y >= v.y && x < v.x + v.width && y < v.y + v.height;
            const int tolerance = resampled && inView ? 1 : 0;
            for (int k = 0; k < 3; ++k) {
                const size_t i = (size_t(y) * size_t(reference.width) + size_t(x)) * 3 + size_t(k);
                const int d = std::abs(int(painted.rgb[i]) - int(reference.rgb[i]));
                if (d > tolerance && differing++ < reported)
                    ADD_FAILURE() << label << " pixel " << x << "," << y << " channel " << k << ": "
                                  << int(painted.rgb[i]) << " vs " << int(reference.rgb[i]);
            }
        }
    if (const char* dump = std::getenv("HALMIRA_GOLDEN_DUMP"); dump && differing > 0) {
        std::vector<uint8_t> px;
        for (size_t i = 0; i < painted.rgb.size(); i += 3)
            px.insert(px.end(), {painted.rgb[i], painted.rgb[i + 1], painted.rgb[i + 2], 255});
        kel::platform::writePngFile(std::string(dump) + "/" + label, px.data(), painted.width, painted.height,
                                    painted.width * 4, nullptr);
    }
    return differing;
}

// How many of the views hold pixels other than the background in the picture: the pieces are
// really there, not two empty pictures agreeing.
inline int viewsWithInk(const RgbImage& image, const std::vector<kel::CRasterRect>& views) {
    int drawn = 0;
    for (const kel::CRasterRect& v : views) {
        bool any = false;
        for (int y = v.y; y < v.y + v.height; ++y)
            for (int x = v.x; x < v.x + v.width; ++x)
                any |= !isBackground(image, size_t(y) * size_t(image.width) + size_t(x), kBackground);
        drawn += any;
    }
    return drawn;
}

inline int inkedPixels(const RgbImage& image) {
    int inked = 0;
    for (size_t p = 0; p < image.rgb.size() / 3; ++p) inked += !isBackground(image, p, kBackground);
    return inked;
}

} // namespace goldentest
