// The equaliser curve as the user sees it: the control surface's points over the response graph,
// painted tile by tile at scales 1 and 2, against Tests/Data/ControlSurface/surface_full_scene.py,
// which composes the graph reference (response_graph_scene.py) with the control-surface set's raw
// layers and the product's "micro" font (both written here by `halmira-tool ... show --raw` from
// the generated files). The scene: the graph's five bands plus a sixth that is switched off, on a
// surface bound to the product's band parameters over the graph's own frequency axis; band 1
// selected, band 4 current, a rubber band over band 2, the numbers 1 ... 5 beside the first five
// bands. Exact at scale 2 (the layers' own), within +-1 where the layers are resampled at scale 1.
#include "Support/TempFolder.h"
#include "Support/ToolProcess.h"
#include "UI/Support/ControlSurfaceAccess.h"
#include "UI/Support/ResponseGraphGoldenSupport.h"

#include "UI/ControlSurface/CControlSurface.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace controlsurfacefullgoldentest {

using namespace graphgolden;

using kel::test::fixtureDrawState;
using kel::test::fixtureModelState;

namespace {

const std::string kFullSceneDir = std::string(HALMIRA_TEST_DATA) + "/ControlSurface";
const std::string kFullSetDir = std::string(HALMIRA_GFX_BUILD_DIR) + "/Imagesets";

// A surface as the product configures its curve, on the graph's frequency axis (20 Hz ... 50 kHz)
// so that the points sit on their curves.
const char* const kFullSurfaceTemplate = R"(
<template name="fs-surface">
  <ui:control-surface placement="overlay" width="100%" height="100%" color-swatch="ui.color-swatch"
                      image-set="shared::is.csurface" is-snap-add-band="false" is-dblclick-add-point="true"
                      max-point-number-shown="5" max-point-number-shown-groups="2"
                      point-num-tag="ui:control-surface-point-num">
    <ui:control-surface-layer name="group-main" base-point-num="1" color="1" is-editable="true" is-vertical="true"
                              kind="point" min-distance="-1" point-count="0" min-max-x="ui.gg-freq"
                              min-max-y="ui.min-max-gain">
      <ui:ui-param name="ui-param-x" bridge="ui.eq-freq-bridge" group-selector="ui.groupsel"/>
      <ui:ui-param name="ui-param-y" bridge="ui.eq-gain-bridge" group-selector="ui.groupsel"/>
      <ui:ui-param name="ui-param-count" bridge="ui.eq-band-count-bridge" group-selector="ui.groupsel"/>
      <ui:ui-param name="ui-param-filter-mode" bridge="ui.eq-mode-bridge" group-selector="ui.groupsel"/>
    </ui:control-surface-layer>
  </ui:control-surface>
</template>)";

// The sixth band, switched off: its frequency and gain stay and place its point.
constexpr double kOffFreq = 15000.0, kOffGainDb = 6.0;
constexpr int32_t kSelectedBand = 1;
// The rubber band in window units: x, y, width, height (the same as the script's RUBBER).
constexpr double kRubber[4] = {225.0, 75.0, 40.0, 50.0};

struct FullSceneColour {
    const char* name;
    int rgb[3];
};
// The palette colours the surface and its labels draw with, as pure ramps of these tones (the same
// as the script's COLOURS).
const FullSceneColour kFullSceneColours[] = {{"Custom1", {150, 150, 150}},
                                             {"Custom2", {224, 164, 88}},
                                             {"CSSelectLine", {127, 178, 229}},
                                             {"CSSelectBG", {24, 36, 48}},
                                             {"PanelText", {230, 230, 210}}};

class ControlSurfaceFullGolden : public ResponseGraphGolden {
protected:
    void SetUp() override {
        ResponseGraphGolden::SetUp();
        if (HasFatalFailure()) return;
        addTemplates(kFullSurfaceTemplate);
        automate("mode", 5, 0);
        automate("freq", 5, kOffFreq);
        automate("gain", 5, std::pow(10.0, kOffGainDb / 20.0));
        automate("band-count", 0, 6);
    }
    // The graph's window with the surface over it, laid out, with the scene's selection.
    CControlSurface* buildWithSurface(double scale) {
        build(scale);
        if (HasFatalFailure()) return nullptr;
        auto* cs = dynamic_cast<CControlSurface*>(add(groot, "fs-surface", "cs", {}));
        EXPECT_NE(cs, nullptr);
        if (!cs) return nullptr;
        EXPECT_EQ(takeMessage(groot->updateLayout()), "");
        auto* palette = dynamic_cast<CDynamicPalette*>(editor->findObject(CString("ui.palette")));
        EXPECT_NE(palette, nullptr);
        if (!palette) return nullptr;
        for (const FullSceneColour& c : kFullSceneColours) {
            CColor* colour = palette->getColor(CString(c.name), 0.0);
            EXPECT_NE(colour, nullptr) << c.name;
            if (colour) colour->buildLinearRamp(c.rgb[0], c.rgb[1], c.rgb[2]);
        }
        // A first pass makes the selection current.
        (void)cs->prepareDraw();
        EXPECT_NE(cs->selection(), nullptr);
        if (!cs->selection()) return nullptr;
        cs->selection()->add(CPointId{0, kSelectedBand}, false);
        cs->selection()->add(CPointId{0, kGoldenCurrentBand}, false);
        fixtureModelState(cs).currentPoint = CPointId{0, kGoldenCurrentBand};
        fixtureDrawState(cs).rubberBand = true;
        for (int k = 0; k < 4; ++k) fixtureDrawState(cs).selectionArea[k] = kRubber[k] * scale;
        return cs;
    }
};

} // namespace

// The surface places its points where the axes put the bands: x the frequency's share of the
// logarithmic 20 Hz ... 50 kHz axis, y the gain's share of -12 ... +12 dB, as the script does.
TEST_F(ControlSurfaceFullGolden, ThePointsStandWhereTheAxesPutTheBands) {
    CControlSurface* cs = buildWithSurface(1.0);
    ASSERT_NE(cs, nullptr);
    ASSERT_EQ(cs->drawnPoints().size(), 6u);
    for (int32_t band = 0; band < 6; ++band) {
        SCOPED_TRACE(band);
        const double freq = band < 5 ? kGoldenGraphBands[band].freq : kOffFreq;
        const double gainDb = band < 5 ? kGoldenGraphBands[band].gainDb : kOffGainDb;
        const CControlSurfacePoint* p = cs->getPointState(CPointId{0, band});
        ASSERT_NE(p, nullptr);
        EXPECT_NEAR(p->x, std::log(freq / 20.0) / std::log(2500.0), 1e-9);
        EXPECT_NEAR(p->y, (gainDb + 12.0) / 24.0, 1e-9);
    }
}

TEST_F(ControlSurfaceFullGolden, PointsNumbersSelectionAndRubberBandOverTheGraphEqualTheReference) {
    test::CTempFolder dir("surfacefull");
    ASSERT_FALSE(dir.path().empty());
    // The set's raw layers and the font's raw glyphs, each with its listing beside it.
    const std::pair<std::vector<std::string>, std::string> dumps[] = {
        {{"imageset", "show", kFullSetDir + "/csurface.is", "--raw", dir.file("csurface.bin")},
         "csurface.ranges"},
        {{"font", "show", std::string(HALMIRA_GFX_BUILD_DIR) + "/Fonts/micro.fnt", "--raw",
          dir.file("micro.bin")},
         "micro.glyphs"}};
    for (const auto& [args, listing] : dumps) {
        const test::CToolResult r = test::runProgram(HALMIRA_TOOL_PATH, args);
        ASSERT_EQ(r.status, 0) << r.err;
        std::FILE* out = std::fopen(dir.file(listing).c_str(), "wb");
        ASSERT_NE(out, nullptr);
        std::fwrite(r.out.data(), 1, r.out.size(), out);
        std::fclose(out);
    }
    const std::string command = "/usr/bin/python3 '" + kFullSceneDir + "/surface_full_scene.py' '" +
                                dir.path() + "' '" + dir.path() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    for (double scale : {1.0, 2.0}) {
        const std::string name = "surface-full-" + goldentest::scaleName(scale) + ".png";
        SCOPED_TRACE(name);
        CControlSurface* cs = buildWithSurface(scale);
        ASSERT_NE(cs, nullptr);
        const goldentest::RgbImage painted = paint();
        ASSERT_EQ(cs->drawnPoints().size(), 6u);
        int32_t labelled = 0;
        for (size_t i = 0; i < cs->drawnPoints().size(); ++i)
            labelled += cs->labelView(int32_t(i)) && cs->labelView(int32_t(i))->getAttrInt("is-hidden") == 0;
        EXPECT_EQ(labelled, 5) << "the sixth band carries no number";
        const goldentest::RgbImage reference = goldentest::readRgbPng(dir.file(name));
        EXPECT_EQ(goldentest::compareWithReference(painted, reference,
                                                   {CRasterRect{0, 0, painted.width, painted.height}},
                                                   scale != 2.0, name),
                  0);
    }
}

} // namespace controlsurfacefullgoldentest
