// The sweep's temporary bands on the product's editor and band parameters: one per channel group
// its list names, the current group's last and selected, the captions in sweep units, the graph in
// sweep display, everything undone on release without an undo step, and the bandwidth kept for the
// next sweep.
#include "UI/Support/ControlSurfaceSupport.h"

#include "UI/Binding/CValueList.h"
#include "UI/ControlSurface/CControlSurfaceSweep.h"

#include <gtest/gtest.h>

namespace cstest::controlsurfacesweeptest {
namespace {

// Fixture that gives a surface what a sweep needs: two caption views whose titles the sweep
// replaces and later restores, a laid-out plot and a list of channel groups. Groups and elements
// count from 0 here, while the labels in the list count groups from 1.
class ControlSurfaceSweepRig : public ControlSurfaceRig {
protected:
    void SetUp() override {
        ControlSurfaceRig::SetUp();
        // A failed ASSERT in the base SetUp returns only from that function, so without this check
        // the lines below would go on with a rig that is not set up.
        if (HasFatalFailure()) return;
        // The titles differ from the sweep's "Hz" and "dB", so both the change and the way back
        // can be seen.
        unitsX = add(root, "ui:view", "sweep-units-x", {{"title", "Frequency"}});
        unitsY = add(root, "ui:view", "sweep-units-y", {{"title", "Gain"}});
        ASSERT_NE(unitsY, nullptr);
    }
    void sweepWrite(const char* name, int32_t group, int32_t element, double value) {
        writeAudio(name, group, element, value);
    }
    // Reads the audio parameter's own stored value and not the surface's copy, so the tests see
    // what the sweep really wrote.
    double sweepRead(const char* name, int32_t group, int32_t element) {
        return audioParam(name)->values().value(group, element);
    }
    // The captions, plot and group list a surface sweeps with.
    void prepare(CControlSurface* s, std::vector<const char*> groupItems) {
        // The surface refers to its captions by full object name, so the views must already be in
        // the tree when this is called.
        ASSERT_EQ(takeMessage(s->setAttr(CString("label-units-x"), unitsX->getFullName(), true)), "");
        ASSERT_EQ(takeMessage(s->setAttr(CString("label-units-y"), unitsY->getFullName(), true)), "");
        // The plot is the surface's laid-out area: every added point lays the surface out again.
        ASSERT_EQ(layout(), "");
        ASSERT_EQ(takeMessage(s->layoutPoints()), "");
        // The tests turn fractions into pixels with this size; on an empty plot each position
        // would collapse to the origin.
        ASSERT_GT(s->hitMap().plotSize[0], 10.0);
        // An empty argument leaves the group list alone, which is how a test sets up a sweep
        // without groups.
        if (groupItems.empty()) return;
        // The routing labels of the groups that carry audio, as the product's list of mode
        // "audio-routing-labels" gives them.
        auto* list = dynamic_cast<CValueList*>(s->findChild(CString("temp-point-audio-groups")));
        // Some surfaces already have a list of this name. It is reused when found, and a child is
        // added only when there is none.
        if (!list)
            list = dynamic_cast<CValueList*>(add(s, "ui:value-list-manual", "temp-point-audio-groups", {}));
        ASSERT_NE(list, nullptr);
        CStringArray items;
        for (const char* item : groupItems) items.addCStr(item);
        ASSERT_EQ(takeMessage(list->setItems(items)), "");
    }
    std::string title(CObject* o) { return str(o->getAttrString("title")); }

    CObject* unitsX = nullptr;
    CObject* unitsY = nullptr;
};

TEST_F(ControlSurfaceSweepRig, ASweepAddsOneNarrowBandPerGroupAndReleaseTakesThemAway) {
    CControlSurface* s = product();
    // With 3 and 2 bands in use, the temporary bands become elements 3 and 2: a new band takes the
    // index equal to the old count.
    sweepWrite("band-count", 0, 0, 3);
    sweepWrite("band-count", 1, 0, 2);
    poll();
    // Two labels of group 1, one of group 2, one without a group.
    prepare(s, {"Main;1", "Main again;1", "Side;2", "Loose"});
    CControlSurfaceSweep& sweep = s->sweep();
    EXPECT_EQ(sweep.filterMode(), 16);
    EXPECT_TRUE(sweep.isAudioGroupsBound());
    sweep.collectGroups();
    // The number after the semicolon, less one, is the group. The second "1" is merged with the
    // first and "Loose" has no number, so four labels give the two groups {0, 1}.
    EXPECT_EQ(sweep.groups(), (std::vector<int32_t>{0, 1}));
    auto* graph = editor->findObject(CString("ui.main-window.display-panel.graph"));
    ASSERT_NE(graph, nullptr);
    // Taken before the first sweep and compared after each release, so that a step left by adding,
    // changing or removing the bands would show.
    const size_t steps = undoSteps();

    // 1 kHz at 0 dB: the middle row of the plot.
    const double plotW = s->hitMap().plotSize[0], plotH = s->hitMap().plotSize[1];
    // begin takes pixels, so the fractions are scaled by the plot and moved by its origin: 1 kHz
    // lies at 0.566 of the width.
    ASSERT_EQ(takeMessage(sweep.begin(s->hitMap().plotOrigin[0] + freqFraction(1000.0) * plotW,
                                      s->hitMap().plotOrigin[1] + 0.5 * plotH)),
              "");
    poll();
    EXPECT_TRUE(sweep.isRunning());
    EXPECT_EQ(sweepRead("band-count", 0, 0), 4.0);
    EXPECT_EQ(sweepRead("band-count", 1, 0), 3.0);
    // Each pair is a group and the index of its temporary band. Both bands get the same filter
    // mode, width, frequency and gain, whatever group is current.
    for (auto [group, element] : {std::pair{0, 3}, std::pair{1, 2}}) {
        EXPECT_EQ(sweepRead("mode", group, element), 16.0) << group;
        EXPECT_NEAR(sweepRead("bw", group, element), 0.5, 1e-9) << group;
        EXPECT_NEAR(sweepRead("freq", group, element), 1000.0, 1e-6) << group;
        EXPECT_NEAR(sweepRead("gain", group, element), 1.0, 1e-9) << group;
    }
    // The id holds a layer and a band index but no group. Of the two temporary bands, the one in
    // the current group, 0, is the sweep point and is selected.
    EXPECT_EQ(sweep.currentSweepPoint(), (CPointId{0, 3}));
    EXPECT_EQ(sweep.pointsByGroup().size(), 2u);
    EXPECT_TRUE(s->selection()->contains(CPointId{0, 3}));
    // A temporary band has no number; (0, 2) is group 2's temporary band, so it has none either.
    EXPECT_EQ(str(s->getPointLabel(CPointId{0, 3})), "");
    EXPECT_EQ(str(s->getPointLabel(CPointId{0, 2})), "");
    // An ordinary band still shows its number, counted from 1.
    EXPECT_EQ(str(s->getPointLabel(CPointId{0, 1})), "2");
    EXPECT_EQ(title(unitsX), "Hz");
    EXPECT_EQ(title(unitsY), "dB");
    EXPECT_EQ(graph->getAttrInt("is-sum-ignores-current-graph"), 1);

    // The user widens the band while sweeping; release keeps that for the next sweep.
    sweepWrite("bw", 0, 3, 1.7);
    poll();
    ASSERT_EQ(takeMessage(sweep.end()), "");
    poll();
    EXPECT_FALSE(sweep.isRunning());
    EXPECT_EQ(sweepRead("band-count", 0, 0), 3.0);
    EXPECT_EQ(sweepRead("band-count", 1, 0), 2.0);
    EXPECT_EQ(title(unitsX), "Frequency");
    EXPECT_EQ(title(unitsY), "Gain");
    EXPECT_EQ(graph->getAttrInt("is-sum-ignores-current-graph"), 0);
    EXPECT_NEAR(sweep.bandwidth(), 1.7, 1e-9);
    EXPECT_EQ(undoSteps(), steps) << "a sweep is no edit";

    // The position does not matter this time; this sweep checks just the width it starts with and
    // that its bands go away again.
    ASSERT_EQ(takeMessage(sweep.begin(100.0, 50.0)), "");
    poll();
    EXPECT_NEAR(sweepRead("bw", 0, 3), 1.7, 1e-9);
    EXPECT_NEAR(sweepRead("bw", 1, 2), 1.7, 1e-9);
    ASSERT_EQ(takeMessage(sweep.end()), "");
    poll();
    EXPECT_EQ(sweepRead("band-count", 0, 0), 3.0);
    EXPECT_EQ(undoSteps(), steps);
}

TEST_F(ControlSurfaceSweepRig, TheReadoutFollowsTheSweepPointOverTheHoveredBand) {
    CControlSurface* s = product();
    sweepWrite("band-count", 0, 0, 2);
    // Far from the sweep's 1 kHz, so the texts of the two bands cannot be mistaken for each other.
    sweepWrite("freq", 0, 0, 100.0);
    poll();
    prepare(s, {"Main;1"});
    fixtureGesture(s).mouseOutside = false;
    const double x1k = s->hitMap().plotOrigin[0] + freqFraction(1000.0) * s->hitMap().plotSize[0];
    ASSERT_EQ(takeMessage(s->sweep().begin(x1k, s->hitMap().plotOrigin[1] + 0.5 * s->hitMap().plotSize[1])),
              "");
    poll();
    ASSERT_EQ(s->sweep().currentSweepPoint(), (CPointId{0, 2}));
    // Band 0 is hovered while the sweep runs, which would normally make it the source of the
    // readout.
    fixtureHover(s).hoveredPoint = CPointId{0, 0};
    ASSERT_EQ(takeMessage(s->updateCursorReadout()), "");
    const std::string during = str(s->getAttrString("curpos-x"));
    ASSERT_EQ(takeMessage(s->sweep().end()), "");
    poll();
    // The same text as a band of 1 kHz under the pointer gives.
    sweepWrite("freq", 0, 1, 1000.0);
    poll();
    fixtureHover(s).hoveredPoint = CPointId{0, 1};
    ASSERT_EQ(takeMessage(s->updateCursorReadout()), "");
    EXPECT_EQ(during, str(s->getAttrString("curpos-x")));
    // The counter-check: the same hover without a sweep gives another text, so it was the sweep
    // that overruled it above.
    fixtureHover(s).hoveredPoint = CPointId{0, 0};
    ASSERT_EQ(takeMessage(s->updateCursorReadout()), "");
    EXPECT_NE(during, str(s->getAttrString("curpos-x"))) << "the hovered band's own frequency";
}

TEST_F(ControlSurfaceSweepRig, AGroupWithEveryBandInUseGetsNoTemporaryBand) {
    CControlSurface* s = product();
    sweepWrite("band-count", 0, 0, 2);
    // At 32 bands group 1 has no room for another, and begin must pass over it without reporting
    // an error.
    sweepWrite("band-count", 1, 0, 32);
    // A recognisable value in the last band, which would be lost if the sweep took that band over
    // instead of skipping the group.
    sweepWrite("freq", 1, 31, 5000.0);
    poll();
    prepare(s, {"Main;1", "Side;2"});
    ASSERT_EQ(takeMessage(s->sweep().begin(200.0, 100.0)), "");
    poll();
    EXPECT_EQ(sweepRead("band-count", 1, 0), 32.0);
    EXPECT_EQ(sweepRead("freq", 1, 31), 5000.0);
    EXPECT_EQ(s->sweep().pointsByGroup().count(1), 0u);
    // The full group does not stop the other one, which grows from 2 to 3 and shrinks back on
    // release.
    EXPECT_EQ(sweepRead("band-count", 0, 0), 3.0);
    ASSERT_EQ(takeMessage(s->sweep().end()), "");
    poll();
    EXPECT_EQ(sweepRead("band-count", 0, 0), 2.0);
    EXPECT_EQ(sweepRead("band-count", 1, 0), 32.0);
}

// A surface that can sweep but has filter mode -1, so its ".groups" list stays unbound even though
// it exists.
constexpr const char* kListlessSweep = R"(
    <template name="test-surface">
        <ui:control-surface placement="overlay" width="400" height="200" interface-client="ui.interface-client"
                            color-swatch="ui.color-swatch" is-sweeping-enabled="true"
                            temp-point-filter-mode="-1" temp-point-audio-groups=".groups">
            <ui:control-surface-layer name="bands" is-editable="true">
                <ui:ui-param name="ui-param-count" bridge="ui.eq-band-count-bridge" group-selector="ui.groupsel"/>
                <ui:ui-param name="ui-param-x" bridge="ui.eq-freq-bridge" group-selector="ui.groupsel"/>
                <ui:ui-param name="ui-param-filter-mode" bridge="ui.eq-mode-bridge" group-selector="ui.groupsel"/>
            </ui:control-surface-layer>
            <ui:value-list-manual name="groups"/>
        </ui:control-surface>
    </template>)";

TEST_F(ControlSurfaceSweepRig, WithoutAGroupListNothingIsAddedAndTheCaptionsStillComeBack) {
    CControlSurface* s = addSurface(kListlessSweep, "listless");
    ASSERT_NE(s, nullptr);
    sweepWrite("band-count", 0, 0, 3);
    poll();
    // Sets the captions and the layout but puts no items into a list.
    prepare(s, {});
    EXPECT_FALSE(s->sweep().isAudioGroupsBound()) << "mode -1 binds no list";
    ASSERT_EQ(takeMessage(s->sweep().begin(200.0, 100.0)), "");
    poll();
    EXPECT_TRUE(s->sweep().groups().empty());
    // Without groups there is no band to add, so the sweep does not count as running. The captions
    // have changed all the same, which is why end is still needed.
    EXPECT_FALSE(s->sweep().isRunning());
    EXPECT_EQ(sweepRead("band-count", 0, 0), 3.0);
    EXPECT_EQ(title(unitsX), "Hz");
    ASSERT_EQ(takeMessage(s->sweep().end()), "");
    // Read without a poll in between: end itself puts the captions back.
    EXPECT_EQ(title(unitsX), "Frequency");
    EXPECT_EQ(title(unitsY), "Gain");
    EXPECT_EQ(sweepRead("band-count", 0, 0), 3.0);
}

TEST_F(ControlSurfaceSweepRig, MissingCaptionsAreAnErrorAfterThePointsWereAddedAndReleaseStillRemovesThem) {
    CControlSurface* s = product();
    sweepWrite("band-count", 0, 0, 1);
    poll();
    prepare(s, {"Main;1"});
    // Done after prepare, which has just set a valid caption name that this one must replace.
    ASSERT_EQ(takeMessage(s->setAttr(CString("label-units-y"), CString("ui.no-such-caption"), true)), "");
    const std::string error = takeMessage(s->sweep().begin(200.0, 100.0));
    EXPECT_NE(error.find("label-units-y"), std::string::npos) << error;
    poll();
    // begin returned an error, yet the band was already added and the count went from 1 to 2. A
    // caller must therefore call end even after a failed begin.
    EXPECT_EQ(sweepRead("band-count", 0, 0), 2.0);
    // end removes the band first and then reports the captions.
    EXPECT_NE(takeMessage(s->sweep().end()), "");
    poll();
    EXPECT_EQ(sweepRead("band-count", 0, 0), 1.0);
}

} // namespace
} // namespace cstest::controlsurfacesweeptest
