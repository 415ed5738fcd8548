// The response graph painted tile by tile equals, pixel for pixel, the pictures that
// Tests/Data/ResponseGraph/response_graph_scene.py computes: five product bands (a low shelf, two
// Magnus peaks, a notch and a high shelf, the last peak dynamic at gain 0.5) with the summed curve,
// every band shown, the dynamic band current with its colourised fills, over the grid lines and the
// two sample-rate marks (a 48 kHz host at 2X on a 20 Hz ... 50 kHz axis, so that both marks lie
// inside and apart and the curves end at the processing rate's Nyquist frequency), at scales 1 and
// 2. The
// script evaluates the responses itself from the stage coefficients the product's generators emit
// for those bands (written here as numbers and kept beside the script) and draws with the
// raster's graph-fill and stroke rules.
#include "ResponseGraphGoldenSupport.h"

using namespace graphgolden;

// The stages the script evaluates are the ones the product's generators emit for the scene's bands,
// and the band hues it colours with are the control surface's.
TEST_F(ResponseGraphGolden, TheScriptsStagesAreTheGeneratorsOwn) {
    EXPECT_EQ(stageDump(), readGoldenGraphText(kGraphGoldenDir + "/response_graph_stages.txt"));
    for (int32_t band = 0; band < 5; ++band)
        EXPECT_NEAR(surface->getBandHue(band),
                    std::log(kGoldenGraphBands[band].freq / 20.0) / std::log(1000.0), 1e-12)
            << band;
}

TEST_F(ResponseGraphGolden, FiveBandsTheSumAndTheCurrentBandsFillsEqualTheReference) {
    for (double scale : {1.0, 2.0}) {
        const std::string name = "response-graph-" + goldentest::scaleName(scale) + ".png";
        SCOPED_TRACE(name);
        build(scale);
        const goldentest::RgbImage painted = paint();
        // The curves stop at 48 kHz, the processing rate's Nyquist frequency.
        const double last =
            20.0 * std::pow(2500.0, (fr->getFilterResponse(0)->count() - 1) / (400 * scale - 1));
        EXPECT_LT(last, 48000.0);
        EXPECT_GT(last * std::pow(2500.0, 1 / (400 * scale - 1)), 48000.0);
        const goldentest::RgbImage reference = goldentest::readRgbPng(kGraphGoldenDir + "/" + name);
        EXPECT_GT(goldentest::inkedPixels(reference), 400 * 200 * scale * scale / 20);
        EXPECT_EQ(goldentest::compareWithReference(painted, reference, {}, false, name), 0);
    }
}

// The checked-in pictures are what the script writes (run with the system's /usr/bin/python3,
// which has numpy).
TEST(ResponseGraphGoldenScript, ReferencesAreTheScriptsOutput) {
    test::CTempFolder dir("response-graph-scene");
    ASSERT_FALSE(dir.path().empty());
    const std::string command =
        "/usr/bin/python3 '" + kGraphGoldenDir + "/response_graph_scene.py' '" + dir.path() + "' > /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    for (const char* name : {"response-graph-1.png", "response-graph-2.png"}) {
        const goldentest::RgbImage fresh = goldentest::readRgbPng(dir.file(name));
        const goldentest::RgbImage stored = goldentest::readRgbPng(kGraphGoldenDir + "/" + name);
        EXPECT_EQ(fresh.width, stored.width) << name;
        EXPECT_EQ(fresh.rgb, stored.rgb) << name;
    }
}
