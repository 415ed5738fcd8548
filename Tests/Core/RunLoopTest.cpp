// The main run loop: turn structure, posting from other threads, timers on a virtual clock, the
// loop's thread, and the test pumps.
#include "Platform/CMainRunLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace runlooptest {

using namespace kel;

namespace {

// Gives each test a fresh loop on a virtual clock that starts at 100 seconds, so due times are
// exact and waiting takes no real time. Tests that need real time detach the clock first. The
// clock is declared before the loop and so outlives it, which matters because the loop is handed
// its address.
class RunLoopTest : public ::testing::Test {
protected:
    void SetUp() override { loop.setClock(&clock); }

    CVirtualClock clock{100.0};
    CMainRunLoop loop;
};

TEST_F(RunLoopTest, PostedCallsRunInOrderOnLaterTurns) {
    std::vector<int> order;
    loop.post([&] {
        order.push_back(1);
        // Posted from inside a turn: must not run nested or in the same turn.
        loop.post([&] { order.push_back(3); });
    });
    loop.post([&] { order.push_back(2); });
    EXPECT_EQ(loop.pendingCallCount(), 2);
    // The result counts the calls that ran. The one posted during this turn is left out and waits
    // for the next.
    EXPECT_EQ(loop.runOnce(), 2);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_EQ(loop.runOnce(), 1);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(loop.runOnce(), 0);
}

// A modal dialog pumps the loop inside a call of its own: the calls posted before it, behind it
// in the same turn (a display's pump among them), run in that nested loop, in their order and
// before what was posted since, and once only.
TEST_F(RunLoopTest, ANestedLoopRunsTheCallsItsOwnTurnStillHolds) {
    std::vector<int> order;
    bool sawSecond = false;
    loop.post([&] {
        order.push_back(1);
        loop.post([&] { order.push_back(4); });
        // The condition is false at first, with only 1 recorded. The nested loop then runs the two
        // calls still held by the outer turn, which brings the size to 3, even though the time
        // limit is zero.
        loop.runUntil([&] { return (sawSecond = order.size() >= 3); }, 0.0);
        EXPECT_TRUE(sawSecond);
        // Runs the call that records 4, which was posted from inside this one, before 5 is added.
        loop.runUntilIdle();
        order.push_back(5);
    });
    loop.post([&] { order.push_back(2); });
    loop.post([&] { order.push_back(3); });
    // The outer turn counts only its first call, since the nested loop has already taken the other
    // two.
    EXPECT_EQ(loop.runOnce(), 1);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(loop.runUntilIdle(), 0);
}

TEST_F(RunLoopTest, RunUntilIdleFollowsChainsOfPosts) {
    int depth = 0;
    // The function captures itself by reference and must outlive each posted copy. It posts again
    // while depth is below 10, so the tenth run ends the chain.
    std::function<void()> step = [&] {
        if (++depth < 10) loop.post(step);
    };
    loop.post(step);
    EXPECT_EQ(loop.runUntilIdle(), 10);
    EXPECT_EQ(depth, 10);
    EXPECT_EQ(loop.pendingCallCount(), 0);
}

TEST_F(RunLoopTest, RunUntilIdleIsBoundedForACallThatRepostsItself) {
    int runs = 0;
    std::function<void()> forever = [&] {
        ++runs;
        loop.post(forever);
    };
    loop.post(forever);
    EXPECT_EQ(loop.runUntilIdle(50), 50);
    EXPECT_EQ(runs, 50);
    // After the fiftieth run one more call is pending, and it refers to locals of this test.
    // Clearing drops it before they go out of scope.
    loop.clear();
}

TEST_F(RunLoopTest, PostsFromManyThreadsAllRunOnTheLoopThreadInPerThreadOrder) {
    constexpr int kThreads = 4;
    constexpr int kPerThread = 2000;
    // Binding before the threads start fixes this thread as the loop's, whatever the posting
    // threads do first.
    loop.bindToCurrentThread();
    // These lists and the total need no lock, because the posted calls are expected to run on this
    // thread only. The atomic counter records any call that does not.
    std::vector<std::vector<int>> seen(kThreads);
    std::atomic<int> offThread{0};
    int total = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                loop.post([&, t, i] {
                    if (!loop.isLoopThread()) offThread.fetch_add(1);
                    seen[t].push_back(i);
                    ++total;
                });
            }
        });
    }
    EXPECT_TRUE(loop.runUntil([&] { return total == kThreads * kPerThread; }, 30.0));
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(offThread.load(), 0);
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(int(seen[t].size()), kPerThread);
        // Order is checked within each posting thread only; how the threads interleave is left
        // open.
        for (int i = 0; i < kPerThread; ++i) ASSERT_EQ(seen[t][i], i);
    }
}

TEST_F(RunLoopTest, OneShotTimerFiresOnceAtItsTime) {
    std::vector<double> firings;
    const auto id = loop.addTimer(0.5, 0.0, [&] { firings.push_back(loop.now()); });
    // Zero is not a valid timer id.
    ASSERT_NE(id, 0u);
    loop.runFor(0.4);
    EXPECT_TRUE(firings.empty());
    EXPECT_DOUBLE_EQ(clock.now(), 100.4);
    loop.runFor(1.0);
    ASSERT_EQ(firings.size(), 1u);
    // The clock stops at the due time on its way to the end of the period, so the callback sees
    // 100.5 and not 101.4.
    EXPECT_DOUBLE_EQ(firings[0], 100.5);
    EXPECT_DOUBLE_EQ(clock.now(), 101.4);
    // An interval of zero means one shot: the timer is gone once it has fired.
    EXPECT_FALSE(loop.hasTimer(id));
    EXPECT_EQ(loop.timerCount(), 0);
}

TEST_F(RunLoopTest, RepeatingTimerKeepsItsPhase) {
    std::vector<double> firings;
    loop.addTimer(0.25, 0.1, [&] { firings.push_back(loop.now() - 100.0); });
    loop.runFor(1.0);
    // 0.25, 0.35, ..., 0.95: eight firings within the second.
    ASSERT_EQ(firings.size(), 8u);
    // The tolerance allows for rounding, since 0.1 has no exact binary form. The next firing would
    // be at 1.05, outside the period.
    for (size_t i = 0; i < firings.size(); ++i) EXPECT_NEAR(firings[i], 0.25 + 0.1 * double(i), 1e-9);
}

TEST_F(RunLoopTest, TimerWithoutDelayFiresOnTheNextTurn) {
    int fired = 0;
    loop.addTimer(0.0, 0.0, [&] { ++fired; });
    // Timer firings count towards the result of a turn just as posted calls do.
    EXPECT_EQ(loop.runOnce(), 1);
    EXPECT_EQ(fired, 1);
}

TEST_F(RunLoopTest, TimerThatFellBehindFiresOnceAndKeepsItsPeriodFromThere) {
    int fired = 0;
    const auto id = loop.addTimer(0.1, 0.1, [&] { ++fired; });
    clock.advance(1.0); // ten periods missed
    EXPECT_EQ(loop.runUntilIdle(), 1);
    EXPECT_EQ(fired, 1);
    double due = 0.0;
    ASSERT_TRUE(loop.timerDueTime(id, due));
    // The next due time is counted from the late firing, 101.0 + 0.1, and not from the missed
    // 100.1, so no burst of overdue firings follows.
    EXPECT_NEAR(due, 101.1, 1e-9);
}

TEST_F(RunLoopTest, TimerRemovedInsideItsCallbackDoesNotFireAgain) {
    int fired = 0;
    // Declared ahead of the timer so that the callback can capture it by reference; it has its
    // value by the time the callback runs.
    CMainRunLoop::CTimerId id = 0;
    id = loop.addTimer(0.1, 0.1, [&] {
        ++fired;
        EXPECT_TRUE(loop.removeTimer(id));
    });
    loop.runFor(1.0);
    EXPECT_EQ(fired, 1);
    // The removal inside the callback already succeeded, so a second one finds nothing.
    EXPECT_FALSE(loop.removeTimer(id));
}

TEST_F(RunLoopTest, TimerRemovedByAnEarlierCallbackOfTheSameTurnDoesNotFire) {
    int firstFired = 0, secondFired = 0;
    CMainRunLoop::CTimerId second = 0;
    loop.addTimer(0.1, 0.0, [&] {
        ++firstFired;
        loop.removeTimer(second);
    });
    // Both timers are due at 100.1 and the one added first fires first. The second is therefore
    // already due when it is removed, and the loop must still leave it out.
    second = loop.addTimer(0.1, 0.0, [&] { ++secondFired; });
    loop.runFor(0.2);
    EXPECT_EQ(firstFired, 1);
    EXPECT_EQ(secondFired, 0);
}

TEST_F(RunLoopTest, ReplacingTheClockKeepsTheTimeLeft) {
    const auto id = loop.addTimer(0.3, 0.0, [] {});
    CVirtualClock other(5.0);
    loop.setClock(&other);
    double due = 0.0;
    ASSERT_TRUE(loop.timerDueTime(id, due));
    // The 0.3 seconds left are carried over to the new clock: 5.0 + 0.3. Keeping the old due time
    // of 100.3 would delay the timer by over 95 seconds.
    EXPECT_NEAR(due, 5.3, 1e-12);
    // Going back also detaches the loop from the local clock before that is destroyed.
    loop.setClock(&clock);
    ASSERT_TRUE(loop.timerDueTime(id, due));
    EXPECT_NEAR(due, 100.3, 1e-12);
}

TEST_F(RunLoopTest, AnotherThreadCannotPumpABoundLoop) {
    loop.bindToCurrentThread();
    int ran = 0;
    loop.post([&] { ++ran; });
    int32_t result = -1;
    std::thread other([&] { result = loop.runUntilIdle(); });
    other.join();
    // The start value of -1 was overwritten, so the pump did return, having run nothing. The call
    // stays queued for the bound thread below.
    EXPECT_EQ(result, 0);
    EXPECT_EQ(ran, 0);
    EXPECT_EQ(loop.runUntilIdle(), 1);
    EXPECT_EQ(ran, 1);
}

TEST_F(RunLoopTest, FirstPumpingThreadBecomesTheLoopThread) {
    std::atomic<bool> pumpIsLoopThread{false};
    std::atomic<bool> pumpSeesCurrent{false};
    // No thread is bound beforehand, so pumping alone has to make this one the loop's thread. The
    // results go into atomics and are checked after the join.
    std::thread pump([&] {
        loop.post([&] {
            pumpIsLoopThread = loop.isLoopThread();
            pumpSeesCurrent = CMainRunLoop::current() == &loop;
        });
        loop.runUntilIdle();
    });
    pump.join();
    EXPECT_TRUE(pumpIsLoopThread.load());
    EXPECT_TRUE(pumpSeesCurrent.load());
    EXPECT_FALSE(loop.isLoopThread());
    // The current loop is a per-thread notion: the main thread does not see the loop that the
    // other thread pumped.
    EXPECT_NE(CMainRunLoop::current(), &loop);
}

TEST_F(RunLoopTest, RunUntilGivesUpAfterItsTime) {
    // Without the virtual clock the loop uses real time, so the limit of 0.02 seconds runs out by
    // itself.
    loop.setClock(nullptr);
    EXPECT_FALSE(loop.runUntil([] { return false; }, 0.02));
}

TEST_F(RunLoopTest, RunForOnTheRealClockWaitsForTimers) {
    loop.setClock(nullptr);
    int fired = 0;
    loop.addTimer(0.01, 0.0, [&] { ++fired; });
    loop.runFor(0.05);
    EXPECT_EQ(fired, 1);
}

TEST_F(RunLoopTest, StopEndsRunFromAnotherThread) {
    loop.setClock(nullptr);
    std::atomic<int> ran{0};
    std::thread harness([&] {
        loop.bindToCurrentThread();
        loop.run();
    });
    loop.post([&] { ran.fetch_add(1); });
    while (ran.load() == 0) std::this_thread::yield();
    // The posted call has run by now, which proves that the other thread is pumping, so the stop
    // reaches a running loop. If it did not end the run, the join below would not return.
    loop.stop();
    harness.join();
    EXPECT_EQ(ran.load(), 1);
}

TEST_F(RunLoopTest, ClearAndDestructionDropCallsWithoutRunningThem) {
    auto token = std::make_shared<int>(0);
    bool ran = false;
    {
        CMainRunLoop local;
        local.post([token, &ran] { ran = true; });
        local.addTimer(0.0, 1.0, [token, &ran] { ran = true; });
        // One reference here plus one in the posted call and one in the timer. The count thus
        // shows when the loop lets go of what its callbacks captured.
        EXPECT_EQ(token.use_count(), 3);
    }
    EXPECT_FALSE(ran);
    EXPECT_EQ(token.use_count(), 1);

    loop.post([token, &ran] { ran = true; });
    loop.clear();
    // Clearing releases the captured objects at once, not at the next turn.
    EXPECT_EQ(token.use_count(), 1);
    EXPECT_EQ(loop.runUntilIdle(), 0);
    EXPECT_FALSE(ran);
}

} // namespace

} // namespace runlooptest
