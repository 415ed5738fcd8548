// Adding and retyping bands on the product's curve, through the product's layer and parameters: a
// new band's filter type follows the frequency rules and its bandwidth its distance to the
// nearest band that is on; an addition is one undo step and selects the band; the sweep's
// temporary points take its type and bandwidth without an undo step; a band switches off and
// back on to its type; the filter-type popup opens on the band's row; the band maximum holds.
#include "UI/Support/ControlSurfaceSupport.h"

#include "UI/Binding/CValueList.h"
#include "UI/ControlSurface/CControlSurfaceSweep.h"
#include "UI/Views/CWindowSharedData.h"

#include <gtest/gtest.h>

#include <iterator>

namespace cstest::controlsurfacepointstest {
namespace {

// The plot the additions below click into: the whole surface, 1,000 x 400 pixels.
constexpr double kPointsPlotW = 1000.0;
constexpr double kPointsPlotH = 400.0;

// A second surface on the product's band parameters, for a sweep without a filter type of its own.
constexpr const char* kPointsSurface = R"(
    <template name="test-points-surface">
        <ui:control-surface placement="overlay" width="400" height="200" interface-client="ui.interface-client"
                            color-swatch="ui.color-swatch" temp-point-filter-mode="-1"
                            is-snap-add-band="true" add-band-auto-types="0,100,5, 100,7000,1, 7000,96000,6">
            <ui:control-surface-layer name="bands" is-editable="true" is-vertical="true"
                                      min-max-x="ui.min-max-freq" min-max-y="ui.min-max-gain">
                <ui:ui-param name="ui-param-x" bridge="ui.eq-freq-bridge" group-selector="ui.groupsel"/>
                <ui:ui-param name="ui-param-y" bridge="ui.eq-gain-bridge" group-selector="ui.groupsel"/>
                <ui:ui-param name="ui-param-count" bridge="ui.eq-band-count-bridge" group-selector="ui.groupsel"/>
                <ui:ui-param name="ui-param-bw" bridge="ui.eq-bw-bridge" group-selector="ui.groupsel"/>
                <ui:ui-param name="ui-param-dyn" bridge="ui.eq-dyn-bridge" group-selector="ui.groupsel"/>
                <ui:ui-param name="ui-param-filter-mode" bridge="ui.eq-mode-bridge" group-selector="ui.groupsel"/>
            </ui:control-surface-layer>
        </ui:control-surface>
    </template>)";

class ControlSurfacePoints : public ControlSurfaceRig {
protected:
    void write(const char* name, int32_t element, double value) {
        writeAudio(name, 0, element, value);
    }
    // Adds a band at frequency hz and gain decibels (the product shows -12 .. 12 dB).
    CError* addBandAt(CControlSurface* s, double hz, double decibels, bool temporary = false) {
        fixtureHitMap(s).plotOrigin[0] = fixtureHitMap(s).plotOrigin[1] = 0.0;
        fixtureHitMap(s).plotSize[0] = kPointsPlotW;
        fixtureHitMap(s).plotSize[1] = kPointsPlotH;
        const double x = freqFraction(hz) * kPointsPlotW;
        const double y = (1.0 - (decibels + 12.0) / 24.0) * kPointsPlotH;
        return s->addPoint(0, temporary, -1, x, y);
    }
    std::string lastTitle() {
        CStringArray titles;
        int32_t position = 0;
        base->getHistory(titles, position);
        return titles.count() ? str(titles[titles.count() - 1]) : std::string();
    }
    std::string surfaceName() { return str(product()->getFullName()); }
};

TEST_F(ControlSurfacePoints, ANewBandTakesTheTypeOfItsFrequencyRange) {
    struct Case {
        double hz;
        int type;
    };
    // The product's rules: up to 100 Hz "Lo-shelf", up to 7,000 Hz "Peaking", above "Hi-shelf";
    // a frequency on a boundary takes the first rule that holds it.
    const Case cases[] = {{50, 5}, {100, 5}, {1000, 1}, {7000, 1}, {12000, 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hz);
        write("band-count", 0, 0);
        poll();
        ASSERT_EQ(takeMessage(addBandAt(product(), c.hz, 0.0)), "");
        poll();
        EXPECT_EQ(audioValue("band-count", 0), 1.0);
        EXPECT_EQ(audioValue("mode", 0), c.type);
        EXPECT_NEAR(audioValue("freq", 0), c.hz, c.hz * 1e-9);
        EXPECT_NEAR(audioValue("gain", 0), 1.0, 1e-9);
    }
}

TEST_F(ControlSurfacePoints, ANewBandsBandwidthIsItsDistanceToTheNearestBandThatIsOn) {
    struct Case {
        const char* label;
        double hz;
        bool bandOn;
        double octaves;
    };
    const Case cases[] = {
        {"one octave", 2000.0, true, 1.0},
        {"three octaves: at most 2.5", 8000.0, true, 2.5},
        {"a tenth of an octave: at least 0.25", 1000.0 * std::pow(2.0, 0.1), true, 0.25},
        {"1.7 octaves below", 1000.0 / std::pow(2.0, 1.7), true, 1.7},
        {"no band on", 2000.0, false, 2.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Band 1 at 1 kHz; band 2 nearer to every new band but switched off, so it never counts.
        write("band-count", 0, 2);
        write("freq", 0, 1000.0);
        write("mode", 0, c.bandOn ? 1.0 : 0.0);
        write("freq", 1, c.hz * 1.05);
        write("mode", 1, 0.0);
        poll();
        ASSERT_EQ(takeMessage(addBandAt(product(), c.hz, 0.0)), "");
        poll();
        ASSERT_EQ(audioValue("band-count", 0), 3.0);
        EXPECT_NEAR(audioValue("bw", 2), c.octaves, 1e-9);
    }
}

TEST_F(ControlSurfacePoints, AnAdditionSelectsTheBandAndIsOneUndoStep) {
    CControlSurface* s = product();
    const size_t steps = undoSteps();
    ASSERT_EQ(audioValue("band-count", 0), 5.0);
    ASSERT_EQ(takeMessage(addBandAt(s, 3000.0, 6.0)), "");
    poll();
    EXPECT_EQ(s->modelState().lastAddedPoint, (CPointId{0, 5}));
    EXPECT_EQ(audioValue("band-count", 0), 6.0);
    EXPECT_NEAR(audioValue("freq", 5), 3000.0, 3e-6);
    EXPECT_NEAR(audioValue("gain", 5), dB(6.0), 1e-9);
    EXPECT_EQ(audioValue("mode", 5), 1.0);
    EXPECT_EQ(audioValue("selected", 0), 6.0) << "the band selection holds the new band's index + 1";
    EXPECT_EQ(band()->pointCount, 6);
    EXPECT_EQ(undoSteps(), steps + 1);
    EXPECT_EQ(lastTitle().rfind("Control point add", 0), 0u) << lastTitle();

    // The one step takes the count back, and brings the count and the band's values again.
    CStringArray titles;
    int32_t position = 0;
    base->getHistory(titles, position);
    base->setHistoryPosition(position - 1, true);
    poll();
    EXPECT_EQ(audioValue("band-count", 0), 5.0);
    EXPECT_EQ(band()->pointCount, 5);
    for (const char* name : {"freq", "gain", "mode", "bw"}) write(name, 5, 1.0);
    poll();
    base->setHistoryPosition(position, true);
    poll();
    EXPECT_EQ(audioValue("band-count", 0), 6.0);
    EXPECT_NEAR(audioValue("freq", 5), 3000.0, 3e-6);
    EXPECT_NEAR(audioValue("gain", 5), dB(6.0), 1e-9);
    EXPECT_EQ(audioValue("mode", 5), 1.0);
    EXPECT_EQ(audioValue("bw", 5), 2.5) << "no band is on: the widest snapped bandwidth";
}

TEST_F(ControlSurfacePoints, ASweepPointTakesTheSweepsTypeAndBandwidthWithoutAnUndoStep) {
    CControlSurface* s = product();
    s->sweep().setBandwidth(1.5);
    write("dyn", 5, 0.4); // left over from an earlier band 6
    poll();
    const size_t steps = undoSteps();
    ASSERT_EQ(takeMessage(addBandAt(s, 3000.0, 0.0, true)), "");
    poll();
    EXPECT_EQ(s->modelState().lastAddedPoint, (CPointId{0, 5}));
    EXPECT_EQ(audioValue("band-count", 0), 6.0);
    EXPECT_EQ(audioValue("mode", 5), 16.0) << "the product's sweep auditions a band pass";
    EXPECT_NEAR(audioValue("bw", 5), 1.5, 1e-9);
    EXPECT_EQ(audioValue("dyn", 5), 1.0) << "dynamics reset to the default (100 %)";
    EXPECT_EQ(undoSteps(), steps);

    // A sweep without a filter type of its own gives its point the automatic type.
    addTemplates(kPointsSurface);
    auto* plain = dynamic_cast<CControlSurface*>(add(root, "test-points-surface", "plain-sweep", {}));
    ASSERT_NE(plain, nullptr);
    plain->sweep().setBandwidth(0.75);
    ASSERT_EQ(takeMessage(addBandAt(plain, 12000.0, 0.0, true)), "");
    poll();
    EXPECT_EQ(audioValue("band-count", 0), 7.0);
    EXPECT_EQ(audioValue("mode", 6), 6.0);
    EXPECT_NEAR(audioValue("bw", 6), 0.75, 1e-9);
    EXPECT_EQ(undoSteps(), steps);
}

// The band maximum: the drag-to-add paths call the addition without checking the count, which
// raised it past 32 and wrote the values beyond the last element.
TEST_F(ControlSurfacePoints, AThirtyThirdBandIsRefused) {
    CControlSurface* s = product();
    write("band-count", 0, 32);
    poll();
    ASSERT_EQ(band()->pointCount, 32);
    const size_t steps = undoSteps();
    const double selected = audioValue("selected", 0);
    for (bool temporary : {false, true}) {
        SCOPED_TRACE(temporary);
        ASSERT_EQ(takeMessage(addBandAt(s, 3000.0, 6.0, temporary)), "");
        poll();
        EXPECT_TRUE(s->modelState().lastAddedPoint.isNone());
        EXPECT_EQ(audioValue("band-count", 0), 32.0);
        EXPECT_EQ(band()->pointCount, 32);
        EXPECT_EQ(undoSteps(), steps);
        EXPECT_EQ(audioValue("selected", 0), selected);
    }
    // One band fewer and the addition goes through.
    write("band-count", 0, 31);
    poll();
    ASSERT_EQ(takeMessage(addBandAt(s, 3000.0, 6.0)), "");
    poll();
    EXPECT_EQ(audioValue("band-count", 0), 32.0);
    EXPECT_EQ(s->modelState().lastAddedPoint, (CPointId{0, 31}));
}

TEST_F(ControlSurfacePoints, ABandSwitchesOffAndBackOnToItsType) {
    CControlSurface* s = product();
    auto* recorder = dynamic_cast<kel::test::CEventRecorder*>(
        add(ui, "test:event-recorder", "mode-events",
            {{"targets", surfaceName()}, {"events", "band-mode-changed"}, {"line-args", "index"}}));
    ASSERT_NE(recorder, nullptr);
    write("mode", 1, 5.0);
    write("prev-mode", 1, 0.0);
    poll();
    const size_t steps = undoSteps();
    bool glued = true;
    ASSERT_EQ(takeMessage(s->changeFilterType(CPointId{0, 1}, false, true, glued)), "");
    poll();
    EXPECT_EQ(audioValue("mode", 1), 0.0);
    EXPECT_EQ(audioValue("prev-mode", 1), 5.0);
    EXPECT_FALSE(glued);
    EXPECT_EQ(undoSteps(), steps + 1);
    EXPECT_EQ(lastTitle().rfind("Filter type change", 0), 0u) << lastTitle();
    EXPECT_EQ(recorder->take(), std::vector<std::string>{"band-mode-changed 1"});

    // Back on while the curve's glued positions hold: the caller resets the band's gain.
    fixtureModelState(s).gluedValid = true;
    ASSERT_EQ(takeMessage(s->changeFilterType(CPointId{0, 1}, false, true, glued)), "");
    fixtureModelState(s).gluedValid = false;
    poll();
    EXPECT_TRUE(glued);
    EXPECT_EQ(audioValue("mode", 1), 5.0);
    EXPECT_EQ(audioValue("prev-mode", 1), 5.0) << "the previous type is kept";
    EXPECT_EQ(recorder->take(), std::vector<std::string>{"band-mode-changed 1"});

    // Only enabling a band that is on does nothing at all.
    ASSERT_EQ(takeMessage(s->changeFilterType(CPointId{0, 1}, true, true, glued)), "");
    poll();
    EXPECT_EQ(audioValue("mode", 1), 5.0);
    EXPECT_EQ(undoSteps(), steps + 2);
    EXPECT_TRUE(recorder->take().empty());

    // A band never switched on gets the type of its frequency: band 5 sits at 8 kHz.
    write("mode", 4, 0.0);
    write("prev-mode", 4, 0.0);
    poll();
    ASSERT_EQ(takeMessage(s->changeFilterType(CPointId{0, 4}, true, false, glued)), "");
    poll();
    EXPECT_EQ(audioValue("mode", 4), 6.0);
    EXPECT_EQ(recorder->take(), std::vector<std::string>{"band-mode-changed 4"});
}

TEST_F(ControlSurfacePoints, TheFilterTypePopupOpensOnTheBandsRow) {
    CControlSurface* s = product();
    write("mode", 2, 6.0);
    poll();
    // The drawing left one hit record: band 3 at (300, 100).
    CPointHit hit;
    hit.id = CPointId{0, 2};
    hit.x = 300;
    hit.y = 100;
    hit.left = 294;
    hit.top = 94;
    hit.width = hit.height = 12;
    setHitsInView(s, {hit});
    ASSERT_EQ(takeMessage(s->setAttr(CString("popup-list-tag"), CString("ui:window-app-popup-list"), true)),
              "");
    auto* shared = dynamic_cast<CWindowSharedData*>(editor->findObject(CString("ui.window-shared-data")));
    ASSERT_NE(shared, nullptr);
    const int32_t n = shared->popupCounter() + 1;

    ASSERT_EQ(takeMessage(s->showFilterTypePopup(301, 99)), "");
    EXPECT_TRUE(s->modelState().popupOpen);
    ASSERT_EQ(s->selection()->selected().size(), 1u);
    EXPECT_EQ(s->selection()->selected()[0], (CPointId{0, 2}));
    CObject* popup = editor->findObject(CString((surfaceName() + ".popup-" + std::to_string(n)).c_str()));
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->getAttrInt("selected-item"), 8);
    // The row it names is the band's type in the product's list.
    const std::string listName = str(popup->getAttrString("popup-text-source"));
    auto* list = dynamic_cast<CValueList*>(editor->findObject(CString(listName.c_str())));
    ASSERT_NE(list, nullptr) << listName;
    ASSERT_GT(list->titles().count(), 8);
    EXPECT_EQ(list->fixedItemCount(), 2);
    EXPECT_EQ(str(list->titles()[0]), "[B]Remove filter[/B]");
    EXPECT_EQ(str(list->titles()[2]), "Off");
    EXPECT_EQ(str(list->titles()[8]), "Hi-shelf");
    // The whole list: "Remove filter", the separator, then "Off" and the eighteen filter types in
    // the parameter's order. The parameter's range goes on past them with values kept free
    // ("Reserve"): none of those is offered.
    const char* const types[] = {"Off",        "Peaking",  "Peaking Inv", "Peaking Hrm", "Peaking Plain",
                                 "Lo-shelf",   "Hi-shelf", "Lo-pass 12",  "Hi-pass 12",  "Lo-pass 24",
                                 "Hi-pass 24", "Notch",    "Notch 4",     "Notch 8",     "Peaking 4",
                                 "Peaking 8",  "Bandpass", "Lo-pass 6",   "Hi-pass 6"};
    ASSERT_EQ(list->titles().count(), 2 + int32_t(std::size(types)));
    for (size_t i = 0; i < std::size(types); ++i)
        EXPECT_EQ(str(list->titles()[2 + int32_t(i)]), types[i]) << i;

    // Away from every point nothing opens.
    fixtureModelState(s).popupOpen = false;
    ASSERT_EQ(takeMessage(s->showFilterTypePopup(100, 300)), "");
    EXPECT_FALSE(s->modelState().popupOpen);
}

// A reset puts each bound parameter of the band back to its default, each as an undo entry of its
// own; under the pointer it acts in slider mode only.
TEST_F(ControlSurfacePoints, ResettingABandUnderThePointerRestoresEachParameterAsItsOwnStep) {
    CControlSurface* s = product();
    const std::pair<const char*, double> changed[] = {{"freq", 700.0}, {"gain", dB(6.0)}, {"bw", 1.0},
                                                      {"dyn", 0.5},    {"mode", 3.0},     {"prev-mode", 4.0}};
    for (const auto& [name, value] : changed) write(name, 2, value);
    poll();
    CPointHit hit;
    hit.id = CPointId{0, 2};
    hit.x = 300;
    hit.y = 100;
    hit.left = 294;
    hit.top = 94;
    hit.width = hit.height = 12;
    setHitsInView(s, {hit});
    const size_t steps = undoSteps();
    s->resetPointAt(false, 301, 99);
    poll();
    for (const auto& [name, value] : changed)
        EXPECT_EQ(audioValue(name, 2), value) << name << ": not slider mode";
    EXPECT_EQ(undoSteps(), steps);

    ASSERT_EQ(takeMessage(s->setAttr(CString("is-slider-mode"), CString("true"), true)), "");
    s->resetPointAt(false, 301, 99);
    poll();
    const std::pair<const char*, double> defaults[] = {{"freq", 500.0}, {"gain", 1.0}, {"bw", 2.5},
                                                       {"dyn", 1.0},    {"mode", 0.0}, {"prev-mode", 0.0}};
    for (const auto& [name, value] : defaults) EXPECT_NEAR(audioValue(name, 2), value, 1e-9) << name;
    EXPECT_EQ(undoSteps(), steps + 6);
    EXPECT_NE(lastTitle().find(" reset"), std::string::npos) << lastTitle();
    EXPECT_TRUE(s->hover().hoveredPoint.isNone());
}

TEST_F(ControlSurfacePoints, AChosenRowRetypesTheSelectedBandsOrRemovesOne) {
    CControlSurface* s = product();
    write("mode", 1, 5.0);
    write("mode", 3, 6.0);
    poll();
    s->selection()->clear(false);
    s->selection()->add(CPointId{0, 1}, false);
    s->selection()->add(CPointId{0, 3}, false);
    const size_t steps = undoSteps();
    // Row 2 + 16: "Bandpass" for both, one undo step each.
    ASSERT_EQ(takeMessage(s->applyFilterTypeChoice(18)), "");
    poll();
    EXPECT_EQ(audioValue("mode", 1), 16.0);
    EXPECT_EQ(audioValue("mode", 3), 16.0);
    EXPECT_EQ(undoSteps(), steps + 2);
    // The separator's row does nothing.
    ASSERT_EQ(takeMessage(s->applyFilterTypeChoice(1)), "");
    poll();
    EXPECT_EQ(audioValue("mode", 1), 16.0);
    EXPECT_EQ(undoSteps(), steps + 2);
    // "Remove filter" removes the first selected band only.
    ASSERT_EQ(takeMessage(s->applyFilterTypeChoice(0)), "");
    poll();
    EXPECT_EQ(audioValue("band-count", 0), 4.0);
    EXPECT_NEAR(audioValue("freq", 1), 8000.0, 1e-6) << "the last band took the removed band's place";
    EXPECT_EQ(undoSteps(), steps + 3);
}

} // namespace
} // namespace cstest::controlsurfacepointstest
