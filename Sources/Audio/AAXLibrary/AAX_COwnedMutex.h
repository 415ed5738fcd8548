// A mutex that remembers the thread holding it, so that a nested call on that thread neither locks
// again nor unlocks early: Lock answers false to the owner, and only a Lock that answered true is
// paired with an Unlock (AAX_COwnedMutexGuard does that). It waits, so never on the render thread.
#pragma once

#include <pthread.h>

#include <atomic>
#include <memory>
#include <thread>

namespace kel {

class AAX_COwnedMutex {
public:
    // Without a usable mutex (initialisation failed) every operation does nothing and answers
    // false. [any thread, not audio]
    AAX_COwnedMutex();
    // [any thread, not audio]
    ~AAX_COwnedMutex();
    AAX_COwnedMutex(const AAX_COwnedMutex&) = delete;
    AAX_COwnedMutex& operator=(const AAX_COwnedMutex&) = delete;

    // False when the caller already owns it; otherwise waits, takes it and answers true.
    // [any thread, not audio]
    bool Lock();
    // Only the owner unlocks; from any other thread it does nothing. [any thread, not audio]
    void Unlock();
    // True at once for the owner; otherwise takes it when free. Never waits. [any thread, not audio]
    bool TryLock();
    // Whether a mutex exists (creation succeeded). [any thread]
    bool IsValid() const { return m_record != nullptr; }

private:
    struct Record {
        std::atomic<std::thread::id> owner{};
        pthread_mutex_t mutex;
    };
    std::unique_ptr<Record> m_record;
};

// Locks for its scope; releases only what it took. [any thread, not audio]
class AAX_COwnedMutexGuard {
public:
    explicit AAX_COwnedMutexGuard(AAX_COwnedMutex& mutex) : m_mutex(mutex), m_locked(mutex.Lock()) {}
    ~AAX_COwnedMutexGuard() {
        if (m_locked) m_mutex.Unlock();
    }
    AAX_COwnedMutexGuard(const AAX_COwnedMutexGuard&) = delete;
    AAX_COwnedMutexGuard& operator=(const AAX_COwnedMutexGuard&) = delete;

private:
    AAX_COwnedMutex& m_mutex;
    bool m_locked;
};

} // namespace kel
