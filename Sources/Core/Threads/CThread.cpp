/*
 * Runs a derived class's run on a POSIX thread and controls it through two flags. The owner calls
 * runThread, which creates the thread and registers its name; threadEntry then calls run on the
 * new thread. A body that waits in waitForSignal is woken by signalThread, and stopThread uses the
 * same signal after setting the stop request. m_signal is guarded by the mutex, the stop request
 * is atomic, and the name registry shared by all threads has its own spin lock.
 */
#include "Core/Threads/CThread.h"

#include "Core/Base/CError.h"
#include "Core/Base/CMap.h"
#include "Platform/CSpinLock.h"

#include <cstdint>
#include <new>
#include <sched.h>

#define KEL_SOURCE "Core/CThread"

namespace kel {

namespace {

constexpr const char* kAlreadyRunning = "@kelstr_CThread_runThread_AlreadyRunning Thread is already running.";
constexpr const char* kCreateThreadAttrsError =
    "@kelstr_CThread_runThread_createThreadAttrsError Error creating thread attributes.";
constexpr const char* kCreateThreadError =
    "@kelstr_CThread_runThread_createThreadError Error creating thread.";

// Names of the running threads by handle. Built on first use and never destroyed, so that threads
// stopped by the destructors of other static objects at unload still find it; its map nodes live
// in the memory pool, which is released after every other static object.
struct CThreadNameRegistry {
    CSpinLock lock;
    CMap<uint64_t, CString> names;
};

// Constructing in static storage with placement new means that no destructor is registered for the
// object, while the static pointer makes the first call build it exactly once.
CThreadNameRegistry& nameRegistry() {
    alignas(CThreadNameRegistry) static unsigned char storage[sizeof(CThreadNameRegistry)];
    static CThreadNameRegistry* registry = new (storage) CThreadNameRegistry();
    return *registry;
}

uint64_t handleKey(pthread_t handle) {
    return uint64_t(handle);
}

std::atomic<CThread::CreateFunction> s_createFunction{nullptr};

} // namespace

CThread::CThread() : CThread(CString::emptyString) {}

CThread::CThread(const CString& name) : m_name(name) {
    pthread_mutex_init(&m_mutex, nullptr);
    pthread_cond_init(&m_condition, nullptr);
}

// By now the derived part of the object is gone, so a class whose run uses its own members has to
// call stopThread in its own destructor, as CPersistentThread does.
CThread::~CThread() {
    stopThread();
    pthread_cond_destroy(&m_condition);
    pthread_mutex_destroy(&m_mutex);
}

void CThread::setCreateFunction(CreateFunction function) {
    s_createFunction.store(function, std::memory_order_release);
}

CError* CThread::runThread(bool highPriority) {
    if (m_running) return chainError(nullptr, KEL_LOC(KEL_SOURCE, 41), m_name, CString(kAlreadyRunning));

    m_running = true;
    // Cleared before the thread exists, so a restarted body does not see the request that ended
    // its previous run.
    m_stopRequest.store(false, std::memory_order_release);

    if (pthread_attr_init(&m_attributes) != 0) {
        m_running = false;
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, 49), m_name, CString(kCreateThreadAttrsError));
    }
    pthread_attr_setdetachstate(&m_attributes, PTHREAD_CREATE_JOINABLE);
    if (highPriority) {
        // Without explicit scheduling the new thread would inherit its creator's policy and
        // priority, and the settings below would have no effect.
        pthread_attr_setinheritsched(&m_attributes, PTHREAD_EXPLICIT_SCHED);
        pthread_attr_setschedpolicy(&m_attributes, SCHED_RR);
        sched_param parameters{};
        parameters.sched_priority = sched_get_priority_max(SCHED_RR);
        pthread_attr_setschedparam(&m_attributes, &parameters);
        pthread_attr_setscope(&m_attributes, PTHREAD_SCOPE_SYSTEM);
    }

    CreateFunction create = s_createFunction.load(std::memory_order_acquire);
    if (!create) create = pthread_create;
    if (create(&m_handle, &m_attributes, &CThread::threadEntry, this) != 0) {
        m_running = false;
        pthread_attr_destroy(&m_attributes);
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, 66), m_name, CString(kCreateThreadError));
    }

    // The handle is known only after creation, so the new thread may already be running before its
    // name can be looked up.
    if (!m_name.isEmpty()) {
        CThreadNameRegistry& registry = nameRegistry();
        CSpinLockGuard guard(registry.lock);
        registry.names.findOrInsert(handleKey(m_handle))->value = m_name;
    }
    return nullptr;
}

void CThread::stopThread() {
    if (!m_running) return;
    // The request is stored before the signal, so a body woken by it finds the request in
    // waitForSignal and ends. A body busy with a job notices only at its next check, and the join
    // waits until then.
    m_stopRequest.store(true, std::memory_order_release);
    signalThread();
    pthread_join(m_handle, nullptr);
    pthread_attr_destroy(&m_attributes);
    if (!m_name.isEmpty()) {
        CThreadNameRegistry& registry = nameRegistry();
        CSpinLockGuard guard(registry.lock);
        registry.names.remove(handleKey(m_handle));
    }
    m_running = false;
}

void CThread::signalThread() {
    pthread_mutex_lock(&m_mutex);
    m_signal = true;
    pthread_cond_signal(&m_condition);
    pthread_mutex_unlock(&m_mutex);
}

// The flag keeps a signal that arrives before the wait, and the loop absorbs spurious wake-ups.
// Several signals sent before the body returns here count as one.
bool CThread::waitForSignal() {
    pthread_mutex_lock(&m_mutex);
    while (!m_signal) pthread_cond_wait(&m_condition, &m_mutex);
    m_signal = false;
    pthread_mutex_unlock(&m_mutex);
    return !isStopRequested();
}

CString CThread::lookupThreadName(pthread_t handle) {
    CThreadNameRegistry& registry = nameRegistry();
    CSpinLockGuard guard(registry.lock);
    if (const auto* node = registry.names.find(handleKey(handle))) return node->value;
    return CString();
}

void* CThread::threadEntry(void* object) {
    CError* error = static_cast<CThread*>(object)->run();
    if (error) reportApplicationError(error);
    return nullptr;
}

} // namespace kel
