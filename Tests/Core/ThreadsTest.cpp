/*
 * Checks thread start, signal, stop and restart, the worker pools built on persistent threads, and
 * the choice of the worker count. Helper threads and jobs record what happened to them in atomics,
 * and the tests read these once a wait or a join has made them final. A pool test adds jobs,
 * triggers their threads, waits, and then looks at the jobs while the pool still owns them. The
 * idle thread list, the thread creation hook, the console and the worker count override are shared
 * by all tests, so whatever changes one of them puts it back.
 */
#include "Core/Base/CConsole.h"
#include "Core/Base/CError.h"
#include "Core/Base/KelLog.h"
#include "Core/Threads/CPersistentThread.h"
#include "Core/Threads/CThread.h"
#include "Core/Threads/CWorkerThread.h"
#include "Core/Threads/CWorkerThreadPool.h"
#include "Platform/PlatformSystem.h"
#include "Support/KelTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace threadstest {

using namespace kel;

namespace {

using kel::test::text;

// Only reads the error: the caller still owns it and passes it to CError::destroy afterwards.
// Element 0 is the message, the following ones are the locations it was chained through.
std::vector<std::string> lines(const CError* error) {
    return kel::test::errorLines(error, kel::test::CHighChars::Latin1);
}

std::vector<std::string> lines(const CConsoleWindow& console) {
    std::vector<std::string> out;
    const CStringArray all = console.lines();
    for (int32_t i = 0; i < all.count(); ++i) out.push_back(text(all[i]));
    return out;
}

// Counts whole-line matches; each comparison adds 0 or 1.
int countOf(const std::vector<std::string>& all, const std::string& line) {
    int n = 0;
    for (const std::string& l : all) n += l == line;
    return n;
}

// Collects log lines for the duration of a test.
class LogCapture {
public:
    // The console is installed for the whole program, so a capture has to outlive whatever may
    // still log. The tests therefore declare it before the scope that holds the thread or pool.
    LogCapture() { setConsole(&m_console); }
    ~LogCapture() { setConsole(nullptr); }
    std::vector<std::string> lines() const { return threadstest::lines(m_console); }

private:
    CConsoleWindow m_console;
};

// A gate that jobs wait at until the test opens it.
class Gate {
public:
    // The flag changes under the mutex, so a waiter cannot test it, miss the notification and then
    // sleep for good. The gate never closes again: a job that arrives after open() passes straight
    // through.
    void open() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open = true;
        m_condition.notify_all();
    }
    void wait() {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The predicate covers both spurious wakeups and a gate opened before the wait began.
        m_condition.wait(lock, [this] { return m_open; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_condition;
    bool m_open = false;
};

// A thread whose body counts signals until it is told to stop, or returns at once.
class CountingThread : public CThread {
public:
    explicit CountingThread(const CString& name = CString::emptyString, bool returnAtOnce = false)
        : CThread(name), m_returnAtOnce(returnAtOnce) {}
    // The stop has to happen here and not in a base destructor: run() uses the members of this
    // class, which are gone by the time a base destructor runs.
    ~CountingThread() override { stopThread(); }

    // The handle is stored before m_started is set, so a test that has seen m_started may read
    // m_handle. In the loop, a true answer from waitForSignal is one counted signal and false is
    // the request to stop. m_sawStop is therefore set only by a body that left through the loop,
    // not by one that returned at once.
    CError* run() override {
        m_handle.store(pthread_self());
        m_started.store(true);
        if (m_returnAtOnce) return nullptr;
        while (waitForSignal()) m_signals.fetch_add(1);
        m_sawStop.store(true);
        return nullptr;
    }
    void signal() { signalThread(); }

    std::atomic<bool> m_returnAtOnce;
    std::atomic<bool> m_started{false};
    std::atomic<bool> m_sawStop{false};
    // Not reset by a restart: the count runs on over all starts of the same object.
    std::atomic<int> m_signals{0};
    std::atomic<pthread_t> m_handle{};
};

// Yields between the checks so that the awaited thread gets processor time even on a single
// processor.
void waitUntil(const std::atomic<bool>& flag) {
    while (!flag.load()) sched_yield();
}

// A job that records where it ran and may fail or wait at a gate.
class RecordingJob : public CWorkerThread {
public:
    // With the defaults the job succeeds, runs as soon as it is triggered and reports its
    // destruction to nobody. The counter and the gate are borrowed, so they must outlive the job.
    RecordingJob(std::atomic<int>* destroyed = nullptr, const char* failure = nullptr, Gate* gate = nullptr)
        : m_destroyed(destroyed), m_failure(failure), m_gate(gate) {}
    // Lets a test see when the pool frees a job that it has taken over.
    ~RecordingJob() override {
        if (m_destroyed) m_destroyed->fetch_add(1);
    }

    // Waits before recording anything, so a gated job shows no run until the gate opens. A failing
    // job still counts as run, because the count goes up before the error is made.
    CError* run() override {
        if (m_gate) m_gate->wait();
        m_handle = pthread_self();
        m_runs.fetch_add(1);
        // Starts a new chain, as there is no earlier error to extend. The leading "@kelstr_..."
        // key does not show in the text: "@kelstr_Test_run_one First failed." reads back as "First
        // failed.".
        if (m_failure)
            return chainError(nullptr, KEL_LOC("Tests/Job.cpp", 1), CString::emptyString, m_failure);
        return nullptr;
    }

    std::atomic<int>* m_destroyed;
    const char* m_failure;
    Gate* m_gate;
    // Not atomic, so a test reads it only after waitAll has returned for the job's thread.
    pthread_t m_handle{};
    std::atomic<int> m_runs{0};
};

// Called after the last addThread, so the whole batch is in the pool before the test sets it
// going.
void triggerAll(CWorkerThreadPool& pool) {
    for (CPersistentThread* thread : pool.getThreads()) thread->trigger();
}

// Has the signature of pthread_create and reports EAGAIN, its code for lacking resources, without
// starting anything or writing a handle.
int failingCreate(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*) {
    return EAGAIN;
}

// Makes thread creation fail for the lifetime of the object.
class FailingThreadCreation {
public:
    // The hook is static and affects every CThread, the pools' worker threads included, so the
    // object's scope must end before a test needs a new thread.
    FailingThreadCreation() { CThread::setCreateFunction(&failingCreate); }
    ~FailingThreadCreation() { CThread::setCreateFunction(nullptr); }
};

} // namespace

// --- CThread ------------------------------------------------------------------------------------

TEST(Thread, StartsSignalsAndStops) {
    CountingThread thread(CString("tester"));
    EXPECT_FALSE(thread.isRunning());
    ASSERT_EQ(thread.runThread(), nullptr);
    EXPECT_TRUE(thread.isRunning());
    waitUntil(thread.m_started);

    // The name is registered under the thread's handle while it runs.
    const pthread_t handle = thread.m_handle.load();
    EXPECT_EQ(text(CThread::lookupThreadName(handle)), "tester");

    // The signal must be counted before the stop is requested. Given together with the stop it
    // would go uncounted, and the exact count of 1 below would depend on timing.
    thread.signal();
    while (thread.m_signals.load() < 1) sched_yield();
    thread.stopThread();
    EXPECT_FALSE(thread.isRunning());
    // A signal given together with the stop request makes waitForSignal answer false.
    EXPECT_TRUE(thread.m_sawStop.load());
    EXPECT_EQ(thread.m_signals.load(), 1);
    EXPECT_EQ(text(CThread::lookupThreadName(handle)), "");

    // A stopped thread can be started again.
    ASSERT_EQ(thread.runThread(), nullptr);
    thread.stopThread();
}

TEST(Thread, AlreadyRunningChangesNothing) {
    CountingThread thread;
    ASSERT_EQ(thread.runThread(), nullptr);
    waitUntil(thread.m_started);
    const pthread_t handle = thread.m_handle.load();

    CError* error = thread.runThread();
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(lines(error)[0], "Thread is already running.");
    EXPECT_EQ(lines(error)[1], "Core/CThread( 41 )");
    CError::destroy(error);

    // Still the same thread, still serving signals.
    EXPECT_TRUE(thread.isRunning());
    thread.signal();
    while (thread.m_signals.load() < 1) sched_yield();
    // run() stores its own handle on entry, so a second thread running the body would have
    // replaced the value saved above.
    EXPECT_TRUE(pthread_equal(handle, thread.m_handle.load()));
    thread.stopThread();
}

TEST(Thread, BodyThatReturnedStillCountsAsRunning) {
    CountingThread thread(CString::emptyString, true);
    ASSERT_EQ(thread.runThread(), nullptr);
    waitUntil(thread.m_started);
    EXPECT_TRUE(thread.isRunning());
    CError* error = thread.runThread();
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(lines(error)[0], "Thread is already running.");
    CError::destroy(error);
    // Still needed although the body returns by itself: isRunning stays true until the thread is
    // stopped.
    thread.stopThread();
    EXPECT_FALSE(thread.isRunning());
}

TEST(Thread, StoppingANeverStartedThreadDoesNothing) {
    CountingThread thread(CString("idle"));
    thread.stopThread();
    EXPECT_FALSE(thread.isRunning());
    EXPECT_FALSE(thread.m_started.load());
    // The destructor of a never-started thread only frees its resources.
}

TEST(Thread, CreationFailureLeavesTheThreadStopped) {
    CountingThread thread(CString("never"));
    {
        FailingThreadCreation failing;
        CError* error = thread.runThread();
        ASSERT_NE(error, nullptr);
        const std::vector<std::string> all = lines(error);
        ASSERT_EQ(all.size(), 2u);
        EXPECT_EQ(all[0], "Error creating thread.");
        // The thread's name follows the location after " // ". Errors made with an empty string in
        // that place end at the location, as "Tests/Body.cpp( 7 )" does.
        EXPECT_EQ(all[1], "Core/CThread( 66 ) // never");
        CError::destroy(error);
        EXPECT_FALSE(thread.isRunning());
    }
    // Nothing was left half made: the next start works.
    ASSERT_EQ(thread.runThread(), nullptr);
    thread.stopThread();
}

namespace {

class FailingThread : public CThread {
public:
    ~FailingThread() override { stopThread(); }
    CError* run() override {
        return chainError(nullptr, KEL_LOC("Tests/Body.cpp", 7), CString::emptyString,
                          "@kelstr_Test_run Body failed.");
    }
};

} // namespace

TEST(Thread, ErrorOfTheBodyIsLogged) {
    LogCapture log;
    {
        FailingThread thread;
        ASSERT_EQ(thread.runThread(), nullptr);
        // Stopping first makes sure the body has finished and its error has been logged before the
        // lines are read.
        thread.stopThread();
    }
    const std::vector<std::string> all = log.lines();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0], "Body failed.");
    EXPECT_EQ(all[1], "Tests/Body.cpp( 7 )");
}

TEST(Thread, ConsoleWindowIsAThreadNamedConsole) {
    CConsole* console = new CConsoleWindow();
    CConsoleWindow* window = static_cast<CConsoleWindow*>(console);
    EXPECT_EQ(text(window->getName()), "console");
    window->start();
    EXPECT_TRUE(window->isRunning());
    window->start(); // a second start is ignored
    console->write("line");
    delete console; // stops and joins through the console interface
}

// --- Worker pools -------------------------------------------------------------------------------

class WorkerPool : public ::testing::Test {
protected:
    // Every test starts and ends with an empty idle list.
    void SetUp() override { CWorkerThreadPool::releaseIdleThreads(); }
    // The idle list is static and outlives each pool. Threads left in it would falsify the exact
    // idle counts that later tests expect.
    void TearDown() override { CWorkerThreadPool::releaseIdleThreads(); }
};

TEST_F(WorkerPool, WaitAllOnAnEmptyPoolReturnsAtOnce) {
    CWorkerThreadPool pool;
    EXPECT_EQ(pool.waitAll(true), nullptr);
    EXPECT_EQ(pool.waitAll(false), nullptr);
    EXPECT_EQ(pool.count(), 0);
}

TEST_F(WorkerPool, RunsEveryJobOnItsOwnThread) {
    std::vector<RecordingJob*> jobs;
    {
        CWorkerThreadPool pool;
        for (int i = 0; i < 5; ++i) {
            jobs.push_back(new RecordingJob());
            ASSERT_EQ(pool.addThread(jobs.back()), nullptr);
        }
        ASSERT_EQ(pool.count(), 5);
        // Job and thread are paired by position: the job added as number i belongs to the pool's
        // thread i.
        for (int i = 0; i < 5; ++i) EXPECT_EQ(jobs[size_t(i)]->getThread(), pool.getThreads()[i]);
        triggerAll(pool);
        ASSERT_EQ(pool.waitAll(true), nullptr);

        std::set<pthread_t> handles;
        for (RecordingJob* job : jobs) {
            EXPECT_EQ(job->m_runs.load(), 1);
            EXPECT_FALSE(pthread_equal(job->m_handle, pthread_self()));
            handles.insert(job->m_handle);
            EXPECT_EQ(text(CThread::lookupThreadName(job->m_handle)), "worker-thread");
        }
        // Five distinct handles prove that no two jobs shared a thread. Handles could repeat only
        // if a thread had ended, and all five are still alive here.
        EXPECT_EQ(handles.size(), 5u);
    }
    // Leaving the scope destroyed the pool, which handed its threads to the idle list instead of
    // ending them.
    EXPECT_EQ(CWorkerThreadPool::idleThreadCount(), 5);
}

TEST_F(WorkerPool, SecondBatchReusesIdleThreadsLastReleasedFirst) {
    std::vector<CPersistentThread*> first;
    {
        CWorkerThreadPool pool;
        for (int i = 0; i < 3; ++i) ASSERT_EQ(pool.addThread(new RecordingJob()), nullptr);
        // Copied because releaseThreads empties the pool's own list. The threads themselves live
        // on, so the pointers can be compared later: released as 0, 1, 2 they come back as 2, 1,
        // 0.
        first.assign(pool.getThreads().begin(), pool.getThreads().end());
        triggerAll(pool);
        pool.releaseThreads();
        EXPECT_EQ(pool.count(), 0);
    }
    ASSERT_EQ(CWorkerThreadPool::idleThreadCount(), 3);

    // With thread creation failing, any new thread would show as an error.
    FailingThreadCreation failing;
    CWorkerThreadPool pool;
    std::vector<RecordingJob*> jobs;
    for (int i = 0; i < 3; ++i) {
        jobs.push_back(new RecordingJob());
        ASSERT_EQ(pool.addThread(jobs.back()), nullptr);
    }
    EXPECT_EQ(CWorkerThreadPool::idleThreadCount(), 0);
    // The last thread released is the first reused.
    EXPECT_EQ(pool.getThreads()[0], first[2]);
    EXPECT_EQ(pool.getThreads()[1], first[1]);
    EXPECT_EQ(pool.getThreads()[2], first[0]);
    triggerAll(pool);
    ASSERT_EQ(pool.waitAll(true), nullptr);
    for (RecordingJob* job : jobs) EXPECT_EQ(job->m_runs.load(), 1);
}

TEST_F(WorkerPool, FirstErrorIsReturnedWithoutWaitingAndNeverHandedOnTwice) {
    LogCapture log;
    Gate gate;
    // Declared, like the gate, outside the pool's scope: jobs still use both while the pool's
    // destructor waits for them and frees them.
    std::atomic<int> destroyed{0};
    {
        CWorkerThreadPool pool;
        // Thread 0 stays busy and thread 2 fails only after the gate opens, so the only error
        // waitAll can see is that of thread 1.
        ASSERT_EQ(pool.addThread(new RecordingJob(&destroyed, nullptr, &gate)), nullptr);
        ASSERT_EQ(pool.addThread(new RecordingJob(&destroyed, "@kelstr_Test_run_one First failed.")),
                  nullptr);
        ASSERT_EQ(pool.addThread(new RecordingJob(&destroyed, "@kelstr_Test_run_two Second failed.", &gate)),
                  nullptr);
        triggerAll(pool);

        CError* error = pool.waitAll(true);
        ASSERT_NE(error, nullptr);
        const std::vector<std::string> all = lines(error);
        ASSERT_EQ(all.size(), 3u);
        EXPECT_EQ(all[0], "First failed.");
        EXPECT_EQ(all[1], "Tests/Job.cpp( 1 )");
        // waitAll adds its own location to the job's error, which makes three lines out of two.
        EXPECT_EQ(all[2], "Core/CWorkerThreadPool( 182 )");
        CError::destroy(error);
        // Handing out an error frees no job, not even the one that failed.
        EXPECT_EQ(destroyed.load(), 0);

        // Must come before the end of the scope, or the pool's destructor would wait forever for
        // the two jobs at the gate.
        gate.open();
        // The destructor waits for the busy threads; the wait inside it logs the second error
        // and must not touch the first one, which the caller has already freed.
    }
    EXPECT_EQ(destroyed.load(), 3);
    const std::vector<std::string> all = log.lines();
    EXPECT_EQ(countOf(all, "Second failed."), 1);
    // An error returned to the caller is not logged as well; only those that nobody received reach
    // the log.
    EXPECT_EQ(countOf(all, "First failed."), 0);
}

TEST_F(WorkerPool, WaitWithoutFirstErrorLogsEveryErrorOnce) {
    LogCapture log;
    {
        CWorkerThreadPool pool;
        ASSERT_EQ(pool.addThread(new RecordingJob(nullptr, "@kelstr_Test_run_a Job A failed.")), nullptr);
        ASSERT_EQ(pool.addThread(new RecordingJob()), nullptr);
        ASSERT_EQ(pool.addThread(new RecordingJob(nullptr, "@kelstr_Test_run_b Job B failed.")), nullptr);
        triggerAll(pool);
        // With false the answer is null even though two jobs failed: their errors go to the log
        // instead.
        EXPECT_EQ(pool.waitAll(false), nullptr);
        // A second wait finds nothing left to report.
        EXPECT_EQ(pool.waitAll(true), nullptr);
    }
    const std::vector<std::string> all = log.lines();
    EXPECT_EQ(countOf(all, "Job A failed."), 1);
    EXPECT_EQ(countOf(all, "Job B failed."), 1);
}

TEST_F(WorkerPool, JobWhoseThreadCouldNotStartIsFreed) {
    // Declared before the pool and so destroyed after it, because the last job counts into it when
    // the pool frees it.
    std::atomic<int> destroyed{0};
    CWorkerThreadPool pool;
    {
        FailingThreadCreation failing;
        CError* error = pool.addThread(new RecordingJob(&destroyed));
        ASSERT_NE(error, nullptr);
        const std::vector<std::string> all = lines(error);
        ASSERT_EQ(all.size(), 3u);
        EXPECT_EQ(all[0], "Error creating thread.");
        EXPECT_EQ(all[1], "Core/CThread( 66 ) // worker-thread");
        EXPECT_EQ(all[2], "Core/CWorkerThreadPool( 107 )");
        CError::destroy(error);
    }
    // The pool owns a job from the call of addThread on, even when that call fails, so the caller
    // must not delete or use it afterwards.
    EXPECT_EQ(destroyed.load(), 1);
    EXPECT_EQ(pool.count(), 0);
    EXPECT_EQ(CWorkerThreadPool::idleThreadCount(), 0);

    // The pool goes on with the threads it can get.
    RecordingJob* job = new RecordingJob(&destroyed);
    ASSERT_EQ(pool.addThread(job), nullptr);
    triggerAll(pool);
    EXPECT_EQ(pool.waitAll(true), nullptr);
    EXPECT_EQ(job->m_runs.load(), 1);
}

TEST_F(WorkerPool, ReleasingTheIdleListJoinsEveryThread) {
    std::vector<pthread_t> handles;
    {
        CWorkerThreadPool pool;
        std::vector<RecordingJob*> jobs;
        for (int i = 0; i < 3; ++i) {
            jobs.push_back(new RecordingJob());
            ASSERT_EQ(pool.addThread(jobs.back()), nullptr);
        }
        triggerAll(pool);
        ASSERT_EQ(pool.waitAll(true), nullptr);
        // The handles are copied while the pool lives, since the jobs that hold them are freed
        // with it.
        for (RecordingJob* job : jobs) handles.push_back(job->m_handle);
    }
    ASSERT_EQ(CWorkerThreadPool::idleThreadCount(), 3);
    for (pthread_t handle : handles) EXPECT_EQ(text(CThread::lookupThreadName(handle)), "worker-thread");

    CWorkerThreadPool::releaseIdleThreads();
    EXPECT_EQ(CWorkerThreadPool::idleThreadCount(), 0);
    // A name leaves the registry only after its thread was joined.
    for (pthread_t handle : handles) EXPECT_EQ(text(CThread::lookupThreadName(handle)), "");
}

namespace {

// Adds its share of a sum; the jobs and the calling thread take blocks from a shared counter.
struct SharedSum {
    static constexpr int kBlocks = 257;
    std::atomic<int> nextBlock{0};
    std::atomic<int64_t> total{0};

    // fetch_add gives each block number to exactly one caller, so no block is summed twice or left
    // out. Block b covers the numbers 100 * b to 100 * b + 99, the last one, 256, being 25,600 to
    // 25,699. Each caller stops at its first number past the end, so the counter finishes above
    // kBlocks by one less than the number of callers.
    void work() {
        for (int b; (b = nextBlock.fetch_add(1)) < kBlocks;) {
            int64_t sum = 0;
            for (int i = 0; i < 100; ++i) sum += int64_t(b) * 100 + i;
            total.fetch_add(sum);
        }
    }
};

class SumJob : public CWorkerThread {
public:
    explicit SumJob(SharedSum& sum) : m_sum(sum) {}
    CError* run() override {
        m_sum.work();
        return nullptr;
    }

private:
    SharedSum& m_sum;
};

} // namespace

TEST_F(WorkerPool, ManyBatchesShareTheWorkWithTheCallingThread) {
    // 0 + 1 + ... + 25,699.
    const int64_t expected = int64_t(SharedSum::kBlocks) * 100 * (int64_t(SharedSum::kBlocks) * 100 - 1) / 2;
    for (int batch = 0; batch < 50; ++batch) {
        // Declared before the pool because the jobs keep a reference to it until the pool has
        // freed them.
        SharedSum sum;
        CWorkerThreadPool pool;
        // Runs through 1 to 6 jobs over and over: batch 0 has one, batch 5 has six, batch 6 one
        // again.
        const int jobs = 1 + batch % 6;
        for (int i = 0; i < jobs; ++i) ASSERT_EQ(pool.addThread(new SumJob(sum)), nullptr);
        triggerAll(pool);
        sum.work();
        // When work() returns here, no block is left to take, but workers may still be adding
        // their last ones. The total is final only after this wait.
        ASSERT_EQ(pool.waitAll(true), nullptr);
        EXPECT_EQ(sum.total.load(), expected);
    }
    // Never more threads than the largest batch.
    EXPECT_EQ(CWorkerThreadPool::idleThreadCount(), 6);
}

TEST(WorkerCount, OverrideComesFromSetterThenEnvironment) {
    const int processors = platform::usableProcessorCount();
    struct Case {
        // 0 means no override, which leaves the choice to the environment.
        int setter;
        const char* environment; // null: unset
        int expected;
    };
    // Only a wholly numeric, positive environment value counts. "0", "-2", "4x" and the empty
    // string all fall back to the processor count, and a setter of 5 wins over an environment of
    // "3".
    const Case cases[] = {
        {0, nullptr, processors}, {0, "3", 3},         {0, "0", processors}, {0, "-2", processors},
        {0, "4x", processors},    {0, "", processors}, {5, "3", 5},          {7, nullptr, 7},
    };
    kel::test::CEnvironment environment;
    for (const Case& c : cases) {
        if (c.environment)
            environment.set("HALMIRA_WORKER_THREADS", c.environment);
        else
            environment.clear("HALMIRA_WORKER_THREADS");
        CWorkerThreadPool::setWorkerCount(c.setter);
        EXPECT_EQ(CWorkerThreadPool::getWorkerCount(), c.expected)
            << "setter " << c.setter << ", environment " << (c.environment ? c.environment : "(unset)");
    }
    // The override is static, so the 7 of the last case would otherwise carry over into later
    // tests.
    CWorkerThreadPool::setWorkerCount(0);
}

// Without an override the count is the processors the thread may run on (taskset -c 0 gives 1),
// not those online.
TEST(WorkerCount, FollowsTheProcessorsThisThreadMayRunOn) {
    kel::test::CEnvironment environment;
    environment.clear("HALMIRA_WORKER_THREADS");
    CWorkerThreadPool::setWorkerCount(0);
    for (const int32_t cpus : {1, 2}) {
        SCOPED_TRACE(cpus);
        kel::test::CAffinityScope pin(cpus);
        // Narrowing may fail only where the thread had fewer processors to begin with: with one
        // allowed, the round for 2 is skipped, while a failure with enough of them is reported.
        if (!pin.pinned()) {
            EXPECT_LT(pin.savedCount(), cpus) << "the thread's mask could not be narrowed";
            continue;
        }
        EXPECT_EQ(platform::usableProcessorCount(), cpus);
        EXPECT_EQ(CWorkerThreadPool::getWorkerCount(), cpus);
        EXPECT_GE(platform::onlineProcessorCount(), cpus);
    }
    // Declared after the loop, when the last narrowing scope has ended, so it sees the thread's
    // own mask again.
    const kel::test::CAffinityScope unchanged(0);
    EXPECT_EQ(platform::usableProcessorCount(), unchanged.savedCount());
}

} // namespace threadstest
