// Spectrum views painted tile by tile equal, pixel for pixel, the pictures that
// Tests/Data/Spectrum/spectrum_scene.py computes from the independent display-curve reference and
// the raster's graph-fill, graph-line and stroke rules: a filled primary curve and a secondary
// curve over one known record, at scales 1 and 2, with anti-aliasing off and on.
#include "UI/Support/GoldenImageSupport.h"
#include "UI/Support/PaintTestSupport.h"
#include "UI/Support/ViewTestSupport.h"

#include "Audio/Channel/CAudioVizData.h"
#include "Other/CColor.h"
#include "UI/Colors/CDynamicColor.h"
#include "UI/Colors/CDynamicPalette.h"
#include "UI/Controls/CColorFill.h"
#include "UI/Spectrum/CSpectrum.h"

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace spectrumgoldentest {

namespace {

using namespace kel;

const std::string kSpectrumDataDir = std::string(HALMIRA_TEST_DATA) + "/Spectrum";

// The record of the reference's synthetic formula 0: 1,025 bins of an N = 2048 analysis at 48 kHz.
CAudioVizDataSpectrum goldenRecord(int32_t slot) {
    CAudioVizDataSpectrum r;
    r.sourceSlot = slot;
    r.sampleRate = 48000.0;
    r.blockSize = 2048;
    r.values.setCount(1025);
    for (int32_t k = 0; k < 1025; ++k) {
        const double db = -30.0 - 25.0 * std::sin(0.013 * k) - 10.0 * std::log10(1.0 + k / 10.0);
        r.values[k] = std::pow(10.0, db / 20.0);
    }
    return r;
}

// One spectrum view over the whole window, imported from an export slot so that records reach it
// without an exchange, with its anti-aliasing setting on a simple attribute.
std::string goldenView(const char* name, int slot, const std::string& extra, bool antialiased) {
    return std::string("<ui:spectrum name=\"") + name +
           "\" placement=\"overlay\" width=\"100%\" height=\"100%\" viz-name=\"golden\" export-slot=\"" +
           std::to_string(slot) +
           "\" is-imported=\"true\" min-max=\"ui.levels\" min-max-freq=\"ui.freqs\" inactive-timeout=\"0\" "
           "color-swatch=\"ui.swatch\" color-index=\"0\" " +
           extra +
           "><ui:ui-param name=\"ui-param-antialias\" is-simple-attr=\"true\" simple-min-value=\"0\" "
           "simple-max-value=\"1\" shared-attribute-value=\"" +
           (antialiased ? "1" : "0") +
           "\"/><ui:value-list-manual name=\"audio-channel-list\"/>"
           "<ui:value-list-manual name=\"audio-channel-names\"/>"
           "<ui:value-list-manual name=\"audio-group-name\"/></ui:spectrum>";
}

// A palette colour of the scene: tone white, the given opacity, no brightness change.
std::string goldenColor(const char* name, const char* opacity) {
    return std::string("<ui:dynamic-color name=\"") + name +
           "\" palette=\"ui.palette\" tone=\"ffffff\" brightness=\"0\" contrast=\"0.5\" gradient-size=\"1\" "
           "opacity=\"" +
           opacity + "\"/>";
}

class SpectrumGolden : public ::testing::Test {
protected:
    // The scene of spectrum_scene.py: white curves, the fill at 0.45 and the secondary curve at
    // 0.55, as the palette's colours give them.
    void build(double scale, bool antialiased) {
        painter.reset(); // it paints the tree that the new one replaces
        editor.buildOk(
            "<editor><ui:ui-event-bridge name=\"ui\"><ui:window-shared-data name=\"window-shared-data\"/>"
            "<ui:dynamic-palette name=\"palette\">" +
            goldenColor("GoldenCurve", "1") + goldenColor("SpectrumFillOpacity", "0.45") +
            goldenColor("SpectrumSecondaryOpacity", "0.55") +
            "</ui:dynamic-palette><ui:color-swatch name=\"swatch\"><core:object name=\"color\" "
            "is-color=\"true\" index=\"0\" color=\"GoldenCurve\"/></ui:color-swatch>"
            "<ui:min-max name=\"levels\" min=\"-72\" max=\"-18\" scale-power=\"1\"/>"
            "<ui:min-max name=\"freqs\" min=\"20\" max=\"20000\" is-log=\"true\" scale-power=\"1\"/>"
            "<ui:color-fill name=\"root\" is-root-view=\"true\" width=\"200\" height=\"100\">" +
            goldenView("primary", 0, "is-filled=\"true\"", antialiased) +
            goldenView("secondary", 1, "is-secondary=\"true\" gain-shift=\"-12\"", antialiased) +
            "</ui:color-fill></ui:ui-event-bridge></editor>");
        root = editor.find<CColorFill>("ui.root");
        ASSERT_NE(root, nullptr);
        // The palette's colours are built as an application of its data builds them.
        for (const char* name : {"GoldenCurve", "SpectrumFillOpacity", "SpectrumSecondaryOpacity"}) {
            auto* color = editor.find<CDynamicColor>((std::string("ui.palette.") + name).c_str());
            ASSERT_NE(color, nullptr);
            color->isReady = true;
            ASSERT_EQ(test::takeMessage(color->updateColor()), "");
        }
        // White is white at the top of its ramp (Lab and back), the colour the script draws with.
        CColor* curve = editor.find<CDynamicPalette>("ui.palette")->getColor(CString("GoldenCurve"), 0.0);
        ASSERT_NE(curve, nullptr);
        EXPECT_EQ(curve->entryOrWhite(255) & 0xFFFFFFu, 0xFFFFFFu);
        root->fillColor.buildLinearRamp(goldentest::kBackground[0], goldentest::kBackground[1],
                                        goldentest::kBackground[2]);
        double* record = root->area()->scaleRecord();
        record[0] = scale, record[1] = 1 / scale, record[2] = scale, record[3] = 1 / scale;
        root->area()->setScaleVariables(scale, scale);
        root->area()->setFixedWidth(200 * scale);
        root->area()->setFixedHeight(100 * scale);
        ASSERT_EQ(test::takeMessage(root->updateLayout()), "");
        for (int slot : {0, 1}) {
            auto* view = editor.find<CSpectrum>(slot == 0 ? "ui.root.primary" : "ui.root.secondary");
            ASSERT_NE(view, nullptr);
            ASSERT_EQ(view->isAntialiased(), antialiased);
            const CAudioVizDataSpectrum r = goldenRecord(slot);
            view->onVizData(CString("golden"), &r);
        }
        painter = std::make_unique<painttest::CPainter>(root);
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

    viewtest::CEditor editor;
    CColorFill* root = nullptr;
    std::unique_ptr<painttest::CPainter> painter;
};

} // namespace

TEST_F(SpectrumGolden, FilledPrimaryAndSecondaryCurvesEqualTheReference) {
    for (bool antialiased : {false, true})
        for (double scale : {1.0, 2.0}) {
            const std::string name = std::string("spectrum-scene-") + (antialiased ? "aa" : "plain") + "-" +
                                     goldentest::scaleName(scale) + ".png";
            SCOPED_TRACE(name);
            build(scale, antialiased);
            const goldentest::RgbImage painted = paint();
            const goldentest::RgbImage reference = goldentest::readRgbPng(kSpectrumDataDir + "/" + name);
            // The curves are really there: a good part of the picture is not background.
            EXPECT_GT(goldentest::inkedPixels(reference), 200 * 100 * scale * scale / 4);
            EXPECT_EQ(goldentest::compareWithReference(painted, reference, {}, false, name), 0);
        }
}

// The checked-in pictures are what the script writes (run with the system's /usr/bin/python3,
// which has numpy).
TEST(SpectrumGoldenScript, ReferencesAreTheScriptsOutput) {
    test::CTempFolder dir("spectrum-scene");
    ASSERT_FALSE(dir.path().empty());
    const std::string command =
        "/usr/bin/python3 '" + kSpectrumDataDir + "/spectrum_scene.py' '" + dir.path() + "' > /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    for (const char* name : {"spectrum-scene-plain-1.png", "spectrum-scene-plain-2.png",
                             "spectrum-scene-aa-1.png", "spectrum-scene-aa-2.png"}) {
        const goldentest::RgbImage fresh = goldentest::readRgbPng(dir.file(name));
        const goldentest::RgbImage stored = goldentest::readRgbPng(kSpectrumDataDir + "/" + name);
        EXPECT_EQ(fresh.width, stored.width) << name;
        EXPECT_EQ(fresh.rgb, stored.rgb) << name;
    }
}

} // namespace spectrumgoldentest
