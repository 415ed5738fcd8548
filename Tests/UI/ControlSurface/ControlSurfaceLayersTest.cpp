// Layers build their point sets from "point-count" or their "ui:cs-point" children and hand their
// settings to the surface; the selection picks, toggles and steps through points; the band strip
// steps the band-selection parameter with wrap-around.
#include "UI/Support/ControlSurfaceSupport.h"

#include "UI/ControlSurface/CControlSurfaceSelBand.h"

#include <gtest/gtest.h>

namespace cstest::controlsurfacelayerstest {
namespace {

// The order of the layers in the first template fixes their indices: "empty" is 0, "one" 1, "five"
// 2, "five-up" 3 and "children" 4. The tests address points by these numbers, as in CPointId{2,
// i}, so a layer inserted in the middle shifts every id after it. The second template is the band
// strip, which binds the same band count and band selection bridges as the product.
constexpr const char* kLayerSet = R"(
    <template name="test-surface">
        <ui:control-surface placement="overlay" width="400" height="200" interface-client="ui.interface-client">
            <ui:control-surface-layer name="empty" is-editable="true"/>
            <ui:control-surface-layer name="one" point-count="1" is-balanced="true" is-vertical="true"/>
            <ui:control-surface-layer name="five" point-count="5" is-balanced="true" is-vertical="true"
                                      kind="Anchor" base-point-num="XY" color="3"/>
            <ui:control-surface-layer name="five-up" point-count="5" is-balanced="true" kind="anchor"/>
            <ui:control-surface-layer name="children" is-fixed-y="true" color="2">
                <ui:cs-point x="0.3" y="0.9" color="-1"/>
                <ui:cs-point kind="anchor" is-fixed-y="0" color="5"/>
            </ui:control-surface-layer>
        </ui:control-surface>
    </template>
    <template name="test-selband">
        <ui:control-surface-selband placement="overlay" width="40" height="20" is-use-params="true">
            <ui:ui-param name="ui-param-band-count" bridge="ui.eq-band-count-bridge" group-selector="ui.groupsel"/>
            <ui:ui-param name="ui-param-band-sel" bridge="ui.eq-band-sel-bridge" group-selector="ui.groupsel"/>
        </ui:control-surface-selband>
    </template>)";

// The tests work on two surfaces. layers() gives one built from the template above, for layer and
// point attributes, while product() is the editor's own, whose points follow the band parameters.
// The hit records placed by hand belong to the product's surface only.
class ControlSurfaceLayers : public ControlSurfaceRig {
protected:
    // Built on first use, so tests that only need the product's surface never add it. The result
    // can be null, which is why the tests assert on it before going on.
    CControlSurface* layers() {
        if (!m_layers) m_layers = addSurface(kLayerSet, "layers");
        return m_layers;
    }
    // Hit records for the product's bands at the given screen x (one per band, in drawn order).
    void drawnAt(std::initializer_list<std::pair<int32_t, double>> points) {
        // Replaces the earlier placement as a whole and keeps it, because drawingPass() has to put
        // the same records back after each layout.
        m_placed.assign(points.begin(), points.end());
        placeByHand();
    }
    // One drawing pass makes the band the parameter asks for current. The pass lays the points
    // out again; the hand-placed hit records stand in for that layout.
    void drawingPass() {
        (void)product()->prepareDraw();
        // If a test placed nothing, the records of the real layout stay in force.
        if (!m_placed.empty()) placeByHand();
    }

private:
    // Each band gets a 12 by 12 square centred on (x, 100). A band at x = 100 covers 94 to 106
    // across and 94 to 106 down, so a press at (101, 99) falls on it and on no neighbour 50 pixels
    // away.
    void placeByHand() {
        std::vector<CPointHit> hits;
        for (const auto& [point, x] : m_placed) {
            CPointHit h;
            h.id = CPointId{0, point};
            h.x = x;
            h.y = 100;
            h.left = x - 6;
            h.top = 94;
            h.width = h.height = 12;
            hits.push_back(h);
        }
        setHitsInView(product(), std::move(hits));
    }

    CControlSurface* m_layers = nullptr;
    // Pairs of zero-based band index and screen x, in drawn order. Empty means that no placement
    // was made by hand.
    std::vector<std::pair<int32_t, double>> m_placed;
};

// Needs no editor: the layer stands alone and belongs to no surface, so its index is still -1.
TEST(ControlSurfaceLayerObject, ANewLayerHasTheNewPointDefaultsAndNoIndex) {
    CControlSurfaceLayer layer;
    EXPECT_EQ(layer.pointTemplate().labelBase, '1');
    EXPECT_EQ(layer.pointTemplate().filterType, -1);
    EXPECT_EQ(layer.pointTemplate().weight, 1.0);
    EXPECT_TRUE(layer.pointTemplate().enabled);
    EXPECT_EQ(layer.layerIndex(), -1);
}

TEST_F(ControlSurfaceLayers, PointSetsComeFromTheCountOrTheChildren) {
    CControlSurface* s = layers();
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->layerCount(), 5);
    EXPECT_EQ(s->layer(0)->pointCount, 0);
    ASSERT_EQ(s->layer(1)->pointCount, 1);
    // A single point has no spacing to spread over, since i / (n - 1) would be 0 / 0, so it sits
    // in the middle.
    EXPECT_EQ(s->layer(1)->pointAt(0)->x, 0.5);
    ASSERT_EQ(s->layer(2)->pointCount, 5);
    for (int32_t i = 0; i < 5; ++i) {
        const CControlSurfacePoint* p = s->getPointState(CPointId{2, i});
        // Five points lie at i / (5 - 1): 0, 0.25, 0.5, 0.75 and 1. These values are exact in
        // binary, so comparing doubles for equality holds here.
        EXPECT_EQ(p->x, 0.25 * i) << "vertical layers spread along x";
        EXPECT_EQ(p->y, 0.0);
        // Kind names are matched by case: "Anchor" leaves the kind at 0, while "anchor" in the
        // next layer gives 3.
        EXPECT_EQ(p->kind, 0) << "\"Anchor\" is no kind";
        // Only the first character of "XY" becomes the label base.
        EXPECT_EQ(p->labelBase, 'X');
        EXPECT_EQ(p->colorIndex, 3);
        const CControlSurfacePoint* up = s->getPointState(CPointId{3, i});
        EXPECT_EQ(up->y, 0.25 * i);
        EXPECT_EQ(up->x, 0.0);
        EXPECT_EQ(up->kind, 3);
    }
    // Children: coordinates where given, the template's colour for -1, the layer's fixed axes
    // unless the child says otherwise.
    ASSERT_EQ(s->layer(4)->pointCount, 2);
    const CControlSurfacePoint* a = s->getPointState(CPointId{4, 0});
    const CControlSurfacePoint* b = s->getPointState(CPointId{4, 1});
    EXPECT_EQ(a->x, 0.3);
    EXPECT_EQ(a->y, 0.9);
    EXPECT_EQ(a->colorIndex, 2);
    EXPECT_TRUE(a->fixedY);
    EXPECT_EQ(b->colorIndex, 5);
    EXPECT_EQ(b->kind, 3);
    EXPECT_FALSE(b->fixedY);
}

TEST_F(ControlSurfaceLayers, LabelAndVisibilityAttributes) {
    CControlSurface* s = layers();
    ASSERT_NE(s, nullptr);
    CObject* five = s->findChild(CString("five"));
    ASSERT_EQ(takeMessage(five->setAttr(CString("base-point-num"), CString(""), true)), "");
    EXPECT_EQ(s->getPointState(CPointId{2, 0})->labelBase, 'X') << "an empty text keeps the label";
    ASSERT_EQ(takeMessage(five->setAttr(CString("base-point-num"), CString("a"), true)), "");
    // Reads the last point, to show that the change reaches points that already exist.
    EXPECT_EQ(s->getPointState(CPointId{2, 4})->labelBase, 'a');
    ASSERT_EQ(takeMessage(five->setAttr(CString("kind"), CString("anchor"), true)), "");
    EXPECT_EQ(s->getPointState(CPointId{2, 0})->kind, 3);

    // The layer starts out visible, so writing "0" changes nothing and the counter must stay put.
    // Only the switch to "1" may raise it.
    const int32_t updates = s->areaUpdateCount();
    ASSERT_EQ(takeMessage(five->setAttr(CString("is-hidden"), CString("0"), true)), "");
    EXPECT_EQ(s->areaUpdateCount(), updates) << "the same visibility asks for no layout";
    ASSERT_EQ(takeMessage(five->setAttr(CString("is-hidden"), CString("1"), true)), "");
    EXPECT_FALSE(s->layer(2)->visible);
    EXPECT_GT(s->areaUpdateCount(), updates);
}

TEST_F(ControlSurfaceLayers, MoreBandsKeepTheOldPointsAndReadTheNewOnes) {
    CControlSurface* s = product();
    automate("band-count", 0, 3.0);
    ASSERT_EQ(band()->pointCount, 3);
    double before[3];
    for (int32_t i = 0; i < 3; ++i) before[i] = s->getPointState(CPointId{0, i})->x;
    // Bands 3 and 4 are not in use yet when these values are written. Their points can only be
    // right if they read the parameters once the count grows to 5.
    automate("freq", 3, 3000.0);
    automate("gain", 4, dB(-3.0));
    automate("band-count", 0, 5.0);
    ASSERT_EQ(band()->pointCount, 5);
    for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(s->getPointState(CPointId{0, i})->x, before[i]) << i;
    EXPECT_NEAR(s->getPointState(CPointId{0, 3})->x, freqFraction(3000.0), 1e-9);
    // The gain axis runs from -12 to 12 dB, so -3 dB lies at (-3 + 12) / 24 = 0.375.
    EXPECT_NEAR(s->getPointState(CPointId{0, 4})->y, 9.0 / 24.0, 1e-9);
}

TEST_F(ControlSurfaceLayers, AnEmptySelectionSelectsEveryElement) {
    CControlSurface* s = product();
    CUIParam* y = uiParam("ui-param-y");
    CUIParam* x = uiParam("ui-param-x");
    for (int32_t e = 0; e < 5; ++e) EXPECT_TRUE(s->isElementSelected(y, e)) << e;
    s->selection()->add(CPointId{0, 1}, false);
    EXPECT_TRUE(s->isElementSelected(y, 1));
    EXPECT_FALSE(s->isElementSelected(y, 2));
    EXPECT_FALSE(s->isElementSelected(x, 1)) << "only the position parameters that carry y count";
}

TEST_F(ControlSurfaceLayers, PointsOfAnInactiveLayerCannotBeSelected) {
    CControlSurface* s = product();
    band()->inactive = true;
    s->selection()->add(CPointId{0, 1}, false);
    EXPECT_TRUE(s->selection()->selected().empty());
    band()->inactive = false;
    s->selection()->add(CPointId{0, 7}, false);
    EXPECT_TRUE(s->selection()->selected().empty()) << "no band 8 in use";
    // The second argument sets the mark. Adding the same point again with false clears the mark
    // and makes no second entry, so the size stays 1.
    s->selection()->add(CPointId{0, 1}, true);
    EXPECT_TRUE(s->selection()->isMarked(CPointId{0, 1}));
    s->selection()->add(CPointId{0, 1}, false);
    EXPECT_FALSE(s->selection()->isMarked(CPointId{0, 1}));
    EXPECT_EQ(s->selection()->selected().size(), 1u);
}

TEST_F(ControlSurfaceLayers, ClickingTheCurrentBandAgainDeselectsItAndClearsTheBandSelection) {
    CControlSurface* s = product();
    drawnAt({{0, 50}, {1, 100}, {2, 150}});
    ASSERT_EQ(takeMessage(s->selection()->selectAt(false, true, false, 101, 99)), "");
    poll();
    // The parameter counts bands from 1 and uses 0 for none, so point index 1 is stored as 2.
    EXPECT_EQ(audioValue("selected", 0), 2.0);
    // The click only changes the parameter. The band becomes current in the drawing pass, and the
    // second click needs it current to count as a deselection.
    drawingPass();
    ASSERT_EQ(s->modelState().currentPoint, (CPointId{0, 1}));
    ASSERT_TRUE(s->selection()->contains(CPointId{0, 1}));
    ASSERT_EQ(takeMessage(s->selection()->selectAt(true, true, false, 99, 101)), "");
    poll();
    EXPECT_EQ(audioValue("selected", 0), 0.0);
    EXPECT_FALSE(s->selection()->contains(CPointId{0, 1}));
    EXPECT_TRUE(s->modelState().currentPoint.isNone());
}

TEST_F(ControlSurfaceLayers, SteppingWrapsAndVisitsEqualXInDrawnOrder) {
    CControlSurface* s = product();
    // Bands 0 and 2 share a column; band 1 is left of them, band 3 right.
    drawnAt({{0, 100}, {1, 50}, {2, 100.4}, {3, 200}});
    // Each step needs all three calls: step() changes the selection, poll() carries the parameter
    // across and the drawing pass makes the band current. Without the last two the next step would
    // start from the old band.
    auto stepTo = [&](int32_t direction) {
        EXPECT_EQ(takeMessage(s->selection()->step(direction)), "");
        poll();
        drawingPass();
        return s->modelState().currentPoint.point;
    };
    // Without a current band the first band of the current layer.
    EXPECT_EQ(stepTo(1), 0);
    // The columns 100 and 100.4 count as equal, so the drawn order decides and the full cycle is
    // 1, 0, 2, 3.
    EXPECT_EQ(stepTo(1), 2);
    EXPECT_EQ(stepTo(1), 3);
    EXPECT_EQ(stepTo(1), 1) << "wraps to the leftmost";
    EXPECT_EQ(stepTo(1), 0);
    EXPECT_EQ(stepTo(-1), 1);
    EXPECT_EQ(stepTo(-1), 3) << "wraps to the rightmost";
    // A step replaces the selection, so after seven steps only the last band is in it.
    EXPECT_EQ(s->selection()->selected(), std::vector<CPointId>{(CPointId{0, 3})});
}

TEST(ControlSurfaceSelBandStep, BandNumbersWrapBothWays) {
    struct Case {
        int32_t sel, delta, count, expected;
    };
    // Bands run from 1 to count and 0 means none. Past the end, 5 + 1 becomes 1, and 1 - 1 becomes
    // 5. From 0, a step forward gives the first band and a step back gives the last, not count -
    // 1.
    const Case cases[] = {{5, 1, 5, 1},  {1, -1, 5, 5}, {0, 1, 5, 1},
                          {0, -1, 5, 5}, {2, 1, 5, 3},  {4, -1, 5, 3}};
    for (const Case& c : cases)
        EXPECT_EQ(CControlSurfaceSelBand::steppedBand(c.sel, c.delta, c.count), c.expected)
            << c.sel << " " << c.delta;
}

TEST_F(ControlSurfaceLayers, TheBandStripStepsTheBandSelection) {
    addTemplates(kLayerSet);
    CObject* strip = add(root, "test-selband", "strip", {});
    ASSERT_NE(strip, nullptr);
    // With five bands in use, 5 is the last one, so the next step must wrap to 1 and the step back
    // must return to 5.
    automate("selected", 0, 5.0);
    ASSERT_EQ(takeMessage(strip->runEventNoArgs(CString("sel-next"))), "");
    poll();
    EXPECT_EQ(audioValue("selected", 0), 1.0);
    ASSERT_EQ(takeMessage(strip->runEventNoArgs(CString("sel-prev"))), "");
    poll();
    EXPECT_EQ(audioValue("selected", 0), 5.0);
    automate("selected", 0, 0.0);
    ASSERT_EQ(takeMessage(strip->runEventNoArgs(CString("sel-next"))), "");
    poll();
    EXPECT_EQ(audioValue("selected", 0), 1.0);
    // And the curve follows.
    drawingPass();
    // Parameter value 1 is point index 0.
    EXPECT_EQ(product()->modelState().currentPoint, (CPointId{0, 0}));
}

} // namespace
} // namespace cstest::controlsurfacelayerstest
