// Update timers, their groups and interval timers, on virtual time: periods from rates and
// intervals, the order of a pass, timers that come and go during a pass, a failing tick, and an
// interval timer bound to a window's renders.
#include "UI/Support/WindowTestSupport.h"

#include <cmath>

namespace updatetimertest {

namespace {

using kel::CAttrMap;
using kel::CError;
using kel::CObject;
using kel::CString;
using kel::CUpdateTimer;
using kel::CUpdateTimerGroup;
using wintest::tickLog;

// The editor: shared data, a tick recorder, and the timers given (inside "ui").
std::string timersXml(const std::string& timers) {
    return "<editor><ui:ui-event-bridge name=\"ui\">"
           "<ui:window-shared-data name=\"window-shared-data\"/>"
           "<test:tick-recorder name=\"recorder\"/>" +
           timers + "</ui:ui-event-bridge></editor>";
}

class UpdateTimerTest : public wintest::WindowFixture {
protected:
    CUpdateTimer* timer(const char* name) { return find<CUpdateTimer>((std::string("ui.") + name).c_str()); }
    void listenTo(std::initializer_list<const char*> names) {
        auto* recorder = find<wintest::CTickRecorder>("ui.recorder");
        for (const char* n : names) recorder->listen(std::string("ui.") + n);
    }
    std::string set(CObject* object, const char* attribute, const char* value) {
        return editor.set(object, attribute, value);
    }
};

TEST_F(UpdateTimerTest, RatesAndIntervalsGiveTheirPeriods) {
    editor.buildOk(timersXml("<ui:update-timer name=\"t\"/>"));
    CUpdateTimer* t = timer("t");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->period(), -1); // neither rate nor interval: in no group
    struct Case {
        const char* attribute;
        const char* value;
        int32_t period;
    };
    // Rates: floor(1000 / rate + 0.5) with the rate clamped to [0.001, 1000]; intervals: seconds
    // rounded to ms, at least 1.
    const Case cases[] = {
        {"fps", "20", 50},         {"fps", "30", 33},        {"fps", "40", 25},
        {"fps", "50", 20},         {"fps", "60", 17},        {"fps", "72", 14},
        {"fps", "1000", 1},        {"fps", "5000", 1},       {"fps", "0", 1000000},
        {"fps", "-3", 1000000},    {"fps", "fast", 1000000}, {"interval", "0", 1},
        {"interval", "0.0004", 1}, {"interval", "-2", 1},    {"interval", "0.3", 300},
        {"interval", "0.0015", 2},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(set(t, c.attribute, c.value), "") << c.attribute << " " << c.value;
        EXPECT_EQ(t->period(), c.period) << c.attribute << " " << c.value;
        // The timer sits in the group of its period, and only there.
        CUpdateTimerGroup* group = shared()->findTimerGroup(c.period);
        ASSERT_NE(group, nullptr) << c.value;
        EXPECT_EQ(group->timers().count(), 1);
        EXPECT_EQ(group->timers()[0], t);
        EXPECT_EQ(group->interval(), c.period);
    }
    // The groups of earlier periods went with their last timer.
    EXPECT_EQ(shared()->findTimerGroup(25), nullptr);
    EXPECT_EQ(shared()->findTimerGroup(1000000), nullptr);
}

TEST_F(UpdateTimerTest, TimerWithoutRateNeverTicks) {
    editor.buildOk(timersXml("<ui:update-timer name=\"idle\" order-asc=\"3\"/>"));
    listenTo({"idle"});
    run(5.0);
    EXPECT_TRUE(tickLog().ticks.empty());
    EXPECT_EQ(timer("idle")->period(), -1);
    EXPECT_EQ(timer("idle")->orderAsc(), 3);
}

// Timers with order 1000, 0 (A, defined first) and 0 (B): A, B, then the order-1000 one, each
// pass, every 25 ms.
TEST_F(UpdateTimerTest, PassTicksInAscendingOrderOldestFirstAmongEquals) {
    editor.buildOk(timersXml("<ui:update-timer name=\"render\" fps=\"40\" order-asc=\"1000\"/>"
                             "<ui:update-timer name=\"a\" fps=\"40\" order-asc=\"0\"/>"
                             "<ui:update-timer name=\"b\" fps=\"40\" order-asc=\"0\"/>"));
    listenTo({"render", "a", "b"});
    run(0.060); // passes at 25 and 50 ms
    const std::vector<std::string> pass = {"ui.a", "ui.b", "ui.render"};
    std::vector<std::string> expected = pass;
    expected.insert(expected.end(), pass.begin(), pass.end());
    EXPECT_EQ(tickLog().ticks, expected);
    ASSERT_EQ(tickLog().times.size(), 6u);
    EXPECT_NEAR(tickLog().times[0] - kStart, 0.025, 1e-9);
    EXPECT_NEAR(tickLog().times[3] - kStart, 0.050, 1e-9);
}

TEST_F(UpdateTimerTest, RateGivingTheSamePeriodKeepsThePlace) {
    editor.buildOk(timersXml("<ui:update-timer name=\"a\" fps=\"40\"/>"
                             "<ui:update-timer name=\"b\" fps=\"40\"/>"));
    listenTo({"a", "b"});
    // 40.4 per second is 25 ms as well: A stays where it was, ahead of B in the pass. Moved out
    // and back in, it would stand as the newest and tick after B.
    ASSERT_EQ(set(timer("a"), "fps", "40.4"), "");
    run(0.030);
    EXPECT_EQ(tickLog().ticks, (std::vector<std::string>{"ui.a", "ui.b"}));
    // A real change of period does move it: back to 25 ms it now ticks after B.
    ASSERT_EQ(set(timer("a"), "fps", "20"), "");
    ASSERT_EQ(set(timer("a"), "fps", "40"), "");
    tickLog().ticks.clear();
    run(0.025);
    EXPECT_EQ(tickLog().ticks, (std::vector<std::string>{"ui.b", "ui.a"}));
}

TEST_F(UpdateTimerTest, TimerReleasedBeforeItsTurnIsNotTicked) {
    editor.buildOk(timersXml("<ui:update-timer name=\"a\" fps=\"40\"/>"
                             "<ui:update-timer name=\"b\" fps=\"40\"/>"
                             "<ui:update-timer name=\"c\" fps=\"40\" order-asc=\"5\"/>"));
    listenTo({"a", "b", "c"});
    tickLog().onTick = [this](const std::string& name) -> CError* {
        if (name == "ui.a") {
            if (CUpdateTimer* b = timer("b")) b->destroy();
        }
        return nullptr;
    };
    run(0.060); // passes at 25 and 50 ms
    EXPECT_EQ(tickLog().ticks, (std::vector<std::string>{"ui.a", "ui.c", "ui.a", "ui.c"}));
}

TEST_F(UpdateTimerTest, TimerCreatedDuringAPassFirstTicksInTheNext) {
    editor.buildOk(timersXml("<ui:update-timer name=\"a\" fps=\"40\"/>"
                             "<ui:update-timer name=\"z\" fps=\"40\" order-asc=\"9\"/>"));
    listenTo({"a", "z"});
    tickLog().onTick = [this](const std::string& name) -> CError* {
        if (name != "ui.a" || timer("new")) return nullptr;
        CObject* ui = editor.root->findObject(CString("ui"));
        CAttrMap attributes;
        attributes.findOrInsert(CString("fps"))->value.setInt(40);
        CUpdateTimer* made = nullptr;
        if (CError* error =
                ui->createChild(made, CString("ui:update-timer"), CString("new"), false, &attributes))
            return error;
        find<wintest::CTickRecorder>("ui.recorder")->listen("ui.new");
        return nullptr;
    };
    run(0.060); // passes at 25 and 50 ms
    // Not in the pass that made it; in the next, after A, which was added before it.
    EXPECT_EQ(tickLog().ticks, (std::vector<std::string>{"ui.a", "ui.z", "ui.a", "ui.new", "ui.z"}));
}

TEST_F(UpdateTimerTest, FailingTickEndsThePassAndIsLoggedOnce) {
    editor.buildOk(timersXml("<ui:update-timer name=\"a\" fps=\"40\"/>"
                             "<ui:update-timer name=\"b\" fps=\"40\"/>"
                             "<ui:update-timer name=\"c\" fps=\"40\" order-asc=\"1\"/>"));
    listenTo({"a", "b", "c"});
    int failures = 1;
    tickLog().onTick = [&failures](const std::string& name) -> CError* {
        if (name != "ui.b" || failures == 0) return nullptr;
        --failures;
        return kel::chainError(nullptr, KEL_LOC("Test/Tick", 1), CString("ui.b"), CString("tick refused"));
    };
    kel::test::CLogCapture capture;
    run(0.060); // passes at 25 and 50 ms
    EXPECT_EQ(tickLog().ticks, (std::vector<std::string>{"ui.a", "ui.b", "ui.a", "ui.b", "ui.c"}));
    int logged = 0;
    for (const std::string& line : capture.lines()) logged += line.find("tick refused") != std::string::npos;
    EXPECT_EQ(logged, 1);
}

// The group's last timer goes from inside the group's own pass: the group stays until the pass
// has returned (AddressSanitizer sees any use of it after that), and the period works again.
TEST_F(UpdateTimerTest, GroupEmptiedDuringItsPassOutlivesThePass) {
    editor.buildOk(timersXml("<ui:update-timer name=\"a\" fps=\"40\"/>"
                             "<ui:update-timer name=\"b\" fps=\"40\"/>"));
    listenTo({"a", "b"});
    tickLog().onTick = [this](const std::string& name) -> CError* {
        if (name != "ui.a") return nullptr;
        timer("b")->destroy();
        timer("a")->destroy();
        return nullptr;
    };
    run(0.030);
    EXPECT_EQ(tickLog().ticks, (std::vector<std::string>{"ui.a"}));
    EXPECT_EQ(shared()->findTimerGroup(25), nullptr);
    // The emptied group is gone from the tree once its bridged release ran.
    EXPECT_EQ(editor.root->findObject(CString("ui.window-shared-data.group-timer")), nullptr);
    tickLog().onTick = nullptr;
    CObject* ui = editor.root->findObject(CString("ui"));
    CAttrMap attributes;
    attributes.findOrInsert(CString("fps"))->value.setInt(40);
    CUpdateTimer* again = nullptr;
    ASSERT_EQ(kel::test::takeMessage(
                  ui->createChild(again, CString("ui:update-timer"), CString("again"), false, &attributes)),
              "");
    find<wintest::CTickRecorder>("ui.recorder")->listen("ui.again");
    run(0.025);
    EXPECT_EQ(tickLog().ticks, (std::vector<std::string>{"ui.a", "ui.again"}));
}

// A window whose render timer runs at 30 per second (every 33 ms) and an interval timer of 1 s in
// its root view: renders come at 33 ms steps, so the interval timer ticks at the first render at
// or after 1 s since its last tick: 31 x 33 = 1023 ms, then 62 x 33 = 2046 ms.
TEST_F(UpdateTimerTest, IntervalTimerTicksOnTheFirstRenderAfterItsInterval) {
    editor.buildOk(
        "<editor><ui:ui-event-bridge name=\"ui\">"
        "<ui:window-shared-data name=\"window-shared-data\"/>"
        "<ui:dynamic-palette name=\"palette\"/>"
        "<test:probe-window name=\"main-window\">"
        "<ui:update-timer name=\"render-timer\" fps=\"30\" order-asc=\"1000\"/></test:probe-window>"
        "<test:render-driver name=\"driver\" window=\"ui.main-window\"/>"
        "<ui:view name=\"root\" is-root-view=\"true\" window=\"ui.main-window\" width=\"40\" "
        "height=\"30\"><ui:interval-timer name=\"slow\" interval=\"1.0\"/></ui:view>"
        "<test:tick-recorder name=\"recorder\" targets=\"ui.root.slow\"/>"
        "</ui:ui-event-bridge></editor>");
    EXPECT_DOUBLE_EQ(find<kel::CIntervalTimer>("ui.root.slow")->interval(), 1.0);
    run(2.1);
    ASSERT_EQ(tickLog().times.size(), 2u);
    EXPECT_NEAR(tickLog().times[0] - kStart, 1.023, 1e-6);
    EXPECT_NEAR(tickLog().times[1] - kStart, 2.046, 1e-6);
    // The render driver kept the shared clock on the loop's time, and gave the window a headless
    // content surface.
    EXPECT_NEAR(shared()->getTimeStamp() - kStart, 63 * 0.033, 1e-6);
    auto* window = find<kel::CWindowRenderer>("ui.main-window");
    ASSERT_NE(window->contentSurface(), nullptr);
    EXPECT_STREQ(window->contentSurface()->display().backendName(), "headless");
}

TEST_F(UpdateTimerTest, IntervalTimerOutsideAWindowLogsAndNeverTicks) {
    kel::test::CLogCapture capture;
    editor.buildOk("<editor><ui:ui-event-bridge name=\"ui\">"
                   "<ui:window-shared-data name=\"window-shared-data\"/>"
                   "<ui:dynamic-palette name=\"palette\"/>"
                   "<ui:view name=\"root\" is-root-view=\"true\" width=\"40\" height=\"30\">"
                   "<ui:interval-timer name=\"slow\" interval=\"x\"/></ui:view>"
                   "</ui:ui-event-bridge></editor>");
    EXPECT_EQ(find<kel::CIntervalTimer>("ui.root.slow")->interval(), 0.0);
    bool logged = false;
    for (const std::string& line : capture.lines())
        logged = logged ||
                 line.find("No parent CView for the interval timer! // ui.root.slow") != std::string::npos;
    EXPECT_TRUE(logged);
}

} // namespace

} // namespace updatetimertest
