// Edits of the product's curve reach the band parameters only through the UI parameters: a
// removal moves the last band into the removed band's place in each group it names, as one undo
// step; a commit writes changed elements in runs of consecutive indices; the hold of a gesture
// keeps the layer's notifications back until it is released.
#include "UI/Support/ControlSurfaceSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace cstest::controlsurfaceeditstest {
namespace {

// The band parameters a removal rewrites, with a distinct plain value per group and band.
struct BandParam {
    const char* name;
    double (*value)(int32_t group, int32_t band);
};
const BandParam kBandParams[] = {
    {"freq", [](int32_t g, int32_t b) { return 100.0 * (b + 1) + 10.0 * g; }},
    {"gain", [](int32_t g, int32_t b) { return dB(b - 2 + 0.5 * g); }},
    {"bw", [](int32_t g, int32_t b) { return 0.5 + 0.25 * b + 0.125 * g; }},
    {"dyn", [](int32_t g, int32_t b) { return 0.1 * (b + 1) + 0.01 * g; }},
    {"mode", [](int32_t g, int32_t b) { return double((b + g) % 18 + 1); }},
    {"prev-mode", [](int32_t g, int32_t b) { return double((b + 2 * g) % 18 + 2); }},
};

class ControlSurfaceEdits : public ControlSurfaceRig {
protected:
    void write(const char* name, int32_t group, int32_t element, double value) {
        writeAudio(name, group, element, value);
    }
    double read(const char* name, int32_t group, int32_t element) {
        return audioParam(name)->values().value(group, element);
    }
    // Five distinct bands in each of the groups.
    void fillBands(std::initializer_list<int32_t> groups) {
        for (int32_t g : groups) {
            write("band-count", g, 0, 5);
            for (const BandParam& p : kBandParams)
                for (int32_t b = 0; b < 5; ++b) write(p.name, g, b, p.value(g, b));
        }
        poll();
    }
    // Runs the loop with the window's render ticks, which drive the surface's interval timers.
    void runRendering(double seconds) {
        CWindowRenderer* window = root->getWindow();
        ASSERT_NE(window, nullptr);
        for (double t = 0; t < seconds - 1e-9; t += 0.025) {
            run(0.025);
            ASSERT_EQ(takeMessage(window->sendEventNoArgs(CString("render"), false)), "");
        }
    }
    void undo() {
        CStringArray titles;
        int32_t position = 0;
        base->getHistory(titles, position);
        base->setHistoryPosition(position - 1, true);
        poll();
    }
    // Per host parameter, the gestures the host saw open and close from the log line `from` on
    // (writes inside a gesture nest their own).
    std::map<std::string, int> outerGestures(size_t from) {
        std::map<std::string, int> opened, depth;
        const std::vector<std::string> lines = host.log().linesStartingWith("Automation.");
        for (size_t i = from; i < lines.size(); ++i) {
            const std::string& line = lines[i];
            const std::string name = line.substr(line.find(' ') + 1);
            if (line.rfind("Automation.BeginGesture", 0) == 0 && depth[name]++ == 0) ++opened[name];
            if (line.rfind("Automation.EndGesture", 0) == 0) --depth[name];
        }
        for (const auto& [name, d] : depth) EXPECT_EQ(d, 0) << name << " left open";
        return opened;
    }
    std::string lastUndoTitle() {
        CStringArray titles;
        int32_t position = 0;
        base->getHistory(titles, position);
        return titles.count() ? str(titles[titles.count() - 1]) : std::string();
    }
};

TEST_F(ControlSurfaceEdits, RemovingABandMovesTheLastIntoItsPlaceAsOneUndoStep) {
    fillBands({0});
    const size_t steps = undoSteps();
    const size_t gestures = host.log().linesStartingWith("Automation.").size();
    ASSERT_EQ(takeMessage(product()->removePoint(CPointId{0, 1}, false, -1, true, nullptr)), "");
    poll();
    EXPECT_EQ(read("band-count", 0, 0), 4.0);
    for (const BandParam& p : kBandParams) {
        SCOPED_TRACE(p.name);
        EXPECT_NEAR(read(p.name, 0, 1), p.value(0, 4), 1e-9) << "band 5 took band 2's place";
        for (int32_t b : {0, 2, 3}) EXPECT_NEAR(read(p.name, 0, b), p.value(0, b), 1e-9) << b;
    }
    EXPECT_EQ(undoSteps(), steps + 1);
    EXPECT_EQ(lastUndoTitle().rfind("Control point remove", 0), 0u) << lastUndoTitle();
    // The host sees one gesture per host parameter touched: type, frequency, bandwidth, gain
    // and dynamics of band 2 in the first group.
    EXPECT_EQ(
        outerGestures(gestures),
        (std::map<std::string, int>{{"1BW2", 1}, {"1Dyn2", 1}, {"1Freq2", 1}, {"1Gain2", 1}, {"1Mode2", 1}}));
    // The surface follows: four points, point 1 where band 5 was.
    ASSERT_EQ(band()->pointCount, 4);
    EXPECT_NEAR(product()->getPointState(CPointId{0, 1})->x, freqFraction(500.0), 1e-9);

    undo();
    EXPECT_EQ(read("band-count", 0, 0), 5.0);
    for (const BandParam& p : kBandParams)
        for (int32_t b = 0; b < 5; ++b) EXPECT_NEAR(read(p.name, 0, b), p.value(0, b), 1e-9) << p.name << b;
    EXPECT_EQ(band()->pointCount, 5);
    EXPECT_NEAR(product()->getPointState(CPointId{0, 1})->x, freqFraction(200.0), 1e-9);
}

TEST_F(ControlSurfaceEdits, RemovingTheLastBandCopiesItOntoItself) {
    fillBands({0});
    ASSERT_EQ(takeMessage(product()->removePoint(CPointId{0, 4}, false, -1, true, nullptr)), "");
    poll();
    EXPECT_EQ(read("band-count", 0, 0), 4.0);
    for (const BandParam& p : kBandParams)
        for (int32_t b = 0; b < 5; ++b) EXPECT_NEAR(read(p.name, 0, b), p.value(0, b), 1e-9) << p.name << b;
}

TEST_F(ControlSurfaceEdits, AGroupListRemovesFromTheListedGroupsOnly) {
    fillBands({0, 1, 2});
    const std::vector<int32_t> groups{0, 2};
    ASSERT_EQ(takeMessage(product()->removePoint(CPointId{0, 1}, false, -1, true, &groups)), "");
    poll();
    for (int32_t g : {0, 2}) {
        EXPECT_EQ(read("band-count", g, 0), 4.0) << g;
        for (const BandParam& p : kBandParams) EXPECT_NEAR(read(p.name, g, 1), p.value(g, 4), 1e-9) << g;
    }
    EXPECT_EQ(read("band-count", 1, 0), 5.0);
    for (const BandParam& p : kBandParams)
        for (int32_t b = 0; b < 5; ++b) EXPECT_NEAR(read(p.name, 1, b), p.value(1, b), 1e-9) << p.name << b;
}

TEST_F(ControlSurfaceEdits, TheSweepRemovesItsBandpassPointsSilently) {
    // The product's sweep adds its temporary points as filter type 16 ("Bandpass").
    fillBands({0, 2});
    write("mode", 0, 1, 16);
    write("mode", 2, 1, 5);
    poll();
    const size_t steps = undoSteps();
    const std::vector<int32_t> groups{0, 2};
    ASSERT_EQ(takeMessage(product()->removePoint(CPointId{0, 1}, true, -1, true, &groups)), "");
    poll();
    EXPECT_EQ(read("band-count", 0, 0), 4.0);
    EXPECT_NEAR(read("freq", 0, 1), kBandParams[0].value(0, 4), 1e-9);
    EXPECT_EQ(read("band-count", 2, 0), 5.0) << "group 2's band is no sweep point";
    EXPECT_EQ(read("mode", 2, 1), 5.0);
    EXPECT_EQ(undoSteps(), steps);
}

// Faults of an unchecked index: with no bands, or with a point beyond the bands in use, a removal
// read element -1 or wrote past the count and lowered it.
TEST_F(ControlSurfaceEdits, ARemovalOutsideTheBandsInUseChangesNothing) {
    fillBands({0});
    write("band-count", 0, 0, 3);
    poll();
    ASSERT_EQ(band()->pointCount, 3);
    ASSERT_EQ(takeMessage(product()->removePoint(CPointId{0, 4}, false, -1, true, nullptr)), "");
    poll();
    EXPECT_EQ(read("band-count", 0, 0), 3.0);
    for (const BandParam& p : kBandParams)
        for (int32_t b = 0; b < 5; ++b) EXPECT_NEAR(read(p.name, 0, b), p.value(0, b), 1e-9) << p.name << b;

    write("band-count", 0, 0, 0);
    poll();
    ASSERT_EQ(band()->pointCount, 0);
    ASSERT_EQ(takeMessage(product()->removePoint(CPointId{0, 0}, false, -1, true, nullptr)), "");
    poll();
    EXPECT_EQ(read("band-count", 0, 0), 0.0) << "a count of 0 stays 0";
    for (const BandParam& p : kBandParams) EXPECT_NEAR(read(p.name, 0, 0), p.value(0, 0), 1e-9) << p.name;
}

TEST_F(ControlSurfaceEdits, ACommitWritesChangedElementsInRuns) {
    write("band-count", 0, 0, 10);
    for (int32_t i = 0; i < 10; ++i) write("gain", 0, i, 1.0);
    poll();
    ASSERT_EQ(band()->pointCount, 10);
    auto* recorder =
        dynamic_cast<kel::test::CEventRecorder*>(add(ui, "test:event-recorder", "recorder",
                                                     {{"targets", "ui.eq-gain-bridge"},
                                                      {"events", "param-change"},
                                                      {"line-args", "element-offset|element-count"}}));
    ASSERT_NE(recorder, nullptr);
    CControlSurface* s = product();
    // Points 3, 4, 5 and 9 raised to +6 dB: three quarters of the -12 .. 12 dB display.
    for (int32_t i : {3, 4, 9, 5}) {
        CControlSurfacePoint* p = s->getPointState(CPointId{0, i});
        p->y = p->paramY = 0.75;
        s->markPointForRefresh(CPointId{0, i});
    }
    recorder->take();
    const size_t steps = undoSteps();
    ASSERT_EQ(takeMessage(s->commitPointMoves()), "");
    // Each write is heard as it is applied and again as the audio side's echo.
    std::vector<std::string> writes = recorder->take();
    writes.erase(std::unique(writes.begin(), writes.end()), writes.end());
    EXPECT_EQ(writes, (std::vector<std::string>{"param-change 3 3", "param-change 9 1"}));
    poll();
    for (int32_t i : {3, 4, 5, 9}) EXPECT_NEAR(audioValue("gain", i), dB(6.0), 1e-9) << i;
    EXPECT_NEAR(audioValue("gain", 6), 1.0, 1e-12);
    // The commit joins the gesture's undo step; the gesture's end submits it.
    EXPECT_EQ(undoSteps(), steps);
    s->undoGroup().commit(CString("Control point position change"));
    poll();
    EXPECT_EQ(undoSteps(), steps + 1);
}

TEST_F(ControlSurfaceEdits, PendingMovesAddTheirDeltasClamped) {
    CControlSurface* s = product();
    CPointMove move;
    move.layer = 0;
    move.point = 2;
    move.moveX = true;
    move.dx = 0.1;
    move.moveY = true;
    move.dy = 0.75; // past the top: clamped to the parameter's maximum
    s->addPendingMove(move);
    const double before = uiParam("ui-param-x")->getNormValue(2).v[0];
    ASSERT_EQ(takeMessage(s->commitPointMoves()), "");
    poll();
    EXPECT_NEAR(uiParam("ui-param-x")->getNormValue(2).v[0], before + 0.1, 1e-9);
    EXPECT_NEAR(audioValue("gain", 2), dB(30.0), 1e-9);
    EXPECT_NEAR(s->getPointState(CPointId{0, 2})->paramY, 42.0 / 24.0, 1e-9);
    EXPECT_EQ(s->getPointState(CPointId{0, 2})->y, 1.0);
    s->undoGroup().discard();
}

TEST_F(ControlSurfaceEdits, AGestureHoldsNotificationsUntilItsReleaseEnds) {
    CControlSurface* s = product();
    auto runningTimers = [s] {
        size_t n = 0;
        for (CObject* child : s->children())
            if (str(child->getShortName()).rfind("unhold-timer", 0) == 0) ++n;
        return n;
    };
    s->beginGestureHold();
    automate("freq", 3, 4000.0);
    EXPECT_NEAR(s->getPointState(CPointId{0, 3})->x, freqFraction(2000.0), 1e-9) << "held";
    ASSERT_EQ(takeMessage(s->endGestureHold()), "");
    EXPECT_TRUE(s->isUnholdPending());
    run(0.0);
    EXPECT_EQ(runningTimers(), 1u);
    runRendering(0.1);
    EXPECT_NEAR(s->getPointState(CPointId{0, 3})->x, freqFraction(2000.0), 1e-9) << "still held after 0.1 s";
    runRendering(0.15);
    EXPECT_FALSE(s->isUnholdPending());
    EXPECT_NEAR(s->getPointState(CPointId{0, 3})->x, freqFraction(4000.0), 1e-9);

    // A second gesture that ends while a release waits lets everything out at once, and the
    // timer starts again for what the next gesture holds.
    s->beginGestureHold();
    automate("freq", 3, 3000.0);
    ASSERT_EQ(takeMessage(s->endGestureHold()), "");
    s->beginGestureHold();
    automate("freq", 4, 9000.0);
    EXPECT_NEAR(s->getPointState(CPointId{0, 3})->x, freqFraction(4000.0), 1e-9);
    ASSERT_EQ(takeMessage(s->endGestureHold()), "");
    EXPECT_TRUE(s->isUnholdPending());
    run(0.0);
    EXPECT_EQ(runningTimers(), 1u);
    EXPECT_NEAR(s->getPointState(CPointId{0, 3})->x, freqFraction(3000.0), 1e-9);
    EXPECT_NEAR(s->getPointState(CPointId{0, 4})->x, freqFraction(9000.0), 1e-9);
    runRendering(0.25);
    EXPECT_FALSE(s->isUnholdPending());
}

} // namespace
} // namespace cstest::controlsurfaceeditstest
