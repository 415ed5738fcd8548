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
#include "GoldenImageSupport.h"
#include "PaintTestSupport.h"
#include "ReadOutSupport.h"
#include "Support/KelTestSupport.h"

#include "Audio/Filters/CAudioFilterGenArray.h"
#include "Other/CColor.h"
#include "UI/CDynamicColor.h"
#include "UI/CDynamicPalette.h"
#include "UI/CFilterResponse.h"
#include "UI/CSampleRateMonitor.h"
#include "UI/CTextView.h"
#include "UI/CUIParam.h"
#include "UI/CWindowSharedData.h"
#include "UI/ControlSurface/CControlSurfaceBase.h"
#include "UI/Controls/CColorFill.h"
#include "UI/Controls/CEQAreas.h"
#include "UI/Controls/CGraph.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace kel;
using kel::test::takeMessage;

const std::string kGraphGoldenDir = std::string(HALMIRA_TEST_DATA) + "/ResponseGraph";
const std::string kAreasGoldenDir = std::string(HALMIRA_TEST_DATA) + "/EQAreas";

const char* const kGraphGoldenTemplates = R"(
<template name="gg-response">
  <ui:filter-response gen-array="shared::audio.halmfilters" sample-rate-monitor="ui.gg-srm"
                      inactive-timeout="0.5" filter-count="5" combo-mode="max" combo-mode-peak="max">
    <ui:ui-param name="filter-type-param" bridge="ui.eq-mode-bridge" group-selector="ui.groupsel"/>
    <ui:ui-param name="freq" genname="freq" bridge="ui.eq-freq-bridge" group-selector="ui.groupsel"/>
    <ui:ui-param name="gain" genname="gain" bridge="ui.eq-gain-bridge" group-selector="ui.groupsel"/>
    <ui:ui-param name="bw" genname="bw" bridge="ui.eq-bw-bridge" group-selector="ui.groupsel"/>
  </ui:filter-response>
</template>
<template name="gg-grid">
  <ui:graph-log-lines placement="overlay" width="100%" height="100%" is-decorative="true" is-click-through="true"
                      ruler-freq="" ruler-gain="" min-max-freq="ui.gg-freq" min-max-gain="ui.min-max-gain"
                      gain-step="3" line-color="/GoldenGridLine" is-hide-borderlines="true"/>
</template>
<template name="gg-marks">
  <ui:graph-sample-rate placement="overlay" width="100%" height="100%" is-decorative="true"
                        is-click-through="true" sample-rate-monitor="ui.gg-srm" min-max-freq="ui.gg-freq"
                        sample-rate-color="/GoldenMarkLine"/>
</template>
<template name="gg-graph">
  <ui:graph placement="overlay" width="100%" height="100%" filter-response="ui.gg-fr"
            control-surface="ui.main-window.display-panel.control-surface"
            group-selector="ui.groupsel" min-max-freq="ui.gg-freq" min-max-gain="ui.min-max-gain"
            fade-timer=".fade-timer" brush-size-current="1.5" brush-size-summary="1.8" brush-size-weighted="1.5"
            colorized-bands-opacity="0.5" colorized-bands-opacity-damping="0.25" fade-time="0.1"
            is-use-weights="true" is-show-all-graphs="true"
            current-color="/GoldenGraphLine" current-alt-color="/GoldenGraphLine" summary-color="/GoldenGraphLine"
            summary-alt-color="/GoldenGraphLine" weighted-color="/GoldenGraphLine" line-color="/GoldenGraphLine">
    <ui:update-timer name="fade-timer" fps="40"/>
  </ui:graph>
</template>
<template name="gg-swatch">
  <ui:color-swatch>
    <core:object name="color" is-color="true" index="0" color="GoldenArea0"/>
    <core:object name="color" is-color="true" index="1" color="GoldenArea1"/>
    <core:object name="color" is-color="true" index="2" color="GoldenArea2"/>
  </ui:color-swatch>
</template>
<template name="gg-areas">
  <ui:eqareas placement="overlay" width="100%" height="100%" is-click-through="true" color-swatch="ui.gg-swatch"
              interface-client="ui.interface-client" min-max-freq="ui.gg-freq" eqareas-label-tag="ui:eqareas-label">
    <ui:ui-param name="ui-param-count" bridge="ui.eqareas-count-bridge" group-selector="ui.groupsel"/>
    <ui:ui-param name="ui-param-color" bridge="ui.eqareas-color-bridge" group-selector="ui.groupsel"/>
    <ui:ui-param name="ui-param-enable" bridge="ui.eqareas-enable-bridge" group-selector="ui.groupsel"/>
    <ui:ui-param name="ui-param-height" bridge="ui.eqareas-height-bridge" group-selector="ui.groupsel"/>
    <ui:ui-param name="ui-param-highfreq" bridge="ui.eqareas-highfreq-bridge" group-selector="ui.groupsel"/>
    <ui:ui-param name="ui-param-lowfreq" bridge="ui.eqareas-lowfreq-bridge" group-selector="ui.groupsel"/>
    <ui:ui-param name="ui-param-title" bridge="ui.eqareas-title-bridge" group-selector="ui.groupsel"/>
    <ui:ui-param name="ui-param-vertpos" bridge="ui.eqareas-vertpos-bridge" group-selector="ui.groupsel"/>
  </ui:eqareas>
</template>)";

// The scene's bands: product type (positions of "audio.halmfilters"), frequency, gain in dB, bandwidth.
struct GoldenGraphBand {
    int32_t type;
    double freq, gainDb, bw;
};
const GoldenGraphBand kGoldenGraphBands[5] = {
    {5, 80.0, 6.0, 1.0},    // low shelf
    {1, 700.0, -7.3, 0.7},  // Magnus peak, a cut
    {11, 2500.0, 0.0, 0.5}, // notch
    {6, 9000.0, -4.0, 1.0}, // high shelf
    {1, 250.0, 10.0, 1.2},  // Magnus peak, dynamic at gain 0.5, current
};
constexpr int32_t kGoldenCurrentBand = 4;
// The tones of the areas' swatch colours 0 .. 2, eqareas_scene.py's COLOURS.
const char* const kGoldenAreaTones[3] = {"e69646", "5ac8a0", "aa6ee6"};
constexpr double kGoldenDynamicGain = 0.5;

std::string goldenGraphNumber(double v) {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

class ResponseGraphGolden : public readouttest::ProductEditorRig {
protected:
    void SetUp() override {
        readouttest::ProductEditorRig::SetUp();
        if (HasFatalFailure()) return;
        addTemplates(kGraphGoldenTemplates);
        // The graph's own frequency axis, wide enough for both marks; the surface keeps the
        // product's axis, so the band hues stay ln(f/20)/ln(1000).
        ASSERT_NE(add(ui, "ui:min-max", "gg-freq",
                      {{"min", "20"}, {"max", "50000"}, {"is-log", "true"}, {"scale-power", "1"}}),
                  nullptr);
        // The rates of a 48 kHz host at 2X, as the monitor announces them.
        monitor = dynamic_cast<CSampleRateMonitor*>(add(ui, "ui:sample-rate-monitor", "gg-srm", {}));
        ASSERT_NE(monitor, nullptr);
        monitor->sampleRate = 48000;
        monitor->processSampleRate = 96000;
        ASSERT_EQ(takeMessage(monitor->sendEventNoArgs(CString("update"), false)), "");
        fr = dynamic_cast<CFilterResponse*>(add(ui, "gg-response", "gg-fr", {}));
        ASSERT_NE(fr, nullptr);
        for (int32_t band = 0; band < 5; ++band) {
            const GoldenGraphBand& b = kGoldenGraphBands[band];
            automate("mode", band, b.type);
            automate("freq", band, b.freq);
            automate("gain", band, std::pow(10.0, b.gainDb / 20.0));
            automate("bw", band, b.bw);
        }
        auto* shared = dynamic_cast<CWindowSharedData*>(editor->findObject(CString("ui.window-shared-data")));
        ASSERT_NE(shared, nullptr);
        shared->setTimeStamp(100.0);
        // White curves, red grid lines and green marks: palette colours of those tones at full
        // opacity.
        CObject* palette = editor->findObject(CString("ui.palette"));
        ASSERT_NE(palette, nullptr);
        for (const auto& [name, tone] : {std::pair<const char*, const char*>{"GoldenGraphLine", "ffffff"},
                                         {"GoldenGridLine", "ff0000"},
                                         {"GoldenMarkLine", "00ff00"},
                                         {"GoldenArea0", kGoldenAreaTones[0]},
                                         {"GoldenArea1", kGoldenAreaTones[1]},
                                         {"GoldenArea2", kGoldenAreaTones[2]}}) {
            auto* colour = dynamic_cast<CDynamicColor*>(add(palette, "ui:dynamic-color", name,
                                                            {{"palette", "ui.palette"},
                                                             {"tone", tone},
                                                             {"brightness", "0"},
                                                             {"contrast", "0.5"},
                                                             {"gradient-size", "1"},
                                                             {"opacity", "1"}}));
            ASSERT_NE(colour, nullptr);
            colour->isReady = true;
            ASSERT_EQ(takeMessage(colour->updateColor()), "");
            CColor* line = dynamic_cast<CDynamicPalette*>(palette)->getColor(CString(name), 0.0);
            ASSERT_NE(line, nullptr);
            // Entries hold the red byte lowest.
            const uint32_t rgb = uint32_t(std::stoul(tone, nullptr, 16));
            const uint32_t entry = ((rgb & 0xFFu) << 16) | (rgb & 0xFF00u) | (rgb >> 16);
            ASSERT_EQ(line->entryOrWhite(255) & 0xFFFFFFu, entry) << name;
        }
        surface = dynamic_cast<CControlSurfaceBase*>(
            editor->findObject(CString("ui.main-window.display-panel.control-surface")));
        ASSERT_NE(surface, nullptr);
        EXPECT_EQ(takeMessage(surface->setAttr(CString("colorized-bands-enable"), CString("true"), true)),
                  "");
    }
    // A fresh window of 400 x 200 units at the scale holding the graph.
    void build(double scale) {
        painter.reset();
        if (groot) groot->destroy();
        const std::string name = "gg-root-" + goldentest::scaleName(scale);
        groot =
            dynamic_cast<CColorFill*>(add(ui, "ui:color-fill", name.c_str(),
                                          {{"is-root-view", "true"}, {"width", "400"}, {"height", "200"}}));
        ASSERT_NE(groot, nullptr);
        groot->fillColor.buildLinearRamp(goldentest::kBackground[0], goldentest::kBackground[1],
                                         goldentest::kBackground[2]);
        if (withAreas) {
            // The areas' view first: under the grid, the marks and the curves.
            areas = dynamic_cast<CEQAreas*>(add(groot, "gg-areas", "areas", {}));
            ASSERT_NE(areas, nullptr);
        }
        ASSERT_NE(add(groot, "gg-grid", "grid", {}), nullptr);
        ASSERT_NE(add(groot, "gg-marks", "marks", {}), nullptr);
        g = dynamic_cast<CGraph*>(add(groot, "gg-graph", "graph", {}));
        ASSERT_NE(g, nullptr);
        double* record = groot->area()->scaleRecord();
        record[0] = scale, record[1] = 1 / scale, record[2] = scale, record[3] = 1 / scale;
        groot->area()->setScaleVariables(scale, scale);
        groot->area()->setFixedWidth(400 * scale);
        groot->area()->setFixedHeight(200 * scale);
        ASSERT_EQ(takeMessage(groot->updateLayout()), "");
        EXPECT_EQ(takeMessage(g->setAttr(CString("current-graph"), CString("4"), true)), "");
        // The dynamic band reports (a time stamp now) and its envelope holds gain 0.5.
        fr->setMeterValue(-1, kGoldenCurrentBand, 5.0);
        fr->curve(kGoldenCurrentBand)->dynamicGain = kGoldenDynamicGain;
        fr->curve(kGoldenCurrentBand)->changed = true;
        g->markCurvesDirty();
        painter = std::make_unique<painttest::CPainter>(groot);
    }
    goldentest::RgbImage paint() {
        painter->paint(1, true);
        CLinearBitmap image;
        painter->composite(image);
        goldentest::RgbImage out;
        out.width = image.width;
        out.height = image.height;
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x)
                for (int k = 0; k < 3; ++k) out.rgb.push_back(image.pixelAt(x, y)[k]);
        return out;
    }
    // The scene as numbers: the rate, the bands with their hues, and every stage the product's
    // generators emit for them.
    std::string stageDump() {
        std::ostringstream out;
        const double rate = monitor ? monitor->processSampleRate : -1.0;
        out << "rate " << goldenGraphNumber(rate) << "\n";
        auto* array = tree.find<CAudioFilterGenArray>("audio.halmfilters");
        EXPECT_NE(array, nullptr);
        if (!array) return out.str();
        CMap<CString, int32_t> names;
        names.findOrInsert(CString("freq"))->value = 0;
        names.findOrInsert(CString("gain"))->value = 1;
        names.findOrInsert(CString("bw"))->value = 2;
        for (int32_t band = 0; band < 5; ++band) {
            const GoldenGraphBand& b = kGoldenGraphBands[band];
            out << "band " << band << " " << b.type << " " << goldenGraphNumber(b.freq) << " "
                << goldenGraphNumber(b.gainDb) << " " << goldenGraphNumber(b.bw) << "\n";
            const double values[3] = {b.freq, std::pow(10.0, b.gainDb / 20.0), b.bw};
            CDCDAWKernelList list;
            const CAudioFilterGenParams params{&names, values, 3, nullptr};
            const CAudioFilterGen* gen = array->getGen(b.type);
            EXPECT_NE(gen, nullptr) << band;
            if (!gen) continue;
            gen->generate(list, params, nullptr, rate);
            for (int32_t s = 0; s < list.count(); ++s) {
                const CDCDAWStage& stage = *list.stage(s);
                EXPECT_EQ(stage.form, CDCDAWStageForm::kDirect) << band;
                out << "stage " << band << " num";
                for (int32_t i = 0; i < stage.coeffsA.count(); ++i)
                    out << " " << goldenGraphNumber(stage.coeffsA[i]);
                out << " den";
                for (int32_t i = 0; i < stage.coeffsB.count(); ++i)
                    out << " " << goldenGraphNumber(stage.coeffsB[i]);
                out << "\n";
            }
        }
        return out.str();
    }

    bool withAreas = false;
    CEQAreas* areas = nullptr;
    CFilterResponse* fr = nullptr;
    CSampleRateMonitor* monitor = nullptr;
    CControlSurfaceBase* surface = nullptr;
    CColorFill* groot = nullptr;
    CGraph* g = nullptr;
    std::unique_ptr<painttest::CPainter> painter;
};

std::string readGoldenGraphText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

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
