// A named POSIX thread with a signal and a stop request. A derived class supplies the body (run);
// the owner starts it with runThread and ends it with stopThread, which wakes the body and joins it.
// A body that sleeps between jobs waits in waitForSignal. runThread, stopThread and the destructor
// are called by the owning thread (the main thread in this system); run and waitForSignal run on
// the created thread.
#pragma once

#include "Core/Base/CCheckedObject.h"
#include "Core/Base/CString.h"

#include <atomic>
#include <pthread.h>

namespace kel {

class CError;

class CThread : public CCheckedObject {
public:
    // Not running, no signal, no stop request. The name (may be empty) is kept in the library's
    // thread-name registry while the thread runs; it is not given to the operating system.
    // [main thread]
    CThread();
    explicit CThread(const CString& name);
    // Stops and joins a running thread, then frees its resources. [main thread]
    ~CThread() override;

    // The thread's body. An error it returns is written to the log and freed.
    // [any thread, not audio]
    virtual CError* run() = 0;

    // Starts the thread; an error when it is already running (also when its body has returned but
    // it was not stopped) or when the thread could not be made. highPriority asks for round-robin
    // real-time scheduling at the highest priority. [main thread]
    CError* runThread(bool highPriority = false);
    // Requests a stop, wakes the thread and joins it; nothing when it is not running. [main thread]
    void stopThread();

    // Called by the body: sleeps until signalled, takes the signal and tells whether the body may
    // go on (false once a stop was requested). [any thread, not audio]
    bool waitForSignal();

    // True from a successful start until stopThread has joined the thread. [main thread]
    bool isRunning() const { return m_running; }
    // The name given at construction. [any thread]
    const CString& getName() const { return m_name; }

    // The name registered for a running thread, or an empty text: a copy made under the
    // registry's spin lock. [audio thread]
    static CString lookupThreadName(pthread_t handle);

    // Thread creation goes through this function (pthread_create by default). Tests replace it to
    // make a start fail; null restores the default. Not for use while threads are being started.
    // [main thread]
    using CreateFunction = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    static void setCreateFunction(CreateFunction function);

protected:
    // Sets the signal and wakes the thread (under the thread's mutex). [any thread, not audio]
    void signalThread();
    // Whether a stop was requested; the body reads it after taking a signal. [any thread]
    bool isStopRequested() const { return m_stopRequest.load(std::memory_order_acquire); }

private:
    static void* threadEntry(void* object);

    pthread_t m_handle{};
    pthread_mutex_t m_mutex;
    pthread_cond_t m_condition;
    bool m_signal = false;
    pthread_attr_t m_attributes;
    bool m_running = false;
    // Written by the owner without the mutex while the thread may be reading it.
    std::atomic<bool> m_stopRequest{false};
    CString m_name;
};

} // namespace kel
