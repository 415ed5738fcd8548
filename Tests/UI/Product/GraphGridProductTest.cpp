// The grid lines and the sample-rate marks on the product's editor and instance: the product's
// frequency and dB rulers (their templates) over the product's ranges give the lines, and a
// sample-rate monitor on the product's interface client gives the rates the marks stand at.
#include "UI/Support/ReadOutSupport.h"

#include "UI/Binding/CMinMax.h"
#include "UI/Binding/CSampleRateMonitor.h"
#include "UI/ControlSurface/CGraphLogLines.h"
#include "UI/ControlSurface/CGraphSampleRate.h"
#include "UI/Controls/CRuler.h"

#include <cmath>
#include <string>
#include <vector>

namespace graphgridproducttest {

namespace {

using namespace readouttest;

class GraphGridProductTest : public ProductEditorRig {
protected:
    void SetUp() override {
        ProductEditorRig::SetUp();
        if (HasFatalFailure()) return;
        graph = dynamic_cast<CView*>(add(root, "ui:view", "grid-graph",
                                         {{"placement", "overlay"}, {"width", "401"}, {"height", "201"}}));
        ASSERT_NE(graph, nullptr);
        freqRuler =
            dynamic_cast<CRuler*>(add(root, "ui:ruler-freq", "grid-ruler-freq",
                                      {{"ruled-view", "^.grid-graph"}, {"min-max", "ui.min-max-freq"}}));
        gainRuler =
            dynamic_cast<CRuler*>(add(root, "ui:ruler-db", "grid-ruler-db",
                                      {{"ruled-view", "^.grid-graph"}, {"min-max", "ui.min-max-gain"}}));
        ASSERT_TRUE(freqRuler && gainRuler);
        monitor = dynamic_cast<CSampleRateMonitor*>(
            add(ui, "ui:sample-rate-monitor", "grid-srm", {{"interface-client", "ui.interface-client"}}));
        ASSERT_NE(monitor, nullptr);
        grid = dynamic_cast<CGraphLogLines*>(add(graph, "ui:graph-log-lines", "grid",
                                                 {{"placement", "overlay"},
                                                  {"width", "100%"},
                                                  {"height", "100%"},
                                                  {"ruler-freq", "ui.main-window.grid-ruler-freq"},
                                                  {"ruler-gain", "ui.main-window.grid-ruler-db"},
                                                  {"min-max-freq", "ui.min-max-freq"},
                                                  {"min-max-gain", "ui.min-max-gain"},
                                                  {"gain-step", "3"},
                                                  {"line-color", "/PanelText"},
                                                  {"is-hide-borderlines", "true"}}));
        marks = dynamic_cast<CGraphSampleRate*>(add(graph, "ui:graph-sample-rate", "marks",
                                                    {{"placement", "overlay"},
                                                     {"width", "100%"},
                                                     {"height", "100%"},
                                                     {"sample-rate-monitor", "ui.grid-srm"},
                                                     {"min-max-freq", "ui.min-max-freq"},
                                                     {"sample-rate-color", "/PanelText"}}));
        ASSERT_TRUE(grid && marks);
        poll();
        ASSERT_EQ(layout(), "");
    }

    CView* graph = nullptr;
    CRuler* freqRuler = nullptr;
    CRuler* gainRuler = nullptr;
    CSampleRateMonitor* monitor = nullptr;
    CGraphLogLines* grid = nullptr;
    CGraphSampleRate* marks = nullptr;
};

// The positions in their order, each once (a ruler lists a mark on every level it shows on).
CArray<double> distinctPositions(const CArray<double>& list) {
    CArray<double> out;
    for (int32_t i = 0; i < list.count(); ++i) {
        bool seen = false;
        for (int32_t k = 0; k < out.count(); ++k) seen = seen || std::fabs(out[k] - list[i]) < 1e-6;
        if (!seen) out.add(list[i]);
    }
    return out;
}

// Both directions follow the product's rulers (window pixels, the view's edges taken off once),
// one line per mark however many levels list it, the lines on the view's border hidden as the
// product asks.
TEST_F(GraphGridProductTest, LinesFollowTheProductRulers) {
    ASSERT_TRUE(grid->prepareDraw());
    const CLayoutRect area = grid->appliedTotalRect();
    CArray<double> vertical, horizontal;
    ASSERT_GT(freqRuler->getHairlinePositions(vertical), 3);
    ASSERT_GT(gainRuler->getHairlinePositions(horizontal), 3);
    // A mark the ruler lists on several levels is one line.
    vertical = distinctPositions(vertical);
    horizontal = distinctPositions(horizontal);
    ASSERT_EQ(grid->verticalPositions().count(), vertical.count());
    ASSERT_EQ(grid->horizontalPositions().count(), horizontal.count());
    std::vector<std::vector<int>> want;
    auto add = [&](const CArray<double>& list, double edge, double extent, bool isVertical) {
        for (double p : list) {
            const int at = int(std::round(std::round(p * 128) / 128)) - int(std::round(edge));
            if (std::abs(at) < 1.1 || std::abs(at - (extent - 1)) < 1.1) continue;
            if (isVertical)
                want.push_back({int(std::round(area.x)) + at, int(std::round(area.y)), 1, int(area.height)});
            else
                want.push_back({int(std::round(area.x)), int(std::round(area.y)) + at, int(area.width), 1});
        }
    };
    add(vertical, area.x, area.width, true);
    add(horizontal, area.y, area.height, false);
    std::vector<std::vector<int>> placed;
    for (int32_t index : grid->placedRects()) {
        const int32_t* own = grid->drawRects()[index]->own;
        placed.push_back({own[0], own[1], own[2], own[3]});
    }
    EXPECT_EQ(placed, want);
    // The 1 kHz line of the product's 20 Hz ... 20 kHz range is there.
    const int x1k = int(std::round(area.x + 400 * std::log(50.0) / std::log(1000.0)));
    bool found = false;
    for (const auto& r : placed) found = found || (r[2] == 1 && std::abs(r[0] - x1k) <= 1);
    EXPECT_TRUE(found) << x1k;
}

// The marks stand at half the rates the instance reports, once the range reaches them.
TEST_F(GraphGridProductTest, MarksStandAtHalfTheInstanceRates) {
    ASSERT_GT(monitor->sampleRate, 0.0);
    ASSERT_GE(monitor->processSampleRate, monitor->sampleRate);
    auto* range = dynamic_cast<CMinMax*>(ui->findObject(CString(".min-max-freq")));
    ASSERT_NE(range, nullptr);
    ASSERT_EQ(takeMessage(range->setAttr(CString("max"), CString("200000"), true)), "");
    ASSERT_TRUE(marks->prepareDraw());
    const CLayoutRect area = marks->appliedTotalRect();
    auto markAt = [&](double hz) {
        const double g = std::log(hz / 20) / std::log(10000.0);
        return std::vector<int>{int(std::round(area.x)) + int(std::round(std::round(400 * g * 128) / 128)),
                                int(std::round(area.y)), 1, int(area.height)};
    };
    auto rect = [&](int32_t index) {
        const int32_t* own = marks->drawRects()[index]->own;
        return std::vector<int>{own[0], own[1], own[2], own[3]};
    };
    EXPECT_EQ(rect(marks->processRateRect()), markAt(monitor->processSampleRate / 2));
    EXPECT_EQ(rect(marks->sampleRateRect()), markAt(monitor->sampleRate / 2));
}

} // namespace

} // namespace graphgridproducttest
