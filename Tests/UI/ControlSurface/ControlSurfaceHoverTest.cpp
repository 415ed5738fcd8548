// What the control surface finds under the mouse and where its readouts go, on the product's
// editor and its band parameters: segment hits at a pixel scale, hit rectangles that overlap, the
// press position along a segment and the readout anchor, the rubber band, point labels, the band
// the graph highlights, and the level difference of two spectrum curves at the mouse column
// (levels written into the analyser records, so the expected difference is known beforehand).
#include "UI/Support/ControlSurfaceSupport.h"

#include "Audio/Channel/CAudioVizData.h"
#include "UI/Binding/CParamGroupSelector.h"
#include "UI/Binding/CValueList.h"
#include "UI/Spectrum/CSpectrum.h"
#include "UI/Spectrum/CSpectrumContainer.h"
#include "UI/Spectrum/CSpectrumCurve.h"
#include "UI/Views/CViewArea.h"
#include "UI/Views/CWindowSharedData.h"

#include <gtest/gtest.h>

#include <cmath>

namespace cstest::controlsurfacehovertest {
namespace {

class ControlSurfaceHover : public ControlSurfaceRig {
protected:
    void writeBand(const char* name, int32_t group, int32_t element, double value) {
        writeAudio(name, group, element, value);
    }
    // n bands of group 0, all switched on (peaking).
    void hoverBands(int32_t n) {
        writeBand("band-count", 0, 0, n);
        for (int32_t b = 0; b < n; ++b) writeBand("mode", 0, b, 1);
        poll();
        ASSERT_EQ(band()->pointCount, n);
    }
    // The surface's area origin in window pixels: hit records and segment ends are kept there.
    static CLayoutRect originOf(CControlSurface* s) { return s->area()->totalRect(); }
    static CPointHit hoverHit(CControlSurface* s, double vx, double vy, CPointId id, double half = 8.0) {
        const CLayoutRect o = originOf(s);
        CPointHit h;
        h.x = o.x + vx;
        h.y = o.y + vy;
        h.id = id;
        // The whole record is in window pixels, as the drawing fills it.
        h.left = h.x - half;
        h.top = h.y - half;
        h.width = h.height = 2.0 * half;
        return h;
    }
};

// A surface that drags segments between the product's bands, laid over the product's curve, so
// that its view origin is not the window's.
constexpr const char* kHvSegmentSurface = R"(
    <template name="hv-segment-surface">
        <ui:control-surface placement="overlay" width="100%" height="100%" interface-client="ui.interface-client"
                            image-set="shared::is.csurface" color-swatch="ui.color-swatch"
                            max-dist-to-segment="6" min-dist-to-segment-vertex="11">
            <ui:control-surface-layer name="bands" is-editable="true" is-drag-segments="true"
                                      min-max-x="ui.min-max-freq" min-max-y="ui.min-max-gain">
                <ui:ui-param name="ui-param-count" bridge="ui.eq-band-count-bridge" group-selector="ui.groupsel"/>
                <ui:ui-param name="ui-param-x" bridge="ui.eq-freq-bridge" group-selector="ui.groupsel"/>
                <ui:ui-param name="ui-param-y" bridge="ui.eq-gain-bridge" group-selector="ui.groupsel"/>
            </ui:control-surface-layer>
        </ui:control-surface>
    </template>)";

TEST_F(ControlSurfaceHover, ASegmentIsHitWithinItsScaledDistanceButNeverNearItsEnds) {
    // 100 Hz and 10 kHz at 0 dB: a level segment across the middle row.
    writeBand("band-count", 0, 0, 2);
    writeBand("freq", 0, 0, 100.0);
    writeBand("gain", 0, 0, 1.0);
    writeBand("freq", 0, 1, 10000.0);
    writeBand("gain", 0, 1, 1.0);
    poll();
    addTemplates(kHvSegmentSurface);
    CObject* panel = editor->findObject(CString("ui.main-window.display-panel"));
    ASSERT_NE(panel, nullptr);
    auto* s = dynamic_cast<CControlSurface*>(add(panel, "hv-segment-surface", "segments", {}));
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(layout(), "");
    ASSERT_EQ(takeMessage(s->layoutPoints()), "");
    const CLayoutRect o = originOf(s);
    ASSERT_TRUE(o.x > 0.0 || o.y > 0.0) << "the frames must differ for this test to mean anything";
    ASSERT_EQ(s->hitMap().pointHits.size(), 2u);
    ASSERT_EQ(s->hitMap().segments.size(), 1u);
    // Where the bands are drawn, in the surface's own pixels: x (W - 1) and (1 - y) H.
    const double w = s->hitMap().plotSize[0], h = s->hitMap().plotSize[1];
    const double ax = freqFraction(100.0) * (w - 1), bx = freqFraction(10000.0) * (w - 1), y = 0.5 * h;
    EXPECT_NEAR(s->hitMap().pointHits[0].x, o.x + ax, 1e-9);
    EXPECT_NEAR(s->hitMap().pointHits[0].y, o.y + y, 1e-9);
    EXPECT_NEAR(s->hitMap().pointHits[1].x, o.x + bx, 1e-9);
    const double mid = 0.5 * (ax + bx);
    // Points are found in the same frame as segments.
    EXPECT_EQ(s->findNearestPoint(true, false, false, ax, y, 1e10), 0);
    EXPECT_EQ(s->findNearestPoint(true, false, true, bx + 3.0, y, 12.0), 1);

    fixtureHitMap(s).pixelScale = 2.0;
    struct Case {
        double x, y;
        int32_t segment;
    };
    const Case cases[] = {
        {mid, y + 11.9, 0},  // 11.9 pixels from the middle: within 6 x 2
        {mid, y + 12.0, -1}, // 12 pixels: not nearer than the starting distance
        {mid, y - 11.9, 0},  // the other side
        {ax + 21.9, y, -1},  // on the line, but closer than 11 x 2 to end A
        {ax + 22.01, y, 0},  // 22 pixels from A is no longer too close
        {bx - 21.9, y, -1},  // closer than 22 to end B
        {bx + 20.0, y, -1},  // beyond B
    };
    for (const Case& c : cases) {
        EXPECT_EQ(s->hitTestSegment(true, c.x, c.y), c.segment) << c.x - ax << "," << c.y - y;
        // The selection's search follows the same rule.
        EXPECT_EQ(s->findSegmentAt(true, c.x, c.y), c.segment) << c.x - ax << "," << c.y - y;
    }
    // The hover update takes the segment when no point is under the mouse.
    ASSERT_EQ(takeMessage(s->updateHover(true, mid, y + 11.9)), "");
    EXPECT_TRUE(s->hover().hoveredPoints.empty());
    EXPECT_EQ(s->hover().hoveredSegment, 0);
    ASSERT_EQ(takeMessage(s->updateHover(true, mid, y + 12.0)), "");
    EXPECT_EQ(s->hover().hoveredSegment, -1);
    // A press near the segment selects both of its ends.
    s->selection()->clear(false);
    ASSERT_EQ(takeMessage(s->selection()->selectAt(false, true, true, mid, y + 5.0)), "");
    EXPECT_EQ(s->selection()->segmentEnds(), (std::vector<CPointId>{{0, 0}, {0, 1}}));
    // A layer that takes no input has no segments to hover.
    s->layer(0)->editable = false;
    EXPECT_EQ(s->hitTestSegment(true, mid, y + 5), -1);
    EXPECT_EQ(s->hitTestSegment(false, mid, y + 5), 0);
}

constexpr const char* kNoEndGap = R"(
    <template name="test-surface">
        <ui:control-surface placement="overlay" width="400" height="200" interface-client="ui.interface-client"
                            max-dist-to-segment="6" min-dist-to-segment-vertex="0">
            <ui:control-surface-layer name="bands" is-editable="true">
                <ui:ui-param name="ui-param-count" bridge="ui.eq-band-count-bridge" group-selector="ui.groupsel"/>
                <ui:ui-param name="ui-param-x" bridge="ui.eq-freq-bridge" group-selector="ui.groupsel"/>
            </ui:control-surface-layer>
        </ui:control-surface>
    </template>)";

TEST_F(ControlSurfaceHover, ASegmentOfNoLengthIsNeverHitAndItsFootIsItsEnd) {
    CControlSurface* s = addSurface(kNoEndGap, "no-end-gap");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(layout(), "");
    fixtureHitMap(s).pointHits = {hoverHit(s, 50, 50, {0, 0}), hoverHit(s, 50, 50, {0, 1}),
                                  hoverHit(s, 150, 50, {0, 2})};
    fixtureHitMap(s).segments = {{0, 1}, {1, 2}};
    // 3 pixels from the shared end: the zero-length segment would be at distance 3 by the end
    // rule; only the real segment, 3 pixels away from its own end, is hit.
    EXPECT_EQ(s->hitTestSegment(false, 47, 50), 1);
    fixtureHitMap(s).segments = {{0, 1}};
    EXPECT_EQ(s->hitTestSegment(false, 47, 50), -1);
    EXPECT_EQ(s->hitTestSegment(false, 50, 50), -1);
    double foot[2] = {-1, -1}, length = -1;
    EXPECT_EQ(s->projectOnSegment(0, foot, 80, 90, length), 0.0);
    EXPECT_EQ(foot[0], 50.0);
    EXPECT_EQ(foot[1], 50.0);
    EXPECT_EQ(length, 0.0);
    // An unknown segment gives nothing.
    EXPECT_EQ(s->projectOnSegment(5, foot, 80, 90, length), 0.0);
    EXPECT_EQ(length, 0.0);
}

TEST_F(ControlSurfaceHover, OfTwoEquallyNearPointsTheOneDrawnLaterIsHovered) {
    CControlSurface* s = product();
    hoverBands(3);
    ASSERT_EQ(layout(), "");
    // Hit records are window pixels, the pointer the surface's own.
    const CLayoutRect o = originOf(s);
    auto at = [o](double x, double y, CPointId id) {
        CPointHit h;
        h.x = o.x + x;
        h.y = o.y + y;
        h.id = id;
        h.left = h.x - 20;
        h.top = h.y - 20;
        h.width = h.height = 40;
        return h;
    };
    fixtureHitMap(s).pointHits = {at(90, 100, {0, 0}), at(110, 100, {0, 1})};
    ASSERT_EQ(takeMessage(s->updateHover(true, 100, 100)), "");
    ASSERT_EQ(s->hover().hoveredPoints.size(), 1u);
    EXPECT_EQ(s->hover().hoveredPoint, (CPointId{0, 1}));
    // Strictly nearer wins even when drawn earlier.
    ASSERT_EQ(takeMessage(s->updateHover(true, 99, 100)), "");
    EXPECT_EQ(s->hover().hoveredPoint, (CPointId{0, 0}));
    EXPECT_EQ(s->hover().hoveredSegment, -1);
    // Outside every rectangle nothing is hovered.
    ASSERT_EQ(takeMessage(s->updateHover(true, 200, 100)), "");
    EXPECT_TRUE(s->hover().hoveredPoints.empty());
    EXPECT_TRUE(s->hover().hoveredPoint.isNone());
}

TEST_F(ControlSurfaceHover, APressAlongASegmentPlacesTheReadoutThereWhicheverWayTheEndsAreListed) {
    CControlSurface* s = product();
    hoverBands(2);
    automate("freq", 0, 100.0);
    automate("gain", 0, dB(-6.0));
    automate("freq", 1, 10000.0);
    automate("gain", 1, dB(6.0));
    ASSERT_EQ(layout(), "");
    fixtureHitMap(s).plotOrigin[0] = 10.0;
    fixtureHitMap(s).plotOrigin[1] = 20.0;
    fixtureHitMap(s).plotSize[0] = 400.0;
    fixtureHitMap(s).plotSize[1] = 200.0;
    fixtureHitMap(s).pointHits = {hoverHit(s, 100, 150, {0, 0}), hoverHit(s, 300, 50, {0, 1})};
    fixtureHitMap(s).segments = {{0, 1}};
    // 30 % along, 5 pixels off the line: the foot is at 30 %.
    const double ux = 200.0 / std::hypot(200.0, 100.0), uy = -100.0 / std::hypot(200.0, 100.0);
    const double px = 100 + 0.3 * 200 + 5 * uy, py = 150 - 0.3 * 100 - 5 * ux;
    double foot[2], length = 0;
    const double t = s->projectOnSegment(0, foot, px, py, length);
    EXPECT_NEAR(t, 0.3, 1e-12);
    EXPECT_NEAR(foot[0], 160.0, 1e-9);
    EXPECT_NEAR(foot[1], 120.0, 1e-9);
    EXPECT_NEAR(length, std::hypot(200.0, 100.0), 1e-12);

    // Display fractions of the two bands, from the product's ranges.
    const double x0 = freqFraction(100.0), x1 = freqFraction(10000.0);
    const double y0 = (-6.0 + 12.0) / 24.0, y1 = (6.0 + 12.0) / 24.0;
    const double ex = (x0 + 0.3 * (x1 - x0)) * 400.0 + 10.0;
    const double ey = (1.0 - (y0 + 0.3 * (y1 - y0))) * 200.0 + 20.0;
    fixtureGesture(s).pressedSegment = 0;
    fixtureGesture(s).pressedSegmentT = t;
    for (bool reversed : {false, true}) {
        s->selection()->segmentEnds() =
            reversed ? std::vector<CPointId>{{0, 1}, {0, 0}} : std::vector<CPointId>{{0, 0}, {0, 1}};
        double at[2] = {0, 0};
        ASSERT_TRUE(s->getReadoutAnchor(at)) << reversed;
        EXPECT_NEAR(at[0], ex, 1e-9) << reversed;
        EXPECT_NEAR(at[1], ey, 1e-9) << reversed;
    }
    // Without a segment the pressed point carries the readout; without either there is none.
    fixtureGesture(s).pressedSegment = -1;
    fixtureGesture(s).pressedPoint = CPointId{0, 1};
    double at[2] = {0, 0};
    ASSERT_TRUE(s->getReadoutAnchor(at));
    EXPECT_NEAR(at[0], x1 * 400.0 + 10.0, 1e-9);
    EXPECT_NEAR(at[1], (1.0 - y1) * 200.0 + 20.0, 1e-9);
    fixtureGesture(s).pressedPoint = CPointId();
    EXPECT_FALSE(s->getReadoutAnchor(at));
    fixtureGesture(s).pressedSegment = 0;
    s->selection()->segmentEnds() = {{0, 0}, {0, 7}};
    EXPECT_FALSE(s->getReadoutAnchor(at)) << "an end that is no point";
}

TEST_F(ControlSurfaceHover, TheRubberBandGetsItsMarginOnlyWhenItHasAnArea) {
    CControlSurface* s = product();
    struct Case {
        double area[4];
        double x, y;
        bool inside;
    };
    const Case cases[] = {
        {{10, 10, 20, 50}, 5, 20, true}, // within the 7-pixel margin
        {{10, 10, 20, 50}, 36.9, 66.9, true},
        {{10, 10, 20, 50}, 37, 20, false}, // right edge exclusive
        {{10, 10, 20, 50}, 2, 20, false},
        {{10, 10, 0, 50}, 10, 20, false}, // no width: no margin, and nothing inside
        {{10, 10, 0, 50}, 5, 20, false},
        {{10, 10, 20, 0}, 15, 10, false},
    };
    for (const Case& c : cases) {
        std::copy(c.area, c.area + 4, fixtureDrawState(s).selectionArea);
        EXPECT_EQ(s->isInSelectionArea(c.x, c.y), c.inside) << c.area[2] << " " << c.x << "," << c.y;
    }
}

// Every band of the first two groups carries its number, 10 and up in two digits; the third
// group's bands none.
TEST_F(ControlSurfaceHover, EveryBandOfTheFirstTwoGroupsCarriesANumber) {
    CControlSurface* s = product();
    for (int32_t g = 0; g < 3; ++g) writeBand("band-count", g, 0, 12);
    poll();
    ASSERT_EQ(band()->pointCount, 12);
    EXPECT_EQ(s->findLayerByName(CString("group-main")), 0);
    EXPECT_EQ(s->findLayerByName(CString("group-mai")), -1);
    auto* groups = dynamic_cast<CParamGroupSelector*>(editor->findObject(CString("ui.groupsel")));
    ASSERT_NE(groups, nullptr);
    for (int32_t g = 0; g < 3; ++g) {
        ASSERT_EQ(takeMessage(groups->setGroup(g)), "");
        poll();
        ASSERT_EQ(s->getLayerGroup(0), g);
        for (int32_t b = 0; b < 12; ++b) {
            const char* const numbers[] = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12"};
            const std::string expected = g < 2 ? numbers[b] : "";
            EXPECT_EQ(str(s->getPointLabel(CPointId{0, b})), expected) << g << " " << b;
        }
    }
    EXPECT_EQ(str(s->getPointLabel(CPointId{0, 12})), "") << "no such band";
    EXPECT_EQ(str(s->getPointLabel(CPointId{})), "");
}

TEST_F(ControlSurfaceHover, TheGraphHighlightsTheHoveredBandWhenItIsOnElseTheCurrentOne) {
    CControlSurface* s = product();
    hoverBands(4);
    writeBand("mode", 0, 2, 0); // band 3 switched off
    poll();
    auto published = [s] { return s->getAttrInt("current-graph-point"); };
    ASSERT_EQ(takeMessage(s->selection()->setCurrentBand(CPointId{0, 1}, true)), "");
    fixtureHover(s).hoveredPoint = CPointId{0, 2};
    ASSERT_EQ(takeMessage(s->updateCurrentGraphPoint(false)), "");
    EXPECT_EQ(published(), -1);
    ASSERT_EQ(takeMessage(s->updateCurrentGraphPoint(true)), "");
    EXPECT_EQ(published(), 2);
    fixtureHover(s).hoveredPoint = CPointId{0, 3};
    ASSERT_EQ(takeMessage(s->updateCurrentGraphPoint(false)), "");
    EXPECT_EQ(published(), 3);
    fixtureHover(s).hoveredPoint = CPointId();
    ASSERT_EQ(takeMessage(s->updateCurrentGraphPoint(false)), "");
    EXPECT_EQ(published(), 1);
    // A hovered id that is no band does not fall back to the current one.
    fixtureHover(s).hoveredPoint = CPointId{0, 9};
    ASSERT_EQ(takeMessage(s->updateCurrentGraphPoint(true)), "");
    EXPECT_EQ(published(), -1);
}

// ----- Level difference ---------------------------------------------------------------------------

// A record of 1,025 bins of an N = 2048 analysis at 48 kHz whose bins hold the magnitudes of
// level(frequency) dB. Inside the display's level range a flat record draws a flat curve.
CAudioVizDataSpectrum deltaRecord(double (*level)(double frequency)) {
    CAudioVizDataSpectrum r;
    r.channel = 0;
    r.sampleRate = 48000.0;
    r.blockSize = 2048;
    r.values.setCount(1025);
    for (int32_t i = 0; i < 1025; ++i) r.values[i] = std::pow(10.0, level(i * 48000.0 / 2048.0) / 20.0);
    return r;
}

class ControlSurfaceDbDelta : public ControlSurfaceHover {
protected:
    void SetUp() override {
        ControlSurfaceHover::SetUp();
        if (HasFatalFailure()) return;
        container = dynamic_cast<CSpectrumContainer*>(
            editor->findObject(CString("ui.main-window.display-panel.spectrum-container")));
        ASSERT_NE(container, nullptr);
        ASSERT_NE(container->mainPrimary(), nullptr);
        ASSERT_NE(container->mainSecondary(), nullptr);
        ASSERT_EQ(layout(), "");
    }
    CWindowSharedData* windowData() {
        return dynamic_cast<CWindowSharedData*>(editor->findObject(CString("ui.window-shared-data")));
    }
    void feed(CSpectrum* view, double (*level)(double)) {
        // The view shows channel 1, so the record's channel 0 is drawn.
        auto* channels = dynamic_cast<CValueList*>(
            view->findObject(CString((str(view->getFullName()) + ".audio-channel-list").c_str())));
        ASSERT_NE(channels, nullptr);
        CStringArray items;
        items.add(CString("1"));
        ASSERT_EQ(takeMessage(channels->setValues(items)), "");
        const CAudioVizDataSpectrum r = deltaRecord(level);
        view->onVizData(view->vizName(), &r);
        view->updateCurveNow();
    }
    // Puts the pointer at a window pixel column of the display, in its middle row.
    void pointAt(double windowX) {
        CControlSurface* s = product();
        const CLayoutRect clip = s->area()->clipRect();
        double scale = s->area()->scaleRecord() ? s->area()->scaleRecord()[0] : 1.0;
        CInputState& input = windowData()->inputState();
        double ox = 0, oy = 0;
        // Find the window origin the surface reads: the position it reports for (0, 0).
        input.x = input.y = 0;
        (void)s->getMousePos(ox, oy, false, false);
        input.x = (windowX - ox) / scale;
        input.y = (clip.y + clip.height / 2 - oy) / scale;
        fixtureGesture(s).mouseOutside = false;
    }
    std::string deltaText() { return str(product()->getAttrString("curpos-db-delta")); }
    double deltaOpacity() { return product()->getAttrDouble("curpos-db-delta-opacity"); }

    CSpectrumContainer* container = nullptr;
};

TEST_F(ControlSurfaceDbDelta, ASecondCurveAboveTheFirstShowsTheirDifferenceAndOutsideNothingChanges) {
    CControlSurface* s = product();
    feed(container->mainPrimary(), [](double) { return -20.0; });
    feed(container->mainSecondary(), [](double) { return -16.56; });
    const CLayoutRect clip = s->area()->clipRect();
    pointAt(clip.x + clip.width / 2);
    ASSERT_EQ(takeMessage(s->updateDbDeltaReadout()), "");
    EXPECT_EQ(deltaText(), "3.4");
    EXPECT_EQ(deltaOpacity(), 1.0);
    // The other way round the difference is negative.
    feed(container->mainSecondary(), [](double) { return -23.44; });
    ASSERT_EQ(takeMessage(s->updateDbDeltaReadout()), "");
    EXPECT_EQ(deltaText(), "-3.4");
    // Outside the view, or with the right button held, the readout hides and keeps its text.
    fixtureGesture(s).mouseOutside = true;
    ASSERT_EQ(takeMessage(s->updateDbDeltaReadout()), "");
    EXPECT_EQ(deltaOpacity(), 0.0);
    EXPECT_EQ(deltaText(), "-3.4");
    fixtureGesture(s).mouseOutside = false;
    fixtureGesture(s).rightButtonHeld = true;
    ASSERT_EQ(takeMessage(s->updateDbDeltaReadout()), "");
    EXPECT_EQ(deltaOpacity(), 0.0);
}

TEST_F(ControlSurfaceDbDelta, AColumnOutsideEitherCurveOrACurveWithoutDataHidesTheReadout) {
    CControlSurface* s = product();
    feed(container->mainPrimary(), [](double) { return -20.0; });
    const CLayoutRect clip = s->area()->clipRect();
    pointAt(clip.x + 10);
    // No data in the second curve.
    ASSERT_EQ(takeMessage(s->updateDbDeltaReadout()), "");
    EXPECT_EQ(deltaOpacity(), 0.0);
    feed(container->mainSecondary(), [](double) { return -16.56; });
    ASSERT_EQ(takeMessage(s->updateDbDeltaReadout()), "");
    EXPECT_EQ(deltaOpacity(), 1.0);
    EXPECT_EQ(deltaText(), "3.4");
    // Past the last column of the curves: no level to compare, so nothing is shown (a stand-in
    // level of -300 dB would have shown "+296.6" or the like).
    const int32_t columns = container->mainPrimary()->curve().points.count();
    ASSERT_GT(columns, 10);
    pointAt(container->mainPrimary()->curve().xOrigin + columns + 2);
    ASSERT_EQ(takeMessage(s->updateDbDeltaReadout()), "");
    EXPECT_EQ(deltaOpacity(), 0.0);
    EXPECT_EQ(deltaText(), "3.4");
    pointAt(container->mainPrimary()->curve().xOrigin - 3);
    ASSERT_EQ(takeMessage(s->updateDbDeltaReadout()), "");
    EXPECT_EQ(deltaOpacity(), 0.0);
}

// The second curve steps up by 10 dB at 1 kHz. At zoom 2 the display shows the middle half of the
// frequency range (the spectrum views and the surface twice as wide, centred): the readout must
// compare the levels under the pointer, whatever part of the views is scrolled into sight.
TEST_F(ControlSurfaceDbDelta, TheDifferenceIsTakenAtTheFrequencyUnderThePointerAtZoomOneAndTwo) {
    CControlSurface* s = product();
    for (int zoom : {1, 2}) {
        SCOPED_TRACE(zoom);
        if (zoom == 2) {
            for (CView* v : {static_cast<CView*>(s), static_cast<CView*>(container)}) {
                const double doubled = 2.0 * v->area()->totalRect().width / v->area()->scaleRecord()[0];
                ASSERT_EQ(
                    takeMessage(v->setAttr(CString("width"), CString(std::to_string(doubled).c_str()), true)),
                    "");
                // Scrolled to the middle: a quarter of the doubled width lies left of the display.
                const std::string shift = "L-" + std::to_string(doubled / 4.0);
                ASSERT_EQ(takeMessage(v->setAttr(CString("outer-border"), CString(shift.c_str()), true)), "");
            }
            ASSERT_EQ(layout(), "");
            container->mainPrimary()->markCurveChanged();
            container->mainSecondary()->markCurveChanged();
        }
        feed(container->mainPrimary(), [](double) { return -20.0; });
        feed(container->mainSecondary(), [](double f) { return f < 1000.0 ? -20.0 : -10.0; });
        const CLayoutRect total = container->mainPrimary()->area()->totalRect();
        const CLayoutRect visible = container->mainPrimary()->area()->clipRect();
        ASSERT_NEAR(total.width, zoom * visible.width, 1.0);
        // Columns at 400 Hz and 2.5 kHz on the logarithmic 20 Hz .. 20 kHz axis of the whole view.
        for (double f : {400.0, 2500.0}) {
            const double windowX = total.x + freqFraction(f) * total.width;
            ASSERT_GE(windowX, visible.x);
            ASSERT_LT(windowX, visible.x + visible.width);
            pointAt(windowX);
            ASSERT_EQ(takeMessage(s->updateDbDeltaReadout()), "");
            EXPECT_EQ(deltaOpacity(), 1.0) << f;
            EXPECT_EQ(deltaText(), f < 1000.0 ? "0.0" : "10.0") << f;
        }
    }
}

} // namespace
} // namespace cstest::controlsurfacehovertest

namespace cstest::controlsurfacehovertest {
namespace {

// In auto-click mode moving over a band selects it as a click would, unless the caller keeps the
// selection (a drag in progress).
TEST_F(ControlSurfaceHover, InAutoClickModeHoveringABandSelectsIt) {
    CControlSurface* s = product();
    hoverBands(3);
    ASSERT_EQ(layout(), "");
    ASSERT_EQ(takeMessage(s->setAttr(CString("is-auto-click"), CString("true"), true)), "");
    auto hitAt = [](double x, CPointId id) {
        CPointHit h;
        h.x = x;
        h.y = 100;
        h.id = id;
        h.left = x - 8;
        h.top = 92;
        h.width = h.height = 16;
        return h;
    };
    setHitsInView(s, {hitAt(50, {0, 0}), hitAt(150, {0, 1}), hitAt(250, {0, 2})});
    CUIParam* sel = uiParam("ui-param-sel");
    ASSERT_NE(sel, nullptr);
    ASSERT_EQ(takeMessage(s->updateHover(true, 150, 100)), "");
    poll();
    EXPECT_EQ(sel->getValue(0).v[0], 0.0) << "kept selection";
    EXPECT_EQ(s->hover().hoveredPoint, (CPointId{0, 1}));
    ASSERT_EQ(takeMessage(s->updateHover(false, 250, 100)), "");
    poll();
    EXPECT_EQ(sel->getValue(0).v[0], 3.0);
    EXPECT_TRUE(s->selection()->contains(CPointId{0, 2}));
    EXPECT_FALSE(s->selection()->contains(CPointId{0, 1}));
}

} // namespace
} // namespace cstest::controlsurfacehovertest
