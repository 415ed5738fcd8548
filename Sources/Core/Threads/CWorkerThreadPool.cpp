#include "Core/Threads/CWorkerThreadPool.h"

#include "Core/Base/CError.h"
#include "Core/Threads/CPersistentThread.h"
#include "Core/Threads/CWorkerThread.h"
#include "Platform/PlatformSystem.h"

#include <atomic>
#include <cstdlib>

#define KEL_SOURCE "Core/CWorkerThreadPool"

namespace kel {

namespace {

// The library's parked threads, most recently released first. The list is emptied (every thread
// stopped and joined) by this object's destructor at unload; the mutex is constant-initialised, so
// the list works during any other static object's construction or destruction.
struct CIdleList {
    pthread_mutex_t mutex = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
    CPersistentThread* head = nullptr;

    ~CIdleList() { CWorkerThreadPool::releaseIdleThreads(); }
};

CIdleList s_idleList;

std::atomic<int32_t> s_workerCountOverride{0};

class CIdleListLock {
public:
    CIdleListLock() { pthread_mutex_lock(&s_idleList.mutex); }
    ~CIdleListLock() { pthread_mutex_unlock(&s_idleList.mutex); }
    CIdleListLock(const CIdleListLock&) = delete;
    CIdleListLock& operator=(const CIdleListLock&) = delete;
};

} // namespace

CWorkerThreadPool::CWorkerThreadPool() {
    pthread_mutex_init(&m_mutex, nullptr);
    pthread_cond_init(&m_condition, nullptr);
}

CWorkerThreadPool::~CWorkerThreadPool() {
    releaseThreads();
    pthread_cond_destroy(&m_condition);
    pthread_mutex_destroy(&m_mutex);
}

CError* CWorkerThreadPool::addThread(CWorkerThread* job) {
    if (!job) return nullptr;

    CPersistentThread* thread = nullptr;
    {
        CIdleListLock lock;
        thread = s_idleList.head;
        if (thread) {
            s_idleList.head = thread->m_next;
            thread->m_next = nullptr;
        } else {
            thread = new CPersistentThread();
            if (CError* error = thread->runThread(false)) {
                // Neither the thread object nor the job has any other owner: both go now.
                delete thread;
                delete job;
                return chainError(error, KEL_LOC(KEL_SOURCE, 107));
            }
        }
    }

    // The thread is parked in its loop; it reads these only after its next trigger.
    job->m_thread = thread;
    thread->m_poolLock = &m_poolLock;
    thread->m_poolMutex = &m_mutex;
    thread->m_poolCondition = &m_condition;
    thread->m_poolSignal = &m_signal;
    thread->m_poolWaiting = &m_waiting;
    delete thread->m_job;
    thread->m_job = job;

    m_threads.add(thread);
    return nullptr;
}

CError* CWorkerThreadPool::waitAll(bool firstError) {
    // Without firstError the errors are collected under the spin lock and logged after it.
    CArray<CError*> errors;
    for (;;) {
        m_poolLock.lock();
        bool busy = false;
        for (CPersistentThread* thread : m_threads) {
            if (thread->m_busy) {
                busy = true;
                continue;
            }
            CWorkerThread* job = thread->m_job;
            if (!job || !job->m_error) continue;
            // Taking the error out of the job makes sure a later scan (or the wait inside
            // releaseThreads) never hands it on or frees it a second time.
            CError* error = job->m_error;
            job->m_error = nullptr;
            if (firstError) {
                m_poolLock.unlock();
                return chainError(error, KEL_LOC(KEL_SOURCE, 182));
            }
            errors.add(error);
        }
        m_waiting = busy;
        m_poolLock.unlock();

        for (CError* error : errors) {
            CError::log(error);
            CError::destroy(error);
        }
        errors.clear();
        if (!busy) return nullptr;

        // A worker that finishes after the unlock above finds waiting set and raises the signal
        // under the mutex, so this wake-up cannot be lost.
        pthread_mutex_lock(&m_mutex);
        while (!m_signal) pthread_cond_wait(&m_condition, &m_mutex);
        m_signal = false;
        pthread_mutex_unlock(&m_mutex);
    }
}

void CWorkerThreadPool::releaseThreads() {
    if (CError* error = waitAll(false)) reportApplicationError(error);
    for (CPersistentThread* thread : m_threads) {
        CWorkerThread* job = thread->m_job;
        thread->m_job = nullptr;
        delete job;
        CIdleListLock lock;
        thread->m_next = s_idleList.head;
        s_idleList.head = thread;
    }
    m_threads.clear();
}

void CWorkerThreadPool::releaseIdleThreads() {
    CPersistentThread* head = nullptr;
    {
        CIdleListLock lock;
        head = s_idleList.head;
        s_idleList.head = nullptr;
    }
    // Deleting the head deletes the chain behind it, each thread stopped and joined.
    delete head;
}

int32_t CWorkerThreadPool::idleThreadCount() {
    CIdleListLock lock;
    int32_t n = 0;
    for (CPersistentThread* thread = s_idleList.head; thread; thread = thread->m_next) ++n;
    return n;
}

int32_t CWorkerThreadPool::getWorkerCount() {
    const int32_t forced = s_workerCountOverride.load(std::memory_order_relaxed);
    if (forced > 0) return forced;
    if (const char* text = std::getenv("HALMIRA_WORKER_THREADS")) {
        char* end = nullptr;
        const long n = std::strtol(text, &end, 10);
        if (end != text && *end == 0 && n > 0 && n <= 1024) return int32_t(n);
    }
    // Processors this process may not run on would only queue the jobs behind one another.
    return platform::usableProcessorCount();
}

void CWorkerThreadPool::setWorkerCount(int32_t count) {
    s_workerCountOverride.store(count > 0 ? count : 0, std::memory_order_relaxed);
}

} // namespace kel
