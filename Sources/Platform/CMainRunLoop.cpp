#include "Platform/CMainRunLoop.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <limits>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

namespace kel {

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// The loop each thread pumps. Only the owning thread reads or writes its own entry.
thread_local CMainRunLoop* t_currentLoop = nullptr;

double realNow() {
    return CMonotonicClock::instance().now();
}

} // namespace

CMainRunLoop::CMainRunLoop() : m_clock(&CMonotonicClock::instance()), m_thread(std::thread::id()) {}

CMainRunLoop::~CMainRunLoop() {
    clear();
    if (t_currentLoop == this) t_currentLoop = nullptr;
}

namespace {

// The process-wide loop lives in static storage and no static destructor ends it: posts may still
// arrive while static objects are torn down. Being no heap block, it leaves nothing behind when
// the library is unloaded; releaseMain frees what it holds.
alignas(CMainRunLoop) unsigned char s_mainStorage[sizeof(CMainRunLoop)];
std::atomic<CMainRunLoop*> s_mainLoop{nullptr};
std::mutex s_mainLoopMutex;

} // namespace

CMainRunLoop& CMainRunLoop::main() {
    if (CMainRunLoop* loop = s_mainLoop.load(std::memory_order_acquire)) return *loop;
    std::lock_guard<std::mutex> lock(s_mainLoopMutex);
    CMainRunLoop* loop = s_mainLoop.load(std::memory_order_relaxed);
    if (!loop) {
        loop = new (s_mainStorage) CMainRunLoop();
        s_mainLoop.store(loop, std::memory_order_release);
    }
    return *loop;
}

void CMainRunLoop::releaseMain() {
    std::lock_guard<std::mutex> lock(s_mainLoopMutex);
    if (CMainRunLoop* loop = s_mainLoop.exchange(nullptr, std::memory_order_acq_rel)) loop->~CMainRunLoop();
}

CMainRunLoop* CMainRunLoop::current() {
    CMainRunLoop* loop = t_currentLoop;
    return loop && loop->isLoopThread() ? loop : nullptr;
}

CMainRunLoop& CMainRunLoop::forCurrentThread() {
    CMainRunLoop* loop = current();
    return loop ? *loop : main();
}

void CMainRunLoop::bindToCurrentThread() {
    m_thread.store(std::this_thread::get_id(), std::memory_order_release);
    t_currentLoop = this;
}

bool CMainRunLoop::claimThread() {
    const std::thread::id self = std::this_thread::get_id();
    std::thread::id expected;
    if (m_thread.compare_exchange_strong(expected, self, std::memory_order_acq_rel)) {
        t_currentLoop = this;
        return true;
    }
    if (expected != self) return false;
    t_currentLoop = this;
    return true;
}

void CMainRunLoop::post(CCall call) {
    if (!call) return;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_posted.push_back(std::move(call));
    wakeLocked();
}

CMainRunLoop::CTimerId CMainRunLoop::addTimer(double firstDelay, double period, CCall callback) {
    if (!callback) return 0;
    const double start = now();
    std::lock_guard<std::mutex> lock(m_mutex);
    const CTimerId id = m_nextTimerId++;
    CTimer& timer = m_timers[id];
    timer.due = start + (firstDelay > 0.0 ? firstDelay : 0.0);
    timer.period = period > 0.0 ? period : 0.0;
    timer.callback = std::make_shared<CCall>(std::move(callback));
    wakeLocked();
    return id;
}

bool CMainRunLoop::removeTimer(CTimerId id) {
    std::shared_ptr<CCall> dropped; // destroyed after the lock is released
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_timers.find(id);
    if (it == m_timers.end()) return false;
    dropped = std::move(it->second.callback);
    m_timers.erase(it);
    wakeLocked();
    return true;
}

bool CMainRunLoop::hasTimer(CTimerId id) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_timers.count(id) != 0;
}

bool CMainRunLoop::timerDueTime(CTimerId id, double& due) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_timers.find(id);
    if (it == m_timers.end()) return false;
    due = it->second.due;
    return true;
}

int32_t CMainRunLoop::pendingCallCount() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return int32_t(m_posted.size());
}

int32_t CMainRunLoop::timerCount() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return int32_t(m_timers.size());
}

void CMainRunLoop::setClock(CRunLoopClock* clock) {
    CRunLoopClock* next = clock ? clock : &CMonotonicClock::instance();
    std::lock_guard<std::mutex> lock(m_mutex);
    const double oldNow = m_clock.load(std::memory_order_acquire)->now();
    const double newNow = next->now();
    for (auto& entry : m_timers) entry.second.due = newNow + (entry.second.due - oldNow);
    m_clock.store(next, std::memory_order_release);
    wakeLocked();
}

double CMainRunLoop::nextDueLocked() const {
    double next = kInfinity;
    for (const auto& entry : m_timers) next = std::min(next, entry.second.due);
    return next;
}

int32_t CMainRunLoop::runTurn() {
    // A call that runs a loop of its own (a modal dialog) turns it inside its turn: that nested
    // turn first runs what is left of the outer turn's calls, posted before the dialog's call
    // ran, or they would wait until the dialog ends (a display's pump among them: the dialog
    // would never hear of its input).
    if (m_batch.empty()) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_batch.swap(m_posted);
    }
    int32_t ran = 0;
    while (!m_batch.empty()) {
        CCall call = std::move(m_batch.front());
        m_batch.pop_front();
        call();
        // Destroy the closure now: what it holds is released in posting order, before later calls.
        call = nullptr;
        ++ran;
    }
    return ran + fireDueTimers();
}

int32_t CMainRunLoop::fireDueTimers() {
    std::vector<std::pair<double, CTimerId>> due;
    const double turnTime = now();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const auto& entry : m_timers)
            if (entry.second.due <= turnTime) due.emplace_back(entry.second.due, entry.first);
    }
    std::sort(due.begin(), due.end());
    int32_t fired = 0;
    for (const auto& [dueTime, id] : due) {
        std::shared_ptr<CCall> callback;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            auto it = m_timers.find(id);
            // Removed by an earlier callback of this turn, or removed and re-added: skip.
            if (it == m_timers.end() || it->second.due > turnTime) continue;
            callback = it->second.callback;
            if (it->second.period > 0.0) {
                double next = it->second.due + it->second.period;
                if (next <= turnTime) next = turnTime + it->second.period;
                it->second.due = next;
            } else {
                m_timers.erase(it);
            }
        }
        (*callback)();
        ++fired;
    }
    return fired;
}

int32_t CMainRunLoop::runOnce() {
    if (!claimThread()) return 0;
    return runTurn();
}

void CMainRunLoop::waitForNextWork() {
    double due;
    uint64_t seen;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_posted.empty()) return;
        due = nextDueLocked();
        seen = m_wakeCount;
    }
    const double current = now();
    if (due <= current) return;
    if (due != kInfinity && clock().advanceTo(due)) return;
    waitForWork(due == kInfinity ? kInfinity : realNow() + (due - current), seen);
}

int32_t CMainRunLoop::runOnceWaiting() {
    if (!claimThread()) return 0;
    for (;;) {
        const int32_t ran = runTurn();
        if (ran > 0) return ran;
        if (m_stopRequested.load(std::memory_order_acquire)) return 0;
        waitForNextWork();
    }
}

int32_t CMainRunLoop::runUntilIdle(int32_t maxTurns) {
    if (!claimThread()) return 0;
    int32_t total = 0;
    for (int32_t turn = 0; turn < maxTurns; ++turn) {
        const int32_t ran = runTurn();
        if (ran == 0) break;
        total += ran;
    }
    return total;
}

void CMainRunLoop::waitForWork(double realDeadline, uint64_t seen) {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_posted.empty() || m_stopRequested.load(std::memory_order_acquire)) return;
    auto woken = [&] { return m_wakeCount != seen || m_stopRequested.load(std::memory_order_acquire); };
    if (realDeadline == kInfinity) {
        m_wake.wait(lock, woken);
        return;
    }
    const double left = realDeadline - realNow();
    if (left <= 0.0) return;
    m_wake.wait_for(lock, std::chrono::duration<double>(left), woken);
}

int32_t CMainRunLoop::runFor(double seconds) {
    if (!claimThread()) return 0;
    const double end = now() + (seconds > 0.0 ? seconds : 0.0);
    int32_t total = 0;
    for (;;) {
        total += runUntilIdle();
        const double current = now();
        if (current >= end) break;
        double target;
        uint64_t seen;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!m_posted.empty()) continue;
            target = std::min(end, nextDueLocked());
            seen = m_wakeCount;
        }
        if (target <= current) continue;
        if (clock().advanceTo(target)) continue;
        waitForWork(realNow() + (target - current), seen);
    }
    return total;
}

bool CMainRunLoop::runUntil(const std::function<bool()>& done, double maxSeconds) {
    if (!claimThread()) return false;
    const double realEnd = realNow() + (maxSeconds > 0.0 ? maxSeconds : 0.0);
    for (;;) {
        // One turn at a time: with other threads posting without pause the loop may never be
        // idle, and the condition must still be seen as soon as it holds.
        runTurn();
        if (done()) return true;
        const double realCurrent = realNow();
        if (realCurrent >= realEnd) return false;
        double deadline = realEnd;
        uint64_t seen;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!m_posted.empty()) continue;
            seen = m_wakeCount;
            // A timer on the loop's clock: wait no longer than it takes a real clock to reach it.
            const double due = nextDueLocked();
            if (due != kInfinity) deadline = std::min(deadline, realCurrent + std::max(0.0, due - now()));
        }
        waitForWork(deadline, seen);
    }
}

void CMainRunLoop::run() {
    if (!claimThread()) return;
    while (!m_stopRequested.load(std::memory_order_acquire)) {
        runTurn();
        if (m_stopRequested.load(std::memory_order_acquire)) break;
        waitForNextWork();
    }
    m_stopRequested.store(false, std::memory_order_release);
}

void CMainRunLoop::stop() {
    m_stopRequested.store(true, std::memory_order_release);
    std::lock_guard<std::mutex> lock(m_mutex);
    wakeLocked();
}

void CMainRunLoop::clear() {
    std::deque<CCall> calls;
    std::map<CTimerId, CTimer> timers;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        calls.swap(m_posted);
        timers.swap(m_timers);
        wakeLocked();
    }
    // Closures are destroyed here, outside the lock: their destructors may post again.
}

} // namespace kel
