// The response graph over the product's bands: which curves it lists and in which order, their
// opacities and fades on the virtual clock, sweep and glued modes, the guards (no gain range, no
// main response) and the two queries the control surface reads, at zoom 1 and zoom 2. Expected
// positions come from the filter response's own dB values mapped through the gain range by hand.
#include "Support/KelTestSupport.h"
#include "UI/Support/ReadOutSupport.h"

#include "Core/Objects/CObjectTypeRecord.h"
#include "Core/Objects/CObjectTypeRegistry.h"
#include "UI/Binding/CSampleRateMonitor.h"
#include "UI/Colors/CViewColorTable.h"
#include "UI/ControlSurface/CControlSurfaceBase.h"
#include "UI/ControlSurface/CFilterResponse.h"
#include "UI/ControlSurface/CGraph.h"
#include "UI/Views/CWindowSharedData.h"

#include <cmath>
#include <string>
#include <vector>

namespace responsegraphtest {

namespace {

using namespace kel;
using kel::test::takeMessage;
using readouttest::dB;

const char* const kGraphTemplates = R"(
<template name="rg-response">
  <ui:filter-response gen-array="shared::audio.halmfilters" sample-rate-monitor="ui.rg-srm"
                      inactive-timeout="0.5" filter-count="5" combo-mode="max" combo-mode-peak="max">
    <ui:ui-param name="filter-type-param" bridge="ui.eq-mode-bridge" group-selector="ui.groupsel"/>
    <ui:ui-param name="freq" genname="freq" bridge="ui.eq-freq-bridge" group-selector="ui.groupsel"/>
    <ui:ui-param name="gain" genname="gain" bridge="ui.eq-gain-bridge" group-selector="ui.groupsel"/>
    <ui:ui-param name="bw" genname="bw" bridge="ui.eq-bw-bridge" group-selector="ui.groupsel"/>
  </ui:filter-response>
</template>
<template name="rg-graph">
  <ui:graph placement="overlay" alignment-h="left" alignment-v="top" width="400" height="200"
            filter-response="ui.rg-fr"
            filter-response-alt-summary="" control-surface=""
            group-selector="ui.groupsel" min-max-freq="ui.min-max-freq" min-max-gain="ui.min-max-gain"
            fade-timer=".fade-timer" brush-size-current="1.5" brush-size-summary="1.8" brush-size-weighted="1.5"
            colorized-bands-opacity="0.5" fade-time="0.1" is-use-weights="false"
            current-color="/PanelText" current-alt-color="/PanelText" summary-color="/PanelText"
            summary-alt-color="/PanelText" weighted-color="/PanelText" line-color="/PanelText">
    <ui:update-timer name="fade-timer" fps="40"/>
  </ui:graph>
</template>)";

// Records which operation each registered name reached, then runs the graph's own.
class CRecordingGraph : public CGraph {
public:
    std::vector<std::string> calls;
#define RG_ATTR(op)                                                                                          \
    CError* op(CAttrValue& value) override {                                                                 \
        calls.push_back(#op);                                                                                \
        return CGraph::op(value);                                                                            \
    }
#define RG_EVENT(op)                                                                                         \
    CError* op() override {                                                                                  \
        calls.push_back(#op);                                                                                \
        return CGraph::op();                                                                                 \
    }
    RG_ATTR(attrCurrentAltFilter)
    RG_ATTR(attrCurrentAltGroup)
    RG_ATTR(attrCurrentGraph)
    RG_ATTR(attrIsGluedMode)
    RG_ATTR(attrIsShowAllGraphs)
    RG_ATTR(attrIsSumIgnoresCurrentGraph)
    RG_ATTR(attrSummaryAltGroup)
    RG_ATTR(attrIsSweepMode)
    RG_EVENT(onColorizedBandsEnableChanged)
    RG_EVENT(onFadeTimer)
    RG_EVENT(onFilterResponseChange)
    RG_EVENT(onGroupChange)
    RG_EVENT(onMinMaxFreqUpdate)
    RG_EVENT(onMinMaxGainUpdate)
#undef RG_ATTR
#undef RG_EVENT
    CError* onBandModeChanged(CAttrMap& parameters) override {
        calls.push_back("onBandModeChanged");
        return CGraph::onBandModeChanged(parameters);
    }
};

class ResponseGraphTest : public readouttest::ProductEditorRig {
protected:
    void SetUp() override {
        readouttest::ProductEditorRig::SetUp();
        if (HasFatalFailure()) return;
        if (!CObjectTypeRegistry::findCreator(CString("test:recording-graph"))) {
            static const CObjectCreatorEntry table[] = {
                {"test:recording-graph", createObjectOf<CRecordingGraph>, CGraph::registerTypeEvents},
                {nullptr, nullptr, nullptr}};
            CError::destroy(CObjectTypeRegistry::registerCreatorTable(table));
        }
        addTemplates(kGraphTemplates);
        ASSERT_NE(add(ui, "ui:sample-rate-monitor", "rg-srm", {{"interface-client", "ui.interface-client"}}),
                  nullptr);
        fr = dynamic_cast<CFilterResponse*>(add(ui, "rg-response", "rg-fr", {}));
        ASSERT_NE(fr, nullptr);
        for (int32_t band = 0; band < 5; ++band) setBand(band, 0, 1000.0, 1.0, 1.0);
        setClock(100.0);
    }
    void setBand(int32_t band, double type, double freq, double gainFactor, double bw) {
        automate("mode", band, type);
        automate("freq", band, freq);
        automate("gain", band, gainFactor);
        automate("bw", band, bw);
    }
    void setClock(double t) {
        auto* shared = dynamic_cast<CWindowSharedData*>(editor->findObject(CString("ui.window-shared-data")));
        ASSERT_NE(shared, nullptr);
        shared->setTimeStamp(t);
    }
    CGraph* graph(const char* name, const std::map<std::string, std::string>& attrs = {}) {
        auto* made = dynamic_cast<CGraph*>(add(root, "rg-graph", name, attrs));
        EXPECT_NE(made, nullptr);
        EXPECT_EQ(layout(), "");
        return made;
    }
    void set(CObject* object, const char* name, const char* value) {
        EXPECT_EQ(takeMessage(object->setAttr(CString(name), CString(value), true)), "") << name;
    }
    // y of a dB value on the product's -12 .. 12 dB axis over the graph's 200 pixels.
    static double yOfGain(const CGraph* g, double v) {
        const CLayoutRect& r = g->area()->totalRect();
        return r.y + r.height * (1.0 - (v + 12.0) / 24.0);
    }
    std::vector<std::string> lineLog(test::CLogCapture& log, const char* needle) {
        std::vector<std::string> out;
        for (const std::string& line : log.lines())
            if (line.find(needle) != std::string::npos) out.push_back(line);
        return out;
    }

    CFilterResponse* fr = nullptr;
};

TEST_F(ResponseGraphTest, AFreshGraphHasEveryIndexAtMinusOneAndEveryFlagOff) {
    CGraph* g = graph("fresh");
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->currentGraph(), -1);
    EXPECT_EQ(g->previousGraph(), -1);
    EXPECT_EQ(g->currentAltFilter(), -1);
    EXPECT_EQ(g->currentAltGroup(), -1);
    EXPECT_EQ(g->summaryAltGroup(), -1);
    EXPECT_FALSE(g->isGluedMode() || g->isShowAllGraphs() || g->isSumIgnoresCurrentGraph() ||
                 g->isSweepMode());
    EXPECT_DOUBLE_EQ(g->fadeProgress(), 1.0);
}

TEST_F(ResponseGraphTest, EveryRegisteredNameReachesItsOwnOperation) {
    auto* g = dynamic_cast<CRecordingGraph*>(add(root, "test:recording-graph", "recorder",
                                                 {{"filter-response", "ui.rg-fr"},
                                                  {"group-selector", "ui.groupsel"},
                                                  {"min-max-freq", "ui.min-max-freq"},
                                                  {"min-max-gain", "ui.min-max-gain"}}));
    ASSERT_NE(g, nullptr);
    const struct {
        const char* name;
        const char* value;
        const char* operation;
    } attrs[] = {{"current-alt-filter", "2", "attrCurrentAltFilter"},
                 {"current-alt-group", "1", "attrCurrentAltGroup"},
                 {"current-graph", "3", "attrCurrentGraph"},
                 {"is-glued-mode", "true", "attrIsGluedMode"},
                 {"is-show-all-graphs", "true", "attrIsShowAllGraphs"},
                 {"is-sum-ignores-current-graph", "true", "attrIsSumIgnoresCurrentGraph"},
                 {"summary-alt-group", "4", "attrSummaryAltGroup"},
                 {"is-sweep-mode", "true", "attrIsSweepMode"}};
    for (const auto& a : attrs) {
        g->calls.clear();
        set(g, a.name, a.value);
        ASSERT_EQ(g->calls.size(), 1u) << a.name;
        EXPECT_EQ(g->calls[0], a.operation) << a.name;
    }
    // And each stored its own value.
    EXPECT_EQ(g->currentAltFilter(), 2);
    EXPECT_EQ(g->currentAltGroup(), 1);
    EXPECT_EQ(g->summaryAltGroup(), 4);
    EXPECT_TRUE(g->isGluedMode() && g->isShowAllGraphs() && g->isSumIgnoresCurrentGraph() &&
                g->isSweepMode());
    const struct {
        const char* name;
        const char* operation;
    } events[] = {{"band-mode-changed", "onBandModeChanged"},
                  {"colorized-bands-enable-changed", "onColorizedBandsEnableChanged"},
                  {"fade-timer", "onFadeTimer"},
                  {"filter-response-change", "onFilterResponseChange"},
                  {"group-change", "onGroupChange"},
                  {"min-max-freq-update", "onMinMaxFreqUpdate"},
                  {"min-max-gain-update", "onMinMaxGainUpdate"}};
    for (const auto& e : events) {
        g->calls.clear();
        CAttrMap args = readouttest::eventArgs({{"index", 1.0}});
        EXPECT_EQ(takeMessage(g->runEvent(CString(e.name), args)), "") << e.name;
        ASSERT_FALSE(g->calls.empty()) << e.name;
        EXPECT_EQ(g->calls[0], e.operation) << e.name;
    }
}

TEST_F(ResponseGraphTest, TheCurveListOrderAndOpacitiesWithWeightsAndAllGraphs) {
    CFilterResponse* alt = dynamic_cast<CFilterResponse*>(add(ui, "rg-response", "rg-alt", {}));
    ASSERT_NE(alt, nullptr);
    setBand(1, 1, 1000.0, dB(6.0), 1.0);
    setBand(2, 1, 3000.0, dB(-4.0), 1.0);
    CGraph* g = graph("order", {{"filter-response-alt-summary", "ui.rg-alt"}, {"is-use-weights", "true"}});
    ASSERT_NE(g, nullptr);
    set(g, "summary-alt-group", "0");
    set(g, "is-show-all-graphs", "true");
    set(g, "current-graph", "1");
    EXPECT_TRUE(g->prepareDraw());
    const std::vector<CGraphCurve>& c = g->curves();
    // Alternative sum, main sum, weighted current, the five bands, main sum again.
    ASSERT_EQ(c.size(), 9u);
    EXPECT_TRUE(c[0].summary && c[0].notHitTestable && c[0].colorSlot == 3);
    EXPECT_TRUE(c[1].summary && !c[1].notHitTestable && c[1].colorSlot == 2);
    EXPECT_EQ(c[2].colorSlot, 4);
    EXPECT_EQ(c[2].band, 1);
    for (int32_t b = 0; b < 5; ++b) {
        EXPECT_EQ(c[size_t(3 + b)].band, b);
        EXPECT_EQ(c[size_t(3 + b)].colorSlot, 0);
        EXPECT_EQ(c[size_t(3 + b)].current, b == 1) << b;
    }
    EXPECT_TRUE(c[8].summary && c[8].colorSlot == 2);
    // Created less than 0.1 s ago: the current band shows at once.
    EXPECT_DOUBLE_EQ(g->fadeProgress(), 1.0);
    EXPECT_DOUBLE_EQ(c[4].opacityTo, 1.0);
    EXPECT_DOUBLE_EQ(c[3].opacityFrom, 0.5);
    EXPECT_DOUBLE_EQ(c[3].opacityTo, 0.5);
    EXPECT_DOUBLE_EQ(c[2].opacityFrom, 0.0); // weighted curves have no half-opacity base
    EXPECT_DOUBLE_EQ(c[2].opacityTo, 1.0);
    // Bands 0, 3 and 4 are bypassed (0 dB everywhere) and are not drawn; 1, 2 and the three
    // sums are, each as one line (no fills outside colourised mode).
    EXPECT_TRUE(c[3].flat && c[6].flat && c[7].flat);
    EXPECT_FALSE(c[4].flat || c[5].flat);
    EXPECT_EQ(g->pathFills().size(), 5u);
}

TEST_F(ResponseGraphTest, ACurrentBandFadesInUnlessAGroupChangedWithinATenthOfASecond) {
    setBand(1, 1, 1000.0, dB(6.0), 1.0);
    setBand(2, 1, 3000.0, dB(6.0), 1.0);
    CGraph* g = graph("fades");
    ASSERT_NE(g, nullptr);
    set(g, "current-graph", "1");
    EXPECT_DOUBLE_EQ(g->fadeProgress(), 1.0);
    EXPECT_FALSE(g->isFading());

    setClock(100.5);
    set(g, "current-graph", "2");
    EXPECT_TRUE(g->isFading());
    EXPECT_DOUBLE_EQ(g->fadeProgress(), 0.0);
    ASSERT_TRUE(g->prepareDraw());
    // Band 1 fades out from 1, band 2 in from 0; only they are listed besides the sum.
    const std::vector<CGraphCurve>& c = g->curves();
    ASSERT_EQ(c.size(), 3u);
    EXPECT_EQ(c[0].band, 1);
    EXPECT_DOUBLE_EQ(c[0].opacityFrom, 1.0);
    EXPECT_DOUBLE_EQ(c[0].opacityTo, 0.0);
    EXPECT_EQ(c[1].band, 2);
    EXPECT_DOUBLE_EQ(c[1].opacityFrom, 0.0);
    EXPECT_DOUBLE_EQ(c[1].opacityTo, 1.0);
    setClock(100.55);
    EXPECT_EQ(takeMessage(g->runEventNoArgs(CString("fade-timer"))), "");
    EXPECT_NEAR(g->fadeProgress(), 0.5, 1e-9);
    EXPECT_TRUE(g->isFading());
    setClock(100.61);
    EXPECT_EQ(takeMessage(g->runEventNoArgs(CString("fade-timer"))), "");
    EXPECT_DOUBLE_EQ(g->fadeProgress(), 1.0);
    EXPECT_FALSE(g->isFading());
    EXPECT_EQ(g->previousGraph(), -1);
    EXPECT_TRUE(g->previousList().empty());

    // A group change, then a new current band 0.05 s later: no fade.
    setClock(101.0);
    EXPECT_EQ(takeMessage(g->runEventNoArgs(CString("group-change"))), "");
    EXPECT_EQ(g->currentGraph(), 2);
    EXPECT_FALSE(g->isFading());
    setClock(101.05);
    set(g, "current-graph", "3");
    EXPECT_FALSE(g->isFading());
    EXPECT_DOUBLE_EQ(g->fadeProgress(), 1.0);
    // 0.2 s after it: a fade again.
    setClock(101.2);
    set(g, "current-graph", "4");
    EXPECT_TRUE(g->isFading());
}

TEST_F(ResponseGraphTest, SweepModeMakesTheLastBandCurrent) {
    CGraph* g = graph("sweep");
    ASSERT_NE(g, nullptr);
    set(g, "current-graph", "1");
    EXPECT_EQ(g->currentGraph(), 1);
    set(g, "is-sweep-mode", "true");
    EXPECT_EQ(g->currentGraph(), fr->curveCount() - 1);
    set(g, "current-graph", "2");
    EXPECT_EQ(g->currentGraph(), fr->curveCount() - 1);
    set(g, "is-sweep-mode", "false");
    EXPECT_EQ(g->currentGraph(), 2);
}

TEST_F(ResponseGraphTest, GluedModeDrawsTheSumMinusTheBandWithTheFillBetween) {
    setBand(1, 1, 1000.0, dB(9.0), 1.0);
    setBand(2, 1, 4000.0, dB(-5.0), 1.0);
    CObject* surface = editor->findObject(CString("ui.main-window.display-panel.control-surface"));
    ASSERT_NE(surface, nullptr);
    set(surface, "colorized-bands-enable", "true");
    CGraph* g = graph("glued", {{"control-surface", "ui.main-window.display-panel.control-surface"}});
    ASSERT_NE(g, nullptr);
    set(g, "is-glued-mode", "true");
    set(g, "current-graph", "1");
    ASSERT_TRUE(g->prepareDraw());
    const CArray<double>* band = fr->getFilterResponse(1);
    const CArray<double>* sum = fr->getSummaryResponse(false);
    ASSERT_NE(band, nullptr);
    ASSERT_NE(sum, nullptr);
    const CGraphCurve* curve = nullptr;
    for (const CGraphCurve& c : g->curves())
        if (c.band == 1) curve = &c;
    ASSERT_NE(curve, nullptr);
    ASSERT_EQ(curve->pointCount(), band->count());
    ASSERT_EQ(curve->baselineCount(), sum->count());
    for (int32_t i = 0; i < band->count(); i += 17) {
        EXPECT_NEAR(curve->points[size_t(2 * i + 1)], yOfGain(g, (*sum)[i] - (*band)[i]), 1e-9) << i;
        EXPECT_NEAR(curve->baseline[size_t(2 * i + 1)], yOfGain(g, (*sum)[i]), 1e-9) << i;
    }
    // The band is highlighted in colourised mode: its fill is bounded by the summed curve.
    int32_t fills = 0;
    for (const CPathFill& f : g->pathFills())
        if (f.hasLowerCurve) {
            ++fills;
            EXPECT_EQ(f.points, curve->points.data());
            EXPECT_EQ(f.lowerPoints, curve->baseline.data());
            EXPECT_NEAR(f.opacity, 0.5, 1e-12);
        }
    EXPECT_EQ(fills, 1);
}

TEST_F(ResponseGraphTest, AGainRangeOfZeroWidthDrawsNothing) {
    ASSERT_NE(add(ui, "ui:min-max", "rg-flat-gain", {{"min", "6"}, {"max", "6"}, {"scale-power", "1"}}),
              nullptr);
    setBand(1, 1, 1000.0, dB(6.0), 1.0);
    CGraph* g = graph("zero-gain", {{"min-max-gain", "ui.rg-flat-gain"}});
    ASSERT_NE(g, nullptr);
    set(g, "current-graph", "1");
    EXPECT_FALSE(g->prepareDraw());
    EXPECT_TRUE(g->curves().empty());
    EXPECT_TRUE(g->pathFills().empty());
}

TEST_F(ResponseGraphTest, WithoutItsMainResponseTheGraphDrawsNoCurvesAndSaysSoOnce) {
    test::CLogCapture log;
    CGraph* g = graph("no-response", {{"filter-response", "ui.no-such-response"}});
    ASSERT_NE(g, nullptr);
    set(g, "current-graph", "1");
    set(g, "is-sweep-mode", "true");
    CAttrMap args = readouttest::eventArgs({{"index", 0.0}});
    EXPECT_EQ(takeMessage(g->runEvent(CString("band-mode-changed"), args)), "");
    for (int i = 0; i < 3; ++i) {
        g->markCurvesDirty();
        EXPECT_FALSE(g->prepareDraw());
    }
    EXPECT_TRUE(g->curves().empty());
    EXPECT_EQ(lineLog(log, "no filter response").size(), 1u);
}

// The curve value at x reads the column x lands on, whatever the zoom.
TEST_F(ResponseGraphTest, CurveValuesAtZoomOneAndTwoReadTheRightColumns) {
    setBand(1, 1, 500.0, dB(9.0), 1.0);
    setBand(2, 2, 5000.0, dB(-6.0), 1.0);
    for (int zoom : {1, 2}) {
        SCOPED_TRACE(zoom);
        // At zoom 2 the graph is twice the window's width and scrolled to its right half.
        const std::string width = std::to_string(400 * zoom);
        const std::string border = zoom == 1 ? "L0 T0" : "L-400 T0";
        CView* holder = dynamic_cast<CView*>(add(root, "ui:view", ("holder" + width).c_str(),
                                                 {{"placement", "overlay"},
                                                  {"alignment-h", "left"},
                                                  {"alignment-v", "top"},
                                                  {"width", "400"},
                                                  {"height", "200"}}));
        ASSERT_NE(holder, nullptr);
        auto* g = dynamic_cast<CGraph*>(
            add(holder, "rg-graph", "zoomed", {{"width", width}, {"outer-border", border}}));
        ASSERT_NE(g, nullptr);
        ASSERT_EQ(layout(), "");
        ASSERT_TRUE(g->prepareDraw());
        const CLayoutRect& total = g->area()->totalRect();
        const CLayoutRect& clip = g->area()->clipRect();
        ASSERT_DOUBLE_EQ(total.width, 400.0 * zoom);
        ASSERT_DOUBLE_EQ(clip.width, 400.0);
        const CArray<double>* sum = fr->getSummaryResponse(false);
        ASSERT_NE(sum, nullptr);
        ASSERT_EQ(sum->count(), 400);
        auto height = [&](int32_t i) { return ((*sum)[i] + 12.0) / 24.0; };
        bool found = false;
        EXPECT_NEAR(g->getCurveValueAt(-1, &found, 1.0, -7.0), height(399), 1e-9);
        EXPECT_TRUE(found);
        EXPECT_DOUBLE_EQ(g->getCurveValueAt(-1, &found, 1.01, -7.0), -7.0);
        EXPECT_FALSE(found);
        EXPECT_DOUBLE_EQ(g->getCurveValueAt(-1, &found, std::nan(""), -7.0), -7.0);
        EXPECT_FALSE(found);
        // x = 0.75 of the whole width lies at column 300 (zoom 1) or 200 (zoom 2) of the span.
        const int32_t column = zoom == 1 ? 300 : 200;
        EXPECT_NEAR(g->getCurveValueAt(-1, &found, 0.75, -7.0), height(column), 1e-9);
        // The band curve is listed only while it is current.
        EXPECT_DOUBLE_EQ(g->getCurveValueAt(1, &found, 0.5, -7.0), -7.0);
        set(g, "current-graph", "1");
        ASSERT_TRUE(g->prepareDraw());
        const CArray<double>* band = fr->getFilterResponse(1);
        ASSERT_NE(band, nullptr);
        EXPECT_NEAR(g->getCurveValueAt(1, &found, 0.75, -7.0), ((*band)[column] + 12.0) / 24.0, 1e-9);
        holder->destroy();
    }
}

TEST_F(ResponseGraphTest, TheNearestCurvePointIsTheProjectionOntoTheSummedCurve) {
    // Every band bypassed: the sum is the 0 dB line, 100 pixels below the top.
    CGraph* g = graph("nearest");
    ASSERT_NE(g, nullptr);
    ASSERT_TRUE(g->prepareDraw());
    const double line = yOfGain(g, 0.0) - g->area()->totalRect().y;
    ASSERT_DOUBLE_EQ(line, 100.0);
    const struct {
        double qx, qy, tolerance;
        double nx, ny, distance;
    } cases[] = {
        {40.3, 95.0, 12.0, 40.3, 100.0, 5.0},                     // projection inside a segment
        {-6.0, 100.0, 12.0, 0.0, 100.0, 6.0},                     // before the first point: the first point
        {405.0, 104.0, 12.0, 399.0, 100.0, std::hypot(6.0, 4.0)}, // past the last: the last point
        {40.0, 80.0, 12.0, 0.0, 0.0, 12.0},                       // farther than the tolerance: nothing
    };
    for (const auto& c : cases) {
        const double q[2] = {c.qx, c.qy};
        double n[2] = {-1.0, -1.0};
        EXPECT_NEAR(g->getNearestCurvePoint(q, n, false, c.tolerance), c.distance, 1e-9) << c.qx;
        EXPECT_NEAR(n[0], c.nx, 1e-9) << c.qx;
        EXPECT_NEAR(n[1], c.ny, 1e-9) << c.qx;
    }
    // No current band curve: a current-only query finds nothing.
    const double q[2] = {40.3, 95.0};
    double n[2];
    EXPECT_DOUBLE_EQ(g->getNearestCurvePoint(q, n, true, 12.0), 12.0);
    // The control surface's view of the same graph.
    double x = -1.0, y = -1.0;
    g->nearestCurvePoint(40.3, 95.0, false, 12.0, x, y);
    EXPECT_NEAR(x, 40.3, 1e-9);
    EXPECT_NEAR(y, 100.0, 1e-9);
}

// The product's display: its graph draws the current group's bands from the product's generators
// with the product's line widths, and the control surface reads the summed curve through it.
TEST_F(ResponseGraphTest, TheProductsGraphDrawsTheCurrentGroupAndFeedsTheControlSurface) {
    auto* g = dynamic_cast<CGraph*>(editor->findObject(CString("ui.main-window.display-panel.graph")));
    ASSERT_NE(g, nullptr);
    auto* main = dynamic_cast<CFilterResponse*>(
        editor->findObject(CString("ui.main-window.display-panel.filter-response")));
    ASSERT_NE(main, nullptr);
    auto* surface = dynamic_cast<CControlSurfaceBase*>(
        editor->findObject(CString("ui.main-window.display-panel.control-surface")));
    ASSERT_NE(surface, nullptr);
    poll();
    EXPECT_EQ(main->curveCount(), int32_t(std::lround(audioValue("band-count", 0))));
    setBand(1, 1, 1000.0, dB(9.0), 1.0);
    set(surface, "is-glued-mode", "true");
    ASSERT_EQ(layout(), "");
    set(g, "current-graph", "1");
    ASSERT_TRUE(g->prepareDraw());
    // Weights on: the sum, band 1's dynamic curve, band 1, the sum; no other group chosen.
    const std::vector<CGraphCurve>& c = g->curves();
    ASSERT_EQ(c.size(), 4u);
    EXPECT_TRUE(c[0].summary);
    EXPECT_DOUBLE_EQ(c[0].brushSize, 1.8);
    EXPECT_EQ(c[1].colorSlot, 4);
    EXPECT_EQ(c[2].band, 1);
    EXPECT_DOUBLE_EQ(c[2].brushSize, 1.5);
    EXPECT_EQ(c[2].pointCount(), int32_t(std::lround(g->area()->clipRect().width)));
    EXPECT_TRUE(c[3].summary);
    // The band's point sits on the summed curve's peak: +9 dB on the -12 .. 12 dB axis.
    CControlSurfacePoint* point = surface->getPointState(CPointId{0, 1});
    ASSERT_NE(point, nullptr);
    bool found = false;
    const double height = g->getCurveValueAt(-1, &found, point->paramX, -1.0);
    ASSERT_TRUE(found);
    EXPECT_NEAR(height, 21.0 / 24.0, 0.01);
    EXPECT_DOUBLE_EQ(point->curveY, height);
}

// The band that the product's control surface makes current (here through the band selection, as
// the band strip or a click on a point sets it) is the graph's current band, the one whose curve
// and dynamic curve are listed.
TEST_F(ResponseGraphTest, TheBandTheSurfaceMakesCurrentIsTheProductGraphsCurrentBand) {
    auto* g = dynamic_cast<CGraph*>(editor->findObject(CString("ui.main-window.display-panel.graph")));
    ASSERT_NE(g, nullptr);
    auto* surface = dynamic_cast<CControlSurfaceBase*>(
        editor->findObject(CString("ui.main-window.display-panel.control-surface")));
    ASSERT_NE(surface, nullptr);
    setBand(2, 1, 1000.0, dB(6.0), 1.0);
    setBand(4, 1, 4000.0, dB(-6.0), 1.0);
    ASSERT_EQ(layout(), "");
    EXPECT_EQ(g->currentGraph(), -1);
    for (int32_t band : {2, 4}) {
        automate("selected", 0, band + 1.0);
        (void)surface->prepareDraw(); // the surface's drawing pass makes the selected band current
        EXPECT_EQ(g->currentGraph(), band);
        ASSERT_TRUE(g->prepareDraw());
        int32_t dynamicCurves = 0;
        for (const CGraphCurve& c : g->curves())
            if (c.weighted) {
                ++dynamicCurves;
                EXPECT_EQ(c.band, band);
            }
        EXPECT_EQ(dynamicCurves, 1) << band;
    }
    EXPECT_EQ(g->previousGraph(), 2);
}

// A current band whose dynamics work: its dynamic curve lies at 20 log10(|H| g + 1 - g) and,
// outside the colourised mode, the area between it and the band's static curve is filled evenly
// in the dynamic curve's colour, under every line. Nothing is filled while the gain rests (0.99 or
// more), once the meter values are older than the timeout, or in glued mode, where the band's
// static curve is drawn against the sum and not where the area would end.
TEST_F(ResponseGraphTest, ADynamicCurveIsFilledUpToItsBandsStaticCurve) {
    struct Case {
        const char* what;
        double gain, clock;
        bool glued, area;
    };
    const Case cases[] = {{"working", 0.5, 100.0, false, true},
                          {"at rest", 0.995, 100.0, false, false},
                          {"expired", 0.5, 100.6, false, false},
                          {"glued", 0.5, 100.0, true, false}};
    setBand(1, 1, 1000.0, dB(9.0), 1.0);
    double meterTime = 0.0;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        setClock(100.0);
        fr->setMeterValue(-1, 1, ++meterTime); // fresh meter values at the frame time 100
        fr->curve(1)->dynamicGain = k.gain;
        fr->curve(1)->changed = true;
        setClock(k.clock);
        CGraph* g = graph((std::string("dynamic-") + k.what).c_str(), {{"is-use-weights", "true"}});
        ASSERT_NE(g, nullptr);
        if (k.glued) set(g, "is-glued-mode", "true");
        set(g, "current-graph", "1");
        ASSERT_TRUE(g->prepareDraw());
        const CGraphCurve* dynamic = nullptr;
        const CGraphCurve* band = nullptr;
        for (const CGraphCurve& c : g->curves()) {
            if (c.weighted) dynamic = &c;
            if (!c.weighted && c.band == 1) band = &c;
        }
        ASSERT_NE(dynamic, nullptr);
        ASSERT_NE(band, nullptr);
        EXPECT_EQ(dynamic->colorSlot, 4);
        const CPathFill* area = nullptr;
        for (const CPathFill& f : g->pathFills())
            if (!f.brush) {
                EXPECT_EQ(area, nullptr) << "one fill at most";
                area = &f;
            }
        if (!k.area) {
            EXPECT_EQ(area, nullptr);
            continue;
        }
        // The curve and its bound, point for point, from the response's own values.
        const CFilterCurve* c = fr->curve(1);
        ASSERT_EQ(dynamic->pointCount(), c->magSq.count());
        ASSERT_EQ(dynamic->baselineCount(), dynamic->pointCount());
        ASSERT_EQ(band->pointCount(), dynamic->pointCount());
        for (int32_t i = 0; i < dynamic->pointCount(); ++i) {
            const double v = 20.0 * std::log10(std::sqrt(c->magSq[i]) * k.gain + 1.0 - k.gain);
            EXPECT_NEAR(dynamic->points[size_t(2 * i + 1)], yOfGain(g, v), 1e-9) << i;
            EXPECT_DOUBLE_EQ(dynamic->baseline[size_t(2 * i + 1)], band->points[size_t(2 * i + 1)]) << i;
            EXPECT_DOUBLE_EQ(dynamic->baseline[size_t(2 * i)], dynamic->points[size_t(2 * i)]) << i;
        }
        ASSERT_NE(area, nullptr);
        EXPECT_EQ(area, &g->pathFills().front()) << "under every line";
        EXPECT_EQ(area->points, dynamic->points.data());
        EXPECT_EQ(area->lowerPoints, dynamic->baseline.data());
        EXPECT_TRUE(area->hasLowerCurve);
        EXPECT_EQ(area->count, dynamic->pointCount());
        EXPECT_FALSE(area->alphaGradient);
        EXPECT_EQ(area->color, g->colorTable()->getSlotColor(4));
        EXPECT_DOUBLE_EQ(area->opacity, CGraph::kDynamicAreaOpacity);
        EXPECT_NE(area->routine, nullptr);
    }
}

// Colourised mode: the highlighted band's line and fill take the band's own colour, the fill runs
// from the curve to the 0 dB line with the opacity ramp (1 at the edges, the damping at the zero
// line), and the summed curve keeps its slot colour without a fill.
TEST_F(ResponseGraphTest, AHighlightedBandIsFilledInItsOwnColourDownToTheZeroLine) {
    setBand(1, 1, 1000.0, dB(9.0), 1.0);
    CObject* surface = editor->findObject(CString("ui.main-window.display-panel.control-surface"));
    ASSERT_NE(surface, nullptr);
    set(surface, "colorized-bands-enable", "true");
    CGraph* g = graph("colourised", {{"control-surface", "ui.main-window.display-panel.control-surface"},
                                     {"colorized-bands-opacity-damping", "0.25"}});
    ASSERT_NE(g, nullptr);
    set(g, "current-graph", "1");
    ASSERT_TRUE(g->prepareDraw());
    const std::vector<CGraphCurve>& c = g->curves();
    const CGraphCurve* band = nullptr;
    const CGraphCurve* sum = nullptr;
    for (const CGraphCurve& k : c) {
        if (k.band == 1) band = &k;
        if (k.summary) sum = &k;
    }
    ASSERT_NE(band, nullptr);
    ASSERT_NE(sum, nullptr);
    EXPECT_TRUE(band->colorized);
    const CPathFill* fill = nullptr;
    const CPathFill* bandLine = nullptr;
    const CPathFill* sumLine = nullptr;
    for (const CPathFill& f : g->pathFills()) {
        if (f.points == band->points.data()) (f.brush ? bandLine : fill) = &f;
        if (f.points == sum->points.data() && f.brush) sumLine = &f;
    }
    ASSERT_NE(fill, nullptr);
    ASSERT_NE(bandLine, nullptr);
    ASSERT_NE(sumLine, nullptr);
    // Fills come before every line.
    EXPECT_LT(fill, bandLine);
    EXPECT_LT(fill, sumLine);
    EXPECT_EQ(fill->color, bandLine->color);
    EXPECT_NE(bandLine->color, sumLine->color);
    EXPECT_EQ(sumLine->color, g->colorTable()->getSlotColor(2));
    EXPECT_FALSE(fill->hasLowerCurve);
    EXPECT_TRUE(fill->alphaGradient);
    EXPECT_DOUBLE_EQ(fill->topFactor, 1.0);
    EXPECT_DOUBLE_EQ(fill->kneeFactor, 0.25);
    EXPECT_DOUBLE_EQ(fill->kneePosition, g->zeroLevel());
    EXPECT_DOUBLE_EQ(g->zeroLevel(), 0.5); // no zero-level ruler: the middle
    EXPECT_NEAR(fill->opacity, 0.5, 1e-12);
}

} // namespace

} // namespace responsegraphtest
