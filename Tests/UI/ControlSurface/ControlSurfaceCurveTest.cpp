// A curve editor (simple-xy mode): one layer whose points are the (x, y) elements of one
// parameter ("pair", 0 .. 100 on both axes, shown as is). Its ends stay when removed, inner
// points go, and a whole-curve read of stored data never makes more points than a layer may have.
#include "UI/Support/ControlSurfaceAccess.h"
#include "UI/Support/ParamBindingSupport.h"

#include "UI/ControlSurface/CControlSurface.h"

#include <gtest/gtest.h>

#include <vector>

namespace cstest::controlsurfacecurvetest {
namespace {

using namespace bindtest;

constexpr const char* kCurveTemplates = R"(
    <template name="test-curve-editor">
        <ui:ui-event-bridge>
            <ui:window-shared-data name="window-shared-data"/>
            <test:tap-connector name="interface-client-connector" base-connector="plugin.interface-base-connector"/>
            <test:param-interface-client name="interface-client" client-connector="^interface-client-connector"/>
            <ui:param-bridge name="b-pair" interface-client="ui.interface-client" param="plugin.modMain.pair"/>
            <ui:dynamic-palette name="palette">
                <ui:value-list-manual name="color-list"/>
            </ui:dynamic-palette>
        </ui:ui-event-bridge>
    </template>
    <template name="test-curve-group0">
        <ui:control-surface is-root-view="true" width="400" height="200" interface-client="ui.interface-client"
                            is-simple-xy-param-mode="true" is-simple-xy-ignore-minmax="true">
            <ui:control-surface-layer name="curve" is-editable="true">
                <ui:ui-param name="ui-param-xy" bridge="ui.b-pair" group-selector="0"/>
            </ui:control-surface-layer>
        </ui:control-surface>
    </template>
    <template name="test-curve-group1">
        <ui:control-surface is-root-view="true" width="400" height="200" interface-client="ui.interface-client"
                            is-simple-xy-param-mode="true" is-simple-xy-ignore-minmax="true">
            <ui:control-surface-layer name="curve" is-editable="true">
                <ui:ui-param name="ui-param-xy" bridge="ui.b-pair" group-selector="1"/>
            </ui:control-surface-layer>
        </ui:control-surface>
    </template>
)";

class ControlSurfaceCurve : public BindingWorld {
public:
    void SetUp() override {
        registerBindingTypes();
        HeadlessWorld::SetUp();
        curveEditor = &openHeadless("test-curve-editor");
        ASSERT_EQ(curveEditor->buildError, "");
        curveEditor->poll();
    }
    std::string definitions() const override {
        std::string defs = bindingDefinitions();
        defs.insert(defs.rfind("</definitions>"), kCurveTemplates);
        return defs;
    }
    // Writes a whole group of points (plain values) on the audio side, as a preset does.
    void writeCurve(int32_t group, const std::vector<double>& xy) {
        CAudioParamUpdate u;
        u.group = group;
        u.firstElement = 0;
        u.elementCount = int32_t(xy.size() / 2);
        u.elementSize = 2;
        u.replace = true;
        u.values = xy.data();
        param("pair")->applyUpdate(u, nullptr, CAudioParamChangeContext());
        curveEditor->poll();
    }
    double stored(int32_t group, int32_t element, int32_t component) {
        return param("pair")->values().value(group, element, component);
    }
    int32_t storedCount(int32_t group) { return param("pair")->values().elementCount(group); }
    CControlSurface* surface(const char* templ) {
        CObject* made = nullptr;
        EXPECT_EQ(takeMessage(curveEditor->ui->createChild(
                      made, CString(templ), CString(("surface" + std::to_string(++m_made)).c_str()), true,
                      nullptr)),
                  "");
        return dynamic_cast<CControlSurface*>(made);
    }

    HeadlessEditor* curveEditor = nullptr;

private:
    int m_made = 0;
};

TEST_F(ControlSurfaceCurve, RemovingAnEndResetsItAndAnInnerPointGoes) {
    writeCurve(0, {10, 20, 30, 40, 60, 70, 90, 80});
    CControlSurface* s = surface("test-curve-group0");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->layer(0)->pointCount, 4);
    EXPECT_NEAR(s->getPointState(CPointId{0, 2})->y, 0.7, 1e-12);

    // The first point keeps its x and takes the default y (the definition's 2 of 0 .. 100).
    ASSERT_EQ(takeMessage(s->removePoint(CPointId{0, 0}, false, -1, true, nullptr)), "");
    curveEditor->poll();
    EXPECT_EQ(storedCount(0), 4);
    EXPECT_NEAR(stored(0, 0, 0), 10.0, 1e-9);
    EXPECT_NEAR(stored(0, 0, 1), 2.0, 1e-9);
    EXPECT_NEAR(s->getPointState(CPointId{0, 0})->y, 0.02, 1e-12);
    // So does the last.
    ASSERT_EQ(takeMessage(s->removePoint(CPointId{0, 3}, false, -1, true, nullptr)), "");
    curveEditor->poll();
    EXPECT_EQ(storedCount(0), 4);
    EXPECT_NEAR(stored(0, 3, 0), 90.0, 1e-9);
    EXPECT_NEAR(stored(0, 3, 1), 2.0, 1e-9);

    // An inner point leaves the curve; the others keep their order.
    ASSERT_EQ(takeMessage(s->removePoint(CPointId{0, 1}, false, -1, true, nullptr)), "");
    curveEditor->poll();
    ASSERT_EQ(storedCount(0), 3);
    const double expected[3][2] = {{10, 2}, {60, 70}, {90, 2}};
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_NEAR(stored(0, i, 0), expected[i][0], 1e-9) << i;
        EXPECT_NEAR(stored(0, i, 1), expected[i][1], 1e-9) << i;
    }
    EXPECT_EQ(s->layer(0)->pointCount, 3);
    EXPECT_NEAR(s->getPointState(CPointId{0, 1})->x, 0.6, 1e-12);
}

// Points stored out of order are sorted by x when the curve is written back: the hovered
// segment's index was taken before and no longer joins the same end points, so it is drawn plain
// until the pointer is tested again.
TEST_F(ControlSurfaceCurve, AReorderedCurveMarksTheHoveredSegmentStaleUntilTheNextHoverTest) {
    writeCurve(0, {10, 20, 90, 80, 50, 50});
    CControlSurface* s = surface("test-curve-group0");
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(s->prepareDraw());
    kel::test::fixtureHover(s).hoveredSegment = 0;
    EXPECT_FALSE(s->drawState().hoveredSegmentStale);
    ASSERT_EQ(takeMessage(s->sortSimplePoints(0, true, 0, nullptr)), "");
    curveEditor->poll();
    ASSERT_EQ(storedCount(0), 3);
    EXPECT_NEAR(stored(0, 1, 0), 50.0, 1e-9);
    EXPECT_NEAR(stored(0, 2, 0), 90.0, 1e-9);
    EXPECT_TRUE(s->drawState().hoveredSegmentStale);
    ASSERT_EQ(takeMessage(s->updateHover(true, 10.0, 10.0)), "");
    EXPECT_FALSE(s->drawState().hoveredSegmentStale);
    // Already in order: nothing moves, nothing goes stale.
    kel::test::fixtureHover(s).hoveredSegment = 1;
    ASSERT_EQ(takeMessage(s->sortSimplePoints(0, true, 0, nullptr)), "");
    EXPECT_FALSE(s->drawState().hoveredSegmentStale);
}

// Stored data may come from anywhere: a curve read straight from storage is bounded by the
// layer's maximum number of points (999 for a curve), not grown to whatever count it claims.
TEST_F(ControlSurfaceCurve, AStoredCurveReadsNoMorePointsThanTheLayerMayHave) {
    std::vector<double> many;
    for (int32_t i = 0; i < 2000; ++i) {
        many.push_back(i * 0.05);
        many.push_back(50.0);
    }
    writeCurve(0, many);
    // The layer shows group 1, which has no points: the first group with points is read.
    CControlSurface* s = surface("test-curve-group1");
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->modelState().directStorage);
    EXPECT_EQ(s->layer(0)->pointCount, 999);
    EXPECT_LE(s->layer(0)->recordCount(), 999);
    EXPECT_NEAR(s->getPointState(CPointId{0, 998})->x, 998 * 0.05 / 100.0, 1e-12);
    EXPECT_NEAR(s->getPointState(CPointId{0, 998})->y, 0.5, 1e-12);

    // A short stored curve is read whole.
    writeCurve(0, {0, 10, 50, 20, 100, 30});
    CControlSurface* other = surface("test-curve-group1");
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->layer(0)->pointCount, 3);
    EXPECT_NEAR(other->getPointState(CPointId{0, 1})->x, 0.5, 1e-12);
    EXPECT_NEAR(other->getPointState(CPointId{0, 2})->y, 0.3, 1e-12);
}

} // namespace
} // namespace cstest::controlsurfacecurvetest
