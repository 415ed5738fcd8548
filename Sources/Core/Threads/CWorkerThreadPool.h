// A short-lived group of worker threads for one batch of jobs. The user adds one job per thread
// (addThread reuses a parked thread from the library's idle list or starts a new one), triggers
// every thread of the pool, usually works on the batch itself, waits with waitAll and lets the
// destructor hand the threads back to the idle list, last one first. All calls are made by the
// pool's owner (the main thread in this system); the jobs run on the worker threads.
//
//     CWorkerThreadPool pool;
//     for (...) if (CError* e = pool.addThread(new CMyJob(...))) { log and free e; break; }
//     for (CPersistentThread* t : pool.getThreads()) t->trigger();
//     ... work on the batch ...
//     if (CError* e = pool.waitAll(true)) { log and free e; }
#pragma once

#include "Core/Base/CArray.h"
#include "Platform/CSpinLock.h"

#include <cstdint>
#include <pthread.h>

namespace kel {

class CError;
class CPersistentThread;
class CWorkerThread;

class CWorkerThreadPool {
public:
    // [main thread]
    CWorkerThreadPool();
    // Releases the threads (waiting for the busy ones first). [main thread]
    ~CWorkerThreadPool();
    CWorkerThreadPool(const CWorkerThreadPool&) = delete;
    CWorkerThreadPool& operator=(const CWorkerThreadPool&) = delete;

    // Binds the job to an idle thread, or to a new one, and appends that thread to the pool. The
    // pool owns the job from this call on: when no thread could be started the job is deleted and
    // the start error returned. [main thread]
    CError* addThread(CWorkerThread* job);

    // The threads serving the pool, in the order their jobs were added. [main thread]
    const CArray<CPersistentThread*>& getThreads() const { return m_threads; }
    int32_t count() const { return m_threads.count(); }

    // Waits until no thread of the pool is busy. With firstError, the first job error found in
    // array order is returned at once, even while other threads are still busy; without it every
    // job error is written to the log and freed. Each job error is handed on exactly once.
    // [main thread]
    CError* waitAll(bool firstError);

    // Waits for all threads, deletes their jobs and pushes the threads onto the idle list; the
    // pool is then empty. [main thread]
    void releaseThreads();

    // Stops and deletes every parked thread of the library. [main thread]
    static void releaseIdleThreads();
    // Number of parked threads. [main thread]
    static int32_t idleThreadCount();

    // How many jobs a user should split a batch into: the override when one is set (setter, else
    // the environment variable HALMIRA_WORKER_THREADS), otherwise the number of processors the
    // calling thread may run on (its affinity; the online count when that cannot be read).
    // [any thread, not audio]
    static int32_t getWorkerCount();
    // Sets the override; 0 or less removes it. [any thread]
    static void setWorkerCount(int32_t count);

private:
    CSpinLock m_poolLock;
    CArray<CPersistentThread*> m_threads;
    pthread_mutex_t m_mutex;
    pthread_cond_t m_condition;
    // A worker finished while the pool was waiting; guarded by m_mutex.
    bool m_signal = false;
    // waitAll is going to sleep; guarded by m_poolLock.
    bool m_waiting = false;
};

} // namespace kel
