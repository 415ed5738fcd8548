// The grid lines and the sample-rate marks of the response graph on test definitions: lines from
// ranges (decades of 1 ... 9 on a logarithmic frequency axis, one every "gain-step" decibels) or
// from rulers' hairlines, the border lines hidden on request, the faults of a gain range narrower
// than half a step and of range lines offset twice; the two half-rate marks against a monitor's
// rates. Expected places come from the axis formulas, not from the views' code. Painted through
// the window's own pipeline for the colours.
#include "Platform/CHeadlessDisplay.h"
#include "Platform/CMainRunLoop.h"
#include "UI/Binding/CMinMax.h"
#include "UI/Binding/CSampleRateMonitor.h"
#include "UI/Colors/CDynamicPalette.h"
#include "UI/ControlSurface/CGraphLogLines.h"
#include "UI/ControlSurface/CGraphSampleRate.h"
#include "UI/Controls/CColorFill.h"
#include "UI/Controls/CRuler.h"
#include "UI/Support/GoldenImageSupport.h"
#include "UI/Support/ViewTestSupport.h"
#include "UI/Views/CViewArea.h"
#include "UI/Views/CWindowRenderer.h"

#include "Other/CColor.h"

#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace graphgridtest {

namespace {

using namespace kel;

// The grid view sits at (40, 30), 201 x 101 pixels, in a 300 x 260 window.
constexpr int kGridX = 40, kGridY = 30, kGridW = 201, kGridH = 101;

std::string gridXml(const std::string& gridAttrs, const std::string& more = "") {
    return "<editor><ui:ui-event-bridge name=\"ui\"><ui:window-shared-data name=\"window-shared-data\"/>"
           "<ui:dynamic-palette name=\"palette\"><ui:dynamic-color name=\"Lines\" palette=\"ui.palette\" "
           "brightness=\"0\" tone=\"808080\" contrast=\"0.5\" opacity=\"1\" gradient-size=\"1\"/>"
           "</ui:dynamic-palette><ui:color-fill name=\"root\" is-root-view=\"true\" width=\"300\" "
           "height=\"260\"><ui:window-renderer name=\"window\"><ui:update-timer name=\"render-timer\"/>"
           "<ui:interval-timer name=\"update-actual-pos-timer\" interval=\"0.3\"/></ui:window-renderer>"
           "<ui:min-max name=\"freq\" min=\"20\" max=\"20000\" is-log=\"true\" scale-power=\"1\"/>"
           "<ui:min-max name=\"gain\" min=\"-24\" max=\"24\" scale-power=\"1\"/>"
           "<ui:sample-rate-monitor name=\"srm\"/>" +
           more +
           "<ui:view name=\"graph\" placement=\"overlay\" alignment-h=\"left\" alignment-v=\"top\" "
           "width=\"201\" "
           "height=\"101\" outer-border=\"L40 T30\">"
           "<ui:graph-log-lines name=\"grid\" placement=\"overlay\" width=\"100%\" height=\"100%\" "
           "line-color=\"Lines\" " +
           gridAttrs +
           "/><ui:graph-sample-rate name=\"marks\" placement=\"overlay\" width=\"100%\" height=\"100%\" "
           "sample-rate-color=\"Lines\" sample-rate-monitor=\"ui.root.srm\" min-max-freq=\"ui.root.freq\"/>"
           "</ui:view></ui:color-fill></ui:ui-event-bridge></editor>";
}

// The window pixel rectangles a view placed (x, y, width, height), in placement order.
std::vector<std::vector<int>> placedRects(CGraphLogLines* grid) {
    std::vector<std::vector<int>> out;
    for (int32_t index : grid->placedRects()) {
        const int32_t* own = grid->drawRects()[index]->own;
        out.push_back({own[0], own[1], own[2], own[3]});
    }
    return out;
}

std::vector<int> markRect(CGraphSampleRate* marks, int32_t index) {
    const int32_t* own = marks->drawRects()[index]->own;
    return {own[0], own[1], own[2], own[3]};
}

// Rounded to 1/128, then to a whole pixel, half away from zero.
int gridPixel(double p) {
    return int(std::round(std::round(p * 128.0) / 128.0));
}

class GraphGrid : public ::testing::Test {
protected:
    void build(const std::string& gridAttrs, const std::string& more = "") {
        editor.reset();
        editor = std::make_unique<viewtest::CEditor>();
        editor->buildOk(gridXml(gridAttrs, more));
        loop.bindToCurrentThread();
        root = editor->find<CColorFill>("ui.root");
        window = editor->find<CWindowRenderer>("ui.root.window");
        grid = editor->find<CGraphLogLines>("ui.root.graph.grid");
        marks = editor->find<CGraphSampleRate>("ui.root.graph.marks");
        monitor = editor->find<CSampleRateMonitor>("ui.root.srm");
        ASSERT_TRUE(root && window && grid && marks && monitor);
        root->fillColor.buildLinearRamp(40, 60, 80);
        if (CColor* lines = editor->palette()->getColor(CString("Lines"), 0.0))
            lines->buildLinearRamp(250, 200, 40);
        goldentest::prepareSceneWindow(root, window, display, 1.0, 300, 260);
    }
    void TearDown() override {
        editor.reset();
        display.setBackingScale(1.0);
    }

    // One paint of the whole window; the picture as 0xRRGGBB per pixel.
    std::vector<int> paint() {
        CAttrMap parameters;
        parameters.findOrInsert(CString("width"))->value.setDouble(300);
        parameters.findOrInsert(CString("height"))->value.setDouble(260);
        EXPECT_EQ(test::takeMessage(window->runEvent(CString("paint"), parameters)), "");
        const goldentest::RgbImage image = goldentest::rgbOf(display.framebuffer(*window->contentSurface()),
                                                             window->contentSurface()->pixelWidth(),
                                                             window->contentSurface()->pixelHeight());
        std::vector<int> out(size_t(image.width) * size_t(image.height));
        for (size_t i = 0; i < out.size(); ++i)
            out[i] =
                (int(image.rgb[i * 3]) << 16) | (int(image.rgb[i * 3 + 1]) << 8) | int(image.rgb[i * 3 + 2]);
        return out;
    }
    // The monitor's rates as its "update" announces them.
    void setRates(double base, double process) {
        monitor->sampleRate = base;
        monitor->processSampleRate = process;
        ASSERT_EQ(test::takeMessage(monitor->sendEventNoArgs(CString("update"), false)), "");
    }

    // The display and the loop outlive the editor tree, whose windows hold surfaces of them; a
    // second build replaces the tree.
    platform::CHeadlessDisplay display;
    CMainRunLoop loop;
    std::unique_ptr<viewtest::CEditor> editor;
    CColorFill* root = nullptr;
    CWindowRenderer* window = nullptr;
    CGraphLogLines* grid = nullptr;
    CGraphSampleRate* marks = nullptr;
    CSampleRateMonitor* monitor = nullptr;
};

TEST_F(GraphGrid, NeitherRulerNorRangeGivesNoLines) {
    build("gain-step=\"3\"");
    EXPECT_FALSE(grid->prepareDraw());
    EXPECT_EQ(grid->verticalPositions().count(), 0);
    EXPECT_EQ(grid->horizontalPositions().count(), 0);
}

// Names that lead nowhere are the same as none.
TEST_F(GraphGrid, SourcesThatDoNotResolveGiveNoLines) {
    build("gain-step=\"3\" min-max-freq=\"ui.root.nothing\" ruler-gain=\"ui.root.nothing\"");
    EXPECT_FALSE(grid->prepareDraw());
}

// Vertical lines from the logarithmic range: both edges, then every 1 ... 9 x 10^k from 1 Hz to
// 90 kHz except those on an edge; positions below 20 Hz or above 20 kHz fall outside and are
// clipped. Range lines are relative to the view: the view's left edge is added once only.
TEST_F(GraphGrid, RangeVerticalLinesAreTheDecadesWithBothEdges) {
    for (bool hide : {false, true}) {
        SCOPED_TRACE(hide);
        build(std::string("min-max-freq=\"ui.root.freq\" is-hide-borderlines=\"") +
              (hide ? "true" : "false") + "\"");
        ASSERT_TRUE(grid->prepareDraw());
        std::vector<double> expected{0.0, kGridW - 1.0};
        for (double c = 1; c <= 10000; c *= 10)
            for (int d = 1; d <= 9; ++d) {
                const double g = std::log(c * d / 20.0) / std::log(1000.0);
                if (std::fabs(g) < 1e-12 || std::fabs(g - 1) < 1e-12) continue;
                expected.push_back(g * (kGridW - 1));
            }
        ASSERT_EQ(grid->verticalPositions().count(), int32_t(expected.size()));
        for (size_t i = 0; i < expected.size(); ++i)
            EXPECT_NEAR(grid->verticalPositions()[int32_t(i)], expected[i], 1e-9) << i;
        std::vector<std::vector<int>> want;
        for (double p : expected) {
            const int x = gridPixel(p);
            if (hide && (std::abs(x) < 1.1 || std::abs(x - (kGridW - 1)) < 1.1)) continue;
            want.push_back({kGridX + x, kGridY, 1, kGridH});
        }
        EXPECT_EQ(placedRects(grid), want);
        // 100 Hz lies at ln(5) / ln(1000) of the width.
        const int x100 = kGridX + gridPixel(std::log(5.0) / std::log(1000.0) * 200);
        const std::vector<int> picture = paint();
        const int background = (40 << 16) | (60 << 8) | 80;
        const int ink = picture[size_t(kGridY + 50) * 300 + size_t(x100)];
        EXPECT_NE(ink, background);
        EXPECT_EQ(picture[size_t(kGridY + 50) * 300 + size_t(x100 + 1)], background);
        EXPECT_EQ(picture[size_t(kGridY - 1) * 300 + size_t(x100)], background); // above the view
        // The edges carry a line only when they are not hidden.
        EXPECT_EQ(picture[size_t(kGridY + 50) * 300 + kGridX], hide ? background : ink);
    }
}

// Horizontal lines every "gain-step" decibels, both edges included: 48 dB in steps of 3 are 17
// lines, j x (H - 1) / 16 from the top of the view. A negative step counts by its size.
TEST_F(GraphGrid, GainLinesEveryStepIncludeBothEdges) {
    for (const char* step : {"3", "-3"}) {
        SCOPED_TRACE(step);
        build(std::string("min-max-gain=\"ui.root.gain\" gain-step=\"") + step + "\"");
        ASSERT_TRUE(grid->prepareDraw());
        ASSERT_EQ(grid->horizontalPositions().count(), 17);
        std::vector<std::vector<int>> want;
        for (int j = 0; j <= 16; ++j) {
            EXPECT_DOUBLE_EQ(grid->horizontalPositions()[j], j * (kGridH - 1) / 16.0);
            want.push_back({kGridX, kGridY + gridPixel(j * (kGridH - 1) / 16.0), kGridW, 1});
        }
        EXPECT_EQ(placedRects(grid), want);
    }
}

// A gain range narrower than half a step has no spacing (n = 0): no lines and no division by zero.
// A step so small that lines would be closer than a pixel gives one line per pixel row, no more.
// A step of 0 gives none.
TEST_F(GraphGrid, NarrowRangesAndTinyStepsStayWithinOneLinePerPixel) {
    build("min-max-gain=\"ui.root.gain\" gain-step=\"3\"");
    auto* gain = editor->find<CMinMax>("ui.root.gain");
    ASSERT_NE(gain, nullptr);
    ASSERT_EQ(test::takeMessage(gain->setAttr(CString("max"), CString("-22.6"), true)), "");
    EXPECT_FALSE(grid->prepareDraw());
    EXPECT_EQ(grid->horizontalPositions().count(), 0);

    ASSERT_EQ(test::takeMessage(gain->setAttr(CString("max"), CString("24"), true)), "");
    for (const char* step : {"1e-9", "0.01"}) {
        SCOPED_TRACE(step);
        ASSERT_EQ(test::takeMessage(grid->setAttr(CString("gain-step"), CString(step), true)), "");
        ASSERT_EQ(test::takeMessage(grid->onLinesUpdate()), "");
        ASSERT_TRUE(grid->prepareDraw());
        EXPECT_LE(grid->horizontalPositions().count(), kGridH);
        std::set<int> rows;
        for (const auto& r : placedRects(grid)) EXPECT_TRUE(rows.insert(r[1]).second) << r[1];
        EXPECT_EQ(int(rows.size()), kGridH);
    }
    ASSERT_EQ(test::takeMessage(grid->setAttr(CString("gain-step"), CString("0"), true)), "");
    ASSERT_EQ(test::takeMessage(grid->onLinesUpdate()), "");
    EXPECT_FALSE(grid->prepareDraw());
}

// Rulers win over ranges: their hairlines are window pixels and become view-relative by taking
// off the view's top; a change of the ruled range reaches the grid through "hairlines-update".
TEST_F(GraphGrid, RulerHairlinesGiveTheLinesAndFollowTheRuler) {
    build("min-max-gain=\"ui.root.gain\" gain-step=\"3\" ruler-gain=\"ui.root.ruler\"",
          "<ui:min-max name=\"ruled\" min=\"-12\" max=\"12\"/>"
          "<ui:ruler name=\"ruler\" placement=\"left\" width=\"30\" height=\"100%\" "
          "ruled-view=\"ui.root.graph\" min-max=\"ui.root.ruled\" "
          "hairline-lengths=\"4 5 6 8\" ruler-size=\"30\" label-size=\"10\" ruler-stepping=\"0.5/1/3 1/3/6 "
          "3/6/12\" "
          "is-show-hairlines=\"true\" color=\"Lines\"/>");
    auto* ruler = editor->find<CRuler>("ui.root.ruler");
    ASSERT_NE(ruler, nullptr);
    ASSERT_EQ(test::takeMessage(root->updateLayout()), "");
    ASSERT_TRUE(grid->prepareDraw());
    CArray<double> hairlines;
    ASSERT_GT(ruler->getHairlinePositions(hairlines), 2);
    auto expectHairlines = [&] {
        CArray<double> listed;
        ruler->getHairlinePositions(listed);
        // One line per mark: a mark listed on several levels is laid once.
        hairlines.clear();
        for (int32_t i = 0; i < listed.count(); ++i) {
            bool seen = false;
            for (int32_t k = 0; k < hairlines.count(); ++k)
                seen = seen || std::fabs(hairlines[k] - listed[i]) < 1e-6;
            if (!seen) hairlines.add(listed[i]);
        }
        ASSERT_EQ(grid->horizontalPositions().count(), hairlines.count());
        std::vector<std::vector<int>> want;
        for (int32_t i = 0; i < hairlines.count(); ++i) {
            EXPECT_EQ(grid->horizontalPositions()[i], hairlines[i]);
            want.push_back({kGridX, gridPixel(hairlines[i]), kGridW, 1});
        }
        EXPECT_EQ(placedRects(grid), want);
        for (const auto& r : want) EXPECT_TRUE(r[1] >= kGridY && r[1] < kGridY + kGridH) << r[1];
    };
    expectHairlines();
    const int32_t before = hairlines.count();
    auto* ruled = editor->find<CMinMax>("ui.root.ruled");
    ASSERT_EQ(test::takeMessage(ruled->setAttr(CString("max"), CString("48"), true)), "");
    ASSERT_EQ(test::takeMessage(root->updateLayout()), "");
    loop.runUntilIdle();
    ASSERT_TRUE(grid->prepareDraw());
    expectHairlines();
    EXPECT_NE(hairlines.count(), before);
}

// The marks: none before the monitor knows a rate; at half the processing rate and half the
// host's rate on the logarithmic axis; one place without oversampling, two at 2X; none where half
// the rate lies beyond the range's maximum, and none left behind when the rate is unknown again.
TEST_F(GraphGrid, SampleRateMarksSitAtHalfTheRates) {
    build("");
    auto* freq = editor->find<CMinMax>("ui.root.freq");
    ASSERT_NE(freq, nullptr);
    ASSERT_EQ(test::takeMessage(freq->setAttr(CString("max"), CString("40000"), true)), "");
    EXPECT_FALSE(marks->prepareDraw());
    const std::vector<int> none{0, 0, 0, 0};
    EXPECT_EQ(markRect(marks, marks->processRateRect()), none);
    EXPECT_EQ(markRect(marks, marks->sampleRateRect()), none);

    auto markAt = [](double hz) {
        return std::vector<int>{kGridX + gridPixel(200 * std::log(hz / 20) / std::log(2000.0)), kGridY, 1,
                                kGridH};
    };
    setRates(44100, 44100);
    ASSERT_TRUE(marks->prepareDraw());
    EXPECT_EQ(markRect(marks, marks->processRateRect()), markAt(22050));
    EXPECT_EQ(markRect(marks, marks->sampleRateRect()), markAt(22050));

    setRates(44100, 88200);
    ASSERT_TRUE(marks->prepareDraw());
    EXPECT_EQ(markRect(marks, marks->processRateRect()), none); // 44,100 Hz is beyond 40 kHz
    EXPECT_EQ(markRect(marks, marks->sampleRateRect()), markAt(22050));

    setRates(32000, 64000);
    ASSERT_TRUE(marks->prepareDraw());
    EXPECT_EQ(markRect(marks, marks->processRateRect()), markAt(32000));
    EXPECT_EQ(markRect(marks, marks->sampleRateRect()), markAt(16000));
    const std::vector<int> picture = paint();
    const int background = (40 << 16) | (60 << 8) | 80;
    EXPECT_NE(picture[size_t(kGridY + 10) * 300 + size_t(markAt(16000)[0])], background);
    EXPECT_EQ(picture[size_t(kGridY + 10) * 300 + size_t(markAt(16000)[0] - 1)], background);

    // A range change moves the marks.
    ASSERT_EQ(test::takeMessage(freq->setAttr(CString("min"), CString("100"), true)), "");
    ASSERT_TRUE(marks->prepareDraw());
    EXPECT_EQ(
        markRect(marks, marks->sampleRateRect()),
        (std::vector<int>{kGridX + gridPixel(200 * std::log(160.0) / std::log(400.0)), kGridY, 1, kGridH}));

    setRates(-1, -1);
    EXPECT_FALSE(marks->prepareDraw());
    EXPECT_EQ(markRect(marks, marks->processRateRect()), none);
}

} // namespace

} // namespace graphgridtest
