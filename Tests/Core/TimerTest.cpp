// "core:timer" on a run loop with a virtual clock: the rate rules, the phase kept within the
// tolerance, "tick" always delivered on a later turn, nothing after release; and one short run on
// the real clock.
#include "Core/Objects/CEventRegistry.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CObjectTypeRegistry.h"
#include "Core/Objects/CStdEventBridge.h"
#include "Core/Threads/CTimerQueued.h"
#include "Platform/CMainRunLoop.h"
#include "Platform/CRunLoopClock.h"

#include "Core/DefinitionTestSupport.h"
#include "Core/ObjectTestTree.h"
#include "Support/EventRecorder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace timertest {

using namespace kel;
using objtest::SharedRootScope;

namespace {

constexpr double kStart = 100.0;

// What the watchers heard: the loop time of each "tick" delivery.
std::vector<double> g_ticks;
CMainRunLoop* g_loop = nullptr;
// Set by a test: the tick handler destroys this object.
CObject* g_destroyOnTick = nullptr;

// Notes the loop time of each "tick" it hears, then destroys g_destroyOnTick when a test set it.
class CTickWatcher : public kel::test::CEventRecorder {
public:
    CTickWatcher() : CEventRecorder("tick") {
        onHeard = [](const kel::test::CHeardEvent&) -> CError* {
            g_ticks.push_back(g_loop->now());
            if (g_destroyOnTick) {
                CObject* victim = g_destroyOnTick;
                g_destroyOnTick = nullptr;
                victim->destroy();
            }
            return nullptr;
        };
    }
};

void registerTypes() {
    static const bool done = [] {
        static const CObjectCreatorEntry table[] = {
            // A table stops at its first name already taken: the watcher goes first, so that it
            // is there even when the application's table registered "core:timer" before.
            {"test-timer:watcher", createObjectOf<CTickWatcher>, CTickWatcher::registerTypeEvents},
            {"core:timer", createObjectOf<CTimerQueued>, CTimerQueued::registerTypeEvents},
            {"", nullptr, nullptr},
        };
        CError::destroy(CObjectTypeRegistry::registerCreatorTable(table));
        return true;
    }();
    (void)done;
    deftest::registerCoreTypes();
}

using kel::test::takeMessage;

// An editor-like tree on a loop with a virtual clock: root (with registry) > "ui" (the event
// bridge of the main thread) > "timer" and "watcher", the watcher listening to the timer's "tick".
class TimerTest : public ::testing::Test {
protected:
    void SetUp() override {
        registerTypes();
        g_ticks.clear();
        g_destroyOnTick = nullptr;
        loop.bindToCurrentThread();
        loop.setClock(&clock);
        g_loop = &loop;
        root = objtest::makeRoot(poolNew<CEventRegistry>());
        CObject* ui = nullptr;
        ASSERT_EQ(root->addChild(ui, CString("ui:ui-event-bridge"), CString("ui"), false), nullptr);
        CObject* made = nullptr;
        ASSERT_EQ(ui->addChild(made, CString("core:timer"), CString("timer"), false), nullptr);
        timer = dynamic_cast<CTimerQueued*>(made);
        ASSERT_NE(timer, nullptr);
        ASSERT_EQ(ui->addChild(watcher, CString("test-timer:watcher"), CString("watcher"), false), nullptr);
        static_cast<CTickWatcher*>(watcher)->listen(kel::test::text(timer->getFullName()));
    }
    void TearDown() override {
        if (root) root->destroy();
        loop.clear();
        loop.setClock(nullptr);
        g_loop = nullptr;
    }

    std::string set(const char* name, const char* value) {
        return takeMessage(timer->setAttr(CString(name), CString(value), true));
    }
    std::string setDouble(const char* name, double value) {
        return takeMessage(timer->setAttrDouble(CString(name), value, true));
    }
    // Runs the loop until the clock reaches kStart + t, delivering what is posted on the way.
    void runTo(double t) {
        loop.runFor(kStart + t - clock.now());
        loop.runUntilIdle();
    }
    // The tick times relative to the start.
    static std::vector<double> ticks() {
        std::vector<double> out;
        for (double t : g_ticks) out.push_back(t - kStart);
        return out;
    }
    static void expectTicks(const std::vector<double>& expected) {
        const std::vector<double> got = ticks();
        ASSERT_EQ(got.size(), expected.size());
        for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], expected[i], 1e-9) << "tick " << i;
    }

    SharedRootScope shared;
    CVirtualClock clock{kStart};
    CMainRunLoop loop;
    CObject* root = nullptr;
    CTimerQueued* timer = nullptr;
    CObject* watcher = nullptr;
};

} // namespace

TEST_F(TimerTest, RatesAndIntervalsGiveTheirPeriods) {
    struct Case {
        const char* attribute;
        const char* value;
        double interval;
    };
    // fps: 1 / min(fps, 1000), and 1000 s below 0.001 fps; interval: at least 0.001 s. A value
    // that is not a number counts as 0.
    const Case cases[] = {
        {"fps", "40", 0.025},          {"fps", "2.5", 0.4},      {"fps", "1000", 0.001},
        {"fps", "5000", 0.001},        {"fps", "0.001", 1000.0}, {"fps", "0.0009", 1000.0},
        {"fps", "0", 1000.0},          {"fps", "-5", 1000.0},    {"fps", "fast", 1000.0},
        {"interval", "0.3", 0.3},      {"interval", "5", 5.0},   {"interval", "0.001", 0.001},
        {"interval", "0.0001", 0.001}, {"interval", "0", 0.001}, {"interval", "-2", 0.001},
        {"interval", "often", 0.001},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.attribute) + " " + c.value);
        CObject* made = nullptr;
        ASSERT_EQ(root->addChild(made, CString("core:timer"), CString("t"), false), nullptr);
        CTimerQueued* t = static_cast<CTimerQueued*>(made);
        EXPECT_EQ(t->interval(), 0.0);
        EXPECT_FALSE(t->isInstalled());
        EXPECT_EQ(takeMessage(t->setAttr(CString(c.attribute), CString(c.value), true)), "");
        EXPECT_DOUBLE_EQ(t->interval(), c.interval);
        EXPECT_TRUE(t->isInstalled());
        EXPECT_EQ(loop.timerCount(), 1);
        t->destroy();
        EXPECT_EQ(loop.timerCount(), 0);
    }
}

TEST_F(TimerTest, FirstTickComesOneIntervalLaterThenEveryInterval) {
    EXPECT_EQ(set("interval", "0.25"), "");
    runTo(1.1);
    expectTicks({0.25, 0.5, 0.75, 1.0});
    // A new rate starts a new phase: first firing one new period after the change.
    EXPECT_EQ(set("fps", "10"), "");
    runTo(1.45);
    expectTicks({0.25, 0.5, 0.75, 1.0, 1.2, 1.3, 1.4});
}

TEST_F(TimerTest, TheSameRateAgainKeepsThePhase) {
    EXPECT_EQ(set("interval", "0.25"), "");
    runTo(0.1);
    // The same period in other forms: nothing is reinstalled, so the first tick stays at 0.25.
    EXPECT_EQ(set("fps", "4"), "");
    EXPECT_EQ(set("interval", "0.25"), "");
    EXPECT_EQ(setDouble("interval", 0.25), "");
    // Within the tolerance: |new - old| <= (|old| + |new|) * 2.2204461e-16.
    EXPECT_EQ(setDouble("interval", 0.25 * (1.0 + 4.0e-16)), "");
    EXPECT_EQ(set("is-high-precision", "true"), "");
    runTo(0.3);
    expectTicks({0.25});

    // Just beyond the tolerance the timer is reinstalled, one period after the change.
    runTo(0.4);
    EXPECT_EQ(setDouble("interval", 0.25 * (1.0 + 1.0e-15)), "");
    runTo(0.66);
    expectTicks({0.25, 0.65});
}

TEST_F(TimerTest, IsHighPrecisionIsAcceptedAndChangesNothing) {
    const char* values[] = {"true", "false", "0", "1", "anything", ""};
    for (const char* value : values) {
        EXPECT_EQ(set("is-high-precision", value), "") << value;
        EXPECT_EQ(timer->interval(), 0.0);
        EXPECT_FALSE(timer->isInstalled());
    }
    EXPECT_EQ(loop.timerCount(), 0);
}

TEST_F(TimerTest, TickReachesListenersOnALaterTurn) {
    EXPECT_EQ(set("interval", "0.5"), "");
    clock.advance(0.5);
    // The turn that fires the timer delivers nothing yet, although the watcher lives on this
    // very thread: the tick is posted through its bridge.
    EXPECT_EQ(loop.runOnce(), 1);
    EXPECT_TRUE(g_ticks.empty());
    EXPECT_EQ(loop.pendingCallCount(), 1);
    EXPECT_EQ(loop.runOnce(), 1);
    expectTicks({0.5});
}

TEST_F(TimerTest, NoTickAfterRelease) {
    EXPECT_EQ(set("fps", "10"), "");
    runTo(0.35);
    expectTicks({0.1, 0.2, 0.3});
    timer->destroy();
    timer = nullptr;
    EXPECT_EQ(loop.timerCount(), 0);
    runTo(10.0);
    expectTicks({0.1, 0.2, 0.3});
}

TEST_F(TimerTest, ATickHandlerMayDestroyTheTimer) {
    EXPECT_EQ(set("fps", "10"), "");
    g_destroyOnTick = timer;
    timer = nullptr;
    runTo(1.0);
    expectTicks({0.1});
    EXPECT_EQ(loop.timerCount(), 0);
}

TEST_F(TimerTest, ATimerDeletedWithoutReleaseLeavesNoCallback) {
    // Outside any tree, as code that builds and drops a timer on a failure path might.
    CTimerQueued* loose = new CTimerQueued();
    CAttrValue value;
    value.setDouble(0.1);
    EXPECT_EQ(takeMessage(loose->attrInterval(value)), "");
    EXPECT_EQ(loop.timerCount(), 1);
    delete loose;
    EXPECT_EQ(loop.timerCount(), 0);
    runTo(1.0); // would call into the freed object if its timer had stayed
    EXPECT_TRUE(g_ticks.empty());
}

TEST_F(TimerTest, TicksOnTheRealClock) {
    loop.setClock(nullptr);
    EXPECT_EQ(set("fps", "200"), "");
    EXPECT_TRUE(loop.runUntil([] { return g_ticks.size() >= 3; }, 10.0));
    timer->destroy();
    timer = nullptr;
}

} // namespace timertest
