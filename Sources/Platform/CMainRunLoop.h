// The process's main run loop: what the host's event loop and "perform on thread" are to the
// plug-in. Any thread may post a call to it; timers (one-shot or repeating) fire on it; and the
// thread that pumps it is "the main thread", on which all object code runs. The host harness
// pumps it with run(); tests pump it by hand (runOnce, runUntilIdle, runFor, runUntil) and may
// give it a virtual clock, which the loop moves forward itself instead of sleeping.
//
// One turn of the loop runs the calls that were posted before the turn began, in posting order,
// then fires each due timer once (earliest first). A call posted during a turn, also by a call of
// that turn, runs on a later turn, never nested inside the poster. A call that pumps the loop
// itself (a modal dialog's nested loop) has the calls of its turn that follow it run by the first
// nested turn, before anything posted since.
//
// Threads: post, addTimer, removeTimer, stop and the queries may be used from any thread but the
// render thread (they take the loop's mutex, and posting allocates); the run functions only by
// the loop's thread (the first thread that pumps an unbound loop becomes it). Calls and timer
// callbacks run on the loop's thread, outside every lock of the loop, so they may post, add and
// remove timers (their own included) freely.
#pragma once

#include "Platform/CRunLoopClock.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace kel {

class CMainRunLoop {
public:
    using CCall = std::function<void()>;
    // Identifies an installed timer; ids are never reused within a loop, and 0 means none.
    using CTimerId = uint64_t;

    // Turns that runUntilIdle runs at most, so that a call that re-posts itself forever cannot
    // hang a test.
    static constexpr int32_t kDefaultMaxTurns = 1000000;

    // A loop with no thread yet, on the machine's monotonic clock. [any thread, not audio]
    CMainRunLoop();
    // Drops every pending call and timer without running them. [main thread]
    ~CMainRunLoop();
    CMainRunLoop(const CMainRunLoop&) = delete;
    CMainRunLoop& operator=(const CMainRunLoop&) = delete;

    // The process-wide loop. It lives until the process ends or releaseMain (no static destructor
    // ends it), so calls and timers may be posted to it at any time, also while static objects
    // are being destroyed. Its first use makes it under a mutex. [any thread, not audio]
    static CMainRunLoop& main();
    // Destroys the process-wide loop with its pending calls and timers, so that unloading the
    // library leaves nothing behind; the next main() makes a new loop. Only while no other
    // thread uses the loop (the library's unload). [main thread]
    static void releaseMain();
    // The loop the calling thread pumps, or null. [any thread]
    static CMainRunLoop* current();
    // current() when the calling thread pumps a loop, otherwise the process-wide loop: where a
    // thread that wants its calls back on itself should post. [any thread, not audio]
    static CMainRunLoop& forCurrentThread();
    // Whether the calling thread pumps the process-wide loop. [any thread, not audio]
    static bool isMainThread() { return main().isLoopThread(); }

    // Makes the calling thread the loop's thread, also when another thread was. For the harness
    // and for tests that pump a loop on a thread of their own. [main thread]
    void bindToCurrentThread();
    // Whether the calling thread is the loop's thread. [any thread]
    bool isLoopThread() const {
        return m_thread.load(std::memory_order_acquire) == std::this_thread::get_id();
    }

    // Queues a call for a later turn. [any thread, not audio]
    void post(CCall call);

    // Installs a timer that first fires firstDelay seconds from now (0 or less: on the next turn)
    // and then every period seconds; a period of 0 or less makes it fire once. A timer that falls
    // behind fires once per turn and then keeps its period from the late firing, without a burst
    // of catch-up firings. [any thread, not audio]
    CTimerId addTimer(double firstDelay, double period, CCall callback);
    // Removes a timer; false when it is not installed (fired one-shot timers are gone). A callback
    // that is running at that moment completes. [any thread, not audio]
    bool removeTimer(CTimerId id);
    // [any thread, not audio]
    bool hasTimer(CTimerId id) const;
    // When the timer fires next, in the loop clock's seconds; false when it is not installed.
    // [any thread, not audio]
    bool timerDueTime(CTimerId id, double& due) const;

    // Calls posted and not yet run; installed timers. [any thread, not audio]
    int32_t pendingCallCount() const;
    int32_t timerCount() const;

    // Replaces the clock (null: the monotonic clock). Installed timers keep the time left until
    // their next firing. The caller keeps ownership and keeps the clock alive while it is in use.
    // [main thread]
    void setClock(CRunLoopClock* clock);
    CRunLoopClock& clock() const { return *m_clock.load(std::memory_order_acquire); } // [any thread]
    double now() const { return clock().now(); }                                      // [any thread]

    // One turn. Returns the number of calls and timer callbacks run. A thread other than the
    // loop's runs nothing (0). [main thread]
    int32_t runOnce();
    // One turn that runs something: when nothing is due, waits for the next posted call or timer
    // (a virtual clock moves to the next timer) without limit, then runs that turn. Returns the
    // number of calls and callbacks run; 0 only after stop() or on another thread. [main thread]
    int32_t runOnceWaiting();
    // Turns until one finds nothing to run (no call pending, no timer due), at most maxTurns.
    // Returns the number of calls and callbacks run. [main thread]
    int32_t runUntilIdle(int32_t maxTurns = kDefaultMaxTurns);
    // Runs calls and timers for seconds of the loop's clock: a real clock waits in between, a
    // virtual clock is moved from one timer firing to the next and ends at start + seconds.
    // Returns the number of calls and callbacks run. [main thread]
    int32_t runFor(double seconds);
    // Runs calls and timers until done() holds (checked after every idle point) or maxSeconds of
    // real time have passed; a virtual clock is not moved. Returns whether done() held. For tests
    // that wait for calls posted by other threads. [main thread]
    bool runUntil(const std::function<bool()>& done, double maxSeconds);
    // Runs calls and timers until stop(), waiting while there is nothing to do. [main thread]
    void run();
    // Makes run() return after the current call. [any thread, not audio]
    void stop();
    // Drops every pending call and timer without running them (the closures are destroyed on the
    // calling thread). [main thread]
    void clear();

private:
    struct CTimer {
        double due = 0.0;
        double period = 0.0;
        std::shared_ptr<CCall> callback;
    };

    // Binds an unbound loop to the calling thread; false when another thread pumps it.
    bool claimThread();
    int32_t runTurn();
    int32_t fireDueTimers();
    // The earliest due time of the installed timers, or +infinity. Caller holds the mutex.
    double nextDueLocked() const;
    // Waits until something was posted or changed since the wake count was seen, stop() is
    // called, or the real-time deadline (absolute, monotonic seconds; +infinity for none) passes.
    void waitForWork(double realDeadline, uint64_t seen);
    // Returns at once when a call is pending or a timer is due (a virtual clock moved to the next
    // timer counts as due); otherwise waits for the next post, timer or stop().
    void waitForNextWork();
    void wakeLocked() {
        ++m_wakeCount;
        m_wake.notify_all();
    }

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    uint64_t m_wakeCount = 0; // changes with every post and timer change; guarded by m_mutex
    std::deque<CCall> m_posted;
    std::deque<CCall> m_batch; // the current turn's calls not yet run; the loop's thread only
    std::map<CTimerId, CTimer> m_timers;
    CTimerId m_nextTimerId = 1;
    std::atomic<CRunLoopClock*> m_clock;
    std::atomic<std::thread::id> m_thread;
    std::atomic<bool> m_stopRequested{false};
};

} // namespace kel
