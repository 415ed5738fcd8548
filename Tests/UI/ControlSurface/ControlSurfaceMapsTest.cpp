// The curve's coordinate maps and point queries, with values worked out here from the ranges:
// frequencies 20 .. 96,000 Hz shown on 20 .. 20,000 Hz (logarithmic), gains -30 .. 30 dB shown
// on -12 .. 12 dB; picking in pixels at a window scale; the selected-band list.
#include "UI/Support/ControlSurfaceSupport.h"

#include "UI/Binding/CMinMax.h"

#include <gtest/gtest.h>

#include <cmath>

namespace cstest::controlsurfacemapstest {
namespace {

using ControlSurfaceMaps = ControlSurfaceRig;

constexpr const char* kBareLayers = R"(
    <template name="test-surface">
        <ui:control-surface placement="overlay" width="400" height="200" interface-client="ui.interface-client"
>
            <ui:control-surface-layer name="bare"/>
        </ui:control-surface>
    </template>
    <template name="test-curve">
        <ui:control-surface placement="overlay" width="400" height="200" interface-client="ui.interface-client"
                            is-simple-xy-param-mode="true">
            <ui:control-surface-layer name="bare"/>
        </ui:control-surface>
    </template>)";

TEST_F(ControlSurfaceMaps, ALayerWithoutCountFailsOutsideSimpleXYMode) {
    CControlSurface* s = addSurface(kBareLayers, "bare-bands");
    ASSERT_NE(s, nullptr);
    int32_t count = -1, maximum = -1;
    CError* error = s->getPointCount(0, count, maximum, -1);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(str(error->lines()[0]), "UIParamCount not defined.");
    EXPECT_EQ(str(error->lines()[1]).rfind("UI/Controls/CControlSurfaceBase( ", 0), 0u);
    CError::destroy(error);
    // A layer index out of range is no error.
    EXPECT_EQ(s->getPointCount(5, count, maximum, -1), nullptr);
    EXPECT_EQ(count, 0);

    CControlSurface* curve = dynamic_cast<CControlSurface*>(add(root, "test-curve", "bare-curve", {}));
    ASSERT_NE(curve, nullptr);
    ASSERT_TRUE(curve->isSimpleXYMode());
    count = maximum = -1;
    EXPECT_EQ(curve->getPointCount(0, count, maximum, -1), nullptr);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(maximum, 0);
}

TEST_F(ControlSurfaceMaps, FrequencyAndGainMapOntoTheirDisplayRanges) {
    CControlSurface* s = product();
    EXPECT_NEAR(s->normToDisplay(false, 0, 0.0), 0.0, 1e-12);
    EXPECT_NEAR(s->displayToNorm(false, 0, 1.0), std::log(1000.0) / std::log(4800.0), 1e-12);
    EXPECT_NEAR(s->displayToNorm(false, 0, 1.0), 0.8149, 1e-4);
    // Gains: -12 dB is (30 - 12) / 60 of the parameter, the bottom of the display.
    EXPECT_NEAR(s->normToDisplay(true, 0, 18.0 / 60.0), 0.0, 1e-12);
    EXPECT_NEAR(s->normToDisplay(true, 0, 1.0), 42.0 / 24.0, 1e-12) << "the maps do not clamp";
    for (double n : {0.0, 0.1, 0.37, 0.5, 0.8149, 0.99}) {
        EXPECT_NEAR(s->displayToNorm(false, 0, s->normToDisplay(false, 0, n)), n, 1e-12) << n;
        EXPECT_NEAR(s->displayToNorm(true, 0, s->normToDisplay(true, 0, n)), n, 1e-12) << n;
    }
    // With power 2 a quarter of the display is the middle of the range: 0 dB, half the parameter.
    auto* gainRange = dynamic_cast<CMinMax*>(editor->findObject(CString("ui.min-max-gain")));
    ASSERT_NE(gainRange, nullptr);
    ASSERT_EQ(takeMessage(gainRange->setAttr(CString("scale-power"), CString("2"), true)), "");
    EXPECT_NEAR(s->displayToNorm(true, 0, 0.25), 0.5, 1e-12);
    EXPECT_NEAR(s->normToDisplay(true, 0, 0.5), 0.25, 1e-12);
}

TEST_F(ControlSurfaceMaps, ABandSitsWhereTheFrequencyConverterPutsIt) {
    // The converter's normalisation of 20 .. 96,000 Hz is geometric: n is 20 * 4800^n hertz.
    CUIParam* x = uiParam("ui-param-x");
    ASSERT_NE(x, nullptr);
    for (double n : {0.05, 0.3, 0.62, 0.9}) {
        CUIValue v;
        v.v[0] = n;
        x->setNormValue(1, -1, v);
        poll();
        const double frequency = 20.0 * std::pow(4800.0, n);
        EXPECT_NEAR(audioValue("freq", 1), frequency, frequency * 1e-9) << n;
        const double fraction = std::log10(frequency / 20.0) / 3.0;
        const CControlSurfacePoint* p = product()->getPointState(CPointId{0, 1});
        ASSERT_NE(p, nullptr);
        EXPECT_NEAR(p->paramX, fraction, 1e-9) << n;
        EXPECT_NEAR(p->x, std::min(fraction, 1.0), 1e-9) << n;
    }
}

TEST_F(ControlSurfaceMaps, GluedWeightsAndClamping) {
    EXPECT_NEAR(CControlSurfaceBase::slopeWeight(0.0), 1.0, 1e-15);
    EXPECT_NEAR(CControlSurfaceBase::slopeWeight(1.0), std::sqrt(1.0 / std::sqrt(2.0)), 1e-15);
    // A steepness of 3 or more weighs 10^-1/4.
    for (double s : {3.0, 4.5, -40.0}) EXPECT_NEAR(CControlSurfaceBase::slopeWeight(s), 0.5623413, 1e-7) << s;
    CControlSurface* s = product();
    EXPECT_EQ(s->clampX(1.2), 1.0);
    EXPECT_EQ(s->clampX(-0.1), 0.0);
    EXPECT_EQ(s->clampX(0.4), 0.4);
}

// Hit records of width 40 around their centres.
CPointHit hitAt(double x, double y, int32_t point) {
    CPointHit h;
    h.x = x;
    h.y = y;
    h.id = CPointId{0, point};
    h.left = x - 20;
    h.top = y - 20;
    h.width = 40;
    h.height = 40;
    return h;
}

TEST_F(ControlSurfaceMaps, NearestPointSearchScalesItsDistanceAndPrefersLaterRecords) {
    CControlSurface* s = product();
    fixtureHitMap(s).pixelScale = 2.0;
    setHitsInView(s, {hitAt(100, 100, 0)});
    // maxDist 12 at scale 2: 24 pixels, exclusive.
    EXPECT_EQ(s->findNearestPoint(false, false, true, 123.9, 100, 12), 0);
    EXPECT_EQ(s->findNearestPoint(false, false, true, 124.0, 100, 12), -1);
    EXPECT_EQ(s->findNearestPoint(false, true, false, 100, 500, 12), 0)
        << "x only ignores y and the rectangle";
    // Without "anywhere" the point must lie in the hit rectangle (left and top inclusive).
    EXPECT_EQ(s->findNearestPoint(false, false, false, 80, 80, 100), 0);
    EXPECT_EQ(s->findNearestPoint(false, false, false, 120, 100, 100), -1);
    // Two records at the same distance: the later one.
    setHitsInView(s, {hitAt(90, 100, 0), hitAt(110, 100, 1), hitAt(300, 300, 2)});
    EXPECT_EQ(s->findNearestPoint(false, false, true, 100, 100, 1e10), 1);
    // Only editable, active layers with their points shown take part.
    band()->pointsHidden = true;
    EXPECT_EQ(s->findNearestPoint(true, false, true, 100, 100, 1e10), -1);
    band()->pointsHidden = false;
    EXPECT_EQ(s->findNearestPoint(true, false, true, 100, 100, 1e10), 1);
}

TEST_F(ControlSurfaceMaps, SegmentDistanceIgnoresTheEndsWhenAsked) {
    CControlSurface* s = product(); // "min-dist-to-segment-vertex" 11
    const double a[2] = {0, 0}, b[2] = {100, 0};
    double foot[2] = {-1, -1};
    const double near[2] = {5, 3};
    EXPECT_EQ(s->distanceToSegment(near, a, b, nullptr, true), 1e10);
    EXPECT_NEAR(s->distanceToSegment(near, a, b, foot, false), 3.0, 1e-12);
    EXPECT_EQ(foot[0], 5.0);
    EXPECT_EQ(foot[1], 0.0);
    const double edge[2] = {100 - 10.9, 0};
    EXPECT_EQ(s->distanceToSegment(edge, a, b, nullptr, true), 1e10);
    const double outside[2] = {89, 4};
    EXPECT_NEAR(s->distanceToSegment(outside, a, b, nullptr, true), 4.0, 1e-12);
    // Beyond an end the end itself is nearest.
    const double beyond[2] = {130, 40};
    EXPECT_NEAR(s->distanceToSegment(beyond, a, b, foot, false), 50.0, 1e-12);
    EXPECT_EQ(foot[0], 100.0);
    // At scale 2 the ends keep 22 pixels clear.
    fixtureHitMap(s).pixelScale = 2.0;
    const double mid[2] = {79, 0};
    EXPECT_EQ(s->distanceToSegment(mid, a, b, nullptr, true), 1e10);
}

TEST_F(ControlSurfaceMaps, BandsThatAreOffNeverCountAsSelected) {
    CControlSurface* s = product();
    automate("mode", 2, 1.0); // band 3 peaking, the others off
    s->selection()->add(CPointId{0, 1}, false);
    s->selection()->add(CPointId{0, 2}, false);
    std::vector<int32_t> list, previous;
    EXPECT_TRUE(s->updateSelectedBands(-1, list, previous));
    EXPECT_EQ(list, std::vector<int32_t>{2});
    EXPECT_FALSE(s->updateSelectedBands(-1, list, previous)) << "nothing changed";
    EXPECT_TRUE(s->updateSelectedBands(4, list, previous));
    EXPECT_EQ(list, (std::vector<int32_t>{2, 4}));
    EXPECT_EQ(previous, std::vector<int32_t>{2});
    EXPECT_FALSE(s->updateSelectedBands(4, list, previous));
    EXPECT_TRUE(s->updateSelectedBands(2, list, previous));
    EXPECT_EQ(list, std::vector<int32_t>{2}) << "an extra already listed is not added again";
}

} // namespace
} // namespace cstest::controlsurfacemapstest
