// One job of a worker pool: a derived class supplies the body (run), which a parked persistent
// thread executes when the pool's user triggers it. The job is made by the pool's user (from the
// memory pool, through the class operator new) and handed to CWorkerThreadPool::addThread, which
// owns it from then on. run executes on the worker thread; everything else on the pool's owner.
#pragma once

#include "Core/Base/CCheckedObject.h"

namespace kel {

class CError;
class CPersistentThread;

class CWorkerThread : public CCheckedObject {
public:
    // [main thread]
    CWorkerThread() = default;
    // Frees an error that nobody took. [main thread]
    ~CWorkerThread() override;

    // The job's body, on the worker thread; an error it returns is reported by
    // CWorkerThreadPool::waitAll. [any thread, not audio]
    virtual CError* run() = 0;

    // The thread that runs the job; set when the job is added to a pool. [main thread]
    CPersistentThread* getThread() const { return m_thread; }

private:
    friend class CPersistentThread;
    friend class CWorkerThreadPool;

    // The error of the last run until waitAll takes it; guarded by the pool lock.
    CError* m_error = nullptr;
    CPersistentThread* m_thread = nullptr;
};

} // namespace kel
