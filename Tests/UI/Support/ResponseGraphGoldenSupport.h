// The response-graph golden scene shared by the pictures drawn over it: the product's editor with
// five bands (a low shelf, two Magnus peaks, a notch and a high shelf, the last peak dynamic at
// gain 0.5, current), the graph with its grid lines and both sample-rate marks (a 48 kHz host at
// 2X on a 20 Hz ... 50 kHz axis) in a window of 400 x 200 units at a scale, painted tile by tile.
// Tests/Data/ResponseGraph/response_graph_scene.py draws the same scene.
#pragma once

#include "GoldenImageSupport.h"
#include "PaintTestSupport.h"
#include "ReadOutSupport.h"
#include "Support/KelTestSupport.h"

#include "Audio/Filters/CAudioFilterGenArray.h"
#include "Other/CColor.h"
#include "UI/Binding/CSampleRateMonitor.h"
#include "UI/Binding/CUIParam.h"
#include "UI/Colors/CDynamicColor.h"
#include "UI/Colors/CDynamicPalette.h"
#include "UI/ControlSurface/CControlSurfaceBase.h"
#include "UI/ControlSurface/CEQAreas.h"
#include "UI/ControlSurface/CFilterResponse.h"
#include "UI/ControlSurface/CGraph.h"
#include "UI/Controls/CColorFill.h"
#include "UI/Text/CTextView.h"
#include "UI/Views/CWindowSharedData.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace graphgolden {

using namespace kel;
using kel::test::takeMessage;

// Builds one fixed scene twice over, as a picture and as text, so that pixels and filter
// coefficients can both be held against stored references. SetUp adds the objects that outlive a
// window (axis, rate monitor, filter response, palette colours) under "ui" and writes the band
// values on the audio side. build then makes a window at one scale over those objects, and paint
// reads it back as RGB. stageDump needs no window, because it feeds the same band constants
// straight to the filter generators. The order is SetUp, withAreas if wanted, build, paint; a
// further build replaces the window and keeps the shared objects.
const std::string kGraphGoldenDir = std::string(HALMIRA_TEST_DATA) + "/ResponseGraph";
const std::string kAreasGoldenDir = std::string(HALMIRA_TEST_DATA) + "/EQAreas";

// The templates find their partners by path, so the names used in SetUp ("gg-freq", "gg-srm",
// "gg-fr" and the Golden colours) must stay equal to the ones written here. SetUp makes no
// "ui.gg-swatch" itself; a scene with areas needs one before build.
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
    // Serves both as the value automated into "mode" and as the index given to getGen, so the
    // picture and the dump use the same filter.
    int32_t type;
    // The gain is in decibels only here. SetUp and stageDump both turn it into a factor by
    // 10^(dB/20), so -7.3 dB becomes about 0.43 and the notch's 0 dB becomes 1.
    double freq, gainDb, bw;
};
// The position in this table is the band index on the audio side, in the curves and in the dump.
// The loops below run to a literal 5, so a change of length has to reach them too.
const GoldenGraphBand kGoldenGraphBands[5] = {
    {5, 80.0, 6.0, 1.0},    // low shelf
    {1, 700.0, -7.3, 0.7},  // Magnus peak, a cut
    {11, 2500.0, 0.0, 0.5}, // notch
    {6, 9000.0, -4.0, 1.0}, // high shelf
    {1, 250.0, 10.0, 1.2},  // Magnus peak, dynamic at gain 0.5, current
};
// build repeats this index as the text "4" for the graph's "current-graph" attribute; change both
// together.
constexpr int32_t kGoldenCurrentBand = 4;
// The tones of the areas' swatch colours 0 .. 2, eqareas_scene.py's COLOURS.
const char* const kGoldenAreaTones[3] = {"e69646", "5ac8a0", "aa6ee6"};
// Goes into the curve in build and is not part of stageDump's text, so whoever draws the scene
// from the dump must get this value separately.
constexpr double kGoldenDynamicGain = 0.5;

// Seventeen significant digits are enough for a double to read back to exactly the same value. The
// longest such text has 24 characters, well within the buffer.
inline std::string goldenGraphNumber(double v) {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

// Fixture for tests that draw over the scene. The raw pointers are borrowed from the editor's
// object tree; fr, monitor and surface are set by SetUp, while groot, g and areas belong to the
// latest build.
class ResponseGraphGolden : public readouttest::ProductEditorRig {
protected:
    void SetUp() override {
        readouttest::ProductEditorRig::SetUp();
        // A failed ASSERT in the base only leaves the base's SetUp, so without this check the code
        // below would go on with null ui or editor pointers.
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
        // The two rates above are plain field writes; this event is what announces them. The
        // monitor must exist before "gg-fr" is made, since that template names it.
        ASSERT_EQ(takeMessage(monitor->sendEventNoArgs(CString("update"), false)), "");
        fr = dynamic_cast<CFilterResponse*>(add(ui, "gg-response", "gg-fr", {}));
        ASSERT_NE(fr, nullptr);
        // Replaces the rig's starting gains and frequencies in group 0. Each automate call also
        // polls, so the editor has taken in one value before the next is written. The last band's
        // 10 dB is stored as about 3.16.
        for (int32_t band = 0; band < 5; ++band) {
            const GoldenGraphBand& b = kGoldenGraphBands[band];
            automate("mode", band, b.type);
            automate("freq", band, b.freq);
            automate("gain", band, std::pow(10.0, b.gainDb / 20.0));
            automate("bw", band, b.bw);
        }
        auto* shared = dynamic_cast<CWindowSharedData*>(editor->findObject(CString("ui.window-shared-data")));
        ASSERT_NE(shared, nullptr);
        // The same 100 seconds at which the rig's virtual clock starts.
        shared->setTimeStamp(100.0);
        // White curves, red grid lines and green marks: palette colours of those tones at full
        // opacity.
        CObject* palette = editor->findObject(CString("ui.palette"));
        ASSERT_NE(palette, nullptr);
        // The names are those the templates refer to with a leading slash, so the colours have to
        // be in the palette before build makes the views.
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
            // Looks the colour up again by name through the palette, which checks the registration
            // as well as the computed tone.
            CColor* line = dynamic_cast<CDynamicPalette*>(palette)->getColor(CString(name), 0.0);
            ASSERT_NE(line, nullptr);
            // Entries hold the red byte lowest.
            const uint32_t rgb = uint32_t(std::stoul(tone, nullptr, 16));
            // Swaps the red and blue bytes of the hex tone: "e69646" is 0xE69646 and becomes
            // 0x4696E6. White and pure green stay as they are, so only the other tones would show
            // a mistake here.
            const uint32_t entry = ((rgb & 0xFFu) << 16) | (rgb & 0xFF00u) | (rgb >> 16);
            // Compares the last entry of the 256-step ramp; the mask leaves out the top byte. A
            // tone that is off fails here by name instead of as an unexplained picture difference.
            ASSERT_EQ(line->entryOrWhite(255) & 0xFFFFFFu, entry) << name;
        }
        surface = dynamic_cast<CControlSurfaceBase*>(
            editor->findObject(CString("ui.main-window.display-panel.control-surface")));
        ASSERT_NE(surface, nullptr);
        // Turns on the colouring of bands by frequency. With the hue rule given above, the 2500 Hz
        // notch lies at ln(125)/ln(1000), about 0.699.
        EXPECT_EQ(takeMessage(surface->setAttr(CString("colorized-bands-enable"), CString("true"), true)),
                  "");
    }
    // A fresh window of 400 x 200 units at the scale holding the graph.
    void build(double scale) {
        // The painter was made over the old root view, so it has to go before that view is
        // destroyed. Values of g and areas taken from an earlier window must not be used after
        // this.
        painter.reset();
        if (groot) groot->destroy();
        const std::string name = "gg-root-" + goldentest::scaleName(scale);
        groot =
            dynamic_cast<CColorFill*>(add(ui, "ui:color-fill", name.c_str(),
                                          {{"is-root-view", "true"}, {"width", "400"}, {"height", "200"}}));
        ASSERT_NE(groot, nullptr);
        groot->fillColor.buildLinearRamp(goldentest::kBackground[0], goldentest::kBackground[1],
                                         goldentest::kBackground[2]);
        // Read only here, so a test has to set withAreas before calling build. Views are added
        // from back to front.
        if (withAreas) {
            // The areas' view first: under the grid, the marks and the curves.
            areas = dynamic_cast<CEQAreas*>(add(groot, "gg-areas", "areas", {}));
            ASSERT_NE(areas, nullptr);
        }
        ASSERT_NE(add(groot, "gg-grid", "grid", {}), nullptr);
        ASSERT_NE(add(groot, "gg-marks", "marks", {}), nullptr);
        g = dynamic_cast<CGraph*>(add(groot, "gg-graph", "graph", {}));
        ASSERT_NE(g, nullptr);
        // The record holds scale and inverse for each of two axes: scale 2 gives 2, 0.5, 2, 0.5.
        // The scale must not be zero. All of this comes before updateLayout, so that the layout
        // already works with the final size.
        double* record = groot->area()->scaleRecord();
        record[0] = scale, record[1] = 1 / scale, record[2] = scale, record[3] = 1 / scale;
        groot->area()->setScaleVariables(scale, scale);
        // The fixed size is the unit size times the scale, so scale 1.5 gives 600 x 300.
        groot->area()->setFixedWidth(400 * scale);
        groot->area()->setFixedHeight(200 * scale);
        ASSERT_EQ(takeMessage(groot->updateLayout()), "");
        EXPECT_EQ(takeMessage(g->setAttr(CString("current-graph"), CString("4"), true)), "");
        // The dynamic band reports (a time stamp now) and its envelope holds gain 0.5.
        fr->setMeterValue(-1, kGoldenCurrentBand, 5.0);
        // Written after the meter report and directly into the curve, so the picture gets exactly
        // this gain, whatever the report itself did to it.
        fr->curve(kGoldenCurrentBand)->dynamicGain = kGoldenDynamicGain;
        // A direct field write tells nobody, so the curve is flagged and the graph's curves are
        // marked dirty; otherwise a curve computed earlier could be drawn.
        fr->curve(kGoldenCurrentBand)->changed = true;
        g->markCurvesDirty();
        painter = std::make_unique<painttest::CPainter>(groot);
    }
    // Needs a build first, as painter is null until then. The result is row by row, three values
    // per pixel with any further channel dropped: a 400 x 200 image gives 240000 values.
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
        // Writes one "rate" line, then for each band a "band" line followed by its "stage" lines,
        // each carrying the band index, "num" with its coefficients and "den" with its own. Values
        // come from the constants, not from the parameters, and the rate is the monitor's
        // processing rate of 96000, not the host's.
        std::ostringstream out;
        const double rate = monitor ? monitor->processSampleRate : -1.0;
        out << "rate " << goldenGraphNumber(rate) << "\n";
        auto* array = tree.find<CAudioFilterGenArray>("audio.halmfilters");
        EXPECT_NE(array, nullptr);
        if (!array) return out.str();
        // Maps each parameter name to its slot in the values array below; the two orders must
        // agree, or a generator would take a gain for a frequency.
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
            // The failure is already recorded; the band keeps its "band" line without stages and
            // the remaining bands are still written.
            if (!gen) continue;
            gen->generate(list, params, nullptr, rate);
            for (int32_t s = 0; s < list.count(); ++s) {
                const CDCDAWStage& stage = *list.stage(s);
                // The line below is written as numerator and denominator, which fits only the
                // direct form. Here coeffsA is the numerator and coeffsB the denominator, the
                // reverse of a common textbook naming.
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

// A file that can't be opened gives an empty string and no error, so a caller should check for
// empty text to tell a missing reference from a differing one.
inline std::string readGoldenGraphText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace graphgolden
