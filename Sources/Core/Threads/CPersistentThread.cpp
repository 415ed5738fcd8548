#include "Core/Threads/CPersistentThread.h"

#include "Core/Threads/CWorkerThread.h"
#include "Platform/CSpinLock.h"

namespace kel {

CPersistentThread::CPersistentThread() : CPersistentThreadBase(CString("worker-thread")) {}

CPersistentThread::~CPersistentThread() {
    CPersistentThread* next = m_next;
    m_next = nullptr;
    delete next;
    // Join before the job goes, so that a loop still inside the job never sees it freed; the base
    // destructor then finds the thread stopped.
    stopThread();
    delete m_job;
    m_job = nullptr;
}

void CPersistentThread::trigger() {
    m_poolLock->lock();
    m_busy = true;
    m_poolLock->unlock();
    signalThread();
}

CError* CPersistentThread::run() {
    while (waitForSignal()) {
        CWorkerThread* job = m_job;
        CError* error = job->run();

        CSpinLock* poolLock = m_poolLock;
        poolLock->lock();
        job->m_error = error;
        m_busy = false;
        if (*m_poolWaiting) {
            *m_poolWaiting = false;
            pthread_mutex_lock(m_poolMutex);
            *m_poolSignal = true;
            pthread_cond_signal(m_poolCondition);
            pthread_mutex_unlock(m_poolMutex);
        }
        // The pool's owner may reuse or free everything above once the lock is released.
        poolLock->unlock();
    }
    return nullptr;
}

} // namespace kel
