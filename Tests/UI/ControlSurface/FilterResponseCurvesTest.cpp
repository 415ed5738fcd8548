// The editor's response curves of the product's bands: the grid, the Nyquist cut, the exact peak,
// the summed and dynamic curves and the guards against inputs that have no valid grid. The curves
// come from the product's own generator array in the shared tree.
#include "UI/Support/ReadOutSupport.h"

#include "Audio/Channel/CAudioVizData.h"
#include "Support/EventRecorder.h"
#include "UI/Binding/CSampleRateMonitor.h"
#include "UI/ControlSurface/CFilterResponse.h"
#include "UI/Meters/CLevelMeterListener.h"
#include "UI/Views/CWindowSharedData.h"

#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace filterresponsecurvestest {

namespace {

using namespace kel;
using readouttest::dB;

// Each template is created by name through add(). The first wires five bands to the product's
// parameter bridges, a rate monitor and a meter listener, and its inactive-timeout of 0.5 is the
// limit the expiry checks count from. The second names a generator array that is expected to be
// absent, and the third leaves out sample-rate-monitor, so each isolates one missing input.
const char* const kResponseTemplates = R"(
<template name="test-fr">
  <ui:filter-response gen-array="shared::audio.halmfilters" sample-rate-monitor="ui.test-srm"
                      inactive-timeout="0.5" filter-count="5" combo-mode="max" combo-mode-peak="max">
    <ui:ui-param name="filter-type-param" bridge="ui.eq-mode-bridge" group-selector="ui.groupsel"/>
    <ui:ui-param name="freq" genname="freq" bridge="ui.eq-freq-bridge" group-selector="ui.groupsel"/>
    <ui:ui-param name="gain" genname="gain" bridge="ui.eq-gain-bridge" group-selector="ui.groupsel"/>
    <ui:ui-param name="bw" genname="bw" bridge="ui.eq-bw-bridge" group-selector="ui.groupsel"/>
    <ui:level-meter-listener name="env" viz-name="test.env" group-selector="ui.groupsel" init-band-count="5"/>
  </ui:filter-response>
</template>
<template name="test-fr-nogen">
  <ui:filter-response gen-array="shared::audio.no-such-array" sample-rate-monitor="ui.test-srm"
                      filter-count="2" combo-mode="max" combo-mode-peak="max">
    <ui:ui-param name="filter-type-param" bridge="ui.eq-mode-bridge" group-selector="ui.groupsel"/>
    <ui:ui-param name="freq" genname="freq" bridge="ui.eq-freq-bridge" group-selector="ui.groupsel"/>
  </ui:filter-response>
</template>
<template name="test-fr-norate">
  <ui:filter-response gen-array="shared::audio.halmfilters" filter-count="1" combo-mode="max" combo-mode-peak="max">
    <ui:ui-param name="filter-type-param" bridge="ui.eq-mode-bridge" group-selector="ui.groupsel"/>
    <ui:ui-param name="freq" genname="freq" bridge="ui.eq-freq-bridge" group-selector="ui.groupsel"/>
  </ui:filter-response>
</template>)";

// Puts a rate monitor and a five-band response into the product's editor and drives the bands
// through the editor's own parameters. No frequency grid is set here: a test first chooses its
// bands, then calls setResponseRange, and only then reads curves, which are computed when asked
// for.
class FilterResponseCurvesTest : public readouttest::ProductEditorRig {
protected:
    // The order matters: the listener type has to be registered before a template that contains
    // one is created, and the monitor has to exist under the name test-srm, which the template
    // refers to. Each band then starts at type 0 with a gain factor of 1, so a test only sets the
    // bands it is about.
    void SetUp() override {
        readouttest::ProductEditorRig::SetUp();
        CLevelMeterListener::registerTypes();
        addTemplates(kResponseTemplates);
        monitor = dynamic_cast<CSampleRateMonitor*>(
            add(ui, "ui:sample-rate-monitor", "test-srm", {{"interface-client", "ui.interface-client"}}));
        ASSERT_NE(monitor, nullptr);
        fr = dynamic_cast<CFilterResponse*>(add(ui, "test-fr", "test-response", {}));
        ASSERT_NE(fr, nullptr);
        ASSERT_EQ(fr->curveCount(), 5);
        for (int32_t band = 0; band < 5; ++band) setBand(band, 0, 1000.0, 1.0, 1.0);
    }
    // The gain is a linear factor, not decibels: 1.0 leaves the level alone, and tests that think
    // in decibels convert with dB() first.
    void setBand(int32_t band, double type, double freq, double gainFactor, double bw) {
        automate("mode", band, type);
        automate("freq", band, freq);
        automate("gain", band, gainFactor);
        automate("bw", band, bw);
    }
    // Falls back to 44,100 Hz while the monitor has no positive rate, the same default a response
    // without a monitor uses, so expected point counts agree with the curves either way.
    double rate() const { return monitor->processSampleRate > 0 ? monitor->processSampleRate : 44100.0; }

    // Both point to objects created through add(); the fixture never deletes them.
    CSampleRateMonitor* monitor = nullptr;
    CFilterResponse* fr = nullptr;
};

// Before a range is set, a single curve is reported as null but the summary as an empty array, so
// callers must test the two differently. Band numbers outside 0 to 4 also give null.
TEST_F(FilterResponseCurvesTest, freshObjectHasNoPointsAndAnEmptySummary) {
    for (int32_t k = 0; k < 5; ++k) EXPECT_EQ(fr->getFilterResponse(k), nullptr) << k;
    const CArray<double>* sum = fr->getSummaryResponse(false);
    ASSERT_NE(sum, nullptr);
    EXPECT_TRUE(sum->isEmpty());
    EXPECT_EQ(fr->getFilterResponse(5), nullptr);
    EXPECT_EQ(fr->getFilterResponse(-1), nullptr);
}

TEST_F(FilterResponseCurvesTest, bypassBandIsFlatAndPeakShowsItsExactValueAtTheNearestPoint) {
    const int32_t points = 1000;
    const double fmin = 20.0, fmax = 20000.0;
    // Midway between points 400 and 401 (401 by rounding half away from zero).
    const double f = fmin * std::pow(fmax / fmin, 400.5 / (points - 1));
    // This puts the peak at about 319 Hz. Neighbouring grid points are about 0.7 % apart, so the
    // bandwidth has to be this narrow for the curve to fall visibly within one step.
    setBand(1, 1, f, dB(12.0), 0.05);
    fr->setResponseRange(points, fmin, fmax);
    const CArray<double>* flat = fr->getFilterResponse(0);
    ASSERT_NE(flat, nullptr);
    ASSERT_EQ(flat->count(), points);
    // Compared with exactly 0, not within a tolerance: a flat band must add nothing at all to the
    // summary checked below.
    for (double v : *flat) ASSERT_EQ(v, 0.0);
    const CArray<double>* peak = fr->getFilterResponse(1);
    ASSERT_NE(peak, nullptr);
    // Points 400 and 401 lie equally far from the peak on the logarithmic grid. Plain sampling
    // would therefore give both about the same value, below 11.9 dB; the full 12 dB at 401 shows
    // that the exact value was put there.
    EXPECT_NEAR((*peak)[401], 12.0, 1e-6);
    EXPECT_LT((*peak)[400], 11.9);
    EXPECT_LT((*peak)[402], 11.9);
    // The summary is the cascade: the peak plus four flat bands.
    const CArray<double>* sum = fr->getSummaryResponse(false);
    ASSERT_NE(sum, nullptr);
    ASSERT_EQ(sum->count(), points);
    // Steps of 37 still touch both ends of the grid, since 27 * 37 = 999.
    for (int32_t i = 0; i < points; i += 37) EXPECT_DOUBLE_EQ((*sum)[i], (*peak)[i]) << i;
}

TEST_F(FilterResponseCurvesTest, onlyPointsBelowNyquistAreComputed) {
    const double r = rate();
    const int32_t points = 1000;
    // The top is one and a half times the Nyquist frequency, so that part of the grid has to be
    // cut off.
    const double fmin = 20.0, fmax = 1.5 * r / 2.0;
    fr->setResponseRange(points, fmin, fmax);
    int32_t below = 0;
    // Recounts the logarithmic grid independently, with a strict comparison: a point at exactly
    // half the rate does not count. At 44,100 Hz the top is 33,075 Hz and points 0 to 944 lie
    // below 22,050 Hz, so the curve holds 945 values.
    for (int32_t i = 0; i < points; ++i)
        if (fmin * std::pow(fmax / fmin, double(i) / (points - 1)) < r / 2.0) ++below;
    const CArray<double>* c = fr->getFilterResponse(0);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->count(), below);
    EXPECT_LT(below, points);
    // A minimum above half the rate leaves every curve empty.
    fr->setResponseRange(points, r / 2.0 + 1.0, r);
    EXPECT_EQ(fr->getFilterResponse(0), nullptr);
    EXPECT_TRUE(fr->getSummaryResponse(false)->isEmpty());
}

TEST_F(FilterResponseCurvesTest, invalidGridsGiveNoPointsAndNoNaN) {
    setBand(0, 1, 0.0, dB(6.0), 1.0); // an exact-point frequency of 0
    // Each case breaks one condition of a logarithmic grid: at least two points (one point would
    // divide by points - 1 = 0), a maximum above the minimum, a minimum above 0, and finite ends.
    const struct {
        int32_t points;
        double fmin, fmax;
    } cases[] = {{1, 20.0, 20000.0},   {0, 20.0, 20000.0},    {1000, 100.0, 100.0},   {1000, 200.0, 100.0},
                 {1000, 0.0, 20000.0}, {1000, -5.0, 20000.0}, {1000, 20.0, INFINITY}, {1000, NAN, 100.0}};
    for (const auto& c : cases) {
        fr->setResponseRange(c.points, c.fmin, c.fmax);
        for (int32_t k = 0; k < 5; ++k)
            EXPECT_EQ(fr->getFilterResponse(k), nullptr) << c.points << " " << c.fmin;
        EXPECT_TRUE(fr->getSummaryResponse(false)->isEmpty());
    }
    // A valid grid with the band's frequency at 0: the exact point is skipped, the curve is finite.
    fr->setResponseRange(500, 20.0, 20000.0);
    const CArray<double>* c = fr->getFilterResponse(0);
    ASSERT_NE(c, nullptr);
    for (double v : *c) ASSERT_TRUE(std::isfinite(v));
}

TEST_F(FilterResponseCurvesTest, summarySkipsBandsWithoutGeneratorAndKeepsOneSumPerReader) {
    setBand(0, 19, 1000.0, 1.0, 1.0); // no generator for type 19
    setBand(1, 1, 500.0, dB(6.0), 1.0);
    setBand(4, 1, 5000.0, dB(-9.0), 1.0);
    fr->setResponseRange(300, 20.0, 20000.0);
    EXPECT_EQ(fr->getFilterResponse(0), nullptr);
    const CArray<double> b1 = *fr->getFilterResponse(1);
    const CArray<double> b4 = *fr->getFilterResponse(4);
    // The first round repeats the range already set, but no summary has been read yet. The second
    // moves the top to 20,001 Hz, which changes the grid, so both sums have to be built anew.
    for (int order = 0; order < 2; ++order) {
        fr->setResponseRange(300, 20.0, 20000.0 + order); // dirty again
        const CArray<double> b1n = *fr->getFilterResponse(1);
        const CArray<double> b4n = *fr->getFilterResponse(4);
        const bool excludeFirst = order == 0;
        // The two variants are asked for in opposite order in each round. If the sums shared one
        // cached result, the second call would return the first one's values, and one of the
        // rounds would show it.
        const CArray<double> first = *fr->getSummaryResponse(excludeFirst);
        const CArray<double> second = *fr->getSummaryResponse(!excludeFirst);
        const CArray<double>& with = excludeFirst ? second : first;
        const CArray<double>& without = excludeFirst ? first : second;
        ASSERT_EQ(with.count(), 300) << order;
        ASSERT_EQ(without.count(), 300) << order;
        for (int32_t i = 0; i < 300; ++i) {
            // Decibel values of cascaded bands add up. Band 0 has no curve and is skipped, bands 2
            // and 3 are flat, so only bands 1 and 4 remain; passing true leaves out band 4, the
            // last one.
            EXPECT_DOUBLE_EQ(with[i], b1n[i] + b4n[i]) << order << " " << i;
            EXPECT_DOUBLE_EQ(without[i], b1n[i]) << order << " " << i;
        }
    }
    EXPECT_EQ(b1.count(), 300);
    EXPECT_EQ(b4.count(), 300);
}

TEST_F(FilterResponseCurvesTest, dynamicCurveFollowsTheGainAndExpires) {
    setBand(2, 1, 1000.0, dB(12.0), 1.0);
    fr->setResponseRange(200, 20.0, 20000.0);
    auto* shared = dynamic_cast<CWindowSharedData*>(editor->findObject(CString("ui.window-shared-data")));
    ASSERT_NE(shared, nullptr);
    // The window's clock is set before the meter value because lastMeterUpdate is taken from it.
    // Two clocks are kept apart: the meter's own time decides whether a value is older, the
    // window's time decides when the curve expires.
    shared->setTimeStamp(100.0);
    CFilterCurve* c = fr->curve(2);
    fr->setMeterValue(-1, 2, 5.0); // no listener: only the time stamps are taken
    EXPECT_DOUBLE_EQ(c->lastMeterTime, 5.0);
    EXPECT_DOUBLE_EQ(c->lastMeterUpdate, 100.0);
    fr->setMeterValue(-1, 2, 4.0); // older: ignored
    EXPECT_DOUBLE_EQ(c->lastMeterTime, 5.0);

    // The gain is written directly because no listener delivers one here, so the changed flag has
    // to be set with it to have the dynamic curve rebuilt.
    c->dynamicGain = 0.5;
    c->changed = true;
    const CArray<double>* d = fr->getDynamicResponse(2);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->count(), 200);
    // The dynamic curve blends the band's magnitude with unity: magnitude * gain + (1 - gain).
    // Where the band lifts by 12 dB the magnitude is about 3.98, so a gain of 0.5 gives 2.49, or
    // about 7.9 dB.
    for (int32_t i = 0; i < 200; ++i)
        EXPECT_NEAR((*d)[i], 20.0 * std::log10(std::sqrt(c->magSq[i]) * 0.5 + 0.5), 1e-12) << i;

    c->dynamicGain = 0.99;
    c->changed = true;
    // Compares pointers, not values: with the gain this close to 1 the static curve itself is
    // handed out. The blend would differ by less than 0.1 dB at a 12 dB peak.
    EXPECT_EQ(fr->getDynamicResponse(2), fr->getFilterResponse(2));

    // 100, 100.5 and 0.5 are exact in binary, so this really tests the boundary: an age equal to
    // the timeout still shows the curve, and anything beyond it gives null.
    shared->setTimeStamp(100.5); // exactly at the timeout
    EXPECT_NE(fr->getDynamicResponse(2), nullptr);
    shared->setTimeStamp(100.5000001);
    EXPECT_EQ(fr->getDynamicResponse(2), nullptr);
}

// A listener delivers all bands at once: every band whose gain moved rebuilds its dynamic curve,
// not only the band that triggered the call.
TEST_F(FilterResponseCurvesTest, meterValuesReachEveryBandWhoseGainChanged) {
    setBand(0, 1, 200.0, dB(6.0), 1.0);
    setBand(3, 1, 3000.0, dB(9.0), 1.0);
    fr->setResponseRange(100, 20.0, 20000.0);
    auto* shared = dynamic_cast<CWindowSharedData*>(editor->findObject(CString("ui.window-shared-data")));
    ASSERT_NE(shared, nullptr);
    shared->setTimeStamp(10.0);
    // The template's only listener has index 0, which is the first argument of the setMeterValue
    // calls below.
    ASSERT_EQ(fr->listeners.count(), 1);
    CLevelMeterListener* env = fr->listeners[0];
    // Hands the listener a level for one band. The name passed to onVizData is the viz-name from
    // the template.
    auto feed = [env](int32_t band, double level) {
        CAudioVizDataMeter m;
        m.channel = 0;
        m.band = band;
        m.group = 0;
        m.level1 = level;
        m.level2 = level;
        m.displayTime = 2.0;
        env->onVizData(CString("test.env"), &m);
    };
    feed(0, 0.5);
    feed(3, 0.5);
    fr->setMeterValue(0, 0, 1.0);
    fr->setMeterValue(0, 3, 1.0);
    ASSERT_NE(fr->getDynamicResponse(3), nullptr);
    EXPECT_NE(fr->getDynamicResponse(3), fr->getFilterResponse(3));
    // Band 3's gain moves while only band 0 reports.
    feed(3, 0.25);
    ASSERT_DOUBLE_EQ(env->bandLevel(3), 0.25);
    // The time has to be later than the 1.0 band 0 already took, since an older value is ignored.
    fr->setMeterValue(0, 0, 2.0);
    EXPECT_DOUBLE_EQ(fr->curve(3)->dynamicGain, 0.25);
    const CArray<double>* d = fr->getDynamicResponse(3);
    ASSERT_NE(d, nullptr);
    const CFilterCurve* c = fr->curve(3);
    // With a gain of 0.25 the unity share is 0.75: where band 3 lifts by 9 dB, 2.82 * 0.25 + 0.75
    // = 1.45, about 3.3 dB.
    for (int32_t i = 0; i < d->count(); i += 7)
        EXPECT_NEAR((*d)[i], 20.0 * std::log10(std::sqrt(c->magSq[i]) * 0.25 + 0.75), 1e-12) << i;
}

TEST_F(FilterResponseCurvesTest, changesMarkOnlyTheirCurvesAndAnnounceThemselves) {
    // The recorder's type must be known before add() can create one from its tag.
    kel::test::CEventRecorder::registerType();
    for (int32_t band : {0, 2, 4}) setBand(band, 1, 300.0 * (band + 1), dB(6.0), 1.0);
    auto* recorder = dynamic_cast<kel::test::CEventRecorder*>(add(
        ui, "test:event-recorder", "fr-recorder", {{"targets", "ui.test-response"}, {"events", "update"}}));
    ASSERT_NE(recorder, nullptr);
    fr->setResponseRange(400, 20.0, 20000.0);
    EXPECT_EQ(recorder->heard.size(), 1u);
    // Setting the same range again announces nothing, so the count stays at 1.
    fr->setResponseRange(400, 20.0, 20000.0);
    EXPECT_EQ(recorder->heard.size(), 1u);
    // Read after the range is set and before any curve is asked for, so the one build counted next
    // happens inside getSummaryResponse.
    const int32_t builds = fr->trigTableBuilds();
    ASSERT_NE(fr->getSummaryResponse(false), nullptr);
    EXPECT_EQ(fr->trigTableBuilds(), builds + 1); // three curves of biquads, one set of tables
    for (int32_t k = 0; k < 5; ++k) EXPECT_FALSE(fr->curve(k)->dirty) << k;

    recorder->heard.clear();
    // One band's gain changes: only its curve becomes dirty, and since the grid is the same, the
    // next read reuses the tables. At least one update is required; the exact number is left open.
    automate("gain", 2, dB(-3.0));
    EXPECT_GE(recorder->heard.size(), 1u);
    for (int32_t k = 0; k < 5; ++k) EXPECT_EQ(fr->curve(k)->dirty, k == 2) << k;
    fr->getSummaryResponse(false);
    EXPECT_EQ(fr->trigTableBuilds(), builds + 1);
    // Band 2 sits at 900 Hz, so its cut of 3 dB hardly reaches the first point at 20 Hz.
    EXPECT_NEAR((*fr->getFilterResponse(2))[0], 0.0, 0.5);

    // A zoom: every curve again, on one new set of tables.
    fr->setResponseRange(400, 40.0, 20000.0);
    for (int32_t k = 0; k < 5; ++k) EXPECT_TRUE(fr->curve(k)->dirty) << k;
    fr->getSummaryResponse(true);
    EXPECT_EQ(fr->trigTableBuilds(), builds + 2);
}

// Without a sample-rate monitor the curves are drawn at 44,100 Hz rather than not at all.
TEST_F(FilterResponseCurvesTest, missingMonitorTakesTheDefaultRate) {
    auto* other = dynamic_cast<CFilterResponse*>(add(ui, "test-fr-norate", "test-response-norate", {}));
    ASSERT_NE(other, nullptr);
    const int32_t points = 500;
    // The top must exceed 22,050 Hz for the count to reveal the rate: at 44,100 Hz 478 of the 500
    // points remain, at 48,000 Hz it would be 484.
    const double fmin = 20.0, fmax = 30000.0;
    other->setResponseRange(points, fmin, fmax);
    int32_t below = 0;
    for (int32_t i = 0; i < points; ++i)
        if (fmin * std::pow(fmax / fmin, double(i) / (points - 1)) < 22050.0) ++below;
    const CArray<double>* c = other->getFilterResponse(0);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->count(), below);
}

TEST_F(FilterResponseCurvesTest, missingGeneratorArrayEmptiesTheCurveAndKeepsItDirty) {
    auto* other = dynamic_cast<CFilterResponse*>(add(ui, "test-fr-nogen", "test-response-nogen", {}));
    ASSERT_NE(other, nullptr);
    other->setResponseRange(100, 20.0, 20000.0);
    EXPECT_EQ(other->getFilterResponse(0), nullptr);
    // The curve stays dirty, so the empty result does not count as computed.
    EXPECT_TRUE(other->curve(0)->dirty);
}

// The band count: "filter-count" below 2 or absent gives one band; an active count parameter's
// rounded value wins over the attribute and follows the parameter.
TEST_F(FilterResponseCurvesTest, filterCountAttributeAndCountParameter) {
    addTemplates(R"(
<template name="test-fr-count">
  <ui:filter-response gen-array="shared::audio.halmfilters" sample-rate-monitor="ui.test-srm"
                      combo-mode="max" combo-mode-peak="max">
    <ui:ui-param name="freq" genname="freq" bridge="ui.eq-freq-bridge" group-selector="ui.groupsel"/>
  </ui:filter-response>
</template>
<template name="test-fr-countparam">
  <ui:filter-response gen-array="shared::audio.halmfilters" sample-rate-monitor="ui.test-srm"
                      combo-mode="max" combo-mode-peak="max" filter-count="2">
    <ui:ui-param name="filter-count-param" bridge="ui.eq-band-count-bridge" group-selector="ui.groupsel"/>
    <ui:ui-param name="freq" genname="freq" bridge="ui.eq-freq-bridge" group-selector="ui.groupsel"/>
  </ui:filter-response>
</template>)");
    const struct {
        const char* name;
        const char* count; // null: attribute absent
        int32_t curves;
    } cases[] = {{"fc-absent", nullptr, 1},
                 {"fc-zero", "0", 1},
                 {"fc-one", "1", 1},
                 {"fc-minus", "-3", 1},
                 {"fc-seven", "7", 7}};
    for (const auto& c : cases) {
        std::map<std::string, std::string> attrs;
        if (c.count) attrs["filter-count"] = c.count;
        auto* made = dynamic_cast<CFilterResponse*>(add(ui, "test-fr-count", c.name, attrs));
        ASSERT_NE(made, nullptr) << c.name;
        EXPECT_EQ(made->curveCount(), c.curves) << c.name;
    }
    // Set to 3 before the object exists, so that the result differs from the attribute's 2; the
    // change to 6 afterwards shows that a living object adjusts its curves.
    automate("band-count", 0, 3.0);
    auto* counted = dynamic_cast<CFilterResponse*>(add(ui, "test-fr-countparam", "fc-param", {}));
    ASSERT_NE(counted, nullptr);
    EXPECT_EQ(counted->curveCount(), 3);
    automate("band-count", 0, 6.0);
    EXPECT_EQ(counted->curveCount(), 6);
}

// Spline filters come before the bands: a spline parameter filed after a band parameter is
// reported, with the object's name, and stays registered.
TEST_F(FilterResponseCurvesTest, aSplineParameterAfterABandParameterIsReported) {
    addTemplates(R"(
<template name="test-fr-spline">
  <ui:filter-response gen-array="shared::audio.halmfilters" sample-rate-monitor="ui.test-srm"
                      combo-mode="max" combo-mode-peak="max" filter-count="2" spline-filters="curve">
    <ui:ui-param name="freq" genname="freq" bridge="ui.eq-freq-bridge" group-selector="ui.groupsel"/>
    <ui:ui-param name="curve" genname="curve" is-spline="true" bridge="ui.eq-gain-bridge" group-selector="ui.groupsel"/>
  </ui:filter-response>
</template>)");
    // Capturing has to start before the object is created, because the reports are written while
    // its parameters are filed. Other log lines are filtered out by the word "precedence".
    test::CLogCapture log;
    auto* made = dynamic_cast<CFilterResponse*>(add(ui, "test-fr-spline", "fr-spline", {}));
    ASSERT_NE(made, nullptr);
    std::vector<std::string> reports;
    for (const std::string& line : log.lines())
        if (line.find("precedence") != std::string::npos) reports.push_back(line);
    // "freq" (a band parameter at index 0, below the one spline filter) and "curve" (a spline
    // parameter at index 1) both stand in the wrong place.
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_NE(reports[0].find("Invalid filter 'freq' precedence. // ui.fr-spline"), std::string::npos)
        << reports[0];
    EXPECT_NE(reports[1].find("Invalid filter 'curve' precedence. // ui.fr-spline"), std::string::npos)
        << reports[1];
    // Both stay filed: one spline filter and two bands.
    EXPECT_EQ(made->curveCount(), 3);
}

} // namespace

} // namespace filterresponsecurvestest
