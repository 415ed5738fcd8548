// Worker threads that outlive the batches they serve. A persistent thread is started once, parks
// in its loop waiting for a trigger, runs its current job, reports to its pool and parks again.
// Between batches it waits on the library's idle list, so a batch pays for a wake-up per job, not
// for creating a thread. Made and bound by CWorkerThreadPool on its owner's thread; the loop runs
// on the worker thread.
#pragma once

#include "Core/Threads/CThread.h"

#include <pthread.h>

namespace kel {

class CSpinLock;
class CWorkerThread;
class CWorkerThreadPool;

class CPersistentThreadBase : public CThread {
public:
    using CThread::CThread;

    // Starts one run of the thread's job. [main thread]
    virtual void trigger() = 0;
};

class CPersistentThread : public CPersistentThreadBase {
public:
    // Named "worker-thread", with no job and not busy; not started. [main thread]
    CPersistentThread();
    // Deletes the rest of its idle chain first (so a whole chain goes, last thread first), then
    // its job, then stops and joins the thread. [main thread]
    ~CPersistentThread() override;

    // The worker loop: wait for a trigger, run the job, tell the pool; ends on a stop request.
    // [any thread, not audio]
    CError* run() override;
    // Marks the thread busy under the pool lock and wakes it. [main thread]
    void trigger() override;

    CWorkerThread* getJob() const { return m_job; } // [main thread]

private:
    friend class CWorkerThreadPool;

    // The next thread on the idle list; guarded by the idle-list mutex.
    CPersistentThread* m_next = nullptr;
    // The pool it serves: set by addThread while the thread is parked.
    CSpinLock* m_poolLock = nullptr;
    CWorkerThread* m_job = nullptr;
    pthread_mutex_t* m_poolMutex = nullptr;
    pthread_cond_t* m_poolCondition = nullptr;
    bool* m_poolSignal = nullptr;
    bool* m_poolWaiting = nullptr;
    // From trigger until the job's run has finished; guarded by the pool lock.
    bool m_busy = false;
};

} // namespace kel
