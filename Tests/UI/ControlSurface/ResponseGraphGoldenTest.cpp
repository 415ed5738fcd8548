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
#include "UI/Support/ResponseGraphGoldenSupport.h"

namespace responsegraphgoldentest {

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

namespace {

// The scene's areas, eqareas_scene.py's AREAS: one caption centred over its area, one wider than
// its narrow area (starting at the area's left edge), one area switched off.
struct GoldenArea {
    const char* title;
    int32_t colour;
    double low, high;
    int32_t height, position;
    bool enabled;
};
const GoldenArea kGoldenAreas[3] = {{"Low end", 0, 40.0, 160.0, 3, 1, true},
                                    {"Presence and air", 1, 3000.0, 3600.0, 2, 7, true},
                                    {"Mud", 2, 200.0, 500.0, 4, 0, false}};

} // namespace

// Three EQ areas with their captions under the grid and the curves of the graph above, at scales
// 1 and 2, equal to Tests/Data/EQAreas/eqareas_scene.py (the graph's own script extended by the
// areas' rectangles and the captions' text in the product's font): exact at scale 2, within +-1
// inside the captions at scale 1, where the font's layers are resampled.
TEST_F(ResponseGraphGolden, ThreeEQAreasWithCaptionsLieUnderTheCurves) {
    // The swatch's colours as linear ramps, so the fill's entry 200 is 200/255 of the tone.
    auto* palette = dynamic_cast<CDynamicPalette*>(editor->findObject(CString("ui.palette")));
    ASSERT_NE(palette, nullptr);
    for (int k = 0; k < 3; ++k) {
        CColor* colour = palette->getColor(CString(("GoldenArea" + std::to_string(k)).c_str()), 0.0);
        ASSERT_NE(colour, nullptr);
        const uint32_t rgb = uint32_t(std::stoul(kGoldenAreaTones[k], nullptr, 16));
        colour->buildLinearRamp(int(rgb >> 16), int((rgb >> 8) & 0xFF), int(rgb & 0xFF));
    }
    ASSERT_NE(add(ui, "gg-swatch", "gg-swatch", {}), nullptr);
    withAreas = true;
    build(1.0);
    ASSERT_FALSE(HasFatalFailure());
    auto write = [&](CEQAreas::Param role, int32_t element, double v) {
        CUIValue value;
        value.v[0] = v;
        areas->uiParam(role)->setValue(element, -1, value);
    };
    write(CEQAreas::kCount, 0, 3);
    for (int32_t i = 0; i < 3; ++i) {
        const GoldenArea& a = kGoldenAreas[i];
        areas->uiParam(CEQAreas::kTitle)->setValueText(i, CString(a.title));
        write(CEQAreas::kColor, i, a.colour);
        write(CEQAreas::kLowFreq, i, a.low);
        write(CEQAreas::kHighFreq, i, a.high);
        write(CEQAreas::kHeight, i, a.height);
        write(CEQAreas::kVertPos, i, a.position);
        write(CEQAreas::kEnable, i, a.enabled ? 1 : 0);
    }
    for (int i = 0; i < 3; ++i) {
        poll();
        run(0.05);
    }

    test::CTempFolder dir("eqareas-scene");
    ASSERT_FALSE(dir.path().empty());
    const std::string command =
        "/usr/bin/python3 '" + kAreasGoldenDir + "/eqareas_scene.py' '" + dir.path() + "' > /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    for (double scale : {1.0, 2.0}) {
        const std::string name = "eqareas-graph-" + goldentest::scaleName(scale) + ".png";
        SCOPED_TRACE(name);
        build(scale);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_EQ(areas->areaCount(), 3);
        (void)paint(); // the captions are made and measured by the first layout pass
        const goldentest::RgbImage painted = paint();
        std::vector<CRasterRect> captions;
        for (int32_t i = 0; i < 3; ++i) {
            const CEQArea* a = areas->eqArea(i);
            ASSERT_TRUE(a && a->caption) << i;
            EXPECT_EQ(a->caption->getAttrInt("is-hidden"), kGoldenAreas[i].enabled ? 0 : 1) << i;
            int32_t r[4];
            CView::wholePixelRect(a->caption->appliedTotalRect(), r);
            captions.push_back(CRasterRect{r[0], r[1], r[2], r[3]});
        }
        const goldentest::RgbImage reference = goldentest::readRgbPng(dir.file(name));
        const goldentest::RgbImage stored = goldentest::readRgbPng(kAreasGoldenDir + "/" + name);
        EXPECT_EQ(reference.rgb, stored.rgb) << "the checked-in picture is not the script's";
        EXPECT_EQ(goldentest::compareWithReference(painted, reference, captions, scale != 2.0, name), 0);
    }
}

} // namespace responsegraphgoldentest
