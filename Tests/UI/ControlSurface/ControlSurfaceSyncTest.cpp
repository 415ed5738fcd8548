// The curve follows its parameters whoever changes them: counts, band selection, filter types,
// channel-group switches, hidden points and revealed points; and the order its points are drawn in.
#include "UI/Support/ControlSurfaceSupport.h"

#include "UI/Binding/CParamGroupSelector.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace cstest::controlsurfacesynctest {
namespace {

// Three points on a layer sorted by y, since is-vertical is set. The hide-points parameter is a
// plain attribute with the range 0 .. 1, so a test can set it without an audio parameter behind
// it.
constexpr const char* kSortedLayer = R"(
    <template name="test-surface">
        <ui:control-surface placement="overlay" width="400" height="200" interface-client="ui.interface-client">
            <ui:control-surface-layer name="sorted" point-count="3" is-sorted="true" is-vertical="true"
                                      is-editable="true">
                <ui:ui-param name="ui-param-hide-points" is-simple-attr="true" simple-min-value="0"
                             simple-max-value="1"/>
            </ui:control-surface-layer>
        </ui:control-surface>
    </template>)";

// Fixture for changes that reach the curve from outside. Part of the synchronising waits for the
// next drawing pass, so the tests say with drawingPass() when that happens; setGroup() polls by
// itself.
class ControlSurfaceSync : public ControlSurfaceRig {
protected:
    CParamGroupSelector* groups() {
        return dynamic_cast<CParamGroupSelector*>(editor->findObject(CString("ui.groupsel")));
    }
    void setGroup(int32_t g) {
        ASSERT_NE(groups(), nullptr);
        ASSERT_EQ(takeMessage(groups()->setGroup(g)), "");
        poll();
    }
    // Runs the preparation that comes before drawing, where a pending band selection is applied.
    // The result is of no interest here.
    void drawingPass() { (void)product()->prepareDraw(); }
    static void setValue(CUIParam* p, double v) {
        CUIValue value;
        value.v[0] = v;
        p->setValue(0, -1, value);
    }
};

TEST_F(ControlSurfaceSync, AGrowingCountReadsOnlyTheNewPoints) {
    CControlSurface* s = product();
    // Band index 5 is not yet part of the curve, so these values should reach its record only when
    // the count grows to 6.
    automate("freq", 5, 4000.0);
    automate("gain", 5, dB(6.0));
    // Marks in the records the parameters would overwrite if they were read again.
    for (int32_t i = 0; i < 6; ++i) {
        // -7 lies outside the normalised range 0 .. 1, so it cannot come from a parameter; a
        // record that still holds it was not read again.
        CControlSurfacePoint* p = band()->pointAt(i);
        p->x = p->y = p->bw = p->dyn = -7.0;
    }
    ASSERT_EQ(takeMessage(s->setPointCount(0, 6)), "");
    for (int32_t i = 0; i < 5; ++i) {
        const CControlSurfacePoint* p = band()->pointAt(i);
        EXPECT_EQ(p->x, -7.0) << i;
        EXPECT_EQ(p->y, -7.0) << i;
        EXPECT_EQ(p->bw, -7.0) << i;
        EXPECT_EQ(p->dyn, -7.0) << i;
    }
    const CControlSurfacePoint* added = band()->pointAt(5);
    EXPECT_NEAR(added->x, freqFraction(4000.0), 1e-9);
    // 6 dB on an axis of -12 .. 12 dB is (6 + 12) / 24 = 0.75.
    EXPECT_NEAR(added->y, 0.75, 1e-9);
    EXPECT_NEAR(added->bw, uiParam("ui-param-bw")->getNormValue(5).v[0], 1e-12);
    EXPECT_NEAR(added->dyn, uiParam("ui-param-dyn")->getNormValue(5).v[0], 1e-12);
    // Shrinking reads nothing and keeps the records.
    added = nullptr;
    // The sixth record gets the mark as well, so that the check after shrinking covers the two
    // records that drop out of use.
    band()->pointAt(5)->x = -7.0;
    ASSERT_EQ(takeMessage(s->setPointCount(0, 4)), "");
    EXPECT_EQ(band()->pointCount, 4);
    EXPECT_EQ(band()->order, (std::vector<int32_t>{0, 1, 2, 3}));
    // Only the count and the drawing order shrink to 4; the records beyond the count stay
    // allocated with their contents.
    EXPECT_EQ(band()->recordCount(), 6);
    for (int32_t i = 0; i < 6; ++i) EXPECT_EQ(band()->pointAt(i)->x, -7.0) << i;
}

TEST_F(ControlSurfaceSync, TheBandSelectionParameterPicksTheCurrentBand) {
    CControlSurface* s = product();
    // The parameter counts from 1 with 0 for none, so 3 selects band index 2.
    automate("selected", 0, 3.0);
    // The band is only noted at first. The drawing pass makes it current and clears the note.
    EXPECT_EQ(s->modelState().pendingBand, (CPointId{0, 2}));
    drawingPass();
    EXPECT_EQ(s->modelState().currentPoint, (CPointId{0, 2}));
    EXPECT_EQ(s->getAttrInt("curpos-band-sel"), 2);
    EXPECT_TRUE(s->modelState().pendingBand.isNone());
    EXPECT_TRUE(s->selection()->contains(CPointId{0, 2}));
    automate("selected", 0, 0.0);
    // Choosing no band needs no drawing pass, unlike choosing one.
    EXPECT_TRUE(s->modelState().currentPoint.isNone());
    EXPECT_EQ(s->getAttrInt("curpos-band-sel"), -1);
}

TEST_F(ControlSurfaceSync, AFilterTypeChangeUpdatesThePointAndTheCurrentGraph) {
    CControlSurface* s = product();
    automate("selected", 0, 3.0);
    drawingPass();
    ASSERT_EQ(s->modelState().currentPoint, (CPointId{0, 2}));
    ASSERT_EQ(takeMessage(s->updateCurrentGraphPoint(false)), "");
    // The band is current but its mode is 0, so the surface has no current graph to name.
    EXPECT_EQ(s->getAttrInt("current-graph-point"), -1) << "band 3 is off";
    automate("mode", 2, 5.0);
    EXPECT_EQ(band()->pointAt(2)->filterType, 5);
    EXPECT_EQ(band()->pointAt(1)->filterType, 0);
    // Updated by the mode change alone; the test does not call updateCurrentGraphPoint again.
    EXPECT_EQ(s->getAttrInt("current-graph-point"), 2);
}

TEST_F(ControlSurfaceSync, SortedPointsAreDrawnInOrderOfTheirAxis) {
    CControlSurface* s = addSurface(kSortedLayer, "sorted");
    ASSERT_NE(s, nullptr);
    CControlSurfaceLayerSlot* slot = s->layer(0);
    // The lowest point stands in the middle, and points 0 and 2 tie, so the result shows both the
    // ordering by y and what happens with equal keys.
    const double ys[3] = {0.5, 0.2, 0.5};
    for (int32_t i = 0; i < 3; ++i) slot->pointAt(i)->y = ys[i];
    s->rebuildPointOrder(0);
    EXPECT_EQ(slot->order, (std::vector<int32_t>{1, 0, 2})) << "equal keys keep their index order";
    // Switched off, the order stays until the next change re-reads it.
    CObject* layerObject = s->findChild(CString("sorted"));
    ASSERT_EQ(takeMessage(layerObject->setAttr(CString("is-sorted"), CString("0"), true)), "");
    EXPECT_FALSE(slot->sorted);
    EXPECT_EQ(slot->order, (std::vector<int32_t>{1, 0, 2}));
    ASSERT_EQ(takeMessage(s->setPointCount(0, 2)), "");
    // Plain index order. Sorting would have given {1, 0}, because 0.2 lies below 0.5.
    EXPECT_EQ(slot->order, (std::vector<int32_t>{0, 1}));
}

TEST_F(ControlSurfaceSync, HiddenPointsEmptyTheSelection) {
    CControlSurface* s = addSurface(kSortedLayer, "hiding");
    ASSERT_NE(s, nullptr);
    auto* hide = dynamic_cast<CUIParam*>(s->findObject(CString(".sorted.ui-param-hide-points")));
    ASSERT_NE(hide, nullptr);
    s->selection()->add(CPointId{0, 1}, true);
    // 0.3 still counts as shown and 0.7 as hidden, so the switch lies somewhere between the two
    // values.
    setValue(hide, 0.3);
    EXPECT_FALSE(s->layer(0)->pointsHidden);
    EXPECT_TRUE(s->selection()->contains(CPointId{0, 1}));
    setValue(hide, 0.7);
    EXPECT_TRUE(s->layer(0)->pointsHidden);
    // Hiding removes the points from the selection itself, so they cannot be edited unseen.
    EXPECT_TRUE(s->selection()->selected().empty());
    // Hidden points cannot be selected.
    s->selection()->add(CPointId{0, 1}, false);
    EXPECT_TRUE(s->selection()->selected().empty());
    setValue(hide, 0.3);
    s->selection()->add(CPointId{0, 1}, false);
    EXPECT_TRUE(s->selection()->contains(CPointId{0, 1}));
}

TEST_F(ControlSurfaceSync, TheCurveFollowsTheChannelGroupWithItsOwnSelection) {
    CControlSurface* s = product();
    // Group 2 (index 1) has its own bands.
    for (int32_t b = 0; b < 5; ++b) {
        // A single-element update per band. It points at a local variable, which lives until
        // applyUpdate has returned.
        CAudioParamUpdate u;
        // 100 .. 500 Hz for group index 1, while group index 0 starts at 31 Hz, so the first
        // point's x tells which group the curve shows.
        const double f = 100.0 * (b + 1);
        u.group = 1;
        u.firstElement = b;
        u.elementCount = 1;
        u.values = &f;
        audioParam("freq")->applyUpdate(u, nullptr, CAudioParamChangeContext());
    }
    poll();
    // Passing true marks the point as clicked, and marked points are the ones that follow a change
    // of group.
    s->selection()->add(CPointId{0, 4}, true);
    drawingPass();
    setGroup(1);
    EXPECT_EQ(str(s->selectionKey()), "Group=1,Bridge=ui.eq-freq-bridge");
    EXPECT_NEAR(s->getPointState(CPointId{0, 0})->x, freqFraction(100.0), 1e-9);
    // Taken before the drawing pass, when the surface still holds the selection of the previous
    // group. The next pass swaps it for the new group's.
    CControlSurfaceSelection* first = s->selection();
    drawingPass();
    EXPECT_NE(s->selection(), first) << "group 2 has a selection of its own";
    // The band-selection parameter follows the group, so the clicked band comes along.
    EXPECT_TRUE(s->selection()->contains(CPointId{0, 4}));
    EXPECT_TRUE(s->selection()->isMarked(CPointId{0, 4}));
    // Added without the mark, so this one must stay behind in group index 1.
    s->selection()->add(CPointId{0, 1}, false);
    setGroup(0);
    EXPECT_EQ(str(s->selectionKey()), "Group=0,Bridge=ui.eq-freq-bridge");
    EXPECT_NEAR(s->getPointState(CPointId{0, 0})->x, freqFraction(31.0), 1e-9);
    drawingPass();
    // The very same object comes back, so a group's selection is kept while another group is
    // shown.
    EXPECT_EQ(s->selection(), first);
    EXPECT_TRUE(s->selection()->contains(CPointId{0, 4}));
    EXPECT_FALSE(s->selection()->contains(CPointId{0, 1})) << "only clicked bands come along";
}

TEST_F(ControlSurfaceSync, ARevealedPointTakesThePointerAndTheSelection) {
    CControlSurface* s = product();
    fixtureHitMap(s).plotSize[0] = 401;
    fixtureHitMap(s).plotSize[1] = 200;
    s->selection()->add(CPointId{0, 0}, true);
    // The flag must be set before the value changes: the change is what moves the pointer, and it
    // uses the flag up.
    band()->pointAt(1)->reveal = true;
    automate("gain", 1, dB(6.0)); // three quarters up
    // Only the distance between two pointer positions is checked, which cancels out where the
    // surface lies on the screen.
    const platform::CPointerState first = display.pointer();
    band()->pointAt(3)->reveal = true;
    automate("gain", 3, dB(-6.0)); // one quarter up
    const platform::CPointerState second = display.pointer();
    EXPECT_FALSE(band()->pointAt(3)->reveal);
    // 400 pixels across the frequency axis, 200 up the gain axis.
    EXPECT_NEAR(second.rootX - first.rootX, 400 * (freqFraction(2000.0) - freqFraction(125.0)), 1e-6);
    // From 0.75 down to 0.25 is half of 200 pixels. The difference is positive because screen y
    // grows downwards while gain grows upwards.
    EXPECT_NEAR(second.rootY - first.rootY, 200 * 0.5, 1e-6);
    // The revealed point replaces the selection that was there instead of joining it.
    EXPECT_EQ(s->selection()->selected(), std::vector<CPointId>{(CPointId{0, 3})});
    poll();
    EXPECT_EQ(audioValue("selected", 0), 4.0);
}

TEST_F(ControlSurfaceSync, ARestoredStateReachesThePoints) {
    // The host's saved state, taken with the five default bands.
    const std::vector<uint8_t> saved = kel::test::hostStateChunk(params);

    // The live state is moved away from the saved one, in a value and in the count, so that the
    // restore has something to undo.
    automate("freq", 1, 5000.0);
    automate("band-count", 0, 3.0);
    ASSERT_EQ(band()->pointCount, 3);
    ASSERT_NEAR(product()->getPointState(CPointId{0, 1})->x, freqFraction(5000.0), 1e-9);

    ASSERT_EQ(params->applyStateChunk(1, saved.data()), kAAX_Success);
    // The main-thread tasks run before the poll, so that what the restore left for the main thread
    // is done when the surface is checked.
    wrapper->runMainThreadTasks();
    poll();
    // Growing back from 3 to 5 also brings in bands that were out of use when the state was
    // applied, so the loop compares the positions of all five.
    ASSERT_EQ(band()->pointCount, 5);
    for (int32_t i = 0; i < 5; ++i)
        EXPECT_NEAR(product()->getPointState(CPointId{0, i})->x, freqFraction(kFrequencies[i]), 1e-9) << i;
}

} // namespace
} // namespace cstest::controlsurfacesynctest
