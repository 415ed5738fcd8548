// A curve editor's freeform drawing and its resampler: a curve of control points becomes an evenly
// spaced row through a Catmull-Rom spline and thins back to the points that carry its shape, each
// toggle one undo step; the resampler keeps the first pass of a curve bending back, reduces runs of
// values and refuses a row of fewer than two values; a point added to a curve goes strictly between
// its ends. Test definitions: one (x, y) parameter "pair" (0 .. 100 on both axes, shown as is) and
// "solo" as the layer's freeform flag.
#include "UI/Support/ControlSurfaceAccess.h"
#include "UI/Support/ParamBindingSupport.h"

#include "UI/ControlSurface/CControlSurface.h"
#include "UI/ControlSurface/CCurveResampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

namespace cstest::controlsurfacefreeformtest {
namespace {

using namespace bindtest;

using kel::test::fixtureHitMap;

// The two surface templates differ in what the tests need. "test-ff-curve" takes its row length
// from the ff-count attribute, 60 when none is given, and thins with a threshold of 0.05.
// "test-ff-bands" names no point count and is not in the simple xy mode, and switching freeform
// drawing on there ends in an error.
constexpr const char* kFreeformTemplates = R"(
    <template name="test-ff-editor">
        <ui:ui-event-bridge>
            <ui:window-shared-data name="window-shared-data"/>
            <test:tap-connector name="interface-client-connector" base-connector="plugin.interface-base-connector"/>
            <test:param-interface-client name="interface-client" client-connector="^interface-client-connector"/>
            <ui:param-bridge name="b-pair" interface-client="ui.interface-client" param="plugin.modMain.pair"/>
            <ui:param-bridge name="b-flag" interface-client="ui.interface-client" param="plugin.modMain.solo"/>
            <ui:dynamic-palette name="palette">
                <ui:value-list-manual name="color-list"/>
            </ui:dynamic-palette>
            <ui:color-swatch name="color-swatch"/>
        </ui:ui-event-bridge>
    </template>
    <template name="test-ff-curve">
        <ui:control-surface is-root-view="true" width="400" height="200" interface-client="ui.interface-client"
                            color-swatch="ui.color-swatch" is-simple-xy-param-mode="true"
                            is-simple-xy-ignore-minmax="true">
            <ui:control-surface-layer name="curve" is-editable="true" freeform-drawing-point-count="{ff-count?60}"
                                      freeform-drawing-distance-threshold="0.05">
                <ui:ui-param name="ui-param-xy" bridge="ui.b-pair" group-selector="{ff-group?0}"/>
                <ui:ui-param name="ui-param-freeform-drawing" bridge="ui.b-flag"/>
            </ui:control-surface-layer>
        </ui:control-surface>
    </template>
    <template name="test-ff-bands">
        <ui:control-surface is-root-view="true" width="400" height="200" interface-client="ui.interface-client"
                            color-swatch="ui.color-swatch">
            <ui:control-surface-layer name="bands" is-editable="true">
                <ui:ui-param name="ui-param-xy" bridge="ui.b-pair" group-selector="0"/>
                <ui:ui-param name="ui-param-freeform-drawing" bridge="ui.b-flag"/>
            </ui:control-surface-layer>
        </ui:control-surface>
    </template>
)";

// The tests write a curve through the "pair" parameter, act on a surface built over it, and read
// the result back from the parameter. What they check is therefore what the surface has stored,
// not only its own view of the points.
class ControlSurfaceFreeform : public BindingWorld {
public:
    // Types are registered before the world is set up, and "solo" gets its binding information
    // before the editor opens. A build error ends SetUp at the assertion, before the flag has been
    // set.
    void SetUp() override {
        registerBindingTypes();
        HeadlessWorld::SetUp();
        const std::vector<std::pair<CString, CString>> remaps{{CString("plugin"), CString("audio")}};
        param("solo")->bindInfoFromDefs(remaps, nullptr, CAudioParamChangeContext());
        ffEditor = &openHeadless("test-ff-editor");
        ASSERT_EQ(ffEditor->buildError, "");
        ffEditor->poll(); // the parameters' information and values arrive
        // The freeform flag starts off (the parameter's own default, 10, reads as on).
        auto* flagBridge = dynamic_cast<CParamBridge*>(ffEditor->ui->findChild(CString("b-flag")));
        // The cast yields null both when the bridge is not found and when the child found is of
        // another type, so this one check covers both.
        ASSERT_NE(flagBridge, nullptr);
        const double off = 0.0;
        // The value goes in by pointer, hence the named local. The poll that follows lets the
        // change arrive before a test builds its first surface.
        flagBridge->setValues(0, 0, &off);
        ffEditor->poll();
    }
    std::string definitions() const override {
        std::string defs = bindingDefinitions();
        // The templates must land inside the definitions element, so they go in front of its last
        // closing tag. Should the base text lack that tag, rfind gives npos and insert throws.
        defs.insert(defs.rfind("</definitions>"), kFreeformTemplates);
        return defs;
    }
    // The list is flat, x before y for each point: {0, 20, 100, 80} makes two elements, (0, 20)
    // and (100, 80). An empty list makes a curve of no points. An odd last value would be lost in
    // the division by 2.
    void writePoints(int32_t group, const std::vector<double>& xy) {
        CAudioParamUpdate u;
        u.group = group;
        u.firstElement = 0;
        u.elementCount = int32_t(xy.size() / 2);
        u.elementSize = 2;
        u.replace = true;
        u.values = xy.data();
        param("pair")->applyUpdate(u, nullptr, CAudioParamChangeContext());
        ffEditor->poll();
    }
    // Reads group 0 only; component 0 is x and component 1 is y, both on the parameter's 0 .. 100
    // scale.
    double at(int32_t element, int32_t component) {
        return param("pair")->values().value(0, element, component);
    }
    int32_t points(int32_t group = 0) { return param("pair")->values().elementCount(group); }
    double flag() { return param("solo")->values().value(0, 0); }
    // Polls before reading so that pending changes are counted. Tests compare the size with one
    // taken earlier, because building the scene may already have left entries.
    std::vector<std::string> history() {
        ffEditor->poll();
        std::vector<std::string> out;
        const CStringArray& titles = ffEditor->client->undoHistoryTitles();
        for (int32_t i = 0; i < titles.count(); ++i) out.push_back(str(titles[i]));
        return out;
    }
    // Attributes passed here fill the placeholders of the template, as ff-count does. The result
    // is null when creation fails or the object is no control surface; the check inside is an
    // EXPECT because a function that returns a value cannot use ASSERT, so callers must test the
    // pointer themselves.
    CControlSurface* make(const char* templ, std::vector<std::pair<const char*, const char*>> attrs = {}) {
        CAttrMap list;
        for (const auto& [key, value] : attrs) list.findOrInsertCStr(key)->value.setTextCStr(value);
        CObject* made = nullptr;
        EXPECT_EQ(takeMessage(ffEditor->ui->createChild(
                      made, CString(templ), CString(("ff" + std::to_string(++m_made)).c_str()), true, &list)),
                  "");
        ffEditor->poll();
        return dynamic_cast<CControlSurface*>(made);
    }

    // Points at the editor that openHeadless returned by reference; the fixture does not delete
    // it. It is null until SetUp has opened the editor.
    HeadlessEditor* ffEditor = nullptr;

private:
    // Counted up before use, so surfaces are named ff1, ff2 and so on, and a test can build
    // several in one editor.
    int m_made = 0;
};

TEST_F(ControlSurfaceFreeform, SwitchingOnResamplesTheCurveAndOffThinsItBackEachOneUndoStep) {
    writePoints(0, {0, 20, 100, 80});
    CControlSurface* s = make("test-ff-curve");
    ASSERT_NE(s, nullptr);
    // Taken after the surface exists, so the later comparisons count only the steps that the
    // toggles add.
    const size_t steps = history().size();

    ASSERT_EQ(takeMessage(s->toggleFreeformDrawing(0, true)), "");
    ffEditor->poll();
    EXPECT_TRUE(s->layer(0)->freeformActive);
    EXPECT_EQ(flag(), 1.0);
    // The spline through a single segment with repeated ends is its straight line.
    ASSERT_EQ(points(), 60);
    // Both coordinates run evenly from the first point to the last. At j = 0 the row holds (0,
    // 20), at j = 59 it holds (100, 80), and each step adds 100/59 to x and 60/59 to y.
    for (int32_t j = 0; j < 60; ++j) {
        EXPECT_NEAR(at(j, 0), 100.0 * j / 59.0, 1e-9) << j;
        EXPECT_NEAR(at(j, 1), 20.0 + 60.0 * j / 59.0, 1e-9) << j;
    }
    std::vector<std::string> titles = history();
    ASSERT_EQ(titles.size(), steps + 1);
    // rfind with position 0 can match only at the start, so this is a prefix test and the title
    // may go on after these words.
    EXPECT_EQ(titles.back().rfind("Freeform drawing mode toggle", 0), 0u) << titles.back();

    // A straight run collapses to its two ends.
    ASSERT_EQ(takeMessage(s->toggleFreeformDrawing(0, false)), "");
    ffEditor->poll();
    EXPECT_FALSE(s->layer(0)->freeformActive);
    EXPECT_EQ(flag(), 0.0);
    // The 58 inner points lie on the line between the ends, within the threshold, so thinning
    // drops them. The ends come back with their original values.
    ASSERT_EQ(points(), 2);
    EXPECT_NEAR(at(0, 0), 0.0, 1e-9);
    EXPECT_NEAR(at(0, 1), 20.0, 1e-9);
    EXPECT_NEAR(at(1, 0), 100.0, 1e-9);
    EXPECT_NEAR(at(1, 1), 80.0, 1e-9);
    titles = history();
    ASSERT_EQ(titles.size(), steps + 2);
    EXPECT_EQ(titles.back().rfind("Freeform drawing mode toggle", 0), 0u) << titles.back();

    // Toggling to the state the layer is in writes and records nothing.
    ASSERT_EQ(takeMessage(s->toggleFreeformDrawing(0, false)), "");
    ffEditor->poll();
    EXPECT_EQ(points(), 2);
    EXPECT_EQ(flag(), 0.0);
    // Still the two steps of the real toggles: the repeated one must not add an empty entry that
    // the user would have to undo.
    EXPECT_EQ(history().size(), steps + 2);
}

TEST_F(ControlSurfaceFreeform, ACurveOfNoneOrOnePointBecomesAFlatRow) {
    struct Case {
        const char* label;
        std::vector<double> xy;
        // The height expected along the whole row, in parameter units: 0 without points, otherwise
        // the y of the single point.
        double y;
    };
    // The lone point's x of 40 leaves no trace in the result: the row still spans 0 .. 100 and
    // only the 30 is spread over it.
    const Case cases[] = {{"no points", {}, 0.0}, {"one point", {40, 30}, 30.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        writePoints(0, c.xy);
        CControlSurface* s = make("test-ff-curve");
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(takeMessage(s->toggleFreeformDrawing(0, true)), "");
        ffEditor->poll();
        ASSERT_EQ(points(), 60);
        for (int32_t j = 0; j < 60; ++j) {
            EXPECT_NEAR(at(j, 0), 100.0 * j / 59.0, 1e-9) << j;
            EXPECT_NEAR(at(j, 1), c.y, 1e-9) << j;
        }
        // Both passes share the "solo" flag, so it is switched off again before the surface goes.
        // The next pass then starts from the off state, where switching on has something to do.
        ASSERT_EQ(takeMessage(s->toggleFreeformDrawing(0, false)), "");
        s->destroy();
        ffEditor->poll();
    }
}

// The toggle checked the point count only after it had changed its flag, its parameter and the
// undo group: a failed count left all three changed.
TEST_F(ControlSurfaceFreeform, AToggleWhoseCountFailsChangesNothing) {
    writePoints(0, {0, 20, 100, 80});
    CControlSurface* s = make("test-ff-bands");
    ASSERT_NE(s, nullptr);
    const size_t steps = history().size();
    const double before = flag();
    // A find result of 0 means the message begins with this text; whatever follows it is not
    // checked.
    EXPECT_EQ(takeMessage(s->toggleFreeformDrawing(0, true)).find("UIParamCount not defined."), 0u);
    ffEditor->poll();
    EXPECT_FALSE(s->layer(0)->freeformActive);
    EXPECT_EQ(flag(), before);
    // The two original points are still there, so no part of a resampled row was written before
    // the error came back.
    EXPECT_EQ(points(), 2);
    EXPECT_EQ(history().size(), steps);
}

// A row needs two ends (x = i / (n - 1)): a point count below 2 divided by zero.
TEST_F(ControlSurfaceFreeform, APointCountBelowTwoLeavesTheLayerUnchanged) {
    writePoints(0, {0, 20, 100, 80});
    // The attribute replaces the template's default of 60 with a row length that has no step
    // between ends.
    CControlSurface* s = make("test-ff-curve", {{"ff-count", "1"}});
    ASSERT_NE(s, nullptr);
    const size_t steps = history().size();
    // Unlike the missing count above, this case reports no error. The caller can tell that nothing
    // happened only from the layer's state.
    ASSERT_EQ(takeMessage(s->toggleFreeformDrawing(0, true)), "");
    ffEditor->poll();
    EXPECT_FALSE(s->layer(0)->freeformActive);
    EXPECT_EQ(points(), 2);
    EXPECT_EQ(flag(), 0.0);
    EXPECT_EQ(history().size(), steps);
}

TEST_F(ControlSurfaceFreeform, ACurvePointGoesStrictlyBetweenTheEnds) {
    writePoints(0, {25, 50, 75, 50});
    CControlSurface* s = make("test-ff-curve");
    ASSERT_NE(s, nullptr);
    // With the origin at 0 and a plot of 1000 by 100, a position maps to curve units by plain
    // division, and y runs downwards: (251, 40) becomes x 0.251 and y 1 - 0.4 = 0.6.
    fixtureHitMap(s).plotOrigin[0] = fixtureHitMap(s).plotOrigin[1] = 0.0;
    fixtureHitMap(s).plotSize[0] = 1000.0;
    fixtureHitMap(s).plotSize[1] = 100.0;
    // 0.0005 inside the first point is too near; 0.001 is enough.
    for (double x : {250.5, 749.5, 200.0, 800.0}) {
        // The first two positions map to 0.2505 and 0.7495, each 0.0005 from an end at 0.25 or
        // 0.75. The other two, 0.2 and 0.8, lie outside the ends. A refusal is no error: the
        // message stays empty and no point is recorded as added.
        ASSERT_EQ(takeMessage(s->addPoint(0, false, -1, x, 40.0)), "");
        ffEditor->poll();
        EXPECT_TRUE(s->modelState().lastAddedPoint.isNone()) << x;
        EXPECT_EQ(points(), 2) << x;
    }
    ASSERT_EQ(takeMessage(s->addPoint(0, false, -1, 251.0, 40.0)), "");
    s->undoGroup().commit(CString("Control point add"));
    ffEditor->poll();
    // The new point takes index 1, between the ends, and the former second point moves on to index
    // 2, which the last check confirms.
    EXPECT_EQ(s->modelState().lastAddedPoint, (CPointId{0, 1}));
    ASSERT_EQ(points(), 3);
    EXPECT_NEAR(at(1, 0), 25.1, 1e-9);
    EXPECT_NEAR(at(1, 1), 60.0, 1e-9);
    EXPECT_NEAR(at(2, 0), 75.0, 1e-9);
}

// A curve without points has no ends to put a point between.
TEST_F(ControlSurfaceFreeform, ACurveWithoutPointsTakesNone) {
    writePoints(0, {});
    CControlSurface* s = make("test-ff-curve");
    ASSERT_NE(s, nullptr);
    // Makes sure the layer has really taken over the empty curve; otherwise the refusal below
    // could have another cause.
    ASSERT_EQ(s->layer(0)->pointCount, 0);
    fixtureHitMap(s).plotSize[0] = 1000.0;
    fixtureHitMap(s).plotSize[1] = 100.0;
    ASSERT_EQ(takeMessage(s->addPoint(0, false, -1, 500.0, 40.0)), "");
    ffEditor->poll();
    EXPECT_TRUE(s->modelState().lastAddedPoint.isNone());
    EXPECT_EQ(points(), 0);
}

// ----- The resampler on its own -----------------------------------------------------------------

TEST(CurveResampler, TwoPointsGiveTheirStraightLine) {
    CCurveResampler r;
    r.init(60, false, 0.5);
    const double xs[] = {0.0, 1.0}, ys[] = {0.2, 0.8};
    // The filler -1 lies outside the curve's range of 0.2 to 0.8, so an entry the resampler failed
    // to write would show up.
    std::vector<double> out(60, -1.0);
    ASSERT_EQ(r.resample(xs, ys, 2, out.data(), 60, 0.0, 1), 60);
    for (int32_t j = 0; j < 60; ++j) EXPECT_NEAR(out[size_t(j)], 0.2 + 0.6 * j / 59.0, 1e-12) << j;
}

// The curve goes right to x 0.5, back to 0.3 and right again: where it passes twice, the first
// pass's value stays. Straight segments, so every value is known exactly.
TEST(CurveResampler, ACurveBendingBackKeepsItsFirstPass) {
    CCurveResampler r;
    r.init(8, true, 0.5);
    const double xs[] = {0.0, 0.5, 0.3, 1.0}, ys[] = {0.2, 0.2, 0.8, 0.8};
    // Eleven values make a step of 0.1, so index j stands for x = j / 10 and the turning point at
    // 0.5 falls on index 5.
    std::vector<double> out(11, -1.0);
    ASSERT_EQ(r.resample(xs, ys, 4, out.data(), 11, -5.0, 1), 11);
    // At x 0.4 the first pass gives 0.2, the way back would give 0.5 and the last segment 0.8, so
    // a later pass overwriting the first would be seen here. Index 5 is left unchecked because the
    // curve turns there.
    for (int32_t j = 0; j <= 4; ++j) EXPECT_NEAR(out[size_t(j)], 0.2, 1e-12) << j;
    for (int32_t j = 6; j <= 10; ++j) EXPECT_NEAR(out[size_t(j)], 0.8, 1e-12) << j;
}

TEST(CurveResampler, AReductionAveragesRunsWithTheEndsWeighted) {
    // Seven points on the output grid give back their own values; w = 3 leaves three.
    const double v[7] = {0.1, 0.7, 0.3, 0.9, 0.2, 0.5, 0.4};
    double xs[7];
    // The source points sit at j / 6, the very places of a row of seven, so the full row needs no
    // interpolation.
    for (int32_t j = 0; j < 7; ++j) xs[j] = j / 6.0;
    CCurveResampler r;
    r.init(4, true, 0.5);
    std::vector<double> out(7, -1.0);
    ASSERT_EQ(r.resample(xs, v, 7, out.data(), 7, 0.0, 1), 7);
    for (int32_t j = 0; j < 7; ++j) ASSERT_NEAR(out[size_t(j)], v[j], 1e-12) << j;
    // The same buffer is used again. The return value, not the buffer's size, says how many
    // entries count from here on.
    ASSERT_EQ(r.resample(xs, v, 7, out.data(), 7, 0.0, 3), 3);
    // The runs are centred on indices 0, 3 and 6. At the ends one neighbour is missing and the end
    // value stands in for it: (2 * 0.1 + 0.7) / 3 = 0.3 here, and (0.5 + 2 * 0.4) / 3 for the
    // last.
    EXPECT_NEAR(out[0], (2 * v[0] + v[1]) / 3, 1e-12);
    EXPECT_NEAR(out[1], (v[2] + v[3] + v[4]) / 3, 1e-12);
    EXPECT_NEAR(out[2], (v[5] + 2 * v[6]) / 3, 1e-12);
}

TEST(CurveResampler, NoneOrOneSourcePointFillsTheReducedRow) {
    CCurveResampler r;
    r.init(8, false, 0.5);
    const double xs[] = {0.4}, ys[] = {0.3};
    std::vector<double> out(7, -1.0);
    ASSERT_EQ(r.resample(xs, ys, 0, out.data(), 7, 0.5, 3), 3);
    // Only the three reduced entries are written; the other four keep their filler, so nothing
    // past the returned count is touched.
    EXPECT_EQ(out, (std::vector<double>{0, 0, 0, -1, -1, -1, -1}));
    ASSERT_EQ(r.resample(xs, ys, 1, out.data(), 7, 0.5, 1), 7);
    EXPECT_EQ(out, std::vector<double>(7, 0.3));
}

// A row of one value has no x step (x = j / (outCount - 1)).
TEST(CurveResampler, ARowOfFewerThanTwoValuesIsRefused) {
    CCurveResampler r;
    r.init(8, false, 0.5);
    const double xs[] = {0.0, 1.0}, ys[] = {0.2, 0.8};
    double out[1] = {-1.0};
    EXPECT_EQ(r.resample(xs, ys, 2, out, 1, 0.0, 1), 0);
    // The length is refused even without source points, a case that would otherwise just be filled
    // with zeros.
    EXPECT_EQ(r.resample(xs, ys, 0, out, 0, 0.0, 1), 0);
    EXPECT_EQ(out[0], -1.0);
}

TEST(CurveThinning, KeepsTheEndsAndThePointsThatCarryTheShape) {
    using Points = std::vector<std::pair<double, double>>;
    struct Case {
        const char* label;
        Points in, out;
    };
    // In the corner case (0.25, 0) lies on the line from (0, 0) to (0.5, 0), and (0.75, 0.5) on
    // the line from there to (1, 1), so both go. In the one-spot case the neighbours form no line
    // to measure from, yet the middle point is far from both and must stay.
    const Case cases[] = {
        {"three on a line", {{0, 0}, {0.5, 0.5}, {1, 1}}, {{0, 0}, {1, 1}}},
        {"0.04 off the line goes", {{0, 0.5}, {0.5, 0.54}, {1, 0.5}}, {{0, 0.5}, {1, 0.5}}},
        {"0.06 off the line stays", {{0, 0.5}, {0.5, 0.56}, {1, 0.5}}, {{0, 0.5}, {0.5, 0.56}, {1, 0.5}}},
        {"a corner stays, the run to it goes",
         {{0, 0}, {0.25, 0}, {0.5, 0}, {0.75, 0.5}, {1, 1}},
         {{0, 0}, {0.5, 0}, {1, 1}}},
        {"neighbours on one spot keep the middle",
         {{0.5, 0.5}, {0.7, 0.1}, {0.5, 0.5}},
         {{0.5, 0.5}, {0.7, 0.1}, {0.5, 0.5}}},
        {"two points", {{0, 0}, {1, 1}}, {{0, 0}, {1, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // thinCurve changes the list it is given, so it works on a copy of the constant case.
        Points p = c.in;
        CControlSurfaceBase::thinCurve(p, 0.05);
        // Exact comparison is right here: thinning only leaves points out and does not move the
        // ones it keeps.
        EXPECT_EQ(p, c.out);
    }
}

TEST_F(ControlSurfaceFreeform, TheToggleCommandSwitchesTheCurrentLayerAndTwiceLeavesIt) {
    writePoints(0, {0, 20, 100, 80});
    CControlSurface* s = make("test-ff-curve");
    ASSERT_NE(s, nullptr);
    // The command gets no attributes, so it has to find the layer and the direction by itself; the
    // same call switches on first and off the second time.
    CAttrMap none;
    ASSERT_EQ(takeMessage(s->runEvent(CString("toggle-freeform-drawing"), none)), "");
    ffEditor->poll();
    EXPECT_TRUE(s->layer(0)->freeformActive);
    ASSERT_EQ(takeMessage(s->runEvent(CString("toggle-freeform-drawing"), none)), "");
    ffEditor->poll();
    EXPECT_FALSE(s->layer(0)->freeformActive);
    EXPECT_EQ(points(), 2) << "the straight run thinned back to its ends";
}

} // namespace
} // namespace cstest::controlsurfacefreeformtest
